// The live gain and offset record of one mode: its defaults per family, the
// classic (halving) law and the one-step law on one camera's channel, their
// error reports, and the dump.
#include "CameraAlignmentRig.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/LiveGainOffsetData.h"

namespace camaligntest {
namespace {

// The low 16 bits hold the number in the constant's name, for example 0x03D2 is 978. The top bit
// is set, so the cast yields a negative int that compares directly with the int returned by Do and
// DoCalibrateOneCameraOneStep.
constexpr int kCode978 = static_cast<int>(0x823703D2u);
constexpr int kCode984 = static_cast<int>(0x823703D8u);
constexpr int kCode985 = static_cast<int>(0x823703D9u);

// Entries of a channel block.
enum Entry { OddGain = 0, OddOffset = 1, OddPrevGain = 2, OddPrevOffset = 3, EvenGain = 4, EvenOffset = 5,
             // The even half repeats the order of the odd half four entries further on, so adding
             // 4 to an odd entry gives its even counterpart; Preset relies on that.
             EvenPrevGain = 6, EvenPrevOffset = 7 };

// Measured levels are handed straight to the two laws, so no line has to be drawn: a test presets
// a channel, calls a law and reads back the table, the done flag and the log. The level arguments
// come as black odd, white odd, black even, white even.
class LiveDataTest : public CamAlignTest {
protected:
    int16_t& At(CLiveGainOffset_Data& d, int camera, int channel, int entry)
    {
        // The reference points into the record's own table, so a write here is what the next law
        // call starts from. The even offset of channel 3 is entry 3 * 8 + 5 = 29. Camera and
        // channel are not checked here and must lie within 0 to 3.
        return d.m_pGainOffset->Data()[camera].values[channel * 8 + entry];
    }
    // Both halves of a channel at the same gain and offset, no history.
    void Preset(CLiveGainOffset_Data& d, int camera, int channel, int gain, int offset)
    {
        for (int base : {0, 4}) {
            At(d, camera, channel, base) = static_cast<int16_t>(gain);
            At(d, camera, channel, base + 1) = static_cast<int16_t>(offset);
            // Candidates are clamped to 0 or more, so none can equal -1 and be mistaken for a
            // repeat of an earlier value.
            At(d, camera, channel, base + 2) = -1;
            At(d, camera, channel, base + 3) = -1;
        }
    }
    CContScan& Scan()
    {
        // Do picks the step and the done flag by channel, not by this kind: channel 3 uses index
        // 0, while channel 1 below moves by m_iStep[1] and opens PIC_RGB with the same gray scan.
        m_scan.m_Pic.m_PicData = PIC_GRAY;
        return m_scan;
    }
    CContScan m_scan{&m_s};
};

TEST_F(LiveDataTest, DefaultsFollowTheFamily)
{
    struct Case {
        int family;
        int grayStep, blackMax, whiteLimit;
        bool hold;
    };
    const Case cases[] = {
        {17, 64, 30, 7, false},
        {11, 64, 30, 7, false},
        {28, 16, 10, 2, true},   // 28-30: both family tests
        {30, 16, 10, 2, true},
        {39, 16, 10, 2, false},  // of the group, yet offsets move
        {41, 16, 10, 2, false},
    };
    for (const Case& c : cases) {
        // The record takes its family-dependent limits when it is constructed, so the family must
        // be in place and the inquiry pages cleared before that.
        SetFamily(c.family);
        m_s.ClearInquiryPages();
        CLiveGainOffset_Data d(m_s);
        EXPECT_EQ(d.m_iStep[0], c.grayStep) << c.family;
        // The smaller step of 16 concerns gray alone; colour starts at 64 in all the listed
        // families.
        EXPECT_EQ(d.m_iStep[1], 64) << c.family;
        EXPECT_EQ(d.m_iBlack_MaxAllowed, c.blackMax) << c.family;
        EXPECT_EQ(d.m_iWhite_Done_Limit, c.whiteLimit) << c.family;
        EXPECT_EQ(d.m_bHoldOffset, c.hold) << c.family;
        EXPECT_EQ(d.m_iScannerFamily, c.family);
        EXPECT_EQ(d.m_iDPI, -1);
        EXPECT_EQ(d.m_iState[0], 0);
        EXPECT_EQ(d.m_iBlack_Target, 10);
        EXPECT_EQ(d.m_iWhite_Target, 200);
        EXPECT_EQ(d.m_iWhite_MinAllowed, 180);
        EXPECT_EQ(d.m_GainLimitMax, 255);
        ASSERT_EQ(d.m_pGainOffset->Count(), 4);
        for (int ch = 0; ch < 4; ++ch)
            for (int e : {OddGain, OddOffset, EvenGain, EvenOffset})
                EXPECT_EQ(At(d, 3, ch, e), 128);
        // The per-camera arrays reach index 7 although the table has four cameras, so the last
        // index shows that the entries beyond the table are initialised too.
        EXPECT_EQ(d.m_iEvenIndex_Offset[7], -1);
        EXPECT_EQ(d.m_iLevels[7][3][3], -1);
        // A fresh record counts as done for both kinds, and a law call clears the flag when a half
        // is still open. That is why the tests set it to true by hand before a call whose settled
        // result they want to see.
        EXPECT_TRUE(d.IsDone(PIC_RGB));
        EXPECT_TRUE(d.IsDone(PIC_GRAY));
    }
}

// Do moves by m_iStep but leaves the halving to its caller: the summary line still shows step 32
// after an earlier call with that step.
TEST_F(LiveDataTest, ClassicLawHalvesTowardsTheTargets)
{
    CLiveGainOffset_Data d(m_s);
    Preset(d, 1, 3, 128, 128);
    // Black 40 for target 10: the offset drops by the step.
    EXPECT_EQ(d.Do(1, 3, 40, 200, 40, 200, Scan()), 0);
    // 128 - 64 = 64. Black 40 is above the allowed maximum of 30, yet the call returned 0, because
    // that check applies to a half that can no longer move.
    EXPECT_EQ(At(d, 1, 3, EvenOffset), 64);
    EXPECT_EQ(At(d, 1, 3, EvenPrevOffset), 128);
    EXPECT_EQ(At(d, 1, 3, OddOffset), 64);
    EXPECT_FALSE(d.IsDone(PIC_GRAY));
    EXPECT_TRUE(d.IsDone(PIC_RGB));
    // Still above 14 at step 32.
    d.m_iStep[0] = 32;
    d.m_bDone[0] = true;
    EXPECT_EQ(d.Do(1, 3, 15, 200, 15, 200, Scan()), 0);
    EXPECT_EQ(At(d, 1, 3, EvenOffset), 32);
    // Exactly at target + limit: no change, settled.
    d.m_bDone[0] = true;
    EXPECT_EQ(d.Do(1, 3, 14, 193, 14, 207, Scan()), 0);
    // The limits are inclusive on both sides: 14 is 10 + 4, and the whites 193 and 207 are 200 - 7
    // and 200 + 7.
    EXPECT_EQ(At(d, 1, 3, EvenOffset), 32);
    EXPECT_EQ(At(d, 1, 3, EvenGain), 128);
    EXPECT_TRUE(d.IsDone(PIC_GRAY));
    EXPECT_TRUE(Logged("CLiveGainOffset_Data::Do Camera B Color 3\tBlack Odd\t14\tBlack Even\t14\tWhite Odd\t193"
                       "\tWhite Even\t207\tStep\t32\tEven G/O\t128\t32\tOdd G/O\t128\t32"));
    // White too low raises the gain by the step; too high lowers it.
    Preset(d, 0, 1, 128, 128);
    d.m_iStep[1] = 16;
    EXPECT_EQ(d.Do(0, 1, 10, 250, 10, 150, Scan()), 0);
    // The halves move independently in one call: even white 150 gives 128 + 16 = 144, odd white
    // 250 gives 128 - 16 = 112.
    EXPECT_EQ(At(d, 0, 1, EvenGain), 144);
    EXPECT_EQ(At(d, 0, 1, EvenPrevGain), 128);
    EXPECT_EQ(At(d, 0, 1, OddGain), 112);
    EXPECT_FALSE(d.IsDone(PIC_RGB));
}

// The candidate is the offset plus or minus the step, clamped to 0..255. If it equals the current
// or the previous offset the half settles, which keeps it from swinging between two values. With
// black 0, below 10 - 4, the first case gives 64 + 32 = 96; 255 + 32 is cut to 255 and 0 - 32 to
// 0.
TEST_F(LiveDataTest, ClassicCandidateRepeatingAValueSettles)
{
    struct Case {
        int offset, prevOffset, black;
        int offsetAfter;
        bool done;
    };
    const Case cases[] = {
        {64, 96, 0, 64, true},     // candidate 96 is the previous offset
        {64, 80, 0, 96, false},    // a new candidate moves
        {255, -1, 0, 255, true},   // clamped to the offset itself
        {0, -1, 40, 0, true},      // the floor; the black check then fails it
    };
    for (const Case& c : cases) {
        // The failure flags are static in CCamera and outlive the record, so a failure from one
        // case would otherwise show up in the next.
        CCamera::ResetGlobalCameraFailed();
        CLiveGainOffset_Data d(m_s);
        d.m_iStep[0] = 32;
        Preset(d, 0, 3, 128, c.offset);
        At(d, 0, 3, EvenPrevOffset) = static_cast<int16_t>(c.prevOffset);
        At(d, 0, 3, OddPrevOffset) = static_cast<int16_t>(c.prevOffset);
        const int r = d.Do(0, 3, c.black, 200, c.black, 200, Scan());
        EXPECT_EQ(At(d, 0, 3, EvenOffset), c.offsetAfter) << c.offset << "/" << c.prevOffset;
        EXPECT_EQ(d.IsDone(PIC_GRAY), c.done) << c.offset << "/" << c.prevOffset;
        // Done and failed are separate answers: at the floor the half is settled, so IsDone is
        // true, while the black check returns 984 for 40 > 30.
        EXPECT_EQ(r, c.black > 30 ? kCode984 : 0);
        EXPECT_EQ(CCamera::GetGlobalCameraFailed(0), c.black > 30);
    }
    EXPECT_TRUE(Logged("ERROR: ERROR_UNABLE_TO_ADJUST_OFFSET_ENOUGH on camera A color 3 oddEven 1: iBlack 40 > "
                       "m_iBlack_MaxAllowed 30"));
}

// Black 5 is below 10 - 4 = 6 and would normally raise the offset. The hold suppresses both the
// move and the history entry, but the done flag is still cleared, so the channel does not pass as
// calibrated while its black is off target.
TEST_F(LiveDataTest, HeldOffsetsNeverMoveYetKeepTheHalfOpen)
{
    SetFamily(28);
    m_s.ClearInquiryPages();
    CLiveGainOffset_Data d(m_s);
    ASSERT_TRUE(d.m_bHoldOffset);
    Preset(d, 2, 3, 128, 128);
    EXPECT_EQ(d.Do(2, 3, 5, 200, 5, 200, Scan()), 0);
    EXPECT_EQ(At(d, 2, 3, EvenOffset), 128);
    EXPECT_EQ(At(d, 2, 3, EvenPrevOffset), -1);
    EXPECT_EQ(At(d, 2, 3, OddOffset), 128);
    EXPECT_FALSE(d.IsDone(PIC_GRAY));
}

// For this family a white that is off target with a gain that cannot move ends the call inside the
// half. The even half, logged as oddEven 0, is handled first, so the odd half and the summary line
// are skipped.
TEST_F(LiveDataTest, Family11WhiteStuckFailsAtOnce)
{
    SetFamily(11);
    m_s.ClearInquiryPages();
    CLiveGainOffset_Data d(m_s);
    Preset(d, 1, 0, 255, 128);
    // Gain at 255: the candidate repeats it, white 100 lies 100 from target.
    EXPECT_EQ(d.Do(1, 0, 10, 120, 10, 100, Scan()), kCode985);
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(1));
    EXPECT_TRUE(Logged("Error::ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH::iDiffAbs = 100"));
    EXPECT_TRUE(Logged("Error::ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH::iWhite = 100"));
    EXPECT_TRUE(Logged("Error::ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH::m_iWhite_Target = 200"));
    EXPECT_TRUE(Logged("Error::ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH::m_iWhite_Done_Limit = 7"));
    EXPECT_TRUE(Logged("LGO white level stop: camera B color 0 oddEven 0: iBlack 10 (m_iBlack_Target 10, "
                       "m_iBlack_Done_Limit[1] 4), iWhite 100 (m_iWhite_Target 200, m_iWhite_Done_Limit 7), iNewGain "
                       "255, oddEven.m_Gain 255, OldOddEven.m_Gain -1"));
    // Neither the odd half nor the summary line.
    EXPECT_FALSE(LoggedContaining("oddEven 1"));
    EXPECT_FALSE(LoggedContaining("CLiveGainOffset_Data::Do Camera"));
    // Another family goes on and reports white below its minimum.
    SetFamily(17);
    m_s.ClearInquiryPages();
    CCamera::ResetGlobalCameraFailed();
    // With the same input family 17 finishes both halves, writes the summary and then applies the
    // minimum check, here seen for the odd white 120 < 180. The code is 985 on both paths, so the
    // log is what tells them apart.
    CLiveGainOffset_Data other(m_s);
    Preset(other, 1, 0, 255, 128);
    EXPECT_EQ(other.Do(1, 0, 10, 120, 10, 100, Scan()), kCode985);
    EXPECT_TRUE(LoggedContaining("CLiveGainOffset_Data::Do Camera B Color 0"));
    EXPECT_TRUE(Logged("ERROR: ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH on camera B color 0 oddEven 1: iWhite 120 < "
                       "m_iWhite_MinAllowed 180"));
}

TEST_F(LiveDataTest, LastLoopTurnsEveryOpenHalfInto978)
{
    for (bool oneStep : {false, true}) {
        CCamera::ResetGlobalCameraFailed();
        CLiveGainOffset_Data d(m_s);
        // The one-step law cuts a gain above this limit and leaves the half open. The preset gain
        // of 20 stays below 31, so camera C can settle.
        d.m_GainLimitMax = 31;
        Preset(d, 3, 2, 20, 128);
        Preset(d, 2, 2, 20, 128);
        // The flag marks the last loop, where a half that is still open becomes an error. Black 25
        // is above 10 + 4 and therefore open, but below the maximum of 30, so 978 is reported
        // rather than 984.
        d.m_CheckAndSetGobalCameraFailedNow = true;
        // Camera D still moving, camera C settled.
        const int r = oneStep ? d.DoCalibrateOneCameraOneStep(3, 2, 25, 200, 25, 200, Scan())
                              : d.Do(3, 2, 25, 200, 25, 200, Scan());
        EXPECT_EQ(r, kCode978) << oneStep;
        EXPECT_TRUE(CCamera::GetGlobalCameraFailed(3));
        for (int h : {0, 1})
            EXPECT_TRUE(Logged("ERROR: ERROR_LIVE_GAIN_OFFSET_MAX_CALIBRATION_LOOP_EXCEEDED on camera D color 2 "
                               "oddEven " + std::to_string(h) + ": iBlack 25 (m_iBlack_Target 10, "
                               "m_iBlack_Done_Limit[1] 4), iWhite 200 (m_iWhite_Target 200, m_iWhite_Done_Limit 7)"));
        // The flag is still set for this call, yet a settled camera returns 0 and its own failure
        // flag stays clear.
        const int settled = oneStep ? d.DoCalibrateOneCameraOneStep(2, 2, 10, 200, 10, 200, Scan())
                                    : d.Do(2, 2, 10, 200, 10, 200, Scan());
        EXPECT_EQ(settled, 0);
        EXPECT_FALSE(CCamera::GetGlobalCameraFailed(2));
    }
}

// The change is (target - black) / 2 in integer arithmetic: (10 - 40) / 2 = -15, while (30 - 0) /
// 2 = 15 is cut to 10. Black 12 is off by 2, half the done limit of 4, and moves nothing.
TEST_F(LiveDataTest, OneStepOffsetMovesByHalfTheErrorRaisingAtMostTen)
{
    struct Case {
        int black, target, offsetAfter;
    };
    const Case cases[] = {
        {40, 10, 85},   // lowers by 15
        {0, 10, 105},   // raises by 5
        {0, 30, 110},   // raises by 10, not 15
        {12, 10, 100},  // within half the done limit
        {13, 10, 99},   // beyond it: (10 - 13) / 2 = -1
    };
    for (const Case& c : cases) {
        CLiveGainOffset_Data d(m_s);
        d.m_iBlack_Target = c.target;
        d.m_GainLimitMax = 31;
        Preset(d, 0, 3, 20, 100);
        // Planting a previous gain makes its reset visible: an offset move puts it back to -1, so
        // an older gain no longer counts as a repeat.
        At(d, 0, 3, EvenPrevGain) = 19;
        d.DoCalibrateOneCameraOneStep(0, 3, c.black, 200, c.black, 200, Scan());
        EXPECT_EQ(At(d, 0, 3, EvenOffset), c.offsetAfter) << c.black << "/" << c.target;
        EXPECT_EQ(At(d, 0, 3, OddOffset), c.offsetAfter) << c.black << "/" << c.target;
        if (c.offsetAfter != 100) {
            EXPECT_EQ(At(d, 0, 3, EvenPrevOffset), 100);
            EXPECT_EQ(At(d, 0, 3, EvenPrevGain), -1);
        }
    }
}

// A gain at the limit can settle if white is close enough: 195 is 5 below target and inside the
// limit of 7, 185 is 15 below and stays open. In the last loop 185 is logged as an exceeded loop
// too, but the returned code is 985.
TEST_F(LiveDataTest, OneStepGainAtItsLimit)
{
    struct Case {
        int white;
        bool lastLoop;
        int result;
        bool done, failed;
    };
    const Case cases[] = {
        {195, false, 0, true, false},         // within one done limit below: stops, settled
        {185, false, 0, false, false},        // further below: set to 31 again, open
        {185, true, kCode985, false, true},   // the last loop reports it (white checks first)
    };
    for (const Case& c : cases) {
        // Each case needs an empty log, because the check for the loop message would otherwise
        // find the line of an earlier case.
        FreshLog("gainlimit.log");
        CCamera::ResetGlobalCameraFailed();
        CLiveGainOffset_Data d(m_s);
        d.m_GainLimitMax = 31;
        d.m_CheckAndSetGobalCameraFailedNow = c.lastLoop;
        Preset(d, 0, 3, 31, 100);
        EXPECT_EQ(d.DoCalibrateOneCameraOneStep(0, 3, 10, c.white, 10, c.white, Scan()), c.result) << c.white;
        EXPECT_EQ(At(d, 0, 3, EvenGain), 31);
        EXPECT_EQ(d.IsDone(PIC_GRAY), c.done) << c.white;
        EXPECT_EQ(CCamera::GetGlobalCameraFailed(0), c.failed);
        EXPECT_EQ(LoggedContaining("ERROR_LIVE_GAIN_OFFSET_MAX_CALIBRATION_LOOP_EXCEEDED"), c.lastLoop);
    }
    // A gain above the limit is cut to it first.
    CLiveGainOffset_Data d(m_s);
    d.m_GainLimitMax = 31;
    Preset(d, 1, 3, 128, 100);
    EXPECT_EQ(d.DoCalibrateOneCameraOneStep(1, 3, 10, 200, 10, 200, Scan()), 0);
    EXPECT_EQ(At(d, 1, 3, OddGain), 31);
    // White 200 is exactly on target, but it was measured at gain 128. After the cut to 31 a new
    // measurement is needed, so the half stays open.
    EXPECT_FALSE(d.IsDone(PIC_GRAY));
    EXPECT_TRUE(Logged("LGO gain limited: camera B color 3 oddEven 1: gain 128 -> 31 [0..31]"));
}

TEST_F(LiveDataTest, OneStepForcedDecrementStopsTheNextCall)
{
    CLiveGainOffset_Data d(m_s);
    d.m_GainLimitMax = 31;
    Preset(d, 0, 3, 20, 100);
    // White 210 above target + 7; the candidate 19 is the previous gain.
    At(d, 0, 3, EvenPrevGain) = 19;
    At(d, 0, 3, OddPrevGain) = 19;
    EXPECT_EQ(d.DoCalibrateOneCameraOneStep(0, 3, 10, 210, 10, 210, Scan()), 0);
    EXPECT_EQ(At(d, 0, 3, EvenGain), 19);
    // The candidate 20 - 1 = 19 repeats the previous gain, but white 210 is beyond 207, so the
    // step is taken anyway. The -2 marks it as forced and keeps the law from stepping back up.
    EXPECT_EQ(At(d, 0, 3, EvenPrevGain), -2);
    EXPECT_EQ(At(d, 0, 3, EvenPrevOffset), -1);
    EXPECT_FALSE(d.IsDone(PIC_GRAY));
    EXPECT_TRUE(LoggedContaining("iNewGain 19, oddEven.m_Gain 19, OldOddEven.m_Gain -2, oddEven.m_Offset 100, "
                                 "OldOddEven.m_Offset -1, Done 0"));
    // White now 4 above target: the mark stops the half without a change.
    d.m_bDone[0] = true;
    EXPECT_EQ(d.DoCalibrateOneCameraOneStep(0, 3, 10, 204, 10, 204, Scan()), 0);
    EXPECT_EQ(At(d, 0, 3, EvenGain), 19);
    EXPECT_TRUE(d.IsDone(PIC_GRAY));
}

// With black 40 at offset 0 nothing lower is left, so the even half returns 984 before the odd
// half is treated. The odd gain stays 20 although white 150 calls for more. Unlike the early stop
// of family 11 in Do, the summary line is still written.
TEST_F(LiveDataTest, OneStepOffsetFloorEndsTheLawAtOnce)
{
    CLiveGainOffset_Data d(m_s);
    d.m_GainLimitMax = 31;
    Preset(d, 2, 3, 20, 0);
    At(d, 2, 3, EvenPrevGain) = 19;
    // Even half at the floor with black 40; the odd half would move.
    EXPECT_EQ(d.DoCalibrateOneCameraOneStep(2, 3, 0, 150, 40, 200, Scan()), kCode984);
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(2));
    EXPECT_EQ(At(d, 2, 3, OddOffset), 0);
    EXPECT_EQ(At(d, 2, 3, OddGain), 20);
    EXPECT_TRUE(Logged("Offset hit floor on camera C color 3: iBlack 40 > m_iBlack_MaxAllowed 30"));
    EXPECT_TRUE(Logged("ERROR: ERROR_UNABLE_TO_ADJUST_OFFSET_ENOUGH on camera C color 3: iBlack 40 > "
                       "m_iBlack_MaxAllowed 30"));
    EXPECT_TRUE(Logged("CLiveGainOffset_Data::DoCalibrateOneCameraOneStep Camera C Color 3\tBlack odd\t0\toffset\t0->0"
                       "\tWhite odd\t150\tgain\t20->20\tBlack even\t40\toffset\t0->0\tWhite even\t200\tgain\t20->20"));
    EXPECT_FALSE(LoggedContaining("oddEven 1"));
}

// The one-step law checks a settled half against 200 - 7 and 200 + 7, so a white that is too high
// fails as well. Gain 0 cannot go lower, hence 230 > 207 gives 985.
TEST_F(LiveDataTest, OneStepWhiteOutsideTheDoneLimitFailsASettledHalf)
{
    CLiveGainOffset_Data d(m_s);
    d.m_GainLimitMax = 31;
    // Gain at 0 with white far above target: no lower candidate, stopped.
    Preset(d, 0, 3, 0, 100);
    EXPECT_EQ(d.DoCalibrateOneCameraOneStep(0, 3, 10, 230, 10, 230, Scan()), kCode985);
    EXPECT_TRUE(Logged("ERROR: ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH on camera A color 3 oddEven 0: iWhite 230 [193..207]"));
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(0));
}

TEST_F(LiveDataTest, CameraOrChannelOutsideTheTableIsRefused)
{
    CLiveGainOffset_Data d(m_s);
    for (auto [camera, channel] : {std::pair{4, 0}, std::pair{-1, 0}, std::pair{0, 4}, std::pair{0, -1}}) {
        EXPECT_EQ(d.Do(camera, channel, 40, 200, 40, 200, Scan()), -1);
        EXPECT_EQ(d.DoCalibrateOneCameraOneStep(camera, channel, 40, 200, 40, 200, Scan()), -1);
    }
    // Black 40 would have changed the sum and opened the channel. Both are untouched, so the
    // refusal comes before any state is written.
    EXPECT_EQ(d.m_iBlack_SumDiff, 0);
    EXPECT_TRUE(d.IsDone(PIC_GRAY));
    EXPECT_TRUE(LoggedContaining("outside the table of 4 cameras"));
}

TEST_F(LiveDataTest, StateFollowsThePictureKindAndTheDumpListsTheRecord)
{
    CLiveGainOffset_Data d(m_s);
    d.m_iDPI = 600;
    d.m_iCallDelay[1] = 15;
    d.m_iEvenIndex_Offset[2] = 3;
    d.m_bDone[1] = false;
    m_scan.m_Pic.m_PicData = PIC_RGB;
    // GetState returns a reference chosen by the scan's picture kind, so the assignment lands in
    // m_iState[1] for colour and leaves gray alone.
    d.GetState(m_scan) = LGO_STATE_LEARNING;
    EXPECT_EQ(d.m_iState[1], LGO_STATE_LEARNING);
    EXPECT_EQ(d.m_iState[0], 0);
    FreshLog("dump.log");
    d.LogState(m_scan);
    const std::vector<std::string> expected = {
        "CLiveGainOffset_Data", "m_iDPI = 600", "m_iCallDelay[0] = -1", "m_iCallDelay[1] = 15",
        "m_iBlack_Target = 10", "m_iWhite_Target = 200", "m_iBlack_Done_Limit[0] = 4",
        "m_iBlack_Done_Limit[1] = 4", "m_iWhite_SumDiff = 0", "m_iEvenIndex_Offset[A] = -1",
        "m_iEvenIndex_Offset[B] = -1", "m_iEvenIndex_Offset[C] = 3", "m_iEvenIndex_Offset[D] = -1"};
    const auto lines = LogLines();
    // The order is checked for the leading lines and for the last two, and lines between them are
    // allowed. The size is asserted first because the indexing below would otherwise run outside
    // the vector.
    ASSERT_GE(lines.size(), expected.size() + 2);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << i;
    EXPECT_EQ(lines[lines.size() - 2], "m_bDone[0] = TRUE");
    EXPECT_EQ(lines.back(), "m_bDone[1] = FALSE");
}

}  // namespace
}  // namespace camaligntest
