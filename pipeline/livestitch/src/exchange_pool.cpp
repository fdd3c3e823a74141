// The exchange between the pipes and the small area pool.
#include <algorithm>

#include "pipeline/livestitch/stitch_filter.h"

namespace LiveStitch {

void tLiveStitchExchange::SetPipes(int count, uint32_t mask) {
    // One mask bit per pipe in 32 bits sets the upper limit: a count of 40 becomes 32, and 0
    // becomes 1.
    m_pipes = std::clamp(count, 1, 32);
    m_mask = mask & AllPipes(m_pipes);
}

bool tLiveStitchExchange::HasPipe(int pipe) const {
    // The range is tested before the shift, because shifting by a negative number or by 32 and
    // more is undefined.
    return pipe >= 0 && pipe < m_pipes && (Mask() & (1u << pipe)) != 0;
}

void tLiveStitchExchange::Begin(int measuringPipe, bool laserOnly, int ringLength, int areas) {
    m_measuringPipe = measuringPipe;
    m_laserOnly = laserOnly;
    barrier.Setup(std::max(m_pipes, measuringPipe + 1), measuringPipe, ringLength, areas);
    std::lock_guard<std::mutex> lock(barrier.mutex);
    // The measuring pipe's bit is added even when Mask() lacks it: mask 3 with measuring pipe 2
    // gives 7.
    barrier.mask = Mask() | (measuringPipe >= 0 && measuringPipe < 32 ? 1u << measuringPipe : 0u);
}

LiveStitching::eSyncResult tLiveStitchExchange::Exchange(int pipe, tStitchMeasure* destination, size_t count) {
    return LiveStitching::SyncLineResultsWithin(barrier, pipe, destination, count, timeoutMs);
}

// ------------------------------------------------------------------ pool
CAreaPool::~CAreaPool() {
    {
        // Set under the mutex, so a worker that has just tested its wait condition cannot miss the
        // wake-up and block the join.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    for (auto& t : m_threads)
        t.join();
}

void CAreaPool::Start(int helpers) {
    helpers = std::max(helpers, 0);
    while (static_cast<int>(m_threads.size()) < helpers)
        m_threads.emplace_back([this] { Worker(); });
}

void CAreaPool::RunIndices(const std::function<void(int)>* fn, int count) {
    // The caller and the helpers draw from one counter, so each index below count runs once, in
    // whichever thread takes it.
    for (int i = m_next.fetch_add(1); i < count; i = m_next.fetch_add(1))
        (*fn)(i);
}

void CAreaPool::Worker() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [&] { return m_stop || m_generation != seen; });
        if (m_stop)
            return;
        seen = m_generation;
        const std::function<void(int)>* fn = m_fn;
        const int count = m_count;
        if (!fn)
            continue;  // woke after the job ended
        // Counted before the lock is released: ForEach waits for m_busy to reach 0, so fn stays
        // alive while a helper still calls it.
        ++m_busy;
        lock.unlock();
        RunIndices(fn, count);
        lock.lock();
        if (--m_busy == 0)
            m_doneCv.notify_all();
    }
}

void CAreaPool::ForEach(int count, const std::function<void(int)>& fn) {
    if (count < 2 || m_threads.empty()) {
        for (int i = 0; i < count; ++i)
            fn(i);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_doneCv.wait(lock, [&] { return m_busy == 0; });
        m_fn = &fn;
        m_count = count;
        m_next.store(0);
        ++m_generation;
    }
    m_cv.notify_all();
    RunIndices(&fn, count);
    std::unique_lock<std::mutex> lock(m_mutex);
    // Every index is taken; wait for the helpers still running one.
    m_doneCv.wait(lock, [&] { return m_busy == 0; });
    // Cleared under the lock, because fn belongs to the caller: a helper that wakes late finds
    // null and goes back to waiting.
    m_fn = nullptr;
    m_count = 0;
}

}  // namespace LiveStitch
