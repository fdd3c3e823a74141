// The carriage movement check and its launcher.
#include "checks/TaskCarriageMovement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "Sharedstate/Logger.h"
#include "checks/CheckResolutions.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsMechanical.h"

namespace qln::worker {
namespace {

// A value from the settings or the analysis as an int: NaN gives 0, values
// beyond the range its nearest end (a plain conversion of either is
// undefined).
int SaturatedInt(double v) {
  // NaN has to be caught first: both range comparisons are false for it, so it would reach the
  // cast below.
  if (std::isnan(v))
    return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Turns an error number from the tables into the int that the task's methods return; 0 stays
// reserved for success throughout this class.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Filled into a record's results until ClearArea zeroes them, so 999 in a stored result means the
// area was never analysed. As a count it also reads as Failed in CountText.
constexpr double kNotMeasured = 999.0;
constexpr int kSeparatorRows = 100;

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kYellow{255, 255, 0};

// Row y lies in the picture's buffer (a loaded picture may claim more rows than it holds).
bool RowHeld(const CPicture& pic, int y) {
  // The row's end is computed in 64 bits so that a large claimed height cannot overflow. With a
  // width of 100 and 3000 bytes received, row 9 ends at byte 3000 and is held; row 10 would need
  // 3300 and is not.
  return pic.m_Buffer != nullptr && pic.IsRGB() && y >= 0 && y < pic.m_iHeight && pic.m_iWidth > 0 &&
         (static_cast<int64_t>(y) + 1) * pic.m_iWidth * 3 <= std::min(pic.m_iReceived, pic.m_iLength);
}

// Pixels [from, to) of row y of an RGB picture; a pixel beyond the row ends the band.
void Band(CPicture& pic, int y, int from, int to, Rgb colour) {
  if (!RowHeld(pic, y))
    return;
  // Clipping to the row lets callers pass bands that start left of the picture or run past its
  // right edge; an empty or reversed range draws nothing.
  from = std::max(from, 0);
  to = std::min(to, pic.m_iWidth);
  uint8_t* row = pic.m_Buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(pic.m_iWidth) * 3;
  for (int x = from; x < to; ++x) {
    row[3 * x] = colour.r;
    row[3 * x + 1] = colour.g;
    row[3 * x + 2] = colour.b;
  }
}

// Bytes [from, to) of row y, each taking the colour's byte of its place in a pixel.
void ByteBand(CPicture& pic, int y, int from, int to, Rgb colour) {
  if (!RowHeld(pic, y))
    return;
  from = std::max(from, 0);
  to = std::min(to, pic.m_iWidth * 3);
  uint8_t* row = pic.m_Buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(pic.m_iWidth) * 3;
  const uint8_t c[3] = {colour.r, colour.g, colour.b};
  // The colour byte follows from the position in the row and not from the start of the band, so a
  // band may begin inside a pixel: byte 4 is the second byte of pixel 1 and takes c[1], the green
  // part.
  for (int b = from; b < to; ++b)
    row[b] = c[b % 3];
}

// Drops points outside the picture, so the line follower can mark rows around its window without
// checking them itself.
void White(CPicture& pic, int x, int y) {
  if (x >= 0 && y >= 0 && x < pic.m_iWidth && y < pic.m_iHeight)
    pic.SetPixel(x, y, 255, 255, 255);
}

// The "%.Nf\t(<= %.2f) OK|Failed" and "%d\t(<= 0) OK|Failed" result texts.
std::string MaxText(double value, double limit) {
  // The verdict uses the unrounded value, so the text can look equal and still fail: 0.50001
  // against a limit of 0.5 prints as 0.5000 and Failed.
  char text[96];
  std::snprintf(text, sizeof text, "%.4f\t(<= %.2f) %s", value, limit, value <= limit ? "OK" : "Failed");
  return text;
}
std::string CountText(int count) {
  char text[64];
  std::snprintf(text, sizeof text, "%d\t(<= 0) %s", count, count == 0 ? "OK" : "Failed");
  return text;
}

// The area's row bookkeeping: runs of failing rows are logged when they end.
class RunLog {
 public:
  RunLog(CLogger& log, const char* what) : m_log(log), m_what(what) {}
  void Row(int y, bool failing, bool ends) {
    if (failing) {
      if (m_first < 0)
        m_first = y;
      m_length = y - m_first + 1;
      return;
    }
    if (m_first >= 0 && ends) {
      m_log.WriteLineFormat(0, "TEST FAILED: %s from picture line %d to %d", m_what, m_first, y - 1);
      m_first = -1;
      m_length = 0;
    }
  }
  // A run that is still open after the last judged row has no passing row to close it, so it is
  // logged here.
  void End(int H) {
    if (m_first >= 0)
      m_log.WriteLineFormat(0, "TEST FAILED: %s from picture line %d to %d", m_what, H - m_length, H - 1);
    m_first = -1;
    m_length = 0;
  }

 private:
  CLogger& m_log;
  const char* m_what;
  int m_first = -1;
  int m_length = 0;
};

}  // namespace

// Every area starts as not measured. Areas beyond the camera count are never cleared and keep this
// value.
CarriageMovementRecord::CarriageMovementRecord() {
  slopeMax.fill(kNotMeasured);
  amplitudeMax.fill(kNotMeasured);
  slopeExceedings.fill(static_cast<int32_t>(kNotMeasured));
  amplitudeExceedings.fill(static_cast<int32_t>(kNotMeasured));
  notEnoughLines.fill(static_cast<int32_t>(kNotMeasured));
}

// Copies limits and parameters only. Results and listIndex stay as they are, because they belong
// to the pass that fills this record.
void CarriageMovementRecord::CopySettings(const CarriageMovementRecord& from) {
  slopeLimit = from.slopeLimit;
  amplitudeLimit = from.amplitudeLimit;
  slopeMarkerFactor = from.slopeMarkerFactor;
  amplitudeMarkerFactor = from.amplitudeMarkerFactor;
  amplitudeFloor = from.amplitudeFloor;
  meanFilterDepth = from.meanFilterDepth;
  meanFilterDpiFactor = from.meanFilterDpiFactor;
  slopePoints = from.slopePoints;
  slopePointsDpiFactor = from.slopePointsDpiFactor;
  skipStart = from.skipStart;
  skipEnd = from.skipEnd;
  markingOptions = from.markingOptions;
  forceAll = from.forceAll;
}

// Zero is the starting point for the running maxima and counters of AnalyzeArea. The index is not
// checked here, so the caller must keep it below kCarriageMaxAreas.
void CarriageMovementRecord::ClearArea(int area) {
  const auto a = static_cast<std::size_t>(area);
  slopeMax[a] = 0.0;
  slopeExceedings[a] = 0;
  amplitudeMax[a] = 0.0;
  amplitudeExceedings[a] = 0;
  notEnoughLines[a] = 0;
}

CTaskCarriageMovement::CTaskCarriageMovement(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCarriageMovement::~CTaskCarriageMovement() = default;

int CTaskCarriageMovement::PreTask() {
  Log("CTaskCarriageMovement::PreTask");
  return 0;
}

// Runs one pass per listed resolution, or a single pass when the list is empty. The first non-zero
// result ends the passes. Limit failures under forceAll are the exception: RunResolution reports 0
// for them and sets m_bDeferredFailure, which becomes the task's result after the last pass.
int CTaskCarriageMovement::DoTaskUnsafe() {
  Log("CTaskCarriageMovement::DoTaskUnsafe");
  m_bDeferredFailure = false;
  CScanner& scanner = *m_ptrScanner;
  // Every listed resolution needs a record: refused (1217) before any scan.
  if (const int refused = qln::checks::CheckResolutionList(scanner, m_CheckDpiMode); refused != 0)
    return refused;
  const std::size_t passes = m_CheckDpiMode.empty() ? 1 : m_CheckDpiMode.size();
  int result = 0;
  for (std::size_t p = 0; p < passes; ++p) {
    m_AreaScan.FreeAreaPictures();
    int index = 0;
    CarriageMovementRecord* record = &m_Records[0];
    if (!m_CheckDpiMode.empty()) {
      scanner.CIS_SelectModeForDPI(m_CheckDpiMode[p]);
      if (const int r = qln::checks::SelectResolutionRecord(scanner, m_CheckDpiMode[p], m_Records, index, record);
          r != 0)
        return r;
    }
    m_pRecord = record;
    // The pass number goes into the picture file names, so a resolution listed twice does not
    // overwrite its own files.
    m_pRecord->listIndex = static_cast<int32_t>(p);
    // Record 0 is where the launcher puts the settings; the record of any other mode takes them
    // over before its pass, since the analysis reads them from the current record.
    if (m_pRecord != &m_Records[0])
      m_pRecord->CopySettings(m_Records[0]);
    result = RunResolution();
    if (result != 0)
      return result;
  }
  if (m_bDeferredFailure)
    return Code(kErrorCarriageLimits);
  return result;
}

// Does one resolution from start to end: prepare the scanner, get the pictures by scanning or
// loading, analyse each area, and judge the counters. It relies on DoTaskUnsafe having set
// m_pRecord and, for a listed resolution, having selected the mode.
int CTaskCarriageMovement::RunResolution() {
  CScanner& scanner = *m_ptrScanner;
  CarriageMovementRecord& record = Record();
  Log("CTaskCarriageMovement::DoTaskUnsafe");
  Log("CTaskCarriageMovement::Setup");
  m_AreaScan.m_Scan.m_bSkipModeSelection = true;
  m_AreaScan.m_bSavePictures = false;
  // The count indexes both the picture array and the record's arrays, so it is clamped to
  // kCarriageMaxAreas. kMarkOneArea forces one area whatever the number of cameras.
  m_iAreaCount = (record.markingOptions & kMarkOneArea) != 0 ? 1 : std::clamp(scanner.GetCameraCount(), 0, kCarriageMaxAreas);
  if (!m_CheckDpiMode.empty()) {
    m_iResolution = scanner.GetResolution();
  } else {
    // Without a list the last mode in the scanner's table is used, and it is written to the
    // scanner only if there is more than one to choose from.
    const int modes = scanner.GetDpiModeCount();
    m_iResolution = scanner.GetDpiOfMode(modes - 1);
    if (modes > 1) {
      int r = scanner.WriteDpiMode(m_iResolution);
      scanner.GetRealError(r);
      if (r != 0)
        return r;
    }
  }
  int result = scanner.EnableAllCalculations(true);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  // The scan runs with correction table 0; PostTask selects table 1 again.
  scanner.SelectCorrectionTable(0);
  if (const int r = scanner.GetRealError(); r != 0)
    return r;

  if (!m_strLoadScansFolder.empty()) {
    if (const int r = LoadScans(); r != 0)
      return r;
  } else {
    Log("CTaskCarriageMovement::Scan");
    CMovementAreaScan& scan = m_AreaScan;
    scan.m_pScanner = m_ptrScanner;
    // The area is two inches wide, up to 1200 pixels: 600 at 300 dpi, 1200 at 600 dpi and still
    // 1200 at 1200 dpi.
    scan.m_iAreaWidth = std::min(2 * m_iResolution, 1200);
    scan.m_dTop = std::max(0.0, m_dScanYPosition);
    scan.m_dLength = std::max(0.0, m_dScanLength);
    scan.m_iResolution = m_iResolution;
    scan.m_iScanType = 2;
    scan.m_iAreaCount = m_iAreaCount;
    scan.m_iSpeed = m_iScanSpeed;
    result = scan.Run(false);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    // The raw pictures must be saved before the analysis, which draws its marks and curves into
    // the same buffers. A failed save does not fail the check.
    if (m_bSaveScans)
      (void)SaveScan();
  }

  Log("CTaskCarriageMovement::Analyze");
  if (!m_AreaScan.m_pAreaPictures)
    return Code(kErrorCarriagePictureNull);
  for (int a = 0; a < m_iAreaCount; ++a)
    record.ClearArea(a);
  for (int a = 0; a < m_iAreaCount; ++a)
    if (const int r = AnalyzeArea(a); r != 0)
      return r;
  // Saved before the limits are judged, so the marked pictures also exist for a pass that fails.
  if (m_bSaveScans)
    (void)SaveMarkedScans();

  Log("CTaskCarriageMovement::TestLimits");
  m_HelpMask = 0;
  m_strErrorText.clear();
  // Summed in 64 bits, as the counters of several areas could together exceed an int32_t.
  int64_t slopes = 0, amplitudes = 0, notEnough = 0;
  for (int a = 0; a < m_iAreaCount; ++a) {
    slopes += record.slopeExceedings[static_cast<std::size_t>(a)];
    amplitudes += record.amplitudeExceedings[static_cast<std::size_t>(a)];
    notEnough += record.notEnoughLines[static_cast<std::size_t>(a)];
  }
  if (slopes == 0 && amplitudes == 0 && notEnough == 0)
    return 0;
  // Reporting success here lets DoTaskUnsafe go on to the remaining resolutions; the flag keeps
  // the failure for the end.
  if (record.forceAll) {
    m_bDeferredFailure = true;
    return 0;
  }
  return Code(kErrorCarriageLimits);
}

// Finds the slanted lines in one area, fits a straight line to each and books the deviations on
// picture rows. A sliding mean over the rows then gives the amplitude, and a regression over those
// means gives the slope. Both passes draw their curve into the picture and count exceeding rows in
// the record.
int CTaskCarriageMovement::AnalyzeArea(int area) {
  CarriageMovementRecord& record = Record();
  CLogger& log = *m_ptrLogger;
  const auto ai = static_cast<std::size_t>(area);
  log.WriteLineFormat(0, "Carriage movement test, camera %c", 'A' + area);
  if (area < 0 || area >= kCarriageMaxAreas || !m_AreaScan.m_pAreaPictures)
    return 0;
  record.ClearArea(area);
  CPicture& P = m_AreaScan.m_pAreaPictures[ai];
  const int W = P.m_iWidth;
  // A picture without a buffer gets height 0, which makes the size check below return.
  const int H = P.m_Buffer != nullptr ? P.m_iHeight : 0;
  const int R = P.m_iResolution;
  if (W < 1 || H < 1 || R < 1 || !(P.IsGray() || P.IsRGB()))
    return 0;
  const bool markPoints = (record.markingOptions & kMarkWindowsAndPoints) != 0;

  // The search.
  const int c0 = 10 + (area > 0 ? std::max(P.PixCameras(area - 1), 0) : 0);
  const int T = P.GetThresholdOfColumns(W / 2 - 1, W / 2 + 1, 75, 5);
  // Accepted line thickness in rows, scaled with the resolution. At 300 dpi, 7.5 rounds up to 8
  // and 4.5 rounds down to 4, so lines of 4 to 8 rows count.
  const int maxW = static_cast<int>(std::ceil(R * 0.025));
  const int minW = static_cast<int>(std::floor(R * 0.015));
  // Lines rise one row per column, so a line needs at least W / 2 rows above its start to be
  // followed across half the width. For W = 600 and c0 = 10 the search starts at row 310.
  int s = c0 + W / 2;
  const int e = H - 1;
  double lastStart = -1.0;

  std::vector<double> rowSum(static_cast<std::size_t>(H), 0.0);
  std::vector<int32_t> rowCount(static_cast<std::size_t>(H), 0);
  std::vector<double> rowMean(static_cast<std::size_t>(H), 0.0);
  struct Fit {
    double slope, intercept;
  };
  std::vector<Fit> fits;
  // The found centre of the current line in each column; -1 marks a column without one, and later
  // loops test for values above 0.
  std::vector<double> position(static_cast<std::size_t>(std::max(W, 0)), -1.0);
  double areaMax = 0.0;
  double startCentre = 0.0, endCentre = 0.0, lastWindow = 0.0;

  // Refuses columns outside the picture and empty ranges, which is also what ends the search once
  // s reaches e. The width is read from the picture straight after the call that measures it.
  auto find = [&](int column, int from, int to, double& centre, double& width) {
    if (column < 0 || column >= W || from < 0 || from >= to)
      return false;
    if (!P.FindCenterOfHorizontalLine(column, from, to, static_cast<uint8_t>(std::clamp(T, 0, 255)), 0, centre))
      return false;
    width = P.m_dLineWidth;
    return true;
  };

  double centre = 0, width = 0;
  bool found = c0 < W && find(c0, s, e, centre, width);
  while (found) {
    if (centre < 0 || width <= 0) {
      log.WriteLineFormat(0, "iSearchColumn %d, iStartRow %d, iEndRow %d, dStartCenter %.2f, pic.m_dLineWidth %.2f", c0,
                          s, e, centre, width);
      break;
    }
    // Rejects a line of the wrong thickness, or one too close to the previous start: at 300 dpi it
    // must lie more than 2 * (8 - 4) = 8 rows below it. The search then moves on by half the width
    // plus 2, so it always advances; a width of 3 gives 4 rows.
    if (width < minW || width > maxW || centre <= 2.0 * (maxW - minW) + lastStart) {
      s += static_cast<int>(std::ceil(width * 0.5) + 2);
      found = find(c0, s, e, centre, width);
      continue;
    }
    // Follow the line from column c0 to the right: it rises one row per column.
    const double y0 = centre, w0 = width;
    std::fill(position.begin(), position.end(), -1.0);
    position[static_cast<std::size_t>(c0)] = y0;
    double sumY = y0, sumX = c0;
    int n = 1, lastValid = c0;
    // v is the expected centre: the last one found, less one row for each column missed since.
    double v = y0;
    int prevLo = -1, prevHi = -1;
    for (int x = c0 + 1; x < W; ++x) {
      if (markPoints) {
        White(P, x, prevLo - 1);
        White(P, x, prevHi + 1);
      }
      const int lo = static_cast<int>(v) - maxW;
      // The window has reached the top of the picture, so the line cannot be followed further.
      if (lo < 1)
        break;
      const int hi = std::min(static_cast<int>(v) + maxW, e);
      prevLo = lo;
      prevHi = hi;
      double c = 0, w = 0;
      // A centre counts only if its thickness fits and it lies within 3 rows of the expected
      // place, which keeps the follower from jumping to a neighbouring line or to dirt.
      if (find(x, lo, hi, c, w) && w >= minW && w <= maxW && std::fabs(v - c) < 3) {
        position[static_cast<std::size_t>(x)] = c;
        sumY += c;
        sumX += x;
        ++n;
        lastValid = x;
        v = c;
      } else {
        // Moving the expectation up along the slant bridges gaps. From a centre of 200, two missed
        // columns leave v at 198; if the line is then found at 197, the difference of 1 is still
        // accepted.
        v -= 1.0;
      }
    }
    lastWindow = v;
    startCentre = y0;
    endCentre = position[static_cast<std::size_t>(lastValid)];
    // Only lines found in more than half as many columns as the picture is wide are fitted;
    // shorter pieces would give an unreliable reference line.
    if (n > W / 2) {
      const double mx = sumX / n, my = sumY / n;
      double sxy = 0, sxx = 0;
      for (int x = 0; x <= lastValid; ++x) {
        const double p = position[static_cast<std::size_t>(x)];
        if (p > 0) {
          sxy += (p - my) * (x - mx);
          sxx += (x - mx) * (x - mx);
        }
      }
      // Least-squares slope about the mean point, using found columns only. The guard avoids
      // dividing by zero if all points share one column.
      const double b = sxx > 0 ? sxy / sxx : 0.0;
      const double a = my - b * mx;
      fits.push_back({b, a});
      double lineMax = 0.0, lineMaxAt = 0.0, lineMaxValue = 0.0;
      for (int x = c0; x <= lastValid; ++x) {
        const double p = position[static_cast<std::size_t>(x)];
        if (!(p > 0))
          continue;
        const double f = b * x + a;
        // Positive when the found centre lies above the fitted line. The deviation is booked on
        // the fitted row: f = 120.4 and p = 119.9 add 0.5 to row 120.
        const double d = f - p;
        if (markPoints && static_cast<int>(p) > 0 && static_cast<int>(p) < H) {
          White(P, x, static_cast<int>(p));
          White(P, x, static_cast<int>(p) - 1);
        }
        const int r = static_cast<int>(f);
        // f itself is tested because the cast truncates towards zero: -0.5 would become row 0 and
        // pass the test on r.
        if (f >= 0 && r >= 0 && r < H) {
          rowSum[static_cast<std::size_t>(r)] += d;
          ++rowCount[static_cast<std::size_t>(r)];
        }
        if (std::fabs(d) > lineMax) {
          lineMax = std::fabs(d);
          lineMaxAt = p;
          lineMaxValue = d;
        }
      }
      areaMax = std::max(areaMax, lineMax);
      log.WriteLineFormat(0, "%d, %.2f, %.2f, %.2f", static_cast<int>(fits.size()), y0, lineMaxAt, lineMaxValue);
    }
    // The next search starts just below this line in column c0, whether or not it was fitted. A
    // centre of 310 and a width of 6 give row 315.
    s = static_cast<int>(std::ceil(w0 * 0.5 + y0 + 2));
    lastStart = y0;
    found = find(c0, s, e, centre, width);
  }
  // Replaced for each area, so after a pass m_Fits holds the lines of the last area analysed.
  m_Fits.clear();
  for (const Fit& f : fits)
    m_Fits.emplace_back(f.slope, f.intercept);
  log.WriteLineFormat(0,
                      "Slanted lines found %d, dStartCenter: %.2f, dEndCenter: %.2f, Last center: %.02f, Overall max "
                      "amplitude: %.2f",
                      static_cast<int>(fits.size()), startCentre, endCentre, lastWindow, areaMax);
  // The search is finished, so the picture may change format now; Band and ByteBand draw only into
  // RGB pictures.
  if (P.IsGray())
    P.ConvertGrayToRGB();
  if ((record.markingOptions & kMarkFittedLines) != 0)
    for (const Fit& f : fits)
      for (int x = 0; x < W; ++x) {
        const double y = f.slope * x + f.intercept;
        if (y >= 0 && y < H)
          P.SetPixel(x, static_cast<int>(y), kYellow.r, kYellow.g, kYellow.b);
      }

  // The parameters. The filter depth and the slope points are at least 1.
  const double Rd = P.GetResolution();
  // The depth is the configured value at 300 dpi and grows with the factor: depth 10 and factor 1
  // give 20 at 600 dpi, while factor 0 keeps 10. The minimum of 1 matters because tooFew divides
  // by m.
  const int m = std::max(1, SaturatedInt(((Rd - 300) * record.meanFilterDpiFactor / 300 + 1) * record.meanFilterDepth));
  const int k = std::max(1, SaturatedInt(((Rd - 300) * record.slopePointsDpiFactor / 300 + 1) * record.slopePoints));
  const int L = (W * 5) / R;
  const double g = R / 600.0;
  const int skipFrom = SaturatedInt(Rd * record.skipStart);
  // Rows up to and including skipTo are judged. With H = 3000, 300 dpi and 0.5 for both skips,
  // rows 0 to 149 and those after 2850 are skipped.
  const int skipTo = SaturatedInt(static_cast<double>(H) - SaturatedInt(Rd * record.skipEnd));
  auto skipped = [&](int y) { return y < skipFrom || y > skipTo; };
  // The curves are drawn scaled by the marker factor, so the limits are scaled by it too and can
  // be compared directly with the plotted value.
  const double ampLimit = record.amplitudeMarkerFactor * record.amplitudeLimit;
  const double slopeLimit = record.slopeMarkerFactor * record.slopeLimit;
  const bool absAmplitude = (record.markingOptions & kMarkAbsoluteAmplitude) != 0;
  const bool absSlope = (record.markingOptions & kMarkAbsoluteSlope) != 0;
  const double ampBase = absAmplitude ? 2 : 70;
  const double slopeBase = absAmplitude ? 100 : 150;
  // Turns a curve value into a pixel column: shifted by the base, scaled to the resolution, and
  // widened by 2 pixels on each side. With g = 1, base 70 and values from -5 to 3, the band covers
  // columns 63 to 74.
  auto bandFrom = [&](double lo, double base) { return std::max(0, SaturatedInt((lo + base) * g - 2)); };
  auto bandTo = [&](double hi, double base) { return std::max(0, SaturatedInt((hi + base) * g + 2)); };

  // Prefix sums of the rows' deviations and counts: the window of row y is rows y .. y + m - 1.
  std::vector<double> sumBefore(static_cast<std::size_t>(H) + 1, 0.0);
  // The extra leading zero makes every window a difference of two entries, so the cost per row
  // does not depend on the filter depth.
  std::vector<int64_t> countBefore(static_cast<std::size_t>(H) + 1, 0);
  for (int y = 0; y < H; ++y) {
    sumBefore[static_cast<std::size_t>(y) + 1] = sumBefore[static_cast<std::size_t>(y)] + rowSum[static_cast<std::size_t>(y)];
    countBefore[static_cast<std::size_t>(y) + 1] = countBefore[static_cast<std::size_t>(y)] + rowCount[static_cast<std::size_t>(y)];
  }
  auto windowCount = [&](int y) {
    const int to = std::min(y + m, H);
    return countBefore[static_cast<std::size_t>(to)] - countBefore[static_cast<std::size_t>(y)];
  };
  // Integer division: with m = 20 and L = 10, 199 deviations give 9 and are too few, while 200
  // give 10 and suffice.
  auto tooFew = [&](int y) { return windowCount(y) / m < L; };

  // The amplitude pass.
  {
    RunLog notEnoughRun(log, "Not enough slanted lines found");
    RunLog exceedRun(log, "Amplitude limit exceeded");
    double zPrev = 0.0;
    // The last m rows have no full window after them and are not judged; their rowMean stays 0. A
    // picture of m rows or fewer has no judged row at all.
    for (int y = 0; y <= H - m - 1; ++y) {
      const int to = std::min(y + m, H);
      const double sum = sumBefore[static_cast<std::size_t>(to)] - sumBefore[static_cast<std::size_t>(y)];
      const int64_t count = windowCount(y);
      const bool few = tooFew(y);
      // A row with too few deviations repeats the previous mean, so the curve and the later slope
      // regression see no artificial step.
      const double mean = few ? (y > 0 ? rowMean[static_cast<std::size_t>(y) - 1] : 0.0) : sum / static_cast<double>(count);
      rowMean[static_cast<std::size_t>(y)] = mean;
      double z = record.amplitudeMarkerFactor * mean;
      if (absAmplitude)
        z = std::fabs(z);
      // The previous value must be within the limit too, since the band drawn spans both. A single
      // row above the limit therefore marks and counts the row after it as well.
      const bool within = std::fabs(z) <= ampLimit && std::fabs(zPrev) <= ampLimit;
      const int from = bandFrom(std::min(z, zPrev), ampBase), upTo = bandTo(std::max(z, zPrev), ampBase);
      const bool skip = skipped(y);
      bool exceeding = false;
      // The order sets the priority: a skipped row counts for nothing, and a row with too few
      // lines counts only as that and never as an exceeding.
      if (skip) {
        Band(P, y, from, upTo, kBlack);
      } else if (few) {
        Band(P, y, from, upTo, kMagenta);
        ++record.notEnoughLines[ai];
      } else {
        record.amplitudeMax[ai] = std::max(record.amplitudeMax[ai], std::fabs(mean));
        if (within) {
          Band(P, y, from, upTo, kGreen);
        } else {
          Band(P, y, from, upTo, kRed);
          ++record.amplitudeExceedings[ai];
          exceeding = true;
        }
      }
      // Only a row with enough lines ends this run, so skipped rows with too few lines do not
      // split it in the log.
      notEnoughRun.Row(y, !skip && few, !few);
      exceedRun.Row(y, exceeding, true);
      zPrev = z;
    }
    notEnoughRun.End(H);
    exceedRun.End(H);
  }

  // The slope pass.
  {
    RunLog exceedRun(log, "Slope limit exceeded");
    // The regression takes 2 * half + 1 rows centred on y, so k = 10 and k = 11 both use 11 rows.
    const int half = k / 2;
    // These live outside the loop because a row without a regression reuses the last slope.
    double hPrev = 0.0, slope = 0.0, h = 0.0;
    bool judging = false;
    for (int y = k; y <= H - m - 1; ++y) {
      if (!judging) {
        // Judging starts at the first row where it and the three rows before it have a mean of at
        // least 0.01, and then stays on. The test on y protects the index y - 3, as k can be as
        // small as 1.
        judging = y >= 3 && rowMean[static_cast<std::size_t>(y)] >= 0.01 && rowMean[static_cast<std::size_t>(y) - 1] >= 0.01 &&
                  rowMean[static_cast<std::size_t>(y) - 2] >= 0.01 && rowMean[static_cast<std::size_t>(y) - 3] >= 0.01;
        if (!judging)
          continue;
      }
      // The window must lie inside the picture and start at row 1 or later.
      const bool regression = !(y < half || y >= H - half || y - half < 1);
      if (regression) {
        double mx = 0, my = 0;
        const int count = 2 * half + 1;
        for (int j = y - half; j <= y + half; ++j) {
          mx += j;
          my += rowMean[static_cast<std::size_t>(j)];
        }
        mx /= count;
        my /= count;
        double sxy = 0, sxx = 0;
        for (int j = y - half; j <= y + half; ++j) {
          sxy += (j - mx) * (rowMean[static_cast<std::size_t>(j)] - my);
          sxx += (j - mx) * (j - mx);
        }
        // Change of the mean deviation per row: means of 0.1, 0.2 and 0.3 on three successive rows
        // give 0.2 / 2 = 0.1.
        slope = sxx > 0 ? sxy / sxx : 0.0;
        if (absSlope)
          slope = std::fabs(slope);
        h = slope * record.slopeMarkerFactor;
      }
      const bool within = std::fabs(h) <= slopeLimit && std::fabs(hPrev) <= slopeLimit;
      const bool skip = skipped(y);
      const bool few = tooFew(y);
      const Rgb colour = skip ? kBlack : few ? kMagenta : within ? kGreen : kRed;
      if (regression)
        Band(P, y, bandFrom(std::min(h, hPrev), slopeBase), bandTo(std::max(h, hPrev), slopeBase), colour);
      else
        ByteBand(P, y, static_cast<int>(hPrev), static_cast<int>(hPrev) + 4 * 3, colour);
      bool exceeding = false;
      if (!skip && !few) {
        // The record keeps the unscaled slope, which SaveResultSpecial compares with the unscaled
        // limit.
        record.slopeMax[ai] = std::max(record.slopeMax[ai], std::fabs(slope));
        if (!within) {
          ++record.slopeExceedings[ai];
          exceeding = true;
        }
      }
      exceedRun.Row(y, exceeding, true);
      hPrev = h;
    }
    exceedRun.End(H);
  }
  log.WriteLine(0, "");
  return 0;
}

bool CTaskCarriageMovement::MakeLoadPictures() {
  m_AreaScan.FreeAreaPictures();
  // The nothrow form yields null on a failed allocation of the array, which LoadScans turns into
  // an error code.
  m_AreaScan.m_pAreaPictures.reset(new (std::nothrow) CPicture[CMovementAreaScan::kMaxAreas]);
  return m_AreaScan.m_pAreaPictures != nullptr;
}

// Reads the unmarked names that SaveScan writes, so resolution, area and pass number must match
// those of the saved files.
int CTaskCarriageMovement::LoadScans() {
  if (!MakeLoadPictures())
    return Code(kErrorCarriageAllocation);
  for (int a = 0; a < m_iAreaCount; ++a) {
    CPicture& picture = m_AreaScan.m_pAreaPictures[static_cast<std::size_t>(a)];
    if (const int r = LoadPictureFromTiff(GetScanFileName(a, false), picture); r != 0)
      return r;
    // The analysis derives line thickness and filter depth from the picture's resolution, so it is
    // set to that of this pass.
    picture.m_iResolution = m_iResolution;
  }
  return 0;
}

// Stops at the first missing or short picture; the areas before it are already written by then.
int CTaskCarriageMovement::SaveScan() {
  Log("CTaskCarriageMovement::SaveScan");
  if (!m_AreaScan.m_pAreaPictures)
    return Code(kErrorCarriagePictureNull);
  for (int a = 0; a < m_iAreaCount; ++a) {
    const CPicture& picture = m_AreaScan.m_pAreaPictures[static_cast<std::size_t>(a)];
    if (picture.m_Buffer == nullptr || picture.m_iHeight < kShortestPicture)
      return Code(kErrorCarriagePictureShort);
    MakeResultFolder();
    (void)SavePictureAsTiff(GetScanFileName(a, false), picture);
  }
  return 0;
}

// Writes each marked picture, rotates it in memory and joins all of them into one image. PostTask
// saves pictures only when m_bSaveScans is off, so it does not write these rotated ones under the
// raw names.
int CTaskCarriageMovement::SaveMarkedScans() {
  if (!m_AreaScan.m_pAreaPictures)
    return Code(kErrorCarriagePictureNull);
  if (m_iAreaCount < 1)
    return 0;
  MakeResultFolder();
  int64_t height = 0;
  for (int a = 0; a < m_iAreaCount; ++a) {
    CPicture& picture = m_AreaScan.m_pAreaPictures[static_cast<std::size_t>(a)];
    if (picture.m_Buffer == nullptr || picture.m_iHeight < kShortestPicture)
      return Code(kErrorCarriagePictureShort);
    (void)SavePictureAsTiff(GetScanFileName(a, true), picture);
    picture.Rotate270();
    height += picture.m_iHeight;
  }
  CPicture* pictures = m_AreaScan.m_pAreaPictures.get();
  const CPicture& first = pictures[0];
  CPicture separator;
  separator.CreateFilled(first.m_iResolution, first.m_iWidth, kSeparatorRows, first.m_PicData, 0, 0, 0);
  // One separator between neighbours: two areas of 600 rows give 600 + 600 + 100 = 1300.
  height += static_cast<int64_t>(kSeparatorRows) * (m_iAreaCount - 1);
  const int64_t width = first.m_iWidth;
  // A combined image that is too large is left out without an error, as the single pictures are
  // already saved.
  if (width < 1 || width * height > m_iMostCombinedPixels)
    return 0;
  CPicture combined;
  if (!combined.AllocBlank(static_cast<int>(width), static_cast<int>(height), first.m_iResolution, first.m_PicData))
    return 0;
  const int bpp = combined.GetBytesPerPixel();
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  int64_t row = 0;
  // Stacks a part below the previous ones, with row carried on between calls. Wider parts are cut
  // at the width of the combined image, and narrower ones leave the rest of the row as allocated.
  auto append = [&](const CPicture& part) {
    const std::size_t partRow = static_cast<std::size_t>(std::max(part.m_iWidth, 0)) *
                                static_cast<std::size_t>(part.GetBytesPerPixel());
    for (int y = 0; y < part.m_iHeight && row < height; ++y, ++row)
      std::copy_n(part.m_Buffer + static_cast<std::size_t>(y) * partRow, std::min(partRow, rowBytes),
                  combined.m_Buffer + static_cast<std::size_t>(row) * rowBytes);
  };
  // The last area goes on top and area A at the bottom.
  append(pictures[m_iAreaCount - 1]);
  for (int a = m_iAreaCount - 2; a >= 0; --a) {
    append(separator);
    append(pictures[a]);
  }
  // The rows were copied straight into the buffer, so the received byte count has to be set by
  // hand.
  combined.m_iReceived = static_cast<int32_t>(static_cast<int64_t>(rowBytes) * height);
  combined.CalcHeight();
  (void)SavePictureAsTiff(GetCombinedFileName(), combined);
  return 0;
}

// Area 1 marked in the second pass at 600 dpi gives Scan_600dpi_Area_B_Marked_1.tif. Without a
// current record the pass number is 0.
std::string CTaskCarriageMovement::GetScanFileName(int area, bool marked) const {
  char name[96];
  std::snprintf(name, sizeof name, "Scan_%ddpi_Area_%c%s_%d.tif", m_iResolution, 'A' + area, marked ? "_Marked" : "",
                m_pRecord != nullptr ? std::max(m_pRecord->listIndex, 0) : 0);
  return name;
}

std::string CTaskCarriageMovement::GetCombinedFileName() const {
  char name[64];
  std::snprintf(name, sizeof name, "Scan_%ddpi_Marked_%d.tif", m_iResolution,
                m_pRecord != nullptr ? std::max(m_pRecord->listIndex, 0) : 0);
  return name;
}

int CTaskCarriageMovement::PostTask() {
  Log("CTaskCarriageMovement::PostTask");
  // Saves the pictures of a failed task unless saving was on anyway; the outcome of the save does
  // not affect the result.
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans && m_AreaScan.m_pAreaPictures)
    (void)SaveScan();
  m_ptrScanner->SelectCorrectionTable(1);
  return m_ptrScanner->GetRealError();
}

// Settings and limits come from record 0, the measurements from the record of each resolution.
void CTaskCarriageMovement::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  const std::string& s = m_strSection;
  const CarriageMovementRecord& settings = m_Records[0];
  store.WriteInt(s, "ScanSpeed", m_AreaScan.m_iSpeed);
  store.WriteDouble(s, "ScanYPosition", m_AreaScan.m_dTop);
  store.WriteDouble(s, "ScanLength", m_AreaScan.m_dLength);
  store.WriteDouble(s, "SkipLengthInStartOfScan", settings.skipStart);
  store.WriteDouble(s, "SkipLengthInEndOfScan", settings.skipEnd);
  store.WriteDouble(s, "LimitAmplitude", settings.amplitudeLimit);
  store.WriteDouble(s, "LimitCarriageMovementSlope", settings.slopeLimit);
  store.WriteDouble(s, "AmplitudeFloor", settings.amplitudeFloor);
  store.WriteInt(s, "DeptOfMeanFilter", settings.meanFilterDepth);
  store.WriteDouble(s, "DpiFactorOfMeanFilter", settings.meanFilterDpiFactor);
  store.WriteInt(s, "NumberOfPointsForSlopeCalculation", settings.slopePoints);
  store.WriteDouble(s, "DpiFactorOfNumberOfPointsForSlopeCalculation", settings.slopePointsDpiFactor);
  store.WriteInt(s, "MarkingOptions", settings.markingOptions);
  store.WriteInt(s, "AmplitudeMarkerFactor", settings.amplitudeMarkerFactor);
  store.WriteInt(s, "SlopeMarkerFactor", settings.slopeMarkerFactor);
  // Null when the store is not a CIni; the keys are then written without a prefix.
  auto* ini = dynamic_cast<CIni*>(m_ptrResultStore);
  const std::size_t passes = m_CheckDpiMode.empty() ? 1 : m_CheckDpiMode.size();
  for (std::size_t p = 0; p < passes; ++p) {
    const CarriageMovementRecord* record = &m_Records[0];
    int resolution = m_ptrScanner->GetResolution();
    if (!m_CheckDpiMode.empty()) {
      resolution = m_CheckDpiMode[p];
      int index = -1;
      // A resolution without a mode has no record to report, so it is left out.
      if (qln::checks::FindResolutionModeIndex(*m_ptrScanner, resolution, index) != 0)
        continue;
      record = &m_Records[static_cast<std::size_t>(index)];
    }
    for (int a = 0; a < std::min(m_iAreaCount, kCarriageMaxAreas); ++a) {
      const auto i = static_cast<std::size_t>(a);
      char prefix[32];
      // The prefix keeps the areas and resolutions apart, for example 600DPI_Area_B_ for area 1.
      std::snprintf(prefix, sizeof prefix, "%dDPI_Area_%c_", resolution, 'A' + a);
      if (ini != nullptr)
        ini->SetKeyPrefix(prefix);
      store.SetValue(s, "NotEnoughSlantedLinesFound", CountText(record->notEnoughLines[i]));
      store.SetValue(s, "AmplitudeMax", MaxText(record->amplitudeMax[i], settings.amplitudeLimit));
      store.SetValue(s, "AmplitudeExceedings", CountText(record->amplitudeExceedings[i]));
      store.SetValue(s, "SlopeMax", MaxText(record->slopeMax[i], settings.slopeLimit));
      store.SetValue(s, "SlopeExceedings", CountText(record->slopeExceedings[i]));
    }
  }
}

// Leaves m_pRecord at the last listed resolution that has a record; with an empty list it stays
// unchanged.
void CTaskCarriageMovement::OnTaskEnd() {
  for (const int dpi : m_CheckDpiMode) {
    int index = -1;
    CarriageMovementRecord* record = nullptr;
    if (qln::checks::SelectResolutionRecord(*m_ptrScanner, dpi, m_Records, index, record) == 0)
      m_pRecord = record;
  }
}

// Returns without running when there are no settings or the preparation fails. An empty name falls
// back to CheckCarriageMovement.
void LaunchCheckCarriageMovement(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckCarriageMovement>(run, given, kTaskCheckCarriageMovement);
  if (item == nullptr)
    return;
  CTaskCarriageMovement task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckCarriageMovement" : name, -1))
    return;
  // Filling record 0 is enough, because DoTaskUnsafe copies it to the other records before their
  // passes.
  CarriageMovementRecord& r = task.m_Records[0];
  r.amplitudeLimit = item->LimitAmplitude;
  r.slopeLimit = item->LimitSlope;
  r.amplitudeMarkerFactor = item->AmplitudeMarkerFactor;
  r.slopeMarkerFactor = item->SlopeMarkerFactor;
  r.amplitudeFloor = item->AmplitudeFloor;
  r.meanFilterDepth = item->DeptOfMeanFilter;
  r.meanFilterDpiFactor = item->DpiFactorOfMeanFilter;
  r.slopePoints = item->NumberOfPointsForSlopeCalculation;
  r.slopePointsDpiFactor = item->DpiFactorOfNumberOfPointsForSlopeCalculation;
  r.skipStart = item->SkipLengthInStartOfScan;
  r.skipEnd = item->SkipLengthInEndOfScan;
  r.markingOptions = item->MarkingOptions;
  r.forceAll = item->ForceDoAllDpiModes;
  task.m_iScanSpeed = item->ScanSpeed;
  task.m_dScanYPosition = item->ScanYPosition;
  task.m_dScanLength = item->ScanLength;
  task.m_CheckDpiMode = item->CheckDpiMode;
  run.RunTask(task, kTaskCheckCarriageMovement);
}

}  // namespace qln::worker
