/*
 * Paints buttons, banners, arrows and sprites straight onto a QImage page reached through its
 * QPainter. The page has no layers, so buttons, banners and arrows keep a CScreenPatch copy of the
 * pixels beneath them and put it back to disappear; the copy has to be taken before the control
 * paints. Button and sprite pictures are read when first drawn, through a load gate. The option
 * boxes at the end work differently: they draw into a raw W by H pixel buffer, using relief and
 * marker objects that the caller lends them.
 */
#include "lensguide/DrawingHelpers.h"

#include "controls/Gdi.h"
#include "operator/OperatorPrompt.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace qln::lensguide {

using controls::GdiTextExtent;
using controls::GdiTextOut;
using controls::RefFromColor;

QImage* PageOf(QPainter* dc)
{
    // The device type check is what makes the cast below valid. A painter on anything but a QImage
    // yields null, and callers take that as nothing to draw on.
    if (!dc || !dc->isActive() || !dc->device() || dc->device()->devType() != QInternal::Image)
        return nullptr;
    return static_cast<QImage*>(dc->device());
}

void PutPicture(QPainter* dc, int x, int y, const QImage& picture)
{
    if (PageOf(dc) && !picture.isNull()) {
        dc->save();
        // With the transform reset and clipping off, x and y are plain page pixels whatever the
        // caller has set up. Save and restore keep these changes from leaking into the caller's
        // painter.
        dc->resetTransform();
        dc->setClipping(false);
        dc->setCompositionMode(QPainter::CompositionMode_Source);
        dc->drawImage(x, y, picture);
        dc->restore();
    }
}

void TakePicture(const QImage& page, int x, int y, QImage& into)
{
    QPainter p(&into);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Source pixels outside the page do not exist and are not drawn, so those parts of the target
    // keep what they held before. The target must therefore be filled in advance.
    p.drawImage(QPoint(0, 0), page, QRect(x, y, into.width(), into.height()));
}

QImage CrossedSurface(int width, int height)
{
    QImage surface(width, height, QImage::Format_RGB888);
    // Gives captures a known starting picture: white with a border and two diagonals. Where a
    // patch hangs over the page edge, this pattern is what stays in it.
    surface.fill(Qt::white);
    QPainter dc(&surface);
    controls::BeginGdiState(dc);
    controls::GdiRectangle(dc, 0, 0, width, height);
    controls::GdiLine(dc, 0, 0, width, height - 1);
    controls::GdiLine(dc, 0, height - 1, width, 0);
    return surface;
}

namespace {
// Draws the picture's opaque pixels over the page.
void BlendOnto(QPainter* dc, int x, int y, const QImage& picture)
{
    dc->save();
    dc->resetTransform();
    dc->setClipping(false);
    // SourceOver lets transparent pixels leave the page as it is; the Source mode used by
    // PutPicture would overwrite it with them.
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc->drawImage(x, y, picture);
    dc->restore();
}

// Reads a picture through the shared reader, with the class's own message.
bool ReadPicture(const std::string& path, CPictureLoadGate& gate, const char* message, std::vector<uint8_t>& pixels,
                 int& width, int& height)
{
    if (!gate.ShouldTry(path))
        return false;
    auto read = ReadBmp24(path);
    // The gate hears about success and failure alike, before the early return. On failure the
    // caller's pixels, width and height are left untouched.
    gate.Loaded(path, read.has_value(), message);
    if (!read)
        return false;
    width = read->width;
    height = read->height;
    pixels = std::move(read->rgb);
    return true;
}

// The lines of a label broken at spaces to fit `width` (DT_WORDBREAK).
std::vector<std::string> WrapLabel(const QPainter& dc, const std::string& label, int width)
{
    std::vector<std::string> lines;
    std::istringstream words(label);
    std::string word, line;
    while (words >> word) {
        const std::string candidate = line.empty() ? word : line + " " + word;
        // Fills lines greedily. The test for an empty line means a word wider than the limit still
        // gets a line of its own instead of producing an empty one. Reading with >> collapses runs
        // of white space, and a blank label gives no lines.
        if (!line.empty() && GdiTextExtent(dc, candidate).width() > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}
}  // namespace

// --- CScreenPatch ------------------------------------------------------------

CScreenPatch::CScreenPatch(const CPlaceRect& rect, QPainter* dc) : x(rect.x), y(rect.y), cx(rect.cx), cy(rect.cy)
{
    // The constructor cannot return the result, so callers check whether Saved() is null, as
    // CButtonControle::Show does.
    Capture(dc);
}

bool CScreenPatch::Capture(QPainter* dc)
{
    QImage* page = PageOf(dc);
    if (!page || cx <= 0 || cy <= 0 || cx > 8192 || cy > 8192)
        return false;
    // The surface is built first and the page copied over it, so only the area outside the page
    // still shows the cross.
    m_image = CrossedSurface(cx, cy);
    TakePicture(*page, x, y, m_image);
    return true;
}

bool CScreenPatch::CaptureAt(int px, int py, int pcx, int pcy, QPainter* dc)
{
    x = px;
    y = py;
    cx = pcx;
    cy = pcy;
    return Capture(dc);
}

void CScreenPatch::Restore(QPainter* dc)
{
    // A coordinate or size of -1 counts as not set. After Free the image is null, so Restore then
    // does nothing.
    if (x == -1 || y == -1 || cx == -1 || cy == -1 || m_image.isNull() || !PageOf(dc))
        return;
    PutPicture(dc, x, y, m_image);
}

void CScreenPatch::Free() { m_image = QImage(); }

// --- CButtonControle ---------------------------------------------------------

CButtonControle::~CButtonControle()
{
    if (m_pBackground)
        m_pBackground->Free();
}

void CButtonControle::LoadBitmap()
{
    int width = -1, height = -1;
    // A failed read leaves the picture width as it was. While it is negative, Show comes back here
    // on each call and the gate decides whether the file is tried again.
    if (!ReadPicture(m_szFileName, m_gate, "Couldn't open file:..\n", m_pPixels, width, height))
        return;
    m_iPictureWidth = width;
    m_iPictureHeight = height;
    // This is the column Show repeats to make room for the label; a width of 40 gives column 21.
    m_iMiddleColumn = width / 2 + 1;
}

bool CButtonControle::MeasureLabel(int x, int y, const char* label, QPainter* dc, bool measureOnly)
{
    // Stores the label size as well as drawing the text, and the size depends on the painter's
    // current font. A null painter or label returns early and keeps the earlier size.
    if (!dc || !label)
        return false;
    dc->setBackgroundMode(Qt::TransparentMode);
    const std::vector<std::string> lines = WrapLabel(*dc, label, 200);
    const int lineHeight = QFontMetrics(dc->font()).height();
    int measured = 0;
    for (const std::string& line : lines)
        measured = std::max(measured, GdiTextExtent(*dc, line).width());
    // An empty label measures nothing at all, so the picture's halves meet.
    m_iLabelWidth = lines.empty() ? 0 : measured + 1;
    m_iLabelHeight = lines.empty() ? 0 : lineHeight * static_cast<int>(lines.size()) + 1;
    if (measureOnly)
        return true;
    // x and y are the centre of the whole text block. Lines share its left edge, so a short line
    // is not centred by itself.
    const int left = x - m_iLabelWidth / 2, top = y - m_iLabelHeight / 2;
    const controls::COLORREF colour = RefFromColor(dc->pen().color());
    for (std::size_t i = 0; i < lines.size(); ++i)
        GdiTextOut(*dc, left, top + lineHeight * static_cast<int>(i), lines[i], colour, controls::TA_LEFT);
    return true;
}

bool CButtonControle::Show(int x, int y, const char* label, QPainter* dc)
{
    if (!PageOf(dc))
        return false;
    m_iCentreX = x;
    m_iCentreY = y;
    // The order matters on the first call: the patch is as wide as picture plus label, so both
    // must be known before it is made, and it must copy the page before anything is painted.
    if (m_iPictureWidth < 0) {
        LoadBitmap();
        MeasureLabel(x, y, label, dc, true);
        if (!m_pBackground) {
            const int bw = std::max(m_iPictureWidth, 0), bh = std::max(m_iPictureHeight, 0);
            auto patch = std::make_unique<CScreenPatch>(
                CPlaceRect{x - bw / 2 - m_iLabelWidth / 2, y - bh / 2, m_iLabelWidth + bw, bh}, dc);
            // If the picture did not load, the height is 0 and the capture is refused. No patch is
            // kept then, and a later call can make one.
            if (!patch->Saved().isNull())
                m_pBackground = std::move(patch);
        }
    }
    // Refreshes the label size for this call's text before the edges are worked out from it. The
    // text it draws may be covered by the picture below.
    MeasureLabel(x, y, label, dc, false);
    const int tw = std::max(m_iLabelWidth, 0);
    const int bw = std::max(m_iPictureWidth, 0), bh = std::max(m_iPictureHeight, 0);
    m_iTop = y - bh / 2;
    m_iLeft = x - tw / 2 - bw / 2;
    m_iRight = m_iLeft + tw + bw;
    m_iBottom = m_iTop + bh;
    if (!m_pPixels.empty()) {
        QImage picture(bw + tw, bh, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        auto put = [&](int column, int pageX, int row) {
            const uint8_t* s = &m_pPixels[(static_cast<std::size_t>(row) * bw + column) * 3];
            const int at = pageX - m_iLeft;
            // A first channel of 255 marks a pixel as transparent, whatever the other two hold.
            // The range check drops columns that fall outside the assembled picture.
            if (s[0] == 255 || at < 0 || at >= picture.width())
                return;
            picture.setPixel(at, row,
                             qRgb(std::max(s[0] - m_iDarkRed, 0), std::max(s[1] - m_iDarkGreen, 0),
                                  std::max(s[2] - m_iDarkBlue, 0)));
        };
        // Rows go to the page in stored order: the first stored row on top.
        const int middle = std::clamp(m_iMiddleColumn, 0, bw - 1);
        // Builds each row from the left half, the middle column repeated across the label, and the
        // right half. With x = 100, a picture 40 wide and a label 30 wide, these cover columns 65
        // to 84, 85 to 114 and 115 to 134.
        for (int row = 0; row < bh; ++row) {
            for (int column = 0; column < bw / 2; ++column)
                put(column, m_iLeft + column, row);
            for (int k = 0; k < tw; ++k)
                put(middle, x - tw / 2 + k, row);
            for (int column = bw / 2; column < bw; ++column)
                put(column, x + tw / 2 + (column - bw / 2), row);
        }
        BlendOnto(dc, m_iLeft, m_iTop, picture);
    }
    // The label is drawn again because the picture now lies over the first one.
    MeasureLabel(x, y, label, dc, false);
    return true;
}

void CButtonControle::Hide(QPainter* dc)
{
    QImage* page = PageOf(dc);
    if (!page || m_iLeft == -1 || m_iTop == -1 || m_iRight == -1 || m_iBottom == -1)
        return;
    // The saved patch brings back the real page. Without one, the area is filled with a single
    // colour, taken from the pixel just outside the top left corner and held within the page.
    if (m_pBackground) {
        m_pBackground->Restore(dc);
        return;
    }
    const QRect inside = QRect(QPoint(m_iLeft, m_iTop), QPoint(m_iRight, m_iBottom)).intersected(page->rect());
    if (inside.isEmpty())
        return;
    const QPoint probe(std::clamp(m_iLeft - 1, 0, page->width() - 1), std::clamp(m_iTop - 1, 0, page->height() - 1));
    const QColor colour = page->pixelColor(probe);
    dc->save();
    dc->setClipping(false);
    dc->setCompositionMode(QPainter::CompositionMode_Source);
    dc->fillRect(inside, colour);
    dc->restore();
}

bool CButtonControle::HitTest(int px, int py) const
{
    // All four edges count as hits, and they are the ones from the last Show or SetRect.
    return m_iLeft <= px && px <= m_iRight && m_iTop <= py && py <= m_iBottom;
}

void CButtonControle::GetRect(CPlaceRect* out) const
{
    if (!out)
        return;
    // Worked out from the last centre and the sizes, not from the stored edges, so SetRect does
    // not affect the result.
    const int tw = std::max(m_iLabelWidth, 0), bw = std::max(m_iPictureWidth, 0), bh = std::max(m_iPictureHeight, 0);
    *out = {m_iCentreX - bw / 2 - tw / 2, m_iCentreY - bh / 2, bw + tw, bh};
}

void CButtonControle::SetRect(int top, int left, int right, int bottom)
{
    // Note the argument order: top comes before left. The next Show that reaches the page replaces
    // these edges with its own.
    m_iTop = top;
    m_iLeft = left;
    m_iRight = right;
    m_iBottom = bottom;
}

void CButtonControle::Pulse()
{
    // The step turns round at 0 and at the maximum, so the counter swings between them. The
    // darkening follows it: counter 0 gives 40 and counter 10 gives 90. Green is left alone, and
    // the change shows at the next Show.
    if (m_iPulseCounter == 0)
        m_iPulseStep = 1;
    else if (m_iPulseCounter == m_iPulseMax)
        m_iPulseStep = -1;
    m_iPulseCounter += m_iPulseStep;
    m_iDarkRed = m_iDarkBlue = (m_iPulseCounter + 8) * 5;
}

// --- CGradientBanner ---------------------------------------------------------

void CGradientBanner::Place(const CPlaceRect& rect, QPainter* dc)
{
    x = rect.x;
    y = rect.y;
    cx = rect.cx;
    cy = rect.cy;
    // Must run while the page is still free of the banner, since Hide puts back exactly this copy.
    m_Background.CaptureAt(x, y, cx, cy, dc);
    QImage* page = PageOf(dc);
    if (!page || cx <= 0 || cy <= 0 || cx > 8192 || cy > 8192) {
        m_image = QImage();
        return;
    }
    m_image = QImage(cx, cy, QImage::Format_RGB888);
    m_image.fill(Qt::white);
    TakePicture(*page, x, y, m_image);
}

void CGradientBanner::SetText(const char* text) { m_szText = text ? std::string(text).substr(0, 259) : std::string(); }

void CGradientBanner::Draw(QPainter* dc)
{
    // A banner of no width has no colours (the rule divides by cx).
    if (cx <= 0 || cy <= 0 || m_image.isNull() || !PageOf(dc))
        return;
    if (!m_Background.Saved().isNull()) {
        QPainter own(&m_image);
        own.setCompositionMode(QPainter::CompositionMode_Source);
        own.drawImage(0, 0, m_Background.Saved());
    }
    // Each Draw moves the phase on by 3, which makes the colours travel along the banner.
    m_iPhase += 3;
    for (int i = 0; i < cx; ++i) {
        int64_t a = static_cast<int64_t>(m_iPhase) + cx + i;
        if (a < 0)
            a += 255;
        if (a > 255)
            a -= 255;
        // With cx = 200, phase 3 and i = 100, a is 303, then 48 after the wrap, and v is 61: red
        // 61, green 194. Adding 256 between the two remainders keeps v from 0 to 255 even for a
        // negative a.
        const int v = static_cast<int>(((a * 255 / cx) % 256 + 256) % 256);
        for (int row = 0; row < cy; ++row) {
            uchar* p = m_image.scanLine(row) + i * 3;
            p[0] = static_cast<uchar>(v);
            p[1] = static_cast<uchar>(255 - v);
            p[2] = 0;
        }
    }
    {
        // The block ends this painter before PutPicture reads the image it paints on.
        QPainter own(&m_image);
        controls::BeginGdiState(own);
        own.setFont(controls::MakeFont(20, "Verdana", 600));
        own.setBackgroundMode(Qt::TransparentMode);
        own.setRenderHint(QPainter::TextAntialiasing, true);
        GdiTextOut(own, 2, 2, m_szText, RefFromColor(own.pen().color()), controls::TA_LEFT);
    }
    PutPicture(dc, x, y, m_image);
}

void CGradientBanner::Hide(QPainter* dc) { m_Background.Restore(dc); }

void CGradientBanner::Free()
{
    // Draw returns early on a null image, so the banner needs a new Place before it can show
    // again.
    m_image = QImage();
    m_Background.Free();
}

// --- CArrow ------------------------------------------------------------------

bool CArrow::Place(int px, int py, int size, QPainter* dc)
{
    m_iCentreX = px;
    m_iCentreY = py;
    // The arrow is twice as long as it is thick, with the long side along its direction. Size 10
    // gives 20 by 10 when horizontal.
    m_iWidth = m_bHorizontal ? 2 * size : size;
    m_iHeight = m_bHorizontal ? size : 2 * size;
    m_iLeft = px - m_iWidth / 2;
    m_iTop = py - m_iHeight / 2;
    m_iRight = px + m_iWidth / 2;
    m_iBottom = py + m_iHeight / 2;
    return m_Background.CaptureAt(px - m_iWidth / 2, py - m_iHeight / 2, m_iWidth, m_iHeight, dc);
}

void CArrow::Draw(QPainter* dc, bool reversed, bool diamond)
{
    if (!PageOf(dc))
        return;
    // Putting the page back first wipes the previous shape, so a change of direction or colour
    // leaves no traces.
    m_Background.Restore(dc);
    R = red ? 255 : 0;
    G = green ? 255 : 0;
    B = blue ? 255 : 0;
    dc->save();
    dc->resetTransform();
    dc->setClipping(false);
    dc->setCompositionMode(QPainter::CompositionMode_Source);
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setPen(QColor(R, G, B));
    const int x = m_iCentreX, y = m_iCentreY, h = m_iHeight, w = m_iWidth;
    if (diamond) {
        if (m_bHorizontal) {
            // The rows widen down to the middle and the second loop narrows them again. With h =
            // 10, the reach l grows from 2 at k = 2 to 8 at k = 5, then falls from 8 at j = 5 to 0
            // at j = 9.
            for (int k = 2; k <= h / 2; ++k)
                for (int l = 1; l <= 2 * (k - 1); ++l) {
                    dc->drawPoint(x + 1 + l, y + k - h / 2);
                    dc->drawPoint(x + 1 - l, y + k - h / 2);
                }
            for (int j = h / 2; j <= h; ++j)
                for (int l = 1; l <= 2 * h - 2 * j - 2; ++l) {
                    dc->drawPoint(x + 1 + l, y + j - h / 2);
                    dc->drawPoint(x + 1 - l, y + j - h / 2);
                }
        }
    } else {
        // The sign mirrors the arrow about its centre. Thickness grows with i: with w = 20, i = 4
        // draws one row and i = 19 reaches three rows either side. The thin end is therefore on
        // the left, or at the top when vertical, unless reversed.
        const int e = reversed ? -1 : 1;
        if (m_bHorizontal) {
            for (int i = 2; i <= w - 1; ++i)
                for (int j = 0; j <= i / 4 - 1; ++j) {
                    dc->drawPoint(x + e * (i - h), y + j);
                    dc->drawPoint(x + e * (i - h), y - j);
                }
        } else if (h > 2) {
            for (int i = 2; i <= h - 1; ++i)
                for (int j = 0; j <= i / 4 - 1; ++j) {
                    dc->drawPoint(x + j, y + e * (i - w));
                    dc->drawPoint(x - j, y + e * (i - w));
                }
        }
    }
    dc->restore();
}

// --- CSprite -----------------------------------------------------------------

void CSprite::LoadBmp()
{
    int width = -1, height = 0;
    std::vector<uint8_t> pixels;
    // Reads into locals, so a failed read leaves the pixels already held in place.
    if (!ReadPicture(m_szFileName, m_gate, "Couldn't open file:.\n", pixels, width, height))
        return;
    m_pPixels = std::move(pixels);
    m_iPictureWidth = width;
    m_iPictureHeight = height;
    m_iHalfWidth = width / 2 + 1;
}

bool CSprite::Draw(int x, int y, int rotation, QPainter* dc)
{
    if (m_iPictureWidth < 0)
        LoadBmp();
    // Having no pixels is announced with a beep, while a missing page below fails silently.
    if (m_pPixels.empty()) {
        qln::op::Beep(1000, 100);
        return false;
    }
    if (!PageOf(dc))
        return false;
    const int w = m_iPictureWidth, h = m_iPictureHeight;
    const int L = x - w / 2, T = y - h / 2;
    m_iLeft = L;
    m_iRight = L + w;
    m_iTop = T;
    m_iBottom = T + h;
    // The first stored pixel sets the transparent colour; every pixel that matches it in all three
    // channels is skipped.
    const uint8_t* key = m_pPixels.data();
    dc->save();
    dc->resetTransform();
    dc->setClipping(false);
    dc->setCompositionMode(QPainter::CompositionMode_Source);
    dc->setRenderHint(QPainter::Antialiasing, false);
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            const uint8_t* s = &m_pPixels[(static_cast<std::size_t>(v) * w + u) * 3];
            if (s[0] == key[0] && s[1] == key[1] && s[2] == key[2])
                continue;
            QPoint at;
            // Cases 0 and 1 turn stored rows into columns, running leftwards and rightwards. Case
            // 2 puts the first stored row at the bottom and case 3 puts it on top. Any other value
            // draws nothing, yet Draw still returns true.
            switch (rotation) {
            case 0: at = {L + h - v - 1, T + u - h / 2}; break;
            case 1: at = {L + v, T + u - h / 2}; break;
            case 2: at = {L + u, T + h / 2 - v}; break;
            case 3: at = {L + u, T + v + h / 2 - h}; break;
            default: continue;
            }
            dc->setPen(QColor(s[0], s[1], s[2]));
            dc->drawPoint(at);
        }
    }
    dc->restore();
    return true;
}

void CSprite::Free()
{
    m_pPixels.clear();
    // clear alone keeps the memory reserved; this asks the vector to give it back.
    m_pPixels.shrink_to_fit();
}

// --- option boxes ------------------------------------------------------------

void CToggleBox::Draw(bool on, CReliefArea& frame, CArrowMarker& marker, uint8_t* bits, int W, int H) const
{
    if (!shown)
        return;
    // The frame object is shared between boxes, so it must be given this box's rectangle right
    // before it draws.
    frame.SetRect(x, y, width, height);
    frame.DrawArea(bits, W, H);
    if (on) {
        marker.Set(x + height / 2 + 9, y + height / 2, 8, 5, 2);
        marker.Draw(bits, W, H);
    }
}

// The edges themselves do not count, unlike in CButtonControle: x = 10 with width 5 hits 11 to 14.
bool CToggleBox::HitTest(int px, int py) const { return x < px && px < x + width && y < py && py < y + height; }

void CSelectorBox::Layout(const CPlaceRect& rect, int marginPlus9, int pOptionHeight, int pCount)
{
    x = rect.x;
    y = rect.y;
    width = rect.cx;
    height = rect.cy;
    // The caller passes the margin with 9 added; it is taken off once here.
    margin = marginPlus9 - 9;
    optionHeight = pOptionHeight;
    // The clamp keeps the loop below inside the options array.
    count = std::clamp(pCount, 0, kMaxOptions);
    for (int i = 0; i < count; ++i) {
        CToggleBox& box = options[i].box;
        box.shown = 1;
        box.x = rect.x + margin;
        // Boxes are stacked up from the bottom edge. With y = 0, height 100, option height 20,
        // margin 12 and three options, they start at 24, 46 and 68, and the last ends at 88, one
        // margin above the edge.
        box.y = rect.y + rect.cy - 10 + (10 - optionHeight - margin) * (count - i);
        box.width = rect.cx - 2 * margin;
        box.height = optionHeight;
    }
}

void CSelectorBox::SetOptionText(int index, const QString& text)
{
    // An index out of range is ignored, so the array is never written outside its bounds.
    if (index >= 0 && index < kMaxOptions)
        options[index].text = text;
}

void CSelectorBox::SetRect(int px, int py, int pwidth, int pheight)
{
    // Moves only the outer frame; the option boxes stay where Layout put them.
    x = px;
    y = py;
    width = pwidth;
    height = pheight;
}

void CSelectorBox::Draw(int chosen, CReliefArea& frame, CReliefArea& option, CArrowMarker& marker, uint8_t* bits,
                        int W, int H) const
{
    if (!shown)
        return;
    frame.SetRect(x, y, width, height);
    // The frame goes first because the boxes are painted over it.
    frame.DrawArea(bits, W, H);
    for (int i = 0; i < 3; ++i) {
        const CToggleBox& box = options[i].box;
        if (!box.shown)
            continue;
        // A chosen value that matches no index simply leaves the boxes without a marker.
        box.Draw(i == chosen, option, marker, bits, W, H);
    }
}

}  // namespace qln::lensguide
