// READ BUFFER on a pipeline scanner and the WRITE BUFFER rows of the live
// values: the white and black patch records and the live values come from the
// pipeline's data model; everything else is read from the scanner.
#include <cmath>
#include <cstring>
#include <exception>

#include "io_common.h"
#include "lowlevel/pipedriver/pipeline_io.h"

namespace qln::lowlevel::pipedriver {
namespace {

using io::kInternalError;
using io::kOk;
using io::Target;

constexpr int kRecordBytes = 12;
constexpr int kColours = 4;

void PutBE16(uint8_t* p, int value) {
    p[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
    p[1] = static_cast<uint8_t>(value & 0xFF);
}

// One 12-byte record: start and stop of the area as first set up, then the
// reference values of the four colours; false (references left as they are)
// when the area has no data.
bool PatchRecord(pipral::IScannerData& set, int camera, pipral::eAreaType area, uint8_t* record, bool needStart) {
    int start = 0, stop = 0;
    set.GetOrgPhysicalArea(camera, area, &start, &stop);
    PutBE16(record, start);
    PutBE16(record + 2, stop);
    if (stop == 0 || (needStart && start == 0))
        return false;
    for (int c = 0; c < kColours; ++c)
        PutBE16(record + 4 + 2 * c, set.GetDummyPatchRef(camera, area, c));
    return true;
}

}  // namespace

int ReadWhiteAndBlackPatchInfo(const Target& t, int cameras, uint8_t* buffer, int length, int dataSet) {
    pipral::IScannerData* set = t.Set(dataSet);
    if (!set || cameras <= 0 || !buffer || length < 2 * kRecordBytes * cameras) {
        TraceLine(1, " Error in ReadWhiteAndBlackPatchInfo");
        return kInternalError;
    }
    const bool withLeft = length >= 3 * kRecordBytes * cameras;
    int rc = kOk;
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

int ReadLiveValues(const Target& t, uint8_t* buffer, int length) {
    pipral::IScannerData* set = t.Set(0);
    if (!set)
        return kInternalError;
    const int boundaries = set->GetNrCam() - 1;
    if (boundaries > 0 && (!buffer || length < 2 * boundaries))
        return kInternalError;
    for (int i = 0; i < boundaries; ++i) {
        const double alignment = std::round(set->GetBoundaryLiveAlignment(i));  // half away from zero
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

int Pipral_scanReadBuffer(int n, uint8_t* data, int mode, int bufferId, int offset, int length, bool& passOn,
                          int cycleInst) {
    passOn = true;
    const Target t(n);
    if (!t.pipe || mode != 1)
        return kOk;
    try {
        switch (bufferId & 0xFF) {
        case 0x97: {
            passOn = false;
            pipral::IScannerData* first = t.Set(0);
            (void)offset;
            return ReadWhiteAndBlackPatchInfo(t, first ? first->GetNrCam() : 0, data, length, cycleInst);
        }
        case 0xE9:
            passOn = false;
            return ReadLiveValues(t, data, length);
        case 0xE6:
            passOn = false;
            return io::ReadSpecialFlashFromFile(t, data, length);
        case 0xEA: case 0xEB:
            passOn = false;
            return io::ReadParameterList(t, static_cast<uint8_t>(bufferId & 0xFF), data, length, cycleInst);
        default:
            return kOk;
        }
    } catch (const std::exception&) {
    } catch (...) {
    }
    t.Log(true, "Error in Pipral_scanReadBuffer");
    TraceLine(1, " Caught ERROR in Pipral_scanReadBuffer");
    passOn = false;
    return kInternalError;
}

}  // namespace qln::lowlevel::pipedriver
