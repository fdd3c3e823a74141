// The discovery responder.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ethernet/network_helpers.h"
#include "platform/profile_ini.h"
#include "remote/broadcast_thread.h"
#include "remote/port_server.h"

namespace qln::remote {

namespace {

constexpr int kSliceMs = 50;
constexpr std::size_t kDatagramMax = 4096;
constexpr std::size_t kReplyMax = 1023;

class Socket {
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (m_fd >= 0) {
            ::shutdown(m_fd, SHUT_RDWR);
            ::close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Printable form of a datagram for the log (bounded by the log line anyway).
std::string Printable(const char* p, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && out.size() < 160; ++i)
        out += (p[i] >= 0x20 && p[i] < 0x7F) ? p[i] : '.';
    return out;
}

}  // namespace

std::string BuildDiscoveryReply(unsigned count, const std::string& hostName, const std::string& listText) {
    std::string reply = std::to_string(count) + ";" + hostName + ";" + listText + ";";
    if (reply.size() > kReplyMax)
        reply.resize(kReplyMax);
    return reply;
}

bool IsAnswerableSource(uint32_t peer, const std::vector<AccessList::Adapter>& adapters) {
    if (peer == INADDR_ANY || peer == INADDR_BROADCAST || (peer >> 28) == 0xE)
        return false;
    for (const AccessList::Adapter& a : adapters) {
        in_addr address{}, mask{};
        if (::inet_pton(AF_INET, a.address.c_str(), &address) != 1 || ::inet_pton(AF_INET, a.mask.c_str(), &mask) != 1)
            continue;
        const uint32_t m = ntohl(mask.s_addr);
        // A /31 or /32 has neither a network nor a broadcast address.
        if (m == 0xFFFFFFFFu || m == 0xFFFFFFFEu)
            continue;
        const uint32_t network = ntohl(address.s_addr) & m;
        if (peer == network || peer == (network | ~m))
            return false;
    }
    return true;
}

std::string OwnOfficialHostName() {
    char name[257] = {};
    if (::gethostname(name, 256) != 0)
        return {};
    std::string official = name;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* info = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &info) == 0 && info) {
        if (info->ai_canonname && *info->ai_canonname)
            official = info->ai_canonname;
        ::freeaddrinfo(info);
    }
    if (official.size() > 255)
        official.resize(255);
    return official;
}

CBroadCastThread::CBroadCastThread(Options options) : m_options(std::move(options)) {}

CBroadCastThread::~CBroadCastThread() { StopBroadCastThread(); }

void CBroadCastThread::SetState(ThreadState s) {
    std::lock_guard l(m_stateLock);
    m_state = s;
}

ThreadState CBroadCastThread::GetState() const {
    std::lock_guard l(m_stateLock);
    return m_state;
}

void CBroadCastThread::Signal() {
    std::lock_guard l(m_startedLock);
    m_started = true;
    m_startedCv.notify_all();
}

bool CBroadCastThread::StartBroadCastThread() {
    LogMessage("StartBroadCastThread\n");
    if (GetState() == ThreadState::Starting)
        return false;
    StopBroadCastThread();  // always ends (joins) a thread that runs
    SetState(ThreadState::Starting);
    m_stopRequested = false;
    {
        std::lock_guard l(m_startedLock);
        m_started = false;
    }
    m_thread = std::thread([this] { ThreadMain(); });
    std::unique_lock l(m_startedLock);
    m_startedCv.wait(l, [this] { return m_started; });
    return true;
}

bool CBroadCastThread::StopBroadCastThread() {
    if (!m_thread.joinable()) {
        SetState(ThreadState::Stopped);
        return true;
    }
    SetState(ThreadState::Stopping);
    m_stopRequested = true;  // the thread looks at it between receive slices
    m_thread.join();
    m_boundPort = 0;
    SetState(ThreadState::Stopped);
    return true;
}

void CBroadCastThread::SetScannerList(const std::string& scannerName, int port, bool reset) {
    std::lock_guard l(m_listLock);
    if (reset) {
        m_listText.clear();
        m_count = 0;
    }
    if (scannerName.empty())
        return;
    m_listText += scannerName + ";" + std::to_string(port) + ";";
    ++m_count;
}

void CBroadCastThread::ThreadMain() {
    LogMessage("Start BroadCastThreadProc\n");
    const std::string& ini = m_options.iniPath;
    const int detectionPort = ReadSharedScannerPort(ini, "DetectionPort", 58169);
    plat::ini::WriteString("SharedScanner", "DetectionPort", std::to_string(detectionPort).c_str(), ini);
    LogMessage("Listen on port: %d\n", detectionPort);

    Socket receiver, sender;
    if (receiver.get() < 0 || sender.get() < 0) {
        SetState(ThreadState::Failed);
        Signal();
        return;
    }
    LogMessage("Socket created %08x %08x \n", static_cast<unsigned>(receiver.get()), static_cast<unsigned>(sender.get()));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(detectionPort));
    if (::inet_pton(AF_INET, m_options.bindAddress.c_str(), &local.sin_addr) != 1 ||
        ::bind(receiver.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        SetState(ThreadState::Failed);
        Signal();
        return;
    }
    socklen_t len = sizeof local;
    ::getsockname(receiver.get(), reinterpret_cast<sockaddr*>(&local), &len);
    m_boundPort = ntohs(local.sin_port);
    LogMessage("Bind on receive socket Ok\n");
    Signal();

    const std::string host = m_options.hostName ? m_options.hostName() : OwnOfficialHostName();
    if (host.empty()) {
        SetState(ThreadState::Failed);
        return;
    }
    LogMessage("gethostbyname '%s' (%d)\n", host.c_str(), static_cast<int>(host.size()));
    LogMessage("Listen for incoming clients\n");
    SetState(ThreadState::Running);

    char buffer[kDatagramMax + 1];
    while (!m_stopRequested) {
        pollfd p{receiver.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, kSliceMs);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ready < 0 ? -1
                                    : ::recvfrom(receiver.get(), buffer, kDatagramMax, 0,
                                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            SetState(ThreadState::Failed);
            return;
        }
        buffer[n] = 0;
        char dotted[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
        const std::string text = Printable(buffer, static_cast<std::size_t>(n));
        LogMessage("%d Bytes Datagram received from client: %s:%d\n%s\n", static_cast<int>(n), dotted,
                   ntohs(from.sin_port), text.c_str());
        // Only well-formed requests from peers we may serve, and only from a
        // source a reply can go to.
        const uint32_t peer = ntohl(from.sin_addr.s_addr);
        const AccessList access = m_options.accessList ? m_options.accessList() : AccessList::FromText("127.0.0.0/8");
        if (fromLen != sizeof from || from.sin_family != AF_INET ||
            !IsAnswerableSource(peer, m_options.adapters ? m_options.adapters() : AccessList::SystemAdapters()) ||
            !lowlevel::net::IsDiscoveryRequest(std::string_view(buffer, static_cast<std::size_t>(n))) ||
            !access.Allows(peer)) {
            ++m_ignored;
            LogMessage("Ignored datagram from %s\n", dotted);
            continue;
        }
        std::lock_guard l(m_listLock);
        const std::string reply = BuildDiscoveryReply(m_count, host, m_listText);
        LogMessage("Reply: '%s'\n", reply.c_str());
        sockaddr_in to = from;
        to.sin_port = htons(static_cast<uint16_t>(detectionPort));
        ++m_answered;  // counted before it leaves, so a requester that has it sees the count
        // One answer that cannot leave (a source we could not tell apart, a
        // route gone) costs that answer only: the next requester is served.
        if (::sendto(sender.get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
            const int err = errno;
            --m_answered;
            ++m_failedReplies;
            LogMessage("Reply to %s failed (%d)\n", dotted, err);
        }
    }
}

}  // namespace qln::remote
