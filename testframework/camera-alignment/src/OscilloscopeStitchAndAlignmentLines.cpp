// The line steps of the stitch-and-alignment test: the dark lines at both
// ends of every camera and of the K-plates, the colour triples, the wire
// heights, the camera distances and the stitch differences.
//
// Every list position read here is checked against the list's filled
// entries: a side whose lines do not give what a step needs keeps the
// results of its last analysis.
#include <algorithm>
#include <cmath>

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"
#include "src/LineAccess.h"

using qln::camalign::Format;
using qln::camalign::LineOf;
using qln::camalign::LineView;

namespace {

constexpr int kColourCheckFailed = 1025;
constexpr double kEndWindowMm = 24.0;
constexpr double kNarrowEndLine = 5.0;
constexpr double kKPlateLineMm = 0.3;
constexpr double kKPlatePitchMm = 0.86;
constexpr int kMarkerRemoved = 1;
constexpr int kMarkerLine = 2;
constexpr int kMarkerImageEnd = 3;
constexpr int kMarkerLinePos = 4;

// One colour line of the scan as a one-row gray picture, so that the row
// search runs on it without touching the scan's own picture.
struct ColourRow {
    CPicture pic;
    LineView view;
    bool ok = false;
};

void MakeRows(CContScan& scan, ColourRow (&rows)[3])
{
    for (int c = 0; c < 3; ++c) {
        ColourRow& r = rows[c];
        r.view = LineOf(scan, c);
        r.ok = r.view.data && r.view.length > 0 &&
               r.pic.AllocBlank(r.view.length, 1, std::max(scan.m_Pic.m_iResolution, 1), PIC_GRAY);
        if (!r.ok)
            continue;
        std::copy_n(r.view.data, r.view.length, r.pic.m_Buffer);
        r.pic.m_iHeight = 1;
        r.pic.m_iReceived = r.view.length;
    }
}

void Marker(CContScan& scan, double x, int value)
{
    // NaN and huge values are dropped first, as a conversion of those to int has no defined
    // result.
    if (std::isfinite(x) && std::fabs(x) < 1e9)
        scan.SetMarker(RoundToInt(x), static_cast<uint8_t>(value));
}

// The lowest and highest value of [from, to] (both inside the line).
void Range(const LineView& v, int from, int to, int& lo, int& hi)
{
    lo = 255;
    hi = 0;
    for (int i = from; i <= to; ++i) {
        lo = std::min<int>(lo, v[i]);
        hi = std::max<int>(hi, v[i]);
    }
}

// Neighbouring lines lie half a pitch apart. At 300 dpi the pitch is 118.1, so with a tolerance of
// 3 a distance between about 56.1 and 62.1 fits.
bool Inside(double d, double pitch, double tolerance)
{
    return pitch * 0.5 - tolerance < d && d < pitch * 0.5 + tolerance;
}

// Removes triple k: the later ones move one place down.
void RemoveTriple(CStitchLineSet& s, int k)
{
    const int n = std::clamp(s.m_iTripleCount, 0, CStitchLineSet::kTripleCapacity);
    if (k < 0 || k >= n)
        return;
    for (int i = k; i + 1 < n; ++i)
        s.m_Triples[static_cast<size_t>(i)] = s.m_Triples[static_cast<size_t>(i + 1)];
    s.m_Triples[static_cast<size_t>(n - 1)] = {-1, -1, -1};
    s.m_iTripleCount = n - 1;
}

// A list entry of a colour was removed: the triples that pointed behind it
// point one place lower.
void LowerTriples(CStitchLineSet& s, int colour, int removed)
{
    const int n = std::clamp(s.m_iTripleCount, 0, CStitchLineSet::kTripleCapacity);
    for (int k = 0; k < n; ++k) {
        // Index 4 becomes 3 when entry 2 goes. An index equal to the removed one stays and then
        // names the line that moved into its place.
        int32_t& idx = s.m_Triples[static_cast<size_t>(k)][static_cast<size_t>(colour)];
        if (idx > removed)
            --idx;
    }
}

int TripleIndex(const CStitchLineSet& s, int k, int colour)
{
    if (k < 0 || k >= std::clamp(s.m_iTripleCount, 0, CStitchLineSet::kTripleCapacity))
        return -1;
    return s.m_Triples[static_cast<size_t>(k)][static_cast<size_t>(colour)];
}

bool Filled(const CColorLineList& l, int i) { return i >= 0 && i < l.m_iLineCount; }

// The leading alignment's walk: per colour, the entries before the first
// triple's line are removed.
void RemoveLeading(CContScan& scan, CStitchLineSet& s)
{
    for (int c = 0; c < 3; ++c) {
        CColorLineList& list = s.m_Lists[c];
        for (int i = 0; i < TripleIndex(s, 0, c); ++i) {
            if (!Filled(list, i))
                break;
            Marker(scan, list.Centre(i), kMarkerRemoved);
            list.RemoveAt(i);
            LowerTriples(s, c, i);
        }
    }
}

// Turns the three colour lists of one camera side into index triples, then removes triples and
// leading lines that do not fit the line spacing. Removing a list line shifts the lines behind it,
// so the passes read the triple indices again through TripleIndex.
void MatchSide(CContScan& scan, COscilloscopeStitchAndAlignment& osa, CStitchLineSet& s)
{
    // 1. Matching: red lines with a green and a blue line within 2 pixels.
    int n = 0;
    int gs = 0, bs = 0;
    const CColorLineList& red = s.m_Lists[0];
    const int capacity = std::clamp(s.m_iTripleCapacity, 0, CStitchLineSet::kTripleCapacity);
    for (int l = 0; l < red.m_iLineCount && n < capacity; ++l) {
        int g = -1, b = -1;
        // The green and the blue partner must lie within 2 pixels of each
        // other as well: all three pairwise differences below 2.
        const bool both = s.FindPartnersFrom(l, gs, bs, g, b) &&
                          std::fabs(s.m_Lists[1].Centre(g) - s.m_Lists[2].Centre(b)) < 2.0;
        // Written before the match is known: an incomplete triple is overwritten by the next red
        // line, since n moves on a full match alone, and one left at the end lies behind
        // m_iTripleCount.
        s.m_Triples[static_cast<size_t>(n)] = {l, g, b};
        if (both) {
            // Moving the starts past the lines just used keeps one green or blue line from serving
            // two triples.
            gs = g + 1;
            bs = b + 1;
            ++n;
        }
    }
    s.m_iTripleCount = n;
    // Without a triple nothing below has a line to align to.
    if (n == 0)
        return;

    // 2. Spacing filter over the red centres: neighbours half a pitch apart.
    const double pitch = osa.m_dLinePitch, tol = osa.m_dLineTolerance;
    const auto x = [&](int k) { return red.Centre(TripleIndex(s, k, 0)); };
    for (int t = 0; t < s.m_iTripleCount - 1; ++t) {
        if (Inside(x(t + 1) - x(t), pitch, tol))
            continue;
        // The first pair has no predecessor, so the third triple decides which of the two is the
        // stray one; with just two triples nothing can decide and both stay.
        if (t == 0) {
            if (s.m_iTripleCount > 2)
                RemoveTriple(s, Inside(x(2) - x(1), pitch, tol) ? 0 : 1);
        } else {
            // If the previous distance fits, the later triple is the stray one. With half pitch 59
            // and red centres 100, 159, 190, 218 the distance 31 fails, 159 - 100 fits, and the
            // triple at 190 goes, which leaves 100, 159, 218.
            RemoveTriple(s, Inside(x(t) - x(t - 1), pitch, tol) ? t + 1 : t);
        }
    }
    n = s.m_iTripleCount;

    // 3. Leading alignment, first pass.
    const auto allEqual = [&] {
        return TripleIndex(s, 0, 0) == TripleIndex(s, 0, 1) && TripleIndex(s, 0, 1) == TripleIndex(s, 0, 2);
    };
    const auto anyZero = [&] {
        return TripleIndex(s, 0, 0) == 0 || TripleIndex(s, 0, 1) == 0 || TripleIndex(s, 0, 2) == 0;
    };
    if (!allEqual() && anyZero())
        RemoveLeading(scan, s);

    // 4. Partner pass: a line before the first triple stays when a line one
    // pitch later lies between the second and the third triple's lines.
    if (n > 2)
        for (int c = 0; c < 3; ++c)
            osa.RemoveUnpairedLines(scan, s, c, 0, TripleIndex(s, 0, c), TripleIndex(s, 1, c), TripleIndex(s, 2, c),
                                    true);

    // 5. Leading alignment, second pass.
    if (allEqual())
        return;
    if (!anyZero()) {
        // Each colour has lines before the first triple here. Those with more than the smallest
        // number lose their first line: indices 1, 2, 2 give m = 1, and green and blue drop one
        // line to reach 1, 1, 1.
        int m = TripleIndex(s, 0, 0);
        for (int c = 1; c < 3; ++c)
            m = std::min(m, TripleIndex(s, 0, c));
        for (int c = 0; c < 3; ++c) {
            CColorLineList& list = s.m_Lists[c];
            if (TripleIndex(s, 0, c) <= m)
                continue;
            Marker(scan, list.Centre(0), kMarkerRemoved);
            if (list.m_iLineCount >= 2) {
                list.RemoveAt(0);
                LowerTriples(s, c, 0);
            }
        }
    } else {
        RemoveLeading(scan, s);
    }
}

}  // namespace

namespace {

// The dark lines of [from, to] of each colour into the set's lists.
void FillEndLines(CContScan& contScan, ColourRow (&rows)[3], CStitchLineSet& set, int from, int to, bool keepNarrow)
{
    for (int c = 0; c < 3; ++c) {
        ColourRow& r = rows[c];
        CColorLineList& list = set.m_Lists[c];
        if (!r.ok)
            continue;
        const int first = std::max(from, 0), last = std::min(to, r.view.length - 1);
        if (first > last)
            continue;
        int lo = 0, hi = 0;
        Range(r.view, first, last, lo, hi);
        // A third of the way up from the darkest value: for 30 to 210 that is 30 + 180 / 3 = 90.
        // The levels come from the window itself, so the threshold follows the brightness of each
        // colour and camera end.
        const auto threshold = static_cast<uint8_t>(lo + (hi - lo) / 3);
        int pos = first;
        while (pos <= last && list.m_iLineCount < CColorLineList::kCapacity) {
            double centre = -1.0;
            if (!r.pic.FindCenterOfVerticalLine(0, pos, last, threshold, 0, 0, 0, centre))
                break;
            const double left = r.pic.m_dLineStart, right = r.pic.m_dLineEnd;
            if ((keepNarrow || right - left > kNarrowEndLine) && list.Append(centre, left, right))
                contScan.SetMarker(static_cast<int>(centre + 0.5), kMarkerLine);
            // At least one pixel forward, so the loop ends even if the search reports a right edge
            // at or before pos.
            pos = std::max(static_cast<int>(right) + 1, pos + 1);
        }
    }
}

}  // namespace

// Searches a window at both ends of every camera and refills m_LineSets from it; MatchColourLines
// and AnalyzeLines work on these lists and have to run afterwards. Camera positions become
// positions in the joined line by adding the pixels of the cameras before.
void COscilloscopeStitchAndAlignment::FindCameraEndLines(CContScan& contScan)
{
    if (m_ErrorNo != 0)
        return;
    if (!m_ptrLayout)
        PrepareRun(contScan);
    contScan.ClearMarkers();
    const CPicture& pic = contScan.m_Pic;
    const C3X_Layout& L = *m_ptrLayout;
    const int n = CameraCount();
    const int dpi = pic.m_iResolution;
    const int width = static_cast<int>(pic.GetResolution() * kEndWindowMm / 25.4 + 0.5);
    const auto markImageEnds = [&] {
        for (int k = 0; k < n; ++k) {
            const int off = pic.SumCameraPixels(k - 1);
            contScan.SetMarker(L.m_iImageStart[k] + off, kMarkerImageEnd);
            contScan.SetMarker(L.m_iImageStop[k] + off, kMarkerImageEnd);
        }
    };
    const auto reset = [](CStitchLineSet& s) {
        for (int c = 0; c < 3; ++c)
            s.m_Lists[c].Clear();
        s.m_bWireOrder = true;
    };
    ColourRow rows[3];
    MakeRows(contScan, rows);
    for (int i = 0; i < n; ++i) {
        const int off = pic.SumCameraPixels(i - 1);
        // The first camera starts at its image edge, the others 2 pixels behind m_iBlackStop.
        // Narrow lines are dropped on this side and kept on the right one.
        const int start = i == 0 ? L.m_iImageStart[0] : L.m_iBlackStop[i] + 2 + off;
        CStitchLineSet& left = m_LineSets[i][0];
        reset(left);
        markImageEnds();
        FillEndLines(contScan, rows, left, start, start + width, false);

        // An inner camera is searched up to its last pixel. The last camera ends dpi / 5 pixels
        // before its image stop, which is 60 pixels at 300 dpi.
        const int end = i + 1 < n ? pic.SumCameraPixels(i) : L.m_iImageStop[i] - dpi / 5 + off;
        CStitchLineSet& right = m_LineSets[i][1];
        reset(right);
        markImageEnds();
        FillEndLines(contScan, rows, right, end - width - 1, end - 1, true);
    }
}

// Looks for two lines per colour on the K-plate at either end of the scan and turns their
// positions into one difference per side. A side that lacks a line it needs keeps its earlier
// m_dKPlateDiff; CalculateDistances starts its chain from the left value.
void COscilloscopeStitchAndAlignment::DetectKPlates(CContScan& contScan)
{
    if (m_ErrorNo != 0)
        return;
    if (!m_ptrLayout)
        PrepareRun(contScan);
    const CPicture& pic = contScan.m_Pic;
    const C3X_Layout& L = *m_ptrLayout;
    const double dpi = pic.GetResolution();
    const int off = pic.SumCameraPixels(CameraCount() - 2);
    const double minWidth = dpi * kKPlateLineMm / 25.4 * 0.75;
    ColourRow rows[3];
    MakeRows(contScan, rows);
    // value[side][colour][line]; -1.0 for a line not found.
    double value[2][3][2];
    std::fill_n(&value[0][0][0], 12, -1.0);
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 3; ++c) {
            ColourRow& r = rows[c];
            if (!r.ok)
                continue;
            const int from = s == 0 ? L.m_iKPlateStart[0] : L.m_iKPlateStart[1] + off + 10;
            const int to = s == 0 ? L.m_iKPlateStop[0] - 14 : L.m_iKPlateStop[1] + off - 2;
            const int first = std::max(from, 0), last = std::min(to, r.view.length - 1);
            if (first > last)
                continue;
            int lo = 0, hi = 0;
            Range(r.view, first, last, lo, hi);
            const auto threshold = static_cast<uint8_t>((lo + hi) / 2);
            int pos = first;
            // k counts accepted lines, so a narrow find moves pos on without using up one of the
            // two places.
            for (int k = 0; k < 2 && pos <= last;) {
                double centre = -1.0;
                if (!r.pic.FindCenterOfVerticalLine(0, pos, last, threshold, 0, 0, 0, centre))
                    break;
                const double left = r.pic.m_dLineStart, right = r.pic.m_dLineEnd;
                pos = std::max(RoundToInt(right), pos + 1);
                if (right - left <= minWidth)
                    continue;
                value[s][c][k] = centre;
                Marker(contScan, centre, kMarkerLine);
                if (m_iLogLevel > 1)
                    Log_Msg(Format("DetectKPlates line: side %d, color %d, number %d: %.2f", s, c, k, centre));
                ++k;
            }
        }
    // The nominal distance of the two lines, 10.16 pixels at 300 dpi; the green pair is measured
    // against it.
    const double k = dpi * kKPlatePitchMm / 25.4;
    const auto found = [](std::initializer_list<double> v) {
        return std::all_of(v.begin(), v.end(), [](double x) { return x >= 0.0; });
    };
    enum { R = 0, G = 1, B = 2 };
    // The left side's lines nearer the image are the second ones.
    const double(&l)[3][2] = value[0];
    if (found({l[G][0], l[G][1], l[R][1], l[B][1]})) {
        // The green pair gives the size and the order of red and blue the sign. With k = 10.16,
        // green at 100.0 and 111.2, red at 111.0 and blue at 111.4, the 1.04 becomes -1.04,
        // because blue lies behind red.
        double d0 = l[G][1] - l[G][0] - k;
        if (l[B][1] > l[R][1])
            d0 = -d0;
        if (l[R][1] > l[G][1] && l[B][1] > l[G][1])
            d0 = (l[R][1] - l[B][1]) * 0.5;
        m_dKPlateDiff[0] = d0;
        m_CameraAverage[8].Add(d0);
        if (m_bKPlateStatistics && m_KPlateStatistics.GetCount() < 50)
            m_KPlateStatistics.Add(d0);
    }
    // The right side's lines nearer the image are the first ones.
    const double(&r)[3][2] = value[1];
    if (found({r[G][0], r[G][1], r[R][0], r[B][0]})) {
        double d1 = r[G][1] - r[G][0] - k;
        // Mirrored to the left side: the sign turns when red lies behind blue, and half the gap
        // between red and blue is used when green lies behind both.
        if (r[R][0] > r[B][0])
            d1 = -d1;
        if (r[G][0] > r[R][0] && r[G][0] > r[B][0])
            d1 = (r[B][0] - r[R][0]) * 0.5;
        m_dKPlateDiff[1] = d1;
    }
    if (m_iLogLevel > 1)
        Log_Msg(Format("DetectKPlates m_dKPlateDiff[0] %.2f, m_dKPlateDiff[1] %.2f", m_dKPlateDiff[0],
                       m_dKPlateDiff[1]));
}

// Removes lines of one colour in [first, end) that have no partner one pitch away among the
// entries [refFirst, refEnd) of the same list; forward looks to higher positions. A negative first
// or end, as TripleIndex gives for a missing triple, makes the call do nothing.
void COscilloscopeStitchAndAlignment::RemoveUnpairedLines(CContScan& contScan, CStitchLineSet& set, int colour,
                                                          int first, int end, int refFirst, int refEnd, bool forward)
{
    if (colour < 0 || colour > 2 || first < 0 || end < 0 || first > set.m_iTripleCapacity ||
        end > set.m_iTripleCapacity)
        return;
    CColorLineList& list = set.m_Lists[colour];
    // Every entry of the range is judged once: after a removal the next
    // entry has moved into its place and the range's end one place lower.
    int i = first;
    int stop = std::min(end, list.m_iLineCount);
    int lo = refFirst, hi = refEnd;
    while (i < stop) {
        const double h = list.Centre(i);
        const double m = forward ? h + m_dLinePitch : h - m_dLinePitch;
        bool paired = false;
        for (int j = std::max(lo, 0); j < hi && j < list.m_iLineCount && !paired; ++j) {
            const double c = list.Centre(j);
            // With pitch 118.1 and tolerance 3, a line at 40.0 needs a partner between 155.1 and
            // 161.1 when looking forward.
            paired = m - m_dLineTolerance < c && c < m + m_dLineTolerance;
        }
        if (paired) {
            ++i;
            continue;
        }
        Marker(contScan, h, kMarkerRemoved);
        list.RemoveAt(i);
        LowerTriples(set, colour, i);
        --stop;
        // The reference entries behind the removed one moved with it.
        if (lo > i)
            --lo;
        if (hi > i)
            --hi;
    }
}

void COscilloscopeStitchAndAlignment::MatchColourLines(CContScan& contScan)
{
    if (m_ErrorNo != 0 || !m_ptrLayout)
        return;
    // The number of pixels in 10 mm, 118.1 at 300 dpi. MatchSide and RemoveUnpairedLines read this
    // member, so it has to be set before the loop.
    m_dLinePitch = contScan.m_Pic.GetResolution() / 2.54;
    for (int c = 0; c < CameraCount(); ++c)
        for (int s = 0; s < 2; ++s)
            MatchSide(contScan, *this, m_LineSets[c][s]);
}

// Turns three measured values into wire heights. A value fits two models, A rising and B falling,
// so six combinations are compared and the one whose red-green and green-blue steps are closest to
// equal wins. Returns its number, or -1 when no combination has both steps positive; m_dWireHeight
// is then left alone, though the inputs are stored.
int COscilloscopeStitchAndAlignment::ChooseWireHeights(double red, double green, double blue, double* a, double* b,
                                                       CStitchLineSet& set)
{
    set.m_dWireInput[0] = red;
    set.m_dWireInput[1] = green;
    set.m_dWireInput[2] = blue;
    const double v[3] = {red, green, blue};
    double A[3], B[3];
    for (int c = 0; c < 3; ++c) {
        A[c] = m_dWireSlopeA * v[c] + m_dWireOffsetA;
        B[c] = m_dWireSlopeB * v[c] + m_dWireOffsetB;
    }
    enum { R = 0, G = 1, Bl = 2 };
    const double d1 = A[R] - A[G], d2 = A[G] - A[Bl];
    const double D = std::max(std::fabs(d1), std::fabs(d2));
    // When green's height on model A is smaller than the larger step, that step is carried on past
    // the turning point. With the SetWireModel values, red 2.45, green 1.35 and blue 0.85 give A =
    // 2.0, 0.9, 0.4; the larger step is 1.1, so blue becomes -0.2.
    if (A[G] < D) {
        if (std::fabs(d1) > std::fabs(d2))
            A[Bl] = A[G] - D;
        else
            B[R] = B[G] + D;
    }
    const double gA = A[G] - A[Bl], gB = B[R] - B[G], hB = B[G] - B[Bl];
    int best = -1;
    double err = 1000000.0;
    const auto take = [&](int which, double e) {
        if (e < err) {
            err = e;
            best = which;
        }
    };
    // Red 4.45, green 3.45 and blue 2.45 give A heights 4, 3, 2, so case 0 has equal steps of 1
    // and error 0. Case 5 starts from the B height 4.2 of red, has steps of 1.2 and 1, and loses
    // with 0.2.
    if (d1 > 0) {
        if (gA > 0)
            take(0, std::fabs(d1 - gA));
        if (A[G] - B[Bl] > 0)
            take(1, std::fabs(d1 - (A[G] - B[Bl])));
    }
    if (gB > 0) {
        if (B[G] - A[Bl] > 0)
            take(2, std::fabs(gB - (B[G] - A[Bl])));
        if (hB > 0)
            take(3, std::fabs(gB - hB));
    }
    if (A[R] - B[G] > 0 && hB > 0)
        take(4, std::fabs((A[R] - B[G]) - hB));
    if (B[R] - A[G] > 0 && gA > 0)
        take(5, std::fabs((B[R] - A[G]) - gA));
    // Per case, which colours take model A.
    static constexpr bool kTakesA[6][3] = {{true, true, true},  {true, true, false}, {false, false, true},
                                           {false, false, false}, {true, false, false}, {false, true, true}};
    for (int c = 0; c < 3; ++c) {
        double outA = A[c], outB = B[c];
        // The chosen model's value keeps its sign and the other is negated, which lets a reader of
        // a and b see the choice; without a winner both stay as computed.
        if (best >= 0) {
            if (kTakesA[best][c])
                outB = -outB;
            else
                outA = -outA;
            set.m_dWireHeight[c] = kTakesA[best][c] ? A[c] : B[c];
        }
        if (a)
            a[c] = outA;
        if (b)
            b[c] = outB;
    }
    return best;
}

// Shifts the three heights by a quarter period and folds them back, then moves z down or x up by
// one period where the fold tore them apart. With P = 4 the heights 0.5, 3.6, 2.6 become 1.5, 0.6,
// 3.6, and z drops to -0.4, so they fall from x to z again.
void COscilloscopeStitchAndAlignment::WrapWireHeights(double& x, double& y, double& z) const
{
    const double P = m_dWirePeriod;
    for (double* h : {&x, &y, &z}) {
        *h += P / 4;
        if (*h > P)
            *h -= P;
    }
    if (-P / 2 > y - z)
        z -= P;
    if (x - y < -P / 2)
        x += P;
}

// Needs the lists and triples of FindCameraEndLines and MatchColourLines. The error is tested once
// before the loop, so a side that fails its colour check does not keep the others from being
// analysed.
void COscilloscopeStitchAndAlignment::AnalyzeLines(CContScan& contScan)
{
    if (m_ErrorNo != 0 || !m_ptrLayout)
        return;
    const double dpi = contScan.m_Pic.GetResolution();
    for (int c = 0; c < CameraCount(); ++c)
        for (int s = 0; s < 2; ++s)
            AnalyzeSide(contScan, c, s, dpi);
}

// Works from a side's line lists to its wire height in numbered steps. Several steps give up when
// lines are missing; results written up to then stay, and later fields keep their old values.
void COscilloscopeStitchAndAlignment::AnalyzeSide(CContScan& contScan, int c, int s, double dpi)
{
    CStitchLineSet& S = m_LineSets[c][s];
    CColorLineList* X = S.m_Lists.get();
    if (m_iLogLevel > 1)
        Log_Msg(Format("AnalyzeLines camera %c, side %d, iRedLines %d, iGreenLines %d, iBlueLines %d", 'A' + c, s,
                       X[0].m_iLineCount, X[1].m_iLineCount, X[2].m_iLineCount));
    if (X[0].m_iLineCount < 1 || X[1].m_iLineCount < 1 || X[2].m_iLineCount < 1)
        return;

    // 3. Where the pattern starts: the first lines of the three colours that lie together.
    int fr = -1, fg = -1, fb = -1;
    // The first three lines of each colour are tried, so up to two stray lines may come before the
    // pattern. The loops end at the first fit because fr is no longer negative.
    for (int r = 0; r <= 2 && fr < 0; ++r)
        for (int g = 0; g <= 2 && fr < 0; ++g)
            for (int b = 0; b <= 2 && fr < 0; ++b) {
                if (!Filled(X[0], r) || !Filled(X[1], g) || !Filled(X[2], b))
                    continue;
                const double R = X[0].Centre(r), G = X[1].Centre(g), B = X[2].Centre(b);
                if (std::fabs(R - G) < 2 && std::fabs(R - B) < 2 && std::fabs(G - B) < 2) {
                    fr = r;
                    fg = g;
                    fb = b;
                }
            }
    if (fr < 0) {
        // No pattern start: its stitch areas become invalid, the rest stays.
        S.m_iFirstLine = 0;
        // CalculateDistances takes a flag below 0 as no pattern and marks the joint's stitch
        // difference invalid.
        S.m_iFirstLineFlag = -1;
        std::fill(std::begin(S.m_iOffset), std::end(S.m_iOffset), 0);
        return;
    }
    const int F = fr < fg ? fr : std::min(fg, fb);
    const int first[3] = {fr, fg, fb};
    S.m_iFirstLine = F;
    S.m_iFirstLineFlag = F < 1 ? 1 : 0;
    for (int k = 0; k < 3; ++k)
        S.m_iOffset[k] = first[k] - F;
    const int f = S.m_iFirstLineFlag;

    // 4. and 5. Pitch, reference lines and the two spacings per colour.
    double d1[3], d2[3], pitch[3];
    for (int k = 0; k < 3; ++k) {
        const int o = S.m_iOffset[k], m = F + o;
        // The positions read below are checked first, and pitches and spacings are stored after
        // the loop over the colours, so a failure in one colour leaves those of the last analysis
        // unchanged.
        if (!Filled(X[k], m) || !Filled(X[k], m + 2) || !Filled(X[k], o + f) || !Filled(X[k], o + f + 2))
            return;
        pitch[k] = X[k].Centre(m + 2) - X[k].Centre(m);
        if (!(pitch[k] > 0))
            return;
        double prev = 0, next = 0;
        if (F < f) {
            prev = X[k].Centre(m);
            next = X[k].Centre(m + 2);
        } else {
            next = X[k].Centre(m);
            prev = X[k].Centre(m) - pitch[k];
        }
        d1[k] = X[k].Centre(o + f) - prev;
        d2[k] = X[k].Centre(o + f + 2) - next;
    }
    for (int k = 0; k < 3; ++k)
        X[k].m_dPitch = pitch[k];
    S.m_dSpacing1 = (d1[0] + d1[1] + d1[2]) / 3;
    S.m_dSpacing2 = (d2[0] + d2[1] + d2[2]) / 3;

    // 6. The heights of both spacings.
    CStitchLineSet W1, W2;
    // Dividing by a fifth of the pitch puts the spacings on a scale of 0 to 5 whatever the
    // resolution: 50 of 118 is 2.12. Temporary sets take the heights, as S gets its own in step
    // 11.
    const int case1 = ChooseWireHeights(d1[0] / (pitch[0] / 5), d1[1] / (pitch[1] / 5), d1[2] / (pitch[2] / 5),
                                        nullptr, nullptr, W1);
    const int case2 = ChooseWireHeights(d2[0] / (pitch[0] / 5), d2[1] / (pitch[1] / 5), d2[2] / (pitch[2] / 5),
                                        nullptr, nullptr, W2);
    if (case1 < 0 || case2 < 0)
        return;

    // 7. Colour check: the red difference against the mean difference.
    const double M = W1.m_dWireHeight[0] - W2.m_dWireHeight[0];
    const double N = W1.m_dWireHeight[1] - W2.m_dWireHeight[1];
    const double O = W1.m_dWireHeight[2] - W2.m_dWireHeight[2];
    const double P = (M + N + O) / 3, Q = std::fabs(0.1 * P);
    const std::string check = Format("AnalyzeLines camera %c, side %d, line found: dR %.2f, dG %.2f, dB %.2f, "
                                     "dAVG %.2f, dLimit %.2f",
                                     'A' + c, s, M, N, O, P, Q);
    // The limit is a tenth of the mean. Differences 2.3, 2.0, 2.0 have mean 2.1 and allow 1.89 to
    // 2.31, which passes; with red at 2.4 the upper end is 2.35 and the check fails. The analysis
    // of this side goes on, and the later steps stop at m_ErrorNo.
    if (M < P - Q || M > P + Q) {
        Log_Msg("ERROR: " + check);
        m_ErrorNo = static_cast<int32_t>(ToQlnResult(kColourCheckFailed));
    }
    if (m_iLogLevel > 1)
        Log_Msg(check);

    // 8. Wire order.
    if (M > 0 && N > 0 && O > 0)
        S.m_bWireOrder = M < 3 && N < 3 && O < 3;
    else
        S.m_bWireOrder = M <= -3 || N <= -3 || O <= -3;

    // 9. Samples.
    CStitchLineSet& firstSet = S.m_bWireOrder ? W2 : W1;
    // The wire order decides which spacing supplies sample 0 and which sample 1. The one for
    // sample 1 is wrapped and its position moved on by 5.0, a whole pitch on this scale.
    CStitchLineSet& secondSet = S.m_bWireOrder ? W1 : W2;
    WrapWireHeights(firstSet.m_dWireHeight[0], firstSet.m_dWireHeight[1], firstSet.m_dWireHeight[2]);
    for (int k = 0; k < 3; ++k) {
        X[k].m_dSamplePos[0] = secondSet.m_dWireInput[k];
        X[k].m_dSampleHeight[0] = secondSet.m_dWireHeight[k];
        X[k].m_dSamplePos[1] = firstSet.m_dWireInput[k] + 5.0;
        X[k].m_dSampleHeight[1] = firstSet.m_dWireHeight[k];
    }

    // 10. The reference triple: on the right side the last one whose green
    // line lies before the camera's image stop.
    const int n = std::clamp(S.m_iTripleCount, 0, CStitchLineSet::kTripleCapacity);
    int b = 0;
    if (s == 1) {
        const int limit = m_ptrLayout->m_iImageStop[c] + contScan.m_Pic.SumCameraPixels(c - 1);
        int smallest = 1000000;
        for (int k = 0; k < n; ++k) {
            const int g = TripleIndex(S, k, 1);
            if (!Filled(X[1], g))
                break;
            const int xk = limit - RoundToInt(X[1].Centre(g));
            // Triples run in rising order, so the first line at or behind the stop ends the
            // search.
            if (xk < 1)
                break;
            if (xk < smallest) {
                smallest = xk;
                b = k;
            }
        }
    }

    // 11. The side height from the reference triple's spacing.
    const int w = n > 0 ? TripleIndex(S, b, 1) : -1;
    if (w < 0)
        return;
    int z = w, y = w + 2, bb = b;
    // The last triple has no following triple to measure against, so the span is taken from the
    // two lines before it.
    if (b == n - 1) {
        z = w - 2;
        y = w;
        bb = b - 1;
    }
    double ratio[3];
    for (int k = 0; k < 3; ++k) {
        if (!Filled(X[k], z) || !Filled(X[k], z + 1) || !Filled(X[k], y))
            return;
        const double span = X[k].Centre(y) - X[k].Centre(z);
        if (!(span > 0))
            return;
        ratio[k] = (X[k].Centre(z + 1) - X[k].Centre(z)) / span * 5;
    }
    const bool shown = c == contScan.m_iSelectedCamera && s == 0;
    double scratchA[3], scratchB[3];
    if (ChooseWireHeights(ratio[0], ratio[1], ratio[2], shown ? m_dLiveWireA : scratchA,
                          shown ? m_dLiveWireB : scratchB, S) < 0)
        return;
    bool order = S.m_bWireOrder;
    // The wire order is taken to alternate from line to line, so an odd sum flips it: first green
    // index 1 with bb = 2 gives 3 and turns the order round.
    if ((TripleIndex(S, 0, 1) + bb) % 2 != 0)
        order = !order;
    if (!order)
        WrapWireHeights(S.m_dWireHeight[0], S.m_dWireHeight[1], S.m_dWireHeight[2]);
    // The mean height in pixels: 4, 3 and 2 mm have mean 3, which is 35.4 pixels at 300 dpi.
    S.m_dHeight = (dpi * S.m_dWireHeight[0] / 25.4 + dpi * S.m_dWireHeight[1] / 25.4 + dpi * S.m_dWireHeight[2] / 25.4) / 3;
}

// Combines the sides into camera distances and stitch differences. Needs the spacings, heights and
// samples of AnalyzeLines and the left K-plate value of DetectKPlates, so it has to run after
// both.
void COscilloscopeStitchAndAlignment::CalculateDistances(CContScan& contScan)
{
    if (m_ErrorNo != 0 || !m_ptrLayout)
        return;
    const CPicture& pic = contScan.m_Pic;
    const C3X_Layout& L = *m_ptrLayout;
    const int cameras = CameraCount();
    const auto fold = [](double u) { return u > 2.05 ? 4.1 - u : u; };
    for (int c = 0; c < cameras; ++c)
        for (int s = 0; s < 2; ++s) {
            CStitchLineSet& S = m_LineSets[c][s];
            double sum = 0;
            for (int k = 0; k < 3; ++k) {
                const CColorLineList& l = S.m_Lists[k];
                double u0 = fold(l.m_dSamplePos[0] - 0.45), u1 = fold(l.m_dSamplePos[1] - 0.45);
                double v0 = l.m_dSampleHeight[0], v1 = l.m_dSampleHeight[1];
                // A negative position cannot serve as a weight, so the other sample takes its
                // place and both parts of the mean are then the same.
                if (u0 < 0) {
                    u0 = u1;
                    v0 = v1;
                }
                if (u1 < 0) {
                    u1 = u0;
                    v1 = v0;
                }
                // Two samples at the fold's turning point weigh alike.
                const double total = u0 + u1;
                sum += total != 0 ? v1 * u1 / total + v0 * u0 / total : (v0 + v1) / 2;
            }
            S.m_dMeanWireHeight = sum / 3;
            const double lo = std::min(S.m_dSpacing1, S.m_dSpacing2), hi = std::max(S.m_dSpacing1, S.m_dSpacing2);
            const int n = std::clamp(S.m_iTripleCount, 0, CStitchLineSet::kTripleCapacity);
            for (int k = 0; k < n; ++k) {
                const int g = TripleIndex(S, k, 1);
                if (!Filled(S.m_Lists[1], g))
                    continue;
                const double x = S.m_Lists[1].Centre(g);
                if (lo + 4 < x && x < hi - 4)
                    S.m_dInnerLine = x;
            }
            const double e = std::fabs(S.m_dSpacing2 - S.m_dInnerLine);
            S.m_dLinePos = S.m_bWireOrder ? S.m_dSpacing1 + e
                                          : std::fabs(S.m_dSpacing1 - S.m_dInnerLine) +
                                                (S.m_dSpacing2 + S.m_dSpacing1) / 2 - e;
            S.m_dLinePos += pic.SumCameraPixels(c - 1);
            Marker(contScan, S.m_dLinePos, kMarkerLinePos);
        }
    for (int k = 0; k <= 9; ++k)
        contScan.SetMarker(k, static_cast<uint8_t>(k));

    if (cameras < 1)
        return;
    m_dCameraDistance[0] = m_dKPlateDiff[0];
    // Chained from camera to camera, so a wrong height shifts the distances that follow. A start
    // of 1.0, right height 35 of camera 0 and left height 37 of camera 1 give 3.0.
    for (int i = 1; i < cameras; ++i)
        m_dCameraDistance[i] = m_dCameraDistance[i - 1] + m_LineSets[i][0].m_dHeight - m_LineSets[i - 1][1].m_dHeight;
    if (cameras < 2)
        return;

    const double C = pic.GetResolution() / 2.54;
    // The sum of the three colours' stitch lines of a side; false when the
    // side has no usable pattern start or a line it needs is missing.
    const auto stitchSum = [](const CStitchLineSet& S, double& sum) {
        if (S.m_iFirstLine < 0 || S.m_iFirstLine > 9 || S.m_iFirstLineFlag < 0 || S.m_iFirstLineFlag > 9)
            return false;
        const int k = S.m_iFirstLine < S.m_iFirstLineFlag ? (S.m_bWireOrder ? 2 : 0) : (S.m_bWireOrder ? 0 : 2);
        sum = 0;
        for (int col = 0; col < 3; ++col) {
            const int idx = S.m_iOffset[col] + k + S.m_iFirstLine;
            if (!Filled(S.m_Lists[col], idx))
                return false;
            sum += S.m_Lists[col].Centre(idx);
        }
        return true;
    };
    for (int j = 0; j + 1 < cameras; ++j) {
        CStitchLineSet& left = m_LineSets[j][1];
        CStitchLineSet& right = m_LineSets[j + 1][0];
        double sl = 0, sr = 0;
        if (!stitchSum(left, sl) || !stitchSum(right, sr)) {
            // The old difference stays in m_dStitchDiff, so readers have to look at this flag
            // first.
            m_bStitchDiffValid[j] = false;
            continue;
        }
        left.m_dStitchMean = sl / 3;
        right.m_dStitchMean = sr / 3;
        // Both sums hold three centres, hence the image edges times 3. Lines on average 30 pixels
        // behind the right camera's image start and 20 before the left one's stop give 30 + 20 + 1
        // = 51.
        double d = (sr - 3.0 * (L.m_iImageStart[j + 1] + pic.SumCameraPixels(j))) / 3 -
                   (sl - 3.0 * (L.m_iImageStop[j] + pic.SumCameraPixels(j - 1))) / 3 + 1;
        m_bStitchDiffValid[j] = true;
        // Brings the value to within half a pitch of 0 if it is at most two pitches off: at 300
        // dpi 130 exceeds 59.1 and becomes 11.9.
        if (d < -C / 2)
            d += C;
        if (d < -C / 2)
            d += C;
        if (d > C / 2)
            d -= C;
        if (d > C / 2)
            d -= C;
        m_dStitchDiff[j] = d;
    }
}
