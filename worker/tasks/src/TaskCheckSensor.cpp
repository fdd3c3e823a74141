// The CheckSensor proxy task and its launcher.
#include "tasks/TaskCheckSensor.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsInteractive.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {

CTaskCheckSensor::CTaskCheckSensor(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Panelprobe.dll";
  m_strTitle = "46. Interactive Sensor Test";
  m_nErrorNumber = 975;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_CheckSensor>();
}

CTaskCheckSensor::~CTaskCheckSensor() = default;

void CTaskCheckSensor::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteCheckSensorLines(*m_ptrResultStore, m_strSection, dynamic_cast<const CResults_CheckSensor*>(m_pResults.get()));
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCheckSensorNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCheckSensor, CTaskSettingsCheckSensor>(run, name, item, "CheckSensor", kTaskCheckSensorNumber,
                                                              false,
                                                              [](CTaskCheckSensor&, CTaskSettingsCheckSensor&) {});
    });

}  // namespace

}  // namespace qln::worker
