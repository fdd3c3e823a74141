// CDrawPicture::Draw of a 1920 x 1080 surface from a colour picture 44 inches
// wide and 10 inches long at 600 dpi (26 400 x 6 000 pixels) at zoom 1/8 and
// 1, against OpenCV doing the same work on the same picture: cv::resize
// (nearest neighbour) of the visible area to the surface's size, cv::LUT
// with the value map and cv::cvtColor to the device order (blue, green,
// red). One thread on both sides; each round times a batch of draws of
// either side back to back, alternating which goes first, and prints the
// median of the paired ratios (ours / OpenCV, goal: at most 1) with
// quartiles and extremes. Runs on the offscreen platform.
// Arguments: rounds (default 21).
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "dialogs/DrawTaskBase.h"
#include "paired_timing.h"
#include "pictures/Picture.h"

namespace {

constexpr int kPictureWidth = 26400;
constexpr int kPictureHeight = 6000;
constexpr int kSurfaceWidth = 1920;
constexpr int kSurfaceHeight = 1080;
constexpr int kBatch = 10;

volatile int g_sink = 0;

void Compare(const char* name, double zoom, int rounds, CPicture& picture) {
  qln::worker::CDrawPicture drawing;
  drawing.m_bOwnCopy = false;
  drawing.m_iViewWidth = kSurfaceWidth;
  drawing.m_iViewHeight = kSurfaceHeight;
  drawing.SetPicture(picture);
  for (std::size_t i = 0; i < 256; ++i) drawing.m_valueMap[i] = static_cast<uint8_t>(255 - i);
  drawing.m_dZoom = zoom;
  qln::worker::CDrawSurface surface;
  surface.width = kSurfaceWidth;
  surface.height = kSurfaceHeight;
  drawing.Draw(surface);  // makes the bitmap and settles the view

  // The part of the surface the picture covers (at 1/8 the picture is lower
  // than the view: grey rows above and below it) and the picture area it shows.
  const double left = drawing.m_dCentreX - kSurfaceWidth / zoom / 2.0;
  const double top = drawing.m_dCentreY - kSurfaceHeight / zoom / 2.0;
  const auto first = [zoom](double origin) { return std::max(0, static_cast<int>(std::ceil(-origin * zoom))); };
  const auto end = [zoom](double origin, int size, int limit) {
    return std::min(limit, static_cast<int>(std::ceil((size - origin) * zoom)));
  };
  const int sx0 = first(left);
  const int sx1 = end(left, picture.m_iWidth, kSurfaceWidth);
  const int sy0 = first(top);
  const int sy1 = end(top, picture.m_iHeight, kSurfaceHeight);
  const int px0 = static_cast<int>(std::floor(left + sx0 / zoom));
  const int py0 = static_cast<int>(std::floor(top + sy0 / zoom));
  const int pw = std::min(picture.m_iWidth - px0, static_cast<int>((sx1 - sx0) / zoom));
  const int ph = std::min(picture.m_iHeight - py0, static_cast<int>((sy1 - sy0) / zoom));
  const cv::Mat whole(picture.m_iHeight, picture.m_iWidth, CV_8UC3, picture.m_Buffer);
  const cv::Mat visible = whole(cv::Rect(px0, py0, pw, ph));
  cv::Mat lut(1, 256, CV_8UC1, drawing.m_valueMap.data());
  cv::Mat resized;
  cv::Mat mapped;
  cv::Mat device(kSurfaceHeight, kSurfaceWidth, CV_8UC3);
  cv::Mat covered = device(cv::Rect(sx0, sy0, sx1 - sx0, sy1 - sy0));
  std::printf("zoom %-4s picture area %d x %d at (%d, %d) into surface rows %d..%d, columns %d..%d\n", name, pw, ph,
              px0, py0, sy0, sy1, sx0, sx1);

  auto ours = [&] {
    for (int i = 0; i < kBatch; ++i) drawing.Draw(surface);
    g_sink = g_sink + static_cast<int>(surface.bitmap->pixel(kSurfaceWidth / 2, kSurfaceHeight / 2) & 0xFF);
  };
  auto reference = [&] {
    for (int i = 0; i < kBatch; ++i) {
      if (sy0 > 0) device(cv::Rect(0, 0, kSurfaceWidth, sy0)).setTo(cv::Scalar::all(127));
      if (sy1 < kSurfaceHeight)
        device(cv::Rect(0, sy1, kSurfaceWidth, kSurfaceHeight - sy1)).setTo(cv::Scalar::all(127));
      cv::resize(visible, resized, covered.size(), 0, 0, cv::INTER_NEAREST);
      cv::LUT(resized, lut, mapped);
      cv::cvtColor(mapped, covered, cv::COLOR_RGB2BGR);
    }
    g_sink = g_sink + device.at<cv::Vec3b>(kSurfaceHeight / 2, kSurfaceWidth / 2)[0];
  };
  ours();
  reference();
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    const auto [a, b] = qlnbench::TimePair(r, ours, reference);
    ratios.push_back(a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  std::printf("zoom %-4s ours / OpenCV median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f)\n", name, ratios[n / 2],
              ratios[n / 4], ratios[3 * n / 4], ratios.front(), ratios.back());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  char name[] = "qln_bench_draw_picture";
  char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);
  cv::setNumThreads(1);

  CPicture picture;
  if (!picture.CreateFilled(600, kPictureWidth, kPictureHeight, PIC_RGB, 0, 0, 0)) {
    std::fprintf(stderr, "no memory for the picture\n");
    return 1;
  }
  std::mt19937 random(5);
  for (int64_t i = 0; i < picture.m_iReceived; ++i)
    picture.m_Buffer[i] = static_cast<uint8_t>(random() >> 24);
  Compare("1/8", 0.125, rounds, picture);
  Compare("1", 1.0, rounds, picture);
  return g_sink == -1 ? 1 : 0;
}
