// The value grid with its index axis, the green-red and red-green-red
// gauges, the light path band and the noise histogram of one pixel.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "controls/GraphScale.h"
#include "optotune/controls/DrawItem.h"

namespace qln::optotune {

// The symmetric grid of CDrawGrid and of the symmetric value graph: frame
// (unless noFrame), outline, nine grid lines, centre line and the labels of
// -step, 0 and step in the precision of the range; returns pixels per unit.
double DrawSymmetricGrid(CBasicTestControl* owner, QPainter& dc, const controls::GraphArea& area, double range,
                         double step, bool noFrame);
// The index labels and ticks under a plot for first..last (the last index
// is last - 1); returns pixels per index.
double DrawIndexLabels(CBasicTestControl* owner, QPainter& dc, const controls::GraphArea& area, int first, int last);

class CDrawGrid : public CBasicDrawItem {
public:
    explicit CDrawGrid(CBasicTestControl* owner);
    void Draw(QPainter* dc, double range, double* step = nullptr);
    void DrawIndexAxis(QPainter* dc, int first, int last);
    bool m_bNoFrame = true;
    double m_dScaleX = 0.0;
    double m_dScaleY = 0.0;
    std::string m_strTitle;
};

class CDrawGreenRedRect : public CBasicDrawItem {
public:
    explicit CDrawGreenRedRect(CBasicTestControl* owner);
    void Draw(QPainter* dc, double value, double full, double mark);
};

class CDrawRedGreenRedRect : public CBasicDrawItem {
public:
    explicit CDrawRedGreenRedRect(CBasicTestControl* owner);
    void Draw(QPainter* dc, double window, double full, double mark);
    bool m_bGrey = false;
    bool m_bHorizontal = true;
    bool m_bMarkOutside = true;

private:
    void DrawHorizontal(QPainter& dc, double window, double full, double mark);
    void DrawVertical(QPainter& dc, double window, double full, double mark);
};

class CDrawLightPathRect : public CBasicDrawItem {
public:
    explicit CDrawLightPathRect(CBasicTestControl* owner);
    void Draw(QPainter* dc, double offset, double tilt);
    int m_iBand = 0;
    bool m_bWideBand = false;
    double m_dPixelsPerMm = 4200 / 25.4;
};

// The last frames of a line (as many as fit in the ring), and the histogram
// of one pixel's channel over them.
class CDraw_STD : public CBasicDrawItem {
public:
    explicit CDraw_STD(CBasicTestControl* owner);
    void AddFrame(const uint8_t* data, int bytesPerPixel, int pixels);
    void Draw(QPainter* dc);
    std::unique_ptr<uint8_t[]> m_pFrames;
    int m_iFrameCount = 0;
    int m_iNextFrame = 0;
    int m_iCapacity = 3000;
    int m_iBytesPerPixel = -1;
    int m_iPixels = -1;
    int m_iPixel = -1;
    int m_iMargin = 5;
    int m_iChannel = 1;
};

}  // namespace qln::optotune
