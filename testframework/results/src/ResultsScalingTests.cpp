#include "results/ResultsScalingTests.h"

#include <algorithm>
#include <iterator>

namespace {

template <class T, std::size_t N, class V>
void Fill(T (&values)[N], V value) {
    std::fill(std::begin(values), std::end(values), static_cast<T>(value));
}

}  // namespace

CResults_YcmScalingTest::CResults_YcmScalingTest()
    : m_bHasResults(false),
      m_iFirstArea(0),
      m_iLastArea(0),
      m_Reserved32{},
      m_Reserved240{},
      m_dReserved376{},
      m_iReserved520{},
      m_dUsedYScalingPercent(0.0),
      m_iNumOfCmLines(1),
      m_dReserved768{},
      m_dScanLineDeviation(0.0),
      m_dTopBridgeDeviation(-999.9),
      m_dCarriageDeviation(-999.9),
      m_bScanLineDeviationFailed(true),
      m_bTopBridgeDeviationFailed(true),
      m_bCarriageDeviationFailed(true),
      m_dReserved816(0.0),
      m_dBackgroundGapMm(999.9),
      m_bBackgroundGapFailed(true) {
    // An area the item never reached reads as failed.
    Fill(m_bAreaFailed, true);
    Fill(m_dDeviationLowPixels, 0.0);
    Fill(m_dDeviationHighPixels, 0.0);
    Fill(m_dDeviationLowPercent, 0.0);
    Fill(m_dDeviationHighPercent, 0.0);
    Fill(m_dCalculatedYScaleCorrectionPercent, 0.0);
    Fill(m_bFocusCheckPassed, false);
    Fill(m_iSavedYScaleCorrection, kYScaleNotSaved);
}

CResults_MediaMovementTest::CResults_MediaMovementTest()
    : m_bHasResults(false),
      m_iFirstStitchArea(0),
      m_iLastStitchArea(0),
      m_Reserved32{},
      m_Reserved432{},
      m_Reserved568{},
      m_dReserved584{},
      m_bCorrectOffset(true),
      m_bZoomView(true),
      m_dScanYScalingPercent(0.0),
      m_dEnteredYScalingPercent(0.0),
      m_dCalculationYScalingPercent(0.0),
      m_iNumOfTickLines(1),
      m_dReserved768{} {
    Fill(m_bStitchFailed, true);
    Fill(m_dDeviationLowMm, 0.0);
    Fill(m_dDeviationHighMm, 0.0);
    Fill(m_iSavedYScaleCorrection, kYScaleNotSaved);
}
