// The example host of the worker library against the emulated network
// scanner: the host and the worker in a program folder of their own, a
// program of three tasks run twice, every callback read from the lines the
// host prints.
#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "child_output_lines.h"
#include "emulator/pipeline_model.h"
#include "emulator/scanner_emulator.h"
#include "planted_module.h"
#include "station_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSerial[] = "HST12345";
constexpr char kHostName[] = "QLNEMU-WORKERHOST";
constexpr uint64_t kHostEndMs = 300000;
// The scanner library's paper status "ready".
constexpr int kPaperReady = 0x30;

class WorkerHostExample : public ::testing::Test {
 protected:
  void SetUp() override {
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    auto& s = settings.scanners[0];
    s.hostName = kHostName;
    s.serial = kSerial;
    s.status.warmUpSeconds = 0;
    m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    ASSERT_EQ(m_emulator->Start(), 0);
    qlntest::WriteRemoteScannerFiles(m_root.root(), kHostName, m_emulator->CommandPort(0), kSerial);
    m_emulator->SetPaper(0, kPaperReady, 0);

    // The station's layout: the host with the worker beside it.
    m_folder = m_root.sub("program") + "/";
    workerhosttest::MakeStationFolder(m_folder, {{QLN_WORKER_HOST, "qln-worker-host"}}, QLN_WORKER_LIBRARIES);

    m_logs = m_root.sub("logs");
    // The initialisation, a restore of the run's calibration backup, and a
    // backup into the station's folder, where a file stands in the way of the
    // backup's folder: the third task fails in every run, its flow Stop.
    m_program = m_root.sub("Program.ini");
    std::ofstream(m_program, std::ios::binary)
        << "[Setup]\r\nApplicationName=HostExample\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
           "ErrorFlow=Stop\r\nLogPath="
        << m_logs
        << "\r\n[Tasks]\r\nTaskRestoreCalibration=1\r\nTaskBackupCalibration=1\r\n"
           "[InitializeScanner]\r\nEstimatedTime=30\r\n"
           "[RestoreCalibration]\r\nEstimatedTime=10\r\nSheet=none\r\n"
           "[BackupCalibration]\r\nLocation=2\r\nEstimatedTime=20\r\nSheet=none\r\n";
    fs::create_directories(m_logs);
    std::ofstream(m_logs + "/CalibrationBackup") << "not a folder";
  }

  void TearDown() override {
    if (m_emulator)
      m_emulator->Stop();
    ::unsetenv("QLN_LOWLEVEL_INI");
  }

  // Runs the host; its lines are kept in print order.
  int RunHost(const std::vector<std::string>& options) {
    // The scanner library's state stays mapped for the leak check at the
    // host's exit (the worker's binding unloads the library).
    std::vector<std::string> argv{m_folder + "qln-worker-host", "--program", m_program, "--log-folder", m_logs,
                                  "--keep-loaded", "libQlnLowLevel64.so"};
    argv.insert(argv.end(), options.begin(), options.end());
    return plat::testing::RunReadingLines(argv, kHostEndMs,
                                          [this](const std::string& text) { m_lines.push_back(text); });
  }

  // The lines of one run without its "run N: " prefix. A start the worker
  // refused because the run before was still leaving (its busy flag clears
  // just after the last callback) is no part of the run.
  std::vector<std::string> RunLines(int run) const {
    const std::string prefix = "run " + std::to_string(run) + ": ";
    std::vector<std::string> lines;
    for (const std::string& line : m_lines) {
      if (line.rfind(prefix, 0) != 0)
        continue;
      const std::string text = line.substr(prefix.size());
      if (text == "refused, started again") {
        const auto start = std::find(lines.rbegin(), lines.rend(), "Start_CSharp");
        lines.erase(start != lines.rend() ? std::prev(start.base()) : lines.begin(), lines.end());
        continue;
      }
      lines.push_back(text);
    }
    return lines;
  }
  std::string AllLines() const { return ::testing::PrintToString(m_lines); }

  qlntest::LibraryTestRoot m_root;
  std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
  std::string m_folder;
  std::string m_logs;
  std::string m_program;
  std::vector<std::string> m_lines;
};

TEST_F(WorkerHostExample, TwoRunsOfThreeTasksReportEveryCallbackInOrder) {
  ASSERT_EQ(RunHost({"--runs", "2"}), 0) << AllLines();
  ASSERT_FALSE(m_lines.empty());
  EXPECT_EQ(m_lines.back(), "done") << AllLines();

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const std::vector<std::string> lines = RunLines(run);
    ASSERT_FALSE(lines.empty()) << AllLines();
    // The start, the estimate of the three tasks, the warm scanner, the one
    // failed task as it happens, then the run's result and its end.
    EXPECT_EQ(lines.front(), "Start_CSharp") << AllLines();
    const auto at = [&](const std::string& text) {
      return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    const auto firstProgress = std::find_if(lines.begin(), lines.end(),
                                            [](const std::string& l) { return l.rfind("onProgress(", 0) == 0; });
    ASSERT_NE(firstProgress, lines.end()) << AllLines();
    EXPECT_EQ(*firstProgress, "onProgress(59)") << AllLines();
    EXPECT_LT(firstProgress - lines.begin(), at("onTaskError")) << AllLines();
    const auto result = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.rfind("onResult(", 0) == 0; });
    ASSERT_NE(result, lines.end()) << AllLines();
    const long resultAt = result - lines.begin();
    EXPECT_LT(at("onWarmUp(0)"), at("onTaskError")) << AllLines();
    EXPECT_LT(at("onTaskError"), resultAt) << AllLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], *result) << AllLines();
    EXPECT_EQ(lines[lines.size() - 2], "onProgress(0)") << AllLines();
    EXPECT_EQ(lines.back(), "ended") << AllLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "onTaskError"), 1) << AllLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("onResult(", 0) == 0; }),
              1)
        << AllLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "onProgress(0)"), 1) << AllLines();
    // The failure is the run's result, with its text.
    EXPECT_EQ(result->find("onResult(-1)"), std::string::npos) << *result;
    EXPECT_GT(result->size(), std::string("onResult(0) 0x00000000 ").size()) << *result;
    // Every progress report before the end counts down.
    int last = 1 << 30;
    for (const std::string& line : lines) {
      int value = 0;
      if (std::sscanf(line.c_str(), "onProgress(%d)", &value) == 1 && value != 0) {
        EXPECT_LE(value, last) << line;
        last = value;
      }
    }
  }
  // The first run has ended before the second starts, and the two failed
  // alike.
  const auto firstEnd = std::find(m_lines.begin(), m_lines.end(), "run 1: ended");
  const auto secondStart = std::find(m_lines.begin(), m_lines.end(), "run 2: Start_CSharp");
  EXPECT_LT(firstEnd, secondStart);
  const auto resultOf = [&](int run) {
    for (const std::string& line : RunLines(run))
      if (line.rfind("onResult(", 0) == 0)
        return line;
    return std::string();
  };
  EXPECT_EQ(resultOf(1), resultOf(2));
  // The second task ran in both runs: the result files name it.
  int restores = 0;
  for (const auto& entry : fs::recursive_directory_iterator(m_logs)) {
    if (entry.path().extension() != ".ini")
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    restores += text.find("TaskRestoreCalibration") != std::string::npos;
  }
  EXPECT_EQ(restores, 2) << AllLines();
}

TEST_F(WorkerHostExample, BadUsageAndAMissingWorkerEndWithTwo) {
  EXPECT_EQ(RunHost({"--runs", "0"}), 2);
  EXPECT_EQ(RunHost({"--question", "maybe"}), 2);
  fs::remove(m_folder + "libFidelloWorker.so");
  EXPECT_EQ(RunHost({}), 2);
  EXPECT_TRUE(m_lines.empty()) << AllLines();
}

// Runs `argv` through the shell from the folder `cwd` with the loader's
// search path set to it, standard error among the lines; the exit status.
int RunWithErrors(std::vector<std::string> argv, const std::string& cwd, std::vector<std::string>& lines) {
  std::vector<std::string> shell{"/bin/sh", "-c", "cd \"$1\" && shift && LD_LIBRARY_PATH=\"$PWD\" exec \"$@\" 2>&1",
                                 "sh", cwd};
  shell.insert(shell.end(), argv.begin(), argv.end());
  lines.clear();
  return plat::testing::RunReadingLines(shell, kHostEndMs, [&](const std::string& text) { lines.push_back(text); });
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The host loads a library only where nobody but root and the user can have
// put it: a worker planted in an open program folder, or beside a good one
// as a file others may write, is refused with the reason, and none of its
// code runs; a bare --worker name is taken in the program's folder only,
// never from the working folder or the loader's search path.
TEST_F(WorkerHostExample, APlantedWorkerIsRefusedAndABareNameStaysInTheProgramFolder) {
  plat::testing::CPlantedModule planted(m_root.sub("mark"));
  const std::string open = m_root.sub("open") + "/";
  fs::create_directories(open);
  fs::copy_file(QLN_WORKER_HOST, open + "qln-worker-host");
  fs::permissions(open + "qln-worker-host", fs::perms::owner_all);
  plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, open + "libFidelloWorker.so");
  ::chmod(open.c_str(), 0777);
  const std::string elsewhere = m_root.sub("elsewhere");
  plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, elsewhere + "/libElsewhere.so");
  plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, m_folder + "libLoose.so", 0666);
  std::vector<std::string> lines;

  EXPECT_EQ(RunWithErrors({open + "qln-worker-host", "--program", m_program}, elsewhere, lines), 2);
  EXPECT_TRUE(HasLine(lines, "qln-worker-host: " + open + "libFidelloWorker.so: its folder " + m_root.sub("open") +
                                 " is writable by others"))
      << ::testing::PrintToString(lines);

  const std::string host = m_folder + "qln-worker-host";
  EXPECT_EQ(RunWithErrors({host, "--program", m_program, "--worker", "libLoose.so"}, elsewhere, lines), 2);
  EXPECT_TRUE(HasLine(lines, "qln-worker-host: " + m_folder + "libLoose.so: is writable by others"))
      << ::testing::PrintToString(lines);
  EXPECT_EQ(RunWithErrors({host, "--program", m_program, "--worker", "libElsewhere.so"}, elsewhere, lines), 2);
  EXPECT_TRUE(HasLine(lines, "qln-worker-host: " + m_folder + "libElsewhere.so: does not exist"))
      << ::testing::PrintToString(lines);
  for (const char* relative : {"./libElsewhere.so", "elsewhere/libElsewhere.so"}) {
    EXPECT_EQ(RunWithErrors({host, "--program", m_program, "--worker", relative}, elsewhere, lines), 2) << relative;
    EXPECT_TRUE(HasLine(lines, std::string("qln-worker-host: ") + relative +
                                   ": a library is named by an absolute path or a file name of this program's folder"))
        << ::testing::PrintToString(lines);
  }
  EXPECT_EQ(RunWithErrors({host, "--program", m_program, "--keep-loaded", "libLoose.so"}, elsewhere, lines), 2);
  EXPECT_FALSE(planted.Ran());
}

// The scanner library of the installed programs that link it (the scanner
// lister and the page scanner) loads the pipeline library beside itself when
// a pipeline scanner opens:
// planted there as a file others may write, it is refused and none of its
// code runs; the same file with safe rights is loaded (its code runs), so the
// programs do reach the load.
TEST_F(WorkerHostExample, TheListerAndThePageScannerRefuseAPlantedPipelineLibrary) {
  qlnemu::EmulatorSettings settings;
  settings.address = "127.0.0.1";
  settings.discovery = false;
  settings.scanners[0].hostName = "QLNEMU-LISTER";
  settings.scanners[0].serial = "LST000000001";
  settings.scanners[0].pipelineScanner = true;
  settings.scanners[0].familyCode = qlnemu::kPipelineCisFamily;
  qlnemu::CScannerEmulator pipelineScanner(settings);
  ASSERT_EQ(pipelineScanner.Start(), 0);
  qlntest::WriteRemoteScannerFiles(m_root.root(), "QLNEMU-LISTER", pipelineScanner.CommandPort(0), "LST000000001");

  const std::string folder = m_root.sub("lister") + "/";
  fs::create_directories(folder);
  fs::copy_file(QLN_LIST_SCANNERS, folder + "qln-list-scanners");
  fs::permissions(folder + "qln-list-scanners", fs::perms::owner_all);
  // The scanner library as a file of this folder, so that it looks here.
  std::error_code ec;
  fs::create_hard_link(QLN_SCANNER_LIBRARY_FILE, folder + QLN_SCANNER_LIBRARY_SONAME, ec);
  if (ec)
    fs::copy_file(QLN_SCANNER_LIBRARY_FILE, folder + QLN_SCANNER_LIBRARY_SONAME);
  fs::create_symlink(QLN_IMAGEFILES_LIBRARY, folder + fs::path(QLN_IMAGEFILES_LIBRARY).filename().string());
  fs::copy_file(QLN_SCAN_PAGE, folder + "qln-scan-page");
  fs::permissions(folder + "qln-scan-page", fs::perms::owner_all);
  const std::string pipeline = folder + "libPipralLib.so";
  std::vector<std::string> lines;
  const std::vector<std::vector<std::string>> programs = {
      {folder + "qln-list-scanners"}, {folder + "qln-scan-page", "-r", "50", "-w", "1", "-l", "1", m_root.sub("page.pnm")}};
  for (const std::vector<std::string>& program : programs) {
    for (const mode_t mode : {0666, 0755}) {
      plat::testing::CPlantedModule planted(m_root.sub("mark"));
      plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, pipeline, mode);
      RunWithErrors(program, m_root.sub(""), lines);
      EXPECT_EQ(planted.Ran(), mode == 0755) << program[0] << " " << mode << ::testing::PrintToString(lines);
    }
  }
  pipelineScanner.Stop();
}

}  // namespace
