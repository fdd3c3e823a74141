// Shared scanners and network scanners as the scanning application finds
// them: the computer's network adapters, one discovery probe per adapter
// (the remote scan servers' and network scanners' answers, with kind, scanner
// name and serial number), the search over every adapter that the add-scanner
// wizard and the network settings run, and the ICMP echo of an address.
//
// The sockets, binds, request, one-second window and polling are the scanner
// library's (ethernet/network_helpers.h); only the reading of the answers is
// the application's own. Tests put in adapters and request targets through
// the library's ScopedNetworkHelpers, so nothing leaves the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qln::spanlar {

struct NetworkAdapter {
    std::string address;      // first IPv4 address, dotted (at most 31 characters)
    std::string mask;         // its mask
    std::string description;  // at most 127 characters
    int32_t type = 0;         // 6 Ethernet, 71 wireless, ...
    bool usable = false;      // address is not "0.0.0.0"
};

struct DiscoveredScanner {
    std::string hostName;        // answer field 2
    std::string address;         // the answer's sender, dotted
    std::string model;           // field 3 (a remote scan server's shared-scanner name)
    std::string port;            // field 4, the TCP port
    std::string kind;            // field 5 of a single scanner's answer ("eth", "lic", ...)
    std::string scannerName;     // field 6 after "eth" or "lic"
    std::string serial;          // field 7 after "eth" or "lic"
    std::string adapterAddress;  // the adapter the answer came in on
    std::string adapterMask;
    uint8_t available = 1;
    uint8_t serialSeenTwice = 0;  // an earlier entry has the same non-empty serial number
    uint8_t reserved2 = 0;
    uint8_t reserved3 = 0;
};

// Longest field taken from an answer, and most entries of one list.
inline constexpr std::size_t kDiscoveryFieldMax = 127;
inline constexpr std::size_t kDiscoveryListMax = 256;
inline constexpr uint32_t kPingTimeoutMs = 2000;  // the status window's wait

class DiscoveryList {
public:
    explicit DiscoveryList(int detectionPort = 58169, std::size_t limit = kDiscoveryListMax)
        : m_detectionPort(detectionPort), m_limit(limit) {}
    void Clear() { m_entries.clear(); }
    int Count() const { return static_cast<int>(m_entries.size()); }
    const std::vector<DiscoveredScanner>& Entries() const { return m_entries; }
    const DiscoveredScanner& operator[](std::size_t i) const { return m_entries[i]; }
    int DetectionPort() const { return m_detectionPort; }
    void SetDetectionPort(int port) { m_detectionPort = port; }
    // Most entries kept; later answers are dropped with a log line.
    std::size_t Limit() const { return m_limit; }

    // Reads one answer datagram (any bytes) as a probe on the given adapter
    // does; true when it became a new entry. `ownHostName` is this
    // computer's name (an answer carrying it is this computer's own).
    bool TakeAnswer(std::string_view datagram, const std::string& sender, const std::string& ownHostName,
                    const std::string& adapterAddress, const std::string& adapterMask);

private:
    int m_detectionPort;
    std::size_t m_limit;
    std::vector<DiscoveredScanner> m_entries;
    DiscoveredScanner m_working;
};

// The adapters in the system's order (loopback is no adapter); one
// "0.0.0.0" entry, not usable, when there is none.
void GetNetworkAdapters(std::vector<NetworkAdapter>& list);

// One probe on one adapter: the request to the limited broadcast at `port`
// (the library's targets in tests), answers collected for one second at the
// adapter's address. Returns the entries added, or -1 when no request went out.
int DiscoverOnAdapter(DiscoveryList& list, const std::string& adapterAddress, const std::string& adapterMask, int port);

// True when the address, dotted, answers an ICMP echo in time. A host name is
// false at once; where the system allows no ICMP echo sockets, false and one
// log line "ICMP echo not available" per process.
bool PingAddress(const std::string& dottedAddress, uint32_t timeoutMs);

// Which adapters are link-local and not searched: the scanner library's ini,
// [IP] AutoIP, AutoMask and AutoAdapterType (comma-separated types, or "*").
struct LinkLocalRule {
    std::string addressPrefix = "169.254.";
    std::string maskPrefix = "255.255.0.0";
    std::string adapterTypes = ",6,";  // framed by commas; ",*," any type
    bool Matches(const NetworkAdapter& adapter) const;
};
// The rule from the file the library reads (ComputeLibraryIniPath).
LinkLocalRule LibraryLinkLocalRule();

class CQlnAppInfo;

struct SharedScannerSearch {
    LinkLocalRule linkLocal = LibraryLinkLocalRule();
    // Where the companion programs' sockets are (the user's runtime folder
    // when empty): the remote scan server is asked to quit while the search
    // runs, since its answerer holds the detection port, and started again.
    std::string instanceFolder;
    bool pauseRemoteScanServer = true;
    // The caller's companion table, already refreshed (not owned); null: one
    // made for the search.
    CQlnAppInfo* apps = nullptr;
    // The warning for serial numbers seen twice (null: WarnDuplicateSerials).
    std::function<void(const DiscoveryList&)> warnDuplicates;
};

// The option the remote scan server is started again with after a search:
// it comes back minimised rather than in the user's face.
inline constexpr char kRemoteScanServerRestartOption[] = "/Minimized";

// One box per entry whose serial number was seen twice: caption string 2019,
// text string 2020 with the serial number, warning icon.
void WarnDuplicateSerials(const DiscoveryList& list);

// Empties the list and probes every usable adapter that is not link-local;
// warns once for every entry whose serial number was seen twice ("Scanner
// Setup Error"). True when the list is not empty. A running remote scan
// server is asked to quit first and started again with
// kRemoteScanServerRestartOption, also when the search ends by an exception.
bool SearchSharedScanners(DiscoveryList& list);
bool SearchSharedScanners(DiscoveryList& list, const SharedScannerSearch& search);

}  // namespace qln::spanlar
