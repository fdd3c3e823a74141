/*
 * Draws the vertical alignment panel and turns clicks on it into camera motor commands. DrawTest
 * reads the camera count, builds the buttons on its first normal paint, and hands over to
 * DrawOapView when ReadOapView asks for that view. OnLButtonDown needs those buttons, so clicks
 * before that paint do nothing. Both paths share the motor and measuring flags of the C3X object.
 * Painting is not free of effects: it releases the buttons when centring has ended, and the OAP
 * view stops running motors.
 */
#include <QCheckBox>

#include <algorithm>
#include <cstdio>

#include "cameraalignment/C3X.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/controls/ButtonControls.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

namespace {

constexpr COLORREF kMovingName = 0x969600;

std::string Format1(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%3.1f", v);
    return text;
}

}  // namespace

// The values run against the camera order: values[1] belongs to the last camera and values[n] to
// the first. Heights 0.4, 0.1, 0.0, -0.1, 0.3 give f = 0.3 and g = 0.4 - 0.3 = 0.1. With no
// cameras f and g are 0.
OapViewValues ReadOapView(const C3X& a, int cameras)
{
    OapViewValues v;
    const int n = std::clamp(cameras, 0, kPanelCameras);
    // A positioning request brings up the view even with m_bAutoMotor or m_bLiveGainOffset set,
    // but not without m_bUseFloatingOap.
    v.oapView = a.m_bUseFloatingOap && ((!a.m_bAutoMotor && !a.m_bLiveGainOffset) || a.m_bRequestOapPositioning);
    v.detected = a.m_bEndsValid;
    v.good = a.m_bStable;
    for (int k = 1; k <= n; ++k)
        v.values[static_cast<size_t>(k)] = a.m_X.m_dYH[n - k][X3_MIDDEL];
    v.e = a.m_dOapXOffsetRatio;
    v.f = n > 0 ? v.values[1] : 0.0;
    v.g = n > 0 ? v.values[static_cast<size_t>(n)] - v.values[1] : 0.0;
    v.mean = a.m_maFloatingOap.GetMean();
    v.reference = a.m_dFloatingOffset;
    return v;
}

CVerticalAlignmentControl::~CVerticalAlignmentControl() = default;

CScanner* CVerticalAlignmentControl::Scanner() const
{
    return m_pState && m_pState->scan ? m_pState->scan->m_ptrScanner : nullptr;
}

// The caller must have checked m_pState and its analysis, which are used here as they are, and
// must have a camera count above 0.
void CVerticalAlignmentControl::DrawOapView(QPainter* dc, int width, int height)
{
    C3X& a = *m_pState->analysis;
    if (m_pCenterButton)
        m_pCenterButton->pressed = false;
    // This view draws no stop button, so showing it ends a running measurement. The flags are
    // cleared along with the stops, which keeps the next paint from sending them again; they are
    // cleared even when there is no scanner to command.
    if (a.m_bOapMeasuring) {
        a.m_bOapMeasuring = false;
        CScanner* scanner = Scanner();
        for (int i = 0; i < kPanelCameras; ++i)
            if (a.m_bOapMotorRunning[i]) {
                if (scanner && i < m_iCameraCount)
                    scanner->StopCameraMotor(i);
                a.m_bOapMotorRunning[i] = false;
            }
    }
    const OapViewValues v = ReadOapView(a, m_iCameraCount);
    if (!v.detected) {
        LabelFont(dc, height / 5 + 1);
        Text(dc, width / 2, height / 2 - m_iFontHeight / 2, "OAP not detected!", kRed);
        return;
    }
    const COLORREF k = v.good ? kGreen : kRed;
    const OapGeometry o = LayoutOap(width, height, v.e, v.f, v.g);
    SelectPen(this, dc, k, 1);
    SelectNewBrush(dc, GetSysColor(this, COLOR_BTNFACE) | k);
    Rectangle(*dc, o.frame.left, o.frame.top, o.frame.right, o.frame.bottom);
    SelectPen(this, dc, kWhite, 1);
    // Fills the band with 2 * d white lines. The black outline has to follow, because it runs over
    // the band's edges.
    for (int dy = -o.d; dy < o.d; ++dy)
        Line(*dc, o.left.x, o.left.y + dy, o.right.x, o.right.y + dy);
    SelectPen(this, dc, kBlack, 1);
    CPolyline line(*dc);
    line.MoveTo(o.left.x, o.left.y - o.d);
    line.LineTo(o.left.x, o.left.y + o.d);
    line.LineTo(o.right.x, o.right.y + o.d);
    line.LineTo(o.right.x, o.right.y - o.d);
    line.LineTo(o.left.x, o.left.y - o.d);
    m_iLeftLabelX = FollowLabel(m_iLeftLabelX, o.left.x);
    m_iRightLabelX = FollowLabel(m_iRightLabelX, o.right.x);
    // The left end shows the first camera and the right end the last, which follows from the
    // reversed order in ReadOapView.
    Text(dc, m_iLeftLabelX, o.labelY, Format1(v.values[static_cast<size_t>(m_iCameraCount)]), k);
    Text(dc, m_iRightLabelX, o.labelY, Format1(v.values[1]), k);
    char middle[80];
    std::snprintf(middle, sizeof middle, "%3.1f (%3.1f)", v.mean, v.reference);
    Text(dc, (m_iLeftLabelX + m_iRightLabelX) / 2, o.labelY, middle, k);
}

bool CVerticalAlignmentControl::DrawTest(QPainter* dc, int width, int height)
{
    if (!dc)
        return true;
    FillFace(dc);
    if (!m_pState || !m_pState->analysis || !m_pState->scan)
        return true;
    LabelFont(dc, height / 10 + 1);
    // The scanner is asked only while the count is 0. Without one the panel shows its bare face
    // and the next paint tries again; a count once found is kept for the buttons built from it.
    if (m_iCameraCount == 0)
        m_iCameraCount = std::clamp(Scanner() ? Scanner()->GetCameraCount() : 0, 0, kPanelCameras);
    const int n = m_iCameraCount;
    if (n <= 0)
        return true;
    C3X& a = *m_pState->analysis;
    CContScan& scan = *m_pState->scan;
    if (ReadOapView(a, n).oapView) {
        DrawOapView(dc, width, height);
        return true;
    }
    const VerticalLayout l = LayoutVerticalAlignment(width, height, n);
    const int current = std::clamp(scan.m_iSelectedCamera, 0, kPanelCameras - 1);
    // The centre button stands for the whole set: while it is missing, all buttons are built.
    // Rectangles and captions therefore keep the size, camera mode and selected camera of that
    // paint.
    if (!m_pCenterButton) {
        for (int i = 0; i < n; ++i) {
            m_pUpButtons[i] = std::make_unique<ButtonItem>(l.up[i].left, l.up[i].top, l.up[i].right, l.up[i].bottom, " ");
            m_pDownButtons[i] =
                std::make_unique<ButtonItem>(l.down[i].left, l.down[i].top, l.down[i].right, l.down[i].bottom, " ");
        }
        char centre[64], stop[64];
        if (a.m_bSingleCamera) {
            std::snprintf(centre, sizeof centre, "Center Camera %c", 'A' + current);
            std::snprintf(stop, sizeof stop, "Stop Camera %c Motor", 'A' + current);
        } else {
            std::snprintf(centre, sizeof centre, "Center All Cameras");
            std::snprintf(stop, sizeof stop, "Stop All Motors");
        }
        m_pCenterButton = std::make_unique<ButtonItem>(l.centre.left, l.centre.top, l.centre.right, l.centre.bottom, centre);
        m_pStopButton = std::make_unique<ButtonItem>(l.stop.left, l.stop.top, l.stop.right, l.stop.bottom, stop);
    }
    // Done again on each paint, before the arrows are drawn, so that the enabled pair follows the
    // selected camera.
    if (a.m_bSingleCamera)
        for (int i = 0; i < n; ++i)
            if (m_pUpButtons[i]) {
                m_pUpButtons[i]->enabled = i == current;
                m_pDownButtons[i]->enabled = i == current;
            }
    const auto* settings = a.m_ptrSettingsCameraAdjustment;
    const bool values = settings && settings->Results.m_bCameraTestingRequested;
    bool moving = false;
    for (int i = 0; i < n; ++i) {
        if (!m_pUpButtons[i])
            continue;
        const bool active = !a.m_bSingleCamera || i == current;
        DrawButtonItem(dc, *m_pUpButtons[i]);
        DrawButtonArrow(dc, *m_pUpButtons[i], true);
        DrawButtonItem(dc, *m_pDownButtons[i]);
        DrawButtonArrow(dc, *m_pDownButtons[i], false);
        const bool motor = a.m_bOapMotorRunning[i];
        const bool failed = settings && settings->Results.m_bOapAlignmentFailed[i];
        const bool finished = settings && settings->Results.m_bOapAlignmentDone[i];
        COLORREF name = GetSysColor(this, active ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
        // The order decides the colour. A camera moving during a measurement outranks an error, an
        // error outranks the done flag, and the failed flag counts only while the motor stands.
        if (a.m_bOapMeasuring && motor)
            name = kMovingName;
        else if (a.m_eError[i][X3_MIDDEL] != 0 || (failed && !motor))
            name = kRed;
        else if (finished)
            name = kGreen;
        char text[64];
        std::snprintf(text, sizeof text, "Camera %c", 'A' + i);
        const int ia = i * l.a;
        Text(dc, ia + l.a / 2, m_iFontHeight / 2, text, name);
        const double centreX = m_pState->averages.C[i].GetMean();
        const COLORREF ink = GetSysColor(this, COLOR_WINDOWTEXT);
        if (values && active) {
            Text(dc, ia + l.a / 3, 3 * l.c + 9 + m_iFontHeight * 10 / 16, Format1(centreX), ink);
            Text(dc, ia + 2 * l.a / 3, 3 * l.c + 9, Format1(settings->Results.m_dStartValue[i]), ink);
            Text(dc, ia + 2 * l.a / 3, 3 * l.c + 9 + m_iFontHeight * 20 / 16, Format1(settings->Results.m_dEndValue[i]),
                 ink);
        } else {
            std::string s = "-|-";
            if (active && a.m_bUseFloatingOap) {
                std::snprintf(text, sizeof text, "%3.1f (%3.1f)", centreX, a.m_X.m_dYH[i][X3_MIDDEL]);
                s = text;
            } else if (active) {
                s = Format1(centreX);
            }
            Text(dc, ia + l.a / 2, 3 * l.c + 9 + m_iFontHeight / 2, s, ink);
        }
        // With the centre button down, a pair of arrows is held while its motor or the measurement
        // runs and released otherwise. The arrows are already drawn at this point, so their
        // release shows with the next paint.
        if (m_pCenterButton->pressed) {
            if (motor || a.m_bOapMeasuring)
                moving = true;
            else
                m_pUpButtons[i]->pressed = m_pDownButtons[i]->pressed = false;
        }
    }
    // Decided after the loop, since one moving camera is enough to hold the centre button. In
    // single camera mode this enables the other cameras' arrows too, and the next paint disables
    // them again before drawing.
    if (!moving && m_pCenterButton->pressed) {
        m_pCenterButton->pressed = false;
        for (int i = 0; i < n; ++i)
            if (m_pUpButtons[i])
                m_pUpButtons[i]->enabled = m_pDownButtons[i]->enabled = true;
    }
    DrawButtonItem(dc, *m_pCenterButton);
    DrawButtonItem(dc, *m_pStopButton);
    return true;
}

// Sends a stop to each camera whether it runs or not. The running flags of the analysis stay as
// they are, so a caller that ends a measurement has to clear them itself.
void CVerticalAlignmentControl::StopAllMotors()
{
    CScanner* scanner = Scanner();
    for (int i = 0; i < m_iCameraCount; ++i)
        if (scanner)
            scanner->StopCameraMotor(i);
}

void CVerticalAlignmentControl::OnLButtonDown(unsigned, QPoint p)
{
    if (!m_pState || !m_pState->analysis || !m_pState->scan || !m_pCenterButton || !m_pStopButton)
        return;
    C3X& a = *m_pState->analysis;
    CContScan& scan = *m_pState->scan;
    const int x = p.x(), y = p.y();
    const int n = std::clamp(m_iCameraCount, 0, kPanelCameras);
    if (m_pCenterButton->enabled && m_pCenterButton->Contains(x, y)) {
        m_pCenterButton->pressed = !m_pCenterButton->pressed;
        if (m_pCenterButton->pressed) {
            StopAllMotors();
            for (int i = 0; i < n; ++i)
                if (m_pUpButtons[i]) {
                    m_pUpButtons[i]->pressed = m_pDownButtons[i]->pressed = true;
                    m_pUpButtons[i]->enabled = m_pDownButtons[i]->enabled = false;
                }
            const bool replaying = scan.m_bReplayMode || (scan.m_pOsa && scan.m_pOsa->m_bPlaying);
            if (!replaying) {
                // Taken over before the redraw below, because DrawTest chooses from this flag
                // whether start and end values are shown.
                if (m_pTestingCheckBox && a.m_ptrSettingsCameraAdjustment)
                    a.m_ptrSettingsCameraAdjustment->Results.m_bCameraTestingRequested = m_pTestingCheckBox->isChecked();
                a.MeasureOap(scan, true);
            }
        }
        Redraw();
        return;
    }
    if (m_pStopButton->enabled && m_pStopButton->Contains(x, y)) {
        StopAllMotors();
        for (int i = 0; i < kPanelCameras; ++i)
            a.m_bOapMotorRunning[i] = false;
        for (int i = 0; i < n; ++i)
            if (m_pUpButtons[i]) {
                m_pUpButtons[i]->pressed = m_pDownButtons[i]->pressed = false;
                m_pUpButtons[i]->enabled = m_pDownButtons[i]->enabled = true;
            }
        a.m_bOapMeasuring = false;
        // The toggle can leave the button down if it was up before. The motor and measuring flags
        // are already cleared, so the redraw finds nothing moving and raises it; clearing them
        // later would break that.
        if (m_pCenterButton->enabled)
            m_pCenterButton->pressed = !m_pCenterButton->pressed;
        Redraw();
        return;
    }
    CScanner* scanner = Scanner();
    for (int i = 0; i < n; ++i) {
        ButtonItem* up = m_pUpButtons[i].get();
        ButtonItem* down = m_pDownButtons[i].get();
        if (!up || !down)
            continue;
        // Reversing sends the new direction at once, with no stop between, and releases the
        // opposite arrow. A second click on a pressed arrow stops the motor. Disabled arrows
        // ignore the click, which keeps the other cameras still in single camera mode.
        if (up->enabled && up->Contains(x, y)) {
            up->pressed = !up->pressed;
            if (up->pressed) {
                down->pressed = false;
                if (scanner)
                    scanner->StartCameraMotorForward(i);
            } else if (scanner) {
                scanner->StopCameraMotor(i);
            }
            Redraw();
            return;
        }
        if (down->enabled && down->Contains(x, y)) {
            down->pressed = !down->pressed;
            if (down->pressed) {
                up->pressed = false;
                if (scanner)
                    scanner->StartCameraMotorBackward(i);
            } else if (scanner) {
                scanner->StopCameraMotor(i);
            }
            Redraw();
            return;
        }
    }
}

void CVerticalAlignmentControl::OnRButtonDown(unsigned, QPoint) {}

}  // namespace qln::optotune
