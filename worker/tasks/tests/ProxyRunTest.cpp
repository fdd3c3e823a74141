// Proxy tasks and the A2 first-line calibration in a run of the worker's
// runner against the emulated scanner: the initialisation, then the program's
// tasks, each through its launcher; stand-in plug-ins of Panelprobe and
// Wearloop beside the test program.
#include <cstring>
#include <filesystem>

#include "ProgramRunFixture.h"
#include "ProxyStubEvents.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "results/ResultsCheckItems.h"
#include "results/ResultsProxyItems.h"
#include "tasks/TaskA2FirstLineCalibration.h"
#include "tasks/TaskCISElement.h"
#include "tasks/TaskCheckKey.h"
#include "tasks/TaskCheckLED.h"
#include "tasks/TaskCheckSensor.h"
#include "tasks/TaskCheckUSB3.h"
#include "tasks/TaskLifeTest.h"
#include "tasks/TaskMeasureCalibrationSheet.h"
#include "tasks/TaskPowerCycling.h"

namespace qln::worker {
namespace {

using testing::Stub;
using testing::RunOutcome;
using testing::StubEvent;

// Stub() is one store for the whole test program, so it is emptied on both sides of each test.
// Otherwise events and run answers would carry over to the next one.
class ProxyRunTest : public testing::ProgramRunTest {
 protected:
  ProxyRunTest() : ProgramRunTest("ProxyRun") {}
  void SetUp() override {
    Stub().Clear();
    ProgramRunTest::SetUp();
  }
  void TearDown() override {
    // By now the test's locals are gone, while onRun may still hold references to them. Clearing
    // it last also drops events recorded while the base fixture is taken down.
    ProgramRunTest::TearDown();
    Stub().Clear();
  }
};

class PanelRunTest : public ProxyRunTest {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override { ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-current", s)); }
};

// A type 7 scanner: every item is offered RunDirect first; the LED test
// without buttons asks the operator instead of loading its plug-in.
TEST_F(PanelRunTest, LedKeySensorAndOpenCloseRunFromTheirNumbers) {
  // One answer is scripted, for the LED question. The prompt has to be declared before the scope
  // object that puts it in place, so that it outlives it.
  qln::op::ScriptedPrompt prompt({qln::op::Answer::Yes});
  qln::op::ScopedOperatorPrompt scoped(prompt);
  OpenCloseTestData openClose;
  bool openCloseSeen = false;
  Stub().onRun = [&](const StubEvent& e) {
    // This check has to come first: the text of the sensor item's direct offer contains "46.
    // Interactive Sensor Test" too, so the record would otherwise be filled at the offer and the
    // offer answered with 0.
    if (e.text.rfind("direct ", 0) == 0)
      return static_cast<int>(kNoRunDirect);
    if (e.text.find("46. Interactive Sensor Test") != std::string::npos) {
      // The stub stands in for the plug-in and fills the task's own record through the event's
      // const pointer. The cast is unchecked, so the type has to be the one the task hands over
      // for this item.
      auto* r = static_cast<CResults_CheckSensor*>(const_cast<void*>(e.data));
      r->m_strName[0] = "Sensor front";
      r->m_bPassed[0] = true;
      r->m_iCount = 1;
    }
    // The host record is copied whole during the run, so the checks below do not depend on how
    // long the task keeps it.
    if (e.text == "run F30. Open/Close Test") {
      openClose = *static_cast<const OpenCloseTestData*>(e.host);
      openCloseSeen = true;
    }
    return 0;
  };
  // Drops the commands sent so far, so that a "diagnostic 16" found later comes from this program
  // run.
  m_emulator->ClearCommandLog();
  const RunOutcome outcome =
      RunProgram("TaskCheckLED=1\nTaskCheckKey=1\nTaskCheckSensor=1\nTaskOpenCloseTest=1\n",
                 "[CheckLED]\nSheet=none\nRequireButtonPress=0\n[CheckKey]\nSheet=none\n[CheckSensor]\nSheet=none\n"
                 "[OpenCloseTest]\nSheet=none\nCycles=3\nUI=0\nBeep=1\n");
  EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0}));
  ASSERT_EQ(prompt.Asked().size(), 1u);
  EXPECT_EQ(prompt.Asked()[0].text, kCheckLedQuestion);
  bool ledTest = false;
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    ledTest = ledTest || (e.kind == qlnemu::LogKind::Command && e.note == "diagnostic 16");
  EXPECT_TRUE(ledTest);
  std::vector<std::string> runs;
  for (const StubEvent& e : Stub().Runs())
    runs.push_back(e.text);
  // The order follows the program: the key and sensor items each give a direct offer, which is
  // refused, and then a run with start and close flags. The open/close item gives a run event
  // alone, and its text ends with the name, which is why onRun can compare it for equality.
  EXPECT_EQ(runs,
            (std::vector<std::string>{"direct 45. Interactive Key Test", "run 45. Interactive Key Test start=1 close=1",
                                      "direct 46. Interactive Sensor Test",
                                      "run 46. Interactive Sensor Test start=1 close=1", "run F30. Open/Close Test"}));
  ASSERT_TRUE(openCloseSeen);
  EXPECT_EQ(openClose.Cycles, 3);
  EXPECT_FALSE(openClose.UI);
  EXPECT_TRUE(openClose.Beep);
  // The open/close test runs under the life test's name: the record carries it, and its QlnResult
  // is looked up in [TaskLifeTest] below, not in [OpenCloseTest].
  EXPECT_STREQ(openClose.TaskName, "TaskLifeTest");
  EXPECT_NE(openClose.ResultStore, nullptr);

  const std::string& ini = outcome.resultIni;
  EXPECT_NE(Section(ini, "CheckLED").find("LED test that requires operator to press (power) buttons = 0\r\n"),
            std::string::npos)
      << ini;
  EXPECT_NE(Section(ini, "CheckLED").find("QlnResult     = 0\r\n"), std::string::npos);
  EXPECT_NE(Section(ini, "CheckKey").find("QlnResult     = 0\r\n"), std::string::npos);
  EXPECT_NE(Section(ini, "CheckSensor").find("Sensor front = OK\r\n"), std::string::npos);
  EXPECT_NE(Section(ini, "TaskLifeTest").find("QlnResult     = 0\r\n"), std::string::npos);
  EXPECT_NE(outcome.stateByte, 6) << "the scanner left test mode";
}

// The launchers hand their tasks the entry's values: the records the items
// receive carry them, and the lines from what the items left are the tasks'.
TEST_F(ProxyRunTest, LaunchersCopyTheEntrysValuesIntoTheItemsRecords) {
  // The launchers of these tasks are linked in with their classes.
  {
    CTaskLifeTest life(&m_s);
    CTaskPowerCycling power(&m_s);
    CTaskCISElement element(&m_s);
    CTaskCheckUSB3 usb(&m_s);
    CTaskMeasureCalibrationSheet sheet(&m_s);
  }
  // The lambda fills these by reference while RunProgram runs, so they are declared out here and
  // read only afterwards. A record whose item never runs keeps what its constructor gave it.
  LifeTestData life;
  PowerCyclingData power;
  FocusParamRecord focus;
  CheckUSB3ParamRecord usb;
  MeasureCalibrationSheetData sheet;
  Stub().onRun = [&](const StubEvent& e) {
    if (e.text == "run F31. Paper Wear Test")
      life = *static_cast<const LifeTestData*>(e.host);
    if (e.text == "run F29. Power Cycling")
      power = *static_cast<const PowerCyclingData*>(e.host);
    if (e.text == "run 69. CIS Element") {
      focus = *static_cast<const FocusParamRecord*>(e.host);
      auto* r = static_cast<CResults_Focus*>(const_cast<void*>(e.data));
      // Only this entry is filled; the line with 0.75 in [CISElement] shows that the task writes
      // its lines from the record after the run.
      r->Focus_Homogenity[0][CResults_Focus::kGreen] = 0.75;
    }
    if (e.text == "run 68. Check USB 3")
      usb = *static_cast<const CheckUSB3ParamRecord*>(e.host);
    if (e.text == "run F35. Measure Calibration Sheet") {
      sheet = *static_cast<const MeasureCalibrationSheetData*>(e.host);
      static_cast<CResults_MeasureCalibrationSheet*>(const_cast<void*>(e.data))->m_strText = "1.00 2.00 3.00";
    }
    return 0;
  };
  // The CIS element task takes its settings from [CheckFocus] while its results go to
  // [CISElement].
  const RunOutcome outcome = RunProgram(
      "TaskLifeTest=1\nTaskPowerCycling=1\nTaskCISElement=1\nTaskCheckUSB3=1\nTaskMeasureCalibrationSheet=1\n",
      "[TaskLifeTest]\nSheet=none\nRuntime=5\nDPI=300\nWidth=10\nScanmode=2\nReset=0\nVersion=SW\n"
      "UseFullSpeed=1\n[PowerCycling]\nSheet=none\nCyclesWanted=4\nRuntimeWanted=6\n"
      "MinSecondsSleepAfterPowerOn=3\n[CheckFocus]\nSheet=Calibration\nLimitCamera=0.5\nLimitStitchArea=0.5\n"
      "LimitMtf=0.25\n[CheckUSB3]\nSheet=none\nTimes4Mb=3\n[MeasureCalibrationSheet]\nSheet=none\n"
      "SkipBasicCalib=1\n");
  EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0}));
  EXPECT_EQ(life.Runtime, 5);
  EXPECT_EQ(life.DPI, 300);
  EXPECT_EQ(life.Width, 10);
  EXPECT_EQ(life.ScanMode, 2);
  EXPECT_EQ(life.UseFullSpeed, 1);
  EXPECT_FALSE(life.Reset);
  // The text SW in the settings arrives as the number 1.
  EXPECT_EQ(life.Version, 1);
  EXPECT_FALSE(life.IncompleteSettings);
  EXPECT_STREQ(life.TaskName, "TaskLifeTest");
  EXPECT_EQ(power.CyclesWanted, 4);
  EXPECT_EQ(power.RuntimeWanted, 6);
  EXPECT_EQ(power.MinSecondsSleepAfterPowerOn, 3);
  EXPECT_EQ(power.ComPort, 0) << "no power switch in the setup";
  EXPECT_STREQ(power.TaskName, "PowerCycling");
  EXPECT_EQ(focus.LimitCamera, 0.5);
  EXPECT_EQ(focus.LimitMtf, 0.25);
  EXPECT_EQ(usb.Times4Mb, 3);
  EXPECT_TRUE(sheet.Basic.SkipBasicCalib);
  const std::string element = Section(outcome.resultIni, "CISElement");
  EXPECT_NE(element.find("Focus_Homogenity[Camera A][QLN_COLOR_GREEN] = 0.75\r\n"), std::string::npos)
      << outcome.resultIni;
  EXPECT_NE(element.find("_Limit_Focus_Homogenity = 0.5\r\n"), std::string::npos);
  // Both numbers come from the result record, which the stub leaves untouched, so the line reads 0
  // (==0) although the settings ask for 3 transfers.
  EXPECT_NE(Section(outcome.resultIni, "CheckUSB3").find("Times4MbSucceded = 0 (==0) OK\r\n"), std::string::npos);
  EXPECT_NE(Section(outcome.resultIni, "MeasureCalibrationSheet").find("modifiedBlacklLabValue = 1.00 2.00 3.00\r\n"),
            std::string::npos);
}

class FirstLineRunTest : public ProxyRunTest {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    s.optics.sheet = qlnemu::optics::SheetKind::FirstLine;
    s.optics.firstLine = true;
    s.optics.firstLineErrorUnits = 40;
    s.optics.cameras = 2;
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
  }
};

TEST_F(FirstLineRunTest, TheFirstLineCalibrationRunsAsAWorkerTask) {
  {
    // This object serves only to read the initial values and is gone before the run, which gets
    // its own task through the launcher.
    CTaskA2FirstLineCalibration task(&m_s);
    EXPECT_EQ(task.m_dOffset_inch, -1e9) << "no offset until the launcher copies one";
    EXPECT_FALSE(task.m_pCalibration) << "the object comes with the first run";
  }
  m_emulator->SetPaper(0, QLN_PS_READY, 0);
  const RunOutcome outcome =
      RunProgram("TaskA2FirstLineCalibration=1\n", "[A2FirstLineCalibration]\nSheet=none\nOffset_inch=0.8675\n");
  EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0}));
  const std::string section = Section(outcome.resultIni, "A2FirstLineCalibration");
  EXPECT_NE(section.find("QlnResult     = 0\r\n"), std::string::npos) << outcome.resultIni;
  EXPECT_NE(section.find("FirstScanLine = "), std::string::npos);
  // The verdict is checked and not the offset itself. The range in the text belongs to the offset
  // line alone, as the slant line shows a different one, so the two cannot be mixed up.
  EXPECT_NE(section.find("(-0.50<x<0.50) OK\r\n"), std::string::npos);
  EXPECT_NE(section.find("FirstScanLine_Slant = "), std::string::npos);
}

}  // namespace
}  // namespace qln::worker
