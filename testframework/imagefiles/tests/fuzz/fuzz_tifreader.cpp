// Fuzz target: CTIFReader over arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "imagefiles/TIFReader.h"

namespace {

class Sink : public CImageReceiver {
public:
    QlnResult BeginImage(int kind, int width, int, int, const uint8_t*, int) override
    {
        const uint64_t bytes = PixelKindBytesPerLine(kind, width);
        if (bytes == 0 || bytes > (1u << 20))
            return qln::imagefiles::kUnsupportedTif;  // keep the run small
        m_line.assign(bytes, 0);
        return 0;
    }
    uint8_t* GetLineBuffer() override { return m_line.data(); }
    QlnResult PutLine() override
    {
        // Touch the whole line so a short fill is seen by the sanitizers.
        uint8_t x = 0;
        for (uint8_t b : m_line)
            x ^= b;
        m_sum += x;
        return 0;
    }
    QlnResult EndImage(bool) override { return 0; }

private:
    std::vector<uint8_t> m_line;
    unsigned m_sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::memfd_create("fuzz_tifreader", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    for (uint32_t page : {1u, 2u}) {
        Sink sink;
        CTIFReader reader;
        reader.m_receiver = &sink;
        reader.SetFileName("/proc/self/fd/" + std::to_string(fd));
        reader.SetPage(page);
        int32_t lines = 0;
        if (reader.Open(&lines, nullptr) == 0) {
            // A failed line may be followed by more reads; stop after a bounded number.
            const int32_t limit = lines < 4096 ? lines + 1 : 4096;
            for (int32_t y = 0; y < limit; ++y)
                reader.ReadLine();
        }
        reader.Close(false);
    }
    ::close(fd);
    return 0;
}
