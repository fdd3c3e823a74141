/*
 * Draws the camera alignment views and passes mouse input to the items of the current view.
 * DrawTest selects the view by the state's mode; a mode outside 1 to 11, or no state, gives the
 * tab view with its camera strip, measure tabs, gauges and line profile. The tab view creates its
 * items when a draw first needs them and stores their positions in them, and the mouse handlers
 * test clicks against these stored positions. So a draw has to come before a click can hit, and
 * what a click changes, such as the selected tab, zoom or overview, shows at the next draw.
 */
#include "optotune/controls/KestroControl.h"

#include <algorithm>
#include <cstdio>

#include "cameraalignment/C3X.h"
#include "cameraalignment/CisMoveLog.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "controls/Gdi.h"
#include "optotune/LinePatternAnalysis.h"
#include "optotune/controls/ItemMath.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

using controls::GdiTextOut;
using controls::TA_CENTER;
using controls::TA_LEFT;
using controls::TA_TOP;

namespace {

constexpr const char* kFace = "MS Shell Dlg";

}  // namespace

// ---- Line calibration --------------------------------------------------------

CLineCalibration::CLineCalibration()
{
    m_EdgeHistory.Init(10);
}

// Fills the three channel pointers and reports whether they can be used. The array is written even
// when the answer is false and may then hold null, so callers must test the result before reading
// a line.
static bool ColourLines(CContScan& scan, const uint8_t* lines[3])
{
    lines[0] = scan.GetColorBuffer(QLN_COLOR_RED);
    lines[1] = scan.GetColorBuffer(QLN_COLOR_GREEN);
    lines[2] = scan.GetColorBuffer(QLN_COLOR_BLUE);
    return scan.m_Pic.IsRGB() && lines[0] && lines[1] && lines[2] && scan.m_iLineLength > 0;
}

void CLineCalibration::AddLine(CContScan& scan)
{
    const uint8_t* lines[3];
    // A grey picture, a missing channel or an empty line is skipped silently and leaves the
    // calibration as it was.
    if (!ColourLines(scan, lines))
        return;
    CLineCalibrationCore::AddLine(lines, scan.m_iLineLength, std::max(scan.m_Pic.GetCameraAPixels(), 0));
}

void CLineCalibration::Apply(CContScan& scan)
{
    const uint8_t* lines[3];
    if (!ColourLines(scan, lines))
        return;
    CLineCalibrationCore::Apply(lines, scan.m_iLineLength);
}

// ---- Control ---------------------------------------------------------------

CKestroControl::CKestroControl(QWidget* parent) : CBasicTestControl(parent)
{
    m_pSymbols = std::make_unique<controls::CSymbolPainter>(this);
    SetMeasureNames();
}

CKestroControl::~CKestroControl() = default;

void CKestroControl::SetMeasureNames()
{
    static const char* const kLabels[kMeasureTabs] = {"Light Path", "Focus", "Width", "Tilt", "MTF"};
    for (int i = 0; i < kMeasureTabs; ++i) {
        // The ids count from 1 while the tab index counts from 0. DrawGauges compares ids (2 is
        // Focus, 5 is MTF), but Judge takes the index.
        m_MeasureId[static_cast<size_t>(i)] = i + 1;
        m_MeasureLabel[static_cast<size_t>(i)] = kLabels[i];
    }
}

CContScan* CKestroControl::Scan() const
{
    return m_pState ? m_pState->scan : nullptr;
}

// Gives 8 without a scan or scanner and otherwise 1 to 8, so the result is never zero and can
// serve as a divisor or loop bound.
int CKestroControl::CameraCount() const
{
    CContScan* scan = Scan();
    if (!scan || !scan->m_ptrScanner)
        return 8;
    return std::clamp(scan->m_ptrScanner->GetCameraCount(), 1, 8);
}

// tab is the zero-based measure index. camera is either one camera's index or kAllCameras, and
// without a state the verdict is "not good".
bool CKestroControl::Judge(int tab, int camera) const
{
    if (!m_pState)
        return false;
    switch (tab) {
    case 0: return m_pState->IsLightPathOk(camera);
    case 1: return m_pState->IsFocusOk(camera);
    case 2: return m_pState->IsWidthOk(camera);
    case 3: return m_pState->IsTiltOk(camera);
    case 4: return m_pState->IsMtfOk(camera);
    default: return false;
    }
}

void CKestroControl::Text(QPainter* dc, int x, int y, const std::string& text, COLORREF colour, unsigned align)
{
    GdiTextOut(*dc, x, y, text, colour, align);
}

void CKestroControl::SelectFont(QPainter* dc, int height)
{
    // The height is kept because callers centre text by moving it up m_iFontPx / 2. It is at least
    // 1, as a tenth of a narrow tab can round to 0. The drawing methods here call DeleteFont when
    // done.
    m_iFontPx = std::max(height, 1);
    SelectNewFont(dc, m_iFontPx, kFace, 400);
    dc->setBackgroundMode(Qt::TransparentMode);
}

void CKestroControl::CommonFrame(QPainter* dc)
{
    const COLORREF face = GetSysColor(this, COLOR_BTNFACE);
    SelectPen(this, dc, face, 1);
    SelectNewBrush(dc, face);
    Rectangle(*dc, 0, 0, m_iWidth, m_iHeight);
    SelectPen(this, dc, kBlack, 1);
}

// Sets the geometry of the panel and of the profile inside it and returns the profile's rectangle.
// With draw false the panel is only placed, not painted; DrawTabView uses this because it has
// painted the panel already.
KRect CKestroControl::PlacePanelAndProfile(QPainter* dc, int width, int height, int a, int panelHeight, bool draw)
{
    if (!m_pPanel)
        m_pPanel = std::make_unique<CDrawCutCornerRect>(this);
    const KRect panel{0, height - panelHeight, width, panelHeight};
    m_pPanel->m_iCorner = a;
    m_pPanel->SetPosition(panel.x, panel.y, panel.w, panel.h);
    if (draw)
        m_pPanel->Draw(dc);
    CContScan* scan = Scan();
    // Zoom and centre are set only when the profile is created, so the user's zoom survives later
    // redraws. The view starts in the middle of the line, or at 0 without a scan.
    if (!m_pProfile) {
        m_pProfile = std::make_unique<CDrawLPF>(this);
        m_pProfile->m_iZoom = 1;
        m_pProfile->m_iCentre = scan ? std::max(scan->m_iLineLength, 0) / 2 : 0;
    }
    const KRect p = ProfileInPanel(panel, height, a);
    m_pProfile->SetPosition(p.x, p.y, p.w, p.h);
    // The frame is kept for OnLButtonDown, where a click in it but outside the curves resets the
    // zoom.
    m_rcProfileFrame = ProfileFrame(p, a);
    return p;
}

void CKestroControl::DrawCurves(QPainter* dc, bool rgbOnly)
{
    CContScan* scan = Scan();
    if (!scan || !m_pProfile || scan->m_iLineLength <= 0)
        return;
    const int n = scan->m_iLineLength;
    // rgbOnly takes the three-channel path even for a picture that is not RGB. A channel without a
    // buffer is left out and the others are still drawn.
    if (scan->m_Pic.IsRGB() || rgbOnly) {
        const int colours[3] = {QLN_COLOR_RED, QLN_COLOR_GREEN, QLN_COLOR_BLUE};
        const COLORREF pens[3] = {kRed, kGreen, kBlue};
        for (int k = 0; k < 3; ++k)
            if (const uint8_t* line = scan->GetColorBuffer(colours[k]))
                m_pProfile->Draw(dc, line, n, pens[k]);
    } else if (const uint8_t* grey = scan->GetColorBuffer(QLN_COLOR_GREEN)) {
        // A grey picture is read through the green buffer and drawn once in black.
        m_pProfile->Draw(dc, grey, n, kBlack);
    }
}

void CKestroControl::DrawClassBand(QPainter* dc)
{
    CContScan* scan = Scan();
    if (!scan || !m_pProfile || !scan->m_bufferMarker)
        return;
    // The shorter of the two lengths keeps the band inside both the marker buffer and the scan
    // line.
    m_pProfile->DrawClassBand(dc, scan->m_bufferMarker.get(), std::min(scan->m_iMarkerLength, scan->m_iLineLength));
}

void CKestroControl::DrawCursorSample(QPainter* dc, int y)
{
    // OnMouseMove sets the sample and uses -1 when the cursor is not over a drawn column.
    if (m_iCursorSample < 0 || !m_pProfile)
        return;
    Text(dc, m_pProfile->m_iLeft + m_pProfile->m_iCx / 2, y, std::to_string(m_iCursorSample), kBlack,
         TA_CENTER | TA_TOP);
}

bool CKestroControl::DrawTest(QPainter* dc, int width, int height)
{
    if (!dc)
        return true;
    // Without a state the mode counts as 0, which leads to the tab view through the default case.
    const int mode = m_pState ? m_pState->mode : 0;
    switch (mode) {
    case 1: return DrawCameraCurves(dc, width, height);
    case 2: return DrawStitchAlignView(dc, width, height);
    case 3: return DrawKPlateView(dc, width, height);
    case 4: return DrawMarkedProfileView(dc, width, height);
    case 5: return DrawPixelNoiseView(dc, width, height);
    case 6: return DrawWideProfileView(dc, width, height);
    case 7: return DrawLevelMeterView(dc, width, height);
    case 8: return DrawCisTransitionView(dc, width, height);
    case 9: return DrawStitchCurves(dc, width, height);
    case 10: return DrawEdgeProfileView(dc, width, height);
    case 11: return DrawProfileView(dc, width, height);
    default: return DrawTabView(dc, width, height);
    }
}

// ---- Tab view ----------------------------------------------------------------

bool CKestroControl::DrawTabView(QPainter* dc, int width, int height)
{
    const int W = width;
    const int H = height;
    const TabViewLayout l = LayoutTabView(W, H);
    const int a = l.a;
    CommonFrame(dc);
    // Before the opener hands the state over (the control is drawn once when
    // it is set up) only the frame: the strip would take 8 cameras for good.
    if (!m_pState)
        return true;
    if (!m_pPanel)
        m_pPanel = std::make_unique<CDrawCutCornerRect>(this);
    m_pPanel->m_iCorner = a;
    m_pPanel->SetPosition(l.panel.x, l.panel.y, l.panel.w, l.panel.h);
    m_pPanel->Draw(dc);

    if (!m_pCameraTabs)
        m_pCameraTabs = std::make_unique<CDrawCameraTabs>(this, CameraCount(), 0, a);
    m_rcOverviewToggle = l.overviewToggle;
    m_pCameraTabs->SetPosition(l.strip.x, l.strip.y, l.strip.w, l.strip.h);
    m_pCameraTabs->m_iCorner = a;
    m_pCameraTabs->m_bTabsOnTop = false;
    m_pCameraTabs->Draw(dc);
    // The limit of 8 bounds the loops over label rectangles, and s from 0 to 7 indexes the
    // averages in DrawGauges.
    const int cameras = std::clamp(m_pCameraTabs->m_iCount, 0, 8);
    const int s = std::clamp(m_pCameraTabs->m_iSelected, 0, 7);

    // On the first draw the measure tabs do not exist yet, so the symbol size comes from the
    // control's height; later it is a tenth of the first tab's height.
    const int symbolSize = m_pMeasureTabs[0] ? m_pMeasureTabs[0]->m_iCy / 10 : H / 100;
    for (int i = 0; i < cameras; ++i) {
        const KPoint p = CameraSymbolPos(l, i, cameras, m_pCameraTabs->m_LabelRects[static_cast<size_t>(i)].Width());
        // Symbol 1 stands for a passed verdict and 2 for a failed one, here and in the measure
        // tabs below.
        m_pSymbols->DrawTestSymbol(Judge(m_iSelectedMeasure, i) ? 1 : 2, dc, p.x, p.y, symbolSize, 1, 0);
    }

    if (!m_pTabFrame)
        m_pTabFrame = std::make_unique<CDrawCutCornerRect>(this);
    m_pTabFrame->m_iCorner = a;
    m_pTabFrame->SetPosition(l.tabFrame.x, l.tabFrame.y, l.tabFrame.w, l.tabFrame.h);
    m_pTabFrame->Draw(dc);

    // The tabs are created once. A count above 0 also tells OnLButtonDown that they exist and
    // DrawGauges that a measure can be looked up.
    if (m_iMeasureTabCount == 0) {
        for (int i = 0; i < kMeasureTabs; ++i)
            m_pMeasureTabs[static_cast<size_t>(i)] = std::make_unique<CDrawCutCornerRect>(this);
        m_iMeasureTabCount = kMeasureTabs;
    }
    SetMeasureNames();
    for (int i = 0; i < kMeasureTabs; ++i) {
        const KRect& t = l.tabs[static_cast<size_t>(i)];
        m_pMeasureTabs[static_cast<size_t>(i)]->SetPosition(t.x, t.y, t.w, t.h);
        m_pMeasureTabs[static_cast<size_t>(i)]->m_iCorner = l.tabCorner;
    }
    SelectFont(dc, l.tabs[0].w / 10);
    // The clamped index is only for reading the tab's height; the comparisons below use the
    // unclamped selection, so a value out of range highlights no tab.
    const int sel = std::clamp(m_iSelectedMeasure, 0, kMeasureTabs - 1);
    const int selH = l.tabs[static_cast<size_t>(sel)].h;
    for (int i = 0; i < kMeasureTabs; ++i) {
        const KRect& t = l.tabs[static_cast<size_t>(i)];
        m_pMeasureTabs[static_cast<size_t>(i)]->Draw(dc);
        if (i == m_iSelectedMeasure)
            m_pSymbols->DrawTestSymbol(5, dc, t.x + t.h / 2, t.y + t.h / 2 + selH / 20, selH / 10, 1, 0);
        const COLORREF colour = GetSysColor(this, i == m_iSelectedMeasure ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
        Text(dc, t.x + t.w / 2, t.y + t.h / 2 - m_iFontPx / 2, m_MeasureLabel[static_cast<size_t>(i)], colour,
             TA_CENTER | TA_TOP);
        // The MTF tab (id 5) shows the verdict of the selected camera s alone, the other tabs that
        // of all cameras together.
        const bool ok = m_MeasureId[static_cast<size_t>(i)] == 5 ? Judge(i, s) : Judge(i, CameraToolRunRecord::kAllCameras);
        m_pSymbols->DrawTestSymbol(ok ? 1 : 2, dc, t.x + t.w - t.h / 2, t.y + t.h / 2 + selH / 20, selH / 10, 1, 0);
    }
    DeleteFont(dc);

    DrawGauges(dc, a, s);

    // Runs after the gauges and sets m_pProfile, which the calls below use without a check.
    PlacePanelAndProfile(dc, W, H, a, l.panel.h, false);
    m_pProfile->DrawFrame(dc, kWhite);
    m_pProfile->DrawLevelLines(dc, 0x969696);
    DrawCurves(dc);
    // The analysis keeps no MTF reference profile: that curve is left out.
    DrawClassBand(dc);
    // The analysis object's three contrast lines (the window contrasts of
    // the gaps and outer zones, one byte per pixel), each only while it
    // covers the scan line exactly.
    CContScan* scan = Scan();
    const C3X* an = m_pState ? m_pState->analysis : nullptr;
    if (an && scan && scan->m_iLineLength > 0) {
        static const COLORREF kStored[3] = {0x0000FF, 0x00FF00, 0xFF7F7F};
        for (int k = 0; k < 3; ++k) {
            const std::vector<uint8_t>& line = an->m_ContrastLine[k];
            if (line.size() == static_cast<size_t>(scan->m_iLineLength))
                m_pProfile->Draw(dc, line.data(), scan->m_iLineLength, kStored[k]);
        }
    }
    return true;
}

// Paints the gauges of camera s into the camera strip. Normally the chosen measure decides which
// appear; in the overview they share the strip, with the upright bands on the left and the bars
// starting at x0 + 7 * a to clear them.
void CKestroControl::DrawGauges(QPainter* dc, int a, int s)
{
    if (!m_pCameraTabs)
        return;
    const KRect strip{m_pCameraTabs->m_iLeft, m_pCameraTabs->m_iTop, m_pCameraTabs->m_iCx, m_pCameraTabs->m_iCy};
    const GaugeGeometry gg = Gauges(strip);
    const int g = gg.g;
    const int yc = gg.yc;
    const int x0 = strip.x;
    const int y0 = strip.y;
    const int w0 = strip.w;
    const int h0 = strip.h;
    const CameraToolAverages* av = m_pState ? &m_pState->averages : nullptr;
    // Without a state the callers pass a null group, so av is tested before the group is indexed
    // and the mean becomes 0.
    auto mean = [&](const CMovingAverage* group) { return av ? group[s].GetMean() : 0.0; };
    // Before the measure tabs exist the first measure is assumed.
    const int measure = m_iMeasureTabCount > 0 ? m_MeasureId[static_cast<size_t>(std::clamp(m_iSelectedMeasure, 0, 4))]
                                               : 1;
    SelectFont(dc, std::max(g * 7 / 10, 1));
    if (!m_pGauges)
        m_pGauges = std::make_unique<CDrawGreenRedRect>(this);
    // Centres the text on the place m_pGauges holds at that moment, so it must be called after
    // SetPosition and, to stay visible, after Draw.
    auto label = [&](const std::string& text) {
        Text(dc, m_pGauges->m_iLeft + m_pGauges->m_iCx / 2, m_pGauges->m_iTop + m_pGauges->m_iCy / 2 - m_iFontPx / 2,
             text, kWhite, TA_CENTER | TA_TOP);
    };
    if (measure == 2 && !m_bOverview) {
        m_pGauges->SetPosition(x0 + a, yc, w0 - 2 * a, g);
        // Outside the overview, camera 0 gets no transition bar; its homogeneity bar keeps the
        // same place as for the others.
        if (s != 0) {
            m_pGauges->SetPosition(x0 + a, yc + 3 * g / 2, w0 - 2 * a, g);
            m_pGauges->Draw(dc, av ? av->limitB : 80.0, 100.0, mean(av ? av->B : nullptr));
            label("Transition");
        }
        m_pGauges->SetPosition(x0 + a, yc - 3 * g / 2, w0 - 2 * a, g);
        m_pGauges->Draw(dc, av ? av->limitA : 70.0, 100.0, mean(av ? av->A : nullptr));
        label("Homogenity");
    }
    if (measure == 5 || m_bOverview) {
        const int gx = m_bOverview ? x0 + 7 * a : x0 + a;
        const int gw = m_bOverview ? w0 - 8 * a : w0 - 2 * a;
        const C3X* an = m_pState ? m_pState->analysis : nullptr;
        // The analysis object's limits come first, then those of the averages, then a fixed
        // default.
        const double interLimit = an ? an->m_dHomogeneityLimit : (av ? av->limitF : 10.0);
        const double mtfLimit = an ? an->m_dMtfLimit : (av ? av->limitG : 45.0);
        struct G {
            int dy;
            const char* text;
            double limit;
            double value;
        };
        // The bars are g high and 2 * g apart: for g = 20 they start at yc - 70, - 30, + 10 and +
        // 50. The inter color value is an error, so limit and mean are both taken from 100: a
        // limit of 10 and a mean of 4 become 90 and 96, and a larger value is better as in the
        // other bars.
        const G gauges[4] = {
            {-7 * g / 2, "Homogeneity", av ? av->limitA : 70.0, mean(av ? av->A : nullptr)},
            {-3 * g / 2, "Transition", av ? av->limitB : 80.0, mean(av ? av->B : nullptr)},
            {g / 2, "Inter color homogeneity", 100.0 - interLimit, 100.0 - mean(av ? av->F : nullptr)},
            {5 * g / 2, "MTF strength", mtfLimit, mean(av ? av->G : nullptr)},
        };
        for (const G& gauge : gauges) {
            m_pGauges->SetPosition(gx, yc + gauge.dy, gw, g);
            m_pGauges->Draw(dc, gauge.limit, 100.0, gauge.value);
            label(gauge.text);
        }
    }
    if (measure == 3 || m_bOverview) {
        if (!m_pWidthBand)
            m_pWidthBand = std::make_unique<CDrawRedGreenRedRect>(this);
        m_pWidthBand->m_bMarkOutside = true;
        // The band lies flat when Width is the chosen measure and stands upright beside the other
        // two bands in the overview.
        m_pWidthBand->m_bHorizontal = !m_bOverview;
        if (m_bOverview)
            m_pWidthBand->SetPosition(x0 + 5 * a + a / 2, y0 + a, a, h0 - 3 * a);
        else
            m_pWidthBand->SetPosition(x0 + a, yc, w0 - 2 * a, g);
        m_pWidthBand->Draw(dc, av ? av->limitE : 0.5, 100.0, mean(av ? av->E : nullptr));
    }
    if (measure == 1 || measure == 4 || m_bOverview) {
        // Light Path and Tilt show the same two averages but judge them differently: Tilt and the
        // overview use the fine limits (0.5 without a state), Light Path the wider ones (1.0).
        const bool tilt = measure == 4 || m_bOverview;
        const double tolX = tilt ? (av ? av->fineLimitC : 0.5) : (av ? av->limitC : 1.0);
        const double tolT = tilt ? (av ? av->fineLimitD : 0.5) : (av ? av->limitD : 1.0);
        if (!m_pCenterXBand)
            m_pCenterXBand = std::make_unique<CDrawRedGreenRedRect>(this);
        if (!m_pTiltBand)
            m_pTiltBand = std::make_unique<CDrawRedGreenRedRect>(this);
        m_pCenterXBand->m_bHorizontal = false;
        m_pCenterXBand->m_bMarkOutside = true;
        m_pCenterXBand->SetPosition(x0 + 3 * a / 2, y0 + a, a, h0 - 3 * a);
        const double cx = mean(av ? av->C : nullptr);
        const double tv = mean(av ? av->D : nullptr);
        m_pCenterXBand->Draw(dc, tolX, 100.0, cx);
        Text(dc, m_pCenterXBand->m_iLeft + a / 2, m_pCenterXBand->m_iTop + m_pCenterXBand->m_iCy, "Center X", kWhite,
             TA_CENTER | TA_TOP);
        m_pTiltBand->m_bHorizontal = false;
        m_pTiltBand->m_bMarkOutside = m_bOverview;
        if (m_bOverview)
            m_pTiltBand->SetPosition(x0 + 7 * a / 2, y0 + a, a, h0 - 3 * a);
        else
            m_pTiltBand->SetPosition(x0 + w0 - 5 * a / 2, y0 + a, a, h0 - 3 * a);
        m_pTiltBand->Draw(dc, tolT, 100.0, tv);
        Text(dc, m_pTiltBand->m_iLeft + a / 2, m_pTiltBand->m_iTop + m_pTiltBand->m_iCy, "Tilt", kWhite,
             TA_CENTER | TA_TOP);
        if (m_bOverview) {
            // m_pWidthBand is set here because the width block above also runs in the overview; it
            // must stay ahead of this block.
            Text(dc, m_pWidthBand->m_iLeft + a / 2, m_pWidthBand->m_iTop + m_pWidthBand->m_iCy, "Width", kWhite,
                 TA_CENTER | TA_TOP);
        } else {
            if (!m_pLightPath)
                m_pLightPath = std::make_unique<CDrawLightPathRect>(this);
            // The light path fills the room between the two upright bands with a gap of a on both
            // sides, so both must be placed first.
            const int left = m_pCenterXBand->m_iLeft + m_pCenterXBand->m_iCx + a;
            const int right = m_pTiltBand->m_iLeft - a;
            m_pLightPath->SetPosition(left, y0 + a, right - left, h0 - 3 * a + 1);
            m_pLightPath->m_iBand = a;
            m_pLightPath->m_bWideBand = measure == 4;
            m_pLightPath->Draw(dc, cx, tv);
        }
    }
    DeleteFont(dc);
}

// ---- Mouse -----------------------------------------------------------------

void CKestroControl::OnLButtonDblClk(unsigned /*flags*/, QPoint point)
{
    // The sliders belong to certain views and may not exist, hence the null check in this loop and
    // in those of the other handlers.
    for (CDrawTriangleSlider* s : {m_pWindowSlider.get(), m_pLevelSlider.get(), m_pGainSlider.get()})
        if (s)
            s->PickMarker(point);
}

// Tries the targets in a fixed order, and a target that returns ends the search. Items keep their
// position after the mode changes, so the tests on mode prevent hits on things no longer on
// screen.
void CKestroControl::OnLButtonDown(unsigned flags, QPoint point)
{
    const int x = point.x();
    const int y = point.y();
    const int mode = m_pState ? m_pState->mode : 0;
    if (mode == 10) {
        // Only the RGB selector can end the handling here. After the other two the click goes on
        // to the profile tests below.
        if (m_pSelectRGB && m_pSelectRGB->OnClick(flags, point))
            return;
        if (m_pSelectCamera)
            m_pSelectCamera->OnClick(flags, point);
        if (m_pSelectInt)
            m_pSelectInt->OnClick(flags, point);
    }
    if (mode == 8) {
        const CisHit hit = HitTestCis(m_CisLayout, x, y);
        if (hit.camera >= 0 || hit.transition >= 0) {
            // At most one marker or transition is selected, so both arrays are cleared first. Each
            // camera has two markers side by side in the array: camera 3 with side 1 is entry 7.
            m_CisMarkerSelected.fill(false);
            m_TransitionSelected.fill(false);
            if (hit.camera >= 0)
                m_CisMarkerSelected[static_cast<size_t>(2 * hit.camera + hit.side)] = true;
            else
                m_TransitionSelected[static_cast<size_t>(hit.transition)] = true;
            if (m_pCisMove) {
                m_pCisMove->m_iCurrentCamera = hit.camera;
                m_pCisMove->m_iCurrentSide = hit.side;
                m_pCisMove->m_iCurrentTransition = hit.transition;
            }
            Redraw();
            return;
        }
    }
    // The tabs and the overview toggle take clicks only where they are drawn:
    // the tab view (a control drawn before its state arrived keeps their
    // geometry).
    const bool tabView = mode < 1 || mode > 11;
    if (m_pCameraTabs && tabView) {
        const KRect strip{m_pCameraTabs->m_iLeft, m_pCameraTabs->m_iTop, m_pCameraTabs->m_iCx, m_pCameraTabs->m_iCy};
        if (strip.Contains(x, y) && m_pCameraTabs->SelectTabAt(flags, point)) {
            Redraw();
            return;
        }
    }
    if (m_pTabFrame && m_iMeasureTabCount > 0 && tabView) {
        const KRect frame{m_pTabFrame->m_iLeft, m_pTabFrame->m_iTop, m_pTabFrame->m_iCx, m_pTabFrame->m_iCy};
        if (frame.Contains(x, y))
            for (int i = 0; i < m_iMeasureTabCount; ++i) {
                const CDrawCutCornerRect* t = m_pMeasureTabs[static_cast<size_t>(i)].get();
                if (t && KRect{t->m_iLeft, t->m_iTop, t->m_iCx, t->m_iCy}.Contains(x, y)) {
                    m_iSelectedMeasure = i;
                    Redraw();
                    return;
                }
            }
    }
    // Mode 7 works with m_pProfile90 instead, so a click there must not zoom this profile.
    if (m_pProfile && mode != 7) {
        const KRect p{m_pProfile->m_iLeft, m_pProfile->m_iTop, m_pProfile->m_iCx, m_pProfile->m_iCy};
        if (p.Contains(x, y)) {
            m_pProfile->ZoomInAt(x);
            Redraw();
            return;
        }
    }
    if (m_rcOverviewToggle.Contains(x, y) && tabView) {
        m_bOverview = !m_bOverview;
        Redraw();
        return;
    }
    // Clicks on the curves have returned above, except in mode 7, so this is reached from the
    // border around them and shows the whole line again.
    if (m_rcProfileFrame.Contains(x, y)) {
        CDrawLPF* profile = mode == 7 ? static_cast<CDrawLPF*>(m_pProfile90.get()) : m_pProfile.get();
        if (profile) {
            profile->m_iZoom = 1;
            CContScan* scan = Scan();
            profile->m_iCentre = scan ? std::max(scan->m_iLineLength, 0) / 2 : 0;
        }
    }
    if (mode == 5 && m_pNoise) {
        const int r = m_pNoise->m_iMargin;
        // The left margin holds three squares of side r, one per channel: with r = 20 a click at y
        // 45 selects channel 2. Testing r first also avoids a division by zero.
        if (r > 0 && x < r && y >= 0 && y < 3 * r)
            m_pNoise->m_iChannel = y / r;
    }
    if (mode == 7) {
        CLineCalibration& c = m_Calibration;
        static const COLORREF kChannel[3] = {kRed, kGreen, kBlue};
        for (int k = 0; k < 3; ++k) {
            const KPoint p = c.m_ptChannelButton[static_cast<size_t>(k)];
            // The button reaches m_iButtonSize to either side of its centre, the limit itself
            // excluded.
            if (std::abs(p.x - x) < c.m_iButtonSize && std::abs(p.y - y) < c.m_iButtonSize) {
                c.m_iChannel = k;
                // The level slider's first marker takes the colour of the chosen channel.
                if (m_pLevelSlider)
                    m_pLevelSlider->m_Colour[0] = kChannel[k];
            }
        }
        const KPoint b = c.m_ptCalibrateButton;
        if (std::abs(b.x - x) < c.m_iButtonSize && std::abs(b.y - y) < c.m_iButtonSize) {
            // The same button has two uses: it starts the calibration while there is none and
            // afterwards switches its use on and off.
            if (c.m_bCalibrated)
                c.m_bUseCalibration = !c.m_bUseCalibration;
            else
                c.m_bCalibrating = true;
        }
        for (CDrawTriangleSlider* s : {m_pWindowSlider.get(), m_pLevelSlider.get(), m_pGainSlider.get()})
            if (s)
                s->PickMarker(point);
    }
}

void CKestroControl::OnLButtonUp(unsigned /*flags*/, QPoint point)
{
    for (CDrawTriangleSlider* s : {m_pWindowSlider.get(), m_pLevelSlider.get(), m_pGainSlider.get()})
        if (s)
            s->OnLButtonUp(point);
}

void CKestroControl::OnMouseMove(unsigned /*flags*/, QPoint point)
{
    // Cleared at each move, so the number disappears once the cursor leaves the curves.
    m_iCursorSample = -1;
    if (m_pProfile && m_pProfile->m_pColumnIndex) {
        const int col = point.x() - m_pProfile->m_iLeft;
        const KRect p{m_pProfile->m_iLeft, m_pProfile->m_iTop, m_pProfile->m_iCx, m_pProfile->m_iCy};
        // The column is checked against the count the index was built for, since the profile's
        // width alone does not guarantee an entry. Negative entries are stored as -1, meaning no
        // sample.
        if (p.Contains(point.x(), point.y()) && col >= 0 && col < m_pProfile->m_iColumnCount)
            m_iCursorSample = std::max(m_pProfile->m_pColumnIndex[static_cast<size_t>(col)], -1);
    }
    for (CDrawTriangleSlider* s : {m_pWindowSlider.get(), m_pLevelSlider.get(), m_pGainSlider.get()})
        if (s)
            s->OnMouseMove(point);
}

void CKestroControl::OnRButtonDblClk(unsigned /*flags*/, QPoint point)
{
    for (CDrawTriangleSlider* s : {m_pWindowSlider.get(), m_pLevelSlider.get(), m_pGainSlider.get()})
        if (s)
            s->OnRButtonUp(point);
}

void CKestroControl::OnRButtonDown(unsigned /*flags*/, QPoint point)
{
    if (m_pProfile) {
        const KRect p{m_pProfile->m_iLeft, m_pProfile->m_iTop, m_pProfile->m_iCx, m_pProfile->m_iCy};
        // Over the curves the right button zooms out and the sliders do not see the click.
        if (p.Contains(point.x(), point.y())) {
            m_pProfile->ZoomOutAt(point.x());
            Redraw();
            return;
        }
    }
    for (CDrawTriangleSlider* s : {m_pWindowSlider.get(), m_pLevelSlider.get(), m_pGainSlider.get()})
        if (s)
            s->OnRButtonDown(point);
}

void CKestroControl::OnRButtonUp(unsigned /*flags*/, QPoint /*point*/) {}

void CKestroControl::OnMouseLeave(unsigned /*flags*/, QPoint point)
{
    for (CDrawTriangleSlider* s : {m_pWindowSlider.get(), m_pLevelSlider.get(), m_pGainSlider.get()})
        if (s)
            s->OnMouseLeave(point);
}

}  // namespace qln::optotune
