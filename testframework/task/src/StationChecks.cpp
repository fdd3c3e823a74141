#include "task/StationChecks.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "platform/folders.h"
#include "platform/regular_file.h"

namespace qln::task {
namespace fs = std::filesystem;

namespace {
// The suite's own company folder, whatever brand is installed.
constexpr int kSuiteOemType = 0;
constexpr char kFactoryStationFolderName[] = "FactoryStation";
constexpr char kReworkProgramName[] = "Mendaro";

fs::path SwitchPath() { return GetFactoryStationFolder(false) / kFactoryStationSwitchName; }
}  // namespace

fs::path GetFactoryStationFolder(bool create)
{
    // Always below the common data folder: a switch that fell back to the
    // program folder while that folder is missing would be written and read
    // in different places.
    if (create)
        environment::GetCommonAppDataCompanySubFolder(kSuiteOemType, kFactoryStationFolderName, true);
    return fs::path(plat::CommonAppDataFolder()) / environment::GetCompanyFolderName(kSuiteOemType) /
           kFactoryStationFolderName;
}

bool IsFactoryStationSwitchPresent()
{
    // The link itself counts, so its own status is asked, not its target's.
    const fs::file_status status = fs::symlink_status(SwitchPath());
    return fs::exists(status);
}

bool EnsureFactoryStationFolder()
{
    const fs::path folder = GetFactoryStationFolder(true);
    fs::create_directories(folder);
    return fs::is_directory(folder);
}

bool CreateFactoryStationSwitch()
{
    std::ofstream file(SwitchPath(), std::ios::binary | std::ios::trunc);
    return file.is_open();
}

bool EnsureFactoryStationSwitch()
{
    if (IsFactoryStationSwitchPresent())
        return true;
    if (!EnsureFactoryStationFolder())
        return false;
    return CreateFactoryStationSwitch();
}

bool IsReadableFileInFolder(const std::string& folder, const char* fileName)
{
    if (folder.empty())
        return false;
    // A folder opens for reading too: only a regular file counts.
    std::FILE* file = plat::OpenRegularFileStream((fs::path(folder) / fileName).string());
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

namespace {
bool IsProgramFolderSwitchOn(const char* fileName)
{
    std::string folder;
    if (!GetProgramPath(folder))
        return false;
    return IsReadableFileInFolder(folder, fileName);
}
}  // namespace

bool IsDeveloperIniPresent()
{
    return IsProgramFolderSwitchOn(kDeveloperIniName);
}

bool IsSpecialTestOn()
{
    return IsProgramFolderSwitchOn(kSpecialTestSwitchName);
}

bool IsReworkProgram()
{
    return environment::GetProgramName() == kReworkProgramName;
}

}  // namespace qln::task
