/*
 * Tests the set that holds several resolution modes and the collection that passes calls on to
 * several sets. Many calls work on the applied mode, so a test applies a resolution first and then
 * sets or reads values; others, such as the X scaling, reach each mode. Most refused calls raise a
 * text that names the method, while the cause goes to the log, which is why both are compared. The
 * last tests check how the collection combines the answers of its sets, with and without members.
 */
#include <gtest/gtest.h>

#include <functional>

#include "data/scanner_data_col.h"
#include "test_log.h"

using namespace pipral;

namespace {

struct Notifications : IDataNotify {
    std::vector<eNotification> items;
    void Notify(eNotification item) override { items.push_back(item); }
};

// A set with modes 300, 600 and 1200 dpi and two cameras of 5000 pixels.
struct SetFixture : ::testing::Test {
    // log and notes are declared before data, which gets their addresses, so they are built
    // earlier and destroyed later.
    CCapturingLog log;
    Notifications notes;
    CScannerData data{&notes, &log};
    void SetUp() override
    {
        data.SetNrModes(3);
        data.AddMode(0, 300, 1);
        data.AddMode(1, 600, 2);
        data.AddMode(2, 1200, 4);
        data.SetNrCam(2);
        // A camera layout belongs to the applied mode, so each mode needs its own calls. The tests
        // start at 600 dpi.
        for (int i = 0; i < 3; ++i) {
            data.ApplyModeByIndex(i);
            data.SetCameraLayout(0, 0, 5000, 0, 5000);
            data.SetCameraLayout(1, 0, 5000, 0, 5000);
        }
        data.ApplyMode(600);
    }
};

TEST_F(SetFixture, SetNrModesRefusesBadCounts)
{
    // 2 would be a valid count but is refused because the modes are already set; 0 and -1 are
    // refused on a fresh set as well, as the last part shows for 0.
    for (int n : {0, -1, 2}) {
        std::string msg = ErrorOf([&] { data.SetNrModes(n); });
        EXPECT_EQ(msg, "Caught ERROR in CScannerData::SetNrModes") << n;
        EXPECT_EQ(data.GetNrModes(), 3);
    }
    EXPECT_TRUE(log.Has("Number of modes already set"));
    CScannerData fresh(nullptr, &log);
    EXPECT_EQ(ErrorOf([&] { fresh.SetNrModes(0); }), "Caught ERROR in CScannerData::SetNrModes");
    EXPECT_TRUE(log.Has("Invalid number of modes set"));
    EXPECT_EQ(fresh.GetNrModes(), 0);
}

TEST_F(SetFixture, ApplyModeOfUnknownResolutionChangesNothing)
{
    EXPECT_EQ(ErrorOf([&] { data.ApplyMode(400); }), "Caught ERROR in CScannerData::ApplyMode");
    EXPECT_TRUE(log.Has("Mode not found"));
    EXPECT_EQ(data.GetAppliedMode(), 600);
    EXPECT_EQ(ErrorOf([&] { data.ApplyModeByIndex(3); }), "Caught ERROR in CScannerData::ApplyModeByIndex");
    EXPECT_TRUE(log.Has("Invalid index for camera modes"));
}

TEST_F(SetFixture, ApplyModeAgainSendsNoNotification)
{
    // SetUp has applied modes already, so its notifications are dropped first. Applying the
    // current mode again is logged but not notified; a real change sends eMode.
    notes.items.clear();
    data.ApplyMode(600);
    EXPECT_TRUE(notes.items.empty());
    EXPECT_TRUE(log.Has("APPLIED CAMERA MODE (AGAIN): 1 = 600 (dpi)"));
    data.ApplyMode(300);
    EXPECT_EQ(notes.items, std::vector<eNotification>{eMode});
}

TEST(ScannerData, DuplicateModesAreReported)
{
    CCapturingLog log;
    CScannerData data(nullptr, &log);
    data.SetNrModes(2);
    // AddMode accepts the second 600, and the clash is reported once a resolution is looked up. An
    // empty text from ErrorOf means that nothing was raised, so GetNrCam works without cameras
    // while GetNrRealPixels does not.
    data.AddMode(0, 600, 0);
    data.AddMode(1, 600, 0);
    EXPECT_EQ(ErrorOf([&] { data.ApplyMode(600); }), "Caught ERROR in CScannerData::ApplyMode");
    EXPECT_TRUE(log.Has("Two of the same camera modes found"));
    EXPECT_EQ(ErrorOf([&] { data.HasMode(600); }), "Caught ERROR in CScannerData::HasMode");
    EXPECT_EQ(ErrorOf([&] { data.AddMode(2, 300, 0); }), "Caught ERROR in CScannerData::AddMode");
    EXPECT_EQ(ErrorOf([&] { data.GetNrCam(); }), "");
    EXPECT_EQ(ErrorOf([&] { data.GetNrRealPixels(0); }), "Caught ERROR in CScannerData::GetNrRealPixels");
}

TEST_F(SetFixture, InvalidArgumentsAreReportedAndChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"camera 2", [&] { data.SetCameraCoarseDelay(2, 4); }, "Caught ERROR in CScannerData::SetCameraCoarseDelay"},
        {"camera -1", [&] { data.GetNrRealPixels(-1); }, "Caught ERROR in CScannerData::GetNrRealPixels"},
        {"line delay colour 3", [&] { data.SetLineDelay(0, 3, 1); }, "Caught ERROR in CScannerData::SetLineDelay"},
        {"area 9", [&] { data.SetPatchAvailable(static_cast<eAreaType>(9), true); },
         "Caught ERROR in CScannerData::SetPatchAvailable"},
        {"scan mode 2", [&] { data.SetLostPixels(2, 0, 5); }, "Caught ERROR in CScannerData::SetLostPixels"},
        {"dpi mode 3", [&] { data.SetDpiModeYScalCalib(3, 5); }, "Caught ERROR in CScannerData::SetDpiModeYScalCalib"},
        {"hidden set 0", [&] { data.SetCameraBoundaryHiddenStitchValue(0, 0, 5); },
         "Caught ERROR in CScannerData::SetCameraBoundaryHiddenStitchValue"},
        {"defaults mode 3", [&] { data.SetDefaults(3, 0); }, "Caught ERROR in CScannerData::SetDefaults"},
        {"cameras 0", [&] { data.SetNrCam(0); }, "Caught ERROR in CScannerData::SetNrCam"},
        {"colour space 2", [&] { data.IsCSCIdentity(2); }, "invalid color space"},
        {"stitch set 2", [&] { data.UseStitchSet(2); }, "invalid stitch set number"},
    };
    // The last two cases let the inner text through; the others replace it with the name of the
    // called method. None of the refused calls may leave a trace in the set.
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
    int coarse = -1, fine = -1;
    data.GetCamDelay(0, &coarse, &fine);
    EXPECT_EQ(coarse, 0);
    EXPECT_EQ(data.GetNrCam(), 2);
    EXPECT_TRUE(log.Has("SetCameraBoundaryHiddenStitchValue not for stitch set nr 0"));
}

TEST_F(SetFixture, StitchValueOfSetOneScalesPerMode)
{
    // The value counts for the highest resolution and is scaled for the others: 10 * 600 / 1200 =
    // 5 and 10 * 300 / 1200 = 2.5, stored as 3. Set 0 is not touched. The last read still gives 10
    // while 300 dpi is applied, so no rounding gets into it.
    data.SetCameraBoundaryStitchValue(1, 0, 10);
    struct {
        int res, expected;
    } rows[] = {{1200, 10}, {600, 5}, {300, 3}};  // 2.5 rounds away from zero
    for (auto r : rows) {
        data.ApplyMode(r.res);
        int v = 0;
        data.GetCameraBoundaryStitchValue(0, 0, &v);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(data.CurrentMode().Boundary(1, 0).StitchValue, r.expected) << r.res;
    }
    int v = 0;
    data.GetCameraBoundaryStitchValue(1, 0, &v);  // read at the highest resolution
    EXPECT_EQ(v, 10);
}

TEST_F(SetFixture, LiveStitchAndAlignmentThresholds)
{
    // Values smaller than 3 in size read as 0. From 3.0 on they are rounded, halves away from
    // zero, so -3.5 gives -4.
    struct {
        double in;
        int rounded;
    } rows[] = {{2.9, 0}, {-2.9, 0}, {3.0, 3}, {-3.5, -4}};
    for (auto r : rows) {
        data.SetCameraLiveStitch(0, r.in);
        EXPECT_EQ(data.GetCameraLiveStitch(0), r.rounded) << r.in;
    }
    data.SetCameraLiveStitch(0, 6.0);
    // The value belongs to the applied 600 dpi, so at 300 dpi it is 6 * 300 / 600 = 3.
    EXPECT_EQ(data.GetCameraLiveStitchAtDpi(0, 300), 3);
    data.SetBoundaryLiveAlignment(0, 3.5);
    EXPECT_DOUBLE_EQ(data.GetBoundaryLiveAlignment(0), 3.5);
    data.SetBoundaryLiveAlignment(0, -1.0);
    EXPECT_DOUBLE_EQ(data.GetBoundaryLiveAlignment(0), 0.0);
    // Setting 2.0 twice still reads as 0.0: a new value replaces the old one and small values do
    // not add up.
    data.SetBoundaryLiveAlignment(0, 2.0);
    data.SetBoundaryLiveAlignment(0, 2.0);
    EXPECT_DOUBLE_EQ(data.GetBoundaryLiveAlignment(0), 0.0);
    data.SetBoundaryLiveAlignment(0, 4.0);
    data.SetIgnoreLiveValues(true);
    EXPECT_EQ(data.GetCameraLiveStitch(0), 0);
    EXPECT_DOUBLE_EQ(data.GetBoundaryLiveAlignment(0), 0.0);
    EXPECT_EQ(data.ResetLiveStitch(), 1);
    EXPECT_EQ(ErrorOf([&] { data.SetCameraLiveStitch(1, 5.0); }), "iBoundaryNr >= m_NrCam - 1");
}

TEST_F(SetFixture, YScalingRange)
{
    struct {
        int min, max, calib, gui, yscal, guiAfter;
    } rows[] = {
        {-100, 100, 0, 300, 100, 100},
        {-10000, 10000, 0, 300, 300, 300},
        {-100, 100, 0, -400, -100, -100},
        // The user value reaches its limit: the result is clamped instead of
        // the update running for ever.
        {-10, 10, 1900, 0, 10, -1000},
        {-10, 10, 0, 5000, 10, 10},
    };
    for (auto r : rows) {
        // The wide range goes in first, because the narrow one left by the row before would cut
        // the new values.
        data.SetYScalingRange(-10000, 10000);
        data.SetGlobalYScalCalibFactor(r.calib);
        data.SetYScalGUI(r.gui);
        // Narrowing the range also moves the user value, so 300 becomes 100 along with the result.
        // With calibration 1900 the user value stops at -1000, which is not enough to get into the
        // range, and the result is set to 10.
        data.SetYScalingRange(r.min, r.max);
        EXPECT_EQ(data.GetYScal(), r.yscal) << r.min << " " << r.calib << " " << r.gui;
        EXPECT_EQ(data.GetYScalGUI(), r.guiAfter) << r.min << " " << r.calib << " " << r.gui;
    }
}

TEST_F(SetFixture, XScalingReachesEveryMode)
{
    // Both values count in units of 1/100000 and the factors are multiplied: 1000 gives 1.01 and
    // -500 gives 0.995.
    data.SetGlobalXScalCalibFactor(2000);  // clamped to 1000
    data.SetXScalGUI(-500);
    EXPECT_EQ(data.GetGlobalXScalCalibFactor(), 1000);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(data.Mode(i).m_XScal, 1.01 * 0.995);
}

TEST_F(SetFixture, LightCycleBlockOfTooManyBytesChangesNothing)
{
    uint8_t small[4] = {0, 4, 0xAB, 0xCD};
    EXPECT_EQ(data.SetLightCycleModeData(small, 3, 1), 0);
    std::vector<uint8_t> big(1001, 0x55);
    big[0] = 0x03, big[1] = 0xE9;
    // Block, cycle mode and lamp position change together or not at all, so 3 and 1 must not
    // become 7. The 1003 is a result code, not a length.
    EXPECT_EQ(data.SetLightCycleModeData(big.data(), 7, 7), 1003);
    EXPECT_EQ(data.GetLightCycleMode(), 3);
    EXPECT_EQ(data.GetCurrentLampPosition(), 1);
    uint8_t out[1000] = {};
    EXPECT_EQ(data.GetLightCycleModeData(out), 0);
    EXPECT_EQ(out[2], 0xAB);
    EXPECT_EQ(out[3], 0xCD);
    EXPECT_TRUE(log.Has("LCMD to CModeData, called from: SetLightCycleModeData, dpi=600, lightCycleMode=3"));
    EXPECT_TRUE(log.Has(" 00 04 ab cd"));
}

TEST_F(SetFixture, ModeQueries)
{
    EXPECT_EQ(data.GetModeResolutionAtLeast(700), 1200);
    // No mode reaches 1300, so the request itself comes back. The answer is therefore no proof
    // that such a mode exists; HasMode tells that.
    EXPECT_EQ(data.GetModeResolutionAtLeast(1300), 1300);
    EXPECT_EQ(data.GetModeResolutionAtLeast(600), 600);
    // AddMode gave 1 for 300 dpi and 2 for 600 dpi, which make 3; the 4 of 1200 dpi is not
    // included.
    EXPECT_EQ(data.GetBinningModes(600), 3);
    EXPECT_EQ(data.GetRealOpticalResolution(), 1200);
    EXPECT_EQ(data.GetMinOpticalResolution(), 300);
    EXPECT_TRUE(data.HasMode(1200));
    EXPECT_FALSE(data.HasMode(500));
    CScannerData empty;
    // Without modes the request comes back too, and -1 and 100000 stand for no maximum and no
    // minimum, so they must not be used as resolutions.
    EXPECT_EQ(empty.GetModeResolutionAtLeast(700), 700);
    EXPECT_EQ(empty.GetMaxOpticalResolution(), -1);
    EXPECT_EQ(empty.GetMinOpticalResolution(), 100000);
}

TEST_F(SetFixture, CCDBlackLevelsAndStitchLimits)
{
    data.SetCCDBlackLevels(1, 1, 2, 3, 4);
    int32_t v[4];
    data.GetCCDBlackLevels(1, &v[0], &v[1], &v[2], &v[3]);
    // The levels went in as 1 to 4 and each comes back as 2560, so the getter does not always
    // return what was set.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], 2560);
    EXPECT_EQ(data.SetStitchLimits(0, 5, 7), 12);
    EXPECT_EQ(data.GetMaxNrRandomStitchPixels(), 12);
    int l = 0, r = 0;
    data.GetStitchLimits(0, &l, &r);
    EXPECT_EQ(l, 5);
    CScannerData one;
    one.SetNrModes(1);
    one.AddMode(0, 600, 0);
    one.SetNrCam(1);
    one.ApplyMode(600);
    // One camera has no boundary, so the limits read back as 0, while with two cameras 5 and 7 are
    // kept and their sum 12 is returned.
    one.SetStitchLimits(0, 5, 7);
    one.GetStitchLimits(0, &l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
}

TEST_F(SetFixture, CamDelayOfRequestedResolution)
{
    data.ApplyMode(1200);
    data.SetCameraCoarseDelay(1, 6);
    data.ApplyMode(600);
    data.SetCameraCoarseDelay(1, 3);
    int chosen = 0;
    double delay = 0;
    // The delay comes from the lowest mode that reaches the request, not from the applied one: 500
    // finds 600 dpi and 700 finds 1200 dpi. When no mode does, chosen is -1 after the error.
    data.GetCamDelay(1, 500, &chosen, &delay);
    EXPECT_EQ(chosen, 600);
    EXPECT_DOUBLE_EQ(delay, 3.0);
    data.GetCamDelay(1, 700, &chosen, &delay);
    EXPECT_EQ(chosen, 1200);
    EXPECT_DOUBLE_EQ(delay, 6.0);
    EXPECT_EQ(ErrorOf([&] { data.GetCamDelay(1, 1300, &chosen, &delay); }),
              "Caught ERROR in CScannerData::GetCamDelay(int iCamNr, int ReqDpiY, int* pChosenRes, int* pDelay)");
    EXPECT_EQ(chosen, -1);
    EXPECT_EQ(data.GetMaxCamDelayForCurrentMode(), 3);
}

TEST_F(SetFixture, GrayToneMatchingCopiesOrNeutralises)
{
    tLinearity lin = NeutralLinearity();
    lin.GP[3] = {1000, 1100};
    data.SetLinearity(1, 3, true, &lin);
    // Switching off makes the active values neutral but keeps the calibrated ones, so matching can
    // be switched on again without a new calibration.
    data.SetGrayToneMatchMode(false);
    EXPECT_FALSE(data.HasActiveGrayMatchingValues());
    EXPECT_TRUE(data.HasCalibratedGrayMatchingValues());
    data.SetGrayToneMatchMode(true);
    EXPECT_TRUE(data.HasActiveGrayMatchingValues());
    EXPECT_EQ(notes.items.back(), eLinearityPoints);
}

TEST_F(SetFixture, BasicPatchesPerLGOType)
{
    data.SetLGOType(eLGO_KPlates);
    // With eLGO_KPlates the answer turns true once both sides have intensities and black levels
    // are set for 0 and for 1. eLGO_Dummy needs nothing more, and for eLGO_None the pre-lines flag
    // makes the difference.
    EXPECT_FALSE(data.BasicPatchesCalibrated());
    data.SetKPlateIntensities(eLeft, 100, 100, 100, 100);
    data.SetKPlateIntensities(eRight, 100, 100, 100, 100);
    data.SetCCDBlackLevels(0, 0, 0, 0, 0);
    EXPECT_FALSE(data.BasicPatchesCalibrated());
    data.SetCCDBlackLevels(1, 0, 0, 0, 0);
    EXPECT_TRUE(data.BasicPatchesCalibrated());
    EXPECT_TRUE(data.GetPatchAvailable(eKP_R));
    data.SetLGOType(eLGO_Dummy);
    EXPECT_TRUE(data.BasicPatchesCalibrated());
    data.SetLGOType(eLGO_None);
    EXPECT_FALSE(data.BasicPatchesCalibrated());
    data.SetCalibratePreLinesPatches(true);
    EXPECT_TRUE(data.BasicPatchesCalibrated());
}

// ---- the collection -------------------------------------------------------------

TEST(ScannerDataCol, BroadcastAndConjunction)
{
    CCapturingLog log;
    CScannerDataCol col;
    // Both pointers are used to the end of the test, so a must stay valid when the collection
    // grows by another set.
    CScannerData* a = col.AddScannerData(nullptr, &log);
    CScannerData* b = col.AddScannerData(nullptr, &log);
    col.SetNrModes(2);
    col.AddMode(0, 600, 0);
    col.AddMode(1, 1200, 0);
    col.SetNrCam(4);
    EXPECT_EQ(a->GetNrCam(), 4);
    EXPECT_EQ(b->GetNrCam(), 4);
    EXPECT_TRUE(col.ApplyMode(600));
    col.SetPhysicalWidth(9000);
    EXPECT_EQ(a->GetPhysicalWidth(), 9000);
    EXPECT_EQ(b->GetPhysicalWidth(), 9000);
    // A resolution only the first set has: the first switches, the second
    // raises its error, which ends the call.
    b->Mode(1).m_OpticalResolution = 2400;
    // The sets are called in the order they were added and nothing is rolled back. The first is
    // already at 1200 when the second fails, so after an error the sets may differ in their mode.
    EXPECT_EQ(ErrorOf([&] { col.ApplyMode(1200); }), "Caught ERROR in CScannerData::ApplyMode");
    EXPECT_EQ(a->GetAppliedMode(), 1200);
    EXPECT_EQ(b->GetAppliedMode(), 600);
    // IsEHAApplied keeps the last set's answer.
    a->ApplyEHA(true);
    b->ApplyEHA(false);
    bool on = true;
    col.IsEHAApplied(&on);
    EXPECT_FALSE(on);
    // Disjunction.
    tLinearity lin = NeutralLinearity();
    lin.GP[0] = {5, 5};
    EXPECT_FALSE(col.HasCalibratedGrayMatchingValues());
    b->SetLinearity(0, 0, true, &lin);
    EXPECT_TRUE(col.HasCalibratedGrayMatchingValues());
    // First failure.
    std::vector<uint8_t> big(1001, 0);
    big[0] = 0x03, big[1] = 0xE9;
    EXPECT_EQ(col.SetLightCycleModeData(big.data(), 1, 1), 1003);
    col.SetAllCycles(true);
    EXPECT_TRUE(a->GetAllCycles());
    EXPECT_TRUE(b->GetAllCycles());
}

TEST(ScannerDataCol, EmptyCollectionAnswers)
{
    // With no set to ask, calls that need success from each set answer true or 0, and calls that
    // look for one set with values answer false. IsEHAApplied still writes its output, as the
    // preset true shows.
    CScannerDataCol col;
    EXPECT_TRUE(col.ApplyMode(600));
    EXPECT_TRUE(col.ApplyModeByIndex(0));
    EXPECT_TRUE(col.AddMode(0, 600, 0));
    EXPECT_EQ(col.SetShielding(true), 0);
    uint8_t block[2] = {0, 0};
    EXPECT_EQ(col.SetLightCycleModeData(block, 0, 0), 0);
    EXPECT_FALSE(col.HasActiveGrayMatchingValues());
    EXPECT_FALSE(col.HasCalibratedGrayMatchingValues());
    bool on = true;
    col.IsEHAApplied(&on);
    EXPECT_FALSE(on);
    EXPECT_EQ(col.GetNrScannerData(), 0);
}

}  // namespace
