// Raw scan files are outside input: the header block through a client's read
// function, and a whole file opened, its calibration applied and its lines
// read. A model with fixed area sizes takes the calibration.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lowlevel/rawfile/raw_file_entries.h"

namespace rf = qln::lowlevel::rawfile;

namespace {

bool ModelPass(int, bool toPipeline, pipral::eDataType area, rf::CalibrationStep step, uint8_t* block, size_t capacity,
               size_t& cursor, uint32_t*) {
    static const size_t sizes[4] = {40, 24, 16, 0};
    static uint8_t values[4][40];
    const size_t s = sizes[area];
    if (step == rf::CalibrationStep::SizeOnly) {
        cursor += s;
        return true;
    }
    if (cursor > capacity || capacity - cursor < s)
        return false;
    if (step == rf::CalibrationStep::CheckOnly) {
        cursor += s;
        return toPipeline;
    }
    if (toPipeline)
        std::memcpy(values[area], block + cursor, s);
    else
        std::memcpy(block + cursor, values[area], s);
    cursor += s;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Through the client's read function.
    {
        size_t pos = 0;
        rf::CRawScanFile file;
        file.SetCalibrationPass(ModelPass, 0);
        file.ReadRawFileHeader([&](uint8_t* dest, int length) {
            const size_t n = std::min(static_cast<size_t>(length < 0 ? 0 : length), size - pos);
            std::memcpy(dest, data + pos, n);
            pos += n;
            return static_cast<int>(n);
        });
    }
    // As a file on disc.
    static int fd = ::memfd_create("raw", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    rf::CRawScanFile file;
    file.SetCalibrationPass(ModelPass, 0);
    file.SetFileName("/proc/self/fd/" + std::to_string(fd));
    if (!file.Open(false) || !file.ReadAndApplyCalibration())
        return 0;
    std::vector<uint8_t> buffer(64);
    const int bpl = file.GetHeader().Get(rf::eBpl);
    for (int i = 0; i < 1000; ++i) {
        const rf::RawRead r = rf::ReadRawLines(file, buffer.data(), buffer.size(), bpl);
        if (r.result != 0)
            break;
    }
    return 0;
}
