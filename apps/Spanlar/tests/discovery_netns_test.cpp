// The search over all adapters with the real limited broadcast, in network
// namespaces the test makes itself: the near namespace holds two veth
// adapters; behind one an emulated network scanner, behind the other the
// remote scan server's responder, each in a namespace of its own (the two
// would share one detection port). Nothing leaves the machine; the
// namespaces end with the processes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netns_support.h"
#include "emulator/scanner_emulator.h"
#include "operator/OperatorPrompt.h"
#include "qln_test_root.h"
#include "remote/broadcast_thread.h"
#include "spanlar/Discovery.h"

namespace qln::spanlar {
namespace {

using plat::testing::FarEndPipes;
using plat::testing::FarNamespace;
using plat::testing::kNamespaceSkip;
using plat::testing::VethLink;

constexpr uint16_t kDetectionPort = 58169;

const VethLink kScannerSide{"qsa", "qsb", "10.77.1.1", "10.77.1.2", 24};
const VethLink kServerSide{"qsc", "qsd", "10.77.2.1", "10.77.2.2", 24};

// The far ends: the responder or the emulator until the near end lets go.
int ServeResponder(const FarEndPipes& pipes) {
    remote::CBroadCastThread::Options o;
    plat::testing::TempRoot root;
    o.iniPath = root.sub("Settings.ini");
    o.hostName = [] { return std::string("NSSERVER"); };
    const std::vector<remote::AccessList::Adapter> adapters{{kServerSide.farAddress, "255.255.255.0"}};
    o.accessList = [adapters] { return remote::AccessList::Default(adapters); };
    o.adapters = [adapters] { return adapters; };
    remote::CBroadCastThread responder(o);
    responder.SetScannerList("SHARED SCANNER", 58170, true);
    if (!responder.StartBroadCastThread() || responder.GetState() == remote::ThreadState::Failed)
        return 4;
    pipes.Serving();
    pipes.WaitUntilReleased();
    responder.StopBroadCastThread();
    return 0;
}

int ServeEmulator(const FarEndPipes& pipes) {
    qlnemu::EmulatorSettings s;
    s.address = kScannerSide.farAddress;
    s.discoveryAddress = "0.0.0.0";  // a broadcast reaches only sockets bound to the wildcard
    s.discoveryPort = kDetectionPort;
    s.scanners[0].hostName = "NSSCANNER";
    s.scanners[0].serial = "NSSERIAL0001";
    qlnemu::CScannerEmulator emu(s);
    if (emu.Start() != 0)
        return 4;
    pipes.Serving();
    pipes.WaitUntilReleased();
    emu.Stop();
    return 0;
}

int NearEnd(int report) {
    if (!plat::testing::EnterOwnNetworkNamespace(report))
        return kNamespaceSkip;
    FarNamespace scanner, server;  // released in reverse: the server first
    if (scanner.Start(kScannerSide, ServeEmulator, report, "the emulator") != FarNamespace::Outcome::Serving ||
        server.Start(kServerSide, ServeResponder, report, "the responder") != FarNamespace::Outcome::Serving)
        return kNamespaceSkip;
    plat::testing::ReportedChecks check(report);
    {
        op::ScriptedPrompt prompt;
        op::ScopedOperatorPrompt scope(prompt);
        SharedScannerSearch search;
        search.pauseRemoteScanServer = false;
        DiscoveryList list(kDetectionPort);
        // A freshly raised link may drop the first broadcast.
        for (int attempt = 0; attempt < 5 && list.Count() < 2; ++attempt)
            SearchSharedScanners(list, search);
        check(list.Count() == 2, "two answerers found, got " + std::to_string(list.Count()));
        bool sawScanner = false, sawServer = false;
        for (const DiscoveredScanner& e : list.Entries()) {
            if (e.hostName == "NSSCANNER") {
                sawScanner = true;
                check(e.address == kScannerSide.farAddress, "scanner address " + e.address);
                check(e.adapterAddress == kScannerSide.nearAddress, "scanner adapter " + e.adapterAddress);
                check(e.kind == "eth" && e.serial == "NSSERIAL0001", "scanner kind and serial " + e.kind + " " + e.serial);
            } else if (e.hostName == "NSSERVER") {
                sawServer = true;
                check(e.address == kServerSide.farAddress, "server address " + e.address);
                check(e.adapterAddress == kServerSide.nearAddress, "server adapter " + e.adapterAddress);
                check(e.model == "SHARED SCANNER" && e.port == "58170" && e.available == 1,
                      "server entry " + e.model + " " + e.port);
            }
        }
        check(sawScanner && sawServer, "both the emulator and the responder listed");
        check(prompt.Asked().empty(), "no warning");
    }
    return check.ExitCode();
}

TEST(DiscoveryNamespaces, BroadcastReachesScannerAndRemoteScanServer) {
    plat::testing::RunNamespaceTest(NearEnd);
}

}  // namespace
}  // namespace qln::spanlar
