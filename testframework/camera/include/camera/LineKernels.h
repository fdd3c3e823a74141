// The per-pixel loops of the line measurements (focus test, MTF pattern test)
// in a plain, an SSE2 and an AVX2 form, the form chosen at run time from what
// the processor offers. Every form gives the same marks, lists, levels and
// sums; the tests run each one on its own against the plain form.
#pragma once
#include <cstdint>
#include <vector>

namespace camera_internal {

enum class Isa { Plain, Sse2, Avx2 };

// The widest form this processor runs.
Isa BestIsa();
// False when the processor cannot run the form.
bool IsaAvailable(Isa isa);

// Room a list needs beyond its largest count: the vector forms write whole
// blocks behind the last entry and read 32 values from any entry.
constexpr int kListPadding = 32;

// Extremes of a line in pixel order: each position and the line's byte there.
struct ExtremeList {
    std::vector<int32_t> positions;
    std::vector<uint8_t> values;
    int count = 0;
    // Room for `entries` entries and the padding; the content is undefined.
    void Reserve(int entries);
};

// Marks of the MTF pattern test over a line of `width` bytes: marks[1] to
// marks[width - 2] become 0, then every pixel i from 2 to width - 3 whose
// byte is above each of the bytes at i - 2, i - 1, i + 1, i + 2 gets 1, one
// below each of them 2 (equal neighbours give no mark). The pixels marked 1
// and 2 are listed in `maxima` and `minima` (each reserved for `width`).
void MarkStrictExtremes(Isa isa, const uint8_t* line, int width, uint8_t* marks, ExtremeList& maxima,
                        ExtremeList& minima);

// Peaks and valleys of the focus test over the pixels first to last (both
// included; 1 <= first and last + 1 inside the line): a pixel not below either
// neighbour is a peak, one not above either neighbour a valley (a flat pixel is
// both). Both lists are reserved for last - first + 1 entries.
void ListPeaksAndValleys(Isa isa, const uint8_t* line, int first, int last, ExtremeList& peaks, ExtremeList& valleys);

// The k-th largest (1 <= k <= n) of n values. The vector forms take n up to 32
// and read 32 bytes from `values`; beyond that the plain form is used.
int KthLargest(Isa isa, const uint8_t* values, int n, int k);
// The k-th smallest of the n values that are above 0; 0 when fewer than k are.
// Reads as KthLargest does.
int KthSmallestAboveZero(Isa isa, const uint8_t* values, int n, int k);

// The MTF pattern test's channel comparison of `count` pixels: per pixel whose
// three values are all non-zero the largest difference of one value from the
// mean of the three (rounded down) goes into diffLine, else 0; maxDiff is the
// largest such difference (-1 when no pixel has three non-zero values) and
// least the smallest non-zero value of any channel (256 when there is none).
void CompareChannels(Isa isa, const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* diffLine,
                     int count, int& maxDiff, int& least);

}  // namespace camera_internal
