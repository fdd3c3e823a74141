// Checks and filters of the 8-bit profiles sent to the scanner: the
// reduced-intensity check, the median filter and the clipped-pixel count,
// and the low-pass helper of the summed light profiles.
#include <algorithm>
#include <vector>

#include "LightProfileCommon.h"
#include "scanner/CScanner.h"
#include "statistics/Statistics.h"

using namespace lightprofile;

namespace {

// Every camera's start and stop as the scanner reports them; 0 and 0 for a
// camera whose read fails.
void ReadStartStops(CScanner* scanner, int cameras, int32_t* starts, int32_t* stops)
{
    // Both arrays need room for the given number of cameras; the callers pass arrays of kCameras
    // entries and a count from Cameras().
    for (int k = 0; k < cameras; ++k) {
        int start = 0, stop = 0;
        // Both values are zeroed together, so a read that set one of them before failing still
        // leaves a pair that UsableStartStop rejects.
        if (scanner->ReadCameraStartStop(k, &start, &stop, false) != 0)
            start = stop = 0;
        starts[k] = start;
        stops[k] = stop;
    }
}

// False (logged) when the camera's start or stop is below 1.
bool UsableStartStop(int start, int stop)
{
    if (start < 1 || stop < 1) {
        Log_Msg("Can't read Start Stop ");
        return false;
    }
    return true;
}

// Without a scanner the count is 0, which turns the check and the filter into no-ops. The upper
// bound keeps the index inside the kCameras-sized arrays.
int Cameras(CScanner* scanner)
{
    return scanner ? std::clamp(scanner->GetCameraCount(), 0, CPCAidedBasicCalibration::kCameras) : 0;
}

}  // namespace

bool CPCAidedBasicCalibration::ReducedIntensityCheck(const uint8_t* profile, int length)
{
    const int cameras = Cameras(m_ptrScanner);
    int32_t starts[kCameras] = {};
    int32_t stops[kCameras] = {};
    if (cameras > 0)
        ReadStartStops(m_ptrScanner, cameras, starts, stops);
    return ReducedIntensityCheck(profile, length, starts, stops, cameras);
}

// Compares each camera's pixels with that camera's own median and returns true on failure, when a
// pixel lies over the limit. The member flags and the largest excess are only raised here, never
// cleared, so results build up over several calls.
bool CPCAidedBasicCalibration::ReducedIntensityCheck(const uint8_t* profile, int length, const int32_t* starts,
                                                     const int32_t* stops, int cameras)
{
    Log_Msg_Double("m_dReducedIntensityCheck_Limit : ", m_dReducedIntensityCheck_Limit);
    cameras = std::clamp(cameras, 0, static_cast<int>(kCameras));
    if (cameras == 0 || !profile || length <= 0)
        return false;
    // Camera k's pixels begin at k * P in the joined profile, and its start and stop count from
    // there.
    const int64_t P = m_iScannerProfilePixels[0];
    const int mode = std::clamp(m_iDpiModeIndex, 0, 3);
    // The added 0.5 makes the later cast to int round: a limit of 12.6 becomes 13.1 and then 13.
    // The clamp keeps that cast and the sum with the median within int.
    const double limitD = std::clamp(m_dReducedIntensityCheck_Limit + 0.5, -1e6, 1e6);
    bool failed = false;
    for (int k = 0; k < cameras; ++k) {
        const char letter = static_cast<char>('A' + k);
        const int start = starts[k], stop = stops[k];
        if (!UsableStartStop(start, stop))
            continue;
        // The range is half open and cut to the buffer. With P = 100, camera 1, start 5 and stop
        // 90 it covers 105 to 189. A stop before the start gives an empty range, because from is
        // the lower bound of to.
        const int64_t from = std::clamp<int64_t>(k * P + start, 0, length);
        const int64_t to = std::clamp<int64_t>(k * P + stop, from, length);
        int64_t hist[256] = {};
        CValueStatistics stats;
        for (int64_t i = from; i < to; ++i) {
            ++hist[profile[i]];
            stats.Add(profile[i]);
        }
        LogF("ReducedIntensityCheck_Camera_%c_StdDev=%8.2f", letter, stats.GetStdDev());
        // The median comes from the histogram: the counts are taken off half the pixel number
        // until it is used up. With 10 pixels rest begins at 5, so the loop ends at the level of
        // the fifth smallest pixel.
        int64_t rest = (to - from) / 2;
        int median = 0;
        for (int level = 0; level < 256; ++level) {
            rest -= hist[level];
            if (rest < 1) {
                median = level;
                break;
            }
        }
        // With median 200 and limit 20, a pixel of 220 passes and 221 fails. Once the sum reaches
        // 255 no pixel can fail, since a byte can't be larger.
        const int byteLimit = std::min(median + static_cast<int>(limitD), 255);
        LogF("ReducedIntensityCheck_Camera_%c_Limit=%d", letter, byteLimit);
        for (int64_t i = from; i < to; ++i) {
            const int v = profile[i];
            if (v > byteLimit) {
                failed = true;
                char text[200];
                std::snprintf(text, sizeof text,
                              "Error:: Reference profile intensity over limit at position i %d: Buffer[i] %d > "
                              "byteLimit %d",
                              static_cast<int>(i), v, byteLimit);
                Log_Msg_Txt("", text);
                m_bReducedIntensityFailedDpi[mode][k] = 1;
                m_bReducedIntensityFailed[k] = 1;
            }
            // The excess is recorded for pixels within the limit too, so it also shows how close a
            // passing camera came.
            if (v > median)
                m_ReducedIntensityMaxExcess[mode][k] =
                    std::max<uint8_t>(m_ReducedIntensityMaxExcess[mode][k], static_cast<uint8_t>(v - median));
        }
    }
    return failed;
}

void CPCAidedBasicCalibration::MedianFilter(uint8_t* profile, int length, int limit, int width)
{
    const int cameras = Cameras(m_ptrScanner);
    int32_t starts[kCameras] = {};
    int32_t stops[kCameras] = {};
    if (cameras > 0)
        ReadStartStops(m_ptrScanner, cameras, starts, stops);
    MedianFilter(profile, length, limit, width, starts, stops, cameras);
}

// Changes the profile in place, but only where a pixel differs from its window's median by more
// than the limit. The histogram slides along with the pixel, so a step costs two updates instead
// of a new count of the window.
void CPCAidedBasicCalibration::MedianFilter(uint8_t* profile, int length, int limit, int width, const int32_t* starts,
                                            const int32_t* stops, int cameras)
{
    cameras = std::clamp(cameras, 0, static_cast<int>(kCameras));
    if (!profile || length <= 0)
        return;
    // The window is 2 * h + 1 pixels, so widths 4 and 5 both give five. A width of 1 or less
    // leaves only the pixel itself, which is its own median.
    const int64_t h = std::max(width, 0) / 2;
    const int64_t P = m_iScannerProfilePixels[0];
    // The window counts the values as they were before the filter.
    const std::vector<uint8_t> original(profile, profile + length);
    for (int k = 0; k < cameras; ++k) {
        const int start = starts[k], stop = stops[k];
        if (!UsableStartStop(start, stop))
            continue;
        // The window must not reach into a neighbouring camera. With P = 100 and h = 2, a start of
        // 1 moves to 2 and a stop of 99 moves to 97, whose window ends at 99. Here the stop pixel
        // itself is included, unlike in ReducedIntensityCheck.
        int64_t first = std::max<int64_t>(start, h) + k * P;
        int64_t last = (stop + h < P ? stop : P - h - 1) + k * P;
        // This second limit holds the window inside the buffer when the profile is shorter than
        // the cameras' pixels together.
        first = std::max(first, h);
        last = std::min<int64_t>(last, length - 1 - h);
        int changes = 0;
        if (first <= last) {
            int32_t hist[256] = {};
            for (int64_t i = first - h; i <= first + h; ++i)
                ++hist[original[static_cast<size_t>(i)]];
            for (int64_t i = first; i <= last; ++i) {
                int m = 0;
                // Finds the value at place h + 1 in sorted order: for 10, 10, 11, 12, 200 with h =
                // 2 that is 11. The histogram holds 2 * h + 1 counts, so the loop breaks before m
                // reaches 256.
                for (int64_t cumulative = 0; m < 256; ++m) {
                    cumulative += hist[m];
                    if (cumulative >= h + 1)
                        break;
                }
                const int v = profile[i];
                if (v > m + limit || v < m - limit) {
                    LogF("Median filter:: index %5d old %3d new %3d diff %3d", static_cast<int>(i), v, m, v - m);
                    profile[i] = static_cast<uint8_t>(m);
                    ++changes;
                }
                // Keeps the histogram equal to the window of the next pixel. The last step must
                // not slide, because i + h + 1 may then be one past the end of the buffer.
                if (i < last) {
                    --hist[original[static_cast<size_t>(i - h)]];
                    ++hist[original[static_cast<size_t>(i + h + 1)]];
                }
            }
        }
        LogF("Median filter:: Change Count %d", changes);
    }
}

// Returns true when either count is above the limit; a count equal to it still passes. A null
// profile counts no pixels.
bool CPCAidedBasicCalibration::CheckClippedPixels(const uint8_t* profile, int length, int limit)
{
    int zero = 0, saturated = 0;
    for (int i = 0; profile && i < length; ++i) {
        zero += profile[i] == 0;
        saturated += profile[i] == 255;
    }
    Log_Msg_Int("Total pixels", length);
    Log_Msg_Int("Saturated pixels (clip at 255)", saturated);
    Log_Msg_Int("Saturated Limit", limit);
    Log_Msg_Int("Zero pixels (clip at 0)", zero);
    Log_Msg_Int("Zero Limit", limit);
    return limit < zero || limit < saturated;
}

// Writes the mean of d samples around each pixel, divided by the divisor too. In colour the
// profile is interleaved and must hold 3 * count elements. The offset in use is returned even when
// nothing could be computed.
int CPCAidedBasicCalibration::LowPassToDoubles(bool colour, int colourOffset, double* out, const int32_t* profile,
                                               int count, int32_t divisor)
{
    const int64_t s = colour ? 3 : 1;
    const int offset = colour ? std::clamp(colourOffset, 0, 2) : 0;
    if (!out || !profile || count <= 0)
        return offset;
    const int64_t d = std::max(m_iLowPassFiltrationWidth, 1);
    if (divisor == 0) {
        Log_Msg_Int("ERROR: LowPassToDoubles divisor", divisor);
        std::fill(out, out + count, 0.0);
        return offset;
    }
    const double scale = static_cast<double>(divisor) * static_cast<double>(d);
    for (int64_t i = 0; i < count; ++i) {
        double sum = 0.0;
        // The samples lie two pixels apart: d = 3 takes i - 2, i and i + 2. Near an end the edge
        // pixel is repeated, so the sum has d terms everywhere and the scale stays right.
        for (int64_t k = 0; k < d; ++k) {
            // The pixel is clamped, so the element keeps its colour.
            const int64_t pixel = std::clamp(i - 2 * (d / 2) + 2 * k, int64_t{0}, int64_t{count} - 1);
            const int64_t at = pixel * s + offset;
            sum += profile[at];
        }
        out[i] = sum / scale;
    }
    return offset;
}
