// Raw scanner buffers through the pipeline's first and last stages on two
// processor threads, against memcpy of the same bytes, both in the same run.
//
// Lines of 129 600 bytes (a 36-inch line at 600 dpi, 16-bit colour). The
// pipeline side: the producer submits pre-rendered raw buffers (16 lines
// each) into the raw pool; thread 1 cuts them into lines (CCalcMakeLines),
// thread 2 packs the lines into client buffers of 16 lines
// (CCalcMakeBuffers); the client takes and gives back each buffer. The
// memcpy side copies the same pre-rendered raw buffers into client-sized
// buffers of the same count, once. Both move the same bytes per iteration.
//
// The two sides alternate (random interleaving, repetitions); the run ends
// with the median of the paired ratios and its spread (goal: at least 0.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/base/log.h"
#include "two_stage_chain.h"

namespace {

constexpr int kPixels = 21600;           // 36 inches at 600 dpi
constexpr int kLineBytes = kPixels * 6;  // 16-bit colour: 129 600 bytes
constexpr int kLinesPerBuffer = 16;
constexpr int kBufferBytes = kLineBytes * kLinesPerBuffer;
constexpr int kRawBuffers = 8;
constexpr int kMiddleBuffers = 20;
constexpr int kEndBuffers = 10;
constexpr int kBuffersPerScan = 100;  // 1600 lines, 207 MB
constexpr int64_t kBytesPerScan = static_cast<int64_t>(kBuffersPerScan) * kBufferBytes;

using pipral::testing::CFakeScannerData;
using pipral::testing::CTwoThreadChain;
using pipral::testing::MakeImPar;

struct PipelineSide {
    PipelineSide()
        : data(kPixels), chain(data, kRawBuffers, kBufferBytes, kMiddleBuffers, kEndBuffers, kBufferBytes, true) {
        ok = chain.Setup(MakeImPar(kPixels, 3, true)) == 0 &&
             chain.first.InputParameters().bytesPerLine == kLineBytes;
        // Pre-render every raw buffer once; the ring reuses them unchanged.
        for (int i = 0; i < kRawBuffers; ++i)
            for (int k = 0; k < kBufferBytes; ++k)
                chain.raw.Buffers()[i].pData[k] = static_cast<unsigned char>(k * 7 + i);
    }
    CFakeScannerData data;
    CTwoThreadChain chain;
    bool ok = false;
};

PipelineSide& Pipeline() {
    static PipelineSide side;
    return side;
}

// One scan through the pipeline; false when it did not end as it should.
bool ScanOnce(PipelineSide& side) {
    CTwoThreadChain& chain = side.chain;
    if (chain.Rearm() != 0)
        return false;
    chain.Start();
    int64_t received = 0;
    bool endSeen = false;
    std::thread client([&] {
        for (;;) {
            tBuffer* b = chain.end.AllocateReadBufferWait(0, CTwoThreadChain::kWaitMs);
            if (!b)
                return;
            received += b->lNrUsed;
            const bool last = b->bLastBuffer;
            chain.end.SubmitReadBuffer();
            if (last) {
                endSeen = true;
                return;
            }
        }
    });
    bool ok = true;
    for (int n = 0; n <= kBuffersPerScan && ok; ++n) {
        tBuffer* b = chain.raw.AllocateWriteBufferWait(CTwoThreadChain::kWaitMs);
        if (!b) {
            ok = false;
            break;
        }
        b->lNrUsed = n < kBuffersPerScan ? kBufferBytes : 0;
        b->bLastBuffer = n == kBuffersPerScan;
        chain.raw.SubmitWriteBuffer();
    }
    client.join();
    chain.Join();
    return ok && endSeen && received == kBytesPerScan;
}

void BM_FirstToLastStage(benchmark::State& state) {
    PipelineSide& side = Pipeline();
    if (!side.ok) {
        state.SkipWithError("pipeline set-up failed");
        return;
    }
    for (auto _ : state) {
        if (!ScanOnce(side)) {
            state.SkipWithError("scan did not end correctly");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerScan);
}

struct MemcpySide {
    MemcpySide()
        : source(static_cast<size_t>(kRawBuffers) * kBufferBytes),
          target(static_cast<size_t>(kEndBuffers) * kBufferBytes) {
        for (size_t k = 0; k < source.size(); ++k)
            source[k] = static_cast<unsigned char>(k * 7);
        std::memset(target.data(), 0, target.size());
    }
    std::vector<unsigned char> source, target;
};

void BM_Memcpy(benchmark::State& state) {
    static MemcpySide side;
    for (auto _ : state) {
        for (int n = 0; n < kBuffersPerScan; ++n) {
            std::memcpy(side.target.data() + static_cast<size_t>(n % kEndBuffers) * kBufferBytes,
                        side.source.data() + static_cast<size_t>(n % kRawBuffers) * kBufferBytes, kBufferBytes);
        }
        benchmark::DoNotOptimize(side.target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerScan);
}

BENCHMARK(BM_FirstToLastStage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// Keeps every repetition's rate of both sides for the paired ratios.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (r.error_occurred || it == r.counters.end() || r.run_type != Run::RT_Iteration)
                continue;
            (r.run_name.function_name.find("Memcpy") != std::string::npos ? memcpyRates : pipelineRates)
                .push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<double> pipelineRates, memcpyRates;
};

}  // namespace

int main(int argc, char** argv) {
    // Alternate the two sides and repeat, unless the caller chose otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=15";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool hasRepetitions = false;
    for (char* a : args)
        hasRepetitions |= std::string(a).rfind("--benchmark_repetitions", 0) == 0;
    if (!hasRepetitions) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const size_t n = std::min(reporter.pipelineRates.size(), reporter.memcpyRates.size());
    if (n == 0)
        return 1;
    std::vector<double> ratios;
    for (size_t i = 0; i < n; ++i)
        ratios.push_back(reporter.pipelineRates[i] / reporter.memcpyRates[i]);
    std::sort(ratios.begin(), ratios.end());
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("first -> last stage vs memcpy, %zu paired runs: median ratio %.2f (min %.2f, quartiles %.2f-%.2f, max %.2f); "
                "goal: at least 0.50\n",
                n, median, ratios.front(), ratios[n / 4], ratios[(3 * n) / 4 < n ? (3 * n) / 4 : n - 1], ratios.back());
    return 0;
}
