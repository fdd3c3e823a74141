// The measuring steps of the delta E check, free of the scanner: the IT8
// reference file, the camera picture's row median, the CIEDE2000 statistics
// of two patch lists, consistency between neighbouring cameras, the
// repeatability of repeated scans, the limit test with its change-module
// advice, the ICC description element and the value-with-limit text.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CPicture;

namespace qln::worker {

// Patch order: the 264 colour patches row by row (A1 … A22, B1 … L22), then
// the 24 gray patches GS0 … GS23.
inline constexpr int kIt8Columns = 22;
inline constexpr int kIt8Rows = 12;
inline constexpr int kIt8ColourPatches = kIt8Columns * kIt8Rows;
inline constexpr int kIt8GrayPatches = 24;
inline constexpr int kIt8Patches = kIt8ColourPatches + kIt8GrayPatches;

// Error numbers of the worker's error table that these steps give.
inline constexpr int kErrDeltaENoIccTemplate = 708;
inline constexpr int kErrDeltaEIccOpen = 709;
inline constexpr int kErrDeltaEIccFormat = 710;
inline constexpr int kErrDeltaESeeLog = 869;
inline constexpr int kErrDeltaELimits = 888;
inline constexpr int kErrDeltaEIt8NotInstalled = 1024;
inline constexpr int kErrDeltaEModeIndex = 1217;

struct PatchColour {
  double R = 0, G = 0, B = 0;  // 0 … 255; not filled in reference entries
  double L = 0, a = 0, b = 0;  // CIELAB (D50)
};

struct DeltaEStatistics {
  double dColourAverage = 0;
  double dColour95 = 0;
  double dColourMax = 0;
  std::vector<double> ColourValues;
  double dGrayAverage = 0;
  double dGray95 = 0;
  double dGrayMax = 0;
  std::vector<double> GrayValues;
};

// One line of the task's log: level and text.
using DeltaELog = std::function<void(int, const std::string&)>;

// "A1" … "L22", "GS0" … "GS23".
std::string It8PatchTag(int index);

// Parses the text of an IT8 reference file into 288 entries in patch order
// (L*, a*, b* only). Returns 0 or error 869 with the log line of the case.
int ParseIt8Reference(std::string text, std::vector<PatchColour>& reference, const DeltaELog& log);

// Opens, reads and parses a reference file: 1024 when it cannot be opened,
// 869 when it is empty, short or damaged.
int ReadIt8ReferenceFile(const std::string& path, std::vector<PatchColour>& reference, const DeltaELog& log);

// A 3-tap running median along every row of a 24-bit picture, in place; the
// first and the last two pixels of a row keep their values, a picture 3
// pixels wide or less is left alone. Other picture types are left alone.
void MedianFilterRows(CPicture& picture);
// The camera picture as the chart finder takes it: the row median, a quarter
// turn clockwise and the row median again (a 3-tap median along the rows and
// then along the columns of the unturned picture).
void FilterAndTurnCameraPicture(CPicture& picture);

// Average, 95 % fractile (element count / 20 of the values sorted from the
// largest) and maximum; all 0 for no values. `values` is sorted in place.
void SortedStatistics(std::vector<double>& values, double& average, double& fractile95, double& maximum);

// CIEDE2000 of every patch of `measured` against `reference`; false (and
// "Data sizes does not match: %d, %d") when the lists differ in length or are
// not 288 patches long.
bool CalculateDE2000(const std::vector<PatchColour>& measured, DeltaEStatistics& statistics,
                     const std::vector<PatchColour>& reference, const DeltaELog& log);

// Whether a camera's accuracy is so far off that the whole IT8 picture is
// kept ("LimitFailure.tif"): colour maximum above 20 or average above 8.
inline bool KeepsLimitFailurePicture(const DeltaEStatistics& s) {
  return s.dColourMax > 20.0 || s.dColourAverage > 8.0;
}

// Value with its limit: "1.2346\t(<=6.0) OK".
std::string FormatValueWithLimit(double value, double limit);

// The description of an ICC 'desc' element: type 'desc' (ASCII from byte
// 12) or 'mluc' (the first record, UTF-16 big-endian, as UTF-8). Returns 0,
// or 710 for another type or an element whose lengths leave it.
int ParseIccDescription(std::span<const uint8_t> element, std::string& description);

struct DeltaELimits {
  double AccuracyMean = 6, Accuracy95 = 10, AccuracyMax = 14;
  double RepeatMean = 0.25, Repeat95 = 0.75, RepeatMax = 2;
  double ConsistencyMean = 4, Consistency95 = 6, ConsistencyMax = 11;
};

// Consistency of each camera's first-step list against its right-hand
// neighbour's; the values of each entry are sorted from the largest. False
// when a comparison fails.
bool ColourConsistency(const std::vector<const std::vector<PatchColour>*>& firstSteps, int dpi,
                       std::vector<DeltaEStatistics>& pairs, const DeltaELog& log);

// The dispersion radius of one camera's steps: per patch the largest
// difference of any step from the mean of all steps. False when a comparison
// fails.
bool DispersionRadius(const std::vector<std::vector<PatchColour>>& steps, int camera, int dpi,
                      DeltaEStatistics& radius, const DeltaELog& log);

struct DeltaEVerdict {
  std::vector<int> AccuracyFailed;     // cameras
  std::vector<int> RepeatFailed;       // cameras
  std::vector<int> ConsistencyFailed;  // pairs
  bool PairFlags[4] = {};
  int FailedPairs = 0;
  std::string Advice;  // empty unless five cameras give a pattern of the table
  bool Failed() const { return !AccuracyFailed.empty() || !RepeatFailed.empty() || !ConsistencyFailed.empty(); }
};

// The colour statistics against their limits (a value equal to its limit
// passes), and on exactly five cameras the advice for the failing pairs.
DeltaEVerdict JudgeDeltaE(const std::vector<DeltaEStatistics>& accuracy,
                          const std::vector<DeltaEStatistics>& repeatability,
                          const std::vector<DeltaEStatistics>& consistency, const DeltaELimits& limits,
                          int cameraCount);

// The advice for the four pair flags A-B, B-C, C-D, D-E of five cameras.
const char* ChangeModuleAdvice(const bool pairs[4]);

}  // namespace qln::worker
