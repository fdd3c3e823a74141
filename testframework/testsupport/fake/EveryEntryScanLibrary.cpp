// Stand-in for libQlnLowLevel64.so with every entry the binding looks up, each
// answering the value of include/EveryEntryScanLibrary.h. Built by
// qln_add_scanlib_without, which hides the entries a test wants missing, so
// one source gives a library that lacks any chosen entries.
#include <cstdint>

#include "EveryEntryScanLibrary.h"
#include "QlnLowLevel.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The entries ignore their arguments: a test reads only which entry answered.
#pragma GCC diagnostic ignored "-Wunused-parameter"

using namespace qlntest::everyentry;

// Every entry has the scanner library's own type (QlnLowLevel.h, included
// above, holds the definitions to it): the binding calls the entries through
// those types. Where the binding's form differs (a callback handed through as
// ScanFwdProc, an unsigned result), the entry is written out below instead of
// from the binding's list; FAKE_WRITTEN_OUT(entry) is 1 for those.
#define FAKE_PROBE_scanGetHardwareType ~, 1
#define FAKE_PROBE_scanInitRaw ~, 1
#define FAKE_PROBE_scanInitConvert ~, 1
#define FAKE_PROBE_writeRawFileHeader ~, 1
#define FAKE_PROBE_readRawFileHeader ~, 1
#define FAKE_SECOND(a, b, ...) b
#define FAKE_SECOND_OF(...) FAKE_SECOND(__VA_ARGS__)
#define FAKE_WRITTEN_OUT(entry) FAKE_SECOND_OF(FAKE_PROBE_##entry, 0, ~)
#define FAKE_CAT_(a, b) a##b
#define FAKE_CAT(a, b) FAKE_CAT_(a, b)
#define FAKE_UNLESS_0(...) __VA_ARGS__
#define FAKE_UNLESS_1(...)

#define FAKE_DEFINE(suffix, entry, required, R, params, args, fallback) \
    FAKE_CAT(FAKE_UNLESS_, FAKE_WRITTEN_OUT(entry))(FAKE_EXPORT R entry params { return Answer<R>(k_##entry); })
#define FAKE_DEFINE_SPECIAL(suffix, entry, required)
SCANFWD_ENTRIES(FAKE_DEFINE, FAKE_DEFINE_SPECIAL)
#undef FAKE_DEFINE
#undef FAKE_DEFINE_SPECIAL

FAKE_EXPORT unsigned int scanGetHardwareType(int) { return Answer<unsigned int>(k_scanGetHardwareType); }
FAKE_EXPORT int scanInitRaw(int, void (*)(void**, int*), void (*)(void*, int), void (*)(int, int, int))
{
    return Answer<int>(k_scanInitRaw);
}
FAKE_EXPORT int scanInitConvert(int, void (*)(void**, int*), void (*)(void*), void (*)(int, int, int))
{
    return Answer<int>(k_scanInitConvert);
}
FAKE_EXPORT int writeRawFileHeader(int, void*, void (*)(void**), void (*)(const void*, int))
{
    return Answer<int>(k_writeRawFileHeader);
}
FAKE_EXPORT int readRawFileHeader(int, void*, int (*)(void*, int)) { return Answer<int>(k_readRawFileHeader); }

namespace {
int g_appliedDataProcessing = -1;
}  // namespace

FAKE_EXPORT int scanApplyDataProcessing(int on)
{
    g_appliedDataProcessing = on;
    return 0;
}
FAKE_EXPORT void SetVedEruruReservationKey(int, const void*) {}
FAKE_EXPORT const unsigned char* GetReservationKey() { return kReservationKey; }
FAKE_EXPORT int setCallBacks(tCallbacks) { return Answer<int>(k_setCallBacks); }
FAKE_EXPORT int scanReadImageAndMetaData(int, int, void*, int, int*, void*, int, int*)
{
    return Answer<int>(k_scanReadImageAndMetaData);
}
FAKE_EXPORT uint32_t scanGetErrorMessage(int, char*, int) { return Answer<uint32_t>(k_scanGetErrorMessage); }
FAKE_EXPORT uint32_t scanGetDiagnosticsErrorMessage(int, char*, int)
{
    return Answer<uint32_t>(k_scanGetDiagnosticsErrorMessage);
}
FAKE_EXPORT uint32_t scanGetErrorMessageFromQlnResult(uint32_t, char*, int, int)
{
    return Answer<uint32_t>(k_scanGetErrorMessageFromQlnResult);
}
// Weak: a test's own message list (a SOURCES file of qln_add_scanlib_without)
// takes its place.
FAKE_EXPORT __attribute__((weak)) uint32_t scanGetErrorNextErrorMessage(char*, int, int, int)
{
    return Answer<uint32_t>(k_scanGetErrorNextErrorMessage);
}
FAKE_EXPORT uint32_t scanErrorReturnCode2QlnResult(int) { return Answer<uint32_t>(k_scanErrorReturnCode2QlnResult); }
FAKE_EXPORT uint32_t scanAscAscq2QlnResult(int) { return Answer<uint32_t>(k_scanAscAscq2QlnResult); }
FAKE_EXPORT uint32_t scanDiagnosticsErrorCode2QlnResult(int)
{
    return Answer<uint32_t>(k_scanDiagnosticsErrorCode2QlnResult);
}
FAKE_EXPORT uint32_t scanGetErrorMessageUnicode(int, int, uint16_t*, int)
{
    return Answer<uint32_t>(k_scanGetErrorMessageUnicode);
}
FAKE_EXPORT uint32_t scanGetDiagnosticsErrorMessageUnicode(int, int, uint16_t*, int)
{
    return Answer<uint32_t>(k_scanGetDiagnosticsErrorMessageUnicode);
}
FAKE_EXPORT uint32_t scanGetErrorMessageFromQlnResultUnicode(int, uint32_t, uint16_t*, int, int)
{
    return Answer<uint32_t>(k_scanGetErrorMessageFromQlnResultUnicode);
}
FAKE_EXPORT uint32_t scanGetErrorNextErrorMessageUnicode(int, uint16_t*, int, int, int)
{
    return Answer<uint32_t>(k_scanGetErrorNextErrorMessageUnicode);
}

// Inspection for the tests: the last argument scanApplyDataProcessing got (-1: never called).
FAKE_EXPORT int EveryEntry_AppliedDataProcessing() { return g_appliedDataProcessing; }
