// The stop-start in scan check and its launcher.
#include "checks/TaskStopStartInScan.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "settings/TaskSettingsScanChecks.h"

namespace qln::worker {
namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string FormatInt(int value) { return std::to_string(value); }

}  // namespace

CTaskStopStartInScan::CTaskStopStartInScan(CScanner* scanner) : CTaskBase(scanner) {}

CTaskStopStartInScan::~CTaskStopStartInScan() = default;

int CTaskStopStartInScan::PreTask() {
  m_Test.m_ptrScanner = m_ptrScanner;
  return 0;
}

// Hands the settings to m_Test, lets it scan or load the picture and find the deviations, and
// judges them only if the test itself succeeded.
int CTaskStopStartInScan::DoTaskUnsafe() {
  int result = 0;
  try {
    CStopStart_InScan_Test& test = m_Test;
    test.m_ptrScanner = m_ptrScanner;
    test.m_SheetInfo = m_SheetInfo;
    test.m_iResolution = m_iDPI;
    test.m_bColor = m_iColorScan > 0;
    test.m_dScanOffset = m_dScanOffset_inch;
    test.m_dScanLength = m_dScanLength_inch;
    test.m_iLogLevel = m_ptrLogger != nullptr ? m_ptrLogger->GetLogLevel() : 1;
    test.m_iNumberOfStops = m_iNumberOfStops;
    // An empty folder means a real scan. Otherwise the picture is loaded, and as the path is
    // joined without a separator, the folder must end with one.
    test.m_bScan = m_strLoadScansFolder.empty();
    test.m_strLoadPath = m_strLoadScansFolder + "StopStart.tif";
    result = test.DoTest();
    // The offset and length are taken back from the test, so that SaveResultSpecial reports the
    // values it ended with.
    m_dScanOffset_inch = test.m_dScanOffset;
    m_dScanLength_inch = test.m_dScanLength;
    if (m_bSaveScans || (m_bSaveScansOnError && result != 0)) {
      MakeResultFolder();
      (void)SavePictureAsTiff("StopStart.tif", test.m_Picture);
    }
  } catch (...) {
    // An exception while saving the picture ends here too and fails the check.
    Log("CTaskTaskStopStartInScan::catch (...)");
    return Code(kErrorStopStartFailed);
  }
  if (result != 0)
    return result;
  return JudgeDeviations();
}

// The picture is examined before the limit, so a missing or too short one fails even when no limit
// is set.
int CTaskStopStartInScan::JudgeDeviations() const {
  const CPicture& picture = m_Test.m_Picture;
  if (picture.m_Buffer == nullptr || picture.m_iHeight < kShortestPicture)
    return Code(kErrorStopStartFailed);
  // A limit of zero or less switches the judgement off.
  if (m_dLimit <= 0.0)
    return 0;
  for (const double v : m_Test.m_Deviations)
    if (std::fabs(v) > m_dLimit)
      return Code(kErrorStopStartLimit);
  return 0;
}

void CTaskStopStartInScan::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  const std::string& s = m_strSection;
  store.SetValue(s, "DPI", FormatInt(m_iDPI));
  store.SetValue(s, "ColorScan", FormatInt(m_iColorScan));
  store.SetValue(s, "NumberOfStops", FormatInt(m_iNumberOfStops));
  store.SetValue(s, "ScanOffset_inch", Format("%.1f", m_dScanOffset_inch));
  store.SetValue(s, "ScanLength_inch", Format("%.1f", m_dScanLength_inch));
  const double limit = m_dLimit > 0.0 ? m_dLimit : 0.0;
  store.SetValue(s, "Limit", Format("%.2f", limit));
  int reported = 0;
  int aboveCount = 0;
  const std::vector<double>& rows = m_Test.m_Deviations;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const double v = rows[row];
    const bool above = std::fabs(v) > limit;
    if (above)
      ++aboveCount;
    // Both kinds of row share one counter, each with its own cap. With a limit of 2.0, row 41 at
    // -2.3 is listed as "-2.30 pix ( 41 ): Failed" and 0.8 as "OK", while 0.3 is too small to be
    // listed.
    if ((above && reported < kMostListedRows) || (!above && reported < kMostListedRowsWithin && std::fabs(v) > 0.5)) {
      char key[32];
      char value[96];
      // The number counts the lines written, not the rows, so the keys run on from StopStart_00
      // without gaps.
      std::snprintf(key, sizeof key, "StopStart_%02d", reported);
      std::snprintf(value, sizeof value, "%.2f pix ( %d ): %s", v, static_cast<int>(row), above ? "Failed" : "OK");
      store.SetValue(s, key, value);
      ++reported;
    }
  }
  // Counts every row above the limit, including those that no longer fitted in the list.
  store.SetValue(s, "StopStart_AboveLimit_Count", FormatInt(aboveCount));
  store.SetValue(s, "StopStart_FW_Count", FormatInt(static_cast<int>(m_Test.m_StopStartRecords.size())));
}

void LaunchStopStartInScan(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsStopStartinScan>(run, given, kTaskStopStartInScan);
  if (item == nullptr)
    return;
  CTaskStopStartInScan task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "StopStartInScan" : name, -1))
    return;
  // These must be set before RunTask, because DoTaskUnsafe copies them into the test when it
  // starts.
  task.m_dLimit = item->Limit;
  task.m_iDPI = item->DPI;
  task.m_iNumberOfStops = item->NumberOfStops;
  task.m_iColorScan = item->ColorScan;
  task.m_dScanOffset_inch = item->ScanOffset_inch;
  task.m_dScanLength_inch = item->ScanLength_inch;
  run.RunTask(task, kTaskStopStartInScan);
}

}  // namespace qln::worker
