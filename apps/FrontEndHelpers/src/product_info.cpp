/*
 * Forwards the product and folder look-ups to the lowlevel settings code, rooted at the common
 * application-data folder and with creation switched on. The one folder worked out here is the
 * calibration folder, which is built on the product data folder and kept behind a lock.
 */
#include "frontend/product_info.h"

#include <mutex>
#include <system_error>

#include "lowlevel/settings/data_folders.h"
#include "platform/folders.h"

namespace qln::frontend {

namespace fs = std::filesystem;

const ProductInfo& GetProductInfo() { return lowlevel::GetInstalledProductInfo(); }

fs::path GetCommonAppDataFolder() { return lowlevel::GetShellFolderPath(plat::kCsidlCommonAppData, true); }

fs::path GetCompanyFolderByOemType(int oemType) {
    return lowlevel::GetCompanyFolderPath(plat::kCsidlCommonAppData, oemType, true);
}

fs::path GetCompanySubFolder(int oemType, const std::string& name) {
    return lowlevel::GetCompanyFolderSubPath(plat::kCsidlCommonAppData, oemType, name, true);
}

const fs::path& GetProductDataFolder() { return lowlevel::GetProductDataFolder(); }

namespace {
std::mutex g_calibrationLock;
fs::path g_calibrationFolder;
}  // namespace

const fs::path& GetCalibrationDataFolder() {
    // An empty result (or one that threw) is computed again at the next call.
    std::lock_guard l(g_calibrationLock);
    fs::path& folder = g_calibrationFolder;
    if (folder.empty()) {
        const fs::path& data = GetProductDataFolder();
        if (data.empty())
            return folder;
        fs::path calibration = data / "Calibration";
        int error = 0;
        if (!plat::CreateFolderChain(calibration.string(), &error, plat::kSharedFolderMode))
            throw fs::filesystem_error("create_directory", calibration, std::error_code(error, std::generic_category()));
        // Stored only once the folder exists, so a kept path is one that was created or found;
        // later calls do not look at the disk again.
        folder = std::move(calibration);
    }
    // The reference is used after the lock is gone; that works because a filled path changes only
    // through the test reset.
    return folder;
}

void internal::ResetFrontEndFoldersForTesting() {
    std::lock_guard l(g_calibrationLock);
    g_calibrationFolder.clear();
}

}  // namespace qln::frontend
