/*
 * Paints a raised panel with cut corners and strips of tabs along its top or bottom edge, and
 * finds the tab under a click. The item classes hold only position, selection and labels; the
 * shared functions do the geometry and reach labels and label rectangles through callbacks. Draw
 * first replaces a negative size with the owner's, then paints. A click changes the stored
 * selection, which shows at the next Draw. Strip drawing and hit testing work from the same tab
 * count and corner size, so both must be given the same values.
 */
#include "optotune/controls/DrawTabs.h"

#include <algorithm>
#include <functional>

#include "optotune/controls/ItemMath.h"

namespace qln::optotune {

namespace {

using controls::GdiRect;

// A negative width or height is the owner's, and stays in the item.
void TakeOwnerSize(CBasicDrawItem& item)
{
    // Once replaced, the size no longer follows the owner until a negative one is set again.
    if (item.m_iCx < 0)
        item.m_iCx = item.m_pControl->m_iWidth;
    if (item.m_iCy < 0)
        item.m_iCy = item.m_pControl->m_iHeight;
}

// Applies the same rule as TakeOwnerSize without storing it, so a click can be tested on an item
// that has not been drawn yet.
int EffectiveWidth(const CBasicDrawItem& item)
{
    return item.m_iCx < 0 ? item.m_pControl->m_iWidth : item.m_iCx;
}
int EffectiveHeight(const CBasicDrawItem& item)
{
    return item.m_iCy < 0 ? item.m_pControl->m_iHeight : item.m_iCy;
}

// The raised panel: face filled to `bottom` (when fill), then the two-pixel
// bevel around the cut corners.
void DrawPanel(CBasicTestControl* owner, QPainter& dc, int x, int y, int w, int h, int c, int bottom, bool fill)
{
    if (fill) {
        const COLORREF face = GetSysColor(owner, COLOR_BTNFACE);
        // Pen and brush share the face colour, so the filled rectangle shows no outline of its
        // own.
        SelectPen(owner, &dc, face);
        owner->SelectNewBrush(&dc, face);
        Rectangle(dc, x, y, x + w, bottom);
    }
    // The polyline keeps its position across pen changes: a LineTo after SelectPen goes on from
    // the last point in the new colour. With x = y = 0, w = 100, h = 50, c = 4, the light part
    // runs (0,45), (0,4), (4,0), (95,0), (99,4), and the dark part returns through (99,45),
    // (95,49), (4,49) to (0,45).
    CPolyline line(dc);
    SelectPen(owner, &dc, GetSysColor(owner, COLOR_BTNHIGHLIGHT));
    line.MoveTo(x, y + h - c - 1);
    line.LineTo(x, y + c);
    line.LineTo(x + c, y);
    line.LineTo(x + w - c - 1, y);
    line.LineTo(x + w - 1, y + c);
    SelectPen(owner, &dc, GetSysColor(owner, COLOR_3DDKSHADOW));
    line.LineTo(x + w - 1, y + h - c - 1);
    line.LineTo(x + w - c - 1, y + h - 1);
    line.LineTo(x + c, y + h - 1);
    line.LineTo(x, y + h - c - 1);
    // The second ring repeats the path one pixel further in, with its own light and dark colours.
    SelectPen(owner, &dc, GetSysColor(owner, COLOR_3DLIGHT));
    line.MoveTo(x + 1, y + h - c - 1);
    line.LineTo(x + 1, y + c);
    line.LineTo(x + c, y + 1);
    line.LineTo(x + w - c - 1, y + 1);
    line.LineTo(x + w - 2, y + c);
    SelectPen(owner, &dc, GetSysColor(owner, COLOR_BTNSHADOW));
    line.LineTo(x + w - 2, y + h - c - 1);
    line.LineTo(x + w - c - 1, y + h - 2);
    line.LineTo(x + c, y + h - 2);
    line.LineTo(x + 1, y + h - c - 1);
}

// Leaves the font selected for measuring and drawing; the caller ends it with DeleteFont. The
// transparent mode keeps text from painting a box over the bevel.
void BeginLabels(CBasicTestControl* owner, QPainter& dc)
{
    owner->SelectNewFont(&dc, 12, "MS Shell Dlg", 400);
    dc.setBackgroundMode(Qt::TransparentMode);
}

COLORREF LabelColour(CBasicTestControl* owner, int i, int selected)
{
    return GetSysColor(owner, i == selected ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
}

using LabelOf = std::function<std::string(int)>;
// The rectangle of a tab's label, or null for a tab without one.
using RectOf = std::function<GdiRect*(int)>;

void DrawTopTabs(CBasicTestControl* owner, QPainter& dc, int x, int y, int w, int n, int s, int c,
                 const LabelOf& label, const RectOf& rectOf)
{
    // Returns before the width is computed and before a font is selected, so there is nothing to
    // undo.
    if (!TabsUsable(w, n, c))
        return;
    const int tw = TabWidth(w, n, c);
    BeginLabels(owner, dc);
    const int e = owner->m_iFontHeight;
    // Pass 0 draws the outer edge, pass 1 the inner edge one pixel further in.
    for (int p = 0; p < 2; ++p) {
        SelectPen(owner, &dc, GetSysColor(owner, p == 0 ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT));
        // There is one joint more than tabs, since a slanted joint of width c stands before each
        // tab and after the last. With tw = 40 and c = 6, joint 1 spans 46 to 52 and the body of
        // tab 1 spans 52 to 92.
        for (int i = 0; i <= n; ++i) {
            const int left = i * (tw + c);
            const int right = left + c;
            int jx1 = 0;
            int jx2 = 0;
            // Joints up to the selected tab rise to the right and later ones fall, so the selected
            // tab has both its sides and its neighbours seem to lie behind it.
            if (i <= s) {
                jx1 = x + left + (p == 1 && i == 0 ? 1 : 0);
                jx2 = x + right;
                Line(dc, jx1, y + c + (p == 1 && i > 0 ? 1 : 0), jx2, y + p);
            } else if (i < n) {
                jx1 = x + left;
                jx2 = x + right;
                Line(dc, jx1, y + p, jx2, y + c + p);
            } else {
                // The last joint is measured from the right edge, not from the tab step, so pixels
                // left over from dividing the width leave no gap.
                jx1 = x + w - c - 1;
                jx2 = x + w - 1 - p;
                Line(dc, jx1, y + p, jx2, y + c);
            }
            // The joints on either side of the selected tab get no base line, and neither does its
            // body below, so the tab opens into the panel.
            if (i != s && i != s + 1)
                Line(dc, jx1, y + c + p, jx2, y + c + p);
            if (i >= n)
                continue;
            const int bodyLeft = x + c + i * (tw + c);
            // The last body takes up the remainder of the width.
            const int bodyRight = i == n - 1 ? x + w - p : x + (i + 1) * (tw + c);
            if (i != s)
                Line(dc, bodyLeft, y + c + p, bodyRight, y + c + p);
            // Labels belong to one pass only; a second drawing would put the text down twice.
            if (p == 0) {
                const int centre = bodyLeft + tw / 2;
                const int top = y + c / 2 - e / 2;
                controls::GdiTextOut(dc, centre, top, CutLabel(label(i)), LabelColour(owner, i, s),
                                     controls::TA_CENTER | controls::TA_TOP);
                if (GdiRect* rect = rectOf(i))
                    *rect = GdiRect{centre - tw / 2, top, centre + tw / 2, top + e};
            }
        }
    }
    owner->DeleteFont(&dc);
}

// Mirrors DrawTopTabs along the lower edge, but here the base line is drawn whole and then painted
// over under the selected tab.
void DrawBottomTabs(CBasicTestControl* owner, QPainter& dc, int x, int y, int w, int h, int n, int s, int c,
                    COLORREF opening, const LabelOf& label, const RectOf& rectOf)
{
    if (!TabsUsable(w, n, c))
        return;
    const int tw = TabWidth(w, n, c);
    BeginLabels(owner, dc);
    const int e = owner->m_iFontHeight;
    const COLORREF dark = GetSysColor(owner, COLOR_3DDKSHADOW);
    const COLORREF shadow = GetSysColor(owner, COLOR_BTNSHADOW);
    SelectPen(owner, &dc, dark);
    Line(dc, x + 2, y + h - c - 1, x + w - 2, y + h - c - 1);
    SelectPen(owner, &dc, shadow);
    Line(dc, x + 1, y + h - c - 2, x + w - 1, y + h - c - 2);
    // A selection outside the strip opens no tab.
    if (s >= 0 && s < n) {
        // With tw = 40, c = 6 and s = 1 the upper base line's gap is one pixel wider at both ends
        // than the lower one's, 47 to 98 against 48 to 97, which follows the slant of the joints.
        // The last tab opens up to the right edge instead.
        const int from = (tw + c) * s + 2;
        const int to = s == n - 1 ? w - 2 : from + tw + 2 * c - 3;
        // Must come after the base lines it covers and before the tab edges, which would otherwise
        // lose their ends.
        SelectPen(owner, &dc, opening);
        Line(dc, x + from, y + h - c - 1, x + to, y + h - c - 1);
        Line(dc, x + from - 1, y + h - c - 2, x + to + 1, y + h - c - 2);
    }
    for (int p = 0; p < 2; ++p) {
        SelectPen(owner, &dc, p == 0 ? dark : shadow);
        for (int i = 0; i < n; ++i) {
            const int left = i * (tw + c);
            if (i <= s)
                Line(dc, x + left + 1, y + h - p - c, x + left + 1 + c, y + h - p);
            else
                Line(dc, x + left, y + h - p - 1, x + left + c, y + h - p - c - 1);
            if (p != 0)
                continue;
            // Right end of the tab's body, so end - tw / 2 is its middle: for i = 1, tw = 40, c =
            // 6 that is 92 - 20 = 72, the same as in the top strip.
            const int end = x + (i + 1) * (tw + c);
            const int top = y + h - e / 2 - e / 5 - c / 2;
            const std::string text = CutLabel(label(i));
            controls::GdiTextOut(dc, end - tw / 2, top, text, LabelColour(owner, i, s),
                                 controls::TA_CENTER | controls::TA_TOP);
            if (GdiRect* rect = rectOf(i)) {
                // Measured while the label font is still selected. The rectangle is built from
                // left plus width, because QRect's right() lies one pixel short of that edge.
                const QRect fitted = MeasureText(dc, QRect(end - tw, top, tw, e),
                                                 Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
                *rect = GdiRect{fitted.left(), fitted.top(), fitted.left() + fitted.width(),
                                   fitted.top() + fitted.height()};
            }
        }
    }
    owner->DeleteFont(&dc);
}

// Returns true when a tab was hit, even if it was selected already; on a miss the selection stays
// as it was. With y = 0, h = 100 and c = 20 the bottom band takes rows 81 to 99.
bool SelectAt(const CBasicDrawItem& item, QPoint point, bool onTop, int n, int c, int& selected)
{
    const int x = item.m_iLeft;
    const int y = item.m_iTop;
    const int w = EffectiveWidth(item);
    const int h = EffectiveHeight(item);
    const bool inBand = onTop ? point.y() < y + c : (y + h - c < point.y() && point.y() < y + h);
    if (!inBand)
        return false;
    const int tab = TabAt(point.x() - x, w, n, c);
    if (tab < 0)
        return false;
    selected = tab;
    return true;
}

// A count of zero or less leaves both pointers as they are. The callers then store a label count
// of 0, so the pointers are not indexed. Rectangles are zero until the first Draw.
void MakeLabelArrays(int count, std::unique_ptr<GdiRect[]>& rects, std::unique_ptr<std::string[]>& labels)
{
    if (count <= 0)
        return;
    rects = std::make_unique<GdiRect[]>(static_cast<size_t>(count));
    std::fill(rects.get(), rects.get() + count, GdiRect{0, 0, 0, 0});
    labels = std::make_unique<std::string[]>(static_cast<size_t>(count));
}

}  // namespace

CDrawCutCornerRect::CDrawCutCornerRect(CBasicTestControl* owner) : CBasicDrawItem(owner)
{
    // A size of -1 stands for the owner's size and is filled in by the first Draw.
    SetPosition(-1, -1, -1, -1);
}

void CDrawCutCornerRect::Draw(QPainter* dc)
{
    TakeOwnerSize(*this);
    if (!dc)
        return;
    DrawPanel(m_pControl, *dc, m_iLeft, m_iTop, m_iCx, m_iCy, m_iCorner, m_iTop + m_iCy, true);
}

CDrawTabs_Base::CDrawTabs_Base(CBasicTestControl* owner, int corner) : CBasicDrawItem(owner), m_iCorner(corner)
{
    SetPosition(-1, -1, -1, -1);
}

void CDrawTabs_Base::Draw(QPainter* dc)
{
    TakeOwnerSize(*this);
    if (!dc)
        return;
    // The face reaches one row lower than in CDrawCutCornerRect, while the bevel stays at the same
    // place.
    DrawPanel(m_pControl, *dc, m_iLeft, m_iTop, m_iCx, m_iCy, m_iCorner, m_iTop + m_iCy + 1, true);
}

CDrawTabs_Top::CDrawTabs_Top(CBasicTestControl* owner, int count, int selected, int corner)
    : CBasicDrawItem(owner), m_iSelected(selected), m_iCount(count), m_iCorner(corner)
{
    SetPosition(-1, -1, -1, -1);
    MakeLabelArrays(count, m_pLabelRects, m_pLabels);
    m_iLabelCount = std::max(count, 0);
}

void CDrawTabs_Top::Draw(QPainter* dc)
{
    TakeOwnerSize(*this);
    if (!dc || m_iCount <= 0)
        return;
    // The arrays keep the size given at construction. A tab index beyond it gets an empty label
    // and no rectangle, so a larger m_iCount does not read past them.
    DrawTopTabs(
        m_pControl, *dc, m_iLeft, m_iTop, m_iCx, m_iCount, m_iSelected, m_iCorner,
        [this](int i) { return i < m_iLabelCount ? m_pLabels[static_cast<size_t>(i)] : std::string(); },
        [this](int i) { return i < m_iLabelCount ? &m_pLabelRects[static_cast<size_t>(i)] : nullptr; });
}

bool CDrawTabs_Top::SelectTabAt(unsigned /*flags*/, QPoint point)
{
    return SelectAt(*this, point, true, m_iCount, m_iCorner, m_iSelected);
}

CDrawTabs_Bottom::CDrawTabs_Bottom(CBasicTestControl* owner, int count, int selected, int corner)
    : CBasicDrawItem(owner), m_iSelected(selected), m_iCount(count), m_iCorner(corner)
{
    SetPosition(-1, -1, -1, -1);
    MakeLabelArrays(count, m_pLabelRects, m_pLabels);
    m_iLabelCount = std::max(count, 0);
}

void CDrawTabs_Bottom::Draw(QPainter* dc, COLORREF opening)
{
    TakeOwnerSize(*this);
    if (!dc || m_iCount <= 0)
        return;
    // The caller chooses the colour that opens the selected tab, so it can match the page drawn
    // above.
    DrawBottomTabs(
        m_pControl, *dc, m_iLeft, m_iTop, m_iCx, m_iCy, m_iCount, m_iSelected, m_iCorner, opening,
        [this](int i) { return i < m_iLabelCount ? m_pLabels[static_cast<size_t>(i)] : std::string(); },
        [this](int i) { return i < m_iLabelCount ? &m_pLabelRects[static_cast<size_t>(i)] : nullptr; });
}

bool CDrawTabs_Bottom::SelectTabAt(unsigned /*flags*/, QPoint point)
{
    return SelectAt(*this, point, false, m_iCount, m_iCorner, m_iSelected);
}

CDrawCameraTabs::CDrawCameraTabs(CBasicTestControl* owner, int count, int selected, int corner)
    : CBasicDrawItem(owner), m_iSelected(selected), m_iCount(std::min(count, 8)), m_iCorner(corner)
{
    SetPosition(0, 0, -1, -1);
}

void CDrawCameraTabs::Draw(QPainter* dc)
{
    TakeOwnerSize(*this);
    if (!dc)
        return;
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    DrawPanel(m_pControl, *dc, x, y, w, h, m_iCorner, y + h + 1, m_bFillBackground);
    // The limit of 8 is applied again here and in SelectTabAt, so that a count changed after
    // construction cannot lead past the eighth label.
    const int n = std::min(m_iCount, 8);
    const LabelOf label = [this, n](int i) {
        return m_bCameraLetters ? CameraTabLabel(i, n) : m_Labels[static_cast<size_t>(i)];
    };
    const RectOf rect = [this](int i) { return &m_LabelRects[static_cast<size_t>(i)]; };
    // The strip goes over the finished panel, because its lines have to cover parts of the panel's
    // edge.
    if (m_bTabsOnTop)
        DrawTopTabs(m_pControl, *dc, x, y, w, n, m_iSelected, m_iCorner, label, rect);
    else
        DrawBottomTabs(m_pControl, *dc, x, y, w, h, n, m_iSelected, m_iCorner,
                       GetSysColor(m_pControl, COLOR_BTNFACE), label, rect);
}

bool CDrawCameraTabs::SelectTabAt(unsigned /*flags*/, QPoint point)
{
    return SelectAt(*this, point, m_bTabsOnTop, std::min(m_iCount, 8), m_iCorner, m_iSelected);
}

}  // namespace qln::optotune
