// The drain of an early-stopped scan and the client's stop.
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

// Drains a stopped scan by reading the active cycles into a buffer nobody looks at, until the end
// of the data is flagged, the passes run out, or a pass ends with an error. A null lock makes it
// take the API lock itself for the whole call. An invalid number or a missing pipeline counts as
// nothing to drain and gives kScanOk.
int TryUnlock(int n, api::CApiLockAccess* lock) {
    std::optional<api::CApiLockAccess> own;
    if (!lock)
        lock = &own.emplace(api::ApiLock());
    if (!Valid(n) || !PipeOf(n))
        return kScanOk;
    ScanState& s = g_scan[n];
    if (s.bLastBufferRead.load()) {
        Log(n, false, "Not trying to unlock, because last buffer is already read");
        return kScanOk;
    }
    if (s.unlockDepth.load() > kMaxUnlockDepth) {
        Log(n, false, "Not trying to unlock, already unlocking");
        return kScanOk;
    }
    ++s.unlockDepth;
    // Lowers the counter on every way out, the early kScanClosed returns included. A missed
    // decrement would make later drains stop at the depth check above.
    struct Depth {
        ScanState& s;
        ~Depth() { --s.unlockDepth; }
    } depth{s};
    Log(n, false, "Start TryUnlock");
    IScanPipeline& pipe = *PipeOf(n);
    int size = 0;
    pipe.GetBufferSize(size);
    // At least one byte, so the vector has storage even when the pipeline reports a size of 0.
    std::vector<uint8_t> sink(static_cast<size_t>(std::max(size, 1)));
    uint32_t expectedSet = 0;
    // One bit for each cycle that still owes its last buffer. With 4 cycles and skip mask 0b0010
    // the set is 0b1101. The bound of 32 keeps the shift within the mask.
    for (int i = 0; i < s.iNrCycles && i < 32; ++i)
        if (!(s.iCycleSkipMask & (1u << i)))
            expectedSet |= 1u << i;
    int result = kScanOk;
    int passes = 0;
    int noData = 0;
    while (passes < kMaxUnlockPasses && !s.bLastBufferRead.load() && result == kScanOk) {
        ++passes;
        for (int i = 0; i < s.iNrCycles && i < 32; ++i) {
            if (!(expectedSet & (1u << i)))
                continue;
            int got = 0;
            result = Pipral_scanReadImageAndMetaData(n, i, sink.data(), size, &got, nullptr, 0, nullptr, lock);
            if (result == kScanClosed)
                return result;  // the scan state is no longer this drain's
            // The flag is shared by all cycles, so it only says that cycle i has ended. Its bit is
            // dropped, and while other bits remain the flag is cleared again so that the loop goes
            // on reading them.
            if (s.bLastBufferRead.load()) {
                expectedSet &= ~(1u << i);
                if (expectedSet)
                    s.bLastBufferRead = false;
            }
            if (got > 0) {
                Log(n, false, "There is still data coming from the software scanner");
            } else if (result == kScanOk) {
                ++noData;
                // Taken before the lock is released for the sleep. A different count afterwards
                // means the scanner was closed meanwhile, and the scan state must not be written
                // any more.
                const uint64_t closes = ClosesOf(n);
                if (lock)
                    lock->Unlock();
                plat::SleepMs(100);
                if (lock)
                    lock->Lock();
                if (ClosesOf(n) != closes) {
                    TraceLine(1, " Scanner ", n, " was closed while its scan was drained");
                    return kScanClosed;
                }
            }
        }
        // The first passes only read. After kStopFromPass of them the retriever is told to end and
        // the stop is sent on each further pass; its return code replaces the read's, so a failed
        // send ends the drain.
        if (passes > kStopFromPass) {
            s.bRetrieverRunning = false;
            if (!s.bReplayFromFile.load()) {
                Log(n, false, "Sending stop scan to scanner, ret " + std::to_string(result));
                result = IoOf(n).SendStop(n);
            }
        }
    }
    // Also set when the pass limit or an error ended the loop, so that a later call returns at
    // once instead of draining again.
    s.bLastBufferRead = true;
    Log(n, false, "  cnt:" + std::to_string(passes));
    Log(n, false, "  cnt_no_data:" + std::to_string(noData));
    Log(n, false, "Last buffer is read by TryUnlock");
    Log(n, false, "Ready TryUnlock");
    return result;
}

// The retriever is joined only when it no longer reports itself running; otherwise it is left
// alone, and the result is in both cases that of CheckForPipralStopped.
int WaitForPipelineAndRetrieverStopped(int n, api::CApiLockAccess* lock) {
    const int rc = CheckForPipralStopped(n, lock);
    if (!IsRetrieverRunning(n))
        JoinRetriever(n);
    return rc;
}

// Stops a scan in one of two orders. From the entry, the retriever flag is cleared first and a
// failed send is only logged; otherwise the stop is sent first, and a failure returns before any
// scan state has changed.
int HandOverStop(int n, uint16_t qualifier, StopFrom from, api::CApiLockAccess* lock) {
    if (!Valid(n))
        return kScanInternalError;
    ScanState& s = g_scan[n];
    const bool entry = from == StopFrom::kEntry;
    const std::string number = std::to_string(n);
    // A replay of a raw file has no scan running on the scanner.
    auto sendStop = [&] { return s.bReplayFromFile.load() ? kScanOk : IoOf(n).SendStopWith(n, qualifier); };
    if (!entry) {
        // The scanner hears of the stop first; what it says is the answer.
        const int sent = sendStop();
        if (sent != kScanOk) {
            Log(n, true, "scanStop fail!!");
            return sent;
        }
    }
    // The exchange clears the flag and tells whether it was set, so only the call that really
    // ended the retriever writes this line.
    if (s.bRetrieverRunning.exchange(false))
        Log(n, false, entry ? "Possible stop event received (scanSend 0x80, 0x01 or 0x02), hScanner " + number
                            : "Possible stop event received (scanSend 0x80, 0x01 or 0x02)), hScanner " + number);
    int rc = kScanOk;
    if (s.bLastBufferRead.load()) {
        Log(n, false, "Not trying to unlock, last buffer already read");
    } else {
        if (entry && sendStop() != kScanOk)
            Log(n, true, "scanStop fail!!");
        Log(n, false, entry ? "Stop requested, CheckForPipralStopped 2" : "Stop requested, CheckForPipralStopped 1");
        rc = WaitForPipelineAndRetrieverStopped(n, entry ? nullptr : lock);
        Log(n, false, "Finished CheckForPipralStopped");
        Log(n, false, "Stop effective now, forward to fw");
    }
    Log(n, false, "Now passing on possible stop event, hScanner " + number);
    return rc;
}

int StopScan(int n, api::CApiLockAccess* lock) { return HandOverStop(n, 1, StopFrom::kDriver, lock); }

// Tests and clears in one step: of two concurrent callers, one gets true.
bool TakePossibleStop(int n) { return Valid(n) && g_scan[n].bRetrieverRunning.exchange(false); }

// Looks at bRetrieverActive, not at the flag TakePossibleStop clears, so it can still be true
// after the stop was taken.
bool StopPending(int n) { return Valid(n) && g_scan[n].bRetrieverActive.load(); }

}  // namespace qln::lowlevel::pipedriver
