// The per-line meeting of the live stitching workers: each worker stores its
// results for a line in the result ring and calls SyncLineResults; the
// averaging worker M waits until every taking-part worker has finished the
// line, averages 25 ring entries and all workers take the average. No worker
// runs more than one line ahead of M.
//
// A worker that fails calls LeaveLineBarrier: it leaves the taking-part mask
// and wakes the others, so the remaining workers go on. When M itself leaves,
// no average is made any more and every waiting and later call returns false.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace LiveStitching {

struct tLineResult {
    uint8_t flag = 0;
    uint8_t pad[3] = {};
    float a = 0.f;
    float b = 0.f;
};
static_assert(sizeof(tLineResult) == 12);

struct tLineBarrier {
    static constexpr int kAveraged = 25;
    static constexpr int kFlagEntry = 13;

    int32_t averagingWorker = 0;  // M
    int32_t workers = 0;          // N
    uint32_t mask = 0;            // bit i: worker i takes part
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int32_t> progress;
    int32_t ringSize = 0;     // R
    int32_t resultCount = 0;  // S
    std::vector<tLineResult> ring;     // R entries of 2 x S results
    std::vector<tLineResult> average;  // 2 x S results
    bool averagingWorkerGone = false;

    // Sizes the record for `workers` workers (all taking part), a ring of
    // `ringSize` entries and `resultCount` results per entry.
    void Setup(int workerCount, int averaging, int ringEntries, int results);
    tLineResult* Entry(int slot) { return ring.data() + static_cast<size_t>(slot) * 2u * static_cast<size_t>(resultCount); }
};

// Worker `worker`'s meeting for its current line; copies the 2 x S averaged
// results into `out`. False (nothing copied) for a worker index outside the
// record or once the averaging worker has left.
bool SyncLineResults(tLineBarrier& barrier, int worker, tLineResult* out);
void LeaveLineBarrier(tLineBarrier& barrier, int worker);

enum class eSyncResult { Ok, Left, TimedOut };
// The same meeting with a bound: gives up after `timeoutMs` milliseconds of
// the process clock (plat::CurrentClock, so a test's manual clock decides)
// and returns TimedOut without taking the average; the caller then leaves
// the barrier. Copies at most `outCount` results. Left: as false above.
eSyncResult SyncLineResultsWithin(tLineBarrier& barrier, int worker, tLineResult* out, size_t outCount,
                                  uint32_t timeoutMs);

}  // namespace LiveStitching
