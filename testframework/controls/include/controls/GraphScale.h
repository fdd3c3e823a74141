// The arithmetic of the value graphs, without widgets: rounded steps and
// ranges of the scales, label decimals, the index axis and the mappings from
// index and value to pixels. CDoubleGraph draws with these; tests check them
// on their own.
#pragma once
#include <span>
#include <string>
#include <vector>

namespace qln::controls {

// A double as an int, saturating at the int range (NaN gives 0): pixel
// positions computed from extreme values stay defined.
int SaturatingInt(double value);

// The rectangle a graph draws in: the whole control with its margins, or an
// item's rectangle with margins of a tenth of its size.
struct GraphArea {
    int originX = 0;
    int originY = 0;
    int width = 0;
    int height = 0;
    int marginX = 0;
    int marginY = 0;
    int InnerLeft() const { return originX + marginX; }
    int InnerTop() const { return originY + marginY; }
    int InnerRight() const { return originX + width - marginX; }
    int InnerBottom() const { return originY + height - marginY; }
    int InnerWidth() const { return width - 2 * marginX; }
    int InnerHeight() const { return height - 2 * marginY; }
};

// The autoscaled frame's step, its range rounded outwards by one step beyond
// the values, and the number of grid intervals.
struct ScaleFrame {
    double step = 1.0;
    double roundedMin = 0.0;
    double roundedMax = 0.0;
    int lines = 0;
};
ScaleFrame ComputeScaleFrame(double minimum, double maximum);

// Decimals of the value labels: one, one more for each tenfold while the
// magnitude stays at or below 0.25, at most ten.
int LabelDecimals(double maximum);
// "%.<k>f" for k decimals.
std::string LabelFormat(int decimals);
std::string FormatLabel(double value, int decimals);

// One tick of the index axis: its position from the inner box's left edge
// (before the origin is added), the index it stands for and whether it is
// labelled.
struct IndexTick {
    int x = 0;
    int index = 0;
    bool labelled = false;
};
// first, last: the index range (last is the count, so the final index is
// last - 1); labelWidth: the width of the text of last; scaleX: pixels per
// index.
std::vector<IndexTick> IndexAxisTicks(int areaWidth, int marginX, int labelWidth, int first, int last,
                                      double scaleX);

// Pixels per index: the inner width over count - 1 (0 for fewer than two
// values, which are not drawn).
double IndexScale(const GraphArea& area, int count);

// Autoscaled mapping of a value.
int AutoscaledY(const GraphArea& area, const ScaleFrame& frame, double scaleY, double value);
// Centred mapping of a value (zero at the area's middle).
int CenteredY(const GraphArea& area, double scaleY, double value);
int IndexX(const GraphArea& area, double scaleX, int index);

// The y of the nine grid lines of the centred frame, top to bottom.
std::vector<int> CenteredGridLines(const GraphArea& area);

// Mean of a series as the mean tick shows it: the sum over max(count, 1).
double SeriesMean(std::span<const double> values);

// The step a range is rounded to: the next of 1, 2.5, 5 and 10 times a power
// of ten above the value (1 and 10 keep their value, 2.5 and 5 move up;
// values at or below 1e-9 count as 1e-9).
double NiceStep(double x);

}  // namespace qln::controls
