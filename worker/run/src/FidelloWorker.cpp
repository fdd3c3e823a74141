/*
 * Carries the state of one run and does what the launchers share: preparing and running a task,
 * getting the right sheet into the scanner, asking the operator, and calling outside programs for
 * firmware, sheet database and results. A launcher calls PrepareTask and, if that succeeds,
 * RunTask, which stores the result in the shared resource. Questions go through the shared
 * resource too: one is posted there, then polled until it is no longer pending or the run is
 * cancelled. The helper runner and the calibration restorer are process-wide and guarded by one
 * lock.
 */
#include "run/FidelloWorker.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/FileHelpers.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/run_program.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/It8Folder.h"
#include "run/PowerCycling.h"
#include "run/RunFiles.h"
#include "task/TaskBase.h"

namespace qln::worker {
namespace {

constexpr int kScannerStoragePathError = 939;

// Task names of a program that numbers its result sections count on across
// every run of the process.
std::atomic<unsigned> g_taskNameCounter{0};

// Guards the two hooks below. A hook is copied under the lock and the copy is used after leaving
// it, so a long helper program does not block the setters.
std::mutex g_hookLock;
HelperProgramRunner g_helperRunner = &RunHelperProgram;
CalibrationRestorer g_restorer = &RestoreFromRunBackup;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

// A pending failure of an earlier task counts for the current task when its
// flow stops the run.
bool StoppingFailurePending(CFidelloWorker& run) {
  if (run.m_pShared->GetError() == 0)
    return false;
  const CTaskSettingsBase* item = run.CurrentItem();
  return item != nullptr && item->ErrorFlow.IsAction(CErrorFlow::kStop);
}

// A sheet reference name from a bar code: a plain file name only.
bool IsPlainFileName(const std::string& name) {
  // A NUL is refused because file functions that take C strings would cut the name there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A text from outside (a bar code) as one argument of a command line: in
// double quotes, its own double quotes dropped so that it cannot end the
// argument.
std::string QuotedArgument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text)
    if (c != '"')
      quoted += c;
  return quoted + "\"";
}

}  // namespace

CFidelloWorker::CFidelloWorker(CFidelloWorkerSharedResource* shared) : m_pShared(shared), m_logger(&TheLog()) {}

CFidelloWorker::~CFidelloWorker() = default;

bool CFidelloWorker::CheckFirmwareDownloadExit(const plat::ChildProgram& program) {
  // Asked first, since an exit status has a meaning only for a program that ended by itself. Call
  // this after Wait has reported the end.
  if (program.EndedBySignal()) {
    // Killed or crashed: nothing says the download completed.
    Log_Msg("Firmware Download was ended by a signal");
    return false;
  }
  const int code = program.ExitStatus();
  if (code != 0) {
    Log_Msg_Int("Firmware Download has failed with exit code", code);
    return false;
  }
  return true;
}

// True only when the program ended by itself with exit code 0. The wait has two stages: a short
// one that logs an unusually early end, then the long one for the download itself; a cancel
// request ends either.
bool CFidelloWorker::RunFirmwareProgram(const std::string& program, const std::string& parameters) {
  std::vector<std::string> argv = plat::SplitCommandLine(parameters);
  argv.insert(argv.begin(), program);
  plat::ChildProgram download;
  if (!download.Start(argv)) {
    Log_Msg_Txt("Firmware Download could not be started", plat::RunFailureText(download.Error()));
    return false;
  }
  const auto cancel = [] { return CCancel::IsCancelRequested(); };
  auto end = download.Wait(kFirmwareEarlyEndMs, cancel);
  if (end == plat::ChildProgram::WaitEnd::Ended) {
    if (!CheckFirmwareDownloadExit(download))
      return false;
    Log_Msg_Int("Firmware Download has exited (not failed) with exit code ... probably not a healthy scenario", 0);
    return true;
  }
  if (end == plat::ChildProgram::WaitEnd::TimedOut)
    end = download.Wait(kFirmwareDownloadMs, cancel);
  if (end == plat::ChildProgram::WaitEnd::TimedOut) {
    Log_Msg("Firmware Download did not succeed within 10 minutes, but instead timed out");
    // Left running it would keep the scanner from the rest of the run.
    download.Stop();
    plat::SleepMs(kFirmwareSettleMs);
    return false;
  }
  if (end == plat::ChildProgram::WaitEnd::Cancelled) {
    Log_Msg("Firmware Download was stopped on a cancel request");
    plat::SleepMs(kFirmwareSettleMs);
    return false;
  }
  plat::SleepMs(kFirmwareSettleMs);
  return CheckFirmwareDownloadExit(download);
}

// ---------------------------------------------------------------------------
// Running a task.

CTaskSettingsBase* CFidelloWorker::CurrentItem() const {
  // The index can lie outside the list, for example after ResumeFromProgress took it from a file,
  // so callers have to expect null.
  const int32_t index = m_pShared->m_currentItem;
  if (index < 0 || static_cast<std::size_t>(index) >= m_pShared->m_taskList.Size())
    return nullptr;
  return m_pShared->m_taskList.At(static_cast<std::size_t>(index));
}

// Fills the fields common to tasks, gets the sheet and makes the result folder, in this order. On
// false the caller must not run the task; a folder failure has then set the shared error, while a
// cancelled wait sets none here.
bool CFidelloWorker::PrepareTask(CTaskBase& task, CTaskSettingsBase& item, const std::string& taskKey,
                                 int32_t sheetKind) {
  const CSetup& setup = m_pShared->m_setup;
  task.m_ptrScanner = &m_scanner;
  m_scanner.m_bNoFirmwareTrace = item.DisableReadScannerTrace;

  unsigned counter = 0;
  if (setup.DoIniSectionIncrement) {
    // One counter serves all task names: if CheckAlignment is the third task prepared in the
    // process, its section is CheckAlignment3 and its folder name ends in CheckAlignment-3.
    counter = ++g_taskNameCounter;
    task.m_strSection = taskKey + std::to_string(counter);
  } else {
    task.m_strSection = taskKey;
  }

  task.m_iTaskNumber = m_pShared->m_currentItem;
  task.m_ptrProgressFile = (setup.KeepTrackOfProgress && m_progress.IsValid()) ? &m_progress : nullptr;
  task.m_ptrResultDb = setup.ResultDbFilePath.empty() ? nullptr : m_resultDb.get();
  task.m_bSaveScans = item.SaveScans;
  task.m_bSaveScansOnError = setup.SaveScansOnError;
  task.SetLogFile(m_logPath, item.LogLevel);
  task.m_bCalibrationTask = item.CalibrationTask;
  task.SetLoadScansPath(item.LoadScansPath);
  task.m_bForceReload = item.ForceReloadBeforeTask;
  task.m_bRequestManualReload = item.RequestManualSheetReloadBeforeTask;
  if (item.MaxInchPerSecond > 1e-6)
    task.m_dMaxInchPerSecond = item.MaxInchPerSecond;
  task.SetResultStore(item.SaveResult, &m_resultIni);

  // -1 stands for the item's own Sheet; another value overrides it, and 0 waits for no sheet.
  const int32_t kind = sheetKind == -1 ? item.Sheet : sheetKind;
  if (!WaitForSheet(kind))
    return false;
  task.m_SheetInfo = setup.SheetFor(kind);

  // The task's own folder below the scanner's result folder: every file a
  // task or the calibration objects it drives write is named relative to it,
  // so it exists before the task runs.
  if (!m_unitLogFolder.empty()) {
    std::string folder = WithSlash(m_unitLogFolder) + m_timeStampPrefix + taskKey;
    if (setup.DoIniSectionIncrement)
      folder += "-" + std::to_string(counter);
    task.SetResultFolder(folder);
    // A task's result folder a link leads to is not written: the task does
    // not run.
    if (const std::string refusal = MakeLogTreeFolder(*this, task.m_strResultFolder); !refusal.empty()) {
      Log_Msg_Txt("The task's result folder could not be made", refusal);
      m_pShared->SetError(ToQlnResult(kScannerStoragePathError));
      return false;
    }
  } else {
    task.m_strResultFolder.clear();
  }
  return true;
}

// Runs a prepared task unless a cancel or a stopping failure came first, and stores the result in
// the shared resource, where the launchers read it. With the flow on Continue, an earlier error
// does not keep the task from running.
void CFidelloWorker::RunTask(CTaskBase& task, int32_t number) {
  CFidelloWorkerSharedResource& shared = *m_pShared;
  if (shared.IsCancelRequested())
    return;
  CTaskSettingsBase* item = CurrentItem();
  if (item != nullptr && item->ErrorFlow.IsAction(CErrorFlow::kStop) && shared.GetError() != 0)
    return;

  if (item != nullptr) {
    task.m_iRetryCount = item->ErrorFlow.RetryCount();
    task.m_bNoNeedForWarmScanner = item->NoNeedForWarmScanner;
    task.m_bRequireOkMessage = item->RequireOKMessage;
  }
  task.m_bReserveScanner = shared.m_releaseScanner;
  task.m_ptrStartParams = shared.m_pStartParams;

  int result = 0;
  // A failed warm check takes the place of the task's result, and DoTask is not called. Before the
  // scanner is initialised the check is left out.
  if (m_scannerInitialised && !task.m_bNoNeedForWarmScanner)
    result = task.CheckForScannerWarm();
  if (result == 0)
    result = task.DoTask();

  if (result != 0 && m_resultDb)
    m_resultDb->SetDoubleField(41, number, -1);
  if (!m_backupMade)
    m_backupMade = task.m_bBackupMade;
  shared.SetError(static_cast<QlnResult>(result));
}

// ---------------------------------------------------------------------------
// Sheets and questions.

bool CFidelloWorker::CheckSheetPresence() {
  // In these cases the status is not read: true is returned and m_currentSheetKind stays as it
  // was.
  if (m_pShared->m_setup.FlatBedScanner || !m_scanner.IsOpen() || m_scanner.IsType3Or8Or9())
    return true;
  uint8_t status[28] = {};
  int received = 0;
  const int read = m_scanner.ReadStatus(status, received, sizeof status);
  if (read == 0 && received >= 28 && (status[27] & 0x20) != 0 && status[1] != 0 && status[1] != 19) {
    // -1 means that a sheet lies in the scanner but its kind is not known, so WaitForSheet still
    // asks for the one it needs.
    if (m_currentSheetKind == 0)
      m_currentSheetKind = -1;
    return true;
  }
  m_currentSheetKind = 0;
  return false;
}

bool CFidelloWorker::WaitForSheet(int32_t kind) {
  CFidelloWorkerSharedResource& shared = *m_pShared;
  // Called for its effect on m_currentSheetKind: a sheet found missing sets it to 0, so the
  // comparison below does not pass for a sheet that is gone.
  CheckSheetPresence();
  if (m_currentSheetKind == kind || kind == 0)
    return true;
  const auto isA2 = [](int32_t k) { return k == 8 || k == 9 || k == 10; };
  bool asked = false;
  uint64_t lastAsked = 0;
  for (;;) {
    if (shared.IsCancelRequested())
      return false;
    if (m_scanner.IsOpen()) {
      const int32_t index = shared.m_currentItem;
      const bool firstPixel = index >= 0 && static_cast<std::size_t>(index) < shared.m_taskNumbers.size() &&
                              shared.m_taskNumbers[static_cast<std::size_t>(index)] == kTaskCheckFirstPixel;
      if (!firstPixel)
        m_scanner.LoadPaperAndWait();
      // The order matters when one A2 kind follows another: going from 8 to 9, m_bPaperHandlingOff
      // is set to false here and to true again below, so it ends true.
      if (isA2(m_currentSheetKind)) {
        m_scanner.SetBuffer2Item10On();
        m_scanner.m_bPaperHandlingOff = false;
      }
      if (isA2(kind)) {
        m_scanner.SetBuffer2Item10Off();
        m_scanner.m_bPaperHandlingOff = true;
      }
    }
    // An operator who answers "yes" without putting the sheet in is asked
    // again, but not sooner than a second after the last question.
    if (asked) {
      while (plat::TickCount64() - lastAsked < kSheetQuestionIntervalMs) {
        if (shared.IsCancelRequested())
          return false;
        plat::SleepMs(kQuestionPollMs);
      }
    }
    asked = true;
    lastAsked = plat::TickCount64();
    shared.SetQuestion(true, kind);
    for (;;) {
      bool pending = false;
      int32_t id = 0;
      shared.GetQuestion(pending, id);
      if (!pending)
        break;
      if (shared.IsCancelRequested() || StoppingFailurePending(*this)) {
        // Withdraws the question, which would otherwise stay pending after the wait for it has
        // ended.
        shared.SetQuestion(false, kind);
        return false;
      }
      plat::SleepMs(kQuestionPollMs);
    }
    // The status only tells that a sheet is there; its kind is taken from the question just
    // answered. Without a sheet the loop asks again.
    if (CheckSheetPresence()) {
      m_currentSheetKind = kind;
      return true;
    }
    if (m_currentSheetKind == kind)
      return true;
  }
}

bool CFidelloWorker::RequestScalingSheet(int32_t which) {
  switch (which) {
    case 0:
      return WaitForSheet(kSheetScalingLeft);
    case 1:
      return WaitForSheet(kSheetScalingRight);
    case 2:
      return WaitForSheet(kSheetScaling);
    default:
      return false;
  }
}

// name goes in as the bar code's text and may come back as the operator's. Nothing is asked when
// it is empty, when no item of the list needs the IT8 sheet or when the reference file is found.
void CFidelloWorker::RequestIt8Reference(std::string& name) {
  CFidelloWorkerSharedResource& shared = *m_pShared;
  if (name.empty())
    return;
  bool needed = false;
  for (std::size_t i = 0; i < shared.m_taskList.Size(); ++i)
    needed = needed || shared.m_taskList.At(i)->NeedIt8Sheet;
  if (!needed)
    return;
  // The name comes from the sheet's bar code: anything but a plain file name
  // is no file of the IT8 folder.
  if (IsPlainFileName(name) && !qln::worker::FindIt8Reference(HelperProgramFolder(), name).empty())
    return;

  shared.SetTextQuestion(true, false, name);
  bool pending = true;
  bool answered = false;
  std::string text;
  for (;;) {
    if (shared.IsCancelRequested() || StoppingFailurePending(*this)) {
      // Reads the slot first, so that the withdrawal changes the pending flag and writes the other
      // two values back as they were.
      shared.GetTextQuestion(pending, answered, text);
      shared.SetTextQuestion(false, answered, text);
      return;
    }
    shared.GetTextQuestion(pending, answered, text);
    if (!pending)
      break;
    plat::SleepMs(kQuestionPollMs);
  }
  if (answered) {
    name = text;
    return;
  }
  // Closed without an answer: the missing reference becomes an error, which the caller finds in
  // the shared resource.
  shared.SetError(ToQlnResult(1024));
}

bool CFidelloWorker::AskRetryQuestion(int32_t id) {
  CFidelloWorkerSharedResource& shared = *m_pShared;
  shared.SetRetryQuestion(true, false, id);
  for (;;) {
    bool pending = false;
    bool answer = false;
    int32_t slotId = 0;
    shared.GetRetryQuestion(pending, answer, slotId);
    // Looked at before the cancel request, so an answer already given still counts. False can mean
    // no as well as a withdrawn question; a pending error does not end this wait.
    if (!pending)
      return answer;
    if (shared.IsCancelRequested()) {
      // Nothing answers a question of a cancelled run.
      shared.SetRetryQuestion(false, false, id);
      Log_Msg_Int("AskRetryQuestion: the question was withdrawn on a cancel request", id);
      return false;
    }
    plat::SleepMs(kQuestionPollMs);
  }
}

// ---------------------------------------------------------------------------
// Power switch, sheet database, progress.

int32_t CFidelloWorker::SwitchPower(bool on) {
  const CSetup& setup = m_pShared->m_setup;
  PowerSwitchRecord record;
  record.commandOn = setup.PowerSwitchCommandOn;
  record.commandOff = setup.PowerSwitchCommandOff;
  record.port = m_powerSwitchPort;
  record.characterPause = setup.PowerSwitchSleepBetweenCharacters;
  return CPowerCycling::RunSwitchPower(record, on);
}

QlnResult CFidelloWorker::ReportSheetFailure() {
  const CSetup& setup = m_pShared->m_setup;
  // Without a database or a sheet id, which the bar code launcher sets, there is nothing to count
  // and 0 is returned.
  if (!setup.UseDatabase || m_sheetId.empty())
    return 0;
  return RunSheetDatabase("IncFail");
}

QlnResult CFidelloWorker::RunSheetDatabase(const std::string& word) {
  const CSetup& setup = m_pShared->m_setup;
  // With the folder /opt/p/, the program file a.ini, the word Check and the id 17 the command is
  // "/opt/p/Folioput" "a.ini" Check "17".
  const std::string command = "\"" + HelperProgramFolder() + "Folioput\" \"" + setup.ProgramFile + "\" " + word +
                              " " + QuotedArgument(m_sheetId);
  HelperProgramRunner runner;
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    runner = g_helperRunner;
  }
  if (!runner) {
    Log_Msg_Txt("RunSheetDatabase: no program runner to start", command);
    return ToQlnResult(1017);
  }
  return runner(command, m_logger);
}

QlnResult CFidelloWorker::ResumeFromProgress() {
  // Each scanner resumes from its own file: another station's run on another
  // scanner does not move its position.
  const QlnResult init = static_cast<QlnResult>(m_progress.Init(m_serialNumber));
  if (init != 0)
    return init;
  m_progress.SetScannerId(m_serialNumber);
  m_progress.SetIniFile(m_pShared->m_setup.ProgramFile);
  const int stored = m_progress.GetInt("Task", 0);
  // The position never moves back: with item 2 current, a stored 5 is taken and a stored 1 is not.
  // A missing entry counts as 0.
  if (stored < m_pShared->m_currentItem)
    return 0;
  m_progress.SetResult(0);
  m_pShared->m_currentItem = stored;
  return 0;
}

// ---------------------------------------------------------------------------
// End of a run.

void CFidelloWorker::BuildSerialLogFolder() {
  const int n = m_pShared->m_setup.SubFolderCharacters;
  // The scanner's serial number names folders: through its folder name, so
  // that no "/" or ".." in it leads out of the log folder.
  const std::string serial = SerialNumberFolderName(m_serialNumber);
  std::string folder = WithSlash(m_logFolderBase);
  // For the folder name 12345678, the base /log and n = 3 the result is /log/123/12345678/, and
  // with n = 0 it is /log/12345678/. An n beyond the name's length uses the whole name. The folder
  // is only named here, not made.
  if (n > 0)
    folder += serial.substr(0, static_cast<std::size_t>(n)) + "/";
  folder += serial + "/";
  m_unitLogFolder = folder;
}

// Writes the run's result record and drops it, so a second call does nothing. Without a serial
// number the record is dropped unwritten.
void CFidelloWorker::RunResultDbProgram(bool passed) {
  if (!m_resultDb)
    return;
  const CSetup& setup = m_pShared->m_setup;
  if (m_resultDb->HasSerialNumber()) {
    if (m_pShared->IsCancelRequested()) {
      m_resultDb->SetTextField(kDbIdResult, "A");
      m_resultDb->SetTextField(kDbIdSecondResult, "A");
    } else {
      m_resultDb->SetTextField(kDbIdResult, passed ? "P" : "F");
    }
    const std::string failure = m_resultDb->WriteToFile(setup.ResultDbFilePath);
    if (!failure.empty()) {
      // The program is not started when the record could not be written; the failure text goes
      // into the result ini instead.
      m_resultIni.SetValue("ProgramInfo", "ResultData2DB", failure);
    } else if (!setup.ResultDbProgram.empty()) {
      std::vector<std::string> argv = plat::SplitCommandLine(setup.ResultDbParameters);
      argv.insert(argv.begin(), setup.ResultDbProgram);
      // Not waited for: it runs on after the run; its end is reaped.
      if (!plat::StartDetached(argv).started)
        Log_Msg_Txt("RunResultDbProgram: the program could not be started", setup.ResultDbProgram);
    }
  }
  m_resultDb.reset();
}

// ---------------------------------------------------------------------------

int32_t GetTaskCaptionId(uint32_t number) {
  // Caption ids of the task numbers 1 to 100; 199 where a number has no task.
  static constexpr int32_t kIds[100] = {
      200, 201, 203, 202, 204, 205, 206, 207, 208, 209,  // 1-10
      210, 199, 211, 212, 213, 214, 215, 216, 217, 106,  // 11-20
      103, 0,   218, 219, 220, 221, 222, 199, 223, 224,  // 21-30
      225, 236, 237, 238, 239, 240, 241, 199, 242, 199,  // 31-40
      243, 244, 245, 246, 247, 248, 249, 251, 250, 252,  // 41-50
      253, 254, 255, 256, 257, 258, 259, 260, 261, 262,  // 51-60
      102, 263, 264, 265, 266, 267, 268, 269, 270, 271,  // 61-70
      272, 273, 274, 275, 276, 277, 278, 279, 280, 281,  // 71-80
      282, 283, 284, 285, 286, 287, 288, 289, 290, 291,  // 81-90
      292, 238, 293, 294, 295, 296, 297, 236, 298, 319,  // 91-100
  };
  // Has to come before the table: number is unsigned, so for 0 the index number - 1 would wrap to
  // a huge value.
  if (number < 1 || number > 100)
    return 199;
  return kIds[number - 1];
}

HelperProgramRunner SetHelperProgramRunner(HelperProgramRunner runner) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  // The swap leaves the former runner in the parameter, which is returned so that a caller can put
  // it back later.
  std::swap(g_helperRunner, runner);
  return runner;
}

std::string HelperProgramFolder() {
  std::string folder;
  if (!GetProgramPath(folder))
    folder = plat::ProgramFolder();
  return WithSlash(folder);
}

CalibrationRestorer SetCalibrationRestorer(CalibrationRestorer restorer) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  std::swap(g_restorer, restorer);
  return restorer;
}

CalibrationRestorer CurrentCalibrationRestorer() {
  std::lock_guard<std::mutex> lock(g_hookLock);
  return g_restorer;
}

}  // namespace qln::worker
