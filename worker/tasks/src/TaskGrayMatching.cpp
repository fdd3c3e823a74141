/*
 * Compares or calibrates the gray tones that neighbouring cameras see where their images meet.
 * DoTaskUnsafe runs Prepare and then goes through the DPI modes, scanning or loading one picture
 * per stitch area and averaging a window on either side of the camera border for each gray bar.
 * The means gather in m_GrayMatchValues. In check mode TestLimits turns them into deviations and a
 * fail count; in calibration StoreCalibration builds a linearity table from them and from two IT8
 * reference patches. PreTask unstitches the cameras and PostTask stitches them again, so the two
 * belong together.
 */
#include "tasks/TaskGrayMatching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "calport/CDiagnostics.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "colourstitchlens/ColourSpaces.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "measure/ColorCalibration.h"
#include "pictures/Picture.h"
#include "platform/text_format.h"
#include "run/ResultDbDataStructure.h"

namespace qln::worker {
namespace {

constexpr int kNoReferenceFile = 506;
constexpr int kBadReferenceFile = 509;
constexpr int kNoGrayBar = 840;
constexpr int kNoAreaAverage = 842;
constexpr int kGrayLimitExceeded = 843;
constexpr int kNoPicture = 891;
constexpr int kPictureTooShort = 892;
constexpr int kNoPictureBuffer = 893;
constexpr int kTooFewLevels = 119;

constexpr std::size_t kMaxReferenceLine = 200;
// Budget for the columns up to the third LAB column, counted as 3 for a used column and 4 for a
// skipped one. The four needed columns take 12, which leaves room for nine skipped ones: 12 + 36 =
// 48.
constexpr std::size_t kMaxScanFormat = 49;
// Set as the starting window in Prepare; each scan replaces it by kScanWindowId.
constexpr int kGrayBarsWindowId = 214;
constexpr int kScanWindowId = 255;
constexpr int kColourKindGray = 2;
constexpr int kColourKindRgb = 3;

int Error(int entry) { return static_cast<int>(ToQlnResult(entry)); }

// One line of at most kMaxReferenceLine characters without its trailing
// blanks, tabs and line end; false at the end of the text or for a longer
// line (`tooLong` set).
bool ReadBoundedLine(std::istream& in, std::string& line, bool& tooLong) {
  // An empty line is a valid result and returns true. Exactly 200 characters still pass; a
  // carriage return counts towards them, as trailing characters are removed only after the line is
  // complete. A last line without a line end is returned too.
  line.clear();
  tooLong = false;
  int c = in.get();
  if (c == std::char_traits<char>::eof())
    return false;
  while (c != std::char_traits<char>::eof() && c != '\n') {
    if (line.size() == kMaxReferenceLine) {
      tooLong = true;
      return false;
    }
    line.push_back(static_cast<char>(c));
    c = in.get();
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
    line.pop_back();
  return true;
}

// Splits at runs of blanks and tabs, so no empty words arise and column numbers stay right with
// uneven spacing.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
      ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
      ++end;
    if (end > at)
      words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// The whole word must be a finite number: "12.5x", "inf" and an empty word are refused. strtof
// takes its decimal sign from the C locale in force.
bool WholeFloat(const std::string& word, float& value) {
  char* end = nullptr;
  value = std::strtof(word.c_str(), &end);
  return end == word.c_str() + word.size() && !word.empty() && std::isfinite(value);
}

// Converts to steps of 1/256 in 16 bits. Results above 32767 are kept as a bit pattern that reads
// negative: 200.25 gives 51264, held as -14272, and Unsigned turns it back into 51264.
int16_t Scaled(double value) { return static_cast<int16_t>(std::lround(value * 256.0)); }

uint16_t Unsigned(int16_t value) { return static_cast<uint16_t>(value); }

}  // namespace

// Reads the format line for the column roles, then the data lines until both patches are found.
// Returns 0 or the plain entry number kBadReferenceFile, which the caller still has to convert
// with Error. On failure patches may be partly filled.
int ReadIT8Patches(std::istream& in, const std::string& blackId, const std::string& whiteId, IT8Patches& patches) {
  std::string line;
  bool tooLong = false;
  auto next = [&]() {
    if (ReadBoundedLine(in, line, tooLong))
      return true;
    if (tooLong)
      Log_Msg("IT8 reference: a line is longer than 200 characters");
    return false;
  };
  // Skips everything up to the marker. The comparison is exact, so a marker with leading blanks is
  // not recognized; trailing ones are already removed.
  do {
    if (!next())
      return kBadReferenceFile;
  } while (line != "BEGIN_DATA_FORMAT");
  // All needed columns must stand on this one line; format lines after it are not looked at.
  if (!next())
    return kBadReferenceFile;

  // Column roles up to the third LAB column: -1 skipped, 0 the sample id,
  // 1-3 L, a, b.
  std::vector<int> roles;
  std::size_t formatChars = 0;
  int labColumns = 0;
  bool haveId = false;
  for (const std::string& column : Words(line)) {
    if (column == "SAMPLE_ID") {
      // The id has to come before the first LAB column. An id after the third one would not be
      // seen at all, since the loop ends there.
      if (haveId || labColumns > 0) {
        Log_Msg("IT8 reference: SAMPLE_ID stands twice or after a LAB column");
        return kBadReferenceFile;
      }
      haveId = true;
      roles.push_back(0);
      formatChars += 3;
    } else if (column == "LAB_L" || column == "LAB_A" || column == "LAB_B") {
      // Each LAB column is taken by its name, wherever it stands.
      const int role = column == "LAB_L" ? 1 : column == "LAB_A" ? 2 : 3;
      if (std::find(roles.begin(), roles.end(), role) != roles.end()) {
        Log_Msg("IT8 reference: a LAB column stands twice");
        return kBadReferenceFile;
      }
      roles.push_back(role);
      ++labColumns;
      formatChars += 3;
    } else {
      // Skipped columns keep a place in roles, so that its index stays equal to the word index of
      // a data line.
      roles.push_back(-1);
      formatChars += 4;
    }
    if (formatChars > kMaxScanFormat) {
      Log_Msg("IT8 reference: the format line names too many columns before the LAB columns");
      return kBadReferenceFile;
    }
    // Columns behind the third LAB value play no part, and data lines may end right after it.
    if (labColumns == 3)
      break;
  }
  if (labColumns < 3 || !haveId) {
    Log_Msg("IT8 reference: the format line lacks SAMPLE_ID or a LAB column");
    return kBadReferenceFile;
  }

  do {
    if (!next())
      return kBadReferenceFile;
  } while (line != "BEGIN_DATA");

  bool haveBlack = false;
  bool haveWhite = false;
  while (next()) {
    const std::vector<std::string> words = Words(line);
    // This makes words[i] valid for each role below. Blank lines among the data fail here as well.
    if (words.size() < roles.size()) {
      Log_Msg("IT8 reference: a data line ends before its LAB values");
      return kBadReferenceFile;
    }
    std::string id;
    // Filled by role, not by order: columns in the order B, L, A have the roles 3, 1, 2 and land
    // in lab[2], lab[0] and lab[1].
    float lab[3] = {};
    for (std::size_t i = 0; i < roles.size(); ++i) {
      if (roles[i] == 0)
        id = words[i];
      else if (roles[i] > 0 && !WholeFloat(words[i], lab[roles[i] - 1])) {
        Log_Msg("IT8 reference: a LAB value is no number");
        return kBadReferenceFile;
      }
    }
    float* target = nullptr;
    // The black id is tested first, so the two ids must differ; with equal ids white is never
    // found. If a patch appears again before the other is found, its later values replace the
    // earlier ones.
    if (id == blackId) {
      target = patches.black;
      haveBlack = true;
    } else if (id == whiteId) {
      target = patches.white;
      haveWhite = true;
    }
    if (target != nullptr)
      std::copy(lab, lab + 3, target);
    // Reading stops as soon as both patches are there, so later lines are not checked.
    if (haveBlack && haveWhite)
      return 0;
  }
  // An overlong line has already been logged by the reader and needs no second message.
  if (!tooLong)
    Log_Msg("IT8 reference: the file ends before both patches");
  return kBadReferenceFile;
}

// Multiplies by a fixed 3x3 matrix and scales to steps of 1/256, rounded to nearest by the added
// 0.5. For rgb 255, 255, 255 the first row gives about 251.395 and so 64357.
void ScannerRgb256FromRgb(const double rgb[3], uint16_t out[3]) {
  static constexpr double kMatrix[3][3] = {
      {0.7593642473220825, 0.163774311542511, 0.0627254769206047},
      {0.09834295511245728, 0.8293144702911377, 0.05037631094455719},
      {0.03281884640455246, 0.35500237345695496, 0.5961111783981323},
  };
  for (int row = 0; row < 3; ++row) {
    const double value = kMatrix[row][0] * rgb[0] + kMatrix[row][1] * rgb[1] + kMatrix[row][2] * rgb[2];
    // Out-of-gamut colours end at the range of the 16-bit entries.
    const double scaled = std::clamp(value * 256.0 + 0.5, 0.0, 65535.0);
    out[row] = static_cast<uint16_t>(scaled);
  }
}

void LabToScannerRgb256(const double lab[3], uint16_t out[3]) {
  double rgb[3] = {};
  // Values that are not finite are set to 0 afterwards, as a NaN would pass through the clamp in
  // ScannerRgb256FromRgb and reach its integer cast.
  LabToRgb(lab, rgb, 255.0, 1, false);
  for (double& v : rgb)
    if (!std::isfinite(v))
      v = 0.0;
  ScannerRgb256FromRgb(rgb, out);
}

// Builds nine levels per camera: level 0 is the black reference, level 8 the white one, and the
// seven measured bars fill levels 1 to 7. The values must therefore hold at least seven bars,
// which Prepare ensures for a calibration.
CLinearity::Table BuildGrayToneTable(const CGrayMatchStatistics& values, int mode, int cameras,
                                     const uint16_t black[3], const uint16_t white[3]) {
  CLinearity::Table table(static_cast<std::size_t>(std::max(cameras, 0)));
  for (int c = 0; c < cameras; ++c) {
    CLinearity::Camera& camera = table[static_cast<std::size_t>(c)];
    for (int colour = 0; colour < CLinearity::ColorCount; ++colour) {
      // There are three reference values but a fourth colour index, which borrows the value at
      // index 1.
      const int reference = colour == 3 ? 1 : colour;
      camera[0][static_cast<std::size_t>(colour)] = {static_cast<int16_t>(black[reference]),
                                                     static_cast<int16_t>(black[reference])};
      camera[8][static_cast<std::size_t>(colour)] = {static_cast<int16_t>(white[reference]),
                                                     static_cast<int16_t>(white[reference])};
      for (int bar = 0; bar < kGrayTableBars; ++bar) {
        CLinearity::Entry& entry = camera[static_cast<std::size_t>(bar + 1)][static_cast<std::size_t>(colour)];
        // The first camera has no left neighbour, so both halves of its entry take its own end
        // value, which maps it onto itself. Each later camera pairs its start value with the end
        // value of the camera before it, the two sides of their common border.
        if (c == 0) {
          entry.first = entry.second = Scaled(values.GetCameraValue(mode, bar, 0, false, colour));
        } else {
          entry.first = Scaled(values.GetCameraValue(mode, bar, c, true, colour));
          entry.second = Scaled(values.GetCameraValue(mode, bar, c - 1, false, colour));
        }
      }
    }
  }
  return table;
}

CTaskGrayMatching::CTaskGrayMatching(CScanner* scanner) : CTaskBase(scanner) {}

CTaskGrayMatching::~CTaskGrayMatching() = default;

// Exceeded limits become an error only after the modes have run, so the report covers each mode
// and not just the first bad one.
int CTaskGrayMatching::DoTaskUnsafe() {
  int result = Prepare();
  if (result == 0)
    result = RunThroughScanModesAndColorModes();
  if (result == 0 && m_iMode == kModeCheck && m_iFailCount > 0)
    result = Error(kGrayLimitExceeded);
  return result;
}

// Sets up the scan window, the list of DPI modes and the value store, and clears the deviations
// and the fail count. It must run before the scan loop, which relies on all of these.
int CTaskGrayMatching::Prepare() {
  CScanner& scanner = *m_ptrScanner;
  const CSheetArea& bars = m_SheetInfo.GrayBars;
  m_StitchAreaScan.m_pScanner = m_ptrScanner;
  m_StitchAreaScan.m_dWindowHeight = bars.m_dHeight + m_dScanMargin;
  // Centres the window on the bars and keeps it from starting above 0. With top 100, height 50 and
  // margin 10, the window is 60 high and starts at 100 + 25 - 30 = 95.
  m_StitchAreaScan.m_dWindowY =
      std::max(0.0, bars.m_dTop + bars.m_dHeight / 2.0 - m_StitchAreaScan.m_dWindowHeight / 2.0);
  m_StitchAreaScan.m_iRgbLevel = kGrayBarsWindowId;
  m_StitchAreaScan.m_bSavePictures = false;
  m_StitchAreaScan.m_bReloadPaper = false;
  m_iCameraCount = scanner.GetCameraCount();

  m_vDpiModes.clear();
  const int modes = scanner.GetDpiModeCount();
  for (int i = 0; i < modes; ++i)
    m_vDpiModes.push_back(scanner.GetDpiOfMode(i));

  // A value of 2 in this byte switches the gray pass off; a byte that falls back to the default of
  // 0 leaves it on.
  m_bGrayPass = scanner.InquiryPages().GetUInt8(PageC1, 8, 0) != 2;
  const int levels = static_cast<int>(m_vLevelLimits.size());
  if (m_iMode == kModeCalibrate && levels < kGrayTableBars) {
    // The table reads seven gray bars: fewer cannot make one.
    Log_Msg_Int("CTaskGrayMatching::Prepare: a calibration needs seven gray bars, configured", levels);
    return Error(kTooFewLevels);
  }
  m_GrayMatchValues.Init(m_vDpiModes, levels, m_iCameraCount, m_bMaxDeltaInsteadOfEuclidian, m_bGrayPass);
  // One empty list per mode. In check mode TestLimits fills them; in a calibration they stay
  // empty, which OnTaskEnd uses to write no record.
  m_vMaxDeviations.assign(m_vDpiModes.size(), {});
  m_iFailCount = 0;
  // A check compares cameras with each other and needs no reference patches.
  if (m_iMode == kModeCheck)
    return 0;
  return ReadIT8Reference();
}

// Fills m_BlackRef and m_WhiteRef, the end points of the table that StoreCalibration builds later.
int CTaskGrayMatching::ReadIT8Reference() {
  // The name is appended to the IT8 folder below, so a name that carries a path of its own is
  // refused.
  if (!IsPlainFileName(m_strIT8RefName.c_str())) {
    Log_Msg("CTaskGrayMatching: the IT8 reference name is no plain file name: " + m_strIT8RefName);
    return Error(kNoReferenceFile);
  }
  std::string folder = m_strProgramFolder;
  // The program path is asked for only when no folder is configured.
  if (folder.empty() && !GetProgramPath(folder))
    return Error(kNoReferenceFile);
  const std::string path = WithSeparator(folder) + "IT8/" + m_strIT8RefName;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    Log_Msg("CTaskGrayMatching: no IT8 reference file " + path);
    return Error(kNoReferenceFile);
  }
  IT8Patches patches;
  const int result = ReadIT8Patches(file, m_strBlackPatch, m_strWhitePatch, patches);
  if (result != 0) {
    Log_Msg("CTaskGrayMatching: the IT8 reference file does not read: " + path);
    return Error(result);
  }
  const double black[3] = {patches.black[0], patches.black[1], patches.black[2]};
  const double white[3] = {patches.white[0], patches.white[1], patches.white[2]};
  LabToScannerRgb256(black, m_BlackRef);
  LabToScannerRgb256(white, m_WhiteRef);
  return 0;
}

// For each DPI mode it switches the scanner, runs the gray and RGB passes and measures each stitch
// area, then tests limits or stores a table. The first error ends the whole run; PostTask still
// has to bring the scanner back.
int CTaskGrayMatching::RunThroughScanModesAndColorModes() {
  CScanner& scanner = *m_ptrScanner;
  scanner.WriteTextToLog("RunThroughScanModesAndColorModes");
  const bool colour = scanner.IsColorScanner();
  for (std::size_t i = 0; i < m_vDpiModes.size(); ++i) {
    const int mode = static_cast<int>(i);
    const int resolution = m_vDpiModes[i];
    m_iCurrentResolution = resolution;
    int result = scanner.WriteDpiMode(resolution);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    Log("SetEnableGrayToneMatchValues");
    // The match values stay on for a check, which judges their effect, and go off for a
    // calibration, so that the new table is not measured through the old one.
    result = scanner.SetEnableGrayToneMatchValues(m_iMode == kModeCheck);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    m_StitchAreaScan.m_iBandWidth = resolution;
    // A configured DPI can lower the scan resolution but not raise it: in a 400 mode, 200 gives
    // 200, while 600 or 0 gives 400.
    m_StitchAreaScan.m_iDpi = m_iDPI <= 0 ? resolution : std::min(resolution, m_iDPI);

    for (const int kind : {kColourKindGray, kColourKindRgb}) {
      if (kind == kColourKindGray && !m_bGrayPass)
        continue;
      if (kind == kColourKindRgb && !colour)
        continue;
      m_bRgbPass = kind == kColourKindRgb;
      m_StitchAreaScan.m_iWindowType = kind;
      // With a load folder set, stored pictures take the place of a scan; the measuring after that
      // is the same.
      if (m_strLoadScansFolder.empty()) {
        m_StitchAreaScan.m_iRgbLevel = kScanWindowId;
        result = m_StitchAreaScan.Run(false);
        // Saved before measuring, because MeasureGrayBar filters the bars in place and draws
        // window frames into the picture.
        if (result == 0 && m_bSaveScans)
          result = SaveScan(false);
      } else {
        result = LoadScans();
      }
      if (result != 0)
        return result;
      // Each area lies between two neighbouring cameras, so there is one area fewer than cameras.
      for (int area = 0; area < m_iCameraCount - 1; ++area) {
        result = MeasureStitchArea(mode, area);
        if (result != 0)
          return result;
      }
      if (m_bSaveScans) {
        // This second copy carries the frames and gets its own file name, so the untouched picture
        // stays beside it.
        result = SaveScan(true);
        if (result != 0)
          return result;
      }
    }
    if (m_iMode == kModeCheck) {
      result = TestLimits(mode);
      if (result != 0)
        return result;
    }
    scanner.LoadPaperAndWait();
    if (m_iMode == kModeCalibrate) {
      Log("StoreCalibration");
      // The table is sent while the mode it was measured in is still the selected one.
      result = StoreCalibration(mode);
      if (result != 0)
        return result;
    }
  }
  // Flash is written once, after the tables of all modes have been set.
  if (m_iMode == kModeCalibrate && m_bStoreToFlash) {
    Log("StoreToFlash");
    return StoreToFlash(true);
  }
  return 0;
}

// Finds the gray bars of one area and passes them on one by one. The n-th pair of edges is taken
// as level n, so a picture with fewer edges than levels is refused instead of being measured with
// shifted levels.
int CTaskGrayMatching::MeasureStitchArea(int modeIndex, int area) {
  m_pCurrentPicture = m_StitchAreaScan.GetPicture(area);
  CPicture* picture = m_pCurrentPicture;
  if (picture == nullptr || !picture->HoldsPicture() || picture->m_iWidth <= 0 || picture->m_iHeight <= 0)
    return Error(kNoGrayBar);
  const int levels = static_cast<int>(m_vLevelLimits.size());
  std::vector<int> tops;
  std::vector<int> bottoms;
  if (!picture->FindEdgePoints(levels, 0, picture->m_iWidth / 2 - 10, 0, picture->m_iHeight - 1, tops, bottoms) ||
      static_cast<int>(tops.size()) < levels || static_cast<int>(bottoms.size()) < levels) {
    Log_Msg_Int("CTaskGrayMatching: no gray bars found in stitch area", area);
    return Error(kNoGrayBar);
  }
  const int resolution = picture->m_iResolution;
  int distance = 0;
  if (m_ptrScanner->ReadScanOption14(resolution, &distance) != 0 || distance <= 0) {
    // Fallback when the scanner gives no usable distance: a sixth of the resolution, for example
    // 50 at 300.
    distance = resolution / 6;
    Log_Msg_Int("CTaskGrayMatching: no window distance from the scanner, taken", distance);
  }
  for (int level = 0; level < levels; ++level) {
    const int result = MeasureGrayBar(modeIndex, area, level, tops[static_cast<std::size_t>(level)],
                                      bottoms[static_cast<std::size_t>(level)], distance);
    if (result != 0)
      return result;
  }
  return 0;
}

// Averages two windows of equal size, one on either side of the camera border, and stores both
// means. The window height comes from the bar, the width and the offset from the distance.
int CTaskGrayMatching::MeasureGrayBar(int modeIndex, int area, int level, int top, int bottom, int distance) {
  CPicture* picture = m_pCurrentPicture;
  if (picture == nullptr || !picture->HoldsPicture())
    return Error(kNoAreaAverage);
  const int resolution = picture->m_iResolution;
  // Runs before the averages so that outliers do not shift them. The bottom row belongs to the
  // bar, hence the + 1.
  picture->FilterOutlierPixels(2.5, resolution / 100, 0, top, picture->m_iWidth, bottom - top + 1);

  const int border = picture->SumCameraPixels(area);
  // Only the middle three quarters of the bar count, which keeps blurred edges out. Rows 100 to
  // 200 give m = 75 and the window rows 112 to 187.
  const int m = static_cast<int>((bottom - top) * 0.75);
  const int rowFirst = (top + bottom - m) / 2;
  const int rowLast = (top + bottom + m) / 2;
  const int half = distance / 2;
  // The centres lie one distance left and right of the border. With border 500 and distance 50 the
  // windows cover columns 425 to 475 and 525 to 575, so neither touches the border.
  const int centres[2] = {static_cast<int>(border - distance + 0.5), static_cast<int>(border + distance + 0.5)};
  double firstMean = 0.0;
  for (int side = 0; side < 2; ++side) {
    const int left = centres[side] - half;
    const int right = centres[side] + half;
    // A window that does not fit is an error and is not cut down, as both sides should be averaged
    // over the same size.
    if (left < 0 || right >= picture->m_iWidth || rowFirst < 0 || rowLast >= picture->m_iHeight) {
      Log_Msg_Int("CTaskGrayMatching: a window lies outside the picture of stitch area", area);
      return Error(kNoAreaAverage);
    }
    // Left of the border is the end of camera number area; right of it is the start of the next
    // camera.
    const bool endSide = side == 0;
    if (picture->IsRGB()) {
      double r = 0, g = 0, b = 0;
      if (!picture->GetAreaAverage(rowFirst, left, right, rowLast, r, g, b))
        return Error(kNoAreaAverage);
      m_GrayMatchValues.SetStitchRGB(modeIndex, level, area, endSide, r, g, b);
      if (side == 0)
        firstMean = r;
    } else {
      double mean = 0;
      if (!picture->GetAreaAverage(rowFirst, left, right, rowLast, mean))
        return Error(kNoAreaAverage);
      m_GrayMatchValues.SetStitchGray(modeIndex, level, area, endSide, mean);
      if (side == 0)
        firstMean = mean;
    }
  }
  if (m_bSaveScans) {
    // Frames are dark on bright bars and bright on dark ones, so they stay visible. They are drawn
    // one pixel outside the windows and only after both means are taken.
    const uint8_t v = firstMean > 150 ? 0 : 255;
    for (int side = 0; side < 2; ++side) {
      const int left = centres[side] - half - 1;
      const int right = centres[side] + half + 1;
      for (int x = left; x <= right; ++x) {
        picture->SetPixel(x, rowFirst - 1, v, v, v);
        picture->SetPixel(x, rowLast + 1, v, v, v);
      }
      for (int y = rowFirst; y <= rowLast; ++y) {
        picture->SetPixel(left, y, v, v, v);
        picture->SetPixel(right, y, v, v, v);
      }
    }
  }
  return 0;
}

// Compares the two sides of each border for each level and keeps the largest difference per level.
// Exceeded limits raise m_iFailCount but do not make the result nonzero, so the next mode still
// runs; DoTaskUnsafe reports them at the end.
int CTaskGrayMatching::TestLimits(int modeIndex) {
  // The mask and the error text start afresh for each mode, unlike m_iFailCount, which adds up
  // over the modes.
  m_HelpMask = 0;
  m_strErrorText.clear();
  std::vector<double>& deviations = m_vMaxDeviations[static_cast<std::size_t>(modeIndex)];
  deviations.clear();
  const bool colour = m_ptrScanner->IsColorScanner();
  bool failed = false;
  const CGrayMatchStatistics& v = m_GrayMatchValues;
  for (std::size_t n = 0; n < m_vLevelLimits.size(); ++n) {
    const int level = static_cast<int>(n);
    const double limit = m_vLevelLimits[n];
    double largest = 0.0;
    for (int area = 0; area < m_iCameraCount - 1; ++area) {
      auto start = [&](int c) { return v.GetCameraValue(modeIndex, level, area + 1, true, c); };
      auto end = [&](int c) { return v.GetCameraValue(modeIndex, level, area, false, c); };
      // Colour index 3 is compared on each scanner, while 0 to 2 are added only on a colour
      // scanner.
      std::vector<double> differences{std::fabs(start(3) - end(3))};
      if (colour) {
        const double dr = start(0) - end(0);
        const double dg = start(1) - end(1);
        const double db = start(2) - end(2);
        // Either each channel is judged alone or the three together as a distance. Differences of
        // 3, 4 and 0 give 3, 4 and 0 one way and 5 the other, so a limit of 4.5 fails only the
        // second.
        if (m_bMaxDeltaInsteadOfEuclidian) {
          differences.push_back(std::fabs(dr));
          differences.push_back(std::fabs(dg));
          differences.push_back(std::fabs(db));
        } else {
          differences.push_back(std::sqrt(dr * dr + dg * dg + db * db));
        }
      }
      for (const double d : differences) {
        largest = std::max(largest, d);
        // A difference equal to the limit passes. Each exceeded difference counts, so one area can
        // add up to four per level.
        if (d > limit) {
          ++m_iFailCount;
          failed = true;
          SetHelpMaskStitchAreaFailed(area);
        }
      }
    }
    deviations.push_back(largest);
  }
  // The pictures of the mode's last pass are still held here and would be replaced by the next
  // scan. With m_bSaveScans set they are already on disk.
  if (failed && m_bSaveScansOnError && !m_bSaveScans)
    return SaveScan(false);
  return 0;
}

// Logs the table as comma-separated lines, copies it to the result store if there is one, and
// sends it to the scanner last. The log therefore shows the table even when sending it fails.
int CTaskGrayMatching::StoreCalibration(int modeIndex) {
  const CLinearity::Table table = BuildGrayToneTable(m_GrayMatchValues, modeIndex, m_iCameraCount, m_BlackRef,
                                                     m_WhiteRef);
  m_ptrLogger->WriteLineFormat(1, LogNoTimeStamp, "GrayMatch mode %d", modeIndex);
  std::string header = "lvl,";
  for (int c = 0; c < m_iCameraCount; ++c)
    for (int n = 0; n < CLinearity::ColorCount; ++n) {
      // No comma follows the last column, in the header as in the lines below.
      const bool last = c == m_iCameraCount - 1 && n == CLinearity::ColorCount - 1;
      header += plat::Format("cam%dc%dIn,cam%dc%dOut%s", c, n, c, n, last ? "" : ",");
    }
  m_ptrLogger->WriteLine(1, LogNoTimeStamp, header.c_str());
  for (int level = 0; level < kGrayTableLevels; ++level) {
    std::string line = plat::Format("%d,", level);
    std::string value;
    for (int c = 0; c < m_iCameraCount; ++c)
      for (int n = 0; n < CLinearity::ColorCount; ++n) {
        const CLinearity::Entry& e = table[static_cast<std::size_t>(c)][static_cast<std::size_t>(level)]
                                          [static_cast<std::size_t>(n)];
        const bool last = c == m_iCameraCount - 1 && n == CLinearity::ColorCount - 1;
        // Printed as unsigned, since entries above 127.996 are held as negative 16-bit numbers.
        line += plat::Format("%u,%u%s", Unsigned(e.first), Unsigned(e.second), last ? "" : ",");
        // The comma stands before each pair here, so the stored text begins with one and carries
        // its level in the key instead.
        value += plat::Format(",%u,%u", Unsigned(e.first), Unsigned(e.second));
      }
    m_ptrLogger->WriteLine(1, LogNoTimeStamp, line.c_str());
    if (m_ptrResultStore != nullptr)
      m_ptrResultStore->WriteString(m_strSection, plat::Format("mod%d_lvl%d", modeIndex, level), value);
  }
  int handle = m_ptrScanner->GetHandle();
  CScannerInterface link(handle);
  int result = CLinearity(link).Set(table);
  m_ptrScanner->GetRealError(result);
  return result;
}

// SaveScan and LoadScans both use this name, so a change to it makes earlier scans unreadable for
// loading. With several modes, area 0 at 300 in the marked RGB form is
// "UseMode300_RGB_AB_Marked.tif"; with a single mode the prefix is left out.
std::string CTaskGrayMatching::GetScanFileName(int area, bool marked) const {
  std::string name;
  if (m_vDpiModes.size() > 1)
    name = "UseMode" + std::to_string(m_iCurrentResolution) + "_";
  name += m_bRgbPass ? "RGB" : "Gray";
  name += "_";
  name += static_cast<char>('A' + area);
  name += static_cast<char>('A' + area + 1);
  if (marked)
    name += "_Marked";
  return name + ".tif";
}

// Stops at the first area without a usable picture; files written for earlier areas stay. Pictures
// of ten rows or fewer are refused.
int CTaskGrayMatching::SaveScan(bool marked) {
  for (int area = 0; area < m_iCameraCount - 1; ++area) {
    const CPicture* picture = m_StitchAreaScan.GetPicture(area);
    if (picture == nullptr || !picture->HoldsPicture())
      return Error(kNoPicture);
    if (picture->m_iHeight <= 10)
      return Error(kPictureTooShort);
    const int result = SavePictureAsTiff(GetScanFileName(area, marked), *picture);
    if (result != 0)
      return result;
  }
  return 0;
}

// Stands in for a scan by filling the same area pictures from unmarked files. The picture array is
// allocated only if none exists yet, and a failed allocation becomes a task error rather than an
// exception.
int CTaskGrayMatching::LoadScans() {
  if (m_StitchAreaScan.GetPicture(0) == nullptr) {
    try {
      m_StitchAreaScan.m_pAreaPictures.reset(new CPicture[CStitchAreaScan::kPictureCount]);
    } catch (const std::bad_alloc&) {
      return Error(kNoPictureBuffer);
    }
  }
  for (int area = 0; area < m_iCameraCount - 1; ++area) {
    CPicture* picture = m_StitchAreaScan.GetPicture(area);
    if (picture == nullptr)
      return Error(kNoPictureBuffer);
    const int result = LoadPictureFromTiff(GetScanFileName(area, false), *picture);
    if (result != 0)
      return result;
    // A stitch area's picture holds half a band of either camera.
    for (int c = 0; c < 8; ++c)
      picture->SetCameraPixels(c, 0);
    // MeasureGrayBar asks the picture for the border through these camera widths, so they must be
    // set after each load. A picture 400 wide gives 200 to each of its two cameras and 0 to the
    // others.
    picture->SetCameraPixels(area, picture->m_iWidth / 2);
    picture->SetCameraPixels(area + 1, picture->m_iWidth / 2);
  }
  return 0;
}

// Reads the present list, changes entries 8 to 10 and writes it back, so the other calculations
// keep their state. With save set the old three flags are remembered first; without it they are
// put back and the two on arguments are ignored. A restore is meaningful only after a successful
// save.
int CTaskGrayMatching::WriteCalculationFlags(bool save, bool on8and9, bool on10, const char* caller, int line) {
  CScanner& scanner = *m_ptrScanner;
  AddList list;
  scanner.InitCalculations(&list);
  int result = scanner.GetEnabledCalculations(&list);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  if (save) {
    m_bSavedFlags[0] = list.entry[8];
    m_bSavedFlags[1] = list.entry[9];
    m_bSavedFlags[2] = list.entry[10];
    list.entry[8] = on8and9;
    list.entry[9] = on8and9;
    list.entry[10] = on10;
  } else {
    list.entry[8] = m_bSavedFlags[0];
    list.entry[9] = m_bSavedFlags[1];
    list.entry[10] = m_bSavedFlags[2];
  }
  result = scanner.EnableCalculations(&list, plat::Format("%s (%s line %d)", caller, "TaskGrayMatching", line));
  scanner.GetRealError(result);
  return result;
}

// Unstitches the cameras, so that each area shows them side by side, and then sets the calculation
// flags where the scanner has the option for it.
int CTaskGrayMatching::PreTask() {
  m_iFailCount = 0;
  CScanner& scanner = *m_ptrScanner;
  int handle = scanner.GetHandle();
  CScannerInterface link(handle);
  CDiagnostics diagnostics(link);
  int result = CAdjust(link, scanner.InquiryPages(), diagnostics).OnlyUnstitch(AdjustWait);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  m_bSavedFlags[0] = m_bSavedFlags[1] = false;
  m_bFlagsChanged = false;
  // Without this flag there is nothing to switch. m_bFlagsChanged then stays false, and PostTask
  // leaves the calculations alone.
  if (!scanner.InquiryPages().GetFlag(PageC1, 124, 0, false))
    return 0;
  result = scanner.WriteScanOption0(m_bUseLiveGrayMatching ? 1 : 0);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  // Entries 8 and 9 are on for a check and off for a calibration; entry 10 is on for both.
  result = WriteCalculationFlags(true, m_iMode == kModeCheck, true, "CTaskGrayMatching::PreTask", 57);
  if (result == 0)
    m_bFlagsChanged = true;
  return result;
}

// Undoes what PreTask and the scan loop changed. Each step runs even if an earlier one failed, so
// the scanner is brought back as far as possible.
int CTaskGrayMatching::PostTask() {
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans)
    SaveScan(false);
  CScanner& scanner = *m_ptrScanner;
  int first = 0;
  // Remembers the first error only; later ones go through GetRealError but do not replace it.
  auto keep = [&](int result) {
    scanner.GetRealError(result);
    if (first == 0)
      first = result;
  };
  // Turns the match values on again in each mode, since a calibration has switched them off. If
  // Prepare was not reached the list may be empty and nothing is written.
  for (const int resolution : m_vDpiModes) {
    keep(scanner.WriteDpiMode(resolution));
    keep(scanner.SetEnableGrayToneMatchValues(true));
  }
  int handle = scanner.GetHandle();
  CScannerInterface link(handle);
  CDiagnostics diagnostics(link);
  keep(CAdjust(link, scanner.InquiryPages(), diagnostics).OnlyStitch(AdjustWait));
  if (m_bFlagsChanged) {
    keep(WriteCalculationFlags(false, false, false, "CTaskGrayMatching::PostTask", 97));
    m_bFlagsChanged = false;
  }
  return first;
}

// A check stores its counts, deviations and limits; the measured values themselves are written in
// both modes.
void CTaskGrayMatching::SaveResultSpecial() {
  CResultBase* store = m_ptrResultStore;
  if (store == nullptr)
    return;
  if (m_iMode == kModeCheck) {
    store->WriteInt(m_strSection, "FailCount", m_iFailCount);
    store->WriteBool(m_strSection, "UseLiveGrayMatching", m_bUseLiveGrayMatching);
    // Both lists are bounded, as a run that ended early may not have filled them.
    for (std::size_t i = 0; i < m_vDpiModes.size() && i < m_vMaxDeviations.size(); ++i) {
      const std::vector<double>& deviations = m_vMaxDeviations[i];
      for (std::size_t n = 0; n < deviations.size(); ++n) {
        std::string value = plat::Format("%.4f", deviations[n]);
        // Uses the same boundary as TestLimits, where equal passes. A deviation of 1.25 under a
        // limit of 2 is stored as "1.2500", a tab and "(<=2.0) OK".
        if (n < m_vLevelLimits.size())
          value += plat::Format("\t(<=%.1f) %s", m_vLevelLimits[n],
                               m_vLevelLimits[n] >= deviations[n] ? "OK" : "Failed");
        store->WriteString(m_strSection, plat::Format("UseMode%d_MaxGray%zu", m_vDpiModes[i], n), value);
      }
    }
  }
  // Must be set before WriteResults is called on the same object.
  m_GrayMatchValues.m_vLimits = m_vLevelLimits;
  if (auto* ini = dynamic_cast<CIni*>(store))
    m_GrayMatchValues.WriteResults(*ini, m_strSection);
  if (m_iMode == kModeCheck)
    for (std::size_t n = 0; n < m_vLevelLimits.size(); ++n)
      store->WriteDouble(m_strSection, "LimitGray" + std::to_string(n), m_vLevelLimits[n]);
}

// Writes the largest deviations into numbered fields of the result record. It needs the first
// mode's deviations, so a calibration, which has none, leaves the record untouched.
void CTaskGrayMatching::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr || m_vMaxDeviations.empty() || m_vMaxDeviations[0].empty())
    return;
  const int family = m_ptrScanner->GetScannerFamily();
  // These scanner families get one occurrence per DPI mode. The others get a single entry with the
  // largest value over the modes.
  const bool perMode = family == 14 || family == 31 || family == 32;
  const std::size_t levels = m_vMaxDeviations[0].size();
  auto level = [&](std::size_t mode, std::size_t n) {
    const std::vector<double>& list = m_vMaxDeviations[mode];
    // A mode that was not reached has an empty list and counts as 0.
    return n < list.size() ? list[n] : 0.0;
  };
  auto write = [&](int occurrence, auto&& value) {
    // The three grouped fields are defined for exactly seven levels. Deviations of 0.1 to 0.7 in
    // rising order give 0.2, 0.5 and 0.7.
    if (levels == 7) {
      record->SetDoubleField(38, std::max(value(0), value(1)), occurrence);
      record->SetDoubleField(39, std::max({value(2), value(3), value(4)}), occurrence);
      record->SetDoubleField(40, std::max(value(5), value(6)), occurrence);
    }
    // Single levels go to fields 89 to 95; levels after the seventh are not recorded.
    for (std::size_t n = 0; n < levels && n < 7; ++n)
      record->SetDoubleField(89 + static_cast<int>(n), value(n), occurrence);
  };
  if (perMode) {
    for (std::size_t mode = 0; mode < m_vMaxDeviations.size(); ++mode)
      write(static_cast<int>(mode), [&](std::size_t n) { return level(mode, n); });
  } else {
    // Occurrence -1 marks the entry that belongs to no single mode.
    write(-1, [&](std::size_t n) {
      double largest = 0.0;
      for (std::size_t mode = 0; mode < m_vMaxDeviations.size(); ++mode)
        largest = std::max(largest, level(mode, n));
      return largest;
    });
  }
}

}  // namespace qln::worker
