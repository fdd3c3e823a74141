// The signal-to-noise check without paper movement and its launcher.
#include "checks/TaskCheckSnrNoMovement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "checks/CheckResolutions.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace qln::worker {
namespace {

// Slots 0-2 red, green and blue of the colour scan, 3 the gray scan.
constexpr const char* kChannel[4] = {"Red", "Green", "Blue", "Gray"};
// Filled up with underscores to five characters so that all result keys have the same length. They
// are part of the stored keys, whereas kChannel is used for the log.
constexpr const char* kChannelKey[4] = {"Red__", "Green", "Blue_", "Gray_"};
// Indexed by scan number. The same name is used for saving a scan and for loading one in its
// place.
constexpr const char* kScanFile[2] = {"SignalNoise_Gray.tif", "SignalNoise_Color.tif"};
constexpr double kWindowLength = 2.0;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

char Letter(int camera) { return static_cast<char>('A' + camera); }

// Formats into a fixed buffer, so anything beyond 159 characters is cut off. Long lines, such as
// the column values in LogSlot, are therefore put together from short pieces.
template <class... Args>
std::string Printf(const char* format, Args... args) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// The slots an analysis of scan s fills.
std::vector<int> SlotsOf(int scan) { return scan == 0 ? std::vector<int>{3} : std::vector<int>{0, 1, 2}; }

// List returns a reference, so the empty case needs an object that outlives the call.
const std::vector<int32_t> kNoList;

// A percentile as the result line shows it: a column without any noise has
// no finite ratio, and the line says so instead of printing "inf" or "nan".
std::string SnrText(double db) {
  if (std::isnan(db))
    return "no value (the noise could not be measured)";
  if (std::isinf(db))
    return db > 0 ? "no noise measured (signal-to-noise ratio not finite)" : "no signal measured";
  return Printf("%.2f", db);
}

}  // namespace

CTaskCheckSnrNoMovement::CTaskCheckSnrNoMovement(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCheckSnrNoMovement::~CTaskCheckSnrNoMovement() = default;

std::string CTaskCheckSnrNoMovement::CallerText(const SourcePosition& where) {
  return std::string(where.function_name()) + " (" + where.file_name() + " line " + std::to_string(where.line()) + ")";
}

// The resolutions to check. Without settings the list is empty, which the other methods take as a
// single pass using m_Analysis[0].
const std::vector<int32_t>& CTaskCheckSnrNoMovement::List() const {
  return m_pSettings != nullptr ? m_pSettings->CheckDPIMode : kNoList;
}

int CTaskCheckSnrNoMovement::PreTask() {
  Log("CTaskCheckSnrNoMovement::PreTask");
  return 0;
}

// Runs the complete check once per listed resolution, each with its own analysis object, so that
// the results can still be written after the run. The first pass that fails, also one that only
// misses a limit, ends the loop and leaves the later resolutions unmeasured.
int CTaskCheckSnrNoMovement::DoTaskUnsafe() {
  Log("CTaskCheckSnrNoMovement::DoTaskUnsafe");
  const std::vector<int32_t>& list = List();
  // One analysis object per listed resolution, and each a mode of its own:
  // refused before anything is scanned.
  if (const int refused = qln::checks::CheckResolutionList(*m_ptrScanner, list, kMaxResolutions); refused != 0)
    return refused;
  if (list.empty()) {
    m_pCurrent = &m_Analysis[0];
    return DoTaskUnsafe_Org();
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The mode is selected before the pass because Setup reads the resolution back from the
    // scanner when there is a list.
    m_ptrScanner->CIS_SelectModeForDPI(list[i]);
    m_pCurrent = &m_Analysis[i];
    if (const int result = DoTaskUnsafe_Org(); result != 0)
      return result;
  }
  return 0;
}

// One pass: set up, then scan or load, analyse, log and test each picture. Errors in scanning,
// loading or analysis return at once, but a missed limit is only remembered, so the colour scan
// still runs after a gray failure.
int CTaskCheckSnrNoMovement::DoTaskUnsafe_Org() {
  Log("CTaskCheckSnrNoMovement::DoTaskUnsafe_Org");
  if (const int result = Setup(); result != 0)
    return result;
  CSnrColumnAnalysis& analysis = *m_pCurrent;
  int limits = 0;
  for (int s = 0; s < std::min(analysis.m_iScanCount, 2); ++s) {
    // With a folder for loading, the TIFF takes the place of the scan and is not saved again.
    if (!GetLoadScansFolder().empty()) {
      if (const int result = LoadPictureFromTiff(kScanFile[s], m_Picture); result != 0)
        return result;
    } else {
      m_ptrLogger->WriteLineFormat(1, "CTaskCheckSnrNoMovement::Scan(%i)", s);
      const int result = m_Scan.Scan(m_dLeft, m_dTop, m_dWidth, m_dLength, m_iResolution, s == 0 ? 2 : 3, false, 255,
                                     0, 255, 0, 1.0, 0, 0, -1);
      if (result != 0)
        return result;
      if (m_bSaveScans)
        SavePictureAsTiff(kScanFile[s], m_Picture);
    }
    m_ptrLogger->WriteLineFormat(1, "CTaskCheckSnrNoMovement::ProcessPicture(%i)", s);
    // The same picture object is filled again by the next scan. Analysis and LogSlot both use it,
    // so they must be finished with this scan before the loop goes on.
    analysis.m_pPicture = &m_Picture;
    if (const int result = analysis.Analyse(s); result != 0)
      return result;
    for (const int slot : SlotsOf(s))
      LogSlot(slot);
    if (const int result = TestLimits(s); result != 0)
      limits = result;
  }
  return limits;
}

// Logs one channel of the current analysis: a summary line per camera, and from log level 2 also
// the value of every column. It takes the camera ranges from m_Picture, which must still hold the
// scan that filled the slot.
void CTaskCheckSnrNoMovement::LogSlot(int slot) {
  CSnrColumnAnalysis& analysis = *m_pCurrent;
  const std::vector<double>& values = analysis.m_SnrLists[static_cast<std::size_t>(slot)];
  const int cameras = std::min<int>(analysis.m_iCameraCount, static_cast<int>(analysis.m_CameraMean.size()));
  if (m_ptrLogger->GetLogLevel() >= 2)
    for (int c = 0; c < cameras && c < 8; ++c) {
      int first = 0;
      int last = -1;
      m_Picture.GetCameraPixelRange(c, first, last);
      std::string line = Printf("SNR %c %s\t", Letter(c), kChannel[slot]);
      // The camera range is cut to the columns that have a value, so a range reaching past either
      // end of the list is not read.
      for (int x = std::max(first, 0); x <= last && x < static_cast<int>(values.size()); ++x)
        line += Printf("%.2f\t", values[static_cast<std::size_t>(x)]);
      m_ptrLogger->WriteLine(2, line.c_str());
    }
  for (int c = 0; c < cameras; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    const std::size_t t = static_cast<std::size_t>(slot);
    m_ptrLogger->WriteLineFormat(1, "%c %s\tAverage\t%.2f\t95%% Percentile\t%.2f\tWorst\t%.2f", Letter(c),
                                 kChannel[slot], analysis.m_CameraMean[i][t], analysis.m_CameraPercentile[i][t],
                                 analysis.m_CameraWorst[i][t]);
  }
}

// Prepares the scan window, the current analysis object and the scanner's calculations for one
// pass. m_pCurrent must already point to the analysis object of this pass.
int CTaskCheckSnrNoMovement::Setup() {
  Log("CTaskCheckSnrNoMovement::Setup");
  CScanner& scanner = *m_ptrScanner;
  m_Scan.m_ptrScanner = &scanner;
  m_Scan.m_ptrPic = &m_Picture;
  m_dLeft = 0.0;
  m_dWidth = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
  // No Windows XP here: the window is always two inches long.
  m_dLength = kWindowLength;
  // The window starts 0.5 above the lower edge of the white patch. A patch from 1.0 with a height
  // of 3.0 gives a window from 3.5 to 5.5.
  m_dTop = m_SheetInfo.WhitePatch.m_dTop + m_SheetInfo.WhitePatch.m_dHeight - 0.5;

  CSnrColumnAnalysis& analysis = *m_pCurrent;
  analysis.m_iCameraCount = std::clamp(scanner.GetCameraCount(), 0, 8);
  analysis.m_iScanCount = scanner.IsColorScanner() ? 2 : 1;
  // MakeLists gets no arguments, so the camera and scan counts have to be set in the object first.
  analysis.MakeLists();

  // With a list, DoTaskUnsafe has already selected the mode and its resolution is used; without
  // one, the scan uses the resolution of the last mode in the scanner's table.
  m_iResolution = !List().empty() ? scanner.GetResolution() : scanner.GetDpiOfMode(scanner.GetDpiModeCount() - 1);

  AddList list;
  // InitCalculations gets the list first, and the five entries below are then set on top of it.
  // Entries not named here stay as that call left them.
  scanner.InitCalculations(&list);
  list.entry[AddList::eSSTC] = false;
  list.entry[AddList::eBPI] = true;
  list.entry[AddList::eLGO] = true;
  list.entry[AddList::eRS] = false;
  list.entry[AddList::eCORR] = false;
  // This changes the state of the scanner beyond the current scan; PostTask turns all calculations
  // on again.
  return scanner.EnableCalculations(&list, CallerText());
}

// Compares the percentile of each camera and slot filled by this scan with the limit and stores
// the outcome in m_PassMask, from which the result lines take their OK or Failed. With no cameras
// nothing is tested and the result is 0.
int CTaskCheckSnrNoMovement::TestLimits(int scan) {
  m_ptrLogger->WriteLineFormat(1, "CTaskCheckSnrNoMovement::TestLimits(%i)", scan);
  // Only the failures of this scan show.
  m_HelpMask = 0;
  m_strErrorText.clear();
  CSnrColumnAnalysis& analysis = *m_pCurrent;
  const int cameras = std::min<int>(analysis.m_iCameraCount, static_cast<int>(analysis.m_PassMask.size()));
  if (cameras <= 0)
    return 0;
  const double limit = scan == 0 ? m_dLimitDbGray : m_dLimitDbColor;
  int failures = 0;
  for (int c = 0; c < cameras; ++c)
    for (const int slot : SlotsOf(scan)) {
      const std::size_t i = static_cast<std::size_t>(c);
      const std::size_t t = static_cast<std::size_t>(slot);
      // A percentile equal to the limit passes, and so does positive infinity, a column without
      // noise. The comparison is false for a NaN, so a value that could not be measured fails.
      analysis.m_PassMask[i][t] = limit <= analysis.m_CameraPercentile[i][t];
      if (!analysis.m_PassMask[i][t]) {
        SetHelpMaskCameraFailed(c);
        ++failures;
      }
    }
  return failures > 0 ? Code(kErrorSnrLimit) : 0;
}

// Saves the last picture of a failed task unless it was saved already, then undoes the selection
// of calculations made in Setup. The result of that last call is the result of this method.
int CTaskCheckSnrNoMovement::PostTask() {
  Log("CTaskCheckSnrNoMovement::PostTask");
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans && m_Picture.m_Buffer != nullptr)
    SavePictureAsTiff("Failed.tif", m_Picture);
  return m_ptrScanner->EnableAllCalculations(true);
}

void CTaskCheckSnrNoMovement::SaveResultSpecial() {
  auto* ini = dynamic_cast<CIni*>(m_ptrResultStore);
  const std::vector<int32_t>& list = List();
  // Follows the same rule as DoTaskUnsafe: one pass without a list, otherwise one per entry, never
  // more than there are analysis objects.
  const std::size_t passes = list.empty() ? 1 : std::min(list.size(), kMaxResolutions);
  for (std::size_t i = 0; i < passes; ++i) {
    const int resolution = list.empty() ? m_ptrScanner->GetResolution() : list[i];
    // WriteResolutionResults reads through m_pCurrent, which still points to the last pass of the
    // run, so it is moved to each object in turn.
    m_pCurrent = &m_Analysis[i];
    // Only an ini store takes a prefix. It keeps the resolutions apart, as the keys are otherwise
    // the same: at 300 they begin with 300DPI_.
    if (ini != nullptr)
      ini->SetKeyPrefix(Printf("%dDPI_", resolution));
    WriteResolutionResults();
  }
}

// Writes one line per camera and channel, in the order gray, red, green, blue. Camera 0 in gray
// gets the key Camera_A_Gray__95Percentile_dB and a value such as 41.25, (>40.00 dB) and OK,
// separated by tabs.
void CTaskCheckSnrNoMovement::WriteResolutionResults() {
  CSnrColumnAnalysis& analysis = *m_pCurrent;
  const int cameras = std::min<int>(analysis.m_iCameraCount, static_cast<int>(analysis.m_CameraPercentile.size()));
  for (int c = 0; c < cameras; ++c)
    for (int s = 0; s < std::min(analysis.m_iScanCount, 2); ++s)
      for (const int slot : SlotsOf(s)) {
        const std::size_t i = static_cast<std::size_t>(c);
        const std::size_t t = static_cast<std::size_t>(slot);
        std::ostringstream value;
        value << Printf("%s\t(>%.2f dB)\t%s", SnrText(analysis.m_CameraPercentile[i][t]).c_str(),
                        s == 0 ? m_dLimitDbGray : m_dLimitDbColor, analysis.m_PassMask[i][t] ? "OK" : "Failed");
        m_ptrResultStore->SetValue(m_strSection, Printf("Camera_%c_%s_95Percentile_dB", Letter(c), kChannelKey[slot]),
                                   value.str());
      }
}

// Passes the percentiles of every pass to the result record, stored under the index of the
// resolution's mode, or under 0 without a list. A resolution whose mode is not found is left out
// and the others are still written.
void CTaskCheckSnrNoMovement::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr)
    return;
  const std::vector<int32_t>& list = List();
  const std::size_t passes = list.empty() ? 1 : std::min(list.size(), kMaxResolutions);
  for (std::size_t p = 0; p < passes; ++p) {
    // Object p holds the p-th listed resolution; its entry is that
    // resolution's mode index.
    int index = 0;
    if (!list.empty() && qln::checks::FindResolutionModeIndex(*m_ptrScanner, list[p], index) != 0)
      continue;
    const CSnrColumnAnalysis& analysis = m_Analysis[p];
    // Cameras use the fields from 56 on, and no more than five are written, so 60 is the last one.
    const int cameras = std::min<int>({analysis.m_iCameraCount, 5, static_cast<int>(analysis.m_CameraPercentile.size())});
    double lowest = CSnrColumnAnalysis::kNotMeasured;
    for (int c = 0; c < cameras; ++c) {
      const auto& values = analysis.m_CameraPercentile[static_cast<std::size_t>(c)];
      // The camera is represented by its worst channel, the lowest of its slots.
      double camera = *std::min_element(values.begin(), values.end());
      // The record holds numbers only: a camera without noise counts as not measured.
      if (!std::isfinite(camera))
        camera = CSnrColumnAnalysis::kNotMeasured;
      record->SetDoubleField(56 + c, camera, index);
      lowest = std::min(lowest, camera);
    }
    // The lowest value over the cameras written above. It starts as kNotMeasured, so that is what
    // the field gets when there are no cameras.
    record->SetDoubleField(45, lowest, index);
  }
}

// Builds the task, copies its limits and settings and runs it. It returns without running if there
// are no settings or PrepareTask refuses.
void LaunchCheckSnrNoMovement(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckSnrNoMovement>(run, given, kTaskCheckSnrNoMovement);
  if (item == nullptr)
    return;
  CTaskCheckSnrNoMovement task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckSnrNoMovement" : name, -1))
    return;
  task.m_dLimitDbColor = item->LimitDbColor;
  task.m_dLimitDbGray = item->LimitDbGray;
  // Must be set before RunTask: List reads the resolutions from here, and without it the task
  // would make only the single pass for an empty list.
  task.m_pSettings = item->CloneParameters();
  run.RunTask(task, kTaskCheckSnrNoMovement);
}

}  // namespace qln::worker
