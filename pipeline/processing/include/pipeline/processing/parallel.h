// Worker groups of a stage (one worker per camera, all released for every
// buffer) and the division of a line into consecutive pixel areas.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/buffers/buffer_system.h"
#include "pipeline/processing/work_thread.h"

class CLog;

class CParallel {
public:
    using tPartFunction = void (*)(void* argument, int part);
    static constexpr uint32_t kEndWaitMs = 10000;

    CParallel() = default;
    ~CParallel();
    CParallel(const CParallel&) = delete;
    CParallel& operator=(const CParallel&) = delete;

    // Replaces the worker group by `n` workers named "<base>.<i>".
    void Setup(tPartFunction function, void* argument, const char* baseName, int n, CLog* log);
    // One cycle: every started worker runs its part once; returns when all
    // have finished. False when a worker is not running or its part failed
    // (threw); the other parts have run all the same.
    bool RunAll();
    int NrWorkers() const { return static_cast<int>(m_workers.size()); }
    int NrStarted() const;

    struct tWorker {
        CLog* log = nullptr;
        CWorkThread thread;
        int id = 0;
        CNamedSemaphore toDo, done;
        std::atomic<int> stop{0};
        std::atomic<int> started{0};
        std::atomic<bool> failed{false};
        tPartFunction function = nullptr;
        void* argument = nullptr;
        int part = -1;
        std::string name;
    };

private:
    void DeleteWorkers();
    static void FunctionWrapper(tWorker* worker);
    std::vector<std::unique_ptr<tWorker>> m_workers;
};

class CDivideCalc {
public:
    CDivideCalc(int areaIndex, int nrAreas, int alignment, CLog* log);
    void SetStartEndPixel(int nrPixels);
    int StartPixel() const { return m_StartPixel; }
    int EndPixel() const { return m_EndPixel; }
    int AreaIndex() const { return m_AreaIndex; }
    int NrAreas() const { return m_NrAreas; }

private:
    void CalcStartEndPixel(int areaIndex, int nrPixels, int& start, int& end) const;
    int Align(int x) const { return m_Alignment > 0 ? x - (x % m_Alignment) : x; }

    int m_AreaIndex;
    int m_NrAreas;
    int m_StartPixel = 0;
    int m_EndPixel = 0;
    int m_Alignment;
    CLog* m_pLog;
};
