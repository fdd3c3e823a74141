// The camera windows: the live cut with its save, the checks before a save,
// the windows kept per resolution mode, the K-plate ranges and the
// corrections of the K-plate step.
#include "CameraAlignmentRig.h"
#include "Sharedstate/RunFlags.h"
#include "operator/OperatorPrompt.h"

namespace camaligntest {
namespace {

// The code under test returns int, and these values have the top bit set, so the tests cast each
// result to uint32_t before comparing it.
constexpr uint32_t kNotCentered = 0x823703E6u;  // 998
constexpr uint32_t kRedo = 0x82370405u;         // 1029
constexpr uint32_t kNotSaved = 0x823703E5u;     // 997

// The helpers give every test the same geometry: a camera is 9 * dpi pixels wide, 5400 at 600 dpi,
// and its black area stops at pixel 69. The limits expected below are worked out from these two
// numbers.
class StartStopTest : public CamAlignTest {
protected:
    // Cameras of 9 inches at dpi with their black areas at 10..69, on a line
    // of one gray level.
    void Cameras(CContScan& scan, int count, int dpi)
    {
        SetCameras(count);
        SetResolution(dpi);
        // Each pair is a first pixel and a length, not a last pixel: 10 + 60 - 1 = 69.
        std::vector<std::pair<int, int>> black(static_cast<size_t>(count), {10, 60});
        SetBlackAreas(black);
        // The level of 150 tells a kept pixel from a blanked one, which reads 0.
        MakeLine(scan, dpi, std::vector<int>(static_cast<size_t>(count), 9 * dpi), true, 150);
    }
    // Windows that pass every check at 600 dpi: 300..5200 in 5400 pixels.
    void GoodWindows(C3X& x, int count)
    {
        // 300 lies above black stop plus stitch margin, 69 + 100 = 169, and 5200 lies below 5400 -
        // 100 = 5300. A test can therefore spoil one value and know which check it meets.
        for (int c = 0; c < count; ++c) {
            x.m_iStart_Calc[c] = 300;
            x.m_iStop_Calc[c] = 5200;
        }
        // K-plate positions count from the start of their own camera. The left range ends at 250,
        // before the window start of 300, and the right one begins at 5250, after the window stop
        // of 5200.
        SetKPlate(0, 74, 250);
        SetKPlate(1, 5250, 5399);
    }
};

// The measured middle group counts only when it lies less than one inch, that is dpi pixels, from
// the layout centre; at exactly one inch, on either side, the layout window stays. At 600 dpi the
// layout centre is 16269 / 2 = 8134 on the line, or 2734 in camera B, and 2734 - 2533 and 2734 +
// 2533 give 201 and 5267. An offset of 599 moves the centre to 3333, and 3333 -/+ 2533.5 rounds up
// to 800 and 5867.
TEST_F(StartStopTest, TheLayoutWindowOfAMiddleCameraAndWhenTheMeasuredGroupReplacesIt)
{
    SetFamily(28);  // a family-group-2 scanner
    struct Case {
        int dpi;
        int offset;  // measured middle group from the layout centre; none: not measured
        int start, stop;
    };
    // Centre of camera B: (69 + 9 dpi + 18 dpi) / 2.
    const Case cases[] = {
        {600, 600, 201, 5267},   // exactly one inch away: the layout window (5067 pixels)
        {600, 599, 800, 5867},   // inside: the measured window, 2 P = 5067 pixels
        {600, 100, 301, 5368},
        {300, 300, 118, 2650},   // 2533 pixels
        {600, -600, 201, 5267},
    };
    for (const Case& c : cases) {
        // The cut cache outlives a C3X, and several cases share both scanner and resolution, so
        // each case has to start with an empty one.
        ResetCutCache();
        CContScan scan(&m_s);
        Cameras(scan, 3, c.dpi);
        C3X x;
        // Only camera B is marked as found. That is enough for its window to follow the
        // measurement, but not for the positions as a whole to become valid.
        x.m_eError[1][X3_MIDDEL] = 0;
        const int centre = (69 + 9 * c.dpi + 18 * c.dpi) / 2;
        // The group centre is a position on the whole line, while the windows are kept relative to
        // their camera, so camera B's 5400 pixels come off before the two can be compared.
        x.m_X.m_dGroup_Center[1][X3_MIDDEL] = centre + c.offset;
        x.CutToPicSize(scan);
        EXPECT_EQ(x.m_iStart_Calc[1], c.start) << c.dpi << " " << c.offset;
        EXPECT_EQ(x.m_iStop_Calc[1], c.stop) << c.dpi << " " << c.offset;
        EXPECT_FALSE(x.m_bPositionsValid);  // cameras A and C were not measured
        // Blanked outside the window, kept inside.
        const int b = 9 * c.dpi;
        // The cut has to reach both copies of the picture: the separate colour planes, indexed by
        // pixel, and the interleaved buffer, indexed by three times the pixel.
        EXPECT_EQ(scan.m_pGreen[static_cast<size_t>(b + c.start - 1)], 0);
        EXPECT_EQ(scan.m_pGreen[static_cast<size_t>(b + c.start)], 150);
        EXPECT_EQ(scan.m_pRed[static_cast<size_t>(b + c.stop)], 150);
        // With the offset of 599 the stop is 5867, beyond the 5400 pixels of camera B. The pixel
        // after it belongs to camera C and lies inside that camera's window, so it keeps its
        // level.
        if (c.stop + 1 < b) {  // a window reaching past the camera blanks nothing there
            EXPECT_EQ(scan.m_pBlue[static_cast<size_t>(b + c.stop + 1)], 0);
            EXPECT_EQ(scan.m_Pic.m_Buffer[3 * (b + c.stop + 1) + 2], 0);
        }
        EXPECT_EQ(scan.m_Pic.m_Buffer[3 * (b + c.stop)], 150);
    }
}

// A single camera is the first and the last one at once. The expected window shows that the rule
// for the first camera is applied and that the rule for the last one does not shift it again.
TEST_F(StartStopTest, OneCameraPlacedByItsInnerEdgeTakesOnlyTheFirstCamerasRule)
{
    SetFamily(28);
    CContScan scan(&m_s);
    Cameras(scan, 1, 600);
    C3X x;
    x.ApplyModelSettings(30);  // end cameras by their inner edge
    x.m_eError[0][X3_MIDDEL] = 0;
    // Position 0 is 2734 pixels from the layout centre, far more than the 600 allowed, so the
    // group is ignored although it is marked as found.
    x.m_X.m_dGroup_Center[0][X3_MIDDEL] = 0;  // measured far away: the layout window stays
    x.CutToPicSize(scan);
    // Centre 2734, I = 5057, G = 2589: stop = centre + G - 1, start = stop - I.
    EXPECT_EQ(x.m_iStop_Calc[0], 5322);
    // The start follows from the stop, 5322 - 5057 = 265, so a change to the stop rule moves both
    // ends.
    EXPECT_EQ(x.m_iStart_Calc[0], 265);
}

TEST_F(StartStopTest, TheCutOfAGrayPictureBlanksOneByteAPixel)
{
    SetFamily(28);
    SetColour(false);
    CContScan scan(&m_s);
    SetCameras(1);
    SetBlackAreas({{10, 60}});
    MakeLine(scan, 600, {5400}, false, 150);
    C3X x;
    x.CutToPicSize(scan);
    // The window is taken as computed, since this test is about the indexing: in a gray picture
    // the buffer index is the pixel number itself, without the factor of three.
    const int start = x.m_iStart_Calc[0], stop = x.m_iStop_Calc[0];
    // These guards keep start - 1 and stop + 1 inside the camera. They are assertions because the
    // buffer reads below depend on them.
    ASSERT_GT(start, 0);
    ASSERT_LT(stop, 5399);
    EXPECT_EQ(scan.m_Pic.m_Buffer[start - 1], 0);
    EXPECT_EQ(scan.m_Pic.m_Buffer[start], 150);
    EXPECT_EQ(scan.m_Pic.m_Buffer[stop], 150);
    EXPECT_EQ(scan.m_Pic.m_Buffer[stop + 1], 0);
    // The last pixel of the line shows that blanking runs to the end and does not end just after
    // the window.
    EXPECT_EQ(scan.m_Pic.m_Buffer[5399], 0);
}

TEST_F(StartStopTest, TheCutCacheBelongsToOneScannerAndOneResolution)
{
    // Family 17: the windows are the scanner's own, from the cache.
    CContScan scan(&m_s);
    Cameras(scan, 2, 600);
    SetWindows({300, 310}, {5000, 5010});
    C3X x;
    x.CutToPicSize(scan);
    EXPECT_EQ(CutCache().s_iCutStart[1], 310);
    // The scanner now holds other windows, but the second cut must not notice: scanner and
    // resolution are unchanged, so the cached 310 is used again.
    SetWindows({400, 410}, {5100, 5110});
    x.CutToPicSize(scan);
    EXPECT_EQ(CutCache().s_iCutStart[1], 310);  // same scanner, same resolution
    // The second scanner runs at the same 600 dpi, so the scanner alone makes the cache stale. The
    // same C3X is used for it, which shows that the cache is not tied to that object.
    CScanner second;
    second.AttachHandle(101);
    CContScan other(&second);
    MakeLine(other, 600, {5400, 5400}, true, 150);
    x.CutToPicSize(other);
    EXPECT_EQ(CutCache().s_iCutStart[1], 410);
    second.AttachHandle(0);
}

TEST_F(StartStopTest, AFailedWindowReadReportsAndLeavesTheLineAndTheCacheAlone)
{
    CContScan scan(&m_s);
    Cameras(scan, 2, 600);
    m_scanner.lastAsc = 0x2400;
    m_scanner.failBuffer[146] = 2;
    C3X x;
    // The slot starts at 997, the value that lets a result be stored in it, so the scanner's error
    // code can replace it.
    int result = static_cast<int>(kNotSaved);
    x.m_piResultCode = &result;
    x.m_bSaveStartStop = true;
    x.CutToPicSize(scan);
    EXPECT_EQ(result, 0x2400);
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_EQ(s_notices[0].text, "CIS_ReadStartStop failed.\nStart stop not saved");
    EXPECT_EQ(s_notices[0].kind, plat::NotifyKind::Warning);
    EXPECT_FALSE(CutCache().s_bCutValid);
    // Pixel 0 would be blanked by any window that starts later. Its level of 150 shows that no cut
    // was made with windows that could not be read.
    EXPECT_EQ(scan.m_pGreen[0], 150);
    EXPECT_TRUE(WritesTo(146).empty());
}

TEST_F(StartStopTest, ASaveWithAMiddleGroupMissingIsRefusedAndTheResultSlotStays)
{
    SetFamily(28);
    CContScan scan(&m_s);
    Cameras(scan, 3, 600);
    // Both ranges stay clear of the windows computed below, 150 before camera A's start of 268 and
    // 5300 after camera C's stop of 5201, so a refusal can only come from the missing group.
    SetKPlate(0, 74, 150);
    SetKPlate(1, 5300, 5399);
    struct Case {
        bool groupBFound;
        int slotBefore;
        int slotAfter;
        bool written;
    };
    const Case cases[] = {
        {false, static_cast<int>(kNotSaved), static_cast<int>(kNotSaved), false},
        {true, static_cast<int>(kNotSaved), 0, true},  // the slot holding 997 takes the save's result
        {true, 5, 5, true},                              // any other value stays
    };
    for (const Case& c : cases) {
        ResetCutCache();
        s_notices.clear();
        m_scanner.commands.clear();
        C3X x;
        for (int i = 0; i < 3; ++i) {
            x.m_eError[i][X3_MIDDEL] = (i != 1 || c.groupBFound) ? 0 : ERROR_3X_X_NOT_FOUND;
            // Each group sits exactly on the layout centre of its camera: 2734, 8134 and 13534 on
            // the line, which is 2734 within each camera.
            x.m_X.m_dGroup_Center[i][X3_MIDDEL] = (69 + 5400 * i + 5400 * (i + 1)) / 2;
        }
        int slot = c.slotBefore;
        x.m_piResultCode = &slot;
        x.m_bSaveStartStop = true;
        x.CutToPicSize(scan);
        // The request to save is used up by one cut, also when the save is refused, so the next
        // line does not try again.
        EXPECT_FALSE(x.m_bSaveStartStop);
        EXPECT_EQ(slot, c.slotAfter);
        // Buffers 146 and 229 are written together or not at all.
        EXPECT_EQ(!WritesTo(146).empty(), c.written);
        EXPECT_EQ(!WritesTo(229).empty(), c.written);
        if (!c.groupBFound) {
            ASSERT_EQ(s_notices.size(), 1u);
            EXPECT_EQ(s_notices[0].text, "Unable to save. Not all start/stop values found.");
            EXPECT_EQ(s_notices[0].kind, plat::NotifyKind::Warning);
            EXPECT_TRUE(LoggedContaining("ERROR: Unable to save. Not all start/stop values found."));
        } else {
            EXPECT_TRUE(s_notices.empty());
            EXPECT_TRUE(x.HasSavedStartStop(m_s));
            // A: 268..5268, B: 201..5268, C: 201..5201.
            EXPECT_EQ(WritesTo(146)[0].data, (Bytes{0x01, 0x0C, 1, 0x14, 0x94, 1, 0x00, 0xC9, 1, 0x14, 0x94, 1, 0x00,
                                                   0xC9, 1, 0x14, 0x51, 1}));
        }
    }
}

// The checks run from the black area to the stitch margin, and the first failure decides the
// message: a start of 69 breaks both limits but is reported without the stitching line. Faults in
// a window give 998, conflicts with a K-plate 1029. The K-plates concern the outer cameras only,
// so a start of 170 passes in camera C although the left K-plate stops at 250.
TEST_F(StartStopTest, EachWindowCheckFailsAloneAndNothingIsWrittenAfterAFailedCheck)
{
    struct Case {
        const char* what;
        int camera;
        int start, stop;  // -1: keep the good window
        uint32_t result;
        const char* logged;
        const char* message;
    };
    const Case cases[] = {
        {"good windows", 0, -1, -1, 0, "C3X::Set_Classic_OAP_Start_Stop", ""},
        {"start equal to the black area's stop", 1, 69, -1, kNotCentered, "m_iStart_Calc[1] 69 <= black pixel stop[1] 69",
         "Save Start Stop failed.\nCamera B Start not correct."},
        {"stop of 99", 1, -1, 99, kNotCentered, "m_iStop_Calc[1] 99 < 100",
         "Save Start Stop failed.\nCamera B Stop not correct."},
        {"start at the stitch margin", 2, 169, -1, kNotCentered, "m_iStart_Calc[2] 169 <= black pixel stop 69 + 100",
         "Save Start Stop failed.\nCamera C Start not correct.\nNot 100 pixels for stitching."},
        {"start one past the stitch margin", 2, 170, -1, 0, "Image Area Start[2]: 170", ""},
        {"stop at the stitch margin", 0, -1, 5300, kNotCentered, "m_iStop_Calc[0] 5300 >= total camera pixels 5400 - 100",
         "Save Start Stop failed.\nCamera A Stop not correct.\nNot 100 pixels for stitching."},
        {"start equal to the left K-plate stop", 0, 250, -1, 0, "Image Area Start[0]: 250", ""},
        {"start before the left K-plate stop", 0, 249, -1, kRedo, "ERROR::m_ptrLayout->m_iKPlateStop[0] > m_iStart_Calc",
         "Save Start Stop failed.\nLeft K-plate start > stop."},
        {"last stop beyond the right K-plate start", 2, -1, 5251, kRedo,
         "ERROR::m_ptrLayout->m_iKPlateStatr[1] < m_iStop_Calc[iCameraCount-1]",
         "Save Start Stop failed.\nRight K-plate start < stop."},
    };
    for (const Case& c : cases) {
        // Every case gets its own log; otherwise a line written by an earlier case could satisfy
        // the search for the logged text.
        FreshLog(std::string("check") + std::to_string(&c - cases));
        CContScan scan(&m_s);
        Cameras(scan, 3, 600);
        C3X x;
        GoodWindows(x, 3);
        if (c.start >= 0)
            x.m_iStart_Calc[c.camera] = c.start;
        if (c.stop >= 0)
            x.m_iStop_Calc[c.camera] = c.stop;
        s_notices.clear();
        m_scanner.commands.clear();
        // The function is called directly, not through CutToPicSize, so the windows set above are
        // checked as they stand and are not computed anew.
        EXPECT_EQ(static_cast<uint32_t>(x.Set_Classic_OAP_Start_Stop(scan)), c.result) << c.what;
        EXPECT_TRUE(LoggedContaining(c.logged)) << c.what;
        EXPECT_EQ(WritesTo(146).size(), c.result == 0 ? 1u : 0u) << c.what;
        EXPECT_EQ(WritesTo(1).size(), c.result == 0 ? 1u : 0u) << c.what;
        EXPECT_EQ(x.HasSavedStartStop(m_s), c.result == 0) << c.what;
        if (c.result != 0) {
            ASSERT_EQ(s_notices.size(), 1u) << c.what;
            EXPECT_EQ(s_notices[0].text, c.message);
        }
    }
}

// The margin is dpi / 6 pixels, 100 at 600 dpi and 50 at 300 dpi, unless the scanner answers with
// its own value. The start must lie beyond 69 plus that margin, so the last refused values are
// 169, 119 and, with the scanner's 80, 149.
TEST_F(StartStopTest, TheStitchPixelsFollowTheResolutionAndTheScannersRange)
{
    struct Case {
        int dpi;
        bool range;  // the scanner answers a stitch range of 80
        int start;
        uint32_t result;
    };
    const Case cases[] = {
        {600, false, 169, kNotCentered}, {600, false, 170, 0}, {600, true, 149, kNotCentered},
        {600, true, 150, 0},             {300, false, 119, kNotCentered}, {300, false, 120, 0},
    };
    for (const Case& c : cases) {
        FreshLog("stitch" + std::to_string(&c - cases));
        // The answer given for the cases with a range is removed again, so that the 300 dpi cases
        // after them fall back to dpi / 6.
        m_scanner.lastRead.erase(255 << 16 | 1);
        if (c.range)
            SetStitchRange(0, 80);
        CContScan scan(&m_s);
        Cameras(scan, 2, c.dpi);
        C3X x;
        for (int i = 0; i < 2; ++i) {
            x.m_iStart_Calc[i] = c.start;
            // A stop in the middle of the camera, 2700 or 1350, is far from the right margin and
            // the right K-plate. Only the start can decide the result.
            x.m_iStop_Calc[i] = 9 * c.dpi / 2;
        }
        SetKPlate(0, 74, 100);
        SetKPlate(1, 9 * c.dpi - 100, 9 * c.dpi - 1);
        EXPECT_EQ(static_cast<uint32_t>(x.Set_Classic_OAP_Start_Stop(scan)), c.result) << c.dpi << " " << c.start;
        EXPECT_EQ(LoggedContaining("Number of stitch pixels changed due to conf. manager setting: " +
                                   std::to_string(c.dpi / 6) + " -> 80"),
                  c.range);
    }
}

// The copy goes to the slot of the mode selected in the scanner, and only after buffer 146 was
// accepted. If no mode matches the selected resolution, no copy is kept.
TEST_F(StartStopTest, TheWindowsAreKeptPerModeOnlyWhenTheScannerTookThem)
{
    SetDpiModes(0x07);
    struct Case {
        const char* what;
        int selected;   // buffer 224
        bool failWrite;
        int mode;       // where the copy lands; -1 none
    };
    const Case cases[] = {
        {"600 dpi", 600, false, 1},
        {"1200 dpi", 1200, false, 2},
        {"no mode matches", 500, false, -1},
        {"refused write", 600, true, -1},
    };
    for (const Case& c : cases) {
        CContScan scan(&m_s);
        Cameras(scan, 2, 600);
        SetSelectedDpi(c.selected);
        C3X x;
        GoodWindows(x, 2);
        m_scanner.lastAsc = 0x2400;
        if (c.failWrite)
            m_scanner.failBuffer[146] = 2;
        x.Set_Classic_OAP_Start_Stop(scan);
        // The refusal is lifted right after the call, so it affects nothing but the write under
        // test.
        m_scanner.failBuffer.clear();
        for (int m = 0; m < 3; ++m) {
            EXPECT_EQ(x.m_bStartStopSaved[m], m == c.mode) << c.what;
            // The slot comes from the selected resolution, but the value stored in it is the
            // resolution of the scan: with 1200 selected, slot 2 still records 600.
            EXPECT_EQ(x.m_iSavedDpi[m], m == c.mode ? 600 : -1) << c.what;
        }
        if (c.mode >= 0)
            EXPECT_EQ(x.m_iSavedStop[c.mode][1], 5200);
        EXPECT_EQ(x.HasSavedStartStop(m_s), c.mode >= 0) << c.what;
    }
}

TEST_F(StartStopTest, AFailedFirstReadIsReportedWithItsOwnText)
{
    qln::op::ScriptedPrompt prompt;
    // The scripted prompt takes the place of the real one, so the error box is counted instead of
    // shown.
    qln::op::OperatorPrompt* previous = qln::op::SetOperatorPrompt(&prompt);
    CContScan scan(&m_s);
    Cameras(scan, 2, 600);
    C3X x;
    GoodWindows(x, 2);
    x.m_ptrLayout = std::make_unique<C3X_Layout>();
    InitCameraLayout(*x.m_ptrLayout, m_s);
    m_scanner.lastAsc = 0x2400;
    // The failure is armed after the layout has been set up, so it hits the first read inside the
    // function and not the preparation.
    m_itemFailure[6] = 2;
    m_scanner.commands.clear();
    EXPECT_EQ(x.Set_Classic_OAP_Start_Stop(scan), 0x2400);
    EXPECT_TRUE(WritesTo(146).empty());
    EXPECT_FALSE(x.HasSavedStartStop(m_s));
    // The error text is the library's (a box), never an empty notice.
    for (const Notice& n : s_notices)
        EXPECT_FALSE(n.text.empty());
    EXPECT_EQ(prompt.Asked().size(), 1u);
    EXPECT_TRUE(LoggedContaining("C3X::Set_Classic_OAP_Start_Stop"));
    // The prompt is a local object, so the earlier one must be back before the test returns. The
    // checks above are all EXPECTs, which let a failing test still get here.
    qln::op::SetOperatorPrompt(previous);
}

// Both sides are checked before the first write: with a right start of 5199 the left range fits,
// yet neither is written. Repair puts the K-plate one pixel outside the window, 200 - 1 = 199 and
// 5200 + 1 = 5201. Family 11 corrects some conflicts without the repair flag, but a left stop
// equal to the start still fails.
TEST_F(StartStopTest, KPlateRangesAreCheckedAgainstTheWindowsBeforeAnyIsWritten)
{
    struct Case {
        const char* what;
        int family;
        int cameras;
        int leftStop;   // camera A position
        int rightStart; // line position
        bool repair;
        uint32_t result;
        int failedCamera;
        int leftWritten, rightWritten;  // -1: not written
    };
    // Windows: start 200, stop 5200 in every camera of 5400 pixels.
    const Case cases[] = {
        {"both fit", 17, 3, 150, 10800 + 5250, false, 0, -1, 150, 5250},
        {"left stop equal to camera A's start", 17, 3, 200, 10800 + 5250, false, kRedo, 0, -1, -1},
        {"right start below the last stop", 17, 3, 150, 10800 + 5199, false, kRedo, 2, -1, -1},
        {"repaired", 17, 3, 200, 10800 + 5199, true, 0, -1, 199, 5201},
        {"family 11: a larger left stop is pulled back", 11, 1, 260, 5250, false, 0, -1, 199, 5250},
        {"family 11: an equal one fails", 11, 1, 200, 5250, false, kRedo, 0, -1, -1},
        {"family 11: a right start below the stop becomes stop + 10", 11, 1, 150, 5100, false, 0, -1, 150, 5210},
        {"one camera elsewhere: no right side", 17, 1, 150, 5100, false, 0, -1, 150, -1},
    };
    for (const Case& c : cases) {
        // The failed marks are global to all cameras and would carry over from one case to the
        // next.
        CCamera::ResetGlobalCameraFailed();
        SetFamily(c.family);
        // Family and camera count change between cases, so what the scanner object holds from
        // earlier inquiries is dropped.
        m_s.ClearInquiryPages();
        CContScan scan(&m_s);
        Cameras(scan, c.cameras, 600);
        SetWindows(std::vector<int>(static_cast<size_t>(c.cameras), 200),
                   std::vector<int>(static_cast<size_t>(c.cameras), 5200));
        C3X_KPlate k;
        k.m_iStart_Camera_A = 74;
        k.m_iStop_Camera_A = c.leftStop;
        k.m_iStart_EndCamera = c.rightStart;
        k.m_iStop_EndCamera = 5400 * c.cameras - 1;
        k.m_bFixAndIgnoreWrongKPlatePosition = c.repair;
        m_scanner.commands.clear();
        EXPECT_EQ(static_cast<uint32_t>(k.Save_StartStop(scan)), c.result) << c.what;
        // A conflict marks only the camera on its own side: camera A for the left K-plate, the
        // last camera for the right one.
        for (int cam = 0; cam < c.cameras; ++cam)
            EXPECT_EQ(CCamera::GetGlobalCameraFailed(cam), cam == c.failedCamera) << c.what << " " << cam;
        // The left range goes out under 2 and the right one under 4. Each write carries a start
        // and a length, so the stop is start + length - 1.
        const auto left = Writes235(2), right = Writes235(4);
        ASSERT_EQ(left.size(), c.leftWritten >= 0 ? 1u : 0u) << c.what;
        ASSERT_EQ(right.size(), c.rightWritten >= 0 ? 1u : 0u) << c.what;
        if (c.leftWritten >= 0)
            EXPECT_EQ(BE16(left[0], 2) + BE16(left[0], 4) - 1, c.leftWritten) << c.what;
        if (c.rightWritten >= 0) {
            EXPECT_EQ(BE16(right[0], 2), c.rightWritten) << c.what;
            // Moving the right start changes the length as well, so the range still ends on the
            // camera's last pixel: 5201 with a length of 199 gives 5399.
            EXPECT_EQ(BE16(right[0], 2) + BE16(right[0], 4) - 1, 5399) << c.what;
        }
    }
}

TEST_F(StartStopTest, AK_PlateRangeNeverFoundOrAFailedWindowReadWritesNothing)
{
    CContScan scan(&m_s);
    Cameras(scan, 2, 600);
    SetWindows({200, 200}, {5200, 5200});
    C3X_KPlate k;  // nothing found
    // Both ranges must have been found before a save goes on. A missing one asks for a repeat with
    // 1029, while a failed window read further down returns the scanner's own code.
    EXPECT_EQ(static_cast<uint32_t>(k.Save_StartStop(scan)), kRedo);
    k.m_iStart_Camera_A = 74;
    k.m_iStop_Camera_A = 150;
    EXPECT_EQ(static_cast<uint32_t>(k.Save_StartStop(scan)), kRedo);  // right side still missing
    k.m_iStart_EndCamera = 5400 + 5250;
    k.m_iStop_EndCamera = 10799;
    m_scanner.lastAsc = 0x2400;
    m_scanner.failBuffer[146] = 2;
    EXPECT_EQ(k.Save_StartStop(scan), 0x2400);
    EXPECT_TRUE(Writes235(2).empty());
    EXPECT_TRUE(Writes235(4).empty());
}

// Camera A must not start before the rounded line centre plus the distance value, 180 + 30 = 210.
// A start of 190 is moved by 20; 210 and 300 are left alone and cause no write.
TEST_F(StartStopTest, CameraAStartsTheDistanceValueAfterTheFirstLine)
{
    struct Case {
        int distance;
        int start0;
        bool written;
        int shift;
    };
    // First line centre 180.4 (rounded 180).
    const Case cases[] = {
        {0, 200, false, 0},    // no distance value
        {30, 300, false, 0},   // already later than centre + distance: not moved back
        {30, 210, true, 0},    // exactly there: nothing to move
        {30, 190, true, 20},
    };
    for (const Case& c : cases) {
        SetCameras(2);
        SetDistance(c.distance);
        SetWindows({c.start0, 250}, {5200, 5210});
        C3X_KPlate k;
        k.m_dLines_Center[0][0] = 180.4;
        m_scanner.commands.clear();
        EXPECT_EQ(k.CorrectImagePixelStartStop(m_s), 0);
        const auto writes = WritesTo(146);
        ASSERT_EQ(writes.size(), c.shift > 0 ? 1u : 0u) << c.distance << " " << c.start0;
        // The shift applies to every window, not just to camera A's start: 5200 becomes 5220 =
        // 0x1464, and camera B's 250 and 5210 become 270 = 0x010E and 5230 = 0x146E.
        if (c.shift > 0)
            EXPECT_EQ(writes[0].data, (Bytes{0, static_cast<uint8_t>(c.start0 + c.shift), 1, 0x14, 0x64, 1, 0x01, 0x0E,
                                             1, 0x14, 0x6E, 1}));
    }
    // A failed read of the distance value is returned.
    m_scanner.lastAsc = 0x2400;
    m_itemFailure[13] = 2;
    C3X_KPlate k;
    EXPECT_EQ(k.CorrectImagePixelStartStop(m_s), 0x2400);
}

// The window is 5400 pixels wide and needs that much room between the K-plates. In the first case
// the centre is 5700 / 2 = 2850, which gives 2850 - 2700 = 150 and 2850 + 2700 - 1 = 5549. The
// other two leave only 5399 and 5398 free pixels, so nothing is written.
TEST_F(StartStopTest, ASingleCameraWindowLiesEighteenInchesBetweenTheKPlates)
{
    SetFamily(11);
    SetCameras(1);
    SetResolution(300);
    SetWindows({100}, {5000});
    struct Case {
        int leftStop, rightStart;
        uint32_t result;
        int start, stop;  // written window
    };
    // Centre (rightStart + leftStop) / 2; half = 9 x 300 = 2700.
    const Case cases[] = {
        {100, 5600, 0, 150, 5549},
        {150, 5550, kRedo, -1, -1},   // start equal to the left K-plate stop fails here
        {100, 5499, kRedo, -1, -1},   // stop would reach the right K-plate
    };
    for (const Case& c : cases) {
        CCamera::ResetGlobalCameraFailed();
        SetKPlate(0, 20, c.leftStop);
        SetKPlate(1, c.rightStart, c.rightStart + 100);
        // The new object has found no lines itself; the K-plate positions come from the values set
        // in the scanner above.
        C3X_KPlate k;
        m_scanner.commands.clear();
        EXPECT_EQ(static_cast<uint32_t>(k.CheckStartStop(m_s)), c.result) << c.leftStop << " " << c.rightStart;
        EXPECT_EQ(CCamera::GetGlobalCameraFailed(0), c.result != 0);
        const auto writes = WritesTo(146);
        ASSERT_EQ(writes.size(), c.result == 0 ? 1u : 0u);
        if (c.result == 0) {
            EXPECT_EQ(BE16(writes[0].data, 0), c.start);
            EXPECT_EQ(BE16(writes[0].data, 3), c.stop);
        }
    }
    // With two cameras the check does not apply: it returns 0 and writes no buffer at all, not
    // just none to 146.
    SetCameras(2);
    m_s.ClearInquiryPages();
    m_scanner.commands.clear();
    C3X_KPlate k;
    EXPECT_EQ(k.CheckStartStop(m_s), 0);
    for (const Command& c : m_scanner.commands)
        EXPECT_NE(c.op, "writebuffer");
}

}  // namespace
}  // namespace camaligntest
