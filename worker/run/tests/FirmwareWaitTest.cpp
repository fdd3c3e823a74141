#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "run/FidelloWorker.h"

namespace qln::worker {
namespace {

constexpr uint64_t kNever = ~0ull;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A manual clock that lets the download program end when the waits have
// reached a given time: the program waits on a fifo for its turn, and the
// clock does not move on until it has ended.
class PacedClock final : public plat::ManualClock {
 public:
  PacedClock(std::string fifo, std::string pidFile, uint64_t releaseAfterMs)
      : m_fifo(std::move(fifo)), m_pidFile(std::move(pidFile)), m_release(releaseAfterMs), m_start(NowMs()) {}
  void SleepMs(uint32_t ms) override {
    // Whatever happens later, the program has started running first.
    WaitForPid();
    Advance(ms);
    if (!m_released && m_release != kNever && NowMs() - m_start >= m_release) {
      m_released = true;
      Release();
    }
  }
  pid_t ProgramPid() const { return m_pid; }

 private:
  void WaitForPid() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_pid <= 0 && std::chrono::steady_clock::now() < until) {
      const std::string text = ReadAll(m_pidFile);
      if (!text.empty() && text.back() == '\n')
        m_pid = std::stoi(text);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void Release() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both ends held: the line stays in the fifo until the program reads it.
    const int fd = ::open(m_fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    while (std::chrono::steady_clock::now() < until) {
      std::string stat = ReadAll("/proc/" + std::to_string(m_pid) + "/stat");
      const size_t paren = stat.rfind(") ");
      if (stat.empty() || (paren != std::string::npos && stat[paren + 2] == 'Z'))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fd);
  }

  std::string m_fifo;
  std::string m_pidFile;
  uint64_t m_release;
  uint64_t m_start;
  bool m_released = false;
  pid_t m_pid = 0;
};

struct FirmwareCase {
  const char* name;
  uint64_t endAfterMs;  // kNever: runs until stopped
  const char* ending;   // shell command that ends it
  bool success;
  bool earlyLine;
  bool timeOutLine;
};

class FirmwareWaitTest : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(FirmwareWaitTest, Judgement) {
  const FirmwareCase& c = GetParam();
  plat::testing::TempRoot root;
  const std::string fifo = root.sub("turn");
  const std::string pidFile = root.sub("pid");
  const std::string program = root.sub("FWDownload");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    std::ofstream script(program);
    script << "#!/bin/sh\necho $$ > \"$2\"\nread line < \"$1\"\n" << c.ending << "\n";
  }
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
  const std::string log = root.sub("run.log");
  SetLogFile(log);
  CCancel::Reset();

  PacedClock clock(fifo, pidFile, c.endAfterMs);
  plat::Clock* previous = plat::SetClock(&clock);
  CFidelloWorker run(nullptr);
  const uint64_t start = clock.NowMs();
  const bool ok = run.RunFirmwareProgram(program, "\"" + fifo + "\" " + pidFile);
  const uint64_t waited = clock.NowMs() - start;
  plat::SetClock(previous);
  TheLog().Flush();
  const std::string text = ReadAll(log);
  SetLogFile("");

  EXPECT_EQ(ok, c.success);
  EXPECT_EQ(text.find("Firmware Download has exited (not failed) with exit code ... probably not a healthy "
                      "scenario = 0") != std::string::npos,
            c.earlyLine)
      << text;
  EXPECT_EQ(text.find("Firmware Download did not succeed within 10 minutes, but instead timed out") !=
                std::string::npos,
            c.timeOutLine)
      << text;
  if (c.endAfterMs == kNever) {
    EXPECT_GE(waited, kFirmwareEarlyEndMs + kFirmwareDownloadMs);
    // Stopped: its process is gone.
    const std::string pid = ReadAll(pidFile);
    ASSERT_FALSE(pid.empty());
    EXPECT_NE(::kill(std::stoi(pid), 0), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FirmwareWaitTest,
    ::testing::Values(FirmwareCase{"ExitsAtOnce", 0, "exit 0", true, true, false},
                      FirmwareCase{"ExitsAtOnceFailing", 0, "exit 2", false, false, false},
                      FirmwareCase{"ExitsAfter6s", 6000, "exit 0", true, false, false},
                      FirmwareCase{"Exits3After6s", 6000, "exit 3", false, false, false},
                      FirmwareCase{"KilledAfter6s", 6000, "kill -9 $$", false, false, false},
                      FirmwareCase{"RunsPast10Minutes", kNever, "exit 0", false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareWait, ProgramThatCannotStartFails) {
  plat::testing::TempRoot root;
  plat::ScopedManualClock clock;
  CFidelloWorker run(nullptr);
  EXPECT_FALSE(run.RunFirmwareProgram(root.sub("missing"), ""));
}

TEST(FirmwareWait, CancelStopsTheProgram) {
  plat::testing::TempRoot root;
  plat::ScopedManualClock clock;
  CCancel::Reset();
  CCancel::RequestCancel();
  CFidelloWorker run(nullptr);
  EXPECT_FALSE(run.RunFirmwareProgram("sleep", "600"));
  CCancel::Reset();
}

// A manual clock that asks for the cancel once the download's tool runs.
class CancelWhenStartedClock final : public plat::ManualClock {
 public:
  explicit CancelWhenStartedClock(std::string pidFile) : m_pidFile(std::move(pidFile)) {}
  void SleepMs(uint32_t ms) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!m_cancelled && ReadAll(m_pidFile).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!m_cancelled) {
      m_cancelled = true;
      CCancel::RequestCancel();
    }
    Advance(ms);
  }

 private:
  std::string m_pidFile;
  bool m_cancelled = false;
};

// A download script that hands the work to a tool in the background: the
// cancel stops the tool with the script, before it writes to the scanner.
TEST(FirmwareWait, CancelStopsTheToolTheScriptStarted) {
  plat::testing::TempRoot root;
  const std::string program = root.sub("FWDownload");
  const std::string pids = root.sub("pids");
  const std::string marker = root.sub("written");
  {
    std::ofstream script(program);
    script << "#!/bin/sh\n(sleep 5; : > \"$2\") &\necho $$ $! > \"$1\"\nwait\n";
  }
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
  // The orphans of the script come to this process and are reaped by the
  // stop: an init that does not reap would leave zombies in the group.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  CCancel::Reset();
  CancelWhenStartedClock clock(pids);
  plat::Clock* previous = plat::SetClock(&clock);
  CFidelloWorker run(nullptr);
  const bool ok = run.RunFirmwareProgram(program, pids + " " + marker);
  plat::SetClock(previous);
  CCancel::Reset();
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);

  EXPECT_FALSE(ok);
  std::istringstream started(ReadAll(pids));
  pid_t script = 0;
  pid_t tool = 0;
  started >> script >> tool;
  ASSERT_GT(script, 0);
  ASSERT_GT(tool, 0);
  errno = 0;
  EXPECT_EQ(::kill(tool, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  errno = 0;
  EXPECT_EQ(::kill(-script, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace qln::worker
