#include "spanlar/windows/BasePropertyPage.h"

namespace qln::spanlar {

CBasePropertyPage::CBasePropertyPage(const QString& caption, int dialogId, QWidget* parent)
    : CPropertyPage(caption, parent), m_dialogId(dialogId) {
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(m_timerId); });
}

CBasePropertyPage::~CBasePropertyPage() { StopPageTimer(); }

void CBasePropertyPage::StartPageTimer(int intervalMs) {
    if (m_timerId == 0)
        return;
    m_timer.start(intervalMs);
    m_timerHandle = m_timerId;
}

void CBasePropertyPage::StopPageTimer() {
    m_timer.stop();
    m_timerHandle = 0;
}

}  // namespace qln::spanlar
