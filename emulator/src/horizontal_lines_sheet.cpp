// The HorizontalLines area of the check sheet and the measuring sheet that is
// the check sheet turned by 90 degrees (horizontal_lines_sheet.h).
#include "emulator/horizontal_lines_sheet.h"

namespace qlnemu::optics {

namespace {

Rgb Scaled(const Rgb& c, double f) { return {c.r * f, c.g * f, c.b * f}; }

}  // namespace

void CSheet::AddHorizontalLines(CSheet& sheet, Rgb black, Rgb paper) {
    const double W = sheet.m_width;
    sheet.AddRect(0, kHorizontalLinesTopInch, W, kHorizontalLineThicknessInch, black, paper, "horizontal line");
    sheet.AddRect(0, kHorizontalLinesTopInch + kHorizontalLinesInch - kHorizontalLineThicknessInch, W,
                  kHorizontalLineThicknessInch, black, paper, "horizontal line");
}

void CSheet::MakeCheckTurned(CSheet& sheet, const SheetOptions& options) {
    const double W = sheet.m_width;
    // The check sheet as wide as the scanner, turned: as long as that.
    sheet.m_length = W;
    sheet.m_paper = Scaled(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
    const Rgb black = Scaled(LabToRgb(options.label.black, 255.0), 1.0 / 255.0);
    // The sheet lies centred across the scanner: the area's middle on the
    // scanner's middle.
    const double left = (W - kHorizontalLinesInch) / 2;
    sheet.m_areas = {
        {"HorizontalLines", left, kHorizontalLinesInch, 0, W},
        {"Full", 0, W, 0, W},
    };
    sheet.AddRect(left, 0, kHorizontalLineThicknessInch, W, black, sheet.m_paper, "turned line");
    sheet.AddRect(left + kHorizontalLinesInch - kHorizontalLineThicknessInch, 0, kHorizontalLineThicknessInch, W, black,
                  sheet.m_paper, "turned line");
    sheet.SortShapes();
}

}  // namespace qlnemu::optics
