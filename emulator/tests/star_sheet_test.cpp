// The star test sheet (slanted_lines.h) seen through a moving window with the
// transport's wobble: the sideways wobble moves the wide line and every thin
// line by its columns, the feed wobble moves only the thin lines (across, by
// its rows) and the horizontal lines (along); the truth's segment values and
// even rows; data type 138 as the star test reads and writes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "emulated_scanner.h"
#include "emulator/carriage_wobble.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "emulator/slanted_lines.h"
#include "platform/clock.h"

using namespace qlnemu;

namespace star_sheet {

std::array<std::uint8_t, 16> Cdb(std::initializer_list<std::uint8_t> bytes) {
    std::array<std::uint8_t, 16> a{};
    std::size_t i = 0;
    for (auto b : bytes) a[i++] = b;
    return a;
}

void Put(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) d[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - k)));
}

struct Station {
    explicit Station(const optics::CarriageWobble& wobble,
                     std::vector<ScannerSettings::Optics::ReadSpeed> readSpeeds = {}) {
        ScannerSettings s;
        s.serial = "OPTICS000214";
        s.optics.noise = false;
        s.optics.sheet = optics::SheetKind::StarTest;
        s.optics.carriageWobble = wobble;
        s.optics.readSpeeds = std::move(readSpeeds);
        EXPECT_TRUE(ApplyOpticsPreset("cis-current", s));
        widthInch = OpticsConfigOf(s).cameras * OpticsConfigOf(s).cameraInch;
        scanner = std::make_unique<CEmulatedScanner>(0, s, 1000);
    }
    std::uint8_t Run(std::array<std::uint8_t, 16> area, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>* in = nullptr) {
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
    // A gray page-mode window (inches) scanned at dpi; its picture.
    std::vector<std::uint8_t> Scan(double x, double width, double y, double length, int dpi, int& pixels) {
        const std::uint32_t bytes = Start(x, width, y, length, dpi, pixels);
        std::vector<std::uint8_t> picture = Read(bytes);
        EXPECT_EQ(picture.size(), bytes);
        return picture;
    }
    // The window set and the scan started; the picture's bytes.
    std::uint32_t Start(double x, double width, double y, double length, int dpi, int& pixels) {
        EXPECT_EQ(Run(Cdb({0x31, 0x02}), {}), 0);
        std::vector<std::uint8_t> d(100, 0);
        d[7] = 92;
        Put(d, 10, static_cast<std::uint32_t>(dpi), 2);
        Put(d, 12, static_cast<std::uint32_t>(dpi), 2);
        Put(d, 14, static_cast<std::uint32_t>(std::lround(x * 1200)), 4);
        Put(d, 18, static_cast<std::uint32_t>(std::lround(y * 1200)), 4);
        Put(d, 22, static_cast<std::uint32_t>(std::lround(width * 1200)), 4);
        Put(d, 26, static_cast<std::uint32_t>(std::lround(length * 1200)), 4);
        d[33] = 2;
        d[34] = 8;
        auto window = Cdb({0x24});
        window[8] = static_cast<std::uint8_t>(d.size());
        EXPECT_EQ(Run(window, d), 0);
        EXPECT_EQ(Run(Cdb({0x1B, 0, 0, 0, 1}), {0}), 0);
        pixels = static_cast<int>(std::lround(width * dpi));
        const auto lines = static_cast<std::uint32_t>(std::lround(length * dpi));
        return lines * static_cast<std::uint32_t>(pixels);
    }
    // One image READ of up to that many bytes: what it hands out.
    std::vector<std::uint8_t> Read(std::uint32_t bytes) {
        auto read = Cdb({0x28, 0, 0});
        read[6] = static_cast<std::uint8_t>(bytes >> 16), read[7] = static_cast<std::uint8_t>(bytes >> 8),
        read[8] = static_cast<std::uint8_t>(bytes);
        std::vector<std::uint8_t> picture;
        EXPECT_EQ(Run(read, {}, &picture), 0);
        return picture;
    }
    std::unique_ptr<CEmulatedScanner> scanner;
    double widthInch = 0;
};

// The centre of the ink in columns [a, b) of a line: each pixel weighted by
// how much darker than the paper it is (the paper itself weighs nothing).
double Centre(const std::vector<std::uint8_t>& picture, int pixels, int line, double a, double b) {
    const int x0 = std::max(0, static_cast<int>(std::floor(a))), x1 = std::min(pixels, static_cast<int>(std::ceil(b)));
    const std::uint8_t* row = picture.data() + static_cast<std::size_t>(line) * static_cast<std::size_t>(pixels);
    double paper = 0;
    for (int x = x0; x < x1; ++x) paper = std::max<double>(paper, row[x]);
    double w = 0, s = 0;
    for (int x = x0; x < x1; ++x) {
        const double dark = paper - row[x];
        w += dark, s += dark * (x + 0.5);
    }
    return w > 0 ? s / w : -1;
}

// The dark runs of a line (below mid grey), their middles.
std::vector<double> Runs(const std::vector<std::uint8_t>& picture, int pixels, int line) {
    std::vector<double> at;
    int start = -1;
    for (int x = 0; x <= pixels; ++x) {
        const bool dark = x < pixels && picture[static_cast<std::size_t>(line) * static_cast<std::size_t>(pixels) + static_cast<std::size_t>(x)] < 128;
        if (dark && start < 0) start = x;
        if (!dark && start >= 0) at.push_back((start + x) / 2.0), start = -1;
    }
    return at;
}

constexpr int kDpi = 250;

struct WobbleCase {
    double rows, period, columns, sidePeriod;
};

class StarSheetWobble : public ::testing::TestWithParam<WobbleCase> {};

TEST_P(StarSheetWobble, EachLineShowsTheSheetWhereTheWobbleMovesIt) {
    const WobbleCase c = GetParam();
    const optics::CarriageWobble wobble{c.rows, c.period, c.columns, c.sidePeriod};
    Station even(optics::CarriageWobble{});
    Station moved(wobble);
    // From 0.3 inch left of the wide line to past the last thin line.
    const double x = even.widthInch / 2 - 0.3, width = 1.4, y = 3.0, length = 0.6;
    int pixels = 0;
    const std::vector<std::uint8_t> a = even.Scan(x, width, y, length, kDpi, pixels);
    const std::vector<std::uint8_t> b = moved.Scan(x, width, y, length, kDpi, pixels);
    const int lines = static_cast<int>(a.size()) / pixels;
    const double wide = 0.3 * kDpi, bandLeft = wide + optics::kStarTestFirstInch * kDpi,
                 bandRight = wide + optics::kStarTestLastInch * kDpi;
    int thin = 0;
    for (int i = 0; i < lines; ++i) {
        const double dx = wobble.ColumnsAt(static_cast<std::uint64_t>(i)), dy = wobble.RowsAt(static_cast<std::uint64_t>(i));
        // The wide line moves sideways only.
        const double w0 = Centre(a, pixels, i, wide - 10, wide + 10);
        EXPECT_NEAR(w0, wide, 0.6) << i;
        EXPECT_NEAR(Centre(b, pixels, i, w0 + dx - 10, w0 + dx + 10), w0 + dx, 0.15) << i;
        // A thin line at column c - i on the sheet shows at c - (i + dy) + dx.
        for (double e : Runs(a, pixels, i)) {
            if (e < bandLeft + 12 || e > bandRight - 12) continue;
            const double t0 = Centre(a, pixels, i, e - 8, e + 8);
            EXPECT_NEAR(Centre(b, pixels, i, t0 + dx - dy - 8, t0 + dx - dy + 8), t0 + dx - dy, 0.15) << i << " " << e;
            ++thin;
        }
    }
    EXPECT_GT(thin, lines / 2);
}

INSTANTIATE_TEST_SUITE_P(Wobbles, StarSheetWobble,
                         ::testing::Values(WobbleCase{0, 0, 1.5, 40}, WobbleCase{0, 0, -2.5, 64},
                                           WobbleCase{2, 50, 0, 0}, WobbleCase{1, 30, 2, 45}));

TEST(StarSheetTruth, SegmentValuesAreTenTimesTheMeanSquareOfWhatTheLineShows) {
    struct Case {
        optics::CarriageWobble wobble;
        double expected, within;
    } cases[] = {
        // Sideways, 3 periods in the drift's 81 rows: little of it is taken off.
        {{0, 0, 1.0, 27}, 5.0, 0.05},
        {{0.8, 20, 0, 0}, 3.2, 0.05},
        // The same sine across and along: the 45-degree line does not move,
        // only the wide line's drift is left (81 rows hold 3 periods).
        {{1.0, 27, 1.0, 27}, 0.0, 0.02},
        {{}, 0.0, 1e-12},
    };
    for (const Case& c : cases) {
        const optics::StarTestTruth t = optics::StarTestTruthOf(c.wobble, 900);
        ASSERT_EQ(t.x.size(), 900u);
        EXPECT_NEAR(t.x[100], c.wobble.ColumnsAt(100), 1e-12);
        EXPECT_NEAR(t.y[100], c.wobble.RowsAt(100), 1e-12);
        EXPECT_NEAR(t.SegmentValue(100, 640), c.expected, c.within * std::max(c.expected, 1.0));
    }
    EXPECT_EQ(optics::StarTestTruthOf({}, 1).SegmentValue(0, 1), 0.0);
}

// The horizontal lines left of the wide line: a millimetre apart, each seen
// at the row whose even-transport row (the truth's EvenRow) is where the even
// transport shows it, and moved sideways by the line's sideways wobble.
TEST(StarSheetTruth, HorizontalLinesLieWhereTheFeedMovesThem) {
    const optics::CarriageWobble wobble{1.5, 70, 2.0, 45};
    Station even(optics::CarriageWobble{});
    Station moved(wobble);
    // From half an inch left of the wide line to 0.1 inch right of it.
    const double left = 0.5;
    int pixels = 0;
    const std::vector<std::uint8_t> a = even.Scan(even.widthInch / 2 - left, 0.6, 3.0, 0.6, kDpi, pixels);
    const std::vector<std::uint8_t> b = moved.Scan(even.widthInch / 2 - left, 0.6, 3.0, 0.6, kDpi, pixels);
    const int lines = static_cast<int>(a.size()) / pixels;
    const auto at = [&](const std::vector<std::uint8_t>& p, int x, int y) {
        return static_cast<double>(p[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels) + static_cast<std::size_t>(x)]);
    };
    // The lines crossing a column 0.2 inch left of the wide line: the centre
    // of each dark run's ink (runs cut by the picture's ends left out).
    const int column = static_cast<int>(std::lround((left - 0.2) * kDpi));
    const auto rows = [&](const std::vector<std::uint8_t>& p) {
        std::vector<double> centres;
        for (int y = 1; y < lines - 1; ++y) {
            if (at(p, column, y) >= 128 || at(p, column, y - 1) < 128) continue;
            int e = y;
            while (e < lines - 1 && at(p, column, e) < 128) ++e;
            if (e >= lines - 5) break;
            if (y < 4) {
                y = e;
                continue;
            }
            double w = 0, sum = 0;
            for (int k = std::max(y - 4, 0); k < std::min(e + 4, lines); ++k) {
                const double dark = std::max(0.0, 230.0 - at(p, column, k));
                w += dark, sum += dark * (k + 0.5);
            }
            centres.push_back(sum / w);
            y = e;
        }
        return centres;
    };
    const std::vector<double> ra = rows(a), rb = rows(b);
    ASSERT_GE(ra.size(), 12u);  // 0.6 inch
    const double pitch = optics::kStarTestRungPitchInch * kDpi;
    for (std::size_t k = 1; k < ra.size(); ++k) EXPECT_NEAR(ra[k] - ra[k - 1], pitch, 0.15) << k;
    // The middle of a line's ends along its centre row.
    const auto middle = [&](const std::vector<std::uint8_t>& p, double centre) {
        const int y = static_cast<int>(centre);
        const double paper = at(p, 2, y), ink = at(p, column, y), level = (paper + ink) / 2;
        double l = -1, r = -1;
        for (int x = 1; x < pixels && r < 0; ++x) {
            const double u = at(p, x - 1, y), v = at(p, x, y);
            if (l < 0 && u >= level && v < level) l = x - 0.5 + (u - level) / (u - v);
            if (l >= 0 && u < level && v >= level) r = x - 0.5 + (level - u) / (v - u);
        }
        return (l + r) / 2;
    };
    const optics::StarTestTruth truth = optics::StarTestTruthOf(wobble, static_cast<std::uint64_t>(lines));
    int matched = 0;
    double moves = 0;
    for (double r : rb) {
        const double e = truth.EvenRow(r);
        const auto near = std::min_element(ra.begin(), ra.end(), [&](double u, double v) { return std::fabs(u - e) < std::fabs(v - e); });
        EXPECT_NEAR(*near, e, 0.2) << r;
        moves = std::max(moves, std::fabs(*near - r));
        const double dx = wobble.ColumnsAt(static_cast<std::uint64_t>(r));
        EXPECT_NEAR(middle(b, r), middle(a, *near) + dx, 0.3) << r;
        ++matched;
    }
    EXPECT_GE(matched, 12);
    // The feed wobble moved them (by up to its 1.5 rows).
    EXPECT_GT(moves, 1.0);
    // The middle on an even transport: 0.225 inch left of the wide line.
    EXPECT_NEAR(middle(a, ra[3]), (left - (optics::kStarTestRungFarInch + optics::kStarTestRungNearInch) / 2) * kDpi, 0.3);
}

TEST(StarSheet, DataType138ReadsZeroAtStartThenWhatWasLastSent) {
    Station st(optics::CarriageWobble{});
    auto read = Cdb({0x28, 0, 138, 0, 0, 0, 0, 0, 4});
    std::vector<std::uint8_t> in;
    ASSERT_EQ(st.Run(read, {}, &in), 0);
    EXPECT_EQ(in, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    const std::vector<std::uint8_t> sent = {0xE8, 0x03, 0, 0};  // 1000, little-endian as the star test writes it
    ASSERT_EQ(st.Run(Cdb({0x2A, 0, 138, 0, 0, 0, 0, 0, 4}), sent), 0);
    ASSERT_EQ(st.Run(read, {}, &in), 0);
    EXPECT_EQ(in, sent);
}

// The read timing: a window's image reads hand out the lines the paper has
// passed at its speed (2 inches per second at 250 dpi: one line per 2 ms).
TEST(StarSheet, ImageReadsHandOutTheLinesThePaperHasPassed) {
    plat::ScopedManualClock manual;
    Station st(optics::CarriageWobble{}, {{7, 9.0}, {0, 2.0}});
    int pixels = 0;
    const std::uint32_t bytes = st.Start(st.widthInch / 2 - 0.2, 0.4, 3.0, 0.4, kDpi, pixels);
    const std::uint32_t line = static_cast<std::uint32_t>(pixels);
    std::uint32_t got = 0;
    for (int round = 0; got < bytes && round < 200; ++round) {
        manual.clock().Advance(40);
        const std::uint32_t before = got;
        got += static_cast<std::uint32_t>(st.Read(bytes - got).size());
        // 40 ms: 20 more lines (the last read what is left).
        if (got < bytes) EXPECT_EQ(got - before, 20 * line) << round;
    }
    EXPECT_EQ(got, bytes);
    // A read with no time passed waits for the lines it asks for, at most
    // those of 50 ms (25 lines).
    st.Start(st.widthInch / 2 - 0.2, 0.4, 3.0, 0.4, kDpi, pixels);
    std::uint64_t before = plat::TickCount64();
    EXPECT_EQ(st.Read(3 * line).size(), 3 * line);
    EXPECT_EQ(plat::TickCount64() - before, 6u);
    before = plat::TickCount64();
    EXPECT_EQ(st.Read(bytes).size(), 25 * line);
    EXPECT_EQ(plat::TickCount64() - before, 50u);
}

TEST(StarSheet, NamedStar) {
    EXPECT_EQ(optics::SheetKindByName("star"), optics::SheetKind::StarTest);
    EXPECT_STREQ(optics::SheetKindName(optics::SheetKind::StarTest), "star");
}

}  // namespace star_sheet
