// WRITE BUFFER on a pipeline scanner: what the client writes that belongs to
// the pipeline's data model is applied there; the rest goes on to the scanner.
#include <algorithm>
#include "lowlevel/pipedriver/big_endian.h"
#include <cstring>
#include <exception>

#include "diaglogs/buffer_logs.h"
#include "ethernet/network_helpers.h"
#include "api/api_state.h"
#include "io_common.h"
#include "../design_data.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "models/conf_mgr.h"
#include "lowlevel/pipedriver/scan_transfers.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/special_flash_service.h"
#include "pipeline/base/utilities.h"

namespace qln::lowlevel::pipedriver {

int ResetLiveValues(const io::Target& t);  // read_buffer.cpp

namespace {

using io::HexText;
using io::kInternalError;
using io::kOk;
using io::Target;

bool Forwarded(int id) {
    switch (id) {
    case 0x02: case 0x06: case 0x09: case 0x0B: case 0x0D: case 0x16: case 0x1A: case 0x28: case 0x41: case 0x44:
    case 0x60: case 0x61: case 0x81: case 0x82: case 0xA0: case 0xA1:
        return true;
    default:
        return id >= 0x84 && id <= 0x91;
    }
}

int LengthError(int length) {
    TraceLine(1, " Buffer length error, length: ", length);
    return kInternalError;
}

// Colour matrices (buffer ids 4 and 7): 18 bytes per colour space, nine
// big-endian int16 row by row; space 0 at offset 0, space 1 at offset 18.
// A space is set only when all of its coefficients are in range.
int WriteColourMatrices(const Target& t, pipral::IScannerData& set, const uint8_t* data, int offset, int length) {
    if (offset != 0 && offset != 18) {
        TraceLine(1, "Unsupported color space");
        return kInternalError;
    }
    const int end = std::min((offset + length) / 18, 2);
    for (int space = offset / 18; space < end; ++space) {
        const uint8_t* m = data + space * 18 - offset;
        pipral::tCSC csc{};
        for (int i = 0; i < 9; ++i) {
            const int value = ReadBe16Signed(m + 2 * i);
            if (value > 512 || value < -512) {
                t.Log(true, value > 512 ? "CSC coefficient too large" : "CSC coefficient too small", value);
                return kInternalError;
            }
            csc.m[i] = static_cast<int16_t>(value);
        }
        set.SetCSC(space, &csc);
    }
    return kOk;
}

// Fine delays (buffer id 0x22): one signed byte per camera. The spread of
// the cameras' coarse plus fine delays must stay below what the delay line
// holds; otherwise no camera changes.
int WriteFineDelays(const Target& t, pipral::IScannerData& set, const uint8_t* data, int length) {
    const int cams = set.GetNrCam();
    if (length < cams)
        return LengthError(length);
    int low = 0, high = 0;
    for (int c = 0; c < cams; ++c) {
        int coarse = 0, fine = 0;
        set.GetCamDelay(c, &coarse, &fine);
        const int sum = coarse + static_cast<int8_t>(data[c]);
        if (c == 0 || sum < low)
            low = sum;
        if (c == 0 || sum > high)
            high = sum;
    }
    const int span = std::max(high - low, 0);
    const int limit =
        static_cast<int>(set.GetMaxOpticalResolution() * set.GetCameraDelay_100mm() / 2540.0 + 128 + 0.5) - 15;
    if (span >= limit) {
        char text[120];
        std::snprintf(text, sizeof text, "SetCameraFineDelay %d would exceed %d", span, limit);
        t.Log(true, text);
        return kInternalError;
    }
    for (int c = 0; c < cams; ++c)
        t.col->SetCameraFineDelay(c, static_cast<int8_t>(data[c]));
    t.pipe->Notify(6);
    return kOk;
}

int LogLightLevels(const Target& t, int id, const uint8_t* data, int offset, int length) {
    char text[100];
    std::snprintf(text, sizeof text, "scanWriteBuffer (0x01, 0x%02X)", id);
    t.Log(false, text);
    const char* title = id == 0x18   ? "0x18, light levels time/current, store to flash/PMB %d"
                        : id == 0x19 ? "0x19, panchromatic light levels time/current, store to flash/PMB %d"
                        : id == 0x1B ? "0x1B, ??? light levels time/current, store to flash/PMB %d"
                                     : "0x1C, LIVE light levels time/current, store to flash/PMB %d";
    std::snprintf(text, sizeof text, title, offset == 1 ? 1 : 0);
    pipral::IScannerData* first = t.Set(0);
    diag::LogLightLevelBuffer(*t.pipe, first ? first->GetNrCam() : 0, id, data, length, text);
    return kOk;
}

// Calculation switches (buffer id 0xE1): byte 0 and, from a length of 2,
// byte 1; a set bit switches its stages on for good, a clear bit off.
int WriteCalculationSwitches(const Target& t, pipral::IScannerData& set, const uint8_t* data, int length) {
    if (length < 1)
        return LengthError(length);
    t.Log(false, "ScanWriteBuffer 0xE1: " + std::to_string(data[0]));
    struct Bit {
        int byte, bit;
        int stages[2];
    };
    static constexpr Bit kBits[] = {
        {0, 0, {::eSSTC, -1}}, {0, 1, {::eCM, -1}},  {0, 2, {::eLGO, ::eLGO2}}, {0, 3, {::eST, -1}},
        {0, 4, {::eLA_v1, ::eLA_v2}}, {0, 6, {::eLS, -1}}, {0, 7, {::eBCO, -1}}, {1, 0, {::eLIN, -1}},
        {1, 1, {::eCSC, -1}}, {1, 2, {::ePGO, -1}}, {1, 3, {::eGM1, -1}}, {1, 4, {::eGM2, -1}},
        {1, 5, {::eCFC, -1}},
    };
    int list[kNrCalcs];
    for (int& v : list)
        v = ::eLV;
    for (const Bit& b : kBits) {
        if (b.byte >= length)
            continue;
        const bool on = (data[b.byte] >> b.bit) & 1;
        for (int stage : b.stages)
            if (stage >= 0)
                list[stage] = on ? ::eFE : ::eFD;
    }
    set.SetIgnoreLiveValues((data[0] >> 5) & 1);
    return t.pipe->SetPermanent(list, kNrCalcs);
}

// Pixel gain/offset tables (buffer id 0x3A): the offset names the profile
// (bits 16-19: 0 gain MSB, 1 gain LSB, 2 offset MSB, 3 offset LSB), the
// camera (bits 8-11) and the colour (bits 0-3). The client's table replaces
// the pipeline's when it is exactly as long; the data model then checks
// whether it holds only default values.
int WritePixelGainOffset(const Target& t, pipral::IScannerData& set, const uint8_t* data, int offset, int length) {
    const int profile = (offset >> 16) & 0x0F;
    const int camera = (offset >> 8) & 0x0F;
    const int colour = offset & 0x0F;
    if (profile > 3) {
        TraceLine(1, " Error: unknown profile number: ", profile);
        return kInternalError;
    }
    static const char* const kWhat[] = {"gain MSB", "gain LSB", "offset MSB", "offset LSB"};
    static const char* const kDefaults[] = {
        "Calibration has sent LPFs (gain, msb) with default values only",
        "Calibration has sent LPFs (gain, lsb) with default values only",
        "Calibration has sent LPFs (offset, msb) with default values only",
        "Calibration has sent LPFs (offset, lsb) with default values only"};
    const bool gain = profile < 2;
    const bool msb = profile == 0 || profile == 2;
    int pixels = 0;
    uint8_t* table = nullptr;
    if (camera < set.GetNrCam() && colour < 4)
        table = gain ? set.GetPixelGain(camera, colour, &pixels, msb) : set.GetPixelOffset(camera, colour, &pixels, msb);
    if (!table || !data || pixels <= 0 || pixels != length) {
        TraceLine(1, std::string(" Error copying pixel ") + kWhat[profile] + " values: ");
        TraceLine(1, "  Length in Pipral DPP: ", pixels);
        TraceLine(1, "  Length in scanWriteBuffer: ", length);
        TraceLine(1, "  iCamNr: ", camera);
        char text[64];
        std::snprintf(text, sizeof text, "Error: 3A write iProfileNr %d failed", profile);
        t.Log(true, text);
        return kInternalError;
    }
    std::memcpy(table, data, static_cast<size_t>(length));
    bool defaults = false;
    if (gain)
        set.SetPixelGain(camera, colour, &pixels, msb, &defaults);
    else
        set.SetPixelOffset(camera, colour, &pixels, msb, &defaults);
    if (defaults)
        t.Log(true, kDefaults[profile]);
    return kOk;
}

// Calibrated start/stop positions (buffer id 0x92): six bytes per camera,
// start at 0-1 and end at 3-4. A scanner that manages its pixels itself
// takes them (the library reads the area layout back afterwards); for the
// others the pipeline's image areas follow them.
int WriteStartStop(const Target& t, pipral::IScannerData& set, const uint8_t* data, int length, int& forward) {
    const int cameras = set.GetNrCam();
    for (int c = 0; data && c < cameras && 6 * c + 5 <= length; ++c) {
        char text[64];
        std::snprintf(text, sizeof text, "SM sends StartPhysical(cam:%d): %d", c, static_cast<int>(ReadBe16(data + 6 * c)));
        t.Log(false, text);
        std::snprintf(text, sizeof text, "SM sends EndPhysical(cam:%d): %d", c,
                      static_cast<int>(ReadBe16(data + 6 * c + 3)));
        t.Log(false, text);
    }
    CConfMgr* mgr = t.rec->pConfMgr.get();
    if (mgr && mgr->PixelMgtIsDoneInFW()) {
        forward = 1;
        return kOk;
    }
    return design::GetPhysicalAndLogicalStartStopCalibrated(t.n, cameras, set.GetAppliedMode(), data, length);
}

// Use mode (buffer id 0xE0): a resolution the scanner reports as a binning
// mode becomes the pipeline's mode to use; with several modes the firmware
// is told the camera mode at once.
int WriteUseMode(const Target& t, const uint8_t* data, int length) {
    if (length != 2 || !data)
        return LengthError(length);
    const int resolution = static_cast<int>(ReadBe16(data));
    if (!IsBinningSupported(t.n, resolution)) {
        t.Log(true, "Error : Unreported binning resolution requested", resolution);
        return io::kInvalidParameter;
    }
    const int rc = t.pipe->SetUseMode(resolution);
    if (rc != kOk)
        return rc;
    pipral::IScannerData* first = t.Set(0);
    if (!first || first->GetNrModes() <= 1)
        return kOk;
    return SetCameraModeInFW(t.n, first->GetAppliedMode());
}

int LightCycleModeWrite(const Target& t, const uint8_t* data, int length, int& forward) {
    if (!t.rec->bLightCycleSupport) {
        forward = 1;
        return kOk;
    }
    if (length < 1)
        return LengthError(length);
    forward = 0;
    uint8_t position = 255;
    const int lamp = ThePipelineCommands().ReadLampPositions(t.n, position);
    t.rec->iLampPosition = position;
    t.rec->iLightCycleMode = data[0];
    t.rec->iCycleSkipMask = 0;
    int value = 0;
    const int rc = FindLightCycleMode(t.n, data[0], value);
    t.rec->iNrCycles = rc == kOk ? value : 57356;
    if (lamp != kOk)
        return lamp;
    if (rc != kOk)
        return rc;
    return LoadLightCycleModeFromFlash(t.n);
}

int WriteBufferRows(const Target& t, uint8_t* data, int mode, int id, int offset, int length, int& forward,
                    int cycleInst) {
    if (cycleInst < 0 || cycleInst >= t.Instances()) {
        TraceLine(1, "Unsupported cycleInst");
        return kOk;
    }
    if (mode != 1) {
        TraceLine(1, "Unhandled item In Pipral_scanWriteBuffer: ");
        TraceLine(1, "  mode : 0x", HexText(static_cast<unsigned>(mode)));
        TraceLine(1, "  bufferId : 0x", HexText(static_cast<unsigned>(id)));
        forward = 1;
        return kOk;
    }
    pipral::IScannerData* set = t.Set(cycleInst);
    if (!set)
        return kInternalError;
    // Rows that answer the call clear the flag; the others set it again.
    forward = 0;
    if (Forwarded(id)) {
        forward = 1;
        return kOk;
    }
    switch (id) {
    case 0x13: case 0x15: case 0x1D: {
        char text[64];
        std::snprintf(text, sizeof text, "scanWriteBuffer (0x01, 0x%02X)", id);
        t.Log(false, text);
        forward = 1;
        return kOk;
    }
    case 0x18: case 0x19: case 0x1B: case 0x1C:
        forward = 1;
        return LogLightLevels(t, id, data, offset, length);
    case 0x38: {
        t.Log(false, "Sent analog gain offset values");
        pipral::IScannerData* first = t.Set(0);
        diag::LogAnalogGainOffsetBuffer(*t.pipe, first ? first->GetNrCam() : 0, data, length);
        forward = 1;
        return kOk;
    }
    case 0x04: case 0x07:
        return WriteColourMatrices(t, *set, data, offset, length);
    case 0x22:
        return WriteFineDelays(t, *set, data, length);
    case 0x3C:
        TraceLine(1, "Error: gray matching values scanWriteBuffer(0x3C) no longer supported");
        t.Log(true, "Error: gray matching values scanWriteBuffer(0x3C) no longer supported");
        return kInternalError;
    case 0x3D:
        if (length < 1)
            return LengthError(length);
        set->SetGrayToneMatchMode(data[0] == 1);
        return kOk;
    case 0x3E: case 0xE7:
        return kOk;
    case 0x95:
        TraceLine(1, " scanWriteBuffer 0x95 not to be used");
        return kInternalError;
    case 0xE0:
        return WriteUseMode(t, data, length);
    case 0xE1:
        return WriteCalculationSwitches(t, *set, data, length);
    case 0xE4:
        if (length < 1)
            return LengthError(length);
        return t.pipe->SetShowNonImagePixels(data[0] != 0);
    case 0xE8:
        if (length < 5)
            return LengthError(length);
        t.Log(false, "scanWriteBuffer(0x01, 0xE8), PERFORMANCE TEST");
        return t.pipe->DoPerformanceTest(data[0] != 0,
                                         static_cast<int>(diag::ReadBE32(data, 1)));
    case 0xE9:
        return ResetLiveValues(t);
    case 0x3F:
        // Values 0, 1 and 2 erase the stored calibration: a client may do
        // that only in the test-suite mode (the library's own restore may).
        if (length < 1)
            return LengthError(length);
        if (data[0] <= 2 && !::g_bScanOpenLib2.load() && !api::LibraryOwnCall()) {
            TraceLine(1, " Erasing the stored calibration refused outside the test-suite mode");
            t.Log(true, "Erase PMB refused: not in test-suite mode");
            return io::kInvalidParameter;
        }
        t.Log(false, "Erase PMB", static_cast<int>(data[0]));
        return io::EraseParameterBlocks(t, data[0], forward);
    case 0x00:
        return io::WriteYScaling(t, data, length, forward, cycleInst);
    case 0x01:
        return io::WriteStitchValues(t, data, offset, length, forward, cycleInst);
    case 0x03:
        return io::WriteXScaling(t, data, length, cycleInst);
    case 0xE5:
        return io::SaveCalibrationArea(t, 1, cycleInst);
    case 0xEC:
        return io::SaveCalibrationArea(t, 3, cycleInst);
    case 0xE6:
        return io::SaveSpecialFlashToFile(t, data, length);
    case 0xEA: case 0xEB:
        return io::WriteParameterList(t, static_cast<uint8_t>(id), data, length, cycleInst);
    case 0xED:
        return LightCycleModeWrite(t, data, length, forward);
    case 0xF1: {
        const bool allowed = net::IsFactoryStation();
        t.pipe->Log(false, "Allowing reset statistics:", allowed);
        forward = allowed ? 1 : 0;
        return kOk;
    }
    case 0x08: case 0x48: {
        t.Log(false, id == 0x08 ? "Paper edge adjustment : 0x08" : "Paper edge adjustment : 0x48");
        forward = 1;
        const int rc = ApplyEdgeAdjustOffsets(t.n, data, length);
        if (data && length >= 8) {
            // The scanner gets the offset the fit applied on side 0.
            const int applied = set->GetEffectiveOffsetAddition_1200(pipral::eLeft);
            data[4] = static_cast<uint8_t>((applied >> 8) & 0xFF);
            data[5] = static_cast<uint8_t>(applied & 0xFF);
            data[6] = data[7] = 0;
        }
        return rc;
    }
    case 0x80: case 0x83: {
        const int rc = SetSettingsAtExistTestMode(t.n);
        forward = rc == kOk ? 1 : 0;
        return rc;
    }
    case 0x3A:
        return WritePixelGainOffset(t, *set, data, offset, length);
    case 0x92:
        return WriteStartStop(t, *set, data, length, forward);
    case 0x97: {
        pipral::IScannerData* first = t.Set(0);
        return design::GetWhiteAndBlackPatchInfo(t.n, first ? first->GetNrCam() : 0, data, length);
    }
    default:
        t.Log(false, "Unhandled item In scanWriteBuffer: ");
        t.Log(false, "  mode : 0x1");
        t.Log(false, "  bufferId : 0x" + HexText(static_cast<unsigned>(id)));
        forward = 1;
        return kOk;
    }
}

}  // namespace

int Pipral_scanWriteBuffer(int n, uint8_t* data, int mode, int bufferId, int offset, int length, int& forward,
                           int cycleInst) {
    const Target t(n);
    if (!t.pipe)
        return kOk;
    try {
        return WriteBufferRows(t, data, mode, bufferId & 0xFF, offset, length, forward, cycleInst);
    } catch (...) {
        // Every way through the body returns; only an exception ends here.
    }
    ReportPipelineException();
    t.Log(true, "Error in Pipral_scanWriteBuffer");
    TraceLine(1, " Caught ERROR in Pipral_scanWriteBuffer");
    forward = 0;
    return kInternalError;
}

}  // namespace qln::lowlevel::pipedriver
