// The stitch value dialogs and the wait dialogs offscreen on the scripted
// stand-in library (the program and the stand-in share a folder of their own).
#include "stitch/StitchDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

#include <cstdlib>
#include "FakeScanner.h"
#include "ScriptedScanner.h"
#include "operator/OperatorPrompt.h"
#include "Sharedstate/RunFlags.h"
#include "platform/clock.h"

namespace {

using qlntest::Answer;
using qlntest::Bytes;
using stitch::CView_Stitch_Values_Dialog;
using stitch::CWait_For_Paper_Dialog;

// The application on the offscreen platform, made once for the program.
QApplication& App() {
    // QApplication keeps references to argc and argv for as long as it lives, so both must be
    // static here and not locals of the call.
    static int argc = 1;
    static char name[] = "stitch_dialogs_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // One application for the whole program, whichever file makes it first.
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *app;
}

// Key under which lastRead holds the scripted answer to the limit read. The shift binds tighter
// than the or, so the value is 0xFF0001.
constexpr int kLimitsKey = 255 << 16 | 1;

// Builds a limit answer of six 32-bit values, 24 bytes, with the most significant byte first. Only
// the first pair comes from the arguments. The cast to unsigned gives negative numbers their two's
// complement bytes: -10 becomes FF FF FF F6.
Bytes Limits(int nMin, int nMax) {
    Bytes b;
    for (int v : {nMin, nMax, -20, 20, -30, 30})
        for (int shift : {24, 16, 8, 0})
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
    return b;
}

// Gives each test a fresh scripted scanner and prompt, installed globally, with readable limits
// and stored values. A test that needs a failure overwrites the scripted entry before it calls the
// dialog.
class StitchDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
        m_scanner.lastRead[kLimitsKey] = Answer{0, Limits(-10, 12)};
        // The dialog takes the first three bytes as signed values: 0xFB is -5, 0x02 is 2 and 0x83
        // is -125. The nines after them would show up in the hidden boxes if a read went past the
        // third byte.
        m_scanner.buffers[1] = {0xFB, 0x02, 0x83, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    }
    // The installed prompt and scanner are members of this fixture, so the global pointers must
    // let go of them before the fixture is destroyed.
    void TearDown() override {
        qln::op::SetOperatorPrompt(m_previousPrompt);
        InstallFakeScanner(nullptr);
    }
    // Finds a control by its object name, which is the decimal text of its id. Callers use the
    // result unchecked, so the id must exist in the dialog with exactly the widget type asked for.
    template <typename T>
    static T* Child(QWidget& w, int id) {
        return w.findChild<T*>(QString::number(id));
    }
    qlntest::ScriptedScanner m_scanner;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
};

TEST_F(StitchDialogs, SelectValueShowsItsRangeAndKeepsTheValueInIt) {
    stitch::CSelect_Stitch_Value_Dialog d;
    d.SetMinimum(-7);
    d.SetMaximum(9);
    d.SetValue(3);
    d.show();
    EXPECT_EQ(Child<QLabel>(d, 1007)->text(), "Stitch Value\nRange [-7,9]");
    auto* edit = Child<QSpinBox>(d, 1002);
    EXPECT_EQ(edit->value(), 3);
    // 20 lies above the maximum of 9, so the accepted dialog must return 9.
    edit->setValue(20);
    Child<QPushButton>(d, 1)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Value(), 9);
}

TEST_F(StitchDialogs, ValuesDialogShowsTheColumnsOfTheCamerasAndWritesTheValuesBack) {
    // Each camera after the second adds one join, and with it a value box and a label: box 1027
    // from three cameras on, box 1029 with four.
    struct Case {
        int cameras;
        bool bc, cd;
    } cases[] = {{2, false, false}, {3, true, false}, {4, true, true}};
    for (const Case& c : cases) {
        CView_Stitch_Values_Dialog d;
        d.SetHandle(100);
        d.SetCameraCount(c.cameras);
        ASSERT_TRUE(d.ReadLimits());
        d.ReadValues();
        d.show();
        EXPECT_TRUE(Child<QSpinBox>(d, 1025)->isVisible()) << c.cameras;
        EXPECT_EQ(Child<QSpinBox>(d, 1027)->isVisible(), c.bc) << c.cameras;
        EXPECT_EQ(Child<QLabel>(d, 1032)->isVisible(), c.bc) << c.cameras;
        EXPECT_EQ(Child<QSpinBox>(d, 1029)->isVisible(), c.cd) << c.cameras;
        EXPECT_EQ(Child<QLabel>(d, 1031)->isVisible(), c.cd) << c.cameras;
        for (int hidden : {1034, 1041, 1048})
            EXPECT_FALSE(Child<QLabel>(d, hidden)->isVisible()) << hidden;
        for (int hidden : {1035, 1037, 1039, 1042, 1044, 1046}) {
            EXPECT_FALSE(Child<QSpinBox>(d, hidden)->isVisible()) << hidden;
            EXPECT_EQ(Child<QSpinBox>(d, hidden)->value(), 0) << "never read: starts at 0";
        }
        EXPECT_EQ(Child<QLabel>(d, 1049)->text(), "[-10:12]");
        EXPECT_EQ(Child<QSpinBox>(d, 1025)->value(), -5);
        EXPECT_EQ(Child<QSpinBox>(d, 1027)->value(), 2);
        EXPECT_EQ(Child<QSpinBox>(d, 1029)->value(), -10) << "0x83 is -125, held within the limits";
        EXPECT_EQ(Child<QSpinBox>(d, 1025)->minimum(), -10);
        EXPECT_EQ(Child<QSpinBox>(d, 1025)->maximum(), 12);
        Child<QSpinBox>(d, 1027)->setValue(7);
        Child<QPushButton>(d, 1)->click();
        ASSERT_EQ(d.result(), QDialog::Accepted);
        // Drops the commands of the reads, so that what is counted below belongs to this write
        // alone.
        m_scanner.commands.clear();
        EXPECT_TRUE(d.WriteValues());
        EXPECT_TRUE(d.WaitNoticeShown());
        const auto writes = m_scanner.Of("writebuffer");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].a, 1);
        EXPECT_EQ(writes[0].b, 1);
        EXPECT_EQ(writes[0].offset, 0);
        // Three bytes are written whatever the camera count: -5 as 0xFB, the edited 7, and -10 as
        // 0xF6, the held value and not the 0x83 that was read. With two cameras the boxes of the
        // hidden columns still supply their bytes.
        EXPECT_EQ(writes[0].data, (Bytes{0xFB, 7, 0xF6}));
        // Puts the starting bytes back, so the next camera count does not depend on what the write
        // left in the buffer.
        m_scanner.buffers[1] = {0xFB, 0x02, 0x83};
    }
    EXPECT_TRUE(m_prompt.Asked().empty());
}

// No camera count is set here, and the write still carries three bytes. Zero lies inside the
// limits of -10 to 12, so the reset values are not moved.
TEST_F(StitchDialogs, ResetThenOkWritesZeros) {
    CView_Stitch_Values_Dialog d;
    d.SetHandle(100);
    ASSERT_TRUE(d.ReadLimits());
    d.ReadValues();
    d.show();
    Child<QPushButton>(d, 1050)->click();
    EXPECT_EQ(Child<QSpinBox>(d, 1025)->value(), 0);
    Child<QPushButton>(d, 1)->click();
    EXPECT_TRUE(d.WriteValues());
    EXPECT_EQ(m_scanner.Of("writebuffer").back().data, (Bytes{0, 0, 0}));
    EXPECT_TRUE(m_prompt.Asked().empty()) << "no question is asked";
}

TEST_F(StitchDialogs, FailingReadsAndWritesAsTheCallerSeesThem) {
    {
        m_scanner.lastRead[kLimitsKey] = Answer{-5, {}};
        CView_Stitch_Values_Dialog d;
        EXPECT_FALSE(d.ReadLimits()) << "a failing limit read cancels the dialog";
    }
    {
        // The read itself succeeds here, so only the length check can refuse it: 20 bytes hold
        // five of the six values.
        m_scanner.lastRead[kLimitsKey] = Answer{0, Bytes(20, 0)};
        CView_Stitch_Values_Dialog d;
        EXPECT_FALSE(d.ReadLimits()) << "fewer than 24 bytes are no limits";
    }
    m_scanner.lastRead[kLimitsKey] = Answer{0, Limits(-10, 12)};
    CView_Stitch_Values_Dialog d;
    ASSERT_TRUE(d.ReadLimits());
    d.ReadValues();
    // From here on both the read and the write of buffer 1 fail. The second ReadValues must leave
    // the -5 of the first in place, and WriteValues must return false.
    m_scanner.failBuffer[1] = 9;
    d.ReadValues();
    EXPECT_EQ(d.Value(CView_Stitch_Values_Dialog::kNormal, 0), -5) << "a failing read keeps the values";
    d.show();
    Child<QPushButton>(d, 1)->click();
    EXPECT_FALSE(d.WriteValues());
    EXPECT_TRUE(m_prompt.Asked().empty()) << "a failing write tells nobody";
}

// Ticks are driven by hand: the loop runs no event loop, so the dialog's own timer does not fire
// in between. Each pass moves the manual clock by the timer's interval of 500 ms and then calls
// OnTimer.
TEST_F(StitchDialogs, PaperDialogEndsAtTheFirstTickWithPaperAfter120WithoutOrAtAnError) {
    plat::ScopedManualClock clock;
    struct Case {
        const char* name;
        // With 4, passes 0 to 3 see no sheet and the fifth call accepts. Ticks() is then 4, since
        // the accepting call is not counted. The value 1000 is beyond the loop's 200 passes, so
        // the sheet never comes and the dialog gives up at 120 ticks, 120 x 500 ms.
        int ticksWithoutPaper;  // before the sheet is in; -1: an error at once
        int asc;
        int handle;
        int result;
        int ticks;
        bool box;
    } cases[] = {
        {"paper after two seconds", 4, 0x3A00, 100, QDialog::Accepted, 4, false},
        {"paper open sense", 2, 0x3A80, 100, QDialog::Accepted, 2, false},
        {"no paper for a minute", 1000, 0x3A00, 100, QDialog::Rejected, 120, false},
        {"a jam", -1, 0x3B00, 100, QDialog::Rejected, 0, true},
        {"no scanner", -1, 0, -1, QDialog::Rejected, 0, true},
    };
    for (const Case& c : cases) {
        // A prompt for each case keeps the count of questions separate. The Ok pushed below
        // answers the box of the error cases and stays unused in the others.
        qln::op::ScriptedPrompt prompt;
        qln::op::ScopedOperatorPrompt scoped(prompt);
        prompt.Push(qln::op::Answer::Ok);
        CWait_For_Paper_Dialog d;
        d.SetHandle(c.handle);
        d.show();
        EXPECT_EQ(d.Timer().interval(), 500);
        EXPECT_TRUE(d.Timer().isActive()) << c.name;
        m_scanner.lastAsc = c.asc;
        // The jam case gets the same 2 as the cases still waiting for paper, so the sense code
        // alone tells the dialog to stop.
        m_scanner.objectPositionResult = c.handle < 0 ? -117 : 2;
        for (int tick = 0; d.isVisible() && tick < 200; ++tick) {
            if (c.ticksWithoutPaper >= 0 && tick == c.ticksWithoutPaper)
                m_scanner.objectPositionResult = 0;
            clock.clock().Advance(500);
            d.OnTimer();
        }
        EXPECT_FALSE(d.isVisible()) << c.name;
        EXPECT_EQ(d.result(), c.result) << c.name;
        EXPECT_EQ(d.Ticks(), c.ticks) << c.name;
        EXPECT_FALSE(d.Timer().isActive()) << c.name;
        EXPECT_EQ(prompt.Asked().size(), c.box ? 1u : 0u) << c.name;
        const auto positions = m_scanner.Of("objpos");
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions.back().a, 1) << "load";
        EXPECT_EQ(positions.back().b, 0);
        // Without this the check for a position command could pass on one left by the case before.
        m_scanner.commands.clear();
    }
}

// Cancelling gives the same Rejected as a timeout or an error, so the result alone does not tell a
// caller which it was. The timer must be stopped too, or ticks would go on after the dialog has
// closed.
TEST_F(StitchDialogs, CancelStitchingGivesUpTheWait) {
    CWait_For_Paper_Dialog d;
    d.SetHandle(100);
    d.show();
    auto* cancel = Child<QPushButton>(d, 1006);
    EXPECT_EQ(cancel->text(), "&Cancel Stitching");
    cancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.Timer().isActive());
}

// The caption must be set before the dialogs are constructed. It is cleared before the titles are
// compared, which shows that they keep the text they took, and later tests see the dialogs' own
// titles again.
TEST_F(StitchDialogs, TheHostsCaptionReplacesEveryDialogsOwn) {
    static const char caption[] = "Station 7";
    CCaption::SetGlobalCaptionPointer(caption);
    stitch::CSelect_Stitch_Value_Dialog select;
    CView_Stitch_Values_Dialog values;
    stitch::CStitch_Wait_Dialog wait;
    CWait_For_Paper_Dialog paper;
    stitch::CWait_Dialog_Stitch plain;
    stitch::CAdjustingWaitDialog notice;
    CCaption::SetGlobalCaptionPointer(nullptr);
    for (QWidget* w : std::initializer_list<QWidget*>{&select, &values, &wait, &paper, &plain, &notice})
        EXPECT_EQ(w->windowTitle(), "Station 7");
}

// Without a global caption the dialogs show their own titles, and the plain wait box falls back to
// its default text when none is given. IsRunning of the adjusting notice follows show and close.
TEST_F(StitchDialogs, WaitBoxesShowTheirTexts) {
    stitch::CStitch_Wait_Dialog wait;
    EXPECT_EQ(wait.windowTitle(), "Stitching and Vertical Alignment");
    wait.SetText("Please wait while loading.");
    wait.SetProgress("12");
    EXPECT_EQ(Child<QLabel>(wait, 1008)->text(), "Please wait while loading.");
    EXPECT_EQ(Child<QLabel>(wait, 1017)->text(), "12");
    stitch::CWait_Dialog_Stitch plain;
    EXPECT_EQ(plain.windowTitle(), "Wait Dialog");
    EXPECT_EQ(Child<QLabel>(plain, 1064)->text(), "Please wait...");
    stitch::CWait_Dialog_Stitch given("Moving cameras");
    EXPECT_EQ(Child<QLabel>(given, 1064)->text(), "Moving cameras");
    stitch::CAdjustingWaitDialog notice;
    notice.show();
    EXPECT_TRUE(notice.IsRunning());
    EXPECT_FALSE(Child<QPushButton>(notice, 1014)->isVisible());
    notice.close();
    EXPECT_FALSE(notice.IsRunning());
}

}  // namespace
