// The light calibrations' analyses over arbitrary lines, camera ranges and
// pixel counts: the black analysis, the ring average and the three white
// rules of the light current calibration, both MeasureAverages and the
// saturation check. Nothing may be read or written outside the lines, the
// picture and the average arrays, whatever the scanner reports.
//
// Input: byte 0 camera count (low 3 bits + 1) and picture kind (bit 3 grey),
// byte 1 the reduction factor, bytes 2-33 the buffer-146 answer (start and
// stop of eight cameras), bytes 34-49 the camera byte counts (eight 16-bit
// values, 12 bits used), then the line bytes (repeated as needed).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FakeScanner.h"
#include "cis/CisBinLightCurrentCalibration.h"
#include "cis/LightCurrentCalibration.h"
#include "cis/LightLevelCalibration.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

constexpr size_t kHeader = 50;

class FuzzScanner : public FakeScanner {
public:
    uint8_t cameras = 1;
    const uint8_t* ranges = nullptr;
    const uint8_t* counts = nullptr;
    const uint8_t* line = nullptr;
    size_t lineSize = 0;

    int GetLastAsc(int) override { return 0; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        if (page == 0xC1) {
            p[7] = 7;     // type 7
            p[8] = 1;     // colour
            p[19] = cameras;
            p[128] = 17;
        }
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        const uint8_t* from = line;
        size_t n = lineSize;
        if (dataType == 0xFF && qualifier == 2) {
            from = counts;
            n = 16;
        }
        n = std::min(n, static_cast<size_t>(std::max(length, 0)));
        if (n > 0)
            std::memcpy(buffer, from, n);
        *received = static_cast<int>(n);
        return 0;
    }
    int Send(int, void*, int, int, int) override { return 0; }
    int ReadBuffer(int, void* buffer, int, int id, int, int length) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < length; ++i)
            out[i] = id == 146 && i < 32 ? ranges[i] : 0;
        return 0;
    }
    int WriteBuffer(int, void*, int, int, int, int) override { return 0; }
    int SendDiagnostic(int, void*, int) override { return 0; }
    int ReceiveDiagnostic(int, void*, int) override { return 0; }
};

FuzzScanner g_scanner;

// The line bytes repeated over n bytes.
void FillFrom(uint8_t* out, size_t n, const uint8_t* data, size_t size, size_t shift)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = size ? data[(i + shift) % size] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InstallFakeScanner(&g_scanner);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    g_scanner.cameras = static_cast<uint8_t>((data[0] & 7) + 1);
    const bool grey = (data[0] & 8) != 0;
    g_scanner.ranges = data + 2;
    uint8_t counts[16];
    for (int c = 0; c < 8; ++c) {
        counts[2 * c] = static_cast<uint8_t>(data[34 + 2 * c] & 0x0F);
        counts[2 * c + 1] = data[35 + 2 * c];
    }
    g_scanner.counts = counts;
    g_scanner.line = data + kHeader;
    g_scanner.lineSize = size - kHeader;

    plat::ScopedManualClock clock;
    CScanner s;
    s.AttachHandle(100);
    CScanner::ForgetGeometryCaches(100);
    volatile unsigned sink = 0;

    // Colour buffers and picture of a scan of arbitrary length and layout.
    auto prepare = [&](CContScan& scan) {
        const int bpp = grey ? 1 : 3;
        scan.m_Pic.m_PicData = grey ? PIC_GRAY : PIC_RGB;
        for (int c = 0; c < 8; ++c)
            scan.m_Pic.m_BiC[c] = counts[2 * c] << 8 | counts[2 * c + 1];
        const int pixels = static_cast<int>(std::min<size_t>(size - kHeader, 20000));
        scan.m_Pic.m_iWidth = pixels > 0 ? pixels : 0;
        scan.AllocateLineBuffers(pixels);
        for (int k = 0; k < 3; ++k)
            FillFrom(scan.GetColorBuffer(k), static_cast<size_t>(pixels), data + kHeader, size - kHeader,
                     static_cast<size_t>(k));
        if (pixels > 0)
            scan.m_Pic.Alloc(static_cast<int64_t>(pixels) * bpp);
    };

    {
        CLightCurrentCalibration cal(&s, data[1] / 128.0);
        prepare(cal.m_ContScan);
        sink = sink + cal.AnalyzeBlackLevels(&cal.m_ContScan);
        cal.AllocateRingBuffer();
        for (size_t i = 0; i < cal.m_RingBuffer.size(); ++i)
            FillFrom(cal.m_RingBuffer[i].data(), cal.m_RingBuffer[i].size(), data + kHeader, size - kHeader, i);
        sink = sink + cal.AverageRingBuffer();
        sink = sink + cal.MaximizeChannels();
        for (int k = 0; k < 3; ++k)
            cal.m_Previous[k] = cal.m_Average[k];
        sink = sink + cal.MaximizeChannels() + cal.EqualizeCoarseChannels() + cal.EqualizeFineChannels();
        for (const auto& row : cal.m_iLightCurrent)
            for (int32_t v : row)
                if (v < 0 || v > 255)
                    __builtin_trap();
    }
    {
        CContScan scan(&s);
        prepare(scan);
        CLightLevelCalibration cal(&s);
        cal.m_iSkipScans = 1;
        cal.Initialize(&scan);
        sink = sink + cal.MeasureAverages(&scan);
        cal.m_iResult = 0;
        sink = sink + cal.CheckForSaturatedCalibration(&scan);
        for (const auto& row : cal.m_iLightLevel)
            for (int32_t v : row)
                if (v < 0 || v > 255)
                    __builtin_trap();
    }
    {
        CCisBinLightCurrentCalibration cal(&s);
        cal.m_bColor = !grey;
        prepare(cal.m_ContScan);
        cal.Initialize();
        sink = sink + cal.MeasureAverages(&cal.m_ContScan);
    }
    (void)sink;
    return 0;
}
