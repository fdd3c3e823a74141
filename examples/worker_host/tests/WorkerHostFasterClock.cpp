// Kept loaded in the worker host by its IT8 tests (--keep-loaded): before the
// host loads the worker library beside it, this loads the same file and hands
// it and Calport the faster clock of the calibration runs (FasterClock.h)
// the test gives the emulator; the host then finds the library loaded. It
// also loads the scanner library beside it and never closes it, so that
// stays mapped to the end, as keeping that library itself loaded did.
#include <dlfcn.h>

#include <string>

#include "FasterClock.h"
#include "calport/CalportClock.h"
#include "run/WorkerClock.h"

namespace {

[[gnu::constructor]] void HandTheWorkerTheFasterClock()
{
    // Never freed: the worker's and Calport's threads read it to the end.
    static qlntest::FasterClock* const clock = new qlntest::FasterClock(qlntest::kRunClockFactor);
    Calport_SetClock(clock);
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&HandTheWorkerTheFasterClock), &self) == 0 || self.dli_fname == nullptr)
        return;
    const std::string path = self.dli_fname;
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    ::dlopen((folder + "libQlnLowLevel64.so").c_str(), RTLD_NOW);
    const std::string worker = folder + "libFidelloWorker.so";
    // The host's own load of it finds this one; never closed, as the host
    // keeps it too.
    void* const library = ::dlopen(worker.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;
    if (const auto set = reinterpret_cast<decltype(&FidelloWorker_SetClock)>(::dlsym(library, "FidelloWorker_SetClock")))
        set(clock);
}

}  // namespace
