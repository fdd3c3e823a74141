#include "scanner/device_lock.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "core/reservation_storage.h"
#include "platform/named_objects.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "scanner/scanner_record.h"
#include "scanner/scanner_results.h"
#include "scanner_trace.h"

namespace qln::lowlevel {

namespace trace = scannertrace;

uint32_t CMemoryOwnerSlot::Owner() {
    return std::atomic_ref<uint32_t>(*m_field).load();
}

void CMemoryOwnerSlot::SetOwner(uint32_t pid) {
    std::atomic_ref<uint32_t>(*m_field).store(pid);
}

bool CMemoryOwnerSlot::ClearIfOwner(uint32_t pid) {
    uint32_t expected = pid;
    return std::atomic_ref<uint32_t>(*m_field).compare_exchange_strong(expected, 0);
}

uint32_t CStorageOwnerSlot::Owner() {
    return m_storage.GetDeviceLockOwner();
}

void CStorageOwnerSlot::SetOwner(uint32_t pid) {
    m_storage.SetDeviceLockOwner(pid);
}

bool CStorageOwnerSlot::ClearIfOwner(uint32_t pid) {
    if (pid == 0 || m_storage.GetDeviceLockOwner() != pid)
        return false;
    m_storage.SetDeviceLockOwner(0);
    return true;
}

DeviceMutexSource PlatformDeviceMutexSource() {
    DeviceMutexSource s;
    s.create = [](bool* existed) { return plat::NamedMutex::CreateOrOpen(kDeviceMutexName, existed); };
    s.exists = [] {
        struct stat st{};
        return ::lstat(plat::NamedObjectPath(kDeviceMutexName).c_str(), &st) == 0;
    };
    // Creating and opening are one call here; a second call succeeds when the
    // first one met a creator that had not finished setting the mutex up.
    s.open = [](int* errnoOut) {
        errno = 0;
        auto m = plat::NamedMutex::CreateOrOpen(kDeviceMutexName);
        if (!m && errnoOut)
            *errnoOut = errno;
        return m;
    };
    return s;
}

CDeviceLock::CDeviceLock(IDeviceLockOwnerSlot* slot, uint32_t timeoutMs, const DeviceMutexSource& source)
    : m_slot(slot), m_timeoutMs(timeoutMs) {
    bool existed = false;
    if (source.create)
        m_mutex = source.create(&existed);
    if (m_mutex) {
        if (existed)
            trace::Line(2, " Connected to QlnLowLevelMutex");
        else
            trace::Line(2, " Created new QlnLowLevelMutex");
        return;
    }
    if (!source.exists || !source.exists()) {
        trace::Line(1, " Create QlnLowLevelMutex Failed: ", plat::kErrorInvalidHandle);
        return;
    }
    int error = 0;
    if (source.open)
        m_mutex = source.open(&error);
    if (m_mutex)
        trace::Line(2, " Opened QlnLowLevelMutex");
    else
        trace::Line(1, " Open QlnLowLevelMutex Failed: ", error != 0 ? error : static_cast<int>(plat::kErrorInvalidHandle));
}

CDeviceLock::~CDeviceLock() = default;

uint32_t CDeviceLock::WaitForMutex() {
    return m_mutex ? m_mutex->Wait(m_timeoutMs) : plat::kWaitFailed;
}

int CDeviceLock::Acquire(int index, ScannerRecord& record, const char* opName) {
    const uint32_t self = plat::CurrentProcessId();
    auto timedOut = [opName] {
        trace::Entry(1, opName);
        trace::Return(1, opName, kScanLockFailed);
        return kScanLockFailed;
    };
    uint32_t wait = WaitForMutex();

    if (wait == plat::kWaitTimeout) {
        trace::LogHresult("Timeout in Lock of USB Device", plat::kWaitTimeout);
        uint32_t owner = m_slot ? m_slot->Owner() : 0;
        // Asked twice on purpose: an owner is declared dead only when the
        // second look agrees with the first.
        if (plat::ProcessAlive(owner) || plat::ProcessAlive(owner))
            return timedOut();
        // The slot names no live process, yet somebody holds the lock: the slot
        // is stale (a dead holder would have left the lock abandoned). Running
        // without the lock would put two processes on one device, so wait for
        // the lock itself once more.
        trace::Line(1, " USB Process died: ", owner);
        wait = WaitForMutex();
        if (wait == plat::kWaitTimeout)
            return timedOut();
    }

    if (wait == plat::kWaitAbandoned) {
        // The holder died inside the lock; the mutex is ours and consistent
        // again. Take it over instead of leaving every later USB command of
        // every process to fail on it.
        uint32_t previous = m_slot ? m_slot->Owner() : 0;
        trace::Line(1, " USB Process died: ", previous, ". Lock of USB Device taken over by ", self);
        wait = plat::kWaitObject0;
    }

    if (wait != plat::kWaitObject0) {
        trace::Entry(1, opName);
        trace::LogHresult("Lock of USB Device failed", kHresultLockFailed);
        record.lastAsc = kLastAscLockFailed;
        record.deviceLost = true;
        trace::Return(1, opName, kScanLockFailed);
        (void)index;
        return kScanLockFailed;
    }

    if (m_slot)
        m_slot->SetOwner(self);
    return kScanOk;
}

int CDeviceLock::AcquireForUsbServiceOpen(uint32_t timeoutMs) {
    const uint32_t self = plat::CurrentProcessId();
    uint32_t wait = m_mutex ? m_mutex->Wait(timeoutMs) : plat::kWaitFailed;
    if (wait == plat::kWaitAbandoned) {
        // As for every other USB command: a holder that died inside the lock
        // hands it over instead of blocking the device for ever.
        const uint32_t previous = m_slot ? m_slot->Owner() : 0;
        trace::Line(1, " USB Process died: ", previous, ". Lock of USB Device taken over by ", self);
        wait = plat::kWaitObject0;
    }
    if (wait == plat::kWaitObject0) {
        if (m_slot)
            m_slot->SetOwner(self);
        return kScanOk;
    }
    const uint32_t owner = m_slot ? m_slot->Owner() : 0;
    if (owner == self) {
        trace::LogHresult("Lock of CY USB Device failed", wait);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "CY USB Device already owned by process %d", static_cast<int>(owner));
        trace::LogHresult(text, 0);
    }
    return kScanLockFailed;
}

void CDeviceLock::Release() {
    if (m_slot)
        m_slot->ClearIfOwner(plat::CurrentProcessId());
    if (m_mutex)
        m_mutex->Release();
}

void CDeviceLock::ReleaseIfOwnedByProcess() {
    if (!m_slot || !m_slot->ClearIfOwner(plat::CurrentProcessId()))
        return;
    if (m_mutex && m_mutex->Release())
        trace::Line(3, " ReleaseMutex() succeeded");
    else
        trace::Line(1, " ReleaseMutex() failed: ", plat::kErrorAccessDenied);
}

}  // namespace qln::lowlevel
