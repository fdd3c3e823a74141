// The stitch area picture control drawing the stitch areas of a four-camera
// sheet picture at 600 dpi (4 x 8 inches wide, 2.5 inches high; three areas
// of 1 200 x 1 200 pixels, each into its plain gray picture and its marked
// colour copy, as CSMStitchControle::DrawStitchAreas does after every scan),
// against a plain memcpy of the same gray bytes (the three windows, row by
// row) into buffers of the same size. The two sides alternate; the note
// gives the median of the paired ratios (ours / memcpy, goal: at most 3) and
// its spread.
//
//   qln_bench_stitch_area_control [rounds]
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "calport/CInquiryPages.h"
#include "colourstitchlens/AutoStitch.h"
#include "paired_timing.h"
#include "stitch/StitchAreaControl.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "qln_bench_stitch_area_control";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    constexpr int kDpi = 600, kCameras = 4, kCameraWidth = 8 * kDpi;
    constexpr int kWidth = kCameras * kCameraWidth, kHeight = 5 * kDpi / 2;
    CAutoStitch engine;
    CInquiryPages& pages = engine.m_Scanner.InquiryPages();
    pages.SetBuffer(PageC1, std::vector<uint8_t>(255, 0));
    pages.SetBuffer(PageC3, std::vector<uint8_t>(255, 0));
    pages.SetUInt8(PageC1, 3, 250);
    pages.SetUInt8(PageC3, 3, 250);
    pages.SetUInt8(PageC1, 19, kCameras);
    pages.SetInt32(PageC3, 8, kDpi);
    if (!engine.m_Pic.CreateFilled(kDpi, kWidth, kHeight, PIC_GRAY, 0, 0, 0)) {
        std::printf("no picture\n");
        return 1;
    }
    std::mt19937 random(182);
    for (int64_t i = 0; i < int64_t{kWidth} * kHeight; ++i)
        engine.m_Pic.m_Buffer[i] = static_cast<uint8_t>(random());
    for (int c = 0; c < kCameras; ++c)
        engine.m_Pic.m_BiC[c] = kCameraWidth;
    for (int a = 0; a < kCameras - 1; ++a)
        engine.m_dHorizontalLineLeft[a] = 1.25 * kDpi;

    stitch::CSMStitchControle control;
    control.resize(400, 400);
    control.SetAutoStitch(&engine);
    control.SetCameraCount(kCameras);
    control.CreateAreaBitmaps(QRect(0, 0, 400, 400));
    const int side = control.AreaSide();

    const int areas = kCameras - 1;
    std::vector<std::vector<uint8_t>> copies(static_cast<size_t>(areas), std::vector<uint8_t>(size_t(side) * side));
    const int top = static_cast<int>(1.25 * kDpi) - side / 2;
    auto ours = [&] { control.DrawStitchAreas(); };
    auto reference = [&] {
        for (int a = 0; a < areas; ++a) {
            const int left = (a + 1) * kCameraWidth - side / 2;
            for (int y = 0; y < side; ++y)
                std::memcpy(copies[size_t(a)].data() + size_t(y) * side,
                            engine.m_Pic.m_Buffer + int64_t(top + y) * kWidth + left, size_t(side));
        }
    };
    ours();
    reference();
    // The pictures hold the windows (but for the area's caption at the top left).
    for (int a = 0; a < areas; ++a) {
        const QImage* plain = control.PlainPicture(a);
        for (int y = side / 4; y < side; ++y)
            if (std::memcmp(plain->constScanLine(y), copies[size_t(a)].data() + size_t(y) * side, size_t(side)) != 0) {
                std::printf("area %d row %d differs\n", a, y);
                return 1;
            }
    }
    const qlnbench::PairedRatios timed = qlnbench::TimeRounds(rounds, ours, reference);
    const double median = timed.Median();
    std::printf("%d stitch areas of %d x %d from a %d x %d picture / memcpy: median %.3f (min %.3f, max %.3f) over %d "
                "rounds; ours %.3f ms\n",
                areas, side, side, kWidth, kHeight, median, timed.ratios.front(), timed.ratios.back(), rounds,
                1000.0 * timed.oursSeconds / rounds);
    std::printf("goal (median at most 3): %s\n", median <= 3.0 ? "met" : "missed");
    return 0;
}
