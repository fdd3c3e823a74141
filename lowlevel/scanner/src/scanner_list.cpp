/*
 * Builds the numbered scanner list from four sources (still image devices, the USB service,
 * broadcast discovery and registered entries) and answers walks, queries and recovery requests on
 * it. The sources fill a Staged object while the current list stays in use; Commit then swaps the
 * table contents under the table's write lock, stores totals and devices under m_mx, and registers
 * the handles. The order of the sources fixes the numbering, with still image devices first, and
 * StillImageName depends on that. Recovery runs the same two steps, but commits only if the
 * scanner comes back under its old number and name.
 */
#include "scanner/scanner_list.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "lowlevel/settings/settings_ini.h"
#include "platform/poll_wait.h"
#include "platform/profile_ini.h"
#include "scanner/scanner_results.h"
#include "scanner_trace.h"

namespace qln::lowlevel {

namespace trace = scannertrace;
namespace devices = plat::devices;

namespace {

// One byte of each record text field is kept for the terminating zero.
constexpr size_t kTextMax = kRecordTextSize - 1;
constexpr int kLineCannotConnectAtOnce = 659;
constexpr int kLineCannotConnect = 687;
constexpr int kMaxReopens = 100;
constexpr int kInvalidDataHresult = static_cast<int>(0x8007000Du);

std::string Cut(const std::string& text) {
    return text.size() > kTextMax ? text.substr(0, kTextMax) : text;
}

void CopyText(char (&field)[kRecordTextSize], const std::string& text) {
    // Clearing the whole field first supplies the terminator and removes the tail of a longer
    // earlier text.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), kTextMax));
}

// Separates numeric addresses from host names without validating them: an empty text and "1.2"
// both pass.
bool OnlyDigitsAndDots(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool BeginsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A port text the way an entry or an answer gives it: a decimal number that
// names a TCP port (1..65535) and nothing else.
bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return false;
    // The length limit above keeps the value at 99999 or less, so strtol cannot overflow. Leading
    // zeros are accepted ("00080" is 80), while signs and spaces have already been turned away by
    // the digit check.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool IsDottedIpv4(const std::string& text) {
    in_addr a{};
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// Owns one TCP descriptor for its lifetime. Creation can fail and leave -1, which ConnectWithin
// checks; copying is deleted because two owners would close the same descriptor twice.
class Socket {
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)) {}
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        // Resetting the descriptor makes a second Close harmless, so the destructor may follow an
        // explicit call.
        m_fd = -1;
    }

private:
    int m_fd;
};

// The two failures lead to different treatment in BuildScannerList: FailedAtOnce drops the entry,
// while NotInTime still gives it a chance through ping and a name lookup.
enum class ConnectOutcome { Connected, FailedAtOnce, NotInTime };

// Connects without blocking and waits up to `seconds` for the connection.
// A connection the peer refused counts as not made in time: the scanner may be
// switched off, which is what the wait is for.
ConnectOutcome ConnectWithin(Socket& s, const std::string& address, uint16_t port, int seconds, int& error) {
    error = 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (s.fd() < 0 || ::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
        error = s.fd() < 0 ? errno : EINVAL;
        return ConnectOutcome::FailedAtOnce;
    }
    // The descriptor stays non-blocking after the connection is made, so a later send on it does
    // not wait either.
    const int flags = ::fcntl(s.fd(), F_GETFL, 0);
    ::fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK);
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
        return ConnectOutcome::Connected;
    // On a non-blocking socket EINPROGRESS is the normal course and means that the connection is
    // still being set up; other errors end the attempt here.
    if (errno != EINPROGRESS && errno != EWOULDBLOCK) {
        error = errno;
        return ConnectOutcome::FailedAtOnce;
    }
    pollfd p{s.fd(), POLLOUT, 0};
    const int rc = plat::PollWithin(&p, 1, seconds * 1000);
    if (rc <= 0) {
        error = rc == 0 ? ETIMEDOUT : errno;
        return ConnectOutcome::NotInTime;
    }
    // A socket also becomes writable when the connection fails, so poll alone proves nothing.
    // SO_ERROR holds the real result, for instance ECONNREFUSED.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        soError = errno;
    if (soError != 0) {
        error = soError;
        return ConnectOutcome::NotInTime;
    }
    return ConnectOutcome::Connected;
}

int RecordTypeOf(const devices::StillImageDevice& d) {
    if (d.hardwareConfiguration != devices::kHwConfigScsi)
        return kRecordUsbSti;
    // Just the first four characters count, so an interface type such as "1394b" is also recorded
    // as IEEE 1394.
    return d.interfaceType.compare(0, 4, "1394") == 0 ? kRecordIeee1394 : kRecordScsiSti;
}

}  // namespace

// ---------------------------------------------------------------------------

void CNoNetworkDiscovery::EnumerateAdapters(std::vector<NetworkAdapter>& adapters) {
    // The single placeholder adapter has the address that FindAutomaticScanners skips, so no
    // broadcast is sent through it.
    adapters.clear();
    NetworkAdapter none;
    none.address = "0.0.0.0";
    adapters.push_back(none);
}

// Zero and negative values become 15 seconds and large ones are cut to 120: 0 gives 15, 3 stays 3,
// 500 gives 120.
int ScannerListSettings::ClampIpTimeout(int seconds) {
    if (seconds <= 0)
        return 15;
    return std::min(seconds, 120);
}

ScannerListSettings ScannerListSettings::FromIni(const std::string& iniPath) {
    ScannerListSettings s;
    s.autoIp = plat::ini::GetString("IP", "AutoIP", s.autoIp, iniPath);
    s.autoMask = plat::ini::GetString("IP", "AutoMask", s.autoMask, iniPath);
    s.autoAdapterType = plat::ini::GetString("IP", "AutoAdapterType", s.autoAdapterType, iniPath);
    // Case does not matter, but a value other than "ON", such as "1" or "yes", leaves the setting
    // off.
    s.enforceDns = strcasecmp(plat::ini::GetString("IP", "ENFORCE_DNS", "OFF", iniPath).c_str(), "ON") == 0;
    s.ipTimeoutSecs = ClampIpTimeout(plat::ini::GetInt("IP", "IP_TIMEOUT_SECS", 3, iniPath));
    return s;
}

// Holds the result of one search before it becomes visible. Dropping it without Commit leaves the
// table, the totals and the handle map as they were.
struct CScannerList::Staged {
    ScannerListTotals totals;
    std::vector<devices::StillImageDevice> devices;
    std::vector<DiscoveredScanner> automatic;
    std::vector<RegisteredEntry> registered;
};

// A null discovery is replaced by CNoNetworkDiscovery, so the other methods use m_discovery
// without a check. The timeout is clamped here too, because settings need not come from FromIni.
CScannerList::CScannerList(ScannerListSettings settings, std::unique_ptr<INetworkDiscovery> discovery,
                           StillImageLister stillImage)
    : m_settings(std::move(settings)),
      m_discovery(discovery ? std::move(discovery) : std::make_unique<CNoNetworkDiscovery>()),
      m_stillImage(std::move(stillImage)) {
    m_settings.ipTimeoutSecs = ScannerListSettings::ClampIpTimeout(m_settings.ipTimeoutSecs);
}

ScannerListTotals CScannerList::Totals() const {
    std::lock_guard<std::mutex> lock(m_mx);
    return m_totals;
}

std::string CScannerList::StillImageName(int index) const {
    std::lock_guard<std::mutex> lock(m_mx);
    // Scanner numbers start at 1 and still image devices take the first ones, so number n is
    // element n - 1. Numbers beyond them, such as those of network scanners, yield an empty name.
    if (index < 1 || static_cast<size_t>(index) > m_devices.size())
        return {};
    return m_devices[static_cast<size_t>(index - 1)].internalName;
}

bool CScannerList::ListStillImageDevices(std::vector<devices::StillImageDevice>& out) {
    out.clear();
    // A lister given to the constructor replaces the platform's own listing and is the one path
    // that can report failure.
    if (m_stillImage)
        return m_stillImage(out);
    out = devices::ListStillImageDevices();
    return true;
}

// ---------------------------------------------------------------------------
// The four sources

bool CScannerList::GetStiScannerList(Staged& staged) {
    // A failed listing leaves an empty device list and returns false. RecoverScannerList acts on
    // that result; RebuildScannerList carries on with the other sources.
    bool ok = true;
    staged.totals.sti = 0;
    staged.devices.clear();
    std::vector<devices::StillImageDevice> list;
    if (!ListStillImageDevices(list)) {
        trace::LogHresult("cannot get a STI device list.", static_cast<uint32_t>(kHresultFail));
        list.clear();
        ok = false;
    }
    trace::Line(2, " Number of STI scanners found: ", list.size());
    // Devices beyond the last table index could not get a number, so they are cut off before the
    // total is taken.
    if (list.size() > static_cast<size_t>(kLastScannerIndex))
        list.resize(static_cast<size_t>(kLastScannerIndex));
    staged.devices = std::move(list);
    staged.totals.sti = static_cast<uint32_t>(staged.devices.size());
    return ok;
}

void CScannerList::CountUsbServiceScanners(Staged& staged) {
    staged.totals.usbService = 0;
    if (m_context.probeUsbService) {
        // The probe works on a temporary record, so the table is not involved and this source adds
        // at most one scanner.
        ScannerRecord probe;
        probe.type = kRecordUsbService;
        if (m_context.probeUsbService(1, probe) == kScanOk)
            staged.totals.usbService = 1;
        // The device is released whatever the probe returned, because the temporary record is
        // about to go away and nothing else refers to it.
        if (probe.HoldsDevice() && m_context.releaseDevice)
            m_context.releaseDevice(1, probe);
    }
    trace::Line(2, " Number of Cypress scanners found: ", staged.totals.usbService);
}

void CScannerList::FindAutomaticScanners(Staged& staged) {
    staged.totals.autoIp = 0;
    staged.automatic.clear();
    const int port = CSettingsIni().GetSharedScannerDetectionPort();
    // Commas around both the list and the searched number force whole matches: in ",16,71," type
    // 71 is found but type 6 is not.
    const std::string typeList = "," + m_settings.autoAdapterType + ",";
    const bool everyType = m_settings.autoAdapterType == "*";
    trace::Line(3, " Using Broadcast Port: ", port);
    trace::Line(3, "Ip:'", m_settings.autoIp, "' Mask:'", m_settings.autoMask, "' Type:'", typeList, "'");

    std::vector<NetworkAdapter> adapters;
    m_discovery->EnumerateAdapters(adapters);
    for (const NetworkAdapter& a : adapters) {
        if (a.address == "0.0.0.0")
            continue;
        trace::Line(3, " Adapter: \"", a.description, "\" IP:'", a.address, "' Mask:'", a.mask, "' Type:'", a.type,
                    "'");
        const bool qualifies = BeginsWith(a.address, m_settings.autoIp) && BeginsWith(a.mask, m_settings.autoMask) &&
                               (everyType || typeList.find("," + std::to_string(a.type) + ",") != std::string::npos);
        if (!qualifies)
            continue;
        std::vector<DiscoveredScanner> answers;
        const int rc = m_discovery->GetAdapterScanners(a.address, a.mask, port, answers);
        trace::Line(2, " GetAdapterScanners returned ", rc);
        for (DiscoveredScanner& s : answers) {
            // Whoever answers the broadcast becomes a connection target: only a
            // well-formed answer does.
            uint16_t answerPort = 0;
            if (!IsDottedIpv4(s.address) || !ParsePort(s.port, answerPort)) {
                trace::Line(1, " Discovery answer from ", s.address, " (", s.hostName, ") dropped, port '", s.port,
                            "'");
                continue;
            }
            trace::Line(2, " Discovered scanner '", s.name, "' host '", s.hostName, "' at ", s.address, " port ",
                        answerPort);
            // Moved last, since the trace line above still reads these texts.
            staged.automatic.push_back(std::move(s));
        }
    }
    staged.totals.autoIp = static_cast<uint32_t>(staged.automatic.size());
    trace::Line(2, " Number of Auto scanners found: ", staged.totals.autoIp);
}

void CScannerList::BuildScannerList(Staged& staged) {
    staged.totals.registered = 0;
    staged.registered.clear();
    CSettingsIni ini;
    const int entries = ini.LoadRemoteScannerList();
    // Entries are tried one after another, and each may use the full timeout: ten silent ones at 3
    // seconds take about 30 seconds before any ping.
    for (int position = 1; position <= entries; ++position) {
        RegisteredEntry e;
        e.address = ini.GetRemoteScannerIp(position);
        if (e.address.empty())
            continue;
        // Such scanners are found by discovery.
        if (BeginsWith(e.address, m_settings.autoIp))
            continue;
        e.name = ini.GetRemoteScannerHostName(position);
        if (e.name.empty())
            e.name = e.address;
        e.port = ini.GetRemoteScannerPort(position);
        uint16_t port = 0;
        if (!ParsePort(e.port, port))
            continue;
        e.serialEmpty = ini.GetRemoteScannerSerial(position).empty();

        Socket s;
        e.name = Cut(e.name);
        e.address = Cut(e.address);
        // ResolveScanner overwrites the address, so the entered one is kept to tell later whether
        // the settings need the new value.
        const std::string enteredAddress = e.address;
        // A failed lookup does not end the entry by itself. The address stays as entered, and if
        // that is a host name, ConnectWithin cannot parse it and reports FailedAtOnce.
        e.resolved = ResolveScanner(e.name, e.address);
        if (e.address == "0.0.0.0")
            continue;

        int error = 0;
        const ConnectOutcome outcome = ConnectWithin(s, e.address, port, m_settings.ipTimeoutSecs, error);
        if (outcome == ConnectOutcome::FailedAtOnce) {
            trace::Line(1, " BasicSTIScanner::BuildScannerList().  Cannot connect to ", e.address, " port ", e.port,
                        " Error: ", error, " Line : ", kLineCannotConnectAtOnce);
            continue;
        }
        if (outcome == ConnectOutcome::Connected) {
            // The looked-up address goes back into the settings once a connection to it has
            // succeeded, so one that did not answer cannot replace the entered value.
            if (e.resolved && e.address != enteredAddress)
                ini.SetRemoteScannerIp(position, e.address);
            // The result of the send is ignored; the connection alone decides that the scanner is
            // listed. MSG_NOSIGNAL prevents a peer that has already closed from ending the process
            // with SIGPIPE.
            const uint8_t zeros[20] = {};
            (void)::send(s.fd(), zeros, sizeof zeros, MSG_NOSIGNAL);
            s.Close();
            staged.registered.push_back(e);
            continue;
        }
        s.Close();
        // A scanner that did not accept the connection in time is still listed if its entry has a
        // serial and both ping and reverse name lookup confirm it.
        if (!e.serialEmpty && IsRegisteredScannerReachable(e.address, e.name)) {
            staged.registered.push_back(e);
            continue;
        }
        trace::Line(1, " BasicSTIScanner::BuildScannerList().  Cannot connect to ", e.address, " port ", e.port,
                    " Error: ", error, " Line : ", kLineCannotConnect);
    }
    staged.totals.registered = static_cast<uint32_t>(staged.registered.size());
    trace::Line(2, " Number of Registered scanners found: ", staged.totals.registered);
}

bool CScannerList::ResolveScanner(std::string& name, std::string& address) const {
    // Both parameters are input and output: a successful lookup replaces the address with dotted
    // IPv4 and the name with the canonical one. After a failure they keep their values, shortened
    // to the record size at most.
    name = Cut(name);
    address = Cut(address);
    std::string text;
    if (m_settings.enforceDns && !OnlyDigitsAndDots(name))
        text = name;
    else if (address == "0.0.0.0")
        text = name;
    else if (!OnlyDigitsAndDots(address))
        text = address;
    else {
        trace::Line(1, " Using scanner IP ", address, " Line : ", 399);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    // An empty text fails as an unknown name without a lookup.
    const int rc = text.empty() ? EAI_NONAME : ::getaddrinfo(text.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        trace::Line(1, " BasicSTIScanner::ResolveScanner().  Cannot resolve hostname ", address, " Error: ", rc,
                    " Line : ", 389);
        if (found)
            ::freeaddrinfo(found);
        return false;
    }
    char dotted[INET_ADDRSTRLEN] = {};
    // The cast holds because the hints restrict answers to AF_INET. The first answer is taken and
    // further ones are ignored.
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::inet_ntop(AF_INET, &in->sin_addr, dotted, sizeof dotted);
    address = dotted;
    // The canonical name lives inside the result list, so it has to be copied before freeaddrinfo.
    name = Cut(found->ai_canonname ? found->ai_canonname : text);
    ::freeaddrinfo(found);
    return true;
}

bool CScannerList::IsRegisteredScannerReachable(const std::string& address, const std::string& name) {
    char text[512];
    // Two steps must succeed: the address answers a ping, and its reverse DNS name begins with the
    // registered name. The ping alone would accept a different machine that now has the address.
    if (!m_discovery->PingScanner(address, kRegisteredPingMs)) {
        std::snprintf(text, sizeof text, "Failed in ping to %s, GetLastError returns: %d ", address.c_str(), errno);
        trace::LogHresult(text, static_cast<uint32_t>(errno));
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        trace::LogHresult("getnameinfo failed with error ", static_cast<uint32_t>(EAI_NONAME));
        return false;
    }
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a DNS name fail. Otherwise the numeric text would come
    // back and match an entry that uses its address as its name.
    const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host, nullptr, 0,
                                 NI_NAMEREQD);
    if (rc != 0) {
        trace::LogHresult("getnameinfo failed with error ", static_cast<uint32_t>(rc));
        return false;
    }
    const std::string found = host;
    // The comparison ignores case and lets the found name be longer, so "scan01" accepts
    // "SCAN01.local".
    if (found.size() >= name.size() && strncasecmp(found.c_str(), name.c_str(), name.size()) == 0)
        return true;
    std::snprintf(text, sizeof text, "DNS name '%s' expected '%s'", name.c_str(), found.c_str());
    trace::LogHresult(text, 0);
    return false;
}

// ---------------------------------------------------------------------------
// Building and replacing the list

bool CScannerList::BuildStaged(Staged& staged) {
    // The order of these calls does not affect the numbering, which Commit sets. The return value
    // speaks for the still image listing alone.
    const bool stillImage = GetStiScannerList(staged);
    CountUsbServiceScanners(staged);
    FindAutomaticScanners(staged);
    BuildScannerList(staged);
    return stillImage;
}

int CScannerList::Commit(CScannerTable& table, Staged& staged) {
    // One future table row plus its handle key, prepared before the write lock is taken so that
    // the lock covers little more than copying.
    struct Fill {
        int type;
        std::string name;
        std::string address;
        uint16_t port;
        bool autoFound;
        std::string key;
    };
    std::vector<Fill> fills;
    auto add = [&](Fill f) {
        // Rows beyond the table size are dropped silently, so the sources added last lose out
        // first.
        if (fills.size() < static_cast<size_t>(kLastScannerIndex))
            fills.push_back(std::move(f));
    };
    for (const devices::StillImageDevice& d : staged.devices) {
        const std::string name = Cut(d.internalName);
        add(Fill{RecordTypeOf(d), name, {}, 0, true, name});
    }
    if (staged.totals.usbService == 1)
        add(Fill{kRecordUsbService, {}, {}, 0, true, kUsbServiceScannerKey});
    for (const DiscoveredScanner& s : staged.automatic) {
        uint16_t port = 0;
        // The result can be ignored because both network sources checked the port before staging
        // the scanner.
        ParsePort(s.port, port);
        const std::string address = Cut(s.address);
        add(Fill{kRecordNetwork, Cut(s.hostName), address, port, true, address});
    }
    for (const RegisteredEntry& e : staged.registered) {
        uint16_t port = 0;
        ParsePort(e.port, port);
        add(Fill{kRecordNetwork, e.name, e.address, port, false, e.address});
    }

    {
        auto lock = table.WriteLock();
        for (int i = kFirstScannerIndex; i <= kLastScannerIndex; ++i) {
            ScannerRecord& r = table[i];
            // The device is released before Clear, since the release works from the contents of
            // the record.
            if (r.HoldsDevice() && m_context.releaseDevice)
                m_context.releaseDevice(i, r);
            r.Clear();
        }
        int index = kFirstScannerIndex;
        for (const Fill& f : fills) {
            ScannerRecord& r = table[index++];
            CopyText(r.name, f.name);
            CopyText(r.address, f.address);
            r.port = f.port;
            r.addressResolved = f.type == kRecordNetwork;
            r.autoFound = f.autoFound;
            r.type = f.type;
        }
        // m_mx is taken while the table lock is held. Code that needs both must keep this order,
        // or two threads could wait for each other; Totals therefore gives m_mx back before its
        // callers lock the table.
        std::lock_guard<std::mutex> totals(m_mx);
        m_totals = staged.totals;
        m_devices = std::move(staged.devices);
    }
    // Called after both locks are released, so the callback may use the table or the totals, but
    // before the new handles are registered.
    if (m_context.listRebuilt)
        m_context.listRebuilt();

    // A network scanner is known by its address, but one address may serve
    // several scanners on command ports of their own. The handle map keeps the
    // first registration of a key, so a later scanner under a key already in
    // the list would get no handle of its own and could not be reserved: it is
    // registered under its address and port (and, should that be taken too,
    // its list position) instead. The first scanner at an address keeps the
    // plain address, and with it the handle every process knows it by.
    std::set<std::string> keys;
    for (size_t i = 0; i < fills.size(); ++i) {
        Fill& f = fills[i];
        if (f.type == kRecordNetwork && keys.count(f.key))
            f.key += ":" + std::to_string(f.port);
        if (keys.count(f.key))
            f.key += " #" + std::to_string(i + 1);
        keys.insert(f.key);
    }

    // A new list starts a new handle map (registration of number 1 clears it);
    // an empty list must not keep the old list's handles either.
    if (fills.empty())
        ScannerHandleTable().Clear();
    // Ascending order matters: registering number 1 after others would clear their handles.
    for (size_t i = 0; i < fills.size(); ++i)
        ScannerHandleTable().RegisterScannerHandle(g_pReservationStorage, fills[i].key.c_str(), static_cast<int>(i) + 1);
    return static_cast<int>(fills.size());
}

int CScannerList::RebuildScannerList(CScannerTable& table) {
    Staged staged;
    // The result is ignored on purpose of a full rebuild: even with a failed still image listing
    // the new list replaces the old one.
    BuildStaged(staged);
    return Commit(table, staged);
}

// ---------------------------------------------------------------------------
// Walk, information, change check, recovery

int CScannerList::GetNextScanner(CScannerTable& table, int& index, int& isOpen, int first) {
    const ScannerListTotals t = Totals();
    trace::Line(3, " g_dwStiTotal          : ", t.sti);
    trace::Line(3, " g_dwCypressTotal      : ", t.usbService);
    trace::Line(3, " g_dwAutoIPTotal       : ", t.autoIp);
    trace::Line(3, " g_dwNumberOfIPScanners: ", t.registered);
    // The position belongs to the list and not to the caller, so a new walk has to start with
    // first equal to 1; other values continue the previous walk.
    if (first == 1)
        m_walkPosition = 0;
    // The sum of the totals can exceed the table, because Commit drops surplus rows without
    // lowering the totals.
    const int limit = static_cast<int>(std::min<uint32_t>(t.Sum(), kLastScannerIndex));
    auto lock = table.ReadLock();
    int position = m_walkPosition.load();
    while (position < limit) {
        ++position;
        // Stored before the record is examined, so the next call goes on behind this one whether
        // it was skipped or returned.
        m_walkPosition = position;
        trace::Line(3, " BasicSTIScanner Line : ", 1169);
        const ScannerRecord& r = table[position];
        if (r.type.load() == kRecordEmpty)
            continue;
        trace::Line(3, " BasicSTIScanner Line : ", 1174);
        if (r.vendorStatus.load() == kVendorForeign)
            continue;
        index = position;
        isOpen = r.openFlag.load() ? 1 : 0;
        trace::Line(3, " BasicSTIScanner Line : ", 1199);
        trace::Line(2, " Leaving scanGetNextScanner(). ret = 0, *hScanner: ", index, ", *isOpen: ", isOpen);
        return kScanOk;
    }
    trace::Line(3, " BasicSTIScanner Line : ", 1209);
    trace::Line(2, " Leaving scanGetNextScanner(). ret = ", kScanNoScanner);
    // At the end of the walk, index and isOpen keep the caller's values.
    return kScanNoScanner;
}

int CScannerList::GetScannerInfo(CScannerTable& table, int index, int& info1, int& info2, int& isOpen) {
    ScannerRecord* r = table.Find(index);
    if (!r || r->type.load() == kRecordEmpty)
        return kInvalidDataHresult;
    auto lock = table.ReadLock();
    // The type is read once so that the device check and the SCSI branch below judge the same
    // value.
    const int type = r->type.load();
    const bool notOpen = r->LacksDevice(type);
    isOpen = r->openFlag.load() ? 1 : 0;
    if (notOpen) {
        r->lastAsc = kScanNotOpen;
        trace::Line(2, " Error scanner", index, " is not open");
        return kScanNotOpen;
    }
    r->lastAsc = 0;
    info1 = 0;
    info2 = 0;
    // Only a SCSI scanner has values of its own (its adapter and target); a
    // build whose type-2 transport cannot tell answers like the other types.
    if (type == kRecordScsiSti && m_context.scannerInfo) {
        // Local values keep info1 and info2 at 0 if the callback fills something in and then
        // reports that it is not implemented.
        int value1 = 0;
        int value2 = 0;
        const int rc = m_context.scannerInfo(index, *r, value1, value2, isOpen);
        if (rc != kHresultNotImplemented) {
            info1 = value1;
            info2 = value2;
            return rc;
        }
        r->lastAsc = 0;
    }
    return kScanOk;
}

bool CScannerList::HasNoOfStiScannersChanged(CScannerTable&) {
    std::vector<devices::StillImageDevice> list;
    if (!ListStillImageDevices(list)) {
        trace::LogHresult("cannot get a STI device list.", static_cast<uint32_t>(kHresultFail));
        return false;
    }
    // Counts alone are compared, so exchanging one device for another is no change. A failed
    // listing above also reports no change.
    return list.size() != Totals().sti;
}

int CScannerList::RecoverScannerList(CScannerTable& table, int index) {
    ScannerRecord* rec = table.Find(index);
    if (!rec || index < kFirstScannerIndex || rec->type.load() == kRecordUsbService)
        return kScanConnectionLost;
    // Reference count and name are read before the search, because Commit clears the record and
    // replaces the device list.
    const int references = rec->openCount.load();
    trace::Line(1, " USB driver returned access denied");
    trace::Line(1, " USB Scanner references ", references);
    const std::string keptName = StillImageName(index);
    trace::Line(1, " Recover scanner list ");

    // The new list is built aside: a recovery that does not find the scanner
    // again leaves the list, its totals and the handle map as they were.
    Staged staged;
    const bool listed = BuildStaged(staged);
    // A failed listing counts as no devices, which leads to the recovering state below.
    const size_t n = listed ? staged.devices.size() : 0;
    const std::string newName =
        static_cast<size_t>(index) <= n ? staged.devices[static_cast<size_t>(index - 1)].internalName : std::string();
    trace::Line(1, " Old scanner #", index, " is '", keptName, "'");
    trace::Line(1, " New scanner #", index, " is '", newName, "'");
    trace::Line(1, " Numbers of scanners in new list is ", n);

    // The name must match at the same number, since callers go on using that number. Scanners
    // outside the still image list have an empty keptName and cannot be recovered this way.
    if (!keptName.empty() && static_cast<size_t>(index) <= n && newName == keptName) {
        Commit(table, staged);
        if (m_context.openScanner) {
            m_context.openScanner(index);
            // Repeats the open until the earlier count is reached: with 3 references and a first
            // open that brings the count to 1, two more follow. The first failure ends the loop,
            // and kMaxReopens bounds it if the count does not rise.
            for (int i = 0; i < kMaxReopens && rec->openCount.load() < references; ++i)
                if (m_context.openScanner(index) != kScanOk)
                    break;
        }
        trace::Line(1, " Reopened scanner references ", rec->openCount.load());
        return kScanOk;
    }
    trace::Line(1, " Set recovering state");
    // The old record stays in the table, marked as recovering and with the count read at entry.
    rec->recovering = true;
    rec->openCount = references;
    return kScanConnectionLost;
}

}  // namespace qln::lowlevel
