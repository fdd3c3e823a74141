#include "ethernet/network_helpers.h"

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/trace_stream.h"
#include "ethernet/socket_errors.h"
#include "lowlevel/settings/installed_product.h"
#include "lowlevel/settings/reg_key_holder.h"
#include "platform/clock.h"
#include "socket_wait.h"

namespace qln::lowlevel::net {

namespace {

constexpr char kLimitedBroadcast[] = "255.255.255.255";
constexpr char kRequestTail[] = ";List Shared scanners;";

// A socket that is closed on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    void Reset() {
        if (m_fd >= 0) {
            ::shutdown(m_fd, SHUT_RDWR);
            ::close(m_fd);
        }
        m_fd = -1;
    }

private:
    int m_fd;
};

std::string Dotted(const in_addr& a) {
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &a, text, sizeof text))
        return {};
    return text;
}

std::string Cut(std::string text, size_t max) {
    if (text.size() > max)
        text.resize(max);
    return text;
}

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first `wanted` fields, split at ';', tab and line feed; empty fields
// stay (so that a missing host name is seen as missing, not replaced by the
// next field).
std::vector<std::string_view> SplitFields(std::string_view text, size_t wanted) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t i = 0; i <= text.size() && fields.size() < wanted; ++i) {
        if (i == text.size() || text[i] == ';' || text[i] == '\t' || text[i] == '\n') {
            fields.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsWireless(const std::string& folder) {
    if (FileExists(folder + "/wireless") || FileExists(folder + "/phy80211"))
        return true;
    std::ifstream uevent(folder + "/uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line == "DEVTYPE=wlan")
            return true;
    return false;
}

uint32_t SysfsAdapterType(const std::string& root, const std::string& name) {
    const std::string folder = root + "/" + name;
    std::ifstream typeFile(folder + "/type");
    int arphrd = -1;
    if (!(typeFile >> arphrd))
        return kAdapterTypeOther;
    return AdapterTypeFromArphrd(arphrd, IsWireless(folder));
}

}  // namespace

// ---------------------------------------------------------------------------

std::string DiscoveryRequest(std::string_view hostName) {
    std::string request = "0;";
    request += hostName;
    request += kRequestTail;
    return request;
}

bool IsDiscoveryRequest(std::string_view text) {
    std::string_view fields[3];
    std::size_t n = 0, start = 0;
    for (std::size_t i = 0; i <= text.size() && n < 3; ++i) {
        if (i == text.size() || text[i] == ';' || text[i] == '\t' || text[i] == '\n') {
            if (i == text.size() && i == start)
                break;
            fields[n++] = text.substr(start, i - start);
            start = i + 1;
        }
    }
    return n == 3 && fields[0] == "0" && fields[2] == "List Shared scanners";
}

bool ParseDiscoveryAnswer(std::string_view text, std::string_view ownHostName, DiscoveryAnswer& out,
                          const char** reason) {
    auto refuse = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    const std::vector<std::string_view> f = SplitFields(text, 4);
    if (f.empty() || !AllDigits(f[0]) || f[0].size() > 9)
        return refuse("field 1 is not a number");
    if (std::all_of(f[0].begin(), f[0].end(), [](char c) { return c == '0'; }))
        return refuse("field 1 is 0");
    if (f.size() < 2 || f[1].empty())
        return refuse("no host name");
    if (f[1].size() > kDiscoveryTextMax)
        return refuse("host name too long");
    if (!std::all_of(f[1].begin(), f[1].end(), [](char c) { return c > 0x20 && c < 0x7F; }))
        return refuse("host name holds characters that a host name cannot hold");
    if (!ownHostName.empty() && EqualNoCase(f[1], ownHostName))
        return refuse("answer of this computer");
    if (f.size() < 3)
        return refuse("no name");
    if (f[2].size() > kDiscoveryTextMax)
        return refuse("name too long");
    if (std::any_of(f[2].begin(), f[2].end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F;
        }))
        return refuse("name holds control characters");
    if (f.size() < 4 || f[3].empty())
        return refuse("no port");
    if (!AllDigits(f[3]) || f[3].size() > 5)
        return refuse("port is not a number");
    unsigned port = 0;
    for (char c : f[3])
        port = port * 10 + static_cast<unsigned>(c - '0');
    if (port < 1 || port > 65535)
        return refuse("port out of range");
    out.hostName.assign(f[1]);
    out.name.assign(f[2]);
    out.port = static_cast<uint16_t>(port);
    if (reason)
        *reason = "";
    return true;
}

uint32_t AdapterTypeFromArphrd(int arphrd, bool wireless) {
    switch (arphrd) {
    case ARPHRD_ETHER:
    case ARPHRD_IEEE802:
        return wireless ? kAdapterTypeWireless : kAdapterTypeEthernet;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP:
        return kAdapterTypeWireless;
    case ARPHRD_LOOPBACK:
        return kAdapterTypeLoopback;
    case ARPHRD_PPP:
        return kAdapterTypePpp;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_NONE:
        return kAdapterTypeTunnel;
    default:
        return kAdapterTypeOther;
    }
}

std::vector<AdapterItem> SystemAdapters(const std::string& sysfsNetRoot) {
    std::vector<AdapterItem> adapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return adapters;
    std::vector<std::string> names;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        if (std::find(names.begin(), names.end(), a->ifa_name) == names.end())
            names.emplace_back(a->ifa_name);
    }
    for (const std::string& name : names) {
        AdapterItem item;
        item.address = kNoAdapterAddress;
        item.mask = kNoAdapterAddress;
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_name || name != a->ifa_name || !a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
                continue;
            item.address = Cut(Dotted(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr), kAdapterAddressMax);
            if (a->ifa_netmask)
                item.mask =
                    Cut(Dotted(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr), kAdapterAddressMax);
            break;
        }
        item.description = Cut(name, kAdapterDescriptionMax);
        item.type = SysfsAdapterType(sysfsNetRoot, name);
        item.hasAddress = item.address != kNoAdapterAddress;
        adapters.push_back(std::move(item));
    }
    ::freeifaddrs(list);
    return adapters;
}

// ---------------------------------------------------------------------------

CNetworkHelpers::CNetworkHelpers(NetworkHelperOptions options) : m_options(std::move(options)) {}

void CNetworkHelpers::EnumerateAdapters(std::vector<AdapterItem>& list) const {
    list.clear();
    std::vector<AdapterItem> found =
        m_options.adapters ? m_options.adapters() : SystemAdapters(m_options.sysfsNetRoot);
    for (AdapterItem& item : found) {
        item.address = Cut(item.address, kAdapterAddressMax);
        item.mask = Cut(item.mask, kAdapterAddressMax);
        item.description = Cut(item.description, kAdapterDescriptionMax);
        item.hasAddress = !item.address.empty() && item.address != kNoAdapterAddress;
        list.push_back(std::move(item));
    }
    if (list.empty()) {
        AdapterItem none;
        none.address = kNoAdapterAddress;
        list.push_back(none);
    }
}

std::string CNetworkHelpers::HostName() const {
    if (!m_options.hostName.empty())
        return m_options.hostName;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

int CNetworkHelpers::GetAdapterScanners(const std::string& adapterAddress, const std::string& adapterMask,
                                        uint16_t port, std::vector<DiscoveredScanner>& list) const {
    const std::string hostName = HostName();
    return GetAdapterScanners(adapterAddress, port, [&](std::string_view text, const std::string& peer, std::size_t datagramLength) -> int {
        if (datagramLength > kDiscoveryAnswerMax) {
            TraceLine(2, " Discovery answer from ", peer, " ignored: longer than ", kDiscoveryAnswerMax, " bytes");
            return 0;
        }
        in_addr sourceAddress{};
        const uint32_t source = ::inet_pton(AF_INET, peer.c_str(), &sourceAddress) == 1 ? ntohl(sourceAddress.s_addr) : 0;
        if (source == 0 || source == 0xFFFFFFFFu || (source >> 28) == 0xE) {
            TraceLine(2, " Discovery answer from ", peer, " ignored: not a device address");
            return 0;
        }
        DiscoveryAnswer answer;
        const char* reason = "";
        if (!ParseDiscoveryAnswer(text, hostName, answer, &reason)) {
            TraceLine(2, " Discovery answer from ", peer, " ignored: ", reason);
            return 0;
        }
        DiscoveredScanner record;
        record.hostName = answer.hostName;
        record.name = answer.name;
        record.port = std::to_string(answer.port);
        record.address = peer;
        const bool known = std::any_of(list.begin(), list.end(), [&](const DiscoveredScanner& d) {
            return d.hostName == record.hostName && d.port == record.port;
        });
        if (known)
            return 0;
        record.adapterAddress = adapterAddress;
        record.adapterMask = adapterMask;
        TraceLine(2, " Discovery answer from ", peer, ": ", record.hostName, " '", record.name, "' port ",
                  record.port);
        list.push_back(record);
        return 1;
    });
}

int CNetworkHelpers::GetAdapterScanners(const std::string& adapterAddress, uint16_t port,
                                        const DiscoveryDatagramHook& hook) const {
    const std::string hostName = HostName();
    if (hostName.empty() || port == 0 || !hook)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, adapterAddress.c_str(), &local.sin_addr) != 1)
        return -1;

    Fd listener(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    Fd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!listener.ok() || !sender.ok())
        return -1;
    const int on = 1;
    if (::setsockopt(sender.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return -1;

    local.sin_port = htons(port);
    for (int attempt = 1;; ++attempt) {
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0)
            break;
        if (errno != EADDRINUSE || attempt >= kDiscoveryBindAttempts) {
            TraceLine(2, " GetAdapterScanners: cannot listen on ", adapterAddress, " port ", port, " Error: ",
                      WsaErrorFromErrno(errno));
            return -1;
        }
        plat::SleepMs(kDiscoveryBindRetryMs);
    }
    local.sin_port = 0;
    if (::bind(sender.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return -1;

    const std::string request = DiscoveryRequest(hostName);
    std::vector<std::string> targets = m_options.discoveryTargets;
    if (targets.empty())
        targets.emplace_back(kLimitedBroadcast);
    for (const std::string& target : targets) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        if (::inet_pton(AF_INET, target.c_str(), &to.sin_addr) != 1)
            return -1;
        const ssize_t sent = ::sendto(sender.get(), request.data(), request.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent != static_cast<ssize_t>(request.size())) {
            TraceLine(2, " GetAdapterScanners: cannot send to ", target, " port ", port, " Error: ",
                      WsaErrorFromErrno(errno));
            return -1;
        }
    }

    int count = 0;
    std::string previous = request;
    std::vector<char> buffer(kDiscoveryAnswerMax + 1);
    const uint64_t start = plat::TickCount64();
    while (plat::TickCount64() - start < m_options.discoveryWindowMs) {
        pollfd p{listener.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            plat::SleepMs(kDiscoveryPollSleepMs);
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(listener.get(), buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            continue;
        const std::string peer = from.sin_family == AF_INET ? Dotted(from.sin_addr) : std::string("?");
        // A longer datagram is cut where the receive buffer ends, at the
        // answer's largest size; the library's own check refuses such answers.
        const size_t length = std::min(static_cast<size_t>(n), kDiscoveryAnswerMax);
        const std::string text(buffer.data(), length);
        if (text == previous)
            continue;
        previous = text;
        count += hook(text, peer, static_cast<size_t>(n));
    }
    return count;
}

// ---------------------------------------------------------------------------

namespace {

std::mutex& HelpersLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const CNetworkHelpers>& CurrentHelpers() {
    static std::shared_ptr<const CNetworkHelpers> helpers = std::make_shared<const CNetworkHelpers>();
    return helpers;
}

std::shared_ptr<const CNetworkHelpers> Helpers() {
    std::lock_guard<std::mutex> lock(HelpersLock());
    return CurrentHelpers();
}

}  // namespace

const CNetworkHelpers& NetworkHelpers() {
    // The object stays alive while a scope holds it; callers use it at once.
    std::lock_guard<std::mutex> lock(HelpersLock());
    return *CurrentHelpers();
}

ScopedNetworkHelpers::ScopedNetworkHelpers(NetworkHelperOptions options) {
    auto helpers = std::make_shared<const CNetworkHelpers>(std::move(options));
    std::lock_guard<std::mutex> lock(HelpersLock());
    m_previous = CurrentHelpers();
    CurrentHelpers() = std::move(helpers);
}

ScopedNetworkHelpers::~ScopedNetworkHelpers() {
    std::lock_guard<std::mutex> lock(HelpersLock());
    CurrentHelpers() = std::move(m_previous);
}

void EnumerateAdapters(std::vector<AdapterItem>& list) {
    Helpers()->EnumerateAdapters(list);
}

int GetAdapterScanners(const std::string& adapterAddress, const std::string& adapterMask, uint16_t port,
                       std::vector<DiscoveredScanner>& list) {
    return Helpers()->GetAdapterScanners(adapterAddress, adapterMask, port, list);
}

int GetAdapterScanners(const std::string& adapterAddress, uint16_t port, const DiscoveryDatagramHook& hook) {
    return Helpers()->GetAdapterScanners(adapterAddress, port, hook);
}

// ---------------------------------------------------------------------------

bool GetInterfaceAddressAndMask(int socket, uint32_t& address, uint32_t& mask) {
    address = 0;
    mask = 0;
    if (socket < 0)
        return false;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return false;
    address = local.sin_addr.s_addr;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    // Every address of an interface counts: an interface may hold several.
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_netmask)
            continue;
        if (reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr != address)
            continue;
        mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
        found = true;
    }
    ::freeifaddrs(list);
    return found;
}

// ---------------------------------------------------------------------------

PingResult PingAddress(const char* dottedAddress, uint32_t timeoutMs) {
    in_addr target{};
    if (!dottedAddress || ::inet_pton(AF_INET, dottedAddress, &target) != 1)
        return PingResult::InvalidAddress;
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!fd.ok()) {
        const int err = errno;
        if (err == EACCES || err == EPERM || err == EPROTONOSUPPORT || err == EAFNOSUPPORT ||
            err == ESOCKTNOSUPPORT) {
            TraceLine(1, " PingScanner: ICMP echo is not available on this system (unprivileged ICMP sockets are "
                         "not allowed, see net.ipv4.ping_group_range); cannot ping ",
                      dottedAddress);
            return PingResult::NotAvailable;
        }
        return PingResult::Failed;
    }

    static std::atomic<uint16_t> sequence{0};
    const uint16_t seq = ++sequence;
    uint8_t packet[sizeof(icmphdr) + kPingDataLength] = {};
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.code = 0;
    header.un.echo.sequence = htons(seq);  // the kernel fills the identifier and checksum
    std::memcpy(packet, &header, sizeof header);
    std::memcpy(packet + sizeof header, kPingData, kPingDataLength);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    if (::sendto(fd.get(), packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
        static_cast<ssize_t>(sizeof packet))
        return PingResult::Failed;

    const uint64_t start = plat::TickCount64();
    for (;;) {
        const uint64_t elapsed = plat::TickCount64() - start;
        if (elapsed >= timeoutMs)
            return PingResult::NoReply;
        if (WaitSocket(fd.get(), POLLIN, static_cast<uint32_t>(timeoutMs - elapsed)) != 0)
            return PingResult::NoReply;
        uint8_t reply[256] = {};
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd.get(), reply, sizeof reply, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < static_cast<ssize_t>(sizeof(icmphdr)))
            continue;
        icmphdr got{};
        std::memcpy(&got, reply, sizeof got);
        if (got.type != ICMP_ECHOREPLY || ntohs(got.un.echo.sequence) != seq)
            continue;
        return Dotted(from.sin_addr) == dottedAddress ? PingResult::Reply : PingResult::WrongSource;
    }
}

bool PingScanner(const char* dottedAddress, uint32_t timeoutMs) {
    return PingAddress(dottedAddress, timeoutMs) == PingResult::Reply;
}

bool IsFactoryStation() {
    CRegKeyHolder key(0);  // the view the installed product's key is kept in
    key.Init(plat::registry::Root::LocalMachine, kProductKey);
    uint32_t value = 0;
    return key.ReadDword("", kFactoryStationValue, value) && value != 0;
}

}  // namespace qln::lowlevel::net
