// The conversion retriever ("2K.Convert"): the client's raw buffers into the
// pipeline.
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

namespace scan_internal {

// Conversion: raw buffers the client kept go through the pipeline.
void GetDataFromRawToSWScanner(int n) {
    ScanState& s = g_scan[n];
    // In the retriever's thread PipeOf gives the pipeline that StartRetriever bound to it, so
    // closing or reopening the scanner during the scan does not swap it.
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    Log(n, false, "Start GetDataFromRawToSWScanner(), NrExpectedBytesPerLineFromScanner: " +
                      std::to_string(s.iExpectedBytesPerLine));
    // Cleared before the first buffer: a client read that finds the thread gone and this still
    // false reports an error instead of waiting for data that will not come.
    s.bLastSubmitted = false;
    int result = kScanOk;
    long lines = 0;
    try {
        while (result == kScanOk && s.bRetrieverRunning.load()) {
            // Null after a stop, or when no write buffer came free within the patience of
            // AllocateWrite; the closing buffer is then left to SubmitStopped below.
            tBuffer* buffer = AllocateWrite(n, pipe, false);
            if (!buffer)
                break;
            uint8_t* raw = nullptr;
            int bytes = 0;
            if (s.convert.GetFilledRawBuffer)
                s.convert.GetFilledRawBuffer(&raw, &bytes);
            const int capacity = buffer->lBufferSize;
            // A length of 0 passes this check, because it is the client's sign for the end of its
            // data.
            if (!raw || bytes < 0 || bytes > capacity) {
                // The buffer already taken ends the pipeline's scan, so that
                // the client's reads see the end.
                Log(n, false, raw ? "GetFilledRawBuffer gave more bytes than a buffer holds"
                                  : "GetFilledRawBuffer gave NULL buffer");
                if (raw && s.convert.ReleaseRawBuffer)
                    s.convert.ReleaseRawBuffer(raw);
                result = kScanInternalError;
                buffer->lNrUsed = 0;
                buffer->bLastBuffer = true;
                buffer->ReturnVal = kScanInternalError;
                buffer->ErrVal = 0;
                pipe.SubmitWriteBuffer();
                s.bLastSubmitted = true;
                break;
            }
            if (bytes > 0)
                std::memcpy(buffer->pData, raw, static_cast<size_t>(bytes));
            buffer->lNrUsed = bytes;
            if (s.convert.ReleaseRawBuffer)
                s.convert.ReleaseRawBuffer(raw);
            if (bytes == 0) {
                buffer->bLastBuffer = true;
                buffer->ReturnVal = kScanCheckCondition;
                buffer->ErrVal = kEndOfData;
                result = kScanCheckCondition;
                // False means the scanner was closed since the start: the last buffer then carries
                // kScanClosed with error 0 in place of end of data.
                if (!RetrieverStoreSense(n, io, kEndOfData)) {
                    buffer->ReturnVal = result = kScanClosed;
                    buffer->ErrVal = 0;
                }
            }
            // Set before the submit: the read that takes the last buffer sets it back to false,
            // and a later true could outlive the scan.
            pipe.IsConverting(true);
            pipe.SubmitWriteBuffer();
            if (bytes == 0)
                s.bLastSubmitted = true;
            // Whole lines per buffer: 9000 bytes at 3000 bytes per line add 3. A line length of 0
            // is skipped, as it would divide by zero.
            if (s.iExpectedBytesPerLine > 0)
                lines += bytes / s.iExpectedBytesPerLine;
        }
        // A stop without trouble leaves result at kScanOk; with true as the last argument and a
        // sense code of 0, the pipeline still gets kScanCheckCondition with kEndOfData.
        if (!s.bLastSubmitted.load() && SubmitStopped(n, pipe, io, result, true))
            result = kScanClosed;
    } catch (...) {
        result = RetrieverError(42);
        if (!s.bLastSubmitted.load())
            SubmitLast(n, pipe, result, 0);
    }
    s.iRetrieverResult = result;
    // Runs in this thread before FinishRetriever, so the scan still counts as running. 100 lines
    // with 4 lost in conversion are reported as 96.
    if (s.convert.ConvertDone)
        s.convert.ConvertDone(result, static_cast<int>(lines - pipe.LinesLostInConversion(n)));
    Log(n, false, "GetDataFromRawToSWScanner STOPPED ...");
    // Must stay last: it clears threadRunning, after which a new scan may start and reset the
    // state used above.
    FinishRetriever(n);
}

}  // namespace scan_internal

}  // namespace qln::lowlevel::pipedriver
