// The result records of the A2 CIS position adjustment and of the mechanical
// tests that outside plug-ins run for the worker: grid scaling, Y scaling
// over a centimetre pattern, media movement, the A2 vibration tests, the
// X-axis displacement test and the star test. The task creates a record,
// the plug-in item fills it by layout (or through this header) and the task
// writes its result lines from it afterwards.
//
// Shared by layout with plug-ins built apart, checked below for a 64-bit
// host: a vector is the C++ library's 24-byte vector, a growable array of
// bits a std::vector<bool>; both sides use the same C++ runtime, so the
// plug-in may grow the vectors and may allocate the entries' peak and
// segment arrays with new double[], which the worker frees with delete[]
// when the entry is cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "results/ResultsBase.h"
// The Y scaling and media movement records live beside the scaling tests'.
#include "results/ResultsScalingTests.h"

// Focus values of the CIS units: with U units the first U x 6 entries are the
// first measurement (unit after unit; Left then Right; Red, Green, Blue),
// the next U x 6 the recheck in the same order. The three value arrays share
// one index; the failed flags hold one bit per first-measurement entry.
// The adjustment item calls the arrays its now, minimum and maximum values
// and its recheck failed bits.
class CResults_A2CISPositionAdjustment : public CResults_Base {
public:
    static constexpr int kMaxUnits = 8;
    static constexpr int kValuesPerUnit = 6;
    static constexpr int32_t kNotMeasured = -1;

    CResults_A2CISPositionAdjustment();
    // Code 0, 8 units, the arrays empty, no unit approved.
    void Reset() override;

    int32_t m_iUnitCount;
    std::vector<int32_t> m_vecFocusValue;
    std::vector<int32_t> m_vecLowerLimit;
    std::vector<int32_t> m_vecUpperLimit;
    std::vector<bool> m_vecFailed;
    bool m_bApproved[kMaxUnits];
    bool m_bApprovedAfterRecheck[kMaxUnits];
};

// -1e9 in a double and -1 in an index: not filled by the item.
class CResults_GridScalingTest : public CResults_Base {
public:
    static constexpr double kNotFilled = -1e9;

    CResults_GridScalingTest();
    // Code 0, every double -1e9, every index -1.
    void Reset() override;

    double m_dXAxisMax;
    double m_dXAxisMin;
    int32_t m_iXAxisMaxIndex;
    int32_t m_iXAxisMinIndex;
    double m_dXAxisAVG;
    double m_dYAxisMax;
    double m_dYAxisMin;
    int32_t m_iYAxisMaxIndex;
    int32_t m_iYAxisMinIndex;
    double m_dYAxisAVG;
    double m_dY1AxisDeviation;
    double m_dY2AxisDeviation;
    double m_dYAxisY1Y2Deviation;
    double m_dLineCurvature;
};

// One X-axis sub-test of a vibration run. The peak array is the entry's:
// Clear frees it with delete[].
struct CA2XAxisSubTest {
    CA2XAxisSubTest() = default;
    CA2XAxisSubTest(const CA2XAxisSubTest&) = delete;
    CA2XAxisSubTest& operator=(const CA2XAxisSubTest&) = delete;
    ~CA2XAxisSubTest() { Clear(); }
    // Frees the peaks, back to the values below.
    void Clear();

    int32_t m_iPeakCount = 0;
    int32_t m_iReserved = 0;
    double* m_pPeaks = nullptr;
    double m_dMaxAbsPeak = -1.0;
    double m_dPeakLimit = -1.0;
    bool m_bColour = false;
    int32_t m_iSubTestNumber = 1;
    double m_dAveragePeak = -1.0;
};

// A segment sub-test (slant lines, star). Both arrays are the entry's.
struct CA2SegmentSubTest {
    CA2SegmentSubTest() = default;
    CA2SegmentSubTest(const CA2SegmentSubTest&) = delete;
    CA2SegmentSubTest& operator=(const CA2SegmentSubTest&) = delete;
    ~CA2SegmentSubTest() { Clear(); }
    void Clear();

    int32_t m_iSegmentCount = -1;
    int32_t m_iReserved = -1;
    double* m_pValues = nullptr;
    double* m_pLimits = nullptr;
    bool m_bColour = false;
    int32_t m_iSubTestNumber = -1;
};

// The Y-axis values of one resolution of the combined test.
struct CA2YAxisEntry {
    void Clear() { *this = CA2YAxisEntry(); }

    int32_t m_iResolution = -1;
    int32_t m_iReserved = 0;
    double m_dWorstSpikeRG = -1e9;
    double m_dWorstSpikeGB = -1e9;
    double m_dWorstAverageSpikeRG = -1e9;
    double m_dWorstAverageSpikeGB = -1e9;
    int32_t m_iSpikeCountRG = -1;
    int32_t m_iSpikeCountGB = -1;
    int32_t m_iAverageSpikeCountRG = -1;
    int32_t m_iAverageSpikeCountGB = -1;
};

class CResults_CombinedA2VibrationTest : public CResults_Base {
public:
    static constexpr int kEntries = 4;

    CResults_CombinedA2VibrationTest();
    // Code 0, the three counts 0, the two fixed words 2 and 4; the entries
    // keep what they hold.
    void Reset() override;
    // Reset, and every entry cleared (arrays freed).
    void ResetAll();

    CA2YAxisEntry m_YAxis[kEntries];
    int32_t m_iYAxisCount;
    int32_t m_iReserved244;
    int32_t m_iXAxisCount;
    int32_t m_iXAxisEntries;
    CA2XAxisSubTest m_XAxis[kEntries];
    int32_t m_iSlantLineCount;
    CA2SegmentSubTest m_SlantLine[kEntries];
};

// The vibration and the X-axis displacement test. Every value vector is to
// hold at least as many entries as the resolution vector.
class CResults_A2VibrationTest : public CResults_Base {
public:
    static constexpr int kEntries = 4;

    CResults_A2VibrationTest();
    // Code 0, X-axis count 0, entry word 4.
    void Reset() override;

    std::vector<int32_t> m_vecResolution;
    std::vector<double> m_vecWorstSpikeRG;
    std::vector<double> m_vecWorstSpikeGB;
    std::vector<double> m_vecWorstAverageSpikeRG;
    std::vector<double> m_vecWorstAverageSpikeGB;
    std::vector<int32_t> m_vecSpikeCountRG;
    std::vector<int32_t> m_vecSpikeCountGB;
    std::vector<int32_t> m_vecAverageSpikeCountRG;
    std::vector<int32_t> m_vecAverageSpikeCountGB;
    int32_t m_iXAxisCount;
    int32_t m_iXAxisEntries;
    CA2XAxisSubTest m_XAxis[kEntries];
};

class CResults_A2StarTest : public CResults_Base {
public:
    static constexpr int kEntries = 4;

    CResults_A2StarTest();
    // Code 0, count 0.
    void Reset() override;

    // Keeps the count off the base's tail.
    int32_t m_iReserved12;
    int32_t m_iSubTestCount;
    CA2SegmentSubTest m_SubTest[kEntries];
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(void*) == 8 && sizeof(bool) == 1 && sizeof(std::vector<double>) == 24 &&
                  sizeof(std::vector<int32_t>) == 24,
              "the records are laid out for a 64-bit host");
static_assert(offsetof(CResults_A2CISPositionAdjustment, m_iUnitCount) == 12);
static_assert(offsetof(CResults_A2CISPositionAdjustment, m_vecFocusValue) == 16);
static_assert(offsetof(CResults_A2CISPositionAdjustment, m_vecLowerLimit) == 40);
static_assert(offsetof(CResults_A2CISPositionAdjustment, m_vecUpperLimit) == 64);
static_assert(offsetof(CResults_A2CISPositionAdjustment, m_vecFailed) == 88);
static_assert(offsetof(CResults_A2CISPositionAdjustment, m_bApproved) == 88 + sizeof(std::vector<bool>));
static_assert(offsetof(CResults_A2CISPositionAdjustment, m_bApprovedAfterRecheck) == 96 + sizeof(std::vector<bool>));

static_assert(offsetof(CResults_GridScalingTest, m_dXAxisMax) == 16);
static_assert(offsetof(CResults_GridScalingTest, m_dXAxisMin) == 24);
static_assert(offsetof(CResults_GridScalingTest, m_iXAxisMaxIndex) == 32);
static_assert(offsetof(CResults_GridScalingTest, m_iXAxisMinIndex) == 36);
static_assert(offsetof(CResults_GridScalingTest, m_dXAxisAVG) == 40);
static_assert(offsetof(CResults_GridScalingTest, m_dYAxisMax) == 48);
static_assert(offsetof(CResults_GridScalingTest, m_dYAxisMin) == 56);
static_assert(offsetof(CResults_GridScalingTest, m_iYAxisMaxIndex) == 64);
static_assert(offsetof(CResults_GridScalingTest, m_iYAxisMinIndex) == 68);
static_assert(offsetof(CResults_GridScalingTest, m_dYAxisAVG) == 72);
static_assert(offsetof(CResults_GridScalingTest, m_dY1AxisDeviation) == 80);
static_assert(offsetof(CResults_GridScalingTest, m_dY2AxisDeviation) == 88);
static_assert(offsetof(CResults_GridScalingTest, m_dYAxisY1Y2Deviation) == 96);
static_assert(offsetof(CResults_GridScalingTest, m_dLineCurvature) == 104);
static_assert(sizeof(CResults_GridScalingTest) == 112);

static_assert(offsetof(CA2XAxisSubTest, m_iPeakCount) == 0);
static_assert(offsetof(CA2XAxisSubTest, m_pPeaks) == 8);
static_assert(offsetof(CA2XAxisSubTest, m_dMaxAbsPeak) == 16);
static_assert(offsetof(CA2XAxisSubTest, m_dPeakLimit) == 24);
static_assert(offsetof(CA2XAxisSubTest, m_bColour) == 32);
static_assert(offsetof(CA2XAxisSubTest, m_iSubTestNumber) == 36);
static_assert(offsetof(CA2XAxisSubTest, m_dAveragePeak) == 40);
static_assert(sizeof(CA2XAxisSubTest) == 48);
static_assert(offsetof(CA2SegmentSubTest, m_iSegmentCount) == 0);
static_assert(offsetof(CA2SegmentSubTest, m_pValues) == 8);
static_assert(offsetof(CA2SegmentSubTest, m_pLimits) == 16);
static_assert(offsetof(CA2SegmentSubTest, m_bColour) == 24);
static_assert(offsetof(CA2SegmentSubTest, m_iSubTestNumber) == 28);
static_assert(sizeof(CA2SegmentSubTest) == 32);
static_assert(offsetof(CA2YAxisEntry, m_iResolution) == 0);
static_assert(offsetof(CA2YAxisEntry, m_dWorstSpikeRG) == 8);
static_assert(offsetof(CA2YAxisEntry, m_dWorstSpikeGB) == 16);
static_assert(offsetof(CA2YAxisEntry, m_dWorstAverageSpikeRG) == 24);
static_assert(offsetof(CA2YAxisEntry, m_dWorstAverageSpikeGB) == 32);
static_assert(offsetof(CA2YAxisEntry, m_iSpikeCountRG) == 40);
static_assert(offsetof(CA2YAxisEntry, m_iSpikeCountGB) == 44);
static_assert(offsetof(CA2YAxisEntry, m_iAverageSpikeCountRG) == 48);
static_assert(offsetof(CA2YAxisEntry, m_iAverageSpikeCountGB) == 52);
static_assert(sizeof(CA2YAxisEntry) == 56);

static_assert(offsetof(CResults_CombinedA2VibrationTest, m_YAxis) == 16);
static_assert(offsetof(CResults_CombinedA2VibrationTest, m_iYAxisCount) == 240);
static_assert(offsetof(CResults_CombinedA2VibrationTest, m_iReserved244) == 244);
static_assert(offsetof(CResults_CombinedA2VibrationTest, m_iXAxisCount) == 248);
static_assert(offsetof(CResults_CombinedA2VibrationTest, m_iXAxisEntries) == 252);
static_assert(offsetof(CResults_CombinedA2VibrationTest, m_XAxis) == 256);
static_assert(offsetof(CResults_CombinedA2VibrationTest, m_iSlantLineCount) == 448);
static_assert(offsetof(CResults_CombinedA2VibrationTest, m_SlantLine) == 456);
static_assert(sizeof(CResults_CombinedA2VibrationTest) == 584);

static_assert(offsetof(CResults_A2VibrationTest, m_vecResolution) == 16);
static_assert(offsetof(CResults_A2VibrationTest, m_vecWorstSpikeRG) == 40);
static_assert(offsetof(CResults_A2VibrationTest, m_vecWorstSpikeGB) == 64);
static_assert(offsetof(CResults_A2VibrationTest, m_vecWorstAverageSpikeRG) == 88);
static_assert(offsetof(CResults_A2VibrationTest, m_vecWorstAverageSpikeGB) == 112);
static_assert(offsetof(CResults_A2VibrationTest, m_vecSpikeCountRG) == 136);
static_assert(offsetof(CResults_A2VibrationTest, m_vecSpikeCountGB) == 160);
static_assert(offsetof(CResults_A2VibrationTest, m_vecAverageSpikeCountRG) == 184);
static_assert(offsetof(CResults_A2VibrationTest, m_vecAverageSpikeCountGB) == 208);
static_assert(offsetof(CResults_A2VibrationTest, m_iXAxisCount) == 232);
static_assert(offsetof(CResults_A2VibrationTest, m_iXAxisEntries) == 236);
static_assert(offsetof(CResults_A2VibrationTest, m_XAxis) == 240);
static_assert(sizeof(CResults_A2VibrationTest) == 432);

static_assert(offsetof(CResults_A2StarTest, m_iSubTestCount) == 16);
static_assert(offsetof(CResults_A2StarTest, m_SubTest) == 24);
static_assert(sizeof(CResults_A2StarTest) == 152);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
