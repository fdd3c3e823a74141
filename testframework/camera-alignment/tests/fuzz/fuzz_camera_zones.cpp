// The X-zone, scan-width mark, scan-width, level, end K-plate and focus
// measurements over anything a scan could hold, through the scripted
// stand-in library: arbitrary lines, camera pixel counts (0 included),
// black areas (buffer 235 item 6), windows (buffer 146), K-plate ranges
// (items 2 and 4), rough zones and error slots feed Find_Rough_X, Find_SWU,
// FindGrayPivot, both scan-width methods, NormalizeLevels, TypicalLevel,
// AnalyzeEndKPlates, MeasurePeakValley, MeasureGap and MeasureGaps; then
// C3X::Analyze runs twice over the same block and layout (switches and the
// selected camera from the input's last byte) and the CIS movement log once.
//
// Input: byte 0 flags (bits 0-2 camera count - 1, bit 3 colour, bit 4
// family 28 else 17 or, with bit 5, 40, bit 6 two rows, bit 7 lines method
// off), byte 1 resolution selector and switches (bits 2-3: floating OAP,
// level flattening), then per camera a 16-bit pixel count, 34 bytes of item
// 6, 32 bytes of buffer 146, 6 + 6 bytes of items 2 and 4; per camera and
// side a 16-bit rough start and stop (0xFFFF: -1), an error code and a
// 16-bit window pair; per camera a 16-bit group centre; the rest is the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CameraFuzzRig.h"
#include "ScriptedScanner.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/C3XZones.h"
#include "cameraalignment/CisMoveLog.h"
#include "fidello/TaskParamRecords.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

using camfuzz::Bytes;
using camfuzz::Reader;

int Signed16(Reader& in)
{
    const int v = in.Byte() << 8 | in.Byte();
    return v == 0xFFFF ? -1 : v;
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
    const uint8_t mode = in.Byte();
    const int cameras = (flags & 7) + 1;
    const bool colour = flags & 8;
    static constexpr int kDpi[] = {300, 600, 1200, 85};
    const int dpi = kDpi[mode % 4];
    int width = 0;
    const std::vector<int> pixels = camfuzz::CameraPixels(in, cameras, 1400, width);

    qlntest::ScriptedScanner& sc =
        camfuzz::FreshScanner(colour, cameras, 0x07, (flags & 16) ? 28 : (flags & 32) ? 40 : 17, dpi);
    sc.pages[0xC3][8] = 0;
    sc.pages[0xC3][9] = 0;
    sc.lastAsc = 0x2400;
    std::map<int, Bytes>& items = camfuzz::Items();
    items[6] = in.Take(34);
    sc.buffers[146] = in.Take(32);
    items[2] = in.Take(6);
    items[4] = in.Take(6);
    sc.buffers[224] = {static_cast<uint8_t>(dpi >> 8), static_cast<uint8_t>(dpi)};

    C3X x;
    x.ReSet();
    x.m_bUseFloatingOap = mode & 4;
    x.m_bNormalizeLevels = mode & 8;
    int windows[8][3][2] = {};
    for (int c = 0; c < cameras; ++c)
        for (int s = 0; s < 3; ++s) {
            x.m_iRoughStart[c][s] = Signed16(in);
            x.m_iRoughStop[c][s] = Signed16(in);
            x.m_eError[c][s] = in.Byte() % 6;
            windows[c][s][0] = Signed16(in);
            windows[c][s][1] = Signed16(in);
        }
    for (int c = 0; c < cameras; ++c) {
        x.m_X.m_dGroup_Center[c][X3_MIDDEL] = Signed16(in);
        x.m_X.m_dLineStart[c][1][X3_MIDDEL][0] = x.m_X.m_dGroup_Center[c][X3_MIDDEL];
    }
    qln::worker::CameraAdjustmentParamRecord settings;
    settings.UseSWULinesCalculation = (flags & 128) ? 0 : 1;
    x.m_ptrSettingsCameraAdjustment = &settings;

    CScanner scanner;
    scanner.AttachHandle(100);
    CContScan scan(&scanner);
    CPicture& pic = scan.m_Pic;
    const int bpp = colour ? 3 : 1;
    const int rows = (flags & 64) ? 2 : 1;
    if (camfuzz::ShapePicture(scan, width, rows, dpi, colour, pixels)) {
        const Bytes line = in.Take(static_cast<size_t>(width) * static_cast<size_t>(bpp) * static_cast<size_t>(rows));
        std::copy(line.begin(), line.end(), pic.m_Buffer);
        // A short input leaves the rest of the picture unreceived.
        pic.m_iReceived = static_cast<int>(line.size());
        scan.PrepareBuffers();
        for (auto& l : x.m_ContrastLine)
            l.assign(static_cast<size_t>(width), 0);
    }

    const int line = std::max(0, width);
    for (int c = 0; c < cameras; ++c) {
        const int first = pic.SumCameraPixels(c - 1), last = pic.SumCameraPixels(c) - 1;
        const int third = (last - first) / 3;
        for (int s = 0; s < 3; ++s) {
            x.Find_Rough_X(scan, c, s, first + s * third, first + (s + 1) * third);
            x.Find_Rough_X(scan, c, s, windows[c][s][0], windows[c][s][1]);
        }
        x.Find_SWU(scan, c, 0, first, x.m_iRoughStart[c][0]);
        x.Find_SWU(scan, c, 2, x.m_iRoughStop[c][2], last);
        x.Find_SWU(scan, c, 2, windows[c][1][0], windows[c][1][1]);
    }
    if (pic.m_Buffer)
        C3X::FindGrayPivot(windows[0][0][0], windows[0][0][1], bpp, pic.m_Buffer, line);
    for (int c = 0; c < cameras; ++c) {
        x.FindClassicScanWidth(scan, c);
        x.FindSimpleScanWidth(scan, c);
    }
    x.NormalizeLevels(scan);
    TypicalLevel(scan.GetColorBuffer(1), line, windows[0][2][0], windows[0][2][1]);
    x.AnalyzeEndKPlates(scan);
    for (int c = 0; c < cameras; ++c)
        for (int k = 0; k < 3; ++k) {
            int peak = 0, valley = 0, mn = 0, mx = 0;
            x.MeasurePeakValley(scan, c, k, 0, windows[c][k][0], windows[c][k][1], peak, valley);
            x.MeasureGap(scan, c, k, windows[c][k][1], windows[c][(k + 1) % 3][0], mn, mx);
            x.MeasureGaps(scan, c, k);
        }
    // The whole analysis of the block, twice (the second in the steady
    // state), with its switches and the selected camera from the last byte,
    // then the CIS movement log over it.
    const uint8_t run = data[size - 1];
    C3X whole;
    whole.m_ptrSettingsCameraAdjustment = &settings;
    whole.m_bUseFloatingOap = run & 1;
    whole.m_bSingleCamera = run & 2;
    whole.m_bAutoMotor = run & 4;
    whole.m_bNormalizeLevels = run & 8;
    whole.m_bOapMeasuring = run & 16;
    scan.m_iSelectedCamera = run >> 5;
    whole.Analyze(scan);
    whole.Analyze(scan);
    CCisMoveLog log;
    log.SetUp(scan);
    ResetOapProcessState();
    scanner.AttachHandle(0);
    return 0;
}
