/*
 * Locates the dark frame of an IT8 chart in a picture, lays a grid over it and measures its colour
 * and grey patches. SearchThreshold and FindWithThreshold run Attempt, which picks a grey
 * threshold, has FindEdges trace the four frame sides into corners, lets CheckOrientation set the
 * grid steps and turn the picture if needed, and then measures. Each stage reads members the one
 * before it wrote, so the order is fixed. Marks are only collected along the way; PaintMarks
 * writes them into the picture after the attempts, since painted pixels would alter later
 * readings.
 */
#include "colourstitchlens/FindIT8.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Sharedstate/Logger.h"
#include "pictures/Picture.h"

namespace {

// Pictures beyond these sizes are refused, so that every position the
// search derives from corners and resolution stays far inside 32 bits.
constexpr int kMaxSide = 1 << 24;
constexpr int kMaxResolution = 1 << 16;
// 2^24 is also the limit up to which a float holds each integer exactly, which the line crossings
// rely on.
constexpr double kMaxCorner = 1 << 24;

constexpr uint8_t kGreen[3] = {0, 255, 0};

std::string Num(long long v) { return std::to_string(v); }

int32_t RoundHalfAway(float v) { return static_cast<int32_t>(std::lround(v)); }

// The crossing of the line through p1 and p2 with the line through p3 and
// p4, on the second line; false for parallel lines or a point that does not
// fit the corner range.
bool CrossLines(IT8Point p1, IT8Point p2, IT8Point p3, IT8Point p4, IT8Point& out)
{
    // Solves for t along the second line. With (100,0)-(100,1000) and (0,50)-(500,50): denominator
    // = 1000 * 500 = 500000, t = 100 * 1000 / 500000 = 0.2, so the crossing is (100, 50).
    const float ax = static_cast<float>(p2.x - p1.x), ay = static_cast<float>(p2.y - p1.y);
    const float bx = static_cast<float>(p4.x - p3.x), by = static_cast<float>(p4.y - p3.y);
    const float denominator = ay * bx - ax * by;
    out = {-1, -1};
    if (denominator == 0.0f)
        return false;
    const float t = (static_cast<float>(p1.x - p3.x) * ay + static_cast<float>(p3.y - p1.y) * ax) / denominator;
    const float x = static_cast<float>(p3.x) + t * bx;
    const float y = static_cast<float>(p3.y) + t * by;
    // Nearly parallel lines cross very far away; the limit refuses those and keeps the rounding to
    // int32_t in range.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxCorner || std::fabs(y) > kMaxCorner)
        return false;
    out = {RoundHalfAway(x), RoundHalfAway(y)};
    return true;
}

}  // namespace

CFindIT8::CFindIT8() = default;

CFindIT8::~CFindIT8() = default;

// The gate for the methods that use size or resolution: Resolution() reads m_ptrPic without a
// check, so call it only after this returned true.
bool CFindIT8::Usable() const
{
    const CPicture* p = m_ptrPic;
    return p && p->HoldsPicture() && p->m_iWidth >= 1 && p->m_iHeight >= 1 && p->m_iWidth <= kMaxSide &&
           p->m_iHeight <= kMaxSide && p->m_iResolution >= 1 && p->m_iResolution <= kMaxResolution;
}

int CFindIT8::Resolution() const { return m_ptrPic->m_iResolution; }

// Average grey of a box, with 255 (light) for an empty box, one beyond the int range or an average
// outside 0..255, so a failed reading cannot pass for dark. The 64-bit parameters let callers add
// offsets without overflow.
int CFindIT8::Probe(int64_t x, int64_t y, int64_t w, int64_t h) const
{
    if (m_pProbeLog)
        m_pProbeLog->push_back({x, y, w, h});
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    if (x < lo || y < lo || x > hi || y > hi || w < 1 || h < 1 || w > hi || h > hi)
        return 255;
    const int v = m_ptrPic->GetAverageGray(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                           static_cast<int>(h));
    return v < 0 || v > 255 ? 255 : v;
}

// Slides three stacked boxes down the upper half of the picture at mid-width and looks for the
// place where the middle one is darkest against both neighbours. Without such a place the band
// comes back as constructed, which Attempt recognises by best being 0.
CFindIT8::Band CFindIT8::FindDarkBand() const
{
    Band band;
    if (!Usable())
        return band;
    const int W = m_ptrPic->m_iWidth, H = m_ptrPic->m_iHeight, R = Resolution();
    if (H / 2 <= 0)
        return band;
    // A quarter of a millimetre in pixels: 300 per inch gives 2.95, cut to 2, so each box is 4
    // rows high. Below about 102 per inch the value drops under 1, and the max keeps the boxes
    // from becoming empty.
    const float quarterMm = static_cast<float>(R) * 0.019685039f * 0.5f;
    const int q = std::max(1, static_cast<int>(quarterMm));
    const int x0 = W / 2 - R / 10;
    const int w = 2 * (R / 10);
    for (int64_t h = 3 * q; h - 3 * q < H / 2; ++h) {
        const int a = Probe(x0, h - 2 * q, w, 2 * q);
        const int b = Probe(x0, h, w, 2 * q);
        const int c = Probe(x0, h + 2 * q, w, 2 * q);
        // Comparing with the darker neighbour demands light on both sides, so a mere step from
        // light to dark does not count.
        const int m = std::min(a, c);
        // The strict comparison keeps the topmost of equally strong bands. The threshold lies
        // halfway: with neighbours at 200 and a band at 41 it is 100 + 20 = 120.
        if (b < m && m - b > band.best) {
            band.threshold = m / 2 + b / 2;
            band.y = static_cast<int>(h - 3 * q);
            band.best = m - b;
        }
    }
    return band;
}

// Marks of earlier attempts are kept; reserving room up front avoids repeated growth while an
// attempt adds thousands of them.
void CFindIT8::PrepareAttempt()
{
    m_ptrPic_Raw = m_ptrPic;
    if (m_vMarkPoints.capacity() < 10000)
        m_vMarkPoints.reserve(10000);
}

// Tries the band's own threshold first, then offsets +1, -1, +2, -2 and so on up to 100 either
// way, so the first hit is the one nearest to the starting value. An attempt that turns the
// picture also succeeds, so the shared band is not used after a turn.
bool CFindIT8::SearchThreshold(const char* tracePath)
{
    // The picture is not marked before the search ends, so the dark band
    // is the same for every attempt.
    const Band band = FindDarkBand();
    // Points to a local, so it must be null again before this method returns; otherwise a later
    // Attempt would read a dead object.
    m_pSearchBand = &band;
    m_attempts = 0;
    bool found = Attempt(tracePath, 0);
    int i = 1;
    for (; !found && i <= 100; ++i)
        found = Attempt(tracePath, static_cast<int8_t>(i)) || Attempt(tracePath, static_cast<int8_t>(-i));
    m_pSearchBand = nullptr;
    // The loop has already stepped i past the hit, hence i - 1: success with offset 0 logs 0, with
    // +3 or -3 logs 3. 101 stands for no hit.
    Log_Msg("CFindIT8 delta: " + Num(found ? i - 1 : 101));
    PaintMarks();
    return found;
}

// A single attempt with a fixed offset. No shared band is set here, so Attempt looks for the band
// itself; the marks are painted even after a failure, showing how far the search came.
bool CFindIT8::FindWithThreshold(const char* tracePath, int8_t delta)
{
    const bool ok = Attempt(tracePath, delta);
    PaintMarks();
    return ok;
}

bool CFindIT8::Attempt(const char* tracePath, int8_t delta)
{
    PrepareAttempt();
    ++m_attempts;
    const Band band = m_pSearchBand ? *m_pSearchBand : FindDarkBand();
    // Starts again from the band's threshold each time, so the offsets of successive attempts do
    // not add up.
    if (band.best > 0)
        m_THR = static_cast<uint8_t>(band.threshold);
    const int thr = m_THR;
    // The sum must fit 0..255, and a positive offset may not exceed the threshold itself: with 30,
    // an offset of 40 is refused although 70 would fit; with 200, an offset of 60 is refused
    // because 260 would not.
    if (!(delta <= thr && delta <= 255 - thr) || thr + delta < 0)
        return false;
    m_THR = static_cast<uint8_t>(thr + delta);
    if (band.best == 0) {
        Log_Msg("CFindIT8 cant find threshold");
        return false;
    }
    Log_Msg("CFindIT8 threshold " + Num(m_THR) + " at y=" + Num(band.y));
    if (!FindEdges())
        return false;
    // Must come before the fiducial corners: it may turn the picture and reorder the black corners
    // they are derived from.
    CheckOrientation();
    const int R = Resolution();
    // Insets of 1/8 and 5/8 inch; at 300 per inch that is 37 and 187 pixels. Corners run top left,
    // bottom left, bottom right, top right. Point 0 becomes the origin used by GridPoint.
    const int e = R / 8, f = 5 * R / 8;
    const IT8Point* c = m_ptBlackCorners;
    m_ptFiducialCorners[0] = {c[0].x + e, c[0].y + e};
    m_ptFiducialCorners[1] = {c[1].x + e, c[1].y - f};
    m_ptFiducialCorners[2] = {c[2].x - e, c[2].y - f};
    m_ptFiducialCorners[3] = {c[3].x - e, c[3].y + e};
    return MeasureAllPatches(tracePath);
}

// m_painted counts the marks already dealt with, so a repeated call writes only the new ones.
// Marks that do not fit the format or the buffer are skipped but still counted, and are not tried
// again.
void CFindIT8::PaintMarks()
{
    if (m_painted >= m_vMarkPoints.size()) {
        m_painted = m_vMarkPoints.size();
        return;
    }
    Log_Msg_Int("CFindIT8 added marking points", static_cast<int>(m_vMarkPoints.size() - m_painted));
    CPicture* p = m_ptrPic;
    const bool rgb = p && p->m_Buffer && p->m_PicData == PIC_RGB;
    const bool wide = p && p->m_Buffer && p->m_PicData == PIC_RGB48;
    // For a partly received picture only the bytes that have arrived count as writable.
    const int64_t bytes = p ? std::min<int64_t>(p->m_iReceived, p->m_iLength) : 0;
    for (size_t i = m_painted; i < m_vMarkPoints.size(); ++i) {
        const IT8MarkPoint& m = m_vMarkPoints[i];
        // The index counts samples, not bytes. At 16 bits per sample it doubles, so index 30 lies
        // at byte 60.
        const int64_t at = static_cast<int64_t>(m.index) * (wide ? 2 : 1);
        if ((!rgb && !wide) || m.index < 0 || at + (wide ? 6 : 3) > bytes)
            continue;
        if (rgb) {
            p->m_Buffer[at] = m.r;
            p->m_Buffer[at + 1] = m.g;
            p->m_Buffer[at + 2] = m.b;
        } else {
            const uint16_t v[3] = {static_cast<uint16_t>(m.r * 256), static_cast<uint16_t>(m.g * 256),
                                   static_cast<uint16_t>(m.b * 256)};
            // Copied as bytes because the buffer address need not be aligned for 16-bit writes.
            std::memcpy(p->m_Buffer + at, v, sizeof v);
        }
    }
    m_painted = m_vMarkPoints.size();
}

// Walks pixel by pixel from light towards the frame: mode 0 goes right, 1 left, 2 down, 3 up. The
// test box is 4 pixels thin along the walk and about half an inch long across it, so small specks
// hardly matter. The limit itself is not tested, and found stays untouched on failure.
bool CFindIT8::FindEdgeCrossing(int mode, int x, int y, int limit, int* found)
{
    if (!Usable() || mode < 0 || mode > 3)
        return false;
    const int R = Resolution();
    const bool horizontal = mode < 2;
    const int step = (mode == 0 || mode == 2) ? 1 : -1;
    const int start = horizontal ? x : y;
    for (int64_t v = start; step > 0 ? v < limit : v > limit; v += step) {
        const int64_t px = horizontal ? v : x, py = horizontal ? y : v;
        const bool dark = horizontal ? Dark(px - 2, py - R / 4, 4, 2 * (R / 4)) : Dark(px - R / 4, py - 2, 2 * (R / 4), 4);
        if (dark) {
            // Dark at the very start means no change from light to dark was seen, so the position
            // would not be an edge.
            if (v == start)
                return false;
            *found = static_cast<int>(v);
            return true;
        }
        AddMarkPoint(static_cast<int>(px), static_cast<int>(py), kGreen[0], kGreen[1], kGreen[2]);
    }
    return false;
}

// Follows an edge from a known point in steps of 10 pixels. Bit 4 walks along y instead of x, bit
// 2 walks towards larger values, and bit 1 scans across the edge in rising order; the scan must
// run from the light side into the dark. px and py receive the last point found and keep their old
// values if there is none.
bool CFindIT8::TraceEdge(unsigned flags, int x, int y, int limit, int* px, int* py)
{
    if (!Usable())
        return false;
    const bool vertical = flags & 4u;
    const int step = (flags & 2u) ? 10 : -10;
    const bool increasing = flags & 1u;
    // Search range to either side of the last hit: at 300 per inch it is 6, so 13 positions are
    // tried and the edge may drift by up to 6 pixels per step.
    const int reach = Resolution() / 50;
    int64_t along = vertical ? y : x;
    int64_t across = vertical ? x : y;
    bool accepted = false;
    for (along += step; step > 0 ? along < limit : along > limit; along += step) {
        bool dark = false;
        for (int k = 0; k <= 2 * reach; ++k) {
            const int64_t pos = increasing ? across - reach + k : across + reach - k;
            dark = vertical ? Dark(pos - 2, along - 5, 4, 10) : Dark(along - 5, pos - 2, 10, 4);
            if (!dark)
                continue;
            if (k == 0)
                return accepted;  // dark across the whole window
            // The next window is centred on this hit, which is how a slanted edge stays in view.
            across = pos;
            const int ax = static_cast<int>(vertical ? across : along), ay = static_cast<int>(vertical ? along : across);
            *px = ax;
            *py = ay;
            AddMarkPoint(ax, ay, kGreen[0], kGreen[1], kGreen[2]);
            accepted = true;
            break;
        }
        if (!dark)
            break;
    }
    return accepted;
}

// Finds left, right, top and bottom in that order, since each search window depends on sides
// already found. A side is first hit by a straight walk and then traced both ways; the outermost
// traced points define its line. A failure leaves the corners at (-1, -1).
bool CFindIT8::FindEdges()
{
    for (IT8Point& c : m_ptBlackCorners)
        c = {-1, -1};
    if (!Usable()) {
        Log_Msg("Can't find left edge");
        return false;
    }
    const int W = m_ptrPic->m_iWidth, H = m_ptrPic->m_iHeight, R = Resolution();
    const int mid = H / 2;

    int L = 0;
    if (!FindEdgeCrossing(0, 5, mid, W, &L)) {
        Log_Msg("Can't find left edge");
        return false;
    }
    IT8Point LT{L, mid}, LB{L, mid};
    if (!TraceEdge(4 | 1, L, mid, 5, &LT.x, &LT.y)) {
        Log_Msg("Can't find top of left edge");
        return false;
    }
    if (!TraceEdge(4 | 2 | 1, L, mid, H - 5, &LB.x, &LB.y)) {
        Log_Msg("Can't find bottom of left edge");
        return false;
    }
    // A side shorter than 3 inches is taken for something other than the frame.
    if (LB.y - LT.y < 3 * R) {
        Log_Msg("left edge too short");
        return false;
    }

    int X = 0;
    // Starts at most 6.5 inches right of the left edge and walks back. At 300 per inch with L =
    // 100 that is x = 2045, or 5 pixels inside the border if the picture is narrower.
    const int rightStart = static_cast<int>(std::min<int64_t>(L + static_cast<int64_t>(6.5 * R), W)) - 5;
    if (!FindEdgeCrossing(1, rightStart, mid, L, &X)) {
        Log_Msg("Can't find right edge");
        return false;
    }
    IT8Point RT{X, mid}, RB{X, mid};
    if (!TraceEdge(4, X, mid, 10, &RT.x, &RT.y)) {
        Log_Msg("Can't find top of right edge");
        return false;
    }
    if (!TraceEdge(4 | 2, X, mid, H - 10, &RB.x, &RB.y)) {
        Log_Msg("Can't find bottom of right edge");
        return false;
    }
    if (RB.y - RT.y < 3 * R)
        return false;

    // The upper ends of both sides should lie near the top edge, so a quarter inch above and below
    // their mean is enough to search.
    const int xc = (LT.x + RT.x) / 2, yc = (LT.y + RT.y) / 2;
    int T = 0;
    if (!FindEdgeCrossing(2, xc, std::max(5, yc - R / 4), std::min(H, yc + R / 4), &T)) {
        Log_Msg("Can't find top edge");
        return false;
    }
    IT8Point TL{xc, T}, TR{xc, T};
    if (!TraceEdge(1, xc, T, LT.x, &TL.x, &TL.y)) {
        Log_Msg("Can't find left of top edge");
        return false;
    }
    if (!TraceEdge(2 | 1, xc, T, RT.x, &TR.x, &TR.y)) {
        Log_Msg("Can't find right of top edge");
        return false;
    }
    if (TR.x - TL.x < 5 * R) {
        Log_Msg("top edge too short");
        return false;
    }

    // A quarter of the way from the left side to the right one.
    const int xb = (RB.x + 3 * LB.x) / 4;
    int B = 0;
    // Walks upwards from 4.3 to 3.7 inches below the top edge, so only a frame about 4 inches high
    // is accepted; at 300 per inch this covers roughly 1290 down to 1110 pixels below T.
    const int from = T + static_cast<int>(4.3 * R), to = T + static_cast<int>(3.7 * R);
    if (!FindEdgeCrossing(3, xb, from, to, &B)) {
        Log_Msg("Can't find bottom edge");
        return false;
    }
    IT8Point BL{xb, B}, BR{xb, B};
    if (!TraceEdge(0, xb, B, LB.x, &BL.x, &BL.y)) {
        Log_Msg("Can't find left of bottom edge");
        return false;
    }
    if (!TraceEdge(2, xb, B, RB.x, &BR.x, &BR.y)) {
        Log_Msg("Can't find right of bottom edge");
        return false;
    }
    if (BR.x - BL.x < 5 * R)
        return false;

    // Kept apart until all four crossings exist, so m_ptBlackCorners never holds a partial set.
    IT8Point corner[4];
    const bool crossed = CrossLines(LT, LB, TL, TR, corner[0]) && CrossLines(LT, LB, BL, BR, corner[1]) &&
                         CrossLines(RT, RB, BL, BR, corner[2]) && CrossLines(RT, RB, TL, TR, corner[3]);
    if (!crossed) {
        Log_Msg("CFindIT8 frame lines do not cross");
        return false;
    }
    for (int k = 0; k < 4; ++k) {
        m_ptBlackCorners[k] = corner[k];
        MarkCircle(corner[k]);
    }
    return true;
}

void CFindIT8::CheckOrientation()
{
    IT8Point* c = m_ptBlackCorners;
    // The top edge is divided into 24 columns and the left edge into 16 rows. Both steps are
    // vectors, so a slightly rotated chart still gets a matching grid.
    m_dColStep = {(c[3].x - c[0].x) / 24.0, (c[3].y - c[0].y) / 24.0};
    m_dRowStep = {(c[1].x - c[0].x) * 0.0625, (c[1].y - c[0].y) * 0.0625};
    if (!Usable())
        return;
    const double sx = m_dColStep.x + m_dRowStep.x, sy = m_dColStep.y + m_dRowStep.y;
    const auto w = static_cast<int64_t>(sx / 3), h = static_cast<int64_t>(sy / 3);
    // Compares the middle thirds of the outermost cells at the top left and top right. A right
    // cell more than 100 grey levels lighter means the chart is upside down. Boxes thinner than
    // one pixel read 255 on both sides and lead to no turn.
    const int a = Probe(c[0].x + static_cast<int64_t>(sx / 3), c[0].y + static_cast<int64_t>(sy / 3), w, h);
    const int b = Probe(c[3].x - static_cast<int64_t>(2 * sx / 3), c[3].y + static_cast<int64_t>(sy / 3), w, h);
    if (b - a > 100) {
        m_ptrPic->m_bUpsideDown = 1;
        m_ptrPic->Rotate180(1);
        Log_Msg("Upside down");
        const int W = m_ptrPic->m_iWidth, H = m_ptrPic->m_iHeight;
        const IT8Point old[4] = {c[0], c[1], c[2], c[3]};
        // A half turn maps x to W - 1 - x and y to H - 1 - y and swaps opposite corners, so the
        // old bottom right becomes the top left: in a 1000 x 800 picture (900, 700) turns into
        // (99, 99).
        c[0] = {W - 1 - old[2].x, H - 1 - old[2].y};
        c[1] = {W - 1 - old[3].x, H - 1 - old[3].y};
        c[2] = {W - 1 - old[0].x, H - 1 - old[0].y};
        c[3] = {W - 1 - old[1].x, H - 1 - old[1].y};
    } else {
        m_ptrPic->m_bUpsideDown = 0;
    }
}

// Fractional positions are allowed. Needs the steps from CheckOrientation and the origin Attempt
// sets afterwards.
IT8Vector CFindIT8::GridPoint(double column, double row) const
{
    const IT8Point& o = m_ptFiducialCorners[0];
    return {o.x + column * m_dColStep.x + row * m_dRowStep.x, o.y + column * m_dColStep.y + row * m_dRowStep.y};
}

bool CFindIT8::GetCellRect(int column, int row, IT8Rect& rect) const
{
    if (column < 0 || column > 24 || row < 0 || row > 15) {
        rect = {-1, -1, -1, -1};
        return false;
    }
    // Grid points are cell centres, so the cell begins half a step earlier. With origin (137, 137)
    // and steps of 75, cell (1, 1) starts at 174.5 and runs from 174 to 249 after truncation.
    const IT8Vector p = GridPoint(column - 0.5, row - 0.5);
    rect.left = static_cast<int32_t>(p.x);
    rect.top = static_cast<int32_t>(p.y);
    rect.right = static_cast<int32_t>(p.x + m_dColStep.x + m_dRowStep.x);
    rect.bottom = static_cast<int32_t>(p.y + m_dColStep.y + m_dRowStep.y);
    return true;
}

bool CFindIT8::MeasureAllPatches(const char* tracePath)
{
    // Half a box is a quarter of a cell, so only the middle half of each patch is read and its
    // borders stay out. A 75-pixel cell gives 18.
    const int hw = static_cast<int>((m_dColStep.x + m_dRowStep.x) * 0.25);
    const int hh = static_cast<int>((m_dColStep.y + m_dRowStep.y) * 0.25);
    std::memset(m_dMeasuredRGB, 0, sizeof m_dMeasuredRGB);
    std::memset(m_ptCellCenter, 0, sizeof m_ptCellCenter);
    // No path, an empty one or a failed open simply means no trace; the measuring goes on. Only
    // histogram mode writes to the file.
    FILE* trace = tracePath && *tracePath ? std::fopen(tracePath, "w") : nullptr;
    for (int row = 1; row <= 12; ++row)
        for (int column = 1; column <= 22; ++column)
            MeasurePatch(column, row, hw, hh, trace);
    // Grey patches span grid rows 14 and 15, so the box is three times as high: 56 pixels either
    // way for 75-pixel rows.
    const int hh14 = static_cast<int>((m_dColStep.y + m_dRowStep.y) * 3 * 0.25);
    for (int column = 0; column <= 23; ++column)
        MeasurePatch(column, 14, hw, hh14, trace);
    if (trace)
        std::fclose(trace);
    return true;
}

// Measures one patch, stores its centre, value and deviation, and outlines the box with marks. A
// value of -1 stands for a patch that could not be measured.
void CFindIT8::MeasurePatch(int column, int row, int halfWidth, int halfHeight, FILE* trace)
{
    if (column < 0 || column > 23 || row < 1 || row > 14 || (row == 13) || (row <= 12 && (column < 1 || column > 22)))
        return;
    IT8Rect cell;
    GetCellRect(column, row, cell);
    if (row == 14) {
        IT8Rect below;
        GetCellRect(column, 15, below);
        cell.bottom = below.bottom;
    }
    const int cx = static_cast<int>((static_cast<int64_t>(cell.left) + cell.right) / 2);
    const int cy = static_cast<int>((static_cast<int64_t>(cell.top) + cell.bottom) / 2);
    m_ptCellCenter[row][column] = {cx, cy};
    // Colour patches are numbered row by row, 22 to a row: row 2, column 3 gives 22 + 3 - 1 = 24.
    // The grey ones follow from kIT8GrayFirst.
    const int k = row == 14 ? kIT8GrayFirst + column : (row - 1) * 22 + column - 1;
    const int64_t left = static_cast<int64_t>(cx) - halfWidth, right = static_cast<int64_t>(cx) + halfWidth;
    const int64_t top = static_cast<int64_t>(cy) - halfHeight, bottom = static_cast<int64_t>(cy) + halfHeight;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Decided on the 64-bit edges; the clamped copies below only make the casts valid and are not
    // read from when this is false.
    const bool representable = left >= lo && top >= lo && right <= hi && bottom <= hi;
    double* value = m_dMeasuredRGB[k];
    double* deviation = m_dStdDevRGB[k];
    const CPicture* pic = m_ptrPic;
    const bool gray = pic && pic->m_PicData == PIC_GRAY;
    const int l = static_cast<int>(std::clamp(left, lo, hi)), r = static_cast<int>(std::clamp(right, lo, hi));
    const int t = static_cast<int>(std::clamp(top, lo, hi)), b = static_cast<int>(std::clamp(bottom, lo, hi));

    if (!m_bHistogram) {
        double v[3] = {-1, -1, -1};
        double d[3] = {0, 0, 0};
        if (pic && representable) {
            if (m_bToleranceMean)
                pic->GetTrimmedAreaAverage(t, l, r, b, 10.0, v[0], v[1], v[2]);
            else
                pic->GetAreaAverage(t, l, r, b, v[0], v[1], v[2]);
            // Grey pictures, failed calls and non-finite results store a deviation of 0.
            if (!gray && pic->GetChannelStdDev(t, l, r, b, d[0], d[1], d[2])) {
                for (double& x : d)
                    if (!std::isfinite(x))
                        x = 0;
            } else {
                d[0] = d[1] = d[2] = 0;
            }
        }
        for (int c = 0; c < 3; ++c) {
            value[c] = v[c];
            deviation[c] = d[c];
        }
    } else {
        // In this mode the stored value is the median, not the mean. An unreadable box leaves the
        // lists empty, so n is 0 and the median stays -1.
        CPicture::ValueHistograms lists;
        if (!pic || !representable || !pic->GetValueHistograms(t, l, r, b, lists))
            for (auto& list : lists)
                list.clear();
        // Brings 16-bit values to the 8-bit scale: 65280 / 256 = 255.
        const float scale = pic && pic->m_PicData == PIC_RGB48 ? 256.0f : 1.0f;
        uint64_t n = 0;
        for (const auto& e : lists[0])
            n += e.count;
        if (trace) {
            char name[16];
            if (row == 14)
                std::snprintf(name, sizeof name, "GS%d", column);
            else
                std::snprintf(name, sizeof name, "%c%d", 'A' + row - 1, column);
            std::fprintf(trace, "%s\n", name);
        }
        for (int c = 0; c < 3; ++c) {
            // A grey picture uses its single list for all three channels.
            const auto& list = lists[gray ? 0 : static_cast<size_t>(c)];
            float median = -1, peak = -1, average = 0, stddev = 0;
            if (n > 0) {
                uint64_t cumulative = 0, peakCount = 0;
                double sum = 0, squares = 0;
                for (const auto& e : list) {
                    cumulative += e.count;
                    // The first value that takes the running count past half of n; this needs the
                    // list in ascending order of value. Values 10, 20, 30 with counts 3, 1, 2 give
                    // n = 6: 3 * 2 is not above 6, 4 * 2 is, so the median is 20.
                    if (median < 0 && cumulative * 2 > n)
                        median = e.value;
                    if (e.count > peakCount) {
                        peakCount = e.count;
                        peak = e.value;
                    }
                    sum += static_cast<double>(e.count) * e.value;
                    squares += static_cast<double>(e.count) * e.value * e.value;
                }
                average = static_cast<float>(sum / static_cast<double>(n));
                const float variance = static_cast<float>(squares / static_cast<double>(n)) - average * average;
                // Float rounding can make the variance of an even patch slightly negative; the max
                // keeps the root from becoming NaN.
                stddev = std::sqrt(std::max(0.0f, variance));
                if (median >= 0)
                    median /= scale;
                peak /= scale;
                average /= scale;
                stddev /= scale;
            }
            value[c] = median;
            deviation[c] = n > 0 ? stddev : 0;
            if (trace) {
                for (size_t i = 0; i < list.size(); ++i)
                    std::fprintf(trace, i ? "\t%u" : "%u", static_cast<unsigned>(list[i].value));
                std::fputc('\n', trace);
                for (size_t i = 0; i < list.size(); ++i)
                    std::fprintf(trace, i ? "\t%u" : "%u", static_cast<unsigned>(list[i].count));
                std::fputc('\n', trace);
                std::fprintf(trace, "\naverage=%g peak=%g median=%g stddev=%g\n", static_cast<double>(average),
                             static_cast<double>(peak), static_cast<double>(median), static_cast<double>(stddev));
            }
        }
    }

    // The outline of the measured box.
    const int64_t hw = halfWidth, hh = halfHeight;
    // Runs round the box clockwise, each stopping one pixel before the corner where the next
    // begins, so no corner is added twice.
    AddMarkRun(cx - hw, cx + hw - 1, cy - hh, false);
    AddMarkRun(cy - hh, cy + hh - 1, cx + hw, true);
    AddMarkRun(cx + hw, cx - hw + 1, cy + hh, false);
    AddMarkRun(cy + hh, cy - hh + 1, cx - hw, true);
}

void CFindIT8::AddMarkRun(int64_t from, int64_t to, int64_t at, bool vertical)
{
    // A mark point beyond the picture lands on its edge, so the part of a run
    // outside the picture paints one edge pixel: it is added once, not once
    // per position (a box far outside would otherwise add millions).
    const CPicture* p = m_ptrPic;
    if (!p || p->m_iWidth < 1 || p->m_iHeight < 1)
        return;
    const int64_t last = (vertical ? p->m_iHeight : p->m_iWidth) - 1;
    const int64_t step = to >= from ? 1 : -1;
    const auto clampInt = [](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    const auto add = [&](int64_t along) {
        if (vertical)
            AddMarkPoint(clampInt(at), clampInt(along), kGreen[0], kGreen[1], kGreen[2]);
        else
            AddMarkPoint(clampInt(along), clampInt(at), kGreen[0], kGreen[1], kGreen[2]);
    };
    int64_t pos = from;
    const auto outside = [&](int64_t v) { return v < 0 || v > last; };
    while (step > 0 ? pos <= to : pos >= to) {
        if (!outside(pos)) {
            add(pos);
            pos += step;
            continue;
        }
        // Skip the rest of this run of positions beyond the same edge.
        const bool below = pos < 0;
        add(pos);
        const int64_t edge = below ? 0 : last;
        // Going up from below the picture, jump to the first pixel inside, or past the end if the
        // run stops earlier: from -1000 to 5 adds one mark and continues at 0. Beyond the far edge
        // nothing can follow, so the run ends. The branch for falling runs mirrors this.
        if (step > 0)
            pos = below ? std::min<int64_t>(edge, to + 1) : to + 1;
        else
            pos = below ? to - 1 : std::max<int64_t>(edge, to - 1);
    }
}

// Coordinates outside the picture are moved to its nearest edge pixel. Grey pictures take no
// marks, as there is no colour to paint.
void CFindIT8::AddMarkPoint(int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    const CPicture* p = m_ptrPic;
    if (!p || (p->m_PicData != PIC_RGB && p->m_PicData != PIC_RGB48) || p->m_iWidth < 1 || p->m_iHeight < 1)
        return;
    x = std::clamp(x, 0, p->m_iWidth - 1);
    y = std::clamp(y, 0, p->m_iHeight - 1);
    // Three samples per pixel: at width 1000 the point (5, 2) gives 2005 * 3 = 6015. Computed in
    // 64 bits, because large pictures exceed the int32_t the mark stores; such marks are dropped.
    const int64_t index = (static_cast<int64_t>(p->m_iWidth) * y + x) * 3;
    if (index > std::numeric_limits<int32_t>::max())
        return;
    m_vMarkPoints.push_back({static_cast<int32_t>(index), r, g, b});
}

// A circle of radius 4. For i = 0..3 the offset d is 4, 4, 3, 3, and each pair is added in four
// quarter turns.
void CFindIT8::MarkCircle(IT8Point p)
{
    for (int i = 0; i <= 3; ++i) {
        const int d = static_cast<int>(std::roundf(std::sqrt(static_cast<float>(16 - i * i))));
        AddMarkPoint(p.x + d, p.y + i, kGreen[0], kGreen[1], kGreen[2]);
        AddMarkPoint(p.x - i, p.y + d, kGreen[0], kGreen[1], kGreen[2]);
        AddMarkPoint(p.x - d, p.y - i, kGreen[0], kGreen[1], kGreen[2]);
        AddMarkPoint(p.x + i, p.y - d, kGreen[0], kGreen[1], kGreen[2]);
        // The mirrored points would repeat the ones above on the axes (i = 0) and on the diagonal
        // (i = d = 3).
        if (i > 0 && i < d) {
            AddMarkPoint(p.x + i, p.y + d, kGreen[0], kGreen[1], kGreen[2]);
            AddMarkPoint(p.x - d, p.y + i, kGreen[0], kGreen[1], kGreen[2]);
            AddMarkPoint(p.x - i, p.y - d, kGreen[0], kGreen[1], kGreen[2]);
            AddMarkPoint(p.x + d, p.y - i, kGreen[0], kGreen[1], kGreen[2]);
        }
    }
}

// The centre pixel itself stays unpainted, so the marked spot remains visible.
void CFindIT8::MarkCross(int x, int y)
{
    AddMarkPoint(x + 1, y, 255, 0, 255);
    AddMarkPoint(x - 1, y, 255, 0, 255);
    AddMarkPoint(x, y + 1, 255, 0, 255);
    AddMarkPoint(x, y - 1, 255, 0, 255);
}

void CFindIT8::MarkRectCorners(const IT8Rect& rect, uint8_t r, uint8_t g, uint8_t b)
{
    AddMarkPoint(rect.right, rect.top, r, g, b);
    AddMarkPoint(rect.right, rect.bottom, r, g, b);
    AddMarkPoint(rect.left, rect.top, r, g, b);
    AddMarkPoint(rect.left, rect.bottom, r, g, b);
}

void CFindIT8::SetThresholdFromPivot()
{
    const CPicture* p = m_ptrPic_Raw ? m_ptrPic_Raw : m_ptrPic;
    std::array<uint8_t, 3> pivot{0, 0, 0};
    if (p)
        p->GetChannelLevels(0, p->m_iWidth - 1, 0, p->m_iHeight - 1, 0.01, 0.01, 0.1, true, pivot);
    Log_Msg("pivot: " + Num(pivot[0]) + ", " + Num(pivot[1]) + ", " + Num(pivot[2]));
    const float level = static_cast<float>(pivot[0]) / 3.0f + static_cast<float>(pivot[1]) / 3.0f +
                        static_cast<float>(pivot[2]) / 3.0f + 0.5f;
    m_THR = static_cast<uint8_t>(std::min(255.0f, level));
    Log_Msg("m_THR: " + Num(m_THR));
}

void GetIT8ScanArea(int widthInches, double* left, double* top, double* width, double* height)
{
    struct Area {
        int width;
        double left, top;
    };
    static constexpr Area kAreas[] = {
        {18, 0.1, 0.3}, {24, 0.1, 1.0}, {25, 2.1, 1.0}, {36, 0.67, 1.0},
        {40, 2.67, 1.0}, {44, 0.33, 1.0}, {50, 2.1, 1.0}, {54, 4.1, 1.0},
    };
    // Start position for widths not in the table. The size is 8 x 7 for all of them, and null
    // outputs are skipped.
    double l = 3.33, t = 1.0;
    for (const Area& a : kAreas)
        if (a.width == widthInches) {
            l = a.left;
            t = a.top;
        }
    if (left)
        *left = l;
    if (top)
        *top = t;
    if (width)
        *width = 8.0;
    if (height)
        *height = 7.0;
}

// Unlike CrossLines, this takes a point and a direction per line: A with a, B with b. It returns
// out.y, so parallel or too distant lines give -1; a true crossing at y = -1 returns the same
// number.
int32_t IntersectLines(IT8Point A, IT8Point a, IT8Point B, IT8Point b, IT8Point& out)
{
    const float denominator = static_cast<float>(a.y) * static_cast<float>(b.x) -
                              static_cast<float>(a.x) * static_cast<float>(b.y);
    out = {-1, -1};
    if (denominator == 0.0f)
        return out.y;
    // The differences are taken in 64 bits, since two int32_t coordinates far apart would
    // overflow.
    const float t = (static_cast<float>(a.y) * static_cast<float>(static_cast<int64_t>(A.x) - B.x) +
                     static_cast<float>(a.x) * static_cast<float>(static_cast<int64_t>(B.y) - A.y)) /
                    denominator;
    const float x = static_cast<float>(B.x) + t * static_cast<float>(b.x);
    const float y = static_cast<float>(B.y) + t * static_cast<float>(b.y);
    if (std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= kMaxCorner && std::fabs(y) <= kMaxCorner)
        out = {RoundHalfAway(x), RoundHalfAway(y)};
    return out.y;
}
