// The MeasureWavelength proxy task and its launcher.
#include "tasks/TaskMeasureWavelength.h"

#include <memory>

#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsScannerExercise.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// Runs the wavelength plug-in through the shared DLL proxy base. The constructor names the module
// and creates the results object that the base hands to the item; the launcher supplies the
// settings record.
CTaskMeasureWavelength::CTaskMeasureWavelength(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "66. Measure Wavelength";
  // ErrorResult turns to its caller's fallback number if 0 maps to result 0.
  m_nErrorNumber = 0;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_MeasureWavelength>();
}

CTaskMeasureWavelength::~CTaskMeasureWavelength() = default;

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskMeasureWavelengthNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskMeasureWavelength, CTaskSettingsMeasureWavelength>(
          run, name, item, "MeasureWavelength", kTaskMeasureWavelengthNumber, true,
          [](CTaskMeasureWavelength& task, CTaskSettingsMeasureWavelength& settings) {
            // The task gets a cloned record of its own, and CopyToTask fills its common head from
            // the task before handing it over.
            settings.CopyToTask(task, settings.CloneParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
