// The small result symbols of the test controls: tick, cross, ring, play
// triangle and arrows, drawn with the pens of the control they belong to.
#pragma once
#include "controls/BasicTestControl.h"

namespace qln::controls {

class CSymbolPainter {
public:
    explicit CSymbolPainter(CBasicTestControl* control) : m_pControl(control) {}
    // kind 1..12 (see the table in the source); colour 0 is the kind's
    // default; size and count grow the symbol. Other kinds draw nothing.
    void DrawTestSymbol(int kind, QPainter* dc, int x, int y, int size, int count, COLORREF colour);
    static COLORREF DefaultColour(int kind);

    void DrawTickSymbol(QPainter* dc, int x, int y, int size, int count, COLORREF colour);
    void DrawCrossSymbol(QPainter* dc, int x, int y, int size, int count, COLORREF colour);
    void DrawRingSymbol(QPainter* dc, int x, int y, COLORREF colour);
    void DrawPlaySymbol(QPainter* dc, int x, int y, int size, int count, COLORREF colour);
    void DrawArrowSymbol(int kind, QPainter* dc, int x, int y, int size, int count, COLORREF colour);

private:
    CBasicTestControl* m_pControl;
};

}  // namespace qln::controls
