// The worker's corner recognition of the IT8 chart: row profiles at the
// middle of the picture's top and bottom find the chart's dark frame, line
// seeks follow its dark edges to the four corners, a pair of corners that
// does not fit is rebuilt from the opposite pair, and the finder's own steps
// (orientation, fiducials, patches) finish the work.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "Sharedstate/Logger.h"
#include "colourstitchlens/FindIT8.h"
#include "pictures/Picture.h"
#include "platform/text_format.h"

namespace {

using plat::Format;

// The chart's nominal corner distances in inches and their tolerance.
constexpr double kCornerDistanceX = 6.12;
constexpr double kCornerDistanceY = 4.07;
constexpr double kTolerance = 0.03;
// The repair's start offset from the opposite corner and its longest step.
constexpr int kRepairOffset = 60;
constexpr int kRepairSteps = 120;
// The largest side and resolution the recognition works on.
constexpr int kMaxSide = 1 << 24;
constexpr int kMaxResolution = 1 << 16;

const char* CornerName(int n)
{
    switch (n) {
    case 0:
        return "Left Up";
    case 1:
        return "Left Button";
    case 2:
        return "Right Button";
    case 3:
        return "Right Top";
    default:
        return "Unknown Corner";
    }
}

enum Seek { kUp, kDown, kLeft, kRight };

// Copies the box (inclusive, clipped to the picture) from the same-sized
// copy back into the picture.
void RestoreBox(CPicture& pic, const CPicture& copy, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, pic.m_iWidth - 1);
    y1 = std::min<int64_t>(y1, pic.m_iHeight - 1);
    if (x1 < x0 || y1 < y0 || !copy.m_Buffer || !pic.m_Buffer)
        return;
    const int64_t p = pic.GetBytesPerPixel();
    const int64_t end = std::min({pic.m_iReceived, pic.m_iLength, copy.m_iLength});
    for (int64_t y = y0; y <= y1; ++y) {
        const int64_t from = (y * pic.m_iWidth + x0) * p, to = std::min((y * pic.m_iWidth + x1 + 1) * p, end);
        if (to > from)
            std::memcpy(pic.m_Buffer + from, copy.m_Buffer + from, static_cast<size_t>(to - from));
    }
}

// One line seek. The seeks paint the pixels their windows visit, which a
// later seek would take for dark ones: the pixels around the seek's path
// get their values back from the copy of the picture.
bool SeekOn(CPicture& pic, const CPicture& copy, Seek s, int& x, int& y, uint8_t level)
{
    const int sx = x, sy = y;
    bool ok = false;
    switch (s) {
    case kUp:
        ok = pic.LineSeek_FindDarkUp(x, y, level);
        break;
    case kDown:
        ok = pic.LineSeek_FindDarkDown(x, y, level);
        break;
    case kLeft:
        ok = pic.LineSeek_FindDarkLeft(x, y, level);
        break;
    default:
        ok = pic.LineSeek_FindDarkRight(x, y, level);
        break;
    }
    constexpr int kReach = 4;
    RestoreBox(pic, copy, static_cast<int64_t>(std::min(sx, x)) - kReach, static_cast<int64_t>(std::min(sy, y)) - kReach,
               static_cast<int64_t>(std::max(sx, x)) + kReach, static_cast<int64_t>(std::max(sy, y)) + kReach);
    return ok;
}

// The first row from `from` towards `to` (inclusive) whose ten-column band at
// x is bright (95 % above the level) or dark (95 % below it); -1 when none,
// when the range points the other way or leaves the picture.
int FirstRow(const CPicture& pic, int x, int64_t from, int64_t to, bool down, uint8_t level, bool bright)
{
    if (down ? to < from : to > from)
        return -1;
    if (from < 0 || to < 0 || from >= pic.m_iHeight || to >= pic.m_iHeight)
        return -1;
    return pic.FindEdgeWithLevels(x, x + 9, static_cast<int>(from), static_cast<int>(to), level, bright ? 1 : 0, 1,
                                  0.95);
}

}  // namespace

void CFindIT8::ResetMarkingPoints()
{
    m_vMarkPoints.clear();
    m_vMarkPoints.reserve(10000);
}

void CFindIT8::SetCorner(int n, int x, int y)
{
    if (n >= 0 && n < 4)
        m_ptBlackCorners[n] = {x, y};
    if (x > 0)
        AddMarkPoint(x, y, 255, 255, 0);
    Log_Msg(Format("Found %s %d %d", CornerName(n), x, y));
}

void CFindIT8::MarkLine(int x1, int y1, int x2, int y2, uint8_t r, uint8_t g, uint8_t b)
{
    // Marks are clamped into the picture; a segment longer than the picture
    // adds nothing more.
    const CPicture* p = m_ptrPic;
    const int64_t limit = p && p->m_iWidth > 0 && p->m_iHeight > 0 ? std::max(p->m_iWidth, p->m_iHeight) : 0;
    if (y1 == y2) {
        const int64_t from = std::min(x1, x2), to = std::max(x1, x2);
        for (int64_t x = from; x <= to && x - from <= limit; ++x)
            AddMarkPoint(static_cast<int>(x), y1, r, g, b);
    } else if (x1 == x2) {
        const int64_t from = std::min(y1, y2), to = std::max(y1, y2);
        for (int64_t y = from; y <= to && y - from <= limit; ++y)
            AddMarkPoint(x1, static_cast<int>(y), r, g, b);
    }
}

int CFindIT8::NewRecognize()
{
    Log_Msg("NewRecognize");
    ResetMarkingPoints();
    for (int k = 0; k < 4; ++k)
        m_ptBlackCorners[k] = {-1, -1};
    CPicture* raw = m_ptrPic_Raw;
    if (!raw || !raw->HoldsPicture() || raw->m_iWidth < 1 || raw->m_iHeight < 1 || raw->m_iWidth > kMaxSide ||
        raw->m_iHeight > kMaxSide || raw->m_iResolution > kMaxResolution) {
        Log_Msg("NewRecognize: no picture");
        return 1;
    }
    CPicture& pic = *raw;
    const int W = pic.m_iWidth, H = pic.m_iHeight, r = pic.m_iResolution;
    const uint8_t yellow[3] = {255, 255, 0};
    auto mark = [&](int x, int y0, int y1) { MarkLine(x, y0, x, y1, yellow[0], yellow[1], yellow[2]); };

    // 2. The white level from the four corner squares.
    int white = 0;
    for (const auto& [x, y] : {std::pair{20, 20}, std::pair{20, H - 20}, std::pair{W - 20, H - 20},
                               std::pair{W - 20, 20}})
        white = std::max(white, ProbeIn(&pic, x, y, 20, 20));
    const auto border = static_cast<uint8_t>(2 * white / 3);
    Log_Msg(Format("WhiteLevel= %d  GrayBorderLimit= %d", white, border));

    // 3. The top profile at the middle column.
    int x = W / 2;
    AddMarkPoint(x, 1, 255, 255, 0);
    const int t1 = FirstRow(pic, x, 2, static_cast<int64_t>(r) + 1, true, border, true);
    if (t1 < 0)
        return 1;
    mark(x, 1, t1);
    const int t2 = FirstRow(pic, x, static_cast<int64_t>(t1) + 1, static_cast<int64_t>(t1) + 2 * int64_t{r}, true,
                            border, false);
    if (t2 < 0)
        return 2;
    mark(x, t1, t2);
    const int frame = ProbeIn(&pic, static_cast<int64_t>(x) + 10, static_cast<int64_t>(t2) + 10, 20, 20);
    if (frame >= border)
        return 3;
    const auto D = static_cast<uint8_t>(frame / 2);
    const int t3 = FirstRow(pic, x, static_cast<int64_t>(t2) + 1, static_cast<int64_t>(t2) + r, true, D, false);
    if (t3 < 0)
        return 4;
    mark(x, t2, t3);

    CPicture pristine;
    if (!pristine.Copy(pic))
        return 4;
    // A sequence of seeks from (px, py); the code of the first one that
    // counts and fails, else 0.
    struct Step {
        Seek seek;
        int code;  // 0: its result is ignored
    };
    auto walk = [&](int& px, int& py, std::initializer_list<Step> steps) {
        for (const Step& s : steps)
            if (!SeekOn(pic, pristine, s.seek, px, py, D) && s.code != 0)
                return s.code;
        return 0;
    };
    const double dx = kCornerDistanceX * r, dy = kCornerDistanceY * r;
    const double tolX = kTolerance * dx, tolY = kTolerance * dy;

    // 4. The top-left corner.
    int px = W / 2 - 2, py = t3 + 2;
    for (int i = 0; i < 2; ++i) {
        px -= 3;
        if (const int code = walk(px, py, {{kUp, 0}, {kLeft, 5}, {kUp, 6}}))
            return code;
    }
    SetCorner(0, px, py);

    // 5. The top-right candidate.
    px = W / 2 + 2;
    py = t3 + 2;
    for (int i = 0; i < 2; ++i) {
        px += 3;
        if (const int code = walk(px, py, {{kUp, 0}, {kRight, 7}, {kUp, 8}}))
            return code;
    }
    if (std::abs(static_cast<int>(px - m_ptBlackCorners[0].x - dx)) < tolX)
        SetCorner(3, px, py);
    else
        SetCorner(0, -1, -1);

    // 6. The bottom profile at a third of the width, upwards.
    x = W / 3;
    const int start = H - r / 2;
    AddMarkPoint(x, start, 255, 255, 0);
    const int b1 = FirstRow(pic, x, static_cast<int64_t>(start) - 1, static_cast<int64_t>(start) - r, false, border,
                            true);
    if (b1 < 0)
        return 9;
    mark(x, b1, H - 1);
    const int b2 = FirstRow(pic, x, static_cast<int64_t>(b1) - 11, static_cast<int64_t>(b1) - 2 * int64_t{r}, false,
                            border, false);
    if (b2 < 0)
        return 10;
    mark(x, b2, b1);
    const int b3 = FirstRow(pic, x, static_cast<int64_t>(b2) - 1, static_cast<int64_t>(b2) - r, false, D, false);
    if (b3 < 0)
        return 11;
    mark(x, b3, b2);

    // 7. The bottom-left corner, from inside the frame's bottom edge as the
    // top walks start inside its top edge.
    px = W / 3 - 2;
    py = b3 - 2;
    for (int i = 0; i < 2; ++i) {
        px -= 3;
        if (const int code = walk(px, py, {{kDown, 0}, {kLeft, 12}, {kDown, 13}}))
            return code;
    }
    SetCorner(1, px, py);

    // 8. The bottom-right candidate.
    px = W / 3 + 2;
    py = b3 - 2;
    walk(px, py, {{kDown, 0}});
    for (int i = 0; i < 3; ++i) {
        px += 3;
        if (const int code = walk(px, py, {{kRight, 14}, {kDown, 15}}))
            return code;
    }
    if (std::abs(static_cast<int>(px - m_ptBlackCorners[1].x - dx)) < tolX)
        SetCorner(2, px, py);
    else
        SetCorner(1, -1, -1);

    IT8Point* c = m_ptBlackCorners;
    // Steps right (or left) from a point beside the frame until the pixel is
    // darker than D, at most 120 steps, marking each.
    auto toFrame = [&](int& sx, int sy, int step) {
        for (int i = 0; i < kRepairSteps && ProbeIn(&pic, sx, sy, 1, 1) >= D; ++i) {
            AddMarkPoint(sx, sy, 255, 255, 0);
            sx += step;
        }
    };
    // 9. The top pair from the bottom one.
    if (c[0].x < 0) {
        if (c[1].x < 0)
            return 16;
        if (c[1].x > 0) {
            int sx = c[1].x - kRepairOffset, sy = static_cast<int>(c[1].y + kRepairOffset - dy);
            toFrame(sx, sy, 1);
            if (const int code = walk(sx, sy, {{kUp, 17}, {kLeft, 18}}))
                return code;
            if (std::abs(c[1].y - sy - dy) < tolY)
                SetCorner(0, sx, sy);
            sx = c[2].x + kRepairOffset;
            sy = static_cast<int>(c[2].y + kRepairOffset - dy);
            toFrame(sx, sy, -1);
            if (const int code = walk(sx, sy, {{kUp, 19}, {kRight, 20}}))
                return code;
            if (std::abs(c[2].y - sy - dy) < tolY)
                SetCorner(3, sx, sy);
        }
    }
    // 10. The bottom pair from the top one.
    if (c[1].x < 0 && c[0].x > 0) {
        int sx = c[0].x - kRepairOffset, sy = static_cast<int>(c[0].y - kRepairOffset + dy);
        toFrame(sx, sy, 1);
        if (const int code = walk(sx, sy, {{kDown, 21}, {kLeft, 22}}))
            return code;
        if (std::abs(sy - c[0].y - dy) < tolY)
            SetCorner(1, sx, sy);
        sx = c[3].x + kRepairOffset;
        sy = static_cast<int>(c[3].y - kRepairOffset + dy);
        toFrame(sx, sy, -1);
        if (const int code = walk(sx, sy, {{kDown, 23}, {kRight, 24}}))
            return code;
        if (std::abs(sy - c[3].y - dy) < tolY)
            SetCorner(2, sx, sy);
    }

    // 11. Every corner found.
    bool all = true;
    for (int k = 0; k < 4; ++k) {
        if (c[k].x > 0 && c[k].y > 0)
            AddMarkPoint(c[k].x, c[k].y, 255, 0, 0);
        else
            all = false;
    }
    if (!all)
        return 25;

    // 12. Opposite sides of the same length within about a millimetre.
    const int T = static_cast<int>((r + 12.7) / 25.4);
    if (std::abs(std::abs(c[2].y - c[3].y) - std::abs(c[1].y - c[0].y)) > T ||
        std::abs(std::abs(c[2].x - c[1].x) - std::abs(c[3].x - c[0].x)) > T)
        return 26;

    // 13. The finder's own steps.
    if (!CheckBlackCornerDistances()) {
        Log_Msg("Black corners not found");
        return 27;
    }
    CheckOrientation();
    if (!FindFiducialCorners()) {
        Log_Msg("Fiducial corners not found");
        return 28;
    }
    MeasureAllPatches(nullptr);
    return 0;
}
