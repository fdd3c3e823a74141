// The arithmetic of the plug-in test controls: the paper keys' arrow rows,
// the scroll text line list with its limits, scrolling, the scan width
// scale and the printed picture's place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optotune/controls/TestControlMath.h"

namespace {

using namespace qln::optotune;

// Pins down the arithmetic of several small controls: arrow rows, a text line list, scroll
// positions, a value scale, contrast, gain text and picture placement. Most functions take plain
// numbers and keep no state. The exception is the text line list, which is filled by replacing the
// whole text or by appending, and frames its entries with a blank line at each end. Tables of
// cases drive the tests for splitting, scrolling and placement, one test run per entry.
TEST(ArrowRows, HalfWidthsForTwentyRows)
{
    // h = 10: the tip widens every second row, the base closes in five rows.
    const std::vector<int> expected{1, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 9, 9, 8, 6};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ArrowRowHalfWidth(i, 20), expected[static_cast<size_t>(i)]) << i;
    // A row past the key gives -1, but tiny keys can also produce negative half widths, so -1
    // alone does not prove that the row is out of range.
    EXPECT_EQ(ArrowRowHalfWidth(20, 20), -1);
    // Small keys: the rules apply in their order.
    EXPECT_EQ(ArrowRowHalfWidth(0, 1), -4);
    EXPECT_EQ(ArrowRowHalfWidth(1, 3), -1);
}

// Another test source defines a SplitCase with different fields. The unnamed namespace keeps them
// apart; without it, linking both into one program would break the one-definition rule.
struct SplitCase {
    const char* text;
    std::vector<std::string> entries;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, BreaksEndOneLineEachAndADoubledBreakCountsOnce)
{
    CTextLines lines;
    ASSERT_TRUE(lines.SetText(GetParam().text));
    std::vector<std::string> got;
    for (int i = 0; i < lines.Count(); ++i)
        got.push_back(lines.Line(i));
    // Any two break characters in a row are taken as one break, whatever their mix. So
    // \"\\r\\r\\r\" is a pair plus a single one and leaves one empty line, and \"\\r\\n\\r\\n\"
    // does the same.
    EXPECT_EQ(got, GetParam().entries);
    EXPECT_FALSE(lines.Marked());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Split,
    ::testing::Values(SplitCase{"a\r\nb", {" ", "a", "b", " "}}, SplitCase{"a\n\nb", {" ", "a", "b", " "}},
                      SplitCase{"a\r\n\r\nb", {" ", "a", "", "b", " "}}, SplitCase{"a\n\rb", {" ", "a", "b", " "}},
                      SplitCase{"a\r\r\rb", {" ", "a", "", "b", " "}}, SplitCase{"", {" ", " "}},
                      SplitCase{"a\n", {" ", "a", " "}}, SplitCase{"\n", {" ", "", " "}}));

TEST(TextLines, NullTextsAreIgnored)
{
    CTextLines lines;
    lines.SetText("x");
    EXPECT_FALSE(lines.SetText(nullptr));
    EXPECT_EQ(lines.Count(), 3);
    EXPECT_FALSE(lines.AddLine(nullptr, 0, 0));
    EXPECT_FALSE(lines.AddColumns("a", nullptr, 3, 0, 0));
    EXPECT_EQ(lines.Count(), 3);
}

TEST(TextLines, ALongLineIsCutAt499Characters)
{
    std::string text(10000, 'x');
    text += "\nnext";
    CTextLines lines;
    lines.SetText(text.c_str());
    ASSERT_EQ(lines.Count(), 4);
    // The rest of the long line is thrown away up to its break, not wrapped, so \"next\" follows
    // directly.
    EXPECT_EQ(lines.Line(1), std::string(499, 'x'));
    EXPECT_EQ(lines.Line(2), "next");
}

TEST(TextLines, SetTextStopsAtTheLimitKeepingTheTrailingBlank)
{
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "l\n";
    CTextLines lines;
    lines.SetText(text.c_str());
    EXPECT_EQ(lines.Count(), CTextLines::kMaxEntries);
    // The text has more lines than fit. The last slot is kept for the closing blank, so the final
    // text line sits one before it.
    EXPECT_EQ(lines.Line(CTextLines::kMaxEntries - 2), "l");
    EXPECT_EQ(lines.Line(CTextLines::kMaxEntries - 1), " ");
}

TEST(TextLines, AddLineCutsAtALineFeedAndStopsAtTheLimit)
{
    CTextLines lines;
    EXPECT_TRUE(lines.AddLine("one\ntwo", 0x123456, 3));
    // After AddLine the closing blank is stored at index 2 but not counted, whereas SetText counts
    // it. Text after the line feed is dropped.
    EXPECT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.Line(1), "one");
    EXPECT_EQ(lines.Line(2), " ");
    EXPECT_EQ(lines.Colour(1), 0x123456u);
    EXPECT_EQ(lines.Mark(1), 3);
    const char high[] = {static_cast<char>(0xC3), static_cast<char>(0xA4), 0};
    // Bytes above 0x7F make the call return false and set the mark.
    EXPECT_FALSE(lines.AddLine(high, 0, 0));
    EXPECT_TRUE(lines.Marked());
    // The loop ends only because AddLine returns false once the list is full.
    while (lines.AddLine("x", 0, 0)) {
    }
    EXPECT_EQ(lines.Count(), CTextLines::kMaxEntries - 1);
    EXPECT_EQ(lines.Stored(), CTextLines::kMaxEntries);
    EXPECT_EQ(lines.Line(CTextLines::kMaxEntries - 1), " ");
    lines.Clear();
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_TRUE(lines.AddColumns("ab", "c", 4, 0, 1));
    EXPECT_EQ(lines.Line(1), "ab  c");
    // The first text is padded to column 4; if it is longer, it is kept whole and the second
    // follows without a space.
    EXPECT_TRUE(lines.AddColumns("abcdef", "c", 4, 0, 1));
    EXPECT_EQ(lines.Line(2), "abcdefc");
}

struct ScrollCase {
    int code, thumb, pos, expected;
};
class Scrolling : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(Scrolling, PositionsStayBetweenZeroAndTheEnd)
{
    const auto c = GetParam();
    // The furthest position is 1000 - 100 = 900, and a line step is a tenth of the window, 10.
    // Codes that are not handled return the position untouched, even 1234, which lies past the
    // end.
    EXPECT_EQ(ScrollPosition(c.code, c.thumb, c.pos, 1000, 100), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Scrolling,
    ::testing::Values(ScrollCase{SB_LINEUP, 0, 50, 40}, ScrollCase{SB_LINEDOWN, 0, 50, 60},
                      ScrollCase{SB_PAGEUP, 0, 50, 0}, ScrollCase{SB_PAGEDOWN, 0, 850, 900},
                      ScrollCase{SB_THUMBTRACK, 5000, 0, 900}, ScrollCase{SB_THUMBTRACK, -5, 10, 0},
                      ScrollCase{SB_ENDSCROLL, 0, 1234, 1234}, ScrollCase{SB_TOP, 0, 70, 70},
                      ScrollCase{SB_THUMBPOSITION, 3, 70, 70}));

TEST(Scrolling, AWindowWithoutHeightStepsOnePixel)
{
    // A tenth of a height of 0 would be no step at all, so at least one pixel is moved.
    EXPECT_EQ(ScrollPosition(SB_LINEDOWN, 0, 5, 1000, 0), 6);
    // The content is shorter than the window, so the end would be 10 - 100 = -90; the position is
    // held at 0.
    EXPECT_EQ(ScrollPosition(SB_LINEDOWN, 0, 5, 10, 100), 0);
}

TEST(SwuScale, ValuesBeyondThreeArePinned)
{
    EXPECT_EQ(SwuValueRow(0.0, 400), 200);
    EXPECT_EQ(SwuValueRow(1.0, 400), 253);
    // Three units span 160 rows from the middle row 200. Larger values stop at 168 rows, just past
    // the mark for 3, so even 1e300 gives a usable row.
    EXPECT_EQ(SwuValueRow(-3.0, 400), 40);
    EXPECT_EQ(SwuValueRow(7.0, 400), 368);
    EXPECT_EQ(SwuValueRow(-1e300, 400), 32);
    EXPECT_EQ(SwuBarRed(200, 400), 0);
    EXPECT_EQ(SwuBarRed(40, 400), 253);
}

TEST(SwuStitchLines, ASlopeOfZeroIsSkipped)
{
    StitchLine line;
    EXPECT_FALSE(SwuStitchLine(10.0, 0.0, 1.0, line));
    ASSERT_TRUE(SwuStitchLine(10.0, 2.0, 4.0, line));
    // (-10 - 4) / 2 * 2 + 0.5 = -13.5 -> -13; (10 - 4) / 2 * 2 + 0.5 -> 6.
    EXPECT_EQ(line.x1, -13);
    EXPECT_EQ(line.y1, 19);
    EXPECT_EQ(line.x2, 6);
    EXPECT_EQ(line.y2, -20);
    // Dividing by so small a slope gives a number no int can hold, so it must be limited before
    // conversion.
    ASSERT_TRUE(SwuStitchLine(10.0, 1e-300, 4.0, line));  // far out, kept in range
    EXPECT_LE(line.x2, 10000000);
}

TEST(ContrastRatios, OfLuminanceBothWays)
{
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21, the lighter colour always on top, which is why
    // swapping the arguments changes nothing.
    EXPECT_NEAR(ContrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(0xFFFFFF, 0x000000), 21.0, 1e-9);
    EXPECT_DOUBLE_EQ(ContrastRatio(0x336699, 0x336699), 1.0);
    // Blue (0x00BBGGRR) on pure red reads badly, black on it well enough.
    EXPECT_LT(ContrastRatio(0xFF0000, 0x0000FF), kReadableContrast);
    EXPECT_GT(ContrastRatio(0x000000, 0x0000FF), kReadableContrast);
    EXPECT_NEAR(ContrastRatio(0x777777, 0xFFFFFF), 4.48, 0.01);
}

TEST(GainOffsetLines, OddThenEvenPerChannel)
{
    int16_t v[32];
    for (int i = 0; i < 32; ++i)
        v[i] = static_cast<int16_t>(i);
    // Each channel owns eight values starting at 8 * channel, and the line shows those at offsets
    // 0, 1, 4 and 5. Channel 2 therefore prints 16, 17, 20 and 21.
    EXPECT_EQ(GainOffsetLine(0, v), "R   0/  1   4/  5");
    EXPECT_EQ(GainOffsetLine(2, v), "B  16/ 17  20/ 21");
    v[24] = 255;
    EXPECT_EQ(GainOffsetLine(3, v), "M 255/ 25  28/ 29");
}

struct PlaceCase {
    int w, h, width, height;
    bool limit;
};
class PicturePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PicturePlace, WidthOfThePageLessMarginsHeightLimitedWhenAsked)
{
    const auto c = GetParam();
    // The page leaves 1000 - 2 * 100 = 800 for the width. A 100 x 400 picture would become 3200
    // high; limited to 800 - 2 * 40 = 720, its width shrinks to 180 to keep the proportions. A
    // picture without width gives zeros instead of a division by zero.
    const PicturePlacement p = PlaceControlPicture(1000, 800, c.w, c.h, 40, c.limit);
    EXPECT_EQ(p.x, c.w > 0 ? 100 : 0);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Cases, PicturePlace,
                         ::testing::Values(PlaceCase{400, 100, 800, 200, true}, PlaceCase{100, 400, 180, 720, true},
                                           PlaceCase{100, 400, 800, 3200, false}, PlaceCase{0, 400, 0, 0, true}));

}  // namespace
