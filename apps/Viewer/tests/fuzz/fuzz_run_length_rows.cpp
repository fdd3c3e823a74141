// Any bytes as run-length rows into a picture of any size the first bytes
// give: the decoder writes only inside the picture (ASan watches the
// buffer, which is exactly width x height bytes).
#include <cstddef>
#include <cstdint>

#include "pictures/Picture.h"
#include "viewer/StitchView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int width = 1 + data[0] % 200;
    const int height = 1 + data[1] % 60;
    CPicture picture;
    if (!picture.CreateFilled(1, width, height, PIC_GRAY, 255, 255, 255))
        return 0;
    qln::viewer::DecodeRunLengthRows(data + 2, size - 2, picture);
    return 0;
}
