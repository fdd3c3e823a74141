// The set-MAC-address task and its launcher.
#include "tasks/TaskSetMacAddress.h"

#include "Sharedstate/Logger.h"
#include "calport/CDiagnostics.h"
#include "fidello/TaskParamRecords.h"
#include "run/FidelloWorker.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {
namespace {

constexpr int kRebootSeconds = 30;

}  // namespace

CTaskSetMacAddress::CTaskSetMacAddress(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Task.dll";
  m_bStoreToFlash = false;
}

CTaskSetMacAddress::~CTaskSetMacAddress() = default;

int CTaskSetMacAddress::PostTask() {
  Log_Msg("CTaskSetMacAddress::Reboot");
  // Whatever the item wrote takes effect when the scanner starts again.
  m_bRebootPending = true;
  if (const int result = RebootScannerIfNeeded(kRebootSeconds); result != 0)
    return result;
  if (m_bEnteredTestMode) {
    int result = m_ptrScanner->Diagnostics().EnterTestMode();
    m_ptrScanner->GetRealError(result);
    if (result != 0)
      return result;
  }
  if (const int result = EnableDefaultTestCalculations(); result != 0)
    return result;
  return CTaskLoadDLL::PostTask();
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskSetMacAddress, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
      if (settings == nullptr)
        return;
      CTaskSetMacAddress task(&run.m_scanner);
      if (!run.PrepareTask(task, *settings, name.empty() ? "SetMacAddress" : name, -1))
        return;
      task.m_bStoreToFlash = settings->StoreToFlash;
      // The item gets the common head of the settings: result and input
      // folders, the save switches and the sheet.
      settings->CopyToTask(task, std::make_unique<TaskSettingsData>());
      run.RunTask(task, kTaskSetMacAddress);
    });

}  // namespace

}  // namespace qln::worker
