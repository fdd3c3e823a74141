// Corrections in place: outlier pixels, dark columns, column normalisation.
#include <gtest/gtest.h>

#include "PictureTestSupport.h"

using namespace pictest;

namespace {

// One row of the outlier table. The line is a gray picture of height 1 whose width is the number
// of values in it, so input and expected must have the same length.
struct OutlierCase {
    const char* what;
    std::vector<uint8_t> line;
    // Gray levels a pixel may stand out by before it is replaced. The spike of 250 among 100s is
    // 150 off: it is repaired at tolerance 20 and kept at 200.
    double tolerance;
    // Step in pixels to the neighbours a pixel is compared with. The segment must hold at least 4
    // * distance + 1 pixels, otherwise the filter refuses it.
    int distance;
    std::vector<uint8_t> expected;
};

class OutlierTest : public ::testing::TestWithParam<OutlierCase> {};

TEST_P(OutlierTest, FiltersOneLine)
{
    const OutlierCase& c = GetParam();
    CPicture pic;
    Make(pic, PIC_GRAY, static_cast<int>(c.line.size()), 1, c.line);
    // The segment is the whole line. A refused call ends the test here, because the untouched
    // bytes would otherwise pass for a result in the cases that expect no change.
    ASSERT_TRUE(pic.FilterOutlierPixels(c.tolerance, c.distance, 0, 0, pic.m_iWidth, 1)) << c.what;
    EXPECT_EQ(Bytes(pic), c.expected) << c.what;
}

// Both directions of outlier are covered, bright and dark, and both ends of the line. The distance
// 2 case has 9 pixels, which is exactly the minimum of 4 * 2 + 1. In the mirrored case pixel 1 has
// nothing two steps to its left (1 - 2 = -1), yet it is still repaired.
INSTANTIATE_TEST_SUITE_P(
    Picture, OutlierTest,
    ::testing::Values(
        OutlierCase{"spike", {100, 100, 100, 250, 100, 100, 100}, 20, 1, {100, 100, 100, 100, 100, 100, 100}},
        OutlierCase{"spike within tolerance", {100, 100, 100, 250, 100, 100, 100}, 200, 1,
                    {100, 100, 100, 250, 100, 100, 100}},
        OutlierCase{"dark spot", {100, 100, 100, 10, 100, 100, 100}, 20, 1, {100, 100, 100, 100, 100, 100, 100}},
        OutlierCase{"two-pixel spot at 2d",
                    {100, 100, 100, 100, 250, 250, 100, 100, 100, 100},
                    20,
                    1,
                    {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        OutlierCase{"first pixel is not tested at d = 1", {250, 100, 100, 100, 100, 100, 100}, 20, 1,
                    {250, 100, 100, 100, 100, 100, 100}},
        OutlierCase{"second pixel takes the mirrored neighbour", {100, 250, 100, 100, 100, 100, 100}, 20, 1,
                    {100, 100, 100, 100, 100, 100, 100}},
        OutlierCase{"last pixel within d = 2 of the end is kept",
                    {100, 100, 100, 100, 100, 100, 100, 100, 250},
                    20,
                    2,
                    {100, 100, 100, 100, 100, 100, 100, 100, 250}}));

TEST(PictureCorrections, OutlierRepairsUseTheOriginalLine)
{
    // Replacements in a line do not feed the tests of the same line: the
    // second spike is judged against the original first one too.
    CPicture rgb;
    // The 200 is byte 13 = 3 * 4 + 1, the second channel of pixel 4, and the other two channels of
    // that pixel stay at 50. This is the value read back below with GetPixelValue(4, 0, 1).
    Make(rgb, PIC_RGB, 9, 1, {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 200, 50, 50, 50, 50,
                              50, 50, 50, 50, 50, 50, 50, 50, 50});
    ASSERT_TRUE(rgb.FilterOutlierPixels(20, 1, 0, 0, 9, 1));
    EXPECT_EQ(rgb.GetPixelValue(4, 0, 1), 50);
}

TEST(PictureCorrections, OutlierSegmentsOutsideOrShortAreRefused)
{
    CPicture pic;
    Make(pic, PIC_GRAY, 12, 2, std::vector<uint8_t>(24, 100));
    pic.m_Buffer[5] = 250;
    EXPECT_FALSE(pic.FilterOutlierPixels(20, 1, 0, 0, 0, 1));
    // 8 + 5 = 13 columns are asked for and the picture has 12. A segment that sticks out is
    // refused as a whole, not cut to fit.
    EXPECT_FALSE(pic.FilterOutlierPixels(20, 1, 8, 0, 5, 1));   // beyond the width
    EXPECT_FALSE(pic.FilterOutlierPixels(20, 1, 0, 1, 12, 2));  // beyond the height
    EXPECT_FALSE(pic.FilterOutlierPixels(20, 3, 0, 0, 12, 1));  // shorter than 4 * 3 + 1
    // A distance of 0 would compare a pixel with itself, so it is refused like a negative start.
    EXPECT_FALSE(pic.FilterOutlierPixels(20, 0, 0, 0, 12, 1));
    EXPECT_FALSE(pic.FilterOutlierPixels(20, 1, -1, 0, 12, 1));
    // The spike has survived all the calls above, so a refusal leaves the pixels alone.
    EXPECT_EQ(pic.m_Buffer[5], 250);
    // Columns 2 to 9 of both lines: 8 pixels are enough for distance 1 (at least 5), and the spike
    // in column 5 lies inside.
    EXPECT_TRUE(pic.FilterOutlierPixels(20, 1, 2, 0, 8, 2));
    EXPECT_EQ(pic.m_Buffer[5], 100);
    CPicture empty;
    EXPECT_FALSE(empty.FilterOutlierPixels(20, 1, 0, 0, 5, 1));
}

TEST(PictureCorrections, FillDarkColumnsWithAValue)
{
    CPicture pic;
    // Read by columns: 0 is {0, 1, 0}, 1 is {50, 50, 50}, 2 is {1, 0, 1} and 3 is {0, 0, 2}. The
    // limit of 1 is inclusive, so columns 0 and 2 are dark. The single 2 keeps column 3 from being
    // filled, zeros included.
    Make(pic, PIC_GRAY, 4, 3, {0, 50, 1, 0, 1, 50, 0, 0, 0, 50, 1, 2});
    ASSERT_TRUE(pic.FillDarkColumns(1, 255));
    EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{255, 50, 255, 0, 255, 50, 255, 0, 255, 50, 255, 2}));
    CPicture rgb;
    // Pixel 1 has a 9 in its second channel, so the column is not dark and its two zero channels
    // keep their value. A column counts as dark only when all three channels are.
    Make(rgb, PIC_RGB, 2, 1, {0, 0, 0, 0, 9, 0});
    ASSERT_TRUE(rgb.FillDarkColumns(1, 7));
    EXPECT_EQ(Bytes(rgb), (std::vector<uint8_t>{7, 7, 7, 0, 9, 0}));
}

TEST(PictureCorrections, FillDarkColumnsFromTheLeft)
{
    CPicture pic;
    // A fill value of -1 selects copying from the left instead of a constant. Column 1 is the dark
    // one here.
    Make(pic, PIC_GRAY, 4, 3, {90, 0, 80, 70, 91, 0, 81, 71, 92, 0, 82, 72});
    ASSERT_TRUE(pic.FillDarkColumns(1, -1));
    // The dark column and the one to its right take the left neighbour, line 0 excepted.
    EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{90, 0, 80, 70, 91, 91, 91, 71, 92, 92, 92, 72}));
    CPicture first;
    Make(first, PIC_GRAY, 3, 2, {1, 50, 60, 0, 51, 61});
    ASSERT_TRUE(first.FillDarkColumns(1, -1));
    EXPECT_EQ(Bytes(first), (std::vector<uint8_t>{0, 50, 60, 0, 51, 61}));
    CPicture last;
    Make(last, PIC_GRAY, 3, 2, {40, 50, 0, 41, 51, 0});
    ASSERT_TRUE(last.FillDarkColumns(1, -1));
    EXPECT_EQ(Bytes(last), (std::vector<uint8_t>{40, 50, 0, 41, 51, 51}));  // nothing spills into the next line
}

TEST(PictureCorrections, NormalizeColumns)
{
    // One column of 550 lines: 495 values of 100 and the values 201 ... 255 as its brightest tenth.
    std::vector<uint8_t> column(495, 100);
    // These are 55 values, one tenth of the 550 lines, so a share of 10 percent is used up exactly
    // at 201. White is one below that bin, 200.
    for (int v = 201; v <= 255; ++v)
        column.push_back(static_cast<uint8_t>(v));
    CPicture pic;
    Make(pic, PIC_GRAY, 1, 550, column);
    // Target 200 equals the white level, so each value is multiplied by 200 / 200 and the column
    // must come back unchanged.
    ASSERT_TRUE(pic.NormalizeColumns(200, 10, 0, false, -1));
    EXPECT_EQ(Bytes(pic), column);
    ASSERT_TRUE(pic.NormalizeColumns(100, 10, 0, false, -1));  // white 200: halves
    EXPECT_EQ(pic.m_Buffer[0], 50);
    // 255 * 100 / 200 is 127.5, and the integer division drops the half.
    EXPECT_EQ(pic.m_Buffer[549], 127);

    // Two channels of two columns, each stretched on its own.
    CPicture rgb;
    Make(rgb, PIC_RGB, 2, 10, {});
    for (int y = 0; y < 10; ++y)
        for (int b = 0; b < 6; ++b)
            rgb.m_Buffer[y * 6 + b] = static_cast<uint8_t>(y < 5 ? 20 : 40 + 20 * b);
    // Half of the 10 lines is 5, exactly the number of bright ones, so white falls one below the
    // bright value of that byte column. For b = 0 white is 39: 40 becomes 246 and 20 becomes 123.
    // For b = 5 white is 139 and the same 20 becomes 34, which a level shared between the columns
    // could not give.
    ASSERT_TRUE(rgb.NormalizeColumns(240, 50, 0, false, -1));
    for (int b = 0; b < 6; ++b) {
        const int white = 40 + 20 * b - 1;
        EXPECT_EQ(rgb.m_Buffer[9 * 6 + b], std::min(255, (40 + 20 * b) * 240 / white)) << b;
        EXPECT_EQ(rgb.m_Buffer[b], 20 * 240 / white) << b;
    }
}

TEST(PictureCorrections, NormalizeColumnsWithBlackLevel)
{
    // 20 lines: 10 of 0..9 (one each) and 10 of 200.
    std::vector<uint8_t> column;
    for (int v = 0; v < 10; ++v)
        column.push_back(static_cast<uint8_t>(v));
    column.insert(column.end(), 10, 200);
    CPicture pic;
    Make(pic, PIC_GRAY, 1, 20, column);
    // White: k = 2, bin 200 (10 values) -> 199. Black: k' = 8, bins 0..7 -> n = 8, black 3.
    ASSERT_TRUE(pic.NormalizeColumns(196, 10, 40, true, -1));
    EXPECT_EQ(pic.m_Buffer[0], 0);
    // Black is the mean of the eight darkest values, 28 / 8 = 3 after truncation. The target 196
    // equals 199 - 3, so the scale is 1 and only the subtraction shows: 9 becomes 6 and 200
    // becomes 197. The 0 lies below black and is clipped to 0 instead of wrapping.
    EXPECT_EQ(pic.m_Buffer[9], (9 - 3) * 196 / (199 - 3));
    EXPECT_EQ(pic.m_Buffer[19], (200 - 3) * 196 / (199 - 3));
    // Histogram of the first lines only.
    Make(pic, PIC_GRAY, 1, 20, column);
    ASSERT_TRUE(pic.NormalizeColumns(100, 10, 0, false, 10));  // lines 0..9: white 8
    EXPECT_EQ(pic.m_Buffer[19], 255);
    CPicture empty;
    EXPECT_FALSE(empty.NormalizeColumns(100, 10, 0, false, -1));
}

}  // namespace
