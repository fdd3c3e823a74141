// The MediaMovementTest proxy task and its launcher.
#include "tasks/TaskMediaMovementTest.h"

#include <memory>
#include <string>

#include "Sharedstate/RunFlags.h"
#include "environment/Ini.h"
#include "results/ResultsA2Mechanical.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsMechanical.h"
#include "tasks/A2MechanicalResultLines.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// Runs the media movement plug-in with an array of result records rather than a single one, then
// writes those records to the result store. The launcher may put a prefix taken from the run log's
// path into the settings before it copies them to the task.
CTaskMediaMovementTest::CTaskMediaMovementTest(CScanner* scanner) : CTaskGridstepProxy(scanner, "F22. Media Movement Test") {
  m_pResults.reset(new CResults_MediaMovementTest[kRecords]);
}

CTaskMediaMovementTest::~CTaskMediaMovementTest() {
  // The records came from new[], so they need delete[] through their real type. Releasing the
  // pointer first leaves the base destructor nothing to delete.
  delete[] static_cast<CResults_MediaMovementTest*>(m_pResults.release());
}

CResults_MediaMovementTest* CTaskMediaMovementTest::Record(int i) const {
  // Cast before stepping, so that first + i moves by whole result records; an index outside 0 to
  // kRecords - 1 gives null.
  auto* first = static_cast<CResults_MediaMovementTest*>(m_pResults.get());
  return first != nullptr && i >= 0 && i < kRecords ? first + i : nullptr;
}

void CTaskMediaMovementTest::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteMediaMovementLines(*m_ptrResultStore, m_strSection,
                          static_cast<const MediaMovementParamRecord*>(m_pSettings.get()), Record(0), ScannerView());
}

namespace {

// The run log's path up to and including its first underscore, when it
// holds one after its first character; else empty.
std::string LogPrefix() {
  const char* log = CCaption::GetGlobalLogFilePointer();
  const std::string path = log != nullptr ? log : "";
  // The search starts at index 1: "C1_run.log" yields "C1_", while "_run.log" and a null log
  // pointer yield an empty prefix.
  if (path.find('_', 1) == std::string::npos)
    return {};
  return path.substr(0, path.find('_') + 1);
}

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskMediaMovementTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskMediaMovementTest, CTaskSettingsMediaMovementTest>(
          run, name, item, "MediaMovementTest", kTaskMediaMovementTestNumber, false,
          [](CTaskMediaMovementTest& task, CTaskSettingsMediaMovementTest& settings) {
            // Done before the parameters are copied below; an empty prefix leaves the existing
            // LauncherText alone.
            if (std::string prefix = LogPrefix(); !prefix.empty())
              settings.LauncherText = std::move(prefix);
            settings.CopyToTask(task, settings.CopyMediaMovementParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
