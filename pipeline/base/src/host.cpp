/*
 * Reports on the machine the scanner library runs on and turns failures into result codes and log
 * text. CPU flags become a calculation mode, and the count of online processors becomes a thread
 * budget that the ini file may overrule. An exception code is given a name, logged, handed to the
 * registered callback and answered with one fixed result. The callback and its handle are shared
 * under a mutex, while an atomic flag lets the opening work run once.
 */
#include "pipeline/base/host.h"

#include <cpuid.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "errors/ErrorTables.h"
#include "lowlevel/settings/installed_product.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"

namespace {

// Guards the callback and its handle as a pair, so a caller can't pick up the callback of one
// registration with the handle of another.
std::mutex g_callbackMutex;
PipralLogCallback g_callback = nullptr;
int g_callbackHandle = 0;
std::atomic<bool> g_libraryOpened{false};

struct CodeName {
    uint32_t code;
    const char* name;
};

// System exception codes and the names the report gives them.
constexpr CodeName kExceptionNames[] = {
    {0x00000000u, "STATUS_WAIT_0"},
    {0x00000080u, "STATUS_ABANDONED_WAIT_0"},
    {0x000000C0u, "STATUS_USER_APC"},
    {0x00000102u, "STATUS_TIMEOUT"},
    {0x00000103u, "STATUS_PENDING"},
    {0x00010001u, "DBG_EXCEPTION_HANDLED"},
    {0x00010002u, "DBG_CONTINUE"},
    {0x40000005u, "STATUS_SEGMENT_NOTIFICATION"},
    {0x40010003u, "DBG_TERMINATE_THREAD"},
    {0x40010004u, "DBG_TERMINATE_PROCESS"},
    {0x40010005u, "DBG_CONTROL_C"},
    {0x40010008u, "DBG_CONTROL_BREAK"},
    {0x40010009u, "DBG_COMMAND_EXCEPTION"},
    {0x80000001u, "STATUS_GUARD_PAGE_VIOLATION"},
    {0x80000002u, "STATUS_DATATYPE_MISALIGNMENT"},
    {0x80000003u, "STATUS_BREAKPOINT"},
    {0x80000004u, "STATUS_SINGLE_STEP"},
    {0x80010001u, "DBG_EXCEPTION_NOT_HANDLED"},
    {0xC0000005u, "STATUS_ACCESS_VIOLATION"},
    {0xC0000006u, "STATUS_IN_PAGE_ERROR"},
    {0xC0000008u, "STATUS_INVALID_HANDLE"},
    {0xC0000017u, "STATUS_NO_MEMORY"},
    {0xC000001Du, "STATUS_ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "STATUS_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "STATUS_INVALID_DISPOSITION"},
    {0xC000008Cu, "STATUS_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "STATUS_FLOAT_DENORMAL_OPERAND"},
    {0xC000008Eu, "STATUS_FLOAT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "STATUS_FLOAT_INEXACT_RESULT"},
    {0xC0000090u, "STATUS_FLOAT_INVALID_OPERATION"},
    {0xC0000091u, "STATUS_FLOAT_OVERFLOW"},
    {0xC0000092u, "STATUS_FLOAT_STACK_CHECK"},
    {0xC0000093u, "STATUS_FLOAT_UNDERFLOW"},
    {0xC0000094u, "STATUS_INTEGER_DIVIDE_BY_ZERO"},
    {0xC0000095u, "STATUS_INTEGER_OVERFLOW"},
    {0xC0000096u, "STATUS_PRIVILEGED_INSTRUCTION"},
    {0xC00000FDu, "STATUS_STACK_OVERFLOW"},
    {0xC000013Au, "STATUS_CONTROL_C_EXIT"},
    {0xC00002B4u, "STATUS_FLOAT_MULTIPLE_FAULTS"},
    {0xC00002B5u, "STATUS_FLOAT_MULTIPLE_TRAPS"},
    {0xC00002C9u, "STATUS_REG_NAT_CONSUMPTION"},
    {0xC015000Fu, "STATUS_SXS_EARLY_DEACTIVATION"},
    {0xC0150010u, "STATUS_SXS_INVALID_DEACTIVATION"},
    {0xE06D7363u, "0xE06D7363"},
};

}  // namespace

// Tests the feature bits of CPUID leaf 1 one by one. The result is 0 when the processor does not
// offer that leaf.
unsigned GetCpuFeatureFlags() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 1)
        return 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    unsigned flags = 0;
    if (edx & (1u << 23)) flags |= kCpuMMX;
    if (edx & (1u << 25)) flags |= kCpuSSE;
    if (edx & (1u << 26)) flags |= kCpuSSE2;
    if (ecx & (1u << 0)) flags |= kCpuSSE3;
    if (ecx & (1u << 19)) flags |= kCpuSSE41;
    if (ecx & (1u << 20)) flags |= kCpuSSE42;
    return flags;
}

// Later tests overwrite earlier ones, so their order is the ranking. With MMX, SSE, SSE2 and SSE41
// set the mode goes Normal, Normal, SSE2 and ends as SSE41. The SSE3 and SSE42 flags play no part,
// and flags of 0 leave the starting value eCalcSSE2.
eCalcMode CalcModeFromFeatureFlags(unsigned flags) {
    eCalcMode mode = eCalcSSE2;
    if (flags & kCpuMMX) mode = eCalcNormal;
    if (flags & kCpuSSE) mode = eCalcNormal;
    if (flags & kCpuSSE2) mode = eCalcSSE2;
    if (flags & kCpuSSE41) mode = eCalcSSE41;
    return mode;
}

void GetHostInfo(eCalcMode& mode, int& nrProcessors) {
    mode = eCalcSSE2;
    nrProcessors = 1;
    const unsigned flags = GetCpuFeatureFlags();
    if (PipralLogs(3)) {
        char text[32];
        std::snprintf(text, sizeof text, "CPU feature: %04x", flags);
        PipralLogLine(3, text);
    }
    mode = CalcModeFromFeatureFlags(flags);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; falling back to 1 keeps the count positive for the callers.
    nrProcessors = online > 0 ? static_cast<int>(online) : 1;
    if (PipralLogs(3)) {
        uint32_t mask = 0;
        cpu_set_t set;
        CPU_ZERO(&set);
        // The mask serves the log only. It covers processors 0 to 31, one bit each, and stays 0
        // when the affinity can't be read.
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int i = 0; i < 32; ++i)
                if (CPU_ISSET(i, &set))
                    mask |= 1u << i;
        PipralLogLine(3, "Calcmode is : " + std::to_string(mode) + " (0=Normal, 1=SSE2, 2=SSE41)");
        PipralLogLine(3, "Number of processors on pc : " + std::to_string(nrProcessors));
        PipralLogLine(3, "  Active processor mask    : " + std::to_string(mask));
    }
}

// Plans three per processor, but a single processor stays at 1: 8 gives 24, 1 gives 1.
int PracticalProcessorsFor(int nrProcessors) { return nrProcessors != 1 ? nrProcessors * 3 : 1; }

int GetNrPracticalProcessors() {
    eCalcMode mode;
    int n = 1;
    GetHostInfo(mode, n);
    int result = PracticalProcessorsFor(n);
    // Only the exact value 1 turns the overrule on. NUMBEROFPROCESSORS then replaces the result as
    // it was read, without the factor of three, and counts as 1 when the key is absent.
    if (ReadPipralIniFile("HOST", "OVERRULE_NR_PROCESSORS", 0, false) == 1) {
        PipralLogLine(3, "m_NrProcessors before read ini-file: " + std::to_string(result));
        result = ReadPipralIniFile("HOST", "NUMBEROFPROCESSORS", 1, false);
        PipralLogLine(3, "m_NrProcessors after read ini-file: " + std::to_string(result));
    }
    return result;
}

// Takes the leading digits and stops at the first other character: "1234.5" gives 1234 and "abc"
// gives 0. Empty text gives -1, so it can be told from a build number of 0.
int BuildNrFromText(const std::string& text) {
    if (text.empty())
        return -1;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Tested after each digit, so the value never exceeds ten times the int maximum plus 9 and
        // the long long can't overflow.
        if (value > 0x7FFFFFFF) {
            value = 0x7FFFFFFF;
            break;
        }
    }
    return static_cast<int>(value);
}

int ReadBuildNr() { return BuildNrFromText(qln::lowlevel::GetInstalledProductInfo().installBuild); }

// The cast lets a negative int match the unsigned table: -1073741819 is 0xC0000005 and gives
// STATUS_ACCESS_VIOLATION.
const char* ExceptionCodeName(int code) {
    for (const CodeName& entry : kExceptionNames)
        if (entry.code == static_cast<uint32_t>(code))
            return entry.name;
    return "non-handled error";
}

// Uses the code of the library's table entry when the number is listed. Otherwise it composes a
// development-correctable code, for which the number is narrowed to 16 bits.
int PipralErrorResult(int number) {
    const QlnErrorEntry* entry = qln::errors::FindErrorEntry(LibraryErrorTable(), number);
    const QlnResult code = entry ? qln::errors::EntryCode(qln::errors::kModuleScannerApi, *entry)
                                 : qln::errors::MakeQlnResult(qln::errors::kModuleScannerApi,
                                                              static_cast<uint16_t>(number),
                                                              qln::errors::kDevelopmentCorrectable);
    return static_cast<int>(code);
}

int PipralExceptionResult() { return PipralErrorResult(1068); }

// The first message is embedded in the second. Both go to the log, but the callback gets only the
// second. The result is the same whatever the code was; the code survives in the texts alone.
int Eval_Exception(int code) {
    char first[200];
    std::snprintf(first, sizeof first, "Error caught software scanner.\n\tn_except: %d = %s", code,
                  ExceptionCodeName(code));
    PipralLogLine(1, first);
    char second[1000];
    std::snprintf(second, sizeof second, "\nError in software scanner\n\tError on line : %d, in file %s\nError message : %s",
                  __LINE__, __FILE__, first);
    PipralLogLine(1, second);
    CallPipralLogCallback(second);
    return PipralExceptionResult();
}

bool OpenPipralLib() {
    // The exchange lets exactly one caller go on, even when several arrive together. That caller
    // reads LOG_LEVEL for its side effect: with check set, the ini file is looked up again and its
    // warning may be logged.
    if (g_libraryOpened.exchange(true))
        return true;
    (void)ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, true);
    PipralLogLine(1, "OpenPipralLib called");
    return true;
}

double GetNrSeconds() {
    using namespace std::chrono;
    // Whole seconds and the remaining milliseconds are converted apart: 1234567 ms becomes 1234 +
    // 0.567.
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000) / 1000.0;
}

void SetPipralLogCallback(PipralLogCallback callback, int scannerHandle) {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_callback = callback;
    g_callbackHandle = scannerHandle;
}

// Copies the pair under the lock but calls outside it, so a callback may register another one
// without a deadlock. A callback replaced in the meantime can therefore still get this one call.
// False means none was registered.
bool CallPipralLogCallback(const std::string& text) {
    PipralLogCallback callback;
    int handle;
    {
        std::lock_guard<std::mutex> lock(g_callbackMutex);
        callback = g_callback;
        handle = g_callbackHandle;
    }
    if (!callback)
        return false;
    callback(handle, text.c_str());
    return true;
}

// The caller gets the one process-wide string itself, not a copy, and can change it through the
// reference.
std::string& PipralPathErrorText() {
    static std::string text;
    return text;
}

namespace pipral::internal {
void ResetOpenFlagForTesting() { g_libraryOpened = false; }
}  // namespace pipral::internal
