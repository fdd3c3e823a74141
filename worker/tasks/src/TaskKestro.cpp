// The Kestro proxy task and its launcher.
#include "tasks/TaskKestro.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsCameraAdjustment.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// Runs the camera adjustment plug-in through the shared DLL proxy base: the constructor supplies
// only names, an error number and the auto-close choice, and the registered launcher's setup
// callback copies no settings into the task.
CTaskKestro::CTaskKestro(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Kestro.dll";
  m_strTitle = "Camera Adjustment Tool";
  m_nErrorNumber = 969;
  m_bAutoClose = true;
}

CTaskKestro::~CTaskKestro() = default;

namespace {

[[maybe_unused]] const bool g_registered =
    RegisterTaskLauncher(kTaskKestroNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskKestro, CTaskSettingsKestro>(run, name, item, "Kestro", kTaskKestroNumber, false,
                                                    [](CTaskKestro&, CTaskSettingsKestro&) {});
    });

}  // namespace

}  // namespace qln::worker
