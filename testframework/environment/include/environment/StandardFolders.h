// Standard folders and file names as the test suite sees them: one
// implementation with the scanner library (lowlevel/settings/data_folders.h),
// under the names the suite's code uses where the two differ. Paths use "/";
// the create flags are bools.
#pragma once
#include <filesystem>
#include <string>

#include "lowlevel/settings/data_folders.h"

namespace qln::environment {

using lowlevel::GetAccountLogFilePath;
using lowlevel::GetAppDataCompanyFolder;
using lowlevel::GetAppDataCompanySubFolder;
using lowlevel::GetAppDataFolder;
using lowlevel::GetAutoBackupFolder;
using lowlevel::GetCalibrationFolder;
using lowlevel::GetCommonAppDataCompanyFolder;
using lowlevel::GetCommonAppDataCompanySubFolder;
using lowlevel::GetCommonAppDataFolder;
using lowlevel::GetCompanyFolderName;
using lowlevel::GetCompanyFolderPath;
using lowlevel::GetErrorLogFilePath;
using lowlevel::GetFlashFolder;
using lowlevel::GetJobLogFilePath;
using lowlevel::GetLocalAppDataCompanyFolder;
using lowlevel::GetLocalAppDataCompanySubFolder;
using lowlevel::GetLocalAppDataFolder;
using lowlevel::GetOemName;
using lowlevel::GetProgramFolderPath;
using lowlevel::GetQuillonAppDataPath;
using lowlevel::GetQuillonCommonPath;
using lowlevel::GetQuillonLogFolder;
using lowlevel::GetQuillonTempFolder;
using lowlevel::GetRawtapFolder;
using lowlevel::GetRemoteScanServerFilePath;
using lowlevel::GetServiceFolder;
using lowlevel::GetServiceFolderWithSlash;
using lowlevel::GetShellFolderPath;
using lowlevel::GetSpanlarCalibrateLogFilePath;
using lowlevel::GetSpanlarServiceBackupFilePath;
using lowlevel::GetSpanlarServiceLogFilePath;
using lowlevel::GetTempBackupFolder;
using lowlevel::kAnalogGainOffsetProfilesName;
using lowlevel::kDigitalGainOffsetProfilesName;
using lowlevel::kGainOffsetProfilesExtension;

// common data / company of the installed brand / product name (created)
inline const std::filesystem::path& GetProgramDataFolder() { return lowlevel::GetProductDataFolder(); }
// common data / "Qln", whatever the brand (created)
inline const std::filesystem::path& GetSharedCompanyFolder() { return lowlevel::GetDefaultCompanyDataFolder(); }
// user data / company of the installed brand / product name (created)
inline const std::filesystem::path& GetUserDataFolder() { return lowlevel::GetProductUserFolder(); }
inline std::filesystem::path GetCompanySubFolderPath(int csidl, int oemType, const std::string& subFolder,
                                                     bool create) {
    return lowlevel::GetCompanyFolderSubPath(csidl, oemType, subFolder, create);
}
inline const std::filesystem::path& GetPipralFolder() { return lowlevel::GetPipelineFolder(); }
inline const std::filesystem::path& GetPipralIniFilePath() { return lowlevel::GetPipelineIniPath(); }
inline const std::filesystem::path& GetGbeLogFilePath() { return lowlevel::GetGigabitLogFilePath(); }
inline const std::filesystem::path& GetQlnErrorsLogFilePath() { return lowlevel::GetLibraryErrorLogPath(); }
inline const std::filesystem::path& GetSettingsIniFilePath() { return lowlevel::GetSettingsIniPath(); }

}  // namespace qln::environment
