/*
 * Runs the USB service on a worker thread and carries out the command line that installs, removes,
 * starts and stops it. OnStart launches the worker, which makes the shared block and its two
 * events, then waits for the request event and answers each request through Dispatch. OnStop sets
 * a flag, wakes the worker by that same event and waits until it reports its end. m_lock guards
 * the event pointers and the serving and stopped states shared by the two sides. RunCommandLine
 * reaches systemd and the service only through the functions in ServiceControl.
 */
#include "spanlar_service.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/named_objects.h"
#include "platform/run_program.h"
#include "platform/text_format.h"
#include "platform/winerror.h"
#include "service_trace.h"

namespace usbservice {
namespace {

// Guards g_sink and stays held while the sink runs, so a sink must not call ReportEvent or
// SetEventSink itself: the mutex is not recursive.
std::mutex g_sinkLock;
EventSink g_sink;

std::string Lower(std::string s) {
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 127 can have.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

using plat::Format;

}  // namespace

// Reads the second entry only, the first being the service name. "-T:3" gives 3, while "-t:9" and
// "-t:-1" both give 4. A bare "-t:" is shorter than four characters and leaves `current` as it is.
uint32_t TraceLevelFromArguments(const std::vector<std::string>& args, uint32_t current) {
    if (args.size() < 2 || args[1].size() < 4)
        return current;
    const std::string head = Lower(args[1].substr(0, 3));
    if (head != "-t:" && head != "/t:")
        return current;
    const int n = std::atoi(args[1].c_str() + 3);
    return (n > 4 || n < 0) ? 4u : static_cast<uint32_t>(n);
}

gid_t ServiceGroup() {
    // When the system has no such group, the process's effective group is used.
    if (const group* g = ::getgrnam(kServiceGroup))
        return g->gr_gid;
    return ::getegid();
}

void SetEventSink(EventSink sink) {
    std::lock_guard<std::mutex> lk(g_sinkLock);
    g_sink = std::move(sink);
}

void ReportEvent(EventType type, const std::string& message) {
    {
        std::lock_guard<std::mutex> lk(g_sinkLock);
        if (g_sink) {
            g_sink(type, message);
            return;
        }
    }
    // Reached only without a sink. The message is passed as an argument and not as the format, so
    // a percent sign in it is harmless. Priorities 3 and 6 are syslog's error and information.
    sd_journal_send("MESSAGE=%s: %s", kServiceName, message.c_str(), "PRIORITY=%d",
                    type == EventType::Error ? 3 : 6, "SYSLOG_IDENTIFIER=SpanlarService", nullptr);
}

// ---------------------------------------------------------------- service

CSpanlarservice::CSpanlarservice(ServiceEnvironment env) : m_env(std::move(env)) {
    // A backend given in the environment is used but not owned, so it must outlive the service.
    // Otherwise the service makes its own and keeps it in m_ownBackend.
    if (!m_env.backend) {
        m_ownBackend = MakeLibusbBackend(m_env.ids.vendorId);
        m_env.backend = m_ownBackend.get();
    }
}

CSpanlarservice::~CSpanlarservice() {
    // Destroying a thread that is still joinable would end the process. If OnStop ran into its
    // time limit, the join here waits without one, since the worker uses this object's members.
    if (m_worker.joinable()) {
        OnStop();
        if (m_worker.joinable())
            m_worker.join();
    }
}

bool CSpanlarservice::OnStart(const std::vector<std::string>& args) {
    m_traceLevel = TraceLevelFromArguments(args, m_traceLevel);
    if (m_traceLevel != 0)
        ReportEvent(EventType::Information, Format("Service is starting...\nTracelevel=%u", m_traceLevel.load()));
    // Both flags are reset before the thread exists. Left over from an earlier run, they would
    // stop the new worker at once or make WaitServing give up early.
    m_stopRequest = false;
    m_stopped = false;
    m_worker = std::thread([this] { ServiceWorkerThread(); });
    // True means only that the thread was launched. WaitServing tells whether it came to serve.
    return true;
}

bool CSpanlarservice::WaitServing(uint32_t ms) {
    std::unique_lock<std::mutex> lk(m_lock);
    // Also wakes when the worker ends, so a failed start gives false at once and doesn't use up
    // the whole time.
    return m_cv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return m_serving || m_stopped; }) && m_serving;
}

bool CSpanlarservice::OnStop() {
    if (m_block && m_block->TraceLevel() != 0)
        ReportEvent(EventType::Information, "Service is stopping...");
    // Set before the event, because the worker looks at the flag when the event wakes it.
    m_stopRequest = true;
    {
        // The worker makes and drops the event under this lock, so it can't vanish between the
        // test and Set.
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_requestEvent)
            m_requestEvent->Set();
    }
    std::unique_lock<std::mutex> lk(m_lock);
    // A request in progress is finished first, so the wait may be long. After 15 seconds it gives
    // up, and the thread stays joinable for a later OnStop or the destructor.
    if (!m_cv.wait_for(lk, std::chrono::milliseconds(15000), [this] { return m_stopped; })) {
        ReportEvent(EventType::Error, "Service failed to stop.");
        return false;
    }
    lk.unlock();
    if (m_worker.joinable())
        m_worker.join();
    return true;
}

void CSpanlarservice::OnShutdown() {
    // Marked invalid before the stop begins, so clients give up without waiting for the worker to
    // finish.
    if (m_block && m_block->IsMapped())
        m_block->View().SetLayoutWord(kLayoutInvalid);
    ReportEvent(EventType::Information, "Service shutdown...");
    OnStop();
}

// Carries out one request and always leaves a reply index behind before it sets the reply event.
// `engine` points to what `owner` holds, and both change together when the engine is replaced.
void CSpanlarservice::Dispatch(CCyUsbService*& engine, std::unique_ptr<CCyUsbService>& owner) {
    const CRequestBlockView& view = m_block->View();
    int32_t result = -1;
    try {
        result = engine->ExecuteRequest();
    } catch (...) {
        TraceLine(0) << "*** Exception in CCyUsbService";
        // After an exception the engine's state can't be relied on, so it is replaced. The old one
        // is destroyed first, so two engines never use the backend together. The client still gets
        // its answer, with index -1. An exception from making the new engine leaves Dispatch and
        // ends the worker.
        owner.reset();
        plat::SleepMs(100);
        owner = std::make_unique<CCyUsbService>(view, *m_env.backend, m_env.ids);
        owner->SetWakeSettleMs(m_env.wakeSettleMs);
        engine = owner.get();
        result = -1;
    }
    // The reply index only ever names a reply slot.
    if (!IsReplySlot(result))
        result = -1;
    view.SetReplyIndex(result);
    if (CServiceTrace::Instance().On(3)) {
        const uint8_t op = view.Slot(kRequestSlot)[kRequestCommandOffset];
        // A status query is answered by one byte in the service slot and has no sense data, so it
        // is traced in its own way.
        if (op == kStatusQueryOpcode) {
            if (result == kServiceSlot)
                TraceLine(3) << "<-- Scanner status (None/Sleep/Ok): " << static_cast<int>(view.Slot(kServiceSlot)[0]);
            else
                TraceLine(3) << "<-- No scanner status (" << result << ")";
        } else if (result >= 0) {
            auto s = view.Slot(result);
            TraceLine(3) << "<-- Buffer=" << result;
            // The mark is checked for the trace alone; the reply goes out either way.
            if (std::memcmp(s.data() + kReplyMarkOffset, kReplyMark, kReplyMarkLength) != 0)
                TraceLine(3) << "Invalid sense buffer!!";
            const uint8_t* sense = s.data() + kReplySenseOffset;
            // Four bytes, high byte first: 00 00 02 10 in hex is traced as 528.
            const uint32_t info = (uint32_t{sense[3]} << 24) | (uint32_t{sense[4]} << 16) |
                                  (uint32_t{sense[5]} << 8) | sense[6];
            TraceFormat(3, 100, "Status %02Xh, Sense key %02Xh, ASC %02Xh, ASCQ %02Xh, info %u",
                        s[kReplyStatusOffset], sense[2], sense[12], sense[13], info);
        } else {
            TraceLine(3) << "<-- Invalid reply buffer index(" << result << ")!";
        }
    }
    // Comes last: the client wakes on this event and must find the index already written.
    m_replyEvent->Set();
}

// The whole life of the worker: open the log, make the block and events, serve, then take
// everything down in reverse. Each way out ends in `finish`, on which OnStop and WaitServing
// depend.
void CSpanlarservice::ServiceWorkerThread() {
    CServiceTrace& trace = CServiceTrace::Instance();
    std::unique_ptr<CCyUsbService> engine;
    // Sets the exit code and the states under one lock, so whoever sees m_stopped also sees the
    // code. It is called last, after all cleaning up, because OnStop returns once it has run.
    auto finish = [this](int code) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_workerExit = code;
        m_stopped = true;
        m_serving = false;
        m_cv.notify_all();
    };
    try {
        const std::string log = m_env.logPath.empty() ? LogPath() : m_env.logPath;
        // Done before the log is opened: an open stream would follow the renamed file into the
        // backup.
        RotateLog(log, m_env.backupPath.empty() ? BackupPath() : m_env.backupPath);
        if (!trace.IsOpen())
            trace.Open(log);

        bool ok = false;
        // Up to ten tries, a second apart, each with a new block object. If all fail, the
        // exception below ends the worker with code 1.
        for (int attempt = 0; attempt < 10 && !ok; ++attempt) {
            m_block = std::make_unique<SharedRequestBlock>(true, m_env.group);
            const bool opened = m_block->OpenSharedBlock();
            trace.SetBlock(&m_block->View());
            if (m_block->IsMapped()) {
                const uint32_t header = m_block->View().TraceLevel();
                // The higher level wins. The block may carry over the level of an earlier run:
                // with 3 in the block and 1 from the arguments, the service runs at 3.
                if (header > m_traceLevel)
                    m_traceLevel = header;
                if (m_traceLevel <= 4)
                    m_block->View().SetTraceLevel(m_traceLevel);
            }
            if (m_traceLevel != 0 && trace.IsOpen()) {
                TraceLine(0) << std::string(74, '-');
                TraceLine(0).Time() << "";
                TraceLine(0) << "Trace level is " << m_traceLevel.load();
            }
            ok = opened && m_block->IsMapped() && m_block->IsCreator();
            if (!ok) {
                TraceLine(0) << (m_block->IsMapped() ? "Error in ownership of shared memory"
                                                     : "Error in allocate of shared memory");
                m_traceLevel = m_block->TraceLevel();
                // The trace sink points into the block's view, so it is unset before the block is
                // closed here and replaced in the next round.
                trace.SetBlock(nullptr);
                m_block->CloseSharedBlock();
                plat::SleepMs(1000);
            }
        }
        if (!ok)
            throw std::runtime_error("shared block");
        const CRequestBlockView& view = m_block->View();
        if (trace.On(3)) {
            TraceLine(3) << "Layout version " << view.LayoutWord();
            TraceLine(3) << "Scanner buffers: " << kUnusedSlot;
            TraceLine(3) << "Scanner buffer[0]: " << static_cast<const void*>(view.Slot(0).data());
            TraceLine(3) << "Scanner buffer[1]: " << static_cast<const void*>(view.Slot(1).data());
            TraceLine(3) << "...";
            TraceLine(3) << "Scanner buffer[" << kUnusedSlot << "]: "
                         << static_cast<const void*>(view.Slot(kUnusedSlot).data());
        }
        {
            // OnStop may look at m_requestEvent from another thread at this moment.
            std::lock_guard<std::mutex> lk(m_lock);
            m_requestEvent = m_block->CreateEvent(kRequestEventName);
            // Made last of the shared objects. The settings window takes this event as the sign
            // that the service runs.
            if (m_requestEvent)
                m_replyEvent = m_block->CreateEvent(kReplyEventName);
        }
        if (!m_requestEvent || !m_replyEvent) {
            // Saved at once, since writing the trace may change errno.
            const int err = errno;
            if (trace.On(1))
                TraceLine(1) << (m_requestEvent ? "Create Reply Event failed: " : "Create Request Event failed: ")
                             << err;
            // The handler below passes these on as the exit code: 2 when the request event is
            // missing, 3 when the reply event is. Other failures end with 1.
            m_workerExit = m_requestEvent ? 3 : 2;
            throw std::runtime_error("events");
        }
        if (trace.On(1))
            TraceLine(1) << "Service loop starting";
        engine = std::make_unique<CCyUsbService>(view, *m_env.backend, m_env.ids);
        engine->SetWakeSettleMs(m_env.wakeSettleMs);
        CCyUsbService* current = engine.get();
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_serving = true;
            m_cv.notify_all();
        }
        // Sent only now, when block, events and engine are all in place and a client can be
        // answered.
        if (m_env.notifySystemd)
            sd_notify(0, "READY=1");
        uint32_t remembered = view.TraceLevel();
        for (;;) {
            const uint32_t w = m_requestEvent->Wait(plat::kInfinite);
            // Tested before the wait's result, because OnStop wakes the worker by the same event
            // as a client. A request that arrives together with a stop is therefore not carried
            // out.
            if (m_stopRequest) {
                if (view.TraceLevel() != 0)
                    TraceLine(1) << "Stop service request";
                break;
            }
            if (w != plat::kWaitObject0) {
                if (view.TraceLevel() != 0)
                    TraceLine(1) << "WaitForMultipleObjects failed: " << w;
                // A failed wait ends the loop like a stop, with the same cleaning up and exit code
                // 0.
                break;
            }
            if (view.TraceLevel() != remembered) {
                remembered = view.TraceLevel();
                TraceLine(0) << "New trace level " << remembered;
            }
            TraceLine(3) << "--> ";
            // Reset before the request is carried out. A signal that comes while Dispatch is at
            // work then stays set and wakes the next wait; resetting afterwards would lose it.
            m_requestEvent->Reset();
            m_block->ClearContinuationList();
            Dispatch(current, engine);
        }
        if (view.TraceLevel() != 0)
            TraceLine(1) << "Service loop stopped";
        // First the word, then the event: a client still waiting for a reply wakes up and finds
        // the block invalid.
        view.SetLayoutWord(kLayoutInvalid);
        m_replyEvent->Set();
        // The engine was given the block's view, so it goes before the block is closed.
        engine.reset();
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_requestEvent.reset();
            m_replyEvent.reset();
        }
        // CloseSharedBlock removes the name of the block only, so the names of the two events are
        // removed here.
        RemoveStaleGroupObject(kRequestEventName);
        RemoveStaleGroupObject(kReplyEventName);
        // Read while the block is still mapped. A later OnStart without "-t:" goes on with this
        // level.
        m_traceLevel = m_block->TraceLevel();
        trace.SetBlock(nullptr);
        m_block->CloseSharedBlock();
        trace.Close();
        finish(0);
    } catch (...) {
        TraceLine(0) << "*** Exception in CSpanlarservice::ServiceWorkerThread()";
        // The same order as above: the engine first, then the trace's pointer, then the block both
        // of them use.
        engine.reset();
        trace.SetBlock(nullptr);
        if (m_block)
            m_block->CloseSharedBlock();
        {
            // Still written with the block unset: the level then counts as 0, which lets level 0
            // lines through. The inner block ends the line before the log is closed.
            TraceLine l(0);
            l << "Terminated on ";
            l.Time();
        }
        trace.Close();
        finish(m_workerExit ? m_workerExit : 1);
    }
}

// ---------------------------------------------------------------- command line

std::string MakeStartArgumentsDropIn(const std::string& executable, const std::vector<std::string>& startArgs) {
    // The service name comes first because the service drops only the program path and reads its
    // level from the second entry left. With "-t:2" the arguments are the name and "-t:2", just as
    // TraceLevelFromArguments expects.
    std::string exec = "\"" + executable + "\" \"" + kServiceName + "\"";
    for (const std::string& a : startArgs) {
        std::string q;
        for (char c : a) {
            // Inside the quotes systemd takes a backslash as an escape, so a quote or backslash
            // gets one in front. It also expands percent signs, so "50%" is written as "50%%".
            if (c == '"' || c == '\\')
                q += '\\';
            if (c == '%')
                q += '%';
            q += c;
        }
        exec += " \"" + q + "\"";
    }
    // The empty ExecStart= clears the packaged unit's command. Without it the second line would
    // add another command, which systemd accepts only for oneshot units.
    return "# Made by SpanlarService -install: the start arguments.\n"
           "[Service]\n"
           "ExecStart=\n"
           "ExecStart=" +
           exec + "\n";
}

int RunSystemctl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"systemctl"};
    all.insert(all.end(), args.begin(), args.end());
    const plat::RunResult result = plat::RunProgram(all);
    // Keeps "could not be started" (-1) apart from systemctl's own exit status, which is never
    // negative.
    return result.started ? result.exitStatus : -1;
}

namespace {

// Why this program may not install the service; empty when it may.
std::string NotInstalledReason(const ServiceControl& control) {
    if (control.executable.empty())
        return {};  // -install reports the missing program path itself
    // A plain text comparison, so both paths must already be resolved. A program run from a build
    // folder is refused here.
    if (control.installedProgram.empty() || control.executable != control.installedProgram)
        return control.executable + " is not the installed program" +
               (control.installedProgram.empty() ? std::string() : " " + control.installedProgram);
    std::error_code ec;
    if (control.packagedUnit.empty() || !std::filesystem::is_regular_file(control.packagedUnit, ec))
        return "the service unit " + (control.packagedUnit.empty() ? std::string(kUnitName) : control.packagedUnit) +
               " is missing";
    return {};
}

}  // namespace

// Gives the exit status and collects the text for the user in `out`; the caller prints it.
// control.systemctl must be set for every switch that touches the service.
int RunCommandLine(const std::vector<std::string>& argv, ServiceControl& control, std::string& out) {
    if (argv.size() < 2 || argv[1].empty() || (argv[1][0] != '-' && argv[1][0] != '/')) {
        // The service itself runs only under systemd; anyone else gets the usage.
        if (!control.underSystemd || !control.runService)
            return kExitUsage;
        // Drops the program path and keeps the rest. With nothing after it, or an empty argv, the
        // range is empty and the service keeps its present level.
        std::vector<std::string> args(argv.begin() + (argv.size() > 1 ? 1 : argv.size()), argv.end());
        return control.runService(args);
    }
    if (!IsServiceSwitch(argv[1]))
        return kExitUsage;
    const std::string word = Lower(argv[1].substr(1));
    const std::string dropIn = (std::filesystem::path(control.dropInFolder) / kStartArgumentsDropIn).string();
    // True unless the service runs and did not stop.
    auto stopService = [&]() {
        if (control.systemctl({"is-active", "--quiet", kUnitName}) != 0)
            return true;  // not running: the stop control is refused, nothing to say
        out += Format("Stopping %s.", kServiceName);
        const int rc = control.systemctl({"stop", kUnitName});
        out += rc == 0 ? Format("\n%s is stopped.\n", kServiceName) : Format("\n%s failed to stop.\n", kServiceName);
        return rc == 0;
    };
    if (word == "install") {
        std::vector<std::string> rest(argv.begin() + 2, argv.end());
        // Checked before anything is changed, so a refused install leaves the log and the start
        // arguments as they were.
        if (const std::string why = NotInstalledReason(control); !why.empty()) {
            out += "SpanlarService must be installed first: " + why +
                   ". Install the package (README.md, \"Install\") and run the installed program with -install.\n";
            return 1;
        }
        auto clear = std::find_if(rest.begin(), rest.end(), [](const std::string& a) { return Lower(a) == "-clear"; });
        if (clear != rest.end()) {
            std::error_code ec;
            std::filesystem::remove(control.logPath.empty() ? LogPath() : control.logPath, ec);
            // Taken out so that it isn't stored in the drop-in, where it would be handed to the
            // service at each start.
            rest.erase(clear);
        }
        if (control.executable.empty()) {
            out += Format("GetModuleFileName failed w/err 0x%08lx\n", 2ul);
            return 1;
        }
        std::error_code ec;
        int err = 0;
        bool written = true;
        // Installing without arguments deletes an earlier drop-in, so an old "-t:3" no longer
        // applies. A file that isn't there is no error.
        if (rest.empty()) {
            std::filesystem::remove(dropIn, ec);
        } else {
            // The file is tried only once the folder is there, and err comes from whichever step
            // failed.
            written = plat::CreateFolderChain(control.dropInFolder, &err) &&
                      plat::WriteFileAtomic(dropIn, MakeStartArgumentsDropIn(control.executable, rest), &err, 0644);
        }
        // systemd must read its units again before the start below, or it would use the old
        // arguments.
        if (!written || control.systemctl({"daemon-reload"}) != 0) {
            out += Format("CreateService failed w/err 0x%08lx\n", static_cast<unsigned long>(err));
            return 1;
        }
        // A failed enable is reported but doesn't hold back the start. The exit status is 0 only
        // when both worked.
        const int en = control.systemctl({"enable", kUnitName});
        if (en != 0)
            out += Format("Error %d in set description.\n", en);
        out += Format("%s is installed.\n", kServiceName);
        const int rc = control.systemctl({"start", kUnitName});
        out += rc == 0 ? Format("%s is started.\n", kServiceName)
                       : Format("StartService failed w/err 0x%08lx\n", static_cast<unsigned long>(rc));
        return (en == 0 && rc == 0) ? 0 : 1;
    }
    if (word == "remove" || word == "stop") {
        // With -remove, a failed stop doesn't prevent disabling the unit and dropping its
        // arguments, but the exit status is then 1.
        const bool stopped = stopService();
        if (word == "remove") {
            // The unit belongs to the package: removing the service stops
            // and disables it and drops the start arguments.
            const int rc = control.systemctl({"disable", kUnitName});
            std::error_code ec;
            std::filesystem::remove(dropIn, ec);
            control.systemctl({"daemon-reload"});
            out += rc == 0 ? Format("%s is removed.\n", kServiceName)
                           : Format("DeleteService failed w/err 0x%08lx\n", static_cast<unsigned long>(rc));
            return (stopped && rc == 0) ? 0 : 1;
        }
        return stopped ? 0 : 1;
    }
    if (word == "start") {
        const int rc = control.systemctl({"start", kUnitName});
        out += rc == 0 ? Format("\n%s is started.\n", kServiceName)
                       : Format("\nStartService failed w/err 0x%08lx\n", static_cast<unsigned long>(rc));
        return rc == 0 ? 0 : 1;
    }
    if (word == "settings") {
        // Left unset by main when the program is built without the window.
        if (!control.settings) {
            out += "The settings window is not part of this build.\n";
            return 1;
        }
        return control.settings();
    }
    return kExitUsage;
}

bool IsServiceSwitch(const std::string& argument) {
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/'))
        return false;
    const std::string word = Lower(argument.substr(1));
    // Must name the same words as the branches in RunCommandLine. "/Install" matches, as case
    // doesn't count; "-t:2" and a lone "-" don't.
    return word == "install" || word == "remove" || word == "stop" || word == "start" || word == "settings";
}

}  // namespace usbservice
