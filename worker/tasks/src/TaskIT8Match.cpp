// The IT8Match proxy task and its launcher.
#include "tasks/TaskIT8Match.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsScanChecks.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskIT8Match::CTaskIT8Match(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "54. IT8 Match Test";
  m_nErrorNumber = 0;
  m_bAutoClose = true;
}

CTaskIT8Match::~CTaskIT8Match() = default;

namespace {

// The launcher is registered as a side effect of initialising this constant, so nothing has to
// call a registration function. The empty last lambda means the task adds no step of its own to
// what LaunchProxy does with the settings.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskIT8MatchNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskIT8Match, CTaskSettingsIT8Match>(run, name, item, "IT8Match", kTaskIT8MatchNumber, true,
                                                        [](CTaskIT8Match&, CTaskSettingsIT8Match&) {});
    });

}  // namespace

}  // namespace qln::worker
