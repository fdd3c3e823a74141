// The run steps that talk to the scanner, on the scripted stand-in library
// (handle 100): the rework run and the removal of the temporary backup.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "qln_test_root.h"
#include "run/BackupFolders.h"
#include "run/FidelloWorker.h"
#include "run/Rework.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

// One root for the whole program: the product data folder is found once per
// process and must stay valid.
plat::testing::TempRoot& Root() {
  // Built on the first call and destroyed at program exit, so a test run by itself also gets its
  // root.
  static plat::testing::TempRoot root;
  return root;
}

// A file that cannot be opened reads as an empty string, with no error. Binary mode keeps the \r\n
// line ends as they are on disk.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ScannerRunTest : public ::testing::Test {
 protected:
  // Each test works in a subfolder named after itself, so files such as run.log and arg do not mix
  // between tests. The fake library goes in first, and the ASSERT ends the setup at once if that
  // fails.
  void SetUp() override {
    Root();
    m_dir = Root().sub(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    // The clock in use until now is kept so that TearDown can put it back. m_clock is a member of
    // the fixture and would otherwise stay installed after it is destroyed.
    m_previousClock = Calport_SetClock(&m_clock.clock());
    m_log = m_dir + "/run.log";
    SetLogFile(m_log);
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
      m_scanner.pages[page] = qlntest::MakePage(page, 255);
    // This has to follow the loop, which assigns the whole page and would overwrite the single
    // changed byte.
    m_scanner.pages[0xC1][128] = 17;
    // The key is the page number shifted into the third byte: 0x80 << 16 is 0x800000.
    m_scanner.lastRead[0x80 << 16] = {0, qlntest::Bytes{4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  }
  // The scanner is closed while the fake library is still installed, and the clock and log file
  // are reset before the fixture's members go away. The cancel flag is process-wide, so a request
  // left by one test would reach the next.
  void TearDown() override {
    SetProgramFolderForTesting("");
    CScanner().CloseScanner(false);
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    CCancel::Reset();
    InstallFakeScanner(nullptr);
  }

  // The flush comes first, because lines still held by the logger would be missing from the file.
  std::string LogText() {
    TheLog().Flush();
    return ReadAll(m_log);
  }

  // Fills a 12-byte area and pads it with zeros: "SN4711" takes bytes 0 to 5 and leaves 6 to 11 at
  // zero. The copy does not check the length, so a serial may have at most 12 characters.
  void SetSerial(const std::string& serial) {
    qlntest::Bytes area(12, 0);
    std::copy(serial.begin(), serial.end(), area.begin());
    m_scanner.buffers[40] = area;
  }

  std::string m_dir;
  std::string m_log;
  plat::ScopedManualClock m_clock;
  plat::Clock* m_previousClock = nullptr;
  qlntest::ScriptedScanner m_scanner;
};

// ----------------------------------------------------------------------------
// The temporary backup.

TEST_F(ScannerRunTest, RemovesTheTemporaryBackupAndLogsWhere) {
  SetSerial("SN4711");
  CFidelloWorker run(nullptr);
  run.m_scanner.AttachHandle(100);
  const fs::path folder = environment::GetTempBackupFolder("SN4711");
  fs::create_directories(folder);
  // Requested before the call, to show that a pending cancel neither stops the removal nor is used
  // up by it.
  CCancel::RequestCancel();
  EXPECT_EQ(RemoveTemporaryBackup(run), 0);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(run.m_runFailed);
  // The cancel request is still there for the rest of the run.
  EXPECT_TRUE(CCancel::IsCancelRequested());
  const std::string log = LogText();
  EXPECT_NE(log.find("sn = SN4711"), std::string::npos) << log;
  EXPECT_NE(log.find("dir = " + folder.string()), std::string::npos) << log;
}

TEST_F(ScannerRunTest, FailedRemovalMarksTheRunFailed) {
  SetSerial("SN4712");
  CFidelloWorker run(nullptr);
  run.m_scanner.AttachHandle(100);
  const fs::path folder = environment::GetTempBackupFolder("SN4712");
  fs::create_directories(folder.parent_path());
  // A plain file takes the folder's path, so the removal meets something that is not a directory.
  // The parent is created first because ofstream makes no folders, and the temporary stream closes
  // at the end of this statement.
  std::ofstream(folder) << "a file where the folder belongs";
  EXPECT_NE(RemoveTemporaryBackup(run), 0);
  EXPECT_TRUE(run.m_runFailed);
  EXPECT_TRUE(fs::exists(folder));
}

TEST_F(ScannerRunTest, NoSerialNumberRemovesNothing) {
  SetSerial("");
  CFidelloWorker run(nullptr);
  run.m_scanner.AttachHandle(100);
  // The serial "x" serves only to reach the parent that holds the backup folders of all serials.
  const fs::path all = environment::GetTempBackupFolder("x").parent_path();
  fs::create_directories(all / "OTHER");
  EXPECT_EQ(RemoveTemporaryBackup(run), static_cast<int>(ToQlnResult(948)));
  EXPECT_TRUE(run.m_runFailed);
  // The neighbouring folder must survive: without a serial, nothing tells which backup belongs to
  // this scanner.
  EXPECT_TRUE(fs::exists(all / "OTHER"));
}

// ----------------------------------------------------------------------------
// The rework run.

class ReworkRunTest : public ScannerRunTest {
 protected:
  // The base setup runs first because m_program is built from m_dir.
  void SetUp() override {
    ScannerRunTest::SetUp();
    m_program = m_dir + "/program/";
    fs::create_directories(m_program + "Frt60");
    std::ofstream(m_program + "Frt60/Fidello.ini", std::ios::binary)
        << "[Tasks]\r\nTask1 = InitScanner\r\n[Rework_1]\r\nTask1 = CheckFocus\r\n"
        << m_changes;
    // The suite program records its argument and the copy it was given.
    std::ofstream(m_program + "Fidello") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << m_dir << "/arg'\ncp \"$1\" '"
                                         << m_dir << "/seen.ini'\n";
    // The script needs the execute bit to be started, and a new file from ofstream does not have
    // it.
    ASSERT_EQ(::chmod((m_program + "Fidello").c_str(), 0700), 0);
    SetProgramFolderForTesting(m_program);
    // The script writes arg when it runs, so the file's presence tells whether a command came
    // before or after the program. Other scanner commands are not recorded.
    m_scanner.onCommand = [this](const qlntest::Command& c) {
      if (c.op == "release" || c.op == "reserve")
        m_order.push_back(c.op + (fs::exists(m_dir + "/arg") ? " after" : " before"));
    };
  }

  std::string m_program;
  // Initialised with the fixture, so the text is ready when SetUp writes it into the ini. The
  // change shows up in the prepared copy as "UseResultIni = 1".
  std::string m_changes = "[Rework_Ini_Changes]\r\nChange_0 = Setup,UseResultIni,1\r\n";
  std::vector<std::string> m_order;
};

TEST_F(ReworkRunTest, SuiteProgramRunsOnThePreparedCopyWithTheScannerReleased) {
  CFidelloWorker run(nullptr);
  EXPECT_EQ(RunReworkProgram(run, 100, "Rework_1"), 0);
  const std::string arg = ReadAll(m_dir + "/arg");
  EXPECT_EQ(fs::path(arg).filename(), "Fidello.ini");
  EXPECT_NE(arg.find("/Rework/"), std::string::npos) << arg;
  const std::string seen = ReadAll(m_dir + "/seen.ini");
  EXPECT_NE(seen.find("Task1 = CheckFocus"), std::string::npos) << seen;
  // The ini written in SetUp has no such section, so finding it proves that the program got a
  // prepared copy.
  EXPECT_NE(seen.find("[Tasks_EOL]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("UseResultIni = 1"), std::string::npos) << seen;
  // The model's own suite ini is left as it was.
  EXPECT_EQ(ReadAll(m_program + "Frt60/Fidello.ini").find("Tasks_EOL"), std::string::npos);
  EXPECT_EQ(m_order, (std::vector<std::string>{"release before", "reserve after"}));
}

TEST_F(ReworkRunTest, EachRunHasItsOwnCopyGoneAtItsEnd) {
  // The suite program of this run finds a copy another station's rework
  // made before it, and that one stays.
  const std::string other = environment::GetSuiteTempFolder() + "Rework/run-other/";
  fs::create_directories(other);
  std::ofstream(other + "Fidello.ini") << "another station's copy";
  CFidelloWorker run(nullptr);
  EXPECT_EQ(RunReworkProgram(run, 100, "Rework_1"), 0);
  const std::string arg = ReadAll(m_dir + "/arg");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(arg.rfind(environment::GetSuiteTempFolder() + "Rework/run-", 0), 0u) << arg;
  EXPECT_NE(fs::path(arg).parent_path(), fs::path(other).parent_path());
  // The script prints the path without a newline, so arg can be used as a path directly.
  EXPECT_FALSE(fs::exists(arg)) << "the run's copy is removed at its end";
  EXPECT_EQ(ReadAll(other + "Fidello.ini"), "another station's copy");
}

TEST_F(ReworkRunTest, ReleaseResult34IsNotReservedAgain) {
  m_scanner.releaseResult = 34;
  CFidelloWorker run(nullptr);
  EXPECT_EQ(RunReworkProgram(run, 100, "Rework_1"), 0);
  EXPECT_TRUE(fs::exists(m_dir + "/arg"));
  // The program still ran, as arg shows, but no reserve follows a release that returned 34.
  EXPECT_EQ(m_order, (std::vector<std::string>{"release before"}));
}

TEST_F(ReworkRunTest, MalformedChangeStartsNothing) {
  // Opening the file again replaces the ini from SetUp. The middle field of the change, between
  // the two commas, is empty.
  std::ofstream(m_program + "Frt60/Fidello.ini", std::ios::binary)
      << "[Tasks]\r\nTask1 = InitScanner\r\n[Rework_Ini_Changes]\r\nChange_0 = Tasks,,CheckNoise\r\n";
  CFidelloWorker run(nullptr);
  EXPECT_EQ(RunReworkProgram(run, 100, "Rework_1"), -1);
  EXPECT_FALSE(fs::exists(m_dir + "/arg"));
  // The run gives up before it touches the scanner: it is neither released nor reserved.
  EXPECT_TRUE(m_order.empty());
}

TEST_F(ReworkRunTest, MissingSuiteIniStartsNothing) {
  fs::remove(m_program + "Frt60/Fidello.ini");
  CFidelloWorker run(nullptr);
  EXPECT_EQ(RunReworkProgram(run, 100, "Rework_1"), -1);
  EXPECT_FALSE(fs::exists(m_dir + "/arg"));
  EXPECT_TRUE(m_order.empty());
}

TEST_F(ReworkRunTest, MissingSuiteProgramIsReportedAndTheScannerReservedAgain) {
  fs::remove(m_program + "Fidello");
  // Static, so the handler can reach it without a capture. It outlives the test and is therefore
  // cleared before use.
  static std::string told;
  told.clear();
  plat::NotifyHandler previous = plat::SetNotifyHandler(
      [](plat::NotifyKind, const std::string&, const std::string& text) { told = text; });
  CFidelloWorker run(nullptr);
  // The result is 0 even though no program ran; the failure shows only in the notification text.
  EXPECT_EQ(RunReworkProgram(run, 100, "Rework_1"), 0);
  plat::SetNotifyHandler(previous);
  EXPECT_EQ(told, "File or path is not found");
  // Both entries say "before" because arg is never written. The reserve still comes second, so the
  // scanner is not left released.
  EXPECT_EQ(m_order, (std::vector<std::string>{"release before", "reserve before"}));
}

}  // namespace
}  // namespace qln::worker
