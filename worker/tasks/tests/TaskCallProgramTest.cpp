// The call-program tasks end to end against the emulated scanner, with a
// shell script in the place of the host program: it records its arguments
// and leaves the exchange files the way a called program would.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EmulatorTaskFixture.h"
#include "platform/notify.h"
#include "tasks/ExchangeFiles.h"
#include "tasks/TaskCallProgram.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using testing::Code;
using testing::ReadFile;
using testing::WriteFile;

std::string ProgramFolder() {
  std::string folder;
  GetProgramPath(folder);
  return folder;
}

std::vector<std::string>& Notices() {
  static std::vector<std::string> notices;
  return notices;
}
void RecordNotice(plat::NotifyKind, const std::string&, const std::string& text) { Notices().push_back(text); }

class CallProgramTest : public testing::EmulatorTaskTest {
 protected:
  void Configure(qlnemu::ScannerSettings& scanner) override {
    scanner.hardwareVariant = 'A';
    scanner.modelChanges["MODEL-B"] = {255, 'B'};
    scanner.modelChanges["MODEL-A"] = {255, 'A'};
  }
  void SetUp() override {
    EmulatorTaskTest::SetUp();
    Notices().clear();
    m_previousNotify = plat::SetNotifyHandler(&RecordNotice);
    m_exchange = ExchangeFolder();
    ASSERT_FALSE(m_exchange.empty());
    fs::remove(m_exchange + kExchangeResultFile);
    fs::remove(m_exchange + kExchangeFinalizeFile);
  }
  void TearDown() override {
    plat::SetNotifyHandler(m_previousNotify);
    EmulatorTaskTest::TearDown();
  }

  // The called program: records its arguments one a line, then runs `body`
  // with X the exchange folder its caller named (the shared one when none).
  std::string Script(const std::string& body, const std::string& name = "host") {
    const std::string path = m_root.sub(name + ".sh");
    WriteFile(path, "#!/bin/sh\nX=\"${" + std::string(kExchangeFolderVariable) + ":-" +
                        m_exchange.substr(0, m_exchange.size() - 1) + "}\"\nprintf '%s\\n' \"$@\" > '" +
                        ArgsFile(name) + "'\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
  }
  std::string ArgsFile(const std::string& name = "host") const { return m_root.sub(name + "-args.txt"); }
  // The folders of calls still below the shared exchange folder.
  std::vector<std::string> CallFoldersLeft() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_exchange))
      if (entry.path().filename().string().rfind("call-", 0) == 0)
        left.push_back(entry.path().string());
    return left;
  }
  static std::string Passed() { return "printf 'QlnResult=0 (0X0)' > \"$X/QlnResult.txt\"; printf OK > \"$X/TaskFinalize.txt\""; }

  template <class Task = CTaskCallProgram_Model_A>
  std::unique_ptr<Task> Make(const std::string& body) {
    auto task = MakeTask<Task>("CallProgram");
    task->m_strHostProgram = Script(body);
    task->m_strProgramIni = "Model/Calib.ini";
    task->m_strModelCode = "MODEL-B";
    task->m_cExpectedHardwareVariant = 'B';
    task->m_strSerialNumber = "SN777";
    task->m_strLogFolder = m_root.sub("logs") + "/";
    return task;
  }

  std::string m_exchange;
  plat::NotifyHandler m_previousNotify = nullptr;
};

TEST_F(CallProgramTest, APassedProgramChangesTheModelAndGetsTheRunsArguments) {
  auto task = Make(Passed());
  EXPECT_EQ(task->DoTask(), 0);
  EXPECT_EQ(ReadFile(ArgsFile()), "/INI=" + ProgramFolder() + "Model/Calib.ini\n/SN=SN777\n/LP=" + m_root.sub("logs") +
                                      "/\n")
      << "no quotes, no shell";
  EXPECT_EQ(m_emulator->BufferContents(0, 144), (std::vector<uint8_t>{'M', 'O', 'D', 'E', 'L', '-', 'B'}));
  EXPECT_EQ(m_s.InquiryPages().GetUInt8(PageC0, 32, 0), 'B');
  EXPECT_TRUE(CScanner::IsScannerReserved()) << "reserved again after the called program";
}

TEST_F(CallProgramTest, TheSerialNumberMaskDecidesWhetherAnythingRuns) {
  struct Case {
    std::string serial;
    bool runs;
  };
  for (const Case& c : {Case{"1234", true}, Case{"1294", true}, Case{"1334", false}, Case{"12345", false}}) {
    fs::remove(ArgsFile());
    fs::remove(m_exchange + kExchangeFinalizeFile);
    m_emulator->ClearCommandLog();
    auto task = Make(Passed());
    task->m_strSerialNumberMask = "12?4";
    task->m_strSerialNumber = c.serial;
    EXPECT_EQ(task->DoTask(), 0) << c.serial;
    EXPECT_EQ(fs::exists(ArgsFile()), c.runs) << c.serial;
    if (!c.runs) {
      EXPECT_TRUE(WrittenBuffers().empty()) << c.serial << ": the model is not changed";
      EXPECT_FALSE(fs::exists(m_exchange + kExchangeFinalizeFile)) << c.serial;
      EXPECT_TRUE(CScanner::IsScannerReserved()) << c.serial;
    }
  }
  EXPECT_TRUE(Logged("Not running tasks due to 'Serial number' and 'Serial Number Mask' combination"));
  EXPECT_TRUE(Logged("SerialNumber = 12345"));
  EXPECT_TRUE(Logged("SerialNumberMask = 12?4"));
}

TEST_F(CallProgramTest, SaveScansMakesTheResultFolderBeforeTheModelChange) {
  struct Case {
    const char* name;
    bool saveScans;
    std::string mask;
    std::string modelCode;
    int expected;
    bool folderMade;
  };
  const Case cases[] = {
      {"a passed program", true, "", "MODEL-B", 0, true},
      {"a failed model step", true, "", "", Code(1117), true},
      {"without SaveScans", false, "", "MODEL-B", 0, false},
      {"a serial number the mask refuses", true, "XX", "MODEL-B", 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    if (!CScanner::IsScannerReserved()) {
      ASSERT_EQ(m_s.ReserveScanner(true), 0);
    }
    const std::string folder = m_root.sub("results" + std::to_string(n++) + "/SN777/CallProgram");
    auto task = Make(Passed());
    task->SetResultFolder(folder);
    task->m_bSaveScans = c.saveScans;
    task->m_strSerialNumberMask = c.mask;
    task->m_strModelCode = c.modelCode;
    EXPECT_EQ(task->DoTask(), c.expected) << c.name;
    EXPECT_EQ(fs::is_directory(folder), c.folderMade) << c.name;
  }
}

TEST_F(CallProgramTest, AnEmptyModelCodeFailsWithTheModelsErrorAfterTheScannerWasReleased) {
  auto a = Make(Passed());
  a->m_strModelCode.clear();
  EXPECT_EQ(a->DoTask(), Code(1117));
  EXPECT_TRUE(CallFoldersLeft().empty());
  EXPECT_FALSE(CScanner::IsScannerReserved());
  EXPECT_FALSE(fs::exists(ArgsFile()));
  EXPECT_TRUE(Logged("ERROR:: Model Code is empty"));

  ASSERT_EQ(m_s.ReserveScanner(true), 0);
  auto b = Make<CTaskCallProgram_Model_B>(Passed());
  b->m_strModelCode.clear();
  EXPECT_EQ(b->DoTask(), Code(1118));

  ASSERT_EQ(m_s.ReserveScanner(true), 0);
  auto tooLong = Make(Passed());
  tooLong->m_strModelCode.assign(kMaxModelCodeLength + 1, 'M');
  EXPECT_EQ(tooLong->DoTask(), Code(1117));
  EXPECT_TRUE(m_emulator->BufferContents(0, 144).empty()) << "nothing written of a code that is too long";
}

TEST_F(CallProgramTest, AWrongHardwareVariantGives1121AndTellsBoth) {
  auto task = Make(Passed());
  task->m_strModelCode = "MODEL-A";
  EXPECT_EQ(task->DoTask(), Code(1121));
  EXPECT_FALSE(fs::exists(ArgsFile())) << "no program runs on the wrong model";
  EXPECT_TRUE(Logged("Error::Not correct Hardware Variant"));
  EXPECT_TRUE(Logged("Error::Model Code = MODEL-A"));
  EXPECT_TRUE(Logged("Expected Hardware Variant = 'B'"));
  EXPECT_TRUE(Logged("Read Hardware Variant = 'A'"));
}

TEST_F(CallProgramTest, WhatTheCalledProgramLeavesDecides) {
  struct Case {
    const char* name;
    std::string body;
    int expected;
    bool reservedAfter;
  };
  const std::string ok = "printf OK > \"$X/TaskFinalize.txt\"";
  const Case cases[] = {
      {"finalize not run", "printf 'QlnResult=0 (0X0)' > \"$X/QlnResult.txt\"", Code(1136), true},
      {"its own failure", "printf 'QlnResult=-2143879048 (0X80370078)' > \"$X/QlnResult.txt\"; " + ok,
       static_cast<int>(0x80370078), false},
      {"no result file", "rm -f \"$X/QlnResult.txt\"; " + ok, 0, true},
      {"a result file without a result", "printf 'garbage' > \"$X/QlnResult.txt\"; " + ok, Code(1136), true},
      {"a number beyond 32 bits", "printf 'QlnResult=99999999999' > \"$X/QlnResult.txt\"; " + ok, Code(1136), true},
      {"finalize replaced by a link", "printf OK > '" + m_root.sub("ok.txt") +
                                          "'; rm -f \"$X/TaskFinalize.txt\"; ln -s '" + m_root.sub("ok.txt") +
                                          "' \"$X/TaskFinalize.txt\"",
       Code(1136), true},
      {"result replaced by a link", "printf 'QlnResult=5 (0X5)' > '" + m_root.sub("r.txt") +
                                        "'; rm -f \"$X/QlnResult.txt\"; ln -s '" + m_root.sub("r.txt") +
                                        "' \"$X/QlnResult.txt\"; " + ok,
       0, true},
  };
  for (const Case& c : cases) {
    if (!CScanner::IsScannerReserved()) {
      ASSERT_EQ(m_s.ReserveScanner(true), 0);
    }
    auto task = Make(c.body);
    EXPECT_EQ(task->DoTask(), c.expected) << c.name;
    EXPECT_EQ(CScanner::IsScannerReserved(), c.reservedAfter) << c.name;
    fs::remove(m_exchange + kExchangeResultFile);
    fs::remove(m_exchange + kExchangeFinalizeFile);
  }
  auto b = Make<CTaskCallProgram_Model_B>("printf 'QlnResult=0 (0X0)' > \"$X/QlnResult.txt\"");
  EXPECT_EQ(b->DoTask(), Code(1137));
}

TEST_F(CallProgramTest, TwoStationsCallingAtOnceEachEndWithTheirOwnProgramsResult) {
  // A second station: another emulated scanner, listed beside the first.
  qlnemu::EmulatorSettings settings;
  settings.address = "127.0.0.1";
  settings.discovery = false;
  settings.scanners[0].hostName = "QLNEMU-TASKS-B";
  settings.scanners[0].serial = "XYZ98765";
  settings.scanners[0].status.warmRebootStates = {{10, 0, 2000}};
  settings.scanners[0].status.coldRebootStates = {{7, 0, 4000}};
  Configure(settings.scanners[0]);
  qlnemu::CScannerEmulator second(settings);
  ASSERT_EQ(second.Start(), 0);
  WriteFile(m_root.root() + "/common/Qln/Settings.ini",
            "[RemoteScanners]\nUse=2\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-TASKS\nPort=" +
                std::to_string(m_emulator->CommandPort(0)) + "\nSerial=" + kSerial +
                "\n[Scanner2]\nIP=127.0.0.1\nHostName=QLNEMU-TASKS-B\nPort=" + std::to_string(second.CommandPort(0)) +
                "\nSerial=XYZ98765\n");
  CScanner other;
  ASSERT_EQ(other.RegisterAllScanners(), 0);
  bool opened = false;
  for (const auto& r : other.RegisteredScanners()) {
    if (opened || r.hardwareType != qlntest::kNetworkHardware || other.OpenScanner(r.id, false) != 0)
      continue;
    if (other.GetSerialNumber() == "XYZ98765")
      opened = true;
    else
      other.CloseScanner(false);
  }
  ASSERT_TRUE(opened) << "the second emulated scanner";
  ASSERT_EQ(ScanFwd_ReserveUnit(other.GetHandle()), 0);
  ASSERT_EQ(other.Diagnostics().EnterTestMode(), 0);

  // Station A's program leaves nothing, but ends only after station B's
  // program has passed: alone, A fails for a finalize that did not run.
  const std::string passedB = m_root.sub("b-passed");
  const std::string bodyA = "printf '%s\\n' \"$X\" > '" + m_root.sub("a-folder") + "'; i=0; while [ ! -e '" +
                            passedB + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done";
  auto a = Make(bodyA);
  a->m_strHostProgram = Script(bodyA, "station-a");
  auto b = std::make_unique<CTaskCallProgram_Model_B>(&other);
  b->m_strSection = "CallProgramB";
  CIni resultsB;
  resultsB.Load(m_root.sub("result-b.ini"));
  b->SetResultStore(true, &resultsB);
  b->m_strHostProgram = Script("printf '%s\\n' \"$X\" > '" + m_root.sub("b-folder") + "'; " + Passed() +
                                   "; touch '" + passedB + "'",
                               "station-b");
  b->m_strProgramIni = "Model/Calib.ini";
  b->m_strModelCode = "MODEL-B";
  b->m_cExpectedHardwareVariant = 'B';
  b->m_strSerialNumber = "XYZ98765";

  int resultA = -1;
  std::thread stationA([&] { resultA = a->DoTask(); });
  const int resultB = b->DoTask();
  stationA.join();

  EXPECT_EQ(resultA, Code(1136)) << "station A ends with its own program's answer";
  EXPECT_EQ(resultB, 0) << "station B's program passed";
  EXPECT_NE(ReadFile(m_root.sub("a-folder")), ReadFile(m_root.sub("b-folder"))) << "a folder for each call";
  EXPECT_NE(ReadFile(m_root.sub("a-folder")).find(m_exchange + "call-"), std::string::npos)
      << ReadFile(m_root.sub("a-folder"));
  EXPECT_TRUE(CallFoldersLeft().empty()) << "every call's folder is removed at its end";
  EXPECT_EQ(ReadFile(ArgsFile("station-b")), "/INI=" + ProgramFolder() + "Model/Calib.ini\n/SN=XYZ98765\n")
      << "the command line stays as it was";
  other.ReleaseScanner(false);
  other.CloseScanner(false);
  second.Stop();
}

TEST_F(CallProgramTest, TheCalledProgramTakesOnlyASafeFolderItsCallerNamed) {
  struct Restore {
    ~Restore() { ::unsetenv(kExchangeFolderVariable); }
  } restore;
  const std::string own = MakeCallExchangeFolder();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.rfind(m_exchange + "call-", 0), 0u) << own;
  ::setenv(kExchangeFolderVariable, own.substr(0, own.size() - 1).c_str(), 1);
  EXPECT_EQ(ExchangeFolder(), own);
  WriteExchangeText(kExchangeFinalizeFile, "OK");
  EXPECT_EQ(ReadFile(own + kExchangeFinalizeFile), "OK") << "a finalize task of the called program writes there";

  const std::string open = m_root.sub("open");
  fs::create_directories(open);
  ::chmod(open.c_str(), 0755);
  const std::string link = m_root.sub("link");
  fs::create_directory_symlink(own, link);
  for (const std::string& named : {std::string("relative/folder"), open, link, m_root.sub("missing")}) {
    ::setenv(kExchangeFolderVariable, named.c_str(), 1);
    EXPECT_EQ(ExchangeFolder(), "") << named << ": refused, never another folder";
  }
  ::unsetenv(kExchangeFolderVariable);
  EXPECT_EQ(ExchangeFolder(), m_exchange) << "a program nobody called";

  // What a called program leaves, links too, goes with the folder; the
  // link's target stays.
  WriteFile(m_root.sub("target.txt"), "kept");
  fs::create_symlink(m_root.sub("target.txt"), own + "QlnResult.txt");
  EXPECT_TRUE(RemoveCallExchangeFolder(own));
  EXPECT_FALSE(fs::exists(fs::symlink_status(own)));
  EXPECT_EQ(ReadFile(m_root.sub("target.txt")), "kept");
}

TEST_F(CallProgramTest, WithoutASerialNumberTheArgumentsHaveNoSerialPart) {
  ClearSerialNumber();
  auto task = Make(Passed());
  task->m_strSerialNumber.clear();
  task->m_strLogFolder.clear();
  EXPECT_EQ(task->DoTask(), 0);
  EXPECT_EQ(ReadFile(ArgsFile()), "/INI=" + ProgramFolder() + "Model/Calib.ini\n");
}

TEST_F(CallProgramTest, TheScannersSerialNumberStandsInForAMissingRunSerial) {
  auto task = Make(Passed());
  task->m_strSerialNumber.clear();
  EXPECT_EQ(task->DoTask(), 0);
  EXPECT_NE(ReadFile(ArgsFile()).find("\n/SN=ABC12345\n"), std::string::npos) << ReadFile(ArgsFile());
}

TEST_F(CallProgramTest, AMissingProgramIsToldAndTheFinalizeFileDecides) {
  auto task = Make(Passed());
  task->m_strHostProgram = m_root.sub("no-such-program");
  EXPECT_EQ(task->DoTask(), Code(1136));
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0], "File or path is not found");
  EXPECT_TRUE(CScanner::IsScannerReserved());
}

TEST_F(CallProgramTest, ACancelStopsTheCalledProgram) {
  const std::string pidFile = m_root.sub("pid");
  auto task = Make("echo $$ > '" + pidFile + ".tmp'; mv '" + pidFile + ".tmp' '" + pidFile + "'; exec sleep 60");
  std::atomic<bool> stop{false};
  std::thread canceller([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop && !fs::exists(pidFile) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CCancel::RequestCancel();
  });
  const int result = task->DoTask();
  stop = true;
  canceller.join();
  EXPECT_EQ(result, Code(120));
  const pid_t pid = static_cast<pid_t>(std::stol(ReadFile(pidFile)));
  EXPECT_NE(::kill(pid, 0), 0) << "the called program is gone";
}

}  // namespace
}  // namespace qln::worker
