// Fuzz target of the reference light profile reader: any bytes as a
// reference file. Whatever it loads must be consistent with the file's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "controls/ReferenceProfile.h"
#include "fuzz_scratch.h"
#include "operator/OperatorPrompt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qln::op::ScriptedPrompt prompt;  // answers at once, never blocks
    static qln::op::ScopedOperatorPrompt scoped{prompt};
    const std::string path = plat::testing::FuzzScratch::File("reference.con");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    qln::controls::ReferenceProfile profile;
    const auto result = qln::controls::ReadReferenceProfile(f, profile);
    std::fclose(f);
    if (result == qln::controls::ReferenceRead::Loaded) {
        if (profile.length < 0 || static_cast<size_t>(profile.length) * 3 > size)
            __builtin_trap();
        for (const auto& channel : profile.channel)
            if (channel.size() != static_cast<size_t>(profile.length) + 10)
                __builtin_trap();
    }
    return 0;
}
