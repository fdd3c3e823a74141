// The worker's error texts beside the stand-in scanner library: the texts of
// the error text library, never a box or a notice.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FakeScanner.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "platform/notify.h"
#include "qln_test_root.h"
#include "tasks/WorkerErrorText.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

std::vector<std::string>& Notices() {
  static std::vector<std::string> notices;
  return notices;
}
void RecordNotice(plat::NotifyKind, const std::string&, const std::string& text) { Notices().push_back(text); }

// A file that doesn't exist reads as an empty string, so callers that need the file must check for
// content. Binary mode keeps the line ends as written.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets up a program folder, a scripted scanner, a recording prompt and a notice handler. The
// folder starts without the text library and the factory INI; each test places what its case
// needs, and their absence is itself a case.
class WorkerErrorTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_program);
    SetProgramFolderForTesting(m_program);
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    m_scoped = std::make_unique<qln::op::ScopedOperatorPrompt>(m_prompt);
    Notices().clear();
    m_previousNotify = plat::SetNotifyHandler(&RecordNotice);
    SetLogFile(m_root.sub("test.log"));
  }
  // The hooks point to members of the fixture, so they are taken back here, before those members
  // are destroyed.
  void TearDown() override {
    SetLogFile("");
    plat::SetNotifyHandler(m_previousNotify);
    m_scoped.reset();
    InstallFakeScanner(nullptr);
    SetProgramFolderForTesting("");
  }
  void PlaceLibrary() { fs::create_symlink(QLN_FAULTLEX_LIBRARY, m_program + qln::errors::kFaultlexLibraryName); }
  // Only the file's presence matters to these tests: with it the error block goes to Scanner.txt,
  // without it no such file appears.
  void PlaceFactoryIni() { std::ofstream(m_program + "Fct_Kaldor6.INI") << "[x]\n"; }
  std::string Log() {
    TheLog().Flush();
    return ReadAll(m_root.sub("test.log"));
  }
  void ExpectNoBox() {
    EXPECT_TRUE(m_prompt.Asked().empty());
    EXPECT_TRUE(Notices().empty());
  }

  plat::testing::TempRoot m_root;
  // Initialised from `m_root`, so it must stay below it. File names are appended directly, which
  // is why it ends with a slash.
  std::string m_program = m_root.sub("prog/");
  qlntest::ScriptedScanner m_scanner;
  qln::op::ScriptedPrompt m_prompt;
  std::unique_ptr<qln::op::ScopedOperatorPrompt> m_scoped;
  plat::NotifyHandler m_previousNotify = nullptr;
};

// Code 2 has no text of its own here: the text is that of the sense code 0x3A00 the scanner last
// reported, converted to a result code. The block still shows the code as passed, 2.
TEST_F(WorkerErrorTextTest, ACheckConditionIsTheSenseCodesTextAndTheBlockKeepsTheCodeAsPassed) {
  PlaceLibrary();
  PlaceFactoryIni();
  m_scanner.lastAsc = 0x3A00;
  const QlnResult converted = ScanFwd_AscAscq2QlnResult(0x3A00);
  ASSERT_NE(converted, 0u);
  char expected[qln::errors::kComposeBufferLength] = {};
  GetErrorText(static_cast<int32_t>(converted), 100, expected, sizeof expected);
  ASSERT_NE(expected[0], '\0');
  // Removed so that the LastError.txt read below can only come from LogScannerErrorToFile.
  fs::remove(m_program + "LastError.txt");

  LogScannerErrorToFile(2, 100);
  const std::string block = ReadAll(m_program + "Scanner.txt");
  EXPECT_NE(block.find("\nError:        0x   2\n"), std::string::npos) << block;
  EXPECT_NE(block.find(std::string("\nText:         '") + expected + "'\n"), std::string::npos) << block;
  EXPECT_NE(ReadAll(m_program + "LastError.txt").find(std::string(" - ") + expected), std::string::npos);
  EXPECT_NE(Log().find(expected), std::string::npos);

  char text[qln::errors::kComposeBufferLength] = {};
  GetErrorText(2, 100, text, sizeof text);
  EXPECT_STREQ(text, expected);
  ExpectNoBox();
}

TEST_F(WorkerErrorTextTest, WithoutTheFactoryIniTheTextIsOnlyLoggedAndKept) {
  PlaceLibrary();
  LogScannerErrorToFile(static_cast<int32_t>(0x80370078u), 100);
  EXPECT_FALSE(fs::exists(m_program + "Scanner.txt"));
  const std::string last = ReadAll(m_program + "LastError.txt");
  EXPECT_FALSE(last.empty());
  // Cuts out what stands between the first " - " and the line end. In "x - abc\n" the separator is
  // at 1 and the newline at 7, so 3 characters are taken from position 4.
  const std::string text = last.substr(last.find(" - ") + 3, last.find('\n') - last.find(" - ") - 3);
  EXPECT_NE(Log().find(text), std::string::npos) << text;
  ExpectNoBox();
}

TEST_F(WorkerErrorTextTest, WithoutTheLibraryAnEmptyTextIsLoggedAndNothingElse) {
  PlaceFactoryIni();
  // Taken before the call because an empty text can't be searched for; only the growth of the log
  // shows that it was written.
  const std::string before = Log();
  LogScannerErrorToFile(static_cast<int32_t>(0x80370078u), 100);
  EXPECT_GT(Log().size(), before.size()) << "the empty text is logged";
  char text[64];
  // Filled with 'x' so that an empty result proves the call wrote the terminator; a zeroed buffer
  // would pass untouched.
  std::memset(text, 'x', sizeof text);
  GetErrorText(static_cast<int32_t>(0x80370078u), 100, text, sizeof text);
  EXPECT_STREQ(text, "");
  std::memset(text, 'x', sizeof text);
  GetTranslatedErrorText(1, text, sizeof text);
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(fs::exists(m_program + "Scanner.txt"));
  EXPECT_FALSE(fs::exists(m_program + "LastError.txt"));
  ExpectNoBox();
}

// The library and the factory INI are both in place, so it is the code 0 alone that keeps the two
// files from being written.
TEST_F(WorkerErrorTextTest, ZeroIsNoErrorAndTranslatedTextsComeFromTheLibrary) {
  PlaceLibrary();
  PlaceFactoryIni();
  LogScannerErrorToFile(0, 100);
  EXPECT_FALSE(fs::exists(m_program + "Scanner.txt"));
  EXPECT_FALSE(fs::exists(m_program + "LastError.txt"));
  char text[qln::errors::kTaskTextBufferLength] = {};
  GetTranslatedErrorText(1, text, sizeof text);
  EXPECT_STREQ(text, "Please reload sheet and click OK when done!");
  ExpectNoBox();
}

TEST_F(WorkerErrorTextTest, TheTestProgramsFormsShowNoBoxInTheWorkerEither) {
  PlaceLibrary();
  ReportErrorCode(0x80370078u, 100);
  EXPECT_FALSE(ReadAll(m_program + "LastError.txt").empty()) << "the text is still kept";
  // The same forms are called again without the library, since failing to find a text must not
  // bring up a box either.
  fs::remove(m_program + qln::errors::kFaultlexLibraryName);
  char text[64] = {};
  GetErrorCodeText(0x80370078u, 100, text, sizeof text);
  GetTranslatedText(1, text, sizeof text);
  ReportErrorCode(0x80370078u, 100);
  ExpectNoBox();
}

}  // namespace
}  // namespace qln::worker
