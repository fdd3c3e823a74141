// "30. Calibrate ATAC" on the emulated ATAC station, offscreen, through the
// item and its dialog as the plug-in carries them: the lid check, the test
// mode, the dialog's poll once a tick until the station reports completion
// (its values are the truth), the verdict, the factory repeat with its pause,
// "&Do Test", and the graph and symbol controls' pixels.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include <fstream>
#include <sstream>

#include "EmulatorStationTest.h"
#include "ThicksetTestApp.h"
#include "controls/SymbolControl.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "measure/KeyboardStatus.h"
#include "operator/OperatorPrompt.h"
#include "thickset/AtacControl.h"
#include "thickset/CalibrateAtac.h"

namespace {

using namespace thicksettest;
using thickset::CATAC_Control;
using thickset::CCal_ATAC_Test;
using thickset::CCalibrate_ATAC_Dialog;

constexpr uint8_t kSendDiagnostic = 0x1D;
constexpr uint8_t kRead = 0x28;
// Compared with the third command byte to tell a status read from other reads.
constexpr uint8_t kStatusType = 0x80;

const QColor kBlue(0, 0, 255), kGreen(0, 255, 0), kRed(255, 0, 0);

// A prompt that answers OK or Cancel and can act on each question.
class LidPrompt : public qln::op::OperatorPrompt {
public:
    // Receives the number of the question, counted from 1 because the prompt is stored before the
    // call. A test can thus change the station at a chosen question.
    std::function<qln::op::Answer(int)> answer = [](int) { return qln::op::Answer::Ok; };
    std::vector<qln::op::Prompt> asked;
    qln::op::Answer Ask(const qln::op::Prompt& prompt) override
    {
        asked.push_back(prompt);
        return answer(static_cast<int>(asked.size()));
    }
};

// Supplies a started station, a temporary program folder and a scripted operator. A test calls
// Open, sets up a WhileShown watcher and then calls RunItem, which blocks until the dialog closes.
class ThicksetOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)App();
        ShowErrorTextBoxes(false);
        // Ticks come every 10 ms, yet the dialog still counts each as one second, so the times the
        // tests expect are tick counts.
        CCalibrate_ATAC_Dialog::SetTickIntervalForTesting(10);
        std::filesystem::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        // The tick interval and the program folder are process-wide, so they are put back for
        // tests that run later in the same program.
        CCalibrate_ATAC_Dialog::SetTickIntervalForTesting(1000);
        EmulatorStationTest::TearDown();
    }
    // The adjustment runs after the defaults and can override them, such as the three polls until
    // completion. Callers wrap this in ASSERT_NO_FATAL_FAILURE because a failed ASSERT leaves just
    // this function.
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-ATAC", "ATC000000001", [&](qlnemu::ScannerSettings& s) {
            s.status.warmUpSeconds = 0;
            s.atac.pollsUntilDone = 3;
            if (adjust) adjust(s);
        }));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("thickset.log"));
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        // Commands sent while connecting are dropped, so the counts in the tests cover what the
        // item itself sends.
        m_emulator->ClearCommandLog();
    }
    // It is the file's presence that makes the dialog show the repeat controls, so this must run
    // before the item does. The temporary stream closes the file at the end of the statement.
    void Factory() { std::ofstream(m_program + "/" + kFactoryTestIniName) << "[Miscellaneous]\n"; }
    // An empty note matches any command with the opcode; otherwise the note must match exactly.
    size_t Count(uint8_t opcode, const std::string& note = "") const
    {
        size_t n = 0;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == opcode && (note.empty() || e.note == note)) ++n;
        return n;
    }
    std::string Log() const
    {
        std::ifstream in(m_root.sub("thickset.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Goes through Run rather than the dialog, so the lid check, entry, exit and "&Do Test" loop
    // are all exercised.
    QlnResult RunItem()
    {
        CCal_ATAC_Test item;
        return item.Run(m_s.GetHandle());
    }

    std::string m_program = m_root.sub("program");
    // Declared before the scoped object that refers to it, so it is constructed first and
    // destroyed last.
    LidPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_usePrompt{m_prompt};
};

// Looks for an exact colour match, which antialiased strokes may not give. Bounds are inclusive
// and a negative bottom or right means the image's last row or column; passing the same row twice
// searches that single row.
bool HasColour(const QImage& image, const QColor& colour, int top = 0, int bottom = -1, int left = 0, int right = -1)
{
    if (bottom < 0) bottom = image.height() - 1;
    if (right < 0) right = image.width() - 1;
    for (int y = std::max(top, 0); y <= std::min(bottom, image.height() - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, image.width() - 1); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

// Exits once the verdict shows; keeps what the dialog showed then.
struct Finished {
    QString verdict, up, down, running;
    bool exitEnabled = false, doTestEnabled = false, repeatShown = false;
    QImage graph;
};
// The caller's struct is filled by reference and must live as long as the watcher. Everything is
// copied before Exit is clicked, since the dialog belongs to the run that then ends.
std::unique_ptr<WhileShown> ExitWhenDone(Finished& seen)
{
    return std::make_unique<WhileShown>([&seen](QDialog& d) {
        // The verdict alone is not enough: Completed sets it and then handles messages before it
        // enables "&Do Test". Waiting for both makes sure the completion has finished.
        if (TextOf(d, "1004").isEmpty() || !ButtonOf(d, "1011")->isEnabled()) return false;
        seen.verdict = TextOf(d, "1004");
        seen.up = TextOf(d, "1000");
        seen.down = TextOf(d, "1001");
        seen.running = TextOf(d, "1002");
        seen.exitEnabled = ButtonOf(d, "2")->isEnabled();
        seen.doTestEnabled = ButtonOf(d, "1011")->isEnabled();
        seen.repeatShown = d.findChild<QCheckBox*>("1005")->isVisibleTo(&d);
        seen.graph = d.findChild<QWidget*>("1003")->grab().toImage();
        ButtonOf(d, "2")->click();
        return true;
    });
}

TEST_F(ThicksetOnEmulator, ACompletedRunShowsLogsAndJudgesTheStationsValuesAndLeavesTheTestMode)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    Finished seen;
    auto exit = ExitWhenDone(seen);
    EXPECT_EQ(RunItem(), 0u);
    ASSERT_TRUE(exit->Finished());
    EXPECT_EQ(seen.verdict, "Succeeded.");
    EXPECT_EQ(seen.up, "Up\n120\n121\n122\n123\n124\n125\n126\n127\n128\n129\n130\n");
    EXPECT_EQ(seen.down, "Down\n100\n101\n102\n103\n104\n105\n106\n107\n108\n109\n110\n");
    // One tick makes one poll and adds one to the counter, so completion at the third poll reads
    // as three seconds.
    EXPECT_EQ(seen.running, "Test Done : 0.03") << "completion at the third poll";
    EXPECT_TRUE(seen.exitEnabled);
    EXPECT_TRUE(seen.doTestEnabled);
    EXPECT_FALSE(seen.repeatShown) << "no repeat outside the factory";
    EXPECT_FALSE(HasColour(seen.graph, kRed));
    EXPECT_TRUE(m_prompt.asked.empty()) << "the lid was closed";
    const auto state = m_emulator->GetStationState(0);
    EXPECT_EQ(state.diagnosticTestEntries, 1u);
    EXPECT_EQ(state.diagnosticTest, 0u) << "out of the test mode after Exit";
    const std::string log = Log();
    EXPECT_NE(log.find("30. Calibrate ATAC"), std::string::npos);
    // The log writes each line break as the platform's line end.
    const size_t up = log.find("\tUp"), down = log.find("\tDown");
    ASSERT_NE(up, std::string::npos);
    ASSERT_NE(down, std::string::npos);
    // The searches start at each heading, so this checks that the values follow their own heading
    // in ascending order and that the Up block ends before the Down block.
    EXPECT_LT(log.find("120", up), log.find("130", up));
    EXPECT_LT(log.find("130", up), down);
    EXPECT_LT(log.find("100", down), log.find("110", down));
}

TEST_F(ThicksetOnEmulator, TheLidClosedAfterTwoOkPressesIsReadThreeTimesThenTheTestModeEnteredOnce)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // The original paper state is kept because restoring it is how the prompt closes the lid.
    const auto before = m_emulator->GetStationState(0);
    m_emulator->SetPaper(0, thickset::kLidOpenStatus, before.position);
    m_prompt.answer = [&](int n) {
        // The first OK leaves the lid open and the second closes it. The item therefore reads
        // open, open, closed: three reads and two questions.
        if (n == 2) m_emulator->SetPaper(0, before.paper, before.position);
        return qln::op::Answer::Ok;
    };
    Finished seen;
    auto exit = ExitWhenDone(seen);
    EXPECT_EQ(RunItem(), 0u);
    ASSERT_EQ(m_prompt.asked.size(), 2u);
    EXPECT_EQ(m_prompt.asked[0].text, "Please close ATAC lid.\nThen press 'OK'");
    EXPECT_EQ(m_prompt.asked[0].caption, "Calibrate ATAC");
    EXPECT_EQ(m_prompt.asked[0].buttons, qln::op::Buttons::OkCancel);
    size_t statusReads = 0;
    for (const auto& e : m_emulator->CommandLog()) {
        if (e.kind != qlnemu::LogKind::Command) continue;
        // Stops at the entry into the test mode, so that status reads made later are not counted
        // as part of the lid check.
        if (e.opcode() == kSendDiagnostic) break;
        if (e.opcode() == kRead && e.cdb[2] == kStatusType) ++statusReads;
    }
    EXPECT_EQ(statusReads, 3u);
    EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTestEntries, 1u);
}

TEST_F(ThicksetOnEmulator, CancelAtTheLidEndsWithTheUserCancelCodeWithoutTheTestMode)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    m_emulator->SetPaper(0, thickset::kLidOpenStatus, 0);
    m_prompt.answer = [](int) { return qln::op::Answer::Cancel; };
    EXPECT_EQ(RunItem(), 0x80370078u);
    // Ties the literal to the item's cancel number: 120 is 0x78, the low byte of the code.
    EXPECT_EQ(ToQlnResult(120), 0x80370078u);
    EXPECT_EQ(Count(kSendDiagnostic), 0u);
}

TEST_F(ThicksetOnEmulator, FirmwareWithoutTheTestGetsItsMessageAndNeitherDialogNorExit)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.atac.unsupported = true; }));
    bool dialogShown = false;
    // The assignment is also the return value, so the watcher finishes at the first dialog it
    // sees. None is expected, which leaves the flag false.
    WhileShown watch([&](QDialog&) { return dialogShown = true; });
    EXPECT_EQ(RunItem(), 0u);
    ASSERT_EQ(m_prompt.asked.size(), 1u);
    EXPECT_EQ(m_prompt.asked[0].text, "The firmware does not support this test.\nTry a newer firmware.");
    EXPECT_FALSE(dialogShown);
    // A refused entry returns from the item before its ExitTest call, so the count stays at one.
    EXPECT_EQ(Count(kSendDiagnostic), 1u) << "only the refused entry, no exit command";
}

TEST_F(ThicksetOnEmulator, DoTestPressedThreeTimesRunsTheWholeItemFourTimes)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    int presses = 0;
    WhileShown press([&](QDialog& d) {
        // Each run's dialog may sit where the last one did: the station's
        // count of entries tells the runs apart.
        const auto entries = m_emulator->GetStationState(0).diagnosticTestEntries;
        // Run number presses + 1 must have entered the test mode and finished. After the first
        // click presses is 1, so nothing more happens until the station has counted a second
        // entry, and the closing dialog cannot be clicked twice.
        if (!ButtonOf(d, "1011")->isEnabled() || entries != static_cast<uint32_t>(presses) + 1) return false;
        // The increment happens on the last pass too: three clicks on "&Do Test" and one on Exit
        // leave presses at 4.
        if (presses++ < 3) {
            ButtonOf(d, "1011")->click();
            return false;  // the next run's dialog is another one
        }
        ButtonOf(d, "2")->click();
        return true;
    });
    EXPECT_EQ(RunItem(), 0u);
    EXPECT_TRUE(press.Finished());
    EXPECT_EQ(presses, 4);
    EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTestEntries, 4u);
    // Each run leaves the test mode at completion and again after its dialog.
    EXPECT_EQ(Count(kSendDiagnostic, "diagnostic 0: 00 00 00 01 00"), 8u);
    EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, 0u);
}

TEST_F(ThicksetOnEmulator, FactoryRepeatWithStopOnErrorLogsThreeLinesAndDoesNotRepeatAFailedRun)
{
    Factory();
    // One Down value of 190 is above the limit of 184 and is enough to fail the run.
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.atac.down[3] = 190; }));
    ASSERT_TRUE(IsFactoryTestIniPresent());
    bool checked = false;
    Finished seen;
    WhileShown act([&](QDialog& d) {
        // Done on the first look at the dialog, because Completed reads the boxes at the third
        // poll. The preset "60" is checked before anything is touched.
        if (!checked) {
            EXPECT_EQ(d.findChild<QLineEdit*>("1007")->text(), "60");
            d.findChild<QCheckBox*>("1005")->setChecked(true);
            d.findChild<QCheckBox*>("1006")->setChecked(true);
            checked = true;
        }
        if (TextOf(d, "1004").isEmpty() || !ButtonOf(d, "1011")->isEnabled()) return false;
        seen.verdict = TextOf(d, "1004");
        seen.graph = d.findChild<QWidget*>("1003")->grab().toImage();
        EXPECT_TRUE(ButtonOf(d, "2")->isEnabled());
        EXPECT_TRUE(ButtonOf(d, "1011")->isEnabled());
        // With no repeat to come, the dialog locks the repeat controls; another run has to start
        // from "&Do Test".
        EXPECT_FALSE(d.findChild<QCheckBox*>("1005")->isEnabled());
        ButtonOf(d, "2")->click();
        return true;
    });
    EXPECT_EQ(RunItem(), 0u);
    ASSERT_TRUE(act.Finished());
    EXPECT_EQ(seen.verdict, "Failed.");
    EXPECT_TRUE(HasColour(seen.graph, kRed)) << "the limit lines carry the red marks";
    const std::string log = Log();
    const size_t repeat = log.find("Repeat Calib ATAC"), stop = log.find("Stop On Error"),
                 error = log.find("Error Calib ATAC");
    // Checking the last position is sufficient: a missing earlier line gives npos, the largest
    // value, and one of the comparisons below then fails.
    ASSERT_NE(error, std::string::npos);
    EXPECT_LT(repeat, stop);
    EXPECT_LT(stop, error);
    EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTestEntries, 1u) << "no repeat";
}

TEST_F(ThicksetOnEmulator, FactoryRepeatWithoutStopRepeatsAFailedRunAfterThePause)
{
    Factory();
    // 200 exceeds the limit of 184, so the run fails, and with Stop on error left unticked it must
    // still repeat.
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.atac.up[0] = 200; }));
    int completions = 0;
    bool overlay = false;
    WhileShown act([&](QDialog& d) {
        auto* repeat = d.findChild<QCheckBox*>("1005");
        if (!repeat->isChecked()) {
            repeat->setChecked(true);
            d.findChild<QLineEdit*>("1007")->setText("0");  // a pause of one second
        }
        // The verdict of the first run stays on display during the repeat, so it cannot show that
        // the second has finished. The station's entry count proves the second start, and its test
        // mode returning to 0 the second completion.
        if (m_emulator->GetStationState(0).diagnosticTestEntries < 2 || TextOf(d, "1004").isEmpty()) return false;
        // The second run: its completion shows again after the re-entry.
        if (m_emulator->GetStationState(0).diagnosticTest != 0) return false;
        completions = 2;
        // Read before the dialog is rejected, while the control still exists.
        overlay = static_cast<CATAC_Control*>(d.findChild<QWidget*>("1003"))->IsOverlay();
        d.reject();  // Esc acts while Exit is disabled
        return true;
    });
    EXPECT_EQ(RunItem(), 0u);
    EXPECT_TRUE(act.Finished());
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(overlay) << "the repeat keeps the first run's curves";
    // A lower bound, because the dialog keeps repeating and may enter again before it is
    // abandoned.
    EXPECT_GE(m_emulator->GetStationState(0).diagnosticTestEntries, 2u);
    EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, 0u);
}

TEST_F(ThicksetOnEmulator, ALongPauseCountsDownInHoursMinutesAndSecondsAndEscAbandonsIt)
{
    Factory();
    ASSERT_NO_FATAL_FAILURE(Open());
    QString firstTick;
    WhileShown act([&](QDialog& d) {
        auto* repeat = d.findChild<QCheckBox*>("1005");
        if (!repeat->isChecked()) {
            repeat->setChecked(true);
            // 3725 seconds is 1 hour, 2 minutes and 5 seconds. The first tick is counted before
            // the text is written, so the first display is 3724, "1.02.04".
            d.findChild<QLineEdit*>("1007")->setText("3725");
        }
        // The countdown label stays empty until the first run completes and arms the pause, so
        // text in it means that the pause has begun.
        if (TextOf(d, "1008").isEmpty()) return false;
        firstTick = TextOf(d, "1008");
        EXPECT_FALSE(ButtonOf(d, "2")->isEnabled()) << "Exit is disabled while pausing";
        d.reject();
        return true;
    });
    EXPECT_EQ(RunItem(), 0u);
    EXPECT_EQ(firstTick, "Time Left: 1.02.04");
}

// Bad input: a scanner that never reports completion keeps the dialog
// polling until Esc, after which the item leaves the test mode; reads that
// fail every time are reported and the polling goes on; a handle of -1 gets
// the entry's error reported, and the dialog opens and polls all the same.
TEST_F(ThicksetOnEmulator, EscAbandonsARunThatNeverCompletesAndFailedReadsKeepThePolling)
{
    struct Case {
        const char* name;
        bool failReads;
        bool noHandle;
    };
    // The case without a handle stands last because it leaves the loop body before StopStation; a
    // case placed after it would open a station that is still running.
    for (const Case& c : {Case{"never done", false, false}, Case{"reads fail", true, false},
                          Case{"handle -1", false, true}}) {
        SCOPED_TRACE(c.name);
        // A poll count this high is not reached during the test, so the run has to be abandoned.
        ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.atac.pollsUntilDone = 1000000; }));
        if (c.failReads) {
            qlnemu::Faults faults;
            faults.senseOpcode = 0x1C;  // RECEIVE DIAGNOSTIC
            faults.senseAsc = 0x44;
            m_emulator->SetFaults(0, faults);
        }
        const size_t before = Count(0x1C);
        WhileShown escape([&](QDialog& d) {
            // Without a handle no command reaches the station, so the dialog's own counter shows
            // that five ticks have passed. The other cases wait for five more receive commands,
            // which proves that polling goes on after failed reads.
            if (c.noHandle ? TextOf(d, "1002") != "Test Running : 0.05" : Count(0x1C) < before + 5) return false;
            EXPECT_TRUE(TextOf(d, "1004").isEmpty()) << "no verdict";
            EXPECT_FALSE(ButtonOf(d, "2")->isEnabled()) << "Exit stays disabled while polling";
            d.reject();
            return true;
        });
        CCal_ATAC_Test item;
        // A run ended by Esc still returns 0, as does one whose entry or reads were reported as
        // errors.
        EXPECT_EQ(item.Run(c.noHandle ? -1 : m_s.GetHandle()), 0u);
        EXPECT_TRUE(escape.Finished());
        if (c.noHandle) {
            EXPECT_EQ(Count(0x1C), before) << "nothing reaches the station without a handle";
            continue;
        }
        EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, 0u) << "the item left the test mode";
        StopStation();
    }
}

TEST(ThicksetTexts, CountdownRunningTimeAndPauseBox)
{
    EXPECT_EQ(CCalibrate_ATAC_Dialog::TimeLeftText(3724), "Time Left: 1.02.04");
    EXPECT_EQ(CCalibrate_ATAC_Dialog::TimeLeftText(0), "Time Left: 0.00.00");
    // 277777 hours take up 999997200 seconds; the remaining 2799 are 46 minutes and 39 seconds.
    EXPECT_EQ(CCalibrate_ATAC_Dialog::TimeLeftText(999999999), "Time Left: 277777.46.39");
    EXPECT_EQ(CCalibrate_ATAC_Dialog::MinutesSecondsText("Test Running : ", 125), "Test Running : 2.05");
    EXPECT_EQ(CCalibrate_ATAC_Dialog::MinutesSecondsText("Test Done : ", 3), "Test Done : 0.03");
    (void)App();
    // DoModal is not called, so no timer starts and no scanner or record is needed.
    CCalibrate_ATAC_Dialog dialog;
    auto* pause = dialog.findChild<QLineEdit*>("1007");
    // The signal fires on changed text, so neighbouring entries must differ for the box to be
    // evaluated again.
    const std::pair<const char*, int> cases[] = {{"0", 1}, {"x", 1}, {"-5", 1}, {"7", 7}, {"1000000000", 1000000000}};
    for (const auto& [text, seconds] : cases) {
        pause->setText(text);
        EXPECT_EQ(dialog.PauseSeconds(), seconds) << text;
    }
}

// Drives the control directly, without the item or dialog, so that single redraws can be compared.
// Expected positions are computed with the same integer arithmetic as DrawTest and must follow any
// change to its margins.
TEST_F(ThicksetOnEmulator, TheGraphDrawsLimitsBeforeARunRedMarksOnFailureOverlayAndValuesAboveTheScale)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) {
        // Completion at the first poll lets the single Receive call below fill the record.
        s.atac.pollsUntilDone = 1;
        s.atac.up[5] = 255;
    }));
    KeyboardStatus result(&m_s);
    CATAC_Control graph;
    graph.resize(420, 300);
    graph.SetResult(&result);
    graph.InitControl();
    ASSERT_TRUE(graph.Redraw());
    // The image is copied by value, so later redraws of the control do not change it.
    const QImage before = *graph.CachedImage();
    before.save(QString::fromStdString(m_root.sub("atac_before.png")));
    // With the environment variable set, a copy is also kept outside the temporary folder for
    // viewing.
    if (const char* keep = std::getenv("THICKSET_PICTURES")) before.save(QString(keep) + "/atac_before.png");
    const int W = graph.GetWidth(), H = graph.GetHeight();
    const int y0 = 2 * (H * 5 / 100), ph = H - 4 * (H * 5 / 100);
    // At 420 by 300 the plot starts at row 30 and is 240 high, so the limit of 184 is drawn on row
    // 50.
    const int upRow = CATAC_Control::ScaleRow(y0, ph, result.GetLowerThreshold());
    const int x0 = 2 * (W * 5 / 100), pw = W - 4 * (W * 5 / 100);
    // Up and Down share the limit 184: the Down line and its label are drawn
    // over the Up line and label.
    EXPECT_TRUE(HasColour(before, kGreen, upRow, upRow)) << "the limit lines";
    bool label = false;  // antialiased text: its strokes are greenish
    for (int y = std::max(upRow - H / 10, 0); y < std::min(upRow + H / 10, before.height()); ++y)
        for (int x = x0 + pw + 1; x < before.width(); ++x) {
            const QColor c = before.pixelColor(x, y);
            label = label || (c.green() > 200 && c.red() < 100 && c.blue() < 100);
        }
    EXPECT_TRUE(label) << "the Down label";
    EXPECT_FALSE(HasColour(before, kRed));
    // Rows from upRow - 1 to upRow + 1 are left out because the limit line and its red marks lie
    // there, and the side axes are excluded as well. What remains in a curve colour must come from
    // a curve.
    const auto curve = [&](const QImage& image, const QColor& colour) {
        // Inside the plot area, away from the limit line.
        return HasColour(image, colour, 0, upRow - 2, x0 + 1, x0 + pw - 1) ||
               HasColour(image, colour, upRow + 2, -1, x0 + 1, x0 + pw - 1);
    };
    EXPECT_FALSE(curve(before, kBlue)) << "no curve before a run";
    EXPECT_FALSE(curve(before, kGreen));

    // The station has to be in the test mode before the record is read, the order the item and
    // dialog also follow.
    ASSERT_EQ(m_s.Diagnostics().EnterCalibrateATACTest(), 0);
    ASSERT_EQ(result.Receive(), 0);
    ASSERT_TRUE(result.IsReceived());
    ASSERT_FALSE(result.EvaluateLidSensor()) << "255 is above the limit";
    ASSERT_TRUE(graph.Redraw());
    const QImage failed = *graph.CachedImage();
    failed.save(QString::fromStdString(m_root.sub("atac_failed.png")));
    EXPECT_TRUE(HasColour(failed, kRed, upRow - 1, upRow - 1));
    EXPECT_TRUE(HasColour(failed, kRed, upRow + 1, upRow + 1));
    // 255 maps to row -36, outside the image, but the lines leading to and from that point cross
    // the rows above the plot.
    EXPECT_TRUE(HasColour(failed, kBlue, 0, y0 - 1, x0 + 1, x0 + pw - 1)) << "255 lies above the plot area";
    EXPECT_TRUE(curve(failed, kGreen)) << "the Down curve";

    // The overlay keeps the first curves under the next run's.
    graph.SetOverlay(true);
    // With the values cleared no curve is drawn again, so blue found now can only be left from the
    // earlier picture.
    result.ClearValues();
    ASSERT_TRUE(graph.Redraw());
    const QImage overlaid = *graph.CachedImage();
    overlaid.save(QString::fromStdString(m_root.sub("atac_overlay.png")));
    EXPECT_TRUE(HasColour(overlaid, kBlue, 0, y0 - 1, x0 + 1, x0 + pw - 1));
    graph.SetOverlay(false);
    // Leaving overlay mode brings back the white fill at the start of DrawTest, which wipes the
    // old curve.
    ASSERT_TRUE(graph.Redraw());
    EXPECT_FALSE(HasColour(*graph.CachedImage(), kBlue, 0, y0 - 1, x0 + 1, x0 + pw - 1))
        << "without overlay the area is cleared";
}

TEST(ThicksetSymbol, StateZeroIsTheBoxOnlyAndTheCrossReplacesTheTick)
{
    (void)App();
    qln::controls::CSymbolControl symbol;
    symbol.resize(40, 40);
    symbol.InitControl();
    ASSERT_TRUE(symbol.Redraw());
    // State 0 should leave nothing but the palette's button colour, so the expected colour comes
    // from the control itself rather than from a constant.
    const QColor face = symbol.palette().color(QPalette::Button);
    const QImage box = *symbol.CachedImage();
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) ASSERT_EQ(box.pixelColor(x, y), face) << x << "," << y;
    symbol.m_iState = 1;
    ASSERT_TRUE(symbol.Redraw());
    EXPECT_TRUE(HasColour(*symbol.CachedImage(), kGreen));
    // Goes straight from tick to cross without state 0 in between, so leftover green would show
    // that the old symbol was not erased.
    symbol.m_iState = 2;
    ASSERT_TRUE(symbol.Redraw());
    EXPECT_TRUE(HasColour(*symbol.CachedImage(), kRed));
    EXPECT_FALSE(HasColour(*symbol.CachedImage(), kGreen)) << "the box is filled anew";
}

}  // namespace
