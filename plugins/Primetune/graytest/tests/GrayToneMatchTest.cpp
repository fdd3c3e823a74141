// Gray tone match values: the conversions, the camera ends, the byte and
// buffer 60 layouts, the decisions whether to save, and the limit checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GrayTestRig.h"
#include "primetune/GrayTestThread.h"

namespace graytesttest {
namespace {

// Follows measured gray values on their way to the scanner: rounding, choosing the stitch area
// side for each camera end, packing into bytes or buffer 60, and deciding whether to save or
// accept them. Most tests fill one results block with numbers that encode their own position, so a
// wrong index shows up as a wrong number. Tests with several use modes let Reset make the blocks
// and fill each one through the current mode index. Where an inquiry page chooses the form or the
// check, the test changes the page and reattaches the scanner first.
TEST(GrayToneConversion, ByteMilliAnd256th)
{
    struct Case {
        double value;
        int byte;
        int milli;
    };
    // Halves round up and negative values become 0. The thousandths jump to full scale above
    // 254.5: 254.5 stays 254500, while 254.6 already gives 255000.
    const Case cases[] = {
        {-3.0, 0, 0},       {0.0, 0, 0},          {100.49, 100, 100490}, {100.5, 101, 100500},
        {254.5, 255, 254500}, {254.6, 255, 255000}, {300.0, 255, 255000},  {-1.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(GrayToByte(c.value), c.byte);
        EXPECT_EQ(GrayToMilli(c.value), c.milli);
    }
    // 254.6 becomes 255000, which is 0x0003E418, highest byte first.
    uint8_t be[4];
    GrayToMilliBigEndian(254.6, be);
    EXPECT_EQ(be[0], 0x00);
    EXPECT_EQ(be[1], 0x03);
    EXPECT_EQ(be[2], 0xE4);
    EXPECT_EQ(be[3], 0x18);
    // 1/256 steps: 100.25 is 25664 = 0x6440; unmeasured values keep their sign.
    EXPECT_EQ(GrayTo256th(100.25), 25664);
    // Half a step is added before cutting off: -256 + 0.5 = -255.5, which is cut to -255 and not
    // to -256.
    EXPECT_EQ(GrayTo256th(-1.0), static_cast<uint16_t>(-255));
    // The limit itself still passes, and the order of the two values makes no difference.
    EXPECT_TRUE(IsWithinTolerance(100, 102, 2));
    EXPECT_TRUE(IsWithinTolerance(102, 100, 2));
    EXPECT_FALSE(IsWithinTolerance(100, 102.01, 2));
}

class GrayToneMatchTest : public GrayTestRig {
protected:
    // The base must run first to attach the scanner. The block is then made directly and the error
    // cleared by hand, because these tests mostly do without Reset.
    void SetUp() override
    {
        GrayTestRig::SetUp();
        OneBlock();
        m_test.m_iError = QLN_GRAY_TEST_NO_ERROR;
    }
    // Every gray area's cells of every stitch area: left and right values
    // that tell area, side, stitch area and colour apart.
    static double Value(int g, int side, int k, int c) { return 10 + 60 * g + 20 * side + 3 * k + c * 0.25; }
    // Fills only the block of the current mode index, and cells outside the given counts keep what
    // they had. Values stay distinct up to eight cameras: the last stitch area adds 3 x 6 = 18,
    // below the step of 20 between sides, and 20 + 18 stays below the step of 60 between grays.
    void Fill(int stitchAreas, bool colour = true, int grays = 3)
    {
        GrayTestModeResults& r = *m_test.CurrentResults();
        for (int g = 0; g < grays; ++g)
            for (int side = 0; side < 2; ++side)
                for (int k = 0; k < stitchAreas; ++k) {
                    AreaColorValues& v = r.At(side, GRAY_TEST_AREA_GRAY_1 + g, k);
                    if (colour) {
                        v.red = Value(g, side, k, 0);
                        v.green = Value(g, side, k, 1);
                        v.blue = Value(g, side, k, 2);
                    }
                    v.gray = Value(g, side, k, 3);
                }
    }
};

TEST_F(GrayToneMatchTest, TwoCamerasRepeatCameraBAndLeaveCamerasCAndDZero)
{
    Fill(1);
    uint8_t block[32];
    // The filler shows that the zeros expected for cameras C and D are really written and not just
    // left over.
    std::memset(block, 0xEE, sizeof block);
    m_test.FormatGrayToneBytes(block, m_test.Row(0, GRAY_TEST_AREA_GRAY_1), m_test.Row(1, GRAY_TEST_AREA_GRAY_1));
    for (int c = 0; c < 4; ++c) {
        // Each colour takes 8 bytes, a left and a right one for each of four cameras. For red the
        // block starts 10, 10, 30, 30 and then four zeros.
        SCOPED_TRACE(c);
        EXPECT_EQ(block[8 * c + 0], GrayToByte(Value(0, 0, 0, c)));
        EXPECT_EQ(block[8 * c + 1], GrayToByte(Value(0, 0, 0, c)));
        EXPECT_EQ(block[8 * c + 2], GrayToByte(Value(0, 1, 0, c)));
        EXPECT_EQ(block[8 * c + 3], GrayToByte(Value(0, 1, 0, c)));
        for (int i = 4; i < 8; ++i)
            EXPECT_EQ(block[8 * c + i], 0);
    }
}

TEST_F(GrayToneMatchTest, CameraEndsFollowTheirStitchAreas)
{
    SetType(2, 4);
    // Four cameras have three overlaps: AB, BC and CD.
    Fill(3);
    struct Case {
        int camera, side;
        int expectSide, expectArea;
    };
    // Camera A both ends: left of AB; B left: right of AB; B right: left of
    // BC; C left: right of BC; C right: left of CD; D both: right of CD.
    const Case cases[] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 1, 0}, {1, 1, 0, 1},
                          {2, 0, 1, 1}, {2, 1, 0, 2}, {3, 0, 1, 2}, {3, 1, 1, 2}};
    // For example, the right end of camera B takes the left side of BC, so its green value for
    // gray 1 is 10 + 3 + 0.25 = 13.25.
    for (const Case& c : cases)
        for (int g = 0; g < 3; ++g) {
            SCOPED_TRACE(testing::Message() << c.camera << " " << c.side << " " << g);
            EXPECT_DOUBLE_EQ(m_test.GetGrayToneValue(100, g, 1, c.camera, c.side), Value(g, c.expectSide, c.expectArea, 1));
        }
    // A camera or a gray area past the last one gives 0, not the -1 of an unmeasured value.
    EXPECT_EQ(m_test.GetGrayToneValue(100, 0, 0, 4, 0), 0.0);
    EXPECT_EQ(m_test.GetGrayToneValue(100, 3, 0, 0, 0), 0.0);
}

TEST_F(GrayToneMatchTest, AGrayScannerHasZeroColourBytes)
{
    SetType(2, 2, false);
    // The colour cells stay at -1, which the byte conversion turns into 0.
    Fill(1, false);
    uint8_t block[32];
    m_test.FormatGrayToneBytes(block, m_test.Row(0, GRAY_TEST_AREA_GRAY_1), m_test.Row(1, GRAY_TEST_AREA_GRAY_1));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(block[24], GrayToByte(Value(0, 0, 0, 3)));
    // Unmeasured colours must not count as missing on a gray scanner, or it could never save.
    EXPECT_TRUE(m_test.CheckGrayValues(m_test.Row(0, GRAY_TEST_AREA_GRAY_1), m_test.Row(1, GRAY_TEST_AREA_GRAY_1)));
}

// Buffer 60: one write per use mode after its mode is selected, n x 48
// bytes, each value in 1/256 at 2 x (((g x 4 + c) x n + j) x 2 + s).
TEST_F(GrayToneMatchTest, Type78WritesBuffer60PerUseMode)
{
    // Modes of 300, 600 and 1200 dpi.
    const int dpi[3] = {300, 600, 1200};
    // Each mode's resolution takes two bytes from byte 135 on, high byte first: 300 is 0x01, 0x2C.
    for (int i = 0; i < 3; ++i) {
        Page(0xC1, 135 + 2 * i) = static_cast<uint8_t>(dpi[i] >> 8);
        Page(0xC1, 136 + 2 * i) = static_cast<uint8_t>(dpi[i]);
    }
    for (int cameras : {2, 8}) {
        SCOPED_TRACE(cameras);
        Page(0xC1, 125) = 0x07;
        SetType(7, cameras);
        m_test.Reset();
        ASSERT_EQ(m_test.m_iModeCount, 3);
        m_test.m_iModeIndex = 2;
        // All three blocks get the same values, so block 0 can serve below as the reference for
        // each write.
        for (int b = 0; b < 3; ++b) {
            m_test.m_iModeIndex = b;
            Fill(cameras - 1);
        }
        m_test.m_iModeIndex = 2;
        m_scanner.commands.clear();
        EXPECT_TRUE(m_test.SaveGrayMatchingValues());
        const auto writes = Writes(60);
        ASSERT_EQ(writes.size(), 3u);
        // Buffer 224 selects a use mode by its resolution, high byte first, and the modes must
        // come in the order of the page.
        const auto modes = Writes(224);
        ASSERT_EQ(modes.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(modes[static_cast<size_t>(i)].data[0] << 8 | modes[static_cast<size_t>(i)].data[1], dpi[i]);
        for (const Command& w : writes) {
            // 3 grays x 4 colours x 2 sides x 2 bytes make 48 bytes per camera.
            ASSERT_EQ(w.length, cameras * 48);
            EXPECT_EQ(w.length, cameras == 8 ? 384 : 96);
            EXPECT_EQ(w.a, 1);
            EXPECT_EQ(w.offset, 0);
            for (int g = 0; g < 3; ++g)
                for (int c = 0; c < 4; ++c)
                    for (int j = 0; j < cameras; ++j)
                        for (int s = 0; s < 2; ++s) {
                            // With two cameras, g 1, c 2, j 1, s 1 gives ((6 x 2 + 1) x 2 + 1) x 2
                            // = 54. The highest offset is 94, which ends exactly at the 96 bytes.
                            const size_t at = 2 * (((g * 4 + c) * cameras + j) * 2 + s);
                            const int got = w.data[at] << 8 | w.data[at + 1];
                            m_test.m_iModeIndex = 0;
                            // The expected value comes from the test object itself, so this loop
                            // proves the layout and the scaling. CameraEndsFollowTheirStitchAreas
                            // checks the choice of the value.
                            const double v = m_test.GetGrayToneValue(0, g, c, j, s);
                            ASSERT_EQ(got, static_cast<int>(v * 256 + 0.5)) << g << c << j << s;
                        }
        }
    }
    EXPECT_TRUE(Logged("Store Result in scanner for UseMode 0 ( Res = 300 )"));
    EXPECT_TRUE(Logged("iGrayToneMatchValueNr: 0, Color: 0, iCamNr: 0, Side: 0, GrayValue: 10 , 0"));
}

TEST_F(GrayToneMatchTest, ARefusedWriteGivesCode2AndTheOtherModesAreStillWritten)
{
    Page(0xC1, 125) = 0x07;
    SetType(7, 2);
    m_test.Reset();
    for (int b = 0; b < 3; ++b) {
        m_test.m_iModeIndex = b;
        Fill(1);
    }
    int writes = 0;
    // The count rises only on writes to buffer 60. The first one sets the refusal and the next one
    // lifts it, so just one of the three modes fails.
    m_scanner.onCommand = [&](const Command& c) {
        if (c.op == "writebuffer" && c.b == 60 && ++writes == 1)
            m_scanner.failBuffer[60] = 2;
        else if (c.op == "writebuffer" && c.b == 60)
            m_scanner.failBuffer.erase(60);
    };
    EXPECT_FALSE(m_test.SaveGrayMatchingValues());
    m_scanner.onCommand = nullptr;
    EXPECT_EQ(m_test.m_iError, QLN_GRAY_TEST_SCANNER_ERROR_NO);
    EXPECT_EQ(Writes(60).size(), 3u);
    // The refusal is reported through the test's own error code, and the scanner error field stays
    // 0.
    EXPECT_EQ(m_test.m_iScannerError, 0);
}

TEST_F(GrayToneMatchTest, AbortLogsTrueAndAnswersFalse)
{
    Fill(1);
    EXPECT_TRUE(m_test.OKToSaveGrayToneMatch());
    m_test.Abort();
    // The call before the abort has logged the same line, so the log mark is moved to make sure
    // the line found below is the new one.
    ClearLog();
    EXPECT_FALSE(m_test.OKToSaveGrayToneMatch());
    EXPECT_TRUE(Logged("OKToSaveGrayToneMatch == true"));
}

TEST_F(GrayToneMatchTest, MissingValuesStopTheSaving)
{
    struct Case {
        const char* what;
        int side;
        int channel;
        const char* line;
    };
    // One value is missing at a time, to show that each side and both the colour and the gray
    // check stop the saving.
    const Case cases[] = {
        {"left red", 0, 0, "GrayCalibration Failed in RGB. Left StitchArea = 0"},
        {"right blue", 1, 2, "GrayCalibration Failed in RGB. Right StitchArea = 0"},
        {"left gray", 0, 3, "GrayCalibration Failed in Gray. Left StitchArea = 0"},
        {"right gray", 1, 3, "GrayCalibration Failed in Gray. Right StitchArea = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new block removes the missing value of the case before.
        OneBlock();
        Fill(1);
        AreaColorValues& v = m_test.m_pModeResults[0].At(c.side, GRAY_TEST_AREA_GRAY_1, 0);
        (c.channel == 0 ? v.red : c.channel == 2 ? v.blue : v.gray) = -1.0;
        ClearLog();
        m_test.m_iError = QLN_GRAY_TEST_NO_ERROR;
        EXPECT_FALSE(m_test.OKToSaveGrayToneMatch());
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(Logged("OKToSaveGrayToneMatch == false"));
        // Having nothing fit to save is not an error: the call answers true, and only the absent
        // log line shows that it skipped the work.
        EXPECT_TRUE(m_test.SaveGrayMatchingValues());
        EXPECT_FALSE(Logged("Save Gray Matching Values"));
    }
    // Without the bit 0x02 that SetUp puts in this byte, the missing support is logged as the
    // reason.
    Page(0xC1, 87) = 0;
    Reattach();
    ClearLog();
    EXPECT_FALSE(m_test.OKToSaveGrayToneMatch());
    EXPECT_TRUE(Logged("GrayToneMatch not supported"));
}

TEST_F(GrayToneMatchTest, OneGrayToneWithoutGray2CopiesGray1IntoGray2)
{
    // Only gray 1 is filled, so the cells of gray 2 stay at -1.
    Fill(1, true, 1);
    EXPECT_FALSE(m_test.HasGray2Values());
    EXPECT_TRUE(m_test.SaveGrayMatchingValues());
    const GrayTestModeResults& r = m_test.m_pModeResults[0];
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(r.At(side, GRAY_TEST_AREA_GRAY_2, 0).red, Value(0, side, 0, 0));
        EXPECT_EQ(r.At(side, GRAY_TEST_AREA_GRAY_2, 0).gray, Value(0, side, 0, 3));
    }
    EXPECT_TRUE(Logged("Support_GrayToneMatch"));
    EXPECT_TRUE(Logged("Save Gray Matching Values"));
    // The bytes show the copied gray 1: left red 10, right red 30, and 0 for the absent camera C.
    EXPECT_TRUE(Logged("Buffer[0] =  10"));
    EXPECT_TRUE(Logged("Buffer[2] =  30"));
    EXPECT_TRUE(Logged("Buffer[4] =   0"));
}

TEST_F(GrayToneMatchTest, ThreeTonesAndThousandthsChooseTheirForms)
{
    struct Case {
        uint8_t byte87;
        uint8_t byte94;
        const char* first;
        const char* buffer0;
    };
    // Bit 0x04 of byte 87 selects thousandths, and 3 in byte 94 selects three tones. With one tone
    // the values come from gray 2, hence 70 in the last case, while three tones start with gray 1
    // at 10.
    const Case cases[] = {
        {0x02, 3, "Support_GrayToneMatch_3Graytones", "Buffer[0] =  10"},
        {0x06, 3, "Support_GrayToneMatch_3Graytones", "Buffer[0] = 10000 ( 10.000 )"},
        {0x06, 1, "Support_GrayToneMatch", "Buffer[0] = 70000 ( 70.000 )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Page(0xC1, 87) = c.byte87;
        Page(0xC1, 94) = c.byte94;
        Reattach();
        OneBlock();
        Fill(1);
        ClearLog();
        EXPECT_TRUE(m_test.SaveGrayMatchingValues());
        EXPECT_TRUE(Logged(c.first));
        EXPECT_TRUE(Logged(c.buffer0));
    }
    // Not of type 7 or 8: built and logged, not sent.
    EXPECT_TRUE(Writes(60).empty());
}

TEST_F(GrayToneMatchTest, DiffLimits)
{
    SetType(2, 2, true);
    AreaColorValues l, r;
    l.red = 100;
    r.red = 103;
    l.green = r.green = l.blue = r.blue = 50;
    l.gray = 10;
    r.gray = 20;
    // Red differs by 3. It fails a colour limit of 2 and passes a limit of 3, so the limit itself
    // is allowed.
    EXPECT_FALSE(m_test.CheckDiffLimit(l, r, 2, 100));
    EXPECT_TRUE(Logged("Red failed diff limit"));
    EXPECT_TRUE(m_test.CheckDiffLimit(l, r, 3, 5));
    // Gray differs by 10, over its limit of 5, yet passed just above. Only with this bit set is
    // the gray difference checked too.
    Page(0xC4, 11) = 0x01;
    Reattach();
    EXPECT_FALSE(m_test.CheckDiffLimit(l, r, 3, 5));
    EXPECT_TRUE(Logged("Gray failed diff limit"));
    Fill(1);
    // The filled left and right values lie 20 apart in every colour, which fails a limit of 1 and
    // passes 25.
    EXPECT_FALSE(m_test.ExamineDiffLimits(1, 100));
    EXPECT_TRUE(Logged("Examine diff limit Gray 1"));
    EXPECT_TRUE(m_test.ExamineDiffLimits(25, 25));
}

TEST_F(GrayToneMatchTest, ExtractedColorsWithinLimitComparesWhiteBlackAndOneGray)
{
    GrayTestModeResults& res = m_test.m_pModeResults[0];
    // Gray 2 and gray 3 are left unmeasured and must not spoil the result.
    for (int area : {GRAY_TEST_AREA_WHITE, GRAY_TEST_AREA_BLACK, GRAY_TEST_AREA_GRAY_1})
        for (int side = 0; side < 2; ++side) {
            AreaColorValues& v = res.At(side, area, 0);
            v.red = v.green = v.blue = v.gray = 100 + side * 2;
        }
    EXPECT_TRUE(m_test.ExtractedColorsWithinLimit(2));
    EXPECT_TRUE(Logged(std::string(66, '-')));
    EXPECT_TRUE(Logged("ExtractedColorsWithinLimit() == true"));
    // The sides are 100 and 102, so a limit of 2 just passes and 1.9 does not.
    EXPECT_FALSE(m_test.ExtractedColorsWithinLimit(1.9));
    EXPECT_TRUE(Logged("ExtractedColorsWithinLimit() == false"));
    // A single lost value on one side is enough to fail, even with a limit as wide as 50.
    res.At(1, GRAY_TEST_AREA_BLACK, 0).gray = -1;
    EXPECT_FALSE(m_test.ExtractedColorsWithinLimit(50));
}

TEST_F(GrayToneMatchTest, LinearizeGamma22InvertsTheCurve)
{
    AreaColorValues v;
    v.red = 0;
    v.green = 255;
    v.blue = 1000;  // no entry: takes the previous colour's result
    v.gray = 186;
    // Works in place, and a result is half the number of the first matching entry. Entry 508 gives
    // 254.32, rounded to 254, and entry 509 gives 254.55, rounded to 255, so 255 becomes 509 / 2 =
    // 254 in whole numbers.
    m_test.LinearizeGamma22(v);
    EXPECT_EQ(v.red, 0);
    // The curve reaches 255 first at entry 509 of 512.
    EXPECT_EQ(v.green, 254);
    EXPECT_EQ(v.blue, 254);
    // 255 x (i / 511) ^ (1 / 2.2) reaches 186 near i = 511 x 0.4994, half of
    // which is 127.
    EXPECT_NEAR(v.gray, 128, 2);
}

}  // namespace
}  // namespace graytesttest
