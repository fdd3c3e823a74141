// The small drawing classes of the wizard page: the saved page area, the
// bitmap button painted onto the page, the blinking title banner, the
// triangular arrow, the colour-keyed picture and the option boxes. A DC is a
// QPainter on the page's QImage; every capture, restore and pixel write is
// clipped to that page. None of them is a window.
#pragma once
#include "lensguide/BitmapFile.h"
#include "lensguide/BlendItems.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QPainter;

namespace qln::lensguide {

// {x, y, cx, cy} as the classes take a placement.
struct CPlaceRect {
    int x = 0, y = 0, cx = 0, cy = 0;
};

// The page a DC draws on; null for a null DC or one not on a picture.
QImage* PageOf(QPainter* dc);
// Copies a picture onto the DC's page at (x, y), clipped to the page.
void PutPicture(QPainter* dc, int x, int y, const QImage& picture);
// Copies the page area at (x, y) of `into`'s size over `into`; what lies
// outside the page stays as it was.
void TakePicture(const QImage& page, int x, int y, QImage& into);
// A fresh 24-bit surface: white, its outline and two diagonals in black (the
// placeholder a new DIB section with a memory DC's default pen and brush
// shows until it is drawn on).
QImage CrossedSurface(int width, int height);

class CScreenPatch {
public:
    CScreenPatch() = default;
    CScreenPatch(const CPlaceRect& rect, QPainter* dc);
    bool Capture(QPainter* dc);
    bool CaptureAt(int x, int y, int cx, int cy, QPainter* dc);
    void Restore(QPainter* dc);
    void Free();
    const QImage& Saved() const { return m_image; }

    int x = -1, y = -1, cx = 800, cy = 800;

private:
    QImage m_image;  // the DIB section with its memory DC
};

class CButtonControle {
public:
    CButtonControle() = default;
    ~CButtonControle();
    CButtonControle(const CButtonControle&) = delete;
    CButtonControle& operator=(const CButtonControle&) = delete;

    bool Show(int x, int y, const char* label, QPainter* dc);
    void Hide(QPainter* dc);
    bool MeasureLabel(int x, int y, const char* label, QPainter* dc, bool measureOnly);
    bool HitTest(int x, int y) const;
    void GetRect(CPlaceRect* out) const;
    void SetRect(int top, int left, int right, int bottom);
    void Pulse();
    void LoadBitmap();
    void SetFileName(const std::string& path) { m_szFileName = path.substr(0, 259); }

    int m_iLabelWidth = -1, m_iLabelHeight = -1;
    int m_iCentreX = 0, m_iCentreY = 0;
    uint8_t m_bVisible = 1, m_bEnabled = 1;
    std::unique_ptr<CScreenPatch> m_pBackground;
    std::vector<uint8_t> m_pPixels;
    int m_iPictureWidth = -1, m_iPictureHeight = -1;
    int m_iMiddleColumn = -1;
    int m_iDarkRed = 0, m_iDarkGreen = 0, m_iDarkBlue = 0;
    int m_iPulseCounter = 0, m_iPulseStep = 1, m_iPulseMax = 10;
    int m_iLeft = -1, m_iTop = -1, m_iRight = -1, m_iBottom = -1;

private:
    std::string m_szFileName = "Button.bmp";
    CPictureLoadGate m_gate;
};

class CGradientBanner {
public:
    void Place(const CPlaceRect& rect, QPainter* dc);
    void SetText(const char* text);
    void Draw(QPainter* dc);
    void Hide(QPainter* dc);
    void Free();
    const std::string& Text() const { return m_szText; }

    int m_iPhase = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    CScreenPatch m_Background;

private:
    QImage m_image;
    std::string m_szText;
};

class CArrow {
public:
    bool Place(int x, int y, int size, QPainter* dc);
    void Draw(QPainter* dc, bool reversed, bool diamond);
    void Free() { m_Background.Free(); }

    CScreenPatch m_Background;
    uint8_t red = 1, green = 0, blue = 0;
    int m_iWidth = 0, m_iHeight = 0;
    uint8_t m_bActive = 1;
    uint8_t m_bSecond = 1;
    int m_iCentreX = 0, m_iCentreY = 0;
    int R = 0, G = 0, B = 0;
    uint8_t m_bHorizontal = 1;
    int m_iLeft = -1, m_iTop = -1, m_iRight = -1, m_iBottom = -1;
};

class CSprite {
public:
    bool Draw(int x, int y, int rotation, QPainter* dc);
    void LoadBmp();
    void Free();
    void SetFileName(const std::string& path) { m_szFileName = path.substr(0, 259); }

    int m_iX = -1, m_iY = -1;
    uint8_t m_bFlag = 0;
    std::vector<uint8_t> m_pPixels;
    int m_iPictureWidth = -1, m_iPictureHeight = 0;
    int m_iHalfWidth = 0;
    int m_iLeft = 0, m_iTop = 0, m_iRight = 0, m_iBottom = 0;

private:
    std::string m_szFileName;
    CPictureLoadGate m_gate;
};

struct CToggleBox {
    void Draw(bool on, CReliefArea& frame, CArrowMarker& marker, uint8_t* bits, int width, int height) const;
    bool HitTest(int px, int py) const;
    uint8_t shown = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class CSelectorBox {
public:
    static constexpr int kMaxOptions = 10;
    struct Option {
        CToggleBox box;
        QString text = "Default";
    };

    void Layout(const CPlaceRect& rect, int marginPlus9, int optionHeight, int count);
    void SetOptionText(int index, const QString& text);
    void SetRect(int px, int py, int pwidth, int pheight);
    void Draw(int chosen, CReliefArea& frame, CReliefArea& option, CArrowMarker& marker, uint8_t* bits, int width,
              int height) const;

    uint8_t shown = 0;
    int margin = 0;
    int optionHeight = 0;
    int x = -1, y = -1, width = -1, height = -1;
    Option options[kMaxOptions];
    int count = 0;
};

}  // namespace qln::lensguide
