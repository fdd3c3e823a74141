// Drawn sheet pictures of the identification tests: a gray picture of paper
// with the calibration sheet's label drawn into it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "colourstitchlens/SheetBarCode.h"

namespace basiccaltest {

inline constexpr uint8_t kPaper = 225;
inline constexpr uint8_t kInk = 20;

// Draws the label's cells (cell x cell pixels each) with its top-left corner
// at (x, y) into a gray picture of width x lines bytes; what falls outside
// the picture is left out.
inline void DrawLabelInto(uint8_t* bytes, int width, int lines, const CSheetBarCode& code, int x, int y, int cell)
{
    for (int r = 0; r < CSheetBarCode::kRows; ++r)
        for (int c = 0; c < CSheetBarCode::kColumns; ++c) {
            const uint8_t v = code.m_iCell[r][c] < code.m_iThreshold ? kInk : kPaper;
            for (int yy = 0; yy < cell; ++yy)
                for (int xx = 0; xx < cell; ++xx) {
                    const int px = x + c * cell + xx;
                    const int py = y + r * cell + yy;
                    if (px >= 0 && py >= 0 && px < width && py < lines)
                        bytes[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)] = v;
                }
        }
}

// A version-8 label with a sheet ID and an IT8 name.
inline SheetLabelRecord TestLabel()
{
    SheetLabelRecord l;
    l.iVersion = 8;
    l.dWhiteLab[0] = 94.5;
    l.dWhiteLab[1] = 0.25;
    l.dWhiteLab[2] = 2.5;
    l.dBlackLab[0] = 17.0;
    l.dBlackLab[1] = 0.5;
    l.dBlackLab[2] = 1.0;
    l.wFlags = 0x10;
    l.iSheetIdSec = 0x2F4A1C3B;
    l.iSheetIdNo = 417;
    l.iSheetKind = 2;
    l.strIt8RefFile = "k31466xx.it8";
    return l;
}

}  // namespace basiccaltest
