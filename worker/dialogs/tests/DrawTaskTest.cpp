// The task drawings into offscreen images, compared with expected pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <cstdlib>
#include <set>

#include "dialogs/DrawTaskBase.h"
#include "pictures/Picture.h"
#include "TestApplication.h"

using namespace qln::worker;

namespace {

// Fonts in Qt need an application, so the tests get it here before they draw.
QApplication& DrawApp() { return TestApplication(); }

// A white image with a painter over it, as a showing window hands it over.
struct GraphSurface {
  // The text height comes from the painter's own font, so painting has to begin before it is
  // measured.
  GraphSurface(int w, int h) : image(w, h, QImage::Format_RGB32) {
    DrawApp();
    image.fill(Qt::white);
    painter.begin(&image);
    surface.width = w;
    surface.height = h;
    surface.painter = &painter;
    surface.textHeight = QFontMetrics(painter.font()).height();
  }
  // Ends the painting, so nothing more can be drawn on this surface; call it once the drawing is
  // complete and read pixels from the returned image.
  const QImage& Done() {
    painter.end();
    return image;
  }
  // Declared before the painter and so destroyed after it: a painter must not outlive the image it
  // paints on.
  QImage image;
  QPainter painter;
  CDrawSurface surface;
};

// Pure red counts as dark too, with a grey value of 87, so DarkIn sees the camera joins as well as
// black ink.
bool Dark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }
// The match is exact, so a blended or antialiased pixel does not count.
bool Red(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0;
}

// Dark pixels in the box [x0, x1) x [y0, y1).
int DarkIn(const QImage& image, int x0, int x1, int y0, int y1) {
  int n = 0;
  // Clamped to the image, so a box may hang over the edge without reading pixels that do not
  // exist.
  for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x) n += Dark(image, x, y);
  return n;
}

TEST(DrawGrid, FrameLinesAndNumbersOfTheGraphArea) {
  GraphSurface s(500, 300);
  CDrawGridBase grid;
  grid.Draw(s.surface);
  const QImage& image = s.Done();
  // The frame spans (50, 30) to (450, 270): its right column is 449.
  EXPECT_TRUE(Dark(image, 50, 150));
  EXPECT_TRUE(Dark(image, 449, 150));
  EXPECT_FALSE(Dark(image, 450, 150));
  EXPECT_FALSE(Dark(image, 49, 150));
  EXPECT_TRUE(Dark(image, 250, 30));
  EXPECT_TRUE(Dark(image, 250, 270));
  EXPECT_FALSE(Dark(image, 250, 271));

  // Inside the frame the middle column crosses the 13 lines, two of them doubled.
  std::set<int> expected;
  // The 256 values share 240 rows and the division cuts: value 20 lies 18 rows up, at row 252. The
  // next check makes sure that no two of the 13 lines fall on the same row.
  for (int v = 0; v <= 240; v += 20) expected.insert(270 - 240 * v / 256);
  EXPECT_EQ(expected.size(), 13u);
  // The lines at 100 and 200 are two rows thick: 177 with 176, and 83 with 82.
  expected.insert(270 - 240 * 100 / 256 - 1);
  expected.insert(270 - 240 * 200 / 256 - 1);
  std::set<int> dark;
  // Starts below the top frame row at 30. The bottom frame row at 270 needs no exception, as it is
  // also the line of value 0.
  for (int y = 31; y < 300; ++y)
    if (Dark(image, 250, y)) dark.insert(y);
  EXPECT_EQ(dark, expected);

  // The numbers stand left of the area at 0, 100 and 200 only.
  const int th = s.surface.textHeight;
  for (int v : {0, 100, 200}) {
    const int y = 270 - 240 * v / 256;
    EXPECT_GT(DarkIn(image, 0, 45, y - th / 2, y + th / 2 + 1), 0) << v;
    EXPECT_TRUE(Dark(image, 46, y)) << v;  // the tick
  }
  // Value 40 has a line but no number. Its row is 233, far from the numbers at 270 and 177, so a
  // narrow band beside it has to be empty.
  const int y40 = 270 - 240 * 40 / 256;
  EXPECT_EQ(DarkIn(image, 0, 45, y40 - 4, y40 + 4), 0);
}

// The surface has a size but no painter. The test passes when both drawings return, the second one
// with curves and an order text to draw.
TEST(DrawGrid, NothingWithoutAPainter) {
  DrawApp();
  CDrawSurface surface;
  surface.width = 500;
  surface.height = 300;
  CDrawGridBase().Draw(surface);
  CDrawTaskFocus focus;
  focus.SetCurves({{{1, 2}}, {{3, 4}}});
  focus.m_strCisOrder = "ABC";
  focus.Draw(surface);
  SUCCEED();
}

// The column of the darkest mass within [x0, x1) of the label band.
double CentreOfInk(const QImage& image, int x0, int x1, int y0, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (Dark(image, x, y)) {
        sum += x;
        ++n;
      }
  // Without ink the result is -1, far from the centres asked for, so a missing letter fails the
  // comparison.
  return n > 0 ? sum / n : -1;
}

TEST(DrawFocus, CameraJoinsAndLettersOfThreeCameras) {
  // Width 400: the area is 320 wide, one pixel per value.
  GraphSurface s(400, 300);
  CDrawTaskFocus focus;
  // Three curves of n zeros for one camera. Zeros lie on the bottom row, which keeps the curves
  // out of row 150, where the joins are counted.
  const auto camera = [](std::size_t n) {
    return std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(n, 0), std::vector<uint8_t>(n, 0),
                                             std::vector<uint8_t>(n, 0)};
  };
  focus.SetCurves({camera(100), camera(120), camera(100)});
  // One graph for the joins and one for each of the three colours, with the joins first and so
  // underneath.
  ASSERT_EQ(focus.m_graphs.size(), 4u);
  auto* markers = dynamic_cast<CDrawGraphMarkerLines*>(focus.m_graphs[0].get());
  ASSERT_NE(markers, nullptr);
  // The cameras are laid end to end: the joins follow 100 and 100 + 120 values, and the total is
  // 320.
  EXPECT_EQ(markers->m_positions, (std::vector<int32_t>{100, 220}));
  EXPECT_EQ(markers->m_total, 320);
  EXPECT_EQ(dynamic_cast<CDrawGraphByte*>(focus.m_graphs[1].get())->m_values.size(), 320u);
  EXPECT_EQ(dynamic_cast<CDrawGraphByte*>(focus.m_graphs[3].get())->m_colour, kDrawBlue);
  focus.Draw(s.surface);
  const QImage& image = s.Done();
  // The left margin: 400 columns less the 320 of the area, halved.
  const int mx = 40;
  EXPECT_TRUE(Red(image, mx + 100, 150));
  EXPECT_TRUE(Red(image, mx + 220, 150));
  EXPECT_TRUE(Red(image, mx + 100, 31));
  EXPECT_FALSE(Red(image, mx + 160, 150));
  int redColumns = 0;
  for (int x = 0; x < 400; ++x) redColumns += Red(image, x, 150);
  EXPECT_EQ(redColumns, 2);
  // Letters in the band above the area, centred at 50, 160 and 280.
  const int top = 15;
  const int bottom = 15 + s.surface.textHeight;
  // Each centre is the middle of its camera: 100 / 2, 100 + 120 / 2 and 220 + 100 / 2. The
  // tolerance allows for letters whose ink is not symmetrical.
  for (int centre : {50, 160, 280}) {
    const double ink = CentreOfInk(image, mx + centre - 20, mx + centre + 20, top, bottom);
    EXPECT_NEAR(ink, mx + centre, 2.5) << centre;
  }
  EXPECT_EQ(DarkIn(image, mx + 75, mx + 135, top, bottom), 0);
  // No CIS order known: nothing below the area.
  EXPECT_EQ(DarkIn(image, 0, 400, 300 - s.surface.textHeight - 1, 300), 0);
}

TEST(DrawFocus, OneCameraHasNoJoinAndNoLetter) {
  GraphSurface s(400, 300);
  CDrawTaskFocus focus;
  focus.SetCurves({{std::vector<uint8_t>(50, 0)}});
  focus.Draw(s.surface);
  const QImage& image = s.Done();
  int red = 0;
  for (int x = 0; x < 400; ++x) red += Red(image, x, 150);
  EXPECT_EQ(red, 0);
  // The area starts at row 30, so a letter would show in the rows above it.
  EXPECT_EQ(DarkIn(image, 0, 400, 0, 29), 0);
}

TEST(DrawFocus, CisOrderLineWhenKnown) {
  GraphSurface s(500, 300);
  CDrawTaskFocus focus;
  focus.SetCurves({{{10, 20}}, {{30, 40}}});
  focus.m_strCisOrder = "ABC";
  focus.Draw(s.surface);
  const QImage& image = s.Done();
  EXPECT_GT(DarkIn(image, 0, 500, 300 - s.surface.textHeight - 1, 300), 0);
}

TEST(DrawByteCurve, PointsOfTheCurve) {
  GraphSurface s(400, 300);
  CDrawGraphByte curve;
  curve.m_colour = kDrawGreen;
  // Four values over 320 columns take 80 each, so the second stands at 40 + 80 and the third at 40
  // + 160.
  curve.m_values = {0, 128, 128, 0};
  curve.Draw(s.surface);
  const QImage& image = s.Done();
  // Value 128 lies halfway up the 240-pixel area: y = 270 - 120.
  const QRgb green = qRgb(0, 255, 0);
  EXPECT_EQ(image.pixel(40 + 80, 150) & 0xFFFFFF, green & 0xFFFFFF);
  EXPECT_EQ(image.pixel(40 + 160, 150) & 0xFFFFFF, green & 0xFFFFFF);
  EXPECT_EQ(image.pixel(40, 270) & 0xFFFFFF, green & 0xFFFFFF);
}

// Pixel (x, y) is R = x % 256, G = y % 256, B = (x + y) % 256.
void MakeRamp(CPicture& picture, int width, int height, int type = PIC_RGB) {
  ASSERT_TRUE(picture.CreateFilled(600, width, height, type, 0, 0, 0));
  const int bpp = picture.GetBytesPerPixel();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows follow each other without padding. A grey picture has one byte per pixel and gets the
      // x ramp alone.
      uint8_t* p = picture.m_Buffer + (static_cast<int64_t>(y) * width + x) * bpp;
      p[0] = static_cast<uint8_t>(x % 256);
      if (bpp == 3) {
        p[1] = static_cast<uint8_t>(y % 256);
        p[2] = static_cast<uint8_t>((x + y) % 256);
      }
    }
}

TEST(DrawPicture, FitViewZoomsOutByPowersOfTwo) {
  DrawApp();
  const struct {
    int viewHeight;
    double zoom;
  } cases[] = {{500, 0.125}, {4000, 1.0}, {5000, 1.0}, {1000, 0.25}, {2001, 0.5}, {-1, 1.0}};
  CPicture picture;
  MakeRamp(picture, 10, 4000, PIC_GRAY);
  for (const auto& c : cases) {
    CDrawPicture drawing;
    drawing.m_iViewWidth = 100;
    drawing.m_iViewHeight = c.viewHeight;
    drawing.SetPicture(picture);
    EXPECT_EQ(drawing.m_dZoom, c.zoom) << c.viewHeight;
    EXPECT_EQ(drawing.m_dCentreX, 5.0);
    EXPECT_EQ(drawing.m_dCentreY, 2000.0);
  }
}

TEST(DrawPicture, ZoomingInAtTheViewCentreKeepsTheCentre) {
  DrawApp();
  CPicture picture;
  MakeRamp(picture, 300, 200);
  CDrawPicture drawing;
  drawing.m_iViewWidth = 300;
  drawing.m_iViewHeight = 200;
  drawing.SetPicture(picture);
  ASSERT_EQ(drawing.m_dZoom, 1.0);
  drawing.ZoomIn(false, 150, 100);
  drawing.ZoomIn(false, 150, 100);
  EXPECT_EQ(drawing.m_dZoom, 4.0);
  EXPECT_EQ(drawing.m_dCentreX, 150.0);
  EXPECT_EQ(drawing.m_dCentreY, 100.0);
  EXPECT_TRUE(drawing.m_bChanged);
  // Zooming in off centre moves the centre towards the point.
  drawing.ZoomIn(false, 250, 100);
  // The point lies 100 view pixels right of the middle at 150. They are divided by 4, the zoom
  // before this step, so the centre moves by 25.
  EXPECT_EQ(drawing.m_dCentreX, 150.0 + 100.0 / 4.0);
  drawing.ZoomOut(false, 150, 100);
  EXPECT_EQ(drawing.m_dZoom, 4.0);
}

TEST(DrawPicture, PictureColoursAndGreyOutside) {
  DrawApp();
  CPicture picture;
  MakeRamp(picture, 40, 30);
  CDrawPicture drawing;
  drawing.m_iViewWidth = 60;
  drawing.m_iViewHeight = 50;
  drawing.SetPicture(picture);
  // No painter is set here: this drawing leaves its result in the surface's bitmap.
  CDrawSurface surface;
  surface.width = 60;
  surface.height = 50;
  drawing.Draw(surface);
  ASSERT_NE(surface.bitmap, nullptr);
  const QImage& image = *surface.bitmap;
  EXPECT_EQ(image.depth(), 24);
  // The whole picture fits: centred, 10 columns and rows of grey around it.
  EXPECT_EQ(drawing.m_dCentreX, 20.0);
  EXPECT_EQ(drawing.m_dCentreY, 15.0);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) {
      const int px = x - 10;
      const int py = y - 10;
      const QRgb expected = px >= 0 && px < 40 && py >= 0 && py < 30
                                ? qRgb(px % 256, py % 256, (px + py) % 256)
                                : qRgb(127, 127, 127);
      // ASSERT stops at the first wrong pixel; EXPECT could report all 3000.
      ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
    }
}

TEST(DrawPicture, ValueMapAndGrayPictures) {
  DrawApp();
  CPicture picture;
  MakeRamp(picture, 8, 8, PIC_GRAY);
  CDrawPicture drawing;
  // Column 3 holds the value 3, which the map turns into 252, and a grey picture shows it in all
  // three channels.
  for (std::size_t i = 0; i < 256; ++i) drawing.m_valueMap[i] = static_cast<uint8_t>(255 - i);
  drawing.m_iViewWidth = 8;
  drawing.m_iViewHeight = 8;
  drawing.SetPicture(picture);
  CDrawSurface surface;
  surface.width = 8;
  surface.height = 8;
  drawing.Draw(surface);
  EXPECT_EQ(surface.bitmap->pixel(3, 5) & 0xFFFFFF, qRgb(252, 252, 252) & 0xFFFFFF);
}

TEST(DrawPicture, ZoomedPictureRepeatsPixels) {
  DrawApp();
  CPicture picture;
  MakeRamp(picture, 100, 100);
  CDrawPicture drawing;
  drawing.m_iViewWidth = 40;
  drawing.m_iViewHeight = 40;
  drawing.SetPicture(picture);
  // At 0.5 the 100 rows would still take 50 of the 40 available, so the fit goes on to 0.25. Three
  // doublings from there reach 2.
  ASSERT_EQ(drawing.m_dZoom, 0.25);
  for (int i = 0; i < 3; ++i) drawing.ZoomIn(false, 20, 20);  // to zoom 2 at the centre (50, 50)
  ASSERT_EQ(drawing.m_dZoom, 2.0);
  CDrawSurface surface;
  surface.width = 40;
  surface.height = 40;
  drawing.Draw(surface);
  // 20 picture pixels from 40 to 59 across the view, each twice.
  for (int x : {0, 1, 2, 39}) {
    const int px = 40 + x / 2;
    EXPECT_EQ(surface.bitmap->pixel(x, 0) & 0xFFFFFF, qRgb(px, 40, px + 40) & 0xFFFFFF) << x;
  }
}

TEST(DrawPicture, EmptyPictureAndZeroSurface) {
  DrawApp();
  CPicture empty;
  CDrawPicture drawing;
  drawing.m_iViewWidth = 20;
  drawing.m_iViewHeight = 10;
  drawing.SetPicture(empty);
  CDrawSurface surface;
  surface.width = 20;
  surface.height = 10;
  drawing.Draw(surface);
  ASSERT_NE(surface.bitmap, nullptr);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(surface.bitmap->pixel(x, y) & 0xFFFFFF, 0x7F7F7FU) << x << "," << y;

  // A surface without size gets no bitmap, whereas an empty picture on a real surface gives one
  // filled with grey.
  CDrawSurface none;
  drawing.Draw(none);
  EXPECT_EQ(none.bitmap, nullptr);
  EXPECT_EQ(none.painter, nullptr);

  // A picture whose buffer holds fewer rows than its height: the rest is grey.
  CPicture partial;
  MakeRamp(partial, 10, 10);
  // Bytes for four rows of ten pixels at three bytes each: row 3 is the last with picture data and
  // row 4 is grey.
  partial.m_iReceived = 3 * 10 * 4;
  CDrawPicture cut;
  cut.m_bOwnCopy = false;
  cut.m_iViewWidth = 10;
  cut.m_iViewHeight = 10;
  cut.SetPicture(partial);
  CDrawSurface small;
  small.width = 10;
  small.height = 10;
  cut.Draw(small);
  EXPECT_EQ(small.bitmap->pixel(2, 3) & 0xFFFFFF, qRgb(2, 3, 5) & 0xFFFFFF);
  EXPECT_EQ(small.bitmap->pixel(2, 4) & 0xFFFFFF, 0x7F7F7FU);
}

TEST(DrawPicture, ScrollBarsFollowTheView) {
  DrawApp();
  CPicture picture;
  MakeRamp(picture, 1000, 100, PIC_GRAY);
  // The bars are declared before the drawing, which keeps plain pointers to them, so they outlive
  // it.
  QScrollBar horizontal(Qt::Horizontal);
  QScrollBar vertical(Qt::Vertical);
  CDrawPicture drawing;
  drawing.m_pHScrollBar = &horizontal;
  drawing.m_pVScrollBar = &vertical;
  drawing.m_iViewWidth = 200;
  drawing.m_iViewHeight = 150;
  // The zoom stays at 1 because the 100 rows fit into 150; the width of 1000 does not reduce it,
  // and that leaves something to scroll.
  drawing.SetPicture(picture);
  CDrawSurface surface;
  surface.width = 200;
  surface.height = 150;
  drawing.Draw(surface);
  // The width does not fit: the centre is clamped to half a view from the edge.
  EXPECT_TRUE(drawing.m_bHScrollShown);
  EXPECT_FALSE(drawing.m_bVScrollShown);
  EXPECT_EQ(drawing.m_dCentreX, 500.0);
  EXPECT_EQ(horizontal.pageStep(), 200);
  // The bar holds the left edge of the view: the centre 500 less half of 200. The right end is
  // therefore 1000 - 200 = 800, with the centre at 900.
  EXPECT_EQ(horizontal.value(), 400);
  drawing.OnHScroll(7);  // to the right end
  EXPECT_EQ(horizontal.value(), 800);
  EXPECT_EQ(drawing.m_dCentreX, 900.0);
  drawing.OnHScroll(3);  // a page right at the end: nothing
  EXPECT_EQ(horizontal.value(), 800);
  // Goes back a whole page of 200, from 800 to 600; the step after it moves a tenth of a page, 20.
  drawing.OnHScroll(2);
  EXPECT_EQ(horizontal.value(), 600);
  drawing.OnHScroll(0);
  EXPECT_EQ(horizontal.value(), 580);
}

}  // namespace
