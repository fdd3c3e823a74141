// The library's locks.
//
// CThreadLock: the API lock (and each scanner object's own lock); re-entrant for
// the owning thread.
//
// CNamedSemaphore: a counting semaphore; a given name is made private to the
// process by appending "_" and the process id, an empty name makes it unnamed.
// Named objects outlive their last handle (platform/named_objects.h): a name
// created again keeps its counts.
//
// CNamedLock: a lock shared by every process of the user under one name, with a
// time-out. It is owned by a thread and re-entrant for that thread: a second
// CNamedLock of the same name locked by the same thread is held at once, and the
// lock stays held until both have unlocked. Other threads and other processes
// wait. When the owning process dies while holding it, the next waiter takes it
// over (and a line is logged).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace plat {
class NamedSemaphoreObject;
class NamedMutex;
}  // namespace plat

namespace qln::lowlevel {

inline constexpr char kSpecialFlashLockName[] = "QlnLowLevel_SpecialFlashAccess";
inline constexpr uint32_t kSpecialFlashLockTimeoutMs = 120000;

class CThreadLock {
public:
    static constexpr uint32_t kNoOwner = 0;
    static constexpr uint32_t kDestroyed = 0xFFFFFFFFu;

    CThreadLock() = default;
    ~CThreadLock();
    CThreadLock(const CThreadLock&) = delete;
    CThreadLock& operator=(const CThreadLock&) = delete;

    void Lock();
    void Unlock();
    // BasicLockable, so std::lock_guard releases it on every way out.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    // Thread id of the last thread that entered (not cleared by Unlock).
    uint32_t Owner() const { return m_owner.load(std::memory_order_relaxed); }
    // True while the calling thread holds the lock (at any depth): work that
    // must wait for threads which take the lock cannot wait then.
    bool HeldByThisThread() const;

private:
    std::recursive_mutex m_mutex;
    std::atomic<uint32_t> m_owner{kNoOwner};
    std::atomic<uint32_t> m_holder{kNoOwner};  // the thread holding it now
    int m_depth = 0;                           // its depth (changed by the holder only)
};

class CNamedSemaphore {
public:
    static constexpr size_t kMaxNameLength = 259;

    CNamedSemaphore();
    ~CNamedSemaphore();
    CNamedSemaphore(const CNamedSemaphore&) = delete;
    CNamedSemaphore& operator=(const CNamedSemaphore&) = delete;

    // Closes a semaphore still held, then creates (or opens) the new one.
    // True when a handle was obtained.
    bool Create(int32_t initialCount, int32_t maximumCount, const std::string& name);
    // True when there was nothing to close or it was closed; clears name, counts
    // and the created flag.
    bool Close();
    // Adds one count; false when not open or the maximum would be passed.
    bool Release();
    // Platform wait result (kWaitObject0 when signalled, kWaitFailed when not open).
    uint32_t Wait(uint32_t ms);

    bool IsOpen() const { return m_handle != nullptr; }
    bool IsCreated() const { return m_created; }
    // The object existed before the last Create.
    bool AlreadyExisted() const { return m_existed; }
    const std::string& KernelName() const { return m_kernelName; }
    int32_t InitialCount() const { return m_initial; }
    int32_t MaximumCount() const { return m_maximum; }

private:
    int32_t m_initial = 0;
    int32_t m_maximum = 0;
    std::string m_kernelName;
    bool m_created = false;
    bool m_existed = false;
    std::unique_ptr<plat::NamedSemaphoreObject> m_handle;
};

class CNamedLock {
public:
    CNamedLock(const std::string& name, uint32_t timeoutMs);
    ~CNamedLock();  // unlocks when held
    CNamedLock(const CNamedLock&) = delete;
    CNamedLock& operator=(const CNamedLock&) = delete;

    // True when held (at once when this object already holds it); false after
    // the time-out or when the named object cannot be made.
    bool Lock();
    void Unlock();
    bool IsHeld() const { return m_held; }
    const std::string& Name() const { return m_name; }
    uint32_t TimeoutMs() const { return m_timeoutMs; }

private:
    std::string m_name;
    uint32_t m_timeoutMs;
    bool m_held = false;
    std::unique_ptr<plat::NamedMutex> m_mutex;
};

}  // namespace qln::lowlevel
