// The chromatic aberration check and its launcher.
#include "checks/TaskCheckChromaticAberration.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsImageChecks.h"

namespace qln::worker {
namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

}  // namespace

CTaskCheckChromaticAberration::CTaskCheckChromaticAberration(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCheckChromaticAberration::~CTaskCheckChromaticAberration() = default;

int CTaskCheckChromaticAberration::PreTask() { return 0; }

// The settings go into m_Measurement before it runs. Judge then receives only the success flag and
// reads the error code or the figures back from the same member, which PostTask and the result
// methods use again later.
int CTaskCheckChromaticAberration::DoTaskUnsafe() {
  Log("CTaskCheckChromaticAberration::DoTaskUnsafe");
  CLateralChromaticAberration& m = m_Measurement;
  m.m_ptrScanner = m_ptrScanner;
  m.m_bMode = false;
  m.m_SheetInfo = m_SheetInfo;
  m.m_strLoadPath = m_strLoadScansFolder;
  // A chart read from a load folder is already on disk, so it is saved only when saving is on and
  // the load folder is empty.
  m.m_bSaveChart = m_bSaveScans && m_strLoadScansFolder.empty();
  m.m_strBasePath = m_strResultFolder;
  if (m_bSaveScans)
    MakeResultFolder();
  return Judge(m.Run(false));
}

// Turns the finished measurement into a result code. X is tested before Y, so a chart that exceeds
// both limits reports the X error. The comparisons are strict: with a limit of 2.00, a value of
// 2.00 passes and 2.01 fails.
int CTaskCheckChromaticAberration::Judge(bool succeeded) {
  CLateralChromaticAberration& m = m_Measurement;
  m.m_ptrScanner = m_ptrScanner;
  // A failure must never come back as 0, which means success here, so a measurement that failed
  // without setting a code gets the unknown error.
  if (!succeeded) {
    const int code = m.m_iResult;
    return code != 0 ? code : Code(kErrorChromaticUnknown);
  }
  m.GetMaxResults(m_dLargestX, m_dLargestY);
  TheLog().WriteLineFormat(1, "CTaskCheckChromaticAberration: largest X %.3f (limit %.2f), largest Y %.3f (limit %.2f)",
                           m_dLargestX, m_dLimitX, m_dLargestY, m_dLimitY);
  if (m_dLargestX > m_dLimitX)
    return Code(kErrorChromaticX);
  if (m_dLargestY > m_dLimitY)
    return Code(kErrorChromaticY);
  return 0;
}

int CTaskCheckChromaticAberration::PostTask() {
  Log("CTaskCheckChromaticAberration::PostTask");
  CPicture& chart = m_Measurement.m_Chart;
  // The chart is kept only for a failed task whose scans were not already being saved. This has to
  // happen before Free releases the picture.
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans && chart.m_Buffer != nullptr)
    SavePictureAsTiff("_LCA.tif", chart);
  chart.Free();
  // The measurement left every colour matrix at unity.
  if (const int result = m_Measurement.RestoreColorMatrices(); result != 0)
    Log_Msg_Hex("Error::CColorMatrix::Restore", result);
  return 0;
}

void CTaskCheckChromaticAberration::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  // The clamp keeps the camera index inside the kCameras rows of results; a negative count writes
  // nothing.
  const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, CLateralChromaticAberration::kCameras);
  // Each row ties a key pattern to its result series and to the limit printed beside the value.
  // The pattern serves as a format string, and its %c becomes the camera letter, so camera 0 gives
  // "Camera_A".
  static constexpr struct {
    const char* key;
    int series;
    bool x;
  } kGroups[] = {
      {"95FractileHorizontalRedGreen_Camera_%c_pixels", CLateralChromaticAberration::X1, true},
      {"95FractileHorizontalGreenBlue_Camera_%c_pixels", CLateralChromaticAberration::X2, true},
      {"95FractileVerticalRedGreen_Camera_%c_pixels", CLateralChromaticAberration::Y1, false},
      {"95FractileVerticalGreenBlue__Camera_%c_pixels", CLateralChromaticAberration::Y2, false},
  };
  for (const auto& group : kGroups)
    for (int c = 0; c < cameras; ++c) {
      char key[100];
      char value[100];
      std::snprintf(key, sizeof(key), group.key, 'A' + c);
      std::snprintf(value, sizeof(value), "%.3f\t(<%.2f pixels)",
                    m_Measurement.m_Results[static_cast<size_t>(c)][static_cast<size_t>(group.series)],
                    group.x ? m_dLimitX : m_dLimitY);
      store.WriteString(m_strSection, key, value);
    }
}

// Takes the largest value over the cameras and both colour pairs of each direction. Starting at
// 0.0 means that no cameras, or only negative values, give 0.
void CTaskCheckChromaticAberration::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr)
    return;
  const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, CLateralChromaticAberration::kCameras);
  double x = 0.0;
  double y = 0.0;
  for (int c = 0; c < cameras; ++c) {
    const auto& r = m_Measurement.m_Results[static_cast<size_t>(c)];
    x = std::max({x, r[CLateralChromaticAberration::X1], r[CLateralChromaticAberration::X2]});
    y = std::max({y, r[CLateralChromaticAberration::Y1], r[CLateralChromaticAberration::Y2]});
  }
  record->SetDoubleField(26, x, -1);
  record->SetDoubleField(27, y, -1);
}

void LaunchCheckChromaticAberration(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckChromaticAberration>(run, given, kTaskCheckChromaticAberration);
  if (item == nullptr)
    return;
  CTaskCheckChromaticAberration task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckChromaticAberration" : name, -1))
    return;
  // The limits are set after PrepareTask has accepted the task and before RunTask, because Judge
  // reads them during the run.
  task.m_dLimitX = item->Limit95FractileX;
  task.m_dLimitY = item->Limit95FractileY;
  run.RunTask(task, kTaskCheckChromaticAberration);
}

}  // namespace qln::worker
