// The A2CameraAdjustmentCollection proxy task and its launcher.
#include "tasks/TaskA2CameraAdjustmentCollection.h"

#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskA2CameraAdjustmentCollection::CTaskA2CameraAdjustmentCollection(CScanner* scanner)
    : CTaskLightPathProxy(scanner, "60. A2 Camera Adjustment Collection", -1) {}

CTaskA2CameraAdjustmentCollection::~CTaskA2CameraAdjustmentCollection() = default;

void CTaskA2CameraAdjustmentCollection::SaveResultSpecial() {
  if (m_bLightPathSettings)
    CTaskLightPathProxy::SaveResultSpecial();
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2CameraAdjustmentCollectionNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskA2CameraAdjustmentCollection, CTaskSettingsA2CameraAdjustmentCollection>(
          run, name, item, "A2CameraAdjustmentCollection", kTaskA2CameraAdjustmentCollectionNumber, false,
          [](CTaskA2CameraAdjustmentCollection& task, CTaskSettingsA2CameraAdjustmentCollection& settings) {
            settings.CopyToTask(task, settings.CloneParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
