/*
 * Tests the state object that a test run's two threads share: its error list, the drawing it owns,
 * the question slots, the cancel flag, the task list and the reset to defaults. The handshake test
 * puts a runner thread and the test's own thread on either side of one state, where clearing a
 * question's pending flag is what tells the asker that it was answered. The last tests go through
 * a run in its order: InitializeSharedResource, RunWorkerAsync, then JoinRunner or the destructor.
 * They swap the runner body through SetRunnerBody and put the previous one back, because the
 * setting outlives the state.
 */
#include "run/FidelloWorkerSharedResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Sharedstate/RunFlags.h"
#include "dialogs/DrawTaskBase.h"
#include "platform/clock.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

using Errors = std::vector<QlnResult>;

// Counts its deletions.
class CountedDrawing final : public CDrawTaskBase {
 public:
  explicit CountedDrawing(int& deleted) : m_deleted(deleted) {}
  ~CountedDrawing() override { ++m_deleted; }

 private:
  // A reference, so the counter must outlive the drawing: the destructor still writes to it.
  int& m_deleted;
};

TEST(SharedResource, AddError) {
  CFidelloWorkerSharedResource state;
  // Zero means no error and stands alone in the list. The first real error replaces it, and a
  // later zero is not appended, so {7, 9} stays as it is.
  state.AddError(0);
  EXPECT_EQ(state.GetErrors(), Errors{0});
  state.AddError(7);
  EXPECT_EQ(state.GetErrors(), Errors{7});
  state.AddError(9);
  EXPECT_EQ(state.GetErrors(), (Errors{7, 9}));
  state.AddError(0);
  EXPECT_EQ(state.GetErrors(), (Errors{7, 9}));
  // GetError gives the first error of the list, 7, not the latest, 9.
  EXPECT_EQ(state.GetError(), 7u);
}

TEST(SharedResource, SetErrorsAndSetError) {
  CFidelloWorkerSharedResource state;
  state.SetErrors({3, 4});
  EXPECT_EQ(state.GetErrors(), (Errors{3, 4}));
  // An empty list becomes {0}, the same state as after SetError(0).
  state.SetErrors({});
  EXPECT_EQ(state.GetErrors(), Errors{0});
  EXPECT_EQ(state.GetError(), 0u);
  state.SetError(5);
  EXPECT_EQ(state.GetErrors(), Errors{5});
  state.SetError(0);
  EXPECT_EQ(state.GetErrors(), Errors{0});
}

TEST(SharedResource, SetDrawTaskDeletesOnlyAnotherObject) {
  // Declared outside the block because the state's destructor deletes a drawing and so still
  // counts.
  int deleted = 0;
  {
    CFidelloWorkerSharedResource state;
    auto* first = new CountedDrawing(deleted);
    state.SetDrawTask(first);
    // Setting the same pointer again must not delete it, or the state would keep a pointer to a
    // freed object.
    state.SetDrawTask(first);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(state.GetDrawTask(), first);
    state.SetDrawTask(new CountedDrawing(deleted));
    EXPECT_EQ(deleted, 1);
    // A reset lets go of the picture without deleting it while the state lives.
    state.ResetErrors();
    EXPECT_EQ(state.GetDrawTask(), nullptr);
    EXPECT_EQ(deleted, 1);
  }
  // The second drawing, which the reset let go of, is deleted by the time the state is gone: 1 + 1
  // = 2.
  EXPECT_EQ(deleted, 2);
}

TEST(SharedResource, ResetErrorsRestoresEveryDefault) {
  CFidelloWorkerSharedResource state;
  state.m_releaseScanner = false;
  state.m_broadcast = false;
  state.m_restoreOnFailure = true;
  state.m_runMode = kRunModeSingleSection;
  state.m_scannerIndex = 3;
  state.m_currentItem = 4;
  state.m_serialNumber = "SN";
  state.SetError(8);
  state.SetQuestion(true, 3);
  state.SetRetryQuestion(true, true, 9);
  state.SetTextQuestion(true, true, "x");
  state.SetCancel(true);
  EXPECT_TRUE(state.IsCancelRequested());
  state.ResetErrors();
  EXPECT_TRUE(state.m_releaseScanner);
  EXPECT_TRUE(state.m_broadcast);
  EXPECT_FALSE(state.m_restoreOnFailure);
  EXPECT_EQ(state.m_runMode, kRunModeProgram);
  EXPECT_EQ(state.m_scannerIndex, 0);
  EXPECT_EQ(state.m_currentItem.load(), 0);
  EXPECT_EQ(state.m_serialNumber, "");
  EXPECT_EQ(state.GetErrors(), Errors{0});
  EXPECT_FALSE(state.IsCancelRequested());
  // These start unlike the expected defaults, so that the values compared have to come from the
  // getters.
  bool pending = true, answer = true;
  int32_t value = -1;
  std::string text = "?";
  state.GetQuestion(pending, value);
  EXPECT_FALSE(pending);
  EXPECT_EQ(value, 0);
  state.GetRetryQuestion(pending, answer, value);
  EXPECT_FALSE(pending);
  EXPECT_FALSE(answer);
  EXPECT_EQ(value, 0);
  state.GetTextQuestion(pending, answer, text);
  EXPECT_FALSE(pending);
  EXPECT_FALSE(answer);
  EXPECT_EQ(text, "");
}

TEST(SharedResource, LoadTaskListReplacesTheListFromTheNamedSection) {
  plat::testing::TempRoot root;
  const std::string program = root.sub("program.ini");
  // Binary mode keeps the \r\n as written. The stream is a temporary, closed at the end of this
  // statement, so the file is complete before it is loaded.
  std::ofstream(program, std::ios::binary)
      << "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\n"
      << "[Tasks]\r\nTaskCheckFocus=2\r\n[Service]\r\nTaskCalibrateBasic=1\r\n"
      << "[CheckFocus]\r\nLimitCamera=0\r\nLimitStitchArea=0\r\nLimitMtf=0\r\n";
  CFidelloWorkerSharedResource state;
  state.m_setup.ProgramFile = program;
  EXPECT_EQ(state.LoadTaskList("Tasks"), 0u);
  // Both lists begin with 1, which no section names; TaskCheckFocus=2 then gives 13 twice. If the
  // second load appended, the list would have five entries, not {1, 4}.
  EXPECT_EQ(state.m_taskNumbers, (std::vector<int32_t>{1, 13, 13}));
  EXPECT_EQ(state.m_taskList.Size(), 3u);
  EXPECT_EQ(state.LoadTaskList("Service"), 0u);
  EXPECT_EQ(state.m_taskNumbers, (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(state.m_taskList.Size(), 2u);
}

TEST(SharedResource, InitializeSharedResource) {
  CFidelloWorkerSharedResource state;
  state.SetError(6);
  state.SetCancel(true);
  state.m_currentItem = 5;
  InitializeSharedResource(&state);
  // Already set here, before any thread is started.
  EXPECT_TRUE(state.m_running);
  EXPECT_FALSE(state.IsCancelRequested());
  EXPECT_EQ(state.GetErrors(), Errors{0});
  EXPECT_EQ(state.m_currentItem.load(), 0);
}

// The runner's side of a question: ask, then look every 100 ms until the
// other side has answered (bounded: a test must end).
template <typename Answered>
bool AskAndWait(Answered answered) {
  // 100000 looks at 100 ms each come to 10000 s of sleep at the most.
  for (int i = 0; i < 100000; ++i) {
    if (answered())
      return true;
    plat::SleepMs(100);
  }
  return false;
}

// The worker thread's side: look until the question is there.
template <typename Pending>
bool WaitForQuestion(Pending pending) {
  // Real time, not the platform clock that the test replaces, so the 20 s limit holds whatever
  // that clock does.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pending()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(SharedResource, QuestionHandshakesBetweenTwoThreads) {
  plat::ScopedManualClock clock;
  CFidelloWorkerSharedResource state;
  std::atomic<bool> sheetDone{false}, retryAnswer{false};
  // Needs no atomic: only the runner writes it, and the test reads it after join().
  std::string textAnswer;
  std::thread runner([&] {
    state.SetQuestion(true, 4);
    sheetDone = AskAndWait([&] {
      bool pending = true;
      int32_t kind = 0;
      state.GetQuestion(pending, kind);
      return !pending;
    });
    state.SetRetryQuestion(true, false, 77);
    AskAndWait([&] {
      bool pending = true, answer = false;
      int32_t id = 0;
      state.GetRetryQuestion(pending, answer, id);
      retryAnswer = answer;
      return !pending;
    });
    state.SetTextQuestion(true, false, "IT8 reference?");
    AskAndWait([&] {
      bool pending = true, answered = false;
      std::string text;
      state.GetTextQuestion(pending, answered, text);
      // One text slot carries the question out and the answer back, so the text counts as an
      // answer only when the answered flag is set.
      textAnswer = answered ? text : "";
      return !pending;
    });
  });

  bool pending = false, answer = false;
  int32_t value = 0;
  std::string text;
  ASSERT_TRUE(WaitForQuestion([&] {
    state.GetQuestion(pending, value);
    return pending;
  }));
  EXPECT_EQ(value, 4);
  // Clearing the pending flag ends the runner's wait; the kind goes back unchanged.
  state.SetQuestion(false, value);
  ASSERT_TRUE(WaitForQuestion([&] {
    state.GetRetryQuestion(pending, answer, value);
    return pending;
  }));
  EXPECT_EQ(value, 77);
  state.SetRetryQuestion(false, true, value);
  ASSERT_TRUE(WaitForQuestion([&] {
    state.GetTextQuestion(pending, answer, text);
    return pending;
  }));
  EXPECT_EQ(text, "IT8 reference?");
  state.SetTextQuestion(false, true, "C:/it8.txt");
  runner.join();
  EXPECT_TRUE(sheetDone);
  EXPECT_TRUE(retryAnswer);
  EXPECT_EQ(textAnswer, "C:/it8.txt");
}

std::atomic<int> g_bodyRuns{0};
std::atomic<bool> g_release{false};

void StandInRunner(CFidelloWorkerSharedResource& state) {
  ++g_bodyRuns;
  // Holds the run open until the test lets it go, so that the running state can be checked without
  // a race.
  while (!g_release)
    std::this_thread::yield();
  state.AddError(12);
}

TEST(SharedResource, RunWorkerAsyncRunsTheBodyOnAThreadThatIsJoined) {
  RunnerBody previous = SetRunnerBody(&StandInRunner);
  g_bodyRuns = 0;
  g_release = false;
  {
    CFidelloWorkerSharedResource state;
    InitializeSharedResource(&state);
    RunWorkerAsync(&state);
    // Returns at once, the run still going.
    EXPECT_TRUE(state.m_running);
    // Stays true, so the second run below passes straight through the wait.
    g_release = true;
    state.JoinRunner();
    EXPECT_FALSE(state.m_running);
    EXPECT_EQ(state.GetErrors(), Errors{12});
    // A second run on the same state.
    InitializeSharedResource(&state);
    RunWorkerAsync(&state);
    // Left to the destructor to join.
  }
  // Read after the block, when the destructor has joined the second run.
  EXPECT_EQ(g_bodyRuns.load(), 2);
  SetRunnerBody(previous);
}

TEST(SharedResource, WithoutARunnerTheRunIsRefused) {
  RunnerBody previous = SetRunnerBody(nullptr);
  CFidelloWorkerSharedResource state;
  InitializeSharedResource(&state);
  RunWorkerAsync(&state);
  // Must return also when no runner body was there to run.
  state.JoinRunner();
  EXPECT_FALSE(state.m_running);
  EXPECT_EQ(state.GetError(), static_cast<QlnResult>(-1));
  SetRunnerBody(previous);
}

}  // namespace
}  // namespace qln::worker
