// Vector forms of the tone stages' per-line work (SSE2 and SSE4.1, each
// function compiled for its own instruction set, chosen by the caller).
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

#include "pipeline/stages/tone_kernels.h"

namespace pipral::kernels {

#define QLN_SSE2 __attribute__((target("sse2")))
#define QLN_SSE41 __attribute__((target("sse4.1")))

// ---------------------------------------------------------------- colour space
QLN_SSE2 void Csc16SSE2(const uint16_t* in, uint16_t* out, size_t pixels, const tCscMatrix& m) {
    const __m128i m1 = _mm_setr_epi16(m[0], m[1], m[3], m[4], m[6], m[7], 0, 0);
    const __m128i m2 = _mm_setr_epi16(m[2], 0, m[5], 0, m[8], 0, 0, 0);
    const __m128i round = _mm_set1_epi32(128), zero = _mm_setzero_si128();
    size_t p = 0;
    for (; pixels - p >= 8; p += 8) {
        for (size_t k = 0; k < 8; ++k) {
            const uint16_t* s = in + 3 * (p + k);
            const short r = static_cast<short>(s[0] >> 1), g = static_cast<short>(s[1] >> 1),
                        b = static_cast<short>(s[2] >> 1);
            const __m128i rg = _mm_setr_epi16(r, g, r, g, r, g, 0, 0);
            const __m128i bb = _mm_setr_epi16(b, 0, b, 0, b, 0, 0, 0);
            __m128i sum = _mm_add_epi32(_mm_madd_epi16(rg, m1), _mm_madd_epi16(bb, m2));
            sum = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(sum, 1), round), 9);
            const __m128i r16 = _mm_slli_epi16(_mm_max_epi16(_mm_packs_epi32(sum, sum), zero), 1);
            uint16_t* d = out + 3 * (p + k);
            d[0] = static_cast<uint16_t>(_mm_extract_epi16(r16, 0));
            d[1] = static_cast<uint16_t>(_mm_extract_epi16(r16, 1));
            d[2] = static_cast<uint16_t>(_mm_extract_epi16(r16, 2));
        }
    }
    Csc16Normal(in + 3 * p, out + 3 * p, pixels - p, m);
}

QLN_SSE41 void Csc16SSE41(const uint16_t* in, uint16_t* out, size_t pixels, const tCscMatrix& m) {
    // Four pixels: samples 0-7 in v0, 8-11 in v1; gathered into 32-bit lanes per colour.
    const __m128i r0 = _mm_setr_epi8(0, 1, -1, -1, 6, 7, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1);
    const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, -1, -1);
    const __m128i g0 = _mm_setr_epi8(2, 3, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1, -1, -1, -1, -1);
    const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, -1, -1);
    const __m128i b0 = _mm_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, -1, -1, 6, 7, -1, -1);
    // Back to pixel order from [o0 x4, o1 x4] and [o2 x4, o2 x4].
    const __m128i outA0 = _mm_setr_epi8(0, 1, 8, 9, -1, -1, 2, 3, 10, 11, -1, -1, 4, 5, 12, 13);
    const __m128i outB0 = _mm_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1);
    const __m128i outA1 = _mm_setr_epi8(-1, -1, 6, 7, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i outB1 = _mm_setr_epi8(4, 5, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i c[9];
    for (int k = 0; k < 9; ++k) c[k] = _mm_set1_epi32(m[static_cast<size_t>(k)]);
    const __m128i round = _mm_set1_epi32(128);
    size_t p = 0;
    for (; pixels - p >= 5; p += 4) {
        const uint16_t* s = in + 3 * p;
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8));
        const __m128i R = _mm_or_si128(_mm_shuffle_epi8(v0, r0), _mm_shuffle_epi8(v1, r1));
        const __m128i G = _mm_or_si128(_mm_shuffle_epi8(v0, g0), _mm_shuffle_epi8(v1, g1));
        const __m128i B = _mm_or_si128(_mm_shuffle_epi8(v0, b0), _mm_shuffle_epi8(v1, b1));
        __m128i o[3];
        for (int r = 0; r < 3; ++r) {
            __m128i sum = _mm_add_epi32(_mm_mullo_epi32(R, c[3 * r]), _mm_mullo_epi32(G, c[3 * r + 1]));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(B, c[3 * r + 2]));
            o[r] = _mm_srai_epi32(_mm_add_epi32(sum, round), 8);
        }
        const __m128i a = _mm_packus_epi32(o[0], o[1]);
        const __m128i b = _mm_packus_epi32(o[2], o[2]);
        uint16_t* d = out + 3 * p;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(a, outA0), _mm_shuffle_epi8(b, outB0)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8), _mm_or_si128(_mm_shuffle_epi8(a, outA1), _mm_shuffle_epi8(b, outB1)));
    }
    Csc16Normal(in + 3 * p, out + 3 * p, pixels - p, m);
}

// ---------------------------------------------------------------- grey matching
QLN_SSE2 void ApplyGainRamp16SSE2(uint16_t* v, int count, int colours, const tEdgeGains& gains) {
    if (count <= 0) return;
    const int channels = colours == 3 ? 3 : 1;
    int g[3], step[3], delta[3];
    int64_t err[3];
    for (int c = 0; c < channels; ++c) {
        const int slot = channels == 3 ? c : 3;
        const int gl = static_cast<int>(gains.left[slot] * 16383.75 + 0.5);
        const int gr = static_cast<int>(gains.right[slot] * 16383.75 + 0.5);
        g[c] = gl;
        err[c] = count / 2;
        step[c] = gl < gr ? 8 : -8;
        delta[c] = std::abs(gr - gl);
    }
    const __m128i ceiling = _mm_set1_epi16(32640);
    int i = 0;
    for (; count - i >= 9; i += 8) {
        short lane[8];
        for (int c = 0; c < channels; ++c) {
            err[c] -= delta[c];
            if (err[c] < 0) {
                g[c] = std::clamp(g[c] + step[c], -32768, 32767);
                err[c] += count;
            }
        }
        for (int k = 0; k < 8; ++k) lane[k] = static_cast<short>(std::max(g[(i + k) % channels], 0));
        const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane));
        __m128i* at = reinterpret_cast<__m128i*>(v + i);
        const __m128i h = _mm_srli_epi16(_mm_loadu_si128(at), 1);
        const __m128i lo = _mm_mullo_epi16(h, gv), hi = _mm_mulhi_epi16(h, gv);
        const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 14);
        const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 14);
        const __m128i r = _mm_min_epi16(_mm_packs_epi32(p0, p1), ceiling);
        _mm_storeu_si128(at, _mm_slli_epi16(r, 1));
    }
    for (; i < count; ++i) {
        const int slot = channels == 3 ? i % 3 : 3;
        v[i] = static_cast<uint16_t>(std::clamp(v[i] * gains.right[slot], 0.0, 65280.0));
    }
}

}  // namespace pipral::kernels
