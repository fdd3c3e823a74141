// The worker library's exports: a host starts, cancels and queries runs of
// calibration programs through these functions, bound by name. A run is
// asynchronous; the host hears of it only through the callbacks of its start
// block (seams/StartParams.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "errors/QlnResult.h"
#include "run/FidelloWorkerSharedResource.h"
#include "seams/StartParams.h"

class CScanner;

// The start block of managed hosts: the texts as fixed character arrays
// (1272 bytes). It has no brand index; its runs use brand index 0.
struct StartParamsFlat {
    char program[400];
    char logFolder[400];
    char section[400];
    int32_t scannerId;
    ResultCallback onResult;
    ProgressCallback onProgress;
    QuestionCallback onQuestion;
    TextCallback onText;
    WarmUpCallback onWarmUp;
    ErrorNotifyCallback onTaskError;
    void* user;
    int32_t kind;
    uint8_t reserveScanner;
    uint8_t keepLogFolder;
};

static_assert(offsetof(StartParamsFlat, logFolder) == 400);
static_assert(offsetof(StartParamsFlat, section) == 800);
static_assert(offsetof(StartParamsFlat, scannerId) == 1200);
static_assert(offsetof(StartParamsFlat, onResult) == 1208);
static_assert(offsetof(StartParamsFlat, onProgress) == 1216);
static_assert(offsetof(StartParamsFlat, onQuestion) == 1224);
static_assert(offsetof(StartParamsFlat, onText) == 1232);
static_assert(offsetof(StartParamsFlat, onWarmUp) == 1240);
static_assert(offsetof(StartParamsFlat, onTaskError) == 1248);
static_assert(offsetof(StartParamsFlat, user) == 1256);
static_assert(offsetof(StartParamsFlat, kind) == 1264);
static_assert(offsetof(StartParamsFlat, reserveScanner) == 1268);
static_assert(offsetof(StartParamsFlat, keepLogFolder) == 1269);
static_assert(sizeof(StartParamsFlat) == 1272);

extern "C" {

// Checks and completes the block and starts the run's worker thread; returns
// at once. A refusal (a run in progress, no program file for the scanner) is
// onResult (user, -1). The block stays borrowed until the run's last callback.
FIDELLOWORKER_API void Start(StartParams* block);
// Start for managed hosts: the flat block is copied into a block of the
// process, refused (-1) while a run is in progress.
FIDELLOWORKER_API void Start_CSharp(const StartParamsFlat* block);
// Asks the run in progress to end; nothing without one.
FIDELLOWORKER_API void Cancel();
// Erases the scanner's parameter memory on a thread of its own and returns an
// opaque handle of that thread, null when none was started.
FIDELLOWORKER_API void* ErasePMB(StartParams* block);
// Kind 3: whether the scanner has service programs; else whether it has a
// calibration program (which prepares a fresh calibration folder).
FIDELLOWORKER_API bool IsScannerSupported(StartParams* block);
// Empties the calibration folder, starts its log, and answers 0 when the
// scanner has a calibration program of the block's kind, else 1.
FIDELLOWORKER_API int32_t GetCalibrationProgram(StartParams* block);
// 0 when the scanner's family has service programs, else 1.
FIDELLOWORKER_API int32_t GetServiceProgram(StartParams* block);
// The text of a result code with its zero into the buffer when `size` holds
// it; the needed size (length + 1) either way.
FIDELLOWORKER_API int32_t GetErrorMessage(uint32_t code, char* buffer, int32_t size);
}

namespace qln::worker {

// The program file of the block: `program` itself when it ends in ".ini",
// else <program>/<family code of the scanner>/<file of the kind>; empty when
// that names nothing (a relative path is looked up below the program folder,
// as the setup reads it).
std::string BuildProgramIniPath(const StartParams& block);
// The candidate of BuildProgramIniPath for a known family code.
std::string ProgramIniCandidate(const std::string& program, const std::string& familyCode, int32_t kind);
// Whether the text after the last "." is exactly ".ini".
bool HasIniExtension(const std::string& program);
// The flat block into a full one: texts up to their zero (at most their
// array), every other field; the brand index becomes 0.
void CopyFlatStartParams(const StartParamsFlat& flat, StartParams& block);

// The body of the erase thread; returns 0.
int ErasePmbThread(StartParams* block);

// The two erase steps of the scanner initialisation task: clearing the
// parameter memory, and the reboot that follows it (reboot pending set).
class IParameterBlockEraser {
 public:
  virtual ~IParameterBlockEraser() = default;
  virtual QlnResult ClearParameterBlock() = 0;
  virtual QlnResult Reboot() = 0;
};
// Makes the eraser on the open scanner for the block's host. The scanner
// initialisation task installs its own; without one an erase ends with error
// 804.
using ParameterBlockEraserFactory = std::unique_ptr<IParameterBlockEraser> (*)(CScanner& scanner,
                                                                               const StartParams* block);
ParameterBlockEraserFactory SetParameterBlockEraserFactory(ParameterBlockEraserFactory factory);

}  // namespace qln::worker
