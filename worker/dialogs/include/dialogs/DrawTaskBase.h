// The drawings a task leaves behind (the focus curves of a focus check, the
// picture of a failed bar-code reading) and what draws them onto a surface
// that a showing window supplies: a graph area with a grid, curves and
// marker lines, or a zoomable, scrollable picture. The run state owns the
// current drawing and deletes it through the base's destructor, so this
// header needs no Qt; the drawing itself (QPainter on a QImage) is built
// where Qt is.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CPicture;
class QColor;
class QImage;
class QPainter;
class QScrollBar;
class QWidget;

namespace qln::worker {

// A colour as the drawings name it: 0x00BBGGRR (255 is red).
using DrawColour = uint32_t;
inline constexpr DrawColour kDrawRed = 255;
inline constexpr DrawColour kDrawGreen = 65280;
inline constexpr DrawColour kDrawBlue = 16711680;
inline constexpr DrawColour kDrawBlack = 0;
inline constexpr DrawColour kDrawWhite = 0xFFFFFF;

// The line from a to b without its end point, as the device context draws it.
void LineWithoutEnd(QPainter& painter, int x1, int y1, int x2, int y2);
QColor DrawColourToQColor(DrawColour colour);

// What the showing window hands to Draw: the size, the painter (the device
// context; a graph drawing needs one, a picture makes its own), the text
// height and the window. The picture's bitmap and its painter are owned here.
struct CDrawSurface {
  CDrawSurface();
  ~CDrawSurface();
  CDrawSurface(const CDrawSurface&) = delete;
  CDrawSurface& operator=(const CDrawSurface&) = delete;

  // The current pen: solid of the colour and width (the style is kept for
  // the callers' sake: only solid pens are drawn).
  void CreatePen(QPainter* painter, int style, DrawColour colour, int width);
  void ReleasePen(QPainter* painter);
  void ReleaseBrush(QPainter* painter);
  void ReleaseFont(QPainter* painter);
  // Drops the bitmap and its painter.
  void ReleaseBitmap();

  // The memory surface of a hosting control: a picture of width x height
  // that the current item draws into and the control copies to its window,
  // and the painter over it, which becomes the surface's painter.
  // Nothing (false) for a surface without width or height.
  bool CreateMemorySurface();
  // The current pen, brush and font of the painter. A font remembers its
  // height; its face is "Courier New" when none is given.
  void SetPen(int style, DrawColour colour, int width);
  void SetBrush(DrawColour colour);
  void SetFont(int height, const char* face = nullptr);
  // Puts back the painter's default pen, brush and font and drops the memory
  // surface (and a picture's bitmap).
  void Release();

  int32_t width = 0;
  int32_t height = 0;
  QPainter* painter = nullptr;
  int32_t textHeight = 0;
  QWidget* window = nullptr;
  // Text drawn centred on its point (as the marker labels leave it) or from it.
  bool textCentred = false;
  // The bitmap a picture drawing made (24 bits, blue, green, red) and the
  // painter over it.
  std::unique_ptr<QImage> bitmap;
  std::unique_ptr<QPainter> bitmapPainter;
  // The control's memory surface and its painter.
  std::unique_ptr<QImage> memory;
  std::unique_ptr<QPainter> memoryPainter;
  // Height of the font SetFont made; -1 until one is set.
  int32_t fontHeight = -1;
  std::string fontFace;
};

class CDrawGridBase {
 public:
  CDrawGridBase() = default;
  virtual ~CDrawGridBase() = default;
  CDrawGridBase(const CDrawGridBase&) = delete;
  CDrawGridBase& operator=(const CDrawGridBase&) = delete;
  // The frame of the graph area, lines every 20 of 256 and the numbers 0,
  // 100 and 200; nothing without a painter.
  virtual void Draw(CDrawSurface& surface);

  // Kept for the showing window; the grid does not draw them.
  std::string m_strTextX;
  std::string m_strTextY;
};

class CDrawGraphBase {
 public:
  CDrawGraphBase() = default;
  virtual ~CDrawGraphBase() = default;
  CDrawGraphBase(const CDrawGraphBase&) = delete;
  CDrawGraphBase& operator=(const CDrawGraphBase&) = delete;
  virtual void Draw(CDrawSurface& surface) = 0;

  bool m_bVisible = true;
};

// A curve of byte values across the graph area.
class CDrawGraphByte final : public CDrawGraphBase {
 public:
  void Draw(CDrawSurface& surface) override;

  DrawColour m_colour = 0;
  std::vector<uint8_t> m_values;
};

// Vertical lines at positions of a range 0 .. total, with letters between them.
class CDrawGraphMarkerLines final : public CDrawGraphBase {
 public:
  void Draw(CDrawSurface& surface) override;

  std::vector<int32_t> m_positions;
  std::vector<DrawColour> m_colours;
  int32_t m_total = 0;
  bool m_bLabelled = false;
};

// The base of the drawings, with the operations a showing window calls.
class CDrawTaskBase {
 public:
  CDrawTaskBase();
  virtual ~CDrawTaskBase();
  CDrawTaskBase(const CDrawTaskBase&) = delete;
  CDrawTaskBase& operator=(const CDrawTaskBase&) = delete;

  virtual void Reset() {}
  // Sets changed and tells the change hook ("ReDraw" and the argument).
  virtual void ReDraw(const std::string& argument = "");
  // The grid, then every graph in list order.
  virtual void Draw(CDrawSurface& surface);
  virtual void ZoomIn(bool ignored, int x, int y);
  virtual void ZoomOut(bool ignored, int x, int y);
  virtual void OnHScroll(int code);
  virtual void OnVScroll(int code);
  // The mouse as a hosting control passes it on: the button flags (bit 0
  // left, bit 1 right held) and the point in the control. The base does
  // nothing with it.
  virtual void OnLButtonDblClk(uint32_t flags, int x, int y);
  virtual void OnLButtonDown(uint32_t flags, int x, int y);
  virtual void OnLButtonUp(uint32_t flags, int x, int y);
  virtual void OnMouseMove(uint32_t flags, int x, int y);
  virtual void OnRButtonDown(uint32_t flags, int x, int y);
  virtual void OnRButtonUp(uint32_t flags, int x, int y);

  // Borrowed from the showing window, may be none.
  QScrollBar* m_pVScrollBar = nullptr;
  QScrollBar* m_pHScrollBar = nullptr;
  bool m_bHScrollShown = false;
  bool m_bVScrollShown = false;
  int32_t m_iViewWidth = -1;
  int32_t m_iViewHeight = -1;
  bool m_bChanged = false;
  std::function<void(const std::string& what, const std::string& argument)> m_changeHook;
  std::unique_ptr<CDrawGridBase> m_pGrid;
  std::string m_strTitle;
  std::vector<std::unique_ptr<CDrawGraphBase>> m_graphs;
};

// The focus curves: every channel of every camera side by side, red lines
// at the camera joins and the camera letters above the area.
class CDrawTaskFocus final : public CDrawTaskBase {
 public:
  CDrawTaskFocus();
  ~CDrawTaskFocus() override;
  // cameras[camera][channel] is that channel's curve of the camera.
  void SetCurves(const std::vector<std::vector<std::vector<uint8_t>>>& cameras);
  void Draw(CDrawSurface& surface) override;

  std::string m_strCisOrder;
};

// A drawing with a zoom (screen pixels per picture pixel) and a view centre
// (picture coordinates), shown with two scroll bars.
class CDrawScalable : public CDrawTaskBase {
 public:
  CDrawScalable();
  ~CDrawScalable() override;

  void Reset() override { FitView(); }
  void ZoomIn(bool ignored, int x, int y) override;
  void ZoomOut(bool ignored, int x, int y) override;
  void OnHScroll(int code) override;
  void OnVScroll(int code) override;
  // A left click zooms in around the point, a right click out.
  void OnLButtonUp(uint32_t /*flags*/, int x, int y) override { ZoomIn(false, x, y); }
  void OnRButtonUp(uint32_t /*flags*/, int x, int y) override { ZoomOut(false, x, y); }
  virtual void FitView();

  // Keeps the view inside the picture, per axis; shows or hides the bars.
  void KeepViewInside();
  void UpdateScrollBars();

  double m_dZoom = 1.0;
  double m_dCentreX = 0.0;
  double m_dCentreY = 0.0;
  int32_t m_iPictureWidth = 0;
  int32_t m_iPictureHeight = 0;

 private:
  void Zoom(int x, int y, double factor);
  void Scroll(QScrollBar* bar, int code, bool horizontal);
  bool m_bKeeping = false;
  bool m_bHScrolling = false;
  bool m_bVScrolling = false;
};

// A picture drawn through a 24-bit bitmap, every byte through a value map.
class CDrawPicture final : public CDrawScalable {
 public:
  CDrawPicture();
  ~CDrawPicture() override;

  // With own copy (always after construction) the picture is copied, else
  // kept by reference; then the view is fitted.
  void SetPicture(const CPicture& picture);
  void FitView() override;
  void Draw(CDrawSurface& surface) override;

  const CPicture* Picture() const { return m_pPicture; }

  bool m_bOwnCopy = true;
  std::array<uint8_t, 256> m_valueMap{};

 private:
  void MakeBitmap(CDrawSurface& surface);

  const CPicture* m_pPicture = nullptr;
  std::unique_ptr<CPicture> m_ownPicture;
  // The next Draw makes a new bitmap.
  bool m_bBitmapValid = false;
  // Byte offset of the picture column of every surface column, -1 outside.
  std::vector<int64_t> m_columnOffsets;
};

}  // namespace qln::worker
