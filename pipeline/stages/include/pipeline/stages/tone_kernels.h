// Per-line work of the tone stages (gamma, colour space conversion, linearity
// and live grey matching), free of the stage classes: lines as spans, tables
// built beforehand. Vector forms sit in functions of their own, compiled for
// their instruction set and chosen by the caller from the calculation mode.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pipral::kernels {

// ---------------------------------------------------------------- gamma
// The host's gamma memory: three planes of 4096 entries (12-bit input level
// -> 8-bit output level).
inline constexpr int kGammaPlaneEntries = 4096;
inline constexpr int kGammaTableBytes = 3 * kGammaPlaneEntries;
using tGammaRam = std::array<uint8_t, kGammaTableBytes>;

// The identity gamma memory (entry i of every plane is i >> 4).
tGammaRam IdentityGammaRam();
// A host's table of `size` bytes into `ram`: size / 3 bytes a plane (plane p
// from byte p * (size / 3) on), at most a plane's 4096 entries; the entries
// beyond keep their values, a remainder of the size is ignored.
void LoadGammaPlanes(const uint8_t* table, size_t size, tGammaRam& ram);
// The host's table limited in slope: per plane the running value (thousandths
// of an output level) follows the wanted value by at most (limit + 8) / 16
// per entry. `limit` <= 0 copies the table unchanged.
tGammaRam LimitGammaSlope(const tGammaRam& wanted, int limit);
// Every entry within 1 of (index in plane) >> 4.
bool IsNeutralGammaRam(const tGammaRam& ram);

// The gamma memory spread to every input level the four conversions meet, so
// that each sample is one look-up: 8-bit input T[v * 4095 / 255], 16-bit
// input to 8 bits T[v >> 4], 16-bit input to 16 bits interpolated between the
// knots i * 65535 / 4095.
struct tGammaLuts {
    std::array<std::array<uint8_t, 256>, 3> in8to8{};
    std::array<std::array<uint16_t, 256>, 3> in8to16{};
    std::vector<uint8_t> in16to8;    // 3 planes of 65536
    // 16-bit input to 8 bits by the level's upper 12 bits: entry v >> 4 of a
    // plane is entry v of in16to8 (12 KB in all, so the look-ups stay in the
    // first-level cache). The conversion reads these.
    std::array<std::array<uint8_t, kGammaPlaneEntries>, 3> in12to8{};
    std::vector<uint16_t> in16to16;  // 3 planes of 65536
    // Every plane of in12to8 is i >> 4 (the neutral table, and the identity
    // gamma memory): 16 -> 8 is then the level's upper byte, no look-up.
    bool upperByte16to8 = false;
};
// `neutral`: the conversions that bypass the table (8 -> 16: v << 8, 16 -> 8:
// v >> 8; the others copy) are folded into the tables as well.
void BuildGammaLuts(const tGammaRam& ram, bool neutral, tGammaLuts& luts);
// The interpolated 16 -> 16 value of one sample (the reference of the table).
uint16_t Gamma16To16Sample(const uint8_t* plane, uint32_t v);

// Interleaved samples, `colours` per pixel (1: plane 0 only, 3: planes 0-2).
void Gamma8To8(std::span<const uint8_t> in, std::span<uint8_t> out, const tGammaLuts& luts, int colours);
void Gamma8To16(std::span<const uint8_t> in, std::span<uint16_t> out, const tGammaLuts& luts, int colours);
// 16 -> 8: Gamma16To8 is the form the stage runs (the wide one); all forms
// give the plain values. The table positions by SSE2 or AVX2 vector, and
// AVX2 and AVX-512 gathers of the planes, were no faster than the wide form.
void Gamma16To8(std::span<const uint16_t> in, std::span<uint8_t> out, const tGammaLuts& luts, int colours);
void Gamma16To8Normal(std::span<const uint16_t> in, std::span<uint8_t> out, const tGammaLuts& luts, int colours);
// Four pixels a step: the inputs read as 8-byte words, the outputs written
// 8 and 4 bytes at a time; the rest plain.
void Gamma16To8Wide(std::span<const uint16_t> in, std::span<uint8_t> out, const tGammaLuts& luts, int colours);
void Gamma16To16(std::span<const uint16_t> in, std::span<uint16_t> out, const tGammaLuts& luts, int colours);
// The upper byte of each of `n` samples (what Gamma16To8 gives where
// upperByte16to8 holds). `out` may be `in` (each step reads before it writes
// behind). Plain, SSE2, AVX2 and AVX-512 forms (the last two only where the
// processor has them) give the same bytes; Best chooses the widest one.
void UpperBytes16Normal(const uint16_t* in, uint8_t* out, size_t n);
void UpperBytes16SSE2(const uint16_t* in, uint8_t* out, size_t n);
void UpperBytes16AVX2(const uint16_t* in, uint8_t* out, size_t n);
void UpperBytes16AVX512(const uint16_t* in, uint8_t* out, size_t n);
void UpperBytes16Best(const uint16_t* in, uint8_t* out, size_t n);

// ---------------------------------------------------------------- colour space
// 3 x 3 matrix, row r gives output sample r, 256 = 1.0.
using tCscMatrix = std::array<int16_t, 9>;
// Pulls every row towards its mean (saturation s < 100) or away from it
// (s > 100); 0 and 100 leave the matrix as it is.
tCscMatrix ApplySaturation(const tCscMatrix& m, int saturation);

// `pixels` RGB pixels of `in` into `out` (both at least 3 * pixels samples).
// Plain forms: (S + 128) / 256 clamped to the sample range.
void Csc8Normal(const uint8_t* in, uint8_t* out, size_t pixels, const tCscMatrix& m);
void Csc16Normal(const uint16_t* in, uint16_t* out, size_t pixels, const tCscMatrix& m);
// SSE2: blocks of 8 pixels on halved samples, 2 * clamp((2 S' + 128) >> 9,
// 0, 32767) (lowest bit clear); the remaining pixels plain.
void Csc16SSE2(const uint16_t* in, uint16_t* out, size_t pixels, const tCscMatrix& m);
// SSE4.1: exact products and sums, 8 pixels a step, the rest plain; the same
// values as the plain form.
void Csc16SSE41(const uint16_t* in, uint16_t* out, size_t pixels, const tCscMatrix& m);
// The SSE4.1 form, on processors with AVX2 sixteen pixels a step (the same
// steps on two groups at once); the same values.
void Csc16SSE41Best(const uint16_t* in, uint16_t* out, size_t pixels, const tCscMatrix& m);

// ---------------------------------------------------------------- linearity
// One linearity curve: black point, seven grey points, white point (In, Out).
struct tLinPoints {
    int32_t v[18] = {};
    int32_t In(int k) const { return v[2 * k]; }
    int32_t Out(int k) const { return v[2 * k + 1]; }
};
// The table of `size` entries through the nine points (and the lines to
// (0, 0) and (size - 1, size - 1)). False when the points are not ascending
// (an input value falls in no segment); the table is then incomplete.
bool BuildLinearityLut(const tLinPoints& p, int size, std::vector<uint16_t>& lut);
// The user's black and white points folded into `lut` (see the stage).
// False for an inconsistent index count.
bool FoldUserBWPoint(const std::vector<uint16_t>& lut, int bi, int bo, int wi, int wo, std::vector<uint16_t>& out);
// Maps samples through per-colour tables: colours 3 use tables 0-2, colours 1
// table `greyTable`. Results are taken as they are (16 bits) or their low byte.
// MapLut16 is the form the stage runs (the unrolled one); all forms give the
// plain values, `out` may be `in`. There is no vector form: gathers of the
// tables (AVX2 eight, AVX-512 sixteen samples at a time) took 1.15-1.4 times
// the plain form's time where measured.
void MapLut16(const uint16_t* in, uint16_t* out, size_t samples, const uint16_t* const tables[4], int colours);
void MapLut16Normal(const uint16_t* in, uint16_t* out, size_t samples, const uint16_t* const tables[4], int colours);
// Eight pixels (24 samples) a step on lines apart; overlapping lines and the
// rest plain.
void MapLut16Unrolled(const uint16_t* in, uint16_t* out, size_t samples, const uint16_t* const tables[4], int colours);
void MapLut8(const uint8_t* in, uint8_t* out, size_t samples, const uint16_t* const tables[4], int colours);

// A table of all 65536 levels that is the identity held between its first
// and its last entry (entry x is min(max(x, table[0]), table[65535])): an
// uncalibrated curve, or straight points with the user's black and white
// point folded in.
struct tClampedIdentity {
    bool holds = false;
    uint16_t low = 0, high = 0;
};
tClampedIdentity FindClampedIdentity(const std::vector<uint16_t>& table);
// What MapLut16 gives where every table it reads is a clamped identity:
// each sample held between its table's low and high (colours 3: tables 0-2,
// colours 1: table 3). `out` may be `in`; in place a step writes only where a
// sample changes. Plain, SSE4.1, AVX2 and AVX-512 forms (the last three only
// where the processor has them) give the same values; Best chooses the widest.
void ClampSamples16Normal(const uint16_t* in, uint16_t* out, size_t samples, const tClampedIdentity limits[4], int colours);
void ClampSamples16SSE41(const uint16_t* in, uint16_t* out, size_t samples, const tClampedIdentity limits[4], int colours);
void ClampSamples16AVX2(const uint16_t* in, uint16_t* out, size_t samples, const tClampedIdentity limits[4], int colours);
void ClampSamples16AVX512(const uint16_t* in, uint16_t* out, size_t samples, const tClampedIdentity limits[4], int colours);
void ClampSamples16Best(const uint16_t* in, uint16_t* out, size_t samples, const tClampedIdentity limits[4], int colours);

// The second linearity method: correction table of one camera and colour
// (65536 signed entries) from its points and the user's black/white point.
void BuildLinearity2Table(const tLinPoints& p, int bi, int bo, int wi, int wo, std::vector<int16_t>& table);
// Camera of n pixels: pixel j (from 0) of colour k with sample x becomes
// x - table[k][x] * (n - j - 1) / n; for 8-bit samples that amount / 256.
// Results clamped to the sample range.
void ApplyLinearity2_16(const uint16_t* in, uint16_t* out, int pixels, int colours, const int16_t* const tables[4]);
void ApplyLinearity2_8(const uint8_t* in, uint8_t* out, int pixels, int colours, const int16_t* const tables[4]);

// ---------------------------------------------------------------- grey matching
// Gains of one camera per channel slot (0-2 colour, 3 grey) at its left and
// right edge.
struct tEdgeGains {
    double left[4] = {1, 1, 1, 1};
    double right[4] = {1, 1, 1, 1};
};
// Multiplies the `samples` consecutive 16-bit samples of one camera by a gain
// running from the left to the right edge gain, each channel its own ramp:
// 14-bit fixed point stepped per block of 8 samples while at least 9 remain
// (2 * min(((v >> 1) * g) >> 14, 32640)), the rest times the right gain,
// clamped to 0 .. 65280. The results go to `out` (which may be `in`).
void ApplyGainRamp16Normal(const uint16_t* in, uint16_t* out, int count, int colours, const tEdgeGains& gains);
void ApplyGainRamp16SSE2(const uint16_t* in, uint16_t* out, int count, int colours, const tEdgeGains& gains);
// Sixteen samples a step (AVX2, only where the processor has it); the plain
// values. Best: the AVX2 form where the processor has it, else the SSE2 one.
void ApplyGainRamp16AVX2(const uint16_t* in, uint16_t* out, int count, int colours, const tEdgeGains& gains);
void ApplyGainRamp16Best(const uint16_t* in, uint16_t* out, int count, int colours, const tEdgeGains& gains);
inline void ApplyGainRamp16Normal(uint16_t* samples, int count, int colours, const tEdgeGains& gains) {
    ApplyGainRamp16Normal(samples, samples, count, colours, gains);
}
inline void ApplyGainRamp16SSE2(uint16_t* samples, int count, int colours, const tEdgeGains& gains) {
    ApplyGainRamp16SSE2(samples, samples, count, colours, gains);
}

}  // namespace pipral::kernels
