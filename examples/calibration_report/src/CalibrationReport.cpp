// The report's arithmetic: levels and flatness on pictures, the truth of a
// preset, the goals check, the measurement file and the table.
#include "calreport/CalibrationReport.h"
#include "FileWriting.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "colourstitchlens/ColourSpaces.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/spectral_colour.h"
#include "environment/Ini.h"

namespace qln::calreport {
namespace {

// Every conversion in the format must take a double, and at most three may appear: b and c are
// passed even when the format names fewer, which printf ignores. Text beyond 199 characters is
// cut, so a long message loses its end and never overruns the buffer.
std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// The one number form for single values in the measurement file. Four decimals mean a value read
// back can differ from the measured one by up to 0.00005.
std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}

// The largest camera count and the largest resolution a measurement file may
// name: what the scanner family has, with room.
constexpr int kMaxCameras = 8;
// Bounds both the resolution TruthOf accepts and the Dpi and RangeDpi that ReadIni accepts, so a
// change here moves both.
constexpr int kMaxDpi = 2400;
// 1048576, the upper bound ReadIni puts on column numbers, stops, joins and list lengths, so that
// a damaged file cannot name absurd positions.
constexpr int kMaxPixels = 1 << 20;

bool Finite(double v) { return std::isfinite(v); }

// The IT8 chart's patches (its colour patches and its gray scale).
constexpr int kIt8PatchCount = 288;

// A list of numbers as one ini value, space separated.
std::string NumberList(const std::vector<double>& values, const char* format) {
  std::string text;
  // Seven characters a value fit the longest column mean, "255.00" and its space. It is only a
  // reservation: longer numbers still fit, at the price of a reallocation.
  text.reserve(values.size() * 7);
  char one[64];
  for (const double v : values) {
    std::snprintf(one, sizeof one, format, v);
    // The space goes in front of the second and later numbers, so the text neither starts nor ends
    // with one, and an empty list gives an empty text.
    if (!text.empty())
      text += ' ';
    text += one;
  }
  return text;
}

// The list back; false for anything but finite numbers within [low, high].
bool ParseNumberList(const std::string& text, double low, double high, std::vector<double>& values) {
  // Collected apart and moved over at the end, so the caller's list keeps its old content when a
  // later number turns out bad.
  std::vector<double> out;
  const char* p = text.c_str();
  for (;;) {
    while (*p == ' ')
      ++p;
    // Reaching the end is success even when no number was read: an empty or blank text gives an
    // empty list. Callers that need values check the count themselves, as ReadIni does for the
    // columns and the patches.
    if (*p == '\0')
      break;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(p, &end);
    // strtod takes "nan" and "inf", and NaN slips through both range comparisons, hence the
    // separate finite test. A number must end at a space or at the text's end, so "12,5" or "12x"
    // is refused instead of being read as 12.
    if (end == p || errno == ERANGE || !std::isfinite(v) || v < low || v > high || (*end != ' ' && *end != '\0'))
      return false;
    out.push_back(v);
    p = end;
  }
  values = std::move(out);
  return true;
}

// The measurement file is written and read through the shared ini class; the
// text form goes through a private temporary file.
std::string TemporaryPath(const std::string& folder, const std::string& stem) {
  // The process id keeps two processes apart and the atomic counter two calls or threads within
  // one. With process 4711, the first call for stem "measurement" in /tmp gives
  // /tmp/.measurement.4711.1.tmp.
  static std::atomic<unsigned> counter{0};
  return folder + "/." + stem + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".tmp";
}

}  // namespace

// Besides naming colours in messages, these words are the stems of the keys in the measurement
// file ("redWhite", "blueFlatness"). Changing one makes files already written unreadable. An index
// outside the three colours gives "?".
const char* ColourName(int colour) {
  static const char* const names[] = {"red", "green", "blue"};
  return colour >= 0 && colour < kColours ? names[colour] : "?";
}

// 0 gives "A" and 25 gives "Z"; anything else falls back to its number, such as "26" or "-1". The
// name is also part of the file's section names ("CameraA"), so FillIni and ReadIni must go on
// sharing it.
std::string CameraName(int camera) {
  return camera >= 0 && camera < 26 ? std::string(1, static_cast<char>('A' + camera)) : std::to_string(camera);
}

// The first entry that matches wins, and null means this camera and colour were not measured,
// which callers have to test. The pointer leads into the levels vector and is invalid once that
// vector is changed.
const ChannelLevels* Measurement::Level(int camera, int colour) const {
  for (const auto& l : levels)
    if (l.camera == camera && l.colour == colour)
      return &l;
  return nullptr;
}

// A join's stitch value is split between its two cameras. This half rounds toward zero and
// StitchEndShare takes the rest, so that the two add up to the value again: 5 gives 2 and 3, -5
// gives -2 and -3, 1 gives 0 and 1.
int StitchStartShare(int value) { return value / 2; }

// Rounds away from zero, the counterpart of StitchStartShare. Integer division truncates, hence
// one added or subtracted by sign; 0 goes through the second branch, where -1 / 2 is 0.
int StitchEndShare(int value) { return value > 0 ? (value + 1) / 2 : (value - 1) / 2; }

const LevelColumns* Measurement::Columns(int camera, int colour) const {
  for (const auto& c : columns)
    if (c.camera == camera && c.colour == colour)
      return &c;
  return nullptr;
}

// A range's stitch value belongs to the join with the camera on its left, so the first camera's
// start is never moved. With start 1000 and stitch 5, camera B begins at 1002. A camera without a
// range gives 0, which looks like a position, so check the ranges first.
int Measurement::FirstUsed(int camera) const {
  if (camera < 0 || static_cast<std::size_t>(camera) >= ranges.size())
    return 0;
  const CameraRange& r = ranges[static_cast<std::size_t>(camera)];
  return r.start + (camera > 0 ? StitchStartShare(r.stitch) : 0);
}

// The left side of a join is shortened by the value its right neighbour holds: with stitch 5 at
// camera B, camera A's stop 5000 becomes 4997. Together with the 2 pixels FirstUsed adds to B, the
// page loses 5. The last camera has no neighbour and keeps its stop.
int Measurement::LastUsed(int camera) const {
  if (camera < 0 || static_cast<std::size_t>(camera) >= ranges.size())
    return 0;
  const auto c = static_cast<std::size_t>(camera);
  return ranges[c].stop - (c + 1 < ranges.size() ? StitchEndShare(ranges[c + 1].stitch) : 0);
}

// Takes its list by value because it has to sort it; callers with no further use for theirs can
// move it in.
double PercentileRange(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  // Linear interpolation between the closest ranks.
  auto at = [&](double p) {
    // The rank counts from 0 to size - 1 and may fall between two values. With 51 values the 99 %
    // rank is 49.5, halfway between values[49] and values[50]; with 101 values it is 99, in effect
    // one value.
    const double pos = p * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    // Keeps the upper neighbour inside the list when the rank is the last value. A list of one
    // value therefore gives a range of 0.
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (pos - static_cast<double>(lo));
  };
  return at(0.99) - at(0.01);
}

double TrimmedDeviation(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Whole values cut at each end, rounded down: 250 columns lose 2 lowest and 2 highest, fewer
  // than 100 lose none.
  const std::size_t cut = values.size() / 100;
  // At least two values have to remain, since the sum is divided by n - 1 below. An empty list or
  // a single value gives 0, the same as a perfectly even area.
  if (values.size() < 2 * cut + 2)
    return 0;
  const auto first = values.begin() + static_cast<std::ptrdiff_t>(cut);
  const auto last = values.end() - static_cast<std::ptrdiff_t>(cut);
  const double n = static_cast<double>(last - first);
  double mean = 0;
  for (auto it = first; it != last; ++it)
    mean += *it;
  mean /= n;
  double sum = 0;
  for (auto it = first; it != last; ++it)
    sum += (*it - mean) * (*it - mean);
  return std::sqrt(sum / (n - 1));
}

namespace {
// Each column's sum of one colour over the picture's rows, columns [first,
// end) of a picture that fits its size. Walked row by row through the bytes:
// the pictures are whole page widths, and a column-wise walk through At() was
// most of a calibration report's measuring in the unoptimised test build.
// Each column still adds its rows top to bottom, so the sums are the same.
std::vector<double> ColumnSums(const Picture& p, int first, int end, int colour) {
  // The caller guarantees first < end, columns within the width and a colour from 0 to 2; nothing
  // is checked here. MeasureLevels makes these checks before its first call.
  std::vector<double> sums(static_cast<std::size_t>(end - first), 0.0);
  const std::size_t stride = static_cast<std::size_t>(p.width) * 3;
  // Points at the wanted colour's byte of the first column; pixels are three bytes in a row, so
  // the inner loop steps by 3. For first 10 and colour 2 the offset is 32. Adding the stride moves
  // to the same place one row down.
  const std::uint8_t* row = p.rgb.data() + static_cast<std::size_t>(first) * 3 + static_cast<std::size_t>(colour);
  double* const out = sums.data();
  const std::size_t n = sums.size();
  for (int y = 0; y < p.height; ++y, row += stride)
    for (std::size_t i = 0; i < n; ++i)
      out[i] += row[3 * i];
  return sums;
}
}  // namespace

bool MeasureLevels(const Picture& white, const Picture& black, const std::vector<CameraRange>& ranges, int margin,
                   std::vector<ChannelLevels>& levels, std::string& error) {
  // For callers that want the levels alone: the column means are computed all the same and dropped
  // here.
  std::vector<LevelColumns> columns;
  return MeasureLevels(white, black, ranges, margin, levels, columns, error);
}

bool MeasureLevels(const Picture& white, const Picture& black, const std::vector<CameraRange>& ranges, int margin,
                   std::vector<ChannelLevels>& levels, std::vector<LevelColumns>& columnsOut, std::string& error) {
  // The byte count must match the size exactly, without row padding. ColumnSums relies on it, as
  // it walks the bytes without bounds checks.
  auto fits = [](const Picture& p) {
    return p.width > 0 && p.height > 0 &&
           p.rgb.size() == static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3;
  };
  if (!fits(white) || !fits(black)) {
    error = "a picture of the white or black area is empty or cut";
    return false;
  }
  // The widths must agree because both pictures are read at the same camera columns. The heights
  // may differ: each picture's sums are divided by its own height.
  if (white.width != black.width) {
    error = "the white and black pictures differ in width";
    return false;
  }
  if (ranges.empty()) {
    error = "no camera ranges";
    return false;
  }
  // A negative margin would widen the range into the neighbouring cameras, or past the picture, so
  // it counts as none.
  if (margin < 0)
    margin = 0;
  // Both results are built aside and handed over after the last camera, so a range that does not
  // fit leaves the caller's lists as they were.
  std::vector<ChannelLevels> out;
  std::vector<LevelColumns> means;
  for (const auto& r : ranges) {
    const int first = r.start + margin, end = r.stop - margin;
    // The margin is taken off both ends, and two columns must remain for a deviation. Start 100
    // and stop 110 with margin 4 leave columns 104 and 105; margin 5 leaves none and is refused.
    // As the margin is not negative, checking the outer range covers the inner one.
    if (r.start < 0 || r.stop > white.width || end - first < 2) {
      error = "camera " + CameraName(r.camera) + "'s columns " + std::to_string(r.start) + "-" +
              std::to_string(r.stop) + " do not fit a picture " + std::to_string(white.width) + " wide";
      return false;
    }
    for (int k = 0; k < kColours; ++k) {
      ChannelLevels l;
      l.camera = r.camera;
      l.colour = k;
      std::vector<double> columns;
      columns.reserve(static_cast<std::size_t>(end - first));
      double whiteSum = 0;
      const std::vector<double> whiteSums = ColumnSums(white, first, end, k);
      for (const double sum : whiteSums) {
        columns.push_back(sum / white.height);
        whiteSum += columns.back();
      }
      LevelColumns kept;
      kept.camera = r.camera;
      kept.colour = k;
      // The picture column that the first kept mean belongs to, margin included; without it the
      // lists could not be placed on the page again.
      kept.firstColumn = first;
      double blackSum = 0;
      kept.black.reserve(columns.size());
      for (const double sum : ColumnSums(black, first, end, k)) {
        kept.black.push_back(sum / black.height);
        blackSum += sum;
      }
      l.white = whiteSum / static_cast<double>(columns.size());
      // Divides the raw sums by the number of pixels, whereas the white level is the mean of
      // column means. All columns have the same number of rows, so both come to the mean over the
      // area.
      l.black = blackSum / (static_cast<double>(end - first) * black.height);
      // The copy has to be made before the columns are moved into PercentileRange below.
      // TrimmedDeviation in between works on a copy of its own, so the order of the picture's
      // columns survives in the kept list.
      kept.white = columns;
      means.push_back(std::move(kept));
      l.flatness = TrimmedDeviation(columns);
      l.spread = PercentileRange(std::move(columns));
      out.push_back(l);
    }
  }
  levels = std::move(out);
  columnsOut = std::move(means);
  return true;
}

bool TruthOf(const std::string& preset, std::uint64_t seed, int dpi, Truth& truth, std::string& error) {
  if (dpi <= 0 || dpi > kMaxDpi) {
    error = "resolution " + std::to_string(dpi) + " is out of range";
    return false;
  }
  // The preset is applied to fresh settings after the seed is set, and the model is then built
  // from the outcome. An unknown preset ends here, before any model is made.
  qlnemu::ScannerSettings settings;
  settings.optics.seed = seed;
  if (!qlnemu::ApplyOpticsPreset(preset, settings)) {
    error = "unknown optical preset \"" + preset + "\"";
    return false;
  }
  try {
    const auto config = qlnemu::OpticsConfigOf(settings);
    const qlnemu::optics::COpticalModel model(config, nullptr);
    // Filled aside and moved to the caller as the last step in the try block. If the model throws
    // half way, the caller's truth is unchanged and the exception's text becomes the error.
    Truth t;
    const auto colour = qlnemu::optics::spectral::ChartColourTruthOf(config);
    t.spectralColour = colour.spectral;
    t.it8BestMean = colour.best.mean;
    t.it8BestMaximum = colour.best.maximum;
    t.it8CalibratedMean = colour.greyKeeping.mean;
    t.it8CalibratedMaximum = colour.greyKeeping.maximum;
    t.preset = preset;
    t.seed = seed;
    t.dpi = dpi;
    t.cameras = model.Config().cameras;
    // The targets the bar code's white and black give the calibration: the
    // label's L*a*b* as RGB on the NTSC set at scale 255, as the sheet's
    // reference is read.
    const auto& label = settings.optics.label;
    const double white[3] = {label.white.L, label.white.a, label.white.b};
    const double black[3] = {label.black.L, label.black.a, label.black.b};
    double w[3], b[3];
    LabToRgb(white, w, 255.0, static_cast<char>(kColourSpaceNtsc), false);
    LabToRgb(black, b, 255.0, static_cast<char>(kColourSpaceNtsc), false);
    // A scanner that sees colour spectrally has its page colour calibrated
    // (its first calibration's colour task): the page shows the areas at
    // their targets through the colour matrix, which keeps a neutral grey
    // but moves the label's slightly coloured white and black; the model's
    // matrix gives where.
    const auto& m = colour.greyKeeping.matrix;
    for (int k = 0; k < kColours; ++k) {
      const auto& row = m[static_cast<std::size_t>(k)];
      // Row k of the matrix times the three label values. A row of 1.2, -0.1, -0.1 turns 240, 242,
      // 230 into 288 - 24.2 - 23.0 = 240.8, while an even 240 stays 240 because the row adds up to
      // 1. Without spectral colour the label's value is the target as it stands.
      t.whiteTarget[static_cast<std::size_t>(k)] =
          colour.spectral ? row[0] * w[0] + row[1] * w[1] + row[2] * w[2] : w[k];
      t.blackTarget[static_cast<std::size_t>(k)] =
          colour.spectral ? row[0] * b[0] + row[1] * b[1] + row[2] * b[2] : b[k];
    }
    for (int c = 0; c < t.cameras; ++c) {
      t.ranges.push_back(model.PageStartStop(c, dpi));
      // The model's offsets times the resolution give pixels; they stay fractional here, as
      // CheckGoals compares them with a limit below one pixel.
      t.sidewaysPixels.push_back(model.XOffset(c) * dpi);
    }
    // Joins lie between neighbours, so there is one fewer than cameras, and entry j is the join of
    // cameras j and j + 1. The exact error and its whole-pixel shift are kept side by side:
    // StitchErrorPixels uses the first, JoinTruthPixels the second.
    for (int j = 0; j + 1 < t.cameras; ++j) {
      t.stitchPixels.push_back(model.StitchError(j) * dpi);
      // As the scanner's page shows it: the right camera's start moved on whole pixels.
      t.stitchShiftPixels.push_back(static_cast<int>(std::lround(model.StitchError(j) * dpi)));
    }
    for (int c = 0; c < t.cameras; ++c) {
      const auto layout = model.Layout(c, dpi);
      // One edge more than pixels: pixel p lies between edges p and p + 1. The list is indexed by
      // the camera's own pixels from 0, while SheetX is asked with a position counted from
      // layout.light.first, which is negative for the pixels before it.
      std::vector<double> edges(static_cast<std::size_t>(layout.pixels) + 1);
      for (int p = 0; p <= layout.pixels; ++p)
        edges[static_cast<std::size_t>(p)] = model.SheetX(c, p - layout.light.first, dpi);
      t.pixelEdges.push_back(std::move(edges));
    }
    truth = std::move(t);
  } catch (const std::exception& e) {
    error = std::string("the optical model refuses the preset: ") + e.what();
    return false;
  }
  return true;
}

// Estimates a join from page ranges alone. With truth ranges ending at 5000 and starting at 200, a
// measurement using 5002 and 199 and a model error of 0.4 gives 2 + 1 + 0.4 = 3.4 pixels shown
// twice; a negative result is sheet left out.
double StitchErrorPixels(const Measurement& m, const Truth& truth, int join) {
  const auto j = static_cast<std::size_t>(join);
  // A join that does not exist gives 0, which reads like a perfect one. That is why FormatTable
  // compares the number of ranges before it prints this value.
  if (join < 0 || j + 1 >= m.ranges.size() || j + 1 >= truth.ranges.size())
    return 0;
  // A stop later than the truth's, or a start earlier, shows sheet twice.
  const double stopGain = m.LastUsed(join) - truth.ranges[j].second;
  const double startGain = truth.ranges[j + 1].first - m.FirstUsed(join + 1);
  const double model = j < truth.stitchPixels.size() ? truth.stitchPixels[j] : 0.0;
  return stopGain + startGain + model;
}

// Measures the join on the sheet itself through the pixel edges. NaN, unlike a number, says that
// the geometry cannot answer, and CheckGoals and FormatTable both test for it with isfinite.
double JoinTruthPixels(const Truth& truth, int join, int leftLast, int rightFirst) {
  const auto j = static_cast<std::size_t>(join);
  if (join < 0 || j + 1 >= truth.pixelEdges.size())
    return std::nan("");
  const std::vector<double>& left = truth.pixelEdges[j];
  const std::vector<double>& right = truth.pixelEdges[j + 1];
  const int shift = j < truth.stitchShiftPixels.size() ? truth.stitchShiftPixels[j] : 0;
  // The right camera's position on the page contains the whole-pixel shift, but its edges are
  // indexed by its own pixels, so the shift comes off first: page start 203 with shift 3 looks up
  // pixel 200.
  rightFirst -= shift;
  // Each pixel needs its right edge too, hence the index plus one against the size. A position
  // that falls outside a camera once the shift is removed has no place on the sheet.
  if (leftLast < 0 || static_cast<std::size_t>(leftLast) + 1 >= left.size() || rightFirst < 0 ||
      static_cast<std::size_t>(rightFirst) + 1 >= right.size())
    return std::nan("");
  // The sheet the left camera's last pixel ends on against the sheet the
  // right camera's first pixel begins on, in the two pixels' mean width.
  const auto l = static_cast<std::size_t>(leftLast), r = static_cast<std::size_t>(rightFirst);
  const double pitch = ((left[l + 1] - left[l]) + (right[r + 1] - right[r])) / 2;
  // Written as a negation so that a NaN width is caught as well as zero or a negative one, before
  // it is divided by.
  if (!(pitch > 0))
    return std::nan("");
  // Positive where the left camera's last pixel ends beyond the beginning of the right camera's
  // first. Edges at 10.010 and 10.000 with a pitch of 0.005 give +2 pixels shown twice; swapped,
  // they give -2, two pixels of sheet left out.
  return (left[l + 1] - right[r]) / pitch;
}

double JoinTruthPixels(const Measurement& m, const Truth& truth, int join) {
  if (join < 0 || static_cast<std::size_t>(join) + 1 >= m.ranges.size())
    return std::nan("");
  // Uses the ends after the stitch values, not the raw start and stop, because those are the
  // pixels that meet on the page.
  return JoinTruthPixels(truth, join, m.LastUsed(join), m.FirstUsed(join + 1));
}

namespace {
// A camera the camera adjustment has set sits within a quarter pixel at
// 300 dpi sideways (inch).
constexpr double kAdjustedSidewaysInch = 0.25 / 300;
}  // namespace

GoalCheck CheckGoals(const Measurement& m, const Truth& truth, const Goals& goals) {
  GoalCheck check;
  // A camera or colour of -1 means the miss does not belong to one, and FormatTable then leaves
  // that name out.
  auto miss = [&](int camera, int colour, std::string what) { check.misses.push_back({camera, colour, std::move(what)}); };
  // Positions at two resolutions cannot be compared, and the loops below index both sides by
  // camera. A mismatch in either is therefore reported as the sole miss and ends the check,
  // instead of producing a list of meaningless ones.
  if (m.rangeDpi != truth.dpi) {
    miss(-1, -1, "the measurement's ranges are at " + std::to_string(m.rangeDpi) + " dpi, the truth's at " +
                     std::to_string(truth.dpi));
    return check;
  }
  if (m.cameras != truth.cameras || m.cameras <= 0) {
    miss(-1, -1, "the measurement has " + std::to_string(m.cameras) + " cameras, the truth " +
                     std::to_string(truth.cameras));
    return check;
  }
  for (int c = 0; c < m.cameras; ++c)
    for (int k = 0; k < kColours; ++k) {
      const ChannelLevels* l = m.Level(c, k);
      if (l == nullptr) {
        miss(c, k, "no levels measured");
        continue;
      }
      const double target = truth.whiteTarget[static_cast<std::size_t>(k)];
      // The goals are tested as "not within" rather than "beyond": comparisons with NaN are false,
      // so a value that is not a number counts as a miss. Keep this form when adding a goal.
      if (!(std::fabs(l->white - target) <= goals.whiteLevels))
        miss(c, k, Format("white level %.1f, target %.1f (within %.1f)", l->white, target, goals.whiteLevels));
      if (!(l->flatness <= goals.flatnessLevels))
        miss(c, k, Format("flatness %.2f levels (at most %.2f)", l->flatness, goals.flatnessLevels));
    }
  if (m.ranges.size() != static_cast<std::size_t>(m.cameras) || truth.ranges.size() != m.ranges.size()) {
    miss(-1, -1, "no page ranges measured");
  } else {
    for (int c = 0; c < m.cameras; ++c) {
      const auto& t = truth.ranges[static_cast<std::size_t>(c)];
      // The page after the stitch values: the camera's first and last pixel in it.
      const double first = m.FirstUsed(c), last = m.LastUsed(c);
      if (!(std::abs(first - t.first) <= goals.positionPixels))
        miss(c, -1, Format("start %.0f, truth %.0f (within %.0f pixel)", first, t.first, goals.positionPixels));
      if (!(std::abs(last - t.second) <= goals.positionPixels))
        miss(c, -1, Format("stop %.0f, truth %.0f (within %.0f pixel)", last, t.second, goals.positionPixels));
    }
    // The joins as the page shows them (the check sheet's ruler); without
    // that scan, as the cameras' geometry gives them for the ranges held,
    // and without the geometry, the ranges against the truth's.
    const bool seen = m.joins.size() + 1 == static_cast<std::size_t>(m.cameras);
    for (int j = 0; j + 1 < m.cameras; ++j) {
      const double geometry = JoinTruthPixels(m, truth, j);
      const double e = seen                     ? m.joins[static_cast<std::size_t>(j)]
                       : std::isfinite(geometry) ? geometry
                                                 : StitchErrorPixels(m, truth, j);
      // The miss is filed under the left camera, and its text says where the number came from:
      // "join AB" from the picture, "join (from the ranges) AB" from the fallback.
      if (!(std::fabs(e) <= goals.positionPixels))
        miss(j, -1, std::string(seen ? "join " : "join (from the ranges) ") + CameraName(j) + CameraName(j + 1) +
                        Format(" shows %+.2f pixels twice (within %.0f)", e, goals.positionPixels));
    }
  }
  // Cameras as mounted, not mechanically adjusted: their page ranges hold
  // their sideways offsets, which the basic calibration cannot see.
  double sideways = 0;
  for (double s : truth.sidewaysPixels)
    sideways = std::max(sideways, std::fabs(s));
  // The limit grows with the resolution: 0.25 pixel at 300 dpi, 0.5 at 600. The tiny addition
  // keeps a camera exactly at the limit from tripping over rounding. The finding goes into the
  // note, not among the misses.
  if (sideways > kAdjustedSidewaysInch * truth.dpi + 1e-9)
    check.note = Format("the cameras are not mechanically adjusted (up to %.1f pixels sideways, which no patch of the "
                        "calibration sheet shows): placing them against each other is the stitching's work",
                        sideways);
  // One CIEDE2000 entry per camera is required; with fewer, the chart counts as not measured at
  // all. The measurement's own note is appended, as it may hold the reason.
  if (!m.it8Measured || m.deltaE.size() != static_cast<std::size_t>(m.cameras)) {
    miss(-1, -1, "IT8 not measured" + (m.note.empty() ? std::string() : ": " + m.note));
  } else {
    for (const auto& d : m.deltaE) {
      if (!(d.mean <= goals.it8MeanDeltaE))
        miss(d.camera, -1, Format("IT8 mean dE2000 %.2f (at most %.1f)", d.mean, goals.it8MeanDeltaE));
      // This goal works in both directions: with a truth of 1.50 and a tolerance of 0.3, a mean of
      // 1.10 misses although it is the smaller error. It applies only with spectral colour, and
      // comes on top of the plain upper limit.
      if (truth.spectralColour && !(std::fabs(d.mean - truth.it8CalibratedMean) <= goals.it8TruthMeanDeltaE))
        miss(d.camera, -1,
             Format("IT8 mean dE2000 %.2f, the calibration's truth %.2f (within %.1f)", d.mean, truth.it8CalibratedMean,
                    goals.it8TruthMeanDeltaE));
      if (truth.spectralColour && !(std::fabs(d.maximum - truth.it8CalibratedMaximum) <= goals.it8TruthMaximumDeltaE))
        miss(d.camera, -1,
             Format("IT8 largest dE2000 %.2f, the calibration's truth %.2f (within %.1f)", d.maximum,
                    truth.it8CalibratedMaximum, goals.it8TruthMaximumDeltaE));
    }
  }
  return check;
}

// ------------------------------------------------------------------ files

namespace {

void Put(CIni& ini, const std::string& section, const std::string& key, const std::string& value) {
  ini.SetValue(section, key, value);
}

// Writes what the measurement holds and leaves out the keys of what it lacks. ReadIni insists on
// the levels and range of each camera, so a measurement without them can be written but not read
// back. Keys, sections and number forms have to stay in step with ReadIni.
bool FillIni(CIni& ini, const Measurement& m) {
  ini.SetDelayedSave(true);
  Put(ini, "Measurement", "Label", m.label);
  Put(ini, "Measurement", "Scanner", m.scanner);
  Put(ini, "Measurement", "Preset", m.preset);
  Put(ini, "Measurement", "Seed", std::to_string(m.seed));
  Put(ini, "Measurement", "Dpi", std::to_string(m.dpi));
  Put(ini, "Measurement", "RangeDpi", std::to_string(m.rangeDpi));
  Put(ini, "Measurement", "Cameras", std::to_string(m.cameras));
  Put(ini, "Measurement", "It8Measured", m.it8Measured ? "1" : "0");
  Put(ini, "Measurement", "Note", m.note);
  for (int c = 0; c < m.cameras; ++c) {
    const std::string section = "Camera" + CameraName(c);
    for (int k = 0; k < kColours; ++k)
      if (const ChannelLevels* l = m.Level(c, k)) {
        const std::string stem = ColourName(k);
        Put(ini, section, stem + "White", Number(l->white));
        Put(ini, section, stem + "Black", Number(l->black));
        Put(ini, section, stem + "Flatness", Number(l->flatness));
        Put(ini, section, stem + "Spread", Number(l->spread));
        if (const LevelColumns* columns = m.Columns(c, k)) {
          Put(ini, section, stem + "FirstColumn", std::to_string(columns->firstColumn));
          Put(ini, section, stem + "WhiteColumns", NumberList(columns->white, "%.2f"));
          Put(ini, section, stem + "BlackColumns", NumberList(columns->black, "%.2f"));
        }
      }
    if (static_cast<std::size_t>(c) < m.ranges.size()) {
      Put(ini, section, "Start", std::to_string(m.ranges[static_cast<std::size_t>(c)].start));
      Put(ini, section, "Stop", std::to_string(m.ranges[static_cast<std::size_t>(c)].stop));
      Put(ini, section, "Stitch", std::to_string(m.ranges[static_cast<std::size_t>(c)].stitch));
    }
    // A join is stored with its left camera: for four cameras, A, B and C carry one and D none.
    if (static_cast<std::size_t>(c) < m.joins.size())
      Put(ini, section, "Join", Number(m.joins[static_cast<std::size_t>(c)]));
    for (const auto& d : m.deltaE)
      if (d.camera == c) {
        Put(ini, section, "DeltaEMean", Number(d.mean));
        Put(ini, section, "DeltaEMax", Number(d.maximum));
      }
    if (m.it8Measured && static_cast<std::size_t>(c) < m.it8PatchDeltaE.size() &&
        static_cast<std::size_t>(c) < m.it8Patches.size()) {
      // The patches are flattened to red, green, blue of the first, then of the second, and so on;
      // ReadIni splits them again by threes, so 288 patches make 864 numbers.
      std::vector<double> rgb;
      for (const auto& p : m.it8Patches[static_cast<std::size_t>(c)])
        rgb.insert(rgb.end(), p.begin(), p.end());
      Put(ini, section, "It8PatchRgb", NumberList(rgb, "%.1f"));
      Put(ini, section, "It8PatchDeltaE", NumberList(m.it8PatchDeltaE[static_cast<std::size_t>(c)], "%.2f"));
    }
  }
  return true;
}

bool ReadIni(const CIni& ini, Measurement& out, std::string& error) {
  // Everything is read into a measurement of its own and moved out at the end, so a refusal at any
  // point leaves the caller's measurement untouched.
  Measurement m;
  auto fail = [&](const std::string& what) {
    error = what;
    return false;
  };
  const std::string s = "Measurement";
  if (!ini.TryGetString(s, "Label", m.label))
    return fail("no measurement in the file (no [Measurement] Label)");
  m.scanner = ini.GetString(s, "Scanner", "");
  m.preset = ini.GetString(s, "Preset", "");
  m.note = ini.GetString(s, "Note", "");
  std::string seed;
  // Digits only, because strtoull would also take a leading minus and wrap "-1" round to the
  // largest value, or stop quietly at trailing letters.
  if (!ini.TryGetString(s, "Seed", seed) || seed.empty() || seed.find_first_not_of("0123456789") != std::string::npos)
    return fail("Seed is not a number");
  // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE would
  // make a good seed look too large.
  errno = 0;
  m.seed = std::strtoull(seed.c_str(), nullptr, 10);
  if (errno == ERANGE)
    return fail("Seed is beyond 64 bits");
  if (!ini.TryGetInt(s, "Dpi", m.dpi) || m.dpi <= 0 || m.dpi > kMaxDpi)
    return fail("Dpi is missing or out of range");
  if (!ini.TryGetInt(s, "RangeDpi", m.rangeDpi) || m.rangeDpi <= 0 || m.rangeDpi > kMaxDpi)
    return fail("RangeDpi is missing or out of range");
  // The count is bounded before the loop uses it, as it decides how many sections are demanded.
  if (!ini.TryGetInt(s, "Cameras", m.cameras) || m.cameras <= 0 || m.cameras > kMaxCameras)
    return fail("Cameras is missing or out of range (1-8)");
  if (!ini.TryGetBool(s, "It8Measured", m.it8Measured))
    return fail("It8Measured is missing");
  for (int c = 0; c < m.cameras; ++c) {
    const std::string section = "Camera" + CameraName(c);
    for (int k = 0; k < kColours; ++k) {
      ChannelLevels l;
      l.camera = c;
      l.colour = k;
      const std::string stem = ColourName(k);
      if (!ini.TryGetDouble(section, stem + "White", l.white) || !ini.TryGetDouble(section, stem + "Black", l.black) ||
          !ini.TryGetDouble(section, stem + "Flatness", l.flatness) ||
          !ini.TryGetDouble(section, stem + "Spread", l.spread))
        return fail("[" + section + "] lacks the " + stem + " levels");
      // The negated comparisons refuse NaN along with negative values, and Finite refuses
      // infinity, which would pass as not negative.
      if (!Finite(l.white) || !Finite(l.black) || !(l.flatness >= 0) || !(l.spread >= 0) || !Finite(l.flatness) ||
          !Finite(l.spread))
        return fail("[" + section + "] holds a " + stem + " level that is not a level");
      // The column means: both areas or neither, one value a column.
      // (A list is read whole: TryGetString gives its first word only.)
      if (std::string text; ini.TryGetString(section, stem + "WhiteColumns", text)) {
        text = ini.GetString(section, stem + "WhiteColumns", "");
        const std::string blacks = ini.GetString(section, stem + "BlackColumns", "");
        LevelColumns columns;
        columns.camera = c;
        columns.colour = k;
        // Both lists are demanded non-empty and equally long, since they share one first column
        // and position i in each means the same column of the picture.
        if (!ini.TryGetInt(section, stem + "FirstColumn", columns.firstColumn) || columns.firstColumn < 0 ||
            columns.firstColumn > kMaxPixels || !ParseNumberList(text, 0, 255, columns.white) ||
            blacks.empty() || !ParseNumberList(blacks, 0, 255, columns.black) || columns.white.size() != columns.black.size() ||
            columns.white.empty() || columns.white.size() > static_cast<std::size_t>(kMaxPixels))
          return fail("[" + section + "] has " + stem + " column means that are not ones");
        m.columns.push_back(std::move(columns));
      }
      m.levels.push_back(l);
    }
    CameraRange r;
    r.camera = c;
    if (!ini.TryGetInt(section, "Start", r.start) || !ini.TryGetInt(section, "Stop", r.stop))
      return fail("[" + section + "] lacks Start or Stop");
    // The stop must lie beyond the start, so an empty range is refused and each camera read from a
    // file has some width.
    if (r.start < 0 || r.stop <= r.start || r.stop > kMaxPixels)
      return fail("[" + section + "] has a range that is not one");
    // A stitch value is one signed byte; a measurement without one (written
    // before the stitch values were kept) has none.
    if (std::string text; ini.TryGetString(section, "Stitch", text) &&
                          (!ini.TryGetInt(section, "Stitch", r.stitch) || r.stitch < -128 || r.stitch > 127))
      return fail("[" + section + "] has a stitch value that is not one");
    m.ranges.push_back(r);
    // The join after the camera, measured in the picture: every join or none.
    if (c + 1 < m.cameras) {
      double join = 0;
      if (std::string text; ini.TryGetString(section, "Join", text)) {
        if (!ini.TryGetDouble(section, "Join", join) || !Finite(join) || std::fabs(join) > kMaxPixels)
          return fail("[" + section + "] has a join that is not one");
        // The number of joins so far must equal the camera index. If A has none and B has one, the
        // count is 0 against index 1 and the file is refused; the branch below catches the
        // opposite, A with a join and B without.
        if (static_cast<std::size_t>(c) != m.joins.size())
          return fail("[" + section + "] has a join, an earlier camera none");
        m.joins.push_back(join);
      } else if (!m.joins.empty()) {
        return fail("[" + section + "] lacks its join");
      }
    }
    if (m.it8Measured) {
      CameraDeltaE d;
      d.camera = c;
      if (!ini.TryGetDouble(section, "DeltaEMean", d.mean) || !ini.TryGetDouble(section, "DeltaEMax", d.maximum))
        return fail("[" + section + "] lacks the IT8 values");
      // A largest value below the mean is impossible for one set of patches, so such a pair shows
      // a spoiled file.
      if (!Finite(d.mean) || !Finite(d.maximum) || d.mean < 0 || d.maximum < d.mean)
        return fail("[" + section + "] has IT8 values that are not ones");
      m.deltaE.push_back(d);
      // Each patch's colour and CIEDE2000: every camera's or none.
      std::string rgbText, deltaText;
      const bool has = ini.TryGetString(section, "It8PatchRgb", rgbText);
      // Three ways to be incomplete: one of the two keys without the other, patches after a camera
      // that had none, and none after a camera that had them. Passing all three keeps both lists
      // either empty or one entry per camera.
      if (has != ini.TryGetString(section, "It8PatchDeltaE", deltaText) ||
          (has && static_cast<std::size_t>(c) != m.it8PatchDeltaE.size()) || (!has && !m.it8PatchDeltaE.empty()))
        return fail("[" + section + "] has the IT8 patches of some cameras only");
      if (has) {
        rgbText = ini.GetString(section, "It8PatchRgb", "");
        deltaText = ini.GetString(section, "It8PatchDeltaE", "");
        std::vector<double> rgb, each;
        // The counts must be exact, 864 colour values and 288 differences, because the loop below
        // indexes by patch without looking at the size again.
        if (!ParseNumberList(rgbText, 0, 255, rgb) || rgb.size() != static_cast<std::size_t>(kIt8PatchCount) * 3 ||
            !ParseNumberList(deltaText, 0, 1000, each) || each.size() != static_cast<std::size_t>(kIt8PatchCount))
          return fail("[" + section + "] has IT8 patches that are not the chart's");
        std::vector<std::array<double, 3>> patches(static_cast<std::size_t>(kIt8PatchCount));
        for (std::size_t i = 0; i < patches.size(); ++i)
          patches[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
        m.it8Patches.push_back(std::move(patches));
        m.it8PatchDeltaE.push_back(std::move(each));
      }
    }
  }
  out = std::move(m);
  return true;
}

using detail::ReplaceFile;

// A bare file name has an empty parent, which becomes ".". The temporary file then lies in the
// target's own folder, and the rename in ReplaceFile stays within one folder.
std::string FolderOf(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

bool WriteMeasurement(const std::string& path, const Measurement& m, std::string& error) {
  // The file is written in full under a temporary name and moved over the target last, so a failed
  // write leaves an earlier measurement in place.
  const std::string temporary = TemporaryPath(FolderOf(path), "measurement");
  {
    CIni ini;
    // Save takes no path: loading the file, which does not exist yet, is what ties the object to
    // its name. The enclosing block ends the object before the file is moved.
    ini.Load(temporary);
    FillIni(ini, m);
    if (!ini.Save()) {
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
      error = "cannot write " + path;
      return false;
    }
  }
  return ReplaceFile(temporary, path, error);
}

bool ReadMeasurement(const std::string& path, Measurement& m, std::string& error) {
  std::error_code ec;
  // The error_code form returns false instead of throwing, so a missing file, a folder and an
  // unreadable path all end in the same message.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "no measurement file " + path;
    return false;
  }
  CIni ini;
  ini.Load(path);
  if (ini.IsDamaged()) {
    error = path + " is damaged";
    return false;
  }
  if (!ReadIni(ini, m, error)) {
    // ReadIni knows sections but not the file, so the path is put in front here. The measurement
    // is still as the caller passed it.
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Goes through a file because the ini class writes to one. An empty result means the text could
// not be saved, as a measurement that was saved always has its first section.
std::string MeasurementToIni(const Measurement& m) {
  const std::string temporary = TemporaryPath(std::filesystem::temp_directory_path().string(), "measurement");
  std::string text;
  {
    CIni ini;
    ini.Load(temporary);
    FillIni(ini, m);
    if (ini.Save()) {
      std::ifstream in(temporary, std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      text = all.str();
    }
  }
  std::error_code ec;
  std::filesystem::remove(temporary, ec);
  return text;
}

bool MeasurementFromIni(const std::string& text, Measurement& m, std::string& error) {
  const std::string temporary = TemporaryPath(std::filesystem::temp_directory_path().string(), "measurement");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed explicitly so that a full disk shows up here and not as a half-read ini. The block
    // then closes the stream before the file is loaded.
    if (!out.flush()) {
      error = "cannot hold the text";
      return false;
    }
  }
  bool ok = false;
  {
    CIni ini;
    ini.Load(temporary);
    if (ini.IsDamaged())
      error = "the text is not an ini text";
    else
      ok = ReadIni(ini, m, error);
  }
  std::error_code ec;
  std::filesystem::remove(temporary, ec);
  return ok;
}

// ------------------------------------------------------------------ table

std::string FormatTable(const Measurement* before, const Measurement* after, const Truth& truth, const Goals& goals) {
  std::ostringstream out;
  char line[256];
  // Either side may be null: its cells then show "-" and its goals are not checked. Rows follow
  // the truth's camera count, so the table keeps its shape whatever was measured.
  const Measurement* sides[2] = {before, after};
  const char* names[2] = {"before", "after"};
  out << "Calibration report: preset " << truth.preset << ", seed " << truth.seed << ", positions at " << truth.dpi
      << " dpi\n";
  out << "White and black levels against their targets; flat: deviation of the white area's column means\n"
         "(1 % trimmed each end), 1-99: their 1-99 % range\n";
  out << "                         ------------ before ------------   ------------- after ------------\n";
  std::snprintf(line, sizeof line, "%-4s %-6s %6s %6s %7s %7s %6s %6s | %7s %7s %6s %6s\n", "cam", "colour", "white",
                "black", "white", "black", "flat", "1-99", "white", "black", "flat", "1-99");
  out << line;
  for (int c = 0; c < truth.cameras; ++c)
    for (int k = 0; k < kColours; ++k) {
      std::snprintf(line, sizeof line, "%-4s %-6s %6.1f %6.1f", CameraName(c).c_str(), ColourName(k),
                    truth.whiteTarget[static_cast<std::size_t>(k)], truth.blackTarget[static_cast<std::size_t>(k)]);
      out << line;
      for (int side = 0; side < 2; ++side) {
        const ChannelLevels* l = sides[side] ? sides[side]->Level(c, k) : nullptr;
        if (l)
          std::snprintf(line, sizeof line, " %7.1f %7.1f %6.2f %6.2f", l->white, l->black, l->flatness, l->spread);
        else
          std::snprintf(line, sizeof line, " %7s %7s %6s %6s", "-", "-", "-", "-");
        // The bar goes in front of the second side alone, to line up with the one in the heading;
        // the widths here and in the heading must be changed together.
        out << (side == 1 ? " |" : "") << line;
      }
      out << "\n";
    }
  out << "Joins measured in the picture (the check sheet's millimetre ruler: sheet the page shows twice at\n"
         "the join, pixels; negative: left out) beside the cameras' geometry for the ranges held\n";
  for (int j = 0; j + 1 < truth.cameras; ++j) {
    std::snprintf(line, sizeof line, "%-4s", (CameraName(j) + CameraName(j + 1)).c_str());
    out << line;
    // NaN stands for "not measured", so that a join of exactly 0 still counts as a value in the
    // test below.
    double seen[2] = {std::nan(""), std::nan("")};
    for (int side = 0; side < 2; ++side) {
      const Measurement* m = sides[side];
      const bool measured = m && static_cast<std::size_t>(j) < m->joins.size();
      if (measured)
        seen[side] = m->joins[static_cast<std::size_t>(j)];
      const double geometry = m && m->ranges.size() == truth.ranges.size() ? JoinTruthPixels(*m, truth, j) : std::nan("");
      char a[32] = "-", b[32] = "-";
      if (measured)
        std::snprintf(a, sizeof a, "%+.2f", seen[side]);
      if (std::isfinite(geometry))
        std::snprintf(b, sizeof b, "%+.2f", geometry);
      std::snprintf(line, sizeof line, "  %s %6s (truth %6s)", names[side], a, b);
      out << line;
    }
    // The change needs both sides measured: +1.80 before and +0.10 after print as "calibration
    // -1.70".
    if (std::isfinite(seen[0]) && std::isfinite(seen[1])) {
      std::snprintf(line, sizeof line, "  calibration %+.2f", seen[1] - seen[0]);
      out << line;
    }
    out << "\n";
  }
  out << "Page positions as the scanner's registers hold them (first-last pixel of each camera in the\n"
         "stitched page: its start and stop with the stitch values of its joins applied) against the\n"
         "model's page ranges, and each join's stitch values against the model's\n";
  for (int c = 0; c < truth.cameras; ++c) {
    const auto& t = truth.ranges[static_cast<std::size_t>(c)];
    std::snprintf(line, sizeof line, "%-4s truth %5d-%-5d", CameraName(c).c_str(), t.first, t.second);
    out << line;
    for (int side = 0; side < 2; ++side) {
      const Measurement* m = sides[side];
      if (m && static_cast<std::size_t>(c) < m->ranges.size()) {
        const int first = m->FirstUsed(c), last = m->LastUsed(c);
        // The signed pair is measured minus truth for the first and the last pixel: 1202-4999
        // against a truth of 1200-5000 prints (+2/-1).
        std::snprintf(line, sizeof line, "  %s %5d-%-5d (%+d/%+d)", names[side], first, last, first - t.first,
                      last - t.second);
      } else {
        std::snprintf(line, sizeof line, "  %s -", names[side]);
      }
      out << line;
    }
    if (c + 1 < truth.cameras) {
      out << "  registers " << CameraName(c) << CameraName(c + 1);
      for (int side = 0; side < 2; ++side) {
        const Measurement* m = sides[side];
        if (m && m->ranges.size() == truth.ranges.size())
          std::snprintf(line, sizeof line, " %s %+.1f", names[side], StitchErrorPixels(*m, truth, c));
        else
          std::snprintf(line, sizeof line, " %s -", names[side]);
        out << line;
      }
    }
    out << "\n";
  }
  out << "IT8 chart, CIEDE2000 per camera (mean / maximum)\n";
  for (int c = 0; c < truth.cameras; ++c) {
    out << CameraName(c) << "   ";
    for (int side = 0; side < 2; ++side) {
      const Measurement* m = sides[side];
      // Stays null when the side is missing, has no chart measured or lacks this camera, and all
      // three print as "-".
      const CameraDeltaE* d = nullptr;
      if (m && m->it8Measured)
        for (const auto& e : m->deltaE)
          if (e.camera == c)
            d = &e;
      if (d)
        std::snprintf(line, sizeof line, " %s %6.2f / %6.2f", names[side], d->mean, d->maximum);
      else
        std::snprintf(line, sizeof line, " %s      -", names[side]);
      out << line;
    }
    out << "\n";
  }
  if (truth.spectralColour) {
    std::snprintf(line, sizeof line,
                  "  truth (spectral colour model): the colour calibration %.2f / %.2f, the best 3x3 matrix %.2f / %.2f\n",
                  truth.it8CalibratedMean, truth.it8CalibratedMaximum, truth.it8BestMean, truth.it8BestMaximum);
    out << line;
  }
  for (int side = 0; side < 2; ++side) {
    const Measurement* m = sides[side];
    if (!m)
      continue;
    // The verdict comes from the same check that callers can run themselves, once per side that
    // was given, so the "before" side is held to the goals too.
    const GoalCheck check = CheckGoals(*m, truth, goals);
    out << names[side] << ": " << (check.Met() ? "every goal met" : "goals missed") << "\n";
    for (const auto& miss : check.misses) {
      out << "  ";
      if (miss.camera >= 0)
        out << "camera " << CameraName(miss.camera) << " ";
      if (miss.colour >= 0)
        out << ColourName(miss.colour) << " ";
      out << miss.what << "\n";
    }
    if (!check.note.empty())
      out << "  note: " << check.note << "\n";
    if (!m->note.empty())
      out << "  note: " << m->note << "\n";
  }
  return out.str();
}

namespace detail {

// The name depends on the path and the process alone, without a counter: the same process gets the
// same name each time for one target. For out/page.png in process 4711 it is
// out/.page.png.4711.tmp.
std::string TemporaryBeside(const std::string& path) {
  const auto target = std::filesystem::path(path);
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  return (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp")).string();
}

bool ReplaceFile(const std::string& temporary, const std::string& path, std::string& error) {
  std::error_code ec;
  // A rename swaps the target in one step, so a reader finds the old file or the new one, never a
  // part. It works only within one file system, which is why the temporary file belongs beside its
  // target.
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    // The temporary file is cleared away here, so callers need no cleanup after a failed move. The
    // call overwrites the rename's error code, and the message names the path alone.
    std::filesystem::remove(temporary, ec);
    error = "cannot replace " + path;
    return false;
  }
  return true;
}

}  // namespace detail

}  // namespace qln::calreport
