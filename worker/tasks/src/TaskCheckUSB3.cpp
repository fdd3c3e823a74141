// The USB 3 check and its launcher.
#include "tasks/TaskCheckUSB3.h"

#include <memory>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsOperatorChecks.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {
namespace {

constexpr int kHandleChanged = 1141;

}  // namespace

CTaskCheckUSB3::CTaskCheckUSB3(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "68. Check USB 3";
  m_nErrorNumber = 1138;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_CheckUSB3>();
}

CTaskCheckUSB3::~CTaskCheckUSB3() = default;

int CTaskCheckUSB3::PostTask() {
  if (auto* results = dynamic_cast<CResults_CheckUSB3*>(m_pResults.get());
      results != nullptr && results->m_iNewScannerHandle > 0) {
    Log_Msg_Int("CTaskCheckUSB3: the scanner goes on under the handle", results->m_iNewScannerHandle);
    m_ptrScanner->AttachHandle(results->m_iNewScannerHandle);
    if (results->m_iResult == static_cast<int32_t>(ToQlnResult(kHandleChanged)))
      results->m_iResult = 0;
  }
  return CTaskLoadDLL::PostTask();
}

void CTaskCheckUSB3::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteCheckUsb3Lines(*m_ptrResultStore, m_strSection, dynamic_cast<const CResults_CheckUSB3*>(m_pResults.get()));
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCheckUSB3Number, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCheckUSB3, CTaskSettingsCheckUSB3>(run, name, item, "CheckUSB3", kTaskCheckUSB3Number, false,
                                                          [](CTaskCheckUSB3& task, CTaskSettingsCheckUSB3& settings) {
                                                            settings.CopyToTask(task, settings.CloneParameters());
                                                          });
    });

}  // namespace

}  // namespace qln::worker
