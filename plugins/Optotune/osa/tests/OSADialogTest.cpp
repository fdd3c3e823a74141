// The optical stitch adjustment item and its dialog offscreen: the run on the
// worker thread with the button disabled meanwhile, the close that cancels a
// run, the folder error shown to the person, "Spawn Explorer" through the
// file manager seam, and the item's name and dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "CaptionFit.h"
#include "ControlTestSupport.h"
#include "Sharedstate/RunFlags.h"
#include "camera/OSA.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "optotune/osa/OSADialog.h"
#include "optotune/osa/OSATestItem.h"
#include "platform/run_program.h"
#include "platform/session_bus.h"
#include "scanner/CScanner.h"

namespace {
using optotune::COSA_Test;
using optotune::COSADialog;

// Records the requests to the file manager and reports success, so that there is no reason to fall
// back on starting a program.
struct Bus : plat::session::ISessionBus {
    std::vector<std::vector<std::string>> calls;
    bool ShowItems(const std::vector<std::string>& uris, std::string&) override
    {
        calls.push_back(uris);
        return true;
    }
};

struct Opener : plat::IProgramRunner {
    std::vector<std::vector<std::string>> started;
    // Run goes through Start, so a program launched either way lands in the same list.
    plat::RunResult Run(const std::vector<std::string>& argv) override { return Start(argv); }
    plat::RunResult Start(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        return plat::RunResult{true, 0, -1};
    }
};

class OsaDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controlstest::App();
        // The cancel flag outlives a single test. A request left over from an earlier one would
        // let the closing test's runner end before the dialog was closed.
        CCancel::Reset();
    }
    void TearDown() override
    {
        // The runners are static and capture locals of the test by reference, so they must not
        // stay installed after it.
        COSADialog::SetTestRunnerForTesting({});
        COSA_Test::SetDialogRunnerForTesting({});
        CCancel::Reset();
    }
    CScanner m_scanner;
};

// Every caption of the dialog fits its control at the dialog's font once
// its layout placed it.
TEST_F(OsaDialogTest, EveryCaptionFitsItsControl)
{
    COSADialog dialog(&m_scanner);
    dialog.show();
    std::string all;
    // Joined into one string, so a failure prints every clipped caption at once.
    for (const std::string& line : qlntest::ClippedCaptions(dialog))
        all += line + "\n";
    EXPECT_EQ(all, "");
}

// click() does not return until the run is over, so the state during the run has to be sampled
// from a timer that fires inside the dialog's nested event loop.
TEST_F(OsaDialogTest, DoTestRunsOnAWorkerWithTheButtonDisabledAndKeepsTheResult)
{
    COSADialog dialog(&m_scanner);
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    COSA* seen = nullptr;
    COSADialog::SetTestRunnerForTesting([&](COSA& osa) {
        seen = &osa;
        ++runs;
        // Holds the worker until the timer has looked at the dialog. If the wait did not handle
        // events, the timer could not fire and the test would hang here.
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // A value other than the initial 0 shows that the result really came from the worker.
        return ToQlnResult(1005);
    });
    bool disabledMeanwhile = false, runningMeanwhile = false;
    QTimer::singleShot(30, &dialog, [&] {
        disabledMeanwhile = !dialog.Button(COSADialog::IDC_DO_TEST)->isEnabled();
        runningMeanwhile = dialog.IsTestRunning();
        release = true;
    });
    dialog.Button(COSADialog::IDC_DO_TEST)->click();
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(runningMeanwhile);
    EXPECT_FALSE(dialog.IsTestRunning());
    EXPECT_TRUE(dialog.Button(COSADialog::IDC_DO_TEST)->isEnabled());
    EXPECT_EQ(dialog.Result(), ToQlnResult(1005));
    ASSERT_NE(dialog.Osa(), nullptr);
    EXPECT_EQ(seen, dialog.Osa());
    EXPECT_EQ(dialog.Osa()->m_pScanner, &m_scanner);
    // A second run works on the same test object.
    COSA* first = dialog.Osa();
    // release is still true, so this run ends without a timer.
    dialog.Button(COSADialog::IDC_DO_TEST)->click();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(dialog.Osa(), first);
}

// The runner ends only on a cancel request, and only the close makes one. The timer closes the
// dialog from within the wait of OnDoTest, so two waits are nested here.
TEST_F(OsaDialogTest, ClosingTheDialogDuringARunCancelsItAndWaitsForIt)
{
    COSADialog dialog(&m_scanner);
    std::atomic<bool> ended{false};
    COSADialog::SetTestRunnerForTesting([&](COSA&) {
        while (!CCancel::IsCancelRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        CCancel::SetCancelled();
        ended = true;
        return ToQlnResult(120);
    });
    bool endedAtClose = true;
    QTimer::singleShot(30, &dialog, [&] {
        dialog.reject();
        // Read straight after reject returns: true means that the close waited for the worker and
        // did not merely ask it to stop.
        endedAtClose = ended;
    });
    dialog.show();
    dialog.Button(COSADialog::IDC_DO_TEST)->click();
    EXPECT_TRUE(endedAtClose);
    // The close does not lose the result: after the inner wait, OnDoTest resumes and stores 120.
    EXPECT_EQ(dialog.Result(), ToQlnResult(120));
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(OsaDialogTest, AFolderErrorOfTheRunIsShownAndTheRunFails)
{
    qln::op::ScriptedPrompt prompt;
    // Takes the place of the message box, which would otherwise block the test, and keeps the
    // question for the checks below.
    qln::op::ScopedOperatorPrompt scoped(prompt);
    COSADialog dialog(&m_scanner);
    COSADialog::SetTestRunnerForTesting([](COSA&) -> QlnResult {
        // Thrown on the worker thread, so the test also covers the way of the exception to the
        // dialog's thread.
        throw std::filesystem::filesystem_error("create_directories", "/taken/",
                                                std::make_error_code(std::errc::not_a_directory));
    });
    dialog.Button(COSADialog::IDC_DO_TEST)->click();
    EXPECT_EQ(dialog.Result(), ToQlnResult(1003));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    // what() of a filesystem_error contains the text given to its constructor, so finding it shows
    // that the person sees the cause and not the "Unknown error" text.
    EXPECT_NE(prompt.Asked()[0].text.find("create_directories"), std::string::npos);
    EXPECT_TRUE(dialog.Button(COSADialog::IDC_DO_TEST)->isEnabled());
}

TEST_F(OsaDialogTest, SpawnExplorerShowsTheCMPictureOfTheDataFolderEvenBeforeAnyTest)
{
    Bus bus;
    Opener opener;
    SetExplorerSeamForTesting(&opener, &bus);
    COSADialog dialog(&m_scanner);
    dialog.Button(COSADialog::IDC_SPAWN_EXPLORER)->click();
    // Removed before the checks, because a failing ASSERT returns at once and would leave the seam
    // pointing at destroyed locals.
    SetExplorerSeamForTesting(nullptr, nullptr);
    const std::string file = qln::environment::GetProgramDataFolder().string() + "/_OSA_CM.tif";
    ASSERT_EQ(bus.calls.size(), 1u);
    EXPECT_EQ(bus.calls[0], std::vector<std::string>{plat::session::FileUri(file)});
    // The bus accepted the request, so no program may be started as well.
    EXPECT_TRUE(opener.started.empty());
}

TEST_F(OsaDialogTest, TheItemShowsItsDialogOnTheHostsScanner)
{
    COSA_Test item;
    // GetName allocates a new string on each call and the caller owns it.
    std::unique_ptr<std::string> name(item.GetName());
    EXPECT_EQ(*name, "11. Oscil. Stitch and Align");
    EXPECT_EQ(item.RunDirect(5), kNoRunDirect);
    int shown = 0;
    // Stands in for exec, which would block until someone closed the dialog. The checks run inside
    // Run, while the dialog and its scanner still exist.
    COSA_Test::SetDialogRunnerForTesting([&](COSADialog& d, CScanner& s) {
        ++shown;
        EXPECT_EQ(s.GetHandle(), 7);
        EXPECT_EQ(d.windowTitle(), "Dialog");
        EXPECT_EQ(d.Button(1)->text(), "OK");
        EXPECT_EQ(d.Button(2)->text(), "Cancel");
        EXPECT_EQ(d.Button(COSADialog::IDC_DO_TEST)->text(), "&Do Test");
        EXPECT_EQ(d.Button(COSADialog::IDC_SPAWN_EXPLORER)->text(), "Spawn Explorer");
        // The test object is created by the first "Do Test", not with the dialog.
        EXPECT_EQ(d.Osa(), nullptr);
    });
    EXPECT_EQ(item.Run(7), 0u);
    EXPECT_EQ(shown, 1);
    // A prompt of the host stays the one asked.
    qln::op::ScriptedPrompt host;
    qln::op::ScopedOperatorPrompt scoped(host);
    // Run installs its own message boxes first and puts the host's prompt back when it finds one,
    // so this question has to reach host.
    COSA_Test::SetDialogRunnerForTesting([](COSADialog&, CScanner&) { qln::op::ShowOk("c", "t"); });
    EXPECT_EQ(item.Run(7), 0u);
    EXPECT_EQ(host.Asked().size(), 1u);
}

}  // namespace
