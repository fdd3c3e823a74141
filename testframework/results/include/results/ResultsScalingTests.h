// The results of the Y scaling test over a centimetre pattern and of the
// media movement test, both run by an item of the outside plug-in Gridstep.
// The task allocates one record per entry of its resolution list (seven), the
// item fills them during its run and the task writes them afterwards. The
// plug-in is built apart from the host and reads and writes the records by
// layout (the vectors are those of the common runtime library), so the order
// and widths of the fields are fixed and checked below.
//
// Both records keep the base's Reset: a host that resets a record clears its
// result code only, the measured values stay as the item left them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "results/ResultsBase.h"

// Areas (Y scaling) and stitch areas (media movement) a record has room for.
inline constexpr int kResultAreas = 8;
// A saved Y scale correction slot that holds nothing.
inline constexpr int32_t kYScaleNotSaved = -9999;

class CResults_YcmScalingTest : public CResults_Base {
public:
    // One of the saved Y scale correction slots: the overall one, then the
    // DPI modes 0 to 2.
    static constexpr int kSavedOverall = 0;
    static constexpr int kSavedSlots = 4;

    CResults_YcmScalingTest();

    // The base's result code ends at offset 12; the plug-in's first field
    // sits at 16.
    alignas(8) bool m_bHasResults;
    int32_t m_iFirstArea;
    int32_t m_iLastArea;
    alignas(8) uint8_t m_Reserved32[8];
    // Filled by the item; the writer skips a record whose first area's data
    // is empty.
    std::vector<double> m_AreaData[kResultAreas];
    bool m_bAreaFailed[kResultAreas];
    uint8_t m_Reserved240[8];
    double m_dDeviationLowPixels[kResultAreas];
    double m_dDeviationHighPixels[kResultAreas];
    double m_dReserved376[2];
    double m_dDeviationLowPercent[kResultAreas];
    double m_dDeviationHighPercent[kResultAreas];
    int32_t m_iReserved520[4][kResultAreas];
    double m_dCalculatedYScaleCorrectionPercent[kResultAreas];
    bool m_bFocusCheckPassed[kResultAreas];
    // The four below are what the item calculated with; the construction
    // leaves them at 0 and nothing of the host resets them.
    double m_dResultingCalculatedYScaleCorrectionPercent = 0.0;
    bool m_bPercentCalculation = false;
    bool m_bCorrectFor1Pixel = false;
    bool m_bRelativeCalculation = false;
    double m_dUsedYScalingPercent;
    int32_t m_iNumOfCmLines;
    int32_t m_iSavedYScaleCorrection[kSavedSlots];
    double m_dReserved768[2];
    // Degrees.
    double m_dScanLineDeviation;
    double m_dTopBridgeDeviation;
    double m_dCarriageDeviation;
    bool m_bScanLineDeviationFailed;
    bool m_bTopBridgeDeviationFailed;
    bool m_bCarriageDeviationFailed;
    double m_dReserved816;
    double m_dBackgroundGapMm;
    bool m_bBackgroundGapFailed;
};

class CResults_MediaMovementTest : public CResults_Base {
public:
    static constexpr int kSavedOverall = 0;
    static constexpr int kSavedSlots = 4;

    CResults_MediaMovementTest();

    alignas(8) bool m_bHasResults;
    // Stitch area j lies between cameras 'A'+j and 'A'+j+1.
    int32_t m_iFirstStitchArea;
    int32_t m_iLastStitchArea;
    alignas(8) uint8_t m_Reserved32[8];
    std::vector<double> m_StitchData[kResultAreas];
    std::vector<double> m_StitchData2[kResultAreas];
    bool m_bStitchFailed[kResultAreas];
    uint8_t m_Reserved432[8];
    double m_dDeviationLowMm[kResultAreas];
    double m_dDeviationHighMm[kResultAreas];
    uint8_t m_Reserved568[2][8];
    double m_dReserved584[2][kResultAreas];
    bool m_bCorrectOffset;
    bool m_bZoomView;
    double m_dScanYScalingPercent;
    double m_dEnteredYScalingPercent;
    double m_dCalculationYScalingPercent;
    int32_t m_iNumOfTickLines;
    int32_t m_iSavedYScaleCorrection[kSavedSlots];
    double m_dReserved768[2];
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(std::vector<double>) == 24, "the plug-in's vector is three pointers");
static_assert(offsetof(CResults_YcmScalingTest, m_iResult) == 8);
static_assert(offsetof(CResults_YcmScalingTest, m_bHasResults) == 16);
static_assert(offsetof(CResults_YcmScalingTest, m_iFirstArea) == 20);
static_assert(offsetof(CResults_YcmScalingTest, m_iLastArea) == 24);
static_assert(offsetof(CResults_YcmScalingTest, m_Reserved32) == 32);
static_assert(offsetof(CResults_YcmScalingTest, m_AreaData) == 40);
static_assert(offsetof(CResults_YcmScalingTest, m_bAreaFailed) == 232);
static_assert(offsetof(CResults_YcmScalingTest, m_Reserved240) == 240);
static_assert(offsetof(CResults_YcmScalingTest, m_dDeviationLowPixels) == 248);
static_assert(offsetof(CResults_YcmScalingTest, m_dDeviationHighPixels) == 312);
static_assert(offsetof(CResults_YcmScalingTest, m_dReserved376) == 376);
static_assert(offsetof(CResults_YcmScalingTest, m_dDeviationLowPercent) == 392);
static_assert(offsetof(CResults_YcmScalingTest, m_dDeviationHighPercent) == 456);
static_assert(offsetof(CResults_YcmScalingTest, m_iReserved520) == 520);
static_assert(offsetof(CResults_YcmScalingTest, m_dCalculatedYScaleCorrectionPercent) == 648);
static_assert(offsetof(CResults_YcmScalingTest, m_bFocusCheckPassed) == 712);
static_assert(offsetof(CResults_YcmScalingTest, m_dResultingCalculatedYScaleCorrectionPercent) == 720);
static_assert(offsetof(CResults_YcmScalingTest, m_bPercentCalculation) == 728);
static_assert(offsetof(CResults_YcmScalingTest, m_bCorrectFor1Pixel) == 729);
static_assert(offsetof(CResults_YcmScalingTest, m_bRelativeCalculation) == 730);
static_assert(offsetof(CResults_YcmScalingTest, m_dUsedYScalingPercent) == 736);
static_assert(offsetof(CResults_YcmScalingTest, m_iNumOfCmLines) == 744);
static_assert(offsetof(CResults_YcmScalingTest, m_iSavedYScaleCorrection) == 748);
static_assert(offsetof(CResults_YcmScalingTest, m_dReserved768) == 768);
static_assert(offsetof(CResults_YcmScalingTest, m_dScanLineDeviation) == 784);
static_assert(offsetof(CResults_YcmScalingTest, m_dTopBridgeDeviation) == 792);
static_assert(offsetof(CResults_YcmScalingTest, m_dCarriageDeviation) == 800);
static_assert(offsetof(CResults_YcmScalingTest, m_bScanLineDeviationFailed) == 808);
static_assert(offsetof(CResults_YcmScalingTest, m_bTopBridgeDeviationFailed) == 809);
static_assert(offsetof(CResults_YcmScalingTest, m_bCarriageDeviationFailed) == 810);
static_assert(offsetof(CResults_YcmScalingTest, m_dReserved816) == 816);
static_assert(offsetof(CResults_YcmScalingTest, m_dBackgroundGapMm) == 824);
static_assert(offsetof(CResults_YcmScalingTest, m_bBackgroundGapFailed) == 832);
static_assert(sizeof(CResults_YcmScalingTest) == 840);

static_assert(offsetof(CResults_MediaMovementTest, m_bHasResults) == 16);
static_assert(offsetof(CResults_MediaMovementTest, m_iFirstStitchArea) == 20);
static_assert(offsetof(CResults_MediaMovementTest, m_iLastStitchArea) == 24);
static_assert(offsetof(CResults_MediaMovementTest, m_Reserved32) == 32);
static_assert(offsetof(CResults_MediaMovementTest, m_StitchData) == 40);
static_assert(offsetof(CResults_MediaMovementTest, m_StitchData2) == 232);
static_assert(offsetof(CResults_MediaMovementTest, m_bStitchFailed) == 424);
static_assert(offsetof(CResults_MediaMovementTest, m_Reserved432) == 432);
static_assert(offsetof(CResults_MediaMovementTest, m_dDeviationLowMm) == 440);
static_assert(offsetof(CResults_MediaMovementTest, m_dDeviationHighMm) == 504);
static_assert(offsetof(CResults_MediaMovementTest, m_Reserved568) == 568);
static_assert(offsetof(CResults_MediaMovementTest, m_dReserved584) == 584);
static_assert(offsetof(CResults_MediaMovementTest, m_bCorrectOffset) == 712);
static_assert(offsetof(CResults_MediaMovementTest, m_bZoomView) == 713);
static_assert(offsetof(CResults_MediaMovementTest, m_dScanYScalingPercent) == 720);
static_assert(offsetof(CResults_MediaMovementTest, m_dEnteredYScalingPercent) == 728);
static_assert(offsetof(CResults_MediaMovementTest, m_dCalculationYScalingPercent) == 736);
static_assert(offsetof(CResults_MediaMovementTest, m_iNumOfTickLines) == 744);
static_assert(offsetof(CResults_MediaMovementTest, m_iSavedYScaleCorrection) == 748);
static_assert(offsetof(CResults_MediaMovementTest, m_dReserved768) == 768);
static_assert(sizeof(CResults_MediaMovementTest) == 784);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
