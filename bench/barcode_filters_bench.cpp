// The bar code task's picture preparations on a 300 dpi picture of the bar
// code area (2.9 x 1.7 inches, the emulator's label): MeanFilter of size 5
// against cv::blur with a 5 x 5 kernel, and BinarizeRows with window 7
// against OpenCV doing the same work (the same per-column levels, a compare
// for the pixels at or above them, a 1 x 7 cv::boxFilter sum and the
// majority compare), one thread each. Prints the median of paired ratios
// (ours / OpenCV); the goal is at most 1.5.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BarCodePictures.h"
#include "tasks/TaskReadBarCode.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class A, class B>
void Compare(const char* name, int rounds, A ours, B theirs) {
  std::vector<double> ratios, a, b;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    theirs();
    const auto t2 = Clock::now();
    a.push_back(Seconds(t0, t1));
    b.push_back(Seconds(t1, t2));
    ratios.push_back(Seconds(t0, t1) / Seconds(t1, t2));
  }
  std::printf("%-28s ours %8.1f us  OpenCV %8.1f us  ratio %.2f\n", name, Median(a) * 1e6, Median(b) * 1e6,
              Median(ratios));
}

}  // namespace

int main() {
  cv::setNumThreads(1);
  barcodetest::LabelPicture at;
  at.resolution = 300;
  qlnemu::optics::SheetLabel label;
  CPicture picture;
  barcodetest::DrawLabel(picture, at, label);
  // Some noise, so that the levels and the majority are not trivial.
  uint32_t seed = 1;
  for (int64_t i = 0; i < static_cast<int64_t>(picture.m_iWidth) * picture.m_iHeight; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int v = picture.m_Buffer[i] + static_cast<int>(seed >> 27) - 16;
    picture.m_Buffer[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  const int w = picture.m_iWidth, h = picture.m_iHeight;
  std::printf("picture %d x %d at %d dpi\n", w, h, at.resolution);
  const cv::Mat input(h, w, CV_8UC1, picture.m_Buffer);
  CPicture out;
  cv::Mat blurred;
  const int rounds = 200;

  Compare("MeanFilter 5 / blur 5x5", rounds, [&] { qln::worker::CTaskReadBarCode::MeanFilter(picture, out, 5); },
          [&] { cv::blur(input, blurred, cv::Size(5, 5)); });

  cv::Mat levels(h, w, CV_8UC1), above, sums, binary;
  Compare("BinarizeRows 7 / OpenCV", rounds,
          [&] { qln::worker::CTaskReadBarCode::BinarizeRows(picture, out, 7); },
          [&] {
            const int g = picture.GetThresholdOfColumns(0, w - 1, 75, 5);
            std::vector<uint8_t> row(static_cast<size_t>(w));
            for (int x = 0; x < w; ++x)
              row[static_cast<size_t>(x)] =
                  static_cast<uint8_t>(std::min(g, picture.GetThresholdOfColumns(x, x, 75, 5)));
            for (int y = 0; y < h; ++y)
              std::copy(row.begin(), row.end(), levels.ptr<uint8_t>(y));
            cv::compare(input, levels, above, cv::CMP_GE);
            cv::threshold(above, above, 0, 1, cv::THRESH_BINARY);
            cv::boxFilter(above, sums, CV_16U, cv::Size(7, 1), cv::Point(-1, -1), false);
            cv::compare(sums, 3, binary, cv::CMP_GT);
          });
  return 0;
}
