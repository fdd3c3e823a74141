// The horizontal patch check and its launcher.
#include "checks/TaskCheckHorizontalPatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "calport/CInquiryPages.h"
#include "checks/CheckResolutions.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/atomic_file.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsImageChecks.h"

namespace qln::worker {
namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Pads a key with blanks to 18 characters.
std::string Padded(const char* key) {
  std::string text(key);
  // "Limit" gets 13 blanks, while "MaxValueAboveLimit" has exactly 18 characters and stays as it
  // is. A longer key would pass through uncut.
  if (text.size() < 18)
    text.append(18 - text.size(), ' ');
  return text;
}

// Closes the distance file on every way out of the evaluation.
struct FileCloser {
  // Owns the stream once it is set; null means nothing was opened, and fclose must not be given
  // null. Keep it as a local and do not copy it, since both copies would close the same stream.
  std::FILE* file = nullptr;
  ~FileCloser() {
    if (file != nullptr)
      std::fclose(file);
  }
};

}  // namespace

CTaskCheckHorizontalPatch::CTaskCheckHorizontalPatch(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCheckHorizontalPatch::~CTaskCheckHorizontalPatch() = default;

std::string CTaskCheckHorizontalPatch::DistancePath() const { return m_strResultFolder + "Distance.txt"; }

int CTaskCheckHorizontalPatch::PreTask() {
  Log("CTaskCheckHorizontalPatch::PreTask");
  // A count of 0 or more that was set beforehand is kept; only a negative one is replaced by the
  // scanner's own count, held to 0 to 8.
  if (m_iCameraCount < 0)
    m_iCameraCount = std::clamp(m_ptrScanner->GetCameraCount(), 0, 8);
  // Each camera has four counters, one per quarter of its width, at camera * 4 + section. All
  // records are zeroed here because DoTaskUnsafe picks the record of a resolution only later.
  for (HorizontalPatchRecord& record : m_Records)
    record.failCounts.assign(static_cast<std::size_t>(m_iCameraCount) * 4, 0);
  return 0;
}

// Runs one pass per listed resolution, or a single pass on record 0 when the list is empty. A pass
// scans the patch three times, and AnalyzePatch keeps the smallest deviation of each column over
// the three scans, so dirt that moves with the paper drops out and only what stays at the same
// column is judged. The first error or failed pass ends the task.
int CTaskCheckHorizontalPatch::DoTaskUnsafe() {
  Log("CTaskCheckHorizontalPatch::DoTaskUnsafe");
  CScanner& scanner = *m_ptrScanner;
  // Every listed resolution needs a record of its own: refused before a scan.
  if (const int refused = qln::checks::CheckResolutionList(scanner, m_CheckDPIMode); refused != 0)
    return refused;
  const std::size_t passes = m_CheckDPIMode.empty() ? 1 : m_CheckDPIMode.size();
  for (std::size_t p = 0; p < passes; ++p) {
    int index = 0;
    if (!m_CheckDPIMode.empty()) {
      scanner.CIS_SelectModeForDPI(m_CheckDPIMode[p]);
      if (const int r = qln::checks::SelectResolutionRecord(scanner, m_CheckDPIMode[p], m_Records, index, m_pRecord);
          r != 0)
        return r;
    } else {
      m_pRecord = &m_Records[0];
    }
    m_Scan.m_ptrScanner = &scanner;
    m_Scan.m_ptrPic = &m_Picture;
    int result = 0;
    for (int n = 1; n <= 3 && result == 0; ++n) {
      result = ScanPatch(n);
      if (result == 0)
        result = AnalyzePatch(n);
    }
    if (result != 0) {
      // With m_bSaveScans set, ScanPatch has already stored the picture, so it is saved here only
      // when that option is off.
      if (m_bSaveScansOnError && !m_bSaveScans && m_Picture.m_Buffer != nullptr) {
        MakeResultFolder();
        SavePictureAsTiff("Failed.tif", m_Picture);
      }
      return result;
    }
  }
  return 0;
}

// Takes scan n into m_Picture. Scans 2 and 3 first unload the paper and wait until an original is
// ready again, so that each scan sees a new placement.
int CTaskCheckHorizontalPatch::ScanPatch(int n) {
  m_ptrLogger->WriteLineFormat(1, "CTaskCheckHorizontalPatch::ScanPatch(%d)", n);
  CScanner& scanner = *m_ptrScanner;
  if (n > 1) {
    int result = scanner.UnloadPaperAndWait(0);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    result = WaitForOriginalStatusReady();
    scanner.GetRealError(result);
    if (result != 0)
      return result;
  }
  // The page value counts 1/1200 inch, so 14400 gives a width of 12.0 inches.
  const double width = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
  // Twice VerticalSize in rows, but at least 0.1 inch: 120 rows at 600 dpi give 240 / 600 = 0.4,
  // while 20 rows would give 0.067 and become 0.1. Without a set resolution the division is
  // avoided and 0.1 is used.
  const double height = m_iScanDPI > 0 ? std::max(2.0 * m_iVerticalSize / m_iScanDPI, 0.1) : 0.1;
  // With a resolution list DoTaskUnsafe has already selected the mode, so the scan must not choose
  // one itself.
  m_Scan.m_bSkipModeSelection = !m_CheckDPIMode.empty();
  int result = scanner.Adjust().OnlyUnstitch(AdjustWait);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  result = m_Scan.Scan(0.0, m_dTopOffset, width, height, m_iScanDPI, 3, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
  scanner.GetRealError(result);
  // Stitching goes on again whatever the scan gave.
  int stitch = scanner.Adjust().OnlyStitch(AdjustWait);
  scanner.GetRealError(stitch);
  // A scan error takes precedence over a stitching error; the latter is returned only when the
  // scan itself succeeded.
  if (result != 0)
    return result;
  if (stitch != 0)
    return stitch;
  if (m_bSaveScans) {
    MakeResultFolder();
    SavePictureAsTiff("PATCH#" + std::to_string(n) + ".tif", m_Picture);
  }
  return 0;
}

// Reduces the picture to one deviation per column: its colour sums are compared with the mean of
// the HS columns around it. Scans 1 and 2 only update record.smallest; the limit is applied in
// scan 3. The calls must therefore come in the order 1, 2, 3 on the same record.
int CTaskCheckHorizontalPatch::AnalyzePatch(int n) {
  m_ptrLogger->WriteLineFormat(1, "CTaskCheckHorizontalPatch::AnalyzePatch(%d)", n);
  HorizontalPatchRecord& record = *m_pRecord;
  const int W = m_Picture.m_iWidth;
  const int H = m_Picture.m_iHeight;
  const int VS = m_iVerticalSize;
  const int HS = m_iHorizontalSize;
  // Rows 0 to VS + 1 are read and both sizes divide: checked before any row
  // is touched.
  if (HS < 1 || VS < 1) {
    m_ptrLogger->WriteLineFormat(1, "ERROR: HorizontalSize %d and VerticalSize %d must both be at least 1", HS, VS);
    return Code(kErrorPatchSettings);
  }
  if (!m_Picture.IsRGB() || m_Picture.m_Buffer == nullptr || W < 1 || VS > H - 2) {
    m_ptrLogger->WriteLineFormat(1, "ERROR: VerticalSize %d needs %d rows, the picture has %d", VS, VS + 2, H);
    return Code(kErrorPatchSettings);
  }
  uint8_t* const pixels = m_Picture.m_Buffer;
  const std::size_t stride = static_cast<std::size_t>(W) * 3;
  // The 3-tap median of rows 0 .. VS over columns 1 .. W - 3.
  if (W > 3) {
    // The row is filtered in place, so the unfiltered values are read from a copy; otherwise each
    // median would already contain the filtered left neighbour.
    std::vector<uint8_t> before(stride);
    for (int y = 0; y <= VS; ++y) {
      uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
      std::copy(row, row + stride, before.begin());
      for (int x = 1; x <= W - 3; ++x)
        for (int k = 0; k < 3; ++k) {
          const int a = before[static_cast<std::size_t>(3 * (x - 1) + k)];
          const int b = before[static_cast<std::size_t>(3 * x + k)];
          const int c = before[static_cast<std::size_t>(3 * (x + 1) + k)];
          // Median of three without sorting: for 10, 200, 12 this is max(10, min(200, 12)) = 12,
          // so a single bright pixel disappears.
          row[3 * x + k] = static_cast<uint8_t>(std::max(std::min(a, b), std::min(std::max(a, b), c)));
        }
    }
  }
  FileCloser distance;
  if (m_bSaveScans) {
    MakeResultFolder();
    // Binary mode: the lines end with CR LF on disk, as text files do here.
    distance.file = plat::OpenResultFileStream(DistancePath(), n == 1);
    // The serial number heads the file in scan 1, and the column lines follow in scan 3. If the
    // file could not be opened the writing is skipped and the verdict is not affected.
    if (distance.file != nullptr && n == 1)
      std::fprintf(distance.file, "%s\r\n", m_strSerialNumber.c_str());
  }
  // Column sums over rows 2 .. VS + 1.
  record.columnSums.assign(static_cast<std::size_t>(W), {0, 0, 0});
  for (int y = 2; y <= VS + 1; ++y) {
    const uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < W; ++x)
      for (int k = 0; k < 3; ++k)
        record.columnSums[static_cast<std::size_t>(x)][static_cast<std::size_t>(k)] += row[3 * x + k];
  }
  record.largest = 0.0;
  // The window holds HS columns including the judged one: HS 5 takes two on each side, HS 4 takes
  // two on the left and one on the right.
  const int leftCount = HS / 2;
  const int rightCount = HS - HS / 2 - 1;
  // Columns beyond the picture repeat the edge column, so the window always has HS entries and the
  // divisor stays right near the borders.
  auto sumAt = [&](int x) -> const std::array<int32_t, 3>& {
    return record.columnSums[static_cast<std::size_t>(std::clamp(x, 0, W - 1))];
  };
  std::array<double, 3> window{0, 0, 0};
  // The window of column 1 (column 0 is never judged).
  for (int i = 1 - leftCount; i <= 1 + rightCount; ++i)
    for (int k = 0; k < 3; ++k)
      window[static_cast<std::size_t>(k)] += sumAt(i)[static_cast<std::size_t>(k)];
  // Scan 1 starts afresh. If a later scan has another width, the earlier values no longer match
  // their columns and are replaced by 1e300, which any measured deviation undercuts.
  if (n == 1)
    record.smallest.assign(static_cast<std::size_t>(W), 0.0);
  else if (record.smallest.size() != static_cast<std::size_t>(W))
    record.smallest.assign(static_cast<std::size_t>(W), 1e300);
  for (int x = 1; x <= W - 2; ++x) {
    if (x > 1)
      for (int k = 0; k < 3; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        // Slides the window by one column instead of summing it anew. With HS 5, going from x = 1
        // to x = 2 adds column 4 and drops column -1, which sumAt reads as column 0.
        window[kk] += sumAt(x + rightCount)[kk] - sumAt(x - 1 - leftCount)[kk];
      }
    double squares = 0.0;
    for (int k = 0; k < 3; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      const double d = window[kk] / HS - sumAt(x)[kk];
      squares += d * d;
    }
    // The colour distance of the sums, brought back to grey levels per row: differences of 300,
    // 400 and 0 over 100 rows give 500 / 100 = 5.0.
    const double d = std::sqrt(squares) / VS;
    double& stored = record.smallest[static_cast<std::size_t>(x)];
    // A column with 8.0, 0.5 and 7.5 in the three scans ends at 0.5; it fails only if all three
    // exceed the limit.
    stored = n == 1 ? d : std::min(stored, d);
  }
  int result = 0;
  if (n == 3) {
    // The camera and section of each column.
    std::vector<int> cameraOf(static_cast<std::size_t>(W), -1);
    std::vector<int> sectionOf(static_cast<std::size_t>(W), 0);
    for (int c = 0; c < std::min(m_Picture.GetCameraCount(), m_iCameraCount); ++c) {
      int first = 0;
      int last = -1;
      m_Picture.GetCameraPixelRange(c, first, last);
      // A quarter of the camera's pixels, rounded up: columns 0 to 999 give 1003 / 4 = 250. The
      // lower bound of 1 protects the division below.
      const int width = std::max((last - first + 4) / 4, 1);
      for (int x = std::max(first, 0); x <= last && x < W; ++x) {
        cameraOf[static_cast<std::size_t>(x)] = c;
        // The clamp holds the first column, where x - first - 1 is negative, in section 0. With a
        // width of 250 column 250 still belongs to section 0 and column 251 starts section 1.
        sectionOf[static_cast<std::size_t>(x)] = std::clamp((x - first - 1) / width, 0, 3);
      }
    }
    for (int x = 1; x <= W - 2; ++x) {
      const double m = record.smallest[static_cast<std::size_t>(x)];
      const int c = cameraOf[static_cast<std::size_t>(x)];
      if (m > m_dLimit) {
        if (c >= 0 && static_cast<std::size_t>(c * 4 + 3) < record.failCounts.size())
          ++record.failCounts[static_cast<std::size_t>(c * 4 + sectionOf[static_cast<std::size_t>(x)])];
        // A failing column outside every camera range has no counter but still fails the check; it
        // is reported as camera '?'. The loop goes on after a failure so that the counters and the
        // distance file cover all judged columns.
        m_ptrLogger->WriteLineFormat(1, "Column %d (camera %c) differs by %f", x, c >= 0 ? 'A' + c : '?', m);
        result = Code(kErrorDustLimit);
      }
      if (distance.file != nullptr)
        std::fprintf(distance.file, "CAM%c %d %f\r\n", c >= 0 ? 'A' + c : '?', x, static_cast<double>(static_cast<float>(m)));
      // Taken over all judged columns, whether above the limit or not, so a passed check also
      // reports how close it came.
      record.largest = std::max(record.largest, m);
    }
  }
  // The sums serve one scan only and their memory is released, while record.smallest has to live
  // until scan 3 is done.
  record.columnSums.clear();
  record.columnSums.shrink_to_fit();
  if (n == 3)
    record.smallest.clear();
  return result;
}

int CTaskCheckHorizontalPatch::PostTask() {
  Log("CTaskCheckHorizontalPatch::PostTask");
  m_ptrScanner->LoadPaperAndWait();
  return WaitForOriginalStatusReady();
}

// Writes one block of results per resolution. In an ini store the keys carry a prefix such as
// "600DPI_" that keeps the blocks apart; a resolution without a mode index is left out.
void CTaskCheckHorizontalPatch::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  auto* ini = dynamic_cast<CIni*>(m_ptrResultStore);
  const std::size_t passes = m_CheckDPIMode.empty() ? 1 : m_CheckDPIMode.size();
  for (std::size_t p = 0; p < passes; ++p) {
    const HorizontalPatchRecord* record = &m_Records[0];
    int resolution = m_ptrScanner->GetResolution();
    if (!m_CheckDPIMode.empty()) {
      resolution = m_CheckDPIMode[p];
      int index = -1;
      if (qln::checks::FindResolutionModeIndex(*m_ptrScanner, resolution, index) != 0)
        continue;
      record = &m_Records[static_cast<std::size_t>(index)];
    }
    if (ini != nullptr)
      ini->SetKeyPrefix(std::to_string(resolution) + "DPI_");
    m_HelpMask = 0;
    m_strErrorText.clear();
    for (int c = 0; c < m_iCameraCount; ++c)
      for (int s = 0; s < 4; ++s) {
        const auto i = static_cast<std::size_t>(c * 4 + s);
        const int count = i < record->failCounts.size() ? record->failCounts[i] : 0;
        char key[32];
        char value[48];
        // Index 6 is camera 1, section 2, and becomes "CameraB3_FailCount": cameras are shown as
        // letters, sections count from 1.
        std::snprintf(key, sizeof key, "Camera%c%d_FailCount", 'A' + c, s + 1);
        std::snprintf(value, sizeof value, "%d (=0) %s", count, count != 0 ? "Failed" : "OK");
        store.SetValue(m_strSection, key, value);
        if (count > 0)
          SetHelpMaskCameraSectionFailed(c, s);
      }
    store.WriteDouble(m_strSection, Padded("Limit"), m_dLimit);
    store.WriteInt(m_strSection, Padded("HorizontalSize"), m_iHorizontalSize);
    store.WriteInt(m_strSection, Padded("VerticalSize"), m_iVerticalSize);
    store.WriteDouble(m_strSection, Padded("MaxValueAboveLimit"), record->largest);
  }
}

// The database has one field for this value, so it gets the record that DoTaskUnsafe selected
// last. The null test covers a task that ended before a record was selected.
void CTaskCheckHorizontalPatch::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record != nullptr && m_pRecord != nullptr)
    record->SetDoubleField(22, m_pRecord->largest, -1);
}

void LaunchCheckHorizontalPatch(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckHorizontalPatch>(run, given, kTaskCheckHorizontalPatch);
  if (item == nullptr)
    return;
  CTaskCheckHorizontalPatch task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckHorizontalPatch" : name, -1))
    return;
  // The settings are copied only after PrepareTask has accepted the task and before RunTask starts
  // it. Without a parameter record m_CheckDPIMode is not replaced.
  task.m_dTopOffset = item->TopOffset;
  task.m_iScanDPI = item->ScanDPI;
  task.m_iHorizontalSize = item->HorizontalSize;
  task.m_iVerticalSize = item->VerticalSize;
  task.m_dLimit = item->Limit;
  if (const ScalingParamRecord* record = item->Parameters(); record != nullptr)
    task.m_CheckDPIMode = record->CheckDPIMode;
  task.m_strSerialNumber = run.m_serialNumber;
  run.RunTask(task, kTaskCheckHorizontalPatch);
}

}  // namespace qln::worker
