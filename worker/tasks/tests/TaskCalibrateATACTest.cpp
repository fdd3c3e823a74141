// The ATAC calibration task on the scripted stand-in library: the lid checks
// before and during the test, the runs and their pauses, the limits and the
// verdict, cancel, the poll's bound and the result section.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ScriptedScannerRig.h"
#include "Sharedstate/RunFlags.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "tasks/TaskCalibrateATAC.h"

namespace qln::worker {
namespace {

// Turns an error table entry into the code the task returns, so the cases can name the entry (958,
// 1048, 120) instead of the converted value.
int Entry(int entry) { return static_cast<int>(ToQlnResult(entry)); }

// The key under which Status() files its record in lastRead; the shift makes it 0x800000.
constexpr int kStatusKey = 0x80 << 16;

// A 66-byte test result: byte 5 the finished flag, 16-26 up, 27-37 down.
qlntest::Bytes Result(bool done, int up, int down) {
  // Both groups hold eleven values rising by one, so the highest is the start plus 10:
  // Result(true, 10, 30) gives up values 10 to 20 and down values 30 to 40. Each value is cut to
  // one byte, so a start above 245 would wrap around.
  qlntest::Bytes b(66, 0);
  b[5] = done ? 1 : 0;
  for (int k = 0; k < 11; ++k) {
    b[static_cast<std::size_t>(16 + k)] = static_cast<uint8_t>(up + k);
    b[static_cast<std::size_t>(27 + k)] = static_cast<uint8_t>(down + k);
  }
  return b;
}

// The code is compared high byte first, so 0x0020 matches data starting 00 20. The size test comes
// first so that shorter data is a plain mismatch and not a read past its end.
bool IsCommand(const qlntest::Command& c, uint16_t code) {
  return c.data.size() >= 2 && c.data[0] == (code >> 8) && c.data[1] == (code & 0xFF);
}

class ATACTaskTest : public scriptedrig::ScriptedScannerRig {
 protected:
  ATACTaskTest() : ScriptedScannerRig("atac.log") {}

  void BeforeAttach() override {
    Page(0xC0, 65) = 'A';
    // A scanner with paper transport, so that the paper status is its own.
    Page(0xC0, 191) = 0;
    Page(0xC0, 192) = 0;
    Page(0xC0, 193) = 0;
    Page(0xC0, 194) = 1;
  }
  void SetUp() override {
    ScriptedScannerRig::SetUp();
    // The baseline that passes the lid checks: paper status 48 and lid byte 1 in a record long
    // enough to carry the lid. Tests call Status() again to depart from it.
    Status(0, 48, 1, 64);
    m_result.Load(m_root.sub("result.ini"));
    m_task = std::make_unique<CTaskCalibrateATAC>(&m_s);
    m_task->SetResultStore(true, &m_result);
    m_task->m_strSection = "CalibrateATAC";
    // The two limits differ so that a mix-up shows. LimitsAndVerdict expects 120 printed as the up
    // limit and 150 as the down limit when they are not reduced.
    m_task->m_nLimitUp = 150;
    m_task->m_nLimitDown = 120;
    // The cancel request is static state shared by the whole process, so it is reset on both sides
    // of a test; otherwise the request made in CancelEndsTheTest would end the tasks of later
    // tests.
    CCancel::Reset();
  }
  void TearDown() override {
    CCancel::Reset();
    ScriptedScannerRig::TearDown();
  }
  // The status record the scanner answers: state, paper status, lid byte.
  void Status(int state, int paper, int lid, int length) {
    qlntest::Bytes b(static_cast<std::size_t>(length), 0);
    b[0] = static_cast<uint8_t>(state);
    b[1] = static_cast<uint8_t>(paper);
    if (length > 27)
      b[27] = static_cast<uint8_t>(lid);
    // Assigning replaces the earlier record, so a test can change the scanner's state between two
    // runs of the same task.
    m_scanner.lastRead[kStatusKey] = {0, b};
  }
  // Runs the task in two steps and skips the second when PreTask fails. The result is also stored
  // in the task, for calls that follow such as SaveResultSpecial. PostTask is not part of it: a
  // test that needs the clean-up calls it itself.
  int Run() {
    int result = m_task->PreTask();
    if (result == 0)
      result = m_task->DoTaskUnsafe();
    m_task->m_Result = result;
    return result;
  }
  // Counts over everything recorded since commands was last cleared, so a test that loops over
  // cases has to clear the list first to get a count per case.
  int Starts() const {
    int n = 0;
    for (const auto& c : m_scanner.Of("senddiag"))
      n += IsCommand(c, 0x0020) ? 1 : 0;
    return n;
  }
  int TestModeEntries() const {
    int n = 0;
    for (const auto& c : m_scanner.Of("senddiag"))
      n += IsCommand(c, 0x0001) ? 1 : 0;
    return n;
  }

  // Waits advance this clock instead of taking real time, which lets tests check elapsed
  // milliseconds exactly. Members are destroyed from the last to the first, so the task goes
  // before the m_result it points to and before the clock.
  plat::ScopedManualClock m_clock;
  CIni m_result;
  std::unique_ptr<CTaskCalibrateATAC> m_task;
};

TEST_F(ATACTaskTest, LidChecksBeforeTheTest) {
  struct Case {
    const char* name;
    int paper;
    int lid;
    int length;
    int result;
  };
  // Either sign of an open lid is enough for entry 1048. The lid byte counts from a length of 32
  // on: the 31-byte record also has a byte 27, and it is 0, yet the run passes on its paper
  // status.
  const Case cases[] = {
      {"lid byte 0 with paper status 48", 48, 0, 32, Entry(1048)},
      {"paper status of an open lid", 20, 1, 32, Entry(1048)},
      {"a short record leaves it to the paper status", 48, 0, 31, 0},
      {"closed", 48, 1, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the count of test mode entries would include those of earlier cases.
    m_scanner.commands.clear();
    m_scanner.diagnostics = {{0, Result(false, 10, 20)}, {0, Result(true, 10, 20)}};
    Status(0, c.paper, c.lid, c.length);
    EXPECT_EQ(Run(), c.result);
    if (c.result != 0) {
      EXPECT_EQ(TestModeEntries(), 0);
      EXPECT_TRUE(Logged("CTaskCalibrateATAC Error Lid Open"));
    }
  }
}

TEST_F(ATACTaskTest, ScannerInTestModeIsNeitherSwitchedNorRebooted) {
  // State 6 means the scanner is already in test mode. The task must then leave the mode as it
  // found it, both at the start and in PostTask.
  Status(6, 48, 1, 64);
  m_scanner.diagnostics = {{0, Result(false, 10, 20)}, {0, Result(true, 10, 20)}};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(TestModeEntries(), 0);
  m_scanner.commands.clear();
  EXPECT_EQ(m_task->PostTask(), 0);
  EXPECT_TRUE(m_scanner.Of("senddiag").empty());

  // The same task object runs again from state 0, so what it remembers about having entered test
  // mode must be settled anew by each run.
  Status(0, 48, 1, 64);
  m_scanner.diagnostics = {{0, Result(false, 10, 20)}, {0, Result(true, 10, 20)}};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(TestModeEntries(), 1);
  m_scanner.commands.clear();
  m_task->PostTask();
  EXPECT_FALSE(m_scanner.Of("senddiag").empty()) << "a warm reboot after the task's own test mode";
}

TEST_F(ATACTaskTest, TwoRunsStartTwiceAndPauseBetweenPolls) {
  m_task->m_nRunCount = 2;
  m_task->m_nPauseSeconds = 5;
  // Each run: the first receive, one poll not finished, one finished.
  m_scanner.diagnostics = {{0, Result(false, 1, 1)}, {0, Result(false, 1, 1)}, {0, Result(true, 1, 1)},
                           {0, Result(false, 1, 1)}, {0, Result(false, 1, 1)}, {0, Result(true, 10, 20)}};
  // The difference has to match exactly: 100 + 2 * (100 + 200 + 5000) = 10700 ms. One more wait,
  // or a pause after the finished poll, would break it.
  const uint64_t before = m_clock.clock().NowMs();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Starts(), 2);
  // Per run: 100 ms, two polls of 100 ms and one pause of 5 s; and the
  // 100 ms after entering test mode.
  EXPECT_EQ(m_clock.clock().NowMs() - before, 100u + 2u * (100u + 2u * 100u + 5000u));
}

TEST_F(ATACTaskTest, LimitsAndVerdict) {
  struct Case {
    const char* name;
    int family;
    bool factory;
    int up;  // first "up" value, the others follow by one
    int down;
    int result;
    const char* limitUp;
    const char* limitDown;
  };
  // The reduced limits are four fifths of 120 and 150, that is 96 and 120. Up values from 86 reach
  // 96 and fail, from 85 they reach 95 and pass, so a value equal to the limit is already too
  // high. Family 5 gets 184 for both even with factory limits on, so 150 to 160 passes. Eleven
  // zeros fail although they are below the limit. Printed limits are padded to three characters,
  // hence " 96".
  const Case cases[] = {
      {"reduced limits: 96 fails", 17, true, 86, 20, Entry(958), " 96", "120"},
      {"reduced limits: 95 passes", 17, true, 85, 20, 0, " 96", "120"},
      {"family group 2 keeps 184", 5, true, 150, 150, 0, "184", "184"},
      {"all up values 0", 17, false, 0, 20, Entry(958), "120", "150"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFamily(c.family);
    m_s.ClearInquiryPages();
    m_task->m_bFactoryLimits = c.factory;
    qlntest::Bytes done = Result(true, c.up, c.down);
    // Result() would count from 0 up to 10, but this case needs eleven zeros. The end of the range
    // is exclusive, so bytes 16 to 26 are cleared and the down values from byte 27 stay.
    if (c.up == 0)
      std::fill(done.begin() + 16, done.begin() + 27, 0);
    m_scanner.diagnostics = {{0, Result(false, 1, 1)}, {0, done}};
    EXPECT_EQ(Run(), c.result);
    m_result.DeleteKey("CalibrateATAC", "");
    m_task->SaveResultSpecial();
    EXPECT_EQ(m_result.GetString("CalibrateATAC", "ATAC_Limit_Up", ""), c.limitUp);
    EXPECT_EQ(m_result.GetString("CalibrateATAC", "ATAC_Limit_Down", ""), c.limitDown);
    EXPECT_EQ(m_result.GetString("CalibrateATAC", "ATAC_Calibration_Result", ""), c.result == 0 ? "Succeeded" : "Failed");
  }
}

TEST_F(ATACTaskTest, LidOpenedDuringTheTestAndRefusedStarts) {
  struct Case {
    const char* name;
    int startCode;      // senddiag result of the start
    int firstReceive;   // code of the first receive
    int pollCode;       // code of the first poll
    int result;
  };
  // 0x2616 and 0x52616 share their low 16 bits and both must report the open lid, so the bits
  // above do not change the meaning. The same code on the start command also gives 1048, while
  // other refusals give 958.
  const Case cases[] = {
      {"poll answers 0x2616", 0, 0, 0x2616, Entry(1048)},
      {"poll answers 0x52616", 0, 0, 0x52616, Entry(1048)},
      {"refused start", 0x3A00, 0, 0, Entry(958)},
      {"refused start for the lid", 0x2616, 0, 0, Entry(1048)},
      {"refused first receive", 0, 0x4400, 0, Entry(958)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_scanner.commands.clear();
    // The result is chosen per command, so that just the start (0x0020) is refused; entering test
    // mode, which is also a senddiag, still succeeds.
    m_scanner.onCommand = [&](const qlntest::Command& command) {
      m_scanner.sendDiagnosticResult = command.op == "senddiag" && IsCommand(command, 0x0020) ? c.startCode : 0;
    };
    // The last entry is a finished result with good values. A task that overlooked the error and
    // polled on would return 0 and fail the comparison.
    m_scanner.diagnostics = {{c.firstReceive, Result(false, 1, 1)}, {c.pollCode, Result(false, 1, 1)},
                             {0, Result(true, 10, 20)}};
    EXPECT_EQ(Run(), c.result);
    if (c.startCode != 0 || c.firstReceive != 0) {
      bool named = false;
      for (const std::string& line : LogLines())
        named = named || line.rfind("CTaskCalibrateATAC Error", 0) == 0;
      EXPECT_TRUE(named);
    }
  }
}

TEST_F(ATACTaskTest, CancelEndsTheTest) {
  // Neither result is finished, so the run can end only through the cancel, which is requested
  // before it starts.
  m_scanner.diagnostics = {{0, Result(false, 1, 1)}, {0, Result(false, 1, 1)}};
  CCancel::RequestCancel();
  EXPECT_EQ(Run(), Entry(120));
  const auto sent = m_scanner.Of("senddiag");
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(IsCommand(sent.back(), 0x0000)) << "the test is ended";
}

TEST_F(ATACTaskTest, ATestThatNeverFinishesEndsAfterTenMinutes) {
  const uint64_t before = m_clock.clock().NowMs();
  EXPECT_EQ(Run(), Entry(958));
  const uint64_t spent = m_clock.clock().NowMs() - before;
  // The upper bound leaves one second for the short waits around the polling, so the limit may not
  // be overrun by more than that.
  EXPECT_GE(spent, CTaskCalibrateATAC::kMaxPollMs);
  EXPECT_LT(spent, CTaskCalibrateATAC::kMaxPollMs + 1000);
  const auto sent = m_scanner.Of("senddiag");
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(IsCommand(sent.back(), 0x0000));
}

TEST_F(ATACTaskTest, ResultSectionHoldsElevenLinesEachInOrder) {
  m_scanner.diagnostics = {{0, Result(false, 1, 1)}, {0, Result(true, 10, 30)}};
  ASSERT_EQ(Run(), 0);
  m_task->SaveResultSpecial();
  // Saving and loading into a second CIni checks the order and the repeated keys as they stand in
  // the file, not just in memory. The expected list has 27 keys.
  ASSERT_TRUE(m_result.Save());
  CIni back;
  back.Load(m_result.Path());
  ASSERT_FALSE(back.IsDamaged());
  std::vector<std::string> expected{"ATAC_Limit_Up", "ATAC_Limit_Down", "ATAC_Calibration_UpCount"};
  for (int i = 0; i < 11; ++i)
    expected.push_back("ATAC_Calibration_Up");
  expected.push_back("ATAC_Calibration_DownCount");
  for (int i = 0; i < 11; ++i)
    expected.push_back("ATAC_Calibration_Down");
  expected.push_back("ATAC_Calibration_Result");
  std::vector<std::string> keys;
  for (const auto& line : back.GetSectionLines("CalibrateATAC"))
    keys.push_back(line.first);
  EXPECT_EQ(keys, expected);
  const std::vector<std::string> ups = back.GetValues("CalibrateATAC", "ATAC_Calibration_Up");
  ASSERT_EQ(ups.size(), 11u);
  // The reader drops the blanks that lead a value.
  EXPECT_EQ(ups.front(), "10");
  EXPECT_EQ(ups.back(), "20");
  EXPECT_EQ(back.GetValues("CalibrateATAC", "ATAC_Calibration_Down").back(), "40");
  // Other keys keep one value: a second write replaces.
  m_result.WriteString("CalibrateATAC", "ATAC_Calibration_Result   ", "Failed");
  EXPECT_EQ(m_result.GetValues("CalibrateATAC", "ATAC_Calibration_Result").size(), 1u);
}

TEST_F(ATACTaskTest, NothingReceivedPrintsMinusOne) {
  // Saving without a run still writes eleven lines per direction, with -1 for each missing value,
  // and the verdict is Failed. Read from memory, the value keeps its leading blank.
  m_task->SaveResultSpecial();
  EXPECT_EQ(m_result.GetValues("CalibrateATAC", "ATAC_Calibration_Up").size(), 11u);
  EXPECT_EQ(m_result.GetString("CalibrateATAC", "ATAC_Calibration_Up", ""), " -1");
  EXPECT_EQ(m_result.GetString("CalibrateATAC", "ATAC_Calibration_Result", ""), "Failed");
}

}  // namespace
}  // namespace qln::worker
