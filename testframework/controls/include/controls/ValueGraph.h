// Value series as graphs: CDouble_Control plots up to 20 series, each around
// zero in a fixed range (the default), each autoscaled with a title, or as a
// legend in which a click switches a series on and off. CBasicDrawItem is
// the base of the controls' drawing items (a rectangle inside a control) and
// CDoubleGraph the item that draws one series with its frame, grid and axis
// labels.
#pragma once
#include <QPoint>

#include <array>
#include <string>
#include <vector>

#include "controls/BasicTestControl.h"
#include "controls/GraphScale.h"

namespace qln::controls {

struct CDoubleSeries {
    std::vector<double> m_pValues;
    int m_iCount = 0;  // values drawn: at most m_pValues.size()
    COLORREF m_crColor = 0;
    std::string m_strName;
    bool m_bVisible = true;
    // The values the series holds, as drawn.
    int DrawnCount() const { return std::max(0, std::min<int>(m_iCount, static_cast<int>(m_pValues.size()))); }
};

class CBasicDrawItem {
public:
    explicit CBasicDrawItem(CBasicTestControl* control) : m_pControl(control) {}
    virtual ~CBasicDrawItem() = default;
    // right and bottom are the last column and row.
    virtual void SetRect(int left, int top, int right, int bottom);
    virtual void SetPosition(int x, int y, int width, int height);
    // The area the item draws in: the whole control (a left of -1) or its rectangle.
    GraphArea Area() const;

    CBasicTestControl* m_pControl;
    int m_iLeft = -1;
    int m_iTop = -1;
    int m_iCx = 0;
    int m_iCy = 0;
};

class CDoubleGraph : public CBasicDrawItem {
public:
    explicit CDoubleGraph(CBasicTestControl* control);
    // One series with its own frame. Series of fewer than two values are not
    // drawn (the index scale divides by count - 1).
    void Draw(int count, const double* values, QPainter* dc, COLORREF colour);
    // The frame alone (box, grid, value labels and index axis) for count
    // indices and values from minimum to maximum, around zero when centred;
    // it sets the scales DrawCurve maps with, so that several series share
    // one box and one set of labels.
    void DrawFrame(int count, double minimum, double maximum, QPainter* dc);
    // One series in the frame drawn last; nothing for fewer than two values.
    void DrawCurve(int count, const double* values, QPainter* dc, COLORREF colour);
    void DrawScaleFrame(QPainter* dc, double minimum, double maximum, int first, int last, double& roundedMin,
                        double& roundedMax);
    void DrawCentered(int count, const double* values, QPainter* dc, COLORREF colour);
    void DrawCenteredFrame(QPainter* dc, double halfRange, int first, int last, double& roundedHalfRange);
    // Where a value lies vertically in the graph drawn last.
    int ValueY(double value) const;

    bool m_bCentered = true;
    double m_dScaleX = 0.0;
    double m_dScaleY = 0.0;
    bool m_bFixedRange = false;
    double m_dFixedRange = 0.0;
    double m_dRangeMin = 0.0;
    // The rounded minimum of the autoscaled frame drawn last.
    double m_dRoundedMin = 0.0;

private:
    void DrawCenteredScale(int count, double minimum, double maximum, QPainter* dc);
    void DrawAutoscale(int count, double minimum, double maximum, QPainter* dc);
    void DrawIndexAxis(QPainter* dc, const GraphArea& area, int first, int last);
    void DrawLabel(QPainter* dc, int x, int y, const std::string& text, unsigned align);
};

class CDouble_Control : public CBasicTestControl {
public:
    static constexpr int kMaxSeries = 20;
    explicit CDouble_Control(QWidget* parent = nullptr);

    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDblClk(unsigned buttons, QPoint point) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;
    virtual bool DrawCenteredGraphs(QPainter* dc, int width, int height);
    virtual bool DrawLegend(QPainter* dc);

    bool m_bUnused = false;
    bool m_bCenteredGraphs = true;
    bool m_bShowMean = true;
    std::array<CDoubleSeries, kMaxSeries> m_pSeries;
    int m_iSeriesCount = 0;
    std::string m_strTitle;
    int m_iView = 0;
    double m_dMarker = -1.0;

private:
    int SeriesCount() const { return std::clamp(m_iSeriesCount, 0, kMaxSeries); }
    // Every shown series that can be drawn, in one frame: the box filled and
    // labelled once for all of them (the longest series' indices and, unless
    // the graph has a fixed range, the range of all their values), then each
    // curve and its mean. False when no series is drawn.
    bool DrawSeries(QPainter* dc, CDoubleGraph& graph);
    void DrawMeanTick(QPainter* dc, const CDoubleSeries& series, const CDoubleGraph& graph);
};

}  // namespace qln::controls
