// The A2CameraAdjustmentCollection proxy task and its launcher.
#include "tasks/TaskA2CameraAdjustmentCollection.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {

// Runs the camera adjustment collection through Sidetrim.dll and reports it with the same result
// type and line writer as the light path proxy. The constructor creates the results, the
// launcher's callback supplies the settings, and SaveResultSpecial writes the lines if a result
// store is set.
CTaskA2CameraAdjustmentCollection::CTaskA2CameraAdjustmentCollection(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Sidetrim.dll";
  m_strTitle = "60. A2 Camera Adjustment Collection";
  m_nErrorNumber = -1;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_A2LightPathAdjustment>();
}

CTaskA2CameraAdjustmentCollection::~CTaskA2CameraAdjustmentCollection() = default;

void CTaskA2CameraAdjustmentCollection::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // The record type must match the one the settings class clones, because this cast is not
  // checked. Results of another type turn into null, and no line is written.
  WriteLightPathLines(*m_ptrResultStore, m_strSection, static_cast<const A2LightPathParamRecord*>(m_pSettings.get()),
                      dynamic_cast<const CResults_A2LightPathAdjustment*>(m_pResults.get()));
}

namespace {

// Registration happens as a side effect of initializing this otherwise unread constant.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2CameraAdjustmentCollectionNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskA2CameraAdjustmentCollection, CTaskSettingsA2CameraAdjustmentCollection>(
          run, name, item, "A2CameraAdjustmentCollection", kTaskA2CameraAdjustmentCollectionNumber, false,
          [](CTaskA2CameraAdjustmentCollection& task, CTaskSettingsA2CameraAdjustmentCollection& settings) {
            // The task receives a clone of the parameters, not the settings' own record.
            settings.CopyToTask(task, settings.CloneParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
