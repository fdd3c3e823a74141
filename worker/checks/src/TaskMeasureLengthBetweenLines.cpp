// The length between the lines of the turned sheet.
#include "checks/TaskMeasureLengthBetweenLines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

}  // namespace

CTaskMeasureLengthBetweenLines::CTaskMeasureLengthBetweenLines(CScanner* scanner) : CTaskBase(scanner) {}

CTaskMeasureLengthBetweenLines::~CTaskMeasureLengthBetweenLines() = default;

int CTaskMeasureLengthBetweenLines::PreTask() {
  Log("CTaskMeasureLengthBetweenLines::PreTask");
  return 0;
}

// Gets a picture, from the TIFF in the load folder or from a fresh scan, and hands it to Analyze
// through m_Picture. With a load folder set the scanner is not used here, so a stored picture can
// be measured again.
int CTaskMeasureLengthBetweenLines::DoTaskUnsafe() {
  Log("CTaskMeasureLengthBetweenLines::DoTaskUnsafe");
  if (!m_strLoadScansFolder.empty()) {
    m_ptrLogger->WriteLineFormat(1, "LoadScansPath=%s", m_strLoadScansFolder.c_str());
    if (const int loaded = LoadPictureFromTiff("MeasureLength.tif", m_Picture); loaded != 0)
      return loaded;
  } else {
    CScanner& scanner = *m_ptrScanner;
    const double width = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    // -1.0 stands for "not set": the strip then starts at half the scan width. A 36 inch width
    // gives 18 inches.
    const double top = m_dTopInches == -1.0 ? width * 0.5 : m_dTopInches;
    // Takes the last entry of the scanner's list of modes.
    const int resolution = scanner.GetDpiOfMode(scanner.GetDpiModeCount() - 1);
    int result = scanner.WriteDpiMode(resolution);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    if ((result = scanner.EnableAllCalculations(true)) != 0)
      return result;
    scanner.SelectCorrectionTable(1);
    if ((result = scanner.GetRealError()) != 0)
      return result;
    // The scan object works on these two pointers, so both must be set before Scan; the picture it
    // fills is the member Analyze reads.
    m_Scan.m_ptrScanner = &scanner;
    m_Scan.m_ptrPic = &m_Picture;
    result = m_Scan.Scan(0.0, top, width, 1.0, resolution, 2, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    // A picture that cannot be saved does not fail the measurement.
    if (m_bSaveScans)
      (void)SavePictureAsTiff("MeasureLength.tif", m_Picture);
  }
  const int analysed = Analyze();
  // Skipped when m_bSaveScans is on, because a fresh scan was then already saved under this name.
  if (analysed != 0 && m_bSaveScansOnError && !m_bSaveScans)
    (void)SavePictureAsTiff("MeasureLength.tif", m_Picture);
  return analysed;
}

// Finds the two lines from outside inwards. From each side it looks first for the bright paper,
// then from there for a dark line; the distance between the two dark positions is the measured
// length. A search that finds nothing ends with kErrorLinesNotFound.
int CTaskMeasureLengthBetweenLines::Analyze() {
  Log("CTaskMeasureLengthBetweenLines::Analyze");
  CLogger& log = *m_ptrLogger;
  const CPicture& p = m_Picture;
  const int W = p.m_iWidth;
  const int H = p.m_iHeight;
  const int R = p.m_iResolution;
  // The areas below reach to W - 2 and H - 2 and the length is divided by R, hence these minimums.
  // The product is taken in 64 bits because 50000 x 50000 pixels no longer fit an int.
  if (!p.IsGray() || W < 2 || H < 2 || R <= 0 || p.m_Buffer == nullptr ||
      static_cast<int64_t>(W) * H > p.m_iReceived) {
    log.WriteLineFormat(1, "ERROR: no strip picture to measure (%d x %d at %d dpi)", W, H, R);
    return Code(kErrorLinesNotFound);
  }
  const CSheetArea& area = m_SheetInfo.HorizontalLines;
  const double h = area.m_dHeight;
  double background = 0.0;
  double white = 0.0;
  // The left inch (x 0, y 0, width R, height H - 1) and the picture less its
  // last column and row (width W - 1, height H - 1).
  (void)p.GetAreaAverage(0, 0, std::min(R, W) - 1, H - 2, background);
  log.WriteLineFormat(1, "dBackground=%0.2f", background);
  (void)p.GetMeanOfBrightest(5.0, 0, 0, W - 2, H - 2, white);
  log.WriteLineFormat(1, "dWhite=%0.2f", white);
  // A quarter of the background level, rounded: 200 gives 50. Darker than this counts as line.
  const int pivotBlack = static_cast<int>(background * 0.25 + 0.5);
  int startRight = W - 1;
  int startLeft = 0;
  int pivotWhite = 0;
  // With rollers nearly as bright as the paper, the paper edge cannot be told from the background.
  // The search then starts two inches outside the place where each line is expected, measured from
  // the middle of the picture.
  if (std::fabs(background - white) < 25.0) {
    log.WriteLineFormat(1, "White Rollers! Background and white paper almost same color.");
    const int middle = W / 2;
    log.WriteLineFormat(1, "iMiddle=%i", middle);
    log.WriteLineFormat(1, "dAllowance=%0.2f\"", 2.0);
    log.WriteLineFormat(1, "m_patchHorizontalLines.GetOffsetY=%0.2f\"", area.m_dTop);
    log.WriteLineFormat(1, "m_patchHorizontalLines.GetMiddle=%0.2f\"", area.m_dTop + h * 0.5);
    log.WriteLineFormat(1, "m_patchHorizontalLines.GetEnd=%0.2f\"", area.m_dTop + h);
    // For h = 30 inches at 600 dpi and W = 24000 the offset is (15 + 2) * 600 = 10200 around
    // 12000, so the searches start at 1800 and 22200. The limits keep them inside a narrower
    // picture.
    startLeft = std::max(0, static_cast<int>(middle - (h * 0.5 + 2.0) * R));
    startRight = std::min(W - 1, static_cast<int>(middle + (h * 0.5 + 2.0) * R));
    pivotWhite = static_cast<int>(white * 0.5);
  } else {
    // Halfway between roller and paper: 100 and 220 give 160, which separates the two.
    pivotWhite = static_cast<int>((white + background) * 0.5 + 0.5);
  }
  log.WriteLineFormat(1, "pivotWhite=%i", pivotWhite);
  log.WriteLineFormat(1, "pivotBlack=%i", pivotBlack);
  log.WriteLineFormat(1, "iStartLeft=%i", startLeft);
  log.WriteLineFormat(1, "iStartRight=%i", startRight);
  const int heightToUse = (H - 1) / 4;
  // A hundredth of an inch of white and half of that of black: 6 and 3 columns at 600 dpi. Both
  // are whole-number divisions, so the black width is 0 below 200 dpi.
  const int whiteNeeded = R / 100;
  const int blackNeeded = R / 200;
  log.WriteLineFormat(1, "iHeightToUse=%i", heightToUse);
  log.WriteLineFormat(1, "iWhiteWidthNeeded=%i", whiteNeeded);
  log.WriteLineFormat(1, "iBlackWidthNeeded=%i", blackNeeded);
  // One gray level for all three channels, held within a byte.
  const auto level = [](int v) {
    const auto b = static_cast<uint8_t>(std::clamp(v, 0, 255));
    return std::array<uint8_t, 3>{b, b, b};
  };
  constexpr int kDarkColumns = 2;
  constexpr int kBrightColumns = 3;
  const int whiteLeft = p.FindEdgePosition(startLeft, W - 1, 0, heightToUse, level(pivotWhite), kBrightColumns,
                                           whiteNeeded, 0.95);
  log.WriteLineFormat(1, "iWhiteLeft=%i", whiteLeft);
  if (whiteLeft < 0)
    return Code(kErrorLinesNotFound);
  // Starts at the paper edge just found; from the picture's own edge a dark roller would be taken
  // for the line.
  const int blackLeft =
      p.FindEdgePosition(whiteLeft, W - 1, 0, heightToUse, level(pivotBlack), kDarkColumns, blackNeeded, 0.95);
  log.WriteLineFormat(1, "iBlackLeft=%i", blackLeft);
  if (blackLeft < 0)
    return Code(kErrorLinesNotFound);
  // The same two steps mirrored, with the range running from right to left.
  const int whiteRight =
      p.FindEdgePosition(startRight, 0, 0, heightToUse, level(pivotWhite), kBrightColumns, whiteNeeded, 0.95);
  log.WriteLineFormat(1, "iWhiteRight=%i", whiteRight);
  if (whiteRight < 0)
    return Code(kErrorLinesNotFound);
  const int blackRight =
      p.FindEdgePosition(whiteRight, 0, 0, heightToUse, level(pivotBlack), kDarkColumns, blackNeeded, 0.95);
  log.WriteLineFormat(1, "iBlackRight=%i", blackRight);
  if (blackRight < 0)
    return Code(kErrorLinesNotFound);
  m_iMeasuredDistancePixels = blackRight - blackLeft;
  // Dark positions 3000 and 21000 at 600 dpi give 18000 pixels, or 30 inches.
  m_dMeasuredDistanceInches = static_cast<double>(m_iMeasuredDistancePixels) / R;
  log.WriteLineFormat(1, "m_dMeasuredDistance=%0.2f", m_dMeasuredDistanceInches);
  log.WriteLineFormat(1, "dWantedDistance=%0.2f", h);
  // One inch either way is allowed. The members are set before this check, so a distance that
  // fails is still there for SaveResultSpecial.
  if (std::fabs(m_dMeasuredDistanceInches - h) > 1.0)
    return Code(kErrorLineDistance);
  return 0;
}

int CTaskMeasureLengthBetweenLines::PostTask() {
  Log("CTaskMeasureLengthBetweenLines::PostTask");
  // Keeps the picture of a failed task under a second name. The buffer is tested because a task
  // can fail before there is a picture.
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans && m_Picture.m_Buffer != nullptr)
    (void)SavePictureAsTiff("Failed.tif", m_Picture);
  return 0;
}

void CTaskMeasureLengthBetweenLines::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  store.WriteInt(m_strSection, "MeasuredDistancePixels", m_iMeasuredDistancePixels);
  std::ostringstream inches;
  // The stream's default of six significant digits applies: 18001 pixels at 600 dpi are written as
  // 30.0017.
  inches << m_dMeasuredDistanceInches;
  store.SetValue(m_strSection, "MeasuredDistanceInches", inches.str());
}

}  // namespace qln::worker
