// The initialize-scanner task end to end: the scanner library over loopback
// to the network scanner emulator's test-station scanner, every wait on a
// manual clock.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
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

bool NotRework() {
  return false;
}

class InitializeScannerEmulator : public qlntest::EmulatorStationTest {
 protected:
  void Start(const std::function<void(qlnemu::ScannerSettings&)>& adjust = {}) {
    CCancel::Reset();
    ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-INIT", kSerial, [&](qlnemu::ScannerSettings& s) {
      s.displayName = "Emulated Init Scanner";
      s.familyCode = 25;
      s.macAddress = kMac;
      s.firmwareBuild = "B0042";
      s.firmwareRevision = "3.10";
      s.status.warmUpSeconds = 3;
      if (adjust)
        adjust(s);
    }));
    ASSERT_NO_FATAL_FAILURE(HookLibrary("task.log"));
    m_id = NetworkScannerId(m_s);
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
    StopStation();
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
// first reboot gives up after 120 s on the network scanner, so a mode that
// lasts longer reaches the task's mode wait. The scanner library waits out
// modes 0 and 2 itself when it opens the scanner (on its own clock), and the
// wrapper does not open a scanner in its self-test (7): those modes reach the
// task's wait after the warm reboot out of mode 8. The warm reboots count the
// task's exit from test mode at the start as well.
struct StartModeCase {
  const char* name;
  std::vector<qlnemu::StateStep> states;
  // What every warm reboot passes through; empty: ready at once.
  std::vector<qlnemu::StateStep> warmRebootStates;
  bool safeMode;
  bool rework;
  int seen;      // a mode that the task's own wait reads
  int expected;  // error entry, 0 for success
  uint32_t warmReboots;
  uint32_t coldReboots;
};

bool Rework() {
  return true;
}

class StartModes : public InitializeScannerEmulator, public ::testing::WithParamInterface<StartModeCase> {};

TEST_P(StartModes, ClassicRunFromEachMode) {
  const StartModeCase& c = GetParam();
  Start([&](qlnemu::ScannerSettings& s) {
    s.status.startStates = c.states;
    s.status.warmRebootStates = c.warmRebootStates;
    s.status.safeMode = c.safeMode;
  });
  const int result = Run([&](CTaskInitializeScanner& t) {
    if (c.rework)
      t.m_pfnIsReworkProgram = &Rework;
  });
  EXPECT_EQ(result, c.expected == 0 ? 0 : static_cast<int>(ToQlnResult(c.expected)));
  const std::string seen = "CTaskInitializeScanner::WaitForScannerStatusReady. Mode = " + std::to_string(c.seen);
  EXPECT_NE(LogText().find(seen + "\n"), std::string::npos) << "the task's own wait acted on the mode";
  EXPECT_EQ(m_emulator->GetStationState(0).warmReboots, c.warmReboots);
  EXPECT_EQ(m_emulator->GetStationState(0).coldReboots, c.coldReboots);
  if (c.expected == 0) {
    EXPECT_EQ(m_s.GetScannerStateByte(), 6);
    EXPECT_TRUE(CScanner::IsScannerReserved());
  } else {
    EXPECT_NE(Result("QlnResult    "), "0");
    EXPECT_EQ(RememberedSettingsScanner, nullptr) << "the run stopped before the user settings were remembered";
  }
}

// Mode 6 after the exit from test mode lasts 400 status reads: longer than
// the wrapper's wait, shorter than the task's wait after a warm reboot.
const std::vector<qlnemu::StateStep> kTestModeAfterReboot{{6, 400, 0}};

INSTANTIATE_TEST_SUITE_P(
    Modes, StartModes,
    ::testing::Values(StartModeCase{"Mode9For150Seconds", {{9, 0, 150000}}, {}, false, false, 9, 0, 0, 0},
                      StartModeCase{"Mode0AfterTheReboot", {{8, 0, 0}}, {{0, 5, 0}}, false, false, 0, 0, 1, 0},
                      StartModeCase{"Mode2AfterTheReboot", {{8, 0, 0}}, {{2, 5, 0}}, false, false, 2, 0, 1, 0},
                      StartModeCase{"Mode4InSafeMode", {{4, 0, 0}}, {}, true, false, 4, 0, 0, 1},
                      StartModeCase{"Mode6Rework", {{6, 0, 0}}, kTestModeAfterReboot, false, true, 6, 0, 1, 0},
                      StartModeCase{"Mode6", {{6, 0, 0}}, kTestModeAfterReboot, false, false, 6, 0, 2, 0},
                      StartModeCase{"Mode7AfterTheReboot", {{8, 0, 0}}, {{7, 5, 0}}, false, false, 7, 0, 2, 0},
                      StartModeCase{"Mode8", {{8, 0, 0}}, {}, false, false, 8, 0, 1, 0},
                      StartModeCase{"Mode5", {{5, 0, 0}}, {}, false, false, 5, 1012, 0, 0},
                      StartModeCase{"Mode1", {{1, 0, 0}}, {}, false, false, 1, 845, 0, 0},
                      StartModeCase{"Mode12", {{12, 0, 0}}, {}, false, false, 12, 846, 0, 0},
                      StartModeCase{"Mode9ForEver", {{9, 0, 0}}, {}, false, false, 9, 848, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The checks and writes of the classic sequence on the emulated scanner.
struct CheckCase {
  const char* name;
  std::function<void(qlnemu::ScannerSettings&)> scanner;
  std::function<void(CTaskInitializeScanner&)> task;
  std::function<void(qlnemu::Faults&)> faults;  // null: none
  int expected;                                 // error entry, 0 for success
  std::string serialAfter;
  uint32_t warmReboots;
  std::vector<uint8_t> buffer246;
};

class ClassicChecks : public InitializeScannerEmulator, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ClassicChecks, ResultSerialNumberRebootAndRevision) {
  const CheckCase& c = GetParam();
  Start(c.scanner);
  if (c.faults) {
    qlnemu::Faults faults;
    c.faults(faults);
    m_emulator->SetFaults(0, faults);
  }
  EXPECT_EQ(Run(c.task), c.expected == 0 ? 0 : static_cast<int>(ToQlnResult(c.expected)));
  m_emulator->SetFaults(0, qlnemu::Faults{});
  EXPECT_EQ(m_s.GetSerialNumber(), c.serialAfter);
  EXPECT_EQ(m_emulator->GetStationState(0).warmReboots, c.warmReboots);
  EXPECT_EQ(m_emulator->BufferContents(0, 246), c.buffer246);
  if (c.expected != 0) {
    EXPECT_NE(Result("QlnResult    "), "0");
  }
}

void Family(qlnemu::ScannerSettings& s, uint8_t family) {
  s.familyCode = family;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, ClassicChecks,
    ::testing::Values(
        CheckCase{"Family33Refused", [](auto& s) { Family(s, 33); },
                  [](auto& t) { t.m_AllowedModels = {"Pzl44", "snd36"}; }, nullptr, 995, kSerial, 0, {}},
        CheckCase{"FamilyWithoutShortCode", [](auto& s) { Family(s, 19); },
                  [](auto& t) { t.m_AllowedModels = {"Pzl44", "snd36"}; }, nullptr, 994, kSerial, 0, {}},
        CheckCase{"EmptyListAcceptsFamily33", [](auto& s) { Family(s, 33); }, [](auto& t) { t.m_AllowedModels = {}; },
                  nullptr, 0, kSerial, 0, {}},
        CheckCase{"MaskPasses", [](auto& s) { s.serial = "15A7XYZ"; },
                  [](auto& t) { t.m_strSerialNumberMask = "15??"; }, nullptr, 0, "15A7XYZ", 0, {}},
        CheckCase{"MaskFails", [](auto& s) { s.serial = "14A7"; }, [](auto& t) { t.m_strSerialNumberMask = "15??"; },
                  nullptr, 1131, "14A7", 0, {}},
        CheckCase{"QuestionMarksPass", [](auto& s) { s.serial = "ABCDEFGHIJKL"; },
                  [](auto& t) { t.m_strSerialNumberMask = "????????????????"; }, nullptr, 0, "ABCDEFGHIJKL", 0, {}},
        CheckCase{"SerialOf13Characters", nullptr, [](auto& t) { t.SetSerialNumberToWrite(true, "ABCDEFGHIJKLM"); },
                  nullptr, 1013, kSerial, 0, {}},
        CheckCase{"SerialNotTaken", [](auto& s) { s.keepsSerialNumber = true; },
                  [](auto& t) { t.SetSerialNumberToWrite(true, "NEW0001"); }, nullptr, 1014, kSerial, 0, {}},
        CheckCase{"Revision3", nullptr, [](auto& t) { t.m_iHardwareRevision = 3; }, nullptr, 0, kSerial, 1, {2, 0}},
        CheckCase{"Revision0NothingWritten", nullptr, [](auto& t) { t.m_iHardwareRevision = 0; }, nullptr, 0, kSerial,
                  0, {}},
        CheckCase{"RevisionNotWritten", nullptr, [](auto& t) { t.m_iHardwareRevision = 3; },
                  [](qlnemu::Faults& f) {
                    f.senseOpcode = 0x3B;  // WRITE BUFFER
                    f.senseBufferId = 246;
                    f.senseAsc = 0x44;
                  },
                  1050, kSerial, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The mend: a serial number that cannot be read fails the mask check with
// the scanner's sense, whatever the mask.
TEST_F(InitializeScannerEmulator, SerialNumberThatCannotBeReadFailsTheMaskCheck) {
  Start();
  qlnemu::Faults faults;
  faults.senseOpcode = 0x3C;  // READ BUFFER
  faults.senseBufferId = 40;
  faults.senseAsc = 0x44;
  m_emulator->SetFaults(0, faults);
  ASSERT_EQ(m_s.OpenScanner(m_id, false), 0);
  char area[12] = {};
  int sense = m_s.ReadSerialNumber(area);
  m_s.GetRealError(sense);
  ASSERT_NE(sense, 0);
  ASSERT_NE(sense, 2) << "the scanner's sense, not the bare CHECK CONDITION";
  m_s.CloseScanner(false);

  EXPECT_EQ(Run([](CTaskInitializeScanner& t) { t.m_strSerialNumberMask = "????"; }), sense);
  EXPECT_NE(Result("QlnResult    "), "0");
}

TEST_F(InitializeScannerEmulator, CheckConditionOnEveryDiagnosticCommandGivesTheSense) {
  Start();
  qlnemu::Faults faults;
  faults.senseOpcode = 0x1D;  // SEND DIAGNOSTIC
  faults.senseAsc = 0x44;
  m_emulator->SetFaults(0, faults);
  ASSERT_EQ(m_s.OpenScanner(m_id, false), 0);
  const int sense = m_s.Diagnostics().EnterTestMode();
  ASSERT_NE(sense, 0);
  ASSERT_NE(sense, 2) << "the scanner's sense, not the bare CHECK CONDITION";
  m_s.CloseScanner(false);

  EXPECT_EQ(Run([](CTaskInitializeScanner& t) { t.m_bClearParameterBlock = true; }), sense);
  EXPECT_NE(m_emulator->GetStationState(0).state, 6);
  EXPECT_EQ(RememberedSettingsScanner, nullptr) << "the run stopped at the test mode";
  const auto log = m_emulator->CommandLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const qlnemu::CommandLogEntry& e) { return e.note == "parameter blocks erased"; }),
            0);
}

TEST_F(InitializeScannerEmulator, GenericBoardColdBootsAndComesBackReserved) {
  Start();
  const uint32_t coldBefore = m_emulator->GetStationState(0).coldReboots;
  ASSERT_EQ(Run([](CTaskInitializeScanner& t) { t.m_bGenericBoard = true; }), 0);
  EXPECT_EQ(m_emulator->GetStationState(0).coldReboots, coldBefore + 1);
  EXPECT_TRUE(CScanner::IsScannerReserved());
  EXPECT_EQ(Result("Serial         "), kSerial);
  EXPECT_FALSE(fs::exists(environment::GetProgramDataFolder() / "AutoBackup"));
  // The wrapper's wait after the model change, not the classic mode wait.
  const std::string log = LogText();
  EXPECT_NE(log.find("Scanner found after (seconds): "), std::string::npos);
  EXPECT_EQ(log.find("CTaskInitializeScanner::WaitForScannerStatusReady"), std::string::npos);
}

}  // namespace
}  // namespace qln::worker
