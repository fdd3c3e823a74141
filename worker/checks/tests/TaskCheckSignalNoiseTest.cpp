// The signal-to-noise check on the gray bars: its measurement on pictures
// drawn by the tests, its limit test, result lines and fields, and its
// scans over the scripted stand-in library.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCheckSignalNoise.h"

namespace checktest {
namespace {

using qln::worker::CTaskCheckSignalNoise;

// The ratio of a column alternating a and b (b > a) over an even number of
// rows: the mean (a + b) / 2 is whole and raised by 0.001.
double Alternating(double a, double b)
{
    // For 100 and 110 the mean is 105.001, so the distances are 5.001 and 4.999 and the two ratios
    // about 26.02 and 26.85 dB. Their mean is 26.4345 dB.
    const double m = (a + b) / 2 + 0.001;
    return (20 * std::log10(a / (m - a)) + 20 * std::log10(b / (b - m))) / 2;
}

// The same of neutral colour pixels: their distance to the mean colour.
double AlternatingColour(double a, double b)
{
    // No 0.001 is added here: 100 and 110 both lie exactly 5 from the mean. The result differs
    // from the gray one only far behind the decimal point, so colour has its own reference.
    const double d = (b - a) / 2;
    return (20 * std::log10(a / d) + 20 * std::log10(b / d)) / 2;
}

// The levels (low, high) of a bar's rows in a column.
using Levels = std::function<std::pair<int, int>(int camera, int bar, int column)>;

// Draws bars of known noise into a task's picture and drives the steps of the check one by one:
// Setup, then Extract(0) for the gray scan and Extract(1) for the colour scan, then TestLimits.
// Snr(camera, bar, mode) gives access to the measured values.
class TaskCheckSignalNoiseTest : public CheckTaskTest {
protected:
    static constexpr int kDpi = 600;
    static constexpr int kTopRows = 300;   // paper above the first bar
    static constexpr int kBarRows = 180;   // 0.3 inch
    static constexpr int kGapRows = 90;
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Cameras(3);
        Prepare(m_task, "CheckSignalNoise");
        // Setup is left to the tests, because it takes the bar position and the limits from these
        // members and some tests change them first.
        m_task.m_SheetInfo.GrayBars.Set(true, 0, 36, 12.0, 2.0);
        // One limit per bar; lists of another length are refused.
        m_task.m_LimitDbColor = {20, 20, 20};
        m_task.m_LimitDbGray = {20, 20, 20};
    }
    // Cameras of the given widths; bars on white 220 (gray) or a neutral
    // colour of the same levels; bars = 0 draws only paper.
    static void Draw(CPicture& p, int type, const std::vector<int>& widths, const Levels& levels, int bars = 3)
    {
        int width = 0;
        for (int w : widths)
            width += w;
        // 300 + 540 + 180 + 300 = 1320 rows. The bars begin at rows 300, 570 and 840.
        const int height = kTopRows + 3 * kBarRows + 2 * kGapRows + kTopRows;
        ASSERT_TRUE(p.CreateFilled(kDpi, width, height, type, 220, 220, 220));
        // All eight camera slots are written, the unused ones with 0, so no width remains from an
        // earlier picture.
        for (int c = 0; c < 8; ++c)
            p.SetCameraPixels(c, c < static_cast<int>(widths.size()) ? widths[static_cast<size_t>(c)] : 0);
        const int bpp = p.GetBytesPerPixel();
        for (int k = 0; k < bars; ++k)
            for (int r = 0; r < kBarRows; ++r) {
                const int y = kTopRows + k * (kBarRows + kGapRows) + r;
                int camera = 0;
                int first = 0;
                for (int x = 0; x < width; ++x) {
                    // Moves on to the camera that holds column x, adding the width of the camera
                    // just left. With widths 320, 1, 320, column 320 is column 0 of camera 1 and
                    // column 321 is column 0 of camera 2.
                    while (x >= first + widths[static_cast<size_t>(camera)])
                        first += widths[static_cast<size_t>(camera++)];
                    const auto [lo, hi] = levels(camera, k, x - first);
                    // The same level goes into every byte of the pixel, which makes an RGB pixel
                    // neutral.
                    for (int b = 0; b < bpp; ++b)
                        p.m_Buffer[(static_cast<size_t>(y) * width + x) * bpp + b] =
                            static_cast<uint8_t>(r % 2 == 0 ? lo : hi);
                }
            }
    }
    std::string Key(const std::string& key) const { return Result("CheckSignalNoise", key); }

    CTaskCheckSignalNoise m_task{nullptr};
};

// About 26.43 dB in every bar, well above the limit of 20 used by the tests.
std::pair<int, int> Plain(int, int, int) { return {100, 110}; }

TEST_F(TaskCheckSignalNoiseTest, BarValuesAreTheMeanOfTheColumnRatios)
{
    ASSERT_EQ(m_task.Setup(), 0);
    // Camera B is one column wide: its bar value is that column's ratio.
    // Camera C's bar 2 has two halves of different noise.
    Draw(m_task.m_Picture, PIC_GRAY, {320, 1, 320}, [](int camera, int bar, int column) -> std::pair<int, int> {
        // About 20.79 dB. Were columns of a neighbouring camera counted in, the value would move
        // towards their 26.43.
        if (camera == 1)
            return {100, 120};
        // The halves give about 26.43 and 29.82 dB. With 160 columns each, the bar value is the
        // plain mean of both, about 28.13, not a ratio taken over all pixels together.
        if (camera == 2 && bar == 2)
            return column < 160 ? std::pair{100, 110} : std::pair{60, 64};
        return {100, 110};
    });
    ASSERT_EQ(m_task.Extract(0), 0);
    EXPECT_NEAR(Alternating(100, 110), 26.4345, 5e-4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(m_task.Snr(0, k, 0), Alternating(100, 110), 1e-9) << k;
        EXPECT_NEAR(m_task.Snr(1, k, 0), Alternating(100, 120), 1e-9) << k;
    }
    EXPECT_NEAR(m_task.Snr(2, 1, 0), Alternating(100, 110), 1e-9);
    EXPECT_NEAR(m_task.Snr(2, 2, 0), (Alternating(100, 110) + Alternating(60, 64)) / 2, 1e-9);
    // The colour scan is not measured yet.
    EXPECT_EQ(m_task.Snr(0, 0, 1), -1.0);
}

// Compares Extract with a slow reference that calls GetSignalToNoise for one column at a time and
// averages the results per camera and bar.
TEST_F(TaskCheckSignalNoiseTest, GrayBarValuesAgreeWithThePicturesColumnRatios)
{
    // Noisy bars with black pixels among them and columns of whole means.
    ASSERT_EQ(m_task.Setup(), 0);
    Draw(m_task.m_Picture, PIC_GRAY, {320, 300, 340}, [](int camera, int bar, int column) -> std::pair<int, int> {
        // h runs from 0 to 22, so the levels stay at or below 144, clearly darker than the paper
        // at 220. Every 17th column gets black rows. In the others the sum 180 + 3h is even for
        // even h, which gives a whole mean.
        const int h = (camera * 7919 + bar * 104729 + column * 31) % 23;
        if (column % 17 == 0)
            return {0, 90 + h};
        return {80 + h, 100 + 2 * h};
    });
    // Some pixels of every kind of value inside the bars.
    CPicture& p = m_task.m_Picture;
    // Overwrites scattered pixels with values from 0 to 159. Paper in the gaps fails the test for
    // less than 200 and is kept, so the bar edges can still be found.
    for (int y = kTopRows; y < kTopRows + 3 * kBarRows + 2 * kGapRows; y += 3)
        for (int x = (y * 13) % 7; x < p.m_iWidth; x += 11)
            if (p.m_Buffer[static_cast<size_t>(y) * p.m_iWidth + x] < 200)
                p.m_Buffer[static_cast<size_t>(y) * p.m_iWidth + x] = static_cast<uint8_t>((x * 37 + y) % 160);
    ASSERT_EQ(m_task.Extract(0), 0);
    for (int c = 0; c < 3; ++c) {
        int first = 0, last = -1;
        p.GetCameraPixelRange(c, first, last);
        // The edges are searched in the 301 columns around the camera's centre. For camera A,
        // columns 0 to 319, the centre is 159 and the search covers 9 to 309.
        const int centre = (first + last) / 2;
        std::vector<int> tops, bottoms;
        ASSERT_TRUE(p.FindEdgePoints(3, centre - 150, centre + 150, 0, p.m_iHeight - 1, tops, bottoms));
        for (int k = 0; k < 3; ++k) {
            const int top = tops[static_cast<size_t>(k)], bottom = bottoms[static_cast<size_t>(k)];
            double sum = 0;
            for (int x = first; x <= last; ++x) {
                double db = 0;
                // An eighth of the bar is left out at both ends, to keep its edges out of the
                // noise. A top of 300 and a bottom of 479 give rows 322 to 456, both cut down to
                // whole numbers.
                ASSERT_TRUE(p.GetSignalToNoise(static_cast<int>(top + (bottom - top) * 0.125), x, x,
                                               static_cast<int>(top + (bottom - top) * 0.875), db));
                sum += db;
            }
            // The last column is inclusive, hence the + 1 in the divisor.
            EXPECT_NEAR(m_task.Snr(c, k, 0), sum / (last - first + 1), 1e-9) << c << " " << k;
        }
    }
}

TEST_F(TaskCheckSignalNoiseTest, LimitsPassAtTheirValueAndFailJustBelow)
{
    struct Case {
        const char* what;
        // Limits of bar 1 (gray) and bar 2 (colour) above the measured values
        // by these; the others 20.
        double grayAbove1, colourAbove2;
        int result;
        // Four bits per camera from the top: A 0xF0000000, B 0x0F000000, C 0x00F00000. One failing
        // bar marks all four bits of its camera, and here that bar fails in all three cameras,
        // which also gives the count of 3.
        uint32_t mask;
        int grayFails, colourFails;
    };
    const double colour = AlternatingColour(100, 110);
    const Case cases[] = {
        {"equal", 0, 0, 0, 0, 0, 0},
        {"gray below", 0.01, 0, Code(875), 0xFFF00000u, 3, 0},
        {"colour below", 0, 0.01, Code(875), 0xFFF00000u, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTaskCheckSignalNoise task(&m_s);
        Prepare(task, "CheckSignalNoise");
        task.m_LimitDbGray = {20, 20, 20};
        task.m_LimitDbColor = {20, 20, 20};
        ASSERT_EQ(task.Setup(), 0);
        Draw(task.m_Picture, PIC_GRAY, {320, 320, 320}, Plain);
        ASSERT_EQ(task.Extract(0), 0);
        Draw(task.m_Picture, PIC_RGB, {320, 320, 320}, Plain);
        ASSERT_EQ(task.Extract(1), 0);
        ASSERT_NEAR(task.Snr(2, 2, 1), colour, 1e-9);
        // The limits are taken from the measured values themselves, so the first case tests true
        // equality and not a rounded figure. All cameras hold the same pattern, so camera A's
        // value serves for the others.
        task.m_LimitDbGray = {20, task.Snr(0, 1, 0) + c.grayAbove1, 20};
        task.m_LimitDbColor = {20, 20, task.Snr(0, 2, 1) + c.colourAbove2};
        EXPECT_EQ(task.TestLimits(task.m_Picture), c.result);
        EXPECT_EQ(task.GetHelpMask(), c.mask);
        EXPECT_EQ(task.m_iGrayFailCount, c.grayFails);
        EXPECT_EQ(task.m_iColorFailCount, c.colourFails);
    }
}

TEST_F(TaskCheckSignalNoiseTest, OnlyTheFailingCameraIsMarkedAndTheGrayCopyFollowsSaveScans)
{
    for (const bool saveScans : {false, true}) {
        SCOPED_TRACE(saveScans);
        // The first round leaves Failed_GrayCopy.tif behind, which would break the second round's
        // check that the file is absent.
        std::filesystem::remove_all(m_root.sub("out"));
        CTaskCheckSignalNoise task(&m_s);
        Prepare(task, "CheckSignalNoise");
        task.m_bSaveScans = saveScans;
        task.m_LimitDbGray = {20, 20, 20};
        task.m_LimitDbColor = {20, 20, 20};
        ASSERT_EQ(task.Setup(), 0);
        // Camera B's bar 0 is noisier than the limit.
        Draw(task.m_Picture, PIC_GRAY, {320, 320, 320},
             [](int camera, int bar, int) { return camera == 1 && bar == 0 ? std::pair{100, 140} : std::pair{100, 110}; });
        ASSERT_EQ(task.Extract(0), 0);
        // 100 and 140 give about 15.4 dB.
        ASSERT_LT(task.Snr(1, 0, 0), 20.0);
        // The gray picture is measured again as the colour mode, so both modes hold values before
        // the limits are tested.
        ASSERT_EQ(task.Extract(1), 0);
        EXPECT_EQ(task.TestLimits(task.m_Picture), Code(875));
        EXPECT_EQ(task.GetHelpMask(), 0x0F000000u);
        EXPECT_EQ(std::filesystem::exists(m_root.sub("out") + "/Failed_GrayCopy.tif"), !saveScans);
    }
}

TEST_F(TaskCheckSignalNoiseTest, BarsNotFoundLeaveTheirValuesUnmeasured)
{
    ASSERT_EQ(m_task.Setup(), 0);
    // With 0 bars the picture is bare paper, so Extract finds no edges and returns 873. The values
    // keep the -1 that stands for unmeasured, and the result lines show it for both modes.
    Draw(m_task.m_Picture, PIC_GRAY, {320, 320, 320}, Plain, 0);
    EXPECT_EQ(m_task.Extract(0), Code(873));
    m_task.SaveResultSpecial();
    m_results.Save();
    EXPECT_EQ(Key("Db_Camera0_Gray0_Gray"), "-1");
    EXPECT_EQ(Key("Db_Camera2_Gray2_Color"), "-1");
}

TEST_F(TaskCheckSignalNoiseTest, ResultLinesAndFieldsOfAColourAndAGrayScanner)
{
    for (const bool colour : {true, false}) {
        SCOPED_TRACE(colour);
        // Must come before Setup, which settles the number of modes: gray and colour, or gray
        // alone.
        Colour(colour);
        CTaskCheckSignalNoise task(&m_s);
        Prepare(task, "CheckSignalNoise");
        task.m_LimitDbGray = {1, 2, 3};
        task.m_LimitDbColor = {4, 5, 6};
        ASSERT_EQ(task.Setup(), 0);
        EXPECT_EQ(task.m_iModeCount, colour ? 2 : 1);
        // Bars 0, 1 and 2 of decreasing values; the colour scan lower still
        // for bar 1 of camera A.
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) {
                // Camera C is lowest in gray, with 29, 28 and 27 for the three bars. In colour,
                // only the 10 of camera A's bar 1 lies below these, so field 24 changes between
                // the rounds while 25 and 23 stay the same.
                task.Snr(c, k, 0) = 30 - k - c * 0.5;
                if (colour)
                    task.Snr(c, k, 1) = c == 0 && k == 1 ? 10 : 40;
            }
        // Clears the fields of the colour round, so the gray round cannot pass on old values.
        m_record.InitValues();
        task.m_ptrResultDb = &m_record;
        task.SaveResultSpecial();
        task.OnTaskEnd();
        m_results.Save();
        EXPECT_EQ(Key("ColorModeCount"), colour ? "2" : "1");
        EXPECT_EQ(Key("CameraCount"), "3");
        EXPECT_EQ(Key("GrayCount"), "3");
        EXPECT_EQ(Key("Db_Camera2_Gray1_Gray"), "28");
        EXPECT_EQ(Key("Db_Camera0_Gray1_Color"), colour ? "10" : "<none>");
        EXPECT_EQ(Key("LimitDbColor2"), "6");
        EXPECT_EQ(Key("LimitDbGray0"), "1");
        // Field 25 bar 0, 24 bar 1, 23 bar 2: the lowest over cameras and modes.
        EXPECT_EQ(Field(25), "29.000000");
        EXPECT_EQ(Field(24), colour ? "10.000000" : "28.000000");
        EXPECT_EQ(Field(23), "27.000000");
        std::filesystem::remove(m_root.sub("result.ini"));
        m_results.Load(m_root.sub("result.ini"));
    }
}

TEST_F(TaskCheckSignalNoiseTest, WindowReachesAnInchBeyondTheBarsAndStartsAtTheTopAtMost)
{
    struct Case {
        double barsTop, barsHeight, top, length;
    };
    // 12 - 1 = 11 and 2 + 2 = 4 in the first case. In the second, 0.6 - 1 is raised to 0 but the
    // length stays 1.5 + 2 = 3.5, so the window reaches further below the bars.
    for (const Case c : {Case{12.0, 2.0, 11.0, 4.0}, Case{0.6, 1.5, 0.0, 3.5}}) {
        m_task.m_SheetInfo.GrayBars.Set(true, 0, 36, c.barsTop, c.barsHeight);
        ASSERT_EQ(m_task.Setup(), 0);
        EXPECT_DOUBLE_EQ(m_task.m_dTop, c.top);
        EXPECT_DOUBLE_EQ(m_task.m_dLength, c.length);
        EXPECT_DOUBLE_EQ(m_task.m_dWidth, 36.0);
    }
}

TEST_F(TaskCheckSignalNoiseTest, OtherBarCountsAreRefusedBeforeAScan)
{
    // One bar too few and one too many.
    for (const std::vector<double>& limits : {std::vector<double>{20, 20}, std::vector<double>{20, 20, 20, 20}}) {
        SCOPED_TRACE(limits.size());
        m_scanner.commands.clear();
        CTaskCheckSignalNoise task(&m_s);
        Prepare(task, "CheckSignalNoise");
        task.m_LimitDbColor = limits;
        task.m_LimitDbGray = limits;
        EXPECT_EQ(task.DoTask(), Code(819));
        EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
        EXPECT_EQ(m_scanner.Count("scan"), 0u);
    }
}

TEST_F(TaskCheckSignalNoiseTest, AFailedScanIsReturnedAndTheRestStaysUnmeasured)
{
    m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{0, 60, 0, 60, 0, 60}};
    m_scanner.scanResult = 2;
    // DoTask writes the result lines although the scan failed, which is why the test reads them
    // without saving first.
    EXPECT_NE(m_task.DoTask(), 0);
    const auto windows = m_scanner.Of("setwindow");
    // A single window shows that no colour scan follows the failed gray one.
    ASSERT_EQ(windows.size(), 1u);
    // The gray scan first at 600 dpi, the speed byte 50.
    EXPECT_EQ(windows[0].data[33], 2);
    // The resolution is big-endian: 600 is 2 * 256 + 88.
    EXPECT_EQ(windows[0].data[10], 600 >> 8);
    EXPECT_EQ(windows[0].data[11], 600 & 0xFF);
    EXPECT_EQ(windows[0].data[68], 50);
    EXPECT_EQ(Key("Db_Camera1_Gray2_Gray"), "-1");
    // No failures are counted, although -1 lies below every limit: unmeasured values are not
    // reported as failed bars.
    EXPECT_EQ(Key("GrayDbFailCount"), "0");
}

}  // namespace
}  // namespace checktest
