// The speed tests plugged into a real scanner object: SET WINDOW and the speed
// test command reach them on the command thread, inside the device-lock frame,
// and what they measure ends up in the window.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_results.h"
#include "speed_test_fakes.h"
#include "speedtest/scan_speed_tests.h"

namespace qln::lowlevel {
namespace {

using testing::SpeedTestTransport;

constexpr int kUsbSti = 1;
constexpr int kService = 2;
constexpr int kNetwork = 3;

class ListSource final : public IScannerListSource {
public:
    explicit ListSource(int networkSocket) : m_socket(networkSocket) {}
    int RebuildScannerList(CScannerTable& table) override {
        table.Reset();
        table[kUsbSti].type = kRecordUsbSti;
        table[kService].type = kRecordUsbService;
        table[kNetwork].type = kRecordNetwork;
        table[kNetwork].socket = m_socket;
        return 3;
    }
    int RecoverScannerList(CScannerTable&, int) override { return kScanConnectionLost; }
    int GetNextScanner(CScannerTable& t, int& index, int& isOpen, int first) override {
        return m_walk.GetNextScanner(t, index, isOpen, first);
    }
    int GetScannerInfo(CScannerTable& t, int index, int& a, int& b, int& open) override {
        return m_walk.GetScannerInfo(t, index, a, b, open);
    }
    bool HasNoOfStiScannersChanged(CScannerTable&) override { return false; }

private:
    int m_socket;
    CNullScannerListSource m_walk;
};

class FixedInterfaceTest final : public IInterfaceSpeedTest {
public:
    explicit FixedInterfaceTest(int measured) : speed(measured) {}
    int TestSpeedTcp(const SpeedTestEndpoints&, int, int) override { return ++calls, speed; }
    int TestSpeedUdp(const SpeedTestEndpoints&, int, bool) override { return ++calls, speed; }
    int calls = 0;
    int speed;
};

// A connected loopback socket pair as the network scanner's command channel.
struct Channel {
    Channel() {
        int fds[2] = {-1, -1};
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        fds[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fds[0], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        client = fds[0];
    }
    ~Channel() {
        ::close(client);
        ::close(listener);
    }
    int listener = -1;
    int client = -1;
};

struct ScannerRig {
    ScannerRig() {
        BasicSTIScannerConfig config;
        auto make = [](std::unique_ptr<IScannerTransport>& slot) {
            auto t = std::make_unique<SpeedTestTransport>();
            SpeedTestTransport* raw = t.get();
            slot = std::move(t);
            return raw;
        };
        usb = make(config.usbSti);
        service = make(config.usbService);
        ethernet = make(config.ethernet);
        config.listSource = std::make_unique<ListSource>(channel.client);
        config.ownerSlot = &slot;
        auto net = std::make_unique<FixedInterfaceTest>(70);
        interfaceTest = net.get();
        scanner = MakeScannerWithSpeedTests(std::move(config), std::move(net));
    }
    ~ScannerRig() { scanner.reset(); }

    // A window list whose descriptor is long enough to carry the speed byte.
    std::vector<uint8_t> Window(uint8_t speed) const {
        std::vector<uint8_t> w(80, 0);
        w[7] = 72;
        w[68] = speed;
        return w;
    }

    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    Channel channel;
    uint32_t ownerField = 0;
    CMemoryOwnerSlot slot{&ownerField};
    SpeedTestTransport* usb = nullptr;
    SpeedTestTransport* service = nullptr;
    SpeedTestTransport* ethernet = nullptr;
    FixedInterfaceTest* interfaceTest = nullptr;
    std::unique_ptr<BasicSTIScanner> scanner;
};

// On a USB 3 connection of the scanner service the test reads 20 times: the
// scanner object asks the service's transport.
TEST(SpeedTestScanner, ServiceScannerOnUsb3ReadsTwentyTimes) {
    ScannerRig rig;
    rig.service->SetPage(true, 943719, 1048576);
    rig.service->readMs = 10;
    rig.service->usb3 = true;
    ASSERT_EQ(rig.scanner->scanOpenScanner(kService), 0);
    EXPECT_TRUE(rig.scanner->IsScannerUsb3Connected(kService));
    EXPECT_GT(rig.scanner->scanSpeedTest(kService), 0);
    EXPECT_EQ(rig.service->Count("Read"), 20);
}

// The display name of a service scanner carries the service's connection
// text: the scanner object asks the service's transport, for service
// scanners only.
TEST(SpeedTestScanner, ConnectionTextComesFromTheServiceTransport) {
    ScannerRig rig;
    rig.service->connectionText = "3";
    rig.usb->connectionText = "2";
    EXPECT_EQ(rig.scanner->GetUsbServiceConnectionText(kService), "3");
    EXPECT_EQ(rig.scanner->GetUsbServiceConnectionText(kUsbSti), " ") << "not a service scanner";
    EXPECT_EQ(rig.scanner->GetUsbServiceConnectionText(-1), " ");
}

TEST(SpeedTestScanner, ServiceScannerWindowTakesThePercentOfTheMeasuredSpeed) {
    ScannerRig rig;
    // 4 reads of 943 719 bytes in 40 ms: 90 units of 1 MiB per second, 218 as a window speed.
    rig.service->SetPage(true, 943719, 1048576);
    rig.service->readMs = 10;
    ASSERT_EQ(rig.scanner->scanOpenScanner(kService), 0);

    auto window = rig.Window(50);
    ASSERT_EQ(rig.scanner->scanSetWindow(kService, window.data(), static_cast<int>(window.size())), 0);
    ASSERT_GT(rig.service->lastWindow.size(), 68u);
    EXPECT_EQ(rig.service->lastWindow[68], 173);  // (90 x 50 + 50) / 100 + 128
    EXPECT_EQ(rig.service->Count("Read"), 4);

    // The measured speed is kept for the next window of the same scanner.
    window = rig.Window(0);
    ASSERT_EQ(rig.scanner->scanSetWindow(kService, window.data(), static_cast<int>(window.size())), 0);
    EXPECT_EQ(rig.service->lastWindow[68], 218);
    EXPECT_EQ(rig.service->Count("Read"), 4);

    // The client's own speed test measures megabytes per second.
    EXPECT_EQ(rig.scanner->scanSpeedTest(kService), 90);
    EXPECT_EQ(rig.service->Count("Read"), 8);
}

TEST(SpeedTestScanner, StillImageScannerWindowTakesThePercentOfTheMeasuredSpeed) {
    ScannerRig rig;
    // 9 units of 256 KiB in 100 ms: 90 units/s, below 30 x 4, so measured twice.
    rig.usb->SetPage(true, 9 * 262144, 262144);
    rig.usb->readMs = 100;
    ASSERT_EQ(rig.scanner->scanOpenScanner(kUsbSti), 0);

    auto window = rig.Window(50);
    ASSERT_EQ(rig.scanner->scanSetWindow(kUsbSti, window.data(), static_cast<int>(window.size())), 0);
    ASSERT_GT(rig.usb->lastWindow.size(), 68u);
    EXPECT_EQ(rig.usb->lastWindow[68], 173);  // (50 x 90 + 50) / 100 + 128
    EXPECT_EQ(rig.usb->Count("Read"), 2);

    EXPECT_EQ(rig.scanner->scanSpeedTest(kUsbSti), 22);  // 90.5 units / 4 units per MiB
}

TEST(SpeedTestScanner, NetworkScannerWindowTakesTheInterfaceSpeed) {
    ScannerRig rig;
    rig.scanner->SetGigabitProperties(kNetwork, 0x24);
    ASSERT_EQ(rig.scanner->scanOpenScanner(kNetwork), 0);

    auto window = rig.Window(0);
    ASSERT_EQ(rig.scanner->scanSetWindow(kNetwork, window.data(), static_cast<int>(window.size())), 0);
    ASSERT_GT(rig.ethernet->lastWindow.size(), 68u);
    EXPECT_EQ(rig.ethernet->lastWindow[68], 70 + 128);
    EXPECT_EQ(rig.scanner->NetworkSpeed(), 70);
    EXPECT_EQ(rig.interfaceTest->calls, 1);

    EXPECT_EQ(rig.scanner->scanSpeedTest(kNetwork), 70);
    EXPECT_EQ(rig.interfaceTest->calls, 2);
}

// Whatever path runs the interface test, the scanner object keeps the measured
// speed: the next protocol manager is built with it.
TEST(SpeedTestScanner, NetworkSpeedTestResultIsKeptByTheScannerObject) {
    struct Case {
        const char* what;
        uint8_t properties;
        int measured;
        int window;        // -1: the client's speed test instead of SET WINDOW
        int speedByte;     // expected window speed byte
        int networkSpeed;  // expected NetworkSpeed() afterwards
    };
    const Case cases[] = {
        {"speed test, udp", 0x04, 55, -1, 0, 55},
        {"speed test, tcp", 0x24, 42, -1, 0, 42},
        {"window in MB/s, udp, slower link", 0x04, 70, 128 + 100, 128 + 70, 70},
        {"window in MB/s, tcp, faster link", 0x24, 90, 128 + 60, 128 + 60, 90},
        {"window in MB/s, nothing measured", 0x04, 0, 128 + 60, 128 + 1, 1},
        {"unknown window speed", 0x04, 33, 120, 120, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScannerRig rig;
        rig.interfaceTest->speed = c.measured;
        rig.scanner->SetGigabitProperties(kNetwork, c.properties);
        ASSERT_EQ(rig.scanner->scanOpenScanner(kNetwork), 0);
        if (c.window < 0) {
            EXPECT_EQ(rig.scanner->scanSpeedTest(kNetwork), c.measured);
        } else {
            auto window = rig.Window(static_cast<uint8_t>(c.window));
            ASSERT_EQ(rig.scanner->scanSetWindow(kNetwork, window.data(), static_cast<int>(window.size())), 0);
            ASSERT_GT(rig.ethernet->lastWindow.size(), 68u);
            EXPECT_EQ(rig.ethernet->lastWindow[68], c.speedByte);
        }
        EXPECT_EQ(rig.interfaceTest->calls, 1);
        EXPECT_EQ(rig.scanner->NetworkSpeed(), c.networkSpeed);
    }
}

}  // namespace
}  // namespace qln::lowlevel
