// The stitch area picture control: a square window around the stitch point
// of every pair of neighbouring cameras, cut out of the auto-stitch engine's
// sheet picture, shown one at a time with zoom, scroll bars and an optional
// pair of red marker lines at the stitch point; the shown area can be printed
// with a few text lines.
#pragma once
#include <QAbstractSlider>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <string>

class CAutoStitch;
class QPainter;
class QScrollBar;

namespace stitch {

class CSMStitchControle : public QWidget {
public:
    static constexpr int kAreas = 7;
    static constexpr int kTextLines = 20;
    static constexpr QRgb kOutside = 0xFF7F7F7F;

    explicit CSMStitchControle(QWidget* parent = nullptr);
    ~CSMStitchControle() override;

    // The source of the pictures (not owned) and the dialog's scroll bars
    // (not owned; none means no scroll bars).
    void SetAutoStitch(CAutoStitch* autoStitch) { m_pAutoStitch = autoStitch; }
    void SetScrollBars(QScrollBar* horizontal, QScrollBar* vertical);

    // Takes the placement, sets the area side to twice the scanner's
    // resolution, centres the view and makes all area pictures anew, each the
    // white square with its black border and cross.
    void CreateAreaBitmaps(const QRect& placement);
    // Cuts the windows out of the engine's picture; false without an engine
    // or with a picture of fewer than 100 bytes.
    bool DrawStitchAreas();
    // A centre of -1 is the middle of the area side; zoom -9999 does nothing.
    void SetZoom(int zoom, int centreX = -1, int centreY = -1);
    // `point` in the coordinates of the control's parent (the dialog).
    void ZoomInAt(QPoint point);
    void ZoomOut();
    void Scroll(Qt::Orientation orientation, int action, int position = 0);
    void UpdateScrollBars();
    // Print dialog and one page "Printing Stitch Picture"; true also when
    // the operator cancelled, false when the page could not be printed.
    bool Print();
    void FreeAreaBitmaps();

    // The picture shown for an area: the plain one while the marker is
    // hidden, else the marked one. Null for an area outside 0-6.
    const QImage* AreaPicture(int area) const;
    const QImage* PlainPicture(int area) const;
    const QImage* MarkedPicture(int area) const;
    // The part of the area picture the control shows (paint's source).
    QRect SourceRect() const;
    // Draws the page of a print of `page` device pixels.
    void DrawPrintPage(QPainter& painter, QSize page);

    void SetSelectedArea(int area) { m_iSelectedArea = area; update(); }
    int SelectedArea() const { return m_iSelectedArea; }
    void SetMarkerHidden(bool hidden) { m_bMarkerHidden = hidden; update(); }
    bool MarkerHidden() const { return m_bMarkerHidden; }
    void SetReady(bool ready) { m_bReady = ready; }
    bool Ready() const { return m_bReady; }
    bool Printing() const { return m_bPrinting; }
    void SetCameraCount(int count) { m_iCameraCount = count; }
    int CameraCount() const { return m_iCameraCount; }
    int AreaSide() const { return m_iAreaSide; }
    int Zoom() const { return m_iZoom; }
    int CentreX() const { return m_iCentreX; }
    int CentreY() const { return m_iCentreY; }
    void SetTextLine(int line, const std::string& text);
    const std::string& TextLine(int line) const { return m_szText[line]; }
    // How often the areas were drawn (a toggle of the marker draws nothing).
    int DrawCount() const { return m_iDrawCount; }

    // The stitch column of an area from its sum of camera pixels plus the
    // firmware's offset; one below zero is replaced for the areas 0 to 2.
    static int StitchColumn(int column, int area, int cameras, int pictureWidth, int h);
    // The blank area picture: white, a black border and a black cross.
    static QImage BlankAreaPicture(int side);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawArea(int area, QImage& plain, QImage* marked, bool markerInPlain);
    void KeepViewInside();
    int VisibleWidth() const;
    int VisibleHeight() const;

    CAutoStitch* m_pAutoStitch = nullptr;
    QScrollBar* m_pHorizontal = nullptr;
    QScrollBar* m_pVertical = nullptr;
    QRect m_Rect;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iAreaSide = 800;
    int m_iZoom = 1;
    int m_iCentreX = 400;
    int m_iCentreY = 400;
    int m_iCameraCount = 4;
    int m_iSelectedArea = 0;
    bool m_bMarkerHidden = true;
    bool m_bReady = false;
    bool m_bPrinting = false;
    std::string m_szText[kTextLines];
    QImage m_Plain[kAreas];
    QImage m_Marked[kAreas];
    int m_iDrawCount = 0;
};

}  // namespace stitch
