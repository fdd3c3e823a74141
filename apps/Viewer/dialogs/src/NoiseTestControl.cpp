/*
 * Draws one colour plane of a noise test as a zoomable, scrollable plot and prints it. Redraw
 * renders into an off-screen image and the paint event only copies that image, so a change to the
 * view, data, colour or unit shows after Redraw followed by Present. Mouse clicks and the scroll
 * bar change m_view and then redraw. Screen and printer share DrawProfile, so a printed page has
 * the same zoom and centre as the screen.
 */
#include "viewer/dialogs/NoiseTestControl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

#include "controls/BasicTestControl.h"
#include "controls/Printing.h"
#include "operator/OperatorPrompt.h"

namespace qln::viewer {

using namespace qln::controls;

CNoiseTestControl::CNoiseTestControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("1014"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CNoiseTestControl::~CNoiseTestControl() = default;

void CNoiseTestControl::StoreWindowRect() {
    const QRect g = geometry();
    m_rect = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    m_iWidth = g.width();
    m_iHeight = g.height();
}

// A width or height of -1 raises a message box and keeps the old image; 0 drops the image and
// fails without a message.
bool CNoiseTestControl::CreateMemoryDC() {
    if (m_image && m_image->width() == m_iWidth && m_image->height() == m_iHeight)
        return true;
    if (m_iWidth == -1) {
        qln::op::ShowOk("", "m_iWidth == -1");
        return false;
    }
    if (m_iHeight == -1) {
        qln::op::ShowOk("", "m_iHeight == -1");
        return false;
    }
    m_image.reset();
    if (m_iWidth < 1 || m_iHeight < 1)
        return false;
    m_image = std::make_unique<QImage>(m_iWidth, m_iHeight, QImage::Format_RGB32);
    m_image->fill(Qt::white);
    return true;
}

// Defaults runs before Centre and Zoom are read. The picture comes back as W * H packed pixels,
// row after row: with W = 760, x = 5 in row y = 2 is element 1525. The high byte is forced to
// 0xFF, as Format_RGB32 expects.
NoiseTestPlot CNoiseTestControl::DrawProfile(QImage& image, int colour) {
    const int W = image.width(), H = image.height();
    const int count = Count();
    m_view.Defaults(count);
    std::vector<uint32_t> pixels;
    const NoiseTestPlot plot = DrawNoiseTestPlot(m_pData ? m_pData->Plane(colour) : nullptr, count,
                                                 m_view.Centre(count), m_view.Zoom(), colour, W, H, pixels);
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint32_t* from = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(W);
        for (int x = 0; x < W; ++x)
            line[x] = 0xFF000000u | from[x];
    }
    DrawLimitMarks(image, plot);
    return plot;
}

void CNoiseTestControl::DrawLimitMarks(QImage& image, const NoiseTestPlot& plot) const {
    if (plot.marks.empty() || !m_pData)
        return;
    // The lines and triangles are in the picture; the labels need a font.
    QPainter dc(&image);
    BeginGdiState(dc);
    dc.setFont(font());
    dc.setBackgroundMode(Qt::TransparentMode);
    for (const NoiseMark& m : plot.marks)
        GdiTextOut(dc, m.x, m.y0 + 22, NoiseTestMarkLabel(m.index, m_pData->width, m_pData->GetCount(), m_iUnit),
                   Rgb(0, 0, 0), TA_CENTER | TA_TOP);
}

// The plot kept in m_last is the one on screen; PrintPage drops the results of its own drawings.
void CNoiseTestControl::Redraw() {
    if (!CreateMemoryDC())
        return;
    m_last = DrawProfile(*m_image, m_pData ? m_pData->selectedColour : kNoiseTestRed);
}

void CNoiseTestControl::Present() { update(); }

void CNoiseTestControl::OnPaint() {
    QPainter p(this);
    if (m_image)
        p.drawImage(0, 0, *m_image);
    else
        p.fillRect(rect(), Qt::white);
}

void CNoiseTestControl::OnSize(int width, int height) {
    if (width == m_iWidth && height == m_iHeight && m_image)
        return;
    m_iWidth = width;
    m_iHeight = height;
    Redraw();
    Present();
}

void CNoiseTestControl::paintEvent(QPaintEvent*) { OnPaint(); }

// Does not call StoreWindowRect: that would store the new size first, and OnSize would take it as
// unchanged and keep an image of the old size.
void CNoiseTestControl::resizeEvent(QResizeEvent* event) {
    const QRect g = geometry();
    m_rect = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    OnSize(event->size().width(), event->size().height());
}

void CNoiseTestControl::mousePressEvent(QMouseEvent* event) {
    // The dialog's rule: clicks inside the control, in the dialog's coordinates.
    const int x = static_cast<int>(event->position().x()) + m_rect.left;
    if (event->button() == Qt::LeftButton)
        ZoomInAt(x);
    else if (event->button() == Qt::RightButton)
        ZoomOut();
}

// Qt delivers the second press of a quick pair as a double-click, so forwarding it makes two fast
// clicks zoom twice.
void CNoiseTestControl::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CNoiseTestControl::ZoomInAt(int x) {
    m_view.ZoomInAt(x, m_rect.left, m_iWidth, Count());
    UpdateScrollBar();
    Redraw();
    Present();
}

void CNoiseTestControl::ZoomOut() {
    m_view.ZoomOut(Count());
    UpdateScrollBar();
    Redraw();
    Present();
}

void CNoiseTestControl::UpdateScrollBar() {
    if (!m_pScrollBar)
        return;
    const NoiseTestView::Bar bar = m_view.ScrollBar(Count());
    const QSignalBlocker block(m_pScrollBar);
    // The range is set before the value because the bar clamps its value to the range.
    m_pScrollBar->setRange(bar.minimum, bar.limit);
    m_pScrollBar->setPageStep(bar.page);
    m_pScrollBar->setSingleStep(std::max(1, bar.page / 10));
    m_pScrollBar->setValue(bar.position);
}

void CNoiseTestControl::OnHScroll(int code, QScrollBar* from) {
    QScrollBar* bar = from ? from : m_pScrollBar;
    if (!bar)
        return;
    NoiseTestView::Bar values;
    values.minimum = bar->minimum();
    values.limit = bar->maximum();
    values.page = std::max(1, bar->pageStep());
    values.position = bar->value();
    if (code == NoiseTestView::EndScroll)
        return;
    // During a scroll action value() is still the old position while sliderPosition() is the one
    // asked for, so Scroll gets both.
    const int pos = m_view.Scroll(code, values, bar->sliderPosition(), Count());
    {
        const QSignalBlocker block(bar);
        bar->setValue(pos);
    }
    Redraw();
    Present();
}

void CNoiseTestControl::MeasureText() {
    const QFontMetrics metrics(font());
    m_iCharWidth = metrics.averageCharWidth();
    m_iLineHeight = metrics.height() + metrics.leading();
}

void CNoiseTestControl::OnPrint() {
    MeasureText();
    QPrinter printer(QPrinter::HighResolution);
    if (!ChoosePrinter(printer, this))
        return;
    PumpMessages();
    // Stays false when Start or End fails. The inner scope destroys the document before the
    // failure box opens.
    bool printed = false;
    {
        CPrintDocument document(printer, kNoiseTestPrintDocument);
        if (document.Start()) {
            PrintPage(*document.Painter(), document.PageWidth(), document.PageHeight());
            printed = document.End();
        }
    }
    if (!printed)
        (void)qln::op::Ask({m_strPrintFailCaption, m_strPrintFailText, qln::op::Buttons::Ok, qln::op::Answer::Ok,
                            qln::op::Icon::Warning});
}

// H is the page width and V its height. For H = 5100, V = 6600 and five header lines: fh = 91, f
// ends at 785, h = 1574, pw = 4080 and px = 510. The third slot ends at f + 3h + 7fh = 6144, above
// the page bottom.
void CNoiseTestControl::PrintPage(QPainter& page, int H, int V) {
    const int fh = std::max(V / 72, 1);
    page.save();
    page.setFont(MakeFont(fh, "Courier New", 400));
    page.setPen(ColorFromRef(m_textColour));
    page.setBackgroundMode(Qt::TransparentMode);
    page.setRenderHint(QPainter::SmoothPixmapTransform);
    int f = V / 20;
    for (const std::string& text : m_strHeader) {
        if (text.empty())
            continue;
        GdiTextOut(page, H / 10, f, text, m_textColour, TA_LEFT | TA_TOP);
        f += fh;
    }
    const int h = (V - 12 * fh - f) / 3;
    const int pw = static_cast<int>(0.8 * H);
    const int px = H / 2 - pw / 2;
    auto slot = [&](int k, int colour, const std::string& name) {
        if (m_iWidth < 1 || m_iHeight < 1 || h <= 0)
            return;
        QImage dib(m_iWidth, m_iHeight, QImage::Format_RGB32);
        // DrawLimitMarks takes its font from the widget, so the widget's font is swapped for the
        // drawing and restored after it.
        const QFont kept = font();
        // The labels of the printed plots in the picture's own font.
        QWidget::setFont(MakeFont(std::max(m_iHeight / 20, 1), "Courier New", 400));
        (void)DrawProfile(dib, colour);
        QWidget::setFont(kept);
        GdiTextOut(page, px, f + k * h + (2 * k + 2) * fh, name, m_textColour, TA_LEFT | TA_TOP);
        page.drawImage(QRect(px, f + k * h + (2 * k + 3) * fh, pw, h), dib.convertToFormat(QImage::Format_RGB888));
    };
    if (m_pData && m_pData->colour) {
        for (int k = 0; k < 3; ++k)
            slot(k, k, m_strChannel[k]);
    } else {
        // A picture without colour takes the middle slot, k = 1, with the fourth channel name.
        slot(1, kNoiseTestGreen, m_strChannel[3]);
    }
    page.restore();
}

}  // namespace qln::viewer
