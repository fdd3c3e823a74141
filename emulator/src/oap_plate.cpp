#include "emulator/oap_plate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qlnemu::oap {

namespace {

constexpr double kZoneMm = 12.7;
constexpr double kBarMm = 1.5;
constexpr double kRampPixels = 4.0;  // the blur of every dark line's edges
constexpr double kFineLineMm = 0.2;
constexpr double kFineRampPixels = 2.0;
constexpr double kMarkOffsets[2] = {100.0 / 600.0, 200.0 / 600.0};  // inch from a log window's start

double Px(double mm, int dpi) { return mm * dpi / 25.4; }

// 1 inside [a, b], falling linearly to 0 over the ramp on either side.
double Coverage(double x, double a, double b, double ramp = kRampPixels)
{
    if (x >= a && x <= b)
        return 1.0;
    const double d = x < a ? a - x : x - b;
    return d >= ramp ? 0.0 : 1.0 - d / ramp;
}

}  // namespace

double GroupCentre(int camera, int group, int cameraPixels)
{
    return camera * static_cast<double>(cameraPixels) + cameraPixels * (2.0 * group + 1.0) / 6.0;
}

double COapMotors::RunTravel(const MotorOptions& m, double ms)
{
    const double t = std::max(0.0, ms - m.responseDelayMs) / 1000.0;
    const double way = m.pixelsPerSecond * t;
    return way - 2.0 * std::min(way, std::max(m.overshoot, 0.0));
}

void COapMotors::Command(int camera, int qualifier, std::int32_t distance, std::uint64_t nowMs,
                         const OapPlateSettings& settings)
{
    if (camera < 0 || camera >= kMaxCameras)
        return;
    MotorState& s = m_state[static_cast<size_t>(camera)];
    const MotorOptions& m = settings.motors[static_cast<size_t>(camera)];
    if (s.running != 0) {
        // The run so far ends here, the after-run follows it.
        if (!m.stuck && nowMs > s.sinceMs)
            s.travel += s.running * RunTravel(m, static_cast<double>(nowMs - s.sinceMs));
        if (!m.stuck)
            s.travel += s.running * m.afterRun;
        s.running = 0;
    }
    if (qualifier == 1 || qualifier == 2) {
        s.running = qualifier == 1 ? 1 : -1;
        s.sinceMs = nowMs;
    } else if (qualifier == 0 && !m.stuck) {
        s.travel += settings.pixelsPerUnit * static_cast<double>(distance) / 1000.0;
    }
}

double COapMotors::Height(int camera, std::uint64_t nowMs, const OapPlateSettings& settings) const
{
    if (camera < 0 || camera >= kMaxCameras)
        return 0.0;
    const MotorState& s = m_state[static_cast<size_t>(camera)];
    const MotorOptions& m = settings.motors[static_cast<size_t>(camera)];
    double h = settings.height[static_cast<size_t>(camera)] + s.travel;
    if (s.running != 0 && !m.stuck && nowMs > s.sinceMs)
        h += s.running * RunTravel(m, static_cast<double>(nowMs - s.sinceMs));
    return h;
}

void RenderOapPlate(const OapPlateSettings& settings, int cameras, int cameraPixels, int dpi, bool colour,
                    const std::array<double, kMaxCameras>& heights, int keepLeft, int keepRight,
                    std::span<std::uint8_t> line)
{
    const int width = cameras * cameraPixels;
    const int k = colour ? 3 : 1;
    if (cameras <= 0 || cameraPixels <= 0 || line.size() < static_cast<size_t>(width) * static_cast<size_t>(k))
        return;
    const double W = settings.white, B = settings.background, D = settings.lineLevel;
    const double core = std::max(3.0, std::round(Px(0.15, dpi)));
    const double lineCore = settings.fineLines ? Px(kFineLineMm, dpi) : core;
    const double lineRamp = settings.fineLines ? kFineRampPixels : kRampPixels;
    // The older families' lines are printed at a quarter of the contrast.
    const double lineDepth = settings.fineLines ? 0.25 : 1.0;
    const double halfZone = Px(kZoneMm, dpi) / 2.0, bar = Px(kBarMm, dpi);
    // Per channel (red, green, blue; grey takes green's) the level of every pixel.
    std::vector<double> level(static_cast<size_t>(width));
    const double offsets[3] = {-settings.xReference, 0.0, settings.xReference};
    // Each camera's housing and black area at its start stay.
    const int leftMargin = dpi / 4, rightMargin = dpi / 10;
    for (int ch = 0; ch < k; ++ch) {
        const double offset = colour ? offsets[ch] : 0.0;
        for (int c = 0; c < cameras; ++c) {
            const int from = std::max(c * cameraPixels + leftMargin, keepLeft);
            const int to = std::min((c + 1) * cameraPixels - rightMargin, keepRight);
            const double shift = Px(settings.shiftMm[static_cast<size_t>(c)], dpi) + settings.xOffsetPixels;
            const double y = heights[static_cast<size_t>(c)] + offset;
            for (int p = std::max(from, 0); p < std::min(to, width); ++p) {
                const double x = p - shift;
                double v = B;
                for (int g = 0; g < 3; ++g) {
                    const double x0 = GroupCentre(c, g, cameraPixels);
                    if (x < x0 - halfZone - bar - kRampPixels || x > x0 + halfZone + bar + kRampPixels)
                        continue;
                    if (x >= x0 - halfZone && x <= x0 + halfZone) {
                        double dark = 0.0;
                        for (const double at : {x0 - y, x0 + y})
                            dark = std::max(dark, Coverage(x, at - lineCore / 2.0, at + lineCore / 2.0, lineRamp));
                        v = W - (W - D) * lineDepth * dark;
                    } else {
                        v = D;
                    }
                }
                if (settings.endMarks) {
                    const double starts[2] = {c * cameraPixels + 300.0, (c + 1) * cameraPixels - 440.0};
                    for (const double s : starts)
                        for (const double o : kMarkOffsets) {
                            const double at = s + o * dpi;
                            const double dark = Coverage(x, at - core / 2.0, at + core / 2.0);
                            if (dark > 0)
                                v = std::min(v, B - (B - D) * dark);
                        }
                }
                level[static_cast<size_t>(p)] = v;
            }
        }
        for (int c = 0; c < cameras; ++c) {
            const int from = std::max(c * cameraPixels + leftMargin, keepLeft);
            const int to = std::min((c + 1) * cameraPixels - rightMargin, keepRight);
            for (int p = std::max(from, 0); p < std::min(to, width); ++p) {
                const auto byte = static_cast<std::uint8_t>(std::lround(std::clamp(level[static_cast<size_t>(p)], 0.0, 255.0)));
                line[static_cast<size_t>(p) * static_cast<size_t>(k) + static_cast<size_t>(ch)] = byte;
            }
        }
    }
}

}  // namespace qlnemu::oap
