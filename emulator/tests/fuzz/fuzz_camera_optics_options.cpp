// Fuzz target: the per-camera optics switches' values (first byte picks the
// switch, the rest is the value): a value is taken whole or not at all, and
// what is taken stays within the cameras and the switches' ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "emulator/camera_optics_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kOptions[] = {"--optics-camera-shift", "--optics-camera-blur", "--optics-camera-noise"};
    const std::string option = kOptions[data[0] % 3];
    const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    qlnemu::ScannerSettings s;
    std::string error;
    const bool taken = qlnemu::ApplyCameraOpticsOption(option, value, s, error);
    if (taken != error.empty()) __builtin_trap();
    const auto& o = s.optics;
    if (o.colourShift.size() > 8 || o.blurInch.size() > 8 || o.noiseFactor.size() > 8) __builtin_trap();
    if (!taken && (!o.colourShift.empty() || !o.blurInch.empty() || !o.noiseFactor.empty())) __builtin_trap();
    for (const auto& lab : o.colourShift)
        if (!(std::fabs(lab.L) <= 100 && std::fabs(lab.a) <= 100 && std::fabs(lab.b) <= 100)) __builtin_trap();
    for (const auto& camera : o.blurInch)
        for (const auto& ends : camera)
            for (const double w : ends)
                if (!(w >= 0 && w <= 0.1)) __builtin_trap();
    for (const double f : o.noiseFactor)
        if (!(f >= 0 && f <= 100)) __builtin_trap();
    return 0;
}
