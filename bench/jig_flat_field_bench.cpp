// The CIS jig's flat-field correction of the focus picture (the corrected
// picture of the MTF analysis): a 600-line colour picture of 9 900 pixels,
// (raw - black) x target / (white - black) per column, limited to 0..255 and
// rounded, against OpenCV (cv::subtract, cv::multiply by a per-column scale
// computed once, then the conversion to bytes) and against memcpy of the
// same bytes, one thread. Prints the median paired ratios (goal: within 2 x
// of OpenCV).
//
//   qln_bench_jig_flat_field [rounds]
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "checkbench/jig/CisJigTest.h"
#include "paired_timing.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    constexpr int kLines = 600;
    constexpr int kWidth = 9900;
    cv::setNumThreads(1);
    const size_t row = static_cast<size_t>(kWidth) * 3;
    std::vector<uint8_t> picture(row * kLines), ours(row * kLines), copy(row * kLines);
    std::mt19937 random(7);
    for (uint8_t& b : picture)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> black[3], white[3];
    for (int c = 0; c < 3; ++c) {
        black[c].resize(kWidth);
        white[c].resize(kWidth);
        for (int x = 0; x < kWidth; ++x) {
            black[c][static_cast<size_t>(x)] = static_cast<uint8_t>(10 + random() % 20);
            white[c][static_cast<size_t>(x)] = static_cast<uint8_t>(180 + random() % 60);
        }
    }
    const uint8_t* bp[3] = {black[0].data(), black[1].data(), black[2].data()};
    const uint8_t* wp[3] = {white[0].data(), white[1].data(), white[2].data()};
    const double target[3] = {200, 200, 200};

    // OpenCV: one row of offsets and scales, applied to every line.
    cv::Mat offsets(1, static_cast<int>(row), CV_32F), scales(1, static_cast<int>(row), CV_32F);
    for (size_t i = 0; i < row; ++i) {
        const int c = static_cast<int>(i % 3);
        const size_t x = i / 3;
        offsets.at<float>(0, static_cast<int>(i)) = bp[c][x];
        scales.at<float>(0, static_cast<int>(i)) = static_cast<float>(target[c] / (wp[c][x] - bp[c][x]));
    }
    const cv::Mat offsetAll = cv::repeat(offsets, kLines, 1);
    const cv::Mat scaleAll = cv::repeat(scales, kLines, 1);
    const cv::Mat in(kLines, static_cast<int>(row), CV_8U, picture.data());
    cv::Mat asFloat, diff, product, result;
    auto ourSide = [&] { qln::checkbench::FlatFieldPicture(picture.data(), ours.data(), kWidth, kLines, bp, wp, target); };
    auto openCv = [&] {
        in.convertTo(asFloat, CV_32F);
        cv::subtract(asFloat, offsetAll, diff);
        cv::multiply(diff, scaleAll, product);
        product.convertTo(result, CV_8U);  // saturating, rounded
    };
    auto memcpySide = [&] { std::memcpy(copy.data(), picture.data(), picture.size()); };

    ourSide();
    openCv();
    size_t differ = 0;
    for (size_t i = 0; i < picture.size(); ++i)
        differ += std::abs(static_cast<int>(ours[i]) - static_cast<int>(result.data[i])) > 1;
    if (differ > 0) {
        std::printf("corrections differ by more than one level at %zu bytes\n", differ);
        return 1;
    }
    std::vector<double> toCv, toCopy;
    for (int r = 0; r < rounds; ++r) {
        const auto [o, t] = qlnbench::TimePair(r, ourSide, openCv);
        toCv.push_back(o / t);
        const auto [o2, m] = qlnbench::TimePair(r, ourSide, memcpySide);
        toCopy.push_back(o2 / m);
    }
    std::sort(toCv.begin(), toCv.end());
    std::sort(toCopy.begin(), toCopy.end());
    const double median = toCv[toCv.size() / 2];
    std::printf("%d lines of %d pixels: ours / OpenCV median %.3f (min %.3f, max %.3f); ours / memcpy median %.3f "
                "over %d rounds\n",
                kLines, kWidth, median, toCv.front(), toCv.back(), toCopy[toCopy.size() / 2], rounds);
    std::printf("goal (within 2 x of OpenCV): %s\n", median <= 2.0 ? "met" : "missed");
    return 0;
}
