// The calibration sheet measurement and its launcher.
#include "tasks/TaskMeasureCalibrationSheet.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsProxyItems.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsScalingCalibrationSheet.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {
namespace {

// A run that never reached the item's own result: the general task
// failure (the key test's number would name another test).
constexpr int kCouldNotRun = 800;

}  // namespace

CTaskMeasureCalibrationSheet::CTaskMeasureCalibrationSheet(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Primetune.dll";
  m_strTitle = "F35. Measure Calibration Sheet";
  m_nErrorNumber = kCouldNotRun;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_MeasureCalibrationSheet>();
}

CTaskMeasureCalibrationSheet::~CTaskMeasureCalibrationSheet() = default;

int CTaskMeasureCalibrationSheet::DoTaskUnsafe() {
  auto record = std::make_unique<MeasureCalibrationSheetData>();
  record->Basic = m_Parameters;
  // As the settings hand a record over: the head from the task.
  FillRecordHead(*record);
  SetSettingsRecord(OwnParamRecord(std::move(record)));
  m_pResults = std::make_unique<CResults_MeasureCalibrationSheet>();
  return CTaskLoadDLL::DoTaskUnsafe();
}

void CTaskMeasureCalibrationSheet::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteMeasureCalibrationSheetLines(*m_ptrResultStore, m_strSection,
                                    dynamic_cast<const CResults_MeasureCalibrationSheet*>(m_pResults.get()));
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskMeasureCalibrationSheetNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskMeasureCalibrationSheet, TaskSettingsMeasureCalibrationSheet>(
          run, name, item, "MeasureCalibrationSheet", kTaskMeasureCalibrationSheetNumber, false,
          [&run](CTaskMeasureCalibrationSheet& task, TaskSettingsMeasureCalibrationSheet& settings) {
            task.m_Parameters = settings.Parameters;
            task.m_SheetInfo = run.m_pShared->m_setup.SheetFor(kSheetCalibration);
          });
    });

}  // namespace

}  // namespace qln::worker
