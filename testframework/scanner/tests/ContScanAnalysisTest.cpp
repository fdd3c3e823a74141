// The analysis of a continuous scan's blocks on the scripted stand-in
// library: camera limits, background factors, the CIS noise test and the
// little helpers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ScannerRig.h"
#include "scanner/ContScan.h"

namespace scannertest {
namespace {

// A block of `lines` lines over cameras of the given pixel counts.
void MakeBlock(CPicture& pic, const std::vector<int>& cameras, int type, int resolution, int lines, uint8_t fill)
{
    // The order matters: type and camera sizes have to be set before CalcWidth, and the buffer
    // size is worked out from the width that gives.
    pic.Free();
    pic.m_PicData = type;
    const int b = type == PIC_RGB ? 3 : 1;
    // The camera entries count bytes, not pixels: 1000 RGB pixels are entered as 3000. Cameras not
    // named get 0.
    for (int i = 0; i < 8; ++i)
        pic.m_BiC[i] = i < static_cast<int>(cameras.size()) ? cameras[static_cast<size_t>(i)] * b : 0;
    pic.CalcWidth();
    pic.m_iResolution = resolution;
    const int64_t bytes = static_cast<int64_t>(pic.m_iWidth) * b * lines;
    pic.Alloc(bytes);
    std::memset(pic.m_Buffer, fill, static_cast<size_t>(bytes));
    pic.m_iReceived = static_cast<int32_t>(bytes);
    pic.m_iHeight = lines;
}

TEST(ContScanHelpers, FormatIntColumnsRightAlignsInFiveCharacters)
{
    const int values[] = {1, 22, 333, -4, 123456};
    EXPECT_EQ(FormatIntColumns(values, 3), "    1   22  333");
    // Five is the least width, not a limit: 123456 takes six characters and follows -4 without a
    // space.
    EXPECT_EQ(FormatIntColumns(values + 3, 2), "   -4123456");
    EXPECT_EQ(FormatIntColumns(values, 0), "");
}

TEST(ContScanHelpers, InsertSortedDescendingKeepsLargestFirst)
{
    struct Row {
        std::vector<double> before;
        double value;
        std::vector<double> after;
    };
    const Row rows[] = {
        {{}, 5, {5}},
        {{9, 7, 3}, 8, {9, 8, 7, 3}},
        {{9, 7, 3}, 1, {9, 7, 3, 1}},
        {{9, 7, 3}, 10, {10, 9, 7, 3}},
        // An equal value goes after its equals (before the first smaller).
        {{9, 7, 7, 3}, 7, {9, 7, 7, 7, 3}},
    };
    for (const Row& r : rows) {
        std::vector<double> values = r.before;
        // The function moves entries one place up, so the array needs a free slot behind the last
        // one. The -1 provides it and must have been overwritten in the result.
        values.push_back(-1);
        InsertSortedDescending(values.data(), r.value, static_cast<int>(r.before.size()));
        EXPECT_EQ(values, r.after);
    }
}

class ContScanTest : public ScannerTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, so that the page value is put into the prepared scanner.
        ScannerTest::SetUp();
        Page(0xC1, 19) = 2;  // two cameras
    }
    // Makes CIS_ReadStartStop take the limits from scanner buffer 146 instead of searching the
    // pixels for them.
    void Pipeline() { Page(0xC1, 124) = 1; }
    CContScan m_cs{&m_s};
};

TEST_F(ContScanTest, PipelineStartStopFromTheScannerWithDefaultsAndHalving)
{
    struct Row {
        const char* what;
        int resolution;
        bool half;
        Bytes raw;
        int failCode;
        int first0, last0, first1, last1;
    };
    // The raw bytes are four big-endian words: first and last pixel of camera A, then of camera B,
    // where 6000 is added for B's place in the line. In the half-resolution row 0x03E8 is 1000 and
    // 0x2328 is 9000, which gives 500 and 4500 for A, 6500 and 10500 for B. At 300 dpi B's stop
    // would be 6000 + 9377 = 15377, so the line's last pixel 11999 is expected.
    const Row rows[] = {
        {"zeros at 600 dpi", 600, false, Bytes(8, 0), 0, 288, 4688, 6000 + 288, 6000 + 4688},
        // Camera B's default stop lies beyond the block's line: clipped.
        {"zeros at 300 dpi", 300, false, Bytes(8, 0), 0, 580, 9377, 6000 + 580, 11999},
        {"half resolution", 600, true, {0x03, 0xE8, 0x23, 0x28, 0x03, 0xE8, 0x23, 0x28}, 0, 500, 4500, 6500, 10500},
        {"values as read", 600, false, {0x00, 0x10, 0x0F, 0x9F, 0x00, 0x20, 0x10, 0x00}, 0, 16, 3999, 6032, 10096},
        {"failed read keeps the defaults", 600, false, {0x00, 0x10, 0x0F, 0x9F, 0x00, 0x20, 0x10, 0x00}, 0x2400,
         288, 4688, 6288, 10688},
    };
    Pipeline();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        m_scanner.buffers[146] = r.raw;
        // The scripted failure would otherwise stay set for the rows after it.
        m_scanner.failBuffer.clear();
        if (r.failCode) {
            m_scanner.failBuffer[146] = 2;
            m_scanner.lastAsc = r.failCode;
        }
        MakeBlock(m_cs.m_Pic, {6000, 6000}, PIC_GRAY, r.resolution, 1, 100);
        m_cs.m_bHalfResolution = r.half;
        ASSERT_TRUE(m_cs.CIS_ReadStartStop());
        EXPECT_EQ(m_cs.m_iFirstPixel[0], r.first0);
        EXPECT_EQ(m_cs.m_iLastPixel[0], r.last0);
        EXPECT_EQ(m_cs.m_iFirstPixel[1], r.first1);
        EXPECT_EQ(m_cs.m_iLastPixel[1], r.last1);
    }
    // The same code is expected in the log in both forms, as 9216 is 0x2400.
    EXPECT_TRUE(Logged("CIS_ReadStartStop()::ErrorNo = 9216"));
    EXPECT_TRUE(Logged("CIS_ReadStartStop()::ErrorNo = 0x2400"));
    EXPECT_TRUE(Logged("Camera First = 288"));
}

TEST_F(ContScanTest, NoPixelsInCameraAIsFalse)
{
    Pipeline();
    MakeBlock(m_cs.m_Pic, {0, 6000}, PIC_GRAY, 600, 1, 100);
    EXPECT_FALSE(m_cs.CIS_ReadStartStop());
    // The answer has to come before the scanner is asked at all.
    EXPECT_TRUE(m_scanner.Of("readbuffer").empty());
}

// Two cameras of 3000 pixels, found in the green line.
class ContScanLimitsTest : public ContScanTest {
protected:
    void SetUp() override
    {
        // Pipeline() is not called here, so the limits come from the search in the line buffers.
        ContScanTest::SetUp();
        MakeBlock(m_cs.m_Pic, {3000, 3000}, PIC_GRAY, 600, 1, 200);
        m_cs.AllocateLineBuffers(6000);
        std::fill_n(m_cs.m_pGreen.get(), 6000, 200);
    }
    uint8_t* Green() { return m_cs.m_pGreen.get(); }
};

TEST_F(ContScanLimitsTest, WithoutADarkPixelTheLimitsFallBackByDistance)
{
    ASSERT_TRUE(m_cs.CIS_ReadStartStop());
    // Without a dark pixel the outer limits lie 10 pixels inside the line, at 10 and 5990. The
    // inner ones lie further from the joint at 3000: 2640 for camera A and 2760 for camera B.
    EXPECT_EQ(m_cs.m_iFirstPixel[0], 10);
    EXPECT_EQ(m_cs.m_iLastPixel[0], 2990 - 350);
    EXPECT_EQ(m_cs.m_iFirstPixel[1], 3010 - 250);
    EXPECT_EQ(m_cs.m_iLastPixel[1], 5990);
}

TEST_F(ContScanLimitsTest, TheLimitsStopAtTheLocalMinimumBelowHalfTheMean)
{
    // The line is 200 nearly everywhere, so half the mean is close to 100 and each value of the
    // dip lies below it. The lowest value, 40, is the sixth, at 3400 + 5 = 3405.
    const uint8_t dip[] = {90, 80, 70, 60, 50, 40, 60};
    std::copy(std::begin(dip), std::end(dip), Green() + 3400);
    // The same dip mirrored for camera A, with the 40 in second place, at 2594 + 1 = 2595.
    const uint8_t dipA[] = {60, 40, 50, 60, 70, 80, 90};
    std::copy(std::begin(dipA), std::end(dipA), Green() + 2594);
    ASSERT_TRUE(m_cs.CIS_ReadStartStop());
    EXPECT_EQ(m_cs.m_iFirstPixel[1], 3405);
    EXPECT_EQ(m_cs.m_iLastPixel[0], 2595);
}

TEST_F(ContScanLimitsTest, ACameraOfZerosIsFalse)
{
    // Only camera B is dark; one camera without light is enough to fail the whole call.
    std::fill_n(Green() + 3000, 3000, 0);
    EXPECT_FALSE(m_cs.CIS_ReadStartStop());
}

TEST_F(ContScanLimitsTest, CamerasWiderThanTheLineAreReadOnlyInsideIt)
{
    // The scanner claims far more pixels than the line buffers hold.
    m_cs.m_Pic.m_BiC[1] = 300000;
    // CalcWidth takes in the 300000, so the width is set back afterwards. The camera entries then
    // claim more than the line of 6000 pixels has.
    m_cs.m_Pic.CalcWidth();
    m_cs.m_Pic.m_iWidth = 6000;
    ASSERT_TRUE(m_cs.CIS_ReadStartStop());
    EXPECT_LE(m_cs.m_iLastPixel[1], 5999);
}

TEST_F(ContScanTest, OneCameraLimitsAreTheFirstAndLastLitPixels)
{
    struct Row {
        const char* what;
        int darkStart;
        int darkEnd;
        bool found;
        int first;
        int last;
    };
    // With 40 dark pixels at the end the last lit one is 1000 - 40 - 1 = 959. A fully lit line
    // gives the margins 10 and 990 instead of its ends, and a dark one leaves first at 1000 and
    // last at 0.
    const Row rows[] = {
        {"dark ends", 30, 40, true, 30, 959},
        {"lit to the margins", 0, 0, true, 10, 990},
        {"all dark", 1000, 0, false, 1000, 0},
    };
    // Replaces the two cameras of the fixture, which selects the search for a single camera.
    Page(0xC1, 19) = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        MakeBlock(m_cs.m_Pic, {1000}, PIC_RGB, 600, 1, 180);
        std::fill_n(m_cs.m_Pic.m_Buffer, 3 * std::min(r.darkStart, 1000), 0);
        std::fill_n(m_cs.m_Pic.m_Buffer + 3 * (1000 - r.darkEnd), 3 * r.darkEnd, 0);
        EXPECT_EQ(m_cs.CIS_ReadStartStop(), r.found);
        EXPECT_EQ(m_cs.m_iFirstPixel[0], r.first);
        EXPECT_EQ(m_cs.m_iLastPixel[0], r.last);
    }
}

TEST_F(ContScanTest, BackgroundFactorsAfterTheLinesAndTheirUse)
{
    struct Row {
        uint8_t value;
        double factor;
        uint8_t green;
        uint8_t applied;
    };
    // A factor is 214 divided by the column's mean, so 107 gives 2.0 and 50 gives 4.28. Applied to
    // a green value of 200, 4.28 would give 856, which is held at 255. Columns too dark for a
    // factor get 0 and come out black.
    const Row rows[] = {
        {107, 2.0, 100, 200},
        {214, 1.0, 90, 90},
        {0, 0.0, 90, 0},
        // A sum of 20 over 20 lines is not above the line count.
        {1, 0.0, 90, 0},
        {50, 214.0 / 50, 200, 255},
    };
    const int n = static_cast<int>(std::size(rows));
    MakeBlock(m_cs.m_Pic, {n}, PIC_GRAY, 600, 1, 0);
    for (int i = 0; i < n; ++i)
        m_cs.m_Pic.m_Buffer[i] = rows[i].value;
    // The sums of the first 20 lines become factors by the 21st call; with fewer calls the checks
    // below would meet no factors.
    for (int call = 0; call < 21; ++call)
        m_cs.AddBackgroundLine();
    EXPECT_EQ(m_cs.m_iBackgroundCount, 21);
    m_cs.AllocateLineBuffers(n);
    for (int i = 0; i < n; ++i) {
        EXPECT_DOUBLE_EQ(m_cs.m_ptrBackground[static_cast<size_t>(i)], rows[i].factor) << i;
        m_cs.m_pGreen[i] = rows[i].green;
    }
    m_cs.ApplyBackground();
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(m_cs.m_pGreen[i], rows[i].applied) << i;
        // The block itself is scaled along with the line buffer: the 107 column becomes 214.
        EXPECT_EQ(m_cs.m_Pic.m_Buffer[i], std::min(255, static_cast<int>(rows[i].value * rows[i].factor))) << i;
    }

    // A reset keeps the array and clears it to 0, while freeing drops it and marks that with a
    // count of -1.
    m_cs.ResetBackground();
    EXPECT_EQ(m_cs.m_iBackgroundCount, 0);
    EXPECT_EQ(m_cs.m_ptrBackground[0], 0.0);
    m_cs.FreeBackground();
    EXPECT_EQ(m_cs.m_iBackgroundCount, -1);
    EXPECT_EQ(m_cs.m_ptrBackground, nullptr);
}

TEST_F(ContScanTest, BackgroundOfAnRgbLineScalesEachChannel)
{
    MakeBlock(m_cs.m_Pic, {2}, PIC_RGB, 600, 1, 0);
    const uint8_t line[] = {107, 214, 50, 107, 107, 107};
    std::copy(std::begin(line), std::end(line), m_cs.m_Pic.m_Buffer);
    for (int call = 0; call < 21; ++call)
        m_cs.AddBackgroundLine();
    // Each channel byte has a factor of its own, so 2 RGB pixels need 6. Pixel 0 has red 107,
    // green 214 and blue 50, giving factors 2.0, 1.0 and 4.28, and 100 becomes 200, 100 and 255.
    ASSERT_EQ(m_cs.m_iBackgroundSize, 6);
    m_cs.AllocateLineBuffers(2);
    std::fill_n(m_cs.m_pRed.get(), 2, 100);
    std::fill_n(m_cs.m_pGreen.get(), 2, 100);
    std::fill_n(m_cs.m_pBlue.get(), 2, 100);
    m_cs.ApplyBackground();
    EXPECT_EQ(m_cs.m_pRed[0], 200);
    EXPECT_EQ(m_cs.m_pGreen[0], 100);
    EXPECT_EQ(m_cs.m_pBlue[0], 255);
    EXPECT_EQ(m_cs.m_pBlue[1], 200);
}

TEST_F(ContScanTest, FilterBackgroundTakesTheMedianAndSpareTheEnds)
{
    const int n = 1200;
    MakeBlock(m_cs.m_Pic, {n}, PIC_GRAY, 600, 1, 0);
    // The factors are put in directly, so the filter is tested without AddBackgroundLine.
    m_cs.m_iBackgroundSize = n;
    m_cs.m_ptrBackground = std::make_unique<double[]>(n);
    // Zeros at both ends, a level of 2.0 with single spikes between.
    for (int i = 100; i < 1100; ++i)
        m_cs.m_ptrBackground[static_cast<size_t>(i)] = (i % 97 == 0) ? 9.0 : 2.0;
    m_cs.FilterBackground();
    for (int i = 100; i < 1100; ++i)
        EXPECT_DOUBLE_EQ(m_cs.m_ptrBackground[static_cast<size_t>(i)], 2.0) << i;
    // The zeros next to the level must stay 0: the filter may not spread the level into the unlit
    // ends, nor pull its first and last entries down.
    EXPECT_EQ(m_cs.m_ptrBackground[99], 0.0);
    EXPECT_EQ(m_cs.m_ptrBackground[1100], 0.0);
}

TEST_F(ContScanTest, NoiseIsAConstantStartOrEndRegionOtherThanBlackOrWhite)
{
    struct Row {
        const char* what;
        int type;
        uint8_t startValue;
        uint8_t endValue;
        bool clean;
    };
    const Row rows[] = {
        {"constant 128 at the start", PIC_GRAY, 128, 0, false},
        {"constant 0", PIC_GRAY, 0, 0, true},
        {"constant 255", PIC_GRAY, 255, 255, true},
        {"constant 128 at the end", PIC_GRAY, 0, 128, false},
        {"rgb constant 128", PIC_RGB, 128, 0, false},
        {"rgb constant 255", PIC_RGB, 255, 255, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        MakeBlock(m_cs.m_Pic, {1000, 1000}, r.type, 100, 2, 0);
        const int b = m_cs.m_Pic.GetBytesPerPixel();
        const int lineBytes = 2000 * b;
        // Second line, camera B: start region pixels 1000-1099, end region
        // pixels 1900-1999; everything else varies.
        for (int i = 0; i < 2 * lineBytes; ++i)
            m_cs.m_Pic.m_Buffer[i] = static_cast<uint8_t>(1 + i % 7);
        uint8_t* line = m_cs.m_Pic.m_Buffer + lineBytes;
        std::fill(line + 1000 * b, line + 1100 * b + 1, r.startValue);
        std::fill(line + 1900 * b, line + 2000 * b, r.endValue);
        // The same test exists as a member and as a static function on a picture. Both must agree
        // on each row, and each logs a finding under its own name.
        EXPECT_EQ(m_cs.BufferWithoutCISNoise(), r.clean);
        EXPECT_EQ(CContScanPicture::BufferWithoutCISNoise(m_cs.m_Pic), r.clean);
    }
    EXPECT_TRUE(Logged("CContScan::BufferWithoutCISNoise()     Noise detected."));
    EXPECT_TRUE(Logged("CContScanPicture::BufferWithoutCISNoise()     Noise detected."));
}

TEST_F(ContScanTest, NoiseTestStaysInsideTheBlock)
{
    // Camera counts beyond the line and more lines than the buffer holds.
    MakeBlock(m_cs.m_Pic, {500}, PIC_GRAY, 600, 1, 7);
    m_cs.m_Pic.m_BiC[0] = 90000;
    m_cs.m_Pic.m_iHeight = 50;
    m_cs.m_Pic.m_iWidth = 500;
    // The real block is one line of 500 bytes of 7. That is constant and neither 0 nor 255, so
    // noise has to be reported from the part that exists.
    EXPECT_FALSE(m_cs.BufferWithoutCISNoise());
}

}  // namespace
}  // namespace scannertest
