// The raw retriever ("2K.Scan2Raw"): the scanner's data into the client's
// raw buffers.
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

// Fills one client buffer from the scanner. Returns the result of the last READ, or
// kEmptyDataTimeout; total is that READ's byte count, 0 after a failure, and singleRead tells
// whether exactly one READ was made. A stop before the first READ gives kScanOk with 0 bytes and
// singleRead false.
int ReadRawBufferFromScanner(int n, IScannerScanIo& io, uint8_t* buffer, int length, uint8_t dataType,
                             uint16_t qualifier, int& total, bool& singleRead) {
    ScanState& s = g_scan[n];
    total = 0;
    singleRead = false;
    int reads = 0;
    int rc = kScanOk;
    int empty = 0;
    uint64_t emptySince = 0;
    // A READ that succeeds without data is no end of the scan: it is made
    // again until data come, the READ fails or the scan is stopped.
    while (s.bRetrieverRunning.load()) {
        int got = 0;
        // Type 0 with qualifier 0 is image data and takes the retriever's read, which first checks
        // that the scanner was not closed; other combinations go to io.Read directly.
        rc = dataType == 0 && qualifier == 0 ? RetrieverReadImage(n, io, buffer, length, &got)
                                             : io.Read(n, buffer, length, dataType, qualifier, &got);
        ++reads;
        // A count outside the buffer is treated as a failed transfer; otherwise total could claim
        // more bytes than the buffer holds.
        if (rc == kScanOk && (got < 0 || got > length)) {
            Log(n, true, "Error: the scanner reported " + std::to_string(got) + " bytes for a buffer of " +
                             std::to_string(length));
            rc = kScanInternalError;
        }
        if (rc != kScanOk)
            got = 0;
        total = got;
        if (rc != kScanOk || got > 0)
            break;
        // Bounded as the combined retriever's empty buffers: a scanner that
        // sends nothing for 30 seconds ends the scan.
        const uint64_t now = plat::TickCount64();
        // The clock starts with the first empty answer, not with the call: after one at 1000 ms,
        // another at 31000 ms goes on and one at 31001 ms ends the scan. Arriving data leave the
        // loop, so each call times its own empty stretch.
        if (empty++ == 0) {
            emptySince = now;
        } else if (now - emptySince > kEmptyDataTimeoutMs) {
            Log(n, true,
                "Error: We have received empty buffers during too long time and timeout; nr of consecutive empty "
                "buffers " + std::to_string(empty));
            // Not a check condition, so the caller asks for no sense code and its loop ends on
            // this result.
            rc = kEmptyDataTimeout;
            break;
        }
    }
    singleRead = reads == 1;
    return rc;
}

// Raw scan: the scanner's data into the client's raw buffers.
void GetDataFromScannerToRaw(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    // The data go to the client's raw buffers, so reads from the pipeline are answered with end of
    // data from the start.
    s.bLastBufferRead = true;
    s.iNrReads = 0;
    int result = kScanOk;
    int asc = 0;
    long lines = 0;
    long total = 0;
    const uint64_t t0 = plat::TickCount64();
    Log(n, false, "Start GetDataFromScannerToRaw(), NrExpectedBytesPerLineFromScanner: " +
                      std::to_string(s.iExpectedBytesPerLine));
    try {
        int size = 0;
        pipe.GetBufferSize(size);
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            int capacity = 0;
            uint8_t* raw = EmptyRawBuffer(n, size, capacity);
            // Without a usable buffer from the client nothing is submitted, and RawScanDone
            // reports kScanInternalError.
            if (!raw) {
                result = kScanInternalError;
                break;
            }
            int got = 0;
            bool single = false;
            result = ReadRawBufferFromScanner(n, io, raw, capacity, 0, 0, got, single);
            // The sense code may come back as 0; the loop still ends, because result stays a check
            // condition or becomes kScanClosed.
            if (result == kScanCheckCondition)
                result = RetrieverAskSense(n, io, asc);
            // Called after a failed READ too, with got at 0, so the client gets its buffer back.
            if (s.raw.SubmitFilledRawBuffer)
                s.raw.SubmitFilledRawBuffer(raw, got);
            Log(n, false, "NrBytes: " + std::to_string(got));
            lines += LinesIn(s, got);
            total += got;
        }
        // A stop ends the scan with the last result and the scanner's own
        // sense code, not a code of ours (its scanner closed: nothing asked).
        if (!s.bRetrieverRunning.load() && result == kScanOk && asc == 0 && !RetrieverScannerClosed(n))
            asc = io.GetLastAsc(n);
        LogEnd(n, "GetDataFromScannerToRaw");
    } catch (...) {
        result = RetrieverError(40);
    }
    // Sets bLastBufferRead again, keeps the result and tells the client; an exception caught above
    // reaches the client this way too.
    const long expected = EndRawScan(n, s, pipe, result, lines);
    Log(n, false, "  Nr lines in raw scan: " + std::to_string(lines));
    Log(n, false, "  Nr bytes in raw scan: " + std::to_string(total));
    const double seconds = static_cast<double>(plat::TickCount64() - t0) / 1000.0;
    // A scan shorter than one clock tick gives 0 seconds and would divide by zero. 104857600 bytes
    // in 4 seconds are logged as 25 MB/s.
    if (seconds > 0)
        Log(n, false, "     raw scan performance in MB/s: " +
                          std::to_string(static_cast<double>(total) / 1024.0 / 1024.0 / seconds));
    else
        Log(n, false, "     raw scan performance could not be measured");
    // Clamped for the log only: 3 lines read with 8 lost in conversion would otherwise show as -5.
    Log(n, false, "    ->Expected nr lines in convert scan (we are in raw scan): " +
                      std::to_string(std::max(expected, 0L)));
    Log(n, false, "      ->return val: " + std::to_string(result));
    Log(n, false, "      ->error val: " + std::to_string(asc));
    Log(n, false, "GetDataFromScannerToRaw STOPPED ...");
    FinishRetriever(n);
}

}  // namespace scan_internal

}  // namespace qln::lowlevel::pipedriver
