/*
 * Marks a pass due when none has started yet or when m_uFrameMs milliseconds have passed since the
 * last due one.
 */
#include "controls/DrawPacer.h"

#include "platform/clock.h"

namespace qln::controls {

bool CDrawPacer::BeginPass()
{
    const uint64_t now = plat::CurrentClock().NowMs();
    m_bDue = !m_bStarted || now - m_uLastFrame >= m_uFrameMs;
    if (m_bDue) {
        m_bStarted = true;
        m_uLastFrame = now;
    }
    return FrameDue();
}

void CDrawPacer::SetOn(bool on)
{
    if (on && !m_bOn)
        Restart();
    m_bOn = on;
}

}  // namespace qln::controls
