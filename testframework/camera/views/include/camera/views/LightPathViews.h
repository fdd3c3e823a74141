// The two views of the A2 light path measurement (`CSidetrimCCD`):
//
// - `CAdjustCenterCCD_Control`, the scan-line positioning view: the rear
//   strip's section in the left half and the front strip's in the right half
//   (the front and rear curves), the line centres the analysis found in them
//   (section), the strips' last block as a picture (raw scan), the light
//   profile of the live line, and the blue offsets' averages on a gauge
//   against the deviation limits with the mirror carriage markers.
// - `CVerticalCameraVerification_Control`, the mirror carriage view: the rear
//   and front strips of the whole sheet as pictures (raw: as scanned), the
//   first and second line found in every line (K-lines), the current line
//   marked (cutting) with its section below, and the tilts against the limit
//   (analyze). A click in the rear picture hands the picture position to the
//   callback and marks it.
//
// Both draw only what the object measured and read nothing outside its
// pictures and arrays; the object must outlive the view's use of it.
#pragma once
#include <functional>

#include "camera/views/LightPathViewMath.h"
#include "optotune/controls/SymbolTestControl.h"

class CSidetrimCCD;

namespace qln::camera::views {

using qln::controls::COLORREF;

class CAdjustCenterCCD_Control : public qln::optotune::CSymbolTestControl {
public:
    explicit CAdjustCenterCCD_Control(QWidget* parent = nullptr);
    bool DrawTest(QPainter* dc, int width, int height) override;

    CSidetrimCCD* m_pSidetrim = nullptr;
    bool m_bViewRed = true;
    bool m_bViewGreen = true;
    bool m_bViewBlue = true;
    bool m_bViewRear = true;
    bool m_bViewFront = true;
    bool m_bViewSection = true;
    bool m_bViewRawScan = false;
    bool m_bViewLPF = false;
    bool m_bPleaseWait = false;

private:
    bool ColourOn(int c) const { return c == 0 ? m_bViewRed : c == 1 ? m_bViewGreen : m_bViewBlue; }
};

class CVerticalCameraVerification_Control : public qln::optotune::CSymbolTestControl {
public:
    using PositionCallback = std::function<void(int, int)>;
    explicit CVerticalCameraVerification_Control(QWidget* parent = nullptr);
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;

    CSidetrimCCD* m_pSidetrim = nullptr;
    bool m_bViewRed = true;
    bool m_bViewGreen = true;
    bool m_bViewBlue = true;
    bool m_bViewRear = true;
    bool m_bViewFront = true;
    bool m_bViewSection = true;
    bool m_bViewKLineRear = true;
    bool m_bViewKLineFront = true;
    bool m_bViewCutting = true;
    bool m_bViewAnalyze = true;
    bool m_bViewRawScan = false;
    bool m_bPleaseWait = false;
    // The rear picture's size, given by the dialog after a measurement.
    int m_iPictureWidth = 0;
    int m_iPictureHeight = 0;
    PositionCallback m_pfnPosition;
    // The last clicked picture position (x -1: none) and the zoom a picture
    // view opened on it takes.
    QPoint m_ptMarked{-1, -1};
    int m_iMarkedZoom = 4;

    // Where the rear and the front picture were drawn last.
    Box RearBox() const { return m_RearBox; }
    Box FrontBox() const { return m_FrontBox; }

private:
    bool ColourOn(int c) const { return c == 0 ? m_bViewRed : c == 1 ? m_bViewGreen : m_bViewBlue; }
    Box m_RearBox, m_FrontBox;
};

}  // namespace qln::camera::views
