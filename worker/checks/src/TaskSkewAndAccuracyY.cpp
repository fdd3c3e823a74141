// The skew and Y accuracy check, the Y accuracy calibration and their launchers.
#include "checks/TaskSkewAndAccuracyY.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CInquiryPages.h"
#include "calport/CLinearity.h"
#include "checks/CheckResolutions.h"
#include "checks/TaskMeasureLengthBetweenLines.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "run/CalibrationSheetLaunchers.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsAlignment.h"
#include "settings/TaskSettingsImageChecks.h"

namespace qln::worker {
namespace {

// Both end-of-medium codes count as a normal end of the scan: the rows delivered up to that point
// are still measured.
constexpr int kEndOfMedium = 15113;
constexpr int kEndOfMediumToo = 15114;
constexpr int kErrorCancelled = 120;
constexpr int kDarkRows = 0;
// "Y-axis deviation limit exceeded.": the correction needed is beyond 1 percent.
constexpr int kErrorYCorrectionLimit = 837;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// The sign is ignored and a value equal to the limit passes: Judged(-0.002, 0.003) gives
// "-0.002000", a tab and "(<=0.003000) OK".
std::string Judged(double value, double limit) {
  char text[128];
  std::snprintf(text, sizeof text, "%.6f\t(<=%.6f) %s", value, limit, limit >= std::fabs(value) ? "OK" : "Failed");
  return text;
}

}  // namespace

// The flag chooses between two runs over the same measurement. With true, the Y scaling is left
// alone and the deviations are held against limits; with false, the scaling is set to zero,
// measured and then corrected.
CTaskSkewAndAccuracyY::CTaskSkewAndAccuracyY(CScanner* scanner, bool checking)
    : CTaskBase(scanner), m_bChecking(checking) {}

CTaskSkewAndAccuracyY::~CTaskSkewAndAccuracyY() = default;

int CTaskSkewAndAccuracyY::PreTask() {
  Log("CTaskSkewAndAccuracyY::PreTask");
  return 0;
}

// An empty list means a single run at 600 dpi into record 0. Otherwise the listed resolutions run
// in order, and the first one that fails ends the task.
int CTaskSkewAndAccuracyY::DoTaskUnsafe() {
  Log("CTaskSkewAndAccuracyY::DoTaskUnsafe");
  CScanner& scanner = *m_ptrScanner;
  m_iResolution = 600;
  if (m_DpiList.empty()) {
    m_pRecord = &m_Records[0];
    return RunResolution();
  }
  // A listed resolution without a record is refused before anything is scanned.
  if (const int refused = checks::CheckResolutionList(scanner, m_DpiList); refused != 0)
    return refused;
  for (const int dpi : m_DpiList) {
    (void)scanner.CIS_SelectModeForDPI(dpi);
    m_iResolution = dpi;
    int index = -1;
    SkewRecord* record = nullptr;
    if (const int refused = checks::SelectResolutionRecord(scanner, dpi, m_Records, index, record); refused != 0)
      return refused;
    // RunResolution, AppendRows and Analyze all write through m_pRecord, so it must point to this
    // resolution's record before the run starts.
    m_pRecord = record;
    if (const int result = RunResolution(); result != 0)
      return result;
  }
  return 0;
}

// Hands the given result back unchanged, so an error return can be wrapped in it. The flag is
// cleared first, so the old scaling is written at most once; a failure to write it is logged and
// does not replace the result.
int CTaskSkewAndAccuracyY::RestoreYScaling(int result) {
  if (m_bYScalingToRestore) {
    m_bYScalingToRestore = false;
    int restored = m_ptrScanner->Scaling().SetY_Percent(m_dFoundYScaling, CScaling::Calibration);
    m_ptrScanner->GetRealError(restored);
    m_ptrLogger->WriteLineFormat(1, "CTaskSkewAndAccuracyY: Y scaling %.4f put back (%d)", m_dFoundYScaling,
                                 restored);
  }
  return result;
}

// Scans the sheet once at m_iResolution, measures it and then either corrects the scaling or
// judges the limits. Once the found scaling has been saved, error exits go through RestoreYScaling
// until the new value has been written.
int CTaskSkewAndAccuracyY::RunResolution() {
  Log("CTaskSkewAndAccuracyY::RunResolution");
  CScanner& scanner = *m_ptrScanner;
  SkewRecord& record = *m_pRecord;
  // The inquiry value counts 1/1200 inch, so 10200 gives a width of 8.5 inches.
  m_dWidth = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
  const CSheetArea& area = m_SheetInfo.HorizontalLines;
  // The scan takes an inch of margin above and below the line area. If the area starts nearer than
  // an inch to the top, the start stops at 0 and the length stays: top 0.4 and height 10 scan from
  // 0 to 12, leaving 1.6 inches below.
  m_dLength = area.m_dHeight + 2.0;
  m_dTop = std::max(0.0, area.m_dTop - 1.0);

  if (!m_bChecking) {
    double found = 0.0;
    int read = scanner.Scaling().GetY_Percent(found, CScaling::Calibration);
    scanner.GetRealError(read);
    // Only a successful read arms the restore, so a value that was never read is never written
    // back.
    if (read == 0) {
      m_dFoundYScaling = found;
      m_bYScalingToRestore = true;
    }
    // The sheet is measured with the correction at zero, so the deviations show the error of the
    // uncorrected transport.
    int result = scanner.Scaling().SetY_Percent(0.0, CScaling::Calibration);
    scanner.GetRealError(result);
    if (result != 0)
      return RestoreYScaling(result);
  }
  if (const int result = PreparePicture(); result != 0)
    return RestoreYScaling(result);

  m_Scan.m_ptrScanner = &scanner;
  m_Scan.m_ptrPic = &m_Block;
  m_Scan.m_bTiming = m_bFailOnStopStart;
  // A speed below 1 means none was chosen: 100 is passed and m_bFullSpeed keeps its setting. A
  // chosen speed switches m_bFullSpeed off.
  const int speed = m_iScanSpeed >= 1 ? m_iScanSpeed : 100;
  if (m_iScanSpeed >= 1)
    m_Scan.m_bFullSpeed = false;
  // Both are cleared for each resolution. Bytes held back from an earlier scan would otherwise be
  // put in front of this picture's lines.
  m_bReadingFinished = false;
  m_Carry.clear();
  int result = m_Scan.Scan(0.0, m_dTop, m_dWidth, m_dLength, m_iResolution, 2, true, 255, 0, speed, 0, 1.0, 0, 0, -1);
  m_iStartResult = 0;
  if (result == kEndOfMedium || result == kEndOfMediumToo) {
    // The code is kept for AppendBlock, which applies it to the first block: that block's bytes
    // are still added, and then the reading ends.
    m_iStartResult = result;
    result = 0;
  }
  if (result != 0)
    return RestoreYScaling(result);

  if (!m_strLoadScansFolder.empty()) {
    // A loaded picture has the middle rows already left out, while Analyze adds them back from the
    // range set in PreparePicture. The file must therefore come from a scan of the same resolution
    // and length.
    if (const int loaded = LoadPictureFromTiff("CheckSkew.tif", m_Picture); loaded != 0)
      return RestoreYScaling(loaded);
  } else {
    record.rowsReceived = 0;
    // The first pass of the loop uses what Scan left in m_Block and does not call ReadBlock; a
    // read here would overwrite those rows.
    m_bFirstBlockPending = true;
    // The loop ends at the end of the medium or when AppendRows finds no room for another whole
    // line.
    while (!m_bReadingFinished) {
      if (const int appended = AppendBlock(); appended != 0) {
        (void)scanner.StopScan();
        return RestoreYScaling(appended);
      }
    }
    if (m_bFailOnStopStart && m_Scan.CountReadStalls() > 0) {
      (void)scanner.StopScan();
      m_ptrLogger->WriteLineFormat(1, "ERROR: %d read stalls during the scan", m_Scan.CountReadStalls());
      return RestoreYScaling(Code(kErrorStopStartDetected));
    }
    m_Picture.CalcHeight();
    (void)m_Picture.FillDarkColumns(0, -1);
    int stopped = scanner.StopScan();
    scanner.GetRealError(stopped);
    if (stopped != 0)
      return RestoreYScaling(stopped);
    plat::SleepMs(1000);
    if (m_bSaveScans)
      (void)SavePictureAsTiff("CheckSkew.tif", m_Picture);
  }
  if (const int analysed = Analyze(); analysed != 0)
    return RestoreYScaling(analysed);

  if (!m_bChecking) {
    double current = 0.0;
    int read = scanner.Scaling().GetY_Percent(current, CScaling::Calibration);
    scanner.GetRealError(read);
    if (read != 0)
      return RestoreYScaling(read);
    // The deviations are fractions and the scaling is a percentage, so their mean is multiplied by
    // 100. With a current value of 0 and deviations of 0.003 and 0.005, wanted is 0 - 0.008 * 100
    // * 0.5 = -0.4: a sheet measured too long gets a negative correction.
    const double wanted = current - (record.deviationY1 + record.deviationY2) * 100.0 * 0.5;
    // The correction is held within 1 percent either way, and the held value is written even when
    // more was needed. A wanted -1.3 stores -1.0 and then returns kErrorYCorrectionLimit.
    const double clamped = std::clamp(wanted, -1.0, 1.0);
    record.calculatedYScaling = clamped;
    int written = scanner.Scaling().SetY_Percent(clamped, CScaling::Calibration);
    scanner.GetRealError(written);
    if (written != 0)
      return RestoreYScaling(written);
    // From here the new scaling stays in the scanner, also when the limit error is returned below.
    m_bYScalingToRestore = false;
    m_ptrLogger->WriteLineFormat(1, "CalcScalingPercentY=%.4f (wanted %.4f)", clamped, wanted);
    if (clamped != wanted)
      return Code(kErrorYCorrectionLimit);
    return 0;
  }
  // The comparison is strict, so a value equal to its limit passes, in line with the "OK" that
  // Judged writes for it.
  if (m_dLimitSkewChange < std::fabs(record.skewChange))
    return Code(kErrorSkewChange);
  if (m_dLimitAccuracyY < std::fabs(record.deviationY1) || m_dLimitAccuracyY < std::fabs(record.deviationY2))
    return Code(kErrorSkewChange);
  return 0;
}

// Sets the range of rows to leave out and gets an empty buffer for the rest. It must run before
// the scan, since AppendRows relies on both.
int CTaskSkewAndAccuracyY::PreparePicture() {
  m_Picture.Free();
  const int R = m_iResolution;
  // Only the first and last two inches are kept. At 600 dpi and a length of 12 inches, rows 1200
  // to 6000 are left out, which is 4801 rows. Below 4 inches the last row falls before the first,
  // and nothing is skipped.
  m_iFirstSkipped = 2LL * R;
  m_iLastSkipped = static_cast<int64_t>(R * m_dLength) - 2LL * R;
  // Room for four inches of rows at one byte per pixel: 8.5 inches at 600 dpi need 8.5 * 4 * 600 *
  // 600 = 12,240,000 bytes.
  const double bytes = std::ceil(m_dWidth * 4.0 * R * R);
  // Written as a negated comparison so that a NaN is refused too. The upper bound is the largest
  // 32-bit signed value, because m_iReceived is stored as one.
  if (!(bytes > 0.0) || bytes > 2147483647.0) {
    m_ptrLogger->WriteLineFormat(1, "ERROR: picture size %.0f bytes", bytes);
    return Code(kErrorSkewInvalidPictureSize);
  }
  try {
    m_Picture.Alloc(static_cast<int64_t>(bytes));
  } catch (const char*) {
    m_Picture.Free();
    return Code(kErrorSkewPictureBuffer);
  }
  m_Picture.m_PicData = PIC_GRAY;
  m_Picture.m_iResolution = R;
  m_Picture.m_iReceived = 0;
  m_Picture.m_iHeight = 0;
  // A width of 0 tells AppendBlock to ask the scanner for the pixel counts when the first bytes
  // arrive.
  m_Picture.m_iWidth = 0;
  return 0;
}

// Copies the rows outside the skipped range to the end of the picture. The row number within the
// scan is rowsReceived plus the index in this block, so rowsReceived may only be raised after the
// loop.
void CTaskSkewAndAccuracyY::AppendRows(const uint8_t* data, int64_t rows, int64_t lineBytes) {
  SkewRecord& record = *m_pRecord;
  int64_t received = std::max(m_Picture.m_iReceived, 0);
  const int64_t room = std::max(m_Picture.m_iLength, 0);
  int64_t row = 0;
  // Kept stretches are copied whole: before the skipped rows and after them.
  while (row < rows && !m_bReadingFinished) {
    const int64_t r = record.rowsReceived + row;
    if (r >= m_iFirstSkipped && r <= m_iLastSkipped) {
      // Jumps to the first row after the gap or to the end of the block. With rows 1200 to 6000
      // skipped, 1000 rows received and a block of 500, rows 0 to 199 are copied; row 200 then
      // jumps to min(500, 5001) = 500.
      row = std::min(rows, m_iLastSkipped + 1 - record.rowsReceived);
      continue;
    }
    int64_t end = rows;
    // A stretch that begins before the gap has to stop at it. Without a gap, the rest of the block
    // goes in one copy.
    if (r < m_iFirstSkipped && m_iFirstSkipped <= m_iLastSkipped)
      end = std::min(rows, m_iFirstSkipped - record.rowsReceived);
    // The room is counted in whole lines, so a full buffer never ends inside a line.
    const int64_t fit = (room - received) / lineBytes;
    const int64_t n = std::min(end - row, fit);
    if (n > 0) {
      std::memcpy(m_Picture.m_Buffer + received, data + row * lineBytes, static_cast<size_t>(n * lineBytes));
      received += n * lineBytes;
    }
    if (n < end - row) {
      m_bReadingFinished = true;
      break;
    }
    row = end;
  }
  m_Picture.m_iReceived = static_cast<int32_t>(received);
  // The height counts kept rows, not scanned ones, so positions below the gap are too small by its
  // size until Analyze adds it.
  m_Picture.m_iHeight = static_cast<int32_t>(received / lineBytes);
  // Skipped rows count here as well. The sum stops at INT32_MAX instead of wrapping to a negative
  // row number.
  record.rowsReceived = static_cast<int32_t>(std::min<int64_t>(int64_t{record.rowsReceived} + rows, INT32_MAX));
}

// One step of the reading loop. It returns 0 also when no bytes came; any other result makes
// RunResolution stop the scan and put the scaling back.
int CTaskSkewAndAccuracyY::AppendBlock() {
  CScanner& scanner = *m_ptrScanner;
  SkewRecord& record = *m_pRecord;
  int result = 0;
  bool first = false;
  if (m_bFirstBlockPending) {
    m_bFirstBlockPending = false;
    first = true;
    result = m_iStartResult;
  } else {
    // Ask for what makes whole lines together with the bytes held back.
    const int64_t line = std::max(m_Picture.m_iWidth, 0);
    const int32_t allocated = m_Block.m_iLength;
    const int64_t carry = static_cast<int64_t>(m_Carry.size());
    int64_t ask = allocated;
    // With 1000 bytes allocated, lines of 300 and 100 bytes held back, it asks for 900 - 100 =
    // 800, so that both together make three lines.
    if (line > 0 && allocated / line > 0)
      ask = allocated / line * line - carry;
    if (ask <= 0)
      ask = allocated;
    m_Block.m_iLength = static_cast<int32_t>(ask);
    result = m_Scan.ReadBlock();
    // The length was lowered only to tell ReadBlock how much to fetch. Left that way, the
    // following requests would be worked out from the smaller size.
    m_Block.m_iLength = allocated;
  }
  if (result == kEndOfMedium || result == kEndOfMediumToo) {
    // No return here: bytes that came together with the end code still have to be added below.
    m_bReadingFinished = true;
  } else if (result != 0) {
    m_bReadingFinished = true;
    return result;
  }
  if (CCancel::IsCancelRequested()) {
    CCancel::SetCancelled();
    return Code(kErrorCancelled);
  }
  // The reported count is kept between 0 and the buffer length before it is used for copying, and
  // a missing buffer counts as empty.
  const int64_t got = m_Block.m_Buffer != nullptr ? std::clamp<int64_t>(m_Block.m_iReceived, 0, m_Block.m_iLength) : 0;
  if (got == 0) {
    // The pause keeps an empty scanner from being polled without a break; at the end of the medium
    // there is nothing to wait for.
    if (!m_bReadingFinished)
      plat::SleepMs(100);
    return 0;
  }
  // The line width comes from the eight camera pixel counts, with a negative count taken as 0. It
  // must be known before the bytes can be cut into lines.
  if (m_Picture.m_iWidth <= 0) {
    int counts[8] = {};
    if (const int read = scanner.GetCameraPixels_8(counts, 8); read != 0)
      return read;
    for (int c = 0; c < 8; ++c)
      m_Picture.SetCameraPixels(c, std::max(counts[c], 0));
    m_Picture.CalcWidth();
  }
  const int64_t line = static_cast<int64_t>(std::max(m_Picture.m_iWidth, 0)) * m_Picture.GetBytesPerPixel();
  if (line <= 0)
    return Code(kErrorSkewPartialLines);
  const int64_t carry = static_cast<int64_t>(m_Carry.size());
  const int64_t total = carry + got;
  // The first block was fetched before the width was known, so it may end anywhere. Later requests
  // are sized to complete their lines, and a remainder there is an error.
  if (!first && total % line != 0) {
    m_ptrLogger->WriteLineFormat(1, "ERROR: a block of %lld bytes is no whole number of lines of %lld bytes",
                                 static_cast<long long>(total), static_cast<long long>(line));
    return Code(kErrorSkewPartialLines);
  }
  // With lines of 300 bytes, a first block of 1000 gives 900 bytes in three rows and leaves 100
  // for m_Carry.
  const int64_t whole = total / line * line;
  if (carry == 0) {
    AppendRows(m_Block.m_Buffer, whole / line, line);
  } else {
    // The held bytes must come before the new ones, or the pixels would be shifted sideways in
    // every line of this block.
    std::vector<uint8_t> joined(static_cast<size_t>(whole));
    std::memcpy(joined.data(), m_Carry.data(), static_cast<size_t>(std::min(carry, whole)));
    if (whole > carry)
      std::memcpy(joined.data() + carry, m_Block.m_Buffer, static_cast<size_t>(whole - carry));
    AppendRows(joined.data(), whole / line, line);
  }
  // Only the first block may end inside a line; its rest leads the next block.
  std::vector<uint8_t> rest;
  if (whole < total) {
    // Turns the position in the joined bytes into one in the block, which does not contain the
    // held bytes.
    const int64_t from = whole - carry;
    rest.assign(m_Block.m_Buffer + from, m_Block.m_Buffer + got);
  }
  // The swap also happens when nothing is left over, so held bytes are used once and not again
  // with the next block.
  m_Carry.swap(rest);
  (void)record;
  return 0;
}

// Finds the top and bottom line in a strip at the left and right edge, four positions in all, and
// derives the skew and the two side lengths from them.
int CTaskSkewAndAccuracyY::Analyze() {
  Log("CTaskSkewAndAccuracyY::Analyze");
  SkewRecord& record = *m_pRecord;
  const CPicture& p = m_Picture;
  const int W = p.m_iWidth;
  const int H = p.m_iHeight;
  const int R = p.m_iResolution > 0 ? p.m_iResolution : m_iResolution;
  // The picture must be wider than half an inch and higher than two inches, which at 600 dpi means
  // more than 301 pixels and 1200 rows.
  if (!p.IsGray() || W <= R / 2 + 1 || H <= 2 * R || R <= 0) {
    m_ptrLogger->WriteLineFormat(1, "ERROR: the picture of %d x %d pixels holds no lines to find", W, H);
    return Code(kErrorSkewLinesNotFound);
  }
  std::array<uint8_t, 3> levels{};
  (void)p.GetChannelLevels(0, R / 2, 0, 2 * R, 0.1, 0.1, 0.5, false, levels);
  // The strips are half an inch wide: at 600 dpi and 5100 pixels they cover columns 0 to 300 and
  // 4799 to 5099.
  const int left = R / 2;
  const int right = W - 1 - R / 2;
  const int t1 = p.FindEdgePosition(0, left, 0, 2 * R, levels, kDarkRows, 1, 0.95);
  const int t2 = p.FindEdgePosition(right, W - 1, 0, 2 * R, levels, kDarkRows, 1, 0.95);
  const int b1 = p.FindEdgePosition(0, left, H - 1, 2 * R, levels, kDarkRows, 1, 0.95);
  const int b2 = p.FindEdgePosition(right, W - 1, H - 1, 2 * R, levels, kDarkRows, 1, 0.95);
  m_ptrLogger->WriteLineFormat(1, "t1=%d t2=%d b1=%d b2=%d level=%d", t1, t2, b1, b2, levels[0]);
  // A negative position means no edge was found. One missing edge fails the run, because the
  // lengths and angles need all four.
  if (t1 < 0 || t2 < 0 || b1 < 0 || b2 < 0)
    return Code(kErrorSkewLinesNotFound);
  const double h = m_SheetInfo.HorizontalLines.m_dHeight;
  // A given distance above 0.1 inch takes precedence. Otherwise the nominal height plus 5 pixels
  // is used: 10 inches at 600 dpi expect 6005.
  const double e = m_dExpectedDistance > 0.1 ? R * m_dExpectedDistance : R * h + 5.0;
  // Positive when the right end of the line lies further down: 5 rows over 5100 columns give about
  // 0.056 degrees.
  record.skewTop = Degrees(std::atan2(static_cast<double>(t2 - t1), W));
  record.skewBottom = Degrees(std::atan2(static_cast<double>(b2 - b1), W));
  // The rows left out between the kept inches (none when the scan is short).
  const double skipped = static_cast<double>(std::max<int64_t>(0, m_iLastSkipped - m_iFirstSkipped + 1));
  // The bottom positions count kept rows, so the gap is added back. With 4801 rows skipped, b1 =
  // 1799 and t1 = 600 give 6000 rows, or 10 inches at 600 dpi.
  const double L = b1 + skipped - t1;
  const double Rt = b2 + skipped - t2;
  // The change of angle is divided by the mean length in metres: 6000 rows at 600 dpi are 0.254 m,
  // so a change of 0.05 degrees gives about 0.197 degrees per metre.
  record.skewChange = (record.skewBottom - record.skewTop) / (((L + Rt) * 0.5 / R) * 0.0254);
  // A fraction of the expected length, not a percentage: 6018 rows against 6000 give 0.003.
  record.deviationY1 = (L - e) / e;
  record.deviationY2 = (Rt - e) / e;
  record.heightLeft = L / R * 0.0254;
  record.heightRight = Rt / R * 0.0254;
  record.heightExpected = e / R * 0.0254;
  m_ptrLogger->WriteLineFormat(1, "L=%.1f Rt=%.1f e=%.1f skewChange=%.6f deviationY1=%.6f deviationY2=%.6f", L, Rt, e,
                               record.skewChange, record.deviationY1, record.deviationY2);
  return 0;
}

int CTaskSkewAndAccuracyY::PostTask() {
  Log("CTaskSkewAndAccuracyY::PostTask");
  // A failed run leaves its picture behind even when m_bSaveScans is off, provided that any rows
  // arrived.
  if (m_Result != 0 && m_Picture.m_Buffer != nullptr && m_Picture.m_iHeight > 0)
    (void)SavePictureAsTiff("CheckSkew.tif", m_Picture);
  return 0;
}

void CTaskSkewAndAccuracyY::SaveResultSpecial() {
  CScanner& scanner = *m_ptrScanner;
  // Only an ini store takes a key prefix such as "300DPI_", which keeps the keys of several
  // resolutions apart. The cast gives null for other stores, and the prefix is then left out.
  auto* ini = dynamic_cast<CIni*>(m_ptrResultStore);
  CResultBase& store = *m_ptrResultStore;
  const std::string& s = m_strSection;
  std::vector<int> list = m_DpiList;
  if (list.empty())
    list.push_back(scanner.GetResolution());
  for (const int dpi : list) {
    int index = 0;
    // With an empty list the lookup is not made and index stays 0, the record DoTaskUnsafe used. A
    // listed resolution without a valid record is left out of the results.
    if (!m_DpiList.empty() && (checks::FindResolutionModeIndex(scanner, dpi, index) != 0 || index < 0 || index >= kRecords))
      continue;
    const SkewRecord& r = m_Records[static_cast<std::size_t>(index)];
    if (ini != nullptr) {
      char prefix[32];
      std::snprintf(prefix, sizeof prefix, "%dDPI_", dpi);
      ini->SetKeyPrefix(prefix);
    }
    double x = 0.0;
    double y = 0.0;
    (void)scanner.Scaling().GetX_Percent(x, CScaling::Calibration);
    (void)scanner.Scaling().GetY_Percent(y, CScaling::Calibration);
    store.WriteDouble(s, "Hor._Adjst._Fact.", x);
    store.WriteDouble(s, "Vert._Adjst._Fact.", y);
    store.WriteDouble(s, "SkewTopDegrees", r.skewTop);
    store.WriteDouble(s, "SkewBottomDegrees", r.skewBottom);
    // The limits are judged only in a check; a calibration stores the bare numbers.
    if (m_bChecking) {
      store.WriteString(s, "SkewChangeDegreesPerMeter", Judged(r.skewChange, m_dLimitSkewChange));
      store.WriteString(s, "DeviationY1", Judged(r.deviationY1, m_dLimitAccuracyY));
      store.WriteString(s, "DeviationY2", Judged(r.deviationY2, m_dLimitAccuracyY));
    } else {
      store.WriteDouble(s, "SkewChangeDegreesPerMeter", r.skewChange);
      store.WriteDouble(s, "DeviationY1", r.deviationY1);
      store.WriteDouble(s, "DeviationY2", r.deviationY2);
    }
    store.WriteDouble(s, "CalcScalingPercentY", r.calculatedYScaling);
    store.WriteDouble(s, "HeightLeftInMeters", r.heightLeft);
    store.WriteDouble(s, "HeightRightInMeters", r.heightRight);
    store.WriteDouble(s, "HeightExpectedInMeters", r.heightExpected);
  }
  if (ini != nullptr)
    ini->SetKeyPrefix("");
}

void CTaskSkewAndAccuracyY::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr || !m_bChecking)
    return;
  CScanner& scanner = *m_ptrScanner;
  std::vector<int> list = m_DpiList;
  // With an empty list this entry only makes the loop run once; the lookup is passed over and
  // record 0 is stored.
  if (list.empty())
    list.push_back(600);
  for (const int dpi : list) {
    int index = 0;
    if (!m_DpiList.empty() && (checks::FindResolutionModeIndex(scanner, dpi, index) != 0 || index < 0 || index >= kRecords))
      continue;
    record->SetDoubleField(21, m_Records[static_cast<std::size_t>(index)].skewChange, index);
  }
}

// ---------------------------------------------------------------- launchers

void LaunchCheckSkew(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckSkew>(run, given, kTaskCheckSkew);
  if (item == nullptr)
    return;
  CTaskSkewAndAccuracyY task(&run.m_scanner, true);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckSkew" : name, -1))
    return;
  // Without a parameter record the list stays empty, and the check runs once at 600 dpi.
  if (const ScalingParamRecord* record = item->Parameters())
    task.m_DpiList.assign(record->CheckDPIMode.begin(), record->CheckDPIMode.end());
  task.m_dLimitSkewChange = item->LimitSkewChange;
  task.m_dLimitAccuracyY = item->LimitAccuracyY;
  task.m_iScanSpeed = item->ScanSpeed;
  // The height may come from an earlier calibration in the same worker. At 0.1 inch or less,
  // Analyze falls back to the nominal height of the sheet.
  task.m_dExpectedDistance = run.m_expectedHeight;
  run.RunTask(task, kTaskCheckSkew);
}

void LaunchCalibrateAccuracyY(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCalibrateAccuracyY>(run, given, kTaskCalibrateAccuracyYLauncher);
  if (item == nullptr)
    return;
  CFidelloWorkerSharedResource& shared = *run.m_pShared;
  const std::string key = name.empty() ? "CalibrateAccuracyY" : name;
  // A measuring pass comes first only if no height is known yet and none is to be taken from the
  // sheet layout.
  if (std::fabs(run.m_expectedHeight) < 1e-6 && !item->ReadExpectedHeightFromSheetLayout) {
    CTaskMeasureLengthBetweenLines measure(&run.m_scanner);
    if (!run.PrepareTask(measure, *item, key, item->SheetMeasure))
      return;
    // Both passes run under the same key, so the measuring pass is detached from the result store.
    measure.SetResultStore(false, nullptr);
    measure.m_dTopInches = item->YOffset_Inch;
    run.RunTask(measure, kTaskCalibrateAccuracyYLauncher);
    // A cancelled or failed measurement must stop here, or its distance would become the reference
    // for the calibration.
    if (shared.IsCancelRequested() || shared.GetError() != 0)
      return;
    run.m_expectedHeight = measure.m_dMeasuredDistanceInches;
    // The height is filed under the sheet id, so without an id it is not kept. A failed save is
    // only logged, because this run reads the value from m_expectedHeight.
    if (shared.m_setup.StoreExpectedHeight && !run.m_sheetId.empty()) {
      CIni heights;
      heights.Load(run.m_expectedHeightsPath);
      std::ostringstream value;
      value << run.m_expectedHeight;
      heights.SetValue(run.m_sheetId, "ExpectedHeight", value.str());
      if (!heights.Save())
        Log_Msg_Txt("CalibrateAccuracyY: the expected height could not be kept in", run.m_expectedHeightsPath);
    }
    item->SelectPass(false);
  }
  CTaskSkewAndAccuracyY task(&run.m_scanner, false);
  if (!run.PrepareTask(task, *item, key, item->SheetCalibrate))
    return;
  // A known or just measured height goes first, then the sheet layout. The layout height is also
  // stored in the worker, where a later skew check picks it up.
  if (run.m_expectedHeight > 1e-6) {
    task.m_dExpectedDistance = run.m_expectedHeight;
  } else if (item->ReadExpectedHeightFromSheetLayout) {
    run.m_expectedHeight = SheetLayoutHeight(shared.m_setup.SheetCalibration);
    task.m_dExpectedDistance = run.m_expectedHeight;
  }
  task.m_bFailOnStopStart = item->FailOnStopStart;
  task.m_iScanSpeed = item->ScanSpeed;
  run.RunTask(task, kTaskCalibrateAccuracyYLauncher);
}

}  // namespace qln::worker
