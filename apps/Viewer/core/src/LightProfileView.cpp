/*
 * Keeps the zoom and scroll position of a light profile plot and reduces the profile to one
 * minimum and maximum per pixel column. Two modes use separate state: one-to-one mode moves
 * `centre`, a value index, while scaled mode moves `low` and `high`, percentages of the profile.
 * Mouse clicks and scroll codes change that state, and ScrollBar and PositionText derive their
 * output from it. ScaledColumnRanges is a free function that gets the range and zoom passed in.
 */
#include "viewer/LightProfileView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qln::viewer {

void LightProfileView::Reset(size_t valueCount) {
    zoomFactor = 1;
    low = 0.0;
    high = 100.0;
    centre = static_cast<long long>(valueCount / 2);
}

// Each switch starts the mode being entered from its default view: the full range in scaled mode,
// the middle value in one-to-one.
void LightProfileView::ToggleMode(size_t valueCount) {
    if (mode == Mode::OneToOne) {
        mode = Mode::Scaled;
        ZoomAll();
    } else {
        mode = Mode::OneToOne;
        centre = static_cast<long long>(valueCount / 2);
    }
}

void LightProfileView::ZoomAll() {
    zoomFactor = 1;
    low = 0.0;
    high = 100.0;
}

// Turns the pixel into a percentage, allowing for the 20-pixel left margin, and centres the new
// range there. At an edge the range is shifted, not shortened: half width 25 around 10 percent
// gives -15 to 35, which becomes 0 to 50. This needs a half width of at most 50, which both
// callers keep to.
void LightProfileView::ZoomAround(int x, double halfWidth) {
    const double r = high - low;
    const double c = (x - 20) * r / PlotWidth() + low;
    low = c - halfWidth;
    high = c + halfWidth;
    if (low < 0) {
        low = 0;
        high = 2 * halfWidth;
    }
    if (high > 100) {
        high = 100;
        low = 100 - 2 * halfWidth;
    }
}

bool LightProfileView::LeftButtonDown(int x, int y) {
    if (x <= 20 || x >= clientWidth - 20 || y <= 40 || mode != Mode::Scaled)
        return false;
    if (zoomFactor < kMaxZoomFactor)
        zoomFactor *= 2;
    ZoomAround(x, (high - low) * 0.25);
    return true;
}

bool LightProfileView::RightButtonDown(int x, int y) {
    if (x <= 20 || x >= clientWidth - 20 || y <= 40)
        return false;
    zoomFactor = std::max(1, zoomFactor / 2);
    // Passing the whole present range as half width doubles it; the cap of 50 stops at the full
    // profile. From 25 to 75 the view becomes 0 to 100.
    ZoomAround(x, std::min(50.0, high - low));
    return true;
}

bool LightProfileView::Scroll(ScrollCode code, int thumbPosition, size_t valueCount) {
    if (mode == Mode::OneToOne) {
        const long long w = PlotWidth();
        switch (code) {
        case ScrollCode::LineLeft: centre -= 1; break;
        case ScrollCode::LineRight: centre += 1; break;
        case ScrollCode::PageLeft: centre -= w; break;
        case ScrollCode::PageRight: centre += w; break;
        // The thumb gives the left edge of the view, matching ScrollBar, which reports centre
        // minus half the plot width.
        case ScrollCode::Thumb: centre = thumbPosition + w / 2; break;
        }
        // Keeps half a plot width on either side of the centre. With fewer values than pixels the
        // outer maximum wins and the centre stays at w / 2.
        centre = std::max(w / 2, std::min(centre, static_cast<long long>(valueCount) - w / 2));
        return true;
    }
    const double r = high - low;
    switch (code) {
    case ScrollCode::LineLeft: low -= r / 10; break;
    case ScrollCode::LineRight: low += r / 10; break;
    case ScrollCode::PageLeft: low -= r; break;
    case ScrollCode::PageRight: low += r; break;
    // The scroll bar counts hundredths of a percent, so position 2500 means 25.0.
    case ScrollCode::Thumb: low = thumbPosition / 100.0; break;
    }
    if (low < 0)
        low = 0;
    // The width of the range is kept while scrolling: 80 with a range of 50 is pulled back to 50
    // to 100.
    if (low + r > 100)
        low = 100 - r;
    high = low + r;
    return true;
}

ScrollBarState LightProfileView::ScrollBar(size_t valueCount) const {
    ScrollBarState s;
    if (mode == Mode::OneToOne) {
        s.max = static_cast<int>(std::min<size_t>(valueCount, INT32_MAX));
        s.page = std::max(1, PlotWidth());
        s.pos = static_cast<int>(centre - PlotWidth() / 2);
    } else {
        s.max = kScaledScrollRange;
        s.page = std::max(1, kScaledScrollRange / zoomFactor);
        s.pos = static_cast<int>(low * 100);
    }
    return s;
}

std::string LightProfileView::PositionText(const LightProfileDescription& desc, size_t valueCount) const {
    // Positions are whole hundredths, which lets the final print split them by division. With
    // width 12, four cameras and camera 1 used, the camera starts at 1200 * 1 / 4 = 300; the full
    // scaled view adds 1200 / 8 = 150, and 450 prints as "4.50". Camera number 255 stands for the
    // full width.
    const long long d = static_cast<long long>(desc.widthFactor * 100);
    const double n = valueCount ? static_cast<double>(valueCount) : 1.0;
    // A header without "CameraCount=" counts as one camera.
    const long long k = desc.cameraCount > 0 ? desc.cameraCount : 1;
    const long long a = desc.cameraUsed;
    const bool all = desc.cameraUsed == 255;
    long long f = 0;
    if (mode == Mode::OneToOne) {
        if (all)
            f = static_cast<long long>((centre + 1) / n * static_cast<double>(d));
        else
            f = static_cast<long long>(centre / n * static_cast<double>(d) / static_cast<double>(k)) + d * a / k;
    } else {
        const long long span = static_cast<long long>(static_cast<double>(d) * (low + high) / 100);
        if (all)
            f = span / 2;
        else
            f = d * a / k + static_cast<long long>(static_cast<double>(span) / static_cast<double>(2 * k));
    }
    char text[64];
    if (desc.generation > 5) {
        const double g = (f / 100.0 - desc.widthFactor * 0.5) * 4.24 * 2.54;
        const char* side = g > 0 ? "right" : "left";
        if (low == 0.0 && high == 100.0)
            std::snprintf(text, sizeof text, "%s  0.0", side);
        else
            std::snprintf(text, sizeof text, "%s  %3.1f", side, 2 * g);
        return text;
    }
    std::snprintf(text, sizeof text, "%lld.%lld%lld", f / 100, (f % 100) / 10, f % 10);
    return text;
}

void ScaledColumnRanges(std::span<const uint8_t> profile, size_t valueCount, int plotWidth, double low,
                        double high, int zoomFactor, std::span<ColumnRange> out) {
    const size_t count = std::min(valueCount, profile.size());
    // One column more than the plot width, if `out` has room; entries of `out` beyond that are
    // left as they were.
    const size_t columns = std::min(out.size(), static_cast<size_t>(std::max(plotWidth, 0)) + 1);
    if (count == 0 || plotWidth <= 0) {
        std::fill(out.begin(), out.end(), ColumnRange{});
        return;
    }
    const double n = static_cast<double>(count);
    // Values per column: 1000 values on 500 pixels at zoom 2 give 1.0.
    const double u = n / plotWidth / std::max(zoomFactor, 1);
    const double g = std::max(0.0, low / 100 * n);
    const double last = std::min(high / 100 * n, n - 1);
    const long long top = static_cast<long long>(count) - 1;
    auto range = [&](double from, double to) {
        long long a = static_cast<long long>(from), b = static_cast<long long>(to);
        a = std::clamp(a, 0LL, top);
        b = std::clamp(b, 0LL, top);
        // Both ends are inclusive and clamped to existing values, so a column gets at least one
        // value even when u is below 1.
        if (a > b)
            std::swap(a, b);
        const auto [mn, mx] = std::minmax_element(profile.begin() + a, profile.begin() + b + 1);
        return ColumnRange{*mn, *mx};
    };
    if (g < n / 2) {
        double l = g;
        for (size_t x = 0; x < columns; ++x, l += u)
            out[x] = range(l, l + u);
    } else {
        // In the right half the columns are filled backwards from the last visible value, so the
        // right edge of the plot lands on it and rounding gathers at the left.
        double e = last + 1;
        for (size_t x = 0; x < columns; ++x, e -= u)
            out[columns - 1 - x] = range(e - u, e);
    }
}

}  // namespace qln::viewer
