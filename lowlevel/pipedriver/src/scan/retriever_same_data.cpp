// The same-data test source ("2K.CombSame").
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

// The same-data test source: one block of raw lines (from the TIFF file in
// the pipeline folder, else zeros) fed to the pipeline 1000 times.
void SendSameDataManyTimesToSWScanner(int n) {
    ScanState& s = g_scan[n];
    IScanPipeline& pipe = *PipeOf(n);
    IScannerScanIo& io = IoOf(n);
    Log(n, false, "Start of SendSameDataManyTimesToSWScanner");
    TraceLine(2, " Start SendSameDataManyTimesToSWScanner() ");
    // These data go through the pipeline, so client reads must wait for buffers; with true they
    // would get end of data at once.
    s.bLastBufferRead = false;
    s.iNrReads = 0;
    s.bLastSubmitted = false;
    const uint64_t t0 = plat::TickCount64();
    int result = kScanOk;
    bool lastSubmitted = false;
    try {
        const int bytesPerLine = s.iExpectedBytesPerLine;
        std::vector<uint8_t> block;
        const std::filesystem::path folder = GetPipelineIniPath().parent_path();
        // Filled once before the loop, so that the repeats cost only a copy each.
        FillSameDataBlock(folder.empty() ? std::string() : SameDataFilePath(folder.string()), bytesPerLine, block);
        const int length = static_cast<int>(block.size());
        Log(n, false, "INFO: ImPars.bytesPerLine        : " + std::to_string(bytesPerLine));
        Log(n, false, "      NR_LINES                   : " + std::to_string(kSameDataLines));
        Log(n, false, "      ByteLen                    : " + std::to_string(length));
        // The bound is inclusive: passes 0 to 999 carry the block and pass 1000 sends the empty
        // last buffer, 1001 submissions in a full run.
        for (int i = 0; i <= kSameDataRepeats && s.bRetrieverRunning.load(); ++i) {
            tBuffer* buffer = AllocateWrite(n, pipe, false);
            // No buffer means a stop or a timeout: lastSubmitted is still false, so SubmitStopped
            // below ends the pipeline's scan.
            if (!buffer)
                break;
            buffer->Nr = i;
            if (i < kSameDataRepeats) {
                buffer->ReturnVal = kScanOk;
                buffer->ErrVal = 0;
                buffer->bLastBuffer = false;
                // A block larger than the buffer is left out whole instead of being cut; an empty
                // buffer goes out and the loop goes on, so the scan still reaches its end.
                if (buffer->lBufferSize >= length) {
                    std::memcpy(buffer->pData, block.data(), block.size());
                    buffer->lNrUsed = length;
                } else {
                    // Nothing was copied, so nothing is handed on.
                    Log(n, false, "Too many bytes " + std::to_string(length));
                    buffer->lNrUsed = 0;
                }
            } else {
                // The same ending the combined retriever gives at the end of the scanner's data: a
                // check condition with kEndOfData and no bytes.
                buffer->ReturnVal = kScanCheckCondition;
                buffer->ErrVal = kEndOfData;
                buffer->lNrUsed = 0;
                buffer->bLastBuffer = true;
                lastSubmitted = true;
            }
            pipe.SubmitWriteBuffer();
            // Set only once the submit has returned: if it throws, the handler below finds the
            // flag false and sends a last buffer with the error.
            if (lastSubmitted)
                s.bLastSubmitted = true;
        }
        Log(n, false, "Time it took for retrieving all data : " +
                          std::to_string(static_cast<double>(plat::TickCount64() - t0) / 1000.0));
        // Skipped after a full run. After a stop at pass 300, say, the closing buffer carries the
        // scanner's sense code, or end of data when that code is 0.
        if (!lastSubmitted && SubmitStopped(n, pipe, io, kScanOk, true))
            result = kScanClosed;
        LogEnd(n, "SendSameDataManyTimesToSWScanner");
    } catch (...) {
        result = RetrieverError(46);
        if (!s.bLastSubmitted.load())
            SubmitLast(n, pipe, result, 0);
    }
    // After a full run this is kScanOk: the end of data went out only in the last buffer.
    s.iRetrieverResult = result;
    Log(n, false, "SendSameDataManyTimesToSWScanner STOPPED ...");
    FinishRetriever(n);
}

// The pipeline ini's [EXTRAS] SENDSAMEDATAMANYTIMES asks for the same-data source.
bool SendSameDataManyTimes() {
    // Off without the library or the key; only the value 1 switches it on. StartScanAndRetriever
    // asks this for scan mode 0 alone, when no raw file is set and the scan is not simulated.
    IPipralLibrary* lib = PipralLibrary();
    return lib && lib->IniValue("EXTRAS", "SENDSAMEDATAMANYTIMES", 0) == 1;
}

}  // namespace scan_internal

}  // namespace qln::lowlevel::pipedriver
