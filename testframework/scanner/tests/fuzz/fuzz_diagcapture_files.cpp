// The readers of diagnostic-capture data files over any file: the load into
// the object, the read into a caller's buffer of a size the input chooses,
// the read into a buffer of its own, and the segment search over whatever
// data the load took. Nothing may be read or written outside a buffer.
//
// Input: the whole input is the file; its first byte chooses the caller's
// buffer size (× 16) and its second the search window.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "scanner/DiagCapture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = plat::testing::FuzzScratch::File("capture.con");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    const int bufferSize = size > 0 ? data[0] * 16 : 0;
    const int window = size > 1 ? data[1] : 0;

    DiagCapture capture;
    capture.DiagCapture_LoadConFile(path);
    if (capture.DataLength() < 0 || static_cast<size_t>(capture.DataLength()) > size)
        std::abort();

    std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize));
    capture.DiagCapture_ReadConData(buffer.data(), bufferSize, path);

    std::unique_ptr<uint8_t[]> allocated;
    int length = 0;
    // True gives the data part (none for a file that starts with an empty text).
    if (capture.DiagCapture_ReadConDataAlloc(allocated, length, path) &&
        (length < 0 || static_cast<size_t>(length) > size || (length > 0 && !allocated)))
        std::abort();

    const int n = capture.DataLength();
    if (n > 0) {
        // An exact copy on the heap, so a read beyond the profile is seen.
        std::unique_ptr<uint8_t[]> profile(new uint8_t[static_cast<size_t>(n)]);
        std::copy_n(capture.Data(), n, profile.get());
        int limits[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        const int segment = n / 3 + window;
        DiagCapture::DiagCapture_FindSegmentLimits(profile.get(), n, segment, segment, segment, segment, 4, limits,
                                                   window);
        for (const int l : limits)
            if (l < -1 || l >= n)
                std::abort();
    }
    return 0;
}
