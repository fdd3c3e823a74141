#include "lowlevel/settings/locks.h"

#include <cstdio>

#include "lowlevel/settings/settings_log.h"
#include "platform/named_objects.h"
#include "platform/process.h"
#include "platform/winerror.h"

namespace qln::lowlevel {

// ---- CThreadLock ----

CThreadLock::~CThreadLock() {
    m_owner.store(kDestroyed, std::memory_order_relaxed);
}

void CThreadLock::Lock() {
    m_mutex.lock();
    m_owner.store(plat::CurrentThreadId(), std::memory_order_relaxed);
    if (m_depth++ == 0)
        m_holder.store(plat::CurrentThreadId(), std::memory_order_relaxed);
}

void CThreadLock::Unlock() {
    if (--m_depth == 0)
        m_holder.store(kNoOwner, std::memory_order_relaxed);
    m_mutex.unlock();
}

bool CThreadLock::HeldByThisThread() const {
    return m_holder.load(std::memory_order_relaxed) == plat::CurrentThreadId();
}

// ---- CNamedSemaphore ----

CNamedSemaphore::CNamedSemaphore() = default;

CNamedSemaphore::~CNamedSemaphore() {
    Close();
}

bool CNamedSemaphore::Create(int32_t initialCount, int32_t maximumCount, const std::string& name) {
    m_initial = initialCount;
    m_maximum = maximumCount;
    m_kernelName.clear();
    if (!name.empty()) {
        char built[kMaxNameLength + 1];
        std::snprintf(built, sizeof(built), "%s_%d", name.c_str(), static_cast<int>(plat::CurrentProcessId()));
        m_kernelName = built;
    }
    m_handle.reset();
    m_existed = false;
    m_handle = plat::NamedSemaphoreObject::CreateOrOpen(m_kernelName, initialCount, maximumCount, &m_existed);
    m_created = true;
    return m_handle != nullptr;
}

bool CNamedSemaphore::Close() {
    m_handle.reset();
    m_kernelName.clear();
    m_initial = 0;
    m_maximum = 0;
    m_created = false;
    return true;
}

bool CNamedSemaphore::Release() {
    return m_handle != nullptr && m_handle->Release(1);
}

uint32_t CNamedSemaphore::Wait(uint32_t ms) {
    if (!m_handle)
        return plat::kWaitFailed;
    return m_handle->Wait(ms);
}

// ---- CNamedLock ----

CNamedLock::CNamedLock(const std::string& name, uint32_t timeoutMs) : m_name(name), m_timeoutMs(timeoutMs) {}

CNamedLock::~CNamedLock() {
    Unlock();
}

bool CNamedLock::Lock() {
    if (m_held)
        return true;
    std::unique_ptr<plat::NamedMutex> mutex = plat::NamedMutex::CreateOrOpen(m_name);
    if (!mutex) {
        SettingsLog("named lock \"" + m_name + "\" cannot be created");
        return false;
    }
    uint32_t result = mutex->Wait(m_timeoutMs);
    if (result == plat::kWaitAbandoned) {
        // The previous owner died inside its critical work; whatever it left is
        // for the next holder to check, the lock itself is ours and sound.
        SettingsLog("named lock \"" + m_name + "\" taken over from a process that ended while holding it");
    } else if (result != plat::kWaitObject0) {
        return false;
    }
    m_mutex = std::move(mutex);
    m_held = true;
    return true;
}

void CNamedLock::Unlock() {
    if (!m_held)
        return;
    m_mutex->Release();
    m_mutex.reset();
    m_held = false;
}

}  // namespace qln::lowlevel
