// The page's texts and the instruction picture overlays as the control
// uses them: the page text drawer with the layout the composition set, the
// overlay points and red lines of the step's photograph, the photograph
// itself, and the debug view's item list.
#include <QPainter>

#include <algorithm>
#include <cstdio>

#include "lensguide/AdjustmentControle.h"
#include "lensguide/BlendItems.h"

namespace lensguide {

namespace {

CTextRect TextRect(const CLtrbRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Converts a Qt side box to the text drawer's plain form; the integer flag becomes a bool and the
// text UTF-8.
CPageTextLayout::Box BoxOf(const qln::lensguide::CToggleBox& b, const QString& text)
{
    return {b.shown != 0, b.x, b.y, b.width, b.height, text.toStdString()};
}

// The placed state is lost in this conversion, so callers test IsPlaced first, as
// OverlayMarkerPoint does.
QPoint PointOf(uint64_t packed)
{
    const CPackedPosition p = CPackedPosition::FromPacked(packed);
    return {p.x, p.y};
}

}  // namespace

// The width and the layout are refilled before each text part, so boxes, camera tabs or a debug
// view that changed since the last part are taken into account.
void CCameraAdjustmentControle::DrawStepTextLine(QPainter* pageDC, int part)
{
    m_PageText.m_iPageWidth = m_iPageWidth;
    FillPageTextLayout();
    m_PageText.DrawStepTextLine(pageDC, part);
}

// Passes straight on to the text drawer; unlike DrawStepTextLine it does not refresh the layout.
void CCameraAdjustmentControle::DrawTextAt(QPainter* pageDC, int x, int y, const std::string& text, int fontHeight,
                                           bool transparent, int width, int align)
{
    m_PageText.DrawTextAt(pageDC, x, y, text, fontHeight, transparent, width, align);
}

// Brings the overlays to the control's current step. The readers below call it first, since
// nothing else here passes the step on. NewPage runs only when the step has changed, and after the
// new number is stored.
void CCameraAdjustmentControle::OverlaysToStep()
{
    if (m_PictureOverlays.m_iStep != m_Step) {
        m_PictureOverlays.m_iStep = m_Step;
        m_PictureOverlays.NewPage();
    }
}

// Gives the point of an overlay item on the current step. It returns false, leaving *point
// untouched, when there is no camera letter or the item has no place. point may be null when only
// the answer matters.
bool CCameraAdjustmentControle::OverlayMarkerPoint(int index, QPoint* point)
{
    OverlaysToStep();
    if (!m_PictureOverlays.GetCameraLetter())
        return false;
    const uint64_t packed = m_PictureOverlays.GetItemPosition(index, 2);
    if (!CPictureOverlays::IsPlaced(packed))
        return false;
    if (point)
        *point = PointOf(packed);
    return true;
}

void CCameraAdjustmentControle::DrawChosenCameraPicture(uint8_t* bits)
{
    OverlaysToStep();
    const char letter = m_PictureOverlays.GetCameraLetter();
    const CPackedPosition centre = m_PictureOverlays.StepCenter();
    // Needs both a letter from A to G and a placed centre; otherwise the bits stay as they are.
    if (letter >= 'A' && letter <= 'G' && centre.IsPlaced())
        DrawCameraPictureAt(bits, letter, centre.x, centre.y);
}

// A red line item has two points, number 1 the start and number 2 the dot. Other items are refused
// here, and so is a page without a camera letter.
void CCameraAdjustmentControle::DrawOverlayPointer(uint8_t* bits, int item)
{
    OverlaysToStep();
    if (!CPictureOverlays::IsRedLineItem(item) || !m_PictureOverlays.GetCameraLetter())
        return;
    const uint64_t start = m_PictureOverlays.GetItemPosition(item, 1);
    const uint64_t dot = m_PictureOverlays.GetItemPosition(item, 2);
    // DrawPointerAt takes the end first and puts its disc on the second point.
    DrawPointerAt(bits, static_cast<int64_t>(start), static_cast<int64_t>(dot));
}

// Copies the control's present state into the text drawer's layout: the areas, the camera tabs,
// the colour selector and the option boxes. These are copies, so a later change shows only after
// the next call.
void CCameraAdjustmentControle::FillPageTextLayout()
{
    CPageTextLayout& l = m_PageText.m_Layout;
    l.debugView = m_bDebugView;
    l.quickList = TextRect(m_Layout.quickList);
    l.mainAreaLeft = m_Layout.pageArea.left;
    l.mainArea = TextRect(m_Layout.pageArea);
    // Tabs beyond the present number of areas get an empty rectangle, so that none is left from a
    // time with more cameras.
    for (int i = 0; i < 4; ++i)
        l.cameraTabs[static_cast<size_t>(i)] = i < m_nCameraAreas ? TextRect(m_rcCameraArea[i]) : CTextRect{};
    l.colorSelector = {m_ColorSelector.shown != 0, m_ColorSelector.x, m_ColorSelector.y, m_ColorSelector.width,
                       m_ColorSelector.height, {}};
    for (int i = 0; i < 3; ++i)
        l.colorBoxes[static_cast<size_t>(i)] =
            BoxOf(m_ColorSelector.options[i].box, m_ColorSelector.options[i].text);
    // The order fixes which entry of optionBoxes each box fills. The text is that of the box's
    // first option.
    const CSelectorBox* options[3] = {&m_QuickCorrectBox, &m_QuickSheetBox, &m_ShowPatternBox};
    for (int i = 0; i < 3; ++i) {
        const CSelectorBox& b = *options[i];
        l.optionBoxes[static_cast<size_t>(i)] = {b.shown != 0, b.x, b.y, b.width, b.height,
                                                 b.options[0].text.toStdString()};
    }
    // The gauge is stored as corner and size while the text layout wants corners: 321, 238, 376,
    // 28 becomes 321, 238, 697, 266.
    const CPlaceRect& scale = m_Layout.gauge[19];
    l.scanWidthScale = {scale.x, scale.y, scale.x + scale.cx, scale.y + scale.cy};
}

// Lists the overlay items with their names at x 20 and their values at x 120 and 180. Rows are 15
// pixels apart from y 20 on, so item 3 stands at y 65; the selected item is green.
void CCameraAdjustmentControle::DrawDebugList(QPainter* dc)
{
    if (!dc)
        return;
    OverlaysToStep();
    m_PictureOverlays.GetCameraLetter();
    // The painter belongs to the caller, so its pen is put back after the loop.
    const QPen previous = dc->pen();
    const QColor green(0, 255, 0), black(0, 0, 0);
    const int chosen = m_PictureOverlays.GetCurrentItem();
    char text[32];
    // Both coordinates go through the same buffer; returning a string copies the digits out before
    // the next call overwrites them.
    auto coordinate = [&](int value) {
        std::snprintf(text, sizeof text, "%d", value);
        return std::string(text);
    };
    for (int item = 0; item < m_PictureOverlays.GetItemCount(); ++item) {
        const int y = 20 + 15 * item;
        const bool selected = item == chosen;
        const bool redLine = CPictureOverlays::IsRedLineItem(item);
        // Items without a position show just their name.
        const bool hasPoints = item == 1 || redLine || OverlayRecordIndex(item) >= 0;
        if (hasPoints) {
            std::string left, right;
            bool leftLit = selected, rightLit = selected;
            if (redLine) {
                // The start (chosen by a click left of x 180) and the dot.
                left = FormatPosition(m_PictureOverlays.ItemPosition(item, 1));
                right = FormatPosition(m_PictureOverlays.ItemPosition(item, 2));
                // A red line shows two points, one per column, and only the one being edited
                // lights up. For other items the columns are x and y of one point and light up
                // together.
                leftLit = selected && m_PictureOverlays.m_bStartOption;
                rightLit = selected && !m_PictureOverlays.m_bStartOption;
            } else {
                // Item 1 stands for the step's centre, which is read by its own call instead of as
                // an item position.
                const CPackedPosition p =
                    item == 1 ? m_PictureOverlays.StepCenter() : m_PictureOverlays.ItemPosition(item, 2);
                left = coordinate(p.x);
                right = coordinate(p.y);
            }
            dc->setPen(rightLit ? green : black);
            m_PageText.DrawTextAt(dc, 180, y, right, 15, true, 100, 0);
            dc->setPen(leftLit ? green : black);
            m_PageText.DrawTextAt(dc, 120, y, left, 15, true, 60, 0);
        }
        dc->setPen(selected ? green : black);
        m_PageText.DrawTextAt(dc, 20, y, m_PictureOverlays.GetItemName(item), 15, true, 100, 0);
    }
    dc->setPen(previous);
}

}  // namespace lensguide
