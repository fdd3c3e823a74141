// The scanner list and the opens over the real network transport and
// discovery, against emulated scanners on loopback addresses. Discovery is
// sent to the emulator's address only, from an adapter list the test gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emulator/scanner_emulator.h"
#include "ethernet/ethernet_scanner.h"
#include "ethernet/network_discovery.h"
#include "ethernet/network_helpers.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_results.h"
#include "scanner_list_support.h"

namespace qln::lowlevel::testing {
namespace {

// The log is searched from its beginning, so a hit says only that the command arrived at some
// point. That is enough here because each emulator serves a single row of the table.
bool Logged(const qlnemu::CScannerEmulator& emu, uint8_t opcode) {
    for (const auto& e : emu.CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == opcode)
            return true;
    return false;
}

TEST(ScannerOpenEthernet, DiscoveredAndRegisteredScannersAreListedOpenedAndClosed) {
    ListTestRoot root;
    qlnemu::EmulatorSettings shared;  // answers discovery
    shared.address = "127.0.0.2";
    shared.discoveryAddress = "127.0.0.2";
    shared.scanners[0].hostName = "SHAREDEMU";
    qlnemu::CScannerEmulator discovered(shared);
    ASSERT_EQ(discovered.Start(), 0);
    qlnemu::EmulatorSettings entered;  // registered by hand
    entered.address = "127.0.0.3";
    // Keeps this emulator out of the search, so its scanner can get into the list only through the
    // settings entry.
    entered.discovery = false;
    qlnemu::CScannerEmulator registered(entered);
    ASSERT_EQ(registered.Start(), 0);

    // Written after both emulators have started, since the text carries the ports they report.
    root.WriteSettings("[SharedScanner]\nDetectionPort=" + std::to_string(discovered.DiscoveryPort()) +
                       "\n[RemoteScanners]\nUse=2\n[Scanner2]\nIP=127.0.0.3\nHostName=entered\nPort=" +
                       std::to_string(registered.CommandPort(0)) + "\n");

    net::NetworkHelperOptions o;
    o.discoveryTargets = {"127.0.0.2"};
    o.hostName = "LISTTESTHOST";
    o.discoveryWindowMs = 400;
    o.adapters = [] {
        net::AdapterItem a;
        a.address = "127.0.0.1";
        a.mask = "255.0.0.0";
        a.description = "test adapter";
        a.type = net::kAdapterTypeEthernet;
        a.hasAddress = true;
        return std::vector<net::AdapterItem>{a};
    };
    net::ScopedNetworkHelpers scope(o);

    ScannerListSettings settings;
    settings.autoIp = "127.0.0.1";
    settings.autoMask = "255.";
    // A plain variable stands behind the owner slot. Both are declared before the scanner, whose
    // configuration points to the slot, so they are destroyed after it.
    uint32_t owner = 0;
    CMemoryOwnerSlot slot(&owner);
    BasicSTIScannerConfig cfg;
    cfg.ethernet = std::make_unique<CEthernetScanner>();
    // The still-image lister succeeds with an empty list, so the network scanners get numbers 1
    // and 2, the discovered one before the registered one.
    cfg.listSource = std::make_unique<CScannerList>(settings, std::make_unique<CNetworkDiscovery>(),
                                                    [](auto& out) { return out.clear(), true; });
    cfg.ownerSlot = &slot;
    BasicSTIScanner scanner(std::move(cfg));
    ASSERT_EQ(scanner.scanOpenLib(), kScanOk);

    const struct {
        int index;
        const char* address;
        const char* name;
        const qlnemu::CScannerEmulator* emulator;
        bool autoFound;
    } cases[] = {
        {1, "127.0.0.2", "SHAREDEMU", &discovered, true},
        {2, "127.0.0.3", "entered", &registered, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_EQ(scanner.scanGetHardwareType(c.index), kRecordNetwork);
        char text[64] = {};
        ASSERT_EQ(scanner.scanGetHostName(c.index, text, sizeof text), 0);
        EXPECT_STREQ(text, c.name);
        EXPECT_EQ(scanner.IsAutoConfigured(c.index), c.autoFound);
        EXPECT_EQ(scanner.Table()[c.index].port, c.emulator->CommandPort(0));
        EXPECT_GE(ScannerHandleTable().ConvertToApiScannerHandle(c.index), 100);

        ASSERT_EQ(scanner.scanOpenScanner(c.index), kScanOk);
        EXPECT_EQ(scanner.scanTestUnitReady(c.index), kScanOk);
        uint8_t inquiry[36] = {};
        ASSERT_EQ(scanner.scanInquiry(c.index, inquiry, sizeof inquiry), kScanOk);
        // The product name of standard INQUIRY data starts at byte 16; the comparison covers the
        // 15 characters of the expected text.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 16), 15), "QLN EMU SCANNER");
        // Opcode 0x00 is TEST UNIT READY and 0x12 is INQUIRY. Finding them in the log of this
        // row's emulator shows that the scanner number led to the right address and port.
        EXPECT_TRUE(Logged(*c.emulator, 0x00));
        EXPECT_TRUE(Logged(*c.emulator, 0x12));
        EXPECT_EQ(scanner.scanCloseScanner(c.index), kScanOk);
        // Closing has to drop both the open mark and the socket; either one left behind would make
        // the record look connected.
        EXPECT_FALSE(scanner.Table()[c.index].openFlag.load());
        EXPECT_EQ(scanner.Table()[c.index].socket.load(), kNoSocket);
    }
    EXPECT_EQ(scanner.scanGetHardwareType(3), kRecordEmpty);
    registered.Stop();
    discovered.Stop();
}

}  // namespace
}  // namespace qln::lowlevel::testing
