// The network scanner search as the tray window, the wizard's selection page
// and the settings dialog use it: every suitable adapter searched with the
// computer's remote scan server paused, serial numbers seen twice warned
// about, and the network scanners installed in Settings.ini brought up to
// date with what answered.
#pragma once

#include <memory>
#include <string>

#include "lowlevel/settings/settings_ini.h"
#include "spanlar/Discovery.h"

namespace qln::spanlar {

// Most answers one search keeps; later ones are dropped.
inline constexpr std::size_t kSearchResultsMax = 32;

// The library ini's [IP] keys, read once per process. autoIp holds
// "NOT_INIT" until they are read.
struct AutoAddressSettings {
    std::string autoIp = "NOT_INIT";
    std::string autoMask = "255.255.0.0";
    std::string autoAdapterType = ",6,";  // framed by commas, or ",*,"
    bool Excludes(const NetworkAdapter& adapter) const;
};
// The process's settings: read from `libraryIni` on the first call that
// finds them not yet read (an empty path gives the defaults).
const AutoAddressSettings& ProcessAutoAddressSettings(const std::string& libraryIni);
// The same reading of any ini text, for the decision alone (fuzzing, tests).
AutoAddressSettings AutoAddressSettingsFromIni(const std::string& iniPath);
// Forgets the process's settings, so the next search reads them again.
void ResetProcessAutoAddressSettings();

class CNetworkScannerSearch {
public:
    // `settings` is the Settings.ini the search reads and updates (not owned;
    // null: the program's own).
    explicit CNetworkScannerSearch(lowlevel::CSettingsIni* settings = nullptr, std::string libraryIni = {});

    void LoadDetectionPort();
    void SaveDetectionPort();
    int DetectionPort() const { return m_results.DetectionPort(); }
    void SetDetectionPort(int port) { m_results.SetDetectionPort(port); }

    void Clear() { m_results.Clear(); }
    // True when at least one scanner answered.
    bool Search();
    // The same search under the discovery's name.
    bool SearchSharedScanners() { return Search(); }
    void WarnDuplicateSerials() const;
    // True when Settings.ini was changed. Unless silent, a box for each moved
    // or renamed scanner.
    bool UpdateInstalledScanners(bool silent);

    const DiscoveryList& Results() const { return m_results; }
    DiscoveryList& MutableResults() { return m_results; }
    // What the search is made of beside the adapters (the remote scan
    // server's companion table, its pause): tests put in their own.
    SharedScannerSearch& Options() { return m_options; }

private:
    lowlevel::CSettingsIni& Settings();

    lowlevel::CSettingsIni* m_settings;
    std::unique_ptr<lowlevel::CSettingsIni> m_own;
    std::string m_libraryIni;
    DiscoveryList m_results;
    SharedScannerSearch m_options;
};

// True when Settings.ini lists network scanners.
bool HasInstalledRemoteScanners(lowlevel::CSettingsIni& settings);
bool HasInstalledRemoteScanners();

// Whether `address` lies in the subnet of the adapter `adapterAddress` with
// `adapterMask` (all dotted IPv4; false when any is not an address).
bool InAdapterSubnet(const std::string& address, const std::string& adapterAddress, const std::string& adapterMask);

}  // namespace qln::spanlar
