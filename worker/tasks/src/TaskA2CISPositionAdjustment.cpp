// The A2CISPositionAdjustment proxy task and its launcher.
#include "tasks/TaskA2CISPositionAdjustment.h"

#include <cstdio>
#include <memory>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "results/ResultsA2Mechanical.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsScannerSetup.h"
#include "tasks/A2MechanicalResultLines.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// Runs the position adjustment through Sidetrim.dll under one of two titles. The constructor sets
// the wizard title and creates the results, PreTask picks the final title from the settings, and
// SaveResultSpecial passes settings and results to the line writer. The launcher copies cloned
// parameters into the task.
CTaskA2CISPositionAdjustment::CTaskA2CISPositionAdjustment(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Sidetrim.dll";
  m_strTitle = "73. A2 CIS Focus Adjustment Wizard";
  m_nErrorNumber = 943;
  m_pResults = std::make_unique<CResults_A2CISPositionAdjustment>();
}

// Releases the results before the base class destructor runs.
CTaskA2CISPositionAdjustment::~CTaskA2CISPositionAdjustment() { m_pResults.reset(); }

int CTaskA2CISPositionAdjustment::PreTask() {
  // The title is settled before the base PreTask runs, so that step already sees the final one.
  // Without settings the constructor's wizard title stays.
  if (const auto* settings = static_cast<const A2CISPositionParamRecord*>(m_pSettings.get()))
    m_strTitle = settings->Wizard ? "73. A2 CIS Focus Adjustment Wizard" : "71. A2 CIS Position Adjustment";
  return CTaskLoadDLL::PreTask();
}

void CTaskA2CISPositionAdjustment::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // Only the results cast is checked at run time; the settings must really be an
  // A2CISPositionParamRecord.
  WriteA2CISPositionLines(*m_ptrResultStore, m_strSection, static_cast<const A2CISPositionParamRecord*>(m_pSettings.get()),
                          dynamic_cast<const CResults_A2CISPositionAdjustment*>(m_pResults.get()));
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2CISPositionAdjustmentNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskA2CISPositionAdjustment, CTaskSettingsA2CISPositionAdjustment>(
          run, name, item, "A2CISPositionAdjustment", 89, true,
          [](CTaskA2CISPositionAdjustment& task, CTaskSettingsA2CISPositionAdjustment& settings) { settings.CopyToTask(task, settings.CloneParameters()); });
    });

}  // namespace

}  // namespace qln::worker
