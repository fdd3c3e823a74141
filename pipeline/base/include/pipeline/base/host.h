// Library-wide state of the pipeline library and what it knows of its host:
// the calculation mode the processor supports, the number of processors, the
// installed build number, the exception report and the client's log callback.
#pragma once
#include <cstdint>
#include <string>

#include "pipeline/pipral.h"

// Calculation variants of the stages.
enum eCalcMode : int { eCalcNormal = 0, eCalcSSE2 = 1, eCalcSSE41 = 2 };

// CPU feature bits (CPUID leaf 1).
enum : unsigned {
    kCpuMMX = 1,
    kCpuSSE = 2,
    kCpuSSE2 = 4,
    kCpuSSE3 = 8,
    kCpuSSE41 = 16,
    kCpuSSE42 = 32,
};

unsigned GetCpuFeatureFlags();
// Mode from feature flags: MMX 0, SSE 0, SSE2 1, SSE4.1 2, each later test
// overriding the earlier; no flag at all keeps 1.
eCalcMode CalcModeFromFeatureFlags(unsigned flags);
// Calculation mode and number of logical processors of this computer.
void GetHostInfo(eCalcMode& mode, int& nrProcessors);
// Processor instances for n logical processors: 3 n, or 1 for one.
int PracticalProcessorsFor(int nrProcessors);
// Processor instances the pipeline uses ([HOST] OVERRULE_NR_PROCESSORS and
// NUMBEROFPROCESSORS overrule the hardware).
int GetNrPracticalProcessors();

// Leading decimal number of an install-build text; -1 for an empty text, 0
// when it does not start with a digit.
int BuildNrFromText(const std::string& text);
// The installation's build number ("InstallBuild" of the installed product).
int ReadBuildNr();

// The name the report gives a system exception code.
const char* ExceptionCodeName(int code);
// Writes the exception report to the main log and the client's log callback;
// returns the result code of library error 1068.
int Eval_Exception(int code);
// Result code of library error 1068.
int PipralExceptionResult();
// Result code of a library error number (the scanner library's module, the
// number's category from the library's error table).
int PipralErrorResult(int number);

// The guard around an exported operation: C++ exceptions become the
// exception report and `errorResult` (the operation's own code); memory
// faults are not caught (the sanitizers find them; they end the process).
template <typename F>
auto PipralGuarded(int errorResult, F&& operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (...) {
        Eval_Exception(kCppExceptionCode);
        return static_cast<decltype(operation())>(errorResult);
    }
}

// Once per process: reads LOG_LEVEL with the check flag (the ini warning) and
// logs "OpenPipralLib called". Always true.
bool OpenPipralLib();

// Calendar time in seconds, with milliseconds.
double GetNrSeconds();

// The client's log callback and the scanner handle it is called with: one
// pair for the library; the pipeline constructed last decides.
void SetPipralLogCallback(PipralLogCallback callback, int scannerHandle);
// Hands a text to the log callback when one is installed; false otherwise.
bool CallPipralLogCallback(const std::string& text);

// Set while loading when the library's neighbours could not be made findable
// (stays empty on Linux: the library finds them through its run path).
std::string& PipralPathErrorText();

namespace pipral::internal {
void ResetOpenFlagForTesting();
}
