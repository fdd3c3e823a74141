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
#include "run/FidelloWorkerHost.h"
#include "run/FidelloWorkerSharedResource.h"
#include "seams/StartParams.h"

class CScanner;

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
// Makes the eraser on the open scanner for the block's host. The library's
// own is MakeInitializeScannerEraser; without any an erase ends with error
// 804.
using ParameterBlockEraserFactory = std::unique_ptr<IParameterBlockEraser> (*)(CScanner& scanner,
                                                                               const StartParams* block);
ParameterBlockEraserFactory SetParameterBlockEraserFactory(ParameterBlockEraserFactory factory);
// The erase steps of the scanner initialisation task (CTaskInitializeScanner).
std::unique_ptr<IParameterBlockEraser> MakeInitializeScannerEraser(CScanner& scanner, const StartParams* block);

}  // namespace qln::worker
