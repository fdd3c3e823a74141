// The A2CISJigTest proxy task and its launcher.
#include "tasks/TaskA2CISJigTest.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsSensorChecks.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {

// Runs the jig test through Checkbench.dll, with focus results created here and written out
// afterwards by the shared focus jig writer. The launcher at the end registers the task under its
// number; when called, it has LaunchProxy work with this task and its settings type.
CTaskA2CISJigTest::CTaskA2CISJigTest(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "72. A2 CIS Jig Test";
  m_nErrorNumber = 0;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_Focus>();
}

CTaskA2CISJigTest::~CTaskA2CISJigTest() = default;

void CTaskA2CISJigTest::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // The settings must be a FocusParamRecord, as their cast is unchecked. Results of another type
  // become null and give no lines.
  WriteFocusJigLines(*m_ptrResultStore, m_strSection, static_cast<const FocusParamRecord*>(m_pSettings.get()),
                     dynamic_cast<const CResults_Focus*>(m_pResults.get()), m_ptrScanner->GetCameraCount());
}

namespace {

// The initializer does the registration during static initialization; the variable itself is never
// read.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2CISJigTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskA2CISJigTest, CTaskSettingsCheckFocus>(
          run, name, item, "A2CISJigTest", kTaskA2CISJigTestNumber, true,
          [](CTaskA2CISJigTest& task, CTaskSettingsCheckFocus& settings) {
            settings.CopyToTask(task, settings.CopyCisParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
