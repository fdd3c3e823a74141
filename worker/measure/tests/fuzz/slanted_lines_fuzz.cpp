// Fuzz target of the stop-start analysis's line measurement on arbitrary
// small pictures: byte 0 bit 0 the reference-line windows (FindReferenceLine
// first), bits 1-2 the resolution (50, 100, 300, 600 dpi); bytes 1-2 the
// width (1 to 1024), byte 3 the height (0 to 255), byte 4 bit 0 colour, bits
// 1-7 rows the height claims beyond the data; the rest the pixel bytes,
// repeated. Nothing is read outside the picture; every row gets one value,
// a finite one or 1000000, and the first two are 0.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "measure/StopStartInScanTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    static const int kDpi[4] = {50, 100, 300, 600};
    const bool reference = data[0] & 1;
    const int dpi = kDpi[(data[0] >> 1) & 3];
    const int width = 1 + ((data[1] | data[2] << 8) & 0x3FF);
    const int height = data[3];
    CStopStart_InScan_Test test;
    test.m_iReferenceMode = reference ? 1 : 0;
    test.m_iLogLevel = 2;
    CPicture& pic = test.m_Picture;
    if (height > 0) {
        if (!pic.CreateFilled(dpi, width, height, data[4] & 1 ? PIC_RGB : PIC_GRAY, 0, 0, 0))
            return 0;
        const size_t given = size - 5;
        for (int64_t i = 0; i < pic.m_iLength; ++i)
            pic.m_Buffer[i] = data[5 + static_cast<size_t>(i) % given];
        pic.m_iHeight += data[4] >> 1;
    }
    if (reference) {
        double slope = 0, offset = 0;
        int windowWidth = 0;
        (void)test.FindReferenceLine(slope, offset, windowWidth);
    }
    const int result = test.MeasureSlantedLines();
    if (result != 0)
        return 0;
    const auto& rows = test.m_Deviations;
    const size_t expected = pic.m_Buffer != nullptr && pic.m_iHeight >= 3 ? static_cast<size_t>(pic.m_iHeight) : 2;
    if (rows.size() != expected || rows[0] != 0.0 || rows[1] != 0.0)
        __builtin_trap();
    for (const double v : rows)
        if (!std::isfinite(v) || (std::fabs(v) >= dpi / 20.0 && v != CStopStart_InScan_Test::kNoDeviation))
            __builtin_trap();
    return 0;
}
