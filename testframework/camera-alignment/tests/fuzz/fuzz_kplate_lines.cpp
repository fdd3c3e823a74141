// K-plate detection and the camera windows over anything a scanner could
// answer, through the scripted stand-in library: arbitrary lines, black
// areas (buffer 235 item 6), windows (buffer 146), K-plate ranges (items 2
// and 4), distance value (item 13) and stitch range feed Find_Position,
// Find_Lines, Find_WhitePatchIntensity, Save_PatchValues, Save_StartStop,
// CorrectImagePixelStartStop, CheckStartStop and CutToPicSize with a save.
//
// Input: byte 0 flags (bits 0-2 camera count - 1, bit 3 colour, bit 4
// family 28 else 17 or, with bit 5, 11, bit 6 save request, bit 7 single
// camera), byte 1 resolution selector, then per camera a 16-bit pixel
// count, 34 bytes of item 6, 32 bytes of buffer 146, 6 + 6 + 4 bytes of items
// 2, 4 and 13, 8 bytes of stitch range; the rest is the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CameraFuzzRig.h"
#include "ScriptedScanner.h"
#include "cameraalignment/C3X.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

using camfuzz::Bytes;
using camfuzz::Reader;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    camfuzz::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Reader in{data, size};
    const uint8_t flags = in.Byte();
    const int cameras = (flags & 7) + 1;
    const bool colour = flags & 8;
    static constexpr int kDpi[] = {300, 600, 1200, 285};
    const int dpi = kDpi[in.Byte() % 4];
    int width = 0;
    const std::vector<int> pixels = camfuzz::CameraPixels(in, cameras, 700, width);

    qlntest::ScriptedScanner& sc =
        camfuzz::FreshScanner(colour, cameras, 0x07, (flags & 16) ? 28 : (flags & 32) ? 11 : 17, dpi);
    sc.pages[0xC3][8] = 0;
    sc.pages[0xC3][9] = 0;
    sc.lastAsc = 0x2400;
    std::map<int, Bytes>& items = camfuzz::Items();
    items[6] = in.Take(34);
    sc.buffers[146] = in.Take(32);
    items[2] = in.Take(6);
    items[4] = in.Take(6);
    items[13] = in.Take(4);
    sc.lastRead[255 << 16 | 1] = {0, in.Take(8)};
    sc.buffers[224] = {static_cast<uint8_t>(dpi >> 8), static_cast<uint8_t>(dpi)};

    CScanner scanner;
    scanner.AttachHandle(100);
    CContScan scan(&scanner);
    CPicture& pic = scan.m_Pic;
    const int bpp = colour ? 3 : 1;
    if (camfuzz::ShapePicture(scan, width, 1, dpi, colour, pixels)) {
        // This target's pictures carry no camera information.
        pic.m_bNoCameraPixelInfo = true;
        const Bytes line = in.Take(static_cast<size_t>(width) * static_cast<size_t>(bpp));
        std::copy(line.begin(), line.end(), pic.m_Buffer);
        scan.PrepareBuffers();
        // The first blocks repeat the line (stable ones end the level loop
        // after 62 reads); then the scanner sends nothing, which keeps a
        // line that never settles cheap up to the 1002nd read.
        const Bytes block(pic.m_Buffer, pic.m_Buffer + static_cast<ptrdiff_t>(width) * bpp);
        for (int i = 0; i < 62; ++i)
            sc.reads[0].push_back({0, block});
    }

    ResetCutCache();
    C3X_KPlate k;
    k.m_bFixAndIgnoreWrongKPlatePosition = flags & 64;
    k.Find_Position(scan, 0, 0);
    k.Find_Position(scan, cameras - 1, 2);
    k.Find_Lines(scan, 0, 0, 1);
    k.Find_Lines(scan, cameras - 1, 2, colour ? 0 : 3);
    if (width > 0)
        k.Find_WhitePatchIntensity(scan);
    k.Save_PatchValues(scanner);
    k.Save_StartStop(scan);
    k.CorrectImagePixelStartStop(scanner);
    k.CheckStartStop(scanner);

    C3X x;
    x.ReSet();
    x.m_bSaveStartStop = flags & 64;
    x.m_bSingleCamera = flags & 128;
    scan.m_iSelectedCamera = flags % 9;
    for (int i = 0; i < cameras; ++i)
        x.m_X.m_dGroup_Center[i][X3_MIDDEL] = pic.SumCameraPixels(i - 1) + (in.Byte() << 4);
    int result = 0;
    x.m_piResultCode = &result;
    x.CutToPicSize(scan);
    x.WriteStartStopOfOtherModes(scanner);
    scanner.AttachHandle(0);
    return 0;
}
