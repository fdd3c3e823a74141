// READ BUFFER on a pipeline scanner and the WRITE BUFFER rows of the live
// values: the white and black patch records and the live values come from the
// pipeline's data model; everything else is read from the scanner.
#include <algorithm>
#include "lowlevel/pipedriver/big_endian.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "api/api_state.h"
#include "io_common.h"
#include "models/conf_mgr.h"
#include "pipeline/base/utilities.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/special_flash_service.h"

namespace qln::lowlevel::pipedriver {
namespace {

using io::kInternalError;
using io::kOk;
using io::Target;

constexpr int kRecordBytes = 12;
constexpr int kColours = 4;

// One 12-byte record: start and stop of the area as first set up, then the
// reference values of the four colours; false (references left as they are)
// when the area has no data.
bool PatchRecord(pipral::IScannerData& set, int camera, pipral::eAreaType area, uint8_t* record, bool needStart) {
    int start = 0, stop = 0;
    set.GetOrgPhysicalArea(camera, area, &start, &stop);
    WriteBe16(record, start);
    WriteBe16(record + 2, stop);
    // A stop of 0 marks an area without data. A start of 0 does so only when needStart is set,
    // which the caller does for eDW_R; for the other two areas 0 is an acceptable start.
    if (stop == 0 || (needStart && start == 0))
        return false;
    for (int c = 0; c < kColours; ++c)
        WriteBe16(record + 4 + 2 * c, set.GetDummyPatchRef(camera, area, c));
    return true;
}

}  // namespace

// Fills the buffer block by block, one record per camera in each: eDW_R first, then eDB_R, then
// eDW_L if it fits. With 3 cameras the blocks start at bytes 0, 36 and 72, and camera 1's eDB_R
// record is at 12 * (3 + 1) = 48. The minimum length is 72 bytes there, and 108 bytes bring in the
// third block.
int ReadWhiteAndBlackPatchInfo(const Target& t, int cameras, uint8_t* buffer, int length, int dataSet) {
    pipral::IScannerData* set = t.Set(dataSet);
    if (!set || cameras <= 0 || !buffer || length < 2 * kRecordBytes * cameras) {
        TraceLine(1, " Error in ReadWhiteAndBlackPatchInfo");
        return kInternalError;
    }
    const bool withLeft = length >= 3 * kRecordBytes * cameras;
    int rc = kOk;
    // A missing area sets the result but does not end the loop, so the records of the other areas
    // and cameras are still filled in and each gap gets its own log line.
    for (int i = 0; i < cameras; ++i) {
        if (!PatchRecord(*set, i, pipral::eDW_R, buffer + kRecordBytes * i, true)) {
            t.Log(true, "No white patch right data");
            rc = kInternalError;
        }
        if (!PatchRecord(*set, i, pipral::eDB_R, buffer + kRecordBytes * (cameras + i), false)) {
            t.Log(true, "No black patch left/right data");
            rc = kInternalError;
        }
        if (withLeft && !PatchRecord(*set, i, pipral::eDW_L, buffer + kRecordBytes * (2 * cameras + i), false)) {
            t.Log(true, "No white patch left data");
            rc = kInternalError;
        }
    }
    if (rc != kOk)
        TraceLine(1, " Error in ReadWhiteAndBlackPatchInfo");
    return rc;
}

// Writes two bytes per boundary between neighbouring cameras, alignment first and stitch second,
// from data set 0. With 4 cameras there are 3 boundaries and 6 bytes; with one camera there is
// nothing to write, so the call succeeds even without a buffer.
int ReadLiveValues(const Target& t, uint8_t* buffer, int length) {
    pipral::IScannerData* set = t.Set(0);
    if (!set)
        return kInternalError;
    const int boundaries = set->GetNrCam() - 1;
    if (boundaries > 0 && (!buffer || length < 2 * boundaries))
        return kInternalError;
    for (int i = 0; i < boundaries; ++i) {
        const double alignment = std::round(set->GetBoundaryLiveAlignment(i));  // half away from zero
        // The step through int8_t is needed for negative values, since converting a negative
        // double such as -2.0 straight to an unsigned type is undefined in C++. An alignment of
        // -1.5 rounds to -2 and goes out as 0xFE.
        buffer[2 * i] = static_cast<uint8_t>(static_cast<int8_t>(alignment));
        buffer[2 * i + 1] = static_cast<uint8_t>(set->GetCameraLiveStitch(i) & 0xFF);
    }
    return kOk;
}

int ResetLiveValues(const Target& t) {
    if (pipral::IScannerData* set = t.Set(0)) {
        set->ResetLiveAlignment();
        set->ResetLiveStitch();
    }
    return kOk;
}

namespace {

using io::HexText;

constexpr int kDpiModeFactors = 3;
constexpr int kStitchSet1Start = 15;
constexpr int kColourSpaceBytes = 18;

// Without a configuration manager this is false, so the pipeline's own values are used. When it is
// true, ReadStitchValues passes the request on to the scanner, while ReadStartStop refuses it.
bool PixelMgtInFW(const Target& t) {
    CConfMgr* mgr = t.rec->pConfMgr.get();
    return mgr && mgr->PixelMgtIsDoneInFW();
}

int AppliedResolution(pipral::IScannerData& set) { return set.GetAppliedMode(); }

// 0: the global Y factor (with the per-mode factors behind it in the
// test-suite mode), or the GUI factor.
int ReadYScaling(pipral::IScannerData& set, uint8_t* data, int offset, int length) {
    // With this flag set and per-mode factors supported, the answer is a table of 32-bit values:
    // the global factor at byte 0 and factor k at byte 4 + 4 * k. Otherwise only offset 0 is
    // answered; a different offset, or fewer than 4 bytes, returns kOk with the buffer untouched.
    if (::g_bScanOpenLib2.load()) {
        const int value = set.GetGlobalYScalCalibFactor();
        if (set.GetDpiModeDependentYScalingSupport()) {
            int first = 0, at = 0, count = 0;
            // A read that starts in the global factor delivers it first and uses the remaining
            // length for the mode factors: offset 0 with 16 bytes gives the global factor and
            // factors 0 to 2. For a length below 4 the count is 0 or negative, and the loop does
            // not run.
            if (offset < 4) {
                if (length >= 4)
                    WriteBe32(data, value);
                at = 4;
                count = (length - 4) / 4;
            } else {
                // A later read starts in the middle of the table: offset 8 with 8 bytes gives
                // first = 1 and count = 2, so factors 1 and 2 land at the start of the buffer.
                first = (offset - 4) / 4;
                count = length / 4;
            }
            for (int i = 0; i < count; ++i) {
                const int index = first + i;
                // Only the modes the data set keeps factors for.
                const int factor = index >= 0 && index < kDpiModeFactors ? set.GetDpiModeYScalCalib(index) : 0;
                WriteBe32(data + at + 4 * i, factor);
            }
        }
        if (offset == 0 && length >= 4)
            WriteBe32(data, value);
        return kOk;
    }
    if (offset == 0 && length >= 4)
        WriteBe32(data, set.GetYScalGUI());
    return kOk;
}

// Returns one value per camera boundary, in one byte each for offset 0 or two big-endian bytes for
// offset 0x1000000; here the offset selects the format, not a position. Where the firmware does
// the pixel management, forward is set back to 1 and the buffer is left alone, so the scanner
// answers.
int ReadStitchValues(const Target& t, pipral::IScannerData& set, uint8_t* data, int offset, int length,
                     int& forward) {
    if (PixelMgtInFW(t)) {
        forward = 1;
        return kOk;
    }
    const int boundaries = std::max(set.GetNrCam() - 1, 0);
    int width = 0;
    if (offset == 0x1000000) {
        width = 2;
    } else if (offset == 0) {
        width = 1;
    } else {
        t.Log(true, "Offset != 0 used in read stitch values");
        return kInternalError;
    }
    const int setSize = width * boundaries;
    if (length < setSize) {
        t.Log(true, "Incorrect buffer length reading stitch values", length);
        return kInternalError;
    }
    // The second set is added only if the data set supports it and the whole set fits. With 4
    // cameras and two-byte values setSize is 6, so 21 bytes are needed; a shorter buffer gets set
    // 0 alone and still returns kOk.
    const bool set1 = set.GetExtThicknessSupport() && length >= kStitchSet1Start + setSize;
    for (int s = 0; s < (set1 ? 2 : 1); ++s) {
        uint8_t* out = data + (s == 0 ? 0 : kStitchSet1Start);
        for (int i = 0; i < boundaries; ++i) {
            int value = 0;
            set.GetCameraBoundaryStitchValue(s, i, &value);
            if (width == 2)
                WriteBe16(out + 2 * i, value);
            else
                out[i] = static_cast<uint8_t>(value & 0xFF);
        }
    }
    return kOk;
}

// Offsets 0 and 4 name two separate factors while g_bScanOpenLib2 is set; otherwise the GUI factor
// is returned whatever the offset. The length is checked last, so for a buffer under 4 bytes the
// value is fetched but not written.
int ReadXScaling(const Target& t, pipral::IScannerData& set, uint8_t* data, int offset, int length) {
    int value = 0;
    if (::g_bScanOpenLib2.load()) {
        if (offset == 0) {
            value = set.GetGlobalXScalCalibFactor();
            t.Log(false, "Returned X scaling calibration factor: ", value);
        } else if (offset == 4) {
            value = set.GetGlobalREVUFactor();
            t.Log(false, "Returned REVU factor: ", value);
        } else {
            TraceLine(1, "Unsupported offset: ", offset);
            return kInternalError;
        }
    } else {
        value = set.GetXScalGUI();
    }
    if (length < 4)
        return kInternalError;
    WriteBe32(data, value);
    return kOk;
}

int ReadColourMatrices(pipral::IScannerData& set, uint8_t* data, int offset, int length) {
    if (offset != 0 && offset != kColourSpaceBytes) {
        TraceLine(1, "Unsupported color space");
        return kInternalError;
    }
    // Only whole matrices are delivered, and at most two. Offset 0 with 36 bytes gives both;
    // offset 18 with 18 bytes gives end = 2 and so just matrix 1, placed at the start of the
    // buffer; offset 0 with 17 bytes gives end = 0, and kOk is returned with nothing written.
    const int end = std::min((offset + length) / kColourSpaceBytes, 2);
    for (int space = offset / kColourSpaceBytes; space < end; ++space) {
        int16_t m[9] = {};
        set.GetCSC(space, 0, m);
        uint8_t* out = data + space * kColourSpaceBytes - offset;
        for (int i = 0; i < 9; ++i)
            WriteBe16(out + 2 * i, m[i]);
    }
    return kOk;
}

int ReadFineDelays(const Target& t, pipral::IScannerData& set, uint8_t* data, int length) {
    const int cameras = set.GetNrCam();
    if (length < cameras)
        return kInternalError;
    for (int c = 0; c < cameras; ++c) {
        int coarse = 0, fine = 0;
        set.GetCamDelay(c, &coarse, &fine);
        data[c] = static_cast<uint8_t>(fine & 0xFF);
        char text[48];
        std::snprintf(text, sizeof text, "Get fine delay: %d", fine);
        t.Log(false, text);
    }
    return kOk;
}

int ReadPixelGainOffset(pipral::IScannerData& set, uint8_t* data, int offset, int length) {
    // The offset is a packed selector, not a position: bits 16 to 19 pick the table, 8 to 11 the
    // camera and 0 to 3 the colour. 0x020103 asks for the offset MSB table of camera 1, colour 3.
    const int profile = (offset >> 16) & 0x0F;
    const int camera = (offset >> 8) & 0x0F;
    const int colour = offset & 0x0F;
    static const char* const kWhat[] = {"gain MSB", "gain LSB", "offset MSB", "offset LSB"};
    if (profile > 3) {
        TraceLine(1, " Error: unknown profile number: ", profile);
        return kInternalError;
    }
    int pixels = 0;
    const uint8_t* table = nullptr;
    if (camera < set.GetNrCam() && colour < 4)
        table = profile < 2 ? set.GetPixelGain(camera, colour, &pixels, profile == 0)
                            : set.GetPixelOffset(camera, colour, &pixels, profile == 2);
    // The client may give a length of one or two bytes per pixel; anything else is refused. In
    // both cases one byte per pixel is copied, so with the double length the second half of the
    // buffer stays as it was.
    if (!table || pixels <= 0 || (pixels != length && 2 * pixels != length)) {
        TraceLine(1, std::string(" Error copying pixel ") + kWhat[profile] + " values: ");
        TraceLine(1, "  Length in Pipral DPP: ", pixels);
        TraceLine(1, "  Length in scanReadBuffer: ", length);
        TraceLine(1, "  iCamNr: ", camera);
        return kInternalError;
    }
    std::memcpy(data, table, static_cast<size_t>(pixels));
    return kOk;
}

// Each camera takes 4 bytes, the start and then the end of its eIM area; 0x92 reads it through
// GetOrgPhysicalArea, 0x98 through GetPhysicalArea. With 3 cameras, camera 2 is at byte 8 and 12
// bytes are the minimum; bytes beyond that come back as 0.
int ReadStartStop(const Target& t, pipral::IScannerData& set, uint8_t* data, int length, int id) {
    const std::string hex = id == 0x92 ? "0x92" : "0x98";
    if (PixelMgtInFW(t)) {
        TraceLine(1, " Error: unexpected call: scanReadBuffer " + hex);
        t.Log(true, "Unexpected call: scanReadBuffer " + hex);
        return kInternalError;
    }
    const int cameras = set.GetNrCam();
    if (length < cameras * 4) {
        TraceLine(1, " Error: length not large enough: scanReadBuffer " + hex);
        t.Log(true, "Error: length not large enough: scanReadBuffer " + hex);
        return kInternalError;
    }
    if (length > 0)
        std::memset(data, 0, static_cast<size_t>(length));
    for (int c = 0; c < cameras; ++c) {
        int start = 0, end = 0;
        if (id == 0x92)
            set.GetOrgPhysicalArea(c, pipral::eIM, &start, &end);
        else
            set.GetPhysicalArea(c, pipral::eIM, &start, &end);
        WriteBe16(data + 4 * c, start);
        WriteBe16(data + 4 * c + 2, end);
        char text[64];
        std::snprintf(text, sizeof text, id == 0x92 ? "SM reads original StartPhysical(cam:%d): %d"
                                                    : "SM reads StartPhysical(cam:%d): %d", c, start);
        t.Log(false, text);
        std::snprintf(text, sizeof text, id == 0x92 ? "SM reads original EndPhysical(cam:%d): %d"
                                                    : "SM reads EndPhysical(cam:%d): %d", c, end);
        t.Log(false, text);
    }
    return kOk;
}

bool On(const int* list, eCalc c) { return list[c] == eFE; }

int ReadCalculationSwitches(const Target& t, pipral::IScannerData& set, uint8_t* data, int length) {
    int list[kNrCalcs];
    for (int& v : list)
        v = eLV;
    const int rc = t.pipe->GetPermanent(list, kNrCalcs);
    if (length < 1)
        return kInternalError;
    // Each bit is one calculation, and the bits for eLGO/eLGO2 and eLA_v1/eLA_v2 are set if either
    // of the pair is on. Bit 0x20 is the exception: it comes from the data set, not from the list.
    // With eSSTC and eLS on and the rest off the byte is 0x41.
    data[0] = static_cast<uint8_t>((On(list, eSSTC) ? 0x01 : 0) | (On(list, eCM) ? 0x02 : 0) |
                                   (On(list, eLGO) || On(list, eLGO2) ? 0x04 : 0) | (On(list, eST) ? 0x08 : 0) |
                                   (On(list, eLA_v1) || On(list, eLA_v2) ? 0x10 : 0) |
                                   (set.GetIgnoreLiveValues() ? 0x20 : 0) | (On(list, eLS) ? 0x40 : 0) |
                                   (On(list, eBCO) ? 0x80 : 0));
    if (length >= 2)
        data[1] = static_cast<uint8_t>((On(list, eLIN) ? 0x01 : 0) | (On(list, eCSC) ? 0x02 : 0) |
                                       (On(list, ePGO) ? 0x04 : 0) | (On(list, eGM1) ? 0x08 : 0) |
                                       (On(list, eGM2) ? 0x10 : 0) | (On(list, eCFC) ? 0x20 : 0));
    return rc;
}

// The answer is a 6-byte header with the three counts, then for each camera its number and one
// 16-bit pixel count per subsegment, segment by segment.
int ReadSubsegmentLayout(const Target& t, pipral::IScannerData& set, uint8_t* data, int length) {
    CConfMgr* mgr = t.rec->pConfMgr.get();
    if (length <= 5 || !mgr) {
        TraceLine(1, " Read subsegment layout failed: buffer length too small");
        return kInternalError;
    }
    const int cameras = set.GetNrCam();
    const int segments = mgr->GetNrSegments();
    const int subs = mgr->GetNrSubSegments();
    WriteBe16(data, cameras);
    WriteBe16(data + 2, segments);
    WriteBe16(data + 4, subs);
    // A buffer too short for the whole layout gets the header alone and kOk, which lets a client
    // read the counts first and work out the full size. For 2 cameras, 3 segments and 4
    // subsegments that is (3 * 4 + 1) * 2 * 2 + 6 = 58 bytes.
    if (segments < 0 || subs < 0 || length < (segments * subs + 1) * cameras * 2 + 6)
        return kOk;
    int rc = kOk;
    uint8_t* out = data + 6;
    for (int c = 0; c < cameras; ++c) {
        WriteBe16(out, c);
        out += 2;
        for (int s = 0; s < segments; ++s) {
            for (int u = 0; u < subs; ++u) {
                int pixels = 0;
                if (!mgr->GetPixelsPerSubSegment(AppliedResolution(set), s, u, &pixels)) {
                    TraceLine(1, " Read subsegment layout failed: error calling GetPixelsPerSubSegment");
                    rc = kInternalError;
                }
                WriteBe16(out, pixels);
                out += 2;
            }
        }
    }
    return rc;
}

bool ForwardedId(int id) {
    switch (id) {
    case 0x02: case 0x06: case 0x08: case 0x09: case 0x0B: case 0x0D: case 0x16: case 0x1A: case 0x28:
    case 0x38: case 0x44: case 0x48: case 0x60: case 0x61:
        return true;
    default:
        return (id >= 0x80 && id <= 0x91) || (id >= 0xA0 && id <= 0xA2) || (id >= 0xB0 && id <= 0xBF);
    }
}

void Unhandled(int mode, int id) {
    TraceLine(1, "Unhandled item In Pipral_scanReadBuffer: ");
    TraceLine(1, "  mode : 0x", HexText(static_cast<unsigned>(mode)));
    TraceLine(1, "  bufferId : 0x", HexText(static_cast<unsigned>(id)));
}

// Two results leave here: the return code, and forward, which tells the caller to send the request
// to the scanner. The cycleInst check returns without setting forward, so it relies on the caller
// having preset it to 1.
int ReadBufferRows(const Target& t, uint8_t* data, int mode, int id, int offset, int length, int& forward,
                   int cycleInst) {
    if (cycleInst < 0 || cycleInst >= t.Instances()) {
        TraceLine(1, "Unsupported cycleInst");
        return kOk;
    }
    if (mode != 1) {
        Unhandled(mode, id);
        forward = 1;
        return kOk;
    }
    if (ForwardedId(id)) {
        forward = 1;
        return kOk;
    }
    pipral::IScannerData* set = t.Set(cycleInst);
    if (!set)
        return kInternalError;
    // From here on the pipeline owns the answer; a row that wants the scanner to reply has to set
    // forward back to 1, as ReadStitchValues does.
    forward = 0;
    // Every row below writes into the client's buffer: a negative length or
    // a missing buffer is refused before any of them runs.
    if (length < 0 || (length > 0 && !data))
        return kInternalError;
    switch (id) {
    case 0x13: case 0x18: case 0x19: case 0x1B: case 0x1C: case 0x1D: {
        char text[48];
        std::snprintf(text, sizeof text, "scanReadBuffer (0x01, 0x%02X)", id);
        t.Log(false, text);
        forward = 1;
        return kOk;
    }
    case 0x00:
        return ReadYScaling(*set, data, offset, length);
    case 0x01:
        return ReadStitchValues(t, *set, data, offset, length, forward);
    case 0x03:
        return ReadXScaling(t, *set, data, offset, length);
    case 0x04: case 0x07:
        return ReadColourMatrices(*set, data, offset, length);
    case 0x22:
        return ReadFineDelays(t, *set, data, length);
    case 0x3A:
        return ReadPixelGainOffset(*set, data, offset, length);
    case 0x3C:
        TraceLine(1, "Error: gray matching values scanWriteBuffer(0x3C) no longer supported");
        t.Log(true, "Error: gray matching values scanWriteBuffer(0x3C) no longer supported");
        return kInternalError;
    case 0x3D:
        if (length < 1)
            return kInternalError;
        data[0] = set->GetGrayToneMatchMode() ? 1 : 0;
        return kOk;
    case 0x92: case 0x98:
        return ReadStartStop(t, *set, data, length, id);
    case 0x97: {
        pipral::IScannerData* first = t.Set(0);
        (void)offset;
        return ReadWhiteAndBlackPatchInfo(t, first ? first->GetNrCam() : 0, data, length, cycleInst);
    }
    case 0x9C: {
        if (length < 8) {
            TraceLine(1, " Error: buffer not large enough (scanReadBuffer 0x9C)");
            return kInternalError;
        }
        std::memset(data, 0, static_cast<size_t>(length));
        int first = 0, second = 0, third = 0, fourth = 0;
        set->GetCameraLayout(0, &first, &second, &third, &fourth);
        // The order in the buffer differs from the order of the call's arguments: the second value
        // goes last, behind the third and fourth.
        WriteBe16(data, first);
        WriteBe16(data + 2, third);
        WriteBe16(data + 4, fourth);
        WriteBe16(data + 6, second);
        return kOk;
    }
    case 0xE0: {
        if (length != 2) {
            TraceLine(1, " Buffer length error, length: ", length);
            return kInternalError;
        }
        int resolution = 0;
        // The resolution is written whatever the call returns; after a failure that fills nothing
        // in, the client gets 0 with the error code.
        const int rc = t.pipe->GetUseMode(resolution);
        WriteBe16(data, resolution);
        return rc;
    }
    case 0xE1:
        return ReadCalculationSwitches(t, *set, data, length);
    case 0xE2: case 0xE3:
        TraceLine(1, id == 0xE2 ? " scanReadBuffer 0xE2 not yet supported" : " scanReadBuffer 0xE3 not yet supported");
        return kInternalError;
    case 0xE4: {
        if (length < 1)
            return kInternalError;
        bool show = false;
        t.pipe->GetShowNonImagePixels(show);
        data[0] = show ? 1 : 0;
        return kOk;
    }
    case 0xE7:
        return ReadSubsegmentLayout(t, *set, data, length);
    case 0xE8: {
        if (length < 2)
            return kInternalError;
        CConfMgr* mgr = t.rec->pConfMgr.get();
        WriteBe16(data, mgr ? mgr->GetStitchArea(AppliedResolution(*set)) : 0);
        return kOk;
    }
    case 0xE9:
        return ReadLiveValues(t, data, length);
    case 0xE5:
        // The stored rest and eFSLP calibration into this cycle's data set.
        t.Log(false, "scanReadBuffer(0x01, 0xE5), Read Rest calibration values");
        return ReadSpecialFlashAreaOf(t.n, 1, cycleInst);
    case 0xEC:
        t.Log(false, "scanReadBuffer(0x01, 0xEC), Read eFSLP calibration values");
        return ReadSpecialFlashAreaOf(t.n, 3, cycleInst);
    case 0xE6:
        return io::ReadSpecialFlashFromFile(t, data, length);
    case 0xEA: case 0xEB:
        return io::ReadParameterList(t, static_cast<uint8_t>(id), data, length, cycleInst);
    default:
        Unhandled(mode, id);
        forward = 1;
        return kOk;
    }
}

}  // namespace

int Pipral_scanReadBuffer(int n, uint8_t* data, int mode, int bufferId, int offset, int length, bool& passOn,
                          int cycleInst) {
    const Target t(n);
    if (!t.pipe) {
        passOn = true;
        return kOk;
    }
    // The entry forwards unless a row answers the call itself.
    int forward = 1;
    try {
        const int rc = ReadBufferRows(t, data, mode, bufferId & 0xFF, offset, length, forward, cycleInst);
        passOn = forward != 0;
        return rc;
    } catch (...) {
        // Every way through the body returns; only an exception ends here.
    }
    ReportPipelineException();
    t.Log(true, "Error in Pipral_scanReadBuffer");
    TraceLine(1, " Caught ERROR in Pipral_scanReadBuffer");
    // An exception ends the request here: it is not passed to the scanner, and the buffer may be
    // partly filled.
    passOn = false;
    return kInternalError;
}

}  // namespace qln::lowlevel::pipedriver
