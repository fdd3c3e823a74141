// The edits' text rules as tables: what the percent copy parses to, the
// spin positions (truncated and rounded), the manual dialog's comma rewrite,
// the framework's exchange and the bytes of a value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "feedscale/ScalingText.h"

namespace {

using namespace feedscale;

// "1.2.3" and "0,5,7" end at the second point, so both give the number before it. A text without a
// number gives 0, as does an underflow, while an overflow becomes an infinity that keeps its sign.
TEST(FeedscaleText, ThePercentCopyReadsCommasAsPointsAndKeepsTwoHundredCharacters)
{
    struct Case {
        std::string text;
        double percent;
    } cases[] = {
        {"0,5", 0.5},     {"0.5", 0.5},     {"-1,234", -1.234}, {" +0.25", 0.25}, {"1.95", 1.95},
        {"", 0},          {"abc", 0},       {"1.2.3", 1.2},     {"0,5,7", 0.5},   {"-", 0},
        {"1e-3", 0.001},  {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}, {"1e-400", 0}, {".5x", 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LeadingDouble(PercentCopy(c.text)), c.percent);
    }
    // NaN equals nothing, itself included, so it cannot stand in the table.
    EXPECT_TRUE(std::isnan(LeadingDouble("nan")));
    EXPECT_EQ(PercentCopy(std::string(250, '7')).size(), kMaxEditText);
}

// 0.0009 is 0.9 thousandths: 0 when truncated, 1 when rounded. Rounding takes halves away from
// zero, so 0.5 gives 1 and -0.5 gives -1. Values that no int can hold end at its limits, and NaN
// becomes 0.
TEST(FeedscaleText, SpinPositionsTruncateOrRoundAndStayInts)
{
    struct Case {
        double percent;
        int truncated;
        int rounded;
    } cases[] = {
        {0.0009, 0, 1},    {0.0005, 0, 1},    {-0.0005, 0, -1},  {0.0004, 0, 0},  {1.95, 1950, 1950},
        {-1.234, -1234, -1234}, {1.005, 1005, 1005}, {0.375, 375, 375}, {1e300, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()},
        {-HUGE_VAL, std::numeric_limits<int>::min(), std::numeric_limits<int>::min()},
        {std::nan(""), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(TruncatedThousandths(c.percent), c.truncated);
        EXPECT_EQ(RoundedThousandths(c.percent), c.rounded);
    }
}

// Reading stops at the first character that is no digit, so " 12x" is 12. 99999999999 is beyond
// int and comes back as the limit on its side instead of wrapping.
TEST(FeedscaleText, TheHiddenEditReadsItsLeadingInteger)
{
    struct Case {
        std::string text;
        int value;
    } cases[] = {{"250", 250}, {"-1900", -1900}, {" 12x", 12}, {"", 0}, {"x", 0}, {"+5", 5},
                 {"99999999999", std::numeric_limits<int>::max()}, {"-99999999999", std::numeric_limits<int>::min()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LeadingInt(c.text), c.value);
    }
}

TEST(FeedscaleText, TheManualDialogRewritesOnlyTheFirstComma)
{
    EXPECT_EQ(FirstCommaToPoint("0,25"), "0.25");
    EXPECT_EQ(FirstCommaToPoint("0,2,5"), "0.2,5");
    EXPECT_EQ(FirstCommaToPoint("0.25"), std::nullopt);
    EXPECT_EQ(FirstCommaToPoint(std::string(250, '1') + ","), std::nullopt) << "past the 200 looked at";
}

TEST(FeedscaleText, TheExchangeTakesOnlyAWholeFiniteNumber)
{
    EXPECT_EQ(ExchangeDouble(" 0.375 "), 0.375);
    EXPECT_EQ(ExchangeDouble("-1.9"), -1.9);
    // They fail for different reasons: "0,5" and "1.2x" leave characters behind the number, the
    // empty and the blank text hold none, "nan", "inf" and "1e400" are not finite, and "--1" has a
    // second sign.
    for (const char* refused : {"0,5", "", " ", "nan", "inf", "1e400", "1.2x", "--1"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(ExchangeDouble(refused).has_value());
    }
    EXPECT_EQ(ExchangeInt("1950"), 1950);
    EXPECT_EQ(ExchangeInt("-250 "), -250);
    // "1.5" stops at the point. 99999999999 is refused here, where LeadingInt gives the largest
    // int.
    for (const char* refused : {"", "1.5", "99999999999", "x"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(ExchangeInt(refused).has_value());
    }
    // The argument types pick the overload: the double one prints -1.9, the int one whole numbers.
    EXPECT_EQ(RangeMessage(-1.9, 1.9), "Please enter a number between -1.9 and 1.9.");
    EXPECT_EQ(RangeMessage(-1900, 1900), "Please enter a number between -1900 and 1900.");
}

TEST(FeedscaleText, ValuesAreSignedBigEndian)
{
    uint8_t bytes[4];
    BytesFromValue(-1234, bytes);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0xFB);
    EXPECT_EQ(bytes[3], 0x2E);
    EXPECT_EQ(ValueFromBytes(bytes), -1234);
    // 250 is above 127, so a last byte taken as signed would come out as -6.
    const uint8_t quarter[4] = {0, 0, 0, 250};
    EXPECT_EQ(ValueFromBytes(quarter), 250);
    EXPECT_EQ(PercentText(-1.234), "-1.234");
    EXPECT_EQ(PercentText(0.0), "0.000");
}

}  // namespace
