// The vibration check, its second set and their launchers.
#include "checks/TaskCheckVibration.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CColorMatrix.h"
#include "calport/CDiagnostics.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/notify.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

// Scan hands this number to Code when the operator cancels, so a cancelled run ends with a result
// other than 0.
constexpr int kCancelled = 120;
constexpr int kPaperReadySeconds = 90;
// A picture with fewer received bytes than this is not worth a TIFF; Scan then tells the operator
// that no data came.
constexpr int kSmallestPicture = 100;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

}  // namespace

CTaskCheckVibration::CTaskCheckVibration(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCheckVibration::~CTaskCheckVibration() = default;

// Three cases, in order. A positive 400 dpi limit wins for 400 dpi. Otherwise, with m_LimitDPI
// set, the limit grows with the resolution: 0.6 pixel given at 600 dpi becomes 300 * 0.6 / 600 =
// 0.3 pixel at 300 dpi. With m_LimitDPI at 0 the average limit holds unchanged for the resolution
// asked, which also keeps the division away from zero.
double CTaskCheckVibration::GetLimit(int resolution) const {
  if (resolution == 400 && m_LimitAmplitudeAverage_400DPI > 0)
    return m_LimitAmplitudeAverage_400DPI;
  if (m_LimitDPI > 0)
    return resolution * m_LimitAmplitudeAverage / static_cast<double>(m_LimitDPI);
  return m_LimitAmplitudeAverage;
}

// An amplitude equal to the limit still passes. A negative one counts as exceeded because Setup
// fills m_Results with -1.0, so an entry that was never measured cannot pass.
bool CTaskCheckVibration::ExceedsLimit(double amplitude, int resolution) const {
  return amplitude > GetLimit(resolution) || amplitude < 0;
}

std::string CTaskCheckVibration::ResultKey(const VibrationEntry& entry) {
  char key[160];
  // Resolutions below 1000 get an underscore in front: 600 dpi gray at speed 5 gives
  // "Resolution_600_Speed5_Gray__pixel", 1200 dpi colour "Resolution1200_Speed5_Color_pixel". The
  // doubled underscore for gray is part of the key, and readers of stored results depend on the
  // exact text. Two entries alike in resolution, speed and depth share one key.
  std::snprintf(key, sizeof(key), "Resolution%s%d_Speed%d_%s_pixel", entry.Resolution < 1000 ? "_" : "",
                entry.Resolution, entry.Speed, entry.BitsPerPixel == kGrayBits ? "Gray_" : "Color");
  return key;
}

int CTaskCheckVibration::PreTask() {
  Log("CTaskCheckVibration::PreTask");
  m_VibrationTest.m_strFilePrefix.clear();
  m_bEnteredTestMode = false;
  CScanner& scanner = *m_ptrScanner;
  // In state 6 the test mode is not entered and m_bEnteredTestMode stays false.
  if (scanner.GetScannerStateByte() == 6)
    return 0;
  int result = scanner.Diagnostics().EnterTestMode();
  scanner.GetRealError(result);
  m_bEnteredTestMode = true;
  return result;
}

int CTaskCheckVibration::PostTask() {
  Log("CTaskCheckVibration::PostTask");
  // The analysis left the NTSC matrix at unity: the one of before the first
  // scan goes back before a reboot can store anything.
  if (m_bMatrixRemembered) {
    // Restoring needs a matrix that Remember really stored, hence the flag around it. A failed
    // restore is logged and does not change the result of the task.
    if (const int result = m_pMatrix->Restore(ColorMatrixNTSC); result != 0)
      Log_Msg_Hex("Error::CColorMatrix::Restore", result);
  }
  RebootScannerIfNeeded(30);
  return EnableDefaultTestCalculations();
}

// Prepares the shared m_VibrationTest, the result list and the remembered matrix before Scan.
// Setting the series count to 0 matters: Scan uses that count to find the series belonging to each
// entry.
int CTaskCheckVibration::Setup() {
  Log("CTaskCheckVibration::Setup");
  CScanner& scanner = *m_ptrScanner;
  CScannerVibrationTest& test = m_VibrationTest;
  test.SetScanner(&scanner);
  test.m_iPerResolutionMode = 1;
  test.m_bSeparatePlanes = false;
  test.m_iSeriesCount = 0;
  test.m_strFilePrefix = m_strResultFolder;
  test.m_bSavePictures = m_bSaveScans;
  test.m_SheetInfo = m_SheetInfo;
  test.m_bKeepFiles = true;
  if (m_bSaveScans)
    MakeResultFolder();
  // The correction table is switched only on scanners that report this flag in page C1. Stopping
  // here leaves m_Results unfilled, which is why later readers check its size.
  if (scanner.InquiryPages().GetFlag(PageC1, 86, 0, false)) {
    if (const int stop = scanner.PaperWaitStop(scanner.SelectCorrectionTable(0)); stop != 0)
      return stop;
  }
  m_ScannerColor = scanner.IsColorScanner() ? 2 : 1;
  // One slot per entry, in the same order; -1.0 means "not measured" and fails in ExceedsLimit.
  m_Results.assign(m_Entries.size(), -1.0);
  // Remembered once per task object. A second Setup would otherwise store the unity matrix left by
  // the analysis over the one PostTask has to put back. If Remember fails the test goes on, and
  // PostTask skips the restore.
  if (!m_bMatrixRemembered) {
    m_iHandle = scanner.GetHandle();
    m_pLink = std::make_unique<CScannerInterface>(m_iHandle);
    m_pMatrix = std::make_unique<CColorMatrix>(*m_pLink);
    const int result = m_pMatrix->Remember(ColorMatrixNTSC);
    m_bMatrixRemembered = result == 0;
    if (result != 0)
      Log_Msg_Hex("Error::CColorMatrix::Remember", result);
  }
  return 0;
}

// The argument is the number of entries done so far, not an index: 3 means the sheet was reloaded
// after the third entry.
void CTaskCheckVibration::Reload(int after) {
  m_ReloadAfterEntry.push_back(after);
  m_ptrScanner->LoadPaperAndWait();
  m_ptrScanner->Q8_PaperReady(kPaperReadySeconds, false);
}

// Scans the entries in order and fills m_Results. A failed scan does not end the loop: its slot
// stays at -1.0, so DoTaskUnsafe fails the entry even when a later scan succeeds. The return value
// is that of the last scan made.
int CTaskCheckVibration::Scan() {
  Log("CTaskCheckVibration::Scan");
  CScanner& scanner = *m_ptrScanner;
  // The page gives the width in 1/1200 inch, here turned into inches.
  const double w = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
  const int cameras = std::max(scanner.GetCameraCount(), 1);
  // Starts one inch left of the middle of a camera's share of the width. With 36 inches and one
  // camera that is 18 - 1 = 17; with four cameras it is the middle of the second share, 9 * 1.5 -
  // 1 = 12.5.
  const double x = cameras == 1 ? w / cameras * 0.5 - 1.0 : w / cameras * 1.5 - 1.0;
  // Counts down to the next reload. With a frequency of 3 it runs 3, 2, 1 and the sheet is
  // reloaded after the third entry, then starts at 3 again. Skipped colour entries count too.
  int n = m_MediaReloadFrequency;
  int last = 0;
  for (size_t i = 0; i < m_Entries.size(); ++i) {
    const VibrationEntry& entry = m_Entries[i];
    // Must be read before the scan: it is the index under which the series of this scan is fetched
    // afterwards.
    m_iCurrentIndex = m_VibrationTest.m_iSeriesCount;
    const bool colour = entry.BitsPerPixel == kColourBits;
    if (colour && m_ScannerColor != 2) {
      // A colour entry cannot be scanned on a gray scanner; 0.0 lets it pass instead of failing as
      // not measured.
      m_Results[i] = 0.0;
    } else {
      m_VibrationTest.m_bReloadAfterScan = false;
      last = m_VibrationTest.ScanAndAnalyse(entry.Resolution, !colour, entry.Speed, x, false, entry.ScanOption == 1);
      // A cancel is looked for before the result is used, and it leaves at once, without the
      // reload at the end.
      if (CCancel::IsCancelRequested()) {
        CCancel::SetCancelled();
        return Code(kCancelled);
      }
      bool exceeded = false;
      CLineCenterSeries* series = m_VibrationTest.Series(m_iCurrentIndex);
      if (last == 0 && series != nullptr) {
        series->ComputeAmplitude();
        m_Results[i] = series->m_dAmplitude;
        exceeded = ExceedsLimit(m_Results[i], entry.Resolution);
      }
      // Covers failed scans as well as amplitudes over the limit. With m_bSaveScans off Setup made
      // no folder, so it is made here.
      if ((last != 0 || exceeded) && m_bSaveScansOnError && !m_bSaveScans) {
        MakeResultFolder();
        char name[200];
        std::snprintf(name, sizeof(name), "%s_%c_%d_%d.tif", "_MVT_ScanSpeed_", colour ? 'C' : 'G', entry.Resolution,
                      entry.Speed);
        const CPicture& picture = m_VibrationTest.m_Picture;
        if (picture.m_Buffer != nullptr && picture.m_iReceived >= kSmallestPicture) {
          SavePictureAsTiff(name, picture);
        } else {
          char text[600];
          std::snprintf(text, sizeof(text),
                        "No data has been received from the scanner in the last scan. Please report the error. The "
                        "scan would have been saved as %s. This test continues.",
                        (m_strResultFolder + name).c_str());
          Log_Msg(text);
          plat::Notify(plat::NotifyKind::Information, m_strSection, text);
        }
      }
      // The amplitude is already copied into m_Results, so the series can be emptied before the
      // next entry.
      if (last == 0 && series != nullptr)
        series->Reset();
    }
    if (m_MediaReloadFrequency > 0) {
      if (n == 1) {
        n = m_MediaReloadFrequency;
        Reload(static_cast<int>(i) + 1);
      } else {
        --n;
      }
    }
  }
  // The closing reload takes place whatever the frequency, 0 included.
  Reload(static_cast<int>(m_Entries.size()));
  return last;
}

int CTaskCheckVibration::DoTaskUnsafe() {
  Log("CTaskCheckVibration::DoTaskUnsafe");
  if (const int result = Setup(); result != 0)
    return result;
  if (const int result = Scan(); result != 0)
    return result;
  // The first entry over its limit decides the result; SaveResultSpecial still writes a line for
  // every entry.
  for (size_t i = 0; i < m_Entries.size(); ++i)
    if (ExceedsLimit(m_Results[i], m_Entries[i].Resolution)) {
      TheLog().WriteLineFormat(1, "TEST FAILED: entry %d (%d dpi, speed %d): amplitude %.4f, limit %.4f",
                               static_cast<int>(i), m_Entries[i].Resolution, m_Entries[i].Speed, m_Results[i],
                               GetLimit(m_Entries[i].Resolution));
      PostRefresh();
      return Code(kErrorVibrationAmplitude);
    }
  return 0;
}

// Writes one line per entry and works out m_dLargestAmplitude, which OnTaskEnd reads; it therefore
// has to run first. The maximum starts at 0.0, so entries marked -1.0 do not pull it down.
void CTaskCheckVibration::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  m_dLargestAmplitude = 0.0;
  for (size_t i = 0; i < m_Entries.size(); ++i) {
    const double amplitude = i < m_Results.size() ? m_Results[i] : -1.0;
    const double limit = GetLimit(m_Entries[i].Resolution);
    char value[200];
    std::snprintf(value, sizeof(value), "%8.4f\t( <%.4f pixel ) %s", amplitude, limit,
                  amplitude >= 0 && amplitude <= limit ? "OK" : "failed");
    store.WriteString(m_strSection, ResultKey(m_Entries[i]), value);
    m_dLargestAmplitude = std::max(m_dLargestAmplitude, amplitude);
  }
}

// Puts the amplitudes into the result record, if the store is of that type. Families 14, 31 and 32
// have two blocks of field 113, one up to 600 dpi and one above; the others have one block in
// entry order plus the largest amplitude in field 31.
void CTaskCheckVibration::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr)
    return;
  const int first = record->FindField(113);
  const int family = m_ptrScanner->GetScannerFamily();
  const auto amplitude = [this](size_t i) { return i < m_Results.size() ? m_Results[i] : -1.0; };
  if (family == 14 || family == 31 || family == 32) {
    // The search for the second block starts just behind the first, or it would find the first
    // again.
    const int second = first >= 0 ? record->FindField(113, first + 1) : -1;
    int low = 0;
    int high = 0;
    // Each block has its own counter, so entries of 300, 1200 and 600 dpi land at first + 0,
    // second + 0 and first + 1.
    for (size_t i = 0; i < m_Entries.size(); ++i) {
      if (m_Entries[i].Resolution <= 600) {
        if (first >= 0)
          record->SetDoubleAt(first + low, amplitude(i));
        ++low;
      } else {
        if (second >= 0)
          record->SetDoubleAt(second + high, amplitude(i));
        ++high;
      }
    }
    return;
  }
  record->SetDoubleField(31, m_dLargestAmplitude, -1);
  if (first < 0)
    return;
  for (size_t i = 0; i < m_Entries.size(); ++i)
    record->SetDoubleAt(first + static_cast<int>(i), amplitude(i));
}

namespace {

// Shared by both launchers, which differ in task class, task number and default section name.
// Without settings, or when PrepareTask refuses, nothing runs.
template <class Task>
void LaunchVibration(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given, int32_t number,
                     const char* section) {
  auto* item = LauncherSettings<CTaskSettingsCheckVibration>(run, given, number);
  if (item == nullptr)
    return;
  Task task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? section : name, -1))
    return;
  task.m_Entries = item->Tests;
  task.m_LimitAmplitudeAverage = item->LimitAmplitudeAverage;
  task.m_LimitAmplitudeAverage_400DPI = item->LimitAmplitudeAverage_400DPI;
  task.m_MediaReloadFrequency = item->MediaReloadFrequency;
  task.m_ColorMode = item->ColorMode;
  // Without a vibration record m_LimitDPI keeps the value the task was built with.
  if (const auto record = item->CopyVibrationParameters())
    task.m_LimitDPI = record->LimitDPI;
  run.RunTask(task, number);
}

}  // namespace

void LaunchCheckVibration(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  LaunchVibration<CTaskCheckVibration>(run, name, given, kTaskCheckVibration, "CheckVibration");
}

void LaunchCheckVibrationSecondSet(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  LaunchVibration<CTaskCheckVibrationSecondSet>(run, name, given, kTaskCheckVibrationSecondSet,
                                                "CheckVibrationSecondSet");
}

}  // namespace qln::worker
