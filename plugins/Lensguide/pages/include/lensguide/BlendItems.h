// Photographs, symbols and marks combined pixel by pixel into the wizard's
// page memory (a CDibBuffer's bytes with its width W and height H), and the
// small geometric items the step control places per step. Every item writes
// only inside the page memory it is given.
#pragma once
#include "lensguide/BitmapFile.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QLabel;

namespace qln::lensguide {

// The position a spread drawing takes from a bitmap of `size` for position
// p of a span: the first `split` positions one to one, the last positions
// onto the bitmap's last, everything between onto `split`.
int SpreadIndex(int p, int span, int size, int split);

class CSpreadBMP {
public:
    CSpreadBMP();
    virtual ~CSpreadBMP() = default;

    // Reads the file; false (after the message on the first failure of the
    // path) when it cannot be read or is refused.
    bool LoadBmp();
    void SetFileName(const std::string& path) { m_szFileName = path.substr(0, 255); }
    const std::string& FileName() const { return m_szFileName; }
    bool HasPixels() const { return !m_pData.empty(); }
    // Red, green, blue of stored column u, stored row v (0 = bottom).
    const uint8_t* Pixel(int u, int v) const { return m_pData.data() + (static_cast<std::size_t>(v) * m_iWidth + u) * 3; }
    const uint8_t* Key() const { return m_pData.data(); }
    // Loads on the first use, and again once a file that failed changed.
    bool EnsureLoaded();

    uint8_t m_bFlag = 1;
    std::vector<uint8_t> m_pData;
    int m_iDataSize = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iSplit = 0;

protected:
    virtual const char* MissingText() const { return "Couldn't open file:....\n"; }

private:
    std::string m_szFileName = "default.bmp";
    CPictureLoadGate m_gate;
};

class CBlend : public CSpreadBMP {
public:
    virtual void Draw(uint8_t* bits, int W, int H);
    void SetCentre(int x, int y);
    void SetCentre(int64_t packed);

    bool m_bVisible = true;
    int m_iLeft = -1, m_iTop = -1;
    int m_iCentreX = -1, m_iCentreY = -1;

protected:
    // Steps 2 and 3 of the centred drawing; false without pixels.
    bool Prepare();
};

class CBlend_127 : public CBlend {
public:
    void Draw(uint8_t* bits, int W, int H) override;
};

class CAlphaSprite {
public:
    void Draw(uint8_t* bits, int W, int H);
    void SetCentre(int x, int y);
    CSpreadBMP m_Bmp;
    bool m_bVisible = true;
    bool m_bAlphaMode = false;
    double m_dAlpha = 1.0;
    int m_iTop = -1, m_iLeft = -1;
    int m_iCentreX = -1, m_iCentreY = -1;
};

class CGraySprite {
public:
    void Draw(uint8_t* bits, int W, int H);
    void SetCentre(int x, int y);
    CSpreadBMP m_Bmp;
    bool m_bVisible = true;
    int m_iTop = -1, m_iLeft = -1;
    int m_iCentreX = -1, m_iCentreY = -1;
};

class CHighlightRect {
public:
    // Lays out the memory by its own page width and height.
    void Draw(uint8_t* bits);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int m_iPageWidth = 800, m_iPageHeight = 600;
    int m_iIntensity = 50;
};

class CReliefArea {
public:
    explicit CReliefArea(bool frame = false) : m_bOption(frame) {}
    void DrawFrame(uint8_t* bits, int W, int H);
    void DrawArea(uint8_t* bits, int W, int H);
    void Shade(uint8_t* bits, int W, int H, double k);
    void SetCentre(int x, int y);
    void SetRect(int x, int y, int width, int height);

    CSpreadBMP m_Bmp;
    bool m_bVisible = true;
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    bool m_bOption = false;

private:
    void Spread(uint8_t* bits, int W, int H, bool borderOnly, bool brightened);
    // The relief rule's results per channel, plain and brightened (shared
    // by every area of the same key colour).
    std::shared_ptr<const std::vector<uint8_t>> m_Lut[2];
    std::array<uint8_t, 3> m_LutKey[2]{};
};

class CRedLine {
public:
    void SetStart(int x, int y) { m_iStartX = x, m_iStartY = y; }
    void SetEnd(int x, int y) { m_iEndX = x, m_iEndY = y; }
    void Draw(uint8_t* bits, int W, int H);
    int m_iStartX = -1, m_iStartY = -1, m_iEndX = -1, m_iEndY = -1;
};

class CGaugeBar {
public:
    void SetRange(double min, double lo, double hi, double max);
    void SetRect(int x, int y, int width, int height, int margin);
    void SetBounds(int top, int left, int right, int bottom, int margin);
    void Draw(uint8_t* bits, int W, int H);
    int x0 = 11, y0 = 10, x1 = 12, y1 = 14;
    double m_dAlpha = 0.71;
    double m_dMin = 0, m_dMax = 0, m_dLo = 0, m_dHi = 0;
    bool m_bShowWindow = false;
};

class CBlackArrow {
public:
    void Draw(uint8_t* bits, int W, int H);
    int x0 = -1, x1 = -1, y = -1;
    int m_iHeadSize = 11;
};

class CIBeamMarker {
public:
    void Draw(uint8_t* bits, int W, int H);
    int x = -1, y = -1, w = -1, h = -1;
};

class CSpinningFrame {
public:
    // Draws with the painter's current pen; a null painter draws nothing.
    void Draw(QPainter* dc);
    static double Angle();
    static void SetAngle(double angle);
    int x = -1, y = -1, w = -1, h = -1;
};

class CArrowMarker {
public:
    void Set(int x, int y, int size, int length, int border);
    void Draw(uint8_t* bits, int W, int H);
    int x = 0, y = 0, s = 0, l = 0, b = 0;
};

// "Info": one text filling the dialog; OK closes it like Cancel.
class CShowPicture_Dialog : public QDialog {
public:
    explicit CShowPicture_Dialog(QWidget* parent = nullptr);
    void SetText(const QString& text);
    void accept() override { reject(); }
    QLabel* Text() const { return m_text; }

private:
    QLabel* m_text = nullptr;
};

}  // namespace qln::lensguide
