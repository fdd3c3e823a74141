// The chart finder on pictures of the emulator's IT8 chart sheet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "IT8TestCharts.h"
#include "colourstitchlens/FindIT8.h"

namespace {

using namespace it8test;

constexpr int kDpi = 300;

struct Rendered {
    CPicture pic;
    std::shared_ptr<const optics::CSheet> sheet;
    Window window;
};

void Render(Rendered& r, const optics::IT8ChartPlacement& placement, int dpi = kDpi, int type = PIC_RGB,
            Window window = {})
{
    r.window = window;
    r.sheet = ChartSheet(placement);
    ASSERT_TRUE(RenderInto(r.pic, *r.sheet, window, dpi, type));
}

void ExpectValuesNearTruth(const CFindIT8& f, const optics::IT8ChartLayout& layout, double tolerance, bool gray)
{
    int wrong = 0;
    for (int k = 0; k < kIT8Patches; ++k) {
        const optics::Rgb e = layout.Expected(k);
        for (int c = 0; c < 3; ++c) {
            const double expected = gray ? e.g : e[c];
            if (std::fabs(f.m_dMeasuredRGB[k][c] - expected) > tolerance && ++wrong < 10)
                ADD_FAILURE() << "patch " << k << " channel " << c << ": " << f.m_dMeasuredRGB[k][c] << " expected "
                              << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

void ExpectCornersNearTruth(const CFindIT8& f, const optics::IT8ChartLayout& layout, const Window& w, int dpi,
                            double tolerance)
{
    const auto truth = CornersInPixels(layout, w, dpi);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(f.m_ptBlackCorners[k].x, truth[static_cast<size_t>(k)].first, tolerance) << "corner " << k;
        EXPECT_NEAR(f.m_ptBlackCorners[k].y, truth[static_cast<size_t>(k)].second, tolerance) << "corner " << k;
    }
}

struct PlacementCase {
    const char* name;
    bool turned;
    double skew;
    double dx, dy;  // frame centre from the window's centre, inches
    int type;
};

class ChartPlacements : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ChartPlacements, AreFoundAndEveryPatchMeasured)
{
    const PlacementCase& c = GetParam();
    LogCapture log;
    Rendered r;
    optics::IT8ChartPlacement p = Centred(Window{}, c.turned, c.skew);
    p.centreX += c.dx;
    p.centreY += c.dy;
    Render(r, p, kDpi, c.type);
    CFindIT8 f;
    f.m_ptrPic = &r.pic;
    ASSERT_TRUE(f.SearchThreshold(nullptr)) << log.Text();
    const auto& layout = *r.sheet->IT8Layout();
    // A turned picture is turned back: the truth's corners reflected.
    optics::IT8ChartLayout seen = layout;
    if (c.turned) {
        EXPECT_EQ(r.pic.m_bUpsideDown, 1);
        EXPECT_EQ(log.Count("Upside down"), 1);
        seen.placement.turned = false;
        seen.placement.centreX = 2 * (r.window.left + r.window.width / 2) - layout.placement.centreX;
        seen.placement.centreY = 2 * (r.window.top + r.window.height / 2) - layout.placement.centreY;
    } else {
        EXPECT_EQ(r.pic.m_bUpsideDown, 0);
        EXPECT_EQ(log.Count("Upside down"), 0);
    }
    // The corners cross lines through the traces' last points, each found
    // to the pixel by a probe at a step of 10 pixels: on a skewed frame they
    // land within 3 pixels; the patches' boxes lie well inside their cells.
    ExpectCornersNearTruth(f, seen, r.window, kDpi, 3.0);
    ExpectValuesNearTruth(f, layout, 2.0, c.type == PIC_GRAY);
    // GS0 is the white end.
    EXPECT_GT(f.m_dMeasuredRGB[kIT8GrayFirst][1], 200);
    EXPECT_LT(f.m_dMeasuredRGB[kIT8GrayFirst + 23][1], 60);
    EXPECT_EQ(log.Count("CFindIT8 delta: 0"), 1) << log.Text().substr(0, 1500);
    // The fiducials an eighth of an inch inside the corners, the grid from them.
    EXPECT_EQ(f.m_ptFiducialCorners[0].x, f.m_ptBlackCorners[0].x + kDpi / 8);
    EXPECT_EQ(f.m_ptFiducialCorners[1].y, f.m_ptBlackCorners[1].y - 5 * kDpi / 8);
    if (c.type == PIC_GRAY) {
        EXPECT_TRUE(f.m_vMarkPoints.empty());
        for (int k = 0; k < kIT8Patches; ++k) {
            EXPECT_EQ(f.m_dMeasuredRGB[k][0], f.m_dMeasuredRGB[k][1]);
            EXPECT_EQ(f.m_dMeasuredRGB[k][0], f.m_dMeasuredRGB[k][2]);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(f.m_dStdDevRGB[k][ch], 0.0);
        }
    } else {
        EXPECT_FALSE(f.m_vMarkPoints.empty());
        EXPECT_EQ(log.Count("CFindIT8 added marking points = "), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Charts, ChartPlacements,
    ::testing::Values(PlacementCase{"Upright", false, 0.0, 0, 0, PIC_RGB},
                      PlacementCase{"Turned", true, 0.0, 0, 0, PIC_RGB},
                      PlacementCase{"SkewedOffCentre", false, 0.35, -0.5, -0.3, PIC_RGB},
                      PlacementCase{"TurnedAndSkewed", true, -0.3, 0.4, 0.2, PIC_RGB},
                      PlacementCase{"Gray", false, 0.2, 0, 0, PIC_GRAY},
                      PlacementCase{"Deep", true, 0.1, 0, 0, PIC_RGB48}),
    [](const auto& info) { return std::string(info.param.name); });

// The black-corner locators on the same chart: the frame by its line, the
// grid from the paper windows in its black corners. Each finds the frame
// search's corners and measures every patch as it does.
class ChartLocators : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ChartLocators, FindTheFrameSearchsCornersAndMeasureEveryPatch)
{
    const PlacementCase& c = GetParam();
    LogCapture log;
    optics::IT8ChartPlacement p = Centred(Window{}, c.turned, c.skew);
    p.centreX += c.dx;
    p.centreY += c.dy;
    Rendered ref;
    Render(ref, p, kDpi, c.type);
    CFindIT8 search;
    search.m_ptrPic = &ref.pic;
    ASSERT_TRUE(search.SearchThreshold(nullptr)) << log.Text();

    Rendered r;
    Render(r, p, kDpi, c.type);
    CFindIT8 f;
    f.m_ptrPic = f.m_ptrPic_Raw = &r.pic;
    ASSERT_TRUE(f.FindBlackCornerPoints()) << log.Text().substr(0, 3000);
    Rendered again;
    Render(again, p, kDpi, c.type);
    CFindIT8 lr;
    lr.m_ptrPic = lr.m_ptrPic_Raw = &again.pic;
    lr.m_ptBlackCorners[0] = f.m_ptBlackCorners[0];
    lr.m_ptBlackCorners[1] = f.m_ptBlackCorners[1];
    ASSERT_TRUE(lr.FindBlackCornerPoints_LeftRight()) << log.Text().substr(0, 3000);
    const auto& layout = *r.sheet->IT8Layout();
    const auto corners = CornersInPixels(layout, r.window, kDpi);
    for (const CFindIT8* located : {&f, &lr}) {
        // The seeks end on the frame's outermost dark pixel, or up to two
        // pixels beyond it where the window marks of the seek before lie
        // (a Left seek after a Down seek); the frame search's crossings lie up
        // to 2 pixels inside the line on the left and top, on its outer edge on
        // the right. Both are within 3 pixels of the truth, within 4 of each
        // other.
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(located->m_ptBlackCorners[k].x, corners[static_cast<size_t>(k)].first, 3) << k;
            EXPECT_NEAR(located->m_ptBlackCorners[k].y, corners[static_cast<size_t>(k)].second, 3) << k;
            EXPECT_NEAR(located->m_ptBlackCorners[k].x, search.m_ptBlackCorners[k].x, 4) << k;
            EXPECT_NEAR(located->m_ptBlackCorners[k].y, search.m_ptBlackCorners[k].y, 4) << k;
        }
        // The fiducials are the windows' inner corners, the centres of the
        // corner cells. The frame search puts them an eighth of an inch inside
        // its own corners at the top and five eighths above them at the
        // bottom, where the 6.5 mm lattice has its centres 0.128 and 0.640
        // inch away: at the top they differ by the corners' difference and a
        // pixel (up to 3), at the bottom by 4.5 pixels more (up to 5).
        for (int k = 0; k < 4; ++k) {
            const double u = (k == 2 || k == 3) ? 23.5 * optics::kIT8Cell : 0.5 * optics::kIT8Cell;
            const double v = (k == 1 || k == 2) ? 13.5 * optics::kIT8Cell : 0.5 * optics::kIT8Cell;
            const auto truth = FramePointInPixels(layout, r.window, kDpi, u, v);
            EXPECT_NEAR(located->m_ptFiducialCorners[k].x, truth.first, 2) << k;
            EXPECT_NEAR(located->m_ptFiducialCorners[k].y, truth.second, 2) << k;
            EXPECT_NEAR(located->m_ptFiducialCorners[k].x, search.m_ptFiducialCorners[k].x, 2) << k;
            EXPECT_NEAR(located->m_ptFiducialCorners[k].y, search.m_ptFiducialCorners[k].y, (k == 1 || k == 2) ? 5 : 3)
                << k;
        }
        ExpectValuesNearTruth(*located, layout, 2.0, c.type == PIC_GRAY);
    }
}

INSTANTIATE_TEST_SUITE_P(Charts, ChartLocators,
                         ::testing::Values(PlacementCase{"Upright", false, 0.0, 0, 0, PIC_RGB},
                                           PlacementCase{"Skewed", false, 0.3, 0.4, 0.2, PIC_RGB},
                                           PlacementCase{"Gray", false, -0.2, 0, 0, PIC_GRAY}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lens's spread on a rendered picture: an edge becomes a gradient of an
// eighth on each side, along and across the lines, uniform areas keep their
// values, and a buffer that does not match its size is left alone.
TEST(ChartRendering, LensSpreadsEdgesOverOnePixelAndKeepsUniformAreas)
{
    struct Case {
        const char* name;
        int width, lines;
        std::vector<int> in, out;  // one gray value per pixel, in all channels
        size_t extra;              // bytes beyond the picture's size
    };
    const Case cases[] = {
        {"edge along a line", 6, 1, {240, 240, 240, 16, 16, 16}, {240, 240, 212, 44, 16, 16}, 0},
        {"edge across the lines", 1, 6, {240, 240, 240, 16, 16, 16}, {240, 240, 212, 44, 16, 16}, 0},
        {"dark dot", 3, 3, {240, 240, 240, 240, 16, 240, 240, 240, 240}, {237, 219, 237, 219, 114, 219, 237, 219, 237}, 0},
        {"size mismatch", 2, 1, {240, 16}, {240, 16}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgb;
        for (int v : c.in)
            rgb.insert(rgb.end(), 3, static_cast<uint8_t>(v));
        rgb.resize(rgb.size() + c.extra, 0);
        optics::SpreadThroughLens(rgb, c.width, c.lines);
        for (size_t i = 0; i < c.out.size(); ++i)
            for (size_t k = 0; k < 3; ++k)
                EXPECT_EQ(rgb[3 * i + k], c.out[i]) << "pixel " << i << " channel " << k;
    }
}

TEST(FindIT8, PictureWithoutDarkBandMakes201AttemptsAndTouchesNothing)
{
    LogCapture log;
    CPicture pic;
    ASSERT_TRUE(MakePicture(pic, 300, 200, kDpi, PIC_RGB));
    const std::vector<uint8_t> before(pic.m_Buffer, pic.m_Buffer + pic.m_iLength);
    CFindIT8 f;
    f.m_ptrPic = &pic;
    f.m_dMeasuredRGB[5][1] = 42;
    EXPECT_FALSE(f.SearchThreshold(nullptr));
    EXPECT_EQ(f.AttemptCount(), 201);
    EXPECT_EQ(log.Count("CFindIT8 delta: 101"), 1);
    EXPECT_GE(log.Count("CFindIT8 cant find threshold"), 1);
    EXPECT_EQ(log.Count("CFindIT8 threshold "), 0);
    EXPECT_TRUE(f.m_vMarkPoints.empty());
    EXPECT_EQ(f.m_dMeasuredRGB[5][1], 42);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), pic.m_Buffer));
}

TEST(FindIT8, FrameAtTheLeftPictureEdgeIsNoLeftEdge)
{
    LogCapture log;
    Rendered r;
    Window w;
    optics::IT8ChartPlacement p = Centred(w);
    // The window starts inside the frame's left line, and the frame runs
    // on to the picture's left edge.
    w.left = p.centreX - optics::kIT8FrameWidth / 2 + 0.005;
    Render(r, p, kDpi, PIC_RGB, w);
    for (int y = 0; y < r.pic.m_iHeight; ++y)
        for (int x = 0; x < 8; ++x)
            r.pic.SetPixel(x, y, 8, 8, 8);
    CFindIT8 f;
    f.m_ptrPic = &r.pic;
    EXPECT_FALSE(f.SearchThreshold(nullptr));
    EXPECT_GE(log.Count("Can't find left edge"), 1);
    EXPECT_EQ(log.Count("Can't find left edge"), log.Count("CFindIT8 threshold "));
}

TEST(FindIT8, PlainMeansWithoutToleranceEqualTheBoxMeans)
{
    Rendered r;
    Render(r, Centred(Window{}, false, 0.2));
    CFindIT8 f;
    f.m_ptrPic = &r.pic;
    f.m_bToleranceMean = false;
    CPicture clean;
    ASSERT_TRUE(clean.Copy(r.pic));
    ASSERT_TRUE(f.SearchThreshold(nullptr));
    const int hw = static_cast<int>((f.m_dColStep.x + f.m_dRowStep.x) * 0.25);
    const int hh = static_cast<int>((f.m_dColStep.y + f.m_dRowStep.y) * 0.25);
    const int hh14 = static_cast<int>((f.m_dColStep.y + f.m_dRowStep.y) * 3 * 0.25);
    for (int k = 0; k < kIT8Patches; ++k) {
        const bool grayRow = k >= kIT8GrayFirst;
        const IT8Point c = grayRow ? f.m_ptCellCenter[14][k - kIT8GrayFirst] : f.m_ptCellCenter[k / 22 + 1][k % 22 + 1];
        const int h = grayRow ? hh14 : hh;
        double m[3];
        ASSERT_TRUE(clean.GetAreaAverage(c.y - h, c.x - hw, c.x + hw, c.y + h, m[0], m[1], m[2]));
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_DOUBLE_EQ(f.m_dMeasuredRGB[k][ch], m[ch]) << k;
    }
}

TEST(FindIT8, HistogramModeGivesMediansAndOneTraceBlockPerPatch)
{
    LogCapture log;
    Rendered r;
    Render(r, Centred(Window{}));
    CFindIT8 f;
    f.m_ptrPic = &r.pic;
    f.m_bHistogram = true;
    const std::string trace = log.Root().sub("histograms.txt");
    ASSERT_TRUE(f.SearchThreshold(trace.c_str()));
    ExpectValuesNearTruth(f, *r.sheet->IT8Layout(), 1.0, false);
    for (int k = 0; k < kIT8Patches; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(f.m_dMeasuredRGB[k][c], std::floor(f.m_dMeasuredRGB[k][c])) << "a median is a sample value";
    std::ifstream in(trace);
    std::string line;
    int names = 0, averages = 0;
    std::vector<std::string> order;
    while (std::getline(in, line)) {
        if (line.rfind("average=", 0) == 0)
            ++averages;
        else if (!line.empty() && (line[0] == 'G' || (line[0] >= 'A' && line[0] <= 'L')) &&
                 line.find('\t') == std::string::npos && line.find('=') == std::string::npos) {
            ++names;
            order.push_back(line);
        }
    }
    EXPECT_EQ(names, kIT8Patches);
    EXPECT_EQ(averages, 3 * kIT8Patches);
    ASSERT_EQ(order.size(), static_cast<size_t>(kIT8Patches));
    EXPECT_EQ(order.front(), "A1");
    EXPECT_EQ(order[22], "B1");
    EXPECT_EQ(order.back(), "GS23");
}

TEST(FindIT8, GrayHistogramUsesTheOneChannelThreeTimes)
{
    Rendered r;
    Render(r, Centred(Window{}), kDpi, PIC_GRAY);
    CFindIT8 f;
    f.m_ptrPic = &r.pic;
    f.m_bHistogram = true;
    ASSERT_TRUE(f.SearchThreshold(nullptr));
    for (int k = 0; k < kIT8Patches; ++k) {
        EXPECT_EQ(f.m_dMeasuredRGB[k][0], f.m_dMeasuredRGB[k][2]);
        EXPECT_EQ(f.m_dStdDevRGB[k][0], f.m_dStdDevRGB[k][1]);
    }
    EXPECT_TRUE(f.m_vMarkPoints.empty());
}

TEST(FindIT8, MarksArePaintedOnceAfterTheSearchAndNeverMeasured)
{
    // A gray strip at the left picture edge makes every attempt fail at the
    // left edge until the threshold has come down below it.
    Rendered clean, striped;
    const auto p = Centred(Window{});
    Render(clean, p);
    Render(striped, p);
    CFindIT8 reference;
    reference.m_ptrPic = &clean.pic;
    ASSERT_TRUE(reference.FindWithThreshold(nullptr, 0));
    const int base = reference.m_THR;
    for (int y = 0; y < striped.pic.m_iHeight; ++y)
        for (int x = 0; x < 20; ++x)
            striped.pic.SetPixel(x, y, static_cast<uint8_t>(base - 10), static_cast<uint8_t>(base - 10),
                                 static_cast<uint8_t>(base - 10));
    LogCapture log;
    CFindIT8 f;
    f.m_ptrPic = &striped.pic;
    ASSERT_TRUE(f.SearchThreshold(nullptr));
    EXPECT_EQ(f.AttemptCount(), 21);
    EXPECT_EQ(log.Count("CFindIT8 delta: 10"), 1);
    EXPECT_EQ(log.Count("Can't find left edge"), 20);
    EXPECT_EQ(log.Count("CFindIT8 added marking points"), 1);
    for (int k = 0; k < kIT8Patches; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(f.m_dMeasuredRGB[k][c], reference.m_dMeasuredRGB[k][c]) << k;
    // The picture carries the marks now: a box outline in green.
    const IT8Point centre = f.m_ptCellCenter[1][1];
    const int hw = static_cast<int>((f.m_dColStep.x + f.m_dRowStep.x) * 0.25);
    const int hh = static_cast<int>((f.m_dColStep.y + f.m_dRowStep.y) * 0.25);
    uint8_t r8, g8, b8;
    ASSERT_TRUE(striped.pic.GetPixel(centre.x - hw, centre.y - hh, r8, g8, b8));
    EXPECT_EQ(r8, 0);
    EXPECT_EQ(g8, 255);
    EXPECT_EQ(b8, 0);
}

TEST(FindIT8, NegativeDeltaBeyondTheThresholdFailsTheAttempt)
{
    LogCapture log;
    Rendered r;
    Render(r, Centred(Window{}));
    CPicture copy;
    ASSERT_TRUE(copy.Copy(r.pic));
    CFindIT8 f;
    f.m_ptrPic = &copy;
    ASSERT_TRUE(f.FindWithThreshold(nullptr, 0));
    const uint8_t thr = f.m_THR;
    // The same picture without the first attempt's marks.
    f.m_ptrPic = &r.pic;
    ASSERT_LT(thr, 127);
    EXPECT_FALSE(f.FindWithThreshold(nullptr, static_cast<int8_t>(-(thr + 1))));
    EXPECT_EQ(f.m_THR, thr);
    // A positive delta above the threshold is outside the range as well.
    EXPECT_FALSE(f.FindWithThreshold(nullptr, static_cast<int8_t>(thr + 1)));
    EXPECT_EQ(log.Count("CFindIT8 threshold "), 1);
}

struct CellCase {
    int column, row;
    bool ok;
};

class CellRects : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellRects, OutsideTheGridAreRefused)
{
    CFindIT8 f;
    f.m_ptFiducialCorners[0] = {100, 200};
    f.m_dColStep = {25, 0.5};
    f.m_dRowStep = {-0.5, 25};
    IT8Rect rect;
    EXPECT_EQ(f.GetCellRect(GetParam().column, GetParam().row, rect), GetParam().ok);
    if (!GetParam().ok) {
        EXPECT_EQ(rect.left, -1);
        EXPECT_EQ(rect.top, -1);
        EXPECT_EQ(rect.right, -1);
        EXPECT_EQ(rect.bottom, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Grid, CellRects,
                         ::testing::Values(CellCase{25, 0, false}, CellCase{0, 16, false}, CellCase{-1, 3, false},
                                           CellCase{3, -1, false}, CellCase{24, 15, true}, CellCase{0, 0, true}));

TEST(FindIT8, CellRectIsTheTruncatedCellAroundTheGridPoint)
{
    CFindIT8 f;
    f.m_ptFiducialCorners[0] = {100, 200};
    f.m_dColStep = {25, 0.5};
    f.m_dRowStep = {-0.5, 25};
    IT8Rect rect;
    ASSERT_TRUE(f.GetCellRect(2, 1, rect));
    // P(1.5, 0.5) = (100 + 37.5 - 0.25, 200 + 0.75 + 12.5)
    EXPECT_EQ(rect.left, 137);
    EXPECT_EQ(rect.top, 213);
    EXPECT_EQ(rect.right, 137 + 24);  // 137.25 + 24.5
    EXPECT_EQ(rect.bottom, 238);      // 213.25 + 25.5
}

struct AreaCase {
    int width;
    double left, top;
};

class ScanAreas : public ::testing::TestWithParam<AreaCase> {};

TEST_P(ScanAreas, FollowTheScannerWidth)
{
    double l, t, w, h;
    GetIT8ScanArea(GetParam().width, &l, &t, &w, &h);
    EXPECT_DOUBLE_EQ(l, GetParam().left);
    EXPECT_DOUBLE_EQ(t, GetParam().top);
    EXPECT_DOUBLE_EQ(w, 8.0);
    EXPECT_DOUBLE_EQ(h, 7.0);
}

INSTANTIATE_TEST_SUITE_P(Widths, ScanAreas,
                         ::testing::Values(AreaCase{18, 0.1, 0.3}, AreaCase{24, 0.1, 1.0}, AreaCase{25, 2.1, 1.0},
                                           AreaCase{36, 0.67, 1.0}, AreaCase{40, 2.67, 1.0}, AreaCase{44, 0.33, 1.0},
                                           AreaCase{50, 2.1, 1.0}, AreaCase{54, 4.1, 1.0}, AreaCase{30, 3.33, 1.0},
                                           AreaCase{0, 3.33, 1.0}));

struct CrossCase {
    IT8Point A, a, B, b, out;
};

class Crossings : public ::testing::TestWithParam<CrossCase> {};

TEST_P(Crossings, AreRoundedAndParallelLinesRefused)
{
    const CrossCase& c = GetParam();
    IT8Point out;
    EXPECT_EQ(IntersectLines(c.A, c.a, c.B, c.b, out), c.out.y);
    EXPECT_EQ(out.x, c.out.x);
    EXPECT_EQ(out.y, c.out.y);
}

INSTANTIATE_TEST_SUITE_P(Lines, Crossings,
                         ::testing::Values(CrossCase{{0, 0}, {1, 0}, {5, -5}, {0, 1}, {5, 0}},
                                           CrossCase{{0, 0}, {2, 1}, {10, 0}, {0, 1}, {10, 5}},
                                           // x = 1.5, y = 0.75: rounded half away from zero
                                           CrossCase{{0, 0}, {2, 1}, {0, 3}, {2, -3}, {2, 1}},
                                           CrossCase{{0, 0}, {1, 1}, {0, 5}, {2, 2}, {-1, -1}}));

// A finder with tables, corners and centres set from formulas, so both
// points files can be checked against their golden texts line by line.
void FillSynthetic(CFindIT8& f)
{
    for (int k = 0; k < 4; ++k) {
        f.m_ptBlackCorners[k] = {100 + 1000 * (k >= 2), 50 + 700 * (k == 1 || k == 2)};
        f.m_ptFiducialCorners[k] = {f.m_ptBlackCorners[k].x + (k >= 2 ? -12 : 12),
                                    f.m_ptBlackCorners[k].y + (k == 1 || k == 2 ? -62 : 12)};
    }
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 24; ++c)
            f.m_ptCellCenter[r][c] = {112 + 42 * c, 62 + 44 * r};
    for (int k = 0; k < kIT8Patches; ++k)
        for (int c = 0; c < 3; ++c)
            f.m_dMeasuredRGB[k][c] = (k * 7 + c * 31) % 256 + 0.125 * c;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

struct GoldenCase {
    const char* name;
    bool withRef;
    const char* reference;
    const char* golden;
};

class PointsFiles : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(PointsFiles, MatchTheirGoldenTextLineByLine)
{
    const GoldenCase& c = GetParam();
    plat::testing::TempRoot root;
    CFindIT8 f;
    FillSynthetic(f);
    const std::string path = root.sub("points.txt");
    if (c.withRef)
        f.SaveIT8PointsWithRef(path.c_str(), c.reference);
    else
        f.SaveIT8Points(path.c_str());
    const auto got = Lines(path);
    const auto want = Lines(std::string(QLN_IT8_GOLDEN_DIR) + "/" + c.golden);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, PointsFiles,
    ::testing::Values(GoldenCase{"Short", false, nullptr, "IT8Points_short.txt"},
                      GoldenCase{"WithReference", true, "R130124.it8", "IT8Points_ref.txt"},
                      GoldenCase{"NullReference", true, nullptr, "IT8Points_noref.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PointsFiles, NullPathOrUnwritableFolderWritesNothing)
{
    plat::testing::TempRoot root;
    CFindIT8 f;
    f.SaveIT8Points(nullptr);
    f.SaveIT8PointsWithRef(nullptr, nullptr);
    const std::string missing = root.sub("no/such/folder/p.txt");
    f.SaveIT8Points(missing.c_str());
    EXPECT_FALSE(std::ifstream(missing).good());
}

struct BadCase {
    const char* name;
    int kind;
    const char* line;
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

// Every search fails with its line, the tables keep what they held, and the
// sanitizer sees no access outside the picture.
TEST_P(BadInput, FailsWithItsLineAndKeepsTheTables)
{
    const BadCase& c = GetParam();
    LogCapture log;
    Rendered r;
    CPicture empty;
    CFindIT8 f;
    f.m_ptrPic = &r.pic;
    Window w;
    optics::IT8ChartPlacement p = Centred(w);
    switch (c.kind) {
        case 0: f.m_ptrPic = &empty; break;
        case 1:
            Render(r, p, kDpi);
            r.pic.m_iResolution = 1;
            break;
        case 2:  // the frame's bottom runs out of the picture
            w.top = p.centreY - 2.3;
            w.height = 3.9;
            Render(r, p, kDpi, PIC_RGB, w);
            break;
        case 3:  // a picture of a few pixels with a dark line
            ASSERT_TRUE(MakePicture(r.pic, 12, 8, 300, PIC_RGB));
            std::memset(r.pic.m_Buffer + 3 * 12 * 3, 0, 3 * 12);
            break;
        case 4:  // chart narrower than 5 inches
        case 5: {  // chart lower than 3 inches
            r.sheet = ChartSheet(p);
            ASSERT_TRUE(RenderInto(r.pic, *r.sheet, w, kDpi));
            // Paint the frame's right part (or lower part) white, a new dark side inside.
            const auto corners = CornersInPixels(*r.sheet->IT8Layout(), w, kDpi);
            const int x0 = static_cast<int>(corners[0].first), y0 = static_cast<int>(corners[0].second);
            const int x1 = static_cast<int>(corners[2].first), y1 = static_cast<int>(corners[2].second);
            for (int y = 0; y < r.pic.m_iHeight; ++y)
                for (int x = 0; x < r.pic.m_iWidth; ++x) {
                    const bool cut = c.kind == 4 ? x > x0 + 4.5 * kDpi : y > y0 + 2.5 * kDpi;
                    if (cut)
                        r.pic.SetPixel(x, y, 235, 235, 235);
                    const bool line = c.kind == 4 ? (x >= x0 + 4.5 * kDpi - 3 && x <= x0 + 4.5 * kDpi && y >= y0 && y <= y1)
                                                  : (y >= y0 + 2.5 * kDpi - 3 && y <= y0 + 2.5 * kDpi && x >= x0 && x <= x1);
                    if (line)
                        r.pic.SetPixel(x, y, 8, 8, 8);
                }
            break;
        }
        default: break;
    }
    for (int k = 0; k < kIT8Patches; ++k)
        for (int ch = 0; ch < 3; ++ch) {
            f.m_dMeasuredRGB[k][ch] = 17;
            f.m_dStdDevRGB[k][ch] = 3;
        }
    EXPECT_FALSE(f.SearchThreshold(nullptr));
    EXPECT_GE(log.Count(c.line), 1) << log.Text().substr(0, 2000);
    EXPECT_EQ(log.Count("CFindIT8 delta: 101"), 1);
    for (int k = 0; k < kIT8Patches; ++k)
        for (int ch = 0; ch < 3; ++ch) {
            ASSERT_EQ(f.m_dMeasuredRGB[k][ch], 17);
            ASSERT_EQ(f.m_dStdDevRGB[k][ch], 3);
        }
}

INSTANTIATE_TEST_SUITE_P(Pictures, BadInput,
                         ::testing::Values(BadCase{"Empty", 0, "CFindIT8 cant find threshold"},
                                           BadCase{"OneDpi", 1, "CFindIT8 cant find threshold"},
                                           BadCase{"FramePartlyOutside", 2, "Can't find bottom edge"},
                                           BadCase{"TinyPicture", 3, "CFindIT8 cant find threshold"},
                                           BadCase{"NarrowChart", 4, "top edge too short"},
                                           BadCase{"LowChart", 5, "left edge too short"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindIT8, CornersFarOutsideMeasureMinusOneWithoutReadingOutside)
{
    // Corners set by hand far beyond the picture: every box lies outside.
    Rendered r;
    Render(r, Centred(Window{}));
    CFindIT8 f;
    f.m_ptrPic = &r.pic;
    f.m_ptBlackCorners[0] = {-5000000, -5000000};
    f.m_ptBlackCorners[1] = {-5000000, 9000000};
    f.m_ptBlackCorners[2] = {9000000, 9000000};
    f.m_ptBlackCorners[3] = {9000000, -5000000};
    f.CheckOrientation();
    f.m_ptFiducialCorners[0] = f.m_ptBlackCorners[0];
    ASSERT_TRUE(f.MeasureAllPatches(nullptr));
    for (int k = 0; k < kIT8Patches; ++k)
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(f.m_dMeasuredRGB[k][ch], -1);
            EXPECT_EQ(f.m_dStdDevRGB[k][ch], 0);
        }
}

TEST(FindIT8, ThresholdFromPivotOfAGrayPictureUsesItsOneLevel)
{
    LogCapture log;
    CPicture pic;
    ASSERT_TRUE(MakePicture(pic, 100, 100, kDpi, PIC_GRAY));
    for (int i = 0; i < 5000; ++i)
        pic.m_Buffer[i] = 20;
    for (int i = 5000; i < 9000; ++i)
        pic.m_Buffer[i] = 200;
    CFindIT8 f;
    f.m_ptrPic_Raw = &pic;
    f.SetThresholdFromPivot();
    // dark 20, bright 200 (255 ignored): 20 * 0.9 + 200 * 0.1 + 0.5 -> 38.
    EXPECT_EQ(log.Count("pivot: 38, 38, 38"), 1) << log.Text();
    EXPECT_EQ(f.m_THR, 38);
    EXPECT_EQ(log.Count("m_THR: 38"), 1);
}

}  // namespace
