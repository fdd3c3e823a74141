// The CISFocusJigTest proxy task and its launcher.
#include "tasks/TaskCISFocusJigTest.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsSensorChecks.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {

// SaveResultSpecial depends on the results type chosen here: with a different class its
// dynamic_cast would hand null to the line writer.
CTaskCISFocusJigTest::CTaskCISFocusJigTest(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "51. CIS Focus Jig Test";
  m_nErrorNumber = 0;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_Focus>();
}

CTaskCISFocusJigTest::~CTaskCISFocusJigTest() = default;

// Without a result store there is nowhere to write, so the method returns before it touches the
// settings, the results or the scanner.
void CTaskCISFocusJigTest::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteFocusJigLines(*m_ptrResultStore, m_strSection, static_cast<const FocusParamRecord*>(m_pSettings.get()),
                     dynamic_cast<const CResults_Focus*>(m_pResults.get()), m_ptrScanner->GetCameraCount());
}

namespace {

// The registration runs during static initialization, so the task becomes reachable by its number
// without a direct call to this code.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCISFocusJigTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCISFocusJigTest, CTaskSettingsCheckFocus>(
          run, name, item, "CISFocusJigTest", kTaskCISFocusJigTestNumber, true,
          [](CTaskCISFocusJigTest& task, CTaskSettingsCheckFocus& settings) {
            // CopyCisParameters runs first, as an argument, and its value goes into CopyToTask
            // together with the task.
            settings.CopyToTask(task, settings.CopyCisParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
