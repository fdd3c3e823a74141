// The thread record of a processor or a parallel stage worker: starts one
// body on a thread of its own (named, at most 15 characters kept by the
// system) or through the host's thread callback, and lets the owner wait for
// its end with a bound.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The host's thread starter (the first entry of tCallbacks): runs
// body(argument) on a thread of the host.
using tHostThreadStarter = void (*)(const char* name, int priority, int reserved, void (*body)(void*), void* argument);

class CWorkThread {
public:
    // Starts `body` on a new thread; false when no thread could be started.
    using tLauncher = std::function<bool(const std::string& name, std::function<void()> body)>;

    CWorkThread() = default;
    ~CWorkThread();
    CWorkThread(const CWorkThread&) = delete;
    CWorkThread& operator=(const CWorkThread&) = delete;

    // Process-wide: the host's thread starter (null: none installed).
    static void SetHostThreadStarter(tHostThreadStarter starter);
    static tHostThreadStarter HostThreadStarter();
    // Process-wide: how threads are started when the host has no starter
    // (tests inject failures here); null restores std::thread.
    static void SetLauncher(tLauncher launcher);

    void SetHostThreadAllowed(bool allowed) { m_hostAllowed = allowed; }
    // Refused while a previous body still runs, or when no thread could be
    // started.
    bool Start(std::function<void()> body, const std::string& name);
    bool IsRunning() const;
    bool UsedHostThread() const { return m_hostUsed; }
    int Mode() const { return m_mode; }
    const std::string& Name() const { return m_name; }
    // Waits until the body has ended, at most `timeoutMs`; true when it has.
    bool WaitEnd(uint32_t timeoutMs);

    struct tState {
        std::mutex mutex;
        std::condition_variable cv;
        bool running = false;
    };

private:
    int m_mode = 0;
    bool m_hostAllowed = true;
    bool m_hostUsed = false;
    std::string m_name;
    std::shared_ptr<tState> m_state = std::make_shared<tState>();
    std::thread m_thread;
};
