// Fuzz target of the spectrometer memory's coefficient texts: any 32 bytes
// (shorter inputs end in zeros, as a driver that stops early leaves them)
// through the opening's check and conversion. Nothing outside the 32 bytes
// is read, and an accepted text is a finite number.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "checkbench/wavelength/SSM.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using qln::checkbench::CheckedCoefficient;
    using qln::checkbench::CoefficientValue;
    // Exactly the driver's buffer on the heap, so a read past it is caught.
    auto* text = new char[SWD_EE_TEXT_BYTES];
    std::memset(text, 0, SWD_EE_TEXT_BYTES);
    std::memcpy(text, data, size < SWD_EE_TEXT_BYTES ? size : SWD_EE_TEXT_BYTES);
    const std::span<const char, SWD_EE_TEXT_BYTES> bytes(text, SWD_EE_TEXT_BYTES);
    double value = -12345.0;
    const bool accepted = CheckedCoefficient(bytes, value);
    if (accepted && !std::isfinite(value))
        __builtin_trap();
    if (!accepted && value != -12345.0)
        __builtin_trap();
    const double plain = CoefficientValue(bytes);
    if (!std::isfinite(plain))
        __builtin_trap();
    // A checked text converts as the plain conversion does.
    if (accepted && plain != value)
        __builtin_trap();
    delete[] text;
    return 0;
}
