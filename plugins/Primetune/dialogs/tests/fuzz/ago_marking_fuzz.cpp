// Arbitrary bytes as a ".ago" value file (any length) and as the marking
// texts: the value, the position text and the marking of a profile.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "primetune/dialogs/AnalogGainOffset.h"
#include "primetune/dialogs/DialogLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    primetune::CAnalogGainOffsetValues values([](int, int, const char*) {});
    const bool loaded = values.LoadAgo(static_cast<int>(size & 1), std::span<const uint8_t>(data, size));
    if (loaded != (size == primetune::kAgoFileBytes))
        __builtin_trap();
    if (loaded && values.AgoBytes(static_cast<int>(size & 1)) != std::vector<uint8_t>(data, data + size))
        __builtin_trap();
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)primetune::MarkingValueOf(text);
    (void)primetune::MarkingPositionText(text);
    std::vector<uint8_t> profile(size % 512);
    const int length = static_cast<int>(size % 700);
    const int set = primetune::ApplyMarking(profile, length, text, 255);
    if (set < 0 || (profile.empty() && set != 0))
        __builtin_trap();
    return 0;
}
