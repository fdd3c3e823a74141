// The checks and filters of the 8-bit profiles sent to the scanner.
#include <gtest/gtest.h>

#include "LightProfileRig.h"

namespace basiccaltest {
namespace {

// Feeds small hand-made profiles to the checks and filters and compares verdicts, changed pixels
// and log lines. Two cameras of 100 pixels share a profile of 200, so camera A owns elements 0 to
// 99 and camera B 100 to 199. The intensity check and the median filter take each camera's range
// from a scanner buffer, which SetStartStop has to fill before they run. The clipping and low-pass
// tests work on their arrays alone.
class ReferenceProfileTest : public LightProfileTest {
protected:
    void SetUp() override
    {
        LightProfileTest::SetUp();
        m_g.cameras = 2;
        m_cal->m_iScannerProfilePixels[0] = 100;
        m_cal->m_iScannerProfilePixels[1] = 100;
    }
    // The start/stop buffer: start and stop of camera k at byte 4k.
    void SetStartStop(std::vector<std::pair<int, int>> cameras)
    {
        // The buffer has 6 bytes for each camera but the pairs fill the first 4 of them, so two
        // cameras give 12 bytes with the last 4 left at zero. Values are stored high byte first:
        // 90 becomes 0x00, 0x5A.
        Bytes b(cameras.size() * 6, 0);
        for (size_t k = 0; k < cameras.size(); ++k) {
            b[4 * k] = static_cast<uint8_t>(cameras[k].first >> 8);
            b[4 * k + 1] = static_cast<uint8_t>(cameras[k].first);
            b[4 * k + 2] = static_cast<uint8_t>(cameras[k].second >> 8);
            b[4 * k + 3] = static_cast<uint8_t>(cameras[k].second);
        }
        m_scanner.buffers[146] = b;
    }
};

TEST_F(ReferenceProfileTest, ReducedIntensityAboveTheCameraMedian)
{
    SetStartStop({{10, 90}, {0, 90}});  // camera B's start reads 0: skipped
    std::vector<uint8_t> profile(200, 100);
    profile[50] = 110;   // 10 above camera A's median, limit 106
    profile[55] = 106;   // at the limit
    profile[5] = 200;    // before camera A's start
    profile[150] = 250;  // camera B: not checked
    m_cal->m_iDpiModeIndex = 1;
    EXPECT_TRUE(m_cal->ReducedIntensityCheck(profile.data(), 200));
    EXPECT_EQ(m_cal->m_bReducedIntensityFailed[0], 1);
    EXPECT_EQ(m_cal->m_bReducedIntensityFailed[1], 0);
    // The result is also kept by DPI mode and camera. With mode index 1 set above, the entry of
    // mode 0 must stay clear.
    EXPECT_EQ(m_cal->m_bReducedIntensityFailedDpi[1][0], 1);
    EXPECT_EQ(m_cal->m_bReducedIntensityFailedDpi[0][0], 0);
    // The excess is measured from the median, 110 - 100 = 10, and not from the limit, which would
    // give 4.
    EXPECT_EQ(m_cal->m_ReducedIntensityMaxExcess[1][0], 10);
    EXPECT_TRUE(Logged("ReducedIntensityCheck_Camera_A_Limit=106"));
    EXPECT_TRUE(Logged(" = Error:: Reference profile intensity over limit at position i 50: Buffer[i] 110 > byteLimit 106"));
    EXPECT_FALSE(LoggedContaining("position i 55"));
    EXPECT_TRUE(Logged("Can't read Start Stop "));
    EXPECT_FALSE(LoggedContaining("Camera_B"));
}

TEST_F(ReferenceProfileTest, LimitIsCappedAt255)
{
    SetStartStop({{10, 90}, {10, 90}});
    std::vector<uint8_t> profile(200, 250);
    profile[40] = 255;
    // A limit of 255 cannot be exceeded by an 8-bit pixel, so the check passes. The excess of 255
    // - 250 = 5 is recorded all the same.
    EXPECT_FALSE(m_cal->ReducedIntensityCheck(profile.data(), 200));
    EXPECT_TRUE(Logged("ReducedIntensityCheck_Camera_A_Limit=255"));
    EXPECT_EQ(m_cal->m_ReducedIntensityMaxExcess[0][0], 5);
    // A profile shorter than its cameras is read only as far as it goes.
    std::vector<uint8_t> shortProfile(120, 250);
    // With 120 elements camera B has just 100 to 119, although its range asks for pixels up to 90
    // of that camera.
    EXPECT_FALSE(m_cal->ReducedIntensityCheck(shortProfile.data(), 120));
}

TEST_F(ReferenceProfileTest, MedianFilterReplacesOutliersInsideTheCamera)
{
    // A window of 5 reaches 2 pixels to either side, so pixels 0 and 1 stay as they are. Pixel 98
    // stays too, even with the stop at 99, because its window would reach element 100 of camera B.
    struct Case {
        const char* name;
        int stop;
        std::vector<int> spikes;
        std::vector<int> changed;
    } cases[] = {
        {"inside", 90, {50}, {50}},
        {"the first h pixels stay", 90, {0, 1}, {}},
        {"beyond the stop", 90, {91, 95}, {}},
        {"stop near the camera end", 99, {95, 98}, {95}},
        // Three replaced spikes must not outvote the flat values around them.
        {"replaced values leave as they entered", 90, {20, 23, 26}, {20, 23, 26}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetStartStop({{1, c.stop}, {0, 0}});
        std::vector<uint8_t> profile(200, 100);
        for (int e : c.spikes)
            profile[static_cast<size_t>(e)] = 200;
        m_cal->MedianFilter(profile.data(), 200, 5, 5);
        for (int e = 0; e < 200; ++e) {
            const bool spike = std::find(c.spikes.begin(), c.spikes.end(), e) != c.spikes.end();
            const bool changed = std::find(c.changed.begin(), c.changed.end(), e) != c.changed.end();
            // Every element is compared, so a change to a pixel that was no spike fails as well.
            ASSERT_EQ(profile[static_cast<size_t>(e)], spike && !changed ? 200 : 100) << e;
        }
        EXPECT_TRUE(Logged("Median filter:: Change Count " + std::to_string(c.changed.size())));
    }
    EXPECT_TRUE(Logged("Median filter:: index    50 old 200 new 100 diff 100"));
}

TEST_F(ReferenceProfileTest, ClippedPixelsAgainstTheLimit)
{
    struct Case {
        int zeros;
        int saturated;
        int limit;
        // Zeros and saturated pixels are held against the limit separately: 5 and 5 pass a limit
        // of 5 although ten pixels are clipped, while 6 of either kind fail.
        bool clipped;
    } cases[] = {{0, 0, 0, false}, {1, 0, 0, true}, {0, 1, 0, true}, {5, 5, 5, false}, {6, 0, 5, true}, {0, 6, 5, true}};
    for (const auto& c : cases) {
        std::vector<uint8_t> profile(50, 128);
        for (int i = 0; i < c.zeros; ++i)
            profile[static_cast<size_t>(i)] = 0;
        for (int i = 0; i < c.saturated; ++i)
            profile[static_cast<size_t>(49 - i)] = 255;
        EXPECT_EQ(m_cal->CheckClippedPixels(profile.data(), 50, c.limit), c.clipped)
            << c.zeros << " " << c.saturated << " " << c.limit;
    }
    EXPECT_TRUE(Logged("Total pixels = 50"));
    EXPECT_TRUE(Logged("Zero pixels (clip at 0) = 6"));
    EXPECT_TRUE(Logged("Saturated Limit = 5"));
}

TEST_F(ReferenceProfileTest, LowPassOverElementsOfTheSameColour)
{
    const std::vector<int32_t> gray = {10, 20, 30, 40, 50, 60};
    // The middle colour holds 100 to 400 and its neighbours small numbers, so a read from the
    // wrong colour shows at once.
    const std::vector<int32_t> rgb = {1, 100, 7, 2, 200, 7, 3, 300, 7, 4, 400, 7};
    // The sum is divided by the width times the last argument, 2. Width 3 adds the element and
    // those two places before and after it, held at the ends: element 1 gives (10 + 20 + 40) / 6.
    // Width 2 adds the element two places before, and width 0 acts like 1. For gray the offset is
    // ignored and 0 is returned.
    struct Case {
        int width;
        bool colour;
        int offset;
        int usedOffset;
        std::vector<double> expected;
    } cases[] = {
        {1, false, 2, 0, {5, 10, 15, 20, 25, 30}},
        {3, false, 0, 0, {(10 + 10 + 30) / 6.0, (10 + 20 + 40) / 6.0, (10 + 30 + 50) / 6.0, (20 + 40 + 60) / 6.0,
                          (30 + 50 + 60) / 6.0, (40 + 60 + 60) / 6.0}},
        {1, true, 1, 1, {50, 100, 150, 200}},
        {2, true, 1, 1, {(100 + 100) / 4.0, (100 + 200) / 4.0, (100 + 300) / 4.0, (200 + 400) / 4.0}},
        {0, false, 0, 0, {5, 10, 15, 20, 25, 30}},
    };
    for (const auto& c : cases) {
        m_cal->m_iLowPassFiltrationWidth = c.width;
        // No expected value is negative, so an element left unwritten would show as -1.
        std::vector<double> out(c.expected.size(), -1.0);
        const auto& profile = c.colour ? rgb : gray;
        EXPECT_EQ(m_cal->LowPassToDoubles(c.colour, c.offset, out.data(), profile.data(),
                                          static_cast<int>(out.size()), 2),
                  c.usedOffset);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_DOUBLE_EQ(out[i], c.expected[i]) << c.width << " " << i;
    }
    std::vector<double> out(6, -1.0);
    // A divisor of 0 must still write all six elements, as zeros.
    m_cal->LowPassToDoubles(false, 0, out.data(), gray.data(), 6, 0);
    EXPECT_EQ(out, std::vector<double>(6, 0.0));  // no division by zero
}

}  // namespace
}  // namespace basiccaltest
