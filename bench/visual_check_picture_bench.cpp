// The visual check's picture: an 18 x 24 inch colour scan at 600 dpi
// (10 800 x 14 400 pixels) shown in the dialog's picture control through
// CDrawPicture with the black point's display table (180) at the scale the
// view fits to, against OpenCV doing what a plain viewer would: cv::LUT of
// the picture with the same table and cv::resize (nearest neighbour) to the
// view's size, and in the cheaper order (cv::resize first, cv::LUT on the
// view's pixels). One thread on both sides; each round times a batch of redraws
// of either side back to back, alternating which goes first, and prints the
// median of the paired ratios (ours / OpenCV, goal: at most 2) with
// quartiles and extremes. No full-size pixmap is made on our side: the
// control's surface is the view's size. Runs on the offscreen platform.
// Arguments: rounds (default 11).
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "checkbench/checks/CheckVisually.h"
#include "checkbench/drawing/DrawControle.h"
#include "dialogs/DrawTaskBase.h"
#include "paired_timing.h"
#include "pictures/Picture.h"

namespace {

constexpr int kDpi = 600;
constexpr int kPictureWidth = 18 * kDpi;
constexpr int kPictureHeight = 24 * kDpi;
// The dialog's picture control, less a pixel each way.
constexpr int kViewWidth = 601;
constexpr int kViewHeight = 481;
constexpr int kBatch = 5;

volatile int g_sink = 0;

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "qln_bench_visual_check_picture";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    cv::setNumThreads(1);

    CPicture picture;
    if (!picture.CreateFilled(kDpi, kPictureWidth, kPictureHeight, PIC_RGB, 0, 0, 0)) {
        std::fprintf(stderr, "no memory for the picture\n");
        return 1;
    }
    std::mt19937 random(5);
    for (int64_t i = 0; i < picture.m_iReceived; ++i) picture.m_Buffer[i] = static_cast<uint8_t>(random() >> 24);

    qln::checkbench::CDrawControle control;
    control.resize(kViewWidth + 1, kViewHeight + 1);
    qln::worker::CDrawPicture drawing;
    drawing.m_bOwnCopy = false;
    drawing.m_valueMap = qln::checkbench::BlackPointTable(180);
    control.SetDrawItem(&drawing);
    control.InitControl();
    drawing.SetPicture(picture);
    drawing.Reset();
    control.Redraw();
    const QImage* shown = control.Picture();
    std::printf("picture %d x %d, view %d x %d, zoom %.4f, surface %d x %d\n", kPictureWidth, kPictureHeight,
                drawing.m_iViewWidth, drawing.m_iViewHeight, drawing.m_dZoom, shown ? shown->width() : 0,
                shown ? shown->height() : 0);

    const cv::Mat whole(picture.m_iHeight, picture.m_iWidth, CV_8UC3, picture.m_Buffer);
    cv::Mat lut(1, 256, CV_8UC1, drawing.m_valueMap.data());
    cv::Mat mapped;
    cv::Mat resized;
    auto ours = [&] {
        for (int i = 0; i < kBatch; ++i) control.Redraw();
        g_sink = g_sink + static_cast<int>(control.Picture()->pixel(kViewWidth / 2, kViewHeight / 2) & 0xFF);
    };
    auto reference = [&] {
        for (int i = 0; i < kBatch; ++i) {
            cv::LUT(whole, lut, mapped);
            cv::resize(mapped, resized, cv::Size(kViewWidth, kViewHeight), 0, 0, cv::INTER_NEAREST);
        }
        g_sink = g_sink + resized.at<cv::Vec3b>(kViewHeight / 2, kViewWidth / 2)[0];
    };
    // The cheaper order for OpenCV: the picture reduced first, the table on
    // the view's pixels only.
    auto reduceFirst = [&] {
        for (int i = 0; i < kBatch; ++i) {
            cv::resize(whole, resized, cv::Size(kViewWidth, kViewHeight), 0, 0, cv::INTER_NEAREST);
            cv::LUT(resized, lut, mapped);
        }
        g_sink = g_sink + mapped.at<cv::Vec3b>(kViewHeight / 2, kViewWidth / 2)[0];
    };
    const auto compare = [&](const char* what, const std::function<void()>& other) {
        ours();
        other();
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
            const auto [a, b] = qlnbench::TimePair(r, ours, other);
            ratios.push_back(a / b);
        }
        std::sort(ratios.begin(), ratios.end());
        const std::size_t n = ratios.size();
        std::printf("ours / OpenCV (%s) median %.3f (q1 %.3f, q3 %.3f, min %.3f, max %.3f), goal at most 2\n", what,
                    ratios[n / 2], ratios[n / 4], ratios[3 * n / 4], ratios.front(), ratios.back());
    };
    compare("LUT, then resize", reference);
    compare("resize, then LUT", reduceFirst);
    return g_sink == -1 ? 1 : 0;
}
