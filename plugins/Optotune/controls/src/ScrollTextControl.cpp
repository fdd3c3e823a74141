/*
 * Shows a list of text lines with optional colours and marks, scrolls it by pixels, and prints it.
 * Edits to the list go through Changed, which brings the scroll bar up to date and then repaints
 * if automatic redraw is on. The scroll position lives in the control; an attached bar only
 * mirrors it, and the user's actions on the bar come back through ForwardScrollBar into Scroll.
 * Drawing and printing read the same list but lay it out separately, one in control pixels, the
 * other in fractions of the page.
 */
#include "optotune/controls/ScrollTextControl.h"

#include <QPaintDevice>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

#include "controls/Printing.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/ButtonControls.h"

namespace qln::optotune {

CScrollTextControl::CScrollTextControl(QWidget* parent) : CBasicTestControl(parent) {}

CScrollTextControl::~CScrollTextControl()
{
    // The bar is not owned here: the pointer is dropped and the widget is not deleted.
    m_pScrollBar = nullptr;
}

void CScrollTextControl::Refresh()
{
    Redraw();
    update();
}

void CScrollTextControl::Changed()
{
    // Before initialization the text is stored, but neither the bar nor the picture is touched.
    if (!m_bInitialized)
        return;
    UpdateScrollBar();
    if (m_bAutoRedraw)
        Refresh();
}

void CScrollTextControl::SetText(const char* text)
{
    if (!m_Lines.SetText(text))
        return;
    Changed();
    controls::PumpMessages();
}

void CScrollTextControl::AddLine(const char* text, COLORREF colour, int mark, bool scrollToEnd)
{
    if (!text)
        return;
    if (!m_Lines.AddLine(text, colour, mark))
        return;
    // The line must already be in the list, since Count() sets the new end. With a pitch of 20, 30
    // lines and a height of 400 the position becomes 200; text that fits gives 0. Changed then
    // passes the position to the bar.
    if (scrollToEnd)
        m_iScrollPos = std::max(0, LinePitch(m_iTextHeight) * m_Lines.Count() - m_iHeight);
    Changed();
}

void CScrollTextControl::AddColumns(const char* left, const char* right, int columnWidth, COLORREF colour, int mark,
                                    bool scrollToEnd)
{
    if (!left || !right)
        return;
    // Pads the left part with spaces so that the right part starts at columnWidth: "Gain" with
    // width 8 gets 4 spaces. A longer left part is not cut, and the right part follows it
    // directly. Width is counted in bytes, and columns line up because the text is drawn in a
    // fixed-pitch font.
    std::string text(left);
    if (columnWidth > 0 && static_cast<int>(text.size()) < columnWidth)
        text.append(static_cast<size_t>(columnWidth) - text.size(), ' ');
    text += right;
    AddLine(text.c_str(), colour, mark, scrollToEnd);
}

void CScrollTextControl::ClearLines()
{
    // Empties the list only. The scroll position, the bar and the picture stay as they are until a
    // later update.
    m_Lines.Clear();
}

void CScrollTextControl::AttachScrollBar(QScrollBar* bar)
{
    // A null bar detaches the current one; UpdateScrollBar then still computes the total height.
    m_pScrollBar = bar;
    PlaceScrollBar();
    UpdateScrollBar();
}

void CScrollTextControl::PlaceScrollBar()
{
    if (!m_pScrollBar)
        return;
    // geometry() is relative to the control's own parent. When the bar has another parent, the
    // corner is mapped through global coordinates into that parent's system, or the bar would land
    // in the wrong place.
    QRect own = geometry();
    if (parentWidget() != m_pScrollBar->parentWidget() && parentWidget() && m_pScrollBar->parentWidget())
        own.moveTopLeft(m_pScrollBar->parentWidget()->mapFromGlobal(parentWidget()->mapToGlobal(own.topLeft())));
    // Keeps its width, 2 pixels right of the control, as high as the control.
    m_pScrollBar->setGeometry(own.x() + own.width() + 2, own.y(), m_pScrollBar->width(), own.height());
}

void CScrollTextControl::UpdateScrollBar()
{
    m_iTotalHeight = LinePitch(m_iTextHeight) * m_Lines.Count();
    if (!m_pScrollBar)
        return;
    // The page is the visible part of the text, so the largest position is total minus page. Total
    // 600 and height 400 give a range of 0 to 200; total 300 gives page 300 and a range of 0 to 0,
    // with nothing to scroll.
    const int page = std::max(0, std::min(m_iTotalHeight, m_iHeight));
    // Keeps the changes below from reaching slots connected to the bar as if the user had
    // scrolled.
    const QSignalBlocker quiet(m_pScrollBar);
    // The range has to be set before the value, because Qt clamps a value to the range in force.
    m_pScrollBar->setRange(0, std::max(0, m_iTotalHeight - page));
    m_pScrollBar->setPageStep(page);
    m_pScrollBar->setSingleStep(std::max(1, m_iHeight / 10));
    m_pScrollBar->setValue(m_iScrollPos);
    m_pScrollBar->update();
}

void CScrollTextControl::ScrollToEnd()
{
    m_iTotalHeight = LinePitch(m_iTextHeight) * m_Lines.Count();
    // Does nothing without a bar or when all the text fits, unlike the scrollToEnd option of
    // AddLine, which needs no bar.
    if (!m_pScrollBar || m_iTotalHeight <= m_iHeight)
        return;
    m_iScrollPos = m_iTotalHeight - m_iHeight;
    UpdateScrollBar();
    controls::PumpMessages();
    Refresh();
}

void CScrollTextControl::Scroll(int code, int thumb)
{
    // The position has already followed the thumb while it was dragged, so its release changes
    // nothing.
    if (code == SB_ENDSCROLL)
        return;
    // Computed afresh because ClearLines changes the line count without updating the stored
    // height.
    m_iTotalHeight = LinePitch(m_iTextHeight) * m_Lines.Count();
    m_iScrollPos = ScrollPosition(code, thumb, m_iScrollPos, m_iTotalHeight, m_iHeight);
    if (m_pScrollBar) {
        const QSignalBlocker quiet(m_pScrollBar);
        m_pScrollBar->setValue(m_iScrollPos);
    }
    Refresh();
}

namespace {
// Lines wholly above or below the picture change no pixel and are left out
// (a list holds up to 100 000 of them).
bool Visible(int y, int pitch, int height)
{
    // Leaves a margin of one pitch on either side, so that partly visible lines are kept: with
    // pitch 20 and height 400, y from -39 to 419 passes.
    return y + 2 * pitch > 0 && y - pitch < height;
}
}  // namespace

bool CScrollTextControl::DrawTest(QPainter* dc, int w, int h)
{
    SelectNewPen(dc, controls::PS_SOLID, kWhite, 1);
    SelectNewBrush(dc, kWhite);
    controls::GdiRectangle(*dc, 0, 0, w, h);
    SelectNewFont(dc, m_iTextHeight, "Courier", 400);
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);
    const int f = m_iTextHeight;
    const int p = LinePitch(f);
    // The smaller of the two counts keeps the index within the lines that are stored.
    const int count = std::min(m_Lines.Count(), m_Lines.Stored());
    if (!m_Lines.Marked()) {
        SetTextColor(kBlack);
        for (int i = 0; i < count; ++i) {
            const int y = i * p - m_iScrollPos;
            if (Visible(y, p, h))
                TextOut(dc, 10, y, m_Lines.Line(i));
        }
        return true;
    }
    for (int i = 0; i < count; ++i) {
        const int y = (i - 1) * p - m_iScrollPos;
        if (!Visible(y, p, h))
            continue;
        SetTextColor(m_Lines.Colour(i));
        TextOut(dc, 20, y, m_Lines.Line(i));
        // The mark sits left of the text, which starts at x = 20: font height 16 puts it at x = 6.
        // The colours below are COLORREF values with red in the low byte, so 0x0000FF is red and
        // 0x00FFFF yellow.
        const int markX = 14 - f / 2;
        const int markY = y + f / 2 + 4;
        switch (m_Lines.Mark(i)) {
        case 1:
            DrawTickInColour(this, dc, markX, markY, 3, 1, 0x00FF00);
            break;
        case 2:
            DrawCrossInColour(this, dc, markX, markY - 3, 3, 1, 0x0000FF);
            break;
        case 3:
            DrawTickInColour(this, dc, markX, markY - 3, 3, 1, 0x00FFFF);
            break;
        case 4:
            DrawCrossInColour(this, dc, markX, markY - 3, 3, 1, 0x00FFFF);
            break;
        default:
            break;
        }
    }
    return true;
}

void CScrollTextControl::PrintContent(QPainter* dc, int /*copyIndex*/)
{
    if (!dc || !dc->device())
        return;
    // Sizes derive from the device, so the layout is the same at any resolution. A height of 7200
    // gives a font of 100, a first row at 360 and a row step of 150.
    const int horz = dc->device()->width();
    const int vert = dc->device()->height();
    SelectNewFont(dc, vert / 72, "Courier New", 400);
    SetTextColor(m_crText);
    SetTextColor(kBlack);
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);
    dc->setBackgroundMode(Qt::TransparentMode);
    const int x = horz / 10;
    const int d = vert / 72;
    const int count = std::min(m_Lines.Count(), m_Lines.Stored());
    if (!m_Lines.Marked()) {
        int y = vert / 20;
        for (int i = 0; i < count; ++i) {
            // Without coloured lines, marks are printed as plain characters just left of the text.
            if (m_Lines.HasMarks()) {
                const int mark = m_Lines.Mark(i);
                if (mark == 1)
                    TextOut(dc, x - d / 2, y, "+");
                else if (mark == 2 || mark == 3)
                    TextOut(dc, x - d / 2, y, "-");
            }
            TextOut(dc, x, y, m_Lines.Line(i));
            y += d + d / 2;
        }
    } else {
        // Gives the same text rows as the branch above: for height 7200, f is 50 and y starts at
        // 411, the text is drawn at y - 51 = 360, and the step d + f is 150. The mark uses y
        // itself, further down the row.
        const int f = vert / 144;
        const int size = vert / 360;
        int y = vert / 20 + f + 1;
        for (int i = 0; i < count; ++i) {
            SetTextColor(m_Lines.Colour(i));
            TextOut(dc, x, y - f - 1, m_Lines.Line(i));
            const int markX = x - f - 6;
            switch (m_Lines.Mark(i)) {
            case 1:
                DrawTickInColour(this, dc, markX, y + 5, size, 1, 0x00FF00);
                break;
            case 2:
                DrawCrossInColour(this, dc, markX, y, size, 1, 0x0000FF);
                break;
            case 3:
                DrawTickInColour(this, dc, markX, y, size, 1, 0x00FFFF);
                break;
            default:
                break;
            }
            y += d + f;
        }
    }
    DeleteFont(dc);
}

bool CScrollTextControl::PrintDocument(QPrinter& printer)
{
    controls::CPrintDocument document(printer, "Printing Scaling test");
    if (!document.Start())
        return false;
    // The painter is used only after Start has succeeded. PrintContent releases its font itself;
    // pen and brush are released here before the job ends.
    PrintContent(document.Painter(), 1);
    DeletePen(document.Painter());
    DeleteBrush(document.Painter());
    return document.End();
}

void CScrollTextControl::PrintText()
{
    // Stays set through the printer choice and the whole job, so each way out must clear it.
    // Cancelling the choice is silent, while a failed job is reported.
    m_bPrinting = true;
    MeasureText();
    QPrinter printer(QPrinter::HighResolution);
    if (!controls::ChoosePrinter(printer, this)) {
        m_bPrinting = false;
        return;
    }
    controls::PumpMessages();
    if (!PrintDocument(printer))
        qln::op::Ask({"Printer section", "Unable to print section", qln::op::Buttons::Ok, qln::op::Answer::Ok});
    m_bPrinting = false;
}

void ForwardScrollBar(QScrollBar* bar, CScrollTextControl* control)
{
    if (!bar || !control)
        return;
    // The control is the connection's context, so Qt drops the connection when it is destroyed.
    // Connect a pair once only; a second call would make each action scroll twice.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, control, [bar, control](int action) {
        int code = -1;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = SB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = SB_BOTTOM;
            break;
        case QAbstractSlider::SliderMove:
            code = SB_THUMBTRACK;
            break;
        default:
            return;
        }
        // Qt has already moved sliderPosition when it emits actionTriggered, though the value has
        // not followed yet. That makes it the thumb position a drag needs.
        control->Scroll(code, bar->sliderPosition());
    });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, control,
                     [control] { control->Scroll(SB_ENDSCROLL, 0); });
}

}  // namespace qln::optotune
