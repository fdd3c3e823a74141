// The stitching sheet as a scan of it would see it: the line, the ruler's
// marks and the diagonals where the suite's searches look for them, and the
// centimetre ruler on its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <cstdio>
#include <fstream>
#include <vector>

#include "emulator/stitching_sheet.h"
#include "task/SheetInfo.h"

using namespace qlnemu::optics;

namespace {

constexpr int kDpi = 600;

// Grey reflectance of the pixel (column, row) of a 600-dpi picture whose
// first pixel lies at the sheet's (0, 0).
double Pixel(const CSheet& sheet, double column, double row) {
    const Rgb c = sheet.Mean(column / kDpi, (column + 1) / kDpi, row / kDpi, (row + 1) / kDpi);
    return GreyOf(c);
}

// Centres of the dark runs (below half the paper) of values, with the
// threshold crossings interpolated; runs cut by either end are left out.
std::vector<double> DarkCentres(const std::vector<double>& v, double threshold) {
    std::vector<double> out;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (!(v[i] < threshold && v[i - 1] >= threshold)) continue;
        std::size_t e = i;
        while (e < v.size() && v[e] < threshold) ++e;
        if (e == v.size()) break;
        const double fall = static_cast<double>(i) - 1 + (v[i - 1] - threshold) / (v[i - 1] - v[i]);
        const double rise = static_cast<double>(e) - 1 + (threshold - v[e - 1]) / (v[e] - v[e - 1]);
        out.push_back((fall + rise) / 2);
        i = e;
    }
    return out;
}

}  // namespace

TEST(CentimetreRuler, MarksLieOneCentimetreApartAboveTheLine) {
    const Rgb ink{0.05, 0.05, 0.05}, paper{0.9, 0.9, 0.9};
    struct Case {
        double left, top, length, markLength, thickness;
        bool withLine;
        int marks;  // 0: no shapes at all
    } cases[] = {
        {0.0, 5.5, 32.0, 5.0 / 25.4, 0.02, true, 82},  // 32 inch hold 81.28 cm
        {1.0, 16.5, 2.0 / 2.54 + 0.01, 0.2, 0.01, true, 3},  // the last mark ends at the ruler's end
        {0.5, 19.5, 1.0, 0.2, 0.03, false, 3},
        {0.0, 5.5, 0.0, 0.2, 0.02, true, 0},
        {0.0, 5.5, 10.0, 0.0, 0.02, true, 0},
        {0.0, 5.5, 10.0, 0.2, -0.01, true, 0},
    };
    for (const auto& c : cases) {
        CentimetreRuler r;
        r.left = c.left, r.lineTop = c.top, r.length = c.length, r.markLength = c.markLength;
        r.lineThickness = c.thickness, r.withLine = c.withLine;
        const auto shapes = CentimetreRulerShapes(r, ink, paper);
        if (c.marks == 0) {
            EXPECT_TRUE(shapes.empty()) << c.length;
            continue;
        }
        ASSERT_EQ(shapes.size(), static_cast<std::size_t>(c.marks + (c.withLine ? 1 : 0))) << c.length;
        std::size_t first = 0;
        if (c.withLine) {
            EXPECT_DOUBLE_EQ(shapes[0].y0, c.top);
            EXPECT_NEAR(shapes[0].y1 - shapes[0].y0, c.thickness, 1e-12);
            EXPECT_NEAR(shapes[0].x1 - shapes[0].x0, c.length, 1e-12);
            first = 1;
        }
        for (std::size_t k = first; k < shapes.size(); ++k) {
            const SheetShape& m = shapes[k];
            EXPECT_NEAR(m.x0, c.left + static_cast<double>(k - first) / 2.54, 1e-12);
            EXPECT_LE(m.x1, c.left + c.length + 1e-12);
            EXPECT_NEAR((m.y0 + m.y1) / 2, c.top - 0.2, 1e-12);
            EXPECT_NEAR(m.y1 - m.y0, c.markLength, 1e-12);
            EXPECT_EQ(m.reflectance.g, ink.g);
            EXPECT_EQ(m.under.g, paper.g);
        }
    }
}

TEST(StitchingSheet, LineMarksAndDiagonalsLieWhereTheSearchesLook) {
    const auto sheet = CSheet::Make(SheetKind::Stitching, 32.0);
    ASSERT_EQ(sheet->Kind(), SheetKind::Stitching);
    const double paper = GreyOf(sheet->Paper());
    const double threshold = paper / 2;
    // Across every camera the line's top edge lies at 5.5 inch and it is 12 rows thick.
    for (const double x : {0.3, 7.9, 8.1, 20.0, 31.6}) {
        std::vector<double> column;
        for (int row = static_cast<int>(5.4 * kDpi); row < static_cast<int>(5.6 * kDpi); ++row)
            column.push_back(Pixel(*sheet, x * kDpi, row));
        int first = -1, dark = 0;
        for (std::size_t i = 0; i < column.size(); ++i)
            if (column[i] < threshold) {
                if (first < 0) first = static_cast<int>(i);
                ++dark;
            }
        EXPECT_EQ(first + static_cast<int>(5.4 * kDpi), static_cast<int>(5.5 * kDpi)) << x;
        EXPECT_EQ(dark, 12) << x;
    }
    // The row 0.2 inch above the line's top crosses a mark every centimetre.
    std::vector<double> row;
    const double markRow = (5.5 - 0.2) * kDpi;
    for (int col = 7 * kDpi; col < 9 * kDpi; ++col) row.push_back(Pixel(*sheet, col, markRow));
    const auto marks = DarkCentres(row, threshold);
    ASSERT_EQ(marks.size(), 5u);  // 2 inch hold 5.08 cm; the window cuts the first
    for (std::size_t k = 1; k < marks.size(); ++k) EXPECT_NEAR(marks[k] - marks[k - 1], kDpi / 2.54, 0.2);
    // Each mark is about 5 mm long, more than a sixth of an inch.
    std::vector<double> markColumn;
    const double markX = 7 * kDpi + marks[0];
    for (int r = static_cast<int>(markRow) - 100; r < static_cast<int>(markRow) + 100; ++r)
        markColumn.push_back(Pixel(*sheet, std::floor(markX), r));
    int markRows = 0;
    for (double v : markColumn) markRows += v < threshold;
    EXPECT_NEAR(markRows, 5.0 / 25.4 * kDpi, 1.0);
    // The diagonal at the boundary at 8 inch falls one row per column, and
    // so do the slanted lines below it, one every tenth of an inch.
    for (const int dc : {-40, -5, -1, 0, 1, 5, 40}) {
        std::vector<double> column;
        const int top = static_cast<int>((5.5 + 0.16) * kDpi);
        for (int r = top; r < top + 400; ++r) column.push_back(Pixel(*sheet, 8 * kDpi + dc, r));
        const auto centres = DarkCentres(column, threshold);
        ASSERT_EQ(centres.size(), static_cast<std::size_t>(kStitchSlantedLineCount)) << dc;
        for (int k = 0; k < kStitchSlantedLineCount; ++k)
            EXPECT_NEAR(top + centres[static_cast<std::size_t>(k)], (5.5 + 0.3 + 0.1 * k) * kDpi + dc, 0.1) << dc;
    }
}

TEST(StitchingSheet, DescriptionPlacesTheWindowOverRulerLineAndDiagonals) {
    const auto sheet = CSheet::Make(SheetKind::Stitching, 32.0);
    char path[] = "/tmp/stitching_sheet_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        out << sheet->DescriptionSection();
    }
    CSheetInfo info;
    info.ReadFromIni(path, "SheetCalibration");
    std::remove(path);
    ASSERT_TRUE(info.RulerToSlantedLines.m_bPresent);
    const double lineTop = kStitchLineTopInch;
    const double diagonalBottom = lineTop + kStitchDiagonalDropInch + kStitchDiagonalHalfInch;
    // The windows a stitch scan takes: the description's (top - 0.5, height + 1),
    // the default one, and the default one as a CIS scanner and a scanner of
    // the second family group widen it.
    struct Window {
        double top, height;
    } windows[] = {
        {info.RulerToSlantedLines.m_dTop - 0.5, info.RulerToSlantedLines.m_dHeight + 1.0},
        {4.2, 4.0},
        {3.7, 5.0},
        {2.2, 5.0},
    };
    for (const auto& w : windows) {
        // The dark-row search starts half an inch into the window.
        EXPECT_GT(lineTop - w.top, 0.5) << w.top;
        EXPECT_LT(diagonalBottom, w.top + w.height) << w.top;
    }
}

TEST(LensRulerSheets, EveryRulerWindowSeesTheMarksOnWhitePaperAlone) {
    // The sheet, the family of the scanner it lies in, and where the ruler
    // window starts: the calibration sheet's Ruler area from its description,
    // the ruler sheet's default top, the second family group's.
    struct Case {
        SheetKind kind;
        int family;
        double top;
    } cases[] = {
        {SheetKind::Calibration, 24, 17.0},
        {SheetKind::Ruler, 24, 19.5},
        {SheetKind::Ruler, 28, 17.0},
        {SheetKind::Ruler, 5, 17.0},
        {SheetKind::Ruler, 39, 17.0},
    };
    for (const auto& c : cases) {
        SheetOptions options;
        options.rulerTopInch = RulerSheetTopInch(c.family);
        const auto sheet = CSheet::Make(c.kind, 32.0, options);
        char path[] = "/tmp/ruler_sheet_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        {
            std::ofstream out(path);
            out << sheet->DescriptionSection();
        }
        CSheetInfo info;
        info.ReadFromIni(path, "SheetCalibration");
        std::remove(path);
        ASSERT_TRUE(info.Ruler.m_bPresent) << c.family;
        EXPECT_NEAR(info.Ruler.m_dTop, c.top, 1e-4) << c.family;
        const double paper = GreyOf(sheet->Paper());
        // The windows the ruler scan takes from that top: 2 inch, 2.5 at 200
        // dpi; a ruler sheet is also scanned an inch higher by scanner types
        // 3, 8 and 9 (the calibration sheet's area replaces their top).
        std::vector<std::pair<double, double>> windows = {{c.top, 2.0}, {c.top, 2.5}};
        if (c.kind == SheetKind::Ruler && c.top == kRulerSheetTopInch) windows.push_back({c.top - 1.0, 2.5});
        // The odd cameras of a staggered contact sensor (page 0xC4 bytes
        // 58-59, an inch) see the calibration sheet's window an inch higher
        // in their own lines: below the black patch as well.
        // On the calibration sheet the types 3, 8 and 9 keep the area's top
        // and scan half an inch more: 3 inches at 200 dpi.
        if (c.kind == SheetKind::Calibration) {
            windows.push_back({c.top - 1.0, 2.0});
            windows.push_back({c.top, 3.0});
        }
        for (const auto& [top, height] : windows) {
            EXPECT_LE(top + height, sheet->LengthInch() + 1e-9) << c.family << " " << top;
            // Column by column the window holds one dark run on the marks
            // (about 5 mm) and the line (12 rows); between the marks the line alone.
            const double markX = LensRuler(0, 32.0).left + 10 * kCentimetreInch + 0.005;  // inside the eleventh mark
            for (const double x : {markX, markX + kCentimetreInch / 2}) {
                std::vector<double> column;
                for (int r = static_cast<int>(top * kDpi); r < static_cast<int>((top + height) * kDpi); ++r)
                    column.push_back(Pixel(*sheet, x * kDpi, r));
                int dark = 0;
                for (double v : column) dark += v < paper / 2;
                const bool onMark = x == markX;
                EXPECT_NEAR(dark, 12 + (onMark ? 5.0 / 25.4 * kDpi : 0.0), 1.5) << c.family << " " << top << " " << x;
                EXPECT_GT(column.front(), 0.95 * paper);
                EXPECT_GT(column.back(), 0.95 * paper);
            }
        }
    }
}

namespace {

// A four-camera model of known lens distortions, without noise, on the ruler sheet.
COpticalModel RulerModel() {
    OpticsConfig c;
    c.noise = false;
    c.xOffsetInch = {0, 0, 0, 0};
    c.yOffsetInch = {0, 0, 0, 0};
    c.tilt = {0, 0, 0, 0};
    c.distortionInch = {0.004, -0.003, 0.005, 0.002};
    return COpticalModel(c, CSheet::Make(SheetKind::Ruler, 32.0));
}

// A grey page-mode line across the whole width through the ruler's marks.
std::vector<double> RulerLine(const COpticalModel& m, int dpi, std::shared_ptr<const PageColumnCorrection> columns) {
    LineRequest r;
    r.cameraMode = false;
    r.colour = false;
    r.dpiX = r.dpiY = dpi;
    r.row = kRulerSheetTopInch + kRulerMarksBelowTopInch + 0.1;
    r.windowX = 0;
    r.windowWidth = m.WidthInch();
    r.columns = std::move(columns);
    std::vector<std::uint8_t> bytes(m.LineBytes(r));
    m.RenderLine(r, m.DefaultState(), bytes);
    return {bytes.begin(), bytes.end()};
}

// The truth's factors of every camera over 16 even areas of its page range,
// each camera's scaled to keep its column count.
std::shared_ptr<PageColumnCorrection> TruthCorrection(const COpticalModel& m, int dpi) {
    auto cc = std::make_shared<PageColumnCorrection>();
    for (int c = 0; c < 4; ++c) {
        const auto ss = m.PageStartStop(c, dpi);
        const double count = ss.second - ss.first + 1;
        std::vector<double> starts;
        for (int k = 0; k < 16; ++k) starts.push_back(std::floor(count * k / 16));
        const auto truth = m.LensFactorTruth(c, dpi, ss.first, starts, count);
        double stretched = 0;
        for (int k = 0; k < 16; ++k) stretched += truth[k] / 100000 * ((k + 1 < 16 ? starts[k + 1] : count) - starts[k]);
        for (int k = 0; k < 16; ++k)
            cc->lens[static_cast<std::size_t>(c)].push_back({starts[k], truth[k] * count / stretched});
    }
    return cc;
}

// The largest deviation of the mark spacings inside each camera's columns
// from that camera's mean spacing, and the mean spacing over the line.
void Spacings(const COpticalModel& m, int dpi, const std::vector<double>& line, double& worst, double& mean) {
    const double threshold = (*std::max_element(line.begin(), line.end()) + *std::min_element(line.begin(), line.end())) / 2;
    const auto marks = DarkCentres(line, threshold);
    worst = 0;
    double sum = 0;
    int n = 0;
    double from = 0;
    for (int c = 0; c < 4; ++c) {
        const auto ss = m.PageStartStop(c, dpi);
        const double to = from + (ss.second - ss.first + 1);
        std::vector<double> gaps;
        for (std::size_t k = 1; k < marks.size(); ++k)
            if (marks[k - 1] > from + 5 && marks[k] < to - 5) gaps.push_back(marks[k] - marks[k - 1]);
        const double cameraMean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / static_cast<double>(gaps.size());
        for (double g : gaps) worst = std::max(worst, std::abs(g - cameraMean));
        sum += std::accumulate(gaps.begin(), gaps.end(), 0.0);
        n += static_cast<int>(gaps.size());
        from = to;
    }
    mean = sum / n;
}

}  // namespace

TEST(LensRulerSheets, TruthFactorsMakeTheMarksEvenAndTheScalingWidensThem) {
    const COpticalModel m = RulerModel();
    for (const int dpi : {300, 600}) {
        const double pitch = dpi / 2.54;
        double worst = 0, mean = 0;
        // Uncorrected, the lenses bend the spacings from their camera's mean
        // by near 0.002 of a centimetre at the camera ends.
        Spacings(m, dpi, RulerLine(m, dpi, nullptr), worst, mean);
        EXPECT_GT(worst, 0.0015 * pitch) << dpi;
        // The truth's factors leave spacings equal to far below a pixel.
        const auto truth = TruthCorrection(m, dpi);
        Spacings(m, dpi, RulerLine(m, dpi, truth), worst, mean);
        EXPECT_LT(worst, 0.06) << dpi;
        EXPECT_NEAR(mean, pitch, 0.0005 * pitch) << dpi;
        // A width scaling of 1.002 widens every spacing by as much.
        auto scaled = std::make_shared<PageColumnCorrection>(*truth);
        scaled->scale = 1.002;
        double worstScaled = 0, meanScaled = 0;
        Spacings(m, dpi, RulerLine(m, dpi, scaled), worstScaled, meanScaled);
        EXPECT_NEAR(meanScaled / mean, 1.002, 0.0002) << dpi;
    }
}

TEST(LensRulerSheets, NeutralCorrectionShowsWhatNoCorrectionShows) {
    const COpticalModel m = RulerModel();
    // No areas, neutral areas, and areas out of order or of no factor: the page as it is.
    auto none = std::make_shared<PageColumnCorrection>();
    auto neutral = std::make_shared<PageColumnCorrection>();
    auto broken = std::make_shared<PageColumnCorrection>();
    for (std::size_t c = 0; c < 4; ++c) {
        neutral->lens[c] = {{0, 100000}, {1200, 100000}};
        broken->lens[c] = {{0, 0}, {-5, 120000}, {std::nan(""), 90000}, {300, -1}};
    }
    const auto plain = RulerLine(m, 600, nullptr);
    for (const auto& cc : {none, neutral, broken}) {
        const auto line = RulerLine(m, 600, cc);
        ASSERT_EQ(line.size(), plain.size());
        int differ = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            EXPECT_LE(std::abs(line[i] - plain[i]), 1.0) << i;
            differ += line[i] != plain[i];
        }
        EXPECT_LT(differ, 10);
    }
}

TEST(LensRulerSheets, SourceColumnInvertsTheAreasStretch) {
    using A = PageColumnCorrection::Area;
    struct Case {
        std::vector<A> areas;
        double q, source;
    } cases[] = {
        {{}, 37.5, 37.5},
        {{{0, 100000}}, 37.5, 37.5},
        {{{0, 200000}}, 50, 25},                         // every column shown twice
        {{{0, 50000}, {100, 200000}}, 50, 100},          // half as many: area 1 starts at output 50
        {{{0, 50000}, {100, 200000}}, 70, 110},
        {{{10, 200000}}, 5, 5},                          // before the first area: neutral
        {{{10, 200000}}, 30, 20},
        {{{0, 100000}, {100, 0}, {200, 50000}}, 250, 300},  // a factor of 0 counts as neutral
    };
    for (const auto& c : cases) EXPECT_NEAR(LensSourceColumn(c.areas, c.q), c.source, 1e-9) << c.q;
}

namespace {

// The ruler model with the raw-line options of a firmware scanner.
COpticalModel RawRulerModel(bool masked, bool wires, double xScale = 1.0) {
    OpticsConfig c;
    c.noise = false;
    c.xOffsetInch = {0, 0, 0, 0};
    c.yOffsetInch = {0, 0, 0, 0};
    c.tilt = {0, 0, 0, 0};
    c.distortionInch = {0.004, -0.003, 0.005, 0.002};
    c.staggerInch = 0;  // every camera's line through the marks
    c.maskedLeadIn = masked;
    c.stitchWires = wires;
    c.xScale = xScale;
    return COpticalModel(c, CSheet::Make(SheetKind::Ruler, 32.0));
}

// A grey raw camera line (all cameras' sensor pixels side by side) through
// the ruler's marks; `columns`: a lens correction on the sensor lines.
std::vector<double> RawRulerLine(const COpticalModel& m, int dpi, std::shared_ptr<const PageColumnCorrection> columns) {
    LineRequest r;
    r.cameraMode = true;
    r.colour = false;
    r.dpiX = r.dpiY = dpi;
    r.row = kRulerSheetTopInch + kRulerMarksBelowTopInch + 0.1;
    r.columns = std::move(columns);
    std::vector<std::uint8_t> bytes(m.LineBytes(r));
    m.RenderLine(r, m.DefaultState(), bytes);
    return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST(LensRulerSheets, RawLinesShowMaskedLeadInAndStitchWiresWhenTheScannerHasThem) {
    constexpr int kDpi = 600;
    struct Case {
        bool masked, wires;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& k : cases) {
        const COpticalModel m = RawRulerModel(k.masked, k.wires);
        const auto layout = m.Layout(0, kDpi);
        const auto line = RawRulerLine(m, kDpi, nullptr);
        ASSERT_EQ(line.size(), static_cast<std::size_t>(4 * layout.pixels));
        const double paper = *std::max_element(line.begin(), line.end());
        for (int c = 0; c < 4; ++c) {
            const std::size_t first = static_cast<std::size_t>(c * layout.pixels);
            // The lead-in: 1 when masked (never 0, which a scan fills from the left).
            for (int p = layout.leadIn.first; p < layout.leadIn.second; ++p) {
                if (k.masked)
                    EXPECT_EQ(line[first + static_cast<std::size_t>(p)], kMaskedLevel) << c << " " << p;
                else
                    EXPECT_NE(line[first + static_cast<std::size_t>(p)], kMaskedLevel) << c << " " << p;
            }
            // The light pixels (past the sheet's edge at camera A's start) are not masked.
            for (int p = layout.light.first + kDpi / 5; p < layout.light.second; ++p)
                EXPECT_GT(line[first + static_cast<std::size_t>(p)], 1.0) << c << " " << p;
            // The wire in the overlap on the camera's left: sheet x = c x pitch.
            if (c == 0) continue;
            const int wire = layout.light.first + static_cast<int>(std::lround((c * 8.0 - m.SheetX(c, 0, kDpi)) * kDpi));
            double darkest = paper;
            for (int p = wire - 3; p <= wire + 3; ++p) darkest = std::min(darkest, line[first + static_cast<std::size_t>(p)]);
            if (k.wires)
                EXPECT_LT(darkest, 0.2 * paper) << c;
            else
                EXPECT_GT(darkest, 0.8 * paper) << c;
        }
    }
}

TEST(LensRulerSheets, RawLinesThroughTheTruthsFactorsShowEvenMarks) {
    constexpr int kDpi = 600;
    const COpticalModel m = RawRulerModel(true, false);
    const auto layout = m.Layout(0, kDpi);
    // 16 even areas of every camera's light pixels, the first from the
    // sensor's first pixel, each camera's factors keeping its column count.
    auto cc = std::make_shared<PageColumnCorrection>();
    for (int c = 0; c < 4; ++c) {
        const double light = layout.light.second - layout.light.first;
        std::vector<double> starts{0};
        for (int k = 1; k < 16; ++k) starts.push_back(layout.light.first + std::floor(light * k / 16));
        const auto truth = m.LensFactorTruth(c, kDpi, 0, starts, layout.light.second);
        double stretched = 0;
        for (int k = 0; k < 16; ++k)
            stretched += truth[k] / 100000 * ((k + 1 < 16 ? starts[k + 1] : layout.light.second) - starts[k]);
        for (int k = 0; k < 16; ++k)
            cc->lens[static_cast<std::size_t>(c)].push_back({starts[k], truth[k] * layout.light.second / stretched});
    }
    auto worstInCamera = [&](const std::vector<double>& line) {
        double worst = 0;
        for (int c = 0; c < 4; ++c) {
            const auto from = line.begin() + c * layout.pixels + layout.light.first + kDpi / 5;
            const std::vector<double> part(from, from + (layout.light.second - layout.light.first - 2 * kDpi / 5));
            const double threshold = (*std::max_element(part.begin(), part.end()) + *std::min_element(part.begin(), part.end())) / 2;
            const auto marks = DarkCentres(part, threshold);
            std::vector<double> gaps;
            for (std::size_t k = 1; k < marks.size(); ++k) gaps.push_back(marks[k] - marks[k - 1]);
            const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / static_cast<double>(gaps.size());
            for (double g : gaps) worst = std::max(worst, std::abs(g - mean));
        }
        return worst;
    };
    const double pitch = kDpi / 2.54;
    EXPECT_GT(worstInCamera(RawRulerLine(m, kDpi, nullptr)), 0.0015 * pitch);
    const auto corrected = RawRulerLine(m, kDpi, cc);
    EXPECT_LT(worstInCamera(corrected), 0.08);
    // Every camera keeps its columns; its lead-in stays masked.
    ASSERT_EQ(corrected.size(), static_cast<std::size_t>(4 * layout.pixels));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(corrected[static_cast<std::size_t>(c * layout.pixels + 5)], kMaskedLevel);
}

TEST(LensRulerSheets, OverallScaleWidensWhatEveryPixelSees) {
    const COpticalModel plain = RawRulerModel(false, false), scaled = RawRulerModel(false, false, 1.003);
    for (int c = 0; c < 4; ++c)
        for (const double u : {0.0, 1234.5, 4919.0})
            EXPECT_NEAR(scaled.SheetX(c, u, 600), 1.003 * plain.SheetX(c, u, 600), 1e-12) << c << " " << u;
    for (const double bad : {0.0, 0.4, 2.5, std::nan("")}) {
        OpticsConfig c;
        c.xScale = bad;
        EXPECT_THROW(COpticalModel(c, nullptr), std::invalid_argument) << bad;
    }
}
