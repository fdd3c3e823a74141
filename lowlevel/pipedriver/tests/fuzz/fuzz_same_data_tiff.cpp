// Fuzz target: the same-data block filled from an arbitrary TIFF file. Bytes 0-1
// give the block's bytes per line (1 to 4096), the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lowlevel/pipedriver/tiff_scan_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int bytesPerLine = 1 + ((data[0] << 8 | data[1]) % 4096);
    const int fd = ::memfd_create("fuzz_same_data_tiff", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t done = 2;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    std::vector<uint8_t> block;
    const int lines = qln::lowlevel::pipedriver::FillSameDataBlock("/proc/self/fd/" + std::to_string(fd), bytesPerLine, block);
    // Touch the whole block so that a write past a line is seen.
    uint8_t x = 0;
    for (uint8_t b : block)
        x ^= b;
    ::close(fd);
    volatile uint8_t sink = x;
    (void)sink;
    return lines > qln::lowlevel::pipedriver::kSameDataLines ? 1 : 0;
}
