// The A2StarTest proxy task and its launcher.
#include "tasks/TaskA2StarTest.h"

#include <cstdio>
#include <memory>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "results/ResultsA2Mechanical.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2MechanicalTests.h"
#include "tasks/A2MechanicalResultLines.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskA2StarTest::CTaskA2StarTest(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Tremora.dll";
  m_strTitle = "F24. A2 Star Test";
  m_nErrorNumber = 0;
  m_pResults = std::make_unique<CResults_A2StarTest>();
}

// The results object is destroyed in this body, before the destructor of CTaskLoadDLL runs.
CTaskA2StarTest::~CTaskA2StarTest() { m_pResults.reset(); }

void CTaskA2StarTest::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // The type named in the dynamic_cast must match the object made in the constructor, otherwise
  // the writer is handed a null pointer instead of the results. No settings record is passed, so
  // these lines come from the results alone.
  WriteA2StarLines(*m_ptrResultStore, m_strSection, dynamic_cast<const CResults_A2StarTest*>(m_pResults.get()));
}

namespace {

// Registration happens as a side effect of initializing this constant, before the launcher can be
// looked up by its task number.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2StarTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskA2StarTest, CTaskSettingsA2StarTest>(
          run, name, item, "A2StarTest", 69, false,
          [](CTaskA2StarTest& task, CTaskSettingsA2StarTest& settings) { settings.CopyToTask(task, settings.CloneParameters()); });
    });

}  // namespace

}  // namespace qln::worker
