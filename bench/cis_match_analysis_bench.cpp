// The CIS match analysis of a 12 000 x 4 000 colour scan (six cameras of
// 2 000 pixels at 200 dpi, the ramp sheet drawn by the tests' generator):
// the line searches, the six patches' means and the column profiles of the
// three channels, against cv::reduce (REDUCE_SUM into CV_32S) of the same
// six row bands over the whole width plus the division into doubles. One
// thread; the two sides alternate; the note gives the median of the paired
// ratios (ours / OpenCV, goal: at most 2) and its spread.
//
//   qln_bench_cis_match_analysis [rounds]
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CisMatchPictures.h"
#include "checkbench/match/CisMatchTest.h"
#include "paired_timing.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    constexpr int kCameras = 6, kPixels = 2000, kLines = 4000, kDpi = 200;
    cv::setNumThreads(1);

    qln::checkbench::CCIS_Match_Test test;
    cismatchtest::MakeScan(test.m_Picture, cismatchtest::Sheet{},
                           std::vector<cismatchtest::CameraLook>(kCameras), kPixels, kLines, kDpi);
    auto ours = [&] {
        test.ClearSums();
        test.Analyse(kCameras);
    };
    ours();
    for (int c = 0; c < kCameras; ++c)
        if (!test.m_bFound[c]) {
            std::printf("camera %d not found\n", c);
            return 1;
        }

    const int width3 = kCameras * kPixels * 3;
    const cv::Mat picture(kLines, width3, CV_8U, test.m_Picture.m_Buffer);
    const int first = test.m_iFirstLine[0];
    const int step = (test.m_iLastLine[0] - first) / 18;
    const int half = kDpi / 10;
    cv::Mat reduced;
    std::vector<double> profile(static_cast<size_t>(width3));
    double check = 0;
    auto reference = [&] {
        for (int p = 0; p < qln::checkbench::kCisMatchPatches; ++p) {
            const int centre = first + (2 * p + 1) * step;
            cv::reduce(picture.rowRange(centre - half, centre + half + 1), reduced, 0, cv::REDUCE_SUM, CV_32S);
            const int32_t* s = reduced.ptr<int32_t>(0);
            for (int i = 0; i < width3; ++i) profile[static_cast<size_t>(i)] = s[i] / (2.0 * half + 1);
            check += profile[static_cast<size_t>(p)];
        }
    };
    reference();
    for (int p = 0; p < qln::checkbench::kCisMatchPatches; ++p) {
        const int centre = first + (2 * p + 1) * step;
        cv::reduce(picture.rowRange(centre - half, centre + half + 1), reduced, 0, cv::REDUCE_SUM, CV_32S);
        for (int x = 0; x < kCameras * kPixels; ++x)
            for (int ch = 0; ch < 3; ++ch)
                if (test.m_Profile[ch][p][static_cast<size_t>(x)] != reduced.at<int32_t>(0, 3 * x + ch) / (2.0 * half + 1)) {
                    std::printf("profiles differ at patch %d column %d\n", p, x);
                    return 1;
                }
    }

    const qlnbench::PairedRatios timed = qlnbench::TimeRounds(rounds, ours, reference);
    const std::vector<double>& ratios = timed.ratios;
    std::printf("CIS match analysis of %d x %d colour pixels (%d cameras, %d patches x 3 channels)\n",
                kCameras * kPixels, kLines, kCameras, qln::checkbench::kCisMatchPatches);
    std::printf("time ratio ours / cv::reduce + division: median %.3f (min %.3f, max %.3f) over %d rounds\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back(), rounds);
    std::printf("ours: %.2f ms an analysis (%g)\n", 1000.0 * timed.oursSeconds / rounds, check > 0 ? 1.0 : 0.0);
    return 0;
}
