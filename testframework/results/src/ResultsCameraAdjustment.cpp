#include "results/ResultsCameraAdjustment.h"

#include <algorithm>
#include <iterator>

CResultsCameraAdjustment::CResultsCameraAdjustment()
    : m_iCameraCount(0), m_dSpare{-1e9, -1e9}, m_bCameraTestingRequested(false) {
    std::fill(std::begin(m_bWidthExceeded), std::end(m_bWidthExceeded), true);
    std::fill(std::begin(m_dWidthDeviation), std::end(m_dWidthDeviation), 1e9);
    std::fill(std::begin(m_bCenterExceeded), std::end(m_bCenterExceeded), true);
    std::fill(std::begin(m_dCenterDeviation), std::end(m_dCenterDeviation), 1e9);
    std::fill(std::begin(m_bTiltExceeded), std::end(m_bTiltExceeded), true);
    std::fill(std::begin(m_dTilt), std::end(m_dTilt), 1e9);
    std::fill(std::begin(m_bOapAlignmentDone), std::end(m_bOapAlignmentDone), false);
    std::fill(std::begin(m_bOapAlignmentFailed), std::end(m_bOapAlignmentFailed), false);
    std::fill(std::begin(m_iOapStatus), std::end(m_iOapStatus), 0);
    std::fill(std::begin(m_iEndState), std::end(m_iEndState), -1);
    std::fill(std::begin(m_dOvershoot), std::end(m_dOvershoot), -1.0);
    std::fill(std::begin(m_dUndershoot), std::end(m_dUndershoot), -1.0);
    std::fill(std::begin(m_dForwardAfterRun), std::end(m_dForwardAfterRun), -1e9);
    std::fill(std::begin(m_dReverseAfterRun), std::end(m_dReverseAfterRun), -1e9);
    std::fill(std::begin(m_iForwardResponse_msec), std::end(m_iForwardResponse_msec), -1);
    std::fill(std::begin(m_iReverseResponse_msec), std::end(m_iReverseResponse_msec), -1);
    std::fill(std::begin(m_dStartValue), std::end(m_dStartValue), -1e9);
    std::fill(std::begin(m_dEndValue), std::end(m_dEndValue), -1e9);
    for (bool* flags : {m_bOvershootPassed, m_bUndershootPassed, m_bForwardAfterRunPassed, m_bReverseAfterRunPassed,
                        m_bForwardResponsePassed, m_bReverseResponsePassed, m_bEndValuePassed}) {
        std::fill(flags, flags + kCameras, true);
    }
}
