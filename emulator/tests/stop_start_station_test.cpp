// The stop-start transport of a test station (station_stop_start.cpp) and the
// 45-degree lines of the movement checks (slanted_lines.h): commanded stops,
// a scanner that stops by itself while it is not read, the step of each
// restart in the picture and the records that tell it, driven through the
// station's command areas against scans without stops.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "emulated_scanner.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "emulator/slanted_lines.h"
#include "platform/clock.h"

using namespace qlnemu;

namespace {

std::array<std::uint8_t, 16> Cdb(std::initializer_list<std::uint8_t> bytes) {
    std::array<std::uint8_t, 16> a{};
    std::size_t i = 0;
    for (auto b : bytes) a[i++] = b;
    return a;
}

void Put(std::uint8_t* d, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) d[k] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - k)));
}

std::uint32_t Get32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 | std::uint32_t{d[at + 2]} << 8 | d[at + 3];
}

struct Station {
    explicit Station(const ScannerSettings::Optics::StopStart& stops, bool records = true) {
        ScannerSettings s;
        s.serial = "OPTICS000001";
        s.optics.noise = false;
        s.optics.sheet = optics::SheetKind::StopStart;
        s.optics.stopStart = stops;
        if (records) s.inquiryBytes.push_back({0xC0, 65, {0x70}});
        EXPECT_TRUE(ApplyOpticsPreset("cis-current", s));
        scanner = std::make_unique<CEmulatedScanner>(0, s, 1000);
    }
    std::uint8_t Run(std::array<std::uint8_t, 16> area, const std::vector<std::uint8_t>& data,
                     std::vector<std::uint8_t>* in = nullptr) {
        Requester who;
        who.connection = 1;
        const Plan p = scanner->Begin(who, area);
        if (in) *in = p.dataIn;
        std::uint8_t status = p.first[9];
        if (p.expectData && status == 0) {
            CommandLogEntry log;
            status = scanner->Finish(who, area, data, log)[9];
        }
        return status;
    }
    std::uint8_t StopStart(std::uint32_t interval, bool more) {
        auto a = Cdb({0x2A, 0, 0x8A, 0, 0, 2});
        a[8] = 5;
        std::vector<std::uint8_t> d(5, 0);
        Put(d.data(), interval, 4);
        d[4] = more ? 1 : 0;
        return Run(a, d);
    }
    // A gray page-mode window of `lines` lines at dpi from y inches, started.
    void Start(double x, double width, double y, int lines, int dpi) {
        EXPECT_EQ(Run(Cdb({0x31, 0x02}), {}), 0);
        std::vector<std::uint8_t> d(100, 0);
        d[7] = 92;
        Put(&d[10], static_cast<std::uint32_t>(dpi), 2);
        Put(&d[12], static_cast<std::uint32_t>(dpi), 2);
        Put(&d[14], static_cast<std::uint32_t>(std::lround(x * 1200)), 4);
        Put(&d[18], static_cast<std::uint32_t>(std::lround(y * 1200)), 4);
        Put(&d[22], static_cast<std::uint32_t>(std::lround(width * 1200)), 4);
        Put(&d[26], static_cast<std::uint32_t>(lines * 1200 / dpi), 4);
        d[33] = 2;
        d[34] = 8;
        auto window = Cdb({0x24});
        window[8] = static_cast<std::uint8_t>(d.size());
        EXPECT_EQ(Run(window, d), 0);
        EXPECT_EQ(Run(Cdb({0x1B, 0, 0, 0, 1}), {0}), 0);
        pixels = static_cast<std::uint32_t>(std::lround(width * dpi));
    }
    std::vector<std::uint8_t> Read(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length) {
        auto a = Cdb({0x28, 0, type, 0, static_cast<std::uint8_t>(qualifier >> 8), static_cast<std::uint8_t>(qualifier)});
        Put(&a[6], length, 3);
        std::vector<std::uint8_t> in;
        Run(a, {}, &in);
        return in;
    }
    std::vector<std::uint8_t> Lines(std::uint32_t lines) { return Read(0, 0, lines * pixels); }
    std::uint32_t Position() { return Get32(Read(0x80, 0, 21), 2); }

    std::unique_ptr<CEmulatedScanner> scanner;
    std::uint32_t pixels = 0;
};

// Line i of a picture of `pixels` columns.
std::vector<std::uint8_t> Line(const std::vector<std::uint8_t>& picture, std::uint32_t pixels, std::uint64_t i) {
    const auto at = picture.begin() + static_cast<std::ptrdiff_t>(i * pixels);
    return {at, at + pixels};
}

}  // namespace

TEST(SlantedLines, TheFootprintsShareOfInkIsExact) {
    optics::SlantedBand band;
    band.top = 0, band.height = 10, band.left = 0, band.right = 10;
    band.pitch = 0.2, band.width = 0.02;
    band.ground = {1, 1, 1};
    band.ink = {0, 0, 0};
    band.clear = {{5.0, 5.5}};
    band.solid = {{5.2, 5.23}};
    struct Case {
        double x0, x1, y0, y1, share;
    } cases[] = {
        {0.201, 0.209, 0.001, 0.009, 1.0},   // x + y within [0.2, 0.22): ink
        {0.10, 0.15, 0.0, 0.01, 0.0},        // between two lines
        {1.0, 1.2, 3.0, 3.001, 0.1},         // one pitch along the row: the duty
        {1.0, 1.001, 3.0, 3.2, 0.1},         // one pitch along the column
        {5.05, 5.15, 0.0, 0.2, 0.0},         // the clear margin
        {5.2, 5.23, 2.0, 2.1, 1.0},          // the solid line
        {5.19, 5.24, 2.0, 2.1, 0.6},         // the solid line and clear paper beside it
        {10.1, 10.3, 0.0, 0.2, 0.0},         // beyond the band's right end
    };
    for (const Case& c : cases) {
        const double mean = band.Mean(c.x0, c.x1, c.y0, c.y1).g;
        EXPECT_NEAR(1.0 - mean, c.share, 1e-9) << c.x0 << " " << c.y0;
    }
}

TEST(StopStartStation, CommandedStopsMoveThePictureByTheStepAndAreRecorded) {
    const int dpi = 300, lines = 600;
    Station even({});
    even.Start(15.0, 1.0, 5.0, lines + 20, dpi);
    const auto truth = even.Lines(lines + 20);
    struct Case {
        std::uint32_t interval;
        bool more;
        std::vector<std::uint64_t> restarts;
    } cases[] = {{150, true, {150, 300, 450}}, {300, false, {300}}, {0, true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        Station st({.stepRows = 2});
        ASSERT_EQ(st.StopStart(c.interval, c.more), 0);
        st.Start(15.0, 1.0, 5.0, lines, dpi);
        const auto picture = st.Lines(lines);
        ASSERT_EQ(picture.size(), static_cast<std::size_t>(lines) * st.pixels);
        // Line i shows what the even scan showed 2 rows further on per restart before it.
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(lines); i += 7) {
            std::uint64_t shift = 0;
            for (const std::uint64_t r : c.restarts) shift += i >= r ? 2 : 0;
            ASSERT_EQ(Line(picture, st.pixels, i), Line(truth, even.pixels, i + shift)) << i;
        }
        const auto info = st.Read(0x80, 0xF0, 596);
        ASSERT_EQ(info.size(), 596u);
        ASSERT_EQ(Get32(info, 4), c.restarts.size() + 1);
        EXPECT_EQ(Get32(info, 12), 11u);
        for (std::size_t j = 0; j < c.restarts.size(); ++j) {
            EXPECT_EQ(Get32(info, 48 + 44 * (j + 1)), j + 1);
            EXPECT_EQ(Get32(info, 48 + 44 * (j + 1) + 4), c.restarts[j]);
        }
    }
}

TEST(StopStartStation, AnUnreadScannerStopsAtItsBufferEndAndStepsWhenReadAgain) {
    plat::ScopedManualClock clock;
    const int dpi = 300;
    Station even({});
    even.Start(15.0, 1.0, 5.0, 420, dpi);
    const auto truth = even.Lines(420);
    Station st({.stepRows = 3, .bufferLines = 200, .linesPerSecond = 100, .statusByte96 = 1});
    st.Start(15.0, 1.0, 5.0, 400, dpi);
    const auto first = st.Lines(50);
    const std::uint32_t start = st.Position();
    // Filling its buffer at 100 lines a second, then standing still.
    clock.clock().Advance(1000);
    const std::uint32_t filling = st.Position();
    clock.clock().Advance(1000);
    const std::uint32_t full = st.Position();
    clock.clock().Advance(1000);
    EXPECT_EQ(start, 50u * 1200 / dpi);
    EXPECT_EQ(filling, 150u * 1200 / dpi);
    EXPECT_EQ(full, 250u * 1200 / dpi);
    EXPECT_EQ(st.Position(), full);
    const auto rest = st.Lines(350);
    // Line 250 on shows the sheet 3 rows further on.
    EXPECT_EQ(Line(rest, st.pixels, 249 - 50), Line(truth, even.pixels, 249));
    EXPECT_EQ(Line(rest, st.pixels, 250 - 50), Line(truth, even.pixels, 253));
    EXPECT_EQ(Line(rest, st.pixels, 399 - 50), Line(truth, even.pixels, 402));
    const auto info = st.Read(0x80, 0xF0, 596);
    ASSERT_EQ(Get32(info, 4), 2u);
    EXPECT_EQ(Get32(info, 48 + 44 + 4), 250u);
    // Byte 96 of a long status read is the preset's.
    EXPECT_EQ(st.Read(0x80, 0, 97).at(96), 1);
    EXPECT_EQ(first.size(), 50u * st.pixels);
}

TEST(StopStartStation, WithoutTheInformationByteTheReadIsNotAnswered) {
    Station st({}, false);
    st.Start(15.0, 1.0, 5.0, 100, 300);
    (void)st.Lines(100);
    EXPECT_NE(st.Read(0x80, 0xF0, 596).size(), 596u);
    // A short command is refused.
    auto a = Cdb({0x2A, 0, 0x8A, 0, 0, 2});
    a[8] = 3;
    EXPECT_NE(st.Run(a, {0, 0, 1}), 0);
}
