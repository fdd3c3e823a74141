// The 3-D panel with cut corners and the tab strips (along the top, along
// the bottom, and the camera tabs) of the camera adjustment controls.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "optotune/controls/DrawItem.h"

namespace qln::optotune {

class CDrawCutCornerRect : public CBasicDrawItem {
public:
    explicit CDrawCutCornerRect(CBasicTestControl* owner);
    void Draw(QPainter* dc);
    int m_iCorner = 0;
};

class CDrawTabs_Base : public CBasicDrawItem {
public:
    CDrawTabs_Base(CBasicTestControl* owner, int corner);
    void Draw(QPainter* dc);
    int m_iCorner;
};

class CDrawTabs_Top : public CBasicDrawItem {
public:
    CDrawTabs_Top(CBasicTestControl* owner, int count, int selected, int corner);
    void Draw(QPainter* dc);
    virtual bool SelectTabAt(unsigned flags, QPoint point);
    int m_iSelected;
    int m_iCount;
    int m_iCorner;
    std::unique_ptr<controls::GdiRect[]> m_pLabelRects;  // m_iCount entries, or none
    std::unique_ptr<std::string[]> m_pLabels;            // m_iCount entries, or none

private:
    // The arrays' length: a count raised later draws its extra tabs unlabelled.
    int m_iLabelCount = 0;
};

class CDrawTabs_Bottom : public CBasicDrawItem {
public:
    CDrawTabs_Bottom(CBasicTestControl* owner, int count, int selected, int corner);
    void Draw(QPainter* dc, COLORREF opening);
    virtual bool SelectTabAt(unsigned flags, QPoint point);
    int m_iSelected;
    int m_iCount;
    int m_iCorner;
    std::unique_ptr<controls::GdiRect[]> m_pLabelRects;
    std::unique_ptr<std::string[]> m_pLabels;

private:
    int m_iLabelCount = 0;
};

class CDrawCameraTabs : public CBasicDrawItem {
public:
    CDrawCameraTabs(CBasicTestControl* owner, int count, int selected, int corner);
    void Draw(QPainter* dc);
    virtual bool SelectTabAt(unsigned flags, QPoint point);
    int m_iSelected;
    int m_iCount;  // at most 8
    int m_iCorner;
    bool m_bTabsOnTop = true;
    bool m_bFillBackground = true;
    std::array<controls::GdiRect, 8> m_LabelRects{};
    bool m_bCameraLetters = false;
    std::array<std::string, 8> m_Labels;
};

}  // namespace qln::optotune
