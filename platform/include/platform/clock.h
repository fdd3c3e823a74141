// Monotonic milliseconds for the whole process, with a manual clock for tests.
//
// Every time-out in the system (30 000 ms reservation ageing, 120 000 ms
// special-flash lock, 10 000 ms device lock ...) is measured with this clock.
// A test installs a ManualClock; from then on TickCount() reports the manual
// time, SleepMs() advances it instead of sleeping, and a wait on a named object
// that cannot be satisfied at once advances the manual time by its time-out and
// reports a time-out without blocking.
#pragma once
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace plat {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual uint64_t NowMs() = 0;
    // Lets the given time pass (a real sleep for the system clock).
    virtual void SleepMs(uint32_t ms) = 0;
    // True for a manual clock: waits must not block.
    virtual bool IsManual() const { return false; }
};

// Thread-safe: a test thread may advance it while library threads read it.
class ManualClock : public Clock {
public:
    explicit ManualClock(uint64_t startMs = 1000) : m_now(startMs) {}
    uint64_t NowMs() override;
    void SleepMs(uint32_t ms) override { Advance(ms); }
    bool IsManual() const override { return true; }
    void Advance(uint64_t ms);
    void Set(uint64_t ms);

private:
    std::atomic<uint64_t> m_now;
};

// The process's clock: the system clock unless a test installed another one.
Clock& CurrentClock();
// Installs a clock (not owned; null restores the system clock). Returns the previous one.
Clock* SetClock(Clock* clock);

// 32-bit millisecond tick count, wrapping like the platform tick counter.
uint32_t TickCount();
uint64_t TickCount64();
void SleepMs(uint32_t ms);

// Installs a ManualClock for the life of a scope (tests).
class ScopedManualClock {
public:
    explicit ScopedManualClock(uint64_t startMs = 1000) : m_clock(startMs), m_prev(SetClock(&m_clock)) {}
    ~ScopedManualClock() { SetClock(m_prev); }
    ManualClock& clock() { return m_clock; }
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;

private:
    ManualClock m_clock;
    Clock* m_prev;
};

// A brief watch for something that usually comes within microseconds (a
// reply, the next command) before a thread goes to sleep for it: waking a
// sleeping thread on another processor often takes longer. While the watch
// lasts, LookAgain gives the processor to any other thread that wants it and
// says to look again. It runs on the processor's clock, not on the clock
// above: it only decides when a wait sleeps, and must end under a manual
// clock that stands still. A watch of 0 microseconds is over at once.
class BriefWatch {
public:
    explicit BriefWatch(uint32_t us = 0)
        : m_end(us == 0 ? std::chrono::steady_clock::time_point{}
                        : std::chrono::steady_clock::now() + std::chrono::microseconds(us)) {}
    bool LookAgain() {
        if (m_end == std::chrono::steady_clock::time_point{} || std::chrono::steady_clock::now() >= m_end)
            return false;
        ::sched_yield();
        return true;
    }

private:
    std::chrono::steady_clock::time_point m_end;
};

}  // namespace plat
