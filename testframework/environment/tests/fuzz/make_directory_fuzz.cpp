// Fuzz target of MakeDirectoryPath: folder paths of any length and any mix of
// separators below a scratch folder (the bytes are mapped to "a", "b", "/"
// and "\", so no path leaves it), some of them past PATH_MAX. What it
// reports must match the file system, a path that does not fit must make
// nothing, and the tree is removed after each input.
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "environment/FileHelpers.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = plat::testing::FuzzScratch::File("tree/");
    std::filesystem::create_directories(base);
    std::string path = base;
    // The first byte repeats the rest up to 64 times, which reaches past PATH_MAX.
    const size_t repeats = size > 0 ? 1 + data[0] % 64 : 0;
    for (size_t r = 0; r < repeats; ++r)
        for (size_t i = 1; i < size; ++i)
            path += "ab/\\"[data[i] % 4];
    const bool made = qln::environment::MakeDirectoryPath(path);
    struct stat st{};
    if (path.size() >= PATH_MAX) {
        if (made || !std::filesystem::is_empty(base))
            __builtin_trap();
    } else if (made != (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        __builtin_trap();
    }
    if (!qln::environment::DeleteFolderTree(base))
        __builtin_trap();
    return 0;
}
