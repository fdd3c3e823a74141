// Data folders and file names of the scanner library.
//
// Data lives below a shell folder (common or user application data, see
// platform/folders.h for where those are on Linux), in a company folder chosen
// by the brand number and a folder named after the product. When no shell
// folder can be had, the program's own folder is used instead.
//
// Folder creation: an existing folder is fine (its rights are left alone); any
// other failure throws std::filesystem::filesystem_error naming
// "create_directory" and the path. Folders made below the common data folder
// are shared by the users of the computer (plat::kSharedFolderMode: their
// group, set-group-id, nobody else); folders below the user's data folder are
// the user's only (plat::kPrivateFolderMode).
//
// The getters without arguments compute their path on first use and keep it
// for the process. A path that came out empty (or whose computation threw) is
// computed again at the next call, except GetDefaultCompanyDataFolder, whose
// empty result stays. The first computation of each getter is serialised.
#pragma once
#include <filesystem>
#include <string>

namespace qln::lowlevel {

// Company folder name of a brand number ("Qln" for -1 and unknown numbers).
const char* GetCompanyFolderName(int oemType);
// OEM name of a brand number ("Independent" for -1, "Unhandled_OEM" for
// unknown numbers); it differs from the company folder name for 5, 11 and 30.
const char* GetOemName(int oemType);

// Base names of the basic calibration dialog's gain/offset profile files.
inline constexpr char kAnalogGainOffsetProfilesName[] = "AnalogGainOffsetProfiles";
inline constexpr char kDigitalGainOffsetProfilesName[] = "DigitalGainOffsetProfiles";
inline constexpr char kGainOffsetProfilesExtension[] = ".csv";

// Building blocks; results are empty when not available.
std::filesystem::path GetShellFolderPath(int csidl, bool create);
std::filesystem::path GetCompanyFolderPath(int csidl, int oemType, bool create);
std::filesystem::path GetCompanyFolderSubPath(int csidl, int oemType, const std::string& subFolder, bool create);
// Folder of the running program (no trailing separator); empty when unknown.
std::filesystem::path GetProgramFolderPath();
// These fall back to the program's folder when the shell folder is missing
// (then no company or sub folder is joined).
std::filesystem::path GetAppDataFolder(bool create);
std::filesystem::path GetCommonAppDataFolder(bool create);
std::filesystem::path GetLocalAppDataFolder(bool create);
std::filesystem::path GetAppDataCompanyFolder(int oemType, bool create);
std::filesystem::path GetCommonAppDataCompanyFolder(int oemType, bool create);
std::filesystem::path GetCommonAppDataCompanyFolder(int oemType);  // created
std::filesystem::path GetLocalAppDataCompanyFolder(int oemType, bool create);
std::filesystem::path GetAppDataCompanySubFolder(int oemType, const std::string& subFolder, bool create);
std::filesystem::path GetCommonAppDataCompanySubFolder(int oemType, const std::string& subFolder, bool create);
std::filesystem::path GetLocalAppDataCompanySubFolder(int oemType, const std::string& subFolder, bool create);

// The suite's own folders below the company folder "Quillon" (brand 0),
// whatever brand is installed. Without the shell folder the program folder
// stands in, with "Log" or "Temp" still joined for those two.
//   GetQuillonCommonPath:  common data / "Quillon" / sub
//   GetQuillonAppDataPath: user data / "Quillon" / sub
//   GetQuillonLogFolder:   user data / "Quillon" / sub / "Log"
//   GetQuillonTempFolder:  user data / "Quillon" / sub / "Temp"
// With `create` the first two make the company folder and then the sub-path
// as one level (its parent must exist); the Log and Temp forms make every
// missing level. A folder that cannot be made throws as the other getters do.
std::filesystem::path GetQuillonCommonPath(const std::string& subPath, bool create);
std::filesystem::path GetQuillonAppDataPath(const std::string& subPath, bool create);
std::filesystem::path GetQuillonLogFolder(const std::string& subPath, bool create);
std::filesystem::path GetQuillonTempFolder(const std::string& subPath, bool create);

// The error log of a brand. Brands 2 and 5 keep it in the fixed folder
// "System" of the common data folder, which only the install step makes
// (nothing is created here); the others in their company folder below the
// common data folder, which is created, or in the program folder when there
// is no common data folder.
std::filesystem::path GetErrorLogFilePath(int oemType);
// The rule itself, for callers that found the folders already.
std::filesystem::path ErrorLogFilePathFor(int oemType, const std::filesystem::path& companyFolder,
                                          const std::filesystem::path& commonDataFolder);

// Process-wide paths.
const std::filesystem::path& GetProductDataFolder();         // common data \ company \ product (created)
const std::filesystem::path& GetDefaultCompanyDataFolder();  // common data \ "Qln" (created)
const std::filesystem::path& GetProductUserFolder();         // user data \ company \ product (created)
const std::filesystem::path& GetPipelineFolder();            // product user folder \ "Pipral" (not created)
const std::filesystem::path& GetFlashFolder();               // product data folder \ "flash" (created)
const std::filesystem::path& GetJobLogFilePath();            // product data folder \ "JobLog.xml"
const std::filesystem::path& GetGigabitLogFilePath();        // product data folder \ "GbElog.txt"
const std::filesystem::path& GetLibraryErrorLogPath();       // default company folder \ "QlnErrors.log"
const std::filesystem::path& GetPipelineIniPath();           // pipeline folder \ "Pipral.ini"
const std::filesystem::path& GetSettingsIniPath();           // product data folder \ "Settings.ini"
const std::filesystem::path& GetAccountLogFilePath();        // default company folder \ "Account.log"
const std::filesystem::path& GetRemoteScanServerFilePath();  // product data folder \ "RemoteScanServer.txt"
const std::filesystem::path& GetRawtapFolder();              // product data folder \ "Rawtap" (created)
const std::filesystem::path& GetServiceFolder();             // product data folder \ "Service" (created)
// The service folder's path with a closing "/": the same folder as
// GetServiceFolder (created), only its text differs.
const std::filesystem::path& GetServiceFolderWithSlash();
const std::filesystem::path& GetCalibrationFolder();         // product data folder \ "Calibration" (created)
const std::filesystem::path& GetSpanlarCalibrateLogFilePath();   // calibration folder \ "SpanlarCalibrate.log"
const std::filesystem::path& GetSpanlarServiceBackupFilePath();  // default company folder \ "Spanlar Service.bck"
const std::filesystem::path& GetSpanlarServiceLogFilePath();     // default company folder \ "Spanlar Service.log"
// A created folder whose creation failed is reported on the call that first
// computes the path only; later calls return the path.

// Computed at every call, never created; empty when the product data folder is.
std::filesystem::path GetTempBackupFolder(const std::string& subFolder);  // product data \ "TempBackup" \ sub
std::filesystem::path GetAutoBackupFolder(const std::string& subFolder);  // product data \ "AutoBackup" \ sub

// The pipeline's fixed folder, user data \ "Quillon" \ "Spanlar" \ "Pipral",
// whatever the brand and product: "BlackAdjust.ini" with the black and
// analogue-offset adjustment settings, their logs, and the Pipral.ini from
// which the library takes STATIC_BCO. Computed at every call, not created;
// empty when there is no user data folder or the folder with its trailing
// separator does not fit 259 characters.
std::filesystem::path GetFixedPipralFolder();

}  // namespace qln::lowlevel
