// The sensor checks' measuring steps against OpenCV doing the same work on
// the same pictures, one thread each; every round times the two sides back
// to back, alternating which goes first, and the median of the paired
// ratios (ours / peer) is printed with its goal:
//
// 1. The gray-bar extraction of CTaskCheckSignalNoise (Extract, gray) on a
//    36-inch 600 dpi picture of the three bars (four cameras) against OpenCV
//    computing the same per-column sums: cv::reduce of each bar's rows to
//    the column means, cv::absdiff of the rows from them, cv::log of the
//    ratios and cv::reduce of those. Goal <= 1.0.
// 2. CTaskCheckHorizontalPatch::AnalyzePatch of a 36-inch 300 dpi patch
//    (100 evaluated rows) against OpenCV doing the same 3-tap median
//    (cv::min, cv::max of shifted views), column sums (cv::reduce) and
//    window means (cv::blur). Goal <= 1.0.
// 3. The summing of CTaskCheckSensorConsistency::ReadScanBlock (SumLines)
//    of 1100 lines of a 36-inch 600 dpi colour scan against cv::add of the
//    kept lines into 32-bit accumulators. Goal <= 1.0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "checks/TaskCheckHorizontalPatch.h"
#include "checks/TaskCheckSensorConsistency.h"
#include "checks/TaskCheckSignalNoise.h"
#include "paired_timing.h"
#include "pictures/Picture.h"

namespace {

constexpr int kCameras = 4;

void Report(const char* what, std::vector<double> ratios, double goal)
{
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("%-58s median ratio %.3f (spread %.3f - %.3f), goal <= %.1f: %s\n", what, median, ratios.front(),
                ratios.back(), goal, median <= goal ? "met" : "NOT met");
}

// Three bars of 0.35 inch with gaps of 0.2 inch on paper at 220, an inch of
// paper above and below, noise of 2 levels.
constexpr int kBarTop = 600, kBarRows = 210, kGapRows = 120;
void BarPicture(CPicture& picture, int dpi, int width)
{
    const int height = 2 * kBarTop + 3 * kBarRows + 2 * kGapRows;
    picture.CreateFilled(dpi, width, height, PIC_GRAY, 220, 220, 220);
    for (int c = 0; c < 8; ++c)
        picture.SetCameraPixels(c, c < kCameras ? width / kCameras : 0);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 2.0);
    for (int y = 0; y < height; ++y) {
        int level = 220;
        for (int k = 0; k < 3; ++k)
            if (y >= kBarTop + k * (kBarRows + kGapRows) && y < kBarTop + k * (kBarRows + kGapRows) + kBarRows)
                level = 60 + 50 * k;
        for (int x = 0; x < width; ++x)
            picture.m_Buffer[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(std::clamp(level + noise(random), 1.0, 255.0));
    }
}

// The peer of the gray extraction: per bar the middle three quarters, the
// column means, |p - mean|, 20 log10(p / |p - mean|) and its column sums.
double OpenCvBars(const CPicture& picture)
{
    const cv::Mat image(picture.m_iHeight, picture.m_iWidth, CV_8UC1, picture.m_Buffer);
    double total = 0;
    cv::Mat f, mean, diff, ratio, sums;
    for (int k = 0; k < 3; ++k) {
        const int top = kBarTop + k * (kBarRows + kGapRows);
        const int from = top + kBarRows / 8, to = top + kBarRows * 7 / 8;
        image.rowRange(from, to + 1).convertTo(f, CV_64F);
        cv::reduce(f, mean, 0, cv::REDUCE_AVG, CV_64F);
        cv::absdiff(f, cv::repeat(mean, f.rows, 1), diff);
        cv::max(diff, 1e-7, diff);
        cv::divide(f, diff, ratio);
        cv::log(ratio, ratio);
        cv::reduce(ratio, sums, 0, cv::REDUCE_SUM, CV_64F);
        total += cv::sum(sums)[0] * 20 / std::log(10.0);
    }
    return total;
}

void BenchBars()
{
    constexpr int kDpi = 600, kWidth = 36 * kDpi;
    qln::worker::CTaskCheckSignalNoise task(nullptr);
    BarPicture(task.m_Picture, kDpi, kWidth);
    task.m_iCameraCount = kCameras;
    task.m_iGrayCount = 3;
    task.m_iModeCount = 1;
    task.m_Snr.assign(static_cast<size_t>(kCameras * 3), -1.0);
    volatile double sink = 0;
    std::vector<double> ratios;
    for (int round = 0; round < 9; ++round) {
        const auto [ours, peer] = qlnbench::TimePair(
            round, [&] { sink = task.Extract(0) + task.Snr(0, 0, 0); }, [&] { sink = OpenCvBars(task.m_Picture); });
        ratios.push_back(ours / peer);
    }
    (void)sink;
    Report("gray-bar extraction, 36 in 600 dpi, vs OpenCV", ratios, 1.0);
}

// A patch of paper at 200 with noise and a few dust columns.
void PatchPicture(CPicture& picture, int dpi, int width, int rows)
{
    picture.CreateFilled(dpi, width, rows, PIC_RGB, 200, 200, 200);
    for (int c = 0; c < 8; ++c)
        picture.SetCameraPixels(c, c < kCameras ? width / kCameras : 0);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 2.0);
    for (size_t i = 0; i < static_cast<size_t>(width) * rows * 3; ++i)
        picture.m_Buffer[i] = static_cast<uint8_t>(std::clamp(200 + noise(random), 0.0, 255.0));
}

// The peer of AnalyzePatch: the 3-tap median of rows 0 .. VS, the column
// sums of rows 2 .. VS + 1, the window means and the distances.
double OpenCvPatch(const CPicture& source, int vs, int hs)
{
    const int w = source.m_iWidth;
    cv::Mat image(source.m_iHeight, w, CV_8UC3);
    std::memcpy(image.data, source.m_Buffer, static_cast<size_t>(source.m_iHeight) * w * 3);
    cv::Mat rows = image.rowRange(0, vs + 1);
    const cv::Mat left = rows.colRange(0, w - 4).clone(), mid = rows.colRange(1, w - 3).clone(),
                  right = rows.colRange(2, w - 2).clone();
    cv::Mat lo, hi, median;
    cv::min(left, mid, lo);
    cv::max(left, mid, hi);
    cv::min(hi, right, hi);
    cv::max(lo, hi, median);
    median.copyTo(rows.colRange(1, w - 3));
    cv::Mat sums, means, diff;
    cv::reduce(image.rowRange(2, vs + 2), sums, 0, cv::REDUCE_SUM, CV_64F);
    cv::blur(sums, means, cv::Size(hs, 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::absdiff(means, sums, diff);
    diff = diff.mul(diff);
    return cv::sum(diff)[0];
}

void BenchPatch()
{
    constexpr int kDpi = 300, kWidth = 36 * kDpi, kVs = 100, kHs = 9;
    CPicture source;
    PatchPicture(source, kDpi, kWidth, 2 * kVs);
    qln::worker::CTaskCheckHorizontalPatch task(nullptr);
    task.m_iCameraCount = kCameras;
    task.m_iHorizontalSize = kHs;
    task.m_iVerticalSize = kVs;
    task.m_dLimit = 1e9;
    task.m_Records[0].failCounts.assign(4 * kCameras, 0);
    volatile double sink = 0;
    std::vector<double> ratios;
    for (int round = 0; round < 9; ++round) {
        const auto [ours, peer] = qlnbench::TimePair(
            round,
            [&] {
                task.m_Picture.Copy(source);
                sink = task.AnalyzePatch(1);
            },
            [&] { sink = OpenCvPatch(source, kVs, kHs); });
        ratios.push_back(ours / peer);
    }
    (void)sink;
    Report("horizontal patch evaluation, 36 in 300 dpi, vs OpenCV", ratios, 1.0);
}

void BenchSums()
{
    constexpr int kLineBytes = 36 * 600 * 3, kLines = 1100;
    std::vector<uint8_t> block(static_cast<size_t>(kLineBytes) * kLines);
    std::mt19937 random(9);
    for (auto& b : block)
        b = static_cast<uint8_t>(random());
    qln::worker::CTaskCheckSensorConsistency task(nullptr);
    task.m_iKeepLines = 100;
    task.m_iSkipLines = 400;
    task.m_iKeepCycles = 3;
    task.m_iTotalLines = 1100;
    task.m_iLineLength = kLineBytes;
    std::vector<cv::Mat> accumulators(3);
    volatile int sink = 0;
    std::vector<double> ratios;
    for (int round = 0; round < 9; ++round) {
        const auto [ours, peer] = qlnbench::TimePair(
            round,
            [&] {
                task.m_CycleSums.assign(static_cast<size_t>(3) * kLineBytes, 0);
                task.m_iLineCounter = 0;
                task.m_bEnd = false;
                task.SumLines(block.data(), kLines);
                sink = task.m_CycleSums[7];
            },
            [&] {
                for (auto& a : accumulators)
                    a = cv::Mat::zeros(1, kLineBytes, CV_32S);
                for (int n = 0; n < kLines; ++n)
                    if (n % 500 < 100) {
                        const cv::Mat line(1, kLineBytes, CV_8U, block.data() + static_cast<size_t>(n) * kLineBytes);
                        cv::Mat& a = accumulators[static_cast<size_t>(n / 500)];
                        cv::add(a, line, a, cv::noArray(), CV_32S);
                    }
                sink = accumulators[0].at<int>(0, 7);
            });
        ratios.push_back(ours / peer);
    }
    (void)sink;
    Report("consistency cycle sums, 1100 lines of 36 in 600 dpi, vs cv::add", ratios, 1.0);
}

}  // namespace

int main()
{
    cv::setNumThreads(1);
    BenchBars();
    BenchPatch();
    BenchSums();
    return 0;
}
