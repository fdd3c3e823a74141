// Any bytes as a camera adjustment check file through its load and the
// picture building (ASan watches the picture, exactly width x 256 bytes).
#include <cstddef>
#include <cstdint>
#include <span>

#include "pictures/Picture.h"
#include "viewer/CheckPicture.h"

using namespace qln::viewer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckFile file;
    if (ParseCheckFile(std::span<const uint8_t>(data, size), file) != CheckLoadStatus::Loaded)
        return 0;
    // Wide pictures cost memory, not coverage.
    if (file.width > 8192)
        return 0;
    CPicture picture;
    (void)BuildCheckPicture(file, picture);
    return 0;
}
