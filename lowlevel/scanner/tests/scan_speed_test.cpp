// The speed-byte rules of SET WINDOW, as tables, and through the scanner object.
#include <gtest/gtest.h>

#include "scanner/scan_speed.h"
#include "scanner/scanner_results.h"
#include "scanner_test_support.h"

namespace qln::lowlevel::testing {
namespace {

struct UsbStiCase {
    int value;
    bool longDescriptor;
    int measured;
    int expected;  // -1: unchanged
    bool measures;
};

// The measurement goes in as a callback, so the test can tell a rule that measures from one that
// settles the byte without it. A speed is stored with 128 added: V = 200 asks for 72, which stays
// 200 when 90 was measured and drops to 50 + 128 = 178 when only 50 was.
TEST(ScanSpeed, UsbStillImageRules) {
    const UsbStiCase cases[] = {
        {50, true, 90, 173, true},    // (50 x 90 + 50) / 100 + 128
        {0, true, 130, 250, true},    // default: capped at 122
        {50, false, 90, 218, true},   // short descriptor: 100 % of the measured speed
        {200, true, 90, 200, true},   // speed 72 below the measured 90
        {200, true, 50, 178, true},   // capped at the measured speed
        {100, true, 300, 172, true},  // the measured value's low byte (44)
        {255, true, 90, -1, false},
        {110, true, 90, -1, false},
        {127, true, 90, -1, false},
        {128, true, 90, -1, false},   // an application error, left alone
    };
    for (const auto& c : cases) {
        // Starts false for each row and is set only by the callback, since 255, 110, 127 and 128
        // must come back unchanged without costing a measurement.
        bool called = false;
        auto out = UsbStiSpeedByte(c.value, c.longDescriptor, [&] {
            called = true;
            return c.measured;
        });
        EXPECT_EQ(out.byte, c.expected) << "V=" << c.value << " T=" << c.measured;
        EXPECT_EQ(called, c.measures) << "V=" << c.value;
    }
}

// The measured value is already a speed byte here, so 218 means speed 90. V = 200 asks for 72 and
// is left alone; V = 230 asks for 102 and is cut to 218. Unlike the still-image rule, 128 takes
// the measured byte.
TEST(ScanSpeed, UsbServiceRules) {
    const struct {
        int value, measured, expected;
    } cases[] = {
        {50, 218, 173},   // (90 x 50 + 50) / 100 + 128
        {0, 218, 218},
        {128, 200, 200},
        {200, 218, -1},   // already at most the measured speed
        {230, 218, 218},
        {10, 100, 126},   // truncation toward zero: (-280 + 50) / 100 = -2
        {255, 218, -1},
        {110, 218, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsbServiceSpeedByte(c.value, c.measured), c.expected) << "V=" << c.value << " T=" << c.measured;
}

// B = 0 leaves the byte alone, and a negative B supplies the speed itself: V = 200 with B = -40
// gives 40 + 128 = 168, where the measured 50 would have given 178. Over TCP, 50 % of the cached
// 80 is 40, so the byte is 168; a measurement slipping in would bring up the 999.
TEST(ScanSpeed, NetworkRules) {
    const struct {
        int value, testBeforeScan;
        bool tcp;
        int cache, measured;
        int byte, fullSpeed, networkSpeed;  // networkSpeed -1: not set by the rule
    } cases[] = {
        {200, 1, false, 0, 50, 178, 0, -1},
        {255, 1, false, 0, 300, -1, 1, -1},
        {200, 0, false, 0, 50, -1, 0, 72},
        {200, -40, false, 0, 50, 168, 0, 40},
        {110, 1, false, 0, 77, -1, 0, 77},
        {50, 1, false, 0, 100, 178, 0, 50},
        {0, 1, false, 0, 0, 129, 0, 1},     // nothing measured: 100 / H
        {50, -30, false, 0, 100, 158, 0, 30},
        {50, 1, true, 80, 999, 168, 0, 40},  // TCP: the cached speed, no test
    };
    for (const auto& c : cases) {
        NetworkSpeedInput in;
        in.value = c.value;
        in.testBeforeScan = c.testBeforeScan;
        in.tcp = c.tcp;
        in.cache = c.cache;
        in.measure = [&](int) { return c.measured; };
        auto out = NetworkSpeedByte(in);
        EXPECT_EQ(out.byte, c.byte) << "V=" << c.value << " B=" << c.testBeforeScan;
        EXPECT_EQ(out.fullSpeed, c.fullSpeed) << "V=" << c.value;
        // For a speed the rule must not set, the flag is checked, because the number itself then
        // says nothing.
        if (c.networkSpeed < 0)
            EXPECT_FALSE(out.setsNetworkSpeed) << "V=" << c.value;
        else
            EXPECT_EQ(out.networkSpeed, c.networkSpeed) << "V=" << c.value;
    }
}

// Answers with fixed speeds and counts the USB measurements. The counter lives outside because the
// rig takes ownership of this object, and it has to outlive the rig.
class FixedSpeeds final : public IScanSpeedTests {
public:
    FixedSpeeds(int usb, int service, std::atomic<int>* calls) : m_usb(usb), m_service(service), m_calls(calls) {}
    int TestUsbStiSpeed(int, int, bool) override {
        ++*m_calls;
        return m_usb;
    }
    int TestUsbServiceSpeed(int, int, bool) override {
        ++*m_calls;
        return m_service;
    }
    int TestNetworkSpeed(int, int, bool) override { return 0; }

private:
    int m_usb, m_service;
    std::atomic<int>* m_calls;
};

// Builds a zeroed list with the descriptor length in byte 7 and the speed in byte 68. The length
// must be at least 8; up to a length of 68 there is no speed byte and the argument is dropped.
std::vector<uint8_t> Window(int length, uint8_t descriptor, uint8_t speed) {
    std::vector<uint8_t> w(static_cast<size_t>(length), 0);
    w[7] = descriptor;
    if (length > 68)
        w[68] = speed;
    return w;
}

TEST(ScanSpeed, SetWindowWritesTheSpeedByteForTheTransportAndTheCaller) {
    plat::testing::TempRoot root;
    std::atomic<int> tests{0};
    ScannerRig rig({{1, kRecordUsbSti}, {2, kRecordUsbService}, {3, kRecordScsiSti}}, kDefaultCommandWaitMs,
                   std::make_unique<FixedSpeeds>(90, 218, &tests));
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    ASSERT_EQ(rig.scanner->scanOpenScanner(2), 0);
    ASSERT_EQ(rig.scanner->scanOpenScanner(3), 0);

    // 50 % of the measured 90 is 45, so byte 68 becomes 45 + 128 = 173, both in the caller's
    // buffer and in what the device receives. This call also fills the cache that the next one
    // relies on.
    auto w = Window(72, 60, 50);
    ASSERT_EQ(rig.scanner->scanSetWindow(1, w.data(), static_cast<int>(w.size())), 0);
    EXPECT_EQ(w[68], 173);
    EXPECT_EQ(rig.usb->LastWindow().at(68), 173);
    auto again = Window(72, 60, 0);
    ASSERT_EQ(rig.scanner->scanSetWindow(1, again.data(), static_cast<int>(again.size())), 0);
    EXPECT_EQ(again[68], 218) << "min(122, 90) from the cached measurement";
    EXPECT_EQ(tests.load(), 1) << "the measurement is cached for the scanner";

    auto s = Window(72, 60, 50);
    ASSERT_EQ(rig.scanner->scanSetWindow(2, s.data(), static_cast<int>(s.size())), 0);
    EXPECT_EQ(s[68], 173);

    auto scsi = Window(72, 60, 50);
    ASSERT_EQ(rig.scanner->scanSetWindow(3, scsi.data(), static_cast<int>(scsi.size())), 0);
    EXPECT_EQ(scsi[68], 50) << "SCSI windows keep their speed";

    auto shortList = Window(60, 60, 0);
    ASSERT_EQ(rig.scanner->scanSetWindow(1, shortList.data(), static_cast<int>(shortList.size())), 0);
    EXPECT_EQ(rig.usb->LastWindow().size(), 60u) << "a list without byte 68 is not written past its end";
}

}  // namespace
}  // namespace qln::lowlevel::testing
