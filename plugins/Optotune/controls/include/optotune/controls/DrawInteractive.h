// The items that take the technician's clicks (camera, colour, list and
// integer selectors, the slider with triangle markers) and the live curves
// (the history of eight curves over time, the plug-in's value graph).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/SymbolPainter.h"
#include "optotune/controls/DrawItem.h"

namespace qln::optotune {

using controls::CSymbolPainter;

struct CMarkerPos {
    int x = 0;
    int y = 0;
};

// Selectors are not placed items: a column of markers from (m_iX, m_iY)
// downward by m_iSpacing. Their one virtual operation is OnClick, which
// answers whether the click hit a marker; the owner deletes each through its
// own class.
class CDrawSelectCamera {
public:
    explicit CDrawSelectCamera(CBasicTestControl* owner) : m_pControl(owner) {}
    virtual bool OnClick(unsigned flags, QPoint point);
    void Draw(QPainter* dc);
    int GetSelectedCamera() const;
    CBasicTestControl* m_pControl;
    std::unique_ptr<CSymbolPainter> m_pPainter;
    std::array<bool, 8> m_bSelected{};
    std::array<bool, 8> m_bEnabled{};
    int m_iX = 0;
    int m_iY = 0;
    int m_iSpacing = 10;
    std::array<CMarkerPos, 8> m_Pos{};
    int m_iSize = 3;
};

class CDrawSelectRGB {
public:
    explicit CDrawSelectRGB(CBasicTestControl* owner) : m_pControl(owner) {}
    virtual bool OnClick(unsigned flags, QPoint point);
    void Draw(QPainter* dc);
    CBasicTestControl* m_pControl;
    std::unique_ptr<CSymbolPainter> m_pPainter;
    std::array<bool, 4> m_bSelected{true, true, true, true};  // red, green, blue, grey
    std::array<COLORREF, 4> m_Colour{Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(127, 127, 127)};
    std::array<bool, 4> m_bEnabled{true, true, true, false};
    int m_iX = 0;
    int m_iY = 0;
    int m_iSpacing = 10;
    std::array<CMarkerPos, 4> m_Pos{};
    int m_iSize = 3;
};

class CDrawSelectInt {
public:
    explicit CDrawSelectInt(CBasicTestControl* owner) : m_pControl(owner) {}
    virtual bool OnClick(unsigned flags, QPoint point);
    void Draw(QPainter* dc);
    void SetMaximum(int maximum);
    CBasicTestControl* m_pControl;
    std::unique_ptr<CSymbolPainter> m_pPainter;
    int m_iValue = 0;
    bool m_bLimitMin = false;
    int m_iMin = -10;
    bool m_bLimitMax = false;
    int m_iMax = 10;
    int m_iStep = 1;
    int m_iSize = 3;
    int m_iX = 0;
    int m_iY = 0;
    int m_iSpacing = 10;
    CMarkerPos m_UpPos;
    CMarkerPos m_TextPos;
    CMarkerPos m_DownPos;
};

class CDrawSelecter {
public:
    explicit CDrawSelecter(CBasicTestControl* owner) : m_pControl(owner) {}
    // The first enabled entry hit becomes the only selected one.
    virtual bool OnClick(unsigned flags, QPoint point);
    void Draw(QPainter* dc);
    // Index 0..9: enables the entry with the label; others change nothing.
    void SetLabel(int index, std::string label);
    CBasicTestControl* m_pControl;
    std::unique_ptr<CSymbolPainter> m_pPainter;
    std::array<bool, 10> m_bSelected{};
    COLORREF m_SelectedColour = Rgb(0, 255, 0);
    COLORREF m_Colour = Rgb(127, 127, 127);
    std::array<std::string, 10> m_Labels;
    std::array<bool, 10> m_bEnabled{};
    int m_iX = 0;
    int m_iY = 0;
    int m_iSpacing = 10;
    std::array<CMarkerPos, 10> m_Pos{};
    int m_iSize = 3;

protected:
    // The lowest enabled entry under the point, or -1.
    int HitEntry(QPoint point) const;
};

class CDrawSelecterAll : public CDrawSelecter {
public:
    using CDrawSelecter::CDrawSelecter;
    // The first enabled entry hit toggles; several may be selected.
    bool OnClick(unsigned flags, QPoint point) override;
};

// Up to ten triangle markers on a track: orientation 0 vertical, 2
// horizontal (1 and 3 the same geometry, drawn as nothing).
class CDrawTriangleSlider : public CBasicDrawItem {
public:
    explicit CDrawTriangleSlider(CBasicTestControl* owner);
    void SetPosition(int x, int y, int width, int height) override;
    virtual void Draw(QPainter* dc);
    // Picks the nearest enabled marker under the point; the pick stays otherwise.
    void PickMarker(QPoint point);
    int PickMarker(unsigned flags, QPoint point);
    void OnMouseMove(QPoint point);
    void OnLButtonUp(QPoint point);
    void OnMouseLeave(QPoint point);
    void OnRButtonDown(QPoint point);
    void OnRButtonUp(QPoint point);
    // The centre of marker i as drawn.
    CMarkerPos MarkerCentre(int i) const;
    int m_iOrientation = 0;
    int m_iMin = 0;
    int m_iMax = 0;
    int m_iPicked = -1;
    std::array<int, 10> m_iValue{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::array<bool, 10> m_bEnabled{};
    std::array<COLORREF, 10> m_Colour{};

private:
    std::unique_ptr<CSymbolPainter> m_pPainter;
};

// Eight curves over time; the window follows the newest sample.
class CDrawHistory : public CBasicDrawItem {
public:
    explicit CDrawHistory(CBasicTestControl* owner);
    void SetPosition(int x, int y, int width, int height) override;
    void DrawScale(QPainter* dc, COLORREF colour);
    virtual void Draw(QPainter* dc);
    static std::string FormatTime(uint32_t milliseconds);
    void ZoomIn();
    void ZoomOut();
    void DrawFrame(QPainter* dc, COLORREF fill);
    static COLORREF CurveColour(int curve);
    int m_iSelectedCurve = 0;
    bool m_bSelectedOnly = false;
    double m_dSamplesPerPixel = 1.0;
    std::array<std::vector<double>, 8> m_Curves;
    std::vector<uint32_t> m_Times;
    double m_dMin = -3.0;
    double m_dMax = 3.0;
    int m_iTextHeight = 10;
    int m_iFirst = 0;
    int m_iLast = 0;
    int m_iVisibleCount = 0;

private:
    COLORREF m_crScale = 0;
};

// The plug-in's value graph: one series of doubles, symmetric around 0 or
// auto-scaled.
class CDoubleGraph : public CBasicDrawItem {
public:
    explicit CDoubleGraph(CBasicTestControl* owner);
    void Draw(int count, const double* values, QPainter* dc, COLORREF colour);
    // The auto scale for the value range; returns its frame.
    controls::ScaleFrame DrawScale(QPainter* dc, double minimum, double maximum, int count);
    void DrawSymmetric(int count, const double* values, QPainter* dc, COLORREF colour);
    // The symmetric scale for the range; returns the step.
    double DrawSymmetricScale(QPainter* dc, double range, int count);
    bool m_bNoFrame = false;
    bool m_bSymmetric = true;
    double m_dScaleX = -1e9;
    double m_dScaleY = -1e9;
    bool m_bFixedRange = false;
    double m_dFixedMax = 0.0;
};

}  // namespace qln::optotune
