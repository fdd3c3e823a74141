#include <array>
#include <mutex>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CDiagnostics.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "environment/FileHelpers.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/RunFiles.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsBase.h"
#include "task/TaskBase.h"

namespace qln::worker {
namespace {

constexpr int kPaperReadySeconds = 90;
// The serial number's second field, at the end of a record.
constexpr int kDbIdSerialNumberTail = 96;

bool HasNoTask(int32_t number) { return number < 1 || number > 100 || number == 12 || number == 28 || number == 40; }

// Starts with the launchers of the worker's own tasks.
struct LauncherTable {
  LauncherTable() {
    for (int32_t number = 1; number <= 100; ++number)
      launchers[static_cast<std::size_t>(number)] = WorkerTaskLauncher(number);
  }
  std::mutex lock;
  std::array<TaskLauncher, 101> launchers;
};

LauncherTable& Table() {
  static LauncherTable table;
  return table;
}

TaskLauncher FindLauncher(int32_t number) {
  if (HasNoTask(number))
    return {};
  LauncherTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  return table.launchers[static_cast<std::size_t>(number)];
}

void UnknownTask(CFidelloWorker& run, int32_t number) {
  // A number of a task whose class this library does not hold (yet).
  const CTaskSettingsBase* item = run.CurrentItem();
  Log_Msg_Txt("DoTask: no launcher for the task",
              (item != nullptr ? item->SectionName() + " " : std::string()) + "(task number " +
                  std::to_string(number) + ")");
  run.m_pShared->SetError(ToQlnResult(804));
}

}  // namespace

bool RegisterTaskLauncher(int32_t number, TaskLauncher launcher, TaskLauncher* previous) {
  if (HasNoTask(number))
    return false;
  LauncherTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  TaskLauncher& slot = table.launchers[static_cast<std::size_t>(number)];
  if (previous != nullptr)
    *previous = slot;
  slot = std::move(launcher);
  return true;
}

bool HasTaskLauncher(int32_t number) { return static_cast<bool>(FindLauncher(number)); }

void RunBarCodeLauncher(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
  const TaskLauncher launcher = FindLauncher(kTaskReadBarCode);
  if (!launcher) {
    UnknownTask(run, kTaskReadBarCode);
    return;
  }
  launcher(run, name, item);
}

QlnResult DoTaskByNumber(CFidelloWorker& run, int32_t number) {
  CFidelloWorkerSharedResource& shared = *run.m_pShared;
  // No caption texts are installed for the caption ids: the number names
  // the task.
  Log_Msg_Int("DoTask (task number)", number);

  CScanner& scanner = run.m_scanner;
  if (scanner.IsOpen() && scanner.GetHandle() >= 0 &&
      scanner.InquiryPages().GetInt32(PageC6, 84, 0) < 0) {
    scanner.LoadPaperAndWait();
    scanner.Q8_PaperReady(kPaperReadySeconds, false);
  }

  if (const TaskLauncher launcher = FindLauncher(number))
    launcher(run, std::string(), nullptr);
  else
    UnknownTask(run, number);

  Log_Msg("DoTask Done");
  const QlnResult first = shared.GetError();
  Log_Msg_Hex("QlnResult First", static_cast<int>(first));
  if (first != 0) {
    const char* text = TestSuiteErrorText(static_cast<int>(first & 0xFFFF));
    if (text != nullptr && *text != '\0')
      Log_Msg_Txt("QlnResult txt", text);
    else
      Log_Msg("No qlnTestErrors Text for this error");
  }
  CCaption::SetGlobalCaptionPointer(nullptr);

  if (run.m_scannerInitialised) {
    if (scanner.IsType3Or8Or9())
      scanner.Q8_PaperReady(kPaperReadySeconds, false);
    int handle = scanner.GetHandle();
    CScannerInterface link(handle);
    CDiagnostics(link).ExitTest();
  }
  return shared.GetError();
}

}  // namespace qln::worker

namespace qln::worker {

void CompleteInitialisation(CFidelloWorker& run, CTaskBase& task, const CTaskSettingsBase& item,
                            bool skipSerialNumber, const std::string& serialNumber) {
  CFidelloWorkerSharedResource& shared = *run.m_pShared;
  if (!skipSerialNumber) {
    run.m_serialNumber = serialNumber;
    shared.m_serialNumber = serialNumber;
  }
  run.BuildSerialLogFolder();
  if (const std::string refusal = MakeLogTreeFolder(run, run.m_unitLogFolder); !refusal.empty()) {
    Log_Msg_Txt("Unable to create scanner storage path", refusal);
    shared.SetError(ToQlnResult(939));
    return;
  }
  if (!PrepareResultIni(run))
    Log_Msg_Txt("The result file could not be made in", run.m_unitLogFolder);
  MoveLogToResultFolder(run);
  if (item.SaveResult) {
    WriteProgramInfo(run);
    task.SetResultStore(true, &run.m_resultIni);
    task.WriteResult(false);
    if (skipSerialNumber && !run.m_serialNumber.empty() && run.m_resultDb) {
      run.m_resultDb->SetTextField(kDbIdSerialNumber, run.m_serialNumber);
      run.m_resultDb->SetTextField(kDbIdSerialNumberTail, run.m_serialNumber);
    }
  }
}

}  // namespace qln::worker
