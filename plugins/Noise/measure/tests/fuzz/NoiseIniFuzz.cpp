// Arbitrary bytes as "Kaldor6.ini": the first byte chooses the model's
// section, the rest is the file; the limit and the adjust time are read
// from it and the limit must stay within 1 .. 20.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "noise/NoiseSettings.h"
#include "qln_test_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static plat::testing::TempRoot root;
    static const std::string folder = [] {
        const std::string f = root.path() + "/prog/";
        std::filesystem::create_directories(f);
        SetProgramFolderForTesting(f);
        return f;
    }();
    const uint8_t model = size > 0 ? data[0] : 0;
    const std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    {
        std::ofstream out(folder + kTestIniName, std::ios::binary | std::ios::trunc);
        out << text;
    }
    const int limit = noise::ReadNoiseLimit(model);
    if (limit < 1 || limit > noise::kMaxNoiseLimit)
        __builtin_trap();
    const noise::AdjustTime time = noise::ReadAdjustTime(false);
    if (!time.found && time.seconds != 0)
        __builtin_trap();
    if (noise::ReadAdjustTime(true).seconds != noise::kFixedAdjustTime)
        __builtin_trap();
    const int fromText = noise::NoiseLimitOfText(text.c_str());
    if (fromText < 1 || fromText > noise::kMaxNoiseLimit)
        __builtin_trap();
    return 0;
}
