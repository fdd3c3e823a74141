/*
 * Paints a profile or history view and a vertical scan width gauge, leaving the actual drawing to
 * helper objects that are created on the first paint needing them. The setters mostly just store
 * values, which DrawTest hands to the helper on each paint. In CLPFControl, m_bHistoryMode decides
 * which helper is used and whether mouse clicks zoom.
 */
#include "optotune/controls/LPFControl.h"

namespace qln::optotune {

CLPFControl::CLPFControl(QWidget* parent) : CBasicTestControl(parent) {}

// The helpers were given a pointer to this control, so they are released here, before its other
// members and its base go away.
CLPFControl::~CLPFControl()
{
    m_pDrawLPF.reset();
    m_pDrawHistory.reset();
}

void CLPFControl::SetProfileLength(int length)
{
    m_iProfileLength = length;
    // The centre moves only when it falls outside the new length: 500 becomes 150 for a length of
    // 300 but stays for 800.
    if (m_iViewCentre < 0 || m_iViewCentre > length)
        m_iViewCentre = length / 2;
}

bool CLPFControl::SetProfile(int slot, const uint8_t* values, COLORREF colour)
{
    if (slot < 0 || slot >= kSlots)
        return false;
    // Only the pointer is kept. The caller's array must outlive its use here and hold at least
    // m_iProfileLength values; null leaves the slot undrawn.
    m_apProfile[static_cast<size_t>(slot)] = values;
    m_acrProfile[static_cast<size_t>(slot)] = colour;
    return true;
}

bool CLPFControl::DrawTest(QPainter* dc, int w, int h)
{
    if (m_bHistoryMode) {
        if (!m_pDrawHistory)
            m_pDrawHistory = std::make_unique<CDrawHistory>(this);
        m_pDrawHistory->SetPosition(0, 0, w, h);
        m_pDrawHistory->DrawScale(dc, 0x969696);
        m_pDrawHistory->Draw(dc);
        return true;
    }
    if (!m_pDrawLPF) {
        m_pDrawLPF = std::make_unique<CDrawLPF>(this);
        m_pDrawLPF->SetPosition(0, 0, w, h);
        m_pDrawLPF->SetPosition(0, 0, m_iWidth, m_iHeight);
    }
    m_pDrawLPF->m_iCentre = m_iViewCentre;
    m_pDrawLPF->m_iZoom = m_iZoom;
    // The width and height of this drawing (the item's columns grow with them).
    m_pDrawLPF->SetPosition(0, 0, w, h);
    m_pDrawLPF->DrawLevelLines(dc, 0x969696);
    // A profile shorter than one value has nothing to draw.
    if (m_iProfileLength <= 0)
        return true;
    for (int slot = 0; slot < kSlots; ++slot) {
        const uint8_t* values = m_apProfile[static_cast<size_t>(slot)];
        if (values)
            m_pDrawLPF->Draw(dc, values, m_iProfileLength, m_acrProfile[static_cast<size_t>(slot)]);
    }
    return true;
}

void CLPFControl::OnLButtonDown(unsigned /*flags*/, QPoint /*point*/)
{
    // The history helper exists only after the first paint in history mode, so earlier clicks do
    // nothing.
    if (m_bHistoryMode && m_pDrawHistory)
        m_pDrawHistory->ZoomIn();
}

void CLPFControl::OnRButtonDown(unsigned /*flags*/, QPoint /*point*/)
{
    if (m_bHistoryMode && m_pDrawHistory)
        m_pDrawHistory->ZoomOut();
}

CRedGreenRedControl::CRedGreenRedControl(QWidget* parent) : CBasicTestControl(parent) {}

CRedGreenRedControl::~CRedGreenRedControl()
{
    m_pGauge.reset();
}

void CRedGreenRedControl::SetValues(double window, double fullScale, double mark)
{
    m_dWindow = window;
    m_dFullScale = fullScale;
    m_dMark = mark;
    Redraw();
}

bool CRedGreenRedControl::DrawTest(QPainter* dc, int w, int h)
{
    const COLORREF face = GetSysColor(this, COLOR_BTNFACE);
    // Pen and brush share the face colour, so the rectangle wipes the old picture without leaving
    // a border.
    SelectNewPen(dc, controls::PS_SOLID, face, 1);
    SelectNewBrush(dc, face);
    controls::GdiRectangle(*dc, 0, 0, w, h);
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
    if (!m_pGauge) {
        m_pGauge = std::make_unique<CDrawRedGreenRedRect>(this);
        m_pGauge->m_bHorizontal = false;
        m_pGauge->m_bMarkOutside = true;
    }
    // For w = 90 and h = 200 the gauge sits at (30, 20) and is 30 by 170, which leaves the top
    // tenth for the caption in a font of height 13.
    m_pGauge->SetPosition(w / 2 - (w / 3) / 2, h / 10, w / 3, h * 17 / 20);
    m_pGauge->Draw(dc, m_dWindow, m_dFullScale, m_dMark);
    SelectNewFont(dc, 2 * (h / 10) / 3, "MS Sans Serif", 400);
    SetTextColor(kBlack);
    SetTextAlign(controls::TA_CENTER | controls::TA_TOP);
    TextOut(dc, w / 2, 0, "Scan Width");
    DeleteFont(dc);
    return true;
}

}  // namespace qln::optotune
