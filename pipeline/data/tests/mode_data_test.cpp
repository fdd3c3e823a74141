/*
 * Tests the layout of one resolution mode: where areas lie on a camera, how stitch values move the
 * image edges between cameras and how the image is cut to the scan width. Layout calls store the
 * wanted positions; UpdateArea and CorrectForShielding then derive the corrected ones and return 0
 * or a result code, while invalid arguments raise errors. The second fixture adds the scan width,
 * which is given in 1200 dpi units whatever the resolution of the mode.
 */
#include <gtest/gtest.h>

#include "data/mode_data.h"
#include "test_log.h"

using namespace pipral;

namespace {

// A mode with n cameras of 5000 real pixels and no width fitting influence.
struct ModeFixture : ::testing::Test {
    CCapturingLog log;
    CModeData mode{&log};
    void Make(int nrCam, int real = 5000)
    {
        mode.m_OpticalResolution = 600;
        mode.SetNrCam(nrCam);
        for (int c = 0; c < nrCam; ++c) mode.SetCameraLayout(c, 0, real, 0, real);
    }
};

TEST_F(ModeFixture, AreaInsertionOrderFollowsStartPositions)
{
    Make(1);
    mode.SetAreaLayout(0, eIM, 100, 4800, 100, 4800);
    mode.SetAreaLayout(0, eDB_R, 4900, 20, -1, -1);
    mode.SetAreaLayout(0, eDW_R, 4930, 20, -1, -1);
    mode.SetAreaLayout(0, eDW_L, 10, 40, -1, -1);
    const auto& list = mode.Cam(0).AreaList;
    std::array<int32_t, 7> expected{eIM, eDB_R, eDW_L, eDW_R, -1, -1, -1};
    EXPECT_EQ(list, expected);
}

TEST_F(ModeFixture, OverlappingAreaIsRefusedAndListUnchanged)
{
    Make(1);
    mode.SetAreaLayout(0, eDB_R, 4900, 20, -1, -1);
    auto before = mode.Cam(0).AreaList;
    // 4890 to 4909 shares pixels with eDB_R at 4900 to 4919. The refusal must change neither the
    // list nor the stored start. An overlap with eIM is accepted at this point and resolved later
    // by CorrectForShielding.
    EXPECT_EQ(ErrorOf([&] { mode.SetAreaLayout(0, eDW_L, 4890, 20, -1, -1); }), "Error in layout data");
    EXPECT_EQ(mode.Cam(0).AreaList, before);
    EXPECT_EQ(mode.Cam(0).IdxOrgStartPhysical[eDW_L], -1);
}

TEST_F(ModeFixture, AreaWithMinusOneIsSkipped)
{
    Make(1);
    // A start of -1 means there is no such area: it is logged and skipped without an error. The
    // last two arguments may be -1, as in the tests above.
    mode.SetAreaLayout(0, eDB_R, -1, 20, -1, -1);
    EXPECT_TRUE(log.Has("Area not added, because start/length equal -1"));
    EXPECT_EQ(mode.Cam(0).AreaList[0], -1);
}

TEST_F(ModeFixture, InvalidArgumentsAreReported)
{
    Make(2);
    // Two cameras have one boundary between them, so boundary 1 is already out of range. The
    // refused SetNrCam(0) must leave both cameras in place.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"camera 2", [&] { mode.SetAreaLayout(2, eIM, 0, 10, 0, 10); }, "invalid camera number"},
        {"camera -1", [&] { mode.SetCameraLayout(-1, 0, 10, 0, 10); }, "invalid camera number"},
        {"segment camera", [&] { mode.SetSegmentLayout(5, 0, 0, 1, 0, 0, 1, 0); }, "Invalid camera number"},
        {"area 7", [&] { mode.SetAreaLayout(0, 7, 0, 10, 0, 10); }, "invalid area type"},
        {"colour 4", [&] { mode.SetDummyPatchRef(0, eDB_R, 4, 1); }, "invalid color"},
        {"boundary 1", [&] { mode.SetCameraBoundaryStitchValue(0, 1, 3); }, "iBoundaryNr >= m_NrCam - 1"},
        {"stitch set 2", [&] { mode.UseStitchSet(2); }, "invalid stitch set number"},
        {"data type 5", [&] { mode.SetDefaults(5); }, "Unhandled data type in CModeData::SetDefaults"},
        {"cameras 0", [&] { mode.SetNrCam(0); }, "Impossible number of cameras"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
    EXPECT_EQ(mode.m_NrCam, 2);
}

TEST_F(ModeFixture, SegmentLayoutMustAddUp)
{
    Make(1);
    mode.SetNrSegments(0, 2);
    // Each segment has to add up, 5 + 2 + 100 + 3 = 110, and the segments together have to match
    // the camera: 2 * 100 real and 2 * 110 total pixels. With 201 or 221 the call fails and the
    // camera keeps its 200.
    for (int sm = 0; sm < 2; ++sm) {
        mode.SetSegmentLayout(0, sm, 0, 110, 5, 2, 100, 3);
        mode.SetSegmentLayout(0, sm, 1, 110, 5, 2, 100, 3);
    }
    EXPECT_EQ(mode.SetCameraLayout(0, 0, 200, 0, 220), 0);
    EXPECT_EQ(ErrorOf([&] { mode.SetCameraLayout(0, 0, 201, 0, 220); }),
              "Segment layout does not match on real and/or total pixels");
    EXPECT_EQ(ErrorOf([&] { mode.SetCameraLayout(0, 0, 200, 0, 221); }),
              "Segment layout does not match on real and/or total pixels");
    EXPECT_EQ(mode.Cam(0).NrRealPixels, 200);
    EXPECT_EQ(ErrorOf([&] { mode.SetSegmentLayout(0, 0, 0, 110, -1, 2, 100, 3); }), "Invalid segment layout");
    EXPECT_EQ(ErrorOf([&] { mode.SetSegmentLayout(0, 0, 2, 110, 5, 2, 100, 3); }), "Invalid segment layout");
    EXPECT_EQ(mode.GetSegmentLayout(0, 0, 0).Ref, 5);
}

TEST_F(ModeFixture, StitchValueSplitsBetweenTheCameras)
{
    // The left camera takes the half rounded away from zero, the right one the rest. Value 5 ends
    // the left image 3 pixels earlier and starts the right one 2 later; 1 moves just the left end.
    // A negative value widens both images.
    struct Case {
        int value, leftEndShift, rightStartShift;
    } cases[] = {{5, -3, 2}, {-5, 3, -2}, {0, 0, 0}, {4, -2, 2}, {1, -1, 0}};
    for (const auto& c : cases) {
        // Setting the cameras again drops areas and stitch values, so no case builds on the one
        // before.
        Make(2);
        mode.m_CenterLoad = false;
        mode.SetAreaLayout(0, eIM, 100, 4800, 100, 4800);
        mode.SetAreaLayout(1, eIM, 100, 4800, 100, 4800);
        mode.SetCameraBoundaryStitchValue(0, 0, c.value);
        mode.UpdateArea(0, eIM);
        mode.UpdateArea(1, eIM);
        EXPECT_EQ(mode.Cam(0).IdxEndPhysical[eIM], 4899 + c.leftEndShift) << c.value;
        EXPECT_EQ(mode.Cam(0).LenPhysical[eIM], 4800 + c.leftEndShift) << c.value;
        EXPECT_EQ(mode.Cam(1).IdxStartPhysical[eIM], 100 + c.rightStartShift) << c.value;
        EXPECT_EQ(mode.Cam(1).IdxStartLogical[eIM], 100 + c.rightStartShift) << c.value;
        EXPECT_EQ(mode.Cam(1).LenLogical[eIM], 4800 - c.rightStartShift) << c.value;
    }
}

TEST_F(ModeFixture, StitchSetsKeepTheirDistance)
{
    Make(3);
    // Set 1 is stored as a sum of the value of set 0, the hidden value and its own value. A change
    // of set 0 therefore has to raise set 1 as well, and the getter takes the other parts off
    // again: 16 - 7 - 6 = 3.
    mode.SetCameraBoundaryStitchValue(0, 1, 4);
    mode.SetCameraBoundaryHiddenStitchValue(1, 1, 7);
    EXPECT_EQ(mode.Boundary(1, 1).StitchValue, 4 + 7);
    mode.SetCameraBoundaryStitchValue(0, 1, 6);
    EXPECT_EQ(mode.Boundary(1, 1).StitchValue, 6 + 7);  // raised by 2
    mode.SetCameraBoundaryStitchValue(1, 1, 3);
    EXPECT_EQ(mode.Boundary(1, 1).StitchValue, 7 + 6 + 3);
    EXPECT_EQ(mode.GetCameraBoundaryStitchValue(1, 1), 3);
    EXPECT_EQ(mode.GetCameraBoundaryStitchValue(0, 1), 6);
}

TEST_F(ModeFixture, ClampingIntoRealPixels)
{
    Make(1);
    // The area covers -3 to 96; the start moves to 0 and the end stays, so 97 pixels remain.
    // Below, 4000 + 1001 - 1 = 5000 is one past the last real pixel. The code reports the cut, and
    // the corrected values are stored all the same.
    mode.SetAreaLayout(0, eIM, -3, 100, -3, 100);
    EXPECT_EQ(mode.UpdateArea(0, eIM), kResPhysStartBelow0);
    EXPECT_EQ(mode.Cam(0).IdxStartPhysical[eIM], 0);
    EXPECT_EQ(mode.Cam(0).LenPhysical[eIM], 97);
    mode.SetAreaLayout(0, eIM, 4000, 1001, 4000, 1001);
    EXPECT_EQ(mode.UpdateArea(0, eIM), kResPhysEndBeyondReal);
    EXPECT_EQ(mode.Cam(0).IdxEndPhysical[eIM], 4999);
    EXPECT_EQ(mode.Cam(0).LenPhysical[eIM], 1000);
}

TEST_F(ModeFixture, DefaultsPerDataType)
{
    Make(2);
    // The values set here differ from their defaults so that each reset can be seen. The data
    // types reset separate groups, and type 3 acts just when the type is eLGO_PatchPreLines. A
    // value checked after one call must not be expected from another.
    mode.eLGOType = eLGO_Patches;
    mode.SetDummyPatchRef(0, eDB_R, 1, 500);
    mode.SetDummyPatchRef(0, eKP_L, 1, 600);
    tCSC csc = IdentityCSC();
    csc.m[1] = 1;
    mode.SetCSC(0, 1, csc);
    tLinearity lin = NeutralLinearity();
    lin.GP[2] = {100, 120};
    mode.SetLinearity(1, 2, true, lin);
    mode.Cam(1).CameraFineDelay = 4;
    mode.SetLocalXScalingFactors(0, 1, std::array<tLocalFactor, 1>{{{10, 0, 1.0}}}.data());
    mode.Cam(0).PatchBlackAreaDistance[eDW_R] = 9;
    mode.m_CenterOffsetCalibration_1200 = 12;
    uint8_t block[4] = {0, 4, 9, 9};
    mode.SetLightCycleModeData(block);
    mode.Cam(0).Planes[eGainMSB][0][0] = 99;

    EXPECT_EQ(mode.SetDefaults(0), 0);
    EXPECT_EQ(mode.Cam(0).Planes[eGainMSB][0][0], 16);
    EXPECT_EQ(mode.LightCycleLength(), 0);

    EXPECT_EQ(mode.SetDefaults(1), 0);
    EXPECT_EQ(mode.GetDummyPatchRef(0, eDB_R, 1), -1);
    EXPECT_EQ(mode.GetDummyPatchRef(0, eKP_L, 1), 600);  // not a patch area of this type
    EXPECT_TRUE(mode.m_CSCIdentity[0]);
    EXPECT_EQ(mode.Cam(1).CSC[0].m[1], 0);
    EXPECT_EQ(mode.Cam(1).CameraFineDelay, 0);
    EXPECT_FALSE(mode.HasGrayMatchingValues(true));

    EXPECT_EQ(mode.SetDefaults(2), 0);
    EXPECT_TRUE(mode.Cam(0).ListOfLocalFactors.empty());

    EXPECT_EQ(mode.SetDefaults(3), 0);  // not the pre-lines type: unchanged
    EXPECT_EQ(mode.Cam(0).PatchBlackAreaDistance[eDW_R], 9);
    mode.eLGOType = eLGO_PatchPreLines;
    EXPECT_EQ(mode.SetDefaults(3), 0);
    EXPECT_EQ(mode.Cam(0).PatchBlackAreaDistance[eDW_R], -1);
    EXPECT_EQ(mode.m_CenterOffsetCalibration_1200, 0);
}

TEST_F(ModeFixture, DefaultsOfKPlateTypeAndStitch)
{
    Make(2);
    mode.eLGOType = eLGO_KPlates;
    mode.SetDummyPatchRef(0, eDB_R, 1, 500);
    mode.SetDummyPatchRef(0, eKP_L, 1, 600);
    mode.SetCameraBoundaryStitchValue(0, 0, 8);
    mode.SetCameraBoundaryHiddenStitchValue(1, 0, 5);
    mode.Boundary(0, 0).LiveStitch = 4.0;
    // Set 1 held 8 + 5 = 13. Resetting set 0 takes its 8 off again and leaves the hidden 5. For
    // eLGO_KPlates the reference of eKP_L is reset and eDB_R kept, the reverse of eLGO_Patches.
    EXPECT_EQ(mode.SetDefaults(1), 0);
    EXPECT_EQ(mode.GetDummyPatchRef(0, eDB_R, 1), 500);
    EXPECT_EQ(mode.GetDummyPatchRef(0, eKP_L, 1), -1);
    EXPECT_EQ(mode.Boundary(0, 0).StitchValue, 0);
    EXPECT_EQ(mode.Boundary(1, 0).StitchValue, 5);
    EXPECT_EQ(mode.Boundary(0, 0).LiveStitch, 0.0);
}

TEST_F(ModeFixture, SetNrCamAgainDiscardsEverything)
{
    Make(2);
    mode.SetAreaLayout(0, eIM, 100, 4800, 100, 4800);
    mode.SetCameraBoundaryStitchValue(0, 0, 8);
    // A new camera count starts from nothing, so layouts and stitch values have to be set again.
    // Three cameras give boundaries 0 and 1.
    mode.SetNrCam(3);
    EXPECT_EQ(mode.Cam(0).AreaList[0], -1);
    EXPECT_EQ(mode.Cam(0).NrRealPixels, 0);
    EXPECT_EQ(mode.Boundary(0, 0).StitchValue, 0);
    EXPECT_EQ(mode.Boundary(1, 1).BoundaryNr, 1);
}

TEST_F(ModeFixture, LightCycleBlock)
{
    Make(1);
    std::vector<uint8_t> block(1001, 7);
    block[0] = 0x03, block[1] = 0xE9;  // 1001
    // The first two bytes hold the length of the whole block, high byte first and themselves
    // included. 0x03E9 is 1001, one more than fits, and the refused block must leave this one of 6
    // bytes readable.
    uint8_t small[6] = {0, 6, 1, 2, 3, 4};
    EXPECT_EQ(mode.SetLightCycleModeData(small), 0);
    EXPECT_EQ(mode.SetLightCycleModeData(block.data()), kResLcmdSetCapacity);
    uint8_t out[1000] = {};
    EXPECT_EQ(mode.GetLightCycleModeData(out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(small, small + 6));
    block[0] = 0x03, block[1] = 0xE8;  // exactly 1000
    EXPECT_EQ(mode.SetLightCycleModeData(block.data()), 0);
    EXPECT_EQ(mode.LightCycleLength(), 1000);
    // A length below 2 does not even cover the length field; it is accepted and read back as an
    // empty block. The 0xFF bytes prove that the getter writes the zeros.
    for (uint8_t len : {0, 1}) {
        uint8_t tiny[2] = {0, len};
        EXPECT_EQ(mode.SetLightCycleModeData(tiny), 0);
        out[0] = out[1] = 0xFF;
        EXPECT_EQ(mode.GetLightCycleModeData(out), 0);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
    }
}

}  // namespace

namespace {

struct FitFixture : ::testing::Test {
    CCapturingLog log;
    CModeData mode{&log};
    void Make(int nrCam, int real, int width1200, int res = 600)
    {
        mode.m_OpticalResolution = res;
        mode.m_PhysicalScanWidth = width1200;
        mode.SetNrCam(nrCam);
        for (int c = 0; c < nrCam; ++c) mode.SetCameraLayout(c, 0, real, 0, real);
    }
};

TEST_F(FitFixture, SideLoadCutsToTheWidth)
{
    Make(1, 5000, 4800);
    mode.m_CenterLoad = false;
    mode.SetAreaLayout(0, eIM, 100, 4800, 100, 4800);
    // 4800 at 1200 dpi is 2400 pixels at 600 dpi. With side load the left edge stays and the
    // surplus goes on the right: 100 + 2400 - 1 = 2499.
    EXPECT_EQ(mode.CorrectForShielding(true), 0);
    EXPECT_EQ(mode.Cam(0).IdxStartPhysical[eIM], 100);
    EXPECT_EQ(mode.Cam(0).IdxEndPhysical[eIM], 2499);
    EXPECT_TRUE(log.Has("We would be giving too many pixels (4800), change to MaxWidthInPixels: 2400"));
}

TEST_F(FitFixture, CentreLoadOddMiddleGivesExtraPixelRight)
{
    // Three cameras, middle image length 101: left gets 50, right 51.
    Make(3, 1000, 2 * 1200);  // W = 1200 at 600 dpi
    mode.m_CenterLoad = true;
    mode.m_bDoUpdateAreasForStitchValues = false;
    mode.SetAreaLayout(0, eIM, 100, 800, 100, 800);
    mode.SetAreaLayout(1, eIM, 400, 101, 400, 101);
    mode.SetAreaLayout(2, eIM, 100, 800, 100, 800);
    // Each side may keep 600 pixels. The left has 800 + 50 and loses 250, the right has 800 + 51
    // and loses 251, so 1701 - 501 = 1200 remain.
    EXPECT_EQ(mode.CorrectForShielding(true), 0);
    EXPECT_TRUE(log.Has("PixelsToTheLeftOfTheZeroIndicator  : 850"));
    EXPECT_TRUE(log.Has("PixelsToTheRightOfTheZeroIndicator : 851"));
    // dL = 600 - 850 = -250: first start moves right by 250.
    EXPECT_EQ(mode.Cam(0).IdxStartPhysical[eIM], 350);
    EXPECT_EQ(mode.Cam(2).IdxEndPhysical[eIM], 899 - 251);
    EXPECT_EQ(mode.GivenPixels(), 1200);
}

TEST_F(FitFixture, ShieldCutsNegativeStart)
{
    Make(1, 5000, 12000);
    mode.m_CenterLoad = false;
    mode.m_OffsetAddition_1200[eLeft] = -20;  // -10 pixels at 600 dpi
    // The offset asks for a start at -10, before the first real pixel. With shielding the start
    // stays 0, the 10 pixels are logged and the effective offset becomes 0. Without it the same
    // case returns a result code, though the start is still kept at 0.
    mode.SetAreaLayout(0, eIM, 0, 4000, 0, 4000);
    EXPECT_EQ(mode.CorrectForShielding(true), 0);
    EXPECT_EQ(mode.Cam(0).IdxStartPhysical[eIM], 0);
    EXPECT_TRUE(log.Has("  NotHonouredLeft : 10"));
    EXPECT_EQ(mode.Cam(0).LenPhysical[eIM], 4000);
    EXPECT_EQ(mode.m_EffectiveOffsetAddition_1200[eLeft], 0);
    EXPECT_EQ(mode.CorrectForShielding(false), kResPhysStartBelow0);
    EXPECT_EQ(mode.Cam(0).IdxStartPhysical[eIM], 0);
}

TEST_F(FitFixture, EffectiveOffsetsAreLimited)
{
    Make(1, 5000, 12000);
    mode.m_CenterLoad = false;
    // The image lies far from both camera ends, so the limit of 600 in either direction cuts the
    // offsets, not a lack of pixels.
    mode.SetAreaLayout(0, eIM, 1000, 2000, 1000, 2000);
    mode.m_OffsetAddition_1200[eLeft] = 700;
    mode.m_OffsetAddition_1200[eRight] = -650;
    EXPECT_EQ(mode.CorrectForShielding(true), 0);
    EXPECT_EQ(mode.m_EffectiveOffsetAddition_1200[eLeft], 600);
    EXPECT_EQ(mode.m_EffectiveOffsetAddition_1200[eRight], -600);
}

TEST_F(FitFixture, CalibrationAreaShieldsImage)
{
    Make(1, 5000, 12000);
    mode.m_CenterLoad = false;
    mode.SetAreaLayout(0, eDW_L, 50, 100, -1, -1);  // 50 ... 149 overlaps the left
    mode.SetAreaLayout(0, eIM, 100, 4800, 100, 4800);
    // eDW_L ends at 50 + 100 - 1 = 149, so the image starts at 150, physically and logically.
    // Without shielding the overlap comes back as a result code.
    EXPECT_EQ(mode.CorrectForShielding(true), 0);
    EXPECT_EQ(mode.Cam(0).IdxStartPhysical[eIM], 150);
    EXPECT_EQ(mode.Cam(0).IdxStartLogical[eIM], 150);
    EXPECT_TRUE(log.Has("eIM hits an area on the left side, changing eIM"));
    EXPECT_EQ(mode.CorrectForShielding(false), kResCrossCheckCase2);
    mode.SetAreaLayout(0, eDB_R, 4850, 100, -1, -1);  // overlaps the right
    EXPECT_EQ(mode.CorrectForShielding(true), 0);
    EXPECT_EQ(mode.Cam(0).IdxEndPhysical[eIM], 4849);
}

TEST_F(FitFixture, EmptyImageGivesNoPixels)
{
    Make(2, 1000, 12000);
    mode.m_CenterLoad = false;
    // One image pixel on camera 0 and no image on camera 1 count as no pixels; the log gets a
    // warning and no error is raised.
    mode.SetAreaLayout(0, eIM, 10, 1, 10, 1);
    EXPECT_EQ(mode.GivenPixels(), 0);
    EXPECT_TRUE(log.Has("Warning: "));
}

}  // namespace
