// Fuzz target of the carriage movement check's area analysis on arbitrary
// small pictures and settings: byte 0 the marking options (5 bits), byte 1
// the filter depth (0 to 15), byte 2 the slope points (0 to 15), byte 3 the
// skip lengths (two nibbles, tenths of an inch), byte 4 bits 0-1 the
// resolution (50, 100, 300, 600 dpi), bit 2 colour; bytes 5-6 the width (1
// to 512), byte 7 the height (1 to 255), byte 8 rows the height claims
// beyond the data, byte 9 the area (0 to 7) and its camera count; the rest
// the pixel bytes, repeated. Nothing is read or written outside the picture
// and the counts stay within the rows.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Sharedstate/Logger.h"
#include "checks/TaskCarriageMovement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 11)
        return 0;
    using namespace qln::worker;
    static const int kDpi[4] = {50, 100, 300, 600};
    CTaskCarriageMovement task(nullptr);
    task.m_ptrLogger = &TheLog();
    CarriageMovementRecord& r = task.m_Records[0];
    r.markingOptions = data[0] & 0x1F;
    r.meanFilterDepth = data[1] & 0x0F;
    r.slopePoints = data[2] & 0x0F;
    r.skipStart = (data[3] & 0x0F) / 10.0;
    r.skipEnd = (data[3] >> 4) / 10.0;
    r.amplitudeLimit = 0.5;
    r.slopeLimit = 0.5;
    const int dpi = kDpi[data[4] & 3];
    const int width = 1 + ((data[5] | data[6] << 8) & 0x1FF);
    const int height = 1 + data[7] % 255;
    const int area = data[9] & 7;
    task.m_AreaScan.m_pAreaPictures = std::make_unique<CPicture[]>(CMovementAreaScan::kMaxAreas);
    CPicture& pic = task.m_AreaScan.m_pAreaPictures[static_cast<size_t>(area)];
    if (!pic.CreateFilled(dpi, width, height, data[4] & 4 ? PIC_RGB : PIC_GRAY, 0, 0, 0))
        return 0;
    const size_t given = size - 10;
    for (int64_t i = 0; i < pic.m_iLength; ++i)
        pic.m_Buffer[i] = data[10 + static_cast<size_t>(i) % given];
    pic.m_iHeight += data[8];
    if (area > 0)
        pic.SetCameraPixels(area - 1, data[9] >> 3);
    task.m_iAreaCount = area + 1;
    if (task.AnalyzeArea(area) != 0)
        __builtin_trap();
    const auto a = static_cast<size_t>(area);
    const int rows = height + data[8];
    if (r.notEnoughLines[a] < 0 || r.notEnoughLines[a] > rows || r.amplitudeExceedings[a] < 0 ||
        r.amplitudeExceedings[a] > rows || r.slopeExceedings[a] < 0 || r.slopeExceedings[a] > rows)
        __builtin_trap();
    return 0;
}
