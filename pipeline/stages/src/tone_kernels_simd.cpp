// Vector forms of the tone stages' per-line work (SSE2 and SSE4.1, each
// function compiled for its own instruction set, chosen by the caller).
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

#include "pipeline/stages/kernels.h"
#include "pipeline/stages/tone_kernels.h"

namespace pipral::kernels {

// Processes lines of 16-bit samples in four ways: a 3x3 colour matrix, a gain running from a left
// to a right value, the upper byte of each sample, and a clamp between two limits. The vector
// loops take whole groups and hand the rest to the plain form, except in the gain ramp, which
// finishes its last one to eight samples itself with the right gain. The functions ending in Best
// ask the processor once, keep the answer in a static and pass the line on. The others test
// nothing, so their instruction set has to be present before they are called. Apart from those
// static choices no state lasts from one line to the next.
#define QLN_SSE2 __attribute__((target("sse2")))
#define QLN_SSE41 __attribute__((target("sse4.1")))

// ---------------------------------------------------------------- colour space
QLN_SSE2 void Csc16SSE2(const uint16_t* in, uint16_t* out, size_t pixels, const tCscMatrix& m) {
    // The matrix is laid out for multiply-add: each 32-bit lane of m1 holds the first two
    // coefficients of one row, and the same lane of m2 the third beside a zero. Adding the two
    // products gives the three row sums in lanes 0 to 2; lane 3 stays 0.
    const __m128i m1 = _mm_setr_epi16(m[0], m[1], m[3], m[4], m[6], m[7], 0, 0);
    const __m128i m2 = _mm_setr_epi16(m[2], 0, m[5], 0, m[8], 0, 0, 0);
    const __m128i round = _mm_set1_epi32(128), zero = _mm_setzero_si128();
    size_t p = 0;
    for (; pixels - p >= 8; p += 8) {
        // The group of eight only sets the loop's stride: each pixel is worked out alone, and its
        // three samples are read before its output is written, so in and out may be the same line.
        for (size_t k = 0; k < 8; ++k) {
            const uint16_t* s = in + 3 * (p + k);
            // Multiply-add takes signed 16-bit factors, so samples are halved to fit 0 to 32767.
            // This drops the lowest bit.
            const short r = static_cast<short>(s[0] >> 1), g = static_cast<short>(s[1] >> 1),
                        b = static_cast<short>(s[2] >> 1);
            const __m128i rg = _mm_setr_epi16(r, g, r, g, r, g, 0, 0);
            const __m128i bb = _mm_setr_epi16(b, 0, b, 0, b, 0, 0, 0);
            __m128i sum = _mm_add_epi32(_mm_madd_epi16(rg, m1), _mm_madd_epi16(bb, m2));
            // Coefficients count in 1/256. The doubling and the shift by 9 together divide by 256,
            // still on the halved scale. With 256 as a row's only coefficient, sample 1001 becomes
            // 500, the sum 128000, doubled and rounded 256128, shifted 500, and the output 1000.
            sum = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(sum, 1), round), 9);
            // The pack saturates at 32767 and the maximum lifts negative sums to 0 before the
            // final doubling, so results are even and lie between 0 and 65534. The SSE4.1 form
            // keeps the lowest bit and can differ from this one.
            const __m128i r16 = _mm_slli_epi16(_mm_max_epi16(_mm_packs_epi32(sum, sum), zero), 1);
            uint16_t* d = out + 3 * (p + k);
            d[0] = static_cast<uint16_t>(_mm_extract_epi16(r16, 0));
            d[1] = static_cast<uint16_t>(_mm_extract_epi16(r16, 1));
            d[2] = static_cast<uint16_t>(_mm_extract_epi16(r16, 2));
        }
    }
    // p counts pixels, hence the factor 3 on both pointers. Zero to seven pixels remain here.
    Csc16Normal(in + 3 * p, out + 3 * p, pixels - p, m);
}

// Each step loads all 24 samples before it stores any, so a line can be converted in place. Only
// the group of eight is reordered; the stores undo the order.
QLN_SSE41 void Csc16SSE41(const uint16_t* in, uint16_t* out, size_t pixels, const tCscMatrix& m) {
    // Eight pixels a step. Three loads of 8 samples are blended into one
    // vector per colour (the pixels in the order 0 3 6 1 4 7 2 5; green and
    // blue rotated into that order), the samples taken as signed (v - 32768)
    // for 16-bit multiply-adds, and the row's 32768 * (sum of its
    // coefficients) added back, so every product and sum is exact.
    __m128i pairs[3], blue[3], offset[3];
    for (int r = 0; r < 3; ++r) {
        const auto k = static_cast<size_t>(3 * r);
        // The cast to uint16_t keeps the sign bits of a negative first coefficient from spilling
        // into the upper half, where the second coefficient belongs.
        pairs[r] = _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(m[k])) |
                                  (static_cast<int>(static_cast<uint16_t>(m[k + 1])) << 16));
        blue[r] = _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(m[k + 2])));
        // The 128 rounds to nearest for the later shift by 8. With 256 as the only coefficient and
        // sample 1000, the product is (1000 - 32768) * 256 = -8132608; adding 8388608 + 128 gives
        // 256128, which shifts down to 1000. The three coefficients must total less than 65536, or
        // this int product overflows.
        offset[r] = _mm_set1_epi32(32768 * (m[k] + m[k + 1] + m[k + 2]) + 128);
    }
    // Flipping the top bit of an unsigned sample is the same as subtracting 32768 and reading the
    // result as signed.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000)), zero = _mm_setzero_si128();
    size_t p = 0;
    for (; pixels - p >= 8; p += 8) {
        const auto* s = reinterpret_cast<const __m128i*>(in + 3 * p);
        const __m128i v0 = _mm_loadu_si128(s), v1 = _mm_loadu_si128(s + 1), v2 = _mm_loadu_si128(s + 2);
        // A set mask bit takes that lane from the second operand. Red sits in lanes 0, 3, 6 of v0,
        // lanes 1, 4, 7 of v1 (0x92) and lanes 2, 5 of v2 (0x24), so the blends never collide.
        const __m128i R = _mm_xor_si128(_mm_blend_epi16(_mm_blend_epi16(v0, v1, 0x92), v2, 0x24), flip);
        __m128i G = _mm_blend_epi16(_mm_blend_epi16(v0, v1, 0x24), v2, 0x49);
        __m128i B = _mm_blend_epi16(_mm_blend_epi16(v0, v1, 0x49), v2, 0x92);
        // Green leaves the blends as pixels 5 0 3 6 1 4 7 2, and one lane of rotation brings pixel
        // 0 to the front. Blue starts as 2 5 0 3 6 1 4 7 and needs two lanes. Without this the
        // multiply-adds would mix colours of different pixels.
        G = _mm_xor_si128(_mm_alignr_epi8(G, G, 2), flip);
        B = _mm_xor_si128(_mm_alignr_epi8(B, B, 4), flip);
        const __m128i rgLo = _mm_unpacklo_epi16(R, G), rgHi = _mm_unpackhi_epi16(R, G);
        // Blue has no partner colour, so it is paired with zeros. These are put in after the flip,
        // which would otherwise turn them into -32768.
        const __m128i bLo = _mm_unpacklo_epi16(B, zero), bHi = _mm_unpackhi_epi16(B, zero);
        __m128i o[3];
        for (int r = 0; r < 3; ++r) {
            const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rgLo, pairs[r]), _mm_madd_epi16(bLo, blue[r])), offset[r]);
            const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rgHi, pairs[r]), _mm_madd_epi16(bHi, blue[r])), offset[r]);
            // The unsigned pack does the clamping: negative results become 0 and those above 65535
            // become 65535. It also rejoins the low and high halves in the order in which the
            // unpacks split them.
            o[r] = _mm_packus_epi32(_mm_srai_epi32(lo, 8), _mm_srai_epi32(hi, 8));
        }
        // Rotating by 14 and 12 bytes reverses the earlier rotations by 2 and 4, so that the same
        // three pairs of masks interleave the colours again.
        const __m128i oG = _mm_alignr_epi8(o[1], o[1], 14), oB = _mm_alignr_epi8(o[2], o[2], 12);
        auto* d = reinterpret_cast<__m128i*>(out + 3 * p);
        _mm_storeu_si128(d, _mm_blend_epi16(_mm_blend_epi16(o[0], oG, 0x92), oB, 0x24));
        _mm_storeu_si128(d + 1, _mm_blend_epi16(_mm_blend_epi16(o[0], oG, 0x24), oB, 0x49));
        _mm_storeu_si128(d + 2, _mm_blend_epi16(_mm_blend_epi16(o[0], oG, 0x49), oB, 0x92));
    }
    Csc16Normal(in + 3 * p, out + 3 * p, pixels - p, m);
}

namespace {
// The SSE4.1 steps on two groups of eight pixels at once (one per 128-bit half).
__attribute__((target("avx2"))) size_t Csc16AVX2Groups(const uint16_t* in, uint16_t* out, size_t pixels,
                                                        const tCscMatrix& m) {
    // Returns how many pixels were converted, a multiple of 16. The rest of the line is untouched
    // and left to the caller.
    __m256i pairs[3], blue[3], offset[3];
    for (int r = 0; r < 3; ++r) {
        const auto k = static_cast<size_t>(3 * r);
        pairs[r] = _mm256_set1_epi32(static_cast<int>(static_cast<uint16_t>(m[k])) |
                                     (static_cast<int>(static_cast<uint16_t>(m[k + 1])) << 16));
        blue[r] = _mm256_set1_epi32(static_cast<int>(static_cast<uint16_t>(m[k + 2])));
        offset[r] = _mm256_set1_epi32(32768 * (m[k] + m[k + 1] + m[k + 2]) + 128);
    }
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000)), zero = _mm256_setzero_si256();
    size_t p = 0;
    for (; pixels - p >= 16; p += 16) {
        // Group A (pixels p ... p + 7) in the low halves, group B in the high ones.
        // Each 128-bit load goes straight into its half (no lane shuffles).
        const auto* s = reinterpret_cast<const __m128i*>(in + 3 * p);
        // The 256-bit blends, rotations, unpacks and packs work within each 128-bit half. Each
        // half therefore has to hold one complete group: vectors 0, 1, 2 for A and 3, 4, 5 for B.
        const __m256i v0 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(s)), _mm_loadu_si128(s + 3), 1);
        const __m256i v1 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(s + 1)), _mm_loadu_si128(s + 4), 1);
        const __m256i v2 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(s + 2)), _mm_loadu_si128(s + 5), 1);
        const __m256i R = _mm256_xor_si256(_mm256_blend_epi16(_mm256_blend_epi16(v0, v1, 0x92), v2, 0x24), flip);
        __m256i G = _mm256_blend_epi16(_mm256_blend_epi16(v0, v1, 0x24), v2, 0x49);
        __m256i B = _mm256_blend_epi16(_mm256_blend_epi16(v0, v1, 0x49), v2, 0x92);
        G = _mm256_xor_si256(_mm256_alignr_epi8(G, G, 2), flip);
        B = _mm256_xor_si256(_mm256_alignr_epi8(B, B, 4), flip);
        const __m256i rgLo = _mm256_unpacklo_epi16(R, G), rgHi = _mm256_unpackhi_epi16(R, G);
        const __m256i bLo = _mm256_unpacklo_epi16(B, zero), bHi = _mm256_unpackhi_epi16(B, zero);
        __m256i o[3];
        for (int r = 0; r < 3; ++r) {
            const __m256i lo = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(rgLo, pairs[r]), _mm256_madd_epi16(bLo, blue[r])), offset[r]);
            const __m256i hi = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(rgHi, pairs[r]), _mm256_madd_epi16(bHi, blue[r])), offset[r]);
            o[r] = _mm256_packus_epi32(_mm256_srai_epi32(lo, 8), _mm256_srai_epi32(hi, 8));
        }
        const __m256i oG = _mm256_alignr_epi8(o[1], o[1], 14), oB = _mm256_alignr_epi8(o[2], o[2], 12);
        const __m256i w0 = _mm256_blend_epi16(_mm256_blend_epi16(o[0], oG, 0x92), oB, 0x24);
        const __m256i w1 = _mm256_blend_epi16(_mm256_blend_epi16(o[0], oG, 0x24), oB, 0x49);
        const __m256i w2 = _mm256_blend_epi16(_mm256_blend_epi16(o[0], oG, 0x49), oB, 0x92);
        auto* d = reinterpret_cast<__m128i*>(out + 3 * p);
        // All low halves belong to group A and go out first; the high halves follow as vectors 3
        // to 5. Storing w0 whole would put B's first vector where A's second belongs.
        _mm_storeu_si128(d, _mm256_castsi256_si128(w0));
        _mm_storeu_si128(d + 1, _mm256_castsi256_si128(w1));
        _mm_storeu_si128(d + 2, _mm256_castsi256_si128(w2));
        _mm_storeu_si128(d + 3, _mm256_extracti128_si256(w0, 1));
        _mm_storeu_si128(d + 4, _mm256_extracti128_si256(w1, 1));
        _mm_storeu_si128(d + 5, _mm256_extracti128_si256(w2, 1));
    }
    return p;
}
}  // namespace

// AVX2 takes the groups of 16, the SSE4.1 form a possible group of 8 and the plain form the last
// pixels. Only AVX2 is tested here, so the caller must already know that SSE4.1 is present.
void Csc16SSE41Best(const uint16_t* in, uint16_t* out, size_t pixels, const tCscMatrix& m) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    size_t p = 0;
    if (avx2) p = Csc16AVX2Groups(in, out, pixels, m);
    Csc16SSE41(in + 3 * p, out + 3 * p, pixels - p, m);
}

// ---------------------------------------------------------------- grey matching
QLN_SSE2 void ApplyGainRamp16SSE2(const uint16_t* v, uint16_t* out, int count, int colours, const tEdgeGains& gains) {
    // This guard also keeps the unsigned comparisons and divisions out of the picture: from here
    // on count is at least 1, and the tail always has a sample to write.
    if (count <= 0) return;
    const int channels = colours == 3 ? 3 : 1;
    int g[3], step[3], delta[3];
    int64_t err[3];
    for (int c = 0; c < channels; ++c) {
        // Entries 0 to 2 of the gains belong to the three colours, and entry 3 serves a line with
        // any other colour count.
        const int slot = channels == 3 ? c : 3;
        // Gains become integers with 14 fraction bits: 1.0 gives 16384.25, cut to 16384, and 0.5
        // gives 8192.
        const int gl = static_cast<int>(gains.left[slot] * 16383.75 + 0.5);
        const int gr = static_cast<int>(gains.right[slot] * 16383.75 + 0.5);
        g[c] = gl;
        // The gain follows the ramp by error counting, without a division per block. With 800
        // samples and a gain difference of 100, the error starts at 400, falls below 0 at the
        // fifth block and then at every eighth. The 99 vector blocks thus make 12 steps of 8, a
        // move of 96. A block makes at most one step. Starting at half of count centres the steps.
        err[c] = count / 2;
        step[c] = gl < gr ? 8 : -8;
        delta[c] = std::abs(gr - gl);
    }
    // Samples are halved in the loop, so 32640 here is the 65280 that the tail uses as its upper
    // limit.
    const __m128i ceiling = _mm_set1_epi16(32640);
    // The colour of lane k of a group starting at sample i is (i + k) % 3;
    // a group moves the phase on by 8 % 3 = 2, so no division per sample.
    static constexpr int kColourOf[3][8] = {
        {0, 1, 2, 0, 1, 2, 0, 1}, {1, 2, 0, 1, 2, 0, 1, 2}, {2, 0, 1, 2, 0, 1, 2, 0}};
    int phase = 0;
    int i = 0;
    // The gains move by one step every few blocks only: the gain vectors of
    // the three phases are built again only when a gain moved.
    __m128i byPhase[3] = {};
    bool moved = true;
    // Asking for 9 samples, not 8, always leaves one to eight for the tail, so the end of the line
    // gets exactly the right gain.
    for (; count - i >= 9; i += 8) {
        for (int c = 0; c < channels; ++c) {
            err[c] -= delta[c];
            if (err[c] < 0) {
                g[c] = std::clamp(g[c] + step[c], -32768, 32767);
                err[c] += count;
                moved = true;
            }
        }
        if (moved) {
            moved = false;
            if (channels == 1) {
                // A gain that has stepped below 0 counts as 0 here, while g itself keeps the
                // negative value so that the stepping goes on undisturbed.
                byPhase[0] = _mm_set1_epi16(static_cast<short>(std::max(g[0], 0)));
            } else {
                const short lanes[3] = {static_cast<short>(std::max(g[0], 0)), static_cast<short>(std::max(g[1], 0)),
                                        static_cast<short>(std::max(g[2], 0))};
                for (int k = 0; k < 3; ++k) {
                    const int* of = kColourOf[k];
                    byPhase[k] = _mm_setr_epi16(lanes[of[0]], lanes[of[1]], lanes[of[2]], lanes[of[3]], lanes[of[4]],
                                                lanes[of[5]], lanes[of[6]], lanes[of[7]]);
                }
            }
        }
        const __m128i gv = byPhase[phase];
        // Blocks start at samples 0, 8, 16 and 24, whose colours are 0, 2, 1 and 0 again, so the
        // phase counts down. It must move on for each block, whether or not a gain moved.
        if (channels != 1) phase = phase == 0 ? 2 : phase - 1;
        // Halving makes the sample fit the signed multiply. The low and high product halves are
        // then interleaved into full 32-bit products. For sample 40000 and gain 0.5: 20000 * 8192
        // = 163840000, shifted by 14 gives 10000, and doubling gives 20000.
        const __m128i h = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)), 1);
        const __m128i lo = _mm_mullo_epi16(h, gv), hi = _mm_mulhi_epi16(h, gv);
        const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 14);
        const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 14);
        // A product can pass 32767 after the shift, so the saturating pack has to come before the
        // 16-bit minimum; otherwise large values would wrap.
        const __m128i r = _mm_min_epi16(_mm_packs_epi32(p0, p1), ceiling);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_slli_epi16(r, 1));
    }
    // The tail multiplies the full sample in floating point and cuts the fraction, so unlike the
    // loop it can produce odd values.
    for (; i < count; ++i) {
        const int slot = channels == 3 ? i % 3 : 3;
        out[i] = static_cast<uint16_t>(std::clamp(v[i] * gains.right[slot], 0.0, 65280.0));
    }
}


// Two blocks of eight a step, each with its own gains: the bookkeeping of
// the SSE2 form block by block, the arithmetic on both blocks at once.
#define QLN_AVX2 __attribute__((target("avx2")))
namespace {
// The gains of consecutive blocks of eight samples (lanes in sample order),
// the plain form's steps with the state in registers: each channel's gain
// moves by 8 when its error falls below 0; the three lane orders of a colour
// line are rebuilt only when a gain moved and taken in turn.
template <int C>
struct tRampBlocks {
    // The error counting of the SSE2 form, one entry per channel. C is 3 for a colour line and 1
    // for any other.
    int g[C], step[C], delta[C];
    int64_t err[C];
    int count;
    // Valid for the current phase only while moved is false; Next turns the three round by one
    // place per call.
    __m128i now, next, after;  // the lanes of this block and of the two after it
    int phase = 0;
    bool moved = true;

    // moved starts as true, so the zero vectors set here are replaced in the first call of Next
    // before any of them is returned.
    QLN_AVX2 tRampBlocks(int samples, const tEdgeGains& gains) : count(samples) {
        for (int c = 0; c < C; ++c) {
            const int slot = C == 3 ? c : 3;
            const int gl = static_cast<int>(gains.left[slot] * 16383.75 + 0.5);
            const int gr = static_cast<int>(gains.right[slot] * 16383.75 + 0.5);
            g[c] = gl;
            err[c] = samples / 2;
            step[c] = gl < gr ? 8 : -8;
            delta[c] = std::abs(gr - gl);
        }
        now = next = after = _mm_setzero_si128();
    }
    // Gives the gains of the next eight samples and moves on. It has to be called exactly once per
    // block, in line order, since both the error and the colour phase advance with each call.
    QLN_AVX2 __m128i Next() {
        for (int c = 0; c < C; ++c) {
            err[c] -= delta[c];
            if (err[c] < 0) {
                g[c] = std::clamp(g[c] + step[c], -32768, 32767);
                err[c] += count;
                moved = true;
            }
        }
        if (moved) {
            moved = false;
            if constexpr (C == 1) {
                now = next = after = _mm_set1_epi16(static_cast<int16_t>(std::max(g[0], 0)));
            } else {
                const int16_t k0 = static_cast<int16_t>(std::max(g[0], 0)), k1 = static_cast<int16_t>(std::max(g[1], 0)),
                              k2 = static_cast<int16_t>(std::max(g[2], 0));
                // Lane orders by phase: 0 starts with colour 0, 1 with colour 1, 2 with colour 2.
                const __m128i p0 = _mm_setr_epi16(k0, k1, k2, k0, k1, k2, k0, k1);
                const __m128i p1 = _mm_setr_epi16(k1, k2, k0, k1, k2, k0, k1, k2);
                const __m128i p2 = _mm_setr_epi16(k2, k0, k1, k2, k0, k1, k2, k0);
                // The phases go 0, 2, 1, 0 ...
                now = phase == 0 ? p0 : phase == 2 ? p2 : p1;
                // The three are laid out from the current phase on, not from phase 0, because a
                // gain can move at any block. At phase 2, now is p2, next p1 and after p0.
                next = phase == 0 ? p2 : phase == 2 ? p1 : p0;
                after = phase == 0 ? p1 : phase == 2 ? p0 : p2;
            }
        }
        const __m128i lanes = now;
        if constexpr (C == 3) {
            // The vector just used goes to the back, as its lane order is due again three blocks
            // later. With one channel all three vectors are equal and no turning is needed.
            phase = phase == 0 ? 2 : phase - 1;
            now = next;
            next = after;
            after = lanes;
        }
        return lanes;
    }
};

// Cuts the line into the same blocks of eight as the SSE2 form and leaves the same one to eight
// samples to the tail, so both forms give equal results.
template <int C>
QLN_AVX2 void GainRamp16AVX2(const uint16_t* v, uint16_t* out, int count, const tEdgeGains& gains) {
    tRampBlocks<C> blocks(count, gains);
    const __m256i ceiling = _mm256_set1_epi16(32640);
    int i = 0;
    // Two blocks plus at least one sample must remain, which keeps the tail from being empty.
    for (; count - i >= 17; i += 16) {
        // Two separate statements fix the order. As arguments of one call, the two Next calls
        // could run in either order and swap the blocks' gains.
        const __m128i g0 = blocks.Next();
        const __m128i g1 = blocks.Next();
        const __m256i gv = _mm256_inserti128_si256(_mm256_castsi128_si256(g0), g1, 1);
        const __m256i h = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i)), 1);
        const __m256i lo = _mm256_mullo_epi16(h, gv), hi = _mm256_mulhi_epi16(h, gv);
        const __m256i p0 = _mm256_srai_epi32(_mm256_unpacklo_epi16(lo, hi), 14);
        const __m256i p1 = _mm256_srai_epi32(_mm256_unpackhi_epi16(lo, hi), 14);
        const __m256i r = _mm256_min_epi16(_mm256_packs_epi32(p0, p1), ceiling);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_slli_epi16(r, 1));
    }
    // At most 16 samples are left, so this runs once or not at all. It continues with the same
    // block state.
    for (; count - i >= 9; i += 8) {
        const __m128i gv = blocks.Next();
        const __m128i h = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)), 1);
        const __m128i lo = _mm_mullo_epi16(h, gv), hi = _mm_mulhi_epi16(h, gv);
        const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 14);
        const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 14);
        const __m128i r = _mm_min_epi16(_mm_packs_epi32(p0, p1), _mm_set1_epi16(32640));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_slli_epi16(r, 1));
    }
    for (; i < count; ++i) {
        const int slot = C == 3 ? i % 3 : 3;
        out[i] = static_cast<uint16_t>(std::clamp(v[i] * gains.right[slot], 0.0, 65280.0));
    }
}
}  // namespace

// The colour count becomes a template argument here, so the channel loops have a fixed length and
// the tests on C drop out of the inner loop.
QLN_AVX2 void ApplyGainRamp16AVX2(const uint16_t* v, uint16_t* out, int count, int colours, const tEdgeGains& gains) {
    if (count <= 0) return;
    if (colours == 3)
        GainRamp16AVX2<3>(v, out, count, gains);
    else
        GainRamp16AVX2<1>(v, out, count, gains);
}

// Falls back to SSE2 without a test, and both forms take any count, zero and negative included.
void ApplyGainRamp16Best(const uint16_t* in, uint16_t* out, int count, int colours, const tEdgeGains& gains) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        ApplyGainRamp16AVX2(in, out, count, colours, gains);
    else
        ApplyGainRamp16SSE2(in, out, count, colours, gains);
}


// ---------------------------------------------------------------- upper bytes
// Each step loads its samples before it stores their bytes: in place the
// stores stay behind what has been read.
QLN_SSE2 void UpperBytes16SSE2(const uint16_t* in, uint8_t* out, size_t n) {
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
        // After the shift each lane is 0 to 255, so the pack's saturation never changes a value.
        // The byte is cut, not rounded: 0x12FF gives 0x12.
        const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), 8);
        const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    UpperBytes16Normal(in + i, out + i, n - i);
}

QLN_AVX2 void UpperBytes16AVX2(const uint16_t* in, uint8_t* out, size_t n) {
    size_t i = 0;
    for (; n - i >= 32; i += 32) {
        const __m256i a = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), 8);
        const __m256i b = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 16)), 8);
        // the pack works per 128-bit half: a 0-7, b 0-7, a 8-15, b 8-15
        const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        // The permute swaps the two middle quarters, which puts the 32 bytes back into sample
        // order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), p);
    }
    UpperBytes16Normal(in + i, out + i, n - i);
}

// The 16-bit lane operations used below belong to AVX512BW; AVX512F alone does not have them.
#define QLN_TONE_AVX512 __attribute__((target("avx512f,avx512bw")))

// gcc 12 takes the undefined pass-through operand of the unmasked narrowing
// for an uninitialised read.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
QLN_TONE_AVX512 void UpperBytes16AVX512(const uint16_t* in, uint8_t* out, size_t n) {
    size_t i = 0;
    for (; n - i >= 64; i += 64) {
        const __m512i a = _mm512_srli_epi16(_mm512_loadu_si512(in + i), 8);
        const __m512i b = _mm512_srli_epi16(_mm512_loadu_si512(in + i + 32), 8);
        // This narrowing keeps the lanes in order across the whole register, so no permute is
        // needed as in the AVX2 form.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtepi16_epi8(a));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), _mm512_cvtepi16_epi8(b));
    }
    UpperBytes16Normal(in + i, out + i, n - i);
}
#pragma GCC diagnostic pop

// Tries the widest form first. The choice is made at the first call and kept, so later calls cost
// one indirect jump.
void UpperBytes16Best(const uint16_t* in, uint8_t* out, size_t n) {
    static const auto best = HostHasAVX512BW() ? UpperBytes16AVX512 : HostHasAVX2() ? UpperBytes16AVX2 : UpperBytes16SSE2;
    best(in, out, n);
}

// ---------------------------------------------------------------- clamped identity
namespace {
// The limits of `n` samples from the first of a pixel on.
void ClampPattern(uint16_t* low, uint16_t* high, size_t n, const tClampedIdentity limits[4], int colours) {
    // The pattern starts at colour 0 and can be repeated without a break only if n is a multiple
    // of 3. The callers pass three vectors' worth: 24, 48 or 96 samples.
    for (size_t k = 0; k < n; ++k) {
        const tClampedIdentity& c = limits[colours == 3 ? k % 3 : 3];
        low[k] = c.low;
        high[k] = c.high;
    }
}
// Lines that overlap without being the same take the plain steps.
bool PartlyOver(const uint16_t* in, const uint16_t* out, size_t samples) {
    // The addresses are compared as integers, because ordering pointers into different arrays is
    // not defined.
    const auto from = reinterpret_cast<uintptr_t>(in), to = reinterpret_cast<uintptr_t>(out);
    const uintptr_t bytes = samples * sizeof(uint16_t);
    // Both ranges are half open, so lines that only touch do not count. For 100 samples and out
    // four samples after in, the offset of 8 bytes is below 200 and the lines overlap. A vector
    // step would then store over samples that a later step still has to read.
    return from != to && from < to + bytes && to < from + bytes;
}
// A colour line is cut to whole pixels: 100 samples become 99, and the vector forms leave the last
// one unwritten. Other lines keep their full count.
size_t ClampedSamples(size_t samples, int colours) { return colours == 3 ? samples / 3 * 3 : samples; }
}  // namespace

// Three vectors a step, so that every step starts on a pixel.
QLN_SSE41 void ClampSamples16SSE41(const uint16_t* in, uint16_t* out, size_t samples, const tClampedIdentity limits[4],
                                   int colours) {
    constexpr size_t kWidth = 8, kStep = 3 * kWidth;
    if (PartlyOver(in, out, samples)) return ClampSamples16Normal(in, out, samples, limits, colours);
    const size_t n = ClampedSamples(samples, colours);
    // The aligned loads below fault on an address that is not a multiple of the vector size, hence
    // the alignas.
    alignas(16) uint16_t low[kStep], high[kStep];
    ClampPattern(low, high, kStep, limits, colours);
    __m128i lo[3], hi[3];
    for (size_t k = 0; k < 3; ++k) {
        lo[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(low + k * kWidth));
        hi[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(high + k * kWidth));
    }
    // In place, a vector that the clamp leaves unchanged is already in memory and its store can be
    // skipped. With separate lines each vector has to be written.
    const bool here = in == out;
    size_t i = 0;
    for (; n - i >= kStep; i += kStep)
        for (size_t k = 0; k < 3; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + k * kWidth));
            // The maximum comes first, so the upper limit wins if low is above high. Unsigned
            // 16-bit minimum and maximum are SSE4.1 instructions; the signed SSE2 ones would take
            // samples from 32768 up as negative.
            const __m128i c = _mm_min_epu16(_mm_max_epu16(v, lo[k]), hi[k]);
            if (!here || _mm_movemask_epi8(_mm_cmpeq_epi16(c, v)) != 0xFFFF)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + k * kWidth), c);
        }
    // i is a multiple of 24 and so of 3: the remainder starts on colour 0, as the plain form's
    // limits need.
    ClampSamples16Normal(in + i, out + i, n - i, limits, colours);
}

QLN_AVX2 void ClampSamples16AVX2(const uint16_t* in, uint16_t* out, size_t samples, const tClampedIdentity limits[4],
                                 int colours) {
    // 48 samples a step are 16 whole pixels, so lo[0] fits the first vector of each step.
    constexpr size_t kWidth = 16, kStep = 3 * kWidth;
    if (PartlyOver(in, out, samples)) return ClampSamples16Normal(in, out, samples, limits, colours);
    const size_t n = ClampedSamples(samples, colours);
    alignas(32) uint16_t low[kStep], high[kStep];
    ClampPattern(low, high, kStep, limits, colours);
    __m256i lo[3], hi[3];
    for (size_t k = 0; k < 3; ++k) {
        lo[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low + k * kWidth));
        hi[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high + k * kWidth));
    }
    const bool here = in == out;
    size_t i = 0;
    for (; n - i >= kStep; i += kStep)
        for (size_t k = 0; k < 3; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + k * kWidth));
            const __m256i c = _mm256_min_epu16(_mm256_max_epu16(v, lo[k]), hi[k]);
            // The mask has one bit for each of the 32 bytes, so all equal reads as -1 in an int.
            if (!here || _mm256_movemask_epi8(_mm256_cmpeq_epi16(c, v)) != -1)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + k * kWidth), c);
        }
    ClampSamples16Normal(in + i, out + i, n - i, limits, colours);
}

QLN_TONE_AVX512 void ClampSamples16AVX512(const uint16_t* in, uint16_t* out, size_t samples,
                                          const tClampedIdentity limits[4], int colours) {
    // Lines shorter than 96 samples go entirely to the plain form.
    constexpr size_t kWidth = 32, kStep = 3 * kWidth;
    if (PartlyOver(in, out, samples)) return ClampSamples16Normal(in, out, samples, limits, colours);
    const size_t n = ClampedSamples(samples, colours);
    alignas(64) uint16_t low[kStep], high[kStep];
    ClampPattern(low, high, kStep, limits, colours);
    __m512i lo[3], hi[3];
    for (size_t k = 0; k < 3; ++k) {
        lo[k] = _mm512_load_si512(low + k * kWidth);
        hi[k] = _mm512_load_si512(high + k * kWidth);
    }
    const bool here = in == out;
    size_t i = 0;
    for (; n - i >= kStep; i += kStep)
        for (size_t k = 0; k < 3; ++k) {
            const __m512i v = _mm512_loadu_si512(in + i + k * kWidth);
            const __m512i c = _mm512_min_epu16(_mm512_max_epu16(v, lo[k]), hi[k]);
            // The comparison yields a mask of differing lanes directly, so the test is for any bit
            // set, the reverse of the two narrower forms.
            if (!here || _mm512_cmpneq_epu16_mask(c, v) != 0)
                _mm512_storeu_si512(out + i + k * kWidth, c);
        }
    ClampSamples16Normal(in + i, out + i, n - i, limits, colours);
}

void ClampSamples16Best(const uint16_t* in, uint16_t* out, size_t samples, const tClampedIdentity limits[4], int colours) {
    // SSE4.1 is tested as well, since x86-64 does not guarantee it; the plain form is the last
    // resort. All four candidates share one signature, which lets the choice be held in a single
    // pointer.
    static const auto best = HostHasAVX512BW()          ? ClampSamples16AVX512
                             : HostHasAVX2()            ? ClampSamples16AVX2
                             : __builtin_cpu_supports("sse4.1") ? ClampSamples16SSE41
                                                        : ClampSamples16Normal;
    best(in, out, samples, limits, colours);
}

}  // namespace pipral::kernels
