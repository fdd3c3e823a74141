// The base of the scan width, focus result and keyboard controls: a
// selection mode in which an inverting cross marker follows the mouse over
// the plot and a click in the plot reports a value to the owner's callback.
#pragma once
#include <array>
#include <functional>

#include "optotune/controls/DrawItem.h"

namespace qln::optotune {

class CSymbolTestControl : public CBasicTestControl {
public:
    using SelectCallback = std::function<void(int, int, int)>;
    explicit CSymbolTestControl(QWidget* parent = nullptr);
    ~CSymbolTestControl() override;

    void OnLButtonUp(unsigned flags, QPoint point) override;
    void OnMouseMove(unsigned flags, QPoint point) override;

    // Into the cached image (only while a drawing runs or the picture exists).
    void DrawSelectButton(QPoint centre, int size);
    // solid: a black cross; else an inverting one that a second draw at the
    // same point takes back.
    void DrawCrossMarker(QPoint point, bool solid);
    // The red result cross with a black outline drawn repeat times, each one
    // pixel wider; size is the arm unit in pixels.
    void DrawCrossMark(QPainter* dc, int x, int y, int size, int repeat);
    void SelectValues(int a, int b, int c);
    void SelectSingleValue(int v);

    controls::GdiRect m_rcSelectButton{0, 0, 0, 0};
    bool m_bMarkerShown = false;
    QPoint m_ptMarker{-1, -1};
    bool m_bSingleSelect = false;
    bool m_bSelecting = false;
    std::array<int, 3> m_aiSelected{-1, -1, -1};
    // 0 until a derived control offers selection: a click then reports (0, 0, 1).
    int m_iValueRange = 0;
    int m_iValueCount = 0;
    SelectCallback m_pfnSelect;

protected:
    // Runs fn with the painter of the cached image: the running drawing's, or
    // one of its own on the picture (false when there is none).
    bool WithImage(const std::function<void(QPainter&)>& fn);

private:
    void DrawCrossLines(QPainter& dc, int x, int y);
    void EraseMarker();
    static bool Inside(const controls::GdiRect& r, QPoint p);
};

}  // namespace qln::optotune
