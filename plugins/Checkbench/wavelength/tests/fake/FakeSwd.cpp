// The fake spectrometer driver. Every entry records its call; the answers
// come from the configuration of FakeSwd_Configure. Variants lacking one
// entry are this source with the entry hidden by a version script.
#include "FakeSwd.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "checkbench/wavelength/SwdllEntries.h"

// C linkage keeps the plain entry name that dlsym looks up, and default visibility exports it even
// when the library is built with hidden symbols.
#define FAKE_SWD_API extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
FakeSwdConfig g_config{};
std::vector<char> g_texts[4];
std::vector<float> g_spectra;
std::vector<FakeSwdCall> g_calls;
int g_notReadyLeft = 0;
int g_spectrumNumber = 0;

// The caller must hold g_mutex: Record does not lock, because the entries already hold this
// non-recursive mutex when they call it. The zeroed call keeps a terminating zero after at most 15
// characters of the name.
void Record(const char* name, int a = 0, int b = 0, int c = 0)
{
    FakeSwdCall call{};
    std::strncpy(call.name, name, sizeof call.name - 1);
    call.args[0] = a;
    call.args[1] = b;
    call.args[2] = c;
    call.timeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    g_calls.push_back(call);
}

}  // namespace

FAKE_SWD_API void FakeSwd_Configure(const FakeSwdConfig* config)
{
    std::lock_guard lock(g_mutex);
    // A null configuration gives all zeros: no devices, empty texts, and zero spectra that are
    // ready at once. The callback's context is kept as a pointer, so it must stay valid as long as
    // scans can run.
    g_config = config ? *config : FakeSwdConfig{};
    for (int i = 0; i < 4; ++i) {
        // A length above SWD_EE_TEXT_BYTES is cut here. The buffer has its full size whatever the
        // length, so SWDeeRead can copy the whole of it.
        const size_t n = std::min<size_t>(g_config.memoryLength[i], SWD_EE_TEXT_BYTES);
        g_texts[i].assign(SWD_EE_TEXT_BYTES, '\0');
        if (g_config.memoryText[i])
            std::memcpy(g_texts[i].data(), g_config.memoryText[i], n);
    }
    g_spectra.clear();
    if (g_config.spectra && g_config.spectrumCount > 0)
        g_spectra.assign(g_config.spectra, g_config.spectra + size_t(g_config.spectrumCount) * SWD_PIXELS);
    g_calls.clear();
    g_notReadyLeft = g_config.notReadyBefore;
    g_spectrumNumber = 0;
}

FAKE_SWD_API int FakeSwd_CallCount(void)
{
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_calls.size());
}

FAKE_SWD_API const FakeSwdCall* FakeSwd_Calls(void)
{
    std::lock_guard lock(g_mutex);
    return g_calls.data();
}

FAKE_SWD_API int FakeSwd_CountOf(const char* name)
{
    std::lock_guard lock(g_mutex);
    int n = 0;
    for (const auto& call : g_calls)
        n += std::strcmp(call.name, name) == 0;
    return n;
}

FAKE_SWD_API int SWDinit(void)
{
    std::lock_guard lock(g_mutex);
    Record("SWDinit");
    return 1;
}

FAKE_SWD_API int SWDrate(int integration)
{
    std::lock_guard lock(g_mutex);
    Record("SWDrate", integration);
    return 1;
}

FAKE_SWD_API int SWDscan(int device, float* values)
{
    std::lock_guard lock(g_mutex);
    Record("SWDscan", device);
    (void)values;
    return 1;
}

// Answers 0 when values holds a new spectrum and 1 when none is ready, with values untouched. With
// notReadyBefore at 2 the answers run 1, 1, 0, 1, 1, 0.
FAKE_SWD_API int SWDscanLV(int device, float* values)
{
    std::unique_lock lock(g_mutex);
    Record("SWDscanLV", device);
    if (g_config.notReadyBefore < 0)
        return 1;
    if (g_notReadyLeft > 0) {
        --g_notReadyLeft;
        return 1;
    }
    g_notReadyLeft = g_config.notReadyBefore;
    const int number = g_spectrumNumber++;
    if (g_config.spectrumFn) {
        const FakeSwdSpectrumFn fn = g_config.spectrumFn;
        void* context = g_config.spectrumContext;
        // The callback runs without the mutex, so it may call other entries without a deadlock.
        // Function and context were copied first, as another thread may configure anew meanwhile.
        lock.unlock();
        fn(context, number, values);
        return 0;
    }
    if (g_spectra.empty()) {
        std::memset(values, 0, sizeof(float) * SWD_PIXELS);
        return 0;
    }
    const size_t count = g_spectra.size() / SWD_PIXELS;
    // The number runs on past the end while the index stays at the last spectrum: with 3 spectra,
    // number 5 gives index 2. An empty g_spectra has returned already, so count - 1 does not wrap.
    const size_t which = std::min<size_t>(size_t(number), count - 1);
    std::memcpy(values, g_spectra.data() + which * SWD_PIXELS, sizeof(float) * SWD_PIXELS);
    return 0;
}

FAKE_SWD_API int SWDclose(void)
{
    std::lock_guard lock(g_mutex);
    Record("SWDclose");
    return 1;
}

FAKE_SWD_API int SWDupdate(int device, int average, int smoothing)
{
    std::lock_guard lock(g_mutex);
    Record("SWDupdate", device, average, smoothing);
    return 1;
}

FAKE_SWD_API int SWDxtrate(int rate)
{
    std::lock_guard lock(g_mutex);
    Record("SWDxtrate", rate);
    return 1;
}

FAKE_SWD_API int SWDdevcnt(void)
{
    std::lock_guard lock(g_mutex);
    Record("SWDdevcnt");
    return g_config.deviceCount;
}

FAKE_SWD_API int SWDeeRead(int device, int address, char* text)
{
    std::lock_guard lock(g_mutex);
    Record("SWDeeRead", device, address);
    // Other addresses give -1, which the next test must catch before it indexes memoryReadFails. A
    // failed read leaves text as it was.
    const int slot = address == 128 ? 0 : address == 160 ? 1 : address == 192 ? 2 : address == 224 ? 3 : -1;
    if (slot < 0 || g_config.memoryReadFails[slot])
        return 0;
    // Exactly the driver's 32 bytes, never more.
    std::memcpy(text, g_texts[slot].data(), SWD_EE_TEXT_BYTES);
    return 1;
}
