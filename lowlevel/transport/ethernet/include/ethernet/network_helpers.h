// Shared-scanner discovery and the small network helpers of the scanner
// library: the computer's network adapters, the UDP discovery of network
// scanners and remote scan servers, the local address and mask behind a
// command channel, the ICMP ping of a scanner and the factory-station switch.
//
// Network safety: which adapters the discovery sees and where its request goes
// are options (NetworkHelperOptions). The library's default is the system's
// adapters and the limited broadcast 255.255.255.255; tests and tools put in
// their own adapters and unicast targets (loopback, or a network namespace of
// their own), so that nothing leaves the machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qln::lowlevel::net {

// Adapter type numbers, as the platform's adapter list reports them.
inline constexpr uint32_t kAdapterTypeOther = 1;
inline constexpr uint32_t kAdapterTypeEthernet = 6;
inline constexpr uint32_t kAdapterTypePpp = 23;
inline constexpr uint32_t kAdapterTypeLoopback = 24;
inline constexpr uint32_t kAdapterTypeWireless = 71;
inline constexpr uint32_t kAdapterTypeTunnel = 131;

inline constexpr std::size_t kAdapterAddressMax = 31;
inline constexpr std::size_t kAdapterDescriptionMax = 127;
inline constexpr char kNoAdapterAddress[] = "0.0.0.0";

struct AdapterItem {
    std::string address;      // first IPv4 address, dotted (at most 31 characters)
    std::string mask;         // its mask, dotted
    std::string description;  // at most 127 characters (the interface name)
    uint32_t type = 0;        // kAdapterType*
    bool hasAddress = false;  // address is not "0.0.0.0"
};

// One accepted discovery answer.
struct DiscoveredScanner {
    std::string hostName;        // answer field 2
    std::string address;         // the sender's IPv4 address, dotted
    std::string name;            // answer field 3
    std::string port;            // answer field 4, as decimal text (1..65535)
    std::string adapterAddress;  // the adapter the answer came in on
    std::string adapterMask;
};

inline constexpr std::size_t kDiscoveryAnswerMax = 4096;
inline constexpr uint32_t kDiscoveryWindowMs = 1000;
inline constexpr uint32_t kDiscoveryPollSleepMs = 10;
inline constexpr uint32_t kDiscoveryBindRetryMs = 100;
inline constexpr int kDiscoveryBindAttempts = 3;
// Longest host name and display name taken from an answer (the scanner
// record keeps 127 characters of each).
inline constexpr std::size_t kDiscoveryTextMax = 127;

// The request text: "0;" + host name + ";List Shared scanners;".
std::string DiscoveryRequest(std::string_view hostName);

// True when a datagram is a discovery request: fields separated by ';', tab
// or line feed, field 1 "0" and field 3 "List Shared scanners". Responders
// answer nothing else, so two responders never feed each other.
bool IsDiscoveryRequest(std::string_view text);

// The fields of a discovery answer that the library takes.
struct DiscoveryAnswer {
    std::string hostName;
    std::string name;
    uint16_t port = 0;
};

// Checks one answer datagram. Fields are separated by ';', tab or line feed;
// field 1 must be a decimal number other than 0; field 2 a host name of
// 1..127 visible ASCII characters that is not ownHostName (compared without
// regard to case); field 3 a name of at most 127 characters without control
// characters; field 4 a decimal port 1..65535. Fields after the fourth are not
// looked at. False with a short reason (for the trace) when the answer is not
// taken.
bool ParseDiscoveryAnswer(std::string_view text, std::string_view ownHostName, DiscoveryAnswer& out,
                          const char** reason = nullptr);

// Adapter type of a Linux interface from its sysfs "type" (ARPHRD_*) and
// whether sysfs shows it as wireless.
uint32_t AdapterTypeFromArphrd(int arphrd, bool wireless);

struct NetworkHelperOptions {
    // The adapters that discovery and EnumerateAdapters see; null: the system's.
    std::function<std::vector<AdapterItem>()> adapters;
    // Where the discovery request goes (dotted IPv4, at the detection port);
    // empty: the limited broadcast 255.255.255.255.
    std::vector<std::string> discoveryTargets;
    // How long answers are collected after the request.
    uint32_t discoveryWindowMs = kDiscoveryWindowMs;
    // The computer's host name as discovery uses it; empty: gethostname.
    std::string hostName;
    // Root of the interface folders for adapter types.
    std::string sysfsNetRoot = "/sys/class/net";
};

// Hands one received datagram to a caller with its own answer rules: the
// text (at most kDiscoveryAnswerMax bytes; a longer datagram is cut there),
// the sender's dotted address and the datagram's real length. Returns how many
// records the caller took.
using DiscoveryDatagramHook =
    std::function<int(std::string_view text, const std::string& sender, std::size_t datagramLength)>;

class CNetworkHelpers {
public:
    explicit CNetworkHelpers(NetworkHelperOptions options = {});

    // Empties the list and fills it with one item per adapter (loopback
    // interfaces are not adapters); when there is none, one "0.0.0.0" item
    // without address. Never fails.
    void EnumerateAdapters(std::vector<AdapterItem>& list) const;

    // Sends the discovery request from the adapter's address and collects the
    // answers that arrive at adapterAddress:port within the window. Appends a
    // record per accepted answer that is not already in the list (same host
    // name and port); returns the number appended, or -1 when the discovery
    // could not run (host name, sockets, bind, send). Blocks for the window.
    int GetAdapterScanners(const std::string& adapterAddress, const std::string& adapterMask, uint16_t port,
                           std::vector<DiscoveredScanner>& list) const;
    // The same probe (sockets, binds, request, window, polling), but every
    // datagram that is not a repeat of the one before goes to `hook` instead of
    // the library's answer check; returns the sum of the hook's counts, or -1.
    int GetAdapterScanners(const std::string& adapterAddress, uint16_t port, const DiscoveryDatagramHook& hook) const;

    // The computer's host name as discovery uses it (empty when unknown).
    std::string HostName() const;
    const NetworkHelperOptions& Options() const { return m_options; }

private:
    NetworkHelperOptions m_options;
};

// The system's adapters (getifaddrs, types from sysfs), without the fallback item.
std::vector<AdapterItem> SystemAdapters(const std::string& sysfsNetRoot = "/sys/class/net");

// The process's helpers: system adapters and broadcast unless a scope below
// has put in others. The reference is valid until such a scope ends.
const CNetworkHelpers& NetworkHelpers();

// Puts other helpers in place for the process while it lives (tests of the
// scanner list and of programs use it so that discovery never broadcasts on a
// real adapter). Scopes nest; the previous helpers come back at its end.
class ScopedNetworkHelpers {
public:
    explicit ScopedNetworkHelpers(NetworkHelperOptions options);
    ~ScopedNetworkHelpers();
    ScopedNetworkHelpers(const ScopedNetworkHelpers&) = delete;
    ScopedNetworkHelpers& operator=(const ScopedNetworkHelpers&) = delete;

private:
    std::shared_ptr<const CNetworkHelpers> m_previous;
};

// The process's helpers, as the scanner list calls them.
void EnumerateAdapters(std::vector<AdapterItem>& list);
int GetAdapterScanners(const std::string& adapterAddress, const std::string& adapterMask, uint16_t port,
                       std::vector<DiscoveredScanner>& list);
int GetAdapterScanners(const std::string& adapterAddress, uint16_t port, const DiscoveryDatagramHook& hook);

// Local IPv4 address of a connected socket and the mask of the interface that
// holds it, both in network byte order. False (address set or 0, mask 0) when
// the socket has no IPv4 address or no interface holds it.
bool GetInterfaceAddressAndMask(int socket, uint32_t& address, uint32_t& mask);

enum class PingResult {
    Reply,           // an echo reply from the address came back in time
    NoReply,         // nothing (or nothing fitting) within the time-out
    WrongSource,     // a reply came from another address
    InvalidAddress,  // not a dotted IPv4 address; nothing sent
    NotAvailable,    // the system does not allow unprivileged ICMP echo sockets
    Failed,          // the echo request could not be sent
};
inline constexpr char kPingData[] = "Data Buffer";  // 12 bytes with the zero
inline constexpr std::size_t kPingDataLength = sizeof kPingData;

// One ICMP echo over an unprivileged datagram socket (SOCK_DGRAM, IPPROTO_ICMP).
// Where the system does not allow those (net.ipv4.ping_group_range) the result
// is NotAvailable and a trace line says so.
PingResult PingAddress(const char* dottedAddress, uint32_t timeoutMs);
inline const char* PingResultText(PingResult r) {
    switch (r) {
    case PingResult::Reply: return "reply";
    case PingResult::NoReply: return "no reply";
    case PingResult::WrongSource: return "reply from another address";
    case PingResult::InvalidAddress: return "not a dotted IPv4 address";
    case PingResult::NotAvailable: return "ICMP echo not available";
    case PingResult::Failed: return "echo request failed";
    }
    return "?";
}
// True only for PingResult::Reply.
bool PingScanner(const char* dottedAddress, uint32_t timeoutMs);

// The library's factory-station switch: the REG_DWORD "FactoryStation" below
// the installed system's key, on when not 0. Read afresh at every call; off
// when missing.
inline constexpr char kFactoryStationValue[] = "FactoryStation";
bool IsFactoryStation();

}  // namespace qln::lowlevel::net
