// The reference file reader against Little CMS's CGATS parser, and the
// least-squares matrix against OpenCV's SVD solver, on the same data.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <opencv2/core.hpp>

#include "ColourCalibrationRig.h"

namespace mcctest {
namespace {

// Both readers get the same file, once with each line end, and every number must match exactly.
// Values are fetched from the other parser by patch name, so a row stored under the wrong name
// shows up as a difference.
TEST_F(ColourCalibrationTest, RawTableEqualsLittleCmsReading)
{
    for (const char* eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        const std::string path = RefFile(CgatsText(ChartRecords(), eol));
        CMatrixColorCalibration mcc;
        ASSERT_TRUE(mcc.LoadIT8RefFile(path.c_str()));
        cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, path.c_str());
        ASSERT_NE(it8, nullptr);
        ASSERT_EQ(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"), mcc.m_iRefCount);
        const char* fields[] = {"XYZ_X", "XYZ_Y", "XYZ_Z", "LAB_L", "LAB_A", "LAB_B"};
        for (int i = 0; i < mcc.m_iRefCount; ++i) {
            const ColorPatch& p = mcc.m_pRefTable[static_cast<size_t>(i)];
            // The order must match the field names above, as both arrays share the index f.
            const float ours[] = {p.X, p.Y, p.Z, p.L, p.a, p.b};
            for (int f = 0; f < 6; ++f) {
                const double theirs = cmsIT8GetDataDbl(it8, p.name, fields[f]);
                // The other parser returns doubles. Rounding them to float first makes an exact
                // comparison possible.
                EXPECT_EQ(ours[f], static_cast<float>(theirs)) << p.name << " " << fields[f];
            }
        }
        cmsIT8Free(it8);
    }
}

TEST_F(ColourCalibrationTest, MatrixBeforeNormalisingEqualsSvdSolution)
{
    const double mix[3][3] = {{0.85, 0.1, 0.02}, {0.07, 0.9, 0.05}, {0.03, 0.12, 0.8}};
    // The noise added below runs from -1.5 to 1.5 in steps of 0.3: k = 1, c = 2 gives 13 % 11 - 5
    // = -3, so -0.9.
    FillMeasured(m_finder, mix);
    // Some noise so that the fit is not exact.
    for (int k = 0; k < kIT8Patches; ++k)
        for (int c = 0; c < 3; ++c)
            m_finder.m_dMeasuredRGB[k][c] += ((k * 7 + c * 3) % 11 - 5) * 0.3;
    ASSERT_TRUE(m_mcc.Calculate_ColorAccuracy(&m_finder, RefFile(CgatsText(ChartRecords())).c_str(), 1, 300));
    const int n = m_mcc.m_iDataCount;
    ASSERT_EQ(n, kIT8Patches);
    cv::Mat S(n, 3, CV_64F), R(n, 3, CV_64F), M;
    for (int i = 0; i < n; ++i) {
        const ColorPatch& s = m_mcc.m_pScanData[static_cast<size_t>(i)];
        const ColorPatch& r = m_mcc.m_pRefData[static_cast<size_t>(i)];
        S.at<double>(i, 0) = s.R;
        S.at<double>(i, 1) = s.G;
        S.at<double>(i, 2) = s.B;
        R.at<double>(i, 0) = r.R;
        R.at<double>(i, 1) = r.G;
        R.at<double>(i, 2) = r.B;
    }
    // Solves S * M = R in the least-squares sense: one row per patch, one column of M per
    // reference channel.
    ASSERT_TRUE(cv::solve(S, R, M, cv::DECOMP_SVD));
    // m_matM is compared and not m_dCscMatrix, which is transposed and may be normalised. Both
    // sides here have scan channels as rows.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m_mcc.m_matM.Get(static_cast<uint64_t>(i), static_cast<uint64_t>(j)), M.at<double>(i, j),
                        1e-9)
                << i << j;
}

}  // namespace
}  // namespace mcctest
