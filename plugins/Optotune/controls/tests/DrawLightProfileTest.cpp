// Light profiles as min-max envelopes, turned by 90 degrees, with level
// lines, class bands and zoom; the lens correction view.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ItemTestSupport.h"
#include "optotune/controls/DrawLightProfile.h"

using namespace qln::optotune;
using namespace optotunetest;

namespace {

constexpr COLORREF kCurve = Rgb(0, 0, 255);

// Sets up 7000 pixels for 700 columns, ten per column at zoom 1. The values are spread over 40 to
// 189, so neighbouring pixels differ strongly and an envelope that skips pixels would show.
struct ProfileFixture : ItemFixture {
    ProfileFixture() : ItemFixture(760, 340)
    {
        profile.SetPosition(x, y, w, h);
        for (int p = 0; p < 7000; ++p)
            data.push_back(static_cast<uint8_t>(40 + (p * 37) % 150));
        data[3333] = 255;  // a narrow peak
    }
    void DrawProfile()
    {
        Draw([&](QPainter* dc) { profile.Draw(dc, data.data(), static_cast<int>(data.size()), kCurve); });
    }
    const int x = 20, y = 10, w = 700, h = 257;
    std::vector<uint8_t> data;
    CDrawLPF profile{&control};
};

TEST_F(ProfileFixture, EveryColumnShowsTheMinimumAndMaximumOfItsPixels)
{
    profile.m_iZoom = 1;
    DrawProfile();
    // The index stored for a column is its last pixel. Column 0 covers 0 to 10 and column 1 starts
    // at 10 again; the shared pixel keeps neighbouring columns connected.
    EXPECT_EQ(profile.m_pColumnIndex[0], 10);
    EXPECT_EQ(profile.m_iCentre, 3500);
    for (int i = 0; i < w; ++i) {
        const int from = static_cast<int>(i * 10.0);
        // The last column would end at 7000, one past the data, so its end is held at 6999.
        const int to = std::min(from + 10, 6999);
        const auto [lo, hi] = std::minmax_element(data.begin() + from, data.begin() + to + 1);
        const std::vector<int> rows = RowsOf(x + i, kCurve, y, y + h);
        ASSERT_FALSE(rows.empty()) << i;
        // High values are drawn at the top, so the maximum gives the first row and the minimum the
        // last.
        EXPECT_EQ(rows.front(), y + ProfileValueOffset(*hi, h)) << i;
        EXPECT_EQ(rows.back(), y + ProfileValueOffset(*lo, h)) << i;
        // As many rows as the distance between the ends means that the column is filled without
        // gaps.
        EXPECT_EQ(rows.size(), static_cast<size_t>(rows.back() - rows.front() + 1)) << i;
    }
    // Pixel 3333 falls into column 333. A single high pixel among ten must survive the reduction;
    // picking one sample per column could lose it.
    EXPECT_EQ(RowsOf(x + 333, kCurve, y, y + h).front(), y + 1);  // the peak of 255
}

TEST_F(ProfileFixture, ZoomInOnTheLastColumnFillsFromTheRight)
{
    profile.m_iZoom = 1;
    DrawProfile();
    profile.ZoomInAt(x + w - 1);
    // Zooming takes the pixel stored for the clicked column as the new centre. It is not yet
    // limited here; that happens at the next drawing.
    EXPECT_EQ(profile.m_iCentre, 6999);
    EXPECT_EQ(profile.m_iZoom, 2);
    DrawProfile();
    // At zoom 2 the window holds 3500 pixels, so its centre can be at most 7000 - 1750 = 5250.
    EXPECT_EQ(profile.m_iCentre, 5250);
    // The last column ends exactly on the last pixel, and five pixels per column lead back to 6999
    // - 699 * 5 = 3504 for column 0.
    EXPECT_EQ(profile.m_pColumnIndex[w - 1], 6999);
    EXPECT_EQ(profile.m_pColumnIndex[0], 3504);
    // Column 0 covers 3500..3504.
    const auto [lo, hi] = std::minmax_element(data.begin() + 3500, data.begin() + 3505);
    const std::vector<int> rows = RowsOf(x, kCurve, y, y + h);
    EXPECT_EQ(rows.front(), y + ProfileValueOffset(*hi, h));
    EXPECT_EQ(rows.back(), y + ProfileValueOffset(*lo, h));
    // Outside the item nothing happens.
    profile.ZoomInAt(x - 1);
    // The item's columns are x to x + w - 1, so x + w is the first one past it.
    profile.ZoomInAt(x + w);
    EXPECT_EQ(profile.m_iZoom, 2);
}

TEST_F(ProfileFixture, ZoomOutAtOneOnlyRecentres)
{
    profile.m_iZoom = 1;
    DrawProfile();
    profile.ZoomOutAt(x + 100);
    EXPECT_EQ(profile.m_iZoom, 1);
    // Column 100 ends at pixel 100 * 10 + 10 = 1010. The next drawing moves the centre back to
    // 3500, because at zoom 1 the window is the whole line.
    EXPECT_EQ(profile.m_iCentre, profile.m_pColumnIndex[100]);
    DrawProfile();
    EXPECT_EQ(profile.m_iCentre, 3500);
}

TEST_F(ProfileFixture, ZoomStopsAtAWindowOfOnePixel)
{
    // An unset zoom draws at 1 and keeps 1.
    DrawProfile();
    EXPECT_EQ(profile.m_iZoom, 1);
    for (int i = 0; i < 40; ++i) {
        profile.ZoomInAt(x + w / 2);
        // Drawing between the clicks refreshes the column table from which the next zoom step
        // takes its centre.
        DrawProfile();
    }
    EXPECT_LE(profile.m_iZoom, 7000);
    // Zoom doubles each time, so it stops at 4096; the next step, 8192, would leave less than one
    // of the 7000 pixels in the window.
    EXPECT_GT(profile.m_iZoom, 3500);
    EXPECT_GE(profile.m_pColumnIndex[0], 0);
    EXPECT_LT(profile.m_pColumnIndex[w - 1], 7000);
    for (int i = 0; i < 40; ++i)
        profile.ZoomOutAt(x + w / 2);
    EXPECT_EQ(profile.m_iZoom, 1);
}

TEST_F(ProfileFixture, NoDataDrawsNothingButClampsTheWindow)
{
    profile.m_iZoom = 4;
    profile.m_iCentre = 100000;
    Draw([&](QPainter* dc) {
        profile.Draw(dc, nullptr, 7000, kCurve);
        profile.Draw(dc, data.data(), 0, kCurve);
        profile.Draw(dc, data.data(), -5, kCurve);
    });
    EXPECT_FALSE(Contains(kCurve));
    // With no pixels left to show, even a centre far outside is brought back to 0.
    EXPECT_EQ(profile.m_iCentre, 0);
    // Unplaced, zero and negative sizes.
    for (int size : {-1, 0, 1, 2}) {
        CDrawLPF item(&control);
        CDrawLPF_90 turned(&control);
        // A size of -1 stands for never calling SetPosition, so the items keep their initial
        // place.
        if (size != -1) {
            item.SetPosition(5, 5, size, size);
            turned.SetPosition(5, 5, size, size);
        }
        Draw([&](QPainter* dc) {
            item.DrawFrame(dc, kWhite);
            item.DrawLevelLines(dc, kBlack);
            item.DrawClassBand(dc, data.data(), 7000);
            item.Draw(dc, data.data(), 7000, kCurve);
            turned.Draw(dc, data.data(), 7000, kCurve);
        });
    }
}

TEST_F(ProfileFixture, TurnedProfilePutsHighValuesLeftAndRowZeroAtTheBottom)
{
    // w - 3 = 256: one pixel per value; 298 rows over 298 pixels.
    const int tx = 30, ty = 20, tw = 259, th = 300;
    // The first 100 pixels are low and the rest high, so the two ends of the line can be told
    // apart in the picture.
    std::vector<uint8_t> line(298, 250);
    std::fill(line.begin(), line.begin() + 100, 10);
    for (bool topDown : {false, true}) {
        CDrawLPF_90 turned(&control);
        turned.m_bTopDown = topDown;
        turned.m_iZoom = 1;
        turned.SetPosition(tx, ty, tw, th);
        Draw([&](QPainter* dc) { turned.Draw(dc, line.data(), 298, kCurve); });
        // The frame takes one row at each end. Pixel 0 is at the bottom by default and at the top
        // with m_bTopDown.
        const int firstRow = topDown ? ty + 1 : ty + th - 2;
        const int lastRow = topDown ? ty + th - 2 : ty + 1;
        // A value v lies at 256 - v: 10 gives 246 and 250 gives 6.
        EXPECT_EQ(At(tx + 1 + 246, firstRow), kCurve) << topDown;  // value 10 to the right
        EXPECT_EQ(At(tx + 1 + 6, firstRow), kWhite) << topDown;
        EXPECT_EQ(At(tx + 1 + 6, lastRow), kCurve) << topDown;  // value 250 to the left
        EXPECT_EQ(turned.m_pColumnIndex[0], 1);
    }
}

TEST_F(ProfileFixture, LevelLinesEveryTwentyWithDoubledHundreds)
{
    const int lx = 10, ly = 10, lw = 600, lh = 256;
    CDrawLPF item(&control);
    item.SetPosition(lx, ly, lw, lh);
    Draw([&](QPainter* dc) { item.DrawLevelLines(dc, kCurve); });
    std::vector<int> expected;
    for (int level = 20; level <= 240; level += 20) {
        // A level's row is counted up from the bottom edge, so level 20 is in row 266 - 20 = 246.
        // Levels 100 and 200 get a second row just below.
        expected.push_back(ly + lh - level);
        if (level == 100 || level == 200)
            expected.push_back(ly + lh - level + 1);
    }
    // Levels rise while rows fall, but RowsOf lists rows from the top.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RowsOf(lx + 300, kCurve), expected);
    EXPECT_EQ(At(lx, ly + lh - 20), kWhite);
}

TEST_F(ProfileFixture, ClassBandColoursAndPenChanges)
{
    // Ten pixels per column: blocks of ten columns of codes 1, 3, 4, 5, 6, 2, 7.
    const uint8_t codes[] = {1, 3, 4, 5, 6, 2, 7};
    std::vector<uint8_t> band(7000, 0);
    for (size_t b = 0; b < std::size(codes); ++b)
        std::fill(band.begin() + static_cast<long>(b * 100), band.begin() + static_cast<long>(b * 100 + 100),
                  codes[b]);
    profile.m_iZoom = 1;
    int pens = 0;
    // The counter pointer is shared beyond this test, so the earlier one is kept and put back
    // after the drawing.
    int* previous = SetPenCounter(&pens);
    Draw([&](QPainter* dc) { profile.DrawClassBand(dc, band.data(), 7000); });
    SetPenCounter(previous);
    // A new pen is made only when the colour changes, not for every column or code. Seven blocks
    // therefore need six pens.
    EXPECT_EQ(pens, 6);  // 2 and 7 share green
    const COLORREF colours[] = {Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(255, 0, 255), Rgb(0, 255, 255),
                                Rgb(255, 255, 0), Rgb(0, 255, 0), Rgb(0, 255, 0)};
    for (size_t b = 0; b < std::size(codes); ++b) {
        // The middle column of each block is read because a column at the edge can also hold a
        // pixel of the next code.
        EXPECT_EQ(At(x + static_cast<int>(b) * 10 + 5, y + 1), colours[b]) << int(codes[b]);
        EXPECT_EQ(At(x + static_cast<int>(b) * 10 + 5, y + h - 2), colours[b]) << int(codes[b]);
        EXPECT_EQ(At(x + static_cast<int>(b) * 10 + 5, y + h - 1), kWhite);
    }
    // Column 200 holds code 0, which draws nothing.
    EXPECT_EQ(At(x + 200, y + 100), kWhite);
    // A band longer than the profile covers its own length.
    std::vector<uint8_t> longer(14000, 3);
    Draw([&](QPainter* dc) { profile.DrawClassBand(dc, longer.data(), 14000); });
    // The 14000 codes are spread over the full width, so the last column is still covered.
    EXPECT_EQ(At(x + w - 1, y + 50), Rgb(0, 0, 255));
}

struct LensFixture : ItemFixture {
    LensFixture() : ItemFixture(420, 320) {}
    // Plot of the 400 x 300 view at the origin: 40..360 x 30..270, centre row 150.
    static constexpr int left = 40, pw = 320, centre = 150;
    static constexpr COLORREF kRed = Rgb(200, 0, 0), kGreen = Rgb(0, 200, 0);
    static constexpr COLORREF kLightGrey = Rgb(200, 200, 200);
};

TEST_F(LensFixture, CameraWithoutPointsShowsEvenBoundariesAndNoCurve)
{
    CDrawLensCorrection view(&control);
    CLensCorrectionResult a;
    a.camera = 2;
    a.cameraWidth = 1000;
    a.resolution = 600;
    Draw([&](QPainter* dc) { view.Draw(&a, nullptr, dc, 0, 0, 400, 300); });
    // Without points the width is divided evenly into 16 parts of 320 / 16 = 20 pixels, with 15
    // boundaries inside. Row centre + 13 avoids the grid lines, which are 24 rows apart.
    for (int i = 1; i <= 15; ++i)
        EXPECT_EQ(At(left + 20 * i, centre + 13), kLightGrey) << i;
    EXPECT_EQ(At(left + 10, centre + 13), kWhite);
    EXPECT_FALSE(Contains(kRed));
    const auto texts = Texts();
    EXPECT_EQ(texts.front(), "C");
    // The camera letter comes first, then eleven labels from 2.5 down to -2.5 in steps of 0.5,
    // which puts 0.0 at place 6 and the unit at 12.
    EXPECT_EQ(texts[1], "2.5");
    EXPECT_EQ(texts[6], "0.0");
    EXPECT_EQ(texts[11], "-2.5");
    EXPECT_EQ(texts[12], "Pix");
    EXPECT_FALSE(view.OnClick(0, QPoint(10, 10)));
}

TEST_F(LensFixture, SpacingErrorCurvesOfBothResults)
{
    // Ten millimetres at 600 dpi are about 236.2 pixels. The curve shows how far the distance of
    // neighbouring points departs from this.
    const double nominal = 600 / 25.4 * 10;
    CLensCorrectionResult a;
    a.camera = 0;
    a.cameraWidth = 1000;
    a.resolution = 600;
    // The distances are nominal, nominal + 0.5 and nominal, so only the middle one is in error.
    a.positions = {0, nominal, 2 * nominal + 0.5, 3 * nominal + 0.5};
    a.pointCount = 4;
    for (int i = 0; i < 16; ++i)
        a.boundaries[static_cast<size_t>(i)] = 50 * i;
    // The copy takes over width, resolution and boundaries, so both curves share one horizontal
    // scale.
    CLensCorrectionResult b = a;
    b.camera = 1;
    b.positions = {100, 100 + nominal - 0.5, 100 + 2 * nominal - 0.5};
    b.pointCount = 3;
    CDrawLensCorrection view(&control);
    Draw([&](QPainter* dc) { view.Draw(&a, &b, dc, 0, 0, 400, 300); });
    // A: errors 0 and 0.5 (one grid step, 24 pixels up) at the midpoints.
    EXPECT_EQ(At(left + LensX(nominal / 2, pw, 1000), centre), kRed);
    // An error belongs to a pair of points and is drawn halfway between them: nominal and 2 *
    // nominal + 0.5 have their middle at 1.5 * nominal + 0.25.
    EXPECT_EQ(At(left + LensX(1.5 * nominal + 0.25, pw, 1000), centre - 24), kRed);
    // B: errors -0.5 then 0.
    EXPECT_EQ(At(left + LensX(100 + nominal / 2 - 0.25, pw, 1000), centre + 24), kGreen);
    // Boundaries of A's result: 50 sensor pixels = 16 plot pixels apart.
    EXPECT_EQ(At(left + 16 * 3, centre + 50), kLightGrey);
    // Ticks at the points.
    EXPECT_EQ(At(left + LensX(nominal, pw, 1000), centre + 1), kBlack);
}

TEST_F(LensFixture, UnknownCameraOrNoWidthDrawsNoCurve)
{
    CLensCorrectionResult a;
    // Camera 9 has neither a letter nor a curve.
    a.camera = 9;
    a.cameraWidth = 1000;
    a.resolution = 600;
    a.positions = {0, 300, 600, 900};
    a.pointCount = 40;  // more than the positions given
    CLensCorrectionResult b = a;
    b.camera = 1;
    // A width of 0 cannot be used to scale sensor pixels to the plot, so this result is passed
    // over although its camera is known.
    b.cameraWidth = 0;
    CDrawLensCorrection view(&control);
    Draw([&](QPainter* dc) { view.Draw(&a, &b, dc, 0, 0, 400, 300); });
    EXPECT_FALSE(Contains(kRed));
    EXPECT_FALSE(Contains(kGreen));
    EXPECT_EQ(Texts().front(), "2.5");  // no camera letter
    // Now the camera is known and only the missing width stands in the way of a curve.
    a.camera = 3;
    a.cameraWidth = 0;
    Draw([&](QPainter* dc) {
        view.Draw(&a, nullptr, dc, 0, 0, 400, 300);
        // A view without any size and a call without results must both return normally.
        view.Draw(&a, &b, dc, 0, 0, 0, 0);
        view.Draw(nullptr, nullptr, dc, 0, 0, 400, 300);
    });
    EXPECT_FALSE(Contains(kRed));
}

}  // namespace
