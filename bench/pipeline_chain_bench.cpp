// Lines through a processor chain of pass-through stages against a plain
// single-producer single-consumer queue, both in the same run.
//
// Chain: the first stage (cuts raw buffers of 16 lines into lines), three
// pass-through stages (the performance probe with no work: one copy of each
// line) and the last stage (packs lines into client buffers), each on its
// own processor thread. Lines of 129 600 bytes (36 inches at 600 dpi, 16-bit
// colour), 800 lines (104 MB) per scan. The queue side: a ring of the same
// number of raw-sized slots between a producer thread (memcpy in) and the
// consumer (memcpy out), as many bytes per scan.
// Hand-off latency: one 64-byte line at a time through a chain of one
// processor (first and last stage), against one item through the queue.
//
// The sides alternate in random order; the run prints MB/s of each and the
// median of the paired ratios (queue time / chain time) with the 10th and
// 90th percentiles. Goal for the chain: at least 2 x 110 MB/s.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/processing/sws.h"
#include "pipeline/stages/perf.h"
#include "two_stage_chain.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPixels = 21600;
constexpr int kLine = kPixels * 6;
constexpr int kLinesPerBuffer = 16;
constexpr int kBuffers = 50;  // 800 lines per scan
constexpr double kBytes = double(kLine) * kLinesPerBuffer * kBuffers;

struct ChainSide {
    pipral::testing::CFakeScannerData data;
    CSWS sws;
    int pixels;
    int linesPerBuffer;
    ChainSide(int pixels, int linesPerBuffer, std::initializer_list<int> kinds, int processors)
        : data(pixels), sws(&data, 0, "Bench", &g_PipralLog, nullptr, 0), pixels(pixels),
          linesPerBuffer(linesPerBuffer) {
        unsigned char list[32] = {};
        for (int k : kinds) list[k] = 1;
        sws.AddProcessorsAndCalculations(processors, list);
        sws.SetBufferSize(pixels * 6 * linesPerBuffer, 0);
        sws.Init(&data, true, true, 0, true, list, eRegular);
    }
    double RunScan(int buffers, const std::vector<unsigned char>& raw) {
        unsigned char all[32];
        std::fill(std::begin(all), std::end(all), 1);
        sws.ResetCalculationLinks();
        sws.EnableCalculations(all);
        sws.SetupCalculations(true, true, 0, true, nullptr, eRegular);
        pipral::CImPar p = pipral::testing::MakeImPar(pixels, 3, true);
        sws.SetupForScan(p, nullptr);
        sws.SetMaxNrLines(0);
        const auto t0 = Clock::now();
        sws.Start();
        std::thread producer([&] {
            for (int b = 0; b < buffers; ++b) {
                tBuffer* t = sws.AllocateWriteBuffer();
                std::memcpy(t->pData, raw.data(), raw.size());
                t->lNrUsed = static_cast<int32_t>(raw.size());
                t->bLastBuffer = b == buffers - 1;
                sws.SubmitWriteBuffer();
            }
        });
        for (;;) {
            tBuffer* b = sws.AllocateReadBuffer(0);
            if (!b)
                break;
            const bool last = b->bLastBuffer;
            sws.SubmitReadBuffer(b->lNrUsed);
            if (last)
                break;
        }
        producer.join();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        sws.Stop();
        return s;
    }
};

// A bounded ring of slots between two threads.
double QueueScan(int items, size_t itemBytes, int slots, const std::vector<unsigned char>& raw) {
    std::vector<std::vector<unsigned char>> ring(static_cast<size_t>(slots), std::vector<unsigned char>(itemBytes));
    std::vector<unsigned char> sink(itemBytes);
    std::atomic<int> head{0}, tail{0};
    const auto t0 = Clock::now();
    std::thread producer([&] {
        for (int i = 0; i < items; ++i) {
            while (i - tail.load(std::memory_order_acquire) >= slots) std::this_thread::yield();
            std::memcpy(ring[static_cast<size_t>(i % slots)].data(), raw.data(), itemBytes);
            head.store(i + 1, std::memory_order_release);
        }
    });
    for (int i = 0; i < items; ++i) {
        while (head.load(std::memory_order_acquire) <= i) std::this_thread::yield();
        std::memcpy(sink.data(), ring[static_cast<size_t>(i % slots)].data(), itemBytes);
        tail.store(i + 1, std::memory_order_release);
    }
    producer.join();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Report(const char* what, std::vector<double> chain, std::vector<double> queue, double bytes) {
    std::vector<double> ratios;
    for (size_t i = 0; i < chain.size(); ++i) ratios.push_back(queue[i] / chain[i]);
    std::sort(ratios.begin(), ratios.end());
    std::sort(chain.begin(), chain.end());
    std::sort(queue.begin(), queue.end());
    const auto at = [](const std::vector<double>& v, double q) { return v[static_cast<size_t>(q * (v.size() - 1))]; };
    if (bytes > 0)
        std::printf("%s: chain %.0f MB/s, queue %.0f MB/s (medians)\n", what, bytes / at(chain, 0.5) / 1e6,
                    bytes / at(queue, 0.5) / 1e6);
    else
        std::printf("%s: chain %.2f us, queue %.2f us per item (medians)\n", what, at(chain, 0.5) * 1e6,
                    at(queue, 0.5) * 1e6);
    std::printf("%s: queue/chain time ratio median %.3f (p10 %.3f, p90 %.3f)\n", what, at(ratios, 0.5),
                at(ratios, 0.1), at(ratios, 0.9));
}

}  // namespace

int main() {
    g_LogLevel = 0;
    ClearStageCreators();
    for (int kind : {8, 9, 12})
        RegisterStageCreator(kind, [](const tStageSettings& s) -> CCalculation* { return new CCalcPerf(s.log, 0); });
    std::mt19937 rng(3);

    // Throughput.
    std::vector<unsigned char> raw(static_cast<size_t>(kLine) * kLinesPerBuffer);
    for (auto& b : raw) b = static_cast<unsigned char>(rng());
    {
        ChainSide chain(kPixels, kLinesPerBuffer, {8, 9, 12}, 5);
        std::vector<double> c, q;
        chain.RunScan(kBuffers, raw);
        for (int rep = 0; rep < 15; ++rep) {
            if (rng() & 1) {
                c.push_back(chain.RunScan(kBuffers, raw));
                q.push_back(QueueScan(kBuffers, raw.size(), 10, raw));
            } else {
                q.push_back(QueueScan(kBuffers, raw.size(), 10, raw));
                c.push_back(chain.RunScan(kBuffers, raw));
            }
        }
        Report("throughput (3 pass-through stages, 5 threads)", c, q, kBytes);
    }
    // Hand-off latency: one small line per buffer.
    {
        constexpr int kSmall = 64 / 6 + 1, kItems = 2000;
        std::vector<unsigned char> one(static_cast<size_t>(kSmall) * 6);
        ChainSide chain(kSmall, 1, {}, 1);
        std::vector<double> c, q;
        for (int rep = 0; rep < 15; ++rep) {
            c.push_back(chain.RunScan(kItems, one) / kItems);
            q.push_back(QueueScan(kItems, one.size(), 1, one) / kItems);
        }
        Report("hand-off", c, q, 0);
    }
    ClearStageCreators();
    return 0;
}
