// Light profiles of area scans and the combined black profile on small drawn
// pictures with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "LightProfileRig.h"
#include "Sharedstate/Logger.h"

namespace basiccaltest {
namespace {

// The low 16 bits carry the error number: 0x0132 is 306 and 0x0390 is 912. The top bit is set, so
// the values do not fit a positive int and the cast turns them into the negative codes the
// calibration returns.
constexpr int kMissing = static_cast<int>(0x84370132);  // error 306
constexpr int kBadValues = static_cast<int>(0x84370390);  // error 912

using LightProfileOfAreaTest = LightProfileTest;

// One picture column and what the profile must make of it. `expected` is the mean in hundredths of
// a gray level, or -1 when no byte of the column counts.
struct ColumnCase {
    const char* name;
    bool skipZeros;
    std::vector<uint8_t> column;
    int expected;
};

TEST_F(LightProfileOfAreaTest, ColumnMeansInHundredthsAndMissingColumns)
{
    // The mean runs only over the bytes that count: 255 is left out in every case, 0 only with the
    // flag. {10, 20, 30, 255} gives 60 / 3 = 20, stored as 2000; {1, 1, 2, 255} gives 4 / 3,
    // stored as 133.
    const ColumnCase cases[] = {
        {"all 255", false, {255, 255, 255, 255}, -1},
        {"255 skipped", false, {10, 20, 30, 255}, 2000},
        {"zeros count without the flag", false, {0, 0, 255, 255}, 0},
        {"zeros and 255 with the flag", true, {0, 0, 255, 255}, -1},
        {"zero skipped with the flag", true, {0, 4, 4, 4}, 400},
        {"rounded", false, {1, 2, 2, 2}, 175},
        {"half away from zero", false, {1, 2, 255, 255}, 150},
        {"thirds", false, {1, 1, 2, 255}, 133},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The results outlive a call, and the first profile stores its pixel count there, so each
        // case has to start from reset results.
        m_results.Reset();
        CPicture p;
        // Column 1 keeps the fill value 50 and serves as the control: it must come out as 5000
        // whatever happens in column 0.
        Make(p, false, 2, 4, 50);
        SetColumn(p, 0, c.column);
        m_cal->m_iAreaBufferLength = 2;
        // Starting from 7 shows that both entries are really written, also when the result is 0 or
        // -1.
        int32_t profile[2] = {7, 7};
        int32_t scale = 0;
        ASSERT_EQ(m_cal->CalcLightProfile(c.skipZeros, p, profile, &scale), 0);
        EXPECT_EQ(scale, 100);
        EXPECT_EQ(profile[0], c.expected);
        EXPECT_EQ(profile[1], 5000);
        const bool missing = c.expected == -1;
        // A missing column is also repainted in the picture itself, with the value 100; a column
        // with a mean stays as it was.
        EXPECT_EQ(ColumnIs(p, 0, 100), missing);
        EXPECT_EQ(m_results.m_iLightProfileScanMissingValue_gray[0][0], missing ? 1 : 0);
    }
}

TEST_F(LightProfileOfAreaTest, OneMissingChannelMarksTheWholeRgbPixel)
{
    CPicture p;
    Make(p, true, 3, 4, 60);
    // Elements are interleaved channel bytes, so element 4 is pixel 4 / 3 = 1, channel 4 % 3 = 1.
    // The single value fills the whole column, which leaves nothing to average.
    SetColumn(p, 4, {255});  // green of pixel 1
    // The area buffer length counts pixels, while an RGB profile needs three entries for each of
    // them, hence the 9 entries below.
    m_cal->m_iAreaBufferLength = 3;
    m_cal->m_bWhiteProfile = true;
    int32_t profile[9] = {};
    int32_t scale = 0;
    ASSERT_EQ(m_cal->CalcLightProfile(false, p, profile, &scale), 0);
    for (int e = 0; e < 9; ++e) {
        // Elements 3 to 5 belong to pixel 1. Red and blue have good values of 60 there but are
        // given up together with green.
        const bool inPixel1 = e >= 3 && e < 6;
        EXPECT_EQ(profile[e], inPixel1 ? -1 : 6000) << e;
        EXPECT_EQ(ColumnIs(p, e, inPixel1 ? 100 : 60), true) << e;
    }
    // The counter counts channel elements, not pixels: one lost pixel adds 3.
    EXPECT_EQ(m_results.m_iLightProfileScanMissingValue_color[0][1], 3);
    EXPECT_TRUE(Logged("Black color MissingValueCount: 3"));
    EXPECT_TRUE(LoggedContaining("this black area scan pixel: 1 (SumCount==0"));
}

TEST_F(LightProfileOfAreaTest, FirstProfileStoresThePixelCountALaterWidthIsOnlyLogged)
{
    m_cal->m_iAreaBufferLength = 8;
    int32_t profile[8] = {};
    int32_t scale = 0;
    CPicture a;
    Make(a, false, 5, 2, 10);
    ASSERT_EQ(m_cal->CalcLightProfile(false, a, profile, &scale), 0);
    EXPECT_EQ(m_results.m_iLightProfilePixels[0], 5);
    EXPECT_TRUE(Logged("Black gray number of pixels: 5"));
    CPicture b;
    Make(b, false, 7, 2, 20);
    ASSERT_EQ(m_cal->CalcLightProfile(false, b, profile, &scale), 0);
    EXPECT_EQ(m_results.m_iLightProfilePixels[0], 5);
    EXPECT_TRUE(Logged("Black gray number of pixels mismatch: 5 <> 7"));
    // Element 6 is the last column of the 7 wide picture. The profile follows the current
    // picture's width even though the stored count stays at 5.
    EXPECT_EQ(profile[6], 2000);
    EXPECT_EQ(profile[7], 0);  // beyond the width, inside the area buffer
}

TEST_F(LightProfileOfAreaTest, MissingPercentageIsTakenOfTheAreaBufferLength)
{
    // Two missing columns of four; limit 1 %: a buffer of 100 allows 1, one
    // of 400 allows 4.
    struct Case {
        int length;
        int warnings;
    } cases[] = {{100, 1}, {400, 0}};
    for (const auto& c : cases) {
        m_results.Reset();
        // The log line checked after the loop reads "0 -> 1", so the counter has to be 0 before
        // the first case.
        m_results.m_iBadWarningCount = 0;
        CPicture p;
        Make(p, false, 4, 3, 30);
        SetColumn(p, 1, {255});
        SetColumn(p, 2, {255});
        m_cal->m_iAreaBufferLength = c.length;
        // The fill value 9 makes the last check meaningful: entries beyond the 4 picture columns
        // must be set to 0, up to the end of the area buffer.
        std::vector<int32_t> profile(static_cast<size_t>(c.length), 9);
        int32_t scale = 0;
        ASSERT_EQ(m_cal->CalcLightProfile(false, p, profile.data(), &scale), 0);
        EXPECT_EQ(m_results.m_iBadWarningCount, c.warnings) << c.length;
        EXPECT_EQ(profile.back(), 0);
    }
    EXPECT_TRUE(Logged("Black gray LightProfileBadWarningCount: 0 -> 1"));
}

TEST_F(LightProfileOfAreaTest, UnusablePictureIsRefused)
{
    int32_t profile[16] = {};
    int32_t scale = 0;
    CPicture empty;
    m_cal->m_iAreaBufferLength = 16;
    EXPECT_EQ(m_cal->CalcLightProfile(false, empty, profile, &scale), kMissing);
    CPicture wide;
    // One pixel more than the area buffer holds. Such a picture is refused with the same code as
    // an empty one.
    Make(wide, false, 17, 2, 10);
    EXPECT_EQ(m_cal->CalcLightProfile(false, wide, profile, &scale), kMissing);
    EXPECT_TRUE(Logged("ERROR: CPCAidedBasicCalibration::CalcLightProfile missing picture"));
    // Neither refused picture may store its width, or the next good profile would be compared with
    // it.
    EXPECT_EQ(m_results.m_iLightProfilePixels[0], -1);
}

// The plain sum, unlike the profile, leaves no value out. Column e adds up to (0 + 10 + 20) + 3 *
// e, and the column of 255s counts in full with 3 * 255 = 765.
TEST_F(LightProfileOfAreaTest, SumColumnsAddsEveryByte)
{
    CPicture p;
    Make(p, true, 2, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int e = 0; e < 6; ++e)
            At(p, y, e) = static_cast<uint8_t>(e == 5 ? 255 : y * 10 + e);
    int32_t sums[6] = {};
    int32_t lines = 0;
    m_cal->SumColumns(p, sums, &lines);
    EXPECT_EQ(lines, 3);
    for (int e = 0; e < 5; ++e)
        EXPECT_EQ(sums[e], 30 + 3 * e) << e;
    EXPECT_EQ(sums[5], 765);
}

// The pixel is first turned into a position within its camera, and both window limits are
// exclusive. Pixel 121 is position 21 of camera 1, inside 20..80, while pixel 120 sits on the
// limit and is outside. Pixels from 200 on lie behind both cameras and are judged by camera 1's
// window: 250 becomes 50 (inside), 285 becomes 85 (outside).
TEST_F(LightProfileOfAreaTest, PixelToCameraAndItsStartStop)
{
    const int32_t starts[8] = {10, 20, 0, 0, 0, 0, 0, 0};
    const int32_t stops[8] = {90, 80, 0, 0, 0, 0, 0, 0};
    m_cal->m_iCameraPixels[0] = 100;
    m_cal->m_iCameraPixels[1] = 100;
    struct Case {
        int pixel;
        bool inside;
        const char* dummyLine;
    } cases[] = {
        {50, true, nullptr},    {10, false, nullptr},  {11, true, nullptr},  {90, false, nullptr},
        {120, false, nullptr},  {121, true, nullptr},  {199, false, nullptr},
        {250, true, "Pixel 250 from dummy camera 2 - using camera 1"},
        {285, false, "Pixel 285 from dummy camera 2 - using camera 1"},
    };
    for (const auto& c : cases) {
        // Fresh counters for each pixel, so that exactly one of them must go up by 1. The old text
        // has to be replaced, not extended.
        int32_t in = 0, out = 0;
        std::string text = "old";
        EXPECT_EQ(m_cal->CheckPixelInStartStop(c.pixel, starts, stops, in, out, text), c.inside) << c.pixel;
        EXPECT_EQ(in, c.inside ? 1 : 0);
        EXPECT_EQ(out, c.inside ? 0 : 1);
        EXPECT_EQ(text, c.inside ? ", inside Start Stop area !!!" : ", outside Start Stop area");
        if (c.dummyLine)
            EXPECT_TRUE(Logged(c.dummyLine)) << c.pixel;
    }
}

// ---- Combined black profile ----

class CombinedBlackTest : public LightProfileTest {
protected:
    void SetUp() override
    {
        LightProfileTest::SetUp();
        m_g.type = 7;  // ranges straight from the scanner
        m_g.cameras = 1;
        // This is the full width of the fit window: 0.2 inch is 120 elements for gray at 600 dpi
        // and 360 for RGB, where the three channels are interleaved.
        m_settings.BlackProfileStraightLineCalculation_inch = 0.2;
    }
    // One camera over elements [first, last] of a gray profile of `length`.
    void OneCamera(int first, int last)
    {
        // Both ends are inclusive and count pixels. For gray that equals elements; the RGB cases
        // also pass pixels - 1, not the last element.
        m_g.firsts = {first};
        m_g.lasts = {last};
    }
    // Lines of the fit CSV as (q, start, end).
    std::vector<std::array<int, 3>> FitWindows(bool rgb, int dpi) const
    {
        std::vector<std::array<int, 3>> rows;
        const auto lines =
            FileLines(std::string("BlackProfileCalc_") + (rgb ? "RGB" : "gray") + "_" + std::to_string(dpi) + "dpi.csv");
        // The first two lines are headings. A missing or shorter file gives no rows, which the
        // caller's check of the row count then catches.
        for (size_t i = 2; i < lines.size(); ++i) {
            std::string l = lines[i];
            for (char& ch : l)
                if (ch == ';')
                    ch = ' ';
            std::istringstream in(l);
            int q, cam, colour, start, end, range;
            // One line can hold several groups of six numbers, one for each colour, so reading
            // goes on until the line is used up. Empty cells have become blanks and are skipped.
            while (in >> q >> cam >> colour >> start >> end >> range)
                rows.push_back({q, start, end});
        }
        return rows;
    }
};

TEST_F(CombinedBlackTest, LineFitPlusTheStructureOfTheScanWithoutLight)
{
    const int L = 400;
    m_cal->m_iAreaBufferLength = L;
    OneCamera(0, L - 1);
    std::vector<int32_t> profile(L);
    // A straight line with spikes of +300 and -300 in every ten elements. The spikes cancel each
    // other, so the fit stays close to the line and they must be gone from the result.
    for (int x = 0; x < L; ++x)
        profile[static_cast<size_t>(x)] = 1000 + 2 * x + (x % 10 == 3 ? 300 : 0) - (x % 10 == 7 ? 300 : 0);
    CPicture dark;
    Make(dark, false, L, 4, 5);
    for (int x = 0; x < L; x += 2)
        SetColumn(dark, x, {6});  // alternating 6 and 5: mean structure +-50
    const int32_t scale = 100;
    ASSERT_EQ(m_cal->CalcCombinedLightProfile(dark, profile.data(), &scale), 0);
    // The smallest window at 600 dpi reaches 16 elements to each side, so from element 20 on no
    // window is cut off at an end. The tolerance of 12 covers what the spikes still do to the fit.
    for (int x = 20; x < L - 20; ++x) {
        const int structure = x % 2 == 0 ? 50 : -50;
        EXPECT_NEAR(profile[static_cast<size_t>(x)], 1000 + 2 * x + structure, 12) << x;
    }
    // The picture shows the column means of the scan without light.
    EXPECT_TRUE(ColumnIs(dark, 0, 6));
    EXPECT_TRUE(ColumnIs(dark, 1, 5));
    const auto values = FileLines("BlackProfile_gray_600dpi.csv");
    // Two heading lines, then one line for each element.
    ASSERT_GE(values.size(), static_cast<size_t>(L + 2));
    EXPECT_EQ(values[1], "RED; fitted; WithoutLightAvg; LocalAvg; combined;; GREEN; fitted; WithoutLightAvg; LocalAvg; "
                         "combined;; BLUE; fitted; WithoutLightAvg; LocalAvg; combined");
}

// The test recomputes every window and compares it with the logged one. The minimum M grows with
// resolution and channel count: 32 for gray at 600 dpi, doubled at 1200 dpi, and three times as
// much for RGB.
TEST_F(CombinedBlackTest, FitWindowShrinksNearTheEndsButNotBelowTheMinimum)
{
    struct Case {
        bool rgb;
        int dpi;
        int M;
    } cases[] = {{false, 600, 32}, {false, 1200, 64}, {true, 600, 96}, {true, 1200, 192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const int ch = c.rgb ? 3 : 1;
        const int pixels = 800;
        const int L = pixels * ch;
        m_cal->m_iAreaBufferLength = pixels;
        m_results.Reset();
        OneCamera(0, pixels - 1);
        std::vector<int32_t> profile(static_cast<size_t>(L), 1000);
        CPicture dark;
        Make(dark, c.rgb, pixels, 2, 5, c.dpi);
        const int32_t scale = 100;
        // Removes any earlier file of that name, so the rows counted below come from this run.
        std::remove((m_root.path() + "/BlackProfileCalc_" + (c.rgb ? "RGB" : "gray") + "_" + std::to_string(c.dpi) +
                     "dpi.csv")
                        .c_str());
        ASSERT_EQ(m_cal->CalcCombinedLightProfile(dark, profile.data(), &scale), 0);
        const int W = static_cast<int>(ch * 0.2 * c.dpi);
        const auto rows = FitWindows(c.rgb, c.dpi);
        ASSERT_EQ(rows.size(), static_cast<size_t>(L));
        for (const auto& r : rows) {
            const int q = r[0];
            // Gray at 600 dpi, W = 120: element 50 gets w = 50 and the window 25..75; element 10
            // gets the minimum 32 and the window 0..26, cut at the left end.
            int w = W;
            if (q < W)
                w = std::max(q, c.M);
            if (L - 1 - q < W)
                w = std::max(L - 1 - q, c.M);
            const int h = w / 2;
            int start = std::max(0, q - h);
            // The start is moved to the channel of q, because a fit must not mix colours. RGB at
            // 600 dpi, q = 100: h = 50 gives start 50, which is channel 2, and q is channel 1, so
            // the start becomes 49. The end is not aligned.
            start += (q % ch) - start % ch;
            while (start < 0)
                start += ch;
            ASSERT_EQ(r[1], start) << q;
            ASSERT_EQ(r[2], std::min(q + h, L - 1)) << q;
        }
        // A flat profile and a flat scan without light have no slope and no structure, so the
        // combination must leave the value alone.
        EXPECT_EQ(profile[static_cast<size_t>(L / 2)], 1000);
    }
}

TEST_F(CombinedBlackTest, ChannelWithoutValuesFailsBeforeAnyFit)
{
    const int L = 100;
    m_cal->m_iAreaBufferLength = L;
    m_g.cameras = 2;
    m_g.firsts = {0, 0};
    m_g.lasts = {49, 49};
    std::vector<int32_t> profile(L, 800);
    // Camera B gets only 0 and negative values. Neither counts as a measured value, so its channel
    // 0 ends up with a count of 0.
    for (int x = 50; x < L; ++x)
        profile[static_cast<size_t>(x)] = x % 2 ? 0 : -5;
    // Camera A's values are good, yet the whole profile must stay untouched: the counts of all
    // cameras are checked before anything is written.
    const auto before = profile;
    CPicture dark;
    Make(dark, false, L, 2, 5);
    dark.m_BiC[0] = dark.m_BiC[1] = 50;
    const int32_t scale = 100;
    Log_Msg("before the combination");  // the log file is open from here on
    const int fds = OpenDescriptors();
    EXPECT_EQ(m_cal->CalcCombinedLightProfile(dark, profile.data(), &scale), kBadValues);
    EXPECT_EQ(profile, before);
    EXPECT_TRUE(Logged("ERROR: Bad SumBufferCount[0] value 0"));
    EXPECT_EQ(OpenDescriptors(), fds);  // the CSV files are closed
}

// The scanner reports each camera's window from the camera's own first pixel:
// camera B's window lies after camera A's pixels, and every camera gets a fit
// of its own profile, placed by the picture's camera counts or, when the
// picture does not count its cameras, by the scanner's.
TEST_F(CombinedBlackTest, EachCameraIsFittedInItsOwnWindow)
{
    const int pixels = 200;  // two cameras of 100 pixels
    const int ch = 3;
    const int L = pixels * ch;
    struct Case {
        const char* name;
        bool pictureCounts;
    } cases[] = {{"picture counts", true}, {"scanner counts", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_results.Reset();
        m_cal->m_iAreaBufferLength = pixels;
        m_g.cameras = 2;
        m_g.firsts = {10, 10};
        m_g.lasts = {89, 89};
        // Camera A rises, camera B falls; outside the windows the values
        // would spoil either fit.
        std::vector<int32_t> profile(static_cast<size_t>(L));
        for (int e = 0; e < L; ++e) {
            const int x = e / ch;
            const bool inA = x >= 10 && x <= 89;
            const bool inB = x >= 110 && x <= 189;
            // Each camera's values lie on its own line and the scan without light is flat, so a
            // correct fit gives back its input, within rounding. A window that took in a 9000 or
            // values of the other camera would bend the line.
            profile[static_cast<size_t>(e)] = inA ? 1000 + 4 * x : inB ? 3000 - 5 * x : 9000;
        }
        const auto before = profile;
        CPicture dark;
        Make(dark, true, pixels, 2, 5);
        if (c.pictureCounts) {
            // The picture counts bytes, 300 per camera here, while the scanner's counts below are
            // pixels. Zeroing the scanner's counts proves that the picture's are enough.
            dark.m_BiC[0] = dark.m_BiC[1] = 100 * ch;
            m_cal->m_iCameraPixels[0] = m_cal->m_iCameraPixels[1] = 0;
        } else {
            m_cal->m_iCameraPixels[0] = m_cal->m_iCameraPixels[1] = 100;
        }
        const int32_t scale = 100;
        ASSERT_EQ(m_cal->CalcCombinedLightProfile(dark, profile.data(), &scale), 0);
        // Camera B's own window 10..89 is moved by camera A's 100 pixels. The byte range names the
        // first byte of each end pixel: 110 * 3 = 330 and 189 * 3 = 567.
        EXPECT_TRUE(Logged("Camera B image pixels 110..189 (byte 330..567)"));
        for (int e = 0; e < L; ++e) {
            const int x = e / ch;
            const int32_t v = profile[static_cast<size_t>(e)];
            if ((x >= 10 && x <= 89) || (x >= 110 && x <= 189))
                ASSERT_NEAR(v, before[static_cast<size_t>(e)], 2) << "element " << e;
            else
                ASSERT_EQ(v, before[static_cast<size_t>(e)]) << "element " << e << " outside the windows";
        }
    }
}

TEST_F(CombinedBlackTest, BadScaleAndUnknownScannerAreRefused)
{
    const int L = 64;
    m_cal->m_iAreaBufferLength = L;
    OneCamera(0, L - 1);
    std::vector<int32_t> profile(L, 800);
    CPicture dark;
    Make(dark, false, L, 2, 5);
    // The scale is the number the profile values are divided by to get gray levels, so 0 is
    // refused before it is used.
    const int32_t zero = 0;
    EXPECT_EQ(m_cal->CalcCombinedLightProfile(dark, profile.data(), &zero), kBadValues);
    EXPECT_TRUE(Logged("ERROR: Bad count value 0"));
    // For this type and family no rule gives the image pixels, so the call ends instead of
    // assuming a range.
    m_g.type = 2;
    m_g.family = 17;
    const int32_t scale = 100;
    EXPECT_EQ(m_cal->CalcCombinedLightProfile(dark, profile.data(), &scale), kMissing);
    EXPECT_TRUE(Logged("ERROR: Dont know how to find image pixels"));
    CPicture empty;
    EXPECT_EQ(m_cal->CalcCombinedLightProfile(empty, profile.data(), &scale), kMissing);
    EXPECT_TRUE(Logged("ERROR: CPCAidedBasicCalibration::CalcCombinedLightProfile missing picture"));
    // None of the three refusals may have changed the profile, which is worked on in place.
    EXPECT_EQ(profile, std::vector<int32_t>(L, 800));
}

TEST_F(CombinedBlackTest, CameraRangesFromTheStartStopOfOtherScanners)
{
    // A family whose image pixels follow the CIS start/stop: camera A from
    // side 0's stop + 1, camera B from its stop + 1 + A's pixels to the
    // pixels before side 1's start.
    m_g.type = 2;
    m_g.family = 28;
    m_g.cameras = 2;
    m_cal->m_iCameraPixels[0] = 100;
    m_cal->m_iCameraPixels[1] = 100;
    m_g.cisStarts = {0, 0};
    // Camera A begins at side 0's stop, 4 + 1 = 5, and not at its own CIS stop of 7. Camera B
    // begins at 9 + 1 + 100 = 110 and ends just before side 1's start, at 100 + 95 - 1 = 194.
    m_g.cisStops = {7, 9};
    m_g.side0Stop = 4;
    m_g.side1Start = 95;
    m_cal->m_iAreaBufferLength = 200;
    std::vector<int32_t> profile(200, 700);
    CPicture dark;
    Make(dark, false, 200, 2, 5);
    const int32_t scale = 100;
    ASSERT_EQ(m_cal->CalcCombinedLightProfile(dark, profile.data(), &scale), 0);
    EXPECT_TRUE(Logged("Camera A image pixels 5..99 (byte 5..99)"));
    EXPECT_TRUE(Logged("Camera B image pixels 110..194 (byte 110..194)"));
    // Outside the cameras the measured value stays.
    for (int x : {0, 4, 100, 109, 195, 199})
        EXPECT_EQ(profile[static_cast<size_t>(x)], 700) << x;
    for (int x : {5, 50, 99, 110, 194})
        EXPECT_EQ(profile[static_cast<size_t>(x)], 700) << x;  // flat: fitted 700 - 500 + 500
    const auto values = FileLines("BlackProfile_gray_600dpi.csv");
    ASSERT_GE(values.size(), 202u);
    // Element 0 belongs to no camera. The file shows the measured 700 / 100 = 7.000 and the scan
    // without light, but 0 for the fitted, local and combined values, while the profile itself
    // keeps 700.
    EXPECT_EQ(values[2 + 0], "7.000; 0.000; 5.000; 0.000; 0.000;; ");
    EXPECT_EQ(values[2 + 199], "7.000; 0.000; 5.000; 0.000; 0.000;; ");
}

TEST_F(CombinedBlackTest, WindowWithoutValidValueUsesTheCameraMean)
{
    // Only one valid value in the camera: every window is flat (Sxx = 0).
    const int L = 300;
    m_cal->m_iAreaBufferLength = L;
    OneCamera(0, L - 1);
    std::vector<int32_t> profile(L, -1);
    // With W = 120, the windows of elements 100 to 199 contain this value and fit a flat line
    // through it. The windows nearer the ends find only -1 and fall back to the camera's mean,
    // which is the same 1234.
    profile[150] = 1234;
    CPicture dark;
    Make(dark, false, L, 2, 5);
    const int32_t scale = 100;
    ASSERT_EQ(m_cal->CalcCombinedLightProfile(dark, profile.data(), &scale), 0);
    for (int x = 0; x < L; ++x)
        ASSERT_EQ(profile[static_cast<size_t>(x)], 1234) << x;
    // Many windows are without values, but the message must appear only once, not once for each
    // element.
    EXPECT_EQ(CountLogged("fit window without values"), 1);
}

}  // namespace
}  // namespace basiccaltest
