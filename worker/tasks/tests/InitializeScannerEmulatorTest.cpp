// The initialize-scanner task end to end: the scanner library over loopback
// to the network scanner emulator's test-station scanner, every wait on a
// manual clock.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/scanner_emulator.h"
#include "environment/Ini.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "run/BackupFolders.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "seams/RememberedSettingsScanner.h"
#include "task/StationChecks.h"
#include "tasks/TaskInitializeScanner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

constexpr char kSerial[] = "EMT000000001";
constexpr char kMac[] = "02:51:4C:4E:00:2A";
constexpr int kNetworkHardware = 4;

bool NotRework() {
  return false;
}

class InitializeScannerEmulator : public ::testing::Test {
 protected:
  void Start(const std::function<void(qlnemu::ScannerSettings&)>& adjust = {}) {
    CCancel::Reset();
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    auto& s = settings.scanners[0];
    s.hostName = "QLNEMU-INIT";
    s.displayName = "Emulated Init Scanner";
    s.serial = kSerial;
    s.familyCode = 25;
    s.macAddress = kMac;
    s.firmwareBuild = "B0042";
    s.firmwareRevision = "3.10";
    s.status.warmUpSeconds = 3;
    if (adjust)
      adjust(s);
    m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    ASSERT_EQ(m_emulator->Start(), 0);
    qlntest::WriteRemoteScannerFiles(m_root.root(), "QLNEMU-INIT", m_emulator->CommandPort(0), kSerial);
    SetLogFile(m_root.sub("task.log"));
    m_previousClock = Calport_SetClock(&m_clock.clock());
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    ASSERT_NE(keepLoaded, nullptr);
    ASSERT_EQ(m_s.RegisterAllScanners(), 0);
    for (const auto& r : m_s.RegisteredScanners())
      if (r.hardwareType == kNetworkHardware)
        m_id = r.id;
    ASSERT_GE(m_id, 100);
    m_emulator->SetPaper(0, QLN_PS_READY, 0);
    for (const char* kind : {"AutoBackup", "TempBackup"})
      fs::remove_all(environment::GetProgramDataFolder() / kind);
    fs::remove(qln::task::GetFactoryStationFolder(false) / qln::task::kFactoryStationSwitchName);
    m_results.Load(m_root.sub("result.ini"));
  }

  void TearDown() override {
    delete RememberedSettingsScanner;
    RememberedSettingsScanner = nullptr;
    if (!m_emulator)
      return;
    if (CScanner::IsScannerReserved())
      m_s.ReleaseScanner(true);
    m_s.CloseScanner(true);
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    m_emulator->Stop();
    ::unsetenv("QLN_LOWLEVEL_INI");
    CCancel::Reset();
  }

  // One run of the task as the launcher makes it.
  int Run(const std::function<void(CTaskInitializeScanner&)>& adjust = {}) {
    CTaskInitializeScanner task(&m_s);
    task.m_hScanner = m_id;
    task.m_strSection = "InitializeScanner";
    task.m_pfnIsReworkProgram = &NotRework;
    task.SetResultStore(true, &m_results);
    task.m_ptrResultDb = m_record;
    if (adjust)
      adjust(task);
    const int result = task.DoTask();
    m_reportedSerial = task.m_strSerialNumber;
    return result;
  }

  std::string LogText() {
    TheLog().Flush();
    std::ifstream in(m_root.sub("task.log"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::erase(text, '\r');
    return text;
  }

  static size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
      ++count;
    return count;
  }

  std::string Result(const std::string& key) {
    std::ifstream in(m_root.sub("result.ini"));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (line.rfind(key + " = ", 0) == 0)
        return line.substr(key.size() + 3);
    }
    return "<none>";
  }

  qlntest::LibraryTestRoot m_root;
  plat::ScopedManualClock m_clock;
  plat::Clock* m_previousClock = nullptr;
  std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
  CScanner m_s;
  CIni m_results;
  int m_id = 0;
  CResultDbDataStructure* m_record = nullptr;
  std::string m_reportedSerial;
};

TEST_F(InitializeScannerEmulator, RunLeavesTheScannerReadyInTestModeAndReportsIt) {
  Start();
  CResultDbDataStructureCvr2 record(99);
  record.InitValues();
  m_record = &record;
  ASSERT_EQ(Run([](CTaskInitializeScanner& t) { t.m_AllowedModels = {"Pzl44", "snd36"}; }), 0);

  EXPECT_EQ(m_s.GetScannerStateByte(), 6);
  EXPECT_TRUE(CScanner::IsScannerReserved());
  EXPECT_EQ(Result("QlnResult    "), "0");
  EXPECT_EQ(Result("Serial         "), kSerial);
  EXPECT_EQ(Result("ScannerName    "), "Emulated Init Scanner (QLNEMU-INIT)");
  EXPECT_EQ(Result("FirmwareRelease"), "3.10");
  EXPECT_EQ(Result("FirmwareBuild  "), "B0042");
  EXPECT_EQ(Result("MACAddress     "), kMac);
  EXPECT_EQ(record.GetTextField(2), kSerial);
  EXPECT_EQ(record.GetTextField(96), kSerial);
  EXPECT_EQ(record.GetTextField(97), "3.10 (build B0042)");
}

TEST_F(InitializeScannerEmulator, AutomaticBackupOncePerSerialNumberAndTheTemporaryOneOnRequest) {
  Start();
  ASSERT_EQ(Run([](CTaskInitializeScanner& t) { t.m_bBackupCalibration = true; }), 0);
  const fs::path automatic = BuildCalibrationBackupPath(kBackupAutomatic, kSerial, "", -1);
  const fs::path temporary = BuildCalibrationBackupPath(kBackupTemporary, kSerial, "", -1);
  EXPECT_TRUE(fs::exists(automatic / "info.dat"));
  EXPECT_TRUE(fs::exists(temporary / "info.dat"));
  ASSERT_EQ(Run(), 0);

  const std::string log = LogText();
  EXPECT_EQ(Occurrences(log, "  doing autobackup"), 1u);
  EXPECT_EQ(Occurrences(log, "  NOT doing autobackup"), 1u);
  std::ifstream info(automatic / "info.dat");
  std::string line;
  std::getline(info, line);
  EXPECT_EQ(line, std::string("Serial=") + kSerial);
}

TEST_F(InitializeScannerEmulator, SerialNumberIsWrittenAndTheScannerRebooted) {
  Start([](qlnemu::ScannerSettings& s) { s.serial = "OLD000000001"; });
  const uint32_t reboots = m_emulator->GetStationState(0).warmReboots;
  ASSERT_EQ(Run([](CTaskInitializeScanner& t) { t.SetSerialNumberToWrite(true, "NEW0001"); }), 0);
  EXPECT_EQ(m_s.GetSerialNumber(), "NEW0001");
  EXPECT_EQ(m_reportedSerial, "NEW0001");
  EXPECT_EQ(Result("Serial         "), "NEW0001");
  EXPECT_GT(m_emulator->GetStationState(0).warmReboots, reboots);
  EXPECT_EQ(m_s.GetScannerStateByte(), 6);
}

TEST_F(InitializeScannerEmulator, ParameterBlockIsClearedAndItsProcessingSettingGivenBack) {
  Start([](qlnemu::ScannerSettings& s) { s.parameterBlockSetting = {0x12, 0x34}; });
  ASSERT_EQ(Run([](CTaskInitializeScanner& t) { t.m_bClearParameterBlock = true; }), 0);
  EXPECT_EQ(m_emulator->SentData(0, 129, 4), (std::vector<uint8_t>{0x12, 0x34}));
  const auto log = m_emulator->CommandLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const qlnemu::CommandLogEntry& e) { return e.note == "parameter blocks erased"; }),
            1);
}

TEST_F(InitializeScannerEmulator, PendingDiagnosticErrorsEndTheRunUnlessCleared) {
  Start([](qlnemu::ScannerSettings& s) { s.status.diagnosticErrors = {{0x0102, "lamp"}}; });
  const int failed = Run();
  EXPECT_NE(failed, 0);
  EXPECT_NE(Result("QlnResult    "), "0");

  ASSERT_EQ(Run([](CTaskInitializeScanner& t) { t.m_bClearErrors = true; }), 0);
  EXPECT_TRUE(m_emulator->GetStationStatus(0).diagnosticErrors.empty());
  const auto texts = m_emulator->GetStationState(0).textCommands;
  EXPECT_NE(std::find(texts.begin(), texts.end(), "clear errors"), texts.end());
}

// The scanner's mode when the task starts; the wrapper's own wait after the
// first reboot gives up after 60 s, so a mode that lasts longer reaches the
// task's mode wait.
struct StartModeCase {
  const char* name;
  std::vector<qlnemu::StateStep> states;
  int expected;  // error entry, 0 for success
  bool warmRebooted;
};

class StartModes : public InitializeScannerEmulator, public ::testing::WithParamInterface<StartModeCase> {};

TEST_P(StartModes, ClassicRunFromEachMode) {
  const StartModeCase& c = GetParam();
  Start([&](qlnemu::ScannerSettings& s) { s.status.startStates = c.states; });
  const int result = Run();
  EXPECT_EQ(result, c.expected == 0 ? 0 : static_cast<int>(ToQlnResult(c.expected)));
  EXPECT_EQ(m_emulator->GetStationState(0).warmReboots > 0, c.warmRebooted);
  if (c.expected == 0) {
    EXPECT_EQ(m_s.GetScannerStateByte(), 6);
  } else {
    EXPECT_NE(Result("QlnResult    "), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, StartModes,
                         ::testing::Values(StartModeCase{"Mode9For90Seconds", {{9, 0, 90000}}, 0, false},
                                           StartModeCase{"Mode8", {{8, 0, 0}}, 0, true},
                                           StartModeCase{"Mode5", {{5, 0, 0}}, 1012, false},
                                           StartModeCase{"Mode1", {{1, 0, 0}}, 845, false},
                                           StartModeCase{"Mode12", {{12, 0, 0}}, 846, false},
                                           StartModeCase{"Mode9ForEver", {{9, 0, 0}}, 848, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitializeScannerEmulator, GenericBoardColdBootsAndComesBackReserved) {
  Start();
  const uint32_t coldBefore = m_emulator->GetStationState(0).coldReboots;
  ASSERT_EQ(Run([](CTaskInitializeScanner& t) { t.m_bGenericBoard = true; }), 0);
  EXPECT_EQ(m_emulator->GetStationState(0).coldReboots, coldBefore + 1);
  EXPECT_TRUE(CScanner::IsScannerReserved());
  EXPECT_EQ(Result("Serial         "), kSerial);
  EXPECT_FALSE(fs::exists(environment::GetProgramDataFolder() / "AutoBackup"));
}

}  // namespace
}  // namespace qln::worker
