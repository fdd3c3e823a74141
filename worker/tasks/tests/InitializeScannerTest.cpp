// The initialize-scanner task on the scripted stand-in library (handle 100):
// its checks, the serial number and hardware revision writes, the mode wait,
// the open retries, the backups, the parameter block, both board sequences and
// what it reports. Every wait runs on the manual clock.
#include "tasks/TaskInitializeScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"
#include "environment/Ini.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "run/BackupFolders.h"
#include "run/ResultDbDataStructure.h"
#include "seams/RememberedSettingsScanner.h"
#include "task/StationChecks.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using qlntest::Bytes;
using qlntest::Command;

// Replies to reads are filed under one integer, with the data type in the upper bits and the
// qualifier in the lower 16. The status key is type 0x80 with qualifier 0, the processing key type
// 129 with qualifier 4.
constexpr int kStatusKey = 0x80 << 16;
constexpr int kProcessingKey = 129 << 16 | 4;
// Tests that make a command fail set this result together with `lastAsc`. The task then returns
// the sense code from `lastAsc`, not the 2 itself, which is why those tests expect kSense.
constexpr int kCheckCondition = 2;
constexpr int kSense = 0x3A00;
constexpr char kSerial[] = "SN0000000001";

// These three payloads are compared byte for byte with the diagnostic commands sent, so a changed
// length or byte makes the counts drop to zero.
const Bytes kEnterTestMode{0, 1, 0, 0};
const Bytes kColdBoot{0, 3, 0, 0};
// Leaving test mode is also the warm reboot: the tests count reboots by counting this payload.
const Bytes kExitTestMode{0, 0, 0, 1, 1};

// The tables in this suite hold error entries such as 848. The task returns the converted result,
// so each expected entry has to pass through here, while raw library results such as -117 must
// not.
int Code(int entry) {
  return static_cast<int>(ToQlnResult(entry));
}

// One root for the whole program: the product data folder is found once per
// process and must stay valid.
plat::testing::TempRoot& Root() {
  // A function-local static is built on the first call and lives until the program ends, so every
  // test gets the same folder.
  static plat::testing::TempRoot root;
  return root;
}

// The default length of 21 stops short of bytes 28 and 38, which the safe-mode test sets. That
// test therefore asks for 40 bytes.
Bytes Status(int mode, size_t length = 21) {
  Bytes record(length, 0);
  record[0] = static_cast<uint8_t>(mode);
  record[1] = 0x30;  // paper ready
  return record;
}

// The area is 12 bytes, zero-filled behind a shorter serial number. Twelve characters leave no
// closing zero, and anything longer is cut, so "ABC123" gives six characters and six zeros.
Bytes SerialArea(const std::string& serial) {
  Bytes area(12, 0);
  std::copy_n(serial.begin(), std::min<size_t>(serial.size(), 12), area.begin());
  return area;
}

// Plain functions, because the task takes the rework answer through a function pointer.
bool NotRework() {
  return false;
}
bool Rework() {
  return true;
}

// Fixture for all tests here. Each test starts with a ready scanner in mode 4, a known serial
// number, no backups and the factory switch off, and changes just what it is about. The global
// state it touches (clock, log file, cancel flag, installed scanner, remembered settings) is put
// back in TearDown, since all tests share one process.
class InitializeScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root();
    // A fatal failure here skips the test body, so no test runs against a scanner that was not
    // installed.
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    m_previousClock = Calport_SetClock(&m_clock.clock());
    // The folder is named after the test alone, without its suite, so two tests of the same name
    // would share a log and a result file. Parameterized names contain a slash, as in "Name/0",
    // and the nested folder this gives is why create_directories is used.
    m_dir = Root().sub(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    m_log = m_dir + "/task.log";
    SetLogFile(m_log);
    TheLog().SetLogLevel(5);
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
      m_scanner.pages[page] = qlntest::MakePage(page, 255);
    // Byte 128 is the family the model check looks at; 25 has the short code Snd36.
    m_scanner.pages[0xC1][128] = 25;
    m_scanner.pages[0xC1][126] = 0x08;  // calibration backups supported
    // This has to follow the loop that makes the pages, because it writes into bytes 129 to 140 of
    // page 0xC0.
    SetSerial(kSerial);
    // `lastRead` is the standing answer, given once the queue in `reads` for the same key is used
    // up. Without queued modes the scanner is simply in mode 4.
    m_scanner.lastRead[kStatusKey] = {0, Status(4)};
    m_scanner.lastRead[kProcessingKey] = {0, Bytes{0x12, 0x34}};
    // The program data folder is shared by all tests and most use the same serial number. A backup
    // left by an earlier test would make the automatic backup be skipped.
    for (const char* kind : {"AutoBackup", "TempBackup"})
      fs::remove_all(environment::GetProgramDataFolder() / kind);
    SetFactoryStation(false);
    m_results.Load(m_dir + "/result.ini");
  }

  void TearDown() override {
    // The task holds pointers to the scanner object and the result file, so it goes while both
    // still exist.
    m_task.reset();
    // A run leaves this global set. It has to be null again for the next test, as some tests take
    // null to mean that the run stopped before the user settings were remembered.
    delete RememberedSettingsScanner;
    RememberedSettingsScanner = nullptr;
    SetFactoryStation(false);
    // The close comes while the scripted scanner and the manual clock are still in place; both are
    // taken away below.
    CScanner().CloseScanner(false);
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    CCancel::Reset();
    InstallFakeScanner(nullptr);
  }

  // The serial number sits in two places, buffer 40 and bytes 129 to 140 of inquiry page 0xC0.
  // Both are set here so that they agree whichever one is read. Unused positions become zero, and
  // an empty string clears both.
  void SetSerial(const std::string& serial) {
    m_scanner.buffers[40] = SerialArea(serial);
    for (size_t i = 0; i < 12; ++i)
      m_scanner.pages[0xC0][129 + i] = i < serial.size() ? static_cast<uint8_t>(serial[i]) : 0;
  }

  // The station counts as a factory station while the switch file exists. Turning it off twice is
  // harmless, as fs::remove on a file that is not there just returns false.
  static void SetFactoryStation(bool on) {
    if (on) {
      ASSERT_TRUE(qln::task::EnsureFactoryStationSwitch());
    } else {
      fs::remove(qln::task::GetFactoryStationFolder(false) / qln::task::kFactoryStationSwitchName);
    }
  }

  // The task is built on the first call and then kept, so settings made through one call are seen
  // by the next. After `m_task.reset()` the next call gives a new task with its settings back at
  // their defaults.
  CTaskInitializeScanner& Task() {
    if (!m_task) {
      m_task = std::make_unique<CTaskInitializeScanner>(&m_s);
      m_task->m_hScanner = 100;
      m_task->m_strSection = "InitializeScanner";
      m_task->m_pfnIsReworkProgram = &NotRework;
      m_task->SetResultStore(true, &m_results);
    }
    return *m_task;
  }

  // The scanner opened as the task finds it for a single step.
  void Open() { ASSERT_EQ(m_s.OpenScanner(100, false), 0); }

  // Each queued mode answers one status read. Opening the scanner reads the status too, so modes
  // meant for the wait are queued after Open, or the open would use them up.
  void QueueModes(const std::vector<int>& modes) {
    for (int mode : modes)
      m_scanner.reads[kStatusKey].push_back({0, Status(mode)});
  }

  // Counts whole-payload matches since the command list was last empty, including any sent while
  // opening.
  size_t Diagnostics(const Bytes& command) const {
    const auto sent = m_scanner.Of("senddiag");
    return static_cast<size_t>(
        std::count_if(sent.begin(), sent.end(), [&](const Command& c) { return c.data == command; }));
  }

  // Buffer ids used here are 40 for the serial number, 246 for the hardware revision and 63 for
  // the parameter block.
  std::vector<Command> Writes(int id) const {
    std::vector<Command> out;
    for (const Command& c : m_scanner.Of("writebuffer"))
      if (c.b == id)
        out.push_back(c);
    return out;
  }

  std::vector<Command> Sends(int dataType, int qualifier) const {
    std::vector<Command> out;
    for (const Command& c : m_scanner.Of("send"))
      if (c.a == dataType && c.b == qualifier)
        out.push_back(c);
    return out;
  }

  // Index of the first command matching after `from`; -1 when none.
  int IndexOf(const std::function<bool(const Command&)>& match, int from = 0) const {
    // The search includes index `from` itself. A negative `from` would turn into a huge size_t and
    // match nothing, so callers clamp an earlier -1 with std::max.
    for (size_t i = static_cast<size_t>(from); i < m_scanner.commands.size(); ++i)
      if (match(m_scanner.commands[i]))
        return static_cast<int>(i);
    return -1;
  }

  std::vector<std::string> LogLines() const {
    // Lines still held by the logger would be missing from the file without this flush.
    TheLog().Flush();
    return qlntest::ReadLogLines(m_log);
  }

  // The search covers the whole log of the test so far, not just the last step. A check that a
  // line is absent therefore has to come before the step that may write it.
  bool Logged(const std::string& text) const {
    const auto lines = LogLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  std::string Result(const std::string& key) {
    // The raw lines, so that the padding of the keys is seen as written.
    std::ifstream in(m_dir + "/result.ini");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      // The three characters skipped are the " = " between key and value. The key must match with
      // its padding: "Serial" alone does not find a line that starts with "Serial" and nine
      // blanks.
      if (line.rfind(key + " = ", 0) == 0)
        return line.substr(key.size() + 3);
      if (line == key + " =")
        return "";
    }
    return "<none>";
  }

  // The manual clock moves on by the waits of the code under test, so differences of this value
  // are exact and can be compared for equality.
  uint64_t Now() { return m_clock.clock().NowMs(); }

  // Members are destroyed in reverse order of declaration, so the clock outlives everything that
  // may still use it, and the task goes before the scanner object and results it points to.
  plat::ScopedManualClock m_clock;
  plat::Clock* m_previousClock = nullptr;
  qlntest::ScriptedScanner m_scanner;
  CScanner m_s;
  CIni m_results;
  std::unique_ptr<CTaskInitializeScanner> m_task;
  std::string m_dir;
  std::string m_log;
};

// ---- the model check ----

struct ModelCase {
  std::vector<std::string> allowed;
  int family;
  int expected;  // error entry, 0 for success
};

// TEST_P needs the parameter interface beside the fixture, hence one small class per table. SetUp
// and TearDown run for every row.
class ModelCheck : public InitializeScannerTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelCheck, ShortCodeOfTheFamilyAgainstTheList) {
  const ModelCase& c = GetParam();
  m_scanner.pages[0xC1][128] = static_cast<uint8_t>(c.family);
  Open();
  Task().m_AllowedModels = c.allowed;
  EXPECT_EQ(Task().CheckModelAllowed(), c.expected == 0 ? 0 : Code(c.expected));
}

// The two failures differ: 995 means the family has a short code that is not in the list, 994 that
// it has none to compare. An empty list lets every model pass, even family 19, which has no short
// code.
INSTANTIATE_TEST_SUITE_P(Models, ModelCheck,
                         ::testing::Values(ModelCase{{"Pzl44", "snd36"}, 25, 0},    // Snd36, case ignored
                                           ModelCase{{"Pzl44", "snd36"}, 0, 0},     // Pzl44
                                           ModelCase{{"Pzl44", "snd36"}, 33, 995},  // Bvl24
                                           ModelCase{{"Pzl44", "snd36"}, 19, 994},  // no short code
                                           ModelCase{{"Snd3"}, 25, 995},            // a prefix is no match
                                           ModelCase{{}, 33, 0}, ModelCase{{}, 19, 0}));

// ---- the serial number mask ----

struct MaskCase {
  std::string mask;
  std::string serial;
  bool readFails;
  int expected;  // error entry, 0 for success, -1 for the read's sense
};

class MaskCheck : public InitializeScannerTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskCheck, QuestionMarksAndZeroBytesPass) {
  const MaskCase& c = GetParam();
  SetSerial(c.serial);
  if (c.readFails) {
    m_scanner.failBuffer[40] = kCheckCondition;
    m_scanner.lastAsc = kSense;
  }
  Open();
  Task().m_strSerialNumberMask = c.mask;
  // The value -1 stands for the sense code, which is returned as it is, while the other entries go
  // through Code.
  const int expected = c.expected == -1 ? kSense : c.expected == 0 ? 0 : Code(c.expected);
  EXPECT_EQ(Task().CheckSerialNumberMask(), expected);
}

INSTANTIATE_TEST_SUITE_P(Masks, MaskCheck,
                         ::testing::Values(MaskCase{"15??", "15A7XYZ", false, 0}, MaskCase{"15??", "14A7", false, 1131},
                                           MaskCase{"????", "ABCDEFGHIJKL", false, 0}, MaskCase{"????", "", false, 0},
                                           // A serial number read as zero bytes passes every mask.
                                           MaskCase{"15??", "", false, 0}, MaskCase{"15A7XYZ", "15A", false, 0},
                                           // Positions after the twelfth are not compared.
                                           MaskCase{"ABCDEFGHIJKLMN", "ABCDEFGHIJKL", false, 0},
                                           MaskCase{"ABCDEFGHIJKX", "ABCDEFGHIJKL", false, 1131},
                                           // A failed read is the check's result, whatever the mask.
                                           MaskCase{"????", "15A7", true, -1}, MaskCase{"15??", "15A7", true, -1}));

// ---- writing the serial number ----

TEST_F(InitializeScannerTest, SerialNumberOfBadLengthIsRefusedBeforeAnythingIsWritten) {
  Open();
  // One serial number is too long at 13 characters, the other empty. With writing asked for, the
  // allowed length is 1 to 12.
  for (const std::string& serial : {std::string("ABCDEFGHIJKLM"), std::string()}) {
    Task().SetSerialNumberToWrite(true, serial);
    EXPECT_EQ(Task().WriteSerialNumber(), Code(1013)) << serial;
  }
  // The length is checked before the write command, so a refused number leaves the scanner's own
  // one untouched.
  EXPECT_TRUE(Writes(40).empty());
}

TEST_F(InitializeScannerTest, SerialNumberIsWrittenPaddedAndReadBack) {
  Open();
  Task().SetSerialNumberToWrite(true, "ABC123");
  // Success also covers the read-back: buffer 40 held the serial number from SetUp before, so the
  // comparison passes only because the write replaced it.
  ASSERT_EQ(Task().WriteSerialNumber(), 0);
  const auto writes = Writes(40);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].data, SerialArea("ABC123"));
  EXPECT_EQ(writes[0].length, 12);

  // Twelve characters fill the area without a closing zero.
  Task().SetSerialNumberToWrite(true, "ABCDEFGHIJKL");
  // With all 12 bytes used there is no terminator to stop at, so the comparison has to be bounded
  // by the length of the area.
  EXPECT_EQ(Task().WriteSerialNumber(), 0);
}

TEST_F(InitializeScannerTest, SerialNumberThatDoesNotReadBackFails) {
  Open();
  // The hook answers reads of buffer 40 itself and returns -1 for other buffers to leave them to
  // the normal answers. Here it pretends that the write did not take effect.
  m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
    if (id != 40)
      return -1;
    std::fill_n(out, length, 0);
    std::copy_n("OTHER", 5, out);
    return 0;
  };
  Task().SetSerialNumberToWrite(true, "ABC123");
  EXPECT_EQ(Task().WriteSerialNumber(), Code(1014));

  // A longer serial number in the scanner differs as well.
  m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
    if (id != 40)
      return -1;
    std::fill_n(out, length, 0);
    std::copy_n("ABC1234", 7, out);
    return 0;
  };
  // "ABC1234" begins with the "ABC123" that was written. Comparing just the six written characters
  // would pass, so the position behind them must count too.
  EXPECT_EQ(Task().WriteSerialNumber(), Code(1014));

  // Now the read-back itself fails. The result is the sense code of that read and not 1014, which
  // is kept for a number that was read but differs.
  m_scanner.readHook = [](int id, int, int, uint8_t*) { return id == 40 ? kCheckCondition : -1; };
  m_scanner.lastAsc = kSense;
  EXPECT_EQ(Task().WriteSerialNumber(), kSense);
}

// ---- the classic sequence: what it writes and when it reboots ----

struct ClassicCase {
  const char* name;
  int hardwareRevision;
  std::string serialToWrite;
  bool revisionReadsBackWrong;
  int expected;
  bool reboot;
};

class ClassicSequence : public InitializeScannerTest, public ::testing::WithParamInterface<ClassicCase> {};

TEST_P(ClassicSequence, WritesAndRebootsOnlyWhenSomethingWasWritten) {
  const ClassicCase& c = GetParam();
  // Revision 3 is written as byte 2, and the hook then returns sevens for buffer 246, so the
  // comparison fails with 1050.
  if (c.revisionReadsBackWrong)
    m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
      if (id != 246)
        return -1;
      std::fill_n(out, length, 7);
      return 0;
    };
  Task().m_iHardwareRevision = c.hardwareRevision;
  // An empty string in the table means that no serial number is to be written. Passing true with
  // an empty one would fail with 1013.
  Task().SetSerialNumberToWrite(!c.serialToWrite.empty(), c.serialToWrite);
  EXPECT_EQ(Task().DoTask(), c.expected == 0 ? 0 : Code(c.expected));

  const auto revision = Writes(246);
  // With 1050 the write has happened and just its read-back was wrong. With 1013 there is no
  // revision write, as the serial number is dealt with first and its refusal ends the run.
  if (c.hardwareRevision > 0 && (c.expected == 0 || c.expected == 1050)) {
    ASSERT_EQ(revision.size(), 1u);
    // The setting counts from one and the stored byte from zero: revision 3 is written as 2, and
    // revision 1 as 0. A setting of 0 or below writes nothing.
    EXPECT_EQ(revision[0].data, Bytes{static_cast<uint8_t>(c.hardwareRevision - 1)});
  } else {
    EXPECT_TRUE(revision.empty());
  }
  // The reboot is a warm one after the last write, followed by a reopen
  // with data processing and test mode again.
  const int lastWrite =
      IndexOf([](const Command& cmd) { return cmd.op == "writebuffer" && (cmd.b == 40 || cmd.b == 246); });
  // IndexOf gives the first match, which is the last write as well, since no row gets as far as
  // writing both buffers. Without a write the index is -1 and the search starts at the first
  // command.
  const int reboot = IndexOf([](const Command& cmd) { return cmd.op == "senddiag" && cmd.data == kExitTestMode; },
                             std::max(lastWrite, 0));
  EXPECT_EQ(reboot >= 0, c.reboot);
  if (c.reboot) {
    // Each search starts where the previous one ended, which proves the order: reboot, then the
    // open with data processing, then test mode.
    const int reopen = IndexOf([](const Command& cmd) { return cmd.op == "applydp" && cmd.a == 1; }, reboot);
    EXPECT_GE(reopen, 0);
    EXPECT_GE(IndexOf([](const Command& cmd) { return cmd.op == "senddiag" && cmd.data == kEnterTestMode; },
                      std::max(reopen, 0)),
              0);
  }
  // The count over the whole run also catches a reboot sent before the write, which the search
  // above would miss.
  EXPECT_EQ(Diagnostics(kExitTestMode), c.reboot ? 1u : 0u);
}

// The SerialNumber row writes the number that the scanner already holds and still reboots, so it
// is the write that counts and not a change of value. A failed read-back or a refused number ends
// the run without a reboot.
INSTANTIATE_TEST_SUITE_P(Writes, ClassicSequence,
                         ::testing::Values(ClassicCase{"Revision3", 3, "", false, 0, true},
                                           ClassicCase{"Revision1", 1, "", false, 0, true},
                                           ClassicCase{"NothingWritten", 0, "", false, 0, false},
                                           ClassicCase{"NegativeRevision", -2, "", false, 0, false},
                                           ClassicCase{"SerialNumber", 0, kSerial, false, 0, true},
                                           ClassicCase{"RevisionReadBackDiffers", 3, "", true, 1050, false},
                                           ClassicCase{"SerialTooLong", 3, "ABCDEFGHIJKLM", false, 1013, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two writes share one reboot. SetUp gave the scanner another serial number, so "ABC123" in
// the result shows that the value was read after the write.
TEST_F(InitializeScannerTest, SerialNumberWriteAndRevisionBothBeforeOneReboot) {
  Task().m_iHardwareRevision = 2;
  Task().SetSerialNumberToWrite(true, "ABC123");
  ASSERT_EQ(Task().DoTask(), 0);
  EXPECT_EQ(Writes(40).size(), 1u);
  EXPECT_EQ(Writes(246).size(), 1u);
  EXPECT_EQ(Diagnostics(kExitTestMode), 1u);
  // The serial number reported is the one read from the scanner afterwards.
  EXPECT_EQ(Result("Serial         "), "ABC123");
}

// ---- the mode wait ----

struct ModeCase {
  const char* name;
  std::vector<int> modes;  // then mode 4 for ever
  bool rework;
  bool noNeedForWarm;
  int expected;
  size_t warmReboots;
  size_t coldReboots;
  bool reserves;
};

class ModeWait : public InitializeScannerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeWait, EachStartModeEndsAsItShould) {
  const ModeCase& c = GetParam();
  Open();
  Task().m_pfnIsReworkProgram = c.rework ? &Rework : &NotRework;
  Task().m_bNoNeedForWarmScanner = c.noNeedForWarm;
  // Queued after Open, whose own status reads would otherwise take the first modes.
  QueueModes(c.modes);
  EXPECT_EQ(Task().WaitForScannerStatusReady(), c.expected == 0 ? 0 : Code(c.expected));
  EXPECT_EQ(Diagnostics(kExitTestMode), c.warmReboots);
  EXPECT_EQ(Diagnostics(kColdBoot), c.coldReboots);
  // The reservation tells how the wait ended. In the table it is held after a wait or reboot that
  // reached a ready scanner, and not held when the first mode was accepted or refused at once or
  // when the wait failed.
  EXPECT_EQ(CScanner::IsScannerReserved(), c.reserves);
}

// Modes 6, 7 and 8 cause one warm reboot, unless a rework program accepts mode 6 as it is. Modes
// 0, 2, 3 and 9 are waited out without a reboot. Mode 1 gives 845, mode 5 gives 1012 and an
// unknown mode 846, also when it appears after a reboot as in the last row.
INSTANTIATE_TEST_SUITE_P(Modes, ModeWait,
                         ::testing::Values(ModeCase{"Ready", {4}, false, false, 0, 0, 0, false},
                                           ModeCase{"Unknown10", {10}, false, false, 846, 0, 0, false},
                                           ModeCase{"Unknown200", {200}, false, false, 846, 0, 0, false},
                                           ModeCase{"Programming", {1}, false, false, 845, 0, 0, false},
                                           ModeCase{"NotReady", {5}, false, false, 1012, 0, 0, false},
                                           ModeCase{"Mode0WaitedOut", {0, 0, 0}, false, false, 0, 0, 0, true},
                                           ModeCase{"Mode2WaitedOut", {2, 2}, false, false, 0, 0, 0, true},
                                           ModeCase{"Mode9WaitedOut", {9, 9, 9, 9}, false, false, 0, 0, 0, true},
                                           ModeCase{"Mode3Warm", {3}, false, true, 0, 0, 0, true},
                                           ModeCase{"Mode3WaitedOut", {3, 3}, false, false, 0, 0, 0, true},
                                           ModeCase{"Mode6Rework", {6}, true, false, 0, 0, 0, false},
                                           ModeCase{"Mode6", {6, 6}, false, false, 0, 1, 0, true},
                                           ModeCase{"Mode7", {7}, false, false, 0, 1, 0, true},
                                           ModeCase{"Mode8", {8, 8}, false, false, 0, 1, 0, true},
                                           ModeCase{"Mode8ThenUnknown", {8, 12, 12}, false, false, 846, 1, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitializeScannerTest, SafeModeIsColdRebootedAndWaitedFor) {
  Open();
  // The mode byte says 4, so by the mode alone this scanner looks ready. Just bytes 28 and 38 mark
  // the safe mode, which is why a longer record is needed.
  Bytes safe = Status(4, 40);
  safe[28] = 39;
  safe[38] = 0;
  // Two copies are needed because the status is read twice: once for the mode, and once more for
  // the safe-mode check after a ready mode. The standing answer then shows a normal scanner after
  // the cold reboot.
  m_scanner.reads[kStatusKey] = {{0, safe}, {0, safe}};
  ASSERT_EQ(Task().WaitForScannerStatusReady(), 0);
  EXPECT_EQ(Diagnostics(kColdBoot), 1u);
}

TEST_F(InitializeScannerTest, ModeWaitPollsEvery10MsUntilTheModeChanges) {
  Open();
  // The first of the six answers goes to the read that chooses the wait, before any polling. That
  // leaves five for the polls, and six polls of 10 ms make 60 ms.
  QueueModes({9, 9, 9, 9, 9, 9});
  const uint64_t start = Now();
  ASSERT_EQ(Task().WaitForScannerStatusReady(), 0);
  // Five polls saw mode 9, the sixth mode 4.
  EXPECT_EQ(Now() - start, 60u);
}

TEST_F(InitializeScannerTest, ScannerThatStaysInMode9TimesOutAfter12000Polls) {
  Open();
  // The standing answer is replaced after Open, so the mode stays 9 however often it is read.
  m_scanner.lastRead[kStatusKey] = {0, Status(9)};
  const uint64_t start = Now();
  const size_t before = m_scanner.Count("read");
  EXPECT_EQ(Task().WaitForScannerStatusReady(), Code(848));
  // The single extra read is the one that finds mode 9 and starts the wait. The 12000 polls of 10
  // ms after it make the 120000 ms checked below.
  EXPECT_EQ(m_scanner.Count("read") - before, 1u + 12000u);
  EXPECT_EQ(Now() - start, 120000u);
}

TEST_F(InitializeScannerTest, ScannerThatKeepsComingBackIntoARebootModeEndsAfter10Rounds) {
  Open();
  // Every warm reboot brings the scanner into mode 4 for one read and then
  // back into mode 7.
  int reads = 0;
  // The hook is set after Open, so the open's own reads do not shift the alternation between modes
  // 7 and 4.
  m_scanner.onStatusRead = [&] { m_scanner.lastRead[kStatusKey] = {0, Status(reads++ % 2 == 0 ? 7 : 4)}; };
  // Running out of rounds gives the same 848 as a poll time-out. Without the limit of ten reboots
  // this scanner would keep the task busy for ever.
  EXPECT_EQ(Task().WaitForScannerStatusReady(), Code(848));
  EXPECT_EQ(Diagnostics(kExitTestMode), 10u);
}

// Reads are 500 ms apart. Three failures cost 1500 ms and take 3 + 1 + 1 = 5 reads, counting the
// success and the safe-mode read. Twenty failures still succeed after 10000 ms. With 21 or more,
// the 21st result is returned without another wait, so the time stays 10000 ms.
struct ReadRetryCase {
  int code;
  int failures;
  int expected;  // 0, or the library result itself
  uint64_t waitedMs;
  size_t reads;  // the last success is followed by the safe-mode read
};

class ModeReadRetry : public InitializeScannerTest, public ::testing::WithParamInterface<ReadRetryCase> {};

TEST_P(ModeReadRetry, ResultsFiveAndEightAreReadAgainUpTo21Reads) {
  const ReadRetryCase& c = GetParam();
  Open();
  for (int i = 0; i < c.failures; ++i)
    m_scanner.reads[kStatusKey].push_back({c.code, {}});
  const size_t before = m_scanner.Count("read");
  const uint64_t start = Now();
  EXPECT_EQ(Task().WaitForScannerStatusReady(), c.expected);
  EXPECT_EQ(Now() - start, c.waitedMs);
  EXPECT_EQ(m_scanner.Count("read") - before, c.reads);
}

// The last two rows are results that are not retried on this first read: one read, no wait, and
// the library's value comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Retries, ModeReadRetry,
                         ::testing::Values(ReadRetryCase{5, 3, 0, 1500, 5}, ReadRetryCase{8, 20, 0, 10000, 22},
                                           ReadRetryCase{8, 21, 8, 10000, 21}, ReadRetryCase{5, 30, 5, 10000, 21},
                                           ReadRetryCase{-1005, 1, -1005, 0, 1}, ReadRetryCase{21, 1, 21, 0, 1}));

TEST_F(InitializeScannerTest, LostScannerIsReopenedDuringTheModeWait) {
  Open();
  // Each reopen reads the status twice itself.
  m_scanner.reads[kStatusKey] = {{0, Status(9)}, {-151, {}},     {0, Status(9)}, {0, Status(9)}, {0, Status(9)},
                                 {-117, {}},     {0, Status(9)}, {0, Status(9)}, {0, Status(9)}};
  // The queue is used up as follows: 9 starts the wait, -151 loses the scanner, two answers serve
  // the reopen and one the next poll. Then -117 loses it again, with two answers for the reopen
  // and one for the poll, before the standing mode 4 ends the wait.
  const size_t opensBefore = m_scanner.Count("open");
  ASSERT_EQ(Task().WaitForScannerStatusReady(), 0);
  EXPECT_EQ(m_scanner.Count("open") - opensBefore, 2u);
  // The second reopen applies data processing and keeps it for later opens.
  const auto applied = m_scanner.Of("applydp");
  // At least three applications are expected: one from Open and one from each of the two reopens.
  ASSERT_GE(applied.size(), 3u);
  // The reopen after -151 leaves data processing off, the one after -117 turns it on.
  EXPECT_EQ(applied[applied.size() - 2].a, 0);
  EXPECT_EQ(applied.back().a, 1);
  EXPECT_TRUE(Task().m_bApplyDataProcessing);
}

TEST_F(InitializeScannerTest, ConnectionErrorsAreReadAgainAfter200Ms) {
  Open();
  // Result 21 ends the wait when it comes on the first read, but is retried here, because a good
  // read of mode 9 came first and the wait is already polling.
  m_scanner.reads[kStatusKey] = {{0, Status(9)}, {21, {}}, {10054, {}}, {31, {}}, {0, Status(4)}};
  const uint64_t start = Now();
  ASSERT_EQ(Task().WaitForScannerStatusReady(), 0);
  // One normal poll interval of 10 ms leads to the first error, and each of the three errors then
  // costs 200 ms, 610 ms in all.
  EXPECT_EQ(Now() - start, 10u + 3u * 200u);
}

TEST_F(InitializeScannerTest, CancelEndsTheModeWait) {
  Open();
  m_scanner.lastRead[kStatusKey] = {0, Status(2)};
  int reads = 0;
  m_scanner.onStatusRead = [&] {
    if (++reads == 50)
      CCancel::RequestCancel();
  };
  EXPECT_EQ(Task().WaitForScannerStatusReady(), Code(120));
  // The wait reports the cancel but does not clear the flag, so that whatever runs next sees it
  // too.
  EXPECT_TRUE(CCancel::m_bIsCancelled);
  // The cancel comes during the fiftieth status read and no read follows it, so the flag is looked
  // at between polls and not just at the time-out.
  EXPECT_EQ(reads, 50);
}

// ---- opening the scanner ----

struct OpenCase {
  // Hardware type 4 doubles the retry time, type 1 does not. So 30 seconds become 60, which is 12
  // steps of five seconds and 13 attempts including the first. Without doubling, 30 seconds give 7
  // attempts.
  unsigned hardwareType;
  int retrySeconds;
  int loggedSeconds;
  size_t attempts;
};

class OpenRetries : public InitializeScannerTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenRetries, RetriesInFiveSecondStepsDoubledForTheNetwork) {
  const OpenCase& c = GetParam();
  m_scanner.hardwareType = c.hardwareType;
  m_scanner.openScannerResult = -117;
  const uint64_t start = Now();
  EXPECT_EQ(Task().OpenScanner(false, c.retrySeconds), -117);
  EXPECT_EQ(m_scanner.Count("open"), c.attempts);
  // The elapsed time matches the limit exactly. With 7 seconds the waits are 5 and then 2, as the
  // last step is cut to what is left, which gives three attempts. A limit of 0 still makes one
  // attempt.
  EXPECT_EQ(Now() - start, static_cast<uint64_t>(c.loggedSeconds) * 1000u);
  EXPECT_TRUE(Logged("CTaskInitializeScanner::OpenScanner. bApplyDataProcessing=FALSE, iRetrySeconds=" +
                     std::to_string(c.loggedSeconds) + "."));
}

INSTANTIATE_TEST_SUITE_P(Opens, OpenRetries,
                         ::testing::Values(OpenCase{4, 30, 60, 13}, OpenCase{1, 30, 30, 7}, OpenCase{1, 7, 7, 3},
                                           OpenCase{4, 0, 0, 1}));

TEST_F(InitializeScannerTest, OpenSucceedsOnALaterAttemptAndReserves) {
  int opens = 0;
  // The hook runs before the command is answered, so the third open already succeeds. Two failures
  // before it mean two waits of five seconds, 10000 ms.
  m_scanner.onCommand = [&](const Command& c) {
    if (c.op == "open" && ++opens == 3)
      m_scanner.openScannerResult = 0;
  };
  m_scanner.openScannerResult = -117;
  const uint64_t start = Now();
  ASSERT_EQ(Task().OpenScanner(true, 30), 0);
  EXPECT_EQ(Now() - start, 10000u);
  EXPECT_TRUE(CScanner::IsScannerReserved());
  EXPECT_TRUE(Logged("CTaskInitializeScanner::OpenScanner. bApplyDataProcessing=TRUE, iRetrySeconds=60."));
}

// Every open of the scanner that the task makes again has its close first:
// what the task holds at the end is one open, which the run's end closes.
TEST_F(InitializeScannerTest, EachReopenClosesTheOpenBeforeIt) {
  int reserves = 0;
  const struct {
    const char* name;
    std::function<void()> step;
  } cases[] = {
      {"a reservation refused at first",
       [&] {
         // The open itself works but the first reservation is refused, so the task has to open
         // again although the scanner is already open.
         m_scanner.reserveResult = -1;
         m_scanner.onCommand = [&](const Command& c) {
           if (c.op == "reserve" && ++reserves == 2)
             m_scanner.reserveResult = 0;
         };
         EXPECT_EQ(Task().OpenScanner(true, 30), 0);
         // The hook is removed so that it does not act on the reservations of the next case.
         m_scanner.onCommand = nullptr;
         EXPECT_EQ(reserves, 2);
       }},
      {"a scanner lost during the mode wait",
       [&] {
         Open();
         m_scanner.reads[kStatusKey] = {{0, Status(9)}, {-151, {}}, {0, Status(9)}, {0, Status(9)}, {0, Status(9)},
                                        {-117, {}},     {0, Status(9)}, {0, Status(9)}, {0, Status(9)}};
         ASSERT_EQ(Task().WaitForScannerStatusReady(), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t opens = m_scanner.Count("open");
    const size_t closes = m_scanner.Count("close");
    c.step();
    // Checked first, because a step that opened just once would satisfy the balance below without
    // any reopen.
    EXPECT_GE(m_scanner.Count("open") - opens, 2u);
    // One more open than closes means that exactly the last open is still held. A reopen without
    // its close would make this 2.
    EXPECT_EQ((m_scanner.Count("open") - opens) - (m_scanner.Count("close") - closes), 1u);
    // Closing the open that is left lets the next case start with none.
    m_s.CloseScanner(false);
  }
}

// ---- backups ----

TEST_F(InitializeScannerTest, AutomaticBackupIsMadeOncePerSerialNumber) {
  Open();
  const fs::path folder = BuildCalibrationBackupPath(kBackupAutomatic, kSerial, "", -1);
  ASSERT_EQ(Task().AutoBackupCalibrationData(), 0);
  EXPECT_TRUE(Logged("  doing autobackup"));
  EXPECT_TRUE(fs::exists(folder / "info.dat"));
  // This has to be checked before the second call, which writes exactly this line into the same
  // log.
  EXPECT_FALSE(Logged("  NOT doing autobackup"));

  // The folder for this serial number now exists, and that alone makes the second call skip the
  // backup and still return success.
  ASSERT_EQ(Task().AutoBackupCalibrationData(), 0);
  EXPECT_TRUE(Logged("  NOT doing autobackup"));
  EXPECT_TRUE(Logged("  autobackup folder exists: 1"));
}

TEST_F(InitializeScannerTest, NewScannerWithoutSerialNumberIsInitializedWithoutBackups) {
  // A new scanner gets its serial number in this task; it has no backup
  // folder of its own before, and the task goes on without one.
  SetSerial("");
  Task().m_bBackupCalibration = true;
  Task().SetSerialNumberToWrite(true, "NEW000000001");
  ASSERT_EQ(Task().DoTask(), 0);
  EXPECT_FALSE(Task().m_bBackupMade);
  EXPECT_TRUE(Logged("  no serial number in the scanner: no backup"));
  // Both kinds are checked, since the temporary backup was asked for and the automatic one runs
  // off the factory station. The path is built from the serial number, which is empty here.
  EXPECT_FALSE(fs::exists(environment::GetProgramDataFolder() / "AutoBackup"));
  EXPECT_FALSE(fs::exists(environment::GetProgramDataFolder() / "TempBackup"));
  EXPECT_EQ(Writes(40).size(), 1u);
  EXPECT_EQ(Result("Serial         "), "NEW000000001");
}

TEST_F(InitializeScannerTest, WholeRunBacksUpAutomaticallyOnlyOffTheFactoryStation) {
  const fs::path folder = BuildCalibrationBackupPath(kBackupAutomatic, kSerial, "", -1);
  SetFactoryStation(true);
  ASSERT_EQ(Task().DoTask(), 0);
  EXPECT_FALSE(fs::exists(folder));

  // The second run gets a new task on the same scanner, so nothing kept in the first task can
  // explain the backup that appears.
  m_task.reset();
  SetFactoryStation(false);
  ASSERT_EQ(Task().DoTask(), 0);
  EXPECT_TRUE(fs::exists(folder / "info.dat"));
}

TEST_F(InitializeScannerTest, TemporaryBackupMarksTheCalibrationBackedUp) {
  Open();
  ASSERT_EQ(Task().BackupCalibrationData(), 0);
  EXPECT_TRUE(Task().m_bBackupMade);
  EXPECT_TRUE(fs::exists(fs::path(BuildCalibrationBackupPath(kBackupTemporary, kSerial, "", -1)) / "info.dat"));
}

TEST_F(InitializeScannerTest, FailedBackupEndsTheRunBeforeAnythingIsWritten) {
  // Inquiry page 0xC1 without the backup bit: the scanner cannot be backed up.
  m_scanner.pages[0xC1][126] = 0;
  Task().m_bBackupCalibration = true;
  // A revision is asked for so that the missing write to buffer 246 says something; without it
  // there would be none anyway.
  Task().m_iHardwareRevision = 2;
  EXPECT_NE(Task().DoTask(), 0);
  EXPECT_FALSE(Task().m_bBackupMade);
  EXPECT_TRUE(Writes(246).empty());
  EXPECT_TRUE(Writes(40).empty());
}

// ---- the parameter block ----

TEST_F(InitializeScannerTest, ParameterBlockIsClearedKeepingTheProcessingSetting) {
  Open();
  ASSERT_EQ(Task().ClearParameterBlock(), 0);
  const auto writes = Writes(63);
  ASSERT_EQ(writes.size(), 1u);
  // Clearing the block takes a write of a single zero byte to buffer 63.
  EXPECT_EQ(writes[0].data, Bytes{0});
  const int write = IndexOf([](const Command& c) { return c.op == "writebuffer" && c.b == 63; });
  const int read = IndexOf([](const Command& c) { return c.op == "read" && c.a == 129 && c.b == 4; });
  const int send = IndexOf([](const Command& c) { return c.op == "send" && c.a == 129 && c.b == 4; });
  // The processing setting must be read before the write and sent back after it. Saving it later
  // would save the cleared state.
  EXPECT_LT(read, write);
  ASSERT_GT(send, write);
  // The bytes sent back are those that SetUp gives as the answer for the processing key,
  // unchanged.
  EXPECT_EQ(m_scanner.commands[static_cast<size_t>(send)].data, (Bytes{0x12, 0x34}));
}

TEST_F(InitializeScannerTest, ParameterBlockOnFactoryStationOrUnreadSettingIsNotGivenBack) {
  Open();
  SetFactoryStation(true);
  // On the factory station the block is still cleared, but the processing setting stays as the
  // clearing left it.
  ASSERT_EQ(Task().ClearParameterBlock(), 0);
  SetFactoryStation(false);
  m_scanner.lastRead[kProcessingKey] = {kCheckCondition, {}};
  m_scanner.lastAsc = kSense;
  // A setting that cannot be read is no error of this step. The block is cleared and the result is
  // 0, with nothing to send back.
  ASSERT_EQ(Task().ClearParameterBlock(), 0);
  EXPECT_EQ(Writes(63).size(), 2u);
  EXPECT_TRUE(Sends(129, 4).empty());
}

TEST_F(InitializeScannerTest, ParameterBlockFailuresAndCancel) {
  Open();
  m_scanner.failBuffer[63] = kCheckCondition;
  m_scanner.lastAsc = kSense;
  EXPECT_EQ(Task().ClearParameterBlock(), kSense);
  // The injected failure and the recorded commands are removed, so that just the cancel can end
  // the next call and the empty list shows that it was noticed before the first command.
  m_scanner.failBuffer.clear();
  m_scanner.commands.clear();
  CCancel::RequestCancel();
  EXPECT_EQ(Task().ClearParameterBlock(), Code(120));
  EXPECT_TRUE(m_scanner.commands.empty());
}

TEST_F(InitializeScannerTest, ClearedParameterBlockIsFollowedByAReboot) {
  Task().m_bClearParameterBlock = true;
  ASSERT_EQ(Task().DoTask(), 0);
  const int write = IndexOf([](const Command& c) { return c.op == "writebuffer" && c.b == 63; });
  ASSERT_GE(write, 0);
  EXPECT_GE(IndexOf([](const Command& c) { return c.op == "senddiag" && c.data == kExitTestMode; }, write), 0);
}

// ---- the whole task ----

TEST_F(InitializeScannerTest, ClassicRunReportsTheScannerIdentity) {
  // The name carries trailing blanks, which must be gone in both the result file and the record.
  m_scanner.displayName = "Scanner X   ";
  const std::string mac = "00:11:22:33:44:55";
  std::copy(mac.begin(), mac.end(), m_scanner.pages[0xC7].begin() + 100);
  const std::string release = "2.40";
  std::copy(release.begin(), release.end(), m_scanner.pages[0xC7].begin() + 60);
  const std::string build = "B1234";
  std::copy(build.begin(), build.end(), m_scanner.pages[0xC7].begin() + 4);
  // No one layout holds every field of the task: the first holds 2 to 4,
  // the second 96 and 97.
  CResultDbDataStructureCvr1 record;
  CResultDbDataStructureCvr2 tail(99);
  tail.InitValues();
  // The record is a local variable that the task merely points to. It has to stay alive while the
  // task may still fill it.
  Task().m_ptrResultDb = &record;

  ASSERT_EQ(Task().DoTask(), 0);
  // The second record is attached after the run, so its fields 2, 96 and 97 are filled by
  // OnTaskEnd, while fields 2 to 4 of the first were filled during DoTask.
  Task().m_ptrResultDb = &tail;
  Task().OnTaskEnd();
  // Keys are given with the padding they have in the file: QlnResult is filled up to 13
  // characters, the others below to 15.
  EXPECT_EQ(Result("QlnResult    "), "0");
  EXPECT_EQ(Result("Serial         "), kSerial);
  EXPECT_EQ(Result("ScannerName    "), "Scanner X");
  EXPECT_EQ(Result("FirmwareRelease"), release);
  EXPECT_EQ(Result("FirmwareBuild  "), build);
  EXPECT_EQ(Result("MACAddress     "), mac);
  EXPECT_EQ(record.GetTextField(2), kSerial);
  EXPECT_EQ(tail.GetTextField(2), kSerial);
  EXPECT_EQ(tail.GetTextField(96), kSerial);
  EXPECT_EQ(record.GetTextField(4), "1");
  EXPECT_EQ(record.GetTextField(3), "Scanner X");
  EXPECT_EQ(tail.GetTextField(97), "2.40 (build B1234)");

  // In test mode, reserved, the user settings remembered on the same handle.
  EXPECT_GE(Diagnostics(kEnterTestMode), 1u);
  EXPECT_TRUE(CScanner::IsScannerReserved());
  ASSERT_NE(RememberedSettingsScanner, nullptr);
  EXPECT_EQ(RememberedSettingsScanner->GetHandle(), 100);
  EXPECT_TRUE(Logged("CTaskInitializeScanner::DoTaskUnsafe. m_hScanner=100"));
  EXPECT_TRUE(Logged("CTaskInitializeScanner::DoTask_ClassicBoard. m_hScanner=100"));
}

TEST_F(InitializeScannerTest, MacAddressIsUnknownWithoutItsPage) {
  m_scanner.pages.erase(0xC7);
  // A missing page 0xC7 does not fail the task; the address is reported as "Unknown" instead.
  ASSERT_EQ(Task().DoTask(), 0);
  EXPECT_EQ(Result("MACAddress     "), "Unknown");
}

TEST_F(InitializeScannerTest, EmptySerialNumberLeavesTheRecordsSerialFields) {
  SetSerial("");
  SetFactoryStation(true);
  CResultDbDataStructureCvr1 record;
  Task().m_ptrResultDb = &record;
  ASSERT_EQ(Task().DoTask(), 0);
  // Fields 2 and 4 are filled together and stay empty without a serial number, while the scanner
  // name in field 3 does not depend on it.
  EXPECT_EQ(record.GetTextField(2), "");
  EXPECT_EQ(record.GetTextField(4), "");
  EXPECT_EQ(record.GetTextField(3), "Scanner X");
}

TEST_F(InitializeScannerTest, ClearErrorsAndColdRebootAtTheStart) {
  Task().m_bClearErrors = true;
  Task().m_bColdReboot = true;
  ASSERT_EQ(Task().DoTask(), 0);
  EXPECT_EQ(Diagnostics(kColdBoot), 1u);
  const auto sent = m_scanner.Of("send");
  // The first send of the whole run is examined, so clearing the errors must come before any other
  // setting is sent.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().a, 240);
  EXPECT_EQ(sent.front().b, 16);
  // Just the first 12 characters are compared, which is the length of the text; whatever follows
  // them is left open.
  EXPECT_EQ(std::string(sent.front().data.begin(), sent.front().data.end()).substr(0, 12), "clear errors");
}

TEST_F(InitializeScannerTest, PendingDiagnosticErrorEndsTheSequence) {
  // Two answers are queued: a four-byte header that announces 64 bytes, then the same header
  // followed by those 64. The non-zero bytes 4 and 5 are the pending error.
  Bytes head{0, 0, 0, 64};
  Bytes list(4 + 64, 0);
  list[3] = 64;
  list[4] = 0x01;
  list[5] = 0x02;
  m_scanner.diagnostics = {{0, head}, {0, list}};
  const int result = Task().DoTask();
  EXPECT_NE(result, 0);
  // Nothing after the list was done: no test mode, no backup.
  EXPECT_EQ(Diagnostics(kEnterTestMode), 0u);
  EXPECT_FALSE(fs::exists(environment::GetProgramDataFolder() / "AutoBackup"));
}

// ---- bad input: each stops the task at the failing step ----

TEST_F(InitializeScannerTest, CheckConditionOnEveryDiagnosticCommandGivesTheSense) {
  m_scanner.sendDiagnosticResult = kCheckCondition;
  m_scanner.lastAsc = kSense;
  EXPECT_EQ(Task().DoTask(), kSense);
  // The run stopped before the user settings were remembered, and so before the parameter block as
  // well.
  EXPECT_EQ(RememberedSettingsScanner, nullptr);
  EXPECT_TRUE(Writes(63).empty());
}

struct BadRunCase {
  const char* name;
  int mode;  // the scanner's mode for ever
  std::string serialToWrite;
  bool cancelInWait;
  int expected;
};

class BadRun : public InitializeScannerTest, public ::testing::WithParamInterface<BadRunCase> {};

TEST_P(BadRun, TaskStopsAtTheFailingStep) {
  const BadRunCase& c = GetParam();
  // This replaces the standing answer, so the mode holds for every status read of the run,
  // including those made while opening.
  m_scanner.lastRead[kStatusKey] = {0, Status(c.mode)};
  Task().SetSerialNumberToWrite(!c.serialToWrite.empty(), c.serialToWrite);
  // Each row asks for a revision, so an empty list for buffer 246 shows that the run ended before
  // that step.
  Task().m_iHardwareRevision = 2;
  int reads = 0;
  if (c.cancelInWait) {
    m_scanner.onStatusRead = [&reads] {
      if (++reads == 500)
        CCancel::RequestCancel();
    };
  }
  EXPECT_EQ(Task().DoTask(), Code(c.expected));
  EXPECT_TRUE(Writes(40).empty());
  EXPECT_TRUE(Writes(246).empty());
  // No claim is made about QlnResult for the cancelled row.
  if (c.expected != 120) {
    EXPECT_NE(Result("QlnResult    "), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Bad, BadRun,
                         ::testing::Values(BadRunCase{"StaysInMode9", 9, "", false, 848},
                                           BadRunCase{"UnknownMode", 11, "", false, 846},
                                           BadRunCase{"SerialOf13", 4, "ABCDEFGHIJKLM", false, 1013},
                                           BadRunCase{"CancelInModeWait", 2, "", true, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitializeScannerTest, CancelBeforeTheParameterBlockStopsTheRunThere) {
  // Off the factory station the automatic backup, a task of its own, would
  // see the cancel first.
  SetFactoryStation(true);
  // Buffer 2 is read again once the user-settings snapshot is in place,
  // after the last wait that looks at the cancel flag.
  m_scanner.onCommand = [](const Command& c) {
    // Waiting for the snapshot places the cancel late enough to get past the mode wait but still
    // before the parameter block. An earlier cancel would end the run in the wait, with the same
    // code 120.
    if (c.op == "readbuffer" && c.b == 2 && RememberedSettingsScanner != nullptr)
      CCancel::RequestCancel();
  };
  // All three write steps are turned on, so the empty lists below prove that the cancel stopped
  // each of them.
  Task().m_bClearParameterBlock = true;
  Task().m_iHardwareRevision = 2;
  Task().SetSerialNumberToWrite(true, "ABC123");
  EXPECT_EQ(Task().DoTask(), Code(120));
  EXPECT_TRUE(CCancel::m_bIsCancelled);
  EXPECT_NE(RememberedSettingsScanner, nullptr) << "the cancel came after the user settings were remembered";
  EXPECT_TRUE(Writes(63).empty());
  EXPECT_TRUE(Writes(40).empty());
  EXPECT_TRUE(Writes(246).empty());
  EXPECT_EQ(Diagnostics(kExitTestMode), 0u);
}

TEST_F(InitializeScannerTest, ModelNotAllowedStopsBeforeTestMode) {
  // Family 33 has the short code Bvl24, which is not in the list, hence 995.
  m_scanner.pages[0xC1][128] = 33;
  Task().m_AllowedModels = {"Pzl44", "snd36"};
  EXPECT_EQ(Task().DoTask(), Code(995));
  EXPECT_EQ(Diagnostics(kEnterTestMode), 0u);
}

// ---- the generic board ----

TEST_F(InitializeScannerTest, GenericBoardColdBootsMakesNoAutomaticBackupAndWritesNoRevision) {
  m_scanner.pages[0xC1][175] = 1;  // black level errors can be ignored
  Task().m_bGenericBoard = true;
  // Revision 3 would be written as byte 2 on the classic board. The generic sequence ignores the
  // setting, and the run still succeeds.
  Task().m_iHardwareRevision = 3;
  ASSERT_EQ(Task().DoTask(), 0);
  // A serial number in the scanner with test mode asked for: black level
  // errors ignored, cold reboot, then the scanner opened again.
  EXPECT_EQ(Diagnostics(kColdBoot), 1u);
  EXPECT_FALSE(Sends(0x80, 0xD0).empty());
  EXPECT_TRUE(Writes(246).empty());
  EXPECT_FALSE(fs::exists(environment::GetProgramDataFolder() / "AutoBackup"));
  EXPECT_TRUE(Logged("CTaskInitializeScanner::DoTask_GenericBoard. m_hScanner=100"));
  EXPECT_TRUE(Logged("elapsed="));
  EXPECT_EQ(Result("Serial         "), kSerial);
  // The wrapper's wait after the model change, not the classic mode wait.
  EXPECT_TRUE(Logged("Scanner found after (seconds): "));
  EXPECT_FALSE(Logged("CTaskInitializeScanner::WaitForScannerStatusReady"));
}

TEST_F(InitializeScannerTest, GenericBoardWithoutSerialNumberSkipsTheColdBoot) {
  SetSerial("");
  Task().m_bGenericBoard = true;
  ASSERT_EQ(Task().DoTask(), 0);
  // With no serial number in the scanner and none to write, nothing calls for a cold boot, and the
  // elapsed time that goes with it is not logged.
  EXPECT_EQ(Diagnostics(kColdBoot), 0u);
  EXPECT_FALSE(Logged("elapsed="));
}

TEST_F(InitializeScannerTest, GenericBoardWritesTheSerialNumberAndColdBoots) {
  SetSerial("");
  Task().m_bGenericBoard = true;
  // The scanner starts without a serial number, so the one cold boot comes from writing it. The
  // result then shows the new number.
  Task().SetSerialNumberToWrite(true, "GEN000000001");
  ASSERT_EQ(Task().DoTask(), 0);
  ASSERT_EQ(Writes(40).size(), 1u);
  EXPECT_EQ(Diagnostics(kColdBoot), 1u);
  EXPECT_EQ(Result("Serial         "), "GEN000000001");
}

TEST_F(InitializeScannerTest, GenericBoardSerialReadFailureIsTheResultWhenNothingIsWritten) {
  Task().m_bGenericBoard = true;
  // Every read of buffer 40 fails. With no serial number to write, there is nothing to take the
  // place of the unread one, so the sense code ends the task.
  m_scanner.failBuffer[40] = kCheckCondition;
  m_scanner.lastAsc = kSense;
  EXPECT_EQ(Task().DoTask(), kSense);
}

}  // namespace
}  // namespace qln::worker
