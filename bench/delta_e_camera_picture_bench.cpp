// The delta E check's camera picture preparation (row median, quarter turn,
// row median) on a camera picture 9 inches long and 8 inches wide at 600 dpi
// (4800 x 5400 pixels, 24-bit) against OpenCV doing the same: the 3-tap
// medians from cv::min and cv::max of views shifted by one pixel, and
// cv::rotate, on one thread. Both sides start every round from the same
// bytes, copied in outside the timing. Each round times the two back to
// back, alternating which goes first; the median of the paired ratios
// (ours / OpenCV) is printed with its quartiles. Goal: at most 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "Sharedstate/Logger.h"
#include "checks/DeltaEMeasure.h"
#include "paired_timing.h"
#include "pictures/Picture.h"

namespace {

constexpr int kWidth = 8 * 600;
constexpr int kLines = 9 * 600;

// The same median as the check: pixels 1 to width - 3 of every row from the
// unfiltered values, the others as they are. The copy and the two temporary
// pictures are kept between rounds, so OpenCV allocates nothing while timed
// after the first round.
void MedianRowsCv(cv::Mat& m) {
  static cv::Mat copy, lo, hi;
  const int n = m.cols;  // bytes per row (three per pixel)
  m.copyTo(copy);
  const cv::Mat a = copy.colRange(0, n - 9), b = copy.colRange(3, n - 6), c = copy.colRange(6, n - 3);
  cv::min(a, b, lo);
  cv::max(a, b, hi);
  cv::min(hi, c, hi);
  cv::Mat out = m.colRange(3, n - 6);
  cv::max(lo, hi, out);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  cv::setNumThreads(1);
  log_InitDisable();
  std::vector<uint8_t> source(static_cast<size_t>(kWidth) * kLines * 3);
  std::mt19937 random(114);
  for (auto& v : source)
    v = static_cast<uint8_t>(random());

  CPicture ours;
  if (!ours.CreateFilled(600, kWidth, kLines, PIC_RGB, 0, 0, 0))
    return 1;
  cv::Mat theirs(kLines, kWidth * 3, CV_8U), turned;

  // The two sides agree before they are timed.
  std::memcpy(ours.m_Buffer, source.data(), source.size());
  std::memcpy(theirs.data, source.data(), source.size());
  qln::worker::FilterAndTurnCameraPicture(ours);
  {
    MedianRowsCv(theirs);
    cv::Mat pixels = theirs.reshape(3, kLines);
    cv::rotate(pixels, turned, cv::ROTATE_90_CLOCKWISE);
    cv::Mat bytes = turned.reshape(1, turned.rows);
    MedianRowsCv(bytes);
    if (ours.m_iWidth != turned.cols || ours.m_iHeight != turned.rows ||
        std::memcmp(ours.m_Buffer, bytes.data, source.size()) != 0) {
      std::fprintf(stderr, "the two sides differ\n");
      return 2;
    }
  }

  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    ours.CreateFilled(600, kWidth, kLines, PIC_RGB, 0, 0, 0);
    std::memcpy(ours.m_Buffer, source.data(), source.size());
    theirs.create(kLines, kWidth * 3, CV_8U);
    std::memcpy(theirs.data, source.data(), source.size());
    const auto [a, b] = qlnbench::TimePair(
        r, [&] { qln::worker::FilterAndTurnCameraPicture(ours); },
        [&] {
          MedianRowsCv(theirs);
          cv::Mat pixels = theirs.reshape(3, kLines);
          cv::rotate(pixels, turned, cv::ROTATE_90_CLOCKWISE);
          cv::Mat bytes = turned.reshape(1, turned.rows);
          MedianRowsCv(bytes);
        });
    ratios.push_back(a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  std::printf("PrepareCameraPicture / OpenCV (4800 x 5400 RGB, one thread): median ratio %.3f (quartiles %.3f .. %.3f, %zu rounds)\n",
              ratios[n / 2], ratios[n / 4], ratios[3 * n / 4], n);
  return 0;
}
