// Arbitrary pictures up to 256 x 256 for the patch and the QR code search:
// two bytes of size, then the pixels (repeated to fill the picture).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "primetune/sheet/GoldenThreadSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const int rows = 1 + data[0];
    const int cols = 1 + data[1];
    std::vector<uint8_t> pixels(static_cast<size_t>(rows) * cols * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = data[2 + i % (size - 2)];
    const int dpi = 20 + (data[2] % 4) * 100;
    primetune::sheet::Quad corners;
    primetune::sheet::MeanRgb mean;
    primetune::sheet::findGTPatch21FromBuffer(rows, cols, pixels.data(), corners, mean, false, dpi, dpi);
    std::vector<primetune::sheet::LabTriple> triples;
    primetune::sheet::readGTQRcodeFromBuffer(rows, cols, pixels.data(), corners, triples, false, dpi, dpi);
    return 0;
}
