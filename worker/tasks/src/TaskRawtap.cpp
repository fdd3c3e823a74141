// The raw-dump task and its launcher.
#include "tasks/TaskRawtap.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "Sharedstate/Logger.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "measure/ScannerDumpWriter.h"

namespace qln::worker {
namespace {

// "FidelloWorker: Unknown task."
constexpr int kWrongSettings = 804;

// The dump folder below the run's temporary folder: one level made here, and
// never a link, since the dump empties it.
bool MakeDumpFolder(const std::string& folder) {
  // A folder left from an earlier run is accepted through EEXIST; a new one is open to its owner
  // only.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat st {};
  // lstat looks at the entry itself, so a link to a directory fails the S_ISDIR test.
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CTaskRawtap::CTaskRawtap(CScanner* scanner) : CTaskBase(scanner) {}

CTaskRawtap::~CTaskRawtap() = default;

// Returns 0 only when CreateDumpFiles reports success; a missing temporary folder, a failed folder
// check and an exception end in kRawtapFailed.
int CTaskRawtap::DoTaskUnsafe() {
  bool written = false;
  try {
    CScannerDumpWriter writer;
    m_strResultFolderText = m_strResultFolder;
    std::string temp = m_ptrScanner->m_TempFolder;
    // The scanner's own temporary folder comes first and the suite's is the fallback.
    if (temp.empty())
      temp = environment::GetSuiteTempFolder();
    if (temp.empty()) {
      Log_Msg("CTaskRawtap::DoTaskUnsafe: no temporary folder");
    } else {
      if (temp.back() != '/')
        temp += '/';
      m_strDumpFolder = temp + "Rawtap";
      if (!MakeDumpFolder(m_strDumpFolder)) {
        Log_Msg_Txt("CTaskRawtap::DoTaskUnsafe: the dump folder cannot be made", m_strDumpFolder);
      } else {
        // The slash is added after the check, because lstat would follow a link whose path ends in
        // one. "/tmp" thus becomes "/tmp/Rawtap" and then "/tmp/Rawtap/".
        m_strDumpFolder += "/";
        writer.SetPathOut(m_strResultFolderText.c_str());
        writer.SetDumpFolder(m_strDumpFolder);
        writer.m_pScanner = m_ptrScanner;
        writer.DumpAllDpiModes();
        writer.AppendLine("Rawtap: Error Text END\n");
        written = writer.CreateDumpFiles(nullptr, nullptr);
      }
    }
  } catch (const std::exception& e) {
    Log_Msg_Txt("CTaskRawtap::DoTaskUnsafe: exception", e.what());
    written = false;
  } catch (...) {
    Log_Msg("CTaskRawtap::DoTaskUnsafe: exception");
    written = false;
  }
  // This stands outside the try block so that the paper is fed back after a failure too.
  m_ptrScanner->RefeedPaper(true);
  return written ? 0 : static_cast<int>(ToQlnResult(kRawtapFailed));
}

namespace {

[[maybe_unused]] const bool g_registered =
    RegisterTaskLauncher(kTaskRawtap, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      // An item passed in wins over the run's current one; with neither, the error is set and no
      // task is built.
      CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
      if (settings == nullptr) {
        Log_Msg_Int("DoTask: the item holds no settings of task number", kTaskRawtap);
        run.m_pShared->SetError(ToQlnResult(kWrongSettings));
        return;
      }
      // The dump uses only the common settings.
      CTaskRawtap task(&run.m_scanner);
      // When PrepareTask returns false the task is dropped without being run.
      if (!run.PrepareTask(task, *settings, name.empty() ? "Rawtap" : name, -1))
        return;
      run.RunTask(task, kTaskRawtap);
    });

}  // namespace

}  // namespace qln::worker
