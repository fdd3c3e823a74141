// The CleanScanner proxy task and its launcher.
#include "tasks/TaskCleanScanner.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsInteractive.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskCleanScanner::CTaskCleanScanner(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "52. Clean Scanner";
  m_nErrorNumber = 1068;
  m_bAutoClose = false;
}

CTaskCleanScanner::~CTaskCleanScanner() = default;

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCleanScannerNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCleanScanner, CTaskSettingsCleanScanner>(run, name, item, "CleanScanner",
                                                                kTaskCleanScannerNumber, false,
                                                                [](CTaskCleanScanner&, CTaskSettingsCleanScanner&) {});
    });

}  // namespace

}  // namespace qln::worker
