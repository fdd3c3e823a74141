/*
 * Holds two display widgets: a clock showing hours, minutes and seconds since a start tick, and a
 * pair of gauges for width and centre. The clock polls with a Qt timer, works out the time from
 * the tick difference and redraws only when a shown digit changes. The gauges redraw from values
 * stored by SetValues, and one gauge object is set up anew for either drawing.
 */
#include "optotune/controls/ElapsedWidthControls.h"

#include "platform/clock.h"

namespace qln::optotune {

namespace {
// Polling ten times a second keeps the seconds display close to the real change.
constexpr int kTimerMs = 100;
}

// ---- Elapsed time ------------------------------------------------------------

CElapsed_Control::CElapsed_Control(QWidget* parent) : CBasicTestControl(parent)
{
    m_dwStartTick = Now();
}

CElapsed_Control::~CElapsed_Control() = default;

// The start tick already taken came from the previous source, so call Start or Reset afterwards to
// measure from the new one.
void CElapsed_Control::SetTickSource(TickSource source)
{
    m_tickSource = std::move(source);
}

uint32_t CElapsed_Control::Now() const
{
    return m_tickSource ? m_tickSource() : plat::TickCount();
}

// m_iStartedTimer is the timer Qt is running, m_nTimer the one OnTimer listens to. They can differ
// after Reset, so the running one is ended by its own id.
void CElapsed_Control::Start()
{
    m_iHours = 0;
    m_iMinutes = 0;
    m_iSeconds = 0;
    m_dwStartTick = Now();
    // Setting the same timer again replaces it: one timer at most ticks.
    if (m_iStartedTimer != 0)
        killTimer(m_iStartedTimer);
    m_iStartedTimer = startTimer(kTimerMs);
    m_nTimer = m_iStartedTimer;
}

// The shown time is kept, so the final value stays readable.
void CElapsed_Control::Stop()
{
    if (m_nTimer != 0) {
        killTimer(m_nTimer);
        if (m_iStartedTimer == m_nTimer)
            m_iStartedTimer = 0;
    }
    m_nTimer = 0;
}

void CElapsed_Control::Reset()
{
    m_iHours = 0;
    m_iMinutes = 0;
    m_iSeconds = 0;
    m_dwStartTick = Now();
    // OnTimer ignores events from here on. The Qt timer's id stays in m_iStartedTimer, where the
    // next Start finds and ends it.
    m_nTimer = 0;
}

void CElapsed_Control::OnTimer(int timerId)
{
    if (m_nTimer == 0 || timerId != m_nTimer)
        return;
    // Computed from the start tick instead of counting events, so late or merged timer events add
    // no error.
    const ElapsedTime t = SplitElapsed(m_dwStartTick, Now());
    if (t.hours == m_iHours && t.minutes == m_iMinutes && t.seconds == m_iSeconds)
        return;
    m_iHours = t.hours;
    m_iMinutes = t.minutes;
    m_iSeconds = t.seconds;
    Redraw();
}

bool CElapsed_Control::DrawTest(QPainter* dc, int w, int h)
{
    if (!dc)
        return true;
    const COLORREF face = GetSysColor(this, COLOR_BTNFACE);
    SelectNewPen(dc, controls::PS_SOLID, face, 1);
    SelectNewBrush(dc, face);
    controls::GdiRectangle(*dc, 0, 0, w, h);
    dc->setBackground(QBrush(controls::ColorFromRef(face)));
    SetTextColor(GetSysColor(this, COLOR_GRAYTEXT));
    SelectNewFont(dc, 14, "MS Sans Serif", 400);
    SetTextAlign(controls::TA_CENTER | controls::TA_TOP);
    TextOut(dc, w / 2, 0, FormatElapsed({m_iHours, m_iMinutes, m_iSeconds}));
    // Puts the alignment back, so later text in this control is not centred by surprise.
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);
    return true;
}

// ---- Width and centre ----------------------------------------------------------

CWidthCenter_Control::CWidthCenter_Control(QWidget* parent) : CBasicTestControl(parent) {}

CWidthCenter_Control::~CWidthCenter_Control()
{
    // The gauge was given this control as its owner, so it goes first.
    m_pGauge.reset();
}

void CWidthCenter_Control::SetValues(double widthWindow, double widthFull, double widthMark, double centreWindow,
                                     double centreFull, double centreMark, bool redraw)
{
    m_dWidthWindow = widthWindow;
    m_dWidthFull = widthFull;
    m_dWidthMark = widthMark;
    m_dCentreWindow = centreWindow;
    m_dCentreFull = centreFull;
    m_dCentreMark = centreMark;
    if (redraw)
        Redraw();
}

bool CWidthCenter_Control::DrawTest(QPainter* dc, int w, int h)
{
    if (!dc)
        return true;
    const COLORREF face = GetSysColor(this, COLOR_BTNFACE);
    SelectNewPen(dc, controls::PS_SOLID, face, 1);
    SelectNewBrush(dc, face);
    controls::GdiRectangle(*dc, 0, 0, w, h);
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
    // Created at the first drawing and kept for later ones.
    if (!m_pGauge)
        m_pGauge = std::make_unique<CDrawRedGreenRedRect>(this);

    // The same gauge draws both bars, so flags and position are set in full before either Draw;
    // otherwise the second bar's settings would carry over into the next repaint.
    m_pGauge->m_bHorizontal = false;
    m_pGauge->m_bMarkOutside = true;
    m_pGauge->m_bGrey = !m_bWidthValid;
    // With w = 300 and h = 200 the upright gauge is 100 by 120 at (100, 20), and the lying one
    // below is 300 by 28 at (0, 160).
    m_pGauge->SetPosition(w / 2 - (w / 3) / 2, h / 10, w / 3, h * 12 / 20);
    m_pGauge->Draw(dc, m_dWidthWindow, m_dWidthFull, m_dWidthMark);

    SelectNewFont(dc, 2 * (h / 10) / 3, "MS Sans Serif", 400);
    SetTextColor(kBlack);
    SetTextAlign(controls::TA_CENTER | controls::TA_TOP);
    TextOut(dc, w / 2, 0, "Scan Width");
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);

    m_pGauge->m_bHorizontal = true;
    m_pGauge->m_bMarkOutside = false;
    m_pGauge->m_bGrey = !m_bCentreValid;
    m_pGauge->SetPosition(0, 8 * h / 10, w, h / 7);
    m_pGauge->Draw(dc, m_dCentreWindow, m_dCentreFull, m_dCentreMark);

    DeleteFont(dc);
    return true;
}

}  // namespace qln::optotune
