// Any text as a printer's IEEE 1284 identification: a row of the table or
// no match, never a crash, and the answer agrees with a row's exact texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "spanlar/DeviceDetection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qln::spanlar;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int row = FindCopierPrinter(text);
    if (row < -1 || row >= static_cast<int>(kCopierPrinters.size())) std::abort();
    if (IsCopierPrinterId(text) != (row >= 0)) std::abort();
    if (row >= 0 && (text.find(kCopierPrinters[row].manufacturer) == std::string_view::npos ||
                     text.find(kCopierPrinters[row].model) == std::string_view::npos))
        std::abort();
    return 0;
}
