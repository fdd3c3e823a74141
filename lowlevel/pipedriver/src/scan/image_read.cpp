// The client's image reads from the pipeline's read buffers.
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
// The block the client gets, to the image-buffer log (called under the API lock).
void LogImageBlock(int n, IScanPipeline& pipe, int cycle, const uint8_t* data, int count) {
    ::CPipral* log = RecordPipeline(n);
    if (!log)
        return;
    pipral::CImPar output;
    if (pipe.GetOutputParameters(output) != kScanOk)
        return;
    diag::ImageBlockInfo info;
    info.scanNumber = pipe.GetNrScans();
    info.nrCycleInstances = g_scan[n].iNrCycleInstances;
    info.cycle = cycle;
    diag::LogImageBuffer(*log, info, output, data, static_cast<size_t>(count));
}
}  // namespace

int Pipral_scanReadImageAndMetaData(int n, int cycleNr, uint8_t* data, int requested, int* returned,
                                    uint8_t* metadata, int metadataLength, int* metadataReturned,
                                    api::CApiLockAccess* lock) {
    if (returned)
        *returned = 0;
    if (metadataReturned)
        *metadataReturned = 0;
    // A caller without the API lock: the checks and the hand-over to the
    // client take it all the same, or a close could free the pipeline under
    // them.
    std::optional<api::CApiLockAccess> own;
    if (!lock)
        lock = &own.emplace(api::ApiLock());
    IScanPipeline* pipe = Valid(n) ? PipeOf(n) : nullptr;
    if (!pipe)
        return kScanInternalError;
    ScanState& s = g_scan[n];
    if (cycleNr < 0 || cycleNr >= s.iNrCycleInstances) {
        TraceLine(1, "Unhandled item In Pipral_scanReadImageAndMetaData: ");
        return kScanOk;
    }
    if (s.bLastBufferRead.load()) {
        IoOf(n).SetLastAsc(n, kEndOfData);
        if (s.iNrReads % 1000 == 0)
            Log(n, false, "Data are already read. NrReads " + std::to_string(s.iNrReads.load()));
        ++s.iNrReads;
        return kScanCheckCondition;
    }
    bool expected = false;
    if (!s.bReading.compare_exchange_strong(expected, true)) {
        Log(n, false, "Try later, another is reading");
        return kScanOk;
    }
    struct ReadingMark {
        ScanState& s;
        ~ReadingMark() { s.bReading = false; }
    } mark{s};
    try {
        const bool endedWithoutLast = !s.threadRunning.load() && !s.bLastSubmitted.load();
        if (s.iReadLineBytes <= 0)
            pipe->GetOutputBytesPerLine(s.iReadLineBytes);
        // The wait, the copy into the client's memory and the hand-back run
        // without the API lock; a close meanwhile waits for them and frees
        // the pipeline, so it is not touched again once the scanner is gone.
        CPipelineRead inside(n);
        if (lock)
            lock->Unlock();
        tReadLines read;
        pipe->ReadLines(static_cast<uint16_t>(cycleNr), kBufferWaitMs, data, requested, s.iReadLineBytes, read);
        inside.Leave();
        if (lock)
            lock->Lock();
        if (inside.ScannerClosed()) {
            TraceLine(1, " Scanner ", n, " was closed while its image data were read");
            return kScanClosed;
        }
        if (inside.ScanChanged()) {
            // The lines belonged to the scan before; the client asks again.
            return kScanOk;
        }
        if (!read.got) {
            // Nothing yet: the client asks again, unless the retriever had
            // already ended without a last buffer before this wait, when
            // nothing will ever come.
            if (endedWithoutLast) {
                Log(n, true, "Error: the data retriever ended without a last buffer");
                s.bLastBufferRead = true;
                return kScanInternalError;
            }
            return kScanOk;
        }
        const bool last = read.last;
        if (last)
            Log(n, false, "Last buffer is read by client application - start");
        const int count = read.bytes;
        if (data && count > 0)
            LogImageBlock(n, *pipe, cycleNr, data, count);
        if (returned)
            *returned = count;
        if (metadata && metadataLength > 0) {
            const int m = std::min<int>(metadataLength, sizeof(read.lineInfo));
            std::memcpy(metadata, read.lineInfo, static_cast<size_t>(m));
            if (metadataReturned)
                *metadataReturned = m;
        }
        ++s.iNrReads;
        int result = kScanOk;
        if (read.whole) {
            // Before the buffer's sense code is set: the status read must
            // not replace it.
            ReadAndLogBlackLevelStatus(n);
            result = read.returnVal;
            if (result == kEmptyDataTimeout) {
                // The retriever's time-out is the scanner's sense code of
                // that name, not a result of the entry.
                result = kScanCheckCondition;
                IoOf(n).SetLastAsc(n, kEmptyDataTimeout);
            } else if (result == kScanCheckCondition && static_cast<uint32_t>(read.errVal) > 0xFFFF &&
                       diag::IsPipelineStageError(read.errVal & 0xFFFF)) {
                // A result code of a pipeline stage that failed: the client
                // gets the driver's internal error, the code goes to the log.
                Log(n, true, "Error: the pipeline ended the scan with 0x" + HexText(read.errVal));
                TraceLine(1, " Pipeline ended the scan with 0x", HexText(read.errVal));
                result = kScanInternalError;
            } else if (result != kScanOk) {
                IoOf(n).SetLastAsc(n, read.errVal);
            }
            if (last) {
                s.bLastBufferRead = true;
                Log(n, false, "Last buffer is read by client application - finished. NrReads: " +
                                  std::to_string(s.iNrReads.load()));
                s.iNrReads = 0;
                pipe->IsConverting(false);
            }
        }
        return result;
    } catch (...) {
        if (lock)
            lock->Lock();
        ReportPipelineException();
        Log(n, true, "Error in Pipral_scanReadImageAndMetaData");
        TraceLine(1, " Caught ERROR in Pipral_scanReadImageAndMetaData");
        return kScanInternalError;
    }
}

}  // namespace qln::lowlevel::pipedriver
