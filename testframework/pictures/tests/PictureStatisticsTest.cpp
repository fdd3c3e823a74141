// Statistics of picture areas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PictureTestSupport.h"

using namespace pictest;

namespace {

// A 48-bit picture whose samples are the 8-bit ones of `rgb` times 256 plus `low`.
void Make48(CPicture& p48, const CPicture& rgb, uint16_t low)
{
    // The description is copied first and its type then overwritten; in the other order the copy
    // would bring back the 8-bit type.
    p48.CopyDescription(rgb);
    p48.m_PicData = PIC_RGB48;
    // Each sample doubles from one byte to two. The LL suffix makes the product 64 bits wide
    // before it reaches Alloc.
    p48.Alloc(2LL * rgb.m_iReceived);
    p48.m_iReceived = p48.m_iLength;
    for (int i = 0; i < rgb.m_iReceived; ++i) {
        // The sum fits 16 bits as long as low is at most 255: 255 * 256 + 255 = 65535. A sample of
        // 10 with low = 128 becomes 2688, which is 10.5 on the 8-bit scale.
        const uint16_t v = static_cast<uint16_t>(rgb.m_Buffer[i] * 256 + low);
        // Copying bytes stores the sample in the machine's own byte order and needs no aligned
        // buffer.
        std::memcpy(p48.m_Buffer + 2 * i, &v, 2);
    }
}

TEST(PictureStatistics, AreaAverageOfEachType)
{
    CPicture gray;
    Make(gray, PIC_GRAY, 3, 2, {10, 20, 30, 40, 50, 60});
    double r, g, b, m;
    ASSERT_TRUE(gray.GetAreaAverage(0, 1, 2, 1, r, g, b));
    EXPECT_DOUBLE_EQ(r, (20 + 30 + 50 + 60) / 4.0);
    EXPECT_DOUBLE_EQ(b, r);
    ASSERT_TRUE(gray.GetAreaAverage(1, 0, 0, 1, m));
    EXPECT_DOUBLE_EQ(m, 40);  // one pixel
    // GetAverageGray takes column, line, width and height instead of edges. Here that is the one
    // pixel with value 60; a width of 2 would reach column 3 and gives -1.
    EXPECT_EQ(gray.GetAverageGray(2, 1, 1, 1), 60);
    EXPECT_EQ(gray.GetAverageGray(2, 1, 2, 1), -1);

    CPicture rgb;
    Make(rgb, PIC_RGB, 2, 1, {10, 20, 30, 11, 21, 33});
    ASSERT_TRUE(rgb.GetAreaAverage(0, 0, 1, 0, r, g, b));
    EXPECT_DOUBLE_EQ(r, 10.5);
    EXPECT_DOUBLE_EQ(g, 20.5);
    EXPECT_DOUBLE_EQ(b, 31.5);
    ASSERT_TRUE(rgb.GetMeanValue(0, 0, 1, 0, m));
    // The mean over the channels: (10.5 + 20.5 + 31.5) / 3, about 20.83. GetAverageGray cuts the
    // same value down to 20.
    EXPECT_DOUBLE_EQ(m, 62.5 / 3.0 * 1.0);
    EXPECT_EQ(rgb.GetAverageGray(0, 0, 2, 1), 20);

    CPicture p48;
    Make48(p48, rgb, 128);
    ASSERT_TRUE(p48.GetAreaAverage(0, 0, 1, 0, r, g, b));
    // Averages of 48-bit pictures are reported on the 8-bit scale, so the added 128 appears as 128
    // / 256 = 0.5.
    EXPECT_DOUBLE_EQ(r, 10.5 + 0.5);
    EXPECT_DOUBLE_EQ(b, 31.5 + 0.5);
}

struct BadRect {
    int top, left, right, bottom;
};

TEST(PictureStatistics, RectanglesOutsideThePictureAreRefused)
{
    CPicture pic;
    Ramp(pic, PIC_RGB, 4, 3);
    const BadRect bad[] = {{-1, 0, 3, 2}, {0, -1, 3, 2}, {0, 0, 4, 2}, {0, 0, 3, 3}, {2, 0, 3, 1}, {0, 3, 2, 2}};
    for (const BadRect& c : bad) {
        // Starting from 0 shows that a refused call writes -1 to its outputs instead of leaving
        // them alone.
        double r = 0, g = 0, b = 0, m = 0;
        EXPECT_FALSE(pic.GetAreaAverage(c.top, c.left, c.right, c.bottom, r, g, b));
        EXPECT_EQ(r, -1);
        EXPECT_EQ(b, -1);
        EXPECT_FALSE(pic.GetChannelStdDev(c.top, c.left, c.right, c.bottom, r, g, b));
        EXPECT_FALSE(pic.GetBrightestMeansRGB(10, c.top, c.left, c.right, c.bottom, r, g, b));
        EXPECT_FALSE(pic.GetSignalToNoise(c.top, c.left, c.right, c.bottom, m));
        CPicture::ValueHistograms h;
        EXPECT_FALSE(pic.GetValueHistograms(c.top, c.left, c.right, c.bottom, h));
    }
    // Lines not yet received are outside too.
    pic.m_iReceived = 4 * 3;
    double r, g, b;
    EXPECT_FALSE(pic.GetAreaAverage(0, 0, 3, 1, r, g, b));
    EXPECT_TRUE(pic.GetAreaAverage(0, 0, 3, 0, r, g, b));
    CPicture empty;
    EXPECT_FALSE(empty.GetAreaAverage(0, 0, 0, 0, r, g, b));
    EXPECT_EQ(empty.GetPercentBelow(100), 0);
    CPicture undefined;
    undefined.CopyDescription(pic);
    undefined.m_PicData = PIC_UNDEFINED;
    // An undefined pixel type yields 0, which differs from the -1 for a rectangle that leaves the
    // picture.
    EXPECT_EQ(undefined.GetAverageGray(0, 0, 1, 1), 0);
}

TEST(PictureStatistics, MeanOfBrightest)
{
    std::vector<uint8_t> values(100, 100);
    // Sets the five separate positions 0, 17, 34, 51 and 68.
    for (int i = 0; i < 5; ++i)
        values[static_cast<size_t>(i * 17)] = 255;
    CPicture pic;
    Make(pic, PIC_GRAY, 10, 10, values);
    double m;
    // Ten percent asks for 10 pixels, but histogram bins are taken whole: after the five at 255,
    // all 95 at 100 join in. That gives (5 * 255 + 95 * 100) / 100 = 107.75, not the 177.5 of
    // exactly ten pixels.
    ASSERT_TRUE(pic.GetMeanOfBrightest(10, 0, 0, 9, 9, m));
    EXPECT_DOUBLE_EQ(m, 107.75);
    ASSERT_TRUE(pic.GetMeanOfBrightest(0.5, 0, 0, 9, 9, m));
    EXPECT_DOUBLE_EQ(m, 0.0);  // k = 0
    CPicture black;
    Make(black, PIC_GRAY, 2, 2, {0, 0, 0, 0});
    ASSERT_TRUE(black.GetMeanOfBrightest(50, 0, 0, 1, 1, m));
    EXPECT_DOUBLE_EQ(m, 0.0);  // bin 0 is never taken
    double r, g, b;
    EXPECT_FALSE(pic.GetBrightestMeansRGB(10, 0, 0, 9, 9, r, g, b));
    CPicture rgb;
    Make(rgb, PIC_RGB, 2, 1, {200, 10, 7, 100, 20, 7});
    // Half of two pixels is one, chosen separately per channel: red comes from the first pixel,
    // green from the second. Both blues share one bin, which leaves the mean at 7.
    ASSERT_TRUE(rgb.GetBrightestMeansRGB(50, 0, 0, 1, 0, r, g, b));
    EXPECT_DOUBLE_EQ(r, 200);
    EXPECT_DOUBLE_EQ(g, 20);
    EXPECT_DOUBLE_EQ(b, 7);
}

TEST(PictureStatistics, TrimmedAverage)
{
    CPicture pic;
    Make(pic, PIC_GRAY, 5, 1, {100, 100, 100, 100, 250});
    double r, g, b;
    // The mean is 130 and no sample equals it, so tolerance 0 keeps nothing. The call still
    // succeeds, and -1 marks the channel as having no average.
    ASSERT_TRUE(pic.GetTrimmedAreaAverage(0, 0, 4, 0, 0, r, g, b));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(b, -1);
    ASSERT_TRUE(pic.GetTrimmedAreaAverage(0, 0, 4, 0, 50, r, g, b));  // mean 130: keeps the 100s
    EXPECT_DOUBLE_EQ(r, 100);
    // Unlike GetAreaAverage, a rectangle with left beyond right succeeds here with -1; only one
    // that leaves the picture returns false.
    ASSERT_TRUE(pic.GetTrimmedAreaAverage(0, 3, 2, 0, 50, r, g, b));  // empty rectangle
    EXPECT_EQ(r, -1);
    EXPECT_FALSE(pic.GetTrimmedAreaAverage(0, 0, 5, 0, 50, r, g, b));
    CPicture rgb;
    Make(rgb, PIC_RGB, 2, 1, {10, 20, 30, 12, 20, 90});
    CPicture p48;
    Make48(p48, rgb, 0);
    // The red samples lie 1 from their mean 11, which is 256 in 16-bit units and would fail an
    // unscaled tolerance of 2. The blue samples lie 30 from their mean 60, so none is kept.
    ASSERT_TRUE(p48.GetTrimmedAreaAverage(0, 0, 1, 0, 2, r, g, b));  // tolerance scaled by 256
    EXPECT_DOUBLE_EQ(r, 11);
    EXPECT_DOUBLE_EQ(g, 20);
    EXPECT_EQ(b, -1);
}

TEST(PictureStatistics, DeviationsAreExactForUniformAreas)
{
    CPicture gray;
    // The squares add up to 173 * 173 * 1000000, about 3e10, which is beyond 32 bits. The result
    // must still be exactly 0, with no rounding left over.
    ASSERT_TRUE(gray.CreateFilled(300, 1000, 1000, PIC_GRAY, 0, 173, 0));
    double d;
    ASSERT_TRUE(gray.GetGrayStdDev(0, 0, 999, 999, d));
    EXPECT_EQ(d, 0.0);
    Make(gray, PIC_GRAY, 4, 1, {1, 2, 3, 4});
    ASSERT_TRUE(gray.GetGrayStdDev(0, 0, 3, 0, d));
    // The mean is 2.5 and the squared deviations add up to 5, divided by n - 1 = 3.
    EXPECT_DOUBLE_EQ(d, std::sqrt(5.0 / 3.0));
    // One pixel leaves n - 1 = 0, so the deviation is not a number although the call returns true.
    // Callers have to check for it.
    ASSERT_TRUE(gray.GetGrayStdDev(0, 0, 0, 0, d));
    EXPECT_TRUE(std::isnan(d));
    double r, g, b;
    EXPECT_FALSE(gray.GetChannelStdDev(0, 0, 3, 0, r, g, b));
    CPicture rgb;
    Make(rgb, PIC_RGB, 2, 1, {0, 5, 9, 10, 5, 9});
    ASSERT_TRUE(rgb.GetChannelStdDev(0, 0, 1, 0, r, g, b));
    EXPECT_DOUBLE_EQ(r, std::sqrt(50.0));
    EXPECT_EQ(g, 0.0);
    CPicture p48;
    Make48(p48, rgb, 0);
    ASSERT_TRUE(p48.GetChannelStdDev(0, 0, 1, 0, r, g, b));
    // The deviation too is brought back to the 8-bit scale, so it equals that of the RGB source.
    EXPECT_DOUBLE_EQ(r, std::sqrt(50.0));
}

TEST(PictureStatistics, SignalToNoiseOfUniformGray)
{
    CPicture pic;
    ASSERT_TRUE(pic.CreateFilled(300, 10, 10, PIC_GRAY, 0, 200, 0));
    double db;
    ASSERT_TRUE(pic.GetSignalToNoise(0, 0, 9, 9, db));
    // A uniform area would divide by a zero deviation. The figure instead corresponds to a
    // deviation of 0.001, which gives 20 * log10(200000), about 106 dB.
    EXPECT_NEAR(db, -20 * std::log10(0.001 / 200), 1e-6);
    EXPECT_NEAR(db, 106.0, 0.05);
    EXPECT_TRUE(pic.GetSignalToNoise(0, 0, 10, 9, db));  // the mean fails: figure 0, true
    EXPECT_EQ(db, 0.0);
    CPicture rgb;
    Make(rgb, PIC_RGB, 2, 1, {100, 0, 0, 110, 0, 0});
    ASSERT_TRUE(rgb.GetSignalToNoise(0, 0, 1, 0, db));
    // Red has mean 105 and both pixels lie 5 away. The ratio is taken per pixel against its own
    // value, about 26.0 and 26.9 dB, and the decibels are averaged. The all-zero green and blue
    // add nothing.
    EXPECT_NEAR(db, -(20 * std::log10(5.0 / 100) + 20 * std::log10(5.0 / 110)) / 2, 1e-9);
}

TEST(PictureStatistics, PercentBelowCountsEveryChannelByte)
{
    CPicture rgb;
    Make(rgb, PIC_RGB, 2, 1, {0, 0, 0, 0, 200, 200});
    // Four of the six bytes are below 100, and 66.7 percent is cut to 66.
    EXPECT_EQ(rgb.GetPercentBelow(100), 66);
    CPicture gray;
    Make(gray, PIC_GRAY, 4, 1, {0, 50, 100, 150});
    // The limit itself does not count as below: only 0 and 50 do, two of four.
    EXPECT_EQ(gray.GetPercentBelow(100), 50);
}

TEST(PictureStatistics, HistogramCountsDoNotWrap)
{
    CPicture pic;
    // 80000 equal pixels exceed 65535, so a 16-bit counter would wrap.
    ASSERT_TRUE(pic.CreateFilled(300, 400, 200, PIC_GRAY, 0, 9, 0));
    pic.m_Buffer[5] = 3;
    CPicture::ValueHistograms h;
    ASSERT_TRUE(pic.GetValueHistograms(0, 0, 399, 199, h));
    ASSERT_EQ(h[0].size(), 2u);
    // Entries come in ascending order of value, and values that do not occur have no entry.
    EXPECT_EQ(h[0][0].value, 3);
    EXPECT_EQ(h[0][0].count, 1u);
    EXPECT_EQ(h[0][1].value, 9);
    EXPECT_EQ(h[0][1].count, 80000u - 1);
    // A gray picture fills only the first of the three lists.
    EXPECT_TRUE(h[1].empty());
    CPicture rgb;
    Make(rgb, PIC_RGB, 2, 1, {1, 2, 3, 1, 5, 3});
    CPicture p48;
    Make48(p48, rgb, 7);
    ASSERT_TRUE(p48.GetValueHistograms(0, 0, 1, 0, h));
    ASSERT_EQ(h[1].size(), 2u);
    // Histograms keep the full 16-bit values, unlike the averages: green 2 and 5 become 519 and
    // 1287.
    EXPECT_EQ(h[1][1].value, 5 * 256 + 7);
    EXPECT_EQ(h[2][0].count, 2u);
}

TEST(PictureStatistics, ColumnProfiles)
{
    CPicture gray;
    Make(gray, PIC_GRAY, 3, 2, {10, 20, 30, 11, 21, 31});
    // Old contents must be replaced by the profile, not extended.
    std::vector<float> p = {1, 2, 3, 4, 5};
    // The arguments are column, line, width and height. Each entry is the mean down one column:
    // (20 + 21) / 2 and (30 + 31) / 2.
    ASSERT_TRUE(gray.GetColumnProfile(1, 0, 2, 2, p));
    EXPECT_EQ(p, (std::vector<float>{20.5f, 30.5f}));
    // Column 2 with width 2 would need column 3. The call fails and also empties the vector, so no
    // stale profile remains.
    EXPECT_FALSE(gray.GetColumnProfile(2, 0, 2, 2, p));
    EXPECT_TRUE(p.empty());
    CPicture rgb;
    Make(rgb, PIC_RGB, 2, 2, {1, 2, 3, 4, 5, 6, 3, 4, 5, 6, 7, 8});
    std::vector<float> r, g, b;
    ASSERT_TRUE(rgb.GetColumnProfileRGB(0, 0, 2, 2, r, g, b));
    EXPECT_EQ(r, (std::vector<float>{2, 5}));
    EXPECT_EQ(b, (std::vector<float>{4, 7}));
    // The single-channel profile refuses a colour picture.
    EXPECT_FALSE(rgb.GetColumnProfile(0, 0, 1, 1, p));
}

TEST(PictureStatistics, BlockDifference)
{
    CPicture pic;
    Ramp(pic, PIC_RGB, 20, 20);
    double d = -1;
    ASSERT_TRUE(pic.GetBlockDifference(5, 8, 8, 8, 8, d));
    EXPECT_EQ(d, 0.0);
    ASSERT_TRUE(pic.GetBlockDifference(1, 3, 3, 4, 3, d));  // one pixel pair: 7 in each channel
    EXPECT_DOUBLE_EQ(d, std::sqrt(3.0 * 49));
    // Both blocks hang over a corner of the picture. The value is not fixed here, only that the
    // call succeeds and the result is not negative.
    ASSERT_TRUE(pic.GetBlockDifference(3, 0, 0, 19, 19, d));  // reaches outside: no read beyond the data
    EXPECT_GE(d, 0.0);
}

// Blocks inside the picture are summed from the buffer directly; they must
// give exactly what the pixel-by-pixel walk gives, for gray and colour.
TEST(PictureStatistics, BlockDifferenceInsideEqualsThePixelWalk)
{
    for (int type : {PIC_RGB, PIC_GRAY}) {
        CPicture pic;
        ASSERT_TRUE(pic.CreateFilled(300, 40, 30, type, 0, 0, 0));
        uint32_t seed = 7;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // The unsigned product wraps in a defined way, so the sequence is repeatable. The
                // lowest byte is not used because the low bits of such a generator repeat quickly.
                seed = seed * 1103515245u + 12345u;
                pic.SetPixel(x, y, static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16),
                             static_cast<uint8_t>(seed >> 8));
            }
        const struct {
            int size, x1, y1, x2, y2;
        } cases[] = {{15, 7, 7, 32, 22}, {15, 20, 14, 21, 15}, {5, 2, 2, 37, 27}, {1, 0, 0, 39, 29}, {4, 10, 10, 12, 9}};
        for (const auto& c : cases) {
            // An even size is widened to the next odd one: size 4 gives h = 2 and a block of 5 by
            // 5.
            const int h = c.size / 2;
            uint8_t r1, g1, b1, r2, g2, b2;
            double sum = 0;
            for (int j = -h; j <= h; ++j)
                for (int i = -h; i <= h; ++i) {
                    ASSERT_TRUE(pic.GetPixel(c.x1 + i, c.y1 + j, r1, g1, b1));
                    ASSERT_TRUE(pic.GetPixel(c.x2 + i, c.y2 + j, r2, g2, b2));
                    sum += (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
                }
            double d = -1;
            ASSERT_TRUE(pic.GetBlockDifference(c.size, c.x1, c.y1, c.x2, c.y2, d));
            // The root of the sum is divided by the number of pixels; it is not the root of the
            // mean. Exact comparison works because the sum consists of whole numbers far below the
            // precision limit of a double.
            EXPECT_EQ(d, std::sqrt(sum) / ((2.0 * h + 1) * (2 * h + 1))) << type << " " << c.size << " " << c.x1;
        }
    }
}

}  // namespace
