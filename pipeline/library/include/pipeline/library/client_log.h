// The scanner library's lines in the pipeline's main log, and the
// scan-settings log: one comma-separated row per scan, one file per process
// shared by every pipeline of the process.
#pragma once
#include <string>

namespace pipral {

// "###    QLNLOWLEVEL logs: " + text + "   ###"
std::string ClientLogLine(const std::string& text);
// Writes ClientLogLine(text) at `level`; when `toClient` is set and a log
// callback is installed, hands clientText and a line feed to the callback.
void WriteClientLog(int level, bool toClient, const std::string& text, const std::string& clientText);

// "ScanSettings_<program><extension>_pid<pid>.csv", at most 199 characters.
std::string ScanSettingsFileName();
// The two caption lines of the file; ", ppc<i>" per camera at the "%s".
std::string ScanSettingsColumnNames(int nrCameras);
std::string ScanSettingsDescriptions(int nrCameras);

// Opens the file in the ini folder when [LOGGING] LOG_SCANSETTINGS is 1 and it
// is not open yet, and writes the captions. True when it is open afterwards.
bool OpenScanSettingsLog(int nrCameras);
bool ScanSettingsLogIsOpen();
// One line as it is (no prefix) and a line end; nothing when the file is closed.
void WriteScanSettingsLine(const std::string& line);
void CloseScanSettingsLog();

}  // namespace pipral
