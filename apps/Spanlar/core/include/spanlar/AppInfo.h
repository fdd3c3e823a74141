// The companion programs of the scanning application: where each lives,
// whether it is installed and which process runs it; starting one, starting
// it or bringing its running instance forward with a message, asking it to
// quit and ending it by force. The windows and start-up decide when.
//
// Programs of this system answer on their single-instance socket (see
// frontend/single_instance.h): that is how a running instance is brought
// forward, handed a message or asked to quit. A program without such a
// socket (the outside programs) is left as it is, with a log line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace plat {
class IProgramRunner;
}

namespace qln::spanlar {

struct AppRecord {
    std::filesystem::path path;    // the program file
    std::filesystem::path folder;  // the scanning application's folder
    std::string fileName;          // the program's file name
    std::string displayName;       // a short name of the program
    std::string parameters;        // arguments used when no command line is given
    bool found = false;            // installed
    bool leaveRunning = false;     // a running instance is neither brought forward nor started again
    int32_t processId = -1;        // found or started; -1 when none
    bool windowFound = false;      // the running instance answered (cleared before each search)
    uint32_t message = 0;          // handed to the running instance when found; 0 = none
    int32_t wParam = 0, lParam = 0;
};

// The message that asks a program to quit.
inline constexpr uint32_t kQuitMessage = 18;
// lParam of RunOrActivate that returns at once after the start.
inline constexpr int32_t kNoWaitLParam = 4;
// The wait of RunOrActivate for a started program's window.
inline constexpr int kActivateTries = 99;
inline constexpr uint32_t kActivatePauseMs = 250;
// From SIGTERM to SIGKILL in KillApp.
inline constexpr uint32_t kKillGraceMs = 250;

class CQlnAppInfo {
public:
    enum Slot : int {
        kRemoteScanServer = 0,
        kScanningApp = 1,
        kImbrio = 2,       // the sibling imaging application
        kImbrioOther = 3,  // its other-bitness install: none on this system, always empty
        kServiceHost = 4,
        kCalibration = 5,
        kDriverInstaller = 6,  // the package installs the device rule: never found
        kRawtap = 7,
        kPellam = 8,
        kNorvik = 9,
        kSlotCount = 10,
    };

    // instanceFolder: where the programs' single-instance sockets are (the
    // user's runtime folder when empty).
    explicit CQlnAppInfo(std::filesystem::path instanceFolder = {});

    // Rebuilds every record: slots 1-3, then 0, 4, 5, 6, 7, 8, 9. Returns
    // whether slot 9 was found.
    bool Refresh();
    // Slots 1-3 from the App Paths entries.
    void FindOwnAndSiblingApps();
    // Rebuilds one program slot (0, 4-9); returns found.
    bool RefreshSlot(Slot slot);
    // Slots 0, 4-9: false when not found; else whether a process runs the
    // record's path (its id is stored).
    bool IsSlotRunning(Slot slot);
    // Another process than this one runs the scanning application's file.
    bool IsOtherInstanceRunning();

    // Starts the program: the command line as given (split into arguments,
    // never through a shell), else the path with the record's parameters.
    // "Error starting <path>" in a box when it cannot be started.
    bool StartApp(AppRecord& record, const std::string& commandLine = {});
    // A running instance is brought forward and handed the record's message
    // (unless leave running); a program that is not running is started, and
    // with a command line its window is waited for (99 x 250 ms, platform
    // clock) unless lParam is 4.
    void RunOrActivate(AppRecord& record, const std::string& commandLine, int32_t wParam, int32_t lParam);
    // Asks the process of the record's last running test to quit.
    void AskToQuit(AppRecord& record);
    // Ends the process of another program of this user whose executable is
    // the record's path: SIGTERM, then SIGKILL when it still runs 250 ms
    // later. True when one was ended.
    bool KillApp(AppRecord& record);
    // Brings the record's running instance forward and hands it the record's
    // message; true when it answered.
    bool BringProcessWindowsForward(AppRecord& record);

    // The windows' names for the same operations.
    void StartOrActivate(AppRecord& record, const std::string& commandLine, int32_t wParam, int32_t lParam) {
        RunOrActivate(record, commandLine, wParam, lParam);
    }
    bool StartProgram(AppRecord& record, const std::string& commandLine = {}) {
        return StartApp(record, commandLine);
    }

    // The starter of StartApp (not owned; null: the system's).
    void SetProgramRunner(plat::IProgramRunner* runner) { m_runner = runner; }

    AppRecord& operator[](Slot slot) { return m_records[slot]; }
    const AppRecord& operator[](Slot slot) const { return m_records[slot]; }
    bool ImbrioInstalled() const { return m_imbrioThisBitness; }
    bool ImbrioOtherBitnessInstalled() const { return m_imbrioOtherBitness; }
    const std::filesystem::path& InstanceFolder() const { return m_instanceFolder; }

private:
    bool FindRunning(AppRecord& record) const;
    // The activate request alone (no log line); true when it was taken.
    bool SendActivate(AppRecord& record) const;
    std::array<AppRecord, kSlotCount> m_records;
    bool m_imbrioThisBitness = false;
    bool m_imbrioOtherBitness = false;
    std::filesystem::path m_instanceFolder;
    plat::IProgramRunner* m_runner = nullptr;
};

// Every process with its program path, until the callback returns false.
bool EnumerateProcesses(const std::function<bool(uint32_t pid, const std::string& path)>& callback);
// Opens the file with the user's preferred program (xdg-open); a program
// file is started with the parameters. A failure is reported (shown) through
// ReportError with the system's text.
bool ShellOpen(const std::string& path, int showMode, const std::string& parameters);
// ShellOpen of the record's path and parameters; stores the process found
// running it (0 on failure).
bool ShellStart(AppRecord& record, int showMode);

}  // namespace qln::spanlar
