// The start of a scan: SCAN to the scanner, the data retriever of the scan
// mode and the pipeline's start.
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
#include "errors/library_error_texts.h"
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
#include "lowlevel/pipedriver/pipeline_driver.h"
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

// The open found firmware without software processing: the scanner delivers
// no camera data the pipeline can assemble into the window's lines.
bool OpenedWithoutSoftwareProcessing(int n) {
    // The error number may sit in any slot, so the whole array is searched.
    const auto& slots = api::g_ScannerInfo[n].errorSlots;
    return std::find(std::begin(slots), std::end(slots), kErrorNoSoftwareProcessingFirmware) != std::end(slots);
}

// Models whose first exposure after a calibration scan is not usable ask the
// firmware for one more dummy exposure before the SCAN.
void RequestDummyExposureBeforeScan(int n, int code) {
    // Without a configuration manager the model is unknown: no exposure is asked for and the scan
    // goes on.
    CConfMgr* mgr = api::g_ScannerInfo[n].pConfMgr.get();
    if (!mgr)
        return;
    // This model is asked for code 0xE0 only. It returns here, so the data set and mode checks
    // below do not apply to it.
    if (code == 0xE0 && dynamic_cast<pipral::CConfMgr_Nusset42*>(mgr)) {
        RequestExtraDummyExposure(n);
        return;
    }
    if (code != 0xE0 && code != 0xFC && code != 0xFD)
        return;
    if (!dynamic_cast<pipral::CConfMgr_Cavrel_SUL3*>(mgr))  // the Wemble is one too
        return;
    pipral::IScannerData* set = RecordDataSet(n);
    // The applied mode comes from the record's first data set. With no pipeline or an empty
    // collection there is none, and the request is left out.
    if (!set || set->GetAppliedMode() != 1200)
        return;
    const uint8_t one = 1;
    // The result is only logged: a refused request does not keep the SCAN from being sent.
    const int rc = IoOf(n).DirectSend(n, &one, 1, 0xFD, 0x33);
    Log(n, false, "Just before scanScan (Cvr3): request for an extra dummy exposure, return value " +
                      std::to_string(rc));
    }

// SCAN to the scanner with the code the firmware knows, the data retriever
// of the scan mode and the pipeline's start.
int StartScanAndRetriever(int n, const uint8_t* list, int length, int code, bool allCycles) {
    IScanPipeline* pipe = PipeOf(n);
    ScanState& s = g_scan[n];
    IScannerScanIo& io = IoOf(n);
    int rc = kScanOk;
    // SCAN, with the code the firmware knows.
    std::vector<uint8_t> sent(list, list + length);
    // The scanner gets 0x00 in place of 0xE0. A short list E0 00 becomes the single byte 00; a
    // list of 6 or 7 bytes keeps its length and its tail, so E0 00 a b c d goes out as 00 00 a b c
    // d.
    if (code == 0xE0) {
        if (length < 6)
            sent.assign(1, 0x00);
        else
            sent[0] = sent[1] = 0;
        Log(n, false, "scanScan : 0xE0 -> 0x00");
    } else if (code == 0xFC || code == 0xFD) {
        // A two-byte list FD 00 shrinks to the single byte FD; the longer lists keep their other
        // bytes.
        if (length < 6)
            sent.assign(1, static_cast<uint8_t>(code));
        else
            sent[0] = static_cast<uint8_t>(code);
    }
    // A replay of a raw file (combined or raw mode) reads the file only: the
    // scanner must not start moving paper for it.
    const bool fromFile = g_source.take ? g_source.readsFile && g_source.readsFile(n)
                                        : s.iFromFile != nullptr && (s.iScanMode == 0 || s.iScanMode == 1);
    // Written at each start, so a scan from the scanner clears what an earlier replay left for
    // ScanReplaysFromFile.
    s.bReplayFromFile = fromFile;
    bool mediaIgnored = false;
    if (fromFile) {
        Log(n, false, "scanScan : data from a raw file, no SCAN sent to the scanner");
        rc = kScanOk;
    } else {
        RequestDummyExposureBeforeScan(n, code);
        rc = io.Scan(n, sent.data(), static_cast<int>(sent.size()));
    }
    // The high byte of the sense code decides: 0x3A02 >> 8 gives 0x3A. For these three scan codes
    // the start goes on, and the check condition is kept for the return value at the end.
    if (rc == kScanCheckCondition && ((io.GetLastAsc(n) >> 8) & 0xFF) == 0x3A &&
        (list[0] == 0xFC || list[0] == 0xFD || list[0] == 0xFE)) {
        Log(n, false, "Ignoring all 0x3A return values (media related)");
        mediaIgnored = true;
        rc = kScanOk;
    } else if (rc != kScanOk) {
        Log(n, true, rc == kScanCheckCondition ? "Error: scanScan failed, asc " + HexText(io.GetLastAsc(n))
                                               : "Error: scanScan failed, ret " + std::to_string(rc));
        return rc;
    }

    bool failed = false;
    // StartRetriever joins the previous thread first, so with one still running it would block
    // here until that scan ended.
    if (IsRetrieverRunning(n)) {
        TraceLine(1, "Data retriever thread still running !!!");
        failed = true;
    } else {
        // Moves the record's scan count, by which a CPipelineRead begun earlier learns through
        // ScanChanged that another scan has started. This and the resets below come before the new
        // thread runs.
        NoteScanStart(n);
        s.bLastBufferRead = false;
        s.iNrReads = 0;
        s.iReadLineBytes = 0;
        bool started = false;
        // Called before the simulation and file flags are read, so whatever it sets in the state
        // counts for the choice of retriever.
        if (g_source.take)
            g_source.take(n, s);
        // Either flag is enough: the scan's own or the one of the scanner's record.
        const bool sim = s.iSimulated != 0 || api::g_ScannerInfo[n].iSimulated != 0;
        // Both file flags are taken before the resets below, so the choice of retriever goes by
        // the files that were given, not by those still held.
        const bool from = s.iFromFile != nullptr;
        const bool to = s.iToFile != nullptr;
        // A raw file the chosen retriever does not use is let go now (a
        // recording that never started leaves no file behind).
        if (!(from && (s.iScanMode == 0 || s.iScanMode == 1)))
            s.iFromFile.reset();
        // A recording needs mode 1 and a source, which is a raw file or a real scanner. With
        // simulation and no input file it is dropped, and the chain below ends at "No scanner
        // available".
        if (!(to && s.iScanMode == 1 && (from || !sim)))
            s.iToFile.reset();
        // A raw file is tested first, so in mode 0 it is replayed even when the scanner is
        // simulated.
        if (s.iScanMode == 0 && from) {
            Log(n, false, "Starting GetDataFromFileToSWScanner");
            started = StartRetriever(n, GetDataFromFileToSWScanner, "2K.CombFile");
        } else if (s.iScanMode == 0 && !sim && SendSameDataManyTimes()) {
            Log(n, false, "Starting SendSameDataManyTimesToSWScanner");
            started = StartRetriever(n, SendSameDataManyTimesToSWScanner, "2K.CombSame");
        } else if (s.iScanMode == 0) {
            // Simulated and real scans share one retriever here; only the log text and the thread
            // name differ.
            Log(n, false, sim ? "Starting GetDataFromScannerToSWScanner (simulation mode)"
                              : "Starting GetDataFromScannerToSWScanner");
            started = StartRetriever(n, GetDataFromScannerToSWScanner, sim ? "2K.CombSim" : "2K.CombScan");
        } else if (s.iScanMode == 1 && !from && !to && !sim) {
            Log(n, false, "Starting GetDataFromScannerToRaw");
            started = StartRetriever(n, GetDataFromScannerToRaw, "2K.Scan2Raw");
        } else if (s.iScanMode == 1 && to && !from && !sim) {
            Log(n, false, "Starting GetDataFromScannerToFile");
            started = StartRetriever(n, GetDataFromScannerToFile, "2K.Scan2File");
        } else if (s.iScanMode == 1 && from && !to) {
            // Simulation is not tested for the two file sources, since they need no scanner.
            Log(n, false, "Starting GetDataFromFileToRaw");
            started = StartRetriever(n, GetDataFromFileToRaw, "2K.File2Raw");
        } else if (s.iScanMode == 1 && from && to) {
            Log(n, false, "Starting GetDataFromFileToFile");
            started = StartRetriever(n, GetDataFromFileToFile, "2K.File2File");
        } else if (s.iScanMode == 2) {
            Log(n, false, "Starting GetDataFromRawToSWScanner");
            started = StartRetriever(n, GetDataFromRawToSWScanner, "2K.Convert");
        } else {
            Log(n, false, s.iScanMode == 1 ? "No scanner available" : "Undefined requested scan mode");
        }
        if (started) {
            Log(n, false, "Data retriever thread start succeeded");
        } else {
            Log(n, true, "Error: Data retriever thread start failed");
            // Without a retriever nobody would feed the pipeline: the
            // reader would wait for ever.
            failed = true;
            // Takes back the false set above, as no retriever will deliver a last buffer.
            s.bLastBufferRead = true;
        }
    }
    if (failed) {
        TraceLine(1, " Error starting data retriever thread");
        Log(n, true, " starting data retriever thread or thread was still running");
        return kScanInternalError;
    }
    // Mode 1 delivers raw data to the client or a file, so the pipeline is started for modes 0 and
    // 2 only. It gets the client's first byte: 0xE0 stays 0xE0 here although the scanner was sent
    // 0x00.
    rc = s.iScanMode == 0 || s.iScanMode == 2 ? pipe->Start(list[0], allCycles) : kScanOk;
    // An ignored 0x3A is still reported as a check condition, though the retriever has been
    // started.
    return mediaIgnored ? kScanCheckCondition : rc;
}

}  // namespace

// The pipeline is set up completely and its buffers are reset before StartScanAndRetriever sends
// the SCAN, so a failed set-up returns with no SCAN sent. A batch scan takes a short path without
// the list checks and the settings. A bad list or unsuitable firmware gives a check condition with
// a sense code; a missing pipeline or an exception gives kScanInternalError.
int Pipral_scanScan(int n, const uint8_t* list, int length) {
    // The number is checked first because PipeOf indexes the record arrays with it.
    IScanPipeline* pipe = Valid(n) ? PipeOf(n) : nullptr;
    if (!pipe)
        return kScanInternalError;
    ScanState& s = g_scan[n];
    IScannerScanIo& io = IoOf(n);
    try {
        uint8_t maxLength = 0;
        int rc = pipe->GetMaxScanBufferLength(maxLength);
        if (rc != kScanOk)
            return rc;
        if (s.bBatchMode.load()) {
            // The next scan of a batch: the previous scan's set-up, the
            // client's list as it is (scan code 0).
            static const uint8_t kPlainScan[1] = {0x00};
            // The quick set-up replaces SetSettingsForScanMode and PrepareForScan; the buffers are
            // still reset after it.
            rc = pipe->QuickSetupForScan(n);
            if (rc == kScanOk)
                rc = pipe->ResetBufferSystem();
            if (rc != kScanOk)
                return rc;
            if (!list || length <= 0) {
                list = kPlainScan;
                length = 1;
            }
            // Code 0x00 matches none of the rewriting or dummy exposure cases, so even a list that
            // begins with 0xFD goes out unchanged.
            return StartScanAndRetriever(n, list, length, 0x00, false);
        }
        // Bypass stays on in the pipeline after a 0xFE scan, so it is cleared here and set again
        // only in the 0xFE case.
        pipe->Bypass(false);
        // The length must be one of the four forms and also fit the pipeline's limit: 6 bytes are
        // refused when the limit is 2.
        if (!list || (length != 1 && length != 2 && length != 6 && length != 7) || length > maxLength) {
            TraceLine(1, "Unexpected buffer length in scanScan");
            io.SetLastAsc(n, kBadScanList);
            return kScanCheckCondition;
        }
        // Low byte first: FC 00 gives 0xFC, FC 01 gives 0x1FC. The switch below looks at the first
        // byte alone, while the all-cycles test and the rewriting of the SCAN list compare the
        // whole code.
        int code = length == 1 ? list[0] : (list[0] | (list[1] << 8));
        Log(n, false, "scanScan : 0x" + HexText(code));
        ResetBlackLevelStatusLogged(n);
        // A 0xFE scan is let through because it bypasses the pipeline's processing.
        if (list[0] != 0xFE && OpenedWithoutSoftwareProcessing(n)) {
            // Scanned anyway, the page would end early as if it were whole.
            Log(n, true, "Error: the scanner firmware does not allow software processing, no scan");
            TraceLine(1, " Error: no scan without software processing firmware");
            io.SetLastAsc(n, static_cast<int>(DiagnosticsErrorCode2QlnResult(kErrorNoSoftwareProcessingFirmware)));
            return kScanCheckCondition;
        }
        const bool allCycles = code == 0xF8;
        switch (list[0]) {
        case 0x00:
        case 0xF8:
            s.bAllRealPixels = false;
            rc = pipe->AllRealPixelsRequested(false);
            if (rc != kScanOk) {
                Log(n, true, " Error disabling AllRealPixelsRequested in Pipral");
                return rc;
            }
            // PrepareForScan runs only when the settings were accepted, after the pipeline knows
            // which pixels are wanted.
            rc = SetSettingsForScanMode(n, code);
            if (rc == kScanOk)
                rc = PrepareForScan(n, code, true, allCycles);
            break;
        case 0xFC:
        case 0xFD:
        case 0xE0:
            // For 0xE0 the pipeline is asked for all real pixels too, but the scan state's own
            // flag stays false.
            s.bAllRealPixels = list[0] != 0xE0;
            rc = pipe->AllRealPixelsRequested(true);
            if (rc != kScanOk) {
                Log(n, true, " Error enabling AllRealPixelsRequested in Pipral");
                return rc;
            }
            rc = SetSettingsForScanMode(n, code);
            if (rc == kScanOk)
                rc = PrepareForScan(n, code, false, false);
            break;
        case 0xFE:
            s.bAllRealPixels = false;
            // A bypass scan needs neither the mode settings nor the preparation, only the buffer
            // reset below.
            rc = pipe->Bypass(true);
            break;
        default:
            Log(n, false, "Unhandled scanScan buffer value: 0x" + HexText(list[0]));
            // An unknown first byte ends the call below, before the buffers are reset.
            rc = kScanInternalError;
            break;
        }
        // Done after the set-up and before a retriever can allocate its first write buffer.
        if (rc == kScanOk)
            rc = pipe->ResetBufferSystem();
        if (rc != kScanOk)
            return rc;

        return StartScanAndRetriever(n, list, length, code, allCycles);
    } catch (...) {
        ReportPipelineException();
        Log(n, true, "Error in Pipral_scanScan");
        TraceLine(1, " Caught ERROR in Pipral_scanScan");
        return kScanInternalError;
    }
}

}  // namespace qln::lowlevel::pipedriver
