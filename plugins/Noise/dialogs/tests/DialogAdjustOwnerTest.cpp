// The noise dialogs' owner of the adjustment: the wait window from the first
// text to the end on every way out, the guide plate question owned by the
// noise dialog, the dialog closed on Cancel, the counted seconds on the
// platform clock and the diagnostic list as one box.
#include <QApplication>
#include <QDialog>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "noise/DialogAdjustOwner.h"
#include "noise/NoiseWaitDialogs.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"

namespace {

QApplication& OwnerApp()
{
    static int argc = 1;
    static char name[] = "noise_dialogs_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A scanner that adjusted long ago; its adjustment takes `adjustMs` on the
// platform clock.
struct SlowScanner : noise::AdjustScanner {
    bool extended = false;
    uint64_t adjustMs = 2500;
    std::string diagnostics;
    std::atomic<int> adjusted{0};
    int Handle() override { return 3; }
    int PaperStatus() override { return 48; }
    void MotorTestNudge(noise::AdjustOwner&) override {}
    void LoadPaperAndWaitReady() override {}
    int32_t AdjustCounter(int& error) override
    {
        error = 0;
        return 0;
    }
    bool FirmwareKeepsAdjustTime() override { return true; }
    int ReadStatus(uint8_t (&)[21]) override { return 0; }
    bool IsColor() override { return true; }
    int CameraCount() override { return 3; }
    int AutoStitch() override { return 0; }
    bool ExtendedThickness(int& error) override
    {
        error = 0;
        return extended;
    }
    int AdjustAndStitch() override
    {
        const uint64_t end = plat::TickCount64() + adjustMs;
        while (plat::TickCount64() < end)
            std::this_thread::yield();
        ++adjusted;
        return 0;
    }
    std::string DiagnosticErrorText() override { return diagnostics; }
};

struct WatchedOwner : noise::DialogAdjustOwner {
    using DialogAdjustOwner::DialogAdjustOwner;
    void SetWaitText(const std::string& text) override
    {
        DialogAdjustOwner::SetWaitText(text);
        if (WaitWindow())
            shown.push_back(WaitWindow()->Text().toStdString());
    }
    std::vector<std::string> shown;
};

TEST(DialogAdjustOwner, CancelAtTheGuidePlateClosesWaitWindowAndDialog)
{
    (void)OwnerApp();
    qln::op::ScriptedPrompt prompt({qln::op::Answer::Cancel});
    qln::op::ScopedOperatorPrompt scoped(prompt);
    QDialog noiseDialog;
    noiseDialog.show();
    SlowScanner s;
    s.extended = true;
    WatchedOwner owner(&noiseDialog, false);
    EXPECT_EQ(noise::AdjustQ8(s, owner), noise::AdjustOutcome::Cancelled);
    EXPECT_EQ(owner.WaitWindow(), nullptr);
    EXPECT_FALSE(noiseDialog.isVisible());
    EXPECT_EQ(noiseDialog.result(), QDialog::Rejected);
    EXPECT_EQ(s.adjusted.load(), 0);
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Noise Test");
    EXPECT_EQ(asked[0].text, noise::kExtendedThicknessText);
    EXPECT_EQ(asked[0].buttons, qln::op::Buttons::OkCancel);
}

TEST(DialogAdjustOwner, FullAdjustmentCountsOnThePlatformClockAndShowsTheDiagnostics)
{
    (void)OwnerApp();
    plat::ScopedManualClock clock;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    QDialog noiseDialog;
    SlowScanner s;
    s.diagnostics = "Camera A: gain";
    WatchedOwner owner(&noiseDialog, true);
    EXPECT_EQ(noise::AdjustQ8(s, owner), noise::AdjustOutcome::Done);
    EXPECT_EQ(s.adjusted.load(), 1);
    EXPECT_EQ(owner.WaitWindow(), nullptr);
    // "Please wait..." is the window's first text, then 0.00 and a text per second.
    ASSERT_GE(owner.shown.size(), 3u);
    EXPECT_EQ(owner.shown[0], "Adjusting. Please wait...\n0.00");
    EXPECT_EQ(owner.shown[1], "Adjusting. Please wait...\n0.01");
    EXPECT_EQ(owner.shown[2], "Adjusting. Please wait...\n0.02");
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Camera A: gain");
}

}  // namespace
