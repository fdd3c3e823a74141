// The arithmetic of the light profile control, without widgets: the signed
// profile conversions, the vertical scale, the reduction of thousands of
// samples to window columns, zoom and centre, scrolling, segments and camera
// ranges, the slope line and the alignment gauge. CLPFControle draws with
// these; tests check them on their own.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qln::controls {

inline constexpr int kSegmentEnds = 7;
inline constexpr int kCameras = 8;
// Zoom doubles only while below this value.
inline constexpr int kZoomDoublingLimit = 0x1FFFFFF;
// Profiles of this many samples or fewer are not drawn.
inline constexpr int kMinimumProfileLength = 100;

// In place over the bytes: signed values -32..31 (as bytes) spread to 0..252
// around 128, and back; and the plain four-fold scale up and down.
void ExpandSignedProfile(std::span<uint8_t> profile);
void CompressSignedProfile(std::span<uint8_t> profile);
void ScaleProfileUp(std::span<uint8_t> profile);
void ScaleProfileDown(std::span<uint8_t> profile);

// Vertical scale: value 0..255 and percent 0..100 to y in a drawing of height h.
int ProfileY(double value, int h);
int PercentY(double percent, int h);

// The samples one window column covers, in drawing order.
struct ProfileColumn {
    int x = 0;
    int from = 0;  // first sample read in drawing order
    int to = 0;    // last sample read in drawing order
    double position = 0.0;  // K drawing rightwards, N leftwards
    int Lowest() const { return from < to ? from : to; }
    int Highest() const { return from < to ? to : from; }
};

// The reduction of samples first..last of a profile of length samples to
// the columns of a drawing w pixels wide at zoom z: rightwards over columns
// 0..w-1 when first lies in the profile's first half, else leftwards over
// columns w..0; neighbouring columns share a sample. Only samples 0..length-1
// are named. Empty for a length below 1, a width below 1 or a zoom below 1.
struct ColumnReduction {
    bool rightwards = true;
    double samplesPerColumn = 0.0;
    std::vector<ProfileColumn> columns;  // in drawing order
};
ColumnReduction ReduceToColumns(int length, int width, int zoom, int first, int last);
// The same into `into`, whose room for columns is kept for the next drawing.
void ReduceToColumns(int length, int width, int zoom, int first, int last, ColumnReduction& into);

// Minimum and maximum of the bytes of a column (256 and 0 when it reads none).
struct ColumnSpread {
    int minimum = 256;
    int maximum = 0;
};
ColumnSpread SpreadOf(std::span<const uint8_t> profile, const ProfileColumn& column);

// Whether a segment border b is met by this column: by sample b drawing
// rightwards, by sample b - 1 drawing leftwards.
bool ColumnMeetsBorder(const ProfileColumn& column, bool rightwards, int border);
bool ColumnHoldsSample(const ProfileColumn& column, int sample);

// The segment a sample lies in, for the per-segment references: 7 less one
// for every segment end, from the seventh downwards, that lies above the
// sample; at least 0.
int SegmentOfSample(const int (&segmentEnd)[kSegmentEnds], int sample);

// Zoom and centre of the view.
struct ProfileView {
    int center = -1;
    int zoom = 1;
};
struct SampleRange {
    int first = 0;
    int last = 0;
};
SampleRange VisibleRange(const ProfileView& view, int length);
// Centre clamped to half a view from either end of the profile.
int ClampCenter(int center, int length, int zoom);
// A click offsetX pixels from the window's left makes the sample under it
// the centre; the zoom doubles below the limit.
ProfileView ZoomInAt(ProfileView view, int length, int width, int offsetX);
ProfileView ZoomOut(ProfileView view, int length);

// The scroll bar over the profile.
struct ScrollInfo {
    int minimum = 0;
    int maximum = 0;
    int page = 1;
    int position = 0;
};
ScrollInfo ScrollInfoFor(const ProfileView& view, int length);
enum class ScrollCode { LineLeft, LineRight, PageLeft, PageRight, Thumb, Left, Right, Other };
int ScrollTo(ScrollCode code, int position, int trackPosition, int minimum, int maximum, int page);
int CenterForScrollPosition(int position, int length, int zoom);

// The start and stop samples of the cameras; unset entries are -1.
class CameraRangeTable {
public:
    void Set(int camera, int which, int sample);
    bool IsSet() const { return m_set; }
    int Get(int camera, int which) const { return m_range[camera][which]; }

private:
    bool m_set = false;
    int m_range[kCameras][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
};

// Segment ends as running sums of the cameras' pixel counts A..G, each a
// third of its count; sums stay within the int range.
void SegmentEndsFromCameraPix(const int (&cameraPix)[kCameras], int (&segmentEnd)[kSegmentEnds]);

// The number of camera letters: one more than the leading segment ends of 1
// or more among the first six.
int CameraLetterCount(const int (&segmentEnd)[kSegmentEnds]);
// The letter of segment i stands at the middle of its segment.
int CameraLetterX(const int (&segmentEnd)[kSegmentEnds], int segment, int first, int length, int width, int zoom);
// The x of a segment end in a view centred on center.
int SegmentEndX(int end, int center, int zoom, int width, int length);

// The slope line: shown only for magnitudes up to 100, green up to 1, the
// slope clamped to -2..2, 4 x (1 + h / 256) parallel lines.
struct SlopeLines {
    bool shown = false;
    bool green = false;
    double slope = 0.0;  // clamped
    int count = 0;
    int leftY = 0;   // of line 0; line i adds i
    int rightY = 0;
};
SlopeLines ComputeSlopeLines(double slope, int h);

// One end of the alignment gauge's tilt line.
struct GaugeEnd {
    double prev = 0.0;
    double current = 0.0;
    double next = 0.0;
};
// The best value falls to the current one while that lies above the floor.
double UpdateGaugeBest(double best, double current, double floor);
int GaugeEndY(const GaugeEnd& end, double best, double factor, int h);
int GaugeMarkX(double value1, int ref1, double value2, int ref2, int w);

// Appends blanks until the text holds at least 15 characters; the final length.
int PadText15(std::string& text);

}  // namespace qln::controls
