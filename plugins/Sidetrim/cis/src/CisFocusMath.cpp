/*
 * Measures focus as the contrast between bright and dark bars along a scan line. EvaluateEdgeLine
 * averages it over a short stretch at one edge of a CIS. EvaluateCisLine averages several lines
 * first, gathers the contrasts along a whole CIS and lets JudgeContrasts decide whether they are
 * even enough to pass. Both find the bars with the same CycleWalk. The state structs carry limits,
 * rolling lines and pass flags from line to line, while the output structs start afresh on each
 * call.
 */
#include "sidetrim/cis/CisFocusMath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Sharedstate/Logger.h"

namespace sidetrim {

namespace {

std::string Format(const char* fmt, int a)
{
    char text[64];
    std::snprintf(text, sizeof text, fmt, a);
    return text;
}

// The bar walk both views share: a peak is the top a falling edge starts
// from, a valley the bottom a rising edge leaves; the first half cycle only
// primes the walk.
struct CycleWalk {
    // The starting values let the first turns through: falls must stay above the last valley,
    // rises below the last peak. For 10, 200, 50, 210, 40, 190 the first rise, to 210, only brings
    // cycles from -1 to 0; then 40 takes peak 210 and 190 takes valley 40, closing cycle 1 with
    // contrast 170.
    int p = 0;
    int peak = 255;
    int valley = 0;
    int cycles = -1;
    bool falling = false;

    // 1: a peak was taken, 2: a cycle closed (its contrast peak - valley), 0 else.
    int Step(int v)
    {
        int event = 0;
        if (!falling) {
            if (v < p && v > valley) {
                if (cycles >= 0) {
                    peak = p;
                    event = 1;
                }
                falling = true;
            }
        } else if (v > p && v < peak) {
            if (cycles >= 0) {
                valley = p;
                event = 2;
            }
            ++cycles;
            falling = false;
        }
        p = v;
        return event;
    }
};

}  // namespace

// The start values lie outside 0 to 255, so the first measured value replaces both the minimum and
// the maximum.
void EdgeState::ClearMarkers()
{
    for (int c = 0; c < 3; ++c) {
        pixelMin[c] = 256;
        pixelMax[c] = -1;
        now[c] = -1;
        nowMin[c] = 256;
        nowMax[c] = -1;
    }
}

// Gives the first pixel of the stretch, or -1 when the edge or the sizes make no sense. With 3000
// pixels, three CIS, offset 0 and a stretch of 200, edge 2 starts at 1000 + 20 = 1020 and edge 3
// at 1000 + 1000 - 200 - 20 - 1 = 1779.
int EdgeStart(const EdgeState& s, int lineWidth, int pixels)
{
    if (s.cisCount <= 0 || s.edge < 0 || s.edge >= 2 * s.cisCount || lineWidth <= 0 || pixels <= 0)
        return -1;
    const int64_t seg = lineWidth / s.cisCount;
    const int64_t cis = s.edge / 2;
    const int64_t start = (s.edge % 2 == 0) ? seg * cis + s.offset + 20
                                            : seg * cis + seg - pixels - (static_cast<int64_t>(s.offset) + 20) - 1;
    if (start < 0 || start > lineWidth)
        return -1;
    return static_cast<int>(start);
}

// Returns false with an empty out when the stretch cannot be read. Otherwise it fills the samples
// for each enabled colour and widens the limits in s, which last until ClearMarkers.
bool EvaluateEdgeLine(EdgeState& s, const LineSpan& line, int pixels, EdgeLine& out)
{
    out = EdgeLine{};
    if (!line.data || line.bytesPerPixel <= 0 || line.width <= 0 || pixels <= 0)
        return false;
    const int start = EdgeStart(s, line.width, pixels);
    if (start < 0)
        return false;
    const int64_t bpp = line.bytesPerPixel;
    // The stretch must lie in the held line: a short block draws nothing.
    if ((static_cast<int64_t>(start) + pixels) * bpp > line.bytes)
        return false;
    out.start = start;
    out.colours = static_cast<int>(std::min<int64_t>(bpp, 3));
    for (int c = 0; c < out.colours; ++c) {
        if (!s.coloursOn[c])
            continue;
        CycleWalk walk;
        int sum = 0;
        auto& samples = out.samples[c];
        samples.resize(static_cast<size_t>(pixels));
        const uint8_t* at = line.data + start * bpp + c;
        for (int k = 0; k < pixels; ++k) {
            const int v = at[k * bpp];
            const int peak = walk.peak;
            if (walk.Step(v) == 2)
                sum += peak - walk.valley;
            s.pixelMin[c] = std::min(s.pixelMin[c], v);
            s.pixelMax[c] = std::max(s.pixelMax[c], v);
            samples[static_cast<size_t>(k)] = static_cast<uint8_t>(v);
        }
        // With fewer than five cycles the text value becomes -1, while s.now keeps the last good
        // measurement. The pixel limits have been widened either way.
        if (walk.cycles >= 5) {
            s.now[c] = sum / walk.cycles;
            s.nowMin[c] = std::min(s.nowMin[c], s.now[c]);
            s.nowMax[c] = std::max(s.nowMax[c], s.now[c]);
            out.nowText[c] = s.now[c];
        } else {
            out.nowText[c] = -1;
        }
    }
    return true;
}

// A precision of zero makes %3.d print the value 0 as three blanks; 7 gives two blanks and the
// digit.
std::string EdgeTextMode0(int nowMin, int now, int nowMax)
{
    char text[64];
    std::snprintf(text, sizeof text, "%3.d < %3.d < %3.d", nowMin, now, nowMax);
    return text;
}

std::string EdgeTextMin(int nowMin, bool padded)
{
    return Format("Min: %3.d", nowMin) + (padded ? "          " : "");
}

std::string EdgeTextMax(int nowMax, bool padded)
{
    return Format("Max: %3.d", nowMax) + (padded ? "          " : "");
}

std::string EdgeTextNow(int now, int nowMax, bool withPercent)
{
    std::string text = Format("Now: %3.d", now);
    if (!withPercent)
        return text;
    // After ClearMarkers nowMax is -1, so dashes stand in for a share that cannot be computed.
    // Otherwise 45 of 60 gives 75.0%.
    if (nowMax <= 0)
        return text + " (   --- %)";
    char share[32];
    std::snprintf(share, sizeof share, " (%6.1f%%)", now * 100.0 / nowMax);
    return text + share;
}

void SetRollingLines(CisState& s, int lines) { s.rollingLines = std::clamp(lines, 1, CisState::kMaxRollingLines); }

// Counts the examined pixels of one CIS: 20 are left out at each end, and the margin comes off the
// right. A segment of 1000 with margin 100 gives 860; 0 means there is nothing to examine.
int CisPositions(const CisState& s, int lineWidth)
{
    // A negative margin would walk past the segment's end.
    if (s.cisCount <= 0 || s.cis < 0 || s.cis >= s.cisCount || lineWidth <= 0 || s.margin < 0)
        return 0;
    const int seg = lineWidth / s.cisCount;
    const int64_t n = static_cast<int64_t>(seg) - s.margin - 40;
    return n > 0 ? static_cast<int>(n) : 0;
}

// Compares the contrasts with their mean, first singly and then as sliding averages. It only ever
// clears out.pass, so the caller sets it to true beforehand.
void JudgeContrasts(const CisState& s, int mean, CisLine& out)
{
    const auto& list = out.contrasts;
    const int len = static_cast<int>(list.size());
    out.contrastFault.assign(list.size(), false);
    out.filtered.clear();
    out.windowMeans.clear();
    out.windowFault.clear();
    out.mean = mean;
    if (len == 0)
        return;
    const int limit = static_cast<int>(mean * s.focusLimitPercent / 100.0);
    // The mean of the contrasts near it, when they are the clear majority.
    int64_t nearSum = 0;
    int nearCount = 0;
    for (int c : list)
        if (std::abs(c - mean) <= limit) {
            nearSum += c;
            ++nearCount;
        }
    // Nine contrasts of 100 and one of 0 come in with mean 90. At a limit of 20 percent, 18, nine
    // are near, more than 10 / 2 + 1 = 6, so the mean becomes 100. The limit stays at 18, as it
    // was taken from the first mean.
    if (nearCount > len / 2 + 1)
        out.mean = mean = static_cast<int>(nearSum / nearCount);
    out.limit = limit;
    auto within = [&](int c) { return std::abs(c - mean) <= limit; };

    // The closer of the first two contrasts starts the filtered list. It is not tested against the
    // limit itself, but gives a later spike a value to be bridged from.
    int first = 0;
    if (len > 1 && std::abs(list[1] - mean) <= std::abs(list[0] - mean))
        first = 1;
    out.filtered.push_back(list[static_cast<size_t>(first)]);
    const int spike = std::max(0, s.ignoreSpikeWidth);
    // The last ignoreSpikeWidth contrasts are neither judged nor filtered.
    const int end = len - spike;  // indices below it are examined
    int i = first + 1;
    while (i < end) {
        if (within(list[static_cast<size_t>(i)])) {
            out.filtered.push_back(list[static_cast<size_t>(i)]);
            ++i;
            continue;
        }
        int runEnd = i;
        while (runEnd < end && !within(list[static_cast<size_t>(runEnd)]))
            ++runEnd;
        const int run = runEnd - i;
        if (run <= spike) {
            // A spike: bridged from the last filtered value to the first one
            // back within the limit (or held at the range's end).
            const int from = out.filtered.back();
            const int to = runEnd < end ? list[static_cast<size_t>(runEnd)] : from;
            for (int r = 0; r < run; ++r) {
                const int c = list[static_cast<size_t>(i + r)];
                // Within a spike, values up to twice the limit off stay as they are; worse ones
                // are replaced by a straight line. Two such values between 90 and 120 become 100
                // and 110.
                if (std::abs(c - mean) <= 2 * limit)
                    out.filtered.push_back(c);
                else
                    out.filtered.push_back(from + (to - from) * (r + 1) / (run + 1));
            }
        } else {
            // A run too long for a spike is marked faulty and left out of the filtered list, so
            // that list can be shorter than the contrasts.
            for (int r = i; r < runEnd; ++r)
                out.contrastFault[static_cast<size_t>(r)] = true;
            out.pass = false;
        }
        i = runEnd;
    }

    // The running sum drops the value that leaves the window. With depth 3, the values 100, 103,
    // 97, 110 give means 100 and 103. A list shorter than the window gives no means and cannot
    // fail here.
    out.window = std::max(1, s.filterDepth);
    out.filteredLimit = static_cast<int>(mean * s.filteredFocusLimitPercent / 100.0);
    const int flen = static_cast<int>(out.filtered.size());
    int64_t windowSum = 0;
    for (int k = 0; k < flen; ++k) {
        windowSum += out.filtered[static_cast<size_t>(k)];
        if (k >= out.window)
            windowSum -= out.filtered[static_cast<size_t>(k - out.window)];
        if (k + 1 >= out.window) {
            const int m = static_cast<int>(windowSum / out.window);
            const bool fault = std::abs(m - mean) > out.filteredLimit;
            out.windowMeans.push_back(m);
            out.windowFault.push_back(fault);
            if (fault)
                out.pass = false;
        }
    }
}

// Returns false when the line cannot be evaluated. True means it was processed, and out.found then
// tells whether enough bars were seen. The rolling buffer, contrast limits and pass flag in s are
// updated on the way.
bool EvaluateCisLine(CisState& s, const LineSpan& line, CisLine& out)
{
    out = CisLine{};
    if (s.colour < 1 || s.colour > 3 || !line.data)
        return false;
    if (line.bytes < 20 || line.bytesPerPixel <= 0 || s.rollingLines <= 0)
        return false;
    const int n = CisPositions(s, line.width);
    if (n <= 0)
        return false;
    const int64_t bpp = line.bytesPerPixel;
    const int64_t seg = line.width / s.cisCount;
    const int64_t segBytes = seg * bpp;
    const int64_t segStart = seg * s.cis * bpp;
    // The segment must lie wholly within the held bytes. The size cap also keeps segBytes within
    // the int it is stored in.
    if (segStart + segBytes > line.bytes || segBytes > (1 << 26))
        return false;
    if (s.rolling.empty() || s.rollingSegmentBytes != segBytes ||
        s.rolling.size() != static_cast<size_t>(segBytes) * static_cast<size_t>(s.rollingLines)) {
        try {
            s.rolling.assign(static_cast<size_t>(segBytes) * static_cast<size_t>(s.rollingLines), 0);
        } catch (const std::bad_alloc&) {
            Log_Msg("CA2CISViewControl::DrawTest failed to new m_PicRollingLinesBuffer", true);
            s.rolling.clear();
            return false;
        }
        s.rollingSegmentBytes = static_cast<int>(segBytes);
        // CisPositions has ruled out negative CIS numbers, so -1 matches none and the next step
        // fills every slot of the fresh buffer.
        s.rollingCis = -1;
    }
    const uint8_t* segment = line.data + segStart;
    if (s.cis != s.rollingCis) {
        // A new CIS: its first curve must not be averaged with the old one.
        for (int slot = 0; slot < s.rollingLines; ++slot)
            std::memcpy(s.rolling.data() + static_cast<size_t>(slot) * static_cast<size_t>(segBytes), segment,
                        static_cast<size_t>(segBytes));
        s.rollingPosition = 0;
        s.rollingCis = s.cis;
    } else {
        if (s.rollingPosition < 0 || s.rollingPosition >= s.rollingLines)
            s.rollingPosition = 0;
        std::memcpy(s.rolling.data() + static_cast<size_t>(s.rollingPosition) * static_cast<size_t>(segBytes),
                    segment, static_cast<size_t>(segBytes));
        s.rollingPosition = (s.rollingPosition + 1) % s.rollingLines;
    }

    // Colours beyond the bytes of a pixel fall back to the last one, so with one byte per pixel
    // every colour reads the same channel.
    const int k = std::min<int>(s.colour - 1, static_cast<int>(bpp) - 1);
    // Unlike the edge limits, these start again with each line.
    s.contrastMin[k] = 256;
    s.contrastMax[k] = -1;
    s.contrastMean[k] = -1;
    // Pass flags are kept for eight CIS; a ninth and beyond is judged unstored.
    bool spare = true;
    bool& pass = s.cis < 8 ? s.pass[s.cis] : spare;
    pass = true;
    out.pass = true;

    CycleWalk walk;
    int64_t sum = 0;
    int cycleEnd = -1;
    // The column sums row by row: every slot is read once, in order.
    s.columnSums.assign(static_cast<size_t>(n), 0);
    int* sums = s.columnSums.data();
    for (int slot = 0; slot < s.rollingLines; ++slot) {
        const uint8_t* row = s.rolling.data() + static_cast<size_t>(slot) * static_cast<size_t>(segBytes) +
                             static_cast<size_t>(20 * bpp + k);
        for (int i = 0; i < n; ++i)
            sums[i] += row[static_cast<size_t>(i) * static_cast<size_t>(bpp)];
    }
    for (int i = 0; i < n; ++i) {
        const int v = sums[i] / s.rollingLines;
        const int before = walk.cycles;
        const int peak = walk.peak;
        const int event = walk.Step(v);
        if (event == 1) {
            out.peaks.push_back(walk.peak);
        } else if (event == 2) {
            // A stretch without cycles adds a zero for each five pixels, leaving out the last
            // five. From cycle end 100 to 120 that is three zeros, at 105, 110 and 115; a distance
            // under 10 adds none. The zeros are judged as contrasts but do not enter sum.
            for (int gap = cycleEnd + 5; gap + 5 <= i; gap += 5)
                out.contrasts.push_back(0);
            out.valleys.push_back(walk.valley);
            const int contrast = peak - walk.valley;
            out.contrasts.push_back(contrast);
            s.contrastMin[k] = std::min(s.contrastMin[k], contrast);
            s.contrastMax[k] = std::max(s.contrastMax[k], contrast);
            sum += contrast;
            cycleEnd = i;
        } else if (before < 0 && walk.cycles == 0) {
            // The first rising edge: gaps count from here.
            cycleEnd = i;
        }
    }
    int mean = -1;
    if (walk.cycles > 0)
        mean = static_cast<int>(sum / walk.cycles);
    // At least a tenth as many peaks, valleys and contrasts as positions are needed: 960 positions
    // ask for 96 of each. Below 10 positions that minimum is 0, hence the separate test for an
    // empty list.
    const size_t least = static_cast<size_t>(n / 10);
    if (out.peaks.size() < least || out.valleys.size() < least || out.contrasts.size() < least ||
        out.contrasts.empty()) {
        // Nothing measured is no pass.
        out.found = false;
        out.pass = pass = false;
        out.mean = mean;
        s.contrastMean[k] = mean;
        return true;
    }
    out.found = true;
    JudgeContrasts(s, mean, out);
    // JudgeContrasts may have moved the mean to that of the near values, so the stored mean is
    // taken from out.
    s.contrastMean[k] = out.mean;
    pass = out.pass;
    return true;
}

}  // namespace sidetrim
