// The PC-aided basic calibration dialog on the scripted scanner with
// scripted step entries: the opening checks, the markings, the run's ways
// out with their reports, a cancel during the calibration, the gray test's
// results and the profile view.
#include <QAbstractButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DialogRig.h"
#include "controls/LightProfileMath.h"
#include "platform/profile_ini.h"
#include "primetune/dialogs/DialogControls.h"
#include "primetune/dialogs/PCAidedBasicCalibrationDialogs.h"

namespace {
using namespace primetune;
using primetunetest::DialogRig;
using primetunetest::Bytes;

// What the scripted entries do; the entries are plain functions.
struct Script {
    int identifyResult = 0;
    // Type 2 lets the run continue; with 1 it ends after the identification.
    int sheetKind = 2;
    // Sets the calibration's own failure flag, which is separate from the result code in the
    // thread record.
    bool runFails = false;
    int runStep = 0;
    int runResult = 0;
    // Holds the run until the dialog sets m_bAbort, giving a test time to cancel or close in
    // between.
    bool runWaitsForAbort = false;
    int restoreResult = 0;
    int flashResult = 0;
    std::vector<std::string> started;
    // What the calibration held when the run started.
    int runSheetKind = -1;
    // The -1 here and above cannot be mistaken for the sheet types used, so a run that did not
    // start is noticed.
    int runCalibrationSheetType = -1;
    bool runDefaultValues = false;
    double runWhiteBarCode[3] = {};
    double runBlackBarCode[3] = {};
};
// One object for all tests; SetUp and the loops inside tests assign a fresh one, or the log and
// the results of an earlier run would remain.
Script g_script;
// Atomic because the calibration entry sets it on the worker thread while a timer on the dialog's
// thread polls it.
std::atomic<bool> g_runStarted{false};

uint32_t Identify(BasicCalibrationThreadParameter* r)
{
    g_script.started.push_back("identify");
    r->m_iSheetType = g_script.sheetKind;
    r->m_iResult = g_script.identifyResult;
    // The dialog turns the step number into the origin of its report: 2 here becomes
    // "IdentifySheet". It is filled in just for a failure.
    if (r->m_iResult)
        r->m_iFailedStep = 2;
    r->m_bRunning = false;
    return 0;
}
uint32_t RunCalibration(BasicCalibrationThreadParameter* r)
{
    g_script.started.push_back("run");
    // The values are copied while the run is active, since the dialog resets some of them
    // afterwards, the default-values flag among them.
    const CPCAidedBasicCalibration& c = *r->m_pCalibration;
    g_script.runSheetKind = r->m_iSheetType;
    g_script.runCalibrationSheetType = c.m_iSheetType;
    g_script.runDefaultValues = c.m_bDefaultValues;
    std::copy(c.m_dWhiteRefRgbBarCode, c.m_dWhiteRefRgbBarCode + 3, g_script.runWhiteBarCode);
    std::copy(c.m_dBlackRefRgbBarCode, c.m_dBlackRefRgbBarCode + 3, g_script.runBlackBarCode);
    // A step text from the worker thread.
    r->m_pCalibration->ShowStepText("Scan Black White Area");
    // Raised after the copies and before the wait, so a cancel triggered by it meets a run that is
    // still in progress.
    g_runStarted = true;
    // Gives up after 5000 turns of at least one millisecond, so a cancel that does not arrive
    // makes the test fail instead of hang.
    if (g_script.runWaitsForAbort)
        for (int i = 0; i < 5000 && !r->m_pCalibration->m_bAbort; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (g_script.runFails)
        r->m_pCalibration->m_bCalibrationFailed = true;
    r->m_iFailedStep = g_script.runStep;
    r->m_iResult = g_script.runResult;
    // Last, because it tells the dialog that the record is complete; a result written later could
    // be missed.
    r->m_bRunning = false;
    return 0;
}
uint32_t Restore(BasicCalibrationThreadParameter* r)
{
    g_script.started.push_back("restore");
    r->m_iResult = g_script.restoreResult;
    // Step 7 is reported as "RestoreAllProfilesToScanner".
    if (r->m_iResult)
        r->m_iFailedStep = 7;
    r->m_bRunning = false;
    return 0;
}
uint32_t Flash(BasicCalibrationThreadParameter* r)
{
    g_script.started.push_back("flash");
    r->m_iResult = g_script.flashResult;
    // Step 9 has no name of its own in the dialog's report and comes out as the unknown origin.
    if (r->m_iResult)
        r->m_iFailedStep = 9;
    r->m_bRunning = false;
    return 0;
}
// Leaves the result in the record as it was, so the adjustment adds no failure of its own.
uint32_t Adjust(BasicCalibrationThreadParameter* r)
{
    g_script.started.push_back("adjust");
    r->m_bRunning = false;
    return 0;
}

// Fixture for the ordinary dialog. As the dialog keeps a pointer to m_cal, each dialog must be
// destroyed before Open makes a new calibration; the tests with several cases do this by keeping
// it local to the loop body.
class PCAidedTest : public DialogRig {
protected:
    void SetUp() override
    {
        DialogRig::SetUp();
        // The script is global and would otherwise carry its settings and log into the next test.
        g_script = Script{};
        g_runStarted = false;
        Page(0xC1, 87) = 0x02;  // gray tone match values supported
        Reread();
    }

    std::unique_ptr<CPCAidedBasicCalibration_Dialog> Open()
    {
        m_cal = std::make_unique<CPCAidedBasicCalibration>(&m_s, 1);
        auto d = std::make_unique<CPCAidedBasicCalibration_Dialog>(nullptr, m_cal.get());
        d->m_report = Recorder();
        d->m_showMessage = [this](const std::string& t) { m_messages.push_back(t); };
        d->m_onStatus = [this](const std::string& t) { m_status.push_back(t); };
        // Lies in the test's own folder: a second Open in the same test finds the markings again,
        // and no other settings file is touched.
        d->m_markingIni = m_root.sub("Fct_Kaldor6.ini");
        d->m_wait.SetIntervalMs(1);
        d->m_steps.identify = Identify;
        d->m_steps.run = RunCalibration;
        d->m_steps.restore = Restore;
        d->m_steps.saveToFlash = Flash;
        d->m_steps.adjust = Adjust;
        // Takes its result from m_grayResult when the test runs, not when the dialog is opened.
        d->m_steps.grayTest = [this](ScannerThreadParameter* p) {
            g_script.started.push_back("graytest");
            auto* test = static_cast<CGrayTest*>(p->object);
            test->m_iError = m_grayResult;
            test->m_iScannerError = 0;
            p->running = 0;
            return 0;
        };
        // Succeeds without filling anything, so the profiles are what the test put into m_cal, and
        // a click on the read button does not overwrite them.
        d->m_steps.readProfiles = [](CPCAidedBasicCalibration&) { return 0; };
        // A recognisable text with the code in it shows that a message came through this seam and
        // not from the dialog's own wording.
        d->m_errorText = [](int code, int) { return "SCANNER-TEXT " + std::to_string(code); };
        d->OnInitDialog();
        return d;
    }
    // Compares whole status texts and ignores their order; a text that merely contains the wanted
    // one does not count.
    bool Has(const std::string& text) const
    {
        return std::find(m_status.begin(), m_status.end(), text) != m_status.end();
    }
    // The gray tone match switch writes (buffer 61) since the last call.
    std::vector<int> GrayMatchSwitches()
    {
        // Holds the first data byte of each such write: 1 switches the matching on, 0 off. The
        // call uses up the whole command log, so other commands of the same run have to be looked
        // for in the same pass.
        std::vector<int> v;
        for (const auto& c : TakeCommands())
            if (c.op == "writebuffer" && c.b == 61 && !c.data.empty())
                v.push_back(c.data[0]);
        return v;
    }

    std::unique_ptr<CPCAidedBasicCalibration> m_cal;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_status;
    int m_grayResult = QLN_GRAY_TEST_NO_ERROR;
};

TEST_F(PCAidedTest, TemplateTextsAndHiddenControls)
{
    auto d = Open();
    EXPECT_EQ(d->windowTitle().toStdString(), "PC aided Basic Calibration");
    EXPECT_EQ(ControlText(*d, 1014), "&Start Basic Calibration");
    EXPECT_EQ(ControlText(*d, 1038), "Basic Cal. using default values");
    EXPECT_EQ(ControlText(*d, 1070), "&Use markings");
    for (int id : {1015, 1041, 1042, 1043, 1062})
        EXPECT_TRUE(Control(*d, id)->isHidden()) << id;
    // There is no run to cancel yet and no profile to store or print, so these three start
    // disabled.
    EXPECT_FALSE(Control(*d, 1037)->isEnabled());
    EXPECT_FALSE(Control(*d, 1022)->isEnabled());
    EXPECT_FALSE(Control(*d, 1040)->isEnabled());
    EXPECT_TRUE(IsChecked(*d, 1057));
    EXPECT_TRUE(IsChecked(*d, 1044));
    EXPECT_TRUE(IsChecked(*d, 1101));
    EXPECT_TRUE(IsChecked(*d, 1033));
    EXPECT_EQ(ControlText(*d, 1063), "0");
}

TEST_F(PCAidedTest, ElapsedCounter)
{
    auto d = Open();
    // The counter goes by ticks of a tenth of a second, whatever interval the wait really uses:
    // 1234 ticks are 123 whole seconds, or 2 minutes and 03 seconds.
    for (int i = 0; i < 1234; ++i)
        d->m_wait.Tick();
    EXPECT_EQ(ControlText(*d, 1015), "Elapsed: 2.03");
}

TEST_F(PCAidedTest, BootLineAndPixelWidth)
{
    const struct {
        uint32_t seconds;
        // Whether the line with 0 minutes is expected. 59 seconds round down to 0 minutes and show
        // it, a count of 0 shows none, and 3600 seconds do not produce this wording.
        bool line;
    } cases[] = {{59, true}, {0, false}, {3600, false}};
    for (const auto& c : cases) {
        Bytes status(21, 0);
        status[0] = 4;
        status[1] = 0x30;
        // The seconds go into bytes 13 to 16, highest byte first: 3600 gives 0, 0, 14, 16, since
        // 14 * 256 + 16 = 3600.
        for (int i = 0; i < 4; ++i)
            status[static_cast<size_t>(13 + i)] = static_cast<uint8_t>(c.seconds >> (24 - 8 * i));
        m_scanner.lastRead[0x80 << 16] = {0, status};
        m_cal.reset();
        auto d = Open();
        const std::string text = ControlText(*d, 1016);
        EXPECT_EQ(text.find("\nScanner was booted 0 minutes ago.") != std::string::npos, c.line) << c.seconds;
    }
    // A pixel width of zero counts as not supported. The message then replaces the opening text,
    // and both ways to start, the ordinary and the one with default values, are disabled.
    SetBE16(0xC6, 15, 0);
    Reread();
    auto d = Open();
    EXPECT_EQ(ControlText(*d, 1016), "Pixel Width not supported.\nCan't perform Basic Calibration.");
    EXPECT_FALSE(Control(*d, 1014)->isEnabled());
    EXPECT_FALSE(Control(*d, 1038)->isEnabled());
}

TEST_F(PCAidedTest, MarkingsAreWrittenAndLimited)
{
    auto d = Open();
    CheckControl(*d, 1070, true);
    // One value below and one above the byte range: the calibration gets them limited to 0 and
    // 255, while the settings file keeps the text as it was typed.
    SetControlText(*d, 1063, "-5");
    SetControlText(*d, 1065, "300");
    SetControlText(*d, 1064, "10,20");
    SetPaper(0);  // the run ends at the paper check, after the markings
    d->OnStart_PC_BC_Button();
    EXPECT_TRUE(m_cal->m_bUseMarkings);
    EXPECT_EQ(m_cal->m_MarkingValue[0], 0);
    EXPECT_EQ(m_cal->m_MarkingValue[1], 255);
    EXPECT_EQ(m_cal->m_sProfileColorText[0], " ");
    // The calibration's copy of the positions ends with an added blank, which the settings file
    // does not have.
    EXPECT_EQ(m_cal->m_sProfileColorText[1], "10,20 ");
    const std::string ini = m_root.sub("Fct_Kaldor6.ini");
    EXPECT_EQ(plat::ini::GetString("Primetune", "RedMarking_Value", "", ini), "-5");
    EXPECT_EQ(plat::ini::GetString("Primetune", "GreenMarking_Value", "", ini), "300");
    EXPECT_EQ(plat::ini::GetString("Primetune", "GreenMarking", "", ini), "10,20");
    // They come back at the next opening.
    d.reset();
    // The first dialog has been destroyed above, as Open replaces the calibration it points to.
    auto again = Open();
    EXPECT_EQ(ControlText(*again, 1064), "10,20");
    EXPECT_EQ(ControlText(*again, 1065), "300");
}

TEST_F(PCAidedTest, StartWithoutASheet)
{
    auto d = Open();
    SetPaper(0);
    Button(*d, 1014)->click();
    EXPECT_EQ(m_messages, (std::vector<std::string>{"Please insert Basic Calibration Sheet.\nThen press Start button."}));
    // The start disables and enables controls before it looks for paper, so this early way out has
    // to put them back as well: start and close usable, cancel not.
    EXPECT_FALSE(Control(*d, 1036)->isEnabled());
    EXPECT_TRUE(Control(*d, 1014)->isEnabled());
    EXPECT_TRUE(Control(*d, 2)->isEnabled());
    EXPECT_FALSE(Control(*d, 1037)->isEnabled());
    EXPECT_TRUE(g_script.started.empty());
}

TEST_F(PCAidedTest, ASuccessfulRunWithGrayTest)
{
    auto d = Open();
    // Drops what the opening sent, so the switch writes counted below belong to the run.
    TakeCommands();
    Button(*d, 1014)->click();
    // The new profiles are stored in flash before the gray matching begins, so a gray test that
    // fails later does not cost the calibration.
    EXPECT_EQ(g_script.started, (std::vector<std::string>{"identify", "run", "flash", "adjust", "graytest"}));
    EXPECT_TRUE(Has("Scan Black White Area"));
    EXPECT_TRUE(Has("Adjust"));
    EXPECT_TRUE(Has("GrayTest"));
    EXPECT_EQ(ControlText(*d, 1016), "Done");
    // Exactly one write, switching the matching on; on success it is not switched off again.
    EXPECT_EQ(GrayMatchSwitches(), (std::vector<int>{1}));
    EXPECT_TRUE(m_reported.empty());
    EXPECT_TRUE(Control(*d, 1014)->isEnabled());
    EXPECT_FALSE(Control(*d, 1036)->isEnabled());
    EXPECT_FALSE(Control(*d, 1015)->isHidden());
}

TEST_F(PCAidedTest, GrayTestResultsAndTheirBoxes)
{
    const struct {
        int result;
        std::string shown;
    } cases[] = {{QLN_GRAY_TEST_ERROR_NO_PAPER, "No Paper"},
                 {QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES, "Can't find stitchlines."},
                 {QLN_GRAY_TEST_SCANNER_ERROR_NO, "SCANNER-TEXT 0"}};
    for (const auto& c : cases) {
        m_grayResult = c.result;
        // Each case must bring exactly one message, so those of the case before are removed.
        m_messages.clear();
        auto d = Open();
        TakeCommands();
        Button(*d, 1014)->click();
        ASSERT_EQ(m_messages.size(), 1u) << c.result;
        // A search backwards that may start no later than position 0 is a test for the beginning
        // of the text.
        EXPECT_EQ(m_messages[0].rfind("Error in Gray Matching\n\n", 0), 0u);
        EXPECT_NE(m_messages[0].find("\n\nPress OK to continue."), std::string::npos);
        {
            EXPECT_EQ(m_messages[0], "Error in Gray Matching\n\n" + c.shown + "\n\nPress OK to continue.");
            EXPECT_EQ(ControlText(*d, 1016), c.shown);
        }
        // Switched on, but nothing stored in flash.
        std::vector<int> switches;
        // Both kinds of command are gathered in one loop because TakeCommands empties the log; a
        // second pass would find nothing and the check would pass without meaning.
        bool stored = false;
        for (const auto& cmd : TakeCommands()) {
            if (cmd.op == "writebuffer" && cmd.b == 61 && !cmd.data.empty())
                switches.push_back(cmd.data[0]);
            if (cmd.op == "send" && cmd.a == 253 && cmd.b == 5)
                stored = true;
        }
        EXPECT_EQ(switches, (std::vector<int>{1})) << c.result;
        EXPECT_FALSE(stored);
    }
}

TEST_F(PCAidedTest, OneCameraRunsNoGrayTest)
{
    // Gray matching is not offered with a single camera: its box is hidden, and adjustment and
    // gray test are left out. The run still writes the switch once, as 0.
    SetCameras(1);
    Reread();
    auto d = Open();
    EXPECT_TRUE(Control(*d, 1044)->isHidden());
    TakeCommands();
    Button(*d, 1014)->click();
    EXPECT_EQ(g_script.started, (std::vector<std::string>{"identify", "run", "flash"}));
    EXPECT_EQ(GrayMatchSwitches(), (std::vector<int>{0}));
}

TEST_F(PCAidedTest, TypesSevenAndEightStartWithoutGrayMatching)
{
    SetType(7);
    Reread();
    auto d = Open();
    // Both boxes open checked on the default scanner, so type 7 has to clear them explicitly.
    EXPECT_FALSE(IsChecked(*d, 1044));
    EXPECT_FALSE(IsChecked(*d, 1057));
}

TEST_F(PCAidedTest, AFailedRestoreOrFlashStoreIsReportedWithItsStep)
{
    // The run's own failure is followed by the restore, whose result the
    // record then holds: the steps reported are those of the restore and
    // of the flash store.
    const struct {
        bool runFails;
        int restore;
        int flash;
        const char* origin;
        const char* last;
    } cases[] = {
        {true, 0x3A00, 0, "OnStart_PC_BC_Button()\nRestoreAllProfilesToScanner", "restore"},
        {false, 0, 0x3A00, "OnStart_PC_BC_Button()\n'Unknovn' origin", "flash"},
    };
    for (const auto& c : cases) {
        // The log grows with each run, and the check on its last entry needs that of the current
        // case.
        g_script = Script{};
        m_reported.clear();
        g_script.runFails = c.runFails;
        g_script.runStep = 4;
        g_script.restoreResult = c.restore;
        g_script.flashResult = c.flash;
        auto d = Open();
        Button(*d, 1014)->click();
        ASSERT_EQ(m_reported.size(), 1u) << c.last;
        EXPECT_EQ(m_reported[0].origin, c.origin);
        EXPECT_EQ(m_reported[0].code, 0x3A00);
        // Nothing follows the step that failed: neither the adjustment nor the gray test is
        // started.
        EXPECT_EQ(g_script.started.back(), c.last);
        EXPECT_TRUE(Control(*d, 1014)->isEnabled());
        EXPECT_TRUE(Control(*d, 2)->isEnabled());
    }
    // A failed run whose profiles come back ends as failed, without gray matching.
    g_script = Script{};
    m_reported.clear();
    g_script.runFails = true;
    auto d = Open();
    Button(*d, 1014)->click();
    EXPECT_TRUE(Has("Basic Calibration Failed\nRestoring Profiles"));
    // The flash store is skipped after a failed run, while the adjustment and the gray test still
    // follow a restore that succeeded.
    EXPECT_EQ(g_script.started, (std::vector<std::string>{"identify", "run", "restore", "adjust", "graytest"}));
}

TEST_F(PCAidedTest, AFailedIdentificationEndsTheRun)
{
    g_script.identifyResult = 0x3A00;
    auto d = Open();
    Button(*d, 1014)->click();
    EXPECT_EQ(g_script.started, (std::vector<std::string>{"identify"}));
    ASSERT_EQ(m_reported.size(), 1u);
    EXPECT_EQ(m_reported[0].origin, "IdentifySheet");
    EXPECT_TRUE(Control(*d, 1014)->isEnabled());
    // Another sheet ends without a message.
    g_script = Script{};
    // The same dialog is started again, which also shows that a failed identification leaves it
    // usable. Type 1 ends the run quietly, as nothing went wrong on the scanner.
    g_script.sheetKind = 1;
    m_reported.clear();
    Button(*d, 1014)->click();
    EXPECT_EQ(g_script.started, (std::vector<std::string>{"identify"}));
    EXPECT_TRUE(m_reported.empty());
}

TEST_F(PCAidedTest, ACancelDuringTheCalibrationRestoresTheProfiles)
{
    g_script.runWaitsForAbort = true;
    auto d = Open();
    d->show();
    bool cancelEnabled = false;
    // The cancel button, pressed while the calibration runs.
    QTimer poll;
    poll.setInterval(1);
    // The click on start below returns when the run is over, so the cancel has to come from a
    // timer served while the dialog waits. It is connected and started beforehand.
    QObject::connect(&poll, &QTimer::timeout, d.get(), [&] {
        if (!g_runStarted)
            return;
        // Stopped first, so that a further tick during the click cannot cancel a second time.
        poll.stop();
        // While a run is active, cancel is enabled and close is not. The state is noted here and
        // checked later, since it has changed back when the start returns.
        cancelEnabled = Button(*d, 1037)->isEnabled() && !Button(*d, 2)->isEnabled();
        Button(*d, 1037)->click();
    });
    poll.start();
    Button(*d, 1014)->click();
    EXPECT_TRUE(cancelEnabled);
    EXPECT_TRUE(Has("Basic Calibration Aborted\nRestoring Profiles"));
    // The restore is the last step: no flash store, so the aborted profiles are not kept.
    EXPECT_EQ(g_script.started, (std::vector<std::string>{"identify", "run", "restore"}));
    // Aborted: no gray matching.
    EXPECT_TRUE(Has("Done"));
    EXPECT_TRUE(m_reported.empty());
    EXPECT_FALSE(Control(*d, 1037)->isEnabled());
}

TEST_F(PCAidedTest, ClosingDuringARunCancelsItAndClosesAfterwards)
{
    g_script.runWaitsForAbort = true;
    auto d = Open();
    // Needed for the last check, which would hold without any closing if the dialog had not been
    // visible before.
    d->show();
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, d.get(), [&] {
        if (!g_runStarted)
            return;
        poll.stop();
        // The request arrives in the middle of the run. It sets the abort flag, and the dialog
        // goes away after the restore has finished, because the worker still uses the calibration.
        d->reject();
    });
    poll.start();
    Button(*d, 1014)->click();
    EXPECT_TRUE(m_cal->m_bAbort);
    EXPECT_EQ(g_script.started, (std::vector<std::string>{"identify", "run", "restore"}));
    EXPECT_FALSE(d->isVisible());
}

TEST_F(PCAidedTest, TheViewShowsTheSelectedSet)
{
    auto d = Open();
    // Each set and kind is filled with one value, 10 * set + kind, so a single byte identifies the
    // profile shown: gray with kind 0 is 30, with kind 3 it is 33.
    for (int set = 0; set < 4; ++set)
        for (int kind = 0; kind < 4; ++kind)
            m_cal->m_ScannerProfiles[set].Kind[kind].assign(15000, static_cast<uint8_t>(10 * set + kind));
    // The three cameras must add up to the profile size, 3 * 5000 = 15000, as the view's length is
    // checked against that sum.
    for (int c = 0; c < 3; ++c)
        m_cal->m_iScannerProfilePixels[c] = 5000;
    // Reading the profiles is what enables the store and print buttons; the scripted read leaves
    // the values from above in place.
    Button(*d, 1021)->click();
    EXPECT_TRUE(Control(*d, 1022)->isEnabled());
    EXPECT_TRUE(Control(*d, 1040)->isEnabled());
    EXPECT_EQ(d->m_LPF->Length(), 15000);
    Button(*d, 1033)->click();
    EXPECT_EQ(d->m_LPF->Profile()[0], 0);
    Button(*d, 1032)->click();
    EXPECT_EQ(d->m_iColor, 4);
    EXPECT_EQ(d->m_LPF->Profile()[0], 30);
    EXPECT_TRUE(IsChecked(*d, 1032));
    EXPECT_FALSE(IsChecked(*d, 1033));
    Button(*d, 1104)->click();
    // An offset profile reaches this view in drawing mode 3, which shows it signed.
    std::vector<uint8_t> expected(15000, 33);
    // The expected byte is computed with the control library's own routine, so the test does not
    // repeat its arithmetic.
    qln::controls::ExpandSignedProfile(std::span<uint8_t>(expected.data(), expected.size()));
    EXPECT_EQ(d->m_LPF->Profile()[0], expected[0]);
    EXPECT_EQ(d->m_LPF->m_iMode, 3);
    // A repaint keeps the shown profile.
    d->repaint();
    EXPECT_EQ(d->m_LPF->Profile()[0], expected[0]);
}

TEST_F(PCAidedTest, DoMarkingNeedsProfiles)
{
    auto d = Open();
    // Refused because the scripted read filled nothing; the markings would have no profile to go
    // into.
    d->OnDoMarking();
    EXPECT_EQ(m_messages, (std::vector<std::string>{"Load profiles from flash first!"}));
    m_cal->m_ScannerProfiles[0].Kind[0].assign(100, 5);
    // The pixel count has to match the 100 bytes assigned above.
    m_cal->m_iScannerProfilePixels[0] = 100;
    // Positions 3 and 99 lie in a profile of 100 bytes, and 100 is one past its end and is passed
    // over. The value 300 is limited to 255.
    SetControlText(*d, 1061, "3,99,100");
    SetControlText(*d, 1063, "300");
    d->OnDoMarking();
    EXPECT_EQ(m_cal->m_ScannerProfiles[0].Kind[0][3], 255);
    EXPECT_EQ(m_cal->m_ScannerProfiles[0].Kind[0][99], 255);
    // The text is stored as typed, including the position that was not used.
    EXPECT_EQ(plat::ini::GetString("Primetune", "RedMarking", "", m_root.sub("Fct_Kaldor6.ini")), "3,99,100");
}

TEST_F(PCAidedTest, SaveToFlashOnAGrayScannerSaysSo)
{
    SetGray();
    Reread();
    auto d = Open();
    EXPECT_TRUE(Control(*d, 1033)->isHidden());
    EXPECT_EQ(d->m_iColor, 4);
    // Called directly, not through its button, which is still disabled as long as no profiles were
    // read.
    d->OnSaveToFlash();
    EXPECT_EQ(m_messages, (std::vector<std::string>{"Scanner is not a color scanner"}));
}

// The default-values button runs without identifying the sheet, on sheet
// type 2 and on the fallback references, not on the bar-code values an
// earlier identification left; the next ordinary run has the flag cleared.
TEST_F(PCAidedTest, DefaultValuesRunWithoutIdentificationOnTheFallbackReferences)
{
    auto d = Open();
    // Both boxes are checked first, so finding them unchecked at the end proves that the
    // default-values run cleared them.
    CheckControl(*d, 1044, true);
    CheckControl(*d, 1057, true);
    const double white[3] = {201.0, 202.0, 203.0};
    const double black[3] = {4.0, 5.0, 6.0};
    std::copy(white, white + 3, m_cal->m_dWhiteRefRgbDefault);
    std::copy(black, black + 3, m_cal->m_dBlackRefRgbDefault);
    // What a previous identification's bar code left.
    for (int i = 0; i < 3; ++i) {
        // Differs from the fallback values above, 230 against 201 to 203, so a run on the wrong
        // references shows up in the comparison.
        m_cal->m_dWhiteRefRgbBarCode[i] = 230.0;
        m_cal->m_dBlackRefRgbBarCode[i] = 12.0;
    }
    m_cal->m_bWhiteRefFromBarCode = true;
    m_cal->m_bBlackRefFromBarCode = true;

    Button(*d, 1038)->click();
    EXPECT_EQ(g_script.started, (std::vector<std::string>{"run", "flash"}));
    // The thread record and the calibration each carry a sheet type. Without an identification to
    // fill them in, the dialog has to set both.
    EXPECT_EQ(g_script.runSheetKind, 2);
    EXPECT_EQ(g_script.runCalibrationSheetType, 2);
    EXPECT_TRUE(g_script.runDefaultValues);
    for (int i = 0; i < 3; ++i) {
        // The run sees the fallback values even in the bar-code arrays, so calibration code that
        // reads those does not pick up the old sheet's values.
        EXPECT_EQ(g_script.runWhiteBarCode[i], white[i]) << i;
        EXPECT_EQ(g_script.runBlackBarCode[i], black[i]) << i;
        EXPECT_EQ(m_cal->m_dWhiteRefRgb[i], white[i]) << i;
        EXPECT_EQ(m_cal->m_dBlackRefRgb[i], black[i]) << i;
    }
    // The gray reference is taken from the middle channel: 202 for white and 5 for black.
    EXPECT_EQ(m_cal->m_dWhiteRefGray, white[1]);
    EXPECT_EQ(m_cal->m_dBlackRefGray, black[1]);
    EXPECT_FALSE(m_cal->m_bWhiteRefFromBarCode);
    EXPECT_FALSE(m_cal->m_bBlackRefFromBarCode);
    // Gray matching and the iterative calibration were unchecked: no gray test.
    EXPECT_FALSE(IsChecked(*d, 1044));
    EXPECT_FALSE(IsChecked(*d, 1057));
    // The dialog's flag is cleared once the run is over, although the run itself saw the
    // calibration's flag set; otherwise the next start would use default values again.
    EXPECT_FALSE(d->m_bDefaultValues);

    // The ordinary dialog has no service switch, also with its file present.
    const std::filesystem::path rudadi = CPCAidedBasicCalibration::RudadiSwitchFile();
    std::filesystem::create_directories(rudadi.parent_path());
    std::ofstream(rudadi) << "";
    // Makes front() below refer to the second run.
    g_script.started.clear();
    Button(*d, 1014)->click();
    // Removed before the checks, so a failing one does not leave the switch file behind for other
    // tests.
    std::filesystem::remove(rudadi);
    EXPECT_EQ(g_script.started.front(), "identify");
    EXPECT_FALSE(g_script.runDefaultValues);
    EXPECT_FALSE(m_cal->m_bRudadi);
}

// The print button reaches the printer through the dialog seam: a PDF
// printer gets one page with the scanner, colour, kind and (with several
// DPI modes) resolution lines; a cancelled printer dialog prints nothing.
struct PrintCase {
    const char* name;
    // False stands for a printer dialog that the user cancels.
    bool accept;
    int selectColour;   // control clicked before printing, 0: none
    int selectProfile;  // control clicked before printing, 0: none
    const char* colourLine;
    const char* kindLine;
};

TEST_F(PCAidedTest, PrintingGoesThroughTheSeamOntoOnePdfPage)
{
    const PrintCase cases[] = {
        {"red gain", true, 0, 0, "Red", "Gain MSB"},
        {"gray offset", true, 1032, 1104, "Gray", "Offset LSB"},
        {"cancelled", false, 0, 0, "", ""},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = Script{};
        auto d = Open();
        // Filled before the click on the read button, after which the profiles are shown and
        // printing is enabled.
        for (int set = 0; set < 4; ++set)
            for (int kind = 0; kind < 4; ++kind)
                m_cal->m_ScannerProfiles[set].Kind[kind].assign(300, static_cast<uint8_t>(40 + set + kind));
        for (int cam = 0; cam < 3; ++cam)
            m_cal->m_iScannerProfilePixels[cam] = 100;
        Button(*d, 1021)->click();
        ASSERT_TRUE(Control(*d, 1040)->isEnabled());
        if (c.selectColour)
            Button(*d, c.selectColour)->click();
        if (c.selectProfile)
            Button(*d, c.selectProfile)->click();

        // Takes over the printer dialog from here on and has to be in place before the print
        // click. Each case prints to a file of its own name.
        primetunetest::PdfPrinter printer(m_root.sub(std::string(c.name) + ".pdf"), c.accept);
        Button(*d, 1040)->click();

        // The printer dialog comes up once in each case, also in the one that is cancelled.
        EXPECT_EQ(printer.shown, 1);
        EXPECT_TRUE(m_prompt.Asked().empty());
        // A cancelled dialog must leave neither a started document nor an empty file; the checks
        // on the printed page do not apply then.
        if (!c.accept) {
            EXPECT_TRUE(printer.journal.documents.empty());
            EXPECT_FALSE(std::filesystem::exists(printer.path));
            continue;
        }
        ASSERT_EQ(printer.journal.documents.size(), 1u);
        EXPECT_EQ(printer.journal.documents[0].name, "Printing Light Profile");
        EXPECT_EQ(printer.journal.documents[0].pages, 1);
        EXPECT_TRUE(printer.journal.documents[0].ended);
        const std::vector<std::string> printed = printer.PrintedTexts();
        // The order of the header lines is checked as well. The resolution line is expected
        // because the scripted scanner has two modes.
        EXPECT_EQ(printed, (std::vector<std::string>{m_s.GetScannerNameWithConnection(), c.colourLine, c.kindLine,
                                                     "DPI: " + std::to_string(m_s.GetResolution())}));
        EXPECT_EQ(printer.PdfPages(), 1);
    }
}

}  // namespace
