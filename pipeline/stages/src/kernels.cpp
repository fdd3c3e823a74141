// Plain forms of the stages' per-line work.
#include <algorithm>
#include <type_traits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "pipeline/stages/kernels.h"

namespace pipral::kernels {

// Carries out the per-line pixel work of the stages: reordering, filling in missing pixels,
// joining camera segments, scaling, grey conversion, line delays and smoothing of 3 x 3
// neighbourhoods. Processor checks choose between the portable loops here and SSE4.1, AVX2 or
// AVX-512 routines defined elsewhere. The free functions work on buffers the caller passes in and
// keep no image data between calls. The line halver, the exposure summer and the two delay classes
// do carry lines over, so Setup has to succeed before use and lines must arrive in scan order.
eCalcMode HostCalcMode() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse4.1")) return eCalcSSE41;
    if (__builtin_cpu_supports("sse2")) return eCalcSSE2;
    return eCalcNormal;
}

namespace {
// Lists hold runs: the identity (one copy), and per segment a run of inputs
// going to every second pixel followed by as many going to the pixels just
// before those (odd pixels delivered first, then even), which fill the
// segment's output in order from two input runs. Within a run no pixel is
// named twice, so taking runs whole, in order, keeps "the later input wins".
enum class eRun : uint8_t { eOne, eCopy, eEverySecond, eOddEven };
// A run starts at list entry j and covers r entries, or 2r for eOddEven; t is the output pixel of
// its first entry. The list 1 3 5 0 2 4 becomes one run with j = 0, r = 3, t = 1 and kind
// eOddEven.
struct tRun {
    int j = 0, r = 0;
    int64_t t = 0;
    eRun kind = eRun::eOne;
};
// The list's runs from `j` on, at most `max` of them; `highest` gets the
// largest index named. Returns the runs found (fewer than max: the list ended).
int PlanRuns(const int32_t* L, int n, tRun* runs, int max, int& j, int64_t& highest, bool vector) {
    // Entries from `at` on going to t, t + step, t + 2 step ... (at least one,
    // at most `limit`, none beyond the 32-bit range).
    const auto runLength = [&](int at, int64_t t, int64_t step, int limit) {
        // The limit is cut to the terms that still fit in 32 bits, because the vector finders take
        // t and step as int32_t. With t = INT32_MAX - 3 and step 2 this gives 3 / 2 + 1 = 2 terms.
        limit = static_cast<int>(std::min<int64_t>(limit, (INT32_MAX - t) / step + 1));
        static const auto run = HostHasAVX2() ? ArithmeticRunAVX2 : ArithmeticRunSSE41;
        // The floor of 1 guarantees that the caller moves on by at least one entry per run, so
        // planning cannot stall.
        if (vector)
            return std::max(1, static_cast<int>(run(L + at, static_cast<size_t>(limit), static_cast<int32_t>(t),
                                                    static_cast<int32_t>(step))));
        // Counting starts at 1 because the callers have already matched entry `at` to t.
        int r = 1;
        while (r < limit && L[at + r] == t + step * r) ++r;
        return r;
    };
    int count = 0;
    // Stops at the end of the list or when the run array is full. Since j is a reference, the next
    // call goes on exactly where this one stopped.
    while (j < n && count < max) {
        const int64_t t = L[j];
        tRun& run = runs[count];
        run.j = j;
        run.t = t;
        // A negative entry drops its input pixel. The slot runs[count] was already filled in, but
        // count stays as it is, so the next entry reuses it.
        if (t < 0) {  // unused entry
            ++j;
            continue;
        }
        // The distance to the next entry decides the kind. It is 0 for the last entry, which
        // therefore becomes a single copy, and it is taken in 64 bits so that the subtraction
        // cannot overflow.
        const int64_t step = j + 1 < n ? L[j + 1] - t : 0;
        if (step == 1) {
            run.r = runLength(j, t, 1, n - j);
            run.kind = eRun::eCopy;
        } else if (step == 2) {
            run.r = runLength(j, t, 2, n - j);
            const int r = run.r;
            // The pair is taken as one run only if there is a pixel before t, the list has room
            // for a second half of the same length, and that half runs t - 1, t + 1 and so on for
            // all r entries. Otherwise only the first half is used here, and the entries after it
            // are planned afresh in the next round.
            run.kind = t >= 1 && r <= n - j - r && L[j + r] == t - 1 && runLength(j + r, t - 1, 2, r) == r
                           ? eRun::eOddEven
                           : eRun::eEverySecond;
        } else {
            run.r = 1;
            run.kind = eRun::eOne;
        }
        const int64_t step2 = run.kind == eRun::eCopy ? 1 : 2;
        // The first half of an odd-even pair reaches further than the second, so its end is
        // enough: for 1 3 5 0 2 4 it is 1 + 2 x 2 = 5.
        highest = std::max(highest, t + step2 * (run.r - 1));
        j += run.kind == eRun::eOddEven ? 2 * run.r : run.r;
        ++count;
    }
    return count;
}
// kBytes > 0 fixes the pixel size: one move instead of a call per pixel.
template <int kBytes>
void CopyRuns(const uint8_t* in, uint8_t* out, const tRun* runs, int count, size_t bytesPerPixel, bool vector) {
    // kBytes = 0 is the general form, which takes the pixel size from the argument at run time.
    const size_t B = kBytes > 0 ? static_cast<size_t>(kBytes) : bytesPerPixel;
    const auto copy = [&](int64_t to, int64_t from) {
        std::memcpy(out + static_cast<size_t>(to) * B, in + static_cast<size_t>(from) * B, B);
    };
    for (int k = 0; k < count; ++k) {
        const tRun& run = runs[k];
        const int64_t t = run.t;
        const int j = run.j, r = run.r;
        switch (run.kind) {
        case eRun::eOne: copy(t, j); break;
        case eRun::eCopy:
            // A plain memcpy, so input and output must be separate buffers.
            std::memcpy(out + static_cast<size_t>(t) * B, in + static_cast<size_t>(j) * B, static_cast<size_t>(r) * B);
            break;
        case eRun::eEverySecond:
            for (int i = 0; i < r; ++i) copy(t + 2 * i, j + i);
            break;
        case eRun::eOddEven: {
            // The second half of the run holds the pixels for t - 1, t + 1 and so on, hence it
            // goes in as the first source and the output starts at t - 1. The result is the number
            // of pairs already written, and the loop below finishes from there.
            const size_t done = vector ? InterleavePixelsSSE41(out + static_cast<size_t>(t - 1) * B,
                                                               in + static_cast<size_t>(j + r) * B,
                                                               in + static_cast<size_t>(j) * B, static_cast<size_t>(r), B)
                                       : 0;
            for (int i = static_cast<int>(done); i < r; ++i) {
                copy(t - 1 + 2 * i, j + r + i);
                copy(t + 2 * i, j + i);
            }
            break;
        }
        }
    }
}
// Turns the run-time pixel size into a compile-time one for the sizes listed. Only 2 and 6 bytes
// pass `vector` on, so other sizes use the plain loop for odd-even runs.
void CopyRunsOf(const uint8_t* in, uint8_t* out, const tRun* runs, int count, int bytesPerPixel, bool vector) {
    switch (bytesPerPixel) {
    case 1: return CopyRuns<1>(in, out, runs, count, 1, false);
    case 2: return CopyRuns<2>(in, out, runs, count, 2, vector);
    case 3: return CopyRuns<3>(in, out, runs, count, 3, false);
    case 6: return CopyRuns<6>(in, out, runs, count, 6, vector);
    default: return CopyRuns<0>(in, out, runs, count, static_cast<size_t>(bytesPerPixel), false);
    }
}
}  // namespace

// Sends input pixel j to output pixel indices[j]. It returns false, with the output untouched, if
// the list or the input is shorter than n or an index lies beyond the output. Negative entries are
// skipped, output pixels that no entry names keep their old content, and n = 0 succeeds without
// writing.
bool ReorderPixels(std::span<const uint8_t> in, std::span<uint8_t> out, std::span<const int32_t> indices, int n,
                   int bytesPerPixel, bool vector) {
    // The sign tests come first because the casts to size_t after them would turn negative values
    // into huge ones.
    if (n < 0 || bytesPerPixel <= 0 || static_cast<size_t>(n) > indices.size() ||
        static_cast<size_t>(n) * bytesPerPixel > in.size())
        return false;
    // Rounded down, so an incomplete pixel at the end of the output does not count as a target.
    const int64_t outPixels = static_cast<int64_t>(out.size() / static_cast<size_t>(bytesPerPixel));
    const int32_t* L = indices.data();
    vector = vector && HostCalcMode() >= eCalcSSE41;
    // Lists of a few runs (as the line masks make them) are planned, checked
    // and copied in one reading of the list; others are checked first, then
    // copied in pieces.
    constexpr int kRuns = 256;
    tRun runs[kRuns];
    int j = 0;
    int64_t highest = -1;
    // The first call plans up to 256 runs. If it leaves j below n, the list has more, and the
    // indices not yet read must be checked before anything is copied.
    int count = PlanRuns(L, n, runs, kRuns, j, highest, vector);
    if (j < n) {
        // Takes the maximum over the rest of the list before the first copy, so that a bad index
        // near the end still leaves the output unchanged.
        for (int k = j; k < n; ++k) highest = std::max<int64_t>(highest, L[k]);
        if (highest >= outPixels) return false;
        CopyRunsOf(in.data(), out.data(), runs, count, bytesPerPixel, vector);
        while (j < n) {
            // The range was checked above for the whole list, so the maximum from this pass is
            // dropped.
            int64_t ignored = -1;
            count = PlanRuns(L, n, runs, kRuns, j, ignored, vector);
            CopyRunsOf(in.data(), out.data(), runs, count, bytesPerPixel, vector);
        }
        return true;
    }
    if (highest >= outPixels) return false;
    CopyRunsOf(in.data(), out.data(), runs, count, bytesPerPixel, vector);
    return true;
}

// Bits are counted from the lowest of each byte: i = 10 reads bit 2 of byte 1.
static bool OddBit(std::span<const uint8_t> bits, size_t i) { return (bits[i / 8] >> (i % 8)) & 1u; }

// Blends the current line with the previous one, with the weight of the current line, out of 32,
// chosen per sample by its bit. Weight 24 with cur 1000 and prev 600 gives (24000 + 4800) >> 5 =
// 900. The weights must lie in 0 to 32, or 32 - w wraps around. Returns false before any write if
// a span is too short; an empty `keep` means nothing is saved.
bool InterpolateOddEven16Normal(std::span<const uint16_t> cur, std::span<const uint16_t> prev, std::span<uint16_t> out,
                                std::span<const uint8_t> oddBits, int wOdd, int wEven, std::span<uint16_t> keep) {
    const size_t n = out.size();
    if (cur.size() < n || prev.size() < n || oddBits.size() * 8 < n || (!keep.empty() && keep.size() < n)) return false;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = static_cast<uint32_t>(OddBit(oddBits, i) ? wOdd : wEven);
        // The sample is read before out[i] is written, and keep[i] is written after prev[i] was
        // used. So out may be the memory of cur, and keep that of prev.
        const uint16_t c = cur[i];
        out[i] = static_cast<uint16_t>((c * w + prev[i] * (32u - w)) >> 5);
        if (!keep.empty()) keep[i] = c;
    }
    return true;
}

// Works out the odd and even weights in parts of 32; each weight and its OneMinus partner add up
// to 32. An override of 0 or more replaces the rounded weight, but the even override counts only
// where evenOpen is set.
tOddEvenWeights OddEvenFactors(int method, double a, double b, int c, int oddOverride, int evenOverride) {
    tOddEvenWeights w;
    bool evenOpen = false;
    if (method != 0) {
        const double d = c < 2 ? 1.0 : c;
        // Divides the distance to 32 by c, so a larger c moves the weight closer to 32: a = 20 and
        // c = 3 give 32 - 12 / 3 = 28. Values of c below 2 divide by 1 and leave a and b as they
        // are.
        a = 32 - (32 - a) / d;
        b = 32 - (32 - b) / d;
        evenOpen = true;
    } else if (c == -1) {
        evenOpen = true;
    } else if (c == 0) {
        w.even = w.evenOneMinus = 16;
    } else {
        // Starts at b for c = 1 and halves the distance to 16 with every further step of c. For b
        // = 8, c = 2 gives 0.5 x 8 + 8 + 0.5 = 12.5, cut to 12.
        w.even = static_cast<int>((1.0 - 1.0 / std::pow(2.0, c - 1)) * (16.0 - b) + b + 0.5);
        w.evenOneMinus = 32 - w.even;
    }
    w.odd = oddOverride >= 0 ? oddOverride : static_cast<int>(std::lround(a));
    w.oddOneMinus = 32 - w.odd;
    if (evenOpen) {
        w.even = evenOverride >= 0 ? evenOverride : static_cast<int>(std::lround(b));
        w.evenOneMinus = 32 - w.even;
    }
    return w;
}

namespace {
// A missing pixel k of M between the delivered samples p and q.
template <typename T>
T Between(T p, T q, int M, int k) {
    // k counts from 0, so the weights move evenly from p to q without reaching either: p = 100, q
    // = 200 and M = 3 give 125, 150 and 175. The 0.5 added before the cast rounds to nearest.
    const float pv = static_cast<float>(p);
    const float qv = static_cast<float>(q);
    const float v = (static_cast<float>(M - k) * pv + static_cast<float>(k + 1) * qv) / static_cast<float>(M + 1);
    return static_cast<T>(static_cast<int>(static_cast<double>(v) + 0.5));
}
// The run's included missing pixels in the order they are written: each(k, t)
// for missing pixel k and its output pixel t, the run's gap ending at output
// pixel `o`; false as soon as `each` says so. The run's second action is
// kKeep (its delivered pixel moves to o - 1) or kRemove.
template <typename F>
bool EachMissingPixel(const tMissingPixelRun& r, long o, F&& each) {
    // w is the distance back from o. With nrToBeAdded = 3 and o = 20, a kept second pixel gives w
    // = 4, so the missing pixels go to 16, 17 and 18 and leave 19 for the kept one. Without it, w
    // = 3 and they go to 17, 18 and 19.
    long w = (r.pixel2Action == eMPKeep ? r.nrToBeAdded : r.nrToBeAdded - 1) + 1;
    for (int k = 0; k < r.nrMissing; ++k) {
        // A pixel that is not included leaves w alone, so the included ones stay next to each
        // other in the output. Entries beyond the end of `included` count as not included.
        if (static_cast<size_t>(k) >= r.included.size() || !r.included[k]) continue;
        if (!each(k, o - w)) return false;
        --w;
    }
    return true;
}
}  // namespace

// Copies the input up to and including each run's pixel2Index, then places that run's pixels
// counting back from the end of its gap, and finally copies what follows the last run. P must be
// positive, and `in` and `out` separate buffers. On any result but eOk, `written` is 0 while the
// output may already be partly filled. Positions in a gap that a run does not write keep their old
// content.
template <typename T>
eAddPixelsResult AddMissingPixels(std::span<const T> in, std::span<T> out, int pixels, int P,
                                  std::span<const tMissingPixelRun> runs, int& written, bool mark) {
    written = 0;
    const long inPixels = std::min<long>(pixels, static_cast<long>(in.size() / P));
    const long outPixels = static_cast<long>(out.size() / P);
    long ip = 0, op = 0;
    // Input pixels marked black (only with `mark`): they read as 0 wherever
    // they are copied or interpolated from.
    std::vector<long> blackIn;
    auto isBlack = [&](long idx) { return std::find(blackIn.begin(), blackIn.end(), idx) != blackIn.end(); };
    auto sample = [&](long idx, int s) -> T { return isBlack(idx) ? T(0) : in[idx * P + s]; };
    // Copies from the input position ip to the output position op and advances both, or changes
    // nothing and answers false if either line would be overrun. A count of zero or less is
    // accepted and does nothing.
    auto copy = [&](long count) {
        if (count <= 0) return true;
        if (ip + count > inPixels || op + count > outPixels) return false;
        std::copy_n(in.data() + ip * P, count * P, out.data() + op * P);
        for (const long b : blackIn)
            if (b >= ip && b < ip + count) std::fill_n(out.data() + (op + b - ip) * P, P, T(0));
        ip += count;
        op += count;
        return true;
    };
    auto inPixel = [&](long idx) { return std::clamp<long>(idx, 0, inPixels - 1); };
    if (runs.empty()) {
        if (!copy(inPixels)) return eAddPixelsResult::eOutOfRange;
        written = static_cast<int>(op);
        return eAddPixelsResult::eOk;
    }
    int prevIndex = -1;
    for (const auto& r : runs) {
        // prevIndex starts at -1, so a first run with pixel2Index = 9 copies pixels 0 to 9 and
        // leaves ip at 10.
        if (!copy(static_cast<long>(r.pixel2Index) - prevIndex)) return eAddPixelsResult::eOutOfRange;
        prevIndex = r.pixel2Index;
        // Has to come before inPixel, whose clamp would otherwise get an upper bound below its
        // lower one.
        if (inPixels <= 0) return eAddPixelsResult::eOutOfRange;
        // After the copy, ip - 1 is the run's second delivered pixel and ip - 2 the one before it.
        // At the start of the line the clamp makes both the same pixel, so the gap is filled with
        // a constant.
        const long pIdx = inPixel(ip - 2), qIdx = inPixel(ip - 1);
        // o is the output position just after the gap, where the next copy starts. changeInPixels
        // is signed, so o can fall below op or even below 0; each write is therefore checked on
        // its own.
        const long o = op + r.changeInPixels;
        const bool keep1 = r.pixel1Action == eMPKeep || r.pixel1Action == eMPRemove;
        if (!keep1 || (r.pixel2Action != eMPKeep && r.pixel2Action != eMPRemove))
            return eAddPixelsResult::eBadCombination;
        // The kept pixel is read from the input again, so it does not matter what the copy left in
        // the output.
        if (r.pixel2Action == eMPKeep) {
            if (o - 1 < 0 || o - 1 >= outPixels) return eAddPixelsResult::eOutOfRange;
            for (int s = 0; s < P; ++s) out[(o - 1) * P + s] = sample(qIdx, s);
        }
        const int M = r.nrMissing;
        if (!EachMissingPixel(r, o, [&](int k, long t) {
                if (t < 0 || t >= outPixels) return false;
                for (int s = 0; s < P; ++s) out[t * P + s] = Between<T>(sample(pIdx, s), sample(qIdx, s), M, k);
                return true;
            }))
            return eAddPixelsResult::eOutOfRange;
        // The copy step checks only upper bounds, so a negative o must not become the next output
        // position.
        if (o < 0) return eAddPixelsResult::eOutOfRange;
        if (mark) {
            // The output mark lies M + 4 pixels before o for 8-bit samples and M + 5 for wider
            // ones: with o = 50 and M = 2 that is pixel 44 or 43. The second mark is the fourth
            // input pixel after the run and appears when it is copied later.
            const long t = o - (M + (sizeof(T) == 1 ? 4 : 5));
            if (t >= 0 && t < outPixels) std::fill_n(out.data() + t * P, P, T(0));
            if (ip + 3 < inPixels) blackIn.push_back(ip + 3);  // beyond the line: nothing to mark
        }
        op = o;
    }
    // Counts from `pixels` and not from inPixels, so an input shorter than announced ends in
    // eOutOfRange and not in a silently shorter line.
    const long rest = static_cast<long>(pixels) - prevIndex - 1;
    if (rest > 0 && !copy(rest)) return eAddPixelsResult::eOutOfRange;
    written = static_cast<int>(op);
    return eAddPixelsResult::eOk;
}
// The template bodies are in this source file, so only the sample types instantiated here can be
// linked from others.
template eAddPixelsResult AddMissingPixels<uint8_t>(std::span<const uint8_t>, std::span<uint8_t>, int, int,
                                                    std::span<const tMissingPixelRun>, int&, bool);
template eAddPixelsResult AddMissingPixels<uint16_t>(std::span<const uint16_t>, std::span<uint16_t>, int, int,
                                                     std::span<const tMissingPixelRun>, int&, bool);

namespace {
// The copying form's steps without the samples. Per run three entries in
// `places`: the input pixel after its copy, the end of its gap in the output
// and where its pixels start in the values; the marked input pixels go to
// `black`, the samples the runs write to `values`, the output pixel count to
// `written`. The answer is the copying form's; `ahead` turns false where a
// copy would have a negative count or a run ends its gap before the end of
// its copy, so that some output would land before its input.
eAddPixelsResult PlaceRuns(long inPixels, long outPixels, long pixels, int P, std::span<const tMissingPixelRun> runs,
                           bool mark, std::vector<long>& places, std::vector<long>& black, size_t& values,
                           long& written, bool& ahead) {
    // All results are reset first, so a caller can pass the same vectors for line after line and
    // reuse their memory.
    places.clear();
    black.clear();
    values = 0;
    written = 0;
    ahead = true;
    long ip = 0, op = 0;
    // Makes the same tests in the same order as the copying form, so both give the same answer for
    // the same runs. A change to the checks of one has to be made in the other as well.
    auto copy = [&](long count) {
        if (count <= 0) return true;
        if (ip + count > inPixels || op + count > outPixels) return false;
        ip += count;
        op += count;
        return true;
    };
    if (runs.empty()) {
        if (!copy(inPixels)) return eAddPixelsResult::eOutOfRange;
        written = op;
        return eAddPixelsResult::eOk;
    }
    int prevIndex = -1;
    for (const auto& r : runs) {
        const long count = static_cast<long>(r.pixel2Index) - prevIndex;
        // A run that lies before the previous one copies nothing yet still sets prevIndex back, so
        // input and output positions no longer advance together from run to run.
        if (count < 0) ahead = false;
        if (!copy(count)) return eAddPixelsResult::eOutOfRange;
        prevIndex = r.pixel2Index;
        if (inPixels <= 0) return eAddPixelsResult::eOutOfRange;
        const long o = op + r.changeInPixels;
        const bool keep1 = r.pixel1Action == eMPKeep || r.pixel1Action == eMPRemove;
        if (!keep1 || (r.pixel2Action != eMPKeep && r.pixel2Action != eMPRemove))
            return eAddPixelsResult::eBadCombination;
        const bool moveQ = r.pixel2Action == eMPKeep;
        if (moveQ && (o - 1 < 0 || o - 1 >= outPixels)) return eAddPixelsResult::eOutOfRange;
        // Counts the pixels whose samples must be set aside for this run: one for a kept pixel and
        // one for each included missing pixel.
        size_t count2 = moveQ ? 1 : 0;
        if (!EachMissingPixel(r, o, [&](int, long t) {
                ++count2;
                return t >= 0 && t < outPixels;
            }))
            return eAddPixelsResult::eOutOfRange;
        if (o < 0) return eAddPixelsResult::eOutOfRange;
        if (o < op) ahead = false;
        // The offset is stored before `values` grows, so it points to the first sample of this
        // run.
        places.insert(places.end(), {ip, o, static_cast<long>(values)});
        values += count2 * static_cast<size_t>(P);
        if (mark && ip + 3 < inPixels) black.push_back(ip + 3);
        op = o;
    }
    const long rest = pixels - prevIndex - 1;
    if (rest > 0 && !copy(rest)) return eAddPixelsResult::eOutOfRange;
    written = op;
    return eAddPixelsResult::eOk;
}
}  // namespace

// Does the work of AddMissingPixels within one block: the input starts at sample 0 and the output
// at outOffset. The plan is made first, so every result but eOk leaves the block untouched. Then
// one pass from the last run back computes the inserted samples into room.values and moves the
// copies, and a forward pass writes those samples into place. eNotInPlace means that the runs are
// valid but need an output buffer of their own.
template <typename T>
eAddPixelsResult AddMissingPixelsInPlace(std::span<T> block, size_t inSamples, size_t outOffset, size_t outSamples,
                                         int pixels, int P, std::span<const tMissingPixelRun> runs, int& written,
                                         tAddPixelsRoom<T>& room, bool mark) {
    written = 0;
    // outOffset is compared with the block size before the subtraction, which would wrap around
    // otherwise. It must also be a whole number of pixels.
    if (P <= 0 || outOffset % static_cast<size_t>(P) != 0 || inSamples > block.size() || outOffset > block.size() ||
        outSamples > block.size() - outOffset)
        return eAddPixelsResult::eOutOfRange;
    const long inPixels = std::min<long>(pixels, static_cast<long>(inSamples / P));
    const long outPixels = static_cast<long>(outSamples / P);
    size_t nrValues = 0;
    long end = 0;
    bool ahead = true;
    const auto placed =
        PlaceRuns(inPixels, outPixels, pixels, P, runs, mark, room.places, room.black, nrValues, end, ahead);
    if (placed != eAddPixelsResult::eOk) return placed;
    if (!ahead) return eAddPixelsResult::eNotInPlace;
    room.values.resize(nrValues);
    const T* in = block.data();
    T* out = block.data() + outOffset;
    const auto& black = room.black;
    auto sample = [&](long idx, int s) -> T {
        return std::find(black.begin(), black.end(), idx) != black.end() ? T(0) : in[idx * P + s];
    };
    // Every output pixel lies at or behind its input pixel: moved from the
    // last one back, no sample is written over before it has moved.
    auto move = [&](long from, long to, long count) {
        if (count <= 0) return;
        // Source and target can overlap inside the block, hence memmove and not memcpy.
        std::memmove(out + to * P, in + from * P, static_cast<size_t>(count * P) * sizeof(T));
        for (const long b : black)
            if (b >= from && b < from + count) std::fill_n(out + (to + b - from) * P, P, T(0));
    };
    if (runs.empty()) {
        move(0, 0, inPixels);
        written = static_cast<int>(end);
        return eAddPixelsResult::eOk;
    }
    const auto& places = room.places;
    const size_t n = runs.size();
    // The pixels after the last run move first. They start at that run's ip in the input and at
    // its o in the output, and reach to the end of the line.
    move(places[3 * (n - 1)], places[3 * (n - 1) + 1], end - places[3 * (n - 1) + 1]);
    for (size_t j = n; j-- > 0;) {
        const tMissingPixelRun& r = runs[j];
        const long ip = places[3 * j];
        // The run's pixels first: its delivered neighbours are the last
        // pixels its copy is about to move.
        const long pIdx = std::clamp<long>(ip - 2, 0, inPixels - 1), qIdx = std::clamp<long>(ip - 1, 0, inPixels - 1);
        // The kept pixel is stored first and the missing ones after it in order of k. The forward
        // pass reads them back in the same order, so the two must stay in step.
        T* v = room.values.data() + places[3 * j + 2];
        if (r.pixel2Action == eMPKeep)
            for (int s = 0; s < P; ++s) *v++ = sample(qIdx, s);
        // Only k is used here, so the end of the gap is passed as 0 and the positions computed
        // from it are ignored.
        EachMissingPixel(r, 0, [&](int k, long) {
            for (int s = 0; s < P; ++s) *v++ = Between<T>(sample(pIdx, s), sample(qIdx, s), r.nrMissing, k);
            return true;
        });
        // The copy belonging to run j starts where run j - 1 ended, in input and output alike, or
        // at 0 for the first run.
        const long from = j > 0 ? places[3 * (j - 1)] : 0, to = j > 0 ? places[3 * (j - 1) + 1] : 0;
        move(from, to, ip - from);
    }
    // The runs' pixels go over the copies, in the copying form's order.
    for (size_t j = 0; j < n; ++j) {
        const tMissingPixelRun& r = runs[j];
        const long o = places[3 * j + 1];
        const T* v = room.values.data() + places[3 * j + 2];
        if (r.pixel2Action == eMPKeep) {
            std::copy_n(v, P, out + (o - 1) * P);
            v += P;
        }
        const int M = r.nrMissing;
        EachMissingPixel(r, o, [&](int, long t) {
            std::copy_n(v, P, out + t * P);
            v += P;
            return true;
        });
        if (mark) {
            const long t = o - (M + (sizeof(T) == 1 ? 4 : 5));
            if (t >= 0 && t < outPixels) std::fill_n(out + t * P, P, T(0));
        }
    }
    written = static_cast<int>(end);
    return eAddPixelsResult::eOk;
}
template eAddPixelsResult AddMissingPixelsInPlace<uint8_t>(std::span<uint8_t>, size_t, size_t, size_t, int, int,
                                                           std::span<const tMissingPixelRun>, int&,
                                                           tAddPixelsRoom<uint8_t>&, bool);
template eAddPixelsResult AddMissingPixelsInPlace<uint16_t>(std::span<uint16_t>, size_t, size_t, size_t, int, int,
                                                            std::span<const tMissingPixelRun>, int&,
                                                            tAddPixelsRoom<uint16_t>&, bool);

// Plays through the in-place form without touching samples, and returns true only if it would
// succeed and would write every output pixel. The second condition matters because a pixel left
// out would show whatever the shared block held there, such as leftover input.
bool AddsMissingPixelsInPlace(size_t inSamples, size_t outSamples, int pixels, int P,
                              std::span<const tMissingPixelRun> runs, size_t sampleBytes, bool mark) {
    // A remainder of samples smaller than a pixel would never be written, so it already rules the
    // in-place form out.
    if (P <= 0 || outSamples % static_cast<size_t>(P) != 0) return false;
    const long inPixels = std::min<long>(pixels, static_cast<long>(inSamples / P));
    const long outPixels = static_cast<long>(outSamples / P);
    std::vector<long> places, black;
    size_t values = 0;
    long end = 0;
    bool ahead = true;
    if (PlaceRuns(inPixels, outPixels, pixels, P, runs, mark, places, black, values, end, ahead) !=
            eAddPixelsResult::eOk ||
        !ahead)
        return false;
    // Every output pixel must be written, by a copy or a run.
    std::vector<bool> written(static_cast<size_t>(outPixels), false);
    // Needs no bounds check: the copies, kept pixels and missing pixels have passed the range
    // checks of PlaceRuns, and the mark is tested before its call.
    auto cover = [&](long from, long count) {
        for (long t = from; t < from + count; ++t) written[static_cast<size_t>(t)] = true;
    };
    if (runs.empty()) {
        cover(0, inPixels);
    } else {
        for (size_t j = 0; j < runs.size(); ++j) {
            const tMissingPixelRun& r = runs[j];
            const long ip = places[3 * j], o = places[3 * j + 1];
            const long from = j > 0 ? places[3 * (j - 1)] : 0, to = j > 0 ? places[3 * (j - 1) + 1] : 0;
            cover(to, ip - from);
            if (r.pixel2Action == eMPKeep) cover(o - 1, 1);
            const int M = r.nrMissing;
            EachMissingPixel(r, o, [&](int, long t) {
                cover(t, 1);
                return true;
            });
            if (mark) {
                const long t = o - (M + (sampleBytes == 1 ? 4 : 5));
                if (t >= 0 && t < outPixels) cover(t, 1);
            }
        }
        const size_t n = runs.size();
        cover(places[3 * (n - 1) + 1], end - places[3 * (n - 1) + 1]);
    }
    // One flag still false is enough to refuse: a gap of 5 pixels of which a run writes only 4
    // makes the answer false.
    return std::find(written.begin(), written.end(), false) == written.end();
}

// Cuts the given number of pixels off both ends of each camera's segment and packs the rest
// together. Returns the bytes written, or -1 as soon as a segment does not fit the input or its
// kept part the output; the cameras before it have been copied by then.
long RemoveOverlap(std::span<const uint8_t> in, std::span<uint8_t> out, std::span<const tCameraCut> cams,
                   int bytesPerPixel) {
    size_t x = 0, y = 0;
    for (const auto& c : cams) {
        const long count = std::max(c.pixels, 0);
        // The left cut is limited first, and the right one gets only what remains: 10 pixels with
        // left = 8 and right = 5 make right = 2 and keep nothing, so the kept size cannot go
        // negative.
        const long left = std::clamp<long>(c.left, 0, count);
        const long right = std::clamp<long>(c.right, 0, count - left);
        const size_t keep = static_cast<size_t>(count - left - right) * bytesPerPixel;
        const size_t from = x + static_cast<size_t>(left) * bytesPerPixel;
        if (x + static_cast<size_t>(count) * bytesPerPixel > in.size() || y + keep > out.size()) return -1;
        if (keep > 0) std::memcpy(out.data() + y, in.data() + from, keep);
        // The input position passes over the whole segment, cut pixels included, while the output
        // position grows by the kept bytes only.
        x += static_cast<size_t>(count) * bytesPerPixel;
        y += keep;
    }
    return static_cast<long>(y);
}

// Writes the kept pixels of the cameras one after another and, with `blend`, mixes the pixels cut
// off on both sides into a ramp across each seam. The cut pixels are read from `in` after the
// output was written, so the two must not share memory. x is the position in the input and y that
// in the output, both in pixels.
template <typename T>
int StitchJoin(std::span<const T> in, std::span<T> out, std::span<const tCameraCut> cams, int P, bool blend,
               bool mark) {
    const long inPixels = static_cast<long>(in.size() / P), outPixels = static_cast<long>(out.size() / P);
    // Without any input pixel there is no edge to repeat, and the clamp in src would get an upper
    // bound of -1.
    if (inPixels == 0) return 0;
    auto src = [&](long px) { return in.data() + std::clamp<long>(px, 0, inPixels - 1) * P; };
    auto dst = [&](long px) -> T* { return (px >= 0 && px < outPixels) ? out.data() + px * P : nullptr; };
    long x = 0, y = 0;
    for (size_t i = 0; i < cams.size(); ++i) {
        const tCameraCut& c = cams[i];
        const long k = static_cast<long>(c.pixels) - c.left - c.right;
        x += c.left;
        // Bulk copy where source and destination both lie inside their
        // lines; pixel by pixel (edge replicated, output cut) elsewhere.
        const long lo = std::max({0L, -x, -y}), hi = std::min({k, inPixels - x, outPixels - y});
        if (hi > lo) std::copy_n(in.data() + (x + lo) * P, (hi - lo) * P, out.data() + (y + lo) * P);
        // Keeps the leading loop within k pixels even if lo is larger. The trailing loop starts at
        // max(hi, edge), so no pixel is handled twice.
        const long edge = std::clamp(lo, 0L, std::max(k, 0L));
        for (long j = 0; j < edge; ++j)
            if (T* d = dst(y + j)) std::copy_n(src(x + j), P, d);
        for (long j = std::max(hi, edge); j < k; ++j)
            if (T* d = dst(y + j)) std::copy_n(src(x + j), P, d);
        if (blend && k > 0 && i > 0) {
            // The seam covers the last L output pixels of the camera before and the first Rp of
            // this one. The first part mixes in this camera's cut left pixels, the second the cut
            // right pixels of the camera before.
            const long L = c.left, Rp = cams[i - 1].right, w = Rp + L;
            for (long j = 0; j < w; ++j) {
                T* d = dst(y - L + j);
                if (!d) continue;
                // f is the share of this camera and rises from 0 in steps of 1 / w. With L = Rp =
                // 2 it is 0, 0.25, 0.5 and 0.75; at j = 1 an old sample of 100 and a new one of
                // 200 give 125.
                const double f = static_cast<double>(j) / static_cast<double>(w);
                const bool mine = j < L;
                const T* p = mine ? src(x - L + j) : src(x - L - Rp + (j - L));
                for (int s = 0; s < P; ++s) {
                    const double v = mine ? p[s] * f + d[s] * (1.0 - f) : p[s] * (1.0 - f) + d[s] * f;
                    d[s] = static_cast<T>(static_cast<long>(v + 0.5));
                }
            }
        }
        // Blackens the pixels 20 before and 20 after the seam. It runs after this camera's copy,
        // which could otherwise write over the second one.
        if (mark && i > 0) {
            for (long px : {y - 20, y + 20})
                if (T* d = dst(px)) std::fill_n(d, P, T{0});
        }
        y += k;
        x += k + c.right;
    }
    // y counts the pixels beyond the end of the output too, although they were dropped, so it is
    // limited before it is returned.
    return static_cast<int>(std::clamp<long>(y, 0, outPixels));
}
template int StitchJoin<uint8_t>(std::span<const uint8_t>, std::span<uint8_t>, std::span<const tCameraCut>, int,
                                 bool, bool);
template int StitchJoin<uint16_t>(std::span<const uint16_t>, std::span<uint16_t>, std::span<const tCameraCut>, int,
                                  bool, bool);

// Tells whether StitchJoinHere can do the join within the line itself. That form does not check
// its moves against the line lengths, so negative cuts and segments leaving either line are
// refused here, and so is `mark`, which it does not support.
bool StitchJoinFitsInPlace(long inPixels, long outPixels, std::span<const tCameraCut> cams, bool blend, bool mark) {
    if (mark) return false;
    long x = 0, y = 0;
    for (size_t i = 0; i < cams.size(); ++i) {
        const tCameraCut& c = cams[i];
        const long k = static_cast<long>(c.pixels) - c.left - c.right;
        if (c.left < 0 || c.right < 0 || k < 0) return false;
        // The last condition keeps the seam within the k pixels this camera has just moved. A
        // wider seam would write into a part of the line that can still hold input for the next
        // camera.
        x += c.left;
        if (k > 0 && (x + k > inPixels || y + k > outPixels || (blend && i > 0 && cams[i - 1].right > k)))
            return false;
        y += k;
        x += k + c.right;
    }
    return true;
}

// Same join as StitchJoin, but the output overwrites the input from the start of the line. It
// relies on StitchJoinFitsInPlace having returned true for the same cameras and lengths.
template <typename T>
int StitchJoinHere(T* line, long inPixels, long outPixels, std::span<const tCameraCut> cams, int P, bool blend) {
    if (inPixels <= 0) return 0;
    std::vector<T> cut;  // a seam's cut pixels: the right end of the camera before, the left end of this one
    long x = 0, y = 0;
    for (size_t i = 0; i < cams.size(); ++i) {
        const tCameraCut& c = cams[i];
        const long k = static_cast<long>(c.pixels) - c.left - c.right;
        x += c.left;
        const bool seam = blend && k > 0 && i > 0;
        const long L = c.left, Rp = seam ? cams[i - 1].right : 0, w = Rp + L;
        // The cut pixels must be saved before the move, which can overwrite them. With Rp = 3 and
        // L = 2 the buffer holds 5 pixels: 0 to 2 from the camera before and 3 to 4 from this one.
        if (seam) cut.assign(line + (x - L - Rp) * P, line + x * P);
        // The output starts at or before the input: a forward move.
        if (k > 0) std::memmove(line + y * P, line + x * P, static_cast<size_t>(k * P) * sizeof(T));
        if (seam) {
            for (long j = 0; j < w; ++j) {
                const long px = y - L + j;
                if (px < 0 || px >= outPixels) continue;
                T* d = line + px * P;
                const double f = static_cast<double>(j) / static_cast<double>(w);
                const bool mine = j < L;
                // This camera's cut pixels start at Rp in the buffer, those of the camera before
                // at 0, hence the two index forms.
                const T* p = cut.data() + (mine ? Rp + j : j - L) * P;
                for (int s = 0; s < P; ++s) {
                    const double v = mine ? p[s] * f + d[s] * (1.0 - f) : p[s] * (1.0 - f) + d[s] * f;
                    d[s] = static_cast<T>(static_cast<long>(v + 0.5));
                }
            }
        }
        y += k;
        x += k + c.right;
    }
    return static_cast<int>(std::clamp<long>(y, 0, outPixels));
}
template int StitchJoinHere<uint8_t>(uint8_t*, long, long, std::span<const tCameraCut>, int, bool);
template int StitchJoinHere<uint16_t>(uint16_t*, long, long, std::span<const tCameraCut>, int, bool);

namespace {
// The processor is asked once and the answer kept. The comparison is for equality because
// eCalcSSE41 is the highest mode HostCalcMode returns.
bool VectorHost() {
    static const bool sse41 = HostCalcMode() == eCalcSSE41;
    return sse41;
}

// acc[e] += pixel 2e + pixel 2e + 1, for P = 1 or 3 samples per pixel; the
// loops are written once and compiled twice, plain and for SSE4.1.
template <typename T>
[[gnu::always_inline]] inline void HalvePairsBody(const T* src, uint32_t* a, int whole, int P) {
    if (P == 3) {
        for (int e = 0; e < whole; ++e, a += 3, src += 6) {
            a[0] += static_cast<uint32_t>(src[0]) + src[3];
            a[1] += static_cast<uint32_t>(src[1]) + src[4];
            a[2] += static_cast<uint32_t>(src[2]) + src[5];
        }
    } else {
        // Every P other than 3 is treated as one sample per pixel.
        for (int e = 0; e < whole; ++e) a[e] += static_cast<uint32_t>(src[2 * e]) + src[2 * e + 1];
    }
}
template <typename T>
void HalvePairs(const T* src, uint32_t* a, int whole, int P) {
    if constexpr (sizeof(T) == 2) HalvePairs16Normal(src, a, whole, P);
    else HalvePairsBody(src, a, whole, P);
}
bool Avx2Host() {
    static const bool avx2 = HostHasAVX2();
    return avx2;
}
template <typename T>
[[gnu::target("sse4.1")]] void HalvePairsSSE41(const T* src, uint32_t* a, int whole, int P, bool sumsClear) {
    // sumsClear says that the sums are still 0, which lets the AVX2 form store and not add. The
    // other forms add in any case, which comes to the same on cleared sums.
    if constexpr (sizeof(T) == 2) {
        if (Avx2Host()) HalvePairs16AVX2(src, a, whole, P, sumsClear);
        else HalvePairs16SSE41(src, a, whole, P);
    } else {
        HalvePairsBody(src, a, whole, P);
    }
}

// out = (a prev + b cur) >> shift over n samples, truncated to T.
template <typename S, typename T>
[[gnu::always_inline]] inline void BlendShiftBody(const S* prev, const S* cur, T* out, size_t n, uint32_t a, uint32_t b,
                                                  int shift) {
    // Everything is computed in 32 bits, so the caller has to make sure that the weighted sum
    // fits. Sums of 400 and 800 with a = 64, b = 192 and shift = 10 give 179200 >> 10 = 175.
    for (size_t k = 0; k < n; ++k)
        out[k] = static_cast<T>((a * static_cast<uint32_t>(prev[k]) + b * static_cast<uint32_t>(cur[k])) >> shift);
}
template <typename S, typename T>
void BlendShift(const S* prev, const S* cur, T* out, size_t n, uint32_t a, uint32_t b, int shift) {
    BlendShiftBody(prev, cur, out, n, a, b, shift);
}
template <typename S, typename T>
[[gnu::target("sse4.1")]] void BlendShiftSSE41(const S* prev, const S* cur, T* out, size_t n, uint32_t a, uint32_t b,
                                               int shift) {
    // Only 32-bit sums going to 16-bit samples have a hand-written routine. The other type pairs
    // take the shared loop, compiled here with SSE4.1 enabled.
    if constexpr (std::is_same_v<S, uint32_t> && std::is_same_v<T, uint16_t>)
        BlendShift16SSE41(prev, cur, out, n, a, b, shift);
    else
        BlendShiftBody(prev, cur, out, n, a, b, shift);
}
}  // namespace

void HalvePairs16Normal(const uint16_t* line, uint32_t* acc, int whole, int P) {
    HalvePairsBody(line, acc, whole, P);
}
void BlendShift16Normal(const uint32_t* prev, const uint32_t* cur, uint16_t* out, size_t n, uint32_t a, uint32_t b,
                        int shift) {
    BlendShiftBody(prev, cur, out, n, a, b, shift);
}

namespace {
// acc[e P + s] += the samples s of the Step pixels of block e.
template <typename T, int Step, int P>
void AccumulateBlocks(const T* src, uint32_t* a, int whole) {
    // Step and P are template arguments, so the inner loops have fixed lengths the compiler can
    // unroll.
    for (int e = 0; e < whole; ++e, a += P, src += Step * P)
        for (int s = 0; s < P; ++s) {
            uint32_t sum = 0;
            for (int q = 0; q < Step; ++q) sum += src[q * P + s];
            a[s] += sum;
        }
}
}  // namespace

// Adds the samples of every xStep neighbouring pixels to one sum per colour. The sums are added to
// and not replaced, so several lines can be gathered in `acc` before it is read. An incomplete
// last block is filled up with its last pixel, so every sum stands for xStep pixels. If `acc` is
// too short for the line, nothing is added.
template <typename T>
void ScaleAccumulate(std::span<const T> line, int pixels, int P, int xStep, std::span<uint32_t> acc, bool sumsClear) {
    if (pixels <= 0 || xStep <= 0 || P <= 0) return;
    pixels = std::min<int>(pixels, static_cast<int>(line.size() / P));
    // Rounded up so that an incomplete block gets an entry: 10 pixels at xStep = 4 make 3 entries.
    const size_t entries = (static_cast<size_t>(pixels) + xStep - 1) / xStep;
    if (acc.size() < entries * P) return;
    if (xStep == 1) {
        for (size_t k = 0; k < static_cast<size_t>(pixels) * P; ++k) acc[k] += line[k];
    } else if (xStep == 2 && (P == 3 || P == 1)) {
        // the common halving, with the pixel size known to the compiler
        const int whole = pixels / 2;
        if (VectorHost())
            HalvePairsSSE41(line.data(), acc.data(), whole, P, sumsClear);
        else
            HalvePairs(line.data(), acc.data(), whole, P);
        // The odd pixel is added once here and once more by the padding at the end, which
        // completes its pair.
        if (pixels % 2 != 0)
            for (int s = 0; s < P; ++s) acc[static_cast<size_t>(whole) * P + s] += line[static_cast<size_t>(pixels - 1) * P + s];
    } else if ((xStep == 3 || xStep == 4) && (P == 3 || P == 1)) {
        // the other common steps, with step and pixel size known to the compiler
        const int whole = pixels / xStep;
        const auto blocks = xStep == 3 ? (P == 3 ? AccumulateBlocks<T, 3, 3> : AccumulateBlocks<T, 3, 1>)
                                       : (P == 3 ? AccumulateBlocks<T, 4, 3> : AccumulateBlocks<T, 4, 1>);
        blocks(line.data(), acc.data(), whole);
        for (int i = whole * xStep; i < pixels; ++i)
            for (int s = 0; s < P; ++s) acc[static_cast<size_t>(whole) * P + s] += line[static_cast<size_t>(i) * P + s];
    } else {
        const int whole = pixels / xStep;
        for (int e = 0; e < whole; ++e) {
            uint32_t* a = acc.data() + static_cast<size_t>(e) * P;
            const T* src = line.data() + static_cast<size_t>(e) * xStep * P;
            for (int q = 0; q < xStep; ++q)
                for (int s = 0; s < P; ++s) a[s] += src[q * P + s];
        }
        for (int i = whole * xStep; i < pixels; ++i) {
            uint32_t* a = acc.data() + static_cast<size_t>(i / xStep) * P;
            for (int s = 0; s < P; ++s) a[s] += line[static_cast<size_t>(i) * P + s];
        }
    }
    // With 10 pixels and xStep = 4, rest is 2: the last block already holds pixels 8 and 9, and
    // pixel 9 is added 4 - 2 = 2 times more. All branches above share this step, so none of them
    // may pad on its own.
    const int rest = pixels % xStep;
    if (rest != 0) {
        uint32_t* a = acc.data() + (entries - 1) * P;
        for (int s = 0; s < P; ++s)
            a[s] += static_cast<uint32_t>(xStep - rest) * line[static_cast<size_t>(pixels - 1) * P + s];
    }
}
template void ScaleAccumulate<uint8_t>(std::span<const uint8_t>, int, int, int, std::span<uint32_t>, bool);
template void ScaleAccumulate<uint16_t>(std::span<const uint16_t>, int, int, int, std::span<uint32_t>, bool);

namespace {
// __extension__ keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ typedef unsigned __int128 tUint128;
// floor(n / d) for every n below 2^40 by a multiply and a shift: with
// m = ceil(2^k / d) = (2^k + e) / d, e < d <= 2^l and k = 40 + l, n m / 2^k
// exceeds n / d by n e / (d 2^k) < 1 / d, too little to reach the next whole
// number. The weighted sums of the scaling stay below 2^40 (weights of at
// most 256 on sums of 32 bits).
class CExactDivide {
public:
    // d must not be 0. For d = 3, l is 2, the shift is 42 and the multiplier is 2^42 / 3 rounded
    // up; n = 10 then gives 3.
    explicit CExactDivide(uint32_t d) {
        int l = 0;
        while ((uint64_t{1} << l) < d) ++l;
        m_k = 40 + l;
        m_m = static_cast<uint64_t>(((tUint128{1} << m_k) + d - 1) / d);
    }
    // The product needs up to about 81 bits, so it is formed in 128 bits before the shift.
    uint64_t operator()(uint64_t n) const { return static_cast<uint64_t>((static_cast<tUint128>(n) * m_m) >> m_k); }

private:
    uint64_t m_m = 1;
    int m_k = 0;
};
}  // namespace

// Makes an output line from two rows of sums, weighting cur by wc and prev by 16 - wc, and
// interpolating between neighbouring entries where the steps are not whole. The weights add up to
// 16 x 16 = 256, so `divisor` has to contain that factor: for sums of 4 samples, 1024 gives their
// mean. wc must lie in 0 to 16, or the weight of prev wraps around.
template <typename S, typename T>
void ScaleInterpolate(const S* prev, const S* cur, int entries, int P, float xFactor, int wc, uint32_t divisor,
                      std::span<T> out) {
    if (entries <= 0 || P <= 0 || divisor == 0 || xFactor <= 0) return;
    const CExactDivide divide(divisor);
    const size_t outPixels = out.size() / P;
    const uint64_t wp = static_cast<uint64_t>(16 - wc), wcu = static_cast<uint64_t>(wc);
    // This path does not limit its index, so it also needs at least one entry for every output
    // pixel. Other cases take the general loop, which repeats the last entry.
    if (xFactor == 1.0f && static_cast<size_t>(entries) >= outPixels) {
        // Whole steps: no horizontal neighbour takes part (g = 0, h = 16).
        const size_t n = outPixels * P;
        // For a power of two the shift equals the division. At the limit, 65535 x 65536 is still
        // just below 2^32.
        if ((divisor & (divisor - 1)) == 0 && divisor <= 65536) {
            // sums hold at most 65535 × divisor / 256: 32 bits suffice
            const uint32_t a = static_cast<uint32_t>(16 * wp), b = static_cast<uint32_t>(16 * wcu);
            int shift = 0;
            while ((1u << shift) < divisor) ++shift;
            if (VectorHost())
                BlendShiftSSE41(prev, cur, out.data(), n, a, b, shift);
            else
                BlendShift(prev, cur, out.data(), n, a, b, shift);
        } else if ((divisor & (divisor - 1)) == 0) {
            // Larger powers of two can exceed 32 bits, so the same formula runs in 64 bits here.
            int shift = 0;
            while ((1u << shift) < divisor) ++shift;
            for (size_t k = 0; k < n; ++k)
                out[k] = static_cast<T>(((16 * wp) * prev[k] + (16 * wcu) * cur[k]) >> shift);
        } else {
            for (size_t k = 0; k < n; ++k) out[k] = static_cast<T>(divide((16 * wp) * prev[k] + (16 * wcu) * cur[k]));
        }
        return;
    }
    for (size_t i = 0; i < outPixels; ++i) {
        // Output pixel i lies at i / xFactor among the entries. With xFactor = 2 and i = 3 this is
        // 1.5, so k = 1 and g = h = 8: half of entry 1 and half of entry 2.
        const float f = static_cast<float>(i) / xFactor;
        int k = static_cast<int>(f);
        const uint64_t g = static_cast<uint64_t>((f - k) * 16), h = 16 - g;
        // k is limited only after g was taken from it. In the other order f - k could exceed 1, g
        // would pass 16 and h would wrap around. Beyond the last entry k and k1 are equal, so the
        // result is that entry whatever g is.
        k = std::min(k, entries - 1);
        const int k1 = std::min(k + 1, entries - 1);
        for (int s = 0; s < P; ++s) {
            const size_t a = static_cast<size_t>(k) * P + s, b = static_cast<size_t>(k1) * P + s;
            const uint64_t v = divide((g * prev[b] + h * prev[a]) * wp + (g * cur[b] + h * cur[a]) * wcu);
            out[i * P + s] = static_cast<T>(v);
        }
    }
}
template void ScaleInterpolate<uint32_t, uint8_t>(const uint32_t*, const uint32_t*, int, int, float, int, uint32_t,
                                                  std::span<uint8_t>);
template void ScaleInterpolate<uint32_t, uint16_t>(const uint32_t*, const uint32_t*, int, int, float, int, uint32_t,
                                                   std::span<uint16_t>);
template void ScaleInterpolate<uint8_t, uint8_t>(const uint8_t*, const uint8_t*, int, int, float, int, uint32_t,
                                                 std::span<uint8_t>);
template void ScaleInterpolate<uint16_t, uint16_t>(const uint16_t*, const uint16_t*, int, int, float, int, uint32_t,
                                                   std::span<uint16_t>);

// Does the last halving line, the blend and the clearing in one pass: the pair sums are added to
// cur, the output is mixed from prev and the new sum, and prev is reset if asked. The caller has
// to provide 2 x whole pixels in the line and `whole` entries in each row.
void HalveBlendShift16Normal(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole, int P,
                             uint32_t a, uint32_t b, int shift, bool clearPrev) {
    const size_t n = static_cast<size_t>(std::max(whole, 0)) * P;
    for (size_t k = 0; k < n; ++k) {
        // Splits the running index into entry and colour: P = 3 and k = 7 are entry 2, colour 1,
        // so line samples 13 and 16 are added.
        const size_t e = k / P, s = k % P;
        const uint32_t c = cur[k] + line[2 * e * P + s] + line[(2 * e + 1) * P + s];
        cur[k] = c;
        out[k] = static_cast<uint16_t>((a * prev[k] + b * c) >> shift);
        // prev[k] may be cleared only here, after the output sample has been computed from it.
        if (clearPrev) prev[k] = 0;
    }
}

// Finishes an output row: adds the last input line to `acc`, blends `acc` with `prev` into `out`,
// and can zero `prev` so that it is ready to gather a new row.
template <typename T>
void ScaleAccumulateInterpolate(std::span<const T> line, int pixels, int P, int xStep, std::span<uint32_t> acc,
                                std::span<uint32_t> prev, bool clearPrev, int entries, float xFactor, int wc,
                                uint32_t divisor, std::span<T> out) {
    if constexpr (sizeof(T) == 2) {
        // whole steps of a halving whose every sum has its output
        const bool fused = xStep == 2 && (P == 1 || P == 3) && pixels > 0 && pixels % 2 == 0 &&
                           static_cast<size_t>(pixels) * P <= line.size() && entries == pixels / 2 &&
                           acc.size() >= static_cast<size_t>(entries) * P &&
                           prev.size() >= static_cast<size_t>(entries) * P &&
                           out.size() / P == static_cast<size_t>(entries) &&
                           xFactor == 1.0f && wc >= 0 && wc <= 16 && divisor != 0 &&
                           (divisor & (divisor - 1)) == 0 && divisor <= 65536;
        // The single pass is taken only where it can stand in for the two steps below: an even
        // pixel count leaves no block to pad, every entry has its own output pixel, and the
        // divisor is a power of two small enough for 32-bit sums.
        if (fused) {
            int shift = 0;
            while ((1u << shift) < divisor) ++shift;
            const uint32_t a = static_cast<uint32_t>(16 * (16 - wc)), b = static_cast<uint32_t>(16 * wc);
            const auto pass = !VectorHost() ? HalveBlendShift16Normal
                              : Avx2Host()    ? HalveBlendShift16AVX2
                                              : HalveBlendShift16SSE41;
            pass(line.data(), acc.data(), prev.data(), out.data(), entries, P, a, b, shift, clearPrev);
            // The pass clears only the entries it used. The rest of prev is cleared here, so both
            // ways leave the complete row at 0.
            if (clearPrev) std::fill(prev.begin() + static_cast<ptrdiff_t>(entries) * P, prev.end(), 0u);
            return;
        }
    }
    // The line must be added before interpolating, since `acc` is the current row of the blend.
    ScaleAccumulate<T>(line, pixels, P, xStep, acc);
    ScaleInterpolate<uint32_t, T>(prev.data(), acc.data(), entries, P, xFactor, wc, divisor, out);
    if (clearPrev) std::fill(prev.begin(), prev.end(), 0u);
}
template void ScaleAccumulateInterpolate<uint8_t>(std::span<const uint8_t>, int, int, int, std::span<uint32_t>,
                                                  std::span<uint32_t>, bool, int, float, int, uint32_t,
                                                  std::span<uint8_t>);
template void ScaleAccumulateInterpolate<uint16_t>(std::span<const uint16_t>, int, int, int, std::span<uint32_t>,
                                                   std::span<uint32_t>, bool, int, float, int, uint32_t,
                                                   std::span<uint16_t>);

namespace {
template <typename T>
[[gnu::always_inline]] inline void HalveLinesBody(const T* first, const T* second, T* out, int whole, int P) {
    // Each output sample is the mean of a 2 x 2 block, rounded down: 10, 11, 12 and 14 give 47 >>
    // 2 = 11.
    if (P == 3) {
        for (int e = 0; e < whole; ++e, first += 6, second += 6, out += 3)
            for (int s = 0; s < 3; ++s)
                out[s] = static_cast<T>(
                    (static_cast<uint32_t>(first[s]) + first[s + 3] + second[s] + second[s + 3]) >> 2);
    } else {
        for (int e = 0; e < whole; ++e)
            out[e] = static_cast<T>((static_cast<uint32_t>(first[2 * e]) + first[2 * e + 1] + second[2 * e] +
                                     second[2 * e + 1]) >> 2);
    }
}
}  // namespace

void HalveLines16Normal(const uint16_t* first, const uint16_t* second, uint16_t* out, int whole, int P) {
    HalveLinesBody(first, second, out, whole, P);
}

// Picks the widest form that both the requested mode and the processor allow. AVX-512 is
// considered only where AVX2 is present too, and the processor is asked just once.
CLineHalver::eForm CLineHalver::BestForm(eCalcMode mode) {
    if (mode < eCalcSSE41 || !VectorHost()) return ePlain;
    static const bool avx2 = HostHasAVX2(), avx512 = avx2 && HostHasAVX512BW();
    return avx512 ? eAVX512 : avx2 ? eAVX2 : eSSE41;
}

// Prepares for lines of up to `samples` samples and drops a first line still waiting for its
// partner. What m_kept holds, and so its size, depends on the form: one 16-bit value per pair for
// AVX-512, one 32-bit sum per pair for AVX2, and the line itself otherwise.
void CLineHalver::Setup(size_t samples, size_t sampleBytes, eForm form) {
    m_samples = samples;
    m_sampleBytes = sampleBytes;
    // never a form this processor lacks
    m_form = sampleBytes == 2 ? std::min(form, BestForm(eCalcSSE41)) : ePlain;
    if (m_form == eAVX512) {
        m_kept.assign((samples / 2 + 32) * sizeof(uint16_t), 0);
        // P is known only when a line is pushed, so the parity words are sized for the larger need
        // of one or three samples per pixel.
        m_odd.assign(std::max(PairParityWords(static_cast<int>(samples / 2), 1),
                              PairParityWords(static_cast<int>(samples / 6), 3)),
                     0);
    } else if (m_form == eAVX2) {
        m_kept.assign((samples / 2 + 1) * sizeof(uint32_t), 0);
        m_odd.clear();
    } else {
        m_kept.assign(samples * sampleBytes, 0);
        m_odd.clear();
    }
    m_bKept = false;
}

// Takes lines in pairs: the first of a pair is kept and returns 0, the second produces the output
// and returns its pixel count. An unusable call also returns 0 and leaves a kept line waiting.
template <typename T>
int CLineHalver::Push(std::span<const T> line, int pixels, int P, std::span<T> out) {
    if (pixels <= 0 || (P != 1 && P != 3) || sizeof(T) != m_sampleBytes) return 0;
    // Also limited by the size given to Setup, so that keeping the line cannot overrun m_kept.
    pixels = std::min<int>(pixels, static_cast<int>(std::min(line.size(), m_samples) / P));
    // the AVX-512 form keeps the pair means and parities, the AVX2 form the
    // pair sums, the others the line itself
    const bool reduced = sizeof(T) == 2 && (m_form == eAVX512 || m_form == eAVX2);
    if (!m_bKept) {
        if (reduced) {
            const auto* src = reinterpret_cast<const uint16_t*>(line.data());
            if (m_form == eAVX512)
                KeepPairs16AVX512(src, reinterpret_cast<uint16_t*>(m_kept.data()), m_odd.data(), pixels / 2, P);
            else  // stored, not added
                HalvePairs16AVX2(src, reinterpret_cast<uint32_t*>(m_kept.data()), pixels / 2, P, true);
            // With an odd width the last pixel belongs to no pair, and the reduced forms do not
            // keep the line itself, so it is saved here for the second call.
            for (int s = 0; s < P && pixels % 2 != 0; ++s) m_last[s] = line[static_cast<size_t>(pixels - 1) * P + s];
        } else {
            std::memcpy(m_kept.data(), line.data(), static_cast<size_t>(pixels) * P * sizeof(T));
        }
        m_keptPixels = pixels;
        m_bKept = true;
        return 0;
    }
    // The pair ends here whatever the output has room for, so the next line starts a new one.
    m_bKept = false;
    // both lines of a pair have the same length; a shorter one is halved as far as it goes
    pixels = std::min(pixels, m_keptPixels);
    const T* first = reinterpret_cast<const T*>(m_kept.data());
    const int entries = (pixels + 1) / 2;
    const int outPixels = std::min(entries, static_cast<int>(out.size() / P));
    const int whole = std::min(pixels / 2, outPixels);
    if constexpr (sizeof(T) == 2) {
        if (m_form == eAVX512) {
            HalveWithKept16AVX512(line.data(), reinterpret_cast<const uint16_t*>(m_kept.data()), m_odd.data(),
                                  out.data(), whole, P);
        } else if (m_form == eAVX2) {
            // the line's pair sums added to the kept ones, out = sum × 256 >> 10
            // (no previous row: its factor is 0, the kept sums stand in for it)
            auto* sums = reinterpret_cast<uint32_t*>(m_kept.data());
            // The pass also writes the full sums back into m_kept. The first line of the next pair
            // is stored and not added, so they do not carry over.
            HalveBlendShift16AVX2(line.data(), sums, sums, out.data(), whole, P, 0, 256, 10, false);
        } else {
            (m_form == eSSE41 ? HalveLines16SSE41 : HalveLines16Normal)(first, line.data(), out.data(), whole, P);
        }
    } else {
        HalveLinesBody(first, line.data(), out.data(), whole, P);
    }
    // In the reduced forms m_last is the last pixel of the kept line, so it fits only if the
    // second line was not shorter. Kept 9 pixels and then pushed 7, pixel 6 of the first line is
    // no longer available, and only the 3 whole pairs are returned.
    if (whole < outPixels && (!reduced || pixels == m_keptPixels)) {  // the last odd pixel fills its block twice
        const size_t last = static_cast<size_t>(pixels - 1) * P, o = static_cast<size_t>(whole) * P;
        for (int s = 0; s < P; ++s) {
            const uint32_t f = reduced ? m_last[s] : first[last + s];
            // Both pixels count double in place of the missing column: 100 and 103 give 406 >> 2 =
            // 101.
            out[o + s] = static_cast<T>((2u * f + 2u * line[last + s]) >> 2);
        }
        return whole + 1;
    }
    return whole;
}
template int CLineHalver::Push<uint8_t>(std::span<const uint8_t>, int, int, std::span<uint8_t>);
template int CLineHalver::Push<uint16_t>(std::span<const uint16_t>, int, int, std::span<uint16_t>);

// Converts as many pixels as both spans hold and ignores the rest.
template <typename T>
void Rgb2GreyNormal(std::span<const T> rgb, std::span<T> grey) {
    const size_t n = std::min(rgb.size() / 3, grey.size());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        // The weights add up to 9999, and the 5000 rounds to nearest. White stays 255 in 8 bits,
        // but a 16-bit pixel of 65535 in all colours comes out as 65528. The sum stays below 2^32
        // for 16-bit samples.
        grey[i] = static_cast<T>((2989u * r + 5870u * g + 1140u * b + 5000u) / 10000u);
    }
}
template void Rgb2GreyNormal<uint8_t>(std::span<const uint8_t>, std::span<uint8_t>);
template void Rgb2GreyNormal<uint16_t>(std::span<const uint16_t>, std::span<uint16_t>);

// Chooses the grey conversion once per sample type and keeps the choice. 8-bit lines use the
// SSE4.1 routine even where AVX2 is present.
template <typename T>
void Rgb2Grey(std::span<const T> rgb, std::span<T> grey) {
    static const bool vector = HostCalcMode() == eCalcSSE41;
    if (!vector) return Rgb2GreyNormal<T>(rgb, grey);
    static const bool avx2 = HostHasAVX2();
    if constexpr (sizeof(T) == 1)
        Rgb2Grey8SSE41(rgb, grey);
    else if (avx2)
        Rgb2Grey16AVX2(rgb, grey);
    else
        Rgb2Grey16SSE41(rgb, grey);
}
template void Rgb2Grey<uint8_t>(std::span<const uint8_t>, std::span<uint8_t>);
template void Rgb2Grey<uint16_t>(std::span<const uint16_t>, std::span<uint16_t>);

// linesPerSum must be a power of two from 2 to 128, so that it can be expressed as a shift: 8
// lines give m_shift = 3. Other values return false and leave the object as it was.
bool CExposureSummer::Setup(int width, int linesPerSum) {
    if (width < 0 || linesPerSum < 2 || linesPerSum > 128 || (linesPerSum & (linesPerSum - 1)) != 0) return false;
    m_width = width;
    m_linesPerSum = linesPerSum;
    m_shift = 0;
    while ((1 << m_shift) < linesPerSum) ++m_shift;
    m_sum.assign(static_cast<size_t>(width), 0);
    // A buffer for a held first line exists only when two lines make a sum; otherwise HoldFirst16
    // has nowhere to write.
    if (linesPerSum == 2) m_first.assign(static_cast<size_t>(width), 0);
    else m_first.clear();
    m_counter = 0;
    m_cleared = m_sum.size();
    m_holding = false;
    m_held = 0;
    return true;
}

// Starts a new sum with the same width and line count. A held line is forgotten without entering
// the sums.
void CExposureSummer::Clear() {
    std::fill(m_sum.begin(), m_sum.end(), 0u);
    m_counter = 0;
    m_cleared = m_sum.size();
    m_holding = false;
    m_held = 0;
}

// Sets the first line of a pair aside without adding it to the sums. Setup must have been called
// with linesPerSum = 2, and the line may not be longer than the width, because the copy is not
// checked.
void CExposureSummer::HoldFirst16(std::span<const uint16_t> line) {
    if (!line.empty()) std::memcpy(m_first.data(), line.data(), line.size() * sizeof(uint16_t));
    m_held = line.size();
    m_holding = true;
}

// Moves a held line into the sums, as if it had been added when it came. With nothing held it does
// nothing, so it can be called more than once.
void CExposureSummer::SumsFromHeld() {
    // the sums below m_held are 0 while a line is held
    if (!m_holding) return;
    std::copy(m_first.begin(), m_first.begin() + static_cast<ptrdiff_t>(m_held), m_sum.begin());
    // The leading sums now hold samples and no longer count as cleared. A held line of length 0
    // changed nothing, so the mark stays.
    if (m_held > 0) m_cleared = 0;
    m_holding = false;
    m_held = 0;
}

void Widen8To16(std::span<const uint8_t> in, std::span<uint16_t> out) {
    const size_t n = std::min(in.size(), out.size());
    // The byte goes to the upper half and the lower one is 0: 200 becomes 51200, and 255 becomes
    // 65280.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(in[i] << 8);
}

// Lays out one slot per line of delay, either in the caller's block or in memory of its own. A
// caller's block is only referred to, so it has to stay alive as long as the ring is used. On
// false, nothing has changed.
bool CDelayRing::Setup(int capacity, int delay, size_t inBytes, bool widen, std::span<uint8_t> block) {
    if (delay < 0 || capacity < 0 || delay > capacity) return false;
    const size_t need = static_cast<size_t>(delay) * (widen ? 2 * inBytes : inBytes);
    if (!block.empty() && block.size() < need) return false;
    m_capacity = capacity;
    m_delay = delay;
    m_inBytes = inBytes;
    m_widen = widen;
    m_lineBytes = widen ? 2 * inBytes : inBytes;
    if (block.empty()) {
        // Own memory is replaced only if it is too small. The old buffer is released before the
        // new one is allocated, so both never exist at once, and its lines are lost.
        if (m_own.size() < need) {
            m_own = std::vector<uint8_t>();
            m_own.resize(need);
        }
        m_block = std::span<uint8_t>(m_own).first(need);
    } else {
        m_own = std::vector<uint8_t>();
        m_block = block.first(need);
    }
    Rewind();
    return true;
}

// Stores the line and hands out the one pushed m_delay calls earlier, or zeros while there is
// none: with a delay of 2, pushing A, B, C gives zeros, zeros, A. The slot at m_pos holds the
// oldest line and takes the new one. An empty `out` stores only; a wrong size returns false and
// changes nothing.
bool CDelayRing::Push(std::span<const uint8_t> in, std::span<uint8_t> out) {
    if (in.size() != m_inBytes || (!out.empty() && out.size() != m_lineBytes)) return false;
    auto store = [&](uint8_t* d) {
        if (m_widen) {
            for (size_t i = 0; i < m_inBytes; ++i) {
                const uint16_t v = static_cast<uint16_t>(in[i] << 8);
                // Copied as two bytes because a slot or output may start at an address not aligned
                // for 16-bit access.
                std::memcpy(d + 2 * i, &v, 2);
            }
        } else if (m_inBytes > 0) {
            std::memcpy(d, in.data(), m_inBytes);
        }
    };
    const bool here = !out.empty() && out.data() == in.data();  // the line is its own output
    // A widened line is twice as long as its input, so it cannot take the input's place.
    if (here && m_widen) return false;
    if (m_delay < 1) {
        if (!out.empty() && !here) store(out.data());
        return true;
    }
    uint8_t* slot = m_block.data() + static_cast<size_t>(m_pos) * m_lineBytes;
    if (m_stored < m_delay) {
        // No line of this scan in the slot yet.
        ++m_stored;
        // The line is stored before the output is cleared, because both can be the same memory.
        store(slot);
        if (!out.empty()) std::memset(out.data(), 0, m_lineBytes);
    } else if (here) {
        // The delayed line and this one change places, a part at a time.
        constexpr size_t kPart = 4096;
        alignas(64) uint8_t part[kPart];
        for (size_t k = 0; k < m_lineBytes; k += kPart) {
            const size_t n = std::min(kPart, m_lineBytes - k);
            std::memcpy(part, slot + k, n);
            std::memcpy(slot + k, out.data() + k, n);
            std::memcpy(out.data() + k, part, n);
        }
    } else if (!out.empty() && !m_widen) {
        // The delayed line out and this one in, a few pages at a time: each
        // part of the slot is still in the first-level cache when it is
        // overwritten. (A single pass of vector loads and stores with the
        // slot, the line and the output asked for ahead was no faster: the
        // copies store without reading the output's cache lines first.)
        constexpr size_t kPart = 4096;
        for (size_t k = 0; k < m_lineBytes; k += kPart) {
            const size_t n = std::min(kPart, m_lineBytes - k);
            std::memcpy(out.data() + k, slot + k, n);
            std::memcpy(slot + k, in.data() + k, n);
        }
    } else {
        // The old line has to leave the slot before store overwrites it. This branch serves
        // widened lines and calls without an output.
        if (!out.empty() && m_lineBytes > 0) std::memcpy(out.data(), slot, m_lineBytes);
        store(slot);
    }
    if (++m_pos >= m_delay) m_pos = 0;
    return true;
}

// Converts a delay in lines at the optical resolution to whole output lines, and reports the
// rounding error in optical lines. A delay of 5 at 600 dpi, scanned at 300, is exactly 2.5: lines
// becomes 3 and notHonoured 0.5 x 600 / 300 = 1. Both resolutions must be nonzero.
tCamDelayAtRes CamDelayAtResolution(double delayOptical, double opticalRes, double dpiY) {
    const double exact = dpiY * delayOptical / opticalRes;
    tCamDelayAtRes r;
    r.lines = static_cast<int>(exact + 0.5);
    r.notHonoured = (r.lines - exact) * opticalRes / dpiY;
    return r;
}

// Scales the three colour delays to output lines and splits each into whole lines and a weight out
// of 32. The weight belongs to the line at the whole delay, the remainder to the one before it.
tLineDelayCamera LineDelayWeights(const int opticalDelays[3], int opticalRes, int dpiY) {
    tLineDelayCamera cam;
    float d[3];
    for (int c = 0; c < 3; ++c)
        d[c] = static_cast<float>(opticalDelays[c]) * static_cast<float>(dpiY) / static_cast<float>(opticalRes);
    // All delays are raised together until that of colour 1 is whole, so this colour is not
    // blended and the distances between colours stay the same. Optical delays 0, 3, 6 at half
    // resolution are 0, 1.5, 3 and become 0.5, 2, 3.5, with weights 16, 32, 16 and maxWhole = 3.
    // Lowering them instead would make the first one negative.
    const float gFrac = d[1] - std::trunc(d[1]);
    if (gFrac > 0)
        for (float& v : d) v += 1.0f - gFrac;
    for (int c = 0; c < 3; ++c) {
        const float frac = d[c] - std::trunc(d[c]);
        cam.c[c].delay = d[c];
        cam.c[c].weight = static_cast<int>((1.0f - frac) * 32.0f + 0.5f);
        cam.maxWhole = std::max(cam.maxWhole, static_cast<int>(d[c]));
    }
    return cam;
}

// Blends each colour from its own pair of lines, all with three samples per pixel. `older` is read
// even at a weight of 32, so all six pointers must be valid.
void LineDelayBlend8Normal(const uint8_t* const newer[3], const uint8_t* const older[3], const int w[3],
                           uint8_t* out, int pixels) {
    for (int c = 0; c < 3; ++c) {
        const uint32_t wn = static_cast<uint32_t>(w[c]), wo = 32u - wn;
        for (int p = 0; p < pixels; ++p) {
            const size_t s = 3 * static_cast<size_t>(p) + c;
            out[s] = static_cast<uint8_t>((newer[c][s] * wn + older[c][s] * wo) >> 5);
        }
    }
}

// Delays and blends one line whose colours are kept in separate planes. Full groups are processed
// from first / 8 on, so firstPixel has to be a multiple of 8 or lie past the last full group;
// otherwise part of a group would be processed again.
void LineDelayPlanes16Normal(const tLineDelayPlanes& l, int firstPixel) {
    const int pixels = std::max(l.pixels, 0), groups = pixels / 8;
    const int first = std::max(firstPixel, 0);
    const uint16_t* const in = l.in;
    uint16_t* const out = l.out;
    // Colour by colour (each has planes of its own): sample s of the line at
    // plane position `at`, what it blends read before its slot is written.
    for (int c = 0; c < 3; ++c) {
        // Within a group the position (3k + c) % 8 takes each of the eight places exactly once,
        // because 3 and 8 share no factor. For colour 0 the order is 0, 3, 6, 1, 4, 7, 2, 5.
        uint16_t* const store = l.store[c];
        const uint16_t* const newer = l.newer[c];
        const uint16_t* const older = l.older[c];
        const uint32_t wn = static_cast<uint32_t>(l.w[c]), wo = 32u - wn;
        // The order matters: `store` can be the same plane as `older`, so the old sample is used
        // before the new one replaces it. Without a newer plane the incoming sample itself is
        // blended. At a weight of 32 `older` is not read and may be null.
        auto one = [&](size_t s, size_t at) {
            const uint16_t v = in[s];
            if (out) {
                const uint32_t n = newer ? newer[at] : v;
                out[s] = static_cast<uint16_t>((n * wn + (wn < 32 ? older[at] * wo : 0u)) >> 5);
            }
            if (store) store[at] = v;
        };
        // Full groups of eight pixels: sample 3k + c of a group at position (3k + c) % 8.
        for (int g = first / 8; g < groups; ++g)
            for (int k = 0; k < 8; ++k)
                one(24 * static_cast<size_t>(g) + 3 * k + c, 8 * static_cast<size_t>(g) + (3 * k + c) % 8);
        // The pixels after them in pixel order.
        for (int i = std::max(first, 8 * groups); i < pixels; ++i) one(3 * static_cast<size_t>(i) + c, i);
    }
}

namespace {
// Planes a colour keeps: its whole delay, one more when the older line is
// read; the line arriving overwrites the oldest after it is read.
int PlanesOf(int delay, int weight) { return std::max(delay, 0) + (weight < 32 ? 1 : 0); }
}  // namespace

// A plane is rounded up to 32 samples, or 64 bytes: 100 pixels take 4 x 64 = 256 bytes. The extra
// 64 bytes at the end let Setup move the first plane to a 64-byte boundary.
size_t CLineDelayPlanes::BytesNeeded(int pixels, const int delay[3], const int weight[3]) {
    const size_t planeBytes = (static_cast<size_t>(std::max(pixels, 0)) + 31) / 32 * 64;
    size_t planes = 0;
    for (int c = 0; c < 3; ++c) planes += static_cast<size_t>(PlanesOf(delay[c], weight[c]));
    return planes * planeBytes + 64;
}

// Divides the caller's block into the planes of the three colours, one colour after another. The
// block is not copied and has to outlive this object. Every check is made before the first change,
// so false leaves the old layout in use.
bool CLineDelayPlanes::Setup(int pixels, const int delay[3], const int weight[3], std::span<uint8_t> block) {
    if (pixels < 0) return false;
    for (int c = 0; c < 3; ++c)
        if (delay[c] < 0 || weight[c] < 0 || weight[c] > 32) return false;
    const size_t need = BytesNeeded(pixels, delay, weight);
    if (block.size() < need) return false;
    m_block = block;
    m_pixels = pixels;
    m_planeSamples = (static_cast<size_t>(pixels) + 31) / 32 * 32;
    // Planes start on cache lines: the vector forms then never split a load.
    const size_t skip = (64 - reinterpret_cast<uintptr_t>(block.data()) % 64) % 64;
    auto* at = reinterpret_cast<uint16_t*>(block.data() + skip);
    for (int c = 0; c < 3; ++c) {
        m_delay[c] = delay[c];
        m_weight[c] = weight[c];
        m_planes[c] = PlanesOf(delay[c], weight[c]);
        m_pos[c] = 0;
        m_first[c] = at;
        at += static_cast<size_t>(m_planes[c]) * m_planeSamples;
    }
    // The planes start as zeros, so the first lines are blended with black until real ones have
    // filled the delay.
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(skip),
              block.begin() + static_cast<std::ptrdiff_t>(need - 64 + skip), uint8_t{0});
    return true;
}

// Only the positions go back to the start; the planes keep their samples, and clearing them takes
// a new Setup.
void CLineDelayPlanes::Rewind() {
    for (int& p : m_pos) p = 0;
}

// Chooses for each colour the planes to read and the one to write, runs the blend and then moves
// the positions on. An empty `out` only stores the line. A wrong length returns false before
// anything has changed.
bool CLineDelayPlanes::Push(std::span<const uint16_t> in, std::span<uint16_t> out, eCalcMode mode) {
    const size_t n = 3 * static_cast<size_t>(m_pixels);
    if (in.size() != n || (!out.empty() && out.size() != n)) return false;
    tLineDelayPlanes l;
    l.in = in.data();
    l.out = out.empty() ? nullptr : out.data();
    l.pixels = m_pixels;
    for (int c = 0; c < 3; ++c) {
        // Line n sits in plane n % m: the newer line (n - delay) and the
        // older (n - delay - 1, the plane this line overwrites); with no
        // delay the newer line is this one.
        const int m = m_planes[c], p = m_pos[c];
        // The index can be negative, and so can the result of % in C++, hence the second step.
        // With m = 3, p = 0 and a delay of 2, the newer plane is -2, which becomes 1, and the
        // older one is -3, which becomes 0, the plane being written.
        auto plane = [&](int k) { return m_first[c] + static_cast<size_t>(((k % m) + m) % m) * m_planeSamples; };
        l.store[c] = m > 0 ? plane(p) : nullptr;
        l.newer[c] = m > 0 && m_delay[c] > 0 ? plane(p - m_delay[c]) : nullptr;
        l.older[c] = m_weight[c] < 32 ? plane(p - m_delay[c] - 1) : l.newer[c];
        l.w[c] = m_weight[c];
    }
    if (m_pixels > 0) {
        static const bool avx2 = HostHasAVX2();
        // The vector forms need both the caller's mode and the processor to allow them, so a mode
        // the host lacks falls back to the plain loop.
        if (mode >= eCalcSSE41 && HostCalcMode() >= eCalcSSE41)
            (avx2 ? LineDelayPlanes16AVX2 : LineDelayPlanes16SSE41)(l, 0);
        else
            LineDelayPlanes16Normal(l, 0);
    }
    // Moves on even if nothing was output. A colour without planes stays at position 0.
    for (int c = 0; c < 3; ++c)
        if (++m_pos[c] >= m_planes[c]) m_pos[c] = 0;
    return true;
}

// Moves the centre sample towards the mean of all nine, more for small differences: three quarters
// of the way up to 512, three eighths up to 2048, and not at all beyond, which preserves strong
// edges. Centre 1000 and mean 1400 give 1300; with a mean of 2600 the result is 1600.
uint16_t DenoiseSample(const uint16_t v[9]) {
    int sum = 0;
    for (int i = 0; i < 9; ++i) sum += v[i];
    const int centre = v[4], mean = sum / 9, delta = mean - centre;
    const int diff = delta < 0 ? -delta : delta;
    if (diff > 2048) return static_cast<uint16_t>(centre);
    if (diff <= 512) return static_cast<uint16_t>(centre + (3 * delta) / 4);
    return static_cast<uint16_t>(centre + (3 * delta) / 8);
}

namespace {
// Leaves the smaller value in a and the larger in b; Median9 is built from this step alone.
inline void Sort2(uint16_t& a, uint16_t& b) {
    const uint16_t lo = std::min(a, b), hi = std::max(a, b);
    a = lo;
    b = hi;
}
// Finds the median with a fixed sequence of 19 exchanges. The first three rows sort each group of
// three; the next three bring the largest low, the middle of the middles and the smallest high to
// p[6], p[4] and p[2], and the last exchanges take the median of those. The order must not change,
// p is rearranged, and only p[4] is meaningful afterwards.
uint16_t Median9(uint16_t p[9]) {
    Sort2(p[1], p[2]); Sort2(p[4], p[5]); Sort2(p[7], p[8]);
    Sort2(p[0], p[1]); Sort2(p[3], p[4]); Sort2(p[6], p[7]);
    Sort2(p[1], p[2]); Sort2(p[4], p[5]); Sort2(p[7], p[8]);
    Sort2(p[0], p[3]); Sort2(p[5], p[8]); Sort2(p[4], p[7]);
    Sort2(p[3], p[6]); Sort2(p[1], p[4]); Sort2(p[2], p[5]);
    Sort2(p[4], p[7]); Sort2(p[4], p[2]); Sort2(p[6], p[4]);
    Sort2(p[4], p[2]);
    return p[4];
}
// The nine values around sample s of a zone [first, end), edges replicated.
void Neighbourhood(const tDenoiseLines& l, size_t s, size_t first, size_t end, int P, uint16_t v[9]) {
    // Neighbours are P samples away, so they have the same colour. With P = 3 and first = 0,
    // sample 4 has sample 1 to its left, while sample 1 has none and stands in for it.
    const size_t left = s >= first + P ? s - P : s;
    const size_t right = s + P < end ? s + P : s;
    const uint16_t* rows[3] = {l.a, l.m, l.c};
    for (int r = 0; r < 3; ++r) {
        v[3 * r] = rows[r][left];
        // Row 1 puts the sample itself at v[4], where DenoiseSample expects the centre.
        v[3 * r + 1] = rows[r][s];
        v[3 * r + 2] = rows[r][right];
    }
}
}  // namespace

// Filters the samples from `from` up to `to`, while the zone limits decide where edges are
// repeated. A zone can therefore be done in pieces with the same result as in one go. The output
// must not be one of the three input lines, since later samples still read their left neighbours.
void DenoiseRangeNormal(const tDenoiseLines& l, size_t zoneFirst, size_t zoneEnd, size_t from, size_t to, int P,
                        bool median) {
    uint16_t v[9];
    for (size_t s = from; s < to; ++s) {
        Neighbourhood(l, s, zoneFirst, zoneEnd, P, v);
        // Median9 reorders v, which does no harm because v is filled anew for every sample.
        l.out[s] = median ? Median9(v) : DenoiseSample(v);
    }
}

// Smooths a whole zone with the mean-based rule; samples outside the zone are neither read nor
// written.
void DenoiseZoneNormal(const tDenoiseLines& l, size_t first, size_t count, int P) {
    DenoiseRangeNormal(l, first, first + count, first, first + count, P, false);
}

// The same for the median of the nine values, which replaces the sample however large the
// difference is.
void MedianZoneNormal(const tDenoiseLines& l, size_t first, size_t count, int P) {
    DenoiseRangeNormal(l, first, first + count, first, first + count, P, true);
}

}  // namespace pipral::kernels
