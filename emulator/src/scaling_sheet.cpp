// The scaling sheet (scaling_sheet.h).
#include "emulator/scaling_sheet.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <numbers>

#include "emulator/stitching_sheet.h"

namespace qlnemu::optics {

namespace {

Rgb Scaled(const Rgb& c, double f) { return {c.r * f, c.g * f, c.b * f}; }

}  // namespace

void CSheet::MakeScaling(CSheet& sheet, const SheetOptions& options) {
    const double W = sheet.m_width;
    const double first = kScalingFirstLineInch;
    const double second = first + kScalingLineDistanceInch;
    sheet.m_length = second + kScalingLineThicknessInch + kScalingTailInch;
    sheet.m_paper = Scaled(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
    const Rgb black = Scaled(LabToRgb(options.label.black, 255.0), 1.0 / 255.0);
    const Rgb paper = sheet.m_paper;
    // The lines' tops 467 mm apart: the distance of their middles as well.
    sheet.AddRect(0, first, W, kScalingLineThicknessInch, black, paper, "scaling line");
    sheet.AddRect(0, second, W, kScalingLineThicknessInch, black, paper, "scaling line");
    // The ruler's area lies as the suite's ruler window does: its marks
    // kRulerMarksBelowTopInch below its top.
    const double rulerTop = kScalingRulerMarksTopInch - kRulerMarksBelowTopInch;
    const auto ruler = CentimetreRulerShapes(LensRuler(kScalingRulerMarksTopInch, W), black, paper);
    sheet.m_shapes.insert(sheet.m_shapes.end(), ruler.begin(), ruler.end());
    sheet.m_areas = {
        {"HorizontalLines", 0, W, first, kScalingLineDistanceInch + kScalingLineThicknessInch},
        {"Ruler", 0, W, rulerTop, kRulerAreaHeightInch},
        {"Full", 0, W, 0, sheet.m_length},
    };
    sheet.SortShapes();
}

std::string ScalingDescriptionSection(const CSheet& sheet) {
    std::string text = "[SheetScaling]\nSheetName=Emulated scaling sheet\nPartNumber=Emulated\n";
    char line[160];
    for (const auto& a : sheet.Areas()) {
        std::snprintf(line, sizeof line, "%s=inch %.4f %.4f %.4f %.4f\n", a.name.c_str(), a.left, a.width, a.top,
                      a.height);
        text += line;
    }
    return text;
}

ScalingTruth ScalingTruthOf(double feedFactor, double skewDegreesPerMetre, double xLeft, double xRight, double base) {
    ScalingTruth t;
    t.yDeviationPercent = (feedFactor - 1.0) * 100.0;
    // Over the rulers' length the turn grows by the rate times 0.467 m; a
    // camera at x sees the second line (x - middle) x (tan of that growth)
    // later than the first.
    const double turn = skewDegreesPerMetre * (kScalingLineDistanceInch * 0.0254) * std::numbers::pi / 180.0;
    const double extra = (xRight - xLeft) * std::tan(turn) * feedFactor;
    t.skewDegreesPerMetre = base > 0 ? std::atan2(extra, base) * 180.0 / std::numbers::pi / 0.467 : 0.0;
    return t;
}

}  // namespace qlnemu::optics
