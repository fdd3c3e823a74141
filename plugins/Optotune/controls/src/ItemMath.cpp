/*
 * Holds the arithmetic behind the drawn items: rounding to pixels, tab and gauge geometry,
 * gradient colours, axis ticks, zoom windows and label texts. The functions keep no state and
 * paint nothing; they depend on their arguments alone. Two of them work as a pair:
 * ComputeProfileWindow picks the samples visible at a zoom and centre, and ComputeColumnSpans
 * spreads that window over the pixel columns. Products of sizes are often formed in 64 bits or
 * double and limited before they become int.
 */
#include "optotune/controls/ItemMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/GraphScale.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

using controls::SaturatingInt;

int ClampCoordinate(double value)
{
    // std::clamp lets NaN through and converting it to int is undefined, so it is caught first.
    // The cast below cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, -static_cast<double>(kMaxCoordinate),
                                       static_cast<double>(kMaxCoordinate)));
}

int RoundHalfUp(double value)
{
    if (std::isnan(value))
        return 0;
    // Halves go up, so 2.5 gives 3 and -2.5 gives -2. The limit of 2.0e9 lies inside the int range
    // and leaves room for the added 0.5.
    return SaturatingInt(std::clamp(value, -2.0e9, 2.0e9) + 0.5);
}

int RoundAway(double value)
{
    if (std::isnan(value))
        return 0;
    return RoundToInt(std::clamp(value, -2.0e9, 2.0e9));
}

int TabWidth(int width, int count, int corner)
{
    if (count <= 0)
        return 0;
    // count tabs have count + 1 gaps of one corner: width 200 with 4 tabs and corner 10 gives (200
    // - 50) / 4 = 37. The result is negative when the gaps alone exceed the width, which
    // TabsUsable rejects.
    const int64_t tw = (static_cast<int64_t>(width) - (static_cast<int64_t>(count) + 1) * corner) / count;
    return static_cast<int>(std::clamp<int64_t>(tw, INT32_MIN, INT32_MAX));
}

bool TabsUsable(int width, int count, int corner)
{
    return count > 0 && TabWidth(width, count, corner) >= 1;
}

int TabAt(int d, int width, int count, int corner)
{
    if (!TabsUsable(width, count, corner))
        return -1;
    // With width 200, 4 tabs and corner 10 the pitch is 47 and half is 5, so tab 0 takes d from 6
    // to 51. The border value 52 belongs to no tab and gives -1.
    const int64_t pitch = (static_cast<int64_t>(width) - corner) / count;
    const int64_t half = corner / 2;
    for (int i = 0; i < count; ++i) {
        const int64_t from = half + i * pitch;
        const int64_t to = half + (i + 1) * pitch;
        if (from < d && d < to)
            return i;
    }
    return -1;
}

std::string CutLabel(const std::string& label)
{
    return label.size() > 99 ? label.substr(0, 99) : label;
}

std::string CameraTabLabel(int index, int count)
{
    char text[32];
    std::snprintf(text, sizeof text, count > 5 ? "Cam %c" : "Camera %c", static_cast<char>('A' + index));
    return text;
}

int GaugeOffset(double value, int halfLength, double full)
{
    // The scale is linear up to 1 and logarithmic above, and both parts meet at k. With full 100
    // and halfLength 90, k is 30: a value of 0.5 gives 15, 10 gives 60 and 100 gives 90. k is
    // positive only for a full above 0.1.
    const double k = halfLength / (std::log10(full) + 1.0);
    const double u = std::fabs(value);
    const double f = u < 1.0 ? u * k : (std::log10(u) + 1.0) * k;
    const double sign = value >= 0 ? 1.0 : -1.0;
    return std::clamp(RoundHalfUp(sign * f), -kMaxCoordinate, kMaxCoordinate);
}

int GaugePosition(double value, int origin, int length, double full)
{
    // The offset is subtracted, so positive values lie before the middle: origin 10, length 180,
    // value 10 and full 100 give 10 + 90 - 60 = 40.
    return origin + length / 2 - GaugeOffset(value, length / 2, full);
}

int GreenRedBoxRight(double value, double full, int width)
{
    return std::clamp(RoundHalfUp((full - value) * width / full), -kMaxCoordinate, kMaxCoordinate);
}

Rgb3 MarkRowColour(int row, int height, bool red)
{
    const int halfHeight = height / 2;
    // r is 1 in the middle row and falls to 0 at the edge, so the strong channel runs from 255
    // down to 137 and the weak one from 18 to 0.
    const double r = halfHeight == 0 ? 1.0 : 1.0 - std::abs(row - halfHeight) / static_cast<double>(halfHeight);
    const int a = static_cast<uint8_t>(RoundHalfUp(r * 118) + 137);
    const int b = RoundHalfUp(r * 18);
    const int blue = RoundHalfUp(r * 25) + 10;
    return red ? Rgb3{a, b, blue} : Rgb3{b, a, blue};
}

Rgb3 GreenRedGradient(int i, int width)
{
    if (width <= 0)
        return {};
    return {i * 255 / width, (width - i) * 255 / width, 0};
}

Rgb3 RedGreenRedGradient(int i, int width, bool grey)
{
    // Covers only the half from the edge (red) to the middle (green). i must stay between 0 and
    // half, because a larger i makes red negative; the other half needs a mirrored i.
    const int half = width / 2;
    if (half <= 0)
        return grey ? Rgb3{} : Rgb3{255, 0, 0};
    if (grey) {
        const int g = i * 255 / half;
        return {g, g, g};
    }
    return {(half - i) * 255 / half, i * 255 / half, 0};
}

std::vector<int> GridLines(int y, int height, int marginY)
{
    std::vector<int> lines;
    // Nine lines, a tenth of the inner height apart: height 220 with margin 10 puts them 20 pixels
    // apart, from y + 30 to y + 190.
    for (int k = -4; k <= 4; ++k)
        lines.push_back(y + height / 2 + static_cast<int>(k * (height - 2 * marginY) / 10.0));
    return lines;
}

std::string GridLabel(double value, double range)
{
    return controls::FormatLabel(value, controls::LabelDecimals(range));
}

IndexAxis ComputeIndexAxis(int width, int marginX, int labelWidth, int first, int last)
{
    IndexAxis axis;
    int64_t lo = first;
    int64_t hi = last;
    // last is exclusive. An empty or reversed range becomes two samples, which keeps the divisor
    // hi - lo - 1 below at 1.
    if (hi <= lo)
        hi = lo + 2;
    const int64_t tw = std::max(labelWidth, 1);
    // Allows one and a half label widths per label: width 300 and label width 20 leave room for
    // 10.
    const int64_t fit = std::max<int64_t>(2 * static_cast<int64_t>(width) / (3 * tw), 1);
    int64_t spacing = 1;
    if (fit < hi - lo)
        spacing = std::max<int64_t>(
            SaturatingInt(controls::NiceStep(static_cast<double>(hi - lo) / static_cast<double>(fit)) + 1e-9), 1);
    axis.spacing = static_cast<int>(spacing);
    axis.scaleX = static_cast<double>(width - 2 * marginX) / static_cast<double>(hi - lo - 1);
    // The loop runs one spacing past the end and u pins that step to the last index: 0 to 100 with
    // spacing 30 gives 0, 30, 60, 90 and 99.
    for (int64_t v = lo; v <= hi - 1 + spacing; v += spacing) {
        const int64_t u = std::min(v, hi - 1);
        AxisTick tick;
        tick.index = static_cast<int>(u);
        tick.px = std::clamp(marginX + SaturatingInt(static_cast<double>(u - lo) * axis.scaleX), -kMaxCoordinate,
                             kMaxCoordinate);
        // The closing tick, with v at or past hi, keeps its label in any case; earlier ticks too
        // near the right edge lose theirs.
        tick.labelled = tick.px < width - tw - marginX || v >= hi;
        axis.ticks.push_back(tick);
    }
    return axis;
}

HistoryWindow ComputeHistoryWindow(int width, double samplesPerPixel, int timeStamps, HistoryWindow previous)
{
    HistoryWindow window = previous;
    window.visible = SaturatingInt(width * samplesPerPixel);
    // With fewer than three time stamps first and last stay as in previous. Otherwise the newest
    // samples show: 1001 stamps and 200 visible give 800 to 1000.
    if (timeStamps >= 3) {
        window.first = 0;
        window.last = timeStamps - 1;
        if (window.visible < window.last)
            window.first = window.last - std::max(window.visible, 0);
    }
    return window;
}

void RoundHistoryRange(double& minimum, double& maximum)
{
    // For example, 1.2 to 1.3 becomes 0.5 to 2.0 here, and one widening below makes it 0.0 to 2.5.
    minimum = std::round((minimum - 0.5) * 2.0) / 2.0;
    maximum = std::round((maximum + 0.5) * 2.0) / 2.0;
    // After the rounding the span is at least 1: two widenings reach 2.5 (the
    // bound only matters where 0.5 no longer changes a huge value).
    for (int i = 0; i < 4 && maximum - minimum < 2.5; ++i) {
        minimum -= 0.5;
        maximum += 0.5;
    }
}

double HistoryStep(double minimum, double maximum)
{
    const double d = (maximum - minimum) / 10.0;
    if (d < 0.5)
        return 0.25;
    if (d < 0.7)
        return 0.5;
    // d is at least 0.7 here, so the rounded step is 1 or more. A span of 4 gives 0.25, 6 gives
    // 0.5 and 30 gives 3.
    return std::round(d);
}

std::vector<double> HistoryGridValues(double minimum, double maximum)
{
    std::vector<double> values;
    const double step = HistoryStep(minimum, maximum);
    // Written as a negation so that a NaN step ends here too. The count of 1000 bounds the loop
    // when a step is tiny against a huge minimum.
    if (!(step > 0))
        return values;
    for (int i = 0; i < 1000; ++i) {
        const double v = minimum + i * step;
        if (!(v < maximum))
            break;
        values.push_back(v);
    }
    return values;
}

bool IsWholeNumber(double value)
{
    return std::fabs(value - std::round(value)) < 1e-6;
}

std::string FormatTime(uint32_t milliseconds)
{
    // Leading parts that are zero are left out: 5000 ms gives "05", 65000 gives "01:05" and
    // 3725000 gives "1:02:05".
    const uint32_t seconds = milliseconds / 1000;
    const uint32_t hours = seconds / 3600;
    const uint32_t minutes = seconds / 60 % 60;
    char text[32];
    int used = 0;
    if (hours != 0)
        used += std::snprintf(text + used, sizeof text - used, "%u:", hours);
    if (minutes != 0 || hours != 0)
        used += std::snprintf(text + used, sizeof text - used, "%02u:", minutes);
    std::snprintf(text + used, sizeof text - used, "%02u", seconds % 60);
    return text;
}

int SliderOffset(int value, int length, int span)
{
    if (span == 0)
        return 0;
    return std::clamp(RoundAway(static_cast<double>(value) * length / span), -kMaxCoordinate, kMaxCoordinate);
}

int SliderValueAt(int d, int length, int minimum, int maximum, int current)
{
    const int64_t span = static_cast<int64_t>(maximum) - minimum;
    if (span == 0 || length == 0)
        return current;
    // d counts from the position of value 0, as in SliderOffset, not from minimum: with -100 to
    // 100 over a length of 400, d = 50 gives 25.
    int value = RoundAway(static_cast<double>(d) * static_cast<double>(span) / length);
    value = std::min(value, maximum);
    value = std::max(value, minimum);
    return value;
}

ProfileWindow ComputeProfileWindow(int length, int zoom, int centre)
{
    ProfileWindow window;
    const int64_t n = std::max(length, 0);
    int64_t z = std::max(zoom, 1);
    if (n > 0)
        z = std::min<int64_t>(z, n);
    // Length 1000, zoom 4 and centre 900 give count 250 and half 125. The window would end at
    // 1025, so the centre moves to 875 and start becomes 750; that is not in the left half, so
    // fromRight is set.
    const int64_t count = n / z;
    const int64_t half = count / 2;
    int64_t c = centre;
    if (c < half)
        c = half;
    // The window ends beyond the data: it ends at the data's end (for an odd
    // pixel count the window is one longer than twice its half).
    if (c - half + count > n)
        c = n - count + half;
    window.zoom = static_cast<int>(z);
    window.centre = static_cast<int>(c);
    window.count = static_cast<int>(count);
    window.start = static_cast<int>(std::max<int64_t>(c - half, 0));
    window.fromRight = !(window.start < n / 2);
    return window;
}

void ComputeColumnSpans(int length, int columns, const ProfileWindow& window, std::span<ColumnSpan> spans)
{
    const int cols = std::min<int>(columns, static_cast<int>(spans.size()));
    if (cols <= 0)
        return;
    if (length <= 0) {
        std::fill(spans.begin(), spans.begin() + cols, ColumnSpan{});
        return;
    }
    // Samples per column: 1000 samples, 100 columns and zoom 4 give 2.5. From the left, column 0
    // then covers samples 0 to 2 and column 1 samples 2 to 5, so neighbours share a border sample.
    const double step = static_cast<double>(length) / columns / window.zoom;
    const int lastPixel = length - 1;
    if (!window.fromRight) {
        double p = window.start;
        for (int i = 0; i < cols; ++i) {
            ColumnSpan s;
            s.first = static_cast<int>(p);
            s.last = std::min(static_cast<int>(p + step), lastPixel);
            if (s.first > lastPixel)
                s = ColumnSpan{};
            spans[static_cast<size_t>(i)] = s;
            p += step;
        }
        return;
    }
    // Works back from the right edge, so the last column ends exactly on the window's last sample;
    // e is the exclusive end.
    double e = std::min<int64_t>(static_cast<int64_t>(window.centre) + window.count / 2, lastPixel) + 1.0;
    for (int i = 0; i < cols; ++i) {
        ColumnSpan s;
        const double from = e - step;
        s.first = from < 0 ? 0 : static_cast<int>(from);
        s.last = static_cast<int>(e) - 1;
        // When a step is shorter than one sample, the cut end can fall before first; the column
        // then shows that single sample.
        if (s.last < s.first && s.last >= 0)
            s.last = s.first;
        if (e <= 0)
            s = ColumnSpan{};
        spans[static_cast<size_t>(cols - 1 - i)] = s;
        e -= step;
    }
}

int ProfileValueOffset(int value, int height)
{
    if (height - 1 <= 0)
        return 0;
    const double k = 256.0 / (height - 1);
    return static_cast<int>((256 - value) / k);
}

bool CanZoomIn(int zoom, int length)
{
    // Doubling the zoom must leave at least one sample in the window.
    return zoom >= 1 && 2 * static_cast<int64_t>(zoom) <= length;
}

uint32_t ClassColour(uint8_t code)
{
    switch (code) {
    case 1:
        return 0x0000FF;
    case 3:
        return 0xFF0000;
    case 4:
        return 0xFF00FF;
    case 5:
        return 0xFFFF00;
    case 6:
        return 0x00FFFF;
    default:
        return 0x00FF00;
    }
}

int LevelLineOffset(int height, int level)
{
    return static_cast<int>(static_cast<int64_t>(height) * level / 256);
}

int StdRingCapacity(int64_t frameBytes)
{
    if (frameBytes <= 0)
        return 0;
    constexpr int64_t kBudget = int64_t{256} << 20;
    // Frames of 1 MiB give 256 entries. Small frames stop at 3000, and a frame larger than the
    // budget still gets one.
    return static_cast<int>(std::max<int64_t>(std::min<int64_t>(3000, kBudget / frameBytes), 1));
}

int LensX(double position, int plotWidth, int cameraWidth)
{
    if (cameraWidth == 0 || plotWidth == 0)
        return 0;
    return ClampCoordinate(position / cameraWidth * plotWidth);
}

int LensSpacingY(double p0, double p1, int resolution, int plotHeight)
{
    // resolution / 25.4 * 10 is the pixel count of 10 mm at that many dots per inch. A spacing 5
    // pixels above it gives an offset of one plotHeight.
    return ClampCoordinate((p1 - p0 - resolution / 25.4 * 10) * plotHeight / 5);
}

}  // namespace qln::optotune
