// The star test's file, its averaging of repeats, the series derived from a
// sweep (against a second, plain computation of the same rows), the limit
// check and the analysis of drawn pictures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "viewer/StarTest.h"

using namespace qln::viewer;
namespace fs = std::filesystem;

namespace startesttest {

class StarTestFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("startest_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string p = (dir / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    fs::path dir;
};

// A sweep of rows whose X track is an ideal 45-degree line plus a sine, with
// lost marks every `piece` rows.
void FillSweep(StarTestSweep& s, int rows, double amplitude, int piece, int speedSetting) {
    s.Allocate(rows);
    s.ScanSpeed = speedSetting;
    s.ScanWidth = 4.0;
    s.Resolution = 100;
    s.XVib_Start = 20;
    s.XVib_End = rows - 20;
    s.YVib_Start = 20;
    s.YVib_End = rows - 20;
    s.WideLine_Start = 5;
    s.WideLine_End = rows - 5;
    s.timing.Reset(rows);
    s.timing.m_Index = 0;
    double t = 400;
    for (int r = 0; r < rows; ++r) {
        const auto k = static_cast<size_t>(r);
        if (r > s.XVib_Start && (r - s.XVib_Start) % piece == 0) {
            s.xLost[k] = 1;
            t += 30;  // the next line starts further right
        }
        s.xLinePos[k] = static_cast<float>(t - r + amplitude * std::sin(r * 0.37));
        s.yLinePos[k] = static_cast<float>(r + 3 + amplitude * std::cos(r * 0.21));
        s.ySearchColumn[k] = 300 - r;
        s.wideLineCentre[k] = 200.0 + 0.01 * r;
    }
}

std::string TextOf(const CStarTest& t, const std::string& path) {
    EXPECT_TRUE(t.WriteStarTestFile(path));
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(StarTestFile, RepeatTwoWithNineSweepsAppendsThreeAveragedSweeps) {
    CStarTest w;
    for (int i = 0; i < 6; ++i)
        FillSweep(w.Sweep(i), 240, 0.3 + 0.2 * i, 40, 1 + i % 3);
    w.m_SweepCount = 9;
    w.m_Repeat = 2;
    const std::string path = (dir / "rep.F24").string();
    ASSERT_TRUE(w.WriteStarTestFile(path));

    CStarTest r;
    ASSERT_TRUE(r.ReadStarTestFile(path));
    EXPECT_EQ(r.m_SweepCount, 9);
    EXPECT_EQ(r.m_Current, 6);
    EXPECT_EQ(r.m_Selected, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.Sweep(i).AvgResult, 0) << i;
        EXPECT_EQ(r.Sweep(i).analysed, 1) << i;
    }
    for (int i = 0; i < 3; ++i) {
        const StarTestSweep& a = r.Sweep(6 + i);
        const StarTestSweep& s1 = r.Sweep(i);
        const StarTestSweep& s2 = r.Sweep(i + 3);
        ASSERT_EQ(a.AvgResult, 1);
        ASSERT_EQ(a.segmentCount, s1.segmentCount);
        ASSERT_GE(a.segmentCount, 4);
        for (int k = 0; k < a.segmentCount; ++k) {
            const double v1 = s1.segments[static_cast<size_t>(k)].value;
            const double v2 = s2.segments[static_cast<size_t>(k)].value;
            EXPECT_NEAR(a.segments[static_cast<size_t>(k)].value, (v1 + v2) / 2, 1e-12) << k;
            const double sd = std::fabs(v1 - v2) / std::sqrt(2.0);
            EXPECT_NEAR(a.segments[static_cast<size_t>(k + 10 * a.segmentCount)].value, sd, 1e-9) << k;
            EXPECT_EQ(a.segments[static_cast<size_t>(k)].centreRow,
                      s1.segments[static_cast<size_t>(k)].centreRow - 1);
        }
    }
    EXPECT_EQ(r.Sweep(9).Length, 0);
}

struct LimitCase {
    const char* what;
    std::vector<double> values;
    bool pass;
    double factor;
    int worst;
};

class LimitCheck : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitCheck, FollowsTheSegmentRules) {
    const LimitCase& c = GetParam();
    CStarTest t;
    int32_t result = -1;
    t.m_pResult = &result;
    t.Reset();
    StarTestSweep& s = t.Sweep(0);
    s.Allocate(50);
    for (size_t k = 0; k < c.values.size(); ++k)
        s.segments[k].value = c.values[k];
    for (int k = 0; k < static_cast<int>(c.values.size()); ++k)
        t.LimitCheck(s, k);
    EXPECT_EQ(s.pass, c.pass ? 1 : 0) << c.what;
    EXPECT_EQ(result, c.pass ? 0 : kStarLimitExceeded) << c.what;
    EXPECT_NEAR(s.applicationFactor, c.factor, 1e-12) << c.what;
    EXPECT_EQ(s.worstSegment, c.worst) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Segments, LimitCheck,
    ::testing::Values(LimitCase{"segment 0 at exactly its limit", {2.0}, false, 1.0, 0},
                      LimitCase{"segment 0 just below", {1.999}, true, 1.999 / 2.0, 0},
                      LimitCase{"segment 2 above alone passes", {1.0, 1.0, 1.6, 1.0}, true, 0.8, 3},
                      LimitCase{"segments 2 and 3 above fail", {1.0, 1.0, 1.6, 1.3}, false, 1.6 / 1.5, 2},
                      LimitCase{"two at exactly their limits fail", {1.0, 1.75, 1.5}, false, 1.0, 1},
                      LimitCase{"segments past 4 use 1.0", {0.5, 0.5, 0.5, 0.5, 1.0, 1.0}, false, 1.0, 4}));

TEST_F(StarTestFile, KeyWithoutBlanksIsReadThreeCharactersOn) {
    CStarTest t;
    t.ReadStarTestFile(Write("a.F24", "[StarTest]\nVersion = 1\nSweep=3\nRepeat=123\nBEGIN_DATA\n"));
    EXPECT_EQ(t.m_SweepCount, 0);  // "Sweep=3" holds nothing three characters on
    EXPECT_EQ(t.m_Repeat, 3);      // "Repeat=123" gives the "3"
}

std::string SweepTable(int length, bool end = true, int first = 0) {
    std::string s = "Length = " + std::to_string(length) +
                    "\nScanSpeed = 2\nScanWidth =   4.0\nResolution = 100\nXVib_Start = 2\nXVib_End = " +
                    std::to_string(length - 2) + "\nAvgResult = 0\n";
    for (int r = first; r < length; ++r)
        s += std::to_string(r) + "\t 100.00\t 10.00\t5\t 50.00\t 0\t0\t0  1.00\t 1.00 " +
             std::string(r == length / 2 ? "1" : "0") + "\t0\t\n";
    if (end)
        s += "END_DATA\n";
    return s;
}

TEST_F(StarTestFile, MissingEndLeavesTheLastSweepUnderived) {
    CStarTest t;
    t.ReadStarTestFile(
        Write("b.F24", "[StarTest]\nVersion = 1\nSweep = 2\nBEGIN_DATA\n" + SweepTable(30) + SweepTable(30, false)));
    EXPECT_EQ(t.Sweep(0).segmentCount, 1);
    EXPECT_EQ(t.Sweep(1).Length, 30);
    EXPECT_EQ(t.Sweep(1).segmentCount, 0);
    EXPECT_EQ(t.Sweep(0).analysed, 1);
    EXPECT_EQ(t.Sweep(1).analysed, 0);
    EXPECT_EQ(t.m_Current, 1);
}

TEST_F(StarTestFile, LargerSweepCountListsEmptySweeps) {
    CStarTest t;
    t.ReadStarTestFile(Write("c.F24", "[StarTest]\nVersion = 1\nSweep = 5\nBEGIN_DATA\n" + SweepTable(30) +
                                          SweepTable(30)));
    EXPECT_EQ(t.m_SweepCount, 5);
    EXPECT_EQ(t.Sweep(1).Length, 30);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(t.Sweep(i).Length, 0);
}

TEST_F(StarTestFile, BadInputGetsTheMends) {
    std::string many = "[StarTest]\nVersion = 1\nSweep = 300\nBEGIN_DATA\n";
    for (int i = 0; i < 25; ++i)
        many += SweepTable(12);
    CStarTest t;
    t.ReadStarTestFile(Write("many.F24", many));
    EXPECT_EQ(t.m_SweepCount, 20);
    EXPECT_EQ(t.Sweep(19).Length, 12);

    CStarTest big;
    big.ReadStarTestFile(Write("big.F24", "[StarTest]\nVersion = 1\nSweep = 1\nBEGIN_DATA\nLength = 10000000\n"
                                          "0\t 1.00\t 1.00\t1\t 1.00\t 0\t0\t0  1.00\t 1.00 0\t0\t\nEND_DATA\n"));
    EXPECT_EQ(big.Sweep(0).Length, 0);
    EXPECT_EQ(big.Sweep(0).Capacity(), 0);

    CStarTest neg;
    neg.ReadStarTestFile(Write("neg.F24", "[StarTest]\nVersion = 1\nSweep = 1\nBEGIN_DATA\nLength = -5\n"
                                          "ScanSpeed = 3\n0\t 1.00\nEND_DATA\n"));
    EXPECT_EQ(neg.Sweep(0).Length, 0);
    EXPECT_EQ(neg.Sweep(0).ScanSpeed, -1);

    CStarTest rows;
    rows.ReadStarTestFile(Write("rows.F24", "[StarTest]\nVersion = 1\nSweep = 1\nBEGIN_DATA\nLength = 4\n"
                                            "-1\t 7.00\t 1.00\t1\t 1.00\t 0\t0\t0  1.00\t 1.00 0\t0\t\n"
                                            "4\t 7.00\t 1.00\t1\t 1.00\t 0\t0\t0  1.00\t 1.00 0\t0\t\n"
                                            "2\t 9.00\n"
                                            "END_DATA\n"));
    ASSERT_EQ(rows.Sweep(0).Length, 4);
    EXPECT_EQ(rows.Sweep(0).xLinePos[0], 0.0);
    EXPECT_EQ(rows.Sweep(0).xLinePos[3], 0.0);
    EXPECT_EQ(rows.Sweep(0).xLinePos[2], 9.0);  // a short row fills what it holds
    EXPECT_EQ(rows.Sweep(0).yLinePos[2], 0.0);
}

// The options' five limits replace the object's (the check then uses them),
// and their timing list moves into the current sweep.
TEST(StarTestOptionsTest, LimitsAndTimingListComeFromTheOptions) {
    CStarTest t;
    int32_t result = 0;
    t.m_pResult = &result;
    StarTestOptions options;
    options.limits = {1.0, 0.9, 0.8, 0.7, 0.6};
    options.timing.Reset(3);
    options.timing.m_Entries = {{10, 100, -1}, {20, 200, -1}, {30, 300, -1}};
    options.timing.m_Index = 3;
    t.m_pOptions = &options;
    t.m_Current = 2;
    t.ApplyOptions();
    EXPECT_EQ(t.Limit(0), 1.0);
    EXPECT_EQ(t.Limit(7), 0.6);
    ASSERT_EQ(t.Sweep(2).timing.m_Index, 3);
    EXPECT_EQ(t.Sweep(2).timing.m_Entries[2].bytes, 300);
    EXPECT_EQ(options.timing.m_Index, -1);
    // 1.5 passes the default limit of segment 0 (2.0), not the option's.
    StarTestSweep& s = t.Sweep(2);
    s.Allocate(10);
    s.segments[0].value = 1.5;
    t.LimitCheck(s, 0);
    EXPECT_EQ(s.pass, 0);
    EXPECT_EQ(result, kStarLimitExceeded);
    EXPECT_DOUBLE_EQ(s.applicationFactor, 1.5);
}

TEST(StarTestSpeed, EqualOrFallingTimesGiveNoSpeed) {
    CStarTest t;
    StarTestSweep& s = t.Sweep(0);
    s.Allocate(50);
    s.timing.Reset(5);
    s.timing.m_Entries = {{100, 5000, 10}, {200, 50000, 20}, {200, 50000, 30}, {150, 50000, 40}, {250, -7, 45}};
    s.timing.m_Index = 5;
    t.DeriveSeries();
    EXPECT_EQ(s.scanSpeed[5], 0.0);
    EXPECT_DOUBLE_EQ(s.scanSpeed[15], 50000 / 100.0 / 5000.0);
    EXPECT_EQ(s.scanSpeed[25], 0.0);
    EXPECT_EQ(s.scanSpeed[35], 0.0);
    EXPECT_EQ(s.scanSpeed[42], 0.0);  // negative bytes: no speed
}

// The series of a sweep computed a second time, loop by loop as the rules
// read, without the object.
struct Plain {
    std::vector<double> speed, dev, drift, x, out;
    std::vector<double> segments;
};

Plain PlainDerive(const StarTestSweep& s) {
    const int L = s.Length;
    Plain p;
    p.speed.assign(L, 0);
    int from = 0;
    for (int i = 0; i < s.timing.m_Index; ++i) {
        const auto& e = s.timing.m_Entries[i];
        const int d = std::min(L, e.lines);
        double v = 0;
        if (i > 0 && e.tick > s.timing.m_Entries[i - 1].tick)
            v = e.bytes / double(e.tick - s.timing.m_Entries[i - 1].tick) / 5000.0;
        for (int r = from; r < d; ++r)
            p.speed[r] = v;
        from = d;
    }
    p.dev.assign(L, 0);
    p.drift.assign(L, 0);
    const int a = s.WideLine_Start, e = s.WideLine_End, m = (a + e) / 2;
    for (int r = a; r < e; ++r)
        p.dev[r] = s.wideLineCentre[r] - s.wideLineCentre[m];
    std::vector<double> ring(81, p.dev[a]);
    int next = 0;
    for (int r = a + 1; r <= a + 40; ++r) {
        ring[next] = p.dev[r];
        next = (next + 1) % 81;
    }
    const auto mean = [&] {
        double sum = 0;
        for (double v : ring)
            sum += v;
        return sum / 81;
    };
    p.drift[a] = mean();
    for (int r = a + 1; r < e; ++r) {
        ring[next] = p.dev[std::min(r + 40, e - 1)];
        next = (next + 1) % 81;
        p.drift[r] = mean();
    }
    p.x.assign(L, 0);
    int mm = s.XVib_Start;
    double t = s.xLinePos[mm];
    for (int k = mm; k <= s.XVib_End; ++k) {
        if (s.xLost[k]) {
            t = s.xLinePos[k];
            mm = k;
            continue;
        }
        p.x[k] = s.xLinePos[k] - t + (k - mm);
    }
    // Drift: pieces between marks, taken off the drift at the middle.
    int b = 10;
    while (p.x[b] == 0)
        ++b;
    int c = L - 10;
    while (p.x[c] == 0)
        --c;
    int border = b;
    for (int i = b; i <= c; ++i)
        if (s.xLost[i]) {
            const double g = p.drift[(border + i) / 2];
            for (int j = border; j < i; ++j)
                p.x[j] -= p.drift[j] - g;
            border = i;
        }
    // Detrending.
    const auto fit = [&](int lo, int hi) {
        const int n = hi - lo;
        if (n < 2)
            return;
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int j = lo; j < hi; ++j) {
            sx += j;
            sy += p.x[j];
            sxx += double(j) * j;
            sxy += j * p.x[j];
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double off = (sy - slope * sx) / n;
        for (int j = lo; j <= hi; ++j)
            p.x[j] -= slope * j + off;
    };
    const int za = s.XVib_Start, zz = s.XVib_End - 1;
    border = za;
    for (int j = za; j <= zz; ++j)
        if (s.xLost[j]) {
            int q = border;
            for (int r = border + 1; r <= j - 1; ++r)
                if (p.speed[r] < p.speed[r - 1] / 10) {
                    fit(q, r - 1);
                    q = r;
                }
            if (j - 1 > q)
                fit(q, j - 1);
            border = j;
        }
    fit(border, zz);
    p.x[zz + 1] = 0;
    p.out.assign(L, 0);
    int start = za;
    for (int j = za + 1; j < L; ++j)
        if (s.xLost[j]) {
            double sum = 0;
            for (int r = start; r < j; ++r)
                sum += p.x[r] * p.x[r];
            const double v = 10 * sum / (j - start);
            for (int r = start; r < j; ++r)
                p.out[r] = v;
            p.segments.push_back(v);
            start = j;
        }
    return p;
}

TEST(StarTestDerive, AgreesWithAPlainComputation) {
    CStarTest t;
    StarTestSweep& s = t.Sweep(0);
    const int L = 400;
    FillSweep(s, L, 0.8, 1000, 2);
    // Three lost marks, and a speed drop inside the second piece.
    for (int r : {110, 200, 290})
        s.xLost[r] = 1;
    for (int r = 0; r < L; ++r) {
        s.wideLineCentre[r] = 200 + 2.0 * std::sin(r / 60.0) + 0.004 * r;  // a drift
        if (s.xLost[r])
            continue;
    }
    s.timing.Reset(40);
    for (int i = 0; i < 40; ++i)
        s.timing.m_Entries[i] = {100 * i + (i > 14 ? 1900 : 0), 8000, (i + 1) * 10};
    s.timing.m_Index = 40;
    t.DeriveSeries();
    const Plain p = PlainDerive(s);
    EXPECT_EQ(s.segmentCount, 3);
    EXPECT_EQ(s.analysed, 1);
    EXPECT_LT(s.scanSpeed[155], s.scanSpeed[145] / 10);  // the drop lies inside a piece
    for (int r = 0; r < L; ++r) {
        ASSERT_NEAR(s.scanSpeed[r], p.speed[r], 1e-9) << r;
        ASSERT_NEAR(s.wideLineDrift[r], p.drift[r], 1e-9) << r;
        ASSERT_NEAR(s.xVib[r], p.x[r], 1e-9) << r;
        ASSERT_NEAR(s.xSegmentValue[r], p.out[r], 1e-9) << r;
    }
    ASSERT_EQ(p.segments.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(s.segments[k].value, p.segments[k], 1e-9) << k;
}

// A drawn sheet: a wide line at column W and short 45-degree lines that
// start one after the other at its left and run down to the left, each
// displaced sideways by a sine; grey edges carry the sub-pixel position.
struct Sheet {
    static constexpr int R = 200, W = 300, width = 600, height = 900, start0 = 29, length = 60, period = length - R / 25;
    double amplitude = 1.2;
    double Centre(int line, int row) const {
        return W - 6 - (row - (start0 + line * period)) + amplitude * std::sin(row * 2 * M_PI / 37);
    }
    void Draw(CPicture& p, int black = 0) const {
        ASSERT_TRUE(p.CreateFilled(R, width, height, PIC_GRAY, 255, 255, 255));
        for (int y = 5; y < height - 5; ++y)
            for (int x = W - 1; x <= W + 1; ++x)
                p.SetPixel(x, y, black, black, black);
        for (int line = 0; start0 + line * period < height; ++line)
            for (int y = start0 + line * period; y < std::min(height, start0 + line * period + length); ++y) {
                const double c = Centre(line, y);
                for (int x = static_cast<int>(c) - 3; x <= static_cast<int>(c) + 3; ++x) {
                    // Coverage of pixel [x, x+1) by [c - 1, c + 1).
                    const double cover = std::clamp(std::min(x + 1.0, c + 1.0) - std::max(double(x), c - 1.0), 0.0, 1.0);
                    uint8_t r, g, b;
                    p.GetPixel(x, y, r, g, b);
                    const auto v = static_cast<uint8_t>(std::min<double>(r, 255 - cover * (255 - black)));
                    p.SetPixel(x, y, v, v, v);
                }
            }
    }
};

TEST(StarTestAnalyse, FollowsTheDrawnLines) {
    CStarTest t;
    Sheet sheet;
    sheet.Draw(t.m_Picture);
    t.Sweep(0).Resolution = Sheet::R;
    t.AnalysePicture();
    const StarTestSweep& s = t.Sweep(0);
    EXPECT_FALSE(t.m_bError);
    EXPECT_EQ(s.Length, Sheet::height);
    EXPECT_EQ(t.m_WideTop, 9);
    EXPECT_EQ(s.WideLine_Start, 9);
    // The drawn pixel x covers [x, x + 1); the measured positions may count
    // from the pixel's centre: the wide line tells the offset.
    const double offset = s.wideLineCentre[250] - (Sheet::W + 0.5);
    EXPECT_NEAR(std::fabs(offset), 0.25, 0.26);
    EXPECT_EQ(s.XVib_Start, t.m_WideTop + Sheet::R / 10);
    EXPECT_EQ(s.XVib_End, Sheet::height - 50);
    // A mark R/25 rows before the end of every line the track left.
    std::vector<int> marks;
    for (int r = 0; r < s.Length; ++r)
        if (s.xLost[r])
            marks.push_back(r);
    std::vector<int> expected;
    for (int line = 0; Sheet::start0 + line * Sheet::period + Sheet::length <= Sheet::height - 50; ++line)
        expected.push_back(Sheet::start0 + line * Sheet::period + Sheet::length - Sheet::R / 25);
    EXPECT_EQ(marks, expected);
    int line = 0, checked = 0;
    for (int r = s.XVib_Start; r <= s.XVib_End; ++r) {
        if (s.xLost[r])
            ++line;
        ASSERT_NEAR(s.xLinePos[r] - offset, sheet.Centre(line, r), 0.2) << r;
        ++checked;
    }
    EXPECT_GT(checked, 400);
    EXPECT_EQ(s.segmentCount, static_cast<int>(expected.size()));
    EXPECT_EQ(s.analysed, 1);
}

// Short 45-degree lines right of the wide line, each started before the
// last one ends: every segment is one line, and a sideways sine of amplitude
// A gives segment values of 10 x A^2 / 2.
class StarTestVibration : public ::testing::TestWithParam<double> {};

TEST_P(StarTestVibration, SegmentValuesAreTheDrawnVibration) {
    const double amplitude = GetParam();
    // At 300 dpi a wide line of 6 pixels fills 6 % of the threshold's
    // rectangle (the darkest 5 % make its black level).
    constexpr int R = 300, W = 300, width = 600, height = 1300, span = 270, gap = 30, length = span - gap,
                  period = length / 2 + 30;
    CStarTest t;
    CPicture& p = t.m_Picture;
    ASSERT_TRUE(p.CreateFilled(R, width, height, PIC_GRAY, 255, 255, 255));
    for (int y = 5; y < height - 5; ++y)
        for (int x = W - 3; x < W + 3; ++x)
            p.SetPixel(x, y, 0, 0, 0);
    for (int start = 39 - span / 2; start < height; start += period)
        for (int y = std::max(start, 0); y < std::min(height, start + length); ++y) {
            const double c = W + 3 + span - (y - start) + amplitude * std::sin(y * 0.4);
            // Edges that ramp over two pixels: the threshold crossing found
            // between two pixels is then exactly where the drawn edge lies.
            for (int x = static_cast<int>(c) - 4; x <= static_cast<int>(c) + 4; ++x) {
                const double u = std::fabs(x + 0.5 - c);
                uint8_t r, g, b;
                p.GetPixel(x, y, r, g, b);
                const auto v = static_cast<uint8_t>(std::min<double>(r, std::lround(255 * std::clamp(u / 2.0, 0.0, 1.0))));
                p.SetPixel(x, y, v, v, v);
            }
        }
    t.AnalysePicture();
    const StarTestSweep& s = t.Sweep(0);
    ASSERT_FALSE(t.m_bError);
    ASSERT_GE(s.segmentCount, 5);
    const double expected = 10 * amplitude * amplitude / 2;
    for (int k = 0; k < s.segmentCount - 1; ++k)
        EXPECT_NEAR(s.segments[static_cast<size_t>(k)].value, expected, 0.1 * expected + 0.05) << k;
    EXPECT_EQ(s.pass, expected < 1.0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, StarTestVibration, ::testing::Values(0.3, 0.6, 1.0));

TEST(StarTestAnalyse, NoContrastFailsAndShortPicturesDoNothing) {
    CStarTest t;
    Sheet sheet;
    sheet.Draw(t.m_Picture, 230);  // black 230 of white 255: above 80 %
    t.AnalysePicture();
    EXPECT_TRUE(t.m_bError);
    EXPECT_TRUE(t.m_bFailed);
    EXPECT_TRUE(t.m_Scan.m_bAbort);
    EXPECT_EQ(t.Sweep(0).XVib_Start, -1);

    CStarTest s;
    ASSERT_TRUE(s.m_Picture.CreateFilled(100, 400, 99, PIC_GRAY, 255, 255, 255));
    s.Sweep(0).Allocate(7);
    s.AnalysePicture();
    EXPECT_EQ(s.Sweep(0).Length, 7);
    EXPECT_FALSE(s.m_bError);
}

// The halve-resolution switch: before each search of the Y track the column
// is looked at upwards from the search row over R/50 rows and the search
// starts R/100 above the topmost dark pixel found, so the track follows a
// line whose top lies above the usual start (R/50 above the expected centre);
// without the switch every search starts inside such a line, which is not the
// one searched for: the track is lost again and again until it has run twice
// the picture's rows.
struct HalveCase {
    bool halve;
    int thickness;  // the thin line's, in rows along a column
    bool followed;
};

class StarTestHalve : public ::testing::TestWithParam<HalveCase> {};

TEST_P(StarTestHalve, YTrackSearchesFromTheLinesTop) {
    const HalveCase c = GetParam();
    // The sheet's short 45-degree lines right of the wide line, each started
    // before the last one ends, with hard edges.
    constexpr int R = 300, W = 300, width = 600, height = 1300, span = 270, gap = 30, length = span - gap,
                  period = length / 2 + 30, first = 39 - span / 2;
    CStarTest t;
    CPicture& p = t.m_Picture;
    ASSERT_TRUE(p.CreateFilled(R, width, height, PIC_GRAY, 255, 255, 255));
    for (int y = 5; y < height - 5; ++y)
        for (int x = W - 3; x < W + 3; ++x)
            p.SetPixel(x, y, 0, 0, 0);
    for (int start = first; start < height; start += period)
        for (int y = std::max(start, 0); y < std::min(height, start + length); ++y) {
            const double centre = W + 3 + span - (y - start);
            for (int x = static_cast<int>(centre) - c.thickness; x <= static_cast<int>(centre) + c.thickness; ++x)
                if (std::fabs(x + 0.5 - centre) < c.thickness / 2.0)
                    p.SetPixel(x, y, 0, 0, 0);
        }
    t.m_bHalveResolution = c.halve;
    t.AnalysePicture();
    const StarTestSweep& s = t.Sweep(0);
    if (!c.followed) {
        EXPECT_TRUE(t.m_bError);
        EXPECT_TRUE(t.m_Scan.m_bAbort);
        return;
    }
    ASSERT_FALSE(t.m_bError);
    EXPECT_EQ(s.YVib_Start, t.m_WideTop + R / 10);
    EXPECT_GE(s.YVib_End, height - 80);  // the search row leads the row
    // Lost only where a line ends; every position on one of the lines (in
    // column n the line that started at `start` lies at row
    // start + W + 3 + span - n - 1/2).
    int lost = 0, checked = 0;
    for (int r = s.YVib_Start; r <= s.YVib_End; ++r) {
        const auto k = static_cast<size_t>(r);
        lost += s.yLost[k];
        const double offset = s.yLinePos[k] - (W + 3 + span - s.ySearchColumn[k] - 0.5) - first;
        const double nearest = std::round(offset / period) * period;
        // Where a line begins or ends a column sees it cut short.
        const double start = first + nearest;
        if (std::fabs(s.yLinePos[k] - start) <= c.thickness / 2.0 + 1 ||
            std::fabs(s.yLinePos[k] - start - length) <= c.thickness / 2.0 + 1)
            continue;
        ASSERT_NEAR(offset, nearest, 0.6) << r;
        ++checked;
    }
    EXPECT_LE(lost, height / period + 1);
    EXPECT_GT(checked, height - 300);
}

INSTANTIATE_TEST_SUITE_P(Cases, StarTestHalve,
                         ::testing::Values(HalveCase{false, 12, true}, HalveCase{false, 14, false},
                                           HalveCase{true, 14, true}, HalveCase{true, 16, true}));

TEST_F(StarTestFile, WriteAndReadKeepsTheRowsAndTheReport) {
    CStarTest w;
    FillSweep(w.Sweep(0), 60, 0.5, 20, 3);
    w.Sweep(0).timing.m_Entries[3] = {1234, 5678, 9};
    w.Sweep(0).timing.m_Index = 5;
    w.m_SweepCount = 1;
    w.m_RunReport.ParseLine("Scanner = HD Ultra");
    w.m_RunReport.ParseLine("Serial No = 1234");
    const std::string text = TextOf(w, (dir / "w.F24").string());
    EXPECT_NE(text.find("[StarTest]\nVersion = 1\nSweep = 1\nScanner = HD Ultra\nSerial No = 1234\nBEGIN_DATA\n"
                        "Length = 60\nScanSpeed = 3\nScanWidth =   4.0\n"),
              std::string::npos);
    char row3[64];
    std::snprintf(row3, sizeof row3, "\n3\t %5.2f\t", w.Sweep(0).xLinePos[3]);
    EXPECT_NE(text.find(row3), std::string::npos) << text.substr(0, 900);
    EXPECT_NE(text.find("\t 1234\t5678\t9 "), std::string::npos);
    CStarTest r;
    ASSERT_TRUE(r.ReadStarTestFile((dir / "w.F24").string()));
    EXPECT_EQ(r.m_FileReport.m_scanner.value_or(""), "HD Ultra");
    EXPECT_EQ(r.Sweep(0).ScanSpeed, 3);
    EXPECT_EQ(r.Sweep(0).timing.m_Index, 5);
    EXPECT_EQ(r.Sweep(0).timing.m_Entries[3].tick, 1234);
    for (int k = 0; k < 60; ++k)
        EXPECT_NEAR(r.Sweep(0).xLinePos[k], w.Sweep(0).xLinePos[k], 0.005);
    EXPECT_EQ(r.Sweep(0).rawPicturePath, (dir / "StarTest_Raw_00.tif").string());
    EXPECT_EQ(r.Sweep(0).scanned, 0);
}

TEST_F(StarTestFile, OfflineRunAcquiresAnalysesAndChecks) {
    CPicture drawn;
    Sheet sheet;
    sheet.Draw(drawn);
    ASSERT_EQ(drawn.WriteTiff(CStarTest::RawPictureName(dir.string(), 13).c_str()), 0);
    CScan timing;
    timing.m_ScanSpeed.Reset(10);
    timing.m_ScanSpeed.m_Width = Sheet::width;
    timing.m_ScanSpeed.m_BytePerPix = 1;
    for (int i = 0; i < 9; ++i)
        timing.m_ScanSpeed.m_Entries[static_cast<size_t>(i)] = {100 * i, 100 * Sheet::width, -1};
    timing.m_ScanSpeed.m_Index = 9;
    timing.WriteScanSpeedFile(CStarTest::TimingName(dir.string(), 13));

    CStarTest t;
    StarTestOptions options;
    options.offline = true;
    options.folder = dir.string();
    int32_t result = 0;
    t.m_pOptions = &options;
    t.m_pResult = &result;
    ASSERT_EQ(t.AcquireSweep(nullptr, 13), 0);
    const StarTestSweep& s = t.Sweep(13);
    EXPECT_EQ(s.scanned, 1);
    EXPECT_EQ(s.Resolution, Sheet::R);
    EXPECT_TRUE(fs::is_regular_file(s.rawPicturePath));
    EXPECT_TRUE(fs::is_regular_file(s.timingPath));
    EXPECT_EQ(fs::path(s.rawPicturePath).filename(), "StarTest_Raw_13.tif");
    // A sine of 1.2 pixels gives segment values far above every limit.
    EXPECT_EQ(t.AnalyseAndCheck(), static_cast<int>(ToQlnResult(kStarLimitExceeded)));
    EXPECT_EQ(result, kStarLimitExceeded);
    EXPECT_GE(s.segmentCount, 10);
    EXPECT_EQ(t.m_Current, 14);
    EXPECT_EQ(s.timing.m_Index, 9);
    EXPECT_EQ(s.timing.m_Entries[2].lines, 300);
    EXPECT_DOUBLE_EQ(s.scanSpeed[250], 100.0 * Sheet::width / 100 / 5000.0);

    CPicture marked;
    t.m_Current = 13;
    ASSERT_TRUE(t.MarkTracks(marked));
    uint8_t r, g, b;
    const int row = s.XVib_Start + 30;
    ASSERT_TRUE(marked.GetPixel(static_cast<int>(s.xLinePos[static_cast<size_t>(row)]), row, r, g, b));
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0, 0, 255}));

    // The picture view of a file's sweep whose raw picture lies beside it.
    t.m_SweepCount = 14;
    const std::string file = (dir / "run.F24").string();
    ASSERT_TRUE(t.WriteStarTestFile(file));
    CStarTest viewer;
    ASSERT_TRUE(viewer.ReadStarTestFile(file));
    EXPECT_EQ(viewer.Sweep(13).scanned, 1);
    EXPECT_EQ(viewer.Sweep(12).scanned, 0);
    viewer.m_Selected = 13;
    viewer.m_Current = 13;
    CPicture view;
    int column = -1;
    ASSERT_TRUE(viewer.PreparePictureView(row, view, column));
    EXPECT_EQ(viewer.m_Loaded, 13);
    EXPECT_TRUE(view.IsRGB());
    EXPECT_EQ(column, static_cast<int>(s.xLinePos[static_cast<size_t>(row)]));
    EXPECT_EQ(viewer.Sweep(13).segments[0].value, s.segments[0].value);

    // The same picture by its file name.
    CStarTest again;
    ASSERT_EQ(again.AnalyseStoredPicture(CStarTest::RawPictureName(dir.string(), 13)), 0);
    EXPECT_EQ(again.m_Selected, 13);
    EXPECT_EQ(again.Sweep(13).segmentCount, s.segmentCount);
    EXPECT_EQ(again.Sweep(13).segments[0].value, s.segments[0].value);
    EXPECT_NE(again.AnalyseStoredPicture((dir / "nothing.tif").string()), 0);
    fs::remove(s.rawPicturePath);
    fs::remove(s.timingPath);
}

TEST_F(StarTestFile, FewerThanTenSegmentsFailTheTest) {
    CStarTest t;
    t.Sweep(0).Allocate(10);
    t.Sweep(0).analysed = 1;
    t.Sweep(0).segmentCount = 9;
    EXPECT_EQ(t.CheckSweep(t.Sweep(0)), kStarTestFailed);
    t.Sweep(0).segmentCount = 10;
    EXPECT_EQ(t.CheckSweep(t.Sweep(0)), 0);
    t.Sweep(0).analysed = 0;
    EXPECT_EQ(t.CheckSweep(t.Sweep(0)), kStarTestFailed);
}

TEST_F(StarTestFile, MissingOrShortRawPicturesAreNotAnalysed) {
    CStarTest t;
    StarTestOptions options;
    options.offline = true;
    options.folder = dir.string();
    t.m_pOptions = &options;
    EXPECT_NE(t.AcquireSweep(nullptr, 2), 0);
    CPicture shortPic;
    ASSERT_TRUE(shortPic.CreateFilled(100, 300, 10, PIC_GRAY, 255, 255, 255));
    ASSERT_EQ(shortPic.WriteTiff(CStarTest::RawPictureName(dir.string(), 2).c_str()), 0);
    ASSERT_EQ(t.AcquireSweep(nullptr, 2), 0);
    t.AnalyseAndCheck();
    EXPECT_EQ(t.Sweep(2).Length, 0);
    EXPECT_EQ(t.Sweep(2).analysed, 0);
    fs::remove(t.Sweep(2).rawPicturePath);
    fs::remove(t.Sweep(2).timingPath);
}

TEST_F(StarTestFile, ResultLineAndCopiesOfTheStarTestsOwnFiles) {
    CStarTest t;
    StarTestSweep& s = t.Sweep(0);
    s.Allocate(100);
    s.applicationFactor = 1.234;
    s.worstSegment = 2;
    s.segmentCount = 3;
    s.segments[32].value = 0.5;
    ASSERT_TRUE(t.LogResult(dir.string()));
    ASSERT_TRUE(t.LogResult(dir.string()));
    std::ifstream in(dir / "A2MotorVibrationTest.txt");
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_NE(line.find("Date "), std::string::npos);
        EXPECT_NE(line.find("\tTime "), std::string::npos);
        EXPECT_NE(line.find("\t 1.23\t2\t 0.50"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 2);

    fs::create_directories(dir / "from");
    Write("from/StarTest_Raw_00.tif", "x");
    Write("from/notes.txt", "mine");
    ASSERT_TRUE(CStarTest::CopyStarTestFiles((dir / "from").string(), (dir / "to").string()));
    EXPECT_TRUE(fs::exists(dir / "to" / "StarTest_Raw_00.tif"));
    EXPECT_FALSE(fs::exists(dir / "to" / "notes.txt"));
}

// Keeping the pictures: "F24_SavePicFiles" of the scanner's section, the
// folder of the fixed path, the last chassis number and "StarTest". The
// fixed path is the user's home: there and in its "StarTest" folder only the
// files of the names the star test writes are replaced, whatever else lies
// there stays; the run's files come from its own temporary folder.
TEST_F(StarTestFile, KeptPicturesGoBelowTheFixedPathAndNothingElseIsDeleted) {
    struct Case {
        const char* chassis;  // "Last Chassis No=" (empty: the home folder itself)
        const char* keep;     // "F24_SavePicFiles="
        bool kept;
    };
    const Case cases[] = {{"", "TRUE", true}, {"CH0214", "TRUE", true}, {"CH0214", "FALSE", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.chassis) + " " + k.keep);
        const fs::path program = dir / "prog", home = dir / "home";
        fs::remove_all(program);
        fs::remove_all(home);
        fs::create_directories(program);
        SetProgramFolderForTesting(program.string() + "/");
        Write("prog/Fct_Kaldor6.ini", std::string("[STAR-SCANNER]\r\nF24_SavePicFiles=") + k.keep + "\r\n");
        Write("prog/Kaldor6_FixPath.txt",
              "Use Fixed Path=ON\r\nFixed Path=" + home.string() + "\r\nLast Chassis No=" + k.chassis + "\r\n");
        const fs::path kept = home / k.chassis / "StarTest";
        fs::create_directories(kept);
        Write("home/notes.txt", "mine");
        Write("home/StarTest_Raw_05.tif", "mine too");  // beside the keeping folder: not the star test's
        const std::string inKept = (fs::path(k.chassis) / "StarTest").string();
        Write("home/" + inKept + "/StarTest_Raw_07.tif", "old");
        Write("home/" + inKept + "/StarTest_notes.txt", "mine");
        Write("home/" + inKept + "/plan.tif", "mine");

        // A run's sweep: its picture and timing file in the run's temporary folder.
        CStarTest t;
        t.m_TempFolder = (dir / "run").string() + "/";
        fs::create_directories(t.m_TempFolder);
        Write("run/StarTest_Raw_03.tif", "picture");
        Write("run/StarTest_ScanSpeed_03.txt", "timing");
        Write("run/other.txt", "not the run's");
        const std::string folder = t.KeepPictures("STAR-SCANNER");
        if (!k.kept) {
            EXPECT_EQ(folder, "");
            EXPECT_TRUE(fs::exists(kept / "StarTest_Raw_07.tif"));
            EXPECT_FALSE(fs::exists(kept / "StarTest_Raw_03.tif"));
            continue;
        }
        EXPECT_EQ(fs::path(folder), kept);
        const auto text = [](const fs::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        EXPECT_EQ(text(kept / "StarTest_Raw_03.tif"), "picture");
        EXPECT_EQ(text(kept / "StarTest_ScanSpeed_03.txt"), "timing");
        EXPECT_FALSE(fs::exists(kept / "StarTest_Raw_07.tif"));
        EXPECT_FALSE(fs::exists(kept / "other.txt"));
        EXPECT_EQ(text(kept / "StarTest_notes.txt"), "mine");
        EXPECT_EQ(text(kept / "plan.tif"), "mine");
        EXPECT_EQ(text(home / "notes.txt"), "mine");
        EXPECT_EQ(text(home / "StarTest_Raw_05.tif"), "mine too");
        // The result line goes to the same folder.
        t.Sweep(0).Allocate(10);
        EXPECT_TRUE(t.LogResult(folder));
        EXPECT_TRUE(fs::exists(kept / "A2MotorVibrationTest.txt"));
    }
    // A keeping folder that is a link is refused.
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    Write("elsewhere/StarTest_Raw_01.tif", "not to be deleted");
    fs::remove_all(dir / "home" / "CH0214" / "StarTest");
    fs::create_directory_symlink(elsewhere, dir / "home" / "CH0214" / "StarTest");
    Write("prog/Fct_Kaldor6.ini", "[STAR-SCANNER]\r\nF24_SavePicFiles=TRUE\r\n");
    CStarTest t;
    t.m_TempFolder = (dir / "run").string() + "/";
    EXPECT_EQ(t.KeepPictures("STAR-SCANNER"), "");
    EXPECT_TRUE(fs::exists(elsewhere / "StarTest_Raw_01.tif"));
    SetProgramFolderForTesting("");
}

// The horizontal lines left of the wide line: from the first bright row R/5
// left of the wide line's centre, each line's column and mean row; the next
// column is the middle of the line found before it, and each next line must
// begin within R/25 rows below the last one; at most Length x 26 / R + 2
// lines.
TEST(StarTestHorizontalLines, FollowTheLinesLeftOfTheWideLine) {
    constexpr int R = 200, width = 400, height = 300, centre = 300, first = 20, pitch = 7, lines = 9;
    CStarTest t;
    ASSERT_TRUE(t.m_Picture.CreateFilled(R, width, height, PIC_GRAY, 255, 255, 255));
    const auto fill = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                t.m_Picture.SetPixel(x, y, 0, 0, 0);
    };
    fill(centre - 2, centre + 2, 5, height - 5);           // the wide line
    fill(centre - R / 5 - 3, centre - R / 5 + 3, 10, 15);  // dark where the search starts
    // Lines of two rows, each seven columns further left than the one above.
    const auto x0 = [](int k) { return 200 - 7 * k; };
    const auto x1 = [](int k) { return 290 - 7 * k; };
    for (int k = 0; k < lines; ++k)
        fill(x0(k), x1(k), first + pitch * k, first + pitch * k + 1);
    // Line 3 reaches a row lower left of its middle, where line 4 is looked
    // for: that is still line 3.
    fill(x0(3), (x0(3) + x1(3)) / 2, first + pitch * 3 + 2, first + pitch * 3 + 2);
    // One more, too far below the last one: the search height ends the lines.
    fill(x0(lines), x1(lines), first + pitch * (lines - 1) + 2 + R / 25, first + pitch * (lines - 1) + 3 + R / 25);
    StarTestSweep& s = t.Sweep(0);
    s.Allocate(height);
    s.WideLine_Start = 10;
    for (int r = 0; r < height; ++r)
        s.wideLineCentre[static_cast<size_t>(r)] = centre;
    const std::vector<StarTestHorizontalLine> found = t.MeasureHorizontalLines();
    ASSERT_EQ(found.size(), static_cast<size_t>(lines));
    for (int k = 0; k < lines; ++k) {
        SCOPED_TRACE(k);
        const int column = k == 0 ? centre - R / 5 : (x0(k - 1) + x1(k - 1)) / 2;
        EXPECT_EQ(found[static_cast<size_t>(k)].column, column);
        EXPECT_NEAR(found[static_cast<size_t>(k)].row, first + pitch * k + 0.5, 0.15);
    }
    // The next line begins right at the end of the search height: found.
    fill(x0(lines), x1(lines), first + pitch * (lines - 1) + 1 + R / 25, first + pitch * (lines - 1) + 1 + R / 25);
    EXPECT_EQ(t.MeasureHorizontalLines().size(), static_cast<size_t>(lines + 1));
    // A sweep of 20 rows at 200 dpi: at most 20 x 26 / 200 + 2 = 4 lines.
    s.Length = 20;
    EXPECT_EQ(t.MeasureHorizontalLines().size(), 4u);
    // No wide line, or no resolution: nothing.
    s.Length = height;
    s.WideLine_Start = -1;
    EXPECT_TRUE(t.MeasureHorizontalLines().empty());
    s.WideLine_Start = 10;
    t.m_Picture.m_iResolution = 0;
    EXPECT_TRUE(t.MeasureHorizontalLines().empty());
}

}  // namespace startesttest
