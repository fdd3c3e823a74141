// The check sheet of the check tasks, and the focus and noise the cameras
// see it with (optical_model.h).
//
// The sheet carries the areas Focus, WhitePatch, BlackPatch, GrayBars,
// HorizontalLines, Ruler and SlantedLines and a label with the white and the
// black level. The Focus area is a grating of fine stripes across the whole
// width, the SlantedLines area 45-degree lines across it (slanted_lines.h);
// the other areas are drawn by the checks that use them (the white
// patch is the paper, the black patch printed black).
//
// The grating is seen through a Gaussian point-spread function: its square
// wave is a sum of odd harmonics, each damped by exp(-2 pi^2 k^2 sigma^2 /
// p^2) and averaged over the pixel's footprint, so a line is exact up to the
// harmonics left out (their share falls with 1/k^2) and needs no convolution.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "emulator/horizontal_lines_sheet.h"
#include "emulator/optical_model.h"
#include "emulator/slanted_lines.h"

namespace qlnemu::optics {

namespace {

Rgb Scaled(const Rgb& c, double f) { return {c.r * f, c.g * f, c.b * f}; }

// Harmonics beyond this damping, or beyond this order, are left out.
constexpr double kSmallestHarmonic = 1e-6;
constexpr int kHighestHarmonic = 63;

}  // namespace

void CSheet::MakeCheck(CSheet& sheet, const SheetOptions& options) {
    const double W = sheet.m_width;
    sheet.m_length = kCheckSheetLengthInch;
    sheet.m_paper = Scaled(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
    const Rgb black = Scaled(LabToRgb(options.label.black, 255.0), 1.0 / 255.0);
    const Rgb paper = sheet.m_paper;
    sheet.m_areas = {
        {"BarCode", W - 3.7, 2.9, 1.5, 1.7},
        {"Focus", 0, W, 4.0, 1.0},
        {"WhitePatch", 0, W, 6.0, 3.0},
        {"BlackPatch", 0, W, 9.5, 2.0},
        {"GrayBars", 0, W, 12.0, 2.0},
        {"HorizontalLines", 0, W, kHorizontalLinesTopInch, kHorizontalLinesInch},
        {"Ruler", 0, W, kCheckRulerAreaTopInch, kCheckRulerAreaInch},
        {"SlantedLines", 0, W, kCheckSlantedTopInch, kCheckSlantedInch},
        {"Full", 0, W, 0, sheet.m_length},
    };
    FocusGrating grating;
    grating.top = 4.0;
    grating.height = 1.0;
    grating.bright = paper;
    grating.dark = black;
    sheet.m_grating = grating;
    sheet.AddRect(0, 9.5, W, 2.0, black, paper, "black patch");
    // The SlantedLines area: 45-degree lines across the whole width (slanted_lines.h).
    SlantedBand slanted;
    slanted.top = kCheckSlantedTopInch;
    slanted.height = kCheckSlantedInch;
    slanted.left = 0;
    slanted.right = W;
    slanted.pitch = kSlantedPitchInch;
    slanted.width = kSlantedLineInch;
    slanted.ground = paper;
    slanted.ink = black;
    sheet.m_slantedBands.push_back(slanted);
    // The three gray bars of the GrayBars area, across the width on paper.
    for (int k = 0; k < kCheckGrayBarCount; ++k) {
        const Rgb bar = Scaled(LabToRgb({kCheckGrayBarLightness[k], 0, 0}, 255.0), 1.0 / 255.0);
        sheet.AddRect(0, kCheckGrayBarsTopInch + k * (kCheckGrayBarInch + kCheckGrayBarGapInch), W, kCheckGrayBarInch,
                      bar, paper, "gray bar");
    }
    // The Ruler area's millimetre ruler and the vibration target below it.
    AddCheckRuler(sheet, paper, black);
    // The two lines of the HorizontalLines area (horizontal_lines_sheet.h).
    AddHorizontalLines(sheet, black, paper);
    // The label where the calibration sheet has it, with the same cells.
    std::string error;
    WriteLabelCells(options.label, sheet.m_cells, error);
    sheet.m_labelX = W - 3.45;
    sheet.m_labelY = 1.75;
    for (int r = 0; r < kLabelRows; ++r)
        for (int c = 0; c < kLabelCells; ++c)
            if (sheet.m_cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                sheet.AddRect(sheet.m_labelX + c * kLabelCellInch, sheet.m_labelY + r * kLabelCellInch, kLabelCellInch,
                              kLabelCellInch, black, paper, "label cell");
    sheet.SortShapes();
}

double COpticalModel::BlurInch(int camera, int colour, double at) const {
    const auto c = static_cast<std::size_t>(camera);
    if (camera < 0 || colour < 0 || colour > 2) return 0.0;
    const double t = std::clamp(at, 0.0, 1.0);
    double sigma = 0.0;
    if (c < m_config.blurInch.size()) {
        const auto& ends = m_config.blurInch[c][static_cast<std::size_t>(colour)];
        sigma = std::max(0.0, ends[0] + (ends[1] - ends[0]) * t);
    }
    if (c < m_config.blurDipInch.size()) {
        const auto& dip = m_config.blurDipInch[c];
        if (dip.width > 0.0 && std::abs(t - dip.at) <= dip.width / 2) sigma = std::max(sigma, dip.blurInch);
    }
    return sigma;
}

double COpticalModel::NoiseFactor(int camera) const {
    const auto c = static_cast<std::size_t>(camera);
    return camera >= 0 && c < m_config.noiseFactor.size() ? m_config.noiseFactor[c] : 1.0;
}

double COpticalModel::GratingMean(const FocusGrating& grating, int colour, double x0, double x1, double sigma) {
    const double bright = grating.bright[colour], dark = grating.dark[colour];
    const double mean = (bright + dark) / 2, half = (bright - dark) / 2;
    if (!(grating.period > 0)) return mean;
    const double omega = 2 * std::numbers::pi / grating.period;
    const double width = x1 - x0;
    const double damping = 2 * std::numbers::pi * std::numbers::pi * sigma * sigma / (grating.period * grating.period);
    // cos(k theta) and sin(k theta) of the odd k by the recurrence over 2 theta.
    const double t0 = omega * x0, t1 = omega * x1;
    const double c20 = std::cos(2 * t0), c21 = std::cos(2 * t1);
    double cPrev0 = std::cos(t0), c0 = cPrev0, cPrev1 = std::cos(t1), c1 = cPrev1;
    double sPrev0 = -std::sin(t0), s0 = -sPrev0;
    double sum = 0;
    for (int k = 1; k <= kHighestHarmonic; k += 2) {
        const double g = std::exp(-damping * k * k);
        if (g < kSmallestHarmonic) break;
        // The footprint's mean of sin(k theta); a footprint of no width: its value.
        sum += width > 0 ? g / k * (c0 - c1) / (k * omega * width) : g / k * s0;
        const double cNext0 = 2 * c20 * c0 - cPrev0, cNext1 = 2 * c21 * c1 - cPrev1;
        const double sNext0 = 2 * c20 * s0 - sPrev0;
        cPrev0 = c0, c0 = cNext0, cPrev1 = c1, c1 = cNext1, sPrev0 = s0, s0 = sNext0;
    }
    return mean + half * 4 / std::numbers::pi * sum;
}

double COpticalModel::GratingContrast(int camera, int colour, double at, int dpi, double* worstPhase) const {
    if (worstPhase) *worstPhase = 0.0;
    if (!m_sheet || dpi <= 0 || colour < 0 || colour > 2) return 0.0;
    const FocusGrating* grating = m_sheet->Grating();
    // The line pattern's stripes lie a pitch apart: a grating of their duty.
    const StripeBand* band = !grating && m_sheet->Kind() == SheetKind::LinePattern && !m_sheet->StripeBands().empty()
                                 ? &m_sheet->StripeBands().front()
                                 : nullptr;
    if (band && band->stripes.size() < 3) band = nullptr;
    if (!grating && !band) return 0.0;
    const double range = grating ? grating->bright[colour] - grating->dark[colour] : band->ground[colour] - band->ink[colour];
    // A period in the band's middle, away from the sheet's edges.
    const double period = grating ? grating->period : band->stripes[1].first - band->stripes[0].first;
    const double origin = grating ? 0.0 : band->stripes[band->stripes.size() / 2].first;
    if (!(range > 0) || !(period > 0)) return 0.0;
    const double sigma = BlurInch(camera, colour, at), pixel = 1.0 / dpi;
    auto mean = [&](double x) {
        return grating ? GratingMean(*grating, colour, x, x + pixel, sigma) : StripeMean(*band, colour, x, x + pixel, sigma);
    };
    double lo = 1e9, hi = -1e9;
    constexpr int kPhases = 64;
    for (int i = 0; i < kPhases; ++i) {
        const double v = mean(origin + period * i / kPhases);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (worstPhase) {
        // A period holds at least this many whole pixels of the row.
        const int held = std::max(static_cast<int>(std::floor(period / pixel + 1e-9)), 1);
        double lowestHigh = 1e9, highestLow = -1e9;
        constexpr int kOffsets = 64;
        for (int i = 0; i < kOffsets; ++i) {
            const double from = origin + period * i / kOffsets;
            double h = -1e9, l = 1e9;
            for (int j = 0; j < held; ++j) {
                const double v = mean(from + j * pixel);
                h = std::max(h, v);
                l = std::min(l, v);
            }
            lowestHigh = std::min(lowestHigh, h);
            highestLow = std::max(highestLow, l);
        }
        *worstPhase = std::max(lowestHigh - highestLow, 0.0) / range;
    }
    return (hi - lo) / range;
}

}  // namespace qlnemu::optics
