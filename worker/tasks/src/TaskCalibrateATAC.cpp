/*
 * Runs the scanner's ATAC test, polls its status until the test finishes, and judges the lid
 * sensor from what was collected. DoTaskUnsafe first refuses an open lid, then enters test mode if
 * needed and calls RunOnce for the requested number of runs. The runs, the final verdict and the
 * saved results share m_Status, which ArmStatus loads with the scanner and the limits before it
 * receives anything. PostTask reboots the scanner if this task was the one that switched it to
 * test mode, so m_bEnteredTestMode must survive until then.
 */
#include "tasks/TaskCalibrateATAC.h"

#include <algorithm>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CDiagnostics.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/text_format.h"

namespace qln::worker {
namespace {

constexpr int kUserCancelled = 120;
constexpr int kATACFailed = 958;
constexpr int kLidOpen = 1048;
constexpr uint32_t kShortPauseMs = 100;

int Error(int entry) { return static_cast<int>(ToQlnResult(entry)); }

// Two different codes report an opened lid, and both have to lead to the lid message instead of
// the general failure.
bool IsLidOpened(int code) {
  return code == CTaskCalibrateATAC::kLidOpenedSense || code == CTaskCalibrateATAC::kLidOpenedSenseLong;
}

// The result keys: 26 characters each.
constexpr char kLimitUpKey[] = "ATAC_Limit_Up             ";
constexpr char kLimitDownKey[] = "ATAC_Limit_Down           ";
constexpr char kUpCountKey[] = "ATAC_Calibration_UpCount  ";
constexpr char kUpKey[] = "ATAC_Calibration_Up       ";
constexpr char kDownCountKey[] = "ATAC_Calibration_DownCount";
constexpr char kDownKey[] = "ATAC_Calibration_Down     ";
constexpr char kResultKey[] = "ATAC_Calibration_Result   ";
// sizeof counts the terminating null, so a key of 26 characters measures 27. The trailing blanks
// in the keys are part of that width.
static_assert(sizeof kLimitUpKey == 27 && sizeof kDownCountKey == 27 && sizeof kResultKey == 27);

}  // namespace

CTaskCalibrateATAC::CTaskCalibrateATAC(CScanner* scanner) : CTaskBase(scanner) { m_bCheckOriginal = false; }

CTaskCalibrateATAC::~CTaskCalibrateATAC() = default;

void CTaskCalibrateATAC::ArmStatus() {
  m_Status.SetScanner(m_ptrScanner);
  m_Status.SetLowerThreshold(m_nLimitDown);
  m_Status.SetThreshold(m_nLimitUp);
  m_Status.SetReducedMode(m_bFactoryLimits);
}

int CTaskCalibrateATAC::PreTask() {
  ArmStatus();
  return 0;
}

// A scanner that was already in test mode when the task started is left there without a reboot.
int CTaskCalibrateATAC::PostTask() {
  if (!m_bEnteredTestMode)
    return 0;
  m_bRebootPending = true;
  return RebootScannerIfNeeded(30);
}

// GetRealError gets the code before it is logged and classified. An opened lid then becomes entry
// 1048, and other codes become 958.
int CTaskCalibrateATAC::Failed(int result) {
  m_ptrScanner->GetRealError(result);
  Log_Msg_Hex("CTaskCalibrateATAC Error", result);
  return Error(IsLidOpened(result) ? kLidOpen : kATACFailed);
}

// Returns 0 both when the test finishes and when the user cancels, so the caller must look at
// cancelled as well. On a cancel the test is still to be ended, which DoTaskUnsafe does.
int CTaskCalibrateATAC::RunOnce(bool& cancelled) {
  CDiagnostics& diagnostics = m_ptrScanner->Diagnostics();
  ArmStatus();
  int result = diagnostics.EnterCalibrateATACTest();
  if (result != 0)
    return Failed(result);
  plat::SleepMs(kShortPauseMs);
  result = m_Status.Receive();
  if (result != 0)
    return Failed(result);
  const uint64_t start = plat::TickCount64();
  for (;;) {
    plat::SleepMs(kShortPauseMs);
    int polled = m_Status.Receive();
    const bool finished = m_Status.IsReceived();
    if (finished)
      diagnostics.ExitTest();
    m_ptrScanner->GetRealError(polled);
    // Of the poll errors, just the lid codes end the loop here. Other codes leave the polling
    // going until the test finishes, is cancelled or runs out of time.
    if (IsLidOpened(polled)) {
      Log_Msg_Hex("CTaskCalibrateATAC: the lid was opened during the test", polled);
      return Error(kLidOpen);
    }
    if (CCancel::IsCancelRequested()) {
      CCancel::SetCancelled();
      cancelled = true;
    }
    if (finished || cancelled)
      return 0;
    if (plat::TickCount64() - start >= kMaxPollMs) {
      // A scanner that never reports the test finished is not polled for ever.
      Log_Msg("CTaskCalibrateATAC: the test did not finish within 10 minutes");
      diagnostics.ExitTest();
      return Error(kATACFailed);
    }
    // With several runs the pause between polls is lengthened. The max keeps a negative setting
    // from turning into a huge unsigned wait: -1 gives 0 ms, 2 gives 2000 ms.
    if (m_nRunCount > 1)
      plat::SleepMs(static_cast<uint32_t>(std::max(m_nPauseSeconds, 0)) * 1000u);
  }
}

int CTaskCalibrateATAC::DoTaskUnsafe() {
  CScanner& scanner = *m_ptrScanner;
  CDiagnostics& diagnostics = scanner.Diagnostics();
  Log_Msg("Do QLNRESULT CTaskCalibrateATAC::DoTaskUnsafe(void)");
  diagnostics.ExitTest();

  const int paper = scanner.GetPaperStatus();
  Log_Msg_Hex("PaperStatus", paper);
  Log_Msg_Hex("PaperStatus::Lid Open Value", kPaperStatusLidOpen);
  uint8_t status[kStatusBytes] = {};
  int received = 0;
  scanner.ReadStatus(status, received, kStatusBytes);
  // The count is clamped to the buffer size before it decides whether the lid byte may be read.
  received = std::clamp(received, 0, kStatusBytes);
  bool lidOpen = false;
  // A short answer skips the keyboard test, and the paper status alone then decides. In a long
  // enough answer, a lid byte of 0 means open.
  if (received > kLidByte && received >= 32) {
    Log_Msg_Hex("KeyboardStatus", status[kLidByte]);
    Log_Msg_Hex("KeyboardStatus::Lid Bit", status[kLidByte] << 5);
    lidOpen = status[kLidByte] == 0;
  }
  if (paper == kPaperStatusLidOpen || lidOpen) {
    Log_Msg("CTaskCalibrateATAC Error Lid Open");
    return Error(kLidOpen);
  }

  Log_Msg("Test for Test mode");
  m_bEnteredTestMode = false;
  if (scanner.GetScannerStateByte() != kTestModeState) {
    diagnostics.EnterTestMode();
    m_bEnteredTestMode = true;
    plat::SleepMs(kShortPauseMs);
  }

  bool cancelled = false;
  for (int run = 0; run < m_nRunCount && !cancelled; ++run) {
    const int result = RunOnce(cancelled);
    if (result != 0)
      return result;
  }
  if (cancelled) {
    diagnostics.ExitTest();
    return Error(kUserCancelled);
  }
  // The verdict comes once, after the last run, from what m_Status holds by then. A single run
  // returning 0 does not yet mean that the sensor passed.
  return m_Status.EvaluateLidSensor() ? 0 : Error(kATACFailed);
}

void CTaskCalibrateATAC::SaveResultSpecial() {
  CResultBase* store = m_ptrResultStore;
  if (store == nullptr)
    return;
  auto number = [](int value) { return plat::Format("%3d", value); };
  store->WriteString(m_strSection, kLimitUpKey, number(m_Status.GetLowerThreshold()));
  store->WriteString(m_strSection, kLimitDownKey, number(m_Status.GetThreshold()));
  store->WriteString(m_strSection, kUpCountKey, number(KeyboardStatus::kValueCount));
  // The values are appended under one key, one per index, and the count written just before tells
  // a reader how many to expect.
  for (int n = 0; n < KeyboardStatus::kValueCount; ++n)
    store->AppendValue(m_strSection, kUpKey, number(m_Status.GetRawByte(n)));
  store->WriteString(m_strSection, kDownCountKey, number(KeyboardStatus::kValueCount));
  for (int n = 0; n < KeyboardStatus::kValueCount; ++n)
    store->AppendValue(m_strSection, kDownKey, number(m_Status.GetByte(n)));
  store->WriteString(m_strSection, kResultKey, m_Status.EvaluateLidSensor() ? "Succeeded" : "Failed");
}

}  // namespace qln::worker
