/*
 * Paints one of four views: a gain and offset listing, a stitch view, a level bar or the main SWU
 * scale. DrawTest picks the view on each redraw, and the views read their values from the attached
 * sources at that moment. Some state outlives a redraw: the running level mean and its peak, the
 * gain and offset table once read, and the flag that keeps its message box from coming back. The
 * main view first draws the scale and marks, then searches free places for its labels, and only
 * then draws the text.
 */
#include "optotune/controls/SwuControl.h"

#include <QCoreApplication>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "calport/CGainOffset.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/ControlPrint.h"
#include "optotune/controls/TestControlMath.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

namespace {

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Coordinates of values that may be far out, kept in the drawing range.
int Whole(double v)
{
    // Converting a double outside int range is undefined, so the value is limited first. NaN fails
    // this comparison too and becomes -10000000, which lies outside the picture.
    if (!(v > -1e7))
        return -10000000;
    if (v > 1e7)
        return 10000000;
    return static_cast<int>(v);
}

}  // namespace

CSWU_Control::CSWU_Control(QWidget* parent) : CSymbolTestControl(parent)
{
    m_crFace = GetSysColor(this, COLOR_BTNFACE);
    // Paired with Free in the destructor.
    m_Level.Init(20);
}

CSWU_Control::~CSWU_Control()
{
    m_pGainOffset.reset();
    m_Level.Free();
}

void CSWU_Control::UpdateFaceColour()
{
    const COLORREF face = GetSysColor(this, COLOR_BTNFACE);
    // A face reported as pure black or pure white is not taken over; the colour held so far stays.
    if (face == 0 || face == 0xFFFFFF)
        return;
    m_crFace = face;
    Redraw();
    update();
}

void CSWU_Control::PrintContent(QPainter* dc, int /*copyIndex*/)
{
    PrintControlPicture(this, dc, false);
}

void CSWU_Control::Text(QPainter* dc, int x, int y, const std::string& text, unsigned align)
{
    SetTextAlign(align | controls::TA_TOP);
    TextOut(dc, x, y, text);
}

// Besides clearing the area, this leaves the state the views build on: a black pen, a brush in the
// face colour, black text and the 15-high font. DrawLevel and DrawStitch measure their font height
// only after calling it.
void CSWU_Control::Background(QPainter* dc, int w, int h)
{
    SelectNewPen(dc, controls::PS_SOLID, m_crFace, 1);
    SelectNewBrush(dc, m_crFace);
    dc->setBackground(QBrush(controls::ColorFromRef(m_crFace)));
    controls::GdiRectangle(*dc, 0, 0, w, h);
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
    SelectNewFont(dc, 15, "Courier New", 400);
    SetTextColor(kBlack);
}

bool CSWU_Control::DrawTest(QPainter* dc, int w, int h)
{
    // Re-arms the message box, so that it appears again the next time the listing is switched on.
    if (!m_bShowGainOffset)
        m_bGainOffsetBoxShown = false;
    // The order sets the priority: the listing hides the stitch view, which hides the level.
    // DrawStitch relies on this test for a non-null analysis.
    if (m_bShowGainOffset)
        DrawGainOffset(dc, w, h);
    else if (m_pStitchAnalysis)
        DrawStitch(dc, w, h);
    else if (m_bShowLevel)
        DrawLevel(dc, w, h);
    else
        DrawMain(dc, w, h);
    return true;
}

// Builds a filled triangle from horizontal lines. Its tip lies on the centre line at the value's
// row, and it widens outward, to the right in black for the deviation, to the left in blue for the
// centre. With w = 200 the deviation mark covers x from 100 to 140 and 40 rows above and below the
// tip.
void CSWU_Control::DrawMark(QPainter* dc, int w, int h, double value, bool deviation)
{
    const int b = w / 10;
    const int m = w / 2;
    const int y = SwuValueRow(value, h);
    SelectNewPen(dc, controls::PS_SOLID, deviation ? kBlack : kBlue, 1);
    for (int k = 0; k <= 2 * b; ++k) {
        if (deviation) {
            controls::GdiLine(*dc, m + k, y + k, m + 2 * b, y + k);
            controls::GdiLine(*dc, m + k, y - k, m + 2 * b, y - k);
        } else {
            controls::GdiLine(*dc, m - 2 * b, y + k, m - k, y + k);
            controls::GdiLine(*dc, m - 2 * b, y - k, m - k, y - k);
        }
    }
}

namespace {

// The rectangle a text covers when drawn at (x, y) with its top there.
QRect TextBox(const QFont& font, const std::string& text, int x, int y, unsigned align)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QString::fromStdString(text));
    int left = x;
    // In the Win32 flags TA_CENTER contains the TA_RIGHT bit, so it has to be compared as a whole
    // and tested first; otherwise centred text would be measured as right-aligned.
    if ((align & controls::TA_CENTER) == controls::TA_CENTER)
        left = x - width / 2;
    else if (align & controls::TA_RIGHT)
        left = x - width;
    return {left, y, width, metrics.height()};
}

// The colour wanted when it reads on the face, else black or white,
// whichever reads better.
COLORREF ReadableOn(COLORREF wanted, COLORREF face)
{
    if (ContrastRatio(wanted, face) >= kReadableContrast)
        return wanted;
    return ContrastRatio(kBlack, face) >= ContrastRatio(kWhite, face) ? kBlack : kWhite;
}

// The smallest size a label of the gauge is made to fit at.
constexpr int kLeastLabelHeight = 8;
constexpr int kLabelHeight = 15;

}  // namespace

void CSWU_Control::DrawMain(QPainter* dc, int w, int h)
{
    // The bar is two tenths of the width wide and leaves a tenth of the height free above and
    // below; the ticks and marks reach another tenth outward on either side.
    const int b = w / 10;
    const int c = h / 10;
    const int m = w / 2;
    Background(dc, w, h);
    if (h - c >= c) {
        for (int y = c; y <= h - c; ++y) {
            // Red and green always add up to 255, so the colour shifts row by row between the two.
            const int g = SwuBarRed(y, h);
            SelectNewPen(dc, controls::PS_SOLID, Rgb(g, 255 - g, 0), 1);
            controls::GdiLine(*dc, m - b, y, m + b, y);
        }
    }
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
    // Pixels for one unit of a scale from -3 to 3. For h = 300, c is 30 and s is 40, which puts
    // the tick for 3 at row 30 and the one for -3 at row 270.
    const double s = (h - 2 * c) / 6.0;
    controls::GdiLine(*dc, m - 2 * b, h / 2, m + 2 * b, h / 2);
    struct Tick {
        int y;
        std::string label;
    };
    std::vector<Tick> ticks;
    for (int i = 0; i <= 3; ++i)
        ticks.push_back({h / 2 - static_cast<int>(i * s), Format("%3.1f", i)});
    // Starts at 1 because the loop above has already added the zero tick.
    for (int i = 1; i <= 3; ++i)
        ticks.push_back({h / 2 + static_cast<int>(i * s), Format("%4.1f", -i)});
    for (const Tick& t : ticks) {
        controls::GdiLine(*dc, m - 2 * b, t.y, m - b, t.y);
        controls::GdiLine(*dc, m + b, t.y, m + 2 * b, t.y);
    }
    // The scale's column (bar, ticks and marks) and the marks drawn are kept
    // free of text: a label over the bar's red or over a mark cannot be read.
    std::vector<QRect> taken;
    taken.emplace_back(QPoint(m - 2 * b, std::min(c, h / 2)), QPoint(m + 2 * b, std::max(h - c, h / 2)));
    // Draws a mark and reserves the rectangle around its triangle, so that the label search below
    // keeps clear of it. Marks must therefore all be drawn before the first label is placed.
    auto mark = [&](double value, bool deviation) {
        DrawMark(dc, w, h, value, deviation);
        const int y = SwuValueRow(value, h);
        taken.emplace_back(QPoint(deviation ? m : m - 2 * b, y - 2 * b), QPoint(deviation ? m + 2 * b : m, y + 2 * b));
    };
    if (m_pMeasurement && m_pMeasurement->HoldsData() && m_bShowMarks) {
        mark(m_pMeasurement->GetDeviation(), true);
        // A centre set above -1000 takes precedence over the measured one; -1000 or less means
        // that none is set.
        mark(m_dCentre > -1000.0 ? m_dCentre : m_pMeasurement->GetCentre(), false);
    }
    // The stored pair is drawn in addition to the marks above and does not depend on m_bShowMarks.
    if (m_pMeasurement && m_pMeasurement->Mode() == 8) {
        mark(m_pMeasurement->StoredDeviation(), true);
        mark(m_pMeasurement->StoredCentre(), false);
    }

    // The labels, laid out so that none covers another or the scale and each
    // lies inside the control: at their places when there is room, else
    // moved along their column, else at a smaller size.
    struct Label {
        std::string text;
        int x;
        unsigned align;
        COLORREF colour;
    };
    struct Placed {
        Label label;
        int y;
        int size;
    };
    std::vector<Placed> placed;
    const QRect inside(0, 0, w, h);
    // Accepts a set of boxes only if each lies wholly inside the control, none touches a reserved
    // area and no two of them overlap.
    auto fits = [&](const std::vector<QRect>& boxes) {
        for (const QRect& r : boxes) {
            if (!inside.contains(r))
                return false;
            for (const QRect& t : taken)
                if (r.intersects(t))
                    return false;
        }
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                if (boxes[i].intersects(boxes[j]))
                    return false;
        return true;
    };
    // One row of labels at y (relative to the row's own place `at(size)`),
    // searched from its place outward, largest size first.
    auto placeRow = [&](const std::vector<Label>& row, const std::function<int(int)>& at, bool fixed) {
        for (int size = kLabelHeight; size >= kLeastLabelHeight; --size) {
            const QFont font = controls::MakeFont(size, "Courier New", 400);
            // The home row depends on the size, since a smaller font needs less distance from the
            // edge it is measured from.
            const int home = at(size);
            for (int step = 0; step <= (fixed ? 0 : 2 * h); ++step) {
                // Steps 0, 1, 2, 3, 4 give offsets 0, +1, -1, +2, -2, so the first hit is the free
                // row closest to home at this size. The search reaches one control height either
                // way.
                const int y = home + (step % 2 ? (step + 1) / 2 : -(step / 2));
                std::vector<QRect> boxes;
                for (const Label& l : row)
                    boxes.push_back(TextBox(font, l.text, l.x, y, l.align));
                if (!fits(boxes))
                    continue;
                for (std::size_t i = 0; i < row.size(); ++i) {
                    taken.push_back(boxes[i]);
                    placed.push_back({row[i], y, size});
                }
                return true;
            }
        }
        return false;
    };
    // The ticks' labels stay beside their ticks, both sides at one size.
    for (int size = kLabelHeight; size >= kLeastLabelHeight; --size) {
        const QFont font = controls::MakeFont(size, "Courier New", 400);
        std::vector<QRect> boxes;
        for (const Tick& t : ticks) {
            // Boxes go in pairs, left then right, so box i belongs to tick i / 2 and an odd i is
            // the right-hand one. The code below depends on this order.
            boxes.push_back(TextBox(font, t.label, m - 2 * b - 1, t.y - size / 2, controls::TA_RIGHT));
            boxes.push_back(TextBox(font, t.label, m + 2 * b + 1, t.y - size / 2, controls::TA_LEFT));
        }
        // Above the least size, one label that does not fit sends the whole set to the next
        // smaller size.
        if (!fits(boxes) && size > kLeastLabelHeight)
            continue;
        // At the least size too, each label that fits is still shown.
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // Tests each box against those accepted before it. When space is short, the zero
            // tick's label comes first, then 1 to 3, then the negative ones.
            if (!fits({boxes[i]}))
                continue;
            const Tick& t = ticks[i / 2];
            taken.push_back(boxes[i]);
            placed.push_back({{t.label, i % 2 ? m + 2 * b + 1 : m - 2 * b - 1,
                               i % 2 ? static_cast<unsigned>(controls::TA_LEFT) : static_cast<unsigned>(controls::TA_RIGHT),
                               kBlack},
                              t.y - size / 2, size});
        }
        break;
    }
    if (m_pMeasurement)
        placeRow({{Format("Optimal SWU: %4.1f", m_pMeasurement->OptimalScanWidth()), m, controls::TA_CENTER, kBlack}},
                 [&](int size) { return h - 5 * size / 2; }, false);
    // Both words share a row and meet at the centre line, one ending where the other starts, each
    // on the side of its own marks.
    placeRow({{" Deviat.", m, controls::TA_LEFT, kBlack}, {"Center. ", m, controls::TA_RIGHT, kBlue}},
             [&](int size) { return c - 3 * size / 2; }, false);
    // Its home is one label height above the previous row: with c = 40 and size 15 the rows start
    // at 3 and 18.
    placeRow({{"SWU", m, controls::TA_CENTER, kBlack}}, [&](int size) { return c - 5 * size / 2; }, false);
    for (const Placed& p : placed) {
        SelectNewFont(dc, p.size, "Courier New", 400);
        // Measured with the font just selected, so the filled background matches the text drawn
        // over it.
        const QRect box = TextBox(dc->font(), p.label.text, p.label.x, p.y, p.label.align);
        dc->fillRect(box, controls::ColorFromRef(m_crFace));
        SetTextColor(ReadableOn(p.label.colour, m_crFace));
        Text(dc, p.label.x, p.y, p.label.text, p.label.align);
    }
    // The loop leaves the last label's font and colour selected; this puts back the state
    // Background had set.
    SelectNewFont(dc, kLabelHeight, "Courier New", 400);
    SetTextColor(kBlack);
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
}

void CSWU_Control::DrawLevel(QPainter* dc, int w, int h)
{
    const int b = w / 10;
    const int d = h / 10;
    const int m = w / 2;
    Background(dc, w, h);
    // The empty frame uses the black pen and the face-coloured brush left by Background.
    controls::GdiRectangle(*dc, m - b, d, m + b, h - d);
    const int fh = GetFontHeight();
    if (m_pLevelSource && m_pLevelSource->SecondCount() > 0 && m_pLevelSource->FirstCount() > 0) {
        // Subtracts in 64 bits and stops at 0 when the second count is the larger.
        const long long level =
            std::max(0LL, static_cast<long long>(m_pLevelSource->FirstCount()) - m_pLevelSource->SecondCount());
        // Each redraw with both counts above 0 adds a sample, so the mean moves with redraws and
        // not with time. The number shown is the latest level, while the bar and the peak use the
        // mean limited to 0 to 100.
        m_Level.Add(static_cast<double>(level));
        const double a = std::clamp(m_Level.GetMean(), 0.0, 100.0);
        m_dLevelMax = std::max(m_dLevelMax, a);
        char text[32];
        std::snprintf(text, sizeof text, "%lld", level);
        Text(dc, m, fh, text, controls::TA_CENTER);
    }
    // Computed outside the block above, so without counts the bar still shows the mean held so
    // far.
    const double a = std::clamp(m_Level.GetMean(), 0.0, 100.0);
    const COLORREF bar = SwuLevelIsHigh(a, m_dLevelMax) ? m_crLevelHigh : m_crLevelLow;
    SelectNewPen(dc, controls::PS_SOLID, bar, 1);
    SelectNewBrush(dc, bar);
    controls::GdiRectangle(*dc, m - b, SwuLevelRow(a, m_dLevelRange, h), m + b, h - d);
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
    const int y = SwuLevelRow(m_dLevelMax, m_dLevelRange, h);
    controls::GdiLine(*dc, m + b, y, m + 2 * b, y);
    Text(dc, m + 2 * b + 2, y - fh / 2, "Max", controls::TA_LEFT);
    for (int v = 0; v <= 100; v += 10) {
        // Counts up from the bottom edge of the bar: with h = 500 and d = 50, value 30 lies 120
        // pixels above row 450, at row 330.
        const int ty = (h - d) - static_cast<int>((h - 2 * d) / 100.0 * v);
        controls::GdiLine(*dc, m - 2 * b, ty, m - b, ty);
        Text(dc, m - 2 * b - 1, ty - fh / 2, std::to_string(v), controls::TA_RIGHT);
    }
}

void CSWU_Control::DrawStitch(QPainter* dc, int w, int h)
{
    const int m = w / 2;
    Background(dc, w, h);
    Text(dc, m, 5, "X-Stitch", controls::TA_CENTER);
    const ICrossStitchValues& a = *m_pStitchAnalysis;
    const int count = a.TransitionCount();
    if (count <= 0)
        return;
    int t = m_pStitchSelection ? *m_pStitchSelection : 0;
    // A missing or out-of-range selection falls back to the first transition.
    if (t < 0 || t >= count)
        t = 0;
    const int fh = GetFontHeight();
    const double L = a.HalfLength(t);
    static constexpr int kHeightOffset[ICrossStitchValues::kHeights] = {-6, 0, 6};
    for (int r = 0; r < ICrossStitchValues::kRows; ++r) {
        // Rows are a fifth of the height apart, with row 1 in the middle: for h = 500 they lie at
        // 150, 250 and 350.
        const int yr = h / 2 + (r - 1) * h / 5;
        SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
        for (int j = 0; j < ICrossStitchValues::kLines; ++j) {
            StitchLine line;
            // A line of slope 0 has no place on the view.
            if (SwuStitchLine(L, a.Slope(t, r, j), a.Offset(t, r, j), line))
                controls::GdiLine(*dc, m + line.x1, yr + line.y1, m + line.x2, yr + line.y2);
        }
        const double height = a.Height(t, r);
        const double vertical = a.Vertical(t, r);
        // NaN fails both comparisons and so ends up in the "not found" branch as well.
        if (height >= -1e9 && height <= 1e9) {
            Text(dc, 10, 10 + r * fh, Format("Height: %8.4f    ", height), controls::TA_LEFT);
            Text(dc, 10, 10 + (r + 4) * fh, Format("Vertic: %8.4f     ", vertical), controls::TA_LEFT);
        } else {
            Text(dc, 10, 10 + r * fh, "Height: not found    ", controls::TA_LEFT);
            Text(dc, 10, 10 + (r + 4) * fh, "-", controls::TA_LEFT);
        }
        const QColor red = controls::ColorFromRef(kRed);
        for (int k = 0; k < ICrossStitchValues::kHeights; ++k)
            for (int j = 0; j < ICrossStitchValues::kLines; ++j) {
                const double p = a.Position(t, r, k, j);
                // Zero and NaN both mean that there is no point to draw.
                if (p == 0.0 || std::isnan(p))
                    continue;
                // Draws 2 pixels per unit, relative to the vertical position: a difference of 12.3
                // lands 25 pixels right of the centre. Whole keeps extreme differences from
                // overflowing, and the range test below then drops them. The three heights fall at
                // yr - 11, yr + 1 and yr + 13.
                const int x = m + Whole((p - vertical) * 2 + 0.5);
                const int y = yr + static_cast<int>((kHeightOffset[k] + 0.5) * 2);
                if (x < -1 || y < -1 || x > w + 1 || y > h + 1)
                    continue;
                dc->fillRect(QRect(x - 1, y - 1, 3, 3), red);
            }
    }
}

std::string CSWU_Control::GainOffsetText(const CGainOffset& table)
{
    std::string text;
    for (int camera = 0; camera < table.Count(); ++camera) {
        // Each line already ends in a line break, so one more leaves an empty line between
        // cameras.
        if (camera > 0)
            text += "\n";
        for (int channel = 0; channel < 4; ++channel)
            text += GainOffsetLine(channel, table.Data()[camera].values) + "\n";
    }
    return text;
}

void CSWU_Control::DrawGainOffset(QPainter* dc, int w, int h)
{
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
    SelectNewBrush(dc, m_crFace);
    controls::GdiRectangle(*dc, 0, 0, w, h);
    SetTextColor(kBlack);
    SelectNewFont(dc, 14, "Courier New", 400);
    // The scanner is read on the first redraw that needs the table; later redraws use the copy
    // kept here. A negative camera count is treated as 0.
    if (!m_pGainOffset && m_pScanner) {
        m_pGainOffset = std::make_unique<CGainOffset>(std::max(0, m_pScanner->GetCameraCount()));
        m_pScanner->ReadGainOffset(m_pGainOffset.get());
    }
    // Returns before the box flag is set, so the box can still appear once a table is there.
    if (!m_pGainOffset)
        return;
    const int fh = GetFontHeight();
    int n = 0;
    for (int camera = 0; camera < m_pGainOffset->Count(); ++camera) {
        for (int channel = 0; channel < 4; ++channel) {
            Text(dc, 1, n * fh, GainOffsetLine(channel, m_pGainOffset->Data()[camera].values), controls::TA_LEFT);
            ++n;
        }
        // Skips a row between cameras: camera 0 takes rows 0 to 3, camera 1 rows 5 to 8.
        ++n;
    }
    if (m_bGainOffsetBoxShown)
        return;
    // Once each time the listing is switched on: the owners redraw after
    // every frame.
    m_bGainOffsetBoxShown = true;
    const std::string caption =
        QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString() : std::string();
    qln::op::Ask({caption, GainOffsetText(*m_pGainOffset), qln::op::Buttons::Ok, qln::op::Answer::Ok});
}

}  // namespace qln::optotune
