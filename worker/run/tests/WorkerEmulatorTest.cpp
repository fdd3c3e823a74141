// Whole runs of a calibration program through the worker's exports: a C++
// host through Start and a C host through Start_CSharp, the scanner library
// over loopback to the network scanner emulator, the worker's own tasks (the
// initialisation and the calibration backup), with and without a cancel.
#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CHost.h"
#include "ScannerTestFiles.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/scanner_emulator.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/serial_ports.h"
#include "run/BackupFolders.h"
#include "run/ResultDbDataStructure.h"
#include "run/RunMessages.h"
#include "run/WorkerExports.h"
#include "run/WorkerThread.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

constexpr char kSerial[] = "ABC12345";
constexpr char kHostName[] = "QLNEMU-RUN";
constexpr int kNetworkHardware = 4;
constexpr int kTestMode = 6;

// The manual clock of the run. The host's service loop (the worker thread)
// passes its seconds in a millisecond of real time without moving the clock:
// the runner's waits, the tasks' and the emulator's times stay on the manual
// clock alone, whatever number of passes the worker thread makes meanwhile.
class RunClock final : public plat::ManualClock {
 public:
  void SleepMs(uint32_t ms) override {
    if (std::this_thread::get_id() == m_serviceThread.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    Advance(ms);
  }
  void MarkServiceThread() { m_serviceThread = std::this_thread::get_id(); }

 private:
  std::atomic<std::thread::id> m_serviceThread{};
};

RunClock* g_clock = nullptr;

class CountingInhibitor final : public plat::power::ISleepInhibitorBus {
 public:
  int Inhibit(const std::string&, const std::string&, const std::string&, const std::string&,
              std::string&) override {
    ++taken;
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  std::atomic<int> taken{0};
};

// The C++ host's record of a run.
struct CppHost {
  std::mutex lock;
  std::vector<int32_t> results;
  std::vector<int32_t> progress;
  int warmUps = 0;
  int cancelAtWarmUp = 0;
  // Done on the runner thread at the first report of a warm scanner.
  std::function<void()> atFirstWarmUp;
};

// What either host saw.
struct Seen {
  std::vector<int32_t> results;
  int progressCount = 0;
  int firstProgress = 0;
  int lastProgress = -1;
  bool progressRose = false;
};

enum class HostKind { Cpp, C };

struct RunCase {
  const char* name;
  HostKind host;
  bool cancel;
};

class WorkerEmulatorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    CCancel::Reset();
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    // The reservation lasts the run, whatever manual time it takes.
    settings.reservationHoldMs = UINT32_MAX;
    auto& s = settings.scanners[0];
    s.hostName = kHostName;
    s.serial = kSerial;
    s.status.warmUpSeconds = 0;
    s.status.warmRebootStates = {{10, 0, 2000}};
    s.status.coldRebootStates = {{7, 0, 4000}};
    m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    ASSERT_EQ(m_emulator->Start(), 0);
    qlntest::WriteRemoteScannerFiles(m_root.root(), kHostName, m_emulator->CommandPort(0), kSerial);
    g_clock = &m_clock;
    m_previousClock = plat::SetClock(&m_clock);
    m_previousCalportClock = Calport_SetClock(&m_clock);
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    ASSERT_NE(keepLoaded, nullptr);
    {
      CScanner probe;
      ASSERT_EQ(probe.RegisterAllScanners(), 0);
      for (const auto& r : probe.RegisteredScanners())
        if (r.hardwareType == kNetworkHardware)
          m_id = r.id;
    }
    ASSERT_GE(m_id, 100);
    m_emulator->SetPaper(0, QLN_PS_READY, 0);
    for (const char* kind : {"AutoBackup", "TempBackup"})
      fs::remove_all(environment::GetProgramDataFolder() / kind);
    SetSleepInhibitorBus(&m_inhibitor);

    m_logPath = m_root.sub("logs");
    m_database = m_root.sub("db/results.csv");
    fs::create_directories(fs::path(m_database).parent_path());
    WriteProgram("");
  }

  // The program: the initialisation with the temporary backup, then a
  // backup into the station's folder (no sheet in the scanner); `setup` adds
  // keys to [Setup].
  void WriteProgram(const std::string& setup, const std::string& tasks = "TaskBackupCalibration=1\r\n",
                    const std::string& initialisation = "") {
    m_program = m_root.sub("FullCalib.ini");
    std::ofstream(m_program, std::ios::binary)
        << "[Setup]\r\nApplicationName=EndToEnd\r\nStation=Calibration\r\nProductionLineNo=-1\r\nErrorFlow=Stop\r\n"
           "SubFolderCharacters=3\r\nResultDbFilePath="
        << m_database << "\r\n"
        << setup
        << "[Tasks]\r\n"
        << tasks
        << "[InitializeScanner]\r\nDoBackupRestore=1\r\nEstimatedTime=30\r\n"
        << initialisation
        << "[BackupCalibration]\r\nLocation=2\r\nEstimatedTime=20\r\nSheet=none\r\n"
           "[RestoreCalibration]\r\nSheet=none\r\n";
  }

  void TearDown() override {
    JoinWorkerThreads();
    SetSleepInhibitorBus(nullptr);
    if (m_emulator) {
      Calport_SetClock(m_previousCalportClock);
      plat::SetClock(m_previousClock);
      m_emulator->Stop();
    }
    g_clock = nullptr;
    ::unsetenv("QLN_LOWLEVEL_INI");
    CCancel::Reset();
  }

  // A run of the C++ host.
  Seen RunThroughStart(int cancelAtWarmUp, std::function<void()> atFirstWarmUp = {}) {
    CppHost host;
    host.cancelAtWarmUp = cancelAtWarmUp;
    host.atFirstWarmUp = std::move(atFirstWarmUp);
    StartParams block;
    block.program = m_program;
    block.logFolder = m_logPath;
    block.scannerId = m_id;
    block.kind = kStartFullCalibration;
    block.reserveScanner = 1;
    block.keepLogFolder = 1;
    block.user = &host;
    {
      block.onResult = [](void* user, int32_t code) {
        auto* h = static_cast<CppHost*>(user);
        std::lock_guard<std::mutex> g(h->lock);
        h->results.push_back(code);
      };
      block.onProgress = [](void* user, int32_t value) {
        auto* h = static_cast<CppHost*>(user);
        std::lock_guard<std::mutex> g(h->lock);
        if (h->progress.empty())
          g_clock->MarkServiceThread();
        h->progress.push_back(value);
      };
      block.onQuestion = [](void*, int32_t) { return true; };
      block.onWarmUp = [](void* user, int32_t seconds) {
        auto* h = static_cast<CppHost*>(user);
        bool cancel = false;
        std::function<void()> action;
        {
          std::lock_guard<std::mutex> g(h->lock);
          if (seconds == 0) {
            cancel = ++h->warmUps == h->cancelAtWarmUp;
            if (h->warmUps == 1)
              action = h->atFirstWarmUp;
          }
        }
        if (action)
          action();
        if (cancel)
          Cancel();
      };
    }
    Start(&block);
    JoinWorkerThreads();
    Seen seen;
    seen.results = host.results;
    seen.progressCount = static_cast<int>(host.progress.size());
    if (!host.progress.empty()) {
      seen.firstProgress = host.progress.front();
      seen.lastProgress = host.progress.back();
      for (std::size_t i = 1; i + 1 < host.progress.size(); ++i)
        seen.progressRose = seen.progressRose || host.progress[i] > host.progress[i - 1];
    }
    return seen;
  }

  Seen RunThroughStartCSharp(int cancelAtWarmUp) {
    CHostRun run{};
    run.cancelAtWarmUp = cancelAtWarmUp;
    run.onServiceThread = [] { g_clock->MarkServiceThread(); };
    CHost_Start(&run, m_program.c_str(), m_logPath.c_str(), m_id);
    CHost_WaitForEnd(&run);
    JoinWorkerThreads();
    Seen seen;
    seen.results.assign(run.results, run.results + std::min(run.resultCount, CHOST_MAX_RESULTS));
    seen.progressCount = run.progressCount;
    seen.firstProgress = run.firstProgress;
    seen.lastProgress = run.lastProgress;
    seen.progressRose = run.progressRose != 0;
    return seen;
  }

  // The files of a folder whose names end in `suffix`.
  static std::vector<fs::path> FilesEndingIn(const fs::path& folder, const std::string& suffix) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        found.push_back(it->path());
    }
    return found;
  }
  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The values of the database file's lines; a line's values are separated by commas.
  std::vector<std::vector<std::string>> DatabaseLines() const {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(ReadText(m_database));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      std::vector<std::string> values;
      std::string value;
      std::istringstream fields(line);
      while (std::getline(fields, value, ','))
        values.push_back(value);
      lines.push_back(values);
    }
    return lines;
  }
  // Where a field id's value stands in a line of the record (the column 0 of a
  // record is not written).
  static std::size_t DatabaseColumn(int id) {
    CResultDbDataStructureCvr1 layout;
    return static_cast<std::size_t>(layout.FindField(id) - 1);
  }

  // For the cases' preparations.
 public:
  const std::string& LogPath() const { return m_logPath; }
  const std::string& Database() const { return m_database; }

  qlntest::LibraryTestRoot m_root;
  RunClock m_clock;
  plat::Clock* m_previousClock = nullptr;
  plat::Clock* m_previousCalportClock = nullptr;
  std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
  CountingInhibitor m_inhibitor;
  int m_id = 0;
  std::string m_logPath;
  std::string m_database;
  std::string m_program;
};

class WorkerEndToEnd : public WorkerEmulatorRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(WorkerEndToEnd, RunsTheProgramAgainstTheEmulatedScanner) {
  const RunCase& c = GetParam();
  const uint32_t coldReboots = m_emulator->GetStationState(0).coldReboots;
  // The second report of a warm scanner comes as the backup task starts (the
  // first is the initialisation's own).
  const int cancelAt = c.cancel ? 2 : 0;
  const Seen seen = c.host == HostKind::Cpp ? RunThroughStart(cancelAt) : RunThroughStartCSharp(cancelAt);

  // Progress counts down and ends with 0; a passed run, and a cancelled one
  // whose calibration was restored, report no result.
  EXPECT_TRUE(seen.results.empty()) << seen.results.front();
  ASSERT_GE(seen.progressCount, 2);
  EXPECT_EQ(seen.firstProgress, 49);
  EXPECT_FALSE(seen.progressRose);
  EXPECT_EQ(seen.lastProgress, 0);
  EXPECT_FALSE(IsRunBusy());

  // The result ini and the moved log in the unit's folder.
  const fs::path unit = fs::path(m_logPath) / "ABC" / kSerial;
  const std::vector<fs::path> inis = FilesEndingIn(unit, "EndToEnd.ini");
  const std::vector<fs::path> logs = FilesEndingIn(unit, "EndToEnd.log");
  ASSERT_EQ(inis.size(), 1u);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_FALSE(fs::exists(fs::path(m_logPath) / "EndToEnd.log"));
  const std::string results = ReadText(inis[0]);
  EXPECT_NE(results.find("[ProgramInfo]"), std::string::npos);
  EXPECT_NE(results.find(kSerial), std::string::npos);
  const std::string log = ReadText(logs[0]);
  EXPECT_NE(log.find("CTaskInitializeScanner::DoTaskUnsafe"), std::string::npos);
  EXPECT_NE(log.find("DoTask (task number) = 37"), std::string::npos);

  // The temporary backup lived for the run only.
  EXPECT_FALSE(fs::exists(BuildCalibrationBackupPath(kBackupTemporary, kSerial, "", -1)));
  const fs::path stationBackup = fs::path(m_logPath) / "CalibrationBackup" / "ABC" / kSerial / "info.dat";

  // One line for the result database: passed, or aborted by the cancel.
  const auto lines = DatabaseLines();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_GT(lines[0].size(), DatabaseColumn(kDbIdResult));
  EXPECT_EQ(lines[0][DatabaseColumn(kDbIdSerialNumber)], kSerial);
  if (c.cancel) {
    EXPECT_EQ(lines[0][DatabaseColumn(kDbIdResult)], "A");
    // The backup task did not run; the calibration came back from the
    // temporary backup (the restore cold-reboots the scanner).
    EXPECT_FALSE(fs::exists(stationBackup));
    EXPECT_GT(m_emulator->GetStationState(0).coldReboots, coldReboots);
    EXPECT_NE(log.find("the calibration restore from the run's backup gave = 0x0"), std::string::npos);
  } else {
    EXPECT_EQ(lines[0][DatabaseColumn(kDbIdResult)], "P");
    EXPECT_TRUE(fs::exists(stationBackup));
    EXPECT_EQ(m_emulator->GetStationState(0).coldReboots, coldReboots);
    EXPECT_EQ(log.find("the calibration restore"), std::string::npos);
  }

  // The scanner given back, out of test mode; the system may sleep again.
  EXPECT_FALSE(CScanner::IsScannerReserved());
  EXPECT_NE(m_emulator->GetStationState(0).state, kTestMode);
  EXPECT_EQ(m_inhibitor.taken, 1);
  EXPECT_FALSE(IsSystemKeptAwake());
}

INSTANTIATE_TEST_SUITE_P(Hosts, WorkerEndToEnd,
                         ::testing::Values(RunCase{"CppHostThroughStart", HostKind::Cpp, false},
                                           RunCase{"CppHostCancelsDuringTheBackup", HostKind::Cpp, true},
                                           RunCase{"CHostThroughStartCSharp", HostKind::C, false},
                                           RunCase{"CHostCancelsDuringTheBackup", HostKind::C, true}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------------------
// Bad input: each run ends with its result, and its threads are joined.

struct BadCase {
  const char* name;
  // Keys added to [Setup]; "@" stands for the test's folder.
  std::string setup;
  // Made before the run.
  std::function<void(WorkerEmulatorRun&)> prepare;
  std::vector<QlnResult> results;
  // The database line's field 7; empty: no line.
  std::string databaseResult;
  // The log line the run leaves (in the unit's folder when the run got there).
  std::string logLine;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class WorkerBadInput : public WorkerEmulatorRun, public ::testing::WithParamInterface<BadCase> {
 protected:
  std::string Expand(std::string text) const {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
      text.replace(at, 1, m_root.path());
    return text;
  }
  // The log of the run: the moved one, or the first one.
  std::string RunLog() const {
    const std::vector<fs::path> moved = FilesEndingIn(fs::path(m_logPath) / "ABC" / kSerial, "EndToEnd.log");
    return ReadText(moved.empty() ? fs::path(m_logPath) / "EndToEnd.log" : moved.front());
  }

 public:
  std::unique_ptr<plat::serial::ScopedSerialPortSource> m_ports;
};

class NoPorts final : public plat::serial::ISerialPortSource {
 public:
  std::vector<plat::serial::SerialPortInfo> List() override { return {}; }
};

TEST_P(WorkerBadInput, EndsTheRunWithItsResult) {
  const BadCase& c = GetParam();
  WriteProgram(Expand(c.setup), "TaskBackupCalibration=1\r\n",
               std::string(c.name) == "SerialNumberNotOfTheMask" ? "CheckSerialNumber=XYZ?????\r\n" : "");
  if (c.prepare)
    c.prepare(*this);
  const Seen seen = RunThroughStart(0);
  m_ports.reset();

  std::vector<QlnResult> results(seen.results.begin(), seen.results.end());
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(seen.lastProgress, 0);
  EXPECT_FALSE(IsRunBusy());
  EXPECT_FALSE(CScanner::IsScannerReserved());
  EXPECT_NE(m_emulator->GetStationState(0).state, kTestMode);
  EXPECT_FALSE(IsSystemKeptAwake());
  const auto lines = DatabaseLines();
  if (c.databaseResult.empty()) {
    EXPECT_TRUE(lines.empty());
  } else {
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_GT(lines[0].size(), DatabaseColumn(kDbIdResult));
    EXPECT_EQ(lines[0][DatabaseColumn(kDbIdResult)], c.databaseResult);
  }
  EXPECT_NE(RunLog().find(c.logLine), std::string::npos) << c.logLine;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerBadInput,
    ::testing::Values(
        BadCase{"FirmwareProgramMissing", "FWDownload=@/missing/flash.sh -f @/missing/image.bin\r\n", {},
                {ToQlnResult(918)}, "", "Firmware Program or Parameter does not exists."},
        BadCase{"PowerSwitchMatchingNoPort",
                "PowerSwitchName=Switch Box\r\nPowerSwitchCommandOn=AB\r\nPowerSwitchCommandOff=C\r\n",
                [](WorkerEmulatorRun& run) {
                  static_cast<WorkerBadInput&>(run).m_ports =
                      std::make_unique<plat::serial::ScopedSerialPortSource>(std::make_shared<NoPorts>());
                },
                {ToQlnResult(1062)}, "", ""},
        BadCase{"ResultDbProgramMissing", "ResultDbProgram=@/missing/logger\r\n", {}, {ToQlnResult(959)}, "", ""},
        BadCase{"UnitFolderCannotBeMade", "",
                [](WorkerEmulatorRun& run) {
                  fs::create_directories(run.LogPath());
                  std::ofstream(run.LogPath() + "/ABC") << "a file where the unit's folder belongs";
                },
                // The record gets the serial number with the initialisation's
                // result lines, which go to the unit's folder: no line.
                {ToQlnResult(939)}, "", "Unable to create scanner storage path"},
        // The initialisation fails after it reserved the scanner and put it
        // into test mode: the scanner is given back all the same.
        BadCase{"SerialNumberNotOfTheMask", "", {}, {ToQlnResult(1131)}, "", "CScanner::ReleaseScanner"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// The setup and the task list are read at the start: a program file that
// goes during the run changes nothing.
TEST_F(WorkerEmulatorRun, ProgramFileVanishingDuringTheRunChangesNothing) {
  const Seen seen = RunThroughStart(0, [this] { fs::remove(m_program); });
  EXPECT_FALSE(fs::exists(m_program));
  EXPECT_TRUE(seen.results.empty());
  EXPECT_EQ(seen.lastProgress, 0);
  const auto lines = DatabaseLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][DatabaseColumn(kDbIdResult)], "P");
  EXPECT_TRUE(fs::exists(fs::path(m_logPath) / "CalibrationBackup" / "ABC" / kSerial / "info.dat"));
}

// The result ini notes a record that could not be written.
TEST_F(WorkerEmulatorRun, LockedResultDatabaseIsNotedInTheResultIni) {
  std::ofstream(m_database) << "";
  const int holder = ::open(m_database.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const Seen seen = RunThroughStart(0);
  ::close(holder);
  EXPECT_TRUE(seen.results.empty());
  EXPECT_EQ(seen.lastProgress, 0);
  EXPECT_FALSE(IsRunBusy());
  EXPECT_FALSE(CScanner::IsScannerReserved());
  const std::vector<fs::path> inis = FilesEndingIn(fs::path(m_logPath) / "ABC" / kSerial, "EndToEnd.ini");
  ASSERT_EQ(inis.size(), 1u);
  EXPECT_NE(ReadText(inis[0]).find("ResultData2DB"), std::string::npos);
  EXPECT_TRUE(DatabaseLines().empty());
}

// The erase of the parameter memory through the initialisation task's own
// steps: the block cleared, the scanner rebooted into test mode again, given
// back and closed.
TEST_F(WorkerEmulatorRun, ErasePmbClearsTheParameterBlockAndReboots) {
  CppHost host;
  StartParams block;
  block.scannerId = m_id;
  block.user = &host;
  block.onResult = [](void* user, int32_t code) {
    auto* h = static_cast<CppHost*>(user);
    std::lock_guard<std::mutex> g(h->lock);
    h->results.push_back(code);
  };
  block.onProgress = [](void* user, int32_t value) {
    auto* h = static_cast<CppHost*>(user);
    std::lock_guard<std::mutex> g(h->lock);
    h->progress.push_back(value);
  };
  const uint32_t reboots = m_emulator->GetStationState(0).warmReboots;
  ASSERT_NE(ErasePMB(&block), nullptr);
  JoinWorkerThreads();
  EXPECT_EQ(host.progress, (std::vector<int32_t>{100, 80, 70, 30, 1, 0}));
  EXPECT_TRUE(host.results.empty()) << host.results.front();
  EXPECT_GT(m_emulator->GetStationState(0).warmReboots, reboots);
  const auto log = m_emulator->CommandLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const qlnemu::CommandLogEntry& e) { return e.note == "parameter blocks erased"; }),
            1);
  EXPECT_EQ(m_emulator->GetStationState(0).state, kTestMode);
  EXPECT_FALSE(CScanner::IsScannerReserved());
}

// The restore task of a program writes the run's temporary backup back.
TEST_F(WorkerEmulatorRun, RestoreTaskWritesTheTemporaryBackupBack) {
  WriteProgram("", "TaskBackupCalibration=1\r\nTaskRestoreCalibration=1\r\n");
  const uint32_t coldReboots = m_emulator->GetStationState(0).coldReboots;
  const Seen seen = RunThroughStart(0);
  EXPECT_TRUE(seen.results.empty()) << seen.results.front();
  EXPECT_GT(m_emulator->GetStationState(0).coldReboots, coldReboots);
  EXPECT_FALSE(fs::exists(BuildCalibrationBackupPath(kBackupTemporary, kSerial, "", -1)));
  const std::vector<fs::path> inis = FilesEndingIn(fs::path(m_logPath) / "ABC" / kSerial, "EndToEnd.ini");
  ASSERT_EQ(inis.size(), 1u);
  EXPECT_NE(ReadText(inis[0]).find("TaskRestoreCalibration"), std::string::npos);
  const auto lines = DatabaseLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][DatabaseColumn(kDbIdResult)], "P");
  EXPECT_FALSE(CScanner::IsScannerReserved());
}

}  // namespace
}  // namespace qln::worker
