// The light buffers of a colour CIS scanner as the light calibrations build
// them, and the camera pixel ranges they measure over.
//
// - Working block (buffers 28 and 27) and panchromatic block (buffer 25):
//   48 bytes, 6 per camera A-H, red, green, blue as 16-bit big-endian values.
// - Stored record (buffer 24): 64 bytes, 8 per camera, red, green, blue as
//   16-bit big-endian values and two bytes passed back unchanged.
// A value reaches the scanner as one byte in the low half of its field, so
// every value is kept within 0-255 before it is written.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>

class CContScan;
class CScanner;

namespace cislight {

inline constexpr int kMaxCameras = 8;
inline constexpr int kBlockBytes = 48;
inline constexpr int kRecordBytes = 64;
inline constexpr int kLoopLimit = 100;

// The write selectors of buffers 24-28: values during a loop, the final block.
inline constexpr int kSelectorLoop = 1;
inline constexpr int kSelectorFinal = 0;

inline int ClampByte(int value) { return std::clamp(value, 0, 255); }

// The 48-byte block of table[camera][colour] for colours 0-2 of the first
// `cameras` cameras (others stay zero); values kept within 0-255.
template <int N>
void BuildBlock(const int32_t (&table)[kMaxCameras][N], int cameras, uint8_t block[kBlockBytes])
{
    std::fill(block, block + kBlockBytes, uint8_t{0});
    cameras = std::clamp(cameras, 0, kMaxCameras);
    for (int c = 0; c < cameras; ++c)
        for (int k = 0; k < 3; ++k) {
            block[6 * c + 2 * k] = 0;
            block[6 * c + 2 * k + 1] = static_cast<uint8_t>(ClampByte(table[c][k]));
        }
}

// Red, green and blue of the first `cameras` cameras of the 64-byte record
// replaced by the table's values; the last two bytes per camera unchanged.
template <int N>
void PutIntoRecord(const int32_t (&table)[kMaxCameras][N], int cameras, uint8_t record[kRecordBytes])
{
    cameras = std::clamp(cameras, 0, kMaxCameras);
    for (int c = 0; c < cameras; ++c)
        for (int k = 0; k < 3; ++k) {
            record[8 * c + 2 * k] = 0;
            record[8 * c + 2 * k + 1] = static_cast<uint8_t>(ClampByte(table[c][k]));
        }
}

inline int BE16At(const uint8_t* p) { return (p[0] << 8) | p[1]; }
inline void PutBE16(uint8_t* p, int v)
{
    p[0] = static_cast<uint8_t>((v >> 8) & 0xFF);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

// A range of pixels [first, last) within a line of `lineLength` pixels; an
// empty range has first == last.
struct PixelRange {
    int first = 0;
    int last = 0;
    // The divisor of an average: the pixel count, at least 1.
    int Divisor() const { return std::max(1, last - first); }
    int Count() const { return last - first; }
};

// [offset + start, offset + stop) clipped to the line: nothing outside it,
// a start after its stop gives an empty range.
inline PixelRange ClipRange(long long offset, long long start, long long stop, int lineLength)
{
    const long long n = std::max(0, lineLength);
    const long long a = std::clamp(offset + start, 0LL, n);
    const long long b = std::clamp(offset + stop, 0LL, n);
    PixelRange r;
    r.first = static_cast<int>(a);
    r.last = static_cast<int>(std::max(a, b));
    return r;
}

// Bounded formatting into a fixed buffer, never longer than it.
template <size_t N, typename... Args>
const char* Format(char (&buffer)[N], const char* format, Args... args)
{
    std::snprintf(buffer, N, format, args...);
    return buffer;
}

// The loop of the light calibrations: runs `step` until `done` is set or
// `result` is non-zero, else until kLoopLimit steps have run or `cancelled`
// is set. Returns the number of steps run; kLoopLimit means the limit was
// reached, also when the last step set `done`.
inline int RunLoop(const std::function<void()>& step, const bool& done, const bool& cancelled,
                   const int32_t& result)
{
    int steps = 0;
    for (;;) {
        step();
        ++steps;
        if (done || result != 0)
            break;
        if (steps >= kLoopLimit || cancelled)
            break;
    }
    return steps;
}

// The result of a window set-up that failed: the result code of the value,
// or the value itself when it has no result code (a scanner library code).
int WindowFailureResult(int value);

// The result code of a test-suite error number.
int ResultOf(int number);


}  // namespace cislight
