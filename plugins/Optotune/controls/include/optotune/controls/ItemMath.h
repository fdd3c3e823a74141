// The arithmetic of the camera adjustment drawing items, without widgets: tab
// widths and hit bands, the gauges' scales, the grid's labels and index axis,
// the history's window, range and step, the slider's value positions, the
// light profile's window and per-column pixel spans, and the class colours.
// The items draw what these compute; tests check them on their own.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qln::optotune {

// Pixel coordinates computed from extreme values are kept inside this bound
// before they reach the drawing code (which works in 32-bit fixed point).
constexpr int kMaxCoordinate = 1 << 20;
int ClampCoordinate(double value);
// v + 0.5 truncated toward zero, as the gauges and the histogram round.
int RoundHalfUp(double value);
// Half away from zero: the scanner wrapper's RoundToInt, kept within the int range.
int RoundAway(double value);

// ---- Tab strips ----------------------------------------------------------
// Width of one tab body: (w - (n + 1) * c) / n; 0 for a count of 0 or less.
int TabWidth(int width, int count, int corner);
// A strip draws and takes clicks only with at least one tab of at least one pixel.
bool TabsUsable(int width, int count, int corner);
// The tab under a point d pixels right of the strip's left edge: the first i
// with c / 2 + i * P < d < c / 2 + (i + 1) * P, P = (w - c) / n; -1 for none.
int TabAt(int d, int width, int count, int corner);
// A label as drawn: its first 99 characters.
std::string CutLabel(const std::string& label);
// "Camera %c", or "Cam %c" for more than five cameras.
std::string CameraTabLabel(int index, int count);

// ---- Gauges --------------------------------------------------------------
// round(sign(v) * f(|v|)) with f linear below 1 and logarithmic above, for a
// half length of the axis and the full value at its ends.
int GaugeOffset(double value, int halfLength, double full);
// X(v) = x + w / 2 - offset (the vertical axis: Y(v) with y and h).
int GaugePosition(double value, int origin, int length, double full);
// The value box's right end of the green-red gauge: round((full - value) * w / full).
int GreenRedBoxRight(double value, double full, int width);
// The shading of a mark row: r = 1 - |i - h / 2| / (h / 2); the row's colour
// as (red, green, blue), red for an exceeding value, else green.
struct Rgb3 {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb3&) const = default;
};
Rgb3 MarkRowColour(int row, int height, bool red);
// Gradient of the green-red gauge at column i of w.
Rgb3 GreenRedGradient(int i, int width);
// Gradient of the symmetric gauge at i = 0..w / 2 from either end.
Rgb3 RedGreenRedGradient(int i, int width, bool grey);

// ---- Value grid ----------------------------------------------------------
// The y of the nine grid lines for k = -4..4: y + h / 2 + trunc(k * (h - 2 * my) / 10.0).
std::vector<int> GridLines(int y, int height, int marginY);
// "%.<p>f" with the precision rule of the value labels applied to the range.
std::string GridLabel(double value, double range);

// One label place of the index axis.
struct AxisTick {
    int px = 0;        // from the item's left edge
    int index = 0;     // the index it stands for
    bool labelled = false;
};
struct IndexAxis {
    int spacing = 1;
    double scaleX = 0.0;
    std::vector<AxisTick> ticks;
};
// width: of the plot area; labelWidth: of the text of last. The labels that
// fit, k = 2 * width / (3 * labelWidth), give the spacing NiceStep((last -
// first) / k) with the quotient taken in doubles: taken in integers it drops
// up to half the needed spacing and neighbouring labels overlap.
IndexAxis ComputeIndexAxis(int width, int marginX, int labelWidth, int first, int last);

// ---- History -------------------------------------------------------------
struct HistoryWindow {
    int visible = 0;
    int first = 0;
    int last = 0;
};
// visible = int(w * spp); first..last over the stored time stamps.
HistoryWindow ComputeHistoryWindow(int width, double samplesPerPixel, int timeStamps, HistoryWindow previous);
// Rounds a found range outward to half units and widens it to a span of 2.5.
void RoundHistoryRange(double& minimum, double& maximum);
// 0.25, 0.5 or round(span / 10).
double HistoryStep(double minimum, double maximum);
// The grid values of the history scale from the minimum while below the maximum.
std::vector<double> HistoryGridValues(double minimum, double maximum);
bool IsWholeNumber(double value);
// "h:mm:ss" without the leading parts that are 0.
std::string FormatTime(uint32_t milliseconds);

// ---- Triangle slider -----------------------------------------------------
// Distance of a value's marker from the track's start: value * length / span
// (0 for a span of 0).
int SliderOffset(int value, int length, int span);
// The value at d pixels from the track's start, clamped to min..max; the
// current value when the span or the length is 0.
int SliderValueAt(int d, int length, int minimum, int maximum, int current);

// ---- Light profiles ------------------------------------------------------
struct ProfileWindow {
    int zoom = 1;
    int centre = 0;
    int start = 0;
    int count = 0;      // n / zoom pixels
    bool fromRight = false;
};
// Takes a zoom below 1 as 1; clamps the centre as every draw does.
ProfileWindow ComputeProfileWindow(int length, int zoom, int centre);
// The pixels of one column: first..last inclusive; empty when first > last.
struct ColumnSpan {
    int first = 0;
    int last = -1;
    bool Empty() const { return first > last; }
};
// The spans of `columns` columns over the window, in pixel order (span 0 is
// the window's start), filled from the left or anchored on the window's end.
void ComputeColumnSpans(int length, int columns, const ProfileWindow& window, std::span<ColumnSpan> spans);
// The vertical place of a value on a profile of height h: y + int((256 - v) / (256 / (h - 1))).
int ProfileValueOffset(int value, int height);
// The largest zoom ZoomInAt may reach: a window of at least one pixel.
bool CanZoomIn(int zoom, int length);
// Class codes: 1 red, 3 blue, 4 magenta, 5 cyan, 6 yellow, others green (0x00BBGGRR).
uint32_t ClassColour(uint8_t code);
// The level line at a level: c = int(h * level / 256) above the bottom.
int LevelLineOffset(int height, int level);

// ---- Noise histogram -----------------------------------------------------
// Frames the ring holds for frames of `frameBytes`: 3000 or as many as fit in
// 256 MiB, whichever is fewer, at least one; 0 for no frame size.
int StdRingCapacity(int64_t frameBytes);

// ---- Lens correction -----------------------------------------------------
// x offset of a sensor position on a plot: int(p * pw / width), 0 for a width of 0.
int LensX(double position, int plotWidth, int cameraWidth);
// y offset above the centre of the spacing error between two neighbours.
int LensSpacingY(double p0, double p1, int resolution, int plotHeight);

}  // namespace qln::optotune
