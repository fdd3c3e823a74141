// The CheckKey proxy task and its launcher.
#include "tasks/TaskCheckKey.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsInteractive.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskCheckKey::CTaskCheckKey(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Panelprobe.dll";
  m_strTitle = "45. Interactive Key Test";
  m_nErrorNumber = 974;
  m_bAutoClose = true;
}

CTaskCheckKey::~CTaskCheckKey() = default;

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCheckKeyNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCheckKey, CTaskSettingsCheckKey>(run, name, item, "CheckKey", kTaskCheckKeyNumber, false,
                                                        [](CTaskCheckKey&, CTaskSettingsCheckKey&) {});
    });

}  // namespace

}  // namespace qln::worker
