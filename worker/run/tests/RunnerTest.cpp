// The runner of a run without a scanner: the task list walk with its error
// flows, the dispatch of task numbers, the recoveries, the run header, the
// runner context's questions and the runner thread's sequence. Tasks are
// stand-ins whose results a script gives.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/power.h"
#include "platform/serial_ports.h"
#include "SwitchBoxTerminal.h"
#include "qln_test_root.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/RunFiles.h"
#include "run/RunMessages.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsBase.h"
#include "task/TaskBase.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

// The folder object is built on the first call and then shared by the tests of this process. SetUp
// calls this before it asks for a subfolder, and the object lives until the process ends.
plat::testing::TempRoot& Root() {
  static plat::testing::TempRoot root;
  return root;
}

// Every task section must hold something to be read.
const std::string kTaskSections =
    "\n[InitializeScanner]\nNoNeedForWarmScanner=1\n[CheckLED]\nNoNeedForWarmScanner=1\n[CheckKey]\n"
    "NoNeedForWarmScanner=1\n[CheckSound]\nNoNeedForWarmScanner=1\n[ReadBarCode]\nNoNeedForWarmScanner=1\n";

// The value is larger than a 32-bit int can hold, while a script stores results as int. The cases
// therefore cast it, because a braced list of int would reject the narrowing, and it reaches the
// script as a negative number.
constexpr QlnResult kFailA = 0x84370101;
constexpr QlnResult kFailB = 0x84370102;

// What the stand-in tasks do and what they saw.
struct Script {
  std::map<int, std::deque<int>> results;  // per task number, one per run; none left: 0
  // An action runs inside the task's body before the scripted result is taken. It can change the
  // worker, request a cancel or throw on behalf of the task.
  std::map<int, std::function<void()>> actions;
  struct Run {
    int number;
    int retryCount;
    std::string name;
  };
  std::vector<Run> runs;
  // The numbers in the order of the runs, with repeats kept: a task that was retried once shows up
  // twice, as in 1, 20, 20.
  std::vector<int> numbers() const {
    std::vector<int> list;
    for (const Run& run : runs)
      list.push_back(run.number);
    return list;
  }
};

// The script is held by reference and outlives the task, so what one short-lived task records is
// still there for the next launch and for the test's checks.
class StandInTask final : public CTaskBase {
 public:
  StandInTask(CScanner* scanner, Script& script, int number) : CTaskBase(scanner), m_script(script), m_number(number) {
    m_bCheckOriginal = false;
  }
  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  // The run is recorded first, then the action is called, then the result is taken. An action that
  // throws thus leaves its run in the list but consumes no result.
  int DoTaskUnsafe() override {
    m_script.runs.push_back({m_number, m_iRetryCount, m_strSection});
    if (auto action = m_script.actions.find(m_number); action != m_script.actions.end())
      action->second();
    // Looking up a number without scripted results creates an empty queue for it, which reads as
    // success. With {A, B} for task 20, the first run returns A, the second B, and a third returns
    // 0.
    std::deque<int>& queue = m_script.results[m_number];
    if (queue.empty())
      return 0;
    const int result = queue.front();
    queue.pop_front();
    return result;
  }
  void SaveResultSpecial() override {}

 private:
  Script& m_script;
  int m_number;
};

// Registers stand-in launchers for task numbers and takes them away again.
class StandIns {
 public:
  StandIns(Script& script, std::vector<int> numbers) : m_numbers(std::move(numbers)) {
    for (int number : m_numbers) {
      TaskLauncher previous;
      RegisterTaskLauncher(
          number,
          [&script, number](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
            // A launch may name the settings item itself; without one, the item the worker
            // currently stands at is used.
            CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
            StandInTask task(&run.m_scanner, script, number);
            // A refused preparation ends the launch here, so the script records no run for it. An
            // empty name is replaced by StandIn, which the section counter tests rely on when they
            // cut the digits off the name.
            if (!run.PrepareTask(task, *settings, name.empty() ? "StandIn" : name, 0))
              return;
            run.RunTask(task, number);
          },
          &previous);
      m_previous.push_back(previous);
    }
  }
  ~StandIns() {
    for (std::size_t i = 0; i < m_numbers.size(); ++i)
      RegisterTaskLauncher(m_numbers[i], m_previous[i]);
  }

 private:
  std::vector<int> m_numbers;
  std::vector<TaskLauncher> m_previous;
};

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root();
    // For a parameterised test the name holds a slash, as in
    // RunsTheListUnderItsErrorFlows/AllPass. The folder is then two levels deep, which is why
    // create_directories is used.
    m_dir = Root().sub(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    m_log = m_dir + "/test.log";
    SetLogFile(m_log);
    // The cancel request is process-wide, so one left over from an earlier test would stop this
    // one's run. It is cleared both here and in TearDown.
    CCancel::Reset();
  }
  void TearDown() override {
    SetLogFile("");
    CCancel::Reset();
    SetProgramFolderForTesting("");
  }

  // A program of the given task keys; `sections` adds to the file.
  void LoadProgram(const std::string& setup, const std::string& tasks, const std::string& sections = "") {
    m_program = m_dir + "/Program.ini";
    // ErrorFlow=Stop is added when the setup text names no flow of its own. The caller's sections
    // are written ahead of the shared ones, so a [CheckLED] block with ErrorFlow stands before the
    // [CheckLED] block of kTaskSections in the file.
    WriteText(m_program, "[Setup]\nApplicationName=RunnerTest\nProductionLineNo=-01\nLogPath=" + m_dir + "/Log/\n" +
                             (setup.find("ErrorFlow=") == std::string::npos ? "ErrorFlow=Stop\n" : "") + setup +
                             "\n[Tasks]\n" +
                             tasks + "\n" + sections + kTaskSections);
    m_shared = std::make_unique<CFidelloWorkerSharedResource>();
    m_shared->m_setup.SetProgramFile(m_program);
    // The ASSERT macros return from the function they stand in, so this helper has to return void.
    // The worker is made last, from settings and a task list that have been read without error.
    ASSERT_EQ(m_shared->m_setup.Read(), 0u);
    // Item 0 of the loaded list is the scanner initialisation, which runs as task 1, and the keys
    // of [Tasks] follow from item 1 on. With TaskCheckLED and TaskCheckKey the runs are 1, 20, 39
    // for items 0, 1, 2.
    ASSERT_EQ(m_shared->LoadTaskList("Tasks"), 0u) << LogText();
    m_run = std::make_unique<CFidelloWorker>(m_shared.get());
  }

  std::string LogText() {
    // The flush comes before the reading, so that lines the logger still holds are in the file
    // when a test searches it.
    TheLog().Flush();
    return ReadText(m_log);
  }

  std::string m_dir;
  std::string m_log;
  std::string m_program;
  std::unique_ptr<CFidelloWorkerSharedResource> m_shared;
  // Declared after m_shared because the worker is given a pointer to it: members are destroyed in
  // reverse order, so the worker goes first.
  std::unique_ptr<CFidelloWorker> m_run;
};

// Answers the retry question on its own thread: each answer once, in order.
class RetryAnswerer {
 public:
  // The thread starts while the object is being built. It uses ids and m_stop, which are declared
  // before m_thread and are therefore ready by then; moving m_thread further up would break this.
  RetryAnswerer(CFidelloWorkerSharedResource& shared, std::vector<bool> answers)
      : m_thread([this, &shared, answers] {
          std::size_t next = 0;
          // Real time, not the manual clock of the tests. It bounds the polling if fewer questions
          // come than there are answers.
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (!m_stop && next < answers.size() && std::chrono::steady_clock::now() < until) {
            bool pending = false;
            bool answer = false;
            int32_t id = -1;
            shared.GetRetryQuestion(pending, answer, id);
            if (pending) {
              // The id is stored before the answer goes out. Once the runner has its answer and
              // moves on, the id of that question is already in the list the test compares.
              ids.push_back(id);
              shared.SetRetryQuestion(false, answers[next++], id);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  // Answers that were not used are dropped. The join means that no thread touches the shared
  // resource or this object after the destructor.
  ~RetryAnswerer() {
    m_stop = true;
    m_thread.join();
  }
  std::vector<int32_t> ids;

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// ---------------------------------------------------------------------------
// The task list walk.

struct ListCase {
  const char* name;
  std::string setup;
  std::string tasks;
  std::string sections;
  std::map<int, std::deque<int>> results;
  std::vector<int> expectedRuns;
  // A run without failure is expected as a list with the single value 0, not as an empty list.
  std::vector<QlnResult> expectedErrors;
  bool expectCancel = false;
};

class TaskListTest : public RunnerTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(TaskListTest, RunsTheListUnderItsErrorFlows) {
  const ListCase& c = GetParam();
  plat::ScopedManualClock clock;
  LoadProgram(c.setup, c.tasks, c.sections);
  Script script;
  script.results = c.results;
  // Registered after the program is loaded, which is early enough because nothing is launched
  // before RunTaskList. Number 81 is there for the cases with a third task, CheckSound.
  StandIns standIns(script, {1, 20, 39, 81});
  RunTaskList(*m_run);
  EXPECT_EQ(script.numbers(), c.expectedRuns);
  EXPECT_EQ(m_shared->GetErrors(), c.expectedErrors);
  EXPECT_EQ(m_shared->IsCancelRequested(), c.expectCancel);
}

// In the asking case task 20 fails three times, and the fourth run finds the queue empty and
// passes: 1, 20, 20, 20, 20, 39, with the error list back at 0. In the pending failure case
// CheckKey has the flow Stop, so neither it nor CheckSound behind it runs after CheckLED failed.
// With two Continue failures, kFailB is not added and kFailA stays the result.
INSTANTIATE_TEST_SUITE_P(
    Flows, TaskListTest,
    ::testing::Values(
        ListCase{"AllPass", "ErrorFlow=Stop", "TaskCheckLED=1\nTaskCheckKey=1", "", {}, {1, 20, 39}, {0}},
        ListCase{"ContinueFailingFirstItemEndsThePass", "ErrorFlow=Continue", "TaskCheckLED=1", "",
                 {{1, {static_cast<int>(kFailA)}}}, {1}, {kFailA}},
        ListCase{"ContinueFailingCalibrationTaskEndsThePass", "ErrorFlow=Continue",
                 "TaskCheckLED=1\nTaskCheckKey=1", "[CheckLED]\nCalibrationTask=1\n",
                 {{20, {static_cast<int>(kFailA)}}}, {1, 20}, {kFailA}},
        ListCase{"ContinueFailingCheckTaskGoesOn", "ErrorFlow=Continue", "TaskCheckLED=1\nTaskCheckKey=1", "",
                 {{20, {static_cast<int>(kFailA)}}}, {1, 20, 39}, {kFailA}},
        ListCase{"StopItemDoesNotRunWhileAFailureIsPending", "ErrorFlow=Continue",
                 "TaskCheckLED=1\nTaskCheckKey=1\nTaskCheckSound=1", "[CheckKey]\nErrorFlow=Stop\n",
                 {{20, {static_cast<int>(kFailA)}}}, {1, 20}, {kFailA}},
        ListCase{"OfTwoContinueFailuresTheFirstIsTheResult", "ErrorFlow=Continue",
                 "TaskCheckLED=1\nTaskCheckKey=1\nTaskCheckSound=1", "",
                 {{20, {static_cast<int>(kFailA)}}, {39, {static_cast<int>(kFailB)}}}, {1, 20, 39, 81}, {kFailA}},
        ListCase{"ContinueAskWithoutPopUpsRetriesUntilSuccess", "ErrorFlow=Continue\nDontAllowPopUps=1",
                 "TaskCheckLED=1\nTaskCheckKey=1", "[CheckLED]\nErrorFlow=Continue,Ask\n",
                 {{20, {static_cast<int>(kFailA), static_cast<int>(kFailA), static_cast<int>(kFailA)}}},
                 {1, 20, 20, 20, 20, 39}, {0}},
        ListCase{"UserCancelledBecomesACancel", "ErrorFlow=Continue", "TaskCheckLED=1\nTaskCheckKey=1", "",
                 {{20, {static_cast<int>(ToQlnResult(120))}}}, {1, 20}, {ToQlnResult(120)}, true},
        ListCase{"StopFailureWithoutRecoveryEndsThePass", "ErrorFlow=Stop", "TaskCheckLED=1\nTaskCheckKey=1", "",
                 {{20, {static_cast<int>(kFailA)}}}, {1, 20}, {kFailA}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST_F(RunnerTest, RetryCountGrowsByOnePerAttempt) {
  plat::ScopedManualClock clock;
  LoadProgram("ErrorFlow=Continue\nDontAllowPopUps=1", "TaskCheckLED=1", "[CheckLED]\nErrorFlow=Continue,Ask\n");
  Script script;
  // Two failures and a success make three runs of task 20. They stand at positions 1 to 3 of the
  // record, because position 0 is the initialisation, and carry the retry counts 0, 1 and 2.
  script.results[20] = {static_cast<int>(kFailA), static_cast<int>(kFailA), 0};
  StandIns standIns(script, {1, 20});
  RunTaskList(*m_run);
  ASSERT_EQ(script.runs.size(), 4u);
  EXPECT_EQ(script.runs[1].retryCount, 0);
  EXPECT_EQ(script.runs[2].retryCount, 1);
  EXPECT_EQ(script.runs[3].retryCount, 2);
}

// The host's task-error callback: every call with its user pointer and the
// item that was running when it came.
struct TaskErrorHost {
  std::vector<void*> users;
  std::vector<int32_t> items;
  // Needed to read which item is current at the moment of the call; after the run that value would
  // no longer tell which item had failed.
  CFidelloWorkerSharedResource* shared = nullptr;
};
// The callback is a plain function and its user pointer is itself under test, so the recorder has
// to be reached through a global. It is set for the length of one run.
TaskErrorHost* g_taskErrorHost = nullptr;

// The user pointer is only recorded: a wrong one must fail the test, not crash it.
void OnTaskError(void* user) {
  g_taskErrorHost->users.push_back(user);
  g_taskErrorHost->items.push_back(g_taskErrorHost->shared->m_currentItem.load());
}

struct TaskErrorCase {
  const char* name;
  std::string setup;
  std::string tasks;
  std::string sections;
  std::map<int, std::deque<int>> results;
  std::vector<int> expectedRuns;
  // Item positions, not task numbers: CheckLED is task 20 but item 1, and CheckKey is task 39 but
  // item 2.
  std::vector<int32_t> expectedItems;  // the item of each call, in order
  std::vector<QlnResult> expectedErrors;
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages
// instead of the bytes of the structure.
void PrintTo(const TaskErrorCase& c, std::ostream* out) { *out << c.name; }

class TaskErrorTest : public RunnerTest, public ::testing::WithParamInterface<TaskErrorCase> {};

TEST_P(TaskErrorTest, TheHostHearsOfEveryFailureNoRecoveryTakesUp) {
  const TaskErrorCase& c = GetParam();
  plat::ScopedManualClock clock;
  LoadProgram(c.setup, c.tasks, c.sections);
  TaskErrorHost host;
  host.shared = m_shared.get();
  g_taskErrorHost = &host;
  int userTag = 0;
  // The block and the tag live on this test's stack. The shared resource gets just a pointer to
  // the block, so the pointer is taken back after the run, before the checks.
  StartParams block;
  block.user = &userTag;
  block.onTaskError = &OnTaskError;
  m_shared->m_pStartParams = &block;
  Script script;
  script.results = c.results;
  StandIns standIns(script, {1, 20, 39});
  RunTaskList(*m_run);
  g_taskErrorHost = nullptr;
  m_shared->m_pStartParams = nullptr;
  EXPECT_EQ(script.numbers(), c.expectedRuns);
  EXPECT_EQ(host.items, c.expectedItems);
  // Compares the number of calls and the pointer of each at once: for two expected items the list
  // must be &userTag twice, and for a passing run it must be empty.
  EXPECT_EQ(host.users, std::vector<void*>(c.expectedItems.size(), &userTag));
  EXPECT_EQ(m_shared->GetErrors(), c.expectedErrors);
}

// Two Continue failures give two calls, for items 1 and 2, while the error list keeps just kFailA.
// With TryAuto, one failure is followed by a passing second run and no call; if that second run
// fails too, there is one call and the result is kFailB. The asking flow reports both failures of
// item 1 although the third run passes and the result is 0.
INSTANTIATE_TEST_SUITE_P(
    Flows, TaskErrorTest,
    ::testing::Values(
        TaskErrorCase{"PassingRunCallsNothing", "ErrorFlow=Stop", "TaskCheckLED=1\nTaskCheckKey=1", "", {},
                      {1, 20, 39}, {}, {0}},
        TaskErrorCase{"StopFailureWithoutRecoveryCallsOnce", "ErrorFlow=Stop", "TaskCheckLED=1\nTaskCheckKey=1", "",
                      {{20, {static_cast<int>(kFailA)}}}, {1, 20}, {1}, {kFailA}},
        TaskErrorCase{"EachContinueFailureCallsAsItHappens", "ErrorFlow=Continue",
                      "TaskCheckLED=1\nTaskCheckKey=1", "",
                      {{20, {static_cast<int>(kFailA)}}, {39, {static_cast<int>(kFailB)}}}, {1, 20, 39}, {1, 2},
                      {kFailA}},
        // The recovery takes up the first failure; the second finds none left.
        TaskErrorCase{"FailureTryAutoTakesUpCallsNothing", "ErrorFlow=Stop,TryAuto", "TaskCheckLED=1", "",
                      {{20, {static_cast<int>(kFailA)}}}, {1, 20, 20}, {}, {0}},
        TaskErrorCase{"FailureAfterTheRecoveryCallsOnce", "ErrorFlow=Stop,TryAuto", "TaskCheckLED=1", "",
                      {{20, {static_cast<int>(kFailA), static_cast<int>(kFailB)}}}, {1, 20, 20}, {1}, {kFailB}},
        // Every unanswered retry is preceded by the failure's report.
        TaskErrorCase{"EveryFailureOfAnAskingFlowCalls", "ErrorFlow=Stop,Ask\nDontAllowPopUps=1", "TaskCheckLED=1",
                      "", {{20, {static_cast<int>(kFailA), static_cast<int>(kFailA)}}}, {1, 20, 20, 20}, {1, 1},
                      {0}}),
    [](const ::testing::TestParamInfo<TaskErrorCase>& info) { return std::string(info.param.name); });

// A retry that no one is asked about counts against the setup's bound (3
// without the key); then the task fails with its own error.
struct UnaskedRetryCase {
  const char* name;
  std::string bound;  // the [Setup] line, or empty
  int retries;
};

void PrintTo(const UnaskedRetryCase& c, std::ostream* out) { *out << c.name; }

class UnaskedRetryTest : public RunnerTest, public ::testing::WithParamInterface<UnaskedRetryCase> {};

TEST_P(UnaskedRetryTest, TaskFailingAtOnceRunsOnceMoreThanItsRetriesAndKeepsItsError) {
  const UnaskedRetryCase& c = GetParam();
  plat::ScopedManualClock clock;
  LoadProgram("ErrorFlow=Continue\nDontAllowPopUps=1\n" + c.bound, "TaskCheckLED=1\nTaskCheckKey=1",
              "[CheckLED]\nErrorFlow=Continue,Ask\n");
  Script script;
  // One hundred failures are far more than the largest bound needs: five retries take six runs.
  // The task can therefore not pass by running out of scripted results.
  script.results[20] = std::deque<int>(100, static_cast<int>(kFailA));
  StandIns standIns(script, {1, 20, 39});
  m_run->m_logPath = m_log;  // the tasks log into the run's log
  RunTaskList(*m_run);
  std::vector<int> expected{1};
  // One first attempt plus the retries. A bound of 5 gives 1, six times 20, then 39, and a bound
  // of 0 gives 1, 20, 39.
  expected.insert(expected.end(), static_cast<std::size_t>(c.retries) + 1, 20);
  expected.push_back(39);  // a Continue flow goes on with the next item
  EXPECT_EQ(script.numbers(), expected);
  // The retry count is 0 on the first attempt and equals the bound on the last. The offset of 1
  // skips the initialisation at the front of the record.
  for (int i = 0; i <= c.retries; ++i)
    EXPECT_EQ(script.runs[static_cast<std::size_t>(i) + 1].retryCount, i);
  EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{kFailA});
  const std::string log = LogText();
  // Goes one step past the bound on purpose. With three retries, the lines for retry 1, 2 and 3
  // must each be in the log once, and a line for retry 4 must be missing.
  for (int retry = 1; retry <= c.retries + 1; ++retry) {
    const std::string line = "RunTaskList: retry " + std::to_string(retry) + " of " + std::to_string(c.retries) +
                             " of the failed task, no one asked";
    std::size_t count = 0;
    // Each search starts one character behind the last hit, so a line that was logged twice is
    // counted twice and fails the check.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++count;
    EXPECT_EQ(count, retry <= c.retries ? 1u : 0u) << line;
  }
  EXPECT_NE(log.find("RunTaskList: the failed task has no retry left; retries made = " + std::to_string(c.retries)),
            std::string::npos);
}

// A negative value is not taken as no retries but gives the same three as a missing key, while 0
// is honoured and lets the task fail after its first run.
INSTANTIATE_TEST_SUITE_P(
    Bounds, UnaskedRetryTest,
    ::testing::Values(UnaskedRetryCase{"WithoutTheKeyThree", "", 3},
                      UnaskedRetryCase{"NegativeGivesThree", "MaxRetriesWithoutAsking=-2", 3},
                      UnaskedRetryCase{"TheSetupsValue", "MaxRetriesWithoutAsking=5", 5},
                      UnaskedRetryCase{"NoneAllowed", "MaxRetriesWithoutAsking=0", 0}),
    [](const ::testing::TestParamInfo<UnaskedRetryCase>& info) { return std::string(info.param.name); });

TEST_F(RunnerTest, AskedRetryQuestionDecidesAndIsWithdrawnOnCancel) {
  plat::ScopedManualClock clock;
  LoadProgram("ErrorFlow=Stop,Ask", "TaskCheckLED=1");
  Script script;
  script.results[20] = {static_cast<int>(kFailA), static_cast<int>(kFailB)};
  StandIns standIns(script, {1, 20});
  {
    // The first question follows kFailA and gets yes, so task 20 runs again. The second follows
    // kFailB and gets no, which ends the pass with kFailB. Both questions carry the id 0; the
    // manual sheet change below asks with id 1.
    RetryAnswerer host(*m_shared, {true, false});
    RunTaskList(*m_run);
    EXPECT_EQ(host.ids, (std::vector<int32_t>{0, 0}));
  }
  EXPECT_EQ(script.numbers(), (std::vector<int>{1, 20, 20}));
  EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{kFailB});

  // Nobody answers: a cancel request ends the wait with "no".
  m_shared->SetCancel(false);
  // The cancel is held back until the question is seen pending. It therefore meets a runner that
  // is already waiting, and not one that has yet to ask.
  std::thread cancel([this] {
    bool pending = false;
    bool answer = false;
    int32_t id = 0;
    while (!pending) {
      m_shared->GetRetryQuestion(pending, answer, id);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_shared->SetCancel(true);
  });
  EXPECT_FALSE(m_run->AskRetryQuestion(0));
  cancel.join();
  // The variables start with values other than the expected ones, so the check passes only if the
  // call has really written them.
  bool pending = true;
  bool answer = true;
  int32_t id = -1;
  m_shared->GetRetryQuestion(pending, answer, id);
  EXPECT_FALSE(pending);
}

// A clock that requests a cancel at the nth pause of a second.
class CancellingClock final : public plat::ManualClock {
 public:
  explicit CancellingClock(int atSecond) : m_at(atSecond) {}
  void SleepMs(uint32_t ms) override {
    // Pauses of other lengths are not counted, because the counter is raised only after the length
    // has matched. The time is noted before the clock advances, so the cancelled second is part of
    // the measured delay.
    if (ms == 1000 && ++m_seconds == m_at) {
      CCancel::RequestCancel();
      m_cancelledAt = NowMs();
    }
    Advance(ms);
  }
  uint64_t m_cancelledAt = 0;

 private:
  int m_at;
  int m_seconds = 0;
};

TEST_F(RunnerTest, LoopUntilCancelEndsWithinASecondOfTheCancel) {
  // The program pauses five seconds between passes. Pauses 1 to 5 follow the first pass, and the
  // 7th is the second one after the second pass, so a third pass does not start.
  CancellingClock clock(7);
  plat::Clock* previous = plat::SetClock(&clock);
  LoadProgram("LoopUntilCancel=1\nSecondsSleepBetweenLoops=5", "TaskCheckLED=1");
  Script script;
  StandIns standIns(script, {1, 20});
  RunnerMain(*m_run);
  const uint64_t end = clock.NowMs();
  // The clock is a local variable and is taken out before the first ASSERT, which could leave the
  // function and have the process keep a pointer to it.
  plat::SetClock(previous);
  // Shows that the 7th pause was reached and the cancel really sent; with a value of 0 the
  // comparison below would say nothing about the delay.
  ASSERT_GT(clock.m_cancelledAt, 0u);
  EXPECT_LE(end - clock.m_cancelledAt, 1000u);
  // Two whole passes, the second pause cut short.
  EXPECT_EQ(script.numbers(), (std::vector<int>{1, 20, 1, 20}));
}

TEST_F(RunnerTest, FailedTaskWritesItsRecordedNumberIntoTheRecord) {
  plat::ScopedManualClock clock;
  LoadProgram("ErrorFlow=Continue", "TaskCheckLED=1\nTaskCheckKey=1");
  // RunTaskList is called here without the step that writes the run header, so the test attaches
  // the record itself.
  m_run->m_resultDb = SelectResultDbStructure("Cvr1");
  const int field = m_run->m_resultDb->FindField(41);
  ASSERT_GE(field, 0);
  Script script;
  script.results[39] = {static_cast<int>(kFailA)};
  StandIns standIns(script, {1, 20, 39});
  RunTaskList(*m_run);
  double value = 0;
  ASSERT_TRUE(m_run->m_resultDb->GetDoubleAt(field, value));
  // The field holds the number of the task that failed, 39 for CheckKey, and not its item position
  // 2 or its error.
  EXPECT_EQ(value, 39.0);
}

TEST_F(RunnerTest, RestoreAfterAStopFailureOrACancel) {
  struct Case {
    const char* name;
    bool cancel;
    QlnResult restoreResult;
    std::vector<QlnResult> expected;
    bool runFailed;
  };
  // A successful restore after the 940 failure leaves the run failed with 940. After a cancel, a
  // successful restore gives 0 and a run that has not failed, while a failing restore puts its own
  // error into the result. In each case task 39 is not reached and the restorer is called once.
  for (const Case& c : {Case{"Stop940Restored", false, 0, {ToQlnResult(940)}, true},
                        Case{"CancelRestored", true, 0, {0}, false},
                        Case{"CancelRestoreFailed", true, kFailB, {kFailB}, true}}) {
    SCOPED_TRACE(c.name);
    plat::ScopedManualClock clock;
    CCancel::Reset();
    LoadProgram("ErrorFlow=Stop", "TaskCheckLED=1\nTaskCheckKey=1");
    m_shared->m_restoreOnFailure = true;
    Script script;
    script.actions[1] = [this] { m_run->m_backupMade = true; };
    if (c.cancel)
      script.actions[20] = [] { CCancel::RequestCancel(); };
    else
      script.results[20] = {static_cast<int>(ToQlnResult(940))};
    StandIns standIns(script, {1, 20, 39});
    int restores = 0;
    CalibrationRestorer previous = SetCalibrationRestorer([&](CFidelloWorker&) {
      ++restores;
      // The runner has to withdraw the cancel request before it restores; otherwise the restore
      // would itself run under a cancel.
      EXPECT_FALSE(CCancel::IsCancelRequested());
      return c.restoreResult;
    });
    RunTaskList(*m_run);
    // The restorer refers to the counter and the case by reference, so the previous one is put
    // back before they go out of scope.
    SetCalibrationRestorer(previous);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(script.numbers(), (std::vector<int>{1, 20}));
    EXPECT_EQ(m_shared->GetErrors(), c.expected);
    EXPECT_EQ(m_run->m_runFailed, c.runFailed);
  }
}

TEST_F(RunnerTest, StoredProgressContinuesAtItsTask) {
  plat::ScopedManualClock clock;
  LoadProgram("KeepTrackOfProgress=1", "TaskCheckLED=1\nTaskCheckKey=1\nTaskCheckSound=1");
  m_run->m_serialNumber = "SN77";
  ASSERT_EQ(m_run->m_progress.Init("SN77"), 0);
  m_run->m_progress.SetScannerId("SN77");
  // The stored state carries the scanner and the program file it belongs to, and here both match
  // the run that is about to resume.
  m_run->m_progress.SetIniFile(m_program);
  m_run->m_progress.SetInt("Task", 5);
  m_run->m_progress.SetInt("QlnResult", 1234);
  // Starting from item 1 makes the effect visible: item 5 can only have come from the stored
  // progress. No task is run here, just the position is checked.
  m_shared->m_currentItem = 1;
  EXPECT_EQ(m_run->ResumeFromProgress(), 0u);
  EXPECT_EQ(m_shared->m_currentItem.load(), 5);
  // The default of -1 tells a missing key from a cleared one, so the stored 1234 must have been
  // overwritten with 0.
  EXPECT_EQ(m_run->m_progress.GetInt("QlnResult", -1), 0);

  // Another scanner starts from its own beginning.
  m_run->m_serialNumber = "SN78";
  m_run->m_progress.SetInt("Task", 2);
  m_shared->m_currentItem = 1;
  EXPECT_EQ(m_run->ResumeFromProgress(), 0u);
  EXPECT_EQ(m_shared->m_currentItem.load(), 1);
  // A missing entry and a stored 0 both count as a fresh start here, since the default is 0 as
  // well.
  EXPECT_EQ(m_run->m_progress.GetInt("Task", 0), 0);
}

TEST_F(RunnerTest, TwoScannersResumeEachAtItsOwnTask) {
  plat::ScopedManualClock clock;
  LoadProgram("KeepTrackOfProgress=1", "TaskCheckLED=1\nTaskCheckKey=1\nTaskCheckSound=1");
  // Station A stopped scanner SN80 at task 5, then station B's run of SN81
  // stopped at task 3.
  for (const auto& [serial, task] : {std::pair<std::string, int>{"SN80", 5}, {"SN81", 3}}) {
    m_run->m_serialNumber = serial;
    m_shared->m_currentItem = 1;
    // Resuming first ties the worker's progress to this serial number, so the task number stored
    // next belongs to this scanner and not to the one before.
    ASSERT_EQ(m_run->ResumeFromProgress(), 0u) << serial;
    m_run->m_progress.SetInt("Task", task);
  }
  // SN80 is asked again after SN81 has stored its own task. If the two shared one file, SN80 would
  // not get its 5 back.
  for (const auto& [serial, task] : {std::pair<std::string, int>{"SN80", 5}, {"SN81", 3}}) {
    m_run->m_serialNumber = serial;
    m_shared->m_currentItem = 1;
    EXPECT_EQ(m_run->ResumeFromProgress(), 0u) << serial;
    EXPECT_EQ(m_shared->m_currentItem.load(), task) << serial << " resumes at its own task";
  }
  CProgressFile a, b, odd;
  ASSERT_EQ(a.Init("SN80"), 0);
  ASSERT_EQ(b.Init("SN81"), 0);
  // The slashes of the id become underscores, so ../x/.. turns into the single folder name .._x_..
  // below Progress.
  ASSERT_EQ(odd.Init("../x/.."), 0);
  EXPECT_NE(a.Path(), b.Path());
  EXPECT_EQ(odd.Path(), qln::environment::GetSuiteTempFolder() + "Progress/.._x_../" + kProgressFileName)
      << "a scanner id never leads out of the folder";
}

TEST_F(RunnerTest, PassResumesAfterTheInitialisation) {
  plat::ScopedManualClock clock;
  LoadProgram("KeepTrackOfProgress=1", "TaskCheckLED=1\nTaskCheckKey=1\nTaskCheckSound=1");
  Script script;
  // The serial number becomes known only when task 1 runs, as with a real scanner, so the progress
  // can be looked up only after that task.
  script.actions[1] = [this] { m_shared->m_serialNumber = m_run->m_serialNumber = "SN79"; };
  StandIns standIns(script, {1, 20, 39, 81});
  CProgressFile progress;
  ASSERT_EQ(progress.Init("SN79"), 0);
  progress.SetScannerId("SN79");
  progress.SetIniFile(m_program);
  // Stored task 2 is the item of CheckKey. The pass runs the initialisation, skips CheckLED at
  // item 1 and goes on with 39 and 81.
  progress.SetInt("Task", 2);
  RunTaskList(*m_run);
  EXPECT_EQ(script.numbers(), (std::vector<int>{1, 39, 81}));
}

// ---------------------------------------------------------------------------
// Firmware download.

// A clock that lets a little real time pass in every pause, so that a
// program that ends at once is seen ending.
class BriefRealClock final : public plat::ManualClock {
 public:
  void SleepMs(uint32_t ms) override {
    // The real wait is 2 ms whatever length was asked for; the requested length only moves the
    // manual time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Advance(ms);
  }
};

TEST_F(RunnerTest, FirmwareDownloadChecksWhatItsValueNames) {
  const std::string program = m_dir + "/flash.sh";
  const std::string file = m_dir + "/image.bin";
  const std::string marker = m_dir + "/ran";
  // The script writes its arguments into the marker. The marker's existence tells that the program
  // ran, and its text tells with what.
  WriteText(program, "#!/bin/sh\necho \"$@\" > " + marker + "\n");
  ::chmod(program.c_str(), 0755);
  WriteText(file, "image");
  const std::string missing = m_dir + "/missing";
  struct Case {
    const char* name;
    std::string value;
    QlnResult result;
    const char* logLine;  // null: the program ran
    std::string arguments;
  };
  // Three words have the first and the third checked, so a missing image gives 918. With two words
  // just the first is checked, so the program starts although its argument names a missing file. A
  // leading blank makes the whole value one path, blank included, and no such file exists.
  const Case cases[] = {
      {"ProgramAlone", program, 0, nullptr, ""},
      {"MissingProgram", missing, ToQlnResult(918), "Firmware Program does not exists.", ""},
      {"ThreeWordsBothChecked", program + " -f " + file, 0, nullptr, "-f " + file},
      {"ThreeWordsMissingFile", program + " -f " + missing, ToQlnResult(918),
       "Firmware Program or Parameter does not exists.", ""},
      {"TwoWordsChecksTheProgramOnly", program + " " + missing, 0, nullptr, missing},
      {"TwoWordsMissingProgram", missing + " " + file, ToQlnResult(918),
       "Firmware Program or Parameter does not exists.", ""},
      {"LeadingBlankIsOneProgramPath", " " + program, ToQlnResult(918), "Firmware Program does not exists.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BriefRealClock clock;
    plat::Clock* previous = plat::SetClock(&clock);
    // Removed before each case, so a marker found afterwards was written by this case's program.
    fs::remove(marker);
    LoadProgram("", "");
    // Set directly and not through the program file, so the value with the leading blank reaches
    // the method as it stands here.
    m_shared->m_setup.FWDownload = c.value;
    m_run->RunFirmwareDownload();
    plat::SetClock(previous);
    EXPECT_EQ(m_shared->GetError(), c.result);
    if (c.logLine != nullptr) {
      EXPECT_NE(LogText().find(c.logLine), std::string::npos);
      EXPECT_FALSE(fs::exists(marker));
    } else {
      // The script's echo ends its output with a line break, so a start without arguments leaves
      // just that break.
      EXPECT_EQ(ReadText(marker), c.arguments + "\n");
    }
  }
}

// ---------------------------------------------------------------------------
// Dispatch.

TEST_F(RunnerTest, NumbersWithoutATaskEndWith804AndTheLogSaysSo) {
  plat::ScopedManualClock clock;
  LoadProgram("", "TaskCheckSound=1");
  // A task whose class has not landed yet has no launcher either.
  TaskLauncher previous;
  // An empty launcher takes the entry for 81 away. The old one is kept and put back at the end,
  // because the table is shared with the tests that follow.
  RegisterTaskLauncher(81, {}, &previous);
  m_shared->m_currentItem = 1;
  // The item stays CheckSound for each number. The task name in the log line thus comes from the
  // current item, while the number is the one that was asked for.
  for (int number : {0, 12, 28, 40, 101, 81}) {
    SCOPED_TRACE(number);
    m_shared->SetError(0);
    EXPECT_EQ(DoTaskByNumber(*m_run, number), ToQlnResult(804));
    EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{ToQlnResult(804)});
    const std::string log = LogText();
    EXPECT_NE(log.find("DoTask (task number) = " + std::to_string(number)), std::string::npos);
    EXPECT_NE(log.find("DoTask: no launcher for the task = CheckSound (task number " + std::to_string(number) + ")"),
              std::string::npos);
    EXPECT_NE(log.find("QlnResult txt = FidelloWorker: Unknown task."), std::string::npos);
    // This line would mean that 804 has no entry in the error tables. The check above expects its
    // text.
    EXPECT_EQ(log.find("No qlnTestErrors Text for this error"), std::string::npos);
  }
  RegisterTaskLauncher(81, previous);
  // The worker's own tasks are there from the start.
  for (int number : {1, 37, 38})
    EXPECT_TRUE(HasTaskLauncher(number)) << number;
  // A number that stands for no task is refused at registration, so 12 still has no launcher
  // afterwards, even though a callable one was offered.
  EXPECT_FALSE(RegisterTaskLauncher(12, [](CFidelloWorker&, const std::string&, CTaskSettingsBase*) {}));
  EXPECT_FALSE(HasTaskLauncher(12));
}

// Every prepared task carries the setup's SaveScansOnError, whatever the task
// itself starts with.
TEST_F(RunnerTest, PreparedTaskCarriesTheSetupsSaveScansOnError) {
  plat::ScopedManualClock clock;
  Script script;
  for (const bool value : {false, true}) {
    SCOPED_TRACE(value);
    LoadProgram(std::string("SaveScansOnError=") + (value ? "1" : "0"), "TaskCheckSound=1");
    m_shared->m_currentItem = 1;
    StandInTask task(&m_run->m_scanner, script, 65);
    // The task starts with the opposite of the setup's value. The comparison below can then hold
    // only if PrepareTask has written the flag.
    task.m_bSaveScansOnError = !value;
    ASSERT_TRUE(m_run->PrepareTask(task, *m_run->CurrentItem(), "CheckSound", 0));
    EXPECT_EQ(task.m_bSaveScansOnError, value);
  }
}

TEST_F(RunnerTest, CaptionIds) {
  // Several numbers may share a caption, as 92 and 34 do with 238. Numbers without one of their
  // own, among them 0 and 101, get 199, while 22 gets 0.
  const std::pair<uint32_t, int32_t> cases[] = {
      {1, 200}, {2, 201}, {3, 203},  {4, 202},  {20, 106},  {21, 103}, {49, 250}, {61, 102}, {100, 319},
      {92, 238}, {98, 236}, {34, 238}, {32, 236}, {22, 0},   {12, 199}, {28, 199}, {38, 199}, {40, 199},
      {101, 199}, {0, 199}};
  for (const auto& [number, id] : cases)
    EXPECT_EQ(GetTaskCaptionId(number), id) << number;
}

TEST_F(RunnerTest, DoIniSectionIncrementNumbersTaskNamesAcrossRuns) {
  plat::ScopedManualClock clock;
  Script script;
  StandIns standIns(script, {1, 20});
  LoadProgram("DoIniSectionIncrement=1", "TaskCheckLED=1");
  RunTaskList(*m_run);
  // The second call builds a new shared resource and a new worker. The numbering still goes on, so
  // the counter belongs to neither of them.
  LoadProgram("DoIniSectionIncrement=1", "TaskCheckLED=1");
  RunTaskList(*m_run);
  ASSERT_EQ(script.runs.size(), 4u);
  const auto counter = [](const std::string& name) {
    EXPECT_EQ(name.rfind("StandIn", 0), 0u) << name;
    // The name StandIn has seven letters and the rest must be digits: StandIn12 gives 12.
    const std::string digits = name.substr(7);
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
    return std::stoi(digits);
  };
  // The start value depends on which tests ran before, so just the steps are checked. If the first
  // name ends in 7, the next three must end in 8, 9 and 10.
  const int first = counter(script.runs[0].name);
  EXPECT_GE(first, 1);
  for (std::size_t i = 1; i < script.runs.size(); ++i)
    EXPECT_EQ(counter(script.runs[i].name), first + static_cast<int>(i));
}

// The counter is process-wide and earlier tests have moved it: the check runs
// in a fresh process of its own (the death test re-runs this program).
TEST_F(RunnerTest, DoIniSectionIncrementStartsAtOneInAFreshProcess) {
  // In this style the child starts the program anew instead of forking the present state, so the
  // counter has not been moved. GoogleTest puts its flags back after the test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Kept in a lambda so that the runs happen inside the death test's statement. A run before it
  // would also happen in the child, ahead of the names that are compared.
  const auto names = [this] {
    plat::ScopedManualClock clock;
    Script script;
    StandIns standIns(script, {1, 20});
    LoadProgram("DoIniSectionIncrement=1", "TaskCheckLED=1");
    RunTaskList(*m_run);
    LoadProgram("DoIniSectionIncrement=1", "TaskCheckLED=1");
    RunTaskList(*m_run);
    std::string all;
    for (const auto& run : script.runs)
      all += run.name + " ";
    return all;
  };
  // The child reports in two ways: the exit code is 0 only if the four names match, and the names
  // are printed so that a mismatch can be read. It leaves through _Exit, which skips the
  // destructors of static objects.
  EXPECT_EXIT(
      {
        const std::string all = names();
        std::fprintf(stderr, "names: %s\n", all.c_str());
        std::fflush(stderr);
        std::_Exit(all == "StandIn1 StandIn2 StandIn3 StandIn4 " ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "names: StandIn1 StandIn2 StandIn3 StandIn4 ");
}

// ---------------------------------------------------------------------------
// Recoveries.

struct ManualCase {
  const char* name;
  bool dontAllowPopUps;
  bool answer;
  // The sheet id the bar-code reading leaves behind. Whether the retry goes on depends on its
  // being different from SHEET-1.
  std::string newSheetId;
  int barCodeResult;
  bool expected;
  std::vector<QlnResult> errors;
  int barCodeRuns;
};

class ManualRetryTest : public RunnerTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualRetryTest, AsksForANewSheetAndReadsItsBarCode) {
  const ManualCase& c = GetParam();
  plat::ScopedManualClock clock;
  LoadProgram(c.dontAllowPopUps ? "DontAllowPopUps=1" : "", "TaskReadBarCode=1\nTaskCheckLED=1");
  // Set by hand because no initialisation runs in this test, and TryManualRetry needs one.
  m_run->m_scannerInitialised = true;
  m_run->m_sheetId = "SHEET-1";
  // Item 2 is CheckLED, the task taken to have failed with kFailA. The bar-code reading is item 1,
  // ahead of it.
  m_shared->m_currentItem = 2;
  m_shared->SetError(kFailA);
  Script script;
  script.results[2] = {c.barCodeResult};
  // Stands for the operator's new sheet: the id changes while the reading runs, before its result
  // is returned.
  script.actions[2] = [this, &c] { m_run->m_sheetId = c.newSheetId; };
  StandIns standIns(script, {2});
  bool result = false;
  {
    RetryAnswerer host(*m_shared, {c.answer});
    result = m_run->TryManualRetry();
    // With pop-ups forbidden no question is put and the prepared answer stays unused, so there is
    // no id to compare.
    if (!c.dontAllowPopUps) {
      EXPECT_EQ(host.ids, std::vector<int32_t>{1});
    }
  }
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(m_shared->GetErrors(), c.errors);
  EXPECT_EQ(static_cast<int>(script.runs.size()), c.barCodeRuns);
  if (c.barCodeRuns > 0) {
    EXPECT_EQ(script.runs[0].name, "ReadBarCode-2");
  }
  // The remedy is marked as tried on the failing item whatever came of it, a refusal included. The
  // mask leaves the marks of other remedies out of the comparison.
  EXPECT_EQ(m_shared->m_taskList.At(2)->ErrorFlow.TriedRemedies() & CErrorFlow::kTryManual,
            static_cast<uint32_t>(CErrorFlow::kTryManual));
}

// A new sheet clears kFailA and gives 0. An unchanged sheet gives 1064, which is added behind an
// error of the reading itself, as in kFailB, 1064. A refusal replaces kFailA with 1070. Without
// pop-ups kFailA stays, although the prepared answer would have been yes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualRetryTest,
    ::testing::Values(ManualCase{"NewSheet", false, true, "SHEET-2", 0, true, {0}, 1},
                      ManualCase{"SameSheetAppends1064", false, true, "SHEET-1", 0, false, {ToQlnResult(1064)}, 1},
                      ManualCase{"SameSheetAfterAFailedReading", false, true, "SHEET-1", static_cast<int>(kFailB),
                                 false, {kFailB, ToQlnResult(1064)}, 1},
                      ManualCase{"OperatorDeclines", false, false, "", 0, false, {ToQlnResult(1070)}, 0},
                      ManualCase{"NoPopUpsAnswersAtOnce", true, true, "", 0, false, {kFailA}, 0}),
    [](const ::testing::TestParamInfo<ManualCase>& info) { return std::string(info.param.name); });

// The switch box on a pseudo-terminal listed as COM7.
class PowerSwitchRunTest : public switchbox::WithSwitchBox<RunnerTest> {};

// Records the pauses of a run.
class PauseClock final : public plat::ManualClock {
 public:
  void SleepMs(uint32_t ms) override {
    // Pauses of length 0 are left out, so the list holds just the waits that take time.
    if (ms > 0)
      pauses.push_back(ms);
    Advance(ms);
  }
  std::vector<uint32_t> pauses;
};

TEST_F(PowerSwitchRunTest, TryAutoBeforeTheInitialisationOnlyCyclesThePower) {
  PauseClock clock;
  plat::Clock* previous = plat::SetClock(&clock);
  LoadProgram("PowerSwitchName=Switch Box\nPowerSwitchCommandOn=AB\nPowerSwitchCommandOff=C\nErrorFlow=Stop,TryAuto",
              "TaskCheckLED=1");
  Script script;
  script.results[20] = {static_cast<int>(kFailA)};
  StandIns standIns(script, {1, 20});
  RunTaskList(*m_run);
  plat::SetClock(previous);
  // The port number comes from the name: Switch Box is listed as COM7.
  EXPECT_EQ(m_run->m_powerSwitchPort, 7);
  // On at the start of the pass; off, 5 s, on for the recovery.
  EXPECT_EQ(Received(), "'AB'C'AB");
  EXPECT_EQ(clock.pauses, std::vector<uint32_t>{5000});
  EXPECT_EQ(script.numbers(), (std::vector<int>{1, 20, 20}));
  EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{0});
}

TEST_F(PowerSwitchRunTest, TryAutoOnACalibrationTaskDoesNotSwitch) {
  PauseClock clock;
  plat::Clock* previous = plat::SetClock(&clock);
  LoadProgram("PowerSwitchName=Switch Box\nPowerSwitchCommandOn=AB\nPowerSwitchCommandOff=C\nErrorFlow=Stop,TryAuto",
              "TaskCheckLED=1", "[CheckLED]\nCalibrationTask=1\n");
  Script script;
  script.results[20] = {static_cast<int>(kFailA)};
  StandIns standIns(script, {1, 20});
  RunTaskList(*m_run);
  plat::SetClock(previous);
  // Just the switching on at the start of the pass was sent. The recovery still counts and runs
  // task 20 a second time, but without an off, a pause and an on.
  EXPECT_EQ(Received(), "'AB");
  EXPECT_TRUE(clock.pauses.empty());
  EXPECT_EQ(script.numbers(), (std::vector<int>{1, 20, 20}));
}

TEST_F(PowerSwitchRunTest, TryAutoThenTryManualThenTheRestOfTheFlow) {
  plat::ScopedManualClock clock;
  LoadProgram("PowerSwitchName=Switch Box\nPowerSwitchCommandOn=AB\nPowerSwitchCommandOff=C\n"
              "ErrorFlow=Stop,TryAuto,TryManual",
              "TaskReadBarCode=1\nTaskCheckLED=1");
  Script script;
  // One result for each stage: the first failure is met by TryAuto, the second by TryManual, and
  // the third finds no remedy left.
  script.results[20] = {static_cast<int>(kFailA), static_cast<int>(kFailA), static_cast<int>(kFailB)};
  int reads = 0;
  // The id changes with every reading, SHEET-1 in the normal pass and SHEET-2 in the recovery. An
  // unchanged id would make the manual retry fail with 1064.
  script.actions[2] = [this, &reads] { m_run->m_sheetId = "SHEET-" + std::to_string(++reads); };
  // The initialisation, which a TryManual needs, counts as done from the
  // second run of the failing task on (the first TryAuto then needs no
  // scanner).
  int checks = 0;
  script.actions[20] = [this, &checks] { m_run->m_scannerInitialised = ++checks >= 2; };
  StandIns standIns(script, {1, 2, 20});
  {
    RetryAnswerer host(*m_shared, {true});
    RunTaskList(*m_run);
  }
  // The second failure used TryManual (a bar-code reading), the third ends the pass.
  EXPECT_EQ(script.numbers(), (std::vector<int>{1, 2, 20, 20, 2, 20}));
  EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{kFailB});
}

TEST_F(PowerSwitchRunTest, SwitchNameMatchingNoPortEndsThePassWith1062) {
  plat::ScopedManualClock clock;
  LoadProgram("PowerSwitchName=Other Box\nPowerSwitchCommandOn=AB\nPowerSwitchCommandOff=C", "TaskCheckLED=1");
  Script script;
  StandIns standIns(script, {1, 20});
  RunTaskList(*m_run);
  // The port is looked up before the first item, so not even the initialisation runs and nothing
  // is sent to the box.
  EXPECT_TRUE(script.runs.empty());
  EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{ToQlnResult(1062)});
  EXPECT_EQ(Received(), "");
}

// ---------------------------------------------------------------------------
// Runner context: sheets, IT8 reference, folders, result database.

TEST_F(RunnerTest, SheetWaitsThatAskNothing) {
  plat::ScopedManualClock clock;
  LoadProgram("", "TaskCheckLED=1");
  // Nobody answers in this test, so these calls have to return by themselves. Kind 0 needs no
  // sheet, kind 8 is already in place, and the scaling numbers 3 and -1 are turned down.
  EXPECT_TRUE(m_run->WaitForSheet(0));
  m_run->m_currentSheetKind = 8;
  EXPECT_TRUE(m_run->WaitForSheet(8));
  EXPECT_FALSE(m_run->RequestScalingSheet(3));
  EXPECT_FALSE(m_run->RequestScalingSheet(-1));
  bool pending = true;
  int32_t kind = -1;
  m_shared->GetQuestion(pending, kind);
  EXPECT_FALSE(pending);
}

TEST_F(RunnerTest, SheetWaitEndsOnAPendingFailureOnlyUnderStop) {
  for (const char* flow : {"Continue", "Stop"}) {
    SCOPED_TRACE(flow);
    plat::ScopedManualClock clock;
    LoadProgram(std::string("ErrorFlow=") + flow, "TaskCheckLED=1");
    m_shared->m_currentItem = 1;
    m_shared->SetError(kFailA);
    // The value is -1 while the wait goes on, then 0 or 1 for its outcome. This lets the test tell
    // a wait that still runs from one that has ended.
    std::atomic<int> result{-1};
    std::thread runner([&] { result = m_run->WaitForSheet(kSheetScaling) ? 1 : 0; });
    bool pending = false;
    int32_t kind = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stops at the first sign of either course, a question put or a wait ended, and gives up after
    // ten seconds of real time.
    while (result < 0 && !pending && std::chrono::steady_clock::now() < until) {
      m_shared->GetQuestion(pending, kind);
      std::this_thread::yield();
    }
    if (std::string(flow) == "Continue") {
      // Still waiting for the host, who puts the sheet in.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(result.load(), -1);
      EXPECT_EQ(kind, kSheetScaling);
      // Clearing the question with the kind it asked for is the host's way of saying that the
      // sheet is in. The runner then records that kind as the current one.
      m_shared->SetQuestion(false, kind);
      runner.join();
      EXPECT_EQ(result.load(), 1);
      EXPECT_EQ(m_run->m_currentSheetKind, kSheetScaling);
    } else {
      runner.join();
      EXPECT_EQ(result.load(), 0);
      m_shared->GetQuestion(pending, kind);
      EXPECT_FALSE(pending);
    }
  }
}

TEST_F(RunnerTest, It8ReferenceQuestion) {
  plat::ScopedManualClock clock;
  // The slash at the end is needed, because the names below are simply joined to the folder's
  // text.
  const std::string programFolder = m_dir + "/bin/";
  fs::create_directories(programFolder + "IT8");
  WriteText(programFolder + "IT8/R123.txt", "reference");
  SetProgramFolderForTesting(programFolder);
  LoadProgram("", "TaskCheckLED=1", "[CheckLED]\nNeedIt8Sheet=1\n");

  std::string name = "R123.txt";
  m_run->RequestIt8Reference(name);
  EXPECT_EQ(name, "R123.txt");
  bool pending = true;
  bool answered = true;
  std::string text;
  m_shared->GetTextQuestion(pending, answered, text);
  EXPECT_FALSE(pending);

  // A missing file, or a name that is no plain file name, is asked for.
  for (const std::string& asked : {std::string("R999.txt"), std::string("../IT8/R123.txt")}) {
    for (const bool answer : {true, false}) {
      SCOPED_TRACE(asked + (answer ? " answered" : " cleared"));
      m_shared->SetError(0);
      name = asked;
      std::thread host([&] {
        bool p = false;
        bool a = false;
        std::string t;
        // The host waits until the question is there before it answers; an answer given earlier
        // would come before anything was asked.
        while (!p) {
          m_shared->GetTextQuestion(p, a, t);
          std::this_thread::yield();
        }
        EXPECT_EQ(t, asked);
        // An answer brings the path to use. A cleared question returns the old text with the
        // answered mark off, and the runner then sets 1024.
        m_shared->SetTextQuestion(false, answer, answer ? "/elsewhere/R999.txt" : t);
      });
      m_run->RequestIt8Reference(name);
      host.join();
      if (answer) {
        EXPECT_EQ(name, "/elsewhere/R999.txt");
        EXPECT_EQ(m_shared->GetError(), 0u);
      } else {
        EXPECT_EQ(m_shared->GetError(), ToQlnResult(1024));
      }
    }
  }
}

TEST_F(RunnerTest, UnitLogFolder) {
  // The number of leading characters of the serial number that name the group folder. With 3,
  // serial 123456 goes to 123/123456; with 10, serial 123 is used whole; with 0 the group folder
  // is left out. In ../../etc the dots and slashes become six underscores before the cut, so the
  // first two characters give __.
  const struct {
    int characters;
    const char* serial;
    const char* expected;
  } cases[] = {{3, "123456", "/base/123/123456/"},
               {10, "123", "/base/123/123/"},
               {0, "123456", "/base/123456/"},
               // A serial number cannot lead out of the log folder.
               {2, "../../etc", "/base/__/______etc/"}};
  for (const auto& c : cases) {
    LoadProgram("SubFolderCharacters=" + std::to_string(c.characters), "");
    m_run->m_logFolderBase = "/base/";
    m_run->m_serialNumber = c.serial;
    m_run->BuildSerialLogFolder();
    EXPECT_EQ(m_run->m_unitLogFolder, c.expected);
  }
}

TEST_F(RunnerTest, ResultDbRecordAtTheEndOfARun) {
  const std::string database = m_dir + "/results.csv";
  const std::string resultIni = m_dir + "/result.ini";
  struct Case {
    const char* name;
    bool serial;
    bool cancel;
    bool passed;
    bool locked;
    const char* field7;  // null: nothing written
  };
  // The cancelled case passes true for the run's outcome and still expects A, so a cancel outranks
  // a pass.
  for (const Case& c : {Case{"Passed", true, false, true, false, "P"}, Case{"Failed", true, false, false, false, "F"},
                        Case{"Cancelled", true, true, true, false, "A"},
                        Case{"NoSerialNumberWritesNothing", false, false, true, false, nullptr},
                        Case{"LockedFile", true, false, true, true, nullptr}}) {
    SCOPED_TRACE(c.name);
    plat::ScopedManualClock clock;
    CCancel::Reset();
    fs::remove(database);
    fs::remove(resultIni);
    LoadProgram("ResultDbFilePath=" + database, "");
    m_run->m_resultIni.Load(resultIni);
    m_run->m_resultDb = SelectResultDbStructure("Cvr1");
    if (c.serial)
      m_run->m_resultDb->SetTextField(kDbIdSerialNumber, "SN1");
    if (c.cancel)
      CCancel::RequestCancel();
    int holder = -1;
    if (c.locked) {
      // The file has to exist before it can be opened below, as the open call does not create it.
      WriteText(database, "");
      holder = ::open(database.c_str(), O_RDWR | O_CLOEXEC);
      // A flock lock belongs to the open file, not to the process. It therefore also holds against
      // the runner, which opens the same file a second time in this process.
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    }
    m_run->RunResultDbProgram(c.passed);
    if (holder >= 0)
      ::close(holder);
    // The worker gives its record up in each of these cases, also when the line could not be
    // written or there was no serial number.
    EXPECT_EQ(m_run->m_resultDb, nullptr);
    CIni ini;
    // Read afresh from disk, so the checks see what was really saved and not what the worker holds
    // in memory.
    ini.Load(resultIni);
    const std::string line = ReadText(database);
    if (c.field7 != nullptr) {
      CResultDbDataStructureCvr1 layout;
      const int field = layout.FindField(kDbIdResult);
      std::vector<std::string> values;
      std::string value;
      for (char ch : line) {
        // A value is stored when its comma comes, so text behind the last comma is not kept: a,b,c
        // gives a and b. The size check below makes sure the wanted column is among those stored.
        if (ch == ',') {
          values.push_back(value);
          value.clear();
        } else if (ch != '\r' && ch != '\n') {
          value += ch;
        }
      }
      // The first column of a line is not written.
      ASSERT_GE(field, 1);
      ASSERT_GE(values.size(), static_cast<std::size_t>(field));
      // The layout counts from the first column, which the line leaves out, so field n of the
      // layout is value n - 1 of the line.
      EXPECT_EQ(values[static_cast<std::size_t>(field - 1)], c.field7) << line;
      // Nothing to start, nothing to note.
      EXPECT_EQ(ini.GetString("ProgramInfo", "ResultData2DB", "-"), "-");
    } else if (c.locked) {
      // A record that could not be written because of the lock leaves a note in the result file.
      EXPECT_NE(ini.GetString("ProgramInfo", "ResultData2DB", ""), "");
    } else {
      EXPECT_FALSE(fs::exists(database));
    }
  }
}

// The result-database program gets the setup's parameters as its arguments
// and runs on after the run: the runner does not wait for it.
TEST_F(RunnerTest, ResultDbProgramGetsItsParametersAndIsNotWaitedFor) {
  plat::ScopedManualClock clock;
  const std::string logger = m_dir + "/logger.sh";
  const std::string marker = m_dir + "/logged";
  const std::string release = m_dir + "/release";
  const std::string ended = m_dir + "/ended";
  // The arguments go to a .part file that is then renamed, so the marker appears with its full
  // text. The script gives up its output streams at once, and it stops waiting when the release
  // file appears or the test folder is gone, so it does not stay behind after a failed test.
  WriteText(logger, "#!/bin/sh\nexec >/dev/null 2>&1\necho \"$@\" > " + marker + ".part && mv " + marker + ".part " +
                        marker + "\nwhile [ ! -e " + release + " ] && [ -d " + m_dir + " ]; do sleep 0.01; done\ntouch " +
                        ended + "\n");
  ::chmod(logger.c_str(), 0755);
  LoadProgram("ResultDbFilePath=" + m_dir + "/results.csv\nResultDbProgram=" + logger +
                  "\nResultDbParameters=-db \"two words\"",
              "");
  m_run->m_resultDb = SelectResultDbStructure("Cvr1");
  m_run->m_resultDb->SetTextField(kDbIdSerialNumber, "SN1");
  m_run->RunResultDbProgram(true);
  // The program has not been let go yet, and the run is over.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The quotes of the setup line are used up when the arguments are split, so the script sees the
  // words without them.
  EXPECT_EQ(ReadText(marker), "-db two words\n");
  EXPECT_FALSE(fs::exists(ended));
  WriteText(release, "");
  // Waits for the script's end, so that it is no longer at work in the test folder when the test
  // finishes.
  while (!fs::exists(ended) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A failed sheet is counted by the sheet database program beside the host
// program, whose exit code is the answer.
TEST_F(RunnerTest, SheetFailureIsCountedByFolioputBesideTheProgram) {
  plat::ScopedManualClock clock;
  const std::string folder = m_dir + "/bin/";
  fs::create_directories(folder);
  const std::string marker = m_dir + "/counted";
  WriteText(folder + "Folioput", "#!/bin/sh\necho \"$1|$2|$3\" > " + marker + "\nexit 7\n");
  ::chmod((folder + "Folioput").c_str(), 0755);
  SetProgramFolderForTesting(folder);
  LoadProgram("UseDatabase=1", "");
  // Without a sheet id there is nothing to count. The result is 0 and not the script's 7, so the
  // program was not started.
  EXPECT_EQ(m_run->ReportSheetFailure(), 0u) << "no sheet known";
  // The quotes in the id are dropped before it is passed on, and the id arrives as one argument,
  // blank included: SHEET 7.
  m_run->m_sheetId = "SHEET \"7\"";
  EXPECT_EQ(m_run->ReportSheetFailure(), 7u);
  EXPECT_EQ(ReadText(marker), m_program + "|IncFail|SHEET 7\n");
}

TEST_F(RunnerTest, InitialisationMakesTheUnitFolderAndMovesTheLogThere) {
  plat::ScopedManualClock clock;
  LoadProgram("SubFolderCharacters=2", "TaskCheckLED=1");
  ASSERT_EQ(PrepareLogFile(*m_run), 0u);
  m_run->m_logFolderBase = m_shared->m_setup.LogPath;
  Script script;
  StandInTask task(&m_run->m_scanner, script, 1);
  // Names the section of the result file in which the initialisation writes its outcome; the last
  // check of this test reads it there.
  task.m_strSection = "InitializeScanner";
  CompleteInitialisation(*m_run, task, *m_shared->m_taskList.At(0), false, "AB1234");
  EXPECT_EQ(m_shared->GetError(), 0u);
  EXPECT_EQ(m_shared->m_serialNumber, "AB1234");
  // Two leading characters make the group folder: AB1234 goes to AB/AB1234 below the log path.
  const fs::path unit = m_dir + "/Log/AB/AB1234";
  EXPECT_EQ(m_run->m_unitLogFolder, unit.string() + "/");
  EXPECT_EQ(fs::path(m_run->m_logPath).parent_path(), unit);
  EXPECT_TRUE(fs::exists(m_run->m_logPath));
  EXPECT_EQ(fs::path(m_run->m_resultIni.Path()).parent_path(), unit);
  CIni ini;
  ini.Load(m_run->m_resultIni.Path());
  EXPECT_NE(ini.GetString("InitializeScanner", "QlnResult", ""), "");
}

TEST_F(RunnerTest, UnitFolderThatCannotBeMadeGives939) {
  plat::ScopedManualClock clock;
  LoadProgram("", "TaskCheckLED=1");
  const std::string blocked = m_dir + "/blocked";
  // A plain file in the place of a folder makes the creation fail whatever rights the user has.
  WriteText(blocked, "a file where the log folder belongs");
  m_run->m_logFolderBase = blocked + "/";
  Script script;
  StandInTask task(&m_run->m_scanner, script, 1);
  CompleteInitialisation(*m_run, task, *m_shared->m_taskList.At(0), false, "SN5");
  EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{ToQlnResult(939)});
  // No result file is opened once the folder has failed, so nothing can be saved to a wrong place.
  EXPECT_TRUE(m_run->m_resultIni.Path().empty());
}

// A link planted on a folder of the run's log tree (by a member of the
// station's group, who may write the log folder) is refused with 939 and
// the reason in the log; nothing is written where it leads.
TEST_F(RunnerTest, ALinkPlantedInTheLogTreeIsRefusedWith939) {
  plat::ScopedManualClock clock;
  const std::string elsewhere = m_dir + "/elsewhere";
  struct Case {
    const char* what;
    std::string link;  // below the log folder
  } cases[] = {
      {"the serial's group folder", "AB"},
      {"the scanner's folder", "AB/AB1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadProgram("SubFolderCharacters=2", "TaskCheckLED=1");
    const std::string logs = m_shared->m_setup.LogPath;
    // Each case starts from a missing log tree and an empty target, as a link from the case before
    // would otherwise still be there.
    fs::remove_all(logs);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    // Makes real folders down to the place of the link: just the log folder for AB, and also the
    // real folder AB for AB/AB1234. The link is then the one odd step on the path.
    fs::create_directories(fs::path(logs + c.link).parent_path());
    fs::create_directory_symlink(elsewhere, logs + c.link);
    m_run->m_logFolderBase = logs;
    Script script;
    StandInTask task(&m_run->m_scanner, script, 1);
    CompleteInitialisation(*m_run, task, *m_shared->m_taskList.At(0), false, "AB1234");
    EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{ToQlnResult(939)});
    EXPECT_NE(LogText().find("Unable to create scanner storage path = " + logs + c.link + " is a link"),
              std::string::npos)
        << LogText();
    EXPECT_TRUE(m_run->m_resultIni.Path().empty());
    // The target is still empty, so the link was noticed before anything was created through it.
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
  // A task's own folder: the task does not run.
  LoadProgram("", "TaskCheckSound=1");
  const std::string unit = m_shared->m_setup.LogPath + "SN7/";
  fs::create_directories(unit);
  fs::remove_all(elsewhere);
  fs::create_directories(elsewhere);
  // Here the unit folder is real and the link stands one level deeper, where PrepareTask wants the
  // task's own folder.
  fs::create_directory_symlink(elsewhere, unit + "CheckSound");
  m_run->m_logFolderBase = m_shared->m_setup.LogPath;
  m_run->m_unitLogFolder = unit;
  m_run->m_logPath = m_log;
  m_shared->m_currentItem = 1;
  Script script;
  StandInTask task(&m_run->m_scanner, script, 65);
  EXPECT_FALSE(m_run->PrepareTask(task, *m_run->CurrentItem(), "CheckSound", 0));
  EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{ToQlnResult(939)});
  EXPECT_NE(LogText().find("The task's result folder could not be made = " + unit + "CheckSound is a link"),
            std::string::npos)
      << LogText();
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// ---------------------------------------------------------------------------
// Run header.

TEST_F(RunnerTest, RunHeaderFields) {
  LoadProgram("ResultDbFilePath=" + m_dir +
                  "/db.csv\nResultDbType=Cvr2_EOL\nStation=ST4\nPartNumber=PN-9\nDunmarTestPackageFormat=1",
              "");
  std::tm start{};
  // A tm counts years from 1900 and months from 0, so 125, 1, 3 is 3 February 2025. It is written
  // as 20250203, and the time with leading zeros as 090507.
  start.tm_year = 125;
  start.tm_mon = 1;
  start.tm_mday = 3;
  start.tm_hour = 9;
  start.tm_min = 5;
  start.tm_sec = 7;
  ASSERT_EQ(WriteRunHeader(*m_run, start), 0u);
  ASSERT_NE(m_run->m_resultDb, nullptr);
  const CResultDbDataStructure& record = *m_run->m_resultDb;
  EXPECT_EQ(record.GetTextField(12), "20250203");
  EXPECT_EQ(record.GetTextField(13), "090507");
  EXPECT_EQ(record.GetTextField(10), "ST4");
  EXPECT_EQ(record.GetTextField(11), "PN-9");
  EXPECT_EQ(record.GetTextField(15), "CFG_NULL");
  // Just the prefix is compared, because the rest comes from a file's date that the test does not
  // control; the next test checks it in full.
  EXPECT_EQ(record.GetTextField(14).rfind("TST", 0), 0u);
}

TEST_F(RunnerTest, SoftwareVersionOfTheTestPackageFormat) {
  const std::string executable = m_dir + "/host";
  WriteText(executable, "");
  std::tm written{};
  written.tm_year = 124;
  written.tm_mon = 6;
  written.tm_mday = 1;
  // Noon keeps the date clear of midnight, and -1 lets mktime find out by itself whether summer
  // time applies.
  written.tm_hour = 12;
  written.tm_isdst = -1;
  const std::time_t when = std::mktime(&written);
  const utimbuf times{when, when};
  ASSERT_EQ(::utime(executable.c_str(), &times), 0);
  // The field is TST, the file's date and a closing 0: 1 July 2024 gives TST20240701 and 0. A file
  // that cannot be found counts as 1 January 2012.
  EXPECT_EQ(SoftwareVersionField(true, executable), "TST202407010");
  EXPECT_EQ(SoftwareVersionField(true, m_dir + "/no-such-host"), "TST201201010");
}

TEST_F(RunnerTest, MissingResultDbProgramEndsTheRunBeforeTheFirstTask) {
  plat::ScopedManualClock clock;
  LoadProgram("ResultDbFilePath=" + m_dir + "/db.csv\nResultDbProgram=" + m_dir + "/no-such-logger", "TaskCheckLED=1");
  Script script;
  StandIns standIns(script, {1, 20});
  RunnerMain(*m_run);
  EXPECT_TRUE(script.runs.empty());
  EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{ToQlnResult(959)});
  // The failed header leaves no record behind, so a later step finds none to write.
  EXPECT_EQ(m_run->m_resultDb, nullptr);

  // Without a program the header is written unchecked.
  LoadProgram("ResultDbFilePath=" + m_dir + "/db.csv", "TaskCheckLED=1");
  RunnerMain(*m_run);
  EXPECT_EQ(script.numbers(), (std::vector<int>{1, 20}));
  EXPECT_NE(m_run->m_resultDb, nullptr);
}

// ---------------------------------------------------------------------------
// The runner thread.

class FakeInhibitorBus final : public plat::power::ISleepInhibitorBus {
 public:
  // The caller gets the write end of a pipe as its inhibitor and has to close it to let go. The
  // read end stays here and serves to watch that.
  int Inhibit(const std::string&, const std::string&, const std::string&, const std::string&, std::string&) override {
    int fds[2];
    if (::pipe(fds) != 0)
      return -1;
    m_readEnd = fds[0];
    ++taken;
    return fds[1];
  }
  // True while the run holds its end of the pipe.
  bool Held() {
    pollfd p{m_readEnd, POLLIN, 0};
    // With the write end open and nothing written, poll finds no event and returns 0. Once the
    // write end is closed it reports a hang-up and returns 1. Ask only after Inhibit, because poll
    // skips a negative descriptor and returns 0 then too.
    return ::poll(&p, 1, 0) == 0;
  }
  ~FakeInhibitorBus() override {
    if (m_readEnd >= 0)
      ::close(m_readEnd);
  }
  int taken = 0;

 private:
  int m_readEnd = -1;
};

// Records the run's start and end messages; the sleep inhibitor must still be
// held when the end message goes out.
class RecordingRunSignals final : public plat::session::ISessionSignals {
 public:
  explicit RecordingRunSignals(FakeInhibitorBus& bus) : m_bus(bus) {}
  bool Emit(const std::string&, const std::string&, const std::string&, const std::string& text, uint32_t,
            std::string&) override {
    // Known texts are stored under short names. Another text is kept as it is, so it shows up in
    // the failed comparison.
    messages.push_back(text == kRunStartMessage ? "start" : text == kRunEndMessage ? "end" : text);
    if (text == kRunEndMessage) {
      EXPECT_TRUE(m_bus.Held());
    }
    return true;
  }
  std::vector<std::string> messages;

 private:
  FakeInhibitorBus& m_bus;
};

TEST_F(RunnerTest, RunnerThreadEndsEveryRunTheSameWay) {
  struct Case {
    const char* name;
    bool cancel;
    bool throwing;
    bool broadcast;
    std::vector<QlnResult> expected;
  };
  // The exception thrown in a task does not leave the runner thread; it becomes the error
  // 0x84370320. Without broadcast the run is the same but sends no messages, and the inhibitor is
  // still taken once.
  for (const Case& c : {Case{"Passes", false, false, true, {0}}, Case{"Cancelled", true, false, true, {ToQlnResult(120)}},
                        Case{"Throws", false, true, true, {0x84370320}},
                        Case{"WithoutBroadcast", false, false, false, {0}}}) {
    SCOPED_TRACE(c.name);
    plat::ScopedManualClock clock;
    CCancel::Reset();
    LoadProgram("ErrorFlow=Stop", "TaskCheckLED=1\nTaskCheckKey=1");
    Script script;
    if (c.cancel)
      script.results[20] = {static_cast<int>(ToQlnResult(120))};
    if (c.throwing)
      script.actions[20] = [] { throw std::runtime_error("stand-in"); };
    StandIns standIns(script, {1, 20, 39});
    FakeInhibitorBus bus;
    RecordingRunSignals runSignals(bus);
    // Both test buses are in place before the thread starts, since the run takes the inhibitor and
    // sends its start message from there.
    SetSleepInhibitorBus(&bus);
    SetRunMessageBus(&runSignals);
    InstallRunnerThread();
    InitializeSharedResource(m_shared.get());
    m_shared->m_broadcast = c.broadcast;
    RunWorkerAsync(m_shared.get());
    // The run works on the shared resource and on locals of this loop, so it must have ended
    // before the checks read them and before the buses are taken out.
    m_shared->JoinRunner();
    SetRunMessageBus(nullptr);
    SetSleepInhibitorBus(nullptr);
    EXPECT_FALSE(m_shared->m_running);
    EXPECT_EQ(m_shared->GetErrors(), c.expected);
    EXPECT_EQ(runSignals.messages, c.broadcast ? (std::vector<std::string>{"start", "end"}) : std::vector<std::string>{});
    EXPECT_EQ(bus.taken, 1);
    // The run has let go of the inhibitor by its end, after a cancel and after an exception as
    // well.
    EXPECT_FALSE(bus.Held());
  }
}

}  // namespace
}  // namespace qln::worker
