// The records of the A2 CIS position adjustment and the vibration and star
// tests: a reset through the base pointer (as the item calls it) brings back
// each record's reset values, and an entry cleared, or destroyed with its
// record, frees the arrays a plug-in allocated (the leak checker tells).
#include <gtest/gtest.h>

#include <memory>

#include "results/ResultsA2Mechanical.h"

namespace {

TEST(A2MechanicalRecords, ResetThroughTheBaseRestoresTheCountsAndKeepsTheEntries) {
    CResults_CombinedA2VibrationTest combined;
    combined.m_iResult = 7;
    combined.m_iYAxisCount = 3;
    combined.m_iReserved244 = 0;
    combined.m_iXAxisCount = 2;
    combined.m_iXAxisEntries = 0;
    combined.m_iSlantLineCount = 1;
    combined.m_XAxis[0].m_iPeakCount = 2;
    combined.m_XAxis[0].m_pPeaks = new double[2]{0.1, 0.2};
    static_cast<CResults_Base&>(combined).Reset();
    EXPECT_EQ(combined.m_iResult, 0);
    EXPECT_EQ(combined.m_iYAxisCount, 0);
    EXPECT_EQ(combined.m_iReserved244, 2);
    EXPECT_EQ(combined.m_iXAxisCount, 0);
    EXPECT_EQ(combined.m_iXAxisEntries, 4);
    EXPECT_EQ(combined.m_iSlantLineCount, 0);
    EXPECT_EQ(combined.m_XAxis[0].m_iPeakCount, 2) << "Reset leaves the entries";
    combined.ResetAll();
    EXPECT_EQ(combined.m_XAxis[0].m_pPeaks, nullptr);
    EXPECT_EQ(combined.m_XAxis[0].m_iPeakCount, 0);
    EXPECT_EQ(combined.m_XAxis[0].m_iSubTestNumber, 1);

    CResults_A2CISPositionAdjustment cis;
    cis.m_iUnitCount = 2;
    cis.m_vecFocusValue = {1, 2};
    cis.m_vecFailed = {true};
    cis.m_bApproved[7] = true;
    static_cast<CResults_Base&>(cis).Reset();
    EXPECT_EQ(cis.m_iUnitCount, 8);
    EXPECT_TRUE(cis.m_vecFocusValue.empty());
    EXPECT_TRUE(cis.m_vecFailed.empty());
    EXPECT_FALSE(cis.m_bApproved[7]);

    CResults_A2StarTest star;
    star.m_iSubTestCount = 4;
    static_cast<CResults_Base&>(star).Reset();
    EXPECT_EQ(star.m_iSubTestCount, 0);
}

TEST(A2MechanicalRecords, EntriesFreeThePlugInsArrays) {
    CA2SegmentSubTest segments;
    segments.m_iSegmentCount = 3;
    segments.m_pValues = new double[3]{1, 2, 3};
    segments.m_pLimits = new double[3]{1, 1, 1};
    segments.m_iSubTestNumber = 4;
    segments.Clear();
    EXPECT_EQ(segments.m_pValues, nullptr);
    EXPECT_EQ(segments.m_pLimits, nullptr);
    EXPECT_EQ(segments.m_iSegmentCount, -1);
    EXPECT_EQ(segments.m_iSubTestNumber, -1);

    // Destroyed through the base pointer, as the task does.
    std::unique_ptr<CResults_Base> vibration = std::make_unique<CResults_A2VibrationTest>();
    auto& v = static_cast<CResults_A2VibrationTest&>(*vibration);
    v.m_XAxis[3].m_iPeakCount = 1;
    v.m_XAxis[3].m_pPeaks = new double[1]{0.5};
    std::unique_ptr<CResults_Base> star = std::make_unique<CResults_A2StarTest>();
    static_cast<CResults_A2StarTest&>(*star).m_SubTest[0].m_pValues = new double[5]{};
    vibration.reset();
    star.reset();
}

TEST(A2MechanicalRecords, FreshRecordsHoldTheirResetValues) {
    const CResults_GridScalingTest grid;
    EXPECT_EQ(grid.m_dXAxisMax, -1e9);
    EXPECT_EQ(grid.m_iYAxisMinIndex, -1);
    EXPECT_EQ(grid.m_dLineCurvature, -1e9);
    const CA2YAxisEntry y;
    EXPECT_EQ(y.m_iResolution, -1);
    EXPECT_EQ(y.m_dWorstAverageSpikeGB, -1e9);
    EXPECT_EQ(y.m_iAverageSpikeCountGB, -1);
    const CResults_A2VibrationTest v;
    EXPECT_EQ(v.m_iXAxisEntries, 4);
    EXPECT_EQ(v.m_XAxis[2].m_dPeakLimit, -1.0);
    EXPECT_EQ(v.m_XAxis[2].m_pPeaks, nullptr);
}

}  // namespace
