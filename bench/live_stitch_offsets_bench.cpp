// The live stitch offset analysis on a 600 dpi stitch picture, against
// cv::matchTemplate (TM_SQDIFF) of each row's 15 x 15 window over its
// 29 x 29 search area followed by cv::minMaxLoc. Both read the same picture
// in memory (OpenCV through a header over the picture's buffer, no copy);
// each round times the two back to back, alternating which goes first, and
// the median of the paired ratios (OpenCV's time per row / ours, so above 1
// means ours is faster) is printed with quartiles and extremes. One thread
// on both sides.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "livestitch/LiveStitchAnalysis.h"
#include "pictures/Picture.h"
#include "paired_timing.h"

namespace {

constexpr int kResolution = 600;
constexpr int kCameraPixels = 1200;
constexpr int kWidth = 1600;
constexpr int kRounds = 21;
int kHeight = 400;

using qlnbench::Seconds;

uint8_t Texture(int x, int y, int c)
{
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ static_cast<uint32_t>(c) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<uint8_t>(h);
}

// The second camera repeats the first shifted by (3, -2) beyond the match distance.
void MakePicture(CPicture& p)
{
    p.CreateFilled(kResolution, kWidth, kHeight, PIC_RGB, 0, 0, 0);
    p.SetCameraPixels(1, kCameraPixels);
    const int distance = 2 * (kResolution / 6);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool second = x >= kCameraPixels;
            const int sx = second ? x - distance - 3 : x, sy = second ? y + 2 : y;
            p.SetPixel(x, y, Texture(sx, sy, 0), Texture(sx, sy, 1), Texture(sx, sy, 2));
        }
}

}  // namespace

// Optional argument: rows of the picture (400).
int main(int argc, char** argv)
{
    if (argc > 1) kHeight = std::max(64, std::atoi(argv[1]));
    cv::setNumThreads(1);
    CLiveStitchAnalysis analysis;
    CPicture& picture = *analysis.m_pStitchAreaScan->GetPicture(1);
    MakePicture(picture);
    const cv::Mat image(picture.m_iHeight, picture.m_iWidth, CV_8UC3, picture.m_Buffer);
    const int xL = kCameraPixels - kResolution / 6, xR = kCameraPixels + kResolution / 6;
    // OpenCV needs the whole 29 x 29 area inside the picture.
    const int cvFirst = 14, cvEnd = kHeight - 14;
    double checksum = 0;
    auto ours = [&] { analysis.AnalyseOffsets(); };
    auto ref = [&] {
        cv::Mat result;
        for (int y = cvFirst; y < cvEnd; ++y) {
            const cv::Mat window = image(cv::Rect(xL - 7, y - 7, 15, 15));
            const cv::Mat area = image(cv::Rect(xR - 14, y - 14, 29, 29));
            cv::matchTemplate(area, window, result, cv::TM_SQDIFF);
            cv::Point best;
            cv::minMaxLoc(result, nullptr, nullptr, &best, nullptr);
            checksum += best.x + best.y;
        }
    };
    ours();
    ref();
    const int ourRows = analysis.m_iRowCount, refRows = cvEnd - cvFirst;
    std::printf("picture %d x %d at %d dpi; rows analysed: ours %d, OpenCV %d; row 100 offset %.2f, %.2f\n", kWidth,
                kHeight, kResolution, ourRows, refRows, analysis.m_pOffsetX[100], analysis.m_pOffsetY[100]);
    std::vector<double> ratios;
    double best = 1e30, bestRef = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, ours, ref);
        const double perRow = a / ourRows, perRowRef = b / refRows;
        ratios.push_back(perRowRef / perRow);
        best = std::min(best, perRow);
        bestRef = std::min(bestRef, perRowRef);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("AnalyseOffsets vs matchTemplate: speed ratio median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f); "
                "best %.0f vs %.0f rows/s (checksum %.0f)\n",
                ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4], ratios.front(),
                ratios.back(), 1.0 / best, 1.0 / bestRef, checksum);
    return 0;
}
