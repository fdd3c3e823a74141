// Radiometric per-line work: plain forms, and SSE2 forms built for that
// instruction set only (chosen at run time by the stages).
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "pipeline/stages/gain_offset_kernels.h"
#include "pipeline/stages/kernels.h"

namespace pipral::kernels {

namespace {
// Plain counterpart of the saturating 16-bit add, subtract and pack instructions. The plain group
// forms apply it at each step where the vector forms saturate, so both reach the same sample:
// 32767 + 1280 stays 32767 instead of becoming 34047.
inline int Sat16(int v) { return std::clamp(v, -32768, 32767); }
// The callers add 0.5 first, so the truncation rounds positive values to the nearest whole number,
// halves upward. Values between -1 and 0 become 0. The upper limit is 255 * 256, an 8-bit
// full-scale sample on the 16-bit scale.
inline uint16_t Limit65280(double v) {
    const int x = static_cast<int>(v);  // truncated toward zero, as the singles are defined
    return static_cast<uint16_t>(std::clamp(x, 0, 65280));
}
// Group lane j of the group starting at k: 8-bit dither comes from the
// group's run, not from each sample's own index.
inline int ScaledInGroup(const tCameraSamples& in, const tDither& d, size_t k, int j, int down) {
    // Both depths come out on one scale, the 16-bit range divided by 2^down: with down = 2 a
    // 16-bit 65535 becomes 16383 and an 8-bit 255 becomes 255 * 64 = 16320. A down of at least 1
    // is needed to keep 16-bit input inside the signed lane range.
    const int x = in.Sample(k + static_cast<size_t>(j));
    if (in.is16Bit)
        return x >> down;
    // The only step here that can leave the 16-bit range is the sum with the noise, so it
    // saturates once, as the adds in LoadScaled does.
    return Sat16((x << (8 - down)) + d.Run(in.first + k)[j]);
}
// Leaves between one and eight samples for the singles loop whenever n is not zero: n = 9 gives 8,
// n = 16 also gives 8, n = 17 gives 16. The test on n also keeps n - 1 from wrapping when n is 0.
// All forms of an operation have to split at this same place, because groups and singles round
// differently.
inline size_t GroupEnd(size_t n) { return n >= 9 ? ((n - 1) / 8) * 8 : 0; }  // groups while at least nine remain

// --- SSE2 helpers
__attribute__((target("sse2"))) inline __m128i LoadScaled(const tCameraSamples& in, const tDither& d, size_t k,
                                                          int down) {
    // 16-bit input takes no noise. The logical shift by down >= 1 clears the top bit, so the
    // signed arithmetic that follows sees a value that is not negative.
    if (in.is16Bit) {
        const __m128i x =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const uint16_t*>(in.line) + in.first + k));
        return _mm_srl_epi16(x, _mm_cvtsi32_si128(down));
    }
    // Loads just eight bytes and widens them with zeros, so nothing past the group's own samples
    // is read.
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in.line + in.first + k));
    const __m128i x = _mm_sll_epi16(_mm_unpacklo_epi8(b, _mm_setzero_si128()), _mm_cvtsi32_si128(8 - down));
    // One run serves the whole group. It is picked by the position of the first sample and
    // supplies eight consecutive noise values, the same ones ScaledInGroup reads as Run(...)[j].
    const __m128i noise = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d.Run(in.first + k)));
    return _mm_adds_epi16(x, noise);
}
// Lane pattern of a per-slot value for a group starting at slot `phase`.
inline void Pattern(const int16_t v[3], int colours, int phase, int16_t out[8]) {
    // With three colours and phase 2 the lanes read v[2], v[0], v[1], v[2], v[0], v[1], v[2],
    // v[0]. For any other colour count v[0] fills all lanes and the phase has no effect.
    for (int j = 0; j < 8; ++j) out[j] = colours == 3 ? v[(phase + j) % 3] : v[0];
}
// Unaligned load, since some callers pass plain int16_t arrays that need not lie on a 16-byte
// boundary.
__attribute__((target("sse2"))) inline __m128i Load8(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Lane form of Sat16((v * g) >> 13), where g = 8192 stands for a factor of one. The low and high
// product halves are interleaved into full 32-bit products, shifted with their sign, and packed
// back with saturation: 16384 * 16384 >> 13 is 32768, which packs to 32767.
__attribute__((target("sse2"))) inline __m128i MulShift13(__m128i v, __m128i g) {
    const __m128i lo = _mm_mullo_epi16(v, g), hi = _mm_mulhi_epi16(v, g);
    const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 13);
    const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 13);
    return _mm_packs_epi32(p0, p1);
}
__attribute__((target("sse2"))) inline void StoreLimited(__m128i p, uint16_t* out) {
    // Limiting has to come before the doubling. 32640 * 2 = 65280 still fits an unsigned 16-bit
    // word, while a larger or negative lane would lose its top bit in the shift and wrap.
    p = _mm_min_epi16(_mm_max_epi16(p, _mm_setzero_si128()), _mm_set1_epi16(32640));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_slli_epi16(p, 1));
}
// Takes samples on the quarter scale (16-bit value / 4) and returns them on the half scale, not
// yet limited at 0 and 32640; StoreLimited does that and the final doubling. A gain of 16384
// therefore reproduces the input level: 1000 becomes 250, then 500, then 1000 when stored.
__attribute__((target("sse2"))) inline __m128i LineGainLanes(__m128i a, __m128i o, __m128i g, eLineGainKind kind) {
    __m128i v = _mm_subs_epi16(a, o);
    // The cut at zero has to precede the multiplication, so that the gain is applied to no value
    // below the offset. LineGainLane does it at the same point.
    if (kind == eAroundBlack)
        v = _mm_max_epi16(v, _mm_setzero_si128());
    __m128i p = MulShift13(v, g);
    // 1280 on the half scale is 2560 in the output, the pedestal LineGainSingles adds in output
    // units.
    if (kind == eKeepPedestal)
        p = _mm_adds_epi16(p, _mm_set1_epi16(1280));
    return p;
}

// One lane of LineGainLanes followed by StoreLimited, in plain integers. Each Sat16 matches one
// saturating instruction there, so a change to the order of steps has to be made in both, and in
// the AVX2 and AVX-512 forms as well.
inline int LineGainLane(int a, int o, int g, eLineGainKind kind) {
    int v = Sat16(a - o);
    if (kind == eAroundBlack && v < 0)
        v = 0;
    // The right shift of a negative product rounds downward, as the arithmetic shift in MulShift13
    // does; a division by 8192 would round toward zero and differ by one.
    int p = Sat16((v * g) >> 13);
    if (kind == eKeepPedestal)
        p = Sat16(p + 1280);
    return std::clamp(p, 0, 32640) * 2;
}

// Handles the samples from `from` to the end in double precision, with rounding and without
// saturation between the steps. The result can differ from a group's: a 16-bit 1003 with offset 0,
// gain 16384 and no pedestal gives 1003 here, but 1000 in a group, where 1003 >> 2 drops the lower
// bits.
void LineGainSingles(const tCameraSamples& in, const tDither& d, const tLineGain& gain, size_t from, uint16_t* out) {
    for (size_t k = from; k < in.n; ++k) {
        const int s = in.Slot(k);
        // Same quarter scale as the groups, but fractions are kept. The noise for 8-bit input is
        // looked up for the sample's own position instead of through a group's run.
        const double a = in.is16Bit ? in.Sample(k) * 0.25 : d.At(in.first + k) + in.Sample(k) * 64.0;
        const double pedestal = gain.kind == eKeepPedestal ? 2560.0 : 0.0;
        // Dividing by 4096 combines the group's shift by 13 with its final doubling, so gain.f is
        // in the same units as gain.g.
        out[k] = Limit65280((a - gain.o[s]) * gain.f[s] / 64.0 / 64.0 + pedestal + 0.5);
    }
}

// Works on the half scale with fractions kept: a 16-bit 1001 with offset 0 gives (500.5 + 1280) *
// 2 = 3561, where a group gives (500 + 1280) * 2 = 3560.
void BlackSingles(const tCameraSamples& in, const tDither& d, const int16_t offsets[3], size_t from, uint16_t* out) {
    for (size_t k = from; k < in.n; ++k) {
        const double a = in.is16Bit ? in.Sample(k) * 0.5 : d.At(in.first + k) + in.Sample(k) * 128.0;
        out[k] = Limit65280((a - offsets[in.Slot(k)] + 1280.0) * 2.0 + 0.5);
    }
}

// Joins the two gain bytes, applies the extra power of two and holds the result at 65535. The
// vector forms reach the same value by doubling with unsigned saturation gainShift times: 0x9000
// with a gainShift of 1 would be 0x12000 and becomes 65535.
inline uint32_t GainWord(const tPixelCalibration& c, size_t k) {
    const uint32_t g = (static_cast<uint32_t>(c.gainHigh[k]) << 8 | c.gainLow[k]) << c.gainShift;
    return std::min<uint32_t>(g, 65535);
}

// Evaluates (sample - offset word / 2^shift) * gain / 4096 on the 16-bit scale, so a gain word of
// 4096 is a factor of one. Unlike the 8-bit groups, it also uses the low byte of the offset. No
// dither is involved in the pixel correction.
void PixelSingles(const tCameraSamples& in, const tPixelCalibration& c, size_t from, uint16_t* out) {
    const double div = std::ldexp(1.0, c.shift);
    for (size_t k = from; k < in.n; ++k) {
        const double e = in.is16Bit ? in.Sample(k) : in.Sample(k) * 256.0;
        // The offset word is split into its bytes and scaled separately; the sum equals (high *
        // 256 + low) / 2^shift, fractions included.
        const double offset = c.offsetLow[k] / div + c.offsetHigh[k] * 256.0 / div;
        const double v = (e - offset) * GainWord(c, k) / 4096.0 + 0.5;
        out[k] = v < 0 ? 0 : Limit65280(v);
    }
}
}  // namespace

// ------------------------------------------------------------ black correction
void BlackCorrectNormal(const tCameraSamples& in, const tDither& d, const int16_t offsets[3], uint16_t* out) {
    // Groups come first and the remainder goes to BlackSingles, the same split BlackCorrectSSE2
    // makes.
    const size_t groups = GroupEnd(in.n);
    for (size_t k = 0; k < groups; k += 8)
        for (int j = 0; j < 8; ++j) {
            const int a = ScaledInGroup(in, d, k, j, 1);
            // The pedestal is added before the offset is taken away, and the order shows once the
            // first sum saturates: with a = 32767 and an offset of 2000 this gives 32767 - 2000 =
            // 30767, while the reverse order would give 32047. The SSE2 form keeps this order.
            const int v = Sat16(Sat16(a + 1280) - offsets[in.Slot(k + static_cast<size_t>(j))]);
            out[k + static_cast<size_t>(j)] = static_cast<uint16_t>(std::clamp(v, 0, 32640) * 2);
        }
    BlackSingles(in, d, offsets, groups, out);
}



// ------------------------------------------------------------ line gain/offset
void LineGainGroupNormal(const tCameraSamples& in, const tDither& d, const int16_t o[8], const int16_t g[8],
                         eLineGainKind kind, uint16_t* out) {
    // Corrects exactly one group starting at in.first, without looking at in.n, so eight samples
    // must be present. The offsets and gains arrive already arranged by lane, so no colour slot is
    // worked out here.
    for (int j = 0; j < 8; ++j)
        out[j] = static_cast<uint16_t>(LineGainLane(ScaledInGroup(in, d, 0, j, 2), o[j], g[j], kind));
}

__attribute__((target("sse2"))) void LineGainGroupSSE2(const tCameraSamples& in, const tDither& d, const int16_t o[8],
                                                       const int16_t g[8], eLineGainKind kind, uint16_t* out) {
    // Same contract as LineGainGroupNormal: o and g hold one value for each lane, and eight
    // samples are read and written.
    StoreLimited(LineGainLanes(LoadScaled(in, d, 0, 2), Load8(o), Load8(g), kind), out);
}

void LineGainNormal(const tCameraSamples& in, const tDither& d, const tLineGain& gain, uint16_t* out) {
    const size_t groups = GroupEnd(in.n);
    for (size_t k = 0; k < groups; k += 8)
        for (int j = 0; j < 8; ++j) {
            // The colour slot is asked for each sample, since a group of eight does not hold a
            // whole number of three-colour pixels.
            const int s = in.Slot(k + static_cast<size_t>(j));
            out[k + static_cast<size_t>(j)] =
                static_cast<uint16_t>(LineGainLane(ScaledInGroup(in, d, k, j, 2), gain.o[s], gain.g[s], gain.kind));
        }
    LineGainSingles(in, d, gain, groups, out);
}

namespace {
// The noise runs of consecutive groups of eight: the place in the start table
// steps by 8 (mod 490) and the sample's place in its pixel by 2 (mod 3), so
// no group divides. `slot` is the same place in the pixel, for the lane
// patterns of per-colour values.
// With a dither cycle of the same table and indices the walk reads the runs
// in order (`run` within its cycle, which turns at `end`); the runs of the
// next three groups then follow the current one in memory (`laidOut`).
struct tGroupWalk {
    // The table pointers and `at` serve the walk without a cycle, while run, begin and end serve
    // the walk within one. Next() moves just one of the two sets, so they must not be mixed. All
    // pointers belong to the caller's dither data, which has to outlive the walk.
    const int16_t* table = nullptr;
    const int32_t* indices = nullptr;
    int at = 0;
    int slot = 0;
    const int16_t* run = nullptr;
    const int16_t* begin = nullptr;
    const int16_t* end = nullptr;
    bool laidOut = false;
    // s is the absolute position of the first sample in the line, so a call that starts in the
    // middle of a line picks up the same noise and colour slot as one running through from the
    // start.
    tGroupWalk(const tDither& d, size_t s, bool dithered) : slot(static_cast<int>(s % 3)) {
        // Without dither the pointers stay null and Run() must not be called. Next() may still be,
        // because the colour slot is needed for the lane patterns.
        if (!dithered)
            return;
        table = d.table;
        indices = d.indices;
        // Widened to 64 bits before the sum. The sum must not be negative, since the remainder
        // would then be negative too and index before the start of `indices`.
        at = static_cast<int>((static_cast<int64_t>(s) + d.start) % 490);
        // The cycle is used only if it was built from these very arrays, compared by address, and
        // has been filled. Otherwise the walk falls back to the table, which yields the same runs
        // one lookup at a time.
        if (d.cycle && d.cycle->table == d.table && d.cycle->indices == d.indices && !d.cycle->runs[0].empty()) {
            laidOut = true;
            run = d.cycle->First(s, d.start);
            begin = d.cycle->Begin(s, d.start);
            end = begin + 8 * tDitherCycle::kGroups;
        }
    }
    const int16_t* Run() const { return laidOut ? run : table + indices[at] + slot; }
    // Moves on by one group of eight samples. Read Run() and slot for the current group before
    // calling it.
    void Next() {
        if (laidOut) {
            run += 8;
            run = run == end ? begin : run;
        } else {
            at = at + 8 >= 490 ? at + 8 - 490 : at + 8;
        }
        // Adds 2 modulo 3 without a division: 0 goes to 2, 1 to 0, 2 to 1, matching 8 mod 3 = 2.
        slot = slot + 2 >= 3 ? slot - 1 : slot + 2;
    }
};
// Per-colour values as lanes: row p holds the values of lanes starting at
// colour slot p, long enough for the widest form.
struct tLanePatterns {
    // Each row is 64 bytes long and the array is aligned to 64, so every row can be read with the
    // aligned 256-bit and 512-bit loads. The narrower forms simply use the first 8 or 16 lanes of
    // the same row.
    alignas(64) int16_t o[3][32];
    alignas(64) int16_t g[3][32];
    tLanePatterns(const tLineGain& gain, int colours) {
        for (int p = 0; p < 3; ++p)
            for (int j = 0; j < 32; ++j) {
                // Row 1 starts with slots 1, 2, 0, 1 and so on. With any colour count but three,
                // all rows hold the values of slot 0, so the walk's slot can select a row without
                // a test.
                const int s = colours == 3 ? (p + j) % 3 : 0;
                o[p][j] = gain.o[s];
                g[p][j] = gain.g[s];
            }
    }
};

// Depth and kind are template arguments, which takes both tests out of the loop. `groups` must be
// a multiple of eight no larger than in.n; the samples after it are left to the caller.
template <bool k16, eLineGainKind kKind>
__attribute__((target("sse2"))) void LineGainGroupsSSE2(const tCameraSamples& in, const tDither& d,
                                                        const tLineGain& gain, size_t groups, uint16_t* out) {
    const tLanePatterns lanes(gain, in.colours);
    // The walk is built for 16-bit input as well, undithered, because its slot selects the lane
    // pattern.
    tGroupWalk walk(d, in.first, !k16);
    const uint16_t* words = reinterpret_cast<const uint16_t*>(in.line) + in.first;
    const uint8_t* bytes = in.line + in.first;
    for (size_t k = 0; k < groups; k += 8) {
        __m128i a;
        if constexpr (k16) {
            a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k)), 2);
        } else {
            const __m128i x = _mm_slli_epi16(
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)), _mm_setzero_si128()), 6);
            a = _mm_adds_epi16(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.Run())));
        }
        // The slot is kept before the walk moves on, so offsets and gains belong to the group just
        // loaded.
        const int p = walk.slot;
        walk.Next();
        StoreLimited(LineGainLanes(a, Load8(lanes.o[p]), Load8(lanes.g[p]), kKind), out + k);
    }
}
}  // namespace

__attribute__((target("sse2"))) void LineGainSSE2(const tCameraSamples& in, const tDither& d, const tLineGain& gain,
                                                  uint16_t* out) {
    const size_t groups = GroupEnd(in.n);
    // Any kind other than eAroundBlack takes the pedestal form. The choice is made once per line,
    // then the singles finish the samples after the last group.
    if (in.is16Bit)
        gain.kind == eAroundBlack ? LineGainGroupsSSE2<true, eAroundBlack>(in, d, gain, groups, out)
                                  : LineGainGroupsSSE2<true, eKeepPedestal>(in, d, gain, groups, out);
    else
        gain.kind == eAroundBlack ? LineGainGroupsSSE2<false, eAroundBlack>(in, d, gain, groups, out)
                                  : LineGainGroupsSSE2<false, eKeepPedestal>(in, d, gain, groups, out);
    LineGainSingles(in, d, gain, groups, out);
}

// The black correction's groups with the same walk: no division per group.
__attribute__((target("sse2"))) void BlackCorrectSSE2(const tCameraSamples& in, const tDither& d,
                                                      const int16_t offsets[3], uint16_t* out) {
    const size_t groups = GroupEnd(in.n);
    int16_t pattern[3][8];
    // Three prepared patterns, one for each slot a group can start at, replace a colour lookup per
    // sample.
    for (int p = 0; p < 3; ++p) Pattern(offsets, in.colours, p, pattern[p]);
    const __m128i pedestal = _mm_set1_epi16(1280);
    tGroupWalk walk(d, in.first, !in.is16Bit);
    const uint16_t* words = reinterpret_cast<const uint16_t*>(in.line) + in.first;
    const uint8_t* bytes = in.line + in.first;
    for (size_t k = 0; k < groups; k += 8) {
        __m128i a;
        if (in.is16Bit) {
            // Shift by 1 here and by 7 for bytes, against 2 and 6 in the line gain: the black
            // correction has no multiplication and works directly on the half scale that
            // StoreLimited expects.
            a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k)), 1);
        } else {
            const __m128i x = _mm_slli_epi16(
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)), _mm_setzero_si128()), 7);
            a = _mm_adds_epi16(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.Run())));
        }
        const __m128i o = Load8(pattern[walk.slot]);
        walk.Next();
        // Pedestal first, offset second, both saturating, exactly as in BlackCorrectNormal.
        StoreLimited(_mm_subs_epi16(_mm_adds_epi16(a, pedestal), o), out + k);
    }
    BlackSingles(in, d, offsets, groups, out);
}

// ---- AVX2: two groups a step, each group's lanes with their own noise run
#define QLN_GO_AVX2 __attribute__((target("avx2")))
namespace {
// (v * g) >> 13 from the product's upper and lower halves: the upper half
// times 8 and the lower half's top three bits. Where the product leaves the
// 16-bit range the upper half is held at -4096 or 4095, which gives a value
// within 8 of the saturated one on the same side (-32768 ... -32761 or
// 32760 ... 32767): what follows (the pedestal added with saturation, then
// the limits 0 and 32640) makes both the same.
QLN_GO_AVX2 inline __m256i MulShift13AVX2(__m256i v, __m256i g) {
    // For v = 1001 and g = 16384 the product 16400384 has the upper half 250 and the lower half
    // 16384, giving 250 * 8 + (16384 >> 13) = 2002, the same as a 32-bit shift. This spares the
    // unpacking to 32 bits and the packing back.
    const __m256i lo = _mm256_mullo_epi16(v, g), hi = _mm256_mulhi_epi16(v, g);
    // The hold keeps the following shift by 3 from overflowing: 4095 * 8 + 7 = 32767 and -4096 * 8
    // = -32768 are the extremes. The result is not fully saturated, so it is only equal to
    // MulShift13 once the limits have been applied.
    const __m256i held = _mm256_min_epi16(_mm256_max_epi16(hi, _mm256_set1_epi16(-4096)), _mm256_set1_epi16(4095));
    return _mm256_or_si256(_mm256_slli_epi16(held, 3), _mm256_srli_epi16(lo, 13));
}
template <bool k16, eLineGainKind kKind>
QLN_GO_AVX2 void LineGainGroupsAVX2(const tCameraSamples& in, const tDither& d, const tLineGain& gain, size_t groups,
                                    uint16_t* out) {
    const tLanePatterns lanes(gain, in.colours);
    tGroupWalk walk(d, in.first, !k16);
    const uint16_t* words = reinterpret_cast<const uint16_t*>(in.line) + in.first;
    const uint8_t* bytes = in.line + in.first;
    const __m256i zero = _mm256_setzero_si256(), limit = _mm256_set1_epi16(32640), pedestal = _mm256_set1_epi16(1280);
    // Sixteen scaled samples `a` with the lanes of slot p to out + k.
    const auto step = [&](__m256i a, int p, size_t k) QLN_GO_AVX2 {
        // Aligned load, relying on the 64-byte alignment of tLanePatterns.
        const __m256i o = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.o[p]));
        const __m256i g = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.g[p]));
        __m256i v = _mm256_subs_epi16(a, o);
        if constexpr (kKind == eAroundBlack)
            v = _mm256_max_epi16(v, zero);
        __m256i r = MulShift13AVX2(v, g);
        if constexpr (kKind == eKeepPedestal)
            r = _mm256_adds_epi16(r, pedestal);
        r = _mm256_min_epi16(_mm256_max_epi16(r, zero), limit);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_slli_epi16(r, 1));
    };
    size_t k = 0;
    // Faster path for 8-bit input with a cycle: one load fetches the noise of two groups. It
    // advances local copies of the walk instead of calling Next() twice.
    if (!k16 && walk.laidOut) {
        // The runs of both groups one after the other (the cycle's first runs
        // follow its last one); two groups move the slot on by one.
        const int16_t* run = walk.run;
        int p = walk.slot;
        for (; k + 16 <= groups; k += 16) {
            const __m256i x = _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k))), 6);
            // When `run` is the last run of the cycle, the second half of this load comes from the
            // repeated runs MakeDitherCycle appends, so at least one such extra run is required.
            const __m256i a = _mm256_adds_epi16(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run)));
            step(a, p, k);
            run += 16;
            // After a step `run` may stand at the end or one run beyond it. Going back by a whole
            // cycle, not to `begin`, keeps that one run: end + 8 becomes begin + 8.
            run = run >= walk.end ? run - 8 * tDitherCycle::kGroups : run;
            p = p == 2 ? 0 : p + 1;
        }
        // Handing the position back lets the single group at the end continue with the right noise
        // and colour slot.
        walk.run = run;
        walk.slot = p;
    }
    // Used for 16-bit input and for dither without a cycle. After the path above fewer than
    // sixteen group samples remain, so this loop is then passed over.
    for (; k + 16 <= groups; k += 16) {
        const int p = walk.slot;
        __m256i a;
        if constexpr (k16) {
            a = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k)), 2);
            walk.Next();
            walk.Next();
        } else {
            const __m256i x = _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k))), 6);
            // The two groups have separate runs that need not be adjacent in the table, so each is
            // loaded alone, the first for the lower eight lanes and the second for the upper
            // eight.
            const __m128i n0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.Run()));
            walk.Next();
            const __m128i n1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.Run()));
            walk.Next();
            a = _mm256_adds_epi16(x, _mm256_inserti128_si256(_mm256_castsi128_si256(n0), n1, 1));
        }
        step(a, p, k);
    }
    // `groups` is a multiple of eight and the steps take sixteen, so at most one group is left. It
    // goes through the SSE2 helpers, whose stored results equal those of the wide step.
    if (k < groups) {  // one group of eight left
        __m128i a;
        if constexpr (k16)
            a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k)), 2);
        else
            a = _mm_adds_epi16(_mm_slli_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k))), 6),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.Run())));
        StoreLimited(LineGainLanes(a, Load8(lanes.o[walk.slot]), Load8(lanes.g[walk.slot]), kKind), out + k);
    }
}
}  // namespace

// Must run only on a processor with AVX2; BestLineGainForm checks that before choosing it. The
// output is meant to equal LineGainNormal's, so groups and singles are split at the same sample.
QLN_GO_AVX2 void LineGainAVX2(const tCameraSamples& in, const tDither& d, const tLineGain& gain, uint16_t* out) {
    const size_t groups = GroupEnd(in.n);
    if (in.is16Bit)
        gain.kind == eAroundBlack ? LineGainGroupsAVX2<true, eAroundBlack>(in, d, gain, groups, out)
                                  : LineGainGroupsAVX2<true, eKeepPedestal>(in, d, gain, groups, out);
    else
        gain.kind == eAroundBlack ? LineGainGroupsAVX2<false, eAroundBlack>(in, d, gain, groups, out)
                                  : LineGainGroupsAVX2<false, eKeepPedestal>(in, d, gain, groups, out);
    LineGainSingles(in, d, gain, groups, out);
}

// ---- AVX-512 (word instructions): four groups a step
#define QLN_GO_AVX512 __attribute__((target("avx512f,avx512bw")))
// gcc 12 takes the undefined pass-through operand of the AVX-512 shifts by a
// count for an uninitialised read (at -O2 with the sanitizers).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {
template <bool k16, eLineGainKind kKind>
QLN_GO_AVX512 void LineGainGroupsAVX512(const tCameraSamples& in, const tDither& d, const tLineGain& gain,
                                        size_t groups, uint16_t* out) {
    const tLanePatterns lanes(gain, in.colours);
    tGroupWalk walk(d, in.first, !k16);
    const uint16_t* words = reinterpret_cast<const uint16_t*>(in.line) + in.first;
    const uint8_t* bytes = in.line + in.first;
    const __m512i zero = _mm512_setzero_si512(), limit = _mm512_set1_epi16(32640), pedestal = _mm512_set1_epi16(1280);
    size_t k = 0;
    for (; k + 32 <= groups; k += 32) {
        // Four groups move the slot on by 4 * 2 mod 3 = 2, so the row is picked once for the first
        // group; its 32 lanes already continue the colour order through the other three.
        const int p = walk.slot;
        __m512i a;
        if constexpr (k16) {
            a = _mm512_srli_epi16(_mm512_loadu_si512(words + k), 2);
            // No noise is read for 16-bit input, but the slot still has to advance by four groups.
            for (int i = 0; i < 4; ++i) walk.Next();
        } else {
            const __m512i x = _mm512_slli_epi16(
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k))), 6);
            // Each group's run goes into its own 128-bit quarter, in sample order, with one Next()
            // after each. This works with or without a dither cycle, since Run() hides the
            // difference.
            __m512i noise = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.Run())));
            walk.Next();
            noise = _mm512_inserti32x4(noise, _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.Run())), 1);
            walk.Next();
            noise = _mm512_inserti32x4(noise, _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.Run())), 2);
            walk.Next();
            noise = _mm512_inserti32x4(noise, _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.Run())), 3);
            walk.Next();
            a = _mm512_adds_epi16(x, noise);
        }
        const __m512i o = _mm512_load_si512(lanes.o[p]);
        const __m512i g = _mm512_load_si512(lanes.g[p]);
        __m512i v = _mm512_subs_epi16(a, o);
        if constexpr (kKind == eAroundBlack)
            v = _mm512_max_epi16(v, zero);
        const __m512i lo = _mm512_mullo_epi16(v, g), hi = _mm512_mulhi_epi16(v, g);
        // Unpack and pack both work within 128-bit quarters, so the interleaving is undone and the
        // lanes return in sample order. The pack saturates, as in MulShift13.
        __m512i r = _mm512_packs_epi32(_mm512_srai_epi32(_mm512_unpacklo_epi16(lo, hi), 13),
                                       _mm512_srai_epi32(_mm512_unpackhi_epi16(lo, hi), 13));
        if constexpr (kKind == eKeepPedestal)
            r = _mm512_adds_epi16(r, pedestal);
        r = _mm512_min_epi16(_mm512_max_epi16(r, zero), limit);
        _mm512_storeu_si512(out + k, _mm512_slli_epi16(r, 1));
    }
    for (; k < groups; k += 8) {  // at most three groups of eight left
        __m128i a;
        if constexpr (k16)
            a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k)), 2);
        else
            a = _mm_adds_epi16(_mm_slli_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k))), 6),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.Run())));
        const int p = walk.slot;
        walk.Next();
        StoreLimited(LineGainLanes(a, Load8(lanes.o[p]), Load8(lanes.g[p]), kKind), out + k);
    }
}
}  // namespace

// Needs a processor with AVX-512F and the word instructions, which BestLineGainForm tests for.
QLN_GO_AVX512 void LineGainAVX512(const tCameraSamples& in, const tDither& d, const tLineGain& gain, uint16_t* out) {
    const size_t groups = GroupEnd(in.n);
    if (in.is16Bit)
        gain.kind == eAroundBlack ? LineGainGroupsAVX512<true, eAroundBlack>(in, d, gain, groups, out)
                                  : LineGainGroupsAVX512<true, eKeepPedestal>(in, d, gain, groups, out);
    else
        gain.kind == eAroundBlack ? LineGainGroupsAVX512<false, eAroundBlack>(in, d, gain, groups, out)
                                  : LineGainGroupsAVX512<false, eKeepPedestal>(in, d, gain, groups, out);
    LineGainSingles(in, d, gain, groups, out);
}
#pragma GCC diagnostic pop

// ------------------------------------------------------------ dither cycle
namespace {
// Position in the cycle of a walk from index position `at` and slot `slot`:
// the i with (parity + 8 i) mod 490 = at, i.e. i = 184 (at - parity) / 2
// mod 245 (4 * 184 = 1 mod 245), and 2 i mod 3 = slot.
int CyclePosition(int at, int slot) {
    const int parity = at % 2;
    const int j = 184 * ((at - parity) / 2) % 245;
    for (int m = 0; m < 3; ++m)
        if ((2 * (j + 245 * m)) % 3 == slot)
            return j + 245 * m;
    return j;  // not reached: 2 i mod 3 takes every value once over m
}
}  // namespace

// Copies the noise runs in the order a walk visits them, so that consecutive groups need no table
// lookup. The cycle keeps just the two source addresses, and tGroupWalk recognises it by them: if
// the contents change in place, the cycle has to be made again. Walks started earlier must not be
// used after a rebuild, as the storage may move.
void MakeDitherCycle(const int16_t* table, const int32_t* indices, tDitherCycle& cycle) {
    cycle.table = table;
    cycle.indices = indices;
    // A step of 8 never changes whether the index position is odd or even, so the 490 positions
    // fall into two separate cycles of 245. Combined with the three slots, each repeats after 735
    // groups.
    for (int parity = 0; parity < 2; ++parity) {
        std::vector<int16_t>& runs = cycle.runs[parity];
        runs.assign(static_cast<size_t>(tDitherCycle::kGroups + tDitherCycle::kExtra) * 8, 0);
        for (int i = 0; i < tDitherCycle::kGroups + tDitherCycle::kExtra; ++i) {
            // Runs from kGroups on repeat the first ones, so a load of several runs that starts
            // near the end continues as if the cycle had turned.
            const int k = i % tDitherCycle::kGroups;
            const int at = (parity + 8 * (k % 245)) % 490;
            // Same address as tGroupWalk::Run() without a cycle: the table place for this index
            // position, moved on by the colour slot, which after k groups is 2 * k mod 3.
            const int16_t* run = table + indices[at] + (2 * k) % 3;
            std::copy(run, run + 8, runs.begin() + static_cast<std::ptrdiff_t>(8 * i));
        }
    }
}

const int16_t* tDitherCycle::Begin(size_t s, int64_t start) const {
    // Only whether the position is odd or even matters here. As in tGroupWalk, s + start must not
    // be negative.
    const int at = static_cast<int>((static_cast<int64_t>(s) + start) % 490);
    return runs[at % 2].data();
}

// Gives the run for the group starting at sample s. It points into the cycle's own storage and
// stays valid only until that is rebuilt.
const int16_t* tDitherCycle::First(size_t s, int64_t start) const {
    const int at = static_cast<int>((static_cast<int64_t>(s) + start) % 490);
    return Begin(s, start) + 8 * CyclePosition(at, static_cast<int>(s % 3));
}

// Tries the widest form first. SSE2 is the last resort and is chosen without a test of the
// processor.
tLineGainForm BestLineGainForm() {
    if (HostHasAVX512BW())
        return LineGainAVX512;
    if (HostHasAVX2())
        return LineGainAVX2;
    return LineGainSSE2;
}

void LineGainVector(const tCameraSamples& in, const tDither& d, const tLineGain& gain, uint16_t* out) {
    // The processor is examined on the first call only; later calls, from other threads too, reuse
    // the stored pointer.
    static const tLineGainForm best = BestLineGainForm();
    best(in, d, gain, out);
}

// ------------------------------------------------------------ pass-through
void PassThroughNormal(const tCameraSamples& in, const tDither& d, uint16_t* out) {
    // The group end matters just for 8-bit input, where it decides whether the noise comes from
    // the group's run or from d.At; 16-bit samples are only limited.
    const size_t groups = GroupEnd(in.n);
    for (size_t k = 0; k < in.n; ++k) {
        int v;
        if (in.is16Bit)
            v = in.Sample(k);
        else if (k < groups)
            v = Sat16(in.Sample(k) * 64 + d.Run(in.first + k - k % 8)[k % 8]) * 4;
        else
            v = (in.Sample(k) * 64 + d.At(in.first + k)) * 4;
        out[k] = static_cast<uint16_t>(std::clamp(v, 0, 65280));
    }
}

__attribute__((target("sse2"))) void PassThroughSSE2(const tCameraSamples& in, const tDither& d, uint16_t* out) {
    if (in.is16Bit) {
        const size_t groups = GroupEnd(in.n);
        // SSE2 has a signed 16-bit minimum but no unsigned one. Flipping the top bit shifts both
        // operands by 32768 and keeps their order: 65535 turns into 32767, is held at 65280 -
        // 32768 = 32512, and flips back to 65280, while 100 comes back unchanged.
        const __m128i top = _mm_set1_epi16(static_cast<int16_t>(65280 - 32768)), bias = _mm_set1_epi16(-32768);
        const uint16_t* src = reinterpret_cast<const uint16_t*>(in.line) + in.first;
        for (size_t k = 0; k < groups; k += 8) {
            // unsigned minimum through the signed one
            __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)), bias);
            x = _mm_xor_si128(_mm_min_epi16(x, top), bias);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), x);
        }
        for (size_t k = groups; k < in.n; ++k) out[k] = static_cast<uint16_t>(std::min(in.Sample(k), 65280));
        return;
    }
    const size_t groups = GroupEnd(in.n);
    for (size_t k = 0; k < groups; k += 8) {
        // (x * 64 + noise) saturated, then * 4 limited to 0 ... 65280: the same as
        // min(max(v, 0), 16320) * 4.
        __m128i v = LoadScaled(in, d, k, 2);
        // The upper limit is 65280 / 4, so the shift by 2 afterwards cannot overflow the unsigned
        // word.
        v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(16320));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_slli_epi16(v, 2));
    }
    for (size_t k = groups; k < in.n; ++k)
        out[k] = static_cast<uint16_t>(std::clamp((in.Sample(k) * 64 + d.At(in.first + k)) * 4, 0, 65280));
}

// ------------------------------------------------------------ pixel gain/offset
void MakePixelWords(const tPixelCalibration& c, bool is16Bit, size_t n, uint16_t* gainWords, uint16_t* groupOffsets) {
    // One more than c.shift because 16-bit samples are halved before the offset is subtracted. At
    // 16 the whole word is shifted out, hence the offset of 0.
    const int oShift = std::min(c.shift + 1, 16);
    for (size_t k = 0; k < n; ++k) {
        gainWords[k] = static_cast<uint16_t>(c.gainHigh[k] << 8 | c.gainLow[k]);
        const int word = c.offsetHigh[k] << 8 | c.offsetLow[k];
        groupOffsets[k] = static_cast<uint16_t>(is16Bit ? (oShift >= 16 ? 0 : word >> oShift) : c.offsetHigh[k]);
    }
}

void PixelGainOffsetNormal(const tCameraSamples& in, const tPixelCalibration& c, uint16_t* out) {
    // The singles take the unhalved sample and the full offset word, so here too the group
    // boundary affects the result and must agree with the vector forms.
    const size_t groups = GroupEnd(in.n);
    const int oShift = std::min(c.shift + 1, 16);
    for (size_t k = 0; k < groups; ++k) {
        int a, o, r;
        if (in.is16Bit) {
            a = in.Sample(k) >> 1;
            const int word = c.offsetHigh[k] << 8 | c.offsetLow[k];
            o = oShift >= 16 ? 0 : word >> oShift;
            r = 12;
        } else {
            // 8-bit samples are raised to the offset's scale rather than the offset lowered, and
            // only the high offset byte takes part. For x = 100, shift = 1, offsetHigh = 20 and
            // gain 4096: (200 - 20) * 4096 >> 6 = 11520, doubled 23040, which equals (100 * 256 -
            // 20 * 256 / 2) on the 16-bit scale.
            a = in.Sample(k) << c.shift;
            o = c.offsetHigh[k];
            r = c.shift + 5;
        }
        const uint32_t v = static_cast<uint32_t>(std::max(Sat16(a - o), 0));
        // v is at most 32767 and the gain at most 65535, so the product stays below 2^31 and needs
        // no wider type.
        const uint32_t p = std::min<uint32_t>(std::min<uint32_t>((v * GainWord(c, k)) >> r, 32767), 32640);
        out[k] = static_cast<uint16_t>(p * 2);
    }
    PixelSingles(in, c, groups, out);
}

namespace {
// Eight samples of the pixel gain/offset; the calibration words come in as
// 16-bit lanes (high byte * 256 + low byte).
__attribute__((target("sse2"))) inline __m128i GroupOffset(__m128i offsetWord, bool is16, __m128i oShift) {
    // A shift count of 16 clears the lanes, which gives the zero offset the plain form sets
    // explicitly. For 8-bit input the shift by 8 keeps the high byte alone.
    return is16 ? _mm_srl_epi16(offsetWord, oShift) : _mm_srli_epi16(offsetWord, 8);
}
__attribute__((target("sse2"))) inline __m128i PixelLanes(__m128i a, __m128i o, __m128i gainWord, int r, int gainShift) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_max_epi16(_mm_subs_epi16(a, o), zero);
    __m128i g = gainWord;
    // Doubling with saturation, once for each step of gainShift, holds the gain at 65535 as
    // GainWord does; a plain shift would drop the upper bits.
    for (int b = 0; b < gainShift; ++b) g = _mm_adds_epu16(g, g);
    const __m128i lo = _mm_mullo_epi16(v, g), hi = _mm_mulhi_epu16(v, g);  // v * g < 2^31
    const __m128i limit = _mm_set1_epi16(32640);
    if (r >= 9) {
        // (hi << (16 - r)) | (lo >> r) with hi held at 32640 >> (16 - r): 32640
        // is a multiple of 2^(16 - r) here, so every result above the limit
        // still reaches it.
        const __m128i held = _mm_min_epi16(hi, _mm_set1_epi16(static_cast<int16_t>(32640 >> (16 - r))));
        const __m128i p = _mm_or_si128(_mm_sll_epi16(held, _mm_cvtsi32_si128(16 - r)), _mm_srl_epi16(lo, _mm_cvtsi32_si128(r)));
        return _mm_min_epi16(p, limit);
    }
    // Reached for 8-bit input with a shift of 3 or less. 32640 is then no longer a multiple of
    // 2^(16 - r), so the products are shifted as full 32-bit values and packed.
    const __m128i shift = _mm_cvtsi32_si128(r);
    const __m128i p0 = _mm_srl_epi32(_mm_unpacklo_epi16(lo, hi), shift);
    const __m128i p1 = _mm_srl_epi32(_mm_unpackhi_epi16(lo, hi), shift);
    return _mm_min_epi16(_mm_packs_epi32(p0, p1), limit);  // both halves are positive
}
}  // namespace

__attribute__((target("sse2"))) void PixelGainOffsetSSE2(const tCameraSamples& in, const tPixelCalibration& c,
                                                         uint16_t* out) {
    const size_t groups = GroupEnd(in.n);
    const __m128i zero = _mm_setzero_si128();
    const __m128i oShift = _mm_cvtsi32_si128(std::min(c.shift + 1, 16));
    const int r = in.is16Bit ? 12 : c.shift + 5;
    const __m128i aShift = _mm_cvtsi32_si128(c.shift);
    auto load16 = [](const uint8_t* p, size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    const uint16_t* words = reinterpret_cast<const uint16_t*>(in.line) + in.first;
    const uint8_t* bytes = in.line + in.first;
    size_t k = 0;
    // With both word lines present the bytes need no joining. The singles still read the byte
    // lines, so those have to be valid as well.
    if (c.gainWords && c.groupOffsets) {
        for (; k < groups; k += 8) {
            const __m128i a = in.is16Bit ? _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k)), 1)
                                         : _mm_sll_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)), zero), aShift);
            const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.groupOffsets + k));
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.gainWords + k));
            const __m128i p = PixelLanes(a, o, g, r, c.gainShift);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_slli_epi16(p, 1));
        }
        PixelSingles(in, c, groups, out);
        return;
    }
    // Two groups at a time while both are groups (at least nine samples
    // remain after the first): the same values as one group at a time.
    for (; k + 16 <= groups; k += 16) {
        // Sixteen bytes of each calibration line are loaded once and split into two groups by the
        // low and high unpack. Low byte first and high byte second in the unpack makes high * 256
        // + low in each lane.
        const __m128i gh = load16(c.gainHigh, k), gl = load16(c.gainLow, k);
        const __m128i oh = load16(c.offsetHigh, k), ol = load16(c.offsetLow, k);
        __m128i a0, a1;
        if (in.is16Bit) {
            a0 = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k)), 1);
            a1 = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k + 8)), 1);
        } else {
            const __m128i x = load16(bytes, k);
            a0 = _mm_sll_epi16(_mm_unpacklo_epi8(x, zero), aShift);
            a1 = _mm_sll_epi16(_mm_unpackhi_epi8(x, zero), aShift);
        }
        const __m128i p0 = PixelLanes(a0, GroupOffset(_mm_unpacklo_epi8(ol, oh), in.is16Bit, oShift),
                                      _mm_unpacklo_epi8(gl, gh), r, c.gainShift);
        const __m128i p1 = PixelLanes(a1, GroupOffset(_mm_unpackhi_epi8(ol, oh), in.is16Bit, oShift),
                                      _mm_unpackhi_epi8(gl, gh), r, c.gainShift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_slli_epi16(p0, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), _mm_slli_epi16(p1, 1));
    }
    // The last group loads eight bytes at a time, because only one further sample is certain to
    // follow it.
    auto load8 = [](const uint8_t* p, size_t k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k)); };
    for (; k < groups; k += 8) {
        const __m128i a = in.is16Bit ? _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k)), 1)
                                     : _mm_sll_epi16(_mm_unpacklo_epi8(load8(bytes, k), zero), aShift);
        const __m128i p =
            PixelLanes(a, GroupOffset(_mm_unpacklo_epi8(load8(c.offsetLow, k), load8(c.offsetHigh, k)), in.is16Bit, oShift),
                       _mm_unpacklo_epi8(load8(c.gainLow, k), load8(c.gainHigh, k)), r, c.gainShift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_slli_epi16(p, 1));
    }
    PixelSingles(in, c, groups, out);
}

}  // namespace pipral::kernels

namespace pipral::kernels {

// ---- pixel gain/offset, AVX2 and AVX-512: the groups from the word lines
// made once per scan (without them the SSE2 form runs), sixteen or
// thirty-two samples a step while whole groups remain, then one group at a
// time.
namespace {
// One form per width, written out twice (the vector types cannot be template
// arguments across target attributes): the SSE2 group's arithmetic on wider
// lanes; unpack, shift and pack work within each 128-bit half, so the lane
// order comes back.
#define QLN_PIXEL_STEPS(NAME, TARGET, V, P, LOADW, LOADB, STORE, STEP)                                              \
    TARGET size_t NAME(const tCameraSamples& in, const tPixelCalibration& c, size_t groups, uint16_t* out) {          \
        const int r = in.is16Bit ? 12 : c.shift + 5;                                                                 \
        const uint16_t* words = reinterpret_cast<const uint16_t*>(in.line) + in.first;                               \
        const uint8_t* bytes = in.line + in.first;                                                                   \
        const V zero = P##_setzero_si##STEP(), limit = P##_set1_epi16(32640);                                    \
        const V held = P##_set1_epi16(static_cast<int16_t>(r >= 9 ? 32640 >> (16 - r) : 0));                        \
        const __m128i up = _mm_cvtsi32_si128(16 - r), down = _mm_cvtsi32_si128(r), aShift = _mm_cvtsi32_si128(c.shift); \
        constexpr size_t kStep = sizeof(V) / 2;                                                                      \
        size_t k = 0;                                                                                                \
        for (; k + kStep <= groups; k += kStep) {                                                                    \
            const V a = in.is16Bit ? P##_srli_epi16(LOADW(words + k), 1) : P##_sll_epi16(LOADB(bytes + k), aShift);   \
            const V v = P##_max_epi16(P##_subs_epi16(a, LOADW(c.groupOffsets + k)), zero);                           \
            V g = LOADW(c.gainWords + k);                                                                            \
            for (int b = 0; b < c.gainShift; ++b) g = P##_adds_epu16(g, g);                                          \
            const V lo = P##_mullo_epi16(v, g), hi = P##_mulhi_epu16(v, g);                                          \
            V p;                                                                                                     \
            if (r >= 9) {                                                                                            \
                p = P##_or_si##STEP(P##_sll_epi16(P##_min_epi16(hi, held), up), P##_srl_epi16(lo, down));         \
            } else {                                                                                                 \
                p = P##_packs_epi32(P##_srl_epi32(P##_unpacklo_epi16(lo, hi), down),                                 \
                                    P##_srl_epi32(P##_unpackhi_epi16(lo, hi), down));                                \
            }                                                                                                        \
            STORE(out + k, P##_slli_epi16(P##_min_epi16(p, limit), 1));                                              \
        }                                                                                                            \
        return k;                                                                                                    \
    }
// The load and store macros hide the differences between the two widths. The byte loads widen with
// zeros across the whole register, so the samples are in order before the arithmetic begins.
#define QLN_LOADW256(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define QLN_LOADB256(p) _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))
#define QLN_STORE256(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
#define QLN_LOADW512(p) _mm512_loadu_si512(p)
#define QLN_LOADB512(p) _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)))
#define QLN_STORE512(p, v) _mm512_storeu_si512(p, v)
// The function made here reads the word lines without checking them and returns how many samples
// it has done, a multiple of its step and never more than `groups`. Its caller must test the
// pointers first and finish the line.
QLN_PIXEL_STEPS(PixelStepsAVX2, QLN_GO_AVX2, __m256i, _mm256, QLN_LOADW256, QLN_LOADB256, QLN_STORE256, 256)
// As for the line gain above.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
QLN_PIXEL_STEPS(PixelStepsAVX512, QLN_GO_AVX512, __m512i, _mm512, QLN_LOADW512, QLN_LOADB512, QLN_STORE512, 512)
#pragma GCC diagnostic pop
#undef QLN_PIXEL_STEPS
// The groups of eight from `k` on (the word lines given), then the singles.
void PixelRest(const tCameraSamples& in, const tPixelCalibration& c, size_t k, size_t groups, uint16_t* out) {
    // Passes on a view of the line that starts at k. As k is a multiple of eight, the shorter line
    // splits into groups and singles at the same sample: with n = 45 the groups end at 40; after
    // 32 samples, 13 are left, giving one group of 8 and five singles.
    tCameraSamples rest = in;
    rest.first += k;
    rest.n -= k;
    tPixelCalibration shifted = c;
    // All six lines move together: the groups read the words and the singles the bytes. The word
    // pointers must not be null here, since they are moved without a test.
    shifted.gainHigh += k;
    shifted.gainLow += k;
    shifted.offsetHigh += k;
    shifted.offsetLow += k;
    shifted.gainWords += k;
    shifted.groupOffsets += k;
    // The end of the groups follows again from the shortened length, so the argument is not
    // needed.
    static_cast<void>(groups);
    PixelGainOffsetSSE2(rest, shifted, out + k);
}
}  // namespace

void PixelGainOffsetAVX2(const tCameraSamples& in, const tPixelCalibration& c, uint16_t* out) {
    // Without the word lines the whole line goes to the SSE2 form, which can join the bytes
    // itself.
    if (!c.gainWords || !c.groupOffsets)
        return PixelGainOffsetSSE2(in, c, out);
    const size_t groups = GroupEnd(in.n);
    const size_t k = PixelStepsAVX2(in, c, groups, out);
    PixelRest(in, c, k, groups, out);
}

void PixelGainOffsetAVX512(const tCameraSamples& in, const tPixelCalibration& c, uint16_t* out) {
    if (!c.gainWords || !c.groupOffsets)
        return PixelGainOffsetSSE2(in, c, out);
    const size_t groups = GroupEnd(in.n);
    // Takes thirty-two samples at a time, so up to three groups of eight can be left for PixelRest
    // besides the singles.
    const size_t k = PixelStepsAVX512(in, c, groups, out);
    PixelRest(in, c, k, groups, out);
}

// The returned forms take the same arguments and all accept calibration without word lines, so a
// caller need not know which one was chosen.
tPixelGainOffsetForm BestPixelGainOffsetForm() {
    if (HostHasAVX512BW())
        return PixelGainOffsetAVX512;
    if (HostHasAVX2())
        return PixelGainOffsetAVX2;
    return PixelGainOffsetSSE2;
}

void PixelGainOffsetVector(const tCameraSamples& in, const tPixelCalibration& c, uint16_t* out) {
    // Chosen once and kept for the life of the program, as in LineGainVector.
    static const tPixelGainOffsetForm best = BestPixelGainOffsetForm();
    best(in, c, out);
}

}  // namespace pipral::kernels
