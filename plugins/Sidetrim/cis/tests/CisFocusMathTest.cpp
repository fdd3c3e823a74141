// The focus views' arithmetic on lines the tests build: the edge view's bar
// contrast and its stored values, the CIS view's rolling buffer, spikes,
// faults and the filtered mean, and the guards against short pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sidetrim/cis/CisFocusMath.h"

namespace {

using namespace sidetrim;

// An RGB line of `width` pixels; blurred bars (a triangle of `period`
// pixels from hi down to lo and back) over [from, to), grey 128 elsewhere.
std::vector<uint8_t> Bars(int width, int period, int lo, int hi, int from = 0, int to = -1)
{
    if (to < 0)
        to = width;
    std::vector<uint8_t> line(static_cast<size_t>(width) * 3, 128);
    const int half = period / 2;
    for (int x = from; x < to; ++x) {
        const int phase = (x - from) % period;
        const auto v = static_cast<uint8_t>(lo + (hi - lo) * std::abs(phase - half) / half);
        for (int c = 0; c < 3; ++c)
            line[static_cast<size_t>(x) * 3 + static_cast<size_t>(c)] = v;
    }
    return line;
}

LineSpan Span(const std::vector<uint8_t>& bytes, int width, int bpp = 3)
{
    return LineSpan{bytes.data(), static_cast<int64_t>(bytes.size()), width, bpp};
}

TEST(EdgeView, NowIsTheMeanBarContrastAndFewCyclesKeepTheStoredValues)
{
    struct Case {
        int period, lo, hi, stretchFrom;  // bars begin at stretchFrom of the line
        int now;                          // -1: fewer than six cycles
    };
    // 100 pixels evaluated from pixel 20 (edge 0, offset 0).
    const Case cases[] = {
        {10, 50, 200, 0, 150},   // ten cycles
        {8, 100, 140, 0, 40},    // twelve cycles
        {30, 50, 200, 0, -1},    // three cycles
        {10, 50, 200, 80, -1},   // bars only over the last 40 pixels: four cycles
    };
    for (const Case& c : cases) {
        auto bytes = Bars(600, c.period, c.lo, c.hi, c.stretchFrom);
        EdgeState s;
        s.edge = 0;
        s.now[1] = 77;
        s.nowMin[1] = 60;
        s.nowMax[1] = 90;
        EdgeLine out;
        ASSERT_TRUE(EvaluateEdgeLine(s, Span(bytes, 600), 100, out));
        EXPECT_EQ(out.start, 20);
        EXPECT_EQ(out.nowText[1], c.now) << c.period;
        if (c.now < 0) {
            EXPECT_EQ(s.now[1], 77);
            EXPECT_EQ(s.nowMin[1], 60);
            EXPECT_EQ(s.nowMax[1], 90);
        } else {
            EXPECT_EQ(s.now[1], c.now);
            EXPECT_EQ(s.nowMin[1], std::min(60, c.now));
            EXPECT_EQ(s.nowMax[1], std::max(90, c.now));
        }
        EXPECT_EQ(s.pixelMin[0], c.stretchFrom ? std::min(c.lo, 128) : c.lo);
    }
}

TEST(EdgeView, StretchesAtBothEndsOfEachCis)
{
    EdgeState s;
    const int w = 3000, n = 100;  // segments of 1000
    const int want[6] = {20, 1000 - n - 20 - 1, 1020, 2000 - n - 21, 2020, 3000 - n - 21};
    for (int e = 0; e < 6; ++e) {
        s.edge = e;
        EXPECT_EQ(EdgeStart(s, w, n), want[e]) << e;
    }
    s.offset = 5;
    s.edge = 5;
    EXPECT_EQ(EdgeStart(s, w, n), 3000 - n - 26);
}

TEST(EdgeView, TextsOfTheModes)
{
    EXPECT_EQ(EdgeTextMode0(12, 150, 160), " 12 < 150 < 160");
    EXPECT_EQ(EdgeTextMin(5, false), "Min:   5");
    EXPECT_EQ(EdgeTextMax(200, true), "Max: 200          ");
    EXPECT_EQ(EdgeTextNow(100, 200, true), "Now: 100 (  50.0%)");
    EXPECT_EQ(EdgeTextNow(100, 0, true), "Now: 100 (   --- %)");
    EXPECT_EQ(EdgeTextNow(-1, -1, true), "Now:  -1 (   --- %)");
}

TEST(EdgeView, BadInputDrawsNothing)
{
    auto bytes = Bars(600, 10, 50, 200);
    struct Case {
        int cisCount, edge, width, bytes, pixels;
    };
    const Case cases[] = {
        {0, 0, 600, 1800, 100},   // no CIS
        {3, 6, 600, 1800, 100},   // no such edge
        {3, -1, 600, 1800, 100},  // no edge chosen
        {3, 5, 600, 900, 100},    // the block holds only half the line
        {3, 0, 600, 10, 100},     // a picture narrower than 20 bytes
        {3, 1, 600, 1800, 400},   // a stretch wider than the segment
    };
    for (const Case& c : cases) {
        EdgeState s;
        s.cisCount = c.cisCount;
        s.edge = c.edge;
        EdgeLine out;
        EXPECT_FALSE(EvaluateEdgeLine(s, LineSpan{bytes.data(), c.bytes, c.width, 3}, c.pixels, out)) << c.edge;
        EXPECT_EQ(s.pixelMax[0], -1);
    }
}

CisState Green(int cis)
{
    CisState s;
    s.cis = cis;
    s.colour = 2;
    return s;
}

TEST(CisView, ACisChangeFillsTheRollingBufferWithItsFirstLine)
{
    // CIS A shows bars, CIS B grey: after A, B's first curve is B's line alone.
    const int w = 3 * 400;
    auto line = Bars(w, 8, 40, 220, 0, 400);
    CisState s = Green(0);
    CisLine out;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(EvaluateCisLine(s, Span(line, w), out));
    EXPECT_TRUE(out.found);
    EXPECT_EQ(s.rollingPosition, 4);
    auto other = Bars(w, 8, 90, 110, 400, 800);
    s.cis = 1;
    ASSERT_TRUE(EvaluateCisLine(s, Span(other, w), out));
    EXPECT_EQ(s.rollingCis, 1);
    EXPECT_EQ(s.rollingPosition, 0);
    ASSERT_TRUE(out.found);
    // Averaged with A's bars the contrast would not be B's 20.
    EXPECT_EQ(out.mean, 20);
    for (int slot = 0; slot < s.rollingLines; ++slot)
        EXPECT_EQ(s.rolling[static_cast<size_t>(slot) * 1200 + 3 * 20 + 1], other[(400 + 20) * 3 + 1]);
}

TEST(CisView, SpikesFaultsAndTheFilteredMean)
{
    struct Case {
        const char* name;
        std::vector<int> contrasts;
        int spike, depth;
        bool pass;
        std::vector<int> faults;  // indices drawn as faults
    };
    std::vector<int> flat(30, 100);
    auto dip1 = flat;
    dip1[10] = 40;
    auto dip2 = flat;
    dip2[10] = dip2[11] = 40;
    auto drift = flat;  // a stretch 14 % low: within 15 %, beyond the 10 % filtered limit
    for (int i = 10; i < 30; ++i)
        drift[static_cast<size_t>(i)] = 86;
    const Case cases[] = {
        {"flat", flat, 1, 10, true, {}},
        {"one-entry dip, spike width 1", dip1, 1, 10, true, {}},
        {"two-entry dip, spike width 1", dip2, 1, 10, false, {10, 11}},
        {"two-entry dip, spike width 2", dip2, 2, 10, true, {}},
        {"filtered mean beyond its limit", drift, 1, 4, false, {}},
        {"spike width larger than the list", dip2, 40, 10, true, {}},
        {"filter depth 0 works as 1", flat, 1, 0, true, {}},
    };
    for (const Case& c : cases) {
        CisState s = Green(0);
        s.ignoreSpikeWidth = c.spike;
        s.filterDepth = c.depth;
        CisLine out;
        out.contrasts = c.contrasts;
        out.pass = true;
        long sum = 0;
        for (int v : c.contrasts)
            sum += v;
        JudgeContrasts(s, static_cast<int>(sum / static_cast<long>(c.contrasts.size())), out);
        EXPECT_EQ(out.pass, c.pass) << c.name;
        std::vector<bool> want(c.contrasts.size(), false);
        for (int i : c.faults)
            want[static_cast<size_t>(i)] = true;
        EXPECT_EQ(out.contrastFault, want) << c.name;
    }
}

TEST(CisView, AOneEntryDipIsBridgedInTheFilteredList)
{
    CisState s = Green(0);
    CisLine out;
    out.contrasts.assign(20, 100);
    out.contrasts[5] = 10;
    out.pass = true;
    JudgeContrasts(s, 100, out);
    ASSERT_EQ(out.filtered.size(), 18u);  // from the second entry (a tie) to the last but one
    EXPECT_EQ(out.filtered[4], 100);      // the bridge from 100 to 100
    EXPECT_TRUE(out.pass);
}

TEST(CisView, PatternNotFoundFailsTheCis)
{
    const int w = 1200;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * 3, 128);
    CisState s = Green(2);
    s.pass[2] = true;
    CisLine out;
    ASSERT_TRUE(EvaluateCisLine(s, Span(grey, w), out));
    EXPECT_FALSE(out.found);
    EXPECT_FALSE(s.pass[2]);
    auto bars = Bars(w, 8, 40, 220);
    ASSERT_TRUE(EvaluateCisLine(s, Span(bars, w), out));
    EXPECT_TRUE(out.found);
    // The buffer still averages the grey line: the bars come through dimmed, evenly.
    EXPECT_TRUE(s.pass[2]);
}

TEST(CisView, BadInputDrawsNothingMore)
{
    auto bars = Bars(1200, 10, 40, 220);
    struct Case {
        const char* name;
        int cisCount, cis, margin, colour, bytes, rolling;
    };
    const Case cases[] = {
        {"no colour", 3, 0, 0, 0, 3600, 20},
        {"narrower than 20 bytes", 3, 0, 0, 2, 19, 20},
        {"CIS count 0", 0, 0, 0, 2, 3600, 20},
        {"no CIS", 3, 3, 0, 2, 3600, 20},
        {"margin larger than the segment", 3, 1, 500, 2, 3600, 20},
        {"negative margin", 3, 2, -900, 2, 3600, 20},
        {"block shorter than the segment", 3, 2, 0, 2, 3000, 20},
        {"no rolling lines", 3, 0, 0, 2, 3600, 0},
    };
    for (const Case& c : cases) {
        CisState s = Green(c.cis);
        s.cisCount = c.cisCount;
        s.margin = c.margin;
        s.colour = c.colour;
        s.rollingLines = c.rolling;
        s.pass[0] = s.pass[1] = s.pass[2] = true;
        CisLine out;
        EXPECT_FALSE(EvaluateCisLine(s, LineSpan{bars.data(), c.bytes, 1200, 3}, out)) << c.name;
        EXPECT_TRUE(s.pass[0] && s.pass[1] && s.pass[2]) << c.name;
    }
}

}  // namespace
