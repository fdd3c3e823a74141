// The SetModel proxy task and its launcher.
#include "tasks/TaskSetModel.h"

#include <memory>

#include "results/ResultsProxyItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsProduction.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// Sets what the base class needs to run the item, among it a result record that m_pResults owns
// from here on.
CTaskSetModel::CTaskSetModel(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "63. Set Model";
  m_nErrorNumber = 0;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_SetModel>();
}

CTaskSetModel::~CTaskSetModel() = default;

namespace {

// Registration happens as a side effect of initialising this constant, before any launch by number
// can find the task.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskSetModelNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskSetModel, CTaskSettingsSetModel>(run, name, item, "SetModel", kTaskSetModelNumber, false,
                                                        [](CTaskSetModel& task, CTaskSettingsSetModel& settings) {
                                                          // LaunchProxy calls this with the task and its
                                                          // settings already of their concrete types, so no
                                                          // cast is needed here.
                                                          settings.CopyToTask(task, settings.CloneParameters());
                                                        });
    });

}  // namespace

}  // namespace qln::worker
