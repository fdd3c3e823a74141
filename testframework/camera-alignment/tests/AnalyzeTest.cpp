// The analysis of one line block on scripted lines: which cameras it
// analyses, the automatic motor's countdown, the failure counter of the
// stability tracking and the tilt of a camera whose middle zone failed.
#include <algorithm>
#include <string>

#include "CameraAlignmentRig.h"
#include "fidello/TaskParamRecords.h"

namespace camaligntest {
namespace {

// Each test gets a fresh line of four cameras with 2000 pixels each at 600 dpi, all at level 200,
// so nothing on it can be found as a zone unless a test paints it.
class AnalyzeTest : public CamAlignTest {
protected:
    void SetUp() override
    {
        CamAlignTest::SetUp();
        // The motor countdown and the failure counter are read without naming a C3X, so a new
        // object does not restart them. They are reset before and after each test to keep results
        // independent of test order.
        ResetOapProcessState();
        m_scan = std::make_unique<CContScan>(&m_s);
        MakeLine(*m_scan, 600, {2000, 2000, 2000, 2000}, true, 200);
        m_c.m_ptrSettingsCameraAdjustment = &m_settings;
    }
    void TearDown() override
    {
        ResetOapProcessState();
        CamAlignTest::TearDown();
    }
    bool AnalysedCamera(int camera) const
    {
        // The comma closes the number, so a search for camera 1 cannot match a two-digit camera
        // that begins with 1.
        return LoggedContaining("C3X::Find_Rough_X camera " + std::to_string(camera) + ",");
    }
    std::unique_ptr<CContScan> m_scan;
    qln::worker::CameraAdjustmentParamRecord m_settings;
    C3X m_c;
};

TEST_F(AnalyzeTest, SingleCameraModeAnalysesOnlyTheSelectedCameraAndLeavesTheContrastLinesEmpty)
{
    struct Case {
        bool single;
        int selected;
        std::vector<int> analysed;
        // The countdown drops by one per analysed camera from 30: four cameras leave 26, one
        // leaves 29, none leaves 30.
        int countdown;  // after one analysis with the automatic motor on
    };
    const Case cases[] = {
        {false, 0, {0, 1, 2, 3}, 26},
        {true, 2, {2}, 29},
        {true, 5, {}, 30},  // beyond the camera count: nothing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.single << " " << k.selected);
        ResetOapProcessState();
        C3X c;
        c.m_bSingleCamera = k.single;
        c.m_bAutoMotor = true;
        m_scan->m_iSelectedCamera = k.selected;
        // Each case needs its own log; otherwise the four entries of the first case would make
        // later cases look as if they had analysed every camera.
        FreshLog("single" + std::to_string(k.single) + std::to_string(k.selected));
        c.Analyze(*m_scan);
        for (int camera = 0; camera < 4; ++camera)
            EXPECT_EQ(AnalysedCamera(camera),
                      std::find(k.analysed.begin(), k.analysed.end(), camera) != k.analysed.end())
                << camera;
        EXPECT_EQ(MotorCountdown(), k.countdown);
        const bool sized = !k.single;
        // 8000 is 4 cameras x 2000 pixels, one entry per pixel of the whole line.
        EXPECT_EQ(c.m_ColorSpreadLine.size(), sized ? 8000u : 0u);
        for (const auto& line : c.m_ContrastLine)
            EXPECT_EQ(line.size(), sized ? 8000u : 0u);
    }
}

TEST_F(AnalyzeTest, AFailedMiddleZoneSetsTheTiltToMinusOneE8AndNothingStopsTheRun)
{
    // A plain line: no zone is found anywhere.
    m_c.Analyze(*m_scan);
    for (int camera = 0; camera < 4; ++camera) {
        SCOPED_TRACE(camera);
        EXPECT_EQ(m_c.m_eError[camera][X3_MIDDEL], ERROR_3X_X_NOT_FOUND);
        EXPECT_EQ(m_c.m_X.m_aTilt[camera], -1e8);
        // The failure of camera 0 must not end the loop over the cameras, so cameras 1 to 3 have
        // to appear in the log too.
        EXPECT_TRUE(AnalysedCamera(camera));
    }
    EXPECT_EQ(m_c.m_ColorSpreadLine.size(), 8000u);
}

TEST_F(AnalyzeTest, TheStabilityFailureCounterStopsAtFourAndRestartsTheTracking)
{
    m_c.m_bUseFloatingOap = true;
    m_c.m_bStable = true;
    const int expected[] = {1, 2, 3, 4, 4, 4};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Moving the clock before each pass shows that the tracking restarts again on passes 4 and
        // 5: a time kept from pass 3 would no longer equal the current one.
        m_clock.clock().Advance(100);
        m_c.Analyze(*m_scan);
        EXPECT_EQ(StabilityFailureCounter(), expected[i]);
        EXPECT_FALSE(m_c.m_bEndsValid);
        EXPECT_EQ(m_c.m_bStable, i < 3);
        if (i >= 3) {
            EXPECT_EQ(m_c.m_dStableRef[1], -1e9);
            EXPECT_EQ(m_c.m_dwStableSince, m_s.GetMsClock());
        }
    }
}

}  // namespace
}  // namespace camaligntest
