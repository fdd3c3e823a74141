// The stitching sheet and the centimetre ruler (stitching_sheet.h).
#include "emulator/stitching_sheet.h"

#include <algorithm>
#include <cmath>

namespace qlnemu::optics {

namespace {

Rgb Scaled(const Rgb& c, double f) { return {c.r * f, c.g * f, c.b * f}; }

SheetShape Rect(double l, double t, double r, double b, Rgb ink, Rgb paper, const char* what) {
    SheetShape s;
    s.x0 = l, s.y0 = t, s.x1 = r, s.y1 = b;
    s.reflectance = ink, s.under = paper, s.what = what;
    return s;
}

}  // namespace

std::vector<SheetShape> CentimetreRulerShapes(const CentimetreRuler& ruler, Rgb ink, Rgb paper) {
    std::vector<SheetShape> out;
    if (!(ruler.length > 0) || !(ruler.lineThickness > 0) || !(ruler.markWidth > 0) || !(ruler.markLength > 0) ||
        !(ruler.inkSpread >= 0) || ruler.inkSpread >= ruler.markWidth)
        return out;
    if (ruler.withLine)
        out.push_back(Rect(ruler.left, ruler.lineTop, ruler.left + ruler.length, ruler.lineTop + ruler.lineThickness,
                           ink, paper, "ruler line"));
    const double centre = ruler.lineTop - ruler.markRise;
    const double top = centre - ruler.markLength / 2, bottom = centre + ruler.markLength / 2;
    // Marks whose left edges lie on the centimetres from the ruler's left end,
    // the last one still inside its length (a small tolerance for the count).
    const auto marks = static_cast<int>(std::floor((ruler.length - ruler.markWidth) / kCentimetreInch + 1e-9)) + 1;
    for (int k = 0; k < marks; ++k) {
        const double x = ruler.left + k * kCentimetreInch;
        if (ruler.inkSpread <= 0) {
            out.push_back(Rect(x, top, x + ruler.markWidth, bottom, ink, paper, "ruler mark"));
            continue;
        }
        // Layers of a share of the ink each, narrower one after the other: the
        // darkness rises in steps over the spread, half of it at the mark's edge.
        const Rgb layer{paper.r + (ink.r - paper.r) / kInkLayers, paper.g + (ink.g - paper.g) / kInkLayers,
                        paper.b + (ink.b - paper.b) / kInkLayers};
        for (int n = 0; n < kInkLayers; ++n) {
            const double in = ruler.inkSpread * ((n + 0.5) / kInkLayers - 0.5);
            out.push_back(Rect(x + in, top, x + ruler.markWidth - in, bottom, layer, paper, "ruler mark"));
        }
    }
    return out;
}

void CSheet::MakeStitching(CSheet& sheet, const SheetOptions& options, bool withLine, bool withDiagonals) {
    const double W = sheet.m_width;
    sheet.m_length = kStitchSheetLengthInch;
    sheet.m_paper = Scaled(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
    const Rgb black = Scaled(LabToRgb(options.label.black, 255.0), 1.0 / 255.0);
    const Rgb paper = sheet.m_paper;

    CentimetreRuler ruler;
    ruler.left = 0;
    ruler.lineTop = kStitchLineTopInch;
    ruler.length = W;
    ruler.lineThickness = kStitchLineThicknessInch;
    ruler.inkSpread = kStitchInkSpreadInch;
    ruler.withLine = withLine;
    sheet.m_shapes = CentimetreRulerShapes(ruler, black, paper);

    // One diagonal per camera boundary, falling to the right at 45 degrees,
    // and the slanted lines parallel to it below.
    const double pitch = options.cameraInch > 0 ? options.cameraInch : W;
    const double crossing = kStitchLineTopInch + kStitchDiagonalDropInch;
    for (int b = 1; withDiagonals && b * pitch < W - 1e-9; ++b) {
        for (int k = 0; k < kStitchSlantedLineCount; ++k) {
            SheetShape s;
            s.line = true;
            const double x = b * pitch;
            const double y = crossing + k * kStitchSlantedPitchInch;
            s.x0 = x - kStitchDiagonalHalfInch, s.y0 = y - kStitchDiagonalHalfInch;
            s.x1 = x + kStitchDiagonalHalfInch, s.y1 = y + kStitchDiagonalHalfInch;
            s.width = kStitchDiagonalWidthInch;
            s.reflectance = black, s.under = paper, s.what = k == 0 ? "diagonal" : "slanted line";
            sheet.m_shapes.push_back(s);
        }
    }

    const double rulerTop = kStitchLineTopInch - ruler.markRise - ruler.markLength / 2;
    const double slantedTop = crossing - kStitchDiagonalHalfInch - kStitchDiagonalWidthInch;
    sheet.m_areas = {
        {"Ruler", 0, W, rulerTop, kStitchLineTopInch + kStitchLineThicknessInch - rulerTop},
        {"SlantedLines", 0, W, slantedTop,
         2 * (kStitchDiagonalHalfInch + kStitchDiagonalWidthInch) +
             (kStitchSlantedLineCount - 1) * kStitchSlantedPitchInch},
        {"HorizontalLines", 0, W, kStitchLineTopInch, kStitchLineThicknessInch},
        {"Full", 0, W, 0, sheet.m_length},
    };
    // A worn sheet has lost its line, and with it the area of the line; a
    // sheet without diagonals has no slanted lines' area.
    if (!withLine) sheet.m_areas.erase(sheet.m_areas.begin() + 2);
    if (!withDiagonals) sheet.m_areas.erase(sheet.m_areas.begin() + 1);
    sheet.SortShapes();
}

bool IsFamilyGroup2(int family) {
    return family == 5 || family == 39 || (family >= 28 && family <= 30) || (family >= 40 && family <= 42) ||
           (family >= 49 && family <= 52);
}

CentimetreRuler LensRuler(double marksTop, double widthInch) {
    // The first mark half a centimetre in from the paper's edge: one at the
    // edge would merge with what lies beside the sheet.
    CentimetreRuler ruler;
    ruler.left = kCentimetreInch / 2;
    ruler.length = widthInch - ruler.left;
    ruler.lineThickness = kStitchLineThicknessInch;
    ruler.inkSpread = kStitchInkSpreadInch;
    ruler.lineTop = marksTop + ruler.markLength / 2 + ruler.markRise;
    return ruler;
}

void CSheet::MakeRuler(CSheet& sheet, const SheetOptions& options) {
    const double W = sheet.m_width;
    const double top = options.rulerTopInch > 0 ? options.rulerTopInch : kRulerSheetTopInch;
    sheet.m_length = top + kRulerSheetTailInch;
    sheet.m_paper = Scaled(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
    const Rgb black = Scaled(LabToRgb(options.label.black, 255.0), 1.0 / 255.0);
    sheet.m_shapes = CentimetreRulerShapes(LensRuler(top + kRulerMarksBelowTopInch, W), black, sheet.m_paper);
    sheet.m_areas = {{"Ruler", 0, W, top, kRulerAreaHeightInch}, {"Full", 0, W, 0, sheet.m_length}};
    sheet.SortShapes();
}

void CSheet::AddCalibrationRuler(CSheet& sheet) {
    const double W = sheet.m_width;
    const Rgb black = Scaled(LabToRgb(sheet.m_label.black, 255.0), 1.0 / 255.0);
    const auto shapes = CentimetreRulerShapes(
        LensRuler(kCalibrationRulerTopInch + kCalibrationRulerMarksBelowTopInch, W), black, sheet.m_paper);
    sheet.m_shapes.insert(sheet.m_shapes.end(), shapes.begin(), shapes.end());
    auto full = std::find_if(sheet.m_areas.begin(), sheet.m_areas.end(), [](const SheetArea& a) { return a.name == "Full"; });
    sheet.m_areas.insert(full, SheetArea{"Ruler", 0, W, kCalibrationRulerTopInch, kRulerAreaHeightInch});
}

}  // namespace qlnemu::optics
