// The CombinedA2VibrationTest proxy task and its launcher.
#include "tasks/TaskCombinedA2VibrationTest.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsA2Mechanical.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2MechanicalTests.h"
#include "tasks/A2MechanicalResultLines.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskCombinedA2VibrationTest::CTaskCombinedA2VibrationTest(CScanner* scanner)
    : CTaskTremoraProxy(scanner, "67. A2 Vibration Test", std::make_unique<CResults_CombinedA2VibrationTest>()) {}

CTaskCombinedA2VibrationTest::~CTaskCombinedA2VibrationTest() { m_pResults.reset(); }

void CTaskCombinedA2VibrationTest::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteCombinedA2VibrationLines(*m_ptrResultStore, m_strSection,
                                static_cast<const CombinedA2VibrationParamRecord*>(m_pSettings.get()),
                                dynamic_cast<const CResults_CombinedA2VibrationTest*>(m_pResults.get()));
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCombinedA2VibrationTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCombinedA2VibrationTest, CTaskSettingsCombinedA2VibrationTest>(
          run, name, item, "CombinedA2VibrationTest", 67, false,
          [](CTaskCombinedA2VibrationTest& task, CTaskSettingsCombinedA2VibrationTest& settings) { settings.CopyToTask(task, settings.CloneParameters()); });
    });

}  // namespace

}  // namespace qln::worker
