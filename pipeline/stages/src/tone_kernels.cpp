// Plain forms of the tone stages' per-line work and their tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "pipeline/stages/tone_kernels.h"

namespace pipral::kernels {

// ---------------------------------------------------------------- gamma
tGammaRam IdentityGammaRam() {
    // The shift drops the low four bits of the entry index, so sixteen neighbouring entries share
    // one output level: entries 0 to 15 give 0, entry 16 gives 1 and entry 4095 gives 255.
    tGammaRam ram{};
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < kGammaPlaneEntries; ++i) ram[static_cast<size_t>(p * kGammaPlaneEntries + i)] = static_cast<uint8_t>(i >> 4);
    return ram;
}

// The table holds three planes of equal length, one after the other, and a remainder of size / 3
// is ignored. A plane longer than the RAM's is cut. A shorter one replaces only the first entries,
// so ram must already hold valid content: a table of 768 bytes sets entries 0 to 255 of each plane
// and leaves the rest as they were. A null table or fewer than three bytes changes nothing.
void LoadGammaPlanes(const uint8_t* table, size_t size, tGammaRam& ram) {
    const size_t plane = size / 3;
    const size_t n = std::min(plane, static_cast<size_t>(kGammaPlaneEntries));
    if (!table || n == 0) return;
    for (size_t p = 0; p < 3; ++p) std::memcpy(ram.data() + p * kGammaPlaneEntries, table + p * plane, n);
}

// Follows each wanted plane from its first entry but lets the value move by at most e per entry,
// up or down, so a jump becomes a ramp that catches up later. A limit of zero or less turns the
// limiting off.
tGammaRam LimitGammaSlope(const tGammaRam& wanted, int limit) {
    if (limit <= 0) return wanted;
    tGammaRam ram{};
    // Steps are counted in thousandths of an output level, and the limit spans sixteen entries. A
    // limit of 1000 gives e = 1008 / 16 = 63, about one level for every sixteen entries.
    const int64_t e = (static_cast<int64_t>(limit) + 8) / 16;
    for (int p = 0; p < 3; ++p) {
        const uint8_t* t = wanted.data() + p * kGammaPlaneEntries;
        uint8_t* o = ram.data() + p * kGammaPlaneEntries;
        int64_t running = static_cast<int64_t>(t[0]) * 1000;
        o[0] = t[0];
        for (int j = 1; j < kGammaPlaneEntries; ++j) {
            const int64_t d = static_cast<int64_t>(t[j]) * 1000;
            // The running value keeps its thousandths and only the stored byte is rounded.
            // Limiting against the rounded byte instead would lose small steps: with e = 63 a rise
            // from 0 reaches 441 after seven entries, still stored as 0, and 504 after eight,
            // stored as 1.
            running = std::clamp(d, running - e, running + e);
            o[j] = static_cast<uint8_t>(std::clamp<int64_t>((running + 500) / 1000, 0, 255));
        }
    }
    return ram;
}

// A difference of one level from the identity still counts as neutral, so a table that passes need
// not equal IdentityGammaRam exactly.
bool IsNeutralGammaRam(const tGammaRam& ram) {
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < kGammaPlaneEntries; ++i)
            if (std::abs(static_cast<int>(ram[static_cast<size_t>(p * kGammaPlaneEntries + i)]) - (i >> 4)) > 1) return false;
    return true;
}

// Interpolates between the two plane entries around v on the 16-bit scale, where the factor 257
// takes 255 to 65535. For v = 100, i is 6, lo is 96 and hi is 112, so entry 6 weighs 12/16 and
// entry 7 weighs 4/16.
uint16_t Gamma16To16Sample(const uint8_t* plane, uint32_t v) {
    const uint32_t i = v * 4095u / 65535u;
    // The last entry has no right-hand neighbour, so it is returned directly; going on would read
    // plane[4096].
    if (i >= 4095u) return static_cast<uint16_t>(plane[4095] * 257u);
    const uint32_t lo = i * 65535u / 4095u, hi = (i + 1) * 65535u / 4095u;
    const uint32_t a = plane[i] * 257u, b = plane[i + 1] * 257u;
    return static_cast<uint16_t>((a * (hi - v) + b * (v - lo)) / (hi - lo));
}

// Expands the RAM into one direct table for each pair of sample depths, so that the line functions
// need no arithmetic beyond a look-up. With neutral set the RAM's contents are not used at all:
// plain shifts fill the tables, which also removes the one-level deviations IsNeutralGammaRam
// tolerates.
void BuildGammaLuts(const tGammaRam& ram, bool neutral, tGammaLuts& luts) {
    luts.in16to8.resize(3 * 65536);
    luts.in16to16.resize(3 * 65536);
    for (int p = 0; p < 3; ++p) {
        const uint8_t* t = ram.data() + p * kGammaPlaneEntries;
        for (uint32_t v = 0; v < 256; ++v) {
            // Scaling by 4095 / 255 spreads the 256 input levels over the whole plane: 0 reads
            // entry 0, 128 reads entry 2055 and 255 reads entry 4095.
            luts.in8to8[p][v] = neutral ? static_cast<uint8_t>(v) : t[v * 4095 / 255];
            luts.in8to16[p][v] = neutral ? static_cast<uint16_t>(v << 8) : static_cast<uint16_t>(t[v * 4095 / 255] * 257u);
        }
        for (int i = 0; i < kGammaPlaneEntries; ++i)
            luts.in12to8[static_cast<size_t>(p)][static_cast<size_t>(i)] = neutral ? static_cast<uint8_t>(i >> 4) : t[i];
        uint8_t* o8 = luts.in16to8.data() + static_cast<size_t>(p) * 65536;
        uint16_t* o16 = luts.in16to16.data() + static_cast<size_t>(p) * 65536;
        for (uint32_t v = 0; v < 65536; ++v) {
            o8[v] = neutral ? static_cast<uint8_t>(v >> 8) : t[v >> 4];
            o16[v] = neutral ? static_cast<uint16_t>(v) : Gamma16To16Sample(t, v);
        }
    }
    // Found from the finished tables, not from the neutral argument, so a RAM that happens to be
    // the exact identity qualifies too. One differing entry in any plane clears it, because
    // Gamma16To8 then skips the look-ups for all colours.
    luts.upperByte16to8 = true;
    for (const auto& plane : luts.in12to8)
        for (int i = 0; i < kGammaPlaneEntries && luts.upperByte16to8; ++i)
            luts.upperByte16to8 = plane[static_cast<size_t>(i)] == (i >> 4);
}

namespace {
// Samples of whole pixels that both spans hold.
size_t WholeSamples(size_t in, size_t out, int colours) {
    // Any colour count other than 3 is handled as one channel. Rounding down to whole pixels keeps
    // the three-at-a-time loops inside both spans: 10 samples in and room for 8 out give 6.
    const size_t c = static_cast<size_t>(colours == 3 ? 3 : 1);
    return std::min(in, out) / c * c;
}
// The callable plane is asked for each table once, before the loop. For colour, n must be a
// multiple of 3, which WholeSamples ensures. Each table has an entry for every value of its input
// type, so the samples need no range check.
template <typename In, typename Out, typename Table>
void MapPlanes(const In* in, Out* out, size_t n, const Table& plane, int colours) {
    if (colours == 3) {
        const auto& t0 = plane(0);
        const auto& t1 = plane(1);
        const auto& t2 = plane(2);
        for (size_t i = 0; i < n; i += 3) {
            out[i] = t0[in[i]];
            out[i + 1] = t1[in[i + 1]];
            out[i + 2] = t2[in[i + 2]];
        }
    } else {
        const auto& t0 = plane(0);
        for (size_t i = 0; i < n; ++i) out[i] = t0[in[i]];
    }
}
}  // namespace

// The lambda spells out its reference return type; with a deduced type it would return a copy of
// the whole table.
void Gamma8To8(std::span<const uint8_t> in, std::span<uint8_t> out, const tGammaLuts& luts, int colours) {
    MapPlanes(in.data(), out.data(), WholeSamples(in.size(), out.size(), colours),
              [&](int p) -> const std::array<uint8_t, 256>& { return luts.in8to8[static_cast<size_t>(p)]; }, colours);
}
void Gamma8To16(std::span<const uint8_t> in, std::span<uint16_t> out, const tGammaLuts& luts, int colours) {
    MapPlanes(in.data(), out.data(), WholeSamples(in.size(), out.size(), colours),
              [&](int p) -> const std::array<uint16_t, 256>& { return luts.in8to16[static_cast<size_t>(p)]; }, colours);
}
// Only the upper twelve bits of a sample select the entry, so 0xABC0 and 0xABCF give the same
// output. Gamma16To8Wide hands its remaining samples to this form, so the two must keep giving
// equal results.
void Gamma16To8Normal(std::span<const uint16_t> in, std::span<uint8_t> out, const tGammaLuts& luts, int colours) {
    const size_t n = WholeSamples(in.size(), out.size(), colours);
    const uint16_t* s = in.data();
    uint8_t* o = out.data();
    if (colours == 3) {
        const uint8_t *t0 = luts.in12to8[0].data(), *t1 = luts.in12to8[1].data(), *t2 = luts.in12to8[2].data();
        for (size_t i = 0; i < n; i += 3) {
            o[i] = t0[s[i] >> 4];
            o[i + 1] = t1[s[i + 1] >> 4];
            o[i + 2] = t2[s[i + 2] >> 4];
        }
    } else {
        const uint8_t* t0 = luts.in12to8[0].data();
        for (size_t i = 0; i < n; ++i) o[i] = t0[s[i] >> 4];
    }
}
void Gamma16To8Wide(std::span<const uint16_t> in, std::span<uint8_t> out, const tGammaLuts& luts, int colours) {
    // Four pixels a step: the twelve samples read as three 8-byte words
    // before anything is written, their bytes gathered into one 8-byte and
    // one 4-byte store (sample k of a step in byte k, little-endian). A grey
    // line runs the same steps on plane 0.
    constexpr size_t kStep = 12;
    const size_t n = WholeSamples(in.size(), out.size(), colours);
    const bool colour = colours == 3;
    const uint8_t* __restrict t0 = luts.in12to8[0].data();
    const uint8_t* __restrict t1 = colour ? luts.in12to8[1].data() : t0;
    const uint8_t* __restrict t2 = colour ? luts.in12to8[2].data() : t0;
    const uint16_t* s = in.data();
    uint8_t* o = out.data();
    // Picks sample k out of a word and drops its low four bits in the same shift: a sample of
    // 0xABC7 becomes index 0xABC.
    const auto at = [](uint64_t word, int k) { return static_cast<size_t>((word >> (16 * k + 4)) & 0xFFF); };
    size_t i = 0;
    for (; n - i >= kStep; i += kStep) {
        uint64_t w0, w1, w2;  // one by one: a single copy of all three would go through the stack
        std::memcpy(&w0, s + i, sizeof w0);
        std::memcpy(&w1, s + i + 4, sizeof w1);
        std::memcpy(&w2, s + i + 8, sizeof w2);
        // The planes run 0, 1, 2 across all twelve samples and so continue from one word into the
        // next: w1 starts with plane 1 and w2 with plane 2. Each byte is widened before its shift,
        // since a shift by 32 or more would not fit the int it is otherwise promoted to.
        const uint64_t a = uint64_t{t0[at(w0, 0)]} | uint64_t{t1[at(w0, 1)]} << 8 | uint64_t{t2[at(w0, 2)]} << 16 |
                           uint64_t{t0[at(w0, 3)]} << 24 | uint64_t{t1[at(w1, 0)]} << 32 | uint64_t{t2[at(w1, 1)]} << 40 |
                           uint64_t{t0[at(w1, 2)]} << 48 | uint64_t{t1[at(w1, 3)]} << 56;
        const uint32_t b = uint32_t{t2[at(w2, 0)]} | uint32_t{t0[at(w2, 1)]} << 8 | uint32_t{t1[at(w2, 2)]} << 16 |
                           uint32_t{t2[at(w2, 3)]} << 24;
        std::memcpy(o + i, &a, sizeof a);
        std::memcpy(o + i + 8, &b, sizeof b);
    }
    // Fewer than twelve samples remain. As i is a multiple of 12, and so of 3, the rest starts on
    // a pixel's first colour and the planes stay in step.
    Gamma16To8Normal(in.subspan(i, n - i), out.subspan(i, n - i), luts, colours);
}

// The short cut gives the same bytes as the tables: when entry i equals i >> 4, looking up s >> 4
// yields s >> 8, the upper byte.
void Gamma16To8(std::span<const uint16_t> in, std::span<uint8_t> out, const tGammaLuts& luts, int colours) {
    if (luts.upperByte16to8)
        UpperBytes16Best(in.data(), out.data(), WholeSamples(in.size(), out.size(), colours));
    else
        Gamma16To8Wide(in, out, luts, colours);
}

void UpperBytes16Normal(const uint16_t* in, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] >> 8);
}

// This lambda returns a pointer to the plane's 65536 entries by value; the const references in
// MapPlanes keep that temporary alive through the loop.
void Gamma16To16(std::span<const uint16_t> in, std::span<uint16_t> out, const tGammaLuts& luts, int colours) {
    MapPlanes(in.data(), out.data(), WholeSamples(in.size(), out.size(), colours),
              [&](int p) { return luts.in16to16.data() + static_cast<size_t>(p) * 65536; }, colours);
}

// ---------------------------------------------------------------- colour space
tCscMatrix ApplySaturation(const tCscMatrix& m, int s) {
    // Both 0 and 100 leave the matrix unchanged, so 0 does not produce grey here; the lowest
    // effective setting is 1.
    if (s == 0 || s == 100) return m;
    tCscMatrix out{};
    for (int r = 0; r < 3; ++r) {
        const int64_t sum = int64_t{m[3 * r]} + m[3 * r + 1] + m[3 * r + 2];
        for (int c = 0; c < 3; ++c) {
            // Blends each coefficient with the mean of its row, s percent of the coefficient and
            // the rest mean, so the row sum, and with it the level of neutral pixels, is kept up
            // to rounding. The row 256, 0, 0 at s = 50 becomes 171, 43, 43. Above 100 the
            // coefficients move away from the mean.
            const int64_t v = (sum * (100 - s) + 3 * int64_t{s} * m[3 * r + c] + 150) / 300;
            out[static_cast<size_t>(3 * r + c)] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
        }
    }
    return out;
}

// Coefficients are in 1/256 units, so 256 stands for a factor of one, and adding 128 rounds to
// nearest. The three inputs are read before the first output is written, so a line can be
// converted in place.
void Csc8Normal(const uint8_t* in, uint8_t* out, size_t pixels, const tCscMatrix& m) {
    for (size_t p = 0; p < pixels; ++p, in += 3, out += 3) {
        const int32_t a = in[0], b = in[1], c = in[2];
        for (int r = 0; r < 3; ++r) {
            const int32_t s = m[3 * r] * a + m[3 * r + 1] * b + m[3 * r + 2] * c;
            out[r] = static_cast<uint8_t>(std::clamp((s + 128) / 256, 0, 255));
        }
    }
}

// Uses the same 1/256 coefficients as the 8-bit form, so one matrix serves both depths; only the
// upper clamp differs.
void Csc16Normal(const uint16_t* in, uint16_t* out, size_t pixels, const tCscMatrix& m) {
    for (size_t p = 0; p < pixels; ++p, in += 3, out += 3) {
        const int32_t a = in[0], b = in[1], c = in[2];
        for (int r = 0; r < 3; ++r) {
            const int32_t s = m[3 * r] * a + m[3 * r + 1] * b + m[3 * r + 2] * c;
            out[r] = static_cast<uint16_t>(std::clamp((s + 128) / 256, 0, 65535));
        }
    }
}

// ---------------------------------------------------------------- linearity
bool BuildLinearityLut(const tLinPoints& p, int size, std::vector<uint16_t>& lut) {
    // A size below 2 leaves lut untouched. Later failures come after it has been resized and
    // cleared, so its contents mean nothing when the result is false.
    if (size < 2) return false;
    lut.assign(static_cast<size_t>(size), 0);
    // Points must ascend; unused grey points (0, 0) are left out of the test.
    int32_t previous = p.In(0);
    for (int k = 1; k <= 8; ++k) {
        // Only the points 1 to 7 can be unused; the two end points are tested even when they are
        // (0, 0). Equal neighbouring inputs are accepted.
        if (k < 8 && p.In(k) == 0 && p.Out(k) == 0) continue;
        if (p.In(k) < previous) return false;
        previous = p.In(k);
    }
    const float maximum = static_cast<float>(size - 1);
    // The segment of x changes only where x meets a point's input (or passes
    // the last one): it is looked up again only there.
    std::array<int32_t, 10> breaks{};
    for (int k = 0; k <= 8; ++k) breaks[static_cast<size_t>(k)] = p.In(k);
    // The last segment includes its right end, unlike the others, so the change comes one step
    // after the last point's input.
    breaks[9] = p.In(8) + 1;
    // Unused points contribute zeros in the middle of the list, and the scan below relies on
    // ascending order.
    std::sort(breaks.begin(), breaks.end());
    size_t nextBreak = 0;
    int seg = -1;
    for (int x = 0; x < size; ++x) {
        const float fx = static_cast<float>(x);
        float y = 0.0f;
        if (x == 0 || (nextBreak < breaks.size() && x >= breaks[nextBreak])) {
            while (nextBreak < breaks.size() && breaks[nextBreak] <= x) ++nextBreak;
            seg = -1;
            for (int s = 0; s <= 7 && seg < 0; ++s)
                if (p.In(s) <= x && (s < 7 ? x < p.In(s + 1) : x <= p.In(8))) seg = s;
        }
        // Below the first point the curve is a straight line from the origin. The division is
        // sound because x is at least 0 and below p.In(0), which is therefore positive.
        if (x < p.In(0)) {
            y = static_cast<float>(p.Out(0)) * (fx / static_cast<float>(p.In(0)));
        } else {
            if (seg >= 0) {
                const float span = static_cast<float>(p.In(seg + 1) - p.In(seg));
                // A zero span is reached only in the last segment, when points 7 and 8 share the
                // input x; t = 1 then takes the output of point 8.
                const float t = span > 0 ? (fx - static_cast<float>(p.In(seg))) / span : 1.0f;
                y = static_cast<float>(p.Out(seg)) * (1 - t) + static_cast<float>(p.Out(seg + 1)) * t;
            } else if (x > p.In(8)) {
                // Above the last point the line runs on to (maximum, maximum), so the final entry
                // is size - 1. The divisor is positive, since p.In(8) is below x and x is at most
                // maximum.
                const float t = (fx - static_cast<float>(p.In(8))) / (maximum - static_cast<float>(p.In(8)));
                y = static_cast<float>(p.Out(8)) * (1 - t) + maximum * t;
            } else {
                return false;
            }
        }
        // Values beyond the sample range are clamped, never wrapped.
        lut[static_cast<size_t>(x)] = static_cast<uint16_t>(std::clamp(static_cast<int>(y + 0.5f), 0, size - 1));
    }
    return true;
}

// Bends an existing table so that its entries up to level bi give bo and those past level wi give
// wo, with a gradual shift between. It searches by the table's output, not its index. out must not
// be the same vector as lut, because it is cleared before lut is read.
bool FoldUserBWPoint(const std::vector<uint16_t>& lut, int bi, int bo, int wi, int wo, std::vector<uint16_t>& out) {
    const int size = static_cast<int>(lut.size());
    if (size < 2) return false;
    const int maximum = size - 1;
    const auto clamp = [maximum](int v) { return static_cast<uint16_t>(std::clamp(v, 0, maximum)); };
    out.assign(lut.size(), 0);
    int x = 0;
    while (x < maximum && lut[static_cast<size_t>(x)] < bi) out[static_cast<size_t>(x++)] = clamp(bo);
    // Position a is the first entry that reaches bi, or the last entry if none does; it still
    // belongs to the black part.
    out[static_cast<size_t>(x)] = clamp(bo);
    const int a = x;
    int e = a + 1;
    while (e < size && lut[static_cast<size_t>(e)] < wi) ++e;
    const int last = std::min(e + 1, maximum);
    if (last < a) return false;
    int m = a + 1;
    for (; m < last; ++m) {
        // The correction moves from the black shift, bo - bi, to the white shift, wo - wi, as f
        // grows from near 0 towards 1. With bi = 100, bo = 0, wi = 60000 and wo = 65535, an entry
        // of 30000 at f = 0.5 becomes 30000 - 50 + 2767.5, stored as 32718 after rounding.
        const float f = static_cast<float>(m - a) / static_cast<float>(last - a + 1);
        const float v = static_cast<float>(lut[static_cast<size_t>(m)]) - static_cast<float>(bi - bo) * (1 - f) +
                        static_cast<float>(wo - wi) * f + 0.5f;
        out[static_cast<size_t>(m)] = clamp(static_cast<int>(v));
    }
    if (last > a && m != last) return false;
    for (int k = last; k < size; ++k) out[static_cast<size_t>(k)] = clamp(wo);
    return true;
}

// Colour lines use tables 0 to 2, grey lines table 3. An incomplete pixel at the end of a colour
// line is not written.
void MapLut16Normal(const uint16_t* in, uint16_t* out, size_t samples, const uint16_t* const tables[4], int colours) {
    if (colours == 3) {
        const uint16_t *r = tables[0], *g = tables[1], *b = tables[2];
        size_t i = 0;
        for (; i + 3 <= samples; i += 3) {
            out[i] = r[in[i]];
            out[i + 1] = g[in[i + 1]];
            out[i + 2] = b[in[i + 2]];
        }
    } else {
        const uint16_t* t = tables[3];
        for (size_t i = 0; i < samples; ++i) out[i] = t[in[i]];
    }
}

namespace {
// The unrolled steps on lines that do not overlap (and tables only read),
// which leaves the compiler free to interleave a step's look-ups and join
// its stores.
void MapLut16Apart(const uint16_t* __restrict in, uint16_t* __restrict out, size_t samples, const uint16_t* __restrict t0,
                   const uint16_t* __restrict t1, const uint16_t* __restrict t2) {
    constexpr size_t kStep = 24;  // eight pixels
    for (size_t i = 0; samples - i >= kStep; i += kStep)
        for (size_t k = i; k < i + kStep; k += 3) {
            out[k] = t0[in[k]];
            out[k + 1] = t1[in[k + 1]];
            out[k + 2] = t2[in[k + 2]];
        }
}
// The same steps on a line mapped where it is: each sample is read before
// it is written.
void MapLut16Here(uint16_t* line, size_t samples, const uint16_t* __restrict t0, const uint16_t* __restrict t1,
                  const uint16_t* __restrict t2) {
    constexpr size_t kStep = 24;
    for (size_t i = 0; samples - i >= kStep; i += kStep)
        for (size_t k = i; k < i + kStep; k += 3) {
            const uint16_t a = line[k], b = line[k + 1], c = line[k + 2];
            line[k] = t0[a];
            line[k + 1] = t1[b];
            line[k + 2] = t2[c];
        }
}
// One table for every sample (grey lines, or colour lines whose three tables
// are the same one): four samples a step, read and written as 8-byte words.
void MapLut16OneTable(const uint16_t* __restrict in, uint16_t* __restrict out, size_t samples,
                      const uint16_t* __restrict t) {
    for (size_t i = 0; samples - i >= 4; i += 4) {
        uint64_t w;
        std::memcpy(&w, in + i, sizeof w);
        // Each result goes back to the bits its sample came from, and one table serves all four,
        // so byte order does not matter here.
        const uint64_t o = uint64_t{t[w & 0xFFFF]} | uint64_t{t[(w >> 16) & 0xFFFF]} << 16 |
                           uint64_t{t[(w >> 32) & 0xFFFF]} << 32 | uint64_t{t[w >> 48]} << 48;
        std::memcpy(out + i, &o, sizeof o);
    }
}
// The same on a line mapped where it is: each word is read before it is written.
void MapLut16OneTableHere(uint16_t* line, size_t samples, const uint16_t* __restrict t) {
    for (size_t i = 0; samples - i >= 4; i += 4) {
        uint64_t w;
        std::memcpy(&w, line + i, sizeof w);
        const uint64_t o = uint64_t{t[w & 0xFFFF]} | uint64_t{t[(w >> 16) & 0xFFFF]} << 16 |
                           uint64_t{t[(w >> 32) & 0xFFFF]} << 32 | uint64_t{t[w >> 48]} << 48;
        std::memcpy(line + i, &o, sizeof o);
    }
}
}  // namespace

void MapLut16Unrolled(const uint16_t* in, uint16_t* out, size_t samples, const uint16_t* const tables[4], int colours) {
    // The addresses are compared as integers because ordering pointers into unrelated buffers has
    // no specified result.
    const auto from = reinterpret_cast<uintptr_t>(in), to = reinterpret_cast<uintptr_t>(out);
    const uintptr_t bytes = samples * sizeof(uint16_t);
    const bool here = from == to;
    // Two lines overlap when each starts before the other ends. Such a line must not reach
    // MapLut16Apart, whose __restrict promises the opposite, while an exact match goes to the
    // in-place forms.
    if (!here && from < to + bytes && to < from + bytes) {  // one line partly over the other: the plain steps
        MapLut16Normal(in, out, samples, tables, colours);
        return;
    }
    const bool colour = colours == 3;
    // 24 is a multiple of both 3 and 4, so the block ends on a whole pixel and on a whole 8-byte
    // word. Of 100 samples, 96 go through the unrolled steps and 4 remain.
    const size_t whole = samples / 24 * 24;
    const uint16_t* t0 = colour ? tables[0] : tables[3];
    const uint16_t* t1 = colour ? tables[1] : tables[3];
    const uint16_t* t2 = colour ? tables[2] : tables[3];
    // Compares the table addresses, not their contents. Grey lines arrive here with table 3 in all
    // three places.
    if (t0 == t1 && t1 == t2) {
        if (here)
            MapLut16OneTableHere(out, whole, t0);
        else
            MapLut16OneTable(in, out, whole, t0);
    } else if (here) {
        MapLut16Here(out, whole, t0, t1, t2);
    } else {
        MapLut16Apart(in, out, whole, t0, t1, t2);
    }
    MapLut16Normal(in + whole, out + whole, samples - whole, tables, colours);
}

void MapLut16(const uint16_t* in, uint16_t* out, size_t samples, const uint16_t* const tables[4], int colours) {
    MapLut16Unrolled(in, out, samples, tables, colours);
}

// Tests whether a table does nothing but limit its input to a range. In such a table entry 0 is
// the lower limit and entry 65535 the upper, so the ends supply the candidates and the loop checks
// the rest. low and high may be filled in even when the test fails, so holds must be read first.
tClampedIdentity FindClampedIdentity(const std::vector<uint16_t>& table) {
    tClampedIdentity c;
    if (table.size() != 65536) return c;
    c.low = table.front();
    c.high = table.back();
    // std::clamp is undefined when its lower bound exceeds the upper, so a falling table has to
    // leave before the loop.
    if (c.low > c.high) return c;
    for (size_t x = 0; x < table.size(); ++x)
        if (table[x] != std::clamp<size_t>(x, c.low, c.high)) return c;
    c.holds = true;
    return c;
}

// Gives what MapLut16Normal would with tables that passed FindClampedIdentity, without reading
// them. The limits use the same slots, 0 to 2 for colour and 3 for grey, and each must have low <=
// high.
void ClampSamples16Normal(const uint16_t* in, uint16_t* out, size_t samples, const tClampedIdentity limits[4], int colours) {
    if (colours == 3) {
        for (size_t i = 0; i + 3 <= samples; i += 3)
            for (size_t k = 0; k < 3; ++k) out[i + k] = std::clamp(in[i + k], limits[k].low, limits[k].high);
    } else {
        for (size_t i = 0; i < samples; ++i) out[i] = std::clamp(in[i], limits[3].low, limits[3].high);
    }
}

// Only the first 256 entries of a table are reached. A table built by BuildLinearityLut with size
// 256 has no value above 255, so the mask leaves it unchanged; larger values would keep just their
// low byte.
void MapLut8(const uint8_t* in, uint8_t* out, size_t samples, const uint16_t* const tables[4], int colours) {
    if (colours == 3) {
        for (size_t i = 0; i + 3 <= samples; i += 3)
            for (size_t k = 0; k < 3; ++k) out[i + k] = static_cast<uint8_t>(tables[k][in[i + k]] & 0xFF);
    } else {
        for (size_t i = 0; i < samples; ++i) out[i] = static_cast<uint8_t>(tables[3][in[i]] & 0xFF);
    }
}

// Tabulates for each 16-bit sample the amount that ApplyLinearity2_16 and ApplyLinearity2_8
// subtract. The sample is first mapped through the black and white settings to u, and u is then
// placed among the points by their outputs, not their inputs. The amount is the points' input
// minus output, interpolated.
void BuildLinearity2Table(const tLinPoints& p, int bi, int bo, int wi, int wo, std::vector<int16_t>& table) {
    table.assign(65536, 0);
    const auto d16 = [&](int k) { return static_cast<int32_t>(static_cast<int16_t>(p.In(k) - p.Out(k))); };
    const auto blend = [](int64_t dA, int64_t dB, int64_t outA, int64_t outB, int64_t u) -> int64_t {
        // Moves linearly from dA at outA to dB at outB: 100 at 1000 and 200 at 2000 give 150 for u
        // = 1500. Equal outputs return 0 to avoid dividing by zero.
        return outB == outA ? 0 : (dA * (outB - u) + dB * (u - outA)) / (outB - outA);
    };
    int64_t previous = 0;
    for (int x = 0; x < 65536; ++x) {
        int64_t u;
        // Up to bi the result is bo, above wi it is wo, with a straight line between. For bi =
        // 1000, bo = 0, wi = 61000 and wo = 30000, x = 31000 gives u = 15000.
        if (x <= bi) u = bo;
        else if (x > wi) u = wo;
        else u = wi == bi ? bo : int64_t{x - bi} * (wo - bo) / (wi - bi) + bo;
        u = std::clamp<int64_t>(u, 0, 65535);
        const int64_t bpOut = p.Out(0), wpOut = p.Out(8);
        int64_t v = previous;
        if (u <= bpOut) {
            // Below the first point the amount grows from 0 at u = 0 to that point's full
            // difference.
            v = bpOut == 0 ? 0 : int64_t{p.In(0) - p.Out(0)} * u / bpOut;
        } else if (u < p.Out(1)) {
            v = blend(d16(0), d16(1), bpOut, p.Out(1), u);
        } else if (u < p.Out(7)) {
            for (int k = 1; k < 7; ++k)
                if (p.Out(k) <= u && u < p.Out(k + 1)) {
                    v = blend(d16(k), d16(k + 1), p.Out(k), p.Out(k + 1), u);
                    break;
                }
        } else if (u < wpOut) {
            v = blend(d16(7), d16(8), p.Out(7), wpOut, u);
        } else {
            // Beyond the last point the amount fades to 0 at 65535, and a point already there
            // skips the division.
            v = wpOut >= 65535 ? 0 : int64_t{d16(8)} * (65535 - u) / (65535 - wpOut);
        }
        table[static_cast<size_t>(x)] = static_cast<int16_t>(v);
        previous = static_cast<int16_t>(v);
    }
}

// n counts pixels, not samples. The correction is strongest at the first pixel and fades along the
// line to nothing at the last.
void ApplyLinearity2_16(const uint16_t* in, uint16_t* out, int n, int colours, const int16_t* const tables[4]) {
    const int c = colours == 3 ? 3 : 1;
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < c; ++k) {
            const int x = in[j * c + k];
            const int16_t* t = tables[c == 3 ? k : 3];
            // With n = 4 and a table entry of 1000 the four pixels lose 750, 500, 250 and 0. The
            // product is taken in 64 bits before dividing, so a long line neither overflows nor
            // loses the fraction early.
            const int64_t amount = int64_t{t[x]} * (n - j - 1) / n;
            out[j * c + k] = static_cast<uint16_t>(std::clamp<int64_t>(x - amount, 0, 65535));
        }
}

void ApplyLinearity2_8(const uint8_t* in, uint8_t* out, int n, int colours, const int16_t* const tables[4]) {
    const int c = colours == 3 ? 3 : 1;
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < c; ++k) {
            // A sample of 128 reads entry 32896. The final division by 256 brings the amount back
            // to 8-bit levels: an entry of 512 at the first of four pixels gives 384 / 256, so 1
            // is subtracted.
            const int x = in[j * c + k];
            const int16_t* t = tables[c == 3 ? k : 3];
            // The tables are on the 16-bit scale: an 8-bit sample reads the entry of its 16-bit level.
            const int64_t amount = int64_t{t[x * 257]} * (n - j - 1) / n / 256;
            out[j * c + k] = static_cast<uint8_t>(std::clamp<int64_t>(x - amount, 0, 255));
        }
}

// ---------------------------------------------------------------- grey matching
namespace {
// A gain of 1.0 becomes 16384, which the shift by 14 in the ramp loop turns back into a factor of
// one.
int Fixed14(double gain) { return static_cast<int>(gain * 16383.75 + 0.5); }
}  // namespace

// Moves the gain from the left value to the right one in integer steps, using an error counter in
// place of a division per sample. count is the number of samples, all colours together.
void ApplyGainRamp16Normal(const uint16_t* v, uint16_t* out, int count, int colours, const tEdgeGains& gains) {
    if (count <= 0) return;
    const int channels = colours == 3 ? 3 : 1;
    int g[3], step[3], delta[3];
    int64_t err[3];
    for (int c = 0; c < channels; ++c) {
        const int slot = channels == 3 ? c : 3;
        const int gl = Fixed14(gains.left[slot]), gr = Fixed14(gains.right[slot]);
        g[c] = gl;
        // Starting at half of count centres the steps. With count = 800 and a difference of 400,
        // the gain moves by 8 at every second block.
        err[c] = count / 2;
        step[c] = gl < gr ? 8 : -8;
        delta[c] = std::abs(gr - gl);
    }
    int i = 0;
    if (count >= 9) {
        // The condition leaves between 1 and 8 samples for the loop below, even when count is a
        // multiple of 8.
        for (; count - i >= 9; i += 8) {
            for (int c = 0; c < channels; ++c) {
                err[c] -= delta[c];
                if (err[c] < 0) {
                    g[c] = std::clamp(g[c] + step[c], -32768, 32767);
                    err[c] += count;
                }
            }
            for (int k = i; k < i + 8; ++k) {
                // Eight is not a multiple of 3, so blocks cut through pixels; the channel has to
                // follow the sample's position in the line, not its place in the block. A negative
                // gain counts as zero.
                const int gg = std::max(g[k % channels], 0);
                // Halving the sample first keeps the product within 32 bits at a gain of 32767.
                // The cap of 32640 doubles to 65280, and the lowest bit is lost: 20001 at a gain
                // of 16384 gives 20000.
                const int32_t r = std::min(((v[k] >> 1) * gg) >> 14, 32640);
                out[k] = static_cast<uint16_t>(2 * r);
            }
        }
    }
    for (; i < count; ++i) {
        const int slot = channels == 3 ? i % 3 : 3;
        // The last samples take the right-hand gain directly in floating point, with the same
        // ceiling of 65280 as the blocks.
        out[i] = static_cast<uint16_t>(std::clamp(v[i] * gains.right[slot], 0.0, 65280.0));
    }
}

}  // namespace pipral::kernels
