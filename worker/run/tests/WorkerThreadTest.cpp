// Runs of Start on the worker thread with a stand-in runner body: the setup
// and task list, the progress estimate, the host's questions, the busy flag,
// the log folder, and the run-start and run-end frame of the runner thread.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Sharedstate/RunFlags.h"
#include "WorkerHost.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "qln_test_root.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/RunMessages.h"
#include "run/WorkerExports.h"
#include "run/WorkerThread.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using testhost::AwaitTrue;
using testhost::Host;

constexpr const char* kSetup = "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\nProductionLineNo = -1\r\n";

struct SignalRecord {
  std::string member;
  std::string text;
  uint32_t number;
};

class RecordingSignals : public plat::session::ISessionSignals {
 public:
  bool Emit(const std::string&, const std::string&, const std::string& member, const std::string& text,
            uint32_t number, std::string&) override {
    std::lock_guard<std::mutex> g(lock);
    sent.push_back({member, text, number});
    return true;
  }
  std::mutex lock;
  std::vector<SignalRecord> sent;
};

class CountingInhibitor : public plat::power::ISleepInhibitorBus {
 public:
  int Inhibit(const std::string&, const std::string& who, const std::string&, const std::string&,
              std::string&) override {
    lastWho = who;
    ++taken;
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  std::string lastWho;
  std::atomic<int> taken{0};
};

class WorkerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CCancel::Reset();
    m_previousBody = SetRunnerBody(testhost::RunBody);
    testhost::Body() = nullptr;
    testhost::BodyRuns() = 0;
    SetRunMessageBus(&m_signals);
    SetSleepInhibitorBus(&m_inhibitor);
    m_block.logFolder = m_root.sub("logs");
    m_block.keepLogFolder = 1;
    m_block.kind = kStartSection;
    m_block.section = "Tasks";
    testhost::Connect(m_block, m_host);
  }
  void TearDown() override {
    JoinWorkerThreads();
    SetRunnerBody(m_previousBody);
    testhost::Body() = nullptr;
    SetRunMessageBus(nullptr);
    SetSleepInhibitorBus(nullptr);
    CCancel::Reset();
  }

  void WriteProgram(const std::string& text) {
    m_block.program = m_root.sub("program.ini");
    std::ofstream(m_block.program, std::ios::binary) << kSetup << text;
  }
  void RunToEnd() {
    Start(&m_block);
    JoinWorkerThreads();
  }

  plat::testing::TempRoot m_root;
  plat::ScopedManualClock m_clock;
  Host m_host;
  StartParams m_block;
  RunnerBody m_previousBody = nullptr;
  RecordingSignals m_signals;
  CountingInhibitor m_inhibitor;
};

// ----------------------------------------------------------------------------
// Preparation.

TEST_F(WorkerThreadTest, UnreadableSetupEndsTheRunWithItsCodeAndNoRunner) {
  WriteProgram("PowerSwitchName = Strip\r\n");
  RunToEnd();
  EXPECT_EQ(m_host.Results(), std::vector<int32_t>{static_cast<int32_t>(ToQlnResult(1061))});
  EXPECT_EQ(m_host.ProgressValues(), std::vector<int32_t>{0});
  EXPECT_EQ(testhost::BodyRuns(), 0);
  EXPECT_FALSE(IsRunBusy());
}

TEST_F(WorkerThreadTest, UnsupportedTaskEndsTheRunWithTheListsCode) {
  WriteProgram("[Tasks]\r\nTaskNoSuchThing=1\r\n");
  RunToEnd();
  EXPECT_EQ(m_host.Results(), std::vector<int32_t>{static_cast<int32_t>(ToQlnResult(883))});
  EXPECT_EQ(testhost::BodyRuns(), 0);
}

// ----------------------------------------------------------------------------
// Progress.

struct ProgressCase {
  int32_t total;
  int32_t step;
  int32_t first;
};

class ProgressTest : public WorkerThreadTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, CountsDownOneStepEveryStepSeconds) {
  const ProgressCase c = GetParam();
  WriteProgram("[InitializeScanner]\r\nEstimatedTime = " + std::to_string(c.total) + "\r\n");
  testhost::Body() = [this](CFidelloWorkerSharedResource&) { AwaitTrue([this] { return m_host.ProgressCount() >= 2; }); };
  RunToEnd();
  std::vector<std::pair<uint64_t, int32_t>> reports;
  {
    std::lock_guard<std::mutex> g(m_host.lock);
    reports = m_host.progress;
  }
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0].second, c.first);
  EXPECT_EQ(reports[1].second, std::max(1, c.first - c.step));
  // One pass a second on the platform clock, one report every step passes.
  EXPECT_EQ(reports[1].first - reports[0].first, static_cast<uint64_t>(c.step) * 1000u);
  EXPECT_EQ(reports.back().second, 0);
  EXPECT_TRUE(m_host.Results().empty());
}

INSTANTIATE_TEST_SUITE_P(Totals, ProgressTest,
                         ::testing::Values(ProgressCase{0, 1, 1}, ProgressCase{999, 1, 998},
                                           ProgressCase{1000, 1, 999}, ProgressCase{2000, 2, 1998},
                                           ProgressCase{2500, 2, 2498}));

// A run that is stopping (cancelled, or its task failed with a flow that
// stops the run, as a lost scanner does) reports no more progress while the
// runner ends its task: the time left stays where the last step left it and
// the next report is the end's 0. A failure whose flow goes on keeps counting.
struct StoppingCase {
  const char* name;
  const char* flow;
  bool cancel;
  bool frozen;
};

class StoppingProgressTest : public WorkerThreadTest, public ::testing::WithParamInterface<StoppingCase> {};

TEST_P(StoppingProgressTest, ShowsNoStepAfterTheRunBeginsToStop) {
  const StoppingCase c = GetParam();
  WriteProgram(std::string("[InitializeScanner]\r\nEstimatedTime = 500\r\nErrorFlow = ") + c.flow + "\r\n");
  constexpr uint64_t kEndingMs = 8000;  // the runner's time to end its task
  std::atomic<uint64_t> stoppedAt{0};
  testhost::Body() = [&](CFidelloWorkerSharedResource& shared) {
    AwaitTrue([this] { return m_host.ProgressCount() >= 2; });
    // The worker thread's passes go on meanwhile: the time is taken after
    // the stop, so every report later than it was made by a pass that saw it.
    if (c.cancel)
      shared.SetCancel(true);
    else
      shared.SetError(ToQlnResult(962));
    stoppedAt = plat::CurrentClock().NowMs();
    // The worker thread's passes move the manual clock on.
    AwaitTrue([&] { return plat::CurrentClock().NowMs() >= stoppedAt + kEndingMs; });
  };
  RunToEnd();
  std::vector<std::pair<uint64_t, int32_t>> reports;
  {
    std::lock_guard<std::mutex> g(m_host.lock);
    reports = m_host.progress;
  }
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().second, 0);
  size_t afterStop = 0;
  for (const auto& [at, left] : reports)
    if (at > stoppedAt && left != 0)
      ++afterStop;
  if (c.frozen)
    EXPECT_EQ(afterStop, 0u) << "steps shown while the run stopped";
  else
    EXPECT_GE(afterStop, static_cast<size_t>(kEndingMs / 1000 - 1));
}

INSTANTIATE_TEST_SUITE_P(Runs, StoppingProgressTest,
                         ::testing::Values(StoppingCase{"Cancelled", "Stop", true, true},
                                           StoppingCase{"StoppingFailure", "Stop", false, true},
                                           StoppingCase{"FailureThatGoesOn", "Continue", false, false}),
                         [](const ::testing::TestParamInfo<StoppingCase>& info) { return info.param.name; });

TEST(TimeLeft, StaysBetweenTheTasksFromTheCurrentOneAndThoseAfterIt) {
  const std::deque<int32_t> table{300, 200, 50};
  struct Case {
    int32_t timeLeft, step, current, expected;
  };
  const Case cases[] = {
      {301, 1, 0, 300},   // one step down
      {400, 1, 1, 200},   // no more than the tasks from the current one on
      {40, 1, 1, 50},     // no less than the tasks after the current one
      {10, 5, 2, 5},      // the last task: only the step
      {3, 5, 2, 1},       // at least 1
      {100, 1, 7, 99},    // an index past the list limits nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextTimeLeft(c.timeLeft, c.step, c.current, table), c.expected) << c.timeLeft << " " << c.current;
  EXPECT_EQ(ProgressStep(-5), 1);
}

// ----------------------------------------------------------------------------
// Questions.

TEST_F(WorkerThreadTest, SheetQuestionAnsweredTrueIsClearedInTheSamePassKeepingItsId) {
  WriteProgram("");
  bool pending = true;
  int32_t id = 0;
  testhost::Body() = [&](CFidelloWorkerSharedResource& shared) {
    shared.SetQuestion(true, 7);
    AwaitTrue([&] {
      shared.GetQuestion(pending, id);
      return !pending;
    });
  };
  RunToEnd();
  EXPECT_FALSE(pending);
  EXPECT_EQ(id, 7);
  // Asked once: a slot left pending would be asked again a pass later.
  EXPECT_EQ(m_host.questions, std::vector<int32_t>{7});
  EXPECT_TRUE(m_host.Results().empty());
  EXPECT_FALSE(CCancel::IsCancelRequested());
}

TEST_F(WorkerThreadTest, DeclinedSheetQuestionCancelsAndStaysPending) {
  WriteProgram("");
  m_host.answer = false;
  bool pending = false;
  testhost::Body() = [&](CFidelloWorkerSharedResource& shared) {
    shared.SetQuestion(true, 3);
    AwaitTrue([&] { return shared.IsCancelRequested(); });
    int32_t id = 0;
    shared.GetQuestion(pending, id);
  };
  RunToEnd();
  EXPECT_TRUE(pending);
  EXPECT_EQ(m_host.questions, std::vector<int32_t>{3});
}

TEST_F(WorkerThreadTest, TextAnswerIsCopiedAndLeftToTheHost) {
  WriteProgram("");
  // Static storage: a worker that freed the answer would be caught.
  static char answer[] = "IT8-2024.txt";
  m_host.textAnswer = answer;
  bool answered = false;
  std::string text;
  testhost::Body() = [&](CFidelloWorkerSharedResource& shared) {
    shared.SetTextQuestion(true, false, "R200.txt");
    bool pending = true;
    AwaitTrue([&] {
      shared.GetTextQuestion(pending, answered, text);
      return !pending;
    });
    // The host may reuse its buffer once the callback has returned.
    std::memcpy(answer, "overwritten!", sizeof answer);
    shared.GetTextQuestion(pending, answered, text);
  };
  RunToEnd();
  EXPECT_TRUE(answered);
  EXPECT_EQ(text, "IT8-2024.txt");
  EXPECT_EQ(m_host.texts, std::vector<std::string>{"R200.txt"});
}

TEST_F(WorkerThreadTest, NullTextAnswerCancels) {
  WriteProgram("");
  m_host.textAnswer = nullptr;
  testhost::Body() = [&](CFidelloWorkerSharedResource& shared) {
    shared.SetTextQuestion(true, false, "R200.txt");
    AwaitTrue([&] { return shared.IsCancelRequested(); });
  };
  RunToEnd();
  EXPECT_TRUE(CCancel::IsCancelRequested());
  EXPECT_TRUE(m_host.Results().empty());
}

TEST_F(WorkerThreadTest, MissingQuestionCallbackFailsTheRunWithMinusOne) {
  struct Case {
    const char* name;
    bool text;
  };
  for (const Case c : {Case{"sheet", false}, Case{"text", true}}) {
    SCOPED_TRACE(c.name);
    Host host;
    testhost::Connect(m_block, host);
    m_block.onText = c.text ? nullptr : testhost::OnText;
    m_block.onQuestion = c.text ? testhost::OnQuestion : nullptr;
    WriteProgram("");
    testhost::Body() = [&](CFidelloWorkerSharedResource& shared) {
      if (c.text)
        shared.SetTextQuestion(true, false, "R200.txt");
      else
        shared.SetQuestion(true, 1);
      AwaitTrue([&] { return shared.GetError() != 0; });
    };
    RunToEnd();
    EXPECT_EQ(host.Results(), std::vector<int32_t>{-1});
    ASSERT_FALSE(host.ProgressValues().empty());
    EXPECT_EQ(host.ProgressValues().back(), 0);
    EXPECT_FALSE(CCancel::IsCancelRequested());
  }
}

TEST_F(WorkerThreadTest, RetryQuestionIsDeclinedAtOnce) {
  WriteProgram("");
  bool answer = true;
  testhost::Body() = [&](CFidelloWorkerSharedResource& shared) {
    shared.SetRetryQuestion(true, true, 0);
    bool pending = true;
    int32_t id = -1;
    AwaitTrue([&] {
      shared.GetRetryQuestion(pending, answer, id);
      return !pending;
    });
  };
  RunToEnd();
  EXPECT_FALSE(answer);
  EXPECT_TRUE(m_host.questions.empty());
}

TEST_F(WorkerThreadTest, HostWithoutCallbacksRunsSilently) {
  WriteProgram("");
  StartParams bare;
  bare.program = m_block.program;
  bare.kind = kStartSection;
  bare.section = "Tasks";
  bare.logFolder = m_block.logFolder;
  bare.keepLogFolder = 1;
  Start(&bare);
  JoinWorkerThreads();
  EXPECT_EQ(testhost::BodyRuns(), 1);
  EXPECT_FALSE(IsRunBusy());
}

// ----------------------------------------------------------------------------
// One run at a time.

TEST_F(WorkerThreadTest, StartDuringARunOnlyRefusesAndNullBlockDoesNothing) {
  WriteProgram("");
  std::atomic<bool> release{false};
  testhost::Body() = [&](CFidelloWorkerSharedResource&) { AwaitTrue([&] { return release.load(); }); };
  Start(&m_block);
  EXPECT_TRUE(IsRunBusy());
  Host second;
  StartParams other = m_block;
  testhost::Connect(other, second);
  other.program = "untouched";
  other.kind = kStartFullCalibration;
  Start(&other);
  Start(nullptr);
  EXPECT_EQ(second.Results(), std::vector<int32_t>{-1});
  EXPECT_EQ(second.ProgressCount(), 0u);
  EXPECT_EQ(other.program, "untouched");
  release = true;
  JoinWorkerThreads();
  EXPECT_EQ(testhost::BodyRuns(), 1);
  EXPECT_TRUE(m_host.Results().empty());
}

TEST_F(WorkerThreadTest, TwoStartsAtOnceStartOneRun) {
  WriteProgram("");
  std::atomic<bool> release{false};
  testhost::Body() = [&](CFidelloWorkerSharedResource&) { AwaitTrue([&] { return release.load(); }); };
  Host hosts[2];
  StartParams blocks[2] = {m_block, m_block};
  std::atomic<int> ready{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    testhost::Connect(blocks[i], hosts[i]);
    callers.emplace_back([&, i] {
      ++ready;
      AwaitTrue([&] { return ready.load() == 2; });
      Start(&blocks[i]);
    });
  }
  for (auto& t : callers) t.join();
  release = true;
  JoinWorkerThreads();
  EXPECT_EQ(testhost::BodyRuns(), 1);
  EXPECT_EQ(hosts[0].Results().size() + hosts[1].Results().size(), 1u);
}

TEST_F(WorkerThreadTest, CancelReachesARunOnly) {
  Cancel();
  EXPECT_FALSE(CCancel::IsCancelRequested());
  WriteProgram("");
  testhost::Body() = [&](CFidelloWorkerSharedResource& shared) {
    Cancel();
    EXPECT_TRUE(shared.IsCancelRequested());
  };
  RunToEnd();
  EXPECT_EQ(testhost::BodyRuns(), 1);
}

// A Cancel between Start and the worker thread's first step is not lost
// when the run's state is made.
TEST_F(WorkerThreadTest, CancelBeforeTheWorkerThreadRunsReachesTheRun) {
  WriteProgram("");
  bool seen = false;
  testhost::Body() = [&](CFidelloWorkerSharedResource& shared) { seen = shared.IsCancelRequested(); };
  ASSERT_TRUE(TryMarkRunBusy());
  CCancel::RequestCancel();
  WorkerThreadProc(&m_block);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(IsRunBusy());
}

TEST_F(WorkerThreadTest, FlatBlockStartsARunWithItsTextsAndBrandZero) {
  WriteProgram("");
  auto flat = std::make_unique<StartParamsFlat>();
  std::memset(flat.get(), 0, sizeof *flat);
  std::strcpy(flat->program, m_block.program.c_str());
  std::strcpy(flat->logFolder, m_block.logFolder.c_str());
  std::strcpy(flat->section, "Tasks");
  flat->kind = kStartSection;
  flat->keepLogFolder = 1;
  flat->onResult = testhost::OnResult;
  flat->onProgress = testhost::OnProgress;
  flat->user = &m_host;
  std::string program;
  std::string section;
  std::atomic<bool> release{false};
  testhost::Body() = [&](CFidelloWorkerSharedResource& shared) {
    program = shared.m_pStartParams->program;
    // The section a rework run takes its task list from.
    section = shared.m_sectionName;
    AwaitTrue([&] { return release.load(); });
  };
  Start_CSharp(flat.get());
  // A second one while the first runs is refused through its own callback.
  Host second;
  auto other = std::make_unique<StartParamsFlat>(*flat);
  other->user = &second;
  Start_CSharp(other.get());
  Start_CSharp(nullptr);
  release = true;
  JoinWorkerThreads();
  EXPECT_EQ(program, m_block.program);
  EXPECT_EQ(section, "Tasks");
  EXPECT_EQ(second.Results(), std::vector<int32_t>{-1});
  EXPECT_EQ(testhost::BodyRuns(), 1);
  ASSERT_FALSE(m_host.ProgressValues().empty());
  EXPECT_EQ(m_host.ProgressValues().back(), 0);
}

TEST(FlatStartBlock, TextsWithoutTheirZeroEndAtTheirArray) {
  auto flat = std::make_unique<StartParamsFlat>();
  std::memset(flat.get(), 'x', sizeof *flat);
  flat->kind = 4;
  flat->reserveScanner = 7;
  StartParams block;
  block.brandIndex = 9;
  CopyFlatStartParams(*flat, block);
  EXPECT_EQ(block.program, std::string(400, 'x'));
  EXPECT_EQ(block.logFolder, std::string(400, 'x'));
  EXPECT_EQ(block.section, std::string(400, 'x'));
  EXPECT_EQ(block.kind, 4);
  EXPECT_EQ(block.reserveScanner, 7);
  EXPECT_EQ(block.brandIndex, 0);
}

// ----------------------------------------------------------------------------
// The log folder.

TEST_F(WorkerThreadTest, LogFolderIsEmptiedOnlyWhenTheWorkerMadeIt) {
  WriteProgram("");
  m_block.keepLogFolder = 0;
  const fs::path logs = m_block.logFolder;
  RunToEnd();
  ASSERT_TRUE(fs::exists(logs / kLogFolderMarker));
  std::ofstream(logs / "old.log") << "x";
  fs::create_directories(logs / "SN1");
  RunToEnd();
  EXPECT_FALSE(fs::exists(logs / "old.log"));
  EXPECT_FALSE(fs::exists(logs / "SN1"));
  EXPECT_TRUE(fs::exists(logs / kLogFolderMarker));

  // A folder of the user's, named by mistake, keeps its files.
  const fs::path mine = m_root.sub("documents");
  fs::create_directories(mine);
  std::ofstream(mine / "letter.txt") << "x";
  m_block.logFolder = mine.string();
  RunToEnd();
  EXPECT_TRUE(fs::exists(mine / "letter.txt"));
  EXPECT_EQ(testhost::BodyRuns(), 3);
}

TEST(LogFolder, RootHomeAndProgramFolderAndTheirParentsAreProtected) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
  const std::string program = plat::ProgramFolder();
  struct Case {
    std::string folder;
    bool isProtected;
  };
  const Case cases[] = {
      {"/", true},
      {home, true},
      {home + "/", true},
      {fs::path(home).parent_path().string(), true},
      {program, true},
      {fs::path(program).parent_path().parent_path().string(), true},
      {program + "/logs", false},
      {"/tmp/qln-not-there/logs", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsProtectedFolder(c.folder), c.isProtected) << c.folder;

  // A missing log folder is made, and marked as the worker's.
  plat::testing::TempRoot root;
  const fs::path logs = root.sub("logs");
  ASSERT_TRUE(PrepareLogFolder(logs.string(), false));
  EXPECT_TRUE(fs::exists(logs / kLogFolderMarker));
}

// ----------------------------------------------------------------------------
// The runner thread's frame.

TEST_F(WorkerThreadTest, RunOfStartSendsNoMessagesButKeepsTheSystemAwake) {
  WriteProgram("");
  bool awake = false;
  testhost::Body() = [&](CFidelloWorkerSharedResource&) { awake = IsSystemKeptAwake(); };
  RunToEnd();
  EXPECT_TRUE(awake);
  EXPECT_FALSE(IsSystemKeptAwake());
  EXPECT_EQ(m_inhibitor.lastWho, "FidelloWorker");
  EXPECT_TRUE(m_signals.sent.empty());
}

TEST_F(WorkerThreadTest, DrivenStateSendsStartAndEndEvenWhenTheRunnerThrows) {
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    m_signals.sent.clear();
    testhost::Body() = [throws](CFidelloWorkerSharedResource& shared) {
      EXPECT_TRUE(IsSystemKeptAwake());
      shared.SetCancel(true);
      if (throws)
        throw std::runtime_error("task failed badly");
    };
    CFidelloWorkerSharedResource shared;
    InitializeSharedResource(&shared);
    RunWorkerAsync(&shared);
    shared.JoinRunner();
    EXPECT_FALSE(shared.m_running);
    EXPECT_FALSE(IsSystemKeptAwake());
    EXPECT_EQ(shared.GetErrors(), std::vector<QlnResult>{throws ? ToQlnResult(800) : 0u});
    ASSERT_EQ(m_signals.sent.size(), 2u);
    EXPECT_EQ(m_signals.sent[0].text, kRunStartMessage);
    EXPECT_EQ(m_signals.sent[1].text, kRunEndMessage);
    EXPECT_EQ(m_signals.sent[1].member, kRunMessageMember);
    EXPECT_EQ(m_signals.sent[0].number, static_cast<uint32_t>(::getpid()));
  }
}

}  // namespace
}  // namespace qln::worker
