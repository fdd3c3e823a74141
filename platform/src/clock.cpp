#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>

namespace plat {

namespace {

class SystemClock final : public Clock {
public:
    uint64_t NowMs() override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    }
    void SleepMs(uint32_t ms) override {
        timespec ts{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
        // Resume after signals so a sleep is never cut short.
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
};

// Never destroyed: libraries wait on named objects from their own exit-time
// destructors, which may run after this file's statics are gone. It lives in
// static storage, not on the heap, so a library unloaded by its host leaves
// nothing behind.
SystemClock& TheSystemClock() {
    alignas(SystemClock) static unsigned char storage[sizeof(SystemClock)];
    static SystemClock* const clock = new (storage) SystemClock;
    return *clock;
}

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

uint64_t ManualClock::NowMs() { return m_now.load(std::memory_order_acquire); }

void ManualClock::Advance(uint64_t ms) { m_now.fetch_add(ms, std::memory_order_acq_rel); }

void ManualClock::Set(uint64_t ms) {
    // The clock never goes back, as callers measure intervals by subtraction.
    uint64_t cur = m_now.load(std::memory_order_acquire);
    while (ms > cur && !m_now.compare_exchange_weak(cur, ms, std::memory_order_acq_rel)) {
    }
}

Clock& CurrentClock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : TheSystemClock();
}

Clock* SetClock(Clock* clock) {
    Clock* prev = g_clock.exchange(clock, std::memory_order_acq_rel);
    return prev;
}

uint32_t TickCount() { return static_cast<uint32_t>(CurrentClock().NowMs()); }
uint64_t TickCount64() { return CurrentClock().NowMs(); }
void SleepMs(uint32_t ms) { CurrentClock().SleepMs(ms); }

}  // namespace plat
