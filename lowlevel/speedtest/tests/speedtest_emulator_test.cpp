// The interface speed test against the network scanner emulator on loopback:
// the test alone over TCP and UDP, and the whole scanner object (network
// transport, scanner list, speed tests) whose SET WINDOW carries what the test
// measured to the scanner.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

#include "emulator/scanner_emulator.h"
#include "emulator_client.h"
#include "ethernet/ethernet_scanner.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_results.h"
#include "scanner_list_support.h"
#include "speedtest/interface_speed_test.h"
#include "speedtest/scan_speed_tests.h"

namespace qln::lowlevel::testing {
namespace {

// Each test starts an emulator on one loopback address, points the code under test at its command
// port from another, and compares the measured speed with the one the emulated line was set to
// carry. The first two tests drive the interface test directly. The last goes through the scanner
// object and reads the emulator's command log to see which speed byte arrived. The emulator has to
// be started before its port is used, since the endpoints and the ini file are built from that
// port.
constexpr const char* kScannerAddress = "127.0.0.3";
constexpr const char* kLocalAddress = "127.0.0.1";

// The port goes in as a host-order number and is converted here. Port 0, used for the local end,
// lets the system pick a free one.
sockaddr_in Address(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Discovery is off, so a test must supply the address itself. Only the first emulated scanner is
// configured, which is why the tests ask for port and statistics of scanner 0.
qlnemu::EmulatorSettings Emulated(uint8_t properties, uint16_t lineSpeed) {
    qlnemu::EmulatorSettings s;
    s.address = kScannerAddress;
    s.discovery = false;
    s.scanners[0].gigabitProperties = properties;
    s.scanners[0].gigabitLineSpeed = lineSpeed;
    return s;
}

TEST(SpeedTestEmulator, InterfaceTestFindsWhatTheLineCarries) {
    const struct {
        const char* what;
        bool tcp;
        uint16_t line;      // 0: the line carries any speed
        int requested;
        int expected;
        uint64_t requests;  // speed test requests the scanner saw
    } cases[] = {
        {"tcp, fast line", true, 0, 110, 100, 1},
        {"tcp, 40 MB/s line", true, 40, 110, 40, 1},
        {"udp, fast line", false, 0, 110, 110, 1},
        {"udp, 30 MB/s line: 110, 60, 30", false, 30, 110, 30, 3},
        {"udp, requested lower", false, 0, 50, 50, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::testing::TempRoot root;
        // The two property bytes differ only in bit 0x20, which is set for the TCP rows here and
        // in the scanner object test.
        qlnemu::CScannerEmulator emu(Emulated(c.tcp ? 0x24 : 0x04, c.line));
        ASSERT_EQ(emu.Start(), 0);
        InterfaceSpeedTestConfig config;
        // Nothing is remembered: the stored speed reads as 0 and a new result is dropped, so no
        // row can start from the speed another row found.
        config.storedSpeed = [](int) -> int16_t { return 0; };
        config.storeSpeed = [](int, int16_t) {};
        CInterfaceSpeedTest test(config);
        SpeedTestEndpoints ends;
        ends.scanner = Address(kScannerAddress, emu.CommandPort(0));
        ends.local = Address(kLocalAddress, 0);
        const int speed = c.tcp ? test.TestSpeedTcp(ends, c.requested, 100) : test.TestSpeedUdp(ends, c.requested, false);
        EXPECT_EQ(speed, c.expected);
        // Checks the path as well as the result: the 30 MB/s UDP line must take exactly three
        // requests, the other rows one.
        EXPECT_EQ(emu.ImageDataStatistics(0).speedTests, c.requests);
        emu.Stop();
    }
}

TEST(SpeedTestEmulator, UdpTestPacketsLostOnTheWayLowerTheSpeed) {
    plat::testing::TempRoot root;
    qlnemu::CScannerEmulator emu(Emulated(0x04, 0));
    ASSERT_EQ(emu.Start(), 0);
    qlnemu::Faults f;
    f.dropPermille = 500;
    // A fixed seed keeps the choice of dropped packets repeatable from run to run.
    f.faultSeed = 7;
    emu.SetFaults(0, f);
    InterfaceSpeedTestConfig config;
    CInterfaceSpeedTest test(config);
    SpeedTestEndpoints ends;
    ends.scanner = Address(kScannerAddress, emu.CommandPort(0));
    ends.local = Address(kLocalAddress, 0);
    // Half of every burst is lost: the test walks the whole table down and
    // ends at speed 1, still losing packets.
    EXPECT_EQ(test.TestSpeedUdp(ends, 110, false), 0);
    // Shows that packets really were dropped, so the 0 above is not taken for the result of some
    // other failure.
    EXPECT_GT(emu.ImageDataStatistics(0).droppedDatagrams, 0u);
    emu.Stop();
}

// The speed byte of the SET WINDOW that reached the emulator, -1 without one.
int WindowSpeedSeen(const qlnemu::CScannerEmulator& emu) {
    int seen = -1;
    // The loop runs through the whole log, so the last matching SET WINDOW wins.
    for (const auto& e : emu.CommandLog()) {
        const auto at = e.note.find(" speed ");
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x24 && at != std::string::npos)
            seen = std::stoi(e.note.substr(at + 7));
    }
    return seen;
}

// A window byte of 128 or more asks for byte - 128 MB/s, and the line caps it: 228 asks for 100, a
// 40 MB/s line gives 40, so 168 is sent. A smaller byte is a percentage of the measured speed: 50
// on that line gives 20, sent as 148.
TEST(SpeedTestEmulator, ScannerObjectAsksForTheMeasuredSpeed) {
    const struct {
        const char* what;
        uint8_t properties;
        uint16_t line;
        uint8_t windowSpeed;
        int expectedByte;
        int expectedSpeed;
    } cases[] = {
        {"tcp, 100 MB/s asked, 40 carried", 0x24, 40, 128 + 100, 128 + 40, 40},
        {"udp, 100 MB/s asked, 30 carried", 0x04, 30, 128 + 100, 128 + 30, 30},
        {"udp, 20 MB/s asked, 30 carried", 0x04, 30, 128 + 20, 128 + 20, 20},
        {"tcp, half of 40 MB/s", 0x24, 40, 50, 128 + 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ListTestRoot root;
        qlnemu::CScannerEmulator emu(Emulated(c.properties, c.line));
        ASSERT_EQ(emu.Start(), 0);
        // Written before scanOpenLib, because the scanner list learns of the emulator from this
        // file.
        root.WriteSettings(std::string("[RemoteScanners]\nUse=1\n[Scanner1]\nIP=") + kScannerAddress +
                           "\nHostName=speed\nPort=" + std::to_string(emu.CommandPort(0)) + "\n");
        ScannerListSettings settings;
        settings.autoIp = kLocalAddress;
        settings.autoMask = "255.";
        uint32_t owner = 0;
        // The slot points at owner and the configuration points at the slot, so both are declared
        // ahead of the scanner and outlive it.
        CMemoryOwnerSlot slot(&owner);
        BasicSTIScannerConfig cfg;
        cfg.ethernet = std::make_unique<CEthernetScanner>();
        cfg.listSource = std::make_unique<CScannerList>(settings, std::make_unique<FakeDiscovery>(),
                                                        [](auto& out) { return out.clear(), true; });
        cfg.ownerSlot = &slot;
        auto scanner = MakeScannerWithSpeedTests(std::move(cfg));
        ASSERT_EQ(scanner->scanOpenLib(), kScanOk);
        int index = -1;
        // Takes the first network record instead of assuming its index; index stays -1 when there
        // is none, and the assertion below stops the test.
        for (int i = kFirstScannerIndex; i <= kLastScannerIndex && index < 0; ++i)
            if (scanner->scanGetHardwareType(i) == kRecordNetwork)
                index = i;
        ASSERT_GT(index, 0);
        ASSERT_EQ(scanner->scanOpenScanner(index), kScanOk);
        // The object gets the same property byte as the emulator, before the window whose speed
        // depends on it.
        scanner->SetGigabitProperties(static_cast<unsigned>(index), c.properties);

        auto window = emutest::Window(300, 300, 0, 0, 1200, 1200, 2, 8);
        // Guards the write to byte 68, the speed byte, below.
        ASSERT_GT(window.size(), 71u);
        window[68] = c.windowSpeed;
        ASSERT_EQ(scanner->scanSetWindow(index, window.data(), static_cast<int>(window.size())), kScanOk);
        EXPECT_EQ(WindowSpeedSeen(emu), c.expectedByte);
        EXPECT_EQ(scanner->NetworkSpeed(), c.expectedSpeed);
        // A lower bound only, as a UDP row may need several requests to step down to the line's
        // speed.
        EXPECT_GE(emu.ImageDataStatistics(0).speedTests, 1u);

        // The client's own speed test reports the line's speed as well.
        EXPECT_EQ(scanner->scanSpeedTest(index), c.line);
        // The measurement replaces the speed left by the window: in the 20 MB/s row it goes from
        // 20 to 30, so the window checks must come first.
        EXPECT_EQ(scanner->NetworkSpeed(), c.line);
        EXPECT_EQ(scanner->scanCloseScanner(index), kScanOk);
        // Destroyed while the emulator still runs, so the client side is gone before its peer
        // stops.
        scanner.reset();
        emu.Stop();
    }
}

}  // namespace
}  // namespace qln::lowlevel::testing
