/*
 * Searches the network for shared scanners and carries what they answer into the entries of the
 * installed ones in Settings.ini. Search fills m_results and UpdateInstalledScanners reads them,
 * so a search has to come first. The two sides are matched by serial number, as address and name
 * may change. The rules for automatically assigned adapter addresses are read once and shared by
 * the whole process under a mutex.
 */
#include "spanlar/windows/NetworkScannerSearch.h"

#include <arpa/inet.h>

#include <mutex>

#include "api/library_startup.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"

namespace qln::spanlar {

namespace {

std::mutex g_autoMutex;
AutoAddressSettings g_auto;

std::string Fill(std::string text, const std::string& first, const std::string& second = {}) {
    if (const std::size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, first);
    if (const std::size_t at = text.find("%2"); at != std::string::npos)
        text.replace(at, 2, second);
    return text;
}

// Cuts blanks and tabs at both ends only: " Lab 2" followed by a tab keeps positions 1 to 5, "Lab
// 2". Text of nothing but blanks gives an empty string.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void Tell(int textId, const std::string& first, const std::string& second) {
    op::Prompt prompt;
    prompt.caption = AppString(54);
    prompt.text = Fill(AppString(textId), first, second);
    prompt.icon = op::Icon::Information;
    op::Ask(prompt);
}

// Takes dotted IPv4 text only and gives the address in host byte order. On failure out keeps its
// value.
bool ParseAddress(const std::string& text, uint32_t& out) {
    in_addr a{};
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

}  // namespace

bool AutoAddressSettings::Excludes(const NetworkAdapter& adapter) const {
    // rfind with position 0 tests for a prefix, so an empty prefix fits every adapter.
    if (adapter.address.rfind(autoIp, 0) != 0 || adapter.mask.rfind(autoMask, 0) != 0)
        return false;
    // The commas on both sides keep numbers whole: in ",6,71," type 7 is looked up as ",7," and
    // not found, while 71 is. ",*," stands for every type.
    return autoAdapterType == ",*," || autoAdapterType.find("," + std::to_string(adapter.type) + ",") != std::string::npos;
}

AutoAddressSettings AutoAddressSettingsFromIni(const std::string& iniPath) {
    // The library's own reading (31 characters each, the type list cut to 29
    // and framed by commas), so the search and the library agree.
    const lowlevel::api::LibrarySettings s = lowlevel::api::ReadLibrarySettings(iniPath);
    AutoAddressSettings out;
    out.autoIp = s.autoIp;
    out.autoMask = s.autoMask;
    out.autoAdapterType = s.autoAdapterTypes;
    return out;
}

// The text NOT_INIT in autoIp marks the rules as not yet read. The first call fills them, and a
// different path in a later call has no effect until they are reset.
const AutoAddressSettings& ProcessAutoAddressSettings(const std::string& libraryIni) {
    std::lock_guard lock(g_autoMutex);
    if (g_auto.autoIp == "NOT_INIT")
        g_auto = libraryIni.empty() ? AutoAddressSettings{"169.254."} : AutoAddressSettingsFromIni(libraryIni);
    return g_auto;
}

void ResetProcessAutoAddressSettings() {
    std::lock_guard lock(g_autoMutex);
    g_auto = AutoAddressSettings{};
}

bool InAdapterSubnet(const std::string& address, const std::string& adapterAddress, const std::string& adapterMask) {
    uint32_t a = 0, adapter = 0, mask = 0;
    if (!ParseAddress(address, a) || !ParseAddress(adapterAddress, adapter) || !ParseAddress(adapterMask, mask))
        return false;
    return (a & mask) == (adapter & mask);
}

CNetworkScannerSearch::CNetworkScannerSearch(lowlevel::CSettingsIni* settings, std::string libraryIni)
    : m_settings(settings), m_libraryIni(std::move(libraryIni)), m_results(lowlevel::kDefaultDetectionPort, kSearchResultsMax) {
    // The callback holds this, so it is tied to the object at its present address.
    m_options.warnDuplicates = [this](const DiscoveryList&) { WarnDuplicateSerials(); };
    LoadDetectionPort();
}

// Uses the caller's settings if given, which stay the caller's and must outlive this object;
// otherwise creates its own at the first use and keeps it.
lowlevel::CSettingsIni& CNetworkScannerSearch::Settings() {
    if (m_settings)
        return *m_settings;
    if (!m_own)
        m_own = std::make_unique<lowlevel::CSettingsIni>();
    return *m_own;
}

void CNetworkScannerSearch::LoadDetectionPort() { m_results.SetDetectionPort(Settings().GetSharedScannerDetectionPort()); }

void CNetworkScannerSearch::SaveDetectionPort() {
    // An unchanged port causes no write.
    if (m_results.DetectionPort() != Settings().GetSharedScannerDetectionPort())
        Settings().SetSharedScannerDetectionPort(static_cast<unsigned>(m_results.DetectionPort()));
}

bool CNetworkScannerSearch::Search() {
    const AutoAddressSettings& rule = ProcessAutoAddressSettings(m_libraryIni);
    m_options.linkLocal.addressPrefix = rule.autoIp;
    m_options.linkLocal.maskPrefix = rule.autoMask;
    m_options.linkLocal.adapterTypes = rule.autoAdapterType;
    return spanlar::SearchSharedScanners(m_results, m_options);
}

// The qualified name is needed: inside the class the plain name would find this method, which
// takes no argument.
void CNetworkScannerSearch::WarnDuplicateSerials() const { spanlar::WarnDuplicateSerials(m_results); }

// Goes through the installed scanners, numbered from 1, and looks for each one's answer by serial
// number. Entries without a serial are passed over. Returns true if an address or a name was
// changed in Settings.ini; silent suppresses the messages, not the changes.
bool CNetworkScannerSearch::UpdateInstalledScanners(bool silent) {
    lowlevel::CSettingsIni& ini = Settings();
    const int n = ini.GetRemoteScannerCount();
    if (n == 0)
        return false;
    bool changed = false;
    for (int i = 1; i <= n; ++i) {
        const std::string serial = ini.GetRemoteScannerSerial(i);
        if (serial.empty())
            continue;
        const std::string ip = ini.GetRemoteScannerIp(i);
        bool takenByAnother = false;
        for (const DiscoveredScanner& r : m_results.Entries()) {
            if (r.serial != serial) {
                takenByAnother = takenByAnother || (!ip.empty() && r.address == ip);
                continue;
            }
            const std::string name = ini.GetRemoteScannerName(i);
            const std::string model = ini.GetRemoteScannerModel(i);
            if (r.address != ip) {
                // Any computer can answer a discovery with any serial number:
                // only an address beside the adapter that heard it is taken.
                if (!InAdapterSubnet(r.address, r.adapterAddress, r.adapterMask)) {
                    CoreLog("Discovery answer from " + r.address + " for the installed scanner " + serial +
                            " ignored: not in the subnet of the adapter " + r.adapterAddress + "/" + r.adapterMask);
                    // Leaves the results for this scanner altogether, so a refused answer changes
                    // neither its name nor its model.
                    break;
                }
                // A box that tells of a change Settings.ini did not take
                // would report a failure as success: a failed write shows
                // nothing and is logged.
                if (ini.SetRemoteScannerIp(i, r.address) && ini.SetRemoteScannerHostName(i, r.hostName)) {
                    if (!silent && ip != "0.0.0.0")
                        Tell(52, name, r.address);
                    changed = true;
                } else {
                    CoreLog("Settings.ini could not be written: the installed scanner " + serial + " keeps " + ip +
                            " (it answered from " + r.address + ")");
                }
            }
            const std::string newName = Trimmed(r.scannerName);
            // Compared after trimming, so a name that differs only by outer blanks is not taken as
            // renamed.
            if (newName != name) {
                if (ini.SetRemoteScannerName(i, newName)) {
                    if (!silent)
                        Tell(53, name, newName);
                    changed = true;
                } else {
                    CoreLog("Settings.ini could not be written: the installed scanner " + serial + " keeps its name");
                }
            }
            // A new model is stored quietly: it brings no message and does not count as a change
            // in the return value.
            if (r.model != model)
                ini.SetRemoteScannerModel(i, r.model);
            break;
        }
        if (takenByAnother) {
            if (ini.SetRemoteScannerIp(i, ""))
                changed = true;
            else
                CoreLog("Settings.ini could not be written: the installed scanner " + serial + " keeps " + ip +
                        ", which another scanner answered from");
        }
    }
    return changed;
}

bool HasInstalledRemoteScanners(lowlevel::CSettingsIni& settings) { return settings.GetRemoteScannerCount() != 0; }
bool HasInstalledRemoteScanners() {
    lowlevel::CSettingsIni settings;
    return HasInstalledRemoteScanners(settings);
}

}  // namespace qln::spanlar
