// The A2VibrationTest proxy task and its launcher.
#include "tasks/TaskA2VibrationTest.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsA2Mechanical.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2MechanicalTests.h"
#include "tasks/A2MechanicalResultLines.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// Title and results go straight to the CTaskTremoraProxy constructor, so this body has nothing
// left to set. The result type given here is the one that SaveResultSpecial casts back to.
CTaskA2VibrationTest::CTaskA2VibrationTest(CScanner* scanner)
    : CTaskTremoraProxy(scanner, "F19. A2 Vibration test", std::make_unique<CResults_A2VibrationTest>()) {}

CTaskA2VibrationTest::~CTaskA2VibrationTest() { m_pResults.reset(); }

void CTaskA2VibrationTest::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // The settings cast is unchecked and depends on the record type that VibrationRecord returns,
  // while a mismatch of the result type shows up as a null pointer.
  WriteA2VibrationLines(*m_ptrResultStore, m_strSection, static_cast<const A2VibrationParamRecord*>(m_pSettings.get()),
                        dynamic_cast<const CResults_A2VibrationTest*>(m_pResults.get()));
}

namespace {
// The head's last word tells the item that the run is the vibration test.
std::unique_ptr<A2VibrationParamRecord> VibrationRecord(const CTaskSettingsA2VibrationTest& settings) {
  // The mark is put on the clone, so the settings item, taken by const reference, keeps its own
  // value and can be launched again unchanged.
  auto record = settings.CloneParameters();
  record->Value = 1;
  return record;
}

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2VibrationTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      // The callback passes the record through VibrationRecord first; a plain clone would reach
      // the task without the mark.
      LaunchProxy<CTaskA2VibrationTest, CTaskSettingsA2VibrationTest>(
          run, name, item, "A2VibrationTest", 67, false,
          [](CTaskA2VibrationTest& task, CTaskSettingsA2VibrationTest& settings) { settings.CopyToTask(task, VibrationRecord(settings)); });
    });

}  // namespace

}  // namespace qln::worker
