// Any bytes as a scanner's error list, in both formats, through the parsers
// of the error-list read. The bytes lie in a buffer of their exact size, so a
// read past them is caught; the newer list's second read length stays within
// 1024 bytes, and every entry text within what was delivered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <dlfcn.h>

#include "binding/ScanFwd.h"
#include "spanlar/ScannerDevice.h"

using namespace qln::spanlar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The older list's texts come from the scanner library, which the binding
    // loads on first use and lets go at exit: it stays mapped for the leak
    // check, which would otherwise meet its buffers without their module.
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    (void)keepLoaded;
    const std::vector<uint8_t> bytes(data, data + size);
    const std::span<const uint8_t> all(bytes);
    const int again = errorlist::NewerListReadLength(all);
    if (again < 0 || again > errorlist::kNewerMaxRead)
        std::abort();
    const SpanlarErrList newer = errorlist::ParseNewer(all);
    // Each entry takes at least its 4 header bytes.
    if (size >= 4 && newer.size() > (size - 4) / 4)
        std::abort();
    int length = 0;
    if (errorlist::OlderHeaderValid(all, &length)) {
        if (length % errorlist::kOlderEntrySize != 0)
            std::abort();
        const SpanlarErrList older = errorlist::ParseOlder(all, length);
        for (const auto& e : older)
            if (e->Text().size() > 256)
                std::abort();
        if (older.size() > static_cast<std::size_t>(length / errorlist::kOlderEntrySize))
            std::abort();
    }
    return 0;
}
