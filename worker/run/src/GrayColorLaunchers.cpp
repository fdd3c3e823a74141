#include "run/GrayColorLaunchers.h"

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/LauncherSettings.h"
#include "settings/TaskSettingsColorMatrix.h"
#include "settings/TaskSettingsGrayColor.h"
#include "settings/TaskSettingsImageChecks.h"
#include "settings/TaskSettingsScaling.h"
#include "tasks/TaskCalibrateATAC.h"
#include "tasks/TaskCalibrationColor.h"
#include "tasks/TaskGrayMatching.h"

namespace qln::worker {
namespace {

// "This task needs bar code information and no such info was found."
constexpr int kNoBarCodeInformation = 1060;
// Inches added to the gray bar area's height.
constexpr double kCalibrateGrayMargin = 1.0;
constexpr double kCheckGray3BarsMargin = 2.0;
constexpr double kCheckGray7BarsMargin = 1.0 / 2.54;

std::string NameOr(const std::string& name, const char* own) { return name.empty() ? std::string(own) : name; }

std::string OrDefault(const std::string& value, const char* fallback) {
  return value.empty() ? std::string(fallback) : value;
}

enum class LiveMatching { AsSet, OnInSectionRun, Off };

void LaunchCheckGray(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given, int32_t number,
                     int32_t recorded, const char* own, double margin, LiveMatching live) {
  auto* item = LauncherSettings<CTaskSettingsCheckGray>(run, given, number);
  if (item == nullptr)
    return;
  CTaskGrayMatching task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, own), -1))
    return;
  task.m_iMode = CTaskGrayMatching::kModeCheck;
  task.m_vLevelLimits = item->LimitGray;
  task.m_dScanMargin = margin;
  task.m_bUseLiveGrayMatching = item->UseLiveGrayMatching;
  if (live == LiveMatching::OnInSectionRun && run.m_pShared->m_runMode == kRunModeSingleSection)
    task.m_bUseLiveGrayMatching = true;
  if (live == LiveMatching::Off)
    task.m_bUseLiveGrayMatching = false;
  task.m_bMaxDeltaInsteadOfEuclidian = item->MaxDeltaInsteadOfEuclidian;
  task.m_iDPI = item->DPI;
  run.RunTask(task, recorded);
}

}  // namespace

void LaunchCalibrateGray(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCalibrateGray>(run, given, kTaskCalibrateGray);
  if (item == nullptr)
    return;
  // The bar code task leaves the sheet's IT8 reference as the calibration
  // sheet description's first text.
  const std::string it8 = run.m_pShared->m_setup.SheetCalibration.GetText(0);
  if (it8.empty()) {
    Log_Msg("CalibrateGray: no bar code information, the task does not run");
    run.m_pShared->SetError(ToQlnResult(kNoBarCodeInformation));
    return;
  }
  CTaskGrayMatching task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, "CalibrateGray"), -1))
    return;
  task.m_iMode = CTaskGrayMatching::kModeCalibrate;
  task.m_vLevelLimits = item->LightFactors;
  task.m_dScanMargin = kCalibrateGrayMargin;
  task.m_bStoreToFlash = item->StoreToFlash;
  task.m_bUseLiveGrayMatching = item->UseLiveGrayMatching;
  task.m_bMaxDeltaInsteadOfEuclidian = item->MaxDeltaInsteadOfEuclidian;
  task.m_iDPI = item->DPI;
  task.m_strBlackPatch = OrDefault(item->BlackPatch, "GS23");
  task.m_strWhitePatch = OrDefault(item->WhitePatch, "GS0");
  task.m_strIT8RefName = it8;
  run.RunTask(task, kTaskCalibrateGray);
}

void LaunchCheckGray3Bars(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  LaunchCheckGray(run, name, given, kTaskCheckGray3Bars, kTaskCheckGray3Bars, "CheckGray3Bars",
                  kCheckGray3BarsMargin, LiveMatching::AsSet);
}

void LaunchCheckGray7Bars(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  LaunchCheckGray(run, name, given, kTaskCheckGray7Bars, kTaskCheckGray7Bars, "CheckGray7Bars",
                  kCheckGray7BarsMargin, LiveMatching::OnInSectionRun);
}

void LaunchCheckGray7BarsWithoutLiveMatching(CFidelloWorker& run, const std::string& name,
                                             CTaskSettingsBase* given) {
  LaunchCheckGray(run, name, given, kTaskCheckGray7BarsWithoutLiveMatching, kTaskCheckGray7Bars, "CheckGray7Bars",
                  kCheckGray7BarsMargin, LiveMatching::Off);
}

void LaunchCalibrationColor(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCalibrationColor>(run, given, kTaskCalibrationColor);
  if (item == nullptr)
    return;
  CTaskCalibrationColor task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, "CalibrationColor"), -1))
    return;
  task.m_Settings = static_cast<const CalibrationColorValues&>(*item);
  task.m_bStoreToFlash = item->StoreToFlash;
  run.RunTask(task, kTaskCalibrationColor);
}

void LaunchVerifyColor(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsVerifyColor>(run, given, kTaskVerifyColor);
  if (item == nullptr)
    return;
  CTaskVerifyColor task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, "VerifyColor"), -1))
    return;
  task.m_Settings = static_cast<const CalibrationColorValues&>(*item);
  run.RunTask(task, kTaskVerifyColor);
}

void LaunchCalibrateOrSetColor(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCalibrateOrSetColor>(run, given, kTaskCalibrateOrSetColor);
  if (item == nullptr)
    return;
  CTaskCalibrateOrSetColor task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, "CalibrateOrSetColor"), -1))
    return;
  task.m_Settings = static_cast<const CalibrationColorValues&>(*item);
  // The chart's patches of this task are always these.
  task.m_Settings.BlackPatch = "GS23";
  task.m_Settings.WhitePatch = "GS0";
  task.m_bUseCameraBoardID = item->UseCameraBoardID;
  task.m_MatrixLines = item->MatrixLines;
  task.m_bStoreToFlash = item->StoreToFlash;
  run.RunTask(task, kTaskCalibrateOrSetColor);
}

void LaunchCalibrateATAC(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCalibrateATAC>(run, given, kTaskCalibrateATAC);
  if (item == nullptr)
    return;
  CTaskCalibrateATAC task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, "CalibrateATAC"), -1))
    return;
  task.m_nRunCount = item->Run_Count;
  task.m_nPauseSeconds = item->Run_Pause_Between_Sec;
  task.m_nLimitUp = item->Limit_Up;
  task.m_nLimitDown = item->Limit_Down;
  task.m_bFactoryLimits = item->FactoryLimits;
  run.RunTask(task, kTaskCalibrateATAC);
}

}  // namespace qln::worker
