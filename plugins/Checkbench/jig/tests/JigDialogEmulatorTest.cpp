// The jig dialogs' step machine offscreen against the network scanner
// emulator's CIS test jig (two cameras of 17 inches at 100 dpi, no noise),
// the test acting as the operator: it lays the papers, types the serial and
// presses Continue; every step runs on the dialog's step thread while the
// test's thread keeps handling the dialog's events.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ControlTestSupport.h"
#include "JigViewsSupport.h"
#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/jig/CisJigTest.h"
#include "checkbench/jig/JigControls.h"
#include "checkbench/jig/JigDialogs.h"
#include "checkbench/station/JigStationRecords.h"
#include "emulator/camera_sheets.h"
#include "environment/Ini.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"

namespace jigtest {
namespace {

using namespace qln::checkbench;
namespace optics = qlnemu::optics;

// It serves as both the optical resolution and the single dpi mode in the emulator settings, so
// the scans have no second resolution to choose.
constexpr int kDpi = 100;
// Both serials are JIG and twelve more characters, which is the length of the
// SerialNumberMask_Oem0 that WriteIni puts into the station's ini.
constexpr char kSerial1[] = "JIG000000000001";
constexpr char kSerial2[] = "JIG000000000002";
constexpr char kWhite[] = "Please insert white paper. Then press 'Continue' button.";
constexpr char kFocus[] = "Please insert Focus paper. Then press 'Continue' button.";

// Fixture for a dialog on an emulated scanner. A test calls Open, WriteIni, MakeDialog and
// TypeSerial in that order, then Press once for each paper. Open has to come first because it sets
// the paths that WriteIni and MakeDialog use.
class JigDialogOnEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        (void)controlstest::App();
        // The cancel request and the light level count are static state shared by every test in
        // the process, so they are cleared both before and after a test. The exit test, for one,
        // leaves a cancel request behind.
        CCancel::Reset();
        CCisJigTest::s_LightLevelBlocks = 0;
        // Kept so that TearDown can put it back. The caption matters beyond the window title:
        // without one the dialog reads no settings.
        m_previousCaption = CCaption::GetGlobalCaptionPointer();
        CCaption::SetGlobalCaptionPointer("Jig station");
    }
    // A fatal assertion in here only leaves this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void Open(bool dust, int cameras = 2)
    {
        ASSERT_NO_FATAL_FAILURE(OpenOpticsStation("QLNEMU-JIG", "JIG000000001", "jig.log", "cis-jig",
                                                  [dust, cameras](qlnemu::ScannerSettings& s) {
                                                      s.optics.opticalDpi = kDpi;
                                                      s.dpiModeResolutions = {kDpi};
                                                      s.optics.cameras = cameras;
                                                      s.cameraCount = static_cast<uint32_t>(cameras);
                                                      // The width counts 1200 units to the inch: two
                                                      // cameras of 17 inches give 2 * 17 * 1200 = 40800.
                                                      // It must agree with the number of cameras set
                                                      // above.
                                                      s.widthUnits = static_cast<uint32_t>(cameras * 17 * 1200);
                                                      s.optics.noise = false;
                                                      // Just the walk-through asks for dust, because it
                                                      // needs a module that fails on it. The other tests
                                                      // that call Open leave the glass without any.
                                                      if (dust)
                                                          s.optics.glassDust = {{8.0, 0.05, 0.5}};
                                                  },
                                                  false));
        // MakeDialog hands the dialog the address of this record, so the limit is set before the
        // dialog exists.
        m_host.LimitMtf = 0.12;
        m_logRoot = m_root.sub("jiglogs");
        m_db = m_root.sub("results.csv");
        m_program = m_root.sub("jigstation");
    }
    void TearDown() override
    {
        // The dialog holds pointers to the scanner and to the records, so it goes before the base
        // class takes the station down.
        m_dialog.reset();
        CCancel::Reset();
        CCisJigTest::s_LightLevelBlocks = 0;
        CCaption::SetGlobalCaptionPointer(m_previousCaption);
        OpticsStationTest::TearDown();
    }
    // The station's ini (the host program's) with the jig section's keys.
    void WriteIni(const std::string& section, const std::string& keys)
    {
        // Opening the file this way empties it, so a second call replaces the settings instead of
        // adding to them. The file is closed on return, before a dialog reads it.
        std::ofstream ini(m_program + ".ini");
        // Everything in keys lands in the one section named by the caller, after the fixed Setup
        // section. The serial mask and the database path are the ones the tests later rely on.
        ini << "[Setup]\nLogPath=" << m_logRoot << "\nSerialNumberMask_Oem0=JIG????????????\nResultDbFilePath=" << m_db
            << "\nTestCode=MCSCIS\nPartNumber=P1\nStation=S1\nProductionLineNo=L3\n[" << section << "]\n"
            << keys;
    }
    // A second call in the same test replaces the dialog; the new one is built before the old one
    // is destroyed. The prompt and the host records carry over.
    void MakeDialog(bool element = false, bool a2 = false)
    {
        StationSeams seams;
        seams.programPath = m_program;
        if (a2)
            m_dialog = std::make_unique<CA2CISJigTest_Dialog>(nullptr, seams);
        else
            m_dialog = std::make_unique<CCisFocusTestJig_Dialog>(nullptr, seams);
        // The scanner, the host records and the element mode are set before OnInitDialog, which
        // reads the settings, picks their section by the mode and may already write a result code
        // into the host records.
        m_dialog->SetScanner(&m_s);
        m_dialog->SetHostRecords(&m_host, &m_results);
        m_dialog->SetElementMode(element);
        m_dialog->OnInitDialog();
        // Without this isVisible would be false for every control, and the tests of this fixture
        // ask for visibility.
        m_dialog->show();
    }
    // Each control carries its numeric id as its object name. findChild gives null when no child
    // has both that name and the type W, so the id and the type have to match the template.
    template <class W>
    W* Control(int id)
    {
        return m_dialog->findChild<W*>(QString::number(id));
    }
    // The label keeps its text while hidden, so this tells what was last written and not that the
    // operator can see it.
    std::string Prompt() { return Control<QLabel>(jigid::kPrompt)->text().toStdString(); }
    QPushButton* Continue() { return Control<QPushButton>(jigid::kContinue); }
    void TypeSerial(const char* serial)
    {
        auto* edit = Control<QLineEdit>(jigid::kSerial);
        // The field may still hold the serial of the module before, and typed keys are added to
        // what is there. Real key events are sent so that the dialog reacts as it does to an
        // operator.
        edit->clear();
        QTest::keyClicks(edit, serial);
    }
    // Handles the dialog's events until no step runs (the steps' own bounds
    // end them; this bound only stops a broken test).
    void WaitIdle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (m_dialog->StepRunning() && std::chrono::steady_clock::now() < until) {
            // Each round handles waiting events for up to 20 ms and returns early when there are
            // none; the short sleep then keeps the loop from using a whole processor while the
            // step thread works.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Fails the test when the 120 seconds ran out. Callers that need to stop there use
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_FALSE(m_dialog->StepRunning());
        // One more round for events that were queued while the step was ending.
        QCoreApplication::processEvents();
    }
    // Runs one whole step: lays the paper, presses Continue and waits for the end. The paper is
    // laid first because the click starts the scan at once.
    void Press(optics::SheetKind sheet)
    {
        m_emulator->SetSheet(0, sheet);
        // A click on a disabled button does nothing and WaitIdle would return immediately, so the
        // mistake would only show later as a wrong prompt. Checking here names the prompt at which
        // it happened.
        ASSERT_TRUE(Continue()->isEnabled()) << Prompt();
        QTest::mouseClick(Continue(), Qt::LeftButton);
        WaitIdle();
    }
    // The dialog's picture; the status line (the module's log folder) and
    // the elapsed time differ from run to run and are blanked.
    void ExpectScreen(const std::string& name)
    {
        Control<QLabel>(jigid::kStatusLine)->setText("");
        Control<QLabel>(jigid::kElapsed)->setText("Elapsed: 0:00");
        QCoreApplication::processEvents();
        jigviews::ExpectApprovedImage(m_dialog->grab().toImage(), name, 400);
    }
    // The texts of all boxes since the fixture was built, in the order shown. The list is never
    // emptied, so a test that wants the boxes of one step compares the count before and after it.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const auto& p : m_prompt.Asked())
            texts.push_back(p.text);
        return texts;
    }

    const char* m_previousCaption = nullptr;
    qln::op::ScriptedPrompt m_prompt;
    // Built from m_prompt and therefore declared after it: members are built in this order and
    // destroyed in reverse, so the prompt outlives its scope object.
    qln::op::ScopedOperatorPrompt m_scopedPrompt{m_prompt};
    qln::worker::FocusParamRecord m_host;
    CResults_Focus m_results;
    std::string m_logRoot, m_db, m_program;
    std::unique_ptr<CJigTestDialog> m_dialog;
};

// A module walked through by hand: the prompts of the state table, the
// patches, the Enter key ignored during a step, three black positions and
// the dust verdict; the module's records; the second module skips the light
// levels.
TEST_F(JigDialogOnEmulator, WalksAModuleThroughThePromptsOfTheStateTable)
{
    ASSERT_NO_FATAL_FAILURE(Open(true));
    WriteIni("CISFocusJigTest",
             "UseReadLabValues=0\nTestForLowWhitePatchValue=0\nDetectDust_RepeatScan=3\nSaveScans=1\n");
    MakeDialog();
    EXPECT_EQ(m_dialog->windowTitle().toStdString(), "Jig station");
    // The box comes from OnInitDialog, before a serial is typed or a step is run.
    // UseReadLabValues=0 leaves the dialog without Lab values.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"You must provide Lab values in the Ini file"});
    EXPECT_EQ(static_cast<uint32_t>(m_results.m_iResult), ToQlnResult(kMissingLabValues));
    EXPECT_EQ(Prompt(), kWhite);
    EXPECT_EQ(m_dialog->PatchKind(), kJigPatchWhite);
    // Family 4: no calibration sheet.
    EXPECT_FALSE(Control<QCheckBox>(jigid::kUseCalibrationSheet)->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>(jigid::kUseCalibrationSheet)->isChecked());
    // Continue stays locked until a valid serial is in the field.
    EXPECT_FALSE(Continue()->isEnabled());
    TypeSerial(kSerial1);
    ASSERT_TRUE(Continue()->isEnabled());
    ExpectScreen("dialog_state_1");

    m_emulator->SetSheet(0, optics::SheetKind::JigWhite);
    // Clicked directly instead of through Press, since the checks that follow look at the dialog
    // while the step is still running.
    QTest::mouseClick(Continue(), Qt::LeftButton);
    EXPECT_TRUE(m_dialog->StepRunning());
    EXPECT_EQ(Prompt(), "Calibrating Light Levels. Please wait.");
    EXPECT_FALSE(Continue()->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(jigid::kSerial)->isEnabled());
    // Enter during the step starts nothing.
    QTest::keyClick(m_dialog.get(), Qt::Key_Return);
    EXPECT_EQ(m_dialog->Test().m_iStep, 1);
    WaitIdle();
    // This stays set for the life of the dialog and is why the second module below starts with
    // another prompt.
    EXPECT_TRUE(m_dialog->LightLevelsCalibrated());
    // The boxes are added to the message because a step that failed shows its error there.
    ASSERT_EQ(Prompt(), kFocus) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(m_dialog->PatchKind(), kJigPatchFocus);
    // Redo is offered while the focus paper is asked for and is gone again once the black paper is
    // due.
    EXPECT_TRUE(Control<QPushButton>(jigid::kRedo)->isVisible());
    ExpectScreen("dialog_state_2");

    ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKindByName("jig-focus").value()));
    EXPECT_EQ(Prompt(), "Please insert Black paper. Then press 'Continue' button. (scan 1/3)");
    EXPECT_EQ(m_dialog->PatchKind(), kJigPatchBlack);
    EXPECT_FALSE(Control<QPushButton>(jigid::kRedo)->isVisible());

    ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKind::JigBlack));
    EXPECT_EQ(Prompt(), "Please move to new position on Black paper. Then press 'Continue' button. (scan 2/3)");
    ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKind::JigBlack));
    EXPECT_EQ(Prompt(), "Please move to new position on Black paper. Then press 'Continue' button. (scan 3/3)");
    // Taken just before the last black position, because the verdict on the dust, and with it the
    // error box, comes only there.
    const size_t boxesBefore = m_prompt.Asked().size();
    ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKind::JigBlack));
    const CCisJigTest& t = m_dialog->Test();
    // The ini sets no DetectDustLimit, so the default of 21 holds. The check makes sure the module
    // really failed on dust before the wording is compared.
    ASSERT_GT(t.m_dDustMax, t.m_iDetectDustLimit);
    char expected[96];
    // The value is rounded to one decimal: a maximum of 34.56 would read "( 34.6 )".
    std::snprintf(expected, sizeof expected, "Done. FAILED. Dust too high ( %.1f )", t.m_dDustMax);
    EXPECT_EQ(Prompt(), expected);
    EXPECT_EQ(t.m_iStep, 5);
    // The dust error shown once.
    EXPECT_EQ(m_prompt.Asked().size(), boxesBefore + 1);
    // A failed module offers its serial again without any key in the ini; a passed one needs
    // ReuseOfSN_AlwaysAllowed.
    EXPECT_TRUE(Control<QPushButton>(jigid::kReuseSerial)->isEnabled());
    ExpectScreen("dialog_state_5");

    // The module's records: the result ini and the table in its log folder,
    // the database line.
    const std::string folder = m_dialog->Station().LogFolder();
    ASSERT_FALSE(folder.empty());
    int inis = 0, tables = 0, pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Each comparison adds 1 for a matching extension and 0 otherwise.
        inis += entry.path().extension() == ".ini";
        tables += entry.path().extension() == ".xls";
        pictures += entry.path().extension() == ".tif";
    }
    EXPECT_EQ(inis, 1);
    EXPECT_EQ(tables, 1);
    EXPECT_GE(pictures, 3) << "SaveScans: the focus pictures";
    CIni result;
    result.Load(m_dialog->Station().ResultIniPath());
    EXPECT_EQ(result.GetString(kJigResultIniSection, "Serial No.", ""), kSerial1);
    std::ifstream db(m_db);
    std::string line;
    // The first line of the file must already hold the serial, so the database has no heading line
    // before its records.
    ASSERT_TRUE(std::getline(db, line));
    EXPECT_NE(line.find(kSerial1), std::string::npos);

    // Reuse Serial puts the last valid serial back and focuses Continue.
    QTest::mouseClick(Control<QPushButton>(jigid::kReuseSerial), Qt::LeftButton);
    EXPECT_EQ(Control<QLineEdit>(jigid::kSerial)->text().toStdString(), kSerial1);
    TypeSerial(kSerial2);
    m_emulator->SetSheet(0, optics::SheetKind::JigWhite);
    QTest::mouseClick(Continue(), Qt::LeftButton);
    // The second module goes straight to the scans.
    EXPECT_EQ(Prompt(), "Scanning. Please wait.");
    WaitIdle();
    EXPECT_EQ(Prompt(), kFocus);
    // Redo B/W restarts the module from the white paper.
    QTest::mouseClick(Control<QPushButton>(jigid::kRedo), Qt::LeftButton);
    // The white paper laid for the second module is still in the emulator, so the restarted step
    // finds the right sheet without another SetSheet.
    WaitIdle();
    EXPECT_EQ(Prompt(), kFocus);
    EXPECT_EQ(m_dialog->Station().Serial(), kSerial2);
}

// DetectDust 0 finishes after the focus step; RepeatScan 1 has no counter in
// its prompt; the missing Lab values' 1130 ends the module (the first step
// had wiped it).
TEST_F(JigDialogOnEmulator, WithoutDustDetectionTheModuleEndsAfterFocusWithTheMissingLabCode)
{
    ASSERT_NO_FATAL_FAILURE(Open(false));
    // One missing value out of six is enough: the white reference is complete, but a Black_Lab_L
    // of -9500 counts as not given, even with UseReadLabValues=1.
    WriteIni("CISFocusJigTest", "UseReadLabValues=1\nWhite_Lab_L=95\nWhite_Lab_a=0\nWhite_Lab_b=0\n"
                                "Black_Lab_L=-9500\nBlack_Lab_a=0\nBlack_Lab_b=0\nTestForLowWhitePatchValue=0\n"
                                "DetectDust=0\n");
    MakeDialog();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"You must provide Lab values in the Ini file"});
    TypeSerial(kSerial1);
    ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKind::JigWhite));
    ASSERT_EQ(Prompt(), kFocus);
    // The host's code goes through three states here: the missing Lab code after OnInitDialog, 0
    // after the first step, and the missing Lab code again when the module ends.
    EXPECT_EQ(m_results.m_iResult, 0) << "the first step reset the host results";
    ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKindByName("jig-focus").value()));
    EXPECT_EQ(m_dialog->Test().m_iStep, 5);
    // At the end of this module the result field takes the place of the prompt.
    EXPECT_TRUE(Control<QWidget>(jigid::kResult)->isVisible());
    EXPECT_FALSE(Control<QWidget>(jigid::kPrompt)->isVisible());
    EXPECT_EQ(static_cast<uint32_t>(m_results.m_iResult), ToQlnResult(kMissingLabValues));
    EXPECT_EQ(m_dialog->Test().m_Result, ToQlnResult(kMissingLabValues));
}

// "Reuse Serial No." after a passed module only with ReuseOfSN_AlwaysAllowed;
// a passed module on a jig of two cameras is one whose measured camera A
// passed.
TEST_F(JigDialogOnEmulator, APassedModuleOffersItsSerialAgainOnlyWhenAlwaysAllowed)
{
    ASSERT_NO_FATAL_FAILURE(Open(false));
    // The station stays open for both rounds; each round rewrites the ini and makes a new dialog
    // that reads it. The same serial is accepted in both.
    for (const bool always : {false, true}) {
        // All six Lab values are given here, since a missing one would end the module with its own
        // code and it could not pass.
        WriteIni("CISFocusJigTest", std::string("UseReadLabValues=1\nWhite_Lab_L=95\nWhite_Lab_a=0\nWhite_Lab_b=0\n"
                                                "Black_Lab_L=8\nBlack_Lab_a=0\nBlack_Lab_b=0\n"
                                                "TestForLowWhitePatchValue=0\nDetectDust=0\nReuseOfSN_AlwaysAllowed=") +
                                        (always ? "1\n" : "0\n"));
        MakeDialog();
        TypeSerial(kSerial1);
        ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKind::JigWhite));
        ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKindByName("jig-focus").value()));
        const CCisJigTest& t = m_dialog->Test();
        ASSERT_EQ(t.m_iStep, 5);
        ASSERT_EQ(t.m_Result, 0u) << ::testing::PrintToString(Boxes());
        // Camera B is not measured by the MTF analysis and not judged.
        ASSERT_TRUE(t.IsCameraMtfOk(0));
        // An exact comparison is fine here, as -1 is a marker for a camera without a measurement
        // and not a computed value.
        ASSERT_EQ(t.GetCameraMtf(1), -1.0);
        EXPECT_EQ(Control<QPushButton>(jigid::kReuseSerial)->isEnabled(), always);
    }
}

TEST_F(JigDialogOnEmulator, OneBlackPositionHasNoCounterInItsPrompt)
{
    ASSERT_NO_FATAL_FAILURE(Open(false));
    WriteIni("CISFocusJigTest", "UseReadLabValues=0\nTestForLowWhitePatchValue=0\nDetectDust_RepeatScan=1\n");
    MakeDialog();
    TypeSerial(kSerial1);
    ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKind::JigWhite));
    ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKindByName("jig-focus").value()));
    EXPECT_EQ(Prompt(), "Please insert Black paper. Then press 'Continue' button.");
    // The Enter key presses Continue while no step runs.
    m_emulator->SetSheet(0, optics::SheetKind::JigBlack);
    // The key goes to the dialog itself and not to the button, as in the walk-through, where the
    // same key during a step had no effect.
    QTest::keyClick(m_dialog.get(), Qt::Key_Return);
    EXPECT_TRUE(m_dialog->StepRunning());
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    // The single black position is also the last one, so the module is judged and finished after
    // it.
    EXPECT_EQ(m_dialog->Test().m_iStep, 5);
    // The patch returns to white because the next module starts with the white paper.
    EXPECT_EQ(m_dialog->PatchKind(), kJigPatchWhite);
}

// Exit during a step: the dialog stays until the step thread has ended,
// then closes.
TEST_F(JigDialogOnEmulator, ExitDuringAStepClosesWhenTheStepHasEnded)
{
    ASSERT_NO_FATAL_FAILURE(Open(false));
    WriteIni("CISFocusJigTest", "UseReadLabValues=0\n");
    MakeDialog();
    TypeSerial(kSerial1);
    m_emulator->SetSheet(0, optics::SheetKind::JigWhite);
    QTest::mouseClick(Continue(), Qt::LeftButton);
    // Exit on an idle dialog closes it directly, so the test would prove nothing if the step had
    // already ended.
    ASSERT_TRUE(m_dialog->StepRunning());
    QTest::mouseClick(Control<QPushButton>(jigid::kExit), Qt::LeftButton);
    // No events are handled between the click and this check. The click only requests the cancel;
    // the dialog closes later, while WaitIdle handles its events.
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_TRUE(CCancel::IsCancelRequested());
    WaitIdle();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
}

// A scanner that goes away during the module: the step ends in state 5 with
// "Reuse Serial No." enabled and its error shown once; the dialog still
// answers and closes.
TEST_F(JigDialogOnEmulator, AScannerLostBeforeTheFocusStepEndsTheModule)
{
    ASSERT_NO_FATAL_FAILURE(Open(false));
    WriteIni("CISFocusJigTest", "UseReadLabValues=0\nTestForLowWhitePatchValue=0\n");
    MakeDialog();
    TypeSerial(kSerial1);
    ASSERT_NO_FATAL_FAILURE(Press(optics::SheetKind::JigWhite));
    ASSERT_EQ(Prompt(), kFocus);
    const size_t boxes = m_prompt.Asked().size();
    // Stopped between two steps, so the focus step is the first to meet the lost scanner.
    m_emulator->Stop();
    QTest::mouseClick(Continue(), Qt::LeftButton);
    WaitIdle();
    EXPECT_EQ(m_dialog->Test().m_iStep, 5);
    EXPECT_EQ(m_prompt.Asked().size(), boxes + 1);
    EXPECT_TRUE(Control<QPushButton>(jigid::kReuseSerial)->isEnabled());
    // No step is running any more, so the dialog closes within the click and no WaitIdle is
    // needed, unlike in the exit test above.
    QTest::mouseClick(Control<QPushButton>(jigid::kExit), Qt::LeftButton);
    EXPECT_FALSE(m_dialog->isVisible());
}

// Without the host program's ini the settings come from the model folder of
// the scanner's family below the program folder.
TEST_F(JigDialogOnEmulator, WithoutAHostIniTheSettingsComeFromTheFamilysModelFolder)
{
    ASSERT_NO_FATAL_FAILURE(Open(false));
    // WriteIni is left out on purpose, so there is no ini at the program path and the dialog has
    // to fall back.
    MakeDialog();
    const uint32_t family = static_cast<uint32_t>(m_s.GetScannerFamily());
    EXPECT_EQ(family, static_cast<uint32_t>(kCisTestJigFamily));
    // The parts are joined as they are, so the program folder has to end with its separator. Only
    // the path is compared, not what the file holds.
    EXPECT_EQ(m_dialog->SettingsIniPath(), qln::environment::GetProgramFolder() +
                                               qln::environment::GetScannerFamilyCode(family) + "/Fidello.ini");
}

// The calibration sheet on a CIS scanner of two cameras: one press runs the
// light levels, the white, the focus and every black position.
TEST_F(JigDialogOnEmulator, WithTheCalibrationSheetOnePressRunsEveryStep)
{
    ASSERT_NO_FATAL_FAILURE(OpenOpticsStation("QLNEMU-CIS", "CIS000000001", "cis.log", "cis-current",
                                              [](qlnemu::ScannerSettings& s) {
                                                  s.optics.opticalDpi = kDpi;
                                                  s.dpiModeResolutions = {kDpi};
                                                  s.optics.cameras = 2;
                                                  s.cameraCount = 2;
                                                  // Two cameras of 8 inches give 19200 units, which is
                                                  // the width of 16 inches used for the three patches
                                                  // below.
                                                  s.widthUnits = 2 * 8 * 1200;
                                                  s.optics.noise = false;
                                              },
                                              false));
    m_emulator->SetSheet(0, optics::SheetKind::Check);
    // The sheet is chosen before it is loaded, and a return of 0 means that the loading worked.
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    const double width = 16.0;
    m_host.Sheet.Focus.Set(true, 0, width, 4.0, 1.0);
    m_host.Sheet.WhitePatch.Set(true, 0, width, 6.0, 3.0);
    m_host.Sheet.BlackPatch.Set(true, 0, width, 9.5, 2.0);
    m_host.LimitMtf = 0.01;
    // This test opens the station without Open, so it has to set the paths itself before WriteIni
    // uses them.
    m_logRoot = m_root.sub("cislogs");
    m_db = m_root.sub("results.csv");
    m_program = m_root.sub("jigstation");
    WriteIni("CISFocusJigTest", "UseCalibrationSheet=1\nUseReadLabValues=0\nTestForLowWhitePatchValue=0\n"
                                "DetectDust_RepeatScan=3\n");
    MakeDialog();
    auto* sheet = Control<QCheckBox>(jigid::kUseCalibrationSheet);
    // On the test jig this box is disabled and unchecked; on this scanner it is available, and the
    // ini key ticks it.
    EXPECT_TRUE(sheet->isEnabled());
    EXPECT_TRUE(sheet->isChecked());
    TypeSerial(kSerial1);
    ASSERT_TRUE(Continue()->isEnabled());
    QTest::mouseClick(Continue(), Qt::LeftButton);
    // Each step's end starts the next one; no further press.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    // Waits for state 5 and not for StepRunning, which speaks of one step only and could end the
    // wait between two of them.
    while (m_dialog->Test().m_iStep != 5 && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The state may reach 5 while the last step thread is still finishing, so its end is awaited
    // before the results are read.
    ASSERT_NO_FATAL_FAILURE(WaitIdle());
    const CCisJigTest& t = m_dialog->Test();
    EXPECT_EQ(t.m_iStep, 5) << Prompt() << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(m_dialog->LightLevelsCalibrated());
    // All three black positions from DetectDust_RepeatScan were counted, though the sheet was
    // never moved.
    EXPECT_EQ(t.m_iDustPass, 3) << ::testing::PrintToString(Boxes());
    EXPECT_GT(t.m_LineLength[kJigFocus], 0);
    EXPECT_FALSE(m_dialog->Station().LogFolder().empty());
    // Every step succeeded: no box.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"You must provide Lab values in the Ini file"});
}

// The dialog without a scanner station: the template, the settings read
// from the station's ini and what they give.
class JigDialogSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)controlstest::App();
        m_previousCaption = CCaption::GetGlobalCaptionPointer();
        CCaption::SetGlobalCaptionPointer("Jig station");
        m_program = m_root.sub("jigstation");
    }
    void TearDown() override
    {
        m_dialog.reset();
        CCaption::SetGlobalCaptionPointer(m_previousCaption);
    }
    // Builds the dialog without a scanner and never shows it, so tests of this fixture ask for
    // isHidden, which tells of an explicit hide; isVisible would be false throughout. Repeated
    // calls keep the earlier boxes and result code.
    void Make(const std::string& ini, bool element = false)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the dialog reads it.
        std::ofstream(m_program + ".ini") << ini;
        StationSeams seams;
        seams.programPath = m_program;
        m_dialog = std::make_unique<CCisFocusTestJig_Dialog>(nullptr, seams);
        m_dialog->SetHostRecords(&m_host, &m_results);
        m_dialog->SetElementMode(element);
        m_dialog->OnInitDialog();
    }
    const char* m_previousCaption = nullptr;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_scopedPrompt{m_prompt};
    qlntest::LibraryTestRoot m_root;
    std::string m_program;
    qln::worker::FocusParamRecord m_host;
    CResults_Focus m_results;
    std::unique_ptr<CJigTestDialog> m_dialog;
};

TEST_F(JigDialogSettings, TheTemplateNamesEveryControlByItsId)
{
    Make("");
    for (int id : {8000, 8001, 8002, 8003, 8004, 8005, 8006, 8007, 8008, 8009, 8010, 8011, 8012, 8013, 8015, 8016,
                   8020, 8026, 8028, 8029, 8046, 2999, 1, 2})
        EXPECT_NE(m_dialog->findChild<QWidget*>(QString::number(id)), nullptr) << id;
    auto* continueButton = m_dialog->findChild<QPushButton*>("8001");
    // Positions and sizes are template units times kJigDialogUnit, in the order left, top, width,
    // height.
    EXPECT_EQ(continueButton->geometry(), QRect(116 * kJigDialogUnit, 74 * kJigDialogUnit, 125 * kJigDialogUnit,
                                                18 * kJigDialogUnit));
    EXPECT_EQ(m_dialog->size(), QSize(353 * kJigDialogUnit, 220 * kJigDialogUnit));
    EXPECT_TRUE(m_dialog->findChild<QWidget*>("1")->isHidden());
    EXPECT_TRUE(m_dialog->findChild<QWidget*>("8012")->isHidden());
    EXPECT_TRUE(m_dialog->findChild<QWidget*>("8009")->isHidden());
    EXPECT_EQ(m_dialog->findChild<QPushButton*>("2")->text().toStdString(), "E&xit");
    EXPECT_EQ(m_dialog->ShownIcon(), jigid::kJigIcon);
    auto* icon = m_dialog->findChild<QLabel*>("2999");
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(icon->geometry(), QRect(270 * kJigDialogUnit, 72 * kJigDialogUnit, 76 * kJigDialogUnit,
                                      42 * kJigDialogUnit));
    // Each icon is a picture of its own.
    const QImage jig(CJigTestDialog::IconResource(jigid::kJigIcon));
    const QImage element(CJigTestDialog::IconResource(jigid::kElementIcon));
    // A picture that cannot be loaded gives a null image, which would differ from a good one and
    // let the last comparison pass, so both are checked first.
    ASSERT_FALSE(jig.isNull());
    ASSERT_FALSE(element.isNull());
    EXPECT_NE(jig, element);
}

TEST_F(JigDialogSettings, WithoutAGlobalCaptionTheTemplateTitleStaysAndNothingIsRead)
{
    CCaption::SetGlobalCaptionPointer(nullptr);
    // Each key here differs from the value expected below, so a dialog that did read the file
    // would be noticed: 7 positions instead of 3, dust detection on, and a box for the Lab values.
    Make("[CISFocusJigTest]\nDetectDust=1\nDetectDust_RepeatScan=7\nUseReadLabValues=0\n");
    EXPECT_EQ(m_dialog->windowTitle().toStdString(), "CIS Focus Test Jig");
    EXPECT_TRUE(m_dialog->SettingsIniPath().empty());
    EXPECT_EQ(m_dialog->Test().m_iDustRepeatScans, 3);
    // This is the value before any reading. An ini that is read but lacks the key turns the
    // detection on, as the element mode test shows.
    EXPECT_FALSE(m_dialog->Test().m_bDetectDust);
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(JigDialogSettings, ElementModeReadsOnlyItsOwnSectionAndShowsTheElementIcon)
{
    // The keys stand in the section of the other mode and all contradict the defaults, so 3, 21
    // and the two true values prove that none of them was taken over.
    Make("[CISFocusJigTest]\nDetectDust=0\nDetectDust_RepeatScan=7\nDetectDustLimit=5\nTestMTFMin=0\n", true);
    EXPECT_EQ(m_dialog->SettingsSection(), "CISElement");
    const CCisJigTest& t = m_dialog->Test();
    EXPECT_TRUE(t.m_bDetectDust);
    EXPECT_EQ(t.m_iDustRepeatScans, 3);
    EXPECT_EQ(t.m_iDetectDustLimit, 21);
    EXPECT_TRUE(t.m_bTestMTFMin);
    EXPECT_EQ(m_dialog->ShownIcon(), jigid::kElementIcon);
}

// Out-of-range and unreadable keys: a count of black positions below one
// would never judge the dust (the verdict falls in the last position).
TEST_F(JigDialogSettings, KeysOutOfTheirRangeGiveTheirDefaultsOrTheirBound)
{
    struct Case {
        const char* keys;
        // The expected number of black positions and the expected dust limit.
        int repeat, limit;
        // labBox tells whether the box about missing Lab values is expected.
        bool dust, labBox;
    };
    // Unreadable numbers give the defaults 3 and 21, while readable ones below the range are
    // raised to the bound: -4 positions become 1, a limit of -3 becomes 0. The last two rows sit
    // on either side of the mark for a missing Lab value: -9000.5 counts as missing, -8999 as
    // given.
    const Case cases[] = {
        {"DetectDust=abc\nDetectDust_RepeatScan=x\nDetectDustLimit=y\nUseReadLabValues=0\n", 3, 21, true, true},
        {"DetectDust_RepeatScan=-4\nUseReadLabValues=0\n", 1, 21, true, true},
        {"DetectDust_RepeatScan=0\nDetectDustLimit=0\nUseReadLabValues=0\n", 1, 0, true, true},
        {"DetectDustLimit=-3\nUseReadLabValues=0\n", 3, 0, true, true},
        {"White_Lab_L=95\nWhite_Lab_a=0\nWhite_Lab_b=0\nBlack_Lab_L=5\nBlack_Lab_a=0\nBlack_Lab_b=-9000.5\n", 3, 21,
         true, true},
        {"White_Lab_L=95\nWhite_Lab_a=0\nWhite_Lab_b=0\nBlack_Lab_L=5\nBlack_Lab_a=0\nBlack_Lab_b=-8999\n", 3, 21,
         true, false},
    };
    for (const Case& c : cases) {
        // Make keeps the host record, so without this the last row would still see the code left
        // by the row before it.
        m_results.m_iResult = 0;
        const size_t boxes = m_prompt.Asked().size();
        Make(std::string("[CISFocusJigTest]\n") + c.keys);
        const CCisJigTest& t = m_dialog->Test();
        EXPECT_EQ(t.m_iDustRepeatScans, c.repeat) << c.keys;
        EXPECT_EQ(t.m_iDetectDustLimit, c.limit) << c.keys;
        EXPECT_EQ(t.m_bDetectDust, c.dust) << c.keys;
        EXPECT_EQ(m_prompt.Asked().size() - boxes, c.labBox ? 1u : 0u) << c.keys;
        // With a value missing the dialog turns the use of read values off by itself, as in the
        // fifth row, where no key asks for it.
        EXPECT_EQ(t.m_bUseReadLabValues, !c.labBox) << c.keys;
        EXPECT_EQ(static_cast<uint32_t>(m_results.m_iResult), c.labBox ? ToQlnResult(kMissingLabValues) : 0u)
            << c.keys;
        // Only the last row gets here. On a scale of 0 to 1 the white reference could not pass its
        // check against 200.
        if (!c.labBox) {
            // The references as RGB of full scale 255.
            EXPECT_GT(t.m_WhiteRgb[1], 200.0);
            EXPECT_LT(t.m_BlackRgb[1], 40.0);
        }
    }
}

TEST_F(JigDialogSettings, TheElapsedTimeIsWrittenEverySecond)
{
    Make("");
    auto* elapsed = m_dialog->findChild<QLabel*>("8003");
    // The counts add up over the rows and ten ticks make a second. After 9 ticks the template's
    // text still stands; 10 give 0.01, 100 give 0.10, 590 give 0.59, 600 give 1.00, and 730 are 73
    // seconds, written as 1.13.
    const std::pair<int, const char*> ticks[] = {{9, "Elapsed: 0:00"}, {1, "Elapsed: 0.01"}, {90, "Elapsed: 0.10"},
                                                 {490, "Elapsed: 0.59"}, {10, "Elapsed: 1.00"}, {130, "Elapsed: 1.13"}};
    for (const auto& [count, text] : ticks) {
        for (int i = 0; i < count; ++i)
            m_dialog->OnElapsedTick();
        EXPECT_EQ(elapsed->text().toStdString(), text);
    }
}

}  // namespace
}  // namespace jigtest
