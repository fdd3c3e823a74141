// The page conversion of the wizard's RedrawPage: the composition copy of an
// 800 x 600 page (bottom-up, blue-green-red, rows padded to 4 bytes) written
// into the 32-bit page image, against cv::flip plus cv::cvtColor (BGR to
// BGRA) of the same pixels into a Mat of the same layout, one thread. Then
// RedrawPage itself per second on steps 4, 41 and 51 with the generated
// picture set, against the 20 per second the blink timer needs.
// Printed: the median of the paired ratios (ours / OpenCV; goal at most 1)
// with quartiles. Arguments: rounds (default 31), the picture folder
// (default: "Lensguide" beside this program).
#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "environment/PathHelpers.h"
#include "lensguide/AdjustmentControle.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "paired_timing.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

constexpr int kW = 800, kH = 600, kBatch = 50;

// The control with the page surface and composition; the rest idle.
class CBenchControle : public lensguide::CCameraAdjustmentControle {
public:
    void DrawStepTextLine(QPainter*, int) override {}
    void DrawTextAt(QPainter*, int, int, const std::string&, int, bool, int, int) override {}
    bool OverlayMarkerPoint(int, QPoint*) override { return false; }
    void InitControle() override {}
    void ShowStep() override {}
    void ShowNextButton(bool) override {}
    void OnLButtonDown(QPoint) override {}
    void OnHint() override {}
    void OnSelectCamera(int) override {}
    void OnNextCamera() override {}
    void OnQuickTab0() override {}
    void OnQuickTab1() override {}
    void OnQuickTab2() override {}
    void OnQuickTab3() override {}
    void OnSaveSettings() override {}
    void OnShowLightProfile() override {}
    void OnPrint() override {}
    void ToggleDebugView() override {}
    void RunStepHandler(lensguide::StepHandler) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;

    qln::lensguide::CDibBuffer dib(kW, kH);
    std::mt19937 random(3);
    for (std::size_t i = 0; i < dib.Size(); ++i)
        dib.Bits()[i] = static_cast<uint8_t>(random());
    QImage page(kW, kH, QImage::Format_RGB32);
    cv::Mat src(kH, kW, CV_8UC3, dib.Bits(), static_cast<std::size_t>(dib.Stride())), flipped, dst;

    auto ours = [&] {
        for (int i = 0; i < kBatch; ++i)
            lensguide::WriteDibIntoPage(dib, page);
    };
    auto reference = [&] {
        for (int i = 0; i < kBatch; ++i) {
            cv::flip(src, flipped, 0);
            cv::cvtColor(flipped, dst, cv::COLOR_BGR2BGRA);
        }
    };
    ours();
    reference();
    for (int y = 0; y < kH; ++y)
        if (std::memcmp(page.constScanLine(y), dst.ptr(y), static_cast<std::size_t>(kW) * 4) != 0) {
            std::fprintf(stderr, "the two sides differ at row %d\n", y);
            return 1;
        }

    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, ours, reference);
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("page conversion 800 x 600, ours / cv::flip + cv::cvtColor: median %.3f (quartiles %.3f %.3f) "
                "over %d rounds\n",
                ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4], rounds);

    // RedrawPage with the picture set in a program folder of its own.
    namespace fs = std::filesystem;
    const fs::path pictures = argc > 2 ? fs::path(argv[2]) : fs::path(argv[0]).parent_path() / "Lensguide";
    const fs::path folder = fs::temp_directory_path() / ("qln_page_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "Lensguide");
    fs::copy(pictures, folder / "Lensguide", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    SetProgramFolderForTesting(folder.string() + "/");
    {
        CScanner scanner;
        CContScan scan(&scanner);
        lensguide::CCameraAdjustment_Thread worker;
        worker.m_ptrContScan = &scan;
        CBenchControle control;
        control.m_ptrContScan = &scan;
        control.m_ptrCameraAdjustment_Thread = &worker;
        control.m_Settings.ShowBackground = true;
        control.CreatePageBitmap();
        for (int step : {4, 41, 51}) {
            control.m_Step = step;
            control.RedrawPage();  // the pictures' first load
            constexpr int n = 40;
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i)
                control.RedrawPage();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("RedrawPage step %d: %.0f per second (the blink needs 20: %.1f times that)\n", step, n / s,
                        n / s / 20.0);
        }
    }
    SetProgramFolderForTesting("");
    fs::remove_all(folder);
    return 0;
}
