// The drawings over a QPainter: graph areas drawn pixel by pixel as the
// device context drew them (lines end one pixel before their end point,
// rectangles leave out their right and bottom edge), and the picture written
// row by row into a 24-bit bitmap.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialogs/DrawTaskBase.h"
#include "pictures/Picture.h"

namespace qln::worker {
namespace {

// Fills the surface where the picture has no pixel: outside its edges and on rows its buffer does
// not yet hold in full.
constexpr uint8_t kOutsideGrey = 127;

// Red sits in the lowest byte, so 65280 (0x00FF00) gives QColor(0, 255, 0) and 16711680 (0xFF0000)
// gives QColor(0, 0, 255). The top byte is ignored.
QColor ColourOf(DrawColour c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A height set on the surface wins; otherwise the painter's current font is measured. Without a
// painter the result is whatever the surface holds, possibly 0, which is why callers raise
// rectangle heights to at least 1.
int TextHeight(const CDrawSurface& surface) {
  if (surface.textHeight > 0 || surface.painter == nullptr) return surface.textHeight;
  return QFontMetrics(surface.painter->font()).height();
}

// Text at (x, y), y its top: from x, or centred on x.
void DrawTextAt(QPainter& painter, int x, int y, int textHeight, bool centred, const QString& text) {
  const int width = QFontMetrics(painter.font()).horizontalAdvance(text) + 2;
  const int left = centred ? x - width / 2 : x;
  painter.drawText(QRect(left, y, width, std::max(textHeight, 1)), Qt::AlignHCenter | Qt::AlignTop, text);
}

void LineTo(QPainter& painter, int x1, int y1, int x2, int y2) { LineWithoutEnd(painter, x1, y1, x2, y2); }

// Maps a value on a scale of 256 to a surface row, larger values higher up, with integer
// truncation. With h = 300, my = 30 and value 100: 300 - 30 - 240 * 100 / 256 = 270 - 93 = 177.
int ValueY(int h, int my, int value) { return h - my - (h - 2 * my) * value / 256; }

}  // namespace

// QPainter::drawLine includes both end points, so a horizontal or vertical line is pulled back one
// pixel towards its start: (10, 50) to (90, 50) paints columns 10 to 89. Slanted lines are passed
// on with their end point unchanged, and a line of no length paints nothing.
void LineWithoutEnd(QPainter& painter, int x1, int y1, int x2, int y2) {
  if (x1 == x2 && y1 == y2) return;
  const int dx = (x2 > x1) - (x2 < x1);
  const int dy = (y2 > y1) - (y2 < y1);
  if (x1 == x2 || y1 == y2)
    painter.drawLine(x1, y1, x2 - dx, y2 - dy);
  else
    painter.drawLine(x1, y1, x2, y2);
}

QColor DrawColourToQColor(DrawColour c) { return ColourOf(c); }

// ---------------------------------------------------------------------------

CDrawSurface::CDrawSurface() = default;

CDrawSurface::~CDrawSurface() {
  // The painter may be the showing window's, gone by now: only what the
  // surface made is dropped.
  memoryPainter.reset();
  memory.reset();
  ReleaseBitmap();
}

void CDrawSurface::CreatePen(QPainter* p, int /*style*/, DrawColour colour, int penWidth) {
  if (p == nullptr) return;
  QPen pen(ColourOf(colour));
  pen.setWidth(penWidth);
  p->setPen(pen);
}

void CDrawSurface::ReleasePen(QPainter* p) {
  if (p != nullptr) p->setPen(QPen(Qt::black));
}

void CDrawSurface::ReleaseBrush(QPainter* p) {
  if (p != nullptr) p->setBrush(Qt::NoBrush);
}

void CDrawSurface::ReleaseFont(QPainter* p) {
  if (p != nullptr) p->setFont(QFont());
}

void CDrawSurface::ReleaseBitmap() {
  // The current painter may be the one about to be destroyed; clearing it first leaves null
  // instead of a dangling pointer. A painter supplied by the window is left as it is.
  if (painter == bitmapPainter.get()) painter = nullptr;
  bitmapPainter.reset();
  bitmap.reset();
}

// Replaces an earlier memory surface. On a size of zero or less it returns before touching
// anything, so the earlier surface and painter stay in use. On success the previous painter
// pointer is overwritten and not remembered, so a caller that needs it again must keep it.
bool CDrawSurface::CreateMemorySurface() {
  if (width <= 0 || height <= 0) return false;
  if (painter == memoryPainter.get()) painter = nullptr;
  memoryPainter.reset();
  memory = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
  // A new QImage has undefined contents, so it needs filling before anything is drawn.
  memory->fill(Qt::white);
  memoryPainter = std::make_unique<QPainter>(memory.get());
  painter = memoryPainter.get();
  // The font made before goes on in the new surface.
  if (fontHeight > 0) SetFont(fontHeight, fontFace.c_str());
  return true;
}

void CDrawSurface::SetPen(int style, DrawColour colour, int penWidth) { CreatePen(painter, style, colour, penWidth); }

void CDrawSurface::SetBrush(DrawColour colour) {
  if (painter != nullptr) painter->setBrush(QBrush(ColourOf(colour)));
}

// Height and face are recorded even without a painter, which lets CreateMemorySurface apply them
// to the painter it makes later. Setting textHeight as well makes TextHeight return this number
// instead of measuring the font.
void CDrawSurface::SetFont(int fontPixels, const char* face) {
  fontHeight = fontPixels;
  textHeight = fontPixels;
  fontFace = face != nullptr && *face != 0 ? face : "Courier New";
  if (painter == nullptr) return;
  QFont font(QString::fromStdString(fontFace));
  // Qt accepts only pixel sizes above zero, hence the lower bound of 1.
  font.setPixelSize(std::max(1, fontPixels));
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::Serif, QFont::PreferQuality);
  font.setFixedPitch(false);
  painter->setFont(font);
}

// The defaults go back while the painter still exists; only then are the owned painters and images
// dropped. A window's painter stays set, while one owned here becomes null. Size, text height and
// the remembered font are kept, so a later CreateMemorySurface picks the font up again.
void CDrawSurface::Release() {
  ReleasePen(painter);
  ReleaseBrush(painter);
  ReleaseFont(painter);
  if (painter == memoryPainter.get()) painter = nullptr;
  memoryPainter.reset();
  memory.reset();
  ReleaseBitmap();
}

// ---------------------------------------------------------------------------

void CDrawGridBase::Draw(CDrawSurface& surface) {
  QPainter* p = surface.painter;
  if (p == nullptr) return;
  const int w = surface.width;
  const int h = surface.height;
  const int mx = w / 10;
  const int my = h / 10;
  p->setPen(QPen(Qt::black));
  p->setBrush(Qt::white);
  // The frame from (mx, my) to (w - mx, h - my + 1), right and bottom edge left out.
  p->drawRect(QRect(mx, my, w - 2 * mx - 1, h - 2 * my));
  p->setBrush(Qt::NoBrush);
  const int textHeight = TextHeight(surface);
  // The scale runs to 256, so the last line, at 240, lies below the top edge. The lines at 100 and
  // 200 get a second row of pixels above them, and 0, 100 and 200 also get a five-pixel tick with
  // the number right-aligned beside it.
  for (int v = 0; v <= 240; v += 20) {
    const int y = ValueY(h, my, v);
    LineTo(*p, mx, y, w - mx, y);
    if (v == 100 || v == 200) LineTo(*p, mx, y - 1, w - mx, y - 1);
    if (v % 100 == 0) {
      LineTo(*p, mx - 5, y, mx, y);
      const QString number = QString::number(v);
      const int width = QFontMetrics(p->font()).horizontalAdvance(number) + 2;
      p->drawText(QRect(mx - 5 - width, y - textHeight / 2, width, std::max(textHeight, 1)),
                  Qt::AlignRight | Qt::AlignTop, number);
    }
  }
}

// Joins the values with straight segments spread evenly over the area. With w = 400 and four
// values the step is 320 / 4 = 80, giving x = 40, 120, 200 and 280: the curve ends one step before
// the right edge. A single value draws nothing, since a segment needs two points.
void CDrawGraphByte::Draw(CDrawSurface& surface) {
  QPainter* p = surface.painter;
  if (!m_bVisible || p == nullptr || m_values.empty()) return;
  const int w = surface.width;
  const int h = surface.height;
  const int mx = w / 10;
  const int my = h / 10;
  surface.CreatePen(p, 0, m_colour, 1);
  const double stepX = static_cast<double>(w - 2 * mx) / static_cast<double>(m_values.size());
  const double stepY = static_cast<double>(h - 2 * my) / 256.0;
  QPoint previous;
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    // Both coordinates are rounded to the nearest pixel, whereas the grid's ValueY truncates, so a
    // curve at 100 can lie one pixel above the lower grid line for 100.
    const QPoint point(mx + static_cast<int>(stepX * static_cast<double>(i) + 0.5),
                       h - my - static_cast<int>(stepY * m_values[i] + 0.5));
    if (i > 0) LineTo(*p, previous.x(), previous.y(), point.x(), point.y());
    previous = point;
  }
}

// Colours belong to positions by index, and a position without one is drawn black. Positions are
// expected in ascending order within 0 to m_total, because each label is placed halfway between a
// position and the one before it.
void CDrawGraphMarkerLines::Draw(CDrawSurface& surface) {
  QPainter* p = surface.painter;
  if (!m_bVisible || p == nullptr || m_positions.empty() || m_total <= 0) return;
  const int w = surface.width;
  const int h = surface.height;
  const int mx = w / 10;
  const int my = h / 10;
  const double s = static_cast<double>(w - 2 * mx) / m_total;
  const int textHeight = TextHeight(surface);
  const auto at = [mx, s](double position) { return mx + static_cast<int>(position * s + 0.5); };
  for (std::size_t i = 0; i < m_positions.size(); ++i) {
    const int x = at(m_positions[i]);
    surface.CreatePen(p, 0, i < m_colours.size() ? m_colours[i] : kDrawBlack, 1);
    LineTo(*p, x, h - my, x, my);
    if (!m_bLabelled) continue;
    const int before = i > 0 ? m_positions[i - 1] : 0;
    const int middle = (before + m_positions[i]) / 2;
    p->setPen(QPen(Qt::black));
    // This stays set after the call, and CDrawTaskFocus::Draw reads it afterwards to place its own
    // text.
    surface.textCentred = true;
    const QChar letter(static_cast<char16_t>('A' + i));
    DrawTextAt(*p, at(middle), my / 2, textHeight, true, QString(letter));
    // n lines separate n + 1 sections, so the last line also labels the section after it. That
    // letter sits one section width further on, taking the width of the section before the line:
    // positions 100 and 200 put A at 50, B at 150 and C at 250.
    if (i + 1 == m_positions.size()) {
      const QChar next(static_cast<char16_t>('A' + i + 1));
      DrawTextAt(*p, at(middle + m_positions[i] - before), my / 2, textHeight, true, QString(next));
    }
  }
}

// ---------------------------------------------------------------------------

CDrawTaskFocus::CDrawTaskFocus() {
  m_pGrid = std::make_unique<CDrawGridBase>();
  m_strTitle = "Focus Curve";
}

CDrawTaskFocus::~CDrawTaskFocus() = default;

// Rebuilds the graph list from nothing. The markers go in first, so the curves are drawn over the
// red lines. Three cameras of 100 values give lines at 100 and 200 and a total of 300; one camera
// gives no line and therefore no letter.
void CDrawTaskFocus::SetCurves(const std::vector<std::vector<std::vector<uint8_t>>>& cameras) {
  m_graphs.clear();
  auto markers = std::make_unique<CDrawGraphMarkerLines>();
  markers->m_bLabelled = true;
  int32_t sum = 0;
  for (std::size_t c = 0; c < cameras.size(); ++c) {
    // Section widths come from channel 0 alone, while each curve spreads its own number of values
    // over the whole area. Lines and curves agree only when every channel of a camera has the
    // length of its channel 0.
    sum += cameras[c].empty() ? 0 : static_cast<int32_t>(cameras[c][0].size());
    if (c + 1 < cameras.size()) {
      markers->m_positions.push_back(sum);
      markers->m_colours.push_back(kDrawRed);
    }
  }
  markers->m_total = sum;
  m_graphs.push_back(std::move(markers));
  if (cameras.empty()) return;
  static constexpr DrawColour kChannelColours[] = {kDrawRed, kDrawGreen, kDrawBlue};
  // The first camera decides how many curves there are. The cameras' values for one channel are
  // appended in camera order, matching the running sums of the markers.
  for (std::size_t channel = 0; channel < cameras[0].size(); ++channel) {
    auto curve = std::make_unique<CDrawGraphByte>();
    curve->m_colour = channel < 3 ? kChannelColours[channel] : kDrawBlack;
    for (const std::vector<std::vector<uint8_t>>& camera : cameras)
      if (channel < camera.size()) curve->m_values.insert(curve->m_values.end(), camera[channel].begin(), camera[channel].end());
    m_graphs.push_back(std::move(curve));
  }
}

// The base draws first because the marker labels may set textCentred. The order text is then
// centred on the left margin; otherwise it starts there.
void CDrawTaskFocus::Draw(CDrawSurface& surface) {
  CDrawTaskBase::Draw(surface);
  QPainter* p = surface.painter;
  if (p == nullptr || m_strCisOrder.empty()) return;
  const int textHeight = TextHeight(surface);
  p->setPen(QPen(Qt::black));
  const QString text = QString::fromStdString("Legal CIS Order: " + m_strCisOrder);
  DrawTextAt(*p, surface.width / 10, surface.height - textHeight - 1, textHeight, surface.textCentred, text);
}

// ---------------------------------------------------------------------------

CDrawScalable::CDrawScalable() = default;

CDrawScalable::~CDrawScalable() = default;

void CDrawScalable::FitView() {
  m_dCentreX = m_iPictureWidth / 2.0;
  m_dCentreY = m_iPictureHeight / 2.0;
  m_dZoom = 1.0;
}

// Moves the clicked point to the centre of the view, then scales. The offset must be divided by
// the old zoom: with a view of 400, zoom 2 and centre 100, a click at x = 300 moves the centre by
// 100 / 2 to 150, and only then does the zoom change. The centre may leave the picture here;
// KeepViewInside brings it back.
void CDrawScalable::Zoom(int x, int y, double factor) {
  if (m_dZoom <= 0.0) return;
  m_dCentreX += (x - m_iViewWidth / 2) / m_dZoom;
  m_dCentreY += (y - m_iViewHeight / 2) / m_dZoom;
  m_dZoom *= factor;
  m_bChanged = true;
  if (m_bHScrollShown || m_bVScrollShown) UpdateScrollBars();
}

void CDrawScalable::ZoomIn(bool, int x, int y) { Zoom(x, y, 2.0); }

void CDrawScalable::ZoomOut(bool, int x, int y) { Zoom(x, y, 0.5); }

// Clamps the centre on each axis and decides whether its bar is needed. Changing the bars can lead
// back into this method, so m_bKeeping turns a nested call into a no-op.
void CDrawScalable::KeepViewInside() {
  if (m_bKeeping || m_dZoom <= 0.0) return;
  m_bKeeping = true;
  bool changed = false;
  const auto axis = [this, &changed](int view, int size, double& centre, bool& shown, QScrollBar* bar) {
    const double span = view / m_dZoom;
    double wanted;
    // The visible span is rounded up before comparing. At span 400 a picture of 399 is centred
    // without a bar, while one of 400 keeps its bar and the clamp leaves 200 as the only possible
    // centre.
    if (size < static_cast<int>(span + 0.999)) {
      wanted = size * 0.5;
      changed = changed || shown;
      shown = false;
    } else {
      changed = changed || !shown;
      shown = true;
      wanted = std::max(span * 0.5, std::min(centre, size - span * 0.5));
    }
    if (bar != nullptr) bar->setVisible(shown);
    changed = changed || wanted != centre;
    centre = wanted;
  };
  axis(m_iViewWidth, m_iPictureWidth, m_dCentreX, m_bHScrollShown, m_pHScrollBar);
  axis(m_iViewHeight, m_iPictureHeight, m_dCentreY, m_bVScrollShown, m_pVScrollBar);
  if (changed) UpdateScrollBars();
  m_bKeeping = false;
}

// Bars count in picture pixels and their value is the first visible column or row. For a picture
// of 1000, a view of 400 and zoom 2 the page is 200, the range 0 to 800, and centre 500 gives
// value 400. The lower bounds keep range and page step valid for an empty picture.
void CDrawScalable::UpdateScrollBars() {
  if (m_dZoom <= 0.0) return;
  const auto update = [this](QScrollBar* bar, int view, int size, double centre) {
    if (bar == nullptr) return;
    const int page = std::min(size, std::max(1, static_cast<int>(view / m_dZoom)));
    bar->setRange(0, std::max(0, size - page));
    bar->setPageStep(std::max(1, page));
    bar->setValue(static_cast<int>(centre - page / 2));
    bar->update();
    m_bChanged = true;
  };
  update(m_pHScrollBar, m_iViewWidth, m_iPictureWidth, m_dCentreX);
  update(m_pVScrollBar, m_iViewHeight, m_iPictureHeight, m_dCentreY);
}

// Codes 0 and 1 move by a tenth of a page, 2 and 3 by a page, 4 and 5 follow the slider, 6 and 7
// go to the ends; others do nothing. setValue can signal back into this method, so each axis has
// its own busy flag.
void CDrawScalable::Scroll(QScrollBar* bar, int code, bool horizontal) {
  bool& busy = horizontal ? m_bHScrolling : m_bVScrolling;
  if (bar == nullptr || busy || m_dZoom <= 0.0) return;
  busy = true;
  const int minimum = bar->minimum();
  const int limit = bar->maximum();
  const int position = bar->value();
  const int page = bar->pageStep();
  const int tenth = page / 10;
  int next = position;
  bool moved = true;
  switch (code) {
    case 0: next = position - tenth < minimum ? minimum : position - tenth; break;
    case 1: next = position + tenth > limit ? limit : position + tenth; break;
    case 2: moved = position != minimum; next = std::max(minimum, position - page); break;
    case 3: moved = position != limit; next = std::min(limit, position + page); break;
    case 4:
    // While the slider is dragged with tracking off, value() still holds the old position;
    // sliderPosition() holds the current one.
    case 5: next = bar->sliderPosition(); break;
    case 6: next = minimum; break;
    case 7: next = limit; break;
    default: moved = false; break;
  }
  if (moved) {
    bar->setValue(next);
    m_bChanged = true;
    const int view = horizontal ? m_iViewWidth : m_iViewHeight;
    (horizontal ? m_dCentreX : m_dCentreY) = (view / 2) / m_dZoom + next;
    UpdateScrollBars();
  }
  busy = false;
}

void CDrawScalable::OnHScroll(int code) { Scroll(m_pHScrollBar, code, true); }

void CDrawScalable::OnVScroll(int code) { Scroll(m_pVScrollBar, code, false); }

// ---------------------------------------------------------------------------

CDrawPicture::CDrawPicture() {
  // The negative zoom marks a drawing without a picture: zooming, scrolling and clamping all
  // return at once until FitView has a picture to measure.
  m_dZoom = -1.0;
  m_dCentreX = -1.0;
  m_dCentreY = -1.0;
  m_iPictureWidth = -1;
  m_iPictureHeight = -1;
  m_strTitle = "Picture";
  // Starts as the identity, leaving every byte unchanged. Draw reads the map on each pass, so
  // changed entries show at the next Draw.
  for (std::size_t i = 0; i < m_valueMap.size(); ++i) m_valueMap[i] = static_cast<uint8_t>(i);
}

CDrawPicture::~CDrawPicture() = default;

void CDrawPicture::SetPicture(const CPicture& picture) {
  if (m_bOwnCopy) {
    // The copy is finished before the old one is released, so the argument may be the picture held
    // now.
    auto copy = std::make_unique<CPicture>();
    copy->Copy(picture);
    m_ownPicture = std::move(copy);
    m_pPicture = m_ownPicture.get();
  } else {
    m_ownPicture.reset();
    // In this mode the caller must keep the picture alive for as long as the drawing uses it.
    m_pPicture = &picture;
  }
  FitView();
}

void CDrawPicture::FitView() {
  if (m_pPicture == nullptr) return;
  m_iPictureWidth = m_pPicture->m_iWidth;
  m_iPictureHeight = m_pPicture->m_iHeight;
  m_dCentreX = m_iPictureWidth / 2;
  m_dCentreY = m_iPictureHeight / 2;
  m_dZoom = 1.0;
  // Only the height decides the zoom; a wide picture is scrolled sideways. The zoom halves until
  // the height fits: a view of 300 and a picture of 1000 give r = 0.3, so 0.5 is too large and
  // 0.25 is taken. A picture no taller than the view, or a view height not yet set, keeps zoom 1.
  if (m_iViewHeight > 0 && m_iPictureHeight > 0) {
    const double r = static_cast<double>(m_iViewHeight) / m_iPictureHeight;
    if (r > 0.0 && r < 1.0) {
      m_dZoom = 0.5;
      while (m_dZoom > r) m_dZoom /= 2.0;
    }
  }
  m_bBitmapValid = false;
}

// From here on the surface's painter is the bitmap's own. The framed white area remains visible
// only when Draw stops before writing picture rows.
void CDrawPicture::MakeBitmap(CDrawSurface& surface) {
  surface.ReleaseBitmap();
  surface.bitmap = std::make_unique<QImage>(surface.width, surface.height, QImage::Format_BGR888);
  surface.bitmapPainter = std::make_unique<QPainter>(surface.bitmap.get());
  surface.painter = surface.bitmapPainter.get();
  surface.painter->setPen(QPen(Qt::black));
  surface.painter->setBrush(Qt::white);
  surface.painter->drawRect(QRect(0, 0, surface.width - 1, surface.height - 1));
  surface.painter->setBrush(Qt::NoBrush);
  m_bBitmapValid = true;
}

void CDrawPicture::Draw(CDrawSurface& surface) {
  const int w = surface.width;
  const int h = surface.height;
  if (w <= 0 || h <= 0) return;
  // The valid flag belongs to the drawing but the bitmap to the surface, so a different, released
  // or resized surface must be checked for as well.
  if (!m_bBitmapValid || !surface.bitmap || surface.bitmap->width() != w || surface.bitmap->height() != h)
    MakeBitmap(surface);
  if (m_pPicture == nullptr) return;
  // This clamps with the view size fields, while the sampling below uses the surface size; the two
  // must match for the picture to stay inside.
  KeepViewInside();
  if (m_dZoom <= 0.0) return;

  const CPicture& picture = *m_pPicture;
  const int64_t pictureWidth = std::max(0, picture.m_iWidth);
  const int64_t bytesPerPixel = picture.GetBytesPerPixel();
  const int64_t lineBytes = pictureWidth * bytesPerPixel;
  // Only the rows the buffer holds in full are read.
  int64_t rows = 0;
  // The test on lineBytes also prevents a division by zero. With 640 pixels of 3 bytes a line
  // takes 1920 bytes, so 5000 received bytes give 2 rows and the rest is drawn grey.
  if (picture.m_Buffer != nullptr && lineBytes > 0 && picture.m_iReceived > 0)
    rows = std::min<int64_t>(std::max(0, picture.m_iHeight), picture.m_iReceived / lineBytes);

  // The picture column of every surface column is the same on every row.
  m_columnOffsets.resize(static_cast<std::size_t>(w));
  const double left = m_dCentreX - w / m_dZoom / 2.0;
  for (int x = 0; x < w; ++x) {
    // floor is needed because a cast would turn -0.5 into 0 and repeat the first column outside
    // the left edge. At zoom 2 and left 0 the columns run 0, 0, 1, 1; at zoom 0.5 they run 0, 2,
    // 4, 6.
    const double column = std::floor(left + x / m_dZoom);
    m_columnOffsets[static_cast<std::size_t>(x)] =
        column >= 0.0 && column < static_cast<double>(pictureWidth) ? static_cast<int64_t>(column) * bytesPerPixel : -1;
  }

  // The painter is ended while the rows are written directly, and begun again afterwards so the
  // window can draw over the picture.
  surface.bitmapPainter->end();
  const double top = m_dCentreY - h / m_dZoom / 2.0;
  const uint8_t* map = m_valueMap.data();
  const bool rgb = bytesPerPixel == 3;
  for (int i = 0; i < h; ++i) {
    // Each row is fetched anew because QImage pads its lines to four bytes: 5 pixels take 15 bytes
    // in a line of 16.
    uint8_t* out = surface.bitmap->scanLine(i);
    const double row = std::floor(top + i / m_dZoom);
    if (row < 0.0 || row >= static_cast<double>(rows)) {
      std::memset(out, kOutsideGrey, static_cast<std::size_t>(w) * 3);
      continue;
    }
    const uint8_t* line = picture.m_Buffer + static_cast<int64_t>(row) * lineBytes;
    for (int x = 0; x < w; ++x, out += 3) {
      const int64_t offset = m_columnOffsets[static_cast<std::size_t>(x)];
      if (offset < 0) {
        out[0] = out[1] = out[2] = kOutsideGrey;
      } else if (rgb) {
        // The buffer holds red first and the bitmap blue first, so the outer bytes change places.
        out[0] = map[line[offset + 2]];
        out[1] = map[line[offset + 1]];
        out[2] = map[line[offset]];
      } else {
        // For every pixel size other than 3 bytes, the first byte alone is shown, as grey.
        out[0] = out[1] = out[2] = map[line[offset]];
      }
    }
  }
  surface.bitmapPainter->begin(surface.bitmap.get());
  surface.painter = surface.bitmapPainter.get();
  surface.ReleasePen(surface.painter);
  surface.ReleaseFont(surface.painter);
  surface.ReleaseBrush(surface.painter);
}

}  // namespace qln::worker
