// The camera alignment tool offscreen on the scripted stand-in library with
// a manual clock and a scripted operator: the controls of every mode, the
// result update with its CSV and history, the motor sweep, the buttons, the
// loop with its camera synchronisation and countdown, and Exit.
#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "CameraAlignmentRig.h"
#include "CaptionFit.h"
#include "ControlTestSupport.h"
#include "cameraalignment/CisMoveLog.h"
#include "fidello/TaskParamRecords.h"
#include "MessageBoxAnswerer.h"
#include "operator/OperatorPrompt.h"
#include "operator/QtOperatorPrompt.h"
#include "optotune/kestro/KestroDialog.h"

namespace camaligntest {
namespace {

using namespace qln::optotune;
using Settings = qln::worker::CameraAdjustmentParamRecord;
using qln::op::Answer;

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison and not as an exception.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{}};
}

// Fixture that holds one scanner, scan, settings record, analysis and run record, and replaces the
// operator by scripted answers. The usual course of a test is to set up state, call Open, then
// either OnInitDialog for a dialog without its loop or Run for the modal loop. Tests that use
// KestroScan_UpdateResults directly need no dialog.
class KestroTest : public CamAlignTest {
protected:
    void SetUp() override
    {
        controlstest::App();
        CamAlignTest::SetUp();
        // The redraw count and the auto-start countdown outlive a dialog, so without this reset a
        // test's pass numbers would depend on the tests run before it.
        CKestro_Dialog::ResetProcessCounters();
        ResetOapProcessState();
        m_prompt = std::make_unique<qln::op::ScriptedPrompt>();
        m_previousPrompt = qln::op::SetOperatorPrompt(m_prompt.get());
        Scanner(3);
    }
    void TearDown() override
    {
        // The previous prompt goes back in before m_prompt is destroyed with the fixture;
        // otherwise the global prompt would point at a dead object.
        qln::op::SetOperatorPrompt(m_previousPrompt);
        ResetOapProcessState();
        CamAlignTest::TearDown();
    }
    // A scanner of `cameras` cameras, a scan over it, an analysis object
    // with a settings record whose log prefix lies in the test's folder.
    void Scanner(int cameras, int family = 17)
    {
        SetFamily(family);
        SetCameras(cameras);
        m_s.ClearInquiryPages();
        // Scan, settings, analysis and record are rebuilt together because they are linked by raw
        // pointers. After a call, a dialog opened earlier still points at the old record, so tests
        // create their dialog afterwards.
        m_scan = std::make_unique<CContScan>(&m_s);
        MakeLine(*m_scan, 600, std::vector<int>(static_cast<size_t>(cameras), 2000), true, 255);
        m_settings = std::make_unique<Settings>();
        m_settings->Text = m_root.sub("Run_");
        m_analysis = std::make_unique<C3X>();
        m_analysis->m_ptrSettingsCameraAdjustment = m_settings.get();
        m_record = std::make_unique<CameraToolRunRecord>();
        m_record->analysis = m_analysis.get();
        m_record->scan = m_scan.get();
        // Cleared last, so that commands sent while the scanner was being set up do not count as
        // the test's own.
        m_scanner.commands.clear();
    }
    // Motor commands are the sends whose a is 248. Their b is the qualifier, which the tests pair
    // as 1 forward, 2 backward and 3 stop, and the first data byte is the camera.
    std::vector<Command> MotorSends() const
    {
        std::vector<Command> out;
        for (const Command& c : m_scanner.Of("send"))
            if (c.a == 248)
                out.push_back(c);
        return out;
    }
    // (qualifier, camera) of the motor sends since the last call.
    std::vector<std::pair<int, int>> TakeMotorSends()
    {
        std::vector<std::pair<int, int>> out;
        // A send without data is reported as camera -1, so it fails the comparison instead of
        // reading past the end.
        for (const Command& c : MotorSends())
            out.emplace_back(c.b, c.data.empty() ? -1 : c.data[0]);
        // Empties the whole command list, not just the motor sends, so counts of other commands
        // start again here too.
        m_scanner.commands.clear();
        return out;
    }
    // The mode has to be in the record before ResetForRun and before the dialog initialises from
    // it. The dialog gets a plain pointer, so the fixture's record must outlive its use.
    void Open(CKestro_Dialog& d, int mode)
    {
        m_record->mode = mode;
        m_record->ResetForRun();
        d.m_pRunRecord = m_record.get();
    }
    // Runs the dialog modally; `each` is called after every pass and may
    // stop it. The test ends the loop after `limit` passes.
    void Run(CKestro_Dialog& d, const std::function<void(CKestro_Dialog&)>& each, int limit = 200)
    {
        // The callback is copied into the dialog's hook. The limit is tested after it, and sets
        // m_bStop directly without going through OnCancel, so ending a test this way asks the
        // operator nothing. An empty callback is allowed and just runs to the limit.
        d.m_onPass = [each, limit](CKestro_Dialog& dlg) {
            if (each)
                each(dlg);
            if (dlg.m_iPasses >= limit)
                dlg.m_bStop = true;
        };
        d.exec();
    }

    // Members are destroyed in reverse order, so the record goes before the analysis and scan it
    // points to, and the analysis before its settings.
    std::unique_ptr<qln::op::ScriptedPrompt> m_prompt;
    // Not owned; kept only to be put back in TearDown.
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
    std::unique_ptr<CContScan> m_scan;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<C3X> m_analysis;
    std::unique_ptr<CameraToolRunRecord> m_record;
};

// ---- OnInitDialog ----------------------------------------------------------------

TEST_F(KestroTest, EveryModeShowsItsControlsAndTitle)
{
    // The controls checked one by one in each mode. IDC_KESTRO_OK is left out because it is hidden
    // in all twelve modes and has its own check below.
    const std::set<int> all{IDC_KESTRO_CONTROL, IDC_GAIN_OFFSET_CONTROL, IDC_RECCORD_CONTROL, IDC_CENTER_X_CONTROL,
                            IDC_CAMERA_SIDE_CONTROL, IDC_VERTICAL_ALIGNMENT_CONTROL, IDC_LIGHT_LEVEL_CONTROL,
                            IDC_ELAPSED_CONTROL, IDC_RESULT_CONTROL, IDC_MOTOR_FORWARD, IDC_MOTOR_BACKWARD,
                            IDC_MOTOR_CONT_RUN, IDC_MOTOR_STOP, IDC_WRITE_OAP_FILE, IDC_DO_CAMERA_TESTING,
                            IDC_SHOW_OAP_POSITION, IDC_KESTRO_EXIT};
    const std::set<int> common{IDC_KESTRO_CONTROL, IDC_GAIN_OFFSET_CONTROL, IDC_RECCORD_CONTROL, IDC_CENTER_X_CONTROL,
                               IDC_CAMERA_SIDE_CONTROL, IDC_MOTOR_FORWARD, IDC_MOTOR_BACKWARD, IDC_MOTOR_CONT_RUN,
                               IDC_MOTOR_STOP, IDC_WRITE_OAP_FILE, IDC_DO_CAMERA_TESTING, IDC_SHOW_OAP_POSITION,
                               IDC_KESTRO_EXIT};
    const std::set<int> vertical{IDC_KESTRO_CONTROL, IDC_VERTICAL_ALIGNMENT_CONTROL, IDC_RESULT_CONTROL,
                                 IDC_ELAPSED_CONTROL, IDC_WRITE_OAP_FILE, IDC_DO_CAMERA_TESTING,
                                 IDC_SHOW_OAP_POSITION, IDC_KESTRO_EXIT};
    // Mode 10 shows what mode 6 shows plus the recording control, so the set is built from that
    // one and follows its changes.
    std::set<int> lineTest = vertical;
    lineTest.insert(IDC_RECCORD_CONTROL);
    const std::set<int> scanOnly{IDC_KESTRO_CONTROL, IDC_WRITE_OAP_FILE, IDC_SHOW_OAP_POSITION, IDC_KESTRO_EXIT};
    const std::set<int> light{IDC_KESTRO_CONTROL, IDC_LIGHT_LEVEL_CONTROL, IDC_GAIN_OFFSET_CONTROL,
                              IDC_RECCORD_CONTROL, IDC_WRITE_OAP_FILE, IDC_SHOW_OAP_POSITION, IDC_KESTRO_EXIT};
    std::set<int> a2{IDC_KESTRO_CONTROL, IDC_GAIN_OFFSET_CONTROL, IDC_RECCORD_CONTROL, IDC_ELAPSED_CONTROL,
                     IDC_MOTOR_FORWARD, IDC_MOTOR_BACKWARD, IDC_MOTOR_CONT_RUN, IDC_MOTOR_STOP, IDC_WRITE_OAP_FILE,
                     IDC_DO_CAMERA_TESTING, IDC_SHOW_OAP_POSITION, IDC_KESTRO_EXIT};
    struct Case {
        int mode;
        const char* title;
        std::set<int> shown;
    };
    // One row per mode from 0 to 11. Only modes 6 and 8 have a title of their own; a new mode
    // needs a row here and in its set of shown controls.
    const Case cases[] = {
        {0, "Camera Alignment Tool", common},  {1, "Camera Alignment Tool", common},
        {2, "Camera Alignment Tool", common},  {3, "Camera Alignment Tool", common},
        {4, "Camera Alignment Tool", light},   {5, "Camera Alignment Tool", common},
        {6, "Vertical Camera Alignment", vertical}, {7, "Camera Alignment Tool", scanOnly},
        {8, "CIS Move", scanOnly},             {9, "Camera Alignment Tool", common},
        {10, "Camera Alignment Tool", lineTest}, {11, "Camera Alignment Tool", a2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CKestro_Dialog d;
        Open(d, c.mode);
        ASSERT_TRUE(d.OnInitDialog());
        EXPECT_EQ(d.windowTitle().toStdString(), c.title);
        for (int id : all) {
            QWidget* w = d.Control(id);
            ASSERT_NE(w, nullptr) << id;
            // Compares in both directions, so a control shown by mistake fails as well as a
            // missing one. isHidden reads the control's own state whether or not the dialog is on
            // screen, which isVisible would not.
            EXPECT_EQ(!w->isHidden(), c.shown.count(id) == 1) << "control " << id;
        }
        // Owner-drawn controls hidden by the mode have their shown flag clear.
        for (int id : {IDC_GAIN_OFFSET_CONTROL, IDC_CENTER_X_CONTROL, IDC_CAMERA_SIDE_CONTROL,
                       IDC_VERTICAL_ALIGNMENT_CONTROL, IDC_LIGHT_LEVEL_CONTROL, IDC_RESULT_CONTROL})
            if (!c.shown.count(id))
                EXPECT_FALSE(d.IsShown(id)) << id;
        EXPECT_TRUE(d.Control(IDC_KESTRO_OK)->isHidden());
        EXPECT_TRUE(static_cast<QPushButton*>(d.Control(IDC_KESTRO_OK))->isDefault());
        // The elapsed time runs in modes 6 and 10; mode 11 shows it stopped.
        EXPECT_EQ(d.m_ElapsedControl.m_nTimer != 0, c.mode == 6 || c.mode == 10);
    }
}

TEST_F(KestroTest, TheResourceTextsAndTheDialogSizeInDialogUnits)
{
    CKestro_Dialog d;
    const std::pair<int, const char*> texts[] = {
        {IDC_KESTRO_OK, "OK"}, {IDC_KESTRO_EXIT, "E&xit"}, {IDC_MOTOR_FORWARD, "Motor Forward"},
        {IDC_MOTOR_BACKWARD, "Motor Backward"}, {IDC_MOTOR_CONT_RUN, "Motor Cont. Run"},
        {IDC_MOTOR_STOP, "Motor Stop"}, {IDC_WRITE_OAP_FILE, "Write OAP file"},
        {IDC_DO_CAMERA_TESTING, "Do camera testing"}, {IDC_SHOW_OAP_POSITION, "Show OAP position"}};
    for (const auto& [id, text] : texts)
        EXPECT_EQ(static_cast<QAbstractButton*>(d.Control(id))->text().toStdString(), text) << id;
    EXPECT_EQ(d.Control(IDC_KESTRO_CONTROL)->windowTitle().toStdString(), "Kestro_CONTROL");
    EXPECT_EQ(d.Control(IDC_RECCORD_CONTROL)->windowTitle().toStdString(), "Reccording");
    const QFontMetrics fm(d.font());
    // The size is 652 by 450 dialog units: a quarter of the average character width across and an
    // eighth of the font height down. The added 2 and 4 round to nearest, so a font height of 15
    // gives 6750 / 8 = 843.75 and thus 844.
    EXPECT_EQ(d.width(), (652 * fm.averageCharWidth() + 2) / 4);
    EXPECT_EQ(d.height(), (450 * fm.height() + 4) / 8);
}

TEST_F(KestroTest, ModeSixStacksItsControlsUnderTheCutToolControl)
{
    // A dialog that is never initialised keeps its starting layout and serves as the reference for
    // the moves mode 6 makes.
    CKestro_Dialog plain;
    const QRect before = plain.Control(IDC_KESTRO_CONTROL)->geometry();
    CKestro_Dialog d;
    Open(d, 6);
    m_analysis->m_bUseFloatingOap = true;
    d.m_bCameraTestingRequested = true;
    ASSERT_TRUE(d.OnInitDialog());
    const QRect tool = d.Control(IDC_KESTRO_CONTROL)->geometry();
    // The tool control moves up by a quarter of its old height and keeps three quarters of it.
    // With top 80 and height 200 it ends up at top 30 and height 150.
    EXPECT_EQ(tool.top(), before.top() - before.height() / 4);
    EXPECT_EQ(tool.height(), before.height() * 3 / 4);
    EXPECT_EQ(tool.left(), before.left());
    // Walking the controls in their expected order and requiring a top below the last bottom
    // proves both the order and that none overlap. QRect::bottom is the last row inside, so a
    // control that touches the one above still passes.
    int previousBottom = tool.bottom();
    for (int id : {IDC_VERTICAL_ALIGNMENT_CONTROL, IDC_RESULT_CONTROL, IDC_DO_CAMERA_TESTING, IDC_SHOW_OAP_POSITION,
                   IDC_WRITE_OAP_FILE, IDC_ELAPSED_CONTROL, IDC_KESTRO_EXIT}) {
        const QRect r = d.Control(id)->geometry();
        EXPECT_GT(r.top(), previousBottom) << id;
        EXPECT_EQ(r.left(), tool.left()) << id;
        previousBottom = r.bottom();
    }
    // The 1 turns QRect's inclusive bottom into an end position. The dialog is then 15 percent
    // higher than the stack, truncated: a span of 410 gives 471.
    const int span = d.Control(IDC_KESTRO_EXIT)->geometry().bottom() + 1 - before.top();
    EXPECT_EQ(d.height(), static_cast<int>(span * 1.15));
    const QRect screen = d.screen()->availableGeometry();
    // One pixel of slack, since the centre of an even-sized rectangle is rounded to a whole pixel.
    EXPECT_LE(std::abs(d.geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(d.geometry().center().y() - screen.center().y()), 1);
    // Camera testing asked for by the opener: ticked and locked.
    EXPECT_TRUE(d.m_pDoCameraTesting->isChecked());
    EXPECT_FALSE(d.m_pDoCameraTesting->isEnabled());
    EXPECT_TRUE(d.m_pShowOapPosition->isEnabled());
}

TEST_F(KestroTest, ShowOapPositionIsEnabledOnlyWithTheOapDisplayFlag)
{
    for (bool floating : {false, true}) {
        CKestro_Dialog d;
        Open(d, 6);
        m_analysis->m_bUseFloatingOap = floating;
        ASSERT_TRUE(d.OnInitDialog());
        EXPECT_EQ(d.m_pShowOapPosition->isEnabled(), floating);
        EXPECT_TRUE(d.m_pDoCameraTesting->isEnabled());
        EXPECT_FALSE(d.m_pDoCameraTesting->isChecked());
        // The box writes straight through to the analysis, so ticking and unticking must show
        // there at once without a pass of the loop.
        if (floating) {
            d.m_pShowOapPosition->click();
            EXPECT_TRUE(m_analysis->m_bShowOapPosition);
            d.m_pShowOapPosition->click();
            EXPECT_FALSE(m_analysis->m_bShowOapPosition);
        }
    }
}

// ---- the result update ------------------------------------------------------------

TEST_F(KestroTest, ThreeCamerasWriteThreeGroupsAndTheirRecords)
{
    // Each input below gets a value of its own, so that a column filled from the wrong camera or
    // field shows in the CSV text. The two end results fill the Kplate columns.
    m_analysis->m_maEndResult[0].Add(1.25);
    m_analysis->m_maEndResult[1].Add(-0.5);
    for (int c = 0; c < 3; ++c) {
        // Camera A, B and C get 0.1, 0.2 and 0.3 as current value and 1, 2 and 3 as raw average,
        // which is how their groups can be told apart in the record.
        m_analysis->m_X.m_dYH[c][X3_MIDDEL] = 0.1 * (c + 1);
        m_analysis->m_X.m_RawYHAverage[c][X3_MIDDEL].Add(1.0 + c);
    }
    m_settings->Results.m_bOapAlignmentDone[1] = true;
    m_settings->Results.m_bOapAlignmentFailed[2] = true;
    m_settings->Results.m_iOapStatus[0] = 2;
    m_settings->Results.m_iEndState[2] = 7;
    m_record->mode = 0;
    KestroScan_UpdateResults(*m_record);
    // The first update sets time zero, so the two records are stamped 0 and 250. The inputs stay
    // the same, hence the running averages do too and the rest of both records is identical.
    m_clock.clock().Advance(250);
    KestroScan_UpdateResults(*m_record);
    EXPECT_EQ(m_record->averages.cameraCount, 3);
    const std::string csv = ReadFile(m_settings->Text + "VerticalCameraAlignment.csv");
    const std::string group = "; camera; raw; cur; avg; done; fail; oap; state";
    // A record starts with its line break instead of ending with one, so the file has no final
    // newline. Cameras whose done, fail, status or state was not set above show 0, 0, 0 and -1.
    const std::string expected = "sep=;\n\n[msec]; Kplate 0; Kplate 1" + group + group + group +
                                 "\n0 ; 1.25; -0.50; A; 1.00; 0.10; 0.10; 0; 0; 2; -1; B; 2.00; 0.20; 0.20; 1; 0; 0; -1"
                                 "; C; 3.00; 0.30; 0.30; 0; 1; 0; 7"
                                 "\n250 ; 1.25; -0.50; A; 1.00; 0.10; 0.10; 0; 0; 2; -1; B; 2.00; 0.20; 0.20; 1; 0; 0; -1"
                                 "; C; 3.00; 0.30; 0.30; 0; 1; 0; 7";
    EXPECT_EQ(csv, expected);
}

TEST_F(KestroTest, TransitionAverageOnlyForTheLaterCamerasAndTheRatios)
{
    // Indexed by camera first and by side last, 0 for left and 1 for right.
    auto& k = m_analysis->m_iContrast;
    // Camera A: focus pair 60 / 80; B: 90 / 90; C: 0 / 0.
    k[0][1][0] = 80; k[0][1][1] = 60;
    k[1][1][0] = 90; k[1][1][1] = 90;
    k[2][1][0] = 0;  k[2][1][1] = 0;
    // The spread and the MTF minimum come back as percentages in F and G: 0.05 as 5 and 0.5 as 50.
    // D and E expect right minus left: 1.75 - 1.0 and 3.25 - 3.0.
    m_analysis->m_dColorSpreadMax[1] = 0.05;
    m_analysis->m_dMtfMin[1] = 0.5;
    m_analysis->m_X.m_dYH[2][X3_LEFT] = 1.0;
    m_analysis->m_X.m_dYH[2][X3_RIGHT] = 1.75;
    m_analysis->m_dWidth_Left[0] = 3.0;
    m_analysis->m_dWidth_Right[0] = 3.25;
    m_settings->LogVerticalAlignmentToCsvFile = false;
    KestroScan_UpdateResults(*m_record);
    // A reference, so the checks after the second update see the new means.
    const auto& av = m_record->averages;
    // The smaller of a pair over the larger, in percent: 60 / 80 is 75 and 90 / 90 is 100. The
    // dark pair 0 / 0 yields the fixed value 10, which also avoids dividing by zero.
    EXPECT_DOUBLE_EQ(av.A[0].GetMean(), 75.0);
    EXPECT_DOUBLE_EQ(av.A[1].GetMean(), 100.0);
    EXPECT_DOUBLE_EQ(av.A[2].GetMean(), 10.0);
    // (A right 60, B left 90): 66.67; (B right 90, C left 0): 0.
    EXPECT_DOUBLE_EQ(av.B[0].GetMean(), 0.0);
    // Camera B compares its left side with the right side of A. Camera A has no neighbour on its
    // left, so its transition average stays 0.
    EXPECT_NEAR(av.B[1].GetMean(), 100.0 * 60 / 90, 1e-9);
    EXPECT_DOUBLE_EQ(av.B[2].GetMean(), 0.0);
    EXPECT_EQ(av.B[0].GetCount(), 10);
    // Larger of the pair 20 or less: 10.
    k[1][1][1] = 20; k[2][1][0] = 5;
    KestroScan_UpdateResults(*m_record);
    // The pair is now 20 and 5. A plain ratio would be 25, but a larger value of 20 still counts
    // as dark and gives 10. The new value enters with weight 0.1 against 0.9 for the old mean of
    // 0, so the mean becomes 1.
    EXPECT_NEAR(av.B[2].GetMean(), 0.9 * 0.0 + 0.1 * 10.0, 1e-9);
    EXPECT_NEAR(av.D[2].GetMean(), 0.75, 1e-9);
    EXPECT_NEAR(av.E[0].GetMean(), 0.25, 1e-9);
    EXPECT_NEAR(av.F[1].GetMean(), 5.0, 1e-9);
    EXPECT_NEAR(av.G[1].GetMean(), 50.0, 1e-9);
    // Switching the CSV off must not leave an empty file behind, while the averages above are
    // still fed.
    EXPECT_FALSE(std::filesystem::exists(m_settings->Text + "VerticalCameraAlignment.csv"));
}

TEST_F(KestroTest, TwoToolsOnOneAnalysisWriteOneHeaderThenBothRecords)
{
    // The log hangs on the analysis and not on the run record. The second record therefore appends
    // to the open log, and a log kept per record would write the header twice.
    for (int tool = 0; tool < 2; ++tool) {
        CameraToolRunRecord record;
        record.mode = 6;
        record.analysis = m_analysis.get();
        record.scan = m_scan.get();
        record.ResetForRun();
        KestroScan_UpdateResults(record);
        KestroScan_UpdateResults(record);
    }
    const std::string csv = ReadFile(m_settings->Text + "VerticalCameraAlignment.csv");
    size_t seps = 0, headers = 0, records = 0;
    for (size_t at = csv.find("sep=;"); at != std::string::npos; at = csv.find("sep=;", at + 1))
        ++seps;
    for (size_t at = csv.find("[msec]"); at != std::string::npos; at = csv.find("[msec]", at + 1))
        ++headers;
    for (char ch : csv)
        records += ch == '\n';
    EXPECT_EQ(seps, 1u);
    EXPECT_EQ(headers, 1u);
    // Two line breaks belong to the header, "sep=;" followed by an empty line, and each of the
    // four records begins with one.
    EXPECT_EQ(records, 2u + 4u);
}

TEST_F(KestroTest, ModeThreeCopiesTheEndCamerasMeansBack)
{
    m_record->mode = 3;
    m_settings->LogVerticalAlignmentToCsvFile = false;
    m_analysis->m_X.m_dYH[0][X3_MIDDEL] = 0.4;
    m_analysis->m_X.m_dYH[2][X3_MIDDEL] = -0.8;
    KestroScan_UpdateResults(*m_record);
    // The two references come from the first and the last camera. With three cameras that is index
    // 0 and 2, so the second one shows that the end camera is taken and not simply camera 1.
    EXPECT_DOUBLE_EQ(m_analysis->m_dEndReference[0], 0.4);
    EXPECT_DOUBLE_EQ(m_analysis->m_dEndReference[1], -0.8);
}

TEST_F(KestroTest, ModesOneAndNineKeepTheHistory)
{
    for (int mode : {1, 9}) {
        SCOPED_TRACE(mode);
        // A fresh analysis for each mode; otherwise mode 9 would add to the history left by mode 1
        // and the counts of 3 would not hold.
        Scanner(3);
        m_settings->LogVerticalAlignmentToCsvFile = false;
        m_record->mode = mode;
        m_record->ResetForRun();
        for (int pass = 0; pass < 3; ++pass) {
            for (int c = 0; c < 3; ++c)
                for (int s = 0; s < 3; ++s) {
                    // The value rises by 1 per pass. Camera 1, side 2 reads 12, 13, 14, so its
                    // relative series keeps 12 as the first value and ends at 14 - 12 = 2.
                    m_analysis->m_X.m_dYH[c][s] = 10 * c + s + pass;
                    m_analysis->m_X.m_RawYHAverage[c][s].Add(100 * c + s);
                }
            KestroScan_UpdateResults(*m_record);
            m_clock.clock().Advance(120);
        }
        const C3X_Recorder& h = m_analysis->m_Recorder;
        EXPECT_EQ(h.m_iChannels, 3);
        EXPECT_EQ(h.m_Series[0][0].m_iCapacity, 100000);
        for (int c = 0; c < 3; ++c)
            for (int s = 0; s < 3; ++s) {
                // A camera occupies four series and the three sides use the first three of them:
                // camera 2, side 1 is series 9. Three cameras fill the range up to 11, which is
                // why series 12 must be empty.
                EXPECT_EQ(h.m_Series[c * 4 + s][0].m_iCount, 3);
                EXPECT_EQ(h.m_Series[c * 4 + s][1].m_iCount, 3);
                // Relative series: the first value and the newest less it.
                EXPECT_DOUBLE_EQ(h.m_Series[c * 4 + s][1].m_dFirst, 10 * c + s);
                EXPECT_DOUBLE_EQ(h.m_Series[c * 4 + s][1].GetValue(-1), 2.0);
            }
        EXPECT_EQ(h.m_Series[12][0].m_iCount, 0);
        EXPECT_EQ(h.m_pTimestamps[0], 0);
        EXPECT_EQ(h.m_pTimestamps[1], 120);
        EXPECT_EQ(h.m_pTimestamps[2], 240);
        // The clock moves on after each update, so the third pass is stamped 240 although the
        // clock stands at 360 by now.
        EXPECT_EQ(m_record->lastElapsed, 240);
    }
}

TEST_F(KestroTest, ModeNineSweepsEveryMotorThroughTheCrossings)
{
    Scanner(2);
    m_settings->LogVerticalAlignmentToCsvFile = false;
    m_record->mode = 9;
    m_record->ResetForRun();
    // The commands that change a motor (the refreshes repeat the last one).
    std::map<int, int> last;
    // One step of the sweep: sets the same reading for both cameras, updates, moves the clock by
    // 100 ms and returns the commands that differ from the motor's last one. A camera not seen
    // before has 0 in the map, which is none of the qualifiers, so its first command counts as a
    // change.
    auto pass = [&](double v) {
        for (int c = 0; c < 2; ++c)
            m_analysis->m_X.m_dYH[c][X3_MIDDEL] = v;
        KestroScan_UpdateResults(*m_record);
        m_clock.clock().Advance(100);
        std::vector<std::pair<int, int>> changes;
        for (const auto& [q, c] : TakeMotorSends())
            if (last[c] != q) {
                last[c] = q;
                changes.emplace_back(q, c);
            }
        return changes;
    };
    using Sends = std::vector<std::pair<int, int>>;
    const Sends none;
    const Sends forward{{1, 0}, {1, 1}}, backward{{2, 0}, {2, 1}}, stop{{3, 0}, {3, 1}};
    // The first pass takes the start tick; nothing before the delay.
    EXPECT_EQ(pass(0.0), none);
    // These passes run from 100 to 5000 ms after the start. At exactly 5000 ms the motors still
    // stand, and the next pass starts them.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(pass(0.0), none) << i;
    EXPECT_EQ(m_analysis->m_iMotorTestState[0], 0);
    EXPECT_EQ(pass(0.0), forward);  // 5100 ms after the start
    EXPECT_EQ(m_analysis->m_iMotorTestState[1], 1);
    struct Step {
        double v;
        Sends sends;
        int state;
    };
    // A positive state drives forward and a negative one backward, turning when the reading passes
    // about 2 on the far side: 2.1 turns, 1.0 does not. After three rounds -3.0 stops the motors
    // in state 4. They wait there until 2.5 starts them backward once more, and from state 5 on no
    // reading sends a new command.
    const Step steps[] = {
        {1.0, none, 1},       {2.5, backward, -1}, {0.0, none, -1},     {-2.5, forward, 2},
        {2.1, backward, -2},  {-2.1, forward, 3},  {3.0, backward, -3}, {-1.0, none, -3},
        {-3.0, stop, 4},      {-3.0, none, 4},     {2.5, backward, -4}, {-2.5, forward, 5},
        {2.5, none, 5},       {-2.5, none, 5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.v);
        EXPECT_EQ(pass(s.v), s.sends);
        EXPECT_EQ(m_analysis->m_iMotorTestState[0], s.state);
        EXPECT_EQ(m_analysis->m_iMotorTestState[1], s.state);
    }
}

TEST_F(KestroTest, OneAndEightCamerasAndNoSettingsRecord)
{
    for (int cameras : {1, 8}) {
        SCOPED_TRACE(cameras);
        Scanner(cameras);
        // A prefix of its own for each scanner, so the groups counted below come from one log
        // only.
        m_settings->Text = m_root.sub("cams" + std::to_string(cameras) + "_");
        KestroScan_UpdateResults(*m_record);
        EXPECT_EQ(m_record->averages.cameraCount, cameras);
        const std::string csv = ReadFile(m_settings->Text + "VerticalCameraAlignment.csv");
        size_t groups = 0;
        for (size_t at = csv.find("; camera"); at != std::string::npos; at = csv.find("; camera", at + 1))
            ++groups;
        EXPECT_EQ(groups, static_cast<size_t>(cameras));
    }
    // Without a settings record nothing is logged; the averages are fed.
    Scanner(3);
    m_analysis->m_ptrSettingsCameraAdjustment = nullptr;
    // The value checked below, and proof that the averages do not depend on the settings record.
    m_analysis->m_X.m_dYH[1][X3_MIDDEL] = 0.5;
    KestroScan_UpdateResults(*m_record);
    EXPECT_EQ(m_analysis->m_pVerticalAlignmentLog, nullptr);
    EXPECT_DOUBLE_EQ(m_record->averages.C[1].GetMean(), 0.5);
    // A prefix in a folder that cannot be written: no file, no retry, no crash.
    Scanner(3);
    m_settings->Text = m_root.sub("missing/folder/Run_");
    KestroScan_UpdateResults(*m_record);
    KestroScan_UpdateResults(*m_record);
    // The log object stays in place with a null file after the failed open. That marks the attempt
    // as made, and the second update goes through the same state.
    ASSERT_NE(m_analysis->m_pVerticalAlignmentLog, nullptr);
    EXPECT_EQ(m_analysis->m_pVerticalAlignmentLog->m_pFile, nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("missing")));
}

// ---- buttons ----------------------------------------------------------------------------

TEST_F(KestroTest, MotorButtonsDriveTheToolControlsCameraOrTheScans)
{
    CKestro_Dialog d;
    Open(d, 0);
    // With no camera selector in the tool control, the motor buttons fall back on the scan's
    // selected camera, here 2.
    m_scan->m_iSelectedCamera = 2;
    ASSERT_TRUE(d.OnInitDialog());
    m_scanner.commands.clear();
    d.m_pMotorForward->click();
    d.m_pMotorBackward->click();
    d.m_pMotorStop->click();
    EXPECT_EQ(TakeMotorSends(), (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {3, 2}}));
    // Once the selector exists it takes precedence: the same three clicks now go to camera 1 while
    // the scan still says 2.
    d.m_KestroControl.m_pSelectCamera.emplace(&d.m_KestroControl);
    d.m_KestroControl.m_pSelectCamera->m_bSelected[1] = true;
    d.m_pMotorForward->click();
    d.m_pMotorBackward->click();
    d.m_pMotorStop->click();
    EXPECT_EQ(TakeMotorSends(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}}));
}

TEST_F(KestroTest, ContinuousRunCopiesTheTestingBoxUnlessTheRecorderReplays)
{
    CKestro_Dialog d;
    Open(d, 0);
    ASSERT_TRUE(d.OnInitDialog());
    d.m_pDoCameraTesting->setChecked(true);
    // During a replay the button must have no effect at all: neither the testing request is copied
    // nor a measurement begun, though the box is ticked.
    m_scan->m_pOsa->m_bPlaying = true;
    d.m_pMotorContRun->click();
    EXPECT_FALSE(m_settings->Results.m_bCameraTestingRequested);
    EXPECT_FALSE(m_analysis->m_bOapMeasuring);
    m_scan->m_pOsa->m_bPlaying = false;
    d.m_pMotorContRun->click();
    EXPECT_TRUE(m_settings->Results.m_bCameraTestingRequested);
}

TEST_F(KestroTest, WriteOapFileTellsDoneOrFailed)
{
    CKestro_Dialog d;
    Open(d, 6);
    ASSERT_TRUE(d.OnInitDialog());
    // The list of notices is shared, so it is emptied before each click to make the count of one
    // mean this click.
    s_notices.clear();
    d.m_pWriteOap->click();
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_EQ(s_notices[0].text, "Write OAP to file done");
    EXPECT_EQ(s_notices[0].kind, plat::NotifyKind::Information);
    // Three cameras: 643.5 mm, 25 inches.
    EXPECT_TRUE(std::filesystem::exists(m_root.sub("OAP_25_inch.tif")));
    // Two ways to fail: a prefix without a slash yields no path, and a prefix in a missing folder
    // yields a path that cannot be written. Both must end in the same warning.
    for (const std::string& prefix : {std::string("NoSlash_"), m_root.sub("nothere/Run_")}) {
        s_notices.clear();
        m_settings->Text = prefix;
        d.m_pWriteOap->click();
        ASSERT_EQ(s_notices.size(), 1u);
        EXPECT_EQ(s_notices[0].text, "Write OAP to file failed");
        EXPECT_EQ(s_notices[0].kind, plat::NotifyKind::Warning);
    }
    // The prefix without a slash must not make the file land in the working directory.
    EXPECT_FALSE(std::filesystem::exists("OAP_25_inch.tif"));
}

// Every caption of the tool fits its control in every mode, at the size it
// opens with and at the smallest the station's screens give it.
TEST_F(KestroTest, EveryModesCaptionsFitTheirControls)
{
    for (int mode = 0; mode <= 11; ++mode) {
        for (const QSize size : {QSize(1024, 700), QSize(800, 560)}) {
            SCOPED_TRACE(mode);
            CKestro_Dialog d;
            Open(d, mode);
            ASSERT_TRUE(d.OnInitDialog());
            d.resize(size);
            d.OnSize(0, size.width(), size.height());
            // Clipped captions are collected into one text, so a failure lists them together with
            // the width it happened at.
            std::string all;
            for (const std::string& line : qlntest::ClippedCaptions(d))
                all += line + "\n";
            EXPECT_TRUE(all.empty()) << size.width() << "\n" << all;
        }
    }
}

// ---- Exit ---------------------------------------------------------------------------------

TEST_F(KestroTest, ExitAsksAboutUnfinishedAndFailedCameras)
{
    // Only a standalone run asks on Exit. Camera B is done, A is untouched and C has failed, so A
    // and C count as not done and C alone as failed.
    m_settings->StandaloneRun = true;
    m_settings->Results.m_bOapAlignmentDone[1] = true;
    m_settings->Results.m_bOapAlignmentFailed[2] = true;
    CKestro_Dialog d;
    Open(d, 6);
    ASSERT_TRUE(d.OnInitDialog());
    // The first No ends the attempt after one question. The next attempt answers Yes, then No, and
    // the last Yes twice, which makes 1 + 2 + 2 = 5 questions.
    m_prompt->Push(Answer::No);
    d.OnCancel();
    EXPECT_FALSE(d.m_bStop);
    EXPECT_TRUE(Logged("Warning!\nVertical camera alignment not done on camera A C") ||
                LoggedContaining("Vertical camera alignment not done on camera A C"));
    m_prompt->Push(Answer::Yes);
    m_prompt->Push(Answer::No);
    d.OnCancel();
    EXPECT_FALSE(d.m_bStop);
    // The elapsed time may stop only when the tool really ends; a refused exit leaves it running.
    EXPECT_NE(d.m_ElapsedControl.m_nTimer, 0);
    m_prompt->Push(Answer::Yes);
    m_prompt->Push(Answer::Yes);
    d.OnCancel();
    EXPECT_TRUE(d.m_bStop);
    EXPECT_EQ(d.m_ElapsedControl.m_nTimer, 0);
    const auto asked = m_prompt->Asked();
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].text, "Warning!\nVertical camera alignment has not been done.\nAre you sure you want to exit?");
    EXPECT_EQ(asked[0].buttons, qln::op::Buttons::YesNo);
    // Index 2 is the second question of the second attempt. The cameras that are not done are
    // named only in the log, while the failed camera is named in the question too. The spacing in
    // the texts is part of the comparison.
    EXPECT_EQ(asked[2].text, "Warning!\nVertical camera alignment failed on camera C.\nAre you sure you want to exit ? ");
    EXPECT_TRUE(LoggedContaining("Vertical camera alignment failed on camera C"));
}

// Exit's questions as the person meets them: the tool's Exit button, the
// Qt prompt's message boxes and their buttons pressed. Each No keeps the
// tool scanning; Yes to both ends the run.
TEST_F(KestroTest, ExitsQuestionsAnsweredThroughTheirBoxes)
{
    qln::op::QtOperatorPrompt qtPrompt;
    // Replaces the fixture's scripted prompt for this test. It is declared after qtPrompt, so it
    // is undone before that object goes away.
    const qln::op::ScopedOperatorPrompt scope(qtPrompt);
    m_settings->StandaloneRun = true;
    m_settings->Results.m_bOapAlignmentDone[1] = true;
    m_settings->Results.m_bOapAlignmentFailed[2] = true;
    // The buttons pressed in order: No to the first exit, Yes and No to the second, Yes and Yes to
    // the third.
    qlntest::MessageBoxAnswerer person(
        {QMessageBox::No, QMessageBox::Yes, QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes});
    CKestro_Dialog d;
    Open(d, 6);
    int exits = 0;
    int nextExit = 2;
    std::vector<int> passesAtExit;
    Run(d, [&](CKestro_Dialog& dlg) {
        // While a box is open, Exit is not pressed again; that would start a second round of
        // questions inside the first.
        if (dlg.m_iPasses < nextExit || qlntest::MessageBoxAnswerer::BoxOpen())
            return;
        passesAtExit.push_back(dlg.m_iPasses);
        ++exits;
        // Set before the click, so that passes running while the questions are open do not already
        // count as due for another exit.
        nextExit = dlg.m_iPasses + 3;
        dlg.m_pExit->click();
    }, 100);
    EXPECT_EQ(exits, 3);
    // Each No left the tool scanning: the next Exit came passes later.
    ASSERT_EQ(passesAtExit.size(), 3u);
    // Three exits at least three passes apart span six or more. Fewer would mean the loop had
    // stood still after a No.
    EXPECT_GE(passesAtExit[2] - passesAtExit[0], 6);
    // Staying below the limit shows that the second Yes ended the run and not the pass count.
    EXPECT_LT(d.m_iPasses, 100);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
    const std::string notDone = "Warning!\nVertical camera alignment has not been done.\nAre you sure you want to exit?";
    const std::string failed = "Warning!\nVertical camera alignment failed on camera C.\nAre you sure you want to exit ? ";
    const auto& boxes = person.Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    const std::string texts[] = {notDone, notDone, failed, notDone, failed};
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, texts[i]) << i;
        EXPECT_EQ(boxes[i].caption, "Vertical Camera Alignment") << i;
    }
}

TEST_F(KestroTest, EscEnterTheCloseBoxAndTheHiddenOkAllRunTheCancel)
{
    // Five ways to leave the dialog that must all end in the same question. None may close it
    // directly, as the built-in handling of these keys and the close box would.
    const std::function<void(CKestro_Dialog&)> ways[] = {
        [](CKestro_Dialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](CKestro_Dialog& d) { QTest::keyClick(&d, Qt::Key_Return); },
        [](CKestro_Dialog& d) { d.close(); },
        [](CKestro_Dialog& d) { d.m_pOk->click(); },
        [](CKestro_Dialog& d) { d.m_pExit->click(); },
    };
    int way = 0;
    for (const auto& exit : ways) {
        SCOPED_TRACE(way++);
        Scanner(3);
        m_settings->StandaloneRun = true;
        // One No per way. With the total of five questions checked at the end, a way that asks
        // nothing or asks twice is noticed.
        m_prompt->Push(Answer::No);
        CKestro_Dialog d;
        Open(d, 0);
        Run(d, [&](CKestro_Dialog& dlg) {
            if (dlg.m_iPasses == 2)
                exit(dlg);
        }, 6);
        // The question came and No kept the tool scanning.
        EXPECT_EQ(d.m_iPasses, 6);
        EXPECT_FALSE(d.isVisible());
    }
    EXPECT_EQ(m_prompt->Asked().size(), 5u);
}

TEST_F(KestroTest, ExitWithoutVerticalAlignmentOrSettingsAsksNothing)
{
    // Two separate reasons to ask nothing: a settings record not marked as a standalone run, and
    // no settings record. In both, OnCancel stops at once.
    for (bool withSettings : {true, false}) {
        Scanner(3);
        if (!withSettings)
            m_analysis->m_ptrSettingsCameraAdjustment = nullptr;
        CKestro_Dialog d;
        Open(d, 6);
        ASSERT_TRUE(d.OnInitDialog());
        d.OnCancel();
        EXPECT_TRUE(d.m_bStop);
    }
    EXPECT_TRUE(m_prompt->Asked().empty());
}

// ---- the loop ----------------------------------------------------------------------------

TEST_F(KestroTest, NoKeepsTheToolScanningAndYesEndsIt)
{
    m_settings->StandaloneRun = true;
    m_prompt->Push(Answer::No);
    m_prompt->Push(Answer::Yes);
    CKestro_Dialog d;
    Open(d, 0);
    int passesAfterNo = -1;
    Run(d, [&](CKestro_Dialog& dlg) {
        if (dlg.m_iPasses == 3)
            dlg.m_pExit->click();
        if (dlg.m_iPasses == 6)
            passesAfterNo = dlg.m_iPasses;
        if (dlg.m_iPasses == 8)
            dlg.m_pExit->click();
    });
    EXPECT_EQ(passesAfterNo, 6);
    // The Yes comes during the callback of pass 8, and no ninth pass may follow it.
    EXPECT_EQ(d.m_iPasses, 8);
    EXPECT_EQ(m_prompt->Asked().size(), 2u);
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(KestroTest, ExitBeforeTheFirstTickClosesAtTheFirstTick)
{
    CKestro_Dialog d;
    Open(d, 6);
    // The zero timer fires as soon as exec starts handling events, which presses Exit before the
    // loop's first tick.
    QTimer::singleShot(0, &d, [&] { d.m_pExit->click(); });
    Run(d, {});
    // The first tick still marks the loop as started, then finds the stop request and makes no
    // pass.
    EXPECT_TRUE(d.m_bStarted);
    EXPECT_EQ(d.m_iPasses, 0);
    // Mode 6 stops every motor as it ends.
    EXPECT_EQ(TakeMotorSends().size(), 0u + 3u);
}

TEST_F(KestroTest, CloseWhenAlignedUnlessShowOapPositionIsTicked)
{
    for (bool showOap : {false, true}) {
        SCOPED_TRACE(showOap);
        Scanner(3);
        // Needed for the click below: without this flag the Show OAP position box is disabled and
        // the click would do nothing.
        m_analysis->m_bUseFloatingOap = true;
        CKestro_Dialog d;
        Open(d, 6);
        d.m_bCloseWhenAligned = true;
        Run(d, [&](CKestro_Dialog& dlg) {
            if (dlg.m_iPasses == 1 && showOap)
                dlg.m_pShowOapPosition->click();
            if (dlg.m_iPasses == 4)
                for (int c = 0; c < 3; ++c)
                    m_settings->Results.m_bOapAlignmentDone[c] = true;
        }, 12);
        // The cameras become aligned in the callback of pass 4, so pass 5 is the first to see it
        // and closes the tool. With the box ticked the tool goes on to the limit.
        EXPECT_EQ(d.m_iPasses, showOap ? 12 : 5);
    }
}

TEST_F(KestroTest, TheChosenCameraReachesTheScanAndEveryControl)
{
    CKestro_Dialog d;
    Open(d, 0);
    d.m_KestroControl.m_pSelectCamera.emplace(&d.m_KestroControl);
    d.m_KestroControl.m_pSelectCamera->m_bSelected[0] = true;
    std::vector<std::array<int, 4>> seen;
    Run(d, [&](CKestro_Dialog& dlg) {
        // Taken before the changes below, so a choice made in the callback of pass 2 first appears
        // in the entry of pass 3, which is seen[2].
        seen.push_back({m_scan->m_iSelectedCamera, dlg.m_GainOffsetControl.m_iCamera,
                        dlg.m_KestroControl.m_pSelectCamera->GetSelectedCamera(),
                        dlg.m_CameraSideControl.m_iSelectedCamera});
        auto& sel = dlg.m_KestroControl.m_pSelectCamera->m_bSelected;
        if (dlg.m_iPasses == 2) {
            // The old choice is cleared first so that exactly one camera is selected. The later
            // changes come from the other two controls, each of which must reach the scan and the
            // rest within one pass.
            sel.fill(false);
            sel[2] = true;
        }
        if (dlg.m_iPasses == 4)
            dlg.m_GainOffsetControl.m_iCamera = 1;
        if (dlg.m_iPasses == 6)
            dlg.m_CameraSideControl.m_iSelectedCamera = 0;
    }, 8);
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[1], (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(seen[2], (std::array<int, 4>{2, 2, 2, 2}));
    EXPECT_EQ(seen[4], (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(seen[6], (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(KestroTest, EveryTenthPassRedrawsTheCameraSideControl)
{
    // The count is process-wide: a second tool goes on counting.
    CKestro_Dialog::RedrawCounter() = 5;
    // Records the texts drawn on screen; the checks below take "<A" as the sign that the camera
    // side control was painted.
    controlstest::Recording recording;
    CKestro_Dialog d;
    Open(d, 0);
    std::vector<int> redrawnAt;
    Run(d, [&](CKestro_Dialog& dlg) {
        // Drops what was drawn when the dialog first appeared, which is not one of the counted
        // redraws.
        if (dlg.m_iPasses == 1)
            recording.texts.Clear();
        for (const std::string& t : recording.texts.Texts())
            if (t == "<A")
                redrawnAt.push_back(dlg.m_iPasses);
        recording.texts.Clear();
    }, 26);
    // Starting from 5, the count reaches 10, 20 and 30 at passes 5, 15 and 25.
    EXPECT_EQ(redrawnAt, (std::vector<int>{5, 15, 25}));
}

TEST_F(KestroTest, ModesSixAndTenRefreshTheMotorsAndStopThemAllAfterTheLoop)
{
    for (int mode : {6, 10}) {
        SCOPED_TRACE(mode);
        Scanner(3);
        CKestro_Dialog d;
        Open(d, mode);
        std::vector<int> scanCamera;
        Run(d, [&](CKestro_Dialog& dlg) {
            if (dlg.m_iPasses == 1) {
                // Gives the refresh a running motor to repeat. The commands are cleared
                // afterwards, so the first send found later is a repeat and not this start.
                ASSERT_EQ(m_s.StartCameraMotorForward(1), 0);
                m_scanner.commands.clear();
                // Would change the scan's camera in mode 0; here it must have no effect, and the
                // scan stays on camera 0.
                dlg.m_GainOffsetControl.m_iCamera = 2;
            }
            scanCamera.push_back(m_scan->m_iSelectedCamera);
            m_clock.clock().Advance(600);
        }, 6);
        // No camera change; the running motor's command repeated.
        for (int c : scanCamera)
            EXPECT_EQ(c, 0);
        const auto sends = TakeMotorSends();
        // At least one repeat of the forward command for camera 1, followed by one stop for each
        // of the three cameras in order.
        ASSERT_GE(sends.size(), 4u);
        EXPECT_EQ(sends.front(), (std::pair<int, int>{1, 1}));
        const std::vector<std::pair<int, int>> last(sends.end() - 3, sends.end());
        EXPECT_EQ(last, (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, {3, 2}}));
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m_s.GetCameraMotorState(c), 3);
    }
}

TEST_F(KestroTest, TheCountdownClicksContinuousRunOncePerLoadedPlugIn)
{
    m_settings->StandaloneRun = true;
    // With the cameras done and the testing box ticked, the countdown is free to run.
    m_settings->Results.m_bOapAlignmentDone[0] = m_settings->Results.m_bOapAlignmentDone[1] =
        m_settings->Results.m_bOapAlignmentDone[2] = true;
    for (int tool = 0; tool < 2; ++tool) {
        SCOPED_TRACE(tool);
        CKestro_Dialog d;
        Open(d, 6);
        int clickedAt = -1;
        // Cleared for each tool, otherwise the request left by the first would look like a click
        // by the second.
        m_settings->Results.m_bCameraTestingRequested = false;
        Run(d, [&](CKestro_Dialog& dlg) {
            if (dlg.m_iPasses == 1)
                dlg.m_pDoCameraTesting->setChecked(true);
            if (clickedAt < 0 && m_settings->Results.m_bCameraTestingRequested)
                clickedAt = dlg.m_iPasses;
        }, 15);
        // The first tool clicks at pass 10 and uses up the countdown. It is shared by the process,
        // so the second tool finds it at 0 and never clicks.
        EXPECT_EQ(clickedAt, tool == 0 ? 10 : -1);
    }
    EXPECT_EQ(CKestro_Dialog::AutoStartCountdown(), 0);
}

TEST_F(KestroTest, AQuitOfTheApplicationEndsTheLoopAndStopsTheMotors)
{
    CKestro_Dialog d;
    Open(d, 10);
    Run(d, [&](CKestro_Dialog& dlg) {
        if (dlg.m_iPasses == 2) {
            // What QCoreApplication::quit sends while the application runs.
            QEvent quit(QEvent::Quit);
            // sendEvent delivers at once, so the dialog has seen the quit before this callback
            // returns.
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        }
    }, 50);
    EXPECT_TRUE(d.m_bQuit);
    EXPECT_LT(d.m_iPasses, 50);
    const auto sends = TakeMotorSends();
    ASSERT_GE(sends.size(), 3u);
    // Leaving through a quit must still stop the motors; the last command is the stop for the last
    // camera.
    EXPECT_EQ(sends.back(), (std::pair<int, int>{3, 2}));
}

TEST_F(KestroTest, AResizeBeforeTheFirstTickIsIgnored)
{
    CKestro_Dialog d;
    Open(d, 0);
    ASSERT_TRUE(d.OnInitDialog());
    const QRect before = d.Control(IDC_KESTRO_CONTROL)->geometry();
    // Before the first tick the layout is not yet taken over by the loop, so this call must leave
    // the control where it is.
    d.OnSize(0, 300, 200);
    EXPECT_EQ(d.Control(IDC_KESTRO_CONTROL)->geometry(), before);
    Run(d, [&](CKestro_Dialog& dlg) {
        if (dlg.m_iPasses == 1)
            dlg.resize(900, 700);
    }, 3);
    const QRect after = d.Control(IDC_KESTRO_CONTROL)->geometry();
    EXPECT_EQ(after.topLeft(), before.topLeft());
    // The control grows with the dialog while its corner stays put. Its left offset is taken off
    // both dimensions: with an offset of 10, a dialog of 900 by 700 gives 890 by 690.
    EXPECT_EQ(after.width(), 900 - before.left());
    EXPECT_EQ(after.height(), 700 - before.left());
}

TEST_F(KestroTest, ScannersOfOneAndOfEightCamerasRunTheLoop)
{
    for (int cameras : {1, 8})
        for (int mode : {1, 6, 9}) {
            // Both loop values in one number: 806 is eight cameras in mode 6.
            SCOPED_TRACE(cameras * 100 + mode);
            Scanner(cameras);
            m_settings->Text = m_root.sub("c" + std::to_string(cameras) + "m" + std::to_string(mode) + "_");
            CKestro_Dialog d;
            Open(d, mode);
            Run(d, [&](CKestro_Dialog&) { m_clock.clock().Advance(100); }, 4);
            EXPECT_EQ(d.m_iPasses, 4);
            EXPECT_EQ(m_record->averages.cameraCount, cameras);
            // Mode 6 keeps no history, so the recorder's channels are checked only in modes 1 and
            // 9.
            if (mode != 6)
                EXPECT_EQ(m_analysis->m_Recorder.m_iChannels, cameras);
            std::ifstream in(m_settings->Text + "VerticalCameraAlignment.csv");
            std::string line;
            int lines = 0;
            while (std::getline(in, line))
                ++lines;
            // Three header lines, the middle one empty, plus one record per pass. getline also
            // counts the last record, which has no line break after it.
            EXPECT_EQ(lines, 3 + 4);
        }
}

TEST_F(KestroTest, WithoutAnalysisTheLoopStillScans)
{
    m_record->analysis = nullptr;
    for (int mode : {0, 3, 6, 7, 8, 9}) {
        SCOPED_TRACE(mode);
        CKestro_Dialog d;
        Open(d, mode);
        // The log is given to the dialog before the loop starts; after the run the tool control
        // must hold a pointer to it.
        if (mode == 8)
            d.m_pCisMove = std::make_unique<CCisMoveLog>();
        m_scanner.commands.clear();
        Run(d, {}, 3);
        EXPECT_EQ(d.m_iPasses, 3);
        // One read or more for each of the three passes, so a missing analysis skips the
        // evaluation but not the scan.
        EXPECT_GE(m_scanner.Count("read"), 3u);
        if (mode == 8)
            EXPECT_NE(d.m_KestroControl.m_pCisMove, nullptr);
    }
}

}  // namespace
}  // namespace camaligntest
