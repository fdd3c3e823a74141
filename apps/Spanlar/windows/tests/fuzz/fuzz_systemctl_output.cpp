// Fuzz target: whatever systemctl writes, through the installation check's
// reading of its answers (is-active, is-enabled).
#include <cstdint>
#include <string_view>

#include "spanlar/windows/UsbDriverCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool active = qln::spanlar::ReadsActive(text);
    (void)qln::spanlar::ReadsEnabled(text);
    // Only an answer whose first line is "active" reads as running.
    if (active && text.substr(0, 6) != "active")
        __builtin_trap();
    return 0;
}
