// The graph of the Calibrate ATAC dialog: the eleven Up and eleven Down
// values of an ATAC calibration answer on a 0-200 scale with their two
// limits, the limits marked red when the answer fails.
#pragma once
#include "controls/BasicTestControl.h"

class KeyboardStatus;

namespace thickset {

class CATAC_Control : public qln::controls::CBasicTestControl {
public:
    explicit CATAC_Control(QWidget* parent = nullptr);

    bool DrawTest(QPainter* dc, int width, int height) override;

    // The answer to plot; borrowed, never freed.
    void SetResult(KeyboardStatus* result) { m_pResult = result; }
    KeyboardStatus* GetResult() const { return m_pResult; }
    // Set before a repeated run: later drawings keep the earlier curves.
    void SetOverlay(bool overlay) { m_bOverlay = overlay; }
    bool IsOverlay() const { return m_bOverlay; }
    // The row of value v on the scale of a plot area from y0, ph rows high.
    static int ScaleRow(int y0, int ph, int value);

private:
    void DrawLimit(QPainter* dc, int row, int x0, int pw, int reach, qln::controls::COLORREF colour, const char* label, bool failed);
    void DrawValues(QPainter* dc, int x0, int pw, int y0, int ph, int n, qln::controls::COLORREF colour, bool up);

    KeyboardStatus* m_pResult = nullptr;
    bool m_bOverlay = false;
};

}  // namespace thickset
