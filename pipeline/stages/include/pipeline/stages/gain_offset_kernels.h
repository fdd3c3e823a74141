// Per-line work of the radiometric stages (black correction, line gain/offset,
// pixel gain/offset) as free functions: one camera's samples in, 16-bit
// samples out. Each has a plain form and an SSE2 form that give the same
// values: groups of eight samples with saturating 16-bit arithmetic while at
// least nine samples remain, then the rest one by one with the rounding
// formula of the stage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pipral::kernels {

// Dither of 8-bit input: sample s of the line takes
// table[indices[(s + start) mod 490] + s mod 3]; a group of eight starting at
// s takes the eight table values from that index on.
struct tDitherCycle;
struct tDither {
    const int16_t* table = nullptr;    // at least 500 values
    const int32_t* indices = nullptr;  // 490 used, multiples of 3 up to 486
    int64_t start = 0;
    // The same runs laid out in walking order (MakeDitherCycle from this
    // table and these indices), or none: the vector forms then read the runs
    // one after the other instead of looking up each group's index.
    const tDitherCycle* cycle = nullptr;
    const int16_t* Run(size_t s) const { return table + indices[(static_cast<int64_t>(s) + start) % 490] + s % 3; }
    int16_t At(size_t s) const { return *Run(s); }
};

// The runs of eight that a walk over groups meets, in walking order. From
// group to group the index position steps by 8 (mod 490) and the slot by 2
// (mod 3), so the runs repeat after 735 groups, and a walk from an even and
// one from an odd position each go round one such cycle. Each cycle holds its
// 735 runs and then its first three again, so that a step of up to four
// groups reads on without turning.
struct tDitherCycle {
    static constexpr int kGroups = 735, kExtra = 3;
    std::vector<int16_t> runs[2];  // (kGroups + kExtra) * 8 values each
    const int16_t* table = nullptr;    // what the cycle was made from
    const int32_t* indices = nullptr;
    // The run of the first group of a walk from sample s (dither start `start`).
    const int16_t* First(size_t s, int64_t start) const;
    const int16_t* Begin(size_t s, int64_t start) const;  // its cycle's first run
};
// Lays out the runs of `table` and `indices` (490 used, multiples of 3 up to
// 486; at least 497 table values).
void MakeDitherCycle(const int16_t* table, const int32_t* indices, tDitherCycle& cycle);

// One camera's input: `n` samples starting at sample `first` of the line
// (8-bit or 16-bit); `colours` 1 or 3 decides the colour slot of a sample
// ((first + k) mod 3, or 0).
struct tCameraSamples {
    const uint8_t* line = nullptr;
    bool is16Bit = true;
    size_t first = 0;
    size_t n = 0;
    int colours = 3;
    int Slot(size_t k) const { return colours == 3 ? static_cast<int>((first + k) % 3) : 0; }
    int Sample(size_t k) const {
        return is16Bit ? reinterpret_cast<const uint16_t*>(line)[first + k] : line[first + k];
    }
};

// Black correction in the 15-bit scale: a = x >> 1, or x * 128 + noise
// (saturated); groups: (min(max(sat(sat(a + 1280) - o), 0), 32640)) * 2;
// singles: (int)((a - o + 1280) * 2 + 0.5) limited to 0 ... 65280 (16-bit
// singles use x * 0.5). `offsets` per colour slot.
void BlackCorrectNormal(const tCameraSamples& in, const tDither& dither, const int16_t offsets[3], uint16_t* out);
void BlackCorrectSSE2(const tCameraSamples& in, const tDither& dither, const int16_t offsets[3], uint16_t* out);

// Line gain/offset in the 14-bit scale (16384 = gain 1): a = x >> 2, or
// x * 64 + noise (saturated); v = sat(a - o); p = sat((v * g) >> 13).
// eKeepPedestal (K-plates): p = sat(p + 1280); singles
// (int)((a - o) * f / 4096 + 2560 + 0.5).
// eAroundBlack (patches): v below 0 counts as 0; singles
// (int)((a - o) * f / 4096 + 0.5).
// Groups: min(max(p, 0), 32640) * 2; singles limited to 0 ... 65280
// (16-bit singles use x * 0.25). o, g (fixed) and f (double) per colour slot.
enum eLineGainKind { eKeepPedestal = 0, eAroundBlack = 1 };
struct tLineGain {
    int16_t o[3] = {0, 0, 0};
    int16_t g[3] = {16384, 16384, 16384};
    double f[3] = {16384.0, 16384.0, 16384.0};
    eLineGainKind kind = eKeepPedestal;
};
void LineGainNormal(const tCameraSamples& in, const tDither& dither, const tLineGain& gain, uint16_t* out);
void LineGainSSE2(const tCameraSamples& in, const tDither& dither, const tLineGain& gain, uint16_t* out);
// Sixteen samples a step (AVX2, only where HostHasAVX2()) and thirty-two
// (AVX-512, only where HostHasAVX512BW()); the plain values. The vector forms
// step the dither run from group to group (no division per group) and take
// the per-colour values as lane patterns made once per call.
void LineGainAVX2(const tCameraSamples& in, const tDither& dither, const tLineGain& gain, uint16_t* out);
void LineGainAVX512(const tCameraSamples& in, const tDither& dither, const tLineGain& gain, uint16_t* out);
using tLineGainForm = void (*)(const tCameraSamples&, const tDither&, const tLineGain&, uint16_t*);
// The widest of the vector forms above that the processor has.
tLineGainForm BestLineGainForm();
void LineGainVector(const tCameraSamples& in, const tDither& dither, const tLineGain& gain, uint16_t* out);
// One group of eight samples (in.n must be 8) with per-lane offsets and gains.
void LineGainGroupNormal(const tCameraSamples& in, const tDither& dither, const int16_t o[8], const int16_t g[8],
                         eLineGainKind kind, uint16_t* out);
void LineGainGroupSSE2(const tCameraSamples& in, const tDither& dither, const int16_t o[8], const int16_t g[8],
                       eLineGainKind kind, uint16_t* out);

// K-plate pass-through: 16-bit samples unchanged, 8-bit (x * 64 + noise) * 4
// (groups: the sum saturated first), limited to 0 ... 65280.
void PassThroughNormal(const tCameraSamples& in, const tDither& dither, uint16_t* out);
void PassThroughSSE2(const tCameraSamples& in, const tDither& dither, uint16_t* out);

// Pixel gain/offset of samples [0, in.n) with packed calibration bytes of the
// same index (gain = hi * 256 + lo, 4096 = gain 1; offset = (hi * 256 + lo)
// / 2^shift). The gain times 2^gainShift saturates at 65535, so lanes never
// wrap. Groups: 16-bit a = x >> 1, o = offset word >> min(shift + 1, 16),
// r = 12; 8-bit a = x << shift, o = offset high, r = shift + 5;
// min(((max(sat(a - o), 0) * g) >> r), 32640) * 2. Singles: e = x (16-bit) or
// x * 256; (e - offset) * g / 4096 + 0.5 limited to 0 ... 65280.
// shift must be 0 ... 7 for 8-bit input, 0 ... 16 otherwise.
struct tPixelCalibration {
    const uint8_t* gainHigh = nullptr;
    const uint8_t* gainLow = nullptr;
    const uint8_t* offsetHigh = nullptr;
    const uint8_t* offsetLow = nullptr;
    int shift = 0;
    int gainShift = 0;  // 0, 1 or 2
    // Optional, made once per scan from the bytes above: the gain words and
    // the groups' offsets (16-bit input: offset word >> min(shift + 1, 16);
    // 8-bit input: offset high byte). Used by the SSE2 groups when given.
    const uint16_t* gainWords = nullptr;
    const uint16_t* groupOffsets = nullptr;
};
// The two optional word lines of `cal` for n samples of 8-bit or 16-bit input.
void MakePixelWords(const tPixelCalibration& cal, bool is16Bit, size_t n, uint16_t* gainWords, uint16_t* groupOffsets);
void PixelGainOffsetNormal(const tCameraSamples& in, const tPixelCalibration& cal, uint16_t* out);
void PixelGainOffsetSSE2(const tCameraSamples& in, const tPixelCalibration& cal, uint16_t* out);
// Sixteen (AVX2, only where HostHasAVX2()) and thirty-two samples a step
// (AVX-512, only where HostHasAVX512BW()) from the word lines; without them
// the SSE2 form. The plain values.
void PixelGainOffsetAVX2(const tCameraSamples& in, const tPixelCalibration& cal, uint16_t* out);
void PixelGainOffsetAVX512(const tCameraSamples& in, const tPixelCalibration& cal, uint16_t* out);
using tPixelGainOffsetForm = void (*)(const tCameraSamples&, const tPixelCalibration&, uint16_t*);
tPixelGainOffsetForm BestPixelGainOffsetForm();
void PixelGainOffsetVector(const tCameraSamples& in, const tPixelCalibration& cal, uint16_t* out);

}  // namespace pipral::kernels
