// The item as hosts meet it: the built plug-in loaded by its absolute path,
// its one item's name, RunDirect left to the base, and Run with the tests'
// control (no scanner behind the handle): the wizard shown, the wait window
// up for the whole run, Run waiting for the worker's thread, and 0 back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ItemRig.h"
#include "platform/module.h"
#include "plugins/TestItemPlugin.h"

namespace {

using namespace itemtest;

class ItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wizardtest::App();
        wizardtest::fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program.string() + "/");
        SetLogFile(m_log.string());
        SetPaceForTesting(&wizardtest::NoSleep);
    }
    void TearDown() override
    {
        SetControleMakerForTesting({});
        SetLogFile("");
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
    }
    std::string LogText() const
    {
        std::ifstream in(m_log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    plat::testing::TempRoot m_root;
    wizardtest::fs::path m_program = wizardtest::fs::path(m_root.path()) / "prog";
    wizardtest::fs::path m_log = wizardtest::fs::path(m_root.path()) / "item.log";
};

TEST_F(ItemTest, TheBuiltPluginListsItsOneItemAndHasNoRunDirect)
{
    CTestItemPlugin plugin;
    std::string why;
    ASSERT_EQ(plugin.Load(LENSGUIDE_PLUGIN, &why), 0u) << why;
    EXPECT_EQ(plugin.GetNames(), std::vector<std::string>{"27. Camera Adjustment Wizard"});
    BaseTestItem* item = plugin.FindItem("27. Camera Adjustment Wizard");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->RunDirect(0), kNoRunDirect);
    EXPECT_EQ(item->RunDirect(-1), kNoRunDirect);
    std::unique_ptr<std::string> name(item->GetName());
    EXPECT_EQ(*name, "27. Camera Adjustment Wizard");
}

// Handle -1 is used as given; the wizard still shows, the worker's thread
// runs and ends, and the run gives 0.
TEST_F(ItemTest, HandleMinusOneShowsTheWizardWaitsForTheWorkerAndReturnsZero)
{
    CSlowEndingControle* control = nullptr;
    SetControleMakerForTesting([&](QWidget* parent) {
        auto c = std::make_unique<CSlowEndingControle>(parent);
        control = c.get();
        return c;
    });
    bool returned = false;
    bool waitShownWithWizard = false, waitShownAfterClose = false, runningAfterClose = false;
    int phase = 0;
    int ticksAfterClose = 0;
    Poller poll([&] {
        if (returned)
            return true;
        CCameraAdjustmentWizard_Dialog* d = OpenWizard();
        if (phase == 0 && d && control && control->Count("StartMeasuringThread") > 0) {
            waitShownWithWizard = ShownWaitWindow() != nullptr;
            d->reject();
            phase = 1;
        } else if (phase == 1 && ++ticksAfterClose == 20) {
            // The dialog is closed, the thread still runs: Run still waits
            // with its wait window up.
            waitShownAfterClose = ShownWaitWindow() != nullptr && OpenWizard() == nullptr;
            runningAfterClose = control->m_ScannerThreadParameter.running != 0;
            control->release.store(true);
            phase = 2;
        }
        return false;
    });
    CLensguide_Test item;
    EXPECT_EQ(item.Run(kNoScannerHandle), 0u);
    returned = true;
    EXPECT_EQ(phase, 2);
    EXPECT_TRUE(waitShownWithWizard);
    EXPECT_TRUE(waitShownAfterClose);
    EXPECT_TRUE(runningAfterClose);
    EXPECT_EQ(ShownWaitWindow(), nullptr);
    const std::string log = LogText();
    // The title with the time stamp.
    const size_t at = log.find("27. Camera Adjustment Wizard");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(log.rfind(':', at), std::string::npos);
    EXPECT_NE(log.find("Enter Step 74"), std::string::npos);
}

// Closed before the worker was started: nothing to wait for.
TEST_F(ItemTest, AWizardThatNeverStartedTheWorkerGoesStraightToTheTearDown)
{
    CTestControle* control = nullptr;
    SetControleMakerForTesting([&](QWidget* parent) {
        auto c = std::make_unique<CTestControle>(parent);
        control = c.get();
        return c;
    });
    static int paces = 0;
    static bool closed = false;
    paces = 0;
    closed = false;
    SetPaceForTesting([](int) { paces += closed ? 1 : 0; });
    int started = -1;
    Poller poll([&] {
        if (CCameraAdjustmentWizard_Dialog* d = OpenWizard()) {
            started = control ? control->Count("StartMeasuringThread") : -1;
            d->reject();
            closed = true;
            return true;
        }
        return false;
    });
    CLensguide_Test item;
    EXPECT_EQ(item.Run(kNoScannerHandle), 0u);
    EXPECT_TRUE(closed);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(paces, 0);
}

// A host deletes the item after the run and runs a new one: every run builds
// its own objects.
TEST_F(ItemTest, AHostRunsANewItemAfterDeletingTheLast)
{
    for (int run = 0; run < 2; ++run) {
        SetControleMakerForTesting([](QWidget* parent) { return std::make_unique<CTestControle>(parent); });
        Poller poll([&] {
            if (CCameraAdjustmentWizard_Dialog* d = OpenWizard()) {
                d->reject();
                return true;
            }
            return false;
        });
        auto item = std::make_unique<CLensguide_Test>();
        EXPECT_EQ(item->Run(kNoScannerHandle), 0u);
        item.reset();
    }
}

}  // namespace
