// The stitch adjust job tracing the sheet's horizontal line across a 36-inch
// sheet picture at 600 dpi (21 600 columns, five cameras, 1 inch high; the
// line 6 rows thick, sloping and stepped at the joins), against a plain
// column scan of the same rows with OpenCV: cv::reduce of the 21-row band
// around the line to a row of minima. The two sides alternate; the note gives
// the median of the paired ratios (ours / OpenCV, goal: at most 4).
//
//   qln_bench_stitch_line_profile [rounds]
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "calport/CInquiryPages.h"
#include "colourstitchlens/AutoStitch.h"
#include "paired_timing.h"
#include "stitch/StitchAdjustJob.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    constexpr int kDpi = 600, kCameras = 5, kWidth = 36 * kDpi, kHeight = kDpi;
    constexpr int kCameraWidth = kWidth / kCameras;
    constexpr int kLineRow = 300, kThickness = 6, kBand = 10;
    CAutoStitch engine;
    CInquiryPages& pages = engine.m_Scanner.InquiryPages();
    pages.SetBuffer(PageC1, std::vector<uint8_t>(255, 0));
    pages.SetUInt8(PageC1, 3, 250);
    pages.SetUInt8(PageC1, 19, kCameras);
    if (!engine.m_Pic.CreateFilled(kDpi, kWidth, kHeight, PIC_GRAY, 230, 230, 230)) {
        std::printf("no picture\n");
        return 1;
    }
    for (int c = 0; c < kCameras; ++c)
        engine.m_Pic.m_BiC[c] = kCameraWidth;
    engine.m_Pic.m_iReceived = engine.m_Pic.m_iLength;
    // The line: 3 rows of slope over the width, each camera 1-2 rows off.
    auto lineTop = [&](int x) {
        const int camera = x / kCameraWidth;
        return kLineRow + static_cast<int>(3.0 * x / kWidth) + (camera % 2 ? 2 : -1);
    };
    for (int x = 0; x < kWidth; ++x)
        for (int y = lineTop(x); y < lineTop(x) + kThickness; ++y)
            engine.m_Pic.m_Buffer[int64_t(y) * kWidth + x] = 20;
    engine.m_dEdgeLineRowLeft = lineTop(0) + kThickness / 2.0;
    engine.m_dEdgeLineRowRight = lineTop(kWidth - 1) + kThickness / 2.0;
    for (int a = 0; a + 1 < kCameras; ++a)
        engine.m_dHorizontalLineRight[a] = lineTop((a + 1) * kCameraWidth) + kThickness / 2.0;

    stitch::CStitchAdjustJob job(&engine.m_Scanner, &engine);
    const cv::Mat picture(kHeight, kWidth, CV_8UC1, engine.m_Pic.m_Buffer);
    const int first = static_cast<int>(engine.m_dEdgeLineRowLeft) - kBand;
    cv::Mat minima;
    auto ours = [&] { job.TraceLineProfile(); };
    auto reference = [&] { cv::reduce(picture.rowRange(first, first + 2 * kBand + 1), minima, 0, cv::REDUCE_MIN); };
    ours();
    reference();
    int found = 0;
    for (int j = 0; j < job.LineCount(); ++j)
        if (std::fabs(job.LineRows()[j] - (lineTop(j) + kThickness / 2.0)) < 0.75)
            ++found;
    if (found != kWidth) {
        std::printf("the line was followed in %d of %d columns\n", found, kWidth);
        return 1;
    }
    const qlnbench::PairedRatios timed = qlnbench::TimeRounds(rounds, ours, reference);
    const double median = timed.Median();
    std::printf("line profile of %d columns / cv::reduce (REDUCE_MIN) of the %d-row band: median %.3f (min %.3f, "
                "max %.3f) over %d rounds; ours %.3f ms\n",
                kWidth, 2 * kBand + 1, median, timed.ratios.front(), timed.ratios.back(), rounds,
                1000.0 * timed.oursSeconds / rounds);
    std::printf("goal (median at most 4): %s\n", median <= 4.0 ? "met" : "missed");
    return 0;
}
