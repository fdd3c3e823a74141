/*
 * Paints a family of Optotune panels with a QPainter and turns left clicks into changes of shared
 * scanner state. In the clickable panels DrawTest asks a layout function for rectangles, draws
 * from them and keeps copies in members, and OnLButtonDown tests the click against those copies,
 * so a panel must have been painted at its current size before clicks land correctly. Most clicks
 * flip flags in objects the panel merely points to, then call Redraw so that the next paint shows
 * them as pressed buttons. The gain and offset editor differs: it owns a table of values, sends
 * changes to the scanner and takes them back when sending fails.
 */
#include "optotune/controls/ButtonControls.h"

#include <algorithm>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "calport/CGainOffset.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "controls/SymbolPainter.h"
#include "environment/PathHelpers.h"
#include "fidello/TaskParamRecords.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

namespace {

constexpr const char* kFace = "MS Shell Dlg";

// Builds a label holding one camera letter, so index 0 gives "<A" for the format "<%c". The format
// must consume exactly one character argument; output beyond 31 characters is cut off.
std::string Letter(const char* format, int camera)
{
    char text[32];
    std::snprintf(text, sizeof text, format, 'A' + camera);
    return text;
}

// A missing scanner counts as zero cameras, and the upper clamp keeps loops over the result inside
// arrays sized by kPanelCameras.
int CamerasOf(CScanner* scanner)
{
    return scanner ? std::clamp(scanner->GetCameraCount(), 0, kPanelCameras) : 0;
}

struct XY {
    int x;
    int y;
};

// Joins the first count points and returns to the first one, so the outline is closed without
// repeating a point in the list. The array is fixed at 12 entries to serve both marks; the tick
// fills six of them, and count keeps the zeroed rest from being drawn.
void Closed(CPolyline& line, const std::array<XY, 12>& p, int count)
{
    line.MoveTo(p[0].x, p[0].y);
    for (int i = 1; i < count; ++i)
        line.LineTo(p[static_cast<size_t>(i)].x, p[static_cast<size_t>(i)].y);
    line.LineTo(p[0].x, p[0].y);
}

}  // namespace

// ---- marks ----

void DrawTickInColour(CBasicTestControl* owner, QPainter* dc, int x, int y, int c, int b, COLORREF fill)
{
    if (!dc)
        return;
    // The strokes extend 2c to the left of the corner but 3c to the right, so the corner is moved
    // left by half a unit to centre the mark on x.
    const int xc = x - c / 2;
    SelectPen(owner, dc, kBlack, 1);
    CPolyline line(*dc);
    for (int k = 0; k < b; ++k)
        Closed(line,
               {{{xc - 2 * c - k, y - c},
                 {xc - c, y - 2 * c - k},
                 {xc, y - c - k},
                 {xc + 2 * c, y - 3 * c - k},
                 {xc + 3 * c + k, y - 2 * c},
                 {xc, y + c + k}}},
               6);
    SelectPen(owner, dc, fill, 1);
    // Short stroke, falling to the right. Every pass moves to the neighbouring diagonal by
    // shifting the start alternately right and up, while g is adjusted so that the far end stays
    // on the slanted edge. Shifting both coordinates at once would skip a diagonal and leave gaps.
    // For c = 5 this takes 9 lines.
    int h = xc - 2 * c + 1, v = y - c, g = 2 * c;
    for (int s = 0; s < 2 * c - 1; ++s) {
        Line(*dc, h, v, h + g, v + g);
        if (s % 2 == 0) {
            ++h;
            --g;
        } else {
            --v;
            ++g;
        }
    }
    // Long stroke, rising to the right, filled the same way except that the start moves
    // alternately right and down.
    h = xc - c + 1, v = y, g = 3 * c;
    for (int s = 0; s < 2 * c - 1; ++s) {
        Line(*dc, h, v, h + g, v - g);
        if (s % 2 == 0) {
            ++h;
            --g;
        } else {
            ++v;
            ++g;
        }
    }
}

// Same method as the tick: nested black outlines, then two bands of diagonals. The shape is
// symmetric about (x, y) and reaches 2c in all four directions, so c = 5 gives a mark 20 pixels
// across plus the extra outlines.
void DrawCrossInColour(CBasicTestControl* owner, QPainter* dc, int x, int y, int c, int b, COLORREF fill)
{
    if (!dc)
        return;
    const int x0 = x - 2 * c;
    SelectPen(owner, dc, kBlack, 1);
    CPolyline line(*dc);
    for (int k = 0; k < b; ++k)
        Closed(line,
               {{{x0 - k, y - c},
                 {x0 + c, y - 2 * c - k},
                 {x0 + 2 * c, y - c - k},
                 {x0 + 3 * c, y - 2 * c - k},
                 {x0 + 4 * c + k, y - c},
                 {x0 + 3 * c + k, y},
                 {x0 + 4 * c + k, y + c},
                 {x0 + 3 * c, y + 2 * c + k},
                 {x0 + 2 * c, y + c + k},
                 {x0 + c, y + 2 * c + k},
                 {x0 - k, y + c},
                 {x0 + c - k, y}}},
               12);
    SelectPen(owner, dc, fill, 1);
    // First arm, from upper left to lower right. Start and length change in turn, so neighbouring
    // diagonals touch.
    int h = x0 + 1, v = y - c, g = 3 * c;
    for (int s = 0; s < 2 * c - 1; ++s) {
        Line(*dc, h, v, h + g, v + g);
        if (s % 2 == 0) {
            ++h;
            --g;
        } else {
            --v;
            ++g;
        }
    }
    // Second arm, from lower left to upper right. It crosses the first in the middle, where the
    // pixels are simply painted twice in the same colour.
    h = x0 + 1, v = y + c, g = 3 * c;
    for (int s = 0; s < 2 * c - 1; ++s) {
        Line(*dc, h, v, h + g, v - g);
        if (s % 2 == 0) {
            ++h;
            --g;
        } else {
            ++v;
            ++g;
        }
    }
}

void DrawTick(CBasicTestControl* owner, QPainter* dc, int x, int y, int size, int thickness)
{
    DrawTickInColour(owner, dc, x, y, size, thickness, kGreen);
}

void DrawCross(CBasicTestControl* owner, QPainter* dc, int x, int y, int size, int thickness)
{
    DrawCrossInColour(owner, dc, x, y, size, thickness, kRed);
}

// ---- CButtonControl ----

void CButtonControl::DrawButton(QPainter* dc, int left, int top, int right, int bottom, const std::string& label,
                                bool pressed, bool enabled)
{
    if (!dc)
        return;
    const COLORREF text = GetSysColor(this, enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    CPolyline line(*dc);
    SelectPen(this, dc, pressed ? kBlack : GetSysColor(this, COLOR_BTNHIGHLIGHT), 1);
    line.MoveTo(left, bottom);
    line.LineTo(left, top);
    line.LineTo(right, top);
    // The polyline keeps its position across the pen change: the dark lines continue from the
    // upper right corner where the light ones stopped. A pressed button uses black for both pens,
    // which removes the raised look.
    SelectPen(this, dc, pressed ? kBlack : GetSysColor(this, COLOR_3DDKSHADOW), 1);
    line.LineTo(right, bottom);
    line.LineTo(left, bottom);
    SelectPen(this, dc, GetSysColor(this, pressed ? COLOR_BTNSHADOW : COLOR_3DLIGHT), 1);
    line.MoveTo(left + 1, bottom - 1);
    line.LineTo(left + 1, top + 1);
    line.LineTo(right - 1, top + 1);
    SelectPen(this, dc, GetSysColor(this, COLOR_BTNSHADOW), 1);
    line.LineTo(right - 1, bottom - 1);
    line.LineTo(left + 1, bottom - 1);
    // A label wider than the face (the font standing in for the layout's is
    // wider) is drawn smaller, so that it is read whole ("StepForward").
    const int room = right - left - 4;
    const int width = controls::GdiTextExtent(*dc, label).width();
    // A face without room also takes this path, since scaling by a zero or negative room would
    // give a meaningless font size. Beyond this point width is greater than room and therefore not
    // zero, so the divisions below are valid.
    if (room <= 0 || width <= room) {
        Text(dc, (left + right) / 2, (top + bottom) / 2 - m_iFontHeight / 2, label, text);
        return;
    }
    dc->save();
    QFont font = dc->font();
    // Qt reports a pixel size of -1 for a font that was set in points, hence the two branches. A
    // 16 pixel font with a label 80 wide and room for 56 becomes 16 * 56 / 80 = 11 pixels. The
    // lower limits mean that a very long label can still overhang.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(6, font.pixelSize() * room / width));
    else
        font.setPointSizeF(std::max(4.5, font.pointSizeF() * room / width));
    dc->setFont(font);
    // The smaller font needs its own height for vertical centring; m_iFontHeight describes the
    // full size. The restore afterwards gives the next button the original font back.
    const int height = controls::GdiTextExtent(*dc, label).height();
    Text(dc, (left + right) / 2, (top + bottom) / 2 - height / 2, label, text);
    dc->restore();
}

void CButtonControl::DrawButtonItem(QPainter* dc, const ButtonItem& item)
{
    DrawButton(dc, item.left, item.top, item.right, item.bottom, item.label, item.pressed, item.enabled);
}

void CButtonControl::DrawButtonRect(QPainter* dc, const ButtonRect& r, const std::string& label, bool pressed,
                                    bool enabled)
{
    DrawButton(dc, r.left, r.top, r.right, r.bottom, label, pressed, enabled);
}

// Draws only the triangle, not the button around it. The margins of 5 and 6 pixels keep it off the
// bevel, and an item too low to leave any height gets no arrow.
void CButtonControl::DrawButtonArrow(QPainter* dc, const ButtonItem& item, bool up)
{
    if (!dc)
        return;
    const int top = item.top + 5, bottom = item.bottom - 6;
    if (bottom <= top)
        return;
    const int cx = (item.left + item.right) / 2;
    // Half the base is limited by both the arrow height and the button width. An item 40 wide and
    // 30 high leaves a height of 19 and a half width of min(19, 17) = 17.
    const int half = std::max(1, std::min(bottom - top, (item.right - item.left) / 2 - 3));
    const QPoint apex(cx, up ? top : bottom);
    const int baseY = up ? bottom : top;
    const QPolygon triangle({apex, QPoint(cx - half, baseY), QPoint(cx + half, baseY)});
    const COLORREF outline = item.enabled ? kBlack : kLightGrey;
    SelectPen(this, dc, outline, 1);
    if (item.enabled)
        SelectNewBrush(dc, item.pressed ? kGreen : kLightGrey);
    else
        dc->setBrush(Qt::NoBrush);
    dc->drawPolygon(triangle);
}

void CButtonControl::FillFace(QPainter* dc)
{
    const COLORREF face = GetSysColor(this, COLOR_BTNFACE);
    // Pen and brush share the face colour, so the filled rectangle shows no border.
    SelectPen(this, dc, face, 1);
    SelectNewBrush(dc, face);
    Rectangle(*dc, 0, 0, m_iWidth + 1, m_iHeight + 1);
}

// Selects the font for the labels that follow. The transparent background stops the text from
// painting a box over the button face behind it.
void CButtonControl::LabelFont(QPainter* dc, int height)
{
    SelectNewFont(dc, std::max(height, 1), kFace, 400);
    dc->setBackgroundMode(Qt::TransparentMode);
}

void CButtonControl::Text(QPainter* dc, int x, int y, const std::string& text, COLORREF colour, unsigned align)
{
    controls::GdiTextOut(*dc, x, y, text, colour, align);
}

// ---- camera side ----

bool CCameraSideControl::DrawTest(QPainter* dc, int width, int height)
{
    if (!m_pScan || !dc)
        return true;
    FillFace(dc);
    CScanner* scanner = m_pScan->m_ptrScanner;
    if (!scanner)
        return true;
    LabelFont(dc);
    // The side is taken from the scan on every paint, so a change made elsewhere shows up here.
    // The selected camera is held by this control alone.
    m_iSelectedSide = m_pScan->m_iSelectedSide;
    const int n = CamerasOf(scanner);
    const CameraSideLayout l = LayoutCameraSide(width, height, n);
    m_rcSideButtons = l.side;
    m_rcAlignButtons = l.align;
    for (int i = 0; i < n; ++i) {
        DrawButtonRect(dc, l.side[i][0], Letter("<%c", i), i == m_iSelectedCamera && m_iSelectedSide == 0, true);
        DrawButtonRect(dc, l.side[i][1], Letter("%c>", i), i == m_iSelectedCamera && m_iSelectedSide == 1, true);
    }
    // Without a stitch object the row of align buttons is left out, and OnLButtonDown ignores
    // clicks there under the same condition.
    if (m_pStitchAlign)
        for (int i = 0; i < n; ++i)
            DrawButtonRect(dc, l.align[i], Letter("Align %c", i), m_pStitchAlign->m_bAlignCamera[i], true);
    return true;
}

void CCameraSideControl::OnLButtonDown(unsigned /*flags*/, QPoint p)
{
    if (!m_pScan || !m_pScan->m_ptrScanner)
        return;
    const int n = CamerasOf(m_pScan->m_ptrScanner);
    bool hit = false;
    int camera = 0, side = 0;
    // The side row is hit by calculation from the current size, not from stored rectangles. With 4
    // cameras on 800 pixels a click at x = 350 gives camera 1 and side 1, the button "B>".
    if (CameraSideHit(p.x(), p.y(), m_iWidth, m_iHeight, n, camera, side)) {
        m_iSelectedCamera = camera;
        m_iSelectedSide = side;
        // The choice must be written to the scan as well, because DrawTest copies the side back
        // from there and would otherwise undo the click.
        m_pScan->m_iSelectedSide = side;
        hit = true;
    }
    if (m_pStitchAlign)
        for (int i = 0; i < n; ++i) {
            if (!m_rcAlignButtons[i].Contains(p.x(), p.y()))
                continue;
            hit = true;
            bool& request = m_pStitchAlign->m_bAlignCamera[i];
            request = !request;
            // Switching a request on also puts that camera back to its starting values: motor not
            // running, start direction set, state 0. Switching it off clears the request alone and
            // leaves the other three as they are.
            if (request) {
                m_pStitchAlign->m_bMotorRunning[i] = false;
                m_pStitchAlign->m_bStartDirection[i] = true;
                m_pStitchAlign->m_CameraState[i] = 0;
            }
        }
    if (hit)
        Redraw();
}

void CCameraSideControl::OnRButtonDown(unsigned, QPoint) {}

// ---- centre X list ----

bool CCenterXCentererControl::DrawTest(QPainter* dc, int /*width*/, int height)
{
    if (!dc)
        return true;
    FillFace(dc);
    if (!m_pScan || !m_pState)
        return true;
    // The count is looked up while it is still zero, so a scanner that reports its cameras late is
    // picked up by a later paint. Once non-zero it is kept.
    if (m_iCameraCount == 0)
        m_iCameraCount = CamerasOf(m_pScan->m_ptrScanner);
    const int n = std::clamp(m_iCameraCount, 0, kPanelCameras);
    LabelFont(dc);
    controls::CSymbolPainter symbols(this);
    for (int i = 0; i < n; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "Camera %c  %3.1f", 'A' + i, m_pState->averages.C[i].GetMean());
        const int y = CenterXLineY(height, n, i);
        Text(dc, 20, y, text, GetSysColor(this, COLOR_WINDOWTEXT), controls::TA_LEFT | controls::TA_TOP);
        // The marker sits in the 20 pixel margin left of the text and appears just for cameras
        // whose motor is flagged as running.
        if (m_pState->analysis && m_pState->analysis->m_bOapMotorRunning[i])
            symbols.DrawTestSymbol(4, dc, 10, y + m_iFontHeight / 3 + m_iFontHeight / 2, 4, 1, 0);
    }
    return true;
}

// This list is for display; clicks of either button change nothing.
void CCenterXCentererControl::OnLButtonDown(unsigned, QPoint) {}
void CCenterXCentererControl::OnRButtonDown(unsigned, QPoint) {}

// ---- gain and offset ----

CGainOffsetControl::CGainOffsetControl(QWidget* parent) : CButtonControl(parent) {}
// Defined here because deleting the owned CGainOffset needs its complete type, which this source
// file includes.
CGainOffsetControl::~CGainOffsetControl() = default;

// Replaces the owned table and loads the digits for the current camera and colour. Passing null
// drops the table, after which painting stops at the empty face and clicks are ignored.
void CGainOffsetControl::SetScanner(CScanner* scanner)
{
    m_pScanner = scanner;
    m_pGainOffset.reset();
    if (!scanner)
        return;
    m_iCameraCount = CamerasOf(scanner);
    // At least one camera entry is allocated even when the scanner reports none, so the digits
    // below can be read from entry 0.
    m_pGainOffset = std::make_unique<CGainOffset>(std::max(m_iCameraCount, 1));
    // A failed read is logged and nothing more: the editor goes on with what the table then holds.
    const int r = scanner->ReadGainOffset(m_pGainOffset.get());
    if (r != 0)
        Log_Msg("CGainOffsetControl: reading the gains and offsets failed, result " + std::to_string(r));
    if (m_iCamera >= m_pGainOffset->Count())
        m_iCamera = 0;
    // Each colour takes eight values: gain at 0, offset at 1, and a second copy of both at 4 and
    // 5. In m_Digits the gain uses 0 to 2 and the offset 3 to 5, hundreds first.
    const int16_t* v = m_pGainOffset->Data()[m_iCamera].values + 8 * m_iColour;
    const auto o = SplitDigits(v[1]);
    const auto g = SplitDigits(v[0]);
    std::copy(g.begin(), g.end(), m_Digits.begin());
    std::copy(o.begin(), o.end(), m_Digits.begin() + 3);
}

// Common path for gain (entry 0, digits from 0) and offset (entry 1, digits from 3). The digits
// are rewritten from the clamped value, so a typed 299 turns into 255 on the display.
void CGainOffsetControl::SetPair(int value, int entry, int firstDigit)
{
    const int v = std::clamp(value, 0, 255);
    const auto d = SplitDigits(v);
    std::copy(d.begin(), d.end(), m_Digits.begin() + firstDigit);
    if (!m_pGainOffset || m_iCamera < 0 || m_iCamera >= m_pGainOffset->Count() || m_iColour < 0 || m_iColour > 3)
        return;
    int16_t* values = m_pGainOffset->Data()[m_iCamera].values + 8 * m_iColour;
    // An unchanged value is not sent. OnLButtonDown relies on this when it passes both gain and
    // offset after a click that altered one of them.
    if (values[entry] == v)
        return;
    // Both copies are saved before being overwritten, because the table itself is what gets sent
    // and so has to hold the new value beforehand. A missing scanner counts as a failure and takes
    // the same way back.
    const int16_t before[2] = {values[entry], values[entry + 4]};
    values[entry] = values[entry + 4] = static_cast<int16_t>(v);
    const int r = m_pScanner ? m_pScanner->SendGainOffset(m_pGainOffset.get(), -1) : -1;
    if (r == 0)
        return;
    // The scanner keeps the previous value: so does the editor.
    values[entry] = before[0];
    values[entry + 4] = before[1];
    const auto back = SplitDigits(before[0]);
    std::copy(back.begin(), back.end(), m_Digits.begin() + firstDigit);
    char line[160];
    std::snprintf(line, sizeof line, "CGainOffsetControl: sending %s %d of camera %c colour %d failed, result %d",
                  entry == 0 ? "gain" : "offset", v, 'A' + m_iCamera, m_iColour, r);
    Log_Msg(line);
}

void CGainOffsetControl::SetGain(int value)
{
    SetPair(value, 0, 0);
}

void CGainOffsetControl::SetOffset(int value)
{
    SetPair(value, 1, 3);
}

bool CGainOffsetControl::DrawTest(QPainter* dc, int width, int height)
{
    if (!dc)
        return true;
    FillFace(dc);
    if (!m_pScanner)
        return true;
    if (m_iCameraCount == 0)
        m_iCameraCount = CamerasOf(m_pScanner);
    LabelFont(dc);
    const GainOffsetLayout l = LayoutGainOffset(width, height, m_iCameraCount);
    m_rcPlus = l.plus;
    m_rcDigits = l.digits;
    m_rcMinus = l.minus;
    m_rcCameras = l.cameras;
    m_rcColours = l.colours;
    // A selected camera and colour are drawn pressed; the plus, digit and minus buttons never are,
    // as they hold no lasting state.
    for (int i = 0; i < m_iCameraCount; ++i)
        DrawButtonRect(dc, l.cameras[i], Letter("%c", i), i == m_iCamera, true);
    static const char* const kColours[4] = {"R", "G", "B", "M"};
    for (int k = 0; k < 4; ++k)
        DrawButtonRect(dc, l.colours[k], kColours[k], k == m_iColour, true);
    for (int j = 0; j < 6; ++j) {
        DrawButtonRect(dc, l.plus[j], "+", false, true);
        DrawButtonRect(dc, l.digits[j], std::to_string(m_Digits[j]), false, true);
        DrawButtonRect(dc, l.minus[j], "-", false, true);
    }
    return true;
}

void CGainOffsetControl::OnLButtonDown(unsigned, QPoint p)
{
    if (!m_pScanner)
        return;
    const int x = p.x(), y = p.y();
    for (int j = 0; j < 6; ++j) {
        const bool up = m_rcPlus[j].Contains(x, y);
        if (!up && !m_rcMinus[j].Contains(x, y))
            continue;
        // Digits turn independently, without carry: plus on the tens of 095 gives 005. Every third
        // index is a hundreds digit, which stays within 0 to 2. A result above 255, such as 265,
        // is then clamped by SetPair.
        m_Digits[j] = up ? DigitUp(m_Digits[j], j % 3 == 0) : DigitDown(m_Digits[j], j % 3 == 0);
        SetGain(JoinDigits(m_Digits[0], m_Digits[1], m_Digits[2]));
        SetOffset(JoinDigits(m_Digits[3], m_Digits[4], m_Digits[5]));
        Redraw();
        return;
    }
    // Loads the digits of the newly chosen camera and colour. Passing the stored values through
    // the setters normally sends nothing, since a value between 0 and 255 equals what the table
    // already holds.
    auto showSelection = [&] {
        if (!m_pGainOffset || m_iCamera >= m_pGainOffset->Count())
            return;
        const int16_t* v = m_pGainOffset->Data()[m_iCamera].values + 8 * m_iColour;
        SetGain(v[0]);
        SetOffset(v[1]);
        Redraw();
    };
    for (int k = 0; k < 4; ++k)
        if (m_rcColours[k].Contains(x, y)) {
            m_iColour = k;
            showSelection();
            return;
        }
    for (int i = 0; i < std::min(m_iCameraCount, kPanelCameras); ++i)
        if (m_rcCameras[i].Contains(x, y)) {
            m_iCamera = i;
            showSelection();
            return;
        }
}

void CGainOffsetControl::OnRButtonDown(unsigned, QPoint) {}

// ---- recorder ----

bool CReccordControl::DrawTest(QPainter* dc, int width, int height)
{
    if (!dc || !m_pRecorder || !m_pRecorder->m_pOwner)
        return true;
    FillFace(dc);
    if (!m_pRecorder->m_pOwner->m_ptrScanner)
        return true;
    LabelFont(dc);
    const RecorderLayout l = LayoutRecorder(width, height);
    m_rcRecord = l.record;
    m_rcReplay = l.replay;
    m_rcFreeze = l.freeze;
    m_rcStepForward = l.stepForward;
    m_rcLogFile = l.logFile;
    m_rcStepBackward = l.stepBackward;
    const CContScanOsa& r = *m_pRecorder;
    DrawButtonRect(dc, l.record, "Reccord", r.m_bRecording, true);
    DrawButtonRect(dc, l.replay, "Replay", r.m_bPlaying, true);
    DrawButtonRect(dc, l.freeze, "Freeze", r.m_bManualStep, true);
    DrawButtonRect(dc, l.stepForward, "StepForward", r.m_bStepForward, true);
    DrawButtonRect(dc, l.logFile, "Log File", false, true);
    DrawButtonRect(dc, l.stepBackward, "StepBackward", r.m_bStepBack, true);
    return true;
}

void CReccordControl::OnLButtonDown(unsigned, QPoint p)
{
    if (!m_pRecorder || !m_pRecorder->m_pOwner || !m_pRecorder->m_pOwner->m_ptrScanner)
        return;
    CContScanOsa& r = *m_pRecorder;
    const int x = p.x(), y = p.y();
    if (m_rcRecord.Contains(x, y)) {
        // Two flags change together: a request to start or stop, and the state that DrawTest shows
        // as pressed. This control raises requests and does not clear them. Replay works the same
        // way, and neither button touches the flags of the other.
        if (r.m_bRecording)
            r.m_bStopRecording = true, r.m_bRecording = false;
        else
            r.m_bStartRecording = true, r.m_bRecording = true;
    } else if (m_rcReplay.Contains(x, y)) {
        if (r.m_bPlaying)
            r.m_bStopPlayback = true, r.m_bPlaying = false;
        else
            r.m_bOpenPlayback = true, r.m_bPlaying = true;
    } else if (m_rcFreeze.Contains(x, y)) {
        // Freeze and the two step buttons are plain toggles without a separate request flag.
        r.m_bManualStep = !r.m_bManualStep;
    } else if (m_rcStepForward.Contains(x, y)) {
        r.m_bStepForward = !r.m_bStepForward;
    } else if (m_rcStepBackward.Contains(x, y)) {
        r.m_bStepBack = !r.m_bStepBack;
    } else if (m_rcLogFile.Contains(x, y)) {
        RunExplorer(LogFolderToOpen(r.m_Folder));
        // Opening the folder alters nothing that is drawn, so the repaint is skipped, as it is for
        // a click outside the buttons.
        return;
    } else {
        return;
    }
    Redraw();
}

void CReccordControl::OnRButtonDown(unsigned, QPoint) {}

// ---- result ----

bool CResultControl::DrawTest(QPainter* dc, int width, int height)
{
    if (!dc)
        return true;
    const COLORREF face = GetSysColor(this, COLOR_BTNFACE);
    SelectPen(this, dc, face, 1);
    SelectNewBrush(dc, face);
    Rectangle(*dc, 0, 0, m_iWidth + 1, m_iHeight + 1);
    // The face is already filled at this point, so any missing link in this chain leaves an empty
    // panel and not an old mark.
    if (!m_pState || !m_pState->analysis || !m_pState->analysis->m_ptrSettingsCameraAdjustment || !m_pState->scan ||
        !m_pState->scan->m_ptrScanner)
        return true;
    const auto& results = m_pState->analysis->m_ptrSettingsCameraAdjustment->Results;
    // ChooseResultMark decides whether there is a mark, which one, and its place and size; this
    // method just forwards the numbers.
    const ResultMark m = ChooseResultMark(width, height, CamerasOf(m_pState->scan->m_ptrScanner),
                                          results.m_bOapAlignmentDone, results.m_bOapAlignmentFailed);
    if (!m.draw)
        return true;
    if (m.cross)
        DrawCross(this, dc, m.x, m.y, m.size, m.thickness);
    else
        DrawTick(this, dc, m.x, m.y, m.size, m.thickness);
    return true;
}

// ---- displacement ----

bool CDisplacementControl::DrawTest(QPainter* dc, int width, int height)
{
    if (!dc || !m_pDisplacement)
        return true;
    FillFace(dc);
    if (!m_pDisplacement->m_bShown)
        return true;
    LabelFont(dc);
    const DisplacementLayout l = LayoutDisplacement(width, height);
    m_rcPairs = l.pairs;
    m_rcMoves = l.moves;
    static const char* const kPairs[3] = {"RG", "GB", "RB"};
    static const char* const kRows[3] = {"R", "G", "B"};
    // The nine switches lie in three blocks: 0 to 2 for the pairs, 3 to 5 for the "->" buttons and
    // 6 to 8 for the "<-" buttons, each in the order R, G, B by row.
    const auto& s = m_pDisplacement->m_bSwitch;
    for (int row = 0; row < 3; ++row) {
        DrawButtonRect(dc, l.pairs[row], kPairs[row], s[row], true);
        DrawButtonRect(dc, l.moves[row], std::string(kRows[row]) + "->", s[3 + row], true);
        DrawButtonRect(dc, l.moves[3 + row], std::string(kRows[row]) + "<-", s[6 + row], true);
    }
    return true;
}

void CDisplacementControl::OnLButtonDown(unsigned, QPoint p)
{
    // A hidden panel must refuse clicks, because the rectangles of an earlier paint are still
    // stored and would match.
    if (!m_pDisplacement || !m_pDisplacement->m_bShown)
        return;
    auto& s = m_pDisplacement->m_bSwitch;
    for (int row = 0; row < 3; ++row)
        if (m_rcPairs[row].Contains(p.x(), p.y())) {
            s[row] = !s[row];
            Redraw();
            return;
        }
    for (int k = 0; k < 6; ++k)
        if (m_rcMoves[k].Contains(p.x(), p.y())) {
            // Button k of the moves maps straight to switch 3 + k, the numbering DrawTest uses.
            // The fourth move button, k = 3, is "R<-" and flips switch 6.
            s[3 + k] = !s[3 + k];
            Redraw();
            return;
        }
}

void CDisplacementControl::OnRButtonDown(unsigned, QPoint) {}

}  // namespace qln::optotune
