// Navigation and input: the page's click tests, the Next clicks and their
// half second, the hint button's table, the camera choice, the camera field,
// the step's page, the preparation of the control and the label printing.
#include <QPrinter>

#include "controls/Printing.h"
#include "ControlRig.h"

namespace controltest {
namespace {

// The rig with the control's own navigation in place of its stand-ins; the
// page composition stays recorded, with the worker's hold flag it saw.
class CNavRig : public CRigControle {
public:
    void ShowStep() override { CCameraAdjustmentControle::ShowStep(); }
    void ShowNextButton(bool show) override { CCameraAdjustmentControle::ShowNextButton(show); }
    void OnLButtonDown(QPoint p) override { CCameraAdjustmentControle::OnLButtonDown(p); }
    void OnHint() override { CCameraAdjustmentControle::OnHint(); }
    void OnSelectCamera(int c) override { CCameraAdjustmentControle::OnSelectCamera(c); }
    void InitControle() override { CCameraAdjustmentControle::InitControle(); }
    void OnSaveSettings() override { CCameraAdjustmentControle::OnSaveSettings(); }
    void OnPrint() override { CCameraAdjustmentControle::OnPrint(); }
    void RedrawPage() override
    {
        CRigControle::RedrawPage();
        holdSeen.push_back(m_ptrCameraAdjustment_Thread && m_ptrCameraAdjustment_Thread->m_bHold.load());
    }
    std::vector<bool> holdSeen;
    uint32_t now = 10000;
};

class NavigationTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        m_nav = std::make_unique<CNavRig>();
        m_nav->m_ptrContScan = &m_scan;
        m_nav->m_ptrCameraAdjustment_Thread = &m_worker;
        m_nav->m_iWizardMode = 0;
        m_nav->m_NextClock = [this] { return m_nav->now; };
    }
    void TearDown() override
    {
        m_nav.reset();
        ControlTest::TearDown();
    }
    // Next shown at a known place, then a click on it.
    void ClickNext()
    {
        m_nav->m_btnNext.m_bVisible = m_nav->m_btnNext.m_bEnabled = 1;
        m_nav->m_btnNext.SetRect(560, 700, 760, 596);
        m_nav->OnLButtonDown(QPoint(727, 578));
    }
    std::unique_ptr<CNavRig> m_nav;
};

TEST(PageClicks, EdgesOfTheAreasAndTheCameraButtonPlaces)
{
    const CLtrbRect r{10, 20, 30, 40};
    struct Case {
        int x, y;
        bool halfOpen, closed;
    } cases[] = {{10, 20, true, true}, {29, 39, true, true}, {30, 25, false, true},
                 {15, 40, false, true}, {9, 25, false, false}, {31, 41, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 100 + c.y);
        EXPECT_EQ(InHalfOpenRect(r, c.x, c.y), c.halfOpen);
        EXPECT_EQ(InClosedRect(r, c.x, c.y), c.closed);
    }
    EXPECT_TRUE(InCameraField(13, 16));
    EXPECT_TRUE(InCameraField(208, 54));
    EXPECT_FALSE(InCameraField(209, 30));
    EXPECT_FALSE(InCameraField(100, 55));
    EXPECT_EQ(SectionRowAt(14, 124), 1);
    EXPECT_EQ(SectionRowAt(208, 242), 2);
    EXPECT_EQ(SectionRowAt(100, 302), 3);
    EXPECT_EQ(SectionRowAt(100, 183), 0);
    EXPECT_EQ(SectionRowAt(13, 150), 0);
    EXPECT_EQ(SectionRowAt(209, 150), 0);
    EXPECT_TRUE(InSmallNextArea(104, 90) && InSmallNextArea(112, 93));
    EXPECT_FALSE(InSmallNextArea(113, 91));
    EXPECT_EQ(CameraButtonX(1, 1), 232 + 274);
    EXPECT_EQ(CameraButtonX(2, 2), 232 + 2 * 182);
    EXPECT_EQ(CameraButtonX(4, 4), 232 + 4 * 109);
    EXPECT_EQ(PartNumberTexts(27)[1], " - K4351-20017");
    EXPECT_EQ(PartNumberTexts(25)[0], "");
}

TEST_F(NavigationTest, NextWithinHalfASecondAdvancesOnceAfterAWrapItIsTaken)
{
    struct Case {
        uint32_t gap;
        int advances;
    } cases[] = {{400, 1}, {600, 2}, {501, 2}, {500, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        m_nav->m_Step = 2;
        m_nav->m_bNextClicked = false;
        int advances = 0;
        for (int click = 0; click < 2; ++click) {
            const int before = m_nav->m_Step;
            ClickNext();
            advances += m_nav->m_Step != before;
            m_nav->now += c.gap;
        }
        EXPECT_EQ(advances, c.advances);
    }
    // The counter wrapped: below the stored value, accepted.
    m_nav->now = 0xFFFFFF00u;
    ClickNext();
    m_nav->now = 10;
    const int before = m_nav->m_Step;
    ClickNext();
    EXPECT_NE(m_nav->m_Step, before);
    // A handler waiting for Next: the step stays, the handler is told.
    m_nav->now += 1000;
    m_nav->m_bWaitForNext = true;
    const int waiting = m_nav->m_Step;
    ClickNext();
    EXPECT_EQ(m_nav->m_Step, waiting);
    EXPECT_TRUE(m_nav->m_bNextPressed);
    EXPECT_FALSE(m_nav->m_bWaitForNext);
}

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
        m_nav->m_bRedoRoughVertical = false;
        m_nav->m_btnNext.m_bVisible = 1;
        m_nav->OnHint();
        EXPECT_EQ(m_nav->m_Step, c.expected);
        EXPECT_EQ(m_nav->m_StepBeforeScrewHint, c.step);
        if (c.expected == 59)
            EXPECT_EQ(m_nav->m_iScrewHintKind, c.kind);
        EXPECT_EQ(m_nav->m_bRedoRoughVertical, c.step == 36);
    }
}

TEST_F(NavigationTest, CameraChoiceTakesFocusOrPendingStepAndRefusesMissingCameras)
{
    m_scanner.m_cameras = 4;
    for (bool focusOk : {true, false}) {
        SCOPED_TRACE(focusOk);
        m_nav->m_Step = CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE;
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
    m_nav->OnSelectCamera(2);
    EXPECT_EQ(m_nav->m_Step, 30);
    for (int s : m_nav->m_CameraNextStep)
        EXPECT_EQ(s, 0);
    // Cameras the scanner lacks: nothing.
    m_scanner.m_cameras = 2;
    m_nav->m_Step = 16;
    for (int camera : {2, 3, 4, -1}) {
        m_nav->OnSelectCamera(camera);
        EXPECT_EQ(m_nav->m_Step, 16);
        EXPECT_EQ(m_nav->CurrentCamera(), 2);
    }
}

TEST_F(NavigationTest, CameraFieldInterruptsTheStepAndTheChoiceReturnsToIt)
{
    m_scanner.m_cameras = 4;
    m_nav->m_Step = 41;
    m_nav->OnLButtonDown(QPoint(100, 30));
    EXPECT_EQ(m_nav->m_Step, CAC_WIZARD_STEP_SCREEN_03);
    EXPECT_EQ(m_nav->m_NextStep, 41);
    EXPECT_TRUE(m_nav->m_bChangeCamera);
    m_nav->m_CameraNextStep[2] = 30;
    m_nav->OnSelectCamera(2);
    EXPECT_EQ(m_nav->m_Step, 41);
    EXPECT_FALSE(m_nav->m_bChangeCamera);
    EXPECT_EQ(m_nav->CurrentCamera(), 2);
    // One camera: the camera field and the section row do nothing.
    m_scanner.m_cameras = 1;
    for (QPoint p : {QPoint(100, 30), QPoint(100, 270)}) {
        m_nav->OnLButtonDown(p);
        EXPECT_EQ(m_nav->m_Step, 41);
    }
}

TEST_F(NavigationTest, ShowStepHoldsTheWorkerWhileComposingAndDrawsTheStatusLines)
{
    m_nav->m_Step = 41;
    m_nav->m_PageText.m_iLastLine = -3;
    m_nav->calls.clear();
    m_nav->ShowStep();
    EXPECT_EQ(m_nav->holdSeen, (std::vector<bool>{true}));
    EXPECT_FALSE(m_worker.m_bHold.load());
    std::vector<std::string> lines;
    for (const auto& c : m_nav->calls)
        if (c.rfind("DrawStepTextLine", 0) == 0 || c == "DrawMarkers")
            lines.push_back(c);
    EXPECT_EQ(lines, (std::vector<std::string>{"DrawMarkers", "DrawStepTextLine 1", "DrawStepTextLine 2",
                                               "DrawStepTextLine -3"}));
    EXPECT_TRUE(m_nav->m_ColorBar.m_bActive);  // the step's gauges armed
}

TEST_F(NavigationTest, InitControlePlacesTheCameraButtonsAndReadsTheModelByte)
{
    for (int cameras : {1, 2, 4}) {
        SCOPED_TRACE(cameras);
        m_scanner.m_cameras = cameras;
        for (int model : {24, 27, 37, 25}) {
            std::vector<uint8_t> page(80, 0);
            page[3] = 76;
            page[65] = static_cast<uint8_t>(model);
            m_scanner.InquiryPages().SetBuffer(PageC0, page);
            m_nav->InitControle();
            EXPECT_EQ(m_nav->m_szPartNumbers[2], model == 25 ? "" : "K4351-20017");
            EXPECT_EQ(m_nav->m_PageText.m_strPatternSuffix, model == 25 ? "" : " - K4351-20018");
        }
        EXPECT_EQ(m_nav->m_btnCameraC.m_iCentreX, 232 + 3 * (548 / (cameras + 1)));
        EXPECT_EQ(m_nav->m_btnCameraC.m_iCentreY, 257);
        if (cameras == 2) {
            EXPECT_TRUE(m_nav->m_btnCameraA.HitTest(546, 293) && m_nav->m_btnCameraA.HitTest(650, 368));
            EXPECT_TRUE(m_nav->m_btnCameraB.HitTest(347, 293) && !m_nav->m_btnCameraB.HitTest(452, 300));
        }
    }
}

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

TEST_F(NavigationTest, PrintsOneLabelDocumentCancelledNothingAFailureIsTold)
{
    CPdfSeam seam;
    qln::controls::CPrintJournal journal;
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
    EXPECT_EQ(journal.documents.size(), 1u);
    EXPECT_TRUE(m_prompt.Asked().empty());
    seam.choose = true;
    seam.path = (fs::path(m_root.path()) / "missing" / "folder" / "labels.pdf").string();
    m_nav->OnPrint();
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].caption, "Printer Section");
    EXPECT_EQ(m_prompt.Asked()[0].text, "Unable to print");
    qln::controls::SetPrintDialogSeam(previousSeam);
    qln::controls::SetPrintJournal(previousJournal);
}

TEST_F(NavigationTest, ExitWritesTheSettingsOnlyWhileShown)
{
    m_nav->m_btnExit.m_bVisible = 0;
    m_nav->OnSaveSettings();
    EXPECT_FALSE(m_nav->m_bExitRequested);
    m_nav->m_btnExit.m_bVisible = 1;
    m_nav->m_Settings.ShowMeasuredData = true;
    m_nav->OnSaveSettings();
    EXPECT_TRUE(m_nav->m_bExitRequested);
    EXPECT_NE(IniText().find("ShowMeasuredData"), std::string::npos);
}

}  // namespace
}  // namespace controltest
