// The base of every owner-drawn test control: a widget that keeps its picture
// in a cached image, draws into it only when its data change (Redraw) and
// only copies it when painted. It turns the widget's mouse, timer, size and
// paint events into its hooks, offers the drawing helpers every control draws
// with (current pen, brush and font), and prints itself on one page: a few
// text lines above the picture.
#pragma once
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/Gdi.h"

class QPrinter;

namespace qln::controls {

// Dispatches the thread's pending events (the controls call it while they
// move scroll bars or print, so the dialog stays responsive).
void PumpMessages();

// Value of a position d pixels from the control's left edge on a scale of 0
// to 256 over width pixels; -1 outside 0..width.
int PositionToScaleValue(int d, int width);

// Where the base page puts its picture: below the lines, as wide as the page
// less the margins, keeping the aspect ratio; shrunk to the space left.
struct PrintPictureRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
PrintPictureRect LayoutPrintPicture(int pageWidth, int pageHeight, int linesPrinted, int fontHeight, int pictureWidth,
                                    int pictureHeight);

class CBasicTestControl : public QWidget {
public:
    static constexpr int kPrintLines = 70;
    // Buttons held down (bit 0 left, bit 1 right), shared by every control.
    static unsigned s_uButtonState;

    explicit CBasicTestControl(QWidget* parent = nullptr);
    ~CBasicTestControl() override;

    // Hooks, in this order; the mouse hooks get s_uButtonState and the
    // position in the control.
    virtual int PositionToValue(int x);
    virtual void PrintContent(QPainter* dc, int copyIndex);
    virtual void OnPaint();
    virtual bool DrawTest(QPainter* dc, int width, int height);
    virtual void OnLButtonDblClk(unsigned buttons, QPoint point);
    virtual void OnLButtonDown(unsigned buttons, QPoint point);
    virtual void OnLButtonUp(unsigned buttons, QPoint point);
    virtual void OnMouseMove(unsigned buttons, QPoint point);
    virtual void OnRButtonDblClk(unsigned buttons, QPoint point);
    virtual void OnRButtonDown(unsigned buttons, QPoint point);
    virtual void OnRButtonUp(unsigned buttons, QPoint point);
    virtual void OnMouseLeave(unsigned buttons, QPoint point);
    virtual void OnTimer(int timerId);
    virtual void OnSize(int type, int cx, int cy);

    // Set-up and drawing.
    void InitControl();
    bool Redraw();
    void RedrawNow();
    void Present();
    // dc: the painter to draw with; unless printing, the drawing goes to the
    // cached image whatever painter is given (a null one draws nothing).
    bool DrawControl(QPainter* dc, int cx, int cy);
    // ptrDC: the device the image is made for (the control itself).
    bool CreateMemoryDC(QPaintDevice* ptrDC);
    void ReleaseDrawingObjects();
    void MeasureText();
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    int GetFontHeight() const { return m_iFontHeight; }
    int GetLineSpacing() const { return m_iFontHeight * 14 / 10; }
    bool IsInitialized() const { return m_bInitialized; }
    // The cached picture (null before the first drawing).
    const QImage* CachedImage() const { return m_pBitmap.get(); }
    // The painter of the cached image while a drawing runs, else null.
    QPainter* MemoryDC() const { return m_pMemDC; }

    // Geometry; rectangles are left, top, right, bottom in the parent.
    int TakeWindowPlacement();
    void SetWindowRect(const GdiRect& rect);
    void SetSize(int cx, int cy);
    bool IsPointInside(QPoint point);

    // Drawing helpers; each keeps the object it replaced and puts it back
    // when released.
    void SelectNewPen(QPainter* dc, int style, COLORREF colour, int width);
    // 0 red, 1 green, 2 blue, 4 magenta, 5 cyan, 6 yellow, 254 white, others black.
    void SelectColorPen(QPainter* dc, int style, int colourIndex, int width);
    static COLORREF IndexColour(int colourIndex);
    void SelectNewBrush(QPainter* dc, COLORREF colour);
    void SelectNewFont(QPainter* dc, int height, const std::string& face, int weight);
    void DeletePen(QPainter* dc);
    void DeleteBrush(QPainter* dc);
    void DeleteFont(QPainter* dc);
    bool HasPlainBackground() const;
    // Text in the control's text colour and alignment.
    void SetTextColor(COLORREF colour) { m_crTextColour = colour; }
    void SetTextAlign(unsigned align) { m_uTextAlign = align; }
    void TextOut(QPainter* dc, int x, int y, const std::string& text);

    // Printing.
    void Print();
    bool PrintDocument(QPrinter& printer);
    void ClearPrintLines() { m_iPrintLineCount = 0; }
    void AddPrintLine(const std::string& text);

    // Writes the cached picture as a 24-bit BMP file (nothing when there is
    // none or the file cannot be written); true when written.
    bool SaveAsBitmap(const std::string& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

public:
    bool m_bPaintEnabled = true;
    int m_iPrintCount = 1;
    bool m_bInitialized = false;
    GdiRect m_rcWindow;
    std::array<std::string, kPrintLines> m_strPrintLines;
    // Lines a subclass may print instead of m_strPrintLines (empty: none);
    // it carries its length, so printing never reads past it.
    std::vector<std::string> m_pTextArray;
    int m_iPrintLineCapacity = 20;
    int m_iPrintLineCount = 0;
    COLORREF m_crBackground = 0;
    COLORREF m_crRed = 0x0000FF;
    COLORREF m_crGreen = 0x00FF00;
    COLORREF m_crBlue = 0xFF0000;
    int m_iMarginX = 0;
    int m_iMarginY = 0;
    GdiRect m_rcPlot{0, 0, 0, 0};
    std::optional<QFont> m_pFont;
    std::optional<QFont> m_pOldFont;
    int m_iFontHeight = 0;
    int m_iCapsWidth = 0;
    int m_iCharWidth = -1;
    int m_iLineHeight = 0;
    bool m_bPrinting = false;
    COLORREF m_crText = 0;
    std::optional<QPen> m_pPen;
    std::optional<QPen> m_pOldPen;
    std::optional<QBrush> m_pBrush;
    std::optional<QBrush> m_pOldBrush;
    int m_iWidth = -1;
    int m_iHeight = -1;

protected:
    // The cached image, for controls that write its pixels directly.
    QImage* Bitmap() { return m_pBitmap.get(); }
    // Set by a control whose DrawTest writes every pixel of the area: the
    // white background under it is then not filled first (the frame is
    // drawn all the same), which changes no pixel of the result.
    bool m_bDrawTestCoversAll = false;
    // Pixel format of the cached image (and of the printed picture).
    QImage::Format m_imageFormat = QImage::Format_RGB32;

private:
    void ShowBox(const std::string& text);
    QPoint Client(const QMouseEvent* event) const;
    void DeliverMoveToTopLevel(QMouseEvent* event);

    std::unique_ptr<QImage> m_pBitmap;
    QPainter* m_pMemDC = nullptr;
    COLORREF m_crTextColour = 0;
    unsigned m_uTextAlign = TA_LEFT | TA_TOP;
    bool m_bDeliveringMove = false;
    bool m_bInPaintEvent = false;
    // The size the window system last reported, or the one the control took
    // at initialisation.
    QSize m_knownSize;
    QPoint m_ptLastMouse;
};

}  // namespace qln::controls
