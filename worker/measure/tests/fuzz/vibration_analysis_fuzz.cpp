// Fuzz target of the vibration picture analysis on arbitrary small pictures:
// byte 0 the mode (bit 0 separate planes, bit 1 per-resolution mode, bit 2
// a column search on its own), byte 1 the resolution (50 to 655 dpi), bytes
// 2-3 the width, byte 4 the height, then the pixel bytes (repeated to fill
// the picture). The analysis, the series it gives and its amplitude may not
// read outside the picture or the point arrays; a found centre lies in the
// searched window.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "measure/ScannerVibrationTest.h"
#include "pictures/Picture.h"

namespace {

void Fill(CPicture& p, const uint8_t* data, size_t size)
{
    const size_t length = static_cast<size_t>(p.m_iLength);
    for (size_t i = 0; i < length; ++i)
        p.m_Buffer[i] = size > 0 ? data[i % size] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t mode = data[0];
    const int resolution = 50 + data[1] * 600 / 255;
    const int width = 1 + ((data[2] | data[3] << 8) % 1400);
    const int height = 1 + data[4] * 4;
    const uint8_t* pixels = data + 5;
    const size_t count = size - 5;

    if (mode & 4) {
        // One column search anywhere in (or beside) the picture.
        std::vector<uint8_t> column(pixels, pixels + count);
        if (column.empty())
            return 0;
        const int stride = 1 + data[1] % 4;
        const int rows = static_cast<int>(column.size()) / stride;
        const int row = data[2] % (rows + 8) - 4;
        const int half = data[3] % 40;
        const int at = data[4] % (stride + 2) - 1;
        double centre = -1;
        if (CScannerVibrationTest::FindLineCenter_Gray(centre, column.data(), stride, rows, at, row, half) &&
            !(centre >= row - half - 1 && centre <= row + half))
            std::abort();
        return 0;
    }

    CScannerVibrationTest test;
    test.m_bKeepFiles = true;
    test.m_iPerResolutionMode = (mode & 2) ? 1 : 0;
    test.m_bSeparatePlanes = (mode & 1) != 0;
    if (!test.m_Picture.CreateFilled(resolution, width, height, test.m_bSeparatePlanes ? PIC_RGB : PIC_GRAY, 0, 0, 0))
        return 0;
    Fill(test.m_Picture, pixels, count);
    if (test.m_bSeparatePlanes) {
        CPicture* planes[3] = {&test.m_Red, &test.m_Green, &test.m_Blue};
        for (int k = 0; k < 3; ++k) {
            planes[k]->Copy(test.m_Picture);
            planes[k]->ExtractChannel(k);
        }
    }
    test.AnalysePicture(test.m_bSeparatePlanes ? 1 : -1);
    if (test.m_iPointCount < 0 || test.m_iPointCount > std::max(test.m_iPointCapacity, 0))
        std::abort();
    for (int k = 0; k < test.m_iPointCount; ++k) {
        const int column = test.m_PointColumns[static_cast<size_t>(k)];
        const double centre = test.m_PointCentres[static_cast<size_t>(k)];
        if (column < 0 || column >= width || !(centre >= -1 && centre <= height))
            std::abort();
    }
    test.StoreSeries(100);
    CLineCenterSeries* series = test.Series(0);
    if (series == nullptr)
        std::abort();
    series->ComputeAmplitude();
    if (!(series->m_dAmplitude >= 0) && !std::isnan(series->m_dAmplitude))
        std::abort();
    return 0;
}
