// The stitch-and-alignment test run on the scripted scanner under a manual
// clock: the two camera motor programmes with scripted distances, the test
// step's reads and retry rule, and the wire-height helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CameraAlignmentRig.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "errors/ErrorTables.h"

namespace camaligntest {
namespace {

// Drives the two camera motor programmes one picture at a time. Distances are written straight
// into m_dCameraDistance, so no line has to be drawn or analysed, and results are read from the
// states, the log and the commands that the scripted scanner records.
class OsaRunTest : public CamAlignTest {
protected:
    void SetUp() override
    {
        CamAlignTest::SetUp();
        // The counters are static and outlive the object under test. Without a reset on both sides
        // of a test, the rhythm of stored pictures would depend on how many calls earlier tests
        // made.
        COscilloscopeStitchAndAlignment::ResetProcessCounters();
    }
    void TearDown() override
    {
        COscilloscopeStitchAndAlignment::ResetProcessCounters();
        CamAlignTest::TearDown();
    }

    // Prepares a run of n cameras of 500 pixels at 600 dpi without PrepareRun. The layout and the
    // align flags are therefore set here by hand. The flags are the ones a programme clears when
    // it has finished with a camera.
    void Cameras(COscilloscopeStitchAndAlignment& osa, CContScan& scan, int n)
    {
        SetCameras(n);
        MakeLine(scan, 600, std::vector<int>(static_cast<size_t>(n), 500), true, 200);
        osa.m_ptrLayout = std::make_unique<C3X_Layout>();
        osa.m_ptrLayout->m_iCameraCount = n;
        for (int i = 0; i < n; ++i)
            osa.m_bAlignCamera[i] = true;
    }
    // One picture of the timed programme with these distances, 100 ms later.
    void Timed(COscilloscopeStitchAndAlignment& osa, CContScan& scan, const std::vector<double>& d)
    {
        // Cameras beyond the end of d keep the distance they had before. The vector must not be
        // longer than the array of distances.
        for (size_t i = 0; i < d.size(); ++i)
            osa.m_dCameraDistance[i] = d[i];
        osa.UpdateCameraStates(scan);
        // The clock moves after the update, so a picture is judged at the time the previous call
        // left behind. Tests that count milliseconds below rely on this order.
        m_clock.clock().Advance(100);
    }
    // Unlike Timed, this does not advance the clock: the stepped update paces itself and moves the
    // manual clock while it waits.
    void Stepped(COscilloscopeStitchAndAlignment& osa, CContScan& scan, const std::vector<double>& d)
    {
        for (size_t i = 0; i < d.size(); ++i)
            osa.m_dCameraDistance[i] = d[i];
        osa.UpdateCameraStatesStepped(scan);
    }
    // Camera motor commands (SEND data type 248) sent so far: qualifier and camera.
    std::vector<std::pair<int, int>> MotorCommands() const
    {
        std::vector<std::pair<int, int>> out;
        // A command without data still yields an entry, with camera -1, so a malformed command
        // shows up in a comparison instead of being dropped.
        for (const Command& c : m_scanner.commands)
            if (c.op == "send" && c.a == 248)
                out.emplace_back(c.b, c.data.empty() ? -1 : c.data[0]);
        return out;
    }
    // The signed distances of the moves sent (qualifier 0), divided by 1000.
    std::vector<int> Moves() const
    {
        std::vector<int> out;
        // The distance is a signed 32-bit number in bytes 1 to 4, highest byte first, after the
        // camera in byte 0. For example 00 03 0D 40 is 200000 and comes out as 200. The cast to
        // int32_t brings back the sign of reverse moves.
        for (const Command& c : m_scanner.commands)
            if (c.op == "send" && c.a == 248 && c.b == 0 && c.data.size() >= 5)
                out.push_back(static_cast<int32_t>(c.data[1] << 24 | c.data[2] << 16 | c.data[3] << 8 | c.data[4]) /
                              1000);
        return out;
    }
};

// ---------------------------------------------------------------- timed programme

TEST_F(OsaRunTest, ACameraBelowTheStartLimitAfter49MeasurementsIsDoneWithoutAMotorCommand)
{
    CContScan scan(&m_s);
    COscilloscopeStitchAndAlignment osa;
    Cameras(osa, scan, 1);
    Timed(osa, scan, {0.04});  // 0 -> 1, the average restarts
    // One call has left the idle state and these 48 are measurements, so the camera must still be
    // measuring. The next call is the 49th measurement and decides.
    for (int i = 0; i < 48; ++i)
        Timed(osa, scan, {0.04});
    EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_MEASURE_START);
    Timed(osa, scan, {0.04});
    EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_DONE);
    EXPECT_FALSE(osa.m_bAlignCamera[0]);
    EXPECT_TRUE(Logged("Camera A below start limit ( 0.04 )"));
    EXPECT_TRUE(MotorCommands().empty());
    EXPECT_GT(osa.m_ReferencePicture.m_iLength, 10);
}

TEST_F(OsaRunTest, AShortCorrectionParksUntilTheCamerasBeforeItAreFinished)
{
    CContScan scan(&m_s);
    COscilloscopeStitchAndAlignment osa;
    Cameras(osa, scan, 2);
    // Fifty calls complete the first measurement, as in the test above. The 51st lets the state
    // that follows it act, which is why this count returns in the tests below.
    for (int i = 0; i < 51; ++i)
        Timed(osa, scan, {5.0, 0.5});
    EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_MOTOR_RUNNING);
    EXPECT_EQ(osa.m_CameraState[1], OSA_CA_STATUS_PARKED);
    EXPECT_TRUE(Logged("OSA::Camera B Dist   0.50 ( OSA_CA_STATUS_PARKED )"));
    EXPECT_TRUE(Logged("OSA::Camera A Dist   5.00"));
    // Further pictures with the same distances must not release B while A's motor is still
    // running.
    for (int i = 0; i < 5; ++i)
        Timed(osa, scan, {5.0, 0.5});
    EXPECT_EQ(osa.m_CameraState[1], OSA_CA_STATUS_PARKED);
    // A is failed, ended or done: B starts its timed run.
    for (int finished : {OSA_CA_STATUS_FAILED, OSA_CA_STATUS_ENDED, OSA_CA_STATUS_DONE}) {
        // A new object for each way of finishing, because B's parked state and the averages have
        // to be built up afresh.
        COscilloscopeStitchAndAlignment again;
        Cameras(again, scan, 2);
        for (int i = 0; i < 51; ++i)
            Timed(again, scan, {5.0, 0.5});
        // Writing A's state directly stands for its run coming to an end, so that the three
        // finishing states can be tried without driving the motor there.
        again.m_CameraState[0] = finished;
        Timed(again, scan, {5.0, 0.5});
        // Waking takes two calls: the first moves B from parked to START_MOTOR, and the second
        // switches its motor on and enters the timed run.
        EXPECT_EQ(again.m_CameraState[1], OSA_CA_STATUS_START_MOTOR);
        Timed(again, scan, {5.0, 0.5});
        EXPECT_EQ(again.m_CameraState[1], OSA_CA_STATUS_MOTOR_STEP) << finished;
        EXPECT_TRUE(again.m_bMotorRunning[1]);
    }
}

TEST_F(OsaRunTest, ASignChangeIsToleratedForTwelvePicturesAndTheThirteenthEndsTheCamera)
{
    CContScan scan(&m_s);
    COscilloscopeStitchAndAlignment osa;
    Cameras(osa, scan, 1);
    for (int i = 0; i < 51; ++i)
        Timed(osa, scan, {3.0});
    ASSERT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_MOTOR_RUNNING);
    ASSERT_TRUE(osa.m_bStartDirection[0]);
    // One far picture turns the mean negative at once (beyond -0.95), then
    // -3.0 keeps it there.
    Timed(osa, scan, {-200.0});
    ASSERT_LT(osa.m_CameraAverage[0].GetMean(), -0.95);
    // The far picture above is the first overshoot, so the count starts at 1. It goes up once per
    // picture with a negative mean, including the one that ends the camera: 12 tolerated and 1
    // final make 13. The bound of 20 ends the loop if the camera does not stop.
    int overshoots = 1;
    while (osa.m_CameraState[0] == OSA_CA_STATUS_MOTOR_RUNNING && overshoots < 20) {
        Timed(osa, scan, {-3.0});
        if (osa.m_CameraAverage[0].GetMean() < 0)
            ++overshoots;
    }
    EXPECT_EQ(overshoots, 13);
    EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_DONE);
    EXPECT_FALSE(osa.m_bMotorRunning[0]);
    EXPECT_TRUE(LoggedContaining("OSA::WARNING::Overshoot::Camera A Dist "));
    EXPECT_TRUE(LoggedContaining("Camera A Diff Position > 12 ( "));
    EXPECT_EQ(MotorCommands().back().first, 3);  // stopped
}

TEST_F(OsaRunTest, ADistanceAbove1000Fails)
{
    CContScan scan(&m_s);
    COscilloscopeStitchAndAlignment osa;
    Cameras(osa, scan, 1);
    for (int i = 0; i < 51; ++i)
        Timed(osa, scan, {1500.0});
    EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_FAILED);
    EXPECT_TRUE(Logged("Camera A > 1000 pix ( 1500.00 )"));
    EXPECT_TRUE(Logged("OSA::ERROR::FAILED::Camera A Dist 1500.00"));
    // A failed camera is reported by its state and the log, while the object's error number stays
    // 0.
    EXPECT_EQ(osa.m_ErrorNo, 0);
}

TEST_F(OsaRunTest, WrongDirectionLimitsStartAfterCameraAsMeasurementAndStopEveryRunningMotor)
{
    struct Case {
        int family;
        uint32_t wait;
    };
    // The wait in milliseconds depends on the scanner family: 2000 for family 17 and 5000 for
    // family 28.
    for (const Case& t : {Case{17, 2000}, Case{28, 5000}}) {
        SetFamily(t.family);
        // A scanner object of its own: the wrapper keeps the family it read.
        CScanner scanner;
        scanner.AttachHandle(100);
        CContScan scan(&scanner);
        COscilloscopeStitchAndAlignment osa;
        Cameras(osa, scan, 2);
        for (int i = 0; i < 51; ++i)
            Timed(osa, scan, {4.0, 0.5});
        ASSERT_TRUE(osa.m_bWWW_TimerStarted);
        // The timer started when A's state passed 1.
        const uint32_t started = osa.m_dwWWW_StartTick;
        // The limits are due when strictly more than the wait has passed. With pictures 100 ms
        // apart, the one at exactly 2000 ms must still find them unset, and the one at 2100 ms,
        // sent after the loop, sets them.
        while (plat::TickCount() - started <= t.wait) {
            Timed(osa, scan, {4.0, 0.5});
            EXPECT_FALSE(osa.m_bWWW_LimitInit) << t.family;
        }
        Timed(osa, scan, {4.0, 0.5});
        EXPECT_TRUE(osa.m_bWWW_LimitInit) << t.family;
        // A limit lies 10 above the camera's distance at that moment: 4.0 gives 14.0 for A, and
        // 0.5 gives the 10.50 logged for B.
        EXPECT_NEAR(osa.m_dWWW_Limit[0], 14.0, 1e-9);
        EXPECT_TRUE(Logged("Init. m_dWWW_Limit[B] = 10.50"));
        Timed(osa, scan, {4.0, 0.5});
        EXPECT_TRUE(Logged("New m_dWWW_Limit[A] = 14.00"));
        ASSERT_EQ(osa.m_CameraState[1], OSA_CA_STATUS_PARKED);
        const size_t before = MotorCommands().size();
        // One picture is enough. The watch compares the picture's own distance, 14.5, with the
        // limit of 14.0, while the mean is still close to 4.0.
        Timed(osa, scan, {14.5, 0.5});
        EXPECT_EQ(static_cast<uint32_t>(osa.m_ErrorNo), ToQlnResult(1038));
        EXPECT_TRUE(osa.m_bWrongDirection[0]);
        EXPECT_TRUE(Logged("ERROR: Camera A moving in wrong direction: 14.50, limit 14.00"));
        // A was running: stopped and ended; B was parked and stays.
        EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_ENDED);
        EXPECT_FALSE(osa.m_bMotorRunning[0]);
        EXPECT_EQ(osa.m_CameraState[1], OSA_CA_STATUS_PARKED);
        const auto after = MotorCommands();
        // Exactly one command may follow, the stop (qualifier 3) for camera 0. A stop for the
        // parked B would make it two.
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back(), (std::pair{3, 0}));
        // A new log for the next family, so that its log checks cannot be met by lines of this
        // pass.
        FreshLog("next" + std::to_string(t.family));
    }
}

TEST_F(OsaRunTest, ATimedRunLastsTwoSecondsAboveADistanceOfTwoAndAFifthOfASecondBelow)
{
    struct Case {
        double distance;
        uint32_t run;
    };
    for (const Case& t : {Case{2.5, 2000}, Case{1.5, 200}}) {
        CContScan scan(&m_s);
        COscilloscopeStitchAndAlignment osa;
        Cameras(osa, scan, 1);
        // A long run down to below 0.95, then 50 measurements, then the timed run.
        for (int i = 0; i < 51; ++i)
            Timed(osa, scan, {t.distance});
        // The state is set back by hand instead of running the motor down, so the 50 measurements
        // that follow see this case's distance and choose the length of the run from it.
        osa.m_CameraState[0] = OSA_CA_STATUS_MEASURE;
        osa.m_iMeasureCount[0] = 0;
        for (int i = 0; i < 50; ++i)
            Timed(osa, scan, {t.distance});
        ASSERT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_MOTOR_STEP);
        const uint32_t from = osa.m_dwTimeStamp[0];
        // The clock moves by 10 ms here instead of the 100 ms in Timed, so the end of the run is
        // located to 10 ms.
        while (osa.m_CameraState[0] == OSA_CA_STATUS_MOTOR_STEP) {
            osa.m_dCameraDistance[0] = t.distance;
            osa.UpdateCameraStates(scan);
            m_clock.clock().Advance(10);
        }
        EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_MEASURE);
        // The 10 ms added after the deciding call are taken off again. The run ends at the first
        // check strictly beyond its length, so 200 ms is seen as 210 and 2000 ms as 2010.
        EXPECT_EQ(plat::TickCount() - 10 - from, t.run + 10) << t.distance;
        EXPECT_TRUE(Logged("TimeUsed " + std::to_string(t.run + 10)) || LoggedContaining("TimeUsed"));
    }
}

TEST_F(OsaRunTest, AStitchAreaBeyondItsDifferenceBeforeTheRunFailsBeforeAnyStateStep)
{
    CContScan scan(&m_s);
    COscilloscopeStitchAndAlignment osa;
    Cameras(osa, scan, 3);
    // The limit for an area comes out 5 above the size of its earlier difference, with the sign
    // ignored: -1.0 allows 6.0 and 2.0 allows 7.0. Equality still passes, so area AB at exactly
    // 6.0 is accepted and only BC stops the run.
    osa.m_dAlignDiff_Pre[0] = -1.0;
    osa.m_dAlignDiff_Pre[1] = 2.0;
    // Area AB: |3 - (-3)| = 6 > 6.0? no; BC: |10.5 - 3| = 7.5 > 7.0.
    Timed(osa, scan, {-3.0, 3.0, 10.5});
    EXPECT_EQ(static_cast<uint32_t>(osa.m_ErrorNo), ToQlnResult(1038));
    EXPECT_TRUE(Logged("Stitch area 0 pre-alignment diff. 6.00 <= inititial diff. 6.00"));
    EXPECT_TRUE(Logged("Error: Stitch area 1 pre-alignment diff. 7.50 > inititial diff. 7.00"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(osa.m_CameraState[i], OSA_CA_STATUS_IDLE);
    // The check clears its own flag even when it fails, which makes it a check of the first
    // picture alone. PrepareRun sets the flag again for the next run.
    EXPECT_FALSE(osa.m_bCheckAlignDiffPre);
    // Once per run: an owner that clears the error is not stopped again.
    osa.m_ErrorNo = 0;
    Timed(osa, scan, {-3.0, 3.0, 10.5});
    EXPECT_EQ(osa.m_ErrorNo, 0);
    EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_MEASURE_START);
}

// ---------------------------------------------------------------- stepped programme

TEST_F(OsaRunTest, TheSteppedProgrammeWaitsThreeSecondsThenParksACameraBelowTheFirstTarget)
{
    SetFamily(28);
    CContScan scan(&m_s);
    COscilloscopeStitchAndAlignment osa;
    Cameras(osa, scan, 2);
    // B at the construction target 3.0 parks at once; A at 5.0 runs forward.
    for (int i = 0; i < 51; ++i)
        Stepped(osa, scan, {5.0, 3.0});
    EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_MOTOR_RUNNING);
    EXPECT_EQ(osa.m_CameraState[1], OSA_CA_STATUS_PARKED);
    EXPECT_TRUE(LoggedContaining("OSA_CA_STATUS_START_MOTOR parked: camera B, CurrentValue   0.00"));
    // A reaches the target: both parked, the programme's first step waits 3 s.
    Stepped(osa, scan, {3.0, 3.0});
    // Up to 60 pictures let A's running mean come down from 5.0 towards 3.0. If A has not parked
    // by then, the loop ends and the assertion below reports it.
    for (int i = 0; i < 60 && osa.m_CameraState[0] == OSA_CA_STATUS_MOTOR_RUNNING; ++i)
        Stepped(osa, scan, {3.0, 3.0});
    ASSERT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_PARKED);
    // With both cameras parked, one more call takes the next step of the programme. The step
    // number counts down, from 16 at construction to 15 here.
    Stepped(osa, scan, {3.0, 3.0});
    EXPECT_EQ(osa.m_iStep, 15);
    EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_WAIT_1_SEC);
    const uint32_t waitFrom = plat::TickCount();
    // The stepped calls move the clock themselves, so the loop makes progress without an Advance.
    // The 10 second bound keeps it finite. B is moved to 1.0 meanwhile, below the target that is
    // about to be set.
    while (osa.m_CameraState[1] != OSA_CA_STATUS_START_MOTOR && plat::TickCount() - waitFrom < 10000)
        Stepped(osa, scan, {3.0, 1.0});
    EXPECT_GE(plat::TickCount() - waitFrom, 3000u);
    // The target went down from 3.0 to 2.5. From here a camera may only run forward, the direction
    // that brings a distance down, so that it does not swing back and forth around the target.
    EXPECT_EQ(osa.m_dTarget, 2.5);
    EXPECT_TRUE(osa.m_ForwardAllowed[1]);
    EXPECT_FALSE(osa.m_ReverseAllowed[1]);
    // B lies below 2.5 and may not run in reverse: it parks at once.
    Stepped(osa, scan, {3.0, 1.0});
    EXPECT_EQ(osa.m_CameraState[1], OSA_CA_STATUS_PARKED);
    // A at 3.0 lies above 2.5, so its way to the new target is the permitted one and its motor
    // starts.
    EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_MOTOR_RUNNING);
}

TEST_F(OsaRunTest, MeasureOnlyAndFinalStepOnly)
{
    SetFamily(28);
    {
        CContScan scan(&m_s);
        COscilloscopeStitchAndAlignment osa;
        Cameras(osa, scan, 3);
        osa.m_bMeasureOnly = true;
        // Records each change of state once per camera. A motor state that lasted a single picture
        // would still appear in the list, which a look at the final state would miss.
        std::vector<int> seen[3];
        for (int k = 0; k < 52; ++k) {
            Stepped(osa, scan, {5.0, -4.0, 0.5});
            for (int i = 0; i < 3; ++i)
                if (seen[i].empty() || seen[i].back() != osa.m_CameraState[i])
                    seen[i].push_back(osa.m_CameraState[i]);
        }
        for (int i = 0; i < 3; ++i) {
            // From measuring (1) straight to 10, whether the distance is large, negative or small.
            // The empty command list below confirms that no motor was touched.
            EXPECT_EQ(seen[i], (std::vector<int>{1, 10})) << i;
            EXPECT_FALSE(osa.m_bAlignCamera[i]);
        }
        EXPECT_TRUE(MotorCommands().empty());
    }
    {
        CContScan scan(&m_s);
        COscilloscopeStitchAndAlignment osa;
        Cameras(osa, scan, 2);
        osa.m_bFinalStepOnly = true;
        for (int k = 0; k < 51; ++k)
            Stepped(osa, scan, {3.01, 3.02});
        // The programme jumps from step 16 to step 0 without the steps between, and the target
        // stays at the construction value 3.0.
        EXPECT_EQ(osa.m_iStep, 0);
        EXPECT_EQ(osa.m_dTarget, 3.0);
        EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_PARKED);
        // Both within the tolerance of the target: the final step ends them.
        Stepped(osa, scan, {3.01, 3.02});
        EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_PARKED);
        EXPECT_TRUE(MotorCommands().empty());
    }
}

TEST_F(OsaRunTest, TheFinalStageMovesBy200AndBy50AndWaitsForEachMove)
{
    SetFamily(28);
    struct Case {
        double mean;
        int move;
        uint32_t stamp;
    };
    // The sign of the mean gives the direction and its size the length of the move: 0.8 asks for
    // 200 and 0.3 for 50. The last number is how many milliseconds ahead the time stamp is set, so
    // the programme waits for the move to end.
    for (const Case& t : {Case{0.8, 200, 200}, Case{-0.8, -200, 200}, Case{0.3, 50, 50}, Case{-0.3, -50, 50}}) {
        // Moves() reads the whole command record, so moves of the previous case would otherwise be
        // counted here.
        m_scanner.commands.clear();
        CContScan scan(&m_s);
        COscilloscopeStitchAndAlignment osa;
        Cameras(osa, scan, 2);
        // The final stage with its target 0: camera B at the target, A away from it.
        osa.m_bFinalStepOnly = true;
        osa.m_dTarget = 0.0;
        for (int k = 0; k < 50; ++k)
            Stepped(osa, scan, {t.mean, 0.0});
        ASSERT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_PARKED);
        Stepped(osa, scan, {t.mean, 0.0});
        ASSERT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_MEASURE) << t.mean;
        EXPECT_EQ(osa.m_CameraState[1], OSA_CA_STATUS_PARKED);
        // Only the clock moves on here, without pictures. The next call then finds the waiting
        // time over, leaves MEASURE and sends the move.
        m_clock.clock().Advance(2100);
        Stepped(osa, scan, {t.mean, 0.0});
        // The stepped programme keeps its time stamps relative to the start tick and in 31 bits,
        // so the current time is brought into the same form before comparing.
        const uint32_t rel = (plat::TickCount() - osa.m_dwStartTick) & 0x7FFFFFFF;
        EXPECT_EQ(osa.m_CameraState[0], OSA_CA_STATUS_MOTOR_STEP) << t.mean;
        EXPECT_EQ(Moves(), (std::vector<int>{t.move})) << t.mean;
        // The stamp was taken before this call's pacing.
        EXPECT_LE(osa.m_dwTimeStamp[0], rel + t.stamp);
        // The call may have waited up to 100 ms after taking its stamp, and rel is read after that
        // wait. For a move of 200 with rel at 7000, a stamp from 7100 to 7200 is accepted.
        EXPECT_GE(osa.m_dwTimeStamp[0] + 100, rel + t.stamp);
    }
}

TEST_F(OsaRunTest, SteppedCallsAreAtLeast100MsApartOnTheManualClock)
{
    SetFamily(28);
    CContScan scan(&m_s);
    COscilloscopeStitchAndAlignment osa;
    Cameras(osa, scan, 1);
    // Each call returns no earlier than 100 ms after the previous one began.
    std::vector<uint32_t> began, ended;
    for (int k = 0; k < 6; ++k) {
        began.push_back(plat::TickCount());
        Stepped(osa, scan, {1.0});
        ended.push_back(plat::TickCount());
        m_clock.clock().Advance(30);
    }
    // No call came before this one, and it still spends the full 100 ms. The clock stands still
    // otherwise, so the whole difference is the call's own waiting.
    EXPECT_EQ(ended[0] - began[0], 100u);
    for (size_t k = 1; k < began.size(); ++k)
        EXPECT_GE(ended[k] - began[k - 1], 100u) << k;
    // A later call also spends time of its own, so the pacing is not limited to the first one.
    EXPECT_GT(ended[2], began[2]);
}

TEST_F(OsaRunTest, StateTextsAndTargets)
{
    // The texts are padded to ten characters so that log columns line up. A state below the range
    // reads as idle and one above it as invalid, so a bad number does not index past the table.
    EXPECT_STREQ(COscilloscopeStitchAndAlignment::StateText(-3, false), "IDLE      ");
    EXPECT_STREQ(COscilloscopeStitchAndAlignment::StateText(12, true), "-invalid- ");
    // States 6 and 7 have two wordings, and the flag chooses between them.
    EXPECT_STREQ(COscilloscopeStitchAndAlignment::StateText(6, false), "MEASURE_50");
    EXPECT_STREQ(COscilloscopeStitchAndAlignment::StateText(6, true), "MEASURE   ");
    EXPECT_STREQ(COscilloscopeStitchAndAlignment::StateText(7, false), "MOTOR_XSEC");
    EXPECT_STREQ(COscilloscopeStitchAndAlignment::StateText(7, true), "MOTOR_STEP");
    struct Case {
        double target;
        bool forward, reverse;
    };
    // The start target is 3.0. Raising it to 3.5 leaves only reverse and lowering it to 2.5 only
    // forward. The flags are set to the opposite of the forward case first, so that a change can
    // be seen.
    for (const Case& t : {Case{3.5, false, true}, Case{2.5, true, false}, Case{3.0, false, true}}) {
        COscilloscopeStitchAndAlignment osa;
        osa.m_ForwardAllowed[2] = false;  // kept when the target is the same
        osa.m_ReverseAllowed[2] = true;
        osa.SetTarget(t.target);
        EXPECT_EQ(osa.m_dTarget, t.target);
        EXPECT_EQ(osa.m_ForwardAllowed[2], t.forward) << t.target;
        EXPECT_EQ(osa.m_ReverseAllowed[2], t.reverse) << t.target;
    }
    COscilloscopeStitchAndAlignment osa;
    // The argument behaves as a number of cameras, not as an index. No cameras, or just the failed
    // first one, give 3. Including the parked second camera gives 2, since it is not finished.
    EXPECT_EQ(osa.GetRunState(0), 3);
    osa.m_CameraState[0] = OSA_CA_STATUS_FAILED;
    osa.m_CameraState[1] = OSA_CA_STATUS_PARKED;
    EXPECT_EQ(osa.GetRunState(1), 3);
    EXPECT_EQ(osa.GetRunState(2), 2);
}

TEST_F(OsaRunTest, TheFirstCallStoresAPictureAndTheStoreKeepsItsLimits)
{
    CContScan scan(&m_s);
    COscilloscopeStitchAndAlignment osa;
    Cameras(osa, scan, 1);
    Timed(osa, scan, {1.0});
    ASSERT_EQ(osa.m_iStoredPictureCount, 1);
    EXPECT_EQ(osa.m_pStoredPictures[0]->m_iLength, scan.m_Pic.m_iLength);
    // The first call stored a picture, and calls 2 to 1000 store none. Call 1001 stores the
    // second, so pictures are kept at an interval of 1000 calls.
    for (int i = 0; i < 999; ++i)
        Timed(osa, scan, {1.0});
    EXPECT_EQ(osa.m_iStoredPictureCount, 1);
    Timed(osa, scan, {1.0});
    EXPECT_EQ(osa.m_iStoredPictureCount, 2);

    // A picture of 100 MiB: two fit in 256 MiB, the third is not kept.
    COscilloscopeStitchAndAlignment::ResetProcessCounters();
    CContScan big(&m_s);
    COscilloscopeStitchAndAlignment store;
    Cameras(store, big, 1);
    ASSERT_TRUE(big.m_Pic.AllocBlank(100 << 20, 1, 600, PIC_GRAY));
    // No block was read into this picture, so its received count is set by hand to mark it as
    // complete.
    big.m_Pic.m_iReceived = big.m_Pic.m_iLength;
    // A picture is due at calls 1, 1001 and 2001. The third would bring the store to 300 MiB, and
    // it is refused with a single log line.
    for (int i = 0; i < 3000; ++i)
        Timed(store, big, {1.0});
    EXPECT_EQ(store.m_iStoredPictureCount, 2);
    const auto lines = LogLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("no more are kept") != std::string::npos; }),
              1);
}

TEST_F(OsaRunTest, OneAndEightCamerasFarDistancesFailingMotorCommandsAndAFullStore)
{
    struct Case {
        int family;
        int cameras;
        int sendResult;
    };
    for (const Case& t : {Case{17, 1, 0}, Case{17, 8, 0x2400}, Case{28, 1, 0x2400}, Case{28, 8, 0}}) {
        SetFamily(t.family);
        CScanner scanner;
        scanner.AttachHandle(100);
        m_scanner.sendResult = t.sendResult;
        CContScan scan(&scanner);
        COscilloscopeStitchAndAlignment osa;
        Cameras(osa, scan, t.cameras);
        // Makes the store look full without allocating a picture. The count must not grow during
        // the 120 calls below.
        osa.m_iStoredPictureCount = COscilloscopeStitchAndAlignment::kMaxStoredPictures;
        std::vector<double> d(static_cast<size_t>(t.cameras));
        for (int i = 0; i < t.cameras; ++i)
            d[static_cast<size_t>(i)] = 1.5 + 0.25 * i;
        for (int k = 0; k < 120; ++k) {
            // A distance beyond 1e9 now and then before the wrong-direction
            // limits are in: the averages pass it over.
            std::vector<double> now = d;
            // This hits pictures 5, 15, 25, 35 and 45 of camera A. The mean of exactly 1.5 checked
            // below shows that none of the five entered the average.
            if (k % 10 == 5 && k < 50)
                now[0] = 2e9;
            if (t.family == 17)
                Timed(osa, scan, now);
            else
                Stepped(osa, scan, now);
        }
        EXPECT_EQ(osa.m_ErrorNo, 0) << t.family << " " << t.cameras;
        EXPECT_NEAR(osa.m_CameraAverage[0].GetMean(), 1.5, 1e-9) << t.family << " " << t.cameras;
        // Motor commands were sent, and refused or not the programme went on.
        EXPECT_FALSE(MotorCommands().empty()) << t.family << " " << t.cameras;
        EXPECT_EQ(osa.m_iStoredPictureCount, COscilloscopeStitchAndAlignment::kMaxStoredPictures);
        for (int i = 0; i < t.cameras; ++i)
            EXPECT_NE(osa.m_CameraState[i], OSA_CA_STATUS_IDLE) << i;
        // Cameras beyond the layout's count must stay untouched, although the arrays have room for
        // eight.
        for (int i = t.cameras; i < 8; ++i)
            EXPECT_EQ(osa.m_CameraState[i], OSA_CA_STATUS_IDLE) << i;
        if (t.family == 17) {
            // Once the limits are in, the watch takes the picture's own value.
            ASSERT_TRUE(osa.m_bWWW_LimitInit);
            std::vector<double> far = d;
            far[0] = 2e9;
            Timed(osa, scan, far);
            EXPECT_EQ(static_cast<uint32_t>(osa.m_ErrorNo), ToQlnResult(1038));
        }
        // The count was raised with no pictures behind it, so it goes back to 0 before the object
        // is destroyed at the end of this pass.
        osa.m_iStoredPictureCount = 0;
        m_scanner.sendResult = 0;
        m_scanner.commands.clear();
    }
}

// ---------------------------------------------------------------- the test step

TEST_F(OsaRunTest, FailedStepsAreClearedWithinTheRetryLimitAndTheCountIsNeverReset)
{
    struct Case {
        int limit;
        std::vector<int> errors;  // after each of three failing steps
    };
    // A limit of 2 clears the first two errors and leaves the third standing. A limit of -1, the
    // construction default, clears none.
    for (const Case& t : {Case{2, {0, 0, 0x1234}}, Case{-1, {0x1234, 0x1234, 0x1234}}}) {
        SetCameras(2);
        SetWindows({100, 100}, {1900, 1900});
        CContScan scan(&m_s);
        MakeLine(scan, 600, {2000, 2000}, true, 200);
        COscilloscopeStitchAndAlignment osa;
        osa.m_iRetryLimit = t.limit;
        FreshLog("retry" + std::to_string(t.limit));
        for (int k = 0; k < 3; ++k) {
            m_scanner.reads[0].push_back({0x1234, {}});
            osa.DoTest(scan);
            EXPECT_EQ(osa.m_ErrorNo, t.errors[static_cast<size_t>(k)]) << t.limit << " " << k;
        }
        // The count rises with each failed step, also when retrying is off and no error is
        // cleared.
        EXPECT_EQ(osa.m_iRetryCount, 3);
        // The log prints the error in decimal: 0x1234 is 4660.
        EXPECT_EQ(Logged("COscilloscopeStitchAndAlignment::DoTest retrying 1 on error 4660"), t.limit == 2);
        EXPECT_EQ(Logged("COscilloscopeStitchAndAlignment::DoTest retrying 2 on error 4660"), t.limit == 2);
        EXPECT_FALSE(LoggedContaining("retrying 3"));
        // A step after an error the owner left starts again.
        m_scanner.reads[0].push_back({0, Bytes(6000, 200)});
        osa.DoTest(scan);
        EXPECT_EQ(osa.m_ErrorNo, 0);
    }
}

TEST_F(OsaRunTest, AFloatingOapScannersFirstStepReads31BlocksAndEveryLaterOne6)
{
    SetFamily(28);
    SetCameras(2);
    SetWindows({100, 100}, {1900, 1900});
    CContScan scan(&m_s);
    MakeLine(scan, 600, {2000, 2000}, true, 200);
    // No reads are queued in this test, so this one answer has to serve all of them, however many
    // blocks a step asks for.
    m_scanner.lastRead[0] = {0, Bytes(6000, 200)};
    COscilloscopeStitchAndAlignment osa;
    // Counts block reads since the start of the test, over both scanner objects. The expected
    // numbers therefore add up: 31, then 31 + 6 = 37, then 37 + 1 = 38.
    const auto reads = [&] {
        return std::count_if(m_scanner.commands.begin(), m_scanner.commands.end(),
                             [](const Command& c) { return c.op == "read" && c.a == 0; });
    };
    osa.DoTest(scan);
    EXPECT_EQ(reads(), 31);
    EXPECT_TRUE(osa.m_bWarmedUp);
    osa.DoTest(scan);
    EXPECT_EQ(reads(), 37);
    // Another family reads once per step.
    SetFamily(17);
    CScanner other;
    other.AttachHandle(100);
    CContScan scan17(&other);
    MakeLine(scan17, 600, {2000, 2000}, true, 200);
    COscilloscopeStitchAndAlignment osa17;
    osa17.DoTest(scan17);
    EXPECT_EQ(reads(), 38);
}

// ---------------------------------------------------------------- wire heights

TEST_F(OsaRunTest, ResolveWireHeights)
{
    COscilloscopeStitchAndAlignment osa;
    // The value 7 marks the outputs, so that the refused call can be seen to leave them alone.
    double ia[3] = {7, 7, 7}, ha[3] = {7, 7, 7}, ib[3] = {7, 7, 7}, hb[3] = {7, 7, 7};
    // A negative value in the first triple is refused before anything is written. In the second
    // triple negative values are accepted, as the first case below shows.
    EXPECT_FALSE(osa.ResolveWireHeights(1.0, -0.1, 2.0, 1, 1, 1, ia, ha, ib, hb));
    for (double* v : {ia, ha, ib, hb})
        EXPECT_EQ(v[1], 7);

    struct Case {
        double in[6];
        bool ok;
        double hA[3], hB[3];
    };
    const Case cases[] = {
        // a < b < c: codes 2, 3, 2 (d, f below 2.5); the second triple's
        // negative values are taken: d < e < f, codes 3, 3, 3.
        {{1.0, 2.0, 2.2, -1.0, -0.5, 0.0}, false, {0.55, 6.65, 1.75}, {11.7, 11.2, 10.7}},
        // c <= b <= a: codes 2, 2, 2 and a spread of exactly 1.0: agreement.
        {{1.5, 1.0, 0.5, 1.0, 1.2, 1.4}, true, {1.05, 0.55, 0.05}, {9.7, 9.5, 9.3}},
        // Height B of red exactly 8.3 above height A: left as it is.
        {{0.4, 4.0, 4.5, 2.45, 2.55, 2.65}, false, {-0.05, 4.65, 4.15}, {8.25, 8.15, 4.25}},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(osa.ResolveWireHeights(t.in[0], t.in[1], t.in[2], t.in[3], t.in[4], t.in[5], ia, ha, ib, hb), t.ok);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ia[i], t.in[i]);
            EXPECT_EQ(ib[i], t.in[3 + i]);
            // A height is the value less 0.45 on a rising wire, or 8.65 less the value on a
            // falling one: 1.0 gives 0.55 and 2.0 gives 6.65. Heights B lie a further 2.05 up, so
            // -1.0 gives 8.65 + 1.0 + 2.05 = 11.7. In the third case 8.25 - (-0.05) is exactly
            // 8.3, which still counts as within the limit.
            EXPECT_NEAR(ha[i], t.hA[i], 1e-9) << t.in[0] << " " << i;
            EXPECT_NEAR(hb[i], t.hB[i], 1e-9) << t.in[0] << " " << i;
        }
    }
}

}  // namespace
}  // namespace camaligntest
