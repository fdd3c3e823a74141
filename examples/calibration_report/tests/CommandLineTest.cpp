// The program's command line: every fault ends with status 2 and says what
// was wrong before anything is scanned or read.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The default status of -1 stays when the pipe can't be opened. No exit status equals it, so such
// a run fails the checks for 2 and for 0.
struct ProgramRun {
  int status = -1;
  std::string output;  // standard output and error
};

// The arguments go unquoted into a shell command, so the shell splits them at spaces and would
// interpret its special characters. The redirection lets one pipe carry both streams.
ProgramRun RunProgram(const std::string& args) {
  ProgramRun r;
  const std::string command = std::string(QLN_CALIBRATION_REPORT) + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return r;
  std::array<char, 4096> buffer{};
  // A count of 0 means end of output or a read error. The length is passed because the buffer has
  // no terminating null. Reading to the end before pclose keeps the program from blocking on a
  // full pipe.
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    r.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // pclose returns a wait status, not an exit code, so it has to be unpacked; death by a signal
  // gives -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(CalibrationReportCommandLine, FaultsAreRefusedWithStatusTwoAndTheReason) {
  // The trailing space lets cases append options directly. Seed and label are left out so that
  // each case can omit or spoil them.
  const std::string measure =
      "measure --scanner-name X --control /nonexistent/socket --optics cis-current --out /nonexistent/out ";
  // The text only has to occur somewhere in the output. The seed 18446744073709551616 is 2^64, one
  // more than 64 unsigned bits can hold.
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"", "Usage: qln-calibration-report"},
      {"--out /tmp", "no command"},
      {"scan --out /tmp", "unknown command \"scan\""},
      {"measure compare", "one command only"},
      {"measure --out /tmp", "measure needs --scanner-name"},
      {measure + "--label before", "measure needs --optics-seed"},
      {measure + "--optics-seed 1 --label during", "--label is before or after"},
      {measure + "--optics-seed -1 --label before", "--optics-seed takes a number"},
      {measure + "--optics-seed 18446744073709551616 --label before", "--optics-seed takes a number"},
      {measure + "--optics-seed 1x --label before", "--optics-seed takes a number"},
      {measure + "--optics-seed 1 --label before --dpi 10", "--dpi takes 50 to 1200"},
      {measure + "--optics-seed 1 --label before --dpi 300dpi", "--dpi takes 50 to 1200"},
      {"measure --scanner-name X --control /nonexistent/socket --optics no-such --optics-seed 1 --out /tmp "
       "--label after",
       "unknown optical preset \"no-such\""},
      {"compare", "compare needs --out"},
      {"compare --out /nonexistent/folder", "no measurement file /nonexistent/folder/before.ini"},
      {"--frobnicate", "frobnicate"},
  };
  // EXPECT checks let the remaining cases run after a failure, and the trace names the arguments
  // that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = RunProgram(c.args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  // Asking for help is not a fault, so it ends with 0.
  const ProgramRun help = RunProgram("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("measure --scanner-name NAME"), std::string::npos) << help.output;
}

}  // namespace
