// The installed product information and the data folders of the front-end
// programs (the remote scan server, the calibration program): the same
// record and folder rules as the scanner library's settings code, which they
// are built on, plus the calibration data folder.
//
// Folders are created when missing (an existing folder is fine); a folder
// that cannot be made throws std::filesystem::filesystem_error naming
// "create_directory" and the path.
#pragma once

#include <filesystem>
#include <string>

#include "lowlevel/settings/installed_product.h"

namespace qln::frontend {

// OEM type -1 and empty texts for entries that are missing or unreadable;
// read once per process.
using ProductInfo = lowlevel::InstalledProductInfo;
const ProductInfo& GetProductInfo();

// The common application-data folder (created); empty when there is none.
std::filesystem::path GetCommonAppDataFolder();
// The common folder followed by the company folder name of the OEM type
// (created); empty when the common folder is empty.
std::filesystem::path GetCompanyFolderByOemType(int oemType);
// The company folder followed by `name` (created); empty when the company
// folder is empty.
std::filesystem::path GetCompanySubFolder(int oemType, const std::string& name);
// Kept once not empty: the company folder of the installed OEM type followed
// by the product's Name, or the program's own folder when that is empty.
const std::filesystem::path& GetProductDataFolder();
// Kept once not empty: the product data folder followed by "Calibration"
// (created); empty when the product data folder is empty.
const std::filesystem::path& GetCalibrationDataFolder();

namespace internal {
// Tests: forget the kept calibration data folder.
void ResetFrontEndFoldersForTesting();
}  // namespace internal

}  // namespace qln::frontend
