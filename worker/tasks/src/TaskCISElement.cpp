// The CISElement proxy task and its launcher.
#include "tasks/TaskCISElement.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsSensorChecks.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {

// The results object made here must stay a CResults_Focus, because SaveResultSpecial casts
// m_pResults back to that type to write the lines.
CTaskCISElement::CTaskCISElement(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "69. CIS Element";
  m_nErrorNumber = 0;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_Focus>();
}

CTaskCISElement::~CTaskCISElement() = default;

void CTaskCISElement::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // The settings cast is unchecked, so m_pSettings has to be null or point to a FocusParamRecord.
  // The results cast is checked and passes null when the object has another type.
  WriteFocusJigLines(*m_ptrResultStore, m_strSection, static_cast<const FocusParamRecord*>(m_pSettings.get()),
                     dynamic_cast<const CResults_Focus*>(m_pResults.get()), m_ptrScanner->GetCameraCount());
}

namespace {

// Initializing this constant registers the launcher as a side effect at program start. Nothing
// here reads the value, hence maybe_unused.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCISElementNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCISElement, CTaskSettingsCheckFocus>(
          run, name, item, "CISElement", 60, true, [](CTaskCISElement& task, CTaskSettingsCheckFocus& settings) {
            settings.CopyToTask(task, settings.CopyCisParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
