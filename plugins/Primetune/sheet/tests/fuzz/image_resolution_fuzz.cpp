// Arbitrary bytes as a TIFF file's resolution tags and as an image file.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "fuzz_scratch.h"
#include "primetune/sheet/GoldenThreadSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = plat::testing::FuzzScratch::File("resolution.tif");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    int x = 0;
    int y = 0;
    try {
        primetune::sheet::readImageResolution(path, x, y);
    } catch (const std::runtime_error&) {
    }
    // Larger inputs exercise only the resolution reader.
    if (size <= 4096) {
        // Only std::system_error is an accepted failure here; another exception, even a plain
        // std::runtime_error, escapes and is reported by the fuzzer as a crash.
        try {
            (void)primetune::sheet::readImageFile(path);
        } catch (const std::system_error&) {
        }
    }
    return 0;
}
