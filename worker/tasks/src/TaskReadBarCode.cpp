/*
 * Gets a picture of a sheet's bar code, by scanning or from a saved TIFF, and turns it into black
 * and white reference colours. ParseBarCode makes several tries on differently prepared pictures;
 * in each, ReadBarCode finds the frame, lays a grid over it and fills the cells that
 * DecodeSheetBarCode then reads. The frame corners and the gray pivot are shared members, so the
 * top, the bottom, the markers and the sampling must come in that order. A decoded sheet is
 * checked against the allowed ones before its Lab values become RGB.
 */
#include "tasks/TaskReadBarCode.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "colourstitchlens/ColourSpaces.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "scanner/Scan.h"

namespace qln::worker {
namespace {

constexpr int kWhiteLabFailed = 853;
constexpr int kBlackLabFailed = 854;
constexpr int kVersionFailed = 855;
constexpr int kIt8NameFailed = 856;
constexpr int kItemFailed = 857;
constexpr int kBottomFrameFailed = 858;
constexpr int kTopFrameFailed = 859;
constexpr int kFramesTooClose = 937;
constexpr int kWrongSheet = 1197;

constexpr char kScanName[] = "BarCodeScan.tif";

// Turns an entry of the error table into the int the methods return; StageOf compares against the
// same values.
int Error(int entry) { return static_cast<int>(ToQlnResult(entry)); }

// The tolerance lets shortened constants match: 30.19921875 equals 30.199218 here, being
// 0.00000075 apart.
bool Same(const double a[3], const double b[3]) {
  for (int i = 0; i < 3; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-6)
      return false;
  return true;
}

// Each channel stays within 0 to 255, so 250 with an offset of 10 becomes 255.
void AddLimited(double rgb[3], const double offset[3]) {
  for (int i = 0; i < 3; ++i)
    rgb[i] = std::clamp(rgb[i] + offset[i], 0.0, 255.0);
}

bool AnyNonZero(const double v[3]) { return v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0; }

std::string Triple(const char* head, const double v[3]) {
  char text[160];
  std::snprintf(text, sizeof text, "%s%6.2f %6.2f %6.2f", head, v[0], v[1], v[2]);
  return text;
}

std::string Fixed1(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%6.1f", value);
  return text;
}

// The pixel loops below index the buffer directly, so they run only on pictures that pass this
// test.
bool GrayOrRgb(const CPicture& p) { return (p.IsGray() || p.IsRGB()) && p.HoldsPicture(); }

}  // namespace

// Accepts printable ASCII without blanks or path separators, so the name cannot lead into another
// folder. "chart.it8" passes; "my chart.it8", "../chart" and the empty name do not.
bool IsPlainIt8FileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x21 || u > 0x7E)
      return false;
  }
  return true;
}

// The seed is drawn once for each task and ParseBarCode starts from it again, so parsing the same
// picture twice gives the same noise.
CTaskReadBarCode::CTaskReadBarCode(CScanner* scanner)
    : CTaskBase(scanner), m_uNoiseSeed(std::random_device{}()) {}

CTaskReadBarCode::~CTaskReadBarCode() = default;

void CTaskReadBarCode::Line(int level, const char* text) { m_ptrLogger->WriteLine(level, LogNoTimeStamp, text); }

void CTaskReadBarCode::LineFormat(int level, const char* format, ...) {
  // A longer text is cut to 511 characters by vsnprintf.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_ptrLogger->WriteLine(level, LogNoTimeStamp, text);
}

int CTaskReadBarCode::PreTask() {
  // The runner hands a task the file-name prefix of its result files; the
  // pictures of this task go into the folder of that name.
  SetResultFolder(m_strResultFolder);
  return 0;
}

int CTaskReadBarCode::PostTask() {
  Line(1, "CTaskReadBarCode::PostTask");
  // When m_bSaveScans is set, ScanBarCode has already written the picture under this name, so it
  // is not written again here.
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans && m_Picture.HoldsPicture())
    SavePictureAsTiff(kScanName, m_Picture);
  return 0;
}

// The values are those of the current label once DoTaskUnsafe has returned 0, as
// ComputeReferenceRgb is its last step.
void CTaskReadBarCode::GetBlackRgb(double rgb[3]) const { std::copy(m_BlackRgb, m_BlackRgb + 3, rgb); }

void CTaskReadBarCode::GetWhiteRgb(double rgb[3]) const { std::copy(m_WhiteRgb, m_WhiteRgb + 3, rgb); }

int CTaskReadBarCode::DoTaskUnsafe() {
  Line(1, "CTaskReadBarCode::DoTaskUnsafe");
  SetResultFolder(m_strResultFolder);
  int result = 0;
  // A folder of saved scans replaces the scan altogether; the picture is then expected under the
  // name ScanBarCode saves it with.
  if (!m_strLoadScansFolder.empty()) {
    result = LoadPictureFromTiff(kScanName, m_Picture);
    if (result != 0)
      return result;
  } else {
    result = ScanBarCode();
    if (result != 0)
      return result;
  }
  result = ParseBarCode();
  if (result != 0)
    return result;
  // The check needs the part number from the decoded label, so it cannot come before ParseBarCode.
  result = CheckSheetAllowed();
  if (result != 0)
    return result;
  ComputeReferenceRgb();
  return 0;
}

int CTaskReadBarCode::ScanBarCode() {
  CScanner& scanner = *m_ptrScanner;
  if (scanner.SetIgnoreBlackLevelErrors(false, true) != 0)
    Line(0, "ERROR: Activating ignore black level errors failed.");
  Line(1, "CTaskReadBarCode::Scan");

  const CSheetArea& area = m_SheetInfo.BarCode;
  double x = area.m_dLeft;
  double width = area.m_dWidth;
  // A -1 in either field replaces both, so a given left edge is not kept when the width is
  // missing.
  if (x == -1.0 || width == -1.0) {
    // The bar code lies under the last camera.
    const int cameras = std::max(1, scanner.GetCameraCount());
    // A page value of 43200 with 4 cameras gives 43200 / 1200 / 4 = 9 for the width and 3 * 9 = 27
    // for the left edge. The count is at least 1, which keeps the division defined.
    const double cameraWidth = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0 / cameras;
    width = cameraWidth;
    x = (cameras - 1) * cameraWidth;
  }
  const bool colourScan = scanner.IsFamily15or16() || scanner.InquiryPages().GetUInt8(PageC1, 8, 0) == 2;
  // The resolution chosen here reaches the search as m_iResolution, from which its window widths
  // and length limits are derived.
  const int resolution = colourScan ? 300 : 200;
  const int mode = colourScan ? 3 : 2;

  m_Picture.Free();
  CScan scan;
  scan.m_ptrScanner = &scanner;
  scan.m_ptrPic = &m_Picture;
  scan.m_bNoErrorDialog = true;
  int result = scan.Scan(x, area.m_dTop, width, area.m_dHeight, resolution, mode, false, 255, 0, 50, 0, 1.0, 0, 0,
                         -1);
  scanner.GetRealError(result);
  if (result == 0 && m_Picture.IsRGB())
    m_Picture.ExtractChannel(1);

  // Switched back before the scan's result is looked at, so that a failed scan does not leave the
  // errors ignored.
  if (scanner.SetIgnoreBlackLevelErrors(false, false) != 0)
    Line(0, "ERROR: Deactivating ignore black level errors failed.");
  if (result != 0)
    return result;
  if (m_bSaveScans)
    SavePictureAsTiff(kScanName, m_Picture);
  return 0;
}

// A label without a part number, or an empty list, lets the sheet pass; otherwise one entry must
// resolve to the label's part number.
int CTaskReadBarCode::CheckSheetAllowed() {
  Line(1, "CTaskInitializeScanner::CheckSheetAllowed");
  const int part = m_BarCode.m_iSheetKind;
  if (part == 0 || m_Settings.AllowedSheets.empty())
    return 0;
  for (const std::string& entry : m_Settings.AllowedSheets)
    if (SheetTypeByPartNumber(entry) == part)
      return 0;
  LineFormat(0, "Sheet with part number %i is not among the allowed sheets", part);
  // With the picture freed, PostTask finds nothing to save for this failure.
  m_Picture.Free();
  return Error(kWrongSheet);
}

// ---------------------------------------------------------------------------
// The tries.

void CTaskReadBarCode::AddNoise() {
  if (!GrayOrRgb(m_Picture))
    return;
  const int p = m_Picture.GetBytesPerPixel();
  const int64_t pixels = static_cast<int64_t>(m_Picture.m_iWidth) * m_Picture.m_iHeight;
  uint8_t* bytes = m_Picture.m_Buffer;
  for (int64_t i = 0; i < pixels; ++i) {
    // One amount from 0 to 99 is added to each channel of a pixel. The byte sum wraps: 200 plus 99
    // is stored as 43.
    const auto add = static_cast<uint8_t>(m_noise() % 100);
    for (int c = 0; c < p; ++c)
      bytes[i * p + c] = static_cast<uint8_t>(bytes[i * p + c] + add);
  }
}

// The name tells what happened: the first try gives "BarCodeScan_Failed.tif" when it fails, and a
// failed try 2 with all scans saved gives "BarCodeScan2_Marked_Failed.tif". A picture that cannot
// be saved is logged and does not change the result.
void CTaskReadBarCode::SaveTry(int attempt, bool failed) {
  std::string name = "BarCodeScan";
  if (attempt > 0)
    name += std::to_string(attempt);
  // With this setting on, FindSizeMarkers and SampleBarCode draw into the picture, hence the word
  // in the name.
  if (m_bSaveScans)
    name += "_Marked";
  if (failed)
    name += "_Failed";
  name += ".tif";
  if (m_Picture.HoldsPicture() && SavePictureAsTiff(name, m_Picture) != 0)
    Log_Msg_Txt("CTaskReadBarCode: the picture could not be saved", name);
}

// The first missing part decides the error, in the order white, black, version, other items, IT8
// name. A label that lacks just the IT8 name still succeeds unless the name is required.
int CTaskReadBarCode::ResultOfDecode() const {
  const CSheetBarCode& b = m_BarCode;
  const bool decoded = b.m_bWhiteOk && b.m_bBlackOk && b.m_bVersionOk && b.m_bFlagsOk && b.m_bSheetIdOk &&
                       b.m_bBatchOk && b.m_bIt8Ok;
  if (decoded)
    return 0;
  if (!b.m_bWhiteOk)
    return Error(kWhiteLabFailed);
  if (!b.m_bBlackOk)
    return Error(kBlackLabFailed);
  if (!b.m_bVersionOk || b.m_iVersion <= 0)
    return Error(kVersionFailed);
  // Only a label whose other item groups were all read may go without its
  // IT8 name.
  if (b.m_bIt8Ok || !b.m_bFlagsOk || !b.m_bSheetIdOk || !b.m_bBatchOk)
    return Error(kItemFailed);
  return m_bIt8NameRequired ? Error(kIt8NameFailed) : 0;
}

namespace {

// How far a try came: the frame's top, its bottom, the lines' distance, the
// items. A try that came further names the fault better.
int StageOf(int result) {
  if (result == Error(kTopFrameFailed))
    return 0;
  if (result == Error(kBottomFrameFailed))
    return 1;
  if (result == Error(kFramesTooClose))
    return 2;
  // Decoding errors such as kWhiteLabFailed or kVersionFailed end here, since a label is decoded
  // only after its frame was found.
  return 3;
}

}  // namespace

// Tries the plain scan first, then row thresholds, mean filters and finally noise, and stops at
// the first try that decodes. When none does, it returns the error of the try that came furthest.
int CTaskReadBarCode::ParseBarCode() {
  // scanned stays as it came in, so a later try can start from it; scratch carries the output of
  // try 1 over to try 2.
  CPicture scanned;
  CPicture scratch;
  if (!GrayOrRgb(m_Picture) || !scanned.Copy(m_Picture) || !scratch.Copy(m_Picture)) {
    Line(0, "CTaskReadBarCode::ParseBarCode: no picture to read");
    return Error(kTopFrameFailed);
  }
  m_noise.seed(m_uNoiseSeed);
  int result = 0;
  // Holds 0 until the first failure. If try 0 fails with kVersionFailed and a later one with
  // kTopFrameFailed, the version error stays; between equal stages the later try wins.
  int kept = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    switch (attempt) {
      case 0:
        m_Picture.Copy(scanned);
        break;
      case 1:
        BinarizeRows(scanned, m_Picture, 5);
        // Copied before ReadBarCode runs, because sampling may draw into m_Picture and try 2 needs
        // the unmarked rows.
        scratch.Copy(m_Picture);
        break;
      case 2:
        BinarizeRows(scratch, m_Picture, 7);
        break;
      case 3:
        BinarizeRows(scanned, m_Picture, 7);
        break;
      case 4:
        MeanFilter(scanned, m_Picture, 3);
        break;
      case 5:
        MeanFilter(scanned, m_Picture, 5);
        break;
      default:
        // A noise try begins with the plain scan, so noise does not add up; the generator runs on,
        // so the next try gets other values.
        m_Picture.Copy(scanned);
        AddNoise();
        break;
    }
    result = ReadBarCode();
    if (result == 0) {
      Line(1, "CTaskReadBarCode::ParseBarCode");
      // The threshold has to be in place before decoding, and it is the pivot of the window in
      // which this try found the frame.
      m_BarCode.m_iThreshold = m_iGrayPivot;
      m_BarCode.DecodeSheetBarCode();
      // The name becomes a file name under "IT8/": anything but a plain
      // file name counts as a name that was not read.
      if (m_BarCode.m_bIt8Ok && !m_BarCode.m_strIt8RefFile.empty() &&
          !IsPlainIt8FileName(m_BarCode.m_strIt8RefFile)) {
        Line(0, "CTaskReadBarCode::ParseBarCode: the IT8 name of the label is no plain file name");
        m_BarCode.m_bIt8Ok = false;
        m_BarCode.m_strIt8RefFile.clear();
      }
      // Logged before the result is judged, so a label that was read in part shows up in the log
      // as well.
      LogBarCode();
      result = ResultOfDecode();
    }
    if (m_bSaveScans || result != 0)
      SaveTry(attempt, result != 0);
    if (result == 0) {
      LineFormat(0, "ReadAndParseBarCode try %d: succeeded", attempt);
      return 0;
    }
    LineFormat(0, "ReadAndParseBarCode try %d: failed", attempt);
    // The later tries work on ever more changed pictures (the last on
    // noise): a frame they cannot find does not hide what an earlier try
    // found wrong on the label itself.
    if (kept == 0 || StageOf(result) >= StageOf(kept))
      kept = result;
  }
  // The failed tries' pictures are on disk; the task keeps the scan itself
  // (the picture a failed task shows and saves).
  m_Picture.Copy(scanned);
  return kept;
}

// Slides a window of columns across the picture until a top and a bottom line are found far enough
// apart, then samples the cells. A return of 0 means the cells were filled, not that they make
// sense; that is for the decoder to say.
int CTaskReadBarCode::ReadBarCode() {
  Line(1, "CTaskReadBarCode::ReadBarCode");
  std::fill(std::begin(m_Corners), std::end(m_Corners), 0);
  m_LeftMarkers.clear();
  m_RightMarkers.clear();
  const int res = m_Picture.m_iResolution;
  const int w = m_Picture.m_iWidth;
  if (res <= 0 || !GrayOrRgb(m_Picture))
    return Error(kTopFrameFailed);
  // Windows are half the resolution wide and overlap by half: at 200 they cover columns 0 to 100,
  // then 50 to 150, so a label cut by one window can lie inside the next.
  const int step = std::max(1, res / 4);
  int x0 = 0;
  int x1 = res / 2;
  // Stays the result when the picture is too narrow for even one window.
  int result = Error(kTopFrameFailed);
  bool found = false;
  while (x1 < w) {
    // The pivot is worked out anew for the columns in view. The one that led to the frame stays in
    // the member and serves the markers, the sampling and the decoding.
    m_iGrayPivot = m_Picture.GetThresholdOfColumns(x0, x1, 75, 5);
    LineFormat(2, "Gray Pivot: %i", m_iGrayPivot);
    result = FindBarCodeTop(x0, x1);
    if (result == 0)
      result = FindBarCodeBottom();
    if (result == 0) {
      // Entries 1 and 5 are the rows of the top left and bottom left corner. At a resolution of
      // 200 they must be at least 100 rows apart, or the search moves on to the next window.
      const int distance = m_Corners[5] - m_Corners[1];
      LineFormat(2, "Distance between lines: %i", distance);
      if (distance >= res * 0.5) {
        found = true;
        break;
      }
      result = Error(kFramesTooClose);
    }
    x0 += step;
    x1 += step;
  }
  // This is the error of the last window tried, not of the one that came closest.
  if (!found)
    return result;

  // Missing markers are no failure; SampleBarCode then spaces the rows evenly between the corners.
  const bool markers = FindSizeMarkers();
  if (m_ptrLogger->GetLogLevel() > 1) {
    std::string left = "Size Markers Left\t";
    for (const int v : m_LeftMarkers)
      left += std::to_string(v) + "\t";
    Line(2, left.c_str());
    std::string right;
    for (const int v : m_RightMarkers)
      right += std::to_string(v) + "\t";
    Line(2, right.c_str());
  }
  Line(1, markers ? "Using size markers" : "NOT using size markers");
  SampleBarCode(markers);

  if (m_ptrLogger->GetLogLevel() > 1) {
    Line(3, "Gray Values");
    for (const auto& row : m_BarCode.m_iCell) {
      std::string text;
      for (const int v : row)
        text += std::to_string(v) + "\t";
      Line(3, text.c_str());
    }
    Line(2, "BW Values");
    for (const auto& row : m_BarCode.m_iCell) {
      std::string text;
      // A cell at the pivot itself counts as light and is logged as 1.
      for (const int v : row)
        text += v >= m_iGrayPivot ? '1' : '0';
      Line(2, text.c_str());
    }
  }
  return 0;
}

// Works downwards from the first row: a light area, then the dark line below it, then along that
// line to both ends and up to the corners. Corners go into m_Corners as x, y pairs, top left in 0
// and 1, top right in 2 and 3.
int CTaskReadBarCode::FindBarCodeTop(int x0, int x1) {
  Line(1, "CTaskReadBarCode::FindBarCodeTop");
  LineFormat(2, "Columns: %i to %i", x0, x1);
  const int res = m_Picture.m_iResolution;
  const int h = m_Picture.m_iHeight;
  const auto pivot = static_cast<uint8_t>(std::clamp(m_iGrayPivot, 0, 255));
  // Light is looked for first, so that dark rows at the very top of the picture are not taken for
  // the frame.
  const int white = m_Picture.FindEdgeWithLevels(x0, x1, 0, h - 1, pivot, 1, res / 10, 0.95);
  if (white < 0)
    return Error(kTopFrameFailed);
  LineFormat(2, "White Line Top: %i", white);
  const int black = m_Picture.FindEdgeWithLevels(x0, x1, white, h - 1, pivot, 0, res / 10, 0.95);
  if (black < 0)
    return Error(kTopFrameFailed);
  LineFormat(2, "Black Line Top: %i", black);
  const int middle = (x0 + x1) / 2;
  int ex = 0, ey = 0;
  int* c = m_Corners;
  // The chain stops at the first step that fails, so corners not reached keep what they held; they
  // must not be used unless this method returns 0.
  const bool followed = m_Picture.FollowDarkLineLeft(middle, black, pivot, ex, ey) &&
                        m_Picture.FollowDarkLineUp(ex, ey, pivot, c[0], c[1]) &&
                        m_Picture.FollowDarkLineRight(middle, black, pivot, ex, ey) &&
                        m_Picture.FollowDarkLineUp(ex, ey, pivot, c[2], c[3]);
  LineFormat(2, "Top Left (x, y): %i, %i", c[0], c[1]);
  LineFormat(2, "Top Right (x, y): %i, %i", c[2], c[3]);
  const int length = c[2] - c[0];
  // The line must be between one and four times the resolution long, which is 200 to 800 columns
  // at 200.
  if (!followed || length < res || length > 4 * res)
    return Error(kTopFrameFailed);
  return 0;
}

// The same search as for the top, but upwards from the last row, filling entries 4 to 7. It needs
// the top corners, so FindBarCodeTop must have succeeded just before.
int CTaskReadBarCode::FindBarCodeBottom() {
  Line(1, "CTaskReadBarCode::FindBarCodeBottom");
  const int res = m_Picture.m_iResolution;
  const int h = m_Picture.m_iHeight;
  const auto pivot = static_cast<uint8_t>(std::clamp(m_iGrayPivot, 0, 255));
  int* c = m_Corners;
  // The columns are taken around the middle of the top line instead of the caller's window.
  // Corners at 100 and 500 with a resolution of 200 give columns 250 to 350.
  const int centre = (c[0] + c[2]) / 2;
  const int x0 = centre - res / 4;
  const int x1 = centre + res / 4;
  LineFormat(2, "Columns: %i to %i", x0, x1);
  const int white = m_Picture.FindEdgeWithLevels(x0, x1, h - 1, 0, pivot, 1, res / 10, 0.95);
  if (white < 0)
    return Error(kBottomFrameFailed);
  LineFormat(2, "White Line Bottom: %i", white);
  const int black = m_Picture.FindEdgeWithLevels(x0, x1, white, 0, pivot, 0, res / 10, 0.95);
  if (black < 0)
    return Error(kBottomFrameFailed);
  LineFormat(2, "Black Line Bottom: %i", black);
  int ex = 0, ey = 0;
  const bool followed = m_Picture.FollowDarkLineLeft(centre, black, pivot, ex, ey) &&
                        m_Picture.FollowDarkLineDown(ex, ey, pivot, c[4], c[5]) &&
                        m_Picture.FollowDarkLineRight(centre, black, pivot, ex, ey) &&
                        m_Picture.FollowDarkLineDown(ex, ey, pivot, c[6], c[7]);
  LineFormat(2, "Bottom Left (x, y): %i, %i", c[4], c[5]);
  LineFormat(2, "Bottom Right (x, y): %i, %i", c[6], c[7]);
  const int length = c[6] - c[4];
  if (!followed || length < res || length > 4 * res)
    return Error(kBottomFrameFailed);
  return 0;
}

// Follows the markers down both sides and notes the row at which each begins. Returns false at the
// first one not found, which leaves the lists short.
bool CTaskReadBarCode::FindSizeMarkers() {
  const int* c = m_Corners;
  const int h = m_Picture.m_iHeight;
  const auto pivot = static_cast<uint8_t>(std::clamp(m_iGrayPivot, 0, 255));
  // The frame is divided into 40 columns, and the search runs a quarter of a column outside its
  // edges. A top line from 100 to 500 gives 10 and 2.5.
  const double cw = (c[2] - c[0]) / 40.0;
  const double q = cw * 0.25;
  // The top corners are the first entries, so the first search starts at the frame itself.
  m_LeftMarkers.assign(1, c[1]);
  m_RightMarkers.assign(1, c[3]);

  // The next marker below `from` in the three columns around `column`: the
  // end of the marker above, then the start of the next.
  const auto next = [&](int column, int from, int& row) {
    const int gap = m_Picture.FindEdgeWithLevels(column - 1, column + 1, from, h - 1, pivot, 1, 3, 0.95);
    if (gap < 0)
      return false;
    row = m_Picture.FindEdgeWithLevels(column - 1, column + 1, gap, h - 1, pivot, 0, 3, 0.95);
    if (row < 0)
      return false;
    if (m_bSaveScans)
      m_Picture.DrawHorizontalSegment(row, column - 1, column + 2, 255, 255, 255, 255);
    return true;
  };
  for (int k = 1; k <= 18; ++k) {
    const int j = 20 - k;
    // The edge is interpolated between the top and bottom corner, so a tilted label is followed.
    // With left corners at x 100 and 104, step 10 gives 102 - 2.5 + 0.5, which is column 100. The
    // right side moves outwards in the same way.
    const int e = static_cast<int>((j * c[0] + k * c[4]) / 20.0 - q + 0.5);
    const int m = static_cast<int>((k * c[6] + j * c[2]) / 20.0 + q + 0.5);
    int left = 0, right = 0;
    if (!next(e, m_LeftMarkers.back(), left) || !next(m, m_RightMarkers.back(), right))
      return false;
    m_LeftMarkers.push_back(left);
    m_RightMarkers.push_back(right);
  }
  // The last inner boundary is not searched but put halfway. A last marker at 380 and a bottom
  // corner at 419 give 400, and the closing entry is 420. With the corner and 18 found rows this
  // makes 21 boundaries.
  m_LeftMarkers.push_back((c[5] + m_LeftMarkers.back() + 1) / 2);
  m_LeftMarkers.push_back(c[5] + 1);
  m_RightMarkers.push_back((c[7] + m_RightMarkers.back() + 1) / 2);
  m_RightMarkers.push_back(c[7] + 1);
  return m_LeftMarkers.size() == 21 && m_RightMarkers.size() == 21;
}

// Puts the mean gray value around each cell's centre into m_iCell. No thresholding takes place
// here, since the decoder gets the pivot separately.
void CTaskReadBarCode::SampleBarCode(bool useMarkers) {
  const int* c = m_Corners;
  const double cw = (c[2] - c[0]) / 40.0;
  // Row i reads the entries i and i + 1, so short lists would be overrun; they send the sampling
  // to the evenly spaced rows instead.
  useMarkers = useMarkers && m_LeftMarkers.size() == 21 && m_RightMarkers.size() == 21;
  for (int i = 0; i < CSheetBarCode::kRows; ++i) {
    for (int l = 0; l < CSheetBarCode::kColumns; ++l) {
      // Half a column is added to reach the cell's centre. With columns 10 wide and the left edge
      // at 100, column 3 of the first row lies at 35 + 100 + 0.5, cut to 135.
      const int x = static_cast<int>(cw * (l + 0.5) + ((20 - i) * c[0] + i * c[4]) / 20 + 0.5);
      int y = 0;
      if (useMarkers) {
        const auto ui = static_cast<std::size_t>(i);
        // The row start is weighted between left and right marker, then half the row's height on
        // the left is added. Markers at 40 and 44 give 42 for column 20; with the next left marker
        // at 60 this makes 42 + 10.5 + 0.5 = 53.
        y = static_cast<int>((l * m_RightMarkers[ui] + (40 - l) * m_LeftMarkers[ui]) / 40.0 +
                             (m_LeftMarkers[ui + 1] - m_LeftMarkers[ui] + 1) * 0.5 + 0.5);
      } else {
        // The height between the left corners is split into 20 rows. Corners at 40 and 440 make
        // rows of 20, so the first is sampled at row 50 when the top line is level.
        y = static_cast<int>((l * c[3] + (40 - l) * c[1]) / 40.0 + (c[5] - c[1]) / 20.0 * (i + 0.5) + 0.5);
      }
      double mean = 0.0;
      // A cell whose average cannot be taken is stored as 0, the darkest value.
      if (!m_Picture.GetAreaAverage(y - 3, x - 3, x + 3, y + 3, mean))
        mean = 0.0;
      m_BarCode.m_iCell[i][l] = static_cast<int>(mean);
      // Drawn after the average is taken, so a cell's own outline does not enter its value.
      if (m_bSaveScans)
        m_Picture.DrawDottedRectangle(y - 3, x - 3, x + 3, y + 3);
    }
  }
}

void CTaskReadBarCode::LogBarCode() {
  const CSheetBarCode& b = m_BarCode;
  m_ptrLogger->Open();
  Line(0, "CTaskReadBarCode::LogBarCode");
  LineFormat(0, "Version     : %i", b.m_iVersion);
  LineFormat(0, "White LAB   : %.2f, %.2f, %.2f", b.m_dWhiteLab[0], b.m_dWhiteLab[1], b.m_dWhiteLab[2]);
  LineFormat(0, "Black LAB   : %.2f, %.2f, %.2f", b.m_dBlackLab[0], b.m_dBlackLab[1], b.m_dBlackLab[2]);
  // Batch and sheet numbers are logged only where both the version and the flag say they exist:
  // from version 7 for the batch, from version 6 for the sheet. The IT8 flag works the other way
  // round, as it marks a missing name.
  if (b.m_iVersion > 6 && (b.m_wFlags & CSheetBarCode::kFlagBatch))
    LineFormat(0, "Batch Code  : %s", b.m_strBatch.c_str());
  if (b.m_iVersion > 5 && (b.m_wFlags & CSheetBarCode::kFlagSheetId)) {
    // The step through uint32_t keeps a count with its top bit set positive; -1 would otherwise
    // widen to a time before 1970.
    const std::time_t seconds = static_cast<std::time_t>(static_cast<uint32_t>(b.m_iSheetIdSec));
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[48];
    std::snprintf(date, sizeof date, "%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    LineFormat(0, "Unique Code : %s (%i), %i", date, b.m_iSheetIdSec, b.m_iSheetIdNo);
  }
  if (!(b.m_wFlags & CSheetBarCode::kFlagNoIt8Name))
    LineFormat(0, "IT8         : %s", b.m_strIt8RefFile.c_str());
  LineFormat(0, "PartNumber  : %i", b.m_iSheetKind);
  m_ptrLogger->Close();
}

// ---------------------------------------------------------------------------
// Picture preparations.

void CTaskReadBarCode::BinarizeRows(const CPicture& input, CPicture& output, int window) {
  // The copy comes first, so the margins the loops do not reach, and the picture on an early
  // return, equal the input.
  output.Copy(input);
  const int w = input.m_iWidth;
  const int h = input.m_iHeight;
  if (!GrayOrRgb(input) || !output.HoldsPicture() || window < 1 || w < 2 * window || h < 2 * window)
    return;
  const int p = input.GetBytesPerPixel();
  const int g = input.GetThresholdOfColumns(0, w - 1, 75, 5);
  // A window of 5 looks 2 pixels to each side. In a row 100 wide the output columns run from 2 to
  // 96, so the reads stay inside the row.
  const int half = window / 2;
  const int first = window / 2;
  const int last = w - (window + 1) / 2 - 1;
  if (last < first)
    return;
  const auto columns = static_cast<std::size_t>(last - first + 1);
  // The level of every column; a pixel counts when the mean of its channels
  // is at or above it (the sum of its channels at or above p times it).
  std::vector<int> level(columns);
  // The lower of the picture's and the column's own threshold counts: with 120 for the picture and
  // 90 for a dark column, that column is judged at 90.
  for (int x = first; x <= last; ++x)
    level[static_cast<std::size_t>(x - first)] = std::min(g, input.GetThresholdOfColumns(x, x, 75, 5));
  std::vector<uint8_t> counts(columns);
  const uint8_t* in = input.m_Buffer;
  uint8_t* out = output.m_Buffer;
  if (p == 1) {
    // The levels are bytes (a threshold is 0-255): the compares run on bytes.
    std::vector<uint8_t> level8(columns);
    for (std::size_t i = 0; i < columns; ++i)
      level8[i] = static_cast<uint8_t>(std::clamp(level[i], 0, 255));
    for (int y = 0; y <= h - 2; ++y) {
      const uint8_t* row = in + static_cast<int64_t>(y) * w;
      std::fill(counts.begin(), counts.end(), uint8_t{0});
      // The window lies along the row only. Going offset by offset lets the inner loop run over
      // neighbouring bytes; the neighbours are compared with the level of the output column, not
      // their own.
      for (int k = -half; k <= half; ++k) {
        const uint8_t* s = row + first + k;
        for (std::size_t i = 0; i < columns; ++i)
          counts[i] = static_cast<uint8_t>(counts[i] + (s[i] >= level8[i] ? 1 : 0));
      }
      uint8_t* o = out + static_cast<int64_t>(y) * w + first;
      // The majority decides: with a window of 5, three or more light pixels give 255, two or
      // fewer give 0.
      for (std::size_t i = 0; i < columns; ++i)
        o[i] = counts[i] > half ? 255 : 0;
    }
    return;
  }
  std::vector<int> sums(static_cast<std::size_t>(w));
  for (int y = 0; y <= h - 2; ++y) {
    const uint8_t* row = in + static_cast<int64_t>(y) * w * p;
    // A picture that is not gray has three channels here, as GrayOrRgb let it through; comparing
    // the sum with three times the level avoids a division.
    for (int x = 0; x < w; ++x)
      sums[static_cast<std::size_t>(x)] = row[3 * x] + row[3 * x + 1] + row[3 * x + 2];
    std::fill(counts.begin(), counts.end(), uint8_t{0});
    for (int k = -half; k <= half; ++k) {
      const int* s = sums.data() + first + k;
      for (std::size_t i = 0; i < columns; ++i)
        counts[i] = static_cast<uint8_t>(counts[i] + (s[i] >= 3 * level[i] ? 1 : 0));
    }
    uint8_t* o = out + (static_cast<int64_t>(y) * w + first) * p;
    for (std::size_t i = 0; i < columns; ++i) {
      const uint8_t v = counts[i] > half ? 255 : 0;
      o[3 * i] = o[3 * i + 1] = o[3 * i + 2] = v;
    }
  }
}

void CTaskReadBarCode::MeanFilter(const CPicture& input, CPicture& output, int size) {
  output.Copy(input);
  const int w = input.m_iWidth;
  const int h = input.m_iHeight;
  if (!GrayOrRgb(input) || !output.HoldsPicture() || size < 1 || size > 255 || w < 2 * size || h < 2 * size)
    return;
  const int p = input.GetBytesPerPixel();
  const int half = size / 2;
  const int firstX = size / 2;
  const int lastX = w - (size + 1) / 2 - 1;
  // This limit keeps y + half inside the picture, so the row added in the loop below exists.
  const int lastY = h - (size + 1) / 2 - 1;
  if (lastX < firstX || lastY < 0)
    return;
  const auto rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(p);
  const uint8_t* in = input.m_Buffer;
  uint8_t* out = output.m_Buffer;
  // Column sums over the rows of the square that lie inside the picture
  // (at most 255 x 255 per column: 16 bits), their sums along the row (32
  // bits), and the integer means of a row's pixel count from a table.
  std::vector<uint16_t> columnSums(rowBytes, 0);
  std::vector<uint32_t> rowSums(rowBytes, 0);
  std::vector<uint8_t> mean;
  uint32_t tableCount = 0;
  // The sums start with the rows that the square around row 0 covers; rows above the picture do
  // not exist and are not counted.
  for (int y = 0; y <= std::min(half, h - 1); ++y) {
    const uint8_t* r = in + static_cast<int64_t>(y) * static_cast<int64_t>(rowBytes);
    for (std::size_t b = 0; b < rowBytes; ++b)
      columnSums[b] = static_cast<uint16_t>(columnSums[b] + r[b]);
  }
  const std::size_t firstByte = static_cast<std::size_t>(firstX) * static_cast<std::size_t>(p);
  const std::size_t endByte = static_cast<std::size_t>(lastX + 1) * static_cast<std::size_t>(p);
  for (int y = 0; y <= lastY; ++y) {
    // From one row to the next the square gains its lowest row and loses its highest. With a size
    // of 5, row 3 adds row 5 and drops row 0; before that there is nothing to drop.
    if (y > 0) {
      const uint8_t* addRow = in + static_cast<int64_t>(y + half) * static_cast<int64_t>(rowBytes);
      for (std::size_t b = 0; b < rowBytes; ++b)
        columnSums[b] = static_cast<uint16_t>(columnSums[b] + addRow[b]);
      if (const int drop = y - half - 1; drop >= 0) {
        const uint8_t* dropRow = in + static_cast<int64_t>(drop) * static_cast<int64_t>(rowBytes);
        for (std::size_t b = 0; b < rowBytes; ++b)
          columnSums[b] = static_cast<uint16_t>(columnSums[b] - dropRow[b]);
      }
    }
    // Near the top fewer rows take part: with a size of 5, row 0 has 3 rows and 15 pixels, and
    // from row 2 on it is 5 rows and 25 pixels.
    const auto rows = static_cast<uint32_t>(std::min(y + half, h - 1) - std::max(y - half, 0) + 1);
    const uint32_t count = rows * static_cast<uint32_t>(size);
    // The table is rebuilt only when the pixel count changes, which happens in the first few rows.
    // Its means are cut, not rounded: a sum of 38 over 15 pixels gives 2.
    if (count != tableCount) {
      mean.resize(static_cast<std::size_t>(255 * count + 1));
      for (uint32_t s = 0; s <= 255 * count; ++s)
        mean[s] = static_cast<uint8_t>(s / count);
      tableCount = count;
    }
    std::fill(rowSums.begin() + static_cast<std::ptrdiff_t>(firstByte),
              rowSums.begin() + static_cast<std::ptrdiff_t>(endByte), 0u);
    for (int k = -half; k <= half; ++k) {
      // The shift goes by whole pixels of p bytes, so a channel is averaged only with itself.
      const uint16_t* c = columnSums.data() + static_cast<std::ptrdiff_t>(k) * p;
      for (std::size_t b = firstByte; b < endByte; ++b)
        rowSums[b] += c[b];
    }
    uint8_t* o = out + static_cast<int64_t>(y) * static_cast<int64_t>(rowBytes);
    for (std::size_t b = firstByte; b < endByte; ++b)
      o[b] = mean[rowSums[b]];
  }
}

// ---------------------------------------------------------------------------
// References.

void CTaskReadBarCode::ComputeReferenceRgb() {
  CSheetBarCode& b = m_BarCode;
  const ReadBarCodeParameters& s = m_Settings;
  // The code joins the seconds and the number, such as "1000-7". A label without a sheet number
  // leaves m_strUniqueCode as it was.
  if (b.m_iVersion > 5 && (b.m_wFlags & CSheetBarCode::kFlagSheetId))
    m_strUniqueCode =
        std::to_string(static_cast<uint32_t>(b.m_iSheetIdSec)) + "-" + std::to_string(b.m_iSheetIdNo);
  if (s.BlackLabGiven) {
    // The given Lab replaces the label's value in m_BarCode itself, so the comparison in
    // FixBarCodeValues and the stored results see it too.
    std::copy(s.BlackLab, s.BlackLab + 3, b.m_dBlackLab);
    Line(0, Triple("Lab(Black) Overwritten from ini file = ", b.m_dBlackLab).c_str());
  }
  if (s.WhiteLabGiven)
    std::copy(s.WhiteLab, s.WhiteLab + 3, b.m_dWhiteLab);
  LabToRgb(b.m_dWhiteLab, m_WhiteRgb, 255.0, 0, false);
  LabToRgb(b.m_dBlackLab, m_BlackRgb, 255.0, 0, false);
  Line(0, Triple("Barcode (or ini) RGB(Black) = ", m_BlackRgb).c_str());

  const double blackOffset[3] = {s.BlackOffset_R, s.BlackOffset_G, s.BlackOffset_B};
  const double whiteOffset[3] = {s.WhiteOffset_R, s.WhiteOffset_G, s.WhiteOffset_B};
  // With a limit of 6, a version 5 label gets the black offset and a version 6 label does not. The
  // white offset below does not depend on the version.
  if (b.m_iVersion < s.IgnoreBlackOffsetFromVersion) {
    Line(0, Triple("Offsets RGB(Black) = ", blackOffset).c_str());
    if (AnyNonZero(blackOffset))
      AddLimited(m_BlackRgb, blackOffset);
  } else {
    LineFormat(0, "Offsets RGB(Black) disabled, bar code version %d >= %d", b.m_iVersion,
               s.IgnoreBlackOffsetFromVersion);
  }
  Line(0, Triple("Corrected RGB(Black) = ", m_BlackRgb).c_str());
  Line(0, Triple("Barcode RGB(White) = ", m_WhiteRgb).c_str());
  Line(0, Triple("Offsets RGB(White) = ", whiteOffset).c_str());
  if (AnyNonZero(whiteOffset))
    AddLimited(m_WhiteRgb, whiteOffset);
  Line(0, Triple("Corrected RGB(White) = ", m_WhiteRgb).c_str());
  // Comes last because it may replace the values just corrected, offsets included.
  FixBarCodeValues();
}

// Replaces the reference colours for certain pairs of scanner kind and version 7 label. Returns
// true when it did, and false when the computed values stand.
bool CTaskReadBarCode::FixBarCodeValues() {
  // A kind that was given beforehand is kept; otherwise the scanner is asked, and without a
  // scanner the fields stay as they are.
  if (!m_bScannerKindGiven && m_ptrScanner != nullptr) {
    m_ScannerKind.canonVorbelCis = m_ptrScanner->IsCanonVorbel_CIS();
    m_ScannerKind.merrowOrZendra = m_ptrScanner->IsMerrowOrZendra();
    m_ScannerKind.family = m_ptrScanner->GetScannerFamily();
  }
  const CSheetBarCode& b = m_BarCode;
  if (b.m_iVersion != 7)
    return false;
  const double* black = b.m_dBlackLab;
  const double* white = b.m_dWhiteLab;
  static const double kVorbelBlack[3] = {26.52734375, 0.0898437, 0.9296875};
  static const double kVorbelWhite[3] = {94.51953125, 0.1796875, 0.5390625};
  static const double kMerrowBlack[3] = {30.199218, 0.5, 0.5};
  static const double kMerrowWhite[3] = {93.5, 2.699218, -4.597656};
  static const double kDrumelBlack[3] = {27.699218, 0.398437, 0.199218};
  static const double kDrumelWhite[3] = {94.398437, 2.597656, -3.898437};
  // The black and the white Lab must both match. Only the black colour is replaced here, so white
  // keeps its computed value with its offset.
  if (m_ScannerKind.canonVorbelCis && Same(black, kVorbelBlack) && Same(white, kVorbelWhite)) {
    Log_Msg("Fixing B and W bar code values for IsCanonVorbel_CIS");
    const double fixed[3] = {7.1, 6.6, 6.7};
    std::copy(fixed, fixed + 3, m_BlackRgb);
    return true;
  }
  if (m_ScannerKind.merrowOrZendra && Same(black, kMerrowBlack) && Same(white, kMerrowWhite)) {
    Log_Msg("Fixing B and W bar code values for IsMerrowOrZendra");
    const double fixedBlack[3] = {8.2641, 7.9511, 7.0165};
    const double fixedWhite[3] = {215.268, 213.888, 216.3816};
    std::copy(fixedBlack, fixedBlack + 3, m_BlackRgb);
    std::copy(fixedWhite, fixedWhite + 3, m_WhiteRgb);
    return true;
  }
  // This case sets new Lab values and converts them, so the offsets added earlier are lost and
  // black gets its own again below.
  if (m_ScannerKind.family == 18 && Same(black, kDrumelBlack) && Same(white, kDrumelWhite)) {
    Log_Msg("Fixing B and W bar code values for Drumel");
    const double whiteLab[3] = {94.53, 0.18, 0.59};
    const double blackLab[3] = {26.37, 0.31, 0.98};
    LabToRgb(whiteLab, m_WhiteRgb, 255.0, 0, false);
    LabToRgb(blackLab, m_BlackRgb, 255.0, 0, false);
    const double offset[3] = {m_Settings.BlackOffset_R, m_Settings.BlackOffset_G, m_Settings.BlackOffset_B};
    for (int i = 0; i < 3; ++i)
      m_BlackRgb[i] = std::max(0.0, m_BlackRgb[i] + offset[i]);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Results.

void CTaskReadBarCode::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  CResultBase& store = *m_ptrResultStore;
  const std::string& section = m_strSection;
  const CSheetBarCode& b = m_BarCode;
  const ReadBarCodeParameters& s = m_Settings;
  store.WriteString(section, "Version", std::to_string(b.m_iVersion));
  store.WriteString(section, "Guid", m_strUniqueCode);
  // The blank at the end of these names is passed on as part of the key, so it must stay for the
  // keys to remain the same.
  const char* const rgbKeys[] = {"WhiteR ", "WhiteG ", "WhiteB ", "BlackR ", "BlackG ", "BlackB "};
  for (int i = 0; i < 3; ++i)
    store.WriteString(section, rgbKeys[i], Fixed1(m_WhiteRgb[i]));
  for (int i = 0; i < 3; ++i)
    store.WriteString(section, rgbKeys[3 + i], Fixed1(m_BlackRgb[i]));
  // The offsets are stored as set, even when the label's version kept the black one from being
  // applied.
  const double offsets[6] = {s.BlackOffset_R, s.BlackOffset_G, s.BlackOffset_B,
                             s.WhiteOffset_R, s.WhiteOffset_G, s.WhiteOffset_B};
  const char* const offsetKeys[] = {"BlackOffsetR ", "BlackOffsetG ", "BlackOffsetB ",
                                    "WhiteOffsetR ", "WhiteOffsetG ", "WhiteOffsetB "};
  for (int i = 0; i < 6; ++i)
    store.WriteString(section, offsetKeys[i], Fixed1(offsets[i]));
  store.WriteString(section, "OverwriteBlackLab ", std::to_string(s.BlackLabGiven ? 1 : 0));
  store.WriteString(section, "OverwriteBlackLab_L", Fixed1(s.BlackLab[0]));
  store.WriteString(section, "OverwriteBlackLab_a", Fixed1(s.BlackLab[1]));
  store.WriteString(section, "OverwriteBlackLab_b", Fixed1(s.BlackLab[2]));
  store.WriteString(section, "OverwriteWhiteLab ", std::to_string(s.WhiteLabGiven ? 1 : 0));
  store.WriteString(section, "OverwriteWhiteLab_L", Fixed1(s.WhiteLab[0]));
  store.WriteString(section, "OverwriteWhiteLab_a", Fixed1(s.WhiteLab[1]));
  store.WriteString(section, "OverwriteWhiteLab_b", Fixed1(s.WhiteLab[2]));
  // These come from m_BarCode, so they show the overwriting value where one was given, not what
  // the label said.
  store.WriteString(section, "WhiteLab_L", Fixed1(b.m_dWhiteLab[0]));
  store.WriteString(section, "WhiteLab_a", Fixed1(b.m_dWhiteLab[1]));
  store.WriteString(section, "WhiteLab_b", Fixed1(b.m_dWhiteLab[2]));
  store.WriteString(section, "BlackLab_L", Fixed1(b.m_dBlackLab[0]));
  store.WriteString(section, "BlackLab_a", Fixed1(b.m_dBlackLab[1]));
  store.WriteString(section, "BlackLab_b", Fixed1(b.m_dBlackLab[2]));
  store.SetValue(section, "IT8", b.m_strIt8RefFile);
}

}  // namespace qln::worker
