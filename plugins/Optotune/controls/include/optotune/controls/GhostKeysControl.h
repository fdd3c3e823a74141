// Two on-screen paper keys: while the left button is held on the upper
// (forward) or the lower (backward) key the paper transport is held. Each
// press and release leaves a request flag that the owner's scan loop sends
// to the scanner and clears; with m_bDriveScanner the control sends the key
// itself.
#pragma once
#include "optotune/controls/DrawItem.h"

class CScanner;

namespace qln::optotune {

struct GhostKey {
    int m_x = -1;
    int m_y = -1;
    int m_iSize = -1;
    bool m_bPressed = false;
    bool m_bPressRequest = false;
    bool m_bReleaseRequest = false;
    bool HitTest(QPoint point) const;
};

class CGhostKeysControl : public CBasicTestControl {
public:
    explicit CGhostKeysControl(QWidget* parent = nullptr);
    ~CGhostKeysControl() override;

    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnLButtonUp(unsigned flags, QPoint point) override;
    void OnMouseMove(unsigned flags, QPoint point) override;

    void DrawArrowKey(QPainter* dc, int x, int y, int n, bool pressed, bool tipUp);
    void PressForwardKey();
    void PressBackwardKey();
    void ReleaseForwardKey();
    void ReleaseBackwardKey();
    void ReleaseKeys();
    void CaptureMouse();
    void ReleaseMouseCapture();

    CScanner* m_pScanner = nullptr;
    GhostKey m_keyForward;
    GhostKey m_keyBackward;
    bool m_bDriveScanner = false;
    bool m_bMouseCaptured = false;
    QPoint m_ptMouse{-1, -1};

private:
    void Press(GhostKey& key, bool forward);
    void Release(GhostKey& key, bool forward);
    void Send(bool forward, bool on);
};

}  // namespace qln::optotune
