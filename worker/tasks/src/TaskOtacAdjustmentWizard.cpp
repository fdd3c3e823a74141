// The OtacAdjustmentWizard proxy task and its launcher.
#include "tasks/TaskOtacAdjustmentWizard.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsCameraAlignment.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// Sets the library name, title and error number that tell this proxy task from its siblings; the
// constructor itself does not touch the scanner beyond passing it on.
CTaskOtacAdjustmentWizard::CTaskOtacAdjustmentWizard(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Guidecheck.dll";
  m_strTitle = "74. OTAC Adjustment Wizard";
  m_nErrorNumber = 1186;
  m_bAutoClose = true;
}

CTaskOtacAdjustmentWizard::~CTaskOtacAdjustmentWizard() = default;

namespace {

// The registration happens while this constant is initialised.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskOtacAdjustmentWizardNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      // The callback is empty because no setting is copied into the task here.
      LaunchProxy<CTaskOtacAdjustmentWizard, CTaskSettingsOtacAdjustmentWizard>(
          run, name, item, "OtacAdjustmentWizard", kTaskOtacAdjustmentWizardNumber, false,
          [](CTaskOtacAdjustmentWizard&, CTaskSettingsOtacAdjustmentWizard&) {});
    });

}  // namespace

}  // namespace qln::worker
