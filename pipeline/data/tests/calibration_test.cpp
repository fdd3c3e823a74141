/*
 * Sets up a CModeData with a few cameras, feeds it calibration values and checks what it then
 * reports: values, flags, log lines and error texts. The plain fixture serves planes, linearity,
 * colour matrices, patch references and camera delays. The second one adds an image area and shows
 * how scaling factors and missing gaps become lists of pixels to add or remove, which are rebuilt
 * when either input is set.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "data/mode_data.h"
#include "test_log.h"

using namespace pipral;

namespace {

struct CalFixture : ::testing::Test {
    // Declared before mode, which is built with its address and must be destroyed first.
    CCapturingLog log;
    CModeData mode{&log};
    void Make(int nrCam, int real = 5000)
    {
        mode.m_OpticalResolution = 600;
        mode.SetNrCam(nrCam);
        for (int c = 0; c < nrCam; ++c) mode.SetCameraLayout(c, 0, real, 0, real);
    }
};

TEST_F(CalFixture, GainPlaneNeutralCheck)
{
    Make(1, 8);
    int n = 0;
    EXPECT_TRUE(mode.CheckPlane(0, 0, eGainMSB, &n));
    EXPECT_EQ(n, 8);
    EXPECT_TRUE(log.Has("Basic Uncalibrated Scanner (Gain MSB), iCamNr: 0"));
    uint8_t* p = mode.GetPlane(0, 0, eGainMSB, &n);
    // p points at the stored plane, so one value changed through it turns the check false; the
    // check itself must leave that value alone.
    p[3] = 17;
    EXPECT_FALSE(mode.CheckPlane(0, 0, eGainMSB, &n));
    EXPECT_EQ(p[3], 17);
    EXPECT_TRUE(log.Has("Basic Calibrated Scanner (Gain MSB), iCamNr: 0"));
    EXPECT_TRUE(mode.CheckPlane(0, 2, eOffsetLSB, &n));
    EXPECT_EQ(ErrorOf([&] { mode.GetPlane(0, 4, eGainMSB, &n); }), "invalid color");
    EXPECT_EQ(ErrorOf([&] { mode.GetPlane(1, 0, eGainMSB, &n); }), "invalid camera number");
}

TEST_F(CalFixture, LinearityCalibrationAlsoSetsCurrent)
{
    Make(1);
    tLinearity lin = NeutralLinearity();
    lin.GP[0] = {256, 300};
    // With false only the current values change; with true, further down, both sets do. So 300
    // stays out of the calibrated set, while 400 lands in both.
    mode.SetLinearity(0, 1, false, lin);
    EXPECT_EQ(mode.GetLinearity(0, 1, false).GP[0].Out, 300);
    EXPECT_EQ(mode.GetLinearity(0, 1, true).GP[0].Out, 0);
    EXPECT_TRUE(mode.HasGrayMatchingValues(false));
    EXPECT_FALSE(mode.HasGrayMatchingValues(true));
    lin.GP[0].Out = 400;
    mode.SetLinearity(0, 1, true, lin);
    EXPECT_EQ(mode.GetLinearity(0, 1, false).GP[0].Out, 400);
    EXPECT_EQ(mode.GetLinearity(0, 1, true).GP[0].Out, 400);
}

TEST_F(CalFixture, CSCIdentityFlagDescribesLastMatrix)
{
    Make(2);
    tCSC m = IdentityCSC();
    m.m[5] = 1;
    mode.SetCSC(1, 0, m);
    EXPECT_FALSE(mode.m_CSCIdentity[1]);
    EXPECT_TRUE(mode.m_CSCIdentity[0]);
    // The flag belongs to the colour space, not to a camera, and follows the last matrix set: it
    // turns true here although camera 0 keeps its m[5] = 1.
    mode.SetCSC(1, 1, IdentityCSC());
    EXPECT_TRUE(mode.m_CSCIdentity[1]);
    EXPECT_EQ(mode.Cam(0).CSC[1].m[5], 1);
    EXPECT_EQ(ErrorOf([&] { mode.SetCSC(2, 0, m); }), "invalid color space");
}

TEST_F(CalFixture, PatchCalibrationPerModeSupport)
{
    Make(2);
    for (int c = 0; c < 2; ++c)
        for (int colour = 0; colour < 3; ++colour) mode.SetDummyPatchRef(c, eDB_R, colour, 1000);
    mode.m_ModeSupport = eColorOnly;
    EXPECT_TRUE(mode.IsPatchCalibrated(eDB_R));
    mode.m_ModeSupport = eGrayAndColor;  // grey missing
    EXPECT_FALSE(mode.IsPatchCalibrated(eDB_R));
    mode.m_ModeSupport = static_cast<eModeSupport>(2);
    EXPECT_EQ(ErrorOf([&] { mode.IsPatchCalibrated(eDB_R); }), "Unhandled m_ModeSupport value");
    mode.m_ModeSupport = eColorOnly;
    // A zero reference is logged and leaves the patch uncalibrated, even though camera 0 still has
    // good values.
    mode.SetDummyPatchRef(1, eDB_R, 0, 0);
    EXPECT_TRUE(log.Has("--Invalid calibration value received: 0"));
    EXPECT_FALSE(mode.IsPatchCalibrated(eDB_R));
    EXPECT_TRUE(mode.IsPatchCalibrated(eIM));
    EXPECT_EQ(ErrorOf([&] { mode.IsPatchCalibrated(7); }), "Unhandled Patch item");
    for (int colour = 0; colour < 3; ++colour) mode.SetDummyPatchRef(1, eKP_R, colour, 5);
    EXPECT_TRUE(mode.IsPatchCalibrated(eKP_R));   // last camera only
    EXPECT_FALSE(mode.IsPatchCalibrated(eKP_L));  // first camera has none
}

TEST_F(CalFixture, CameraDelayFollowsLiveAlignment)
{
    Make(3);
    mode.Cam(0).CameraCoarseDelay = 10;
    mode.Cam(1).CameraCoarseDelay = 4;
    mode.Cam(1).CameraFineDelay = 1;
    mode.Cam(2).CameraCoarseDelay = 8;
    // Coarse plus fine delay gives 10, 5 and 8; less the smallest, that is 5, 0 and 3. The live
    // value of boundary 1 moves camera 2 alone, from 3 to 0.5, and ignoring live values brings the
    // 3 back.
    mode.Boundary(0, 1).LiveAlignment = -2.5;
    EXPECT_DOUBLE_EQ(mode.GetResultingCamDelay(0), 5.0);
    EXPECT_DOUBLE_EQ(mode.GetResultingCamDelay(1), 0.0);
    EXPECT_DOUBLE_EQ(mode.GetResultingCamDelay(2), 0.5);
    mode.m_bIgnoreLiveValues = true;
    EXPECT_DOUBLE_EQ(mode.GetResultingCamDelay(2), 3.0);
    EXPECT_EQ(ErrorOf([&] { mode.GetResultingCamDelay(3); }), "invalid camera number");
}

// A one-camera mode with the image area 100 ... 4899, no EHA leftovers.
struct EhaFixture : CalFixture {
    void SetUp() override
    {
        Make(1);
        mode.SetAreaLayout(0, eIM, 100, 4800, 100, 4800);
    }
};

TEST_F(EhaFixture, NeutralFactorsSpreadOverImage)
{
    tLocalFactor out[16];
    mode.GetLocalXScalingFactors(0, 16, out);
    for (int i = 0; i < 16; ++i) {
        // 4800 pixels over 16 factors make steps of 300, from 100 to 4600.
        EXPECT_EQ(out[i].PixelIndex, 100 + 300 * i);
        EXPECT_EQ(out[i].Factor, 1.0);
    }
    tLocalFactor few[4];
    EXPECT_EQ(ErrorOf([&] { mode.GetLocalXScalingFactors(0, 4, few); }),
              "GetLocalXScalingFactors: not correct number of factors");
}

TEST_F(EhaFixture, SegmentsAddAndRemovePixels)
{
    // The distance of 1000 times (factor - 1) gives the pixel count: 1.001 adds one, in the
    // middle; 0.998 removes two, at one and two thirds, 333 and 666; 1.0004 asks for 0.4 of a
    // pixel, too little to add one, so both lists stay empty.
    struct Case {
        double factor;
        std::vector<int> add, remove;
    } cases[] = {
        {1.001, {500}, {}},
        {1.0004, {}, {}},
        {0.998, {}, {333, 666}},
    };
    for (const auto& c : cases) {
        // Two factors: the segment 0..999 (distance 1000) carries the factor,
        // the second covers 999..999 and adds nothing.
        mode.m_LeftoverCamera = -1;
        mode.Cam(0).IdxEndPhysical[eIM] = 999;
        tLocalFactor f[2] = {{0, 0, c.factor}, {999, 0, 1.0}};
        mode.SetLocalXScalingFactors(0, 2, f);
        std::vector<int> add, remove;
        for (auto r : mode.Cam(0).PixelsToAdd) add.push_back(r.Start);
        for (auto r : mode.Cam(0).PixelsToRemove) remove.push_back(r.Start);
        EXPECT_EQ(add, c.add) << c.factor;
        EXPECT_EQ(remove, c.remove) << c.factor;
        // 1.0004 leaves a leftover of -0.4 for the next camera.
        if (c.factor == 1.0004) {
            EXPECT_NEAR(mode.m_Leftover, -0.4, 1e-9);
        }
    }
}

TEST_F(EhaFixture, WithoutEHAOnlyGapPixels)
{
    mode.m_bEHA_Applied = false;
    tMissingGapPixels gaps{};
    gaps.Count = 2;
    gaps.Range[0] = {700, 1};
    gaps.Range[1] = {1400, 2};
    // Factor 0.99 would ask for pixels to be removed, but with m_bEHA_Applied off it has no effect
    // and the gaps alone fill the add list.
    tLocalFactor f[2] = {{100, 0, 0.99}, {4000, 0, 1.0}};
    mode.SetLocalXScalingFactors(0, 2, f);
    mode.SetMissingGapPixels(0, gaps);
    EXPECT_TRUE(mode.Cam(0).PixelsToRemove.empty());
    ASSERT_EQ(mode.Cam(0).PixelsToAdd.size(), 2u);
    EXPECT_EQ(mode.Cam(0).PixelsToAdd[1].Start, 1400);
    // Entries past Count come back as -1, although they went in as 0.
    EXPECT_EQ(mode.Cam(0).MissingGapPixels.Range[2].Start, -1);
    // A new set of gaps replaces the old ones.
    gaps.Count = 1;
    gaps.Range[0] = {50, 1};
    mode.SetMissingGapPixels(0, gaps);
    ASSERT_EQ(mode.Cam(0).PixelsToAdd.size(), 1u);
    EXPECT_EQ(mode.Cam(0).PixelsToAdd[0].Start, 50);
}

TEST_F(EhaFixture, GapAndFactorPixelCloseTogetherAreMerged)
{
    // One factor pixel at 500 (factor 1.001 over 0..999) and a gap at 505:
    // the factor pixel comes first and is moved between its neighbours.
    mode.Cam(0).IdxEndPhysical[eIM] = 999;
    tMissingGapPixels gaps{};
    gaps.Count = 1;
    gaps.Range[0] = {505, 1};
    mode.SetMissingGapPixels(0, gaps);
    tLocalFactor f[2] = {{0, 0, 1.001}, {999, 0, 1.0}};
    mode.SetLocalXScalingFactors(0, 2, f);
    // A reference, so it also shows the list as rebuilt by the second SetMissingGapPixels below.
    const auto& p = mode.Cam(0).PixelsToAdd;
    ASSERT_EQ(p.size(), 2u);
    // With no added pixel before it, -1 serves as the left neighbour: (-1 + 505) / 2 = 252.
    EXPECT_EQ(p[0].Start, std::max(0, std::min((-1 + 505) / 2, (-1 + 505) / 2)));
    EXPECT_EQ(p[1].Start, 505);
    // A gap before the factor pixel: gap first, the factor pixel half way to
    // the gap + 10.
    gaps.Range[0] = {497, 1};
    // The factors are not set again; they are kept and merged with the new gap, which puts the
    // factor pixel at 502.
    mode.SetMissingGapPixels(0, gaps);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].Start, 497);
    EXPECT_EQ(p[1].Start, (497 + 507) / 2);
}

// Gap ranges out of order cannot be merged: the set-up fails and the three
// lists are in the log for the analysis.
TEST_F(EhaFixture, UnorderedGapsFailWithTheListsLogged)
{
    // With this off there are no factor pixels, so the logged factor list is empty and the
    // combined list equals the gap list.
    mode.m_bEHA_Applied = false;
    tMissingGapPixels gaps{};
    gaps.Count = 2;
    gaps.Range[0] = {900, 1};
    gaps.Range[1] = {300, 2};
    EXPECT_EQ(ErrorOf([&] { mode.SetMissingGapPixels(0, gaps); }), "Error in list of to be added pixels");
    for (const char* line : {"  LIST (iCamNr: -1, mode: 600) : ListOfMissingGapPixels:  -- size: 2, idx(nr)-- 900(1),300(2),",
                             "  LIST (iCamNr: -1, mode: 600) : ListOfFactorPixels    :  -- list empty",
                             "  LIST (iCamNr: -1, mode: 600) : CombinedList          :  -- size: 2, idx(nr)-- 900(1),300(2),"})
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), line), 1) << line;
}

TEST_F(CalFixture, CCDBlackLevelsAndKPlate)
{
    Make(2);
    // The black level is held for four colours; the last one, index 3, is read back as 2560.
    for (int c = 0; c < 4; ++c) mode.SetDummyPatchRef(1, eCCD_BL, c, kCCDBlackLevel);
    EXPECT_EQ(mode.GetDummyPatchRef(1, eCCD_BL, 3), 2560);
}

}  // namespace
