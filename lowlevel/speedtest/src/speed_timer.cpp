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
    if (m_manual || clock.IsManual())
        return static_cast<double>(clock.NowMs() - m_startMs);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
}

}  // namespace qln::lowlevel
