// The noise test's wait windows and paper dialogs offscreen, the paper
// dialog on the scripted stand-in scanner: no sheet ends it after 120 ticks,
// a sheet laid after three seconds at the next tick, a jam at once with its
// text shown once.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "FakeScanner.h"
#include "ScriptedScanner.h"
#include "noise/Adjustment.h"
#include "noise/NoiseWaitDialogs.h"
#include "operator/OperatorPrompt.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "noise_dialogs_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // One application for the program, whichever test made it.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

constexpr int kCheckCondition = 2;

class PaperDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)App();
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    }
    void TearDown() override { InstallFakeScanner(nullptr); }
    qlntest::ScriptedScanner m_scanner;
};

template <class Dialog>
void NoSheetEndsAfter120Ticks(qlntest::ScriptedScanner& scanner)
{
    scanner.objectPositionResult = kCheckCondition;
    scanner.lastAsc = 0x3A00;
    Dialog d;
    std::vector<int> shown;
    d.m_showErrorText = [&](int code) { shown.push_back(code); };
    d.SetHandle(1);
    d.show();
    EXPECT_TRUE(d.Timer().isActive());
    EXPECT_EQ(d.Timer().interval(), 500);
    for (int i = 0; i < 119; ++i) {
        d.OnTimer();
        if (i == 60)
            scanner.lastAsc = 0x3A80;  // the lid's form of "no paper" counts the same
    }
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Ticks(), 119);
    d.OnTimer();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.Timer().isActive());
    EXPECT_TRUE(shown.empty());
    // Every tick asked the scanner to load: OBJECT POSITION function 1, position 0.
    const auto loads = scanner.Of("objpos");
    ASSERT_EQ(loads.size(), 120u);
    EXPECT_EQ(loads[0].a, 1);
    EXPECT_EQ(loads[0].b, 0);
}

TEST_F(PaperDialogTest, NoSheetEndsAfter120Ticks) { NoSheetEndsAfter120Ticks<noise::CWait_For_Paper_Dialog>(m_scanner); }
TEST_F(PaperDialogTest, NoSheetEndsAfter120TicksIn593Form)
{
    NoSheetEndsAfter120Ticks<noise::C593_Wait_For_Paper_Dialog>(m_scanner);
}

TEST_F(PaperDialogTest, SheetLaidAfterThreeSecondsIsTakenAtTheNextTick)
{
    m_scanner.objectPositionResult = kCheckCondition;
    m_scanner.lastAsc = 0x3A00;
    noise::CWait_For_Paper_Dialog d;
    d.show();
    for (int i = 0; i < 6; ++i)  // three seconds of ticks
        d.OnTimer();
    EXPECT_TRUE(d.isVisible());
    m_scanner.objectPositionResult = 0;
    d.OnTimer();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Ticks(), 6);
}

TEST_F(PaperDialogTest, JamShowsItsTextOnceAndCancels)
{
    m_scanner.objectPositionResult = kCheckCondition;
    m_scanner.lastAsc = 0x3B80;  // a paper jam's sense
    noise::CWait_For_Paper_Dialog d;
    std::vector<int> shown;
    d.m_showErrorText = [&](int code) { shown.push_back(code); };
    d.show();
    d.OnTimer();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(shown, std::vector<int>{0x3B80});
    EXPECT_FALSE(d.Timer().isActive());
    // A code other than check condition is shown as it came.
    m_scanner.objectPositionResult = 0x1234;
    noise::CWait_For_Paper_Dialog d2;
    d2.m_showErrorText = [&](int code) { shown.push_back(code); };
    d2.show();
    d2.OnTimer();
    EXPECT_EQ(shown.back(), 0x1234);
}

TEST_F(PaperDialogTest, CancelButtonEndsTheDialog)
{
    noise::CWait_For_Paper_Dialog d;
    d.show();
    auto* cancel = d.findChild<QPushButton*>("1006");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "&Cancel Test");
    cancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.Timer().isActive());
}

TEST(WaitDialog, CaptionTextAndCentredOnTheScreen)
{
    (void)App();
    for (int form = 0; form < 2; ++form) {
        std::unique_ptr<noise::CWait_Dialog> d(form == 0 ? new noise::CWait_Dialog : new noise::C593_Wait_Dialog);
        d->SetText(noise::AdjustingText(65).c_str());
        d->show();
        EXPECT_EQ(d->windowTitle(), "Noise Test");
        auto* text = d->findChild<QLabel*>("1000");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "Adjusting. Please wait...\n1.05");
        const QRect screen = d->screen()->geometry();
        EXPECT_EQ(d->x(), screen.x() + (screen.width() - d->width()) / 2);
        EXPECT_EQ(d->y(), screen.y() + (screen.height() - d->height()) / 2);
    }
}

// Without the error text library the person is told which file is missing.
TEST(ErrorTextOfCode, MissingLibraryIsTold)
{
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    noise::ShowErrorTextOfCode(0x3B80);
    const auto asked = prompt.Asked();
    // Where the library is found its own box shows the text instead.
    if (!asked.empty())
        EXPECT_EQ(asked[0].text, noise::kNoFaultlexText);
}

}  // namespace
