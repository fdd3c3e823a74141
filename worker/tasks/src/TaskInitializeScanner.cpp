// The initialize-scanner task: both board sequences and their steps.
#include "tasks/TaskInitializeScanner.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CScannerInterface.h"
#include "environment/Ini.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "run/BackupFolders.h"
#include "run/ResultDbDataStructure.h"
#include "seams/RememberedSettingsScanner.h"
#include "task/StationChecks.h"
#include "tasks/TaskCalibrationBackup.h"

namespace qln::worker {

namespace {

constexpr int kSerialLength = 12;
constexpr int kParameterBlockBuffer = 63;
constexpr int kTestModeState = 6;
constexpr unsigned kHardwareTypeNetwork = 4;
constexpr int kOpenRetryStepSeconds = 5;
// The first read counts as an attempt, so a scanner that stays busy gets 20 pauses of 500 ms,
// about 10 seconds, before its result is returned.
constexpr int kModeReadAttempts = 21;
constexpr int kModeReadRetryMs = 500;
constexpr int kModePollMs = 10;
// Added to the counter for each poll. It equals kModePollMs, so a limit given to WaitForModeChange
// reads as milliseconds of polling sleep; change both together.
constexpr int kModePollStep = 10;
constexpr int kConnectionRetries = 50;
constexpr int kConnectionRetryMs = 200;
constexpr int kTextCommandPauseMs = 200;
constexpr int kColdBootWaitSeconds = 300;
constexpr int kReadyAfterRebootSeconds = 60;
constexpr int kRebootSeconds = 30;
constexpr int kProcessingDataType = 129;
constexpr int kProcessingQualifier = 4;
constexpr uint8_t kMacPage = 0xC7;
constexpr uint8_t kMacOffset = 100;
constexpr uint8_t kMacLength = 18;
// Record fields of this task beside the fixed ones.
constexpr int kDbIdSerialNumberCopy = 96;
constexpr int kDbIdFirmware = 97;

// Library results of the mode reads that WaitForModeChange treats specially.
constexpr int kResultBusy5 = 5;
// The two busy results differ in use: ReadModeWithRetries repeats the read on both, while
// WaitForModeChange keeps polling on 8 but returns 5 to its caller.
constexpr int kResultBusy8 = 8;
constexpr int kResultConnection21 = 21;
constexpr int kResultConnection31 = 31;
constexpr int kResultConnectionReset = 10054;
constexpr int kResultDeviceBusy = 1167;
constexpr int kResultNotReady = -1005;
constexpr int kResultScannerLost = -151;
constexpr int kResultNoScanner = -117;

int Entry(int number) {
  return static_cast<int>(ToQlnResult(number));
}

// Marks the whole run as cancelled and gives back a nonzero result, so callers can pass it up like
// any other failure.
int Cancelled() {
  CCancel::SetCancelled();
  return Entry(120);
}

// A serial number of 12 characters fills the area and leaves no terminating zero, so the length is
// bounded by the area and not searched for beyond it.
std::string SerialText(const char (&area)[kSerialLength]) {
  return std::string(area, strnlen(area, kSerialLength));
}

// A scanner the object still has open is closed before it is opened again:
// the scanner library counts every open, and a count left over keeps the
// library and its threads after the run.
int OpenAfresh(CScanner& scanner, int handle, bool applyDataProcessing) {
  if (scanner.IsScannerOpened())
    scanner.CloseScanner(false);
  return scanner.OpenScanner(handle, applyDataProcessing);
}

// The sizes are compared first because std::equal takes the length from a alone and would read
// past a shorter b. The casts are needed because tolower is undefined for negative char values.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

CTaskInitializeScanner::CTaskInitializeScanner(CScanner* scanner) : CTaskBase(scanner) {
  // The task that opens the scanner never asks for a sheet first.
  m_bCheckOriginal = false;
}

CTaskInitializeScanner::~CTaskInitializeScanner() = default;

// Only stores the request; the write happens later in the board sequence. A serial number given
// with write set to false still matters, since AutoBackupCalibrationData prefers it when it builds
// the folder name.
void CTaskInitializeScanner::SetSerialNumberToWrite(bool write, const std::string& serial) {
  m_bWriteSerialNumber = write;
  m_strSerialNumber = serial;
}

// A function set in m_pfnIsReworkProgram takes precedence over the station check.
bool CTaskInitializeScanner::IsRework() {
  return m_pfnIsReworkProgram != nullptr ? m_pfnIsReworkProgram() : qln::task::IsReworkProgram();
}

bool CTaskInitializeScanner::IsFactoryStation() {
  try {
    return qln::task::IsFactoryStationSwitchPresent();
  } catch (const std::filesystem::filesystem_error& e) {
    // A switch that cannot be looked at is no switch.
    Log_Msg_Txt("CTaskInitializeScanner: factory-station switch not readable: ", e.what());
    return false;
  }
}

// Opens the scanner if needed, runs the sequence for its board, then enables the test calculations
// and reads the identity for the results. The first nonzero result ends the task, so ReadInfo runs
// only after everything before it succeeded.
int CTaskInitializeScanner::DoTaskUnsafe() {
  m_ptrLogger->WriteLineFormat(0, "CTaskInitializeScanner::DoTaskUnsafe. m_hScanner=%i", m_hScanner);
  if (!m_bScannerOpen) {
    // This open leaves data processing off and does not set m_bScannerOpen. The classic sequence
    // relies on that: it sees the flag still false and opens the scanner again with data
    // processing on.
    if (const int result = OpenScanner(false, 30); result != 0)
      return result;
  }
  const int result = m_bGenericBoard ? DoTask_GenericBoard() : DoTask_ClassicBoard();
  if (result != 0)
    return result;
  if (const int calculations = EnableDefaultTestCalculations(); calculations != 0)
    return calculations;
  return ReadInfo();
}

// Brings the scanner to a ready state, checks it, backs it up, and only then writes to it. The
// backups must stay ahead of the parameter block, serial number and revision writes, or they would
// hold the changed state.
int CTaskInitializeScanner::DoTask_ClassicBoard() {
  m_ptrLogger->WriteLineFormat(0, "CTaskInitializeScanner::DoTask_ClassicBoard. m_hScanner=%i", m_hScanner);
  CDiagnostics& diagnostics = m_ptrScanner->Diagnostics();
  // Out of test mode (or through a cold boot); the scanner is waited for
  // below, so neither result matters here.
  if (m_bColdReboot)
    diagnostics.ColdReboot();
  else if (m_ptrScanner->GetScannerStateByte() == kTestModeState)
    diagnostics.ExitTestMode();
  WaitForScannerReadyAfterReboot(m_ptrScanner, kReadyAfterRebootSeconds, false);

  if (m_bClearErrors)
    m_ptrScanner->SendTextCommand("clear errors", kTextCommandPauseMs);
  // Errors are fetched after the optional clearing, so with m_bClearErrors set only those still
  // reported stop the task. When there are several, the first one becomes the result.
  if (const auto errors = diagnostics.ReceiveDiagnosticErrors(); !errors.empty())
    return errors.front().result;

  int result = 0;
  if (!m_bNoNeedForWarmScanner && (result = CheckForScannerWarm()) != 0)
    return result;
  if (!m_bScannerOpen) {
    m_ptrScanner->CloseScanner(true);
    if ((result = OpenScanner(true, 0)) != 0)
      return result;
    m_bScannerOpen = true;
  }
  if ((result = WaitForScannerStatusReady()) != 0)
    return result;
  if ((result = CheckModelAllowed()) != 0)
    return result;
  if (m_bEnterTestMode) {
    result = diagnostics.EnterTestMode();
    m_ptrScanner->GetRealError(result);
    if (result != 0)
      return result;
  }
  if ((result = ReserveIfNeeded()) != 0)
    return result;
  // The snapshot comes before SetBuffer2Item10On and the writes below, so the remembered settings
  // are those from before this task's changes.
  TakeUserSettingsSnapshot();
  m_ptrScanner->SetBuffer2Item10On();
  if (m_bBackupCalibration && (result = BackupCalibrationData()) != 0)
    return result;
  // The automatic backup is left out on a factory station.
  if (!IsFactoryStation() && (result = AutoBackupCalibrationData()) != 0)
    return result;

  // Collects whether anything was written, so that several writes share one reboot at the end.
  bool rebootNeeded = false;
  if (m_bClearParameterBlock) {
    if ((result = ClearParameterBlock()) != 0)
      return result;
    rebootNeeded = true;
  }
  if (m_bWriteSerialNumber) {
    if ((result = WriteSerialNumber()) != 0)
      return result;
    rebootNeeded = true;
  } else if (!m_strSerialNumberMask.empty()) {
    // The mask is applied only to a serial number the scanner already had. One written in this run
    // was compared with the wanted text by WriteSerialNumber.
    if ((result = CheckSerialNumberMask()) != 0)
      return result;
  }
  // Zero or a negative revision means that none is to be written. Revision 3 is stored as 2.
  if (m_iHardwareRevision > 0) {
    // The scanner counts revisions from 0.
    if (m_ptrScanner->WriteAndVerifyBuffer246(static_cast<uint8_t>(m_iHardwareRevision - 1)) != 0)
      return Entry(1050);
    rebootNeeded = true;
  } else if (!rebootNeeded) {
    // Nothing was written, so the scanner stays as it is and no reboot is spent.
    return 0;
  }
  // The flag is raised just for the Reboot call. The earlier value is put back on success and
  // failure alike, so the request does not outlast this step.
  const bool pending = m_bRebootPending;
  m_bRebootPending = true;
  result = Reboot();
  m_bRebootPending = pending;
  return result;
}

// Runs in three stages: identity, cold boot if one is asked for, and the checks and backup after
// it. m_bScannerOpen is refreshed after each stage before the result is tested, so an early return
// also leaves it matching the scanner object.
int CTaskInitializeScanner::DoTask_GenericBoard() {
  m_ptrLogger->WriteLineFormat(0, "CTaskInitializeScanner::DoTask_GenericBoard. m_hScanner=%i", m_hScanner);
  int result = GenericBoard_WriteIdentity();
  m_bScannerOpen = m_ptrScanner->IsOpen();
  if (result != 0)
    return result;
  if (m_bColdReboot) {
    result = GenericBoard_ColdBoot();
    m_bScannerOpen = m_ptrScanner->IsOpen();
    if (result != 0)
      return result;
  }
  result = GenericBoard_AfterBoot();
  m_bScannerOpen = m_ptrScanner->IsOpen();
  return result;
}

// A failed serial number read does not end the method at once. If a serial number is to be
// written, the result of that write replaces the read error, so a board without a readable number
// can still get one. Otherwise the read error is returned at the end.
int CTaskInitializeScanner::GenericBoard_WriteIdentity() {
  char area[kSerialLength] = {};
  int read = m_ptrScanner->ReadSerialNumber(area);
  m_ptrScanner->GetRealError(read);
  const std::string serial = read == 0 ? SerialText(area) : std::string();
  int result = read;
  // Only a board that already has a serial number enters test mode here. That also forces the cold
  // boot, after which GenericBoard_AfterBoot enters test mode again.
  if (!serial.empty() && m_bEnterTestMode) {
    m_ptrScanner->SetIgnoreBlackLevelErrors(true, false);
    m_bColdReboot = true;
    result = m_ptrScanner->Diagnostics().EnterTestMode();
    m_ptrScanner->GetRealError(result);
    if (result != 0)
      return result;
  }
  if (m_bWriteSerialNumber) {
    result = WriteSerialNumber();
    if (result == 0)
      m_bColdReboot = true;
  }
  return result;
}

// Restarts the scanner and builds the connection up again: release, reboot, wait, error check,
// close, open, reserve. The elapsed time is logged only when all of it succeeded.
int CTaskInitializeScanner::GenericBoard_ColdBoot() {
  Log_Msg("CTaskInitializeScanner::GenericBoard_ColdBoot");
  const uint64_t start = plat::TickCount64();
  if (IsRework())
    m_bRework = true;
  // The reservation is given up before the boot. If it were still marked as held afterwards,
  // ReserveIfNeeded would return without reserving the scanner again.
  int result = ReleaseIfNeeded();
  if (result != 0)
    return result;
  result = m_ptrScanner->Diagnostics().ColdReboot();
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  if ((result = m_ptrScanner->WaitForScannerReadyAfterModelChange(kColdBootWaitSeconds)) != 0)
    return result;
  if (m_bClearErrors)
    m_ptrScanner->SendTextCommand("clear errors", kTextCommandPauseMs);
  if (const auto errors = m_ptrScanner->Diagnostics().ReceiveDiagnosticErrors(); !errors.empty())
    return errors.front().result;
  m_ptrScanner->CloseScanner(true);
  // Zero retry seconds means a single attempt, which is enough here because the wait above has
  // already reported the scanner ready.
  if ((result = OpenScanner(true, 0)) != 0)
    return result;
  if ((result = ReserveIfNeeded()) != 0)
    return result;
  m_ptrLogger->WriteLineFormat(0, "elapsed=%.1f", static_cast<double>(plat::TickCount64() - start) / 1000.0);
  return 0;
}

// The warm-up and model checks come before anything is changed, and the calibration backup before
// the parameter block is cleared. A reboot follows only if that block was cleared.
int CTaskInitializeScanner::GenericBoard_AfterBoot() {
  Log_Msg("CTaskInitializeScanner::GenericBoard_AfterBoot");
  int result = 0;
  if (!m_bNoNeedForWarmScanner && (result = CheckForScannerWarm()) != 0)
    return result;
  if ((result = CheckModelAllowed()) != 0)
    return result;
  if (m_bEnterTestMode) {
    result = m_ptrScanner->Diagnostics().EnterTestMode();
    m_ptrScanner->GetRealError(result);
    if (result != 0)
      return result;
  }
  TakeUserSettingsSnapshot();
  m_ptrScanner->SetBuffer2Item10On();
  if (m_bBackupCalibration && (result = BackupCalibrationData()) != 0)
    return result;
  if (!m_strSerialNumberMask.empty() && (result = CheckSerialNumberMask()) != 0)
    return result;
  // Every failure has returned by now, so the result passed back here is 0.
  if (!m_bClearParameterBlock)
    return result;
  if ((result = ClearParameterBlock()) != 0)
    return result;
  const bool pending = m_bRebootPending;
  m_bRebootPending = true;
  result = Reboot();
  m_bRebootPending = pending;
  return result;
}

void CTaskInitializeScanner::TakeUserSettingsSnapshot() {
  // Later tasks and the end of the run put the user's settings back from
  // this second object on the same handle.
  auto snapshot = std::make_unique<CScanner>();
  snapshot->AttachHandle(m_ptrScanner->GetHandle());
  // The global pointer owns its object. The old snapshot is deleted before release() hands over
  // the new one, so a repeated initialization leaves no earlier object behind.
  delete RememberedSettingsScanner;
  RememberedSettingsScanner = snapshot.release();
  RememberedSettingsScanner->RememberSettings();
}

// Opens and reserves the scanner as one unit: a failed reservation is retried like a failed open.
// With 30 seconds there is one attempt plus up to 6 retries, on network hardware up to 12. Only
// the pauses count towards the time, not the duration of the attempts.
int CTaskInitializeScanner::OpenScanner(bool applyDataProcessing, int retrySeconds) {
  m_ptrScanner->AttachHandle(m_hScanner);
  if (static_cast<unsigned>(m_ptrScanner->GetHardwareType()) == kHardwareTypeNetwork)
    retrySeconds *= 2;
  m_ptrLogger->WriteLineFormat(0, "CTaskInitializeScanner::OpenScanner. bApplyDataProcessing=%s, iRetrySeconds=%i.",
                               applyDataProcessing ? "TRUE" : "FALSE", retrySeconds);
  // Kept for Reopen, which has to restore a lost connection with the same choice.
  m_bApplyDataProcessing = applyDataProcessing;
  int result = OpenAfresh(*m_ptrScanner, m_hScanner, applyDataProcessing);
  if (result == 0)
    result = ReserveIfNeeded();
  int spent = 0;
  while (result != 0 && spent < retrySeconds) {
    // The last pause is cut to what is left: 12 seconds give pauses of 5, 5 and 2.
    const int step = std::min(kOpenRetryStepSeconds, retrySeconds - spent);
    plat::SleepMs(static_cast<unsigned>(step) * 1000u);
    spent += step;
    result = OpenAfresh(*m_ptrScanner, m_hScanner, applyDataProcessing);
    if (result == 0)
      result = ReserveIfNeeded();
  }
  return result;
}

// Does nothing when no reservation is wanted or one is already held, so callers may call it again
// after OpenScanner has reserved. The reserved state is asked of the CScanner class, not of this
// object.
int CTaskInitializeScanner::ReserveIfNeeded() {
  Log_Msg("CTaskInitializeScanner::ReserveIfNeeded");
  if (!m_bReserveScanner || CScanner::IsScannerReserved())
    return 0;
  int result = m_ptrScanner->ReserveScanner(true);
  m_ptrScanner->GetRealError(result);
  return result;
}

int CTaskInitializeScanner::ReleaseIfNeeded() {
  Log_Msg("CTaskInitializeScanner::ReleaseIfNeeded");
  if (!m_bReserveScanner || !CScanner::IsScannerReserved())
    return 0;
  int result = m_ptrScanner->ReleaseScanner(true);
  m_ptrScanner->GetRealError(result);
  return result;
}

// Repeats the read only while the scanner reports itself busy. Any other result, good or bad, is
// returned at once.
int CTaskInitializeScanner::ReadModeWithRetries(int& mode) {
  int result = ReadScannerMode(m_ptrScanner, mode);
  for (int reads = 1; (result == kResultBusy5 || result == kResultBusy8) && reads < kModeReadAttempts; ++reads) {
    plat::SleepMs(kModeReadRetryMs);
    result = ReadScannerMode(m_ptrScanner, mode);
  }
  return result;
}

int CTaskInitializeScanner::WaitForScannerStatusReady() {
  return WaitForScannerStatusReady(0);
}

// Reads the mode, does what that mode needs and calls itself to judge the mode that follows. Each
// such call raises round by one, and this is what ends a scanner that keeps changing between
// modes.
int CTaskInitializeScanner::WaitForScannerStatusReady(int round) {
  Log_Msg("CTaskInitializeScanner::WaitForScannerStatusReady");
  // A scanner that keeps coming back into a mode that needs a reboot or a
  // wait would otherwise hold the run for ever.
  if (round >= kModeWaitRounds) {
    Log_Msg_Int("CTaskInitializeScanner::WaitForScannerStatusReady. Rounds", round);
    return Entry(848);
  }
  int mode = 0;
  int result = ReadModeWithRetries(mode);
  if (result != 0)
    return result;
  Log_Msg_Int("CTaskInitializeScanner::WaitForScannerStatusReady. Mode", mode);
  // m_bRework is only ever raised here, never cleared, so a value set earlier by other code stays.
  // It decides below whether mode 6 is accepted.
  if (IsRework())
    m_bRework = true;

  switch (mode) {
    case 1:
      return Entry(845);
    case 3:
      // Without the need for a warm scanner, mode 3 is good enough to go on. Otherwise it is
      // waited out like modes 0, 2 and 9.
      if (m_bNoNeedForWarmScanner)
        return ReserveIfNeeded();
      [[fallthrough]];
    case 0:
    case 2:
    case 9:
      if ((result = WaitForModeChange(mode, kModeChangeLimit)) != 0)
        return result;
      // A changed mode is not necessarily a ready one, so it is judged from the start. A scanner
      // going from 2 to 3 to 4 uses rounds 0, 1 and 2.
      if ((result = WaitForScannerStatusReady(round + 1)) != 0)
        return result;
      return ReserveIfNeeded();
    case 4:
      // Mode 4 is the normal way out. If a cold reboot was started here instead, the status has to
      // be judged again.
      if (m_ptrScanner->ColdRebootIfInSafeMode())
        return WaitForScannerStatusReady(round + 1);
      return 0;
    case 5:
      return Entry(1012);
    case 6:
      // In rework the scanner may stay in mode 6. Elsewhere it is restarted, as in modes 7 and 8.
      if (m_bRework)
        return 0;
      [[fallthrough]];
    case 7:
    case 8:
      if ((result = ReleaseIfNeeded()) != 0)
        return result;
      result = m_ptrScanner->Diagnostics().WarmReboot();
      m_ptrScanner->GetRealError(result);
      if (result != 0)
        return result;
      // The scanner may still report the old mode just after the reboot command. Without this wait
      // the next round could see it and send a second reboot.
      if ((result = WaitForModeChange(mode, kModeChangeLimit)) != 0)
        return result;
      if ((result = WaitForScannerStatusReady(round + 1)) != 0)
        return result;
      return ReserveIfNeeded();
    default:
      return Entry(846);
  }
}

// The results are dropped on purpose of the caller's loop: the next mode read in WaitForModeChange
// shows whether the connection is back.
void CTaskInitializeScanner::Reopen() {
  OpenAfresh(*m_ptrScanner, m_hScanner, m_bApplyDataProcessing);
  ReserveIfNeeded();
}

// Polls until a successful read gives a mode other than the given one. The limit counts 10 per
// poll, so a limit of 1000 allows 100 polls; the time spent in reads, reopening and connection
// pauses comes on top.
int CTaskInitializeScanner::WaitForModeChange(int mode, int limit) {
  int counter = 0;
  while (!CCancel::IsCancelRequested()) {
    plat::SleepMs(kModePollMs);
    // Starts as the old mode, so a read that leaves it untouched cannot pass for a change.
    int now = mode;
    int result = ReadScannerMode(m_ptrScanner, now);
    // A broken connection is given up to 50 further reads 200 ms apart, about 10 seconds, within
    // one poll.
    for (int i = 0; i < kConnectionRetries && (result == kResultConnection21 || result == kResultConnection31 ||
                                               result == kResultConnectionReset);
         ++i) {
      plat::SleepMs(kConnectionRetryMs);
      result = ReadScannerMode(m_ptrScanner, now);
    }
    if (result == 0 && now != mode)
      return 0;
    // Both reopening cases still count towards the limit below, so a scanner that never comes back
    // ends the wait with entry 848.
    if (result == kResultScannerLost) {
      Reopen();
    } else if (result == kResultNoScanner) {
      // From here on data processing stays on for this reopen and later ones, whatever OpenScanner
      // was last asked for.
      m_bApplyDataProcessing = true;
      Reopen();
    } else if (result != 0 && result != kResultBusy8 && result != kResultConnection31 && result != kResultDeviceBusy &&
               result != kResultNotReady) {
      // Results 8, 31, 1167 and -1005 are taken as passing and polled again. Results 21 and 10054
      // get here once their connection retries are used up.
      return result;
    }
    counter += kModePollStep;
    if (counter >= limit)
      return Entry(848);
  }
  return Cancelled();
}

// An empty list allows every model. Otherwise a family without a known code gives entry 994, and a
// code that is not in the list gives 995; letter case does not matter.
int CTaskInitializeScanner::CheckModelAllowed() {
  Log_Msg("CTaskInitializeScanner::CheckModelAllowed");
  if (m_AllowedModels.empty())
    return 0;
  const std::string code = environment::GetScannerFamilyCode(static_cast<uint32_t>(m_ptrScanner->GetScannerFamily()));
  if (code.empty())
    return Entry(994);
  for (const std::string& allowed : m_AllowedModels)
    if (SameIgnoringCase(allowed, code))
      return 0;
  return Entry(995);
}

// Compares position by position, where '?' accepts any character and positions the scanner left at
// zero are skipped. Mask "AB?4" accepts "ABX4" and also the shorter "AB", but "AC14" fails with
// entry 1131. Characters beyond the mask are not looked at.
int CTaskInitializeScanner::CheckSerialNumberMask() {
  char area[kSerialLength] = {};
  int result = m_ptrScanner->ReadSerialNumber(area);
  m_ptrScanner->GetRealError(result);
  // Nothing read is nothing checked: the check fails with the read.
  if (result != 0)
    return result;
  const size_t count = std::min(m_strSerialNumberMask.size(), static_cast<size_t>(kSerialLength));
  for (size_t i = 0; i < count; ++i) {
    const char wanted = m_strSerialNumberMask[i];
    if (wanted == '?' || area[i] == 0)
      continue;
    if (wanted != area[i])
      return Entry(1131);
  }
  return 0;
}

// Accepts 1 to 12 characters and reads the number back after writing. The task goes on only if the
// scanner returns exactly the same text.
int CTaskInitializeScanner::WriteSerialNumber() {
  Log_Msg("CTaskInitializeScanner::WriteSerialNumber");
  if (m_strSerialNumber.empty() || m_strSerialNumber.size() > static_cast<size_t>(kSerialLength))
    return Entry(1013);
  int result = m_ptrScanner->WriteSerialNumber(m_strSerialNumber.c_str(), 0);
  if (result != 0)
    return result;
  char area[kSerialLength] = {};
  result = m_ptrScanner->ReadSerialNumber(area);
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  if (SerialText(area) != m_strSerialNumber)
    return Entry(1014);
  return 0;
}

int CTaskInitializeScanner::ClearParameterBlock() {
  if (CCancel::IsCancelRequested())
    return Cancelled();
  Log_Msg("CTaskInitializeScanner::ClearParameterBlock");
  m_ptrScanner->LoadPaperAndWait();
  WaitForOriginalStatusReady();
  // The processing setting survives the clearing: it is read first and
  // given back afterwards.
  int handle = m_ptrScanner->GetHandle();
  CScannerInterface target(handle);
  uint8_t processing[2] = {};
  int received = 0;
  // A failed read of the processing setting does not stop the clearing; it only means there is
  // nothing to give back. On a factory station the setting is not given back either.
  const bool saved =
      target.ScanRead(processing, sizeof processing, kProcessingDataType, kProcessingQualifier, received) == 0;
  uint8_t zero = 0;
  int result = target.ScanWriteBuffer(&zero, 1, kParameterBlockBuffer, 0, 1);
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  if (!IsFactoryStation() && saved)
    target.ScanSend(processing, sizeof processing, kProcessingDataType, kProcessingQualifier);
  return 0;
}

// A result of 0 alone does not prove that a backup exists, because a scanner without a serial
// number also gives 0. Callers that need to know must look at made.
int CTaskInitializeScanner::BackupInto(int kind, bool& made) {
  made = false;
  // A scanner without a serial number has no backup folder of its own; a new
  // scanner that gets its serial number in this task is not held up by it.
  if (m_ptrScanner->GetSerialNumber().empty()) {
    Log_Msg("  no serial number in the scanner: no backup");
    return 0;
  }
  CTaskBackupCalibration backup(m_ptrScanner);
  backup.m_strSection = "TaskBackupCalibration";
  backup.m_iLocation = kind;
  const int result = backup.DoTask();
  made = result == 0;
  return result;
}

int CTaskInitializeScanner::RestoreUnfinishedRun() {
  // The temporary backup lives from the start of a run to its end, where a
  // finished run removes it and a cancelled or failed one restores it. One
  // found here is that of a run that never reached its end (its host was
  // killed, the computer lost power) or whose restore failed: the scanner
  // may hold half a calibration, so it gets that backup back before anything
  // else, and a new backup is not taken over the old state.
  const std::string serial = m_ptrScanner->GetSerialNumber();
  if (serial.empty())
    return 0;
  std::string folder = BuildCalibrationBackupPath(kBackupTemporary, serial, std::string(), -1);
  if (folder.empty())
    return 0;
  if (folder.back() != '/')
    folder += '/';
  std::error_code error;
  // The presence of info.dat marks a backup to restore. With the error_code overload, a folder
  // that cannot be examined counts as having none instead of throwing.
  if (!std::filesystem::is_regular_file(folder + "info.dat", error))
    return 0;
  Log_Msg("  a run before this one did not end: its backup is restored first: " + folder);
  int result = m_ptrScanner->RestoreCalibration(folder.c_str(), true);
  m_ptrScanner->GetRealError(result);
  if (result != 0) {
    Log_Msg_Hex("  the restore of the unfinished run's backup failed; the backup is kept", result);
    // This failure also stops BackupCalibrationData, so no new backup is written over the one that
    // is kept.
    return result;
  }
  Log_Msg("  the unfinished run's backup is restored");
  return 0;
}

int CTaskInitializeScanner::BackupCalibrationData() {
  Log_Msg("CTaskInitializeScanner::BackupCalibrationData");
  if (const int restored = RestoreUnfinishedRun(); restored != 0)
    return restored;
  bool made = false;
  const int result = BackupInto(kBackupTemporary, made);
  // The flag is set only for a backup really taken, not for one skipped for lack of a serial
  // number.
  if (made)
    m_bBackupMade = true;
  return result;
}

// Makes at most one automatic backup per folder: if the folder exists, it is left alone, whatever
// it holds. If its existence cannot be determined, it counts as absent and the backup is tried.
int CTaskInitializeScanner::AutoBackupCalibrationData() {
  Log_Msg("CTaskInitializeScanner::AutoBackupCalibrationData");
  const std::string serial = m_strSerialNumber.empty() ? m_ptrScanner->GetSerialNumber() : m_strSerialNumber;
  const std::string folder = BuildCalibrationBackupPath(kBackupAutomatic, serial, std::string(), -1);
  std::error_code error;
  const bool exists = !folder.empty() && std::filesystem::exists(folder, error);
  Log_Msg("  m_sSerialNumber: " + serial);
  Log_Msg("  autobackup folder: " + folder);
  Log_Msg(std::string("  autobackup folder exists: ") + (exists ? "1" : "0"));
  if (exists) {
    Log_Msg("  NOT doing autobackup");
    return 0;
  }
  Log_Msg("  doing autobackup");
  bool made = false;
  return BackupInto(kBackupAutomatic, made);
}

// After the restart the connection, the reservation and test mode are all set up anew, in that
// order.
int CTaskInitializeScanner::Reboot() {
  Log_Msg("CTaskInitializeScanner::Reboot");
  int result = RebootScannerIfNeeded(kRebootSeconds);
  if (result != 0)
    return result;
  if ((result = ReleaseIfNeeded()) != 0)
    return result;
  if ((result = m_ptrScanner->CloseScanner(true)) != 0)
    return result;
  if ((result = OpenScanner(true, 0)) != 0)
    return result;
  if ((result = ReserveIfNeeded()) != 0)
    return result;
  if (m_bEnterTestMode) {
    result = m_ptrScanner->Diagnostics().EnterTestMode();
    m_ptrScanner->GetRealError(result);
    if (result != 0)
      return result;
  }
  result = EnableDefaultTestCalculations();
  // Inquiry pages held from before the reboot are dropped even if enabling the calculations
  // failed, because the writes before it may have changed what they say.
  m_ptrScanner->ClearInquiryPages();
  return result;
}

int CTaskInitializeScanner::ReadInfo() {
  Log_Msg("CTaskInitializeScanner::ReadInfo");
  // The copy belongs to the caller, so the unique_ptr frees it; a null copy becomes an empty name.
  std::unique_ptr<char[]> name(m_ptrScanner->GetScannerNameCopy());
  m_strScannerName = name ? name.get() : "";
  const size_t end = m_strScannerName.find_last_not_of(' ');
  // Cuts the trailing spaces: a name of "ABC  " keeps its first 3 characters, and one made only of
  // spaces becomes empty.
  m_strScannerName.erase(end == std::string::npos ? 0 : end + 1);
  m_strFirmwareBuild = m_ptrScanner->GetFirmwareBuildText();
  m_strFirmwareRelease = m_ptrScanner->GetFirmwareRevisionText();
  // Replaces any serial number handed in for writing with the one the scanner reports.
  // SaveResultSpecial and OnTaskEnd use this value.
  m_strSerialNumber = m_ptrScanner->GetSerialNumber();
  return 0;
}

void CTaskInitializeScanner::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  m_strMacAddress =
      m_ptrScanner->InquiryPages().GetString(static_cast<PageType>(kMacPage), kMacOffset, kMacLength, "Unknown");
  CResultBase& store = *m_ptrResultStore;
  // The keys are padded to 15 characters and the spaces are part of the key, so code that looks
  // these values up needs the same text.
  store.SetValue(m_strSection, "Serial         ", m_strSerialNumber);
  store.SetValue(m_strSection, "ScannerName    ", m_strScannerName);
  store.SetValue(m_strSection, "FirmwareRelease", m_strFirmwareRelease);
  store.SetValue(m_strSection, "FirmwareBuild  ", m_strFirmwareBuild);
  store.SetValue(m_strSection, "MACAddress     ", m_strMacAddress);
}

// Does nothing if the result database is null or not a CResultDbDataStructure.
void CTaskInitializeScanner::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr)
    return;
  // An empty serial number leaves the three fields untouched. The test is also needed for the last
  // character, since size() - 1 would wrap around on an empty string and make substr throw.
  if (!m_strSerialNumber.empty()) {
    record->SetTextField(kDbIdSerialNumber, m_strSerialNumber);
    record->SetTextField(kDbIdSerialNumberCopy, m_strSerialNumber);
    record->SetTextField(kDbIdSerialLastChar, m_strSerialNumber.substr(m_strSerialNumber.size() - 1));
  }
  record->SetTextField(kDbIdScannerName, m_strScannerName);
  record->SetTextField(kDbIdFirmware, m_strFirmwareRelease + " (build " + m_strFirmwareBuild + ")");
}

}  // namespace qln::worker
