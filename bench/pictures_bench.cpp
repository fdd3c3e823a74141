// The picture buffer's per-pixel work on a 36-inch 600 dpi picture (21 600
// pixels wide, 2 000 lines, gray and RGB) against OpenCV doing the same work:
// means, deviations, histograms, thresholds, edge searches, conversions,
// rotations and the corrections (OpenCV doing the same arithmetic with
// shifted views, comparisons, reductions and per-column histograms). Both sides read the same pre-made pictures; where
// ours changes its picture in place, a fresh copy is made before the timed
// call, outside the timing. Each round times the two back to back,
// alternating which goes first, and the median of the paired ratios (ours /
// OpenCV) with quartiles and extremes is printed. One thread on both sides
// (cv::setNumThreads(1)); run it under taskset on one core.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "pictures/Picture.h"
#include "paired_timing.h"

namespace {
constexpr int kWidth = 21600, kHeight = 2000;
int kRounds = 11;
const char* g_only = nullptr;  // runs only the comparisons whose name holds this text

using qlnbench::Seconds;

volatile double g_sink = 0;

void Report(const char* name, const char* refName, const std::function<void()>& setup,
            const std::function<void()>& ours, const std::function<void()>& ref)
{
    if (g_only && !std::strstr(name, g_only))
        return;
    setup();
    ours();
    ref();  // warm up
    std::vector<double> ratios;
    double best = 1e30, bestRef = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        setup();
        const auto [a, b] = qlnbench::TimePair(r, ours, ref);
        ratios.push_back(a / b);
        best = std::min(best, a);
        bestRef = std::min(bestRef, b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-22s vs %-40s ratio median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f)  best %.1f vs %.1f ms\n",
                name, refName, ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4],
                ratios.front(), ratios.back(), best * 1e3, bestRef * 1e3);
    std::fflush(stdout);
}

void Fill(CPicture& pic, int type, unsigned seed)
{
    pic.CreateFilled(600, kWidth, kHeight, type, 0, 0, 0);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(0, 40);
    for (int64_t i = 0; i < pic.m_iReceived; ++i)
        pic.m_Buffer[i] = static_cast<uint8_t>(150 + noise(rng) + (i % 61));
}

cv::Mat View(const CPicture& pic)
{
    return cv::Mat(pic.m_iHeight, pic.m_iWidth, pic.IsRGB() ? CV_8UC3 : CV_8UC1, pic.m_Buffer);
}

const float kRange[] = {0, 256};
const float* kRanges[] = {kRange};
const int kBins[] = {256};

cv::Mat Hist(const cv::Mat& m, int channel)
{
    cv::Mat h;
    const int ch[] = {channel};
    cv::calcHist(&m, 1, ch, cv::Mat(), h, 1, kBins, kRanges);
    return h;
}
}  // namespace

// Optional arguments: rounds per comparison, a text the names of the
// comparisons to run hold.
int main(int argc, char** argv)
{
    if (argc > 1)
        kRounds = std::max(3, std::atoi(argv[1]));
    if (argc > 2)
        g_only = argv[2];
    cv::setNumThreads(1);
    std::printf("%d x %d pixels, %d rounds, OpenCV %s on %d thread\n", kWidth, kHeight, kRounds, CV_VERSION,
                cv::getNumThreads());
    CPicture gray, rgb, work;
    Fill(gray, PIC_GRAY, 1);
    Fill(rgb, PIC_RGB, 2);
    const cv::Mat g = View(gray), c = View(rgb);
    const auto none = [] {};
    const int right = kWidth - 1, bottom = kHeight - 1;

    // The fast statistics run eight times per timing, so a timing is not a
    // single slice of a loaded machine.
    constexpr int kRepeat = 8;
    Report("GetAreaAverage gray x8", "cv::mean", none,
           [&] { for (int i = 0; i < kRepeat; ++i) { double m; gray.GetAreaAverage(0, 0, right, bottom, m); g_sink = m; } },
           [&] { for (int i = 0; i < kRepeat; ++i) g_sink = cv::mean(g)[0]; });
    Report("GetAreaAverage RGB", "cv::mean", none,
           [&] { double r, gg, b; rgb.GetAreaAverage(0, 0, right, bottom, r, gg, b); g_sink = r + gg + b; },
           [&] { const cv::Scalar s = cv::mean(c); g_sink = s[0] + s[1] + s[2]; });
    Report("GetGrayStdDev x8", "cv::meanStdDev", none,
           [&] { for (int i = 0; i < kRepeat; ++i) { double d; gray.GetGrayStdDev(0, 0, right, bottom, d); g_sink = d; } },
           [&] { for (int i = 0; i < kRepeat; ++i) { cv::Scalar m, d; cv::meanStdDev(g, m, d); g_sink = d[0]; } });
    Report("GetChannelStdDev", "cv::meanStdDev", none,
           [&] { double r, gg, b; rgb.GetChannelStdDev(0, 0, right, bottom, r, gg, b); g_sink = r + gg + b; },
           [&] { cv::Scalar m, d; cv::meanStdDev(c, m, d); g_sink = d[0] + d[1] + d[2]; });
    Report("GetValueHistograms", "cv::calcHist (3 channels)", none,
           [&] { CPicture::ValueHistograms h; rgb.GetValueHistograms(0, 0, right, bottom, h); g_sink = h[2].size(); },
           [&] { g_sink = Hist(c, 0).at<float>(200) + Hist(c, 1).at<float>(200) + Hist(c, 2).at<float>(200); });
    Report("GetMeanOfBrightest", "cv::calcHist + brightest bins", none,
           [&] { double m; gray.GetMeanOfBrightest(10, 0, 0, right, bottom, m); g_sink = m; },
           [&] {
               const cv::Mat h = Hist(g, 0);
               const double k = 0.1 * kWidth * kHeight;
               double taken = 0, sum = 0;
               for (int v = 255; v >= 1 && taken < k; --v) {
                   taken += h.at<float>(v);
                   sum += v * static_cast<double>(h.at<float>(v));
               }
               g_sink = sum / std::max(taken, 1.0);
           });
    Report("ConvertGrayToRGB", "cv::cvtColor GRAY2RGB", [&] { work.Copy(gray); },
           [&] { work.ConvertGrayToRGB(); },
           [&] { cv::Mat out; cv::cvtColor(g, out, cv::COLOR_GRAY2RGB); g_sink = out.data[5]; });
    Report("ExtractChannel", "cv::extractChannel", [&] { work.Copy(rgb); },
           [&] { work.ExtractChannel(1); },
           [&] { cv::Mat out; cv::extractChannel(c, out, 1); g_sink = out.data[5]; });
    Report("Rotate90 RGB", "cv::rotate 90", [&] { work.Copy(rgb); },
           [&] { work.Rotate90(); },
           [&] { cv::Mat out; cv::rotate(c, out, cv::ROTATE_90_CLOCKWISE); g_sink = out.data[5]; });
    Report("Rotate90 gray", "cv::rotate 90", [&] { work.Copy(gray); },
           [&] { work.Rotate90(); },
           [&] { cv::Mat out; cv::rotate(g, out, cv::ROTATE_90_CLOCKWISE); g_sink = out.data[5]; });
    Report("Rotate180 RGB", "cv::rotate 180", [&] { work.Copy(rgb); },
           [&] { work.Rotate180(3); },
           [&] { cv::Mat out; cv::rotate(c, out, cv::ROTATE_180); g_sink = out.data[5]; });

    // Outliers at distances 1 and 2 over every line of the gray picture:
    // neighbour views shifted by k columns, mean and spread, both
    // comparisons, and the repair where either distance finds one.
    cv::Mat copyRef;
    Report("FilterOutlierPixels", "absdiff/addWeighted/compare views", [&] { work.Copy(gray); copyRef = g.clone(); },
           [&] { work.FilterOutlierPixels(20, 1, 0, 0, kWidth, kHeight); },
           [&] {
               const int w = kWidth - 4;
               const cv::Mat v = copyRef.colRange(2, 2 + w);
               cv::Mat any = cv::Mat::zeros(kHeight, w, CV_8U), repair;
               for (int k = 2; k >= 1; --k) {
                   const cv::Mat a = copyRef.colRange(2 - k, 2 - k + w), r = copyRef.colRange(2 + k, 2 + k + w);
                   cv::Mat m, spread, hi, lo, over, under;
                   cv::addWeighted(a, 0.5, r, 0.5, 0, m);
                   cv::absdiff(a, r, spread);
                   cv::add(m, spread, hi);
                   cv::subtract(m, spread, lo);
                   cv::subtract(v, hi, over);
                   cv::subtract(lo, v, under);
                   cv::compare(over, 20, over, cv::CMP_GT);
                   cv::compare(under, 20, under, cv::CMP_GT);
                   cv::bitwise_or(over, under, any);
                   if (k == 1)
                       repair = m;
               }
               cv::Mat dst = copyRef.colRange(2, 2 + w);
               repair.copyTo(dst, any);
           });
    // Dark columns: the column maxima, then the (here no) dark columns filled.
    Report("FillDarkColumns x8", "cv::reduce to the column maximum", none,
           [&] { for (int i = 0; i < kRepeat; ++i) gray.FillDarkColumns(1, 255); },
           [&] { for (int i = 0; i < kRepeat; ++i) {
               cv::Mat maxima;
               cv::reduce(g, maxima, 0, cv::REDUCE_MAX);
               cv::Mat work2 = g;
               for (int x = 0; x < kWidth; ++x)
                   if (maxima.at<uint8_t>(x) <= 1)
                       work2.col(x).setTo(255);
           } });
    // Column normalisation: a histogram per column, the white level, and
    // every line multiplied by the row of factors.
    cv::Mat normRef;
    Report("NormalizeColumns", "per-column cv::calcHist + cv::multiply", [&] { work.Copy(gray); normRef = g.clone(); },
           [&] { work.NormalizeColumns(200, 10, 0, false, -1); },
           [&] {
               cv::Mat factors(1, kWidth, CV_32F);
               const double k = 0.1 * kHeight;
               for (int x = 0; x < kWidth; ++x) {
                   const cv::Mat h = Hist(normRef.col(x), 0);
                   double sum = 0;
                   int last = 255;
                   for (int v = 255; v >= 0 && sum < k; --v) {
                       sum += h.at<float>(v);
                       last = v;
                   }
                   factors.at<float>(x) = 200.0f / static_cast<float>(std::max(last - 1, 1));
               }
               cv::Mat f, all;
               normRef.convertTo(f, CV_32F);
               cv::multiply(f, cv::repeat(factors, kHeight, 1), f);
               f.convertTo(normRef, CV_8U);
           });
    // Black and white levels: the channel's histogram, the means of the
    // brightest 10 % and the darkest 1 % in whole bins, and their midpoint.
    const auto levelsOf = [](const cv::Mat& h, double n) {
        const auto endMean = [&](double k, bool top) {
            double taken = 0, sum = 0;
            for (int i = 0; i < 256 && taken < k; ++i) {
                const int v = top ? 255 - i : i;
                taken += h.at<float>(v);
                sum += v * static_cast<double>(h.at<float>(v));
            }
            return static_cast<int>(sum / std::max(taken, 1.0));
        };
        const int white = endMean(0.10 * n, true);
        int black = endMean(0.01 * n, false);
        if (white > 150 && white < black + 5)
            black = 0;
        return (white + black) / 2;
    };
    const double area = static_cast<double>(kWidth) * kHeight;
    Report("GetBlackWhiteThreshold gray", "cv::calcHist + end bins", none,
           [&] { int w, b; g_sink = gray.GetBlackWhiteThreshold(0, right, 0, bottom, 1, 10, 0, w, b); },
           [&] { g_sink = levelsOf(Hist(g, 0), area); });
    Report("GetBlackWhiteThreshold RGB", "cv::calcHist (channel 1) + end bins", none,
           [&] { int w, b; g_sink = rgb.GetBlackWhiteThreshold(0, right, 0, bottom, 1, 10, 1, w, b); },
           [&] { g_sink = levelsOf(Hist(c, 1), area); });

    // Edges: every scan line's share of pixels below (in any channel) the
    // levels, then the first run of qualifying lines. The pictures' values
    // straddle the level, so no line qualifies and both sides scan them all.
    const std::array<uint8_t, 3> levels{200, 200, 200};
    const auto firstRun = [](const cv::Mat& counts, double need) {
        const int n = static_cast<int>(counts.total());
        for (int i = 0; i < n; ++i)
            if (counts.at<int>(i) >= need)
                return i;
        return -1;
    };
    // A 0/255 mask of "any channel below its level", one byte per pixel.
    const auto darkMask = [&](const cv::Mat& m) {
        cv::Mat mask;
        cv::compare(m, cv::Scalar(levels[0], levels[1], levels[2]), mask, cv::CMP_LT);
        if (m.channels() == 1)
            return mask;
        cv::Mat any;
        cv::reduce(mask.reshape(1, static_cast<int>(m.total())), any, 1, cv::REDUCE_MAX);
        return any.reshape(1, m.rows);
    };
    Report("FindEdgePosition rows gray", "cv::compare + cv::reduce (rows)", none,
           [&] { g_sink = gray.FindEdgePosition(0, right, 0, bottom, levels, 0, 1, 0.95); },
           [&] { cv::Mat counts; cv::reduce(darkMask(g), counts, 1, cv::REDUCE_SUM, CV_32S);
                 g_sink = firstRun(counts, 255 * 0.95 * kWidth); });
    Report("FindEdgePosition rows RGB", "cv::compare + cv::reduce (rows)", none,
           [&] { g_sink = rgb.FindEdgePosition(0, right, 0, bottom, levels, 0, 1, 0.95); },
           [&] { cv::Mat counts; cv::reduce(darkMask(c), counts, 1, cv::REDUCE_SUM, CV_32S);
                 g_sink = firstRun(counts, 255 * 0.95 * kWidth); });
    Report("FindEdgePosition columns gray", "cv::compare + cv::reduce (columns)", none,
           [&] { g_sink = gray.FindEdgePosition(0, right, 0, bottom, levels, 2, 1, 0.95); },
           [&] { cv::Mat counts; cv::reduce(darkMask(g), counts, 0, cv::REDUCE_SUM, CV_32S);
                 g_sink = firstRun(counts, 255 * 0.95 * kHeight); });
    return 0;
}
