#include "run/RunFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 2024-03-05 14:07:09 UTC.
constexpr std::time_t kWhen = 1709647629;

class RunFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_state.m_setup.ApplicationName = "Fidello";
    m_state.m_setup.LogPath = m_root.sub("logs");
    m_run.m_unitLogFolder = m_root.sub("logs/SN1/");
  }
  void TearDown() override { SetLogFile(""); }

  plat::testing::TempRoot m_root;
  CFidelloWorkerSharedResource m_state;
  CFidelloWorker m_run{&m_state};
};

TEST_F(RunFilesTest, TimeStampedResultIniAndFinalLogShareThePrefix) {
  m_state.m_setup.UseResultIni = true;
  ASSERT_EQ(PrepareLogFile(m_run), 0u);
  const std::string first = m_root.sub("logs/Fidello.log");
  EXPECT_EQ(m_run.m_logPath, first);
  Log_Msg("a line of the run");
  ASSERT_TRUE(PrepareResultIni(m_run, kWhen));
  EXPECT_EQ(m_run.m_timeStampPrefix, "2024-03-05_14.07.09_");
  EXPECT_EQ(m_state.m_resultIniName, "2024-03-05_14.07.09_Fidello.ini");
  EXPECT_TRUE(fs::exists(m_root.sub("logs/SN1/2024-03-05_14.07.09_Fidello.ini")));
  ASSERT_TRUE(MoveLogToResultFolder(m_run));
  const std::string final = m_root.sub("logs/SN1/2024-03-05_14.07.09_Fidello.log");
  EXPECT_EQ(m_run.m_logPath, final);
  EXPECT_FALSE(fs::exists(first));
  Log_Msg("after the move");
  TheLog().Flush();
  const std::string log = ReadAll(final);
  EXPECT_NE(log.find("Fidello"), std::string::npos);
  EXPECT_NE(log.find("a line of the run"), std::string::npos);
  EXPECT_NE(log.find("after the move"), std::string::npos);
  EXPECT_STREQ(CCaption::GetGlobalLogFilePointer(), final.c_str());
  EXPECT_EQ(m_run.m_expectedHeightsPath, environment::GetSuiteTempFolder() + "Fidello_Length.ini");
  // The scanner wrapper keeps the temporary folder for the tasks.
  EXPECT_EQ(m_run.m_scanner.m_TempFolder, environment::GetSuiteTempFolder());
}

TEST_F(RunFilesTest, FixedPrefixStartsEveryRunWithAnEmptyFile) {
  m_state.m_setup.UseResultIni = false;
  ASSERT_EQ(PrepareLogFile(m_run), 0u);
  ASSERT_TRUE(PrepareResultIni(m_run, kWhen));
  const std::string path = m_root.sub("logs/SN1/8888-88-88_88.88.88_Fidello.ini");
  EXPECT_EQ(m_state.m_resultIniName, "8888-88-88_88.88.88_Fidello.ini");
  EXPECT_TRUE(m_run.m_resultIni.WriteShort("Task1", "Short", -5));
  EXPECT_NE(ReadAll(path).find("Short = -5"), std::string::npos) << ReadAll(path);

  CFidelloWorker second(&m_state);
  second.m_unitLogFolder = m_run.m_unitLogFolder;
  ASSERT_EQ(PrepareLogFile(second), 0u);
  ASSERT_TRUE(PrepareResultIni(second, kWhen + 3600));
  EXPECT_EQ(second.m_resultIni.Path(), path);
  EXPECT_EQ(ReadAll(path), "");
}

// Two runs within one second: the second run's result ini and final log
// take the next free second, and the first run's files stay as it left them.
TEST_F(RunFilesTest, ARunInTheSameSecondAsTheOneBeforeTakesTheNextFreeTimeStamp) {
  m_state.m_setup.UseResultIni = true;
  ASSERT_EQ(PrepareLogFile(m_run), 0u);
  Log_Msg("the first run");
  ASSERT_TRUE(PrepareResultIni(m_run, kWhen));
  ASSERT_TRUE(MoveLogToResultFolder(m_run));
  ASSERT_TRUE(m_run.m_resultIni.WriteInt("Task1", "First", 1));
  TheLog().Flush();
  const std::string firstIni = m_root.sub("logs/SN1/2024-03-05_14.07.09_Fidello.ini");
  const std::string firstLog = m_root.sub("logs/SN1/2024-03-05_14.07.09_Fidello.log");
  const std::string iniBefore = ReadAll(firstIni);
  const std::string logBefore = ReadAll(firstLog);
  // The next second holds a final log only (its run's result ini is gone).
  std::ofstream(m_root.sub("logs/SN1/2024-03-05_14.07.10_Fidello.log")) << "another run";

  CFidelloWorker second(&m_state);
  second.m_unitLogFolder = m_run.m_unitLogFolder;
  ASSERT_EQ(PrepareLogFile(second), 0u);
  Log_Msg("the second run");
  ASSERT_TRUE(PrepareResultIni(second, kWhen));
  EXPECT_EQ(second.m_timeStampPrefix, "2024-03-05_14.07.11_");
  EXPECT_EQ(m_state.m_resultIniName, "2024-03-05_14.07.11_Fidello.ini");
  EXPECT_EQ(second.m_resultIni.Path(), m_root.sub("logs/SN1/2024-03-05_14.07.11_Fidello.ini"));
  ASSERT_TRUE(MoveLogToResultFolder(second));
  EXPECT_EQ(second.m_logPath, m_root.sub("logs/SN1/2024-03-05_14.07.11_Fidello.log"));
  ASSERT_TRUE(second.m_resultIni.WriteInt("Task1", "Second", 2));
  TheLog().Flush();
  EXPECT_EQ(ReadAll(firstIni), iniBefore);
  EXPECT_EQ(ReadAll(firstLog), logBefore);
  EXPECT_EQ(ReadAll(m_root.sub("logs/SN1/2024-03-05_14.07.10_Fidello.log")), "another run");
  EXPECT_NE(ReadAll(second.m_logPath).find("the second run"), std::string::npos);
}

// The process clock of a second run in a process of its own: its first wait
// for the log is told to the test through a pipe; with `cancelOnWait` the
// run is cancelled there instead of waiting on.
class WaitReportingClock : public plat::Clock {
 public:
  WaitReportingClock(int reportFd, CFidelloWorkerSharedResource& state, bool cancelOnWait)
      : m_fd(reportFd), m_state(state), m_cancel(cancelOnWait) {}
  uint64_t NowMs() override { return m_now += 1; }
  void SleepMs(uint32_t ms) override {
    if (m_fd >= 0) {
      (void)!::write(m_fd, "w", 1);
      ::close(m_fd);
      m_fd = -1;
    }
    if (m_cancel)
      m_state.SetCancel(true);
    m_now += ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

 private:
  int m_fd;
  CFidelloWorkerSharedResource& m_state;
  bool m_cancel;
  uint64_t m_now = 1000;
};

// Two runs of one program on two scanners, each in its process: the second
// run's log must not replace the first run's while that one writes it.
// Starts the second run's PrepareLogFile in a child and returns once it
// waits for the log or has ended (true when it waits).
bool StartSecondRun(CFidelloWorkerSharedResource& state, const std::string& unitFolder, bool cancelOnWait,
                    pid_t& pid) {
  int report[2];
  if (::pipe(report) != 0)
    return false;
  pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    log_InitDisable();  // the first run's file stays held by the first run
    WaitReportingClock clock(report[1], state, cancelOnWait);
    plat::SetClock(&clock);
    CFidelloWorker second(&state);
    second.m_unitLogFolder = unitFolder;
    if (PrepareLogFile(second) != 0)
      ::_exit(2);
    Log_Msg("a line of the second run");
    TheLog().Flush();
    ::_exit(second.m_logPath.empty() ? 3 : 0);
  }
  ::close(report[1]);
  char c = 0;
  const bool waits = ::read(report[0], &c, 1) == 1;
  ::close(report[0]);
  return waits;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

TEST_F(RunFilesTest, ASecondRunWaitsUntilTheFirstRunsLogIsFiled) {
  m_state.m_setup.UseResultIni = true;
  ASSERT_EQ(PrepareLogFile(m_run), 0u);
  const std::string first = m_run.m_logPath;
  Log_Msg("first run, line 1");
  pid_t pid = -1;
  EXPECT_TRUE(StartSecondRun(m_state, m_root.sub("logs/SN2/"), false, pid));
  ASSERT_GT(pid, 0);
  Log_Msg("first run, line 2");
  ASSERT_TRUE(PrepareResultIni(m_run, kWhen));
  ASSERT_TRUE(MoveLogToResultFolder(m_run));
  Log_Msg("first run, line 3");
  TheLog().Flush();
  EXPECT_EQ(ExitCode(pid), 0);

  const std::string filed = ReadAll(m_root.sub("logs/SN1/2024-03-05_14.07.09_Fidello.log"));
  for (const char* line : {"Fidello", "first run, line 1", "first run, line 2", "first run, line 3"})
    EXPECT_NE(filed.find(line), std::string::npos) << line << " missing in:\n" << filed;
  EXPECT_EQ(filed.find("second run"), std::string::npos) << filed;
  const std::string second = ReadAll(first);
  EXPECT_NE(second.find("a line of the second run"), std::string::npos) << second;
  EXPECT_EQ(second.find("first run"), std::string::npos) << second;
}

TEST_F(RunFilesTest, ACancelEndsTheWaitAndLeavesTheOtherRunsLogAlone) {
  ASSERT_EQ(PrepareLogFile(m_run), 0u);
  Log_Msg("first run, line 1");
  pid_t pid = -1;
  EXPECT_TRUE(StartSecondRun(m_state, m_root.sub("logs/SN2/"), true, pid));
  ASSERT_GT(pid, 0);
  // The cancelled run has no log of its own and logged nothing.
  EXPECT_EQ(ExitCode(pid), 3);
  Log_Msg("first run, line 2");
  TheLog().Flush();
  const std::string log = ReadAll(m_run.m_logPath);
  EXPECT_NE(log.find("first run, line 1"), std::string::npos) << log;
  EXPECT_NE(log.find("first run, line 2"), std::string::npos) << log;
  EXPECT_EQ(log.find("second run"), std::string::npos) << log;
}

TEST_F(RunFilesTest, ALinkInTheFirstLogsPlaceIsRemovedNeverFollowed) {
  fs::create_directories(m_root.sub("logs"));
  const std::string elsewhere = m_root.sub("elsewhere.txt");
  std::ofstream(elsewhere) << "someone else's file";
  fs::create_symlink(elsewhere, m_root.sub("logs/Fidello.log"));
  ASSERT_EQ(PrepareLogFile(m_run), 0u);
  Log_Msg("a line of the run");
  TheLog().Flush();
  EXPECT_FALSE(fs::is_symlink(m_root.sub("logs/Fidello.log")));
  EXPECT_NE(ReadAll(m_root.sub("logs/Fidello.log")).find("a line of the run"), std::string::npos);
  EXPECT_EQ(ReadAll(elsewhere), "someone else's file");
  // A second run of this process takes the log it held itself, emptied.
  ASSERT_EQ(PrepareLogFile(m_run), 0u);
  TheLog().Flush();
  EXPECT_EQ(ReadAll(m_root.sub("logs/Fidello.log")).find("a line of the run"), std::string::npos);
}

TEST_F(RunFilesTest, TheFirstLogHasTheRightsOfItsFoldersKind) {
  // A folder shared by a group (set-group-id) gives the group its logs to
  // read and write, whatever the umask; another folder the owner alone.
  struct Case {
    bool shared;
    mode_t expected;
  };
  for (const Case c : {Case{true, 0660}, Case{false, 0600}}) {
    const std::string folder = m_root.sub(c.shared ? "shared-logs" : "own-logs");
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.shared ? 02770 : 0700), 0);
    m_state.m_setup.LogPath = folder;
    const mode_t old = ::umask(077);
    ASSERT_EQ(PrepareLogFile(m_run), 0u);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(m_run.m_logPath.c_str(), &st), 0) << m_run.m_logPath;
    EXPECT_EQ(st.st_mode & 07777, c.expected) << folder;
    SetLogFile("");
  }
}

TEST_F(RunFilesTest, ProgramInfoKeysInOrder) {
  ASSERT_EQ(PrepareLogFile(m_run), 0u);
  ASSERT_TRUE(PrepareResultIni(m_run, kWhen));
  m_state.m_setup.ResultDbType = "cvr2_eol";
  SelectResultDbStructure(m_run);
  ASSERT_NE(m_run.m_resultDb, nullptr);
  EXPECT_EQ(m_run.m_resultDb->GetType(), 1);
  m_run.m_resultDb->SetTextField(kDbIdStation, "ST7");
  m_run.m_resultDb->SetTextField(kDbIdProductionLine, "L2");
  WriteProgramInfo(m_run, kWhen);
  std::vector<std::string> keys;
  std::istringstream lines(ReadAll(m_run.m_resultIni.Path()));
  std::string line;
  bool inSection = false;
  std::string windows, time, station, ini;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inSection = line == "[ProgramInfo]";
      continue;
    }
    const size_t eq = line.find(" = ");
    if (!inSection || eq == std::string::npos)
      continue;
    const std::string key = line.substr(0, eq);
    keys.push_back(key);
    const std::string value = line.substr(eq + 3);
    if (key == "Windows version")
      windows = value;
    if (key == "CurrentTimeUTC")
      time = value;
    if (key == "Station")
      station = value;
    if (key == "ThisFile")
      ini = value;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Spanlar", "ThisFile", "Version", "Windows version", "CurrentTimeUTC",
                                            "Station", "ProductionLineNo"}));
  EXPECT_EQ(ini, m_run.m_resultIni.Path());
  EXPECT_EQ(time, "2024/03/05  14:07:09");
  EXPECT_EQ(station, "ST7");
  ASSERT_GT(windows.size(), 9u);
  EXPECT_EQ(windows.substr(windows.size() - 9), " (64 bit)");
  EXPECT_NE(windows.find('.'), std::string::npos);
}

TEST_F(RunFilesTest, UncreatableLogFolderIs938) {
  std::ofstream(m_root.sub("blocked")) << "a file";
  m_state.m_setup.LogPath = m_root.sub("blocked/logs");
  EXPECT_EQ(PrepareLogFile(m_run), ToQlnResult(938));
}

// A log folder of 300 000 separators (a program file's [Setup] LogPath) is
// refused as a folder that cannot be made, before any folder work.
TEST_F(RunFilesTest, ALogPathThatDoesNotFitIs938) {
  const std::string program = m_root.sub("program.ini");
  std::ofstream(program) << "[Setup]\r\nProductionLineNo = -1\r\nLogPath = " << std::string(300000, '/') << "\r\n";
  m_state.m_setup.SetProgramFile(program);
  ASSERT_EQ(m_state.m_setup.Read(), 0u);
  ASSERT_GE(m_state.m_setup.LogPath.size(), 300000u);
  EXPECT_EQ(PrepareLogFile(m_run), ToQlnResult(938));
}

TEST_F(RunFilesTest, NoTemporaryFolderIs803) {
  const std::string temp = environment::GetSuiteTempFolder();
  ASSERT_FALSE(temp.empty());
  const std::string folder = temp.substr(0, temp.size() - 1);
  fs::remove_all(folder);
  fs::create_directory(m_root.sub("elsewhere"));
  fs::create_directory_symlink(m_root.sub("elsewhere"), folder);
  EXPECT_EQ(PrepareLogFile(m_run), ToQlnResult(803));
  EXPECT_TRUE(fs::is_empty(m_root.sub("elsewhere")));
}

TEST_F(RunFilesTest, ApplicationNameCannotLeadElsewhere) {
  m_state.m_setup.ApplicationName = "../../escape";
  ASSERT_EQ(PrepareLogFile(m_run), 0u);
  EXPECT_EQ(fs::path(m_run.m_logPath).parent_path(), fs::path(m_root.sub("logs")));
}

}  // namespace
}  // namespace qln::worker
