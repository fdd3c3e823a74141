/* Writes a scanned page as a TIFF file through the shared TIFF writer
 * (testframework/imagefiles): uncompressed, 8-bit grey or 24-bit RGB, the
 * scan's resolution in the file; the file appears under its name only when
 * it is complete. Callable from C. */
#ifndef QLN_EXAMPLES_TIFF_PAGE_H
#define QLN_EXAMPLES_TIFF_PAGE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the file was written; else a non-zero result of the writer. */
unsigned write_tiff_page(const char* path, const unsigned char* image, unsigned long pixels, unsigned long lines,
                         int colour, unsigned dpi);

#ifdef __cplusplus
}
#endif

#endif
