// The fake spectrometer driver (libswdll.so of the tests): the nine entries
// of SwdllEntries.h and the test entries below. Loaded by the tests with
// dlopen of its absolute path, as the program loads the real one; the test
// opens the same file to reach these entries, so both see one state.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Computes spectrum `number` (0, 1, ...) into 2048 floats.
typedef void (*FakeSwdSpectrumFn)(void* context, int number, float* values);

struct FakeSwdConfig {
    int deviceCount;
    // The 32 bytes SWDeeRead answers for address 128, 160, 192 and 224: the
    // first memoryLength[i] bytes of memoryText[i] (any bytes, at most 32),
    // zeros after them.
    const char* memoryText[4];
    size_t memoryLength[4];
    // SWDeeRead of that address answers 0 (the read failed).
    int memoryReadFails[4];
    // "Not ready" answers of SWDscanLV before each spectrum; a negative
    // number: never ready.
    int notReadyBefore;
    // The spectra: `spectrumCount` spectra of 2048 floats taken in turn
    // (the last one again after the end), or, when set, the callback.
    const float* spectra;
    int spectrumCount;
    FakeSwdSpectrumFn spectrumFn;
    void* spectrumContext;
};

// One call of an entry, in call order. Arguments that are not numbers are
// left 0 (for SWDeeRead: device, address).
struct FakeSwdCall {
    char name[16];
    int args[3];
    // steady clock, nanoseconds
    int64_t timeNs;
};

// Copies the configuration (and the texts and spectra it points to) and
// forgets the recorded calls.
void FakeSwd_Configure(const struct FakeSwdConfig* config);
// The recorded calls; valid until the next call of any entry.
int FakeSwd_CallCount(void);
const struct FakeSwdCall* FakeSwd_Calls(void);
// How often the named entry was called.
int FakeSwd_CountOf(const char* name);

#ifdef __cplusplus
}
#endif
