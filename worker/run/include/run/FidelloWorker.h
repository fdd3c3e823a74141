#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "environment/Ini.h"
#include "errors/QlnResult.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "task/ProgressFile.h"

class CLogger;
class CTaskBase;

namespace plat {
class ChildProgram;
}

namespace qln::worker {

class CFidelloWorkerSharedResource;
class CTaskSettingsBase;

// Time allowed to the firmware download program: a program that ends within
// the first wait has probably not downloaded anything; the second wait is
// the longest a download may take.
inline constexpr uint64_t kFirmwareEarlyEndMs = 5000;
inline constexpr uint64_t kFirmwareDownloadMs = 600000;
inline constexpr uint32_t kFirmwareSettleMs = 1000;

// The poll period of every wait for an answer of the host.
inline constexpr uint32_t kQuestionPollMs = 100;
// The shortest time between two questions for the same sheet.
inline constexpr uint64_t kSheetQuestionIntervalMs = 1000;
// The task number of the first-pixel check, before which no paper is loaded
// while waiting for a sheet.
inline constexpr int32_t kTaskCheckFirstPixel = 49;
inline constexpr int32_t kTaskInitializeScanner = 1;
inline constexpr int32_t kTaskReadBarCode = 2;

// The runner thread's context of one run: the scanner, the run's folders and
// files, its result-database record and what the run's steps found out.
class CFidelloWorker {
 public:
  explicit CFidelloWorker(CFidelloWorkerSharedResource* shared);
  ~CFidelloWorker();
  CFidelloWorker(const CFidelloWorker&) = delete;
  CFidelloWorker& operator=(const CFidelloWorker&) = delete;

  // Starts the firmware download program (its parameters split at blanks,
  // double quotes grouping) and judges it by its end: true when it ended with
  // exit code 0. A program still running after the download time, or one
  // whose wait a cancel request ended, is stopped and counts as failed.
  bool RunFirmwareProgram(const std::string& program, const std::string& parameters);
  // The exit code check of the firmware download program: false for a
  // non-zero code or an end by a signal.
  bool CheckFirmwareDownloadExit(const plat::ChildProgram& program);

  // ---- Running a task.
  // The settings item of the current task, null when the index is outside
  // the list.
  CTaskSettingsBase* CurrentItem() const;
  // Hands a new task the run's values and makes sure the sheet it needs is
  // in the scanner; `sheetKind` -1 takes the item's own sheet. False when
  // the sheet wait ended on a cancel or a stopping failure: the task must
  // then not run.
  bool PrepareTask(CTaskBase& task, CTaskSettingsBase& item, const std::string& taskKey, int32_t sheetKind);
  // Runs a prepared task and leaves its result in the error list; a failed
  // task writes `number` into the record's failed-task field.
  void RunTask(CTaskBase& task, int32_t number);

  // ---- Sheets and questions.
  // Whether a sheet may be in the scanner; no sheet sets the current sheet
  // kind to 0, a sheet where none was known to -1.
  bool CheckSheetPresence();
  // Asks the host for a sheet of the kind until the check confirms one. False
  // on a cancel request, or on a pending failure under a Stop flow.
  bool WaitForSheet(int32_t kind);
  // The sheet callback of the scaling task: 0 left, 1 right, 2 the whole
  // scaling sheet; any other value is false at once.
  bool RequestScalingSheet(int32_t which);
  // Asks the host for a missing IT8 reference file; the name becomes its
  // answer. No answer sets error 1024.
  void RequestIt8Reference(std::string& name);
  // The retry question: posted in the retry slot and polled until answered.
  // A cancel request ends the wait with false.
  bool AskRetryQuestion(int32_t id);

  // ---- Power switch, sheet database, progress.
  // Switches the scanner's mains power: 0, or the switch's result.
  int32_t SwitchPower(bool on);
  // Counts a failure of the current sheet in the sheet database.
  QlnResult ReportSheetFailure();
  // Runs the sheet database program with `word` ("Check", "IncFail") and the
  // run's sheet ID; the program's result.
  QlnResult RunSheetDatabase(const std::string& word);
  // Continues a run stopped earlier on the same scanner and program at the
  // task that was running; 803 without a temporary folder.
  QlnResult ResumeFromProgress();

  // ---- Task list runner and recoveries.
  void RunFirmwareDownload();
  bool TryAutoSolve();
  bool TryManualRetry();

  // ---- End of a run.
  void BuildSerialLogFolder();
  void RunResultDbProgram(bool passed);

  CFidelloWorkerSharedResource* m_pShared = nullptr;  // borrowed
  CScanner m_scanner;
  int32_t m_currentSheetKind = 0;
  std::string m_logFolderBase;   // the setup's LogPath
  std::string m_unitLogFolder;   // the result folder of the scanner
  std::string m_serialNumber;
  CIni m_resultIni;
  std::unique_ptr<CResultDbDataStructure> m_resultDb;
  CLogger* m_logger = nullptr;
  bool m_runFailed = false;
  int32_t m_powerSwitchPort = 0;
  CProgressFile m_progress;
  std::vector<QlnResult> m_firstFailures;
  bool m_scannerInitialised = false;
  std::string m_sheetId;
  std::string m_barCode;
  double m_expectedHeight = 0.0;
  bool m_noRetry = false;
  bool m_backupMade = false;

  // Run files.
  std::string m_applicationName;
  std::string m_logFolder;           // where the first log went
  std::string m_timeStampPrefix;     // of the result ini and the task files
  std::string m_logPath;             // the current log
  std::string m_expectedHeightsPath;
};

// The caption string id the dispatcher shows for a task number; 199 for a
// number without a task of its own, 0 for the dialog tasks.
int32_t GetTaskCaptionId(uint32_t number);

// Programs the runner starts and waits for (the sheet database program):
// the command line, the log their output goes to; the program's result.
using HelperProgramRunner = std::function<QlnResult(const std::string& commandLine, CLogger* logger)>;
// Installs the runner of helper programs; returns the one before. The
// library's own is RunHelperProgram; without any a helper program cannot be
// started (error 1017).
HelperProgramRunner SetHelperProgramRunner(HelperProgramRunner runner);
// Runs the program through CTaskFinalizeFidello::RunProcess, its exit code
// being the result.
QlnResult RunHelperProgram(const std::string& commandLine, CLogger* logger);
// The folder of the sheet database program "Folioput", with a trailing "/".
std::string HelperProgramFolder();

// The calibration restore from the run's backup at the end of a pass; the
// library's own is RestoreFromRunBackup.
using CalibrationRestorer = std::function<QlnResult(CFidelloWorker& run)>;
CalibrationRestorer SetCalibrationRestorer(CalibrationRestorer restorer);
// Writes the run's temporary calibration backup back into the scanner
// (CTaskRestoreCalibration on the run's scanner).
QlnResult RestoreFromRunBackup(CFidelloWorker& run);

}  // namespace qln::worker
