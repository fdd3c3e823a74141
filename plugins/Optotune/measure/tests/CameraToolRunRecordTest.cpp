// The camera alignment tool's run record: the pass checks on fed averages,
// the history reset and one step of the tool's scan loop per mode.
#include "optotune/CameraToolRunRecord.h"

#include "MeasureRig.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"

namespace optotunetest {
namespace {

using qln::optotune::CameraToolRunRecord;

TEST(CameraToolRunRecordChecks, AFreshRecordPassesTheWithinChecksAndFailsTheAtLeastOnes)
{
    // No value has been added, so checks that demand a minimum (focus, MTF) fail while checks that
    // only limit a deviation (light path, tilt, width) pass.
    CameraToolRunRecord r;
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.averages.cameraCount, 8);
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(r.IsFocusOk(c));
        EXPECT_FALSE(r.IsMtfOk(c));
        EXPECT_TRUE(r.IsLightPathOk(c));
        EXPECT_TRUE(r.IsTiltOk(c));
        EXPECT_TRUE(r.IsWidthOk(c));
        // GetCount is already 10 with nothing added, so it can't be read as the number of values
        // fed.
        EXPECT_EQ(r.averages.A[c].GetCount(), 10);
    }
    EXPECT_TRUE(r.IsWidthOk(CameraToolRunRecord::kAllCameras));
    EXPECT_FALSE(r.IsFocusOk(CameraToolRunRecord::kAllCameras));
    // Cameras outside the record fail every check.
    for (int c : {-1, 8, 254})
        EXPECT_FALSE(r.IsWidthOk(c)) << c;
}

struct FocusCase {
    int camera;
    double a;
    double b;  // below 0: never fed
    bool ok;
};

TEST(CameraToolRunRecordChecks, FocusNeedsTheTransitionExceptOnCameraA)
{
    // A must reach 70 and, on cameras other than 0, B must reach 80, both bounds included. Camera
    // 1 with 75 fails at 79.9 and passes at 80; with 69.9 even a B of 90 doesn't help. Camera 0
    // passes on A alone.
    const FocusCase cases[] = {
        {0, 75.0, -1.0, true}, {1, 75.0, 79.9, false}, {1, 75.0, 80.0, true},
        {1, 69.9, 90.0, false}, {1, 70.0, -1.0, false}, {3, 70.0, 80.0, true},
    };
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.camera) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        CameraToolRunRecord r;
        r.averages.A[c.camera].Add(c.a);
        // The negative b is only a marker and must not enter the averages; B then stays as a new
        // record has it.
        if (c.b >= 0.0)
            r.averages.B[c.camera].Add(c.b);
        EXPECT_EQ(r.IsFocusOk(c.camera), c.ok);
    }
}

struct AlignCase {
    double c, d;
    bool lightPath, tilt;
};

TEST(CameraToolRunRecordChecks, LightPathAndTiltBoundsAreInclusive)
{
    // Both checks look at C and D, each by its size without sign: up to 1.0 for the light path, up
    // to 0.5 for tilt. So 1.0 and -1.0 pass the first and fail the second, and -1.01 in D alone
    // fails both.
    const AlignCase cases[] = {
        {1.0, -1.0, true, false}, {0.6, 0.0, true, false}, {0.5, -0.5, true, true},
        {1.0001, 0.0, false, false}, {0.0, -1.01, false, false}, {-0.5, 0.49, true, true},
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.c) + " " + std::to_string(c.d));
        CameraToolRunRecord r;
        r.averages.C[2].Add(c.c);
        r.averages.D[2].Add(c.d);
        EXPECT_EQ(r.IsLightPathOk(2), c.lightPath);
        EXPECT_EQ(r.IsTiltOk(2), c.tilt);
    }
}

TEST(CameraToolRunRecordChecks, MtfNeedsFocusInterColourAndStrength)
{
    struct Case {
        double f, g;
        bool ok;
    };
    // F may lie up to 10 either side of zero and G must be at least 45.
    for (const Case c : {Case{10.0, 45.0, true}, Case{10.1, 45.0, false}, Case{-10.0, 60.0, true},
                         Case{0.0, 44.9, false}}) {
        CameraToolRunRecord r;
        // Camera 0 needs no B, so this value alone settles focus and leaves the result to F and G.
        r.averages.A[0].Add(80.0);
        r.averages.F[0].Add(c.f);
        r.averages.G[0].Add(c.g);
        EXPECT_EQ(r.IsMtfOk(0), c.ok) << c.f << " " << c.g;
    }
    // All cameras of the count: one failing camera fails the whole.
    CameraToolRunRecord r;
    // Without the lower count the unfed cameras 2 to 7 would fail focus and hide what camera 1
    // does.
    r.averages.cameraCount = 2;
    r.averages.A[0].Add(80.0);
    r.averages.A[1].Add(80.0);
    r.averages.B[1].Add(85.0);
    EXPECT_TRUE(r.IsFocusOk(CameraToolRunRecord::kAllCameras));
    // The zero pulls camera 1's B average from 85 to below 80 while its A still passes, so B alone
    // turns the result.
    r.averages.B[1].Add(0.0);
    EXPECT_FALSE(r.IsFocusOk(CameraToolRunRecord::kAllCameras));
}

TEST(CameraToolRunRecordTicks, ElapsedMillisecondsKeepTheLow31Bits)
{
    struct Case {
        uint32_t start, now;
        int32_t elapsed;
    };
    // The second case crosses the sign bit and the third the 32-bit wrap; both give 0x10 + 0x100 =
    // 0x110, or 272 ms.
    const Case cases[] = {
        {1000, 1500, 500},
        {0x7FFFFF00u, 0x80000010u, 0x110},
        {0xFFFFFF00u, 0x00000010u, 0x110},
        {0x80000000u, 0x80000000u, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraToolRunRecord::ElapsedMs(c.start, c.now), c.elapsed) << std::hex << c.start << " " << c.now;
}

class RunRecordTest : public MeasureTest {
protected:
    void SetUp() override
    {
        MeasureTest::SetUp();
        MakeLine(m_scan, 600, {3000, 3000, 3000}, 200);
        // The record works on the fixture's own scan, which is declared before it and so is
        // destroyed after it.
        m_record.scan = &m_scan;
        m_record.updateResults = [this](CameraToolRunRecord& r) {
            EXPECT_EQ(&r, &m_record);
            ++m_updates;
        };
    }
    // The count runs over the whole command log of the scanner, so tests compare it with a value
    // taken before the step.
    size_t Reads() const
    {
        size_t n = 0;
        for (const auto& c : m_scanner.commands)
            n += c.op == "read" && c.a == 0 && c.b == 0 ? 1 : 0;
        return n;
    }
    CContScan m_scan{&m_s};
    CameraToolRunRecord m_record;
    C3X m_analysis;
    int m_updates = 0;
};

TEST_F(RunRecordTest, ResetForRunClearsTheHistoryAndAsksTheAnalysisToRebuildItsOwn)
{
    m_record.historyStart = 77;
    m_record.lastElapsed = 12;
    // No analysis has been assigned yet, so this reset has to manage without one.
    m_record.ResetForRun();
    EXPECT_EQ(m_record.historyStart, 0u);
    EXPECT_EQ(m_record.lastElapsed, 0);

    m_analysis.m_Recorder.Allocate(3, 4);
    m_record.analysis = &m_analysis;
    m_record.historyStart = 5;
    m_record.ResetForRun();
    // The channel count of -1 replaces the allocated 3 and marks the recorder for rebuilding.
    EXPECT_EQ(m_analysis.m_Recorder.m_iChannels, -1);
    EXPECT_EQ(m_record.historyStart, 0u);
}

TEST_F(RunRecordTest, ModeTwoCreatesTheStitchAndAlignObjectOnceAndOwnsIt)
{
    m_record.mode = 2;
    m_record.analysis = &m_analysis;
    m_record.KestroScan_TimerStep();
    ASSERT_NE(m_record.stitchAndAlign, nullptr);
    const COscilloscopeStitchAndAlignment* first = m_record.stitchAndAlign.get();
    m_record.KestroScan_TimerStep();
    EXPECT_EQ(m_record.stitchAndAlign.get(), first);
    EXPECT_EQ(m_updates, 0);
}

TEST_F(RunRecordTest, ModesWithoutAnAnalysisStepOnlyRead)
{
    struct Case {
        int mode;
        bool withAnalysis;
    };
    // Mode 4 ignores an analysis that is present; the other modes, including the out-of-range -1
    // and 12, have none to run.
    for (const Case c : {Case{4, true}, Case{7, false}, Case{0, false}, Case{-1, false}, Case{12, false}}) {
        SCOPED_TRACE(c.mode);
        m_record.mode = c.mode;
        m_record.analysis = c.withAnalysis ? &m_analysis : nullptr;
        FreshLog("mode" + std::to_string(c.mode + 1));
        const size_t before = Reads();
        m_record.KestroScan_TimerStep();
        m_record.KestroScan_TimerStep();
        EXPECT_EQ(Reads(), before + 2);
        EXPECT_EQ(m_updates, 0);
        EXPECT_FALSE(Logged("C3X::ReSet cleared errors"));
        EXPECT_EQ(m_record.stitchAndAlign, nullptr);
    }
}

TEST_F(RunRecordTest, OtherModesAnalyseTheNewPictureAndCallTheResultUpdateOnce)
{
    struct Case {
        int mode;
        bool offsets;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{3, true}, Case{6, true}, Case{-1, false},
                         Case{12, false}}) {
        SCOPED_TRACE(c.mode);
        // A new analysis per case keeps the group centres fed in mode 3 from showing up in the
        // later cases that expect none.
        C3X analysis;
        m_record.mode = c.mode;
        m_record.analysis = &analysis;
        m_updates = 0;
        FreshLog("analysed" + std::to_string(c.mode + 1));
        const size_t before = Reads();
        m_record.KestroScan_TimerStep();
        EXPECT_EQ(Reads(), before + 1);
        EXPECT_TRUE(Logged("C3X::ReSet cleared errors"));
        EXPECT_EQ(m_updates, 1);
        // The K-plate offset measurement feeds the scale averages of both ends.
        EXPECT_EQ(analysis.m_maGroupCentre[0].GetNextSlot() != -1, c.offsets);
    }
    // A record that no tool holds has no result update.
    m_record.updateResults = nullptr;
    // The record still points at the last loop case's analysis, which no longer exists, so it must
    // be redirected before the next step.
    m_record.analysis = &m_analysis;
    m_record.mode = 0;
    m_record.KestroScan_TimerStep();
}

}  // namespace
}  // namespace optotunetest
