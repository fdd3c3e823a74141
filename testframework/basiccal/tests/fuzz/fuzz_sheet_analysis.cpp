// The sheet identification's analysis over arbitrary pictures: sizes,
// resolutions and contents through the black area search, the bar-line
// search, the label corners and the cell sampling. Nothing may be read or
// written outside the picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "platform/notify.h"

namespace {

void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}

char g_folder[] = "/tmp/fuzz_sheet_analysis.XXXXXX";

// The error pictures of the black area search go here; the folder goes with
// the process.
const std::string& OutputFolder()
{
    static const std::string folder = [] {
        if (!::mkdtemp(g_folder))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(g_folder); });
        return std::string(g_folder) + "/";
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    log_InitDisable();
    plat::SetNotifyHandler(&Quiet);
    // Header: width (1..1024), lines (1..1024), resolution (signed 16 bits),
    // start point of the corner search, flags.
    const int width = 1 + ((data[0] << 8 | data[1]) & 0x3FF);
    const int lines = 1 + ((data[2] << 8 | data[3]) & 0x3FF);
    const int resolution = static_cast<int16_t>(data[4] << 8 | data[5]);
    const int x = static_cast<int16_t>(data[6] << 8 | data[7]);
    const int y = static_cast<int16_t>(data[8] << 8 | data[9]);
    const uint8_t threshold = data[10];
    const uint8_t flags = data[11];
    data += 12;
    size -= 12;

    // No scanner: the analysis works on the picture alone.
    CPCAidedBasicCalibration cal(nullptr, 0);
    cal.SetOutputFolder(OutputFolder());
    cal.m_bSaveSheetPictures = false;
    if (!cal.m_Pic.AllocBlank(width, lines, resolution, PIC_GRAY))
        return 0;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(lines);
    for (size_t i = 0; i < bytes; ++i)
        cal.m_Pic.m_Buffer[i] = size == 0 ? 0 : data[i % size];
    cal.m_Pic.m_iWidth = width;
    cal.m_Pic.m_iHeight = lines;
    cal.m_Pic.m_iReceived = static_cast<int32_t>(bytes);
    cal.m_Pic.m_iResolution = resolution;

    if (flags & 1)
        cal.FindStartOfBlackArea();
    cal.m_Pic.m_iHeight = lines;
    cal.CalcGrayPivot();
    if (flags & 2)
        cal.m_iGrayPivot = threshold;
    int xs[4] = {};
    int ys[4] = {};
    if (flags & 4) {
        if (cal.SearchBarLines(xs, ys))
            cal.ReadBarCodeCells(xs, ys);
    } else if (cal.FindBarCodeCorners(x, y, threshold, xs, ys)) {
        cal.ReadBarCodeCells(xs, ys);
    } else {
        // Corners anywhere, the picture's edges and beyond.
        for (int k = 0; k < 4; ++k) {
            xs[k] = x + (k & 1) * (threshold - 128);
            ys[k] = y + (k >> 1) * (flags - 128);
        }
        cal.ReadBarCodeCells(xs, ys);
    }
    return 0;
}
