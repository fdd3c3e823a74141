// The TestBasicCalibration proxy task and its launcher.
#include "tasks/TaskTestBasicCalibration.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsCameraAdjustment.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// Error number 943 is set here, and no result record is created, so m_pResults stays as the base
// class leaves it.
CTaskTestBasicCalibration::CTaskTestBasicCalibration(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Basecheck.dll";
  m_strTitle = "Q6. Test Basic Calibration";
  m_nErrorNumber = 943;
  m_bAutoClose = true;
}

CTaskTestBasicCalibration::~CTaskTestBasicCalibration() = default;

namespace {

// Entered in the launcher table when this constant is initialised.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskTestBasicCalibrationNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      // The last argument is an empty step: nothing beyond what LaunchProxy does itself is copied
      // from the settings into the task.
      LaunchProxy<CTaskTestBasicCalibration, CTaskSettingsCameraAdjustment>(
          run, name, item, "TestBasicCalibration", kTaskTestBasicCalibrationNumber, false,
          [](CTaskTestBasicCalibration&, CTaskSettingsCameraAdjustment&) {});
    });

}  // namespace

}  // namespace qln::worker
