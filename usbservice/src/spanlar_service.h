// The service host: CSpanlarservice (start, stop, the worker that owns the
// shared block and the engine, the request loop), the command line
// (-install, -remove, -start, -stop, -settings) over the packaged systemd unit.
//
// Linux: the program runs in the foreground under systemd as a dedicated
// system user in the group "scanner" (Type=notify: READY=1 when serving,
// SIGTERM is the stop request). Event-log entries go to the journal.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "cy_usb_service.h"
#include "shared_request_block.h"

namespace plat {
class NamedEvent;
}

namespace usbservice {

inline constexpr char kServiceName[] = "Spanlar Service";
inline constexpr char kServiceDescription[] = "Spanlar scanner service";
inline constexpr char kUnitName[] = "spanlar-service.service";
inline constexpr char kServiceUser[] = "spanlar";
inline constexpr char kServiceGroup[] = "scanner";

// Trace level from a start argument vector: its second string "-t:n" or
// "/t:n" (at least 4 characters, case ignored); n above 4 or negative gives 4.
// Any other vector leaves `current`.
uint32_t TraceLevelFromArguments(const std::vector<std::string>& args, uint32_t current);

// The group of the service's objects: "scanner", or our own group without it.
gid_t ServiceGroup();

enum class EventType { Error, Information };
// Writes an event-log entry (the journal); tests may catch them.
void ReportEvent(EventType type, const std::string& message);
using EventSink = std::function<void(EventType, const std::string&)>;
void SetEventSink(EventSink sink);

struct ServiceEnvironment {
    gid_t group = 0;
    // The USB backend; null: libusb.
    IUsbBackend* backend = nullptr;
    UsbIds ids{};
    std::string logPath;     // empty: LogPath()
    std::string backupPath;  // empty: BackupPath()
    bool notifySystemd = false;
    // The engine's pause after a wake request (a fake scanner that is up at
    // once needs none).
    uint32_t wakeSettleMs = kWakeSettleMs;
};

class CSpanlarservice {
public:
    explicit CSpanlarservice(ServiceEnvironment env);
    ~CSpanlarservice();

    // Takes the trace level from the arguments and starts the worker.
    bool OnStart(const std::vector<std::string>& args);
    // Stops the worker: false when it did not end within 15 s.
    bool OnStop();
    void OnShutdown();

    uint32_t TraceLevel() const { return m_traceLevel; }
    // True once the worker serves requests (block valid, events made).
    bool WaitServing(uint32_t ms);
    int WorkerExitCode() const { return m_workerExit; }
    bool WorkerEnded() const { return m_stopped; }

private:
    void ServiceWorkerThread();
    void Dispatch(CCyUsbService*& engine, std::unique_ptr<CCyUsbService>& owner);

    ServiceEnvironment m_env;
    std::unique_ptr<IUsbBackend> m_ownBackend;
    std::atomic<uint32_t> m_traceLevel{0};
    std::atomic<bool> m_stopRequest{false};
    std::unique_ptr<SharedRequestBlock> m_block;
    std::unique_ptr<plat::NamedEvent> m_requestEvent;
    std::unique_ptr<plat::NamedEvent> m_replyEvent;
    std::thread m_worker;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_serving = false;
    bool m_stopped = false;
    int m_workerExit = 0;
};

// --- Command line

// What the command line needs of the system (tests put a recorder here).
//
// The unit is a file of the package (usbservice/spanlar-service.service.in):
// -install enables and starts it, and only the installed program may do so;
// run from anywhere else (a build tree) it refuses, since a unit pointing
// there would fail (ProtectHome, PrivateTmp) or outlive the tree. Start
// arguments (-t:n) reach the service through a drop-in below /run, gone at
// the next boot as the arguments of a start are.
struct ServiceControl {
    std::string executable;        // full path of this program
    std::string installedProgram;  // where the package puts it
    std::string packagedUnit;      // the package's unit file
    std::string dropInFolder = std::string("/run/systemd/system/") + kUnitName + ".d";
    // Runs systemctl with the arguments; its exit status.
    std::function<int(const std::vector<std::string>&)> systemctl;
    // Runs the service in this process (no switch); its exit code.
    std::function<int(const std::vector<std::string>&)> runService;
    std::function<int()> settings;
    std::string logPath;  // for -clear; empty: LogPath()
    // Started by systemd (NOTIFY_SOCKET set): only then does the program
    // without a switch run as the service.
    bool underSystemd = false;
};

// The drop-in that starts the service with these start arguments.
std::string MakeStartArgumentsDropIn(const std::string& executable, const std::vector<std::string>& startArgs);
inline constexpr char kStartArgumentsDropIn[] = "start-arguments.conf";
// Exit status of a command line the program does not take.
inline constexpr int kExitUsage = 2;
// True for one of the service's switches: -install, -remove, -start, -stop or
// -settings, with '-' or '/' before it, in any case.
bool IsServiceSwitch(const std::string& argument);
// The program's command line: writes its console text to `out`; the exit
// code: 0 done, 1 failed, kExitUsage for a command line it does not take
// (no switch outside systemd, an unknown switch), which the caller answers
// with the usage.
int RunCommandLine(const std::vector<std::string>& argv, ServiceControl& control, std::string& out);
int RunSystemctl(const std::vector<std::string>& args);

}  // namespace usbservice
