#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CDiagnostics.h"
#include "calport/CScannerInterface.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "run/BackupFolders.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/RunFiles.h"
#include "run/SerialPort.h"
#include "run/TaskRunner.h"
#include "seams/RememberedSettingsScanner.h"
#include "settings/TaskSettingsBase.h"
#include "task/StationChecks.h"

namespace qln::worker {

CalibrationRestorer CurrentCalibrationRestorer();

namespace {

constexpr uint32_t kLoopPauseStepMs = 1000;
constexpr int kPaperReadySeconds = 90;
constexpr uint32_t kTestModeExitPauseMs = 500;
constexpr int kModeReadySeconds = 30;
constexpr int kTestModeState = 6;

bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsNoError(const std::vector<QlnResult>& errors) { return errors.empty() || (errors.size() == 1 && errors[0] == 0); }

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

// The end of a pass on a scanner the initialisation took over: paper out,
// test mode left, the remembered settings back, the scanner given back. A
// scanner that a failed initialisation left open gets all but the paper.
void ReleaseInitialisedScanner(CFidelloWorker& run, bool initialised) {
  CScanner& scanner = run.m_scanner;
  if (initialised) {
    scanner.LoadPaper(true);
    scanner.m_bReportNoPaper = true;
    scanner.Q8_PaperReady(kPaperReadySeconds, false);
  }
  if (scanner.GetScannerStateByte() == kTestModeState && !task::IsReworkProgram()) {
    int handle = scanner.GetHandle();
    CScannerInterface link(handle);
    CDiagnostics(link).ExitTestMode();
    plat::SleepMs(kTestModeExitPauseMs);
    scanner.WaitForModeReadyAfterReboot(kModeReadySeconds);
  }
  if (RememberedSettingsScanner != nullptr)
    RememberedSettingsScanner->RestoreRememberedSettings();
  if (run.m_pShared->m_releaseScanner && CScanner::IsScannerReserved())
    scanner.ReleaseScanner(false);
  // The library too: each pass opens it again, and a host that runs one
  // program after another keeps no open of it from a run that has ended.
  scanner.CloseScanner(true);
}

// The host hears of a failure that no recovery takes up as it happens, not
// only from the run's result at its end.
void NotifyTaskError(const StartParams* block) {
  if (block != nullptr && block->onTaskError != nullptr)
    block->onTaskError(block->user);
}

}  // namespace

void CFidelloWorker::RunFirmwareDownload() {
  CFidelloWorkerSharedResource& shared = *m_pShared;
  const std::string& value = shared.m_setup.FWDownload;
  if (value.empty())
    return;
  const std::size_t blank = value.find(' ');
  std::string program = value;
  std::string parameters;
  if (blank != std::string::npos && blank > 0) {
    program = value.substr(0, blank);
    parameters = value.substr(blank + 1);
  }
  if (!parameters.empty() || (blank != std::string::npos && blank > 0)) {
    bool present = IsFile(program);
    const std::size_t last = parameters.rfind(' ');
    if (present && last != std::string::npos)
      present = IsFile(parameters.substr(last + 1));
    if (!present) {
      Log_Msg("Firmware Program or Parameter does not exists.");
      shared.SetError(ToQlnResult(918));
      return;
    }
  } else if (!IsFile(program)) {
    Log_Msg("Firmware Program does not exists.");
    shared.SetError(ToQlnResult(918));
    return;
  }
  if (!RunFirmwareProgram(program, parameters))
    shared.SetError(ToQlnResult(918));
}

void RunTaskList(CFidelloWorker& run) {
  CFidelloWorkerSharedResource& shared = *run.m_pShared;
  const CSetup& setup = shared.m_setup;
  run.m_scannerInitialised = false;
  run.m_powerSwitchPort = 0;

  if (!setup.PowerSwitchName.empty()) {
    const int port = FindComPortNumber(setup.PowerSwitchName);
    if (port <= 0) {
      shared.SetError(ToQlnResult(1062));
      return;
    }
    run.m_powerSwitchPort = port;
    run.SwitchPower(true);
  }

  run.RunFirmwareDownload();
  if (!IsNoError(shared.GetErrors()))
    return;

  run.m_serialNumber = shared.m_serialNumber;
  run.m_firstFailures.clear();
  run.m_backupMade = false;
  shared.m_currentItem = 0;

  QlnResult passFirstCode = 0;
  bool restoreDue = false;
  bool restoreFailed = false;
  bool resumed = false;
  const QlnResult cancelled = ToQlnResult(120);

  while (!shared.IsCancelRequested() && static_cast<std::size_t>(shared.m_currentItem.load()) < shared.m_taskNumbers.size()) {
    if (!resumed && setup.KeepTrackOfProgress && !run.m_serialNumber.empty()) {
      resumed = true;
      const QlnResult resume = run.ResumeFromProgress();
      if (resume != 0) {
        shared.SetError(resume);
        return;
      }
      if (static_cast<std::size_t>(shared.m_currentItem.load()) >= shared.m_taskNumbers.size())
        break;
    }
    const std::size_t index = static_cast<std::size_t>(shared.m_currentItem.load());
    CTaskSettingsBase* item = shared.m_taskList.At(index);
    const int32_t number = shared.m_taskNumbers[index];
    item->ErrorFlow.ResetTries();

    for (;;) {
      const QlnResult result = DoTaskByNumber(run, number);
      if (result == cancelled)
        shared.SetCancel(true);
      if (shared.IsCancelRequested() || shared.m_runMode == kRunModeSingleSection || shared.GetError() == 0 ||
          run.m_noRetry)
        break;
      bool again = false;
      if (item->ErrorFlow.CanTry(CErrorFlow::kTryAuto)) {
        again = run.TryAutoSolve();
      } else if (item->ErrorFlow.CanTry(CErrorFlow::kTryManual)) {
        again = run.TryManualRetry();
      } else {
        if (result != 0)
          NotifyTaskError(shared.m_pStartParams);
        if (!item->ErrorFlow.IsAsk())
          break;
        if (!setup.DontAllowPopUps) {
          again = run.AskRetryQuestion(0);
        } else {
          // No one may be asked: the "yes" is the station's own, so it is
          // bounded, or a task that fails at once would run without end.
          const int32_t retry = item->ErrorFlow.RetryCount() + 1;
          again = retry <= setup.MaxRetriesWithoutAsking;
          if (again)
            Log_Msg("RunTaskList: retry " + std::to_string(retry) + " of " +
                    std::to_string(setup.MaxRetriesWithoutAsking) + " of the failed task, no one asked");
          else
            Log_Msg_Int("RunTaskList: the failed task has no retry left; retries made", retry - 1);
        }
      }
      if (!again)
        break;
      shared.SetError(0);
      item->ErrorFlow.SetRetryCount(item->ErrorFlow.RetryCount() + 1);
    }

    const QlnResult failure = shared.GetError();
    if (failure != 0) {
      if (passFirstCode == 0)
        passFirstCode = failure;
      shared.AddError(run.ReportSheetFailure());
      if (run.m_firstFailures.empty() || run.m_firstFailures.front() == 0)
        run.m_firstFailures = shared.GetErrors();
      run.m_runFailed = true;
      if (item->ErrorFlow.IsAction(CErrorFlow::kStop)) {
        restoreDue = shared.m_restoreOnFailure && run.m_backupMade;
        break;
      }
      if (item->CalibrationTask || index == 0)
        break;
    }
    ++shared.m_currentItem;
  }

  if (shared.IsCancelRequested())
    Log_Msg(run.m_backupMade && shared.m_restoreOnFailure
                ? "RunTaskList: the run was cancelled; the scanner gets its calibration from before the run back"
                : "RunTaskList: the run was cancelled");
  if (shared.IsCancelRequested() && shared.m_restoreOnFailure && run.m_backupMade) {
    run.m_firstFailures.clear();
    shared.SetError(0);
    restoreDue = true;
  }
  if (restoreDue) {
    CCancel::IgnoreCancel(true);
    QlnResult restored = ToQlnResult(804);
    if (const CalibrationRestorer restorer = CurrentCalibrationRestorer())
      restored = restorer(run);
    else
      Log_Msg("RunTaskList: no calibration restore is installed");
    passFirstCode = restored;
    restoreFailed = restored != 0;
    if (restored != 0) {
      run.m_runFailed = true;
      // A failed restore is never reported as a passed run, and it is what
      // the run ends with: the scanner is neither as it was nor calibrated.
      run.m_firstFailures.assign(1, restored);
    }
    CCancel::IgnoreCancel(false);
  }
  // The result file says how the run ended when it did not end as planned:
  // cancelled, and whether the scanner got its calibration from before the
  // run back.
  if ((shared.IsCancelRequested() || restoreDue) && run.m_resultIni.IsOpen()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(passFirstCode));
    run.m_resultIni.SetValue("RunResult", "Cancelled", shared.IsCancelRequested() ? "1" : "0");
    run.m_resultIni.SetValue("RunResult", "CalibrationRestore",
                             !restoreDue      ? std::string("None")
                             : restoreFailed ? std::string("Failed ") + code
                                             : std::string("Succeeded"));
  }
  // The temporary backup lives for one pass; a pass that opened no scanner
  // made none. A restore that failed keeps it: the scanner is not as it was,
  // and the next run restores it before it begins.
  if (restoreFailed)
    Log_Msg("RunTaskList: the restore failed; the run's backup is kept for the next run");
  else if (run.m_scanner.IsOpen())
    RemoveTemporaryBackup(run);

  shared.SetErrors(run.m_firstFailures);
  if (passFirstCode == ToQlnResult(940) && run.m_scanner.IsOpen()) {
    int handle = run.m_scanner.GetHandle();
    CScannerInterface link(handle);
    const std::vector<CDiagnostics::Result> diagnostics = CDiagnostics(link).ReceiveDiagnosticErrors();
    if (!diagnostics.empty()) {
      std::vector<QlnResult> codes;
      for (const CDiagnostics::Result& entry : diagnostics)
        codes.push_back(static_cast<QlnResult>(entry.result));
      shared.SetErrors(codes);
    }
  }
  // A failed initialisation may have opened, reserved the scanner and put it
  // into test mode: it is given back too, not left held after the run.
  if (run.m_scannerInitialised || run.m_scanner.IsOpen())
    ReleaseInitialisedScanner(run, run.m_scannerInitialised);
  delete RememberedSettingsScanner;
  RememberedSettingsScanner = nullptr;
}

void RunnerMain(CFidelloWorker& run) {
  CFidelloWorkerSharedResource& shared = *run.m_pShared;
  const CSetup& setup = shared.m_setup;
  run.m_runFailed = false;
  if (const QlnResult prepared = PrepareLogFile(run); prepared != 0) {
    shared.SetError(prepared);
    return;
  }
  run.m_logFolderBase = setup.LogPath;
  run.m_currentSheetKind = setup.StartSheet;
  if (!setup.ResultDbFilePath.empty()) {
    if (const QlnResult header = WriteRunHeader(run, LocalNow()); header != 0) {
      shared.SetError(header);
      return;
    }
  }
  run.m_sheetId.clear();
  run.m_expectedHeight = 0.0;
  run.m_noRetry = false;

  const auto resetProgress = [&] {
    if (run.m_progress.IsValid() && shared.GetError() == 0 && !shared.IsCancelRequested())
      run.m_progress.Clear();
  };
  if (!setup.LoopUntilCancel) {
    RunTaskList(run);
    resetProgress();
    return;
  }
  while (!shared.IsCancelRequested()) {
    shared.SetError(0);
    RunTaskList(run);
    for (int second = 0; second < setup.SecondsSleepBetweenLoops; ++second) {
      if (shared.IsCancelRequested())
        return;
      plat::SleepMs(kLoopPauseStepMs);
    }
    resetProgress();
  }
}

}  // namespace qln::worker
