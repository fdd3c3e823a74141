// The stitching item, the stitch area selection and the 593 stitching on the
// emulator's stitching stations: where Run and RunDirect lead on which
// scanner, the selection's buttons, start-up and offset row, and the 593
// dialog's DPI modes, zoom key, camera motor runs, save all, print, lock box,
// start-up adjustment, close during a worker and the exit question.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPrinter>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "EmulatorStationTest.h"
#include "ScreenCompare.h"
#include "binding/ScanFwd.h"
#include "colourstitchlens/AutoStitch.h"
#include "controls/Printing.h"
#include "emulator/optics_preset.h"
#include "emulator/stitching_sheet.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "plugins/TestItemPlugin.h"
#include "stitch/AutoCameraStitchDialog.h"
#include "stitch/CameraMotorRunControl.h"
#include "stitch/Stitch593Dialog.h"
#include "stitch/StitchAdjustJob.h"
#include "stitch/StitchAreaControl.h"
#include "stitch/StitchAreaSelectDialog.h"
#include "stitch/StitchDialogs.h"
#include "stitch/StitchKeyboardControl.h"
#include "stitch/StitchTestDialog.h"
#include "stitch/plugin/StitchTest.h"

namespace stitch_item_test {

namespace optics = qlnemu::optics;
using qln::op::Answer;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "stitch_item_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    (void)keepLoaded;
    return *app;
}

void ClockPace(int milliseconds) { plat::SleepMs(static_cast<uint32_t>(milliseconds)); }

constexpr double kWindowTop = optics::kStitchLineTopInch - 0.6;
constexpr double kWindowHeight = 1.05;
constexpr const char* kTitle = "11. Stitching and Vertical Alignment";

class StitchItemStation : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        App();
        stitch::SetPaceForTesting(ClockPace);
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = (std::filesystem::temp_directory_path() /
                    (std::string("stitch_item_") + info->name() + "_" + std::to_string(::getpid())))
                       .string() +
                   "/";
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        SetProgramFolderForTesting(m_folder);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("stitchitem.log"));
            const std::string log{std::istreambuf_iterator<char>(in), {}};
            std::cerr << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
        }
        m_dialog.reset();
        m_job.reset();
        m_engine.reset();
        stitch::SetDialogRunnerForTesting({});
        SetProgramFolderForTesting("");
        qln::op::SetOperatorPrompt(m_previousPrompt);
        stitch::SetPaceForTesting(nullptr);
        OpticsStationTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }
    void Open(const std::string& preset, bool paper, const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        OpenOpticsStation("stitchitem", "ST4", "stitchitem.log", preset, [&](qlnemu::ScannerSettings& s) {
            s.optics.sheet = optics::SheetKind::Stitching;
            s.optics.noise = false;
            s.optics.stitchErrors = {0, 0, 0};
            s.optics.verticalOffsets = {0, 0, 0};
            s.optics.joinDpi = 300;
            if (adjust)
                adjust(s);
        }, paper);
        ResetAutoStitchSharedValues();
    }
    // The 593 dialog as RunDirect builds it, on the test's engine with the
    // sheet's window; its start (without the start-up timer's scan).
    void Make593()
    {
        m_engine = std::make_unique<CAutoStitch>();
        m_engine->AttachScanner(m_s.GetHandle());
        m_engine->m_Scanner.m_bUse_CIS_LightOff = false;
        m_engine->m_bUseFixedWindowY = true;
        m_engine->m_dFixedWindowY = kWindowTop;
        m_engine->m_dFixedWindowHeight = kWindowHeight;
        m_engine->m_bApplyCisAlignment = false;
        m_job = std::make_unique<stitch::CStitchAdjustJob>(&m_engine->m_Scanner, m_engine.get());
        m_dialog = std::make_unique<stitch::C593_Stitch_Dialog>();
        m_dialog->SetScanner(&m_engine->m_Scanner);
        m_dialog->SetAutoStitch(m_engine.get());
        m_dialog->SetJob(m_job.get());
        m_dialog->InitDialog();
        m_dialog->StartupTimer().stop();
    }
    int Sent(uint8_t opcode) const
    {
        int n = 0;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == opcode)
                ++n;
        return n;
    }
    std::vector<std::string> Asked() const
    {
        std::vector<std::string> texts;
        for (const auto& p : m_prompt.Asked())
            texts.push_back(p.text);
        return texts;
    }
    // Runs the item's dialog through the seam and says which one it was.
    std::string RunItem(bool direct, QlnResult& result)
    {
        std::string seen;
        stitch::SetDialogRunnerForTesting([&](QDialog& d) {
            if (dynamic_cast<stitch::C593_Stitch_Dialog*>(&d))
                seen = "593";
            else if (dynamic_cast<stitch::CStitch_Area_Select_Dialog*>(&d))
                seen = "select";
            return 0;
        });
        stitch::Stitch_Test item;
        result = direct ? item.RunDirect(m_s.GetHandle()) : item.Run(m_s.GetHandle());
        return seen;
    }

    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
    std::string m_folder;
    std::unique_ptr<CAutoStitch> m_engine;
    std::unique_ptr<stitch::CStitchAdjustJob> m_job;
    std::unique_ptr<stitch::C593_Stitch_Dialog> m_dialog;
};

TEST(StitchPlugin, TheBuiltPluginListsItsOneItemWithTheExactTitle)
{
    App();
    CTestItemPlugin plugin;
    std::string why;
    ASSERT_EQ(plugin.Load(STITCH_PLUGIN, &why), 0u) << why;
    EXPECT_EQ(plugin.GetNames(), std::vector<std::string>{kTitle});
    BaseTestItem* item = plugin.FindItem(kTitle);
    ASSERT_NE(item, nullptr);
    std::unique_ptr<std::string> name(item->GetName());
    EXPECT_EQ(*name, kTitle);
}

TEST_F(StitchItemStation, AFamilyFiveScannerGoesToThe593DialogWithoutPaperAndNeverSendsTestUnitReady)
{
    Open("ccd-motors", false, [](qlnemu::ScannerSettings& s) { s.inquiryBytes.push_back({0xC1, 128, {5}}); });
    m_emulator->ClearCommandLog();
    QlnResult result = 99;
    EXPECT_EQ(RunItem(false, result), "593");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(Sent(0x00), 0);
    std::ifstream in(m_root.sub("stitchitem.log"));
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    const size_t at = log.find(kTitle);
    ASSERT_NE(at, std::string::npos);
    // The title carries its time stamp.
    EXPECT_NE(log.rfind(':', at), std::string::npos);
}

// Run's way by the scanner's answer to TEST UNIT READY.
TEST_F(StitchItemStation, RunOpensTheSelectionWithoutPaperAndRefusesAJamWithString702)
{
    struct Case {
        bool paper;
        int senseAsc;
        const char* dialog;
        QlnResult result;
    };
    for (const Case c : {Case{true, 0, "select", 0}, Case{false, 0, "select", 0}, Case{true, 0x3B, "", 1}}) {
        SCOPED_TRACE(std::to_string(c.senseAsc) + (c.paper ? " paper" : " no paper"));
        Open("ccd-motors", c.paper);
        if (c.senseAsc) {
            qlnemu::Faults f;
            f.senseOpcode = 0x00;
            f.senseAsc = static_cast<uint8_t>(c.senseAsc);
            m_emulator->SetFaults(0, f);
        }
        const size_t asked = m_prompt.Asked().size();
        QlnResult result = 99;
        EXPECT_EQ(RunItem(false, result), c.dialog);
        EXPECT_EQ(result, c.result);
        const auto texts = Asked();
        const bool refused = texts.size() > asked &&
                             texts.back() == "Stitching is not possible\nwhen scanner returns error.";
        EXPECT_EQ(refused, c.result == 1);
        StopStation();
    }
}

TEST_F(StitchItemStation, RunDirectOpensThe593DialogOnAnyScannerAndReturnsZero)
{
    Open("ccd-motors", true);
    QlnResult result = 99;
    EXPECT_EQ(RunItem(true, result), "593");
    EXPECT_EQ(result, 0u);
}

TEST_F(StitchItemStation, AHandleOfMinusOneFailsTestUnitReadyWithString702)
{
    Open("ccd-motors", true);
    stitch::SetDialogRunnerForTesting([](QDialog&) { ADD_FAILURE() << "no dialog expected"; return 0; });
    stitch::Stitch_Test item;
    EXPECT_EQ(item.Run(-1), 1u);
    ASSERT_FALSE(Asked().empty());
    EXPECT_EQ(Asked().back(), "Stitching is not possible\nwhen scanner returns error.");
}

TEST_F(StitchItemStation, TheSelectionShowsThePairsOfTheScannersCameras)
{
    Open("ccd-motors", true);
    struct Case {
        int cameras;
        bool bc, cd;
    };
    for (const Case c : {Case{1, false, false}, Case{2, false, false}, Case{3, true, false}, Case{4, true, true},
                         Case{9, true, true}}) {
        SCOPED_TRACE(c.cameras);
        stitch::CStitch_Area_Select_Dialog d;
        d.SetHandle(m_s.GetHandle());
        d.SetCameraCount(c.cameras);
        d.InitDialog();
        d.StartupTimer().stop();
        const auto shown = [&](const char* id) { return d.findChild<QPushButton*>(id)->isVisibleTo(&d); };
        EXPECT_TRUE(shown("1022"));
        EXPECT_EQ(shown("1023"), c.bc);
        EXPECT_EQ(shown("1024"), c.cd);
        for (const char* id : {"1010", "1011", "1012"})
            EXPECT_FALSE(d.findChild<QRadioButton*>(id)->isVisibleTo(&d));
    }
}

TEST_F(StitchItemStation, ByteThreeAbove66OpensTheAutomaticStitch50msAfterTheSelectionAndThenClosesIt)
{
    for (const int byte3 : {66, 67}) {
        SCOPED_TRACE(byte3);
        Open("ccd-motors", true, [&](qlnemu::ScannerSettings& s) {
            s.inquiryBytes.push_back({0xC1, 3, {static_cast<uint8_t>(byte3)}});
        });
        stitch::CStitch_Area_Select_Dialog d;
        d.SetHandle(m_s.GetHandle());
        d.SetCameraCount(4);
        int automatic = 0;
        d.runAutomaticDialog = [&](stitch::CAutoCameraStitch_Dialog&) {
            ++automatic;
            return 0;
        };
        // Without the automatic stitch the dialog waits for a button.
        QTimer::singleShot(1500, &d, [&d] { d.done(QDialog::Rejected); });
        const int result = d.exec();
        EXPECT_EQ(automatic, byte3 > 66 ? 1 : 0);
        EXPECT_EQ(result, byte3 > 66 ? QDialog::Accepted : QDialog::Rejected);
        if (byte3 > 66)
            EXPECT_EQ(d.StartupTimer().interval(), 50);
        StopStation();
    }
}

TEST_F(StitchItemStation, TheOffsetTextGivesTheStitchDialogsStartRowAndTheHiddenModesNeverChangeTheLimits)
{
    Open("ccd-motors", true);
    stitch::CStitch_Area_Select_Dialog d;
    d.SetHandle(m_s.GetHandle());
    d.SetCameraCount(4);
    d.InitDialog();
    struct Seen {
        int row, area, viewFile, mode;
    };
    std::vector<Seen> seen;
    d.runStitchDialog = [&](stitch::CStitch_Test_Dialog& s) {
        seen.push_back({s.ImageOffsetRow(), s.StitchArea(), s.ViewFile(), s.ScannerModeIndex()});
        return 0;
    };
    struct Case {
        const char* text;
        int command;
        int row, area, viewFile;
    };
    const Case cases[] = {{"abc", 1022, 960, 0, 0}, {"30", 1023, 2400, 1, 0}, {"-30", 1024, -480, 2, 0},
                          {"5mm", 103, 1200, 3, 0},  {"0", 104, 960, 4, 0},    {"1", 1016, 1008, 4, 1}};
    d.OnCommand(1012);  // the hidden "Ultra Fast" button
    for (const Case& c : cases) {
        d.findChild<QLineEdit*>("1018")->setText(c.text);
        d.OnCommand(c.command);
    }
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(seen[i].row, cases[i].row);
        EXPECT_EQ(seen[i].area, cases[i].area);
        EXPECT_EQ(seen[i].viewFile, cases[i].viewFile);
        EXPECT_EQ(seen[i].mode, 0);
    }
    EXPECT_EQ(d.ViewFileFlag(), 0);
    EXPECT_EQ(d.ScannerMode(), 2);
}

TEST_F(StitchItemStation, The593DpiButtonsFollowTheScannersModes)
{
    struct Case {
        uint8_t modes;
        std::vector<std::string> shown;
    };
    for (const Case& c : {Case{0x01, {}}, Case{0x03, {"&300", "&600"}}, Case{0x07, {"&300", "&600", "&1200"}}}) {
        SCOPED_TRACE(int(c.modes));
        Open("cis-modes", true, [&](qlnemu::ScannerSettings& s) { s.dpiModes = c.modes; });
        Make593();
        std::vector<std::string> shown;
        for (const char* id : {"1072", "1073", "1076"}) {
            auto* b = m_dialog->findChild<QRadioButton*>(id);
            if (b->isVisibleTo(m_dialog.get()))
                shown.push_back(b->text().toStdString());
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(m_dialog->findChild<QRadioButton*>("1072")->isChecked());
        m_dialog.reset();
        StopStation();
    }
}

TEST_F(StitchItemStation, ToggleZoomGivesTenThenOneAndTheKeypadSelectsAreas)
{
    Open("ccd-motors", true);
    Make593();
    EXPECT_EQ(stitch::C593_Stitch_Dialog::Current(), m_dialog.get());
    m_dialog->OnKeyboard("SBID 13");
    EXPECT_EQ(m_dialog->Picture().Zoom(), 10);
    m_dialog->OnKeyboard("SBID 13");
    EXPECT_EQ(m_dialog->Picture().Zoom(), 1);
    for (const auto& [key, area] : std::vector<std::pair<int, int>>{{2, 1}, {3, 2}, {5, 0}, {9, 6}}) {
        m_dialog->OnKeyboard("SBID " + std::to_string(key));
        EXPECT_EQ(m_dialog->Picture().SelectedArea(), area) << key;
    }
    const bool hidden = m_dialog->Picture().MarkerHidden();
    m_dialog->OnKeyboard("SBID 12");
    EXPECT_NE(m_dialog->Picture().MarkerHidden(), hidden);
    m_dialog->OnKeyboard("ENTER");
    m_dialog->OnKeyboard("SBIX 13");
    EXPECT_EQ(m_dialog->Picture().Zoom(), 1);
    m_dialog.reset();
    EXPECT_EQ(stitch::C593_Stitch_Dialog::Current(), nullptr);
}

TEST_F(StitchItemStation, ExitWithNoLeavesTheFlashAndYesCommitsItOnce)
{
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        Open("ccd-motors", true);
        Make593();
        const uint32_t before = m_emulator->GetStationState(0).flashCommits;
        m_prompt.Push(answer);
        m_dialog->reject();
        const auto asked = m_prompt.Asked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().text, "Save results in scanner ?");
        EXPECT_EQ(asked.back().caption, "Vert.Align and stitching");
        EXPECT_EQ(m_emulator->GetStationState(0).flashCommits - before, answer == Answer::Yes ? 1u : 0u);
        m_dialog.reset();
        StopStation();
    }
}

// A scanner of more cameras than the job's line report and the motor view
// hold is refused at the start: a box and a log line, nothing written to it,
// no start-up scan, and the dialog closes without the flash question.
TEST_F(StitchItemStation, The593DialogRefusesANineCameraScannerBeforeWritingAnything)
{
    Open("cis-modes", true, [](qlnemu::ScannerSettings& s) { s.inquiryBytes.push_back({0xC1, 19, {9}}); });
    m_engine = std::make_unique<CAutoStitch>();
    m_engine->AttachScanner(m_s.GetHandle());
    ASSERT_EQ(m_engine->m_Scanner.GetCameraCount(), 9);
    m_job = std::make_unique<stitch::CStitchAdjustJob>(&m_engine->m_Scanner, m_engine.get());
    m_dialog = std::make_unique<stitch::C593_Stitch_Dialog>();
    m_dialog->SetScanner(&m_engine->m_Scanner);
    m_dialog->SetAutoStitch(m_engine.get());
    m_dialog->SetJob(m_job.get());
    m_emulator->ClearCommandLog();
    const uint32_t commits = m_emulator->GetStationState(0).flashCommits;
    m_dialog->InitDialog();
    EXPECT_TRUE(m_dialog->Refused());
    EXPECT_FALSE(m_dialog->StartupTimer().isActive());
    EXPECT_NE(stitch::C593_Stitch_Dialog::Current(), m_dialog.get());
    EXPECT_EQ(Asked(), std::vector<std::string>{"This scanner has 9 cameras.\nThe stitching handles at most 8."});
    EXPECT_EQ(Sent(0x3B), 0);  // WRITE BUFFER: no buffer 233, no DPI mode
    EXPECT_EQ(Sent(0x1B), 0);  // SCAN
    m_dialog->reject();
    EXPECT_EQ(Asked().size(), 1u);  // no "Save results in scanner ?"
    EXPECT_EQ(m_emulator->GetStationState(0).flashCommits, commits);
    std::ifstream in(m_root.sub("stitchitem.log"));
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(log.find("C593_Stitch_Dialog: more cameras than the stitching handles"), std::string::npos);
}

// The DPI mode buttons: each writes its mode to the scanner, reads that
// mode's values into the keypad and rescans at the mode's resolution.
TEST_F(StitchItemStation, TheDpiModeButtonsSelectTheModeReadItsValuesAndRescan)
{
    Open("cis-modes", true);
    // Each mode holds values of its own; the dialog starts in 300 dpi (the
    // mode written last), so only the 1200 dpi button scans at 1200.
    const int dpis[3] = {300, 600, 1200};
    for (int mode = 2; mode >= 0; --mode) {
        m_s.WriteDpiMode(dpis[mode]);
        ASSERT_EQ(m_s.SetStitchValues3(10 + mode, 20 + mode, -(30 + mode)), 0);
    }
    Make593();
    m_dialog->OnTimer(stitch::C593_Stitch_Dialog::kStartupTimer);
    ASSERT_TRUE(m_dialog->StartupDone());
    struct Case {
        const char* id;
        int mode;
    };
    for (const Case& c : {Case{"1073", 1}, Case{"1076", 2}, Case{"1072", 0}}) {
        SCOPED_TRACE(c.id);
        const int scans = m_dialog->ScanCount();
        m_dialog->OnCommand(std::atoi(c.id));
        for (const char* id : {"1072", "1073", "1076"})
            EXPECT_EQ(m_dialog->findChild<QRadioButton*>(id)->isChecked(), std::string(id) == c.id) << id;
        EXPECT_EQ(m_dialog->ScanCount(), scans + 1);
        EXPECT_EQ(m_engine->m_Pic.m_iResolution, dpis[c.mode]);
        const auto& set = m_dialog->Keyboard().m_aiStitchSet;
        EXPECT_EQ(set[0], 10 + c.mode);
        EXPECT_EQ(set[1], 20 + c.mode);
        EXPECT_EQ(set[2], -(30 + c.mode));
    }
    EXPECT_TRUE(Asked().empty()) << ::testing::PrintToString(Asked());
}

// The camera motors by the summed alignment of the areas: 4000 ms a unit,
// none within +-0.1; every run is followed by one rescan.
TEST_F(StitchItemStation, TheMotorAlignmentRunsEachCameraForItsSumOnThePlatformClock)
{
    struct Case {
        std::array<double, 3> alignment;
        std::array<int, 4> direction;  // of cameras A-D: 1 forward, -1 backward, 0 none
        std::array<int, 4> runMs;
    };
    const Case cases[] = {
        {{0.05, 0.0, -0.02}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{-0.5, 0.5, 0.0}, {0, -1, 0, 0}, {0, 2000, 0, 0}},
        {{0.25, 0.0, 0.25}, {0, 1, 1, 1}, {0, 1000, 1000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment[0]);
        Open("ccd-motors", true);
        Make593();
        for (int i = 0; i < 3; ++i)
            m_engine->m_dVerticalAlignment[i] = c.alignment[size_t(i)];
        bool keysOffDuringRun = true;
        m_dialog->onMotorStep = [&](int) { keysOffDuringRun = keysOffDuringRun && !m_dialog->ControlsEnabled(); };
        const int scans = m_dialog->ScanCount();
        m_dialog->OnCommand(1067);
        EXPECT_TRUE(keysOffDuringRun);
        EXPECT_GE(m_dialog->ScanCount(), scans + 1);
        const auto motors = m_emulator->GetStationState(0).cameraMotors;
        for (int camera = 0; camera < 4; ++camera) {
            SCOPED_TRACE(camera);
            const auto& runs = motors[size_t(camera)].runs;
            if (c.direction[size_t(camera)] == 0) {
                EXPECT_TRUE(runs.empty());
                continue;
            }
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].direction, c.direction[size_t(camera)]);
            ASSERT_NE(runs[0].stopMs, 0u);
            const auto ms = static_cast<int>(runs[0].stopMs - runs[0].startMs);
            EXPECT_GE(ms, c.runMs[size_t(camera)]);
            EXPECT_LE(ms, c.runMs[size_t(camera)] + 20);
            EXPECT_EQ(m_dialog->MotorView().m_aiRunTimeMs[size_t(camera)], c.runMs[size_t(camera)]);
        }
        EXPECT_TRUE(m_dialog->ControlsEnabled());
        m_dialog.reset();
        StopStation();
    }
}

// The start-up (adjustment, first scan) and "Do Auto &Stitching": from the
// sheet's lines on family group 2, by the stitch adjust job elsewhere; the
// station's joins by its truth afterwards.
TEST_F(StitchItemStation, AutomaticStitchingBringsEveryJoinWithinAPixelOfItsTruth)
{
    for (const char* preset : {"ccd-motors", "cis-modes"}) {
        SCOPED_TRACE(preset);
        Open(preset, true, [](qlnemu::ScannerSettings& s) { s.optics.stitchErrors = {2.0, 1.0, -1.0}; });
        ASSERT_NEAR(m_emulator->JoinStitchErrorPixels(0, 0), 2.0, 1e-9);
        Make593();
        EXPECT_EQ(m_dialog->Keyboard().m_aiAlignmentSet[7], 0);
        m_dialog->OnTimer(stitch::C593_Stitch_Dialog::kStartupTimer);
        EXPECT_TRUE(m_dialog->StartupDone());
        EXPECT_GE(m_dialog->ScanCount(), 1);
        EXPECT_TRUE(m_dialog->ControlsEnabled());
        m_dialog->OnCommand(1068);
        EXPECT_TRUE(m_dialog->ControlsEnabled());
        EXPECT_FALSE(m_dialog->WorkerRunning());
        for (int pair = 0; pair < 3; ++pair)
            EXPECT_LE(std::fabs(m_emulator->JoinStitchErrorPixels(0, pair)), 1.0) << pair;
        // The keypad shows what the scanner holds.
        int values[7] = {};
        ASSERT_EQ(m_engine->m_Scanner.GetStitchValues(values), 0);
        for (int pair = 0; pair < 3; ++pair)
            EXPECT_EQ(m_dialog->Keyboard().m_aiStitchSet[size_t(pair)], values[pair]) << pair;
        m_dialog.reset();
        StopStation();
    }
}

// A close asked while the motors run (the host's close, the close box) does
// not take the dialog down under its run: the motors stop, the run ends with
// its rescan, and the dialog closes on the next ask.
TEST_F(StitchItemStation, ACloseDuringTheMotorRunStopsEveryMotorAndWaitsForTheRunsEnd)
{
    Open("ccd-motors", true);
    Make593();
    m_dialog->show();
    m_engine->m_dVerticalAlignment[0] = 1.0;
    m_engine->m_dVerticalAlignment[1] = -2.0;
    m_engine->m_dVerticalAlignment[2] = 0.0;
    bool asked = false;
    m_dialog->onMotorStep = [&](int elapsed) {
        if (!asked && elapsed >= 500) {
            asked = true;
            m_dialog->close();
        }
    };
    m_dialog->OnCommand(1067);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(m_dialog->isVisible());
    const auto motors = m_emulator->GetStationState(0).cameraMotors;
    for (int camera = 1; camera < 4; ++camera) {
        SCOPED_TRACE(camera);
        EXPECT_EQ(motors[size_t(camera)].running, 0);
        ASSERT_EQ(motors[size_t(camera)].runs.size(), 1u);
        EXPECT_LT(motors[size_t(camera)].runs[0].stopMs - motors[size_t(camera)].runs[0].startMs, 600u);
    }
    // The next run is not cut short by the close answered before.
    m_dialog->onMotorStep = {};
    m_engine->m_dVerticalAlignment[0] = 1.0;
    m_engine->m_dVerticalAlignment[1] = -2.0;
    m_engine->m_dVerticalAlignment[2] = 0.0;
    m_dialog->OnCommand(1067);
    const auto again = m_emulator->GetStationState(0).cameraMotors;
    ASSERT_EQ(again[2].runs.size(), 2u);
    EXPECT_GE(again[2].runs[1].stopMs - again[2].runs[1].startMs, 4000u);
    m_prompt.Push(Answer::No);
    m_dialog->close();
    EXPECT_FALSE(m_dialog->isVisible());
}

TEST_F(StitchItemStation, TheSelectionAndThe593DialogAfterItsFirstScanLookAsTheirReferences)
{
    Open("ccd-motors", true);
    for (const int cameras : {2, 4}) {
        stitch::CStitch_Area_Select_Dialog d;
        d.SetHandle(m_s.GetHandle());
        d.SetCameraCount(cameras);
        d.InitDialog();
        d.StartupTimer().stop();
        stitchtest::ExpectLooksLike(d, "select_area_" + std::to_string(cameras) + "_cameras");
    }
    Make593();
    m_dialog->OnTimer(stitch::C593_Stitch_Dialog::kStartupTimer);
    ASSERT_GE(m_dialog->ScanCount(), 1);
    stitchtest::ExpectLooksLike(*m_dialog, "stitch_593_first_scan");
}

// "Do Auto &Alignment" outside family group 2: the adjust job's alignment
// on its worker writes the cameras' delays (buffer 34); the keypad's
// alignment set is what buffer 34 reads back.
TEST_F(StitchItemStation, TheJobsAlignmentWritesTheDelaysAndTheKeypadShowsBuffer34)
{
    Open("cis-modes", true, [](qlnemu::ScannerSettings& s) { s.optics.verticalOffsets = {2.0, -1.0, 1.0}; });
    Make593();
    m_dialog->OnTimer(stitch::C593_Stitch_Dialog::kStartupTimer);
    m_dialog->OnCommand(1067);
    EXPECT_TRUE(m_dialog->ControlsEnabled());
    uint8_t positions[8] = {};
    ASSERT_EQ(m_engine->m_Scanner.ReadBuffer34(positions), 0);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(m_dialog->Keyboard().m_aiAlignmentSet[size_t(i)],
                  int8_t(positions[i]) - int8_t(positions[i - 1])) << i;
    EXPECT_EQ(m_dialog->Keyboard().m_aiAlignmentSet[7], 0);
    // The job wrote the delays: buffer 34 holds more than zeros.
    EXPECT_TRUE(std::any_of(std::begin(positions), std::end(positions), [](uint8_t b) { return b != 0; }));
}

TEST(StitchRules, RunTimesLogLineAndBuffer34)
{
    EXPECT_EQ(stitch::CameraMotorRunTimeMs(-0.5), 2000);
    EXPECT_EQ(stitch::CameraMotorRunTimeMs(0.1), 400);
    EXPECT_EQ(stitch::CameraMotorRunTimeMs(1e300), 2000000000);
    const double a[3] = {0.5, -1.25, 0};
    const double s[3] = {1, 2, 3};
    const double none[3] = {-1000, 0, 0};
    EXPECT_EQ(stitch::StitchValuesLogLine(a, s, 3), "(A)   0.50  -1.25   0.00 : (S)   1.00   2.00   3.00 ");
    EXPECT_EQ(stitch::StitchValuesLogLine(a, none, 3), "(A)   0.50  -1.25   0.00 ");
    const uint8_t b[8] = {3, 5, 0xFE, 0xFE, 0, 0, 0x7F, 0x80};
    std::array<int, 8> alignment{};
    alignment[7] = 9;
    stitch::AlignmentFromBuffer34(b, alignment);
    EXPECT_EQ(alignment, (std::array<int, 8>{3, 2, -7, 0, 2, 0, 127, 9}));
}

// "Do Auto &Stitching" whose result leaves -127..127: the pair's box, and the
// value the scanner keeps is the clamped one. The station reports stitch
// ranges of the full byte (a scanner whose SetStitchValues takes its ranges
// from the scanner; the others clamp to +-30 before anything reaches 127,
// and at 300 dpi the vertical lines measure a join only within -72..46
// pixels). Each join's error lies 30 pixels beyond the value it holds.
TEST_F(StitchItemStation, AnAutomaticStitchBeyond127IsReportedPerPairAndClampedByTheScanner)
{
    struct Case {
        int pair;
        double error;  // pixels, the join's truth
        int stored;    // the value the join holds at the start
        int clamped;
    };
    for (const Case c : {Case{0, 130.0, 100, 127}, Case{2, -130.0, -100, -127}}) {
        SCOPED_TRACE(c.pair);
        Open("ccd-motors", true, [&](qlnemu::ScannerSettings& s) {
            s.optics.stitchErrors = {0.0, 0.0, 0.0};
            s.optics.stitchErrors[size_t(c.pair)] = c.error;
            s.optics.stitchRanges = {{{-127, 127}, {-127, 127}, {-127, 127}}};
            s.inquiryBytes.push_back({0xC1, 124, {1}});
        });
        int start[3] = {};
        start[c.pair] = c.stored;
        ASSERT_EQ(m_s.SetStitchValues3(start[0], start[1], start[2]), 0);
        Make593();
        m_dialog->OnTimer(stitch::C593_Stitch_Dialog::kStartupTimer);
        ASSERT_TRUE(m_dialog->StartupDone());
        const auto before = Asked();
        m_dialog->OnCommand(1068);
        EXPECT_TRUE(m_dialog->ControlsEnabled());
        // One box, of the pair whose value left the range, with the value.
        const char pairText[3] = {char('A' + c.pair), char('B' + c.pair), 0};
        const int reported = m_dialog->Keyboard().m_aiStitchSet[size_t(c.pair)];
        EXPECT_GT(std::abs(reported), 127);
        EXPECT_EQ(reported > 0, c.clamped > 0);
        auto asked = Asked();
        asked.erase(asked.begin(), asked.begin() + std::ptrdiff_t(before.size()));
        EXPECT_EQ(asked, std::vector<std::string>{"Stitch value outside legal values. Camera " +
                                                  std::string(pairText) + " : " + std::to_string(reported) +
                                                  "\nRedo Start-Stop calibration."});
        // Written anyway: the scanner holds the limit, the other joins their 0.
        int values[7] = {};
        ASSERT_EQ(m_engine->m_Scanner.GetStitchValues(values), 0);
        for (int pair = 0; pair < 3; ++pair)
            EXPECT_EQ(values[pair], pair == c.pair ? c.clamped : 0) << pair;
        EXPECT_NEAR(m_emulator->JoinStitchErrorPixels(0, c.pair), c.error - c.clamped, 1e-9);
        m_dialog.reset();
        StopStation();
    }
}


// The save-file dialog answered from a list (an empty answer cancels).
class ListedFileDialogs : public IFileDialogSeam {
public:
    int Show(const FileDialogRequest& request, std::string& chosen) override
    {
        requests.push_back(request);
        std::string answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.erase(answers.begin());
        }
        if (answer.empty())
            return kDialogCancel;
        chosen = answer;
        return kDialogOk;
    }
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> answers;
};

class PdfPrinter : public qln::controls::IPrintDialogSeam {
public:
    bool Choose(QPrinter& printer, QWidget*) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
        return true;
    }
    std::string file;
};

// Save all asks once per join with the pair's name; a cancelled area is
// skipped and the next one still asked and written.
TEST_F(StitchItemStation, SaveAllAsksEveryAreaByItsPairAndACancelGoesOnWithTheNext)
{
    Open("ccd-motors", true);
    Make593();
    m_dialog->OnTimer(stitch::C593_Stitch_Dialog::kStartupTimer);
    ASSERT_TRUE(m_dialog->StartupDone());
    // An earlier save all's file: the proposal does not offer it again.
    std::ofstream(m_folder + "STITCH_BC.con") << "old";
    ListedFileDialogs dialogs;
    dialogs.answers = {m_folder + "ab.con", "", m_folder + "cd.con"};
    SetFileDialogSeamForTesting(&dialogs);
    m_dialog->OnCommand(1062);
    SetFileDialogSeamForTesting(nullptr);
    ASSERT_EQ(dialogs.requests.size(), 3u);
    const char* names[] = {"STITCH_AB.con", "STITCH_BC-1.con", "STITCH_CD.con"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dialogs.requests[i].fileName, names[i]);
        EXPECT_EQ(dialogs.requests[i].defaultSuffix, "con");
        EXPECT_TRUE(dialogs.requests[i].confirmOverwrite);
    }
    EXPECT_GT(std::filesystem::file_size(m_folder + "ab.con"), 0u);
    EXPECT_GT(std::filesystem::file_size(m_folder + "cd.con"), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_folder + "bc.con"));
    const auto asked = Asked();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), std::string("File not saved")), 0);
}

// Print puts the scanner's name and the selected pair into the picture's text
// lines before the page goes out.
TEST_F(StitchItemStation, PrintNamesTheScannerAndTheSelectedPair)
{
    Open("ccd-motors", true);
    Make593();
    m_dialog->OnTimer(stitch::C593_Stitch_Dialog::kStartupTimer);
    ASSERT_TRUE(m_dialog->StartupDone());
    m_dialog->OnKeyboard("SBID 2");  // BC
    PdfPrinter printer;
    printer.file = m_folder + "stitch.pdf";
    auto* previous = qln::controls::SetPrintDialogSeam(&printer);
    m_dialog->OnCommand(1063);
    qln::controls::SetPrintDialogSeam(previous);
    std::string name;
    if (char* copy = m_engine->m_Scanner.GetScannerNameCopy()) {
        name = copy;
        delete[] copy;
    }
    EXPECT_EQ(m_dialog->Picture().TextLine(0), name);
    EXPECT_EQ(m_dialog->Picture().TextLine(2), "Stitch Area BC");
    ASSERT_TRUE(std::filesystem::exists(printer.file));
    EXPECT_GT(std::filesystem::file_size(printer.file), 0u);
}

// The lock box centres the picture's view on every refresh; unlocked, a
// refresh keeps where the person zoomed in.
TEST_F(StitchItemStation, TheLockBoxCentresTheViewOnRefresh)
{
    Open("ccd-motors", true);
    Make593();
    m_dialog->OnTimer(stitch::C593_Stitch_Dialog::kStartupTimer);
    ASSERT_TRUE(m_dialog->StartupDone());
    auto& picture = m_dialog->Picture();
    auto* lock = m_dialog->findChild<QCheckBox*>("1070");
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->isVisibleTo(m_dialog.get()));
    picture.SetZoom(10, 0, 0);
    const int cornerX = picture.CentreX();
    ASSERT_NE(cornerX, picture.AreaSide() / 2);
    m_dialog->Refresh();
    EXPECT_EQ(picture.CentreX(), cornerX);
    lock->setChecked(true);
    m_dialog->OnCommand(1070);
    m_dialog->Refresh();
    EXPECT_EQ(picture.Zoom(), 10);
    EXPECT_EQ(picture.CentreX(), picture.AreaSide() / 2);
    EXPECT_EQ(picture.CentreY(), picture.AreaSide() / 2);
}

// A scan that runs out of memory tells the person from the scan's worker and
// the sheet counts as not scanned.
TEST_F(StitchItemStation, AScanWithoutMemoryTellsMemmoryLow)
{
    Open("ccd-motors", true);
    Make593();
    // A scanner as wide as the picture's memory cannot hold.
    m_engine->m_Scanner.InquiryPages().SetInt32(PageC1, 28, 2000000000);
    const size_t before = m_prompt.Asked().size();
    EXPECT_FALSE(m_dialog->ScanSheet());
    EXPECT_EQ(m_engine->m_iAutoStitchError, 1);
    const auto asked = m_prompt.Asked();
    ASSERT_GT(asked.size(), before);
    EXPECT_EQ(asked[before].text, "Memmory Low");
    EXPECT_EQ(asked[before].caption, stitch::C593_Stitch_Dialog::kCaption);
    EXPECT_FALSE(m_dialog->WorkerRunning());
}

std::atomic<int> g_paces{0};
void CountingPace(int milliseconds)
{
    ++g_paces;
    ClockPace(milliseconds);
}

// Counts the adjustment's wait boxes as they are shown: the dialog shows one
// whenever it hands the adjustment to a worker, however soon the worker ends
// (a fast worker may end before the dialog waits even once).
class WaitBoxCounter : public QObject {
public:
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && dynamic_cast<stitch::CWait_Dialog_Stitch*>(watched))
            ++shown;
        return false;
    }
};

// The start's adjustment as the station receives it. A software scanner
// (page 0xC1 byte 124 bit 0) adjusts on the dialog's own thread, without a
// worker to wait for, and never runs the stitch that leaves the adjustment
// unchanged, also when no adjustment is needed; any other runs both on
// workers. Page 0xC1 byte 84 = 1 and the station's adjusted status make the
// adjustment unneeded.
TEST_F(StitchItemStation, ASoftwareScannerAdjustsOnTheDialogsThreadAndSkipsTheKeepingStitch)
{
    struct Case {
        bool software;
        uint8_t byte84;
        bool adjusts;
        bool keepingStitch;
    };
    for (const Case& c : {Case{true, 0, true, false}, Case{false, 0, true, true}, Case{true, 1, false, false},
                          Case{false, 1, false, true}}) {
        SCOPED_TRACE(std::string(c.software ? "software" : "firmware") + " byte 84 = " + std::to_string(c.byte84));
        Open("ccd-motors", true, [&c](qlnemu::ScannerSettings& s) {
            s.inquiryBytes.push_back({0xC1, 84, {c.byte84}});
            s.inquiryBytes.push_back({0xC1, 95, {0x02}});
            if (c.software)
                s.inquiryBytes.push_back({0xC1, 124, {0x01}});
        });
        Make593();
        m_emulator->ClearCommandLog();
        g_paces = 0;
        WaitBoxCounter waitBoxes;
        qApp->installEventFilter(&waitBoxes);
        stitch::SetPaceForTesting(CountingPace);
        m_dialog->AdjustAtStart();
        stitch::SetPaceForTesting(ClockPace);
        qApp->removeEventFilter(&waitBoxes);
        const auto sent = [this](int type) {
            for (const auto& e : m_emulator->CommandLog())
                if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x2A && e.cdb[2] == 0xFF &&
                    e.note == "adjust switch " + std::to_string(type))
                    return true;
            return false;
        };
        EXPECT_EQ(sent(3), c.adjusts);
        EXPECT_EQ(sent(4), c.keepingStitch);
        // On the dialog's thread: no wait at all; on workers: a wait box for
        // each worker run.
        if (c.software) {
            EXPECT_EQ(g_paces.load(), 0);
            EXPECT_EQ(waitBoxes.shown, 0);
        } else {
            EXPECT_EQ(waitBoxes.shown, (c.adjusts ? 1 : 0) + (c.keepingStitch ? 1 : 0));
        }
        EXPECT_FALSE(m_dialog->WorkerRunning());
        EXPECT_TRUE(Asked().empty()) << Asked().front();
        m_dialog.reset();
        StopStation();
    }
}

// A scanner of one camera has no join: no pair key is offered, save all asks
// for no file, and the start-up scan and the automatic stitching run without
// touching an area.
TEST_F(StitchItemStation, AOneCameraScannerOffersNoPairKeyAndSavesNoArea)
{
    for (const char* preset : {"ccd-motors", "cis-modes"}) {
        SCOPED_TRACE(preset);
        Open(preset, true, [](qlnemu::ScannerSettings& s) { s.inquiryBytes.push_back({0xC1, 19, {1}}); });
        Make593();
        ASSERT_FALSE(m_dialog->Refused());
        for (int key : stitch::C593_Stitch_Keyboard_Control::kValueKeys)
            EXPECT_FALSE(m_dialog->Keyboard().KeyRecord(key).m_bShowLabel) << key;
        m_dialog->OnTimer(stitch::C593_Stitch_Dialog::kStartupTimer);
        EXPECT_TRUE(m_dialog->StartupDone());
        m_dialog->OnCommand(1068);
        EXPECT_FALSE(m_dialog->WorkerRunning());
        EXPECT_TRUE(m_dialog->ControlsEnabled());
        ListedFileDialogs dialogs;
        SetFileDialogSeamForTesting(&dialogs);
        m_dialog->OnCommand(1062);
        SetFileDialogSeamForTesting(nullptr);
        EXPECT_TRUE(dialogs.requests.empty());
        m_dialog.reset();
        StopStation();
    }
}

stitch::C593_Stitch_Dialog* g_closeDuringWorker = nullptr;
bool g_closeAsked = false;
void ClosingPace(int milliseconds)
{
    if (g_closeDuringWorker && !g_closeAsked && g_closeDuringWorker->WorkerRunning()) {
        g_closeAsked = true;
        g_closeDuringWorker->close();
    }
    ClockPace(milliseconds);
}

// The host's close while the stitch adjust job runs on its worker does not
// take the dialog down under it: the worker ends, the dialog stays, and it
// closes on the next ask with its flash question.
TEST_F(StitchItemStation, ACloseWhileTheJobsWorkerRunsWaitsForIt)
{
    Open("cis-modes", true, [](qlnemu::ScannerSettings& s) { s.optics.stitchErrors = {2.0, 1.0, -1.0}; });
    Make593();
    m_dialog->show();
    m_dialog->OnTimer(stitch::C593_Stitch_Dialog::kStartupTimer);
    ASSERT_TRUE(m_dialog->StartupDone());
    g_closeDuringWorker = m_dialog.get();
    g_closeAsked = false;
    stitch::SetPaceForTesting(ClosingPace);
    m_dialog->OnCommand(1068);
    stitch::SetPaceForTesting(ClockPace);
    g_closeDuringWorker = nullptr;
    EXPECT_TRUE(g_closeAsked);
    EXPECT_FALSE(m_dialog->WorkerRunning());
    EXPECT_TRUE(m_dialog->isVisible());
    const auto before = m_prompt.Asked().size();
    m_prompt.Push(Answer::No);
    m_dialog->close();
    EXPECT_FALSE(m_dialog->isVisible());
    const auto asked = m_prompt.Asked();
    ASSERT_GT(asked.size(), before);
    EXPECT_EQ(asked.back().text, "Save results in scanner ?");
}

}  // namespace stitch_item_test
