// The launchers of the basic calibration task (4) and of the visual check
// (80): the basic calibration needs the calibration sheet's references from
// the bar code task; the visual check gets a bar code task and a basic
// calibration task, not run, for its item to run on the run's scanner.
#include "run/CalibrateBasicLaunchers.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "primetune/TaskCalibrateBasic.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/LauncherSettings.h"
#include "settings/TaskSettingsBarCode.h"
#include "settings/TaskSettingsCalibrateBasic.h"
#include "settings/TaskSettingsOperatorChecks.h"
#include "tasks/TaskCheckVisually.h"
#include "tasks/TaskReadBarCode.h"

namespace qln::worker {
namespace {

constexpr int kNoBarCodeInformation = 1060;

}  // namespace

// programFolder is joined without a separator, so it must end in "/" or be empty: "/opt/p/" and a
// family code X give "/opt/p/X/Fidello.ini". When the family has no code or that file is missing,
// the common ini of the program folder is named, without a look whether it exists.
std::string ModelSuiteIniPath(const std::string& programFolder, uint32_t family) {
  const std::string code = environment::GetScannerFamilyCode(family);
  if (!code.empty()) {
    const std::string model = programFolder + code + "/Fidello.ini";
    std::error_code error;
    // With the error_code argument a failing lookup counts as a missing file instead of throwing.
    if (std::filesystem::is_regular_file(model, error))
      return model;
  }
  return programFolder + "Fidello.ini";
}

QlnResult ReadSuiteIniSettings(const std::string& path, CTaskSettingsReadBarCode& barCode,
                               CTaskSettingsCalibrateBasic& calibrate) {
  CIni suite;
  suite.Load(path);
  const QlnResult read = barCode.ReadSettings(suite, nullptr);
  // The first failure is returned, and the calibration settings are then left unread.
  return read != 0 ? read : calibrate.ReadSettings(suite, nullptr);
}

void LaunchCalibrateBasic(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCalibrateBasic>(run, given, kTaskCalibrateBasic);
  if (item == nullptr)
    return;
  CFidelloWorkerSharedResource& shared = *run.m_pShared;
  double white[3] = {};
  shared.m_setup.SheetCalibration.GetWhiteRefRgb(white);
  // -1.0 in the first channel marks an unknown white reference. Looking before PrepareTask keeps
  // the operator from being asked for a sheet for a task that cannot run.
  if (white[0] == -1.0) {
    Log_Msg("CalibrateBasic: the calibration sheet's white reference is not known (no bar code read)");
    shared.SetError(ToQlnResult(kNoBarCodeInformation));
    return;
  }
  CTaskCalibrateBasic task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CalibrateBasic" : name, -1))
    return;
  task.m_Settings = item->Parameters;
  task.m_bStoreToFlash = item->StoreToFlash;
  task.m_dLimitOffsetProfileClippedPercent = item->LimitOffsetProfileClippedPercent;
  run.RunTask(task, kTaskCalibrateBasic);
}

void LaunchCheckVisually(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckVisually>(run, given, kTaskCheckVisually);
  if (item == nullptr)
    return;
  CFidelloWorkerSharedResource& shared = *run.m_pShared;

  // The two tasks' settings come from the suite ini of the scanner's model.
  std::string folder;
  if (!GetProgramPath(folder))
    folder.clear();
  // An empty folder stays empty: with a slash added it would name the file-system root.
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  const uint32_t family = static_cast<uint32_t>(run.m_scanner.GetScannerFamily());
  CTaskSettingsReadBarCode barCodeSettings;
  CTaskSettingsCalibrateBasic calibrateSettings;
  // Both settings are read before the task is prepared, so a read failure ends the launch before a
  // sheet is asked for.
  const QlnResult read = ReadSuiteIniSettings(ModelSuiteIniPath(folder, family), barCodeSettings, calibrateSettings);
  if (read != 0) {
    Log_Msg_Hex("CheckVisually: the bar code or basic calibration settings could not be read", static_cast<int>(read));
    shared.SetError(read);
    return;
  }

  CTaskCheckVisually task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckVisually" : name, -1))
    return;

  const CSheetInfo& sheet = shared.m_setup.SheetCalibration;
  // The helpers do not go through PrepareTask, so this gives them the fields they share with the
  // main task. It has to run after the main task's PrepareTask, which sets the result folder and
  // the save-on-error switch copied here.
  auto prepare = [&](CTaskBase& helper, const std::string& section) {
    helper.m_SheetInfo = sheet;
    helper.m_strSection = section;
    helper.m_strResultFolder = task.m_strResultFolder;
    helper.m_bSaveScansOnError = task.m_bSaveScansOnError;
    helper.m_ptrResultStore = task.m_ptrResultStore;
    helper.m_ptrStartParams = shared.m_pStartParams;
  };
  CTaskReadBarCode barCode(&run.m_scanner);
  prepare(barCode, barCodeSettings.SectionName());
  barCode.m_Settings = barCodeSettings.Parameters;
  CTaskCalibrateBasic calibrate(&run.m_scanner);
  prepare(calibrate, calibrateSettings.SectionName());
  calibrate.m_Settings = calibrateSettings.Parameters;
  calibrate.m_bStoreToFlash = calibrateSettings.StoreToFlash;

  // The references and task pointers are written into a copy, so the item itself keeps its
  // settings. An item without a record gets a default one.
  std::unique_ptr<CheckVisuallyParamRecord> record = item->CloneParameters();
  if (!record)
    record = std::make_unique<CheckVisuallyParamRecord>();
  double white[3] = {};
  double black[3] = {};
  sheet.GetWhiteRefRgb(white);
  sheet.GetBlackRefRgb(black);
  record->WhiteReference.assign(white, white + 3);
  record->BlackReference.assign(black, black + 3);
  // Both pointers lead to locals of this function: they hold through RunTask and must not be used
  // after the return.
  record->ReadBarCodeTask = &barCode;
  record->CalibrateBasicTask = &calibrate;
  item->CopyToTask(task, std::move(record));
  run.RunTask(task, kTaskCheckVisually);
}

}  // namespace qln::worker
