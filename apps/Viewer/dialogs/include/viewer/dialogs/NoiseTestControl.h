// The plot of the noise test view (control 1014 of "Noise Test"): the
// selected colour's samples over the view's centre and zoom, the fixed 5 %
// band and the dip and peak markers with their positions in SU, inch or cm.
// Everything is drawn into the cached image; a paint only copies it. The
// printout holds the header lines and three plots (colour) or one "Gray".
#pragma once
#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

#include "controls/Gdi.h"
#include "viewer/NoiseTestData.h"

class QPainter;
class QScrollBar;

namespace qln::viewer {

inline constexpr int kNoiseTestHeaderLines = 20;
inline constexpr char kNoiseTestPrintDocument[] = "Printing Light Profile";

class CNoiseTestControl : public QWidget {
public:
    explicit CNoiseTestControl(QWidget* parent = nullptr);
    ~CNoiseTestControl() override;

    // Settable members, as the dialog gives them.
    NoiseUnit m_iUnit = NoiseUnit::Cm;
    NoiseTestData* m_pData = nullptr;  // the dialog's
    QScrollBar* m_pScrollBar = nullptr;
    NoiseTestView m_view;
    std::string m_strHeader[kNoiseTestHeaderLines];
    std::string m_strChannel[4] = {"Red", "Green", "Blue", "Gray"};
    std::string m_strPrintFailText, m_strPrintFailCaption;
    qln::controls::COLORREF m_textColour = qln::controls::Rgb(0, 0, 0);

    // The control's rectangle in its parent, width and height (-1 until known).
    void StoreWindowRect();
    const qln::controls::GdiRect& WindowRect() const { return m_rect; }
    int Width() const { return m_iWidth; }
    int Height() const { return m_iHeight; }

    // The selected colour's plot (or `colour`'s) into an image of the
    // control's size, with its labels.
    NoiseTestPlot DrawProfile(QImage& image, int colour);
    void DrawLimitMarks(QImage& image, const NoiseTestPlot& plot) const;
    void Redraw();
    void Present();
    // x in the parent's coordinates.
    void ZoomInAt(int x);
    void ZoomOut();
    void UpdateScrollBar();
    // code: NoiseTestView::Code; bar: the scroll bar the message came from.
    void OnHScroll(int code, QScrollBar* bar);
    void OnPrint();
    void PrintPage(QPainter& page, int pageWidth, int pageHeight);
    const QImage* MemoryImage() const { return m_image.get(); }
    // The last plot drawn on the screen.
    const NoiseTestPlot& LastPlot() const { return m_last; }

protected:
    virtual void OnPaint();
    virtual void OnSize(int width, int height);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool CreateMemoryDC();
    void MeasureText();
    int Count() const { return m_pData ? std::max(m_pData->GetCount(), 0) : 0; }

    qln::controls::GdiRect m_rect;
    int m_iWidth = -1, m_iHeight = -1;
    std::unique_ptr<QImage> m_image;
    NoiseTestPlot m_last;
    int m_iCharWidth = 0, m_iLineHeight = 0;
};

}  // namespace qln::viewer
