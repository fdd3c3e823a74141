// The launchers of the worker's own tasks (the initialisation, the calibration
// backup and its restore), and what the run needs of those tasks outside a
// task list: the calibration restore at the end of a pass, the erase of the
// parameter memory, and the runner of helper programs.
#include <memory>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "run/AlignmentLaunchers.h"
#include "run/CalibrationSheetLaunchers.h"
#include "run/CalibrateBasicLaunchers.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/GrayColorLaunchers.h"
#include "run/HelperProgram.h"
#include "run/LauncherSettings.h"
#include "run/TaskRunner.h"
#include "run/WorkerExports.h"
#include "settings/TaskSettingsColorMatrix.h"
#include "settings/TaskSettingsScannerSetup.h"
#include "checks/TaskCheckFocus.h"
#include "checks/TaskCheckSnrNoMovement.h"
#include "tasks/TaskCalibrateATAC.h"
#include "tasks/TaskCalibrationBackup.h"
#include "tasks/TaskCalibrationColor.h"
#include "tasks/TaskGrayMatching.h"
#include "tasks/TaskInitializeScanner.h"
#include "tasks/TaskSetColorMatrices.h"
// The colour difference check.
#include "checks/TaskCheckDeltaE.h"
// The sensor checks: gray-bar SNR, dead and hot pixels, horizontal patch, consistency.
#include "checks/TaskCheckDeadHotPixels.h"
#include "checks/TaskCheckHorizontalPatch.h"
#include "checks/TaskCheckSensorConsistency.h"
#include "checks/TaskCheckSignalNoise.h"
#include "checks/TaskCheckChromaticAberration.h"
#include "checks/TaskCheckVibration.h"
#include "checks/TaskCheckFirstPixel.h"
#include "checks/TaskCheckScannerSelfTest.h"
#include "checks/TaskEthernetLoopbackTest.h"
#include "checks/TaskMotorStallTest.h"
#include "checks/TaskTemperatureChecks.h"
// The geometry checks: dimensional accuracy, skew and the Y accuracy calibration.
#include "checks/TaskCheckDimensionalAccuracy.h"
#include "checks/TaskSkewAndAccuracyY.h"
// The carriage movement and stop-start in scan checks.
#include "checks/TaskCarriageMovement.h"
#include "checks/TaskStopStartInScan.h"
// The scaling tasks.
#include "tasks/TaskScaling.h"
#include "tasks/TaskScaling2017.h"

namespace qln::worker {
namespace {

constexpr int32_t kTaskBackupCalibration = 37;
constexpr int32_t kTaskRestoreCalibration = 38;

std::string NameOr(const std::string& name, const char* own) { return name.empty() ? std::string(own) : name; }

void LaunchInitializeScanner(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  CFidelloWorkerSharedResource& shared = *run.m_pShared;
  auto* item = LauncherSettings<CTaskSettingsInitializeScanner>(run, given, kTaskInitializeScanner);
  if (item == nullptr)
    return;
  CTaskInitializeScanner task(&run.m_scanner);
  // The operator is asked at the start for the sheet of the first real task.
  const int32_t sheet = shared.m_taskList.Size() > 1 ? shared.m_taskList.At(1)->Sheet : kSheetNone;
  if (!run.PrepareTask(task, *item, NameOr(name, "InitializeScanner"), sheet))
    return;
  task.m_hScanner = shared.m_scannerIndex;
  task.m_bGenericBoard = item->IsGenericBoard;
  task.m_bBackupCalibration = item->DoBackupRestore;
  task.m_bColdReboot = item->DoColdReboot;
  task.m_bClearParameterBlock = item->ClearParameterBlock;
  task.m_bClearErrors = item->ClearErrors;
  task.m_bSkipSerialNumber = item->SkipSerialNumber;
  task.m_iHardwareRevision = item->HardwareRevision;
  task.m_AllowedModels = item->AllowedModels;
  task.m_strSerialNumberMask = item->CheckSerialNumber;
  if (item->SkipSerialNumber)
    task.SetSerialNumberToWrite(false, std::string());
  else
    task.SetSerialNumberToWrite(!run.m_serialNumber.empty(), run.m_serialNumber);
  shared.m_restoreOnFailure = item->DoBackupRestore;

  run.RunTask(task, kTaskInitializeScanner);
  const bool succeeded = !shared.IsCancelRequested() && shared.GetError() == 0;
  run.m_scannerInitialised = succeeded && run.m_scanner.IsOpen();
  if (succeeded)
    CompleteInitialisation(run, task, *item, item->SkipSerialNumber, task.m_strSerialNumber);
}

void LaunchBackupCalibration(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsBackupCalibration>(run, given, kTaskBackupCalibration);
  if (item == nullptr)
    return;
  CTaskBackupCalibration task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, "BackupCalibration"), -1))
    return;
  const CSetup& setup = run.m_pShared->m_setup;
  task.m_iLocation = item->Location;
  task.SetBackupRoot(setup.LogPath, setup.SubFolderCharacters);
  run.RunTask(task, kTaskBackupCalibration);
}

void LaunchRestoreCalibration(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsRestoreCalibration>(run, given, kTaskRestoreCalibration);
  if (item == nullptr)
    return;
  CTaskRestoreCalibration task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, NameOr(name, "RestoreCalibration"), -1))
    return;
  run.RunTask(task, kTaskRestoreCalibration);
}

// The erase steps of ErasePMB on the initialisation task of the open scanner.
class InitializeScannerEraser final : public IParameterBlockEraser {
 public:
  InitializeScannerEraser(CScanner& scanner, const StartParams* block) : m_task(&scanner) {
    m_task.m_hScanner = block != nullptr ? block->scannerId : 0;
    m_task.m_ptrStartParams = block;
    m_task.m_bScannerOpen = scanner.IsOpen();
    m_task.m_bApplyDataProcessing = true;
    m_task.m_strSection = "InitializeScanner";
    // The station goes on testing after the erase: the reboot, which leaves
    // test mode, is followed by test mode again.
    m_task.m_bEnterTestMode = true;
  }
  QlnResult ClearParameterBlock() override {
    // The scanner takes the erase of its parameter memory in test mode only,
    // as the initialisation does it.
    CScanner& scanner = *m_task.m_ptrScanner;
    int result = scanner.Diagnostics().EnterTestMode();
    scanner.GetRealError(result);
    if (result != 0)
      return static_cast<QlnResult>(result);
    return static_cast<QlnResult>(m_task.ClearParameterBlock());
  }
  QlnResult Reboot() override {
    m_task.m_bRebootPending = true;
    return static_cast<QlnResult>(m_task.Reboot());
  }

 private:
  CTaskInitializeScanner m_task;
};

}  // namespace

TaskLauncher WorkerTaskLauncher(int32_t number) {
  switch (number) {
    case kTaskInitializeScanner:
      return &LaunchInitializeScanner;
    case kTaskBackupCalibration:
      return &LaunchBackupCalibration;
    case kTaskRestoreCalibration:
      return &LaunchRestoreCalibration;
    // The calibration sheet's bar code and the fixed colour matrices.
    case kTaskReadBarCode:
      return &LaunchReadBarCode;
    case kTaskSetColorMatrices:
      return &LaunchSetColorMatrices;
    // The basic calibration and the visual check that can run it.
    case kTaskCalibrateBasic:
      return &LaunchCalibrateBasic;
    case kTaskCheckVisually:
      return &LaunchCheckVisually;
    // The check tasks of worker/checks, each launcher in its task's file.
    case kTaskCheckFocus:
      return &LaunchCheckFocus;
    case kTaskCheckSnrNoMovement:
      return &LaunchCheckSnrNoMovement;
    // The gray matching, colour calibration and ATAC calibration tasks.
    case kTaskCalibrateGray:
      return &LaunchCalibrateGray;
    case kTaskCheckGray3Bars:
      return &LaunchCheckGray3Bars;
    case kTaskCheckGray7Bars:
      return &LaunchCheckGray7Bars;
    case kTaskCheckGray7BarsWithoutLiveMatching:
      return &LaunchCheckGray7BarsWithoutLiveMatching;
    case kTaskCalibrationColor:
      return &LaunchCalibrationColor;
    case kTaskVerifyColor:
      return &LaunchVerifyColor;
    case kTaskCalibrateOrSetColor:
      return &LaunchCalibrateOrSetColor;
    case kTaskCalibrateATAC:
      return &LaunchCalibrateATAC;
    // The stitching and alignment calibration and check, the camera alignment
    // and the oscilloscope stitch and alignment.
    case kTaskCalibrateAlignment:
      return &LaunchCalibrateAlignment;
    case kTaskCheckAlignment:
      return &LaunchCheckAlignment;
    case kTaskCameraAlignment:
      return &LaunchCameraAlignment;
    case kTaskCameraAlignmentValidate:
      return &LaunchCameraAlignmentValidate;
    case kTaskOscilloscopeStitchAndAlignment:
      return &LaunchOscilloscopeStitchAndAlignment;
    // The colour difference check on the IT8 sheet.
    case kTaskCheckDeltaE:
      return &LaunchCheckDeltaE;
    // The sensor checks: gray-bar SNR, dead and hot pixels, horizontal patch, consistency.
    case kTaskCheckSignalNoise:
      return &LaunchCheckSignalNoise;
    case kTaskCheckDeadHotPixels:
      return &LaunchCheckDeadHotPixels;
    case kTaskCheckHorizontalPatch:
      return &LaunchCheckHorizontalPatch;
    case kTaskCheckSensorConsistency:
      return &LaunchCheckSensorConsistency;
    // The vibration checks and the chromatic aberration check.
    case kTaskCheckVibration:
      return &LaunchCheckVibration;
    case kTaskCheckVibrationSecondSet:
      return &LaunchCheckVibrationSecondSet;
    case kTaskCheckChromaticAberration:
      return &LaunchCheckChromaticAberration;
    // The scanner checks: motor stall, first pixel, Ethernet loopback,
    // temperatures and the self test.
    case kTaskMotorStallTest:
      return &LaunchMotorStallTest;
    case kTaskCheckFirstPixel:
      return &LaunchCheckFirstPixel;
    case kTaskEthernetLoopbackTest:
      return &LaunchEthernetLoopbackTest;
    case kTaskCheckActualSensorTemperature:
      return &LaunchCheckActualSensorTemperature;
    case kTaskTempSensor:
      return &LaunchTempSensor;
    case kTaskCheckScannerSelfTest:
      return &LaunchCheckScannerSelfTest;
    // The geometry checks: dimensional accuracy, skew and the Y accuracy calibration.
    case kTaskCheckDimensionalAccuracy:
      return &LaunchCheckDimensionalAccuracy;
    case kTaskCheckSkew:
      return &LaunchCheckSkew;
    case kTaskCalibrateAccuracyYLauncher:
      return &LaunchCalibrateAccuracyY;
    // The carriage movement and stop-start in scan checks.
    case kTaskCheckCarriageMovement:
      return &LaunchCheckCarriageMovement;
    case kTaskStopStartInScan:
      return &LaunchStopStartInScan;
    // The scaling tasks.
    case kTaskScaling2017:
      return &LaunchScaling2017;
    case kTaskScaling:
      return &LaunchScaling;
    case kTaskValidateScaling:
      return &LaunchValidateScaling;
    default:
      return {};
  }
}

QlnResult RestoreFromRunBackup(CFidelloWorker& run) {
  CTaskRestoreCalibration restore(&run.m_scanner);
  restore.m_bReserveScanner = run.m_pShared->m_releaseScanner;
  restore.m_ptrStartParams = run.m_pShared->m_pStartParams;
  restore.m_strSection = "RestoreCalibration";
  const int result = restore.RestoreTemporaryBackup();
  Log_Msg_Hex("RunTaskList: the calibration restore from the run's backup gave", result);
  return static_cast<QlnResult>(result);
}

QlnResult RunHelperProgram(const std::string& commandLine, CLogger* logger) {
  // The program's exit code is its answer (the sheet database counts and
  // checks sheets with it).
  return CTaskFinalizeFidello::RunProcess(commandLine, logger != nullptr ? *logger : TheLog(), true);
}

std::unique_ptr<IParameterBlockEraser> MakeInitializeScannerEraser(CScanner& scanner, const StartParams* block) {
  return std::make_unique<InitializeScannerEraser>(scanner, block);
}

}  // namespace qln::worker
