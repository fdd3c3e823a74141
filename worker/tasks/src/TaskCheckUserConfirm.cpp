// The CheckUserConfirm proxy task and its launcher.
#include "tasks/TaskCheckUserConfirm.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsOperatorChecks.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {

CTaskCheckUserConfirm::CTaskCheckUserConfirm(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "70. Check User Confirm";
  m_nErrorNumber = 1146;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_CheckUserConfirm>();
}

CTaskCheckUserConfirm::~CTaskCheckUserConfirm() = default;

void CTaskCheckUserConfirm::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteUserConfirmLines(*m_ptrResultStore, m_strSection, static_cast<const UserConfirmParamRecord*>(m_pSettings.get()),
                        dynamic_cast<const CResults_CheckUserConfirm*>(m_pResults.get()));
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCheckUserConfirmNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCheckUserConfirm, CTaskSettingsCheckUserConfirm>(
          run, name, item, "CheckUserConfirm", kTaskCheckUserConfirmNumber, false,
          [](CTaskCheckUserConfirm& task, CTaskSettingsCheckUserConfirm& settings) {
            settings.CopyToTask(task, settings.CloneParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
