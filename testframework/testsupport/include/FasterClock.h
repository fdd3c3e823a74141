// A clock on which time runs `factor` times as fast as on the system's: a
// sleep takes 1/factor of its time, and its milliseconds pass factor times
// as fast. Tests of whole runs hand one to every copy of the platform layer
// that waits in the run (a loaded library's, a program's, the emulator's),
// so the scanner's moves, the pauses between the steps and the bounds of the
// waits all keep their proportions; only the run takes a fraction of the
// time. Once handed over it stays: going back to the system clock would set
// the time back. Header only: the drivers loaded into programs link nothing
// of the platform layer but its interface.
#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/clock.h"

namespace qlntest {

// The pace of the tests' whole calibration and dump runs. The bounds of the
// waits shrink by as much (the worker's 90 s paper wait to 9 s): far above
// what a loopback answer of the emulator takes, even under the sanitizers on
// a loaded machine.
inline constexpr std::uint32_t kRunClockFactor = 10;

class FasterClock final : public plat::Clock {
public:
    // It starts at the system clock's time, so a library that measured an
    // interval on that clock before it was handed this one sees no step back.
    explicit FasterClock(std::uint32_t factor) : m_factor(factor), m_startUs(SystemUs()) {}
    std::uint64_t NowMs() override { return (m_startUs + (SystemUs() - m_startUs) * m_factor) / 1000; }
    void SleepMs(std::uint32_t ms) override {
        const std::uint64_t us = static_cast<std::uint64_t>(ms) * 1000 / m_factor;
        timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
        // Resume after signals, as the system clock does.
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }

private:
    static std::uint64_t SystemUs() {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
    }

    std::uint32_t m_factor;
    std::uint64_t m_startUs;
};

}  // namespace qlntest
