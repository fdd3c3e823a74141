#include "run/WorkerExports.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/FileHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "run/WorkerThread.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

constexpr int32_t kRefused = -1;
constexpr int kNoFamily = 255;
// "TaskInitializeScanner: Timeout while waiting for scanner mode status change."
constexpr int kEraseDuringRun = 848;
// "FidelloWorker: Unknown task."
constexpr int kNoInitializeTask = 804;
constexpr uint32_t kEraseSettleMs = 1000;

std::atomic<ParameterBlockEraserFactory> g_eraserFactory{&MakeInitializeScannerEraser};

// The block of Start_CSharp's runs; changed only while no run is in progress.
StartParams g_flatRunBlock;
std::mutex g_flatRunLock;

void Report(const StartParams* block, int32_t code) {
  if (block != nullptr && block->onResult != nullptr)
    block->onResult(block->user, code);
}

void Progress(const StartParams* block, int32_t value) {
  if (block != nullptr && block->onProgress != nullptr)
    block->onProgress(block->user, value);
}

// The result code of a failed erase step: a code of the test suite stays as
// it is, an error number becomes its code; a number the table does not know
// is reported unchanged rather than as 0, which the host takes for success.
int32_t EraseStepResult(int code) {
  // Codes of the test suite come back unchanged from the conversion itself.
  const QlnResult converted = ToQlnResult(code);
  return converted != 0 ? static_cast<int32_t>(converted) : code;
}

std::string CopyText(const char* text, std::size_t capacity) { return std::string(text, ::strnlen(text, capacity)); }

}  // namespace

bool HasIniExtension(const std::string& program) {
  const std::size_t dot = program.rfind('.');
  return dot != std::string::npos && program.compare(dot, std::string::npos, ".ini") == 0;
}

std::string ProgramIniCandidate(const std::string& program, const std::string& familyCode, int32_t kind) {
  const char* name = kind == kStartFullCalibration         ? "FullCalib.ini"
                     : kind == kStartMechanicalCalibration ? "MechCalib.ini"
                     : kind == kStartColourCalibration     ? "ColorCalib.ini"
                                                           : "";
  std::string candidate = program;
  if (!program.empty() && program.back() != '/' && program.back() != '\\')
    candidate += "/";
  return candidate + familyCode + "/" + name;
}

std::string BuildProgramIniPath(const StartParams& block) {
  std::string candidate;
  if (HasIniExtension(block.program)) {
    candidate = block.program;
  } else {
    CScanner scanner;
    scanner.AttachHandle(block.scannerId);
    scanner.OpenScanner(block.scannerId, false);
    // A scanner that did not open reads as family 255, which has no code.
    const std::string code = environment::GetScannerFamilyCode(static_cast<uint32_t>(scanner.GetScannerFamily()));
    scanner.CloseScanner(false);
    if (code.empty())
      return {};
    candidate = ProgramIniCandidate(block.program, code, block.kind);
  }
  // Looked up where the run will read it: a relative path below the program folder.
  const std::string lookup = !candidate.empty() && candidate.front() != '/'
                                 ? environment::GetProgramFolder() + candidate
                                 : candidate;
  struct stat status {};
  if (lookup.empty() || ::stat(lookup.c_str(), &status) != 0)
    return {};
  return candidate;
}

void CopyFlatStartParams(const StartParamsFlat& flat, StartParams& block) {
  block.program = CopyText(flat.program, sizeof flat.program);
  block.logFolder = CopyText(flat.logFolder, sizeof flat.logFolder);
  block.section = CopyText(flat.section, sizeof flat.section);
  block.scannerId = flat.scannerId;
  block.onResult = flat.onResult;
  block.onProgress = flat.onProgress;
  block.onQuestion = flat.onQuestion;
  block.onText = flat.onText;
  block.onWarmUp = flat.onWarmUp;
  block.onTaskError = flat.onTaskError;
  block.user = flat.user;
  block.kind = flat.kind;
  block.reserveScanner = flat.reserveScanner;
  block.keepLogFolder = flat.keepLogFolder;
  block.brandIndex = 0;
}

ParameterBlockEraserFactory SetParameterBlockEraserFactory(ParameterBlockEraserFactory factory) {
  return g_eraserFactory.exchange(factory);
}

int ErasePmbThread(StartParams* block) {
  Progress(block, 100);
  if (IsRunBusy()) {
    Report(block, kRefused);
    Report(block, static_cast<int32_t>(ToQlnResult(kEraseDuringRun)));
    return 0;
  }
  CCancel::Reset();
  const int32_t scannerId = block != nullptr ? block->scannerId : 0;
  CScanner scanner;
  scanner.AttachHandle(scannerId);
  scanner.OpenScanner(scannerId, true);
  Progress(block, 80);
  scanner.ReserveScanner(true);
  const ParameterBlockEraserFactory factory = g_eraserFactory.load();
  std::unique_ptr<IParameterBlockEraser> eraser = factory != nullptr ? factory(scanner, block) : nullptr;
  if (eraser == nullptr) {
    Log_Msg("ErasePMB: the scanner initialisation task is not available");
    Report(block, static_cast<int32_t>(ToQlnResult(kNoInitializeTask)));
  } else {
    Progress(block, 70);
    int code = static_cast<int>(eraser->ClearParameterBlock());
    Progress(block, 30);
    if (code != 0) {
      scanner.GetRealError(code);
      Report(block, EraseStepResult(code));
    }
    code = static_cast<int>(eraser->Reboot());
    if (code != 0) {
      scanner.GetRealError(code);
      Report(block, EraseStepResult(code));
    }
  }
  Progress(block, 1);
  scanner.ReleaseScanner(true);
  scanner.CloseScanner(true);
  plat::SleepMs(kEraseSettleMs);
  Progress(block, 0);
  return 0;
}

}  // namespace qln::worker

using namespace qln::worker;

extern "C" {

void Start(StartParams* block) {
  if (block == nullptr)
    return;
  // Set here, not by the worker thread: two calls at once start one run.
  if (!TryMarkRunBusy()) {
    Report(block, kRefused);
    return;
  }
  // The erase thread looks at the busy flag only before it touches the
  // scanner: while it erases and reboots it, a run is refused here. The flag
  // is set before this look, so of a Start and an erase at the same moment
  // at least one refuses.
  if (IsEraseRunning()) {
    Log_Msg("Start: the scanner's parameter memory is being erased");
    ClearRunBusy();
    Report(block, kRefused);
    return;
  }
  if (block->kind != kStartSection)
    block->program = BuildProgramIniPath(*block);
  if (block->program.empty()) {
    ClearRunBusy();
    Report(block, kRefused);
    return;
  }
  CCancel::Reset();
  if (!StartWorkerThread(block))
    Report(block, kRefused);
}

void Start_CSharp(const StartParamsFlat* block) {
  if (block == nullptr)
    return;
  std::lock_guard<std::mutex> lock(g_flatRunLock);
  if (IsRunBusy()) {
    if (block->onResult != nullptr)
      block->onResult(block->user, kRefused);
    return;
  }
  CopyFlatStartParams(*block, g_flatRunBlock);
  Start(&g_flatRunBlock);
}

void Cancel() {
  if (IsRunBusy())
    CCancel::RequestCancel();
}

void* ErasePMB(StartParams* block) { return block != nullptr ? StartEraseThread(block) : nullptr; }

int32_t GetServiceProgram(StartParams* block) {
  if (block == nullptr)
    return 1;
  CScanner scanner;
  scanner.AttachHandle(block->scannerId);
  if (scanner.OpenScanner(block->scannerId, false) != 0)
    return 1;
  const int family = scanner.GetScannerFamily();
  const bool none = family == 0 || family == 1 || family == 2 || family == 4 || family == kNoFamily;
  scanner.CloseScanner(false);
  return none ? 1 : 0;
}

int32_t GetCalibrationProgram(StartParams* block) {
  if (block == nullptr)
    return 1;
  TheLog().Close();
  std::string folder;
  try {
    folder = qln::environment::GetCalibrationFolder().string();
  } catch (const std::exception& e) {
    Log_Msg_Txt("GetCalibrationProgram: no calibration folder", e.what());
    return 1;
  }
  std::error_code ec;
  if (std::filesystem::exists(folder, ec)) {
    std::filesystem::remove_all(folder, ec);
    if (ec)
      plat::Notify(plat::NotifyKind::Information, "",
                   "Couldn't delete folder: \n" + folder + "\nbecause: " + ec.message());
  }
  if (!qln::environment::MakeDirectoryPath(folder))
    return 1;
  log_Init("Calibration started", qln::environment::GetSpanlarCalibrateLogFilePath().string());
  CScanner scanner;
  scanner.AttachHandle(block->scannerId);
  if (scanner.OpenScanner(block->scannerId, false) != 0)
    return 1;
  int32_t result = 1;
  if (scanner.GetScannerFamily() != kNoFamily)
    result = BuildProgramIniPath(*block).empty() ? 1 : 0;
  scanner.CloseScanner(false);
  return result;
}

bool IsScannerSupported(StartParams* block) {
  if (block == nullptr)
    return false;
  if (block->kind == kStartServiceProgram)
    return GetServiceProgram(block) == 0;
  return GetCalibrationProgram(block) == 0;
}

int32_t GetErrorMessage(uint32_t code, char* buffer, int32_t size) {
  const bool fullForm = qln::environment::GetProgramName() != "Mendaro";
  const std::string text = ComposeErrorMessage(code, fullForm);
  const auto needed = static_cast<int32_t>(text.size() + 1);
  if (buffer != nullptr && size >= needed)
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  return needed;
}

}  // extern "C"
