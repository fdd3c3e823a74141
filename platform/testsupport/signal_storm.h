// Signals aimed at chosen threads, as a program's timer or its ending children
// would send them: SIGALRM every millisecond to each of them (timers with
// SIGEV_THREAD_ID), with a handler installed without SA_RESTART, so that
// every blocking call of those threads returns EINTR while the storm lasts.
#pragma once
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace plat::testing {

inline std::atomic<int> g_stormSignals{0};
extern "C" inline void CountStormSignal(int) { g_stormSignals.fetch_add(1, std::memory_order_relaxed); }

inline pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The ids of the process's threads now (/proc/self/task).
inline std::set<pid_t> ThreadIds() {
    std::set<pid_t> ids;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ids.insert(static_cast<pid_t>(std::atoll(e->d_name)));
        ::closedir(d);
    }
    return ids;
}

// SIGALRM every millisecond to each of the threads `tids` for the life of
// the object.
class SignalStorm {
public:
    explicit SignalStorm(pid_t tid) : SignalStorm(std::set<pid_t>{tid}) {}
    explicit SignalStorm(const std::set<pid_t>& tids) {
        g_stormSignals = 0;
        struct sigaction onAlarm{};
        onAlarm.sa_handler = CountStormSignal;  // no SA_RESTART
        sigemptyset(&onAlarm.sa_mask);
        ::sigaction(SIGALRM, &onAlarm, &m_before);
        m_armed = !tids.empty();
        for (const pid_t tid : tids) {
            sigevent ev{};
            ev.sigev_notify = SIGEV_THREAD_ID;
            ev.sigev_signo = SIGALRM;
            ev._sigev_un._tid = tid;
            timer_t timer{};
            if (::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) {
                m_armed = false;
                continue;
            }
            m_timers.push_back(timer);
            const itimerspec everyMs{{0, 1000000}, {0, 1000000}};
            ::timer_settime(timer, 0, &everyMs, nullptr);
        }
    }
    ~SignalStorm() {
        for (const timer_t timer : m_timers)
            ::timer_delete(timer);
        // Ignoring the signal drops one still pending, so the previous
        // action (often the default one: ending the process) is safe again.
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGALRM, &ignore, nullptr);
        ::sigaction(SIGALRM, &m_before, nullptr);
    }
    bool armed() const { return m_armed; }
    static int Signals() { return g_stormSignals.load(); }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

private:
    std::vector<timer_t> m_timers;
    bool m_armed = false;
    struct sigaction m_before{};
};

// Runs `call` on a thread of its own under a storm of signals that lasts
// until the call returns or `limit` signals have come. True when the call
// returned while the signals were still coming: a wait bounded to far less
// than `limit` milliseconds must, whatever the signals do.
template <class Call>
bool ReturnsDuringSignalStorm(Call&& call, int limit = 2000) {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> go{false}, over{false}, done{false}, during{false};
    std::thread worker([&] {
        tid = CurrentThreadId();
        while (!go.load())
            std::this_thread::yield();
        call();
        during = !over.load();
        done = true;
    });
    while (tid.load() == 0)
        std::this_thread::yield();
    {
        SignalStorm storm(tid.load());
        if (!storm.armed())
            over = true;  // no storm: the call cannot pass
        go = true;
        while (storm.armed() && !done.load() && SignalStorm::Signals() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        over = true;
    }
    worker.join();
    return during.load();
}

}  // namespace plat::testing
