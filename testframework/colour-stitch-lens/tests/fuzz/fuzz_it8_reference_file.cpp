// Reference files of arbitrary bytes: the reader, the data sets, the CIE76
// rating and the statistics (matrix step off, no scanner) never read or
// write outside a buffer and never do undefined arithmetic. The first byte
// chooses the colour space, the white scale and whether the path ends in '8'.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Sharedstate/Logger.h"
#include "colourstitchlens/MatrixColorCalibration.h"

namespace {

const std::string& FilePath(bool it8)
{
    static const std::string base = [] {
        char tmpl[] = "/tmp/qln_fuzz_it8_XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd >= 0)
            ::close(fd);
        return std::string(tmpl);
    }();
    static const std::string a = base + ".it8", b = base + ".txt";
    return it8 ? a : b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    log_InitDisable();
    const uint8_t flags = data[0];
    ++data;
    --size;
    const std::string& path = FilePath((flags & 1) == 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    CFindIT8 finder;
    // Measured values from the input as well, so the statistics see odd ones.
    for (int k = 0; k < kIT8Patches; ++k)
        for (int c = 0; c < 3; ++c) {
            const size_t at = static_cast<size_t>(k * 3 + c);
            finder.m_dMeasuredRGB[k][c] = size > 0 ? static_cast<double>(data[at % size]) * 1.1 - 10.0 : 0.0;
        }
    CMatrixColorCalibration mcc;
    const double scales[] = {214.0, 232.0, 255.0, 280.0};
    mcc.m_dWhiteScale = scales[(flags >> 1) & 3];
    const int type = (flags >> 3) & 1;
    mcc.Calculate_dE(&finder, path.c_str(), type);
    mcc.m_bCalcMatrix = false;
    mcc.Calculate_ColorAccuracy(&finder, path.c_str(), static_cast<uint8_t>(type), 300);
    mcc.LoadIT8RefFile(path.c_str());
    mcc.LinearizeScannedValues(&finder);
    std::remove(path.c_str());
    return 0;
}
