// The stitch value dialog and the paper dialog against the network scanner
// emulator's stitching station (a four-camera CIS station with the DPI modes
// 300, 600 and 1200 dpi).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>

#include <cstdlib>

#include "EmulatorStationTest.h"
#include "operator/OperatorPrompt.h"
#include "stitch/StitchDialogs.h"

namespace {

// Puts two dialogs in front of an open scanner handle and checks both ends: the widgets' state and
// what the emulator recorded. The fixture makes the application, opens the station and then
// installs a scripted operator prompt, so that a question or message is recorded and can be
// counted. Each test prepares the station first and then calls the dialog's methods itself; the
// paper tests call OnTimer by hand instead of waiting for a timer.
QApplication& App() {
    static int argc = 1;
    static char name[] = "stitch_dialogs_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // One application for the whole program, whichever file makes it first.
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *app;
}

class StitchStation : public qlntest::OpticsStationTest {
protected:
    void SetUp() override {
        App();
        OpenOpticsStation("stitchhost", "ST4", "stitch.log", "cis-modes", [](qlnemu::ScannerSettings& s) {
            s.optics.sheet = qlnemu::optics::SheetKind::Stitching;
            s.optics.stitchRanges[0] = {-12, 14};
        }, false);
        // The prompt is set globally but lives in this fixture, so the previous one is kept for
        // TearDown to put back before m_prompt is destroyed.
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
    }
    void TearDown() override {
        qln::op::SetOperatorPrompt(m_previousPrompt);
        OpticsStationTest::TearDown();
    }
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
};

TEST_F(StitchStation, TheValuesDialogReadsTheStationsRangesAndValuesAndWritesNewOnes) {
    ASSERT_EQ(m_cameras, 4);
    // Known values for the dialog to read back: 0xFD is -3 as a signed byte (253 - 256), followed
    // by 4 and 0.
    uint8_t start[3] = {0xFD, 4, 0};
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), start, 1, 1, 0, 3), 0);
    stitch::CView_Stitch_Values_Dialog d;
    d.SetHandle(m_s.GetHandle());
    d.SetCameraCount(m_cameras);
    ASSERT_TRUE(d.ReadLimits());
    d.ReadValues();
    d.show();
    auto* ab = d.findChild<QSpinBox*>("1025");
    EXPECT_EQ(ab->minimum(), -12);
    EXPECT_EQ(ab->maximum(), 14);
    EXPECT_EQ(ab->value(), -3);
    EXPECT_EQ(d.findChild<QSpinBox*>("1027")->value(), 4);
    EXPECT_TRUE(d.findChild<QSpinBox*>("1029")->isVisible());
    ab->setValue(-7);
    d.findChild<QSpinBox*>("1029")->setValue(9);
    d.findChild<QPushButton*>("1")->click();
    ASSERT_TRUE(d.WriteValues());
    // The new record holds signed bytes: -7 becomes 256 - 7 = 0xF9, the untouched middle value
    // stays 4, and the third is the 9 set above.
    const auto records = m_emulator->GetStationState(0).stitchRecords;
    ASSERT_EQ(records.size(), 1u);
    const std::vector<uint8_t>& record = records.begin()->second;
    ASSERT_GE(record.size(), 3u);
    EXPECT_EQ(record[0], 0xF9);
    EXPECT_EQ(record[1], 4);
    EXPECT_EQ(record[2], 9);
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(StitchStation, ThePaperDialogWaitsForTheSheetLaidAfterTwoSeconds) {
    m_emulator->SetPaper(0, 0, 0);
    stitch::CWait_For_Paper_Dialog d;
    d.SetHandle(m_s.GetHandle());
    d.show();
    const uint64_t begin = plat::TickCount64();
    // The limit of 10000 ms is counted on the test's clock, so a dialog that never closes fails
    // the test instead of hanging it.
    while (d.isVisible() && plat::TickCount64() - begin < 10000) {
        m_clock.clock().Advance(stitch::CWait_For_Paper_Dialog::kTickMs);
        // The equality needs 2000 to be a multiple of kTickMs. The sheet goes in before OnTimer of
        // the same pass, so that tick already finds it.
        if (plat::TickCount64() - begin == 2000)
            m_emulator->SetSheetInserted(0, true);
        d.OnTimer();
    }
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Ticks(), 3) << "three ticks without the sheet, then the sheet at the fourth";
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(StitchStation, AJammedSheetEndsThePaperDialogAtTheFirstTickAfterTheErrorText) {
    m_emulator->SetPaper(0, 19, 0);
    // The answer is queued first because the prompt is asked inside OnTimer.
    m_prompt.Push(qln::op::Answer::Ok);
    stitch::CWait_For_Paper_Dialog d;
    d.SetHandle(m_s.GetHandle());
    d.show();
    d.OnTimer();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_FALSE(m_prompt.Asked()[0].text.empty());
}

}  // namespace
