// The stitch-and-alignment test run: one test step, the two camera motor
// programmes that drive every camera's measured K-plate distance to its goal,
// and the wire-height helpers of the test object.
#include <algorithm>
#include <cmath>
#include <string>

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"

using qln::camalign::Format;

namespace qln::camalign {
// The programmes count their steps here, each in its own counter. OpenProgramme adds one per call
// and uses the count to space out the stored pictures; nothing in the run sets it back to zero.
extern int g_iStoreCounterTimed;
extern int g_iStoreCounterStepped;
}  // namespace qln::camalign

namespace {

constexpr int kAlignmentFailed = 1038;
// The measuring states rely on this size: MEASURE_START waits until the next slot is 49, and the
// timed programme's MEASURE state counts 50 new readings before it trusts the mean.
constexpr int kAverageWindow = 50;
constexpr int kStoreEvery = 1000;
constexpr int kWarmUpReads = 25;
constexpr int kReadsPerStep = 5;

// The state number is the index, so the order must follow the OSA_CA_STATUS values. Texts are
// padded to ten characters to keep the log columns aligned.
const char* const kTextsTimed[12] = {"IDLE      ", "MEASURE_ST", "PARKED    ", "MOTOR_STRT", "MOTOR_RUN ", "WAIT_1_SEC",
                                     "MEASURE_50", "MOTOR_XSEC", "FAILED    ", "ENDED     ", "DONE      ", "-invalid- "};
const char* const kTextsStepped[12] = {"IDLE      ", "MEASURE_ST", "PARKED    ", "MOTOR_STRT",
                                       "MOTOR_RUN ", "WAIT_1_SEC", "MEASURE   ", "MOTOR_STEP",
                                       "FAILED    ", "ENDED     ", "DONE      ", "-invalid- "};

// PARKED is not an end state: a parked camera still waits for its turn, so it keeps the run open
// and holds back the cameras after it.
bool Finished(int state)
{
    return state == OSA_CA_STATUS_FAILED || state == OSA_CA_STATUS_ENDED || state == OSA_CA_STATUS_DONE;
}

int32_t Result(int number) { return static_cast<int32_t>(ToQlnResult(number)); }

}  // namespace

const char* COscilloscopeStitchAndAlignment::StateText(int state, bool stepped)
{
    // The clamp keeps the index inside the twelve texts: 42 becomes 11 and reads "-invalid-",
    // while -1 becomes 0 and reads "IDLE".
    const int i = std::clamp(state, 0, 11);
    return stepped ? kTextsStepped[i] : kTextsTimed[i];
}

// Returns 2 while at least one of the first n cameras is unfinished, otherwise 3. At most 8
// cameras are looked at, and n = 0 gives 3 at once.
int COscilloscopeStitchAndAlignment::GetRunState(int n) const
{
    for (int i = 0; i < std::min(n, 8); ++i)
        if (!Finished(m_CameraState[i]))
            return 2;
    return 3;
}

// A new target also fixes the one direction the motors may take. Raising it from 0 to 2.5 puts a
// camera at 0 at -2.5 from the target, which the stepped programme corrects backward, so only
// reverse is allowed; lowering it allows only forward. An equal target leaves the permissions as
// they are.
void COscilloscopeStitchAndAlignment::SetTarget(double target)
{
    if (target > m_dTarget) {
        std::fill(std::begin(m_ReverseAllowed), std::end(m_ReverseAllowed), true);
        std::fill(std::begin(m_ForwardAllowed), std::end(m_ForwardAllowed), false);
    } else if (target < m_dTarget) {
        std::fill(std::begin(m_ForwardAllowed), std::end(m_ForwardAllowed), true);
        std::fill(std::begin(m_ReverseAllowed), std::end(m_ReverseAllowed), false);
    }
    m_dTarget = target;
}

// ---------------------------------------------------------------- the step

void COscilloscopeStitchAndAlignment::DoTest(CContScan& contScan)
{
    m_ErrorNo = 0;
    DoScan(contScan);
    CScanner* scanner = contScan.m_ptrScanner;
    const bool group = scanner && scanner->IsMerrowOrZendra();
    // The warm-up runs once per test object. With the first scan and the five reads per step, this
    // scanner group makes 31 scans in its first step and 6 in each later one; other scanners make
    // one.
    if (group && !m_bWarmedUp) {
        for (int i = 0; i < kWarmUpReads; ++i)
            DoScan(contScan);
        m_bWarmedUp = true;
    }
    if (group)
        for (int i = 0; i < kReadsPerStep; ++i)
            DoScan(contScan);
    FindCameraEndLines(contScan);
    DetectKPlates(contScan);
    MatchColourLines(contScan);
    AnalyzeLines(contScan);
    CalculateDistances(contScan);
    // A failed step leaves the camera states untouched. With a limit of 3 the first three errors
    // are cleared so that the run goes on, and the fourth stays in m_ErrorNo. DoTest does not set
    // the count back after a good step, so the limit covers the errors in total.
    if (m_ErrorNo != 0) {
        const int n = m_iRetryCount;
        m_iRetryCount = n + 1;
        if (n < m_iRetryLimit) {
            Log_Msg(Format("COscilloscopeStitchAndAlignment::DoTest retrying %d on error %d", n + 1, m_ErrorNo));
            m_ErrorNo = 0;
        }
        return;
    }
    if (scanner && scanner->IsFamilyGroup2())
        UpdateCameraStatesStepped(contScan);
    else
        UpdateCameraStates(contScan);
}

// ---------------------------------------------------------------- both programmes

void COscilloscopeStitchAndAlignment::StorePicture(const CPicture& picture)
{
    // The bytes held are summed anew from the stored pictures on each call; a negative length
    // counts as zero.
    int64_t held = 0;
    for (int i = 0; i < m_iStoredPictureCount; ++i)
        if (m_pStoredPictures[i])
            held += std::max(m_pStoredPictures[i]->m_iLength, 0);
    if (held + std::max(picture.m_iReceived, 0) > kStoredPictureBytes) {
        if (!m_bStoreLimitLogged)
            Log_Msg(Format("COscilloscopeStitchAndAlignment: %d pictures of %lld bytes stored, no more are kept",
                           m_iStoredPictureCount, static_cast<long long>(held)));
        // The flag limits the message to one per run object, since each later attempt would meet
        // the same limit.
        m_bStoreLimitLogged = true;
        return;
    }
    auto* copy = new CPicture;
    bool copied = false;
    try {
        copied = copy->Copy(picture);
    } catch (...) {
        // No memory for the copy: the run goes on without it.
    }
    // A copy that failed or threw is deleted here, so the count goes up only for complete
    // pictures.
    if (!copied) {
        delete copy;
        return;
    }
    // The array takes over the copy. The index is not checked here: the caller must make sure that
    // the count is below kMaxStoredPictures.
    m_pStoredPictures[m_iStoredPictureCount++] = copy;
}

// The common start of both programmes: it stores a picture when due, feeds the averages, logs the
// status and runs the stitch check. On false the caller must return without moving a camera.
bool COscilloscopeStitchAndAlignment::OpenProgramme(CContScan& contScan, bool stepped)
{
    if (m_ErrorNo != 0)
        return false;
    int& counter = stepped ? qln::camalign::g_iStoreCounterStepped : qln::camalign::g_iStoreCounterTimed;
    // True for counts 0, 1000, 2000 and so on, so the first step stores a picture. The counter
    // goes on even when the array is full.
    if (counter % kStoreEvery == 0 && m_iStoredPictureCount < kMaxStoredPictures)
        StorePicture(contScan.m_Pic);
    ++counter;
    const int n = CameraCount();
    // The averages take this step's distance before a programme reads them, so every decision
    // below already includes the newest value.
    for (int i = 0; i < n; ++i)
        m_CameraAverage[i].Add(m_dCameraDistance[i]);

    CScanner* scanner = contScan.m_ptrScanner;
    // Without a scanner the motor state is 0, which the stepped status line shows as "ERR".
    const auto motorState = [&](int i) { return scanner ? scanner->GetCameraMotorState(i) : 0; };
    std::string status;
    if (!stepped) {
        status = Format("% 8d bytes,% 4d msec, KPlateDiff[0]% 6.2f, KPlateDiff[1]% 6.2f", contScan.m_Pic.m_iReceived,
                        contScan.m_iLastReadMs, m_dKPlateDiff[0], m_dKPlateDiff[1]);
        for (int i = 0; i < n; ++i)
            status += Format("  %c:% 6.2f,% 6.2f%11.15s (%d) ", 'A' + i, m_CameraAverage[i].GetMean(),
                             m_dCameraDistance[i], StateText(m_CameraState[i], false), motorState(i));
    } else {
        static const char* const kMotor[4] = {"ERR", "FWD", "REV", "HLT"};
        // Milliseconds since the start of the run. The unsigned subtraction survives a wrap of the
        // tick counter, and the mask drops the top bit so that the value stays positive when
        // printed as an int.
        const uint32_t rel = (plat::TickCount() - m_dwStartTick) & 0x7FFFFFFFu;
        status = Format("% 8d, % 8d bytes, KPlateDiff[0]% 6.2f, KPlateDiff[1]% 6.2f, Target% 3.1f (%d) ",
                        static_cast<int>(rel), contScan.m_Pic.m_iReceived, m_dKPlateDiff[0], m_dKPlateDiff[1],
                        m_dTarget, m_iStep);
        // The double modulo keeps the index within 0 to 3 even for a negative motor state: -1
        // gives 3, "HLT".
        for (int i = 0; i < n; ++i)
            status += Format(" %c:% 6.2f%11s %3s ", 'A' + i, m_CameraAverage[i].GetMean(),
                             StateText(m_CameraState[i], true), kMotor[((motorState(i) % 4) + 4) % 4]);
    }
    Log_Msg(status, true);

    // The stitch areas against their differences before the run, once.
    if (m_bCheckAlignDiffPre && m_dAlignDiff_Pre[0] > -10000) {
        m_bCheckAlignDiffPre = false;
        for (int j = 0; j + 1 < n && j < 7; ++j) {
            if (!(m_dAlignDiff_Pre[j] > -10000))
                continue;
            const double diff = std::fabs(m_CameraAverage[j + 1].GetMean() - m_CameraAverage[j].GetMean());
            // Area j lies between cameras j and j + 1 and may be up to 5.0 worse than before the
            // run. With a former difference of -3 the limit is 8, so means of 1 and 10 differ by 9
            // and fail the run.
            const double limit = std::fabs(m_dAlignDiff_Pre[j]) + 5.0;
            if (diff > limit) {
                Log_Msg(Format("Error: Stitch area %d pre-alignment diff. %.2f > inititial diff. %.2f", j, diff, limit));
                m_ErrorNo = Result(kAlignmentFailed);
                return false;
            }
            Log_Msg(Format("Stitch area %d pre-alignment diff. %.2f <= inititial diff. %.2f", j, diff, limit));
        }
    }
    return true;
}

// ---------------------------------------------------------------- one camera after the other

void COscilloscopeStitchAndAlignment::UpdateCameraStates(CContScan& contScan)
{
    if (!OpenProgramme(contScan, false))
        return;
    CScanner* scanner = contScan.m_ptrScanner;
    const int n = CameraCount();
    const uint32_t now = plat::TickCount();
    const auto mean = [&](int i) { return m_CameraAverage[i].GetMean(); };

    // Wrong-direction limits.
    if (!m_bWWW_TimerStarted) {
        if (n > 0 && m_CameraState[0] > 1) {
            m_dwWWW_StartTick = now;
            m_bWWW_TimerStarted = true;
        }
    } else if (!m_bWWW_LimitInit) {
        const uint32_t wait = scanner && scanner->IsMerrowOrZendra() ? 5000 : 2000;
        if (now - m_dwWWW_StartTick > wait) {
            m_bWWW_LimitInit = true;
            for (int i = 0; i < n; ++i) {
                m_dWWW_Limit[i] = std::fabs(mean(i)) + m_dWWW_Margin;
                Log_Msg(Format("Init. m_dWWW_Limit[%c] = %.2f", 'A' + i, m_dWWW_Limit[i]));
            }
        }
    } else {
        for (int i = 0; i < n; ++i) {
            // A limit can only shrink, so it follows a camera towards zero. With a margin of 2, a
            // mean of 6 gives 8 and a mean of 3 gives 5; if the mean goes back to 4, the limit
            // stays 5.
            m_dWWW_Limit[i] = std::min(m_dWWW_Limit[i], std::fabs(mean(i)) + m_dWWW_Margin);
            Log_Msg(Format("New m_dWWW_Limit[%c] = %.2f", 'A' + i, m_dWWW_Limit[i]));
        }
    }

    // The sign of the mean picks the direction: negative runs backward, zero or positive runs
    // forward.
    const auto start = [&](int i, double m) {
        if (!scanner)
            return;
        if (m < 0)
            scanner->StartCameraMotorBackward(i);
        else
            scanner->StartCameraMotorForward(i);
    };
    const auto stop = [&](int i) {
        if (scanner)
            scanner->StopCameraMotor(i);
    };
    for (int i = 0; i < n; ++i) {
        if (!m_bAlignCamera[i])
            continue;
        const double m = mean(i), a = std::fabs(m);
        // The newest distance is tested, not the mean, so the reaction does not wait for the
        // average to follow.
        if (m_bWWW_LimitInit && std::fabs(m_dCameraDistance[i]) > m_dWWW_Limit[i]) {
            Log_Msg(Format("ERROR: Camera %c moving in wrong direction: %.2f, limit %.2f", 'A' + i,
                           m_dCameraDistance[i], m_dWWW_Limit[i]));
            m_bWrongDirection[i] = true;
            m_ErrorNo = Result(kAlignmentFailed);
            // One camera over its limit ends every camera whose motor is running. Cameras standing
            // still keep their state.
            for (int j = 0; j < n; ++j)
                if (m_bMotorRunning[j]) {
                    m_bMotorRunning[j] = false;
                    stop(j);
                    m_CameraState[j] = OSA_CA_STATUS_ENDED;
                    m_bAlignCamera[j] = false;
                }
            return;
        }
        // Fine corrections run one camera at a time in letter order: a camera waits until all
        // cameras before it are finished. For camera A this is always true.
        bool earlierFinished = true;
        for (int j = 0; j < i; ++j)
            earlierFinished = earlierFinished && Finished(m_CameraState[j]);
        int& state = m_CameraState[i];
        const char letter = static_cast<char>('A' + i);
        switch (state) {
        case OSA_CA_STATUS_IDLE:
            m_CameraAverage[i].Init(kAverageWindow);
            state = OSA_CA_STATUS_MEASURE_START;
            break;
        case OSA_CA_STATUS_MEASURE_START:
            // Wait until the averaging window is nearly full, so that the first decision does not
            // rest on a few readings.
            if (m_CameraAverage[i].GetNextSlot() != kAverageWindow - 1)
                break;
            // The first camera to get here provides the reference picture; a length under 10
            // counts as not yet taken.
            if (m_ReferencePicture.m_iLength < 10)
                m_ReferencePicture.Copy(contScan.m_Pic);
            if (a < 0.05) {
                Log_Msg(Format("Camera %c below start limit ( %.2f )", letter, a));
                state = OSA_CA_STATUS_DONE;
                m_bAlignCamera[i] = false;
            } else {
                state = OSA_CA_STATUS_START_MOTOR;
            }
            break;
        case OSA_CA_STATUS_PARKED:
            if (earlierFinished)
                state = OSA_CA_STATUS_START_MOTOR;
            break;
        case OSA_CA_STATUS_START_MOTOR:
            if (a > 1000) {
                Log_Msg(Format("Camera %c > 1000 pix ( %.2f )", letter, m));
                state = OSA_CA_STATUS_FAILED;
                Log_Msg(Format("OSA::ERROR::FAILED::Camera %c Dist %6.2f", letter, m));
                break;
            }
            // A long way, 0.95 or more, is started at once, even while other cameras run. A
            // shorter one needs its turn: camera B at 0.4 parks while A is unfinished, then comes
            // back here and gets a timed step.
            if (a >= 0.95 || earlierFinished) {
                state = a >= 0.95 ? OSA_CA_STATUS_MOTOR_RUNNING : OSA_CA_STATUS_MOTOR_STEP;
                start(i, m);
                Log_Msg(Format("OSA::Camera %c Dist %6.2f", letter, m));
                m_bMotorRunning[i] = true;
                m_bStartDirection[i] = m > 0;
                // A short correction is a timed run from now.
                if (state == OSA_CA_STATUS_MOTOR_STEP)
                    m_dwTimeStamp[i] = now;
            } else {
                state = OSA_CA_STATUS_PARKED;
                Log_Msg(Format("OSA::Camera %c Dist %6.2f ( OSA_CA_STATUS_PARKED )", letter, m));
            }
            break;
        case OSA_CA_STATUS_MOTOR_RUNNING:
            // A sign other than at the start means the camera has passed its goal. The 13th such
            // step ends the camera with a warning; the steps need not follow one another, as the
            // count is not cleared in between.
            if ((m > 0) != m_bStartDirection[i]) {
                if (++m_iOvershootCount[i] > 12) {
                    stop(i);
                    m_bMotorRunning[i] = false;
                    m_bAlignCamera[i] = false;
                    Log_Msg(Format("Camera %c Diff Position > 12 ( %.2f )", letter, m));
                    state = OSA_CA_STATUS_DONE;
                    Log_Msg(Format("OSA::WARNING::Overshoot::Camera %c Dist %6.2f", letter, m));
                }
            } else if (a < 0.95) {
                stop(i);
                m_bMotorRunning[i] = false;
                m_iMeasureCount[i] = 0;
                m_iOvershootCount[i] = 0;
                // Close enough for the fine part, which again needs the camera's turn; otherwise
                // it parks and starts over from START_MOTOR.
                state = earlierFinished ? OSA_CA_STATUS_MEASURE : OSA_CA_STATUS_PARKED;
                m_dwTimeStamp[i] = plat::TickCount();
            }
            break;
        case OSA_CA_STATUS_WAIT_1_SEC:
            if (now - m_dwTimeStamp[i] > 1000) {
                m_iMeasureCount[i] = 0;
                m_iOvershootCount[i] = 0;
                state = OSA_CA_STATUS_MEASURE;
            }
            break;
        case OSA_CA_STATUS_MEASURE:
            if (m_iMeasureCount[i] < 0) {
                m_iMeasureCount[i] = 1;
                break;
            }
            // Fifty readings after the stop replace the whole averaging window, so the mean holds
            // no value taken while the motor ran.
            if (++m_iMeasureCount[i] != 50)
                break;
            if (a <= 0.05) {
                state = OSA_CA_STATUS_DONE;
                m_bAlignCamera[i] = false;
            } else if ((m > 0) != m_bStartDirection[i]) {
                Log_Msg(Format("Camera %c Too long ( %.2f ) ( %d %d )", letter, m, m > 0 ? 1 : 0,
                               m_bStartDirection[i] ? 1 : 0));
                state = OSA_CA_STATUS_DONE;
                m_bAlignCamera[i] = false;
            } else {
                state = OSA_CA_STATUS_MOTOR_STEP;
                start(i, m);
                m_bMotorRunning[i] = true;
                m_dwTimeStamp[i] = plat::TickCount();
            }
            break;
        case OSA_CA_STATUS_MOTOR_STEP: {
            // The limit is taken anew on each step from the current mean. A run that began at 2.3
            // may last 2000 ms, but as soon as the mean drops to 2.0 the limit is 200 ms and the
            // motor stops if that time has passed.
            const uint32_t limit = a > 2.0 ? 2000 : 200;
            if (now - m_dwTimeStamp[i] > limit) {
                stop(i);
                m_bMotorRunning[i] = false;
                m_iMeasureCount[i] = 0;
                m_iOvershootCount[i] = 0;
                state = OSA_CA_STATUS_MEASURE;
                Log_Msg_Int("dwTime", static_cast<int>(now));
                Log_Msg_Int("m_dwTimeStamp[iCamera]", static_cast<int>(m_dwTimeStamp[i]));
                Log_Msg_Int("TimeUsed", static_cast<int>(now - m_dwTimeStamp[i]));
            }
            break;
        }
        default:
            break;
        }
    }
    // Done once, after all cameras have had their turn, rather than after each motor command.
    if (scanner)
        scanner->RefreshCameraMotors();
}

// ---------------------------------------------------------------- all together, stepped

void COscilloscopeStitchAndAlignment::UpdateCameraStatesStepped(CContScan& contScan)
{
    if (!OpenProgramme(contScan, true))
        return;
    CScanner* scanner = contScan.m_ptrScanner;
    const int n = CameraCount();
    const auto relNow = [&] { return (plat::TickCount() - m_dwStartTick) & 0x7FFFFFFFu; };
    const uint32_t rel = relNow();
    const auto mean = [&](int i) { return m_CameraAverage[i].GetMean(); };
    // A copy on purpose of order: when step 1 below changes m_TargetStopLimit, the rest of this
    // call still works with the old limit and the new one counts from the next call.
    const double tol = m_TargetStopLimit;

    bool allParked = true, allWithin = true;
    for (int i = 0; i < n; ++i) {
        const int s = m_CameraState[i];
        allParked = allParked && (s == OSA_CA_STATUS_PARKED || s == OSA_CA_STATUS_DONE);
        // A parked camera counts as outside only if it could still move in an allowed direction.
        // The result is used at step 0 alone, where it decides whether the run is done.
        if (s == OSA_CA_STATUS_PARKED &&
            ((mean(i) > tol && m_ForwardAllowed[i]) || (mean(i) < -tol && m_ReverseAllowed[i])))
            allWithin = false;
    }
    int step = m_iStep;
    // With only the final step wanted, the step is held at 0 on every call and the series of
    // targets is skipped.
    if (m_bFinalStepOnly) {
        m_iStep = 0;
        step = 0;
    }
    // A camera that is done stays done: the programme's steps move the others.
    const auto all = [&](int state) {
        for (int i = 0; i < n; ++i)
            if (m_CameraState[i] != OSA_CA_STATUS_DONE)
                m_CameraState[i] = state;
    };
    // The steps count down, and each waits until all cameras are parked or done. Odd steps from 15
    // to 3 set a target and start the motors: step 15 takes index 6, which is 2.5, and step 3
    // takes index 0, which is 1.5. Step 1 sets the final target 0 with a tolerance of 0.03.
    if (allParked) {
        static constexpr double kTargets[7] = {1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.5};
        if (step == 0) {
            if (allWithin)
                all(OSA_CA_STATUS_DONE);
        } else if (step == 1) {
            SetTarget(0.0);
            m_TargetStopLimit = 0.03;
        } else if (step % 2 == 1 && step <= 15) {
            SetTarget(kTargets[(step - 3) / 2]);
            all(OSA_CA_STATUS_START_MOTOR);
        } else {
            // Every other step is a pause. The stamp is the end time relative to the start of the
            // run, so the cameras stay in WAIT_1_SEC for 3 seconds before they park again.
            for (int i = 0; i < n; ++i)
                m_dwTimeStamp[i] = rel + 3000;
            all(OSA_CA_STATUS_WAIT_1_SEC);
        }
        m_iStep = m_iStep > 0 ? m_iStep - 1 : 0;
    }

    // Reference cameras of the final stage.
    int low = 0, high = 0, pivot = 0;
    if (m_iStep == 0) {
        for (int i = 1; i < n; ++i) {
            if (mean(i) < mean(low))
                low = i;
            if (mean(i) > mean(high))
                high = i;
            // Where camera i may move only in reverse, the lowest mean so far becomes the pivot;
            // where only forward, the highest. With both directions open it is the camera farthest
            // from the target. The last camera looked at has the final say.
            if (!m_ForwardAllowed[i])
                pivot = low;
            else if (!m_ReverseAllowed[i])
                pivot = high;
            else if (std::fabs(mean(i) - m_dTarget) > std::fabs(mean(pivot) - m_dTarget))
                pivot = i;
        }
    }
    // Halfway between the extremes. With means of 0.1 and 0.7 it is 0.4, so at target 0 only the
    // camera at 0.7 is called out of PARKED and the outermost cameras move first.
    const double mid = n > 0 ? (mean(high) + mean(low)) / 2 : 0.0;
    // Once the pivot is within twice the tolerance of zero, small steps are allowed for cameras on
    // the inner side of the middle too.
    const bool near = n > 0 && 2 * tol > std::fabs(mean(pivot));

    const auto stop = [&](int i) {
        if (scanner)
            scanner->StopCameraMotor(i);
    };
    const auto move = [&](int i, int distance) {
        if (scanner)
            scanner->MoveCameraMotor(i, distance);
    };
    const auto parkedLine = [&](const char* where, int i, double t) {
        Log_Msg(Format("%s parked: camera %c, CurrentValue %6.2f, m_TargetStopLimit %.2f, m_ReverseAllowed %d, "
                       "m_ForwardAllowed %d",
                       where, 'A' + i, t, tol, m_ReverseAllowed[i] ? 1 : 0, m_ForwardAllowed[i] ? 1 : 0));
    };
    for (int i = 0; i < n; ++i) {
        const double t = mean(i) - m_dTarget;
        int& state = m_CameraState[i];
        uint32_t& stamp = m_dwTimeStamp[i];
        switch (state) {
        case OSA_CA_STATUS_IDLE:
            m_CameraAverage[i].Init(kAverageWindow);
            state = OSA_CA_STATUS_MEASURE_START;
            stamp = rel + 5000;
            break;
        case OSA_CA_STATUS_MEASURE_START:
            if (m_CameraAverage[i].GetNextSlot() != kAverageWindow - 1)
                break;
            if (m_ReferencePicture.m_iLength < 10)
                m_ReferencePicture.Copy(contScan.m_Pic);
            // A measuring run ends here without a motor command; a run of the final step alone
            // parks, so that the step 0 rules take over.
            state = m_bMeasureOnly ? OSA_CA_STATUS_DONE
                                   : m_bFinalStepOnly ? OSA_CA_STATUS_PARKED : OSA_CA_STATUS_START_MOTOR;
            break;
        case OSA_CA_STATUS_PARKED:
            // Parked cameras leave only in the final stage, when they are outside the tolerance,
            // beyond the middle and free to move that way. The 2 seconds give the average time to
            // follow.
            if (m_iStep == 0 && ((t > mid && t > tol && m_ForwardAllowed[i]) ||
                                 (t < mid && t < -tol && m_ReverseAllowed[i]))) {
                stamp = rel + 2000;
                state = OSA_CA_STATUS_MEASURE;
            }
            break;
        case OSA_CA_STATUS_START_MOTOR:
            if (std::fabs(t) > 1000) {
                Log_Msg(Format("Camera %c > 1000 pix ( %.2f )", 'A' + i, t));
                state = OSA_CA_STATUS_FAILED;
                Log_Msg(Format("OSA::ERROR::FAILED::Camera %c Dist %6.2f", 'A' + i, t));
                break;
            }
            stamp = rel + 1000;
            state = OSA_CA_STATUS_MOTOR_RUNNING;
            // Starting one way forbids the other until SetTarget moves the target, so a camera
            // that runs past its goal is not driven back and forth.
            if (t < -tol && m_ReverseAllowed[i]) {
                m_ForwardAllowed[i] = false;
                if (scanner)
                    scanner->StartCameraMotorBackward(i);
            } else if (t > tol && m_ForwardAllowed[i]) {
                m_ReverseAllowed[i] = false;
                if (scanner)
                    scanner->StartCameraMotorForward(i);
            } else {
                stop(i);
                state = OSA_CA_STATUS_PARKED;
                m_bMotorRunning[i] = false;
                parkedLine("OSA_CA_STATUS_START_MOTOR", i, t);
            }
            break;
        case OSA_CA_STATUS_MOTOR_RUNNING:
            // Stops at the near edge of the tolerance, not at the target: going forward with a
            // tolerance of 0.1, the motor halts once t is below 0.1.
            if ((t < tol && m_ForwardAllowed[i]) || (t > -tol && m_ReverseAllowed[i])) {
                stop(i);
                m_bMotorRunning[i] = false;
                state = OSA_CA_STATUS_PARKED;
                stamp = rel;
                parkedLine("OSA_CA_STATUS_MOTOR_RUNNING", i, t);
            } else if (rel > stamp) {
                const int motor = scanner ? scanner->GetCameraMotorState(i) : 0;
                if (motor == 1 || motor == 2) {
                    stamp = rel + 1000;
                    if (scanner) {
                        if (motor == 1)
                            scanner->StartCameraMotorForward(i);
                        else
                            scanner->StartCameraMotorBackward(i);
                    }
                } else {
                    stop(i);
                }
            }
            break;
        case OSA_CA_STATUS_WAIT_1_SEC:
            if (rel > stamp) {
                stamp = rel;
                state = OSA_CA_STATUS_PARKED;
            }
            break;
        case OSA_CA_STATUS_MEASURE:
            if (rel <= stamp)
                break;
            stamp = rel + 2000;
            if (t < -tol && m_ReverseAllowed[i]) {
                m_ForwardAllowed[i] = false;
                // The step is large, 200, from 0.5 beyond the tolerance on, and otherwise 50; the
                // same number serves as its time in ms. With a tolerance of 0.03, t = -0.6 gives
                // -200 and t = -0.3 gives -50. A small step also needs the camera to be below the
                // middle or the pivot to be near.
                if (t <= -0.5 - tol || t < mid || near) {
                    const bool big = t <= -0.5 - tol;
                    move(i, big ? -200 : -50);
                    stamp = rel + (big ? 200 : 50);
                    state = OSA_CA_STATUS_MOTOR_STEP;
                    m_bMotorRunning[i] = true;
                } else {
                    // Not this camera's turn: it stays in MEASURE and looks again after 2 seconds.
                    stop(i);
                    m_bMotorRunning[i] = false;
                }
            } else if (t > tol && m_ForwardAllowed[i]) {
                m_ReverseAllowed[i] = false;
                // The mirror image of the reverse case: 200 from tol + 0.5 on, otherwise 50 if
                // above the middle or near.
                if (t >= tol + 0.5 || t > mid || near) {
                    const bool big = t >= tol + 0.5;
                    move(i, big ? 200 : 50);
                    stamp = rel + (big ? 200 : 50);
                    state = OSA_CA_STATUS_MOTOR_STEP;
                    m_bMotorRunning[i] = true;
                } else {
                    stop(i);
                    m_bMotorRunning[i] = false;
                }
            } else {
                stop(i);
                state = OSA_CA_STATUS_PARKED;
                m_bMotorRunning[i] = false;
            }
            break;
        case OSA_CA_STATUS_MOTOR_STEP:
            if (rel > stamp) {
                stop(i);
                m_bMotorRunning[i] = false;
                // After the step the camera rests for 2 seconds before MEASURE judges it again.
                stamp = rel + 2000;
                state = OSA_CA_STATUS_MEASURE;
            }
            break;
        case OSA_CA_STATUS_DONE:
            m_bAlignCamera[i] = false;
            break;
        default:
            break;
        }
    }

    // At least 100 ms between two calls.
    if (rel < m_dwLastUpdateTime + 100)
        plat::SleepMs(m_dwLastUpdateTime + 100 - rel);
    m_dwLastUpdateTime = rel;
}

// ---------------------------------------------------------------- wire heights

bool COscilloscopeStitchAndAlignment::ResolveWireHeights(double a, double b, double c, double d, double e, double f,
                                                         double* inputsA, double* heightsA, double* inputsB,
                                                         double* heightsB) const
{
    // A negative value in the first triple ends the call before any output is written.
    if (a < 0 || b < 0 || c < 0)
        return false;
    bool ok = true;
    // Three straight lines turn a reading into a height: 3 is line B, 1 is line B one period
    // lower, and 2 is line A.
    const auto height = [&](int code, double x) {
        switch (code) {
        case 1:
            return m_dWireSlopeB * x + m_dWireOffsetB - m_dWirePeriod;
        case 2:
            return m_dWireSlopeA * x + m_dWireOffsetA;
        default:
            return m_dWireSlopeB * x + m_dWireOffsetB;
        }
    };
    int code[3];
    // The order of the three readings picks the lines: rising, peak, falling to rising, or
    // falling. Where the order leaves a choice, the matching reading of the other triple decides
    // against 2.5. For a < b < c with d = 3 and f = 1 the codes are 3, 3, 2. Equal readings count
    // as not rising.
    if (a < b && b < c) {
        code[0] = d >= 2.5 ? 3 : 2;
        code[1] = 3;
        code[2] = f >= 2.5 ? 3 : 2;
    } else if (a < b) {
        code[0] = 3;
        code[1] = e >= 2.5 ? 3 : 2;
        code[2] = 2;
    } else if (c > b) {
        code[0] = 2;
        code[1] = e <= 2.5 ? 2 : 1;
        code[2] = 1;
    } else {
        code[0] = d > 2.5 ? 3 : 2;
        code[1] = 2;
        code[2] = f < 2.5 ? 2 : 1;
    }
    const double in1[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        // Each output array may be null and is then skipped. The arrays are filled even when the
        // result turns out false.
        if (inputsA)
            inputsA[i] = in1[i];
        if (heightsA)
            heightsA[i] = height(code[i], in1[i]);
    }
    const double hA[3] = {height(code[0], a), height(code[1], b), height(code[2], c)};
    // The three heights must nearly agree: 10.0, 10.4 and 10.9 add up to 0.9 and pass, while 10.0,
    // 10.6 and 10.0 add up to 1.2 and fail.
    if (std::fabs(hA[0] - hA[1]) + std::fabs(hA[1] - hA[2]) > 1.0)
        ok = false;
    // The same choice for the second triple, with the comparisons against 2.5 turned round because
    // the first triple now decides.
    if (d < e && e < f) {
        code[0] = a < 2.5 ? 3 : 2;
        code[1] = 3;
        code[2] = c < 2.5 ? 3 : 2;
    } else if (d < e) {
        code[0] = 3;
        code[1] = b < 2.5 ? 3 : 2;
        code[2] = 2;
    } else if (f > e) {
        code[0] = 2;
        code[1] = b > 2.5 ? 2 : 1;
        code[2] = 1;
    } else {
        code[0] = a <= 2.5 ? 3 : 2;
        code[1] = 2;
        code[2] = c >= 2.5 ? 2 : 1;
    }
    const double in2[3] = {d, e, f};
    double hB[3];
    for (int i = 0; i < 3; ++i)
        hB[i] = height(code[i], in2[i]) + 2.5 - 0.45;
    for (int i = 2; i >= 0; --i) {
        const double diff = hB[i] - hA[i];
        // A second height about one period above its partner is the same height one period on, so
        // it is brought down. With a period of 5, heights of 1.0 and 6.05 differ by 5.05 and the
        // second becomes 1.05. Other distances are left alone.
        if (m_dWirePeriod - 0.1 < diff && diff < m_dWirePeriod + 0.1)
            hB[i] -= m_dWirePeriod;
    }
    for (int i = 0; i < 3; ++i) {
        if (inputsB)
            inputsB[i] = in2[i];
        if (heightsB)
            heightsB[i] = hB[i];
    }
    // The second triple is tested after the period correction, as a single height one period off
    // would break the 1.0 limit. Both triples must pass.
    return ok && std::fabs(hB[0] - hB[1]) + std::fabs(hB[1] - hB[2]) <= 1.0;
}
