// The three-band scaling task's block intake (ReceiveScanData) of a 36-inch
// 600 dpi gray scan of 22.5 inches, fed from memory in blocks of 64 lines,
// keeping its three two-inch bands in the band picture, against memcpy of
// the same kept lines from the same block into the same picture, one
// thread. Every round times both back to back, alternating which goes
// first; prints the median of the paired ratios memcpy / ours (the share of
// memcpy's speed reached; goal at least 0.9).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "paired_timing.h"
#include "pictures/Picture.h"
#include "tasks/TaskScaling2017.h"

namespace {

constexpr int kDpi = 600;
constexpr int kWidth = 36 * kDpi;
constexpr int kLines = static_cast<int>(22.5 * kDpi);
constexpr int kBlockLines = 64;

class MemoryBlocks final : public qln::worker::IScaling2017BlockSource {
 public:
  explicit MemoryBlocks(std::vector<uint8_t>& block) : m_block(block) {}
  int ReadBlock(CPicture& received) override {
    const int n = std::min(kBlockLines, kLines - m_sent);
    if (n <= 0) {
      received.m_iReceived = 0;
      return 0x3B09;
    }
    m_sent += n;
    received.m_Buffer = m_block.data();
    received.m_iLength = static_cast<int32_t>(m_block.size());
    received.m_iReceived = n * kWidth;
    return 0;
  }
  int GetCameraPixels(int* counts, int maximum) override {
    for (int i = 0; i < maximum; ++i)
      counts[i] = i < 4 ? kWidth / 4 : 0;
    return 0;
  }
  void Rewind() { m_sent = 0; }

 private:
  std::vector<uint8_t>& m_block;
  int m_sent = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::vector<uint8_t> block(static_cast<size_t>(kBlockLines) * kWidth);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(i * 7 + i / kWidth);
  qln::worker::CTaskScaling2017 task(nullptr);
  task.m_Sleep = [](int) {};
  CPicture& band = task.m_Band;
  if (!band.CreateFilled(kDpi, kWidth, 6 * kDpi, PIC_GRAY, 0, 0, 0))
    return 1;
  MemoryBlocks source(block);
  CPicture received;
  auto ours = [&] {
    source.Rewind();
    band.m_iReceived = 0;
    band.m_iHeight = 0;
    task.m_iLineCounter = 0;
    task.m_bEndOfScan = false;
    while (!task.m_bEndOfScan && task.ReceiveScanData(source, received, false) == 0) {
    }
  };
  auto plain = [&] {
    int64_t kept = 0;
    for (int line = 0; line < kLines && kept < 6 * kDpi; ++line)
      if (qln::worker::CTaskScaling2017::IsBandLine(kDpi, line)) {
        std::memcpy(band.m_Buffer + kept * kWidth, block.data() + static_cast<size_t>(line % kBlockLines) * kWidth,
                    kWidth);
        ++kept;
      }
  };
  ours();
  if (band.m_iHeight != 6 * kDpi) {
    std::printf("the band picture holds %d lines, not %d\n", band.m_iHeight, 6 * kDpi);
    return 1;
  }
  std::vector<double> ratios;
  double a = 0, b = 0;
  const int rounds = 40;
  for (int i = 0; i < rounds; ++i) {
    const auto [o, p] = qlnbench::TimePair(i, ours, plain);
    ratios.push_back(p / o);
    a += o;
    b += p;
  }
  received.m_Buffer = nullptr;  // the block is the source's
  std::printf("ReceiveScanData, 36 in x 22.5 in at 600 dpi gray, %d kept lines of %d bytes: ours %.2f ms, memcpy "
              "%.2f ms, median ratio memcpy/ours %.3f (goal >= 0.9)\n",
              6 * kDpi, kWidth, 1e3 * a / rounds, 1e3 * b / rounds, Median(ratios));
  return 0;
}
