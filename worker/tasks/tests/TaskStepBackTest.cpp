// The step-back entry in a run of stand-in tasks: the operator's answer moves
// the run back, the entry itself never runs a task.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "WorkerTestSupport.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsBase.h"
#include "task/TaskBase.h"
#include "tasks/TaskStepBack.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

// Starts with a newline so that the first section header gets a line of its own, whatever text it
// is appended to.
const std::string kTaskSections =
    "\n[InitializeScanner]\nNoNeedForWarmScanner=1\n[CheckLED]\nNoNeedForWarmScanner=1\n[CheckKey]\n"
    "NoNeedForWarmScanner=1\n[CheckSound]\nNoNeedForWarmScanner=1\n[ReadBarCode]\nNoNeedForWarmScanner=1\n";

// The LED check, the step-back entry and the sound check.
const std::string kLedStepBackSound = "TaskCheckLED=1\nTaskStepBack=1\nTaskCheckSound=1";

// Takes the place of a real task: it writes its number into a vector it holds by reference, so the
// order of the numbers there is the order in which the tasks ran. That vector belongs to the
// fixture and must outlive the task.
class StandInTask final : public CTaskBase {
 public:
  StandInTask(CScanner* scanner, std::vector<int>& runs, int number, int failLed)
      : CTaskBase(scanner), m_runs(runs), m_number(number), m_failLed(failLed) {
    m_bCheckOriginal = false;
  }
  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override {
    // Recorded before the result is returned, so a failing LED check still shows up among the
    // runs.
    m_runs.push_back(m_number);
    // Only number 20, the LED check in these lists, can fail; the others return 0 whatever
    // `failLed` holds.
    return m_number == 20 ? m_failLed : 0;
  }
  void SaveResultSpecial() override {}

 private:
  std::vector<int>& m_runs;
  int m_number;
  int m_failLed;
};

// Asks as the operator would, and requests a cancel while the question is open.
class CancellingPrompt : public qln::op::OperatorPrompt {
 public:
  qln::op::Answer Ask(const qln::op::Prompt&) override {
    ++asked;
    // The cancel is requested before the answer is returned, so the Yes reaches the step-back
    // entry with a cancel already pending.
    CCancel::RequestCancel();
    return qln::op::Answer::Yes;
  }
  int asked = 0;
};

class StepBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_root.sub("run");
    fs::create_directories(m_dir);
    SetLogFile(m_dir + "/test.log");
    // The cancel state is static and outlives a test, so it is cleared both here and in TearDown;
    // a request left over would reach the next run.
    CCancel::Reset();
    for (int number : {1, 2, 20, 39, 81}) {
      TaskLauncher previous;
      RegisterTaskLauncher(
          number,
          [this, number](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
            // A launcher may be called without an item; the settings then come from the run's
            // current item.
            CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
            // `m_failLed` is read when the task is launched, not when the launcher is registered,
            // so a test can still set it after SetUp.
            StandInTask task(&run.m_scanner, m_runs, number, m_failLed);
            // A task whose preparation fails is not run and leaves no number in `m_runs`.
            if (!run.PrepareTask(task, *settings, name.empty() ? "StandIn" : name, 0))
              return;
            run.RunTask(task, number);
          },
          &previous);
      m_previous.emplace_back(number, previous);
    }
  }
  void TearDown() override {
    for (auto& [number, launcher] : m_previous)
      RegisterTaskLauncher(number, launcher);
    SetLogFile("");
    CCancel::Reset();
  }

  // The run of a program of these `tasks`, with `stepBack` the keys of the
  // step-back entry.
  void LoadRun(const std::string& tasks, const std::string& stepBack) {
    const std::string program = m_dir + "/Program.ini";
    WriteText(program, "[Setup]\nApplicationName=StepBackTest\nProductionLineNo=-01\nLogPath=" + m_dir +
                           "/Log/\nErrorFlow=Stop\n[Tasks]\n" + tasks + "\n[StepBack]\n" + stepBack + kTaskSections);
    // Each call builds a new shared resource and a new worker, so the errors and results of one
    // table case don't carry over into the next.
    m_shared = std::make_unique<CFidelloWorkerSharedResource>();
    m_shared->m_setup.SetProgramFile(program);
    ASSERT_EQ(m_shared->m_setup.Read(), 0u);
    ASSERT_EQ(m_shared->LoadTaskList("Tasks"), 0u);
    m_run = std::make_unique<CFidelloWorker>(m_shared.get());
  }
  void Run(const std::string& tasks, int32_t testCount, std::deque<qln::op::Answer> answers) {
    // A failed ASSERT in LoadRun only leaves LoadRun; the wrapper makes Run return as well, before
    // it uses a worker that wasn't set up.
    ASSERT_NO_FATAL_FAILURE(
        LoadRun(tasks, "TestCount=" + std::to_string(testCount) + "\nSheet=None\nNoNeedForWarmScanner=1\n"));
    // Held in a member because Questions reads the recorded prompts after Run has returned; only
    // the registration as the operator prompt ends with Run.
    m_prompt = std::make_unique<qln::op::ScriptedPrompt>(std::move(answers));
    qln::op::ScopedOperatorPrompt scoped(*m_prompt);
    RunTaskList(*m_run);
  }
  // Counts the prompts and checks on the way that each is the step-back question with Yes and No.
  // The checks don't abort, so the count stays complete when one fails.
  std::size_t Questions() const {
    std::size_t count = 0;
    for (const qln::op::Prompt& p : m_prompt->Asked()) {
      EXPECT_EQ(p.text, kStepBackQuestion);
      EXPECT_EQ(p.buttons, qln::op::Buttons::YesNo);
      ++count;
    }
    return count;
  }

  // Declared first, so the folder is destroyed after the members below it.
  plat::testing::TempRoot m_root;
  plat::ScopedManualClock m_clock;
  std::string m_dir;
  std::vector<int> m_runs;
  int m_failLed = 0;
  std::vector<std::pair<int, TaskLauncher>> m_previous;
  std::unique_ptr<CFidelloWorkerSharedResource> m_shared;
  std::unique_ptr<CFidelloWorker> m_run;
  std::unique_ptr<qln::op::ScriptedPrompt> m_prompt;
};

using qln::op::Answer;

TEST_F(StepBackTest, TheAnswerDecidesWhereTheRunGoesOn) {
  struct Case {
    const char* name;
    std::string tasks;
    int32_t testCount;
    std::deque<Answer> answers;
    std::vector<int> runs;
    std::size_t questions;
  };
  const std::string three = "TaskCheckLED=1\nTaskCheckKey=1\nTaskStepBack=1\nTaskCheckSound=1";
  const std::string five = "TaskCheckLED=1\nTaskCheckKey=1\nTaskCheckSound=1\nTaskReadBarCode=1\nTaskStepBack=1";
  // Number 1 runs at index 0 without being listed, so in `three` the LED check is index 1, the key
  // check 2, the step-back entry 3 and the sound check 4. One back from 3 repeats index 2, hence
  // the second 39. After a Yes the run reaches the entry again and asks again, so each case with a
  // Yes needs a closing No and counts two questions.
  const Case cases[] = {
      {"one back, then no", three, 1, {Answer::Yes, Answer::No}, {1, 20, 39, 39, 81}, 2},
      {"none back asks again at once", three, 0, {Answer::Yes, Answer::No}, {1, 20, 39, 81}, 2},
      {"two back from index 5 goes on at index 3", five, 2, {Answer::Yes, Answer::No}, {1, 20, 39, 81, 2, 81, 2}, 2},
      {"no goes on", three, 1, {Answer::No}, {1, 20, 39, 81}, 1},
      {"past the first entry goes on at the first", three, 10, {Answer::Yes, Answer::No}, {1, 20, 39, 1, 20, 39, 81}, 2},
      {"a negative count skips nothing", three, -3, {Answer::Yes, Answer::No}, {1, 20, 39, 81}, 2},
  };
  for (const Case& c : cases) {
    m_runs.clear();
    Run(c.tasks, c.testCount, c.answers);
    EXPECT_EQ(m_runs, c.runs) << c.name;
    EXPECT_EQ(Questions(), c.questions) << c.name;
    // A run without failures reports one entry, 0, rather than an empty list.
    EXPECT_EQ(m_shared->GetErrors(), std::vector<QlnResult>{0}) << c.name;
    EXPECT_TRUE(m_run->m_resultIni.GetSectionKeys("TaskStepBack").empty()) << c.name << ": no result of its own";
  }
}

// Had the Yes counted, 20 would appear twice; had the run simply gone on, 81 would follow. The
// expected runs hold neither.
TEST_F(StepBackTest, ACancelWhileTheQuestionIsOpenAnswersNo) {
  CancellingPrompt prompt;
  {
    qln::op::ScopedOperatorPrompt scoped(prompt);
    m_prompt = std::make_unique<qln::op::ScriptedPrompt>();
    ASSERT_NO_FATAL_FAILURE(LoadRun(kLedStepBackSound, "TestCount=1\nSheet=None\n"));
    RunTaskList(*m_run);
  }
  EXPECT_EQ(prompt.asked, 1);
  EXPECT_EQ(m_runs, (std::vector<int>{1, 20})) << "nothing repeats, the run ends";
}

// Nobody can be asked (the logging default): the entry fails with its error
// instead of going on as if the operator had said No; nothing is cancelled.
TEST_F(StepBackTest, WithNobodyToAskTheEntryFailsWithItsError) {
  qln::op::LoggingPrompt nobody;
  {
    qln::op::ScopedOperatorPrompt scoped(nobody);
    m_prompt = std::make_unique<qln::op::ScriptedPrompt>();
    ASSERT_NO_FATAL_FAILURE(LoadRun(kLedStepBackSound, "TestCount=1\nSheet=None\n"));
    RunTaskList(*m_run);
  }
  // The program is loaded with ErrorFlow=Stop, so the entry's failure keeps the sound check, 81,
  // from running.
  EXPECT_EQ(m_runs, (std::vector<int>{1, 20}));
  const std::vector<QlnResult> errors = m_shared->GetErrors();
  EXPECT_NE(std::find(errors.begin(), errors.end(), ToQlnResult(1269)), errors.end());
  // The run's own cancel state and the static one are checked separately, since a failed entry
  // must set neither.
  EXPECT_FALSE(m_shared->IsCancelRequested());
  EXPECT_FALSE(CCancel::IsCancelRequested());
}

// The static list is shared by all tests that record notices, so each case clears it before it
// runs.
std::vector<std::string>& Notices() {
  static std::vector<std::string> notices;
  return notices;
}
void RecordNotice(plat::NotifyKind, const std::string&, const std::string& text) { Notices().push_back(text); }

// The selection's launcher in a run: the run's serial number and whether a
// task before it failed reach the task.
TEST_F(StepBackTest, TheSelectionLauncherTakesTheRunsSerialNumberAndFailures) {
  struct Case {
    const char* name;
    std::string flow;
    bool failLed;
    std::vector<QlnResult> errors;
    std::size_t notices;
    const char* logged;
  };
  const QlnResult failure = 0x84370101;
  // The second case needs ErrorFlow=Continue, because with Stop the failed LED check would end the
  // run before the selection. It expects no notice and a log line saying that the check was
  // skipped.
  const Case cases[] = {
      {"selected", "Stop", false, {0}, 1, "Is a CPC Scanner"},
      {"after a failed task", "Continue", true, {failure}, 0,
       "CTaskSelectCPCScanners::m_bAnyErrorsDuringTasks==true. No check performed."},
  };
  const plat::NotifyHandler previous = plat::SetNotifyHandler(&RecordNotice);
  for (const Case& c : cases) {
    Notices().clear();
    m_runs.clear();
    const std::string program = m_dir + "/Program.ini";
    WriteText(program, "[Setup]\nApplicationName=StepBackTest\nProductionLineNo=-01\nLogPath=" + m_dir +
                           "/Log/\nErrorFlow=" + c.flow + "\n[Tasks]\nTaskCheckLED=1\nTaskSelectCPCScanners=1\n" +
                           "[SelectCPCScanners]\nFrequency=7\nSheet=None\nNoNeedForWarmScanner=1\n" + kTaskSections);
    m_shared = std::make_unique<CFidelloWorkerSharedResource>();
    m_shared->m_setup.SetProgramFile(program);
    ASSERT_EQ(m_shared->m_setup.Read(), 0u);
    ASSERT_EQ(m_shared->LoadTaskList("Tasks"), 0u);
    m_shared->m_serialNumber = "123456789";
    m_run = std::make_unique<CFidelloWorker>(m_shared.get());
    m_failLed = c.failLed ? static_cast<int>(failure) : 0;
    // The tasks log into the run's log.
    m_run->m_logPath = m_dir + "/" + std::to_string(&c - cases) + ".log";
    RunTaskList(*m_run);
    EXPECT_EQ(m_shared->GetErrors(), c.errors) << c.name;
    EXPECT_EQ(Notices().size(), c.notices) << c.name;
    // Flushed first so that lines still buffered are in the file when it is read. Each case logs
    // to its own file, 0.log or 1.log, so a match can't come from the other case.
    TheLog().Flush();
    EXPECT_NE(ReadText(m_run->m_logPath).find(c.logged), std::string::npos) << c.name;
  }
  plat::SetNotifyHandler(previous);
}

TEST(TaskLaunchersTest, TheTasksOfThisLibraryAreRegistered) {
  for (int32_t number : {kTaskStepBack, 27, 57})
    EXPECT_TRUE(HasTaskLauncher(number)) << number;
}

// The result is the index before the entry to go on at, as the run moves one further afterwards: 5
// and 2 give 2, so index 3 is next. It stops at -1, which makes the first entry next, and a
// negative count is treated as 0.
TEST(StepBackIndexTest, NeverBeforeTheFirstEntry) {
  EXPECT_EQ(StepBackIndex(5, 2), 2);
  EXPECT_EQ(StepBackIndex(3, 0), 2);
  EXPECT_EQ(StepBackIndex(3, 10), -1);
  EXPECT_EQ(StepBackIndex(3, 2147483647), -1);
  EXPECT_EQ(StepBackIndex(3, -4), 2);
}

}  // namespace
}  // namespace qln::worker
