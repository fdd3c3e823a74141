// The finalize task and its launcher.
#include "tasks/TaskFinalizeFidello.h"

#include <cstring>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "calport/CDiagnostics.h"
#include "calport/CScannerInterface.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "run/FidelloWorker.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsInteractive.h"
#include "tasks/ExchangeFiles.h"

namespace qln::worker {
namespace {

// PreTask compares the scanner's state byte with this value and skips EnterTestMode when it
// already matches.
constexpr int kTestModeState = 6;
constexpr uint8_t kStatisticsResetBuffer = 241;
constexpr uint8_t kParameterBlockBuffer = 63;
constexpr uint8_t kClearSerialBuffer = 41;
// Also the size of the zero buffer in WriteZeros, so a longer write needs a larger buffer there
// first.
constexpr int kSerialLength = 12;
constexpr int kRebootSeconds = 30;
constexpr uint32_t kBeforeOkMs = 1000;

int Entry(int number) { return static_cast<int>(ToQlnResult(number)); }

// Writes length zero bytes to one scanner buffer. The length must not exceed kSerialLength,
// because the write takes its bytes from a local array of that size; the callers here pass 1 or
// 12.
int WriteZeros(CScanner& scanner, uint8_t buffer, uint32_t length) {
  uint8_t zeros[kSerialLength] = {};
  int handle = scanner.GetHandle();
  CScannerInterface target(handle);
  int result = target.ScanWriteBuffer(zeros, 1, buffer, 0, length);
  scanner.GetRealError(result);
  return result;
}

}  // namespace

CTaskFinalizeFidello::CTaskFinalizeFidello(CScanner* scanner) : CTaskBase(scanner) { m_bCheckOriginal = false; }

CTaskFinalizeFidello::~CTaskFinalizeFidello() = default;

int CTaskFinalizeFidello::PreTask() {
  Log_Msg("CTaskFinalizeFidello::PreTask");
  if (m_ptrScanner->GetScannerStateByte() == kTestModeState)
    return 0;
  int result = m_ptrScanner->Diagnostics().EnterTestMode();
  m_ptrScanner->GetRealError(result);
  return result;
}

// The first failing step ends the task with its error, so the text "OK" reaches the exchange file
// only when each requested step has succeeded.
int CTaskFinalizeFidello::DoTaskUnsafe() {
  Log_Msg("CTaskFinalizeFidello::DoTaskUnsafe");
  // Tested before anything is written, so that a run which has already failed leaves the counters,
  // the parameter block and the serial number as they are. The launcher fills the flag from the
  // run's state.
  if (m_bPreviousFailure)
    return Entry(1049);
  UsageStatistics counters{};
  if (const int result = WriteUsageCounters(counters, true, m_bCheckStatistics); result != 0)
    return result;
  if (m_bResetStatistics) {
    if (const int result = ResetStatistics(); result != 0)
      return result;
  }
  if (m_bClearParameterBlock) {
    if (const int result = ClearParameterBlock(); result != 0)
      return result;
  }
  if (m_bClearSerialNumber) {
    if (const int result = ClearSerialNumber(); result != 0)
      return result;
  }
  plat::SleepMs(kBeforeOkMs);
  WriteExchangeText(kExchangeFinalizeFile, "OK");
  return 0;
}

int CTaskFinalizeFidello::ResetStatistics() {
  Log_Msg("CTaskFinalizeFidello::ResetStatistics");
  // The scanner is rebooted afterwards even when a step fails: the reset may
  // have been taken half.
  m_bRebootPending = true;
  int paper = 0;
  if (const int result = GetPaperStatus(paper); result != 0)
    return result;
  // A status of 0 goes straight to the write. Any other value first loads paper and waits for the
  // ready state, and a failure of either one stops the reset before the write.
  if (paper != 0) {
    int result = m_ptrScanner->LoadPaperAndWait();
    m_ptrScanner->GetRealError(result);
    if (result != 0)
      return result;
    if ((result = WaitForOriginalStatusReady()) != 0)
      return result;
  }
  return WriteZeros(*m_ptrScanner, kStatisticsResetBuffer, 1);
}

int CTaskFinalizeFidello::ClearParameterBlock() {
  Log_Msg("CTaskFinalizeFidello::ClearParameterBlock");
  m_ptrScanner->LoadPaperAndWait();
  WaitForOriginalStatusReady();
  // Set before the write, so the mark stands even if the write fails.
  m_bRebootPending = true;
  return WriteZeros(*m_ptrScanner, kParameterBlockBuffer, 1);
}

// Zeroes the twelve serial bytes and reads the number back as proof. A serial whose first
// character is still nonzero gives error 1189, even though the write itself reported success.
int CTaskFinalizeFidello::ClearSerialNumber() {
  m_bRebootPending = true;
  Log_Msg("CTaskFinalizeFidello::ClearSerialNumber");
  if (const int result = WriteZeros(*m_ptrScanner, kClearSerialBuffer, kSerialLength); result != 0)
    return result;
  // One byte more than the serial and zeroed, so twelve characters read back are still terminated.
  char serial[kSerialLength + 1] = {};
  int result = m_ptrScanner->ReadSerialNumber(serial);
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  return serial[0] != 0 ? Entry(1189) : 0;
}

// The edge adjustment is set to neutral only after the reboot step has succeeded; a failed reboot
// returns its own error instead.
int CTaskFinalizeFidello::PostTask() {
  Log_Msg("CTaskFinalizeFidello::PostTask");
  if (const int result = RebootScannerIfNeeded(kRebootSeconds); result != 0)
    return result;
  return m_ptrScanner->EdgeAdjust().SetNeutral();
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskFinalizeFidello, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      // An item handed in wins over the run's current one. The cast yields null both for a missing
      // item and for settings of another type, so one test covers both and settings can be
      // dereferenced below.
      CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
      auto* values = dynamic_cast<CTaskSettingsFinalizeFidello*>(settings);
      if (values == nullptr)
        return;
      CTaskFinalizeFidello task(&run.m_scanner);
      if (!run.PrepareTask(task, *settings, name.empty() ? "FinalizeFidello" : name, -1))
        return;
      // The options must be in the task before RunTask, since DoTaskUnsafe decides by them which
      // steps to run.
      task.m_bResetStatistics = values->ResetStatistics;
      task.m_bClearParameterBlock = values->ClearParameterBlock;
      task.m_bCheckStatistics = values->CheckStatistics;
      task.m_bClearSerialNumber = values->ClearSerialNumber;
      task.m_bPreviousFailure = run.m_runFailed;
      run.RunTask(task, kTaskFinalizeFidello);
    });

}  // namespace

}  // namespace qln::worker
