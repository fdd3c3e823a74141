// The CIS calibration line scan and its measurements over anything the
// scanner could send, through the scripted stand-in library: blocks of any
// length and result, camera pixel counts, camera pixel ranges (buffer 146)
// and patch areas (buffer 151) from the input feed DoScan_E0, DoCalculate,
// GetHistogramLevel, GetAverage_Black and EvaluateIntensities, and the bin
// calibration's MeasureAverages over line buffers of any length.
//
// Input: byte 0 flags (bit 0 colour, bit 1 dark pass, bit 2 scanner type 3,
// bits 3-5 camera count - 1), byte 1 block count, then 16 bytes of camera
// pixel counts, 32 bytes of buffer 146, 72 bytes of buffer 151, and per block
// a length byte pair and a result selector followed by the block's bytes;
// what is left fills the bin calibration's line buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzScriptedScanner.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "cis/CisBinGainOffsetCalibration.h"
#include "cis/CisGainOffsetCalibration.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace {

using qlntest::Bytes;

using Reader = qlntest::FuzzReader;

qlntest::ScriptedScanner* g_scanner = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_scanner = qlntest::InstallQuietScriptedScanner();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Reader in{data, size};
    const uint8_t flags = in.Byte();
    const int blocks = in.Byte() % 12;
    const bool colour = flags & 1;
    const int cameras = ((flags >> 3) & 7) + 1;

    qlntest::ScriptedScanner& sc = *g_scanner;
    sc = qlntest::ScriptedScanner{};
    sc.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC6})
        sc.pages[page] = qlntest::MakePage(page, 255);
    sc.pages[0xC1][7] = (flags & 4) ? 3 : 7;
    sc.pages[0xC1][8] = 1;
    sc.pages[0xC1][19] = static_cast<uint8_t>(cameras);
    sc.pages[0xC1][26] = 1;  // 64 KiB picture buffer
    sc.pages[0xC1][66] = 0x48 + 8;
    sc.pages[0xC1][125] = 1;
    sc.lastRead[0x80 << 16] = {0, {4, 0x10}};
    sc.lastRead[255 << 16 | 2] = {0, in.Take(16)};
    sc.buffers[146] = in.Take(32);
    sc.buffers[151] = in.Take(72);
    static const int kResults[] = {0, 0, 0, 2, -1001};
    for (int b = 0; b < blocks; ++b) {
        const size_t length = static_cast<size_t>(in.Byte()) << 8 | in.Byte();
        const int code = kResults[in.Byte() % 5];
        sc.reads[0].push_back({code, in.Take(length)});
    }
    sc.lastAsc = 0x3B09;

    plat::ScopedManualClock clock;
    CScanner s;
    s.AttachHandle(100);
    {
        CCisGainOffsetCalibration cal(&s);
        cal.m_iScanMode = colour ? 0 : 1;
        cal.m_bLightOff = flags & 2;
        cal.m_Pic.Alloc(64 * 1024);
        cal.m_Pic.m_PicData = colour ? PIC_RGB : PIC_GRAY;
        cal.m_Pic.m_iResolution = 300;
        cal.DoScan_E0();
        cal.DoCalculate();
        volatile double sink = 0;
        for (int c = -1; c <= cameras; ++c)
            for (int ch = -1; ch <= 4; ++ch)
                sink = sink + cal.GetHistogramLevel(c, ch) + cal.GetAverage_Black(c, ch);
        cis::CameraLevels levels[cis::kMaxCameras];
        cal.EvaluateIntensities(levels);
    }
    {
        CCisBinGainOffsetCalibration bin(&s);
        CPicture& pic = bin.m_ContScan.m_Pic;
        pic.m_PicData = colour ? PIC_RGB : PIC_GRAY;
        int counts[8] = {};
        s.GetCameraPixels_8(counts, 8);
        std::copy(std::begin(counts), std::end(counts), pic.m_BiC);
        pic.CalcWidth();
        const Bytes rest = in.Take(size);
        const int length = static_cast<int>(rest.size() / 3);
        bin.m_ContScan.AllocateLineBuffers(length);
        for (int ch = 0; ch < 3; ++ch)
            std::copy_n(rest.begin() + ch * length, length, bin.m_ContScan.GetColorBuffer(ch));
        bin.m_bColorPass = colour;
        bin.m_iPhase = flags & 2 ? CCisBinGainOffsetCalibration::kOffsetPhase : CCisBinGainOffsetCalibration::kCheckPhase;
        bin.m_iStepGain = bin.m_iStepOffset = 1;
        bin.MeasureAverages();
    }
    return 0;
}
