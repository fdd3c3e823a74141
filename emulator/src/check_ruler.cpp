// The check sheet's millimetre ruler and vibration target, and the lateral
// chromatic aberration of the cameras (optical_model.h).
//
// The ruler is a line across the width with a tick every millimetre above
// it: the lateral chromatic aberration measurement finds each tick's centre
// column and the line's centre row below it in every colour. The vibration
// target below the ruler is a row of 45-degree segments: the vibration
// analysis follows one of them column by column, and the carriage wobble
// (carriage_wobble.h) shows along it as a wobble of its centre rows. The
// target's edges fade over a few thousandths of an inch, as a printed line
// does through the optics, so that a centre row found between two pixels is
// where the line is.
#include <algorithm>
#include <cmath>

#include "emulator/optical_model.h"

namespace qlnemu::optics {

namespace {

constexpr int kFadeSteps = 6;

Rgb Mix(const Rgb& paper, const Rgb& ink, double share) {
    return {paper.r + (ink.r - paper.r) * share, paper.g + (ink.g - paper.g) * share,
            paper.b + (ink.b - paper.b) * share};
}

// The value of a camera's per-colour pair at a place along it.
double EndsAt(const std::vector<std::array<std::array<double, 2>, 3>>& table, int camera, int colour, double at) {
    const auto c = static_cast<std::size_t>(camera);
    if (camera < 0 || c >= table.size() || colour < 0 || colour > 2) return 0.0;
    const auto& ends = table[c][static_cast<std::size_t>(colour)];
    const double t = std::clamp(at, 0.0, 1.0);
    return ends[0] + (ends[1] - ends[0]) * t;
}

}  // namespace

void CSheet::AddCheckRuler(CSheet& sheet, const Rgb& paper, const Rgb& black) {
    const double W = sheet.m_width;
    sheet.AddRect(0, kCheckRulerLineTopInch, W, kCheckRulerLineInch, black, paper, "ruler line");
    const double pitch = 1.0 / 25.4;
    for (double x = kCheckRulerFirstTickInch; x + kCheckRulerTickWidthInch < W; x += pitch)
        sheet.AddRect(x - kCheckRulerTickWidthInch / 2, kCheckRulerTickTopInch, kCheckRulerTickWidthInch,
                      kCheckRulerTickBottomInch - kCheckRulerTickTopInch, black, paper, "ruler tick");
    // The vibration target: nested lines of one centre line, each adding a
    // share of the ink, make edges that fade from paper to ink.
    const Rgb step = Mix(paper, black, 1.0 / kFadeSteps);
    for (double x = 0; x < W; x += kCheckVibrationSegmentInch) {
        const double end = std::min(x + kCheckVibrationSegmentInch, W);
        for (int j = 0; j < kFadeSteps; ++j) {
            SheetShape s;
            s.line = true;
            s.x0 = x;
            s.y0 = kCheckVibrationTopInch;
            s.x1 = end;
            s.y1 = kCheckVibrationTopInch + (end - x);
            s.width = kCheckVibrationLineInch - kCheckVibrationFadeInch +
                      2 * kCheckVibrationFadeInch * (j + 0.5) / kFadeSteps;
            s.reflectance = step;
            s.under = paper;
            s.what = "vibration target";
            sheet.m_shapes.push_back(s);
        }
    }
}

double COpticalModel::LateralOffsetInch(int camera, int colour, double at) const {
    return EndsAt(m_config.lateralOffsetInch, camera, colour, at);
}

double COpticalModel::PlaneOffsetInch(int camera, int colour, double at) const {
    return EndsAt(m_config.planeOffsetInch, camera, colour, at);
}

bool COpticalModel::HasColourOffsets(int camera) const {
    for (const auto* table : {&m_config.lateralOffsetInch, &m_config.planeOffsetInch}) {
        const auto c = static_cast<std::size_t>(camera);
        if (camera < 0 || c >= table->size()) continue;
        for (const auto& ends : (*table)[c])
            if (ends[0] != 0 || ends[1] != 0) return true;
    }
    return false;
}

double COpticalModel::LargestColourOffsetInch(int camera) const {
    double largest = 0;
    const auto c = static_cast<std::size_t>(camera);
    for (const auto* table : {&m_config.lateralOffsetInch, &m_config.planeOffsetInch})
        if (camera >= 0 && c < table->size())
            for (const auto& ends : (*table)[c]) largest = std::max({largest, std::fabs(ends[0]), std::fabs(ends[1])});
    return largest;
}

}  // namespace qlnemu::optics
