// Drives one stage (or a few linked stages) the way the framework does:
// initialised with scanner data, set up for a scan, fed tBuffers of synthetic
// lines one at a time and ended with the scan's last buffer. The collecting
// end checks that nothing was written beyond the output line, and every feed
// checks that the stage left its input line as it was.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "pipeline/base/unit.h"
#include "pipeline/buffers/buffer.h"
#include "pipeline/calc/calculation.h"
#include "data/im_par.h"
#include "data/line_mask.h"

namespace pipral::testing {

// The message of the error `f` raises ("" when none).
template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class CCollectingEnd : public CUnit {
public:
    static constexpr unsigned char kFill = 0xCC;
    explicit CCollectingEnd(int capacity)
        : CUnit(nullptr), m_memory(static_cast<size_t>(capacity)), m_fill(static_cast<size_t>(capacity), kFill) {
        std::memset(&m_buffer, 0, sizeof m_buffer);
        m_buffer.pData = m_memory.data();
        m_buffer.lBufferSize = capacity;
    }
    tBuffer* AllocateWriteBuffer() override {
        std::memcpy(m_memory.data(), m_fill.data(), m_memory.size());
        m_buffer.lNrUsed = 0;
        return &m_buffer;
    }
    void SubmitWriteBuffer() override {}
    void Process(tBuffer* in) override {
        const tBuffer* b = in ? in : &m_buffer;
        const int32_t used = b->lNrUsed;
        // Compared with libc's memcmp first: the byte loop alone, unoptimised, was most of these tests' time.
        const size_t from = std::min(static_cast<size_t>(used > 0 ? used : 0), m_memory.size());
        if (std::memcmp(m_memory.data() + from, m_fill.data() + from, m_memory.size() - from) != 0)
            for (size_t k = from; k < m_memory.size(); ++k)
                if (m_memory[k] != kFill) {
                    ADD_FAILURE() << "byte " << k << " beyond the output line was written";
                    break;
                }
        if (b->lNrUsed > 0) lines.emplace_back(b->pData, b->pData + b->lNrUsed);
        rewinds.push_back(int32_t{b->NrLineDelayLinesRewind});
        if (b->bLastBuffer) ++lastBuffers;
        if (b->ReturnVal != 0 || b->ErrVal != 0) codes.push_back({b->ReturnVal, b->ErrVal, b->bLastBuffer});
    }
    // A buffer that reported a result: its codes and whether it was the last.
    struct tCodes {
        int32_t returnVal, errVal;
        bool last;
        bool operator==(const tCodes&) const = default;
    };
    std::vector<std::vector<unsigned char>> lines;
    std::vector<int32_t> rewinds;
    std::vector<tCodes> codes;
    int lastBuffers = 0;

private:
    std::vector<unsigned char> m_memory;
    std::vector<unsigned char> m_fill;
    tBuffer m_buffer;
};

// Feeds lines into `first`; the end collects whatever the last stage passes on.
class CStageHarness {
public:
    explicit CStageHarness(CCalculation& first, int endCapacity = 1 << 20) : m_first(first), end(endCapacity) {}

    void Feed(const std::vector<unsigned char>& line, int rewind = 0, int exposures = -1) {
        std::vector<unsigned char> memory(line);
        memory.resize(line.size() + 64, 0x5A);  // guard after the line
        const std::vector<unsigned char> before = memory;
        tBuffer b{};
        b.pData = memory.data();
        b.lBufferSize = static_cast<int32_t>(line.size());
        b.lNrUsed = static_cast<int32_t>(line.size());
        b.ScanStartSeconds = -1.0;
        b.NrLineDelayLinesRewind = rewind;
        b.UsedExposuresPerLine = exposures;
        m_first.Process(&b);
        EXPECT_EQ(memory, before) << "the stage wrote into its input buffer";
    }
    template <typename T>
    void FeedSamples(const std::vector<T>& samples, int rewind = 0) {
        std::vector<unsigned char> bytes(samples.size() * sizeof(T));
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        Feed(bytes, rewind);
    }
    // The scan's last buffer carrying one more line (and the scan's result).
    void FinishWith(const std::vector<unsigned char>& line, int32_t returnVal = 0, int32_t errVal = 0) {
        std::vector<unsigned char> memory(line);
        tBuffer b{};
        b.pData = memory.data();
        b.lBufferSize = b.lNrUsed = static_cast<int32_t>(line.size());
        b.bLastBuffer = true;
        b.ReturnVal = returnVal;
        b.ErrVal = errVal;
        b.ScanStartSeconds = -1.0;
        b.UsedExposuresPerLine = -1;
        m_first.Process(&b);
        EXPECT_EQ(memory, line) << "the stage wrote into its input buffer";
    }
    void Finish(int32_t returnVal = 0, int32_t errVal = 0) {
        tBuffer b{};
        std::vector<unsigned char> memory(16, 0);
        b.pData = memory.data();
        b.lBufferSize = 16;
        b.bLastBuffer = true;
        b.ReturnVal = returnVal;
        b.ErrVal = errVal;
        b.ScanStartSeconds = -1.0;
        b.UsedExposuresPerLine = -1;
        m_first.Process(&b);
    }
    template <typename T>
    std::vector<T> Samples(size_t line) const {
        std::vector<T> v(end.lines.at(line).size() / sizeof(T));
        std::memcpy(v.data(), end.lines[line].data(), v.size() * sizeof(T));
        return v;
    }

private:
    CCalculation& m_first;

public:
    CCollectingEnd end;
};

// Image parameters of a scan with the given pixels per camera.
inline CImPar CameraImPar(std::initializer_list<int> pixels, int colours, bool is16Bit, int dpiX = 600, int dpiY = 600,
                          int height = 0) {
    CImPar p;
    p.SetNrCam(static_cast<int>(pixels.size()));
    p.colorsPerPixel = colours;
    p.factor8Bit = is16Bit ? 2 : 1;
    p.dpi_x = p.requested_dpi_x = dpiX;
    p.dpi_y = p.requested_dpi_y = dpiY;
    p.height = height;
    p.perCameraLayout = true;
    int c = 0;
    for (int n : pixels) p.SetPixelsPerCamera(c++, n);
    return p;
}

// An area of a camera in a line mask (camera-relative pixels).
struct tArea {
    eAreaType area;
    int first, last;
};
// One mode; per camera its pixel count and areas.
inline void BuildMask(CLineMask& mask, const std::vector<std::pair<int, std::vector<tArea>>>& cameras, bool index = true) {
    mask.SetNrModes(1);
    mask.SetNrCam(static_cast<int>(cameras.size()));
    mask.ApplyModeByIndex(0);
    for (size_t c = 0; c < cameras.size(); ++c) {
        mask.SetNrPixels(static_cast<int>(c), cameras[c].first);
        for (const tArea& a : cameras[c].second) mask.SetArea(static_cast<int>(c), a.area, a.first, a.last);
    }
    if (index)
        mask.IndexAreas(0);
}

}  // namespace pipral::testing
