/*
 * Works out the numbers a graph needs before it is drawn: rounded steps and limits, label formats,
 * axis ticks and pixel positions. ComputeScaleFrame gives the limits that AutoscaledY places
 * values against, while CenteredY and CenteredGridLines measure from the middle of the area.
 * Positions computed from values go through SaturatingInt, so extreme values stop at the limits of
 * int.
 */
#include "controls/GraphScale.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// Infinite magnitudes would keep the decade loops below turning forever, and
// steps of the largest doubles would round up to infinity.
double FiniteMagnitude(double value) {
    constexpr double kLargest = 1e300;
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, -kLargest, kLargest);
}

}  // namespace

namespace qln::controls {

// Brings x between 1 and 10 by powers of ten and rounds it up to 2.5, 5 or 10 of its decade: 30
// becomes 3 times 10 and gives 50. Zero and negative values count as 1e-9.
double NiceStep(double x) {
    double a = std::max(FiniteMagnitude(x), 1e-9);
    double b = 1.0;
    while (a < 10.0) {
        a *= 10.0;
        b /= 10.0;
    }
    while (a > 10.0) {
        a /= 10.0;
        b *= 10.0;
    }
    if (a < 1.0)
        return b;
    if (a < 2.5)
        return b * 2.5;
    if (a < 5.0)
        return b * 5.0;
    return b * 10.0;
}

int SaturatingInt(double value) {
    if (std::isnan(value))
        return 0;
    // Casting a double outside the range of int is undefined, so the limits are compared first.
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

ScaleFrame ComputeScaleFrame(double minimum, double maximum) {
    ScaleFrame frame;
    double d = std::max(std::fabs(FiniteMagnitude(maximum - minimum)), 1e-9);
    double t = 1.0;
    while (d > 10.0) {
        d /= 10.0;
        t *= 10.0;
    }
    while (d < 0.1) {
        d *= 10.0;
        t /= 10.0;
    }
    if (d > 5.0)
        frame.step = t;
    else if (d > 2.5)
        frame.step = t * 0.5;
    else if (d > 1.0)
        frame.step = t * 0.2;
    else
        frame.step = t * 0.1;
    // One step is added at each end: 0 to 100 has step 10 and becomes -10 to 110 with 12 lines.
    // The 1e-9 keeps a quotient just under a whole number from losing a line.
    frame.roundedMax = (SaturatingInt(maximum / frame.step) + 1.0) * frame.step;
    frame.roundedMin = (SaturatingInt(minimum / frame.step) - 1.0) * frame.step;
    frame.lines = SaturatingInt((frame.roundedMax - frame.roundedMin) / frame.step + 1e-9);
    return frame;
}

int LabelDecimals(double maximum) {
    int k = 1;
    double a = std::fabs(maximum);
    // 0.03 takes one round and gives 2 decimals; 0 stops at 10.
    while (a <= 0.25 && k < 10) {
        a *= 10.0;
        ++k;
    }
    return k;
}

std::string LabelFormat(int decimals) {
    char format[16];
    std::snprintf(format, sizeof format, "%%.%df", decimals);
    return format;
}

std::string FormatLabel(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::vector<IndexTick> IndexAxisTicks(int areaWidth, int marginX, int labelWidth, int first, int last,
                                      double scaleX) {
    std::vector<IndexTick> ticks;
    if (first >= last)
        last = first + 2;
    const int wl = std::max(labelWidth, 1);
    // A label wider than the area would leave no room at all: one label per index then.
    const int q = std::max((areaWidth * 2) / (wl * 3), 1);
    int step = 1;
    if (q < last - first)
        step = std::max(SaturatingInt(NiceStep(static_cast<double>((last - first) / q) * 2.0) + 1e-9), 1);
    // Running past last makes the final tick fall on last - 1: for 0 to 100 with step 50, d is 0,
    // 50 and 100 and the ticks are 0, 50 and 99. The wide counter cannot overflow near INT_MAX.
    for (long long d = first; d <= static_cast<long long>(last) + step - 1; d += step) {
        const int f = static_cast<int>(std::min<long long>(d, last - 1));
        IndexTick tick;
        tick.index = f;
        tick.x = marginX + SaturatingInt((f - first) * scaleX);
        tick.labelled = tick.x < areaWidth - wl - marginX || d >= last;
        ticks.push_back(tick);
    }
    return ticks;
}

double IndexScale(const GraphArea& area, int count) {
    if (count < 2)
        return 0.0;
    return static_cast<double>(area.InnerWidth()) / (count - 1);
}

int AutoscaledY(const GraphArea& area, const ScaleFrame& frame, double scaleY, double value) {
    // Pixel rows grow downwards, so the value is subtracted from the bottom edge.
    return area.originY + area.height - SaturatingInt((value - frame.roundedMin) * scaleY) - area.marginY;
}

int CenteredY(const GraphArea& area, double scaleY, double value) {
    return area.originY + area.height / 2 - SaturatingInt(value * scaleY);
}

int IndexX(const GraphArea& area, double scaleX, int index) {
    return area.originX + area.marginX + SaturatingInt(index * scaleX);
}

std::vector<int> CenteredGridLines(const GraphArea& area) {
    std::vector<int> lines;
    const int middle = area.originY + area.height / 2;
    for (int i = -4; i <= 4; ++i)
        lines.push_back(middle - static_cast<int>(i * area.InnerHeight() / -10.0));
    return lines;
}

double SeriesMean(std::span<const double> values) {
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum / std::max<size_t>(values.size(), 1);
}

}  // namespace qln::controls
