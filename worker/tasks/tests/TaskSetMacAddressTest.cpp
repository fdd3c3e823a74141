// The set-MAC-address task against the emulated scanner, with the stand-in
// "libTask.so" beside the test program, and the proxy launchers through the
// dispatch.
#include <algorithm>
#include <cstring>

#include "EmulatorTaskFixture.h"
#include "ProxyStubEvents.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "tasks/TaskSetMacAddress.h"

namespace qln::worker {
namespace {

using testing::Stub;
using testing::StubEvent;

class SetMacAddressTest : public testing::EmulatorTaskTest {
 protected:
  // The default test calculations are the scanner's own only when it
  // processes its images itself.
  void Configure(qlnemu::ScannerSettings& scanner) override { scanner.processingFlags = 1; }
  void SetUp() override {
    Stub().Clear();
    EmulatorTaskTest::SetUp();
  }
  void TearDown() override {
    EmulatorTaskTest::TearDown();
    Stub().Clear();
  }
  // A scanner just started: out of test mode, reserved.
  void Restart() {
    CTaskSetMacAddress helper(&m_s);
    helper.m_bRebootPending = true;
    ASSERT_EQ(helper.RebootScannerIfNeeded(30), 0);
    ASSERT_NE(m_s.GetScannerStateByte(), 6);
  }
  // Runs one task number of a program on the run's own scanner, which takes
  // the emulated one over, through the dispatch; the program's second entry is
  // the current one.
  QlnResult RunNumber(const std::string& tasks, const std::string& sections, int32_t number) {
    const std::string programPath = m_root.sub("Program.ini");
    testing::WriteFile(programPath, "[Setup]\nApplicationName=ProxyTest\nProductionLineNo=-01\nLogPath=" +
                                        m_root.sub("Log/") + "\nErrorFlow=Stop\nSaveScansOnError=0\n[Tasks]\n" +
                                        tasks + "\n[InitializeScanner]\nNoNeedForWarmScanner=1\n" + sections);
    CFidelloWorkerSharedResource shared;
    shared.m_setup.SetProgramFile(programPath);
    EXPECT_EQ(shared.m_setup.Read(), 0u);
    EXPECT_EQ(shared.LoadTaskList("Tasks"), 0u);
    m_s.ReleaseScanner(true);
    m_s.CloseScanner(false);
    CFidelloWorker run(&shared);
    run.m_logPath = TheLog().GetFilename();
    const int id = NetworkScannerId(run.m_scanner);
    EXPECT_GE(id, 100);
    EXPECT_EQ(run.m_scanner.OpenScanner(id, false), 0);
    EXPECT_EQ(run.m_scanner.ReserveScanner(true), 0);
    EXPECT_EQ(run.m_scanner.Diagnostics().EnterTestMode(), 0);
    shared.m_currentItem = 1;
    const QlnResult result = DoTaskByNumber(run, number);
    if (CScanner::IsScannerReserved())
      run.m_scanner.ReleaseScanner(true);
    run.m_scanner.CloseScanner(false);
    return result;
  }
  uint32_t WarmReboots() const { return m_emulator->GetStationState(0).warmReboots; }
  // The commands the emulated scanner took after the item's run, as their
  // log notes or "write <buffer>".
  std::vector<std::string> AfterTheItem(std::size_t atRun) const {
    std::vector<std::string> notes;
    const std::vector<qlnemu::CommandLogEntry> log = m_emulator->CommandLog();
    for (std::size_t i = atRun; i < log.size(); ++i) {
      const qlnemu::CommandLogEntry& e = log[i];
      if (e.kind != qlnemu::LogKind::Command || e.status != 0)
        continue;
      if (e.opcode() == kWriteBuffer)
        notes.push_back("write " + std::to_string(e.cdb[2]));
      else if (e.note.rfind("diagnostic", 0) == 0)
        notes.push_back(e.note);
    }
    return notes;
  }
};

TEST_F(SetMacAddressTest, TheItemOfTaskDllRunsThenRebootTestModeAndDefaultCalculations) {
  ASSERT_NO_FATAL_FAILURE(Restart());
  m_emulator->ClearCommandLog();
  const uint32_t reboots = WarmReboots();
  std::size_t atRun = 0;
  Stub().onRun = [&](const StubEvent&) {
    atRun = m_emulator->CommandLog().size();
    return 0;
  };
  auto task = MakeTask<CTaskSetMacAddress>("SetMacAddress");
  EXPECT_EQ(task->DoTask(), 0);

  ASSERT_EQ(Stub().Runs().size(), 1u);
  EXPECT_EQ(Stub().Runs()[0].text, "run Set MAC Address");
  EXPECT_TRUE(task->m_bEnteredTestMode);
  EXPECT_EQ(WarmReboots(), reboots + 1);
  EXPECT_EQ(m_s.GetScannerStateByte(), 6) << "back in test mode";
  EXPECT_TRUE(CScanner::IsScannerReserved());
  EXPECT_TRUE(Logged("CTaskSetMacAddress::Reboot"));
  // In order after the item: the warm reboot, test mode, the calculations
  // of each resolution mode closing with the neutral edge adjustment.
  const std::vector<std::string> after = AfterTheItem(atRun);
  const auto at = [&](const std::string& note, std::size_t from) {
    const auto it = std::find(after.begin() + static_cast<std::ptrdiff_t>(std::min(from, after.size())), after.end(), note);
    return static_cast<std::size_t>(it - after.begin());
  };
  const std::size_t reboot = at("diagnostic 0: 00 00 00 01 01", 0);  // the warm reboot
  const std::size_t testMode = at("diagnostic 1", reboot);
  const std::size_t edge = at("write 8", testMode);
  EXPECT_LT(reboot, after.size()) << ::testing::PrintToString(after);
  EXPECT_LT(testMode, after.size()) << ::testing::PrintToString(after);
  EXPECT_LT(edge, after.size()) << ::testing::PrintToString(after);
  EXPECT_EQ(Stub().Texts().back(), "delete Set MAC Address") << "PostTask released the plug-in";
  EXPECT_FALSE(task->Loader()->IsLoaded());
}

TEST_F(SetMacAddressTest, AScannerAlreadyInTestModeIsRebootedAndNotPutBack) {
  const uint32_t reboots = WarmReboots();
  auto task = MakeTask<CTaskSetMacAddress>("SetMacAddress");
  EXPECT_EQ(task->DoTask(), 0);
  EXPECT_EQ(Stub().Runs().size(), 1u);
  EXPECT_FALSE(task->m_bEnteredTestMode);
  EXPECT_EQ(WarmReboots(), reboots + 1);
  EXPECT_NE(m_s.GetScannerStateByte(), 6);
}

TEST_F(SetMacAddressTest, TheItemsFailureIsTheTasksAndTheScannerIsStillRebooted) {
  constexpr int kItemFailure = static_cast<int>(0x80375555u);
  const uint32_t reboots = WarmReboots();
  Stub().onRun = [](const StubEvent&) { return kItemFailure; };
  auto task = MakeTask<CTaskSetMacAddress>("SetMacAddress");
  EXPECT_EQ(task->DoTask(), kItemFailure);
  EXPECT_EQ(WarmReboots(), reboots + 1);
}

// Task number 52 of a program runs the task; its item gets the head of the
// entry's settings.
TEST_F(SetMacAddressTest, TaskNumber52RunsTheTaskWithTheHeadOfItsEntry) {
  TaskParamRecord head;
  Stub().onRun = [&](const StubEvent& e) {
    const auto* record = static_cast<const TaskParamRecord*>(e.host);
    if (record == nullptr)
      return 1;
    head.OutputFolder = record->OutputFolder;
    head.LoadPath = record->LoadPath;
    head.FlagA = record->FlagA;
    head.SaveScans = record->SaveScans;
    head.FlagC = record->FlagC;
    return 0;
  };
  const uint32_t reboots = WarmReboots();
  EXPECT_EQ(RunNumber("TaskSetMacAddress=1",
                      "[EmptyScan]\nSheet=none\nNoNeedForWarmScanner=1\nSaveScans=1\nLoadScansPath=/scans\n",
                      kTaskSetMacAddress),
            0u);
  EXPECT_EQ(Stub().Runs().size(), 1u);
  EXPECT_EQ(WarmReboots(), reboots + 1);
  EXPECT_EQ(head.LoadPath, "/scans/");
  EXPECT_TRUE(head.FlagC);
  EXPECT_TRUE(head.SaveScans);
  EXPECT_FALSE(head.FlagA) << "the setup's SaveScansOnError";
  EXPECT_EQ(head.OutputFolder, "") << "no unit folder yet";
  EXPECT_FALSE(Logged("no launcher for the task"));
}

// Task number 93 runs Wearloop's ATAC item with the entry's values, named
// "TaskLifeTest".
TEST_F(SetMacAddressTest, TaskNumber93RunsTheOpenCloseAtacItem) {
  std::string run;
  OpenCloseTestData seen;
  Stub().onRun = testing::KeepHostRecord(run, seen);
  EXPECT_EQ(RunNumber("TaskOpenCloseATAC=1",
                      "[OpenCloseATAC]\nSheet=none\nNoNeedForWarmScanner=1\nCycles=12\nUI=1\nBeep=1\n", 93),
            0u);
  EXPECT_EQ(run, "run F32. Open/Close ATAC Test");
  EXPECT_EQ(seen.Cycles, 12);
  EXPECT_TRUE(seen.UI);
  EXPECT_TRUE(seen.Beep);
  EXPECT_STREQ(seen.TaskName, "TaskLifeTest");
}

TEST(ProxyLaunchersTest, AreRegistered) {
  // The set-MAC-address task and both open/close tests.
  for (int32_t number : {kTaskSetMacAddress, 36, 93})
    EXPECT_TRUE(HasTaskLauncher(number)) << number;
}

}  // namespace
}  // namespace qln::worker
