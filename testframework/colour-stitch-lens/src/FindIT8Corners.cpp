// The black-corner locators of CFindIT8: the chart found from the black
// corners of its frame by following the frame's dark lines from a point of
// its left (or right) border on the middle row, the corner distance checks,
// the four fiducial marks near the corners and the grid they give.
//
// The marks the locators collect are not painted; they stay in the list for
// the caller.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Sharedstate/Logger.h"
#include "colourstitchlens/FindIT8.h"
#include "pictures/Picture.h"
#include "platform/text_format.h"

namespace {

using plat::Format;

// SeekMessage hands out these texts to both locators, so a failed seek in
// FindBlackCornerPoints_LeftRight is also logged under the name FindBlackCornerPoints.
constexpr const char* kSeekUp = "FindBlackCornerPoints::m_ptrPic_Raw->LineSeek_FindDarkUp";
constexpr const char* kSeekDown = "FindBlackCornerPoints::m_ptrPic_Raw->LineSeek_FindDarkDown";
constexpr const char* kSeekLeft = "FindBlackCornerPoints::m_ptrPic_Raw->LineSeek_FindDarkLeft";
constexpr const char* kSeekRight = "FindBlackCornerPoints::m_ptrPic_Raw->LineSeek_FindDarkRight";

// The largest side and resolution the locators work on, as the frame search.
constexpr int kMaxSide = 1 << 24;
// With R at most 65536, products such as 15 * R (983040 at most) stay well inside int.
constexpr int kMaxResolution = 1 << 16;

// Passed to CFindIT8::SeekOnRaw as a plain int. Both switches over it treat any value but the
// first three as right.
enum Direction { kUp, kDown, kLeft, kRight };

// One seek of a corner step; `ignored` seeks only move the point.
struct Seek {
    // An ignored seek brings the point back onto a line after a start beside it. Its failure does
    // not end the step, and the next seek goes on from wherever it left the point.
    Direction direction;
    bool ignored;
};

const char* SeekMessage(Direction d)
{
    switch (d) {
    case kUp:
        return kSeekUp;
    case kDown:
        return kSeekDown;
    case kLeft:
        return kSeekLeft;
    default:
        return kSeekRight;
    }
}

// Corners not found are stored as -1, -1. A corner in column 0 or row 0 also counts as not found
// here, which is stricter than the -1 test of the left/right locator.
bool Found(const IT8Point& p) { return p.x >= 1 && p.y >= 1; }

}  // namespace

// Average gray of a w by h box, always within 0 to 255. What cannot be measured reads as 255, so
// the "darker than" tests of the border searches never take it for the frame; DiagonalScan, which
// looks for bright pixels, does see it as bright.
int CFindIT8::ProbeIn(const CPicture* pic, int64_t x, int64_t y, int64_t w, int64_t h) const
{
    // Logged before the range checks, so a box that is refused below still appears in the log.
    if (m_pProbeLog)
        m_pProbeLog->push_back({x, y, w, h});
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // The coordinates come in as 64 bit so that callers may add offsets freely; they are narrowed
    // only after this test has shown that they fit an int.
    if (!pic || x < lo || y < lo || x > hi || y > hi || w < 1 || h < 1 || w > hi || h > hi)
        return 255;
    const int v = pic->GetAverageGray(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                      static_cast<int>(h));
    return v < 0 || v > 255 ? 255 : v;
}

// Gate for the searches: both pictures must be set, though size and resolution are checked on the
// raw one alone. The code behind it dereferences m_ptrPic_Raw without a further test, and its int
// arithmetic relies on the size limits.
bool CFindIT8::RawUsable() const
{
    const CPicture* p = m_ptrPic_Raw;
    return p && m_ptrPic && p->HoldsPicture() && p->m_iWidth >= 1 && p->m_iHeight >= 1 && p->m_iWidth <= kMaxSide &&
           p->m_iHeight <= kMaxSide && p->m_iResolution >= 1 && p->m_iResolution <= kMaxResolution;
}

// Moves p by one seek on the raw picture. The caller must have passed RawUsable, as the pointer is
// not tested here.
bool CFindIT8::SeekOnRaw(int direction, IT8Point& p, uint8_t threshold)
{
    int x = p.x, y = p.y;
    bool ok = false;
    switch (direction) {
    case kUp:
        ok = m_ptrPic_Raw->LineSeek_FindDarkUp(x, y, threshold);
        break;
    case kDown:
        ok = m_ptrPic_Raw->LineSeek_FindDarkDown(x, y, threshold);
        break;
    case kLeft:
        ok = m_ptrPic_Raw->LineSeek_FindDarkLeft(x, y, threshold);
        break;
    default:
        ok = m_ptrPic_Raw->LineSeek_FindDarkRight(x, y, threshold);
        break;
    }
    // The position is written back whether or not the seek succeeded, so callers that still need
    // the old point keep their own copy.
    p = {x, y};
    return ok;
}

// Corners run 0 top left, 1 bottom left, 2 bottom right, 3 top right. Both widths must reach 6
// inches and both heights 3.8 inches; at 300 pixels per inch that is 1800 and 1140 pixels.
bool CFindIT8::CheckBlackCornerDistances()
{
    const IT8Point* c = m_ptBlackCorners;
    // The raw picture's resolution comes first, then that of m_ptrPic. With neither above 0 no
    // distance can be turned into inches and the check fails.
    const double R = m_ptrPic_Raw && m_ptrPic_Raw->m_iResolution > 0 ? m_ptrPic_Raw->m_iResolution
                     : m_ptrPic && m_ptrPic->m_iResolution > 0      ? m_ptrPic->m_iResolution
                                                                     : 0.0;
    if (!(R > 0))
        return false;
    // One side is widened to double before the subtraction, so far apart int coordinates cannot
    // overflow.
    if ((static_cast<double>(c[3].x) - c[0].x) / R < 6) {
        Log_Msg("Error: IT8 Black Corner 0,3. x-dist < 6 inch", true);
        Log_Msg(Format("m_ptBlackCorners[3].x = %d\nm_ptBlackCorners[0].x = %d", c[3].x, c[0].x));
        return false;
    }
    if ((static_cast<double>(c[2].x) - c[1].x) / R < 6) {
        Log_Msg("Error: IT8 Black Corner 1,2. x-dist < 6 inch", true);
        Log_Msg(Format("m_ptBlackCorners[2].x = %d\nm_ptBlackCorners[1].x = %d", c[2].x, c[1].x));
        return false;
    }
    if ((static_cast<double>(c[1].y) - c[0].y) / R < 3.8) {
        Log_Msg("Error: IT8 Black Corner 0,1. y-dist < 4 inch", true);
        return false;
    }
    if ((static_cast<double>(c[2].y) - c[3].y) / R < 3.8) {
        Log_Msg("Error: IT8 Black Corner 2,3. y-dist < 4 inch", true);
        return false;
    }
    return true;
}

// Finds the border on the middle row, then walks the frame in steps a to g. A required seek that
// fails ends the whole search, while a side that comes out too short only leaves its corner at -1,
// to be tried again from another corner in a later step.
bool CFindIT8::FindBlackCornerPoints()
{
    Log_Msg("FindBlackCornerPoints");
    if (!RawUsable()) {
        Log_Msg("FindBlackCornerPoints: no picture");
        return false;
    }
    CPicture& pic = *m_ptrPic_Raw;
    const int R = pic.m_iResolution, W = pic.m_iWidth, H = pic.m_iHeight, mid = H / 2;
    // Two thirds of the gray of a 50 by 50 box in the top right of the picture. If that box
    // averages 240, anything below 160 may be border.
    const int limit = 2 * ProbeIn(&pic, W - 51, 0, 50, 50) / 3;
    Log_Msg(Format("iGrayBorderLimit = %d", limit));

    // The start column: the brightest pixel of the middle row within the first inch.
    int start = 0, best = -1;
    for (int x = 0; x < R && x < W; ++x) {
        const int v = ProbeIn(&pic, x, mid, 1, 1);
        // The strict comparison keeps the leftmost of equally bright pixels. Starting on a bright
        // spot lets the loop below meet the border as a change from bright to dark.
        if (v > best) {
            best = v;
            start = x;
        }
    }
    Log_Msg(Format("Found new x init = %d", start));

    int iGray = 0;
    int border = -1;
    // The loop has two phases: until iGray is set it looks for something darker than limit,
    // afterwards for a column darker than iGray. The test on mid does not change while it runs, so
    // a picture of 28 rows (mid 14, bound 13) is not searched at all.
    for (int x = start; x <= W - 15 && mid <= H - 15; ++x) {
        const int t = ProbeIn(&pic, x, mid, 4, 20);
        // A second box, 10 pixels further right and down, must be dark too, so a narrow dark speck
        // does not fix the gray level.
        if (iGray == 0 && t < limit && ProbeIn(&pic, static_cast<int64_t>(x) + 10, mid + 10, 8, 8) < limit) {
            Log_Msg(Format("Find Black Border: iGray = %d ( OLD function )",
                           ProbeIn(&pic, static_cast<int64_t>(x) + 10, mid + 10, 8, 8) / 2));
            // The level is the midpoint between the darkest and the brightest strip from 10 pixels
            // to 0.6 inch right of x. At R = 300 that is x + 10 to x + 179; strips of 40 and 200
            // give 120. At a very low resolution the range is empty and iGray stays 0.
            int lo = 255, hi = 0;
            bool any = false;
            for (int64_t j = static_cast<int64_t>(x) + 10; j < static_cast<int64_t>(x) + 15 * R / 25; ++j) {
                const int v = ProbeIn(&pic, j, mid + 10, 1, 20);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                any = true;
            }
            if (any)
                iGray = (lo + hi) / 2;
            Log_Msg(Format("Find Black Border: iGray = %d", iGray));
        }
        // Runs in the same pass that sets iGray, so the column that fixed the level can itself be
        // the border. While iGray is 0 the test cannot hold, as t is never negative.
        if (t < iGray) {
            border = x;
            break;
        }
        // The second colour value tells the two phases apart in the marks: 255 before the level is
        // known, 0 after.
        AddMarkPoint(x, mid, 255, iGray == 0 ? 255 : 0, 0);
    }
    if (border < 0)
        return false;

    const uint8_t thr = static_cast<uint8_t>(std::clamp(iGray, 0, 255));
    IT8Point* c = m_ptBlackCorners;
    // Set to -1 only after the border is found; an earlier return leaves the old corners as they
    // were. The steps below use x < 0 as "still to be found".
    for (int k = 0; k < 4; ++k)
        c[k] = {-1, -1};
    // Runs the seeks from p; false (with the seek's message) when one that
    // counts fails.
    auto run = [&](IT8Point& p, std::initializer_list<Seek> seeks) {
        for (const Seek& s : seeks)
            if (!SeekOnRaw(s.direction, p, thr) && !s.ignored) {
                Log_Msg(SeekMessage(s.direction));
                return false;
            }
        return true;
    };
    // Least side lengths for accepting a corner. The 5 inches for the width are looser than the 6
    // that CheckBlackCornerDistances asks for at the end.
    const double R38 = 3.8 * R;
    const int R5 = R * 5;

    // a: up the left border to the top side, left to the corner.
    IT8Point p{border, mid};
    if (!run(p, {{kUp, false}, {kLeft, false}}))
        return false;
    c[0] = p;
    Log_Msg(Format("Found LeftUp %d %d", p.x, p.y));
    // b: along the top side to the right.
    if (c[0].x >= 1) {
        // Starts 5 pixels inside the corner, so the ignored upward seek can bring the point back
        // to the top side before it runs right.
        p = {c[0].x + 5, c[0].y + 5};
        if (!run(p, {{kUp, true}, {kRight, false}, {kUp, false}}))
            return false;
        // At R = 300 the point must lie at least 1500 pixels right of corner 0. A shorter run
        // leaves corner 3 at -1, which also skips step c; step g can still supply it.
        if (p.x - c[0].x >= R5) {
            c[3] = p;
            Log_Msg(Format("Found RightUp %d %d", p.x, p.y));
        } else {
            Log_Msg(Format("Right Up under 5.0 inch limit %d %d", p.x, p.y));
        }
    }
    // c: down the right side.
    if (c[3].x > 0) {
        p = c[3];
        if (!run(p, {{kRight, true}, {kDown, false}, {kRight, false}}))
            return false;
        if (p.y - c[3].y >= R38) {
            c[2] = p;
            Log_Msg(Format("Found RightDown %d %d", p.x, p.y));
        } else {
            Log_Msg(Format("Right Down under 3.8 inch limit %d %d", p.x, p.y));
        }
    }
    // d: left along the bottom side. The test compares the height above
    // corner 2, which a point of the bottom side never reaches, so corner 1
    // comes from step e; the test is kept as it stands.
    if (c[2].x > 0) {
        p = c[2];
        if (!run(p, {{kDown, true}, {kLeft, false}, {kDown, false}}))
            return false;
        if (static_cast<double>(c[2].y) - p.y >= R38) {
            c[1] = p;
            Log_Msg(Format("Found LeftDown %d %d", p.x, p.y));
        } else {
            Log_Msg(Format("Left Down under 3.8 inch limit %d %d", p.x, p.y));
        }
    }
    // e: down the left side from corner 0, else the parallelogram.
    if (c[1].x < 0 && c[0].x > 0) {
        p = c[0];
        if (!run(p, {{kLeft, true}, {kDown, false}, {kLeft, false}}))
            return false;
        if (static_cast<double>(p.y) - c[0].y >= R38) {
            c[1] = p;
            Log_Msg(Format("Found LeftDown %d %d", p.x, p.y));
        } else {
            Log_Msg(Format("Left Down under 3.8 inch limit %d %d", p.x, p.y));
            ApproximateCorner1();
        }
    }
    // f: right along the bottom side from corner 1.
    if (c[2].x < 0 && c[1].x > 0) {
        p = c[1];
        if (!run(p, {{kDown, true}, {kRight, false}, {kDown, false}}))
            return false;
        if (p.x - c[1].x >= R5) {
            c[2] = p;
            Log_Msg(Format("Found RightDown %d %d", p.x, p.y));
        } else {
            Log_Msg(Format("x - m_ptBlackCorners[1].x = %d\nx = %d\nm_ptBlackCorners[1].x = %d\n"
                           "m_ptrPic_Raw->m_iResolution*5 = %d",
                           p.x - c[1].x, p.x, c[1].x, R5));
        }
    }
    // g: up the right side from corner 2.
    if (c[3].x < 0 && c[2].x > 0) {
        p = c[2];
        if (!run(p, {{kLeft, true}, {kUp, false}, {kRight, false}}))
            return false;
        if (static_cast<double>(c[2].y) - p.y >= R38) {
            c[3] = p;
            Log_Msg(Format("Found UpRight %d %d", p.x, p.y));
        } else {
            Log_Msg(Format("Right Up under 3.8 inch limit %d %d", p.x, p.y));
        }
    }

    // The corners that were found are marked even when one is missing, so the mark list shows how
    // far a failed search came.
    bool all = true;
    for (int k = 0; k < 4; ++k) {
        if (Found(c[k]))
            AddMarkPoint(c[k].x, c[k].y, 255, 0, 0);
        else
            all = false;
    }
    if (!all)
        return false;
    return FinishCornerSearch();
}

// Completes the parallelogram from corners 0, 3 and 2, and leaves corner 1 untouched unless the
// height and the angle both pass.
void CFindIT8::ApproximateCorner1()
{
    IT8Point* c = m_ptBlackCorners;
    const double R = m_ptrPic_Raw->m_iResolution;
    // With corner 2 or 3 missing the candidate stays on corner 0, has no height and is turned down
    // by the next test.
    IT8Point candidate = c[0];
    // Adds the right side's vector to corner 0. For corners 0, 3 and 2 at (100, 100), (3100, 110)
    // and (3090, 2110) the candidate is (90, 2100); its height of 2000 passes at R = 500, where
    // more than 1900 is needed.
    if (Found(c[3]) && Found(c[2]))
        candidate = {c[0].x + (c[2].x - c[3].x), c[0].y + (c[2].y - c[3].y)};
    if (!(static_cast<double>(candidate.y) - c[0].y > 3.8 * R))
        return;
    const double ux = static_cast<double>(c[3].x) - c[0].x, uy = static_cast<double>(c[3].y) - c[0].y;
    const double vx = static_cast<double>(c[3].x) - c[2].x, vy = static_cast<double>(c[3].y) - c[2].y;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    // Two corners on the same spot give a zero length, which must not reach the divisions below.
    if (lu == 0 || lv == 0) {
        Log_Msg("Approximation Failed");
        return;
    }
    const double u[2] = {ux / lu, uy / lu}, v[2] = {vx / lv, vy / lv};
    Log_Msg(Format("Approximation Left Down  dP0P3_X %6.2f dP2P3_X %6.2f dP0P3_Y %6.2f dP2P3_Y %6.2f", u[0], v[0], u[1],
                   v[1]));
    // The dot product of the unit vectors from 0 to 3 and from 2 to 3 is the cosine of the angle
    // at corner 3. A value below 0.03125 means an angle above about 88.2 degrees; the corners of
    // the example above give about 0.002.
    const double d = u[0] * v[0] + u[1] * v[1];
    constexpr double kLimit = 0.03125;
    Log_Msg(Format("Approximation Left Down  dPrikProdukt %6.2f dLimit %6.2f", d, kLimit));
    if (d < kLimit) {
        c[1] = candidate;
        Log_Msg(Format("Found LeftDown %d %d Approximation from points 0,3,2", candidate.x, candidate.y));
    } else {
        Log_Msg("Approximation Failed");
    }
}

// Searches the right border from the right, then corners 3 and 2 from the point where it was met.
// Corners 0 and 1 are used as they stand after PrepareAttempt, and corner 0 also decides where the
// search begins.
bool CFindIT8::FindBlackCornerPoints_LeftRight()
{
    if (!m_ptrPic)
        return false;
    PrepareAttempt();
    Log_Msg("FindBlackCornerPoints_LeftRight-----------------------");
    if (!RawUsable()) {
        Log_Msg("FindBlackCornerPoints_LeftRight: no picture");
        return false;
    }
    CPicture& pic = *m_ptrPic_Raw;
    const int R = pic.m_iResolution, W = pic.m_iWidth, H = pic.m_iHeight;
    const int limit = 2 * ProbeIn(&pic, W - 51, 0, 50, 50) / 3;
    Log_Msg(Format("iGrayBorderLimit = %d", limit));
    IT8Point* c = m_ptBlackCorners;
    // Only the right-hand corners are cleared; the left-hand ones are sought below only if they
    // are already -1, -1.
    c[2] = c[3] = {-1, -1};

    // The right border, searched leftward from 8 inches right of corner 0.
    const int y = H / 2;
    // The sum is taken in 64 bits and capped 10 pixels before the right edge. Corner 0 at x = 100
    // with R = 300 gives 2500, if the picture is that wide.
    int x = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(c[0].x) + 8LL * R, W - 10));
    int iGray = 0;
    bool crossed = false;
    for (; x >= 10 && y <= H - 15; --x) {
        const int t = ProbeIn(&pic, x, y, 4, 20);
        // Mirror of the test in FindBlackCornerPoints: the box at x - 18 is 8 wide and so ends 11
        // pixels left of x.
        if (iGray == 0 && t < limit && ProbeIn(&pic, static_cast<int64_t>(x) - 18, y + 10, 8, 8) < limit) {
            Log_Msg(Format("Find Black Border: iGray = %d ( OLD function )",
                           ProbeIn(&pic, static_cast<int64_t>(x) - 18, y + 10, 8, 8) / 2));
            int lo = 255, hi = 0;
            bool any = false;
            for (int64_t i = static_cast<int64_t>(x) - 10; i > static_cast<int64_t>(x) - 15 * R / 25; --i) {
                const int v = ProbeIn(&pic, i, y + 10, 1, 20);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                any = true;
            }
            // A quarter of the way up from the darkest strip, not the midpoint: strips of 40 and
            // 200 give 80 here, against 120 in the other locator. A column must be darker to count
            // as the border.
            if (any)
                iGray = lo + (hi - lo) / 4;
            Log_Msg(Format("Find Black Border: iGray = %d", iGray));
        }
        if (t < iGray) {
            crossed = true;
            break;
        }
        AddMarkPoint(x, y, 255, iGray == 0 ? 255 : 0, 0);
    }
    if (!crossed)
        return false;

    // 70 % of the bright side next to the border.
    const uint8_t thr =
        static_cast<uint8_t>(std::clamp(7 * ProbeIn(&pic, static_cast<int64_t>(x) + 10, y, 8, 8) / 10, 0, 255));
    // Both seeks from p; every failure logs its message.
    auto two = [&](IT8Point& p, Direction first, Direction second, bool logFailures) {
        if (!SeekOnRaw(first, p, thr)) {
            if (logFailures)
                Log_Msg(SeekMessage(first));
            return false;
        }
        if (!SeekOnRaw(second, p, thr)) {
            if (logFailures)
                Log_Msg(SeekMessage(second));
            return false;
        }
        return true;
    };
    IT8Point p{x, y};
    if (two(p, kUp, kRight, true)) {
        c[3] = p;
        Log_Msg(Format("Found RightUp %d %d", p.x, p.y));
    }
    p = {x, y};
    if (two(p, kDown, kRight, true)) {
        c[2] = p;
        Log_Msg(Format("Found RightDown %d %d", p.x, p.y));
    }

    // Compares with the exact marker -1, -1, unlike Found, so a corner at column or row 0 still
    // counts as present.
    auto missing = [](const IT8Point& q) { return q.x == -1 && q.y == -1; };
    // The order matters: the right-hand corners are tried again from the left-hand ones first, so
    // that a missing left corner can then start from a right one found just before. Each start
    // lies 2 pixels inside the frame, and failures here log no seek message.
    if (missing(c[3])) {
        Log_Msg("Find 3 from 0");
        p = {c[0].x + 2, c[0].y + 2};
        if (two(p, kRight, kUp, false)) {
            c[3] = p;
            Log_Msg(Format("Found RightUp %d %d", p.x, p.y));
        }
    }
    if (missing(c[2])) {
        Log_Msg("Find 2 from 1");
        p = {c[1].x + 2, c[1].y - 2};
        if (two(p, kRight, kDown, false)) {
            c[2] = p;
            Log_Msg(Format("Found RightDown %d %d", p.x, p.y));
        }
    }
    if (missing(c[0])) {
        Log_Msg("Find 0 from 3");
        p = {c[3].x - 2, c[3].y + 2};
        if (two(p, kLeft, kUp, false)) {
            c[0] = p;
            Log_Msg(Format("Found LeftUp %d %d", p.x, p.y));
        }
    }
    if (missing(c[1])) {
        Log_Msg("Find 1 from 2");
        p = {c[2].x - 2, c[2].y - 2};
        if (two(p, kLeft, kDown, false)) {
            c[1] = p;
            Log_Msg(Format("Found LeftDown %d %d", p.x, p.y));
        }
    }

    bool all = true;
    for (int k = 0; k < 4; ++k) {
        if (missing(c[k]))
            all = false;
        else
            AddMarkPoint(c[k].x, c[k].y, 255, 0, 0);
    }
    if (!all)
        return false;
    // Coarse limits with a message of their own for each side. A width of 1600 pixels at R = 300
    // passes the 1500 here but still fails the 6 inch check in FinishCornerSearch.
    const int hor = static_cast<int>(5.0 * R), vert = static_cast<int>(3.8 * R);
    Log_Msg(Format("iDistLimit_Hor = %d\niDistLimit_Vert = %d", hor, vert));
    const int64_t d30 = static_cast<int64_t>(c[3].x) - c[0].x, d21 = static_cast<int64_t>(c[2].x) - c[1].x;
    const int64_t d10 = static_cast<int64_t>(c[1].y) - c[0].y, d23 = static_cast<int64_t>(c[2].y) - c[3].y;
    if (d30 < hor) {
        Log_Msg(Format("Up left/right under 5.0 inch limit %lld", static_cast<long long>(d30)));
        return false;
    }
    if (d21 < hor) {
        Log_Msg(Format("Down left/right under 5.0 inch limit %lld", static_cast<long long>(d21)));
        return false;
    }
    if (d10 < vert) {
        Log_Msg(Format("Left Up/Down under 3.8 inch limit %lld", static_cast<long long>(d10)));
        return false;
    }
    if (d23 < vert) {
        Log_Msg(Format("Right Up/Down under 3.8 inch limit %lld", static_cast<long long>(d23)));
        return false;
    }
    return FinishCornerSearch();
}

// Common end of both locators, entered once four corners are set. The patches are measured last,
// after FindFiducialCorners has set the fiducials and the grid steps.
bool CFindIT8::FinishCornerSearch()
{
    if (!CheckBlackCornerDistances()) {
        Log_Msg("Black corners not found");
        return false;
    }
    CheckOrientation();
    if (!FindFiducialCorners()) {
        Log_Msg("Fiducial corners not found");
        return false;
    }
    MeasureAllPatches(nullptr);
    return true;
}

// A single pixel through ProbeIn; a position that does not fit an int reads as 255.
int CFindIT8::RawGray(int64_t x, int64_t y) const { return ProbeIn(m_ptrPic_Raw, x, y, 1, 1); }

// Searches a count by count square that spreads from the start point in the directions sx and sy,
// and returns the bright pixel on the diagonal farthest from the start. True does not mean found:
// it only says the pointers were valid, and a miss leaves -1, -1.
bool CFindIT8::DiagonalScan(int* x, int* y, int count, uint8_t level, int sx, int sy)
{
    if (!x || !y)
        return false;
    // x and y are both input and output, so the start is copied before they are set to the "not
    // found" value.
    const int64_t x0 = *x, y0 = *y;
    *x = -1;
    *y = -1;
    if (count < 1)
        return true;
    // The last pixel in visiting order that is bright enough: visited from
    // the far end backwards, the first one found.
    const int64_t n = count;
    // d is i + j, the number of the diagonal. For n = 3 it runs from 4 down to 0, and at d = 3 j
    // is limited to 1 and 2, which keeps i = d - j inside the square as well.
    for (int64_t d = 2 * (n - 1); d >= 0; --d) {
        // Along a diagonal y increases; backwards it decreases.
        const int64_t jFirst = std::max<int64_t>(0, d - (n - 1)), jLast = std::min<int64_t>(d, n - 1);
        for (int64_t step = 0; step <= jLast - jFirst; ++step) {
            // sy > 0: y = y0 + j increases with j; sy < 0: y = y0 - j increases as j falls.
            const int64_t j = sy > 0 ? jLast - step : jFirst + step;
            const int64_t i = d - j;
            const int64_t px = x0 + sx * i, py = y0 + sy * j;
            // The comparison is strict, so a level of 255 finds nothing.
            if (RawGray(px, py) > level) {
                // A pixel outside the int range reads as 255 and can end the scan. It cannot be
                // returned in an int, so the result stays -1, -1.
                constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
                if (px < lo || px > hi || py < lo || py > hi)
                    return true;
                *x = static_cast<int>(px);
                *y = static_cast<int>(py);
                return true;
            }
        }
    }
    return true;
}

bool CFindIT8::FindBrightCorner_TopLeft(int* x, int* y, int count, uint8_t level)
{
    return DiagonalScan(x, y, count, level, 1, 1);
}

bool CFindIT8::FindBrightCorner_TopRight(int* x, int* y, int count, uint8_t level)
{
    return DiagonalScan(x, y, count, level, -1, 1);
}

bool CFindIT8::FindBrightCorner_BottomLeft(int* x, int* y, int count, uint8_t level)
{
    return DiagonalScan(x, y, count, level, 1, -1);
}

bool CFindIT8::FindBrightCorner_BottomRight(int* x, int* y, int count, uint8_t level)
{
    return DiagonalScan(x, y, count, level, -1, -1);
}

// The grid is spanned from fiducial 0: 23 column steps to fiducial 3 and 13 row steps to fiducial
// 1. Each step keeps both x and y, so a tilted chart is followed: (100, 100) to (2400, 123) gives
// a column step of (100, 1).
bool CFindIT8::SetGridFromFiducials()
{
    const IT8Point* f = m_ptFiducialCorners;
    m_dColStep = {(static_cast<double>(f[3].x) - f[0].x) / 23.0, (static_cast<double>(f[3].y) - f[0].y) / 23.0};
    m_dRowStep = {(static_cast<double>(f[1].x) - f[0].x) / 13.0, (static_cast<double>(f[1].y) - f[0].y) / 13.0};
    return true;
}

// Near each black corner it takes a brightness level from a small box, then scans diagonally for
// the fiducial with that level. The black corners must be set before.
bool CFindIT8::FindFiducialCorners()
{
    if (!RawUsable())
        return false;
    CPicture& pic = *m_ptrPic_Raw;
    const int R = pic.m_iResolution;
    const int a = static_cast<int>(R * 0.2559055118110236);
    // Sizes scale with the resolution. R = 300 gives a = 76, n = 38, b = 9 and o = 19; b is kept
    // at 1 or more so that the box has a height at low resolutions.
    const int n = a / 2, b = std::max(a / 8, 1), o = a / 4;
    const IT8Point* c = m_ptBlackCorners;
    struct Search {
        int index;
        int64_t boxX, boxY, scanX, scanY;
        bool (CFindIT8::*scan)(int*, int*, int, uint8_t);
    };
    // The boxes start at their left edge, but the right-hand scans run leftward and so start at
    // the other end. With the sizes above the box covers c.x - 57 to c.x - 20 and the scan c.x -
    // 19 to c.x - 56.
    const Search searches[4] = {
        {0, int64_t{c[0].x} + o, int64_t{c[0].y} + o, int64_t{c[0].x} + o, int64_t{c[0].y} + o,
         &CFindIT8::FindBrightCorner_TopLeft},
        {3, int64_t{c[3].x} - 3 * a / 4, int64_t{c[3].y} + o, int64_t{c[3].x} - o, int64_t{c[3].y} + o,
         &CFindIT8::FindBrightCorner_TopRight},
        {1, int64_t{c[1].x} + o, int64_t{c[1].y} - 9 * a / 4, int64_t{c[1].x} + o, int64_t{c[1].y} - 9 * a / 4,
         &CFindIT8::FindBrightCorner_BottomLeft},
        {2, int64_t{c[2].x} - 3 * a / 4, int64_t{c[2].y} - 9 * a / 4, int64_t{c[2].x} - o,
         int64_t{c[2].y} - 9 * a / 4, &CFindIT8::FindBrightCorner_BottomRight},
    };
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    auto fits = [&](int64_t v) { return v >= lo && v <= hi; };
    for (const Search& s : searches) {
        int level = 0;
        if (fits(s.boxX) && fits(s.boxY)) {
            int bx = static_cast<int>(s.boxX), by = static_cast<int>(s.boxY);
            const int brightest = pic.FindBrightestInWindow(bx, by, n, b);
            // Four fifths of the brightest value in the box: 220 gives 176. A negative result
            // becomes 0, and the upper bound of 255 is applied before the cast to uint8_t below.
            level = std::max(8 * brightest / 10, 0);
        }
        int x = -1, y = -1;
        if (fits(s.scanX) && fits(s.scanY)) {
            x = static_cast<int>(s.scanX);
            y = static_cast<int>(s.scanY);
            (this->*s.scan)(&x, &y, n, static_cast<uint8_t>(std::min(level, 255)));
        }
        m_ptFiducialCorners[s.index] = {x, y};
        // Fiducial 0 is the origin of both grid steps, so the search ends without it, leaving the
        // other fiducials and the steps unchanged.
        if (s.index == 0 && (x < 0 || y < 0))
            return false;
        Log_Msg(Format("Found FiducialCorners %d %d %d", s.index, x, y));
        MarkCross(x, y);
    }
    SetGridFromFiducials();
    for (int column = 1; column <= 22; ++column)
        for (int row = 1; row <= 15; ++row) {
            if (row == 13)
                continue;
            // GetCellRect is called after SetGridFromFiducials, so the new grid steps are in
            // place. Four marks for each of 22 by 14 cells add 1232 entries to the list.
            IT8Rect r;
            GetCellRect(column, row, r);
            AddMarkPoint(r.left, r.top, 255, 0, 0);
            AddMarkPoint(r.left, r.bottom, 255, 0, 0);
            AddMarkPoint(r.right, r.top, 255, 0, 0);
            AddMarkPoint(r.right, r.bottom, 255, 0, 0);
        }
    return true;
}
