// The rig's control with the real step pages: it records the pen of every
// text it is asked to draw, and the measuring thread's start; CScreenRig
// draws them on the real page as well.
#pragma once
#include <QColor>
#include <QPainter>

#include "ControlRig.h"

namespace controltest {

struct ColouredText {
    std::string text;
    QColor colour;
    int x, y;
};

class CPagesControle : public CRigControle {
public:
    using CRigControle::CRigControle;
    void RunStepHandler(StepHandler h) override
    {
        calls.push_back(std::string("Handler ") + StepHandlerName(h));
        CCameraAdjustmentControle::RunStepHandler(h);
    }
    void DrawTextAt(QPainter* dc, int x, int y, const std::string& text, int font, bool transparent, int width,
                    int align) override
    {
        CRigControle::DrawTextAt(dc, x, y, text, font, transparent, width, align);
        coloured.push_back({text, dc ? dc->pen().color() : QColor(), x, y});
    }
    // The measuring thread is the test's script unless realThread.
    void StartMeasuringThread(bool showNext) override
    {
        calls.push_back("StartMeasuringThread");
        if (realThread)
            CCameraAdjustmentControle::StartMeasuringThread(showNext);
    }
    bool realThread = false;
    std::vector<ColouredText> coloured;
};

// The step pages on the real page: composition, texts, buttons, markers
// and clicks are the control's own; the texts are still recorded.
class CScreenRig : public CPagesControle {
public:
    QPainter* PageDC() override { return CCameraAdjustmentControle::PageDC(); }
    void DropPageBitmap() override { CCameraAdjustmentControle::DropPageBitmap(); }
    void DrawMarkers() override { CCameraAdjustmentControle::DrawMarkers(); }
    void RedrawPage() override { CCameraAdjustmentControle::RedrawPage(); }
    void DrawButtons() override { CCameraAdjustmentControle::DrawButtons(); }
    void ShowStep() override { CCameraAdjustmentControle::ShowStep(); }
    void DrawStepTextLine(QPainter* dc, int part) override { CCameraAdjustmentControle::DrawStepTextLine(dc, part); }
    void DrawTextAt(QPainter* dc, int x, int y, const std::string& text, int font, bool transparent, int width,
                    int align) override
    {
        texts.push_back({x, y, text, font, transparent, width, align});
        CCameraAdjustmentControle::DrawTextAt(dc, x, y, text, font, transparent, width, align);
    }
    void OnLButtonDown(QPoint point) override { CCameraAdjustmentControle::OnLButtonDown(point); }
};

}  // namespace controltest
