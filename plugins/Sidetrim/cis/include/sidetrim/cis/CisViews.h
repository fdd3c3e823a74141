// The two owner-drawn views of the CIS focus measurement: the edge view
// (the bar contrast at one end of one CIS, with its lowest and highest value)
// and the CIS view (the focus curve along one CIS in one colour, judged
// against the limits). Both draw what CisFocusMath computes on the picture's
// first line.
#pragma once
#include "optotune/controls/SymbolTestControl.h"
#include "sidetrim/cis/CisFocusMath.h"

class CPicture;

namespace sidetrim {

class CA2CISMeasurement;
using qln::controls::COLORREF;

// The line a view reads: the picture's first line as far as its block holds.
LineSpan PictureLine(const CPicture* picture);

class CA2ScanViewControl : public qln::optotune::CSymbolTestControl {
public:
    explicit CA2ScanViewControl(QWidget* parent = nullptr);
    bool DrawTest(QPainter* dc, int width, int height) override;

    CA2CISMeasurement* m_pMeasurement = nullptr;
    const CPicture* m_pPicture = nullptr;
    EdgeState m_State;
    COLORREF m_crCurvePen[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    COLORREF m_crLimitPen[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    COLORREF m_crTextColour[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    int m_iTextMode = 1;
    float m_fTextHeightRatio = 0.2f;
    bool m_bPleaseWait = false;
    // What the last drawing evaluated (for the dialog's tests).
    EdgeLine m_Last;
};

class CA2CISViewControl : public qln::optotune::CSymbolTestControl {
public:
    explicit CA2CISViewControl(QWidget* parent = nullptr);
    bool DrawTest(QPainter* dc, int width, int height) override;

    CA2CISMeasurement* m_pMeasurement = nullptr;
    const CPicture* m_pPicture = nullptr;
    CisState m_State;
    bool m_bRawCurves = true;
    CisLine m_Last;
};

}  // namespace sidetrim
