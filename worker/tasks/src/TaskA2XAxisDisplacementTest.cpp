// The A2XAxisDisplacementTest proxy task and its launcher.
#include "tasks/TaskA2XAxisDisplacementTest.h"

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

CTaskA2XAxisDisplacementTest::CTaskA2XAxisDisplacementTest(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Tremora.dll";
  m_strTitle = "F20. A2 X-Axis displacement test";
  m_nErrorNumber = 0;
  // This test shares its result type with the vibration test. The cast in SaveResultSpecial must
  // name that same type, since a cast to an unrelated class would give null.
  m_pResults = std::make_unique<CResults_A2VibrationTest>();
}

CTaskA2XAxisDisplacementTest::~CTaskA2XAxisDisplacementTest() { m_pResults.reset(); }

// The store is checked first because it is dereferenced below. Only the results are passed on,
// with no settings record.
void CTaskA2XAxisDisplacementTest::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteA2XAxisDisplacementLines(*m_ptrResultStore, m_strSection,
                                dynamic_cast<const CResults_A2VibrationTest*>(m_pResults.get()));
}

namespace {

// The lambda captures nothing and works on its arguments alone, so it can be registered during
// static initialization, before a worker or scanner exists.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2XAxisDisplacementTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      // The template arguments fix which task is built and which settings class its callback
      // receives, so the two must stay a matching pair.
      LaunchProxy<CTaskA2XAxisDisplacementTest, CTaskSettingsA2XAxisDisplacementTest>(
          run, name, item, "A2XAxisDisplacementTest", 68, false,
          [](CTaskA2XAxisDisplacementTest& task, CTaskSettingsA2XAxisDisplacementTest& settings) { settings.CopyToTask(task, settings.CloneParameters()); });
    });

}  // namespace

}  // namespace qln::worker
