// The view in which the test dialogs show a scanned picture: the visible part
// at a zoom factor, moved with two scroll bars the owner attaches, zoomed in
// with a left click and out with a right click. A second instance can be the
// overview of a main view: position and colour under the mouse, a thumbnail
// with the visible rectangle in red, and the block differences around the
// camera overlap.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "controls/BasicTestControl.h"
#include "controls/PictureViewMath.h"

class CPicture;
class QScrollBar;

namespace qln::controls {

class CPictureView_Control : public CBasicTestControl {
public:
    using Callback = std::function<void(int, int)>;

    explicit CPictureView_Control(QWidget* parent = nullptr);
    ~CPictureView_Control() override;

    void PrintContent(QPainter* dc, int copyIndex) override;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDblClk(unsigned buttons, QPoint point) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;
    void OnLButtonUp(unsigned buttons, QPoint point) override;
    void OnMouseMove(unsigned buttons, QPoint point) override;
    void OnRButtonDblClk(unsigned buttons, QPoint point) override;
    void OnRButtonDown(unsigned buttons, QPoint point) override;
    void OnRButtonUp(unsigned buttons, QPoint point) override;

    // The picture is not owned and must outlive the view's use of it.
    void SetPicture(CPicture* picture);
    // Place the bars below and right of the control (same parent); the owner
    // forwards their actions (ForwardScrollBar does that for it).
    void SetHorzScrollBar(QScrollBar* bar);
    void SetVertScrollBar(QScrollBar* bar);
    void UpdateScrollBars();
    void FitView();
    void HandleHorzScroll(int request, int position, QScrollBar* bar);
    void HandleVertScroll(int request, int position, QScrollBar* bar);
    bool PW_MakeDC(QPainter* dc);

    void GetCentre(double& x, double& y) const
    {
        x = m_dCentreX;
        y = m_dCentreY;
    }
    void SetCentreX(double x) { m_dCentreX = x; }
    void SetCentreY(double y) { m_dCentreY = y; }
    double GetZoom() const { return m_dZoom; }
    void GetMousePicturePosition(double& x, double& y) const;
    void ClientToCentreOffset(QPoint point, double& dx, double& dy) const;
    void GetPictureSize(int& width, int& height) const;
    // left, top, right, bottom: the picture columns and rows shown.
    GdiRect GetVisibleRect() const;
    void GetShownPixel(int x, int y, int& r, int& g, int& b) const;
    void RedrawOverview();
    void SetCallback(Callback callback);
    void InvokeCallback(int a, int b);

    // Makes this control the overview of main (and main's overview this).
    void AttachAsOverview(CPictureView_Control* main);
    bool IsHorzBarShown() const { return m_bHorzBarShown; }
    bool IsVertBarShown() const { return m_bVertBarShown; }

    CPicture* m_pPicture = nullptr;
    CPicture* m_pAltPicture = nullptr;
    bool m_bShowAlt = false;
    bool m_bShowMatchGrid = false;
    int m_iPresetCentreX = -1;
    int m_iPresetCentreY = -1;
    bool m_bOverviewMode = false;
    CPictureView_Control* m_pOverview = nullptr;
    CPictureView_Control* m_pMainView = nullptr;
    QPoint m_ptMouse{100, 100};
    bool m_bButtonDown = false;
    QPoint m_ptDown{0, 0};
    bool m_bDragValid = false;
    GdiRect m_rcDrag{0, 0, 0, 0};
    QScrollBar* m_pVertScrollBar = nullptr;
    QScrollBar* m_pHorzScrollBar = nullptr;
    bool m_bHorzBarShown = true;
    bool m_bVertBarShown = true;
    int m_iPicHeight = -10000;
    int m_iPicWidth = -10000;
    double m_dZoom = 1.0;
    double m_dCentreX = -5000.0;
    double m_dCentreY = -5000.0;
    int m_iPresetZoom = 1;

private:
    const CPicture* ShownPicture() const;
    void DrawPicture(QImage& target, int width, int height);
    void DrawOverview(QPainter* dc, int width, int height);
    void DrawMatchGrid(QPainter* dc, const CPicture& picture, int row, int width, int height);
    void ApplyBar(QScrollBar* bar, const view::BarSetting& setting);
    void HandleScroll(bool horizontal, int request, int position, QScrollBar* bar);

    Callback m_pfnCallback;
    bool m_bHaveHeader = false;
    // Overview: the thumbnail band as first drawn, and what it was drawn for.
    QImage m_pOverviewCache;
    bool m_bOverviewCacheValid = false;
    std::vector<int> m_columns;
    std::vector<int> m_rows;
    std::vector<int64_t> m_offsets;
};

// Connects a scroll bar's actions to the view's scroll handling, as the
// owning dialog forwards scroll messages.
void ForwardScrollBar(QScrollBar* bar, CPictureView_Control* view, bool horizontal);

}  // namespace qln::controls
