// The column signal-to-noise analysis on pictures drawn by the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "errors/ErrorTables.h"
#include "measure/SnrColumnAnalysis.h"
#include "pictures/Picture.h"

namespace {

// The analysis returns its errors already passed through ToQlnResult, so the tests convert an
// error number the same way before comparing.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

constexpr double kInf = std::numeric_limits<double>::infinity();

// A picture whose camera pixel counts are `cameras`; every byte from
// value(row, column, plane).
template <class Value>
void Draw(CPicture& picture, int type, int rows, const std::vector<int>& cameras, Value value)
{
    int width = 0;
    for (const int w : cameras)
        width += w;
    // A failed ASSERT_TRUE leaves only Draw, not the test that called it; the test then goes on
    // with a picture that was not drawn.
    ASSERT_TRUE(picture.CreateFilled(600, width, rows, type, 0, 0, 0));
    // All eight counts are written, with 0 for the cameras not listed, so a picture that is drawn
    // again keeps no count from an earlier, wider layout.
    for (int c = 0; c < 8; ++c)
        picture.SetCameraPixels(c, c < static_cast<int>(cameras.size()) ? cameras[static_cast<size_t>(c)] : 0);
    const int bpp = picture.GetBytesPerPixel();
    // Rows are packed without padding: byte k of column x lies at (row * width + x) * bpp + k. The
    // row is widened to 64 bits before it is multiplied.
    for (int row = 0; row < rows; ++row)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < bpp; ++k)
                picture.m_Buffer[(static_cast<int64_t>(row) * width + x) * bpp + k] =
                    static_cast<uint8_t>(value(row, x, k));
}

// Each test gets a new fixture. Results pile up in an analysis from call to call, so tests that
// loop over cases make their own object per case and share only the picture.
struct SnrTest : ::testing::Test {
    CPicture m_picture;
    CSnrColumnAnalysis m_snr;
    void SetUp() override { m_snr.m_pPicture = &m_picture; }
};

TEST_F(SnrTest, AlternatingRowsGiveTheirRatio)
{
    // Mean 205, deviation 5: 20 log10(41).
    Draw(m_picture, PIC_GRAY, 8, {40}, [](int row, int, int) { return row % 2 == 0 ? 200 : 210; });
    m_snr.m_iCameraCount = 1;
    ASSERT_EQ(m_snr.Analyse(0), 0);
    ASSERT_EQ(m_snr.m_SnrLists[3].size(), 40u);
    // Four rows of 200 and four of 210 deviate by exactly 5 when divided by all 8 rows. Dividing
    // by 7 would give 5.35 and a ratio near 31.68, far outside the tolerance.
    EXPECT_NEAR(m_snr.m_SnrLists[3][17], 32.2557, 5e-5);
    EXPECT_NEAR(m_snr.m_CameraPercentile[0][3], 32.2557, 5e-5);
    EXPECT_NEAR(m_snr.m_dPlaneMax[0], 32.2557, 5e-5);
    // Gray goes to list 3 alone; the lists of the three colour planes stay empty and their
    // percentiles keep the marker for not measured.
    EXPECT_TRUE(m_snr.m_SnrLists[0].empty());
    EXPECT_DOUBLE_EQ(m_snr.m_CameraPercentile[0][0], CSnrColumnAnalysis::kNotMeasured);
}

TEST_F(SnrTest, ColumnsWithoutNoiseAreInfinite)
{
    struct Case {
        const char* what;
        int rows;
        int value;
    };
    // A single row and a constant column both have deviation 0. Black also has mean 0, where a
    // plain division 0 / 0 would give NaN, which equals nothing; infinity is wanted there too.
    const std::vector<Case> cases = {{"one row", 1, 77}, {"constant", 50, 200}, {"black", 50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSnrColumnAnalysis snr;
        snr.m_pPicture = &m_picture;
        snr.m_iCameraCount = 2;
        Draw(m_picture, PIC_RGB, c.rows, {30, 30}, [&](int, int, int) { return c.value; });
        ASSERT_EQ(snr.Analyse(1), 0);
        for (int t = 0; t < 3; ++t)
            for (const double v : snr.m_SnrLists[static_cast<size_t>(t)])
                EXPECT_EQ(v, kInf);
        EXPECT_EQ(snr.m_CameraPercentile[1][2], kInf);
        EXPECT_EQ(snr.m_CameraWorst[0][0], kInf);
    }
}

TEST_F(SnrTest, PercentileIsTheValueAtOneTwentiethOfTheSortedColumns)
{
    // The index is columns / 20 rounded down: 19 gives 0, 20 gives 1, 40 gives 2. The pair 19 and
    // 20 pins the place where it first moves off the smallest ratio.
    struct Case {
        int columns;
        int index;  // of the ascending ratios
    };
    for (const Case c : {Case{19, 0}, Case{20, 1}, Case{40, 2}}) {
        SCOPED_TRACE(c.columns);
        CSnrColumnAnalysis snr;
        snr.m_pPicture = &m_picture;
        snr.m_iCameraCount = 2;
        // Camera B: column j alternates by j + 1 around 128 (its ratio falls
        // with j), in reversed order.
        Draw(m_picture, PIC_GRAY, 4, {5, c.columns}, [&](int row, int x, int) {
            // Camera A's five columns all deviate by 1. In camera B the first column, x = 5, gets
            // j = columns - 1 and so the largest deviation; with 40 columns the bytes run from 88
            // to 168.
            const int j = x < 5 ? 0 : c.columns - 1 - (x - 5);
            return row % 2 == 0 ? 128 - (j + 1) : 128 + (j + 1);
        });
        ASSERT_EQ(snr.Analyse(0), 0);
        // Ascending ratios mean descending deviations, so entry `index` has deviation columns -
        // index. For 20 columns that is 19, and 20 log10(128 / 19) is about 16.57.
        const double expected = 20.0 * std::log10(128.0 / (c.columns - c.index));
        EXPECT_NEAR(snr.m_CameraPercentile[1][3], expected, 1e-9);
        EXPECT_NEAR(snr.m_CameraWorst[1][3], 20.0 * std::log10(128.0 / c.columns), 1e-9);
        // The expected mean averages the logarithmic ratios themselves; it is not the logarithm of
        // an averaged ratio.
        double mean = 0;
        for (int j = 0; j < c.columns; ++j)
            mean += 20.0 * std::log10(128.0 / (j + 1));
        EXPECT_NEAR(snr.m_CameraMean[1][3], mean / c.columns, 1e-9);
    }
}

TEST_F(SnrTest, ColourAfterGrayAppendsAndARepeatKeepsTheFirstStatistics)
{
    m_snr.m_iCameraCount = 1;
    Draw(m_picture, PIC_GRAY, 6, {10}, [](int row, int, int) { return row % 2 == 0 ? 100 : 110; });
    ASSERT_EQ(m_snr.Analyse(0), 0);
    const double gray = m_snr.m_CameraPercentile[0][3];
    // Plane k alternates between 100 and 102 + 2k: mean 101 + k, deviation k + 1, so each plane
    // has its own ratio and mixed-up planes would show.
    Draw(m_picture, PIC_RGB, 6, {10}, [](int row, int, int k) { return row % 2 == 0 ? 100 : 100 + 2 * (k + 1); });
    ASSERT_EQ(m_snr.Analyse(1), 0);
    EXPECT_DOUBLE_EQ(m_snr.m_CameraPercentile[0][3], gray);
    EXPECT_EQ(m_snr.m_SnrLists[3].size(), 10u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m_snr.m_SnrLists[static_cast<size_t>(k)].size(), 10u);
        EXPECT_NEAR(m_snr.m_CameraPercentile[0][static_cast<size_t>(k)], 20.0 * std::log10((100.0 + k + 1) / (k + 1)), 1e-9);
    }
    // The same table again: ten more values, the statistics of the first ten.
    Draw(m_picture, PIC_RGB, 6, {10}, [](int row, int, int) { return row % 2 == 0 ? 100 : 150; });
    ASSERT_EQ(m_snr.Analyse(1), 0);
    EXPECT_EQ(m_snr.m_SnrLists[0].size(), 20u);
    // The second colour picture has mean 125 and deviation 25, but the percentile must still be
    // that of the first one, 101 / 1. Only m_ColumnSnr follows the latest call.
    EXPECT_NEAR(m_snr.m_CameraPercentile[0][0], 20.0 * std::log10(101.0), 1e-9);
    EXPECT_NEAR(m_snr.m_ColumnSnr[0][3], 20.0 * std::log10(125.0 / 25.0), 1e-9);
}

TEST_F(SnrTest, BadPicturesAreRefusedOrReadOnlyWhereTheyHoldData)
{
    CPicture empty;
    m_snr.m_pPicture = &empty;
    // A picture without content and a null picture pointer give the same error, whichever table is
    // asked for.
    EXPECT_EQ(m_snr.Analyse(0), Code(kErrorSnrNoWidth));
    m_snr.m_pPicture = nullptr;
    EXPECT_EQ(m_snr.Analyse(1), Code(kErrorSnrNoWidth));

    // Camera counts beyond the picture, a height beyond its data.
    m_snr.m_pPicture = &m_picture;
    m_snr.m_iCameraCount = 3;
    // The data is 4 rows of 16 bytes. The next lines raise only the claimed sizes, so the analysis
    // has to limit itself to what the buffer holds.
    Draw(m_picture, PIC_GRAY, 4, {10, 6}, [](int row, int, int) { return row % 2 == 0 ? 50 : 60; });
    m_picture.SetCameraPixels(1, 5000);
    m_picture.m_iHeight = 4000;
    ASSERT_EQ(m_snr.Analyse(0), 0);
    EXPECT_EQ(m_snr.m_iRows, 4);
    // Camera 1 claims 5000 columns but is measured on the 6 that remain after camera 0: mean 55,
    // deviation 5, ratio 11. Nothing is left for the third camera, which stays not measured.
    EXPECT_NEAR(m_snr.m_CameraPercentile[1][3], 20.0 * std::log10(11.0), 1e-9);
    EXPECT_DOUBLE_EQ(m_snr.m_CameraPercentile[2][3], CSnrColumnAnalysis::kNotMeasured);
}

// The squares of one column add up to 20000 * 65025 + 20000 * 64516 = 2,590,820,000, above the
// signed 32-bit limit of 2,147,483,647.
TEST_F(SnrTest, SumsHoldMoreRowsThanThirtyTwoBitsCould)
{
    // 40 000 rows of 255 and 254: 32-bit sums of squares would overflow.
    Draw(m_picture, PIC_GRAY, 40000, {4}, [](int row, int, int) { return row % 2 == 0 ? 255 : 254; });
    m_snr.m_iCameraCount = 1;
    ASSERT_EQ(m_snr.Analyse(0), 0);
    EXPECT_NEAR(m_snr.m_SnrLists[3][0], 20.0 * std::log10(254.5 / 0.5), 1e-6);
}

TEST_F(SnrTest, EveryColumnAgreesWithThePopulationDeviation)
{
    // The fixed seed makes a run repeatable. The exact noise does not matter, because the expected
    // values are computed from the same picture.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> sigma(64);
    for (size_t j = 0; j < sigma.size(); ++j)
        sigma[j] = 0.5 + 0.1 * static_cast<double>(j);
    Draw(m_picture, PIC_RGB, 300, {32, 32}, [&](int, int x, int k) {
        return std::lround(std::clamp(120.0 + 30 * k + sigma[static_cast<size_t>(x)] * noise(random), 0.0, 255.0));
    });
    m_snr.m_iCameraCount = 2;
    ASSERT_EQ(m_snr.Analyse(1), 0);
    // The matrix only wraps m_Buffer without copying it, so the picture must stay alive and
    // unchanged until split has made the planes.
    const cv::Mat image(m_picture.m_iHeight, m_picture.m_iWidth, CV_8UC3, m_picture.m_Buffer);
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < image.cols; ++x) {
            cv::Scalar mean;
            cv::Scalar deviation;
            // meanStdDev divides by the number of rows, not by one less, which is the deviation
            // the analysis must use.
            cv::meanStdDev(planes[static_cast<size_t>(k)].col(x), mean, deviation);
            // Entry x of a plane's list is picture column x, straight across the border between
            // the two cameras at column 32.
            EXPECT_NEAR(m_snr.m_SnrLists[static_cast<size_t>(k)][static_cast<size_t>(x)],
                        20.0 * std::log10(mean[0] / deviation[0]), 1e-6)
                << "plane " << k << " column " << x;
        }
}

}  // namespace
