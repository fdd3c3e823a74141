/*
 * Paints the jig's line profiles, its result list and the picture of the patch to insert, and
 * handles zooming and the pixel readout in the profile. The controls read a CCisJigTest through a
 * plain pointer and draw little more than the background without one. Each paint starts by filling
 * the whole control and then draws from the test's current arrays, so a repaint is enough to show
 * new results. In the profile, the curve drawer made at the first paint carries the zoom state and
 * the column-to-pixel table that the mouse handlers use.
 */
#include "checkbench/jig/JigControls.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camera/FocusTest.h"
#include "checkbench/jig/CisJigTest.h"
#include "controls/Gdi.h"
#include "controls/SymbolPainter.h"
#include "optotune/controls/DrawItem.h"
#include "optotune/controls/DrawLightProfile.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

using controls::COLORREF;

// COLORREF holds blue in the high byte and red in the low one, so red is 0x0000FF and blue
// 0xFF0000.
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGrid = 0x969696;
constexpr COLORREF kDustCurve = 0x7F7F7F;
constexpr const char* kFace = "Microsoft Sans Serif";
constexpr int kFontHeight = 20;

// Text beyond 255 characters is cut off. The values must match the format exactly, because
// snprintf cannot check them at run time.
std::string Format(const char* format, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Pen and brush of the button face over the whole control, then a black pen.
void FillFace(controls::CBasicTestControl& control, QPainter* dc, int width, int height)
{
    const COLORREF face = optotune::GetSysColor(&control, optotune::COLOR_BTNFACE);
    // The rectangle's outline is drawn with the pen, so the pen needs the face colour too, or a
    // border would show.
    control.SelectNewPen(dc, controls::PS_SOLID, face, 1);
    control.SelectNewBrush(dc, face);
    controls::GdiRectangle(*dc, 0, 0, width, height);
    control.SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
}

int CameraCount(CCisJigTest& test)
{
    // Without a scanner this is 0, and the loops over the cameras then draw no rows.
    return test.m_pScanner != nullptr ? std::clamp(test.m_pScanner->GetCameraCount(), 0, 8) : 0;
}

}  // namespace

// Tells which views have a line to draw. DrawTest relies on it before it uses the view as an index
// into the test's arrays.
bool IsJigProfileView(int view)
{
    switch (view) {
    case kJigBlack:
    case kJigWhite:
    case kJigFocus:
    case kJigFocusAdjusted:
    case kJigBlackWithoutLight:
    case kJigBlackWithLight:
        return true;
    default:
        return false;
    }
}

// Maps a dust peak to a curve height: 0 gives 100, 5.0 gives 150, and 15.5 or more gives 255.
uint8_t DustProfileByte(double peak)
{
    const double v = peak * 10.0 + 100.0;
    // Not a number (no contrast between White and Black) shows as no dust.
    if (!(v > 0.0))
        return 0;
    // The limit must come before the cast, since converting a double beyond the range of uint8_t
    // is undefined.
    return static_cast<uint8_t>(std::min(255.0, v));
}

// ---- Profile ---------------------------------------------------------------

CJigProfileControl::CJigProfileControl(QWidget* parent) : CBasicTestControl(parent) {}

CJigProfileControl::~CJigProfileControl() = default;

// Gives 0 while no test or picture is attached, so callers need no check of their own.
int CJigProfileControl::ScanPixelsPerLine() const
{
    const CPicture* picture = m_pTest != nullptr ? m_pTest->m_Scan.m_ptrPic : nullptr;
    return picture != nullptr ? std::max(picture->m_iWidth, 0) : 0;
}

bool CJigProfileControl::ScanIsColour() const
{
    const CPicture* picture = m_pTest != nullptr ? m_pTest->m_Scan.m_ptrPic : nullptr;
    return picture != nullptr && picture->m_PicData == PIC_RGB;
}

// Draws from back to front: frame, grid, dust or MTF, the scan curves, the focus curve, and last
// the pixel number under the pointer.
bool CJigProfileControl::DrawTest(QPainter* dc, int width, int height)
{
    if (dc == nullptr)
        return true;
    FillFace(*this, dc, width, height);
    // Made once and kept, so zoom and centre survive repaints. The centre comes from the picture
    // width at the first paint.
    if (!m_pDrawLPF) {
        m_pDrawLPF = std::make_unique<optotune::CDrawLPF>(this);
        m_pDrawLPF->m_iZoom = 1;
        m_pDrawLPF->m_iCentre = ScanPixelsPerLine() / 2;
    }
    optotune::CDrawLPF& curve = *m_pDrawLPF;
    // Set at each paint, so the frame follows a resized control.
    curve.SetPosition(0, 0, std::max(width, 0), std::max(height, 0));
    // A column no curve covers this time shows no pixel under the pointer.
    if (curve.m_pColumnIndex)
        std::fill_n(curve.m_pColumnIndex.get(), curve.m_iColumnCount, -1);
    curve.DrawFrame(dc, kWhite);
    curve.DrawLevelLines(dc, kGrid);

    CCisJigTest* test = m_pTest;
    if (test != nullptr && IsJigProfileView(m_iView)) {
        const int view = m_iView;
        // The line's length, but never past what its arrays hold.
        const int length = std::clamp(test->m_LineLength[view], 0, test->LineCapacity(view));
        const uint8_t* lines[3] = {};
        if (length > 0)
            for (int c = 0; c < 3; ++c)
                lines[c] = test->LineBytes(view, c);
        // Drawn before the scan curves, so that the band and the dust curve lie behind them.
        if (view == kJigBlackWithLight)
            DrawDust(dc, length);
        if (view == kJigFocusAdjusted)
            DrawMtf(dc);
        if (ScanIsColour()) {
            const COLORREF colours[3] = {kRed, kGreen, kBlue};
            for (int c = 0; c < 3; ++c)
                if (lines[c] != nullptr)
                    curve.Draw(dc, lines[c], length, colours[c]);
        } else if (lines[1] != nullptr) {
            // A picture that is not colour is shown by its middle line alone, in black.
            curve.Draw(dc, lines[1], length, kBlack);
        }
        if (view == kJigFocusAdjusted && test->m_pFocusTest) {
            const std::vector<uint8_t>& focus = test->m_pFocusTest->m_FocusCurveBytes;
            // The focus curve is cut to the line's length. If there is no line, it is drawn at its
            // own full length.
            const int count = length > 0 ? std::min(length, static_cast<int>(focus.size()))
                                         : static_cast<int>(focus.size());
            if (count > 0)
                curve.Draw(dc, focus.data(), count, kRed);
        }
    }
    if (m_iMousePixel >= 0) {
        SetTextColor(kBlack);
        SetTextAlign(controls::TA_CENTER | controls::TA_TOP);
        TextOut(dc, width / 2, 1, Format("%d", m_iMousePixel));
    }
    return true;
}

// Needs m_pTest and m_pDrawLPF, both of which DrawTest has made sure of before the call.
void CJigProfileControl::DrawDust(QPainter* dc, int length)
{
    CCisJigTest& test = *m_pTest;
    if (length <= 0)
        return;
    const size_t n = static_cast<size_t>(length);
    // The marks appear only when the pass counter has reached the number of repeat scans, because
    // the mask is not final before that.
    if (test.m_iDustPass == test.m_iDustRepeatScans && test.m_pMask) {
        // The marks line up with the line's columns even where the mask was
        // made shorter than the line.
        m_Marks.assign(n, 0);
        std::copy_n(test.m_pMask.get(), std::min(n, static_cast<size_t>(test.MaskLength())), m_Marks.begin());
        m_pDrawLPF->DrawClassBand(dc, m_Marks.data(), length);
    }
    if (!test.m_pDust[2])
        return;
    const double* peak = test.m_pDust[2].get();
    // The peaks may be fewer than the line's columns. The rest keep the level of a peak of 0,
    // which is 100, so the curve still spans the whole line.
    const size_t held = std::min(n, static_cast<size_t>(test.DustLength()));
    m_DustBytes.assign(n, DustProfileByte(0.0));
    for (size_t x = 0; x < held; ++x)
        m_DustBytes[x] = DustProfileByte(peak[x]);
    m_pDrawLPF->Draw(dc, m_DustBytes.data(), length, kDustCurve);
    // A value equal to the limit still counts as passed and stays black.
    SetTextColor(test.m_dDustMax > test.m_iDetectDustLimit ? kRed : kBlack);
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);
    TextOut(dc, 5, 5, Format("Max Dust : %.1f", test.m_dDustMax));
}

// The MTF is held as a fraction and shown in percent: 0.423 appears as 42.3%.
void CJigProfileControl::DrawMtf(QPainter* dc)
{
    CCisJigTest& test = *m_pTest;
    const double mtf = test.m_FocusCheck.m_dMinMtf;
    // Without host settings there is no limit the value could miss.
    const bool failed = test.m_pHostParameters != nullptr && test.GetMtfLimit() > mtf;
    SetTextColor(failed ? kRed : kBlack);
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);
    TextOut(dc, 5, 5, Format("MTF : %.1f%%", mtf * 100.0));
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
}

// False until the first paint has made the drawer, so the mouse handlers may use m_pDrawLPF once
// this returns true. The right and bottom edges count as inside.
bool CJigProfileControl::Inside(QPoint point) const
{
    if (!m_pDrawLPF)
        return false;
    const optotune::CDrawLPF& d = *m_pDrawLPF;
    return point.x() >= d.m_iLeft && point.x() <= d.m_iLeft + d.m_iCx && point.y() >= d.m_iTop &&
           point.y() <= d.m_iTop + d.m_iCy;
}

void CJigProfileControl::OnLButtonDblClk(unsigned /*buttons*/, QPoint /*point*/) {}

void CJigProfileControl::OnLButtonDown(unsigned /*buttons*/, QPoint point)
{
    if (!Inside(point))
        return;
    m_pDrawLPF->ZoomInAt(point.x());
    Redraw();
}

void CJigProfileControl::OnLButtonUp(unsigned /*buttons*/, QPoint /*point*/) {}

void CJigProfileControl::OnMouseMove(unsigned /*buttons*/, QPoint point)
{
    // Cleared first, so the number disappears when the pointer moves off the frame or over a
    // column without a curve.
    m_iMousePixel = -1;
    if (Inside(point) && m_pDrawLPF->m_pColumnIndex) {
        const int column = point.x() - m_pDrawLPF->m_iLeft;
        // Inside accepts the right edge, which can lie one column past the table, so the index is
        // checked again here.
        if (column >= 0 && column < m_pDrawLPF->m_iColumnCount)
            m_iMousePixel = std::max(m_pDrawLPF->m_pColumnIndex[static_cast<size_t>(column)], -1);
    }
    Redraw();
}

void CJigProfileControl::OnRButtonDblClk(unsigned /*buttons*/, QPoint /*point*/) {}

void CJigProfileControl::OnRButtonDown(unsigned /*buttons*/, QPoint point)
{
    if (!Inside(point))
        return;
    m_pDrawLPF->ZoomOutAt(point.x());
    Redraw();
}

void CJigProfileControl::OnRButtonUp(unsigned /*buttons*/, QPoint /*point*/) {}

void CJigProfileControl::OnMouseLeave(unsigned /*buttons*/, QPoint /*point*/) {}

// ---- Result ----------------------------------------------------------------

CJigResultControl::CJigResultControl(QWidget* parent) : CBasicTestControl(parent) {}

CJigResultControl::~CJigResultControl() = default;

// Builds a tab-separated line from the first row of minimum MTF values, ready to paste into a
// table. Without host results it is empty, and DrawTest then leaves the clipboard alone.
std::string CJigResultControl::ClipboardText(const CCisJigTest& test)
{
    const CResults_Focus* results = test.m_pHostResults;
    if (results == nullptr)
        return {};
    const double* mtf = results->MTF_Min[0];
    return Format("%3.4f\t%3.4f\t%3.4f ", mtf[0], mtf[1], mtf[2]);
}

// While painting is disabled, or without a test, no results are drawn.
bool CJigResultControl::DrawTest(QPainter* dc, int width, int height)
{
    if (dc == nullptr)
        return true;
    FillFace(*this, dc, width, height);
    if (!m_bPaintEnabled)
        return true;
    SetTextColor(kBlack);
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);
    dc->setBackgroundMode(Qt::TransparentMode);
    SelectNewFont(dc, kFontHeight, kFace, 400);
    TextOut(dc, 0, 5, "Done:");
    if (!m_pSymbols)
        m_pSymbols = std::make_unique<controls::CSymbolPainter>(this);
    CCisJigTest* test = m_pTest;
    if (test == nullptr)
        return true;
    const int n = CameraCount(*test);
    if (test->m_pFocusTest) {
        TextOut(dc, 180, 4, "Focus");
        for (int i = 0; i < n; ++i) {
            // Each camera takes a row of 20 pixels, with its text 13 above the symbol's position:
            // the second camera has its symbol at 57 and its text at 44.
            const int y = 37 + 20 * i;
            // Symbol 1 stands for passed and 2 for failed, here and in the dust rows.
            m_pSymbols->DrawTestSymbol(test->IsCameraMtfOk(i) ? 1 : 2, dc, 60, y, 3, 1, 0);
            TextOut(dc, 80, y - 13,
                    Format("Camera %c %3.1f%% ( %3.1f%% )", 'A' + i, test->GetCameraMtf(i) * 100.0,
                           test->GetMtfLimit() * 100.0));
        }
        // Once per shown result: the operator may have copied something
        // else since the last repaint.
        const std::string text = ClipboardText(*test);
        // Copies when the test or the text differs from the last copy, so another test with equal
        // values is copied too. Qt's clipboard needs a running application object, hence the
        // instance check.
        if (!text.empty() && (test != m_pCopiedTest || text != m_CopiedText) && QGuiApplication::instance()) {
            if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                clipboard->clear();
                clipboard->setText(QString::fromStdString(text));
                // Remembered only after the copy has been made; if no clipboard was available, the
                // next repaint tries again.
                m_pCopiedTest = test;
                m_CopiedText = text;
            }
        }
        if (test->m_bDetectDust) {
            // The dust block starts below the focus rows: with two cameras the heading is at 64
            // and the first symbol at 97.
            TextOut(dc, 180, 20 * n + 24, "Dust");
            const double limit = test->m_iDetectDustLimit;
            for (int i = 0; i < n; ++i) {
                const int y = 20 * n + 57 + 20 * i;
                // ResetResults sets the maximum to 0, so a value this close to 0 is shown as a
                // test not performed. There is one maximum for the whole line, and each camera's
                // row shows it.
                if (test->m_dDustMax > 0.000001) {
                    m_pSymbols->DrawTestSymbol(test->m_dDustMax > limit ? 2 : 1, dc, 60, y, 3, 1, 0);
                    TextOut(dc, 80, y - 13, Format("Camera %c %3.1f    ( %3.1f )", 'A' + i, test->m_dDustMax, limit));
                } else {
                    TextOut(dc, 80, y - 13, Format("Camera %c Test not performed.", 'A' + i));
                }
            }
        }
    }
    // The hint moves down if the dust rows are shown: with one camera it starts at 104 instead of
    // 84.
    if (test->m_iStep == 5 && n == 1) {
        const int d = test->m_bDetectDust ? 40 : 20;
        TextOut(dc, 0, d + 64, "To test another CIS:");
        TextOut(dc, 0, d + 84, "Please insert white paper. Then press 'Continue' button.");
    }
    return true;
}

void CJigResultControl::OnLButtonDown(unsigned /*buttons*/, QPoint /*point*/) { Redraw(); }

// ---- Patch -----------------------------------------------------------------

CPatch_Control::CPatch_Control(QWidget* parent) : CBasicTestControl(parent) {}

bool CPatch_Control::DrawTest(QPainter* dc, int width, int height)
{
    if (dc == nullptr)
        return true;
    FillFace(*this, dc, width, height);
    SelectNewFont(dc, kFontHeight, kFace, 400);
    SetTextColor(kBlack);
    SetTextAlign(controls::TA_CENTER | controls::TA_TOP);
    dc->setBackgroundMode(Qt::TransparentMode);
    TextOut(dc, width / 2, 1, "Patch to use:");
    COLORREF colours[2];
    switch (m_iPatchKind) {
    case kJigPatchWhite:
        colours[0] = colours[1] = kWhite;
        break;
    case kJigPatchFocus:
        colours[0] = kBlack;
        colours[1] = kWhite;
        break;
    case kJigPatchBlack:
        colours[0] = colours[1] = kBlack;
        break;
    // For any other kind the control shows just the caption.
    default:
        return true;
    }
    // Below the caption, pairs of columns in the two colours in turn.
    const int top = GetFontHeight();
    // The first colour takes columns 0, 1, 4, 5 and so on, the second 2, 3, 6, 7. Two different
    // colours give the focus stripes, two equal ones a solid patch.
    for (int p = 0; p < 2; ++p) {
        SelectNewPen(dc, controls::PS_SOLID, colours[p], 1);
        for (int x = 2 * p; x < width; x += 4) {
            controls::GdiLine(*dc, x, top, x, height);
            controls::GdiLine(*dc, x + 1, top, x + 1, height);
        }
    }
    return true;
}

}  // namespace qln::checkbench
