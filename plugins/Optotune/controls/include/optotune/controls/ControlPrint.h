// The printed picture of a control: the control drawn into a 24-bit image
// of its size and scaled smoothly onto the printer page, under the
// control's header lines when it has them.
#pragma once
#include "optotune/controls/DrawItem.h"

namespace qln::optotune {

// withHeader: the lines of the control's m_pTextArray first, and a picture
// not limited to the page's height (the keyboard); otherwise the picture
// alone, at most as high as the page's printable height.
void PrintControlPicture(CBasicTestControl* control, QPainter* dc, bool withHeader);

}  // namespace qln::optotune
