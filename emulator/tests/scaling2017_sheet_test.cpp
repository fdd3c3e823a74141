// The three-band scaling sheet and its truth (scaling2017_sheet.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "emulator/optical_model.h"
#include "emulator/scaling2017_sheet.h"
#include "emulator/scaling_sheet.h"
#include "emulator/stitching_sheet.h"

namespace {

using namespace qlnemu::optics;

// The bands the task keeps of its scan (inch from the leading edge).
constexpr double kBands[3][2] = {{1.5, 3.5}, {11.5, 13.5}, {20.0, 22.0}};

bool InBand(int band, double y0, double y1) { return y0 >= kBands[band][0] && y1 <= kBands[band][1]; }

TEST(Scaling2017Sheet, LinesAndRulerLieInTheirBandsWithinThePrintedPart) {
    struct Case {
        SheetKind kind;
        const char* name;
        double scanner, printed, reference;
        double left;  // where the printed part starts
    } cases[] = {
        {SheetKind::Scaling2017, "scaling2017", 36.0, 24.0, 18.5, 6.0},
        {SheetKind::Scaling2017Left, "scalingleft", 36.0, 24.0, 18.5, 0.0},
        {SheetKind::Scaling2017Right, "scalingright", 36.0, 24.0, 18.5, 12.0},
        // A printed part wider than the scanner is the scanner's width.
        {SheetKind::Scaling2017, "scaling2017", 24.0, 44.0, 18.0, 0.0},
        {SheetKind::Scaling2017Right, "scalingright", 44.0, 0.0, 19.5, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.scanner));
        EXPECT_EQ(SheetKindName(c.kind), std::string(c.name));
        EXPECT_EQ(SheetKindByName(c.name), c.kind);
        SheetOptions options;
        options.scaling2017SheetInch = c.printed;
        options.scaling2017ReferenceInch = c.reference;
        const auto sheet = CSheet::Make(c.kind, c.scanner, options);
        ASSERT_EQ(sheet->Kind(), c.kind);
        const double width = c.printed > 0 ? std::min(c.printed, c.scanner) : c.scanner;
        std::vector<const SheetShape*> lines, marks;
        for (const SheetShape& s : sheet->Shapes()) {
            if (s.what == "scaling line") lines.push_back(&s);
            if (s.what == "ruler mark") marks.push_back(&s);
        }
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(InBand(0, lines[0]->y0, lines[0]->y1));
        EXPECT_TRUE(InBand(2, lines[1]->y0, lines[1]->y1));
        EXPECT_NEAR(lines[1]->y0 - lines[0]->y0, c.reference, 1e-12);
        for (const SheetShape* l : lines) {
            // The task finds a line where a tenth of an inch of rows is dark.
            EXPECT_GE(l->y1 - l->y0, 0.1);
            EXPECT_DOUBLE_EQ(l->x0, c.left);
            EXPECT_DOUBLE_EQ(l->x1, c.left + width);
        }
        // The ticks in the middle band, within the printed part, a
        // centimetre apart (the left edges of the ink's innermost layers).
        ASSERT_FALSE(marks.empty());
        std::vector<double> starts;
        for (const SheetShape* m : marks) {
            EXPECT_TRUE(InBand(1, m->y0, m->y1)) << m->y0 << " " << m->y1;
            EXPECT_GE(m->x0, c.left);
            EXPECT_LE(m->x1, c.left + width);
            EXPECT_NEAR(m->y1 - m->y0, 5.0 / 25.4, 1e-9);
            if (starts.empty() || m->x0 - starts.back() > kCentimetreInch / 2) starts.push_back(m->x0);
        }
        ASSERT_GE(starts.size(), static_cast<size_t>(width * 2.54) - 1);
        for (size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(starts[i] - starts[i - 1], kCentimetreInch, 1e-9);
        // The ticks stand on the base line: a column between two ticks sees
        // the paper just above the line and the line below the ticks' ends.
        const Rgb paper = sheet->Paper();
        const double between = starts[0] + kCentimetreInch / 2;
        const double tickEnd = kScaling2017RulerTopInch + 5.0 / 25.4;
        EXPECT_NEAR(sheet->Mean(between, between + 0.01, tickEnd - 0.03, tickEnd - 0.02).g, paper.g, 1e-12);
        EXPECT_LT(sheet->Mean(between, between + 0.01, tickEnd, tickEnd + 0.005).g, paper.g / 2);
        // Beside the printed part the line rows are bare paper.
        if (c.left > 0.5) {
            const double y = lines[0]->y0 + 0.01;
            EXPECT_NEAR(sheet->Mean(c.left - 0.3, c.left - 0.29, y, y + 0.01).g, paper.g, 1e-12);
            EXPECT_LT(sheet->Mean(c.left + 0.3, c.left + 0.31, y, y + 0.01).g, paper.g / 2);
        }
        EXPECT_GE(sheet->LengthInch(), kScaling2017ScanInch + 1.0);
    }
}

TEST(Scaling2017Sheet, ItsDescriptionNamesThePrintedPart) {
    SheetOptions options;
    options.scaling2017SheetInch = 24.0;
    const auto sheet = CSheet::Make(SheetKind::Scaling2017Right, 36.0, options);
    const std::string section = ScalingDescriptionSection(*sheet);
    EXPECT_NE(section.find("HorizontalLines=inch 12.0000 24.0000 2.0000 18.6200\n"), std::string::npos) << section;
    EXPECT_NE(section.find("Full=inch 0.0000 36.0000 0.0000 "), std::string::npos) << section;
}

TEST(Scaling2017Sheet, TheTruthFollowsTheFeedAndTheTurn) {
    struct Case {
        double feed, skew, reference;
        double vertical, skewInch;
    } cases[] = {
        {1.0, 0.0, 18.5, 0.0, 0.0},
        {1.001, 0.0, 18.5, 0.1, 0.0},
        {0.9985, 0.0, 17.0, -0.15, 0.0},
        // 0.2 degrees per metre over 0.4699 m: 0.09398 degrees.
        {1.0, 0.2, 18.5, 0.0, std::tan(0.2 * 0.4699 * M_PI / 180.0)},
    };
    for (const Case& c : cases) {
        const Scaling2017Truth t = Scaling2017TruthOf(c.feed, c.skew, c.reference);
        EXPECT_NEAR(t.verticalPercent, c.vertical, 1e-9);
        EXPECT_NEAR(t.skewInchPerInchOfX, c.skewInch, 1e-12);
    }
    // A camera that shows the sheet wider measures ticks farther apart: a
    // negative percentage; a page scaled down by the same brings it back.
    struct Horizontal {
        double error, scale, percent;
    } horizontal[] = {{0.0, 1.0, 0.0}, {0.1, 1.0, -0.1}, {-0.07, 1.0, 0.07}, {0.0, 0.999, 0.1}, {0.2, 1.0 / 1.002, 0.0}};
    for (const Horizontal& h : horizontal)
        EXPECT_NEAR(Scaling2017Truth::HorizontalPercent(h.error, h.scale), h.percent, 1e-9) << h.error << " " << h.scale;
    // The stretch of the scaling sheet's transport is the one the lines show.
    EXPECT_NEAR(Scaling2017TruthOf(ScalingFeedFactor(0.2, -0.05, 0.0), 0.0, 18.5).verticalPercent, 0.15, 1e-9);
}

// Two narrow cameras whose lenses magnify by +0.6 % and -0.2 %: page mode
// shows every centimetre of the ruler as many pixels as the camera that sees
// it magnifies, the pair across the join by the share each camera sees, and
// the page stays seamless (no sheet left out or shown twice at the join but
// the fraction of a pixel the whole-pixel start and stop leave).
TEST(Scaling2017Sheet, EachCameraShowsTheRulerAtItsOwnMagnification) {
    OpticsConfig config;
    config.cameras = 2;
    config.cameraInch = 2.0;
    config.opticalDpi = 1200;
    config.noise = false;
    config.xOffsetInch = config.yOffsetInch = config.tilt = config.distortionInch = {0.0, 0.0};
    config.xScaleErrorPercent = {0.6, -0.2};
    const double width = config.cameras * config.cameraInch;
    const auto sheet = CSheet::Make(SheetKind::Scaling2017, width);
    const COpticalModel m(config, sheet);
    constexpr int kDpi = 600;
    // The page start and stop take the pixels that cover each camera's pitch.
    for (int c = 0; c < config.cameras; ++c) {
        const auto [start, stop] = m.PageStartStop(c, kDpi);
        const double first = start - m.Layout(c, kDpi).light.first;
        EXPECT_NEAR(m.SheetX(c, first, kDpi), c * config.cameraInch, 1.0 / kDpi) << c;
        EXPECT_NEAR(m.SheetX(c, first + (stop - start + 1), kDpi), (c + 1) * config.cameraInch, 1.0 / kDpi) << c;
        EXPECT_NEAR(m.SheetX(c, first + 1, kDpi) - m.SheetX(c, first, kDpi), 1.0 / kDpi / m.XScale(c), 1e-12);
    }
    // The ticks' left edges on the sheet.
    std::vector<double> onSheet;
    for (const SheetShape& s : sheet->Shapes())
        if (s.what == "ruler mark" && (onSheet.empty() || s.x0 - onSheet.back() > kCentimetreInch / 2))
            onSheet.push_back(s.x0);
    // A page line through the ticks above the base line; the edges where the
    // level falls through the middle of paper and ink, between pixel centres.
    LineRequest r;
    r.cameraMode = false;
    r.colour = false;
    r.dpiX = r.dpiY = kDpi;
    r.row = kScaling2017RulerTopInch + 0.05;
    r.windowWidth = width;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(m.LineBytes(r)));
    m.RenderLine(r, m.DefaultState(), line);
    const auto [lo, hi] = std::minmax_element(line.begin(), line.end() - kDpi / 10);
    const double mid = (*lo + *hi) / 2.0;
    std::vector<double> onPage;
    for (std::size_t i = 1; i + kDpi / 10 < line.size(); ++i)
        if (line[i - 1] >= mid && line[i] < mid)
            onPage.push_back(static_cast<double>(i) - 1 + (line[i - 1] - mid) / (line[i - 1] - line[i]) + 0.5);
    ASSERT_EQ(onPage.size(), onSheet.size());
    ASSERT_GE(onSheet.size(), 8u);
    int across = 0;
    for (std::size_t i = 1; i < onSheet.size(); ++i) {
        SCOPED_TRACE(i);
        // Each camera's share of the centimetre, magnified by its lens.
        double expected = 0;
        for (int c = 0; c < config.cameras; ++c) {
            const double a = std::max(onSheet[i - 1], c * config.cameraInch);
            const double b = std::min(onSheet[i], (c + 1) * config.cameraInch);
            if (b > a) expected += (b - a) * m.XScale(c) * kDpi;
        }
        const bool join = onSheet[i - 1] < config.cameraInch && onSheet[i] > config.cameraInch;
        across += join;
        EXPECT_NEAR(onPage[i] - onPage[i - 1], expected, join ? 1.0 : 0.08);
    }
    EXPECT_EQ(across, 1);
    // Over the whole page the weighted magnification, within the pixel of the join.
    const double cm = kDpi / 2.54;
    const double pairs = static_cast<double>(onPage.size() - 1);
    const double full = (cm - (onPage.back() - onPage.front()) / pairs) * 100 / cm;
    EXPECT_NEAR(full, Scaling2017HorizontalPercentOver(config, onSheet.front(), onSheet.back()), 100 / (cm * pairs));
    EXPECT_LT(full, -0.15);
    // The cameras' errors are checked where the model is made: one for each
    // camera at most, and a magnified pitch (2 inches) within the light
    // pixels (2.2 inches).
    struct Error {
        std::vector<double> percent;
        bool made;
    } errors[] = {{{0.1, 0.1, 0.1}, false}, {{9.5, 0.0}, true}, {{10.5}, false}, {{-49.0}, true}, {{-50.0}, false},
                  {{std::nan("")}, false}};
    for (const Error& e : errors) {
        OpticsConfig other = config;
        other.xScaleErrorPercent = e.percent;
        if (e.made)
            EXPECT_NO_THROW(COpticalModel(other, sheet)) << e.percent[0];
        else
            EXPECT_THROW(COpticalModel(other, sheet), std::invalid_argument) << e.percent[0];
    }
}

}  // namespace
