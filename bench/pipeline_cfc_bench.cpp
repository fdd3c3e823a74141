// The colour fringe helpers against OpenCV on 16-bit lines of 21 600 pixels
// (36 inches at 600 dpi):
//   - forward opponent transform (plain, SSE4.1) against cv::transform with
//     the same integer matrix (scaled by 1/512) into 32-bit integers;
//   - median of three and of five rows of int32 chroma pairs (plain, SSE2,
//     SSE4.1) against the same min/max networks built from cv::min / cv::max.
// OpenCV runs on one thread, like our code. Each pair of measurements runs
// back to back in a random order; the run
// prints the median of the paired ratios (OpenCV time / our time, above 1:
// ours is faster) with the 10th and 90th percentiles.
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "pipeline/cfc/cfc.h"

namespace {

constexpr int kPixels = 21600;
constexpr int kLinesPerSample = 64;
constexpr int kSamples = 61;

double TimeIt(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kLinesPerSample; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(const char* name, const std::function<void()>& ours, const std::function<void()>& theirs) {
  std::mt19937 rng(42);
  std::vector<double> ratios;
  ours();
  theirs();
  for (int s = 0; s < kSamples; ++s) {
    double a = 0, b = 0;
    if (rng() & 1) {
      a = TimeIt(ours);
      b = TimeIt(theirs);
    } else {
      b = TimeIt(theirs);
      a = TimeIt(ours);
    }
    ratios.push_back(b / a);
  }
  std::sort(ratios.begin(), ratios.end());
  const auto at = [&](double q) { return ratios[static_cast<size_t>(q * (ratios.size() - 1))]; };
  std::printf("%-34s OpenCV/ours median %.2f  (p10 %.2f, p90 %.2f)\n", name, at(0.5), at(0.1), at(0.9));
}

}  // namespace

int main() {
  // One thread on both sides: the fringe stage works a line on one thread.
  cv::setNumThreads(1);
  std::printf("OpenCV on one thread, lines of %d pixels, %d lines per timing, %d samples\n", kPixels, kLinesPerSample,
              kSamples);
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> sample(0, 65535);
  std::vector<uint16_t> rgb(3 * kPixels);
  for (auto& v : rgb) v = static_cast<uint16_t>(sample(rng));
  std::vector<int32_t> chroma(2 * kPixels), luma(kPixels);

  cv::Mat src(1, kPixels, CV_16UC3, rgb.data());
  cv::Mat dst(1, kPixels, CV_32SC3);
  const cv::Matx33f m(0.f, 362.f / 512, -362.f / 512,   // C1
                      418.f / 512, -209.f / 512, -209.f / 512,  // C2 = (2R - G - B) * 209
                      296.f / 512, 296.f / 512, 296.f / 512);   // Y
  const auto cvTransform = [&] { cv::transform(src, dst, m); };
  Report("opponent forward, plain", [&] { CFC::ToOpponent16Plain(rgb.data(), chroma.data(), luma.data(), kPixels); },
         cvTransform);
  if (CFC::EffectiveMode(CFC::kCalcSse41) == CFC::kCalcSse41)
    Report("opponent forward, SSE4.1", [&] { CFC::ToOpponent16(rgb.data(), chroma.data(), luma.data(), kPixels); },
           cvTransform);

  std::uniform_int_distribution<int32_t> value(-30000, 30000);
  std::vector<std::vector<int32_t>> rowData(5, std::vector<int32_t>(2 * kPixels));
  std::vector<const int32_t*> rows;
  std::vector<cv::Mat> mats;
  for (auto& r : rowData) {
    for (auto& v : r) v = value(rng);
    rows.push_back(r.data());
    mats.emplace_back(1, 2 * kPixels, CV_32SC1, r.data());
  }
  std::vector<int32_t> out(2 * kPixels);
  cv::Mat t1, t2, t3, t4, lo, hi, res;
  const auto cvMedian3 = [&] {
    cv::min(mats[0], mats[1], t1);
    cv::max(mats[0], mats[1], t2);
    cv::min(t2, mats[2], t3);
    cv::max(t1, t3, res);
  };
  const auto cvMedian5 = [&] {
    cv::min(mats[0], mats[1], t1);
    cv::min(mats[3], mats[4], t2);
    cv::max(t1, t2, lo);
    cv::max(mats[0], mats[1], t3);
    cv::max(mats[3], mats[4], t4);
    cv::min(t3, t4, hi);
    cv::max(mats[2], hi, t1);
    cv::min(lo, t1, t2);
    cv::min(mats[2], hi, t3);
    cv::max(t2, t3, res);
  };
  const char* modeNames[] = {"plain", "SSE2", "SSE4.1"};
  for (int n : {3, 5}) {
    for (int mode : {0, 1, 2}) {
      if (CFC::EffectiveMode(mode) != mode) continue;
      char name[64];
      std::snprintf(name, sizeof name, "median of %d rows, %s", n, modeNames[mode]);
      Report(name, [&] { CFC::MedianOfRows32(rows.data(), 0, n, out.data(), kPixels, mode); },
             n == 3 ? std::function<void()>(cvMedian3) : std::function<void()>(cvMedian5));
    }
  }
  return 0;
}
