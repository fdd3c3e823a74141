// The camera alignment tool control: the large owner-drawn picture of the
// camera alignment tool dialog. It draws one of twelve views chosen by the
// run record's mode (the tab view with the measure and camera tabs, their
// pass symbols, gauges and the light profile; the analysis views; the level
// meter with its line calibration) and takes the technician's clicks. It only
// reads the state its opener hands it; the views that feed state while they
// draw (modes 2, 5 and 7) gain one step per Redraw, which the owner's scan
// loop calls once per scan: a repaint copies the cached image only.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/SymbolPainter.h"
#include "optotune/controls/DrawGauges.h"
#include "optotune/controls/DrawInteractive.h"
#include "optotune/controls/DrawLightProfile.h"
#include "optotune/controls/DrawTabs.h"
#include "optotune/controls/KestroMath.h"
#include "optotune/CameraToolRunRecord.h"
#include "statistics/Statistics.h"

class CCisMoveLog;
class CContScan;
class CValueSeries;

namespace qln::optotune {

// The level meter's state and the line calibration of camera A. The white
// reference and the calibrated copy are CLineCalibrationCore's.
class CLineCalibration : public CLineCalibrationCore {
public:
    CLineCalibration();
    // One colour line of the scan into the white reference (while calibrating).
    void AddLine(CContScan& scan);
    // The calibrated copy of camera A from a colour line of the scan.
    void Apply(CContScan& scan);

    int m_iEdge = -1;
    int m_iBarX = 0;
    int m_iChannel = 1;
    std::array<KPoint, 3> m_ptChannelButton{};
    int m_iButtonSize = 0;
    int m_iBarY = 0;
    int m_iBarWidth = 0;
    int m_iBarHeight = 0;
    KPoint m_ptCalibrateButton{};
    CMovingAverage m_EdgeHistory;
};

// The selectors of mode 10, each deleted through its own class.
struct CKestroSelectRGB final : CDrawSelectRGB {
    using CDrawSelectRGB::CDrawSelectRGB;
};
struct CKestroSelectCamera final : CDrawSelectCamera {
    using CDrawSelectCamera::CDrawSelectCamera;
};
struct CKestroSelectInt final : CDrawSelectInt {
    using CDrawSelectInt::CDrawSelectInt;
};

class CKestroControl : public controls::CBasicTestControl {
public:
    static constexpr int kMeasureTabs = 5;
    CKestroControl(QWidget* parent = nullptr);
    ~CKestroControl() override;

    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDblClk(unsigned flags, QPoint point) override;
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnLButtonUp(unsigned flags, QPoint point) override;
    void OnMouseMove(unsigned flags, QPoint point) override;
    void OnRButtonDblClk(unsigned flags, QPoint point) override;  // the slot after OnMouseMove
    void OnRButtonDown(unsigned flags, QPoint point) override;
    void OnRButtonUp(unsigned flags, QPoint point) override;
    void OnMouseLeave(unsigned flags, QPoint point) override;

    // The views.
    bool DrawTabView(QPainter* dc, int width, int height);
    bool DrawCameraCurves(QPainter* dc, int width, int height);
    bool DrawStitchAlignView(QPainter* dc, int width, int height);
    bool DrawKPlateView(QPainter* dc, int width, int height);
    bool DrawMarkedProfileView(QPainter* dc, int width, int height);
    bool DrawPixelNoiseView(QPainter* dc, int width, int height);
    bool DrawWideProfileView(QPainter* dc, int width, int height);
    bool DrawLevelMeterView(QPainter* dc, int width, int height);
    bool DrawCisTransitionView(QPainter* dc, int width, int height);
    bool DrawStitchCurves(QPainter* dc, int width, int height);
    bool DrawEdgeProfileView(QPainter* dc, int width, int height);
    bool DrawProfileView(QPainter* dc, int width, int height);
    void DrawSeriesMean(int count, int x, int y, int width, int height, QPainter* dc, const double* values);
    bool DrawCurveCells(QPainter* dc, int width, int height, int cells,
                        const std::function<const CValueSeries*(const C3X*, int camera, int cell)>& seriesOf);
    // The K-plate schematic of modes 2 and 10.
    void DrawKPlateSchematic(QPainter* dc, int width, int height);

    // The camera count of the tab strip and the per-camera loops: the scan's
    // scanner's, 8 without one.
    int CameraCount() const;
    // Judgement of a measure tab (0..4) for a camera or kAllCameras; false
    // without a tool state.
    bool Judge(int tab, int camera) const;

    KestroScanState* m_pState = nullptr;
    std::unique_ptr<CDrawCameraTabs> m_pCameraTabs;
    std::unique_ptr<controls::CSymbolPainter> m_pSymbols;
    std::unique_ptr<CDrawLPF> m_pProfile;
    std::unique_ptr<CDrawLPF_90> m_pProfile90;
    std::unique_ptr<CDrawCutCornerRect> m_pPanel;
    std::unique_ptr<CDrawGreenRedRect> m_pGauges;
    std::unique_ptr<CDrawRedGreenRedRect> m_pWidthBand;
    std::unique_ptr<CDrawRedGreenRedRect> m_pCenterXBand;
    std::unique_ptr<CDrawRedGreenRedRect> m_pTiltBand;
    std::unique_ptr<CDrawLightPathRect> m_pLightPath;
    std::unique_ptr<CDrawTriangleSlider> m_pWindowSlider;
    std::unique_ptr<CDrawTriangleSlider> m_pLevelSlider;
    std::unique_ptr<CDrawTriangleSlider> m_pGainSlider;
    std::unique_ptr<CDrawGrid> m_pGrid;
    std::optional<CKestroSelectRGB> m_pSelectRGB;
    std::optional<CKestroSelectCamera> m_pSelectCamera;
    std::optional<CKestroSelectInt> m_pSelectInt;
    std::unique_ptr<CCisMoveLog> m_pCisMove;
    std::array<std::array<KPoint, 2>, 8> m_CisMarkers{};
    std::array<KPoint, 8> m_TransitionMarkers{};
    std::array<bool, 16> m_CisMarkerSelected{};
    std::array<bool, 8> m_TransitionSelected{};
    CLineCalibration m_Calibration;
    KBox m_rcProfileFrame{};
    KBox m_rcOverviewToggle{};
    bool m_bOverview = false;
    std::unique_ptr<CDoubleGraph> m_pGraph;
    std::unique_ptr<CDrawCutCornerRect> m_pTabFrame;
    std::array<std::unique_ptr<CDrawCutCornerRect>, 10> m_pMeasureTabs;
    std::array<int, 10> m_MeasureId{};
    std::array<std::string, 10> m_MeasureLabel;
    int m_iMeasureTabCount = 0;
    int m_iSelectedMeasure = 0;
    int m_iCursorSample = -1;
    // The noise item of modes 4 and 5.
    std::unique_ptr<CDraw_STD> m_pNoise;
    // The CIS row as last drawn (mode 8): the symbols the clicks are tested against.
    CisRowLayout m_CisLayout;

private:
    void CommonFrame(QPainter* dc);
    // Places and draws the panel (when draw) and places the profile.
    KRect PlacePanelAndProfile(QPainter* dc, int width, int height, int a, int panelHeight, bool draw);
    // The profile views' common start: the frame, the panel of panelHeight
    // and the profile with its white ground and level lines.
    void DrawFramedProfile(QPainter* dc, int width, int height, int a, int panelHeight);
    void DrawCurves(QPainter* dc, bool rgbOnly = false);
    void DrawClassBand(QPainter* dc);
    void DrawCursorSample(QPainter* dc, int y);
    void DrawGauges(QPainter* dc, int a, int camera);
    void SetMeasureNames();
    void Text(QPainter* dc, int x, int y, const std::string& text, COLORREF colour, unsigned align);
    void SelectFont(QPainter* dc, int height);
    CContScan* Scan() const;
    bool m_bCisFirstPaint = true;
    int m_iFontPx = 12;
};

}  // namespace qln::optotune
