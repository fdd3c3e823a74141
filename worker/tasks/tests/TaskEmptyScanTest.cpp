// The empty-scan task's calculation and option steps beside the scripted
// stand-in library; the scan itself is the empty scan's (tested against the
// emulated scanner), here a stand-in that looks at the scanner's state.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FakeScanner.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "tasks/ScanEmpty.h"
#include "tasks/TaskEmptyScan.h"

namespace qln::worker {
namespace {

constexpr int kCalculationBuffer = 225;
constexpr int kItemBuffer = 235;

class EmptyScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallFakeScanner(&m_fake));
    SetLogFile(m_root.sub("test.log"));
    // A read of buffer 235 names its item in byte 1 and gets its value in
    // byte 2; a write sets it.
    m_fake.readHook = [this](int id, int, int length, uint8_t* out) {
      if (id != kItemBuffer || length < 3)
        return -1;
      out[2] = m_items[out[1]];
      return 0;
    };
    m_fake.onCommand = [this](const qlntest::Command& c) {
      if (c.op == "writebuffer" && c.b == kItemBuffer && c.data.size() >= 3)
        m_items[c.data[1]] = c.data[2];
    };
    m_scanner.AttachHandle(100);
  }
  void TearDown() override {
    SetLogFile("");
    InstallFakeScanner(nullptr);
  }
  // The positions of the calculation list that are on, as bits 0 to 10.
  unsigned Calculations() {
    const auto& b = m_fake.buffers[kCalculationBuffer];
    return b.size() < 2 ? 0u : static_cast<unsigned>(b[0] | b[1] << 8);
  }
  // Runs the task's three steps; the scan sees the scanner as it is then.
  int RunTask(CTaskEmptyScan& task, int scanResult) {
    task.m_RunEmptyScan = [this, scanResult](CScanEmpty& scan) {
      m_duringScan = Calculations();
      m_optionsDuringScan = {m_items[0], m_items[9]};
      m_scanResolution = scan.m_iResolution;
      return scanResult;
    };
    int result = task.PreTask();
    if (result != 0)
      return result;
    result = task.DoTaskUnsafe();
    const int post = task.PostTask();
    return result != 0 ? result : post;
  }

  plat::testing::TempRoot m_root;
  qlntest::ScriptedScanner m_fake;
  CScanner m_scanner;
  std::map<int, uint8_t> m_items;
  unsigned m_duringScan = 0;
  std::pair<uint8_t, uint8_t> m_optionsDuringScan{};
  int m_scanResolution = -1;
};

TEST_F(EmptyScanTest, WithEverythingOffTheScannersOwnSettingsComeBackAndPositionOneStaysOff) {
  // Positions 0 to 4 on, LS and LIN on; both options on.
  m_fake.buffers[kCalculationBuffer] = {0x5F, 0x01};
  m_items[0] = 1;
  m_items[9] = 1;
  CTaskEmptyScan task(&m_scanner);
  EXPECT_EQ(RunTask(task, 0), 0);
  EXPECT_EQ(m_duringScan & 0x1Fu, 0u) << "positions 0 to 4 off during the scan";
  EXPECT_EQ(m_optionsDuringScan, (std::pair<uint8_t, uint8_t>{0, 0}));
  EXPECT_EQ(m_scanResolution, 0) << "Resolution 0 is left to the empty scan";
  EXPECT_EQ(Calculations() & 0x1Fu, 0x1Du) << "0, 2, 3, 4 as before, 1 off";
  EXPECT_EQ(m_items[0], 1);
  EXPECT_EQ(m_items[9], 1);
}

TEST_F(EmptyScanTest, TheEnableKeysSwitchTheirPositionsAndAFailedScanStillPutsThemBack) {
  m_fake.buffers[kCalculationBuffer] = {0x00, 0x00};
  struct Case {
    const char* name;
    bool CTaskEmptyScan::*flag;
    unsigned bits;
    std::pair<uint8_t, uint8_t> options;
  };
  const Case cases[] = {
      {"added software pixels", &CTaskEmptyScan::m_bAddedSWPixels, 0x01, {0, 0}},
      {"LGO", &CTaskEmptyScan::m_bLGO, 0x04, {0, 0}},
      {"random stitching", &CTaskEmptyScan::m_bRandomStitching, 0x08, {0, 0}},
      {"correlation", &CTaskEmptyScan::m_bCorrelation, 0x10, {0, 0}},
      {"LGM", &CTaskEmptyScan::m_bLGM, 0x00, {1, 0}},
      {"CFC", &CTaskEmptyScan::m_bCFC, 0x00, {0, 1}},
  };
  for (const Case& c : cases) {
    CTaskEmptyScan task(&m_scanner);
    task.*c.flag = true;
    EXPECT_EQ(RunTask(task, 0x1234), 0x1234) << c.name;
    EXPECT_EQ(m_duringScan & 0x1Fu, c.bits) << c.name;
    EXPECT_EQ(m_optionsDuringScan, c.options) << c.name;
    EXPECT_EQ(Calculations() & 0x1Fu, 0u) << c.name << ": put back after the failed scan";
    EXPECT_EQ(m_items[0], 0) << c.name;
    EXPECT_EQ(m_items[9], 0) << c.name;
  }
}

TEST_F(EmptyScanTest, ACalculationListThatCannotBeReadEndsBeforeAnythingIsWritten) {
  m_fake.failBuffer[kCalculationBuffer] = 0x1234;
  CTaskEmptyScan task(&m_scanner);
  EXPECT_EQ(task.PreTask(), 0x1234);
  EXPECT_EQ(m_fake.Count("writebuffer"), 0u);
}

}  // namespace
}  // namespace qln::worker
