// The A2LightPathAdjustment proxy task and its launcher.
#include "tasks/TaskA2LightPathAdjustment.h"

#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskA2LightPathAdjustment::CTaskA2LightPathAdjustment(CScanner* scanner) : CTaskLightPathProxy(scanner, "61. A2 Light Path Adjustment", 943) {}

CTaskA2LightPathAdjustment::~CTaskA2LightPathAdjustment() = default;

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2LightPathAdjustmentNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskA2LightPathAdjustment, CTaskSettingsA2LightPathAdjustment>(
          run, name, item, "A2LightPathAdjustment", kTaskA2LightPathAdjustmentNumber, false,
          [](CTaskA2LightPathAdjustment& task, CTaskSettingsA2LightPathAdjustment& settings) {
            settings.CopyToTask(task, settings.CloneParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
