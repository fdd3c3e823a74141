// Stand-in for libQlnLowLevel64.so with every entry the binding looks up, each
// answering the value of include/EveryEntryScanLibrary.h. Built by
// qln_add_scanlib_without, which hides the entries a test wants missing, so
// one source gives a library that lacks any chosen entries.
#include <cstdint>

#include "EveryEntryScanLibrary.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The entries ignore their arguments: a test reads only which entry answered.
#pragma GCC diagnostic ignored "-Wunused-parameter"

using namespace qlntest::everyentry;

#define FAKE_DEFINE(suffix, entry, required, R, params, args, fallback) \
    FAKE_EXPORT R entry params { return Answer<R>(k_##entry); }
#define FAKE_DEFINE_SPECIAL(suffix, entry, required)
SCANFWD_ENTRIES(FAKE_DEFINE, FAKE_DEFINE_SPECIAL)
#undef FAKE_DEFINE
#undef FAKE_DEFINE_SPECIAL

namespace {
int g_appliedDataProcessing = -1;
}  // namespace

FAKE_EXPORT void scanApplyDataProcessing(int on) { g_appliedDataProcessing = on; }
FAKE_EXPORT void SetVedEruruReservationKey(int, void*) {}
FAKE_EXPORT const unsigned char* GetReservationKey() { return kReservationKey; }
FAKE_EXPORT int setCallBacks(ScanFwdCallbacks) { return Answer<int>(k_setCallBacks); }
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
FAKE_EXPORT uint32_t scanGetErrorNextErrorMessage(char*, int, int, int)
{
    return Answer<uint32_t>(k_scanGetErrorNextErrorMessage);
}
FAKE_EXPORT uint32_t scanErrorReturnCode2QlnResult(int) { return Answer<uint32_t>(k_scanErrorReturnCode2QlnResult); }
FAKE_EXPORT uint32_t scanAscAscq2QlnResult(int) { return Answer<uint32_t>(k_scanAscAscq2QlnResult); }
FAKE_EXPORT uint32_t scanDiagnosticsErrorCode2QlnResult(int)
{
    return Answer<uint32_t>(k_scanDiagnosticsErrorCode2QlnResult);
}
FAKE_EXPORT uint32_t scanGetErrorMessageUnicode(int, int, char16_t*, int)
{
    return Answer<uint32_t>(k_scanGetErrorMessageUnicode);
}
FAKE_EXPORT uint32_t scanGetDiagnosticsErrorMessageUnicode(int, int, char16_t*, int)
{
    return Answer<uint32_t>(k_scanGetDiagnosticsErrorMessageUnicode);
}
FAKE_EXPORT uint32_t scanGetErrorMessageFromQlnResultUnicode(int, uint32_t, char16_t*, int, int)
{
    return Answer<uint32_t>(k_scanGetErrorMessageFromQlnResultUnicode);
}
FAKE_EXPORT uint32_t scanGetErrorNextErrorMessageUnicode(int, char16_t*, int, int, int)
{
    return Answer<uint32_t>(k_scanGetErrorNextErrorMessageUnicode);
}

// Inspection for the tests: the last argument scanApplyDataProcessing got (-1: never called).
FAKE_EXPORT int EveryEntry_AppliedDataProcessing() { return g_appliedDataProcessing; }
