// The colour fringe stage's own time per line: the default three areas
// (each an instance working on a third of the line, chained as the pipeline
// chains them) on 16-bit colour lines of 21 600 pixels (36 inches at
// 600 dpi), depth 2, in the host's best calculation mode, on one thread.
// Each round times the chain and a memcpy of the same lines back to back;
// the run prints the median of the paired ratios (stage time / memcpy time)
// with the quartiles and the extremes, and the stage's lines per second
// (median, quartiles, best).
// The ratio, not the rate, is the figure to compare between two builds on a
// busy machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "data/im_par.h"
#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/base/unit.h"
#include "pipeline/buffers/buffer.h"
#include "pipeline/stages/kernels.h"
#include "pipeline/stages/stages.h"
#include "two_stage_chain.h"

namespace {
constexpr int kPixels = 21600, kLineBytes = kPixels * 6, kLines = 64, kRounds = 41, kAreas = 3;

// Takes the lines the last area passes on and drops them.
class CSink : public CUnit {
public:
    CSink() : CUnit(nullptr), m_memory(kLineBytes) {
        std::memset(&m_buffer, 0, sizeof m_buffer);
        m_buffer.pData = m_memory.data();
        m_buffer.lBufferSize = kLineBytes;
    }
    tBuffer* AllocateWriteBuffer() override {
        m_buffer.lNrUsed = 0;
        return &m_buffer;
    }
    void SubmitWriteBuffer() override {}
    void Process(tBuffer*) override { ++lines; }
    long lines = 0;

private:
    std::vector<unsigned char> m_memory;
    tBuffer m_buffer;
};

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main() {
    using namespace pipral;
    using namespace pipral::stages;
    pipral::testing::CFakeScannerData data(kPixels, 1);
    tFilterPars pars{};
    data.GetFilterPars(&pars);
    pars.iCFCCorrectionDepth = 2;
    data.SetFilterPars(&pars);
    const int mode = pipral::kernels::HostCalcMode();
    CImPar p;
    p.SetNrCam(1);
    p.colorsPerPixel = 3;
    p.factor8Bit = 2;
    p.dpi_x = p.requested_dpi_x = p.dpi_y = p.requested_dpi_y = 600;
    p.perCameraLayout = true;
    p.SetPixelsPerCamera(0, kPixels);
    std::vector<std::unique_ptr<CCalcCFC>> areas;
    for (int k = 0; k < kAreas; ++k) areas.push_back(std::make_unique<CCalcCFC>(&g_PipralLog, k, kAreas));
    for (auto& a : areas) {
        a->Init(&data, true, true, true, mode, false, pipral::eRegular);
        if (a->SetupForScan(p, nullptr) != 0) return 1;
    }
    CSink sink;
    for (int k = 0; k + 1 < kAreas; ++k) areas[static_cast<size_t>(k)]->SetNext(areas[static_cast<size_t>(k) + 1].get());
    areas.back()->SetNext(&sink);

    std::mt19937 rng(7);
    std::vector<unsigned char> in(static_cast<size_t>(kLineBytes) * kLines), out(in.size());
    for (auto& v : in) v = static_cast<unsigned char>(rng());
    const auto stage = [&] {
        for (int l = 0; l < kLines; ++l) {
            tBuffer b{};
            b.pData = in.data() + static_cast<size_t>(l) * kLineBytes;
            b.lBufferSize = b.lNrUsed = kLineBytes;
            b.ScanStartSeconds = -1.0;
            b.UsedExposuresPerLine = -1;
            areas.front()->Process(&b);
        }
    };
    const auto copy = [&] {
        for (int l = 0; l < kLines; ++l)
            std::memcpy(out.data() + static_cast<size_t>(l) * kLineBytes, in.data() + static_cast<size_t>(l) * kLineBytes,
                        kLineBytes);
    };
    stage();
    copy();  // warm up
    std::vector<double> ratios, times;
    for (int r = 0; r < kRounds; ++r) {
        const double a = Seconds(stage), b = Seconds(copy);
        ratios.push_back(a / b);
        times.push_back(a);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(times.begin(), times.end());
    std::printf("calculation mode %d, %d areas, depth 2, %d lines of %d bytes per timing, %d rounds, %ld lines out\n",
                mode, kAreas, kLines, kLineBytes, kRounds, sink.lines);
    std::printf("colour fringe stage vs memcpy: ratio median %.2f  (q1 %.2f, q3 %.2f, min %.2f, max %.2f)\n",
                ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4], ratios.front(),
                ratios.back());
    std::printf("colour fringe stage: %.0f lines/s median (q1 %.0f, q3 %.0f, best %.0f)\n", kLines / times[times.size() / 2],
                kLines / times[3 * times.size() / 4], kLines / times[times.size() / 4], kLines / times.front());
    return 0;
}
