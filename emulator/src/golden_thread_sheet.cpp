// The golden thread sheet (golden_thread_sheet.h): every dark module one
// rectangle on the paper, then the squares.
#include "emulator/golden_thread_sheet.h"

namespace qlnemu::optics {

namespace {

// Scaling white to 255 and dividing by it again gives channels as fractions, where 1.0 is full
// white.
Rgb Reflectance(const Lab& lab)
{
    const Rgb c = LabToRgb(lab, 255.0);
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0};
}

}  // namespace

// The offsets count from the code's top left corner, so the patch moves with the code.
GoldenThreadSquare Patch21Of(const GoldenThreadSheet& sheet, const Lab& colour)
{
    return {sheet.codeLeftInch + kPatch21RightInch, sheet.codeTopInch + kPatch21DownInch, kPatch21SideInch, colour};
}

void CSheet::MakeGoldenThread(CSheet& sheet, const SheetOptions& options)
{
    sheet.m_length = kGoldenThreadLengthInch;
    // Stands in when no spec is given; it is a named local because spec is a reference that must
    // stay valid to the end.
    const GoldenThreadSheet none;
    const GoldenThreadSheet& spec = options.goldenThread ? *options.goldenThread : none;
    sheet.m_paper = Reflectance(spec.paper);
    const Rgb paper = sheet.m_paper;
    const Rgb dark = Reflectance(spec.dark);
    sheet.m_areas = {{"Full", 0, sheet.m_width, 0, sheet.m_length}};
    const double m = spec.moduleInch;
    // Rows run down and columns right, and rows may differ in length. With 0.01 inch modules, r =
    // 2, c = 3 starts 0.03 right of and 0.02 below the corner.
    for (std::size_t r = 0; r < spec.modules.size(); ++r)
        for (std::size_t c = 0; c < spec.modules[r].size(); ++c)
            if (spec.modules[r][c] != 0)
                sheet.AddRect(spec.codeLeftInch + static_cast<double>(c) * m, spec.codeTopInch + static_cast<double>(r) * m,
                              m, m, dark, paper, "code module");
    for (const GoldenThreadSquare& square : spec.squares)
        sheet.AddRect(square.left, square.top, square.side, square.side, Reflectance(square.colour), paper, "patch");
    sheet.SortShapes();
}

}  // namespace qlnemu::optics
