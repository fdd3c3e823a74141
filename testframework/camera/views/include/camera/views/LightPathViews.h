// The two plots of the A2 light path measurement (`CSidetrimCCD`), shared by
// the light path adjustment dialog (live) and the result viewer (stored
// files):
//
// - `CAdjustCenterCCD_Control`, the scan-line positioning plot: the end
//   profiles of the rear and the front picture, the scan line's section per
//   colour from the left to the right end, the pass symbol, the centre
//   offset, and what only a live measurement has (edge ticks, the live line,
//   the reference line, replay).
// - `CVerticalCameraVerification_Control`, the mirror carriage plot: the
//   rear and front paths row by row along the scan, their fitted lines, the
//   path differences and the pixels to move on two dials, the spread test,
//   the row marker, and the selected row's end profiles and the cut rows of
//   a live scan.
//
// The measurement object's six position series ("left/rear" first, then
// "right/front") are read through `LinePositions`; nothing is
// read outside a picture's held rows or an array's size. The object must
// outlive the plot's use of it.
#pragma once
#include <functional>

#include "camera/views/LightPathViewMath.h"
#include "optotune/controls/SymbolTestControl.h"

class CSidetrimCCD;
class CA2EdgeData;

namespace qln::camera::views {

using qln::controls::COLORREF;

// The series colours of both plots: strong and light pen per colour (red,
// green, blue), grey for a stale section line, magenta for cuts.
struct SeriesColour {
    COLORREF strong;
    COLORREF light;
};
extern const SeriesColour kSeriesColours[3];
constexpr COLORREF kStaleGrey = 0x7F7F7F;
constexpr COLORREF kCutMagenta = 0xFF00FF;

// Series k of the six position series: 0-2 left/rear red, green, blue, 3-5
// right/front red, green, blue (the result files' "L" and "R" columns).
struct SeriesRef {
    const std::vector<uint8_t>* valid = nullptr;
    const std::vector<double>* position = nullptr;
    bool Valid(int64_t row) const;
    // 0 outside the series.
    double At(int64_t row) const;
    size_t Size() const { return position ? position->size() : 0; }
};
SeriesRef LinePositions(const CSidetrimCCD& ccd, int series);
// The rear (left) and front (right) edge records of a colour.
const CA2EdgeData& RearEdges(const CSidetrimCCD& ccd, int colour);
const CA2EdgeData& FrontEdges(const CSidetrimCCD& ccd, int colour);

// For data read from a mirror carriage file, which holds no fit: straight
// lines through the valid rows of the rear and the front blue series
// (`FitLine`), the path difference of each end as the live evaluation takes
// it (slope times rows), into the object's tilt fit with its fitted flags.
// An end with fewer than two valid rows gets no fit (its flag cleared).
void FitCarriagePaths(CSidetrimCCD& ccd);

// The result code of error 1101 "Scan Line positioning test not within
// limits".
int32_t ScanLineNotWithinLimitsCode();

class CAdjustCenterCCD_Control : public qln::optotune::CSymbolTestControl {
public:
    explicit CAdjustCenterCCD_Control(QWidget* parent = nullptr);
    ~CAdjustCenterCCD_Control() override;
    bool DrawTest(QPainter* dc, int width, int height) override;
    // Cut scan lines of the end records: "Front side cutting", "Rear side
    // cutting" and error 1101; sets m_bCuttingFound.
    void DrawCuttingWarnings(QPainter* dc, int width, int height);

    // The measurement object (the host's; null: only the frame is drawn).
    CSidetrimCCD* m_pSidetrim = nullptr;
    bool m_bViewRed = false;
    bool m_bViewGreen = false;
    bool m_bViewBlue = false;
    bool m_bViewRear = true;
    bool m_bViewFront = true;
    bool m_bViewSection = true;
    bool m_bPleaseWait = false;
    // The unprocessed copies of the end pictures instead of the processed
    // ones.
    bool m_bViewRawScan = false;
    // The live line of each shown colour across the plot.
    bool m_bViewLPF = false;
    bool m_bCuttingFound = false;
    // The pass test's and the cutting's verdict go to the object's result
    // code (a host whose verdict is another judgement turns it off).
    bool m_bWriteResultCode = true;

    // The section line's last fresh pixel rows per colour (left, right),
    // kept by the process between drawings and plots; 0 at start.
    static int s_iRememberedLeftY[3];
    static int s_iRememberedRightY[3];

private:
    bool ColourOn(int c) const { return c == 0 ? m_bViewRed : c == 1 ? m_bViewGreen : m_bViewBlue; }
};

class CVerticalCameraVerification_Control : public qln::optotune::CSymbolTestControl {
public:
    using PositionCallback = std::function<void(int, int)>;
    explicit CVerticalCameraVerification_Control(QWidget* parent = nullptr);
    ~CVerticalCameraVerification_Control() override;
    bool DrawTest(QPainter* dc, int width, int height) override;
    // The plot as a picture on the page (no text lines).
    void PrintContent(QPainter* dc, int copyIndex) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;

    CSidetrimCCD* m_pSidetrim = nullptr;
    bool m_bViewRed = true;
    bool m_bViewGreen = true;
    bool m_bViewBlue = true;
    bool m_bViewRear = true;
    bool m_bViewFront = true;
    // The end profiles of the selected row (live data only).
    bool m_bViewSection = false;
    // The rear and front edge lines ("View Line Re&ar", "View Line Fr&ont").
    bool m_bViewKLineRear = false;
    bool m_bViewKLineFront = false;
    bool m_bViewCutting = true;
    // Kept for the light path dialog's hidden "&Analyze" box; the verdict is
    // the spread test's symbol.
    bool m_bViewAnalyze = true;
    bool m_bViewRawScan = false;
    bool m_bPleaseWait = false;
    // The spread test's verdict goes to the object's result code (a host
    // whose verdict is the measurement's own judgement turns it off).
    bool m_bWriteResultCode = true;
    // The rear picture's size, given by the light path dialog after a
    // measurement; a click in the plot picks the row under it.
    int m_iPictureWidth = 0;
    int m_iPictureHeight = 0;
    PositionCallback m_pfnPosition;
    QPoint m_ptMarked{-1, -1};
    int m_iMarkedZoom = 4;
    // The verdict of the last drawing's spread test (true: passed) and
    // whether one was made.
    bool m_bSpreadPassed = false;
    bool m_bSpreadTested = false;
    // The blue paths' spreads (maximum - minimum over the drawn columns) of
    // that test.
    double m_dRearSpread = 0.0;
    double m_dFrontSpread = 0.0;

    // The plot area of the last drawing (the rows run from left to right).
    Box RearBox() const { return m_PlotBox; }
    Box FrontBox() const { return m_PlotBox; }

private:
    bool ColourOn(int c) const { return c == 0 ? m_bViewRed : c == 1 ? m_bViewGreen : m_bViewBlue; }
    Box m_PlotBox;
};

}  // namespace qln::camera::views
