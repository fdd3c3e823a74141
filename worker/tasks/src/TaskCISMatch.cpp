// The CISMatch proxy task and its launcher.
#include "tasks/TaskCISMatch.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsScanChecks.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// This constructor creates no results object, and the task adds no SaveResultSpecial here, unlike
// the focus tasks that load the same DLL.
CTaskCISMatch::CTaskCISMatch(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "53. CIS Match Test";
  m_nErrorNumber = 0;
  m_bAutoClose = true;
}

CTaskCISMatch::~CTaskCISMatch() = default;

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCISMatchNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      // The empty callback means that no setting is copied to the task by hand at this point.
      LaunchProxy<CTaskCISMatch, CTaskSettingsCISMatch>(run, name, item, "CISMatch", kTaskCISMatchNumber, true,
                                                        [](CTaskCISMatch&, CTaskSettingsCISMatch&) {});
    });

}  // namespace

}  // namespace qln::worker
