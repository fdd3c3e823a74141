// The OAP line groups, heights and motor programmes on the scripted stand-in
// library, with a manual clock: a small motor model turns each camera's
// motor state into the height the next analysis sees.
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "CameraAlignmentRig.h"
#include "environment/StandardFolders.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsCameraAdjustment.h"

namespace camaligntest {
namespace {

using Settings = qln::worker::CameraAdjustmentParamRecord;

// Drives C3X without real analyses. A test calls Scanner, sizes m_motors and starts MeasureOap;
// then Advance and MeasureOap take turns. MeasureOap sends motor commands, Advance turns the
// resulting motor states into heights, and the next MeasureOap reads those from m_pc. Fresh gives
// a test with several cases a new start for each.
class OapTest : public CamAlignTest {
protected:
    void SetUp() override
    {
        CamAlignTest::SetUp();
        Fresh();
    }
    // A new analysis object, settings record and motor model for the next case.
    void Fresh()
    {
        ResetOapProcessState();
        m_settings = std::make_unique<Settings>();
        m_pc = std::make_unique<C3X>();
        m_pc->m_ptrSettingsCameraAdjustment = m_settings.get();
        // No group is analysed in the programme tests, so an error set by a test stays as it is
        // until the test changes it.
        for (auto& side : m_pc->m_eError)
            for (int& e : side)
                e = ERROR_3X_NONE;
        // Tests size this again after Fresh; cameras without an entry get no height from Advance.
        m_motors.clear();
        m_scanner.commands.clear();
        m_s.StopAllCameraMotors();
        // Stopping the motors may itself send commands. Without this second clear they would count
        // in MotorSends, and a test that expects exactly one send after the start would fail.
        m_scanner.commands.clear();
    }
    void TearDown() override
    {
        ResetOapProcessState();
        CamAlignTest::TearDown();
    }

    // A line of `cameras` cameras of 2000 pixels, so the analysis knows its scanner.
    void Scanner(int family, int cameras)
    {
        SetFamily(family);
        SetCameras(cameras);
        // The family and the camera count have just changed, so inquiry pages read for the former
        // scanner must not be used any further.
        m_s.ClearInquiryPages();
        m_scan = std::make_unique<CContScan>(&m_s);
        MakeLine(*m_scan, 600, std::vector<int>(static_cast<size_t>(cameras), 2000), true, 255);
    }

    // The motor model: each motor that runs moves its camera's height by
    // `rate` per second (forward up, backward down) after `delayMs` from its
    // start, and keeps moving `afterRun` beyond where it was stopped.
    struct Motor {
        double height = 0.0;
        double rate = 1.0;
        int delayMs = 0;
        double afterRun = 0.0;
        // The states are those of GetCameraMotorState: 1 runs forward, 2 runs backward, 3 is
        // stopped.
        int lastState = 3;
        int runningMs = 0;
    };
    // The motor state is read here and holds for the whole step, so a command sent by MeasureOap
    // takes effect from the next Advance. The clock moves first and the heights follow, so
    // MeasureOap sees both at the same time.
    void Advance(int ms)
    {
        m_clock.clock().Advance(static_cast<uint64_t>(ms));
        for (int c = 0; c < static_cast<int>(m_motors.size()); ++c) {
            Motor& m = m_motors[static_cast<size_t>(c)];
            const int state = m_s.GetCameraMotorState(c);
            // A start or a change of direction begins a new run, and the delay applies to it
            // afresh.
            if ((state == 1 || state == 2) && state != m.lastState)
                m.runningMs = 0;
            // The after-run is added once, in the first step that finds the motor stopped, and in
            // the direction of its last run. A direct change from forward to backward adds none.
            if (state == 3 && (m.lastState == 1 || m.lastState == 2))
                m.height += m.lastState == 1 ? m.afterRun : -m.afterRun;
            if (state == 1 || state == 2) {
                // Counts the part of this step that lies after the delay. With a delay of 400, 300
                // ms already run and a step of 200, it is 300 + 200 - 400 = 100 ms, which at rate
                // 1.0 moves the height by 0.1. A step wholly inside the delay comes out negative
                // and is cut to 0.
                const int moving = std::max(0, m.runningMs + ms - std::max(m.delayMs, m.runningMs));
                m.height += (state == 1 ? 1 : -1) * m.rate * moving / 1000.0;
                m.runningMs += ms;
            }
            m.lastState = state;
            // Takes the place of an analysis: this is the value MeasureOap reads as the camera's
            // height.
            m_pc->m_X.m_dYH[c][X3_MIDDEL] = m.height;
        }
    }

    // The motor commands are the sends whose `a` is 248. Their `b` is the qualifier: 1 runs
    // forward, 2 runs backward and 3 stops.
    std::vector<Command> MotorSends() const
    {
        std::vector<Command> out;
        for (const Command& c : m_scanner.Of("send"))
            if (c.a == 248)
                out.push_back(c);
        return out;
    }

    std::unique_ptr<C3X> m_pc;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<CContScan> m_scan;
    std::vector<Motor> m_motors;
};

// ---- the programme of the newer families ----

TEST_F(OapTest, AlignOnlyRunsTheStepsSevenToOneAndEndsDoneNearZero)
{
    Scanner(28, 1);
    m_motors.resize(1);
    m_motors[0].rate = 0.5;
    m_settings->Results.m_bCameraTestingRequested = false;
    auto& r = m_settings->Results;
    m_pc->MeasureOap(*m_scan, true);
    ASSERT_TRUE(m_pc->m_bOapMeasuring);
    // Holds the state right after the start; the loop adds a state only when it changes, so the
    // list is the order of the steps without repeats.
    std::vector<int> steps{r.m_iEndState[0]};
    // Stays at -1 if step 6 is never seen, and the lower bound below then fails.
    int sixAtMs = -1;
    for (int call = 0; call < 4000 && m_pc->m_bOapMeasuring; ++call) {
        Advance(100);
        m_pc->MeasureOap(*m_scan, false);
        if (r.m_iEndState[0] != steps.back()) {
            steps.push_back(r.m_iEndState[0]);
            if (r.m_iEndState[0] == 6)
                sixAtMs = m_pc->m_OapResponse[0].m_iStepStart;
        }
    }
    EXPECT_EQ(steps, (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
    // Step 7 waits for 25 analyses that see the pattern, at most 3 s.
    EXPECT_GE(sixAtMs, 2500);
    // 25 analyses at 100 ms each give the 2500 above; the upper bound is the 3 s plus one call.
    EXPECT_LE(sixAtMs, 3100);
    EXPECT_FALSE(m_pc->m_bOapMeasuring);
    EXPECT_TRUE(r.m_bOapAlignmentDone[0]);
    EXPECT_FALSE(r.m_bOapAlignmentFailed[0]);
    EXPECT_EQ(r.m_iOapStatus[0], 2);
    EXPECT_LE(std::fabs(r.m_dEndValue[0]), m_settings->CameraOapAlignmentEndLimit);
    EXPECT_TRUE(r.m_bEndValuePassed[0]);
    EXPECT_EQ(m_s.GetCameraMotorState(0), 3);
    // Up to 2.0 forward, then back to 0.
    const auto sends = MotorSends();
    ASSERT_GE(sends.size(), 2u);
    // The height starts at 0 and the first target is 2.0, so the first run has to be forward.
    EXPECT_EQ(sends[0].b, 1);
    std::set<int> qualifiers;
    for (const auto& s : sends)
        qualifiers.insert(s.b);
    EXPECT_TRUE(qualifiers.count(2));
}

TEST_F(OapTest, AMiddleGroupMissingDuringTheWaitFailsThePatternAndWarnsOnEveryCallWhenAllCamerasDo)
{
    struct Case {
        bool secondMissing;
        bool warned;
    };
    for (const Case k : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(k.secondMissing);
        Fresh();
        Scanner(28, 2);
        m_motors.resize(2);
        // Set before the start, so the pattern is missing for the whole wait.
        m_pc->m_eError[0][X3_MIDDEL] = ERROR_3X_X_NOT_FOUND;
        if (k.secondMissing)
            m_pc->m_eError[1][X3_MIDDEL] = ERROR_3X_X_NOT_FOUND;
        m_pc->MeasureOap(*m_scan, true);
        // 40 calls are 4 s, enough to outlast the 3 s wait.
        for (int call = 0; call < 40; ++call) {
            Advance(100);
            m_pc->MeasureOap(*m_scan, false);
        }
        const auto& r = m_settings->Results;
        EXPECT_EQ(r.m_iOapStatus[0], 1);
        EXPECT_TRUE(r.m_bOapAlignmentFailed[0]);
        EXPECT_FALSE(r.m_bOapAlignmentDone[0]);
        EXPECT_EQ(m_s.GetCameraMotorState(0), 3);
        // Notices pile up over the calls and cases, so only the growth is compared: two further
        // calls must add exactly two warnings, or none when the second camera still sees its
        // pattern.
        const size_t before = s_notices.size();
        m_pc->MeasureOap(*m_scan, false);
        m_pc->MeasureOap(*m_scan, false);
        if (k.warned) {
            ASSERT_EQ(s_notices.size(), before + 2);
            EXPECT_EQ(s_notices.back().text, "OAP appears not to be present");
            EXPECT_EQ(s_notices.back().kind, plat::NotifyKind::Warning);
        } else {
            EXPECT_EQ(s_notices.size(), before);
            // The second camera still runs its programme, so one failed camera does not end the
            // measurement.
            EXPECT_TRUE(m_pc->m_bOapMeasuring);
        }
    }
}

TEST_F(OapTest, AMotorThatMovesTheHeightByLessThanHalfAPixelOverNinetySecondsIsStoppedAndFails)
{
    struct Case {
        double rate;
        bool stuck;
    };
    // Over 90 s a rate of 0.004 moves the height by 0.36, less than half a pixel, so it counts as
    // stuck just like 0.0. At 0.05 it would be 4.5, and the 2.0 of step 5 is reached after about
    // 40 s.
    for (const Case k : {Case{0.0, true}, Case{0.004, true}, Case{0.05, false}}) {
        SCOPED_TRACE(k.rate);
        Fresh();
        Scanner(28, 1);
        m_motors.resize(1);
        m_motors[0].rate = k.rate;
        // Each case writes its own log; in a shared one the message of a stuck case would also be
        // found by the case that must not stop.
        FreshLog("stuck" + std::to_string(k.rate));
        m_pc->MeasureOap(*m_scan, true);
        // Into step 5's run towards 2.0, then 95 s of it.
        for (int call = 0; call < 80 && m_settings->Results.m_iEndState[0] != 5; ++call) {
            Advance(100);
            m_pc->MeasureOap(*m_scan, false);
        }
        ASSERT_EQ(m_settings->Results.m_iEndState[0], 5);
        // 1100 calls are 110 s, so the 90 s of the movement check are over for certain.
        for (int call = 0; call < 1100; ++call) {
            Advance(100);
            m_pc->MeasureOap(*m_scan, false);
        }
        const bool stopped = LoggedContaining("CameraOapResponse A, stopping motor due to no movement detected state 5");
        EXPECT_EQ(stopped, k.stuck);
        EXPECT_EQ(m_settings->Results.m_bOapAlignmentFailed[0], k.stuck);
        if (k.stuck) {
            EXPECT_EQ(m_s.GetCameraMotorState(0), 3);
            // The failure is set in the call that stops the motor; the measurement as a whole may
            // need one more call to end.
            m_pc->MeasureOap(*m_scan, false);
            EXPECT_FALSE(m_pc->m_bOapMeasuring);
        }
    }
}

TEST_F(OapTest, CameraTestingMeasuresTheForwardResponseOnlyOnStepFivesRunAndTheReverseOnlyOnStepThrees)
{
    Scanner(28, 1);
    m_motors.resize(1);
    m_motors[0].rate = 1.0;
    // The model holds the height still for this long after a start, so the measured response has a
    // known part.
    m_motors[0].delayMs = 400;
    m_settings->Results.m_bCameraTestingRequested = true;
    auto& r = m_settings->Results;
    m_pc->MeasureOap(*m_scan, true);
    int forwardAt = -1, reverseAt = -1;
    for (int call = 0; call < 5000 && m_pc->m_bOapMeasuring; ++call) {
        Advance(100);
        m_pc->MeasureOap(*m_scan, false);
        const int step = r.m_iEndState[0];
        if (step <= 13 && step > 0) {
            // A response stays below zero until it has been measured, so the first value of 0 or
            // more marks the step that measured it.
            if (r.m_iForwardResponse_msec[0] >= 0 && forwardAt < 0)
                forwardAt = step;
            if (r.m_iReverseResponse_msec[0] >= 0 && reverseAt < 0)
                reverseAt = step;
        }
    }
    EXPECT_EQ(forwardAt, 5);
    EXPECT_EQ(reverseAt, 3);
    // The delay plus the time of half a pixel at a pixel per second, give
    // or take the ten-sample height mean and the 100 ms calls.
    for (int response : {r.m_iForwardResponse_msec[0], r.m_iReverseResponse_msec[0]}) {
        // At 1.0 pixels per second half a pixel takes 500 ms, so with the delay the least is 900
        // ms. The upper bound of 2100 adds 1200 ms for the mean and the call interval.
        EXPECT_GE(response, 400 + 500);
        EXPECT_LE(response, 400 + 500 + 1200);
    }
    EXPECT_TRUE(r.m_bOapAlignmentDone[0]);
    EXPECT_FALSE(r.m_bOapAlignmentFailed[0]) << r.m_dOvershoot[0] << " " << r.m_dUndershoot[0] << " "
                                             << r.m_dForwardAfterRun[0] << " " << r.m_dReverseAfterRun[0] << " "
                                             << r.m_iForwardResponse_msec[0] << " " << r.m_iReverseResponse_msec[0]
                                             << " " << r.m_dEndValue[0];
    EXPECT_EQ(m_s.GetCameraMotorState(0), 3);
}

TEST_F(OapTest, AnAfterRunBeyondItsLimitClearsItsPassFlagAndFailsTheCamera)
{
    Scanner(28, 1);
    m_motors.resize(1);
    m_motors[0].rate = 2.0;
    // The model moves the height on by 1.6 after a stop, up after a forward run and down after a
    // backward one.
    m_motors[0].afterRun = 1.6;
    m_settings->Results.m_bCameraTestingRequested = true;
    m_pc->MeasureOap(*m_scan, true);
    for (int call = 0; call < 5000 && m_pc->m_bOapMeasuring; ++call) {
        Advance(100);
        m_pc->MeasureOap(*m_scan, false);
    }
    const auto& r = m_settings->Results;
    // Holds as soon as one of the two flags is cleared; the failed flag below is required in any
    // case.
    EXPECT_FALSE(r.m_bForwardAfterRunPassed[0] && r.m_bReverseAfterRunPassed[0]);
    EXPECT_TRUE(r.m_bOapAlignmentFailed[0]);
    EXPECT_EQ(m_s.GetCameraMotorState(0), 3);
}

TEST_F(OapTest, APatternLostDuringARunStopsTheMotorAndFailsTheCamera)
{
    Scanner(28, 1);
    m_motors.resize(1);
    // At 0.2 the way to 2.0 takes 10 s, so the motor is surely still running when the pattern goes
    // missing.
    m_motors[0].rate = 0.2;
    FreshLog("lost");
    m_pc->MeasureOap(*m_scan, true);
    for (int call = 0; call < 80 && m_settings->Results.m_iEndState[0] != 5; ++call) {
        Advance(100);
        m_pc->MeasureOap(*m_scan, false);
    }
    ASSERT_EQ(m_s.GetCameraMotorState(0), 1);  // running forward towards 2.0
    m_pc->m_eError[0][X3_MIDDEL] = ERROR_3X_X_NOT_FOUND;
    Advance(100);
    m_pc->MeasureOap(*m_scan, false);
    // The stop has to come in the same call that finds the pattern missing. The measurement itself
    // ends with the next call.
    EXPECT_EQ(m_s.GetCameraMotorState(0), 3);
    EXPECT_TRUE(LoggedContaining("CameraOapResponse A, failed stopping motor due to missing OAP pattern state 5"));
    const auto& r = m_settings->Results;
    EXPECT_TRUE(r.m_bOapAlignmentFailed[0]);
    EXPECT_EQ(r.m_iOapStatus[0], 1);
    Advance(100);
    m_pc->MeasureOap(*m_scan, false);
    EXPECT_FALSE(m_pc->m_bOapMeasuring);
    EXPECT_FALSE(r.m_bOapAlignmentDone[0]);
}

TEST_F(OapTest, WithoutASettingsRecordNoProgrammeRunsAndNoMotorMoves)
{
    Scanner(28, 2);
    m_pc->m_ptrSettingsCameraAdjustment = nullptr;
    // Both ways in are tried: the response of a single camera must refuse with false, and
    // MeasureOap must not start a measurement.
    EXPECT_FALSE(m_pc->CameraOapResponse(m_pc->m_OapResponse[0], 0, m_s, true));
    m_pc->MeasureOap(*m_scan, true);
    EXPECT_FALSE(m_pc->m_bOapMeasuring);
    EXPECT_TRUE(MotorSends().empty());
}

TEST_F(OapTest, ASelectedCameraBeyondTheCameraCountRunsNothing)
{
    for (int family : {28, 17}) {
        SCOPED_TRACE(family);
        Scanner(family, 2);
        m_pc->m_bSingleCamera = true;
        // The scanner has cameras 0 and 1 only. Scanner makes a new m_scan for each family, so the
        // selection is set after it.
        m_scan->m_iSelectedCamera = 5;
        m_scanner.commands.clear();
        m_pc->MeasureOap(*m_scan, true);
        m_pc->MeasureOap(*m_scan, false);
        EXPECT_FALSE(m_pc->m_bOapMeasuring);
        // Either nothing was sent or the last command was a stop; both leave no motor running.
        EXPECT_TRUE(MotorSends().empty() || MotorSends().back().b == 3);
    }
}

// ---- the older families ----

TEST_F(OapTest, OlderFamiliesRunEachMotorUntilTheHeightCrossesZeroAndStopALostOrEndlessRun)
{
    struct Case {
        const char* name;
        double start;
        int qualifier;  // of the run command
        double rate;
        bool lose;      // the middle group goes missing during the run
        bool stopped;   // within the 30 s watched
    };
    // The lost pattern case is so slow that 1.2 would take 120 s to reach zero, so a stop within
    // the 30 s can only come from the missing pattern.
    const Case cases[] = {
        {"above zero runs backward", 1.2, 2, 1.0, false, true},
        {"at zero runs forward", 0.0, 1, 1.0, false, true},
        {"below zero runs forward", -0.8, 1, 1.0, false, true},
        {"lost pattern stops at once", 1.2, 2, 0.01, true, true},
        {"a stuck motor stops after 60 s", 1.2, 2, 0.0, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fresh();
        Scanner(17, 1);
        m_motors.resize(1);
        m_motors[0].height = k.start;
        m_motors[0].rate = k.rate;
        // MeasureOap chooses the direction from this height at the start, before any step of the
        // loop has written one.
        m_pc->m_X.m_dYH[0][X3_MIDDEL] = k.start;
        m_pc->MeasureOap(*m_scan, true);
        ASSERT_TRUE(m_pc->m_bOapMeasuring);
        auto sends = MotorSends();
        // With one camera the start is a single run command. A height of exactly 0 counts as not
        // above zero and runs forward.
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].b, k.qualifier);
        EXPECT_EQ(sends[0].data, (Bytes{0, 255}));
        int ms = 0;
        for (; ms < 30000 && m_pc->m_bOapMeasuring; ms += 100) {
            Motor& m = m_motors[0];
            // This loop has its own motor model and does not use Advance: it follows
            // m_bOapMotorRunning and moves a tenth of a second's way per call. From 1.2 at rate
            // 1.0 the height reaches zero after 12 calls.
            if (m_pc->m_bOapMotorRunning[0])
                m.height += (k.qualifier == 1 ? 1 : -1) * m.rate * 0.1;
            m_clock.clock().Advance(100);
            m_pc->m_X.m_dYH[0][X3_MIDDEL] = m.height;
            if (k.lose && ms == 1000)
                m_pc->m_eError[0][X3_MIDDEL] = ERROR_3X_X_NOT_FOUND;
            m_pc->MeasureOap(*m_scan, false);
        }
        EXPECT_EQ(!m_pc->m_bOapMeasuring, k.stopped);
        // The crossing is noticed only at a call, so the height may be one step of 0.1 past it.
        if (k.stopped && !k.lose)
            EXPECT_LT(std::fabs(m_motors[0].height), 0.05 + 0.1);
        // The pattern goes missing at 1000 ms and the stop is due in that same call, which leaves
        // ms at 1100.
        if (k.lose)
            EXPECT_LE(ms, 1200);
        if (!k.stopped) {
            // Carries on from 30 s. The height is not moved here, as the one case that gets this
            // far has rate 0.0.
            for (; ms <= 61000 && m_pc->m_bOapMeasuring; ms += 100) {
                m_clock.clock().Advance(100);
                m_pc->MeasureOap(*m_scan, false);
            }
            EXPECT_FALSE(m_pc->m_bOapMeasuring);
            // The clock is 100 ms ahead of ms inside the loop, so a stop at 60 s happens while ms
            // is 59900.
            EXPECT_GE(ms, 59900);
        }
        sends = MotorSends();
        EXPECT_EQ(sends.back().b, 3);  // the stop
    }
}

// ---- limits ----

TEST_F(OapTest, EachLimitFailsAboveItsValueAndWhenItsValueIsUnset)
{
    // The limits are the defaults of a new settings record.
    Settings s;
    struct Case {
        const char* name;
        std::function<void(CResultsCameraAdjustment&)> set;
        bool CResultsCameraAdjustment::*flag;
        bool passed;
    };
    // Fills camera 2 with values that pass every limit. Each case then changes one of them, so a
    // failure can be laid to that value alone.
    auto fine = [](CResultsCameraAdjustment& r) {
        r.m_dOvershoot[2] = r.m_dUndershoot[2] = 0.5;
        r.m_dForwardAfterRun[2] = r.m_dReverseAfterRun[2] = 0.5;
        r.m_iForwardResponse_msec[2] = r.m_iReverseResponse_msec[2] = 1000;
        r.m_dEndValue[2] = 0.2;
    };
    using R = CResultsCameraAdjustment;
    // After-runs and end values may be negative and are judged by their size, so -1.5 and -1.2
    // fail. For them -1.0 would be a possible measurement, which is why unset is -1e9 there and -1
    // for the others. A value exactly at its limit passes, as the end value 1.0 shows.
    const std::vector<Case> cases = {
        {"overshoot over", [](R& r) { r.m_dOvershoot[2] = 15.5; }, nullptr, false},
        {"overshoot unset", [](R& r) { r.m_dOvershoot[2] = -1.0; }, nullptr, false},
        {"undershoot unset", [](R& r) { r.m_dUndershoot[2] = -1.0; }, nullptr, false},
        {"forward after-run over", [](R& r) { r.m_dForwardAfterRun[2] = -1.5; }, nullptr, false},
        {"reverse after-run unset", [](R& r) { r.m_dReverseAfterRun[2] = -1e9; }, nullptr, false},
        {"forward response unset", [](R& r) { r.m_iForwardResponse_msec[2] = -1; }, nullptr, false},
        {"reverse response over", [](R& r) { r.m_iReverseResponse_msec[2] = 150001; }, nullptr, false},
        {"end value over below zero", [](R& r) { r.m_dEndValue[2] = -1.2; }, nullptr, false},
        {"end value unset", [](R& r) { r.m_dEndValue[2] = -1e9; }, nullptr, false},
        {"end value at its limit", [](R& r) { r.m_dEndValue[2] = 1.0; }, nullptr, true},
        {"all within", [](R&) {}, nullptr, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        R r;
        fine(r);
        k.set(r);
        C3X::CheckOapResponseLimits(2, r, s);
        const bool all = r.m_bOvershootPassed[2] && r.m_bUndershootPassed[2] && r.m_bForwardAfterRunPassed[2] &&
                         r.m_bReverseAfterRunPassed[2] && r.m_bForwardResponsePassed[2] &&
                         r.m_bReverseResponsePassed[2] && r.m_bEndValuePassed[2];
        EXPECT_EQ(all, k.passed);
    }
    R r;
    C3X::CheckOapResponseLimits(2, r, s);  // a fresh record holds nothing measured
    EXPECT_FALSE(r.m_bOvershootPassed[2]);
    EXPECT_FALSE(r.m_bEndValuePassed[2]);
}

// ---- line groups ----

// Paints a group of two dark lines of 6 pixels per colour around `centre`,
// `spacing` apart for red and blue (green between them), into the line.
void PaintGroup(CContScan& scan, int centre, int spacingRed, int spacingBlue)
{
    // Green gets the spacing halfway between the two; 9 and 15 give 12.
    const int spacings[3] = {spacingRed, (spacingRed + spacingBlue) / 2, spacingBlue};
    // The separate planes and the interleaved buffer get the same lines, so the picture is the
    // same whichever of them is read.
    uint8_t* planes[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
    for (int colour = 0; colour < 3; ++colour)
        for (int l = 0; l < 2; ++l) {
            // For centre 300 and spacing 9 the lines begin at 300 - 4 - 3 = 293 and 302. Halving
            // an odd spacing shifts the pair slightly, but the distance stays exactly 9. The
            // pixels are not checked against the line's width, so the caller keeps the group
            // inside it.
            const int first = centre - spacings[colour] / 2 - 3 + (l == 0 ? 0 : spacings[colour]);
            for (int i = first; i < first + 6; ++i) {
                planes[colour][i] = 0;
                scan.m_Pic.m_Buffer[3 * i + colour] = 0;
            }
        }
}

TEST_F(OapTest, TheLineSpacingsOfAGroupGiveTheHeightOfTheCamerasScanLine)
{
    // Red sees the plate the reference below the camera, blue as far above:
    // their spacings are 2 (reference - h) and 2 (reference + h).
    for (const double h : {1.5, -0.5, 2.0, 0.0}) {
        SCOPED_TRACE(h);
        Scanner(17, 1);
        C3X c;
        c.m_X.m_dXReference = 6.0;
        // The heights are multiples of 0.5, so the spacings are whole numbers and the casts lose
        // nothing. For 1.5 they are 9 and 15, and (15 - 9) / 4 gives 1.5 back.
        const int dR = static_cast<int>(2 * (6.0 - h)), dB = static_cast<int>(2 * (6.0 + h));
        const int windows[3][2] = {{200, 400}, {900, 1100}, {1600, 1800}};
        for (int k = 0; k < 3; ++k)
            PaintGroup(*m_scan, (windows[k][0] + windows[k][1]) / 2, dR, dB);
        for (int k : {0, 2, 1})
            c.m_X.AnalyzeGroup(*m_scan, c, 0, k, windows[k][0], windows[k][1]);
        // The scan is held only while a group is being analysed, so no pointer to it remains
        // afterwards.
        EXPECT_EQ(c.m_X.m_pScan, nullptr);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c.m_X.m_dYH[0][k], h, 1e-9) << k;
    }
}

TEST_F(OapTest, WithFloatingOapAGroupHasACentreOnlyFromExactlyThreeLines)
{
    struct Case {
        bool floating;
        int group;
        int lines;
        bool centre;
    };
    // With the floating OAP only the outer groups insist on three lines; the middle group is
    // content with two.
    const Case cases[] = {
        {false, 0, 2, true}, {true, 0, 2, false}, {true, 0, 3, true}, {true, 0, 4, false},
        {true, 1, 2, true},  {true, 1, 0, false}, {false, 1, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.floating << " group " << k.group << " lines " << k.lines);
        C3X c;
        c.m_ptrSettingsCameraAdjustment = m_settings.get();
        c.m_bUseFloatingOap = k.floating;
        // Set to true so that a middle group without a centre can be seen to clear it.
        c.m_bPositionsValid = true;
        c.m_X.m_iCameraCount = 1;
        for (int n = 0; n < k.lines; ++n) {
            // Lines fill the colours in turn, two to each: three lines are both of colour 0 and
            // the first of colour 1.
            c.m_X.m_dLineStart[0][n / 2][k.group][n % 2] = 100.0 + 10 * n;
            c.m_X.m_dLineStop[0][n / 2][k.group][n % 2] = 106.0 + 10 * n;
        }
        c.m_X.FloatingOap(c);
        // The lines are 6 wide and 10 apart, so their centres are 103, 113, 123 and so on. Three
        // lines average 103 + 10 * 2 / 2 = 113.
        const double expected = k.lines > 0 ? 103.0 + 10 * (k.lines - 1) / 2.0 : 0.0;
        if (k.centre)
            EXPECT_DOUBLE_EQ(c.m_X.m_dGroup_Center[0][k.group], expected + c.m_maFloatingOap.GetMean());
        else
            EXPECT_DOUBLE_EQ(c.m_X.m_dGroup_Center[0][k.group], c.m_maFloatingOap.GetMean());
        if (k.group == 1 && !k.centre)
            EXPECT_FALSE(c.m_bPositionsValid);
    }
}

TEST_F(OapTest, ASingleMergedLineGivesTwoCentresAMinimalWidthApart)
{
    C3X c;
    c.m_X.m_iCameraCount = 1;
    for (int colour = 0; colour < 3; ++colour) {
        c.m_X.m_dLineStart[0][colour][1][0] = 100.0;
        c.m_X.m_dLineStop[0][colour][1][0] = colour == 1 ? 106.0 : 110.0;
    }
    c.m_X.FloatingOap(c);
    // The narrowest line of the three colours counts: green's 106 - 100. Half of it is then taken
    // from each edge of the red line, which gives 100 + 3 = 103 and 110 - 3 = 107.
    EXPECT_DOUBLE_EQ(c.m_X.m_dMinLineWidth[0][1], 6.0);
    EXPECT_DOUBLE_EQ(c.m_X.m_dLineCentre[0][0][1][0], 103.0);
    EXPECT_DOUBLE_EQ(c.m_X.m_dLineCentre[0][0][1][1], 107.0);
    // The search for the narrowest line starts at 1000.0 and keeps it when a group has no lines.
    EXPECT_DOUBLE_EQ(c.m_X.m_dMinLineWidth[0][0], 1000.0);  // a group without lines
}

TEST_F(OapTest, WireCasesFollowTheLineDistancesOfTheThreeColours)
{
    struct Case {
        double e, g, l, w;
        int wire;
    };
    // The columns are the line distances of colours 0, 1 and 2, then the smallest line width; -1
    // stands for a colour without lines. The width tells like cases apart: 10, 8, 5 is case 1 at
    // width 4 but case 2 at width 6. Equal neighbouring distances fit no case and give -1.
    const Case cases[] = {
        {-1, 8, 5, 4, 0},  {5, 8, -1, 4, 0},  {10, 8, 5, 4, 1}, {10, 8, 5, 6, 2}, {10, 8, 9, 4, 3},
        {5, 8, 10, 6, 4},  {5, 8, 10, 4, 5},  {-1, -1, 5, 4, -1}, {10, 8, 8, 4, -1}, {8, 8, 8, 4, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.e << " " << k.g << " " << k.l << " w " << k.w);
        C3X c;
        const double d[3] = {k.e, k.g, k.l};
        for (int colour = 0; colour < 3; ++colour) {
            // A missing colour has -1 for both centres, not a distance of 0.
            c.m_X.m_dLineCentre[2][colour][1][0] = d[colour] < 0 ? -1.0 : 100.0;
            c.m_X.m_dLineCentre[2][colour][1][1] = d[colour] < 0 ? -1.0 : 100.0 + d[colour];
        }
        c.m_X.m_dMinLineWidth[2][1] = k.w;
        EXPECT_EQ(c.m_X.ClassifyWireCase(2, 1), k.wire);
    }
}

TEST_F(OapTest, AnUnknownWireCaseWithAScanWritesAFailCaseFileUnderAFreeName)
{
    Scanner(17, 1);
    C3X c;
    c.m_X.m_pScan = m_scan.get();
    // Red 10 apart, green and blue 8: no case fits.
    const double d[3] = {10.0, 8.0, 8.0};
    for (int colour = 0; colour < 3; ++colour) {
        c.m_X.m_dLineCentre[0][colour][0][0] = 100.0;
        c.m_X.m_dLineCentre[0][colour][0][1] = 100.0 + d[colour];
    }
    const std::filesystem::path folder = qln::environment::GetProgramDataFolder();
    EXPECT_EQ(c.m_X.ClassifyWireCase(0, 0), -1);
    // The second call finds the first name taken and has to write beside it, with -1 added, and
    // not over it.
    EXPECT_EQ(c.m_X.ClassifyWireCase(0, 0), -1);
    EXPECT_TRUE(std::filesystem::exists(folder / "XStitchWire_FailCase.con"));
    EXPECT_TRUE(std::filesystem::exists(folder / "XStitchWire_FailCase-1.con"));
}

TEST_F(OapTest, TheXStitchTestPictureHasItsTriangleAndSixXMarks)
{
    CPicture pic;
    WriteXStitchTestPicture(&pic);
    ASSERT_EQ(pic.m_iWidth, 12600);
    ASSERT_EQ(pic.m_iHeight, 2400);
    auto at = [&](int x, int y) { return pic.m_Buffer[static_cast<size_t>(y) * 12600 + static_cast<size_t>(x)]; };
    // The left edges of the six marks, each 600 wide. The last one ends at 12599, the last column
    // of the picture.
    for (int x0 : {0, 3600, 4200, 7800, 8400, 12000}) {
        SCOPED_TRACE(x0);
        // One line of an X falls from row 600 to 1199 and the other rises from row 1200 to 601.
        // They meet in one pixel, 300 to the right in row 900.
        EXPECT_EQ(at(x0, 600), 0);
        EXPECT_EQ(at(x0 + 599, 1199), 0);
        EXPECT_EQ(at(x0, 1200), 0);
        EXPECT_EQ(at(x0 + 599, 601), 0);
        EXPECT_EQ(at(x0 + 300, 700), 255);
    }
    // Row 215 is the last of the triangle and is 2 * (215 / 4) = 106 pixels wide, from 6247 to
    // 6352. The integer division makes it grow by two pixels every four rows, so the first four
    // rows are empty.
    EXPECT_EQ(at(6300 - 53, 215), 0);
    EXPECT_EQ(at(6300 + 52, 215), 0);
    EXPECT_EQ(at(6300 + 53, 215), 255);
    EXPECT_EQ(at(6300, 216), 255);
    EXPECT_EQ(at(6300, 0), 255);
    // Counting every black pixel also shows that nothing is drawn beyond the expected shapes.
    size_t black = 0;
    for (int64_t i = 0; i < pic.m_iLength; ++i)
        black += pic.m_Buffer[i] == 0;
    size_t triangle = 0;
    for (int y = 0; y < 216; ++y)
        triangle += static_cast<size_t>(2 * (y / 4));
    // The triangle has 11448 pixels and each X 1199, which makes 11448 + 7194 = 18642.
    EXPECT_EQ(black, triangle + 6 * (2 * 600 - 1));  // each X's lines share their crossing
    EXPECT_TRUE(std::filesystem::exists(qln::environment::GetProgramDataFolder() / "_X-Stitch.tif"));
}

}  // namespace
}  // namespace camaligntest
