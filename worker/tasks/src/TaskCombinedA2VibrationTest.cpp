// The CombinedA2VibrationTest proxy task and its launcher.
#include "tasks/TaskCombinedA2VibrationTest.h"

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
namespace {

std::string Format(const char* format, const void* address) {
  char text[64];
  std::snprintf(text, sizeof text, format, address);
  return text;
}

}  // namespace

CTaskCombinedA2VibrationTest::CTaskCombinedA2VibrationTest(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Tremora.dll";
  m_strTitle = "67. A2 Vibration Test";
  m_nErrorNumber = 0;
  m_pResults = std::make_unique<CResults_CombinedA2VibrationTest>();
  Log_Msg(Format("m_ptrResults = %p", static_cast<const void*>(m_pResults.get())));
}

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
