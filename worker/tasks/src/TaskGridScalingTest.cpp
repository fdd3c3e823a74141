// The GridScalingTest proxy task and its launcher.
#include "tasks/TaskGridScalingTest.h"

#include <memory>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "results/ResultsA2Mechanical.h"
#include "run/FidelloWorker.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2MechanicalTests.h"
#include "tasks/A2MechanicalResultLines.h"
#include "tasks/TaskA2CameraAdjustmentCollection.h"

namespace qln::worker {

CTaskGridScalingTest::CTaskGridScalingTest(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Gridstep.dll";
  m_strTitle = "F18. Grid Scaling Test";
  m_nErrorNumber = 0;
  m_pResults = std::make_unique<CResults_GridScalingTest>();
}

CTaskGridScalingTest::~CTaskGridScalingTest() { m_pResults.reset(); }

void CTaskGridScalingTest::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteGridScalingLines(*m_ptrResultStore, m_strSection, static_cast<const GridScalingParamRecord*>(m_pSettings.get()),
                        dynamic_cast<const CResults_GridScalingTest*>(m_pResults.get()));
}

namespace {

constexpr char kCompanionSection[] = "A2CameraAdjustmentCollection";

void LaunchGridScaling(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
  CTaskSettingsBase* entry = item != nullptr ? item : run.CurrentItem();
  auto* settings = dynamic_cast<CTaskSettingsGridScalingTest*>(entry);
  if (settings == nullptr) {
    Log_Msg_Txt("LaunchProxy: the entry holds no settings of the task", "GridScalingTest");
    return;
  }
  // The companion is declared first so that it outlives the grid task,
  // whose item may still hold its address.
  CTaskA2CameraAdjustmentCollection companion(&run.m_scanner);
  CTaskGridScalingTest task(&run.m_scanner);
  if (!run.PrepareTask(task, *settings, name.empty() ? std::string("GridScalingTest") : name, -1))
    return;
  if (!run.PrepareTask(companion, *settings, kCompanionSection, -1))
    return;
  // The companion's record is a grid record: it has no light path values
  // to write lines from.
  companion.m_bLightPathSettings = false;
  settings->CopyToTask(companion, settings->CopyGridScalingParameters());
  auto record = settings->CopyGridScalingParameters();
  record->CompanionTask = &companion;
  settings->CopyToTask(task, std::move(record));
  run.RunTask(task, kTaskGridScalingTestNumber);
}

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(kTaskGridScalingTestNumber, LaunchGridScaling);

}  // namespace

}  // namespace qln::worker
