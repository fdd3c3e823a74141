/*
 * Draws the run time of each camera's motor as a bar over a scale of seconds, with a profile of
 * the camera offsets above it. The dialog fills the public arrays and flags and asks for a redraw;
 * DrawTest derives the scale from the longest run, then places the bars, the time cursor and the
 * profile from it. The places computed on the way are kept in m_layout, which is cleared at the
 * start of a drawing.
 */
#include "stitch/CameraMotorRunControl.h"

#include <QApplication>
#include <QFontDatabase>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "optotune/controls/DrawItem.h"
#include "optotune/controls/ItemMath.h"
#include "scanner/CScanner.h"

namespace stitch {

namespace oc = qln::optotune;
using qln::controls::COLORREF;

namespace {

// COLORREF holds red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
constexpr COLORREF kTrack = 0xC8C8C8;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlack = 0x000000;

// Half away from zero within the int range; an offset that is no number sits on the base line.
int RoundOffset(double v) { return std::isfinite(v) ? oc::RoundAway(v) : 0; }

}  // namespace

// Falls back to the application's font when the face is not installed under exactly this name. Qt
// needs a pixel size above zero and a weight of 1 to 1000, hence the two limits.
QFont FaceOrApplicationFont(int pixelSize, const std::string& face, int weight) {
    QFont font = qln::controls::MakeFont(pixelSize, face, weight);
    if (!QFontDatabase::families().contains(QString::fromStdString(face))) {
        font = QApplication::font();
        font.setPixelSize(std::max(1, pixelSize));
        font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    }
    return font;
}

// The control selects its font first; the painter's font is then replaced, so the fallback face is
// what gets drawn.
void SelectFaceOrApplicationFont(qln::controls::CBasicTestControl& control, QPainter* dc, int pixelSize,
                                 const std::string& face, int weight) {
    control.SelectNewFont(dc, pixelSize, face, weight);
    if (dc)
        dc->setFont(FaceOrApplicationFont(pixelSize, face, weight));
}

// Keeps the scale readable: 24 seconds give steps of 2 and 13 ticks, 25 seconds give steps of 5
// and 6 ticks. From 500 seconds on the step stays at 100.
int MotorRunTickStep(int d) {
    if (d < 10)
        return 1;
    if (d < 25)
        return 2;
    if (d < 50)
        return 5;
    if (d < 100)
        return 10;
    if (d < 250)
        return 20;
    if (d < 500)
        return 50;
    return 100;
}

// The result lies above the longest run and is at least 1, so DrawTest can divide by it: 3999 ms
// give 4, 4000 ms give 5.
int MotorRunScaleSeconds(const int* runTimesMs, int cameras) {
    int longest = 0;
    for (int i = 0; i < std::clamp(cameras, 0, CCameraMotorRun_Control::kCameras); ++i)
        longest = std::max(longest, runTimesMs[i]);
    return longest / 1000 + 1;
}

CCameraMotorRun_Control::CCameraMotorRun_Control(QWidget* parent)
    : CBasicTestControl(parent), m_crFace(oc::GetSysColor(this, oc::COLOR_BTNFACE)) {}

void CCameraMotorRun_Control::OnLButtonDown(unsigned, QPoint) {}
void CCameraMotorRun_Control::OnLButtonUp(unsigned, QPoint) {}
void CCameraMotorRun_Control::OnRButtonDown(unsigned, QPoint) { Redraw(); }

bool CCameraMotorRun_Control::DrawTest(QPainter* dc, int w, int h) {
    m_layout = Layout{};
    if (!dc)
        return true;
    SelectNewPen(dc, qln::controls::PS_SOLID, m_crFace, 1);
    SelectNewBrush(dc, m_crFace);
    qln::controls::GdiRectangle(*dc, 0, 0, w, h);
    if (!m_pScanner)
        return true;
    // The arrays hold eight cameras; a scanner that says more shows eight.
    const int n = std::clamp(m_pScanner->GetCameraCount(), 0, kCameras);
    SelectFaceOrApplicationFont(*this, dc, 20, "MS Shell Dlg", 400);
    dc->setBackgroundMode(Qt::TransparentMode);
    // Read after the font is selected, since the rows below are spaced by this height.
    const int l = m_iFontHeight;
    m_layout.lineHeight = l;

    // The time scale.
    const int d = MotorRunScaleSeconds(m_aiRunTimeMs.data(), n);
    const int step = MotorRunTickStep(d);
    m_layout.scaleSeconds = d;
    m_layout.tickStep = step;
    const int left = w / 10;
    const double span = 0.8 * w;
    SetTextColor(kBlack);
    SelectNewPen(dc, qln::controls::PS_SOLID, kBlack, 1);
    for (int t = 0; t <= d; t += step) {
        // With w = 400 and d = 4, left is 40 and span 320, so t = 1 lands at x = 120.
        const int x = static_cast<int>(static_cast<double>(t) / d * span + 0.5) + left;
        char number[16];
        std::snprintf(number, sizeof number, "%d", t);
        SetTextAlign(qln::controls::TA_CENTER | qln::controls::TA_TOP);
        TextOut(dc, x, h - l, number);
        oc::Line(*dc, x, h - l, x, h - l - l / 2);
    }

    for (int i = 0; i < n; ++i) {
        // Two rows stay free at the bottom for the numbers and ticks. With h = 170, l = 20 and
        // four cameras the rows start at 50, 70, 90 and 110.
        const int y = h - (n + 2 - i) * l;
        const size_t c = static_cast<size_t>(i);
        m_layout.lineY[c] = y;
        char text[32];
        std::snprintf(text, sizeof text, "Cam %c", 'A' + i);
        SetTextAlign(qln::controls::TA_RIGHT | qln::controls::TA_TOP);
        TextOut(dc, left - 5, y, text);
        std::snprintf(text, sizeof text, "%.2f sec", m_aiRunTimeMs[c] / 1000.0);
        SetTextAlign(qln::controls::TA_LEFT | qln::controls::TA_TOP);
        TextOut(dc, left + static_cast<int>(span) + 5, y, text);
        const int middle = y + l / 2;
        SelectNewPen(dc, qln::controls::PS_SOLID, kTrack, 5);
        oc::Line(*dc, left, middle, static_cast<int>(0.9 * w), middle);
        // 2400 ms on a scale of 3 seconds with a span of 288 give 230 pixels. The scale exceeds
        // the longest run, so a bar stays within its track.
        const int length = static_cast<int>(m_aiRunTimeMs[c] * span / (d * 1000.0) + 0.5);
        m_layout.barEnd[c] = left + length;
        // Green while the run time is not yet reached, blue from then on.
        SelectNewPen(dc, qln::controls::PS_SOLID, m_iElapsedMs < m_aiRunTimeMs[c] ? kGreen : kBlue, 5);
        if (length > 0)
            oc::Line(*dc, left, middle, left + length, middle);
        // The cursor waits for the last camera, so that it lies on top of the bars.
        if (i == n - 1) {
            const int x = left + static_cast<int>(m_iElapsedMs / 1000.0 * span / d + 0.5);
            m_layout.cursorX = x;
            SelectNewPen(dc, qln::controls::PS_SOLID, kRed, 1);
            oc::Line(*dc, x, h - 2 * l, x, h - 2 * l - n * l);
        }
        // The profile of the offsets before and after the move.
        const int b = (h - (n + 2) * l) / 2;
        m_layout.baseLine = b;
        const int x1 = left + static_cast<int>(span / n * i + 0.5);
        const int x2 = left + static_cast<int>(span / n * (i + 1) + 0.5);
        m_layout.sliceLeft[c] = x1;
        m_layout.sliceRight[c] = x2;
        // Screen y grows downwards, so a positive offset is drawn above the base line, one pixel
        // per unit.
        m_layout.beforeY[c] = b - RoundOffset(m_adBefore[c]);
        m_layout.afterY[c] = b - RoundOffset(m_adAfter[c]);
        if (m_bShowBefore) {
            SelectNewPen(dc, qln::controls::PS_SOLID, kRed, 1);
            oc::Line(*dc, x1, m_layout.beforeY[c], x2, m_layout.beforeY[c]);
        }
        if (m_bShowAfter) {
            SelectNewPen(dc, qln::controls::PS_SOLID, kGreen, 1);
            oc::Line(*dc, x1, m_layout.afterY[c], x2, m_layout.afterY[c]);
        }
    }
    SetTextAlign(qln::controls::TA_LEFT | qln::controls::TA_TOP);
    return true;
}

}  // namespace stitch
