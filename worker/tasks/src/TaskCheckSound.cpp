// The CheckSound proxy task and its launcher.
#include "tasks/TaskCheckSound.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsOperatorChecks.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskCheckSound::CTaskCheckSound(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "65. Check Sound";
  m_nErrorNumber = 1127;
  m_bAutoClose = true;
}

CTaskCheckSound::~CTaskCheckSound() = default;

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCheckSoundNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCheckSound, CTaskSettingsCheckSound>(
          run, name, item, "CheckSound", kTaskCheckSoundNumber, false,
          [](CTaskCheckSound& task, CTaskSettingsCheckSound& settings) {
            settings.CopyToTask(task, settings.CloneParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
