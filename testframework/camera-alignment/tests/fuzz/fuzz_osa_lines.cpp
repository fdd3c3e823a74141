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
#include <vector>

#include "CameraFuzzRig.h"
#include "ScriptedScanner.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

using camfuzz::Bytes;
using camfuzz::Reader;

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
    static constexpr int kDpi[] = {300, 600, 1200, 100};
    const int dpi = kDpi[in.Byte() % 4];
    int width = 0;
    const std::vector<int> pixels = camfuzz::CameraPixels(in, cameras, 1200, width);

    qlntest::ScriptedScanner& sc = camfuzz::FreshScanner(true, cameras, 0x07, 28, dpi);
    std::map<int, Bytes>& items = camfuzz::Items();
    items[6] = in.Take(34);
    sc.buffers[146] = in.Take(32);
    items[2] = in.Take(6);
    items[4] = in.Take(6);
    sc.buffers[224] = {static_cast<uint8_t>(dpi >> 8), static_cast<uint8_t>(dpi)};

    CScanner scanner;
    scanner.AttachHandle(100);
    CContScan scan(&scanner);
    CPicture& pic = scan.m_Pic;
    if (camfuzz::ShapePicture(scan, width, 1, dpi, true, pixels)) {
        pic.m_iReceived = pic.m_iLength;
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
