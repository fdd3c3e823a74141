// Inverses and least-squares solutions against OpenCV.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <random>

#include "colourstitchlens/QlnMatrix.h"

namespace {

QlnMatrixT FromMat(const cv::Mat& m)
{
    QlnMatrixT q(static_cast<uint64_t>(m.rows), static_cast<uint64_t>(m.cols));
    for (int i = 0; i < m.rows; ++i)
        for (int j = 0; j < m.cols; ++j)
            q(static_cast<uint64_t>(i), static_cast<uint64_t>(j)) = m.at<double>(i, j);
    return q;
}

TEST(QlnMatrixAgainstOpenCv, InversesOfRandomMatricesAgree)
{
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> v(-10, 10);
    for (int n = 1; n <= 8; ++n)
        for (int trial = 0; trial < 50; ++trial) {
            cv::Mat m(n, n, CV_64F);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    m.at<double>(i, j) = v(rng);
            cv::Mat expected;
            if (cv::invert(m, expected, cv::DECOMP_LU) == 0)
                continue;
            const double norm = cv::norm(expected, cv::NORM_INF);
            QlnMatrixT inv = !FromMat(m);
            ASSERT_EQ(inv.Rows(), static_cast<uint64_t>(n));
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    ASSERT_NEAR(inv.Get(static_cast<uint64_t>(i), static_cast<uint64_t>(j)),
                                expected.at<double>(i, j), 1e-9 * std::max(1.0, norm))
                        << n << " " << trial;
        }
}

TEST(QlnMatrixAgainstOpenCv, NormalEquationsOfA288By3ProblemMatchSvdSolve)
{
    std::mt19937_64 rng(288);
    std::uniform_real_distribution<double> v(0, 255);
    cv::Mat S(288, 3, CV_64F), R(288, 3, CV_64F);
    for (int i = 0; i < 288; ++i)
        for (int j = 0; j < 3; ++j) {
            S.at<double>(i, j) = v(rng);
            R.at<double>(i, j) = v(rng);
        }
    cv::Mat expected;
    ASSERT_TRUE(cv::solve(S, R, expected, cv::DECOMP_SVD));
    const QlnMatrixT s = FromMat(S), r = FromMat(R);
    const QlnMatrixT st = s.Transpose();
    const QlnMatrixT x = (!(st * s)) * (st * r);
    ASSERT_EQ(x.Rows(), 3u);
    ASSERT_EQ(x.Columns(), 3u);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(x.Get(static_cast<uint64_t>(i), static_cast<uint64_t>(j)), expected.at<double>(i, j), 1e-9);
}

}  // namespace
