/*
 * Holds the arithmetic behind the panels: where buttons go for a given size and camera count,
 * which one a point hits, and how values split into digits or transfer bytes. The functions keep
 * no state, so the same input gives the same result, and painting and hit testing can rely on
 * agreeing numbers. Layouts work in fractions of the panel and convert to whole pixels at the end,
 * which stops rounding errors from adding up across a row. In most of them a box ends one pixel
 * before its neighbour starts.
 */
#include "optotune/controls/ButtonMath.h"

#include <algorithm>
#include <cmath>

#include "scanner/CScanner.h"

namespace qln::optotune {

namespace {

// x + 0.5 truncated.
int R(double x)
{
    return static_cast<int>(std::clamp(x + 0.5, -1e9, 1e9));
}
// Drops the fraction towards zero. Infinite and undefined values become 0 and large ones are
// limited, because converting a double that does not fit an int is undefined.
int Trunc(double x)
{
    if (!std::isfinite(x))
        return 0;
    return static_cast<int>(std::clamp(x, -1e6, 1e6));
}
int Round(double x)
{
    return RoundToInt(std::clamp(x, -1e9, 1e9));
}
ButtonRect Box(int l, int t, int r, int b)
{
    return ButtonRect{l, t, r, b};
}

}  // namespace

// Wraps past the top without a carry: 9 becomes 0, and so does a hundreds digit of 2. A digit
// outside its range also restarts at 0.
int DigitUp(int digit, bool hundreds)
{
    const int top = hundreds ? 2 : 9;
    return digit >= top || digit < 0 ? 0 : digit + 1;
}

// Counterpart of DigitUp: 0 wraps to 9, or to 2 for hundreds, and an out-of-range digit goes to
// the top.
int DigitDown(int digit, bool hundreds)
{
    const int top = hundreds ? 2 : 9;
    return digit <= 0 || digit > top ? top : digit - 1;
}

// Clamps first, so 137 gives 1, 3, 7 while 300 gives 2, 5, 5.
std::array<int, 3> SplitDigits(int value)
{
    const int v = std::clamp(value, 0, 255);
    return {v / 100, v % 100 / 10, v % 10};
}

// Does not clamp: 2, 9, 9 gives 299, and limiting it is up to the caller.
int JoinDigits(int hundreds, int tens, int units)
{
    return 100 * hundreds + 10 * tens + units;
}

CameraSideLayout LayoutCameraSide(int width, int height, int cameras)
{
    CameraSideLayout l;
    if (cameras <= 0 || cameras > kPanelCameras)
        return l;
    // Half the width of one camera column. For 800 pixels and 4 cameras it is 100, so camera 1
    // gets 200 to 299 for the left button and 300 to 399 for the right one.
    const double c = width / (2.0 * cameras);
    for (int i = 0; i < cameras; ++i) {
        l.side[i][0] = Box(Round(2 * i * c), 0, Round((2 * i + 1) * c) - 1, height / 5 - 1);
        l.side[i][1] = Box(Round((2 * i + 1) * c), 0, Round((2 * i + 2) * c) - 1, height / 5 - 1);
        l.align[i] = Box(Round(2 * c * i), height / 5, Round(2 * c * (i + 1)) - 1, 2 * height / 5);
    }
    return l;
}

// Inverse of the side row in LayoutCameraSide, so the two must change together. The outputs are
// written on a hit and left untouched otherwise.
bool CameraSideHit(int x, int y, int width, int height, int cameras, int& camera, int& side)
{
    if (cameras <= 0 || width <= 0 || x < 0 || y < 0 || y >= height / 5)
        return false;
    const double d = width / (2.0 * cameras);
    const int cam = Trunc(x / (2 * d));
    if (cam >= cameras || cam >= kPanelCameras)
        return false;
    camera = cam;
    // The clamp keeps side at 0 or 1 if floating point division lands just outside the column.
    side = std::clamp(Trunc((x - 2 * cam * d) / d), 0, 1);
    return true;
}

int CenterXLineY(int height, int cameras, int camera)
{
    if (cameras <= 0)
        return 0;
    return Trunc(static_cast<double>(height) / cameras * camera);
}

GainOffsetLayout LayoutGainOffset(int width, int height, int cameras)
{
    GainOffsetLayout l;
    const double c = height / 5.0;
    const double w = width;
    const int n = std::clamp(cameras, 0, kPanelCameras);
    for (int i = 0; i < n; ++i)
        l.cameras[i] = Box(R(w / n * i), 0, R(w / n * (i + 1)) - 1, R(c) - 1);
    for (int k = 0; k < 4; ++k)
        l.colours[k] = Box(0, R((k + 1) * c), R(w / 8) - 1, R((k + 2) * c) - 1);
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < 3; ++i) {
            const int j = 3 * g + i;
            // Columns are eighths of the width. Gain digits cover 1.5 to 4.5 and offset digits 5
            // to 8, so at 800 pixels they start at 150 and 500, clear of the colour column that
            // ends at 99. Index j follows the digit order of the editor.
            const int x0 = R((i + 1.5 + 3.5 * g) * w / 8);
            const int x1 = R((i + 2.5 + 3.5 * g) * w / 8) - 1;
            l.plus[j] = Box(x0, R(1.5 * c), x1, R(2.5 * c) - 1);
            l.digits[j] = Box(x0, R(2.5 * c), x1, R(4 * c) - 1);
            l.minus[j] = Box(x0, R(4 * c), x1, R(5 * c) - 1);
        }
    return l;
}

RecorderLayout LayoutRecorder(int width, int height)
{
    const double w = width;
    const double h = height / 3.0;
    const int l0 = 0, r0 = Round(w / 2 - 1), l1 = Round(w / 2), r1 = Round(w - 1);
    auto row = [&](int r, int& top, int& bottom) {
        top = Round(r * h);
        bottom = Round((r + 1) * h) - 1;
    };
    RecorderLayout l;
    int t, b;
    row(0, t, b);
    l.record = Box(l0, t, r0, b);
    l.replay = Box(l1, t, r1, b);
    row(1, t, b);
    l.freeze = Box(l0, t, r0, b);
    l.stepForward = Box(l1, t, r1, b);
    row(2, t, b);
    l.logFile = Box(l0, t, r0, b);
    l.stepBackward = Box(l1, t, r1, b);
    return l;
}

// Removes a single trailing slash or backslash, if there is one; an empty name stays empty.
std::string LogFolderToOpen(const std::string& folder)
{
    std::string f = folder;
    if (!f.empty() && (f.back() == '/' || f.back() == '\\'))
        f.pop_back();
    return f;
}

DisplacementLayout LayoutDisplacement(int width, int height)
{
    DisplacementLayout l;
    const double w = width, h = height;
    auto cell = [&](int row, int col) {
        // Ending two pixels early leaves a gap between cells: a width of 300 gives 0 to 98, then
        // 100 to 198.
        return Box(R(col * w / 3), R(row * h / 3), R((col + 1) * w / 3) - 2, R((row + 1) * h / 3) - 2);
    };
    for (int row = 0; row < 3; ++row) {
        l.pairs[row] = cell(row, 0);
        l.moves[row] = cell(row, 1);
        l.moves[3 + row] = cell(row, 2);
    }
    return l;
}

ResultMark ChooseResultMark(int width, int height, int cameras, const bool* finished, const bool* failed)
{
    ResultMark m;
    const int n = std::clamp(cameras, 0, kPanelCameras);
    bool all = true, any = false;
    for (int i = 0; i < n; ++i) {
        all = all && finished && finished[i];
        any = any || (failed && failed[i]);
    }
    // No mark appears until all cameras have finished, even if one has already failed. A null
    // finished array counts as not finished, a null failed array as no failure. With zero cameras
    // there is nothing to wait for and a tick is chosen.
    if (n >= 1 && !all)
        return m;
    m.draw = true;
    m.cross = any;
    m.size = std::max(1, (width + height) / 12);
    m.thickness = std::max(1, (width + height) / 100);
    m.x = width / 2;
    // The tick extends three units above its anchor but one below, so it is placed lower than the
    // symmetric cross. A 300 by 180 panel gives size 40, with y = 120 for the tick and 90 for the
    // cross.
    m.y = any ? height / 2 : 2 * height / 3;
    return m;
}

VerticalLayout LayoutVerticalAlignment(int width, int height, int cameras)
{
    VerticalLayout l;
    if (cameras <= 0 || cameras > kPanelCameras)
        return l;
    l.a = width / cameras;
    // Six rows share the height after 15 pixels are set aside for the gaps. At height 135 a row is
    // 20, which puts up at 46 to 66 and down at 92 to 112; the row between them stays free.
    l.c = (height - 15) / 6;
    const int a = l.a, c = l.c;
    for (int i = 0; i < cameras; ++i) {
        l.up[i] = Box(i * a, 2 * c + 6, i * a + a - 3, 3 * c + 6);
        l.down[i] = Box(i * a, 4 * c + 12, i * a + a - 3, 5 * c + 12);
    }
    const int r = l.down[cameras - 1].right;
    l.centre = Box(0, c + 3, r, 2 * c + 3);
    l.stop = Box(0, 5 * c + 15, r, 6 * c + 15);
    return l;
}

OapGeometry LayoutOap(int width, int height, double e, double f, double g)
{
    OapGeometry o;
    const double w = width, h = height;
    o.d = height / 20 + 1;
    const int mx = Trunc(0.05 * w), my = Trunc(0.25 * h);
    o.frame = Box(mx, my - o.d, width - mx, height - my + o.d);
    // Both ends move sideways with e and vertically with f, while g is added to the left end alone
    // and so tilts the line. With all three at zero the ends are level at half height.
    o.left = {Trunc((0.05 * e + 0.1) * w), Trunc(((f + g) * 0.25 + 0.5) * h)};
    o.right = {Trunc((0.05 * e + 0.9) * w), Trunc((0.25 * f + 0.5) * h)};
    o.labelY = Trunc(0.9 * h);
    return o;
}

// The label stays put until the end is more than 4 pixels away, which avoids jitter: from 100 it
// ignores 104 and jumps to 105.
int FollowLabel(int labelX, int endX)
{
    return std::abs(static_cast<long>(endX) - labelX) > 4 ? endX : labelX;
}

LightLevelLayout LayoutLightLevels(int width, int height, int cameras)
{
    LightLevelLayout l;
    const double w = width;
    const double b = height / 5.0;
    const int n = std::clamp(cameras, 0, kPanelCameras);
    for (int i = 0; i < n; ++i)
        l.cameras[i] = Box(Round(w * i / n), 0, Round(w * (i + 1) / n - 1), Round(b - 1));
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) {
            const int j = 3 * c + k;
            const int x0 = Round((3.5 * c + k) * w / 10);
            const int x1 = Round((3.5 * c + k + 1) * w / 10 - 1);
            l.up[j] = Box(x0, Round(1.5 * b), x1, Round(2.5 * b - 1));
            l.digit[j] = Box(x0, Round(2.5 * b), x1, Round(4 * b - 1));
            l.down[j] = Box(x0, Round(4 * b), x1, Round(5 * b - 1));
        }
    // Without cameras the calibration buttons have no row to align with, so they keep their
    // default boxes.
    if (n == 0)
        return l;
    const int top = l.cameras[0].bottom + 1;
    const int bottom = l.up[0].top - 1;
    // From five cameras on, the two buttons line up with cameras 2 and 4. With fewer they take the
    // left and right thirds of the strip between the camera row and the up buttons.
    if (n >= 5) {
        l.calib = Box(l.cameras[2].left, top, l.cameras[2].right, bottom);
        l.saveCalib = Box(l.cameras[4].left, top, l.cameras[4].right, bottom);
    } else {
        l.calib = Box(0, top, Round(w / 3) - 1, bottom);
        l.saveCalib = Box(Round(2 * w / 3), top, Round(w - 1), bottom);
    }
    return l;
}

std::array<uint8_t, kLevelTransferBytes> PackLevels(const int (&levels)[kPanelCameras][3], int cameras)
{
    std::array<uint8_t, kLevelTransferBytes> out{};
    const int n = std::clamp(cameras, 0, kPanelCameras);
    for (int cam = 0; cam < n; ++cam)
        for (int c = 0; c < 3; ++c)
            out[static_cast<size_t>((3 * cam + c) * 2 + 1)] = static_cast<uint8_t>(std::clamp(levels[cam][c], 0, 255));
    return out;
}

void UnpackLightCurrents(const uint8_t (&buffer)[kLightCurrentBytes], int (&levels)[kPanelCameras][3])
{
    for (int cam = 0; cam < kPanelCameras; ++cam)
        for (int c = 0; c < 3; ++c)
            levels[cam][c] = buffer[8 * cam + 2 * c] << 8 | buffer[8 * cam + 2 * c + 1];
}

}  // namespace qln::optotune
