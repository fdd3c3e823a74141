// The focus check task over the scripted stand-in library, its pictures
// read from the input folder (drawn by the tests) or scanned.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "FocusRig.h"
#include "checks/TaskCheckFocus.h"
#include "dialogs/DrawTaskBase.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace checktest {
namespace {

using qln::worker::CTaskCheckFocus;
using qln::worker::FocusParamRecord;
using Amplitude = std::function<double(int camera, int colour, double at)>;

// The same amplitude for all cameras, colours and positions. Between black 20 and white 230 it
// gives an MTF of 40 / 105 = 0.380952, the number expected in several tests below.
double Sharp(int, int, double) { return 40.0; }

// Holds a prepared task with sheet levels and limits that the tests copy from or run directly.
// Tests that need a clean state for each case build their own task and copy m_SheetInfo from this
// one.
class TaskCheckFocusTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        const double white[3] = {focustest::kWhite, focustest::kWhite, focustest::kWhite};
        const double black[3] = {focustest::kBlack, focustest::kBlack, focustest::kBlack};
        m_task.m_SheetInfo.SetReferenceRgb(false, white, black);
        m_task.m_SheetInfo.BlackPatch.Set(true, 0, 36, 1.0, 0.5);
        m_task.m_SheetInfo.WhitePatch.Set(true, 0, 36, 2.0, 0.5);
        m_task.m_SheetInfo.Focus.Set(true, 0, 36, 3.0, 0.5);
        Prepare(m_task, "CheckFocus");
        // The amplitudes of the tests are chosen around these limits. A drop from 40 to 10 is a
        // ratio of 0.25 and fails the camera limit, a step from 40 to 22 is 0.55 and fails only
        // the stitch limit, and amplitude 10 gives an MTF of 0.095, below 0.2.
        m_task.m_dLimitCamera = 0.5;
        m_task.m_dLimitStitchArea = 0.6;
        m_task.m_dLimitMtf = 0.2;
    }
    // The three pictures of the input folder: five cameras of 400 columns.
    void Input(const Amplitude& amplitude, int cameras = 5)
    {
        CPicture black;
        CPicture white;
        CPicture focus;
        // A failed ASSERT in this helper leaves the helper but not the calling test, which would
        // then go on without its input files.
        ASSERT_TRUE(black.CreateFilled(600, 1200, 12, PIC_RGB, 20, 20, 20));
        ASSERT_TRUE(white.CreateFilled(600, 1200, 12, PIC_RGB, 230, 230, 230));
        // Five cameras make a picture 2000 columns wide; the flat reference pictures stay at 1200
        // columns.
        focustest::DrawFocus(focus, std::vector<int>(static_cast<size_t>(cameras), 400), 12, amplitude);
        WriteInput("FocusBlackRef.tif", black);
        WriteInput("FocusWhiteRef.tif", white);
        WriteInput("Focus.tif", focus);
        // Sets the path for m_task alone. A test with its own task has to pass the folder to that
        // task as well.
        m_task.SetLoadScansPath(InputFolder());
    }
    void List(std::vector<int32_t> dpis)
    {
        m_task.m_pSettings = std::make_unique<FocusParamRecord>();
        // Replaces the whole settings record, so other values set in it earlier are lost.
        m_task.m_pSettings->CheckDPIMode = std::move(dpis);
    }
    std::string Key(const std::string& key) const { return Result("CheckFocus", key); }

    CTaskCheckFocus m_task{nullptr};
};

// No list is set, so the task makes a single pass at 600 dpi. The result goes to object 0: the
// index is the number of the pass, not of the resolution.
TEST_F(TaskCheckFocusTest, EmptyListIsOnePassAt600WithTheFirstObject)
{
    Input(Sharp);
    EXPECT_EQ(m_task.DoTask(), 0);
    EXPECT_TRUE(m_task.m_CheckFocus[0].HasResultTables());
    EXPECT_FALSE(m_task.m_CheckFocus[1].HasResultTables());
    EXPECT_EQ(Key("600DPI_CameraCount"), "5");
    EXPECT_EQ(Key("600DPI_CameraFailCount"), "0");
    // Colour names in the keys are padded to the five letters of Green, so the trailing blank
    // belongs to the key.
    EXPECT_EQ(Key("600DPI_Focus_Camera_E_Blue "), "1.0000\t(>0.50) OK");
    EXPECT_EQ(Key("600DPI_MTF_min_Camera_A_Green"), "0.3810\t(>0.200) OK");
    EXPECT_EQ(Key("600DPI_Scanned_white_reference_Green"), "230.0000");
    EXPECT_EQ(Key("600DPI_Legal CIS Order"), "<none>");
    // The input folder is read; nothing is scanned, the paper stays.
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
    EXPECT_EQ(m_scanner.Count("objpos"), 0u);
    EXPECT_EQ(Field(19), "1.000000");
    EXPECT_EQ(Field(43), "0.380952");
    // A run that passed saves nothing.
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("out")));
}

// An empty list means 600 dpi, which a scanner with a single mode of 300 cannot give. In the
// second case 300 would be possible, but 500 further down the list refuses the run before 300 is
// scanned. In the third, 2400 is a mode of the scanner but stands fourth in its list, and gets
// 1217 too.
TEST_F(TaskCheckFocusTest, ResolutionsThatCannotBeCheckedAreRefusedBeforeAnyScan)
{
    struct Case {
        const char* what;
        std::vector<int> modes;
        std::vector<int32_t> list;
        int result;
    };
    const std::vector<Case> cases = {
        {"single mode of 300 dpi", {300}, {}, Code(qln::worker::kErrorFocusNot600Dpi)},
        {"500 dpi is no mode", {300, 600, 1200}, {300, 500}, Code(1217)},
        {"a fourth mode", {300, 600, 1200, 2400}, {2400}, Code(1217)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new task for each case, since the loop at the end requires that no focus object holds
        // tables.
        CTaskCheckFocus task(&m_s);
        Prepare(task, "CheckFocus");
        task.m_SheetInfo = m_task.m_SheetInfo;
        task.m_dLimitCamera = 0.5;
        task.m_pSettings = std::make_unique<FocusParamRecord>();
        task.m_pSettings->CheckDPIMode = c.list;
        Modes(c.modes);
        // Clears what earlier cases sent, so that the counts below belong to this run.
        m_scanner.commands.clear();
        EXPECT_EQ(task.DoTask(), c.result);
        EXPECT_EQ(m_scanner.Count("scan"), 0u);
        EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
        for (const auto& focus : task.m_CheckFocus)
            EXPECT_FALSE(focus.HasResultTables());
    }
    EXPECT_TRUE(Logged("CTaskCheckFocus CIS_SelectModeClosestToDPI")) << Log();
}

// Object 0 takes the 300 dpi pass and object 1 the 600 dpi pass, in list order. When the first
// pass fails, the second leaves neither tables nor keys.
TEST_F(TaskCheckFocusTest, ListedResolutionsRunInOrderAndAFailureSkipsTheRest)
{
    Input(Sharp);
    List({300, 600});
    EXPECT_EQ(m_task.DoTask(), 0);
    EXPECT_TRUE(m_task.m_CheckFocus[0].HasResultTables());
    EXPECT_TRUE(m_task.m_CheckFocus[1].HasResultTables());
    EXPECT_FALSE(m_task.m_CheckFocus[2].HasResultTables());
    EXPECT_EQ(Key("300DPI_CameraCount"), "5");
    EXPECT_EQ(Key("600DPI_CameraCount"), "5");
    EXPECT_EQ(Field(19), "1.000000");

    CTaskCheckFocus failing(&m_s);
    // A section name of its own keeps the keys of this run apart from those the passing run has
    // just written.
    Prepare(failing, "CheckFocusAgain");
    failing.m_SheetInfo = m_task.m_SheetInfo;
    failing.m_dLimitCamera = 0.5;
    // Low enough for the edge between C and D to pass at 10 / 40 = 0.25, so that only the camera
    // limit fails.
    failing.m_dLimitStitchArea = 0.2;
    failing.m_pSettings = std::make_unique<FocusParamRecord>();
    failing.m_pSettings->CheckDPIMode = {300, 600};
    Input([](int camera, int, double at) { return camera == 2 && at > 0.6 ? 10.0 : 40.0; });
    failing.SetLoadScansPath(InputFolder());
    EXPECT_EQ(failing.DoTask(), Code(kErrorFocusCameraLimit));
    EXPECT_TRUE(failing.m_CheckFocus[0].HasResultTables());
    EXPECT_FALSE(failing.m_CheckFocus[1].HasResultTables());
    // Camera C fails in each of the three colours.
    EXPECT_EQ(Result("CheckFocusAgain", "300DPI_CameraFailCount"), "3");
    EXPECT_EQ(Result("CheckFocusAgain", "600DPI_CameraFailCount"), "<none>");
    // The failed run keeps its pictures (the setup asks for it, SaveScans is off).
    for (const char* file : {"FocusBlackRef.tif", "FocusWhiteRef.tif", "Focus.tif"})
        EXPECT_TRUE(std::filesystem::exists(m_root.sub("out") + "/" + file)) << file;
}

// The camera code goes before the stitch code, and that before the MTF code. The mask has four
// bits for each camera from the top: A is 0xF0000000 and C is 0x00F00000. An edge takes the last
// bit of its left camera and the first bit of its right one, so AB is 0x10000000 | 0x08000000 =
// 0x18000000 and CD is 0x00180000. The MTF case marks all five cameras, 0xFFFFF000.
TEST_F(TaskCheckFocusTest, LimitFailuresGiveTheirCodeInPrecedenceAndMarkEveryFailure)
{
    struct Case {
        const char* what;
        Amplitude amplitude;
        int result;
        uint32_t mask;
    };
    const std::vector<Case> cases = {
        // Camera C blurred at its right end: its focus, its MTF and its edge
        // to D fail; the camera's code goes first.
        {"camera C", [](int camera, int, double at) { return camera == 2 && at > 0.6 ? 10.0 : 40.0; },
         Code(kErrorFocusCameraLimit), 0x00F00000u | 0x00180000u},
        // Camera A is sharp but darker: only the edge AB fails.
        {"area AB", [](int camera, int, double) { return camera == 0 ? 22.0 : 40.0; },
         Code(kErrorFocusStitchAreaLimit), 0x18000000u},
        {"MTF", [](int, int, double) { return 10.0; }, Code(kErrorFocusMtfLimit), 0xFFFFF000u},
        {"none", Sharp, 0, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew, so that no mask bits of the previous case are left.
        CTaskCheckFocus task(&m_s);
        Prepare(task, "CheckFocus");
        task.m_SheetInfo = m_task.m_SheetInfo;
        task.m_dLimitCamera = 0.5;
        task.m_dLimitStitchArea = 0.6;
        task.m_dLimitMtf = 0.2;
        Input(c.amplitude);
        // Input has given the folder to m_task, not to this task.
        task.SetLoadScansPath(InputFolder());
        EXPECT_EQ(task.DoTask(), c.result);
        EXPECT_EQ(task.GetHelpMask(), c.mask);
    }
}

// Only green counts here. The other colours still appear with their number but without a verdict,
// and low values in them do not raise the fail count.
TEST_F(TaskCheckFocusTest, ResultLinesJudgeCountingColoursAndShowTheOthersAsNotUsed)
{
    // The analysis filled by hand: camera A red 0.8123, green at its limit.
    m_task.m_bOnlyUseGreen = true;
    m_task.m_bScanBlackAndWhiteReference = false;
    m_task.m_dLimitStitchArea = 0.0;
    // Two cameras give a single stitch area, AB. The number is set before Setup, which runs before
    // the tables are filled.
    Cameras(2);
    CCheckFocus& focus = m_task.m_CheckFocus[0];
    focus.m_ptrScanner = &m_s;
    focus.m_SheetInfo = m_task.m_SheetInfo;
    focus.m_bOnlyGreen = true;
    ASSERT_EQ(focus.Setup(), 0);
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 3; ++j) {
            focus.m_CameraFocus[i][j] = {0.9};
            focus.m_Mtf[i][j] = {0.4};
        }
    // The line shows the mean of the list: (0.8 + 0.8246) / 2 = 0.8123.
    focus.m_CameraFocus[0][0] = {0.8, 0.8246};
    focus.m_CameraFocus[0][1] = {0.5};
    focus.m_CameraFocus[1][2] = {0.3};
    focus.m_Mtf[0][1] = {0.25};
    focus.m_Mtf[1][0] = {0.1};
    focus.m_StitchAreaFocus[0] = {std::vector<double>{0.7}, std::vector<double>{0.75}, std::vector<double>{0.6}};
    // The curve is shown as a share of the range from black to white, 230 - 20 = 210: 21 gives 0.1
    // and 42 gives 0.2.
    focus.m_LocalMaxDiffs[0][0] = {21, 42};
    m_task.m_ptrResultStore->SetDelayedSave(false);
    m_task.SaveResultSpecial();
    // The task end runs twice, once for each database. The first call fills the fields read with
    // Field(id), the second those read from m_eol.
    m_task.OnTaskEnd();
    m_task.m_ptrResultDb = &m_eol;
    m_task.OnTaskEnd();

    EXPECT_EQ(Key("300DPI_Focus_Camera_A_Red  "), "0.8123\t\tNot Used");
    // Equal to its limit: passed by the count, shown as failed.
    EXPECT_EQ(Key("300DPI_Focus_Camera_A_Green"), "0.5000\t(>0.50) Failed");
    EXPECT_EQ(Key("300DPI_MTF_min_Camera_A_Green"), "0.2500\t(>0.200) OK");
    EXPECT_EQ(Key("300DPI_MTF_min_Camera_B_Red  "), "0.1000\t\t Not Used");
    EXPECT_EQ(Key("300DPI_Focus_StitchArea_AB_Blue "), "0.6000\t\tNot Used");
    // With the reference scan off, the levels of the sheet are listed under the Barcode keys and
    // the Scanned keys are not written.
    EXPECT_EQ(Key("300DPI_Barcode_black_reference_Red  "), "20.0000");
    EXPECT_EQ(Key("300DPI_Barcode_white_reference_Blue "), "230.0000");
    EXPECT_EQ(Key("300DPI_Scanned_black_reference_Red  "), "<none>");
    EXPECT_EQ(Key("300DPI_LastFocusCurve_Cam_A_Red"), "0.1000,0.2000,");
    EXPECT_EQ(Key("300DPI_LastFocusCurve_Cam_B_Red"), "");
    // The stitch limit is 0 in this test, and no count is written for it.
    EXPECT_EQ(Key("300DPI_StitchAreaFailCount"), "<none>");
    EXPECT_EQ(Key("300DPI_CameraFailCount"), "0");
    // The minima of the database take every colour.
    EXPECT_EQ(Field(19), "0.300000");
    EXPECT_EQ(Field(20), "0.600000");
    EXPECT_EQ(Field(43), "0.100000");
    // Per camera only the colours that count.
    EXPECT_EQ(Field(m_eol, 51), "0.250000");
    EXPECT_EQ(Field(m_eol, 52), "0.400000");
    EXPECT_EQ(Field(m_eol, 53), "");
}

// Fields 51 to 55 take cameras A to E. E has amplitude 22, so its field is 22 / 105 = 0.209524.
// The sixth camera is checked but gets no field 56.
TEST_F(TaskCheckFocusTest, DatabaseTakesAtMostFiveCamerasAndAStitchFailureItsOrder)
{
    Cameras(6);
    Input([](int camera, int, double) { return camera == 4 ? 22.0 : 40.0; }, 6);
    m_task.m_ptrResultDb = &m_eol;
    EXPECT_EQ(m_task.DoTask(), Code(kErrorFocusStitchAreaLimit));
    for (int id = 51; id <= 55; ++id)
        EXPECT_EQ(Field(m_eol, id), id == 55 ? "0.209524" : "0.380952") << id;
    EXPECT_EQ(Field(m_eol, 56), "");
    // Both edges of camera E, DE and EF, fail in three colours.
    EXPECT_EQ(Key("600DPI_StitchAreaFailCount"), "6");
    // Every order joins two cameras of different levels somewhere.
    EXPECT_EQ(Key("600DPI_Legal CIS Order"), "None found");
}

// A missing picture fails the run and does not make the task fall back to scanning. The focus
// picture is needed even when the references are not.
TEST_F(TaskCheckFocusTest, InputFolderNeedsEveryPicture)
{
    struct Case {
        const char* missing;
        bool references;
    };
    for (const Case c : {Case{"Focus.tif", true}, Case{"FocusWhiteRef.tif", true}, Case{"Focus.tif", false}}) {
        SCOPED_TRACE(c.missing);
        // Writes all three files again, which undoes the removal made by the case before.
        Input(Sharp);
        std::filesystem::remove(InputFolder() + "/" + c.missing);
        CTaskCheckFocus task(&m_s);
        Prepare(task, "CheckFocus");
        task.m_SheetInfo = m_task.m_SheetInfo;
        task.m_bScanBlackAndWhiteReference = c.references;
        task.SetLoadScansPath(InputFolder());
        EXPECT_NE(task.DoTask(), 0);
        EXPECT_EQ(m_scanner.Count("scan"), 0u);
    }
    // Without references the bar-code levels are used and their files are not read.
    Input(Sharp);
    std::filesystem::remove(InputFolder() + "/FocusBlackRef.tif");
    m_task.m_bScanBlackAndWhiteReference = false;
    EXPECT_EQ(m_task.DoTask(), 0);
}

// No input folder is set, so the task really goes to the scanner. The test looks at byte 68 of the
// scan window, the speed: 0 for a normal scan, 255 without motor movement, and 254 if page 198
// also asks for the paper to be loaded before the scan.
TEST_F(TaskCheckFocusTest, NoMotorMovementScansWithoutMovingThePaper)
{
    struct Case {
        bool noMotorMovement;
        bool loadBeforeScan;  // page 198 byte 84 negative
        int speed;
    };
    for (const Case c : {Case{false, false, 0}, Case{true, false, 255}, Case{true, true, 254}}) {
        SCOPED_TRACE(::testing::Message() << c.noMotorMovement << c.loadBeforeScan);
        SetBE32(0xC6, 84, c.loadBeforeScan ? -1 : 0);
        // Makes the scan fail on purpose; the window has been sent by then, and that is all the
        // test needs.
        m_scanner.scanResult = 2;
        // The per-camera byte counts the scan asks for first.
        m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{0x0E, 0x10, 0x0E, 0x10, 0x0E, 0x10, 0x0E, 0x10, 0x0E, 0x10}};
        m_scanner.commands.clear();
        // The scanner object is shared by the cases and keeps this flag after a failed scan, so it
        // is reset before each run.
        m_s.m_bPaperHandlingOff = false;
        CTaskCheckFocus task(&m_s);
        Prepare(task, "CheckFocus");
        task.m_SheetInfo = m_task.m_SheetInfo;
        task.m_bNoMotorMovement = c.noMotorMovement;
        EXPECT_NE(task.DoTask(), 0);
        const auto windows = m_scanner.Of("setwindow");
        ASSERT_FALSE(windows.empty());
        // Guards the read of byte 68 below: an ASSERT ends the test, where an EXPECT would go on
        // and read past the end.
        ASSERT_GT(windows.front().data.size(), 68u);
        EXPECT_EQ(windows.front().data[68], c.speed);
        // The failed scan leaves the paper handling as the scan set it.
        EXPECT_EQ(m_s.m_bPaperHandlingOff, c.loadBeforeScan);
    }
}

}  // namespace
}  // namespace checktest

namespace checktest {
namespace {

using qln::worker::CFidelloWorker;
using qln::worker::CFidelloWorkerSharedResource;
using qln::worker::CTaskSettingsCheckFocus;
using qln::worker::CDrawTaskFocus;

// The launcher on a run of the worker over the same scanner, its pictures
// from the input folder.
class FocusLauncherTest : public TaskCheckFocusTest {
protected:
    // Builds a worker, launches the check and copies the outcome into the fixture, because the
    // shared object and the worker are gone when this returns. The tests therefore read m_error,
    // m_drawn, m_order and m_result and never the drawing itself.
    void Run(bool barCodeLevels, const Amplitude& amplitude)
    {
        Input(amplitude);
        CFidelloWorkerSharedResource shared;
        // The sheet levels reach the launcher through the setup. Left out, they make it stop with
        // the bar code error.
        if (barCodeLevels)
            shared.m_setup.SheetCalibration = m_task.m_SheetInfo;
        CFidelloWorker run(&shared);
        run.m_scanner.AttachHandle(100);
        run.m_resultIni.Load(m_root.sub("run.ini"));
        CTaskSettingsCheckFocus item;
        item.LimitCamera = 0.5;
        item.LimitStitchArea = 0.6;
        item.LimitMtf = 0.2;
        item.Sheet = 0;
        // The launcher works from the item, so the folder that Input gave to m_task has to be
        // repeated here.
        item.LoadScansPath = InputFolder();
        qln::worker::LaunchCheckFocus(run, "", &item);
        m_error = shared.GetError();
        // The cast gives null both when there is no drawing and when it is of another type;
        // m_drawn is false in either case.
        auto* drawing = dynamic_cast<CDrawTaskFocus*>(shared.GetDrawTask());
        m_drawn = drawing != nullptr;
        m_order = drawing != nullptr ? drawing->m_strCisOrder : "<no drawing>";
        m_result = run.m_resultIni.GetString("CheckFocus", "600DPI_CameraCount", "<none>");
    }

    QlnResult m_error = 0;
    bool m_drawn = false;
    std::string m_order;
    std::string m_result;
};

// The missing camera count shows that the check did not get as far as writing results.
TEST_F(FocusLauncherTest, WithoutBarCodeLevelsNoTaskIsMade)
{
    Run(false, Sharp);
    EXPECT_EQ(static_cast<int>(m_error), Code(qln::worker::kErrorNeedsBarCode));
    EXPECT_FALSE(m_drawn);
    EXPECT_EQ(m_result, "<none>");
}

// The drawing is left after a failed limit as well as after a pass. With camera A at 22 against 40
// the ratio is 0.55, below 0.6, and wherever A is placed it has at least one neighbour, so no
// order is legal.
TEST_F(FocusLauncherTest, RunWithItsLimitTestLeavesTheFocusDrawing)
{
    struct Case {
        const char* what;
        Amplitude amplitude;
        int error;
        std::string order;
    };
    const std::vector<Case> cases = {
        {"passed", Sharp, 0, "ABCDE"},
        // Camera A darker: no order keeps every stitch ratio.
        {"stitch failure", [](int camera, int, double) { return camera == 0 ? 22.0 : 40.0; },
         Code(kErrorFocusStitchAreaLimit), "No Legal CIS Order Found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(true, c.amplitude);
        EXPECT_EQ(static_cast<int>(m_error), c.error);
        EXPECT_EQ(m_result, "5");
        // Stops before the order is compared, since without a drawing m_order holds only the
        // placeholder text.
        ASSERT_TRUE(m_drawn);
        EXPECT_EQ(m_order, c.order);
    }
}

}  // namespace
}  // namespace checktest
