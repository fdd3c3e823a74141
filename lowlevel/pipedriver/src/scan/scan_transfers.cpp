/*
 * Carries settings between a scanner and the data sets of its pipeline: light-cycle mode blocks in
 * both directions, calibration references, edge offsets and calculation switches. The functions
 * find the pipeline through the shared scanner records and reach its data sets through one
 * collection, while scanner commands go through the scan I/O object. Light-cycle blocks start with
 * their own size, which is checked or cut before the bytes are used. Functions that return a code
 * give kScanInternalError when the pipeline or collection they need is missing.
 */
#include "lowlevel/pipedriver/scan_transfers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "models/conf_types.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::pipedriver {
namespace {

bool Valid(int n) { return n >= 0 && n < api::kPipelineRecords; }

CPipral* Pipeline(int n) { return Valid(n) ? api::g_ScannerInfo[n].pSWScanner : nullptr; }

// The collection in the record wins over the pipeline's own, which lets a record use another
// pipeline's data sets. Without a pipeline the result is null, whatever the record holds.
pipral::IScannerDataCol* DataCol(int n) {
    CPipral* pipe = Pipeline(n);
    if (!pipe)
        return nullptr;
    void* ref = api::g_ScannerInfo[n].pScannerDataCol ? api::g_ScannerInfo[n].pScannerDataCol : pipe->GetScannerRef();
    return static_cast<pipral::IScannerDataCol*>(ref);
}

// A null collection counts as empty, so loops bounded by this never touch the pointer.
int NrSets(pipral::IScannerDataCol* col) { return col ? col->GetNrScannerData() : 0; }

pipral::IScannerData* SetOf(int n, int index) {
    pipral::IScannerDataCol* col = DataCol(n);
    return index >= 0 && index < NrSets(col) ? col->GetScannerData(index) : nullptr;
}

void Log(int n, bool error, const std::string& text) {
    if (CPipral* pipe = Pipeline(n))
        pipe->Log(error, text.c_str());
    else
        api::PipelineLog(error, text.c_str());
}

// Big-endian size in the first two bytes: 0x01 0x20 gives 288. The block must hold at least two
// bytes.
int BlockSize(const uint8_t* block) { return (block[0] << 8) | block[1]; }

// The first `size` bytes as " %02x" items, 16 to a line.
void LogHexLines(int n, const uint8_t* data, int size) {
    std::string line;
    for (int i = 0; i < size; ++i) {
        char item[8];
        std::snprintf(item, sizeof item, " %02x", data[i]);
        line += item;
        // Flushes after each 16th byte and after the last one, so 20 bytes give a line of 16 and a
        // line of 4. A size of 0 logs nothing.
        if (i % 16 == 15 || i == size - 1) {
            Log(n, false, line);
            line.clear();
        }
    }
}

}  // namespace

// Reads the block once and stores it in the data sets. It reports nothing to the caller: a failed
// read leaves the data sets as they were.
void ReadLightCycleModeDataFromScanner(int n) {
    if (!Pipeline(n))
        return;
    IScannerScanIo& io = ScanIoOf(n);
    std::vector<uint8_t> block(kLightCycleBlockSize, 0);
    const int rc = io.DirectReadBuffer(n, block.data(), kLightCycleBlockSize, kLightCycleBuffer);
    if (rc == kScanCheckCondition) {
        (void)io.GetLastAsc(n);  // fetched so that the next command starts clean
        return;
    }
    if (rc != kScanOk)
        return;
    // A size field beyond the block is cut to the block.
    const int size = std::min(BlockSize(block.data()), kLightCycleBlockSize);
    pipral::IScannerData* first = SetOf(n, 0);
    char text[96];
    // Logs the size as the scanner gave it, so a size beyond the block stays visible although the
    // dump below is cut.
    std::snprintf(text, sizeof text, "LCMD read from scanner and save dpi=%d size=%d",
                  first ? first->GetAppliedMode() : 0, BlockSize(block.data()));
    Log(n, false, text);
    LogHexLines(n, block.data(), size);
    const api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    pipral::IScannerDataCol* col = DataCol(n);
    for (int i = 0; i < NrSets(col); ++i) {
        pipral::IScannerData* set = col->GetScannerData(i);
        // The first missing or refusing data set ends the loop; those before it keep the new data.
        if (!set || set->SetLightCycleModeData(block.data(), static_cast<uint8_t>(rec.iLightCycleMode),
                                               static_cast<uint8_t>(rec.iLampPosition)) != 0)
            break;
    }
}

// Takes the block from the data set of the first cycle that is not skipped and writes it to the
// scanner. With 3 cycles and skip mask 0b011 that is cycle 2, and the cycle number doubles as the
// data set index.
int SendLightCycleModeDataToScanner(int n) {
    if (!Pipeline(n))
        return kScanInternalError;
    const api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    int cycle = -1;
    for (int i = 0; i < rec.iNrCycles && i < 32; ++i) {
        if (!(rec.iCycleSkipMask & (1u << i))) {
            cycle = i;
            break;
        }
    }
    pipral::IScannerData* set = cycle >= 0 ? SetOf(n, cycle) : nullptr;
    if (!set)
        return kScanInternalError;
    std::vector<uint8_t> block(kLightCycleBlockSize, 0);
    Log(n, false, "GetLightCycleModeData from cycle: " + std::to_string(cycle));
    const int got = static_cast<int>(set->GetLightCycleModeData(block.data()));
    if (got != kScanOk)
        return got;
    const int size = BlockSize(block.data());
    // An empty block means there is nothing to send, which is a success.
    if (size == 0)
        return kScanOk;
    if (size > kLightCycleBlockSize) {
        // The size field counts from byte 0: more than the block holds is
        // not ours to send.
        Log(n, true, "Error: light-cycle mode data larger than its block, size " + std::to_string(size));
        return kScanInternalError;
    }
    char text[128];
    std::snprintf(text, sizeof text, "LCMD to scanner, dpi=%d, lightCycleMode=%d, currentLampPosition=%d, size=%d",
                  set->GetAppliedMode(), rec.iLightCycleMode, rec.iLampPosition, size);
    Log(n, false, text);
    LogHexLines(n, block.data(), size);
    IScannerScanIo& io = ScanIoOf(n);
    int rc = io.DirectWriteBuffer(n, block.data(), size, kLightCycleBuffer);
    // The caller gets the sense code in place of the bare check condition.
    if (rc == kScanCheckCondition)
        rc = io.GetLastAsc(n);
    return rc;
}

void RequestExtraDummyExposure(int n) {
    if (!Valid(n))
        return;
    const uint8_t one = 1;
    const int rc = ScanIoOf(n).DirectSend(n, &one, 1, 0xFD, 0x33);
    Log(n, false, "Just before scanScan (Vardo): request for an extra dummy exposure, return value " +
                      std::to_string(rc));
}

// The buffer holds three white bytes, then three black ones, hence the minimum of 6. The fourth
// entry of each array repeats the second. The references go to all data sets before the camera
// mode is set, and that last step is left out when the first data set has at most one mode.
int ApplyInternalCalibrationReferences(int n, const uint8_t* refs, int length) {
    pipral::IScannerDataCol* col = DataCol(n);
    if (!col || !refs || length < 6)
        return kScanInternalError;
    int32_t white[4], black[4];
    for (int c = 0; c < 3; ++c) {
        white[c] = refs[c] * 256;
        // Black bytes are in tenths of a white step: 10 gives 256, as white 1 does, and 3 gives
        // 76.8, rounded to 77.
        black[c] = static_cast<int32_t>(std::floor(refs[3 + c] * 25.6 + 0.5));  // half up
    }
    white[3] = white[1];
    black[3] = black[1];
    for (int i = 0; i < NrSets(col); ++i)
        if (pipral::IScannerData* set = col->GetScannerData(i))
            set->SetBlackWhiteRefValues(black, white);
    pipral::IScannerData* first = SetOf(n, 0);
    if (!first || first->GetNrModes() <= 1)
        return kScanOk;
    const int rc = SetCameraModeInFW(n, first->GetAppliedMode());
    Log(n, false, "Just changed mode because of internal basic calibration");
    return rc;
}

int ApplyEdgeAdjustOffsets(int n, const uint8_t* buffer, int length) {
    CPipral* pipe = Pipeline(n);
    pipral::IScannerDataCol* col = DataCol(n);
    if (!pipe || !col || !buffer || length < 8)
        return kScanInternalError;
    // Signed big-endian words, one for each side: 0xFF 0xF6 is -10. The cast to int16_t is what
    // keeps negative offsets negative.
    const auto side0 = static_cast<int16_t>((buffer[4] << 8) | buffer[5]);
    const auto side1 = static_cast<int16_t>((buffer[6] << 8) | buffer[7]);
    const int sets = NrSets(col);
    for (int i = 0; i < sets; ++i) {
        if (pipral::IScannerData* set = col->GetScannerData(i)) {
            // A data set keeps the offset additions for all of its modes.
            set->SetOffsetAddition_1200(pipral::eLeft, side0);
            set->SetOffsetAddition_1200(pipral::eRight, side1);
        }
    }
    // The loops below switch the data sets through all their modes, so the current mode is
    // remembered first and put back by ReSetMode.
    int rc = pipe->RememberMode();
    pipral::IScannerData* first = SetOf(n, 0);
    const int modes = first ? first->GetNrModes() : 0;
    for (int m = 0; m < modes && rc == kScanOk; ++m) {
        // All data sets are in mode m before shielding is set on the first of them; a failure in
        // either loop ends the mode loop too.
        for (int i = 0; i < sets && rc == kScanOk; ++i)
            if (pipral::IScannerData* set = col->GetScannerData(i))
                if (!set->ApplyModeByIndex(m))
                    rc = kScanInternalError;
        for (int i = 0; i < sets && rc == kScanOk; ++i)
            if (pipral::IScannerData* set = col->GetScannerData(i))
                rc = static_cast<int>(set->SetShielding(true));
    }
    // Runs after a failure as well, so the mode is not left where the loop stopped. The earlier
    // error takes precedence over this result.
    const int reset = pipe->ReSetMode();
    return rc != kScanOk ? rc : reset;
}

int SetSettingsAtExistTestMode(int n) {
    CPipral* pipe = Pipeline(n);
    if (!pipe)
        return kScanInternalError;
    // Each entry starts as eLV and the listed calculations are then overwritten with eFE, so a
    // calculation missing from that list stays eLV.
    int list[kNrCalcs];
    for (int& v : list)
        v = eLV;
    for (eCalc c : {eLGO, eLGO2, ePGO, eSSTC, eST, eLA_v1, eLA_v2})
        list[c] = eFE;
    const int rc = pipe->SetPermanent(list, kNrCalcs);
    if (rc != kScanOk)
        TraceLine(1, " Error SetSettingsAtExistTestMode in Pipral");
    return rc;
}

}  // namespace qln::lowlevel::pipedriver
