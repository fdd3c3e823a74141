// The measurement test's rules on their own: the bin decision, the display
// curve and the light table's byte rule.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "checkbench/wavelength/MeasureWavelengthTest.h"

namespace qln::checkbench {
namespace {

// Checks three calculations of the measurement test without a scanner or dialog. FindBin takes the
// peaks from a results record and the limits from the settings, and leaves its choice in both the
// test and the results. MakeDisplayCurve turns intensities into bytes, and ApplyLightLevels fills
// a table of eight bytes per camera. The first two run from tables of named cases. Buffers are
// filled with known bytes beforehand, so a byte that was wrongly written or wrongly left alone
// shows up.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Takes low and high limit side by side for each colour and reorders them, because the record
// holds the three low limits first and then the three high ones.
WavelengthBin Bin(float rLow, float rHigh, float gLow, float gHigh, float bLow, float bHigh, const char* name)
{
    return {rLow, gLow, bLow, rHigh, gHigh, bHigh, name};
}

struct BinCase {
    const char* name;
    std::vector<WavelengthBin> bins;
    // Red, green and blue in nm, the same order as the limits in Bin().
    std::array<float, 3> peaks;
    // Index into bins counted from 0, or -1 when no bin may be chosen.
    int expected;
};

class FindBinTest : public ::testing::TestWithParam<BinCase> {};

TEST_P(FindBinTest, ChoosesTheLastBinHoldingAllThreePeaks)
{
    const BinCase& c = GetParam();
    CMeasureWavelength_Test test;
    CResults_MeasureWavelength results;
    results.Reset();
    // The test takes over ownership of the settings, so the case's bins are copied into a record
    // of their own.
    auto settings = std::make_unique<MeasureWavelengthSettings>();
    settings->Bins = c.bins;
    test.AdoptSettings(std::move(settings));
    test.m_pResults = &results;
    for (int i = 0; i < 3; ++i)
        results.m_fSinglePeak[i] = c.peaks[static_cast<size_t>(i)];
    test.FindBin();
    EXPECT_EQ(test.m_iBinIndex, c.expected);
    EXPECT_EQ(results.m_iBinIndex, c.expected);
    // The name must agree with the index, and -1 must give the fixed text rather than an empty
    // name.
    EXPECT_EQ(results.m_strBin, c.expected < 0 ? std::string("NO BIN") : c.bins[static_cast<size_t>(c.expected)].Name);
}

// kNarrow lies wholly inside kWide, so 630, 525, 455 fits both and shows which one wins, while red
// 638 fits kWide alone. The low limit is exclusive and the high one inclusive: red 620 is refused
// by kWide, red 640 is accepted.
const WavelengthBin kWide = Bin(620, 640, 515, 535, 445, 465, "BIN 1");
const WavelengthBin kNarrow = Bin(625, 635, 520, 530, 450, 460, "BIN 2");

INSTANTIATE_TEST_SUITE_P(Cases, FindBinTest,
                         ::testing::Values(BinCase{"TwoMatchingTheLaterWins", {kWide, kNarrow}, {630, 525, 455}, 1},
                                           BinCase{"LaterNotMatchingKeepsTheEarlier", {kWide, kNarrow}, {638, 525, 455}, 0},
                                           BinCase{"RedAtTheMinimumDoesNotFit", {kWide}, {620, 525, 455}, -1},
                                           BinCase{"RedAtTheMaximumFits", {kWide}, {640, 525, 455}, 0},
                                           BinCase{"BlueAtTheMaximumFits", {kWide}, {630, 525, 465}, 0},
                                           BinCase{"NoPeakFitsNoPositiveBin", {kWide}, {630, -1.0f, 455}, -1},
                                           BinCase{"NaNFitsNoRange", {Bin(kNaN, 700, 0, 700, 0, 700, "N")}, {630, kNaN, 455}, -1},
                                           BinCase{"NaNLimitFitsNothing", {Bin(kNaN, 700, 0, 700, 0, 700, "N")}, {630, 525, 455}, -1},
                                           // Limits of 0 and below: the reader skips such a bin; one built by
                                           // hand is taken as it stands, so a missing peak can fit it.
                                           BinCase{"NonPositiveLimitsTakenAsTheyStand", {Bin(-2, 0, -2, 0, -2, 0, "Z")}, {-1, -1, -1}, 0},
                                           BinCase{"NoBins", {}, {630, 525, 455}, -1}),
                         [](const auto& info) { return info.param.name; });

TEST(FindBin, WithoutAResultsOrSettingsRecordNoBin)
{
    CMeasureWavelength_Test test;
    // A leftover index that must not survive: without a results record FindBin still has to set
    // the test's own index to -1.
    test.m_iBinIndex = 4;
    auto settings = std::make_unique<MeasureWavelengthSettings>();
    settings->Bins = {kWide};
    test.AdoptSettings(std::move(settings));
    test.FindBin();
    EXPECT_EQ(test.m_iBinIndex, -1);

    CResults_MeasureWavelength results;
    results.Reset();
    // The other half: peaks that would fit kWide, but no settings. The stale 3 must become -1 in
    // the results too.
    results.m_iBinIndex = 3;
    for (int i = 0; i < 3; ++i)
        results.m_fSinglePeak[i] = std::array<float, 3>{630, 525, 455}[static_cast<size_t>(i)];
    test.AdoptSettings(nullptr);
    test.m_pResults = &results;
    test.FindBin();
    EXPECT_EQ(test.m_iBinIndex, -1);
    EXPECT_EQ(results.m_iBinIndex, -1);
    EXPECT_EQ(results.m_strBin, "NO BIN");
}

struct CurveCase {
    const char* name;
    float intensity;
    double base;
    int maximum;
    uint8_t expected;
};

class DisplayCurveTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(DisplayCurveTest, ScalesBaseToTenAndMaximumTo250)
{
    const CurveCase& c = GetParam();
    const float in[1] = {c.intensity};
    // Filled with a value that no case expects, so a call that writes nothing fails.
    uint8_t out[1] = {0xEE};
    MakeDisplayCurve(in, c.base, c.maximum, out);
    EXPECT_EQ(out[0], c.expected);
}

// The expected values follow 10 + (intensity - base) * 240 / (maximum - base). For Half that is 10
// + 2000 * 240 / 4000 = 130. Below the base it is 10 - 60 = -50, whose low byte is 206. In the
// flat case it is 10 + 2 * 240 = 490, and 490 - 256 = 234.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayCurveTest,
                         ::testing::Values(CurveCase{"Base", 1000, 1000, 5000, 10},
                                           CurveCase{"Maximum", 5000, 1000, 5000, 250},
                                           CurveCase{"Half", 3000, 1000, 5000, 130},
                                           // cut toward zero: 9.94
                                           CurveCase{"CutTowardZero", 999.75f, 1000, 5000, 9},
                                           // -50: its low byte
                                           CurveCase{"BelowTheBase", 0, 1000, 5000, 206},
                                           // maximum not above the base: divided by 1, 490 -> low byte
                                           CurveCase{"FlatDividesByOne", 1002, 1000, 1000, 234},
                                           CurveCase{"MaximumBelowBase", 1000, 1000, 10, 10},
                                           CurveCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 1000, 5000, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(DisplayCurve, WritesNoMoreThanTheCurveHolds)
{
    std::vector<float> in(3000, 5000.0f);
    // Eight guard bytes lie behind the span handed over; they must still hold 0xAB afterwards.
    std::vector<uint8_t> out(kCurveLength + 8, 0xAB);
    MakeDisplayCurve(in, 1000, 5000, std::span<uint8_t>(out.data(), kCurveLength));
    EXPECT_EQ(out[kCurveLength - 1], 250);
    for (size_t i = kCurveLength; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xAB);
}

TEST(LightLevels, EveryCameraUpToEightGetsTheLevelsAndKeepsBytesSixAndSeven)
{
    // Counts on both sides of the range 0 to 8: -1 must fill nothing, and 9 and 200 must fill
    // eight cameras and no more.
    for (int cameras : {-1, 0, 1, 8, 9, 200}) {
        std::array<uint8_t, kLightTableBytes> table;
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<uint8_t>(0xC0 + i);
        const auto before = table;
        ApplyLightLevels(table, cameras, 90, 300, -1);
        const int filled = std::clamp(cameras, 0, 8);
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 8; ++k) {
                const size_t i = static_cast<size_t>(8 * c + k);
                // In a filled camera the even bytes 0, 2 and 4 become 0 and the odd bytes 1, 3 and
                // 5 take the three levels cut to one byte: 300 - 256 = 44, and -1 gives 255.
                const uint8_t want = c >= filled || k >= 6 ? before[i]
                                     : k % 2 == 0        ? 0
                                     : k == 1            ? 90
                                     : k == 3            ? 44  // 300 as one byte
                                                         : 255;
                EXPECT_EQ(table[i], want) << cameras << " cameras, camera " << c << " byte " << k;
            }
    }
}

}  // namespace
}  // namespace qln::checkbench
