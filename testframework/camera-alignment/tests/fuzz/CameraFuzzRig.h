// What the camera alignment fuzz targets share: one scripted scanner for the
// process with the items of buffer 235 it answers, the camera pixel counts
// read from the input, and the line picture of a continuous scan.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace camfuzz {

using qlntest::Bytes;
using Reader = qlntest::FuzzReader;

struct Rig {
    qlntest::ScriptedScanner scanner;
    // Buffer 235's items by number (6 black areas, 2 and 4 K-plate ranges ...).
    std::map<int, Bytes> items;
};

inline Rig*& TheRig()
{
    static Rig* rig = nullptr;
    return rig;
}

// For LLVMFuzzerInitialize: the stand-in installed, notices and log off.
inline void Initialize()
{
    TheRig() = new Rig;
    InstallFakeScanner(&TheRig()->scanner);
    plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    SetLogFile("");
}

// Per camera a 16-bit pixel count below `most`; `width` is their sum.
inline std::vector<int> CameraPixels(Reader& in, int cameras, int most, int& width)
{
    std::vector<int> pixels(static_cast<size_t>(cameras));
    width = 0;
    for (int& p : pixels) {
        p = (in.Byte() << 8 | in.Byte()) % most;
        width += p;
    }
    return pixels;
}

// A fresh scanner: the inquiry pages with colour, camera count, DPI mode
// bits, family and the current resolution; buffer 235 answers from the
// rig's items, which start empty.
inline qlntest::ScriptedScanner& FreshScanner(bool colour, int cameras, int modeBits, int family, int dpi)
{
    qlntest::ScriptedScanner& sc = TheRig()->scanner;
    sc = qlntest::ScriptedScanner{};
    sc.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6})
        sc.pages[page] = qlntest::MakePage(page, 255);
    sc.pages[0xC1][8] = colour ? 1 : 0;
    sc.pages[0xC1][19] = static_cast<uint8_t>(cameras);
    sc.pages[0xC1][125] = static_cast<uint8_t>(modeBits);
    sc.pages[0xC1][128] = static_cast<uint8_t>(family);
    sc.pages[0xC3][10] = static_cast<uint8_t>(dpi >> 8);
    sc.pages[0xC3][11] = static_cast<uint8_t>(dpi);
    TheRig()->items.clear();
    sc.readHook = [](int id, int, int length, uint8_t* out) {
        if (id != 235 || length < 2)
            return -1;
        const std::map<int, Bytes>& items = TheRig()->items;
        const auto it = items.find(out[1]);
        std::memset(out, 0, static_cast<size_t>(length));
        if (it != items.end())
            std::copy_n(it->second.begin(), std::min<size_t>(it->second.size(), static_cast<size_t>(length)), out);
        return 0;
    };
    return sc;
}

inline std::map<int, Bytes>& Items()
{
    return TheRig()->items;
}

// The scan's picture as `rows` lines over the cameras' pixels, with the
// line buffers; false when there is no picture (no pixels, or no memory).
inline bool ShapePicture(CContScan& scan, int width, int rows, int dpi, bool colour, const std::vector<int>& pixels)
{
    CPicture& pic = scan.m_Pic;
    if (width <= 0 || !pic.AllocBlank(width, rows, dpi, colour ? PIC_RGB : PIC_GRAY))
        return false;
    pic.m_iHeight = rows;
    const int bpp = colour ? 3 : 1;
    for (int i = 0; i < 8; ++i)
        pic.m_BiC[i] = i < static_cast<int>(pixels.size()) ? pixels[static_cast<size_t>(i)] * bpp : 0;
    pic.m_bNoCameraPixelInfo = false;
    scan.AllocateLineBuffers(width);
    if (!colour)
        scan.m_eColor = QLN_COLOR_GRAY;
    return true;
}

}  // namespace camfuzz
