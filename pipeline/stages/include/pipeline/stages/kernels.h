// Per-line work of the geometric and filtering stages, free of the stage
// classes: every function takes the lines as spans and never reads or writes
// outside them. Where a vector form exists beside the plain one it sits in a
// function of its own, compiled for that instruction set and chosen at run
// time by the caller from the calculation mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pipeline/base/host.h"

namespace pipral::kernels {

// Best calculation mode this processor can run (2 SSE4.1, 1 SSE2, else 0).
eCalcMode HostCalcMode();
// Whether this processor runs AVX2 (a few kernels have a form of their own for it).
bool HostHasAVX2();
// Whether the processor has the AVX-512 word instructions (AVX512F and AVX512BW).
bool HostHasAVX512BW();

// ---------------------------------------------------------------- odd/even
// Pixel j of `in` goes to pixel indices[j] of `out`, j < n, each pixel
// `bytesPerPixel` bytes. Negative entries (unused) are skipped. Returns false
// and writes nothing when an index reaches beyond `out`, or when n exceeds the
// input or the list. With `vector`, the runs of odd and even pixels of 2 and
// 6 bytes are joined by the SSE4.1 form where the processor runs it; the bytes
// are the same.
bool ReorderPixels(std::span<const uint8_t> in, std::span<uint8_t> out, std::span<const int32_t> indices, int n,
                   int bytesPerPixel, bool vector = false);
// Pixels of `bytes` (2 or 6) bytes: out gets even[0], odd[0], even[1], odd[1]
// ... for whole steps of eight pairs; returns the pairs done (a multiple of
// eight, at most `pairs`). Other pixel sizes: none done.
size_t InterleavePixelsSSE41(uint8_t* out, const uint8_t* even, const uint8_t* odd, size_t pairs, size_t bytes);
// Entries of L from the first on while L[i] == t + step × i, at most `limit`
// (which keeps t + step × (limit - 1) within 32 bits).
size_t ArithmeticRunSSE41(const int32_t* L, size_t limit, int32_t t, int32_t step);
// The same, sixteen entries a step (AVX2, only where HostHasAVX2()).
size_t ArithmeticRunAVX2(const int32_t* L, size_t limit, int32_t t, int32_t step);

// Odd/even line interpolation of 16-bit grey lines: pixel i uses wOdd when
// bit i (LSB first) of oddBits is set, else wEven (weights of 32).
// Plain: (cur*w + prev*(32-w)) >> 5. The SSE2 form halves both inputs first
// and doubles the result (lowest bit clear) for blocks of eight while at least
// nine pixels remain; the rest are plain. Returns false when a span is short.
// With `keep` (as long as `out`) the current line's samples are copied there
// in the same pass, for the next line's `prev` (keep may be prev itself:
// each sample of prev is read before it is overwritten).
bool InterpolateOddEven16Normal(std::span<const uint16_t> cur, std::span<const uint16_t> prev, std::span<uint16_t> out,
                                std::span<const uint8_t> oddBits, int wOdd, int wEven, std::span<uint16_t> keep = {});
bool InterpolateOddEven16SSE2(std::span<const uint16_t> cur, std::span<const uint16_t> prev, std::span<uint16_t> out,
                              std::span<const uint8_t> oddBits, int wOdd, int wEven, std::span<uint16_t> keep = {});
// The SSE2 form's values, sixteen pixels a step (AVX2, only where HostHasAVX2()).
bool InterpolateOddEven16AVX2(std::span<const uint16_t> cur, std::span<const uint16_t> prev, std::span<uint16_t> out,
                              std::span<const uint8_t> oddBits, int wOdd, int wEven, std::span<uint16_t> keep = {});

// Interpolation weights (of 32) of the odd/even interpolation.
struct tOddEvenWeights {
    int odd = 16, oddOneMinus = 16, even = 16, evenOneMinus = 16;
};
// method, default factors (already in 1/32), exposures per line (-1 unknown)
// and the two overrides (-1 none).
tOddEvenWeights OddEvenFactors(int method, double defaultOdd, double defaultEven, int exposures, int oddOverride,
                               int evenOverride);

// ---------------------------------------------------------------- missing pixels
enum eMissingPixelAction : int { eMPNotUsed = -1, eMPRemove = 0, eMPKeep = 1 };
struct tMissingPixelRun {
    int pixel1Action = eMPKeep;
    int pixel2Index = 0;  // camera pixel index of the second delivered pixel
    int pixel2Action = eMPKeep;
    int nrMissing = 0;  // M
    int nrToBeAdded = 0;
    int changeInPixels = 0;
    std::vector<bool> included;  // per missing pixel
};
enum class eAddPixelsResult { eOk, eBadCombination, eOutOfRange, eNotInPlace };
// One camera of `samplesPerPixel` samples of type T: copies the camera's
// `pixels` input pixels into `out` with the missing pixels of every run
// interpolated between the two delivered pixels around the gap. `written`
// receives the output pixel count. Nothing is written outside `out`.
// With `mark` on, every run leaves two black pixels as a visible trace: the
// output pixel M + 4 pixels (16-bit: M + 5) before the end of the run's gap,
// and the input pixel three pixels after the run's second delivered pixel,
// which reads as black wherever it is used (the input itself is not written).
template <typename T>
eAddPixelsResult AddMissingPixels(std::span<const T> in, std::span<T> out, int pixels, int samplesPerPixel,
                                  std::span<const tMissingPixelRun> runs, int& written, bool mark = false);

// What the in-place form below keeps from line to line, so that a line
// allocates nothing.
template <typename T>
struct tAddPixelsRoom {
    std::vector<long> places;  // per run: input pixel after its copy, end of its gap, its values
    std::vector<long> black;   // marked input pixels, which read as black
    std::vector<T> values;     // the runs' pixels, in the order they are written
};
// The same work where the line is: the camera's input samples are the first
// `inSamples` of `block`, its output goes to the `outSamples` from
// `outOffset` (whole pixels) on, over them or behind them. Works from the
// end of the camera back: every run's pixels are worked out before its
// copy moves the samples they come from, the samples move from the last
// one to the first, and the runs' pixels are written last. eNotInPlace, and
// nothing written, where a run takes pixels away (a copy would land before
// its input); every other answer as the copying form's, but nothing written
// on a fault. Output pixels that no copy or run writes keep what the block
// held there (see AddsMissingPixelsInPlace).
template <typename T>
eAddPixelsResult AddMissingPixelsInPlace(std::span<T> block, size_t inSamples, size_t outOffset, size_t outSamples,
                                         int pixels, int samplesPerPixel, std::span<const tMissingPixelRun> runs,
                                         int& written, tAddPixelsRoom<T>& room, bool mark = false);
// True where AddMissingPixelsInPlace gives every output pixel of the camera
// as AddMissingPixels does with spans of those sizes: it works the layout
// without fault and writes each of the `outSamples` / samplesPerPixel pixels.
bool AddsMissingPixelsInPlace(size_t inSamples, size_t outSamples, int pixels, int samplesPerPixel,
                              std::span<const tMissingPixelRun> runs, size_t sampleBytes, bool mark = false);

// ---------------------------------------------------------------- overlap, stitching
struct tCameraCut {
    int pixels = 0;  // active pixels of the camera in the input line
    int left = 0;    // pixels cut at the left end (may be negative for stitching)
    int right = 0;
};
// Overlap removal: per camera skips `left`, copies pixels - left - right (none
// when that is not positive; negative amounts count as 0), skips the rest.
// Returns the bytes written, or -1 when input or output would be left.
long RemoveOverlap(std::span<const uint8_t> in, std::span<uint8_t> out, std::span<const tCameraCut> cams,
                   int bytesPerPixel);

// Camera stitching join; k = pixels - left - right of every camera copied from
// input pixel x + left, x running over the cameras' active pixels. Pixels that
// would come from outside the input replicate the line's edge pixel; output
// beyond `out` is cut. With blend on, every seam is cross-faded (double
// weights, rounded half up); with mark on, the pixels 20 before and 20 after
// each seam become 0. Returns the output pixel count.
template <typename T>
int StitchJoin(std::span<const T> in, std::span<T> out, std::span<const tCameraCut> cams, int samplesPerPixel,
               bool blend, bool mark);
// Whether the join can be written over its own input: no cut below 0 and no
// camera narrower than its cuts (the output never runs ahead of the input),
// every camera inside both lines, no seam's cross-fade reaching past the
// camera that follows it, and nothing marked.
bool StitchJoinFitsInPlace(long inPixels, long outPixels, std::span<const tCameraCut> cams, bool blend, bool mark);
// StitchJoin of the first `inPixels` pixels of `line` into its first
// `outPixels`, where StitchJoinFitsInPlace holds: the same pixels. A seam's
// cut pixels are kept aside before the camera after it moves over them.
template <typename T>
int StitchJoinHere(T* line, long inPixels, long outPixels, std::span<const tCameraCut> cams, int samplesPerPixel,
                   bool blend);

// ---------------------------------------------------------------- scaling
// Adds a line of `pixels` pixels (P samples each) to block sums: pixel i to
// entry i / xStep; a last incomplete block is filled with the last pixel.
// `acc` holds at least ceil(pixels / xStep) × P entries.
// With sumsClear the caller vouches that the sums are 0 (a form may then
// store instead of add; the same values).
template <typename T>
void ScaleAccumulate(std::span<const T> line, int pixels, int P, int xStep, std::span<uint32_t> acc,
                     bool sumsClear = false);
// The halving of 16-bit lines, the common case of ScaleAccumulate:
// acc[e × P + s] += sample s of pixel 2e + sample s of pixel 2e + 1 for the
// `whole` pixel pairs, P = 1 or 3. Plain and SSE4.1 forms, equal values.
void HalvePairs16Normal(const uint16_t* line, uint32_t* acc, int whole, int P);
void HalvePairs16SSE41(const uint16_t* line, uint32_t* acc, int whole, int P);
// out[k] = (a prev[k] + b cur[k]) >> shift over n sums, in 32-bit arithmetic,
// truncated to 16 bits: the whole-step output of ScaleInterpolate. Plain and
// SSE4.1 forms, equal values.
void BlendShift16Normal(const uint32_t* prev, const uint32_t* cur, uint16_t* out, size_t n, uint32_t a, uint32_t b,
                        int shift);
void BlendShift16SSE41(const uint32_t* prev, const uint32_t* cur, uint16_t* out, size_t n, uint32_t a, uint32_t b,
                       int shift);
// The halving of a 16-bit line, its whole-step output and the clearing of the
// previous sums in one pass: for the `whole` pixel pairs (P = 1 or 3) and
// k = e × P + s: cur[k] += samples s of pixels 2e and 2e + 1, then
// out[k] = (a prev[k] + b cur[k]) >> shift (32-bit arithmetic, truncated to
// 16 bits), and with clearPrev prev[k] = 0 afterwards. The same values as
// HalvePairs16 followed by BlendShift16. Plain and SSE4.1 forms, equal values.
void HalveBlendShift16Normal(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole, int P,
                             uint32_t a, uint32_t b, int shift, bool clearPrev);
void HalveBlendShift16SSE41(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole, int P,
                            uint32_t a, uint32_t b, int shift, bool clearPrev);
// The AVX2 forms of the halving and of the fused pass (only where
// HostHasAVX2()): eight sums a step, the same values. With sumsClear the
// pair sums are stored, not added (whatever the sums held before).
void HalvePairs16AVX2(const uint16_t* line, uint32_t* acc, int whole, int P, bool sumsClear = false);
void HalveBlendShift16AVX2(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole, int P,
                           uint32_t a, uint32_t b, int shift, bool clearPrev);
// One output line from two rows (previous and current) of `entries` entries:
// out = ((g prev[k+1] + h prev[k]) wp + (g cur[k+1] + h cur[k]) wc) / divisor,
// with k = (int)(i / xFactor), g = 16ths of the fraction, h = 16 - g and
// wp = 16 - wc. The neighbour of the last entry is the last entry itself.
template <typename S, typename T>
void ScaleInterpolate(const S* prev, const S* cur, int entries, int P, float xFactor, int wc, uint32_t divisor,
                      std::span<T> out);

// The last line of a block of lines: ScaleAccumulate of `line` into `acc`,
// then ScaleInterpolate(prev, acc, ...) into `out`, and with clearPrev every
// sum of `prev` set to 0 (it gathers the next block). One pass over the sums
// where a 16-bit line is halved at whole steps, else the calls one after the
// other; the same values either way.
template <typename T>
void ScaleAccumulateInterpolate(std::span<const T> line, int pixels, int P, int xStep, std::span<uint32_t> acc,
                                std::span<uint32_t> prev, bool clearPrev, int entries, float xFactor, int wc,
                                uint32_t divisor, std::span<T> out);

// The halving in both directions at whole steps, two lines at once:
// out[e × P + s] = (samples s of pixels 2e and 2e + 1 of `first` and of
// `second`, all four summed) >> 2 for the `whole` pixel pairs, P = 1 or 3: the
// value ScaleAccumulate of both lines and ScaleInterpolate (factor 1, weight
// 16, divisor 1024) give. Plain and SSE4.1 forms, equal values.
void HalveLines16Normal(const uint16_t* first, const uint16_t* second, uint16_t* out, int whole, int P);
void HalveLines16SSE41(const uint16_t* first, const uint16_t* second, uint16_t* out, int whole, int P);
// The same halving in two halves, one per line, for the AVX-512 form (only
// where HostHasAVX512BW()): the first line leaves, for every block o of the
// `whole` pixel pairs, the floored mean of its two samples in mean[o] and
// whether their sum is odd in bit o % B of odd[o / B] (B = 32 blocks a word
// for P = 1, 30 for P = 3); the second line adds its own pairs and gives the
// output. `mean` holds 32 entries more than the blocks (a step writes up to
// 2 beyond), `odd` PairParityWords(whole, P) words.
size_t PairParityWords(int whole, int P);
void KeepPairs16AVX512(const uint16_t* first, uint16_t* mean, uint32_t* odd, int whole, int P);
void HalveWithKept16AVX512(const uint16_t* second, const uint16_t* mean, const uint32_t* odd, uint16_t* out, int whole,
                           int P);

// The down-scaling by two in both directions with both factors 1 (every
// output line is the mean of one pair of lines, no neighbour line or pixel
// weighed in): the first line of a pair is kept, the second gives the output
// line with the kept one. The plain and SSE4.1 forms keep a copy of the line
// (HalveLines16), the AVX2 form its pair sums (HalvePairs16AVX2 storing, then
// HalveBlendShift16AVX2), the AVX-512 form its pair means and parities
// (KeepPairs16AVX512, HalveWithKept16AVX512). A last odd pixel counts twice (as ScaleAccumulate
// fills its block); output pixels beyond the line's blocks are not written.
// The values of ScaleAccumulate + ScaleAccumulateInterpolate on the same lines
// in every form.
class CLineHalver {
public:
    enum eForm { ePlain, eSSE41, eAVX2, eAVX512 };
    // The fastest form this processor runs in the calculation mode (a plain
    // mode gives the plain form).
    static eForm BestForm(eCalcMode mode);
    // Room for lines of `samples` samples of `sampleBytes` bytes (1 or 2);
    // 16-bit lines are halved in `form` (8-bit ones always plain).
    void Setup(size_t samples, size_t sampleBytes, eForm form);
    void Clear() { m_bKept = false; }
    // Takes one line of `pixels` pixels of P (1 or 3) samples. After the
    // second line of a pair `out` holds the output line: the count of its
    // pixels written is returned (0 after a first line).
    template <typename T>
    int Push(std::span<const T> line, int pixels, int P, std::span<T> out);

private:
    std::vector<uint8_t> m_kept;   // the first line, its pair sums (AVX2) or pair means (AVX-512)
    std::vector<uint32_t> m_odd;   // AVX-512: the parities of its pair sums
    size_t m_samples = 0, m_sampleBytes = 0;
    uint16_t m_last[3] = {};  // AVX-512: the first line's last pixel
    int m_keptPixels = 0;
    eForm m_form = ePlain;
    bool m_bKept = false;
};

// ---------------------------------------------------------------- colour
// grey = (2989 R + 5870 G + 1140 B + 5000) / 10000
// Uses the SSE4.1 form when the processor has it (for 16-bit lines the AVX2
// form where it has that); all give the same values.
template <typename T>
void Rgb2Grey(std::span<const T> rgb, std::span<T> grey);
// The plain form alone, and the SSE4.1 form (same values; the caller checks
// the processor). Each converts min(rgb / 3, grey) pixels.
template <typename T>
void Rgb2GreyNormal(std::span<const T> rgb, std::span<T> grey);
void Rgb2Grey8SSE41(std::span<const uint8_t> rgb, std::span<uint8_t> grey);
void Rgb2Grey16SSE41(std::span<const uint16_t> rgb, std::span<uint16_t> grey);
// Sixteen pixels a step (AVX2, only where HostHasAVX2()); the same values.
void Rgb2Grey16AVX2(std::span<const uint16_t> rgb, std::span<uint16_t> grey);

// ---------------------------------------------------------------- exposures
// Sums groups of 2^shift exposure lines into their truncated mean.
class CExposureSummer {
public:
    // Refuses (false) counts that are not a power of two of at least 2.
    bool Setup(int width, int linesPerSum);
    void Clear();
    // Adds one exposure; true when the group was complete and `out` holds
    // the mean. The vector form gives the same values.
    template <typename T>
    bool Add(std::span<const T> line, std::span<T> out, eCalcMode mode);
    int Width() const { return m_width; }

private:
    // Pairs of 16-bit exposures: the first one is kept as it came (half the
    // bytes of its sums) and meets the second one there; the sums stay 0.
    void HoldFirst16(std::span<const uint16_t> line);
    void SumsFromHeld();
    std::vector<uint32_t> m_sum;
    std::vector<uint16_t> m_first;
    int m_width = 0, m_linesPerSum = 0, m_shift = 0;
    uint64_t m_counter = 0;
    size_t m_cleared = 0;  // the sums below this index are 0
    size_t m_held = 0;     // samples of m_first that belong to the sums
    bool m_holding = false;
};

// ---------------------------------------------------------------- delays
// A ring holding the last `delay` lines of one camera: Push hands back the line
// stored `delay` lines ago (zeros until filled) and stores the new one. With
// `widen` the input is 8-bit and the stored and output lines 16-bit (sample
// × 256).
class CDelayRing {
public:
    CDelayRing() = default;
    CDelayRing(const CDelayRing&) = delete;
    CDelayRing& operator=(const CDelayRing&) = delete;
    CDelayRing(CDelayRing&&) = default;
    CDelayRing& operator=(CDelayRing&&) = default;
    // Refuses (false) a negative delay, a delay above the capacity and a
    // delay with no room for its lines. The lines live in `block` when one is
    // given (it must hold delay × line bytes), else in the ring's own memory.
    // The memory is not cleared: a slot is read only once this scan stored a
    // line in it, the zeros before come from no memory (a set-up costs no
    // pass over the block, and no page of it is touched before its line).
    bool Setup(int capacity, int delay, size_t inBytes, bool widen, std::span<uint8_t> block = {});
    void Rewind() {
        m_pos = 0;
        m_stored = 0;
    }
    // `in` holds inBytes bytes, `out` (may be empty for no output) the output
    // line's bytes of this camera (inBytes, or 2 × inBytes when widening).
    // `out` may be `in` itself, where the line is delayed in place (false
    // when widening).
    bool Push(std::span<const uint8_t> in, std::span<uint8_t> out);
    int Delay() const { return m_delay; }

private:
    std::vector<uint8_t> m_own;
    std::span<uint8_t> m_block;
    int m_capacity = 0, m_delay = 0, m_pos = 0;
    int m_stored = 0;  // lines stored since the set-up, up to the delay
    size_t m_inBytes = 0, m_lineBytes = 0;
    bool m_widen = false;
};
// Sample × 256 into 16-bit samples.
void Widen8To16(std::span<const uint8_t> in, std::span<uint16_t> out);

// Delays of the camera delay stage in scan lines: rounded half up; the
// remainder in optical lines.
struct tCamDelayAtRes {
    int lines = 0;
    double notHonoured = 0;
};
tCamDelayAtRes CamDelayAtResolution(double delayOptical, double opticalRes, double dpiY);

// Colour line delay: weights and whole delays per colour.
struct tLineDelayColour {
    float delay = 0;  // in scan lines, green made whole
    int weight = 32;  // of the newer line
};
struct tLineDelayCamera {
    tLineDelayColour c[3];
    int maxWhole = 0;
};
tLineDelayCamera LineDelayWeights(const int opticalDelays[3], int opticalRes, int dpiY);

// One colour of a camera: out[3p+colour] = (newer*w + older*(32-w)) >> 5 for
// every pixel. The SSE2 8-bit form blends groups of eight pixels from halved
// inputs and doubles the result while more than eight pixels remain.
void LineDelayBlend8Normal(const uint8_t* const newer[3], const uint8_t* const older[3], const int w[3],
                           uint8_t* out, int pixels);
void LineDelayBlend8SSE2(const uint8_t* const newer[3], const uint8_t* const older[3], const int w[3],
                         uint8_t* out, int pixels);

// 16-bit lines keep each colour in a ring of its own: planes of one sample a
// pixel, as many as that colour's delay needs (its whole delay, one more
// when the older line is read; none for a colour that is neither delayed nor
// blended). A line so reads only the samples it blends, and the rings of a
// wide camera stay small enough for the processor's cache.
//
// Plane layout: within every full group of eight pixels (24 samples) sample
// s of the group (colour s % 3) sits at plane position 8 × group + s % 8; the
// pixels after the last full group sit in pixel order. The vector forms
// separate and join the colours with fixed blends in this order, and all
// forms share it.
struct tLineDelayPlanes {
    const uint16_t* in = nullptr;   // 3 × pixels samples, colours interleaved
    uint16_t* out = nullptr;        // 3 × pixels samples, or none: the line is only stored
    uint16_t* store[3] = {};        // plane receiving colour c of this line, or none
    const uint16_t* newer[3] = {};  // plane of the newer line, none for this line
    const uint16_t* older[3] = {};  // plane of the older line, read only where w[c] < 32
    int w[3] = {32, 32, 32};        // weight of the newer line, 0 ... 32
    int pixels = 0;
};
// out = (newer × w + older × (32 − w)) >> 5 per sample, and the line's
// samples into the store planes; newer and older may be the store plane
// (they are read before it is written). Every form gives the same values and
// planes. They start at pixel firstPixel, 0 or a multiple of eight.
void LineDelayPlanes16Normal(const tLineDelayPlanes& l, int firstPixel = 0);
void LineDelayPlanes16SSE41(const tLineDelayPlanes& l, int firstPixel = 0);
// Sixteen pixels a step (AVX2, only where HostHasAVX2()).
void LineDelayPlanes16AVX2(const tLineDelayPlanes& l, int firstPixel = 0);

// One camera's colour rings for 16-bit lines.
class CLineDelayPlanes {
public:
    // Bytes of memory Setup needs for these pixels, whole delays and weights.
    static size_t BytesNeeded(int pixels, const int delay[3], const int weight[3]);
    // Refuses (false) negative pixels or delays, weights outside 0 ... 32 and
    // memory below BytesNeeded. Clears the planes.
    bool Setup(int pixels, const int delay[3], const int weight[3], std::span<uint8_t> block);
    // The next line goes to the first plane of every ring again (the planes
    // keep their samples).
    void Rewind();
    // Stores `in` (3 × pixels samples) and, unless `out` is empty, writes the
    // blended line (3 × pixels samples) there. The form: the vector ones from
    // eCalcSSE41 on, where the processor runs them. False (nothing written)
    // for other lengths.
    bool Push(std::span<const uint16_t> in, std::span<uint16_t> out, eCalcMode mode);

private:
    std::span<uint8_t> m_block;
    int m_pixels = 0, m_delay[3] = {0, 0, 0}, m_weight[3] = {32, 32, 32}, m_planes[3] = {0, 0, 0}, m_pos[3] = {0, 0, 0};
    size_t m_planeSamples = 0;
    uint16_t* m_first[3] = {};
};

// ---------------------------------------------------------------- denoise
// One camera zone of `count` samples starting at sample `first` of three
// 16-bit lines (oldest, middle, newest), P samples per pixel. Neighbours
// beyond the zone replicate its edge pixel. Mean filter (thresholds 512 and
// 2048) in the plain and the SSE4.1 form (which rounds toward minus infinity
// and so may give other values), and the 3 × 3 median.
struct tDenoiseLines {
    const uint16_t* a;
    const uint16_t* m;
    const uint16_t* c;
    uint16_t* out;
};
void DenoiseZoneNormal(const tDenoiseLines& l, size_t first, size_t count, int P);
void DenoiseZoneSSE41(const tDenoiseLines& l, size_t first, size_t count, int P);
void MedianZoneNormal(const tDenoiseLines& l, size_t first, size_t count, int P);
void MedianZoneSSE41(const tDenoiseLines& l, size_t first, size_t count, int P);
// The median sixteen samples a step (AVX2, only where HostHasAVX2()); the same
// values as the plain form.
void MedianZoneAVX2(const tDenoiseLines& l, size_t first, size_t count, int P);
// The SSE4.1 form, or the AVX2 form on processors that have it.
void MedianZoneBest(const tDenoiseLines& l, size_t first, size_t count, int P);
uint16_t DenoiseSample(const uint16_t v[9]);  // v[4] the centre
// Samples [from, to) of the zone [zoneFirst, zoneEnd), plain mean or median.
void DenoiseRangeNormal(const tDenoiseLines& l, size_t zoneFirst, size_t zoneEnd, size_t from, size_t to, int P,
                        bool median);

}  // namespace pipral::kernels
