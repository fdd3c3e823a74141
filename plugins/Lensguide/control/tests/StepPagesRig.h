// The rig's control with the real step pages: it records the pen of every
// text it is asked to draw, and the measuring thread's start.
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

}  // namespace controltest
