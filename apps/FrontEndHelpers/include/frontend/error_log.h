// The system's error log as the front-end programs write it: one entry per
// reported error in "ErrorLog.txt", shared by the system's programs. The
// program sets its three application texts once at start-up (main thread),
// then any part of it may report an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qln::frontend {

// Where the OEM editions 2 and 5 keep the error log, below the data drive's
// root (the "System" folder of the appliance).
inline constexpr char kOemSystemErrorLog[] = "System/ErrorLog.txt";

void SetErrorLogApplicationTexts(std::string applicationName, std::string productVersion,
                                 std::string programVersion);

// The company folder of the OEM type below the common data folder, or the
// program's own folder when that is not available. Throws
// std::filesystem::filesystem_error when the folder cannot be created.
std::filesystem::path GetCompanyFolderOrProgramFolder(int oemType);

// The error log of an OEM type: <dataRoot>/System/ErrorLog.txt for OEM types 2
// and 5 (the appliance's "System" folder; the installed system passes the
// common data folder as the root, never the file system's root), else
// "ErrorLog.txt" in companyFolder.
std::filesystem::path GetErrorLogFilePath(int oemType, const std::filesystem::path& companyFolder,
                                          const std::filesystem::path& dataRoot);

// One entry for the code and the message in the installed product's error
// log (or in `logFile`), with the application texts set before. A failure is
// silent: reporting an error never stops the program.
void ReportErrorToLog(uint32_t code, const std::string& message);
void ReportErrorToLog(uint32_t code, const std::string& message, const std::filesystem::path& logFile);

// Appends one entry and trims the log at 1 MB. 0 written; 1 the file cannot
// be opened; 2 the local time cannot be formed; 3 its text cannot be formed.
int AppendErrorLogEntry(uint32_t code, const std::string& applicationName, const std::string& productVersion,
                        const std::string& programVersion, const std::string& message,
                        const std::filesystem::path& logFile);

}  // namespace qln::frontend
