// The finder on a chart drawn with OpenCV, and its plain means against cv::mean.
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "IT8TestCharts.h"
#include "colourstitchlens/FindIT8.h"

namespace {

// Draws an upright chart with OpenCV at known pixel positions, copies it into a CPicture and runs
// SearchThreshold on it. One test compares the corners and patch values found with the drawn
// geometry and colours. The other adds noise, turns the tolerance mean off and expects the values
// of cv::mean over boxes rebuilt from the finder's own cell centres and steps.
constexpr int kDpi = 100;
constexpr int kCell = 25;  // 0.25 inch

cv::Scalar PatchColour(int k)
{
    // The modulo keeps each channel within 30 to 229, between the frame's 10 and the paper's 235;
    // k = 10 gives 200, 140, 160.
    return cv::Scalar((k * 37) % 200 + 30, (k * 91) % 200 + 30, (k * 53) % 200 + 30);
}

cv::Scalar GrayColour(int n) { const double v = 240 - n * 10; return cv::Scalar(v, v, v); }

// An upright chart: frame of 24 x 16 cells from (100, 150), patches filling their cells.
cv::Mat DrawChart()
{
    cv::Mat m(700, 800, CV_8UC3, cv::Scalar(235, 235, 235));
    const int x0 = 100, y0 = 150;
    for (int r = 1; r <= 12; ++r)
        for (int c = 1; c <= 22; ++c)
            cv::rectangle(m, cv::Rect(x0 + c * kCell, y0 + r * kCell, kCell, kCell), PatchColour((r - 1) * 22 + c - 1),
                          cv::FILLED);
    for (int n = 0; n < 24; ++n)
        cv::rectangle(m, cv::Rect(x0 + n * kCell, y0 + 14 * kCell, kCell, 2 * kCell), GrayColour(n), cv::FILLED);
    // The frame comes last because the gray fields reach its left, right and bottom edges and
    // would paint over its lines.
    const cv::Scalar dark(10, 10, 10);
    cv::rectangle(m, cv::Rect(x0, y0, 24 * kCell, 3), dark, cv::FILLED);
    cv::rectangle(m, cv::Rect(x0, y0 + 16 * kCell - 3, 24 * kCell, 3), dark, cv::FILLED);
    cv::rectangle(m, cv::Rect(x0, y0, 3, 16 * kCell), dark, cv::FILLED);
    cv::rectangle(m, cv::Rect(x0 + 24 * kCell - 3, y0, 3, 16 * kCell), dark, cv::FILLED);
    return m;
}

void ToPicture(const cv::Mat& m, CPicture& pic)
{
    ASSERT_TRUE(it8test::MakePicture(pic, m.cols, m.rows, kDpi, PIC_RGB));
    // Copied row by row since a Mat may pad its rows, while the picture's rows are packed. Channel
    // order stays as drawn, so channel c compares directly.
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(pic.m_Buffer + static_cast<size_t>(y) * m.cols * 3, m.ptr(y), static_cast<size_t>(m.cols) * 3);
}

TEST(FindIT8AgainstOpenCv, ValuesOfADrawnChartAreTheDrawnColours)
{
    const cv::Mat chart = DrawChart();
    CPicture pic;
    ToPicture(chart, pic);
    CFindIT8 f;
    f.m_ptrPic = &pic;
    ASSERT_TRUE(f.SearchThreshold(nullptr));
    EXPECT_NEAR(f.m_ptBlackCorners[0].x, 100, 1);
    EXPECT_NEAR(f.m_ptBlackCorners[0].y, 150, 1);
    EXPECT_NEAR(f.m_ptBlackCorners[2].x, 100 + 24 * kCell - 1, 1);
    EXPECT_NEAR(f.m_ptBlackCorners[2].y, 150 + 16 * kCell - 1, 1);
    for (int k = 0; k < kIT8Patches; ++k) {
        const cv::Scalar e = k < kIT8GrayFirst ? PatchColour(k) : GrayColour(k - kIT8GrayFirst);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(f.m_dMeasuredRGB[k][c], e[c], 1.0) << "patch " << k << " channel " << c;
    }
}

TEST(FindIT8AgainstOpenCv, PlainMeansEqualCvMeanOverTheSameBoxes)
{
    cv::Mat chart = DrawChart();
    // Noise, so that the means are not the drawn values.
    cv::Mat noise(chart.size(), CV_8UC3);
    // The upper bound is exclusive: noise adds at most 8, so even the lightest gray, 240, cannot
    // saturate.
    cv::randu(noise, cv::Scalar(0, 0, 0), cv::Scalar(9, 9, 9));
    chart += noise;
    CPicture pic;
    ToPicture(chart, pic);
    CFindIT8 f;
    f.m_ptrPic = &pic;
    f.m_bToleranceMean = false;
    ASSERT_TRUE(f.SearchThreshold(nullptr));
    // Half sizes, truncated: a 25 pixel step gives 6, a box 13 pixels wide.
    const int hw = static_cast<int>((f.m_dColStep.x + f.m_dRowStep.x) * 0.25);
    const int hh = static_cast<int>((f.m_dColStep.y + f.m_dRowStep.y) * 0.25);
    const int hh14 = static_cast<int>((f.m_dColStep.y + f.m_dRowStep.y) * 3 * 0.25);
    for (int k = 0; k < kIT8Patches; ++k) {
        const bool grayRow = k >= kIT8GrayFirst;
        // Patch 100 lies in row 5, column 13.
        const IT8Point c = grayRow ? f.m_ptCellCenter[14][k - kIT8GrayFirst] : f.m_ptCellCenter[k / 22 + 1][k % 22 + 1];
        const int h = grayRow ? hh14 : hh;
        const cv::Scalar m = cv::mean(chart(cv::Rect(c.x - hw, c.y - h, 2 * hw + 1, 2 * h + 1)));
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(f.m_dMeasuredRGB[k][ch], m[ch], 1e-9) << k;
    }
}

}  // namespace
