/*
 * Runs one named body at a time on a thread taken from the host's starter, a replaceable launcher
 * or std::thread, tried in that order. Start sets a running mark in a shared record and wraps the
 * body so that the mark is cleared once the body returns. IsRunning and WaitEnd go by this mark,
 * so they also work for a thread that this object cannot join. The starter and the launcher are
 * process-wide and are picked up anew by each start that gets that far.
 */
#include "pipeline/processing/work_thread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <system_error>

namespace {

std::atomic<tHostThreadStarter> g_hostStarter{nullptr};
std::mutex g_launcherMutex;
CWorkThread::tLauncher g_launcher;

struct tHostEntry {
    std::function<void()> body;
};

void HostEntry(void* argument) {
    // Start gives up the entry with the call to the host; this pointer frees it after the body has
    // run, so the host must call the entry exactly once.
    std::unique_ptr<tHostEntry> entry(static_cast<tHostEntry*>(argument));
    entry->body();
}

}  // namespace

void CWorkThread::SetHostThreadStarter(tHostThreadStarter starter) { g_hostStarter.store(starter); }
tHostThreadStarter CWorkThread::HostThreadStarter() { return g_hostStarter.load(); }

void CWorkThread::SetLauncher(tLauncher launcher) {
    std::lock_guard<std::mutex> lock(g_launcherMutex);
    g_launcher = std::move(launcher);
}

CWorkThread::~CWorkThread() {
    // The owner has ended the body before; a thread object must not outlive
    // its record unjoined.
    if (m_thread.joinable())
        m_thread.join();
}

bool CWorkThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->running;
}

bool CWorkThread::Start(std::function<void()> body, const std::string& name) {
    m_name = name;
    m_mode = 1;
    m_hostUsed = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->running)
            return false;
        m_state->running = true;
    }
    if (m_thread.joinable())
        m_thread.join();  // the previous body has ended
    // The wrapper shares the record, so clearing the mark stays valid even if a host thread
    // outlives this object.
    std::shared_ptr<tState> state = m_state;
    // The body clears the running mark as its last step; after that it
    // touches nothing of the record's owner.
    auto wrapped = [state, body = std::move(body)] {
        body();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->running = false;
        state->cv.notify_all();
    };
    // Takes the mark back, so that a later Start is not refused and WaitEnd does not wait for a
    // body that never ran.
    const auto failed = [&] {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->running = false;
        return false;
    };

    tHostThreadStarter host = g_hostStarter.load();
    if (m_hostAllowed && host) {
        m_hostUsed = true;
        host(m_name.c_str(), 1, 0, &HostEntry, new tHostEntry{std::move(wrapped)});
        return true;
    }
    tLauncher launcher;
    {
        std::lock_guard<std::mutex> lock(g_launcherMutex);
        launcher = g_launcher;
    }
    if (launcher)
        return launcher(m_name, std::move(wrapped)) ? true : failed();
    try {
        // Linux thread names hold 15 characters; setting a longer one fails, so
        // "VAD.LA.Align.Long.Name" is cut to "VAD.LA.Align.Lo".
        m_thread = std::thread([wrapped = std::move(wrapped), name = m_name.substr(0, 15)] {
            pthread_setname_np(pthread_self(), name.c_str());
            wrapped();
        });
    } catch (const std::system_error&) {
        return failed();
    }
    return true;
}

// A timeout returns false and leaves the thread joinable for a later call.
bool CWorkThread::WaitEnd(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    const bool ended =
        m_state->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_state->running; });
    lock.unlock();
    if (ended && m_thread.joinable())
        m_thread.join();
    return ended;
}
