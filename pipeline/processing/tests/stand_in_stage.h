// A stand-in stage of a given kind: records the thread it runs on, passes
// each buffer on unchanged (to the next stage, or into the next pool) and
// can be told to fail.
#pragma once
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/calc/calculation.h"

// Process runs on a processor's thread while the test looks on, so the counter and the hold flag
// are atomic and the names are kept under a mutex. The plain fields failAt and appendTag have to
// be set before the thread starts.
class CStandInStage : public CCalculation {
public:
    CStandInStage(CLog* log, int kind, std::string tag) : CCalculation(log), m_tag(std::move(tag)) { m_Type = kind; }
    std::string StateLabel() override { return "CStandInStage:" + m_tag; }
    void IndividualInit(bool) override {}
    int IndividualSetupForScan(pipral::CLineMask*) override { return 0; }
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int) override {}
    void IndividualSetBitModes() override {}
    bool IndividualProcessor(unsigned char*, bool, bool&) override { return false; }

    void Process(tBuffer* in) override {
        {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard<std::mutex> lock(m_mutex);
            threadNames.emplace_back(name);
        }
        // Counted before the hold and the failure, so a test that sees 1 knows the stage is inside
        // its first Process call.
        ++processed;
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // With failAt 1 this throws when the count reaches 2. An empty buffer at that place does
        // not fail.
        if (failAt >= 0 && processed.load() == failAt + 1 && in && in->lNrUsed > 0)
            throw std::runtime_error("stand-in stage failed");
        CUnit* next = Next();
        if (!next)
            return;
        // A following stage gets the same buffer on the same thread; any other unit is treated as
        // a pool and gets a copy.
        if (dynamic_cast<CCalculation*>(next)) {
            next->Process(in);
            return;
        }
        tBuffer* out = next->AllocateWriteBuffer();
        // A pool that gives no buffer ends the pass here, and the input is dropped.
        if (!out)
            return;
        const int32_t used = in->lNrUsed, cap = out->lBufferSize;
        // Cut to the target's size: 80 bytes into a buffer of 64 leave 64.
        const int32_t n = used < cap ? used : cap;
        if (n > 0)
            std::memcpy(out->pData, in->pData, static_cast<size_t>(n));
        // Adds 1 to the last byte, wrapping from 255 to 0, so that a pass through this stage shows
        // in the data.
        if (n > 0 && appendTag)
            out->pData[n - 1] = static_cast<unsigned char>(out->pData[n - 1] + 1);
        out->lNrUsed = n;
        out->bLastBuffer = in->bLastBuffer;
        out->ReturnVal = in->ReturnVal;
        out->ErrVal = in->ErrVal;
        next->SubmitWriteBuffer();
    }
    int Kind() { return GetType(); }
    void SetSeconds(double s) { m_NrPerformanceSeconds = s; }

    std::vector<std::string> Names() {
        // Returns a copy made under the lock, so the caller can walk it while the stage still adds
        // names.
        std::lock_guard<std::mutex> lock(m_mutex);
        return threadNames;
    }
    std::atomic<int> processed{0};
    int failAt = -1;  // the buffer (0-based) at which Process throws
    std::atomic<bool> hold{false};  // Process waits while set
    bool appendTag = false;

private:
    std::string m_tag;
    std::mutex m_mutex;
    std::vector<std::string> threadNames;
};
