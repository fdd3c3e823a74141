// The network search against emulated network scanners on loopback: three
// scanners answer from one emulator, one of them installed with an old
// address; a second emulator on another loopback address stands for the
// scanner that moved there. And the computer's own adapters: a link-local
// veth adapter (Ethernet) in a namespace of the test's own, an emulator
// answering in another, searched or passed over by the library ini's type
// list.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>

#include "emulator/scanner_emulator.h"
#include "ethernet/network_helpers.h"
#include "netns_support.h"
#include "operator/OperatorPrompt.h"
#include "settings_test_support.h"
#include "spanlar/windows/NetworkScannerSearch.h"

namespace {

using namespace qln::spanlar;
namespace net = qln::lowlevel::net;

constexpr char kProbe[] = "127.0.0.1";

uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, kProbe, &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

qlnemu::EmulatorSettings Emulator(const char* address, uint16_t port, std::vector<std::string> serials) {
    qlnemu::EmulatorSettings s;
    s.address = address;
    s.discoveryAddress = address;
    s.discoveryPort = port;
    s.scanners.assign(serials.size(), qlnemu::ScannerSettings{});
    for (size_t i = 0; i < serials.size(); ++i)
        s.scanners[i].serial = serials[i];
    return s;
}

TEST(NetworkSearchEmulated, ThreeScannersAreFoundAndTheMovedOneFollows) {
    settings_test::FreshRoot root;
    ResetProcessAutoAddressSettings();
    const uint16_t port = FreeUdpPort();
    qlnemu::CScannerEmulator first(Emulator("127.0.0.2", port, {"EMU000000001", "EMU000000002"}));
    qlnemu::CScannerEmulator moved(Emulator("127.0.0.3", port, {"EMU000000077"}));
    ASSERT_EQ(first.Start(), 0);
    ASSERT_EQ(moved.Start(), 0);
    net::NetworkHelperOptions o;
    o.adapters = [] {
        return std::vector<net::AdapterItem>{{kProbe, "255.0.0.0", "lo-test", net::kAdapterTypeEthernet, true}};
    };
    o.discoveryTargets = {"127.0.0.2", "127.0.0.3"};
    o.discoveryWindowMs = 300;
    o.hostName = "OWNHOST";
    net::ScopedNetworkHelpers helpers(o);

    qln::lowlevel::CSettingsIni ini;
    ini.SetSharedScannerDetectionPort(port);
    ASSERT_TRUE(ini.AddRemoteScanner("127.0.0.9", "5000", "OLDHOST", "Model", "EMU000000077", "Emulated Scanner 1"));
    CNetworkScannerSearch search(&ini);
    search.Options().pauseRemoteScanServer = false;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    ASSERT_TRUE(search.Search());
    EXPECT_EQ(search.Results().Count(), 3);
    EXPECT_TRUE(prompt.Asked().empty()) << "no serial twice";
    EXPECT_TRUE(search.UpdateInstalledScanners(false));
    qln::lowlevel::CSettingsIni reread;
    EXPECT_EQ(reread.GetRemoteScannerIp(1), "127.0.0.3");
    EXPECT_EQ(reread.GetRemoteScannerHostName(1), "QLNEMU-1");
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text,
              "The IP address of the scanner Emulated Scanner 1 was changed to 127.0.0.3.\nPlease note this, if you "
              "use the IP address to select the scanner.");
    first.Stop();
    moved.Stop();
    ResetProcessAutoAddressSettings();
}

// ---- the computer's own adapters ----

constexpr char kNear[] = "169.254.79.1";
constexpr char kFar[] = "169.254.79.2";
constexpr uint16_t kNamespaceDetectionPort = 58169;

struct OwnAdapterCase {
    const char* types;  // AutoAdapterType as the library ini has it
    bool searched;      // the veth adapter (type 6) is searched
};

int ServeEmulator(const plat::testing::FarEndPipes& pipes) {
    qlnemu::EmulatorSettings s = Emulator(kFar, kNamespaceDetectionPort, {"EMUNS0000001"});
    // Broadcasts reach a socket bound to any address only.
    s.discoveryAddress = "0.0.0.0";
    qlnemu::CScannerEmulator far(s);
    if (far.Start() != 0)
        return 4;
    pipes.Serving();
    pipes.WaitUntilReleased();
    far.Stop();
    return 0;
}

int SearchOwnAdapters(int report, const std::string& libraryIni) {
    if (!plat::testing::EnterOwnNetworkNamespace(report))
        return plat::testing::kNamespaceSkip;
    // sysfs shows the devices of the network namespace that mounted it: one
    // of this namespace's own, in a mount namespace of the child's own, so
    // that the adapters' types are read as on a computer (else the veth
    // device has no type file and counts as "other").
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) {
        plat::testing::SayLine(report, std::string("cannot mount a sysfs of the namespace: ") + std::strerror(errno));
        return plat::testing::kNamespaceSkip;
    }
    plat::testing::FarNamespace far;
    switch (far.Start({"qsa", "qsb", kNear, kFar, 16}, ServeEmulator, report, "the emulator")) {
    case plat::testing::FarNamespace::Outcome::Serving:
        break;
    case plat::testing::FarNamespace::Outcome::NotServing:
        return 1;
    default:
        return plat::testing::kNamespaceSkip;
    }
    plat::testing::ReportedChecks check(report);
    // The adapters as the computer lists them, not a stand-in's list.
    bool vethListed = false;
    std::string listed;
    for (const net::AdapterItem& a : net::SystemAdapters()) {
        vethListed = vethListed || (a.address == kNear && a.type == net::kAdapterTypeEthernet);
        listed += " " + a.description + " " + a.address + "/" + a.mask + " type " + std::to_string(a.type) + ";";
    }
    check(vethListed, "the veth adapter is not listed as an Ethernet adapter with " + std::string(kNear) + ":" + listed);
    for (const OwnAdapterCase& c : {OwnAdapterCase{"6", false}, OwnAdapterCase{"71", true},
                                    OwnAdapterCase{"*", false}, OwnAdapterCase{"24,6", false}}) {
        std::ofstream(libraryIni) << "[IP]\nAutoIP=169.254.\nAutoMask=255.255.\nAutoAdapterType=" << c.types << "\n";
        ResetProcessAutoAddressSettings();
        qln::lowlevel::CSettingsIni ini;
        ini.SetSharedScannerDetectionPort(kNamespaceDetectionPort);
        int found = 0;
        // A searched adapter gets three tries (a datagram may be lost); one
        // passed over gets the same, so that no answer is not the luck of one.
        for (int attempt = 0; attempt < 3 && found == 0; ++attempt) {
            CNetworkScannerSearch search(&ini, libraryIni);
            search.Options().pauseRemoteScanServer = false;
            search.Search();
            for (const auto& r : search.Results().Entries())
                found += r.address == kFar && r.serial == "EMUNS0000001" ? 1 : 0;
        }
        check(found == (c.searched ? 1 : 0), std::string("AutoAdapterType=") + c.types + ": " +
                                                  std::to_string(found) + " answers of the far emulator");
    }
    ResetProcessAutoAddressSettings();
    return check.ExitCode();
}

TEST(NetworkSearchOwnAdapters, ALinkLocalEthernetAdapterIsSearchedOnlyWhenItsTypeIsNotListed) {
    settings_test::FreshRoot root;
    const std::string libraryIni = root.path("QlnLowLevel64.INI").string();
    plat::testing::RunNamespaceTest([&](int report) { return SearchOwnAdapters(report, libraryIni); });
}

}  // namespace
