// The three-band scaling task over the scripted stand-in library: the scan
// ranges and the sheets asked for, the X and Y corrections written, and the
// calibration values a failed or cancelled calibration step leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BlockScanRig.h"
#include "calport/CLinearity.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "tasks/TaskScaling2017.h"

namespace qln::worker {
namespace {

using blockscanrig::BlockScanRig;

// Turns a bare error number into the int form the task's methods return, so the tests below can
// name an expected failure by its number alone.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Keeps results by key and drops the section, so a later write of the same key replaces the
// earlier one and the map carries over between the cases of one test.
class MapStore final : public CResultBase {
 public:
  bool SetValue(const std::string&, const std::string& key, const std::string& value) override {
    values[key] = value;
    return true;
  }
  bool IsOpen() const override { return true; }
  std::map<std::string, std::string> values;
};

class Scaling2017ScannerTest : public BlockScanRig {
 protected:
  void SetUp() override {
    BlockScanRig::SetUp();
    Configure({900, 900, 900, 900}, 1, 1 << 20, 10, 36.0, 600);
    m_task.m_ptrResultStore = &m_store;
    m_task.m_strSection = "Scaling2017";
    m_task.m_Sleep = [](int) {};
    m_task.SetSheetCallback(this, &Scaling2017ScannerTest::Sheet);
  }
  void TearDown() override {
    // m_store is declared after m_task and is therefore destroyed before it; clearing the pointer
    // keeps the task from holding a dead store.
    m_task.m_ptrResultStore = nullptr;
    BlockScanRig::TearDown();
  }
  // Records the kind before answering, so a refused request counts as asked too. It is static
  // because the task calls it through a plain function pointer with the fixture as self.
  static bool Sheet(void* self, int kind) {
    auto& t = *static_cast<Scaling2017ScannerTest*>(self);
    t.m_kinds.push_back(kind);
    return t.m_answer;
  }
  // Writes the type big-endian at offset 4 of inquiry page 0xC1. The pages already read are
  // dropped afterwards, or a case could still see the type of the case before it.
  void SetScannerType(int type) {
    SetBE32(0xC1, 4, static_cast<uint32_t>(type));
    m_s.ClearInquiryPages();
    m_s.AttachHandle(100);
  }
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void; a
  // failed read is reported and the test goes on.
  int X(CScaling::CorrectionType type) {
    int v = 0;
    EXPECT_EQ(m_s.Scaling().GetX_ThousandsOfAPercent(v, type), 0);
    return v;
  }
  int Y() {
    int v = 0;
    EXPECT_EQ(m_s.Scaling().GetY_ThousandsOfAPercent(v, CScaling::Calibration), 0);
    return v;
  }

  CTaskScaling2017 m_task{&m_s};
  MapStore m_store;
  std::vector<int> m_kinds;
  // What Sheet returns to the task; false stands for a host that refuses the sheet.
  bool m_answer = true;
};

TEST_F(Scaling2017ScannerTest, RangesAndSheetKinds) {
  struct Case {
    int type;
    double sheet;
    double edge;
    int partitions;
    bool reverse;
    std::vector<std::pair<double, double>> ranges;
    std::vector<int> kinds;
  };
  // A range is a start and a width in inches, not a start and an end. On the 36-inch page a
  // 24-inch sheet with an edge of 0.5 gives a left range from 0.5, 23.5 wide, ending at 24, and a
  // right one from 36 - 24 = 12, also 23.5 wide, ending at 35.5. A single partition loses the edge
  // on both sides: 36 - 2 * 0.5 = 35. Reversing changes the order of the sheets, not the ranges.
  const std::vector<Case> cases = {
      {2, 36.0, 0.5, 1, false, {{0.5, 35.0}}, {2}},
      {2, 24.0, 0.0, 2, false, {{0.0, 24.0}, {12.0, 24.0}}, {1, 0}},
      {7, 24.0, 0.0, 2, false, {{0.0, 24.0}, {12.0, 24.0}}, {0, 1}},
      {7, 24.0, 0.0, 2, true, {{0.0, 24.0}, {12.0, 24.0}}, {1, 0}},
      // The edge rule: the left range starts at the edge, the right one ends before it.
      {2, 24.0, 0.5, 2, false, {{0.5, 23.5}, {12.0, 23.5}}, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.partitions << " " << c.reverse << " " << c.edge);
    SetScannerType(c.type);
    m_task.m_dSheetWidthInInches = c.sheet;
    m_task.m_dIgnoredEdgeInInches = c.edge;
    m_task.m_iPartitions = c.partitions;
    m_task.m_Dpis.clear();  // no scans: only the sheets are asked for
    ASSERT_EQ(m_task.PrepareTables(), 0);
    ASSERT_EQ(m_task.m_Ranges.size(), c.ranges.size());
    for (size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_DOUBLE_EQ(m_task.m_Ranges[i].first, c.ranges[i].first);
      EXPECT_DOUBLE_EQ(m_task.m_Ranges[i].second, c.ranges[i].second);
    }
    m_kinds.clear();
    EXPECT_EQ(m_task.ScanAndMeasure(true, true, c.reverse), 0);
    EXPECT_EQ(m_kinds, c.kinds);
  }
}

TEST_F(Scaling2017ScannerTest, PartitionCountsOtherThanOneOrTwoAreRefusedBeforeAnySheet) {
  for (const int partitions : {0, 3}) {
    m_task.m_iPartitions = partitions;
    // With a calibration asked for, the task has a step that would need a sheet, so the empty list
    // shows that the refusal came first.
    m_task.m_bCalibrateFullX = true;
    m_kinds.clear();
    EXPECT_EQ(m_task.DoTaskUnsafe(), Code(119));
    EXPECT_TRUE(m_kinds.empty());
  }
}

TEST_F(Scaling2017ScannerTest, XCorrectionWithTheCurrentFactorLimited) {
  struct Case {
    int current;  // thousandths of a percent, type 0
    double factor;
  };
  // The current value gives the factor 1 + current / 100000, held between 0.09 and 1.1: -95000
  // would be 0.05 and becomes 0.09, 20000 would be 1.2 and becomes 1.1.
  for (const Case c : {Case{-95000, 0.09}, Case{20000, 1.1}, Case{0, 1.0}}) {
    m_scanner.buffers[3] = qlntest::Bytes(8, 0);
    // The unsigned cast makes a negative value two's complement, so the shifts below give its
    // big-endian bytes: -95000 is sent as FF FE 8C E8.
    const auto v = static_cast<uint32_t>(c.current);
    for (int i = 0; i < 4; ++i)
      m_scanner.buffers[3][static_cast<size_t>(4 + i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    m_task.m_iPartitions = 2;
    m_task.m_Dpis = {600};
    m_task.m_pTables = std::make_unique<CScaling2017Measurements>(1, 2, 4);
    // Filled by hand, so no scan is needed. The partitions' mean is 0.10 percent, hence the 1.001
    // below.
    m_task.m_pTables->m_HorizontalFull = {0.08, 0.12};
    ASSERT_EQ(m_task.ApplyScalingX(), 0);
    const double x = (1.001 / c.factor - 1.0) * 100.0;
    EXPECT_NEAR(m_task.m_dScalingPercentageX, x, 1e-9);
    EXPECT_EQ(m_store.values["ScalingPercentageX"], CTaskScaling2017::FormatSigned(x, 4));
    // Adding 0.5 and truncating rounds positive values to the nearest, but negative ones toward
    // zero: factor 1.1 gives x = -9.0, and -8999.5 becomes -8999.
    EXPECT_EQ(X(CScaling::Calibration), static_cast<int>(x * 1000.0 + 0.5));
  }
}

TEST_F(Scaling2017ScannerTest, YCorrectionUpToItsLimit) {
  struct Case {
    double vertical;
    int expected;
    const char* key;
    int written;
  };
  // The correction is the measured error with its sign turned. 1.9 percent is still accepted;
  // 1.9001 fails with 1180, yet its value is stored as a result while the scanner keeps its old
  // one.
  for (const Case c : {Case{-1.9, 0, "+1.9000", 1900}, Case{-1.9001, 1180, "+1.9001", 77}}) {
    m_task.m_Dpis = {600};
    m_task.m_pTables = std::make_unique<CScaling2017Measurements>(1, 1, 4);
    m_task.m_pTables->m_VerticalLeft = {c.vertical};
    m_task.m_pTables->m_VerticalRight = {c.vertical};
    // A starting value unlike either correction tells an untouched setting from a written one.
    ASSERT_EQ(m_s.Scaling().SetY_ThousandsOfAPercent(77, CScaling::Calibration), 0);
    EXPECT_EQ(m_task.ApplyScalingY(), c.expected == 0 ? 0 : Code(c.expected));
    EXPECT_EQ(m_store.values["ScalingPercentageY"], c.key);
    EXPECT_EQ(Y(), c.written);
  }
}

TEST_F(Scaling2017ScannerTest, AnIncompleteCalibrationStepPutsTheCalibrationValuesBack) {
  struct Case {
    const char* name;
    bool answer;
    bool cancel;
    int cancelAtRead;  // the image read during which the cancel comes; 0: none
  };
  // The scan of 4 inches at 100 dpi is the page's 400 pixels wide; its
  // blocks of 16 KB hold 40 lines.
  Configure({100, 100, 100, 100}, 1, 1 << 14, static_cast<int>(CTaskScaling2017::kScanLengthInches * 100), 4.0, 600);
  SetScannerType(7);
  for (const Case c : {Case{"sheet refused", false, false, 0}, Case{"cancel before the scan", true, true, 0},
                       Case{"cancel during the scan", true, false, 2}}) {
    SCOPED_TRACE(c.name);
    // Two different nonzero values, so that neither a reset to zero nor a swap of X and Y could
    // pass for putting them back.
    ASSERT_EQ(m_s.Scaling().SetX_ThousandsOfAPercent(123, CScaling::Calibration), 0);
    ASSERT_EQ(m_s.Scaling().SetY_ThousandsOfAPercent(456, CScaling::Calibration), 0);
    m_task.m_bCalibrateFullX = m_task.m_bCalibrateY = true;
    m_task.m_iPartitions = 1;
    m_task.m_iCalibrationDpi = 100;
    m_task.m_dSheetWidthInInches = 4.0;
    m_task.m_dIgnoredEdgeInInches = 0.0;
    m_answer = c.answer;
    // The cancel flag is shared by the whole process, so it is reset before each case and again
    // after it.
    CCancel::Reset();
    if (c.cancel)
      CCancel::RequestCancel();
    m_scanner.sent = 0;
    m_scanner.imageReads = 0;
    // The lambda refers to this pass's c, so it has to be removed before the pass ends.
    m_scanner.onImageRead = [&c](int read) {
      if (read == c.cancelAtRead)
        CCancel::RequestCancel();
    };
    const size_t stops = StopsSent();
    EXPECT_EQ(m_task.CalibrationStep(), Code(120));
    EXPECT_EQ(X(CScaling::Calibration), 123);
    EXPECT_EQ(Y(), 456);
    // count is used because operator[] would itself insert the key and spoil the check in the next
    // case.
    EXPECT_EQ(m_store.values.count("ScalingPercentageX"), 0u);
    if (c.cancelAtRead > 0) {
      // The scan stopped at the next block, long before its end.
      EXPECT_EQ(m_scanner.imageReads, c.cancelAtRead);
      EXPECT_GT(StopsSent(), stops);
      EXPECT_TRUE(CCancel::m_bIsCancelled);
    }
    m_scanner.onImageRead = nullptr;
    CCancel::Reset();
  }
}

// The end of the task leaves the uncorrected table selected, and a scanner
// refusing it is the task's result.
TEST_F(Scaling2017ScannerTest, PostTaskSelectsCorrectionTable0) {
  // Starts from another table and clears the command log, so the single send found below is the
  // one PostTask makes.
  m_s.SelectCorrectionTable(1);
  m_scanner.commands.clear();
  EXPECT_EQ(m_task.PostTask(), 0);
  const auto sends = m_scanner.Of("send");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].a, 131);
  EXPECT_EQ(sends[0].b, 0);
  ASSERT_FALSE(sends[0].data.empty());
  EXPECT_EQ(sends[0].data[0], 0);
  m_scanner.sendResult = blockscanrig::kCheckCondition;
  m_scanner.lastAsc = 0x2600;
  // Table 0 is already selected here, so the failure also shows that PostTask sends the selection
  // again instead of skipping it.
  EXPECT_NE(m_task.PostTask(), 0);
  m_scanner.sendResult = 0;
}

TEST_F(Scaling2017ScannerTest, PicturesFromTheLoadFolderNeedNoSheet) {
  const std::string folder = m_root.sub("scans");
  std::filesystem::create_directories(folder);
  CPicture blank;
  ASSERT_TRUE(blank.CreateFilled(100, 1200, 600, PIC_GRAY, 255, 255, 255));
  for (int c = 0; c < 4; ++c)
    blank.SetCameraPixels(c, 300);
  // The name is built from the step, the DPI and the partition, and must match what the task looks
  // up.
  ASSERT_EQ(blank.WriteTiff((folder + "/Calibrate_d600_p0.tif").c_str()), 0);
  m_task.SetLoadScansPath(folder);
  m_task.m_iPartitions = 1;
  m_task.m_dSheetWidthInInches = 36.0;
  m_task.m_Dpis = {600};
  ASSERT_EQ(m_task.PrepareTables(), 0);
  // The blank picture is read: its analysis finds no top line.
  EXPECT_EQ(m_task.ScanAndMeasure(true, true, false), Code(1168));
  // The loaded band stays in the task after the failed analysis, and its width shows that the file
  // really was read.
  EXPECT_EQ(m_task.m_Band.m_iWidth, 1200);
  // A validation picture of that name is not there.
  m_task.m_bValidationStep = true;
  // A result other than 1168 means the analysis was never reached: the calibration picture does
  // not stand in for the validation one.
  EXPECT_NE(m_task.ScanAndMeasure(true, true, false), Code(1168));
  EXPECT_TRUE(m_kinds.empty());
}

TEST_F(Scaling2017ScannerTest, ABandPictureThatCannotBeHadEndsWithAResultAndNoScan) {
  m_task.m_iPartitions = 1;
  // ScanPartition is called directly here, so the partition that picks the range is set by hand.
  m_task.m_iPartition = 0;
  // At 1200 dpi the first width would need 1.2 billion pixels a line and the second a negative
  // number; both must end before any command goes to the scanner.
  for (const double width : {1.0e6, -3.0}) {
    m_task.m_Ranges = {{0.0, width}};
    const size_t before = m_scanner.commands.size();
    EXPECT_EQ(m_task.ScanPartition(1200), Code(118));
    EXPECT_EQ(m_scanner.commands.size(), before);
  }
}

}  // namespace
}  // namespace qln::worker
