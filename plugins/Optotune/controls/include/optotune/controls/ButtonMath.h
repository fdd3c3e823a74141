// The geometry and arithmetic of the camera alignment tool's button panels,
// without widgets: button rectangles, digit columns, the camera and side hit
// arithmetic, the OAP frame and line, the light level layout, the digit
// wrap-around rules and the 48-byte light level transfer.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace qln::optotune {

// An inclusive pixel rectangle; an empty one (the default) holds no point.
struct ButtonRect {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool Empty() const { return right < left || bottom < top; }
    bool Contains(int x, int y) const { return !Empty() && x >= left && x <= right && y >= top && y <= bottom; }
    bool operator==(const ButtonRect&) const = default;
};

// A push button of a panel: an inclusive rectangle, a label and its state.
struct ButtonItem {
    ButtonItem() : left(0), top(0), right(0), bottom(0) {}
    ButtonItem(int l, int t, int r, int b, std::string text) : left(l), top(t), right(r), bottom(b), label(std::move(text))
    {
    }
    int left;
    int top;
    int right;
    int bottom;
    std::string label;
    bool pressed = false;
    bool enabled = true;
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

inline constexpr int kPanelCameras = 8;

// ---- digits ----

// "+" on a digit: hundreds 0, 1, 2, 0; the others 0..9, 0. No carrying.
int DigitUp(int digit, bool hundreds);
// "-" on a digit: hundreds 0, 2, 1, 0; the others 0, 9..1, 0.
int DigitDown(int digit, bool hundreds);
// A value limited to 0..255 as hundreds, tens and units.
std::array<int, 3> SplitDigits(int value);
// 100 h + 10 t + u.
int JoinDigits(int hundreds, int tens, int units);

// ---- camera side control ----

struct CameraSideLayout {
    std::array<std::array<ButtonRect, 2>, kPanelCameras> side{};  // left, right side of each camera
    std::array<ButtonRect, kPanelCameras> align{};
};
// Rectangles for `cameras` (0..8; others give empty rectangles) in a W x H panel.
CameraSideLayout LayoutCameraSide(int width, int height, int cameras);
// The camera and side a click in row 1 picks: false for a camera count of
// 0, a point outside row 1, or a camera beyond the last.
bool CameraSideHit(int x, int y, int width, int height, int cameras, int& camera, int& side);

// ---- centre X list ----

// The y of camera i's line: truncate(H / n * i).
int CenterXLineY(int height, int cameras, int camera);

// ---- gain and offset editor ----

struct GainOffsetLayout {
    std::array<ButtonRect, 6> plus{};
    std::array<ButtonRect, 6> digits{};
    std::array<ButtonRect, 6> minus{};
    std::array<ButtonRect, kPanelCameras> cameras{};
    std::array<ButtonRect, 4> colours{};
};
GainOffsetLayout LayoutGainOffset(int width, int height, int cameras);

// ---- recorder panel ----

struct RecorderLayout {
    ButtonRect record, replay, freeze, stepForward, logFile, stepBackward;
};
RecorderLayout LayoutRecorder(int width, int height);
// The folder "Log File" opens: one trailing slash or backslash removed.
std::string LogFolderToOpen(const std::string& folder);

// ---- displacement panel ----

struct DisplacementLayout {
    std::array<ButtonRect, 3> pairs{};
    std::array<ButtonRect, 6> moves{};  // "->" of rows 0-2, then "<-" of rows 0-2
};
DisplacementLayout LayoutDisplacement(int width, int height);

// ---- result panel ----

struct ResultMark {
    bool draw = false;    // false while not every camera is finished
    bool cross = false;   // a camera failed
    int x = 0;
    int y = 0;
    int size = 1;
    int thickness = 1;
};
ResultMark ChooseResultMark(int width, int height, int cameras, const bool* finished, const bool* failed);

// ---- vertical alignment control ----

struct VerticalLayout {
    std::array<ButtonRect, kPanelCameras> up{};
    std::array<ButtonRect, kPanelCameras> down{};
    ButtonRect centre{};
    ButtonRect stop{};
    int a = 0;  // column width
    int c = 0;  // row height
};
VerticalLayout LayoutVerticalAlignment(int width, int height, int cameras);

struct OapPoint {
    int x = 0;
    int y = 0;
};
struct OapGeometry {
    int d = 0;
    ButtonRect frame{};  // left, top, right, bottom of the rectangle call (right and bottom excluded)
    OapPoint left{};
    OapPoint right{};
    int labelY = 0;
};
// e horizontal offset, f right height, g height difference.
OapGeometry LayoutOap(int width, int height, double e, double f, double g);
// An end label follows its line end only when the end moved by more than 4 pixels.
int FollowLabel(int labelX, int endX);

// ---- light level control ----

struct LightLevelLayout {
    std::array<ButtonRect, kPanelCameras> cameras{};
    std::array<ButtonRect, 9> up{};
    std::array<ButtonRect, 9> digit{};
    std::array<ButtonRect, 9> down{};
    ButtonRect calib{};
    ButtonRect saveCalib{};
};
// With one to four cameras "Calib" spans the first third of the width and
// "Save Calib" the last third in row 1; with five or more they lie under
// camera buttons C and E.
LightLevelLayout LayoutLightLevels(int width, int height, int cameras);

inline constexpr int kLevelTransferBytes = 48;
inline constexpr int kLightCurrentBytes = 64;
// Per camera and colour 0 and the level (limited to 0..255); cameras from
// `cameras` (limited to 0..8) on stay 0.
std::array<uint8_t, kLevelTransferBytes> PackLevels(const int (&levels)[kPanelCameras][3], int cameras);
// Buffer 24: 8 bytes per camera A-H, red, green, blue as 16-bit big-endian numbers.
void UnpackLightCurrents(const uint8_t (&buffer)[kLightCurrentBytes], int (&levels)[kPanelCameras][3]);

}  // namespace qln::optotune
