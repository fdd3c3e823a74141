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
  // with X the exchange folder.
  std::string Script(const std::string& body) {
    const std::string path = m_root.sub("host.sh");
    WriteFile(path, "#!/bin/sh\nX='" + m_exchange.substr(0, m_exchange.size() - 1) + "'\nprintf '%s\\n' \"$@\" > '" +
                        ArgsFile() + "'\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
  }
  std::string ArgsFile() const { return m_root.sub("args.txt"); }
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
  std::string Finalize() const { return ReadFile(m_exchange + kExchangeFinalizeFile); }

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
  EXPECT_EQ(Finalize(), "Has not run");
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
