/*
 * Writes a tightly packed 8-bit grey or RGB image as an uncompressed TIFF, copying each row into
 * the writer's line buffer before PutLine takes it. Once BeginImage succeeds, every path ends in
 * EndImage: true when a row fails, false after the last one.
 */
#include "tiff_page.h"

#include <cstring>

#include "imagefiles/TIFWriter.h"

extern "C" unsigned write_tiff_page(const char* path, const unsigned char* image, unsigned long pixels,
                                    unsigned long lines, int colour, unsigned dpi) {
    // Sizes and dpi are cast to int below, hence the 0x7FFFFFFF limits.
    if (!path || !image || pixels == 0 || lines == 0 || pixels > 0x7FFFFFFFul || lines > 0x7FFFFFFFul ||
        dpi > 0x7FFFFFFFu)
        return 1;
    CTIFWriter writer;
    writer.SetFileName(path);
    writer.SetOptions(kTifCompressNone, false, nullptr, false, 0, false);
    QlnResult r = writer.BeginImage(colour ? kPixelRgb24 : kPixelGray8, static_cast<int>(pixels),
                                    static_cast<int>(lines), static_cast<int>(dpi), nullptr, 0);
    if (r != 0)
        return r;
    const size_t lineBytes = static_cast<size_t>(pixels) * (colour ? 3 : 1);
    for (unsigned long y = 0; y < lines; ++y) {
        uint8_t* line = writer.GetLineBuffer();
        if (!line) {
            writer.EndImage(true);
            return 1;
        }
        std::memcpy(line, image + y * lineBytes, lineBytes);
        if ((r = writer.PutLine()) != 0) {
            writer.EndImage(true);
            return r;
        }
    }
    return writer.EndImage(false);
}
