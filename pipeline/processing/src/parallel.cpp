#include "pipeline/processing/parallel.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "pipeline/base/log.h"

namespace {
std::atomic<int> g_workerIds{0};

void WriteLog(CLog* log, const std::string& text) {
    if (log)
        log->WriteLine(text);
}
}  // namespace

CParallel::~CParallel() { DeleteWorkers(); }

int CParallel::NrStarted() const {
    int n = 0;
    for (const auto& w : m_workers)
        n += w->started.load() != 0 ? 1 : 0;
    return n;
}

void CParallel::FunctionWrapper(tWorker* w) {
    while (!w->stop.load()) {
        if (!w->toDo.Wait() || w->stop.load())
            break;
        if (w->function) {
            try {
                w->function(w->argument, w->part);
            } catch (...) {
                // The cycle must not wait for ever: the part counts as done
                // and the failure is reported by RunAll.
                w->failed = true;
            }
        } else if (g_LogLevel > 0) {
            WriteLog(w->log, "Error: CParallel::FunctionWrapper m_fncPtr is NULL!!");
        }
        w->done.Release();
    }
    w->function = nullptr;
    w->started = 0;
}

void CParallel::Setup(tPartFunction function, void* argument, const char* baseName, int n, CLog* log) {
    DeleteWorkers();
    for (int i = 0; i < n; ++i) {
        char name[260];
        std::snprintf(name, sizeof name, "%s.%d", baseName ? baseName : "", i);
        auto w = std::make_unique<tWorker>();
        w->log = log;
        w->id = g_workerIds.fetch_add(1);
        w->name = name;
        w->thread.SetHostThreadAllowed(true);
        const std::string suffix = "_" + std::to_string(w->id) + "_" + std::to_string(::getpid());
        bool ok = w->toDo.Create(0, 1, "parallel_semaphore_worktodo" + suffix) &&
                  w->done.Create(0, 1, "parallel_semaphore_workdone" + suffix);
        w->function = function;
        w->argument = argument;
        w->part = i;  // set before the thread runs: the thread reads it
        if (ok) {
            if (g_LogLevel > 0 && w->name.size() > 15)
                WriteLog(log, "Error: CParallel::Setup thread name too long: " + w->name);
            // Moving the unique_ptr into the list leaves the record where it is on the heap, so
            // this pointer holds until DeleteWorkers.
            tWorker* raw = w.get();
            // Set before the start: FunctionWrapper clears it on its way out, and a store made
            // after Start could overwrite that.
            w->started = 1;
            ok = w->thread.Start([raw] { FunctionWrapper(raw); }, w->name);
            if (!ok) {
                w->started = 0;
                w->part = -1;
                if (g_LogLevel > 0)
                    WriteLog(log, "Error: CParallel::Setup thread start FAILED");
            }
        }
        if (g_LogLevel > 0)
            WriteLog(log, std::string(ok ? "CParallel::Setup - " : "Error: in CParallel::Setup - ") + w->name);
        // A worker that could not start is kept too, so that RunAll returns false for the missing
        // part.
        m_workers.push_back(std::move(w));
    }
}

bool CParallel::RunAll() {
    bool all = true;
    // The parts are all woken before the first wait, so they run side by side instead of one after
    // another.
    for (auto& w : m_workers) {
        if (w->started.load() && w->thread.IsRunning())
            w->toDo.Release();
    }
    for (auto& w : m_workers) {
        if (!w->started.load() && !w->thread.IsRunning()) {
            all = false;
            continue;
        }
        w->done.Wait();
        // Reads and clears the mark in one step, so a failure counts for this cycle and not for
        // the next.
        if (w->failed.exchange(false))
            all = false;
    }
    return all;
}

void CParallel::DeleteWorkers() {
    for (auto& w : m_workers) {
        if (w->thread.IsRunning()) {
            w->stop = 1;
            w->toDo.Release();
            if (!w->thread.WaitEnd(kEndWaitMs)) {
                // Still inside its part: wake every wait and keep waiting;
                // the worker record must outlive its thread.
                w->toDo.Abort();
                w->thread.WaitEnd(UINT32_MAX);
            }
        }
        w->toDo.Close();
        w->done.Close();
    }
    m_workers.clear();
}

CDivideCalc::CDivideCalc(int areaIndex, int nrAreas, int alignment, CLog* log)
    : m_AreaIndex(areaIndex), m_NrAreas(nrAreas), m_Alignment(alignment), m_pLog(log) {}

// The start of area k uses the same formula as the end of area k - 1, so neighbours meet without
// gap or overlap. With n = 1200, 3 areas and values already aligned, k = 1 gives 400 to 800.
void CDivideCalc::CalcStartEndPixel(int k, int n, int& start, int& end) const {
    const int areas = std::max(m_NrAreas, 1);
    const int64_t w = n / areas;
    const int64_t s = static_cast<int64_t>(k) * n / areas;
    end = Align(static_cast<int>(s)) + Align(static_cast<int>(w));
    start = k <= 0 ? Align(0)
                   : Align(static_cast<int>(static_cast<int64_t>(k - 1) * n / areas)) + Align(static_cast<int>(w));
}

void CDivideCalc::SetStartEndPixel(int n) {
    int start = 0, end = 0;
    CalcStartEndPixel(m_AreaIndex, n, start, end);
    // Rounding can move a border past the line and the division can leave a rest, so the end is
    // capped and the last area takes all up to n.
    end = std::min(end, n);
    if (m_AreaIndex >= m_NrAreas - 1)
        end = n;
    start = std::clamp(start, 0, end);
    m_StartPixel = start;
    m_EndPixel = end;
    if (g_LogLevel > 2 && m_pLog)
        m_pLog->WriteLine("CDivideCalc : m_AreaIndex: " + std::to_string(m_AreaIndex) + ", m_NrAreas: " +
                          std::to_string(m_NrAreas) + ", m_StartPixel: " + std::to_string(m_StartPixel) +
                          ", m_EndPixel: " + std::to_string(m_EndPixel) + ", m_Alignment: " +
                          std::to_string(m_Alignment));
}
