// The golden thread sheet of the optical model (SheetKind::GoldenThread): a
// light sheet with a bitmap element (a module matrix the test gives, printed
// dark and light at a module size, as a QR code is) and squares of given
// L*a*b* colours, patch 21 among them at its place beside the code.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/optical_model.h"

namespace qlnemu::optics {

// Patch 21 lies this far right of and below the code's top-left corner, with
// this side (inch).
inline constexpr double kPatch21RightInch = 2.06;
inline constexpr double kPatch21DownInch = 0.318;
inline constexpr double kPatch21SideInch = 0.22;
inline constexpr double kGoldenThreadLengthInch = 17.0;

struct GoldenThreadSquare {
    double left = 0, top = 0, side = 0;  // inch on the sheet
    Lab colour;
};

struct GoldenThreadSheet {
    // Row by row, non-zero: a dark module.
    std::vector<std::vector<std::uint8_t>> modules;
    double codeLeftInch = 0, codeTopInch = 0;  // the matrix' top-left corner on the sheet
    double moduleInch = 1.0 / 60.0;
    Lab dark{5, 0, 0};
    Lab paper{95, 0, 0};
    std::vector<GoldenThreadSquare> squares;
};

// Patch 21 of a colour at its place from the code of `sheet`.
GoldenThreadSquare Patch21Of(const GoldenThreadSheet& sheet, const Lab& colour);

}  // namespace qlnemu::optics
