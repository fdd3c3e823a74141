// The live gain and offset calibration driven buffer by buffer on drawn
// lines: counters and paths of a call, the set-up, the learning of delay and
// phases, the two step variants' first calls and steps, the mode records, the
// level check, and the analysis object's entry.
#include <algorithm>
#include <array>
#include <cstring>

#include "CameraAlignmentRig.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/LiveGainOffset.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsBasicCalibration.h"

namespace camaligntest {
namespace {

// The low 16 bits hold the decimal number in the name: 0x0131 is 305 and 0x03D9 is 985. Both
// values turn negative in the cast, like the int results they are compared with.
constexpr int kCode305 = static_cast<int>(0x84370131u);
constexpr int kCode985 = static_cast<int>(0x823703D9u);
// A multiple of four, so the phase counted within a camera matches the phase counted along the
// whole line.
constexpr int kCameraPixels = 1300;

class LiveTest : public CamAlignTest {
protected:
    void SetUp() override
    {
        CamAlignTest::SetUp();
        // Start 10 and width 60 in each camera; the tests that draw a black level paint positions
        // 10 to 69 to match.
        SetBlackAreas({{10, 60}, {10, 60}, {10, 60}, {10, 60}});
    }
    // A gray (or colour) line of four cameras at dpi, all `fill`.
    void Line(int dpi, uint8_t fill, bool rgb = false, int pixels = kCameraPixels)
    {
        MakeLine(m_scan, dpi, {pixels, pixels, pixels, pixels}, rgb, fill);
    }
    // Every position of camera c gets the value of its phase (position in
    // the camera modulo 4).
    void Phases(int c, const std::array<uint8_t, 4>& v, int pixels = kCameraPixels)
    {
        // The pattern also covers the black area, so a test that needs a separate black level must
        // paint it afterwards.
        for (int i = 0; i < pixels; ++i)
            Paint(m_scan, c * pixels + i, c * pixels + i + 1, v[static_cast<size_t>(i % 4)]);
    }
    // The result of the last call is returned; errors of earlier calls in the run are dropped.
    int Feed(CLiveGainOffset& live, int calls)
    {
        int r = 0;
        for (int i = 0; i < calls; ++i)
            r = live.Do(m_scan);
        return r;
    }
    // Counts the gain and offset tables sent, which go to buffer 56, since the command list was
    // last cleared.
    size_t Sends() const { return WritesTo(56).size(); }
    CContScan m_scan{&m_s};
};

// The set-up drives the even and odd gains to opposite ends so that the learning can tell the
// halves apart by the direction in which each phase moves. The even half goes against the level of
// phase 0: dark gets even gain 250, bright gets 5. Family 28 sends nothing but still enters the
// learning state.
TEST_F(LiveTest, SetupWaitsHundredCallsThenSendsTheOppositeGains)
{
    struct Case {
        int family;
        uint8_t fill;
        bool sends;
        int evenGain, oddGain;
    };
    const Case cases[] = {
        {17, 100, true, 250, 5},   // phase 0 dark
        {17, 200, true, 5, 250},   // phase 0 bright
        {11, 100, true, 5, 250},   // family 11: never dark
        {28, 100, false, 128, 128},
    };
    for (const Case& c : cases) {
        SetFamily(c.family);
        m_s.ClearInquiryPages();
        // Clearing the commands makes Sends count the current case alone.
        m_scanner.commands.clear();
        CLiveGainOffset live(m_s);
        Line(600, c.fill);
        EXPECT_EQ(Feed(live, 100), 0);
        EXPECT_EQ(Sends(), 0u);
        CLiveGainOffset_Data* d = live.GetModeData(m_scan);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_iState[0], LGO_STATE_LEARNING_SETUP);
        EXPECT_EQ(live.Do(m_scan), 0);
        EXPECT_EQ(d->m_iState[0], LGO_STATE_LEARNING);
        EXPECT_EQ(Sends(), c.sends ? 1u : 0u) << c.family;
        // Entry 3 * 8 + 4 is the even gain of the gray channel and 3 * 8 + 0 its odd gain, read
        // here for camera C.
        EXPECT_EQ(d->m_pGainOffset->Data()[2].values[3 * 8 + 4], c.evenGain) << c.family;
        EXPECT_EQ(d->m_pGainOffset->Data()[2].values[3 * 8 + 0], c.oddGain) << c.family;
        EXPECT_EQ(live.m_iCall_Do, 101);
        EXPECT_EQ(live.m_iCall_LastDPI, 600);
    }
}

// Three cameras of 30 give 90 bytes, which counts as an empty buffer: the call returns 0, makes no
// mode record and raises the counter. A full line at an unknown resolution clears the counter and
// is refused with -1, as are both direct calibration calls.
TEST_F(LiveTest, ShortBuffersAndUnknownResolutions)
{
    CLiveGainOffset live(m_s);
    // Fewer than 100 bytes.
    MakeLine(m_scan, 600, {30, 30, 30}, false, 100);
    EXPECT_EQ(live.Do(m_scan), 0);
    EXPECT_EQ(live.Do(m_scan), 0);
    EXPECT_EQ(live.m_iCall_EmptyBuffer, 2);
    EXPECT_EQ(live.m_pModeData[0], nullptr);
    // A resolution without a mode record.
    Line(450, 100);
    EXPECT_EQ(live.Do(m_scan), -1);
    EXPECT_EQ(live.m_iCall_EmptyBuffer, 0);
    EXPECT_FALSE(live.IsDone(m_scan));
    EXPECT_EQ(live.DoCalibrateAllCameras(m_scan), -1);
    EXPECT_EQ(live.DoCalibrateAllCamerasOneStep(m_scan), -1);
    EXPECT_EQ(Sends(), 0u);
}

// Overrides are copied into the records when the first GetModeData call creates them, so they must
// be set before it. The done limit is indexed by mode and then kind: [1][1] changes colour at 600
// dpi and leaves gray at 4.
TEST_F(LiveTest, ModeRecordsTakeTheOverrides)
{
    SetDpiModes(0x07);
    m_s.ClearInquiryPages();
    CLiveGainOffset live(m_s);
    EXPECT_EQ(live.m_iTopModeDPI, 1200);
    EXPECT_EQ(live.m_iModeCount, 3);
    live.m_iOverride_Black_Done_Limit[1][1] = 6;
    live.m_iOverride_White_Target = 190;
    live.m_OverrideGainLimitMax = 31;
    Line(600, 100);
    CLiveGainOffset_Data* d = live.GetModeData(m_scan);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_iDPI, 600);
    EXPECT_EQ(d, live.m_pModeData[1]);
    EXPECT_EQ(d->m_iBlack_Done_Limit[1], 6);
    EXPECT_EQ(d->m_iBlack_Done_Limit[0], 4);
    EXPECT_EQ(live.m_pModeData[0]->m_iWhite_Target, 190);
    EXPECT_EQ(d->m_GainLimitMax, 31);
    EXPECT_EQ(d->m_iState[0], LGO_STATE_LEARNING_SETUP);
    EXPECT_EQ(d->m_iState[1], LGO_STATE_LEARNING_SETUP);
    EXPECT_TRUE(Logged("CLiveGainOffset use mode = 2"));
    EXPECT_TRUE(Logged("CLiveGainOffset dpi = 1200"));
    EXPECT_TRUE(Logged("CLiveGainOffset dpi usemode 1 m_iBlack_Done_Limit[1] = 6"));
    // A done limit without an override leaves no line, unlike the maximum black counted below,
    // which is logged once for each of the three modes.
    EXPECT_FALSE(LoggedContaining("usemode 0 m_iBlack_Done_Limit"));
    EXPECT_FALSE(LoggedContaining("CLiveGainOffset m_iDataWidth"));
    // The other lines stand for every mode, overridden or not.
    int maxAllowed = 0;
    for (const auto& l : LogLines())
        maxAllowed += l == "CLiveGainOffset m_iBlack_MaxAllowed = 30";
    EXPECT_EQ(maxAllowed, 3);
    // Records are made once.
    EXPECT_EQ(live.GetModeData(m_scan), d);
}

TEST_F(LiveTest, ModesBeyondTheThirdFindNoRecord)
{
    Page(0xC1, 125) = 0x0F;
    for (int bit = 0; bit < 4; ++bit) {
        const int dpi = bit == 3 ? 2400 : 300 << bit;
        // Each resolution is stored high byte first: 2400 is 0x0960, so 0x09 goes to the first
        // byte and 0x60 to the second.
        Page(0xC1, 135 + 2 * bit) = static_cast<uint8_t>(dpi >> 8);
        Page(0xC1, 136 + 2 * bit) = static_cast<uint8_t>(dpi);
    }
    m_s.ClearInquiryPages();
    ASSERT_EQ(m_s.GetDpiModeCount(), 4);
    ASSERT_EQ(m_s.GetDpiOfMode(3), 2400);
    CLiveGainOffset live(m_s);
    Line(2400, 100);
    EXPECT_EQ(live.Do(m_scan), -1);
    // The three supported records are still created when a fourth mode is refused, which is why
    // the same object can go on with 1200 dpi below.
    EXPECT_NE(live.m_pModeData[2], nullptr);
    EXPECT_TRUE(LoggedContaining("2400 dpi is DPI mode 3; only the first 3 modes are calibrated"));
    Line(1200, 100);
    EXPECT_EQ(live.Do(m_scan), 0);
}

// Runs the set-up on a line of `setup` levels, then learning calls on a line
// whose phases show `after` from learning call `from` on.
struct LearningRun {
    int calls;
    int delay;
    int state;
    // Taken from camera B; Run paints the same pattern on all four cameras.
    int evenIndex;
};

class LearningTest : public LiveTest {
protected:
    // The 101 calls use up the set-up wait and the sending call, so the loop index i is the
    // learning call number, counted from 1. The new pattern is painted before the call numbered
    // from, which is therefore the first to see it.
    LearningRun Run(CLiveGainOffset& live, int dpi, const std::array<uint8_t, 4>& setup,
                    const std::array<uint8_t, 4>& after, int from, int calls)
    {
        Line(dpi, 0);
        for (int c = 0; c < 4; ++c)
            Phases(c, setup);
        Feed(live, 101);
        for (int i = 1; i <= calls; ++i) {
            if (i == from)
                for (int c = 0; c < 4; ++c)
                    Phases(c, after);
            live.Do(m_scan);
        }
        CLiveGainOffset_Data* d = live.GetModeData(m_scan);
        // Index 0 selects the gray delay and state, so Run suits gray lines only.
        return {live.m_iCall_Learning, d->m_iCallDelay[0], d->m_iState[0], d->m_iEvenIndex_Offset[1]};
    }
};

// The change is visible from call 3, but the delay is held at a minimum of 15. The learning
// counter stops there because the remaining five of the 20 calls already belong to calibrating.
TEST_F(LearningTest, EveryPhaseChangingEarlyStillEndsOnTheFifteenthCall)
{
    CLiveGainOffset live(m_s);
    const LearningRun r = Run(live, 600, {100, 100, 100, 100}, {150, 50, 150, 50}, 3, 20);
    EXPECT_EQ(r.delay, 15);
    EXPECT_EQ(r.state, LGO_STATE_CALIBRATING);
    EXPECT_EQ(r.calls, 15);
    // Two-phase rule: phase 0 dark moved up like an even pixel.
    EXPECT_EQ(r.evenIndex, 0);
    EXPECT_TRUE(Logged("iCameraColorChangeCount_Max = 16"));
}

// At 1200 dpi two neighbouring phases belong to one half. With phase 0 dark the even pixels move
// up, and the index names the first of the two, wrapping round the end: {150, 50, 50, 150} has
// phases 3 and 0 up, so it is 3. In {150, 50, 150, 50} the risen phases are not neighbours, so the
// index stays -1 and the learning goes on.
TEST_F(LearningTest, FourPhasePatternsGiveThePhaseOfTheFirstEvenPixel)
{
    SetDpiModes(0x07);
    struct Case {
        std::array<uint8_t, 4> setup, after;
        int index, state;
    };
    const Case cases[] = {
        {{100, 100, 100, 100}, {150, 150, 50, 50}, 0, LGO_STATE_CALIBRATING},
        {{100, 100, 100, 100}, {50, 150, 150, 50}, 1, LGO_STATE_CALIBRATING},
        {{100, 100, 100, 100}, {50, 50, 150, 150}, 2, LGO_STATE_CALIBRATING},
        {{100, 100, 100, 100}, {150, 50, 50, 150}, 3, LGO_STATE_CALIBRATING},
        {{100, 100, 100, 100}, {150, 50, 150, 50}, -1, LGO_STATE_LEARNING},
        // Two saturated phases that cannot change and two changed count as
        // all changed (phase 0 bright: an even pixel moves down).
        {{255, 255, 100, 100}, {255, 255, 50, 50}, 2, LGO_STATE_CALIBRATING},
    };
    for (const Case& c : cases) {
        m_s.ClearInquiryPages();
        CLiveGainOffset live(m_s);
        const LearningRun r = Run(live, 1200, c.setup, c.after, 1, 20);
        EXPECT_EQ(r.evenIndex, c.index) << int(c.after[0]) << int(c.after[1]) << int(c.after[2]);
        EXPECT_EQ(r.state, c.state);
    }
}

TEST_F(LearningTest, LaterChangesSetTheDelayAndColourLearnsNoPhase)
{
    CLiveGainOffset live(m_s);
    const LearningRun r = Run(live, 600, {100, 100, 100, 100}, {150, 50, 150, 50}, 20, 25);
    // A change seen after the minimum of 15 sets the delay itself, here 20.
    EXPECT_EQ(r.delay, 20);
    // Colour: all channels change, no phase is learned.
    CLiveGainOffset colour(m_s);
    Line(600, 100, true);
    Feed(colour, 101);
    Paint(m_scan, 0, 4 * kCameraPixels, 160);
    Feed(colour, 15);
    CLiveGainOffset_Data* d = colour.GetModeData(m_scan);
    EXPECT_EQ(d->m_iState[1], LGO_STATE_CALIBRATING);
    EXPECT_EQ(d->m_iCallDelay[1], 15);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(d->m_iEvenIndex_Offset[c], -1);
}

TEST_F(LearningTest, ShortCamerasTakeTheirSamplesInside)
{
    CLiveGainOffset live(m_s);
    Line(600, 0, false, 400);
    for (int c = 0; c < 4; ++c)
        Phases(c, {100, 100, 100, 100}, 400);
    // The last 204 positions of camera B dark, its first ones bright.
    Paint(m_scan, 400, 596, 220);
    Feed(live, 101);
    // Positions 400 to 595 are painted 220, so a mean of exactly 100 shows that the samples came
    // from the last 204 positions of camera B and did not run into its bright part or past its
    // end.
    EXPECT_NEAR(live.m_dSetupLevel[1][3][0], 100.0, 1e-9);
    EXPECT_TRUE(live.m_bSetupPhase0Dark[1][3]);
}

// A calibrating record: learning skipped, delay and phases set.
class StepTest : public LiveTest {
protected:
    // Writes the state, delay and phases straight into the record, so the next Do call counts as
    // calibrating call 1 without the 101 set-up calls. The first-call flags are left set: the
    // first step still presets or reads the table back, unless a test clears the flag.
    CLiveGainOffset_Data* Calibrating(CLiveGainOffset& live, int delay, bool rgb = false)
    {
        Line(600, 100, rgb);
        CLiveGainOffset_Data* d = live.GetModeData(m_scan);
        const int kind = rgb ? 1 : 0;
        d->m_iState[kind] = LGO_STATE_CALIBRATING;
        d->m_iCallDelay[kind] = delay;
        for (int c = 0; c < 4; ++c)
            d->m_iEvenIndex_Offset[c] = 0;
        return d;
    }
};

// With a delay of 15 a step runs on calibrating calls 15, 30 and 45, leaving time for a sent table
// to show in the picture. The last-loop flag bypasses the wait, so call 46 steps at once.
TEST_F(StepTest, CallDelayGatesTheStepsUnlessTheLastLoopIsFlagged)
{
    CLiveGainOffset live(m_s);
    CLiveGainOffset_Data* d = Calibrating(live, 15);
    FreshLog("gate.log");
    for (int i = 1; i <= 45; ++i)
        EXPECT_EQ(live.Do(m_scan), 0);
    std::vector<std::string> steps;
    for (const auto& l : LogLines())
        if (l.rfind("CLiveGainOffset::Do: m_iCall_Calibrating", 0) == 0)
            steps.push_back(l);
    const std::vector<std::string> expected = {
        "CLiveGainOffset::Do: m_iCall_Calibrating 15, m_CheckAndSetGobalCameraFailedNow 0 ",
        "CLiveGainOffset::Do: m_iCall_Calibrating 30, m_CheckAndSetGobalCameraFailedNow 0 ",
        "CLiveGainOffset::Do: m_iCall_Calibrating 45, m_CheckAndSetGobalCameraFailedNow 0 "};
    EXPECT_EQ(steps, expected);
    d->m_CheckAndSetGobalCameraFailedNow = true;
    FreshLog("gate2.log");
    live.Do(m_scan);
    EXPECT_TRUE(Logged("CLiveGainOffset::Do: m_iCall_Calibrating 46, m_CheckAndSetGobalCameraFailedNow 1 "));
    // A change of kind restarts the counter.
    Calibrating(live, 15, true);
    live.Do(m_scan);
    EXPECT_EQ(live.m_iCall_Calibrating, 1);
}

TEST_F(StepTest, ClassicFirstCallPresetsAndSends)
{
    struct Case {
        int family;
        int mono;
    };
    for (const Case& c : {Case{17, 128}, Case{28, 64}}) {
        SetFamily(c.family);
        m_s.ClearInquiryPages();
        m_scanner.commands.clear();
        CLiveGainOffset live(m_s);
        CLiveGainOffset_Data* d = Calibrating(live, 1);
        // A planted previous gain shows that the first call clears the history as well as
        // presetting the current values.
        d->m_pGainOffset->Data()[0].values[3 * 8 + 2] = 77;
        EXPECT_EQ(live.Do(m_scan), 0);
        EXPECT_FALSE(d->m_bFirstCallGray);
        // Gray and colour have separate first-call flags, so the colour preset is still due after
        // a gray run.
        EXPECT_TRUE(d->m_bFirstCallColor);
        const int16_t* v = d->m_pGainOffset->Data()[0].values + 3 * 8;
        EXPECT_EQ(v[0], c.mono);
        EXPECT_EQ(v[5], c.mono);
        EXPECT_EQ(v[2], -1);
        ASSERT_EQ(Sends(), 1u);
        EXPECT_EQ(WritesTo(56)[0].length, 4 * 32);
    }
}

TEST_F(StepTest, OneStepFirstCallReadsBackAndSendsWithSequenceOne)
{
    // This page value selects the one-step law, as the later tests do; the pages are cleared
    // afterwards so that it is read again.
    Page(0xC6, 88) = 2;
    m_s.ClearInquiryPages();
    Bytes table(4 * 32, 0);
    for (int c = 0; c < 4; ++c)
        for (int ch = 0; ch < 4; ++ch) {
            table[static_cast<size_t>(c * 32 + ch * 8 + 1)] = 20;  // a gain of 20
            table[static_cast<size_t>(c * 32 + ch * 8 + 3)] = 90;  // an offset of 90
        }
    m_scanner.buffers[56] = table;
    CLiveGainOffset live(m_s);
    live.m_OverrideGainLimitMax = 255;
    CLiveGainOffset_Data* d = Calibrating(live, 1);
    EXPECT_EQ(live.Do(m_scan), 0);
    // The one-step law works with a limit of 31 even though the override asks for 255.
    EXPECT_EQ(d->m_GainLimitMax, 31);
    EXPECT_EQ(live.m_iSequence, 1);
    ASSERT_EQ(Sends(), 1u);
    // The table is 4 cameras * 32 bytes; the sequence number follows as one extra byte, which is
    // why 129 bytes are written and the last one is 1.
    EXPECT_EQ(WritesTo(56)[0].length, 4 * 32 + 1);
    EXPECT_EQ(WritesTo(56)[0].data.back(), 1);
    EXPECT_TRUE(LoggedContaining("CLiveGainOffset::DoCalibrateAllCamerasOneStep init gain A color 3"));
}

// For colour the odd gain is first cut from 250 to 31 and then averaged with the even one: (31 +
// 5) / 2 = 18. The offsets give (120 + 128) / 2 = 124. Without a common start the halves would
// keep their difference, as colour has a single measurement for both.
TEST_F(StepTest, OneStepColourStartsEachChannelsHalvesTogether)
{
    // The table the learning's set-up leaves: even gain 5, odd gain 250.
    Page(0xC6, 88) = 2;
    m_s.ClearInquiryPages();
    CGainOffset setUp(4);
    for (int c = 0; c < 4; ++c)
        for (int ch = 0; ch < 4; ++ch) {
            int16_t* v = setUp.Data()[c].values + ch * 8;
            v[0] = 250;  // odd gain
            v[1] = 120;  // odd offset
            v[4] = 5;    // even gain
            v[5] = 128;  // even offset
        }
    // Sending the table through the scanner puts it where the first one-step call reads it back
    // from.
    ASSERT_EQ(m_s.SendGainOffset(&setUp, -1), 0);
    struct Case {
        bool rgb;
        int oddGain, evenGain, oddOffset, evenOffset;
    };
    // Colour measures both halves as one: they start from their mean, the
    // odd gain first limited to the law's 31. Gray measures them apart and
    // keeps the table as read.
    for (const Case& c : {Case{true, 18, 18, 124, 124}, Case{false, 250, 5, 120, 128}}) {
        SCOPED_TRACE(c.rgb);
        CLiveGainOffset live(m_s);
        CLiveGainOffset_Data* d = Calibrating(live, 1, c.rgb);
        EXPECT_EQ(live.Do(m_scan), 0);
        for (int ch : c.rgb ? std::vector<int>{0, 1, 2} : std::vector<int>{3}) {
            const int16_t* v = d->m_pGainOffset->Data()[2].values + ch * 8;
            EXPECT_EQ(v[0], c.oddGain) << ch;
            EXPECT_EQ(v[4], c.evenGain) << ch;
            EXPECT_EQ(v[1], c.oddOffset) << ch;
            EXPECT_EQ(v[5], c.evenOffset) << ch;
        }
    }
}

TEST_F(StepTest, OneStepReadBackFailureIsReturned)
{
    Page(0xC6, 88) = 2;
    m_s.ClearInquiryPages();
    // The old hook is copied before it is replaced, because reads of other buffers must still be
    // answered by it.
    auto previous = m_scanner.readHook;
    m_scanner.readHook = [previous](int id, int offset, int length, uint8_t* out) {
        return id == 56 ? 0x0400 : previous(id, offset, length, out);
    };
    CLiveGainOffset live(m_s);
    CLiveGainOffset_Data* d = Calibrating(live, 1);
    const int r = live.Do(m_scan);
    EXPECT_NE(r, 0);
    EXPECT_TRUE(Logged("CIS_GetGainOffset failed"));
    // The first-call flag is cleared before the read result counts, and nothing is sent after the
    // failure.
    EXPECT_FALSE(d->m_bFirstCallGray);
    EXPECT_EQ(Sends(), 0u);
}

TEST_F(StepTest, AKeptErrorReturnsWithoutASend)
{
    CLiveGainOffset live(m_s);
    CLiveGainOffset_Data* d = Calibrating(live, 1);
    // With the flag still set, the call would preset the table and overwrite the gains of 255
    // written below.
    d->m_bFirstCallGray = false;
    // White far below its minimum, black at target: every half settles
    // with white 100 and fails with 985.
    Line(600, 100);
    // Black 10 equals the target, so the offsets stay put and the gain alone decides the result.
    for (int c = 0; c < 4; ++c)
        Paint(m_scan, c * kCameraPixels + 10, c * kCameraPixels + 70, 10);
    for (int c = 0; c < 4; ++c)
        for (int ch = 0; ch < 4; ++ch) {
            int16_t* v = d->m_pGainOffset->Data()[c].values + ch * 8;
            v[0] = v[4] = 255;
            v[2] = v[6] = -1;
        }
    m_scanner.commands.clear();
    EXPECT_EQ(live.Do(m_scan), kCode985);
    EXPECT_EQ(Sends(), 0u);
    // The error of the first camera does not end the pass: all four are flagged, and the levels of
    // the last camera are stored as well.
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(CCamera::GetGlobalCameraFailed(c));
    EXPECT_EQ(d->m_iLevels[3][3][1], 100);
    EXPECT_EQ(d->m_iLevels[3][3][0], 10);
}

// The returned code follows a priority: saturation gives 305 even when another part is too low,
// and 985 appears once the saturated part is gone. Parts near the ends are held to the lower
// minimum, so 70 passes there against 60 but would fail against 100 in the middle.
TEST_F(StepTest, LevelCheckPartsAndEdges)
{
    // One camera of 5000 positions after its black area: 50 parts of 100.
    SetCameras(1);
    m_s.ClearInquiryPages();
    SetBlackAreas({{0, 100}});
    SetKPlate(0, 0, 99);
    SetKPlate(1, 5099, 5198);
    CLiveGainOffset live(m_s);
    MakeLine(m_scan, 600, {5099}, true, 120);
    CLiveGainOffset_Data* d = live.GetModeData(m_scan);
    d->m_iBlackStop[0] = 99;
    d->m_iBlackStart[0] = 0;
    live.m_iLevelMin = 100;
    live.m_iLevelMinAtEdges = 60;
    // Positions 199..298 (part n = 100) saturated, 4899..4998 too low but at the edge.
    Paint(m_scan, 199, 300, 255);
    Paint(m_scan, 4899, 5000, 70);
    Paint(m_scan, 2999, 3100, 20);
    CResults_BasicCalibration results;
    // The record receives the highest level and its pixel range; zeroing it first ensures that the
    // values read below were written by the check.
    live.m_pLevelRecord = &results.m_Levels[0];
    std::memset(live.m_pLevelRecord, 0, sizeof *live.m_pLevelRecord);
    EXPECT_EQ(live.CheckLevelAfterCalibration(m_scan, false), kCode305);
    EXPECT_EQ(live.m_iFailedCameraMask, 1);
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(0));
    int parts = 0;
    for (const auto& l : LogLines())
        parts += l.find("color 1 pixel[") != std::string::npos;
    EXPECT_EQ(parts, 49);
    EXPECT_TRUE(Logged("ERROR: Saturated average light profile after analog calibration on camera A color 0 "
                       "pixel[199..299]: 255 (> 254)"));
    EXPECT_TRUE(Logged("ERROR: Min. average level light profile not reached after analog calibration on camera A "
                       "color 0 pixel[2999..3099]: 20 (< 100)"));
    EXPECT_TRUE(Logged("Average light profile level after analog calibration on camera A color 0 pixel[4899..4999]: "
                       "70 {60..254}"));
    EXPECT_TRUE(Logged("Average light profile level after analog calibration on camera A color 2 pixel[399..499]: "
                       "120 {60..254}"));
    EXPECT_EQ(live.m_pLevelRecord->m_MaxLevel[0][1][0], 255);
    EXPECT_EQ(live.m_pLevelRecord->m_MaxLevelRangeLow[0][1][1], 199);
    EXPECT_EQ(live.m_pLevelRecord->m_MaxLevelRangeHigh[0][1][1], 299);
    // Without the saturated part only the low one: 985.
    Paint(m_scan, 199, 300, 120);
    EXPECT_EQ(live.CheckLevelAfterCalibration(m_scan, false), kCode985);
    // The one-step variant's edges: parts up to 14 % on the first camera.
    FreshLog("onestep.log");
    // 4995 positions from 104: parts of 99; n = 693 is within 14 %, n = 792 not.
    Paint(m_scan, 2999, 3100, 120);
    // 14 % of 4995 is 699.3. The part at 104 + 693 = 797 still uses the edge minimum of 60, so
    // level 70 passes.
    Paint(m_scan, 797, 897, 70);
    EXPECT_EQ(live.CheckLevelAfterCalibration(m_scan, true), 0);
    Paint(m_scan, 797, 897, 120);
    // One part further, at 104 + 792 = 896, the full minimum of 100 applies and the same level 70
    // fails.
    Paint(m_scan, 896, 996, 70);
    EXPECT_EQ(live.CheckLevelAfterCalibration(m_scan, true), kCode985);
}

// A count of 0 or -3 gives no usable part width, and 6000 parts on a camera of 1300 positions
// would be less than one position wide. Each is logged and skipped without an error or a bit in
// the camera mask.
TEST_F(StepTest, LevelCheckWithoutRoomForAPartSkipsTheCamera)
{
    for (int parts : {0, -3, 6000}) {
        CLiveGainOffset live(m_s);
        Calibrating(live, 1, true);
        live.m_iLevelCheckParts = parts;
        FreshLog("skip.log");
        EXPECT_EQ(live.CheckLevelAfterCalibration(m_scan, false), 0) << parts;
        EXPECT_TRUE(LoggedContaining("Light profile level check skipped on camera A color 0")) << parts;
        EXPECT_EQ(live.m_iFailedCameraMask, 0);
    }
}

TEST_F(StepTest, AnalysisEntryTakesTheSettingsAndReportsTheMask)
{
    C3X x;
    Line(600, 100);
    // While m_bLiveGainOffset is off the entry returns 0 and creates no calibration object, and
    // the result query answers false.
    EXPECT_EQ(x.DoLiveGainOffset(m_scan), 0u);
    EXPECT_EQ(x.m_pLiveGainOffset, nullptr);
    EXPECT_FALSE(x.GetLiveGainOffsetResult(m_scan));
    qln::worker::CalibrateBasicParameters settings;
    // The setting is 16 bits wide, so -1 is stored as 65535. It has to arrive as -1 in the
    // override, which stands for no override and leaves the record's limit at 255.
    settings.AnalogGainLimitMax = static_cast<uint16_t>(-1);
    settings.AnalogCalibrationBlackDoneLimit[0][0] = 3;
    settings.CheckLightProfileLevelNumberOfParts = 40;
    CResults_BasicCalibration results;
    // A leftover mask of 9 must be replaced by -1 when the entry runs, so that an old result is
    // not taken for the current one.
    results.m_iLevelCheckFailedCameras = 9;
    x.m_ptrBasicCalSettings = &settings;
    x.m_ptrBasicCalResults = &results;
    x.m_bLiveGainOffset = true;
    x.m_iLightProfileIndex = 2;
    EXPECT_EQ(x.DoLiveGainOffset(m_scan), 0u);
    ASSERT_NE(x.m_pLiveGainOffset, nullptr);
    CLiveGainOffset& live = *x.m_pLiveGainOffset;
    EXPECT_EQ(live.m_OverrideGainLimitMax, -1);
    EXPECT_EQ(live.m_iLevelCheckParts, 40);
    EXPECT_EQ(live.m_pLevelRecord, &results.m_Levels[2]);
    EXPECT_EQ(results.m_iLevelCheckFailedCameras, -1);
    EXPECT_EQ(live.GetModeData(m_scan)->m_iBlack_Done_Limit[0], 3);
    EXPECT_EQ(live.GetModeData(m_scan)->m_GainLimitMax, 255);
    EXPECT_FALSE(live.m_bUseWindow[0]);
    // A found middle X pattern gives the white window.
    x.m_eError[1][1] = 0;
    x.m_iRoughStart[1][1] = 1800;
    x.m_iRoughStop[1][1] = 1900;
    // The second call keeps the existing object, so the reference taken above stays valid and
    // shows the new window.
    x.DoLiveGainOffset(m_scan);
    EXPECT_TRUE(live.m_bUseWindow[1]);
    EXPECT_EQ(live.m_iWindowStart[1], 1800);
    EXPECT_EQ(live.m_iWindowEnd[1], 1900);
    // A new record counts as done until a step changes something; the
    // caller also waits for more than 30 calibrating calls.
    EXPECT_TRUE(x.GetLiveGainOffsetResult(m_scan));
}


// A front end in the test: every camera's black area shows its offset's
// black level and the rest the white its gain gives on top of it (gray: the
// halves by phase, even phases 0 and 1; colour: the even entries).
class ClosedLoopTest : public StepTest {
protected:
    // Offset 100 gives exactly the target black of 10. Offset 80 and below give 0, and one black
    // level takes two offset counts.
    static int Black(int offset) { return std::clamp(offset / 2 - 40, 0, 255); }
    // White rides on black in both formulas, so an offset move also shifts white and the laws have
    // to cope with the coupling. The one-step front end is steeper because its gain ends at 31: 50
    // + 5 * 30 + 10 - 10 = 200. The classic one needs a gain of about 159: 10 + 190 = 200.
    int White(int gain, int black) const
    {
        return std::clamp(m_oneStep ? 50 + 5 * gain + black - 10 : black + gain * 6 / 5, 0, 255);
    }
    // Draws what the current table would produce, closing the loop: Do changes the table, Render
    // turns it into levels, and the next Do measures them.
    void Render(CLiveGainOffset_Data& d, bool rgb)
    {
        for (int c = 0; c < 4; ++c)
            for (int ch : rgb ? std::vector<int>{0, 1, 2} : std::vector<int>{3})
                for (int i = 0; i < kCameraPixels; ++i) {
                    const int16_t* v = d.m_pGainOffset->Data()[c].values + ch * 8;
                    const bool even = rgb || i % 4 < 2;
                    const int black = Black(even ? v[5] : v[1]);
                    const int level = i >= 10 && i < 70 ? black : White(even ? v[4] : v[0], black);
                    const size_t at = static_cast<size_t>(c * kCameraPixels + i);
                    // Channel 0 is red, 2 is blue, and both 1 and 3 use the green plane, which is
                    // where a gray line is held.
                    uint8_t* plane = ch == 0 ? m_scan.m_pRed.get() : ch == 2 ? m_scan.m_pBlue.get()
                                                                           : m_scan.m_pGreen.get();
                    plane[at] = static_cast<uint8_t>(level);
                }
    }
    bool m_oneStep = false;
};

TEST_F(ClosedLoopTest, BothLawsBringEveryCameraWithinItsLimits)
{
    struct Case {
        bool rgb, oneStep;
        int maxSteps;
    };
    for (const Case& c : {Case{false, false, 16}, Case{true, false, 16}, Case{false, true, 30},
                          Case{true, true, 30}}) {
        SCOPED_TRACE(std::string(c.rgb ? "colour" : "gray") + (c.oneStep ? " one-step" : " classic"));
        m_oneStep = c.oneStep;
        Page(0xC6, 88) = c.oneStep ? 2 : 0;
        m_s.ClearInquiryPages();
        // The one-step law starts from the scanner's table, 10 gain steps off.
        Bytes table(4 * 32, 0);
        for (size_t i = 0; i < table.size(); i += 4) {
            table[i + 1] = 140;  // offset
            table[i + 3] = 20;   // gain
        }
        m_scanner.buffers[56] = table;
        CLiveGainOffset live(m_s);
        CLiveGainOffset_Data* d = Calibrating(live, 1, c.rgb);
        const int kind = c.rgb ? 1 : 0;
        // This call sets the starting table and its picture is not used for a step, so drawing
        // begins after it.
        ASSERT_EQ(live.Do(m_scan), 0);  // preset or read-back
        int steps = 0;
        bool done = false;
        // The cap of 60 stops a law that never settles; the stricter bound of the case is checked
        // afterwards.
        while (!done && steps < 60) {
            Render(*d, c.rgb);
            ASSERT_EQ(live.Do(m_scan), 0) << steps;
            ++steps;
            done = d->m_bDone[kind];
        }
        EXPECT_TRUE(done);
        EXPECT_LE(steps, c.maxSteps);
        // Ten gain steps of one each at least; the classic law bisects.
        EXPECT_GE(steps, c.oneStep ? 10 : 3);
        for (int cam = 0; cam < 4; ++cam)
            for (int ch : c.rgb ? std::vector<int>{0, 1, 2} : std::vector<int>{3})
                for (int h : {0, 2}) {
                    // Each half stores black and then white, so h is the black entry of one half
                    // and h + 1 its white. The tolerances equal the done limits, including their
                    // end values.
                    EXPECT_NEAR(d->m_iLevels[cam][ch][h], 10, 4) << cam << ch << h;
                    EXPECT_NEAR(d->m_iLevels[cam][ch][h + 1], 200, 7) << cam << ch << h;
                }
    }
}

}  // namespace
}  // namespace camaligntest
