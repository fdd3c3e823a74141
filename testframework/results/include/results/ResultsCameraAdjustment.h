// The results of the camera adjustment: filled by the camera adjustment
// dialogs and the camera alignment tool, read by the host's camera adjustment
// task. It travels inside the camera adjustment settings record, so its field
// order and widths are shared with plug-ins built apart from the host.
// Per-camera arrays have one entry per camera A to H.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/ResultsBase.h"

class CResultsCameraAdjustment : public CResults_Base {
public:
    static constexpr int kCameras = 8;

    // Every per-camera result unset: limits exceeded, deviations 1e9,
    // measured values -1.0 or -1e9, pass flags set.
    CResultsCameraAdjustment();

    // Number of cameras the results cover.
    int32_t m_iCameraCount;
    // The OAP run's K-plate end-line means: [0] left, [1] right.
    double m_dSpare[2];
    // "Do camera testing" when set, else "Align only".
    bool m_bCameraTestingRequested;
    bool m_bWidthExceeded[kCameras];
    double m_dWidthDeviation[kCameras];
    bool m_bCenterExceeded[kCameras];
    double m_dCenterDeviation[kCameras];
    bool m_bTiltExceeded[kCameras];
    // Measured only with a floating OAP.
    double m_dTilt[kCameras];
    bool m_bOapAlignmentDone[kCameras];
    bool m_bOapAlignmentFailed[kCameras];
    // 1 not valid, 2 valid, anything else not checked.
    int32_t m_iOapStatus[kCameras];
    int32_t m_iEndState[kCameras];
    // Negative: not measured.
    double m_dOvershoot[kCameras];
    double m_dUndershoot[kCameras];
    double m_dForwardAfterRun[kCameras];
    double m_dReverseAfterRun[kCameras];
    int32_t m_iForwardResponse_msec[kCameras];
    int32_t m_iReverseResponse_msec[kCameras];
    double m_dStartValue[kCameras];
    double m_dEndValue[kCameras];
    bool m_bOvershootPassed[kCameras];
    bool m_bUndershootPassed[kCameras];
    bool m_bForwardAfterRunPassed[kCameras];
    bool m_bReverseAfterRunPassed[kCameras];
    bool m_bForwardResponsePassed[kCameras];
    bool m_bReverseResponsePassed[kCameras];
    bool m_bEndValuePassed[kCameras];
};

// The shared layout on a 64-bit host (GCC and Clang put a derived class's
// first field into the base's tail padding, as the plug-ins expect).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(void*) == 8 && sizeof(bool) == 1, "the shared layout is that of a 64-bit host");
static_assert(offsetof(CResults_Base, m_iResult) == 8);
static_assert(offsetof(CResultsCameraAdjustment, m_iCameraCount) == 12);
static_assert(offsetof(CResultsCameraAdjustment, m_dSpare) == 16);
static_assert(offsetof(CResultsCameraAdjustment, m_bCameraTestingRequested) == 32);
static_assert(offsetof(CResultsCameraAdjustment, m_bWidthExceeded) == 33);
static_assert(offsetof(CResultsCameraAdjustment, m_dWidthDeviation) == 48);
static_assert(offsetof(CResultsCameraAdjustment, m_bCenterExceeded) == 112);
static_assert(offsetof(CResultsCameraAdjustment, m_dCenterDeviation) == 120);
static_assert(offsetof(CResultsCameraAdjustment, m_bTiltExceeded) == 184);
static_assert(offsetof(CResultsCameraAdjustment, m_dTilt) == 192);
static_assert(offsetof(CResultsCameraAdjustment, m_bOapAlignmentDone) == 256);
static_assert(offsetof(CResultsCameraAdjustment, m_bOapAlignmentFailed) == 264);
static_assert(offsetof(CResultsCameraAdjustment, m_iOapStatus) == 272);
static_assert(offsetof(CResultsCameraAdjustment, m_iEndState) == 304);
static_assert(offsetof(CResultsCameraAdjustment, m_dOvershoot) == 336);
static_assert(offsetof(CResultsCameraAdjustment, m_dUndershoot) == 400);
static_assert(offsetof(CResultsCameraAdjustment, m_dForwardAfterRun) == 464);
static_assert(offsetof(CResultsCameraAdjustment, m_dReverseAfterRun) == 528);
static_assert(offsetof(CResultsCameraAdjustment, m_iForwardResponse_msec) == 592);
static_assert(offsetof(CResultsCameraAdjustment, m_iReverseResponse_msec) == 624);
static_assert(offsetof(CResultsCameraAdjustment, m_dStartValue) == 656);
static_assert(offsetof(CResultsCameraAdjustment, m_dEndValue) == 720);
static_assert(offsetof(CResultsCameraAdjustment, m_bOvershootPassed) == 784);
static_assert(offsetof(CResultsCameraAdjustment, m_bEndValuePassed) == 832);
static_assert(sizeof(CResultsCameraAdjustment) == 840);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
