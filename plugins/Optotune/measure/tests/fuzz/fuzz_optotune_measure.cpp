// The measurement records of the camera adjustment plug-in over arbitrary
// lines: the stitch wire measurement, the SWU and K-plate edge measurements
// with their accumulation and results, and the line pattern analysis with a
// layout from the input (starts and stops anywhere, also outside the line)
// and one read from the scripted scanner.
//
// Input: byte 0 flags (bits 0-2 camera count - 1, bit 3 colour, bit 4 the
// scanner's camera count from byte 2 instead), byte 1 resolution selector,
// byte 2 selected camera (and scanner camera count), byte 3 generation,
// byte 4 colour choice, byte 5 wire distance / 4, then per camera a 16-bit
// pixel count, then the layout (count byte, then per camera start, stop and
// CIS stop as signed 16-bit values), then the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzScriptedScanner.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "optotune/LinePatternAnalysis.h"
#include "optotune/SCA.h"
#include "optotune/SWUMeasurement.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

using qlntest::Bytes;
using Reader = qlntest::FuzzReader;

qlntest::ScriptedScanner* g_scanner = nullptr;

int16_t Signed16(Reader& in)
{
    const int hi = in.Byte();
    return static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | in.Byte()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_scanner = qlntest::InstallQuietScriptedScanner();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    Reader in{data, size};
    const uint8_t flags = in.Byte();
    const int cameras = (flags & 7) + 1;
    const bool colour = flags & 8;
    static constexpr int kDpi[] = {0, 1, 300, 600, 1200, 285, 2, 7};
    const int dpi = kDpi[in.Byte() % 8];
    const uint8_t cameraByte = in.Byte();
    const int selected = cameraByte % 11 - 1;
    const uint8_t generation = in.Byte();
    const int colourChoice = in.Byte() % 6;
    const int distance = in.Byte() * 4;
    std::vector<int> pixels(static_cast<size_t>(cameras));
    int width = 0;
    for (int& p : pixels) {
        const int hi = in.Byte();
        p = (hi << 8 | in.Byte()) % 1500;
        width += p;
    }
    C3X_Layout layout;
    layout.m_iDpi = dpi;
    layout.m_iCameraCount = in.Byte() % 11 - 1;
    for (int i = 0; i < 8; ++i) {
        layout.m_iImageStart[i] = Signed16(in);
        layout.m_iImageStop[i] = Signed16(in);
        layout.m_iBlackStop[i] = Signed16(in);
    }

    qlntest::ScriptedScanner& sc = *g_scanner;
    sc = qlntest::ScriptedScanner{};
    sc.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6})
        sc.pages[page] = qlntest::MakePage(page, 255);
    sc.pages[0xC0][63] = generation;
    sc.pages[0xC1][8] = colour ? 1 : 0;
    sc.pages[0xC1][19] = static_cast<uint8_t>((flags & 16) ? cameraByte % 10 : cameras);
    sc.pages[0xC3][10] = static_cast<uint8_t>(dpi >> 8);
    sc.pages[0xC3][11] = static_cast<uint8_t>(dpi);

    CScanner scanner;
    scanner.AttachHandle(100);
    CContScan scan(&scanner);
    CPicture& pic = scan.m_Pic;
    if (width <= 0 || !pic.AllocBlank(width, 1, std::max(dpi, 1), colour ? PIC_RGB : PIC_GRAY)) {
        scanner.AttachHandle(0);
        return 0;
    }
    pic.m_iResolution = dpi;
    pic.m_iHeight = 1;
    const int bpp = colour ? 3 : 1;
    for (int i = 0; i < 8; ++i)
        pic.m_BiC[i] = i < cameras ? pixels[static_cast<size_t>(i)] * bpp : 0;
    pic.m_bNoCameraPixelInfo = false;
    scan.AllocateLineBuffers(width);
    const Bytes line = in.Take(static_cast<size_t>(width) * static_cast<size_t>(bpp));
    std::copy(line.begin(), line.end(), pic.m_Buffer);
    pic.m_iReceived = pic.m_iLength;
    uint8_t* planes[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            planes[c][x] = pic.m_Buffer[static_cast<ptrdiff_t>(x) * bpp + (colour ? c : 0)];
    scan.m_iSelectedCamera = selected;
    scan.m_eColor = colourChoice;

    qln::optotune::SCA sca;
    sca.m_iStitchWire_Dist = distance;
    sca.Measure(scan);
    sca.Measure(scan);
    sca.ComposeText();

    qln::optotune::CSWUMeasurement swu;
    swu.m_pContScan = &scan;
    swu.Reset();
    swu.MeasureSwu();
    swu.MeasureKPlateEdges();
    swu.AddSwuSample();
    swu.AddKPlate1Sample();
    const auto column = [](double v) { return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6)); };
    swu.AddKPlate2Sample(column(swu.m_Camera[0].m_dLeftKPlate), column(swu.m_Camera[0].m_dRightKPlate));
    swu.LiveStep();
    swu.m_iReferenceColumn = selected * 100;
    swu.ComputeKPlateDifference();
    swu.ComputeCorrectedPosition();
    swu.ComputeDeviationResult();
    swu.ComputeCentreOffset();
    (void)swu.GetCentre();
    (void)swu.GetDeviation();

    qln::optotune::LinePatternAnalysis given;
    given.SetLayout(layout);
    given.Analyse(scan);
    given.Analyse(scan);
    qln::optotune::LinePatternAnalysis read;
    read.Analyse(scan);

    scanner.AttachHandle(0);
    return 0;
}
