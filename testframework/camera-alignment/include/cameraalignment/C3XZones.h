// Helpers of the X-zone, scan-width and level measurements of C3X that
// callers and tests use on their own: the typical level of a zone, the
// 20-pixel window means and the segment searches along a picture row.
#pragma once
#include <cstdint>

class CPicture;

// The mean of the bytes near the median of bytes[start, end) (bytes holds
// `length`): the level l reached when half of the bytes lie below it, then
// the mean of the values v with l - 10 < v < l + 10. -1.0 when start or end
// is negative or no byte qualifies; the range is cut to the bytes held.
double TypicalLevel(const uint8_t* bytes, int length, int start, int end);

namespace qln::camalign {

// Window length of the X-zone means.
inline constexpr int kZoneWindow = 20;

// out[i - from] = F(i) = (d[i] + ... + d[i + 19]) / 20 for i in [from, to),
// the window cut to the line: pixels outside [0, length) do not count and
// the sum is divided by the pixels counted (0 when none). Inside the line
// the values are the plain integer means.
void ForwardMeans(const uint8_t* d, int length, int from, int to, uint8_t* out);
// The same through one kind of code each: plain C++ and SSE2 (the dispatch
// above takes the SSE2 one where the processor has it). Identical results.
void ForwardMeansPlain(const uint8_t* d, int length, int from, int to, uint8_t* out);
void ForwardMeansSse2(const uint8_t* d, int length, int from, int to, uint8_t* out);
bool HasSse2();

// Walks of the peak and valley search: the first i in [from, last] with
// d[i + 1] < d[i] (a fall) or d[i] < d[i + 1] (a rise), last + 1 when there
// is none; d[from .. last + 1] are read. Plain C++ and SSE2, identical results.
int NextFall(const uint8_t* d, int from, int last);
int NextRise(const uint8_t* d, int from, int last);
int NextFallPlain(const uint8_t* d, int from, int last);
int NextRisePlain(const uint8_t* d, int from, int last);
int NextFallSse2(const uint8_t* d, int from, int last);
int NextRiseSse2(const uint8_t* d, int from, int last);

// line[k] := truncate(line[k] x (g0 + (first + k) x slope)), the product
// held to 0..255, for k in [0, count) (float arithmetic, the same in both
// kinds of code).
void ScaleByRamp(uint8_t* line, int count, int first, float g0, float slope);
void ScaleByRampPlain(uint8_t* line, int count, int first, float g0, float slope);
void ScaleByRampSse2(uint8_t* line, int count, int first, float g0, float slope);
// Where the processor has AVX2 (the dispatch prefers it); else the SSE2 one.
void ScaleByRampAvx2(uint8_t* line, int count, int first, float g0, float slope);
bool HasAvx2();

// The bright run of a picture row: from max(from, 0) to `to` (included)
// wait for a pixel below c / 2, then one above c * 5 / 4 opens the run and
// the next below c / 2 closes it; start and end are the crossings of c
// before the opening and the closing pixel. False (and -1.0) when the run
// does not close, the picture is neither gray nor RGB or a read leaves the
// row (the pixels after the row's last are the next row's, never read).
bool FindBrightSegmentInRow(const CPicture& pic, int row, int from, int to, int c, int channel, double& start,
                            double& end);
// The dark run: the first pixel below c opens it, the next above c closes it.
bool FindDarkSegmentInRow(const CPicture& pic, int row, int from, int to, int c, int channel, double& start,
                          double& end);

}  // namespace qln::camalign
