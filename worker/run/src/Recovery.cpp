#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsBase.h"
#include "task/TaskBase.h"

namespace qln::worker {
namespace {

constexpr uint32_t kPowerOffPauseMs = 5000;
constexpr uint32_t kPowerOnPauseMs = 1000;
constexpr int kRebootWaitSeconds = 60;
constexpr int kPaperReadySeconds = 90;

}  // namespace

bool CFidelloWorker::TryAutoSolve() {
  CFidelloWorkerSharedResource& shared = *m_pShared;
  CTaskSettingsBase* item = CurrentItem();
  if (item == nullptr)
    return false;
  item->ErrorFlow.MarkTried(CErrorFlow::kTryAuto);

  if (!item->CalibrationTask) {
    if (m_powerSwitchPort > 0) {
      int32_t switched = SwitchPower(false);
      if (switched == 0) {
        plat::SleepMs(kPowerOffPauseMs);
        switched = SwitchPower(true);
      }
      if (switched != 0) {
        shared.SetError(static_cast<QlnResult>(switched));
        return false;
      }
    }
    if (!m_scannerInitialised)
      return true;
    plat::SleepMs(kPowerOnPauseMs);
    int code = CTaskBase::WaitForScannerReadyAfterReboot(&m_scanner, kRebootWaitSeconds, false);
    m_scanner.GetRealError(code);
    m_logger->WriteLineFormat(0, "CFidelloWorker::TryAutoSolve. WaitForScannerReadyAfterReboot=%i (0x%X)", code,
                              static_cast<unsigned>(code));
    if (code != 0) {
      shared.SetError(static_cast<QlnResult>(code));
      return false;
    }
  }
  if (!m_scannerInitialised)
    return true;

  int code = m_scanner.LoadPaperAndWait();
  m_scanner.GetRealError(code);
  m_logger->WriteLineFormat(0, "CFidelloWorker::TryAutoSolve. LoadPaper=%i (0x%X)", code, static_cast<unsigned>(code));
  if (code != 0) {
    shared.SetError(static_cast<QlnResult>(code));
    return false;
  }
  code = m_scanner.Q8_PaperReady(kPaperReadySeconds, false);
  m_scanner.GetRealError(code);
  m_logger->WriteLineFormat(0, "CFidelloWorker::TryAutoSolve. PaperReady=%i (0x%X)", code,
                            static_cast<unsigned>(code));
  if (code != 0) {
    shared.SetError(static_cast<QlnResult>(code));
    return false;
  }
  return true;
}

bool CFidelloWorker::TryManualRetry() {
  CFidelloWorkerSharedResource& shared = *m_pShared;
  CTaskSettingsBase* item = CurrentItem();
  if (item == nullptr)
    return false;
  item->ErrorFlow.MarkTried(CErrorFlow::kTryManual);
  if (!m_scannerInitialised || item->CalibrationTask || shared.m_setup.DontAllowPopUps)
    return false;

  shared.SetError(0);
  if (!AskRetryQuestion(1)) {
    shared.SetError(ToQlnResult(1070));
    return false;
  }
  if (const QlnResult reported = ReportSheetFailure(); reported != 0) {
    shared.SetError(reported);
    return false;
  }

  const std::string before = m_sheetId;
  CTaskSettingsBase* barCodeItem = nullptr;
  for (std::size_t i = 0; i < shared.m_taskNumbers.size() && i < shared.m_taskList.Size(); ++i) {
    if (shared.m_taskNumbers[i] == kTaskReadBarCode) {
      barCodeItem = shared.m_taskList.At(i);
      break;
    }
  }
  if (barCodeItem == nullptr)
    barCodeItem = item;
  shared.SetError(0);
  RunBarCodeLauncher(*this, "ReadBarCode-" + std::to_string(shared.m_currentItem.load()), barCodeItem);

  if (m_sheetId != before)
    return true;
  shared.AddError(ToQlnResult(1064));
  return false;
}

}  // namespace qln::worker
