// The three-band scaling sheet (scaling2017_sheet.h).
#include "emulator/scaling2017_sheet.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "emulator/stitching_sheet.h"

namespace qlnemu::optics {

namespace {

Rgb Scaled(const Rgb& c, double f) { return {c.r * f, c.g * f, c.b * f}; }

}  // namespace

// A sheet width of zero or less means the full scanner width, and a wider sheet is cut to it, so
// the left edge never goes negative. Any kind other than left or right is centred: a 24 inch sheet
// on a 36 inch scanner starts at 0 (left), 12 (right) or 6.
Scaling2017Placement Scaling2017PlacementOf(SheetKind kind, double scannerInch, double sheetInch) {
    const double w = sheetInch > 0 ? std::min(sheetInch, scannerInch) : scannerInch;
    if (kind == SheetKind::Scaling2017Left) return {0.0, w};
    if (kind == SheetKind::Scaling2017Right) return {scannerInch - w, w};
    return {(scannerInch - w) * 0.5, w};
}

void CSheet::MakeScaling2017(CSheet& sheet, const SheetOptions& options) {
    const Scaling2017Placement place =
        Scaling2017PlacementOf(sheet.m_kind, sheet.m_width, options.scaling2017SheetInch);
    const double reference =
        options.scaling2017ReferenceInch > 0 ? options.scaling2017ReferenceInch : kScaling2017DefaultReferenceInch;
    const double first = kScaling2017FirstLineInch;
    const double second = first + reference;
    // Longer than the task's scan, which ends with an error at the medium's end.
    sheet.m_length = std::max(second + kScaling2017LineThicknessInch, kScaling2017ScanInch) + kScaling2017TailInch;
    sheet.m_paper = Scaled(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
    const Rgb black = Scaled(LabToRgb(options.label.black, 255.0), 1.0 / 255.0);
    const Rgb paper = sheet.m_paper;
    // The lines' tops `reference` apart: the distance of their middles as well.
    sheet.AddRect(place.left, first, place.width, kScaling2017LineThicknessInch, black, paper, "scaling line");
    sheet.AddRect(place.left, second, place.width, kScaling2017LineThicknessInch, black, paper, "scaling line");
    // The ticks stand on the base line: their lower ends touch its top.
    CentimetreRuler ruler = LensRuler(kScaling2017RulerTopInch, place.width);
    // The shift is added to the ruler's own left, which was laid out for the sheet's width alone;
    // it has to happen before the shapes are made from the ruler.
    ruler.left += place.left;
    ruler.markRise = ruler.markLength / 2;
    ruler.lineTop = kScaling2017RulerTopInch + ruler.markLength;
    const auto shapes = CentimetreRulerShapes(ruler, black, paper);
    sheet.m_shapes.insert(sheet.m_shapes.end(), shapes.begin(), shapes.end());
    // Each area is left, width, top, height. The first runs from the upper line's top to the lower
    // line's bottom, hence the extra line thickness; the ruler's ends at the lower edge of its
    // base line.
    sheet.m_areas = {
        {"HorizontalLines", place.left, place.width, first, reference + kScaling2017LineThicknessInch},
        {"Ruler", place.left, place.width, kScaling2017RulerTopInch,
         ruler.lineTop + ruler.lineThickness - kScaling2017RulerTopInch},
        {"Full", 0, sheet.m_width, 0, sheet.m_length},
    };
    sheet.SortShapes();
}

// Averages the cameras' scale errors, weighted by the inches of x0 to x1 each one covers. With 10
// inch cameras at 1 and 0 percent, 5 to 20 gives (5.05 + 10) / 15 = 1.0033, so about -0.33 at page
// scale 1: magnification counts as negative.
double Scaling2017HorizontalPercentOver(const OpticsConfig& config, double x0, double x1, double pageScale) {
    double inches = 0, magnified = 0;
    for (int c = 0; c < config.cameras; ++c) {
        // The first and last cameras have no outer limit, so parts of the span beyond the nominal
        // camera widths still count.
        const double from = c == 0 ? x0 : std::max(x0, c * config.cameraInch);
        const double to = c + 1 == config.cameras ? x1 : std::min(x1, (c + 1) * config.cameraInch);
        if (to <= from) continue;
        // A camera without an entry in the list counts as free of error.
        const double e = static_cast<std::size_t>(c) < config.xScaleErrorPercent.size()
                             ? config.xScaleErrorPercent[static_cast<std::size_t>(c)]
                             : 0.0;
        inches += to - from;
        magnified += (to - from) * (1.0 + e / 100.0);
    }
    // An empty or reversed span collects no inches and yields 0 instead of a division by zero.
    return inches > 0 ? (1.0 - magnified / inches * pageScale) * 100.0 : 0.0;
}

Scaling2017Truth Scaling2017TruthOf(double feedFactor, double skewDegreesPerMetre, double referenceInch) {
    Scaling2017Truth t;
    t.verticalPercent = (feedFactor - 1.0) * 100.0;
    // Over the reference the turn grows by the rate times its length in metres.
    const double turn = skewDegreesPerMetre * (referenceInch * 0.0254) * std::numbers::pi / 180.0;
    // At 0.5 degrees per metre, 40 inches (1.016 m) turn by 0.508 degrees, a slope of about
    // 0.00887 at feed factor 1.
    t.skewInchPerInchOfX = std::tan(turn) * feedFactor;
    return t;
}

}  // namespace qlnemu::optics
