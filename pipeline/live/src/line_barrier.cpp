/*
 * Keeps the workers in step through one progress count per worker, guarded by a single mutex and
 * condition variable. M computes the shared average and raises its count, which lets the others
 * copy the average and raise theirs; M in turn waits until nobody taking part is behind it. Thus
 * the average is not overwritten while a taking-part worker still has to copy it. Setup must run
 * first, with no worker inside a call.
 */
#include "pipeline/live/line_barrier.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clock.h"

namespace LiveStitching {

void tLineBarrier::Setup(int workerCount, int averaging, int ringEntries, int results) {
    std::lock_guard<std::mutex> lock(mutex);
    workers = std::clamp(workerCount, 0, 32);
    averagingWorker = averaging;
    // Shifting a 32-bit value by 32 is undefined, so the full mask is written out. Three workers
    // give (1 << 3) - 1 = 7.
    mask = workers >= 32 ? 0xFFFFFFFFu : ((1u << workers) - 1u);
    progress.assign(static_cast<size_t>(workers), 0);
    ringSize = std::max(ringEntries, 1);
    resultCount = std::max(results, 0);
    ring.assign(static_cast<size_t>(ringSize) * 2u * static_cast<size_t>(resultCount), tLineResult{});
    average.assign(2u * static_cast<size_t>(resultCount), tLineResult{});
    averagingWorkerGone = false;
}

namespace {

bool Takes(const tLineBarrier& b, int j) { return j < 32 && (b.mask & (1u << j)) != 0; }

// A count below M's means that worker has not yet taken M's previous average. At M's first line
// the counts are still 0, so M goes straight on.
bool OthersDone(const tLineBarrier& b) {
    const int32_t m = b.progress[static_cast<size_t>(b.averagingWorker)];
    for (int j = 0; j < b.workers; ++j)
        if (j != b.averagingWorker && Takes(b, j) && b.progress[static_cast<size_t>(j)] < m)
            return false;
    return true;
}

void Average(tLineBarrier& b) {
    const size_t n = 2u * static_cast<size_t>(b.resultCount);
    for (auto& r : b.average)
        r.a = r.b = 0.f;
    const int32_t m = b.progress[static_cast<size_t>(b.averagingWorker)];
    for (int k = 1; k <= tLineBarrier::kAveraged; ++k) {
        // Starts one slot after M's and wraps: with 26 entries and M at 1 the slots are 2 to 25,
        // then 0, and M's own slot 1 stays out. The 64-bit sum cannot overflow before the modulo.
        const int slot = static_cast<int>((static_cast<int64_t>(m) + k) % b.ringSize);
        const tLineResult* e = b.Entry(slot);
        for (size_t i = 0; i < n; ++i) {
            b.average[i].a += e[i].a;
            b.average[i].b += e[i].b;
            if (k == tLineBarrier::kFlagEntry)
                b.average[i].flag = e[i].flag;
        }
    }
    for (auto& r : b.average) {
        r.a /= static_cast<float>(tLineBarrier::kAveraged);
        r.b /= static_cast<float>(tLineBarrier::kAveraged);
    }
}

}  // namespace

bool SyncLineResults(tLineBarrier& b, int worker, tLineResult* out) {
    std::unique_lock<std::mutex> lock(b.mutex);
    if (worker < 0 || worker >= b.workers || b.averagingWorker < 0 || b.averagingWorker >= b.workers)
        return false;
    const size_t me = static_cast<size_t>(worker);
    const size_t m = static_cast<size_t>(b.averagingWorker);
    if (worker == b.averagingWorker) {
        b.cv.wait(lock, [&] { return OthersDone(b); });
        Average(b);
    } else {
        // A taking-part worker is either level with M or one behind, so unequal counts mean an
        // average is ready for it.
        b.cv.wait(lock, [&] { return b.averagingWorkerGone || b.progress[me] != b.progress[m]; });
        // Tested before the copy, so M's leaving also withholds an average that was already made.
        if (b.averagingWorkerGone)
            return false;
    }
    if (out && !b.average.empty())
        std::memcpy(static_cast<void*>(out), b.average.data(), b.average.size() * sizeof(tLineResult));
    // Raised after the copy and under the same lock, since this count is what frees M to overwrite
    // the average.
    ++b.progress[me];
    b.cv.notify_all();
    return true;
}

eSyncResult SyncLineResultsWithin(tLineBarrier& b, int worker, tLineResult* out, size_t outCount, uint32_t timeoutMs) {
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t deadline = clock.NowMs() + timeoutMs;
    std::unique_lock<std::mutex> lock(b.mutex);
    if (worker < 0 || worker >= b.workers || b.averagingWorker < 0 || b.averagingWorker >= b.workers)
        return eSyncResult::Left;
    const size_t me = static_cast<size_t>(worker);
    const size_t m = static_cast<size_t>(b.averagingWorker);
    const bool averaging = worker == b.averagingWorker;
    auto ready = [&] { return averaging ? OthersDone(b) : (b.averagingWorkerGone || b.progress[me] != b.progress[m]); };
    // Short real waits between looks at the clock: a manual clock only moves
    // when the test moves it, the system clock bounds the whole wait.
    while (!ready()) {
        const uint64_t now = clock.NowMs();
        // A timeout leaves the count as it was, so M keeps waiting for this worker until it leaves
        // the barrier.
        if (now >= deadline)
            return eSyncResult::TimedOut;
        const uint64_t slice = clock.IsManual() ? 1 : std::min<uint64_t>(deadline - now, 20);
        b.cv.wait_for(lock, std::chrono::milliseconds(slice));
    }
    if (averaging)
        Average(b);
    else if (b.averagingWorkerGone)
        return eSyncResult::Left;
    if (out && !b.average.empty())
        std::memcpy(static_cast<void*>(out), b.average.data(), std::min(outCount, b.average.size()) * sizeof(tLineResult));
    ++b.progress[me];
    b.cv.notify_all();
    return eSyncResult::Ok;
}

void LeaveLineBarrier(tLineBarrier& b, int worker) {
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        if (worker < 0 || worker >= b.workers)
            return;
        // OthersDone skips a worker whose bit is cleared, so its count may stay behind for good.
        // Worker 2 of 3 leaving turns mask 7 into 3.
        if (worker < 32)
            b.mask &= ~(1u << worker);
        if (worker == b.averagingWorker)
            b.averagingWorkerGone = true;
    }
    b.cv.notify_all();
}

}  // namespace LiveStitching
