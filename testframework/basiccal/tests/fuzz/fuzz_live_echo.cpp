// The live gain/offset step's echo wait, and the step itself, over arbitrary
// block streams of the scanner: block lengths, read results and bytes.
// Nothing may be read outside a block, and every wait and loop must end.
//
// Input: byte 0 bit 0 chooses the target (0 the echo wait, 1 the whole step),
// bit 1 RGB, bit 2 1200 dpi, bit 3 colour scanner, bits 4-5 the family (17,
// 11, 28, 39), bit 6 one-step scanner (page 198 byte 88 = 2), bit 7 two DPI
// modes. Byte 1: the sequence of the echo wait, or the step's loop limit
// (low 6 bits + 1). Byte 2: camera count (low 3 bits + 1); bytes 3-4: the
// pixels per camera (11 bits used). The rest is the answer stream: every
// image read takes one byte for its result, two for its length and its data
// from the bytes that follow (repeated as needed).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FakeScanner.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "fidello/TaskParamRecords.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

constexpr size_t kHeader = 5;

class FuzzScanner : public StreamFakeScanner {
public:
    uint8_t flags = 0;
    uint8_t cameras = 1;
    uint16_t pixels = 0;
    bool scanning = false;

    int Result()
    {
        switch (Next() % 16) {
        case 1: return 0x3B09;
        case 2: return 2;
        case 3: return 0x3A00;
        case 4: return 0x2C00;
        default: return 0;
        }
    }
    int GetLastAsc(int) override { return 0x2400; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        static const int kFamilies[4] = {17, 11, 28, 39};
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        const int dpi = flags & 0x04 ? 1200 : 600;
        if (page == 0xC1) {
            p[7] = 2;
            p[8] = flags & 0x08 ? 1 : 0;
            p[19] = cameras;
            p[30] = 0xA8;  // 36 inches
            p[31] = 0xC0;
            p[125] = flags & 0x80 ? 3 : 1;
            p[135] = 600 >> 8;
            p[136] = 600 & 0xFF;
            p[137] = 1200 >> 8;
            p[138] = 1200 & 0xFF;
            p[128] = static_cast<uint8_t>(kFamilies[(flags >> 4) & 3]);
        }
        if (page == 0xC3) {
            p[10] = static_cast<uint8_t>(dpi >> 8);
            p[11] = static_cast<uint8_t>(dpi);
        }
        if (page == 0xC6) {
            for (int c = 0; c < 4 && c < cameras; ++c) {
                p[15 + 2 * c] = static_cast<uint8_t>(pixels >> 8);
                p[16 + 2 * c] = static_cast<uint8_t>(pixels);
            }
            p[47] = 0;
            p[88] = flags & 0x40 ? 2 : 0;
        }
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        *received = 0;
        if (dataType == 128 && qualifier == 0) {
            uint8_t status[21] = {4, 48};
            const int n = std::clamp(length, 0, 21);
            std::memcpy(buffer, status, static_cast<size_t>(n));
            *received = n;
            return 0;
        }
        // The drains of the resets see nothing; image blocks come once the
        // scan was started.
        if (dataType != 0 || !scanning)
            return 0;
        const int code = Result();
        const int wanted = (Next() << 8 | Next()) & 0x3FFF;
        const int n = std::clamp(wanted, 0, std::max(length, 0));
        auto* out = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < n; ++i)
            out[i] = Next();
        *received = n;
        return code;
    }
    int Scan(int, void*, int) override
    {
        scanning = true;
        return 0;
    }
};

FuzzScanner g_scanner;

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
    g_scanner.flags = data[0];
    g_scanner.cameras = static_cast<uint8_t>((data[2] & 7) + 1);
    g_scanner.pixels = static_cast<uint16_t>((data[3] << 8 | data[4]) & 0x7FF);
    g_scanner.SetStream(data + kHeader, size - kHeader);
    g_scanner.scanning = false;

    plat::ScopedManualClock clock;
    CCancel::Reset();
    CScanner s;
    s.AttachHandle(100);
    CScanner::ForgetGeometryCaches(100);
    CPCAidedBasicCalibration cal(&s, 1);
    qln::worker::CalibrateBasicParameters settings;
    settings.MaxLiveGainOffsetCalibrationLoops = (data[1] & 0x3F) + 1;
    cal.m_ptrSettings = &settings;
    volatile long sink = 0;
    if ((data[0] & 1) == 0) {
        CContScan scan(&s);
        if (scan.SetScanWindow(data[0] & 2 ? 3 : 2) != 0)
            return 0;
        scan.ReadNext();
        sink = sink + cal.WaitForGainOffsetEcho(scan, data[1]);
        scan.StopScan();
    } else {
        sink = sink + cal.DoLiveGainOffsetCalibration();
    }
    sink = sink + cal.m_iErrorNo;
    return 0;
}
