// The SANE backend's conversion of one transfer block: the brightness and
// contrast table, the line trimming, the colour swap and the alignment of
// the driver, then the sink back to SANE's bytes and their read, for a
// 36-inch colour line at 600 dpi (21 600 pixels, scanner lines of 64 804
// bytes) over a 4 MiB buffer; against memcpy of the same bytes in the same
// run. Prints MB/s of scanner bytes and the ratio (goal: above 470 MB/s,
// four times a page's 117 MB/s at 3 inches per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qlnsane/SaneFrameSink.h"
#include "qlnsane/WiaDriver.h"

namespace {

using namespace qln::sane;

constexpr std::int32_t kWidth = 21600;
constexpr std::int32_t kLineSize = 64804;
constexpr std::int32_t kBuffer = 4 << 20;
constexpr std::int32_t kLines = kBuffer / kLineSize;
constexpr std::int32_t kStride = kWidth * 3;

std::vector<std::uint8_t> ScannerBlock() {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(kLines) * kLineSize);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  return b;
}

// The header of a page of many blocks, given to the sink once.
std::vector<std::uint8_t> Header() {
  std::vector<std::uint8_t> h(40, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, 40);
  put(4, kWidth);
  put(8, static_cast<std::uint32_t>(-(1 << 20)));
  h[12] = 1;
  h[14] = 24;
  return h;
}

double Convert(std::vector<std::uint8_t>& buffer, const std::vector<std::uint8_t>& block, SaneFrameSink& sink,
               std::vector<std::uint8_t>& out) {
  const auto start = std::chrono::steady_clock::now();
  std::memcpy(buffer.data(), block.data(), block.size());  // the scanner's read lands in the buffer
  auto n = static_cast<std::int32_t>(block.size());
  CCQlnWiaDriver::AdjustColorBalance(buffer.data(), n, 10, 5);
  n = CCQlnWiaDriver::TrimLines(buffer.data(), n, kLineSize, kStride);
  CCQlnWiaDriver::SwapBuffer24(buffer.data(), n);
  n = CCQlnWiaDriver::AlignInPlace(buffer.data(), n, kStride, kStride);
  sink.Feed(buffer.data(), static_cast<std::size_t>(n));
  std::size_t got = 0, total = 0;
  while (total < static_cast<std::size_t>(n) &&
         sink.Read(out.data(), out.size(), false, &got) == SaneFrameSink::Outcome::Data)
    total += got;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Copy(std::vector<std::uint8_t>& buffer, const std::vector<std::uint8_t>& block) {
  const auto start = std::chrono::steady_clock::now();
  std::memcpy(buffer.data(), block.data(), block.size());
  benchmark::DoNotOptimize(buffer.data());
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SaneBlockConversion(benchmark::State& state) {
  const std::vector<std::uint8_t> block = ScannerBlock();
  std::vector<std::uint8_t> buffer(kBuffer), copy(kBuffer), out(kBuffer);
  SaneFrameSink sink(kBuffer);
  const std::vector<std::uint8_t> header = Header();
  sink.Feed(header.data(), header.size());
  std::vector<double> ratios, rates;
  for (auto _ : state) {
    const double c = Convert(buffer, block, sink, out);
    const double m = Copy(copy, block);
    rates.push_back(static_cast<double>(block.size()) / c / 1e6);
    ratios.push_back(c / m);
  }
  std::sort(rates.begin(), rates.end());
  std::sort(ratios.begin(), ratios.end());
  const double rate = rates[rates.size() / 2];
  state.counters["MB/s"] = rate;
  state.counters["ratio_to_memcpy"] = ratios[ratios.size() / 2];
  std::printf("block conversion: %.0f MB/s (goal > 470), %.2f x memcpy (median of %zu)\n", rate,
              ratios[ratios.size() / 2], ratios.size());
}
BENCHMARK(BM_SaneBlockConversion)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
