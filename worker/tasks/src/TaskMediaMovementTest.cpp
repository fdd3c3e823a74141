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

CTaskMediaMovementTest::CTaskMediaMovementTest(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Gridstep.dll";
  m_strTitle = "F22. Media Movement Test";
  m_nErrorNumber = 0;
  m_pResults.reset(new CResults_MediaMovementTest[kRecords]);
}

CTaskMediaMovementTest::~CTaskMediaMovementTest() {
  delete[] static_cast<CResults_MediaMovementTest*>(m_pResults.release());
}

CResults_MediaMovementTest* CTaskMediaMovementTest::Record(int i) const {
  auto* first = static_cast<CResults_MediaMovementTest*>(m_pResults.get());
  return first != nullptr && i >= 0 && i < kRecords ? first + i : nullptr;
}

void CTaskMediaMovementTest::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  MechanicalScanner scanner;
  scanner.sideNames = m_ptrScanner->IsType3Or8Or9();
  scanner.modeIndex = [this](int dpi) {
    int index = -1;
    if (m_ptrScanner->FindDpiModeIndex(dpi, &index) != 0)
      return -1;
    return index;
  };
  WriteMediaMovementLines(*m_ptrResultStore, m_strSection,
                          static_cast<const MediaMovementParamRecord*>(m_pSettings.get()), Record(0), scanner);
}

namespace {

// The run log's path up to and including its first underscore, when it
// holds one after its first character; else empty.
std::string LogPrefix() {
  const char* log = CCaption::GetGlobalLogFilePointer();
  const std::string path = log != nullptr ? log : "";
  if (path.find('_', 1) == std::string::npos)
    return {};
  return path.substr(0, path.find('_') + 1);
}

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskMediaMovementTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskMediaMovementTest, CTaskSettingsMediaMovementTest>(
          run, name, item, "MediaMovementTest", kTaskMediaMovementTestNumber, false,
          [](CTaskMediaMovementTest& task, CTaskSettingsMediaMovementTest& settings) {
            if (std::string prefix = LogPrefix(); !prefix.empty())
              settings.LauncherText = std::move(prefix);
            settings.CopyToTask(task, settings.CopyMediaMovementParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
