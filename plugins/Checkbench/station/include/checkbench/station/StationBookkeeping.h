// The station bookkeeping of the production-station dialogs (the two CIS jig
// dialogs and the wavelength dialog): the station values of the host
// program's ini, the serial entry, one log folder per module with result
// files named by a UTC time stamp, the module's comma-separated line
// appended to the factory's result-database file and the start of the
// result-database program.
//
// One implementation serves the three dialogs; what differs between them
// is handed in: the end of the database line and the result ini's section
// (ModuleRecord, built per module by the dialog), whether a database line
// is written at all for the module (the wavelength dialog's WriteDBReccord),
// and whether the dialog keeps a last valid serial for its "Reuse Serial
// No." button (StationVariant). The dialog's controls are reached through
// IStationControls (the Qt dialogs use CStationControls, StationControls.h).
//
// Everything runs on the dialog's thread while no step thread runs.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "errors/QlnResult.h"

class CIni;

namespace plat {
class IProgramRunner;
}

namespace qln::checkbench {

// The serial mask when the host program's ini has none.
inline constexpr const char* kDefaultSerialMask = "???????????????";

// Section Setup of the host program's ini; all empty until it is read.
struct StationSetup {
    std::string SerialNumberMask_Oem0;
    std::string ResultDbFilePath;
    std::string ResultDbProgram;
    // The ResultDbFilePath just read when the key is missing.
    std::string ResultDbParameters;
    std::string PartNumber;
    std::string TestCode;
    // Stored without its first character ("L3" is stored as "3").
    std::string ProductionLineNo;
    std::string Station;
};

// The host program's ini: the program path with its extension replaced by
// "ini", or ".ini" appended when the file name has no extension; empty for
// a program path of 9 characters or fewer (nothing is read then).
std::string HostProgramIniPath(const std::string& programPath);
// The running program's path (/proc/self/exe); empty when unknown.
std::string RunningProgramPath();
// The keys of section Setup in table order, each cut to 259 characters;
// a missing or unreadable file gives the defaults, an empty path (a program
// path too short) reads nothing and leaves every value empty.
StationSetup ReadStationSetup(const std::string& hostIniPath);
// A log root as the dialogs keep it: folder variables expanded and closed
// with "/" unless it ends with "/" or "\"; an empty text stays empty.
std::string CompleteLogRoot(const std::string& root);
// A serial may name a folder and a field of the database line only when
// every character is a letter, a digit, "_" or "-".
bool IsSerialUsable(const std::string& serial);
// "YYYY-MM-DD_hh.mm.ss_" and "YYYY/MM/DD  hh:mm:ss" of a UTC time.
std::string FileTimeStamp(std::time_t utc);
std::string IniTimeStamp(std::time_t utc);
// A double in the stream's default format (six significant digits).
std::string DefaultStreamFormat(double value);

// The pattern of the serial test mode.
inline constexpr const char* kTestSerial = "DEFAULT_TEST___";
// The serial edit's backgrounds, 0x00BBGGRR.
inline constexpr uint32_t kSerialValidColour = 0x0000FF00;    // 0, 255, 0
inline constexpr uint32_t kSerialInvalidColour = 0x00F0F0F0;  // 240, 240, 240
// The error of a module whose output paths cannot be determined.
inline constexpr int kErrorStationSettings = 1084;

// The dialog's controls as the bookkeeping uses them.
class IStationControls {
public:
    virtual ~IStationControls() = default;
    // The serial edit (a CFilterEdit).
    virtual void SetSerialPattern(const std::string& pattern) = 0;
    virtual void SetSerialColours(uint32_t validBackground, uint32_t invalidBackground) = 0;
    // Judges the edit's text again (CFilterEdit::UpdateMatch) and returns
    // whether it is valid.
    virtual bool UpdateSerialMatch() = 0;
    virtual std::string SerialText() const = 0;
    virtual void SetSerialText(const std::string& text) = 0;
    virtual void EnableSerial(bool enable) = 0;
    virtual void FocusSerial() = 0;
    virtual void EnableContinue(bool enable) = 0;
    virtual void FocusContinue() = 0;
    // Handles the window messages that wait.
    virtual void PumpMessages() = 0;
    // The status line below the buttons, shown.
    virtual void ShowStatusLine(const std::string& text) = 0;
};

// What differs between the dialogs for their whole life.
struct StationVariant {
    // The jig dialogs keep the last valid serial for "Reuse Serial No.";
    // the wavelength dialog has no such button.
    bool keepsLastValidSerial = true;
};

// The test-specific end of a module's database line: the fields after
// field 9, each followed by ",", for the module's serial; empty when the
// line ends after field 9 (a TestCode the dialog has no end for).
using DbLineEnd = std::function<std::string(const std::string& serial)>;
// Writes the test's own keys into the result ini's section, after "Serial
// No." and "CurrentTimeUTC".
using ResultIniWriter = std::function<void(CIni& ini, const std::string& section)>;

// What one module leaves in the station's records, built by the dialog
// after the module's test.
struct ModuleRecord {
    // The wavelength dialog writes no line while its WriteDBReccord is off.
    bool writeDbLine = true;
    DbLineEnd lineEnd;
    // "CISFocusJigTest" for both jig dialogs, "MeasureWavelength".
    std::string resultIniSection;
    ResultIniWriter writeResultIni;
};

// Seams for tests: the host program's path (the running program when
// empty), the wall clock, the program runner (the system's when null).
struct StationSeams {
    std::string programPath;
    std::function<std::time_t()> now;
    plat::IProgramRunner* runner = nullptr;
};

class CStationBookkeeping {
public:
    using Seams = StationSeams;
    // Attempts and the pause after each failed one on the platform clock.
    static constexpr int kAppendAttempts = 4;
    static constexpr uint32_t kAppendPauseMs = 500;

    CStationBookkeeping(IStationControls& controls, StationVariant variant = {}, Seams seams = {});

    // The host program's ini (empty when the program path is too short).
    const std::string& HostIniPath() const { return m_hostIni; }
    // Reads StationSetup from the host program's ini.
    void ReadFromIniFile();
    // The serial test mode: key SerialTestMode of section Setup of the host
    // program's ini (0 or 1, default 0), read whenever it is asked.
    bool SerialTestMode() const;

    // Values of the dialog's settings ini.
    void SetLogRoots(const std::string& logPath, const std::string& delayedLogPath);
    void SetSubSerialMask(const std::string& mask) { m_subSerialMask = mask; }
    void SetSettingsIniBaseName(const std::string& name) { m_settingsBaseName = name; }

    // The serial entry at the dialog's initialisation: the pattern (or the
    // test serial), green and grey backgrounds, the focus, the first check.
    void SetUpSerialEntry();
    // The serial edit's change notification.
    void OnEnChangeEditSerialNumber();
    // Arms the serial entry for the next module.
    void PrepareSerialNo();
    // "Reuse Serial No.": the last valid serial into the edit, Continue focused.
    void ReuseSerialNo();
    // The status line's double click: the Explorer path in the file manager.
    void OnStatusLineDoubleClick() const;

    // The module's log folder (made here) and result file names; 0, or the
    // result code of error 1084 after its message.
    QlnResult DetermineOutputPaths();
    // The database line of the current module, kept as the pending line;
    // false (and nothing kept) for a serial that may not go into the line.
    bool AddDbRecord(const DbLineEnd& lineEnd);
    // Appends the pending line to ResultDbFilePath under an exclusive lock
    // and starts the result-database program; false when the line could not
    // be written (it stays pending, the program is not started).
    bool SubmitDbProgram();
    // The end of a module: the database line and the program (not in serial
    // test mode, not while the record says so), the result ini, the move to
    // the delayed log root. Nothing for a module whose output paths were not
    // determined.
    void SaveResults(const ModuleRecord& record);
    // The result ini alone (section and keys by the record).
    bool SaveResultIni(const ModuleRecord& record);

    const StationSetup& Setup() const { return m_setup; }
    StationSetup& MutableSetup() { return m_setup; }
    const std::string& LogRoot() const { return m_logRoot; }
    const std::string& DelayedLogRoot() const { return m_delayedLogRoot; }
    const std::string& SubSerialMask() const { return m_subSerialMask; }
    const std::string& LastValidSerial() const { return m_lastValidSerial; }
    // Set by DetermineOutputPaths for the current module.
    bool OutputPathsReady() const { return m_pathsReady; }
    const std::string& Serial() const { return m_serial; }
    const std::string& LogFolder() const { return m_logFolder; }
    const std::string& ResultIniPath() const { return m_resultIniPath; }
    const std::string& ResultTablePath() const { return m_resultTablePath; }
    const std::string& ExplorerPath() const { return m_explorerPath; }
    const std::string& PendingLine() const { return m_pendingLine; }

    // The serial edit's text as the dialogs read it (at most 31 characters).
    std::string ReadSerialText() const;

private:
    std::time_t Now() const;
    // Fields 1 to 9 of the database line.
    std::string LineFields(const std::string& serial) const;
    std::string SoftwareField() const;
    bool AppendPendingLine() const;
    void StartDbProgram() const;

    IStationControls& m_controls;
    StationVariant m_variant;
    Seams m_seams;
    std::string m_hostIni;
    StationSetup m_setup;
    std::string m_logRoot;
    std::string m_delayedLogRoot;
    std::string m_subSerialMask = "???XXXX????????";
    std::string m_settingsBaseName;
    std::string m_lastValidSerial = "EMPTY";
    bool m_pathsReady = false;
    std::string m_serial;
    std::string m_logFolder;
    std::string m_resultIniPath;
    std::string m_resultTablePath;
    std::string m_explorerPath;
    std::string m_pendingLine;
};

}  // namespace qln::checkbench
