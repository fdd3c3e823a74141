// The raw-file retrievers: "2K.CombFile" (a replay into the pipeline),
// "2K.Scan2File" (a recording), "2K.File2Raw" (a replay into the client's raw
// buffers) and "2K.File2File" (a copy).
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

// Replay into the pipeline: whole lines of the raw file into the write buffers.
void GetDataFromFileToSWScanner(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    // Taken out of the shared state, so this thread alone owns the file and it is freed when the
    // function returns.
    std::unique_ptr<IRawScanData> file = std::move(s.iFromFile);
    TraceLine(2, " Start GetDataFromFileToSWScanner() ");
    s.bLastSubmitted = false;
    int result = kScanOk;
    int asc = 0;
    bool lastSubmitted = false;
    try {
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            tBuffer* buffer = AllocateWrite(n, pipe, false);
            if (!buffer)
                break;
            int bytes = 0;
            int sense = 0;
            // A missing file counts as a read error, so it takes the error branch below and the
            // client still sees an end of the scan.
            const int rc = file ? file->ReadLines(buffer->pData, buffer->lBufferSize, s.iExpectedBytesPerLine,
                                                  bytes, sense)
                                : kScanInternalError;
            // Only a successful read counts its bytes; the buffer that reports the end of the file
            // is therefore handed on empty.
            buffer->lNrUsed = rc == kScanOk ? bytes : 0;
            buffer->ReturnVal = kScanOk;
            buffer->ErrVal = 0;
            Log(n, false, "NrRead: " + std::to_string(buffer->lNrUsed));
            if (rc == kScanCheckCondition) {
                // The end of the file ends the scan as end of data.
                result = kScanCheckCondition;
                asc = sense;
                // The file's sense code travels in ErrVal, while ReturnVal keeps the kScanOk set
                // above.
                buffer->ErrVal = sense;
                buffer->bLastBuffer = true;
            } else if (rc != kScanOk) {
                Log(n, true, "Error: the raw file cannot be read");
                result = rc;
                buffer->ReturnVal = rc;
                buffer->bLastBuffer = true;
            }
            // Copied before the submit, since the buffer belongs to the pipeline afterwards and
            // must not be looked at again.
            lastSubmitted = buffer->bLastBuffer;
            pipe.SubmitWriteBuffer();
            if (lastSubmitted)
                s.bLastSubmitted = true;
        }
        // Unlike the conversion, false is passed here: a stopped replay hands on its result and
        // the scanner's last sense code as they are, without turning kScanOk and 0 into end of
        // data.
        if (!lastSubmitted && SubmitStopped(n, pipe, io, result, false))
            result = kScanClosed;
        LogEnd(n, "GetDataFromFileToSWScanner");
    } catch (...) {
        result = RetrieverError(43);
        // Tests the shared flag, not the local one: lastSubmitted is already true when
        // SubmitWriteBuffer throws on the last buffer, while the shared flag is still false.
        if (!s.bLastSubmitted.load())
            SubmitLast(n, pipe, result, 0);
    }
    // Outside the try block, so the file is closed after an exception too.
    if (file)
        file->Close();
    s.iRetrieverResult = result;
    Log(n, false, "GetDataFromFileToSWScanner STOPPED ...");
    FinishRetriever(n);
}

// Recording: the scanner's raw data into the raw file.
void GetDataFromScannerToFile(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    std::unique_ptr<IRawScanData> file = std::move(s.iToFile);
    // A copy, so the callback called at the end is the one this recording started with.
    const std::function<void(int)> done = s.ScanToFileDone;
    // Nothing goes through the pipeline in a recording: client reads get end of data at once and
    // TryUnlock finds nothing to drain.
    s.bLastBufferRead = true;
    Log(n, false, "Start GetDataFromScannerToFile(), NrExpectedBytesPerLineFromScanner: " +
                      std::to_string(s.iExpectedBytesPerLine));
    int result = kScanOk;
    int asc = 0;
    long lines = 0;
    try {
        int size = 0;
        pipe.GetBufferSize(size);
        // At least one byte, because a negative size would turn into a huge size_t.
        std::vector<uint8_t> work(static_cast<size_t>(std::max(size, 1)));
        // The error keeps the loop from starting, and with it the use of a null file.
        if (!file)
            result = kScanInternalError;
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            int got = 0;
            result = RetrieverReadImage(n, io, work.data(), size, &got);
            if (result == kScanOk && (got < 0 || got > size))
                result = kScanInternalError;
            if (result != kScanOk)
                got = 0;
            // A check condition stays as it is and fills asc; a scanner closed meanwhile turns it
            // into kScanClosed. Either way the loop ends.
            if (result == kScanCheckCondition)
                result = RetrieverAskSense(n, io, asc);
            // All or nothing: if writing 6000 bytes fails, written is 0 and differs from got,
            // which ends the scan. A successful but empty read gives 0 for both and the loop goes
            // on.
            const int written = got > 0 && file->Write(work.data(), got) == kScanOk ? got : 0;
            Log(n, false, "NrRead: " + std::to_string(got));
            Log(n, false, "NrWritten: " + std::to_string(written));
            if (written != got) {
                // Data that cannot be kept end the scan rather than vanish.
                Log(n, true, "Error: the raw file cannot be written");
                result = kScanInternalError;
                // A scanner closed since the read gets no stop: the number
                // may already belong to a scanner opened again.
                if (RetrieverScannerClosed(n))
                    result = kScanClosed;
                else if (io.SendStop(n) != kScanOk)
                    Log(n, true, "scanStop fail!!");
            }
            lines += LinesIn(s, written);
        }
        LogEnd(n, "GetDataFromScannerToFile");
    } catch (...) {
        result = RetrieverError(41);
    }
    // The recording becomes the named file only when it is complete.
    if (file && !file->Close() && EndedWell(result, asc)) {
        // Reached only when the scan itself had ended well: Close runs however the scan ended, but
        // its failure does not replace an earlier error code.
        Log(n, true, "Error: the raw file cannot be completed");
        result = kScanInternalError;
    }
    s.iRetrieverResult = result;
    // Called in this thread before FinishRetriever: a new scan started from the callback is
    // refused as still running, and joining the retriever from it would be a thread joining
    // itself.
    if (done)
        done(result);
    s.bLastBufferRead = true;
    Log(n, false, "  Nr lines in raw scan: " + std::to_string(lines));
    Log(n, false, "    ->Expected nr lines in convert scan: " +
                      std::to_string(std::max(lines - pipe.LinesLostInConversion(n), 0L)));
    Log(n, false, "      ->return val: " + std::to_string(result));
    Log(n, false, "      ->error val: " + std::to_string(asc));
    Log(n, false, "GetDataFromScannerToFile STOPPED ...");
    FinishRetriever(n);
}

// A raw file into the client's raw buffers, as a raw scan would give them.
void GetDataFromFileToRaw(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    std::unique_ptr<IRawScanData> file = std::move(s.iFromFile);
    Log(n, false, "Start GetDataFromFileToRaw(), NrExpectedBytesPerLineFromScanner: " +
                      std::to_string(s.iExpectedBytesPerLine));
    int result = kScanOk;
    int asc = 0;
    long lines = 0;
    long total = 0;
    try {
        int size = 0;
        pipe.GetBufferSize(size);
        if (!file)
            result = kScanInternalError;
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            int capacity = 0;
            // capacity is the smaller of both sizes: with 65536 from the pipeline and 40000 from
            // the client at most 40000 bytes are read; a client that leaves its size at -1 gets
            // 65536.
            uint8_t* raw = EmptyRawBuffer(n, size, capacity);
            if (!raw) {
                result = kScanInternalError;
                break;
            }
            int bytes = 0;
            int sense = 0;
            result = file->ReadLines(raw, capacity, s.iExpectedBytesPerLine, bytes, sense);
            if (result != kScanOk)
                bytes = 0;
            if (result == kScanCheckCondition)
                asc = sense;
            Log(n, false, "NrRead: " + std::to_string(bytes));
            // Handed back after a failed read or the end of the file too, with 0 bytes, so the
            // client gets its buffer back; the conversion retriever takes the same length 0 as the
            // end of the data.
            if (s.raw.SubmitFilledRawBuffer)
                s.raw.SubmitFilledRawBuffer(raw, bytes);
            lines += LinesIn(s, bytes);
            total += bytes;
        }
        LogEnd(n, "GetDataFromFileToRaw");
    } catch (...) {
        result = RetrieverError(44);
    }
    // After the try block, so that the client's RawScanDone is called on an exception as well; it
    // gets the lines read minus those lost in conversion.
    const long expected = EndRawScan(n, s, pipe, result, lines);
    Log(n, false, "  Nr lines in simulate raw scan: " + std::to_string(lines));
    Log(n, false, "  Nr bytes in simulate raw scan: " + std::to_string(total));
    Log(n, false, "    ->Expected nr lines in simulate convert scan: " + std::to_string(std::max(expected, 0L)));
    Log(n, false, "      ->return val: " + std::to_string(result));
    Log(n, false, "      ->error val: " + std::to_string(asc));
    if (file)
        file->Close();
    Log(n, false, "GetDataFromFileToRaw STOPPED ...");
    FinishRetriever(n);
}

// One raw file into another, whole lines at a time.
void GetDataFromFileToFile(int n) {
    ScanState& s = g_scan[n];
    // The pipeline takes no data here; it only gives its buffer size, which becomes the block size
    // of the copy, and the number of the record's log.
    IScanPipeline& pipe = *PipeOf(n);
    std::unique_ptr<IRawScanData> from = std::move(s.iFromFile);
    std::unique_ptr<IRawScanData> to = std::move(s.iToFile);
    const std::function<void(int)> done = s.ScanToFileDone;
    s.bLastBufferRead = true;
    TraceLine(2, " Start GetDataFromFileToFile() ");
    int result = kScanOk;
    int asc = 0;
    try {
        int size = 0;
        pipe.GetBufferSize(size);
        std::vector<uint8_t> work(static_cast<size_t>(std::max(size, 1)));
        if (!from || !to)
            result = kScanInternalError;
        while (result == kScanOk && asc == 0 && s.bRetrieverRunning.load()) {
            int bytes = 0;
            int sense = 0;
            result = from->ReadLines(work.data(), size, s.iExpectedBytesPerLine, bytes, sense);
            if (result != kScanOk)
                bytes = 0;
            if (result == kScanCheckCondition)
                asc = sense;
            Log(n, false, "NrRead: " + std::to_string(bytes));
            // A write failure replaces the read's kScanOk; at the end of the file bytes is 0, so
            // the end-of-data result is not overwritten here.
            if (bytes > 0 && to->Write(work.data(), bytes) != kScanOk) {
                Log(n, true, "Error: the raw file cannot be written");
                result = kScanInternalError;
            }
        }
        LogEnd(n, "GetDataFromFileToFile");
    } catch (...) {
        result = RetrieverError(45);
    }
    if (from)
        from->Close();
    // A stopped copy has result kScanOk and asc 0, which EndedWell accepts, so a failing Close is
    // reported for it as well.
    if (to && !to->Close() && EndedWell(result, asc)) {
        Log(n, true, "Error: the raw file cannot be completed");
        result = kScanInternalError;
    }
    s.iRetrieverResult = result;
    // The client who asked for the recording learns how it ended.
    if (done)
        done(result);
    Log(n, false, "GetDataFromFileToFile STOPPED ...");
    FinishRetriever(n);
}

}  // namespace scan_internal

}  // namespace qln::lowlevel::pipedriver
