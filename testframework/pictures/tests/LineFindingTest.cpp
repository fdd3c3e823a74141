// Line finders: thresholds, dark lines across rows and columns, band edges,
// level crossings, profile jumps, line followers and diagonal runs.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "PictureTestSupport.h"
#include "Sharedstate/Logger.h"
#include "platform/notify.h"
#include "qln_test_root.h"

using namespace pictest;

namespace {

std::string g_note;
void CatchNote(plat::NotifyKind, const std::string&, const std::string& text) { g_note = text; }

struct NoteCatcher {
    plat::NotifyHandler old = plat::SetNotifyHandler(CatchNote);
    NoteCatcher() { g_note.clear(); }
    ~NoteCatcher() { plat::SetNotifyHandler(old); }
};

// A gray picture of one row.
void Row(CPicture& pic, const std::vector<uint8_t>& row) { Make(pic, PIC_GRAY, static_cast<int>(row.size()), 1, row); }

// A gray picture of `height` rows, each the given row.
void Rows(CPicture& pic, const std::vector<uint8_t>& row, int height)
{
    std::vector<uint8_t> all;
    for (int y = 0; y < height; ++y)
        all.insert(all.end(), row.begin(), row.end());
    Make(pic, PIC_GRAY, static_cast<int>(row.size()), height, all);
}

TEST(LineFinding, VerticalLineCentreAndEdges)
{
    CPicture pic;
    Row(pic, {200, 200, 40, 40, 200});
    double centre = -1;
    ASSERT_TRUE(pic.FindCenterOfVerticalLine(0, 0, 4, 120, 0, 0, 0, centre));
    EXPECT_DOUBLE_EQ(pic.m_dLineStart, 1.5);
    EXPECT_DOUBLE_EQ(pic.m_dLineEnd, 3.5);
    EXPECT_DOUBLE_EQ(pic.m_dLineWidth, 2.0);
    EXPECT_DOUBLE_EQ(centre, 2.5);

    // Widths 3..10 reject it; the centre stays, and no further line follows.
    centre = -1;
    EXPECT_FALSE(pic.FindCenterOfVerticalLine(0, 0, 4, 120, 0, 10, 3, centre));
    EXPECT_DOUBLE_EQ(centre, 2.5);
    EXPECT_DOUBLE_EQ(pic.m_dLineWidth, 2.0);
}

TEST(LineFinding, RejectedLineLetsTheScanGoOnToTheNext)
{
    CPicture pic;
    Row(pic, {200, 40, 200, 200, 40, 40, 40, 40, 200, 200});
    double centre = -1;
    ASSERT_TRUE(pic.FindCenterOfVerticalLine(0, 0, 9, 120, 0, 10, 3, centre));
    EXPECT_DOUBLE_EQ(centre, 5.5);
}

TEST(LineFinding, ScanRightSkipsTheLineItStartsInScanLeftDoesNot)
{
    CPicture pic;
    Row(pic, {200, 40, 40, 200, 200, 40, 200, 200});
    double centre = -1;
    ASSERT_TRUE(pic.FindCenterOfVerticalLine(0, 1, 7, 120, 0, 0, 0, centre));
    EXPECT_DOUBLE_EQ(centre, 5.0);
    ASSERT_TRUE(pic.FindCenterOfVerticalLine(0, 2, 0, 120, 0, 0, 0, centre));
    EXPECT_DOUBLE_EQ(centre, 1.5);
    EXPECT_DOUBLE_EQ(pic.m_dLineStart, 0.5);
    EXPECT_DOUBLE_EQ(pic.m_dLineEnd, 2.5);
}

TEST(LineFinding, VerticalLineRefusesBadCalls)
{
    CPicture pic;
    Row(pic, {200, 200, 40, 40, 200});
    double centre = -7;
    EXPECT_FALSE(pic.FindCenterOfVerticalLine(-1, 0, 4, 120, 0, 0, 0, centre));
    EXPECT_FALSE(pic.FindCenterOfVerticalLine(0, -1, 4, 120, 0, 0, 0, centre));
    EXPECT_FALSE(pic.FindCenterOfVerticalLine(1, 0, 4, 120, 0, 0, 0, centre));      // row beyond the data
    CPicture open;
    Row(open, {200, 200, 40, 40, 40});
    centre = -7;
    EXPECT_FALSE(open.FindCenterOfVerticalLine(0, 0, 10, 120, 0, 0, 0, centre));  // never closes in the picture
    EXPECT_DOUBLE_EQ(centre, -7);
    NoteCatcher notes;
    CPicture undefined;
    EXPECT_FALSE(undefined.FindCenterOfVerticalLine(0, 0, 4, 120, 0, 0, 0, centre));
    EXPECT_EQ(g_note, "Not RGB or Gray picture\nCPicture::FindCenterOfHorizontalLine() not valid");
}

TEST(LineFinding, VerticalLineLogsNegativeStarts)
{
    plat::testing::TempRoot root;
    const std::string log = root.sub("lines.log");
    SetLogFile(log);
    CPicture pic;
    Row(pic, {200, 200, 40, 40, 200});
    double centre;
    EXPECT_FALSE(pic.FindCenterOfVerticalLine(-1, -1, 4, 120, 0, 0, 0, centre));
    SetLogFile("");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("WARNING FindCenterOfVerticalLine :: iSearchRow < 0"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("WARNING FindCenterOfVerticalLine :: iStartColumn < 0"), std::string::npos);
}

TEST(LineFinding, HorizontalLineAlongAColumnOfAnRgbPicture)
{
    CPicture pic;
    pic.CreateFilled(300, 2, 6, PIC_RGB, 200, 200, 200);
    for (int y = 2; y <= 3; ++y)
        pic.SetPixel(1, y, 200, 40, 200);  // dark only in green
    double centre = -1;
    EXPECT_FALSE(pic.FindCenterOfHorizontalLine(1, 0, 5, 120, 0, centre));
    ASSERT_TRUE(pic.FindCenterOfHorizontalLine(1, 0, 5, 120, 1, centre));
    EXPECT_DOUBLE_EQ(centre, 2.5);
    EXPECT_FALSE(pic.FindCenterOfHorizontalLine(1, 5, 0, 120, 1, centre));  // start must be above the end
    pic.m_iReceived = 3 * 2 * 3;  // three lines received: the line never closes in the data
    EXPECT_FALSE(pic.FindCenterOfHorizontalLine(1, 0, 5, 120, 1, centre));
}

TEST(LineFinding, LineEdgesAndWidths)
{
    CPicture pic;
    Row(pic, {200, 200, 40, 40, 200});
    double left, right, width;
    ASSERT_TRUE(pic.FindLineEdgesInRow(0, -5, 4, 120, 0, left, right));
    EXPECT_DOUBLE_EQ(left, 1.5);
    EXPECT_DOUBLE_EQ(right, 3.5);
    EXPECT_FALSE(pic.FindLineEdgesInRow(0, 0, 3, 120, 0, left, right));
    EXPECT_EQ(left, -1);
    ASSERT_TRUE(pic.GetLineWidthInRow(0, 0, 4, 120, width));
    EXPECT_DOUBLE_EQ(width, 2.0);
    EXPECT_FALSE(pic.GetLineWidthInRow(0, 0, 3, 120, width));

    CPicture column;
    Make(column, PIC_GRAY, 1, 6, {200, 200, 40, 40, 200, 200});
    ASSERT_TRUE(column.GetLineWidthInColumn(0, 0, 100, 120, width));  // the end row is clamped
    EXPECT_DOUBLE_EQ(width, 2.0);

    NoteCatcher notes;
    CPicture undefined;
    EXPECT_FALSE(undefined.GetLineWidthInColumn(0, 0, 5, 120, width));
    EXPECT_EQ(g_note, "Not RGB or Gray picture\nCPicture::FindCenterOfHorizontalLine() not valid");
}

TEST(LineFinding, BrightLineEdges)
{
    CPicture pic;
    // Dark first, then above 100 * 5 / 4, then below 50 again.
    Row(pic, {60, 20, 80, 180, 180, 140, 20, 20});
    double left, right;
    ASSERT_TRUE(pic.FindBrightLineEdgesInRow(0, 0, 7, 100, 0, left, right));
    EXPECT_DOUBLE_EQ(left, 2.0 + 20.0 / 100.0);
    EXPECT_DOUBLE_EQ(right, 5.0 + 40.0 / 120.0);
    EXPECT_FALSE(pic.FindBrightLineEdgesInRow(0, 2, 7, 100, 0, left, right));  // no dark pixel before it
    EXPECT_EQ(right, -1);
}

struct ThresholdCase {
    const char* what;
    uint8_t bright, dark;
    int darkPixels;  // of 100
    int white, black, threshold;
};

class BlackWhiteThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(BlackWhiteThresholdTest, LevelsOfTheRectangle)
{
    const ThresholdCase& c = GetParam();
    CPicture pic;
    std::vector<uint8_t> bytes(100, c.bright);
    for (int i = 0; i < c.darkPixels; ++i)
        bytes[static_cast<size_t>(i * 7 % 100)] = c.dark;
    Make(pic, PIC_GRAY, 10, 10, bytes);
    int white = -5, black = -5;
    // The bottom row is clamped to the last line.
    EXPECT_EQ(pic.GetBlackWhiteThreshold(0, 9, 0, 50, 5, 10, 2, white, black), c.threshold) << c.what;
    EXPECT_EQ(white, c.white) << c.what;
    EXPECT_EQ(black, c.black) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Picture, BlackWhiteThresholdTest,
    ::testing::Values(ThresholdCase{"bright everywhere", 230, 228, 10, 230, 0, 115},
                      ThresholdCase{"dark lines on white", 230, 20, 10, 230, 20, 125},
                      // The darkest 5 % take the bin of 3 dark pixels and then the whole bright bin.
                      ThresholdCase{"darkest bins taken whole", 200, 20, 3, 200, 194, 197}));

TEST(LineFinding, BlackWhiteThresholdOfAnRgbChannelAndBadRectangles)
{
    CPicture pic;
    pic.CreateFilled(300, 10, 10, PIC_RGB, 250, 200, 10);
    int white, black;
    EXPECT_EQ(pic.GetBlackWhiteThreshold(0, 9, 0, 9, 1, 10, 1, white, black), 100);
    EXPECT_EQ(white, 200);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(pic.GetBlackWhiteThreshold(0, 9, 0, 9, 1, 10, 2, white, black), 10);
    EXPECT_EQ(pic.GetBlackWhiteThreshold(0, 10, 0, 9, 1, 10, 1, white, black), 100);
    EXPECT_EQ(white, -1);
    EXPECT_EQ(pic.GetBlackWhiteThreshold(0, 9, 0, 9, 0, 10, 1, white, black), 100);  // no black pixel selected
    EXPECT_EQ(pic.GetBlackWhiteThreshold(0, 9, 0, 9, 1, 10, 3, white, black), 100);
    CPicture none;
    EXPECT_EQ(none.GetBlackWhiteThreshold(0, 9, 0, 9, 1, 10, 0, white, black), 100);
}

TEST(LineFinding, ThresholdOfColumns)
{
    CPicture pic;
    Rows(pic, {250, 250, 30, 250, 250, 250, 250, 250, 250, 250}, 10);
    // Column 2 only: 10 values of 30; white and black at least 10 values.
    EXPECT_EQ(pic.GetThresholdOfColumns(2, 2, 10, 10), 30);
    // Columns 1-3: 20 of 250, 10 of 30.
    EXPECT_EQ(pic.GetThresholdOfColumns(1, 3, 10, 10), (250 + 30) / 2);
    // All bright and close together: the black level is 0.
    EXPECT_EQ(pic.GetThresholdOfColumns(3, 9, 10, 10), 125);
    CPicture small;
    Rows(small, {250, 30}, 4);
    EXPECT_EQ(small.GetThresholdOfColumns(0, 1, 10, 10), 100);  // 8 values
    EXPECT_EQ(pic.GetThresholdOfColumns(5, 10, 10, 10), 100);
    CPicture none;
    EXPECT_EQ(none.GetThresholdOfColumns(0, 1, 10, 10), 100);
}

TEST(LineFinding, ChannelLevelsAreHalfwayBetweenTheTenPercentQuantiles)
{
    CPicture pic;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 100; ++i)
        bytes.push_back(static_cast<uint8_t>(i * 2));  // 0 .. 198
    Make(pic, PIC_GRAY, 10, 10, bytes);
    std::array<uint8_t, 3> levels{};
    ASSERT_TRUE(pic.GetChannelLevels(0, 50, 0, 50, 0.1, 0.1, 0.5, false, levels));
    // Tenth value from the bottom 18, from the top 180.
    EXPECT_EQ(levels[0], 99);
    EXPECT_EQ(levels[2], 99);
    ASSERT_TRUE(pic.GetChannelLevels(0, 9, 0, 9, 0.1, 0.1, 0.0, true, levels));
    EXPECT_EQ(levels[0], 20);  // bin 0 left out: 2 .. 20 are the lowest ten
    EXPECT_FALSE(pic.GetChannelLevels(5, 4, 0, 9, 0.1, 0.1, 0.5, false, levels));

    CPicture wide;
    wide.CreateFilled(300, 4, 4, PIC_RGB, 0, 0, 0);
    wide.m_PicData = PIC_RGB48;
    wide.m_iWidth = 2;
    for (int i = 0; i < 8; ++i) {
        const uint16_t v[3] = {0x6400, 0x0100, 0xFFFF};
        std::memcpy(wide.m_Buffer + i * 6, v, 6);
    }
    ASSERT_TRUE(wide.GetChannelLevels(0, 1, 0, 3, 0.1, 0.1, 0.5, false, levels));
    EXPECT_EQ(levels, (std::array<uint8_t, 3>{100, 1, 255}));
}

struct EdgeCase {
    const char* what;
    int a, b, c, d, kind, count;
    double fraction;
    int expected;
};

class EdgePositionTest : public ::testing::TestWithParam<EdgeCase> {};

// Rows 0-3 white, 4-5 dark, 6 white, 7-9 dark; column 7 dark everywhere.
TEST_P(EdgePositionTest, FirstRunOfQualifyingLines)
{
    const EdgeCase& c = GetParam();
    CPicture pic;
    pic.CreateFilled(300, 10, 10, PIC_RGB, 230, 230, 230);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (y == 4 || y == 5 || y >= 7)
                pic.SetPixel(x, y, 230, 230, 20);  // dark in blue only
            else if (x == 7)
                pic.SetPixel(x, y, 10, 10, 10);
    EXPECT_EQ(pic.FindEdgePosition(c.a, c.b, c.c, c.d, {128, 128, 128}, c.kind, c.count, c.fraction), c.expected)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Picture, EdgePositionTest,
    ::testing::Values(EdgeCase{"dark row from the top", 0, 9, 0, 9, 0, 1, 0.95, 4},
                      EdgeCase{"run of three dark rows", 9, 0, 0, 9, 0, 3, 0.95, 7},
                      EdgeCase{"dark rows from the bottom", 0, 9, 9, 0, 0, 2, 0.95, 9},
                      EdgeCase{"bright row: any channel above its level", 0, 9, 9, 0, 1, 1, 0.95, 9},
                      EdgeCase{"share below the fraction", 0, 9, 0, 3, 0, 1, 0.2, -1},
                      EdgeCase{"share at the fraction", 0, 9, 0, 3, 0, 1, 0.1, 0},
                      EdgeCase{"dark column", 0, 9, 0, 3, 2, 1, 0.95, 7},
                      EdgeCase{"dark column from the right", 9, 0, 0, 3, 2, 1, 0.95, 7},
                      EdgeCase{"bright column", 7, 9, 0, 3, 3, 1, 0.95, 8},
                      EdgeCase{"outside the picture", 0, 10, 0, 9, 0, 1, 0.95, -1},
                      EdgeCase{"unknown kind", 0, 9, 0, 9, 4, 1, 0.95, -1}));

// A strip with dark bands (rows) in a white field, 300 dpi.
void BandStrip(CPicture& pic, const std::vector<std::pair<int, int>>& bands, int height)
{
    pic.CreateFilled(300, 20, height, PIC_GRAY, 0, 240, 0);
    for (const auto& [from, to] : bands)
        for (int y = from; y < to; ++y)
            for (int x = 0; x < 20; ++x)
                pic.SetPixel(x, y, 20, 20, 20);
}

TEST(LineFinding, EdgePointsOfBands)
{
    CPicture pic;
    BandStrip(pic, {{100, 250}, {400, 550}}, 800);
    std::vector<int> tops, ends;
    ASSERT_TRUE(pic.FindEdgePoints(2, 0, 19, 0, 799, tops, ends));
    EXPECT_EQ(tops, (std::vector<int>{100, 400}));
    EXPECT_EQ(ends, (std::vector<int>{250, 550}));
    EXPECT_FALSE(pic.FindEdgePoints(3, 0, 19, 0, 799, tops, ends));  // no third band
    EXPECT_EQ(tops.size(), 2u);
    EXPECT_TRUE(pic.FindEdgePoints(0, 0, 19, 0, 799, tops, ends));
    EXPECT_TRUE(tops.empty());

    CPicture thin;  // a band of 0.1 inch is shorter than a fifth of an inch
    BandStrip(thin, {{100, 130}}, 200);
    EXPECT_FALSE(thin.FindEdgePoints(1, 0, 19, 0, 199, tops, ends));
    EXPECT_EQ(tops, (std::vector<int>{100}));
    EXPECT_EQ(ends, (std::vector<int>{130}));
}

TEST(LineFinding, BandSearchesAlongColumnAndRow)
{
    CPicture pic;
    BandStrip(pic, {{5, 7}}, 12);
    int row = -1, column = -1;
    ASSERT_TRUE(pic.FindHorizontalLineAtPixelColumn(2, 0, 4, 100, true, row));
    EXPECT_EQ(row, 5);
    ASSERT_TRUE(pic.FindHorizontalLineAtPixelColumn(2, 100, 4, 100, false, row));  // from the last row up
    EXPECT_EQ(row, 6);
    EXPECT_FALSE(pic.FindHorizontalLineAtPixelColumn(2, 7, 4, 100, true, row));
    EXPECT_FALSE(pic.FindHorizontalLineAtPixelColumn(18, 0, 4, 100, true, row));  // band leaves the picture
    ASSERT_TRUE(pic.FindVerticalLineAtPixelRow(5, 3, 2, 100, 0, column));
    EXPECT_EQ(column, 3);
    EXPECT_FALSE(pic.FindVerticalLineAtPixelRow(4, 3, 2, 100, 0, column));
    ASSERT_TRUE(pic.FindVerticalLineAtPixelRow(11, 4, 5, 100, 0, column));  // empty range: at once
    EXPECT_EQ(column, 4);
    NoteCatcher notes;
    CPicture undefined;
    EXPECT_FALSE(undefined.FindVerticalLineAtPixelRow(0, 0, 2, 100, 0, column));
    EXPECT_EQ(g_note, "Not RGB or Gray picture\nCPicture::FindHorizontalLineAtPixelColumn() not valid");
}

struct CrossingCase {
    const char* what;
    int kind;  // 0 falling, 1 falling backward, 2 rising, 3 rising backward
    int start, end;
    double level;
    bool found;
    double position;
};

class CrossingTest : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(CrossingTest, GreenRow)
{
    const CrossingCase& c = GetParam();
    CPicture pic;
    const uint8_t green[8] = {200, 200, 100, 50, 50, 150, 250, 250};
    pic.CreateFilled(300, 8, 2, PIC_RGB, 0, 0, 0);
    for (int x = 0; x < 8; ++x)
        pic.SetPixel(x, 1, 7, green[x], 7);
    double position = -5;
    bool found = false;
    switch (c.kind) {
    case 0: found = pic.FindFallingCrossing(1, c.start, c.end, 1, c.level, position); break;
    case 1: found = pic.FindFallingCrossingBackward(1, c.start, c.end, 1, c.level, position); break;
    case 2: found = pic.FindRisingCrossing(1, c.start, c.end, 1, c.level, position); break;
    default: found = pic.FindRisingCrossingBackward(1, c.start, c.end, 1, c.level, position); break;
    }
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_DOUBLE_EQ(position, c.position) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Picture, CrossingTest,
    ::testing::Values(CrossingCase{"falling", 0, 0, 7, 150.5, true, 1.495},
                      CrossingCase{"falling, range too short", 0, 0, 1, 150, false, -1},
                      CrossingCase{"rising", 2, 0, 7, 100, true, 4.5},
                      CrossingCase{"rising from a negative start", 2, -1, 7, 100, false, -1},
                      CrossingCase{"rising backward", 3, 7, 0, 150, true, 1.5},
                      CrossingCase{"falling backward", 1, 7, 0, 200, true, 5.5},
                      CrossingCase{"end beyond the row", 0, 6, 20, 10, false, -1}));

TEST(LineFinding, CrossingsNeedAnRgbPicture)
{
    CPicture pic;
    Row(pic, {200, 100});
    double position;
    EXPECT_FALSE(pic.FindFallingCrossing(0, 0, 1, 0, 150, position));
    EXPECT_EQ(position, -1);
}

TEST(LineFinding, LitRangeInCamera)
{
    CPicture pic;
    std::vector<uint8_t> row(40, 2);
    for (int x = 12; x <= 30; ++x)
        row[static_cast<size_t>(x)] = 200;
    Make(pic, PIC_GRAY, 40, 1, row);
    pic.m_iResolution = 5;
    int first, last;
    ASSERT_TRUE(pic.FindLitRangeInCamera(0, 0, 2, first, last));
    EXPECT_EQ(first, 12);
    EXPECT_EQ(last, 30);
    pic.m_iResolution = 30;  // both ends lie within one resolution of the other end
    EXPECT_FALSE(pic.FindLitRangeInCamera(0, 0, 2, first, last));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    EXPECT_FALSE(pic.FindLitRangeInCamera(1, 0, 2, first, last));  // camera B has no pixels
}

TEST(LineFinding, ProfileJumps)
{
    CPicture pic;
    Row(pic, {10, 10, 10, 100, 100, 100, 10, 10, 10});
    int rise, fall;
    ASSERT_TRUE(pic.FindProfileJumps(50, 2, 0, 9, rise, fall));
    EXPECT_EQ(rise, 1);
    EXPECT_EQ(fall, 6);
    EXPECT_FALSE(pic.FindProfileJumps(50, 2, 4, 9, rise, fall));  // no rise after 4
    EXPECT_EQ(rise, -1);
    EXPECT_FALSE(pic.FindProfileJumps(50, 2, 0, 10, rise, fall));  // past the data

    // Backwards the fall is the position after the drop, the rise the one before the climb.
    ASSERT_TRUE(pic.FindProfileJumpsBackward(50, 2, 0, 8, false, rise, fall));
    EXPECT_EQ(fall, 7);
    EXPECT_EQ(rise, 2);
    CPicture up;
    Row(up, {10, 10, 10, 100, 100, 100, 100});
    EXPECT_FALSE(up.FindProfileJumpsBackward(50, 2, 0, 6, false, rise, fall));
    ASSERT_TRUE(up.FindProfileJumpsBackward(50, 2, 0, 6, true, rise, fall));  // a rise before any fall
    EXPECT_EQ(rise, 2);
    EXPECT_EQ(fall, -1);
    EXPECT_FALSE(up.FindProfileJumpsBackward(50, 2, 0, 7, true, rise, fall));
}

TEST(LineFinding, DarkestAndBrightestInWindowMarkWhatTheyVisit)
{
    CPicture pic;
    pic.CreateFilled(300, 6, 4, PIC_RGB, 100, 100, 100);
    pic.SetPixel(3, 2, 30, 30, 30);
    pic.SetPixel(4, 2, 30, 30, 30);
    int x = 3, y = 2;
    EXPECT_EQ(pic.FindDarkestInWindow(x, y, 3, 3), 30);
    EXPECT_EQ(x, 3);  // the first of equal values, columns outer
    EXPECT_EQ(y, 2);
    uint8_t r, g, b;
    ASSERT_TRUE(pic.GetPixel(2, 1, r, g, b));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    ASSERT_TRUE(pic.GetPixel(5, 2, r, g, b));
    EXPECT_EQ(r, 100);

    // Pixels outside read as 255 and can win; they are not marked.
    CPicture edge;
    edge.CreateFilled(300, 2, 2, PIC_GRAY, 0, 255, 0);
    x = 0, y = 0;
    EXPECT_EQ(edge.FindDarkestInWindow(x, y, 3, 1), 255);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(Bytes(edge), (std::vector<uint8_t>{0, 0, 255, 255}));
    x = 1, y = 1;
    EXPECT_EQ(edge.FindDarkestInWindow(x, y, 0, 1), 256);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);

    CPicture bright;
    Make(bright, PIC_GRAY, 4, 1, {120, 255, 180, 90});
    x = 0, y = 0;
    EXPECT_EQ(bright.FindBrightestInWindow(x, y, 4, 1), 180);  // 255 never wins
    EXPECT_EQ(x, 2);
    EXPECT_EQ(Bytes(bright), (std::vector<uint8_t>{0, 0, 255, 0}));
    x = 1, y = 0;
    Make(bright, PIC_GRAY, 4, 1, {120, 255, 180, 90});
    EXPECT_EQ(bright.FindBrightestInWindow(x, y, 1, 1), -1);
    EXPECT_EQ(x, 1);
}

// A dark vertical line at column 10 from row 2 to row 39 of 60 (ending 20
// rows above the bottom).
void VerticalLine(CPicture& pic)
{
    pic.CreateFilled(300, 20, 60, PIC_GRAY, 0, 220, 0);
    for (int y = 2; y < 40; ++y)
        pic.SetPixel(10, y, 10, 10, 10);
}

TEST(LineFinding, LineSeekDownStopsOnTheLastRowAndLeavesTheWindowMarks)
{
    CPicture pic;
    VerticalLine(pic);
    int x = 10, y = 2;
    ASSERT_TRUE(pic.LineSeek_FindDarkDown(x, y, 100));
    EXPECT_EQ(y, 39);
    for (int c = 8; c <= 12; ++c)
        EXPECT_EQ(pic.GetPixelValue(c, 40, 0), 0) << c;
    EXPECT_EQ(pic.GetPixelValue(7, 40, 0), 220);
    EXPECT_EQ(pic.GetPixelValue(13, 40, 0), 220);
}

TEST(LineFinding, LineSeekFollowsAStepSideways)
{
    CPicture pic;
    pic.CreateFilled(300, 20, 30, PIC_GRAY, 0, 220, 0);
    for (int y = 2; y < 10; ++y)
        pic.SetPixel(10, y, 10, 10, 10);
    // Row 10: the window (8-12) finds 150 at its right end, above the
    // threshold; the side step beside it reaches the line's next part.
    pic.SetPixel(12, 10, 150, 150, 150);
    for (int y = 10; y < 20; ++y)
        pic.SetPixel(13, y, 10, 10, 10);
    int x = 10, y = 2;
    ASSERT_TRUE(pic.LineSeek_FindDarkDown(x, y, 100));
    EXPECT_EQ(y, 19);
    EXPECT_EQ(x, 11);  // the darkest of the last window, its first pixel
    // Upwards, leftwards and rightwards.
    CPicture up;
    VerticalLine(up);
    x = 10, y = 39;
    ASSERT_TRUE(up.LineSeek_FindDarkUp(x, y, 100));
    EXPECT_EQ(y, 2);
    CPicture row;
    row.CreateFilled(300, 60, 20, PIC_GRAY, 0, 220, 0);
    for (int c = 5; c < 30; ++c)
        row.SetPixel(c, 10, 10, 10, 10);
    x = 5, y = 10;
    ASSERT_TRUE(row.LineSeek_FindDarkRight(x, y, 100));
    EXPECT_EQ(x, 29);
    x = 29, y = 10;
    ASSERT_TRUE(row.LineSeek_FindDarkLeft(x, y, 100));
    EXPECT_EQ(x, 5);
    CPicture toEdge;
    toEdge.CreateFilled(300, 20, 10, PIC_GRAY, 0, 10, 0);
    x = 10, y = 0;
    EXPECT_FALSE(toEdge.LineSeek_FindDarkDown(x, y, 100));  // dark to the bottom edge
}

TEST(LineFinding, FollowDarkLines)
{
    CPicture pic;
    pic.CreateFilled(300, 20, 60, PIC_GRAY, 0, 220, 0);
    // Down from (10, 2): straight, then a diagonal step left, then right.
    for (int y = 2; y <= 20; ++y)
        pic.SetPixel(y <= 10 ? 10 : y <= 15 ? 9 : 10, y, 10, 10, 10);
    int ex, ey;
    ASSERT_TRUE(pic.FollowDarkLineDown(10, 2, 100, ex, ey));
    EXPECT_EQ(ex, 10);
    EXPECT_EQ(ey, 20);
    EXPECT_FALSE(pic.FollowDarkLineUp(10, 20, 100, ex, ey));  // the line reaches row 10, above row 11
    EXPECT_FALSE(pic.FollowDarkLineDown(0, 2, 100, ex, ey));  // x <= 0
    CPicture deep;
    deep.CreateFilled(300, 20, 30, PIC_GRAY, 0, 220, 0);
    for (int y = 0; y < 30; ++y)
        deep.SetPixel(5, y, 10, 10, 10);
    EXPECT_FALSE(deep.FollowDarkLineDown(5, 0, 100, ex, ey));  // reaches height - 10
    for (int y = 0; y < 15; ++y)
        deep.SetPixel(5, y, 220, 220, 220);
    ASSERT_TRUE(deep.FollowDarkLineUp(5, 19, 100, ex, ey));
    EXPECT_EQ(ex, 5);
    EXPECT_EQ(ey, 15);

    CPicture row;
    row.CreateFilled(300, 30, 10, PIC_GRAY, 0, 220, 0);
    for (int x = 0; x < 30; ++x)
        row.SetPixel(x, x < 15 ? 4 : 5, 10, 10, 10);
    ASSERT_TRUE(row.FollowDarkLineRight(3, 4, 100, ex, ey));
    EXPECT_EQ(ex, 29);  // reaches the last column
    EXPECT_EQ(ey, 5);
    ASSERT_TRUE(row.FollowDarkLineLeft(20, 5, 100, ex, ey));
    EXPECT_EQ(ex, 0);
    EXPECT_EQ(ey, 4);
}

TEST(LineFinding, DarkRunsAlongDiagonals)
{
    CPicture pic;
    pic.CreateFilled(300, 20, 20, PIC_GRAY, 0, 200, 0);
    int hx, hy;
    // Count 1 looks only at (x, y): a miss marks it and nothing else.
    EXPECT_FALSE(pic.FindDarkRunDownRight(5, 5, 1, 100, hx, hy));
    EXPECT_EQ(pic.GetPixelValue(5, 5, 0), 0);
    EXPECT_EQ(pic.GetPixelValue(6, 5, 0), 200);
    EXPECT_EQ(pic.GetPixelValue(5, 6, 0), 200);

    // A run of five dark pixels from (7, 6): the anti-diagonal at distance 3
    // from (5, 5) down-right is (8, 5), (7, 6), (6, 7), (5, 8).
    for (int x = 7; x < 12; ++x)
        pic.SetPixel(x, 6, 10, 10, 10);
    ASSERT_TRUE(pic.FindDarkRunDownRight(5, 5, 4, 100, hx, hy));
    EXPECT_EQ(hx, 7);
    EXPECT_EQ(hy, 6);
    EXPECT_EQ(pic.GetPixelValue(8, 5, 0), 0);  // examined before the hit
    // Up-left from (11, 6): the hit is (11, 6) itself, its run going left.
    ASSERT_TRUE(pic.FindDarkRunUpLeft(11, 6, 1, 100, hx, hy));
    EXPECT_EQ(hx, 11);
    // A run that would leave the picture fails without reading there.
    EXPECT_FALSE(pic.FindDarkRunUpRight(17, 5, 3, 100, hx, hy));
    EXPECT_FALSE(pic.FindDarkRunDownLeft(-1, 5, 3, 100, hx, hy));
    EXPECT_EQ(hx, -1);
}

TEST(LineFinding, StitchLinePairWrapsItsPivotPast255)
{
    // Cameras A and B of 200 pixels. The threshold rectangle (columns 92-185
    // of lines 5-14) has a black level of 246 and a white level of 251, so the
    // pivots go 246, 251, 0, 5. Camera B's background of 245 is dark for the
    // first two, so its line is found only from pivot 5 on.
    CPicture pic;
    pic.CreateFilled(300, 400, 20, PIC_GRAY, 0, 251, 0);
    pic.m_BiC[0] = 200;
    pic.m_BiC[1] = 200;
    pic.m_BiC[2] = pic.m_BiC[3] = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 200; x < 400; ++x)
            pic.SetPixel(x, y, 245, 0, 0);
        pic.SetPixel(150, y, 246, 0, 0);
        for (int x : {12, 13, 300, 301})
            pic.SetPixel(x, y, 3, 0, 0);
    }
    double first, second;
    ASSERT_TRUE(pic.FindStitchLinePair(0, 5, first, second));
    EXPECT_STREQ(pic.m_szText, "iGrayPivot = 5 ( +5 )");
    EXPECT_NEAR(first, 12.5, 0.01);
    EXPECT_NEAR(second, 300.5, 0.01);

    // Without a second line every pivot fails; the last one written is 255.
    for (int y = 0; y < 20; ++y)
        for (int x : {300, 301})
            pic.SetPixel(x, y, 245, 0, 0);
    EXPECT_FALSE(pic.FindStitchLinePair(0, -15, first, second));  // line 5, from the bottom
    EXPECT_STREQ(pic.m_szText, "iGrayPivot = 255 ( +5 )");
    EXPECT_NEAR(first, 12.5, 0.01);
    EXPECT_EQ(second, -1);
    EXPECT_FALSE(pic.FindStitchLinePair(3, 5, first, second));
}

}  // namespace
