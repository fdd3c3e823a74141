// Discovery with a real limited broadcast, adapter enumeration and ping, in
// network namespaces that the test makes itself: a child process in a fresh
// namespace holds one end of a veth pair, a grandchild in another fresh
// namespace holds the other end and runs the emulator. Nothing leaves the
// machine; the namespaces end with the processes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sched.h>
#include <sys/mount.h>

#include <fstream>
#include <string>
#include <vector>

#include "emulator/scanner_emulator.h"
#include "ethernet/ethernet_scanner.h"
#include "ethernet/network_helpers.h"
#include "ethernet_test_support.h"
#include "netns_support.h"

namespace qln::lowlevel::net {
namespace {

using plat::testing::FarEndPipes;
using plat::testing::FarNamespace;
using plat::testing::kNamespaceSkip;

constexpr char kNear[] = "169.254.77.1";
constexpr char kFar[] = "169.254.77.2";
constexpr uint16_t kDetectionPort = 58169;

// The far end: the emulator on qb; its command port goes back to the near end.
int ServeEmulator(const FarEndPipes& pipes) {
    qlnemu::EmulatorSettings s;
    s.address = kFar;
    s.discoveryAddress = "0.0.0.0";  // a broadcast reaches only sockets bound to the wildcard
    s.discoveryPort = kDetectionPort;
    s.scanners[0].hostName = "NSSCANNER";
    qlnemu::CScannerEmulator emu(s);
    if (emu.Start() != 0)
        return 4;
    const uint16_t port = emu.CommandPort(0);
    pipes.Serving(std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)});
    pipes.WaitUntilReleased();
    emu.Stop();
    return 0;
}

int NearEnd(int report) {
    if (!plat::testing::EnterOwnNetworkNamespace(report))
        return kNamespaceSkip;
    // Our own view of /sys/class/net, so that adapter types come from this namespace.
    bool ownSysfs = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;

    FarNamespace far;
    std::string started;
    switch (far.Start({"qa", "qb", kNear, kFar, 16}, ServeEmulator, report, "the emulator", 2, &started)) {
    case FarNamespace::Outcome::Serving:
        break;
    case FarNamespace::Outcome::NotServing:
        return 1;
    default:
        return kNamespaceSkip;
    }
    const uint16_t commandPort =
        static_cast<uint16_t>((static_cast<uint8_t>(started[0]) << 8) | static_cast<uint8_t>(started[1]));
    plat::testing::ReportedChecks check(report);

    // The system's adapters of this namespace: qa only (loopback is no adapter).
    std::vector<AdapterItem> adapters;
    EnumerateAdapters(adapters);
    check(adapters.size() == 1, "one adapter, got " + std::to_string(adapters.size()));
    if (!adapters.empty()) {
        check(adapters[0].address == kNear, "adapter address " + adapters[0].address);
        check(adapters[0].mask == "255.255.0.0", "adapter mask " + adapters[0].mask);
        check(adapters[0].description == "qa", "adapter description " + adapters[0].description);
        check(adapters[0].hasAddress, "adapter has an address");
        if (ownSysfs)
            check(adapters[0].type == kAdapterTypeEthernet, "adapter type " + std::to_string(adapters[0].type));
        else
            plat::testing::SayLine(report, "note: sysfs could not be mounted for the namespace; adapter type not checked");
    }

    // Discovery with the real broadcast, inside the namespaces.
    std::vector<DiscoveredScanner> found;
    for (int attempt = 0; attempt < 5 && found.empty(); ++attempt) {
        const int n = GetAdapterScanners(kNear, "255.255.0.0", kDetectionPort, found);
        check(n >= 0, "discovery ran");
    }
    check(found.size() == 1, "one scanner found, got " + std::to_string(found.size()));
    if (!found.empty()) {
        check(found[0].hostName == "NSSCANNER", "host name " + found[0].hostName);
        check(found[0].address == kFar, "address " + found[0].address);
        check(found[0].port == std::to_string(commandPort), "port " + found[0].port);
        check(found[0].adapterAddress == kNear, "adapter address of the answer");

        CEthernetScanner eth;
        ScannerRecord rec;
        qln::lowlevel::testing::PointAt(rec, found[0].address.c_str(), commandPort);
        check(eth.OpenEthernetScanner(TransportCall{1, rec}) == 0, "open the discovered scanner");
        rec.openFlag = true;
        check(eth.TestUnitReady(TransportCall{1, rec}) == 0, "TEST UNIT READY over the veth pair");
        uint32_t address = 0, mask = 0;
        check(eth.GetInterfaceAddressAndMask(TransportCall{1, rec}, address, mask), "interface of the channel");
        check(address == inet_addr(kNear) && mask == inet_addr("255.255.0.0"), "local address and mask");
    }

    // Ping (loopback only), with echo sockets allowed in this namespace.
    {
        std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
        range << "0 2147483647\n";
    }
    const PingResult ping = PingAddress("127.0.0.1", 2000);
    check(ping == PingResult::Reply, std::string("ping of loopback: ") + PingResultText(ping));
    {
        std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
        range << "1 0\n";
    }
    const PingResult refused = PingAddress("127.0.0.1", 2000);
    check(refused == PingResult::NotAvailable, std::string("ping without permission: ") + PingResultText(refused));

    return check.ExitCode();
}

TEST(EthernetNamespace, BroadcastDiscoveryAdaptersAndPing) { plat::testing::RunNamespaceTest(NearEnd); }

}  // namespace
}  // namespace qln::lowlevel::net
