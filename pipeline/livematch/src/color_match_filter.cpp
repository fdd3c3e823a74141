/*
 * Evens out colour differences between neighbouring cameras in a 48-bit RGB image that arrives
 * line by line. BeginImage lays out the seams and a ring of m_W lines; the caller then fills the
 * buffer from GetLineBuffer and calls PutLine for each line. PutLine compares the overlapping
 * strips of two cameras block by block, keeps the differences found in colour tables and applies
 * them as ramps around the seam. Output lags input by m_H - 1 lines, so a line is corrected from
 * lines before and after it; EndImage pushes out the held lines.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "pipeline/base/log.h"
#include "pipeline/livematch/color_match.h"

namespace pipral::livematch {

namespace {
constexpr float kBusyVariance = 26214400.0f;  // standard deviation above 5120
constexpr float kCorrelationMin = 0.7f;
constexpr float kFarMeans = 6400.0f;

// The negated test also catches NaN, whose cast would be undefined, and turns it into 0. Fractions
// are cut off, not rounded.
uint16_t Clamp16(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 65535.0f)
        return 65535;
    return static_cast<uint16_t>(v);
}
uint16_t ClampStat(double v) {
    if (!(v > 0.0))
        return 0;
    return v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
}
}  // namespace

// With a zero word the flags are not consulted and any seam number passes. Otherwise the range
// check comes before the number indexes the line info. ProcessSeam passes the left camera's index,
// not the seam's running number.
bool SeamTrusted(const unsigned char* lineInfo, int seam) {
    uint32_t word = 0;
    std::memcpy(&word, lineInfo + kLiveStitchWordOffset, sizeof word);
    if (word == 0)
        return true;
    return seam >= 0 && seam < kMaxSeams && lineInfo[kLiveStitchValidOffset + static_cast<size_t>(seam)] != 0;
}

CColorMatchFilter::CColorMatchFilter(CImageReceiver* next, CLog* log, int id, const int& laser)
    : m_pLog(log ? log : &g_PipralLog), m_id(id), m_Laser(laser) {
    m_next = next;
}

void CColorMatchFilter::Report(int line, const std::string& message) {
    m_pLog->Error(line, "ColorMatchFilter", message);
    throw CPipralError(message);  // not reached: Error throws
}

// Missing overlap entries become 0, which means no seam there. Call it before BeginImage: the
// seams are laid out there, but Correct reads m_Left and m_Right directly during the image.
void CColorMatchFilter::SetCameras(const std::vector<int32_t>& active, const std::vector<int32_t>& left,
                                   const std::vector<int32_t>& right) {
    m_Active = active;
    m_Left = left;
    m_Right = right;
    m_Left.resize(m_Active.size(), 0);
    m_Right.resize(m_Active.size(), 0);
}

::QlnResult CColorMatchFilter::BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                                        int paletteCount) {
    if (kind != kPixelRgb48)
        Report(__LINE__, "CColorMatchFilter unsupported colordepth");
    // Rounded to nearest and at least 1, since m_W serves as divisor and ring size. A resolution
    // of 600 gives 12127 / 254 = 47, and m_H = 24.
    m_W = std::max((resolution * 20 + 127) / 254, 1);
    int64_t total = 0;
    for (int32_t a : m_Active)
        total += std::max(a, 0);
    m_Width = static_cast<int32_t>(total);
    if (width != m_Width)
        Report(__LINE__, "CColorMatchFilter inconsistent width");
    m_H = (m_W + 1) / 2;
    m_Seams.clear();
    m_Z = 0;
    m_B = 0;
    m_Margin = 0;
    m_R = 0;
    if (Computes()) {
        const int n = static_cast<int>(m_Active.size());
        int first = 0;
        for (int i = 0; i < n; ++i) {
            // Without overlap on both sides the boundary stays uncorrected. The total must be the
            // same for all seams, because they share m_Z, m_B and m_Margin.
            if (i < n - 1 && m_Right[i] > 0 && m_Left[i + 1] > 0) {
                const int z = m_Right[i] + m_Left[i + 1];
                if (m_Seams.empty())
                    m_Z = z;
                else if (z != m_Z)
                    Report(__LINE__, "CColorMatchFilter inconsistent overlap width");
                tSeam s;
                s.k = static_cast<int>(m_Seams.size());
                s.camera = i;
                s.firstPixel = first;
                s.boundary = first + std::max(m_Active[i], 0);
                s.text = "seam " + std::to_string(s.k) + " (cameras " + std::to_string(i) + " and " +
                         std::to_string(i + 1) + ")";
                // The zone must lie inside both cameras.
                if (s.boundary - m_Z < s.firstPixel || i + 1 >= n || m_Z > std::max(m_Active[i + 1], 0))
                    Report(__LINE__, "CColorMatchFilter inconsistent overlap width");
                m_Seams.push_back(s);
            }
            first += std::max(m_Active[i], 0);
        }
        if (static_cast<int>(m_Seams.size()) * 2 > m_NrTables)
            Report(__LINE__, "CColorMatchFilter inconsistent overlap width");
        // The overlap is cut into m_B blocks of m_W columns, with half of the remainder before the
        // first. m_Z = 100 and m_W = 47 give 2 blocks and a margin of 3.
        m_B = m_Z / m_W;
        m_Margin = (m_Z % m_W) / 2;
        m_R = resolution * 400 / 254;
        if (m_pPicture) {
            // A block takes m_W left and m_W right pixels, five of statistics and one of flags;
            // one marker pixel ends the seam. m_W = 47 and m_B = 2 give 201 pixels per seam.
            const int pictureWidth = ((m_W + 3) * m_B * 2 + 1) * static_cast<int>(m_Seams.size());
            const ::QlnResult r = m_pPicture->BeginImage(kPixelRgb48, pictureWidth, height, resolution, nullptr, 0);
            if (r != 0)
                return r;
        }
    }
    // A zero entry means no correction, so colours not yet learned in this image pass unchanged.
    if (m_pTables)
        std::fill(m_pTables, m_pTables + static_cast<size_t>(m_NrTables) * kTableFloats, 0.0f);
    m_Ring.assign(static_cast<size_t>(m_W), tRecord{});
    for (auto& r : m_Ring)
        r.line.assign(static_cast<size_t>(m_Width) * 3, 0);
    // m_BlockTotals covers the whole window, m_BlockSums one ring line at a time. Starting from
    // zero lets Block subtract slots that were never filled.
    const size_t blocks = static_cast<size_t>(m_B) * m_Seams.size();
    m_BlockTotals.assign(blocks, tSums{});
    m_BlockSums.assign(blocks * static_cast<size_t>(m_W), tSums{});
    m_Received = 0;
    m_Passed = 0;
    m_Begun = true;
    return m_next ? m_next->BeginImage(kind, width, height, resolution, palette, paletteCount) : 0;
}

// Hands out the slot that the coming PutLine will process; LineBookkeeping refers to the same one.
uint8_t* CColorMatchFilter::GetLineBuffer() {
    if (!m_Begun || m_Ring.empty())
        return nullptr;
    return reinterpret_cast<uint8_t*>(m_Ring[static_cast<size_t>(m_Received % m_W)].line.data());
}

unsigned char* CColorMatchFilter::LineBookkeeping() {
    if (!m_Begun || m_Ring.empty())
        return nullptr;
    return m_Ring[static_cast<size_t>(m_Received % m_W)].bookkeeping;
}

const uint16_t* CColorMatchFilter::LastReceivedLine() const {
    if (!m_Begun || m_Received == 0 || m_Ring.empty())
        return nullptr;
    return m_Ring[static_cast<size_t>((m_Received - 1) % m_W)].line.data();
}

::QlnResult CColorMatchFilter::PutLine() {
    if (!m_Begun)
        return 0;
    const int32_t L = m_Received;
    uint16_t* target = nullptr;
    const tRecord* source = nullptr;
    // Line L - m_H + 1 goes out as line L comes in, which puts it in the middle of the window.
    // With m_W = 47 the first output comes at L = 23. The ring still holds that line because m_H -
    // 1 is less than m_W.
    if (L >= m_H - 1 && m_next) {
        target = reinterpret_cast<uint16_t*>(m_next->GetLineBuffer());
        source = &m_Ring[static_cast<size_t>((L - m_H + 1) % m_W)];
    }
    ::QlnResult result = 0;
    if (!Computes()) {
        if (target && source)
            std::memcpy(target, source->line.data(), source->line.size() * sizeof(uint16_t));
    } else {
        uint16_t* picture = m_pPicture && target ? reinterpret_cast<uint16_t*>(m_pPicture->GetLineBuffer()) : nullptr;
        // Whatever no seam changes leaves the filter as it came.
        if (target && source)
            std::memcpy(target, source->line.data(), source->line.size() * sizeof(uint16_t));
        // Seams are processed even when no line goes out, because Block must keep its sums
        // complete. ProcessSeam does not read the fallback record without a target.
        const tRecord& src = source ? *source : m_Ring[static_cast<size_t>(L % m_W)];
        for (const tSeam& s : m_Seams)
            ProcessSeam(s, L, src, target, picture);
        if (picture)
            result = m_pPicture->PutLine();
    }
    if (target) {
        const ::QlnResult r = m_next->PutLine();
        if (result == 0)
            result = r;
        ++m_Passed;
    }
    ++m_Received;
    return result;
}

void CColorMatchFilter::ProcessSeam(const tSeam& seam, int32_t L, const tRecord& source, uint16_t* target,
                                    uint16_t* picture) {
    const bool trusted = target && SeamTrusted(source.bookkeeping, seam.camera);
    uint16_t* seamPicture = picture ? picture + static_cast<size_t>(seam.k) * ((m_W + 3) * m_B * 2 + 1) * 3 : nullptr;
    // Blocks run from the outside inwards, for m_B = 5 in the order 0, 4, 1, 3, 2. If several
    // write the same table cell, the one nearest the middle comes last and stays.
    for (int step = 0; step < m_B; ++step) {
        const int a = (step % 2 == 0) ? step / 2 : m_B - 1 - step / 2;
        Block(seam, a, L, trusted, target != nullptr, seamPicture);
    }
    if (seamPicture) {
        uint16_t* p = seamPicture + static_cast<size_t>((m_W + 3) * m_B * 2) * 3;
        p[0] = p[1] = p[2] = (L % 2 == 1) ? 65535 : 0;
    }
    if (target)
        Correct(seam, source.line.data(), target);
}

// Keeps the sums of block a current by touching one line: the slot of the line that L replaced is
// subtracted, refilled and added back. The five sums per channel are left, right, left squared,
// right squared and left times right.
void CColorMatchFilter::Block(const tSeam& seam, int a, int32_t L, bool trusted, bool target, uint16_t* picture) {
    const size_t index = static_cast<size_t>(seam.k) * static_cast<size_t>(m_B) + static_cast<size_t>(a);
    tSums& slot = m_BlockSums[static_cast<size_t>(L % m_W) * m_BlockTotals.size() + index];
    tSums& total = m_BlockTotals[index];
    for (int v = 0; v < 15; ++v)
        total.v[v] -= slot.v[v];
    slot = tSums{};
    const uint16_t* line = m_Ring[static_cast<size_t>(L % m_W)].line.data();
    const int r0 = seam.boundary + m_Margin + a * m_W;
    for (int p = 0; p < m_W; ++p) {
        const uint16_t* r = line + static_cast<size_t>(r0 + p) * 3;
        const uint16_t* l = line + static_cast<size_t>(r0 + p - m_Z) * 3;
        for (int c = 0; c < 3; ++c) {
            const float lv = l[c], rv = r[c];
            slot.v[c * 5 + 0] += lv;
            slot.v[c * 5 + 1] += rv;
            slot.v[c * 5 + 2] += lv * lv;
            slot.v[c * 5 + 3] += rv * rv;
            slot.v[c * 5 + 4] += lv * rv;
        }
    }
    for (int v = 0; v < 15; ++v)
        total.v[v] += slot.v[v];
    if (!target)
        return;

    // The window is shorter while the ring fills: for m_W = 47, N is 47 * 24 = 1128 at the first
    // output and 2209 from L = 46 on.
    const int32_t N = m_W * std::min(m_W, L + 1);
    const float n = static_cast<float>(N);
    float mL[3], mR[3], vL[3], vR[3], rho[3];
    bool busy = false, uncorrelated = false, far = false;
    for (int c = 0; c < 3; ++c) {
        const float sl = total.v[c * 5], sr = total.v[c * 5 + 1], sll = total.v[c * 5 + 2],
                    srr = total.v[c * 5 + 3], slr = total.v[c * 5 + 4];
        mL[c] = sl / n;
        mR[c] = sr / n;
        // dl and dr are variances times n squared, a factor that cancels in rho. A flat channel
        // can give 0 / 0; the NaN fails the comparison below and so does not count as
        // uncorrelated.
        const float dl = n * sll - sl * sl, dr = n * srr - sr * sr;
        vL[c] = dl / (n * n);
        vR[c] = dr / (n * n);
        rho[c] = (n * slr - sl * sr) / std::sqrt(dl * dr);
        busy = busy || vL[c] > kBusyVariance || vR[c] > kBusyVariance;
        uncorrelated = uncorrelated || rho[c] < kCorrelationMin;
        far = far || std::fabs(mL[c] - mR[c]) > kFarMeans;
    }
    if (picture) {
        uint16_t* p = picture + static_cast<size_t>(a) * (m_W + 3) * 2 * 3;
        const uint16_t* left = line + static_cast<size_t>(r0 - m_Z) * 3;
        const uint16_t* right = line + static_cast<size_t>(r0) * 3;
        std::memcpy(p, left, static_cast<size_t>(m_W) * 6);
        std::memcpy(p + static_cast<size_t>(m_W) * 3, right, static_cast<size_t>(m_W) * 6);
        uint16_t* s = p + static_cast<size_t>(m_W) * 6;
        for (int c = 0; c < 3; ++c) {
            s[0 * 3 + c] = ClampStat(mL[c]);
            s[1 * 3 + c] = ClampStat(mR[c]);
            s[2 * 3 + c] = ClampStat(std::sqrt(std::max(vL[c], 0.0f)));
            s[3 * 3 + c] = ClampStat(std::sqrt(std::max(vR[c], 0.0f)));
            s[4 * 3 + c] = ClampStat((static_cast<double>(rho[c]) + 1.0) * 65535.0 * 0.5);
        }
        uint16_t* flag = s + 15;
        // The two causes stay distinguishable: 32767 for far means, 32768 for an untrusted seam,
        // 65535 for both.
        flag[0] = static_cast<uint16_t>((far ? 32767 : 0) + (trusted ? 0 : 32768));
        flag[1] = busy ? 65535 : 0;
        flag[2] = uncorrelated ? 65535 : 0;
    }
    if (!trusted || far)
        return;
    if (!busy) {
        const uint32_t l0 = static_cast<uint32_t>(mL[0]), l1 = static_cast<uint32_t>(mL[1]),
                       l2 = static_cast<uint32_t>(mL[2]);
        const uint32_t r0v = static_cast<uint32_t>(mR[0]), r1 = static_cast<uint32_t>(mR[1]),
                       r2 = static_cast<uint32_t>(mR[2]);
        // A calm block teaches one cell per side, chosen by that side's mean colour. Means of
        // 10000 and 10600 store 300 in both, which Correct adds on the left and subtracts on the
        // right.
        float* left = Table(2 * seam.camera) + static_cast<size_t>(TableCell(l0, l1, l2)) * 3;
        float* right = Table(2 * seam.camera + 1) + static_cast<size_t>(TableCell(r0v, r1, r2)) * 3;
        for (int c = 0; c < 3; ++c)
            left[c] = right[c] = (mR[c] - mL[c]) / 2.0f;
    } else if (!uncorrelated && (m_B - 1) / 2 <= a && a <= m_B / 2) {
        // A busy block is evaluated by its separate colours, and only in the middle of the
        // overlap: block 2 of 5, or blocks 1 and 2 of 4.
        Histogram(seam, a, L, N);
    }
}

// Goes over the window again and groups the pixel pairs twice, by the cell of the left colour and
// by that of the right. A frequent cell then gets half the mean difference of its own pairs.
void CColorMatchFilter::Histogram(const tSeam& seam, int a, int32_t L, int32_t N) {
    struct tEntry {
        int key = 0;
        uint16_t count = 0;
        float sum[3] = {};
    };
    std::unordered_map<int, tEntry> lists[2];
    const int lines = std::min(m_W, L + 1);
    const int r0 = seam.boundary + m_Margin + a * m_W;
    for (int k = 0; k < lines; ++k) {
        const uint16_t* line = m_Ring[static_cast<size_t>((L - k) % m_W)].line.data();
        for (int p = 0; p < m_W; ++p) {
            const uint16_t* r = line + static_cast<size_t>(r0 + p) * 3;
            const uint16_t* l = line + static_cast<size_t>(r0 + p - m_Z) * 3;
            const int keys[2] = {TableCell(l[0], l[1], l[2]), TableCell(r[0], r[1], r[2])};
            for (int side = 0; side < 2; ++side) {
                tEntry& e = lists[side][keys[side]];
                e.key = keys[side];
                ++e.count;
                for (int c = 0; c < 3; ++c)
                    e.sum[c] += static_cast<float>(static_cast<int>(r[c]) - static_cast<int>(l[c]));
            }
        }
    }
    for (int side = 0; side < 2; ++side) {
        std::vector<tEntry> sorted;
        sorted.reserve(lists[side].size());
        for (auto& [key, e] : lists[side])
            sorted.push_back(e);
        // Most frequent first, so the loop below can stop at the first rare cell; the key settles
        // ties because the map has no fixed order.
        std::stable_sort(sorted.begin(), sorted.end(), [](const tEntry& x, const tEntry& y) {
            return x.count != y.count ? x.count > y.count : x.key < y.key;
        });
        float* table = Table(2 * seam.camera + side);
        for (const tEntry& e : sorted) {
            // A cell needs more than a tenth of the pixels: of 2209, a count of 221 passes and 220
            // does not.
            if (static_cast<int64_t>(e.count) * 10 <= N)
                break;
            for (int c = 0; c < 3; ++c)
                table[static_cast<size_t>(e.key) * 3 + c] = e.sum[c] / (2.0f * e.count);
        }
    }
}

// Works from the uncorrected source and picks the cell by each pixel's own colour. In the overlap
// the weights of paired columns add up to 2 * m_R, so two equal half differences cancel the whole.
// With m_R = 944 and overlap shares of 50 each, column b - 100 weighs 894 and its partner b weighs
// 994, together 1888.
void CColorMatchFilter::Correct(const tSeam& seam, const uint16_t* source, uint16_t* target) {
    const int i = seam.camera;
    const int b = seam.boundary;
    const int leftNext = m_Left[static_cast<size_t>(i) + 1];
    const int right = m_Right[static_cast<size_t>(i)];
    const float R = static_cast<float>(std::max(m_R, 1));
    // Where this seam's ramp may start: not before what the seam to the left
    // has corrected in camera i.
    const int copyStart = seam.firstPixel + (seam.k > 0 ? right + m_R : 0);
    const int start = std::max({b - leftNext - m_R, copyStart, seam.firstPixel});
    const float* left = Table(2 * i);
    for (int e = start; e < b; ++e) {
        const float u = static_cast<float>(m_R + leftNext + e - b);
        const uint16_t* s = source + static_cast<size_t>(e) * 3;
        uint16_t* t = target + static_cast<size_t>(e) * 3;
        const float* cell = left + static_cast<size_t>(TableCell(s[0], s[1], s[2])) * 3;
        for (int c = 0; c < 3; ++c)
            t[c] = Clamp16(static_cast<float>(s[c]) + u * cell[c] / R);
    }
    const float* rightTable = Table(2 * i + 1);
    const int end = std::min(b + m_R + right, m_Width);
    for (int e = b; e < end; ++e) {
        const float u = static_cast<float>(b + m_R + right - e);
        const uint16_t* s = source + static_cast<size_t>(e) * 3;
        uint16_t* t = target + static_cast<size_t>(e) * 3;
        const float* cell = rightTable + static_cast<size_t>(TableCell(s[0], s[1], s[2])) * 3;
        for (int c = 0; c < 3; ++c)
            t[c] = Clamp16(static_cast<float>(s[c]) - u * cell[c] / R);
    }
}

::QlnResult CColorMatchFilter::EndImage(bool abort) {
    ::QlnResult result = 0;
    if (m_Begun && !abort) {
        // Every received line goes out: the last line is repeated until the
        // held ones have passed.
        const int32_t wanted = m_Received;
        // PutLine raises m_Received, so wanted is fixed beforehand. After 100 lines with m_H = 24,
        // 77 are out and 23 repeats follow. A very short image needs up to m_H - 2 repeats before
        // anything passes, which the guard has to allow.
        int32_t guard = m_H + 1;
        while (m_Passed < wanted && result == 0 && m_Received > 0 && m_next) {
            const int32_t before = m_Passed;
            const uint16_t* last = LastReceivedLine();
            uint8_t* next = GetLineBuffer();
            if (last && next && reinterpret_cast<const uint8_t*>(last) != next)
                std::memmove(next, last, static_cast<size_t>(m_Width) * 6);
            result = PutLine();
            if (m_Passed == before && --guard < 0)
                break;  // the receiver takes no lines
        }
    }
    // From here until the next BeginImage the line buffers are null and PutLine does nothing.
    m_Seams.clear();
    m_BlockSums.clear();
    m_BlockTotals.clear();
    m_Ring.clear();
    m_Begun = false;
    if (m_pPicture) {
        const ::QlnResult r = m_pPicture->EndImage(false);
        if (result == 0)
            result = r;
    }
    if (m_next) {
        const ::QlnResult r = m_next->EndImage(abort);
        if (result == 0)
            result = r;
    }
    return result;
}

}  // namespace pipral::livematch
