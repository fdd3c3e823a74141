// The live gain and offset calibration over anything a scanner could answer,
// through the scripted stand-in library: arbitrary lines, camera counts,
// black areas (buffer 235 item 6), K-plate ranges (items 2 and 4), DPI modes,
// the read-back table (buffer 56) and the step variant drive
// CLiveGainOffset::Do through the set-up, the learning and a few steps of
// either law, the last with the loop-exceeded flag, and the level check.
//
// Input: byte 0 flags (bits 0-2 camera count - 1, bit 3 colour, bit 4
// family 28 else 17 or, with bit 5, 11, bit 6 one-step variant, bit 7 single
// camera), byte 1 (bits 0-3 DPI mode bits, bits 4-5 resolution selector,
// bit 6 the level check), then per camera a 16-bit pixel count, 34 bytes of
// item 6, 6 + 6 bytes of items 2 and 4, 128 bytes of buffer 56, one line for
// the set-up and one for everything after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CameraFuzzRig.h"
#include "ScriptedScanner.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/LiveGainOffset.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

using camfuzz::Bytes;
using camfuzz::Reader;

void PutLine(CContScan& scan, const Bytes& line, size_t bytes)
{
    std::memset(scan.m_Pic.m_Buffer, 0, bytes);
    std::copy_n(line.begin(), std::min(line.size(), bytes), scan.m_Pic.m_Buffer);
    scan.PrepareBuffers();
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
    const uint8_t modes = in.Byte();
    const int cameras = (flags & 7) + 1;
    const bool colour = flags & 8;
    const int modeBits = (modes & 15) ? (modes & 15) : 1;
    static constexpr int kDpi[] = {300, 600, 1200, 2400};
    int width = 0;
    const std::vector<int> pixels = camfuzz::CameraPixels(in, cameras, 1500, width);

    const int dpi = kDpi[(modes >> 4) & 3];
    qlntest::ScriptedScanner& sc =
        camfuzz::FreshScanner(colour, cameras, modeBits, (flags & 16) ? 28 : (flags & 32) ? 11 : 17, dpi);
    for (int bit = 0; bit < 4; ++bit) {
        sc.pages[0xC1][static_cast<size_t>(135 + 2 * bit)] = static_cast<uint8_t>(kDpi[bit] >> 8);
        sc.pages[0xC1][static_cast<size_t>(136 + 2 * bit)] = static_cast<uint8_t>(kDpi[bit]);
    }
    sc.pages[0xC6][88] = (flags & 64) ? 2 : 0;
    std::map<int, Bytes>& items = camfuzz::Items();
    items[6] = in.Take(34);
    items[2] = in.Take(6);
    items[4] = in.Take(6);
    sc.buffers[56] = in.Take(128);

    CScanner scanner;
    scanner.AttachHandle(100);
    CContScan scan(&scanner);
    CPicture& pic = scan.m_Pic;
    const int bpp = colour ? 3 : 1;
    if (!camfuzz::ShapePicture(scan, width, 1, dpi, colour, pixels)) {
        scanner.AttachHandle(0);
        return 0;
    }
    pic.m_iReceived = pic.m_iLength;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(bpp);
    PutLine(scan, in.Take(bytes), bytes);
    scan.m_iSelectedCamera = flags % 9;

    CCamera::ResetGlobalCameraFailed();
    CLiveGainOffset live(scanner);
    live.m_bSingleCamera = flags & 128;
    live.m_bCheckLevelAfterCalibration = modes & 64;
    CResults_BasicCalibration results;
    live.m_pLevelRecord = &results.m_Levels[0];
    // The set-up on the first line, the learning on the second.
    for (int i = 0; i < 101; ++i)
        live.Do(scan);
    PutLine(scan, in.Take(bytes), bytes);
    for (int i = 0; i < 16; ++i)
        live.Do(scan);
    // Then calibrating on every call, whatever the learning found.
    if (CLiveGainOffset_Data* d = live.GetModeData(scan)) {
        const int kind = colour ? 1 : 0;
        d->m_iState[kind] = LGO_STATE_CALIBRATING;
        d->m_iCallDelay[kind] = 1;
        for (int i = 0; i < 6; ++i) {
            d->m_CheckAndSetGobalCameraFailedNow = i == 5;
            live.Do(scan);
        }
        live.CheckLevelAfterCalibration(scan, false);
        live.CheckLevelAfterCalibration(scan, true);
        live.LogState(scan);
    }
    live.IsDone(scan);
    scanner.AttachHandle(0);
    CCamera::ResetGlobalCameraFailed();
    return 0;
}
