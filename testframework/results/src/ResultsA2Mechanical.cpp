// The result records of the A2 CIS position adjustment and the mechanical
// tests of the outside plug-ins.
#include "results/ResultsA2Mechanical.h"

#include <algorithm>

CResults_A2CISPositionAdjustment::CResults_A2CISPositionAdjustment() { CResults_A2CISPositionAdjustment::Reset(); }

void CResults_A2CISPositionAdjustment::Reset() {
    CResults_Base::Reset();
    m_iUnitCount = kMaxUnits;
    m_vecFocusValue.clear();
    m_vecLowerLimit.clear();
    m_vecUpperLimit.clear();
    m_vecFailed.clear();
    std::fill(std::begin(m_bApproved), std::end(m_bApproved), false);
    std::fill(std::begin(m_bApprovedAfterRecheck), std::end(m_bApprovedAfterRecheck), false);
}

CResults_GridScalingTest::CResults_GridScalingTest() { CResults_GridScalingTest::Reset(); }

void CResults_GridScalingTest::Reset() {
    CResults_Base::Reset();
    m_dXAxisMax = m_dXAxisMin = m_dXAxisAVG = kNotFilled;
    m_dYAxisMax = m_dYAxisMin = m_dYAxisAVG = kNotFilled;
    m_dY1AxisDeviation = m_dY2AxisDeviation = m_dYAxisY1Y2Deviation = m_dLineCurvature = kNotFilled;
    m_iXAxisMaxIndex = m_iXAxisMinIndex = m_iYAxisMaxIndex = m_iYAxisMinIndex = -1;
}

void CA2XAxisSubTest::Clear() {
    delete[] m_pPeaks;
    m_pPeaks = nullptr;
    m_iPeakCount = 0;
    m_iReserved = 0;
    m_dMaxAbsPeak = -1.0;
    m_dPeakLimit = -1.0;
    m_bColour = false;
    m_iSubTestNumber = 1;
    m_dAveragePeak = -1.0;
}

void CA2SegmentSubTest::Clear() {
    delete[] m_pValues;
    delete[] m_pLimits;
    m_pValues = nullptr;
    m_pLimits = nullptr;
    m_iSegmentCount = -1;
    m_iReserved = -1;
    m_bColour = false;
    m_iSubTestNumber = -1;
}

CResults_CombinedA2VibrationTest::CResults_CombinedA2VibrationTest() { ResetAll(); }

void CResults_CombinedA2VibrationTest::Reset() {
    CResults_Base::Reset();
    m_iYAxisCount = 0;
    m_iReserved244 = 2;
    m_iXAxisCount = 0;
    m_iXAxisEntries = kEntries;
    m_iSlantLineCount = 0;
}

void CResults_CombinedA2VibrationTest::ResetAll() {
    CResults_CombinedA2VibrationTest::Reset();
    for (auto& entry : m_YAxis)
        entry.Clear();
    for (auto& entry : m_XAxis)
        entry.Clear();
    for (auto& entry : m_SlantLine)
        entry.Clear();
}

CResults_A2VibrationTest::CResults_A2VibrationTest() { CResults_A2VibrationTest::Reset(); }

void CResults_A2VibrationTest::Reset() {
    CResults_Base::Reset();
    m_iXAxisCount = 0;
    m_iXAxisEntries = kEntries;
}

CResults_A2StarTest::CResults_A2StarTest() : m_iReserved12(0) { CResults_A2StarTest::Reset(); }

void CResults_A2StarTest::Reset() {
    CResults_Base::Reset();
    m_iSubTestCount = 0;
}
