/*
 * Turns the settings items of the alignment tasks into task objects on the run's scanner and runs
 * them. The launchers take the same path: LauncherSettings yields the item in its own type or
 * null, PrepareTask fills the fields common to tasks and waits for the sheet, the launcher copies
 * the item's own settings, and RunTask does the work and hands the result to the shared resource.
 * The two camera launchers meet in one helper. A task lives on the stack of the function that runs
 * it, so nothing may keep its address after the return.
 */
#include "run/AlignmentLaunchers.h"

#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "settings/TaskSettingsAlignment.h"
#include "settings/TaskSettingsCameraAlignment.h"
#include "tasks/TaskAlignment.h"
#include "tasks/TaskCameraAlignment.h"
#include "tasks/TaskOscilloscopeStitchAndAlignment.h"

namespace qln::worker {
namespace {

// The result goes to PrepareTask as the key that names the task's result section and its folder:
// "" with "CheckAlignment" gives "CheckAlignment".
std::string NameOr(const std::string& name, const char* own) { return name.empty() ? std::string(own) : name; }

// The two switches come as arguments and not from the item, since the validation launcher passes
// fixed values for them.
void RunCameraAlignment(CFidelloWorker& run, CTaskSettingsCameraAlignment& item, const std::string& key,
                        bool calibrate, bool validate) {
  CTaskCameraAlignment task(&run.m_scanner);
  // With -1 the sheet kind is the item's own Sheet. False means that the wait for the sheet was
  // given up or the result folder could not be made, and the task must not run.
  if (!run.PrepareTask(task, item, key, -1))
    return;
  task.m_bCalibrate = calibrate;
  task.m_bValidate = validate;
  task.m_dLimitStitching = item.Limit1200DPI_Stitch;
  task.m_dLimitAlignment = item.Limit1200DPI_Alignment;
  task.m_bStoreToFlash = item.StoreToFlash;
  run.RunTask(task, kTaskCameraAlignment);
}

}  // namespace

void LaunchCalibrateAlignment(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCalibrateAlignment>(run, given, kTaskCalibrateAlignment);
  if (item == nullptr)
    return;
  CTaskAlignment task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, "CalibrateAlignment"), -1))
    return;
  task.m_iMode = CTaskAlignment::kModeCalibrate;
  // SaveScans is used twice: PrepareTask has already copied it to m_bSaveScans, and here it also
  // decides about the corrected scans.
  task.m_bSaveCorrectedScans = item->SaveScans;
  task.m_bStoreToFlash = item->StoreToFlash;
  // The limit sits in the task's first record, not in the task itself. Calibrating sets the
  // amplitude limit alone; the check below also sets the stitching and alignment limits.
  task.Record(0)->m_dLimitAlignmentAmplitude = item->LimitAlignmentAmplitude;
  task.m_bScanFromStartOfPaper = item->ScanFromStartOfPaper;
  task.m_iScanSpeed = item->ScanSpeed;
  run.RunTask(task, kTaskCalibrateAlignment);
}

void LaunchCheckAlignment(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckAlignment>(run, given, kTaskCheckAlignment);
  if (item == nullptr)
    return;
  CTaskAlignment task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, "CheckAlignment"), -1))
    return;
  task.m_iMode = CTaskAlignment::kModeCheck;
  task.m_bSaveCorrectedScans = item->SaveScans;
  AlignmentData& first = *task.Record(0);
  first.m_dLimitStitching = item->LimitStitching;
  first.m_dLimitAlignment = item->LimitAlignment;
  first.m_dLimitAlignmentAmplitude = item->LimitAlignmentAmplitude;
  task.m_bScanFromStartOfPaper = item->ScanFromStartOfPaper;
  task.m_iScanSpeed = item->ScanSpeed;
  // The task owns its copy and frees it with itself.
  task.m_pCheckOptions = item->CloneParameters();
  run.RunTask(task, kTaskCheckAlignment);
}

void LaunchCameraAlignment(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCameraAlignment>(run, given, kTaskCameraAlignment);
  if (item == nullptr)
    return;
  RunCameraAlignment(run, *item, NameOr(name, "CameraAlignment"), item->Calibrate, item->Validate);
}

void LaunchCameraAlignmentValidate(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCameraAlignmentValidation>(run, given, kTaskCameraAlignmentValidate);
  if (item == nullptr)
    return;
  // The validation runs as the camera alignment task with its switches fixed.
  RunCameraAlignment(run, *item, NameOr(name, "CameraAlignmentValidation"), false, true);
}

void LaunchOscilloscopeStitchAndAlignment(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsOscilloscopeStitchAndAlignment>(run, given,
                                                                             kTaskOscilloscopeStitchAndAlignment);
  if (item == nullptr)
    return;
  CTaskOscilloscopeStitchAndAlignment task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, "OscilloscopeStitchAndAlignment"), -1))
    return;
  task.m_dWWWLimitOffset = item->WWWLimitOffset;
  task.m_nOsaLogLevel = item->AnalysisLogLevel;
  task.m_nRetriesOnError = item->NumberOfRetriesOnError;
  task.m_dVerticalAlignmentLimit = item->VerticalAlignmentLimit;
  task.m_nSkipCameraAlignment = item->SkipCameraAlignment;
  task.m_nSkipCameraAlignmentIfAlreadyOK = item->SkipCameraAlignmentIfAlreadyOK;
  task.m_bStoreToFlash = item->StoreToFlash;
  run.RunTask(task, kTaskOscilloscopeStitchAndAlignment);
}

}  // namespace qln::worker
