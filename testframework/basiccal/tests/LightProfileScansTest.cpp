// The black and white area scan, the light profile strip scan and methods 1
// and 2 on the scripted stand-in: which path runs, which windows are asked
// for, and the results of their failures.
#include <gtest/gtest.h>

#include <algorithm>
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
    size_t Count(const std::string& line) const
    {
        const auto lines = LogLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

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


int32_t WindowValue(const Command& window, int at)
{
    return int32_t(window.data[static_cast<size_t>(at)]) << 24 | int32_t(window.data[static_cast<size_t>(at) + 1]) << 16 |
           int32_t(window.data[static_cast<size_t>(at) + 2]) << 8 | int32_t(window.data[static_cast<size_t>(at) + 3]);
}

// The kinds of the windows set up (block byte 33: 2 gray, 5 colour).
std::vector<int> WindowKinds(const std::vector<Command>& windows)
{
    std::vector<int> kinds;
    for (const Command& w : windows)
        kinds.push_back(w.data.size() > 33 ? w.data[33] : -1);
    return kinds;
}

// The automatic method choice by the scanner family: the method and the
// limits written into the settings; other families keep the negative value
// and scan the areas directly.
TEST_F(LightProfileScans, AutomaticChoiceWritesItsSettings)
{
    struct Case {
        const char* what;
        int family;
        int type;
        int method;
        double missing, colouredStripes, unfilteredGray;
    };
    const Case cases[] = {
        {"group type 7", 28, 7, 2, 0.1, 0.1, 0.1},
        {"group type 8", 39, 8, 2, 0.1, 0.1, 0.1},
        {"group other type", 41, 2, 1, 20.0, 20.0, 20.0},
        {"family 18", 18, 2, 2, 1.3, 0.0, 0.0},
        {"other family", 17, 2, -1, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        SetType(c.type);
        m_s.ClearInquiryPages();
        m_settings = {};
        ASSERT_EQ(m_settings.LightProfileMethod, -1);
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        cal.m_ptrResults = &m_results;
        // Without patches the methods stop before scanning.
        const int result = cal.ScanBlackWhiteArea_Impl();
        EXPECT_EQ(m_settings.LightProfileMethod, c.method);
        EXPECT_EQ(result == Code(306), c.method > 0);
        const auto& p = m_settings;
        EXPECT_DOUBLE_EQ(p.LimitLightProfileScanMissingValue_color_percent, c.missing);
        EXPECT_DOUBLE_EQ(p.LimitLightProfileScanMissingValue_gray_percent, c.missing);
        EXPECT_DOUBLE_EQ(p.LimitLightProfileColorStribesRemoved_percent, c.colouredStripes);
        EXPECT_DOUBLE_EQ(p.LimitLightProfileSetToUnfiltered_gray_percent, c.unfilteredGray);
        if (c.method > 0) {
            EXPECT_EQ(p.LimitLightProfileBadWarningCount, 10000);
            EXPECT_DOUBLE_EQ(p.LimitLightProfileCalcedFromNeighborMaxWidth_inch, 0.01);
            EXPECT_DOUBLE_EQ(p.LimitLightProfileSetToUnfiltered_color_percent, c.missing);
            EXPECT_DOUBLE_EQ(p.LimitLightProfileCalcedFromNeighbor_gray_percent, c.family == 18 ? 0.1 : c.missing);
            EXPECT_DOUBLE_EQ(p.LimitLightProfileLevelStribesRemoved_color_percent, c.colouredStripes);
            EXPECT_EQ(Windows(), 0u);
        } else {
            EXPECT_GT(Windows(), 0u);
            EXPECT_DOUBLE_EQ(p.LimitLightProfileCalcedFromNeighborMaxWidth_inch, 0.1);
        }
        m_scanner.commands.clear();
    }
}

// A gray-only scanner has no colour pass, a scanner without a gray channel
// (page 193 byte 8 = 2) no gray pass.
TEST_F(LightProfileScans, PassesFollowTheChannels)
{
    struct Case {
        uint8_t byte8;
        int kind;  // the only window kind
    };
    for (const Case c : {Case{0, 2}, Case{2, 5}}) {
        SCOPED_TRACE(c.byte8);
        Page(0xC1, 8) = c.byte8;
        m_s.ClearInquiryPages();
        m_scanner.commands.clear();
        const size_t before[2] = {Count("Pre SetUpScan"), Count("Pre SetUpScan Gray")};
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        EXPECT_EQ(cal.ScanBlackWhiteArea(), 0);
        const auto kinds = WindowKinds(m_scanner.Of("setwindow"));
        ASSERT_FALSE(kinds.empty());
        for (int k : kinds)
            EXPECT_EQ(k, c.kind);
        EXPECT_EQ(Count("Pre SetUpScan") > before[0], c.kind == 5);
        EXPECT_EQ(Count("Pre SetUpScan Gray") > before[1], c.kind == 2);
    }
}

// A cancel before the direct scan: the result of error 120, nothing scanned.
TEST_F(LightProfileScans, CancelBeforeTheDirectScan)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    m_settings.LightProfileMethod = 0;
    cal.m_ptrSettings = &m_settings;
    CCancel::RequestCancel();
    EXPECT_EQ(cal.ScanBlackWhiteArea(), Code(120));
    EXPECT_TRUE(cal.m_bAbort);
    EXPECT_EQ(cal.m_iErrorNo, Code(120));
    EXPECT_TRUE(Logged("CCancel::IsCancelRequested() PCABC 1"));
    EXPECT_EQ(Windows(), 0u);
}

// The strip of the light profile scan: 2 inches up to 600 dpi, 1 inch above,
// both from 1 inch before the centre, over the scanner's width.
TEST_F(LightProfileScans, StripWindowByResolution)
{
    for (int dpi : {600, 601}) {
        SCOPED_TRACE(dpi);
        SetBE32(0xC3, 8, static_cast<uint32_t>(dpi));
        m_s.ClearInquiryPages();
        m_scanner.commands.clear();
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        CPicture pic;
        cal.ScanLightProfileArea(pic, "WhiteProfile", true, 3, 9.25);
        const auto windows = m_scanner.Of("setwindow");
        ASSERT_EQ(windows.size(), 1u);
        // The window counter (0-9) is added to every window's top.
        EXPECT_GE(WindowValue(windows[0], 18), 1200 * 825 / 100);
        EXPECT_LE(WindowValue(windows[0], 18), 1200 * 825 / 100 + 9);
        EXPECT_EQ(WindowValue(windows[0], 26), dpi <= 600 ? 2400 : 1200);
        EXPECT_EQ(WindowValue(windows[0], 22), 36 * 1200);
        EXPECT_EQ(windows[0].data[33], 5);
        EXPECT_EQ(cal.m_sProfileName, "WhiteProfile " + std::to_string(dpi) + " dpi");
        EXPECT_EQ(cal.m_sPicturePrefix, "WhiteProfile");
        EXPECT_TRUE(cal.m_bWhiteProfile);
        EXPECT_TRUE(Logged("ScanLightProfileArea, ProfileName = WhiteProfile"));
        EXPECT_TRUE(Logged("ScanLightProfileArea, ProfileIsWhite = 1"));
    }
}

}  // namespace
}  // namespace basiccaltest
