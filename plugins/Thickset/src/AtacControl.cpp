/*
 * Paints a value chart into a painter: frame, side axes, a grid from 0 to 200, numbered columns,
 * then two limit lines and two curves from a shared KeyboardStatus record. DrawTest computes the
 * plot rectangle once and hands it to DrawLimit and DrawValues, while ScaleRow turns values into
 * pixel rows for grid, limits and curves alike. Without a record just the empty chart appears, and
 * curves wait until the record is evaluated.
 */
#include "thickset/AtacControl.h"

#include <cmath>
#include <string>

#include "measure/KeyboardStatus.h"

namespace thickset {

using namespace qln::controls;

namespace {

constexpr COLORREF kBlack = Rgb(0, 0, 0);
constexpr COLORREF kWhite = Rgb(255, 255, 255);
constexpr COLORREF kGrid = 0xBEBEBE;
constexpr COLORREF kUpColour = 0xFF0000;    // blue
constexpr COLORREF kDownColour = 0x00FF00;  // green
constexpr COLORREF kFailColour = 0x0000FF;  // red
// ScaleRow has this range built in as 20 steps of 10, so a different top or step here needs the
// same change there.
constexpr int kScaleTop = 200;
constexpr int kGridStep = 10;

}  // namespace

CATAC_Control::CATAC_Control(QWidget* parent) : CBasicTestControl(parent)
{
    // The drawing fills the area itself, except in overlay mode, where the
    // earlier curves must stay.
    m_bDrawTestCoversAll = true;
}

// Rows grow downwards, so a larger value gives a smaller row. With y0 = 30 and ph = 240, value 0
// lands on row 270, 184 on 270 - 220 = 50 and 200 on 30. Nothing is clamped: 255 gives -36, above
// the plot.
int CATAC_Control::ScaleRow(int y0, int ph, int value)
{
    return y0 + ph - static_cast<int>(std::trunc(value * (ph / 20.0) / 10.0));
}

bool CATAC_Control::DrawTest(QPainter* dc, int width, int height)
{
    if (dc == nullptr || width <= 0 || height <= 0)
        return false;
    const int W = width, H = height;
    if (!m_bOverlay) {
        SelectNewPen(dc, PS_SOLID, kBlack, 1);
        SelectNewBrush(dc, kWhite);
        GdiRectangle(*dc, 0, 0, W, H);
        DeleteBrush(dc);
        DeletePen(dc);
    }
    const int mw = W * 5 / 100, mh = H * 5 / 100;
    const int x0 = 2 * mw, y0 = 2 * mh;
    const int pw = W - 4 * mw, ph = H - 4 * mh;
    SelectNewPen(dc, PS_SOLID, kBlack, 1);
    GdiLine(*dc, x0, y0, x0, y0 + ph);
    GdiLine(*dc, x0 + pw, y0, x0 + pw, y0 + ph);
    DeletePen(dc);

    // The font stays selected until the end of DrawTest because DrawLimit also draws text and
    // measures the font height.
    SelectNewFont(dc, H / 20, "Verdana", 400);
    const int fh = GetFontHeight();
    SetTextColor(kBlack);
    SelectNewPen(dc, PS_SOLID, kGrid, 1);
    SetTextAlign(TA_RIGHT | TA_BOTTOM);
    for (int v = 0; v <= kScaleTop; v += kGridStep) {
        const int y = ScaleRow(y0, ph, v);
        GdiLine(*dc, x0 - W * 5 / 300, y, x0 + pw + 1, y);
        TextOut(dc, x0 - W * 5 / 200, y + fh / 2, std::to_string(v));
    }
    DeletePen(dc);

    // n is the last index, not the count, so the first column sits on the left axis and the last
    // on the right one.
    const int n = KeyboardStatus::kValueCount - 1;
    const int t = mh / 5;
    SelectNewPen(dc, PS_SOLID, kBlack, 1);
    SetTextAlign(TA_CENTER | TA_TOP);
    for (int k = 0; k <= n; ++k) {
        const int x = x0 + static_cast<int>(std::trunc(k * pw / static_cast<double>(n)));
        GdiLine(*dc, x, y0 + ph + t, x, y0 + ph - t);
        TextOut(dc, x, y0 + ph + t + fh / 2, std::to_string(k));
    }
    DeletePen(dc);

    if (m_pResult != nullptr) {
        const bool failed = m_pResult->IsEvaluated() && !m_pResult->EvaluateLidSensor();
        const int reach = W * 5 / 300;
        // Later strokes cover earlier ones, so where both limits share a row the Down line and
        // label end up on top.
        DrawLimit(dc, ScaleRow(y0, ph, m_pResult->GetLowerThreshold()), x0, pw, reach, kUpColour, "Up", failed);
        if (m_pResult->IsEvaluated())
            DrawValues(dc, x0, pw, y0, ph, n, kUpColour, true);
        DrawLimit(dc, ScaleRow(y0, ph, m_pResult->GetThreshold()), x0, pw, reach, kDownColour, "Down", failed);
        if (m_pResult->IsEvaluated())
            DrawValues(dc, x0, pw, y0, ph, n, kDownColour, false);
    }
    SetTextAlign(TA_LEFT | TA_TOP);
    DeleteFont(dc);
    return true;
}

// A failed result is marked by red lines one row above and below the limit, which leaves the
// limit's own colour visible between them.
void CATAC_Control::DrawLimit(QPainter* dc, int row, int x0, int pw, int reach, COLORREF colour, const char* label,
                              bool failed)
{
    SelectNewPen(dc, PS_DOT, colour, 1);
    GdiLine(*dc, x0 - reach, row, x0 + pw + reach, row);
    DeletePen(dc);
    SetTextColor(colour);
    SetTextAlign(TA_LEFT | TA_TOP);
    TextOut(dc, x0 + pw + reach, row - GetFontHeight() / 2, label);
    SetTextColor(kBlack);
    if (failed) {
        SelectNewPen(dc, PS_DOT, kFailColour, 1);
        GdiLine(*dc, x0 - reach, row - 1, x0 + pw + reach, row - 1);
        GdiLine(*dc, x0 - reach, row + 1, x0 + pw + reach, row + 1);
        DeletePen(dc);
    }
}

void CATAC_Control::DrawValues(QPainter* dc, int x0, int pw, int y0, int ph, int n, COLORREF colour, bool up)
{
    SelectNewPen(dc, PS_SOLID, colour, 1);
    int px = 0, py = 0;
    for (int i = 0; i <= n; ++i) {
        const int value = up ? m_pResult->GetRawByte(i) : m_pResult->GetByte(i);
        const int x = x0 + static_cast<int>(std::trunc(i * pw / static_cast<double>(n)));
        const int y = ScaleRow(y0, ph, value);
        // The first point has no predecessor; it just seeds px and py.
        if (i > 0)
            GdiLine(*dc, px, py, x, y);
        px = x;
        py = y;
    }
    DeletePen(dc);
}

}  // namespace thickset
