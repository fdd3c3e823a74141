// The jig items' rows of the item table and their runs through the run
// pattern against the network scanner emulator's CIS test jig (two cameras,
// 100 dpi, no noise), without host records: the items work on records of
// their own. A timer acts as the operator on the shown dialog: it types the
// serial, lays the papers, presses Continue and Exit.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "CheckbenchTestApp.h"
#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/jig/JigDialogs.h"
#include "checkbench/plugin/ItemTable.h"
#include "checkbench/plugin/JigItems.h"
#include "checkbench/station/StationBookkeeping.h"
#include "emulator/camera_sheets.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"

namespace {

using namespace qln::checkbench;
namespace optics = qlnemu::optics;

// Compared with the whole text of label 8000, so any change in the dialog's wording keeps
// RunAsOperator in phase 1 until its time limit ends the run.
constexpr char kFocusPrompt[] = "Please insert Focus paper. Then press 'Continue' button.";

// What the operator saw of one run.
struct Seen {
    // Prompts in the order seen, with direct repeats folded: A, A, B, A is kept as A, B, A. A
    // prompt that comes and goes between two polls is not recorded.
    std::vector<std::string> prompts;
    int icon = 0;
    std::string section;
    // Stays false when the time limit ended the run, so the tests assert it before they look at
    // the result.
    bool finished = false;
};

// The cancel state, the caption and the ini file outlive a single test, so SetUp and TearDown
// bracket each one. A test writes its ini first and then runs the item through RunAsOperator.
class JigItemOnEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        CCancel::Reset();
        CCisJigTest::s_LightLevelBlocks = 0;
        // Has to be read before the next line replaces it; TearDown puts this pointer back.
        m_previousCaption = CCaption::GetGlobalCaptionPointer();
        CCaption::SetGlobalCaptionPointer("Jig station");
        // A fatal failure inside the helper returns only from the helper; the macro makes SetUp
        // return as well.
        ASSERT_NO_FATAL_FAILURE(OpenOpticsStation("QLNEMU-JIG", "JIG000000001", "jigitem.log", "cis-jig",
                                                  [](qlnemu::ScannerSettings& s) {
                                                      // Resolution and camera count are each set for the
                                                      // optics and again for the scanner, with equal
                                                      // values.
                                                      s.optics.opticalDpi = 100;
                                                      s.dpiModeResolutions = {100};
                                                      s.optics.cameras = 2;
                                                      s.cameraCount = 2;
                                                      s.widthUnits = 2 * 17 * 1200;
                                                      s.optics.noise = false;
                                                  },
                                                  false));
        // The station's ini is the running program's.
        m_ini = HostProgramIniPath(RunningProgramPath());
        // With an empty path WriteIni would write nothing and report nothing, as it does not check
        // its stream.
        ASSERT_FALSE(m_ini.empty());
    }
    void TearDown() override
    {
        // Removing a file that does not exist is no error, so this also holds for a test that
        // wrote no ini.
        std::filesystem::remove(m_ini);
        CCancel::Reset();
        CCaption::SetGlobalCaptionPointer(m_previousCaption);
        OpticsStationTest::TearDown();
    }
    // Replaces the whole file, so the ini holds [Setup] and one item section at a time.
    void WriteIni(const std::string& section)
    {
        std::ofstream ini(m_ini);
        ini << "[Setup]\nLogPath=" << m_root.sub("logs") << "\nSerialNumberMask_Oem0=JIG????????????\n[" << section
            << "]\nUseReadLabValues=0\nTestForLowWhitePatchValue=0\nDetectDust=0\nSaveScans=1\n";
    }
    // Runs `run` while the operator tests one module: white, focus, Exit.
    QlnResult RunAsOperator(const std::function<QlnResult()>& run, Seen& seen)
    {
        // 0: type the serial and start with the white sheet; 1: wait for the focus prompt; 2: wait
        // for step 5; 3: Exit pressed, nothing left to do.
        int phase = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = dynamic_cast<CJigTestDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            const std::string prompt = dialog->findChild<QLabel*>("8000")->text().toStdString();
            if (seen.prompts.empty() || seen.prompts.back() != prompt)
                seen.prompts.push_back(prompt);
            // Tested before StepRunning, so a step that hangs is ended too. The limit works only
            // while the dialog is shown and events are processed.
            if (std::chrono::steady_clock::now() > until) {
                dialog->findChild<QPushButton*>("2")->click();
                return;
            }
            // Prompts are recorded above this return because some, such as the light level one,
            // show while a step runs. The operator's actions below wait for the step to end.
            if (dialog->StepRunning())
                return;
            auto* next = dialog->findChild<QPushButton*>("8001");
            if (phase == 0) {
                seen.icon = dialog->ShownIcon();
                seen.section = dialog->SettingsSection();
                QTest::keyClicks(dialog->findChild<QLineEdit*>("8015"), "JIG000000000001");
                // The sheet must lie in place before the click starts the step. The phase also
                // moves first, since click() runs the button's handlers before it returns.
                m_emulator->SetSheet(0, optics::SheetKind::JigWhite);
                phase = 1;
                next->click();
            } else if (phase == 1 && prompt == kFocusPrompt) {
                m_emulator->SetSheet(0, optics::SheetKindByName("jig-focus").value());
                phase = 2;
                next->click();
            } else if (phase == 2 && dialog->Test().m_iStep == 5) {
                seen.finished = true;
                phase = 3;
                dialog->findChild<QPushButton*>("2")->click();
            }
        });
        poll.start(5);
        // Blocks while the item's modal dialog is open; the poll ticks inside that dialog's event
        // loop. The locals captured by reference therefore outlive every tick.
        return run();
    }
    static bool Saw(const Seen& seen, const std::string& prompt)
    {
        return std::find(seen.prompts.begin(), seen.prompts.end(), prompt) != seen.prompts.end();
    }
    // Compares bytes 0-5 with bytes 8-13: 40 at index 2 and 41 at index 10 give true. Bytes 6 and
    // 7 are left out, and a failed read gives false just like equal values.
    bool LightCurrentsDiffer()
    {
        uint8_t currents[64] = {};
        if (m_s.GetLightCurrents(currents) != 0)
            return false;
        for (int b = 0; b < 6; ++b)
            if (currents[b] != currents[8 + b])
                return true;
        return false;
    }

    const char* m_previousCaption = nullptr;
    qln::op::ScriptedPrompt m_prompt;
    // Declared after m_prompt, which it refers to: members are built in this order and destroyed
    // in reverse.
    qln::op::ScopedOperatorPrompt m_scopedPrompt{m_prompt};
    std::string m_ini;
};

TEST_F(JigItemOnEmulator, RunAndRunDirectGiveTheSameResultOnTheItemsOwnRecords)
{
    WriteIni("CISFocusJigTest");
    CCIS_FocusTestJig item;
    std::unique_ptr<std::string> name(item.GetName());
    EXPECT_EQ(*name, CheckbenchString(kCisFocusJigTitleString));
    Seen first, second;
    const QlnResult run = RunAsOperator([&] { return item.Run(m_s.GetHandle()); }, first);
    ASSERT_TRUE(first.finished) << ::testing::PrintToString(first.prompts);
    EXPECT_TRUE(Saw(first, "Calibrating Light Levels. Please wait."));
    EXPECT_EQ(first.icon, jigid::kJigIcon);
    EXPECT_EQ(first.section, "CISFocusJigTest");
    // Missing Lab values and nothing else failed: the module's code is 1130.
    EXPECT_EQ(run, ToQlnResult(kMissingLabValues));

    // A fresh dialog calibrates the light levels again unless the cameras'
    // values differ already.
    const bool differ = LightCurrentsDiffer();
    // The currents are compared before this run, because a calibration during it could change
    // them. The same item object is used again, so state kept from the first run would show here.
    const QlnResult direct = RunAsOperator([&] { return item.RunDirect(m_s.GetHandle()); }, second);
    ASSERT_TRUE(second.finished) << ::testing::PrintToString(second.prompts);
    // Differing currents mean no calibration prompt in the second run; equal ones mean the prompt
    // must appear.
    EXPECT_EQ(Saw(second, "Calibrating Light Levels. Please wait."), !differ);
    EXPECT_EQ(direct, run);
}

TEST_F(JigItemOnEmulator, TheElementItemRunsTheFocusDialogInElementMode)
{
    WriteIni("CISElement");
    CCIS_Element_MTF_Test_TestItem item;
    std::unique_ptr<std::string> name(item.GetName());
    EXPECT_EQ(*name, "69. CIS Element");
    Seen seen;
    const QlnResult result = RunAsOperator([&] { return item.Run(m_s.GetHandle()); }, seen);
    ASSERT_TRUE(seen.finished) << ::testing::PrintToString(seen.prompts);
    // The result code is the same as in the focus jig test, so the icon and the section are what
    // tell the two modes apart.
    EXPECT_EQ(seen.icon, jigid::kElementIcon);
    EXPECT_EQ(seen.section, "CISElement");
    EXPECT_EQ(result, ToQlnResult(kMissingLabValues));
}

TEST_F(JigItemOnEmulator, TheA2ItemReadsItsOwnSection)
{
    WriteIni("A2CISJigTest");
    CA2CISJigTest item;
    std::unique_ptr<std::string> name(item.GetName());
    EXPECT_EQ(*name, "72. A2 CIS Jig Test");
    Seen seen;
    const QlnResult result = RunAsOperator([&] { return item.Run(m_s.GetHandle()); }, seen);
    ASSERT_TRUE(seen.finished) << ::testing::PrintToString(seen.prompts);
    // The ini holds no other item's section, and the dialog must name this one as its source.
    EXPECT_EQ(seen.section, "A2CISJigTest");
    EXPECT_EQ(result, ToQlnResult(kMissingLabValues));
}

// Rows 1, 2 and 14 are built: the list holds their items in table order.
TEST(JigItemRows, TheJigRowsMakeTheirItems)
{
    const auto& table = CheckbenchItemTable();
    // Indexes count from 0, so 0, 1 and 13 are rows 1, 2 and 14.
    for (size_t row : {0u, 1u, 13u}) {
        // Fatal, because the next line calls through this pointer.
        ASSERT_NE(table[row].make, nullptr) << row;
        std::unique_ptr<BaseTestItem> item = table[row].make();
        ASSERT_NE(item, nullptr);
        EXPECT_NE(dynamic_cast<BaseTestItem3*>(item.get()), nullptr) << row;
        std::unique_ptr<std::string> name(item->GetName());
        EXPECT_EQ(*name, RowTitle(table[row])) << row;
    }
    EXPECT_STREQ(table[0].className, "CA2CISJigTest");
    EXPECT_STREQ(table[1].className, "CCIS_FocusTestJig");
    EXPECT_STREQ(table[13].className, "CCIS_Element_MTF_Test_TestItem");
}

}  // namespace
