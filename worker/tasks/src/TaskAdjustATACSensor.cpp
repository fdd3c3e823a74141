// The AdjustATACSensor proxy task and its launcher.
#include "tasks/TaskAdjustATACSensor.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsCameraAlignment.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// No results object is created here, unlike in tasks that write result lines of their own, so code
// using m_pResults must not count on one from this constructor.
CTaskAdjustATACSensor::CTaskAdjustATACSensor(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Guidecheck.dll";
  m_strTitle = "28. Original Guide Sensor Test";
  m_nErrorNumber = 970;
  m_bAutoClose = true;
}

CTaskAdjustATACSensor::~CTaskAdjustATACSensor() = default;

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskAdjustATACSensorNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      // The callback is empty on purpose of its signature only: LaunchProxy takes one, but this
      // task has no parameters to copy from its settings item.
      LaunchProxy<CTaskAdjustATACSensor, CTaskSettingsAdjustATACSensor>(
          run, name, item, "AdjustATACSensor", kTaskAdjustATACSensorNumber, false,
          [](CTaskAdjustATACSensor&, CTaskSettingsAdjustATACSensor&) {});
    });

}  // namespace

}  // namespace qln::worker
