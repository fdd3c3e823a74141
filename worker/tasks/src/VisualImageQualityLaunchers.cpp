// The launchers of the visual image quality checks: the first and the
// second check run the same item, each under its own name and with its own
// two failure numbers in the record (the task's failure, and the failure by
// the operator's verdict).
#include <cstdint>
#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsScanChecks.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/TaskVisualImageQuality.h"

namespace qln::worker {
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
