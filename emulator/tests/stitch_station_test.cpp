// The camera joins of a test station with an optical preset, driven through
// its command areas: what page mode shows at each join of the stitching
// sheet before and after the stitch values and the CIS alignment are
// written, the stitch value record of each DPI mode, the stitch ranges, and
// the camera motors on the platform clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "emulated_scanner.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "emulator/stitching_sheet.h"
#include "platform/clock.h"

using namespace qlnemu;

namespace {

struct Answer {
    std::uint8_t status = 0;
    std::uint16_t sense = 0;
    std::vector<std::uint8_t> data;
};

using Area = std::array<std::uint8_t, 16>;

Area Cdb(std::initializer_list<std::uint8_t> bytes) {
    Area a{};
    std::size_t i = 0;
    for (auto b : bytes) a[i++] = b;
    return a;
}

void Put24(Area& a, std::size_t at, std::uint32_t v) {
    a[at] = static_cast<std::uint8_t>(v >> 16);
    a[at + 1] = static_cast<std::uint8_t>(v >> 8);
    a[at + 2] = static_cast<std::uint8_t>(v);
}

// A grey page-mode picture and each camera's columns in it.
struct Page {
    int width = 0, lines = 0;
    double top = 0;  // inch
    int dpi = 0;
    std::vector<std::uint8_t> px;
    std::vector<int> cameraColumns;
    int Join(int j) const {
        int c = 0;
        for (int k = 0; k <= j; ++k) c += cameraColumns[static_cast<std::size_t>(k)];
        return c;  // the right camera's first column
    }
    // Rows of the first dark run in a column between two sheet rows (inch),
    // with the threshold crossings interpolated: top edge and centre.
    double DarkTop(int column, double from, double to, double* centre = nullptr) const {
        const int r0 = static_cast<int>(std::lround((from - top) * dpi)), r1 = static_cast<int>(std::lround((to - top) * dpi));
        auto v = [&](int r) { return static_cast<double>(px[static_cast<std::size_t>(r * width + column)]); };
        double lo = 255, hi = 0;
        for (int r = r0; r < r1; ++r) lo = std::min(lo, v(r)), hi = std::max(hi, v(r));
        const double t = (lo + hi) / 2;
        for (int r = r0 + 1; r < r1; ++r)
            if (v(r) < t && v(r - 1) >= t) {
                const double fall = r - 1 + (v(r - 1) - t) / (v(r - 1) - v(r));
                int e = r;
                while (e < r1 && v(e) < t) ++e;
                if (centre && e < r1) *centre = ((fall + e - 1 + (t - v(e - 1)) / (v(e) - v(e - 1))) / 2);
                return fall;
            }
        return -1;
    }
};

class Station {
public:
    explicit Station(const std::string& preset, const std::function<void(ScannerSettings&)>& adjust = {}) {
        ScannerSettings s;
        s.serial = "STITCH000001";
        s.optics.noise = false;
        s.optics.sheet = optics::SheetKind::Stitching;
        if (adjust) adjust(s);
        EXPECT_TRUE(ApplyOpticsPreset(preset, s));
        scanner = std::make_unique<CEmulatedScanner>(0, s, 1000);
        EXPECT_EQ(scanner->OpticsError(), "");
    }
    Answer Run(Area area, const std::vector<std::uint8_t>& data = {}) {
        Requester who;
        who.connection = 1;
        const Plan p = scanner->Begin(who, area);
        Answer a;
        a.status = p.first[9];
        a.sense = static_cast<std::uint16_t>(p.first[22] << 8 | p.first[23]);
        a.data = p.dataIn;
        if (p.expectData && a.status == 0) {
            CommandLogEntry log;
            const StatusReply r = scanner->Finish(who, area, data, log);
            a.status = r[9];
            a.sense = static_cast<std::uint16_t>(r[22] << 8 | r[23]);
        }
        return a;
    }
    Answer WriteBuffer(std::uint8_t id, const std::vector<std::uint8_t>& data) {
        auto a = Cdb({0x3B, 0x01, id});
        Put24(a, 6, static_cast<std::uint32_t>(data.size()));
        return Run(a, data);
    }
    Answer ReadBuffer(std::uint8_t id, std::uint32_t length) {
        auto a = Cdb({0x3C, 0x01, id});
        Put24(a, 6, length);
        return Run(a);
    }
    Answer Read(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length) {
        auto a = Cdb({0x28, 0, type, 0, static_cast<std::uint8_t>(qualifier >> 8), static_cast<std::uint8_t>(qualifier)});
        Put24(a, 6, length);
        return Run(a);
    }
    Answer Send(std::uint8_t type, std::uint16_t qualifier, const std::vector<std::uint8_t>& data) {
        auto a = Cdb({0x2A, 0, type, 0, static_cast<std::uint8_t>(qualifier >> 8), static_cast<std::uint8_t>(qualifier)});
        Put24(a, 6, static_cast<std::uint32_t>(data.size()));
        return Run(a, data);
    }
    Answer SelectMode(int dpi) { return WriteBuffer(224, {static_cast<std::uint8_t>(dpi >> 8), static_cast<std::uint8_t>(dpi)}); }
    Answer Window(double x, double width, double y, double length, int dpi) {
        std::vector<std::uint8_t> d(100, 0);
        d[7] = 92;
        auto put16 = [&](std::size_t at, std::uint32_t v) { d[at] = std::uint8_t(v >> 8), d[at + 1] = std::uint8_t(v); };
        auto put32 = [&](std::size_t at, std::uint32_t v) { put16(at, v >> 16), put16(at + 2, v & 0xFFFF); };
        put16(10, static_cast<std::uint32_t>(dpi));
        put16(12, static_cast<std::uint32_t>(dpi));
        put32(14, static_cast<std::uint32_t>(std::lround(x * 1200)));
        put32(18, static_cast<std::uint32_t>(std::lround(y * 1200)));
        put32(22, static_cast<std::uint32_t>(std::lround(width * 1200)));
        put32(26, static_cast<std::uint32_t>(std::lround(length * 1200)));
        d[33] = 2;
        d[34] = 8;
        auto a = Cdb({0x24});
        a[8] = static_cast<std::uint8_t>(d.size());
        return Run(a, d);
    }
    // A grey page from `top`, `height` inches, across the joins AB to CD
    // (the window from 7 to 25 inches; the whole width with `full`).
    // `code`: the SCAN's window identifier (0 the page; any other raw camera
    // lines, the cameras' sensor pixels side by side).
    Page ScanPage(double top, double height, int dpi, bool full = false, std::uint8_t code = 0) {
        Page p;
        p.top = top, p.dpi = dpi;
        auto position = Cdb({0x31, 0x02});
        EXPECT_EQ(Run(position).status, 0);
        const double W = scanner->OpticalModel()->WidthInch();
        EXPECT_EQ((full ? Window(0, W, top, height, dpi) : Window(7, 18, top, height, dpi)).status, 0);
        EXPECT_EQ(Run(Cdb({0x1B, 0, 0, 0, 1}), {code}).status, 0);
        const int C = scanner->OpticalModel()->Config().cameras;
        const Answer block = Read(0xFF, 2, static_cast<std::uint32_t>(2 * C));
        for (int c = 0; c < C; ++c) {
            p.cameraColumns.push_back(block.data[static_cast<std::size_t>(2 * c)] << 8 | block.data[static_cast<std::size_t>(2 * c + 1)]);
            p.width += p.cameraColumns.back();
        }
        p.lines = static_cast<int>(std::lround(height * dpi));
        p.px = Read(0, 0, static_cast<std::uint32_t>(p.width * p.lines)).data;
        EXPECT_EQ(p.px.size(), static_cast<std::size_t>(p.width * p.lines));
        // The read past the end ends the scan where the paper got to.
        EXPECT_NE(Read(0, 0, 1).status, 0);
        return p;
    }
    std::unique_ptr<CEmulatedScanner> scanner;
};

constexpr double kLine = optics::kStitchLineTopInch;
constexpr double kCrossing = optics::kStitchLineTopInch + optics::kStitchDiagonalDropInch;

// What the suite measures at a join: the line's top left of it less right of
// it (rows), and the diagonal's rows at the last left and first right column,
// L - R + 1 (the columns the join gains).
struct JoinMeasure {
    double alignment, stitch;
};
JoinMeasure Measure(const Page& p, int j) {
    const int c = p.Join(j);
    double left = 0, right = 0;
    for (int k = 10; k < 20; ++k) {
        left += p.DarkTop(c - 1 - k, kLine - 0.05, kLine + 0.05) / 10;
        right += p.DarkTop(c + k, kLine - 0.05, kLine + 0.05) / 10;
    }
    double l = -1, r = -1;
    p.DarkTop(c - 1, kCrossing - 0.1, kCrossing + 0.1, &l);
    p.DarkTop(c, kCrossing - 0.1, kCrossing + 0.1, &r);
    return {left - right, l - r + 1};
}

}  // namespace

TEST(StitchStation, JoinsShowTheTruthUntilStitchValuesAndAlignmentMendThem) {
    const std::vector<double> stitch{3, -2, 1}, vertical{0.5, -1.2, 2.0};
    Station st("cis-modes", [&](ScannerSettings& s) {
        s.optics.stitchErrors = stitch;
        s.optics.verticalOffsets = vertical;
        s.optics.joinDpi = 600;
    });
    ASSERT_EQ(st.SelectMode(600).status, 0);
    // The diagonal falls one row per column: at a join it shows the columns
    // gained plus the rows the right camera lies higher.
    const Page before = st.ScanPage(kLine - 0.1, 0.5, 600);
    for (std::size_t j = 0; j < 3; ++j) {
        const JoinMeasure m = Measure(before, static_cast<int>(j));
        EXPECT_NEAR(m.alignment, vertical[j], 0.1) << j;
        EXPECT_NEAR(m.stitch, stitch[j] + vertical[j], 0.1) << j;
    }
    // The firmware's mends: each join's stitch value, the cameras' delays in
    // lines (each camera the sum of the joins to its left).
    ASSERT_EQ(st.WriteBuffer(1, {3, static_cast<std::uint8_t>(-2), 1}).status, 0);
    std::vector<std::uint8_t> delays(8, 0);
    long sum = 0;
    for (std::size_t j = 0; j < 3; ++j) {
        sum += std::lround(vertical[j]);
        delays[j + 1] = static_cast<std::uint8_t>(sum);
    }
    ASSERT_EQ(st.WriteBuffer(34, delays).status, 0);
    const Page after = st.ScanPage(kLine - 0.1, 0.5, 600);
    for (std::size_t j = 0; j < 3; ++j) {
        const JoinMeasure m = Measure(after, static_cast<int>(j));
        const double rest = vertical[j] - static_cast<double>(std::lround(vertical[j]));
        EXPECT_NEAR(m.alignment, rest, 0.1) << j;
        EXPECT_NEAR(m.stitch, rest, 0.1) << j;
    }
    // The 300-dpi mode has stitch values of its own (none written): its
    // joins gain their error in whole columns of 300 dpi; the delays count
    // lines of the page.
    ASSERT_EQ(st.SelectMode(300).status, 0);
    const Page low = st.ScanPage(kLine - 0.1, 0.5, 300);
    for (std::size_t j = 0; j < 3; ++j) {
        const double rest = vertical[j] / 2 - static_cast<double>(std::lround(vertical[j]));
        EXPECT_NEAR(Measure(low, static_cast<int>(j)).stitch, static_cast<double>(std::lround(stitch[j] / 2)) + rest, 0.15) << j;
    }
}

// A join's stitch value is split between its cameras as the scanner data
// model splits it: the left camera gives up the larger half at its end, the
// right camera the smaller half at its start (that the join then shows no
// column twice the test above measures).
TEST(StitchStation, AStitchValueTakesTheLargerHalfFromTheLeftCameraAndTheSmallerFromTheRight) {
    Station st("cis-modes", [](ScannerSettings& s) {
        s.optics.stitchErrors = {0, 0, 0};
        s.optics.joinDpi = 600;
    });
    ASSERT_EQ(st.SelectMode(600).status, 0);
    // A few lines across the joins: B's and C's columns all lie in the window
    // (D fills the rest of it).
    const Page plain = st.ScanPage(kLine, 0.01, 600);
    struct Case {
        int value, leftGives, rightGives;
    } const cases[] = {{5, 3, 2}, {-5, -3, -2}, {4, 2, 2}, {1, 1, 0}, {-1, -1, 0}};
    for (const Case& k : cases) {
        // Join BC (1).
        ASSERT_EQ(st.WriteBuffer(1, {0, static_cast<std::uint8_t>(k.value), 0}).status, 0);
        const Page stitched = st.ScanPage(kLine, 0.01, 600);
        EXPECT_EQ(plain.cameraColumns[1] - stitched.cameraColumns[1], k.leftGives) << k.value;
        EXPECT_EQ(plain.cameraColumns[2] - stitched.cameraColumns[2], k.rightGives) << k.value;
        EXPECT_EQ(plain.cameraColumns[0], stitched.cameraColumns[0]) << k.value;
    }
}

TEST(StitchStation, StitchValuesAreKeptPerDpiModeAndRangesAnswerThreePairs) {
    Station st("cis-modes", [](ScannerSettings& s) { s.optics.stitchRanges = {{{-20, 25}, {-5, 6}, {-128, 127}}}; });
    // Nothing written: zeros in every mode.
    EXPECT_EQ(st.ReadBuffer(1, 5).data, std::vector<std::uint8_t>(5, 0));
    ASSERT_EQ(st.SelectMode(600).status, 0);
    ASSERT_EQ(st.WriteBuffer(1, {4, 5, 6}).status, 0);
    ASSERT_EQ(st.SelectMode(1200).status, 0);
    ASSERT_EQ(st.WriteBuffer(1, {8, 10, 12}).status, 0);
    EXPECT_EQ(st.ReadBuffer(1, 3).data, (std::vector<std::uint8_t>{8, 10, 12}));
    ASSERT_EQ(st.SelectMode(600).status, 0);
    EXPECT_EQ(st.ReadBuffer(1, 3).data, (std::vector<std::uint8_t>{4, 5, 6}));
    ASSERT_EQ(st.SelectMode(300).status, 0);
    EXPECT_EQ(st.ReadBuffer(1, 3).data, (std::vector<std::uint8_t>{0, 0, 0}));
    // A record longer than the scanner keeps is refused and changes nothing.
    EXPECT_NE(st.WriteBuffer(1, std::vector<std::uint8_t>(21, 1)).status, 0);
    EXPECT_EQ(st.ReadBuffer(1, 3).data, (std::vector<std::uint8_t>{0, 0, 0}));

    const Answer ranges = st.Read(0xFF, 1, 24);
    ASSERT_EQ(ranges.status, 0);
    ASSERT_EQ(ranges.data.size(), 24u);
    auto be32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(std::uint32_t{ranges.data[at]} << 24 | std::uint32_t{ranges.data[at + 1]} << 16 |
                                         std::uint32_t{ranges.data[at + 2]} << 8 | ranges.data[at + 3]);
    };
    const std::int32_t want[6] = {-20, 25, -5, 6, -128, 127};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(be32(4 * k), want[k]) << k;
    // The presets answer the modes 300, 600 and 1200 dpi.
    const auto page = st.scanner->InquiryPage(0xC1);
    EXPECT_EQ(page[125], 0x07);
}

TEST(StitchStation, APartWriteChangesOnlyThoseBytesOfTheSelectedModesRecord) {
    Station st("cis-modes");
    ASSERT_EQ(st.SelectMode(600).status, 0);
    std::vector<std::uint8_t> record(20);
    std::iota(record.begin(), record.end(), std::uint8_t{1});
    ASSERT_EQ(st.WriteBuffer(1, record).status, 0);
    ASSERT_EQ(st.SelectMode(1200).status, 0);
    ASSERT_EQ(st.WriteBuffer(1, {0xFB, 0, 9}).status, 0);
    ASSERT_EQ(st.SelectMode(600).status, 0);
    ASSERT_EQ(st.WriteBuffer(1, {0xF9, 4, 9}).status, 0);
    std::vector<std::uint8_t> want = record;
    want[0] = 0xF9, want[1] = 4, want[2] = 9;
    EXPECT_EQ(st.ReadBuffer(1, 20).data, want);
    const StationState state = st.scanner->GetStationState();
    ASSERT_EQ(state.stitchRecords.size(), 2u);
    EXPECT_EQ(state.stitchRecords.at(600), want);
    EXPECT_EQ(std::vector<std::uint8_t>(state.stitchRecords.at(1200).begin(), state.stitchRecords.at(1200).begin() + 4),
              (std::vector<std::uint8_t>{0xFB, 0, 9, 0}));
}

TEST(StitchStation, TheStitchScanModeIsEnteredWithOneParameterAndLeftWithDiagnostic0) {
    Station st("cis-modes");
    const Area diagnostic = Cdb({0x1D, 0, 0, 0, 5});
    EXPECT_EQ(st.Run(diagnostic, {0, 0x19, 0, 1, 0}).status, 0);
    StationState state = st.scanner->GetStationState();
    EXPECT_TRUE(state.stitchScanMode);
    EXPECT_EQ(state.stitchScanModeEntries, 1u);
    EXPECT_EQ(st.Run(Cdb({0x1D, 0, 0, 0, 6}), {0, 0x19, 0, 2, 0, 0}).status, 2) << "two parameters";
    EXPECT_EQ(st.Run(diagnostic, {0, 0, 0, 1, 0}).status, 0);
    state = st.scanner->GetStationState();
    EXPECT_FALSE(state.stitchScanMode);
    EXPECT_EQ(state.stitchScanModeEntries, 1u);
    Faults f;
    f.stitchScanModeSense = 0x2400;
    st.scanner->SetFaults(f);
    const Answer refused = st.Run(diagnostic, {0, 0x19, 0, 1, 0});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.sense, 0x2400);
    EXPECT_FALSE(st.scanner->GetStationState().stitchScanMode);
}

// The worn sheet has no line: nothing dark where the line lies; each pass
// keeps the joins' vertical offsets it saw, and a change between passes
// moves the right camera's line by it.
TEST(StitchStation, AWornSheetHasNoLineAndEveryPassKeepsTheJoinsOffsets) {
    Station st("cis-modes", [](ScannerSettings& s) {
        s.optics.stitchErrors = {0, 0, 0};
        s.optics.verticalOffsets = {1, 0, 0};
        s.optics.joinDpi = 600;
    });
    ASSERT_EQ(st.SelectMode(600).status, 0);
    const Page before = st.ScanPage(kLine - 0.1, 0.5, 600);
    EXPECT_NEAR(Measure(before, 0).alignment, 1, 0.1);
    ASSERT_TRUE(st.scanner->SetJoinVerticalOffsets({4, 0, 0}));
    const Page after = st.ScanPage(kLine - 0.1, 0.5, 600);
    EXPECT_NEAR(Measure(after, 0).alignment, 4, 0.1);
    // Camera A stays where it was; B moved 3 rows up.
    const int c = after.Join(0);
    EXPECT_NEAR(after.DarkTop(c - 20, kLine - 0.05, kLine + 0.05), before.DarkTop(c - 20, kLine - 0.05, kLine + 0.05), 0.1);
    EXPECT_NEAR(before.DarkTop(c + 20, kLine - 0.05, kLine + 0.05) - after.DarkTop(c + 20, kLine - 0.05, kLine + 0.05), 3, 0.1);
    const auto passes = st.scanner->GetStationState().stitchPasses;
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_LT(passes[0].scan, passes[1].scan);
    ASSERT_EQ(passes[1].verticalOffsets.size(), 3u);
    EXPECT_NEAR(passes[0].verticalOffsets[0], 1, 1e-9);
    EXPECT_NEAR(passes[1].verticalOffsets[0], 4, 1e-9);
    EXPECT_NEAR(passes[1].verticalOffsets[1], 0, 1e-9);
    EXPECT_FALSE(st.scanner->SetJoinVerticalOffsets({1, 2, 3, 4})) << "more joins than the cameras make";

    st.scanner->SetSheet(optics::SheetKind::StitchingWorn);
    const Page worn = st.ScanPage(kLine - 0.1, 0.5, 600);
    for (const int column : {c - 20, c + 20})
        EXPECT_LT(worn.DarkTop(column, kLine - 0.05, kLine + 0.05), 0) << column;
    EXPECT_EQ(st.scanner->GetStationState().stitchPasses.size(), 3u) << "the worn sheet's pass counts too";
    EXPECT_EQ(optics::SheetKindByName("stitching-worn"), optics::SheetKind::StitchingWorn);
    EXPECT_STREQ(optics::SheetKindName(optics::SheetKind::StitchingWorn), "stitching-worn");
}

TEST(StitchStation, AJoinsStitchErrorLeftFollowsTheValueWrittenForTheMode) {
    Station st("cis-modes", [](ScannerSettings& s) {
        s.optics.stitchErrors = {3, -2, 1};
        s.optics.joinDpi = 600;
    });
    ASSERT_EQ(st.SelectMode(600).status, 0);
    const double before[3] = {3, -2, 1};
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(st.scanner->JoinStitchErrorPixels(j), before[j], 1e-9) << j;
    ASSERT_EQ(st.WriteBuffer(1, {1, static_cast<std::uint8_t>(-2), 3}).status, 0);
    const double after[3] = {2, 0, -2};
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(st.scanner->JoinStitchErrorPixels(j), after[j], 1e-9) << j;
    // The 300-dpi mode has no values written: its joins keep their error, in its pixels.
    ASSERT_EQ(st.SelectMode(300).status, 0);
    EXPECT_NEAR(st.scanner->JoinStitchErrorPixels(0), 1.5, 1e-9);
    EXPECT_EQ(st.scanner->JoinStitchErrorPixels(3), 0.0) << "four cameras have three joins";
}

TEST(StitchStation, TheSheetWithoutDiagonalsKeepsItsLineButNoDiagonalCrossesAJoin) {
    Station st("cis-modes", [](ScannerSettings& s) {
        s.optics.stitchErrors = {0, 0, 0};
        s.optics.verticalOffsets = {0, 0, 0};
        s.optics.joinDpi = 600;
    });
    ASSERT_EQ(st.SelectMode(600).status, 0);
    const double crossing = kLine + optics::kStitchDiagonalDropInch;
    // The darkest pixel of a column between two sheet rows (inch).
    const auto darkest = [](const Page& p, int column, double from, double to) {
        int lo = 255;
        for (int r = static_cast<int>(std::lround((from - p.top) * p.dpi)); r < std::lround((to - p.top) * p.dpi); ++r)
            lo = std::min<int>(lo, p.px[static_cast<std::size_t>(r * p.width + column)]);
        return lo;
    };
    const Page with = st.ScanPage(kLine - 0.1, 0.8, 600);
    const int c = with.Join(0);
    EXPECT_LT(darkest(with, c + 5, crossing - 0.05, crossing + 0.05), 100) << "the diagonal at the join";
    st.scanner->SetSheet(optics::SheetKind::StitchingNoDiagonals);
    const Page without = st.ScanPage(kLine - 0.1, 0.8, 600);
    EXPECT_GT(darkest(without, c + 5, crossing - 0.1, crossing + 0.4), 150) << "no diagonal nor slanted line";
    EXPECT_NEAR(without.DarkTop(c + 20, kLine - 0.05, kLine + 0.05), with.DarkTop(c + 20, kLine - 0.05, kLine + 0.05),
                0.1);
    EXPECT_EQ(optics::SheetKindByName("stitching-no-diagonals"), optics::SheetKind::StitchingNoDiagonals);
    EXPECT_EQ(st.scanner->JoinStitchErrorPixels(0), 0.0);
    EXPECT_EQ(st.scanner->JoinStitchErrorPixels(7), 0.0) << "no such join";
    EXPECT_STREQ(optics::SheetKindName(optics::SheetKind::StitchingNoDiagonals), "stitching-no-diagonals");
}

TEST(StitchStation, ALoadWaitsForTheSheetTheStationLaysIn) {
    Station st("cis-modes");
    const Area load = Cdb({0x31, 0x01});
    EXPECT_EQ(st.Run(load).status, 0) << "a station that never took the sheet out loads as before";
    st.scanner->SetPaper(0, 0);
    const Answer none = st.Run(load);
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.sense, 0x3A00);
    st.scanner->SetSheetInserted(true);
    EXPECT_EQ(st.Run(load).status, 0);
    st.scanner->SetPaper(19, 0);
    const Answer jam = st.Run(load);
    EXPECT_EQ(jam.status, 2);
    EXPECT_EQ(jam.sense, 0x3B00);
}

TEST(StitchStation, CameraMotorsMoveTheirCameraOnThePlatformClock) {
    plat::ScopedManualClock clock;
    const double rate = 1.0 / 2400.0;  // inch per second
    Station st("ccd-motors", [&](ScannerSettings& s) {
        s.optics.motorInchPerSecond = rate;
        s.optics.motorStepInch = 0.5e-6;
        s.optics.stuckMotors = {3};
        s.optics.verticalOffsets = {0, 0, 0};
    });
    auto run = [&](int camera, int q) { return st.Send(248, static_cast<std::uint16_t>(q), {static_cast<std::uint8_t>(camera), 1}).status; };
    auto move = [&](int camera, std::int32_t units) {
        const auto u = static_cast<std::uint32_t>(units);
        return st.Send(248, 0, {static_cast<std::uint8_t>(camera), static_cast<std::uint8_t>(u >> 24),
                                static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)})
            .status;
    };
    ASSERT_EQ(run(1, 1), 0);  // B forward
    ASSERT_EQ(run(2, 2), 0);  // C backward
    ASSERT_EQ(run(3, 1), 0);  // D forward, but it does not move
    clock.clock().Advance(4000);
    EXPECT_NEAR(st.scanner->CameraTravelInch(1), 4 * rate, 1e-12);
    EXPECT_NEAR(st.scanner->CameraTravelInch(2), -4 * rate, 1e-12);
    EXPECT_EQ(st.scanner->CameraTravelInch(3), 0.0);
    ASSERT_EQ(run(1, 3), 0);  // B stops; C runs on
    clock.clock().Advance(2000);
    EXPECT_NEAR(st.scanner->CameraTravelInch(1), 4 * rate, 1e-12);
    EXPECT_NEAR(st.scanner->CameraTravelInch(2), -6 * rate, 1e-12);
    ASSERT_EQ(run(2, 3), 0);
    // Each run is kept with its direction, start and stop on the clock; a
    // run turned the other way ends the one before.
    const auto state = st.scanner->GetStationState();
    ASSERT_EQ(state.cameraMotors[1].runs.size(), 1u);
    EXPECT_EQ(state.cameraMotors[1].runs[0].direction, 1);
    EXPECT_EQ(state.cameraMotors[1].runs[0].stopMs - state.cameraMotors[1].runs[0].startMs, 4000u);
    ASSERT_EQ(state.cameraMotors[2].runs.size(), 1u);
    EXPECT_EQ(state.cameraMotors[2].runs[0].direction, -1);
    EXPECT_EQ(state.cameraMotors[2].runs[0].stopMs - state.cameraMotors[2].runs[0].startMs, 6000u);
    ASSERT_EQ(run(1, 1), 0);
    clock.clock().Advance(10);
    ASSERT_EQ(run(1, 2), 0);
    const auto turned = st.scanner->GetStationState().cameraMotors[1].runs;
    ASSERT_EQ(turned.size(), 3u);
    EXPECT_EQ(turned[1].stopMs - turned[1].startMs, 10u);
    EXPECT_EQ(turned[2].stopMs, 0u);
    ASSERT_EQ(run(1, 3), 0);
    // Moves: the set amount per 1000 units, either way.
    ASSERT_EQ(move(0, 2000 * 1000), 0);
    ASSERT_EQ(move(0, -500 * 1000), 0);
    EXPECT_NEAR(st.scanner->CameraTravelInch(0), 1500 * 0.5e-6, 1e-12);
    ASSERT_EQ(move(3, 1000 * 1000), 0);
    EXPECT_EQ(st.scanner->CameraTravelInch(3), 0.0);
    // The picture: camera B's part of the line lies lower by its travel (the
    // page's alignment is measured against camera A).
    const Page p = st.ScanPage(kLine - 0.1, 0.3, 300, true);
    const double a = p.DarkTop(p.Join(0) - 20, kLine - 0.05, kLine + 0.05);
    const double b = p.DarkTop(p.Join(0) + 20, kLine - 0.05, kLine + 0.05);
    const double cam0 = st.scanner->CameraTravelInch(0) * 300, cam1 = 4 * rate * 300;
    EXPECT_NEAR(b - a, cam1 - cam0, 0.1);
}

TEST(StitchStation, MotorsOfAScannerOutsideTheSecondFamilyGroupLeaveTheCameras) {
    plat::ScopedManualClock clock;
    Station st("cis-modes");
    ASSERT_EQ(st.Send(248, 1, {1, 1}).status, 0);
    clock.clock().Advance(10000);
    EXPECT_EQ(st.scanner->CameraTravelInch(1), 0.0);
    // The command is still kept as before.
    EXPECT_EQ(st.scanner->GetStationState().cameraMotors[1].running, 1);
}

namespace {

// The mark centres of one row of a page, and their spacings inside each
// camera's columns (5 columns clear of its ends).
std::vector<std::vector<double>> MarkGaps(const Page& p, int row) {
    std::vector<double> v(static_cast<std::size_t>(p.width));
    for (int x = 0; x < p.width; ++x) v[static_cast<std::size_t>(x)] = p.px[static_cast<std::size_t>(row * p.width + x)];
    const double t = (*std::max_element(v.begin(), v.end()) + *std::min_element(v.begin(), v.end())) / 2;
    std::vector<double> marks;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (!(v[i] < t && v[i - 1] >= t)) continue;
        std::size_t e = i;
        while (e < v.size() && v[e] < t) ++e;
        if (e == v.size()) break;
        const double fall = static_cast<double>(i) - 1 + (v[i - 1] - t) / (v[i - 1] - v[i]);
        const double rise = static_cast<double>(e) - 1 + (t - v[e - 1]) / (v[e] - v[e - 1]);
        marks.push_back((fall + rise) / 2);
        i = e;
    }
    std::vector<std::vector<double>> gaps;
    double from = 0;
    for (const int columns : p.cameraColumns) {
        const double to = from + columns;
        gaps.emplace_back();
        for (std::size_t k = 1; k < marks.size(); ++k)
            if (marks[k - 1] > from + 5 && marks[k] < to - 5) gaps.back().push_back(marks[k] - marks[k - 1]);
        from = to;
    }
    return gaps;
}

double WorstFromMean(const std::vector<std::vector<double>>& gaps, double* mean = nullptr) {
    double worst = 0, sum = 0;
    std::size_t n = 0;
    for (const auto& g : gaps) {
        const double m = std::accumulate(g.begin(), g.end(), 0.0) / static_cast<double>(g.size());
        for (double x : g) worst = std::max(worst, std::abs(x - m));
        sum += std::accumulate(g.begin(), g.end(), 0.0);
        n += g.size();
    }
    if (mean) *mean = sum / static_cast<double>(n);
    return worst;
}

}  // namespace

TEST(LensStation, TableOneAppliesTheKeptLensCorrectionAndCalibrationScaling) {
    Station st("cis-modes", [](ScannerSettings& s) {
        s.optics.sheet = optics::SheetKind::Ruler;
        s.optics.noise = false;
    });
    constexpr int kDpi = 600;
    ASSERT_EQ(st.SelectMode(kDpi).status, 0);
    const auto model = st.scanner->OpticalModel();
    const int C = model->Config().cameras;
    // A thin band through the marks of the ruler sheet's default window.
    const double top = optics::kRulerSheetTopInch + optics::kRulerMarksBelowTopInch + 0.05;
    auto scan = [&] {
        const Page p = st.ScanPage(top, 0.05, kDpi, true);
        return MarkGaps(p, p.lines / 2);
    };
    const double bent = WorstFromMean(scan());
    EXPECT_GT(bent, 0.15);
    // The truth's factors over 16 even areas of every camera's page range
    // (buffer 146 in the optical resolution's pixels), kept through data type
    // 131 with the starts doubled.
    const Answer ranges = st.ReadBuffer(146, static_cast<std::uint32_t>(4 * C));
    ASSERT_EQ(ranges.status, 0);
    std::vector<std::uint8_t> record;
    for (int c = 0; c < C; ++c) {
        const auto* b = ranges.data.data() + 4 * c;
        const auto ss = model->StartStopAt(c, {b[0] << 8 | b[1], b[2] << 8 | b[3]}, model->Config().opticalDpi, kDpi);
        const double count = ss.second - ss.first + 1;
        std::vector<double> starts;
        for (int k = 0; k < 16; ++k) starts.push_back(2 * std::floor(count * k / 32));  // even columns
        const auto truth = model->LensFactorTruth(c, kDpi, ss.first, starts, count);
        double stretched = 0;
        for (int k = 0; k < 16; ++k) stretched += truth[k] * ((k + 1 < 16 ? starts[k + 1] : count) - starts[k]);
        for (int k = 0; k < 16; ++k) {
            const auto f = static_cast<std::uint32_t>(std::lround(truth[k] * count / stretched * 100000));
            const auto at = static_cast<std::uint32_t>(2 * starts[k]);
            for (const std::uint32_t v : {f, at})
                for (int s = 24; s >= 0; s -= 8) record.push_back(static_cast<std::uint8_t>(v >> s));
        }
    }
    ASSERT_EQ(st.Send(131, 2, record).status, 0);
    // Table 0 leaves the page as the lenses show it; table 1 corrects it.
    ASSERT_EQ(st.Send(131, 0, {0}).status, 0);
    EXPECT_NEAR(WorstFromMean(scan()), bent, 1e-9);
    ASSERT_EQ(st.Send(131, 0, {1}).status, 0);
    double mean = 0;
    EXPECT_LT(WorstFromMean(scan(), &mean), 0.1);
    EXPECT_NEAR(mean, kDpi / 2.54, 0.001 * kDpi / 2.54);
    // A calibration X scaling of +200 widens the page by 0.2 % with table 1 only;
    // the fixed scaling after it cannot be written.
    ASSERT_EQ(st.WriteBuffer(3, {0, 0, 0, 200}).status, 0);
    double widened = 0;
    WorstFromMean(scan(), &widened);
    EXPECT_NEAR(widened / mean, 1.002, 0.0002);
    ASSERT_EQ(st.Send(131, 0, {0}).status, 0);
    double plain = 0;
    WorstFromMean(scan(), &plain);
    EXPECT_NEAR(plain / mean, 1.0, 0.0003);
    EXPECT_NE(st.WriteBuffer(3, {0, 0, 0, 200, 0, 0, 0, 100}).status, 0);
}

// The scanner's raw camera lines (the ruler's scan code 0xE0) under the kept
// lens correction: a firmware scanner corrects them with table 1, in each
// camera's own sensor columns (the starts doubled), and leaves them with
// table 0; a scanner with the software pipeline (page 0xC1 byte 124 bit 0)
// corrects its pages only.
TEST(LensStation, RawLinesShowTheKeptCorrectionOnAFirmwareScannerWithTableOne) {
    constexpr int kDpi = 600;
    constexpr std::uint8_t kRaw = 0xE0;
    struct Case {
        std::uint8_t processing, table;
        bool corrected;
    } cases[] = {{0, 1, true}, {0, 0, false}, {1, 1, false}};
    for (const auto& k : cases) {
        Station st("cis-modes", [&](ScannerSettings& s) {
            s.optics.sheet = optics::SheetKind::Ruler;
            s.optics.noise = false;
            s.processingFlags = k.processing;
        });
        ASSERT_EQ(st.SelectMode(kDpi).status, 0);
        const double top = optics::kRulerSheetTopInch + optics::kRulerMarksBelowTopInch + 0.05;
        const Page plain = st.ScanPage(top, 0.05, kDpi, true, kRaw);
        const int C = st.scanner->OpticalModel()->Config().cameras;
        const int pixels = st.scanner->OpticalModel()->PixelCount(0, kDpi);
        ASSERT_EQ(plain.width, C * pixels);
        // Camera C's columns from 2000 on shown 1.5 times as wide (an even
        // camera: the odd ones' raw lines see the sheet an inch further on).
        std::vector<std::uint8_t> record;
        for (int c = 0; c < C; ++c)
            for (int a = 0; a < 16; ++a) {
                const std::uint32_t factor = c == 2 && a >= 1 ? 150000 : 100000;
                const std::uint32_t at = static_cast<std::uint32_t>(a == 0 ? 0 : 2 * (1990 + 10 * a));
                for (const std::uint32_t v : {factor, at})
                    for (int b = 24; b >= 0; b -= 8) record.push_back(static_cast<std::uint8_t>(v >> b));
            }
        ASSERT_EQ(st.Send(131, 2, record).status, 0);
        ASSERT_EQ(st.Send(131, 0, {k.table}).status, 0);
        const Page seen = st.ScanPage(top, 0.05, kDpi, true, kRaw);
        ASSERT_EQ(seen.width, plain.width) << "every camera keeps its columns";
        const int row = seen.lines / 2;
        auto at = [&](const Page& p, int column) { return p.px[static_cast<std::size_t>(row * p.width + column)]; };
        const int base = 2 * pixels;
        int differ = 0, differOthers = 0;
        for (int x = 0; x < plain.width; ++x)
            (x >= base && x < base + pixels ? differ : differOthers) += at(seen, x) != at(plain, x);
        EXPECT_EQ(differOthers, 0) << int(k.processing) << " " << int(k.table);
        if (k.corrected) {
            EXPECT_GT(differ, 100);
            // Before 2000 camera C is as it was; after it every mark lies 1.5
            // times as far from column 2000.
            for (int x = 0; x < 2000; ++x) EXPECT_EQ(at(seen, base + x), at(plain, base + x)) << x;
            auto marks = [&](const Page& p, int from, int to) {
                std::vector<double> out;
                for (int x = from; x < to; ++x) {
                    if (at(p, base + x) >= 100) continue;
                    int e = x;
                    while (e < to && at(p, base + e) < 100) ++e;
                    out.push_back((x + e - 1) / 2.0);
                    x = e;
                }
                return out;
            };
            const auto before = marks(plain, 2000, 3600), after = marks(seen, 2000, 4400);
            ASSERT_GE(before.size(), 5u);
            ASSERT_EQ(after.size(), before.size());
            for (std::size_t m = 0; m < before.size(); ++m) EXPECT_NEAR(after[m], 2000 + 1.5 * (before[m] - 2000), 1.5) << m;
        } else {
            EXPECT_EQ(differ, 0) << int(k.processing) << " " << int(k.table);
        }
    }
}
