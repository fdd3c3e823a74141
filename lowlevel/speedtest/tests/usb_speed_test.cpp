// The USB speed tests with scripted transfer times on the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/clock.h"
#include "speed_test_fakes.h"
#include "speedtest/scan_speed_tests.h"

namespace qln::lowlevel {
namespace {

using testing::Call;
using testing::FakeHost;
using testing::Outcome;
using testing::SpeedTestTransport;

constexpr uint32_t kMiB = 1048576;
constexpr int kIndex = 3;

struct Rig {
    explicit Rig(int type) {
        auto h = std::make_unique<FakeHost>();
        host = h.get();
        host->transports[type] = &transport;
        host->table[kIndex].type = type;
        tests.Attach(std::move(h));
    }
    plat::ScopedManualClock clock;
    SpeedTestTransport transport;
    FakeHost* host = nullptr;
    CScanSpeedTests tests{std::make_unique<CInterfaceSpeedTest>()};
};

// ---- USB scanner service -------------------------------------------------------------

struct ServiceCase {
    const char* name;
    bool supported;
    uint32_t testSize, unit;
    bool usb3;
    std::vector<Outcome> writeBuffer, scan, reads;
    uint32_t readMs;
    int measuring, window;  // expected results of the two forms
    int reads_;             // READs sent (per form)
    bool endsTestMode;      // SEND 0x80/1 at the end
};

class SpeedTestUsbService : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(SpeedTestUsbService, ResultsOfBothForms) {
    const ServiceCase& c = GetParam();
    for (bool measuring : {true, false}) {
        SCOPED_TRACE(measuring ? "measuring form" : "window form");
        Rig rig(kRecordUsbService);
        rig.host->usb3 = c.usb3;
        rig.transport.SetPage(c.supported, c.testSize, c.unit);
        rig.transport.writeBuffer.assign(c.writeBuffer.begin(), c.writeBuffer.end());
        rig.transport.scan.assign(c.scan.begin(), c.scan.end());
        rig.transport.read.assign(c.reads.begin(), c.reads.end());
        rig.transport.readMs = c.readMs;

        EXPECT_EQ(rig.tests.TestUsbServiceSpeed(kIndex, 0, measuring), measuring ? c.measuring : c.window);
        EXPECT_EQ(rig.transport.Count("Read"), c.reads_);
        const auto& calls = rig.transport.calls;
        const bool ended = !calls.empty() && calls.back().op == "Send" && calls.back().dataType == 0x80 &&
                           calls.back().qualifier == 1 && calls.back().length == 0;
        EXPECT_EQ(ended, c.endsTestMode);
        EXPECT_EQ(rig.transport.Count("Send"), c.endsTestMode ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedTestUsbService,
    ::testing::Values(
        // Not measured: 240 / (65 536 / 1 048 576) = 3840; the window form's default is 100.
        ServiceCase{"Unsupported", false, kMiB, 65536, false, {}, {}, {}, 25, 3840, 100, 0, false},
        // A unit of 0 counts as 4 MiB.
        ServiceCase{"UnitZero", false, kMiB, 0, false, {}, {}, {}, 25, 60, 100, 0, false},
        // 4 x 1 MiB in 100 ms: 40.5 MB/s -> 40; 40 units of 1 MiB -> 40 + 128.
        ServiceCase{"FourReadsIn100ms", true, kMiB, kMiB, false, {}, {}, {}, 25, 40, 168, 4, true},
        // Rounded to the nearest: 4 MiB in 60 ms is 66.7 MB/s -> 67.
        ServiceCase{"RoundsToNearest", true, kMiB, kMiB, false, {}, {}, {}, 15, 67, 195, 4, true},
        // USB 3 reads 20 times: 20 MiB in 100 ms -> 200 MB/s; window capped at 255.
        ServiceCase{"Usb3TwentyReads", true, kMiB, kMiB, true, {}, {}, {}, 5, 200, 255, 20, true},
        // Units of 256 KiB: 4 MiB in 400 ms -> 10 MB/s, 40 units/s.
        ServiceCase{"QuarterUnits", true, kMiB, 262144, false, {}, {}, {}, 100, 10, 168, 4, true},
        // The scanner refuses the test size with 0xA015: 0 in both forms.
        ServiceCase{"TestRefused", true, kMiB, kMiB, false, {{2, 0xA015}}, {}, {}, 25, 0, 0, 0, false},
        // Any other refusal: the defaults (240 / 1 and 100).
        ServiceCase{"WriteBufferFails", true, kMiB, kMiB, false, {{2, 0x2400}}, {}, {}, 25, 240, 100, 0, false},
        // A SCAN refused for no medium or after a power-on reset still measures.
        ServiceCase{"ScanNoMedium", true, kMiB, kMiB, false, {}, {{2, 0x3A01}}, {}, 25, 40, 168, 4, true},
        ServiceCase{"ScanPowerOn", true, kMiB, kMiB, false, {}, {{2, 0x2900}}, {}, 25, 40, 168, 4, true},
        // Any other SCAN failure ends the test mode and gives the defaults.
        ServiceCase{"ScanFails", true, kMiB, kMiB, false, {}, {{2, 0x2400}}, {}, 25, 240, 100, 0, true},
        // A failed READ stops the reads and gives the defaults.
        ServiceCase{"ReadFails", true, kMiB, kMiB, false, {}, {}, {{0, 0, -1, 25}, {2, 0x4700}}, 25, 240, 100, 2,
                    true},
        // No time passed: no measurement.
        ServiceCase{"NoTime", true, kMiB, kMiB, false, {}, {}, {}, 0, 240, 100, 4, true},
        // Short reads count what arrived: 4 x 512 KiB in 100 ms -> 20 MB/s.
        ServiceCase{"ShortReads", true, kMiB, kMiB, false, {}, {},
                    {{0, 0, 524288, 25}, {0, 0, 524288, 25}, {0, 0, 524288, 25}, {0, 0, 524288, 25}}, 25, 20, 148, 4,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedTestUsbServiceCommands, TestSizeWindowAndReads) {
    Rig rig(kRecordUsbService);
    rig.transport.SetPage(true, 0x00123456, kMiB);
    rig.transport.readMs = 10;
    rig.tests.TestUsbServiceSpeed(kIndex, 200, false);

    const auto ops = rig.transport.Ops();
    const std::vector<std::string> expected = {"InquiryPage", "WriteBuffer", "Scan", "Read", "Read", "Read", "Read",
                                               "Send"};
    EXPECT_EQ(ops, expected);
    const Call& wb = rig.transport.calls[1];
    EXPECT_EQ(wb.mode, 1);
    EXPECT_EQ(wb.bufferId, 0x15);
    EXPECT_EQ(wb.offset, 0xFFFFFFu);
    EXPECT_EQ(wb.data, (std::vector<uint8_t>{0x00, 0x12, 0x34, 0x56}));
    EXPECT_EQ(rig.transport.calls[2].data, std::vector<uint8_t>{0xFE});
    const Call& rd = rig.transport.calls[3];
    EXPECT_EQ(rd.length, 0x123456u);
    EXPECT_EQ(rd.dataType, 0);
    EXPECT_EQ(rd.qualifier, 0);
}

TEST(SpeedTestUsbServiceCommands, TestSizeFromTheScannerIsBounded) {
    for (uint32_t size : {0u, 0xFFFFFFFFu, 4194305u}) {
        Rig rig(kRecordUsbService);
        rig.transport.SetPage(true, size, kMiB);
        rig.transport.readMs = 10;
        rig.tests.TestUsbServiceSpeed(kIndex, 0, true);
        ASSERT_GE(rig.transport.calls.size(), 4u);
        EXPECT_EQ(rig.transport.calls[1].data, (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x00})) << size;
        EXPECT_EQ(rig.transport.calls[3].length, kMiB) << size;
    }
}

TEST(SpeedTestUsbServiceCommands, UnreadablePageGivesTheDefaults) {
    Rig rig(kRecordUsbService);
    rig.transport.SetPage(true, kMiB, kMiB);
    rig.transport.pageResult = 2;
    EXPECT_EQ(rig.tests.TestUsbServiceSpeed(kIndex, 0, true), 60);
    EXPECT_EQ(rig.tests.TestUsbServiceSpeed(kIndex, 0, false), 100);
    EXPECT_EQ(rig.transport.Count("WriteBuffer"), 0);
}

TEST(SpeedTestUsbServiceCommands, WithoutScannerObjectTheDefaultsHold) {
    CScanSpeedTests tests{std::make_unique<CInterfaceSpeedTest>()};
    EXPECT_EQ(tests.TestUsbServiceSpeed(1, 0, false), 100);
    EXPECT_EQ(tests.TestUsbStiSpeed(1, 0, false), 100);
    EXPECT_EQ(tests.TestUsbStiSpeed(1, 0, true), 0);
    EXPECT_EQ(tests.TestNetworkSpeed(1, 0xFF, true), 126);
}

// ---- USB through the still-image device ----------------------------------------------

struct StiCase {
    const char* name;
    bool supported;
    uint32_t testSize, unit;
    int requested;
    std::vector<Outcome> writeBuffer, scan, reads;
    int measuring, window;
    int reads_;  // READs sent
};

class SpeedTestUsbSti : public ::testing::TestWithParam<StiCase> {};

TEST_P(SpeedTestUsbSti, ResultsOfBothForms) {
    const StiCase& c = GetParam();
    for (bool measuring : {true, false}) {
        SCOPED_TRACE(measuring ? "measuring form" : "window form");
        Rig rig(kRecordUsbSti);
        rig.transport.SetPage(c.supported, c.testSize, c.unit);
        rig.transport.writeBuffer.assign(c.writeBuffer.begin(), c.writeBuffer.end());
        rig.transport.scan.assign(c.scan.begin(), c.scan.end());
        rig.transport.read.assign(c.reads.begin(), c.reads.end());

        EXPECT_EQ(rig.tests.TestUsbStiSpeed(kIndex, c.requested, measuring), measuring ? c.measuring : c.window);
        EXPECT_EQ(rig.transport.Count("Read"), c.reads_);
        // Every measurement that got as far as its SCAN ends the test mode.
        EXPECT_EQ(rig.transport.Count("Send"), rig.transport.Count("Scan"));
    }
}

// Units of 256 KiB (F = 4, E30 = 120); test size 3 units, so 3000 / ms units per second.
constexpr uint32_t kQuarter = 262144;
constexpr uint32_t kThreeUnits = 3 * kQuarter;

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedTestUsbSti,
    ::testing::Values(
        // 150 units/s is above 30 x F: taken as it is (150.5 -> 150; 150.5 / 4 -> 37).
        StiCase{"FastFirstMeasurement", true, kThreeUnits, kQuarter, 0, {}, {}, {{0, 0, -1, 20}}, 37, 150, 1},
        // 100 units/s is below 120: a second measurement, the larger counts.
        StiCase{"SecondLarger", true, kThreeUnits, kQuarter, 0, {}, {}, {{0, 0, -1, 30}, {0, 0, -1, 25}}, 30, 120, 2},
        StiCase{"SecondSmaller", true, kThreeUnits, kQuarter, 0, {}, {}, {{0, 0, -1, 30}, {0, 0, -1, 60}}, 25, 100, 2},
        // Both measurements fail: the requested speed (here 30 x F = 120).
        StiCase{"BothFail", true, kThreeUnits, kQuarter, 0, {}, {}, {{2, 0x4700}, {2, 0x4700}}, 30, 120, 2},
        StiCase{"BothFailRequested", true, kThreeUnits, kQuarter, 128 + 60, {}, {}, {{2, 0x4700}, {2, 0x4700}}, 15,
                60, 2},
        // A SCAN refused for any reason but no medium or power-on: no READ.
        StiCase{"ScanFails", true, kThreeUnits, kQuarter, 0, {}, {{2, 0x2400}, {2, 0x2400}}, {}, 30, 120, 0},
        StiCase{"ScanNoMedium", true, kThreeUnits, kQuarter, 0, {}, {{2, 0x3A00}}, {{0, 0, -1, 20}}, 37, 150, 1},
        // Not supported: 0 MB/s, the requested speed (or 100) for the window.
        StiCase{"Unsupported", false, kThreeUnits, kQuarter, 0, {}, {}, {}, 0, 100, 0},
        StiCase{"UnsupportedRequested", false, kThreeUnits, kQuarter, 128 + 90, {}, {}, {}, 0, 90, 0},
        // No transfer unit: the requested speed in both forms.
        StiCase{"UnitZero", true, kThreeUnits, 0, 0, {}, {}, {}, 100, 100, 0},
        StiCase{"UnitZeroRequested", true, kThreeUnits, 0, 77, {}, {}, {}, 77, 77, 0},
        // WRITE BUFFER refused: 0, or the requested speed (30 x F when none).
        StiCase{"WriteBufferFails", true, kThreeUnits, kQuarter, 0, {{2, 0x2400}}, {}, {}, 0, 120, 0},
        // A unit above 1 MiB makes the factor 0: one measurement, no division by it.
        // 2 units of 2 MiB in 10 ms -> 200 units/s -> 200.5 x 2 MiB = 401 MB/s.
        StiCase{"UnitAboveOneMiB", true, 4 * kMiB, 2 * kMiB, 0, {}, {}, {{0, 0, -1, 10}}, 401, 200, 1},
        // A fast scanner: the window form is capped at 255.
        StiCase{"CappedWindow", true, kThreeUnits, kQuarter, 0, {}, {}, {{0, 0, -1, 5}}, 150, 255, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedTestUsbStiCommands, TestSizeAndMeasurementCommands) {
    Rig rig(kRecordUsbSti);
    rig.transport.SetPage(true, 0, kQuarter);  // a test size of 0 reads 1 MiB
    rig.transport.read.push_back({0, 0, -1, 10});
    EXPECT_EQ(rig.tests.TestUsbStiSpeed(kIndex, 0, false), 255);  // 4 units in 10 ms: 400/s

    const std::vector<std::string> expected = {"InquiryPage", "WriteBuffer", "Scan", "Read", "Send"};
    EXPECT_EQ(rig.transport.Ops(), expected);
    const Call& wb = rig.transport.calls[1];
    EXPECT_EQ(wb.mode, 1);
    EXPECT_EQ(wb.bufferId, 0x15);
    EXPECT_EQ(wb.offset, 0xFFFFFFu);
    EXPECT_EQ(wb.data, (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(rig.transport.calls[2].data, std::vector<uint8_t>{254});
    EXPECT_EQ(rig.transport.calls[3].length, kMiB);
    const Call& send = rig.transport.calls[4];
    EXPECT_EQ(send.dataType, 0x80);
    EXPECT_EQ(send.qualifier, 1);
    EXPECT_EQ(send.length, 0u);
}

TEST(SpeedTestUsbStiCommands, ReadRateInUnitsPerSecond) {
    Rig rig(kRecordUsbSti);
    rig.transport.read.push_back({0, 0, 131072, 50});  // half a unit of 256 KiB in 50 ms
    EXPECT_DOUBLE_EQ(rig.tests.MeasureUsbReadRate(kIndex, kMiB, kQuarter), 10.0);
    rig.transport.read.push_back({0, 0, -1, 0});  // no time passed
    EXPECT_EQ(rig.tests.MeasureUsbReadRate(kIndex, kMiB, kQuarter), 0.0);
}

}  // namespace
}  // namespace qln::lowlevel
