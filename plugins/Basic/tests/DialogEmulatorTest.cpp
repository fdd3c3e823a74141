// The standard dialogs on the network scanner emulator through the scanner
// library, on the host's open handle: the station's lamp follows every
// toggle and the dialog's end leaves the lamp test; a motor that stops by
// itself (on the manual clock) shows "Stopped     " at the next poll, and the end leaves the
// motor test. The handle answers afterwards.
#include <QPushButton>

#include "BasicTestSupport.h"
#include "EmulatorStationTest.h"
#include "basic/LampTest.h"
#include "basic/MotorTest.h"
#include "operator/OperatorPrompt.h"
#include "plugins/BaseTestItem.h"

namespace {

using namespace basic;

class BasicDialogsOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust)
    {
        (void)basictest::App();
        m_previousNotify = plat::SetNotifyHandler(&basictest::RecordBox);
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
        basictest::Boxes().clear();
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-BASIC", "BAS000000005", adjust));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("basic_dialogs.log"));
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    void TearDown() override
    {
        plat::SetNotifyHandler(m_previousNotify);
        qln::op::SetOperatorPrompt(m_previousPrompt);
        EmulatorStationTest::TearDown();
    }
    qlnemu::StationState Station() const { return m_emulator->GetStationState(0); }
    void ExpectHandleAnswers()
    {
        uint8_t status[32] = {};
        int received = 0;
        EXPECT_EQ(m_s.ReadStatus(status, received, sizeof status), 0);
        EXPECT_GT(received, 0);
    }
    // The boxes that reached the operator: information boxes and the error
    // texts' OK boxes of the operator prompt.
    std::size_t Shown() const { return basictest::Boxes().size() + m_prompt.Asked().size(); }
    plat::NotifyHandler m_previousNotify = nullptr;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
};

TEST_F(BasicDialogsOnEmulator, TheStationsLampFollowsEveryToggleAndTheEndLeavesTheTest)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) {
        s.lamp.type = 4;
        s.lamp.readingOn = 76;
        s.lamp.readingOff = 75;
    }));
    {
        CLampTest_Dialog d(m_s.GetHandle());
        d.OnInitDialog();
        EXPECT_TRUE(Station().lampTest);
        EXPECT_TRUE(Station().lampTestLampOn);
        d.ReadAndShowReport();
        EXPECT_EQ(d.Text(CLampTest_Dialog::kLamp), "Lamp is ON   ");
        EXPECT_EQ(d.Text(CLampTest_Dialog::kLight), "Light is ON  (76)");
        EXPECT_EQ(d.Text(CLampTest_Dialog::kType), "Lamp Type: LED");
        for (bool on : {false, true, false}) {
            SCOPED_TRACE(on);
            d.OnToggle();
            EXPECT_EQ(Station().lampTestLampOn, on);
            d.ReadAndShowReport();
            EXPECT_EQ(d.Text(CLampTest_Dialog::kLight), on ? "Light is ON  (76)" : "Light is OFF  (75)");
            EXPECT_TRUE(d.findChild<QPushButton*>("1005")->isEnabled());
        }
    }
    EXPECT_FALSE(Station().lampTest);
    EXPECT_EQ(Shown(), 0u);
    ExpectHandleAnswers();
}

TEST_F(BasicDialogsOnEmulator, AMotorThatStopsByItselfShowsStoppedAndTheEndLeavesTheTest)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) {
        s.motor.minHz = 100;
        s.motor.maxHz = 2000;
        s.motor.stopsAfterMs = 50;
    }));
    {
        CMotor_Test_Dialog d(m_s.GetHandle());
        d.OnInitDialog();
        d.OnFirstPaint();
        EXPECT_EQ(d.Text(MotorDialogBase::kMaxText), "(2000 Hz)");
        d.TypeFrequency("1500");
        d.Click(MotorDialogBase::kForward);
        const qlnemu::MotorTestState m = Station().motorTest;
        EXPECT_TRUE(m.active);
        EXPECT_EQ(m.direction, 0);
        EXPECT_EQ(m.frequency, 1500);
        EXPECT_EQ(d.Text(MotorDialogBase::kDirectionText), "Forward     ");
        m_clock.clock().Advance(40);  // still running at this poll
        d.OnTimer(MotorDialogBase::kTimerId);
        EXPECT_EQ(d.Text(MotorDialogBase::kDirectionText), "Forward     ");
        m_clock.clock().Advance(10);
        d.OnTimer(MotorDialogBase::kTimerId);
        EXPECT_EQ(d.Text(MotorDialogBase::kDirectionText), "Stopped     ");
        EXPECT_EQ(d.Block().Direction(), 2);
    }
    EXPECT_FALSE(Station().motorTest.active);
    EXPECT_EQ(Shown(), 0u);
    ExpectHandleAnswers();
}

// No scanner (the host's handle -1): every call is refused by the library
// and reported, nothing reaches the station, and the dialogs still work.
TEST_F(BasicDialogsOnEmulator, AHandleOfMinusOneIsReportedAndNothingReachesTheStation)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    const std::size_t before = m_emulator->CommandLog().size();
    {
        CLampTest_Dialog d(kNoScannerHandle);
        d.OnInitDialog();
        d.ReadAndShowReport();
        d.ReadAndShowReport();
        EXPECT_EQ(d.Text(CLampTest_Dialog::kLamp), "Lamp on/off");
        d.OnToggle();
    }
    EXPECT_EQ(Shown(), 3u);  // two lamp commands and one box for the lasting read fault
    {
        CMotor_Test_Dialog d(kNoScannerHandle);
        d.OnInitDialog();
        d.OnFirstPaint();
        EXPECT_EQ(d.Text(MotorDialogBase::kMaxText), "(0 Hz)");
        d.TypeFrequency("abc");
        EXPECT_EQ(d.Block().Frequency(), 0xFFFE);
    }
    EXPECT_GT(Shown(), 3u);
    EXPECT_EQ(m_emulator->CommandLog().size(), before);
    EXPECT_FALSE(Station().lampTest);
    EXPECT_FALSE(Station().motorTest.active);
}

}  // namespace
