// The black and white area scan, the light profile strip scan and methods 1
// and 2 on the scripted stand-in: which path runs, which windows are asked
// for, and the results of their failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BasicCalRig.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsBasicCalibration.h"

namespace basiccaltest {
namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

class LightProfileScans : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        CCamera::ResetGlobalCameraFailed();
        SetCameraPixels(2, 400);
        SetBE32(0xC3, 8, 100);
        // Every read ends at once with an end of medium.
        m_scanner.lastRead[0] = {2, {}};
        m_scanner.lastAsc = 0x3B09;
    }
    void TearDown() override
    {
        CCamera::ResetGlobalCameraFailed();
        BasicCalTest::TearDown();
    }
    size_t Windows() const { return m_scanner.Of("setwindow").size(); }

    qln::worker::CalibrateBasicParameters m_settings;
    CResults_BasicCalibration m_results{};
};

// The methods 1 and 2 refuse a sheet without the patch they need before
// anything is scanned; method 0 scans the areas directly.
TEST_F(LightProfileScans, MethodChoiceAndMissingPatches)
{
    struct Case {
        int method;
        bool black;
        bool white;
        const char* logged;  // nullptr: the direct scan
    };
    const Case cases[] = {
        {1, false, true, "ERROR: CPCAidedBasicCalibration::ScanAndCalcLightProfilesMethod1 black patch position not set"},
        {1, true, false, "ERROR: CPCAidedBasicCalibration::ScanAndCalcLightProfilesMethod1 white patch position not set"},
        {2, false, false, "ERROR: CPCAidedBasicCalibration::ScanAndCalcLightProfilesMethod2 black patch position not set"},
        {2, true, false, "ERROR: CPCAidedBasicCalibration::ScanAndCalcLightProfilesMethod2 white patch position not set"},
        {0, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        m_scanner.commands.clear();
        m_settings.LightProfileMethod = c.method;
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        cal.m_ptrResults = &m_results;
        cal.m_SheetInfo.BlackPatch.Set(c.black, 0.0, 36.0, 9.0, 1.0);
        cal.m_SheetInfo.WhitePatch.Set(c.white, 0.0, 36.0, 6.0, 1.0);
        const int result = cal.ScanBlackWhiteArea();
        if (c.logged) {
            EXPECT_EQ(result, Code(306));
            EXPECT_EQ(cal.m_iErrorNo, Code(306));
            EXPECT_TRUE(Logged(c.logged));
            EXPECT_EQ(Windows(), 0u);
        } else {
            EXPECT_EQ(result, 0);
            // The colour pass, its one repetition without white lines
            // (colour and gray), the gray pass.
            EXPECT_EQ(Windows(), 4u);
            EXPECT_TRUE(Logged("WARNING:: m_iCountLine_White_RGB == 0"));
            EXPECT_TRUE(Logged("No white lines again: the area scan is not repeated"));
            EXPECT_TRUE(Logged("Pre Read_BW_Area"));
            EXPECT_TRUE(Logged("Pre Read_BW_Area Gray"));
        }
    }
}

}  // namespace
}  // namespace basiccaltest
