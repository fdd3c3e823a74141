// The black-corner locators of the chart finder on drawn gray charts: a
// frame of 6.2 x 4.2 inches with black side bands of 0.2 inch, light patches inside,
// and bright fiducial marks in the bands near the corners.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "IT8TestCharts.h"
#include "colourstitchlens/FindIT8.h"
#include "pictures/Picture.h"
#include "platform/text_format.h"

namespace {

constexpr int kDpi = 150;
constexpr uint8_t kPaper = 235;
// How far the seeks' corners lie from the frame's outermost pixels.
constexpr int kSeekSlack = 4;

struct Rect {
    int x0, y0, x1, y1;  // inclusive
};

// The drawn chart: its outer corners, its fiducial marks and where the
// fiducial search should stop in each (the mark pixel farthest from where
// its scan starts). The frame is 6.2 x 4.2 inches: thin top and bottom
// sides (a line the frame search takes), left and right bands of 0.2 inch.
struct DrawnChart {
    int left = 0, top = 0;
    Rect marks[4] = {};
    IT8Point farthest[4] = {};
    int Right() const { return left + 31 * kDpi / 5 - 1; }
    int Bottom() const { return top + 21 * kDpi / 5 - 1; }
    // The centre of a patch on the fiducials' grid.
    IT8Vector At(double column, double row) const
    {
        const IT8Point* f = farthest;
        return {f[0].x + column * (f[3].x - f[0].x) / 23.0 + row * (f[1].x - f[0].x) / 13.0,
                f[0].y + column * (f[3].y - f[0].y) / 23.0 + row * (f[1].y - f[0].y) / 13.0};
    }
};

void Fill(CPicture& pic, const Rect& r, uint8_t v)
{
    const size_t bpp = pic.m_PicData == PIC_RGB ? 3 : 1;
    for (int y = std::max(r.y0, 0); y <= r.y1 && y < pic.m_iHeight; ++y)
        for (int x = std::max(r.x0, 0); x <= r.x1 && x < pic.m_iWidth; ++x)
            std::memset(pic.m_Buffer + (static_cast<size_t>(y) * static_cast<size_t>(pic.m_iWidth) +
                                        static_cast<size_t>(x)) * bpp,
                        v, bpp);
}

uint8_t PatchValue(int column, int row) { return static_cast<uint8_t>(140 + (row * 7 + column * 3) % 80); }

struct DrawOptions {
    int left = 120, top = 110;
    int width = 8 * kDpi, height = 5 * kDpi + 60;
    bool marks[4] = {true, true, true, true};
    // Instead of a missing mark, a bright spot in the search's box where its
    // scan square does not reach (the box's left column for 3, its rows below
    // the square for 1 and 2).
    bool decoys[4] = {false, false, false, false};
    // A gap of paper in the left band, this many pixels below the top (0: none).
    int leftGapAt = 0;
    int type = PIC_RGB;
};

DrawnChart Draw(CPicture& pic, const DrawOptions& o = {})
{
    EXPECT_TRUE(it8test::MakePicture(pic, o.width, o.height, kDpi, o.type));
    Fill(pic, {0, 0, o.width - 1, o.height - 1}, kPaper);
    DrawnChart c;
    c.left = o.left;
    c.top = o.top;
    const int band = kDpi / 5, line = 3, R = c.Right(), B = c.Bottom();
    Fill(pic, {c.left, c.top, R, B}, 0);
    Fill(pic, {c.left + band, c.top + line, R - band, B - line}, kPaper);
    // Marks where the search's box and square (6.5 mm scaled) meet.
    const int a = static_cast<int>(kDpi * 0.2559055118110236), off = a / 4, up = 9 * a / 4;
    c.marks[0] = {c.left + off + 3, c.top + off, c.left + off + 10, c.top + off + 7};
    c.marks[3] = {R - off - 10, c.top + off, R - off - 3, c.top + off + 7};
    c.marks[1] = {c.left + off + 3, B - up - 7, c.left + off + 10, B - up + 3};
    c.marks[2] = {R - off - 10, B - up - 7, R - off - 3, B - up + 3};
    c.farthest[0] = {c.marks[0].x1, c.marks[0].y1};
    c.farthest[3] = {c.marks[3].x0, c.marks[3].y1};
    c.farthest[1] = {c.marks[1].x1, c.marks[1].y0};
    c.farthest[2] = {c.marks[2].x0, c.marks[2].y0};
    const int n = a / 2, b = std::max(a / 8, 1);
    const Rect decoys[4] = {{0, 0, -1, -1},
                            {c.left + off, B - up + 1, c.left + off + n - 1, B - up + b - 1},
                            {R - 3 * a / 4, B - up + 1, R - 3 * a / 4 + n - 1, B - up + b - 1},
                            {R - 3 * a / 4, c.top + off, R - 3 * a / 4, c.top + off + b - 1}};
    for (int k = 0; k < 4; ++k) {
        if (o.marks[k] && !o.decoys[k])
            Fill(pic, c.marks[k], 250);
        if (o.decoys[k])
            Fill(pic, decoys[k], 250);
    }
    const double hx = (c.farthest[3].x - c.farthest[0].x) / 23.0 * 0.4;
    const double hy = (c.farthest[1].y - c.farthest[0].y) / 13.0 * 0.4;
    auto patch = [&](int column, int row, uint8_t v) {
        const IT8Vector m = c.At(column, row);
        Fill(pic, {static_cast<int>(m.x - hx), static_cast<int>(m.y - hy), static_cast<int>(m.x + hx),
                   static_cast<int>(m.y + hy)},
             v);
    };
    for (int row = 1; row <= 12; ++row)
        for (int col = 1; col <= 22; ++col)
            patch(col, row, PatchValue(col, row));
    for (int n = 1; n <= 22; ++n)
        patch(n, 14, static_cast<uint8_t>(220 - n * 3));
    if (o.leftGapAt > 0)
        Fill(pic, {c.left, c.top + o.leftGapAt, c.left + band - 1, c.top + o.leftGapAt + 6}, kPaper);
    return c;
}

class CornerLocators : public ::testing::Test {
protected:
    it8test::LogCapture m_log;
    CPicture m_pic;
    CFindIT8 m_f;
};

TEST_F(CornerLocators, FindBlackCornerPointsWalksTheFrameAndMeasures)
{
    const DrawnChart c = Draw(m_pic);
    m_f.m_ptrPic = m_f.m_ptrPic_Raw = &m_pic;
    ASSERT_TRUE(m_f.FindBlackCornerPoints()) << m_log.Text();
    const IT8Point truth[4] = {{c.left, c.top}, {c.left, c.Bottom()}, {c.Right(), c.Bottom()}, {c.Right(), c.top}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(m_f.m_ptBlackCorners[k].x, truth[k].x, kSeekSlack) << k;
        EXPECT_NEAR(m_f.m_ptBlackCorners[k].y, truth[k].y, kSeekSlack) << k;
        EXPECT_EQ(m_f.m_ptFiducialCorners[k].x, c.farthest[k].x) << k;
        EXPECT_EQ(m_f.m_ptFiducialCorners[k].y, c.farthest[k].y) << k;
    }
    // Step d's test never passes on the bottom side: corner 1 comes from step e.
    EXPECT_GE(m_log.Count("Left Down under 3.8 inch limit"), 1);
    EXPECT_EQ(m_log.Count("Found LeftDown"), 1);
    // The grid of the fiducials, and patches measured on it.
    const IT8Point* f = m_f.m_ptFiducialCorners;
    EXPECT_DOUBLE_EQ(m_f.m_dColStep.x, (f[3].x - f[0].x) / 23.0);
    EXPECT_DOUBLE_EQ(m_f.m_dRowStep.y, (f[1].y - f[0].y) / 13.0);
    const int k = 5 * 22 + 10;  // F11
    EXPECT_NEAR(m_f.m_dMeasuredRGB[k][1], PatchValue(11, 6), 1.0);
    // The marks stay in the list: a cell corner inside a patch keeps its value.
    EXPECT_FALSE(m_f.m_vMarkPoints.empty());
    IT8Rect r;
    m_f.GetCellRect(11, 6, r);
    const IT8Vector centre = c.At(11, 6);
    EXPECT_EQ(m_pic.GetAverageGray(static_cast<int>(centre.x), static_cast<int>(centre.y), 1, 1), PatchValue(11, 6));
    EXPECT_EQ(m_pic.GetAverageGray(r.left, r.top, 1, 1), kPaper);

    // A gray picture of the same chart is found the same way.
    CPicture gray;
    DrawOptions g;
    g.type = PIC_GRAY;
    Draw(gray, g);
    CFindIT8 grayFinder;
    grayFinder.m_ptrPic = grayFinder.m_ptrPic_Raw = &gray;
    ASSERT_TRUE(grayFinder.FindBlackCornerPoints()) << m_log.Text();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grayFinder.m_ptBlackCorners[i].x, m_f.m_ptBlackCorners[i].x) << i;
        EXPECT_EQ(grayFinder.m_ptFiducialCorners[i].y, m_f.m_ptFiducialCorners[i].y) << i;
    }
}

TEST_F(CornerLocators, BothLocatorsAgreeWithTheFrameSearch)
{
    CPicture ref;
    Draw(ref);
    CFindIT8 search;
    search.m_ptrPic = &ref;
    ASSERT_TRUE(search.SearchThreshold(nullptr)) << m_log.Text();

    Draw(m_pic);
    m_f.m_ptrPic = m_f.m_ptrPic_Raw = &m_pic;
    ASSERT_TRUE(m_f.FindBlackCornerPoints()) << m_log.Text();
    // The line seeks stop on the first light pixel past the frame, the frame
    // search on its outermost dark one: a few pixels apart.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(m_f.m_ptBlackCorners[k].x, search.m_ptBlackCorners[k].x, kSeekSlack) << k;
        EXPECT_NEAR(m_f.m_ptBlackCorners[k].y, search.m_ptBlackCorners[k].y, kSeekSlack) << k;
    }
    CPicture again;
    Draw(again);
    CFindIT8 lr;
    lr.m_ptrPic = &again;
    lr.m_ptBlackCorners[0] = m_f.m_ptBlackCorners[0];
    lr.m_ptBlackCorners[1] = m_f.m_ptBlackCorners[1];
    ASSERT_TRUE(lr.FindBlackCornerPoints_LeftRight()) << m_log.Text();
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(lr.m_ptBlackCorners[k].x, search.m_ptBlackCorners[k].x, kSeekSlack) << k;
        EXPECT_NEAR(lr.m_ptBlackCorners[k].y, search.m_ptBlackCorners[k].y, kSeekSlack) << k;
    }
}

TEST_F(CornerLocators, LeftRightStartsAtTheWidthLessTenNearTheRightEdge)
{
    DrawOptions o;
    o.width = 7 * kDpi;  // corner 0 lies less than 8 inches from the right edge
    o.left = 60;
    const DrawnChart c = Draw(m_pic, o);
    std::vector<IT8ProbeBox> probes;
    m_f.m_ptrPic = &m_pic;
    m_f.m_pProbeLog = &probes;
    m_f.m_ptBlackCorners[0] = {c.left, c.top};
    m_f.m_ptBlackCorners[1] = {c.left, c.Bottom()};
    ASSERT_TRUE(m_f.FindBlackCornerPoints_LeftRight()) << m_log.Text();
    ASSERT_GE(probes.size(), 2u);
    EXPECT_EQ(probes[0].x, m_pic.m_iWidth - 51);
    EXPECT_EQ(probes[1].x, m_pic.m_iWidth - 10);
    EXPECT_EQ(probes[1].w, 4);
    EXPECT_EQ(probes[1].h, 20);
    EXPECT_NEAR(m_f.m_ptBlackCorners[2].x, c.Right(), 1);
    EXPECT_NEAR(m_f.m_ptBlackCorners[3].y, c.top, 1);
}

TEST_F(CornerLocators, StepEApproximatesCorner1FromTheOtherThree)
{
    DrawOptions o;
    o.leftGapAt = 3 * kDpi;  // the left side ends 3 inches below corner 0
    const DrawnChart c = Draw(m_pic, o);
    m_f.m_ptrPic = m_f.m_ptrPic_Raw = &m_pic;
    ASSERT_TRUE(m_f.FindBlackCornerPoints()) << m_log.Text();
    const IT8Point* k = m_f.m_ptBlackCorners;
    EXPECT_EQ(k[1].x, k[0].x + k[2].x - k[3].x);
    EXPECT_EQ(k[1].y, k[0].y + k[2].y - k[3].y);
    EXPECT_NEAR(k[1].y, c.Bottom(), 1);
    EXPECT_EQ(m_log.Count(plat::Format("Found LeftDown %d %d Approximation from points 0,3,2", k[1].x, k[1].y)), 1);
}

TEST_F(CornerLocators, CornerDistanceChecks)
{
    Draw(m_pic);
    m_f.m_ptrPic = m_f.m_ptrPic_Raw = &m_pic;
    const int R = kDpi;
    struct Case {
        IT8Point c[4];
        const char* error;
        const char* detail;
    };
    const Case cases[] = {
        {{{100, 100}, {100, 100 + 4 * R}, {100 + 6 * R, 100 + 4 * R}, {99 + 6 * R, 100}},
         "Error: IT8 Black Corner 0,3. x-dist < 6 inch", "m_ptBlackCorners[3].x = "},
        {{{100, 100}, {100, 100 + 4 * R}, {99 + 6 * R, 100 + 4 * R}, {100 + 6 * R, 100}},
         "Error: IT8 Black Corner 1,2. x-dist < 6 inch", "m_ptBlackCorners[2].x = "},
        {{{100, 100}, {100, 100 + 37 * R / 10}, {100 + 6 * R, 100 + 4 * R}, {100 + 6 * R, 100}},
         "Error: IT8 Black Corner 0,1. y-dist < 4 inch", nullptr},
        {{{100, 100}, {100, 100 + 4 * R}, {100 + 6 * R, 100 + 37 * R / 10}, {100 + 6 * R, 100}},
         "Error: IT8 Black Corner 2,3. y-dist < 4 inch", nullptr},
        {{{100, 100}, {100, 100 + 38 * R / 10}, {100 + 6 * R, 100 + 38 * R / 10}, {100 + 6 * R, 100}}, nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error ? c.error : "all pass");
        it8test::LogCapture log;
        std::memcpy(m_f.m_ptBlackCorners, c.c, sizeof c.c);
        EXPECT_EQ(m_f.CheckBlackCornerDistances(), c.error == nullptr);
        const std::string text = log.Text();
        if (!c.error) {
            EXPECT_EQ(text.find("Error"), std::string::npos);
            continue;
        }
        const size_t at = text.find(c.error);
        ASSERT_NE(at, std::string::npos) << text;
        // The error line carries the date and time before its text.
        const size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        EXPECT_GT(at, lineStart) << text;
        EXPECT_EQ(text.find("m_ptBlackCorners") != std::string::npos, c.detail != nullptr) << text;
    }
}

TEST_F(CornerLocators, DiagonalScanTakesTheFarthestBrightPixel)
{
    struct Case {
        const char* what;
        int corner;  // 0 TopLeft, 1 TopRight, 2 BottomLeft, 3 BottomRight
        std::vector<IT8Point> bright;
        IT8Point start, found;
    };
    const Case cases[] = {
        {"top left, farthest wins", 0, {{3, 3}, {5, 6}, {4, 4}}, {2, 2}, {5, 6}},
        {"top left, same diagonal: largest y", 0, {{6, 3}, {4, 5}, {5, 4}}, {2, 2}, {4, 5}},
        {"top right", 1, {{5, 3}, {2, 6}, {6, 6}}, {7, 2}, {2, 6}},
        {"bottom left", 2, {{3, 3}, {6, 2}, {3, 7}}, {2, 7}, {6, 2}},
        {"bottom right, same diagonal: largest y", 3, {{4, 3}, {3, 4}}, {7, 7}, {3, 4}},
        {"nothing bright", 0, {}, {2, 2}, {-1, -1}},
        {"outside the square does not count", 0, {{9, 9}, {3, 2}}, {2, 2}, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPicture pic;
        ASSERT_TRUE(it8test::MakePicture(pic, 12, 12, kDpi, PIC_GRAY));
        std::memset(pic.m_Buffer, 20, 144);
        for (const IT8Point& p : c.bright)
            pic.m_Buffer[static_cast<size_t>(p.y * 12 + p.x)] = 200;
        CFindIT8 f;
        f.m_ptrPic = f.m_ptrPic_Raw = &pic;
        int x = c.start.x, y = c.start.y;
        using Scan = bool (CFindIT8::*)(int*, int*, int, uint8_t);
        const Scan scans[4] = {&CFindIT8::FindBrightCorner_TopLeft, &CFindIT8::FindBrightCorner_TopRight,
                               &CFindIT8::FindBrightCorner_BottomLeft, &CFindIT8::FindBrightCorner_BottomRight};
        EXPECT_TRUE((f.*scans[c.corner])(&x, &y, 6, 100));
        EXPECT_EQ(x, c.found.x);
        EXPECT_EQ(y, c.found.y);
    }
}

TEST_F(CornerLocators, MissingFiducialsEnterTheGridAsMinusOne)
{
    for (int missing : {3, 1, 2}) {
        SCOPED_TRACE(missing);
        DrawOptions o;
        o.decoys[missing] = true;
        const DrawnChart c = Draw(m_pic, o);
        CFindIT8 f;
        f.m_ptrPic = f.m_ptrPic_Raw = &m_pic;
        f.m_ptBlackCorners[0] = {c.left, c.top};
        f.m_ptBlackCorners[1] = {c.left, c.Bottom()};
        f.m_ptBlackCorners[2] = {c.Right(), c.Bottom()};
        f.m_ptBlackCorners[3] = {c.Right(), c.top};
        ASSERT_TRUE(f.FindFiducialCorners());
        EXPECT_EQ(f.m_ptFiducialCorners[missing].x, -1);
        EXPECT_EQ(f.m_ptFiducialCorners[missing].y, -1);
        const IT8Point* p = f.m_ptFiducialCorners;
        EXPECT_DOUBLE_EQ(f.m_dColStep.x, (p[3].x - p[0].x) / 23.0);
        EXPECT_DOUBLE_EQ(f.m_dRowStep.x, (p[1].x - p[0].x) / 13.0);
        EXPECT_DOUBLE_EQ(f.m_dRowStep.y, (p[1].y - p[0].y) / 13.0);
    }
    // Fiducial 0 outside the picture ends the search at once.
    Draw(m_pic);
    it8test::LogCapture log;
    CFindIT8 f;
    f.m_ptrPic = f.m_ptrPic_Raw = &m_pic;
    f.m_ptBlackCorners[0] = {-100, -100};
    EXPECT_FALSE(f.FindFiducialCorners());
    EXPECT_EQ(log.Count("Found FiducialCorners"), 0);
}

TEST_F(CornerLocators, CornersFarOutsideThePictureAreRefusedSafely)
{
    Draw(m_pic);
    CFindIT8 f;
    f.m_ptrPic = &m_pic;
    f.m_ptBlackCorners[0] = {2000000000, -2000000000};
    f.m_ptBlackCorners[1] = {-2000000000, 2000000000};
    EXPECT_FALSE(f.FindBlackCornerPoints_LeftRight());
    f.m_ptrPic_Raw = &m_pic;
    f.m_ptBlackCorners[2] = {2000000000, 2000000000};
    f.m_ptBlackCorners[3] = {-5, -5};
    f.FindFiducialCorners();
    EXPECT_FALSE(f.CheckBlackCornerDistances());
    // No picture at all.
    CFindIT8 none;
    EXPECT_FALSE(none.FindBlackCornerPoints());
    EXPECT_FALSE(none.FindBlackCornerPoints_LeftRight());
}

}  // namespace
