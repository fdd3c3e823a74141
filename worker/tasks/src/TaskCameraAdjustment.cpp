// The CameraAdjustment proxy task and its launcher.
#include "tasks/TaskCameraAdjustment.h"

#include <memory>

#include "environment/Ini.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsCameraAdjustment.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {

CTaskCameraAdjustment::CTaskCameraAdjustment(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Optotune.dll";
  m_strTitle = "9. Camera Adjustment";
  m_nErrorNumber = 943;
  m_bAutoClose = true;
}

CTaskCameraAdjustment::~CTaskCameraAdjustment() = default;

void CTaskCameraAdjustment::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteCameraAdjustmentLines(*m_ptrResultStore, m_strSection,
                             static_cast<const CameraAdjustmentParamRecord*>(m_pSettings.get()));
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCameraAdjustmentNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCameraAdjustment, CTaskSettingsCameraAdjustment>(
          run, name, item, "CameraAdjustment", kTaskCameraAdjustmentNumber, false,
          [](CTaskCameraAdjustment& task, CTaskSettingsCameraAdjustment& settings) {
            settings.CopyToTask(task, settings.CopyCameraAdjustmentParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
