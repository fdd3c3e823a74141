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

// The inked length of the rows [0, u) of rungs every p, h high from 0.
double OnceIntegrated(double u, double p, double h) {
    const double n = std::floor(u / p);
    return n * h + std::min(u - n * p, h);
}

}  // namespace

Rgb SlantedBand::Mean(double x0, double x1, double y0, double y1) const {
    x0 -= soften;
    x1 += soften;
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
    for (const Rungs& r : rungs) {
        const double across = Overlap(x0, x1, r.left, r.right);
        if (across <= 0 || r.pitch <= 0) continue;
        // Seen over the rows widened as the columns are, so their edges
        // along the paper ramp too.
        const double a = y0 - soften - top, b = y1 + soften - top;
        const double share = (OnceIntegrated(b, r.pitch, r.height) - OnceIntegrated(a, r.pitch, r.height)) / (b - a);
        ink += across * share * (y1 - y0);
    }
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

void CSheet::MakeStarTest(CSheet& sheet, const SheetOptions& options) {
    const double W = sheet.m_width, mid = W / 2;
    sheet.m_length = kStarTestSheetLengthInch;
    sheet.m_paper = Scale255(LabToRgb(options.label.white, 255.0));
    SlantedBand band;
    band.top = 0;
    band.height = sheet.m_length;
    // From the wide line's left edge: the solid column lies inside the band.
    band.left = mid - kStarTestFirstInch;
    band.right = mid + kStarTestLastInch;
    band.pitch = kStarTestPitchInch;
    band.width = kSlantedLineInch;
    band.soften = kStarTestSoftenInch;
    band.ground = sheet.m_paper;
    band.ink = Scale255(LabToRgb(options.label.black, 255.0));
    band.clear.emplace_back(mid - kStarTestFirstInch, mid + kStarTestFirstInch);
    band.solid.emplace_back(mid - kStarTestWideLineInch / 2, mid + kStarTestWideLineInch / 2);
    band.rungs.push_back({mid - kStarTestRungFarInch, mid - kStarTestRungNearInch, kStarTestRungPitchInch, kStarTestRungInch});
    sheet.m_slantedBands.push_back(std::move(band));
    sheet.m_areas = {{"Full", 0, W, 0, sheet.m_length}};
}

StarTestTruth StarTestTruthOf(const CarriageWobble& wobble, std::uint64_t lines) {
    StarTestTruth t;
    t.x.resize(static_cast<std::size_t>(lines));
    t.y.resize(static_cast<std::size_t>(lines));
    for (std::uint64_t i = 0; i < lines; ++i) {
        t.x[static_cast<std::size_t>(i)] = wobble.ColumnsAt(i);
        t.y[static_cast<std::size_t>(i)] = wobble.RowsAt(i);
    }
    return t;
}

double StarTestTruth::EvenRow(double row) const {
    if (y.empty()) return row;
    const double at = std::clamp(row, 0.0, static_cast<double>(y.size() - 1));
    const auto i = static_cast<std::size_t>(at);
    const double f = at - static_cast<double>(i);
    const double shift = i + 1 < y.size() ? y[i] + f * (y[i + 1] - y[i]) : y[i];
    return row + shift;
}

double StarTestTruth::SegmentValue(std::size_t first, std::size_t end) const {
    end = std::min(end, x.size());
    if (end < first + 2) return 0.0;
    // The wide line's drift: its sideways displacement averaged over 81 rows.
    std::vector<double> d(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const std::size_t a = i >= 40 ? i - 40 : 0, b = std::min(i + 41, x.size());
        double drift = 0;
        for (std::size_t k = a; k < b; ++k) drift += x[k];
        drift /= static_cast<double>(b - a);
        d[i - first] = x[i] - y[i] - drift;
    }
    // Less the least-squares line through the segment.
    const double n = static_cast<double>(d.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t k = 0; k < d.size(); ++k) {
        const double u = static_cast<double>(k);
        sx += u, sy += d[k], sxx += u * u, sxy += u * d[k];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), at0 = (sy - slope * sx) / n;
    double sq = 0;
    for (std::size_t k = 0; k < d.size(); ++k) {
        const double r = d[k] - at0 - slope * static_cast<double>(k);
        sq += r * r;
    }
    return 10 * sq / n;
}

}  // namespace qlnemu::optics
