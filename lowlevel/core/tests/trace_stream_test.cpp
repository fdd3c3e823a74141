/*
 * Tests the trace log: where the file lies and who may read it, which lines each level lets
 * through, how nested calls are marked, how values are formatted, and how two processes share one
 * file. Each test sets the level, opens the stream, writes and reads the file back. Stream, level,
 * depth and process tag are global state, so the fixture builds the tag before each test and
 * afterwards closes the stream and sets level and depth to 0.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "core/trace_stream.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "qln_test_root.h"

namespace {

// Reads in binary mode so that CR LF pairs arrive unchanged. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Splits at CR LF only. A closing CR LF adds no empty line, and a rest without one is kept as a
// line, so unfinished output still shows up in a comparison.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      out.push_back(text.substr(pos));
      break;
    }
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

class TraceTest : public ::testing::Test {
protected:
  void SetUp() override {
    BuildProcessTag();
    m_tag = g_szProcessTag;
    m_path = TraceFilePath();
    ASSERT_FALSE(m_path.empty());
  }
  void TearDown() override {
    CloseTraceStream();
    g_iTraceLevel = 0;
    g_iTraceDepth = 0;
  }
  int Inner(int result) {
    CTraceFunction f("CInner::Work()");
    return static_cast<int>(f.Return(result));
  }
  // Calls Inner() while its own trace object is alive, which gives two levels of nesting. Return()
  // logs the value and hands it back, so the result passes through unchanged.
  int Outer(int result) {
    CTraceFunction f("COuter::Work()");
    return static_cast<int>(f.Return(Inner(result)));
  }

  plat::testing::TempRoot m_root;
  std::string m_tag;
  std::string m_path;
};

}  // namespace

TEST_F(TraceTest, FileLivesInRuntimeFolderOwnerOnlyWithCrLf) {
  EXPECT_EQ(m_path, plat::RuntimeFolder() + "/QlnLowLevel.log");
  EXPECT_EQ(m_tag, plat::ProgramFileName() + " (pid " + std::to_string(::getpid()) + ")");
  g_iTraceLevel = 1;
  OpenTraceStream(m_path, true);
  CTraceStream* first = GetTraceStream();
  ASSERT_NE(first, nullptr);
  // Since an open stream is kept even for another path, a test that wants to reopen has to call
  // CloseTraceStream() first.
  OpenTraceStream(m_path + ".other", true);
  EXPECT_EQ(GetTraceStream(), first) << "a second open changes nothing";
  TraceLine(1, " Illegal scanner handle: ", 250);
  struct stat st{};
  ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(m_path), m_tag + " Illegal scanner handle: 250\r\n");
  EXPECT_NE(::access((m_path + ".other").c_str(), F_OK), 0);
}

TEST_F(TraceTest, LevelsFilterLinesAndNestingAddsDashes) {
  g_iTraceLevel = 2;
  OpenTraceStream(m_path, false);
  TraceApiCalled("scanCloseScanner");
  EXPECT_EQ(Outer(0), 0);
  TraceLine(3, " detail not written at level 2");
  EXPECT_EQ(g_iTraceDepth.load(), 0);
  // The depth grows after the entering line and shrinks after the return line, so a return line
  // has one dash more than its entering line: Inner() enters with one dash and returns with two.
  const std::vector<std::string> want2 = {
      m_tag + " API called: scanCloseScanner",
      m_tag + " Entering COuter::Work()",
      m_tag + " -Entering CInner::Work()",
      m_tag + " --Return value from CInner::Work()  : 0",
      m_tag + " -Return value from COuter::Work()  : 0",
  };
  EXPECT_EQ(Lines(ReadFile(m_path)), want2);

  // Level 1: success returns vanish, failures are written with their dashes.
  CloseTraceStream();
  g_iTraceLevel = 1;
  // Opening with false starts the file afresh, which is why the level 2 lines are missing from the
  // expected list below.
  OpenTraceStream(m_path, false);
  TraceApiCalled("scanInquiry");
  EXPECT_EQ(Outer(0), 0);
  EXPECT_EQ(Outer(-151), -151);
  const std::vector<std::string> want1 = {
      m_tag + " --Return value from CInner::Work()  : -151",
      m_tag + " -Return value from COuter::Work()  : -151",
  };
  EXPECT_EQ(Lines(ReadFile(m_path)), want1);

  // Level 0: nothing at all, yet the depth is kept in step.
  CloseTraceStream();
  g_iTraceLevel = 0;
  OpenTraceStream(m_path, false);
  EXPECT_EQ(Outer(-1), -1);
  TraceLine(1, " nothing");
  EXPECT_EQ(ReadFile(m_path), "");
  EXPECT_EQ(g_iTraceDepth.load(), 0);
}

TEST_F(TraceTest, InsertionOperatorsFormatEachValueAndTranslateNewline) {
  g_iTraceLevel = 1;
  OpenTraceStream(m_path, false);
  CTraceStream& t = *GetTraceStream();
  // The casts and suffixes pick a separate operator for each type. 1.5 and 0.25 are exact in
  // binary, so their text has no rounding digits.
  t << "a" << ' ' << static_cast<short>(-3) << ' ' << static_cast<unsigned short>(7) << ' ' << -12 << ' ' << 12u
    << ' ' << -5L << ' ' << 5UL << ' ' << 1.5f << ' ' << 0.25 << "\n";
  EXPECT_EQ(ReadFile(m_path), "a -3 7 -12 12 -5 5 1.5 0.25\r\n");
}

TEST_F(TraceTest, PlantedSymlinkIsNotFollowed) {
  const std::string victim = m_root.sub("victim.txt");
  { std::ofstream(victim) << "keep"; }
  // The folder must exist before the link can be placed in it, and the link must be there before
  // the stream opens.
  ASSERT_TRUE(plat::CreateFolderChain(plat::RuntimeFolder()));
  ASSERT_EQ(::symlink(victim.c_str(), m_path.c_str()), 0);
  g_iTraceLevel = 2;
  OpenTraceStream(m_path, false);
  ASSERT_NE(GetTraceStream(), nullptr);
  // The stream object exists although its file is not open, so TraceLine() has to cope with that
  // state.
  EXPECT_FALSE(GetTraceStream()->is_open());
  TraceLine(1, " must not reach the victim");
  EXPECT_EQ(ReadFile(victim), "keep");
}

TEST_F(TraceTest, WiderModeOfAnExistingFileIsNarrowed) {
  ASSERT_TRUE(plat::CreateFolderChain(plat::RuntimeFolder()));
  // The umask can narrow the mode given to open(), but not the one given to fchmod(), so the file
  // really has mode 0666 before the stream opens it.
  const int fd = ::open(m_path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ::fchmod(fd, 0666);
  ::close(fd);
  g_iTraceLevel = 1;
  OpenTraceStream(m_path, true);
  struct stat st{};
  ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceTest, TwoProcessesAppendWholeLinesWithTheirTags) {
  g_iTraceLevel = 2;
  OpenTraceStream(m_path, true);
  constexpr int kLines = 200;
  ChildProcess child([&] {
    // The child starts with the parent's tag and must build its own, or its lines would carry the
    // parent's process id.
    BuildProcessTag();
    for (int i = 0; i < kLines; ++i) TraceLine(2, " child line ", i);
    return 0;
  });
  for (int i = 0; i < kLines; ++i) TraceLine(2, " parent line ", i);
  const std::string childTag = plat::ProgramFileName() + " (pid " + std::to_string(child.pid()) + ")";
  child.LetExit();
  int parent = 0;
  int fromChild = 0;
  for (const auto& line : Lines(ReadFile(m_path))) {
    // rfind() with position 0 tests only the start of the line. A line that begins with neither
    // tag and text was torn or mixed and fails the test.
    if (line.rfind(m_tag + " parent line ", 0) == 0)
      ++parent;
    else if (line.rfind(childTag + " child line ", 0) == 0)
      ++fromChild;
    else
      ADD_FAILURE() << "mixed line: " << line;
  }
  EXPECT_EQ(parent, kLines);
  EXPECT_EQ(fromChild, kLines);
}
