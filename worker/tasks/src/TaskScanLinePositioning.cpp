// The ScanLinePositioning proxy task and its launcher.
#include "tasks/TaskScanLinePositioning.h"

#include <memory>

#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// The constructor fills in what the base class works with: the module name, the title, error
// number 0, automatic closing and a result record. The record belongs to m_pResults and goes away
// with the task.
CTaskScanLinePositioning::CTaskScanLinePositioning(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Sidetrim.dll";
  m_strTitle = "32. Scan-Line Positioning";
  m_nErrorNumber = 0;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_ScanLinePositioning>();
}

CTaskScanLinePositioning::~CTaskScanLinePositioning() = default;

namespace {

// The bool exists so that its initialiser runs and enters the launcher under the task's number;
// the lambda itself runs when that number is launched.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskScanLinePositioningNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskScanLinePositioning, CTaskSettingsScanLinePositioning>(
          run, name, item, "ScanLinePositioning", kTaskScanLinePositioningNumber, false,
          [](CTaskScanLinePositioning& task, CTaskSettingsScanLinePositioning& settings) {
            // A parameter record from CloneParameters goes into the task together with the common
            // settings.
            settings.CopyToTask(task, settings.CloneParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
