// Fuzz target of the camera adjustment analysis: any line (three colours),
// camera byte counts (their sums may run past the line), resolution, selected
// colour and camera, picture type and scanner answers (camera count,
// generation, type, width, dummy camera). The analysis, the colour ratio
// check and the edge contrast must stay inside the line and the marker
// buffer. The scanner answers from inquiry pages the input fills.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "camera/CameraAdjustmentData.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {
// The inquiry pages the analysis reads, answered from the input: the scanner
// reads them from its page cache and never reaches a library.
void FillPages(CScanner& scanner, qlntest::FuzzReader& in)
{
    qlntest::Bytes c0 = qlntest::MakePage(0xC0, 255), c1 = qlntest::MakePage(0xC1, 255),
                   c6 = qlntest::MakePage(0xC6, 255);
    c1[19] = in.Byte();                 // cameras
    c0[63] = in.Byte() % 10;            // generation (low byte of bytes 60-63)
    c1[7] = in.Byte() % 12;             // scanner type (low byte of bytes 4-7)
    c1[8] = in.Byte() % 3;              // colour capability
    const int width = 1200 * (in.Byte() % 64);  // whole inches (bytes 28-31)
    c1[30] = static_cast<uint8_t>(width >> 8);
    c1[31] = static_cast<uint8_t>(width);
    c1[29] = static_cast<uint8_t>(width >> 16);
    c6[47] = in.Byte() % 3 == 0 ? 255 : in.Byte() % 2;  // dummy camera flag, 255: by the width rule
    c0[65] = in.Byte();                 // model code
    CInquiryPages& pages = scanner.InquiryPages();
    pages.SetBuffer(PageC0, c0);
    pages.SetBuffer(PageC1, c1);
    pages.SetBuffer(PageC6, c6);
    pages.SetBuffer(PageInquiry, qlntest::MakePage(0xFF, 96));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_InitDisable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qlntest::FuzzReader in{data, size};
    CScanner scanner;
    FillPages(scanner, in);
    CContScan cs(&scanner);
    const int length = (in.Byte() << 8 | in.Byte()) % 6000;
    cs.AllocateLineBuffers(length);
    for (int cam = 0; cam < 8; ++cam)
        cs.m_Pic.SetCameraPixels(cam, static_cast<int16_t>(in.Byte() << 8 | in.Byte()) * 4);
    static const int dpis[] = {0, 75, 100, 150, 300, 600, 1200, -5};
    cs.m_Pic.m_iResolution = dpis[in.Byte() % 8];
    cs.m_Pic.m_iWidth = static_cast<int8_t>(in.Byte()) * 50;
    cs.m_Pic.m_PicData = in.Byte() % 2 ? PIC_RGB : PIC_GRAY;
    cs.m_eColor = in.Byte() % 9;
    cs.m_iSelectedCamera = static_cast<int8_t>(in.Byte()) % 10;
    const uint8_t flags = in.Byte();
    // The line: a short pattern of bytes repeated, so small inputs reach
    // long lines with structure.
    const qlntest::Bytes pattern = in.Take(in.size - in.at);
    uint8_t* lines[3] = {cs.m_pRed.get(), cs.m_pGreen.get(), cs.m_pBlue.get()};
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < length; ++p)
            lines[c][p] = pattern.empty() ? 0 : pattern[(static_cast<size_t>(p) * 3 + c) % pattern.size()];

    CCameraAdjustmentData analysis;
    analysis.m_pScanner = &scanner;
    analysis.m_pContScan = &cs;
    if ((flags & 4) && cs.m_Pic.m_iResolution > 0) {
        // The pattern of the tables over each camera's range, scaled, with
        // the input's bytes as noise, so the line search and the matching
        // run deep.
        analysis.SelectPattern();
        const double ppm = cs.m_Pic.GetPixelsPerMm() * (0.8 + (flags >> 4) / 40.0);
        const int cameras = std::clamp(scanner.GetCameraCount(), 1, 8);
        for (int cam = 0; cam < cameras; ++cam) {
            const int first = std::clamp(cs.m_Pic.SumCameraPixels(cam - 1), 0, length);
            const int last = std::clamp(cs.m_Pic.SumCameraPixels(cam), 0, length) - 1;
            for (int p = first; p <= last; ++p) {
                int value = 30;
                for (int side = 0; side < 2; ++side) {
                    const bool outer = (side == 0 && cam == 0) || (side == 1 && cam == cameras - 1);
                    const double mm = side == 0 ? (p - first + 0.5) / ppm : (last - p + 0.5) / ppm;
                    for (int i = 0; i <= (outer ? 16 : 20); ++i)
                        if (mm >= (outer ? analysis.GetBarStartA(i) : analysis.GetBarStartB(i)) &&
                            mm < (outer ? analysis.GetBarEndA(i) : analysis.GetBarEndB(i)))
                            value = 200;
                }
                for (int c = 0; c < 3; ++c)
                    lines[c][p] = static_cast<uint8_t>(value ^ (lines[c][p] & 0x0F));
            }
        }
    }
    analysis.m_bShowPattern = flags & 1;
    analysis.m_bNoBlackOffset = flags & 2;
    analysis.Analyse();
    analysis.CheckColourRatio();
    analysis.MeasureEdgeContrast();
    std::string text;
    analysis.FormatSummary(text);
    if (length > 0 && std::memcmp(cs.m_bufferMarker.get() + length + 7, "jkn", 3) != 0)
        __builtin_trap();
    return 0;
}
