// The tick and cross marks the scroll text control draws before its lines:
// outlined `thickness` times in black, filled with the colour. They belong
// with the button panels' drawing helpers; this header names the two the
// scroll text control needs.
#pragma once
#include "optotune/controls/DrawItem.h"

namespace qln::optotune {

void DrawTickInColour(CBasicTestControl* owner, QPainter* dc, int x, int y, int size, int thickness, COLORREF fill);
void DrawCrossInColour(CBasicTestControl* owner, QPainter* dc, int x, int y, int size, int thickness, COLORREF fill);

}  // namespace qln::optotune
