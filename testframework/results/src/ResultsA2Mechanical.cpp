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

CResults_YcmScalingTest::CResults_YcmScalingTest()
    : m_iReserved12(0),
      m_bHasResults(false),
      m_iFirstArea(0),
      m_iLastArea(0),
      m_uReserved32(0),
      m_uReserved240(0),
      m_dReserved376{},
      m_iReserved520{},
      m_dResultingCalculatedYScaleCorrectionPercent(0.0),
      m_bPercentCalculation(false),
      m_bCorrectFor1Pixel(false),
      m_bRelativeCalculation(false),
      m_dUsedYScalingPercent(0.0),
      m_iNumOfCmLines(1),
      m_dReserved768{},
      m_dScanlineDeviationDegrees(0.0),
      m_dTopbridgeDeviationDegrees(-999.9),
      m_dCarriageDeviationDegrees(-999.9),
      m_bScanlineDeviationFailed(true),
      m_bTopbridgeDeviationFailed(true),
      m_bCarriageDeviationFailed(true),
      m_dReserved816(0.0),
      m_dBackgroundGapMm(999.9),
      m_bBackgroundGapFailed(true) {
    std::fill(std::begin(m_bAreaFailed), std::end(m_bAreaFailed), true);
    std::fill(std::begin(m_dDeviationLowerPixels), std::end(m_dDeviationLowerPixels), 0.0);
    std::fill(std::begin(m_dDeviationUpperPixels), std::end(m_dDeviationUpperPixels), 0.0);
    std::fill(std::begin(m_dDeviationLowerPercent), std::end(m_dDeviationLowerPercent), 0.0);
    std::fill(std::begin(m_dDeviationUpperPercent), std::end(m_dDeviationUpperPercent), 0.0);
    std::fill(std::begin(m_dCalculatedYScaleCorrectionPercent), std::end(m_dCalculatedYScaleCorrectionPercent), 0.0);
    std::fill(std::begin(m_bFocusCheckPassed), std::end(m_bFocusCheckPassed), false);
    std::fill(std::begin(m_iSavedYScaleCorrection), std::end(m_iSavedYScaleCorrection), kNotSaved);
}

CResults_YcmScalingTest::~CResults_YcmScalingTest() = default;

CResults_MediaMovementTest::CResults_MediaMovementTest()
    : m_iReserved12(0),
      m_bHasResults(false),
      m_iFirstArea(0),
      m_iLastArea(0),
      m_uReserved32(0),
      m_uReserved432(0),
      m_uReserved568{},
      m_dReserved584{},
      m_bCorrectOffset(true),
      m_bZoomView(true),
      m_dScanYScalingPercent(0.0),
      m_dEnteredYScalingPercent(0.0),
      m_dCalculationYScalingPercent(0.0),
      m_iNumOfTickLines(1),
      m_dReserved768{} {
    std::fill(std::begin(m_bAreaFailed), std::end(m_bAreaFailed), true);
    std::fill(std::begin(m_dDeviationLowerMm), std::end(m_dDeviationLowerMm), 0.0);
    std::fill(std::begin(m_dDeviationUpperMm), std::end(m_dDeviationUpperMm), 0.0);
    std::fill(std::begin(m_iSavedYScaleCorrection), std::end(m_iSavedYScaleCorrection), kNotSaved);
}

CResults_MediaMovementTest::~CResults_MediaMovementTest() = default;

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
