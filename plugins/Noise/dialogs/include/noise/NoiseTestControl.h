// The plot of the noise test dialogs (control 1014): one light profile across
// the scanner width, per screen column the spread of the samples that fall
// on it, the profile's average, a fixed band of +-5 % around it and a marker
// with its position at every dip below and every peak above the band. It
// zooms by powers of two around a clicked point, scrolls with the dialog's
// scroll bar, tells the cursor position in SU, inch or cm and prints every
// colour's profile on one page. All drawing goes to the memory picture;
// paints only copy it.
#pragma once
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "controls/Gdi.h"

class CScanner;
class QPainter;
class QPrinter;
class QScrollBar;

namespace noise {

class CNoiseTest;

inline constexpr char kNoNoiseTestText[] = "No Noise test available";
inline constexpr char kPrintFailedText[] = "Unable to print the noise profile";
inline constexpr char kPrintDocumentName[] = "Printing Light Profile";
// Length units.
enum : int32_t { kUnitSU = 0, kUnitInch = 1, kUnitCm = 2 };
inline constexpr double kInchPerSU = 4.24;
inline constexpr int kHeaderLines = 20;

// Scroll codes of the dialog's scroll bar.
enum ScrollCode : int {
    kLineLeft = 0, kLineRight = 1, kPageLeft = 2, kPageRight = 3,
    kThumbPosition = 4, kThumbTrack = 5, kLeft = 6, kRight = 7,
};

class CNoiseTestControl : public QWidget {
public:
    explicit CNoiseTestControl(QWidget* parent = nullptr);
    ~CNoiseTestControl() override;

    // Members in the order of the control's record.
    std::string m_strPrintFailText, m_strPrintFailCaption;
    bool m_bUpperHalfZoomOut = false;
    int32_t m_iBandLimit = 5;
    int32_t m_iUnit = kUnitInch;
    CScanner* m_pScanner = nullptr;       // not owned
    CNoiseTest* m_pNoiseTest = nullptr;   // not owned
    qln::controls::GdiRect m_rect;        // in the dialog's client coordinates
    int32_t m_iCenter = -1;
    int32_t m_iZoom = -1;
    QScrollBar* m_pScrollBar = nullptr;   // not owned
    std::unique_ptr<uint8_t[]> m_pData;
    int32_t m_iLength = 0;
    std::string m_strHeader[kHeaderLines];
    std::string m_strChannel[4] = {"Red", "Green", "Blue", "Gray"};
    bool m_bColorScanner = true;
    double m_dSUFactor = -1.0;
    int32_t m_iCharWidth = 0, m_iLineHeight = 0, m_iCapsWidth = 0;
    qln::controls::COLORREF m_textColour = 0;
    int32_t m_iWidth = -1, m_iHeight = -1;
    std::unique_ptr<QImage> m_pMemImage;

    // A copy of the profile is taken (nothing more for null data or length 0).
    void SetData(const uint8_t* data, int length);
    void Redraw();
    void Blit();
    void UpdateRect();
    void UpdateScrollBar();
    void OnScroll(int code, QScrollBar* scrollBar);
    // point in the dialog's client coordinates.
    void ZoomIn(QPoint point);
    void ZoomOut();
    void ZoomAll();
    // Position in the current unit; 0 outside the rectangle or without a
    // picture width.
    double GetCursorPosition(int x, int y);
    void Print();
    // The page of Print on a painter of pageWidth x pageHeight printer pixels.
    void PrintPage(QPainter& page, int pageWidth, int pageHeight);
    bool DrawProfile(QPainter* dc, int width, int height, const uint8_t* data, int length);
    void DrawBandAndMarkers(QPainter* dc);

    // The scanner width in SU (page 193 byte 28 / 1200 / 4.24), read once.
    double SUFactor();
    // The zoom never passes the sample count.
    bool CanZoomIn() const;
    const QImage* MemoryPicture() const { return m_pMemImage.get(); }

protected:
    virtual void OnPaintPlot();
    virtual void OnSizePlot(int width, int height);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool MakeMemoryPicture();
    void MeasureText();
    int Zoom() const { return m_iZoom < 1 ? 1 : m_iZoom; }
    int Centre() const { return m_iCenter < 0 ? m_iLength / 2 : m_iCenter; }
    std::string PositionText(int index, int pictureWidth);
};

}  // namespace noise
