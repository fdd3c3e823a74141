// The live stitching stage (one pipe, measuring and warping) against memcpy
// of the same lines into the same output buffer. 16-bit colour lines of
// cameras of 7.33 inches with two laser lines in every seam strip.
//
// Each sample feeds kLines lines through the stage and copies kLines lines
// with memcpy, in a random order; the run prints the stage's lines per second
// (median) and the median of the paired ratios stage time / memcpy time with
// the 10th and 90th percentiles. Run it on two cores as well
// (taskset -c 0,1): the goal is 250 lines a second for six cameras at 1200 dpi.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "data/line_mask.h"
#include "pipeline/base/log.h"
#include "pipeline/livestitch/live_stitching.h"
#include "two_stage_chain.h"

namespace {

constexpr int kLines = 200;
constexpr int kSamples = 21;

class CEnd : public CUnit {
public:
    explicit CEnd(size_t bytes) : CUnit(nullptr), m_memory(bytes) {
        m_buffer.pData = m_memory.data();
        m_buffer.lBufferSize = static_cast<int32_t>(bytes);
    }
    tBuffer* AllocateWriteBuffer() override { return &m_buffer; }
    void SubmitWriteBuffer() override {}
    void Process(tBuffer*) override { ++lines; }
    unsigned char* Data() { return m_memory.data(); }
    long lines = 0;

private:
    std::vector<unsigned char> m_memory;
    tBuffer m_buffer{};
};

std::vector<uint8_t> Line(int cams, int px, int W, int dpi) {
    std::vector<uint16_t> v(static_cast<size_t>(cams) * static_cast<size_t>(px) * 3u);
    const float x1 = static_cast<float>(W) * 0.25f, x2 = x1 + 9.f / 25.4f * static_cast<float>(dpi);
    for (int x = 0; x < cams * px; ++x) {
        float s = 9000.f + 4000.f * std::sin(static_cast<float>(x) * 0.01f);
        for (int k = 0; k + 1 < cams; ++k) {
            const float seam = static_cast<float>((k + 1) * px);
            for (float c : {seam - static_cast<float>(W) + x1, seam - static_cast<float>(W) + x2, seam + x1 - 3.f,
                            seam + x2 - 3.f}) {
                const float d = static_cast<float>(x) - c;
                s += 40000.f * std::exp(-d * d / 8.f);
            }
        }
        for (int c = 0; c < 3; ++c)
            v[static_cast<size_t>(x) * 3u + static_cast<size_t>(c)] = static_cast<uint16_t>(std::min(s, 65000.f));
    }
    std::vector<uint8_t> b(v.size() * 2u);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

void Run(int cams, int dpi) {
    const int px = dpi * 22 / 3;  // 7.33 inches
    const int random = dpi / 10;  // strip width 2 x 0.1 inch
    pipral::testing::CFakeScannerData data(cams * px, cams);
    pipral::CLineMask mask;
    mask.SetNrModes(1);
    mask.SetNrCam(cams);
    mask.ApplyModeByIndex(0);
    for (int c = 0; c < cams; ++c)
        for (int k = 0; k < random; ++k) {
            mask.IncrNrRandomPixels(c, pipral::eLeft);
            mask.IncrNrRandomPixels(c, pipral::eRight);
        }
    int laser = 0;
    bool laserOnly = true, fast = false;
    CCalcLiveStitching stage(0, nullptr, &g_PipralLog, laser, laserOnly, fast);
    const std::vector<uint8_t> line = Line(cams, px, 2 * random, dpi);
    CEnd end(line.size() + 64);
    stage.SetNext(&end);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    pipral::CImPar p;
    p.SetNrCam(cams);
    p.colorsPerPixel = 3;
    p.factor8Bit = 2;
    p.dpi_x = p.requested_dpi_x = p.dpi_y = p.requested_dpi_y = dpi;
    p.perCameraLayout = true;
    for (int c = 0; c < cams; ++c)
        p.SetPixelsPerCamera(c, px);
    if (stage.SetupForScan(p, &mask) != 0) {
        std::printf("set-up failed\n");
        return;
    }
    std::vector<uint8_t> input(line);
    tBuffer b{};
    auto feed = [&] {
        for (int i = 0; i < kLines; ++i) {
            b = tBuffer{};
            b.pData = input.data();
            b.lBufferSize = b.lNrUsed = static_cast<int32_t>(input.size());
            b.ScanStartSeconds = -1.0;
            b.UsedExposuresPerLine = -1;
            stage.Process(&b);
        }
    };
    auto copy = [&] {
        for (int i = 0; i < kLines; ++i) {
            std::memcpy(end.Data(), input.data(), input.size());
            input[static_cast<size_t>(i) % input.size()] ^= 1;  // keep the copy from being elided
        }
    };
    // Fill the ring first: from then on every line is passed on.
    for (int i = 0; i < dpi / kLines + 1; ++i)
        feed();
    const auto time = [](const std::function<void()>& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    std::mt19937 rng(7);
    std::vector<double> ratios, rates;
    for (int s = 0; s < kSamples; ++s) {
        double a, m;
        if (rng() & 1) {
            a = time(feed);
            m = time(copy);
        } else {
            m = time(copy);
            a = time(feed);
        }
        ratios.push_back(a / m);
        rates.push_back(kLines / a);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(rates.begin(), rates.end());
    const auto at = [](const std::vector<double>& v, double q) { return v[static_cast<size_t>(q * (v.size() - 1))]; };
    std::printf("%d cameras at %4d dpi (%zu bytes a line): stage %7.0f lines/s (p10 %.0f, p90 %.0f); "
                "stage/memcpy median %.1f (p10 %.1f, p90 %.1f)\n",
                cams, dpi, line.size(), at(rates, 0.5), at(rates, 0.1), at(rates, 0.9), at(ratios, 0.5),
                at(ratios, 0.1), at(ratios, 0.9));
}

}  // namespace

int main() {
    Run(3, 600);
    Run(6, 600);
    Run(6, 1200);
    return 0;
}
