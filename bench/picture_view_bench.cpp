// Redraws of the picture view (1600 x 1000 pixels) over a 36-inch 600 dpi RGB
// picture (21 600 x 8 000 pixels) at zoom 1/8, 1 and 8, against OpenCV doing
// the same job: cv::resize (nearest neighbour) of the visible area to the
// view's size, then cv::cvtColor to BGR. One thread on both sides
// (cv::setNumThreads(1)); each round times a batch of redraws of either side
// back to back, alternating which goes first, and prints the median of the
// paired ratios (ours / OpenCV, goal: at most 1) with quartiles and extremes,
// and the redraws per second of both. Runs on the offscreen platform.
// Arguments: rounds (default 21), and one zoom ("1/8", "1" or "8") to run alone.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "controls/PictureViewControl.h"
#include "paired_timing.h"
#include "pictures/Picture.h"

namespace {

constexpr int kPictureWidth = 21600;
constexpr int kPictureHeight = 8000;
constexpr int kViewWidth = 1600;
constexpr int kViewHeight = 1000;
constexpr int kBatch = 10;

volatile int g_sink = 0;

void Compare(const char* name, double zoom, int rounds, CPicture& picture, qln::controls::CPictureView_Control& view)
{
    // The view's centre in the picture's middle; the visible area as the view
    // computes it.
    const double cx = kPictureWidth * 0.5;
    const double cy = kPictureHeight * 0.5;
    view.m_dZoom = zoom;
    view.SetCentreX(cx);
    view.SetCentreY(cy);
    const int x0 = static_cast<int>(cx - kViewWidth / zoom * 0.5);
    const int y0 = static_cast<int>(cy - kViewHeight / zoom * 0.5);
    const int w = static_cast<int>(kViewWidth / zoom);
    const int h = static_cast<int>(kViewHeight / zoom);
    const cv::Mat whole(picture.m_iHeight, picture.m_iWidth, CV_8UC3, picture.m_Buffer);
    const cv::Mat visible = whole(cv::Rect(x0, y0, w, h));
    cv::Mat resized;
    cv::Mat bgr;

    auto ours = [&] {
        for (int i = 0; i < kBatch; ++i)
            view.Redraw();
        g_sink = g_sink + static_cast<int>(view.CachedImage()->pixel(kViewWidth / 2, kViewHeight / 2) & 0xFF);
    };
    auto reference = [&] {
        for (int i = 0; i < kBatch; ++i) {
            cv::resize(visible, resized, cv::Size(kViewWidth, kViewHeight), 0, 0, cv::INTER_NEAREST);
            cv::cvtColor(resized, bgr, cv::COLOR_RGB2BGR);
        }
        g_sink = g_sink + bgr.at<cv::Vec3b>(kViewHeight / 2, kViewWidth / 2)[0];
    };
    ours();
    reference();
    std::vector<double> ratios;
    double best = 1e30;
    double bestRef = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, ours, reference);
        ratios.push_back(a / b);
        best = std::min(best, a);
        bestRef = std::min(bestRef, b);
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    std::printf("zoom %-4s ours / OpenCV median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f)  redraws/s best %.0f vs %.0f\n",
                name, ratios[n / 2], ratios[n / 4], ratios[3 * n / 4], ratios.front(), ratios.back(), kBatch / best,
                kBatch / bestRef);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "qln_bench_picture_view";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    cv::setNumThreads(1);

    CPicture picture;
    if (!picture.CreateFilled(600, kPictureWidth, kPictureHeight, PIC_RGB, 0, 0, 0)) {
        std::fprintf(stderr, "no memory for the picture\n");
        return 1;
    }
    std::mt19937 random(5);
    for (int64_t i = 0; i < picture.m_iReceived; i += 4096)
        picture.m_Buffer[i] = static_cast<uint8_t>(random());
    for (int64_t i = 0; i < picture.m_iReceived; ++i)
        picture.m_Buffer[i] = static_cast<uint8_t>(picture.m_Buffer[i] + i % 251);

    {
        qln::controls::CPictureView_Control view;
        view.resize(kViewWidth + 1, kViewHeight + 1);
        view.SetPicture(&picture);
        view.InitControl();
        const std::string only = argc > 2 ? argv[2] : "";
        if (only.empty() || only == "1/8")
            Compare("1/8", 0.125, rounds, picture, view);
        if (only.empty() || only == "1")
            Compare("1", 1.0, rounds, picture, view);
        if (only.empty() || only == "8")
            Compare("8", 8.0, rounds, picture, view);
    }
    return g_sink == -1 ? 1 : 0;
}
