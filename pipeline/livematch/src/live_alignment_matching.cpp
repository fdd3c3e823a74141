/*
 * Measures, for each seam and scan row, by how many rows the picture right of the seam is shifted
 * against the picture left of it. Step runs three stages on rows ever further behind the newest:
 * MatchBoundary finds a shift, FilterBoundary averages the found shifts by depth, and
 * SmoothBoundary runs a window over the filtered rows. Results pass between stages and out through
 * Record in the seam records kept in the image store, while histories and cost buffers live in one
 * tState per seam. Initialize must come first; after that the row counters move through Advance
 * and Reset.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/livematch/live_alignment.h"
#include "platform/folders.h"

namespace LiveAlignment {

namespace {
// Rounds an even size up, 12 to 13, so that a window has a middle row with (n - 1) / 2 rows on
// either side. Zero becomes 1.
int Odd(int n) { return n % 2 == 1 ? n : n + 1; }
int RoundInt(float v) { return static_cast<int>(std::lround(v)); }
}  // namespace

// Sizes are scaled from their values at 600 dpi and stop growing above that. At 300 dpi, v1 gives
// W = 5, S = 13 (12.5 cut to 12, then made odd), H = 25 and T = 51 rows, with C = 25 and m = 12
// pixels.
Matching::tParameters Matching::Parameters(int dpiX, bool v2) {
    tParameters p;
    const float R = static_cast<float>(std::min(dpiX, 600));
    p.W = Odd(static_cast<int>(R * 0.018333333f));
    p.C = static_cast<int>(R * 0.083333336f);
    p.S = Odd(static_cast<int>((v2 ? 53.0f : 25.0f) / 600.0f * R));
    p.H = Odd(static_cast<int>((v2 ? 47.0f : 51.0f) / 600.0f * R));
    p.T = Odd(static_cast<int>((v2 ? 73.0f : 101.0f) / 600.0f * R));
    p.threshold = v2 ? 20.0f : 5.0f;
    // The factor 8 is also written out in Reset, FindV1 and FindV2, so it cannot be changed here
    // alone.
    p.upsampling = 8;
    p.m = std::max((p.C - 1) / 2, 0);
    return p;
}

Matching::Matching() : m_pTif(std::make_unique<CTIFWriter>()) {}

// The workers run on this object, so they are dropped before the log is closed and the members go.
Matching::~Matching() {
    m_pWorkers.reset();
    CloseLog();
}

// Can be called again: the worker pool is kept, and an open log is closed before a new one is
// opened. The states are sized before Reset, because Reset fills the histories and cache tags of
// the states it finds.
void Matching::Initialize(CalcLiveAlignment* stage, CircularImageBuffer* store, bool sseMatching, bool v2) {
    m_pStage = stage;
    m_pStore = store;
    m_bSSE = sseMatching;
    m_bV2 = v2;
    m_Boundaries = stage->Boundaries();
    m_NrBoundaries = stage->NrBoundaries();
    m_Samples = std::max(stage->InputParameters().colorsPerPixel, 1);
    m_P = Parameters(stage->InputParameters().dpi_x, v2);
    // Columns that do not lie inside the row cannot be compared.
    const int rowPixels = stage->InputParameters().actualPixelsPerLine;
    for (auto& b : m_Boundaries) {
        // Cost reads 2 * m pixels around these two middles. A seam is also switched off when m is
        // 0, as there would be nothing to compare.
        const int cL = (b.first + b.lastLeft) / 2, cR = (b.firstRight + b.last) / 2;
        if (cL - m_P.m < 0 || cR + m_P.m > rowPixels || m_P.m == 0)
            b.active = false;
    }
    m_States.assign(static_cast<size_t>(m_NrBoundaries), tState{});
    // v1 keeps the costs of W - 1 rows as a ring; v2 refills W sums on each match.
    const size_t entries = static_cast<size_t>(v2 ? m_P.W : std::max(m_P.W - 1, 0));
    for (auto& s : m_States) {
        s.cost.assign(static_cast<size_t>(m_P.S), std::vector<int64_t>(entries, 0));
        s.counter = 0;
        s.backfill = 0;
        // Reset leaves the backfill count, the dip memory and counter alone, so they carry over
        // from scan to scan until the next Initialize.
        s.backfillLimit = m_P.H;
        s.lastDipCounter = -1;
        s.lastDipPosition = -1;
        if (v2) {
            // One cost for each store slot and displacement. INT32_MIN marks an entry that holds
            // no row yet.
            s.cacheCost.assign(static_cast<size_t>(CircularImageBuffer::kLines) * static_cast<size_t>(m_P.S), 0);
            s.cacheRow.assign(s.cacheCost.size(), INT32_MIN);
        }
    }
    Reset();
    CLog* log = stage->Log();
    if (g_LogLevel > 2 && log) {
        log->WriteLine(std::string("Live Alignment algorithm: ") +
                       (v2 ? "LA_v2 (leading/trailing edges)" : "LA_v1 (multiple thin lines)"));
        log->WriteLine(std::string("Live Alignment matching algorithm: ") + (sseMatching ? "SSE" : "Normal"));
    }
    if (!m_pWorkers && ReadPipralIniFile("PARALLEL", "PARALLEL_LA_MATCH", 1, false) == 1 && m_NrBoundaries > 0)
        InitParallelMatching();
    CloseLog();
    m_bLog = ReadPipralIniFile("LOGGING", "LOG_LIVE_ALIGNMENT", 0, false) != 0;
    if (m_bLog)
        OpenLog();
}

void Matching::InitParallelMatching() {
    if (m_pWorkers)
        throw std::runtime_error(
            "LiveAlignment->CalcLiveAlignment->matching.InitParallelMatching() failed! - only one initalization allowed");
    // One worker per seam, so that a part number is a seam index.
    m_pWorkers = std::make_unique<CParallel>();
    m_pWorkers->Setup(&Matching::Worker, this, "VAD.LA.Match", std::max(m_NrBoundaries, 1),
                      m_pStage ? m_pStage->Log() : nullptr);
}

// Sets all row counters for newest row 0. With the 300 dpi v1 sizes, b = 13 + 5 - 1 = 17, so
// matching stands at row -8, its search start at -16, filtering at -20 with its start at -32, and
// smoothing at -45 with its start at -70. Advance moves them together, so these distances stay
// fixed.
void Matching::Reset() {
    const int b = m_P.S + m_P.W - 1;
    m_Newest = 0;
    m_Match = -(b - 1) / 2;
    m_Search = 1 - b;
    m_Filter = m_Match - (m_P.H - 1) / 2;
    m_FilterStart = m_Match - m_P.H + 1;
    m_SmoothCentre = m_Filter - (m_P.T - 1) / 2;
    m_SmoothStart = m_Filter - m_P.T + 1;
    // -1 means that a stage has not run since Reset; Step stores the first row each stage handles.
    m_FirstMatched = m_FirstFiltered = m_FirstSmoothed = -1;
    for (auto& s : m_States) {
        s.historyDisplacement.assign(static_cast<size_t>(m_P.H), 0.0f);
        s.historyDepth.assign(static_cast<size_t>(m_P.H), 0.0f);
        s.write = 0;
        s.scanMatches = 0;
        s.result = false;
        // Row numbers start over here, so an old tag could match a different line that has the
        // same number.
        std::fill(s.cacheRow.begin(), s.cacheRow.end(), INT32_MIN);
    }
    // As long as the upsampled profile, which FindV1 weighs sample by sample with this window.
    m_SearchWindow = BlackmanWindow(8 * m_P.S);
    m_SmoothWindow = BlackmanWindow(m_P.T);
    // The weights are scaled to add up to 1, so a constant shift passes through SmoothBoundary
    // unchanged.
    float sum = 0.0f;
    for (float v : m_SmoothWindow)
        sum += v;
    if (sum != 0.0f)
        for (float& v : m_SmoothWindow)
            v /= sum;
}

void Matching::Advance() {
    ++m_Newest;
    ++m_Match;
    ++m_Search;
    ++m_Filter;
    ++m_FilterStart;
    ++m_SmoothCentre;
    ++m_SmoothStart;
}

// Both ends of the range count as valid. A negative first valid line means that no row can be used
// yet.
bool Matching::Valid(int row) const {
    if (!m_pStore || m_pStore->FirstValidLine() < 0)
        return false;
    return row >= m_pStore->FirstValidLine() && row <= m_pStore->LineCounter();
}

// Gives out a copy, so a change reaches the store only through Put. Neither of the two checks the
// row, which has to be Valid before the call.
tRowRecord Matching::Get(int row, int b) const {
    tRowRecord r;
    std::memcpy(static_cast<void*>(&r), m_pStore->SeamResults(row) + b, sizeof r);
    return r;
}

void Matching::Put(int row, int b, const tRowRecord& r) const { std::memcpy(m_pStore->SeamResults(row) + b, &r, sizeof r); }

// The checked way to read a result: a row or seam out of range gives a default record.
tRowRecord Matching::Record(int row, int boundary) const {
    if (!Valid(row) || boundary < 0 || boundary >= m_NrBoundaries)
        return tRowRecord{};
    return Get(row, boundary);
}

// Compares 2 * m pixels of one row left of the seam with as many of another row right of it.
// Offsets count one byte per sample, so column x starts at byte x * m_Samples.
int64_t Matching::Cost(int b, int leftRow, int rightRow) const {
    const tBoundary& bd = m_Boundaries[static_cast<size_t>(b)];
    const int cL = (bd.first + bd.lastLeft) / 2, cR = (bd.firstRight + bd.last) / 2;
    const size_t unit = static_cast<size_t>(m_Samples);
    const uint8_t* l = m_pStore->LineAt(leftRow) + static_cast<size_t>(cL - m_P.m) * unit;
    const uint8_t* r = m_pStore->LineAt(rightRow) + static_cast<size_t>(cR - m_P.m) * unit;
    const int pixels = 2 * m_P.m;
    return m_bSSE ? RowCostVector(l, r, pixels, m_Samples) : RowCostPlain(l, r, pixels, m_Samples);
}

// LA_v2 asks for the same row pairs over and over: each (left row,
// displacement) pair is computed once while its row is in the store.
int64_t Matching::CachedCost(int b, int leftRow, int i) {
    tState& s = m_States[static_cast<size_t>(b)];
    // Different rows can share a slot, so the full row number is kept as a tag, and a mismatch
    // means that the cost must be computed again. Index i stands for a shift of i - (S - 1) / 2
    // rows; the middle index compares equal rows.
    const size_t slot =
        static_cast<size_t>(CircularImageBuffer::Slot(leftRow)) * static_cast<size_t>(m_P.S) + static_cast<size_t>(i);
    if (s.cacheRow[slot] != leftRow) {
        s.cacheCost[slot] = Cost(b, leftRow, leftRow + i - (m_P.S - 1) / 2);
        s.cacheRow[slot] = leftRow;
    }
    return s.cacheCost[slot];
}

// Entry point for the pool. Parts beyond the seam count do nothing, as the pool may have been made
// for more seams than there are now.
void Matching::Worker(void* self, int part) {
    auto* m = static_cast<Matching*>(self);
    if (part < m->m_NrBoundaries && m->m_bMatchNow)
        m->MatchBoundary(part);
}

// The order matters: matching fills the histories that filtering reads, and filtering writes the
// last row that smoothing reads. With the 300 dpi v1 sizes and a first valid line of 0, matching
// starts at newest row 16 for row 8, filtering at 40 for row 20, and smoothing at 90 for row 45.
// Throws when a parallel run fails.
void Matching::Step() {
    if (!m_pStore)
        return;
    m_bDebugRow = m_bLog && Valid(m_Match) && Valid(m_Search) && Valid(m_Newest);
    if (m_bDebugRow)
        m_DebugRow.assign(static_cast<size_t>(6 * m_P.S + 27) * static_cast<size_t>(m_NrBoundaries), 0);
    // Worker reads this flag, so it is set before RunAll.
    m_bMatchNow = Valid(m_Match) && Valid(m_Search) && Valid(m_Newest);
    if (m_bMatchNow) {
        if (m_FirstMatched == -1)
            m_FirstMatched = m_Match;
        // Each worker takes one seam, so a pool kept from an Initialize with fewer seams cannot
        // cover them all; the plain loop then does the work.
        if (m_pWorkers && m_pWorkers->NrWorkers() >= m_NrBoundaries) {
            if (!m_pWorkers->RunAll())
                throw std::runtime_error("LiveAlignment->CalcLiveAlignment->matching.Step() failed!");
        } else {
            for (int b = 0; b < m_NrBoundaries; ++b)
                MatchBoundary(b);
        }
    }
    // Filtering and smoothing in seam order on this thread: a seam without a
    // valid history may take the value of the seam to its left.
    const bool filter = Valid(m_Filter) && Valid(m_FilterStart) && Valid(m_Match) && m_FilterStart >= m_FirstMatched;
    // Filtering waits until its H rows, m_FilterStart to m_Match, all lie at or after the first
    // matched row. The row stored here in turn holds back smoothing.
    if (filter && m_FirstFiltered == -1)
        m_FirstFiltered = m_Filter;
    for (int b = 0; b < m_NrBoundaries && filter; ++b)
        FilterBoundary(b);
    const bool smooth =
        Valid(m_SmoothCentre) && Valid(m_SmoothStart) && Valid(m_Filter) && m_FirstFiltered != -1 &&
        m_SmoothStart >= m_FirstFiltered;
    if (smooth && m_FirstSmoothed == -1)
        m_FirstSmoothed = m_SmoothCentre;
    for (int b = 0; b < m_NrBoundaries && smooth; ++b)
        SmoothBoundary(b);
    if (m_bDebugRow)
        WriteLogRow();
}

// Builds a profile with one cost per displacement and lets FindV1 or FindV2 look for its dip. Only
// this seam's state and record are written, which lets seams run on different threads. A
// switched-off seam returns before it writes a record, so its history stays empty.
void Matching::MatchBoundary(int b) {
    tState& s = m_States[static_cast<size_t>(b)];
    s.result = false;
    if (!m_Boundaries[static_cast<size_t>(b)].active)
        return;
    const int S = m_P.S, W = m_P.W;
    s.profile.assign(static_cast<size_t>(S), 0.0f);
    // With W = 1 the divisor and the modulus below would be 0.
    if (W >= 2) {
        const double divisor =
            static_cast<double>(W - 1) * 2.0 * m_P.m * (m_Samples == 3 ? 16384.0 : 1.0);
        if (!m_bV2) {
            const int half = (W - 1) / 2;
            // The first match after Reset computes all W - 1 row costs for each displacement;
            // later ones replace only the oldest. With W = 5, the second match writes entry 0, and
            // so does the sixth. This needs m_Match to move on by exactly one row per match.
            if (s.scanMatches == 0) {
                for (int i = 0; i < S; ++i)
                    for (int k = 0; k < W - 1; ++k)
                        s.cost[static_cast<size_t>(i)][static_cast<size_t>(k)] =
                            Cost(b, m_Match - half + k, m_Search + i + k);
            } else {
                const size_t entry = static_cast<size_t>((s.scanMatches - 1) % (W - 1));
                for (int i = 0; i < S; ++i)
                    s.cost[static_cast<size_t>(i)][entry] = Cost(b, m_Match + half - 1, m_Search + i + W - 2);
            }
        } else {
            const int N = m_Newest;
            const int half = (S - 1) / 2;
            // The W-row window slides back from the newest row while both sides start at or after
            // this row, and the sums are averaged over the placements. A shift of d gets half + 1
            // - |d| placements, so the outermost shifts get one.
            const int lowest = N + 1 - half - W;
            for (int i = 0; i < S; ++i) {
                const int d = i - half;
                auto& v = s.cost[static_cast<size_t>(i)];
                std::fill(v.begin(), v.end(), 0);
                int placements = 0;
                for (int p = 0;; ++p) {
                    const int ls = N + 1 - W - std::max(d, 0) - p;
                    const int rs = ls + d;
                    if (ls < lowest || rs < lowest)
                        break;
                    for (int k = 0; k < W; ++k)
                        v[static_cast<size_t>(k)] += CachedCost(b, ls + k, i);
                    ++placements;
                }
                if (placements > 0)
                    for (auto& e : v)
                        e /= placements;
            }
        }
        for (int i = 0; i < S; ++i) {
            int64_t sum = 0;
            for (int64_t e : s.cost[static_cast<size_t>(i)])
                sum += e;
            s.profile[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(sum) / divisor);
        }
        const std::vector<float> U = UpsampleProfile(s.profile);
        if (!m_bV2)
            FindV1(s, U);
        else
            FindV2(s, s.profile, U);
    }
    // counter runs on across Reset and gives FindV2 the time between dips; scanMatches restarts
    // and steers the v1 ring.
    ++s.counter;
    ++s.scanMatches;
    tRowRecord r = Get(m_Match, b);
    if (s.result) {
        // Index (S - 1) / 2 means no shift: with S = 13, position 8.125 gives 2.125 rows. A
        // positive value means that the right side shows the same content at a later row number.
        r.displacement = s.position - static_cast<float>((S - 1) / 2);
        r.depth = s.depth;
        // Only found shifts enter the ring, so it holds the last H successes, however many rows
        // lie between them.
        s.historyDisplacement[static_cast<size_t>(s.write)] = r.displacement;
        s.historyDepth[static_cast<size_t>(s.write)] = r.depth;
        s.write = (s.write + 1) % m_P.H;
    }
    r.matched = 1;
    Put(m_Match, b, r);
}

// Takes a local minimum whose depth below the mean reaches the threshold. The window favours dips
// near the middle, that is, small shifts. A flat bottom counts at its last sample, and the two end
// samples are never candidates. Without a candidate, s.result stays false.
void Matching::FindV1(tState& s, const std::vector<float>& U) {
    const int n = static_cast<int>(U.size());
    float mean = 0.0f;
    for (float v : U)
        mean += v;
    mean /= static_cast<float>(n);
    int best = -1;
    float bestScore = 0.0f, bestDepth = 0.0f;
    for (int i = 1; i + 1 < n; ++i) {
        if (!(U[static_cast<size_t>(i)] <= U[static_cast<size_t>(i - 1)] && U[static_cast<size_t>(i + 1)] > U[static_cast<size_t>(i)]))
            continue;
        const float depth = mean - U[static_cast<size_t>(i)];
        if (!(depth >= m_P.threshold))
            continue;
        const float score = depth * m_SearchWindow[static_cast<size_t>(i)];
        if (best < 0 || score > bestScore) {
            best = i;
            bestScore = score;
            bestDepth = depth;
        }
    }
    if (best < 0)
        return;
    s.result = true;
    s.position = static_cast<float>(best) / 8.0f;
    s.depth = bestDepth;
    // A fixed score, which WriteLogRow draws as full red: 12.8 * 10 + 127 = 255.
    s.score = 12.8f;
}

// Scores each stretch below the mean by depth over width, so narrow, deep dips win: 24 deep and 4
// steps wide gives 6. The best score must exceed 1. The dip is chosen on the coarse profile and
// then refined on the upsampled one.
void Matching::FindV2(tState& s, const std::vector<float>& P, const std::vector<float>& U) {
    const int S = static_cast<int>(P.size());
    float mx = P[0], mn = P[0], mean = 0.0f;
    for (float v : P) {
        mx = std::max(mx, v);
        mn = std::min(mn, v);
        mean += v;
    }
    mean /= static_cast<float>(S);
    if (!(mx - mn > m_P.threshold))
        return;
    int bestPos = -1;
    float bestScore = 0.0f;
    // The search starts at the first value above the mean, so a dip cut off by the start of the
    // profile is dropped as well.
    int i = 0;
    while (i < S && !(P[static_cast<size_t>(i)] > mean))
        ++i;
    while (i < S) {
        while (i < S && !(P[static_cast<size_t>(i)] < mean))
            ++i;
        if (i >= S)
            break;
        const int start = i;
        int minIdx = i;
        while (i < S && !(P[static_cast<size_t>(i)] > mean)) {
            if (P[static_cast<size_t>(i)] < P[static_cast<size_t>(minIdx)])
                minIdx = i;
            ++i;
        }
        if (i >= S)
            break;  // a dip still open at the end is dropped
        const int width = i - start;
        float score = (mean - P[static_cast<size_t>(minIdx)]) / static_cast<float>(width);
        // A dip away from the last accepted one loses score, but less the longer ago that was.
        // Three steps away after 6 matches gives t = 1 and half the score; after 3 matches, t = 2
        // leaves a sixteenth. Equal counters would divide by zero.
        if (s.lastDipPosition >= 0 && s.counter != s.lastDipCounter) {
            const float t = 2.0f * static_cast<float>(minIdx - s.lastDipPosition) /
                            static_cast<float>(s.counter - s.lastDipCounter);
            score *= std::pow(0.5f, t * t);
        }
        if (bestPos < 0 || score > bestScore) {
            bestPos = minIdx;
            bestScore = score;
        }
    }
    if (bestPos < 0 || !(bestScore > 1.0f))
        return;
    // The fine minimum is looked for within one coarse step on either side of the chosen dip.
    const int from = std::max(0, 8 * (bestPos - 1));
    const int to = std::min(8 * (bestPos + 1), 8 * S - 1);
    float smallest = 10000.0f;
    int at = -1;
    for (int k = from; k < to; ++k)
        if (U[static_cast<size_t>(k)] < smallest) {
            smallest = U[static_cast<size_t>(k)];
            at = k;
        }
    if (at < 0)
        return;
    s.result = true;
    s.position = static_cast<float>(at) / 8.0f;
    s.depth = mean - smallest;
    s.score = bestScore;
    s.lastDipCounter = s.counter;
    // The coarse position is kept, in the same steps as minIdx above.
    s.lastDipPosition = bestPos;
}

// Averages the history with depth as the weight: a shift of 2 at depth 30 and one of 4 at depth 10
// give 100 / 40 = 2.5. Unused entries have depth 0 and add nothing; if all are unused, there is no
// valid mean.
void Matching::FilterBoundary(int b) {
    tState& s = m_States[static_cast<size_t>(b)];
    double num = 0.0, den = 0.0;
    for (int k = 0; k < m_P.H; ++k) {
        num += static_cast<double>(s.historyDisplacement[static_cast<size_t>(k)]) * s.historyDepth[static_cast<size_t>(k)];
        den += s.historyDepth[static_cast<size_t>(k)];
    }
    const bool valid = den != 0.0;
    const float M = valid ? static_cast<float>(num / den) : 0.0f;
    auto set = [&](int row, float v) {
        if (!Valid(row))
            return;
        tRowRecord r = Get(row, b);
        r.filtered = v;
        Put(row, b, r);
    };
    tRowRecord r = Get(m_Filter, b);
    if (!m_bV2) {
        r.filtered = M;
    } else if (valid) {
        r.filtered = M;
        // During a seam's first H valid means after Initialize, v2 also writes the mean into rows
        // that smoothing has yet to centre on. This replaces zeros or borrowed values stored there
        // before a shift was known.
        if (s.backfill < s.backfillLimit) {
            if (s.backfill == 0)
                for (int row = m_SmoothStart; row < m_SmoothCentre; ++row)
                    set(row, M);
            for (int row = m_SmoothCentre + 1; row < m_Filter; ++row)
                set(row, M);
            ++s.backfill;
        }
    } else {
        // The seam to the left was filtered earlier in this same Step, so its value for this row
        // is ready. Seam 0 has no such neighbour and takes 0.
        r.filtered = b > 0 ? Get(m_Filter, b - 1).filtered : 0.0f;
    }
    r.filteredFlag = 1;
    Put(m_Filter, b, r);
}

// The window ends at m_SmoothStart + T - 1 = m_Filter, the row filtered just before, and its
// result goes to the row in the middle.
void Matching::SmoothBoundary(int b) {
    double s = 0.0;
    for (int t = 0; t < m_P.T; ++t)
        s += static_cast<double>(Get(m_SmoothStart + t, b).filtered) * m_SmoothWindow[static_cast<size_t>(t)];
    tRowRecord r = Get(m_SmoothCentre, b);
    r.smoothed = static_cast<float>(s);
    r.smoothedFlag = 1;
    Put(m_SmoothCentre, b, r);
    if (m_bDebugRow) {
        const int S = m_P.S;
        const int p = std::clamp((S - 1) / 2 + RoundInt(r.smoothed), 0, S - 1);
        uint8_t* px = m_DebugRow.data() + static_cast<size_t>(b) * (6 * S + 27) + static_cast<size_t>(S + 1 + p) * 3;
        px[1] = 255;
    }
}

void Matching::OpenLog() {
    const std::string folder = GetPipralDataFolder() + "/Pipral";
    plat::CreateFolderChain(folder);
    const std::string base = folder + "/LA_" + (m_pStage && m_pStage->Calc16() ? "16" : "8");
    m_pTif->SetFileName(base + ".tif");
    // Per seam: S pixels for the profile, one for the depth, S for the position marks and 8 flags,
    // 35 pixels for S = 13.
    const int width = (2 * m_P.S + 9) * std::max(m_NrBoundaries, 1);
    m_bTifOpen = m_pTif->BeginImage(kPixelRgb24, width, 0, std::max(m_pStage->InputParameters().dpi_x, 1), nullptr, 0) == 0;
    m_pText = std::fopen((base + ".txt").c_str(), "w");
}

// Clears both handles, so a second call does nothing.
void Matching::CloseLog() {
    if (m_bTifOpen)
        m_pTif->EndImage(false);
    m_bTifOpen = false;
    if (m_pText)
        std::fclose(m_pText);
    m_pText = nullptr;
}

void Matching::WriteLogRow() {
    const int S = m_P.S;
    const size_t perBoundary = static_cast<size_t>(6 * S + 27);
    for (int b = 0; b < m_NrBoundaries; ++b) {
        const tState& s = m_States[static_cast<size_t>(b)];
        uint8_t* row = m_DebugRow.data() + static_cast<size_t>(b) * perBoundary;
        for (int i = 0; i < S && i < static_cast<int>(s.profile.size()); ++i) {
            const float v = std::max(s.profile[static_cast<size_t>(i)], 0.0f);
            // The power of 0.4 lifts small costs so that dips stay visible: a cost of 8 is drawn
            // as 64, and 255 or more as white.
            const int g = std::min(255, RoundInt(std::pow(v / 255.0f, 0.4f) * 255.0f));
            row[3 * i] = row[3 * i + 1] = row[3 * i + 2] = static_cast<uint8_t>(g);
        }
        if (s.result)
            row[3 * S] = static_cast<uint8_t>(std::clamp(RoundInt(s.depth), 0, 255));
        uint8_t* mid = row + static_cast<size_t>(S + 1 + S / 2) * 3;
        mid[0] = mid[1] = mid[2] = 128;
        if (s.result) {
            const int c = std::min(S - 1, RoundInt(s.position));
            row[static_cast<size_t>(S + 1 + c) * 3] =
                static_cast<uint8_t>(std::clamp(static_cast<int>(std::min(255.0f, s.score * 10.0f + 127.0f)), 0, 255));
        }
        // White pixels show which of the conditions for filtering and smoothing hold for this row.
        const bool flags[8] = {Valid(m_Filter),      Valid(m_FilterStart),  Valid(m_Match),
                               m_FilterStart >= m_FirstMatched, Valid(m_SmoothCentre), Valid(m_SmoothStart),
                               Valid(m_Filter),      m_SmoothStart >= m_FirstFiltered};
        for (int k = 0; k < 8; ++k)
            if (flags[k])
                std::memset(row + static_cast<size_t>(2 * S + 1 + k) * 3, 255, 3);
    }
    if (m_bTifOpen) {
        if (uint8_t* line = m_pTif->GetLineBuffer()) {
            // The 6 * S + 27 bytes per seam are the three bytes for each of the 2 * S + 9 pixels
            // that OpenLog asked for.
            std::memcpy(line, m_DebugRow.data(), m_DebugRow.size());
            m_pTif->PutLine();
        }
    }
    if (m_pText) {
        for (int b = 0; b < m_NrBoundaries; ++b) {
            const auto& P = m_States[static_cast<size_t>(b)].profile;
            for (size_t i = 0; i < P.size(); ++i)
                std::fprintf(m_pText, i + 1 < P.size() ? "%f\t" : "%f", static_cast<double>(P[i]));
            if (b + 1 < m_NrBoundaries)
                std::fputs("\t|\t", m_pText);
        }
        std::fputs("\n", m_pText);
    }
}

}  // namespace LiveAlignment
