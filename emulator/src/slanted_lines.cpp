// The 45-degree lines of the movement checks and the stop-start sheet
// (slanted_lines.h).
//
// With u = x + y - phase, ink is where u mod pitch < width. Over a footprint
// [x0, x1) x [y0, y1) the inked area is the double integral of that
// indicator, which is a second difference of its twice-integrated form H(u):
// H(x1 + y1) - H(x0 + y1) - H(x1 + y0) + H(x0 + y0), exact and cheap at any
// place of the sheet.
#include "emulator/slanted_lines.h"

#include <algorithm>
#include <cmath>

namespace qlnemu::optics {

namespace {

Rgb Mix(const Rgb& a, const Rgb& b, double share) {
    return {a.r + (b.r - a.r) * share, a.g + (b.g - a.g) * share, a.b + (b.b - a.b) * share};
}

// The integral of the integral of the ink indicator from 0 to u (u >= 0 or
// not: the periodic form holds for negative u as well with floor).
double TwiceIntegrated(double u, double p, double d) {
    const double n = std::floor(u / p);
    const double r = u - n * p;
    // Each whole period k adds k d p + d^2 / 2 + d (p - d).
    const double whole = d * p * n * (n - 1) / 2 + n * (d * d / 2 + d * (p - d));
    const double part = n * d * r + (r < d ? r * r / 2 : d * d / 2 + d * (r - d));
    return whole + part;
}

Rgb Scale255(const Rgb& c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0}; }

double Overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

}  // namespace

Rgb SlantedBand::Mean(double x0, double x1, double y0, double y1) const {
    if (x1 <= x0) x1 = x0 + 1e-9;
    if (y1 <= y0) y1 = y0 + 1e-9;
    const double area = (x1 - x0) * (y1 - y0);
    const double p = pitch > 0 ? pitch : 1.0, d = std::clamp(width, 0.0, p);
    // The lines' share of a part [a, b) of the footprint's columns.
    auto lines = [&](double a, double b) {
        if (b <= a) return 0.0;
        auto H = [&](double u) { return TwiceIntegrated(u - phase, p, d); };
        return H(b + y1) - H(a + y1) - H(b + y0) + H(a + y0);
    };
    // The lines inside [left, right), less the clear columns, plus the solid
    // columns (which lie inside clear ones).
    const double lo = std::max(x0, left), hi = std::min(x1, right);
    double ink = lo < hi ? lines(lo, hi) : 0.0;
    for (const auto& [a, b] : clear) ink -= lines(std::max(a, lo), std::min(b, hi));
    for (const auto& [a, b] : solid) ink += Overlap(x0, x1, a, b) * (y1 - y0);
    return Mix(ground, this->ink, std::clamp(ink / area, 0.0, 1.0));
}

const SlantedBand* CSheet::SlantedBandAt(double y0, double y1) const {
    for (const SlantedBand& band : m_slantedBands)
        if (y1 > band.top && y0 < band.top + band.height) return &band;
    return nullptr;
}

void CSheet::MakeStopStart(CSheet& sheet, const SheetOptions& options) {
    const double W = sheet.m_width;
    sheet.m_length = kStopStartSheetLengthInch;
    sheet.m_paper = Scale255(LabToRgb(options.label.white, 255.0));
    SlantedBand band;
    band.top = 0;
    band.height = sheet.m_length;
    band.left = 0;
    band.right = W;
    band.pitch = kSlantedPitchInch;
    band.width = kSlantedLineInch;
    band.ground = sheet.m_paper;
    band.ink = Scale255(LabToRgb(options.label.black, 255.0));
    const double ref = StopStartReferenceX(W);
    band.clear.emplace_back(ref - kStopStartClearInch, ref + kStopStartClearInch);
    band.solid.emplace_back(ref - kStopStartReferenceInch / 2, ref + kStopStartReferenceInch / 2);
    sheet.m_slantedBands.push_back(std::move(band));
    sheet.m_areas = {{"Full", 0, W, 0, sheet.m_length}};
}

}  // namespace qlnemu::optics
