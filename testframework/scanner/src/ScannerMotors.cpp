// CScanner: the camera motors of scanners with adjustable cameras (SEND data
// type 248). Each command names the camera in its first byte; the object
// keeps what it last asked of every motor in m_CameraMotorState.
#include <algorithm>
#include <cstdlib>

#include "ScannerInternal.h"
#include "scanner/CScanner.h"

using namespace scannerimpl;

namespace {

constexpr int kMotorType = 248;
constexpr int kMoveQualifier = 0;
constexpr int kForwardQualifier = 1;
constexpr int kBackwardQualifier = 2;
constexpr int kStopQualifier = 3;

constexpr int kStateFailed = 0;
constexpr int kStateForward = 1;
constexpr int kStateBackward = 2;
constexpr int kStateStopped = 3;
constexpr int kStateMovedForward = 17;
constexpr int kStateMovedBackward = 18;

// The largest distance one move command carries; longer ways are stepped.
constexpr int kMaxSingleMove = 1000;
// Running motors stop on their own unless their command is repeated.
constexpr int64_t kRefreshAfterMs = 1000;
constexpr int kMotorCount = 8;

bool IsMotorCamera(int camera) { return camera >= 0 && camera < kMotorCount; }

}  // namespace

int CScanner::GetCameraMotorState(int camera) const
{
    return IsMotorCamera(camera) ? m_CameraMotorState[camera] : -1;
}

int CScanner::SendCameraMotor(int qualifier, const uint8_t* data, int length)
{
    // The library takes a non-const buffer but only sends from it.
    uint8_t record[5] = {};
    for (int i = 0; i < length && i < 5; ++i)
        record[i] = data[i];
    return ScanFwd_Send(m_hScanner, record, length, kMotorType, qualifier);
}

// Runs or stops a motor: the state is set first and falls to "failed" when
// the scanner refuses the command.
int CScanner::SetCameraMotorState(int camera, int qualifier)
{
    if (!IsMotorCamera(camera))
        return m_ErrorNo = kCameraIndexTooBig;
    m_CameraMotorState[camera] = qualifier == kForwardQualifier    ? kStateForward
                                 : qualifier == kBackwardQualifier ? kStateBackward
                                                                   : kStateStopped;
    const uint8_t record[2] = {static_cast<uint8_t>(camera), 1};
    m_ErrorNo = SendCameraMotor(qualifier, record, 2);
    if (m_ErrorNo != 0) {
        Rule(m_ErrorNo);
        m_CameraMotorState[camera] = kStateFailed;
    }
    return m_ErrorNo;
}

int CScanner::StartCameraMotorForward(int camera) { return SetCameraMotorState(camera, kForwardQualifier); }

int CScanner::StartCameraMotorBackward(int camera) { return SetCameraMotorState(camera, kBackwardQualifier); }

int CScanner::StopCameraMotor(int camera)
{
    if (IsMotorCamera(camera))
        m_ErrorNo = 0;
    return SetCameraMotorState(camera, kStopQualifier);
}

int CScanner::StopAllCameraMotors()
{
    const int cameras = std::min(GetCameraCount(), kMotorCount);
    for (int camera = 0; camera < cameras; ++camera)
        StopCameraMotor(camera);
    return m_ErrorNo;
}

int CScanner::MoveCameraMotor(int camera, int distance)
{
    if (!IsMotorCamera(camera))
        return m_ErrorNo = kCameraIndexTooBig;
    if (std::abs(static_cast<int64_t>(distance)) > kMaxSingleMove)
        return -1;
    m_CameraMotorState[camera] = distance > 0 ? kStateMovedForward : kStateMovedBackward;
    uint8_t record[5] = {static_cast<uint8_t>(camera)};
    PutBE32(record + 1, static_cast<uint32_t>(distance * 1000));
    if (Rule(SendCameraMotor(kMoveQualifier, record, 5)) != 0)
        m_CameraMotorState[camera] = kStateFailed;
    return m_ErrorNo;
}

// Steps of at most 1000 towards the signed distance; every step is sent even
// after a refusal, and the motor's state stays as it was.
int CScanner::MoveCameraMotorInSteps(int camera, int distance)
{
    if (!IsMotorCamera(camera))
        return m_ErrorNo = kCameraIndexTooBig;
    int64_t left = distance;
    while (left != 0) {
        const int64_t step = left > 0 ? std::min<int64_t>(left, kMaxSingleMove) : std::max<int64_t>(left, -kMaxSingleMove);
        uint8_t record[5] = {static_cast<uint8_t>(camera)};
        PutBE32(record + 1, static_cast<uint32_t>(static_cast<int32_t>(step * 1000)));
        m_ErrorNo = SendCameraMotor(kMoveQualifier, record, 5);
        left -= step;
    }
    return m_ErrorNo;
}

int CScanner::MoveCameraMotorForward(int camera, int distance)
{
    return MoveCameraMotorInSteps(camera, static_cast<int>(std::min<int64_t>(std::abs(static_cast<int64_t>(distance)), INT32_MAX)));
}

int CScanner::MoveCameraMotorBackward(int camera, int distance)
{
    return MoveCameraMotorInSteps(camera, -static_cast<int>(std::min<int64_t>(std::abs(static_cast<int64_t>(distance)), INT32_MAX)));
}

uint32_t CScanner::GetMsClock() const { return static_cast<uint32_t>((NowMs() - m_MotorClockStart) & 0x7FFFFFFFu); }

bool CScanner::RefreshCameraMotors()
{
    const int64_t elapsed = static_cast<int64_t>((NowMs() - m_MotorClockStart) & 0x7FFFFFFFu);
    bool sent = false;
    const int cameras = std::min(GetCameraCount(), kMotorCount);
    for (int camera = 0; camera < cameras; ++camera) {
        if (m_MotorFirstRefresh < 0)
            m_MotorFirstRefresh = elapsed;
        if (elapsed <= m_MotorFirstRefresh + kRefreshAfterMs)
            continue;
        const int state = m_CameraMotorState[camera];
        if (state != kStateForward && state != kStateBackward)
            continue;
        const uint8_t record[2] = {static_cast<uint8_t>(camera), 1};
        m_ErrorNo = SendCameraMotor(state == kStateForward ? kForwardQualifier : kBackwardQualifier, record, 2);
        if (m_ErrorNo != 0) {
            Rule(m_ErrorNo);
            m_CameraMotorState[camera] = kStateFailed;
        }
        sent = true;
    }
    return sent;
}
