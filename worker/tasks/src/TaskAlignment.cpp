/*
 * Measures how neighbouring cameras of the scanner meet, sideways (stitching) and along the paper
 * (alignment), and either writes corrections to the scanner or checks the values against limits.
 * DoTaskUnsafe makes one pass per listed resolution, or a single pass without a list; a pass runs
 * Setup, scans or loads the strips, calls Analyze and ends in the writes or in TestLimits. Analyze
 * works in a fixed order, because later steps read what earlier ones stored through m_pData.
 * m_Passes remembers which records were used, so that results and database fields can be written
 * afterwards.
 */
#include "tasks/TaskAlignment.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

constexpr int kUnknownError = 119;
constexpr int kPictureNull = 806;
constexpr int kPictureShort = 807;
constexpr int kNoPictureBuffer = 841;
constexpr int kNoHorizontalLine = 884;
constexpr int kTickNotFollowed = 885;
constexpr int kTooFewTicks = 886;
constexpr int kStitchTooLarge = 887;
constexpr int kStitchingFailed = 899;
constexpr int kAlignmentFailed = 900;
constexpr int kAmplitudeTooLarge = 924;
constexpr int kTickDistance = 925;
constexpr int kStitchTruncated = 986;

// An area is the seam between two neighbouring cameras. Seven is also the length of the fixed
// arrays exchanged with the scanner, so raising this alone would overrun them.
constexpr int kMaxAreas = 7;
// The height of a sheet region beyond which a horizontal line in the lower
// half of the strip is taken for a later line of the sheet.
constexpr double kLongSheetInches = 75.0;

const char* SideName(int side) { return side == kAlignmentSideLeft ? "Left" : "Right"; }
// Area 0 is named AB and area 2 CD; the pair appears in file names, result keys and log lines.
char First(int area) { return static_cast<char>('A' + area); }
char Second(int area) { return static_cast<char>('B' + area); }

// A bare error number of the alignment write as a result code; a code the
// table does not know stays as it is (it is never turned into success).
int AsResult(int result) {
  const int code = static_cast<int>(ToQlnResult(result));
  return code != 0 ? code : result;
}

// Negative values are rounded by magnitude, so 2.5 gives 3 and -2.5 gives -3. A plain floor(v +
// 0.5) would give -2 and treat the two directions of an offset differently.
int RoundHalfAway(double v) { return static_cast<int>(v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

std::string Fixed2(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The gray value (first channel) at (x, y); -1 outside the picture.
int PixelAt(const CPicture& p, int x, int y) {
  if (x < 0 || y < 0 || x >= p.m_iWidth || y >= p.m_iHeight || p.m_Buffer == nullptr)
    return -1;
  const int64_t bpp = p.GetBytesPerPixel();
  const int64_t at = (static_cast<int64_t>(y) * p.m_iWidth + x) * bpp;
  // The end of the pixel must lie within both the buffer length and the image size, so a short
  // buffer yields -1 rather than a read past its end.
  if (at + bpp > std::min<int64_t>(p.m_iLength, p.ImageBytes()))
    return -1;
  return p.m_Buffer[at];
}

// Besides the pixel data, a positive resolution is required because the search distances in the
// analysis are derived from it.
bool Usable(const CPicture* p) {
  return p != nullptr && (p->IsGray() || p->IsRGB()) && p->HoldsPicture() && p->m_iResolution > 0;
}

// The value of largest magnitude, sign kept, the first one on ties.
double Largest(const std::vector<double>& values) {
  // An empty list gives 0.0. For -0.8 and 0.8 the result is -0.8, since a later value must be
  // strictly larger in magnitude to replace it.
  double best = 0.0;
  bool any = false;
  for (const double v : values)
    if (!any || std::fabs(v) > std::fabs(best)) {
      best = v;
      any = true;
    }
  return best;
}

// Makes the DPI mode of `dpi` the scanner's current one; its real error.
int SelectMode(CScanner& scanner, int dpi) {
  int result = scanner.WriteDpiMode(dpi);
  scanner.GetRealError(result);
  return result;
}

}  // namespace

// Sizes the vectors for the given number of areas and empties them; -1 marks a line centre not yet
// found. The limits and m_SemiLive are left alone, because they are filled before Setup calls
// this.
void AlignmentData::Reset(int areas) {
  const auto n = static_cast<size_t>(std::max(areas, 0));
  m_HorizontalLineCenter.assign(n, {-1.0, -1.0});
  m_CmTicks.assign(n, {});
  m_AlignmentLines.assign(n, {});
  m_Differences.assign(n, {});
  m_vecStitching.assign(n, 0.0);
  m_vecAlignment.assign(n, 0.0);
  m_vecAlignmentAmplitude.assign(n, 0.0);
}

CTaskAlignment::CTaskAlignment(CScanner* scanner) : CTaskBase(scanner) {}

CTaskAlignment::~CTaskAlignment() = default;

int CTaskAlignment::Error(int entry) const { return static_cast<int>(ToQlnResult(entry)); }

void CTaskAlignment::Line(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts longer text at 1023 characters and still terminates it, so a long message is
  // shortened instead of overrunning the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_ptrLogger->WriteLine(level, LogNoTimeStamp, text);
}

int CTaskAlignment::PreTask() {
  Line(1, "CTaskAlignment::PreTask");
  return 0;
}

int CTaskAlignment::PostTask() {
  Line(1, "CTaskAlignment::PostTask");
  // Scans that the pass saves anyway are not saved again; this covers the failed run whose
  // pictures would otherwise be lost.
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans)
    SaveScan();
  // A cancel or a lost scanner at the selection's paper wait is the task's
  // result unless the task failed before (the task base keeps that one).
  if (m_ptrScanner != nullptr && m_ptrScanner->IsOpen() && m_ptrScanner->IsType7Or8())
    return m_ptrScanner->PaperWaitStop(m_ptrScanner->SelectCorrectionTable(1));
  return 0;
}

int CTaskAlignment::DoTaskUnsafe() {
  Line(1, "CTaskAlignment::DoTaskUnsafe");
  // The list is emptied first so that results of an earlier run of the same task object are not
  // written again.
  m_Passes.clear();
  CScanner& scanner = *m_ptrScanner;
  int passes = 1;
  if (HasList()) {
    // A calibration clears and rewrites the values of every DPI mode from one measurement at the
    // last mode, which does not fit a list of separate passes.
    if (m_iMode == kModeCalibrate) {
      Line(0, "Error: CTaskAlignment: a calibration measures every DPI mode, a resolution list is refused");
      return Error(kUnknownError);
    }
    // Every value is checked before anything is scanned: a value that is no
    // DPI mode of the scanner would otherwise be measured in another mode.
    for (const int32_t dpi : m_pCheckOptions->CheckDPIMode) {
      // Starting at -1 means that a lookup which leaves the index untouched counts as not found.
      int index = -1;
      scanner.FindDpiModeIndex(dpi, &index);
      // The index also serves as the record number of the pass, so it has to stay below kRecords.
      if (index < 0 || index >= kRecords) {
        Line(0, "Error: CTaskAlignment: resolution %d of the list is no DPI mode of index 0 to 2 (index %d)", dpi,
             index);
        return Error(kUnknownError);
      }
    }
    passes = static_cast<int>(m_pCheckOptions->CheckDPIMode.size());
  }
  for (int i = 0; i < passes; ++i) {
    int record = 0;
    int dpi = 0;
    if (HasList()) {
      dpi = m_pCheckOptions->CheckDPIMode[static_cast<size_t>(i)];
      scanner.CIS_SelectModeForDPI(dpi);
      // The mode index becomes the record, so a resolution listed twice measures into the same
      // record and the later pass replaces the earlier values.
      scanner.FindDpiModeIndex(dpi, &record);
    }
    // The record must be chosen before the limits are set, since they are written through m_pData.
    // Without a list it is record 0.
    SelectRecord(record);
    if (m_pCheckOptions) {
      const AlignmentParamRecord& o = *m_pCheckOptions;
      if (o.LimitDPI > 0) {
        // The limits hold at the resolution the pass measures at: without a
        // list that is the last DPI mode, which Setup selects only later.
        const int measured =
            HasList() ? scanner.GetResolution() : scanner.GetDpiOfMode(std::max(scanner.GetDpiModeCount(), 1) - 1);
        // Limits are pixel counts valid at LimitDPI. With LimitDPI 300, a pass at 600 dpi gives f
        // = 2, so a stitching limit of 1.5 becomes 3.0. The cast to double keeps the ratio from
        // being cut to a whole number.
        const double f = static_cast<double>(measured) / o.LimitDPI;
        m_pData->m_dLimitStitching = f * o.LimitStitching;
        m_pData->m_dLimitAlignment = f * o.LimitAlignment;
        m_pData->m_dLimitAlignmentAmplitude = f * o.LimitAlignmentAmplitude;
      } else if (record != 0) {
        // Without LimitDPI the configured limits hold at every resolution.
        m_pData->m_dLimitStitching = m_Data[0].m_dLimitStitching;
        m_pData->m_dLimitAlignment = m_Data[0].m_dLimitAlignment;
        m_pData->m_dLimitAlignmentAmplitude = m_Data[0].m_dLimitAlignmentAmplitude;
      }
    }
    // The pass is noted before it runs, so a pass that fails is still known when results are
    // written. A dpi of 0 stands for a pass without a list.
    m_Passes.push_back({dpi, record});
    const int result = RunForResolution();
    if (result != 0)
      return result;
  }
  return 0;
}

// Carries out one complete pass on the selected record. Each stage runs only while result is still
// 0, so the first failure decides the outcome and a calibration writes nothing after a failed
// measurement.
int CTaskAlignment::RunForResolution() {
  Line(1, "CTaskAlignment::DoTaskUnsafe");
  // Reset first, so that a failure before this pass has cleared anything does not trigger a
  // restore.
  m_bCleared = false;
  int result = Setup();
  if (result == 0) {
    if (!m_strLoadScansFolder.empty()) {
      result = LoadScans();
    } else {
      Line(1, "CTaskAlignment::Scan");
      CStitchAreaScan& s = m_StitchAreaScan;
      s.m_pScanner = m_ptrScanner;
      // Two inches of pixels at the scan resolution, for example 1200 at 600 dpi.
      s.m_iBandWidth = 2 * m_iScanResolution;
      s.m_iDpi = m_iScanResolution;
      s.m_iWindowType = 2;
      s.m_iRgbLevel = 255;
      s.m_iSpeedByte = m_iScanSpeed;
      const CSheetArea& area = m_SheetInfo.RulerToSlantedLines;
      if (m_bScanFromStartOfPaper) {
        // Both branches end half an inch below the ruler-to-lines region. With top 3.0 and height
        // 10.0 this one covers 0 to 13.5 inches, the other 2.5 to 13.5.
        s.m_dWindowY = 0.0;
        s.m_dWindowHeight = area.m_dTop + area.m_dHeight + 0.5;
      } else {
        s.m_dWindowHeight = area.m_dHeight + 1.0;
        s.m_dWindowY = std::max(0.0, area.m_dTop - 0.5);
      }
      result = s.Run(false);
      m_ptrScanner->GetRealError(result);
    }
    // Loaded pictures are not saved again, as they would go out under the names they were read
    // from. The return value of SaveScan is not used, so a save that fails does not stop the pass.
    if (result == 0 && m_strLoadScansFolder.empty() && m_bSaveScans)
      SaveScan();
  }
  if (result == 0)
    result = Analyze();
  if (result == 0) {
    bool tooLarge = false;
    // The amplitude is tested in both modes and before anything is written, because an average
    // over strongly zigzagging lines is no basis for a correction. The loop runs to its end so
    // that the log names each area over the limit.
    for (int a = 0; a < m_iAreaCount; ++a) {
      const double amplitude = m_pData->m_vecAlignmentAmplitude[static_cast<size_t>(a)];
      if (amplitude > m_pData->m_dLimitAlignmentAmplitude) {
        Line(0,
             "Error: too large amplitude during stitch & alignment (too much zig zag pattern because of eccentric "
             "rollers etc.)");
        Line(0, "m_vecAlignmentAmplitude[%d] (%.1f) > m_dLimitAlignmentAmplitude (%.1f)", a, amplitude,
             m_pData->m_dLimitAlignmentAmplitude);
        tooLarge = true;
      }
    }
    if (tooLarge)
      result = Error(kAmplitudeTooLarge);
  }
  if (result == 0) {
    if (m_iMode == kModeCalibrate) {
      Line(1, "CTaskAlignment::Calibrate");
      // Only these scanner types receive the measured values. Stitching is written first, and an
      // error there skips the alignment and the flash.
      if (m_ptrScanner->IsType7Or8()) {
        result = WriteStitchValues();
        if (result == 0)
          result = WriteAlignmentValues();
      }
      if (result == 0 && m_bStoreToFlash)
        result = StoreToFlash(true);
    } else {
      result = TestLimits();
    }
  }
  // Covers a failure at whatever stage after the clearing began, including the scan, the analysis,
  // the writes and the flash store.
  if (result != 0 && m_bCleared)
    RestoreStoredCalibration();
  return result;
}

// Reads stitch values and alignment mode by mode, selecting the mode before each read. At least
// one mode is assumed even if the scanner reports none.
int CTaskAlignment::ReadStoredCalibration() {
  CScanner& scanner = *m_ptrScanner;
  m_Stored.clear();
  const int modes = std::max(1, scanner.GetDpiModeCount());
  for (int i = 0; i < modes; ++i) {
    StoredCalibration stored;
    stored.dpi = scanner.GetDpiOfMode(i);
    int result = scanner.WriteDpiMode(stored.dpi);
    scanner.GetRealError(result);
    if (result == 0) {
      result = scanner.GetStitchValues(stored.stitch);
      scanner.GetRealError(result);
    }
    if (result == 0) {
      result = scanner.ReadBuffer34(stored.alignment);
      scanner.GetRealError(result);
    }
    if (result != 0) {
      Line(0, "Error: CTaskAlignment::Setup: the stored calibration of %d dpi could not be read", stored.dpi);
      // A partial list is dropped, so m_Stored holds either every mode or nothing. Setup walks
      // this list when clearing, and the restore walks it again.
      m_Stored.clear();
      return result;
    }
    m_Stored.push_back(stored);
  }
  return 0;
}

// Writes back mode by mode and returns nothing, so the error that failed the pass stays the
// result. A mode that cannot be restored is logged and the loop goes on with the next one.
void CTaskAlignment::RestoreStoredCalibration() {
  CScanner& scanner = *m_ptrScanner;
  Line(0, "CTaskAlignment: the pass failed, the stitch values and alignments it cleared are written back");
  for (const StoredCalibration& stored : m_Stored) {
    int result = scanner.WriteDpiMode(stored.dpi);
    scanner.GetRealError(result);
    if (result == 0)
      result = scanner.SetStitchValues(stored.stitch);
    if (result == 0)
      result = scanner.SetCISAlignment(stored.alignment, false, true);
    if (result != 0)
      Line(0, "Error: CTaskAlignment: restoring the calibration of %d dpi failed (%d)", stored.dpi, result);
  }
  // The flag is dropped once the restore has been attempted, so it is not taken for a pending one
  // later.
  m_bCleared = false;
}

// Prepares the scanner and the record for one pass. In check mode it leaves the stored calibration
// as it is; in calibrate mode it saves the calibration and then sets it to zero, so that the scan
// shows the uncorrected offsets.
int CTaskAlignment::Setup() {
  Line(1, "CTaskAlignment::Setup");
  CScanner& scanner = *m_ptrScanner;
  CStitchAreaScan& s = m_StitchAreaScan;
  s.m_bSavePictures = false;
  s.m_bReloadPaper = false;
  int result = 0;
  // Bit 0 of this inquiry byte decides whether buffer 233 is used at all. A check reads it to
  // explain the measured values later, while a calibration calls the write instead.
  if ((scanner.InquiryPages().GetUInt8(PageC1, 124, 0) & 1) != 0) {
    if (m_iMode == kModeCheck) {
      char first[7] = {};
      char second[7] = {};
      result = scanner.ReadBuffer233(first, second);
      if (result != 0)
        return result;
      for (int i = 0; i < 7; ++i) {
        // The cast makes the sign independent of how the platform treats plain char: a byte of
        // 0xFE becomes -2, not 254.
        m_pData->m_SemiLive[i][0] = static_cast<int8_t>(first[i]);
        m_pData->m_SemiLive[i][1] = static_cast<int8_t>(second[i]);
      }
    } else {
      result = scanner.WriteBuffer233();
      if (result != 0)
        return result;
    }
  }
  // Cameras meet at one seam fewer than their number, so five cameras give four areas. The clamp
  // covers a count of 0 and keeps the areas within the fixed arrays of seven.
  m_iAreaCount = std::clamp(scanner.GetCameraCount() - 1, 0, kMaxAreas);
  // With a list DoTaskUnsafe has already selected the mode, so its resolution is only read back.
  // Otherwise the last DPI mode is selected here.
  if (HasList()) {
    m_iScanResolution = scanner.GetResolution();
  } else {
    const int modes = scanner.GetDpiModeCount();
    m_iScanResolution = scanner.GetDpiOfMode(std::max(modes, 1) - 1);
    if (modes > 1) {
      result = scanner.WriteDpiMode(m_iScanResolution);
      scanner.GetRealError(result);
      if (result != 0)
        return result;
    }
  }
  scanner.EnableAllCalculations(true);
  if (scanner.IsType7Or8()) {
    // A stop during the paper wait ends the pass here, before a calibration has cleared anything.
    if (const int stop = scanner.PaperWaitStop(scanner.SelectCorrectionTable(0)); stop != 0)
      return stop;
  }
  // When the scan starts at the paper edge, the strip holds extra paper above the pattern. With
  // top 3.0 the offset is 2.5 inches, so at 600 dpi FindHorizontalLine starts at row 1500.
  m_dPatternStartOffset = m_bScanFromStartOfPaper ? std::max(0.0, m_SheetInfo.RulerToSlantedLines.m_dTop - 0.5) : 0.0;
  m_pData->Reset(m_iAreaCount);
  if (m_iMode != kModeCalibrate)
    return 0;

  // What the scanner holds is kept so that a pass that fails after the
  // clearing leaves the scanner as it found it.
  result = ReadStoredCalibration();
  if (result != 0)
    return result;
  // Set before the first write, so that a clearing that breaks off halfway is also undone.
  m_bCleared = true;
  const int zeros[7] = {};
  // Stored values apply per mode, so each one is selected before it is cleared. The walk goes
  // upwards and ends on the last mode, which is the one the scan is taken in; another order would
  // have to select it again.
  for (const StoredCalibration& stored : m_Stored) {
    result = scanner.WriteDpiMode(stored.dpi);
    scanner.GetRealError(result);
    if (result == 0)
      result = scanner.SetStitchValues(zeros);
    if (result != 0)
      return result;
  }
  const double none[7] = {};
  for (const StoredCalibration& stored : m_Stored) {
    result = scanner.WriteDpiMode(stored.dpi);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    result = scanner.SetCISAlignment(none, false);
    if (result != 0)
      return AsResult(result);
  }
  return 0;
}

// Only the first picture is asked for; callers still check the individual pictures they use.
bool CTaskAlignment::PicturesPresent() const { return m_StitchAreaScan.GetPicture(0) != nullptr; }

// Area 0 gives StitchArea_AB.tif, or StitchArea_AB_Corrected.tif for the corrected picture.
// SaveScan and LoadScans both take their names from here and must keep agreeing.
std::string CTaskAlignment::GetStitchAreaFileName(int area, bool corrected) {
  std::string name = "StitchArea_";
  name += First(area);
  name += Second(area);
  if (corrected)
    name += "_Corrected";
  return name + ".tif";
}

int CTaskAlignment::SaveScan() {
  Line(1, "CTaskAlignment::SaveScan");
  if (!PicturesPresent())
    return Error(kPictureNull);
  for (int a = 0; a < m_iAreaCount; ++a) {
    const CPicture* p = m_StitchAreaScan.GetPicture(a);
    if (p == nullptr)
      return Error(kPictureNull);
    // Stops at the first missing or too short strip; files of the areas before it have been
    // written by then.
    if (p->m_iHeight <= 10)
      return Error(kPictureShort);
    SavePictureAsTiff(GetStitchAreaFileName(a, false), *p);
  }
  return 0;
}

int CTaskAlignment::LoadScans() {
  if (!PicturesPresent()) {
    // The nothrow form yields null instead of an exception, which the check below turns into an
    // error code. Pictures from an earlier pass are reused.
    m_StitchAreaScan.m_pAreaPictures.reset(new (std::nothrow) CPicture[CStitchAreaScan::kPictureCount]);
    if (!PicturesPresent())
      return Error(kNoPictureBuffer);
  }
  for (int a = 0; a < m_iAreaCount; ++a) {
    const int result = LoadPictureFromTiff(GetStitchAreaFileName(a, false), *m_StitchAreaScan.GetPicture(a));
    if (result != 0)
      return result;
  }
  return 0;
}

int CTaskAlignment::Analyze() {
  Line(1, "CTaskAlignment::Analyze");
  if (!PicturesPresent())
    return Error(kPictureNull);
  // The list of rows is only put together when the log level would show it.
  const bool listLines = m_ptrLogger->GetLogLevel() > 1;
  for (int a = 0; a < m_iAreaCount; ++a) {
    if (!Usable(m_StitchAreaScan.GetPicture(a)))
      return Error(kPictureNull);
    int result = 0;
    for (int side = 0; side < 2 && result == 0; ++side)
      result = FindHorizontalLine(a, side);
    for (int side = 0; side < 2 && result == 0; ++side)
      result = FindCmTicks(a, side);
    // Needs the ticks of both sides, and must come before the alignment lines, because a
    // calibration moves the left search column by the stitching found here.
    if (result == 0)
      result = CalculateStitching(a);
    for (int side = 0; side < 2 && result == 0; ++side) {
      result = FindAlignmentLines(a, side);
      if (result == 0 && listLines) {
        std::string text;
        char head[64];
        std::snprintf(head, sizeof head, "Alignment Lines\t%c%c\t%s\t", First(a), Second(a), SideName(side));
        text = head;
        for (const double row : m_pData->m_AlignmentLines[static_cast<size_t>(a)][static_cast<size_t>(side)]) {
          char value[48];
          std::snprintf(value, sizeof value, "%f\t", row);
          text += value;
        }
        m_ptrLogger->WriteLine(2, LogNoTimeStamp, text.c_str());
      }
    }
    if (result == 0)
      result = CalculateAlignment(a);
    if (result != 0)
      return result;
  }
  // The measurement is complete at this point, so trouble with the corrected pictures does not
  // change its result.
  if (m_bSaveCorrectedScans)
    SaveCorrectedScans();
  return 0;
}

// Finds the horizontal line beside the seam on one camera's side and stores its centre with
// sub-pixel precision. The centre is the reference row for the ticks above it and the slanted
// lines below it, and also enters the alignment itself.
int CTaskAlignment::FindHorizontalLine(int area, int side) {
  CPicture* p = m_StitchAreaScan.GetPicture(area);
  if (!Usable(p))
    return Error(kPictureNull);
  const auto fail = [&](const char* text) {
    Line(0, "%s", text);
    return Error(kNoHorizontalLine);
  };
  const char* kNoLine = "Error: unable to find horizontal line during stitch & alignment";
  const int res = p->m_iResolution;
  // B is the width of the left camera's part, and thus the first column of the right camera.
  const int B = p->PixCameras(area);
  const int H = p->m_iHeight;
  const int W = (3 * res) / 4;
  // The search window is about three quarters of an inch wide and ends at the seam. At 600 dpi W
  // is 450, giving columns B - 451 to B - 1 on the left and B to B + 450 on the right.
  const int left = side == kAlignmentSideLeft ? B - W - 1 : B;
  const int right = side == kAlignmentSideLeft ? B - 1 : B + W;
  const int top = static_cast<int>(res * m_dPatternStartOffset);
  const int bottom = H - 1;
  if (left < 0 || right >= p->m_iWidth || top < 0 || top > bottom)
    return fail(kNoLine);
  std::array<uint8_t, 3> levels{};
  if (!p->GetChannelLevels(left, right, top, bottom, 0.01, 0.1, 0.25, false, levels))
    return fail(kNoLine);
  const uint8_t level = levels[0];
  const std::array<uint8_t, 3> band = {level, level, level};
  // A white stretch is located first and the line is searched from there down, so dark rows above
  // the white are not taken for the line.
  const int white = p->FindEdgePosition(left, right, top, bottom, band, 1, std::max(res / 5, 1), 0.95);
  if (white < 0)
    return fail(kNoLine);
  Line(2, "White Line\t%c%c\t%s\t%i", First(area), Second(area), SideName(side), white);
  const int line = p->FindEdgePosition(left, right, white, bottom, band, 0, 1, 0.95);
  if (line < 0)
    return fail(kNoLine);
  if (m_SheetInfo.RulerToSlantedLines.m_dHeight > kLongSheetInches && line > H / 2)
    return fail(kNoLine);
  Line(2, "Horizontal Line\t%c%c\t%s\t%i", First(area), Second(area), SideName(side), line);
  // Ten columns close to the seam are averaged: B - 11 to B - 2 on the left, B to B + 9 on the
  // right. One column without a centre fails the whole step, so the sum always covers ten.
  const int firstColumn = side == kAlignmentSideLeft ? B - 11 : B;
  double sum = 0.0;
  for (int c = firstColumn; c < firstColumn + 10; ++c) {
    double centre = 0.0;
    if (c < 0 || c >= p->m_iWidth || !p->FindCenterOfHorizontalLine(c, line - 10, H - 1, level, 0, centre))
      return fail("Error: unable to find center of horizontal line during stitch & alignment");
    sum += centre;
  }
  const double centre = sum / 10.0;
  m_pData->m_HorizontalLineCenter[static_cast<size_t>(area)][static_cast<size_t>(side)] = centre;
  Line(2, "Horizontal Line Center\t%c%c\t%s\t%.2f", First(area), Second(area), SideName(side), centre);
  return 0;
}

// Walks along the ruler on one camera's side, picks out the centimetre ticks by their length and
// stores their mean column positions in ascending order. Shorter ticks are stepped over.
int CTaskAlignment::FindCmTicks(int area, int side) {
  CPicture* p = m_StitchAreaScan.GetPicture(area);
  if (!Usable(p))
    return Error(kPictureNull);
  std::vector<double>& ticks = m_pData->m_CmTicks[static_cast<size_t>(area)][static_cast<size_t>(side)];
  ticks.clear();
  if (p->m_iHeight <= 10)
    return Error(kPictureShort);
  const int res = p->m_iResolution;
  const int threshold = p->GetThresholdOfColumns(0, std::min(50, p->m_iWidth - 1), 75.0, 5.0);
  const double lineCentre = m_pData->m_HorizontalLineCenter[static_cast<size_t>(area)][static_cast<size_t>(side)];
  // The walk starts 5 mm above the line centre. At 600 dpi that is about 118 rows, so a centre of
  // 2000 gives row 1882.
  int r = static_cast<int>(lineCentre - res * 5 / 25.4 + 0.5);
  const int B = p->PixCameras(area);
  const int first = side == kAlignmentSideLeft ? 0 : B;
  const int last = side == kAlignmentSideLeft ? B - 1 : B + p->PixCameras(area + 1) - 1;
  // Very low resolutions would give bands and steps of no pixel.
  const int m = std::max(res / 100, 1);
  // At 600 dpi this makes a band of 6 rows starting 3 above r, with A = 12 columns and about 236.2
  // pixels to the centimetre.
  const int half = res / 200;
  const int A = std::max(res / 50, 1);
  const double centimetre = res / 2.54;
  int c = first;
  while (c < last) {
    // If the current column is dark within the band, the position moves one column on, so the
    // search does not begin on the tick it stands on.
    for (int y = r - half; y < r - half + m; ++y) {
      const int v = PixelAt(*p, c, y);
      if (v >= 0 && v < threshold) {
        ++c;
        break;
      }
    }
    int t = 0;
    const int start = c == first ? c : c + 2;
    // Finding no further tick before the edge of the camera is the normal end of the walk, not an
    // error; the count is judged after the loop.
    if (!p->FindVerticalLineAtPixelRow(r - half, start, m, threshold, 0, t) || t <= 0 || t >= last)
      break;
    c = t;
    Line(3, "Tick\t%c%c\t%s\t%i", First(area), Second(area), SideName(side), t);
    int upX = 0, upY = 0, downX = 0, downY = 0;
    if (!p->FollowDarkLineUp(t, r, threshold, upX, upY) || !p->FollowDarkLineDown(t, r, threshold, downX, downY))
      return Error(kTickNotFollowed);
    const int length = downY - upY;
    const int middle = (downY + upY) / 2;
    // The row follows the middle of the tick when it lies within a 25th of an inch, 24 rows at 600
    // dpi. This keeps a slightly skewed ruler in view, while a larger jump is ignored.
    if (std::abs(r - middle) < res / 25)
      r = middle;
    // Accepts lengths of about 4.1 to 6.1 mm, which is 96 to 144 rows at 600 dpi. Other marks are
    // passed over without an error.
    if (length >= 4 * res / 25 && length <= 6 * res / 25) {
      Line(2, "CM Tick\t%c%c\t%s\t%i", First(area), Second(area), SideName(side), t);
      double sum = 0.0;
      int n = 0;
      // The centre is taken in each row of the tick and averaged, which evens out rough edges and
      // gives a fraction of a pixel. Rows without a centre are left out of the mean.
      for (int y = upY; y < downY; ++y) {
        double centre = 0.0;
        if (p->FindCenterOfVerticalLine(y, std::max(0, c - A), std::min(p->m_iWidth - 1, c + A),
                                        static_cast<uint8_t>(std::clamp(threshold, 0, 255)), 0, 0, 0, centre)) {
          sum += centre;
          ++n;
        }
      }
      if (n > 0) {
        const double mean = sum / n;
        // A tick within A columns of either edge may be cut off, so it is not stored. The walk
        // still continues from it.
        if (mean > first + A && mean < last - A) {
          ticks.push_back(mean);
          Line(2, "Average CM Tick\t%c%c\t%s\t%f", First(area), Second(area), SideName(side), mean);
        }
        // Jumps most of the way to the next centimetre tick: at 600 dpi 192 columns here and 12
        // more below, out of about 236.
        c = static_cast<int>(mean) + 16 * A;
      }
      const size_t k = ticks.size();
      // The newest two ticks must be a centimetre apart within a tenth, roughly 213 to 260 pixels
      // at 600 dpi. A missed or false tick would otherwise distort the stitching.
      if (k >= 2 && std::fabs(ticks[k - 1] - ticks[k - 2] - centimetre) > centimetre / 10.0) {
        Line(1, "Error: CTaskAlignment::FindCmTicks Distance error");
        return Error(kTickDistance);
      }
    }
    // Moves forward even when the tick was rejected, so the loop comes to an end.
    c += A;
  }
  // CalculateStitching derives the pixel size of a centimetre from two neighbouring ticks, so a
  // single one is not enough.
  if (ticks.size() < 2)
    return Error(kTooFewTicks);
  return 0;
}

// Compares the ruler distance across the seam with whole centimetres. Positive values mean that
// the cameras overlap, negative ones that columns are missing between them.
int CTaskAlignment::CalculateStitching(int area) {
  const CPicture* p = m_StitchAreaScan.GetPicture(area);
  const auto& sides = m_pData->m_CmTicks[static_cast<size_t>(area)];
  const std::vector<double>& L = sides[0];
  const std::vector<double>& R = sides[1];
  if (L.size() < 2 || R.size() < 2 || p == nullptr)
    return Error(kTooFewTicks);
  const double B = p->PixCameras(area);
  const double lLast = L[L.size() - 1];
  const double lPrev = L[L.size() - 2];
  // h is the part from the last left tick to the seam and l the part from the seam to the first
  // right tick, both in centimetres of their own camera's scale. With B 1000, left ticks 664 and
  // 900 and right ticks 1148 and 1384, h is 0.424, l is 0.627 and o is 1.051.
  const double h = (B - lLast) / (lLast - lPrev);
  const double l = (R[0] - B) / (R[1] - R[0]);
  const double o = l + h;
  Line(2, "Stitching\t%c%c\tcentimetres %f", First(area), Second(area), o);
  // The finite check catches a division by a zero tick distance; the bound rejects a gap of more
  // than about two centimetres, where the ticks cannot be matched reliably.
  if (!std::isfinite(o) || std::fabs(o) > 2.05)
    return Error(kStitchTooLarge);
  double t = o;
  // Takes off whole centimetres until the remainder is below a half: 1.051 leaves 0.051, while 1.6
  // leaves -0.4, so the nearest whole number counts.
  while (t >= 0.5)
    t -= 1.0;
  double stitching = 0.0;
  // The remainder is shared between the sides in proportion to l and h and turned into pixels with
  // each side's tick distance. In the example both distances are 236, so 0.051 centimetres become
  // 12 pixels. The test above avoids dividing by zero.
  if (o != 0.0)
    stitching = t * l / o * (R[1] - R[0]) + t * h / o * (lLast - lPrev);
  m_pData->m_vecStitching[static_cast<size_t>(area)] = stitching;
  Line(2, "Stitching\t%c%c\t%.2f", First(area), Second(area), stitching);
  return 0;
}

// Collects the centre rows of the slanted lines where they cross one column next to the seam. It
// returns 0 even when it finds none; CalculateAlignment then reports the shortage.
int CTaskAlignment::FindAlignmentLines(int area, int side) {
  CPicture* p = m_StitchAreaScan.GetPicture(area);
  std::vector<double>& lines = m_pData->m_AlignmentLines[static_cast<size_t>(area)][static_cast<size_t>(side)];
  lines.clear();
  if (!Usable(p))
    return 0;
  const int res = p->m_iResolution;
  const int B = p->PixCameras(area);
  const int H = p->m_iHeight;
  int column = side == kAlignmentSideLeft ? B - 1 : B;
  int negative = 0;
  // In a calibration the columns are chosen as they will meet after the stitching correction. An
  // overlap of 12 moves the left column from B - 1 to B - 13. For a gap the left camera has no
  // column further on, so the rows are corrected instead.
  if (m_iMode == kModeCalibrate && side == kAlignmentSideLeft) {
    const int s = RoundHalfAway(m_pData->m_vecStitching[static_cast<size_t>(area)]);
    if (s >= 0)
      column -= s;
    else
      negative = s;
  }
  Line(2, "Search Column\t%c%c\t%s\t%i", First(area), Second(area), SideName(side), column);
  Line(2, "Negative Stitching Correction\t%c%c\t%s\t%i", First(area), Second(area), SideName(side), negative);
  if (column < 0 || column >= p->m_iWidth)
    return 0;
  const int threshold = p->GetThresholdOfColumns(column, column, 75.0, 5.0);
  const auto level = static_cast<uint8_t>(std::clamp(threshold, 0, 255));
  const double lineCentre = m_pData->m_HorizontalLineCenter[static_cast<size_t>(area)][static_cast<size_t>(side)];
  // Begins about 1 mm below the centre of the horizontal line, so that this line is not collected
  // itself.
  int row = static_cast<int>(res / 25.4 + lineCentre + 0.5);
  double previous = -1.0;
  double centre = 0.0;
  while (row >= 0 && row < H - 1 && p->FindCenterOfHorizontalLine(column, row, H - 1, level, 0, centre)) {
    // A gap of more than a fifth of an inch, 120 rows at 600 dpi, means the group of lines has
    // ended; whatever follows is not part of it.
    if (previous > 0 && centre - previous > 0.2 * res)
      break;
    const double width = p->m_dLineWidth;
    // Only widths from 0.01 to 0.03 inch count as lines, which is 6 to 18 rows at 600 dpi. Specks
    // and broad marks fall outside.
    if (width >= 0.01 * res && width <= 0.03 * res) {
      // A gap of 3 columns has negative = -3 and adds 3 rows, counting one column as one row along
      // the slanted line. The gap test keeps the uncorrected centre, since it compares positions
      // in the picture.
      lines.push_back(centre - negative);
      previous = centre;
      // Skips 0.05 inch past the centre to leave the line. The minimum of one row guarantees
      // progress.
      row = std::max(row + 1, static_cast<int>(centre + 0.05 * res));
    } else {
      // For a mark of the wrong width the rows are followed down to the first bright one, so the
      // rest of the same mark is not measured again.
      int y = static_cast<int>(centre + 0.5);
      while (y < H) {
        const int v = PixelAt(*p, column, y);
        if (v < 0 || v >= threshold)
          break;
        ++y;
      }
      row = std::max(row + 1, y + 2);
    }
  }
  return 0;
}

// Pairs the slanted lines of both sides and averages their row differences with that of the
// horizontal line. The result is positive when the right camera shows the pattern lower than the
// left.
int CTaskAlignment::CalculateAlignment(int area) {
  const auto a = static_cast<size_t>(area);
  const std::vector<double>& L = m_pData->m_AlignmentLines[a][0];
  const std::vector<double>& R = m_pData->m_AlignmentLines[a][1];
  if (L.size() < 2 || R.size() < 2) {
    // The pairing compares the first two lines of each side.
    Line(0, "Error: CTaskAlignment: stitch area %c%c has %d left and %d right alignment lines, two each needed",
         First(area), Second(area), static_cast<int>(L.size()), static_cast<int>(R.size()));
    return Error(kNoHorizontalLine);
  }
  const double d = m_pData->m_HorizontalLineCenter[a][1] - m_pData->m_HorizontalLineCenter[a][0];
  // The search columns are one apart and a slanted line drops one row per column, so 1 is taken
  // off each difference before it is compared with d.
  const double e0 = std::fabs(d - (R[0] - L[0] - 1));
  const double eR = std::fabs(d - (R[1] - L[0] - 1));
  const double eL = std::fabs(d - (R[0] - L[1] - 1));
  int offsetLeft = 0;
  int offsetRight = 0;
  // One side may have caught a line that the other missed at the top. With d = 2, left rows 100
  // and 160 and right rows 43 and 103, e0 is 60, eR is 0 and eL is 120, so the first left line is
  // paired with the second right one.
  if (e0 > eR && eL > eR)
    offsetLeft = 1;
  else if (e0 > eL)
    offsetRight = 1;
  Line(2, "Offset Left\t%c%c\t%i", First(area), Second(area), offsetLeft);
  Line(2, "Offset Right\t%c%c\t%i", First(area), Second(area), offsetRight);
  // Counts the pairs left after skipping a line on one side. Both sides have at least two lines,
  // so n is at least 1.
  const int n = std::min(static_cast<int>(L.size()) - offsetRight, static_cast<int>(R.size()) - offsetLeft);
  std::vector<double>& differences = m_pData->m_Differences[a];
  differences.clear();
  for (int k = 0; k < n; ++k)
    differences.push_back(R[static_cast<size_t>(k + offsetLeft)] - L[static_cast<size_t>(k + offsetRight)] - 1);
  // The horizontal line counts as one more measurement, hence the divisor n + 1. Differences of 1,
  // 2 and 4 with d = 1 give an alignment of 2 and an amplitude of 3.
  differences.push_back(d);
  double sum = 0.0;
  for (const double v : differences)
    sum += v;
  m_pData->m_vecAlignment[a] = sum / (n + 1);
  const auto [low, high] = std::minmax_element(differences.begin(), differences.end());
  m_pData->m_vecAlignmentAmplitude[a] = *high - *low;
  Line(2, "Alignment\t%c%c\t%.2f\tAmplitude\t%.2f", First(area), Second(area), m_pData->m_vecAlignment[a],
       m_pData->m_vecAlignmentAmplitude[a]);
  return 0;
}

// Carries the stitching measured at one resolution over to every DPI mode, adding it to what the
// scanner holds. Setup has set those values to zero in a calibration.
int CTaskAlignment::WriteStitchValues() {
  CScanner& scanner = *m_ptrScanner;
  const int modes = std::max(1, scanner.GetDpiModeCount());
  for (int i = 0; i < modes; ++i) {
    const int dpi = scanner.GetDpiOfMode(i);
    int result = SelectMode(scanner, dpi);
    if (result != 0)
      return result;
    int values[7] = {};
    result = scanner.GetStitchValues(values);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    // Scaled first and rounded afterwards: 12 pixels at 600 dpi become 6 at 300. Entries beyond
    // the area count keep the values just read.
    for (int j = 0; j < m_iAreaCount; ++j)
      values[j] += RoundHalfAway(m_pData->m_vecStitching[static_cast<size_t>(j)] * dpi / m_iScanResolution);
    if (scanner.SetStitchValues(values) != 0) {
      Line(0, "Error: Saved truncated iStitchValues");
      return Error(kStitchTruncated);
    }
  }
  return 0;
}

// Does the same for the alignment, but with the sign reversed, as the correction has to counter
// the measured offset.
int CTaskAlignment::WriteAlignmentValues() {
  CScanner& scanner = *m_ptrScanner;
  const int modes = std::max(1, scanner.GetDpiModeCount());
  for (int i = 0; i < modes; ++i) {
    const int dpi = scanner.GetDpiOfMode(i);
    int result = SelectMode(scanner, dpi);
    if (result != 0)
      return result;
    double values[7] = {};
    // The values stay fractional: 3 rows at 600 dpi become -1.5 at 300. Entries beyond the area
    // count are written as 0.
    for (int j = 0; j < m_iAreaCount; ++j)
      values[j] = -(m_pData->m_vecAlignment[static_cast<size_t>(j)] * dpi / m_iScanResolution);
    result = scanner.SetCISAlignment(values, true);
    if (result != 0)
      return AsResult(result);
  }
  return 0;
}

// Looks at every area before deciding, so the help mask marks each failed seam and not just the
// first.
int CTaskAlignment::TestLimits() {
  Line(1, "CTaskAlignment::TestLimits");
  m_HelpMask = 0;
  m_strErrorText.clear();
  int stitchingFailures = 0;
  int alignmentFailures = 0;
  for (int a = 0; a < m_iAreaCount; ++a) {
    const auto i = static_cast<size_t>(a);
    // The sign does not matter, and a value equal to the limit still passes.
    if (std::fabs(m_pData->m_vecStitching[i]) > m_pData->m_dLimitStitching) {
      ++stitchingFailures;
      SetHelpMaskStitchAreaFailed(a);
    }
    if (std::fabs(m_pData->m_vecAlignment[i]) > m_pData->m_dLimitAlignment) {
      ++alignmentFailures;
      SetHelpMaskStitchAreaFailed(a);
    }
    if (std::fabs(m_pData->m_vecAlignmentAmplitude[i]) > m_pData->m_dLimitAlignmentAmplitude)
      SetHelpMaskStitchAreaFailed(a);
  }
  // Stitching takes precedence when both kinds of failure occur, since only one error can be
  // returned.
  if (stitchingFailures > 0)
    return Error(kStitchingFailed);
  if (alignmentFailures > 0)
    return Error(kAlignmentFailed);
  return 0;
}

// Joins the two halves of a strip as they would look after correction, with e as the rounded
// stitching and f as the rounded alignment. The output is gray even for a colour source. It
// returns false without a picture when the source is unsuitable or the shifts leave nothing over.
bool CTaskAlignment::BuildCorrectedPicture(const CPicture& source, int e, int f, CPicture& target) {
  if (!(source.IsGray() || source.IsRGB()) || !source.HoldsPicture())
    return false;
  const int w = source.m_iWidth;
  const int H = source.m_iHeight;
  // An overlap is cut from the left half, a gap is filled with gray. For a width of 1200, e = 12
  // gives 588 + 600 columns, while e = -12 gives 600 + 12 + 600.
  const int leftCount = w / 2 - std::max(e, 0);
  const int fill = std::max(-e, 0);
  const int rightCount = w - w / 2;
  // Computed in 64 bits so that extreme shifts cannot overflow before the range check below.
  const int64_t outWidth = static_cast<int64_t>(w) - e;
  const int64_t outHeight = static_cast<int64_t>(H) - std::abs(static_cast<int64_t>(f));
  if (outWidth <= 0 || outHeight <= 0 || leftCount < 0 || outWidth > 1 << 20)
    return false;
  const int ow = static_cast<int>(outWidth);
  const int oh = static_cast<int>(outHeight);
  // A target that already has the right form and size keeps its buffer.
  const bool reuse = target.IsGray() && target.m_iWidth == ow && target.m_iHeight == oh && target.HoldsPicture();
  if (!reuse && !target.CreateFilled(std::max(source.m_iResolution, 1), ow, oh, PIC_GRAY, 128, 128, 128))
    return false;
  target.m_iResolution = source.m_iResolution;
  // Only one side is shifted. With f = 3 output row 0 joins left row 0 with right row 3, and the
  // output is 3 rows shorter, so neither side reads past its last row.
  const int leftShift = std::max(-f, 0);
  const int rightShift = std::max(f, 0);
  const int64_t bpp = source.GetBytesPerPixel();
  const uint8_t* in = source.m_Buffer;
  for (int y = 0; y < oh; ++y) {
    uint8_t* out = target.m_Buffer + static_cast<int64_t>(y) * ow;
    const uint8_t* left = in + static_cast<int64_t>(y + leftShift) * w * bpp;
    const uint8_t* right = in + (static_cast<int64_t>(y + rightShift) * w + w / 2) * bpp;
    if (bpp == 1) {
      std::memcpy(out, left, static_cast<size_t>(leftCount));
      std::memset(out + leftCount, 128, static_cast<size_t>(fill));
      std::memcpy(out + leftCount + fill, right, static_cast<size_t>(rightCount));
    } else {
      // From a colour source the first channel alone is copied, the same one the measurement
      // reads.
      for (int x = 0; x < leftCount; ++x)
        out[x] = left[x * bpp];
      std::memset(out + leftCount, 128, static_cast<size_t>(fill));
      for (int x = 0; x < rightCount; ++x)
        out[leftCount + fill + x] = right[x * bpp];
    }
  }
  return true;
}

int CTaskAlignment::SaveCorrectedScan(const std::string& name, int area) {
  const CPicture* source = m_StitchAreaScan.GetPicture(area);
  if (source == nullptr)
    return Error(kPictureNull);
  const auto i = static_cast<size_t>(area);
  const int e = RoundHalfAway(m_pData->m_vecStitching[i]);
  const int f = RoundHalfAway(m_pData->m_vecAlignment[i]);
  CPicture corrected;
  // A picture that cannot be built is left out and not counted as an error.
  if (!BuildCorrectedPicture(*source, e, f, corrected))
    return 0;
  // The counts are cleared before the two cameras of this area get theirs. For a source of 1200
  // and an output of 1188 columns they are 588 and 600, which add up to the new width.
  for (int c = 0; c < 8; ++c)
    corrected.SetCameraPixels(c, 0);
  corrected.SetCameraPixels(area, corrected.m_iWidth - (source->m_iWidth - source->m_iWidth / 2));
  corrected.SetCameraPixels(area + 1, source->m_iWidth - source->m_iWidth / 2);
  return SavePictureAsTiff(name, corrected);
}

int CTaskAlignment::SaveCorrectedScans() {
  if (!PicturesPresent())
    return Error(kPictureNull);
  for (int a = 0; a < m_iAreaCount; ++a) {
    const CPicture* p = m_StitchAreaScan.GetPicture(a);
    if (p == nullptr)
      return Error(kPictureNull);
    if (p->m_iHeight <= 10)
      return Error(kPictureShort);
    // The return value is not used, so a file that fails does not keep the following areas from
    // being saved.
    SaveCorrectedScan(GetStitchAreaFileName(a, true), a);
  }
  return 0;
}

// Writes one line per area under prefix, key and seam letters, such as
// 600DPI_StitchingCorrection_AB.
void CTaskAlignment::WriteAreaValues(const std::string& key, const std::vector<double>& values, double limit,
                                     bool showLimit) {
  if (m_ptrResultStore == nullptr)
    return;
  for (int a = 0; a < m_iAreaCount && a < static_cast<int>(values.size()); ++a) {
    const double v = values[static_cast<size_t>(a)];
    std::string text = Fixed2(v);
    // The verdict compares the unrounded value: 2.004 against a limit of 2 is printed as 2.00 and
    // still reads Failed. Equality is OK, as in TestLimits.
    if (showLimit)
      text += "\t(<=" + Fixed2(limit) + ") " + (limit >= std::fabs(v) ? "OK" : "Failed");
    std::string name = m_strKeyPrefix + key;
    name += First(a);
    name += Second(a);
    m_ptrResultStore->SetValue(m_strSection, name, text);
  }
}

void CTaskAlignment::WriteResults() {
  const bool check = m_iMode == kModeCheck;
  const AlignmentData& d = *m_pData;
  WriteAreaValues("StitchingCorrection_", d.m_vecStitching, d.m_dLimitStitching, check);
  WriteAreaValues("AlignmentCorrection_", d.m_vecAlignment, d.m_dLimitAlignment, check);
  // The amplitude shows its limit in both modes, because it can fail a calibration as well.
  WriteAreaValues("AlignmentAmplitude__", d.m_vecAlignmentAmplitude, d.m_dLimitAlignmentAmplitude, true);
  if (m_ptrResultStore == nullptr)
    return;
  if (check) {
    if (m_ptrScanner != nullptr && m_ptrScanner->IsOpen() && m_ptrScanner->IsType7Or8()) {
      std::vector<double> stitching(d.m_vecStitching.size());
      std::vector<double> alignment(d.m_vecAlignment.size());
      for (size_t i = 0; i < stitching.size() && i < 7; ++i) {
        // Takes the values Setup read from buffer 233 back out of the measurement. With an
        // alignment of 1.5 and the pair 2 and -1, the result is 1.5 - 2 + 1 = 0.5.
        stitching[i] = d.m_vecStitching[i] + d.m_SemiLive[i][1];
        alignment[i] = d.m_vecAlignment[i] - d.m_SemiLive[i][0] - d.m_SemiLive[i][1];
      }
      WriteAreaValues("StitchingWithoutSemiLiveCorrection_", stitching, 0.0, false);
      WriteAreaValues("AlignmentWithoutSemiLiveCorrection_", alignment, 0.0, false);
    }
    m_ptrResultStore->WriteDouble(m_strSection, m_strKeyPrefix + "LimitStitching", d.m_dLimitStitching);
    m_ptrResultStore->WriteDouble(m_strSection, m_strKeyPrefix + "LimitAlignment", d.m_dLimitAlignment);
  }
  m_ptrResultStore->WriteDouble(m_strSection, m_strKeyPrefix + "LimitAlignmentAmplitude",
                                d.m_dLimitAlignmentAmplitude);
}

void CTaskAlignment::SaveResultSpecial() {
  // SelectRecord moves m_pData, so the current record is remembered and put back at the end.
  AlignmentData* const kept = m_pData;
  for (const Pass& pass : m_Passes) {
    SelectRecord(pass.record);
    char prefix[32];
    // A pass without a list carries dpi 0 and is named after the resolution it was scanned at. The
    // prefix keeps the keys of several passes apart in the same section.
    std::snprintf(prefix, sizeof prefix, "%dDPI_", pass.dpi > 0 ? pass.dpi : m_iScanResolution);
    m_strKeyPrefix = prefix;
    WriteResults();
  }
  m_strKeyPrefix.clear();
  m_pData = kept;
}

// Copies one record into the database fields of its DPI index. With another kind of database
// record, or none, the cast gives null and nothing is written.
void CTaskAlignment::WriteDatabaseFields(int dpiIndex) {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr || dpiIndex < 0 || dpiIndex >= kRecords)
    return;
  const AlignmentData& d = m_Data[dpiIndex];
  const auto fields = [&](int firstId, int largestId, const std::vector<double>& values) {
    // Only the first four areas have fields of their own, so the third alignment value goes to
    // 103. The largest value below is taken over all areas, which lets a later seam still show up.
    for (size_t a = 0; a < 4 && a < values.size(); ++a)
      record->SetDoubleField(firstId + static_cast<int>(a), values[a], dpiIndex);
    record->SetDoubleField(largestId, Largest(values), dpiIndex);
  };
  fields(101, 28, d.m_vecAlignment);
  fields(105, 29, d.m_vecStitching);
  fields(109, 42, d.m_vecAlignmentAmplitude);
}

void CTaskAlignment::OnTaskEnd() {
  // A calibration leaves the database fields untouched; only checked values are recorded.
  if (m_iMode != kModeCheck)
    return;
  for (const Pass& pass : m_Passes)
    WriteDatabaseFields(pass.record);
}

}  // namespace qln::worker
