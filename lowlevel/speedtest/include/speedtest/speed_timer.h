// The stopwatch of the transfer speed tests. It reads the platform clock, so a
// test that installs a plat::ManualClock decides how long a transfer took; on
// the system clock it reads the monotonic clock at sub-millisecond resolution
// (a fast transfer must not measure as 0 ms).
#pragma once
#include <chrono>
#include <cstdint>

namespace qln::lowlevel {

class CSpeedTimer {
public:
    void StartTimer();
    // Milliseconds since StartTimer.
    double ElapsedMilliseconds() const;

private:
    bool m_manual = false;
    uint64_t m_startMs = 0;
    std::chrono::steady_clock::time_point m_start{};
};

}  // namespace qln::lowlevel
