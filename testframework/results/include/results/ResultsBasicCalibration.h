// The results of the basic calibration: filled by the PC-aided basic
// calibration and the CIS start/stop calibration while they run, written by
// the basic calibration task's report afterwards. Plug-in items built apart
// from the host fill it too, so the order and widths of the fields are fixed
// and checked below.
//
// A use mode is one DPI mode of the scanner (0 to 2); channels are 0 red,
// 1 green, 2 blue, 3 gray; cameras 0 to 7 (A to H); parity 0 odd, 1 even.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/ResultsBase.h"

class CGainOffset;

class CResults_BasicCalibration : public CResults_Base {
public:
    static constexpr int kUseModes = 3;
    static constexpr int kCameras = 8;
    static constexpr int kChannels = 4;
    static constexpr int kParities = 2;
    // Index of the second dimension of the light profile counters.
    static constexpr int kBlackScan = 0;
    static constexpr int kWhiteScan = 1;

    // The levels of one use mode after the analog calibration.
    struct LevelBlock {
        int32_t m_MaxLevel[kCameras][kChannels][kParities];
        int32_t m_MaxLevelRangeLow[kCameras][kChannels][kParities];
        int32_t m_MaxLevelRangeHigh[kCameras][kChannels][kParities];
    };

    // Every value as not measured (the construction runs the reset).
    CResults_BasicCalibration();
    CResults_BasicCalibration(const CResults_BasicCalibration&) = delete;
    CResults_BasicCalibration& operator=(const CResults_BasicCalibration&) = delete;

    // Slot 0: every field back to its initial value; the saved gain/offset
    // copies are released.
    void Reset() override;
    // Deletes the saved gain/offset copies.
    ~CResults_BasicCalibration() override;

    // Takes ownership of a copy of the gain/offset values of a use mode,
    // releasing the one held before; null empties the slot. An index outside
    // 0 to 2 is refused (false) and the copy is deleted.
    bool SetSavedGainOffset(int useMode, CGainOffset* values);

    int32_t m_Resolution[kUseModes];
    // Bit n: camera n failed the light profile level check after the analog
    // calibration; -1: the check was not done.
    int32_t m_iLevelCheckFailedCameras;
    // Patch means; -1.0 when not measured.
    double m_WhitePatchLeft[kUseModes][kCameras][kChannels];
    double m_BlackPatchRight[kUseModes][kCameras][kChannels];
    double m_WhitePatchRight[kUseModes][kCameras][kChannels];
    // One block (max, low, high) per use mode.
    LevelBlock m_Levels[kUseModes];
    // Light profile counters per use mode for the black and the white scan;
    // -1 when not computed.
    int32_t m_iLightProfileScanMissingValue_color[kUseModes][2];
    int32_t m_iLightProfileScanMissingValue_gray[kUseModes][2];
    int32_t m_iLightProfileColorStribesRemoved[kUseModes][2];
    int32_t m_iLightProfileLevelStribesRemoved_color[kUseModes][2];
    int32_t m_iLightProfileLevelStribesRemoved_gray[kUseModes][2];
    int32_t m_iLightProfileCalcedFromNeighbor_color[kUseModes][2];
    // Widest run of values calculated from a neighbour, in pixels.
    int32_t m_iLightProfileCalcedFromNeighborMaxWidth_color[kUseModes][2];
    int32_t m_iLightProfileCalcedFromNeighbor_gray[kUseModes][2];
    int32_t m_iLightProfileCalcedFromNeighborMaxWidth_gray[kUseModes][2];
    int32_t m_iLightProfileSetToUnfiltered_color[kUseModes][2];
    int32_t m_iLightProfileSetToUnfiltered_gray[kUseModes][2];
    // Pixels of the light profile of each use mode; -1 when none.
    int32_t m_iLightProfilePixels[kUseModes];
    int32_t m_iBadWarningCount;
    // Owned copies, null when nothing was saved.
    CGainOffset* m_pSavedGainOffset[kUseModes];
    int32_t m_iOffsetProfileClipped[kUseModes][kChannels];
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(void*) == 8 && sizeof(double) == 8, "the shared layout is that of a 64-bit host");
static_assert(sizeof(CResults_BasicCalibration::LevelBlock) == 768);
static_assert(offsetof(CResults_BasicCalibration, m_iResult) == 8);
static_assert(offsetof(CResults_BasicCalibration, m_Resolution) == 12);
static_assert(offsetof(CResults_BasicCalibration, m_iLevelCheckFailedCameras) == 24);
static_assert(offsetof(CResults_BasicCalibration, m_WhitePatchLeft) == 32);
static_assert(offsetof(CResults_BasicCalibration, m_BlackPatchRight) == 800);
static_assert(offsetof(CResults_BasicCalibration, m_WhitePatchRight) == 1568);
static_assert(offsetof(CResults_BasicCalibration, m_Levels) == 2336);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileScanMissingValue_color) == 4640);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileScanMissingValue_gray) == 4664);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileColorStribesRemoved) == 4688);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileLevelStribesRemoved_color) == 4712);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileLevelStribesRemoved_gray) == 4736);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileCalcedFromNeighbor_color) == 4760);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileCalcedFromNeighborMaxWidth_color) == 4784);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileCalcedFromNeighbor_gray) == 4808);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileCalcedFromNeighborMaxWidth_gray) == 4832);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileSetToUnfiltered_color) == 4856);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfileSetToUnfiltered_gray) == 4880);
static_assert(offsetof(CResults_BasicCalibration, m_iLightProfilePixels) == 4904);
static_assert(offsetof(CResults_BasicCalibration, m_iBadWarningCount) == 4916);
static_assert(offsetof(CResults_BasicCalibration, m_pSavedGainOffset) == 4920);
static_assert(offsetof(CResults_BasicCalibration, m_iOffsetProfileClipped) == 4944);
static_assert(sizeof(CResults_BasicCalibration) == 4992);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
