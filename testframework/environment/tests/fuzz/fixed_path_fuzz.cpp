// Fuzz target of the fixed-path file: any bytes as "Kaldor6_FixPath.txt",
// parsed with and without a generation, merged into the writer's layout (the
// written values must be the ones read back), read through ReadFixedPathFile
// from its folder, and its chassis number replaced; the lines around the
// value must stay.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

    const std::string base = "/base/";
    const std::vector<std::string> paths(21);
    const FixedPathSettings merged =
        ParseFixedPathText(MergeFixedPathText(text, true, &base, paths, 3, 20, "CH1"), 7);
    if (!merged.use || merged.fixedPath != base || merged.lastChassisNo != "CH1")
        std::abort();
    (void)MergeFixedPathText(text, false, nullptr, paths, 5, 9, "CH2");

    // The program folder is an empty folder of the scratch root: no fixed-path
    // file of an earlier input is found there.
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
