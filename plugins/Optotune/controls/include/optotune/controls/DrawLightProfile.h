// Light profiles (one line of 8-bit values) drawn as min-max envelopes per
// screen column, or turned by 90 degrees per row, with level lines, class
// bands and zoom around a pixel; and the lens correction view.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "optotune/controls/DrawItem.h"
#include "optotune/controls/ItemMath.h"

namespace qln::optotune {

class CDrawLPF : public CBasicDrawItem {
public:
    explicit CDrawLPF(CBasicTestControl* owner);
    // Places the item and makes m_pColumnIndex hold at least `width` entries.
    void SetPosition(int x, int y, int width, int height) override;
    virtual void Draw(QPainter* dc, const uint8_t* data, int length, COLORREF colour);
    void DrawFrame(QPainter* dc, COLORREF fill);
    void DrawLevelLines(QPainter* dc, COLORREF colour);
    void DrawClassBand(QPainter* dc, const uint8_t* codes, int length);
    void ZoomInAt(int x);
    void ZoomOutAt(int x);
    int m_iZoom = -1;
    int m_iCentre = 0;
    std::unique_ptr<int[]> m_pColumnIndex;
    int m_iColumnCount = 0;

protected:
    // Clamps the window for a profile of `length` and stores the centre and
    // the zoom it used.
    ProfileWindow TakeWindow(int length);
    void EnsureColumns(int count);
    // The spans of `count` columns (or rows) over the window.
    std::span<ColumnSpan> Spans(int length, int count, const ProfileWindow& window);
    bool CentreOnColumn(int x);

    // The length of the last profile drawn: zooming in stops where the
    // window would hold less than one pixel.
    int m_iLength = 0;

    CLineBatch m_batch;

private:
    std::vector<ColumnSpan> m_spans;
};

class CDrawLPF_90 : public CDrawLPF {
public:
    explicit CDrawLPF_90(CBasicTestControl* owner) : CDrawLPF(owner) {}
    void Draw(QPainter* dc, const uint8_t* data, int length, COLORREF colour) override;
    bool m_bTopDown = false;
};

// One camera's lens correction measurement as the camera analysis finds it.
struct CLensCorrectionResult {
    int camera = 0;               // 0..7
    int pointCount = 0;           // measured points (at most positions.size() are used)
    std::vector<double> positions;  // sensor pixels
    std::array<int, 16> boundaries{};  // segment boundaries, sensor pixels
    int cameraWidth = 0;          // sensor pixels
    int resolution = 0;           // dots per inch
    int Points() const;
};

class CDrawLensCorrection {
public:
    explicit CDrawLensCorrection(CBasicTestControl* owner) : m_pControl(owner) {}
    // The view takes no input.
    virtual bool OnClick(unsigned flags, QPoint point);
    // The view of a's camera; b (may be null) adds its curve.
    void Draw(const CLensCorrectionResult* a, const CLensCorrectionResult* b, QPainter* dc, int x, int y, int w,
              int h);
    CBasicTestControl* m_pControl;
};

}  // namespace qln::optotune
