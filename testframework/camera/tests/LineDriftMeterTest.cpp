// The line drift meter: blocks, the reference, the drift bytes and the meter
// without buffers.
#include "camera/LineDriftMeter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kPixels = 8;

// Adds `lines` lines, line n holding value(n) at every pixel.
template <typename Value>
void Feed(CLineDriftMeter& meter, int mode, int lines, Value value)
{
    // One buffer stands in for all four channels, so the mode alone decides which of them collect
    // the values.
    std::vector<uint8_t> line(kPixels);
    for (int n = 0; n < lines; ++n) {
        std::fill(line.begin(), line.end(), static_cast<uint8_t>(value(n)));
        meter.AddLines(mode, line.data(), line.data(), line.data(), line.data());
    }
}

TEST(LineDriftMeterTest, TheFirstBlockIsTheReferenceAndLaterBlocksShowTheDrift)
{
    struct Case {
        const char* what;
        int sumDifference;  // of the second block against the first, per pixel
        int result;
    } const cases[] = {
        {"+6 levels, limited", 600, 100}, {"-5 levels", -500, 0},   {"+2.5 levels", 250, 75},
        {"+0.09 levels", 9, 50},          {"-0.5 levels", -50, 45}, {"-7 levels, limited", -700, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLineDriftMeter meter;
        meter.Alloc(kPixels);
        Feed(meter, 2, 99, [](int) { return 100; });
        EXPECT_EQ(meter.m_Result[0][0], 0) << "before N lines the result stays 0";
        Feed(meter, 2, 1, [](int) { return 100; });
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(meter.m_Result[ch][kPixels - 1], 50) << "the first complete block";
        // Mode 2 feeds the first three channels only, so the fourth never completes a block.
        EXPECT_EQ(meter.m_Result[3][0], 0);
        // The second block: the difference spread over its lines.
        const int whole = c.sumDifference / 100, rest = c.sumDifference % 100;
        Feed(meter, 2, 100, [&](int n) { return 100 + whole + (n < std::abs(rest) ? (rest > 0 ? 1 : -1) : 0); });
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(meter.m_Result[ch][3], c.result);
        // A finished block clears its count and sums for the next one. The reference remains that
        // of the first block, so drift is not measured from block to block.
        EXPECT_EQ(meter.m_iCount[0], 0);
        EXPECT_EQ(meter.m_Sum[1][0], 0);
        EXPECT_EQ(meter.m_Reference[2][0], 100 * 100);
    }
}

TEST(LineDriftMeterTest, GrayModeFeedsOnlyTheGrayChannelFromTheSecondLine)
{
    CLineDriftMeter meter;
    meter.Alloc(kPixels);
    // Four different values identify the source: 7700 = 100 * 77 can come only from the second
    // line.
    std::vector<uint8_t> red(kPixels, 10), gray(kPixels, 77), blue(kPixels, 30), fourth(kPixels, 40);
    for (int n = 0; n < 100; ++n)
        meter.AddLines(4, red.data(), gray.data(), blue.data(), fourth.data());
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(meter.m_Sum[ch][0], 0);
        EXPECT_EQ(meter.m_iCount[ch], 0);
        EXPECT_EQ(meter.m_Result[ch][0], 0);
        EXPECT_TRUE(meter.m_bTakeReference[ch]);
    }
    EXPECT_EQ(meter.m_Reference[3][0], 7700);
    EXPECT_EQ(meter.m_Result[3][0], 50);
    EXPECT_FALSE(meter.m_bTakeReference[3]);
}

TEST(LineDriftMeterTest, WithoutBuffersAddLinesDoesNothing)
{
    for (int length : {0, -3}) {
        CLineDriftMeter meter;
        meter.Alloc(kPixels);
        // Allocating with a length of 0 or less releases the buffers of the first call.
        meter.Alloc(length);
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_TRUE(meter.m_Result[ch].empty());
            EXPECT_TRUE(meter.m_Sum[ch].empty());
            EXPECT_TRUE(meter.m_Reference[ch].empty());
        }
        // 150 lines go past the block size of 100, so finishing a block without buffers is covered
        // too.
        Feed(meter, 2, 150, [](int) { return 1; });
        Feed(meter, 4, 150, [](int) { return 1; });
        EXPECT_TRUE(meter.m_Sum[0].empty());
    }
    CLineDriftMeter fresh;  // never allocated
    Feed(fresh, 2, 1, [](int) { return 1; });
    EXPECT_TRUE(fresh.m_Result[0].empty());
    EXPECT_EQ(fresh.m_iBlockSize, 100);
}

TEST(LineDriftMeterTest, AllocAgainDropsTheReference)
{
    CLineDriftMeter meter;
    meter.Alloc(kPixels);
    Feed(meter, 2, 100, [](int) { return 100; });
    // Leaves a block unfinished at 30 lines, so Alloc has a partial count to drop as well as a
    // reference.
    Feed(meter, 2, 30, [](int) { return 100; });
    meter.Alloc(kPixels);
    EXPECT_EQ(meter.m_iCount[0], 0);
    EXPECT_TRUE(meter.m_bTakeReference[0]);
    // The next complete block is the new reference.
    Feed(meter, 2, 100, [](int) { return 103; });
    EXPECT_EQ(meter.m_Result[0][0], 50);
    // One level above the new reference of 103 gives 60. Against the old 100 it would have been
    // 90.
    Feed(meter, 2, 100, [](int) { return 104; });
    EXPECT_EQ(meter.m_Result[0][0], 60);
}

}  // namespace
