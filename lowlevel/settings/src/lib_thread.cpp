#include "lowlevel/settings/lib_thread.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "lowlevel/settings/settings_log.h"

namespace qln::lowlevel {
namespace {

constexpr uintptr_t kNoThread = 0;
constexpr uintptr_t kHostThread = 1;
constexpr uintptr_t kOwnThread = 2;

std::atomic<HostThreadCallback> g_hostThreadCallback{nullptr};

struct HostThreadContext {
    LibThreadProc procedure;
    void* argument;
    std::shared_ptr<CLibThread::State> state;
};

// Exceptions must not leave a thread; a procedure that throws never reached
// MarkEnded, so its record is freed here instead of refusing every later start.
void RunProcedure(LibThreadProc procedure, void* argument, CLibThread::State& state, const std::string& name) {
    try {
        procedure(argument);
        return;
    } catch (const std::exception& e) {
        SettingsLog("thread \"" + name + "\" ended by an exception: " + e.what());
    } catch (...) {
        SettingsLog("thread \"" + name + "\" ended by an exception");
    }
    state.handle.store(kNoThread, std::memory_order_release);
}

void HostThreadEntry(void* context) {
    std::unique_ptr<HostThreadContext> ctx(static_cast<HostThreadContext*>(context));
    RunProcedure(ctx->procedure, ctx->argument, *ctx->state, "host thread");
    ctx->state->handle.store(kNoThread, std::memory_order_release);
}

}  // namespace

void SetThreadCallback(HostThreadCallback callback) {
    g_hostThreadCallback.store(callback, std::memory_order_release);
}

HostThreadCallback GetThreadCallback() {
    return g_hostThreadCallback.load(std::memory_order_acquire);
}

CLibThread::CLibThread() : m_state(std::make_shared<State>()) {}

CLibThread::~CLibThread() {
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

bool CLibThread::Start(LibThreadProc procedure, void* argument, const std::string& name, int flag) {
    m_flag = flag;
    m_startedByHost = false;
    if (m_state->handle.load(std::memory_order_acquire) != kNoThread)
        return false;
    // The previous own thread has marked its end; collect it before reusing the record.
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    HostThreadCallback callback = GetThreadCallback();
    if (m_hostAllowed && callback != nullptr) {
        m_startedByHost = true;
        auto* context = new HostThreadContext{procedure, argument, m_state};
        m_state->handle.store(kHostThread, std::memory_order_release);
        callback(name.c_str(), flag, 0, &HostThreadEntry, context);
        return true;
    }

    m_state->ownThreadActive.store(true, std::memory_order_release);
    m_state->handle.store(kOwnThread, std::memory_order_release);
    try {
        m_thread = std::thread([state = m_state, procedure, argument, name] {
            std::string shortName = name.substr(0, 15);  // the kernel keeps 15 characters
            pthread_setname_np(pthread_self(), shortName.c_str());
            RunProcedure(procedure, argument, *state, name);
            state->ownThreadActive.store(false, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        m_state->ownThreadActive.store(false, std::memory_order_release);
        m_state->handle.store(kNoThread, std::memory_order_release);
        SettingsLog("thread \"" + name + "\" cannot be started: " + e.what());
        return false;
    }
    return true;
}

bool CLibThread::IsRunning() const {
    uintptr_t handle = m_state->handle.load(std::memory_order_acquire);
    if (handle == kNoThread)
        return false;
    if (handle == kHostThread)
        return true;
    return m_state->ownThreadActive.load(std::memory_order_acquire);
}

void CLibThread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CLibThread::MarkEnded() {
    m_state->handle.store(kNoThread, std::memory_order_release);
}

}  // namespace qln::lowlevel
