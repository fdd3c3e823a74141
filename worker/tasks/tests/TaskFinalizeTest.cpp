// The finalize task against the emulated scanner.
#include "EmulatorTaskFixture.h"
#include "tasks/ExchangeFiles.h"
#include "run/TaskRunner.h"
#include "tasks/TaskCallProgram.h"
#include "tasks/TaskFinalizeFidello.h"
#include "tasks/TaskSaveScan.h"

namespace qln::worker {
namespace {

using testing::Code;
using testing::ReadFile;

class FinalizeTest : public testing::EmulatorTaskTest {
 protected:
  // The starting count of 500 gives the record test a definite number and lets the reset test tell
  // a real reset from a counter that stood at 0 all along.
  void Configure(qlnemu::ScannerSettings& scanner) override { scanner.usage.scans = 500; }
  void SetUp() override {
    EmulatorTaskTest::SetUp();
    // A marker that differs from the task's "OK": finding it unchanged afterwards proves that the
    // task left the exchange file alone.
    WriteExchangeText(kExchangeFinalizeFile, "Has not run");
    // Comes last so that the commands of the set-up are gone and the write lists below hold the
    // task's own buffers.
    m_emulator->ClearCommandLog();
  }
  std::string Finalize() const { return ReadFile(ExchangeFolder() + kExchangeFinalizeFile); }
  uint32_t WarmReboots() const { return m_emulator->GetStationState(0).warmReboots; }
  // Buffer 8 is the neutral edge adjustment that closes every run of the
  // task; a reboot writes buffer 2.
  static constexpr int kEdgeAdjust = 8;
  static constexpr int kAfterReboot = 2;
};

class FinalizeKeepingSerialTest : public FinalizeTest {
 protected:
  // Replaces the base fixture's override, so the count of 500 is not set here.
  void Configure(qlnemu::ScannerSettings& scanner) override { scanner.keepsSerialNumber = true; }
};

TEST_F(FinalizeTest, AfterAFailedTaskNothingIsWrittenAnywhere) {
  auto task = MakeTask<CTaskFinalizeFidello>("FinalizeFidello");
  task->m_bPreviousFailure = true;
  // All three jobs are asked for at once, so the single closing write shows that the earlier
  // failure outweighs each of them.
  task->m_bResetStatistics = task->m_bClearParameterBlock = task->m_bClearSerialNumber = true;
  EXPECT_EQ(task->DoTask(), Code(1049));
  EXPECT_EQ(WrittenBuffers(), std::vector<int>{kEdgeAdjust});
  EXPECT_EQ(Finalize(), "Has not run");
  EXPECT_EQ(Result("FinalizeFidello", "iNumberOfScans"), "<none>");
  EXPECT_EQ(m_s.GetSerialNumber(), "ABC12345");
}

TEST_F(FinalizeTest, WithoutFlagsTheCountersAreRecordedAndOkIsLeft) {
  // The emulator's counter is a running total, so the tests compare it with the value taken before
  // the task.
  const uint32_t reboots = WarmReboots();
  auto task = MakeTask<CTaskFinalizeFidello>("FinalizeFidello");
  EXPECT_EQ(task->DoTask(), 0);
  EXPECT_EQ(Result("FinalizeFidello", "iNumberOfScans"), "500");
  EXPECT_NE(Result("FinalizeFidello", "iNumber_Boots"), "<none>");
  EXPECT_EQ(Finalize(), "OK");
  EXPECT_EQ(WarmReboots(), reboots) << "no reboot";
  EXPECT_EQ(WrittenBuffers(), std::vector<int>{kEdgeAdjust});
}

TEST_F(FinalizeTest, ResetStatisticsWithoutPaperWritesOnlyTheResetAndReboots) {
  const uint32_t reboots = WarmReboots();
  auto task = MakeTask<CTaskFinalizeFidello>("FinalizeFidello");
  task->m_bResetStatistics = true;
  EXPECT_EQ(task->DoTask(), 0);
  // The comparison covers order as well as content: the reset must be written before the reboot,
  // and the edge adjustment must follow it.
  EXPECT_EQ(WrittenBuffers(), (std::vector<int>{241, kAfterReboot, kEdgeAdjust}));
  EXPECT_EQ(m_emulator->BufferContents(0, 241), std::vector<uint8_t>{0});
  EXPECT_EQ(WarmReboots(), reboots + 1);
  // The list of written buffers would not show a paper load, so the command notes are searched for
  // one.
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    EXPECT_NE(e.note, "load") << "no paper was loaded";
  EXPECT_EQ(Finalize(), "OK");
  UsageStatistics counters{};
  ASSERT_EQ(m_s.ReadUsageStatistics(&counters), 0);
  EXPECT_EQ(counters.iNumberOfScans, 0) << "the scanner's statistics are reset";
  EXPECT_TRUE(CScanner::IsScannerReserved()) << "reserved again after the reboot";
}

TEST_F(FinalizeTest, ClearingTheSerialNumberAndTheParameterBlock) {
  auto task = MakeTask<CTaskFinalizeFidello>("FinalizeFidello");
  task->m_bClearParameterBlock = true;
  task->m_bClearSerialNumber = true;
  EXPECT_EQ(task->DoTask(), 0);
  // Both clearing writes come before one shared reboot; two flags do not cause two reboots.
  EXPECT_EQ(WrittenBuffers(), (std::vector<int>{63, 41, kAfterReboot, kEdgeAdjust}));
  EXPECT_EQ(m_s.GetSerialNumber(), "");
  EXPECT_EQ(Finalize(), "OK");
}

TEST_F(FinalizeKeepingSerialTest, AScannerThatKeepsItsSerialNumberGives1189AndIsStillRebooted) {
  const uint32_t reboots = WarmReboots();
  auto task = MakeTask<CTaskFinalizeFidello>("FinalizeFidello");
  task->m_bClearSerialNumber = true;
  // The task cannot see the refusal from the write alone: this emulated scanner still has its
  // number afterwards, and that gives 1189.
  EXPECT_EQ(task->DoTask(), Code(1189));
  EXPECT_EQ(WarmReboots(), reboots + 1) << "PostTask reboots after the failed step";
  EXPECT_EQ(Finalize(), "Has not run");
}

}  // namespace
}  // namespace qln::worker

namespace qln::worker {
namespace {

TEST(ProductionTaskLaunchersTest, AreRegistered) {
  // A launcher missing from the registration shows up here by its number.
  for (int32_t number : {kTaskFinalizeFidello, kTaskCallProgramModelA, kTaskCallProgramModelB, kTaskSaveScan})
    EXPECT_TRUE(HasTaskLauncher(number)) << number;
}

}  // namespace
}  // namespace qln::worker
