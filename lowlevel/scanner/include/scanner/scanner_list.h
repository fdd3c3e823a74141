// The scanner list: which scanners the process can use, in a fixed order of
// sources (still-image devices, the USB scanner service's scanner, network
// scanners found by discovery, network scanners registered in Settings.ini),
// the walk over it for the clients, the scanner information, and the recovery
// of a USB scanner that came back under another device instance.
//
// A build asks every source first and collects the result aside; only then is
// the table replaced, in one step under its write lock, so a thread that reads
// the table sees the old list or the new one. Devices that old records still
// hold are given back through their transports before the records are
// overwritten. Each scanner of a new list is registered in the process's handle
// table (API handles shared by every process) after the table was replaced.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device_list.h"
#include "scanner/scanner_record.h"
#include "scanner/scanner_seams.h"

namespace qln::lowlevel {

inline constexpr char kUsbServiceScannerKey[] = "Cypress Scanner #1";
inline constexpr uint32_t kRegisteredPingMs = 2000;

// One network adapter of the computer.
struct NetworkAdapter {
    std::string address;      // first IPv4 address, dotted
    std::string mask;
    std::string description;
    int type = 0;             // the adapter's type number (6: Ethernet, 71: wireless ...)
    bool hasAddress = false;  // address is not "0.0.0.0"
};

// One answer to the discovery broadcast.
struct DiscoveredScanner {
    std::string hostName;  // field 2 of the answer
    std::string address;   // the sender's address, dotted
    std::string name;      // field 3
    std::string port;      // field 4: TCP port of the command channel, as text
    std::string adapterAddress;
    std::string adapterMask;
};

// Discovery and the network helpers the list needs. Contract as the network
// transport's helpers: EnumerateAdapters never fails (no adapter: one
// "0.0.0.0" item); GetAdapterScanners appends answers and returns their
// number, or -1 when discovery could not run on that adapter; PingScanner
// answers within its time-out. Called on the thread that builds the list.
class INetworkDiscovery {
public:
    virtual ~INetworkDiscovery() = default;
    virtual void EnumerateAdapters(std::vector<NetworkAdapter>& adapters) = 0;
    virtual int GetAdapterScanners(const std::string& adapterAddress, const std::string& adapterMask, int port,
                                   std::vector<DiscoveredScanner>& list) = 0;
    virtual bool PingScanner(const std::string& address, uint32_t timeoutMs) = 0;
};

// No network discovery in this build: no adapter to search, no ping answer.
class CNoNetworkDiscovery final : public INetworkDiscovery {
public:
    void EnumerateAdapters(std::vector<NetworkAdapter>& adapters) override;
    int GetAdapterScanners(const std::string&, const std::string&, int, std::vector<DiscoveredScanner>&) override {
        return -1;
    }
    bool PingScanner(const std::string&, uint32_t) override { return false; }
};

// The still-image device list: fills `out` in the catalogue's order; false when
// the list cannot be read. Empty: the platform's device catalogue.
using StillImageLister = std::function<bool(std::vector<plat::devices::StillImageDevice>& out)>;

// Settings of the list (the library ini's [IP] keys, read by the library's
// start-up and scanOpenLib).
struct ScannerListSettings {
    std::string autoIp = "169.254.";        // [IP] AutoIP
    std::string autoMask = "255.255.0.0";   // [IP] AutoMask
    std::string autoAdapterType = "6";      // [IP] AutoAdapterType: comma-separated types, or "*"
    bool enforceDns = false;                // [IP] ENFORCE_DNS "ON"
    int ipTimeoutSecs = 3;                  // [IP] IP_TIMEOUT_SECS, see ClampIpTimeout

    // 0 or less becomes 15, more than 120 becomes 120.
    static int ClampIpTimeout(int seconds);
    // The [IP] keys of an ini file (defaults for what is missing).
    static ScannerListSettings FromIni(const std::string& iniPath);
};

struct ScannerListTotals {
    uint32_t sti = 0;         // g_dwStiTotal
    uint32_t usbService = 0;  // g_dwCypressTotal
    uint32_t autoIp = 0;      // g_dwAutoIPTotal
    uint32_t registered = 0;  // g_dwNumberOfIPScanners
    uint32_t Sum() const { return sti + usbService + autoIp + registered; }
};

class CScannerList final : public IScannerListSource {
public:
    explicit CScannerList(ScannerListSettings settings = {}, std::unique_ptr<INetworkDiscovery> discovery = nullptr,
                          StillImageLister stillImage = {});

    void Attach(const ScannerListContext& context) override { m_context = context; }
    int RebuildScannerList(CScannerTable& table) override;
    int RecoverScannerList(CScannerTable& table, int index) override;
    int GetNextScanner(CScannerTable& table, int& index, int& isOpen, int first) override;
    int GetScannerInfo(CScannerTable& table, int index, int& info1, int& info2, int& isOpen) override;
    bool HasNoOfStiScannersChanged(CScannerTable& table) override;

    ScannerListTotals Totals() const;
    int WalkPosition() const { return m_walkPosition.load(); }
    // Internal name of the still-image device of scanner index (1-based); empty
    // when the index has none.
    std::string StillImageName(int index) const;

    // Resolves a registered scanner's host name (ENFORCE_DNS picks the name
    // over a dotted address). Texts are cut to 127 characters. False when a
    // name had to be resolved and could not be.
    bool ResolveScanner(std::string& name, std::string& address) const;
    // A registered scanner that did not accept a connection still counts when
    // it answers a ping and its reverse name begins with the entry's name.
    bool IsRegisteredScannerReachable(const std::string& address, const std::string& name);

private:
    struct Staged;
    struct RegisteredEntry {
        std::string name;
        std::string address;
        std::string port;
        bool serialEmpty = false;
        bool resolved = false;
    };

    bool ListStillImageDevices(std::vector<plat::devices::StillImageDevice>& out);
    bool GetStiScannerList(Staged& staged);
    void CountUsbServiceScanners(Staged& staged);
    void FindAutomaticScanners(Staged& staged);
    void BuildScannerList(Staged& staged);
    bool BuildStaged(Staged& staged);
    int Commit(CScannerTable& table, Staged& staged);

    ScannerListSettings m_settings;
    std::unique_ptr<INetworkDiscovery> m_discovery;
    StillImageLister m_stillImage;
    ScannerListContext m_context;

    mutable std::mutex m_mx;  // totals and the device list copy
    ScannerListTotals m_totals;
    std::vector<plat::devices::StillImageDevice> m_devices;  // entry i-1 is scanner i
    std::atomic<int> m_walkPosition{0};
};

}  // namespace qln::lowlevel
