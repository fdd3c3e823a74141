// The empty scan against the emulated scanner.
#include "EmulatorTaskFixture.h"
#include "tasks/ScanEmpty.h"

namespace qln::worker {
namespace {

using testing::Code;

class ScanEmptyTest : public testing::EmulatorTaskTest {
 protected:
  void SetUp() override {
    EmulatorTaskTest::SetUp();
    m_emulator->SetPaper(0, 48, 0);
  }
  void Fill(CScanEmpty& scan, double width, double length, int resolution) {
    scan.m_pScanner = &m_s;
    scan.m_dWidth = width;
    scan.m_dLength = length;
    scan.m_iResolution = resolution;
  }
  uint32_t Stops() const { return m_emulator->GetStationState(0).stops; }
};

// A scanner whose image reads hand out 10 000 bytes at most.
class ScanEmptySmallBufferTest : public ScanEmptyTest {
 protected:
  void SetUp() override {
    ScanEmptyTest::SetUp();
    qlnemu::Faults faults;
    faults.shortImageReadBytes = 10000;
    m_emulator->SetFaults(0, faults);
  }
};

TEST_F(ScanEmptyTest, ResolutionZeroScansAtTheLastModesResolution) {
  CScanEmpty scan;
  Fill(scan, 2.0, 0.5, 0);
  const int last = m_s.GetDpiOfMode(m_s.GetDpiModeCount() - 1);
  ASSERT_EQ(last, 1200);
  const uint32_t stops = Stops();
  EXPECT_EQ(scan.Run(), 0);
  EXPECT_EQ(scan.m_iResolution, last);
  EXPECT_EQ(scan.m_iReceivedLines, 600) << "the window's lines at 1200 dpi";
  EXPECT_EQ(scan.m_iBytesPerLine, 2 * 1200);
  EXPECT_EQ(Stops(), stops + 1) << "stopped after the scan";
  EXPECT_TRUE(scan.m_Buffer.empty());
}

TEST_F(ScanEmptyTest, ReadsAskForWholeLinesOfAWideColourWindow) {
  // 36 inches of colour at 600 dpi: 64 800 bytes a line, no whole number of
  // lines in the scanner's 4 MiB buffer.
  CScanEmpty scan;
  Fill(scan, 0.0, 1.0, 600);
  scan.m_bColor = true;
  EXPECT_EQ(scan.Run(), 0);
  EXPECT_EQ(scan.m_iBytesPerLine, 36 * 600 * 3);
  EXPECT_EQ(scan.m_iReceivedLines, 600);
}

TEST_F(ScanEmptyTest, ACancelDuringTheScanStopsItFirst) {
  CScanEmpty scan;
  Fill(scan, 2.0, 2.0, 300);
  ASSERT_EQ(scan.Prepare(), 0);
  const uint32_t stops = Stops();
  CCancel::RequestCancel();
  EXPECT_EQ(scan.Scan(), Code(120));
  EXPECT_EQ(Stops(), stops + 1);
}

TEST_F(ScanEmptySmallBufferTest, BytesThatAreNoWholeNumberOfLinesGive905) {
  // Grey at 300 dpi over 5 inches: 1 500 bytes a line.
  CScanEmpty scan;
  Fill(scan, 5.0, 2.0, 300);
  const uint32_t stops = Stops();
  EXPECT_EQ(scan.Run(), Code(905));
  EXPECT_EQ(scan.m_iBytesPerLine, 1500);
  EXPECT_EQ(Stops(), stops + 1) << "the scan was stopped";
}

}  // namespace
}  // namespace qln::worker
