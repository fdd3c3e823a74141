/*
 * Passes buffers round a ring from one writer to one reader, with two counting semaphores that
 * make a side wait. The writer takes a count from the free semaphore, fills the record and raises
 * the filled one on submit; the reader does the reverse. Sizing allocates the records and closes
 * the semaphores, and a reset creates them and rewinds both positions, so a reset must follow each
 * sizing before a buffer can be taken. Each side moves its own index, while the sequence numbers
 * and the fill level are atomics that both may read. A record's memory can be swapped for a
 * caller's block, so the pool keeps a list of the blocks it owns.
 */
#include "pipeline/buffers/buffer_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pipeline/base/host.h"
#include "pipeline/base/log.h"
#include "pipeline/base/shared_memory.h"
#include "pipeline/base/utilities.h"
#include "platform/clock.h"
#include "platform/process.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

namespace {
// Gives each pool in the process its own number, which keeps the semaphore names of different
// pools apart.
std::atomic<int> g_nextPoolId{0};

// Under the address sanitizer a buffer given back by its reader is poisoned
// until a writer takes it again: whoever still reads or writes it through an
// old pointer is reported. Buffers of a memory area need not start on the
// sanitizer's 8-byte granules, and a granule shared with the neighbour can
// not be half poisoned: only the whole granules inside the buffer are.
void Poison(tBuffer& b, bool on) {
#if defined(ASAN_POISON_MEMORY_REGION)
    const int32_t size = b.lBufferSize;
    if (!b.pData || size <= 0)
        return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(b.pData);
    const uintptr_t end = begin + static_cast<uintptr_t>(size);
    if (on) {
        // The start is rounded up and the end down. A buffer of 32 bytes at 0x1003 ends at 0x1023,
        // so 0x1008 to 0x1020 is poisoned, 24 bytes. A buffer without a whole granule inside stays
        // open.
        const uintptr_t first = (begin + 7) & ~uintptr_t{7};
        const uintptr_t last = end & ~uintptr_t{7};
        if (last > first)
            ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(first), last - first);
    } else {
        ASAN_UNPOISON_MEMORY_REGION(b.pData, static_cast<size_t>(size));
    }
#else
    (void)b;
    (void)on;
#endif
}
}

// ---------------------------------------------------------------------------

bool CNamedSemaphore::Create(int32_t initialCount, int32_t maximumCount, const std::string& name) {
    // Closing comes before the check, so a refused Create leaves no semaphore behind, not the
    // former one.
    Close();
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return false;
    m_handle = std::make_unique<std::counting_semaphore<>>(initialCount);
    m_initialCount = initialCount;
    m_maximumCount = maximumCount;
    // A copy of the count is kept because the standard semaphore has no way to read its own.
    m_count = initialCount;
    m_name = name.substr(0, 259);
    m_aborted = false;
    m_created = true;
    return true;
}

// No thread may still be waiting here, since the handle is destroyed.
bool CNamedSemaphore::Close() {
    const bool had = m_created;
    m_handle.reset();
    m_created = false;
    m_initialCount = m_maximumCount = 0;
    m_count = 0;
    m_name.clear();
    return had;
}

bool CNamedSemaphore::Wait(uint32_t timeoutMs) {
    if (!m_created)
        return false;
    bool got;
    if (timeoutMs == kInfinite) {
        m_handle->acquire();
        got = true;
    } else if (plat::CurrentClock().IsManual()) {
        // Under a manual clock the one try decides. The sleep only lets the time-out pass; the
        // handle is not tried again after it.
        got = m_handle->try_acquire();
        if (!got)
            plat::SleepMs(timeoutMs);
    } else {
        got = m_handle->try_acquire_for(std::chrono::milliseconds(timeoutMs));
    }
    if (!got)
        return false;
    // The flag is looked at after the handle was obtained, so an abort also refuses a count that
    // was really available. m_count stays as it is, because the abort's extra wake-up was never
    // counted in it.
    if (m_aborted.load()) {
        m_handle->release();  // pass the wake-up on to the next waiter
        return false;
    }
    --m_count;
    return true;
}

// One extra wake-up is enough for any number of waiters: with three blocked threads the first
// wakes, sees the flag and releases again, which wakes the second, and so on. The exchange lets
// only the first call add it.
void CNamedSemaphore::Abort() {
    if (!m_created || m_aborted.exchange(true))
        return;
    m_handle->release();
}

bool CNamedSemaphore::Release() {
    if (!m_created)
        return false;
    int32_t count = m_count.load();
    // The place is reserved in m_count before the handle is released, so two releases at once can
    // not pass the maximum together. A failed exchange reloads the count and the limit is tested
    // again.
    do {
        if (count >= m_maximumCount)
            return false;
    } while (!m_count.compare_exchange_weak(count, count + 1));
    m_handle->release();
    return true;
}

// ---------------------------------------------------------------------------

CBufferSystem::CBufferSystem(CLog* log, const char* namePrefix) : CUnit(log), m_ID(g_nextPoolId++) {
    std::snprintf(m_NamePrefix, sizeof m_NamePrefix, "%s", namePrefix ? namePrefix : "");
}

CBufferSystem::~CBufferSystem() { FreeBuffers(); }

// Clears only the result and scan fields. The memory, its size, lNrUsed, Nr and LineInfo are left
// to the callers, which treat them differently.
void CBufferSystem::ResetRecord(tBuffer& b) {
    b.bLastBuffer = false;
    b.ReturnVal = 0;
    b.ErrVal = 0;
    b.ScanStartSeconds = -1.0;
    b.NrLineDelayLinesRewind = 0;
    b.UsedExposuresPerLine = -1;
}

// A count or size of zero or less only stores the bit depth and leaves the present buffers alone.
void CBufferSystem::Init(bool is16Bit, int nrBuffers, int bufferSize) {
    m_b16Bit = is16Bit;
    if (nrBuffers > 0 && bufferSize > 0)
        SetSize(nrBuffers, bufferSize);
}

// Neither side may hold or wait for a buffer during this call: the records and semaphores they use
// are destroyed.
void CBufferSystem::SetSize(int nrBuffers, int bufferSize) {
    if (m_pBuffer && m_BufferSize >= 65536)
        m_pLog->WriteLine("*** WARNING in CBufferSystem::SetSize. Reallocation");
    FreeBuffers();
    if (g_LogLevel > 2)
        m_pLog->WriteLine("CBufferSystem::SetSize, ID: " + std::to_string(m_ID) + ", lNrBuffers : " +
                          std::to_string(nrBuffers) + " ,lBufferSize : " + std::to_string(bufferSize));
    m_NrBuffers = std::max(nrBuffers, 0);
    m_BufferSize = bufferSize;
    // The array may hold more records than the ring uses. With 9 saved and a count of 1, nine
    // records get memory but only record 0 goes round.
    const int records = std::max(m_NrBuffers, m_SavedNrBuffers);
    if (records > 0) {
        m_pBuffer = new tBuffer[static_cast<size_t>(records)];
        // The array comes uninitialised, and ResetRecord does not touch LineInfo, lNrUsed or Nr.
        std::memset(static_cast<void*>(m_pBuffer), 0, sizeof(tBuffer) * static_cast<size_t>(records));
    }
    if (g_LogLevel > 2)
        m_pLog->WriteLine("SetSize: m_NrBuffers: " + std::to_string(m_NrBuffers));
    for (int i = 0; i < records; ++i) {
        // The name is the prefix and the index, such as "Pool0". The shared area finds blocks by
        // name, so sizing again with the same size gets the same blocks.
        std::string name = m_NamePrefix + std::to_string(i);
        name.resize(std::min<size_t>(name.size(), 35));
        const uint64_t size = bufferSize > 0 ? static_cast<uint64_t>(bufferSize) : 0;
        tBuffer& b = m_pBuffer[i];
        // Without a shared area a size of zero still gets one byte from the heap, so pData is not
        // null.
        if (m_pSharedMemory)
            b.pData = m_pSharedMemory->GetMemory(size, name.c_str());
        else
            b.pData = new unsigned char[size ? size : 1];
        unsigned char* const own = b.pData;  // the record is packed: no reference to its field
        // Entry i belongs to record i, and the length of this list is the real length of the
        // array.
        m_Own.push_back(own);
        ResetRecord(b);
        b.lBufferSize = bufferSize;
    }
    m_CurrentWrite = m_CurrentRead = -1;
    m_FillDifference = 0;
    m_MaxDifference = 0;
}

void CBufferSystem::FreeBuffers() {
    // Every record the array was made with: the counts may have changed
    // since (a limit saves the current count, a second one saves 1).
    const int records = static_cast<int>(m_Own.size());
    // Must come before the list is cleared and any block is freed. After an exchange a record may
    // hold a caller's block, which would be freed here while the pool's own block was lost.
    ReturnBlocks();
    m_Own.clear();
    if (m_pBuffer) {
        for (int i = 0; i < records; ++i) {
            tBuffer& b = m_pBuffer[i];
            Poison(b, false);
            // A local copy is passed because the field of a packed record may not be aligned for a
            // pointer to it.
            unsigned char* data = b.pData;
            DeleteNotSharedMemory(m_pSharedMemory, &data);
            b.pData = nullptr;
            ResetRecord(b);
        }
        delete[] m_pBuffer;
        m_pBuffer = nullptr;
    }
    m_NrBuffers = 0;
    for (CNamedSemaphore* s : {&m_SemaphoreFreeBuffers, &m_SemaphoreFilledBuffers}) {
        if (s->IsCreated()) {
            if (g_LogLevel > 3)
                m_pLog->WriteLine("  Deleting semaphores");
            s->Close();
        }
    }
}

// All buffers start free and none filled. From then on free, filled and held buffers add up to
// m_NrBuffers, so neither semaphore needs a higher maximum.
void CBufferSystem::CreateSemaphores() {
    m_InitialCountFreeBuffers = m_NrBuffers;
    m_InitialCountFilledBuffers = 0;
    if (m_NrBuffers <= 0)
        return;
    if (m_SemaphoreFreeBuffers.IsCreated() && !m_SemaphoreFreeBuffers.Close() && g_LogLevel > 0)
        m_pLog->WriteLine("m_SemaphoreFreeBuffers.Close failed");
    if (m_SemaphoreFilledBuffers.IsCreated() && !m_SemaphoreFilledBuffers.Close() && g_LogLevel > 0)
        m_pLog->WriteLine("m_SemaphoreFilledBuffers.Close failed");
    const std::string suffix = std::to_string(m_ID) + "_" + std::to_string(plat::CurrentProcessId());
    m_SemaphoreFreeBuffers.Create(m_NrBuffers, m_NrBuffers, "FreeBuffersSemaphore_BufferSystem_" + suffix);
    m_SemaphoreFilledBuffers.Create(0, m_NrBuffers, "FilledBuffersSemaphore_BufferSystem_" + suffix);
    if (g_LogLevel > 3) {
        m_pLog->WriteLine("m_SemaphoreFreeBuffers: m_InitialCountFreeBuffers: " +
                          std::to_string(m_InitialCountFreeBuffers) + " (" + m_SemaphoreFreeBuffers.Name() + ")");
        m_pLog->WriteLine("m_SemaphoreFilledBuffers: m_InitialCountFilledBuffers: " +
                          std::to_string(m_InitialCountFilledBuffers) + " (" + m_SemaphoreFilledBuffers.Name() + ")");
    }
}

// Starts a new run on the same memory and also ends an abort, since the semaphores are created
// anew. No thread may be inside a wait at this time.
void CBufferSystem::Reset() {
    CreateSemaphores();
    // Both positions start before the first record, so the first take on either side gives record
    // 0.
    m_CurrentWrite = m_CurrentRead = -1;
    m_FillDifference = 0;
    m_MaxDifference = 0;
    m_bFirstWriteDone = m_bFirstReadDone = false;
    for (int i = 0; i < m_NrBuffers; ++i) {
        tBuffer& b = m_pBuffer[i];
        Poison(b, false);
        ResetRecord(b);
        b.lNrUsed = 0;
        b.Nr = -1;
        std::memset(b.LineInfo, 0, sizeof b.LineInfo);
    }
    // Both numberings restart together; the reader's check of Nr relies on it.
    m_LastReadNr = -1;
    m_LastWriteNr = -1;
}

void CBufferSystem::LogState() {
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("BufferSystem : ");
        m_pLog->WriteLine("NrBuffers : " + std::to_string(m_NrBuffers));
        m_pLog->WriteLine("BufferSize : " + std::to_string(m_BufferSize));
    }
}

void CBufferSystem::Abort() {
    m_SemaphoreFreeBuffers.Abort();
    m_SemaphoreFilledBuffers.Abort();
}

tBuffer* CBufferSystem::TakeWrite(uint32_t timeoutMs) {
    if (m_NrBuffers <= 0 || !m_pBuffer)
        return nullptr;
    // The next index is only stored once the wait succeeded, so a time-out does not skip a record.
    // With 10 buffers, index 9 is followed by 0.
    const int index = m_CurrentWrite + 1 >= m_NrBuffers ? 0 : m_CurrentWrite + 1;
    if (!m_bFirstWriteDone && g_LogLevel > 3)
        m_pLog->WriteLine("  First request for allocate write buffer : " + std::to_string(index));
    if (!m_SemaphoreFreeBuffers.Wait(timeoutMs))
        return nullptr;
    m_CurrentWrite = index;
    // Numbers do not wrap with the ring: in a ring of 10 the eleventh write gets number 10 in
    // record 0.
    const int nr = ++m_LastWriteNr;
    tBuffer& b = m_pBuffer[index];
    Poison(b, false);
    ResetRecord(b);
    // LineInfo and the data bytes are not cleared here and still hold what the previous use left.
    b.lNrUsed = 0;
    b.Nr = nr;
    return &b;
}

// Swaps two pointers and copies no data. The capacities must be equal because lBufferSize stays as
// it is and has to be true for the new block too.
bool CBufferSystem::Exchange(int current, tBuffer* buffer, unsigned char*& block, int32_t capacity) {
    if (!m_bExchange || !m_pBuffer || current < 0 || current >= m_NrBuffers || buffer != &m_pBuffer[current] ||
        !block || !buffer->pData || capacity <= 0 || capacity != buffer->lBufferSize)
        return false;
    unsigned char* const lent = buffer->pData;  // packed record: no reference to the field
    buffer->pData = block;
    block = lent;
    return true;
}

void CBufferSystem::ReturnBlocks() {
    if (!m_pBuffer)
        return;
    for (size_t i = 0; i < m_Own.size(); ++i) {
        // Opened before the pointer is replaced: the block in the record may be a caller's, and it
        // would otherwise go back poisoned.
        Poison(m_pBuffer[i], false);
        m_pBuffer[i].pData = m_Own[i];
    }
}

// To be called between taking the buffer and submitting it, as the index still names the record
// after the submit.
bool CBufferSystem::ExchangeWriteBlock(tBuffer* buffer, unsigned char*& block, int32_t capacity) {
    return Exchange(m_CurrentWrite, buffer, block, capacity);
}

bool CBufferSystem::ExchangeReadBlock(tBuffer* buffer, unsigned char*& block, int32_t capacity) {
    return Exchange(m_CurrentRead, buffer, block, capacity);
}

// Without a time-out, null means an empty pool, an abort or an exception, not a slow reader.
tBuffer* CBufferSystem::AllocateWriteBuffer() { return AllocateWriteBufferWait(kInfinite); }

tBuffer* CBufferSystem::AllocateWriteBufferWait(uint32_t timeoutMs) {
    try {
        return TakeWrite(timeoutMs);
    } catch (...) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine("  Error in CBufferSystem::AllocateWriteBuffer");
        return nullptr;
    }
}

void CBufferSystem::SubmitWriteBuffer() {
    try {
        if (m_CurrentWrite < 0 || !m_pBuffer)
            return;
        if (!m_bFirstWriteDone) {
            m_bFirstWriteDone = true;
            if (g_LogLevel > 3)
                m_FirstWriteTime = GetNrSeconds();
        }
        tBuffer& b = m_pBuffer[m_CurrentWrite];
        if (g_LogLevel > 0) {
            const int lastWrite = m_LastWriteNr.load();
            const int lastRead = m_LastReadNr.load();
            // A mismatch means that the record's number was changed after it was handed out. It is
            // only logged, and the buffer is passed on all the same.
            if (b.Nr != lastWrite)
                m_pLog->WriteRaw("ERROR --- m_pBuffer[m_CurrentWrite].Nr: " + std::to_string(b.Nr) +
                                 ", m_LastWriteNr: " + std::to_string(lastWrite) + "\n");
            if (lastWrite < lastRead)
                m_pLog->WriteRaw("ERROR --- m_LastWriteNr: " + std::to_string(lastWrite) +
                                 " < m_LastReadNr: " + std::to_string(lastRead) + "\n");
        }
        // Copied before the release. After it the reader owns the record, and it may even come
        // round to be written again.
        const bool last = b.bLastBuffer;
        const int index = m_CurrentWrite;
        // This release hands over the contents as well: what was written before it is visible to
        // the reader whose wait it satisfies.
        m_SemaphoreFilledBuffers.Release();
        // Counted after the release, so a quick reader may count down first. The value is a
        // statistic and orders nothing.
        const int difference = ++m_FillDifference;
        int max = m_MaxDifference.load();
        // Raises the maximum only. A failed exchange reloads max, and the loop ends as soon as the
        // stored value is at least this difference.
        while (difference > max && !m_MaxDifference.compare_exchange_weak(max, difference)) {
        }
        if (last && g_LogLevel > 3) {
            m_LastWriteTime = GetNrSeconds();
            m_pLog->WriteLine("  Released last write buffer : " + std::to_string(index));
            m_pLog->WriteLine("  Time it took to write buffers : " + std::to_string(m_LastWriteTime - m_FirstWriteTime) +
                              ", ID : " + std::to_string(m_ID));
        }
    } catch (...) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine("  Error in CBufferSystem::SubmitWriteBuffer");
    }
}

tBuffer* CBufferSystem::TakeRead(uint32_t timeoutMs) {
    if (m_NrBuffers <= 0 || !m_pBuffer)
        return nullptr;
    // As on the write side, the index is stored only after a successful wait.
    const int index = m_CurrentRead + 1 >= m_NrBuffers ? 0 : m_CurrentRead + 1;
    if (!m_bFirstReadDone && g_LogLevel > 3)
        m_pLog->WriteLine("  First request for allocate read buffer : " + std::to_string(index));
    if (!m_SemaphoreFilledBuffers.Wait(timeoutMs))
        return nullptr;
    m_CurrentRead = index;
    const int nr = ++m_LastReadNr;
    tBuffer& b = m_pBuffer[index];
    if (g_LogLevel > 0) {
        const int lastWrite = m_LastWriteNr.load();
        // Both sides walk the ring in the same order and count from 0 after a reset, so the n-th
        // read must find the number of the n-th write.
        if (b.Nr != nr)
            m_pLog->WriteRaw("ERROR --- m_pBuffer[m_CurrentRead].Nr: " + std::to_string(b.Nr) +
                             ", m_LastReadNr: " + std::to_string(nr) + "\n");
        // The writer may be ahead, say 5 against 2, but a filled buffer can not have a number that
        // was not yet given out.
        if (lastWrite < nr)
            m_pLog->WriteRaw("ERROR --- m_LastReadNr: " + std::to_string(nr) + " > m_LastWriteNr: " +
                             std::to_string(lastWrite) + "\n");
    }
    return &b;
}

tBuffer* CBufferSystem::AllocateReadBuffer(int reader) { return AllocateReadBufferWait(reader, kInfinite); }

// The reader's number is ignored, because the ring has a single read position.
tBuffer* CBufferSystem::AllocateReadBufferWait(int, uint32_t timeoutMs) {
    try {
        return TakeRead(timeoutMs);
    } catch (...) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine("  Error in CBufferSystem::AllocateReadBuffer");
        return nullptr;
    }
}

void CBufferSystem::SubmitReadBuffer() {
    try {
        if (m_CurrentRead < 0 || !m_pBuffer)
            return;
        if (!m_bFirstReadDone) {
            m_bFirstReadDone = true;
            if (g_LogLevel > 3)
                m_FirstReadTime = GetNrSeconds();
        }
        tBuffer& b = m_pBuffer[m_CurrentRead];
        // Read before the release, since the next writer clears this flag when it takes the
        // record.
        const bool last = b.bLastBuffer;
        const int index = m_CurrentRead;
        // Must come before the release. Afterwards a writer may already have opened and be filling
        // the buffer, and poisoning would then hit its valid writes.
        Poison(b, true);
        m_SemaphoreFreeBuffers.Release();
        --m_FillDifference;
        if (last && g_LogLevel > 3) {
            m_LastReadTime = GetNrSeconds();
            m_pLog->WriteLine("  Released last read buffer : " + std::to_string(index));
            m_pLog->WriteLine("  Time it took to read buffers : " + std::to_string(m_LastReadTime - m_FirstReadTime) +
                              ", ID : " + std::to_string(m_ID));
            m_pLog->WriteLine("    buffer ID : " + std::to_string(m_ID) + ", m_MaxDifference : " +
                              std::to_string(m_MaxDifference.load()));
        }
    } catch (...) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine("  Error in CBufferSystem::SubmitReadBuffer");
    }
}
