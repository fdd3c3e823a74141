// The library's thread record: starts one worker thread at a time, on a thread
// of the host program when the host installed a thread callback, else on a
// thread of its own.
//
// Every procedure started through a record calls MarkEnded() as its last
// action; until then the record refuses to start another thread, even when the
// previous one has already returned.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace qln::lowlevel {

using LibThreadProc = void (*)(void* argument);
// The host's thread start: (thread name, flag value, 0, entry, entry's context).
// The host runs entry(context) on a thread of its own.
using HostThreadCallback = void (*)(const char* name, int flag, int reserved, void (*entry)(void*), void* context);

// Installs the host thread callback for the process (null: own threads).
void SetThreadCallback(HostThreadCallback callback);
HostThreadCallback GetThreadCallback();

class CLibThread {
public:
    CLibThread();
    // Joins an own thread that is still running; a host-run thread is left to
    // the host (it no longer touches this record).
    ~CLibThread();
    CLibThread(const CLibThread&) = delete;
    CLibThread& operator=(const CLibThread&) = delete;

    // flag: 1 for threads working from files (and the keep-alive thread), 0 for
    // threads reading from the scanner; handed to the host callback.
    bool Start(LibThreadProc procedure, void* argument, const std::string& name, int flag);
    bool IsRunning() const;
    void MarkEnded();
    // Waits for an own thread to end (nothing for a host-run thread, or when
    // called from the thread itself).
    void Join();

    void SetHostThreadsAllowed(bool allowed) { m_hostAllowed = allowed; }
    bool HostThreadsAllowed() const { return m_hostAllowed; }
    bool StartedByHost() const { return m_startedByHost; }
    int Flag() const { return m_flag; }

    // Shared with the running thread, so that a thread ending after the record
    // was destroyed touches no freed memory.
    struct State {
        std::atomic<uintptr_t> handle{0};  // 0 none, 1 host thread, 2 own thread
        std::atomic<bool> ownThreadActive{false};
    };

private:
    int m_flag = 0;
    bool m_hostAllowed = true;
    bool m_startedByHost = false;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace qln::lowlevel
