// Test and benchmark support: a minimal chain of two processor threads.
// Thread 1 reads raw buffers from the raw pool and runs CCalcMakeLines into
// the middle pool; thread 2 runs CCalcMakeBuffers from the middle pool into
// the end pool, from which the client reads. A stage that fails ends its
// thread with an error buffer (bounded waits), so the reader never hangs.
#pragma once
#include <functional>
#include <thread>

#include "pipeline/buffers/buffer_system.h"
#include "data/scanner_data.h"
#include "pipeline/calc/make_lines.h"

namespace pipral::testing {

// A scanner data set with one scan mode (600 dpi, patch line gain/offset,
// largest vertical resolution 2, light-mode resolution 1) whose cameras
// together hold `maxPixels` total pixels: the first camera holds the rest
// of an even split.
class CFakeScannerData : public CScannerData {
public:
    explicit CFakeScannerData(int maxPixels, int cameras = 1) {
        SetNrModes(1);
        AddMode(0, 600, 1);
        SetNrCam(cameras);
        ApplyModeByIndex(0);
        const int each = maxPixels / cameras;
        for (int c = 0; c < cameras; ++c) {
            const int pixels = c == 0 ? maxPixels - each * (cameras - 1) : each;
            SetCameraLayout(c, 0, pixels, 0, pixels);
        }
        SetLGOType(1);
        SetMaxDpiY(2);
        SetRestrictedDpiX(1);
    }
};

// A scan's image parameters: `pixels` per line, colours and 8/16 bit.
inline CImPar MakeImPar(int pixels, int colours, bool is16Bit, int height = 0) {
    CImPar p;
    p.SetNrCam(1);
    p.colorsPerPixel = colours;
    p.factor8Bit = is16Bit ? 2 : 1;
    p.height = height;
    p.dpi_y = 600;
    p.perCameraLayout = true;
    p.SetPixelsPerCamera(0, pixels);  // sets the line's pixel and byte counts
    return p;
}

class CTwoThreadChain {
public:
    static constexpr uint32_t kWaitMs = 60000;

    CTwoThreadChain(IScannerData& data, int rawBuffers, int rawSize, int middleBuffers, int endBuffers, int endSize,
                    bool is16Bit)
        : raw(&g_PipralLog, "Raw"), middle(&g_PipralLog, "Mid"), end(&g_PipralLog, "End"), first(&g_PipralLog),
          last(&g_PipralLog), m_data(data), m_middleBuffers(middleBuffers), m_is16Bit(is16Bit) {
        raw.Init(is16Bit, rawBuffers, rawSize);
        end.Init(is16Bit, endBuffers, endSize);
        first.SetNext(&middle);
        last.SetNext(&end);
    }
    // A test that ends early stops the threads through the pools' stop path.
    ~CTwoThreadChain() {
        raw.Abort();
        middle.Abort();
        end.Abort();
        Join();
    }

    // Initialises both stages and sizes the middle pool to one output line.
    int Setup(CImPar params) {
        first.Init(&m_data, m_is16Bit, m_is16Bit, m_is16Bit, 1, false, eRegular);
        last.Init(&m_data, m_is16Bit, m_is16Bit, m_is16Bit, 1, false, eRegular);
        int result = first.SetupForScan(params, nullptr);
        CImPar lines = first.OutputParameters();
        middle.Init(m_is16Bit, m_middleBuffers, lines.bytesPerLine > 0 ? lines.bytesPerLine : 1);
        result |= last.SetupForScan(lines, nullptr);
        raw.Reset();
        middle.Reset();
        end.Reset();
        return result;
    }

    // The next scan with the same settings: per-scan counters and the pools.
    int Rearm() {
        int result = first.QuickSetupForScan();
        result |= last.QuickSetupForScan();
        raw.Reset();
        middle.Reset();
        end.Reset();
        return result;
    }

    void Start() {
        m_first = std::thread([this] { Run(raw, first, middle); });
        m_last = std::thread([this] { Run(middle, last, end); });
    }
    void Join() {
        if (m_first.joinable())
            m_first.join();
        if (m_last.joinable())
            m_last.join();
    }

    CBufferSystem raw, middle, end;
    CCalcMakeLines first;
    CCalcMakeBuffers last;

private:
    // One processor: its pool's buffers through its stage until the last one.
    static void Run(CBufferSystem& in, CCalculation& stage, CBufferSystem& out) {
        for (;;) {
            tBuffer* b = in.AllocateReadBufferWait(0, kWaitMs);
            if (!b)
                return;
            const bool lastBuffer = b->bLastBuffer;
            try {
                stage.Process(b);
            } catch (...) {
                in.SubmitReadBuffer();
                if (tBuffer* e = out.AllocateWriteBufferWait(kWaitMs)) {
                    e->lNrUsed = 0;
                    e->bLastBuffer = true;
                    e->ReturnVal = 2;
                    e->ErrVal = 39;
                    out.SubmitWriteBuffer();
                }
                return;
            }
            in.SubmitReadBuffer();
            if (lastBuffer)
                return;
        }
    }

    IScannerData& m_data;
    int m_middleBuffers;
    bool m_is16Bit;
    std::thread m_first, m_last;
};

}  // namespace pipral::testing
