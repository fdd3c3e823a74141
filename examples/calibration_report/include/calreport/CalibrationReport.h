// The calibration report: how close a scanner's calibrated page comes to the
// optical model's truth. A measurement scans the calibration sheet's white
// and black areas and the IT8 sheet (one chart per camera) through the
// scanner library's page path, as a user's scan would see them, and keeps
// per camera and colour the white and black levels and the flatness, per
// camera the page range the scanner holds and, with the IT8 sheet, the
// CIEDE2000 statistics. The truth comes from the optical model built with
// the station's preset and seed. The goals check compares the two.
//
// Levels are 8-bit page levels. Flatness is the spatial non-uniformity of
// the white area over one camera's page columns, as a sensor measurement
// gives it: the standard deviation of the column means (each the mean of
// the area's rows, so that temporal noise averages out), leaving out the
// 1 % lowest and the 1 % highest columns, so that a dead pixel or a dust
// column does not decide it alone. The 1-99 % range of the same column
// means ("from the darkest to the brightest column") is kept beside it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qln::calreport {

inline constexpr int kColours = 3;  // 0 red, 1 green, 2 blue
const char* ColourName(int colour);   // "red", "green", "blue"
std::string CameraName(int camera);   // "A", "B", ...

// One camera and colour of a measurement.
struct ChannelLevels {
  int camera = 0;
  int colour = 0;
  double white = 0;     // mean level of the white area within the camera's columns
  double black = 0;     // mean level of the black area there
  double flatness = 0;  // deviation of the white area's column means, 1 % trimmed each end
  double spread = 0;    // 1-99 % range of the same column means
};

// The column means behind one camera and colour's levels, the white area's
// and the black area's, from the picture column firstColumn on: what the
// report page plots.
struct LevelColumns {
  int camera = 0;
  int colour = 0;
  int firstColumn = 0;
  std::vector<double> white;
  std::vector<double> black;
};

// Where the scanner starts and stops a camera on the page: its page range as
// the scanner holds it, pixels of its resolution mode (Measurement::rangeDpi),
// and the stitch value of the join before the camera (buffer 1 of the mode;
// 0 for the first camera). The scanner splits a join's stitch value between
// the join's cameras (StitchStartShare, StitchEndShare), so the page it
// delivers uses each camera from Measurement::FirstUsed to LastUsed: the
// positions the report compares with the truth.
struct CameraRange {
  int camera = 0;
  int start = 0;
  int stop = 0;
  int stitch = 0;
};

// The scanner's split of a join's stitch value (positive: the cameras
// overlap by that many pixels), as its data model applies it: the right
// camera leaves out the smaller half at its start (truncated towards zero),
// the left camera the larger half at its end. 5 takes 2 pixels from the
// right camera's start and 3 from the left camera's end; -5 adds 2 and 3.
int StitchStartShare(int value);
int StitchEndShare(int value);

// The IT8 sheet's CIEDE2000 of one camera against the chart's reference.
struct CameraDeltaE {
  int camera = 0;
  double mean = 0;
  double maximum = 0;
};

// One measurement ("before" or "after" a calibration).
struct Measurement {
  std::string label;
  std::string scanner;  // the scanner's name as the library lists it
  // The station's optical preset and seed: what the truth is built from.
  std::string preset;
  std::uint64_t seed = 0;
  int dpi = 0;       // of the scans
  int rangeDpi = 0;  // of the page ranges (the scanner's resolution mode)
  int cameras = 0;
  std::vector<ChannelLevels> levels;  // cameras x colours, camera by camera
  std::vector<CameraRange> ranges;    // per camera
  // Per join (AB, BC, ...), measured in the scanned picture of the check
  // sheet's millimetre ruler: the sheet width, pixels, the page shows twice
  // there (negative: leaves out); empty when not measured.
  std::vector<double> joins;
  bool it8Measured = false;
  std::vector<CameraDeltaE> deltaE;   // per camera when it8Measured
  // Per camera each patch's mean RGB as the report sampled it (the chart's
  // order; kept in the measurement's file beside each patch's CIEDE2000).
  std::vector<std::vector<std::array<double, 3>>> it8Patches;
  // Why a part was not measured (the IT8 sheet refused, no chart found ...);
  // empty when everything was.
  std::string note;

  // Per camera each patch's CIEDE2000 against the chart's reference, the
  // chart's order, when it8Measured (empty in a file of before they were kept).
  std::vector<std::vector<double>> it8PatchDeltaE;
  // The levels' column means, camera by camera as levels (empty in a file
  // of before they were kept).
  std::vector<LevelColumns> columns;

  const ChannelLevels* Level(int camera, int colour) const;
  const LevelColumns* Columns(int camera, int colour) const;
  // A camera's first and last pixel in the stitched page (of its range;
  // the stitch values of the joins before and after it applied).
  int FirstUsed(int camera) const;
  int LastUsed(int camera) const;
};

// What a perfect calibration gives, positions at the measurement's rangeDpi.
struct Truth {
  std::string preset;
  std::uint64_t seed = 0;
  int dpi = 0;
  int cameras = 0;
  // The page levels the calibration aims the sheet's white and black areas
  // at, per colour (with the spectral colour model, as the colour
  // calibrated page shows them: through the model's colour matrix).
  std::array<double, kColours> whiteTarget{};
  std::array<double, kColours> blackTarget{};
  // Per camera the page range that makes the page seamless.
  std::vector<std::pair<int, int>> ranges;
  // Per join (AB, BC, ...): the sheet width, pixels, the page shows twice
  // there with the truth's ranges (the model's own stitch error).
  std::vector<double> stitchPixels;
  // The cameras' geometry: per camera the sheet x (inch) of every pixel edge
  // of the camera's pixels at dpi (element p the left edge of pixel p,
  // element p + 1 its right edge), lens distortion and sideways offset
  // included, and the model's stitch error of each join as whole pixels
  // the right camera starts early.
  std::vector<std::vector<double>> pixelEdges;
  std::vector<int> stitchShiftPixels;
  // The colour of the IT8 chart as the model prints it for the scanner:
  // seen through its spectral colour model (else the linear mix, which a
  // matrix undoes). The best 3 x 3 matrix from the camera's linear RGB to
  // the reference XYZ leaves a mean and a largest CIEDE2000 on the colour
  // patches; the colour calibration, which keeps greys grey (every output's
  // coefficients sum to one) and fits the gray scale too, reaches its own
  // (qlnemu::optics::spectral::GreyKeepingMatrix): the goal of a colour
  // calibrated page.
  bool spectralColour = false;
  double it8BestMean = 0, it8BestMaximum = 0;
  double it8CalibratedMean = 0, it8CalibratedMaximum = 0;
  // Per camera its sideways mounting offset, pixels at dpi (none: 0); no
  // patch of the calibration sheet shows it.
  std::vector<double> sidewaysPixels;
};

// A join's truth from the cameras' geometry: the sheet width, in pixels of
// the join's local pitch, that a page using the cameras from `leftLast`
// (the left camera's last pixel) and `rightFirst` (the right camera's first)
// shows twice (negative: leaves out). NaN outside the geometry.
double JoinTruthPixels(const Truth& truth, int join, int leftLast, int rightFirst);
// The same for a measurement's page (its ranges with the stitch values applied).
double JoinTruthPixels(const Measurement& m, const Truth& truth, int join);

// The goals of the report; a value equal to its limit passes.
struct Goals {
  double whiteLevels = 2.0;     // |white - target|
  double flatnessLevels = 1.5;  // flatness (the trimmed deviation)
  double positionPixels = 1.0;  // |first used - truth|, |stop - truth|, |stitch error|
  double it8MeanDeltaE = 6.0;   // mean CIEDE2000 per camera (the delta E check's accuracy mean)
  // With the spectral colour model: each camera's mean and largest
  // CIEDE2000 against what the colour calibration reaches on the model
  // (Truth::it8CalibratedMean, it8CalibratedMaximum), either way.
  double it8TruthMeanDeltaE = 0.3;
  double it8TruthMaximumDeltaE = 1.0;
};

// The stitch error of a join in pixels: how much sheet width the measured
// ranges, the stitch value included, show twice at the join (negative: leave
// out), beyond the truth's.
double StitchErrorPixels(const Measurement& m, const Truth& truth, int join);

// One goal that was missed.
struct GoalMiss {
  int camera = -1;  // -1: the whole measurement
  int colour = -1;  // -1: not per colour
  std::string what;  // e.g. "white level 231.4, target 241.0 (within 2)"
};

struct GoalCheck {
  std::vector<GoalMiss> misses;
  // Said beside the misses: where the truth's cameras are not mechanically
  // adjusted, that placing them is the stitching's work.
  std::string note;
  bool Met() const { return misses.empty(); }
};

// The goals against a measurement. A measurement without the IT8 part misses
// the IT8 goal; one that does not fit the truth (another camera count or
// resolution) misses as a whole.
GoalCheck CheckGoals(const Measurement& m, const Truth& truth, const Goals& goals);

// The truth of a preset and seed (the names of optics_preset.h) at a
// resolution; false with the reason for an unknown preset.
bool TruthOf(const std::string& preset, std::uint64_t seed, int dpi, Truth& truth, std::string& error);

// ------------------------------------------------------------------ files
// The measurement as an ini text (section "Measurement" and one section per
// camera) and back; Read is false, with the reason, for a text that does not
// hold a whole measurement (nothing of `m` changed then).
std::string MeasurementToIni(const Measurement& m);
bool MeasurementFromIni(const std::string& text, Measurement& m, std::string& error);
// The files: written atomically (a temporary file in the folder, renamed).
bool WriteMeasurement(const std::string& path, const Measurement& m, std::string& error);
bool ReadMeasurement(const std::string& path, Measurement& m, std::string& error);

// ------------------------------------------------------------------ pictures
// An 8-bit RGB picture, rows top down, 3 bytes a pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint8_t At(int x, int y, int colour) const {
    return rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3 +
               static_cast<std::size_t>(colour)];
  }
};

// The measuring on pictures, free of the scanner. `white` and `black` are
// scans of the sheet's white and black areas over the whole page width;
// `ranges` gives each camera's columns of the pictures [start, stop). Columns within `margin` of a
// camera's ends are left out (a camera's ends lie in the overlap). False
// with the reason when the pictures and the ranges do not fit.
bool MeasureLevels(const Picture& white, const Picture& black, const std::vector<CameraRange>& ranges, int margin,
                   std::vector<ChannelLevels>& levels, std::string& error);
// The same, with the column means behind the levels.
bool MeasureLevels(const Picture& white, const Picture& black, const std::vector<CameraRange>& ranges, int margin,
                   std::vector<ChannelLevels>& levels, std::vector<LevelColumns>& columns, std::string& error);
// The 1-99 % range of the values (0 for none).
double PercentileRange(std::vector<double> values);
// The standard deviation of the values without the 1 % lowest and the 1 %
// highest (floor of 1 % of the count each end; 0 for fewer than two left).
double TrimmedDeviation(std::vector<double> values);

// The joins of a page picture of a millimetre ruler (its ticks dark on
// light paper, across the rows of the picture): for each camera boundary
// (the first column of the next camera, `boundaries`), the ticks' centre
// columns on either side, each side's line through its nearest `ticks`
// ticks, and the ruler's reading at the boundary from both lines: their
// difference, beyond whole ticks, in pixels of the local tick pitch
// (positive: the page shows sheet twice there). `pitch` is the ticks'
// nominal spacing in pixels. False with the reason when a side has too few
// ticks.
bool MeasureJoins(const Picture& ruler, const std::vector<int>& boundaries, double pitch, int ticks,
                  std::vector<double>& joins, std::string& error);

// The columns [first, end) of a picture as an RGB TIFF file at a
// resolution, written atomically; false with the reason.
bool WriteTiffColumns(const Picture& picture, int first, int end, int dpi, const std::string& path, std::string& error);

// One picture as a PNG, written atomically; false with the reason.
bool WritePng(const Picture& picture, const std::string& path, std::string& error);
// The before and after pictures side by side (a gap between), written as a
// PNG atomically; false with the reason.
bool WriteSideBySide(const Picture& before, const Picture& after, const std::string& path, std::string& error);
bool ReadPng(const std::string& path, Picture& picture, std::string& error);

// ------------------------------------------------------------------ scanning
// Puts a sheet in the scanner ("calibration", "it8-cameras", ...: the
// emulator's sheet names), as an operator would; false with the reason.
using LoadSheet = std::function<bool(const std::string& kind, std::string& error)>;

// One chart of the IT8 sheet: its 288 patches in the delta E check's order
// (A1 ... L22, GS0 ... GS23), each with its reference L*a*b*, its centre
// as fractions of the chart frame's outer box on the page (x across, y
// along the paper) and its size as such fractions (the places the
// emulator's chart prints them, qlnemu::optics::IT8PatchPlace).
struct It8Chart {
  std::vector<std::array<double, 3>> lab;
  std::vector<std::array<double, 2>> centre;
  std::vector<std::array<double, 2>> size;
  // The frame's box, width over height, as the chart lies on the page, and
  // two points of the dark bands down the frame's sides inside it (as
  // fractions of the box): what tells the chart from another sheet.
  double aspect = 0;
  std::array<std::array<double, 2>, 2> bands{};
};

// One chart's patches on a page picture, within the columns [first, end):
// the chart's frame found there, each patch's mean RGB over the middle 40 %
// of its place, in the chart's order. False, with the reason, when no frame
// is found or a patch lies off the picture; "chart not found" when what is
// found is not the chart as it lies (another sheet, the chart turned by a
// quarter): its box of another shape, its side bands not dark, or its gray
// scale not from white to black.
bool SampleIt8Chart(const Picture& page, int first, int end, const It8Chart& chart,
                    std::vector<std::array<double, 3>>& rgb, std::string& why);
struct MeasureOptions {
  int scannerId = 0;  // the id CScanner::RegisterAllScanners gives
  std::string preset;  // copied into the measurement
  std::uint64_t seed = 0;
  // The scans' resolution; 0: the scanner's resolution mode, whose light
  // profiles the page shows.
  int dpi = 0;
  std::string label = "before";
  // Where each camera's part of the IT8 scan is written as a TIFF picture
  // (`<stem>-<camera>.tif`, for an outside measurement); empty: nowhere.
  std::string it8TiffStem;
  bool it8 = true;  // also scan the IT8 sheet
  bool joins = true;  // also scan the check sheet's ruler for the joins
  // Every camera's chart on the IT8 sheet; empty: the IT8 part is left out.
  std::vector<It8Chart> it8Charts;
};

// Scans the sheets through the scanner library and measures: the calibration
// sheet (loaded through `load`) for the levels, the scanner's page ranges,
// and the IT8 sheet when asked. `picture` gets the calibration sheet's scan
// (a strip of the white area above one of the black area).
// Returns 0; else the library's error, or -1 for a step of the report's own
// (a sheet not inserted, a scan that is no picture), with `error` saying
// which step stopped and why, and `m` and `picture` unchanged. An IT8 chart
// that is not found leaves the IT8 part out, with the reason in `m.note`.
int MeasureScanner(const MeasureOptions& options, const LoadSheet& load, Measurement& m, Picture& picture,
                   std::string& error);

// The CIEDE2000 statistics of a chart's patches (their mean RGB, the chart's
// order) against its reference: each RGB as L*a*b* on the NTSC set with 255
// as white; the mean and maximum over the 264 colour patches. False with
// the reason.
bool It8DeltaE(const std::vector<std::array<double, 3>>& rgb, const It8Chart& chart, double& mean, double& maximum,
               std::string& why);
// The same with each patch's CIEDE2000 (the chart's order, gray scale included).
bool It8DeltaE(const std::vector<std::array<double, 3>>& rgb, const It8Chart& chart, double& mean, double& maximum,
               std::vector<double>& patches, std::string& why);

// The chart's files for an outside measurement (Argyll's scanin), made
// from the same description as the print: the reference (CGATS, the
// patches' L*a*b* and their XYZ under D50, sample ids A01 ... L22, GS00 ...
// GS23) and the recognition file's boxes (its BOXES and BOX_SHRINK, in
// pixels of the upright chart's frame rendered at `dpi`, the frame's outer
// top left corner at 0, 0). The recognition file kept beside them adds the
// frame's edge lists, which `scanin -g` takes from that rendering.
std::string It8ReferenceCgats();
// The chart's reference as the colour calibration of the program reads it
// (the file under the program's "IT8/" that the sheet's label names;
// patches A1 ... L22, GS0 ... GS23, XYZ and L*a*b*): the calibration takes
// its targets through the sRGB set, while the emulated scanner's page holds
// linear RGB of the NTSC set (the bar code's white and black targets are
// given so), so each patch carries the L*a*b* that the calibration's reading
// turns into the NTSC page RGB of its reference, and the XYZ of that.
std::string It8CalibrationReference();
std::string It8RecognitionBoxes(int dpi);
// The patches' ids in the chart's order.
std::string It8PatchId(int index);

// The charts of the model's IT8 sheet for a preset and seed, camera by
// camera; false with the reason.
bool It8ChartsOf(const std::string& preset, std::uint64_t seed, std::vector<It8Chart>& charts, std::string& error);

// ------------------------------------------------------------------ report
// The table of the before and after measurements against the truth, with
// the goals each misses (either may be absent).
std::string FormatTable(const Measurement* before, const Measurement* after, const Truth& truth, const Goals& goals);

}  // namespace qln::calreport
