// The runner's steps that talk to the scanner, on the scripted stand-in
// library (handle 100): the sheet check and the sheet question, the paper
// load before a task, the scanner's own diagnostic codes at the end of a
// pass, and the automatic recovery of an initialised scanner with a power
// switch on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CScannerInterface.h"
#include "calport/CalportClock.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/serial_ports.h"
#include "SwitchBoxTerminal.h"
#include "qln_test_root.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsBase.h"
#include "task/TaskBase.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

plat::testing::TempRoot& Root() {
  static plat::testing::TempRoot root;
  return root;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Records the pauses of a run.
class PauseClock final : public plat::ManualClock {
 public:
  void SleepMs(uint32_t ms) override {
    if (ms > 0)
      pauses.push_back(ms);
    Advance(ms);
  }
  std::vector<uint32_t> pauses;
};

// A task whose result and action the test gives.
class StandInTask final : public CTaskBase {
 public:
  StandInTask(CScanner* scanner, std::function<int()> body) : CTaskBase(scanner), m_body(std::move(body)) {
    m_bCheckOriginal = false;
  }
  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override { return m_body(); }
  void SaveResultSpecial() override {}

 private:
  std::function<int()> m_body;
};

class RunnerScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root();
    m_dir = Root().sub(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    m_previousClock = Calport_SetClock(&m_clock);
    m_previousPlatClock = plat::SetClock(&m_clock);
    m_log = m_dir + "/run.log";
    SetLogFile(m_log);
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
      m_scanner.pages[page] = qlntest::MakePage(page, 255);
    m_scanner.pages[0xC1][128] = 17;
    SetStatus(4, 48, 0x20);

    m_program = m_dir + "/Program.ini";
    std::ofstream(m_program) << "[Setup]\nApplicationName=RunnerScannerTest\nProductionLineNo=-01\nErrorFlow=Stop\n"
                                "LogPath=" << m_dir << "/Log/\n[Tasks]\nTaskCheckLED=1\n"
                                "[InitializeScanner]\nNoNeedForWarmScanner=1\n[CheckLED]\nNoNeedForWarmScanner=1\n";
  }
  void TearDown() override {
    RegisterTaskLauncher(20, m_previousLauncher);
    m_run.reset();
    m_shared.reset();
    CScanner().CloseScanner(false);
    Calport_SetClock(m_previousClock);
    plat::SetClock(m_previousPlatClock);
    SetLogFile("");
    CCancel::Reset();
    InstallFakeScanner(nullptr);
  }

  void Load(const std::string& extraSetup = "", const std::string& extraSections = "") {
    if (!extraSetup.empty() || !extraSections.empty()) {
      std::string text = ReadAll(m_program);
      text.insert(text.find("[Tasks]"), extraSetup + "\n");
      std::ofstream(m_program) << text << extraSections;
    }
    m_shared = std::make_unique<CFidelloWorkerSharedResource>();
    m_shared->m_setup.SetProgramFile(m_program);
    ASSERT_EQ(m_shared->m_setup.Read(), 0u);
    ASSERT_EQ(m_shared->LoadTaskList("Tasks"), 0u);
    m_run = std::make_unique<CFidelloWorker>(m_shared.get());
    m_run->m_scanner.AttachHandle(100);
  }

  // The status record: state, paper status, byte 27.
  void SetStatus(uint8_t state, uint8_t paper, uint8_t byte27) {
    qlntest::Bytes record(32, 0);
    record[0] = state;
    record[1] = paper;
    record[27] = byte27;
    m_scanner.lastRead[0x80 << 16] = {0, record};
  }

  // The task of number 20 runs `body`.
  void StandIn(std::function<int()> body) {
    RegisterTaskLauncher(
        20,
        [body](CFidelloWorker& run, const std::string&, CTaskSettingsBase*) {
          StandInTask task(&run.m_scanner, body);
          if (run.PrepareTask(task, *run.CurrentItem(), "CheckLED", 0))
            run.RunTask(task, 20);
        },
        &m_previousLauncher);
  }

  std::string LogText() {
    TheLog().Flush();
    return ReadAll(m_log);
  }

  std::string m_dir;
  std::string m_log;
  std::string m_program;
  PauseClock m_clock;
  plat::Clock* m_previousClock = nullptr;
  plat::Clock* m_previousPlatClock = nullptr;
  qlntest::ScriptedScanner m_scanner;
  std::unique_ptr<CFidelloWorkerSharedResource> m_shared;
  std::unique_ptr<CFidelloWorker> m_run;
  TaskLauncher m_previousLauncher;
};

TEST_F(RunnerScannerTest, SheetPresence) {
  struct Case {
    const char* name;
    uint8_t paper;
    uint8_t byte27;
    uint8_t type;
    int32_t kindBefore;
    bool expected;
    int32_t kindAfter;
  };
  const Case cases[] = {
      {"SheetThereKindLearned", 48, 0x20, 0, 0, true, -1},
      {"SheetThereKindKept", 48, 0x20, 0, 4, true, 4},
      {"Jammed", 19, 0x20, 0, 4, false, 0},
      {"NotPresent", 0, 0x20, 0, 4, false, 0},
      {"NoSheetBit", 48, 0x00, 0, 4, false, 0},
      {"Type3AlwaysMayHaveOne", 19, 0x00, 3, 4, true, 4},
      {"Type9AlwaysMayHaveOne", 0, 0x00, 9, 4, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load();
    m_scanner.pages[0xC1][7] = c.type;  // a 32-bit value from byte 4 on
    m_run->m_scanner.ClearInquiryPages();
    SetStatus(4, c.paper, c.byte27);
    m_run->m_currentSheetKind = c.kindBefore;
    EXPECT_EQ(m_run->CheckSheetPresence(), c.expected);
    EXPECT_EQ(m_run->m_currentSheetKind, c.kindAfter);
  }
}

// A clock whose waits take a millisecond of real time each, so that the
// host, which answers at once, answers within the first wait.
class SlowWaitClock final : public plat::ManualClock {
 public:
  void SleepMs(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Advance(ms);
  }
};

// The host answers "yes" at once each time, the sheet comes only with the
// fourth answer: the question is repeated, never sooner than a second (of
// the run's clock) after the one before (less one poll of the host's answer).
TEST_F(RunnerScannerTest, HostSayingYesWithoutASheetIsAskedAgainAtMostOnceASecond) {
  SlowWaitClock slow;
  plat::Clock* const previous = plat::SetClock(&slow);
  struct Restore {
    plat::Clock* clock;
    ~Restore() { plat::SetClock(clock); }
  } restore{previous};
  Load();
  SetStatus(4, 0, 0);
  std::atomic<int> result{-1};
  std::thread runner([&] { result = m_run->WaitForSheet(kSheetCalibration) ? 1 : 0; });
  int questions = 0;
  std::vector<uint64_t> askedAt;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (result < 0 && questions < 4 && std::chrono::steady_clock::now() < until) {
    bool pending = false;
    int32_t kind = 0;
    m_shared->GetQuestion(pending, kind);
    if (pending) {
      EXPECT_EQ(kind, kSheetCalibration);
      askedAt.push_back(slow.NowMs());
      ++questions;
      if (questions == 4)
        SetStatus(4, 48, 0x20);
      m_shared->SetQuestion(false, kind);
    }
    std::this_thread::yield();
  }
  runner.join();
  EXPECT_EQ(questions, 4);
  for (std::size_t i = 1; i < askedAt.size(); ++i)
    EXPECT_GE(askedAt[i] - askedAt[i - 1], kSheetQuestionIntervalMs - kQuestionPollMs) << i;
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(m_run->m_currentSheetKind, kSheetCalibration);
}

TEST_F(RunnerScannerTest, NegativeValueOfPageC6LoadsThePaperBeforeTheTask) {
  for (const int32_t value : {-1, 0}) {
    SCOPED_TRACE(value);
    Load();
    for (int i = 0; i < 4; ++i)
      m_scanner.pages[0xC6][84 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * (3 - i)));
    m_run->m_scanner.ClearInquiryPages();
    SetStatus(4, 17, 0x20);  // inserted, not yet ready
    m_scanner.commands.clear();
    std::size_t loadsBeforeTask = 0;
    StandIn([&] {
      loadsBeforeTask = m_scanner.Of("objpos").size();
      return 0;
    });
    m_shared->m_currentItem = 1;
    EXPECT_EQ(DoTaskByNumber(*m_run, 20), 0u);
    if (value < 0) {
      EXPECT_GT(loadsBeforeTask, 0u);
    } else {
      EXPECT_EQ(loadsBeforeTask, 0u);
    }
    RegisterTaskLauncher(20, m_previousLauncher);
  }
}

TEST_F(RunnerScannerTest, PassEndingWith940TakesTheScannersDiagnosticCodes) {
  Load();
  StandIn([] { return static_cast<int>(ToQlnResult(940)); });
  TaskLauncher initialisation;
  RegisterTaskLauncher(1, [](CFidelloWorker&, const std::string&, CTaskSettingsBase*) {}, &initialisation);
  // Two entries of 64 bytes: codes 0x0102 and 0x0203.
  qlntest::Bytes list(4 + 128, 0);
  list[3] = 128;
  list[4] = 0x01;
  list[5] = 0x02;
  list[4 + 64] = 0x02;
  list[5 + 64] = 0x03;
  m_scanner.diagnostics.push_back({0, qlntest::Bytes{0, 0, 0, 128}});
  m_scanner.diagnostics.push_back({0, list});
  RunTaskList(*m_run);
  RegisterTaskLauncher(1, initialisation);
  int handle = 100;
  CScannerInterface link(handle);
  const std::vector<QlnResult> expected{static_cast<QlnResult>(link.ScanDiagnosticsErrorCode2QlnResult(0x0102)),
                                        static_cast<QlnResult>(link.ScanDiagnosticsErrorCode2QlnResult(0x0203))};
  EXPECT_NE(expected[0], expected[1]);
  EXPECT_EQ(m_shared->GetErrors(), expected);
}

TEST_F(RunnerScannerTest, PassGivesBackTheScannerAndTheLibraryItOpened) {
  Load();
  StandIn([this] { return m_run->m_scanner.OpenScanner(100, false); });
  TaskLauncher initialisation;
  RegisterTaskLauncher(1, [](CFidelloWorker&, const std::string&, CTaskSettingsBase*) {}, &initialisation);
  RunTaskList(*m_run);
  RegisterTaskLauncher(1, initialisation);
  ASSERT_EQ(m_scanner.Count("openlib"), 1u);
  EXPECT_EQ(m_scanner.Count("closelib"), 1u);
  EXPECT_EQ(m_scanner.Count("close"), m_scanner.Count("open"));
  EXPECT_FALSE(m_run->m_scanner.IsLibraryOpened());
}

// The switch box on a pseudo-terminal listed as COM7.
class RunnerSwitchTest : public switchbox::WithSwitchBox<RunnerScannerTest> {};

TEST_F(RunnerSwitchTest, TryAutoOnAnInitialisedScannerCyclesWaitsAndLoadsThePaper) {
  Load("PowerSwitchName=Switch Box\nPowerSwitchCommandOn=AB\nPowerSwitchCommandOff=C");
  m_run->m_powerSwitchPort = 7;
  m_run->m_scannerInitialised = true;
  m_shared->m_currentItem = 1;
  m_clock.pauses.clear();
  m_scanner.commands.clear();
  EXPECT_TRUE(m_run->TryAutoSolve());
  EXPECT_EQ(Received(), "'C'AB");
  ASSERT_GE(m_clock.pauses.size(), 2u);
  EXPECT_EQ(m_clock.pauses[0], 5000u);
  EXPECT_EQ(m_clock.pauses[1], 1000u);
  const std::string log = LogText();
  const std::size_t reboot = log.find("CFidelloWorker::TryAutoSolve. WaitForScannerReadyAfterReboot=0 (0x0)");
  const std::size_t load = log.find("CFidelloWorker::TryAutoSolve. LoadPaper=0 (0x0)");
  const std::size_t ready = log.find("CFidelloWorker::TryAutoSolve. PaperReady=0 (0x0)");
  ASSERT_NE(reboot, std::string::npos) << log;
  ASSERT_NE(load, std::string::npos) << log;
  ASSERT_NE(ready, std::string::npos) << log;
  EXPECT_LT(reboot, load);
  EXPECT_LT(load, ready);
  EXPECT_TRUE(m_shared->m_taskList.At(1)->ErrorFlow.TriedRemedies() & CErrorFlow::kTryAuto);
}

TEST_F(RunnerSwitchTest, TryAutoOnACalibrationTaskOnlyReloadsThePaper) {
  Load("PowerSwitchName=Switch Box\nPowerSwitchCommandOn=AB\nPowerSwitchCommandOff=C", "CalibrationTask=1\n");
  ASSERT_TRUE(m_shared->m_taskList.At(1)->CalibrationTask);
  m_run->m_powerSwitchPort = 7;
  m_run->m_scannerInitialised = true;
  m_shared->m_currentItem = 1;
  m_clock.pauses.clear();
  EXPECT_TRUE(m_run->TryAutoSolve());
  EXPECT_EQ(Received(), "");
  const std::string log = LogText();
  EXPECT_EQ(log.find("WaitForScannerReadyAfterReboot="), std::string::npos);
  EXPECT_NE(log.find("CFidelloWorker::TryAutoSolve. LoadPaper=0 (0x0)"), std::string::npos);
  EXPECT_NE(log.find("CFidelloWorker::TryAutoSolve. PaperReady=0 (0x0)"), std::string::npos);
  for (uint32_t pause : m_clock.pauses)
    EXPECT_NE(pause, 5000u);
}

TEST_F(RunnerSwitchTest, TryAutoReportsAScannerThatDoesNotComeBack) {
  Load("PowerSwitchName=Switch Box\nPowerSwitchCommandOn=AB\nPowerSwitchCommandOff=C");
  m_run->m_powerSwitchPort = 7;
  m_run->m_scannerInitialised = true;
  m_shared->m_currentItem = 1;
  SetStatus(1, 0, 0);  // still booting
  m_scanner.hardwareType = 1;  // over USB: no longer wait than over the network
  const uint64_t start = m_clock.NowMs();
  EXPECT_FALSE(m_run->TryAutoSolve());
  EXPECT_NE(m_shared->GetError(), 0u);
  // At most a minute of waiting after the power cycle.
  EXPECT_LE(m_clock.NowMs() - start, 5000u + 1000u + 61000u);
  EXPECT_NE(LogText().find("CFidelloWorker::TryAutoSolve. WaitForScannerReadyAfterReboot="), std::string::npos);
}

}  // namespace
}  // namespace qln::worker
