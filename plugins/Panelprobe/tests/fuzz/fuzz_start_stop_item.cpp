// One mode of the camera start/stop reset over any answer: the inquiry
// pages (camera count, DPI modes, the newer camera handling flag) and item
// 0x17 of buffer 235 come from the input, of any length, with any camera
// count and widths that put a stop below its start. The reset may write the
// start/stop table only for 1 to 8 cameras, 6 bytes each, and never touches
// more than the eight-camera arrays.
//
// Input: byte 0 the inquiry answers' result, byte 1 the item read's result,
// then the bytes every answer is taken from, in turn.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FakeScanner.h"
#include "panelprobe/CameraStartStop.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace {

class ItemFuzzScanner : public StreamFakeScanner {
public:
    int inquiryResult = 0;
    int itemResult = 0;
    int tableWrites = 0;
    int tableLength = 0;

    int GetLastAsc(int) override { return 0x2602; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int) override
    {
        Fill(buffer, length);
        return inquiryResult;
    }
    int Read(int, void* buffer, int length, int, int, int* received) override
    {
        Fill(buffer, length);
        *received = length;
        return 0;
    }
    int ReadBuffer(int, void* buffer, int, int id, int, int length) override
    {
        Fill(buffer, length);
        return id == 235 ? itemResult : 0;
    }
    int WriteBuffer(int, void*, int, int id, int, int length) override
    {
        if (id == 146) {
            ++tableWrites;
            tableLength = length;
        }
        return 0;
    }

private:
    void Fill(void* buffer, int length)
    {
        auto* p = static_cast<uint8_t*>(buffer);
        for (int i = 0; p != nullptr && i < length; ++i) p[i] = Next();
    }
};

ItemFuzzScanner g_scanner;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InstallFakeScanner(&g_scanner);
    plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    static const int kResults[] = {0, 0, 0, 2, -1001, 0x2602, 0, 1};
    g_scanner.inquiryResult = kResults[data[0] & 7] == 2 ? 0 : kResults[data[0] & 7];
    g_scanner.itemResult = kResults[data[1] & 7];
    g_scanner.SetStream(data + 2, size - 2);
    g_scanner.tableWrites = 0;
    g_scanner.tableLength = 0;

    plat::ScopedManualClock clock;
    CScanner s;
    s.AttachHandle(100);
    // Guards on both sides of the arrays the reset fills.
    struct Guarded {
        std::array<int, 4> before;
        std::array<int, panelprobe::kMaxCameras> starts;
        std::array<int, panelprobe::kMaxCameras> stops;
        std::array<int, 4> after;
    } g{};
    g.before.fill(0x5A5A5A5A);
    g.after.fill(0x5A5A5A5A);
    const int modes = s.GetDpiModeCount();
    for (int mode = modes - 1; mode >= 0 && mode >= modes - 2; --mode) {
        g_scanner.tableWrites = 0;
        const panelprobe::ModeReset done = panelprobe::ResetModeStartStop(s, mode, g.starts, g.stops);
        const int cameras = s.GetCameraCount();
        if (g_scanner.tableWrites > 0 && (cameras < 1 || cameras > panelprobe::kMaxCameras ||
                                          g_scanner.tableLength != cameras * 6 || done.readFailed))
            std::abort();
        if (done.readFailed && g_scanner.tableWrites != 0) std::abort();
    }
    for (int v : g.before)
        if (v != 0x5A5A5A5A) std::abort();
    for (int v : g.after)
        if (v != 0x5A5A5A5A) std::abort();
    return 0;
}
