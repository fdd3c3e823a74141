// The stitch-and-alignment line analysis over anything a scanner could
// answer, through the scripted stand-in library: arbitrary RGB lines,
// black areas (buffer 235 item 6), image windows (buffer 146) and K-plate
// ranges (items 2 and 4) feed FindCameraEndLines, DetectKPlates,
// MatchColourLines, AnalyzeLines and CalculateDistances, twice, as two
// pictures of one run.
//
// Input: byte 0 flags (bits 0-2 camera count - 1, bit 3 detailed log, bits
// 4-7 the selected camera), byte 1 resolution selector, then per camera a
// 16-bit pixel count, 34 bytes of item 6, 32 bytes of buffer 146, 6 + 6
// bytes of items 2 and 4; the rest is the line (the second picture shows
// it mirrored).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

using qlntest::Bytes;
using Reader = qlntest::FuzzReader;

qlntest::ScriptedScanner* g_scanner = nullptr;
std::map<int, Bytes>* g_items = nullptr;

void Analyse(COscilloscopeStitchAndAlignment& osa, CContScan& scan)
{
    osa.FindCameraEndLines(scan);
    osa.DetectKPlates(scan);
    osa.MatchColourLines(scan);
    osa.AnalyzeLines(scan);
    osa.CalculateDistances(scan);
    // The retry rule of a test step clears the colour check's error.
    osa.m_ErrorNo = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_scanner = new qlntest::ScriptedScanner;
    g_items = new std::map<int, Bytes>;
    InstallFakeScanner(g_scanner);
    plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    SetLogFile("");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Reader in{data, size};
    const uint8_t flags = in.Byte();
    const int cameras = (flags & 7) + 1;
    static constexpr int kDpi[] = {300, 600, 1200, 100};
    const int dpi = kDpi[in.Byte() % 4];
    std::vector<int> pixels(static_cast<size_t>(cameras));
    int width = 0;
    for (int& p : pixels) {
        p = (in.Byte() << 8 | in.Byte()) % 1200;
        width += p;
    }

    qlntest::ScriptedScanner& sc = *g_scanner;
    sc = qlntest::ScriptedScanner{};
    sc.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6})
        sc.pages[page] = qlntest::MakePage(page, 255);
    sc.pages[0xC1][8] = 1;
    sc.pages[0xC1][19] = static_cast<uint8_t>(cameras);
    sc.pages[0xC1][125] = 0x07;
    sc.pages[0xC1][128] = 28;
    sc.pages[0xC3][10] = static_cast<uint8_t>(dpi >> 8);
    sc.pages[0xC3][11] = static_cast<uint8_t>(dpi);
    std::map<int, Bytes>& items = *g_items;
    items.clear();
    items[6] = in.Take(34);
    sc.buffers[146] = in.Take(32);
    items[2] = in.Take(6);
    items[4] = in.Take(6);
    sc.buffers[224] = {static_cast<uint8_t>(dpi >> 8), static_cast<uint8_t>(dpi)};
    sc.readHook = [](int id, int, int length, uint8_t* out) {
        if (id != 235 || length < 2)
            return -1;
        const auto it = g_items->find(out[1]);
        std::memset(out, 0, static_cast<size_t>(length));
        if (it != g_items->end())
            std::copy_n(it->second.begin(), std::min<size_t>(it->second.size(), static_cast<size_t>(length)), out);
        return 0;
    };

    CScanner scanner;
    scanner.AttachHandle(100);
    CContScan scan(&scanner);
    CPicture& pic = scan.m_Pic;
    if (width > 0 && pic.AllocBlank(width, 1, dpi, PIC_RGB)) {
        pic.m_iHeight = 1;
        pic.m_iReceived = pic.m_iLength;
        for (int i = 0; i < 8; ++i)
            pic.m_BiC[i] = i < cameras ? pixels[static_cast<size_t>(i)] * 3 : 0;
        pic.m_bNoCameraPixelInfo = false;
        scan.AllocateLineBuffers(width);
        const Bytes line = in.Take(static_cast<size_t>(width) * 3);
        std::copy(line.begin(), line.end(), pic.m_Buffer);
        scan.PrepareBuffers();
    }
    scan.m_iSelectedCamera = flags >> 4;

    COscilloscopeStitchAndAlignment osa;
    osa.m_iLogLevel = (flags & 8) ? 2 : -1;
    Analyse(osa, scan);
    if (width > 0) {
        std::reverse(scan.m_pRed.get(), scan.m_pRed.get() + width);
        std::reverse(scan.m_pGreen.get(), scan.m_pGreen.get() + width);
        std::reverse(scan.m_pBlue.get(), scan.m_pBlue.get() + width);
    }
    Analyse(osa, scan);
    scanner.AttachHandle(0);
    return 0;
}
