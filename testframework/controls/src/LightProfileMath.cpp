/*
 * Does the arithmetic behind a zoomable profile graph: scaling samples within a byte, mapping
 * values to pixel rows, reducing samples to screen columns, and placing segments, slope lines and
 * gauge marks. A view is a centre sample plus a zoom; the zoom functions take one and return the
 * changed one, and the scroll functions convert it to a bar position and back. ReduceToColumns
 * produces columns that SpreadOf and the border tests then read. The segment functions work on
 * running ends as SegmentEndsFromCameraPix builds them. Only CameraRangeTable keeps state between
 * calls.
 */
#include "controls/LightProfileMath.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "controls/GraphScale.h"

namespace qln::controls {

// Reads each byte as a signed value and spreads it around 128: 255 stands for -1 and becomes 1148
// % 256 = 124. Only -32 to 31 fit; values beyond wrap around.
void ExpandSignedProfile(std::span<uint8_t> profile) {
    for (uint8_t& v : profile)
        v = static_cast<uint8_t>((v * 4 + 128) % 256);
}

// Counterpart of ExpandSignedProfile: 124 gives -4 / 4 = -1, stored as 255. The division truncates
// toward zero, so 125 to 131 all become 0 and the fine steps are lost.
void CompressSignedProfile(std::span<uint8_t> profile) {
    for (uint8_t& v : profile)
        v = static_cast<uint8_t>(static_cast<int8_t>((v - 128) / 4));
}

// Samples up to 63 keep their order; 64 already wraps to 0.
void ScaleProfileUp(std::span<uint8_t> profile) {
    for (uint8_t& v : profile)
        v = static_cast<uint8_t>((v * 4) % 256);
}

void ScaleProfileDown(std::span<uint8_t> profile) {
    for (uint8_t& v : profile)
        v = static_cast<uint8_t>(v / 4);
}

// The axis points up: 256 lands on row 0 and 0 on row h. With h = 100 a value of 128 gives 128 /
// 2.56 = 50.
int ProfileY(double value, int h) {
    const double o = 256.0 / h;
    return SaturatingInt((256.0 - value) / o);
}

// Same axis as ProfileY, with 100 percent counting as 255, so at h = 256 it lands on row 1.
int PercentY(double percent, int h) {
    const double o = 256.0 / h;
    return SaturatingInt((256.0 - percent * 2.55) / o);
}

ColumnReduction ReduceToColumns(int length, int width, int zoom, int first, int last) {
    ColumnReduction r;
    ReduceToColumns(length, width, zoom, first, last, r);
    return r;
}

// Fills the caller's result in place, so its column storage can be reused. On a length, width or
// zoom below 1 it stays empty with zero samples per column.
void ReduceToColumns(int length, int width, int zoom, int first, int last, ColumnReduction& r) {
    r.rightwards = true;
    r.samplesPerColumn = 0.0;
    r.columns.clear();
    if (length < 1 || width < 1 || zoom < 1)
        return;
    // 1000 samples on 100 columns at zoom 2 give 5 samples per column.
    r.samplesPerColumn = static_cast<double>(length) / width / zoom;
    const double s = r.samplesPerColumn;
    first = std::max(first, 0);
    last = std::min(last, length - 1);
    // Clamps to a valid index, because the last columns may step past either end of the profile.
    auto sample = [length](double at) {
        const double f = std::floor(at);
        if (f < 0.0)
            return 0;
        if (f > length - 1)
            return length - 1;
        return static_cast<int>(f);
    };
    // The half in which the range starts decides the direction: from the first sample rightwards,
    // or from the last one leftwards. The exact position is carried as a double, so fractions add
    // up instead of being dropped per column.
    r.rightwards = first < length / 2;
    if (r.rightwards) {
        r.columns.reserve(static_cast<size_t>(width));
        double k = first;
        for (int x = 0; x < width; ++x) {
            r.columns.push_back({x, sample(k), sample(k + s), k});
            k += s;
        }
    } else {
        // One column more than rightwards, since x runs from width down to 0 inclusive.
        r.columns.reserve(static_cast<size_t>(width) + 1);
        double n = static_cast<double>(last) + 1.0;
        for (int x = width; x >= 0; --x) {
            r.columns.push_back({x, sample(n), sample(n - s), n});
            n -= s;
        }
    }
}

ColumnSpread SpreadOf(std::span<const uint8_t> profile, const ProfileColumn& column) {
    ColumnSpread spread;
    // Both ends are cut to the profile, so an empty profile skips the loop and returns the default
    // spread.
    const int hi = std::min(column.Highest(), static_cast<int>(profile.size()) - 1);
    // Kept in locals: the samples are bytes, which may alias the result.
    int minimum = spread.minimum, maximum = spread.maximum;
    for (int i = std::max(column.Lowest(), 0); i <= hi; ++i) {
        const int v = profile[static_cast<size_t>(i)];
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
    }
    spread.minimum = minimum;
    spread.maximum = maximum;
    return spread;
}

bool ColumnHoldsSample(const ProfileColumn& column, int sample) {
    return sample >= column.Lowest() && sample <= column.Highest();
}

// A leftward column is matched by the sample just before the border: for border 500 it looks for
// 499.
bool ColumnMeetsBorder(const ProfileColumn& column, bool rightwards, int border) {
    return ColumnHoldsSample(column, rightwards ? border : border - 1);
}

// Walks back from the last end: at or past it gives 7, and each end the sample lies below takes
// one off, down to 0. A sample equal to an end belongs to the segment after it.
int SegmentOfSample(const int (&segmentEnd)[kSegmentEnds], int sample) {
    int k = 7;
    for (int j = kSegmentEnds - 1; j >= 0 && k > 0; --j) {
        if (sample >= segmentEnd[j])
            break;
        --k;
    }
    return k;
}

SampleRange VisibleRange(const ProfileView& view, int length) {
    const int zoom = std::max(view.zoom, 1);
    const int half = length / zoom / 2;
    return {view.center - half, view.center + half};
}

// Keeps half a visible range free on both sides: length 1000 at zoom 4 allows 125 to 875, at zoom
// 1 only 500. The inner max keeps the bounds in the order std::clamp requires.
int ClampCenter(int center, int length, int zoom) {
    const int half = length / std::max(zoom, 1) / 2;
    return std::clamp(center, half, std::max(length - half, half));
}

// Moves the centre to the clicked column using the old zoom, then doubles the zoom and clamps for
// the new one. With length 1000, width 200, zoom 1 and centre 500, a click at 150 shifts by 50 /
// 100 * 500 = 250, giving centre 750 at zoom 2. A negative centre means the middle.
ProfileView ZoomInAt(ProfileView view, int length, int width, int offsetX) {
    const int zoom = std::max(view.zoom, 1);
    if (view.center < 0)
        view.center = length / 2;
    const int halfWidth = width / 2;
    if (halfWidth > 0) {
        const int offset = offsetX - halfWidth;
        const double shift =
            offset / static_cast<double>(halfWidth) * (SaturatingInt(length / static_cast<double>(zoom)) / 2);
        view.center = SaturatingInt(static_cast<double>(view.center) + SaturatingInt(shift));
    }
    view.zoom = zoom < kZoomDoublingLimit ? zoom * 2 : zoom;
    view.center = ClampCenter(view.center, length, view.zoom);
    return view;
}

ProfileView ZoomOut(ProfileView view, int length) {
    view.zoom /= 2;
    if (view.zoom <= 1) {
        view.zoom = 1;
        view.center = length / 2;
        return view;
    }
    view.center = ClampCenter(view.center, length, view.zoom);
    return view;
}

// The position is the left edge of the visible range; CenterForScrollPosition adds the same half
// page back.
ScrollInfo ScrollInfoFor(const ProfileView& view, int length) {
    ScrollInfo info;
    info.maximum = length;
    info.page = std::max(length / std::max(view.zoom, 1), 1);
    info.position = view.center - info.page / 2;
    return info;
}

int ScrollTo(ScrollCode code, int position, int trackPosition, int minimum, int maximum, int page) {
    // In 64 bits, so adding or subtracting a page cannot overflow before the final clamp.
    const long long p = position;
    const long long step = page / 10;
    long long result = p;
    switch (code) {
    case ScrollCode::LineLeft:
        result = p > minimum - step ? p - step : minimum;
        break;
    case ScrollCode::LineRight:
        result = p < maximum + step ? p + step : maximum;
        break;
    case ScrollCode::PageLeft:
        if (p > minimum)
            result = std::max<long long>(p - page, minimum);
        break;
    case ScrollCode::PageRight:
        if (p < maximum)
            result = std::min<long long>(p + page, maximum);
        break;
    case ScrollCode::Thumb:
        result = trackPosition;
        break;
    case ScrollCode::Left:
        result = minimum;
        break;
    case ScrollCode::Right:
        result = maximum;
        break;
    case ScrollCode::Other:
        break;
    }
    return static_cast<int>(std::clamp<long long>(result, INT_MIN, INT_MAX));
}

int CenterForScrollPosition(int position, int length, int zoom) {
    return SaturatingInt(static_cast<double>(position) + (length / 2) / std::max(zoom, 1));
}

// A negative camera empties the table. While nothing is stored, a call first resets all pairs to
// -1, so entries not yet given read as -1.
void CameraRangeTable::Set(int camera, int which, int sample) {
    if (camera < 0)
        m_set = false;
    if (!m_set)
        for (auto& pair : m_range)
            pair[0] = pair[1] = -1;
    if (camera >= 0 && camera < kCameras && (which == 0 || which == 1)) {
        m_range[camera][which] = sample;
        m_set = true;
    }
}

// Each width is divided before it is added, so rounding happens per camera: 10 and 10 give ends 3
// and 6.
void SegmentEndsFromCameraPix(const int (&cameraPix)[kCameras], int (&segmentEnd)[kSegmentEnds]) {
    long long sum = 0;
    for (int n = 0; n < kSegmentEnds; ++n) {
        sum += cameraPix[n] / 3;
        segmentEnd[n] = static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
    }
}

// Counts ends until the first one below 1 and looks at six at most, so the result lies between 1
// and 7.
int CameraLetterCount(const int (&segmentEnd)[kSegmentEnds]) {
    int g = 1;
    for (int i = 0; i < 6 && segmentEnd[i] >= 1; ++i)
        ++g;
    return g;
}

// Centres on the segment: ends 1000 and 2000 put segment 1 at sample 1500, which at 5 samples per
// column and first = 0 is x 300.
int CameraLetterX(const int (&segmentEnd)[kSegmentEnds], int segment, int first, int length, int width, int zoom) {
    if (segment < 0 || segment >= kSegmentEnds || length < 1 || width < 1 || zoom < 1)
        return 0;
    const long long start = segment == 0 ? 0 : segmentEnd[segment - 1];
    const long long middle = (start + segmentEnd[segment]) / 2;
    const double perColumn = static_cast<double>(length) / width / zoom;
    return SaturatingInt(static_cast<double>(middle - first) / perColumn);
}

// The offset from the centre is truncated before the half width is added, so both sides round
// toward the middle.
int SegmentEndX(int end, int center, int zoom, int width, int length) {
    if (length < 1)
        return width / 2;
    // In doubles: at the largest zooms the product leaves even 64 bits.
    const double x = std::trunc((static_cast<double>(end) - center) * zoom * width / length) + width / 2;
    return SaturatingInt(x);
}

// The negated comparison also turns away NaN. Slopes beyond 2 are drawn as 2: at h = 256 the line
// then runs from y 110 to 0.
SlopeLines ComputeSlopeLines(double slope, int h) {
    SlopeLines lines;
    if (!(std::fabs(slope) <= 100.0) || h < 1)
        return lines;
    lines.shown = true;
    lines.green = std::fabs(slope) <= 1.0;
    lines.slope = std::clamp(slope, -2.0, 2.0);
    lines.count = 4 * (1 + h / 256);
    const double o = 256.0 / h;
    lines.leftY = SaturatingInt((55.0 + 27.5 * lines.slope) / o);
    lines.rightY = SaturatingInt((55.0 - 27.5 * lines.slope) / o);
    return lines;
}

// The best only ever falls, and readings at or below the floor do not count: with best 10 and
// floor 1, 8 replaces it but 0 does not.
double UpdateGaugeBest(double best, double current, double floor) {
    if (best > current && current > floor)
        return current;
    return best;
}

// When the current value is below both neighbours, their difference scaled by factor replaces the
// distance to the best. The sign of prev - next picks the side of the middle line.
int GaugeEndY(const GaugeEnd& end, double best, double factor, int h) {
    const double d = end.prev - end.next;
    double a = end.current - best;
    if (end.current < end.prev && end.current < end.next)
        a = std::fabs(d) * factor;
    int offset = SaturatingInt(a * h * 0.5 + 0.5);
    // INT_MIN has no positive counterpart in an int, so it is turned into INT_MAX instead of being
    // negated.
    if (d <= 0.0)
        offset = offset == INT_MIN ? INT_MAX : -offset;
    return SaturatingInt(static_cast<double>(h / 2) - offset);
}

// Adds both deviations as percent of the width around the middle; a reference of 0 or less leaves
// its value out. The result stays within 0 and w.
int GaugeMarkX(double value1, int ref1, double value2, int ref2, int w) {
    double m = 0.0;
    if (ref1 >= 1)
        m += value1 - ref1;
    if (ref2 > 0)
        m += value2 - ref2;
    const double x = static_cast<double>(w / 2) + SaturatingInt(m * w / 100.0 + 0.5);
    return std::clamp(SaturatingInt(x), 0, std::max(w, 0));
}

int PadText15(std::string& text) {
    if (text.size() < 15)
        text.append(15 - text.size(), ' ');
    return static_cast<int>(text.size());
}

}  // namespace qln::controls
