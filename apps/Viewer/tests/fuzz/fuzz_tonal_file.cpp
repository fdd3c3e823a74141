// Any text as a tonal resolution file: read (with the version-1 correction
// rewriting a temporary copy, never anything else), analysed again; no
// division by zero reaches a result and no patch is read past.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "viewer/TonalResolution.h"

namespace {

// One file of this process in the temporary folder, removed after each input.
const std::string& FilePath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("fuzz_tonal_file-" + std::to_string(::getpid()) + ".F20")).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FilePath();
    const std::string backup = path + "_Original";
    std::remove(backup.c_str());
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    qln::viewer::CTonalResolution t;
    t.ReadTonalResolutionFile(path);
    t.Analyse();
    const qln::viewer::TonalResolutionData& d = t.Data();
    for (int c = 0; c < 3; ++c) {
        // A variance of n - 1 = 0 pixels would give an infinite depth.
        if (std::isinf(d.lightBitDepth[static_cast<size_t>(c)]) || std::isinf(d.darkBitDepth[static_cast<size_t>(c)]))
            __builtin_trap();
    }
    for (const qln::viewer::GrayPatch& g : d.patches)
        if (g.n <= 0 && (g.Mean(0) != 0.0 || g.Mean(1) != 0.0 || g.Mean(2) != 0.0))
            __builtin_trap();
    if (d.indexMinDynamicRange < 0 || d.indexMinDynamicRange >= qln::viewer::TonalResolutionData::kPatches ||
        d.indexMaxDynamicRange < 0 || d.indexMaxDynamicRange >= qln::viewer::TonalResolutionData::kPatches)
        __builtin_trap();
    (void)t.ResultText();
    std::remove(backup.c_str());
    std::remove(path.c_str());
    return 0;
}
