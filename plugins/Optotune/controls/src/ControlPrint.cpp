/*
 * Renders a control into an off-screen image at its own pixel size, then scales that image onto
 * the page behind the given painter, with optional text lines above it. The control paints itself
 * through DrawControl while its printing flag is raised, and the fonts for the page are selected
 * through the control too.
 */
#include "optotune/controls/ControlPrint.h"

#include <QImage>
#include <QPaintDevice>

#include "optotune/controls/TestControlMath.h"

namespace qln::optotune {

void PrintControlPicture(CBasicTestControl* control, QPainter* dc, bool withHeader)
{
    if (!control || !dc || !dc->device())
        return;
    const int horz = dc->device()->width();
    const int vert = dc->device()->height();
    const int w = control->GetWidth();
    const int h = control->GetHeight();
    // The picture first, so that its drawing objects are gone before the
    // printer's font is chosen.
    QImage picture;
    if (w > 0 && h > 0) {
        picture = QImage(w, h, QImage::Format_RGB888);
        picture.fill(Qt::white);
        // Drawn as for a printer: onto this image, not the cached one.
        const bool printing = control->m_bPrinting;
        control->m_bPrinting = true;
        {
            // The inner block ends this painter before the picture is used as a source further
            // down.
            QPainter painter(&picture);
            controls::BeginGdiState(painter);
            control->DrawControl(&painter, w, h);
        }
        control->m_bPrinting = printing;
    }
    // Sizes follow the page height: 3300 pixels give a font height of 45 and a first line at 165.
    control->SelectNewFont(dc, vert / 72, "Courier New", 400);
    dc->setBackgroundMode(Qt::TransparentMode);
    control->SetTextColor(control->m_crText);
    control->SetTextAlign(controls::TA_LEFT | controls::TA_TOP);
    const int fontHeight = control->GetFontHeight();
    int top = vert / 20;
    if (withHeader) {
        int n = 0;
        for (const std::string& line : control->m_pTextArray) {
            control->TextOut(dc, horz / 10, vert / 20 + n * fontHeight, line);
            ++n;
        }
        // Two text heights stay free below the header: three lines of height 40 starting at 165
        // put the top at 365.
        top = vert / 20 + n * fontHeight + 2 * fontHeight;
    }
    const PicturePlacement place = PlaceControlPicture(horz, vert, w, h, top, !withHeader);
    // A control without a size leaves the picture null, and then just the header is printed.
    if (!picture.isNull() && place.width > 0 && place.height > 0) {
        const bool smooth = dc->testRenderHint(QPainter::SmoothPixmapTransform);
        dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
        dc->drawImage(QRect(place.x, place.y, place.width, place.height), picture);
        dc->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    }
    control->DeletePen(dc);
    control->DeleteBrush(dc);
    control->DeleteFont(dc);
}

}  // namespace qln::optotune
