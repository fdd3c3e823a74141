// The live stages on 16-bit colour lines, one processor thread feeding them
// line by line as the framework does, against memcpy of the same lines:
//   - live alignment, first and second version (steady state, after the
//     start ramp), plain and vector interpolation kinds;
//   - live colour matching (steady state, after the first window).
// Cameras of 3 744 pixels at 600 dpi (36 inches with six cameras), 3 and 6
// cameras, and 6 cameras at 1200 dpi (7 488 pixels each). Batches of 64
// lines of stage and of memcpy run back to back in a random order; the run
// prints lines per second of the stage and the median of the paired ratios
// (stage time / memcpy time) with the 10th and 90th percentiles.
// The goal: 250 lines per second of a 6-camera 1200 dpi line on 2 cores
// (run it under `taskset -c 0,1` to hold it to two cores).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "data/line_mask.h"
#include "pipeline/base/log.h"
#include "pipeline/base/unit.h"
#include "pipeline/livematch/color_match.h"
#include "pipeline/livematch/live_alignment.h"
#include "two_stage_chain.h"

namespace {

constexpr int kBatch = 64;
constexpr int kSamples = 31;

// Takes every line and forgets it.
class CDropEnd : public CUnit {
public:
    explicit CDropEnd(size_t capacity) : CUnit(nullptr), m_memory(capacity) {
        std::memset(&m_buffer, 0, sizeof m_buffer);
        m_buffer.pData = m_memory.data();
        m_buffer.lBufferSize = static_cast<int32_t>(capacity);
    }
    tBuffer* AllocateWriteBuffer() override { return &m_buffer; }
    void SubmitWriteBuffer() override {}
    void Process(tBuffer*) override { ++lines; }
    long lines = 0;

private:
    std::vector<unsigned char> m_memory;
    tBuffer m_buffer;
};

struct Scene {
    int cameras, pixels, dpi;
    int overlap;  // random pixels on each side of a seam
};

// 16-bit colour lines of a textured document, camera c lagging c * 0.5 rows.
std::vector<std::vector<unsigned char>> MakeLines(const Scene& s, int count) {
    std::vector<std::vector<unsigned char>> lines(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) {
        auto& line = lines[static_cast<size_t>(r)];
        line.resize(static_cast<size_t>(s.cameras) * s.pixels * 6);
        auto* v = reinterpret_cast<uint16_t*>(line.data());
        for (int c = 0; c < s.cameras; ++c)
            for (int p = 0; p < s.pixels; ++p) {
                const double y = r - 0.5 * c, x = c * (s.pixels - 2 * s.overlap) + p;
                const double d = 128 + 60 * std::sin(y / 1.7 + 0.05 * x) + 30 * std::sin(y / 2.9 + 0.11 * x);
                for (int k = 0; k < 3; ++k)
                    *v++ = static_cast<uint16_t>(std::clamp(d + 5 * k + 3 * c, 0.0, 255.0) * 256);
            }
    }
    return lines;
}

void Feed(CCalculation& stage, std::vector<unsigned char>& line) {
    tBuffer b{};
    b.pData = line.data();
    b.lBufferSize = static_cast<int32_t>(line.size());
    b.lNrUsed = b.lBufferSize;
    b.ScanStartSeconds = -1.0;
    b.UsedExposuresPerLine = -1;
    stage.Process(&b);
}

void Run(const char* name, const Scene& s, const std::function<std::unique_ptr<CCalculation>()>& make,
         int calcMode) {
    pipral::testing::CFakeScannerData data(s.cameras * s.pixels, s.cameras);
    pipral::CLineMask mask;
    mask.SetNrModes(1);
    mask.SetNrCam(s.cameras);
    mask.ApplyModeByIndex(0);
    for (int c = 0; c + 1 < s.cameras; ++c)
        for (int k = 0; k < s.overlap; ++k) {
            mask.IncrNrRandomPixels(c, pipral::eRight);
            mask.IncrNrRandomPixels(c + 1, pipral::eLeft);
        }
    auto stage = make();
    CDropEnd end(static_cast<size_t>(s.cameras) * s.pixels * 6);
    stage->SetNext(&end);
    stage->Init(&data, true, true, true, 2, false, pipral::eRegular);
    if (calcMode != 0)
        stage->Init(&data, true, true, true, calcMode, true, pipral::eRegular);
    pipral::CImPar p;
    p.SetNrCam(s.cameras);
    p.colorsPerPixel = 3;
    p.factor8Bit = 2;
    p.dpi_x = p.requested_dpi_x = p.dpi_y = p.requested_dpi_y = s.dpi;
    p.perCameraLayout = true;
    for (int c = 0; c < s.cameras; ++c) p.SetPixelsPerCamera(c, s.pixels);
    if (stage->SetupForScan(p, &mask) != 0) {
        std::printf("%s: set-up failed\n", name);
        return;
    }
    auto lines = MakeLines(s, 97);
    std::vector<unsigned char> copy(lines[0].size());
    long fed = 0;
    const auto feedBatch = [&] {
        for (int i = 0; i < kBatch; ++i, ++fed) Feed(*stage, lines[static_cast<size_t>(fed % 97)]);
    };
    const auto copyBatch = [&] {
        for (int i = 0; i < kBatch; ++i) {
            std::memcpy(copy.data(), lines[static_cast<size_t>(i % 97)].data(), copy.size());
            asm volatile("" : : "r"(copy.data()) : "memory");
        }
    };
    while (fed < 320) feedBatch();  // past the start ramp and the first window
    std::mt19937 rng(3);
    std::vector<double> ratios, rates;
    using clock = std::chrono::steady_clock;
    for (int k = 0; k < kSamples; ++k) {
        double a = 0, b = 0;
        const auto time = [](const std::function<void()>& f) {
            const auto t0 = clock::now();
            f();
            return std::chrono::duration<double>(clock::now() - t0).count();
        };
        if (rng() & 1) {
            a = time(feedBatch);
            b = time(copyBatch);
        } else {
            b = time(copyBatch);
            a = time(feedBatch);
        }
        ratios.push_back(a / b);
        rates.push_back(kBatch / a);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(rates.begin(), rates.end());
    const auto at = [](const std::vector<double>& v, double q) { return v[static_cast<size_t>(q * (v.size() - 1))]; };
    std::printf("%-28s %d cam %4d dpi: %8.0f lines/s (p10 %.0f)  stage/memcpy median %6.1f (p10 %.1f, p90 %.1f)\n",
                name, s.cameras, s.dpi, at(rates, 0.5), at(rates, 0.1), at(ratios, 0.5), at(ratios, 0.1),
                at(ratios, 0.9));
}

}  // namespace

int main() {
    const Scene scenes[] = {{3, 3744, 600, 36}, {6, 3744, 600, 36}, {6, 7488, 1200, 72}};
    static int noLaser = -1;
    for (const Scene& s : scenes) {
        for (int mode : {0, 2}) {
            Run(mode ? "live alignment v1, vector" : "live alignment v1, plain", s,
                [] { return std::make_unique<LiveAlignment::CalcLiveAlignment>(&g_PipralLog, nullptr, false); }, mode);
            Run(mode ? "live alignment v2, vector" : "live alignment v2, plain", s,
                [] { return std::make_unique<LiveAlignment::CalcLiveAlignment>(&g_PipralLog, nullptr, true); }, mode);
        }
        Run("live colour matching", s,
            [] { return std::make_unique<pipral::livematch::CCalcColorMatch>(&g_PipralLog, 0, noLaser); }, 0);
    }
    return 0;
}
