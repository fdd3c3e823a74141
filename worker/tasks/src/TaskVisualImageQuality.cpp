#include "tasks/TaskVisualImageQuality.h"

#include <cstdint>
#include <memory>

#include "results/ResultsProxyItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsScanChecks.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskVisualImageQuality::CTaskVisualImageQuality(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "62. Visual image Quality";
  // The item reports its own failure codes (the runners put them into the
  // record); a task that could not reach it reports nothing of its own.
  m_nErrorNumber = 0;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_VisualImageQuality>();
}

CTaskVisualImageQuality::~CTaskVisualImageQuality() = default;

bool CTaskVisualImageQuality::SetColorFringeCorrection(bool on, int32_t depth) {
  m_bCFC_Use = on;
  m_iCFC_Depth = depth;
  return m_bCFC_Use;
}

bool CTaskVisualImageQuality::SetLiveAlignment(bool on) {
  m_bLA_Use = on;
  return m_bLA_Use;
}

bool CTaskVisualImageQuality::SetColorSpaceConversion(bool on) {
  m_bCSC_Use = on;
  return m_bCSC_Use;
}

// The launchers of the first and the second check: the same item, each
// under its own name and with its own two failure numbers in the record
// (the task's failure, and the failure by the operator's verdict).
namespace {

constexpr int32_t kTaskVisualImageQualityNumber = 74;
constexpr int32_t kTaskVisualImageQuality2ndNumber = 87;

void LaunchVisualImageQuality(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item,
                              const char* ownName, int32_t number, int32_t taskFailure, int32_t userFailure) {
  LaunchProxy<CTaskVisualImageQuality, CTaskSettingsVisualImageQuality>(
      run, name, item, ownName, number, false,
      [=](CTaskVisualImageQuality& task, CTaskSettingsVisualImageQuality& settings) {
        auto record = settings.CopyVisualImageQualityParameters();
        if (record) {
          record->ExtraValue1 = taskFailure;
          record->ExtraValue2 = userFailure;
          task.SetColorFringeCorrection(record->CFC_Use, record->CFC_Depth);
          task.SetLiveAlignment(record->LA_Use);
          task.SetColorSpaceConversion(record->CSC_Use);
        }
        settings.CopyToTask(task, std::move(record));
      });
}

[[maybe_unused]] const bool g_registered =
    RegisterTaskLauncher(kTaskVisualImageQualityNumber,
                         [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
                           LaunchVisualImageQuality(run, name, item, "VisualImageQuality",
                                                    kTaskVisualImageQualityNumber, 1113, 1114);
                         }) &&
    RegisterTaskLauncher(kTaskVisualImageQuality2ndNumber, [](CFidelloWorker& run, const std::string& name,
                                                              CTaskSettingsBase* item) {
      LaunchVisualImageQuality(run, name, item, "VisualImageQuality2nd", kTaskVisualImageQuality2ndNumber, 1148, 1149);
    });

}  // namespace
}  // namespace qln::worker
