/*
 * Draws an upward and a downward arrow key and turns mouse presses on them into paper forward and
 * backward commands for the scanner. A press captures the mouse, marks the key and sends "on";
 * lifting the button or dragging out of the control clears the mark and sends "off". The pressed
 * flag in each key keeps these commands paired, and hit tests use the geometry that DrawTest
 * stored in the keys.
 */
#include "optotune/controls/GhostKeysControl.h"

#include "optotune/controls/TestControlMath.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

// The square around the centre excludes its border: with size 20 and centre x 50, x from 41 to 59
// hits while 40 and 60 miss.
bool GhostKey::HitTest(QPoint point) const
{
    const int s = m_iSize / 2;
    return m_x - s < point.x() && point.x() < m_x + s && m_y - s < point.y() && point.y() < m_y + s;
}

CGhostKeysControl::CGhostKeysControl(QWidget* parent) : CBasicTestControl(parent)
{
    m_bPaintEnabled = true;
}

CGhostKeysControl::~CGhostKeysControl()
{
    ReleaseMouseCapture();
}

bool CGhostKeysControl::DrawTest(QPainter* dc, int w, int h)
{
    const COLORREF face = GetSysColor(this, COLOR_BTNFACE);
    m_crBackground = face;
    SelectNewPen(dc, controls::PS_SOLID, face, 1);
    SelectNewBrush(dc, face);
    controls::GdiRectangle(*dc, 0, 0, w, h);
    // An x of -1 means the keys are not placed yet. Once placed, they keep position and size on
    // later draws, whatever w and h are then.
    if (m_keyForward.m_x == -1) {
        const GhostKeyLayout layout = LayoutGhostKeys(w, h);
        m_keyForward.m_x = m_keyBackward.m_x = layout.x;
        m_keyForward.m_iSize = m_keyBackward.m_iSize = layout.size;
        m_keyForward.m_y = layout.forwardY;
        m_keyBackward.m_y = layout.backwardY;
    }
    DrawArrowKey(dc, m_keyForward.m_x, m_keyForward.m_y, m_keyForward.m_iSize, m_keyForward.m_bPressed, true);
    DrawArrowKey(dc, m_keyBackward.m_x, m_keyBackward.m_y, m_keyBackward.m_iSize, m_keyBackward.m_bPressed, false);
    return true;
}

void CGhostKeysControl::DrawArrowKey(QPainter* dc, int x, int y, int n, bool pressed, bool tipUp)
{
    if (!dc || !m_bPaintEnabled || x == -1 || y == -1 || n == -1)
        return;
    SelectNewPen(dc, controls::PS_SOLID, pressed ? 0x7FFF7F : 0x7F7F7F, 1);
    const int half = n / 2;
    const int d = tipUp ? 1 : -1;
    for (int i = 0; i < n; ++i) {
        const int f = ArrowRowHalfWidth(i, n);
        // d mirrors the triangle: with n = 20, row i = 0 lies at y - 10 for the upward key and at
        // y + 10 for the downward one.
        const int row = y + (i - half) * d;
        controls::GdiLine(*dc, x - f, row, x + f + 1, row);
    }
}

void CGhostKeysControl::CaptureMouse()
{
    // The flag pairs one grab with one release, so the handlers may call CaptureMouse and
    // ReleaseMouseCapture repeatedly.
    if (m_bMouseCaptured)
        return;
    grabMouse();
    m_bMouseCaptured = true;
}

void CGhostKeysControl::ReleaseMouseCapture()
{
    if (!m_bMouseCaptured)
        return;
    releaseMouse();
    m_bMouseCaptured = false;
}

void CGhostKeysControl::Send(bool forward, bool on)
{
    // Without a scanner, or with driving switched off, the key still changes its look; only the
    // command is dropped.
    if (!m_bDriveScanner || !m_pScanner)
        return;
    if (forward)
        m_pScanner->PaperForward(on);
    else
        m_pScanner->PaperBackward(on);
}

void CGhostKeysControl::Press(GhostKey& key, bool forward)
{
    // A key that is already down sends no second "on" command.
    if (key.m_bPressed)
        return;
    key.m_bPressed = true;
    key.m_bPressRequest = true;
    Send(forward, true);
    Redraw();
}

void CGhostKeysControl::Release(GhostKey& key, bool forward)
{
    // The capture ends before the check, so the mouse is given back even when the key is already
    // up.
    ReleaseMouseCapture();
    if (!key.m_bPressed)
        return;
    key.m_bPressed = false;
    key.m_bReleaseRequest = true;
    Send(forward, false);
    Redraw();
}

void CGhostKeysControl::PressForwardKey()
{
    Press(m_keyForward, true);
}

void CGhostKeysControl::PressBackwardKey()
{
    Press(m_keyBackward, false);
}

void CGhostKeysControl::ReleaseForwardKey()
{
    Release(m_keyForward, true);
}

void CGhostKeysControl::ReleaseBackwardKey()
{
    Release(m_keyBackward, false);
}

void CGhostKeysControl::ReleaseKeys()
{
    if (m_keyBackward.m_bPressed)
        ReleaseBackwardKey();
    if (m_keyForward.m_bPressed)
        ReleaseForwardKey();
}

void CGhostKeysControl::OnLButtonDown(unsigned /*flags*/, QPoint point)
{
    if (m_keyForward.HitTest(point)) {
        CaptureMouse();
        Press(m_keyForward, true);
    }
    if (m_keyBackward.HitTest(point)) {
        CaptureMouse();
        Press(m_keyBackward, false);
    }
}

void CGhostKeysControl::OnLButtonUp(unsigned /*flags*/, QPoint /*point*/)
{
    if (m_keyForward.m_bPressed)
        ReleaseForwardKey();
    if (m_keyBackward.m_bPressed)
        ReleaseBackwardKey();
    ReleaseMouseCapture();
}

void CGhostKeysControl::OnMouseMove(unsigned /*flags*/, QPoint point)
{
    m_ptMouse = point;
    Redraw();
    // While the mouse is captured, moves outside the control still arrive here, so dragging off it
    // stops the paper. A point exactly at m_iWidth or m_iHeight still counts as inside.
    if (point.x() < 0 || point.x() > m_iWidth || point.y() < 0 || point.y() > m_iHeight) {
        ReleaseMouseCapture();
        if (m_keyForward.m_bPressed)
            Release(m_keyForward, true);
        ReleaseMouseCapture();
        if (m_keyBackward.m_bPressed)
            Release(m_keyBackward, false);
    }
}

}  // namespace qln::optotune
