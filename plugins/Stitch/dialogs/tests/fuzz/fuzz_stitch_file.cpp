// Arbitrary bytes as a stitch file: the reader of both kinds, then the one
// bitmap generation the view makes of what it loaded.
#include <cstddef>
#include <cstdint>

#include "stitch/StitchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    stitch::StitchPicture picture;
    picture.width = 4;
    picture.height = 4;
    picture.resolution = 300;
    if (stitch::ParseStitchFile(data, size, picture) == stitch::StitchReadStatus::Loaded) {
        const auto pixels = stitch::GenerateStitchPixels(picture);
        if (pixels.size() != size_t(picture.width) * size_t(picture.height))
            __builtin_trap();
    }
    return 0;
}
