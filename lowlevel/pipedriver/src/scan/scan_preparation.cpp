// The preparation of a scan: the per-scan calculation list, the pipeline's
// set-up, the camera mode and the control memory in the firmware.
#include "lowlevel/pipedriver/scan_control.h"
#include "scan_internal.h"
#include "lowlevel/pipedriver/pipral_scan_pipeline.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "core/trace_stream.h"
#include "api/internal_entries.h"
#include "api/pipeline_driver.h"
#include "diaglogs/image_buffer_log.h"
#include "diaglogs/library_result.h"
#include "diaglogs/performance_log.h"
#include "diaglogs/raw_data_log.h"
#include "models/conf_mgr.h"
#include "platform/clock.h"
#include "data/im_par.h"
#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/analog_offset_hooks.h"
#include "lowlevel/pipedriver/output_checks.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/scan_transfers.h"
#include "lowlevel/pipedriver/tiff_scan_data.h"
#include "lowlevel/settings/data_folders.h"
#include "models/conf_mgr_models.h"
#include "pipeline/pipral.h"
#include "scanner/scanner_interface.h"

namespace qln::lowlevel::pipedriver {
using namespace scan_internal;

namespace {

void SetAll(eEnableCalc list[kNrCalcs], eEnableCalc value) { std::fill(list, list + kNrCalcs, value); }

}  // namespace

// Each case first fills the whole list with one base value and then overwrites its exceptions, so
// no entry stays unset. The result depends only on the code and the facts passed in, which lets a
// caller supply its own facts instead of those read from the scanner.
void BuildScanModeCalcList(int code, const ScanModeFacts& f, eEnableCalc list[kNrCalcs]) {
    switch (code) {
    case 0x00:
    case 0xF8:
        SetAll(list, eKS);
        for (eCalc c : {eSSTC, eLGO, eLGO2, ePGO, eST, eLA_v1, eLA_v2, eGM1, eGM2, eCM})
            list[c] = eCP;
        // Only code 0x00 can switch eLS to eFD; 0xF8 shares the rest of this case but keeps eKS
        // there.
        if (code == 0x00 && !f.lightCycleScan)
            list[eLS] = eFD;
        break;
    case 0xE0:
        SetAll(list, eFD);
        list[eC2G] = eKS;
        list[eLGO] = list[eLGO2] = list[ePGO] = eCP;
        list[eCD] = list[eCD2] = f.measuringBlack ? eFD : eFE;
        // When neither fact holds, eGAM keeps the eFD of the fill above, unlike for 0xFC and 0xFD,
        // which set it to eFE unconditionally.
        if (f.always16Bits1200 || f.basicPatchesWithLineGain)
            list[eGAM] = eFE;
        list[eSSTC] = f.areaToFix ? eFE : eCP;
        break;
    case 0xFC:
    case 0xFD:
        SetAll(list, eFD);
        list[eLGO] = list[eLGO2] = list[ePGO] = eCP;
        list[eC2G] = eKS;
        list[eSSTC] = f.areaToFix ? eFE : eCP;
        list[eGAM] = eFE;
        break;
    default:
        // 0xFE, and a code with a second byte: everything left out.
        SetAll(list, eFD);
        break;
    }
    // This must come after the switch because it overrides what every case chose. For 0xE0, eLGO
    // and eLGO2 go from eFD to eCP to eKS, while ePGO stays at eCP.
    if (f.simType18)
        list[eLGO] = list[eLGO2] = eKS;
}

// Gathers the inputs of BuildScanModeCalcList from the record's pipeline, its data set and the
// configuration manager. A source that is absent leaves its facts at their defaults, so the result
// can be used in any case.
ScanModeFacts ScanModeFactsOf(int n) {
    ScanModeFacts f;
    CPipral* pipral = RecordPipeline(n);
    if (!pipral)
        return f;
    pipral::CImPar par;
    if (pipral->GetCurrentScanParameters(par) == kScanOk)
        f.lightCycleScan = par.lightCycleMode != 0;
    pipral::IScannerData* set = RecordDataSet(n);
    const int resolution = set ? set->GetAppliedMode() : par.dpi_x;
    f.measuringBlack = AnalogOffsetAdjustRunning(n);
    if (CConfMgr* mgr = api::g_ScannerInfo[n].pConfMgr.get()) {
        std::vector<pipral::tPixelRange> ranges;
        f.areaToFix = mgr->GetAreaToFix(resolution, &ranges);
        f.always16Bits1200 = mgr->Get1200dpiIsAlways16bits();
        f.simType18 = mgr->SIM_GetSimType() == 18;
    }
    if (set && set->BasicPatchesCalibrated()) {
        IPipralLibrary* lib = PipralLibrary();
        // The ini setting counts as 1 when the library is not there, so basic patches then imply
        // line gain; only an explicit 0 turns this fact off.
        f.basicPatchesWithLineGain = (lib ? lib->IniValue("PROCESSOR", "LINEGAINOFFSET", 1) : 1) != 0;
    }
    return f;
}

int SetSettingsForScanMode(int n, int code) {
    // A number out of range gets default facts, because gathering them would index the scanner
    // records with it. The other overload then rejects the number with kScanInternalError.
    return SetSettingsForScanMode(n, code, Valid(n) ? ScanModeFactsOf(n) : ScanModeFacts{});
}

int SetSettingsForScanMode(int n, int code, const ScanModeFacts& facts) {
    IScanPipeline* pipe = Valid(n) ? PipeOf(n) : nullptr;
    if (!pipe)
        return kScanInternalError;
    // An unlisted code is traced but not refused: the list for it is all eFD, apart from the
    // simulation type 18 entries, and it is still handed to the pipeline.
    if (code != 0x00 && code != 0xF8 && code != 0xE0 && code != 0xFC && code != 0xFD && code != 0xFE)
        TraceLine(1, "Unhandled scanScan scanMode value: 0x", HexText(code));
    eEnableCalc list[kNrCalcs];
    BuildScanModeCalcList(code, facts, list);
    const int rc = pipe->SetVolatile(list);
    if (rc != kScanOk)
        pipe->Log(true, " Error SetSettingsForScanMode in Pipral");
    return rc;
}

// Returns kScanOk even when it finds no pipeline, data set or scan parameters; f.known tells the
// difference. PrepareForScan checks that flag and, when it is false, does only the pipeline set-up
// and the bytes per line.
int IScanPipeline::GetScanPrepFacts(int n, ScanPrepFacts& f) {
    f = {};
    CPipral* pipral = RecordPipeline(n);
    pipral::IScannerData* set = RecordDataSet(n);
    if (!pipral || !set)
        return kScanOk;
    pipral::CImPar par;
    if (pipral->GetCurrentScanParameters(par) != kScanOk) {
        // A pipeline without scan parameters takes no part in the preparation.
        Log(false, "PrepareForScan: no current scan parameters, only the pipeline's set-up");
        return kScanOk;
    }
    const api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    f.known = true;
    f.modeSupport = static_cast<int>(set->GetModeSupport());
    f.colourMode = par.colorsPerPixel == 3 ? 3 : 1;
    f.resolution = set->GetAppliedMode();
    // A data set without a positive applied mode falls back to the resolution of the scan
    // parameters. This value later selects the camera mode and the odd/even type.
    if (f.resolution <= 0)
        f.resolution = par.dpi_x;
    f.nrModes = set->GetNrModes();
    f.nrCameras = set->GetNrCam();
    f.totalPixels = set->GetSumOfTotalPixels();
    const pipral::eScanMode scanMode = f.colourMode == 3 ? pipral::eColor : pipral::eGray;
    // The cast is unchecked, so the record's pLineMask must point to a CLineMask whenever it is
    // set.
    if (rec.pLineMask)
        f.pipelineOffsets = static_cast<pipral::CLineMask*>(rec.pLineMask)->GetSumOfPipeLineOffsets(scanMode);
    const int samples = par.width * std::max(par.colorsPerPixel, 1);
    // Two bytes per sample are recognised by the line length: 1000 pixels in 3 colours are 3000
    // samples, so 6000 bytes per line or more give 2 and anything less gives 1. A width of zero
    // gives 1 as well.
    f.bytesPerSample = (samples > 0 && par.bytesPerLine >= 2 * samples) ? 2 : 1;
    if (CConfMgr* mgr = rec.pConfMgr.get()) {
        f.pixelMgtInFW = mgr->PixelMgtIsDoneInFW();
        f.camerasPerBoard = mgr->GetNrCameraPerBoard();
        f.upsampledControlRam = mgr->HasUpsampledControlRAM();
        // True for this configuration class and classes derived from it; ControlRamLength then
        // ignores the pixel count and uses a fixed size per camera.
        f.fixedControlRam = dynamic_cast<pipral::CConfMgr_Vorbel*>(mgr) != nullptr;
        int extra = 0;
        f.oddEvenType = static_cast<int>(mgr->OddEvenPixelRearrangeNeeded(f.resolution, scanMode, &extra));
        f.oddEvenExtra = extra;
    }
    return kScanOk;
}

// Type 0 goes through the one-argument SetupForScan of this interface, which also works without a
// CPipral in the record. Other types need the record's pipeline and fail with kScanInternalError
// when there is none.
int IScanPipeline::SetupForScanWithOddEven(int n, int setupValue, int oddEvenType) {
    if (oddEvenType == 0)
        return SetupForScan(setupValue);
    CPipral* pipral = RecordPipeline(n);
    return pipral ? pipral->SetupForScan(setupValue, oddEvenType) : kScanInternalError;
}

int IScanPipeline::QuickSetupForScan(int n) {
    CPipral* pipral = RecordPipeline(n);
    return pipral ? pipral->QuickSetupForScan() : kScanInternalError;
}

// Gives 0 both when no lines are lost and when the question fails or there is no pipeline, so a
// caller cannot tell these apart.
int IScanPipeline::LinesLostInConversion(int n) {
    CPipral* pipral = RecordPipeline(n);
    int lines = 0;
    return pipral && pipral->GetNrLinesLostInConversion(lines) == kScanOk ? lines : 0;
}

// Without a record pipeline there is nothing to compare and the check passes. Only the low byte of
// the code reaches the check.
int IScanPipeline::CheckGrayColorMatch(int n, int code) {
    if (!RecordPipeline(n))
        return kScanOk;
    return pipedriver::CheckGrayColorMatch(n, static_cast<uint8_t>(code));
}

int IScanPipeline::CalcControlRAMBuffer(int n, int count, int* offsets, int* lengths, uint8_t* buffer,
                                        int bufferLength, bool upsampled, bool normalScan, bool cameraPairs,
                                        int oddEvenType, int oddEvenExtra, int bytesPerSample, uint8_t* oddEvenBits) {
    CPipral* pipral = RecordPipeline(n);
    return pipral ? pipral->CalcControlRAMBuffer(count, offsets, lengths, buffer, bufferLength, upsampled, normalScan,
                                                 cameraPairs, oddEvenType, oddEvenExtra, bytesPerSample, oddEvenBits)
                  : kScanInternalError;
}

int IScanPipeline::SetOddEvenPixels(int n, int type, uint8_t* list, int length) {
    CPipral* pipral = RecordPipeline(n);
    return pipral ? pipral->SetOddEvenPixels(type, list, length) : kScanInternalError;
}

// One bit per pixel, rounded up to bytes, plus additions per camera. With 3 cameras, 22001 pixels
// and no offsets this gives 2751 bytes, 5502 when upsampled, then 5508 with 2 bytes per camera.
// Odd/even type 1 with 10 extra adds 90, for 5598.
int ControlRamLength(const ScanPrepFacts& f) {
    const int cameras = std::max(f.nrCameras, 0);
    if (f.fixedControlRam)
        return 1537 * cameras;
    int length = (std::max(f.totalPixels, 0) + std::max(f.pipelineOffsets, 0) + 7) / 8;
    if (f.upsampledControlRam)
        length *= 2;
    // Added after the doubling, since the bytes per camera do not grow with upsampling.
    length += 2 * cameras;
    if (f.oddEvenType == 1 || f.oddEvenType == 2)
        length += 3 * cameras * std::max(f.oddEvenExtra, 0);
    return length;
}

namespace {

// The control memory work buffers, shared by all scanners (under the API
// lock); they only grow.
struct ControlRamBuffers {
    std::vector<uint8_t> all;    // what the pipeline computes for all cameras
    std::vector<uint8_t> board;  // the block of one camera board
    std::vector<uint8_t> oddEven;
    // The three buffers grow together, so the size of one stands for all. The board buffer is one
    // byte longer to leave room for the board number in front of the largest block. Growing also
    // clears the old contents.
    void Grow(size_t length) {
        if (all.size() >= length)
            return;
        all.assign(length, 0);
        board.assign(length + 1, 0);
        oddEven.assign(length, 0);
    }
};
ControlRamBuffers g_controlRam;

constexpr int kMaxCameras = 8;
// With no wait before the first try, 100 tries contain 99 waits of 200 ms, so a scanner that keeps
// refusing holds the caller for about 20 seconds plus the writes.
constexpr int kCameraModeTries = 100;
constexpr uint32_t kCameraModeRetryMs = 200;

}  // namespace

int SetCameraModeInFW(int n, int resolution) {
    if (!Valid(n))
        return kScanInternalError;
    IScannerScanIo& io = IoOf(n);
    if (io.WaitReady(n, "SetCameraModeInFW") != kScanOk) {
        TraceLine(1, " Scanner status not ready when trying to set binding mode");
        Log(n, true, "Scanner status not ready when trying to set binding mode");
        return kScanInternalError;
    }
    // The resolution goes out high byte first: 1200 is 0x04B0 and becomes 0x04, 0xB0. Only the low
    // 16 bits are sent.
    const uint8_t mode[2] = {static_cast<uint8_t>((resolution >> 8) & 0xFF), static_cast<uint8_t>(resolution & 0xFF)};
    int rc = kScanInternalError;
    for (int attempt = 0; attempt < kCameraModeTries; ++attempt) {
        if (attempt > 0)
            plat::SleepMs(kCameraModeRetryMs);
        rc = io.WriteBuffer(n, mode, 2, 0xA2);
        if (rc == kScanOk) {
            Log(n, false, (attempt == 0 ? "FW set to camera mode: " : "We finally succeeded: FW set to camera mode: ") +
                              std::to_string(resolution));
            return rc;
        }
        TraceLine(1, " Error setting camera mode");
        Log(n, true, "Error setting camera mode:" + std::to_string((mode[0] << 8) | mode[1]));
        if (rc == kScanCheckCondition)
            Log(n, true, "  Last Asc" + std::to_string(io.GetLastAsc(n)));
    }
    return rc;
}

// Expects a complete block with the board number already in its first byte. Unlike
// SetCameraModeInFW it writes once without retrying, and it passes on the result of the ready
// check unchanged.
int SetControlRAMInFW(int n, const uint8_t* block, int length) {
    if (!Valid(n) || !block || length <= 0)
        return kScanInternalError;
    IScannerScanIo& io = IoOf(n);
    int rc = io.WaitReady(n, "SetControlRAMInFW");
    if (rc != kScanOk)
        return rc;
    rc = io.WriteBuffer(n, block, length, 0x95);
    if (rc != kScanOk) {
        TraceLine(1, " Error setting Control RAM buffer");
        Log(n, true, " setting control ram");
    }
    return rc;
}

namespace {

// Computes the control memory through the pipeline and writes it board by
// board; the odd/even table of a per-camera type goes to the pipeline.
int SendControlRam(int n, IScanPipeline& pipe, const ScanPrepFacts& f, bool normalScan) {
    const int cameras = f.nrCameras;
    if (cameras <= 0)
        return kScanOk;
    if (cameras > kMaxCameras) {
        Log(n, true, "Error: more cameras than the control memory handles");
        return kScanInternalError;
    }
    const int length = ControlRamLength(f);
    if (length <= 0)
        return kScanInternalError;
    g_controlRam.Grow(static_cast<size_t>(length));
    // This is the size of the shared buffer, which can exceed the length needed now if an earlier
    // scan needed more. The pipeline and the bounds check below both work with this size.
    const int bufferLength = static_cast<int>(g_controlRam.all.size());
    const int perBoard = f.camerasPerBoard;
    Log(n, false, "NrCameraPerBoard: " + std::to_string(perBoard));
    // The table is shared by all scanners and Grow leaves it alone when it is large enough, so
    // entries of an earlier scan would remain without this.
    std::fill(g_controlRam.oddEven.begin(), g_controlRam.oddEven.end(), 0);
    int offsets[kMaxCameras] = {};
    int lengths[kMaxCameras] = {};
    int rc = pipe.CalcControlRAMBuffer(n, kMaxCameras, offsets, lengths, g_controlRam.all.data(), bufferLength,
                                       f.upsampledControlRam, normalScan, perBoard == 2, f.oddEvenType,
                                       f.oddEvenExtra, f.bytesPerSample, g_controlRam.oddEven.data());
    if (rc != kScanOk) {
        TraceLine(1, " Error in CalcControlRAMBuffer in Pipral");
        return rc;
    }
    int sent = 1;
    // The first failing board ends the loop; the boards before it have already been written by
    // then.
    for (int i = 0; i < cameras && rc == kScanOk; ++i) {
        int entry = i;
        int board = i;
        // Two cameras share one write, so odd indexes are skipped. With 4 cameras, i = 0 sends
        // entry 1 as board 0 and i = 2 sends entry 3 as board 1.
        if (perBoard == 2) {
            if (i % 2 != 0)
                continue;
            // A board's combined block sits under its second camera.
            entry = i + 1;
            board = i / 2;
        } else if (perBoard != 1) {
            Log(n, true, "Unhandled number of cameras per camera board");
            return kScanInternalError;
        }
        if (entry >= kMaxCameras)
            return kScanInternalError;
        // The length is compared with the room left after the offset, not added to it, so huge
        // values cannot overflow. In a buffer of 1000, offset 900 with length 200 is refused
        // because only 100 remain.
        const int offset = offsets[entry];
        const int blockLength = lengths[entry];
        // Counts from the pipeline must lie inside buffer A.
        if (offset < 0 || blockLength < 0 || offset > bufferLength || blockLength > bufferLength - offset) {
            Log(n, true, "Error: control memory block outside its buffer");
            return kScanInternalError;
        }
        // Clears the previous board's bytes before the number and the new block are placed.
        std::fill(g_controlRam.board.begin(), g_controlRam.board.end(), 0);
        g_controlRam.board[0] = static_cast<uint8_t>(board);
        std::copy_n(g_controlRam.all.begin() + offset, blockLength, g_controlRam.board.begin() + 1);
        rc = SetControlRAMInFW(n, g_controlRam.board.data(), blockLength + 1);
        if (rc != kScanOk)
            TraceLine(1, " Error in SetControlRAMInFW");
        sent += blockLength + 1;
    }
    Log(n, false, "Length allocated in SetControlRAMInFW: " + std::to_string(bufferLength));
    Log(n, false, "Length sent in SetControlRAMInFW: " + std::to_string(sent));
    // The odd/even table reaches the pipeline only for type 1 and only after every board was
    // written.
    if (rc == kScanOk && f.oddEvenType == 1)
        rc = pipe.SetOddEvenPixels(n, 1, g_controlRam.oddEven.data(), bufferLength);
    return rc;
}

}  // namespace

// Runs the steps in order and skips the later ones once one fails, returning the first error. The
// code is also an output: a request for 0xFC can come back as 0xFD, and the caller must go on with
// the changed value.
int PrepareForScan(int n, int& code, bool normalScan, bool allCycles) {
    IScanPipeline* pipe = Valid(n) ? PipeOf(n) : nullptr;
    if (!pipe)
        return kScanInternalError;
    ScanPrepFacts f;
    int rc = pipe->GetScanPrepFacts(n, f);
    IScannerScanIo& io = IoOf(n);
    if (rc == kScanOk && f.known && f.pixelMgtInFW) {
        pipe->Log(false, "PrepareForScan: g_ScannerInfo[hScanner].pConfMgr->PixelMgtIsDoneInFW()");
        // The area layout is only logged when it cannot be read.
        if (io.ReadAreaLayout(n) != kScanOk)
            TraceLine(1, " Error in GetAreaLayout");
    }
    const bool specialCode = code == 0xF8 || code == 0xFC || code == 0xFD;
    // The special codes use 1; for other codes the formula gives 1 with allCycles and -1 without.
    const int setup = specialCode ? 1 : 2 * (allCycles ? 1 : 0) - 1;
    if (rc == kScanOk && f.known) {
        if (!specialCode && f.modeSupport == 0 && f.colourMode == 3) {
            pipe->Log(true, "Error: Color scan requested, but scanner is a gray tone only scanner.");
            return kGrayOnlyColourRequested;
        }
        if (f.modeSupport == 3 && code == 0xFC) {
            code = 0xFD;
            pipe->Log(false, "Changing oscilloscope mode request from gray to RGB (0xFD)");
        }
        const api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
        if (rec.bLightCycleSupport) {
            // Code 0xF8 keeps laser cycle 0 and skips the lookup, so a light cycle mode missing
            // from the list stops only the other codes.
            int laserCycle = 0;
            if (code != 0xF8) {
                const auto entry =
                    std::find_if(rec.lightCycleModes.begin(), rec.lightCycleModes.end(),
                                 [&](const api::LightCycleMode& m) { return m.mode == rec.iLightCycleMode; });
                if (entry == rec.lightCycleModes.end()) {
                    TraceLine(1, " Unsupported cyclemode!!");
                    return static_cast<int>(diag::MakeLibraryResult(38));
                }
                // The entry's second byte is not the laser cycle; the data sets
                // need the cycle kind (1, 3 or -1) that the list gives the mode.
                laserCycle = entry->type;
            }
            if (pipral::IScannerDataCol* col = RecordDataCol(n)) {
                // The cycle goes to every data set of the scanner, not just the current one; empty
                // places are passed over.
                for (int i = 0; i < col->GetNrScannerData(); ++i) {
                    if (pipral::IScannerData* set = col->GetScannerData(i)) {
                        set->SetLaserCycle(laserCycle, static_cast<uint8_t>(rec.iLightCycleMode),
                                           static_cast<uint8_t>(rec.iLampPosition));
                        set->SetAllCycles(code == 0xF8);
                    }
                }
            }
        }
    }
    if (rc == kScanOk) {
        // With unknown facts the type is 0, which selects the plain set-up that needs no record
        // pipeline.
        rc = pipe->SetupForScanWithOddEven(n, setup, f.known ? f.oddEvenType : 0);
        if (rc != kScanOk)
            TraceLine(1, " Error in SetupForScan in Pipral");
    }
    if (rc == kScanOk && f.known)
        rc = pipe->CheckGrayColorMatch(n, code);
    // A scanner with a single mode has nothing to switch, so no camera mode is sent.
    if (rc == kScanOk && f.known && f.nrModes > 1)
        rc = SetCameraModeInFW(n, f.resolution);
    if (rc == kScanOk && f.known)
        rc = SendControlRam(n, *pipe, f, normalScan);
    int bytes = 0;
    // Asked even after a failure, but its result counts only if all went well before, so an
    // earlier error is not overwritten.
    const int bytesRc = pipe->GetExpectedBytesPerLine(bytes);
    if (rc == kScanOk)
        rc = bytesRc;
    if (rc == kScanOk) {
        g_scan[n].iExpectedBytesPerLine = bytes;
        rc = io.SetExpectedBytesPerLine(n, bytes);
        if (rc == kScanOk)
            return kScanOk;
    }
    TraceLine(1, " Error in PrepareForScan");
    pipe->Log(true, ("Error: PrepareForScan failed, error " + std::to_string(rc)).c_str());
    return rc;
}

}  // namespace qln::lowlevel::pipedriver
