// The live stitch filters: ring, laser line measurement, tracking, exchange,
// warp and flush.
#include "pipeline/livestitch/stitch_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imagefiles/TIFWriter.h"

namespace LiveStitch {

namespace {
// kAveraged is the number of lines added up in a column sum, and also the length of the ring in
// fast mode. kHeld sets when HoldArea acts: a track without a pair for m_R - kHeld lines gets its
// next record settled.
constexpr int kAveraged = 25;
constexpr int kHeld = 25;

// The result 0 marks a kind the filter cannot process. BeginImage turns it into kResultInvalidArg
// before it has changed a member.
int BytesPerPixel(int kind) {
    switch (kind) {
    case 1: return 1;
    case 2: return 3;
    case 4: return 2;
    case 5: return 6;
    default: return 0;
    }
}
// Byte of a pixel whose value is measured: the (high byte of the) green or grey sample.
int MeasuredByte(int kind) {
    switch (kind) {
    case 2: return 1;
    case 4: return 1;
    case 5: return 3;
    default: return 0;
    }
}

// [r.lo, r.hi) without the ranges of every later area: what area k writes
// when the areas run in order and a later area's pixels stand.
std::vector<tPixelRange> Owned(const std::vector<tPixelRange>& ranges, size_t k) {
    // Starts with the whole range of area k and cuts the later ranges out one by one. A range of
    // [10, 50) with a later one of [20, 30) leaves the pieces [10, 20) and [30, 50).
    std::vector<tPixelRange> pieces{ranges[k]};
    for (size_t j = k + 1; j < ranges.size(); ++j) {
        const tPixelRange cut = ranges[j];
        // A range with lo above hi must not reach the cutting below: it would leave two
        // overlapping pieces.
        if (cut.lo >= cut.hi)
            continue;
        std::vector<tPixelRange> next;
        for (const tPixelRange& p : pieces) {
            // The ranges are half open, so one that ends where the other begins shares no pixel
            // with it.
            if (cut.hi <= p.lo || cut.lo >= p.hi) {
                next.push_back(p);
                continue;
            }
            if (p.lo < cut.lo)
                next.push_back({p.lo, cut.lo});
            if (cut.hi < p.hi)
                next.push_back({cut.hi, p.hi});
        }
        pieces.swap(next);
    }
    std::sort(pieces.begin(), pieces.end(), [](const tPixelRange& a, const tPixelRange& b) { return a.lo < b.lo; });
    if (pieces.empty())
        pieces.push_back({0, 0});  // owns nothing (an empty list would mean everything)
    return pieces;
}
}  // namespace

// Without an exchange from the caller the filter falls back on its own, so the pointer is set
// before the first line is processed.
CStitchFilter::CStitchFilter(int id, tLiveStitchExchange* exchange, const int& iLaser, const bool& laserOnly,
                             const bool& fastMode)
    : m_id(id),
      m_exchange(exchange ? exchange : &m_ownExchange),
      m_iLaser(iLaser),
      m_laserOnly(laserOnly),
      m_fastMode(fastMode),
      m_dumpWriter(std::make_unique<CTIFWriter>()) {}

CStitchFilter::~CStitchFilter() = default;

// The lists are cut or padded with zeros to the camera count, so BeginImage can index them by
// camera. A camera without an entry counts as switched off. A count of 0 or less leaves no seams,
// and the total then comes from the image width.
void CStitchFilter::SetCameras(int count, const std::vector<int32_t>& active, const std::vector<int32_t>& rightRandom,
                               const std::vector<int32_t>& leftRandom) {
    m_cameraCount = std::max(count, 0);
    m_active = active;
    m_rightRandom = rightRandom;
    m_leftRandom = leftRandom;
    const size_t n = static_cast<size_t>(m_cameraCount);
    m_active.resize(n, 0);
    m_rightRandom.resize(n, 0);
    m_leftRandom.resize(n, 0);
}

// Distance and tolerance become pixel limits in PrepareAcceptance, which runs in BeginImage, so
// they apply from the next image on. The ratio is read directly by Accept.
void CStitchFilter::SetSettings(float ratio, float dist, float dif) {
    m_Ratio = ratio;
    m_Dist = dist;
    m_Dif = dif;
}

// Call it before BeginImage: m_stats gets its size there, and MeasureArea indexes it whenever
// m_statFile is set. An empty name switches that output off, and a text file that cannot be opened
// leaves the statistics off as well.
void CStitchFilter::SetDumpFiles(const std::string& prefix, const std::string& picture, const std::string& statistics) {
    m_dumpOn = !picture.empty();
    if (m_dumpOn)
        m_dumpWriter->SetFileName(std::string_view(prefix + picture));
    m_statFile.reset();
    if (!statistics.empty())
        m_statFile.reset(std::fopen((prefix + statistics + ".txt").c_str(), "wt"));
}

// Converts millimetres to pixels. With a distance of 10, a tolerance of 2 and 254 dpi the limits
// are 80 and 120 pixels.
void CStitchFilter::PrepareAcceptance() {
    m_low = (m_Dist - m_Dif) / 25.4f * static_cast<float>(m_dpi);
    m_high = (m_Dist + m_Dif) / 25.4f * static_cast<float>(m_dpi);
}

// P1 and P2 are the strengths of the second and third strongest peaks, F and G the left and right
// positions of the two strongest. A ratio of 2 asks that the third peak stay below half of the
// second; a ratio of 0 switches that test off. Both distance limits are exclusive.
bool CStitchFilter::Accept(uint32_t P1, uint32_t P2, float F, float G) const {
    const bool ratio = m_Ratio == 0.f || static_cast<float>(P1) / m_Ratio > static_cast<float>(P2);
    const float d = G - F;
    return P1 > 8 && ratio && m_low < d && d < m_high;
}

// The minimum is 3.5 mm in whole pixels, rounded down: 100 dpi gives 13.
void CStitchFilterF8::PrepareAcceptance() { m_minDistance = m_dpi * 35 / 254; }

// Differs from the base rule in a fixed ratio and in having no upper distance limit. The half is
// an integer division, so P1 = 9 needs P2 below 4.
bool CStitchFilterF8::Accept(uint32_t P1, uint32_t P2, float F, float G) const {
    return P1 > 8 && P2 < P1 / 2 && G - F > static_cast<float>(m_minDistance);
}

// Derives the seams and the strip width from the camera lists, sizes the buffers from them and
// then begins the next unit. SetCameras has to come first. A strip width of 0 puts the filter in
// pass-through: no ring, no measuring and no exchange.
QlnResult CStitchFilter::BeginImage(int kind, int width, int height, int dpi, const uint8_t*, int) {
    const int bpp = BytesPerPixel(kind);
    // A resolution below 1 would give a ring of no lines.
    if (bpp == 0 || dpi < 1 || width < 0)
        return kResultInvalidArg;
    m_dpi = dpi;
    m_kind = kind;
    m_bpp = bpp;
    m_sampleOffset = MeasuredByte(kind);

    m_areas.clear();
    m_areaCount = 0;
    m_total = 0;
    m_W = 0;
    int x = 0;
    bool met = false;
    // Takes the first unbroken run of active cameras. Active pixels of {0, 500, 400, 0, 300} give
    // a total of 900 and one seam at 500; the last camera is left out because the run has ended.
    for (int i = 0; i < m_cameraCount; ++i) {
        const int px = m_active[static_cast<size_t>(i)];
        if (px <= 0) {
            if (!met)
                continue;
            break;
        }
        met = true;
        m_total += px;
        const bool nextActive = i + 1 < m_cameraCount && m_active[static_cast<size_t>(i + 1)] > 0;
        if (nextActive) {
            m_areas.push_back({0, x, x + px, m_areaCount});
            ++m_areaCount;
            // The strip spans the random pixels on both sides of the seam: the right ones of this
            // camera and the left ones of the next.
            m_W = m_leftRandom[static_cast<size_t>(i + 1)] + m_rightRandom[static_cast<size_t>(i)];
        }
        x += px;
    }
    if (m_cameraCount == 0)
        m_total = width;
    // The strips must lie inside the cameras on both sides of every seam.
    for (size_t k = 0; k < m_areas.size(); ++k) {
        const int left = m_areas[k].seam - m_areas[k].start;
        const int right = (k + 1 < m_areas.size() ? m_areas[k + 1].seam : m_total) - m_areas[k].seam;
        m_W = std::min({m_W, left, right});
    }
    m_W = std::max(m_W, 0);
    if (!m_areas.empty())
        m_areas.back().bLast = 1;

    // The ring length is also the delay: a line leaves after m_R - 1 further lines have come in,
    // which gives later measurements time to correct the records of earlier lines.
    m_R = m_fastMode ? kAveraged : dpi;
    m_lineBytes = bpp * m_total;
    m_ring.assign(m_W > 0 ? static_cast<size_t>(m_R) * static_cast<size_t>(m_lineBytes) : 0u, 0);
    // 50 mm in whole pixels, for instance 196 at 100 dpi.
    m_fifty = dpi * 500 / 254;

    const size_t sides = 2u * static_cast<size_t>(m_areaCount);
    const size_t strip = sides * static_cast<size_t>(m_W);
    // The filter whose id equals the laser index measures; the others take the values from the
    // exchange and need none of the buffers below.
    m_measuring = m_iLaser == m_id && m_W > 0;
    if (m_measuring) {
        // Pixels per millimetre, rounded: 100 dpi gives 4. It is the half width of the search
        // window and the least distance between two separate peaks.
        m_ppmm = static_cast<int>(std::lround(static_cast<double>(dpi) * 0.03937008));
        m_snapshots.assign(kAveraged * strip, 0);
        m_columnSums.assign(strip, 0);
        m_wsum.assign(strip, 0);
        m_tracks.assign(static_cast<size_t>(m_areaCount), tAreaTrack{});
        PrepareAcceptance();
        m_exchange->Begin(m_iLaser, m_laserOnly, m_R, m_areaCount);
        if (m_statFile)
            m_stats.assign(sides, tSideStatistics{});
    }
    // Two entries for an area: 2k is the side left of seam k, 2k + 1 the side right of it.
    // Records, sums and statistics use the same order.
    m_averaged.assign(sides, tStitchMeasure{});
    m_lineCounter = 0;
    m_passedOn = 0;
    m_warp.assign(static_cast<size_t>(m_areaCount), tWarpInput{});
    m_owned.assign(static_cast<size_t>(m_areaCount), {});
    // hardware_concurrency may return 0 when the number is unknown; the test then keeps the pool
    // from being started with a negative count.
    if (m_areaCount >= 2 && std::thread::hardware_concurrency() > 1)
        m_pool.Start(std::min({m_areaCount - 1, m_helperLimit, static_cast<int>(std::thread::hardware_concurrency()) - 1}));

    QlnResult dumpResult = 0;
    m_dump.clear();
    if (m_dumpOn && m_W > 0) {
        // An area takes four blocks of W + 1 pixels: for each side a grey picture and a picture of
        // the sums, each with one marker column. W = 40 and two areas give 328 pixels.
        m_dumpWidth = (m_W + 1) * m_areaCount * 4;
        dumpResult = m_dumpWriter->BeginImage(2, m_dumpWidth, 0, dpi, nullptr, 0);
        if (dumpResult == 0)
            m_dump.assign(static_cast<size_t>(m_R) * static_cast<size_t>(m_dumpWidth) * 3u, 0);
    }
    if (!m_next)
        return kResultFail;
    // The next unit is begun even if the dump writer failed, but the dump error is the one
    // returned.
    const QlnResult next = m_next->BeginImage(kind, width, height, dpi, nullptr, 0);
    return dumpResult != 0 ? dumpResult : next;
}

// The caller fills this buffer and then calls PutLine. In pass-through it writes straight into the
// next unit's buffer, otherwise into the ring slot of the line being received.
uint8_t* CStitchFilter::GetLineBuffer() {
    if (m_W == 0)
        return m_next ? m_next->GetLineBuffer() : nullptr;
    if (m_ring.empty())
        return nullptr;
    return m_ring.data() + static_cast<size_t>(Slot(m_lineCounter)) * static_cast<size_t>(m_lineBytes);
}

const uint8_t* CStitchFilter::LastLine() const {
    if (m_ring.empty() || m_lineCounter == 0)
        return nullptr;
    // The second modulo keeps the slot between 0 and m_R - 1 even for a negative counter. With a
    // counter of 1 the slot is 0.
    const int slot = static_cast<int>(((static_cast<int64_t>(m_lineCounter) - 1) % m_R + m_R) % m_R);
    return m_ring.data() + static_cast<size_t>(slot) * static_cast<size_t>(m_lineBytes);
}

tStitchMeasure CStitchFilter::Record(int line, int side) {
    if (!m_measuring || side < 0 || side >= 2 * m_areaCount)
        return {};
    return Rec(line)[side];
}

// In pass-through m_passedOn keeps step with m_lineCounter, so Flush finds nothing to add.
// Otherwise the counter moves on after ProcessLine, which still needs the number of the line just
// received; it moves on after an error too.
QlnResult CStitchFilter::PutLine() {
    if (m_W == 0) {
        if (!m_next)
            return kResultFail;
        const QlnResult r = m_next->PutLine();
        ++m_lineCounter;
        ++m_passedOn;
        return r;
    }
    if (m_ring.empty())
        return kResultFail;
    const QlnResult r = ProcessLine();
    ++m_lineCounter;
    return r;
}

void CStitchFilter::MarkDump(int line, int area, int pixel, uint8_t value) {
    // Each area marks only its own block of the row (areas run in parallel).
    const int block = 4 * (m_W + 1);
    if (m_dump.empty() || pixel < area * block || pixel >= (area + 1) * block || pixel >= m_dumpWidth)
        return;
    const size_t row = static_cast<size_t>(Slot(line));
    // The mark goes into the third byte of the pixel and leaves the other two as they are, so the
    // picture below it stays visible.
    m_dump[(row * static_cast<size_t>(m_dumpWidth) + static_cast<size_t>(pixel)) * 3u + 2u] = value;
}

// Measures the new line, trades the result through the exchange and, once the ring is full, warps
// its oldest line into the next unit's buffer.
QlnResult CStitchFilter::ProcessLine() {
    const int n = m_lineCounter;
    const uint8_t* line = m_ring.data() + static_cast<size_t>(Slot(n)) * static_cast<size_t>(m_lineBytes);
    if (m_measuring) {
        // The areas can run side by side because each works on its own sums, track, records and
        // dump block. The longest gap, which they share, has a mutex.
        m_pool.ForEach(m_areaCount, [&](int k) { MeasureArea(k, n, line); });
        if (m_statFile)
            WriteStatistics(n);
    }
    // The exchange also runs for lines that give no output yet, so the pipes stay in step from the
    // first line. On a failure the filter leaves the exchange and nothing is warped.
    if (m_exchange->Exchange(m_id, m_averaged.data(), m_averaged.size()) != LiveStitching::eSyncResult::Ok) {
        m_exchange->Leave(m_id);
        return kResultExchangeTimedOut;
    }
    if (n < m_R - 1)
        return 0;

    const uint8_t* src = m_ring.data() + static_cast<size_t>(Slot(n + 1)) * static_cast<size_t>(m_lineBytes);
    uint8_t* dst = m_next ? m_next->GetLineBuffer() : nullptr;
    if (!dst)
        return kResultFail;
    std::vector<tPixelRange> ranges(static_cast<size_t>(m_areaCount));
    for (int k = 0; k < m_areaCount; ++k) {
        tWarpInput& in = m_warp[static_cast<size_t>(k)];
        in.area = &m_areas[static_cast<size_t>(k)];
        in.L = m_averaged[static_cast<size_t>(2 * k)];
        in.R = m_averaged[static_cast<size_t>(2 * k + 1)];
        // An area also needs the measurements of the seam to its left; the first area has none and
        // gets empty ones.
        in.Lp = k > 0 ? m_averaged[static_cast<size_t>(2 * k - 2)] : tStitchMeasure{};
        in.Rp = k > 0 ? m_averaged[static_cast<size_t>(2 * k - 1)] : tStitchMeasure{};
        in.W = m_W;
        in.fifty = m_fifty;
        in.total = m_total;
        ranges[static_cast<size_t>(k)] = WarpRange(in);
    }
    // This needs the ranges of the later areas, so it waits until they are all known. The
    // resulting pieces do not overlap, which lets the areas write to the same output line in
    // parallel.
    for (size_t k = 0; k < ranges.size(); ++k)
        m_owned[k] = Owned(ranges, k);
    m_pool.ForEach(m_areaCount, [&](int k) {
        const tWarpInput& in = m_warp[static_cast<size_t>(k)];
        if (!m_dump.empty()) {
            // The marks go into the area's fourth block, at a quarter and three quarters of the
            // strip, moved by a quarter of the left-right difference. W = 40, k = 0 and a
            // difference of 4 put the first one at 123 + 11 = 134.
            const int base = (m_W + 1) * (4 * k + 3);
            MarkDump(n + 1, k, base + static_cast<int>(std::lround((static_cast<float>(m_W) + (in.L.a - in.R.a)) * 0.25f)), 255);
            MarkDump(n + 1, k, base + static_cast<int>(std::lround((3.f * static_cast<float>(m_W) + (in.L.b - in.R.b)) * 0.25f)), 255);
        }
        WarpArea(m_kind, in, src, dst, m_owned[static_cast<size_t>(k)]);
    });

    QlnResult dumpResult = 0;
    if (!m_dump.empty()) {
        uint8_t* row = m_dump.data() + static_cast<size_t>(Slot(n + 1)) * static_cast<size_t>(m_dumpWidth) * 3u;
        if (uint8_t* out = m_dumpWriter->GetLineBuffer()) {
            std::memcpy(out, row, static_cast<size_t>(m_dumpWidth) * 3u);
            dumpResult = m_dumpWriter->PutLine();
        }
        // The row is cleared after it has been written, because the next line received uses the
        // same row. A dump error does not stop the image line, which is still passed on below.
        std::memset(row, 0, static_cast<size_t>(m_dumpWidth) * 3u);
    }
    const QlnResult r = m_next->PutLine();
    ++m_passedOn;
    return dumpResult != 0 ? dumpResult : r;
}

// Keeps the three strongest peaks in falling order; strength 0 marks a free place. It relies on x
// growing from call to call. A peak closer than m_ppmm to a kept one competes with it: with 4
// pixels, a stronger peak at 22 replaces one at 20, while one at 24 is separate.
void CStitchFilter::InsertPeak(tPeak* peaks, float x, uint32_t strength) const {
    auto sortPeaks = [&] {
        std::stable_sort(peaks, peaks + 3, [](const tPeak& a, const tPeak& b) { return a.strength > b.strength; });
    };
    for (int k = 0; k < 3; ++k) {
        if (peaks[k].strength == 0)
            continue;
        if (x - peaks[k].pos < static_cast<float>(m_ppmm)) {
            if (strength > peaks[k].strength) {
                peaks[k] = {x, strength};
                sortPeaks();
            }
            return;
        }
    }
    if (strength > peaks[2].strength) {
        peaks[2] = {x, strength};
        sortPeaks();
    }
}

// Updates the sums of one strip, finds its two laser lines and stores them as the record of line
// n. Side s belongs to area s / 2; positions count from the left end of the strip.
bool CStitchFilter::FindLaserLines(int s, int n, const uint8_t* line, uint32_t* wsum, tSideStatistics* stats) {
    const int W = m_W;
    const int p = m_ppmm;
    const size_t sides = 2u * static_cast<size_t>(m_areaCount);
    const tStitchArea& area = m_areas[static_cast<size_t>(s / 2)];
    const int first = (s % 2 == 0) ? area.seam - W : area.seam;
    uint8_t* snap = m_snapshots.data() + (static_cast<size_t>(n % kAveraged) * sides + static_cast<size_t>(s)) * static_cast<size_t>(W);
    uint16_t* col = m_columnSums.data() + static_cast<size_t>(s) * static_cast<size_t>(W);
    for (int i = 0; i < W; ++i) {
        uint8_t v = line[static_cast<size_t>(first + i) * static_cast<size_t>(m_bpp) + static_cast<size_t>(m_sampleOffset)];
        // A saturated sample counts as 0 and so adds nothing to a peak.
        if (v == 255)
            v = 0;
        // The value from 25 lines ago has to be subtracted before the snapshot is overwritten. The
        // sum is at most 25 * 254 = 6350 and fits 16 bits.
        col[i] = static_cast<uint16_t>(col[i] - snap[i]);
        snap[i] = v;
        col[i] = static_cast<uint16_t>(col[i] + v);
    }

    // Window sums and the peak search while they are built.
    std::fill(wsum, wsum + W, 0u);
    tPeak peaks[3] = {};
    enum { kFlat, kRising, kFalling, kPlateau } state = kFlat;
    int plateau = 0;
    uint32_t sum = 0;
    // The sum at i covers the columns i - p to i + p and is moved on by adding one column and
    // dropping another. The p columns at either end stay 0. A strip narrower than 2p + 1 has no
    // full window and gives no peak.
    for (int i = p; i <= W - p - 1; ++i) {
        if (i == p) {
            for (int j = 0; j <= 2 * p; ++j)
                sum += col[j];
        } else {
            sum += col[i + p];
            sum -= col[i - p - 1];
        }
        wsum[i] = sum;
        const uint32_t prev = i > 0 ? wsum[i - 1] : 0u;
        switch (state) {
        case kFlat:
            if (sum > prev) state = kRising;
            else if (sum < prev) state = kFalling;
            break;
        case kFalling:
            if (sum > prev) state = kRising;
            break;
        case kRising:
            // A top is entered when the sums fall again, so it lies one column back.
            if (sum < prev) {
                InsertPeak(peaks, static_cast<float>(i - 1), wsum[i - 1]);
                state = kFalling;
            } else if (sum == prev) {
                plateau = i - 1;
                state = kPlateau;
            }
            break;
        case kPlateau:
            if (sum > prev) {
                state = kRising;
            } else if (sum < prev) {
                // Takes the middle of a flat top. With equal sums at 10, 11 and 12 and a fall at
                // 13, plateau is 10 and x becomes 11.
                const int x = (plateau - 1 + i) / 2;
                InsertPeak(peaks, static_cast<float>(x), wsum[x]);
                state = kFalling;
            }
            break;
        }
    }

    // Refining: edges at 2/9 of the way from the surrounding minimum to the top.
    for (tPeak& pk : peaks) {
        if (pk.strength == 0)
            continue;
        const uint32_t t = pk.strength;
        const int x = static_cast<int>(pk.pos);
        // Starting from the top covers a peak at column p, where the loop below has no columns:
        // the level is then the top itself and the left edge lands on x.
        uint32_t C = t;
        for (int j = std::max(p, x - 2 * p); j <= x - 1; ++j)
            C = std::min(C, wsum[j]);
        // With a minimum of 90 and a top of 900 the level is 270, which is 90 plus 2/9 of 810.
        const uint32_t DL = (7u * C + 2u * t) / 9u;
        float o = 0.f;
        // Walks outwards to the first column below the level and interpolates. The column before
        // it is at or above the level, so the divisor is greater than 0.
        for (int j = x - 1; j >= 0; --j)
            if (wsum[j] < DL) {
                o = static_cast<float>(j) + static_cast<float>(static_cast<int32_t>(DL - wsum[j])) /
                                                static_cast<float>(static_cast<int32_t>(wsum[j + 1] - wsum[j]));
                break;
            }
        uint32_t D = t;
        for (int j = x + 1; j < std::min(x + 2 * p, W - p); ++j)
            D = std::min(D, wsum[j]);
        const uint32_t DR = (7u * D + 2u * t) / 9u;
        float m = static_cast<float>(W - 1);
        for (int j = x + 1; j < W; ++j)
            if (wsum[j] < DR) {
                m = static_cast<float>(j - 1) + static_cast<float>(static_cast<int32_t>(wsum[j - 1] - DR)) /
                                                    static_cast<float>(static_cast<int32_t>(wsum[j - 1] - wsum[j]));
                break;
            }
        // The middle between the two edges gives a position finer than a column. The strength
        // becomes the height above the mean of both minima: a top of 900 over 90 and 110 leaves
        // 800.
        pk.pos = (m + o) * 0.5f;
        pk.strength = t - (C + D) / 2u;
    }
    // The new strengths can change the order, and the code below takes the first two places as the
    // laser lines.
    std::stable_sort(peaks, peaks + 3, [](const tPeak& a, const tPeak& b) { return a.strength > b.strength; });
    if (stats)
        for (int k = 0; k < 3; ++k)
            stats->peakPos[k] = peaks[k].pos;

    const uint32_t P1 = peaks[1].strength, P2 = peaks[2].strength;
    tStitchMeasure& cur = Rec(n)[s];
    const tStitchMeasure prev = Rec(n - 1)[s];
    bool accepted = false;
    // Without a second peak the previous positions are kept but the flag is dropped. A pair that
    // is found but rejected copies the previous record with its flag.
    if (P1 == 0) {
        cur = tStitchMeasure{};
        cur.a = prev.a;
        cur.b = prev.b;
    } else {
        const float F = std::min(peaks[0].pos, peaks[1].pos);
        const float G = std::max(peaks[0].pos, peaks[1].pos);
        accepted = Accept(P1, P2, F, G);
        if (stats) {
            stats->pos1 = F;
            stats->pos2 = G;
            for (int k = 0; k < 3; ++k)
                stats->strength[k] = peaks[k].strength;
            stats->flags = accepted ? 1 : 0;
        }
        if (accepted) {
            cur = tStitchMeasure{};
            cur.flag = kMeasureAccepted;
            cur.a = F;
            cur.b = G;
        } else {
            cur = prev;
        }
    }

    if (!m_dump.empty()) {
        const size_t row = static_cast<size_t>(Slot(n));
        const int block = s * 2 * (W + 1);
        uint8_t* px = m_dump.data() + (row * static_cast<size_t>(m_dumpWidth) + static_cast<size_t>(block)) * 3u;
        auto grey = [&](int i, uint8_t v) { px[i * 3] = px[i * 3 + 1] = px[i * 3 + 2] = v; };
        const uint8_t* old = m_snapshots.data() +
                             (static_cast<size_t>((n - 13 + kAveraged * 2) % kAveraged) * sides + static_cast<size_t>(s)) *
                                 static_cast<size_t>(W);
        // The number of samples in a full window, 25 lines of 2p + 1 columns: 225 for p = 4.
        // Dividing a window sum by it gives the mean sample.
        const float scale = static_cast<float>(50 * p + 25);
        for (int i = 0; i < W; ++i) {
            grey(i, old[i]);
            px[(W + 1 + i) * 3] = static_cast<uint8_t>(std::min(col[i] / 25, 255));
            px[(W + 1 + i) * 3 + 1] = static_cast<uint8_t>(std::min(static_cast<float>(wsum[i]) / scale, 255.f));
            px[(W + 1 + i) * 3 + 2] = 0;
        }
        grey(W, accepted ? 127 : 63);
        grey(2 * W + 1, accepted ? 255 : 63);
        for (int k = 0; k < 2; ++k) {
            const int at = W + 1 + static_cast<int>(std::lround(peaks[k].pos));
            if (peaks[k].strength == 0 || at < W + 1 || at > 2 * W)
                continue;
            // The exponent is 1 / 2.2, which lifts weak peaks so that they show: a mean height of
            // 64 gives 135.
            const float v = 255.f * std::pow(static_cast<float>(peaks[k].strength) / (scale * 256.f), 0.45454544f);
            px[at * 3 + 2] = static_cast<uint8_t>(std::clamp(v, 0.f, 255.f));
        }
    }
    return accepted;
}

void CStitchFilter::HoldArea(int k, int n) {
    tAreaTrack& T = m_tracks[static_cast<size_t>(k)];
    const bool due = T.lastGood < 0 ? n >= m_R - kHeld : n - T.lastGood >= m_R - kHeld;
    if (!due)
        return;
    const int to = n - m_R + kHeld + 1;
    tStitchMeasure* dst = Rec(to) + 2 * k;
    const tStitchMeasure* src = Rec(to - 1) + 2 * k;
    dst[0] = src[0];
    dst[1] = src[1];
    T.lastGood = to;
    if (!m_dump.empty()) {
        const int base = (m_W + 1) * 4 * k;
        for (int side = 0; side < 2; ++side)
            for (float v : {dst[side].a, dst[side].b})
                MarkDump(to, k, base + (m_W + 1) * (2 * side + 1) + static_cast<int>(std::lround(v)), 127);
    }
}

// Combines both sides of a seam into a track. While it is locked the records stand as measured;
// when a pair returns after a gap, the records in between are filled in afterwards.
void CStitchFilter::MeasureArea(int k, int n, const uint8_t* line) {
    tSideStatistics* sL = m_statFile ? &m_stats[static_cast<size_t>(2 * k)] : nullptr;
    tSideStatistics* sR = m_statFile ? &m_stats[static_cast<size_t>(2 * k + 1)] : nullptr;
    uint32_t* wL = m_wsum.data() + static_cast<size_t>(2 * k) * static_cast<size_t>(m_W);
    uint32_t* wR = m_wsum.data() + static_cast<size_t>(2 * k + 1) * static_cast<size_t>(m_W);
    // Both sides are measured before the results are combined, since the column sums of either
    // side must take in this line even if the other side fails.
    const bool okL = FindLaserLines(2 * k, n, line, wL, sL);
    const bool okR = FindLaserLines(2 * k + 1, n, line, wR, sR);
    const bool both = okL && okR;
    tAreaTrack& T = m_tracks[static_cast<size_t>(k)];
    tStitchMeasure* C = Rec(n) + 2 * k;
    auto mark = [&] {
        C[0].flag |= kMeasureLocked;
        C[1].flag |= kMeasureLocked;
        if (sL) sL->flags |= kMeasureLocked;
        if (sR) sR->flags |= kMeasureLocked;
    };
    if (T.bLocked) {
        if (both) {
            mark();
        } else {
            // The previous line was the last good one, so a later interpolation starts there.
            T.lastGood = n - 1;
            T.bLocked = 0;
            C[0].flag &= static_cast<uint8_t>(~kMeasureLocked);
            C[1].flag &= static_cast<uint8_t>(~kMeasureLocked);
        }
        return;
    }
    if (!both) {
        HoldArea(k, n);
        return;
    }
    const int f = T.lastGood;
    if (f >= 0) {
        // Compares how far the left and right lines moved since the last good record. At 100 dpi
        // the limit is 10 pixels: moves of 3 and 5 agree, moves of 3 and 20 do not.
        const float tolerance = static_cast<float>(m_dpi) / 10.f;
        const tStitchMeasure* P = Rec(f) + 2 * k;
        const bool consistent =
            std::fabs(std::fabs(P[0].a - C[0].a) - std::fabs(P[1].a - C[1].a)) < tolerance &&
            std::fabs(std::fabs(P[0].b - C[0].b) - std::fabs(P[1].b - C[1].b)) < tolerance;
        if (consistent) {
            {
                std::lock_guard<std::mutex> lock(m_gapMutex);
                if (n - f > m_longestGap) {
                    m_longestGap = n - f;
                    m_longestGapLine = f;
                    m_longestGapArea = k;
                }
            }
            const tStitchMeasure p0 = P[0], p1 = P[1], c0 = C[0], c1 = C[1];
            const float span = static_cast<float>(n - f);
            for (int i = f + 1; i <= n - 1; ++i) {
                const float o = static_cast<float>(i - f), rest = static_cast<float>(n - i);
                tStitchMeasure* r = Rec(i) + 2 * k;
                const tStitchMeasure* from[2] = {&p0, &p1};
                const tStitchMeasure* to[2] = {&c0, &c1};
                for (int side = 0; side < 2; ++side) {
                    r[side].flag &= static_cast<uint8_t>(~kMeasureLocked);
                    r[side].a = (rest * from[side]->a + o * to[side]->a) / span;
                    r[side].b = (rest * from[side]->b + o * to[side]->b) / span;
                    if (!m_dump.empty()) {
                        const int base = (m_W + 1) * (4 * k + 2 * side + 1);
                        MarkDump(i, k, base + static_cast<int>(std::lround(r[side].a)), 127);
                        MarkDump(i, k, base + static_cast<int>(std::lround(r[side].b)), 127);
                    }
                }
            }
        } else {
            // The two ends do not fit together, so nothing is interpolated between them. The new
            // pair is still taken over and locked below.
            HoldArea(k, n);
        }
    } else if (n > 0) {
        // The first pair of the image also serves the lines before it, at most m_R - 1 of them.
        // They are copied before mark() runs and so do not carry the lock flag.
        for (int i = std::max(0, n - m_R + 1); i <= n - 1; ++i) {
            tStitchMeasure* r = Rec(i) + 2 * k;
            r[0] = C[0];
            r[1] = C[1];
        }
    }
    mark();
    T.bLocked = 1;
    T.lastGood = n;
}

// Writes one row: the line number and nine columns for each side, 37 columns for two areas. It
// runs after the areas have finished, so the values are no longer changing.
void CStitchFilter::WriteStatistics(int n) {
    std::FILE* f = m_statFile.get();
    std::fprintf(f, "%d", n);
    for (const tSideStatistics& s : m_stats)
        std::fprintf(f, "\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%d\t%d\t%d\t%d", static_cast<double>(s.peakPos[0]),
                     static_cast<double>(s.peakPos[1]), static_cast<double>(s.peakPos[2]), static_cast<double>(s.pos1),
                     static_cast<double>(s.pos2), static_cast<int>(s.strength[0]), static_cast<int>(s.strength[1]),
                     static_cast<int>(s.strength[2]), static_cast<int>(s.flags));
    std::fprintf(f, "\n");
}

// Pushes the held lines out by feeding copies of the last one. The copies raise m_lineCounter as
// well, so the target is fixed beforehand. Five lines in a ring of 100 take 99 copies; the guard
// ends the loop after m_R.
QlnResult CStitchFilter::Flush() {
    if (m_lineCounter == 0)
        return 0;
    const int received = m_lineCounter;
    for (int guard = 0; m_passedOn < received && guard < m_R; ++guard) {
        const uint8_t* last = LastLine();
        uint8_t* buffer = GetLineBuffer();
        if (!last || !buffer)
            return kResultFail;
        std::memmove(buffer, last, static_cast<size_t>(m_lineBytes));
        if (const QlnResult r = PutLine(); r != 0)
            return r;
    }
    return 0;
}

// Frees the ring, after which PutLine fails until the next BeginImage unless the filter is in
// pass-through. The longest gap becomes the closing row of the statistics file, which is then
// closed.
void CStitchFilter::ReleaseImage() {
    m_ring.clear();
    m_ring.shrink_to_fit();
    std::fill(m_averaged.begin(), m_averaged.end(), tStitchMeasure{});
    if (m_measuring) {
        m_snapshots.clear();
        m_columnSums.clear();
        m_tracks.clear();
        m_stats.assign(m_stats.size(), tSideStatistics{});
    }
    if (!m_dump.empty()) {
        m_dumpWriter->EndImage(false);
        m_dump.clear();
    }
    if (m_statFile) {
        std::fprintf(m_statFile.get(), "max delay %d y %d id %d\n", m_longestGap, m_longestGapLine, m_longestGapArea);
        m_statFile.reset();
    }
}

QlnResult CStitchFilter::EndImage(bool abort) {
    // The flush needs the ring and so has to come before the release. The next unit is ended even
    // if the flush failed, and the flush error is the one returned.
    const QlnResult r = Flush();
    ReleaseImage();
    const QlnResult next = m_next ? m_next->EndImage(abort) : 0;
    return r != 0 ? r : next;
}

// ------------------------------------------------------------- toggler
QlnResult CBitdepthToggler::BeginImage(int kind, int width, int height, int resolution, const uint8_t*, int) {
    int to;
    switch (kind) {
    case 1: to = 4; break;
    case 2: to = 5; break;
    case 4: to = 1; break;
    case 5: to = 2; break;
    default: return kResultTogglerKind;
    }
    if (width < 0)
        return kResultTogglerKind;
    // Six bytes a pixel is the size of the largest input kind, 16-bit colour, so the buffer fits
    // the other kinds too.
    m_line.assign(static_cast<size_t>(width) * 6u, 0);
    m_kind = kind;
    m_width = width;
    return m_next ? m_next->BeginImage(to, width, height, resolution, nullptr, 0) : kResultFail;
}

// Converts the line in m_line into the next unit's buffer. Going up, the 8-bit value becomes the
// high byte: 200 turns into 51200. Going down, the second byte of a sample is kept, the high one
// on a little-endian machine, so 51200 gives 200 again.
QlnResult CBitdepthToggler::PutLine() {
    if (!m_next)
        return kResultFail;
    uint8_t* out = m_next->GetLineBuffer();
    if (!out || m_line.empty())
        return kResultFail;
    const size_t w = static_cast<size_t>(m_width);
    switch (m_kind) {
    case 1:
    case 2: {
        const size_t samples = w * (m_kind == 2 ? 3u : 1u);
        for (size_t i = samples; i-- > 0;) {
            const uint16_t v = static_cast<uint16_t>(m_line[i] << 8);
            std::memcpy(out + 2 * i, &v, 2);
        }
        break;
    }
    case 4:
    case 5: {
        const size_t samples = w * (m_kind == 5 ? 3u : 1u);
        for (size_t i = 0; i < samples; ++i)
            out[i] = m_line[2 * i + 1];
        break;
    }
    default: return kResultFail;
    }
    return m_next->PutLine();
}

QlnResult CBitdepthToggler::EndImage(bool abort) {
    // An empty line buffer makes PutLine fail until the next BeginImage.
    m_line.clear();
    return m_next ? m_next->EndImage(abort) : 0;
}

}  // namespace LiveStitch
