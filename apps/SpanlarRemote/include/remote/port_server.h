// The port listener: finds the scanner to share, listens on the shared
// scanner's TCP port, admits peers of the access list and starts one session
// per connection; keeps the list of sessions for the window.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "remote/scan_server.h"

namespace qln::lowlevel {
class CSettingsIni;
}

namespace qln::remote {

// [SharedScanner] of Settings.ini, as the server reads it; what decides who
// may use the shared scanner and how (the access list, the firmware and
// calibration switches, the ports) is root's, in the system's sharing file
// (SharingSettingsPath).
struct SharedScannerSettings {
    std::string name;
    int port = 58170;
    bool enabled = false;
    int detectionPort = 58169;
    bool detectionEnabled = true;
    std::string allowedPeers;  // "" : the default access list
    bool allowFirmwareWrite = false;
    bool allowCalibrationErase = false;
    uint32_t maxTransferBytes = 0x400000;
    uint32_t socketTimeoutMs = 60000;
    uint32_t idleTimeoutMs = 0;
    // Sessions at a time from one peer address, and in all; a connection past
    // either limit is closed at once.
    int maxSessionsPerPeer = 16;
    int maxSessions = 64;
    // Test rigs only: lets the listener share a network scanner (type 4).
    bool admitNetworkScannersForTests = false;

    // The group's Settings.ini and root's sharing file: AllowedPeers,
    // AllowRemoteFirmwareWrite and AllowRemoteCalibrationErase only from the
    // sharing file; Port and DetectionPort from it when it gives them, else
    // from Settings.ini (where the server writes back the ports it took). A
    // sharing setting found in Settings.ini that does not count is ignored
    // and logged. A sharing file that others than its owner (root or this
    // user) may change is ignored whole and logged.
    static SharedScannerSettings Load(const std::string& iniPath);
    static SharedScannerSettings Load(const std::string& iniPath, const std::string& sharingPath);
};

// [SharedScanner] "Name" through the settings accessor, cut to the 71
// characters a scanner's display name has.
inline constexpr std::size_t kSharedScannerNameMax = 71;
std::string SharedScannerNameOf(const lowlevel::CSettingsIni& settings);

// Root's sharing settings: "SharedScanner.ini" in the system's configuration
// folder (/etc/qln), section [SharedScanner].
std::string SharingSettingsPath();

// [SharedScanner] "Port" or "DetectionPort": the fallback when the value is
// missing, not a number or not 0-65535 (0 lets the system choose a free port).
int ReadSharedScannerPort(const std::string& iniPath, const char* key, int fallback);

// The scanner's display name: the library's entry, or inquiry page 0xC7
// (bytes 150-181) when the entry is not bound or answers kDisplayNameMissing
// (the binding's answer for a library without the entry).
inline constexpr int kDisplayNameMissing = static_cast<int>(0x80004005u);
int DisplayName(const ScanEntries& entries, int handle, char* name, int size);

// The host name of a peer by a reverse name lookup, "" when it has none. It
// may take long (a name server that does not answer); the listener never
// waits for it.
using PeerNameResolver = std::function<std::string(const sockaddr_in& peer)>;
std::string LookUpPeerName(const sockaddr_in& peer);  // getnameinfo, NI_NAMEREQD
// Reverse lookups under way at most; a peer that comes while they all hang
// keeps its address as its name.
inline constexpr int kMaxNameLookups = 4;

// Status text 133 with the socket error code (the other status texts are
// ProgramText's).
std::string StatusTextErrorStarting(int socketError);

class CPortServerThread {
public:
    // iniPath: Settings.ini; adapters: the access list's default (injectable).
    CPortServerThread(ScanServerShared& shared, std::string scannerName, std::string iniPath,
                      std::vector<AccessList::Adapter> adapters = AccessList::SystemAdapters());
    virtual ~CPortServerThread();
    CPortServerThread(const CPortServerThread&) = delete;
    CPortServerThread& operator=(const CPortServerThread&) = delete;

    // Before Start; the default is LookUpPeerName.
    void SetPeerNameResolver(PeerNameResolver resolver);
    bool LoadSettings();
    bool Start();
    // With a listener thread: ends it (sessions go on). Without: ends the sessions.
    bool Stop();
    ThreadState GetState() const;
    std::string GetStatusText() const;
    int CleanUpAndCountClients();
    std::string GetClientName(int index) const;
    bool IsClientReservingScanner(int index) const;
    std::string ScannerName() const;
    uint16_t Port() const;
    // The port actually bound (the configured one, or the system's choice for 0).
    uint16_t BoundPort() const { return m_boundPort.load(); }

private:
    void ThreadMain();
    void SetState(ThreadState s, const std::string& text);
    void SetStatus(const std::string& text);
    void FailListening(ThreadState s, const std::string& text);
    int FindScanner();
    // Accepts one connection (or closes it when the limits or the descriptors
    // do not allow it); -1 when none was served.
    int AcceptPeer(int listenFd, sockaddr_in& peer);
    // Destroys the sessions that have ended (their connections with them);
    // under no lock. The number of sessions left.
    int RemoveEndedSessions();
    // Refusals are logged once per peer until it is served again.
    void LogRefusal(uint32_t peer, const char* why);
    void StartNameLookup(uint64_t sessionId, const sockaddr_in& peer);
    void ApplyFoundNames();

    ScanServerShared& m_shared;
    const std::string m_iniPath;
    const std::vector<AccessList::Adapter> m_adapters;
    mutable std::mutex m_lock;
    ThreadState m_state = ThreadState::Stopped;
    std::string m_statusText;
    std::string m_scannerName;
    uint16_t m_port = 0;
    AccessList m_access;
    bool m_admitNetwork = false;
    int m_scanner = 0;
    int m_listenFd = -1;
    std::atomic<uint16_t> m_boundPort{0};
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_startedLock;
    std::condition_variable m_startedCv;
    bool m_started = false;
    int m_maxPerPeer = 16, m_maxSessions = 64;
    // Kept open so that the listener can still accept (and close) a
    // connection when the process has no descriptor left.
    int m_reserveFd = -1;
    std::set<uint32_t> m_refusedPeers;  // listener thread only

    PeerNameResolver m_resolver;
    // The lookups' threads (kMaxNameLookups, started with the first listener
    // thread) and their work, shared with them: a lookup that never returns
    // keeps its thread, which therefore outlives the listener.
    struct NameLookups {
        std::mutex lock;
        std::condition_variable cv;
        bool started = false, closed = false;
        int idle = 0;
        std::deque<std::pair<uint64_t, sockaddr_in>> waiting;  // session id, peer
        std::vector<std::pair<uint64_t, std::string>> found;  // session id, name
    };
    std::shared_ptr<NameLookups> m_lookups = std::make_shared<NameLookups>();
    void StartNameLookupThreads();

    struct Client {
        std::unique_ptr<CScanServerThread> session;
        uint32_t peer = 0;  // address, host order
    };
    mutable std::mutex m_listLock;
    std::vector<Client> m_clients;
};

}  // namespace qln::remote
