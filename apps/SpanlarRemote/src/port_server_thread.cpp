// The port listener and its client list.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "ethernet/socket_errors.h"
#include "lowlevel/settings/settings_ini.h"
#include "platform/folders.h"
#include "platform/profile_ini.h"
#include "remote/port_server.h"
#include "remote/program_language.h"
#include "remote/server_app.h"

namespace qln::remote {

namespace {
constexpr int kAcceptSliceMs = 50;
constexpr std::size_t kRefusedPeersKept = 4096;
const char kSection[] = "SharedScanner";

// The access list is read whole, however long: a value cut at the end of a
// buffer would end in another host or a wider subnet ("10.1.47.0/24" cut to
// "10.1.47.0/2" lets in a quarter of all addresses).
std::string ReadAllowedPeers(const std::string& ini) {
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(ini, ec);
    std::uintmax_t size = ec ? 4096 : std::max<std::uintmax_t>(4096, fileSize + 1);
    for (;;) {
        size = std::min<std::uintmax_t>(size, UINT32_MAX);
        std::string value = plat::ini::GetString(kSection, "AllowedPeers", "", ini, static_cast<uint32_t>(size));
        if (value.size() + 1 < size)
            return value;
        if (size == UINT32_MAX) {
            // Still cut (the file grew without end while we read it): the last
            // entry may be a piece, so it is not taken.
            const std::size_t comma = value.rfind(',');
            return comma == std::string::npos ? std::string() : value.substr(0, comma);
        }
        size *= 2;  // the file grew since its size was taken
    }
}
}  // namespace

int ReadSharedScannerPort(const std::string& ini, const char* key, int fallback) {
    const std::string text = plat::ini::GetString(kSection, key, "", ini, 256);
    if (text.empty())
        return fallback;
    const int port = text.size() >= 255 ? -1 : lowlevel::ParsePortSetting(text);  // a longer one is cut
    if (port < 0) {
        // Cut to 16 bits, 70000 would have been port 4464, where no client looks.
        LogMessage("%s=%s is not a port number; using %d\n", key, text.c_str(), fallback);
        return fallback;
    }
    return port;
}

std::string SharedScannerNameOf(const lowlevel::CSettingsIni& settings) {
    std::string name = settings.GetSharedScannerName();
    if (name.size() > kSharedScannerNameMax)
        name.resize(kSharedScannerNameMax);  // the scanner's display name is no longer
    return name;
}

std::string SharingSettingsPath() { return plat::SystemConfigFolder() + "/SharedScanner.ini"; }

SharedScannerSettings SharedScannerSettings::Load(const std::string& ini) {
    return Load(ini, SharingSettingsPath());
}

SharedScannerSettings SharedScannerSettings::Load(const std::string& ini, const std::string& sharingPath) {
    SharedScannerSettings s;
    // Root's file counts only while nobody else may change it.
    std::string sharing;
    struct stat st{};
    if (::stat(sharingPath.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid()) ||
            (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            LogMessage("%s is ignored: only root may change it\n", sharingPath.c_str());
        else
            sharing = sharingPath;
    }
    const auto given = [](const std::string& file, const char* key) {
        return !file.empty() && plat::ini::GetString(kSection, key, "\x01", file, 8) != "\x01";
    };
    for (const char* key : {"AllowedPeers", "AllowRemoteFirmwareWrite", "AllowRemoteCalibrationErase"})
        if (given(ini, key) && ini != sharing)
            LogMessage("%s in %s is ignored: sharing settings are read from %s only\n", key, ini.c_str(),
                       sharingPath.c_str());
    const auto portFrom = [&](const char* key) -> const std::string& {
        if (!given(sharing, key))
            return ini;
        // The port the server wrote back there is the same one: not worth a line.
        if (given(ini, key) && ini != sharing &&
            plat::ini::GetString(kSection, key, "", ini, 256) != plat::ini::GetString(kSection, key, "", sharing, 256))
            LogMessage("%s in %s is ignored: %s gives it\n", key, ini.c_str(), sharingPath.c_str());
        return sharing;
    };
    const lowlevel::CSettingsIni settings(ini);
    s.name = SharedScannerNameOf(settings);
    s.port = ReadSharedScannerPort(portFrom("Port"), "Port", 58170);
    s.enabled = settings.GetSharedScannerEnabled();
    s.detectionPort = ReadSharedScannerPort(portFrom("DetectionPort"), "DetectionPort", 58169);
    s.detectionEnabled = settings.GetSharedScannerDetectionEnabled();
    if (!sharing.empty()) {
        s.allowedPeers = ReadAllowedPeers(sharing);
        s.allowFirmwareWrite = plat::ini::GetInt(kSection, "AllowRemoteFirmwareWrite", 0, sharing) != 0;
        s.allowCalibrationErase = plat::ini::GetInt(kSection, "AllowRemoteCalibrationErase", 0, sharing) != 0;
    }
    const int cap = plat::ini::GetInt(kSection, "MaxTransferBytes", 0x400000, ini);
    s.maxTransferBytes = cap > 0 ? static_cast<uint32_t>(cap) : 0x400000u;
    const int timeout = plat::ini::GetInt(kSection, "SocketTimeoutMs", 60000, ini);
    s.socketTimeoutMs = timeout > 0 ? static_cast<uint32_t>(timeout) : 60000u;
    const int idle = plat::ini::GetInt(kSection, "IdleTimeoutMs", 0, ini);
    s.idleTimeoutMs = idle > 0 ? static_cast<uint32_t>(idle) : 0u;
    const int perPeer = plat::ini::GetInt(kSection, "MaxSessionsPerPeer", s.maxSessionsPerPeer, ini);
    if (perPeer > 0)
        s.maxSessionsPerPeer = perPeer;
    const int sessions = plat::ini::GetInt(kSection, "MaxSessions", s.maxSessions, ini);
    if (sessions > 0)
        s.maxSessions = sessions;
    s.admitNetworkScannersForTests = plat::ini::GetInt(kSection, "TestOnlyAdmitNetworkScanners", 0, ini) != 0;
    return s;
}

std::string LookUpPeerName(const sockaddr_in& peer) {
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return {};
    return host;
}

std::string StatusTextErrorStarting(int socketError) {
    return FormatMessageText(ProgramText(133), {std::to_string(socketError)});
}

CPortServerThread::CPortServerThread(ScanServerShared& shared, std::string scannerName, std::string iniPath,
                                     std::vector<AccessList::Adapter> adapters)
    : m_shared(shared), m_iniPath(std::move(iniPath)), m_adapters(std::move(adapters)),
      m_scannerName(std::move(scannerName)), m_resolver(LookUpPeerName) {}

CPortServerThread::~CPortServerThread() {
    Stop();  // the listener
    Stop();  // the sessions
    std::lock_guard l(m_lookups->lock);
    m_lookups->closed = true;
    m_lookups->cv.notify_all();
}

void CPortServerThread::SetPeerNameResolver(PeerNameResolver resolver) { m_resolver = std::move(resolver); }

bool CPortServerThread::LoadSettings() {
    const SharedScannerSettings s = SharedScannerSettings::Load(m_iniPath);
    AccessList access = s.allowedPeers.empty() ? AccessList::Default(m_adapters) : AccessList::FromText(s.allowedPeers);
    ServerSafety safety;
    safety.allowFirmwareWrite = s.allowFirmwareWrite;
    safety.allowCalibrationErase = s.allowCalibrationErase;
    safety.maxTransferBytes = s.maxTransferBytes;
    safety.socketTimeoutMs = s.socketTimeoutMs;
    safety.idleTimeoutMs = s.idleTimeoutMs;
    m_shared.SetSafety(safety);
    std::lock_guard l(m_lock);
    m_scannerName = s.name;
    m_port = static_cast<uint16_t>(s.port);
    m_access = std::move(access);
    m_maxPerPeer = s.maxSessionsPerPeer;
    m_maxSessions = s.maxSessions;
    m_admitNetwork = s.admitNetworkScannersForTests;
    return true;
}

void CPortServerThread::SetState(ThreadState s, const std::string& text) {
    std::lock_guard l(m_lock);
    m_state = s;
    m_statusText = text;
}

void CPortServerThread::SetStatus(const std::string& text) {
    std::lock_guard l(m_lock);
    m_statusText = text;
}

ThreadState CPortServerThread::GetState() const {
    std::lock_guard l(m_lock);
    return m_state;
}

std::string CPortServerThread::GetStatusText() const {
    std::lock_guard l(m_lock);
    return m_statusText;
}

std::string CPortServerThread::ScannerName() const {
    std::lock_guard l(m_lock);
    return m_scannerName;
}

uint16_t CPortServerThread::Port() const {
    std::lock_guard l(m_lock);
    return m_port;
}

bool CPortServerThread::Start() {
    SetStatus(ProgramText(108));
    Stop();  // always ends (joins) a thread that runs
    {
        std::lock_guard l(m_lock);
        m_state = ThreadState::Starting;
    }
    m_stopRequested = false;
    {
        std::lock_guard l(m_startedLock);
        m_started = false;
    }
    m_thread = std::thread([this] { ThreadMain(); });
    // The thread signals once it listens or has failed.
    std::unique_lock l(m_startedLock);
    m_startedCv.wait(l, [this] { return m_started; });
    return true;
}

bool CPortServerThread::Stop() {
    {
        std::lock_guard l(m_lock);
        m_state = ThreadState::Stopping;
        m_statusText = ProgramText(114);
    }
    if (m_thread.joinable()) {
        m_stopRequested = true;
        {
            std::lock_guard l(m_lock);
            if (m_listenFd >= 0)
                ::shutdown(m_listenFd, SHUT_RDWR);
        }
        m_thread.join();
        std::lock_guard l(m_lock);
        if (m_listenFd >= 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
        }
        if (m_reserveFd >= 0) {
            ::close(m_reserveFd);
            m_reserveFd = -1;
        }
        m_boundPort = 0;
        m_state = ThreadState::Stopped;
        m_statusText = ProgramText(110);
        return true;
    }
    std::vector<Client> sessions;
    {
        std::lock_guard l(m_listLock);
        sessions.swap(m_clients);
    }
    for (auto& c : sessions)
        if (c.session->GetState() == ThreadState::Running)
            c.session->Stop();
    sessions.clear();
    SetState(ThreadState::Stopped, ProgramText(110));
    return true;
}

int CPortServerThread::CleanUpAndCountClients() {
    ApplyFoundNames();
    return RemoveEndedSessions();
}

std::string CPortServerThread::GetClientName(int index) const {
    std::lock_guard l(m_listLock);
    if (index < 1 || static_cast<size_t>(index) > m_clients.size())
        return "Bad scanner";
    return m_clients[static_cast<size_t>(index - 1)].session->PeerName();
}

bool CPortServerThread::IsClientReservingScanner(int index) const {
    std::lock_guard l(m_listLock);
    if (index < 1 || static_cast<size_t>(index) > m_clients.size())
        return false;
    return m_clients[static_cast<size_t>(index - 1)].session->HoldsReservation();
}

void CPortServerThread::FailListening(ThreadState s, const std::string& text) {
    std::lock_guard l(m_lock);
    m_state = s;
    m_statusText = text;
    if (m_listenFd >= 0) {
        ::shutdown(m_listenFd, SHUT_RDWR);
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    m_boundPort = 0;
}

int DisplayName(const ScanEntries& E, int handle, char* name, int size) {
    if (E.GetScannerNameToDisplay) {
        const int rc = E.GetScannerNameToDisplay(handle, name, size);
        if (rc != kDisplayNameMissing)
            return rc;
    }
    // A library without the entry: the display name of inquiry page 0xC7.
    uint8_t page[255] = {};
    const int rc = E.InquiryPage ? E.InquiryPage(handle, page, sizeof page, 0xC7) : -1;
    if (rc != 0)
        return rc;
    int n = 0;
    for (; n < 32 && n < size - 1 && page[150 + n] != 0; ++n)
        name[n] = static_cast<char>(page[150 + n]);
    while (n > 0 && name[n - 1] == ' ')
        --n;
    name[n] = 0;
    return n > 0 ? 0 : -1;
}

// 0 and the scanner handle in m_scanner, or 111/112 (the status text id).
// The search calls the library on the handle the sessions use, so it runs
// under the scanner lock: a session's sense code is read after its own
// command, never after the search's.
int CPortServerThread::FindScanner() {
    const ScanEntries& E = m_shared.entries();
    std::lock_guard scannerLock(m_shared.ScannerLock);
    std::string wanted;
    bool admitNetwork;
    {
        std::lock_guard l(m_lock);
        wanted = m_scannerName;
        admitNetwork = m_admitNetwork;
    }
    int handle = 0;
    bool found = false;
    for (int first = 1;; first = 0) {
        int isOpen = 0;
        if (!E.GetNextScanner || E.GetNextScanner(&handle, &isOpen, first) != 0)
            break;
        if (E.GetHardwareType(handle) == kHardwareTypeNetwork && !admitNetwork)
            break;
        if (E.OpenScanner(handle) != 0)
            continue;
        char name[72] = {};
        if (DisplayName(E, handle, name, sizeof name) != 0) {
            E.CloseScanner(handle);
            continue;
        }
        name[sizeof name - 1] = 0;
        if (wanted == name) {
            found = true;
            break;
        }
        if (wanted == "*") {
            std::lock_guard l(m_lock);
            m_scannerName = name;
            found = true;
            break;
        }
        E.CloseScanner(handle);
    }
    if (!found) {
        m_scanner = 0;
        return 111;
    }
    if (E.TestUnitReady(handle) != 0) {
        E.CloseScanner(handle);
        m_scanner = 0;
        return 112;
    }
    E.CloseScanner(handle);
    m_scanner = handle;
    return 0;
}

void CPortServerThread::ThreadMain() {
    auto signalStarted = [this] {
        std::lock_guard l(m_startedLock);
        m_started = true;
        m_startedCv.notify_all();
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        const int err = qln::lowlevel::net::WsaErrorFromErrno(errno);
        if (fd >= 0)
            ::close(fd);
        SetState(ThreadState::Failed, StatusTextErrorStarting(err));
        signalStarted();
        return;
    }
    {
        std::lock_guard l(m_lock);
        m_listenFd = fd;
    }
    if (m_reserveFd < 0)
        m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    StartNameLookupThreads();
    LoadSettings();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(Port());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        const int err = qln::lowlevel::net::WsaErrorFromErrno(errno);
        LogMessage("Bind on port %u failed (%d)\n", static_cast<unsigned>(Port()), err);
        FailListening(ThreadState::Failed, StatusTextErrorStarting(err));
        signalStarted();
        return;
    }
    if (::listen(fd, 5) != 0) {
        const std::string previous = GetStatusText();
        FailListening(ThreadState::Failed, previous);
        signalStarted();
        return;
    }
    socklen_t len = sizeof any;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &len);
    m_boundPort = ntohs(any.sin_port);
    signalStarted();
    LoadSettings();

    for (;;) {
        if (m_stopRequested)
            return;
        const int found = FindScanner();
        if (found != 0) {
            FailListening(ThreadState::Failed, ProgramText(found));
            return;
        }
        SetState(ThreadState::Running, ProgramText(105));
        // Wait for a peer the access list and the limits admit.
        int client = -1;
        sockaddr_in peer{};
        while (client < 0) {
            if (m_stopRequested)
                return;
            ApplyFoundNames();
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kAcceptSliceMs);
            if (ready <= 0)
                continue;
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                return;
            client = AcceptPeer(fd, peer);
        }
        // Served at once under its address; the name follows when a lookup
        // finds one.
        char dotted[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
        uint64_t sessionId = 0;
        // Listed and started under the list lock, so the list never misses a
        // session that already serves its client, and the clean-up never
        // meets one that has not started yet. (Start only waits for the
        // thread's first step, which takes no lock.)
        {
            std::lock_guard l(m_listLock);
            m_clients.push_back({std::make_unique<CScanServerThread>(m_shared, client, m_scanner),
                                 ntohl(peer.sin_addr.s_addr)});
            CScanServerThread& session = *m_clients.back().session;
            session.SetPeerName(dotted);
            sessionId = session.SessionId();
            if (!session.Start())
                LogMessage("Session for %s did not start\n", dotted);  // Failed: the next clean-up removes it
        }
        StartNameLookup(sessionId, peer);
        LoadSettings();
    }
}

void CPortServerThread::LogRefusal(uint32_t peer, const char* why) {
    // Bounded: peers from everywhere start the record afresh (and are
    // logged once more) rather than grow it without end.
    if (m_refusedPeers.size() >= kRefusedPeersKept)
        m_refusedPeers.clear();
    if (!m_refusedPeers.insert(peer).second)
        return;
    in_addr a{};
    a.s_addr = htonl(peer);
    char dotted[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    LogMessage("Refused connection from %s: %s\n", dotted, why);
}

int CPortServerThread::RemoveEndedSessions() {
    std::vector<Client> ended;
    int count = 0;
    {
        std::lock_guard l(m_listLock);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            const ThreadState s = it->session->GetState();
            if (s == ThreadState::Stopped || s == ThreadState::Failed) {
                ended.push_back(std::move(*it));
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
        count = static_cast<int>(m_clients.size());
    }
    ended.clear();  // joined (their threads have ended) and closed outside the list lock
    return count;
}

int CPortServerThread::AcceptPeer(int listenFd, sockaddr_in& peer) {
    socklen_t plen = sizeof peer;
    int c = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
    if (c < 0) {
        const int err = errno;
        if ((err == EMFILE || err == ENFILE) && m_reserveFd >= 0) {
            // Out of descriptors: the reserve makes room to take the
            // connection off the queue and close it, so the peer is told at
            // once instead of waiting in the queue, and the queue stays free.
            ::close(m_reserveFd);
            plen = sizeof peer;
            c = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
            if (c >= 0) {
                LogRefusal(ntohl(peer.sin_addr.s_addr), "out of descriptors");
                ::close(c);
            }
            m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        } else if (err != EINTR && err != EAGAIN && err != ECONNABORTED) {
            // Nothing to make room with: wait a slice instead of spinning on a
            // queue that stays readable.
            std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptSliceMs));
        }
        return -1;
    }
    if (m_reserveFd < 0)
        m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const uint32_t address = ntohl(peer.sin_addr.s_addr);
    bool allowed;
    int perPeerLimit, totalLimit;
    {
        std::lock_guard l(m_lock);
        allowed = m_access.Allows(address);
        perPeerLimit = m_maxPerPeer;
        totalLimit = m_maxSessions;
    }
    if (!allowed) {
        LogRefusal(address, "not in the access list");
        ::close(c);
        return -1;
    }
    // Sessions that have ended give their places (and descriptors) back now,
    // not at the window's next clean-up.
    RemoveEndedSessions();
    int fromPeer = 0, total = 0;
    {
        std::lock_guard l(m_listLock);
        total = static_cast<int>(m_clients.size());
        for (const Client& k : m_clients)
            fromPeer += k.peer == address ? 1 : 0;
    }
    if (fromPeer >= perPeerLimit || total >= totalLimit) {
        const std::string why = fromPeer >= perPeerLimit
                                    ? std::to_string(fromPeer) + " sessions of this peer (MaxSessionsPerPeer)"
                                    : std::to_string(total) + " sessions (MaxSessions)";
        LogRefusal(address, why.c_str());
        ::close(c);
        return -1;
    }
    m_refusedPeers.erase(address);
    return c;
}

void CPortServerThread::StartNameLookupThreads() {
    const std::shared_ptr<NameLookups> lookups = m_lookups;
    {
        std::lock_guard l(lookups->lock);
        if (lookups->started)
            return;
        lookups->started = true;
    }
    for (int i = 0; i < kMaxNameLookups; ++i) {
        // Detached: a lookup that never returns must not hold the listener's
        // stop or its destruction; the thread touches only the shared record.
        std::thread([lookups, resolver = m_resolver] {
            std::unique_lock l(lookups->lock);
            ++lookups->idle;
            for (;;) {
                lookups->cv.wait(l, [&] { return lookups->closed || !lookups->waiting.empty(); });
                if (lookups->closed)
                    break;
                const auto [id, peer] = lookups->waiting.front();
                lookups->waiting.pop_front();
                --lookups->idle;
                l.unlock();
                std::string name = resolver ? resolver(peer) : std::string();
                l.lock();
                ++lookups->idle;
                if (!name.empty())
                    lookups->found.emplace_back(id, std::move(name));
            }
            --lookups->idle;
        }).detach();
    }
}

void CPortServerThread::StartNameLookup(uint64_t sessionId, const sockaddr_in& peer) {
    std::lock_guard l(m_lookups->lock);
    // Only as many as there are free lookup threads; while they all hang the
    // address stays the name.
    if (static_cast<std::size_t>(m_lookups->idle) <= m_lookups->waiting.size())
        return;
    m_lookups->waiting.emplace_back(sessionId, peer);
    m_lookups->cv.notify_one();
}

void CPortServerThread::ApplyFoundNames() {
    std::vector<std::pair<uint64_t, std::string>> found;
    {
        std::lock_guard l(m_lookups->lock);
        found.swap(m_lookups->found);
    }
    if (found.empty())
        return;
    std::lock_guard l(m_listLock);
    for (const auto& [id, name] : found)
        for (Client& k : m_clients)
            if (k.session->SessionId() == id)
                k.session->SetPeerName(name);
}

}  // namespace qln::remote
