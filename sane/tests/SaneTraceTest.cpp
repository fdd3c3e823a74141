/*
 * Checks the driver's trace log byte for byte, then the HRESULT texts and the version field paths.
 * Trace level, open file, clock and process id source are shared by the whole process, so the
 * fixture sets them before a test and resets them afterwards. A typical test picks a level,
 * traces, closes the file and compares its content with lines built by the driver's own formatter,
 * whose layout one test pins with literals. Others put a link, a FIFO or another user's file at
 * the log's path and expect the trace to be dropped.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedStillImageDevice.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/ScsiWIAScanner.h"
#include "qlnsane/HresultText.h"
#include "qlnsane/VersionFieldPath.h"

namespace qln::sane {
namespace {

// Single-digit parts make missing zero padding visible: the two sevens, day and millisecond, must
// come out as 07 and 007.
constexpr TraceLocalTime kFixedTime{2026, 3, 7, 9, 5, 4, 7};
constexpr int kFixedPid = 42;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

// lstat looks at the entry itself, so a link counts as present even if its target is missing.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Each test has its own temporary folder as $TMPDIR and the fixed clock and
// process id; the process-wide level and file are reset around it.
class SaneTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/sane_trace_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
    const char* old = std::getenv("TMPDIR");
    m_hadTmp = old != nullptr;
    // Copied because the setenv below may invalidate the pointer from getenv. The flag keeps an
    // unset variable apart from an empty one, so that TearDown() can restore either.
    if (m_hadTmp) m_oldTmp = old;
    ::setenv("TMPDIR", m_dir.c_str(), 1);
    ::unsetenv("QLN_TRACELEVEL");
    DriverTrace::CloseTraceFile();
    DriverTrace::SetLevel(0);
    DriverTrace::SetClockForTesting([] { return kFixedTime; });
    DriverTrace::SetPidForTesting([] { return kFixedPid; });
  }
  void TearDown() override {
    DriverTrace::CloseTraceFile();
    DriverTrace::SetLevel(0);
    DriverTrace::SetClockForTesting({});
    DriverTrace::SetPidForTesting({});
    if (m_hadTmp) {
      ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    ::unsetenv("QLN_TRACELEVEL");
    std::string cmd = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string LogPath() const { return m_dir + "/QLN_WIADRV.log"; }
  std::string Log() {
    // Closing first puts the text on disk; a later trace opens the file again and appends.
    DriverTrace::CloseTraceFile();
    return ReadFile(LogPath());
  }
  std::string Line(std::string_view text, int value) const {
    return DriverTrace::FormatLine(kFixedTime, kFixedPid, text, value);
  }

  std::string m_dir;
  std::string m_oldTmp;
  bool m_hadTmp = false;
};

TEST_F(SaneTraceTest, LineFormatByteForByte) {
  // The process id is padded to four characters and not cut when longer, as 123456 shows below.
  // Around an empty text the spaces remain.
  EXPECT_EQ(DriverTrace::FormatLine(kFixedTime, 42, "hello", 5), "(03/07/26,09:05:04,007)   42   hello (5)\n");
  // The smallest int is written as a subtraction because 2147483648 does not fit an int before the
  // minus is applied.
  EXPECT_EQ(DriverTrace::FormatLine({1999, 12, 31, 23, 59, 58, 999}, 123456, "", -2147483647 - 1),
            "(12/31/99,23:59:58,999) 123456    (-2147483648)\n");
  ::setenv("QLN_TRACELEVEL", "2", 1);
  DriverTrace::LevelFromEnvironment();
  DriverTrace::Trace("CCQlnWiaDriver::LockDevice", 0x15, kTraceInfo);
  EXPECT_EQ(Log(), "(03/07/26,09:05:04,007)   42   CCQlnWiaDriver::LockDevice (21)\n");
}

// Level 0 has to stop more than the writing, since opening the log would already leave an empty
// file behind.
TEST_F(SaneTraceTest, NoLevelWritesNothingAndCreatesNoFile) {
  DriverTrace::LevelFromEnvironment();
  EXPECT_EQ(DriverTrace::Level(), 0);
  DriverTrace::Trace("error", 1, kTraceErrors);
  DriverTrace::TraceErrorText(E_FAIL);
  { CallTrace call("op"); }
  EXPECT_FALSE(Exists(LogPath()));
}

TEST_F(SaneTraceTest, LevelFromEnvironmentIsClamped) {
  struct Case {
    const char* value;
    int level;
  };
  // Numbers are brought into 0..3, so 7 gives 3 and -2 gives 0. Text that is no number gives 0,
  // which turns tracing off.
  for (const Case& c : {Case{"7", 3}, Case{"-2", 0}, Case{"1", 1}, Case{"3", 3}, Case{"x", 0}}) {
    ::setenv("QLN_TRACELEVEL", c.value, 1);
    DriverTrace::LevelFromEnvironment();
    EXPECT_EQ(DriverTrace::Level(), c.level) << c.value;
  }
}

TEST_F(SaneTraceTest, LevelOneKeepsOnlyErrorsAndErrorTexts) {
  DriverTrace::SetLevel(1);
  DriverTrace::Trace("an error", 7, kTraceErrors);
  DriverTrace::Trace("information", 8, kTraceInfo);
  DriverTrace::TraceWide("wide %s", "info", kTraceInfo);
  DriverTrace::TraceErrorText(E_INVALIDARG);
  { CallTrace call("op"); }
  EXPECT_EQ(Log(), Line("an error", 7) + Line("The parameter is incorrect.", E_INVALIDARG));
}

TEST_F(SaneTraceTest, CallTraceNestsAndLeaveDiffersOnlyInTheWord) {
  DriverTrace::SetLevel(3);
  // The depth is taken as found, so the expected lines hold wherever the counter stands. A nested
  // call adds one space, and the inner object is destroyed before the outer one, which gives the
  // order Enter, Enter, Leave, Leave.
  const int depth = DriverTrace::Depth();
  const std::string pad(static_cast<std::size_t>(depth), ' ');
  {
    CallTrace outer("CCQlnWiaDriver::LockDevice");
    EXPECT_EQ(DriverTrace::Depth(), depth + 1);
    { CallTrace inner("ScsiWIAScanner::scanInquiry()"); }
  }
  EXPECT_EQ(DriverTrace::Depth(), depth);
  EXPECT_EQ(Log(), Line(pad + "Enter: CCQlnWiaDriver::LockDevice", 0) +
                       Line(pad + " Enter: ScsiWIAScanner::scanInquiry()", 0) +
                       Line(pad + " Leave: ScsiWIAScanner::scanInquiry()", 0) +
                       Line(pad + "Leave: CCQlnWiaDriver::LockDevice", 0));
}

TEST_F(SaneTraceTest, CallTraceLeavesOnAnException) {
  DriverTrace::SetLevel(3);
  const int depth = DriverTrace::Depth();
  try {
    CallTrace call("op");
    // Unwinding destroys the object on the way to the handler. That has to write the Leave line
    // and lower the depth, or later lines would stay indented.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(DriverTrace::Depth(), depth);
  const auto lines = Lines(Log());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("Leave: op"), std::string::npos);
}

TEST_F(SaneTraceTest, DeepNestingStaysInsideTheLine) {
  DriverTrace::SetLevel(3);
  const int depth = DriverTrace::Depth();
  const std::string longName(400, 'n');
  {
    // Emptied from the back so that the newest call leaves first. Destroying the vector as a whole
    // would not promise that order, and the mirror check at the end depends on it.
    std::vector<std::unique_ptr<CallTrace>> calls;
    for (int i = 0; i < 300; ++i) calls.push_back(std::make_unique<CallTrace>(longName));
    while (!calls.empty()) calls.pop_back();
  }
  EXPECT_EQ(DriverTrace::Depth(), depth);
  const auto lines = Lines(Log());
  ASSERT_EQ(lines.size(), 600u);
  // The last five characters of an empty line are a space, (0) and the newline. The loop cuts four
  // instead, since Lines() has already taken the newline off.
  const std::string head = Line("", 0).substr(0, Line("", 0).size() - 5);  // up to the text
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string text = lines[i].substr(head.size(), lines[i].size() - head.size() - 4);
    EXPECT_LE(text.size(), kCallTraceLine - 1) << i;
    // The indent stops at kMaxTraceIndent although 300 calls are nested, which leaves room for the
    // word after it.
    const std::size_t word = text.find_first_not_of(' ');
    EXPECT_LE(word, static_cast<std::size_t>(kMaxTraceIndent)) << i;
    EXPECT_EQ(text.substr(word, 7), i < 300 ? "Enter: " : "Leave: ") << i;
  }
  // Each Leave line mirrors its Enter line.
  for (std::size_t i = 0; i < 300; ++i) {
    std::string enter = lines[i];
    const std::size_t at = enter.find("Enter");
    enter.replace(at, 5, "Leave");
    EXPECT_EQ(enter, lines[599 - i]) << i;
  }
}

TEST_F(SaneTraceTest, WideTraceFormatsOneTextInto256Bytes) {
  DriverTrace::SetLevel(2);
  DriverTrace::TraceWide("Item name %s, 100%%", "Fläche", kTraceInfo);
  DriverTrace::TraceWide("name %s", nullptr, kTraceInfo);
  // The 256 bytes include the terminator, so 255 of the 400 characters are kept.
  DriverTrace::TraceWide("%s", std::string(400, 'w').c_str(), kTraceInfo);
  EXPECT_EQ(Log(), Line("Item name Fläche, 100%", 0) + Line("name (null)", 0) + Line(std::string(255, 'w'), 0));
}

TEST_F(SaneTraceTest, TraceFolderFallsBackToTmp) {
  EXPECT_EQ(DriverTrace::TraceFolder(), m_dir);
  ::setenv("TMPDIR", (m_dir + "/missing").c_str(), 1);
  // The folder has to exist and be a directory: a missing path, a plain file, a FIFO and an unset
  // variable all lead to /tmp.
  EXPECT_EQ(DriverTrace::TraceFolder(), "/tmp");
  const std::string file = m_dir + "/plain";
  std::ofstream(file) << "x";
  ::setenv("TMPDIR", file.c_str(), 1);
  EXPECT_EQ(DriverTrace::TraceFolder(), "/tmp");
  const std::string fifo = m_dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("TMPDIR", fifo.c_str(), 1);
  EXPECT_EQ(DriverTrace::TraceFolder(), "/tmp");
  EXPECT_EQ(DriverTrace::TraceFilePath(), "/tmp/QLN_WIADRV.log");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(DriverTrace::TraceFolder(), "/tmp");
}

TEST_F(SaneTraceTest, NewFileIsPrivate) {
  DriverTrace::SetLevel(1);
  DriverTrace::Trace("x", 0, kTraceErrors);
  struct stat st {};
  ASSERT_EQ(::stat(LogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(SaneTraceTest, LinkAtTheTracePathIsNotFollowed) {
  const std::string target = m_dir + "/target";
  std::ofstream(target) << "keep";
  ASSERT_EQ(::symlink(target.c_str(), LogPath().c_str()), 0);
  const std::string dangling = m_dir + "/nowhere";
  DriverTrace::SetLevel(3);
  DriverTrace::Trace("dropped", 1, kTraceErrors);
  DriverTrace::CloseTraceFile();
  // The trace call reports nothing back, so the untouched target is the evidence that the line was
  // dropped.
  EXPECT_EQ(ReadFile(target), "keep");
  // A dangling link is not followed to create its target either.
  ASSERT_EQ(::unlink(LogPath().c_str()), 0);
  // An open that creates files and follows links would make the file this one names, so the check
  // below looks at the target's path and not at the link's.
  ASSERT_EQ(::symlink(dangling.c_str(), LogPath().c_str()), 0);
  DriverTrace::Trace("dropped", 1, kTraceErrors);
  EXPECT_FALSE(Exists(dangling));
}

TEST_F(SaneTraceTest, FifoAtTheTracePathNeitherBlocksNorIsUsed) {
  ASSERT_EQ(::mkfifo(LogPath().c_str(), 0600), 0);
  DriverTrace::SetLevel(3);
  DriverTrace::Trace("dropped", 1, kTraceErrors);  // would block on open without a reader
  { CallTrace call("op"); }
  SUCCEED();
}

TEST_F(SaneTraceTest, AnotherUsersFileIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
  std::ofstream(LogPath()) << "theirs\n";
  ASSERT_EQ(::chown(LogPath().c_str(), 65534, 65534), 0);
  // Root may write to the file anyway and 0666 opens it to everyone, so permissions cannot be what
  // stops the trace; ownership has to be.
  ASSERT_EQ(::chmod(LogPath().c_str(), 0666), 0);
  DriverTrace::SetLevel(3);
  DriverTrace::Trace("dropped", 1, kTraceErrors);
  EXPECT_EQ(Log(), "theirs\n");
}

TEST_F(SaneTraceTest, FileReopensAfterCloseAndAppends) {
  DriverTrace::SetLevel(2);
  DriverTrace::Trace("one", 1, kTraceInfo);
  DriverTrace::CloseTraceFile();
  DriverTrace::Trace("two", 2, kTraceInfo);
  EXPECT_EQ(Log(), Line("one", 1) + Line("two", 2));
}

TEST_F(SaneTraceTest, ScsiScannerLogLines) {
  DriverTrace::SetLevel(2);
  testing::ScriptedStillImageDevice device;
  {
    ScsiWIAScanner closed(device, kInterfaceScsi, kDeviceNotOpen);
    std::uint8_t b[4];
    closed.scanInquiry(b, 4);
  }
  ScsiWIAScanner scanner(device, kInterfaceScsi, 7);
  device.QueueProbe(3);
  std::vector<std::uint8_t> buffer(16);
  std::uint32_t count = 0;
  scanner.scanRead(buffer.data(), 16, 0, 0, &count);
  testing::ScriptedReply failed;
  failed.ok = false;
  failed.error = ERROR_GEN_FAILURE;
  device.Queue(failed);
  scanner.scanObjectPosition(1, 0);
  std::uint32_t none = 0;
  scanner.RawReadData(nullptr, &none);
  // The number after _RawWriteCommand() is the device number: -1 for the scanner that is not open,
  // 7 for the other. The read and the position command account for the two sevens, so the probe
  // leaves no line. ERROR_GEN_FAILURE, 31, appears as 0x8007001F, and RawReadData() logs its call
  // even with no command pending.
  EXPECT_EQ(Log(), Line("_RawWriteCommand() called", -1) + Line("Failed line ", 1108) +
                       Line("_scanRead() iRequested ", 16) + Line("_RawWriteCommand() called", 7) +
                       Line("_RawWriteCommand() called", 7) +
                       Line("SendDeviceControlIO() hres ", static_cast<int>(0x8007001Fu)) +
                       Line("ScsiWIAScanner::RawReadData()", 7));
}

TEST(SaneHresultText, TableCodesAndUnknown) {
  struct Case {
    HRESULT hr;
    const char* text;
  };
  // An unknown code and 0 both give an empty text. 0x00210001 has a clear top bit, the form of a
  // success code, and still has a text, so the table is not limited to failures.
  const Case cases[] = {
      {static_cast<HRESULT>(0x80070057u), "The parameter is incorrect."},
      {static_cast<HRESULT>(0x80004005u), "Unspecified error"},
      {static_cast<HRESULT>(0x80004001u), "Not implemented"},
      {static_cast<HRESULT>(0x8007000Eu), "Not enough memory resources are available to complete this operation."},
      {static_cast<HRESULT>(0x80070015u), "The device is not ready."},
      {static_cast<HRESULT>(0x80070021u),
       "The process cannot access the file because another process has locked a portion of the file."},
      {static_cast<HRESULT>(0x8007009Eu), "The segment is already unlocked."},
      {static_cast<HRESULT>(0x80070103u), "No more data is available."},
      {static_cast<HRESULT>(0x80030001u), "Unable to perform requested operation."},
      {static_cast<HRESULT>(0x80030005u), "Access Denied."},
      {static_cast<HRESULT>(0x80210003u), "There are no documents in the document feeder."},
      {static_cast<HRESULT>(0x00210001u), "There are no more pages to scan."},
      {static_cast<HRESULT>(0x80070006u), "The handle is invalid."},
      {static_cast<HRESULT>(0x8007001Fu), "A device attached to the system is not functioning."},
      {static_cast<HRESULT>(0x80070032u), "The request is not supported."},
      {static_cast<HRESULT>(0x8007FFFFu), ""},
      {0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HresultText(c.hr), c.text) << std::hex << c.hr;
}

TEST(SaneHresultText, FromWin32) {
  EXPECT_EQ(HresultFromWin32(21), static_cast<HRESULT>(0x80070015u));
  // The code field holds 16 bits, so 0x12345 becomes 0x2345 under 0x8007. 0 stays 0, because with
  // the prefix added it would read as a failure.
  EXPECT_EQ(HresultFromWin32(0x12345), static_cast<HRESULT>(0x80072345u));
  EXPECT_EQ(HresultFromWin32(0), 0);
}

TEST_F(SaneTraceTest, UnknownErrorTextWritesAnEmptyText) {
  DriverTrace::SetLevel(1);
  DriverTrace::TraceErrorText(static_cast<HRESULT>(0x8007FFFFu));
  // The code is still logged, so an unknown failure can be looked up by number.
  EXPECT_EQ(Log(), Line("", static_cast<HRESULT>(0x8007FFFFu)));
}

TEST(SaneVersionFieldPath, EveryFieldAndTheRefusals) {
  const char* names[] = {"CompanyName",    "FileDescription",  "FileVersion", "InternalName",
                         "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion",
                         "Comments",       "LegalTrademarks",  "PrivateBuild", "SpecialBuild"};
  for (int field = 1; field <= 12; ++field) {
    const std::string name = names[field - 1];
    // The folder name is language and code page in hex: 1033 is 0409, 1200 is 04B0 and 1252 is
    // 04E4. Language 1031 and code page 850 give no path, whichever field is asked for.
    EXPECT_EQ(VersionFieldPath(field, 1033, 1200), "\\StringFileInfo\\040904B0\\" + name);
    EXPECT_EQ(VersionFieldPath(field, 1033, 1252), "\\StringFileInfo\\040904E4\\" + name);
    EXPECT_EQ(VersionFieldPath(field, 1031, 1200), std::nullopt);
    EXPECT_EQ(VersionFieldPath(field, 1033, 850), std::nullopt);
  }
  // Numbers on both sides of 1 to 12 give no path rather than a neighbouring field's.
  for (int field : {0, 13, -1}) EXPECT_EQ(VersionFieldPath(field, 1033, 1200), std::nullopt) << field;
}

}  // namespace
}  // namespace qln::sane
