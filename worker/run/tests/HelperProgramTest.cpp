// Helper programs run with their standard output read through a pipe: the
// output in the log, the exit code, the failures and the cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "run/HelperProgram.h"

namespace qln::worker {
namespace {

// Gives each test a log file of its own under a temporary root and a cleared cancel flag, so a
// search of the log finds only what that test wrote.
class HelperProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CCancel::Reset();
    m_log = m_root.sub("run.log");
    SetLogFile(m_log);
  }
  void TearDown() override {
    // The log file, the program folder and the cancel flag are reached through free and static
    // functions, not through this object, so a setting left behind would carry over into the next
    // test. The log is let go here, before m_root is destroyed with the fixture.
    SetLogFile("");
    SetProgramFolderForTesting("");
    CCancel::Reset();
  }
  std::string LogText() {
    // Flushed first, since lines still held by the logger would be missing from the file. Binary
    // mode hands over the \r\n pairs as written, which the expected strings spell out.
    TheLog().Flush();
    std::ifstream in(m_log, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  plat::testing::TempRoot m_root;
  std::string m_log;
};

struct ProcessCase {
  const char* name;
  std::string command;
  bool allowNonZeroExit;
  QlnResult result;
  std::string logged;  // the output and the exit code line, as logged
};

// GoogleTest finds this overload by the argument's namespace and shows the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const ProcessCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class RunProcessTest : public HelperProgramTest, public ::testing::WithParamInterface<ProcessCase> {};

TEST_P(RunProcessTest, LogsTheOutputAndTheExitCode) {
  const ProcessCase& c = GetParam();
  EXPECT_EQ(CTaskFinalizeFidello::RunProcess(c.command, TheLog(), c.allowNonZeroExit), c.result);
  const std::string log = LogText();
  // One search covers the heading, the command, the output and the exit code line, so text slipped
  // in between them fails the test too.
  EXPECT_NE(log.find("CTaskFinalizeFidello::RunProcess\r\n> " + c.command + "\r\n" + c.logged), std::string::npos)
      << log;
}

// The same exit code 3 gives ToQlnResult(1018) when a non-zero exit is not allowed and plain 3
// when it is. A child ended by a signal counts as exit code -1, which is 0xFFFFFFFF as an unsigned
// result.
INSTANTIATE_TEST_SUITE_P(
    Programs, RunProcessTest,
    ::testing::Values(
        ProcessCase{"SilentChildGivesTwoLineBreaks", "sh -c true", false, 0,
                    "\r\n\r\nProcess exit code: 0 (0x0)\r\n"},
        ProcessCase{"QuotesGroupAndStandardErrorIsNotRead", "sh -c \"echo 'a  b'; echo hidden >&2\"", false, 0,
                    "\r\na  b\r\n\r\nProcess exit code: 0 (0x0)\r\n"},
        ProcessCase{"NonZeroExitIsAnError", "sh -c \"echo no; exit 3\"", false, ToQlnResult(1018),
                    "\r\nno\r\n\r\nProcess exit code: 3 (0x3)\r\n"},
        ProcessCase{"NonZeroExitAllowedIsTheResult", "sh -c \"exit 3\"", true, 3,
                    "\r\n\r\nProcess exit code: 3 (0x3)\r\n"},
        ProcessCase{"SignalEndsWithMinusOne", "sh -c \"kill -9 $$\"", true, 0xFFFFFFFFu,
                    "\r\n\r\nProcess exit code: -1 (0xFFFFFFFF)\r\n"},
        ProcessCase{"SignalIsAnErrorWhenNotAllowed", "sh -c \"kill -9 $$\"", false, ToQlnResult(1018),
                    "\r\n\r\nProcess exit code: -1 (0xFFFFFFFF)\r\n"}));

TEST_F(HelperProgramTest, LongOutputArrivesWholeAndInOrder) {
  // Far more than the pipe holds: read before the wait, or both would stall.
  EXPECT_EQ(CTaskFinalizeFidello::RunProcess("seq 1 40000", TheLog(), false), 0u);
  std::string expected = "\r\n";
  // The numbers 1 to 40000 with a line feed each come to 228,894 bytes, and each line feed is
  // expected as \r\n in the log.
  for (int i = 1; i <= 40000; ++i)
    expected += std::to_string(i) + "\r\n";
  expected += "\r\nProcess exit code: 0 (0x0)\r\n";
  const std::string log = LogText();
  EXPECT_NE(log.find("> seq 1 40000\r\n" + expected), std::string::npos);
}

TEST_F(HelperProgramTest, MissingFolioputCannotBeStarted) {
  // The folder bin is never created under the root, so the start fails with ENOENT, which is the
  // 0x2 in the logged line.
  SetProgramFolderForTesting(m_root.sub("bin"));
  EXPECT_EQ(GetFolioputPath(), m_root.sub("bin") + "/Folioput");
  const std::string command = "\"" + GetFolioputPath() + "\" \"" + m_root.sub("program.ini") + "\" Check 12345";
  // Allowing a non-zero exit does not cover a failed start: that still gives an error, with 1017
  // instead of 1018.
  EXPECT_EQ(CTaskFinalizeFidello::RunProcess(command, TheLog(), true), ToQlnResult(1017));
  const std::string log = LogText();
  EXPECT_NE(log.find("Failed to create process. Last Error: 0x2\r\nError message: No such file or directory\r\n"),
            std::string::npos)
      << log;
}

TEST_F(HelperProgramTest, FolioputBesideTheProgramGetsItsArguments) {
  SetProgramFolderForTesting(m_root.path());
  const std::string folioput = GetFolioputPath();
  // The temporary stream closes at the end of the statement. A script still open for writing could
  // not be executed.
  std::ofstream(folioput) << "#!/bin/sh\necho \"$1|$2|$3\"\nexit 5\n";
  std::filesystem::permissions(folioput, std::filesystem::perms::owner_all);
  // The blank in "/my programs/p.ini" shows whether the quotes hold an argument together; the bars
  // echoed by the script mark where each argument ends.
  const std::string command = "\"" + folioput + "\" \"/my programs/p.ini\" IncFail SHEET-1";
  EXPECT_EQ(CTaskFinalizeFidello::RunProcess(command, TheLog(), true), 5u);
  EXPECT_NE(LogText().find("\r\n/my programs/p.ini|IncFail|SHEET-1\r\n\r\nProcess exit code: 5 (0x5)"),
            std::string::npos);
}

TEST_F(HelperProgramTest, CancelEndsTheWaitAndStopsTheProgram) {
  // The shell hands over to the sleeper, so the program stopped is the one
  // that sleeps: no orphan outlives the test.
  for (const char* command : {"sleep 60", "sh -c \"exec >&-; exec sleep 60\""}) {
    // The first command keeps its output open, so the cancel arrives while output is still
    // awaited. The second closes it before sleeping, so the pipe ends early and the cancel has to
    // end the wait for the exit.
    SCOPED_TRACE(command);
    // Clears the request of the previous round, which would otherwise cancel the second command
    // from the start.
    CCancel::Reset();
    std::thread canceller([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      CCancel::RequestCancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CTaskFinalizeFidello::RunProcess(command, TheLog(), true), ToQlnResult(120));
    canceller.join();
    // Half of the 60 seconds slept: staying below it shows that the cancel, sent after 200 ms,
    // ended the wait and not the program's own exit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
  EXPECT_NE(LogText().find("RunProcess. The program was stopped on a cancel request."), std::string::npos);
}

}  // namespace
}  // namespace qln::worker
