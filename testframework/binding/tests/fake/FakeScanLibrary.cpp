// A stand-in for the scanner library with a handful of entries, recording the
// arguments it was called with.
#include <cstdint>
#include <cstring>

#include "QlnLowLevel.h"
#include "binding/ScanFwd.h"

// The entries have the scanner library's own types (QlnLowLevel.h, included
// above, holds them to it): the binding calls them through those types.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct ReadCall {
    int h = 0, length = 0, dataType = -1, qualifier = -1, calls = 0;
};
ReadCall g_read;

// The record as the binding's callers fill it in.
ScanFwdCallbacks g_callbacks{};

}  // namespace

FAKE_EXPORT int scanOpenLib() { return 0; }

FAKE_EXPORT int scanRead(int h, void* buffer, int length, int dataType, int qualifier, int* received)
{
    g_read = {h, length, dataType, qualifier, g_read.calls + 1};
    const int n = length < 4 ? length : 4;
    std::memset(buffer, 0xAB, static_cast<std::size_t>(n));
    if (received != nullptr) *received = n;
    return 0;
}

FAKE_EXPORT unsigned int scanGetHardwareType(int h) { return h == 105 ? 4u : 0u; }

FAKE_EXPORT bool scanIsCalibrated(int, int mode) { return mode == 7; }

FAKE_EXPORT uint32_t scanGetErrorMessage(int sense, char* buffer, int length)
{
    const char* text = sense == 0x3A00 ? "fake: no paper \xC3\xBC" : nullptr;
    if (text == nullptr || buffer == nullptr || length < 1) return 0x80004005u;
    std::strncpy(buffer, text, static_cast<std::size_t>(length - 1));
    buffer[length - 1] = '\0';
    return 0;
}

FAKE_EXPORT uint32_t scanAscAscq2QlnResult(int sense) { return 0x12340000u | static_cast<uint16_t>(sense); }

FAKE_EXPORT int setCallBacks(tCallbacks callbacks)
{
    static_assert(sizeof(callbacks) == sizeof(g_callbacks));
    std::memcpy(&g_callbacks, &callbacks, sizeof(g_callbacks));
    return 0;
}

// Inspection for the tests.
FAKE_EXPORT void fakeLastRead(int* h, int* length, int* dataType, int* qualifier, int* calls)
{
    *h = g_read.h;
    *length = g_read.length;
    *dataType = g_read.dataType;
    *qualifier = g_read.qualifier;
    *calls = g_read.calls;
}

FAKE_EXPORT int fakeCallbackValues(void** ninth, int32_t* value32, int16_t* value16)
{
    *ninth = g_callbacks.pointers[9];
    *value32 = g_callbacks.value32;
    *value16 = g_callbacks.value16;
    return 0;
}
