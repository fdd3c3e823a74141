/*
 * Locates the programs installed beside the scanning application, finds their processes, and
 * starts them, brings them forward, asks them to quit or ends them. Refresh fills m_records from
 * the installed product's path; FindRunning then compares a record's path with the process list
 * and leaves the hit in processId. Programs are started detached, so a process is known by its
 * path and not as a child, and processId is just the answer of the latest search. SendActivate and
 * AskToQuit need such a hit first and then address the program by name through the instance
 * folder.
 */
#include "spanlar/AppInfo.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "frontend/single_instance.h"
#include "lowlevel/settings/installed_product.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/run_program.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"

namespace qln::spanlar {

namespace {

namespace fs = std::filesystem;

struct ProgramSlot {
    CQlnAppInfo::Slot slot;
    // Joined to the scanning application's folder to give the program's path, and later the name
    // that hand-over, activate and quit requests use to address its instance, so a change here
    // affects both.
    const char* fileName;
    const char* displayName;
};
// The order in which Refresh builds them.
constexpr ProgramSlot kPrograms[] = {
    {CQlnAppInfo::kRemoteScanServer, "SpanlarRemote", "RemoteScanServer"},
    {CQlnAppInfo::kServiceHost, "FidelloServiceGui", "Service (Version"},
    {CQlnAppInfo::kCalibration, "SpanlarCalibrate", "Scanner Calibration"},
    {CQlnAppInfo::kDriverInstaller, "dpinst64", "DpInst"},
    {CQlnAppInfo::kRawtap, "Rawtap", "Rawtap"},
    {CQlnAppInfo::kPellam, "Pellam", "Pellam"},
    {CQlnAppInfo::kNorvik, "Norvik", "Norvik"},
};

// The record of an App Paths entry and its product information.
AppRecord RecordOf(const fs::path& entry, const std::string& productName) {
    // An empty entry leaves folder, fileName and path empty and found false; the display name is
    // set either way.
    AppRecord r;
    r.found = !entry.empty();
    if (r.found) {
        r.folder = entry.parent_path();
        r.fileName = entry.filename().string();
        r.path = entry;
    }
    r.displayName = productName;
    return r;
}

// The same file, also when one of the names goes through a link.
bool SameProgram(const std::string& processPath, const fs::path& recordPath) {
    // Two empty paths would compare equal, so a record without a path could otherwise match a
    // process whose path is unknown.
    if (processPath.empty() || recordPath.empty())
        return false;
    if (processPath == recordPath.string())
        return true;
    // Only the record's side is resolved. If the record says /usr/bin/Rawtap, a link to
    // /opt/q/Rawtap, and the process reports the latter, the plain comparison fails and this one
    // succeeds. The error_code form makes an unresolvable path a mismatch instead of an exception.
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(recordPath, ec);
    return !ec && processPath == canonical.string();
}

// A process directory in /proc belongs to the user the process runs as. A process that has ended
// meanwhile has no directory, stat fails and the answer is false.
bool OwnedByThisUser(uint32_t pid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::getuid();
}

bool FileExists(const fs::path& path) { return ::access(path.c_str(), F_OK) == 0; }

// Puts an errno value unchanged into the low 16 bits of a Win32-style HRESULT: ENOENT (2) becomes
// 0x80070002.
uint32_t Win32ErrorCode(int error) { return 0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu); }

}  // namespace

CQlnAppInfo::CQlnAppInfo(fs::path instanceFolder)
    : m_instanceFolder(instanceFolder.empty() ? fs::path(plat::RuntimeFolder()) : std::move(instanceFolder)) {}

// The result speaks for the Norvik slot alone; whether another program was found has to be read
// from its own record.
bool CQlnAppInfo::Refresh() {
    FindOwnAndSiblingApps();
    for (const ProgramSlot& p : kPrograms)
        RefreshSlot(p.slot);
    return m_records[kNorvik].found;
}

void CQlnAppInfo::FindOwnAndSiblingApps() {
    m_records[kScanningApp] =
        RecordOf(lowlevel::GetScanningAppExePath(), lowlevel::GetInstalledProductInfo().name);
    // One bitness here: the sibling is slot 2, slot 3 stays empty.
    m_records[kImbrio] = RecordOf(lowlevel::GetImbrioExePath(), lowlevel::GetImbrioProductInfo().name);
    m_records[kImbrioOther] = AppRecord{};
    m_imbrioThisBitness = m_records[kImbrio].found;
    m_imbrioOtherBitness = false;
}

// A slot that kPrograms does not list is refused and its record stays untouched. Without the
// scanning application only the found mark is cleared, so the record's other fields may be from an
// earlier refresh and found must be checked before they are used.
bool CQlnAppInfo::RefreshSlot(Slot slot) {
    const ProgramSlot* program = nullptr;
    for (const ProgramSlot& p : kPrograms)
        if (p.slot == slot)
            program = &p;
    if (program == nullptr)
        return false;
    // The scanning application's own record is the starting point because the companions are
    // looked for in its folder; file name, display name and path are then replaced.
    AppRecord r = RecordOf(lowlevel::GetScanningAppExePath(), lowlevel::GetInstalledProductInfo().name);
    if (!r.found) {
        m_records[slot].found = false;
        return false;
    }
    r.fileName = program->fileName;
    r.displayName = program->displayName;
    if (slot == kServiceHost)
        r.parameters = "Spanlar";
    // RunOrActivate leaves a running instance of this program alone instead of bringing it
    // forward.
    if (slot == kNorvik)
        r.leaveRunning = true;
    if (slot == kDriverInstaller) {
        // The package installs the device rule; nothing here installs drivers.
        r.path = r.folder / "Drivers" / r.fileName;
        r.found = false;
        m_records[slot] = std::move(r);
        return false;
    }
    r.path = r.folder / r.fileName;
    // A missing file clears folder and fileName, and found follows from the folder; path still
    // holds the place that was looked at.
    if (!FileExists(r.path)) {
        r.folder.clear();
        r.fileName.clear();
    }
    r.found = !r.folder.empty();
    m_records[slot] = std::move(r);
    return m_records[slot].found;
}

// Besides this process, the search skips the id already in the record. Callers therefore set
// processId to -1 for a fresh search; otherwise the instance found last time would be passed over.
// The callback returns true to go on and false to stop at the first hit.
bool CQlnAppInfo::FindRunning(AppRecord& record) const {
    const uint32_t self = plat::CurrentProcessId();
    bool found = false;
    plat::EnumerateProcesses([&](uint32_t pid, const std::string& path) {
        if (pid == self || static_cast<int32_t>(pid) == record.processId || !SameProgram(path, record.path))
            return true;
        if (!plat::ProcessAlive(pid))
            return true;
        record.processId = static_cast<int32_t>(pid);
        found = true;
        return false;
    });
    return found;
}

bool CQlnAppInfo::IsSlotRunning(Slot slot) {
    AppRecord& r = m_records[slot];
    if (!r.found)
        return false;
    r.processId = -1;
    return FindRunning(r);
}

bool CQlnAppInfo::IsOtherInstanceRunning() {
    AppRecord& r = m_records[kScanningApp];
    if (r.path.empty())
        return false;
    r.processId = -1;
    return FindRunning(r);  // never this process
}

// A non-empty command line replaces the record's path and parameters altogether, so its first word
// must be the program. Otherwise the path becomes argv[0] and the record's parameters follow,
// split into words.
bool CQlnAppInfo::StartApp(AppRecord& record, const std::string& commandLine) {
    std::vector<std::string> argv;
    if (!commandLine.empty()) {
        argv = plat::SplitCommandLine(commandLine);
    } else {
        argv.push_back(record.path.string());
        for (std::string& a : plat::SplitCommandLine(record.parameters))
            argv.push_back(std::move(a));
    }
    // A command line without a program name never reaches the runner; it is given the result
    // ENOENT and so takes the same failure path as a start that failed.
    const plat::RunResult run = argv.empty() || argv[0].empty() ? plat::RunResult{false, ENOENT, -1}
                                                                 : m_runner ? m_runner->Start(argv) : plat::StartDetached(argv);
    // The program is not our child: its process is found by its path.
    record.processId = -1;
    if (!run.started) {
        CoreLog("Error starting " + record.path.string() + ": " + plat::RunFailureText(run.error));
        op::Prompt prompt;
        prompt.caption = "Spanlar";
        prompt.text = "Error starting " + record.path.string();
        prompt.icon = op::Icon::Error;
        op::Ask(prompt);
        return false;
    }
    return true;
}

// The process id only decides whether a request is made at all. The request itself goes to the
// instance registered under the record's file name, not to that id, and windowFound is set only
// after an answer.
bool CQlnAppInfo::SendActivate(AppRecord& record) const {
    if (record.processId <= 0 || static_cast<uint32_t>(record.processId) == plat::CurrentProcessId())
        return false;
    // Without a message of the record the program is only brought forward:
    // the calibration program, for one, takes no messages and refuses an
    // activate request, so it would never come forward.
    const bool answered =
        record.message == 0
            ? frontend::RequestHandOver(record.fileName, m_instanceFolder)
            : frontend::RequestActivate(record.fileName, m_instanceFolder, record.message, record.wParam, record.lParam);
    if (!answered)
        return false;
    record.windowFound = true;
    return true;
}

bool CQlnAppInfo::BringProcessWindowsForward(AppRecord& record) {
    // SendActivate tests the same, but its false would lead to the log line below even when there
    // is no process to report.
    if (record.processId <= 0 || static_cast<uint32_t>(record.processId) == plat::CurrentProcessId())
        return false;
    if (SendActivate(record))
        return true;
    CoreLog(record.path.string() + " (process " + std::to_string(record.processId) +
            ") does not answer on an instance socket; it is left as it is");
    return false;
}

void CQlnAppInfo::RunOrActivate(AppRecord& record, const std::string& commandLine, int32_t wParam,
                                int32_t lParam) {
    // Stored before anything is sent, since SendActivate takes both values from the record.
    record.wParam = wParam;
    record.lParam = lParam;
    record.processId = -1;
    record.windowFound = false;
    if (FindRunning(record)) {
        if (!record.leaveRunning)
            BringProcessWindowsForward(record);
        return;
    }
    if (commandLine.empty()) {
        StartApp(record);
        return;
    }
    // Only a start with a command line is followed by an activation, and kNoWaitLParam turns that
    // off too; the caller then returns without waiting for the new process.
    if (!StartApp(record, commandLine) || lParam == kNoWaitLParam)
        return;
    // Tells the two failures apart in the log: a process that appeared but never answered, and one
    // that was not found on any look.
    bool seen = false;
    for (int i = 0; i < kActivateTries; ++i) {
        // Each look starts afresh: the instance found on an earlier look may
        // only now answer.
        record.processId = -1;
        if (FindRunning(record)) {
            seen = true;
            if (SendActivate(record))
                return;
        }
        plat::SleepMs(kActivatePauseMs);
    }
    CoreLog(record.path.string() + (seen ? " was started but does not answer on an instance socket"
                                         : " was started but is not running"));
}

// Sends a request and returns without waiting for the program to end; windowFound tells the caller
// whether it was accepted.
void CQlnAppInfo::AskToQuit(AppRecord& record) {
    record.windowFound = false;
    record.message = kQuitMessage;
    if (record.processId <= 0 || static_cast<uint32_t>(record.processId) == plat::CurrentProcessId())
        return;
    if (frontend::RequestQuit(record.fileName, m_instanceFolder)) {
        record.windowFound = true;
        return;
    }
    CoreLog(record.path.string() + " (process " + std::to_string(record.processId) +
            ") cannot be asked to quit: it does not answer on an instance socket");
}

// Makes its own search and ignores the record's processId and found mark. One call ends at most
// one process, and only one of this user. True means that SIGTERM was delivered; the end after a
// SIGKILL is not waited for.
bool CQlnAppInfo::KillApp(AppRecord& record) {
    if (record.path.empty())
        return false;
    const uint32_t self = plat::CurrentProcessId();
    uint32_t target = 0;
    plat::EnumerateProcesses([&](uint32_t pid, const std::string& path) {
        if (pid == self || !SameProgram(path, record.path) || !OwnedByThisUser(pid) || !plat::ProcessAlive(pid))
            return true;
        target = pid;
        return false;
    });
    if (target == 0)
        return false;
    if (::kill(static_cast<pid_t>(target), SIGTERM) != 0)
        return false;
    // The process gets kKillGraceMs to end by itself, looked at every 10 ms, before SIGKILL takes
    // away its chance to clean up.
    const uint64_t start = plat::TickCount64();
    while (plat::ProcessAlive(target) && plat::TickCount64() - start < kKillGraceMs)
        plat::SleepMs(10);
    if (plat::ProcessAlive(target)) {
        CoreLog(record.path.string() + " (process " + std::to_string(target) + ") did not end; it is killed");
        ::kill(static_cast<pid_t>(target), SIGKILL);
    }
    return true;
}

bool EnumerateProcesses(const std::function<bool(uint32_t pid, const std::string& path)>& callback) {
    return plat::EnumerateProcesses(callback);
}

bool ShellOpen(const std::string& path, int /*showMode*/, const std::string& parameters) {
    std::vector<std::string> argv;
    struct stat st {};
    // Folders usually carry the execute bit as well, so the regular-file test is what sends them
    // to xdg-open instead of trying to run them.
    const bool program = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    if (program) {
        argv.push_back(path);
        for (std::string& a : plat::SplitCommandLine(parameters))
            argv.push_back(std::move(a));
    } else {
        // A document or folder goes to the desktop's handler, and the parameters are dropped.
        argv = {"xdg-open", path};
    }
    const plat::RunResult run = plat::StartDetached(argv);
    if (run.started)
        return true;
    ReportError(Win32ErrorCode(run.error), plat::RunFailureText(run.error), kBoxIconInformation, true);
    return false;
}

// True with processId 0 means that the start succeeded but no process with the record's path was
// listed yet; the list is searched once, without waiting.
bool ShellStart(AppRecord& record, int showMode) {
    record.processId = 0;
    if (!ShellOpen(record.path.string(), showMode, record.parameters))
        return false;
    // Not our child: the process is the one running the record's path.
    int32_t found = 0;
    const uint32_t self = plat::CurrentProcessId();
    plat::EnumerateProcesses([&](uint32_t pid, const std::string& path) {
        if (pid == self || !SameProgram(path, record.path))
            return true;
        found = static_cast<int32_t>(pid);
        return false;
    });
    record.processId = found;
    return true;
}

}  // namespace qln::spanlar
