// Arbitrary bytes as a stitch file: the reader of both kinds, then the one
// bitmap generation the view makes of what it loaded; and the Viewer's
// reading with the picture it builds.
#include <cstddef>
#include <cstdint>

#include "pictures/Picture.h"
#include "stitch/StitchFile.h"
#include "viewer/StitchView.h"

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
    // The Viewer's reading of the same bytes and the picture it builds.
    qln::viewer::ViewerStitchFile viewed;
    if (qln::viewer::ParseViewerStitchFile(data, size, viewed) == qln::viewer::StitchLoadStatus::Loaded) {
        CPicture built;
        if (qln::viewer::BuildStitchPicture(viewed, built) &&
            (built.m_iWidth != viewed.width || built.m_iHeight != viewed.height))
            __builtin_trap();
    }
    return 0;
}
