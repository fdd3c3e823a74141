// Fuzz target of the fixed-path file: any bytes as "Kaldor6_FixPath.txt",
// parsed with and without a generation, read through ReadFixedPathFile from
// its folder, and its chassis number replaced; the lines around the value
// must stay.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "environment/PathHelpers.h"
#include "environment/LegacySettings.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int generation : {-1, 2, 5, 20, 89})
        (void)ParseFixedPathText(text, generation);
    std::string out;
    for (int g = 3; g <= 20; ++g)
        GetGenerationPath(g, out, text);

    // The program folder is an empty folder of the scratch root: no fixed-path
    // file is found there, so nothing is rewritten behind the fuzzer's back.
    static const std::string program = [] {
        const std::string p = plat::testing::FuzzScratch::File("program/");
        std::filesystem::create_directories(p);
        SetProgramFolderForTesting(p);
        return p;
    }();
    const std::string folder = plat::testing::FuzzScratch::File("");
    const std::string path = folder + kFixedPathFileName;
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    bool use = false;
    std::string fixedPath, chassis;
    ReadFixedPathFile(use, fixedPath, chassis, 7, folder);
    SetLastChassisNoInFile("CH1", path);
    return 0;
}
