/*
 * Checks the camera adjustment record at three points: after construction, after a reset through
 * its base, and after a copy. Each test builds its own record, so they share no state and may run
 * in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "results/ResultsCameraAdjustment.h"

namespace {

TEST(ResultsCameraAdjustment, ConstructionLeavesEveryCameraUnset) {
    const CResultsCameraAdjustment r;
    EXPECT_EQ(r.m_iResult, 0);
    EXPECT_EQ(r.m_iCameraCount, 0);
    EXPECT_DOUBLE_EQ(r.m_dSpare[0], -1e9);
    EXPECT_DOUBLE_EQ(r.m_dSpare[1], -1e9);
    EXPECT_FALSE(r.m_bCameraTestingRequested);
    for (int c = 0; c < CResultsCameraAdjustment::kCameras; ++c) {
        SCOPED_TRACE(c);
        // An unmeasured camera starts as exceeded, with deviations of 1e9, while the passed flags
        // checked further down start as true. A passed flag alone therefore does not show that a
        // camera was measured.
        EXPECT_TRUE(r.m_bWidthExceeded[c] && r.m_bCenterExceeded[c] && r.m_bTiltExceeded[c]);
        EXPECT_DOUBLE_EQ(r.m_dWidthDeviation[c], 1e9);
        EXPECT_DOUBLE_EQ(r.m_dCenterDeviation[c], 1e9);
        EXPECT_DOUBLE_EQ(r.m_dTilt[c], 1e9);
        EXPECT_FALSE(r.m_bOapAlignmentDone[c] || r.m_bOapAlignmentFailed[c]);
        EXPECT_EQ(r.m_iOapStatus[c], 0);
        EXPECT_EQ(r.m_iEndState[c], -1);
        EXPECT_DOUBLE_EQ(r.m_dOvershoot[c], -1.0);
        EXPECT_DOUBLE_EQ(r.m_dUndershoot[c], -1.0);
        EXPECT_DOUBLE_EQ(r.m_dForwardAfterRun[c], -1e9);
        EXPECT_DOUBLE_EQ(r.m_dReverseAfterRun[c], -1e9);
        EXPECT_EQ(r.m_iForwardResponse_msec[c], -1);
        EXPECT_EQ(r.m_iReverseResponse_msec[c], -1);
        EXPECT_DOUBLE_EQ(r.m_dStartValue[c], -1e9);
        EXPECT_DOUBLE_EQ(r.m_dEndValue[c], -1e9);
        EXPECT_TRUE(r.m_bOvershootPassed[c] && r.m_bUndershootPassed[c] && r.m_bForwardAfterRunPassed[c] &&
                    r.m_bReverseAfterRunPassed[c] && r.m_bForwardResponsePassed[c] &&
                    r.m_bReverseResponsePassed[c] && r.m_bEndValuePassed[c]);
    }
}

// The reset that hosts call through the base clears the result code and
// nothing else: the measured values stay for the host to read.
TEST(ResultsCameraAdjustment, ResetThroughTheBaseClearsOnlyTheResultCode) {
    CResultsCameraAdjustment r;
    r.m_iResult = 77;
    r.m_iCameraCount = 3;
    r.m_dOvershoot[2] = 4.5;
    // Fresh records hold true here and 0 cameras, so a reset that rebuilt the whole record would
    // fail the checks below.
    r.m_bEndValuePassed[7] = false;
    CResults_Base& base = r;
    base.Reset();
    EXPECT_EQ(r.m_iResult, 0);
    EXPECT_EQ(r.m_iCameraCount, 3);
    EXPECT_DOUBLE_EQ(r.m_dOvershoot[2], 4.5);
    EXPECT_FALSE(r.m_bEndValuePassed[7]);
}

// A task owns its record through the base; a copy is independent.
TEST(ResultsCameraAdjustment, OwnedThroughTheBaseAndCopiedByValue) {
    std::vector<std::unique_ptr<CResults_Base>> owned;
    owned.push_back(std::make_unique<CResultsCameraAdjustment>());
    // The unchecked downcast holds because the only element was made as this type; the reference
    // dies with owned.clear().
    auto& first = static_cast<CResultsCameraAdjustment&>(*owned.front());
    first.m_dTilt[0] = 0.25;
    CResultsCameraAdjustment copy = first;
    copy.m_dTilt[0] = 9.0;
    EXPECT_DOUBLE_EQ(first.m_dTilt[0], 0.25);
    // Destroys the original through its base pointer, so first must not be used from here on.
    // Reading the copy afterwards shows that it does not depend on the original's lifetime.
    owned.clear();
    EXPECT_DOUBLE_EQ(copy.m_dTilt[0], 9.0);
}

}  // namespace
