/*
 * Paints the figures of a focus test on one of two pages: page 0 shows the percent values of the
 * cameras and of the transitions between them, page 1 the first camera's value and the absolute
 * focus computed from the stored curve. DrawTest clears the area and sets pen and font, then calls
 * DrawOverview or DrawSummary, which use m_pFocusTest without testing it and so depend on the
 * check made there. Red text marks a value that misses its limit.
 */
#include "optotune/controls/FocusResultsControl.h"

#include <algorithm>
#include <cstdio>

#include "camera/FocusTest.h"
#include "optotune/controls/ControlPrint.h"
#include "optotune/controls/ResultControlMath.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

namespace {

std::string Format(const char* format, int value)
{
    // snprintf gets the buffer size, so a longer text is cut at 31 characters and still
    // terminated.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Format(const char* format, int a, int b)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

C593_FocusResults_Control::C593_FocusResults_Control(QWidget* parent) : CSymbolTestControl(parent) {}

C593_FocusResults_Control::~C593_FocusResults_Control() = default;

void C593_FocusResults_Control::PrintContent(QPainter* dc, int /*copyIndex*/)
{
    PrintControlPicture(this, dc, false);
}

void C593_FocusResults_Control::Text(QPainter* dc, int x, int y, const std::string& text, COLORREF colour,
                                     unsigned align)
{
    // Colour and alignment stay set in the control after the call, which is why DrawTest puts
    // black and top left back at its end.
    SetTextColor(colour);
    SetTextAlign(align);
    TextOut(dc, x, y, text);
}

// Returns false only for a page other than 0 and 1. A missing painter, disabled painting or a
// missing focus test still returns true.
bool C593_FocusResults_Control::DrawTest(QPainter* dc, int w, int h)
{
    if (m_iPage != 0 && m_iPage != 1)
        return false;
    if (!dc)
        return true;
    SelectNewPen(dc, controls::PS_SOLID, m_crBackground, 1);
    SetTextColor(kBlack);
    dc->setBackground(QBrush(controls::ColorFromRef(m_crBackground)));
    dc->setBackgroundMode(Qt::OpaqueMode);
    SelectNewBrush(dc, m_crBackground);
    controls::GdiRectangle(*dc, 0, 0, w, h);
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
    SelectNewFont(dc, 20, "Microsoft Sans Serif", 400);
    // The background is already filled at this point, so without a test the control shows an empty
    // area instead of old figures.
    if (!m_bPaintEnabled || !m_pFocusTest)
        return true;
    if (m_iPage == 0)
        DrawOverview(dc);
    else
        DrawSummary(dc);
    SetTextColor(kBlack);
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);
    return true;
}

void C593_FocusResults_Control::DrawOverview(QPainter* dc)
{
    const CFocusTest& test = *m_pFocusTest;
    const unsigned left = controls::TA_LEFT | controls::TA_TOP;
    const unsigned centre = controls::TA_CENTER | controls::TA_TOP;
    Text(dc, 1, 1, Format("%2d", LimitPercent(test.m_dSingleCameraLimit)), kBlue, left);
    Text(dc, 1, 28, Format("%2d", LimitPercent(test.m_dCameraTransitionLimit)), kBlue, left);
    // The focus test holds eight cameras and seven transitions.
    const int n = test.m_pScanner ? std::clamp(test.m_pScanner->GetCameraCount(), 0, CFocusTest::kCameras) : 0;
    // n cameras have n - 1 transitions, so the last camera draws none: 8 cameras give 8 values at
    // y 1 and 7 at y 28. Without a scanner n is 0 and only the two limits appear.
    for (int i = 0; i < n; ++i) {
        Text(dc, FocusCameraX(i, n, m_iWidth), 1, Format("%3d", FocusPercent(test.m_dCameraFocus[i])),
             test.IsCameraFocusOk(i) ? kBlack : kRed, centre);
        if (i < n - 1)
            Text(dc, FocusTransitionX(i, n, m_iWidth), 28, Format("%3d", FocusPercent(test.m_dTransitionFocus[i])),
                 test.IsTransitionFocusOk(i) ? kBlack : kRed, centre);
    }
}

void C593_FocusResults_Control::DrawSummary(QPainter* dc)
{
    const CFocusTest& test = *m_pFocusTest;
    const unsigned left = controls::TA_LEFT | controls::TA_TOP;
    const int fh = m_iFontHeight;
    Text(dc, 5, 0, "Focus Tester Result:", kBlack, left);
    Text(dc, 5, fh,
         Format("Min/Max  %3d%% (>%3d%%)", FocusPercent(test.m_dCameraFocus[0]),
                FocusPercent(test.m_dSingleCameraLimit)),
         test.IsCameraFocusOk(0) ? kBlack : kRed, left);
    if (test.m_FocusCurveLine.empty())
        return;
    // The first camera's pixels of the measured scan; unknown without it.
    const CContScan* scan = test.m_pContScan;
    const int start = scan ? scan->m_iFirstPixel[0] : -1;
    const int stop = scan ? scan->m_iLastPixel[0] : -1;
    const FocusAbsolute m = AbsoluteFocus(test.m_FocusCurveLine.data(), test.m_FocusCurveLine.size(), start, stop);
    // A percent equal to the limit still counts as good and is drawn black.
    Text(dc, 5, 2 * fh, Format("Absolute %3d%% (>%3d%%)", m.percent, kAbsoluteFocusLimit),
         m.percent < kAbsoluteFocusLimit ? kRed : kBlack, left);
}

}  // namespace qln::optotune
