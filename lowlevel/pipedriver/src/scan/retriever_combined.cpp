// The combined retriever ("2K.CombScan", "2K.CombSim"): raw lines from the
// scanner into the pipeline's write buffers.
#include "lowlevel/pipedriver/scan_control.h"
#include "scan_internal.h"
#include "lowlevel/pipedriver/big_endian.h"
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

namespace scan_internal {

int ReadUsedExposuresPerLine(int n, IScanPipeline& pipe, IScannerScanIo& io) {
    bool needed = false;
    if (pipe.GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(needed) != kScanOk || !needed)
        return -1;
    // A scanner closed since the retriever started is not asked.
    if (RetrieverScannerClosed(n))
        return -1;
    std::array<uint8_t, kExposuresRecordLength> record{};
    int got = 0;
    const int rc = io.Read(n, record.data(), kExposuresRecordLength, 0x80, 0xF0, &got);
    int exposures = -1;
    if (rc == kScanOk && got == kExposuresRecordLength) {
        exposures = static_cast<int>(ReadBe32(record.data() + 80));
    } else if (rc == kScanCheckCondition) {
        int asc = 0;
        if (RetrieverAskSense(n, io, asc) != kScanClosed)
            Log(n, false, "Reading UsedExposuresPerLine failed, asc " + HexText(asc));
    } else {
        Log(n, false, "Reading UsedExposuresPerLine failed, ret " + std::to_string(rc));
    }
    Log(n, false, "  used exposures pr line " + std::to_string(exposures));
    return exposures;
}

}  // namespace scan_internal

namespace {

// The scanner stopped and restarted the scan on its own (0x3A89): by the
// model's stop/start action the scan ends (end of data, or the bandwidth
// warning as the sense code) or the scanner is told to resume. True when the
// scan goes on and the buffer counts as ordinary data; otherwise the
// buffer's status value and asc are set for the end of the scan. giveUp: the
// resumes since the last data brought none for too long; the scan ends as a
// model that stops with the warning ends it, whatever the model's action.
bool HandleStopStart(int n, IScanPipeline& pipe, IScannerScanIo& io, tBuffer& buffer, int& asc, bool giveUp) {
    ScanState& s = g_scan[n];
    if (!s.bAllRealPixels)
        Log(n, false, "Scan Stop/Start occurred, sending resume to scanner");
    buffer.UsedExposuresPerLine = ReadUsedExposuresPerLine(n, pipe, io);
    const int rewind = pipe.GetExposuresPerLine() * 30;
    buffer.NrLineDelayLinesRewind = rewind;
    Log(n, false, "pBuffer->NrLineDelayLinesRewind " + std::to_string(rewind));
    plat::SleepMs(100);
    // A scanner closed meanwhile is neither told to resume nor asked: the
    // scan ends as a closed scanner's.
    if (RetrieverScannerClosed(n)) {
        buffer.ReturnVal = kScanClosed;
        return false;
    }
    std::shared_ptr<CConfMgr> mgr;
    {
        api::CApiLockAccess lock(api::ApiLock());
        mgr = api::g_ScannerInfo[n].pConfMgr;
    }
    int action = mgr ? static_cast<int>(mgr->GetStopStartAction()) : -1;
    if (giveUp && action != 0) {
        Log(n, true, "Error: the scanner stopped and restarted the scan again and again without data");
        action = 1;
    }
    int scanRc = kScanCheckCondition;
    if (action == 0) {
        Log(n, false, "early stop scan happened, stop, no warning");
        RetrieverStoreSense(n, io, kEndOfData);
    } else if (action == 1) {
        Log(n, false, "early stop scan happened, stop, with warning");
        RetrieverStoreSense(n, io, static_cast<int>(diag::MakeLibraryResult(diag::kErrorBandwidthStop)));
    } else {
        Log(n, false, "early stop scan happened, resume, no warning");
        const uint8_t resume[1] = {1};
        scanRc = io.Scan(n, resume, 1);
        if (scanRc == kScanOk) {
            if (RetrieverStoreSense(n, io, 0))
                return true;
            buffer.ReturnVal = kScanClosed;  // closed during the resume
            return false;
        }
        if (scanRc != kScanCheckCondition) {
            buffer.ReturnVal = scanRc;
            return false;
        }
    }
    // Nor is a scanner closed during the resume or the stop asked for its
    // sense code.
    if (RetrieverAskSense(n, io, asc) == kScanClosed) {
        buffer.ReturnVal = kScanClosed;
        return false;
    }
    if (s.bAllRealPixels && ((asc >> 8) & 0xFF) == 0x3A)
        return true;
    buffer.ReturnVal = kScanCheckCondition;
    return false;
}

}  // namespace

namespace scan_internal {

// The combined retriever: raw lines from the scanner into the pipeline.
void GetDataFromScannerToSWScanner(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    s.bLastBufferRead = false;
    s.iNrReads = 0;
    int result = kScanOk;
    int asc = 0;
    bool lastSubmitted = false;
    s.bLastSubmitted = false;
    const uint64_t started = plat::TickCount64();
    // The diagnostic logs of the scan; the raw-data log closes itself on every way out.
    pipral::CImPar input;
    diag::RawDataLog rawLog;
    diag::CPerformanceLog performance;
    const bool logging = pipe.HasLogging();
    try {
        {
            api::CApiLockAccess lock(api::ApiLock());
            pipe.GetInputParameters(input);
        }
        diag::OpenRawDataLog(pipe.GetNextUniqueFileNumber(), rawLog, input);
        if (logging)
            performance.Begin("DataRetrieval");
        int emptyCount = 0;
        uint64_t emptySince = 0;
        // Resumes after a stop/start that brought no data yet, and when the
        // first of them was sent.
        int resumesWithoutData = 0;
        uint64_t resumingSince = 0;
        bool exposuresRead = false;
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            tBuffer* buffer = AllocateWrite(n, pipe, false);
            if (!buffer)
                break;
            int got = 0;
            const int capacity = buffer->lBufferSize;
            int rc = RetrieverReadImage(n, io, buffer->pData, capacity, &got);
            // A count outside the buffer is a fault of the transfer: it ends the scan.
            if (rc == kScanOk && (got < 0 || got > capacity)) {
                Log(n, true, "Error: the scanner reported " + std::to_string(got) + " bytes for a buffer of " +
                                 std::to_string(capacity));
                rc = kScanInternalError;
            }
            if (rc != kScanOk)
                got = 0;
            // The stages that need the exposures per line learn them with
            // the scan's first data (and again after a stop/start).
            if (got > 0 && !exposuresRead) {
                exposuresRead = true;
                buffer->UsedExposuresPerLine = ReadUsedExposuresPerLine(n, pipe, io);
            }
            if (logging) {
                std::string text;
                if (performance.Update(static_cast<uint64_t>(got), text))
                    Log(n, false, text);
            }
            diag::WriteRawDataLog(rawLog, buffer->pData, static_cast<size_t>(got), input);
            buffer->lNrUsed = got;
            buffer->ReturnVal = rc;
            buffer->ErrVal = 0;
            if (got == 0 && rc == kScanOk) {
                const uint64_t now = plat::TickCount64();
                if (emptyCount++ == 0) {
                    emptySince = now;
                } else if (now - emptySince > kEmptyDataTimeoutMs) {
                    const std::string text =
                        "Error: We have received empty buffers during too long time and timeout; nr of "
                        "consecutive empty buffers " + std::to_string(emptyCount);
                    Log(n, true, text);
                    result = kEmptyDataTimeout;
                    buffer->ReturnVal = kEmptyDataTimeout;
                    buffer->bLastBuffer = true;
                    // The firmware's trace is read from the scanner: not
                    // from one closed since the READ.
                    if (RetrieverScannerClosed(n)) {
                        result = kScanClosed;
                        buffer->ReturnVal = kScanClosed;
                    } else {
                        io.ReadHyperTerminalAndLog(n, text.c_str(), kEmptyDataTimeout);
                    }
                }
            } else if (got > 0) {
                emptyCount = 0;
                resumesWithoutData = 0;
            }
            bool resumed = false;
            if (result == kScanOk && rc == kScanCheckCondition) {
                // A scanner closed since the READ is not asked: the buffer
                // ends the scan as a closed scanner's.
                rc = RetrieverAskSense(n, io, asc);
                buffer->ReturnVal = rc;
            }
            if (result == kScanOk && rc == kScanCheckCondition) {
                if (asc == 0) {
                    Log(n, false, "WARNING: LastAsc changed from 0 to ERROR_READ_PAST_END");
                    asc = kEndOfData;
                    if (!RetrieverStoreSense(n, io, kEndOfData)) {
                        rc = kScanClosed;  // closed while it was asked
                        buffer->ReturnVal = rc;
                    }
                }
                if (asc == kScanStopStart) {
                    const uint64_t now = plat::TickCount64();
                    if (resumesWithoutData == 0)
                        resumingSince = now;
                    const bool giveUp = resumesWithoutData >= kMaxResumesWithoutData ||
                                        now - resumingSince > kEmptyDataTimeoutMs;
                    ++resumesWithoutData;
                    resumed = HandleStopStart(n, pipe, io, *buffer, asc, giveUp);
                }
            }
            if (resumed) {
                buffer->ReturnVal = kScanOk;
                buffer->ErrVal = 0;
                asc = 0;
            } else if (result == kScanOk && rc == kScanCheckCondition) {
                buffer->ErrVal = asc;
                switch (asc) {
                case 0x3B09: Log(n, false, "ERROR_READ_PAST_END"); break;
                case 0x2C00: Log(n, false, "ERROR_COMMAND_SEQ"); break;
                case 0x2C02: Log(n, false, "ERROR_COMMAND_SEQ_TABLE_SCANNER"); break;
                case 0x3B0A: Log(n, false, "ERROR_READ_PAST_BEGINNING"); break;
                default: Log(n, false, "Error: " + HexText(asc)); break;
                }
                buffer->bLastBuffer = true;
                result = buffer->ReturnVal;
                if (result == kScanOk)
                    result = rc;
            } else if (result == kScanOk && rc != kScanOk) {
                buffer->bLastBuffer = true;
                result = rc;
            }
            lastSubmitted = buffer->bLastBuffer;
            pipe.SubmitWriteBuffer();
            if (lastSubmitted)
                s.bLastSubmitted = true;
        }
        if (!lastSubmitted) {
            // Stopped (or no buffer to be had): one more buffer ends the
            // pipeline's scan, with the scanner's sense code or end of data.
            if (SubmitStopped(n, pipe, io, result, true))
                result = kScanClosed;
            Log(n, false, s.bRetrieverRunning.load()
                              ? "Stop GetDataFromScannerToSWScanner(), because the scan is simply ready"
                              : "Stop GetDataFromScannerToSWScanner(), because there was a stop requested");
        } else {
            Log(n, false, "Stop GetDataFromScannerToSWScanner(), because the scan is simply ready");
        }
        diag::CloseRawDataLog(rawLog);
        Log(n, false, "Time it took for retrieving all data : " +
                          std::to_string(static_cast<double>(plat::TickCount64() - started) / 1000.0));
    } catch (...) {
        result = RetrieverError(39);
        if (!lastSubmitted)
            SubmitLast(n, pipe, result, 0);
    }
    s.iRetrieverResult = result;
    Log(n, false, "GetDataFromScannerToSWScanner STOPPED ...");
    FinishRetriever(n);
}

}  // namespace scan_internal

}  // namespace qln::lowlevel::pipedriver
