// The jig's analysis: the flat-field rule, the focus curve against a plain
// reference computation, the dust passes, the limit getters and the focus
// analysis on a scripted scanner.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "JigRig.h"
#include "camera/FocusTest.h"
#include "errors/ErrorTables.h"
#include "platform/run_program.h"

namespace jigtest {
namespace {

using namespace qln::checkbench;

TEST(JigFlatField, TargetBlackEqualWhiteClampAndRounding)
{
    struct Case {
        double f, b, w, target;
        int expect;
        const char* what;
    };
    const Case cases[] = {
        {150, 20, 150, 200, 200, "F = W gives the target"},
        {150, 20, 150, 187.4, 187, "F = W gives the white RGB target"},
        {20, 20, 150, 200, 0, "F = B gives 0"},
        {90, 80, 80, 200, 255, "W = B, F above"},
        {80, 80, 80, 200, 0, "W = B, F equal"},
        {10, 80, 80, 200, 0, "W = B, F below"},
        {250, 20, 100, 200, 255, "clamped to 255"},
        {5, 20, 100, 200, 0, "clamped to 0"},
        {1, 0, 2, 1, 1, "0.5 rounds up"},
        {3, 0, 2, 1, 2, "1.5 rounds up"},
        {5, 0, 4, 2, 3, "2.5 rounds up"},
        {20, 50, 10, 200, 150, "W below B: the formula as it stands"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlatFieldByte(c.f, c.b, c.w, c.target), c.expect) << c.what;
}

// The picture's correction is the single-value rule at every byte.
TEST(JigFlatField, PictureCorrectionIsTheRuleAtEveryByte)
{
    const int width = 97, lines = 5;
    std::vector<uint8_t> in(static_cast<size_t>(width) * lines * 3), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i * 37 % 256);
    std::vector<uint8_t> b[3], w[3];
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < width; ++x) {
            b[c].push_back(static_cast<uint8_t>((x * 7 + c) % 60));
            w[c].push_back(static_cast<uint8_t>(x % 11 == 0 ? b[c].back() : 150 + (x * 13 + c) % 100));
        }
    const uint8_t* bp[3] = {b[0].data(), b[1].data(), b[2].data()};
    const uint8_t* wp[3] = {w[0].data(), w[1].data(), w[2].data()};
    const double target[3] = {200, 187.5, 201};
    FlatFieldPicture(in.data(), out.data(), width, lines, bp, wp, target);
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(y) * width + x) * 3 + c;
                ASSERT_EQ(out[i], FlatFieldByte(in[i], b[c][x], w[c][x], target[c])) << x << " " << c;
            }
}

// The curve by the rule, written out plainly: the window mean before it is
// full counts the first value for the empty places.
struct ReferenceCurve {
    std::vector<int> minEnv, minAvg, curve, maxEnv, maxAvg;
};
ReferenceCurve Reference(const std::vector<uint8_t>& g, int first, int last)
{
    const int n = static_cast<int>(g.size());
    ReferenceCurve r{std::vector<int>(n), std::vector<int>(n), std::vector<int>(n), std::vector<int>(n),
                     std::vector<int>(n)};
    for (int x = first + 1; x < last; ++x) {
        if (g[x - 1] >= g[x] && g[x + 1] > g[x])
            r.minEnv[x] = g[x];
        if (g[x - 1] <= g[x] && g[x + 1] < g[x])
            r.maxEnv[x] = g[x];
    }
    for (auto* env : {&r.minEnv, &r.maxEnv}) {
        int carried = 0;
        bool seen = false;
        for (int x = first + 1; x < last; ++x) {
            if ((*env)[x] == 0) {
                (*env)[x] = carried;
            } else {
                if (!seen)
                    for (int i = first; i < x; ++i)
                        (*env)[i] = (*env)[x];
                seen = true;
                carried = (*env)[x];
            }
        }
    }
    for (int x = first + 1; x < last; ++x) {
        double lo = 0, hi = 0;
        for (int i = x - 159; i <= x; ++i) {
            const int at = std::max(i, first + 1);
            lo += r.minEnv[at];
            hi += r.maxEnv[at];
        }
        if (x - 80 >= 0) {
            r.minAvg[x - 80] = static_cast<int>(lo / 160);
            r.maxAvg[x - 80] = static_cast<int>(hi / 160);
        }
    }
    for (int x = first + 1; x < last; ++x)
        r.curve[x] = std::clamp(10 * (r.minEnv[x] - r.minAvg[x] + 10), 0, 255);
    return r;
}

TEST(JigFocusCurve, EnvelopesCarriedAveragesAtXMinus80AndCurveBytes)
{
    // A pattern of period 6 whose contrast falls along the line; every
    // fourth valley is at 0 (no entry: carried from the valley before).
    const int width = 600;
    std::vector<uint8_t> g(width);
    for (int x = 0; x < width; ++x) {
        const int period = x / 6;
        const int phase = x % 6;
        const int high = 200 - x / 6;
        const int low = period % 4 == 3 ? 0 : 20 + x / 20;
        g[x] = static_cast<uint8_t>(phase < 3 ? high : low + (phase == 4 ? 0 : 5));
    }
    struct Case {
        int first, last;
    };
    for (const Case c : {Case{40, 560}, Case{0, 599}, Case{100, 230}}) {
        std::vector<uint8_t> a[5];
        for (auto& v : a)
            v.assign(width, 0);
        uint8_t* const out[5] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data()};
        BuildFocusCurve(g.data(), width, c.first, c.last, out);
        const ReferenceCurve r = Reference(g, c.first, c.last);
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(a[0][x], r.minEnv[x]) << "min envelope at " << x << " range " << c.first;
            ASSERT_EQ(a[3][x], r.maxEnv[x]) << "max envelope at " << x;
            ASSERT_EQ(a[1][x], r.minAvg[x]) << "min average at " << x;
            ASSERT_EQ(a[4][x], r.maxAvg[x]) << "max average at " << x;
            ASSERT_EQ(a[2][x], r.curve[x]) << "curve at " << x;
        }
        // The first valley entry is copied back to `first`; no zero valley
        // survives inside the range.
        EXPECT_NE(a[0][c.first], 0);
        for (int x = c.first; x < c.last; ++x)
            EXPECT_NE(a[0][x], 0) << x;
    }
}

// Debian's python3 (where the machine's set-up puts SciPy), else the first
// python3 on the path, with a script of this folder; its exit status, -1 when
// python3 cannot be started.
int RunPython(const std::string& script, const std::vector<std::string>& args)
{
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv{python, std::string(JIG_TEST_SOURCE_DIR) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    const plat::RunResult run = plat::RunProgram(argv);
    return run.started ? run.exitStatus : -1;
}

// The 160-value averages against SciPy's uniform_filter1d over the same
// envelopes (nearest ends, the window [x - 79, x + 80]): where the window
// lies in the range the average byte is the SciPy mean cut to an integer,
// and the curve byte follows from it. SciPy's running sum rounds: a mean
// within 1e-6 below an integer counts as that integer.
TEST(JigFocusCurve, AveragesAgreeWithSciPyUniformFilter)
{
    // Valleys and peaks whose depth wanders along the line, some valleys
    // at 0 (carried from their neighbours).
    const int width = 1500;
    std::vector<uint8_t> g(width);
    uint32_t seed = 12345;
    for (int x = 0; x < width; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int wander = static_cast<int>(seed >> 16) % 31;
        const int phase = x % 7;
        const int low = (x / 7) % 5 == 2 ? 0 : 15 + wander + x / 40;
        g[x] = static_cast<uint8_t>(phase < 3 ? 230 - wander - x / 30 : phase == 5 ? low : low + 4);
    }
    plat::testing::TempRoot root;
    struct Case {
        int first, last;
    };
    const Case cases[] = {{30, 1450}, {0, width - 1}, {200, 700}};
    std::vector<uint8_t> curves[3][5];
    std::vector<std::string> args;
    for (size_t i = 0; i < 3; ++i) {
        const Case c = cases[i];
        auto& a = curves[i];
        for (auto& v : a)
            v.assign(width, 0);
        uint8_t* const out[5] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data()};
        BuildFocusCurve(g.data(), width, c.first, c.last, out);
        // The averaged values: x in (first, last).
        const std::string input = root.sub("envelopes" + std::to_string(i) + ".txt");
        std::ofstream file(input);
        for (int x = c.first + 1; x < c.last; ++x)
            file << int{a[0][x]} << " " << int{a[3][x]} << "\n";
        args.push_back(input);
        args.push_back(root.sub("means" + std::to_string(i) + ".txt"));
    }
    const int status = RunPython("focus_curve_scipy.py", args);
    if (status == 77)
        GTEST_SKIP() << "SciPy is not installed: the comparison with uniform_filter1d is skipped";
    if (status == -1)
        GTEST_SKIP() << "python3 is not installed: the comparison with uniform_filter1d is skipped";
    ASSERT_EQ(status, 0);
    for (size_t i = 0; i < 3; ++i) {
        const Case c = cases[i];
        const auto& a = curves[i];
        const int from = c.first + 1, to = c.last - 1;
        std::ifstream means(args[2 * i + 1]);
        int compared = 0;
        for (int x = from; x <= to; ++x) {
            double lower = 0, upper = 0;
            ASSERT_TRUE(means >> lower >> upper) << x;
            // The trailing window of the last averaged value ends at `to`.
            if (x + 80 > to)
                continue;
            const int low = static_cast<int>(std::floor(lower + 1e-6));
            const int high = static_cast<int>(std::floor(upper + 1e-6));
            ASSERT_EQ(a[1][x], low) << "minimum average at " << x << ", SciPy " << lower << ", range " << c.first;
            ASSERT_EQ(a[4][x], high) << "maximum average at " << x << ", SciPy " << upper << ", range " << c.first;
            ASSERT_EQ(a[2][x], std::clamp(10 * (a[0][x] - low + 10), 0, 255)) << "curve at " << x;
            ++compared;
        }
        EXPECT_EQ(compared, to - 80 - from + 1) << c.first;
    }
}

TEST(JigFocusCurve, RangeBeyondTheLineIsCut)
{
    std::vector<uint8_t> g(50, 100);
    for (int x = 0; x < 50; x += 3)
        g[x] = 20;
    std::vector<uint8_t> a[5];
    for (auto& v : a)
        v.assign(50, 0);
    uint8_t* const out[5] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data()};
    BuildFocusCurve(g.data(), 50, -30, 5000, out);
    EXPECT_EQ(a[0][1], 20);
    BuildFocusCurve(g.data(), 50, 40, 10, out);  // empty: nothing written, no read
}

TEST(JigDust, NoContrastGivesNoDustAndAnEmptyRangeNoPeak)
{
    std::vector<double> l(10, 50), d(10, 10), w(10, 80), b(10, 80);
    const double* L[3] = {l.data(), l.data(), l.data()};
    const double* D[3] = {d.data(), d.data(), d.data()};
    const double* W[3] = {w.data(), w.data(), w.data()};
    const double* B[3] = {b.data(), b.data(), b.data()};
    std::vector<double> v(10, -1), m(10, -1), p(10, -1);
    EXPECT_EQ(DustOfRange(L, D, W, B, 0, 9, v.data(), m.data(), p.data()), 0.0);
    EXPECT_EQ(v[4], 0.0);
    EXPECT_EQ(DustOfRange(L, D, W, B, 5, 4, v.data(), m.data(), p.data()), 0.0);
}

class JigAnalysis : public JigRig {
protected:
    // Black 20, White 220 (range 200), Black without Light 30, Black with
    // Light 30 but for `spike` added to red at `at`: the dust value there is
    // the spike, its 25-value average spike / 25.
    void ScanDustReferences(int width, int at, int spike)
    {
        SetLayout(2, width / 2);
        SetRanges({{5, width / 2 - 5}, {5, width / 2 - 5}});
        m_jig.m_bTestForLowWhitePatchValue = false;
        auto scan = [&](int type, int level, int extra) {
            Picture(width, 2, 2, [&](int x, int, int k) { return level + (x == at && k == 0 ? extra : 0); });
            ASSERT_EQ(m_jig.ProcessScan(type, 0), 0u) << type;
        };
        scan(kJigBlack, 20, 0);
        scan(kJigWhite, 220, 0);
        scan(kJigBlackWithoutLight, 30, 0);
        scan(kJigBlackWithLight, 30, spike);
        m_jig.m_ContScan.AllocateLineBuffers(width);
    }
};

TEST_F(JigAnalysis, DustIsRaisedOnlyInTheLastPassAndAPeakEqualToTheLimitPasses)
{
    struct Case {
        int limit;
        QlnResult last;
    };
    // Spike 25: value 25, average 1, peak 24.
    for (const Case c : {Case{23, 0x8437044Eu}, Case{24, 0u}}) {
        m_jig.ResetResults();
        m_jig.m_iDustRepeatScans = 3;
        m_jig.m_iDetectDustLimit = c.limit;
        ScanDustReferences(200, 50, 25);
        EXPECT_EQ(m_jig.AnalyseDust(), 0u) << "pass 1";
        EXPECT_EQ(m_jig.AnalyseDust(), 0u) << "pass 2";
        EXPECT_FALSE(m_jig.m_bDustFailed);
        EXPECT_EQ(m_jig.AnalyseDust(), c.last) << "pass 3, limit " << c.limit;
        EXPECT_EQ(m_jig.m_bDustFailed, c.last != 0);
        EXPECT_DOUBLE_EQ(m_jig.m_dDustMax, 24.0);
        EXPECT_DOUBLE_EQ(m_jig.m_pDust[0][50], 25.0);
        EXPECT_DOUBLE_EQ(m_jig.m_pDust[2][50], 24.0);
        EXPECT_EQ(m_jig.m_ContScan.m_bufferMarker[50], c.last != 0 ? 1 : 0);
        EXPECT_EQ(m_jig.m_ContScan.m_bufferMarker[51], 0);
        for (int x : {5, 95, 105, 195})
            EXPECT_EQ(m_jig.m_pMask[x], 5) << x;
        EXPECT_EQ(m_jig.m_pMask[50], 0);
    }
    EXPECT_TRUE(LoggedContaining("Dust max"));
    EXPECT_EQ(ToQlnResult(1102), 0x8437044Eu);
}

TEST_F(JigAnalysis, DustRangeBeyondTheLineIsSkippedWithALogLine)
{
    ScanDustReferences(200, 150, 40);
    SetRanges({{5, 95}, {5, 300}});
    m_jig.m_iDustRepeatScans = 1;
    EXPECT_EQ(m_jig.AnalyseDust(), 0u);
    EXPECT_EQ(m_jig.m_dDustMax, 0.0);
    EXPECT_TRUE(LoggedContaining("AnalyseDust: camera range outside the line"));
}

// A wider picture makes the dust arrays and the mask again at its width.
TEST_F(JigAnalysis, WiderPictureReallocatesTheDustArraysAndTheMask)
{
    m_jig.m_iDustRepeatScans = 1;
    m_jig.m_iDetectDustLimit = 24;
    ScanDustReferences(200, 50, 25);
    EXPECT_EQ(m_jig.AnalyseDust(), 0u);
    m_jig.ResetResults();
    ScanDustReferences(400, 350, 25);
    m_jig.m_iDetectDustLimit = 23;
    EXPECT_EQ(m_jig.AnalyseDust(), 0x8437044Eu);
    EXPECT_DOUBLE_EQ(m_jig.m_pDust[2][350], 24.0);
    EXPECT_EQ(m_jig.m_pMask[395], 5);
}

// A scanner that reports no camera: the pass returns the range read's code
// and no dust array, mask or marker is made or written.
TEST_F(JigAnalysis, DustPassWithoutCamerasReturnsTheRangeReadsCodeAndTouchesNoArray)
{
    m_jig.m_iDustRepeatScans = 1;
    m_jig.m_iDetectDustLimit = 1;
    ScanDustReferences(200, 50, 25);
    SetLayout(0, 100);
    m_s.ClearInquiryPages();
    ASSERT_EQ(m_s.GetCameraCount(), 0);
    m_jig.m_dDustMax = 7.0;
    EXPECT_EQ(m_jig.AnalyseDust(), 0u);
    EXPECT_EQ(m_jig.m_iDustPass, 1);
    EXPECT_EQ(m_jig.m_dDustMax, 0.0);
    EXPECT_FALSE(m_jig.m_pMask);
    for (const auto& a : m_jig.m_pDust)
        EXPECT_FALSE(a);
    EXPECT_FALSE(m_jig.m_bDustFailed);

    // The range read fails: that code, stored by the first-error rule.
    m_scanner.failBuffer[146] = 5;
    int firsts[8] = {}, lasts[8] = {};
    const auto failed = static_cast<QlnResult>(m_s.ReadCameraPixelRanges(firsts, lasts, 1));
    ASSERT_NE(failed, 0u);
    m_jig.ResetResults();
    EXPECT_EQ(m_jig.AnalyseDust(), failed);
    EXPECT_EQ(m_jig.GetResult(), failed);
    EXPECT_FALSE(m_jig.m_pMask);
    EXPECT_FALSE(m_jig.m_pDust[0]);

    // No scanner at all: nothing read, nothing judged.
    m_jig.m_pScanner = nullptr;
    m_jig.ResetResults();
    EXPECT_EQ(m_jig.AnalyseDust(), 0u);
    EXPECT_FALSE(m_jig.m_pDust[0]);
}

TEST_F(JigAnalysis, GettersFallBackForAMissingRecordAndLimitsOfZeroOrBelow)
{
    EXPECT_EQ(m_jig.GetMtfLimit(), 0.5);
    EXPECT_EQ(m_jig.GetFocusHomogenityLimit(), 0.7);
    EXPECT_EQ(m_jig.GetFocusTransitionLimit(), 0.8);
    EXPECT_EQ(m_jig.GetThirdFocusLimit(), 0.1);
    m_jig.m_pHostParameters = &m_host;
    for (double v : {0.0, -1.0}) {
        m_host.LimitMtf = m_host.LimitCamera = m_host.LimitStitchArea = m_host.FurtherLimit = v;
        EXPECT_EQ(m_jig.GetMtfLimit(), 0.5);
        EXPECT_EQ(m_jig.GetFocusHomogenityLimit(), 0.7);
        EXPECT_EQ(m_jig.GetFocusTransitionLimit(), 0.8);
        EXPECT_EQ(m_jig.GetThirdFocusLimit(), 0.1);
    }
    m_host.LimitMtf = 0.3;
    m_host.LimitCamera = 0.4;
    m_host.LimitStitchArea = 0.6;
    m_host.FurtherLimit = 0.2;
    EXPECT_EQ(m_jig.GetMtfLimit(), 0.3);
    EXPECT_EQ(m_jig.GetFocusHomogenityLimit(), 0.4);
    EXPECT_EQ(m_jig.GetFocusTransitionLimit(), 0.6);
    EXPECT_EQ(m_jig.GetThirdFocusLimit(), 0.2);

    CResults_Focus host;
    host.Reset();
    EXPECT_EQ(m_jig.GetCameraMtf(0), -1.0) << "no host results record";
    m_jig.m_pHostResults = &host;
    host.MTF_Min[1][0] = 0.6;
    host.MTF_Min[1][1] = 0.5;
    host.MTF_Min[1][2] = 0.2;
    EXPECT_EQ(m_jig.GetCameraMtf(1), 0.2);
    EXPECT_TRUE(m_jig.IsCameraMtfOk(0) == false);
    m_host.OnlyUseGreen = true;
    EXPECT_EQ(m_jig.GetCameraMtf(1), 0.5);
    m_host.LimitMtf = 0.5;
    EXPECT_TRUE(m_jig.IsCameraMtfOk(1)) << "a value equal to the limit passes";
}

}  // namespace
}  // namespace jigtest

namespace jigtest {
namespace {

using namespace qln::checkbench;

// Two cameras of 300 pixels, Black 20, White 220 and a focus pattern of
// period 6 whose contrast `contrast(camera)` sets.
class JigFocus : public JigRig {
protected:
    void SetUp() override
    {
        JigRig::SetUp();
        SetLayout(2, kPixels);
        SetRanges({{10, kPixels - 10}, {10, kPixels - 10}});
        m_jig.m_bTestForLowWhitePatchValue = false;
        m_jig.m_pHostParameters = &m_host;
        m_jig.m_pHostResults = &m_hostResults;
        m_jig.m_LogFolder = m_root.sub("");
        // The start and stop pixels come from the scanner (buffer 146).
        TakeCalculationLists();
        m_host.OutputFolder = m_root.sub("");
    }
    void Scan(int type, const std::function<int(int, int, int)>& value)
    {
        Picture(2 * kPixels, kLines, 2, value);
        ASSERT_EQ(m_jig.ProcessScan(type, 0), 0u) << type;
    }
    void ScanReferencesAndPattern(int contrastA, int contrastB)
    {
        Scan(kJigBlack, [](int, int, int) { return 20; });
        Scan(kJigWhite, [](int, int, int) { return 220; });
        Scan(kJigFocus, [&](int x, int, int) {
            const int contrast = x < kPixels ? contrastA : contrastB;
            return x % 6 < 3 ? 120 + contrast / 2 : 120 - contrast / 2;
        });
    }
    static constexpr int kPixels = 300;
    static constexpr int kLines = 24;
    CResults_Focus m_hostResults;
};

TEST_F(JigFocus, SharpPatternMeasuresEveryCameraAndTheMtfLandsInTheHostRecord)
{
    m_hostResults.Reset();
    ScanReferencesAndPattern(160, 160);
    const QlnResult result = m_jig.AnalyseFocus();
    EXPECT_EQ(result, 0u);
    for (int k = 0; k < 2; ++k)
        for (int h = 0; h < 3; ++h) {
            EXPECT_GT(m_jig.m_Results.Focus_Homogenity[k][h], 0.0) << k << h;
            EXPECT_GT(m_jig.m_Results.MTF_Min[k][h], 0.0) << k << h;
        }
    // The worker reads the green column of the host record.
    EXPECT_GT(m_hostResults.MTF_Min[0][CResults_Focus::kGreen], 0.5);
    EXPECT_EQ(m_hostResults.m_iResult, 0);
    // 160 of 200 levels of contrast after the correction: 160 / 200.
    EXPECT_NEAR(m_hostResults.MTF_Min[0][CResults_Focus::kGreen], 0.8, 0.05);
}

int Count(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// The sharp pattern measures 1.0 focus, 1.0 transition and MTF 0.8 on both
// cameras in every colour.
TEST_F(JigFocus, LimitsEqualToTheValuePassAndGreaterOnesFailWithTheirLogLines)
{
    struct Case {
        bool homogenity, transition, mtf;
        double limitCamera, limitStitch, limitMtf;
        QlnResult code;
        const char* line;
        int lines;  // "… value" log lines
    };
    const Case cases[] = {
        {true, true, true, 1.0, 1.0, 0.8, 0u, "Focus_Homogenity", 0},
        {true, false, false, 1.01, 1.0, 0.8, 0x82370363u, "Focus_Homogenity", 6},
        {false, true, false, 1.0, 1.01, 0.8, 0x82370364u, "Focus_Transition", 3},  // camera A only
        {false, false, true, 1.0, 1.0, 0.81, 0x843703A4u, "MTF_Min", 6},
        {false, false, false, 1.01, 1.01, 0.81, 0u, "MTF_Min", 0},  // no check switched on
    };
    for (const Case& c : cases) {
        m_hostResults.Reset();
        m_jig.ResetResults();
        SetLogFile("");
        std::remove(m_log.c_str());
        SetLogFile(m_log);
        m_jig.m_bTestFocusHomogenity = c.homogenity;
        m_jig.m_bTestFocusTransition = c.transition;
        m_jig.m_bTestMTFMin = c.mtf;
        m_host.LimitCamera = c.limitCamera;
        m_host.LimitStitchArea = c.limitStitch;
        m_host.LimitMtf = c.limitMtf;
        ScanReferencesAndPattern(160, 160);
        m_jig.AnalyseFocus();
        EXPECT_EQ(m_jig.m_Results.m_iResult, c.code) << c.line;
        const auto lines = LogLines();
        int values = 0, limits = 0;
        for (const auto& l : lines) {
            values += l.rfind(std::string(c.line) + " = ", 0) == 0;
            limits += l.rfind(std::string(c.line) + "_Limit = ", 0) == 0;
        }
        EXPECT_EQ(values, c.lines) << c.line;
        EXPECT_EQ(limits, c.lines) << c.line;
        if (c.lines > 0) {
            EXPECT_GE(Count(lines, "Camera = 0"), 1) << c.line;
        }
    }
    // The transition failure stays in m_Results; the step reports the
    // focus-line analysis of camera A, which has no transition.
    EXPECT_EQ(ToQlnResult(868), 0x82370364u);
}

// The checks take the limits as the host record holds them: limits of 0
// fail nothing, where the getters' defaults would fail a weak pattern.
TEST_F(JigFocus, HostLimitsOfZeroAreUsedAsTheyStand)
{
    m_hostResults.Reset();
    m_jig.m_bTestFocusHomogenity = m_jig.m_bTestFocusTransition = m_jig.m_bTestMTFMin = true;
    m_host.LimitCamera = m_host.LimitStitchArea = m_host.LimitMtf = 0.0;
    ScanReferencesAndPattern(60, 60);
    m_jig.AnalyseFocus();
    EXPECT_NEAR(m_jig.m_Results.MTF_Min[0][1], 0.3, 0.01);
    EXPECT_LT(m_jig.m_Results.MTF_Min[0][1], m_jig.GetMtfLimit());
    EXPECT_EQ(m_jig.m_Results.m_iResult, 0);
    EXPECT_FALSE(LoggedContaining("MTF_Min_Limit"));
}

TEST_F(JigFocus, WithoutHostSettingsNoLimitIsChecked)
{
    m_jig.m_pHostParameters = nullptr;
    m_jig.m_bTestFocusHomogenity = m_jig.m_bTestFocusTransition = m_jig.m_bTestMTFMin = true;
    m_hostResults.Reset();
    ScanReferencesAndPattern(160, 160);
    m_jig.AnalyseFocus();
    EXPECT_EQ(m_jig.m_Results.m_iResult, 0);
    EXPECT_DOUBLE_EQ(m_jig.m_Results.MTF_Min[0][1], 0.8);
}

TEST_F(JigFocus, FocusStepReportsTheFocusLineAnalysisWhileItsErrorsStayInTheResults)
{
    m_hostResults.Reset();
    m_jig.m_bTestFocusTransition = true;
    m_host.LimitStitchArea = 1.01;
    ScanReferencesAndPattern(160, 160);
    EXPECT_EQ(m_jig.AnalyseFocus(), 0u);
    EXPECT_EQ(m_jig.GetResult(), 0u);
    EXPECT_EQ(m_jig.m_Results.m_iResult, 0x82370364u);
    EXPECT_EQ(m_hostResults.m_iResult, 0);
}

TEST_F(JigFocus, GrayScannerMeasuresColourThreeOnly)
{
    m_hostResults.Reset();
    m_jig.m_Results.Reset();
    m_jig.m_ContScan.m_eColor = QLN_COLOR_GRAY;
    m_host.SaveScans = true;
    ScanReferencesAndPattern(160, 160);
    m_jig.AnalyseFocus();
    EXPECT_EQ(m_jig.m_ContScan.m_eColor, QLN_COLOR_GRAY) << "selector restored";
    for (int k = 0; k < 2; ++k) {
        EXPECT_DOUBLE_EQ(m_jig.m_Results.MTF_Min[k][3], 0.8);
        for (int h = 0; h < 3; ++h)
            EXPECT_EQ(m_jig.m_Results.MTF_Min[k][h], -1.0) << k << h;
    }
    int gray = 0;
    for (const auto& l : XlsLines())
        gray += l.rfind("Focus - Local MTFs\tY\t", 0) == 0;
    EXPECT_EQ(gray, 2);
}

TEST_F(JigFocus, SaveOnFailureWritesTheConFilesOnlyForAFailingModule)
{
    m_host.FlagA = true;
    struct Case {
        double limitMtf;
        bool written;
    };
    for (const Case c : {Case{0.7, false}, Case{0.85, true}}) {
        m_hostResults.Reset();
        m_jig.ResetResults();
        m_host.LimitMtf = c.limitMtf;
        ScanReferencesAndPattern(160, 160);
        const std::string file = m_jig.ConFileName(kJigFocus);
        std::remove(file.c_str());
        m_jig.AnalyseFocus();
        EXPECT_EQ(std::filesystem::exists(file), c.written) << c.limitMtf;
    }
}

TEST_F(JigFocus, SaveScansWritesTheThreePictures)
{
    m_hostResults.Reset();
    m_host.SaveScans = true;
    ScanReferencesAndPattern(160, 160);
    m_jig.AnalyseFocus();
    for (const char* name : {"PicMTF_Raw.tif", "PicMTF_Raw_Adjusted.tif", "PicMTF.tif"}) {
        CPicture back;
        const std::string path = m_jig.m_LogFolder + name;
        EXPECT_EQ(back.ReadTiff(path.c_str()), 0u) << name;
        EXPECT_EQ(back.m_iHeight, kLines) << name;
        EXPECT_EQ(back.m_iWidth, std::string(name) == "PicMTF.tif" ? 292 : 2 * kPixels) << name;
        EXPECT_EQ(back.m_PicData, PIC_RGB) << name;
        EXPECT_EQ(back.GetBytesPerPixel(), 3) << name;
        // The description's camera byte counts: the MTF picture is camera A
        // only, the others keep the scan's.
        const bool mtf = std::string(name) == "PicMTF.tif";
        EXPECT_EQ(back.m_BiC[0], mtf ? 876 : 3 * kPixels) << name;
        EXPECT_EQ(back.m_BiC[1], mtf ? 0 : 3 * kPixels) << name;
        for (int c = 2; c < 8; ++c)
            EXPECT_EQ(back.m_BiC[c], 0) << name << " " << c;
    }
    // The corrected picture is the flat-field rule at every byte.
    {
        CPicture raw, adjusted;
        ASSERT_EQ(raw.ReadTiff((m_jig.m_LogFolder + "PicMTF_Raw.tif").c_str()), 0u);
        ASSERT_EQ(adjusted.ReadTiff((m_jig.m_LogFolder + "PicMTF_Raw_Adjusted.tif").c_str()), 0u);
        for (int i = 0; i < 2 * kPixels * 3; i += 7)
            ASSERT_EQ(adjusted.m_Buffer[i], FlatFieldByte(raw.m_Buffer[i], 20, 220, 200)) << i;
    }
    // Five lines per camera and colour; the dynamic range is one integer,
    // the white level less the black level of the pattern measurement.
    int focusLines = 0;
    bool range = false;
    for (const auto& l : XlsLines()) {
        focusLines += l.rfind("Focus - ", 0) == 0;
        range = range || l.rfind("Focus - Max Dynamic Range\tG\tB\t", 0) == 0;
    }
    EXPECT_EQ(focusLines, 5 * 2 * 3);
    EXPECT_TRUE(range);
    // The MTF picture counts its whole width as camera A (tiffinfo reads the
    // description where it is installed).
    if (std::filesystem::exists("/usr/bin/tiffinfo")) {
        const std::string command = "/usr/bin/tiffinfo '" + m_jig.m_LogFolder + "PicMTF.tif' 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
        EXPECT_NE(text.find("QLN"), std::string::npos) << text;
        EXPECT_NE(text.find("m_iA=876"), std::string::npos) << text;
        EXPECT_NE(text.find("m_iB=0"), std::string::npos) << text;
        EXPECT_NE(text.find("Bits/Sample: 8"), std::string::npos) << text;
    }
}

// A scanner that reports no camera, and a jig without a scanner: no camera
// is measured or judged and no focus curve is drawn; there is no camera A
// area to analyse, so the step reports 1031 "Focus area not found in scan.".
TEST_F(JigFocus, WithoutCamerasNoCameraIsMeasuredAndTheFocusAreaIsNotFound)
{
    for (const bool scanner : {true, false}) {
        m_hostResults.Reset();
        m_jig.ResetResults();
        std::remove(m_jig.m_XlsPath.c_str());
        m_jig.m_bTestFocusHomogenity = m_jig.m_bTestFocusTransition = m_jig.m_bTestMTFMin = true;
        m_host.LimitCamera = m_host.LimitStitchArea = m_host.LimitMtf = 2.0;
        m_host.SaveScans = true;
        m_jig.m_pScanner = &m_s;
        SetLayout(2, kPixels);
        m_s.ClearInquiryPages();
        ScanReferencesAndPattern(160, 160);
        if (scanner) {
            SetLayout(0, kPixels);
            m_s.ClearInquiryPages();
            ASSERT_EQ(m_s.GetCameraCount(), 0);
        } else {
            m_jig.m_pScanner = nullptr;
        }
        EXPECT_EQ(m_jig.AnalyseFocus(), 0x84370407u) << scanner;
        EXPECT_EQ(m_jig.m_Results.m_iResult, 0x84370407u) << scanner;
        EXPECT_EQ(m_hostResults.m_iResult, static_cast<int32_t>(0x84370407u)) << scanner;
        for (int k = 0; k < CResults_Focus::kCameras; ++k)
            for (int h = 0; h < 4; ++h) {
                EXPECT_EQ(m_jig.m_Results.MTF_Min[k][h], -1.0) << k << h;
                EXPECT_EQ(m_hostResults.MTF_Min[k][h], -1.0) << k << h;
            }
        EXPECT_TRUE(LoggedContaining("AnalyseMtfPicture: no camera A to analyse")) << scanner;
        // No limit was judged, no camera's lines written.
        EXPECT_FALSE(LoggedContaining("MTF_Min_Limit"));
        for (const auto& l : XlsLines())
            EXPECT_NE(l.rfind("Focus - ", 0), 0u) << l;
        ASSERT_TRUE(m_jig.m_pFocusCurve[2]);
        for (int x = 0; x < 2 * kPixels; ++x)
            ASSERT_EQ(m_jig.m_pFocusCurve[2][x], 0) << x;
    }
}

// No Focus scan: 1031 by the first-error rule, and the host's reset record
// does not keep its code 0.
TEST_F(JigFocus, WithoutTheFocusLineTheStepIs1031AndTheHostRecordSaysSo)
{
    m_hostResults.Reset();
    ASSERT_EQ(m_hostResults.m_iResult, 0);
    Scan(kJigBlack, [](int, int, int) { return 20; });
    Scan(kJigWhite, [](int, int, int) { return 220; });
    EXPECT_EQ(m_jig.AnalyseFocus(), 0x84370407u);
    EXPECT_EQ(m_jig.GetResult(), 0x84370407u);
    EXPECT_EQ(m_hostResults.m_iResult, static_cast<int32_t>(0x84370407u));
    EXPECT_TRUE(LoggedContaining("AnalyseFocus: no line data for the picture width"));
}

// With UseReadLabValues the correction's target is the colour's white RGB,
// and the pattern measurement's levels are the read black and white.
TEST_F(JigFocus, ReadLabValuesSetTheTargetPerColourAndThePatternLevels)
{
    struct Case {
        bool lab;
        int target[3];
    };
    for (const Case c : {Case{false, {200, 200, 200}}, Case{true, {181, 190, 171}}}) {
        m_hostResults.Reset();
        m_jig.ResetResults();
        m_jig.m_bUseReadLabValues = c.lab;
        m_jig.m_WhiteRgb[0] = 180.5, m_jig.m_WhiteRgb[1] = 190.2, m_jig.m_WhiteRgb[2] = 170.6;
        m_jig.m_BlackRgb[0] = 4.5, m_jig.m_BlackRgb[1] = 5.4, m_jig.m_BlackRgb[2] = 6.0;
        Scan(kJigBlack, [](int, int, int) { return 20; });
        Scan(kJigWhite, [](int, int, int) { return 220; });
        // F = W on the bright half of every period, F = B on the dark one.
        Scan(kJigFocus, [](int x, int, int) { return x % 6 < 3 ? 220 : 20; });
        m_jig.AnalyseFocus();
        for (int k = 0; k < 3; ++k) {
            // The target itself, unrounded: 180.5 rounds half away from zero.
            const int target = c.lab ? static_cast<int>(std::lround(m_jig.m_WhiteRgb[k])) : 200;
            EXPECT_EQ(target, c.target[k]);
            for (int x = 0; x < 12; ++x)
                EXPECT_EQ(m_jig.LineBytes(kJigFocusAdjusted, k)[x], x % 6 < 3 ? target : 0) << k << " " << x;
        }
        if (c.lab) {
            // The last colour measured set them: blue's 6.0 + 0.5 and 170.6 + 0.5, truncated.
            EXPECT_EQ(m_jig.m_pFocusTest->m_iScaleLow, 6);
            EXPECT_EQ(m_jig.m_pFocusTest->m_iScaleHigh, 171);
        }
    }
}

// Bad references and a missing record: White equal to Black everywhere
// gives 255 above them and 0 otherwise, and the analysis runs on that; a
// step without a host results record still measures into m_Results and
// reports the focus-line analysis.
TEST_F(JigFocus, BlackEqualToWhiteEverywhereAndNoHostResultsRecord)
{
    m_hostResults.Reset();
    Scan(kJigBlack, [](int, int, int) { return 120; });
    Scan(kJigWhite, [](int, int, int) { return 120; });
    Scan(kJigFocus, [](int x, int, int) { return x % 6 < 3 ? 170 : 70; });
    m_jig.AnalyseFocus();
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 2 * kPixels; ++x)
            ASSERT_EQ(m_jig.LineBytes(kJigFocusAdjusted, k)[x], x % 6 < 3 ? 255 : 0) << k << " " << x;
    // Full swing of the corrected line: 255 of the 200 levels.
    EXPECT_DOUBLE_EQ(m_jig.m_Results.MTF_Min[0][1], 255.0 / 200.0);

    m_jig.m_pHostResults = nullptr;
    m_jig.ResetResults();
    m_host.FlagA = true;
    ScanReferencesAndPattern(160, 160);
    const std::string con = m_jig.ConFileName(kJigFocus);
    std::remove(con.c_str());
    EXPECT_EQ(m_jig.AnalyseFocus(), 0u);
    EXPECT_DOUBLE_EQ(m_jig.m_Results.MTF_Min[0][1], 0.8);
    EXPECT_EQ(m_jig.GetCameraMtf(0), -1.0);
    // No record: no camera read as failing, no .con file.
    EXPECT_FALSE(std::filesystem::exists(con));
}

TEST_F(JigFocus, PatternNotFoundIs1031ByTheFirstErrorRule)
{
    m_hostResults.Reset();
    m_jig.SetFirstError(0);
    Scan(kJigBlack, [](int, int, int) { return 20; });
    Scan(kJigWhite, [](int, int, int) { return 220; });
    Scan(kJigFocus, [](int, int, int) { return 120; });
    // The step reports the focus-line analysis (no local differences on a
    // flat line); the pattern measurement's 1031 stays in the results.
    EXPECT_EQ(m_jig.AnalyseFocus(), ToQlnResult(1198));
    EXPECT_EQ(m_jig.m_Results.m_iResult, 0x84370407u);
    EXPECT_EQ(m_hostResults.m_iResult, static_cast<int32_t>(ToQlnResult(1198)));
}


// The step threads on a continuously grabbing scanner: the focus step scans
// the pattern and reports the focus-line analysis; three dust passes, of
// which only the last raises 1102 (the first scans without light as well).
TEST_F(JigFocus, FocusAndDustStepThreadsScanAndAnalyse)
{
    m_hostResults.Reset();
    ScanReferencesAndPattern(160, 160);
    StepThreadBlock block;
    block.test = &m_jig;
    block.scanner = &m_s;
    auto run = [&](unsigned (*entry)(void*)) {
        block.busy = true;
        std::thread t([&] { entry(&block); });
        t.join();
        EXPECT_FALSE(block.busy.load(std::memory_order_acquire));
        return static_cast<QlnResult>(block.result);
    };
    const int width = 2 * kPixels;
    m_scanner.imageAlways = Lines(width, 1, [](int x, int, int) { return x % 6 < 3 ? 200 : 40; });
    EXPECT_EQ(run(ThreadFocus), 0u);
    EXPECT_NEAR(m_hostResults.MTF_Min[0][CResults_Focus::kGreen], 0.8, 0.05);

    m_jig.m_iDustRepeatScans = 3;
    m_jig.m_iDetectDustLimit = 20;
    // The light-on scans replace the line (the stand-in has no lamp: the
    // first pass sees the same line with and without light).
    m_jig.m_bDustUseSmallestValue = false;
    m_scanner.imageAlways = Lines(width, 1, [](int x, int, int) { return 30 + x % 5; });
    const size_t reads = m_scanner.Of("scan").size();
    EXPECT_EQ(run(ThreadDust), 0u) << "pass 1";
    EXPECT_EQ(m_scanner.Of("scan").size(), reads + 2) << "without and with light";
    EXPECT_EQ(m_jig.m_iDustPass, 1);
    m_scanner.imageAlways = Lines(width, 1, [](int x, int, int k) { return 30 + x % 5 + (x == 150 && k == 1 ? 30 : 0); });
    EXPECT_EQ(run(ThreadDust), 0u) << "pass 2: the peak is there, the pass does not judge";
    EXPECT_EQ(m_scanner.Of("scan").size(), reads + 3) << "with light only";
    EXPECT_EQ(run(ThreadDust), 0x8437044Eu) << "pass 3";
    EXPECT_TRUE(m_jig.m_bDustFailed);
    // Value 30 x 200 / 200 = 30, average 30 / 25: the peak 28.8 at the column.
    EXPECT_NEAR(m_jig.m_dDustMax, 28.8, 1e-9);
    EXPECT_NEAR(m_jig.m_pDust[2][150], 28.8, 1e-9);
}

}  // namespace
}  // namespace jigtest
