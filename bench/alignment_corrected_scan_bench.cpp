// The corrected stitch-area picture of the stitching and alignment task (the
// picture SaveCorrectedScan writes) of a 600 dpi strip, 2 x 600 columns and
// 3 inches, with 7 overlapping columns and 3 lines of alignment, built into a
// picture of the same size each round, against memcpy of the same output
// bytes, one thread; the gap case (5 gray columns put in) likewise. Prints
// the median of paired ratios (ours / memcpy); the goal is at most 1.3.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "paired_timing.h"
#include "pictures/Picture.h"
#include "tasks/TaskAlignment.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Compare(const char* name, const CPicture& source, int e, int f) {
  CPicture target;
  if (!qln::worker::CTaskAlignment::BuildCorrectedPicture(source, e, f, target)) {
    std::printf("%s: no picture\n", name);
    return;
  }
  const size_t bytes = static_cast<size_t>(target.ImageBytes());
  std::vector<uint8_t> copy(bytes);
  const int rounds = 400;
  std::vector<double> ratios;
  double ours = 0.0, theirs = 0.0;
  for (int i = 0; i < rounds; ++i) {
    const auto [a, b] = qlnbench::TimePair(
        i, [&] { qln::worker::CTaskAlignment::BuildCorrectedPicture(source, e, f, target); },
        [&] { std::memcpy(copy.data(), source.m_Buffer, bytes); });
    ratios.push_back(a / b);
    ours += a;
    theirs += b;
  }
  std::printf("%s: %zu bytes, ours %.1f us, memcpy %.1f us, median ratio %.3f (goal <= 1.3)\n", name, bytes,
              1e6 * ours / rounds, 1e6 * theirs / rounds, Median(ratios));
}

}  // namespace

int main() {
  CPicture source;
  if (!source.CreateFilled(600, 1200, 1800, PIC_GRAY, 0, 0, 0))
    return 1;
  for (int64_t i = 0; i < source.ImageBytes(); ++i)
    source.m_Buffer[i] = static_cast<uint8_t>(i * 7 + i / 1200);
  Compare("overlap 7, alignment 3", source, 7, 3);
  Compare("gap 5, alignment -2", source, -5, -2);
  return 0;
}
