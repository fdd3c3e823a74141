// The OAP motor runs of the three-camera analysis: the older families drive
// each camera's motor until the middle group's height crosses zero; the
// newer ones run a programme per camera that aligns it and, on request,
// tests its motor against the settings' limits. Also the synthetic X-pattern
// test picture.
#include <algorithm>
#include <cmath>
#include <string>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "cameraalignment/C3X.h"
#include "environment/StandardFolders.h"
#include "fidello/TaskParamRecords.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "results/ResultsCameraAdjustment.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"

using qln::camalign::Format;

namespace {

constexpr int kMotorDataType = 248;
constexpr int kRunForward = 1;
constexpr int kRunBackward = 2;
// Marks a value not measured. The after-run and end values may be negative in earnest, so the
// limit check looks for anything below -1e8 instead of below 0.
constexpr double kUnset = -1e9;

// Counters and directions kept for the whole process, so they outlive a single C3X object and are
// shared by all of them.
struct ProcessState {
    int countdown = 30;
    int failures = 0;
    bool forward[8] = {};
};

ProcessState& State()
{
    static ProcessState s;
    return s;
}

char Letter(int camera) { return static_cast<char>('A' + camera); }

}  // namespace

int& MotorCountdown() { return State().countdown; }
int& StabilityFailureCounter() { return State().failures; }
bool* OapStartedForward() { return State().forward; }
void ResetOapProcessState() { State() = ProcessState{}; }

// ---- the response record's clock ----

int32_t CCameraOapResponse::Rel() const
{
    // Milliseconds since RestartClock, masked to 31 bits so that the result is not negative. Start
    // 0xFFFFFFF0 is kept as 0x7FFFFFF0 plus the top bit; at tick 0x00000010 the difference is
    // 0x80000010 - 0x7FFFFFF0 = 32, right across the wrap.
    return static_cast<int32_t>(((plat::TickCount() ^ m_dwHighBit) - m_dwStartTick) & 0x7FFFFFFFu);
}

void CCameraOapResponse::RestartClock()
{
    // The tick is read once, so both stored parts belong to the same moment.
    const uint32_t tick = plat::TickCount();
    m_dwHighBit = tick & 0x80000000u;
    m_dwStartTick = tick ^ m_dwHighBit;
}

// ---- limits ----

void C3X::CheckOapResponseLimits(int camera, CResultsCameraAdjustment& r,
                                 const qln::worker::CameraAdjustmentParamRecord& s)
{
    if (camera < 0 || camera >= 8)
        return;
    const int c = camera;
    // A flag passes when the amount is within its limit and was measured at all. Overshoot,
    // undershoot and the response times use -1 for not measured; without the test below 0, that -1
    // would pass a limit of 2 by its absolute value.
    r.m_bOvershootPassed[c] = !(std::fabs(r.m_dOvershoot[c]) > s.CameraMotorMaxOvershootLimit || r.m_dOvershoot[c] < 0);
    r.m_bUndershootPassed[c] =
        !(std::fabs(r.m_dUndershoot[c]) > s.CameraMotorMaxUndershootLimit || r.m_dUndershoot[c] < 0);
    r.m_bForwardAfterRunPassed[c] =
        !(std::fabs(r.m_dForwardAfterRun[c]) > s.CameraMotorForwardAfterRunLimit || r.m_dForwardAfterRun[c] < -1e8);
    r.m_bReverseAfterRunPassed[c] =
        !(std::fabs(r.m_dReverseAfterRun[c]) > s.CameraMotorReverseAfterRunLimit || r.m_dReverseAfterRun[c] < -1e8);
    r.m_bForwardResponsePassed[c] = !(std::abs(r.m_iForwardResponse_msec[c]) > s.CameraMotorForwardResponseLimit_msec ||
                                      r.m_iForwardResponse_msec[c] < 0);
    r.m_bReverseResponsePassed[c] = !(std::abs(r.m_iReverseResponse_msec[c]) > s.CameraMotorReverseResponseLimit_msec ||
                                      r.m_iReverseResponse_msec[c] < 0);
    r.m_bEndValuePassed[c] = !(std::fabs(r.m_dEndValue[c]) > s.CameraOapAlignmentEndLimit || r.m_dEndValue[c] < -1e8);
}

namespace {

bool AnyLimitFailed(const CResultsCameraAdjustment& r, int c)
{
    return !r.m_bOvershootPassed[c] || !r.m_bUndershootPassed[c] || !r.m_bForwardAfterRunPassed[c] ||
           !r.m_bReverseAfterRunPassed[c] || !r.m_bForwardResponsePassed[c] || !r.m_bReverseResponsePassed[c] ||
           !r.m_bEndValuePassed[c];
}

void ClearPassFlags(CResultsCameraAdjustment& r, int c)
{
    r.m_bOvershootPassed[c] = r.m_bUndershootPassed[c] = r.m_bForwardAfterRunPassed[c] =
        r.m_bReverseAfterRunPassed[c] = r.m_bForwardResponsePassed[c] = r.m_bReverseResponsePassed[c] =
            r.m_bEndValuePassed[c] = false;
}

}  // namespace

// ---- one camera's programme ----

bool C3X::CameraOapResponse(CCameraOapResponse& o, int camera, CScanner& scanner, bool start)
{
    // One call per analysis advances the camera's programme. m_iStep counts down; a call either
    // waits, or enters the next step once the motor stands, and then watches a running motor. The
    // result is true while steps remain, and a failure ends the programme by setting m_iStep to 0.
    if (camera < 0 || camera >= 8)
        return false;
    auto* settings = m_ptrSettingsCameraAdjustment;
    if (!settings) {
        if (start)
            Log_Msg(Format("CameraOapResponse %c, no settings record", Letter(camera)));
        return false;
    }
    CResultsCameraAdjustment& res = settings->Results;
    const int c = camera;
    const char L = Letter(c);
    o.m_Height.Add(m_X.m_dYH[c][X3_MIDDEL]);
    // The decisions below use this mean over the recent heights, not the single new one, so one
    // stray analysis hardly moves the motor's stop.
    const double I = o.m_Height.GetMean();
    const bool missing = m_eError[c][X3_MIDDEL] == ERROR_3X_X_NOT_FOUND;
    const bool testing = res.m_bCameraTestingRequested;
    const double maxTest = settings->VerticalCameraAlignmentMaxTestPosition;

    if (start) {
        o.m_pResult = &res;
        // One more than the first step, because entering a step decrements first: testing begins
        // with 17, aligning with 7.
        o.m_iStep = testing ? 18 : 8;
        o.m_iStepStart = 0;
        o.m_iWait = 0;
        res.m_bOapAlignmentDone[c] = false;
        res.m_bOapAlignmentFailed[c] = false;
        res.m_iOapStatus[c] = 0;
        res.m_iEndState[c] = o.m_iStep;
        ClearPassFlags(res, c);
        res.m_dStartValue[c] = kUnset;
        res.m_dEndValue[c] = kUnset;
        o.RestartClock();
    } else if (!o.m_pResult) {
        // finish() clears m_pResult, so a camera that is done stays out while the other cameras
        // still run.
        return false;
    }
    const int32_t rel = o.Rel();

    auto stopMotor = [&] {
        // The stop height is taken only from a running motor. The after-run values are measured
        // against it later, and a second stop must not replace it.
        if (m_bOapMotorRunning[c])
            o.m_dStopValue = I;
        scanner.StopCameraMotor(c);
        m_bOapMotorRunning[c] = false;
    };
    auto finish = [&] {
        res.m_dEndValue[c] = o.m_Height.GetMean();
        Log_Msg(Format("CameraOapResponse %c, EndValue, %.2f", L, res.m_dEndValue[c]));
        o.m_iStep = 0;
        CheckOapResponseLimits(c, res, *settings);
        // Aligning measures only the end value; the motor's criteria are
        // measured, and so count, only when the camera is tested.
        if (testing ? AnyLimitFailed(res, c) : !res.m_bEndValuePassed[c])
            res.m_bOapAlignmentFailed[c] = true;
        scanner.StopCameraMotor(c);
        m_bOapMotorRunning[c] = false;
        o.m_pResult = nullptr;
        return false;
    };
    // Starts the motor towards m_dTarget, which the step has to set beforehand. The direction
    // follows from the height: above the target it runs backward, otherwise forward. A missing
    // pattern or an earlier failure ends the programme instead of starting a motor that could not
    // be watched.
    auto run = [&](int step) {
        o.m_iSeconds = 0;
        o.m_SecondSamples.Init(90);
        o.m_dRunStart = I;
        if (missing || res.m_bOapAlignmentFailed[c]) {
            m_bOapMotorRunning[c] = false;
            Log_Msg(Format("CameraOapResponse %c, failed start motor request state %d", L, step));
            o.m_iStep = 0;
            res.m_bOapAlignmentFailed[c] = true;
            if (missing)
                res.m_iOapStatus[c] = 1;
            return;
        }
        o.m_bBackward = I > o.m_dTarget;
        m_bOapMotorRunning[c] = true;
        if (o.m_bBackward)
            scanner.StartCameraMotorBackward(c);
        else
            scanner.StartCameraMotorForward(c);
    };
    auto startValue = [&] {
        // Keeps the first height, so a later step cannot overwrite the value from before the
        // alignment.
        if (res.m_dStartValue[c] == kUnset) {
            res.m_dStartValue[c] = I;
            Log_Msg(Format("CameraOapResponse %c, StartValue, %.2f", L, I));
        }
    };

    // With a wait of 0 this still holds the step until the clock has moved on by at least a
    // millisecond.
    if (!start && rel <= o.m_iStepStart + o.m_iWait) {
        // The pattern wait ends early once 25 analyses in a row saw the
        // pattern; the other waits run their time.
        if (o.m_iPatternCountdown != 0) {
            // One analysis without the pattern starts the count of 25 again.
            o.m_iPatternCountdown = missing ? 25 : o.m_iPatternCountdown - 1;
            if (o.m_iPatternCountdown == 0)
                o.m_iWait = 0;
        }
    } else if (start || !m_bOapMotorRunning[c]) {
        o.m_iStepStart = rel;
        o.m_iWait = 0;
        o.m_iLastSecond = rel;
        // Cleared on entering a step, so a response not seen in its own run cannot be timed in a
        // later one. Steps 5 and 3 set their flag after this.
        o.m_bForwardResponsePending = false;
        o.m_bReverseResponsePending = false;
        const int n = --o.m_iStep;
        res.m_iEndState[c] = n;
        // The align-only programme runs the steps 7 .. 1; testing runs 17 .. 1.
        const int common = testing ? n - 10 : n;
        // Gives the pattern up to 3 seconds to show steadily before a motor may move.
        if (common == 7) {
            o.m_iPatternCountdown = 25;
            o.m_iWait = 3000;
        } else if (common == 6) {
            // A count left over means that the pattern was not seen 25 times in a row in the time
            // given. Status 1 stands for that, status 2 for a pattern found.
            if (o.m_iPatternCountdown != 0) {
                o.m_iStep = 0;
                res.m_iOapStatus[c] = 1;
                res.m_bOapAlignmentFailed[c] = true;
                res.m_bOapAlignmentDone[c] = false;
            } else {
                res.m_iOapStatus[c] = 2;
            }
        } else if (common == 5) {
            // Aligning first goes to 2.0 and later to 0; testing first goes to 2.0 below the
            // highest test position.
            o.m_dTarget = testing ? maxTest - 2.0 : 2.0;
            startValue();
            run(n);
        } else if (!testing) {
            switch (n) {
            case 4:
            case 2:
                o.m_iWait = 1000;
                break;
            case 3:
                o.m_dTarget = 0.0;
                run(n);
                break;
            case 1:
                res.m_bOapAlignmentDone[c] = true;
                return finish();
            default:
                // A failure leaves step 0; if the camera is called again while others still run,
                // the count goes to -1 and ends here with the end value recorded and the motor
                // stopped.
                return finish();
            }
        } else {
            // Limits the test travel to 5.0 on either side of zero, or to the test position if
            // that is smaller.
            const double reach = std::min(std::fabs(maxTest), 5.0);
            switch (n) {
            case 14:
            case 12:
            case 10:
            case 8:
                o.m_iWait = 1000;
                break;
            case 13:
                // The measurements begin here; whatever the approach run of step 15 left in them
                // is discarded.
                res.m_dOvershoot[c] = -1.0;
                res.m_dUndershoot[c] = -1.0;
                res.m_dForwardAfterRun[c] = kUnset;
                res.m_dReverseAfterRun[c] = kUnset;
                res.m_dEndValue[c] = kUnset;
                res.m_iForwardResponse_msec[c] = -1;
                res.m_iReverseResponse_msec[c] = -1;
                // At least 2.0 above both zero and the present height, so this run goes forward
                // wherever the camera stands.
                o.m_dTarget = std::max(I, 0.0) + 2.0;
                run(n);
                break;
            case 11:
                o.m_dTarget = -reach;
                run(n);
                break;
            case 9:
                o.m_dTarget = reach;
                run(n);
                break;
            case 7:
                o.m_dTarget = 0.0;
                run(n);
                break;
            case 6:
            case 4:
            case 2:
                // These waits let the motor run out after its stop. The steps after 6 and 4 take
                // the height reached by then as the after-run; the wait of step 2 lets the end
                // value settle.
                o.m_iWait = 5000;
                break;
            case 5:
                // After the backward run of step 7: stopped at -0.1 and settled at -0.4 gives an
                // after-run of 0.3.
                res.m_dReverseAfterRun[c] = o.m_dStopValue - I;
                o.m_dTarget = std::max(I, 0.0) + 2.0;
                o.m_bForwardResponsePending = true;
                run(n);
                break;
            case 3:
                // The forward counterpart, with the sign turned so that travel beyond the stop
                // counts as positive again.
                res.m_dForwardAfterRun[c] = I - o.m_dStopValue;
                o.m_dTarget = 0.0;
                o.m_bReverseResponsePending = true;
                run(n);
                break;
            case 1:
                res.m_bOapAlignmentDone[c] = true;
                return finish();
            default:
                return finish();
            }
        }
    }

    // Watching a running motor.
    bool newSecond = false;
    // Counts intervals of just over a second while analyses come in at their own pace; a longer
    // gap counts once.
    if (rel > o.m_iLastSecond + 1000) {
        ++o.m_iSeconds;
        o.m_iLastSecond = rel;
        newSecond = true;
    }
    if (m_bOapMotorRunning[c]) {
        const int n = o.m_iStep;
        if (missing) {
            Log_Msg(Format("CameraOapResponse %c, failed stopping motor due to missing OAP pattern state %d", L, n));
            o.m_iStep = 0;
            res.m_bOapAlignmentFailed[c] = true;
            res.m_iOapStatus[c] = 1;
            stopMotor();
        } else {
            bool stopped = false;
            if (newSecond) {
                // The earliest stop is at count 91, when 90 earlier samples of this run have been
                // added. Both extremes within 0.5 of the present height mean that the motor is not
                // moving the camera.
                if (o.m_iSeconds > 90 && std::fabs(I - o.m_SecondSamples.GetMax()) <= 0.5 &&
                    std::fabs(I - o.m_SecondSamples.GetMin()) <= 0.5) {
                    Log_Msg(Format("CameraOapResponse %c, stopping motor due to no movement detected state %d", L, n));
                    o.m_iStep = 0;
                    res.m_bOapAlignmentFailed[c] = true;
                    stopMotor();
                    stopped = true;
                }
                // Added after the check, so the present height is compared with earlier ones and
                // not with itself.
                o.m_SecondSamples.Add(I);
            }
            if (!stopped) {
                if (o.m_bBackward) {
                    // Movement against the commanded direction: in a backward run the largest rise
                    // above the starting height, in a forward run below the largest drop under it.
                    res.m_dOvershoot[c] = std::max(res.m_dOvershoot[c], I - o.m_dRunStart);
                    // The response time runs from the start of the step, which is also the motor's
                    // start, to the first analysis more than 0.5 away from the starting height.
                    if (o.m_bReverseResponsePending && o.m_dRunStart - I > 0.5) {
                        res.m_iReverseResponse_msec[c] = rel - o.m_iStepStart;
                        o.m_bReverseResponsePending = false;
                    }
                    if (I < o.m_dTarget)
                        stopMotor();
                } else {
                    res.m_dUndershoot[c] = std::max(res.m_dUndershoot[c], o.m_dRunStart - I);
                    if (o.m_bForwardResponsePending && I - o.m_dRunStart > 0.5) {
                        res.m_iForwardResponse_msec[c] = rel - o.m_iStepStart;
                        o.m_bForwardResponsePending = false;
                    }
                    if (I > o.m_dTarget)
                        stopMotor();
                }
            }
        }
    }

    // Repeated on every call that gets here, so the pass flags follow the measurements while the
    // programme still runs.
    CheckOapResponseLimits(c, res, *settings);
    Log_Msg(Format("CameraOapResponse %c, state, %d, motor, %d, %d, tick, %u, %u, %d, target, %.2f, %.2f, %.2f, cur, "
                   "%.2f, %.2f, over, %.2f, under, %.2f, fwd rsp %d, %d, rev rsp %d, %d, ",
                   L, o.m_iStep, o.m_bBackward ? 1 : 0, m_bOapMotorRunning[c] ? 1 : 0, static_cast<unsigned>(rel),
                   static_cast<unsigned>(o.m_iLastSecond), o.m_iSeconds, o.m_dTarget, o.m_dRunStart, o.m_dStopValue, I,
                   o.m_Height.GetMean(), res.m_dOvershoot[c], res.m_dUndershoot[c],
                   o.m_bForwardResponsePending ? 1 : 0, res.m_iForwardResponse_msec[c],
                   o.m_bReverseResponsePending ? 1 : 0, res.m_iReverseResponse_msec[c]));
    return o.m_iStep > 0;
}

// ---- the runs ----

void C3X::MeasureOapResponses(CContScan& scan, bool start)
{
    // Advances each selected camera by one call and keeps m_bOapMeasuring set while at least one
    // has steps left. The warning is considered once all have ended.
    m_bOapMeasuring = false;
    CScanner* scanner = scan.m_ptrScanner;
    if (!scanner)
        return;
    const int cameras = std::clamp(scanner->GetCameraCount(), 0, 8);
    for (int c = 0; c < cameras; ++c) {
        if (m_bSingleCamera && c != scan.m_iSelectedCamera)
            continue;
        if (CameraOapResponse(m_OapResponse[c], c, *scanner, start))
            m_bOapMeasuring = true;
    }
    if (m_bOapMeasuring)
        return;
    // Status 1 is the pattern not found. One camera with another status is enough to suppress the
    // warning.
    bool allMissing = true;
    if (m_ptrSettingsCameraAdjustment)
        for (int c = 0; c < cameras; ++c)
            allMissing = allMissing && m_ptrSettingsCameraAdjustment->Results.m_iOapStatus[c] == 1;
    else
        allMissing = cameras == 0;
    if (allMissing)
        plat::Notify(plat::NotifyKind::Warning, "", "OAP appears not to be present");
}

void C3X::MeasureOap(CContScan& scan, bool start)
{
    CScanner* scanner = scan.m_ptrScanner;
    if (!scanner) {
        Log_Msg("C3X::MeasureOap: the continuous scan has no scanner");
        m_bOapMeasuring = false;
        return;
    }
    const int cameras = std::clamp(scanner->GetCameraCount(), 0, 8);
    // These families have no programme per camera: the start call sends the motors off, and later
    // calls stop each one as its height nears zero.
    if (!scanner->IsFamilyGroup2()) {
        bool* forward = OapStartedForward();
        const uint32_t now = plat::TickCount();
        if (start) {
            m_bOapMeasuring = false;
            for (int c = 0; c < cameras; ++c) {
                const double h = m_X.m_dYH[c][X3_MIDDEL];
                if (m_eError[c][X3_MIDDEL] == ERROR_3X_X_NOT_FOUND || (m_bSingleCamera && c != scan.m_iSelectedCamera)) {
                    m_bOapMotorRunning[c] = false;
                    continue;
                }
                m_bOapMeasuring = true;
                m_bOapMotorRunning[c] = true;
                // True means that the height began above zero and the motor runs backward, so the
                // height is expected to fall.
                forward[c] = h > 0;
                m_dwOapRunStart[c] = now;
                uint8_t record[2] = {static_cast<uint8_t>(c), 255};
                const int r = ScanFwd_Send(scanner->GetHandle(), record, 2, kMotorDataType, h > 0 ? kRunBackward : kRunForward);
                // A refused command is logged and the camera stays marked as running, so the stop
                // rules of the later calls end it.
                if (r != 0)
                    Log_Msg(Format("C3X::MeasureOap camera %c: motor command refused %d", Letter(c), r));
            }
            return;
        }
        bool any = false;
        for (int c = 0; c < cameras; ++c) {
            if (!m_bOapMotorRunning[c])
                continue;
            const double h = m_X.m_dYH[c][X3_MIDDEL];
            // Stops just short of zero from either side: a run begun at 1.2 ends at the first
            // height below 0.05, one begun at -1.2 at the first above -0.05.
            bool stop = forward[c] ? h < 0.05 : h > -0.05;
            // A lost pattern or a motor that never gets there must not run on.
            if (m_eError[c][X3_MIDDEL] == ERROR_3X_X_NOT_FOUND) {
                Log_Msg(Format("C3X::MeasureOap camera %c: OAP pattern lost, motor stopped", Letter(c)));
                stop = true;
            } else if (now - m_dwOapRunStart[c] > kOapRunLimitMs) {
                Log_Msg(Format("C3X::MeasureOap camera %c: target not reached in %u ms, motor stopped", Letter(c),
                               static_cast<unsigned>(kOapRunLimitMs)));
                stop = true;
            }
            if (stop) {
                scanner->StopCameraMotor(c);
                m_bOapMotorRunning[c] = false;
            } else {
                any = true;
            }
        }
        m_bOapMeasuring = any;
    } else {
        MeasureOapResponses(scan, start);
    }
    if (m_ptrSettingsCameraAdjustment) {
        m_ptrSettingsCameraAdjustment->Results.m_dSpare[0] = m_maEndLineDiff[0].GetMean();
        m_ptrSettingsCameraAdjustment->Results.m_dSpare[1] = m_maEndLineDiff[1].GetMean();
    }
}

// ---- the test picture ----

void WriteXStitchTestPicture(CPicture* out)
{
    constexpr int kDpi = 300;
    CPicture own;
    // Without a picture from the caller a local one is drawn, and the file is the only result.
    CPicture& pic = out ? *out : own;
    if (!pic.AllocBlank(42 * kDpi, 8 * kDpi, kDpi, PIC_GRAY)) {
        Log_Msg("WriteXStitchTestPicture: no memory for the picture");
        return;
    }
    pic.m_iHeight = 8 * kDpi;
    pic.m_iReceived = pic.m_iLength;
    std::fill(pic.m_Buffer, pic.m_Buffer + pic.m_iLength, static_cast<uint8_t>(255));
    const int width = pic.m_iWidth;
    // A wedge at the middle of the upper edge, 216 rows high at 300 dpi, widening from nothing to
    // 53 pixels on either side.
    for (int y = 0; y < 18 * kDpi / 25; ++y)
        for (int x = width / 2 - y / 4; x < width / 2 + y / 4; ++x)
            pic.SetPixel(x, y, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            // Six crosses start at x = 0, 3600, 4200, 7800, 8400 and 12000, each 600 pixels wide,
            // so the last ends at 12599 within the 12600 asked for. The strokes of a cross run at
            // 45 degrees and meet 300 pixels in, at y = 900.
            const int x0 = i * 14 * kDpi + j * 12 * kDpi;
            for (int x = x0; x < x0 + 2 * kDpi; ++x) {
                pic.SetPixel(x, 600 - x0 + x, 0, 0, 0);
                pic.SetPixel(x, 1200 + x0 - x, 0, 0, 0);
            }
        }
    const std::string path = qln::environment::GetProgramDataFolder().string() + "/_X-Stitch.tif";
    if (const QlnResult r = pic.WriteTiff(path.c_str()); r != 0)
        Log_Msg(Format("WriteXStitchTestPicture: %s not written (0x%08X)", path.c_str(), static_cast<unsigned>(r)));
}
