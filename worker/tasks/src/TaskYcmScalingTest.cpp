// The YcmScalingTest proxy task and the launchers of its three task numbers.
#include "tasks/TaskYcmScalingTest.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsA2Mechanical.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsMechanical.h"
#include "tasks/A2MechanicalResultLines.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskYcmScalingTest::CTaskYcmScalingTest(CScanner* scanner) : CTaskGridstepProxy(scanner, "F21. Y cm Scaling Test") {
  // The records are an array; the base's pointer holds the first and the
  // destructor frees them as the array they are.
  m_pResults.reset(new CResults_YcmScalingTest[kRecords]);
}

// release() empties the base's pointer first, so the base's own destructor finds nothing to free.
// The cast is needed because delete[] must see the element type the array was created with.
CTaskYcmScalingTest::~CTaskYcmScalingTest() { delete[] static_cast<CResults_YcmScalingTest*>(m_pResults.release()); }

// The cast comes before the addition, so that the step is the size of the derived record. An index
// outside 0 to kRecords - 1, or no array, gives null.
CResults_YcmScalingTest* CTaskYcmScalingTest::Record(int i) const {
  auto* first = static_cast<CResults_YcmScalingTest*>(m_pResults.get());
  return first != nullptr && i >= 0 && i < kRecords ? first + i : nullptr;
}

void CTaskYcmScalingTest::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // Record(0) stands for the whole array: the writer is given its start and finds the later
  // records behind it.
  WriteYcmScalingLines(*m_ptrResultStore, m_strSection, static_cast<const YcmScalingParamRecord*>(m_pSettings.get()),
                       Record(0), ScannerView());
}

namespace {

// Three task numbers share this task and its settings type; they differ in the number and in the
// name used when the item has none of its own.
void LaunchYcm(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item, const char* ownName,
               int32_t number) {
  LaunchProxy<CTaskYcmScalingTest, CTaskSettingsYcmScalingTest>(
      run, name, item, ownName, number, false, [](CTaskYcmScalingTest& task, CTaskSettingsYcmScalingTest& settings) {
        // The record made here carries the Y scaling parameters that SaveResultSpecial later reads
        // back from m_pSettings.
        settings.CopyToTask(task, settings.CopyYcmScalingParameters());
      });
}

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskYcmScalingTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchYcm(run, name, item, "YcmScalingTest", kTaskYcmScalingTestNumber);
    });
[[maybe_unused]] const bool g_registeredThin = RegisterTaskLauncher(
    kTaskThinMediaScanValidationNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchYcm(run, name, item, "ThinMediaScanValidation", kTaskThinMediaScanValidationNumber);
    });
[[maybe_unused]] const bool g_registeredThick = RegisterTaskLauncher(
    kTaskThickMediaScanValidationNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchYcm(run, name, item, "ThickMediaScanValidation", kTaskThickMediaScanValidationNumber);
    });

}  // namespace

}  // namespace qln::worker
