// The CIS movement log and the live helpers of the analysis object on
// scripted lines and the manual clock.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "CameraAlignmentRig.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/CisMoveLog.h"

namespace camaligntest {
namespace {

// Drives CCisMoveLog and some C3X helpers with painted scan lines and a clock that moves only when
// a test advances it. The fixture supplies one white line of four cameras, 2000 pixels each at 600
// dpi, so an inch is 600 pixels and camera i begins at 2000 * i. Tests paint dark lines into a
// track's window, call SetUp or Update on the log, and then read samples, markers, logged text or
// recorded scanner commands. Cancel and motor state outlive a single object, which is why the
// fixture resets them around each test.
class CisMoveTest : public CamAlignTest {
protected:
    void SetUp() override
    {
        CamAlignTest::SetUp();
        ResetOapProcessState();
        m_scan = std::make_unique<CContScan>(&m_s);
        MakeLine(*m_scan, 600, {2000, 2000, 2000, 2000}, true, 255);
    }
    void TearDown() override
    {
        ResetOapProcessState();
        // A test here requests a cancel; left standing, it would stop the reads of whichever test
        // runs next.
        CCancel::Reset();
        CamAlignTest::TearDown();
    }
    // Two dark lines of 4 pixels in a track's window: at from + a and from + b.
    void Lines(int from, int a, int b, uint8_t value = 10)
    {
        // Paint excludes its end, so a line at 2400 covers 2400 to 2403 and its centre is 2401.5.
        Paint(*m_scan, from + a, from + a + 4, value);
        Paint(*m_scan, from + b, from + b + 4, value);
    }
    size_t ImageReads() const
    {
        size_t n = 0;
        // Counts only reads with both a and b at 0; other read commands the code issues do not
        // disturb the totals.
        for (const Command& c : m_scanner.Of("read"))
            n += c.a == 0 && c.b == 0;
        return n;
    }
    std::unique_ptr<CContScan> m_scan;
};

TEST_F(CisMoveTest, TheWindowsLieAnInchAtBothEndsOfEveryCameraAndTheRightOneReachesIntoTheNext)
{
    CCisMoveLog log;
    log.SetUp(*m_scan);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Even tracks are left ends, odd ones right ends. For camera B the left window is 2300 to
        // 2900, starting half an inch inside the camera.
        EXPECT_EQ(log.m_Track[2 * i].m_iStart, 2000 * i + 300);
        EXPECT_EQ(log.m_Track[2 * i].m_iStop, 2000 * i + 900);
        EXPECT_EQ(log.m_Track[2 * i].m_iSide, 0);
        // Camera A's right window is 1560 to 2160, so its last 160 pixels belong to camera B. For
        // camera D the window runs to 8160, past the 8000 pixels of the line.
        EXPECT_EQ(log.m_Track[2 * i + 1].m_iStart, 2000 * (i + 1) - 440);
        EXPECT_EQ(log.m_Track[2 * i + 1].m_iStop, 2000 * (i + 1) + 160);
        EXPECT_EQ(log.m_Track[2 * i + 1].m_iCamera, i);
    }
    EXPECT_EQ(log.m_Track[8].m_iStart, -1);  // no fifth camera
    EXPECT_EQ(&log.GetCurrentTrack(), &log.m_Track[1]);
    // With the camera at -1 the transition index decides which track is returned.
    log.m_iCurrentCamera = -1;
    log.m_iCurrentTransition = 2;
    EXPECT_EQ(&log.GetCurrentTrack(), &log.m_TransitionTrack[2]);
}

TEST_F(CisMoveTest, OnlyLinesDarkerThanFortyAreFoundAndMissingOnesReadMinusOne)
{
    struct Case {
        uint8_t first, second;  // the lines at 2400 and 2500
        float pos1, pos2;
    };
    const Case cases[] = {
        {39, 39, 2401.5f, 2501.5f},
        {10, 41, 2401.5f, -1.0f},
        {41, 41, -1.0f, -1.0f},
        {40, 10, 2501.5f, -1.0f},  // 40 is not darker: the line at 2500 is the first found
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.first) << " " << int(k.second));
        MakeLine(*m_scan, 600, {2000, 2000, 2000, 2000}, true, 255);
        Paint(*m_scan, 2400, 2404, k.first);
        Paint(*m_scan, 2500, 2504, k.second);
        CCisMoveLog log;
        log.SetUp(*m_scan);
        const CCisMoveTrack& t = log.m_Track[2];
        // A sample is stored even when no line is found; the missing positions are then -1, so the
        // count alone does not prove a measurement.
        ASSERT_EQ(t.m_iCount, 1);
        EXPECT_NEAR(t.m_pfPos1[0], k.pos1, 0.01f);
        EXPECT_NEAR(t.m_pfPos2[0], k.pos2, 0.01f);
        // The marker depends on the line's own darkness, not on its rank: in the last case the
        // line at 2500 is reported as the first position and is still marked with 2.
        EXPECT_EQ(m_scan->m_bufferMarker[2501], k.second < 40 ? 2 : 0);
        EXPECT_EQ(m_scan->m_bufferMarker[2401], k.first < 40 ? 2 : 0);
    }
}

TEST_F(CisMoveTest, NoiseIsOneRepeatedValueOtherThanBlackOrWhiteOverACamerasFirstOrLastInch)
{
    struct Case {
        const char* name;
        int from;
        uint8_t value;
        bool everyFourthOnly;
        bool noise;
    };
    const Case cases[] = {
        {"first inch of B at 128", 2000, 128, false, true},
        {"last inch of C at 77", 6000 - 600, 77, false, true},
        {"every fourth sample equal", 2000, 128, true, true},
        {"all white", 2000, 255, false, false},
        {"all black", 2000, 0, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A uniform 200 would itself count as a repeated value, so the loop below replaces it with
        // 190, 191, 192 in turn. Even when only every fourth pixel is looked at, neighbouring
        // samples differ, because 4 mod 3 is 1.
        MakeLine(*m_scan, 600, {2000, 2000, 2000, 2000}, true, 200);
        // Every camera's ends vary, then one end gets the case's stretch.
        for (int i = 0; i < 8000; ++i)
            Paint(*m_scan, i, i + 1, static_cast<uint8_t>(190 + i % 3));
        // In the everyFourthOnly case pixels 2000, 2004, 2008 and so on hold 128 while those
        // between follow the low byte of their index. Noise is still expected, so the detection
        // must not depend on the pixels between.
        for (int i = k.from; i < k.from + 600; ++i)
            if (!k.everyFourthOnly || i % 4 == 0)
                Paint(*m_scan, i, i + 1, k.value);
            else
                Paint(*m_scan, i, i + 1, static_cast<uint8_t>(i));
        FreshLog(std::string("noise") + std::to_string(k.from) + std::to_string(k.value));
        EXPECT_EQ(CCisMoveLog::BufferWithoutCISNoise(*m_scan), !k.noise);
        EXPECT_EQ(Logged("CLightLevelCalibration::BufferWithoutCISNoise()     Noise detected."), k.noise);
    }
}

TEST_F(CisMoveTest, ANoisyScanIsReadAtMostFiftyTimesAndThatCallMeasuresNothing)
{
    // The first inch of camera A at 128 is enough to make the whole scan noisy.
    Paint(*m_scan, 0, 600, 128);
    m_scanner.lastRead[0] = {0, Block(*m_scan)};  // every block read is as noisy
    CCisMoveLog log;
    log.SetUp(*m_scan);
    EXPECT_EQ(ImageReads(), 50u);
    EXPECT_EQ(log.m_Track[0].m_iCount, 0);
    // The pass number stays at 0, so the abandoned call does not use up the first pass.
    EXPECT_EQ(log.m_iPass, 0);
    // A cancel ends the reads at once.
    m_scanner.commands.clear();
    // The scan is still noisy here, so without the cancel Update would have a reason to read
    // again.
    CCancel::RequestCancel();
    log.Update(*m_scan);
    EXPECT_EQ(ImageReads(), 0u);
    EXPECT_EQ(log.m_Track[0].m_iCount, 0);
}

TEST_F(CisMoveTest, TheSecondPassFollowsAtTheNextCallAndLaterOnesOnceASecond)
{
    Lines(300, 100, 200);
    CCisMoveLog log;
    struct Step {
        int advanceMs;
        int samples;
    };
    // From the third sample on, the samples fall due at 1000, 2000, 3000 and 4000 ms. The clock
    // reaches 999 without a sample and 1000 with one. After the jump to 5000 ms one call adds the
    // fifth sample and the next, with no time passed, the sixth: missed seconds are caught up one
    // per call.
    const Step steps[] = {{0, 1}, {0, 2}, {500, 2}, {499, 2}, {1, 3}, {999, 3}, {1, 4}, {3000, 5}, {0, 6}};
    for (const Step& s : steps) {
        m_clock.clock().Advance(static_cast<uint64_t>(s.advanceMs));
        log.SetUp(*m_scan);
        EXPECT_EQ(log.m_Track[0].m_iCount, s.samples);
    }
    EXPECT_EQ(log.m_Track[0].m_piTime[0], 0);
    // The fourth sample was taken after 500 + 499 + 1 + 999 + 1 = 2000 ms.
    EXPECT_EQ(log.m_Track[0].m_piTime[3], 2000);
}

TEST_F(CisMoveTest, MovesAreMeasuredFromTheFirstSampleAndTheJoinsCompareNeighbouringEnds)
{
    // Camera A's right end and camera B's left end: B moves 3 pixels.
    Lines(1560, 100, 200);
    Lines(2300, 100, 200);
    CCisMoveLog log;
    FreshLog("moves");
    log.SetUp(*m_scan);
    // The line is drawn afresh because the old dark lines at 2400 and 2500 would otherwise remain
    // and blur the new positions.
    MakeLine(*m_scan, 600, {2000, 2000, 2000, 2000}, true, 255);
    Lines(1560, 100, 200);
    Lines(2300, 103, 205);
    // No clock advance is needed, since the second pass is due at the very next call.
    log.SetUp(*m_scan);
    const CCisMoveTrack& b = log.m_Track[2];
    ASSERT_EQ(b.m_iCount, 2);
    EXPECT_NEAR(b.m_pfMove[1], 5.0f, 1e-4f);      // the second line
    EXPECT_NEAR(b.m_pfMoveDiff[1], -2.0f, 1e-4f);  // first minus second moved by 3 - 5
    EXPECT_FLOAT_EQ(b.m_fMoveMax, 5.0f);
    // The first sample has a move of 0 by definition, so the minimum stays 0 when the later move
    // is positive.
    EXPECT_FLOAT_EQ(b.m_fMoveMin, 0.0f);
    const CCisMoveTrack& ab = log.m_TransitionTrack[0];
    ASSERT_EQ(ab.m_iCount, 2);
    // A join holds the left camera's move minus the right one's: A stands still and B's second
    // line moves 5, giving 0 - 5 = -5; for the first lines it is 0 - 3 = -3.
    EXPECT_NEAR(ab.m_pfPos2[1], -5.0f, 1e-4f);
    EXPECT_NEAR(ab.m_pfPos1[1], -3.0f, 1e-4f);
    EXPECT_EQ(log.m_TransitionTrack[3].m_iCount, 0);  // no camera E
    EXPECT_TRUE(LoggedContaining("CIS_Move Tran AB "));
    EXPECT_TRUE(LoggedContaining("CIS_Move Cam B Side 0 "));
}

TEST_F(CisMoveTest, ATrackDoublesItsRoomKeepingItsSamplesUpToItsLargest)
{
    CCisMoveTrack t;
    EXPECT_EQ(t.m_iCapacity, 3000);
    t.m_iCamera = 1;
    t.m_iSide = 0;
    t.Init(2);
    t.m_iCamera = 1;
    t.AddSample(0, 10.0f, 5.0f);
    t.AddSample(1000, 11.0f, 5.0f);
    // Room for two is already doubled once the second sample fills it, not when a third arrives.
    EXPECT_EQ(t.m_iCapacity, 4);
    t.AddSample(2000, 12.0f, 7.0f);
    EXPECT_EQ(t.m_iCount, 3);
    EXPECT_EQ(t.m_piTime[1], 1000);
    EXPECT_FLOAT_EQ(t.m_pfMove[2], 2.0f);
    EXPECT_FLOAT_EQ(t.m_pfMoveDiff[2], 0.0f);
    // The value equals the gap between the two positions at the first sample minus the gap now:
    // (10 - 5) - (11 - 5) = -1. In the third sample both have moved by 2, so it returns to 0.
    EXPECT_FLOAT_EQ(t.m_pfMoveDiff[1], -1.0f);
    t.Init(CCisMoveTrack::kMaxSamples);
    // At the largest size Grow refuses and leaves the capacity as it was.
    EXPECT_FALSE(t.Grow());
    EXPECT_EQ(t.m_iCapacity, CCisMoveTrack::kMaxSamples);
}

// ---- live helpers of the analysis object ----

TEST_F(CisMoveTest, ColourSpreadIsTheLargestDeviationFromTheMeanAndCopiesThePreviousValueWhereRedIsZero)
{
    C3X c;
    // Called before the contrast lines have any size, this must leave the results at 0 instead of
    // indexing empty vectors.
    c.MeasureColorSpread(*m_scan, 1);
    EXPECT_EQ(c.m_dMtfMin[1], 0.0);  // lines never sized
    for (auto& line : c.m_ContrastLine)
        line.assign(8000, 0);
    c.m_ColorSpreadLine.assign(8000, 0);
    // A recognisable value in camera A's last pixel, to show where pixel 2000 copies from.
    c.m_ColorSpreadLine[1999] = 33;
    for (int p = 2000; p < 4000; ++p) {
        c.m_ContrastLine[0][static_cast<size_t>(p)] = p == 2500 ? 0 : 205;
        c.m_ContrastLine[1][static_cast<size_t>(p)] = 164;
        c.m_ContrastLine[2][static_cast<size_t>(p)] = 123;
    }
    // Red is now zero at the camera's very first pixel, whose predecessor lies in the neighbouring
    // camera.
    c.m_ContrastLine[0][2000] = 0;
    c.MeasureColorSpread(*m_scan, 1);
    EXPECT_EQ(c.m_ColorSpreadLine[2000], 33);  // from camera A's last
    // r 1.0, g 0.8, b 0.6: the mean 0.8, the largest deviation 0.2.
    const double r = 205 / 205.0, g = 164 / 205.0, b = 123 / 205.0, m = (r + g + b) / 3;
    // The cast truncates, and 100 * 0.2 may come out just under 20. The expected value therefore
    // repeats the same arithmetic, and the check below accepts 19.
    const int spread = static_cast<int>(100 * std::max({std::fabs(r - m), std::fabs(g - m), std::fabs(b - m)}));
    EXPECT_GE(spread, 19);
    EXPECT_EQ(c.m_ColorSpreadLine[2499], spread);
    EXPECT_EQ(c.m_ColorSpreadLine[2500], spread);
    EXPECT_NEAR(c.m_dColorSpreadMax[1], 0.2, 1e-9);
    // The smallest ratio is blue's 123 / 205 = 0.6. The two pixels with red at zero do not count,
    // or the minimum would be 0.
    EXPECT_NEAR(c.m_dMtfMin[1], 0.6, 1e-9);
    // Red is zero throughout camera C, so running one pixel too far would have copied camera B's
    // spread here.
    EXPECT_EQ(c.m_ColorSpreadLine[4000], 0);  // camera C untouched
}

TEST_F(CisMoveTest, TheAutomaticMotorMovesEveryThirtiethStepByTheMean)
{
    struct Case {
        double mean;
        int distance;  // signed: forward positive
        bool stays;    // the automatic mode goes on
    };
    // The motor moves against the sign of the mean. In these cases only the 1000 step keeps the
    // automatic mode on; the smaller steps and a mean of zero end it.
    const Case cases[] = {{0.1, -200, false}, {-0.25, 500, false}, {0.3, -1000, true},
                          {0.25, -500, false}, {0.0, 0, false},    {-0.4, 1000, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mean);
        ResetOapProcessState();
        C3X c;
        c.m_bAutoMotor = true;
        m_scan->m_iSelectedCamera = 2;
        // The mean is taken from the row of the selected camera, 2, so both indexes must agree.
        c.m_X.m_dYH[2][1] = k.mean;
        m_scanner.commands.clear();
        // Twenty-nine calls only count down; the thirtieth, after the check, is the one that acts.
        for (int i = 0; i < 29; ++i)
            c.StepCameraMotor(*m_scan);
        EXPECT_TRUE(m_scanner.Of("send").empty());
        c.StepCameraMotor(*m_scan);
        EXPECT_EQ(c.m_bAutoMotor, k.stays);
        // The countdown starts over at 30 even when the mean is zero and nothing was sent.
        EXPECT_EQ(MotorCountdown(), 30);
        const auto sends = m_scanner.Of("send");
        if (k.distance == 0) {
            EXPECT_TRUE(sends.empty());
            continue;
        }
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].a, 248);
        EXPECT_EQ(sends[0].b, 0);
        ASSERT_EQ(sends[0].data.size(), 5u);
        EXPECT_EQ(sends[0].data[0], 2);
        // The distance travels as four bytes, highest first, in two's complement: -200 becomes
        // -200000, or FF FC F2 C0. The shifts are done unsigned so that a high byte of FF does not
        // overflow a signed int.
        const int32_t units = static_cast<int32_t>(static_cast<uint32_t>(sends[0].data[1]) << 24 |
                                                   static_cast<uint32_t>(sends[0].data[2]) << 16 |
                                                   static_cast<uint32_t>(sends[0].data[3]) << 8 | sends[0].data[4]);
        EXPECT_EQ(units, k.distance * 1000);
    }
}

TEST_F(CisMoveTest, TheRecorderSizesItsCamerasSeriesAndItsThreeFurtherOnes)
{
    C3X_Recorder r;
    // Set beforehand to show that Allocate puts the flag of the further series back to false.
    r.m_Extra[1].m_bRelative = true;
    r.m_Series[4][0].m_dTotal = 7.0;
    r.Allocate(2, 5);
    EXPECT_EQ(r.m_iChannels, 2);
    ASSERT_TRUE(r.m_pTimestamps);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.m_pTimestamps[i], 0);
    for (int e = 0; e < 32; ++e)
        for (const auto& s : r.m_Series[e]) {
            // With two channels the first 8 of the 32 rows get room for 5 values. The others keep
            // capacity 0, yet their relative flag is set as well.
            EXPECT_EQ(s.m_iCapacity, e < 8 ? 5 : 0) << e;
            EXPECT_TRUE(s.m_bRelative);
        }
    EXPECT_EQ(r.m_Series[4][0].m_dTotal, 7.0);  // only the buffer changes
    for (const auto& s : r.m_Extra) {
        EXPECT_EQ(s.m_iCapacity, 5);
        EXPECT_FALSE(s.m_bRelative);
        EXPECT_EQ(s.m_pValues[4], 0.0);
    }
}

TEST_F(CisMoveTest, TheArithmeticHelpers)
{
    double slope = 0, intercept = 0;
    // Through (1, 3) and (3, 7): slope (7 - 3) / (3 - 1) = 2, intercept 3 - 2 * 1 = 1.
    C3X::LineFromTwoPoints(1.0, 3.0, 3.0, 7.0, slope, intercept);
    EXPECT_DOUBLE_EQ(slope, 2.0);
    EXPECT_DOUBLE_EQ(intercept, 1.0);
    struct Case {
        short value, low, high, out;
    };
    // In the last case the bounds cross, low 8 above high 6, and the high bound wins.
    for (const Case k : {Case{5, 0, 10, 5}, Case{-3, 0, 10, 0}, Case{12, 0, 10, 10}, Case{7, 8, 6, 6}}) {
        short v = k.value;
        ClampShort(v, k.low, k.high);
        EXPECT_EQ(v, k.out);
    }
}

}  // namespace
}  // namespace camaligntest
