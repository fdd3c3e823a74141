// Navigation and input: the page's click tests, the Next clicks and their
// half second, the hint button's table, the camera choice, the camera field,
// the step's page, the preparation of the control and the label printing.
#include <QPrinter>

#include "controls/Printing.h"
#include "lensguide/WizardDialog.h"
#include "lensguide/WizardSteps.h"
#include "ControlRig.h"

namespace controltest {
namespace {

// The rig with the control's own navigation in place of its stand-ins; the
// page composition stays recorded, with the worker's hold flag it saw.
class CNavRig : public CRigControle {
public:
    // The qualified calls skip CRigControle's recording versions and run the real code. Calls
    // which that code makes to virtual methods still come back to this rig, so RedrawPage and the
    // drawing methods stay recorded.
    void ShowStep() override { CCameraAdjustmentControle::ShowStep(); }
    void ShowNextButton(bool show) override { CCameraAdjustmentControle::ShowNextButton(show); }
    void OnLButtonDown(QPoint p) override { CCameraAdjustmentControle::OnLButtonDown(p); }
    void OnHint() override { CCameraAdjustmentControle::OnHint(); }
    void OnSelectCamera(int c) override { CCameraAdjustmentControle::OnSelectCamera(c); }
    void InitControle() override { CCameraAdjustmentControle::InitControle(); }
    void OnSaveSettings() override { CCameraAdjustmentControle::OnSaveSettings(); }
    void OnPrint() override { CCameraAdjustmentControle::OnPrint(); }
    void OnShowLightProfile() override { CCameraAdjustmentControle::OnShowLightProfile(); }
    void OnNextCamera() override { CCameraAdjustmentControle::OnNextCamera(); }
    void ToggleDebugView() override { CCameraAdjustmentControle::ToggleDebugView(); }
    void OnQuickTab0() override { CCameraAdjustmentControle::OnQuickTab0(); }
    void OnQuickTab1() override { CCameraAdjustmentControle::OnQuickTab1(); }
    void OnQuickTab2() override { CCameraAdjustmentControle::OnQuickTab2(); }
    void OnQuickTab3() override { CCameraAdjustmentControle::OnQuickTab3(); }
    // Notes the worker's hold flag at the moment of composing, one entry per redraw. Without a
    // worker the entry is false.
    void RedrawPage() override
    {
        CRigControle::RedrawPage();
        holdSeen.push_back(m_ptrCameraAdjustment_Thread && m_ptrCameraAdjustment_Thread->m_bHold.load());
    }
    std::vector<bool> holdSeen;
    // The time in milliseconds that the Next clock reports. It stands still until a test changes
    // it.
    uint32_t now = 10000;
};

// Adds a second control, m_nav, beside the fixture's m_control. Both point to the same worker and
// scan, and these tests drive m_nav.
class NavigationTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        m_worker.m_bAtacChecked.store(true);  // no scanner behind to classify
        m_nav = std::make_unique<CNavRig>();
        m_nav->m_ptrContScan = &m_scan;
        m_nav->m_ptrCameraAdjustment_Thread = &m_worker;
        m_nav->m_iWizardMode = 0;
        // The clock reads `now` at each call and not when it is installed, so a test moves time on
        // simply by adding to it.
        m_nav->m_NextClock = [this] { return m_nav->now; };
    }
    void TearDown() override
    {
        // Dropped before the base teardown, as it points to the worker and also holds the clock
        // that refers back to this fixture.
        m_nav.reset();
        ControlTest::TearDown();
    }
    // Next shown at a known place, then a click on it.
    void ClickNext()
    {
        // Visibility and place are set for every click, whatever the step entered by the previous
        // click did to the button.
        m_nav->m_btnNext.m_bVisible = m_nav->m_btnNext.m_bEnabled = 1;
        m_nav->m_btnNext.SetRect(560, 700, 760, 596);
        m_nav->OnLButtonDown(QPoint(727, 578));
    }
    std::unique_ptr<CNavRig> m_nav;
};

// Pins the two kinds of edge. For {10, 20, 30, 40} the half-open test takes x from 10 to 29 and y
// from 20 to 39, while the closed test also takes 30 and 40.
TEST(PageClicks, EdgesOfTheAreasAndTheCameraButtonPlaces)
{
    const CLtrbRect r{10, 20, 30, 40};
    struct Case {
        int x, y;
        bool halfOpen, closed;
    } cases[] = {{10, 20, true, true}, {29, 39, true, true}, {30, 25, false, true},
                 {15, 40, false, true}, {9, 25, false, false}, {31, 41, false, false}};
    for (const Case& c : cases) {
        // Joins both coordinates into one number for the failure message, so 29,39 appears as
        // 2939.
        SCOPED_TRACE(c.x * 100 + c.y);
        EXPECT_EQ(InHalfOpenRect(r, c.x, c.y), c.halfOpen);
        EXPECT_EQ(InClosedRect(r, c.x, c.y), c.closed);
    }
    // Both corners belong to the field: 208,54 is still inside, while x 209 or y 55 is out.
    EXPECT_TRUE(InCameraField(13, 16));
    EXPECT_TRUE(InCameraField(208, 54));
    EXPECT_FALSE(InCameraField(209, 30));
    EXPECT_FALSE(InCameraField(100, 55));
    // The rows share the columns 14 to 208. Zero means no row, which also covers the gap between
    // two rows, as at y 183.
    EXPECT_EQ(SectionRowAt(14, 124), 1);
    EXPECT_EQ(SectionRowAt(208, 242), 2);
    EXPECT_EQ(SectionRowAt(100, 302), 3);
    EXPECT_EQ(SectionRowAt(100, 183), 0);
    EXPECT_EQ(SectionRowAt(13, 150), 0);
    EXPECT_EQ(SectionRowAt(209, 150), 0);
    EXPECT_TRUE(InSmallNextArea(104, 90) && InSmallNextArea(112, 93));
    EXPECT_FALSE(InSmallNextArea(113, 91));
    // The places are 232 plus a multiple of 548 / (cameras + 1) in integer division: 548/2 = 274,
    // 548/3 = 182 and 548/5 = 109. The remainder is dropped before multiplying, so 2 * 182 gives
    // 364 and not 365.
    EXPECT_EQ(CameraButtonX(1, 1), 232 + 274);
    EXPECT_EQ(CameraButtonX(2, 2), 232 + 2 * 182);
    EXPECT_EQ(CameraButtonX(4, 4), 232 + 4 * 109);
    EXPECT_EQ(PartNumberTexts(27)[1], " - K4351-20017");
    // A model without part numbers gives empty texts and no error.
    EXPECT_EQ(PartNumberTexts(25)[0], "");
}

// Two clicks are made per gap, and the steps they advance are counted. A gap of exactly 500 is
// still refused and 501 is taken, so the second click needs more than half a second.
TEST_F(NavigationTest, NextWithinHalfASecondAdvancesOnceAfterAWrapItIsTaken)
{
    struct Case {
        uint32_t gap;
        int advances;
    } cases[] = {{400, 1}, {600, 2}, {501, 2}, {500, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        m_nav->m_Step = 2;
        // Forgets the click of the previous case, so the first click here is taken whatever the
        // clock says.
        m_nav->m_bNextClicked = false;
        int advances = 0;
        for (int click = 0; click < 2; ++click) {
            const int before = m_nav->m_Step;
            ClickNext();
            // Adds 1 only if the click changed the step, so a refused click leaves the count
            // alone.
            advances += m_nav->m_Step != before;
            m_nav->now += c.gap;
        }
        EXPECT_EQ(advances, c.advances);
    }
    // The counter wrapped: below the stored value, accepted.
    m_nav->now = 0xFFFFFF00u;
    ClickNext();
    // Plain unsigned subtraction would give 10 - 0xFFFFFF00 = 266, which is under 500 and would
    // refuse the click. The control has to notice that the clock is below the stored value and
    // accept it.
    m_nav->now = 10;
    const int before = m_nav->m_Step;
    ClickNext();
    EXPECT_NE(m_nav->m_Step, before);
    // A handler waiting for Next: the step stays, the handler is told.
    m_nav->now += 1000;
    // The clock has moved 1000 on, so the half second can't be what keeps the step unchanged. With
    // the wait flag set, the click is handed to the handler through m_bNextPressed and the wait
    // ends.
    m_nav->m_bWaitForNext = true;
    const int waiting = m_nav->m_Step;
    ClickNext();
    EXPECT_EQ(m_nav->m_Step, waiting);
    EXPECT_TRUE(m_nav->m_bNextPressed);
    EXPECT_FALSE(m_nav->m_bWaitForNext);
}

// Each row gives a step, a camera count, the step the hint button leads to and the kind of screw
// hint. The camera count matters on step 1, where one camera leads to another page than two.
TEST_F(NavigationTest, HintButtonTable)
{
    struct Case {
        int step, cameras, expected, kind;
    } cases[] = {{1, 1, CAC_WIZARD_STEP_SCREEN_VALIDATE_00, 0}, {1, 2, CAC_WIZARD_STEP_CENTER_NUT_01, 0},
                 {2, 2, 6, 0}, {4, 2, 59, 0}, {7, 2, 59, 1}, {26, 2, 59, 1}, {19, 2, 59, 2}, {39, 2, 59, 2},
                 {54, 2, 59, 2}, {35, 2, 59, 3}, {46, 2, 59, 3}, {23, 2, 59, 4}, {50, 2, 59, 4},
                 {22, 2, 23, 0}, {36, 2, 31, 0}, {12, 2, 7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        m_scanner.m_cameras = c.cameras;
        m_nav->m_Step = c.step;
        // Cleared for each row, because only step 36 may set it, and a value left from an earlier
        // row would hide that.
        m_nav->m_bRedoRoughVertical = false;
        m_nav->m_btnNext.m_bVisible = 1;
        m_nav->OnHint();
        EXPECT_EQ(m_nav->m_Step, c.expected);
        // The step left is remembered for every row, also where the target isn't the screw hint
        // page.
        EXPECT_EQ(m_nav->m_StepBeforeScrewHint, c.step);
        // Several steps share page 59 and differ only in the kind, such as 1 from step 7 and 3
        // from step 35. For other targets the kind says nothing and isn't compared.
        if (c.expected == 59)
            EXPECT_EQ(m_nav->m_iScrewHintKind, c.kind);
        EXPECT_EQ(m_nav->m_bRedoRoughVertical, c.step == 36);
    }
    // On the screw hint page the table's Next is not taken.
    m_nav->m_Step = CAC_WIZARD_STEP_SCREW_HINT_SCREEN;
    m_nav->m_btnNext.m_bVisible = 1;
    m_nav->OnHint();
    EXPECT_EQ(m_nav->m_Step, CAC_WIZARD_STEP_SCREW_HINT_SCREEN);
}

// Camera numbers count from 0, so with four cameras 0 to 3 are valid. Choosing one makes it
// current and picks the step to go to.
TEST_F(NavigationTest, CameraChoiceTakesFocusOrPendingStepAndRefusesMissingCameras)
{
    m_scanner.m_cameras = 4;
    for (bool focusOk : {true, false}) {
        SCOPED_TRACE(focusOk);
        m_nav->m_Step = CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE;
        // The two stitch area values stay good in both rounds, so m_dFocus alone decides: 0.9 goes
        // on to screen 10 and 0.1 goes back to screen 08.
        m_nav->m_CameraMeasurement[1].m_dFocus = focusOk ? 0.9 : 0.1;
        m_nav->m_CameraMeasurement[1].m_dFocus_StitchArea = 0.9;
        m_nav->m_CameraMeasurement[1].m_dFocus_NextStitchArea = 0.9;
        m_nav->OnSelectCamera(1);
        EXPECT_EQ(m_nav->m_Step, focusOk ? CAC_WIZARD_STEP_SCREEN_10 : CAC_WIZARD_STEP_SCREEN_08);
        EXPECT_EQ(m_nav->CurrentCamera(), 1);
    }
    // The camera's pending step wins and all four are cleared.
    m_nav->m_Step = CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE;
    const int pending[4] = {0, 0, 30, 0};
    std::copy(std::begin(pending), std::end(pending), m_nav->m_CameraNextStep);
    // Camera 2 has step 30 pending, and that is taken instead of a step worked out from its focus.
    m_nav->OnSelectCamera(2);
    EXPECT_EQ(m_nav->m_Step, 30);
    // The whole array is cleared, not just the chosen camera's entry, so a later choice can't jump
    // to an old pending step.
    for (int s : m_nav->m_CameraNextStep)
        EXPECT_EQ(s, 0);
    // Cameras the scanner lacks: nothing.
    m_scanner.m_cameras = 2;
    m_nav->m_Step = 16;
    // With two cameras the valid numbers are 0 and 1. The first too high, higher ones and a
    // negative number are refused alike.
    for (int camera : {2, 3, 4, -1}) {
        m_nav->OnSelectCamera(camera);
        EXPECT_EQ(m_nav->m_Step, 16);
        // The current camera stays 2 from the choice above. A refused choice leaves the old value
        // alone and doesn't fit it to the new camera count.
        EXPECT_EQ(m_nav->CurrentCamera(), 2);
    }
}

// Follows a detour. A click on the camera field stores the step in m_NextStep and sets
// m_bChangeCamera, and the choice then uses both to return.
TEST_F(NavigationTest, CameraFieldInterruptsTheStepAndTheChoiceReturnsToIt)
{
    m_scanner.m_cameras = 4;
    m_nav->m_Step = 41;
    m_nav->OnLButtonDown(QPoint(100, 30));
    EXPECT_EQ(m_nav->m_Step, CAC_WIZARD_STEP_SCREEN_03);
    EXPECT_EQ(m_nav->m_NextStep, 41);
    EXPECT_TRUE(m_nav->m_bChangeCamera);
    // Camera 2 gets a pending step on purpose. The choice still returns to 41, so an interrupted
    // step outranks a pending one.
    m_nav->m_CameraNextStep[2] = 30;
    m_nav->OnSelectCamera(2);
    EXPECT_EQ(m_nav->m_Step, 41);
    EXPECT_FALSE(m_nav->m_bChangeCamera);
    EXPECT_EQ(m_nav->CurrentCamera(), 2);
    // One camera: the camera field and the section row do nothing.
    m_scanner.m_cameras = 1;
    // The first point lies in the camera field, the second in the section list's camera row. With
    // one camera there is nothing to choose, so neither leaves the step.
    for (QPoint p : {QPoint(100, 30), QPoint(100, 270)}) {
        m_nav->OnLButtonDown(p);
        EXPECT_EQ(m_nav->m_Step, 41);
    }
}

// The page is composed with the worker on hold, and the hold is released before ShowStep returns.
// A hold left set would show in the second check.
TEST_F(NavigationTest, ShowStepHoldsTheWorkerWhileComposingAndDrawsTheStatusLines)
{
    m_nav->m_Step = 41;
    // A value that the two fixed status lines, 1 and 2, don't use, so the third recorded call can
    // only come from m_iLastLine.
    m_nav->m_PageText.m_iLastLine = -3;
    m_nav->calls.clear();
    m_nav->ShowStep();
    // One entry means one composition, and true means the worker was already held when it began.
    EXPECT_EQ(m_nav->holdSeen, (std::vector<bool>{true}));
    EXPECT_FALSE(m_worker.m_bHold.load());
    std::vector<std::string> lines;
    // rfind with position 0 tests for a prefix. Other recorded calls are left out, so the check
    // below fixes only the order of the markers and the status lines.
    for (const auto& c : m_nav->calls)
        if (c.rfind("DrawStepTextLine", 0) == 0 || c == "DrawMarkers")
            lines.push_back(c);
    EXPECT_EQ(lines, (std::vector<std::string>{"DrawMarkers", "DrawStepTextLine 1", "DrawStepTextLine 2",
                                               "DrawStepTextLine -3"}));
    EXPECT_TRUE(m_nav->m_ColorBar.m_bActive);  // the step's gauges armed
}

// Runs the preparation for several camera counts and models. Models 24, 27 and 37 get the part
// number texts, 25 gets none, and a page that is too short counts as having none.
TEST_F(NavigationTest, InitControlePlacesTheCameraButtonsAndReadsTheModelByte)
{
    for (int cameras : {1, 2, 4}) {
        SCOPED_TRACE(cameras);
        m_scanner.m_cameras = cameras;
        for (int model : {24, 27, 37, 25}) {
            std::vector<uint8_t> page(80, 0);
            // Byte 3 of an inquiry page holds the number of bytes after the four-byte header, here
            // 80 - 4 = 76. The short page below has 40 - 4 = 36.
            page[3] = 76;
            // The model is read at offset 65, so the page needs at least 66 bytes to carry it.
            page[65] = static_cast<uint8_t>(model);
            m_scanner.InquiryPages().SetBuffer(PageC0, page);
            m_nav->InitControle();
            EXPECT_EQ(m_nav->m_szPartNumbers[2], model == 25 ? "" : "K4351-20017");
            EXPECT_EQ(m_nav->m_PageText.m_strPatternSuffix, model == 25 ? "" : " - K4351-20018");
        }
        // A page too short to hold the model byte: its default, no texts.
        std::vector<uint8_t> shortPage(40, 0);
        shortPage[3] = 36;
        // Offset 65 lies beyond these 40 bytes, so the model byte has to be guarded by the length
        // and not read past the end.
        m_scanner.InquiryPages().SetBuffer(PageC0, shortPage);
        m_nav->InitControle();
        EXPECT_EQ(m_nav->m_szPartNumbers[0], "");
        EXPECT_EQ(m_nav->m_PageText.m_strSheetName, "");
        // Camera C's button gets a place even if the scanner has fewer cameras. With four cameras
        // it is 232 + 3 * 109 = 559, with two it is 232 + 3 * 182 = 778.
        EXPECT_EQ(m_nav->m_btnCameraC.m_iCentreX, 232 + 3 * (548 / (cameras + 1)));
        EXPECT_EQ(m_nav->m_btnCameraC.m_iCentreY, 257);
        // With two cameras, B's area is on the left of the picture and A's on the right. The point
        // at x 452 lies between the tested points of both and isn't B's.
        if (cameras == 2) {
            EXPECT_TRUE(m_nav->m_btnCameraA.HitTest(546, 293) && m_nav->m_btnCameraA.HitTest(650, 368));
            EXPECT_TRUE(m_nav->m_btnCameraB.HitTest(347, 293) && !m_nav->m_btnCameraB.HitTest(452, 300));
        }
    }
}

// Stands in for the print dialog: it sends the output to a PDF file at `path` and answers with
// `choose`, where false means the user cancelled.
class CPdfSeam : public qln::controls::IPrintDialogSeam {
public:
    bool Choose(QPrinter& printer, QWidget*) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(path));
        return choose;
    }
    std::string path;
    bool choose = true;
};

// Prints three times: to a usable file, with the dialog cancelled, and to a path that can't be
// opened. The journal shows what was printed and the scripted prompt what the user was told.
TEST_F(NavigationTest, PrintsOneLabelDocumentCancelledNothingAFailureIsTold)
{
    CPdfSeam seam;
    qln::controls::CPrintJournal journal;
    // Seam and journal are locals whose addresses are handed out here, so the previous pointers
    // are kept and put back at the end.
    auto* previousSeam = qln::controls::SetPrintDialogSeam(&seam);
    auto* previousJournal = qln::controls::SetPrintJournal(&journal);
    seam.path = (fs::path(m_root.path()) / "labels.pdf").string();
    m_nav->OnPrint();
    ASSERT_EQ(journal.documents.size(), 1u);
    EXPECT_EQ(journal.documents[0].name, "Printing Calibration Bar Code Labels");
    EXPECT_EQ(journal.documents[0].pages, 1);
    EXPECT_TRUE(journal.documents[0].ended);
    seam.choose = false;
    m_nav->OnPrint();
    // The journal still holds only the document of the first run. Cancelling is the user's choice,
    // so no message appears either.
    EXPECT_EQ(journal.documents.size(), 1u);
    EXPECT_TRUE(m_prompt.Asked().empty());
    seam.choose = true;
    // These folders are never created, so the PDF file can't be opened and printing fails at its
    // start.
    seam.path = (fs::path(m_root.path()) / "missing" / "folder" / "labels.pdf").string();
    m_nav->OnPrint();
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].caption, "Printer Section");
    EXPECT_EQ(m_prompt.Asked()[0].text, "Unable to print");
    qln::controls::SetPrintDialogSeam(previousSeam);
    qln::controls::SetPrintJournal(previousJournal);
}

// The save action depends on the Exit button being visible. Hidden, it requests no exit; shown, it
// writes the settings and requests the exit.
TEST_F(NavigationTest, ExitWritesTheSettingsOnlyWhileShown)
{
    m_nav->m_btnExit.m_bVisible = 0;
    m_nav->OnSaveSettings();
    EXPECT_FALSE(m_nav->m_bExitRequested);
    m_nav->m_btnExit.m_bVisible = 1;
    m_nav->m_Settings.ShowMeasuredData = true;
    m_nav->OnSaveSettings();
    EXPECT_TRUE(m_nav->m_bExitRequested);
    // SetUp removed the settings file, so the name found here was written by the call above.
    EXPECT_NE(IniText().find("ShowMeasuredData"), std::string::npos);
}

// The quick page's areas as the overview lays them out.
class NavigationQuickTest : public NavigationTest {
protected:
    void SetUp() override
    {
        // The base setup comes first because it creates m_nav and sets the guided mode, which is
        // then changed to quick mode here.
        NavigationTest::SetUp();
        m_scanner.m_cameras = 3;
        m_nav->m_iWizardMode = 1;
        m_nav->m_Step = CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE;
        m_nav->m_nQuickEntries = 5;
        m_nav->m_nQuickEntryAreas = 5;
        // Entry i covers y from 60 + 50 * i to 106 + 50 * i, so entry 1 runs from 110 to 156.
        // Between two entries there are 4 pixels that belong to none.
        for (int i = 0; i < 5; ++i)
            m_nav->m_rcQuickEntry[i] = {5, 60 + 50 * i, 219, 106 + 50 * i};
        m_nav->m_nCameraAreas = 3;
        // Neighbouring camera areas share an edge: area 0 ends at 278, where area 1 begins.
        // Half-open edges give that column to one camera only.
        for (int k = 0; k < 3; ++k)
            m_nav->m_rcCameraArea[k] = {34 + 244 * k, 532, 34 + 244 * (k + 1), 598};
    }
};

// An entry of -1 stands for a miss. The points 219,120 and 100,106 sit exactly on a right and a
// bottom edge, which are outside, while 5,110 and 100,60 sit on edges that are inside.
TEST_F(NavigationQuickTest, EntryEdgesCameraAreasAndTheTabKeys)
{
    struct Case {
        int x, y, entry;
    } cases[] = {{5, 110, 1}, {218, 155, 1}, {219, 120, -1}, {100, 106, -1}, {100, 60, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        // Entry 4 isn't hit by any of these points, so a miss shows as a 4 that stayed.
        m_nav->m_iQuickEntry = 4;
        m_nav->m_QuickEntryState[1] = 0;
        m_nav->OnLButtonDown(QPoint(c.x, c.y));
        EXPECT_EQ(m_nav->m_iQuickEntry, c.entry < 0 ? 4 : c.entry);
        // Choosing an entry measures nothing: it stays unmarked.
        EXPECT_EQ(m_nav->m_QuickEntryState[1], 0);
    }
    // Camera k's area makes it current and runs the step again.
    const int runs = m_nav->CurrentRun();
    // The left edge of area 2, 34 + 488 = 522, already belongs to camera 2.
    m_nav->OnLButtonDown(QPoint(34 + 244 * 2, 532));
    EXPECT_EQ(m_nav->CurrentCamera(), 2);
    // The run number has to rise, which shows that the step was started again and not just that
    // another camera was stored.
    EXPECT_GT(m_nav->CurrentRun(), runs);
    m_nav->OnLButtonDown(QPoint(34 + 244 * 3, 540));  // the right edge: no camera
    EXPECT_EQ(m_nav->CurrentCamera(), 2);
    // Keys 0-3: the entry's centre; Tab: the next camera, after the last A.
    m_nav->OnQuickTab3();
    EXPECT_EQ(m_nav->m_iQuickEntry, 3);
    // Camera 2 is the last of three, so the next one wraps round to 0.
    m_nav->OnNextCamera();
    EXPECT_EQ(m_nav->CurrentCamera(), 0);
    // Outside quick mode the keys do nothing.
    m_nav->m_iWizardMode = 0;
    m_nav->OnQuickTab1();
    m_nav->OnNextCamera();
    // Entry 3 and camera 0 are the values from before the mode changed, so both keys were ignored.
    EXPECT_EQ(m_nav->m_iQuickEntry, 3);
    EXPECT_EQ(m_nav->CurrentCamera(), 0);
}

// Goes through the quick page's controls by clicks at fixed places, and checks each one on the
// object it changes: the profile control, the scan, the worker or the settings file.
TEST_F(NavigationQuickTest, LightProfileZoomColourBoxesBackgroundAndQuickSheet)
{
    std::vector<uint8_t> profile(2000, 120);
    auto& lpf = m_worker.LightProfileControl();
    lpf.SetSize(733, 192);
    lpf.SetProfileData(profile.data(), static_cast<int>(profile.size()), false);
    int z0 = 0, z1 = 0, z2 = 0;
    lpf.GetZoom(z0);
    m_nav->OnLButtonDown(QPoint(400, 348 + 100));  // below the top fifth: in
    lpf.GetZoom(z1);
    EXPECT_GT(z1, z0);
    // A fifth of the height is 192 / 5 = 38, so the zoom-out strip covers the rows 348 to 385.
    // This click hits its last row.
    m_nav->OnLButtonDown(QPoint(400, 348 + 192 / 5 - 1));  // the top fifth: out
    lpf.GetZoom(z2);
    EXPECT_LT(z2, z1);

    m_nav->m_ColorSelector.shown = 1;
    m_nav->m_QuickCorrectBox.shown = m_nav->m_QuickSheetBox.shown = 1;
    // Taken by reference from the selector, so the click follows the box wherever the layout puts
    // it.
    const auto& blue = m_nav->m_ColorSelector.options[2].box;
    m_nav->OnLButtonDown(QPoint(blue.x + 5, blue.y + 5));
    EXPECT_EQ(m_scan.m_eColor, 2);
    m_nav->OnLButtonDown(QPoint(blue.x, blue.y + 5));  // on the edge: nothing
    EXPECT_EQ(m_scan.m_eColor, 2);
    // The box is a toggle that also switches the worker's mode: 6 with the background, and back to
    // 1 without it.
    m_nav->OnLButtonDown(QPoint(460, 80));  // the background box
    EXPECT_TRUE(m_worker.m_bUseBackground.load());
    EXPECT_EQ(m_worker.m_iMode.load(), 6);
    m_nav->OnLButtonDown(QPoint(460, 80));
    EXPECT_FALSE(m_worker.m_bUseBackground.load());
    EXPECT_EQ(m_worker.m_iMode.load(), 1);
    m_nav->OnLButtonDown(QPoint(460, 150));  // the quick sheet box
    EXPECT_TRUE(m_nav->m_Settings.UseQuickSheet);
    // The setting is saved by the click itself, without going through Exit.
    EXPECT_NE(IniText().find("UseQuickSheet=TRUE"), std::string::npos) << IniText();
}

// The first two buttons are called directly, past the hit test, so it is their own visibility
// check that is tested.
TEST_F(NavigationTest, PatternInsertedRunAgainAndTheSmallNextArea)
{
    m_nav->m_Step = 18;
    m_nav->m_btnPatternInserted.m_bVisible = 0;
    m_nav->OnPatternInserted();
    EXPECT_EQ(m_nav->m_Step, 18);
    m_nav->m_btnPatternInserted.m_bVisible = 1;
    m_nav->OnPatternInserted();
    // Confirming the pattern also changes the worker: logging and silent are both on before the
    // next step's work.
    EXPECT_TRUE(m_worker.m_bLogging.load());
    EXPECT_TRUE(m_worker.m_bSilent.load());
    EXPECT_EQ(m_nav->m_Step, CAC_WIZARD_STEP_SCREEN_04_1);

    m_nav->m_Step = 57;
    m_nav->m_NextStepAfterLimits = 40;
    m_nav->m_btnRunAgain.m_bVisible = 1;
    m_nav->OnRunAgain();
    EXPECT_EQ(m_nav->m_Step, 12);
    // The step stored for after the limits is dropped, so running again starts from step 12 and
    // doesn't jump to 40.
    EXPECT_EQ(m_nav->m_NextStepAfterLimits, 0);

    // The small Next area shows Next and goes on, also with Next hidden.
    m_nav->m_Step = 2;
    m_nav->m_btnNext.m_bVisible = 0;
    m_nav->OnLButtonDown(QPoint(108, 91));
    EXPECT_NE(m_nav->m_Step, 2);
    // Hidden buttons and the page outside every area: nothing.
    const int step = m_nav->m_Step;
    // The step just entered may have shown Next again, so it is hidden once more. Its area is set,
    // which leaves visibility as the reason the first click does nothing.
    m_nav->m_btnNext.m_bVisible = 0;
    m_nav->m_btnNext.SetRect(560, 700, 760, 596);
    for (QPoint p : {QPoint(727, 578), QPoint(-5, -5), QPoint(5000, 300), QPoint(400, 700)})
        m_nav->OnLButtonDown(p);
    EXPECT_EQ(m_nav->m_Step, step);
}

// Clicks the three section rows in turn: the first turns the worker's logging on, the second opens
// the light profile window and closes it on the next click, the third leads to the camera choice.
TEST_F(NavigationTest, SectionRowsLogAndToggleTheLightProfileWindow)
{
    m_scanner.m_cameras = 2;
    m_nav->m_Step = 41;
    m_nav->calls.clear();
    m_nav->OnLButtonDown(QPoint(100, 150));
    EXPECT_TRUE(m_worker.m_bLogging.load());
    m_nav->OnLButtonDown(QPoint(100, 200));
    EXPECT_NE(m_worker.LightProfileWindow(), nullptr);
    m_nav->OnLButtonDown(QPoint(100, 200));
    EXPECT_EQ(m_worker.LightProfileWindow(), nullptr);
    // The camera row: not on steps 43 and 44.
    m_nav->m_Step = 43;
    m_nav->OnLButtonDown(QPoint(100, 270));
    // The scanner has two cameras, so it is the step that refuses here and not the camera count.
    EXPECT_EQ(m_nav->m_Step, 43);
    m_nav->m_Step = 42;
    m_nav->OnLButtonDown(QPoint(100, 270));
    EXPECT_EQ(m_nav->m_Step, CAC_WIZARD_STEP_SCREEN_03);
    // The interrupted step is kept, as with the camera field, so the choice can return to it.
    EXPECT_EQ(m_nav->m_NextStep, 42);
}

// One click redraws the page 200 times with one wait per redraw. The rig only records the redraws
// and the pacing function doesn't sleep, so this takes little time.
TEST_F(NavigationTest, SpinningFrameOnStepSixtyShowsTheStepTwoHundredTimes)
{
    m_nav->m_Step = CAC_WIZARD_STEP_VISIBLE;
    m_nav->calls.clear();
    PaceCount() = 0;
    m_nav->OnLButtonDown(QPoint(71, 81));
    EXPECT_EQ(m_nav->Count("RedrawPage"), 200);
    EXPECT_EQ(PaceCount(), 200);
    EXPECT_NE(LogText().find("Beep LeftButtonClick"), std::string::npos);
    // Elsewhere, or on another step, nothing.
    m_nav->calls.clear();
    m_nav->OnLButtonDown(QPoint(150, 95));
    m_nav->m_Step = 59;
    m_nav->OnLButtonDown(QPoint(100, 95));
    EXPECT_EQ(m_nav->Count("RedrawPage"), 0);
}

// Covers placing an overlay item by hand: one click picks it from the name list, the next sets its
// position, which is stored relative to the photograph's centre.
TEST_F(NavigationTest, DebugViewClicksChooseAnItemAndPlaceItOnThePhotograph)
{
    const fs::path installed = fs::path(m_root.path()) / "installed";
    const fs::path data = fs::path(m_root.path()) / "data";
    fs::create_directories(installed);
    fs::create_directories(data);
    // The section is named after step 4, the step used below, and gives the photograph's centre as
    // 500,330. The temporary stream closes at once, so the file is complete before the overlays
    // use it.
    std::ofstream(installed / "CAMERA_5093J_INS_07.ini")
        << "[" << GetStepName(4) << "]\nCameraPic=E\nCameraCenter=500,330\n";
    CPictureOverlays& o = m_nav->m_PictureOverlays;
    o.SetFolders(installed.string() + "/", data.string() + "/");
    o.SelectPictureSet(0);
    m_nav->m_Step = 4;
    m_nav->calls.clear();
    m_nav->ToggleDebugView();
    EXPECT_TRUE(m_nav->m_bDebugView);
    // The names start at y 20 and are 15 high, so item 3 covers the rows 65 to 79 and y 70 falls
    // inside.
    m_nav->OnLButtonDown(QPoint(40, 20 + 15 * 3 + 5));  // the name row of item 3
    EXPECT_EQ(o.GetCurrentItem(), 3);
    m_nav->OnLButtonDown(QPoint(450, 300));  // on the page: placed there
    // ItemPosition answers in page coordinates, so it returns the clicked point itself.
    EXPECT_EQ(o.ItemPosition(3, 2), (CPackedPosition{450, 300}));
    std::ifstream in(data / "CAMERA_5093J_INS_07.ini");
    std::stringstream text;
    text << in.rdbuf();
    // The file holds the offset from the centre: 450 - 500 = -50 and 300 - 330 = -30. It is looked
    // for in the data folder, so the installed file isn't where the change goes.
    EXPECT_NE(text.str().find("=-50,-30"), std::string::npos) << text.str();
    // The three are the switch into the view, the choice of the item and its placing. Leaving the
    // view adds the fourth below.
    EXPECT_EQ(m_nav->Count("RedrawPage"), 3);  // each click shows the step again
    // The step's Next is no button while the view is on; twice restores.
    m_nav->ToggleDebugView();
    EXPECT_FALSE(m_nav->m_bDebugView);
    EXPECT_EQ(m_nav->Count("RedrawPage"), 4);
}

// Buttons changed since the step was entered must return to the step's own set when the page is
// composed again.
TEST_F(NavigationTest, SpaceRecomposesThePageAndResetsTheButtonsToTheStepsSet)
{
    EXPECT_EQ(AcceleratorCommand(Qt::Key_Space, Qt::NoModifier), 32808);
    m_scanner.m_cameras = 2;
    // What Space runs: the next camera, the page composed again.
    class CComposingRig : public CNavRig {
    public:
        // Brings back the real composition, which CNavRig only records. The button reset checked
        // below needs it.
        void RedrawPage() override { CCameraAdjustmentControle::RedrawPage(); }
    } rig;
    rig.m_ptrContScan = &m_scan;
    rig.m_ptrCameraAdjustment_Thread = &m_worker;
    rig.m_Step = 41;
    rig.SetButtonsForStep();
    const uint8_t entryBack = rig.m_btnBack.m_bVisible;
    // Flipped and not set to a fixed value, so it differs from the step's set whichever way that
    // has it.
    rig.m_btnBack.m_bVisible = !entryBack;  // a handler changed it
    rig.SelectNextCamera();
    EXPECT_EQ(rig.m_btnBack.m_bVisible, entryBack);
    // A new control starts at camera 0, so one move leads to 1.
    EXPECT_EQ(rig.CurrentCamera(), 1);
}

}  // namespace
}  // namespace controltest
