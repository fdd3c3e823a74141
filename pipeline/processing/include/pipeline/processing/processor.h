// One worker thread of the image pipeline: an input pool, an ordered list of
// stages and a thread that runs each filled buffer of its pool through the
// stages in use and hands the result to the next unit.
//
// The thread ends by itself after the last buffer of a scan; Stop ends it in
// the middle of a scan (the pool's waits are released) and the destructor
// stops it before anything is freed. A thread that can not be started, and a
// stage that fails, end the scan with an error buffer at the reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/base/unit.h"
#include "pipeline/buffers/buffer_system.h"
#include "pipeline/processing/work_thread.h"

class CCalculation;
class CSharedMemory;
namespace pipral {
class IScannerData;
}
using pipral::CImPar;
using pipral::CLineMask;
using pipral::IScannerData;

// Buffer counts Pipral.ini may give a pool ([BUFFERING_SYSTEM] with OVERRULE):
// a pool without a buffer never hands one out, so the scan would wait for
// ever; beyond ten times the defaults a pool only takes memory (each buffer
// holds a whole transfer or three of the longest lines).
constexpr int kMinIniPoolBuffers = 1;
constexpr int kMaxIniPoolBuffers = 100;

class CProcessor : public CUnit {
public:
    static constexpr uint32_t kDefaultStopWaitMs = 10000;

    CProcessor(const char* name, int id, CLog* log);
    ~CProcessor() override;
    CProcessor(const CProcessor&) = delete;
    CProcessor& operator=(const CProcessor&) = delete;

    void AddCalculation(CCalculation* stage);  // owned from now on
    void InitBuffers(IScannerData* data, bool calc16Bit, int nrStartBuffers, int startBufferSize,
                     CSharedMemory* shared, int memoryMode);
    void SetupCalculations(IScannerData* data, bool input16Bit, bool calc16Bit, bool& active16Bit, int calcMode,
                           bool output16Bit, int memoryMode, bool onlyBitModes = false);
    bool EnableCalculations(const unsigned char enable[32]);
    // Each stage's successor becomes the next stage of the list again (the
    // last one's the processor's next unit).
    void ResetCalculationLinks();
    void SetMaxNrLines(int n);

    void LogState() override;
    int SetupForScan(CImPar& imPar, CLineMask* lineMask) override;
    int QuickSetupForScan() override;
    int SetOddEvenPixels(int type, unsigned char* list, int length) override;
    void Start() override;
    // Ends a running thread (waits at most the stop bound); always true.
    // Its waits on this processor's pool are released; a thread waiting on a
    // later pool is released by that pool's owner, so a chain first calls
    // RequestStop on every processor and then Stop.
    bool Stop();
    // Releases the thread's waits on this processor's pool without waiting.
    void RequestStop();
    tBuffer* AllocateWriteBuffer() override { return m_BufferSystem.AllocateWriteBuffer(); }
    void SubmitWriteBuffer() override { m_BufferSystem.SubmitWriteBuffer(); }
    tBuffer* AllocateReadBuffer(int reader) override { return m_BufferSystem.AllocateReadBuffer(reader); }
    void SubmitReadBuffer() override { m_BufferSystem.SubmitReadBuffer(); }
    bool ExchangeWriteBlock(tBuffer* buffer, unsigned char*& block, int32_t capacity) override {
        return m_BufferSystem.ExchangeWriteBlock(buffer, block, capacity);
    }
    bool ExchangeReadBlock(tBuffer* buffer, unsigned char*& block, int32_t capacity) override {
        return m_BufferSystem.ExchangeReadBlock(buffer, block, capacity);
    }
    // The pool's and every stage's own blocks back.
    void ReturnBlocks() override;
    tBuffer* AllocateWriteBufferWithin(uint32_t timeoutMs) override {
        return m_BufferSystem.AllocateWriteBufferWait(timeoutMs);
    }
    tBuffer* AllocateReadBufferWithin(int reader, uint32_t timeoutMs) override {
        return m_BufferSystem.AllocateReadBufferWait(reader, timeoutMs);
    }

    void SetNextUnit(CUnit* next);
    CUnit* NextUnit() const { return m_pNext; }
    void SetRigid(bool rigid) { m_bRigid = rigid; }
    bool IsRigid() const { return m_bRigid; }
    void SetStopWaitMs(uint32_t ms) { m_stopWaitMs = ms; }

    int ID() const { return m_ID; }
    int NrActiveCalc() const { return m_NrActiveCalc; }
    CCalculation* FirstCalc() const { return m_pFirstCalc; }
    CCalculation* EntryCalc() const { return m_pEntry; }
    // The last stage in use (null when none).
    CCalculation* LastActiveCalc() const;
    // The current successor of a stage of this processor (null for others).
    CUnit* SuccessorOf(const CCalculation* stage) const;
    const std::vector<std::unique_ptr<CCalculation>>& Calculations() const { return m_stages; }
    CBufferSystem& BufferSystem() { return m_BufferSystem; }
    CWorkThread& Thread() { return m_thread; }
    bool IsRunning() const { return m_thread.IsRunning(); }
    bool StartFailed() const { return m_startFailed; }

private:
    void ReadAndProcess();
    void DeliverErrorBuffer();
    void SetLink(size_t index, CUnit* successor);
    size_t IndexOf(const CCalculation* stage) const;
    void ChooseEntry();

    int m_ID;
    CBufferSystem m_BufferSystem;
    std::vector<std::unique_ptr<CCalculation>> m_stages;
    std::vector<CUnit*> m_links;  // the current successor of each stage
    CCalculation* m_pFirstCalc = nullptr;
    CCalculation* m_pEntry = nullptr;
    CUnit* m_pNext = nullptr;
    bool m_bRigid = false;
    int m_NrActiveCalc = 0;
    bool m_bEndOfScan = false;
    bool m_startFailed = false;
    std::atomic<bool> m_stopping{false};
    uint32_t m_stopWaitMs = kDefaultStopWaitMs;
    CWorkThread m_thread;
};

// The result code the error buffer of a failed processor carries (the
// pipeline's error 1000).
int32_t ProcessorErrorCode();
