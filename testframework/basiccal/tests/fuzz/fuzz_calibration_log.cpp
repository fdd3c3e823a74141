// The calibration data record's reader over arbitrary files: huge numbers,
// missing fields, duplicate and broken sections, long lines, any byte.
// Nothing may be read or written outside the record's arrays.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "Sharedstate/Logger.h"
#include "basiccal/ScannerCalibrationData.h"
#include "calport/CGainOffset.h"

namespace {

// mkdtemp overwrites the six X in place, so this must be a writable array. After the first
// FilePath() call it holds the real folder name.
char g_folder[] = "/tmp/fuzz_calibration_log.XXXXXX";

const std::string& FilePath()
{
    // Initialised once per process, so every input reuses one folder and one file.
    static const std::string path = [] {
        if (!::mkdtemp(g_folder))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(g_folder); });
        return std::string(g_folder) + "/section.log";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FilePath();
    // "wb" truncates, so a short input leaves no tail of a longer one before it.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    // An empty input gives an empty file; data is not touched then, as it may be null.
    if (size > 0)
        std::fwrite(data, 1, size, file);
    // Closing flushes the buffered bytes, which must be on file before the reader opens it by
    // name.
    std::fclose(file);

    // Volatile keeps the compiler from dropping the reads below, so an index outside an array
    // really is accessed.
    volatile long sink = 0;
    for (bool second : {false, true}) {
        CScannerCalibrationData record;
        record.ReadLogTextFor(path.c_str(), second);
        for (int m = 0; record.m_pUseModes && m < record.m_iUseModeCount; ++m) {
            const ScannerCalibrationUseMode& mode = record.m_pUseModes[m];
            sink = sink + mode.m_iDpi + mode.m_iStart[7][3] + mode.m_iAlignment[7];
            // Reads the last entry: with a count of 1 that is index 0, and a count of 0 is skipped
            // because the index would be -1.
            if (mode.m_pGainOffset && mode.m_pGainOffset->Count() > 0)
                sink = sink + mode.m_pGainOffset->Data()[mode.m_pGainOffset->Count() - 1].values[31];
            if (mode.m_pLensCorrStart)
                sink = sink + mode.m_pLensCorrStart[8 * mode.m_iLensCorrMaxDeviations - 1] +
                       mode.m_pLensCorrValue[8 * mode.m_iLensCorrMaxDeviations - 1];
            sink = sink + static_cast<long>(CScannerCalibrationData::GrayToneMatchBlock(mode, 8).size());
        }
        record.FreeProfiles();
    }
    char small[4], large[300];
    CScannerCalibrationData::GetLogKey("Usemode_0", small, sizeof small, path.c_str());
    CScannerCalibrationData::GetLogKey("Lens Correction MaxDeviations", large, sizeof large, path.c_str());
    CScannerCalibrationData::GetLogKey("CameraCount", large, 1, path.c_str());
    sink = sink + small[0] + large[0];
    return 0;
}
