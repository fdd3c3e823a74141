// The MirrorCarriageAdjustment proxy task and its launcher.
#include "tasks/TaskMirrorCarriageAdjustment.h"

#include <memory>

#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2MechanicalTests.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// These four values name the library and describe the task; they are set in the constructor, so
// they are in place before the launcher's callback fills in the parameters.
CTaskMirrorCarriageAdjustment::CTaskMirrorCarriageAdjustment(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Sidetrim.dll";
  m_strTitle = "33. Mirror Carriage Adjustment";
  m_nErrorNumber = 943;
  m_bAutoClose = true;
  // The task takes over this result object.
  m_pResults = std::make_unique<CResults_ScanLinePositioning>();
}

CTaskMirrorCarriageAdjustment::~CTaskMirrorCarriageAdjustment() = default;

namespace {

// Initialising this constant performs the registration, so no other code has to read it, which is
// why it is marked maybe_unused.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskMirrorCarriageAdjustmentNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskMirrorCarriageAdjustment, CTaskSettingsMirrorCarriageAdjustment>(
          run, name, item, "MirrorCarriageAdjustment", kTaskMirrorCarriageAdjustmentNumber, false,
          [](CTaskMirrorCarriageAdjustment& task, CTaskSettingsMirrorCarriageAdjustment& settings) {
            // The parameters go over as the object CloneParameters returns.
            settings.CopyToTask(task, settings.CloneParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
