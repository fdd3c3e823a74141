// A ring of buffers with one producer and one consumer (CBufferSystem), and
// the semaphore that orders them (CNamedSemaphore).
//
// The semaphores are in-process; their names ("FreeBuffersSemaphore_
// BufferSystem_<ID>_<pid>" ...) are kept for the log. Waits have no time-out
// in the data path; the bounded variants (...Wait with milliseconds) are for
// the stop and error paths, so a reader or writer whose partner failed comes
// back with null instead of hanging. Bounded waits follow the process clock
// (platform/clock.h): under a manual clock a wait that cannot be satisfied at
// once advances the clock by its time-out and fails.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "pipeline/base/unit.h"
#include "pipeline/buffers/buffer.h"
#include "data/im_par.h"

class CSharedMemory;

class CNamedSemaphore {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
    CNamedSemaphore() = default;
    ~CNamedSemaphore() { Close(); }
    CNamedSemaphore(const CNamedSemaphore&) = delete;
    CNamedSemaphore& operator=(const CNamedSemaphore&) = delete;

    bool Create(int32_t initialCount, int32_t maximumCount, const std::string& name);
    // True when it held a semaphore.
    bool Close();
    // True when obtained; false on time-out or when not created.
    bool Wait(uint32_t timeoutMs = kInfinite);
    // False when not created or when the count would pass the maximum.
    bool Release();
    // Stop path: every waiter, now and later, comes back without the
    // semaphore until it is created again.
    void Abort();
    bool IsAborted() const { return m_aborted.load(); }

    bool IsCreated() const { return m_created; }
    const std::string& Name() const { return m_name; }
    int32_t MaximumCount() const { return m_maximumCount; }
    int32_t InitialCount() const { return m_initialCount; }
    int32_t Count() const { return m_count.load(); }

private:
    int32_t m_maximumCount = 0;
    int32_t m_initialCount = 0;
    std::string m_name;
    bool m_created = false;
    std::unique_ptr<std::counting_semaphore<>> m_handle;
    std::atomic<int32_t> m_count{0};
    std::atomic<bool> m_aborted{false};
};

class CBufferSystem : public CUnit {
public:
    static constexpr uint32_t kInfinite = CNamedSemaphore::kInfinite;

    CBufferSystem(CLog* log, const char* namePrefix);
    ~CBufferSystem() override;

    void SetSharedMemory(CSharedMemory* shared) { m_pSharedMemory = shared; }
    void Init(bool is16Bit, int nrBuffers, int bufferSize);
    void SetSize(int nrBuffers, int bufferSize);
    void Reset();

    void LogState() override;
    tBuffer* AllocateWriteBuffer() override;
    void SubmitWriteBuffer() override;
    tBuffer* AllocateReadBuffer(int reader) override;
    void SubmitReadBuffer() override;
    // Stop path: producer and consumer waits, now and later, come back with
    // null until the next Reset.
    void Abort();
    // Bounded variants: null when no buffer came within the time.
    tBuffer* AllocateWriteBufferWait(uint32_t timeoutMs);
    tBuffer* AllocateReadBufferWait(int reader, uint32_t timeoutMs);
    tBuffer* AllocateWriteBufferWithin(uint32_t timeoutMs) override { return AllocateWriteBufferWait(timeoutMs); }
    // Only when allowed, only the current write buffer (writer's thread) or
    // the current read buffer (reader's thread).
    bool ExchangeWriteBlock(tBuffer* buffer, unsigned char*& block, int32_t capacity) override;
    bool ExchangeReadBlock(tBuffer* buffer, unsigned char*& block, int32_t capacity) override;
    // Every buffer gets its own block back (the pool frees only those).
    void ReturnBlocks() override;
    void AllowExchange(bool on) { m_bExchange = on; }
    const unsigned char* OwnBlock(int i) const {
        return i >= 0 && static_cast<size_t>(i) < m_Own.size() ? m_Own[static_cast<size_t>(i)] : nullptr;
    }
    tBuffer* AllocateReadBufferWithin(int reader, uint32_t timeoutMs) override {
        return AllocateReadBufferWait(reader, timeoutMs);
    }

    // For the owner (SetMaxNrLines): limit to fewer buffers, keeping the array.
    void SetSavedNrBuffers(int count) { m_SavedNrBuffers = count; }
    int SavedNrBuffers() const { return m_SavedNrBuffers; }

    int ID() const { return m_ID; }
    const char* NamePrefix() const { return m_NamePrefix; }
    int CurrentWrite() const { return m_CurrentWrite; }
    int CurrentRead() const { return m_CurrentRead; }
    int LastWriteNr() const { return m_LastWriteNr.load(); }
    int LastReadNr() const { return m_LastReadNr.load(); }
    int NrBuffers() const { return m_NrBuffers; }
    int BufferSize() const { return m_BufferSize; }
    tBuffer* Buffers() { return m_pBuffer; }
    int MaxDifference() const { return m_MaxDifference.load(); }
    int FillDifference() const { return m_FillDifference.load(); }
    bool Is16Bit() const { return m_b16Bit; }
    void Set16Bit(bool on) { m_b16Bit = on; }
    pipral::CImPar& ImPar() { return m_ImPar; }
    const CNamedSemaphore& FreeSemaphore() const { return m_SemaphoreFreeBuffers; }
    const CNamedSemaphore& FilledSemaphore() const { return m_SemaphoreFilledBuffers; }

private:
    void FreeBuffers();
    bool Exchange(int current, tBuffer* buffer, unsigned char*& block, int32_t capacity);
    void CreateSemaphores();
    static void ResetRecord(tBuffer& b);
    tBuffer* TakeWrite(uint32_t timeoutMs);
    tBuffer* TakeRead(uint32_t timeoutMs);

    CSharedMemory* m_pSharedMemory = nullptr;  // not owned
    std::vector<unsigned char*> m_Own;         // each record's own block
    bool m_bExchange = false;
    int m_ID;
    tBuffer* m_pBuffer = nullptr;
    int m_NrBuffers = -1;
    int m_SavedNrBuffers = -1;
    int m_BufferSize = -1;
    int m_InitialCountFreeBuffers = 0;
    int m_InitialCountFilledBuffers = 0;
    CNamedSemaphore m_SemaphoreFreeBuffers;
    CNamedSemaphore m_SemaphoreFilledBuffers;
    int m_CurrentWrite = -1;
    int m_CurrentRead = -1;
    bool m_bFirstWriteDone = false;
    bool m_bFirstReadDone = false;
    std::atomic<int> m_FillDifference{0};
    std::atomic<int> m_MaxDifference{0};
    bool m_b16Bit = false;
    pipral::CImPar m_ImPar;
    char m_NamePrefix[32] = {};
    double m_FirstWriteTime = 0, m_LastWriteTime = 0, m_FirstReadTime = 0, m_LastReadTime = 0;
    std::atomic<int> m_LastReadNr{-1};
    std::atomic<int> m_LastWriteNr{-1};
};
