// The device lock of USB scanners (record types 1 and 5): the named mutex
// "QlnLowLevelMutex" shared by every process of the user that loads the
// library, held around one transport call. The holder's process id sits in the
// device-lock owner slot of the reservation storage so that a waiter can tell a
// dead holder from a busy one.
//
// Lock order: the device lock is the innermost lock of the library (after the
// API lock, the command lock and the reservation storage's lock). The owner slot
// is therefore written with a single atomic store, never under the storage's
// semaphore.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {
class NamedMutex;
}
class CReservationStorage;

namespace qln::lowlevel {

struct ScannerRecord;

inline constexpr char kDeviceMutexName[] = "QlnLowLevelMutex";
inline constexpr uint32_t kDeviceLockTimeoutMs = 10000;
// The open of a USB-service scanner waits its own, shorter time.
inline constexpr uint32_t kUsbServiceOpenLockMs = 5000;

// Where the holder of the device lock is recorded (the reservation storage's
// device-lock owner field; 0 when none).
class IDeviceLockOwnerSlot {
public:
    virtual ~IDeviceLockOwnerSlot() = default;
    virtual uint32_t Owner() = 0;
    virtual void SetOwner(uint32_t pid) = 0;
    // Clears the slot when it names pid; true when it did.
    virtual bool ClearIfOwner(uint32_t pid) = 0;
};

// An owner slot over a 32-bit field in (shared) memory, e.g. the reservation
// storage's block. The field must stay mapped while the slot is used.
class CMemoryOwnerSlot final : public IDeviceLockOwnerSlot {
public:
    explicit CMemoryOwnerSlot(uint32_t* field) : m_field(field) {}
    uint32_t Owner() override;
    void SetOwner(uint32_t pid) override;
    bool ClearIfOwner(uint32_t pid) override;

private:
    uint32_t* m_field;
};

// The owner slot of the process's reservation storage.
class CStorageOwnerSlot final : public IDeviceLockOwnerSlot {
public:
    explicit CStorageOwnerSlot(CReservationStorage& storage) : m_storage(storage) {}
    uint32_t Owner() override;
    void SetOwner(uint32_t pid) override;
    // Only the holder of the device lock writes its own id, so reading and
    // clearing need no compare-and-swap.
    bool ClearIfOwner(uint32_t pid) override;

private:
    CReservationStorage& m_storage;
};

// The steps that make the device mutex; tests replace them.
struct DeviceMutexSource {
    // Creates the mutex or connects to it (existed: it was there); null on failure.
    std::function<std::unique_ptr<plat::NamedMutex>(bool* existed)> create;
    // After a failed creation: does an object of the name exist?
    std::function<bool()> exists;
    // Opens the existing object by name; null on failure (errnoOut set).
    std::function<std::unique_ptr<plat::NamedMutex>(int* errnoOut)> open;
};
// The platform's named mutex "QlnLowLevelMutex".
DeviceMutexSource PlatformDeviceMutexSource();

class CDeviceLock {
public:
    // Creates or opens the named mutex (traced). Without a slot the lock still
    // works, but dead holders can only be recognised through an abandoned wait.
    explicit CDeviceLock(IDeviceLockOwnerSlot* slot, uint32_t timeoutMs = kDeviceLockTimeoutMs,
                         const DeviceMutexSource& source = PlatformDeviceMutexSource());
    ~CDeviceLock();
    CDeviceLock(const CDeviceLock&) = delete;
    CDeviceLock& operator=(const CDeviceLock&) = delete;

    bool HasMutex() const { return m_mutex != nullptr; }
    uint32_t TimeoutMs() const { return m_timeoutMs; }

    // Takes the lock for a USB command on `record` (index for traces, opName
    // the operation's name, e.g. "scanRead()"). 0 when held; -1001 when not:
    // a live holder kept it past the time-out (record untouched), or the wait
    // failed (last ASC 158, device-lost flag set).
    //
    // A holder that died while holding the lock leaves it abandoned; the waiter
    // takes it over and goes on with the lock held. A time-out while the owner
    // slot names a dead process means the slot is stale, not the lock: the
    // waiter waits one more round for the lock itself rather than running
    // without it.
    int Acquire(int index, ScannerRecord& record, const char* opName);
    // The open of a USB-service scanner: waits up to timeoutMs and names the
    // holder when it does not get the lock ("CY USB Device already owned by
    // process %d"). 0 when held; -1001 when not (record untouched).
    int AcquireForUsbServiceOpen(uint32_t timeoutMs);
    // Releases a lock taken by Acquire on this thread; clears the owner slot
    // when it names this process.
    void Release();
    // The command thread's way out after an exception: when the owner slot
    // names this process, clear it and release the mutex (traced).
    void ReleaseIfOwnedByProcess();

    IDeviceLockOwnerSlot* Slot() const { return m_slot; }

private:
    uint32_t WaitForMutex();

    IDeviceLockOwnerSlot* m_slot;
    uint32_t m_timeoutMs;
    std::unique_ptr<plat::NamedMutex> m_mutex;
};

// Holds the device lock for one scope (released on every way out, exceptions
// included).
class CDeviceLockHolder {
public:
    CDeviceLockHolder() = default;
    ~CDeviceLockHolder() { Reset(); }
    CDeviceLockHolder(const CDeviceLockHolder&) = delete;
    CDeviceLockHolder& operator=(const CDeviceLockHolder&) = delete;
    int Acquire(CDeviceLock& lock, int index, ScannerRecord& record, const char* opName) {
        int rc = lock.Acquire(index, record, opName);
        if (rc == 0)
            m_lock = &lock;
        return rc;
    }
    int AcquireForUsbServiceOpen(CDeviceLock& lock, uint32_t timeoutMs = kUsbServiceOpenLockMs) {
        int rc = lock.AcquireForUsbServiceOpen(timeoutMs);
        if (rc == 0)
            m_lock = &lock;
        return rc;
    }
    void Reset() {
        if (m_lock)
            m_lock->Release();
        m_lock = nullptr;
    }

private:
    CDeviceLock* m_lock = nullptr;
};

}  // namespace qln::lowlevel
