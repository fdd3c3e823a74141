#include "speedtest/speed_timer.h"

#include "platform/clock.h"

namespace qln::lowlevel {

void CSpeedTimer::StartTimer() {
    plat::Clock& clock = plat::CurrentClock();
    m_manual = clock.IsManual();
    m_startMs = clock.NowMs();
    m_start = std::chrono::steady_clock::now();
}

double CSpeedTimer::ElapsedMilliseconds() const {
    plat::Clock& clock = plat::CurrentClock();
    // A clock swapped in between start and end gives no measurement.
    if (m_manual != clock.IsManual())
        return 0.0;
    if (m_manual)
        return static_cast<double>(clock.NowMs() - m_startMs);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
}

}  // namespace qln::lowlevel
