// The spectrum side of CSSM: the Gaussian's weights and ends, the colour
// peaks in their bands, the base level and the .SSM file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "checkbench/wavelength/SSM.h"
#include "platform/run_program.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"

namespace qln::checkbench {
namespace {

// The checks below rely on 2048 pixels: the last wavelength is 300 + 2047 = 2347 nm.
constexpr int N = kSpectrumPixels;

// Binary mode keeps the \r\n line ends for the byte comparison. A file that cannot be opened reads
// as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held; a failed write is not reported here.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Debian's python3 (where the machine's set-up puts SciPy), else the first
// python3 on the path, with a script of this folder; its exit status, -1 when
// python3 cannot be started.
int RunPython(const std::string& script, const std::vector<std::string>& args)
{
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv{python, std::string(WAVELENGTH_TEST_SOURCE_DIR) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    const plat::RunResult run = plat::RunProgram(argv);
    return run.started ? run.exitStatus : -1;
}

// With this table a pixel is its wavelength minus 300, so 420 nm is pixel 120. Whole numbers of
// this size are exact in float, which allows the wavelengths to be compared with EXPECT_EQ.
void Table300PlusP(CSSM& ssm)
{
    for (int p = 0; p < N; ++p)
        ssm.m_pWavelengths[p] = 300.0f + float(p);
}

// There are 21 weights with the middle one at index 10. Each follows from exp(-d * d / 32) divided
// by the sum over the 21 taps: offset 1 gives 0.1005898 * 0.969233 = 0.097495.
TEST(GaussianTest, WeightsAreTheNormalisedSigmaFourGaussian)
{
    const auto& w = GaussianWeights();
    struct {
        int offset;
        float value;
    } cases[] = {{0, 0.1005898f}, {1, 0.09749497f}, {2, 0.08877018f}, {10, 0.004419607f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(w[size_t(10 + c.offset)], c.value, 1e-8) << "offset +" << c.offset;
        EXPECT_NEAR(w[size_t(10 - c.offset)], c.value, 1e-8) << "offset -" << c.offset;
    }
    double sum = 0.0;
    for (const float x : w)
        sum += x;
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(GaussianTest, ConstantSpectrumSmoothsToItself)
{
    CSSM ssm;
    std::vector<float> in(N, 1234.5f), out(N);
    // The ends are checked as well, so this also fails if the taps beyond an edge were dropped or
    // read as zero.
    ssm.ApplyGausianFilter_Float21(in.data(), out.data(), N);
    for (int i = 0; i < N; ++i)
        ASSERT_NEAR(out[size_t(i)], 1234.5f, 1234.5f * 1e-6f) << i;
}

TEST(GaussianTest, EndsRepeatTheEdgeValues)
{
    // Only the edge pixels are lit: output i near an end is the edge value
    // times the weight of every tap that falls on or beyond that edge.
    CSSM ssm;
    std::vector<float> in(N, 0.0f), out(N);
    in.front() = 100.0f;
    in.back() = 50.0f;
    ssm.ApplyGausianFilter_Float21(in.data(), out.data(), N);
    const auto& w = GaussianWeights();
    for (int i = 0; i <= 10; ++i) {
        double beyond = 0.0;
        // For output i, the taps at distance i to 10 on the edge side all read the edge value. At
        // i = 0 these are the middle tap and one whole side, (1 + 0.10059) / 2 = 0.5503, so the
        // output is 55.03; at i = 10 only the outermost tap is left, giving 0.44. The weights are
        // symmetric, so one sum serves both ends.
        for (int d = i; d <= 10; ++d)
            beyond += w[size_t(10 + d)];
        EXPECT_NEAR(out[size_t(i)], 100.0 * beyond, 1e-4) << "start " << i;
        EXPECT_NEAR(out[size_t(N - 1 - i)], 50.0 * beyond, 1e-4) << "end " << i;
    }
    // Pixel 11 is one step beyond the reach of the outermost tap, so nothing but zeros is summed
    // and the result is exactly 0.
    EXPECT_EQ(out[11], 0.0f);
    EXPECT_EQ(out[size_t(N - 12)], 0.0f);
}

TEST(GaussianTest, AgreesWithScipyGaussianFilter)
{
    plat::testing::TempRoot root;
    // A fixed seed repeats the same spectrum on every run of a given build.
    std::mt19937 random(172);
    std::uniform_real_distribution<float> level(0.0f, 4000.0f);
    std::vector<float> in(N), out(N);
    std::string text;
    for (auto& x : in) {
        x = level(random);
        char number[32];
        // Nine significant digits are enough to restore a float exactly, so both filters work on
        // the same input.
        std::snprintf(number, sizeof number, "%.9g\n", double(x));
        text += number;
    }
    const std::string input = root.path() + "/spectrum.txt";
    const std::string output = root.path() + "/smoothed.txt";
    WriteFile(input, text);
    const int status = RunPython("gaussian_scipy.py", {input, output});
    // Status 77 is taken as the script's sign that SciPy is absent. Both skips must stand before
    // the check for 0, or a machine without the tools would fail.
    if (status == 77)
        GTEST_SKIP() << "SciPy is not installed: the comparison with gaussian_filter1d is skipped";
    if (status == -1)
        GTEST_SKIP() << "python3 is not installed: the comparison with gaussian_filter1d is skipped";
    ASSERT_EQ(status, 0);
    CSSM ssm;
    ssm.ApplyGausianFilter_Float21(in.data(), out.data(), N);
    std::ifstream result(output);
    for (int i = 0; i < N; ++i) {
        double expected = 0.0;
        // Also fails when the script wrote fewer than N values.
        ASSERT_TRUE(result >> expected) << i;
        // Relative to the signal's scale (single precision sums).
        ASSERT_NEAR(out[size_t(i)] / 4000.0, expected / 4000.0, 1e-5) << i;
    }
}

TEST(PeakTest, BandCases)
{
    struct Case {
        const char* what;
        float low, high;
        std::vector<std::pair<int, float>> lit;  // pixel, smoothed value (rest 0)
        float wavelength;
        int index;  // expected index; the preset 7777 when untouched
        float value;
    };
    // Both band limits are inclusive, and stronger light just outside must not win: at 481 nm a
    // value of 50 loses to a value of 1 at 450 nm. Of two equal maxima the lower pixel is
    // reported.
    const Case cases[] = {
        {"maximum at two pixels: the lower", 500, 560, {{210, 9.0f}, {230, 9.0f}}, 510.0f, 210, 9.0f},
        {"420.0 belongs to blue", 420, 480, {{120, 5.0f}, {119, 8.0f}}, 420.0f, 120, 5.0f},
        {"480.0 belongs to blue", 420, 480, {{180, 5.0f}}, 480.0f, 180, 5.0f},
        {"481.0 does not", 420, 480, {{181, 50.0f}, {150, 1.0f}}, 450.0f, 150, 1.0f},
        {"green band is pixels 200-260", 500, 560, {{199, 9.0f}, {261, 9.0f}, {260, 2.0f}}, 560.0f, 260, 2.0f},
        {"red band is pixels 320-380", 620, 680, {{319, 9.0f}, {381, 9.0f}, {320, 3.0f}}, 620.0f, 320, 3.0f},
    };
    for (const auto& c : cases) {
        CSSM ssm;
        Table300PlusP(ssm);
        std::vector<float> smoothed(N, 0.0f);
        for (const auto& [pixel, value] : c.lit)
            smoothed[size_t(pixel)] = value;
        // 7777 lies outside the spectrum, so an index that was never written cannot pass for a
        // result.
        int index = 7777;
        float value = 0.0f;
        // FindPeak returns the wavelength and fills index and value by reference, so this call has
        // to precede the two checks after it. For the green case pixel 260 gives 300 + 260 = 560
        // nm.
        EXPECT_EQ(ssm.FindPeak(c.low, c.high, smoothed.data(), index, value), c.wavelength) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
    }
}

TEST(PeakTest, NoPointInTheBandLeavesMinusOneAndTheIndex)
{
    CSSM ssm;
    Table300PlusP(ssm);
    // The table ends at 2347 nm, so the first band holds no point. In the other two the band has
    // points, but neither -1 nor NaN is greater than -1, so none is accepted as a maximum.
    struct {
        const char* what;
        float low, high, level;
    } cases[] = {
        {"band outside the table", 3000, 3100, 10.0f},
        {"every value at -1 or below", 420, 480, -1.0f},
        {"NaN values", 420, 480, std::nanf("")},
    };
    for (const auto& c : cases) {
        std::vector<float> smoothed(N, c.level);
        int index = 7777;
        float value = 0.0f;
        EXPECT_EQ(ssm.FindPeak(c.low, c.high, smoothed.data(), index, value), -1.0f) << c.what;
        // A caller must look at the returned -1 to learn that nothing was found, because the index
        // keeps its former content.
        EXPECT_EQ(index, 7777) << c.what;
        EXPECT_EQ(value, -1.0f) << c.what;
    }
}

TEST(PeakTest, FlatSpectrumGivesEachBandsFirstPointAndItsBase)
{
    CSSM ssm;
    Table300PlusP(ssm);
    // Before FindPeaks has run, the peaks of a new CSSM already read -1, the same value as for a
    // band without a peak.
    EXPECT_EQ(ssm.m_fPeakWavelength[kRed], -1.0f);
    EXPECT_EQ(ssm.m_fPeakWavelength[kGreen], -1.0f);
    EXPECT_EQ(ssm.m_fPeakWavelength[kBlue], -1.0f);
    for (int p = 0; p < N; ++p)
        ssm.m_pIntensities[p] = 700.0f;
    ssm.FindPeaks();
    // With all values equal the first pixel of each band wins: 420, 500 and 620 nm are pixels 120,
    // 200 and 320.
    EXPECT_EQ(ssm.m_nPeakIndex[kBlue], 120);
    EXPECT_EQ(ssm.m_nPeakIndex[kGreen], 200);
    EXPECT_EQ(ssm.m_nPeakIndex[kRed], 320);
    EXPECT_EQ(ssm.m_fPeakWavelength[kBlue], 420.0f);
    EXPECT_EQ(ssm.m_fPeakWavelength[kGreen], 500.0f);
    EXPECT_EQ(ssm.m_fPeakWavelength[kRed], 620.0f);
    EXPECT_NEAR(ssm.m_fBaseLevel, 700.0f, 0.01f);
}

TEST(PeakTest, BaseLevelIsTheSmoothedTail)
{
    // A step inside the tail: the smoothed mean differs from the raw one
    // only where the Gaussian reaches across the step at 1844.
    CSSM ssm;
    Table300PlusP(ssm);
    // The raw tail is all zero, so a base level taken from unsmoothed values would be 0. Smoothing
    // carries light across the step: pixel 1844 gets about 450, pixel 1854 none, and the mean over
    // the tail is about 7.6.
    for (int p = 0; p < N; ++p)
        ssm.m_pIntensities[p] = p < kBaseFirstPixel ? 1000.0f : 0.0f;
    ssm.FindPeaks();
    std::vector<float> smoothed(N);
    ssm.ApplyGausianFilter_Float21(ssm.m_pIntensities.get(), smoothed.data(), N);
    double sum = 0.0;
    for (int p = kBaseFirstPixel; p < N; ++p)
        sum += smoothed[size_t(p)];
    // 204 is the number of tail pixels, 2048 - 1844.
    EXPECT_NEAR(ssm.m_fBaseLevel, sum / 204.0, 1e-3);
    // Half the step's spread lands inside the tail.
    EXPECT_GT(ssm.m_fBaseLevel, 1.0f);
}

class SsmFileTest : public ::testing::Test {
protected:
    plat::testing::TempRoot m_root;
};

TEST_F(SsmFileTest, FileIsByteExact)
{
    CSSM ssm;
    Table300PlusP(ssm);
    for (int p = 0; p < N; ++p)
        ssm.m_pIntensities[p] = float(p) * 0.5f;
    // The first two points are set by hand to cover what the regular ones do not: rounding to two
    // decimals, a negative intensity and a wavelength with more decimals than are written.
    ssm.m_pWavelengths[0] = 5.0f;
    ssm.m_pIntensities[0] = 123.456f;
    ssm.m_pWavelengths[1] = 1234.5678f;
    ssm.m_pIntensities[1] = -3.0f;
    const std::string path = m_root.path() + "/S1_RGB.SSM";
    // Save must replace an existing file; appending to it would leave this text in front.
    WriteFile(path, "an older file, longer than nothing");
    ssm.Save(path);

    std::string expected = "Version 1\r\n5.00 \t123.46\r\n1234.57 \t-3.00\r\n";
    // The remaining lines are built from whole numbers, independent of how Save formats a float: p
    // = 5 gives "305.00", a space, a tab and "2.50".
    for (int p = 2; p < N; ++p) {
        char line[64];
        std::snprintf(line, sizeof line, "%d.00 \t%d.%s\r\n", 300 + p, p / 2, p % 2 ? "50" : "00");
        expected += line;
    }
    const std::string written = ReadFile(path);
    EXPECT_EQ(written, expected);
    size_t lines = 0;
    for (const char c : written)
        lines += c == '\n';
    // One version line and 2048 points.
    EXPECT_EQ(lines, 2049u);
}

TEST_F(SsmFileTest, PythonReaderReadsItBack)
{
    CSSM ssm;
    Table300PlusP(ssm);
    // A fraction of 0.25 is exact in binary and fits two decimals, so the file loses nothing and
    // the sum can be held to 1e-6.
    for (int p = 0; p < N; ++p)
        ssm.m_pIntensities[p] = float(p % 100) + 0.25f;
    const std::string path = m_root.path() + "/S2_Red.SSM";
    const std::string summary = m_root.path() + "/summary.txt";
    ssm.Save(path);
    const int status = RunPython("ssm_reader.py", {path, summary});
    if (status == -1)
        GTEST_SKIP() << "python3 is not installed: the .SSM reader is skipped";
    ASSERT_EQ(status, 0);
    std::ifstream in(summary);
    int count = 0;
    double firstWl = 0, lastWl = 0, sumIntensity = 0;
    // The summary holds the count, the first and last wavelength and the sum of the intensities,
    // in this order.
    ASSERT_TRUE(in >> count >> firstWl >> lastWl >> sumIntensity);
    EXPECT_EQ(count, N);
    EXPECT_DOUBLE_EQ(firstWl, 300.0);
    EXPECT_DOUBLE_EQ(lastWl, 2347.0);
    double expected = 0;
    for (int p = 0; p < N; ++p)
        expected += std::round((double(p % 100) + 0.25) * 100.0) / 100.0;
    EXPECT_NEAR(sumIntensity, expected, 1e-6);
}

TEST_F(SsmFileTest, FileThatCannotBeWrittenIsSkippedQuietly)
{
    // Created before the Save calls so that a notice from either of them would be recorded.
    plat::testing::NotifyRecorder notices;
    // A missing folder, and a "folder" that is a file (no rights bits, so
    // it holds also for root).
    const std::string notAFolder = m_root.path() + "/plain";
    WriteFile(notAFolder, "x");
    CSSM ssm;
    ssm.Save(notAFolder + "/S3_Blue.SSM");
    ssm.Save(m_root.path() + "/missing/S3_Blue.SSM");
    EXPECT_EQ(ReadFile(notAFolder), "x");
    // Save does not create the folder it is given.
    EXPECT_FALSE(std::filesystem::exists(m_root.path() + "/missing"));
    EXPECT_TRUE(notices.shown().empty());
}

}  // namespace
}  // namespace qln::checkbench
