/*
 * Finds vertical lines in each camera's part of a scan line, separately in three colours, and
 * turns their spacing into positions. Analyse runs the stages in a fixed order over shared
 * per-camera state: line lists, then matches that hold indices into those lists, then positions
 * computed from both. Lists and matches stay in ascending order throughout, and the later stages
 * depend on it. The layout must be known first; without one the camera count is 0 and the loops do
 * nothing.
 */
#include "optotune/LinePatternAnalysis.h"

#include <algorithm>
#include <cmath>

#include "LineAccess.h"
#include "cameraalignment/C3X.h"
#include "cis/FitLine.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

namespace {

// The column of a position: +0.5 truncated; -1 for what no column holds.
int Column(double x)
{
    // Written as a negated range test so that NaN is caught too; converting such a value to int
    // would be undefined. 12.4 gives column 12 and 12.5 gives 13.
    if (!(x > -1.0e9 && x < 1.0e9))
        return -1;
    return static_cast<int>(x + 0.5);
}

int LayoutValue(const int32_t* values, int camera) { return camera >= 0 && camera < 8 ? values[camera] : -1; }

}  // namespace

void LinePatternAnalysis::Camera::Reset()
{
    // Only the counts are cleared. The stored lines and matches stay in memory but are out of
    // reach, because the loops stop at the counts.
    for (LineList& l : lists)
        l.count = 0;
    matchCount = 0;
    firstSlope = lastSlope = firstIntercept = lastIntercept = kUnset;
    firstValue = lastValue = kUnset;
    firstColumn = lastColumn = -1;
}

LinePatternAnalysis::LinePatternAnalysis() : m_pCameras(std::make_unique<Camera[]>(kCameras)) {}

LinePatternAnalysis::~LinePatternAnalysis() = default;

void LinePatternAnalysis::SetMappings(LinePatternAnalysis& a)
{
    // The two mappings run in opposite directions: a ratio of 2.0 maps to 1.55 with the first and
    // to 6.65 with the second. ChoosePositions decides between them.
    a.m_dMap1Factor = 1.0;
    a.m_dMap1Offset = -0.45;
    a.m_dMap2Factor = -1.0;
    a.m_dMap2Offset = 8.65;
}

void LinePatternAnalysis::SetLayout(const C3X_Layout& layout)
{
    // Keeps a copy of its own. FindLines builds a layout from the scanner only when there is none,
    // so one set here stays in force for later scans.
    m_pLayout = std::make_unique<C3X_Layout>(layout);
    SetMappings(*this);
}

int LinePatternAnalysis::CameraCount() const
{
    // The count bounds the loops over m_pCameras, so it is clamped to the size of that array.
    return m_pLayout ? std::clamp(m_pLayout->m_iCameraCount, 0, kCameras) : 0;
}

int LinePatternAnalysis::Before(const CContScan& scan, int camera)
{
    // The sum up to the previous camera is this camera's first column in the joined line. A
    // negative sum counts as 0.
    return camera <= 0 ? 0 : std::max(scan.m_Pic.SumCameraPixels(camera - 1), 0);
}

int LinePatternAnalysis::Analyse(CContScan& scan)
{
    // The order matters: MatchLines needs the sorted lists, FillGaps needs the pitch that
    // MarkPitchPairs computes, and ComputePositions needs the gaps closed because it measures from
    // one match to the next.
    FindLines(scan);
    MatchLines(scan);
    MarkPitchPairs(scan);
    FillGaps(scan);
    ComputePositions(scan);
    Unwrap();
    return 0;
}

void LinePatternAnalysis::FindLines(CContScan& scan)
{
    if (!m_pLayout) {
        if (!scan.m_ptrScanner)
            return;
        m_pLayout = std::make_unique<C3X_Layout>();
        InitCameraLayout(*m_pLayout, *scan.m_ptrScanner);
        SetMappings(*this);
    }
    const C3X_Layout& layout = *m_pLayout;
    const int cameras = CameraCount();
    // Cameras beyond the present count are emptied too, so no results of an earlier, larger layout
    // remain.
    for (int c = cameras; c < kCameras; ++c)
        m_pCameras[static_cast<size_t>(c)].Reset();

    // Markers are cleared once here; the later stages add theirs to the same scan.
    scan.ClearMarkers();
    for (int c = 0; c < cameras; ++c) {
        const int before = Before(scan, c);
        scan.SetMarker(layout.m_iImageStart[c] + before, kMarkCameraEnd);
        scan.SetMarker(layout.m_iImageStop[c] + before, kMarkCameraEnd);
    }

    CPicture& pic = scan.m_Pic;
    // Other picture kinds still get their camera markers and emptied lists, but no lines.
    const bool lineFinding = pic.m_PicData == PIC_GRAY || pic.m_PicData == PIC_RGB;
    const int length = std::max(scan.m_iLineLength, 0);
    for (int c = 0; c < cameras; ++c) {
        Camera& cam = m_pCameras[static_cast<size_t>(c)];
        cam.Reset();
        const int before = Before(scan, c);
        // Camera 0 starts at its image start, the others two columns past their black stop: 5000
        // pixels before and a black stop of 30 give 5032. The sum is made in 64 bits so that it
        // cannot overflow before the clamp.
        const int64_t start64 =
            c == 0 ? layout.m_iImageStart[0] : int64_t{before} + LayoutValue(layout.m_iBlackStop, c) + 2;
        // The last camera ends at its image stop, the others where the next camera's pixels begin.
        const int64_t end64 = c == cameras - 1 ? int64_t{before} + layout.m_iImageStop[c] : Before(scan, c + 1);
        // The range is cut to the line.
        const int start = static_cast<int>(std::clamp<int64_t>(start64, 0, length));
        const int end = static_cast<int>(std::clamp<int64_t>(end64, 0, length));
        if (!lineFinding || end - start < 2)
            continue;
        for (int colour = 0; colour < 3; ++colour) {
            const uint8_t* v = scan.GetColorBuffer(colour);
            if (!v)
                continue;
            int lo = 255, hi = 0;
            for (int x = start; x < end; ++x) {
                lo = std::min<int>(lo, v[x]);
                hi = std::max<int>(hi, v[x]);
            }
            // The lower of half the maximum and a third of the way up from the minimum. For values
            // from 20 to 200 that is min(100, 80) = 80. For 120 to 200 it is min(100, 146) = 100,
            // which lies below every value in the range.
            const int threshold = std::min(hi / 2, lo + (hi - lo) / 3);
            int x = start;
            // Leaves out a dark start, so that the first search begins on a column at or above the
            // threshold.
            while (x < end && v[x] < threshold)
                ++x;
            LineList& list = cam.lists[colour];
            while (x < end - 1) {
                double centre = 0.0;
                if (!pic.FindCenterOfVerticalLine(0, x, end - 1, static_cast<uint8_t>(threshold), colour, 0, 0,
                                                  centre))
                    break;
                // The centre comes back through the argument, but the edges through members of the
                // picture, so they are read before the next call.
                const double left = pic.m_dLineStart, right = pic.m_dLineEnd;
                // Only lines wider than 5 pixels count. Once the list is full a line still gets
                // its marker but is not stored.
                if (right - left > 5.0) {
                    if (list.count < kCapacity)
                        list.lines[static_cast<size_t>(list.count++)] = {centre, left, right};
                    scan.SetMarker(Column(centre), kMarkLine);
                }
                // Continues on the column after the right edge: 41.7 gives column 41, so the
                // search goes on at 42. If that brings no progress the loop ends, as it would
                // otherwise find the same line forever.
                const int next = Column(right - 0.5) + 1;
                if (next <= x)
                    break;
                x = next;
            }
        }
    }
}

void LinePatternAnalysis::MatchLines(CContScan& scan)
{
    // Each red line looks for the first green and the first blue line within the tolerance. With a
    // tolerance of 4, a red line at 100 accepts centres from 96 to 104. A red line that lacks
    // either partner gives no match.
    const double tol = m_dMatchTolerance;
    for (int c = 0; c < CameraCount(); ++c) {
        Camera& cam = m_pCameras[static_cast<size_t>(c)];
        const LineList &red = cam.lists[0], &green = cam.lists[1], &blue = cam.lists[2];
        // The first green and blue lines still free. They move on only after a full match, so no
        // line serves two matches and the indices rise strictly in all three colours.
        int gs = 0, bs = 0;
        cam.matchCount = 0;
        for (int r = 0; r < red.count && cam.matchCount < kCapacity; ++r) {
            const double x = red.lines[static_cast<size_t>(r)].centre;
            int g = gs;
            while (g < green.count && green.lines[static_cast<size_t>(g)].centre < x - tol)
                ++g;
            if (g >= green.count)
                continue;
            const double dg = green.lines[static_cast<size_t>(g)].centre - x;
            if (dg < -tol || dg > tol)
                continue;
            int b = bs;
            while (b < blue.count && blue.lines[static_cast<size_t>(b)].centre < x - tol)
                ++b;
            if (b >= blue.count)
                continue;
            const double db = blue.lines[static_cast<size_t>(b)].centre - x;
            if (db < -tol || db > tol)
                continue;
            scan.SetMarker(Column(x), kMarkMatch);
            const int m = cam.matchCount++;
            // Indices are stored, not centres, which is why InsertLine has to correct them
            // whenever a list grows.
            cam.match[0][m] = r;
            cam.match[1][m] = g;
            cam.match[2][m] = b;
            gs = g + 1;
            bs = b + 1;
        }
    }
}

void LinePatternAnalysis::MarkPitchPairs(CContScan& scan)
{
    // Dots per inch to pixels per centimetre: 600 dpi gives 236.2, and 118.1 for the half
    // centimetre expected between neighbouring matches.
    m_dPixelsPerCm = scan.m_Pic.m_iResolution / 2.54;
    m_dPixelsPerHalfCm = m_dPixelsPerCm / 2.0;
    for (int c = 0; c < CameraCount(); ++c) {
        Camera& cam = m_pCameras[static_cast<size_t>(c)];
        std::fill(std::begin(cam.pitch), std::end(cam.pitch), uint8_t{0});
        const LineList& red = cam.lists[0];
        for (int m = 0; m + 1 < cam.matchCount; ++m) {
            const double x1 = red.lines[static_cast<size_t>(cam.match[0][m])].centre;
            const double x2 = red.lines[static_cast<size_t>(cam.match[0][m + 1])].centre;
            if (std::fabs(x2 - x1 - m_dPixelsPerHalfCm) < m_dPitchTolerance) {
                // Both ends of a fitting pair are flagged, so in an evenly spaced run the inner
                // matches are marked from either side and one bad neighbour does not clear them.
                cam.pitch[m] = cam.pitch[m + 1] = 1;
                scan.SetMarker(Column(x1), kMarkPitch);
                scan.SetMarker(Column(x2), kMarkPitch);
            }
        }
    }
}

// Inserts a line in order of its centre, behind others with the same centre, and returns its
// index, or -1 when the list is full. The matches of that colour are moved along with the lines,
// so they still point at the lines they did before.
int LinePatternAnalysis::InsertLine(Camera& cam, int colour, const Line& line)
{
    LineList& list = cam.lists[colour];
    if (list.count >= kCapacity)
        return -1;
    int at = list.count;
    while (at > 0 && list.lines[static_cast<size_t>(at - 1)].centre > line.centre)
        --at;
    for (int i = list.count; i > at; --i)
        list.lines[static_cast<size_t>(i)] = list.lines[static_cast<size_t>(i - 1)];
    list.lines[static_cast<size_t>(at)] = line;
    ++list.count;
    // Every match that points at a line from there on now points one later.
    for (int m = 0; m < cam.matchCount; ++m)
        if (cam.match[colour][m] >= at)
            ++cam.match[colour][m];
    return at;
}

void LinePatternAnalysis::FillGaps(CContScan& scan)
{
    const double half = m_dPixelsPerHalfCm, tol = m_dPitchTolerance;
    // False for NaN as well as for zero; without a pitch no gap can be measured.
    if (!(half > 0.0))
        return;
    for (int c = 0; c < CameraCount(); ++c) {
        Camera& cam = m_pCameras[static_cast<size_t>(c)];
        for (int m = 0; m + 1 < cam.matchCount; ++m) {
            double x1[3], x2[3];
            for (int colour = 0; colour < 3; ++colour) {
                // The centres of both ends are copied first, because the insertions below shift
                // the lists and the matches.
                x1[colour] = cam.lists[colour].lines[static_cast<size_t>(cam.match[colour][m])].centre;
                x2[colour] = cam.lists[colour].lines[static_cast<size_t>(cam.match[colour][m + 1])].centre;
            }
            const double d = x2[0] - x1[0];
            // Goes on only if the red distance reaches about two pitches. With a pitch of 118 and
            // a tolerance of 10 it must exceed 226.
            if (!(d - half > half - tol))
                continue;
            int n = 1;
            double r = d - half;
            // Counts the missing lines, allowing one more tolerance per step. With the same
            // numbers a distance of 354 leaves 236; 236 - 118 = 118 exceeds 98, so n becomes 2,
            // and the next test, 0 against 88, ends the count. Gaps that reach n = 5 are left
            // open.
            while (n < 5 && (r - half) > half - (n + 1) * tol) {
                r -= half;
                ++n;
            }
            if (n > 4)
                continue;
            int inserted = 0;
            for (int k = 1; k <= n; ++k) {
                // Room is checked in the matches and in all three lists before anything is
                // inserted, so InsertLine cannot fail for one colour and leave the others out of
                // step.
                if (cam.matchCount >= kCapacity || cam.lists[0].count >= kCapacity ||
                    cam.lists[1].count >= kCapacity || cam.lists[2].count >= kCapacity)
                    break;
                int index[3];
                for (int colour = 0; colour < 3; ++colour) {
                    // Each colour is divided evenly between its own ends: 100 and 454 with n = 2
                    // give 218 and 336. The invented edges lie 2.5 pixels to either side.
                    const double centre = x1[colour] + k * ((x2[colour] - x1[colour]) / (n + 1));
                    index[colour] = InsertLine(cam, colour, {centre, centre - 2.5, centre + 2.5});
                }
                scan.SetMarker(Column(x1[0] + k * (d / (n + 1))), kMarkFilled);
                // The new match goes after match m and the ones inserted before it.
                const int at = m + k;
                // Moves the later matches up by one, from the end so that none is overwritten.
                // InsertLine has already corrected the indices they carry.
                for (int i = cam.matchCount; i > at; --i) {
                    for (int colour = 0; colour < 3; ++colour)
                        cam.match[colour][i] = cam.match[colour][i - 1];
                    cam.pitch[i] = cam.pitch[i - 1];
                }
                for (int colour = 0; colour < 3; ++colour)
                    cam.match[colour][at] = index[colour];
                cam.pitch[at] = 0;
                ++cam.matchCount;
                ++inserted;
            }
            // Jumps over the new matches, so the loop goes on from the far end of this gap.
            m += inserted;
        }
    }
}

// Gives each colour two candidates, one per mapping, and looks for the mixture in which red lies
// above green and green above blue with the two steps as equal as possible.
void LinePatternAnalysis::ChoosePositions(const double ratios[3], PositionRecord& record) const
{
    double a[3], b[3];
    for (int c = 0; c < 3; ++c) {
        record.ratio[c] = ratios[c];
        a[c] = m_dMap1Factor * ratios[c] + m_dMap1Offset;
        b[c] = m_dMap2Factor * ratios[c] + m_dMap2Offset;
    }
    const double rg = std::fabs(a[0] - a[1]), gb = std::fabs(a[1] - a[2]);
    const double most = std::max(rg, gb);
    // If the larger colour step exceeds green's first candidate, one outer candidate is placed so
    // that both steps become equal in size. First candidates 2.0, 0.5 and 0.2 have steps 1.5 and
    // 0.3; blue becomes -1.0, and the first combination then scores 0.
    if (most > a[1]) {
        if (rg > gb)
            a[2] = a[1] - most;
        else
            b[0] = b[1] + most;
    }
    const double combos[6][3] = {
        {a[0], a[1], a[2]}, {a[0], a[1], b[2]}, {b[0], b[1], a[2]},
        {b[0], b[1], b[2]}, {a[0], b[1], b[2]}, {b[0], a[1], a[2]},
    };
    double best = 1000000.0;
    int winner = -1;
    for (int i = 0; i < 6; ++i) {
        const double s1 = combos[i][0] - combos[i][1], s2 = combos[i][1] - combos[i][2];
        // Both steps must be strictly positive. On equal scores the earlier combination stays.
        if (!(s1 > 0.0 && s2 > 0.0))
            continue;
        const double score = std::fabs(s1 - s2);
        if (score < best) {
            best = score;
            winner = i;
        }
    }
    if (winner >= 0)
        for (int c = 0; c < 3; ++c)
            record.chosen[c] = combos[winner][c];
}

void LinePatternAnalysis::ComputePositions(CContScan& scan)
{
    const double quarter = m_dPeriod / 4.0, halfPeriod = m_dPeriod / 2.0;
    for (int c = 0; c < CameraCount(); ++c) {
        Camera& cam = m_pCameras[static_cast<size_t>(c)];
        const int pairs = cam.matchCount / 2;
        bool stopped = false;
        for (int p = 0; p < pairs && !stopped; ++p) {
            for (int j = 2 * p; j <= 2 * p + 1; ++j) {
                double ratios[3];
                for (int colour = 0; colour < 3; ++colour) {
                    const LineList& list = cam.lists[colour];
                    // The last match has no successor, so an even count stops there: with 8
                    // matches the pair 6 and 7 is given up and the count drops to 7. With 7
                    // matches the three pairs all complete.
                    const int i0 = cam.match[colour][j];
                    // The line after this one and the next match's line.
                    if (j + 1 >= cam.matchCount || i0 + 1 >= list.count ||
                        cam.match[colour][j + 1] >= list.count) {
                        stopped = true;
                        break;
                    }
                    const double x0 = list.lines[static_cast<size_t>(i0)].centre;
                    const double x1 = list.lines[static_cast<size_t>(i0 + 1)].centre;
                    double dist = list.lines[static_cast<size_t>(cam.match[colour][j + 1])].centre - x0;
                    if (dist < 0.0 && j >= 2)
                        dist = x0 - list.lines[static_cast<size_t>(cam.match[colour][j - 1])].centre;
                    // Two lines on one place give no spacing to divide by.
                    ratios[colour] = dist == 0.0 ? 0.0 : (x1 - x0) * 5.0 / dist;
                }
                if (stopped)
                    break;
                ChoosePositions(ratios, cam.positions[j]);
            }
            if (stopped) {
                --cam.matchCount;
                break;
            }
            PositionRecord& first = cam.positions[2 * p];
            PositionRecord& second = cam.positions[2 * p + 1];
            double d[3];
            for (int colour = 0; colour < 3; ++colour)
                d[colour] = first.chosen[colour] - second.chosen[colour];
            const bool allSmall = d[0] > 0 && d[0] < 3 && d[1] > 0 && d[1] < 3 && d[2] > 0 && d[2] < 3;
            const bool allPositive = d[0] > 0 && d[1] > 0 && d[2] > 0;
            const bool oneLow = d[0] <= -3 || d[1] <= -3 || d[2] <= -3;
            // Decides which record of the pair keeps its values; the other is moved on by a
            // quarter period to agree with it. With a period of 8.2, greens of 4.05 and 2.0 differ
            // by 2.05, and the second becomes 4.05. Greens of 0.5 and 6.65 differ by -6.15, and
            // the second becomes 8.7, which wraps to 0.5.
            const bool firstStays = allSmall || (!allPositive && oneLow);
            PositionRecord& moved = firstStays ? second : first;
            first.selected = firstStays ? 1 : 0;
            second.selected = firstStays ? 0 : 1;
            for (double& v : moved.chosen) {
                v += quarter;
                if (v > m_dPeriod)
                    v -= m_dPeriod;
            }
            // The wrap can hit one colour and not its neighbour. Green stays as the reference
            // while blue goes down or red up by a period: with 8.2, green 0.2 and blue 8.0 turn
            // blue into -0.2.
            if (moved.chosen[1] - moved.chosen[2] < -halfPeriod)
                moved.chosen[2] -= m_dPeriod;
            if (moved.chosen[0] - moved.chosen[1] < -halfPeriod)
                moved.chosen[0] += m_dPeriod;
        }

        const int positions = PositionCount(cam);
        // A camera with too few positions keeps the unset slopes and values from Reset.
        if (positions < kMinPositions || !m_pLayout)
            continue;
        const int before = Before(scan, c);
        const int firstPixel = m_pLayout->m_iImageStart[c], lastPixel = m_pLayout->m_iImageStop[c];
        cam.firstColumn = firstPixel + before;
        cam.lastColumn = lastPixel + before;
        const LineList& green = cam.lists[1];
        const auto fit = [&](int from, double& slope, double& intercept) {
            double xs[kFitPoints], ys[kFitPoints];
            for (int i = 0; i < kFitPoints; ++i) {
                const int record = from + i;
                const int line = 2 * record + 1;
                if (line >= green.count)
                    return false;
                xs[i] = green.lines[static_cast<size_t>(line)].centre - before;
                ys[i] = cam.positions[record].chosen[1];
            }
            CLinearFit result;
            double s = 0.0, o = 0.0;
            if (!FitLine(result, kFitPoints, xs, ys, s, o) || !std::isfinite(s) || !std::isfinite(o))
                return false;
            slope = s;
            intercept = o;
            return true;
        };
        if (fit(0, cam.firstSlope, cam.firstIntercept))
            cam.firstValue = firstPixel * cam.firstSlope + cam.firstIntercept;
        // The window covers the last kFitPoints records, so kMinPositions must not be smaller than
        // kFitPoints or the start index would be negative. The line is then extended to the last
        // image pixel.
        if (fit(positions - kFitPoints, cam.lastSlope, cam.lastIntercept))
            cam.lastValue = lastPixel * cam.lastSlope + cam.lastIntercept;
    }
}

void LinePatternAnalysis::Unwrap()
{
    for (int c = 0; c < CameraCount(); ++c) {
        Camera& cam = m_pCameras[static_cast<size_t>(c)];
        const int positions = PositionCount(cam);
        for (int colour = 0; colour < 3; ++colour)
            for (int i = 1; i < positions; ++i) {
                double& value = cam.positions[i].chosen[colour];
                // Compares with the neighbour already corrected, so a correction carries on along
                // the row. With a period of 8.2, the values 0.1, 8.25, 8.2 become 0.1, 0.05, 0.0.
                // Jumps outside 8.0 to 8.3 are left alone. The fits were made before this step and
                // use the values as they were.
                const double step = value - cam.positions[i - 1].chosen[colour];
                if (step > 8.0 && step < 8.3)
                    value -= m_dPeriod;
                else if (step < -8.0 && step > -8.3)
                    value += m_dPeriod;
            }
    }
}

}  // namespace qln::optotune
