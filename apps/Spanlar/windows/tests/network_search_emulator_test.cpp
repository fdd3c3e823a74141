// The network search against emulated network scanners on loopback: three
// scanners answer from one emulator, one of them installed with an old
// address; a second emulator on another loopback address stands for the
// scanner that moved there.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "emulator/scanner_emulator.h"
#include "ethernet/network_helpers.h"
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

}  // namespace
