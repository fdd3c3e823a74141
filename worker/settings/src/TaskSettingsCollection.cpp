#include "settings/TaskSettingsCollection.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/TaskSettingsDeviceTests.h"
#include "settings/TaskSettingsInteractive.h"
#include "settings/TaskSettingsMechanical.h"
#include "settings/TaskSettingsScannerExercise.h"
#include "settings/TaskSettingsAlignment.h"
#include "settings/TaskSettingsCameraAlignment.h"
#include "settings/TaskSettingsScaling.h"
#include "settings/TaskSettingsBarCode.h"
#include "settings/TaskSettingsColorMatrix.h"
#include "settings/TaskSettingsGrayColor.h"
#include "settings/TaskSettingsCalibrateBasic.h"
#include "settings/TaskSettingsImageChecks.h"
#include "settings/TaskSettingsScalingCalibrationSheet.h"
#include "settings/TaskSettingsProduction.h"
#include "settings/TaskSettingsScanChecks.h"
#include "settings/TaskSettingsScannerSetup.h"
#include "settings/TaskSettingsSensorChecks.h"
#include "settings/TaskSettingsCameraAdjustment.h"
#include "settings/TaskSettingsOperatorChecks.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "settings/TaskSettingsA2MechanicalTests.h"
#include "settings/TaskSettingsGUI.h"
#include "settings/TaskSettingsStandIns.h"

namespace qln::worker {
namespace {

using Creator = std::unique_ptr<CTaskSettingsBase> (*)(const std::string& section);

// A class serving several sections takes the section from the table; a class
// with one fixed section names it itself.
template <class Settings>
std::unique_ptr<CTaskSettingsBase> Make(const std::string& section) {
  if constexpr (std::is_constructible_v<Settings, const std::string&>) {
    return std::make_unique<Settings>(section);
  } else {
    return std::make_unique<Settings>();
  }
}

struct TaskKeyEntry {
  std::string_view key;
  int32_t number;
  const char* section;
  Creator create;
};

// The task numbers are stored in progress files and choose the task launcher:
// keep them. 12, 28 and 40 are not used.
const TaskKeyEntry kTaskKeys[] = {
    {"TaskReadBarCode", 2, "ReadBarCode", &Make<CTaskSettingsReadBarCode>},
    {"TaskCalibrateAlignment", 3, "CalibrateAlignment", &Make<CTaskSettingsCalibrateAlignment>},
    {"TaskCalibrateAlignmentSecondRun", 3, "CalibrateAlignment", &Make<CTaskSettingsCalibrateAlignment>},
    {"TaskCalibrateBasic", 4, "CalibrateBasic", &Make<CTaskSettingsCalibrateBasic>},
    {"TaskCalibrateGray", 5, "CalibrateGray", &Make<CTaskSettingsCalibrateGray>},
    {"TaskCalibrateAccuracyY", 6, "CalibrateAccuracyY", &Make<CTaskSettingsCalibrateAccuracyY>},
    {"TaskCheckAlignment", 7, "CheckAlignment", &Make<CTaskSettingsCheckAlignment>},
    {"TaskCheckDimensionalAccuracy", 8, "CheckDimensionalAccuracy", &Make<CTaskSettingsCheckDimensionalAccuracy>},
    {"TaskCheckChromaticAberration", 9, "CheckChromaticAberration", &Make<CTaskSettingsCheckChromaticAberration>},
    {"TaskCheckDeadHotPixels", 10, "CheckDeadHotPixels", &Make<CTaskSettingsCheckDeadHotPixels>},
    {"TaskCheckDeltaE", 11, "CheckDeltaE", &Make<CTaskSettingsCheckDeltaE>},
    {"TaskCheckFocus", 13, "CheckFocus", &Make<CTaskSettingsCheckFocus>},
    {"TaskCheckGray3Bars", 14, "CheckGray3Bars", &Make<CTaskSettingsCheckGray>},
    {"TaskCheckGray7Bars", 15, "CheckGray7Bars", &Make<CTaskSettingsCheckGray>},
    {"TaskCheckHorizontalPatch", 16, "CheckHorizontalPatch", &Make<CTaskSettingsCheckHorizontalPatch>},
    {"TaskCheckSignalNoise", 17, "CheckSignalNoise", &Make<CTaskSettingsCheckSignalNoise>},
    {"TaskCheckSkew", 18, "CheckSkew", &Make<CTaskSettingsCheckSkew>},
    {"TaskCheckVibration", 19, "CheckVibration", &Make<CTaskSettingsCheckVibration>},
    {"TaskCheckLED", 20, "CheckLED", &Make<CTaskSettingsCheckLED>},
    {"TaskSetColorMatrices", 21, "SetColorMatrices", &Make<CTaskSettingsSetColorMatrices>},
    {"TaskLifeTest", 23, "TaskLifeTest", &Make<CTaskSettingsLifeTest>},
    {"TaskFinalizeFidello", 24, "FinalizeFidello", &Make<CTaskSettingsFinalizeFidello>},
    {"TaskCheckSensorConsistency", 25, "CheckSensorConsistency", &Make<CTaskSettingsCheckSensorConsistency>},
    {"TaskRawtap", 26, "EmptyScan", &Make<CTaskSettingsEmptyScan>},
    {"TaskEmptyScan", 27, "EmptyScan", &Make<CTaskSettingsEmptyScan>},
    {"TaskPowerCycling", 29, "PowerCycling", &Make<CTaskSettingsPowerCycling>},
    {"TaskCheckSelfTest", 30, "CheckSelfTest", &Make<CTaskSettingsCheckScannerSelfTest>},
    {"TaskCameraAdjustment", 31, "CameraAdjustment", &Make<CTaskSettingsCameraAdjustment>},
    {"TaskCalibrationColor", 32, "CalibrationColor", &Make<CTaskSettingsCalibrationColor>},
    {"TaskCameraAlignment", 33, "CameraAlignment", &Make<CTaskSettingsCameraAlignment>},
    {"TaskScaling", 34, "CalibrateScaling", &Make<CTaskSettingsCalibrateScaling>},
    {"TaskCalibrateATAC", 35, "CalibrateATAC", &Make<CTaskSettingsCalibrateATAC>},
    {"TaskOpenCloseTest", 36, "OpenCloseTest", &Make<CTaskSettingsOpenCloseTest>},
    {"TaskBackupCalibration", 37, "BackupCalibration", &Make<CTaskSettingsBackupCalibration>},
    {"TaskRestoreCalibration", 38, "RestoreCalibration", &Make<CTaskSettingsRestoreCalibration>},
    {"TaskCheckKey", 39, "CheckKey", &Make<CTaskSettingsCheckKey>},
    {"TaskAdjustATACSensor", 41, "AdjustATAC", &Make<CTaskSettingsAdjustATACSensor>},
    {"TaskKestro", 42, "Kestro", &Make<CTaskSettingsKestro>},
    {"TaskVerifyColor", 43, "VerifyColor", &Make<CTaskSettingsVerifyColor>},
    {"TaskCheckSensor", 44, "CheckSensor", &Make<CTaskSettingsCheckSensor>},
    {"TaskCheckSnrNoMovement", 45, "CheckSnrNoMovement", &Make<CTaskSettingsCheckSnrNoMovement>},
    {"TaskOscilloscopeStitchAndAlignment", 46, "OscilloscopeStitchAndAlignment", &Make<CTaskSettingsOscilloscopeStitchAndAlignment>},
    {"TaskCameraAlignmentValidate", 47, "CameraAlignmentValidation", &Make<CTaskSettingsCameraAlignmentValidation>},
    {"TaskStopStartInScan", 48, "CheckStopStartInScan", &Make<CTaskSettingsStopStartinScan>},
    {"TaskCheckFirstPixel", 49, "CheckFirstPixel", &Make<CTaskSettingsCheckFirstPixel>},
    {"TaskCheckGray7Bars_WO_LGM", 50, "CheckGray7Bars_WO_LGM", &Make<CTaskSettingsCheckGray>},
    {"TaskTempSensor", 51, "TempSensor", &Make<CTaskSettingsTempSensor>},
    {"TaskSetMacAddress", 52, "EmptyScan", &Make<CTaskSettingsEmptyScan>},
    {"TaskFanSpeedTest", 53, "FanSpeedTest", &Make<CTaskSettingsFanSpeedTest>},
    {"TaskEthernetLoopbackTest", 54, "EthernetLoopbackTest", &Make<CTaskSettingsEthernetLoopbackTest>},
    {"TaskCheckActualSensorTemperature", 55, "CheckActualSensorTemperature", &Make<CTaskSettingsCheckActualSensorTemperature>},
    {"TaskValidateScaling", 56, "CalibrateScaling", &Make<CTaskSettingsCalibrateScaling>},
    {"TaskSelectCPCScanners", 57, "SelectCPCScanners", &Make<CTaskSettingsSelectCPCScanners>},
    {"TaskTestBasicCalibration", 58, "CameraAdjustment", &Make<CTaskSettingsCameraAdjustment>},
    {"TaskCleanScanner", 59, "CleanScanner", &Make<CTaskSettingsCleanScanner>},
    {"TaskCISFocusJigTest", 60, "CheckFocus", &Make<CTaskSettingsCheckFocus>},
    {"TaskCISMatch", 61, "CISMatch", &Make<CTaskSettingsCISMatch>},
    {"TaskIT8Match", 62, "IT8Match", &Make<CTaskSettingsIT8Match>},
    {"TaskCheck_QR_Code", 63, "Check_QR_Code", &Make<CTaskSettingsCheck_QR_Code>},
    {"TaskScanLinePositioning", 64, "ScanLinePositioning", &Make<CTaskSettingsScanLinePositioning>},
    {"TaskMirrorCarriageAdjustment", 65, "MirrorCarriageAdjustment", &Make<CTaskSettingsMirrorCarriageAdjustment>},
    {"TaskGridScalingTest", 66, "GridScalingTest", &Make<CTaskSettingsGridScalingTest>},
    {"TaskA2VibrationTest", 67, "A2VibrationTest", &Make<CTaskSettingsA2VibrationTest>},
    {"TaskA2XAxisDisplacementTest", 68, "A2XAxisDisplacementTest", &Make<CTaskSettingsA2XAxisDisplacementTest>},
    {"TaskA2StarTest", 69, "A2StarTest", &Make<CTaskSettingsA2StarTest>},
    {"TaskStepBack", 70, "StepBack", &Make<CTaskSettingsStepBack>},
    {"TaskA2CameraAdjustmentCollection", 71, "A2CameraAdjustmentCollection", &Make<CTaskSettingsA2CameraAdjustmentCollection>},
    {"TaskA2FirstLineCalibration", 72, "A2FirstLineCalibration", &Make<CTaskSettingsA2FirstLineCalibration>},
    {"TaskA2LightPathAdjustment", 73, "A2LightPathAdjustment", &Make<CTaskSettingsA2LightPathAdjustment>},
    {"TaskVisualImageQuality", 74, "VisualImageQuality", &Make<CTaskSettingsVisualImageQuality>},
    {"TaskCallProgram_Model_A", 75, "CallProgram_Model_A", &Make<CTaskSettingsCallProgram_Model_A>},
    {"TaskCallProgram_Model_B", 76, "CallProgram_Model_B", &Make<CTaskSettingsCallProgram_Model_B>},
    {"TaskSetModel", 77, "SetModel", &Make<CTaskSettingsSetModel>},
    {"TaskCheckVibrationSecondSet", 78, "CheckVibrationSecondSet", &Make<CTaskSettingsCheckVibration>},
    {"TaskSaveScan", 79, "SaveScan", &Make<CTaskSettingsSaveScan>},
    {"TaskCheckVisually", 80, "CheckVisually", &Make<CTaskSettingsCheckVisually>},
    {"TaskCheckSound", 81, "CheckSound", &Make<CTaskSettingsCheckSound>},
    {"TaskMeasureWavelength", 82, "MeasureWavelength", &Make<CTaskSettingsMeasureWavelength>},
    {"TaskCISElement", 83, "CheckFocus", &Make<CTaskSettingsCheckFocus>},
    {"TaskCombinedA2VibrationTest", 84, "CombinedA2VibrationTest", &Make<CTaskSettingsCombinedA2VibrationTest>},
    {"TaskCheckUSB3", 85, "CheckUSB3", &Make<CTaskSettingsCheckUSB3>},
    {"TaskCheckUserConfirm", 86, "CheckUserConfirm", &Make<CTaskSettingsCheckUserConfirm>},
    {"TaskVisualImageQuality2nd", 87, "VisualImageQuality2nd", &Make<CTaskSettingsVisualImageQuality>},
    {"TaskCheckCarriageMovement", 88, "CheckCarriageMovement", &Make<CTaskSettingsCheckCarriageMovement>},
    {"TaskA2CISPositionAdjustment", 89, "A2CISPositionAdjustment", &Make<CTaskSettingsA2CISPositionAdjustment>},
    {"TaskYcmScalingTest", 90, "YcmScalingTest", &Make<CTaskSettingsYcmScalingTest>},
    {"TaskA2CISJigTest", 91, "CheckFocus", &Make<CTaskSettingsCheckFocus>},
    {"TaskScaling2017", 92, "Scaling2017", &Make<CTaskSettingsScaling2017>},
    {"TaskOpenCloseATAC", 93, "OpenCloseATAC", &Make<CTaskSettingsOpenCloseATAC>},
    {"TaskOtacAdjustmentWizard", 94, "OtacAdjustmentWizard", &Make<CTaskSettingsOtacAdjustmentWizard>},
    {"TaskMediaMovementTest", 95, "MediaMovementTest", &Make<CTaskSettingsMediaMovementTest>},
    {"TaskThinMediaScanValidation", 96, "ThinMediaScanValidation", &Make<CTaskSettingsYcmScalingTest>},
    {"TaskThickMediaScanValidation", 97, "ThickMediaScanValidation", &Make<CTaskSettingsYcmScalingTest>},
    {"TaskCalibrateOrSetColor", 98, "CalibrateOrSetColor", &Make<CTaskSettingsCalibrateOrSetColor>},
    {"TaskMotorStallTest", 99, "MotorStallTest", &Make<CTaskSettingsMotorStallTest>},
    {"TaskMeasureCalibrationSheet", 100, "MeasureCalibrationSheet", &Make<TaskSettingsMeasureCalibrationSheet>},
};

constexpr int32_t kInitializeScannerNumber = 1;
constexpr int32_t kTaskGuiNumber = 22;
constexpr std::string_view kTaskGuiPrefix = "TaskGUI";
// A run takes minutes per task: a list longer than this is a damaged count
// (say 2000000000), which would otherwise exhaust the memory.
constexpr std::size_t kMaxTasks = 10000;

// The process names the program file through this buffer for as long as the
// library is loaded; a longer path cannot be opened, so nothing is lost.
char g_programFile[PATH_MAX + 1];

}  // namespace

TaskSettingsForKey CreateSettingsForTaskKey(std::string_view key) {
  for (const TaskKeyEntry& entry : kTaskKeys) {
    if (entry.key == key) return {entry.number, entry.create(entry.section)};
  }
  if (key.starts_with(kTaskGuiPrefix)) return {kTaskGuiNumber, Make<CTaskSettingsGUI>(std::string(key))};
  return {};
}

std::vector<std::string_view> KnownTaskKeys() {
  std::vector<std::string_view> keys;
  for (const TaskKeyEntry& entry : kTaskKeys) keys.push_back(entry.key);
  return keys;
}

CTaskSettingsCollection::CTaskSettingsCollection() = default;

CTaskSettingsCollection::~CTaskSettingsCollection() { Clear(); }

void CTaskSettingsCollection::Clear() { m_items.clear(); }

QlnResult CTaskSettingsCollection::CreateTaskSettings(const std::string& programFile,
                                                      const std::string& taskListSection,
                                                      std::vector<int32_t>& taskNumbers) {
  CIni ini;
  ini.Load(programFile);
  const std::vector<std::string> keys = ini.GetSectionKeys(taskListSection);

  Clear();
  taskNumbers.push_back(kInitializeScannerNumber);
  m_items.push_back(std::make_unique<CTaskSettingsInitializeScanner>());
  const std::size_t firstNumber = taskNumbers.size() - 1;

  for (const std::string& key : keys) {
    const int count = ini.GetInt(taskListSection, key, 0);
    for (int repeat = 0; repeat < count; ++repeat) {
      TaskSettingsForKey made = CreateSettingsForTaskKey(key);
      if (!made.settings) {
        m_items.resize(1);
        taskNumbers.resize(firstNumber + 1);
        return ToQlnResult(883);
      }
      if (m_items.size() > kMaxTasks) {
        Log_Msg("ERROR::CTaskSettingsCollection::CreateTaskSettings. Too many tasks");
        Log_Msg_Txt("Section", taskListSection);
        Log_Msg_Txt("Key", key);
        m_items.resize(1);
        taskNumbers.resize(firstNumber + 1);
        return ToQlnResult(1084);
      }
      taskNumbers.push_back(made.number);
      m_items.push_back(std::move(made.settings));
    }
  }

  const std::size_t length = std::min(programFile.size(), sizeof g_programFile - 1);
  std::memcpy(g_programFile, programFile.data(), length);
  g_programFile[length] = '\0';
  CCaption::SetGlobalIniFilePointer(g_programFile);

  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const QlnResult result = m_items[i]->ReadSettings(ini, i == 0 ? nullptr : m_items[0].get());
    if (result != 0) return result;
  }

  // Calibration data go to flash once, after the last task that asks for it.
  bool kept = false;
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    if (!(*it)->StoreToFlash) continue;
    if (kept) (*it)->StoreToFlash = false;
    kept = true;
  }
  return 0;
}

QlnResult CTaskSettingsStandIn::ReadTaskSettings(const CIni& /*ini*/) {
  Log_Msg_Txt("TaskSettings: own keys not read, defaults kept; Section", SectionName());
  return 0;
}

}  // namespace qln::worker
