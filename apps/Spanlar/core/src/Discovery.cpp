/*
 * Finds shared scanners by probing the network from every usable adapter that the link-local rule
 * does not exclude. SearchSharedScanners stops this computer's remote scan server if asked to,
 * lets DiscoverOnAdapter probe one adapter after another, and passes every answer to
 * DiscoveryList::TakeAnswer, which filters and stores it. Duplicate serials are reported at the
 * end, and a guard object restarts the server on every way out. The list is cleared first, so it
 * holds the results of a single search.
 */
#include "spanlar/Discovery.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <mutex>

#include "api/library_startup.h"
#include "ethernet/network_helpers.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "spanlar/AppInfo.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"

namespace qln::spanlar {
namespace net = lowlevel::net;

namespace {

bool IsSeparator(char c) { return c == ';' || c == '\t' || c == '\n'; }

// Fields at ';', tab and line feed; empty fields vanish. Each is cut to
// kDiscoveryFieldMax characters: the answer comes from anybody on the network.
std::vector<std::string> AnswerFields(std::string_view text) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Running i up to the size itself flushes the last field, which has no separator after it. As
    // empty fields vanish, "1;;A" yields two fields and later ones move up.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || IsSeparator(text[i])) {
            if (i > start)
                fields.emplace_back(text.substr(start, std::min(i - start, kDiscoveryFieldMax)));
            start = i + 1;
        }
    }
    return fields;
}

// atoi without its undefined overflow: saturates.
long long LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Stops at the first non-digit, so "12ab" gives 12 and text without digits gives 0. The cap at
    // INT_MAX + 1 is applied at each digit, so value * 10 stays far inside long long.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    return negative ? -value : value;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsPortText(const std::string& text) {
    // Five digits at most and no sign or space, so LeadingNumber sees a plain number; zero and
    // values above 65535 fail the range check.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long long port = LeadingNumber(text);
    return port >= 1 && port <= 65535;
}

}  // namespace

// Fields are count, host name, model, port, then kind, scanner name and serial:
// "1;HOST;M1;5000;eth;Desk;77". The last three are read just for a count of 1. Returns true only
// when a new entry was added, which DiscoverOnAdapter passes on as 1.
bool DiscoveryList::TakeAnswer(std::string_view datagram, const std::string& sender, const std::string& ownHostName,
                               const std::string& adapterAddress, const std::string& adapterMask) {
    const std::vector<std::string> f = AnswerFields(datagram);
    // Requests (count 0) and this computer's own answers are not scanners.
    if (f.size() < 4 || LeadingNumber(f[0]) == 0 || f[1] == ownHostName)
        return false;
    // A port nobody can connect to would only make the wizard fail later.
    if (!IsPortText(f[3])) {
        CoreLog("Discovery answer from " + sender + " ignored: port '" + f[3] + "' is not a port");
        return false;
    }
    // Starts from a fresh object, since m_working is a member and would otherwise carry the serial
    // or kind of the previous answer.
    m_working = DiscoveredScanner{};
    m_working.hostName = f[1];
    m_working.model = f[2];
    m_working.port = f[3];
    m_working.address = sender;
    const long long count = LeadingNumber(f[0]);
    bool knownKind = false;
    if (count == 1) {
        if (f.size() > 4)
            m_working.kind = f[4];
        knownKind = EqualNoCase(m_working.kind, "eth") || EqualNoCase(m_working.kind, "lic");
        if (knownKind) {
            if (f.size() > 5)
                m_working.scannerName = f[5];
            if (f.size() > 6)
                m_working.serial = f[6];
        } else if (!(datagram.size() >= 2 && datagram[0] == '1' && datagram[1] == ';')) {
            // Reached for an unrecognised or missing kind when the datagram does not literally
            // begin with "1;", for example "01;HOST;..." or a tab after the count. With "1;" the
            // default stays.
            m_working.available = 0;
        }
    }
    // Host name and port together identify a scanner, so one that answers through two adapters is
    // listed once, with the adapter that came first.
    const bool known = std::any_of(m_entries.begin(), m_entries.end(), [&](const DiscoveredScanner& d) {
        return d.hostName == m_working.hostName && d.port == m_working.port;
    });
    if (known)
        return false;
    // Marks just the later entry, so two scanners with one serial cause one warning. Empty serials
    // are not compared, as they would all look equal.
    if (!m_working.serial.empty())
        m_working.serialSeenTwice = std::any_of(m_entries.begin(), m_entries.end(), [&](const DiscoveredScanner& d) {
            return d.serial == m_working.serial;
        });
    // Bounds the list against a flood of answers. Coming after the duplicate test, it logs no drop
    // for scanners already listed.
    if (m_entries.size() >= m_limit) {
        CoreLog("Discovery answer from " + sender + " dropped: the list already holds " +
                std::to_string(m_limit) + " scanners");
        return false;
    }
    m_working.adapterAddress = adapterAddress;
    m_working.adapterMask = adapterMask;
    m_entries.push_back(m_working);
    return true;
}

void GetNetworkAdapters(std::vector<NetworkAdapter>& list) {
    list.clear();
    std::vector<net::AdapterItem> items;
    net::EnumerateAdapters(items);
    for (const net::AdapterItem& item : items)
        list.push_back({item.address, item.mask, item.description, static_cast<int32_t>(item.type), item.hasAddress});
}

int DiscoverOnAdapter(DiscoveryList& list, const std::string& adapterAddress, const std::string& adapterMask, int port) {
    // Checked before the cast to uint16_t, where 65536 would turn into 0.
    if (port < 1 || port > 65535)
        return -1;
    const std::string own = net::NetworkHelpers().HostName();
    // Without its own host name this computer could not tell its own answers from those of others,
    // so no probe is made.
    if (own.empty())
        return -1;
    return net::GetAdapterScanners(adapterAddress, static_cast<uint16_t>(port),
                                   [&](std::string_view text, const std::string& sender, std::size_t) {
                                       return list.TakeAnswer(text, sender, own, adapterAddress, adapterMask) ? 1 : 0;
                                   });
}

bool PingAddress(const std::string& dottedAddress, uint32_t timeoutMs) {
    const net::PingResult result = net::PingAddress(dottedAddress.c_str(), timeoutMs);
    if (result == net::PingResult::NotAvailable) {
        // Logged once per process, since repeated pings would otherwise fill the log with the same
        // line. The caller sees false, just as for a missing reply.
        static std::once_flag once;
        std::call_once(once, [] { CoreLog("ICMP echo not available"); });
    }
    return result == net::PingResult::Reply;
}

// Address and mask are compared as text prefixes, so an empty prefix fits every adapter. The type
// list needs a comma at both ends: in ",6,71," type 6 is sought as ",6,", which does not hit 16 or
// 71.
bool LinkLocalRule::Matches(const NetworkAdapter& adapter) const {
    if (adapter.address.rfind(addressPrefix, 0) != 0 || adapter.mask.rfind(maskPrefix, 0) != 0)
        return false;
    return adapterTypes == ",*," || adapterTypes.find("," + std::to_string(adapter.type) + ",") != std::string::npos;
}

LinkLocalRule LibraryLinkLocalRule() {
    const lowlevel::api::LibrarySettings s = lowlevel::api::ReadLibrarySettings(lowlevel::api::ComputeLibraryIniPath());
    LinkLocalRule rule;
    rule.addressPrefix = s.autoIp;
    rule.maskPrefix = s.autoMask;
    rule.adapterTypes = s.autoAdapterTypes;
    return rule;
}

void WarnDuplicateSerials(const DiscoveryList& list) {
    for (const DiscoveredScanner& entry : list.Entries()) {
        if (!entry.serialSeenTwice)
            continue;
        op::Prompt prompt;
        prompt.caption = AppString(2019);
        std::string text = AppString(2020);
        // Replaces the first placeholder alone; a text without one is shown unchanged.
        if (const std::size_t at = text.find("%1"); at != std::string::npos)
            text.replace(at, 2, entry.serial);
        prompt.text = text;
        prompt.icon = op::Icon::Warning;
        op::Ask(prompt);
    }
}

bool SearchSharedScanners(DiscoveryList& list) { return SearchSharedScanners(list, SharedScannerSearch{}); }

bool SearchSharedScanners(DiscoveryList& list, const SharedScannerSearch& search) {
    list.Clear();
    CQlnAppInfo own{std::filesystem::path(search.instanceFolder)};
    // The caller's object takes precedence, and the local one has to outlive the guard below,
    // which keeps a reference to it.
    CQlnAppInfo& apps = search.apps ? *search.apps : own;
    // The server comes back however the search ends: an exception out of a
    // probe must not leave the computer's shared scanner switched off.
    struct Restart {
        CQlnAppInfo& apps;
        bool pending = false;
        ~Restart() {
            if (!pending)
                return;
            AppRecord& record = apps[CQlnAppInfo::kRemoteScanServer];
            std::string commandLine = "\"" + record.path.string() + "\"";
            if (!record.parameters.empty())
                commandLine += " " + record.parameters;
            commandLine += " ";
            commandLine += kRemoteScanServerRestartOption;
            // An exception leaving a destructor would end the program, so a failed start is logged
            // instead.
            try {
                apps.StartApp(record, commandLine);
            } catch (...) {
                CoreLog("The remote scan server could not be started again after the network search");
            }
        }
    } restart{apps};
    // A table supplied by the caller is used as it is; the local one is still unfilled, so its
    // slot is refreshed before it is asked.
    if (search.pauseRemoteScanServer && (search.apps || apps.RefreshSlot(CQlnAppInfo::kRemoteScanServer)) &&
        apps.IsSlotRunning(CQlnAppInfo::kRemoteScanServer)) {
        apps.AskToQuit(apps[CQlnAppInfo::kRemoteScanServer]);
        // Set only when this search stopped a running server, so one that was not running before
        // is not started afterwards.
        restart.pending = true;
        // Its answerer holds the detection port that the probe listens on.
        for (int i = 0; i < 40 && apps.IsSlotRunning(CQlnAppInfo::kRemoteScanServer); ++i)
            plat::SleepMs(50);
    }

    std::vector<NetworkAdapter> adapters;
    GetNetworkAdapters(adapters);
    for (const NetworkAdapter& adapter : adapters) {
        if (!adapter.usable || search.linkLocal.Matches(adapter))
            continue;
        // The result is ignored so that one failing adapter does not end the search on the others.
        DiscoverOnAdapter(list, adapter.address, adapter.mask, list.DetectionPort());
    }

    if (search.warnDuplicates)
        search.warnDuplicates(list);
    else
        WarnDuplicateSerials(list);
    // The guard is destroyed after this, so the server starts again once the duplicate warnings
    // have been dealt with.
    return list.Count() > 0;
}

}  // namespace qln::spanlar
