// The A2LightPathAdjustment proxy task and its launcher.
#include "tasks/TaskA2LightPathAdjustment.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {

CTaskA2LightPathAdjustment::CTaskA2LightPathAdjustment(CScanner* scanner) : CTaskLoadDLL(scanner) {
  // These members are set here, in the constructor body, so they are in place before LaunchProxy's
  // callback touches the task.
  m_strDllName = "Sidetrim.dll";
  m_strTitle = "61. A2 Light Path Adjustment";
  m_nErrorNumber = 943;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_A2LightPathAdjustment>();
}

CTaskA2LightPathAdjustment::~CTaskA2LightPathAdjustment() = default;

// Without a result store there is nowhere to write, so the method leaves before it touches the
// settings or the results.
void CTaskA2LightPathAdjustment::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // The static_cast is unchecked and relies on m_pSettings holding the A2LightPathParamRecord kind
  // of this task. The dynamic_cast is checked and gives null for another result type.
  WriteLightPathLines(*m_ptrResultStore, m_strSection, static_cast<const A2LightPathParamRecord*>(m_pSettings.get()),
                      dynamic_cast<const CResults_A2LightPathAdjustment*>(m_pResults.get()));
}

namespace {

// The initializer runs during static initialization; the bool exists so that the registration call
// has somewhere to stand.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2LightPathAdjustmentNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskA2LightPathAdjustment, CTaskSettingsA2LightPathAdjustment>(
          run, name, item, "A2LightPathAdjustment", kTaskA2LightPathAdjustmentNumber, false,
          [](CTaskA2LightPathAdjustment& task, CTaskSettingsA2LightPathAdjustment& settings) {
            settings.CopyToTask(task, settings.CloneParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
