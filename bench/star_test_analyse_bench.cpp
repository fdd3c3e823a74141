// The star test's analysis of one sweep: a 24-inch sweep at 600 dpi (14 400
// rows, 4 inches wide) with the wide line and the short 45-degree lines,
// followed and derived (AnalysePicture, which ends in DeriveSeries). Goal:
// below 1 s a sweep. The parts OpenCV can do the same way are timed against
// it in paired rounds: the black/white threshold of the sheet's rectangle
// (cv::calcHist) and a straight-line fit per segment (cv::fitLine over the
// segment's rows); goal: the median time ratio ours / OpenCV at most 2.
// Argument: the number of rounds (default 7).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cis/FitLine.h"
#include "paired_timing.h"
#include "pictures/Picture.h"
#include "viewer/StarTest.h"

namespace {

constexpr int kDpi = 600, kWidth = 4 * kDpi, kRows = 24 * kDpi, kWide = kWidth / 2;
// The short 45-degree lines lie right of the wide line: each starts kSpan
// columns right of it and runs down to the left, ending kGap columns before
// it (outside the wide line's centre search); the next one starts while the
// last one still runs, so that the track finds it again from R further right.
constexpr int kSpan = kDpi * 3 / 4, kGap = 30, kLength = kSpan - kGap, kPeriod = kLength / 2 + 40;
constexpr int kStart = 9 + kDpi / 10;

void DrawSheet(CPicture& p) {
    p.CreateFilled(kDpi, kWidth, kRows, PIC_GRAY, 255, 255, 255);
    for (int y = 5; y < kRows - 5; ++y) {
        uint8_t* row = p.m_Buffer + static_cast<size_t>(y) * kWidth;
        std::fill(row + kWide - 4, row + kWide + 4, uint8_t{0});  // 8 pixels, under R / 50
    }
    for (int start = kStart - kSpan / 2; start < kRows; start += kPeriod)
        for (int y = std::max(start, 0); y < std::min(kRows, start + kLength); ++y) {
            const double c = kWide + 4 + kSpan - (y - start) + 1.0 * std::sin(y * 0.05);
            uint8_t* row = p.m_Buffer + static_cast<size_t>(y) * kWidth;
            for (int x = static_cast<int>(c) - 3; x <= static_cast<int>(c) + 3; ++x) {
                const double cover = std::clamp(std::min(x + 1.0, c + 1.0) - std::max(double(x), c - 1.0), 0.0, 1.0);
                row[x] = std::min<uint8_t>(row[x], static_cast<uint8_t>(255 - cover * 255));
            }
        }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    CPicture sheet;
    DrawSheet(sheet);

    double analyseSeconds = 0;
    std::vector<std::pair<int, int>> segments;  // rows of each segment
    std::vector<double> xs, ys;
    for (int r = 0; r < rounds; ++r) {
        qln::viewer::CStarTest t;
        t.m_Picture.Copy(sheet);
        analyseSeconds += qlnbench::Seconds([&] { t.AnalysePicture(); });
        if (r == 0) {
            const auto& s = t.Sweep(0);
            int from = s.XVib_Start;
            for (int j = s.XVib_Start + 1; j < s.XVib_End; ++j)
                if (s.xLost[static_cast<size_t>(j)]) {
                    segments.push_back({from, j});
                    from = j;
                }
            xs.assign(s.xVib.begin(), s.xVib.end());
            std::printf("wide line at column %d; %zu segments, X track %d to %d, segment 0 value %.3f "
                        "(a sine of 1 pixel: 5)\n",
                        t.m_WideCol, segments.size(), s.XVib_Start, s.XVib_End, s.segments[0].value);
        }
    }
    std::printf("AnalysePicture + DeriveSeries, 24 inches at 600 dpi: %.1f ms a sweep (goal below 1000 ms)\n",
                1000.0 * analyseSeconds / rounds);

    const int left = kWidth / 2 - 50, right = kWidth / 2 + 50, top = kDpi, bottom = 2 * kDpi;
    volatile double sink = 0;
    const auto ours = [&] {
        int white = 0, black = 0;
        sink = sink + sheet.GetBlackWhiteThreshold(left, right, top, bottom, 5, 70, 0, white, black);
        sink = sink + sheet.GetBlackWhiteThreshold(left, right, top, bottom, 5, 70, 0, white, black);
        std::vector<double> px;
        for (const auto& [a, b] : segments) {
            px.clear();
            for (int j = a; j < b; ++j)
                px.push_back(j);
            CLinearFit fit;
            double slope = 0, offset = 0;
            FitLine(fit, b - a, px.data(), xs.data() + a, slope, offset);
            sink = sink + slope;
        }
    };
    const cv::Mat mat(kRows, kWidth, CV_8UC1, sheet.m_Buffer);
    const auto opencv = [&] {
        for (int k = 0; k < 2; ++k) {
            const cv::Mat roi = mat(cv::Rect(left, top, right - left + 1, bottom - top + 1));
            cv::Mat hist;
            const int size = 256;
            const float range[] = {0, 256};
            const float* ranges[] = {range};
            cv::calcHist(&roi, 1, nullptr, cv::Mat(), hist, 1, &size, ranges);
            sink = sink + hist.at<float>(0);
        }
        std::vector<cv::Point2f> points;
        for (const auto& [a, b] : segments) {
            points.clear();
            for (int j = a; j < b; ++j)
                points.emplace_back(static_cast<float>(j), static_cast<float>(xs[static_cast<size_t>(j)]));
            cv::Vec4f line;
            cv::fitLine(points, line, cv::DIST_L2, 0, 0.01, 0.01);
            sink = sink + line[0];
        }
    };
    const auto paired = qlnbench::TimeRounds(std::max(rounds, 15), ours, opencv);
    std::printf("threshold + segment fits: median time ratio ours / OpenCV = %.3f (min %.3f, max %.3f; goal <= 2)\n",
                paired.Median(), paired.ratios.front(), paired.ratios.back());
    return 0;
}
