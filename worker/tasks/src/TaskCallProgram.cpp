// The call-program tasks and their launchers.
#include "tasks/TaskCallProgram.h"

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CDiagnostics.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/notify.h"
#include "platform/run_program.h"
#include "run/FidelloWorker.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsProduction.h"
#include "tasks/ExchangeFiles.h"

namespace qln::worker {
namespace {

constexpr uint8_t kModelCodeBuffer = 144;
constexpr uint8_t kHardwareVariantOffset = 32;
constexpr char kDefaultHardwareVariant = 'A';
constexpr uint32_t kModelStepPauseMs = 1000;
constexpr int kReadyAfterModelChangeSeconds = 60;
constexpr int kHardwareVariantError = 1121;
constexpr int kCancelledError = 120;
constexpr std::size_t kFinalizeTextSize = 100;
// The largest value stands for no limit: the wait ends when the called program ends or a cancel is
// requested.
constexpr uint64_t kNoTimeLimitMs = UINT64_MAX;
constexpr int kTempPathError = 803;

int Entry(int number) { return static_cast<int>(ToQlnResult(number)); }

std::string ProgramFolder() {
  std::string folder;
  GetProgramPath(folder);
  return folder;
}

// The area may be filled to its last byte without a terminating null, so the length is bounded by
// the array's size.
std::string SerialRead(const char (&area)[32]) { return std::string(area, strnlen(area, sizeof area)); }

}  // namespace

// Model A and model B share the whole implementation and differ here in the two error entries they
// pass: 1117 and 1136 for A, 1118 and 1137 for B.
CTaskCallProgram_Model_A::CTaskCallProgram_Model_A(CScanner* scanner)
    : CTaskCallProgram_Model_A(scanner, Entry(1117), Entry(1136)) {}

CTaskCallProgram_Model_A::CTaskCallProgram_Model_A(CScanner* scanner, int32_t modelCodeMissing,
                                                   int32_t notAllTasksRun)
    : CTaskBase(scanner),
      m_iModelCodeMissingError(modelCodeMissing),
      m_iNotAllTasksRunError(notAllTasksRun),
      m_strHostProgram(plat::ProgramPath()) {
  m_bCheckOriginal = false;
}

CTaskCallProgram_Model_A::~CTaskCallProgram_Model_A() = default;

CTaskCallProgram_Model_B::CTaskCallProgram_Model_B(CScanner* scanner)
    : CTaskCallProgram_Model_A(scanner, Entry(1118), Entry(1137)) {}

CTaskCallProgram_Model_B::~CTaskCallProgram_Model_B() = default;

bool CTaskCallProgram_Model_A::SerialNumberFitsMask() const {
  if (m_strSerialNumberMask.empty() || m_strSerialNumber.empty())
    return true;
  for (std::size_t i = 0; i < m_strSerialNumber.size(); ++i) {
    // A serial number longer than the mask differs right after its end.
    if (i >= m_strSerialNumberMask.size())
      return false;
    if (m_strSerialNumberMask[i] != '?' && m_strSerialNumberMask[i] != m_strSerialNumber[i])
      return false;
  }
  return true;
}

int CTaskCallProgram_Model_A::DoTaskUnsafe() {
  if (!SerialNumberFitsMask()) {
    Log_Msg("Not running tasks due to 'Serial number' and 'Serial Number Mask' combination");
    Log_Msg_Txt("SerialNumber", m_strSerialNumber);
    Log_Msg_Txt("SerialNumberMask", m_strSerialNumberMask);
    // A serial number outside the mask is no error: the task is skipped and reports success
    // without calling the program.
    return 0;
  }
  // The entry's SaveScans asks for the task's result folder; the task goes
  // on whether it could be made or not.
  if (m_bSaveScans)
    MakeResultFolder();
  // The exchange files of this call alone: another station calling a
  // program at the same time has folders of its own.
  m_strExchangeFolder = MakeCallExchangeFolder();
  if (m_strExchangeFolder.empty()) {
    Log_Msg("CTaskCallProgram: no folder for the exchange files");
    return Entry(kTempPathError);
  }
  // The call is a method of its own so that its early returns come back here and the exchange
  // folder is removed on success and on failure alike. A failed removal is logged and does not
  // change the result.
  const int result = CallInExchangeFolder();
  if (!RemoveCallExchangeFolder(m_strExchangeFolder))
    Log_Msg_Txt("CTaskCallProgram: the exchange folder could not be removed whole", m_strExchangeFolder);
  m_strExchangeFolder.clear();
  return result;
}

int CTaskCallProgram_Model_A::CallInExchangeFolder() {
  // The text is written before anything runs, so a program that does not start or stops early
  // leaves something other than "OK" and is not taken for a success.
  WriteExchangeText(m_strExchangeFolder, kExchangeFinalizeFile, "Has not run");
  // The called program reserves the scanner for itself until it ends.
  m_ptrScanner->ReleaseScanner(false);
  if (const int result = ModelStep(); result != 0)
    return result;
  bool noResult = false;
  if (const int result = ProgramStep(noResult); result != 0)
    return result;
  // The scanner is reserved again before a missing result is reported, and a failure to reserve it
  // takes precedence over that report.
  int result = m_ptrScanner->ReserveScanner(false);
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  if (noResult)
    return m_iNotAllTasksRunError;
  char text[kFinalizeTextSize] = {};
  // Success needs a readable text that is exactly "OK"; a different text or a failed read counts
  // as tasks not run.
  if (ReadExchangeText(m_strExchangeFolder, kExchangeFinalizeFile, text, sizeof text) && std::strcmp(text, "OK") == 0)
    return 0;
  return m_iNotAllTasksRunError;
}

// Reads the serial number, writes the model code, restarts the scanner and checks the hardware
// variant it then reports. The serial number is kept for BuildArguments, which may pass it to the
// called program.
int CTaskCallProgram_Model_A::ModelStep() {
  std::memset(m_szSerialNumberRead, 0, sizeof m_szSerialNumberRead);
  if (m_ptrScanner->ReadSerialNumber(m_szSerialNumberRead) != 0)
    std::memset(m_szSerialNumberRead, 0, sizeof m_szSerialNumberRead);
  if (m_strModelCode.empty()) {
    Log_Msg("ERROR:: Model Code is empty");
    return m_iModelCodeMissingError;
  }
  if (m_strModelCode.size() > kMaxModelCodeLength) {
    Log_Msg_Int("ERROR:: Model Code is too long", static_cast<int>(m_strModelCode.size()));
    return m_iModelCodeMissingError;
  }
  std::vector<uint8_t> code(m_strModelCode.begin(), m_strModelCode.end());
  int handle = m_ptrScanner->GetHandle();
  CScannerInterface target(handle);
  // The result of the write does not stop the step. It is returned at the end if the variant
  // matches, so a wrong variant takes precedence over a failed write.
  int written = target.ScanWriteBuffer(code.data(), 1, kModelCodeBuffer, 0, static_cast<uint32_t>(code.size()));
  m_ptrScanner->GetRealError(written);

  plat::SleepMs(kModelStepPauseMs);
  m_ptrScanner->Diagnostics().ColdReboot();
  plat::SleepMs(kModelStepPauseMs);
  WaitForScannerReadyAfterReboot(m_ptrScanner, kReadyAfterModelChangeSeconds, false);
  plat::SleepMs(kModelStepPauseMs);
  // The pages are cleared after the restart, so that the variant below is not judged from inquiry
  // data read before it.
  m_ptrScanner->ClearInquiryPages();

  const char variant =
      static_cast<char>(m_ptrScanner->InquiryPages().GetUInt8(PageC0, kHardwareVariantOffset, kDefaultHardwareVariant));
  if (variant == m_cExpectedHardwareVariant)
    return written;
  Log_Msg("Error::Not correct Hardware Variant");
  Log_Msg_Txt("Error::Model Code", m_strModelCode);
  Log_Msg_Char("Expected Hardware Variant", m_cExpectedHardwareVariant);
  Log_Msg_Char("Read Hardware Variant", variant);
  return Entry(kHardwareVariantError);
}

// Builds the command line for a second run of the host program itself, with argv[0] first. A
// serial number given to the task wins over the one read from the scanner, and with neither the
// /SN argument is left out. The INI name is joined to the program folder without adding a
// separator.
std::vector<std::string> CTaskCallProgram_Model_A::BuildArguments() const {
  std::vector<std::string> argv{m_strHostProgram, "/INI=" + ProgramFolder() + m_strProgramIni};
  const std::string read = SerialRead(m_szSerialNumberRead);
  if (!m_strSerialNumber.empty())
    argv.push_back("/SN=" + m_strSerialNumber);
  else if (!read.empty())
    argv.push_back("/SN=" + read);
  if (!m_strLogFolder.empty())
    argv.push_back("/LP=" + m_strLogFolder);
  return argv;
}

// Returns the called program's own result code, or 0 when there is none to judge by. noResult
// separates a file without a result from a real 0, so that the caller can take the scanner back
// before it reports the error.
int CTaskCallProgram_Model_A::ProgramStep(bool& noResult) {
  noResult = false;
  // A result of 0 is in place before the start. If the program cannot be started, the step can
  // thus pass, and the finalize text, still "Has not run", makes the caller report that not all
  // tasks ran.
  WriteExchangeResult(m_strExchangeFolder, 0);
  const std::vector<std::string> argv = BuildArguments();
  for (const std::string& argument : argv)
    Log_Msg_Txt("CTaskCallProgram: argument", argument);
  plat::ChildProgram program;
  // The called program finds this call's exchange files through its
  // environment; its command line stays the one it always was.
  std::string folder = m_strExchangeFolder;
  // The size test keeps a folder that is just "/" from becoming empty.
  if (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  program.SetEnvironment({{kExchangeFolderVariable, folder}});
  if (!program.Start(argv)) {
    // As if it had run: the exchange files tell what it left.
    plat::Notify(plat::NotifyKind::Error, "", plat::RunFailureText(program.Error()));
  } else if (program.Wait(kNoTimeLimitMs, [] { return CCancel::IsCancelRequested(); }) ==
             plat::ChildProgram::WaitEnd::Cancelled) {
    Log_Msg("CTaskCallProgram: the called program was stopped on a cancel request");
    CCancel::SetCancelled();
    return Entry(kCancelledError);
  }
  int32_t code = 0;
  bool hasResult = false;
  // Without a readable result file the step returns 0 and leaves the verdict to the finalize text.
  if (!ReadExchangeResult(m_strExchangeFolder, code, hasResult))
    return 0;
  if (!hasResult) {
    // The file is there but holds no result: the called program did not
    // end the way that writes one. The scanner is taken back first.
    Log_Msg("CTaskCallProgram: QlnResult.txt holds no result");
    noResult = true;
    return 0;
  }
  return code;
}

namespace {

template <class Task>
void LaunchCallProgram(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item, const char* taskName,
                       int32_t number) {
  CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
  // The cast gives null both for settings of another type and when there is no current item, so
  // the return below also guards the later use of *settings.
  auto* values = dynamic_cast<CTaskSettingsCallProgram_Model_A*>(settings);
  if (values == nullptr)
    return;
  Task task(&run.m_scanner);
  if (!run.PrepareTask(task, *settings, name.empty() ? taskName : name, -1))
    return;
  task.m_strProgramIni = values->TaskIniFilename;
  task.m_strModelCode = values->ModelCode;
  task.m_cExpectedHardwareVariant = values->ResultingHardWareVariant;
  task.m_strSerialNumberMask = values->SerialNumberMask;
  task.m_strSerialNumber = run.m_serialNumber;
  // The log path names a file, and its folder is what gets passed on: "/logs/a/run.log" gives
  // "/logs/a/".
  if (!run.m_logPath.empty())
    task.m_strLogFolder = std::filesystem::path(run.m_logPath).parent_path().string() + "/";
  run.RunTask(task, number);
}

// The && makes the second registration depend on the first: model B is registered if the call for
// model A returned true.
[[maybe_unused]] const bool g_registered =
    RegisterTaskLauncher(kTaskCallProgramModelA,
                         [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
                           LaunchCallProgram<CTaskCallProgram_Model_A>(run, name, item, "CallProgram_Model_A",
                                                                       kTaskCallProgramModelA);
                         }) &&
    RegisterTaskLauncher(kTaskCallProgramModelB,
                         [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
                           LaunchCallProgram<CTaskCallProgram_Model_B>(run, name, item, "CallProgram_Model_B",
                                                                       kTaskCallProgramModelB);
                         });

}  // namespace

}  // namespace qln::worker
