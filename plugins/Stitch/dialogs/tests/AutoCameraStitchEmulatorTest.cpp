// The automatic camera stitch dialog on the emulator's camera-motor station
// (four cameras, family 28) with the stitching sheet and its joins: the
// start-up scan, the vertical alignment with the motors against the joins'
// truth, a stuck motor stopped by the operator, the manual moves and the
// save of the areas.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "EmulatorStationTest.h"
#include "ScreenCompare.h"
#include "binding/ScanFwd.h"
#include "calport/CInquiryPages.h"
#include "colourstitchlens/AutoStitch.h"
#include "controls/Printing.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/stitching_sheet.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "stitch/AutoCameraStitchDialog.h"
#include "stitch/StitchFile.h"
#include "stitch/StitchTestDialog.h"

namespace auto_camera_stitch_test {

namespace optics = qlnemu::optics;

// One QApplication serves the whole test process, since Qt allows only a single instance. The
// argc, name and argv variables are static because Qt keeps using them for as long as the
// application lives. The platform is set before the constructor reads it, and the last argument 0
// leaves a QT_QPA_PLATFORM that is already set untouched, so a run can still choose another
// platform.
QApplication& App() {
    static int argc = 1;
    static char name[] = "stitch_dialogs_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // An application created elsewhere in the process is reused. The object is never deleted here,
    // so it outlives each fixture and its widgets.
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    // A scanner wrapper without a station still reads its inquiry pages
    // through the scanner library, which the binding unloads at the end:
    // one more reference keeps it mapped for the leak check at exit.
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    (void)keepLoaded;
    return *app;
}

void ClockPace(int milliseconds) { plat::SleepMs(static_cast<uint32_t>(milliseconds)); }

// The window from 0.6 inch above the sheet's line to below its diagonals.
constexpr double kWindowTop = optics::kStitchLineTopInch - 0.6;
// With the top 0.6 inch above the line and a height of 1.05, the window ends 0.45 inch below
// kStitchLineTopInch.
constexpr double kWindowHeight = 1.05;

// Stands in for the file dialogs: it keeps each request for later checks and takes its replies
// from the front of answers, one per call.
class RecordingFileDialogs : public IFileDialogSeam {
public:
    int Show(const FileDialogRequest& request, std::string& chosen) override {
        requests.push_back(request);
        // An exhausted list and an empty answer both cancel, but only the empty answer is used up.
        // With answers {"ab.con", "", "cd.con"} the first call returns ab.con, the second cancels
        // and the third returns cd.con; a fourth would cancel too.
        if (answers.empty() || answers.front().empty()) {
            if (!answers.empty())
                answers.erase(answers.begin());
            return kDialogCancel;
        }
        // The chosen path is written on this branch only; after a cancel the caller's string is as
        // it was.
        chosen = answers.front();
        answers.erase(answers.begin());
        return kDialogOk;
    }
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> answers;  // an empty one cancels
};

// Each test calls Open to build the station, engine and dialog, then usually Start to run the
// start-up scan. Changes that must affect the start-up belong in Open's adjust function or between
// the two calls.
class AutoCameraStitchStation : public qlntest::OpticsStationTest {
protected:
    // The pace, prompt, program folder and file dialog hooks installed here are global to the
    // process, so TearDown has to undo them. App comes first because no widget may be built before
    // the QApplication exists.
    void SetUp() override {
        App();
        stitch::SetPaceForTesting(ClockPace);
        stitch::SetRestitchCountForTesting(0);
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep parallel runs apart. The closing slash matters,
        // because tests append file names directly, as in m_folder + "ab.con".
        m_folder = (std::filesystem::temp_directory_path() /
                    (std::string("auto_stitch_") + info->name() + "_" + std::to_string(::getpid())))
                       .string() +
                   "/";
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        SetProgramFolderForTesting(m_folder);
        SetFileDialogSeamForTesting(&m_dialogs);
    }
    // On failure the end of the station log goes to stderr while the log file is still there. Then
    // things are released against the order of their set-up: dialog, hooks, station, folder.
    void TearDown() override {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("autostitch.log"));
            const std::string log{std::istreambuf_iterator<char>(in), {}};
            // Prints at most the last 8000 characters: a log of 10000 starts at 2000, a log of 500
            // at 0.
            std::cerr << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
        }
        // The dialog goes first, while the hooks and the station it may still use in its
        // destructor are in place.
        m_dialog.reset();
        SetFileDialogSeamForTesting(nullptr);
        SetProgramFolderForTesting("");
        // Puts back the earlier prompt, since m_prompt dies with the fixture and the global
        // pointer would otherwise dangle.
        qln::op::SetOperatorPrompt(m_previousPrompt);
        stitch::SetPaceForTesting(nullptr);
        OpticsStationTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }
    // Starts a noiseless four-camera station with the stitching sheet and attaches the engine and
    // a new dialog, without showing it. The vertical values are the offsets of the joins AB, BC
    // and CD in pixels at 300 dpi. The adjust function runs after the defaults, so it can replace
    // any of them, for example the sheet kind or the stitch errors.
    void Open(const std::vector<double>& vertical, const std::function<void(qlnemu::ScannerSettings&)>& adjust = {}) {
        OpenOpticsStation("autostitch", "AS4", "autostitch.log", "ccd-motors", [&](qlnemu::ScannerSettings& s) {
            s.optics.sheet = optics::SheetKind::Stitching;
            s.optics.noise = false;
            s.optics.stitchErrors = {0, 0, 0};
            s.optics.verticalOffsets = vertical;
            s.optics.joinDpi = 300;
            if (adjust)
                adjust(s);
        }, true);
        ResetAutoStitchSharedValues();
        m_engine.AttachScanner(m_s.GetHandle());
        m_engine.m_Scanner.m_bUse_CIS_LightOff = false;
        // The scan window is fixed to the strip that holds the line and the diagonals. It is set
        // before the start-up scan, and a test may still move it before calling Start.
        m_engine.m_bUseFixedWindowY = true;
        m_engine.m_dFixedWindowY = kWindowTop;
        m_engine.m_dFixedWindowHeight = kWindowHeight;
        m_dialog = std::make_unique<stitch::CAutoCameraStitch_Dialog>();
        // The dialog gets a plain pointer to the fixture's engine, so the engine has to outlive
        // it.
        m_dialog->SetAutoStitch(&m_engine);
    }
    // Shows the dialog and runs its start-up adjustment and first scan.
    void Start() {
        // The start-up is driven by the event loop, so events are pumped by hand until the dialog
        // reports the end. The bound of 100000 rounds turns a start-up that never ends into a
        // failure instead of a hang. A failed assertion leaves this helper only; the calling test
        // goes on with the failure recorded.
        m_dialog->show();
        for (int i = 0; i < 100000 && !m_dialog->StartupDone(); ++i)
            QApplication::processEvents();
        ASSERT_TRUE(m_dialog->StartupDone());
    }
    // Copies the prompt texts in the order they were asked. Tests take the size before an action
    // and use it as the index of the first new prompt, which is also valid in m_prompt.Asked().
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& p : m_prompt.Asked())
            out.push_back(p.text);
        return out;
    }
    std::string Log() const {
        std::ifstream in(m_root.sub("autostitch.log"));
        std::string text{std::istreambuf_iterator<char>(in), {}};
        // Carriage returns are dropped so that searches see plain line ends. Offsets taken from
        // Log().size() are valid only in text that went through this same step.
        std::erase(text, '\r');
        return text;
    }
    // Shared body of the two start-up tests. It runs the start-up with or without the capability
    // bit and compares positions in the command log, so the checks are about order as well as
    // presence.
    void CheckStartUpCommands(bool stitchBit) {
        // The value 0x02 at byte 95 of page 0xC1 sets bit 1 alone. Without it the page stays as
        // the station preset gives it.
        Open({0.0, 0.0, 0.0}, [stitchBit](qlnemu::ScannerSettings& s) {
            if (stitchBit)
                s.inquiryBytes.push_back({0xC1, 95, {0x02}});
        });
        // Commands sent while opening are discarded, so an index in the log refers to the start-up
        // alone.
        m_emulator->ClearCommandLog();
        Start();
        const std::vector<qlnemu::CommandLogEntry> log = m_emulator->CommandLog();
        // Returns the index of the first matching command at or after from, or log.size() when
        // there is none. An index below log.size() therefore means found, and comparing two
        // indexes compares their order.
        const auto find = [&log](size_t from, const std::function<bool(const qlnemu::CommandLogEntry&)>& match) {
            for (size_t i = from; i < log.size(); ++i)
                if (log[i].kind == qlnemu::LogKind::Command && match(log[i]))
                    return i;
            return log.size();
        };
        // Builds a matcher for one switch type. The type is captured by value because the returned
        // function is used after this call has ended.
        const auto adjustSwitch = [](int type) {
            return [type](const qlnemu::CommandLogEntry& e) {
                return e.opcode() == 0x2A && e.cdb[2] == 0xFF && e.note == "adjust switch " + std::to_string(type);
            };
        };
        const size_t adjust = find(0, adjustSwitch(3));
        ASSERT_LT(adjust, log.size());
        const size_t firstScan = find(0, [](const qlnemu::CommandLogEntry& e) { return e.opcode() == 0x1B; });
        ASSERT_LT(firstScan, log.size());
        EXPECT_LT(adjust, firstScan);
        const size_t keep = find(0, adjustSwitch(4));
        // Nothing of the start-up reached the operator.
        EXPECT_TRUE(Texts().empty()) << Texts().front();
        // Without the bit a type 4 switch must not occur at all, and there is no write of stitch
        // values to place in order.
        if (!stitchBit) {
            EXPECT_EQ(keep, log.size());
            return;
        }
        ASSERT_LT(keep, log.size());
        EXPECT_GT(keep, adjust);
        // The search starts at the type 4 switch, so an earlier write of stitch values cannot
        // satisfy the check.
        const size_t values = find(keep, [](const qlnemu::CommandLogEntry& e) {
            return e.opcode() == 0x3B && e.note.rfind("stitch values", 0) == 0;
        });
        ASSERT_LT(values, log.size());
        EXPECT_LT(values, firstScan);
    }
    // The dialog's controls carry their numeric ids as object names. An unknown id gives a null
    // pointer, and the callers use the result without a check.
    QPushButton* Button(int id) { return m_dialog->findChild<QPushButton*>(QString::number(id)); }

    // Declared before m_dialog because members are destroyed in reverse order: the engine is then
    // still alive if the dialog is released only with the fixture.
    CAutoStitch m_engine;
    std::unique_ptr<stitch::CAutoCameraStitch_Dialog> m_dialog;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
    RecordingFileDialogs m_dialogs;
    std::string m_folder;
};

TEST_F(AutoCameraStitchStation, StartUpScansTheSheetAndShowsAreaABWithItsDirection) {
    Open({3.0, 0.0, 0.0});
    Start();
    EXPECT_EQ(m_dialog->windowTitle(), "Auto Camera Stitch");
    EXPECT_GE(m_dialog->PictureControl().DrawCount(), 1);
    // The measurement is held against the emulator's truth: an offset of 3.0 passes when measured
    // between 2.7 and 3.3 pixels.
    EXPECT_NEAR(m_engine.m_dVerticalAlignment[0], 3.0, 0.3);
    // AB is 3 pixels off: a red arrow; BC and CD are aligned.
    const int ab = m_dialog->VisibleDirection();
    EXPECT_TRUE(ab == stitch::kRedClockwise || ab == stitch::kRedAnticlockwise) << ab;
    // The views count joins from 0, so 1 is BC and 2 is CD.
    m_dialog->OnView(1);
    EXPECT_EQ(m_dialog->windowTitle(), "Auto Camera Stitch and Alignment.  Camera B");
    EXPECT_TRUE(Button(1012)->isVisible());
    EXPECT_TRUE(Button(1013)->isVisible());
    EXPECT_EQ(m_dialog->findChild<QLineEdit*>("1022")->text(), "1000");
    EXPECT_EQ(Button(2)->text(), "E&xit");
    // The area picture holds the sheet: the line's dark rows and the paper's white.
    const QImage* plain = m_dialog->PictureControl().PlainPicture(0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->width(), 600);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list. The same form is used in the other tests.
    EXPECT_TRUE(Texts().empty()) << Texts().front();
}

// The start-up's adjustments as the station receives them: the adjust and
// stitch switch (type 3), then, with page 0xC1 byte 95 bit 1, the stitch that
// leaves the adjustment unchanged (type 4) followed by the stitch values
// written back, and only then the sheet's scan.
TEST_F(AutoCameraStitchStation, StartUpAdjustmentCommandsReachTheStation) { CheckStartUpCommands(true); }
TEST_F(AutoCameraStitchStation, StartUpWithoutTheStitchBitSendsOnlyTheAdjustAndStitch) { CheckStartUpCommands(false); }

// While an adjustment runs (the start-up's), the wait box says so and counts
// the elapsed time once a second (every fifth poll of 200 ms); it is gone
// once the adjustment ended.
std::vector<std::string> g_waitTexts;
// Atomic because the simulated adjustment reads it while RecordingPace is raising it.
std::atomic<int> g_waitPolls{0};
// A null owner switches the recording off, and RecordingPace then only counts and waits.
QWidget* g_waitOwner = nullptr;
// Replaces ClockPace for one test. The text is recorded before the count goes up, so when the
// eleventh poll releases the adjustment its text is already stored.
void RecordingPace(int milliseconds) {
    if (g_waitOwner)
        for (QLabel* text : g_waitOwner->findChildren<QLabel*>("1064"))
            if (text->window()->isVisible())
                g_waitTexts.push_back(text->text().toStdString());
    ++g_waitPolls;
    ClockPace(milliseconds);
}

TEST_F(AutoCameraStitchStation, TheAdjustmentShowsTheAdjustingWaitBoxWithTheElapsedTime) {
    Open({0.0, 0.0, 0.0});
    Start();
    g_waitTexts.clear();
    g_waitPolls = 0;
    g_waitOwner = m_dialog.get();
    stitch::SetPaceForTesting(RecordingPace);
    // An adjustment that lasts eleven polls of the dialog.
    const int result = m_dialog->RunWithWaitBox([] {
        // Ends at eleven polls, or after about 30 seconds if the polls never come. This works only
        // if the dialog goes on polling while the function runs.
        for (int i = 0; i < 30000 && g_waitPolls < 11; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 7;
    });
    // The recording ends before the checks, so no later poll can add texts or use the pointer once
    // the dialog is gone.
    stitch::SetPaceForTesting(ClockPace);
    g_waitOwner = nullptr;
    EXPECT_EQ(result, 7);
    ASSERT_GE(g_waitTexts.size(), 11u);
    // Polls are 200 ms apart, so indexes 0 to 4 fall before the first full second, 5 to 9 show one
    // second and 10 shows two. The texts are compared letter by letter, and the first one is
    // spelled differently from the later ones.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(g_waitTexts[i], "Adjusting\nPlase wait...") << i;
    for (size_t i = 5; i < 10; ++i)
        EXPECT_EQ(g_waitTexts[i], "Adjusting\nPlease wait...\n\nElapsed  0.01") << i;
    EXPECT_EQ(g_waitTexts[10], "Adjusting\nPlease wait...\n\nElapsed  0.02");
    for (QLabel* text : m_dialog->findChildren<QLabel*>("1064"))
        EXPECT_FALSE(text->window()->isVisible());
}

// A positive and a negative offset make the alignment correct joins in both directions, while CD
// starts aligned and must end so.
TEST_F(AutoCameraStitchStation, VerticalAlignmentBringsEveryJoinWithinTheLimitAndShowsTheTick) {
    Open({6.0, -4.0, 0.0});
    Start();
    ASSERT_NEAR(m_engine.m_dVerticalAlignment[0], 6.0, 0.3);
    ASSERT_NEAR(m_engine.m_dVerticalAlignment[1], -4.0, 0.3);
    m_dialog->OnVerticalAlignment();
    // The limit is read from the engine, so the test follows a changed tolerance.
    const double limit = m_engine.m_dAlignmentTolerance;
    for (int pair = 0; pair < 3; ++pair)
        EXPECT_LE(std::fabs(m_engine.m_dVerticalAlignment[pair]), limit) << pair;
    EXPECT_TRUE(m_dialog->StopFlag());
    EXPECT_FALSE(m_dialog->Busy());
    EXPECT_EQ(m_dialog->VisibleDirection(), stitch::kAlignedTick);
    const std::string log = Log();
    EXPECT_NE(log.find("iStep = 2"), std::string::npos);
    EXPECT_NE(log.find("Step 2: dDiff = "), std::string::npos);
    EXPECT_NE(log.find("iStep = 3"), std::string::npos);
    // Camera B is never moved; A and C travelled their joins' pixels (truth
    // at 300 dpi), D followed C (its join to C was aligned).
    EXPECT_EQ(m_emulator->CameraTravelInch(0, 1), 0.0);
    // Travel is in inches and the offsets are in pixels at 300 dpi: 6 pixels are 0.02 inch, and
    // 0.02 * 300 gives 6 again. The absolute value leaves the direction open; the aligned joins
    // above already prove it right.
    EXPECT_NEAR(std::fabs(m_emulator->CameraTravelInch(0, 0)) * 300, 6.0, 0.5);
    EXPECT_NEAR(std::fabs(m_emulator->CameraTravelInch(0, 2)) * 300, 4.0, 0.5);
    // Compared with the sign, because D must move the same way as C. If C moved 4 pixels alone,
    // the aligned CD join would open by 4.
    EXPECT_NEAR(m_emulator->CameraTravelInch(0, 3) * 300, m_emulator->CameraTravelInch(0, 2) * 300, 0.5);
    for (const std::string& t : Texts())
        EXPECT_EQ(t.find("DONE"), std::string::npos) << t;
}

// Cameras count from 0, so the stuck motor 2 belongs to camera C. The BC offset of 5 pixels
// therefore cannot be closed, and the alignment goes on until it is stopped.
TEST_F(AutoCameraStitchStation, AStuckMotorIsMarkedAndStoppedByTheOperator) {
    Open({0.0, 5.0, 0.0}, [](qlnemu::ScannerSettings& s) { s.optics.stuckMotors = {2}; });
    Start();
    // The hook runs inside OnVerticalAlignment, so the click arrives while the alignment is still
    // on the stack. Button 2 stops a running alignment and closes the dialog at other times, which
    // is why its text is checked first.
    m_dialog->onEvaluated = [this](int counter) {
        // The operator presses "&Stop Align." after the twelfth pass.
        if (counter == 12) {
            EXPECT_EQ(Button(2)->text(), "&Stop Align.");
            Button(2)->click();
        }
    };
    m_dialog->OnVerticalAlignment();
    EXPECT_TRUE(m_engine.m_bMotorNotResponding);
    EXPECT_EQ(m_engine.m_cMotorNotRespondingCamera, 'C');
    EXPECT_FALSE(m_dialog->Busy());
    EXPECT_TRUE(m_dialog->isVisible());  // the stop did not close it
    const std::vector<std::string> texts = Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Abort");
    for (const std::string& t : texts)
        EXPECT_EQ(t.find("DONE"), std::string::npos) << t;
    EXPECT_EQ(Button(2)->text(), "E&xit");
}

TEST_F(AutoCameraStitchStation, ManualMovesAreClampedAndGoBothWays) {
    Open({0.0, 0.0, 0.0});
    Start();
    auto* amount = m_dialog->findChild<QLineEdit*>("1022");
    // Each call fetches the station state anew, so afterLeft and afterRight are separate snapshots
    // of a list that grows with each move.
    const auto& motors = [this] { return m_emulator->GetStationState(0).cameraMotors; };
    amount->setText("1000");
    m_dialog->OnLeftButton();  // "<<": camera A forward
    const auto afterLeft = motors()[0].moves;
    amount->setText("1000");
    m_dialog->OnRightButton();  // ">>": backward by the same magnitude
    const auto afterRight = motors()[0].moves;
    ASSERT_GT(afterRight.size(), afterLeft.size());
    int64_t forward = 0, backward = 0;
    for (int32_t m : afterLeft)
        forward += m;
    // Sums only the moves added since the left button; the earlier ones belong to forward.
    for (size_t i = afterLeft.size(); i < afterRight.size(); ++i)
        backward += afterRight[i];
    EXPECT_GT(forward, 0);
    EXPECT_EQ(backward, -forward);
    // Amounts are clamped to 0 to 15000 and the field shows the clamped value: -5 becomes 0 and
    // 20000 becomes 15000.
    amount->setText("-5");
    m_dialog->OnLeftButton();
    EXPECT_EQ(amount->text(), "0");
    amount->setText("20000");
    const size_t before = motors()[0].moves.size();
    m_dialog->OnLeftButton();
    EXPECT_EQ(amount->text(), "15000");
    int64_t big = 0;
    for (size_t i = before; i < motors()[0].moves.size(); ++i)
        big += motors()[0].moves[i];
    // The clamped 15000 is fifteen times the first amount of 1000, so the motor's total must be
    // exactly fifteen times forward.
    EXPECT_EQ(big, forward * 15);
}

TEST_F(AutoCameraStitchStation, SavingAllAreasOffersThreeDialogsAndACancelSkipsOne) {
    // Written before Open creates the dialog, which takes the setting from this file. The
    // temporary stream closes at the end of the statement, so the contents are on disk by then.
    std::ofstream(m_folder + "Fct_Kaldor6.ini") << "[Miscellaneous]\r\nSaveAllStitchAreas=TRUE\r\n";
    Open({0.0, 0.0, 0.0});
    Start();
    auto* box = m_dialog->findChild<QCheckBox*>("1065");
    (void)box;
    // The factory ini beside the program: the diagnostic mode shows the difference.
    EXPECT_TRUE(m_dialog->DiagnosticMode());
    auto* diff = m_dialog->findChild<QLabel*>("1037");
    EXPECT_FALSE(diff->isHidden());
    EXPECT_TRUE(diff->text().endsWith(" pix.")) << diff->text().toStdString();
    // One answer per join in the order AB, BC, CD. The empty one cancels BC, and the third request
    // proves that a cancel does not end the series.
    m_dialogs.answers = {m_folder + "ab.con", "", m_folder + "cd.con"};
    m_dialog->SaveStitchAreas();
    ASSERT_EQ(m_dialogs.requests.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(m_folder + "ab.con"));
    EXPECT_FALSE(std::filesystem::exists(m_folder + "bc.con"));
    EXPECT_TRUE(std::filesystem::exists(m_folder + "cd.con"));
    // The stitch file reader opens the saved area.
    stitch::StitchPicture picture;
    std::string error;
    ASSERT_EQ(stitch::ReadStitchFile(m_folder + "ab.con", picture, &error), stitch::StitchReadStatus::Loaded) << error;
    EXPECT_EQ(picture.width, 600);
    EXPECT_EQ(picture.height, 600);
}

TEST_F(AutoCameraStitchStation, HorizontalStitchMendsTheJoinsWithinTheirRanges) {
    Open({0.0, 0.0, 0.0}, [](qlnemu::ScannerSettings& s) { s.optics.stitchErrors = {3.0, -2.0, 1.0}; });
    Start();
    // Marks the end of the start-up's log, so the later searches see the horizontal stitch alone.
    const size_t logBefore = Log().size();
    m_dialog->OnHorizontalStitch();
    EXPECT_EQ(stitch::RestitchCount(), 0);
    // The station's joins by their truth: the stitch values written equal
    // the joins' errors, so every diagonal crosses within a pixel.
    const auto records = m_emulator->GetStationState(0).stitchRecords;
    ASSERT_FALSE(records.empty());
    // The last entry of the records is taken, with the bytes for AB, BC and CD in that order.
    const std::vector<uint8_t>& values = records.rbegin()->second;
    ASSERT_GE(values.size(), 3u);
    // The values are signed but travel as unsigned bytes: -2 is stored as 254, and the cast turns
    // it back.
    EXPECT_EQ(static_cast<int8_t>(values[0]), 3);
    EXPECT_EQ(static_cast<int8_t>(values[1]), -2);
    EXPECT_EQ(static_cast<int8_t>(values[2]), 1);
    for (int pair = 0; pair < 3; ++pair)
        EXPECT_LE(std::fabs(m_engine.MeasureDiagonal(pair)), 0.75) << pair;
    // The summary, not a re-stitch.
    const std::string log = Log().substr(logBefore);
    EXPECT_NE(log.find("AB : Diff = "), std::string::npos);
    EXPECT_EQ(log.find("bReStitch"), std::string::npos);
    EXPECT_EQ(m_dialog->StatusText().substr(0, 12), "AB : Diff = ");
    EXPECT_TRUE(Texts().empty()) << Texts().front();
}

// The 3 pixel offset of AB is left uncorrected on purpose. The stitch must answer with this one
// prompt, compared letter by letter.
TEST_F(AutoCameraStitchStation, HorizontalStitchFirstAsksForTheVerticalAlignment) {
    Open({3.0, 0.0, 0.0});
    Start();
    m_dialog->OnHorizontalStitch();
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], "Your scanner's vertical alignment is not goot enought for the horizontal stitching, Please "
                          "repeat vertical alignment.");
}

// The window is moved after Open and before Start, so the start-up scan itself finds no line ends
// and uses up the retry.
TEST_F(AutoCameraStitchStation, AScanWithoutLineEndsIsRetriedOnceThenTheOperatorIsTold) {
    Open({0.0, 0.0, 0.0});
    // A window below the sheet's lines: white paper only.
    m_engine.m_dFixedWindowY = optics::kStitchLineTopInch + 3.0;
    Start();
    EXPECT_TRUE(m_engine.m_bScanRetry);
    const std::vector<std::string> texts = Texts();
    ASSERT_FALSE(texts.empty());
    const std::string lineEnds =
        "Could not detect ends of horizontal line.\nPlease remove paper and reinsert paper into scanner.";
    EXPECT_EQ(texts[0], lineEnds);
    // A second scan has no retry left: the message at once.
    const size_t before = Texts().size();
    // The retry flag is still set from the start-up, so this scan adds exactly one message.
    EXPECT_FALSE(m_dialog->ScanSheet());
    ASSERT_EQ(Texts().size(), before + 1);
    EXPECT_EQ(Texts().back(), lineEnds);
}

// The width is enlarged only after a normal start-up, so the failure belongs to the scan under
// test. The value 2000000000 still fits a signed 32-bit integer, so it reaches the allocation as a
// positive width.
TEST_F(AutoCameraStitchStation, AScanWithoutMemoryTellsMemmoryLowThroughTheOperatorSeam) {
    Open({0.0, 0.0, 0.0});
    Start();
    // A scanner as wide as the picture's memory cannot hold.
    m_engine.m_Scanner.InquiryPages().SetInt32(PageC1, 28, 2000000000);
    const size_t before = Texts().size();
    EXPECT_FALSE(m_dialog->ScanSheet());
    EXPECT_EQ(m_engine.m_iAutoStitchError, 1);
    const std::vector<std::string> texts = Texts();
    ASSERT_GT(texts.size(), before);
    EXPECT_EQ(texts[before], "Memmory Low");
    EXPECT_EQ(m_prompt.Asked()[before].caption, "Auto Camera Stitch");
    // The failed allocation must leave no scan thread running behind the dialog.
    EXPECT_FALSE(m_dialog->ThreadRunning());
}

TEST_F(AutoCameraStitchStation, WithoutPaperTheOperatorIsAskedToInsertIt) {
    Open({0.0, 0.0, 0.0});
    Start();
    m_emulator->SetPaper(0, 0, 0);
    const size_t before = Texts().size();
    EXPECT_FALSE(m_dialog->ScanSheet());
    ASSERT_EQ(Texts().size(), before + 1);
    EXPECT_EQ(Texts().back(), "Please insert paper");
}

TEST_F(AutoCameraStitchStation, TheSaveAllChoiceComesFromTheFactoryIniAndIsWrittenOnExit) {
    struct Case {
        const char* ini;
        bool checked;
        bool click;  // toggle the box before exit
        const char* written;
    };
    // A missing key counts as checked, while an empty value or a word such as "yes" counts as
    // unchecked. The clicks cover both directions, so the value written on exit must come from the
    // box and not from the file.
    const Case cases[] = {
        {"[Miscellaneous]\r\nSaveAllStitchAreas=\r\n", false, false, "FALSE"},
        {"[Miscellaneous]\r\nOther=1\r\n", true, false, "TRUE"},
        {"[Miscellaneous]\r\nSaveAllStitchAreas=TRUE\r\n", true, true, "FALSE"},
        {"[Miscellaneous]\r\nSaveAllStitchAreas=yes\r\n", false, true, "TRUE"},
    };
    Open({0.0, 0.0, 0.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // Truncated for each case, because the dialog before it has written its own choice into
        // the same file.
        std::ofstream(m_folder + "Fct_Kaldor6.ini", std::ios::binary | std::ios::trunc) << c.ini;
        stitch::CAutoCameraStitch_Dialog d;
        d.SetAutoStitch(&m_engine);
        d.InitDialog();
        // The start-up timer is stopped because this test needs only the controls, not a scan.
        d.StartupTimer().stop();
        auto* box = d.findChild<QCheckBox*>("1065");
        EXPECT_FALSE(box->isHidden());
        EXPECT_EQ(box->isChecked(), c.checked);
        if (c.click)
            box->click();
        d.reject();
        std::ifstream in(m_folder + "Fct_Kaldor6.ini");
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // The dialog writes spaces around the equals sign and the inputs above have none, so a
        // match cannot be text left over from the input.
        EXPECT_NE(text.find(std::string("SaveAllStitchAreas = ") + c.written), std::string::npos) << text;
    }
}

TEST_F(AutoCameraStitchStation, EndToEndAdjustedScannedAlignedStitchedSavedAndExited) {
    Open({2.0, -3.0, 1.0}, [](qlnemu::ScannerSettings& s) { s.optics.stitchErrors = {2.0, 1.0, -1.0}; });
    // Confirms that the emulator took the error before anything is corrected. The same call after
    // the stitch returns what is left of it.
    ASSERT_NEAR(m_emulator->JoinStitchErrorPixels(0, 0), 2.0, 1e-9);
    Start();
    m_dialog->OnVerticalAlignment();
    for (int pair = 0; pair < 3; ++pair)
        EXPECT_LE(std::fabs(m_engine.m_dVerticalAlignment[pair]), m_engine.m_dAlignmentTolerance) << pair;
    EXPECT_EQ(m_dialog->VisibleDirection(), stitch::kAlignedTick);
    m_dialog->OnHorizontalStitch();
    // The station's joins by its truth: the values written mend the errors.
    const auto records = m_emulator->GetStationState(0).stitchRecords;
    ASSERT_FALSE(records.empty());
    const std::vector<uint8_t>& values = records.rbegin()->second;
    EXPECT_EQ(static_cast<int8_t>(values[0]), 2);
    EXPECT_EQ(static_cast<int8_t>(values[1]), 1);
    EXPECT_EQ(static_cast<int8_t>(values[2]), -1);
    for (int pair = 0; pair < 3; ++pair) {
        EXPECT_LE(std::fabs(m_engine.MeasureDiagonal(pair)), 0.75) << pair;
        EXPECT_LE(std::fabs(m_emulator->JoinStitchErrorPixels(0, pair)), 1.0) << pair;
    }
    // One area saved as a stitch file that the manual dialog's reader opens.
    m_dialogs.answers = {m_folder + "bc.con"};
    // The ini is absent here, so only the shown area is saved and one answer is enough. View 1
    // makes that area BC.
    m_dialog->OnView(1);
    m_dialog->SaveStitchAreas();
    stitch::StitchPicture picture;
    std::string error;
    ASSERT_EQ(stitch::ReadStitchFile(m_folder + "bc.con", picture, &error), stitch::StitchReadStatus::Loaded) << error;
    EXPECT_EQ(picture.width, 600);
    // The picture holds one byte per pixel: 600 * 600 gives 360000 bytes.
    EXPECT_EQ(picture.bytes.size(), 600u * 600u);
    // No alignment is running, so button 2 acts as exit and closes the dialog with Rejected.
    Button(2)->click();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(Texts().empty()) << Texts().front();
}

// The three boxes map to the stitch bytes in order: 1041 to the first, 1048 to the second and 1050
// to the third. Camera B has no box.
TEST_F(AutoCameraStitchStation, RescanWritesTheEditedValuesOfCamerasACAndD) {
    Open({0.0, 0.0, 0.0});
    Start();
    m_dialog->findChild<QSpinBox*>("1041")->setValue(3);
    m_dialog->findChild<QSpinBox*>("1048")->setValue(-2);
    m_dialog->findChild<QSpinBox*>("1050")->setValue(1);
    Button(1054)->click();
    const auto records = m_emulator->GetStationState(0).stitchRecords;
    ASSERT_FALSE(records.empty());
    const std::vector<uint8_t>& values = records.rbegin()->second;
    EXPECT_EQ(static_cast<int8_t>(values[0]), 3);
    EXPECT_EQ(static_cast<int8_t>(values[1]), -2);
    EXPECT_EQ(static_cast<int8_t>(values[2]), 1);
    // The rows show the values read back after the rescan's write.
    m_dialog->LoadStitchValues();
    EXPECT_EQ(m_dialog->findChild<QSpinBox*>("1048")->value(), -2);
}

TEST_F(AutoCameraStitchStation, PrintingGivesTheScannerNameAndTheShownArea) {
    Open({0.0, 0.0, 0.0});
    Start();
    // A print dialog that always declines, so no printer is needed.
    struct Cancel : qln::controls::IPrintDialogSeam {
        bool Choose(QPrinter&, QWidget*) override { return false; }
    } cancel;
    auto* previous = qln::controls::SetPrintDialogSeam(&cancel);
    m_dialog->OnView(2);
    m_dialog->OnPrint();  // no printer chosen: cancelled
    // Restored before the local cancel object goes out of scope, or the global pointer would refer
    // to a dead object.
    qln::controls::SetPrintDialogSeam(previous);
    EXPECT_FALSE(m_dialog->PictureControl().TextLine(0).empty());
    EXPECT_EQ(m_dialog->PictureControl().TextLine(2), "Stitch Area CD");
}

TEST_F(AutoCameraStitchStation, LooksAsItsReferencesAfterTheFirstScanAndAfterTheAlignment) {
    Open({3.0, -2.0, 0.0});
    Start();
    ASSERT_TRUE(m_dialog->PictureControl().MarkerHidden());
    stitchtest::ExpectLooksLike(*m_dialog, "auto_first_scan_ab");
    m_dialog->OnVerticalAlignment();
    // Asserted before the picture is compared, so a failed alignment is reported as such and not
    // as a difference in looks.
    ASSERT_EQ(m_dialog->VisibleDirection(), stitch::kAlignedTick);
    stitchtest::ExpectLooksLike(*m_dialog, "auto_aligned");
}

TEST_F(AutoCameraStitchStation, ASheetWithoutDiagonalsShowsTheQuestionMarkAndIsNotStitched) {
    Open({0.0, 0.0, 0.0}, [](qlnemu::ScannerSettings& s) { s.optics.sheet = optics::SheetKind::StitchingNoDiagonals; });
    Start();
    EXPECT_TRUE(m_engine.m_bNoAutoStitchPattern);
    EXPECT_EQ(m_dialog->VisibleDirection(), stitch::kNoAutoStitchMark);
    // The count of records before the stitch; an equal count afterwards shows that nothing was
    // written to the station.
    const size_t records = m_emulator->GetStationState(0).stitchRecords.size();
    m_dialog->OnHorizontalStitch();
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts().back(), "No AutoStitch available.");
    EXPECT_EQ(m_emulator->GetStationState(0).stitchRecords.size(), records);
}

TEST_F(AutoCameraStitchStation, TheStitchingSheetHasItsPattern) {
    Open({0.0, 0.0, 0.0});
    Start();
    EXPECT_FALSE(m_engine.m_bNoAutoStitchPattern);
    EXPECT_TRUE(m_engine.HasAutoStitchPattern());
}

TEST_F(AutoCameraStitchStation, AScannerNotReadyForTheHorizontalStitchGivesItsReason) {
    Open({0.0, 0.0, 0.0});
    Start();
    struct Case {
        uint8_t state, paper;
        uint32_t sinceAdjust;
        bool thick;
        const char* text;
    };
    // A null text marks the case in which the stitch must run. A paper value of 0 leaves the
    // station's paper as it is.
    const Case cases[] = {
        {2, 0, 0, false, "Scanner is initializing"},
        {3, 0, 0, false, "Scanner is warming up"},
        // The engine counts an adjusting scanner (state 9) as ready: no box, the stitch runs.
        {9, 0, 0, false, nullptr},
        {4, 20, 0, false, "Paper is jammed"},
        {4, 0, 8000, true, "Scanner has not adjusted for 2 houres"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        qlnemu::StationStatus status;
        status.startStates = {{c.state, 0, 0}};
        status.timeSinceAdjust = c.sinceAdjust;
        status.extendedThickness = c.thick;
        m_emulator->SetStationStatus(0, status);
        if (c.paper)
            m_emulator->SetPaper(0, c.paper, 0);
        const size_t records = m_emulator->GetStationState(0).stitchRecords.size();
        const size_t asked = Texts().size();
        m_dialog->OnHorizontalStitch();
        // Running shows as new stitch records and no prompt; a refusal shows as one prompt and an
        // unchanged record count.
        if (!c.text) {
            EXPECT_EQ(Texts().size(), asked);
            EXPECT_GT(m_emulator->GetStationState(0).stitchRecords.size(), records);
        } else {
            ASSERT_EQ(Texts().size(), asked + 1);
            EXPECT_EQ(Texts().back(), c.text);
            EXPECT_EQ(m_emulator->GetStationState(0).stitchRecords.size(), records);
        }
        // The status and the paper are reset after each case, so a jam or an old adjustment does
        // not leak into the next one.
        m_emulator->SetStationStatus(0, qlnemu::StationStatus{});
        m_emulator->SetPaper(0, 0x01, 0);
    }
}

// Without a scanner behind it: the inquiry pages of a two-camera scanner.
TEST(AutoCameraStitchTwoCameras, OnlyAreaABExistsAndTheOtherPairsCountAsAligned) {
    // There is no fixture here to create the application, and the dialog below needs it.
    App();
    CAutoStitch engine;
    CInquiryPages& pages = engine.m_Scanner.InquiryPages();
    // The page is filled with zeros and then given the few bytes this test needs, among them the 2
    // at byte 19 for the two cameras.
    pages.SetBuffer(PageC1, std::vector<uint8_t>(255, 0));
    pages.SetUInt8(PageC1, 3, 250);
    pages.SetUInt8(PageC1, 19, 2);
    stitch::CAutoCameraStitch_Dialog d;
    d.SetAutoStitch(&engine);
    d.InitDialog();
    d.StartupTimer().stop();
    // Two cameras have a single join, so the controls for AB stay and those for BC and CD are
    // hidden.
    EXPECT_FALSE(d.findChild<QPushButton*>("1011")->isHidden());
    EXPECT_TRUE(d.findChild<QPushButton*>("1012")->isHidden());
    EXPECT_TRUE(d.findChild<QPushButton*>("1013")->isHidden());
    EXPECT_FALSE(d.findChild<QSpinBox*>("1041")->isHidden());
    EXPECT_TRUE(d.findChild<QSpinBox*>("1048")->isHidden());
    EXPECT_TRUE(d.findChild<QSpinBox*>("1050")->isHidden());
    // AB aligned: the evaluation sets it and the others stay as the cycle set them.
    engine.m_dVerticalAlignment[0] = 0.1;
    bool ab = false, bc = true, cd = true;
    d.EvaluateAlignment(0, ab, bc, cd, false);
    EXPECT_FALSE(ab);
    EXPECT_TRUE(bc);
    EXPECT_TRUE(cd);
    EXPECT_EQ(d.PictureControl().CameraCount(), 2);
    // No scanner to give the stitch ranges: the row keeps the byte range.
    EXPECT_EQ(d.findChild<QSpinBox*>("1041")->minimum(), -128);
    EXPECT_EQ(d.findChild<QSpinBox*>("1041")->maximum(), 127);
    // A left click inside the picture zooms in at the point, a right one out;
    // outside it nothing.
    d.resize(717, 392);
    // Read after the resize, since the picture's place depends on the size of the dialog.
    const QRect r = d.PictureControl().geometry();
    // Sends the press straight to the dialog in its own coordinates. sendEvent handles the event
    // before it returns and does not take ownership, so the event can live on the stack.
    const auto click = [&d](QPoint p, Qt::MouseButton b) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), d.mapToGlobal(QPointF(p)), b, b, Qt::NoModifier);
        QApplication::sendEvent(&d, &e);
    };
    click(r.center(), Qt::LeftButton);
    EXPECT_EQ(d.PictureControl().Zoom(), 2);
    // This point lies 20 pixels beyond the picture's corner in both directions. The zoom goes 1,
    // 2, 2, 1 over the three clicks.
    click(r.bottomRight() + QPoint(20, 20), Qt::LeftButton);
    EXPECT_EQ(d.PictureControl().Zoom(), 2);
    click(r.center(), Qt::RightButton);
    EXPECT_EQ(d.PictureControl().Zoom(), 1);
}

}  // namespace auto_camera_stitch_test
