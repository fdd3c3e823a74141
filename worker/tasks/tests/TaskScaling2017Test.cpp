// The three-band scaling task on band pictures drawn here and on blocks fed
// from memory: which scan lines are kept, the vertical, skew and ruler
// measurement with its failures, the result keys and the limit checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "ScannerTestFiles.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "tasks/TaskScaling2017.h"

namespace qln::worker {
namespace {

// The cases list plain error numbers and this turns them into the value the task methods return.
// Success is compared as a bare 0 and does not pass through here.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Keeps results in memory under the key alone. The section is ignored and a repeated key
// overwrites, so the size of `values` is the number of distinct keys written.
class MapStore final : public CResultBase {
 public:
  bool SetValue(const std::string&, const std::string& key, const std::string& value) override {
    values[key] = value;
    return true;
  }
  bool IsOpen() const override { return true; }
  std::map<std::string, std::string> values;
};

// Blocks of a scan from memory: line y holds the byte y % 251 + 1 in every
// pixel; each block is `blockLines` lines (plus `extraBytes`), the last read
// answers `endCode`.
class MemorySource final : public IScaling2017BlockSource {
 public:
  // Lends `storage` to the received picture without giving it away. The pointer holds only until
  // the next read, because the vector is refilled and may move.
  int ReadBlock(CPicture& received) override {
    ++reads;
    const int64_t left = lines - sent;
    if (left <= 0) {
      received.m_iReceived = 0;
      return endCode;
    }
    // The last block may be shorter: 2100 lines in blocks of 37 give 56 full blocks and one of 28.
    const int64_t n = std::min<int64_t>(blockLines, left);
    // Extra bytes make the length something other than whole lines: 37 lines of 40 pixels plus 5
    // are 1485 bytes, which the task has to refuse.
    const int64_t bytes = n * width + extraBytes;
    storage.assign(static_cast<size_t>(bytes), 0);
    // The values run from 1 to 251, so a written row differs from the zero fill of the band
    // picture, and a row taken from the wrong place in the scan shows up by its byte.
    for (int64_t i = 0; i < n; ++i)
      std::memset(storage.data() + i * width, static_cast<int>((sent + i) % 251 + 1), static_cast<size_t>(width));
    sent += n;
    received.m_Buffer = storage.data();
    received.m_iLength = static_cast<int32_t>(bytes);
    received.m_iReceived = static_cast<int32_t>(bytes);
    return 0;
  }
  // Entries past the listed cameras are set to 0, so the caller's whole array is defined.
  int GetCameraPixels(int* counts, int maximum) override {
    for (int i = 0; i < maximum; ++i)
      counts[i] = i < static_cast<int>(cameras.size()) ? cameras[static_cast<size_t>(i)] : 0;
    return 0;
  }
  int width = 0;
  int64_t lines = 0;
  int64_t sent = 0;
  int blockLines = 37;
  int extraBytes = 0;
  int endCode = 0x3B09;
  int reads = 0;
  std::vector<int> cameras;
  std::vector<uint8_t> storage;
};

class Scaling2017Test : public ::testing::Test {
 public:
  void SetUp() override {
    m_log = m_root.sub("scaling2017.log");
    SetLogFile(m_log);
    // The log is shared by the whole process, so its level is remembered here and put back in
    // TearDown.
    m_level = TheLog().GetLogLevel();
    TheLog().SetLogLevel(1);
    m_task.m_ptrResultStore = &m_store;
    m_task.m_strSection = "Scaling2017";
    // Waiting is replaced by adding up the milliseconds asked for, so a test can check the wait
    // without spending the time.
    m_task.m_Sleep = [this](int ms) { m_slept += ms; };
  }
  void TearDown() override {
    m_task.m_ptrResultStore = nullptr;
    TheLog().SetLogLevel(m_level);
    SetLogFile("");
  }
  // Flushes first because the lines are read back from the file. The match is on part of a line
  // and covers the whole test so far, so a line logged by an earlier case of a loop counts too.
  bool Logged(const std::string& line) const {
    TheLog().Flush();
    for (const std::string& l : qlntest::ReadLogLines(m_log))
      if (l.find(line) != std::string::npos)
        return true;
    return false;
  }

  // A white band picture of 6 inches at `dpi` with `cameras` cameras of
  // equal width (the first `blankFirst` and last `blankLast` without data).
  void NewBand(int dpi, int width, int cameras) {
    // Each call replaces the picture, the camera widths and the result tables, so no case sees
    // another's drawing or measurements. Drawing must therefore come after this call.
    m_task.m_Band.Free();
    ASSERT_TRUE(m_task.m_Band.CreateFilled(dpi, width, 6 * dpi, PIC_GRAY, 255, 255, 255));
    // The width is split in whole pixels and the last camera takes the remainder; entries past the
    // camera count become 0.
    for (int c = 0; c < 8; ++c)
      m_task.m_Band.m_BiC[c] = c < cameras ? width / cameras + (c == cameras - 1 ? width % cameras : 0) : 0;
    m_task.m_Dpis = {dpi};
    m_task.m_iDpiIndex = 0;
    m_task.m_iPartition = 0;
    m_task.m_pTables = std::make_unique<CScaling2017Measurements>(1, 1, cameras);
  }
  // Dark rows from `top` to `bottom` (continuous row coordinates, pixel y
  // covering y - 0.5 ... y + 0.5), grey where a row is partly covered.
  void HorizontalLine(double top, double bottom) {
    CPicture& p = m_task.m_Band;
    // Starts one row early and ends one row late because pixels reach half a row to either side.
    // Rows the line doesn't touch get cover 0, thus white, and the minimum below leaves them
    // unchanged.
    for (int y = std::max(0, static_cast<int>(top) - 1); y <= std::min(p.m_iHeight - 1, static_cast<int>(bottom) + 1);
         ++y) {
      // The share of the row inside the line. For a line from 1340.05 to 1371.05, row 1340 is
      // covered by 0.45 and becomes grey 140, row 1371 by 0.55 and becomes 115. This is what
      // places an edge between two pixels.
      const double cover = std::clamp(std::min(bottom, y + 0.5) - std::max(top, y - 0.5), 0.0, 1.0);
      const auto v = static_cast<uint8_t>(std::lround(255.0 * (1.0 - cover)));
      for (int x = 0; x < p.m_iWidth; ++x)
        p.m_Buffer[static_cast<size_t>(y) * p.m_iWidth + x] = std::min(p.m_Buffer[static_cast<size_t>(y) * p.m_iWidth + x], v);
    }
  }
  // A vertical tick centred on column `centre` (continuous), rows top ... bottom.
  void Tick(double centre, double halfWidth, int top, int bottom) {
    CPicture& p = m_task.m_Band;
    for (int x = std::max(0, static_cast<int>(centre - halfWidth) - 1);
         x <= std::min(p.m_iWidth - 1, static_cast<int>(centre + halfWidth) + 1); ++x) {
      // The same partial cover as for horizontal lines, applied to columns, so ticks can stand at
      // fractions of a pixel; a centimetre at 300 dpi is 118.11 pixels.
      const double cover =
          std::clamp(std::min(centre + halfWidth, x + 0.5) - std::max(centre - halfWidth, x - 0.5), 0.0, 1.0);
      const auto v = static_cast<uint8_t>(std::lround(255.0 * (1.0 - cover)));
      for (int y = top; y <= bottom; ++y)
        p.m_Buffer[static_cast<size_t>(y) * p.m_iWidth + x] = std::min(p.m_Buffer[static_cast<size_t>(y) * p.m_iWidth + x], v);
    }
  }
  // The top and the bottom line of a sheet without scale error (0.1 inch
  // thick): their darkness sets the task's threshold.
  void Lines() {
    // Half an inch into the first and into the third band. The kept bands leave out 14.5 inches of
    // the scan between them, so 4 inches here stand for 18.5 inches on the sheet.
    const int res = m_task.m_Band.m_iResolution;
    HorizontalLine(0.5 * res - 0.06 * res, 0.5 * res + 0.06 * res);
    HorizontalLine(4.5 * res - 0.06 * res, 4.5 * res + 0.06 * res);
  }
  // The ruler of the middle band: its base line, and a 5 mm tick every
  // `spacing` centimetres centred 5 mm above it, from `first` on; ticks
  // whose index is in `skip` are left out.
  void Ruler(double spacing, double first, const std::vector<int>& skip = {}) {
    const int res = m_task.m_Band.m_iResolution;
    const double mmPx = res / 25.4;
    Lines();
    // 3.2 inches lies in the middle band, which takes up inches 2 to 4 of the picture. At 300 dpi
    // the base line starts at row 960 and the ticks cover rows 871 to 930, clear of it.
    const int base = static_cast<int>(3.2 * res);
    HorizontalLine(base, base + 0.3 * mmPx + 1);
    const int top = static_cast<int>(base - 7.5 * mmPx), bottom = static_cast<int>(base - 2.5 * mmPx);
    const double cm = res / 2.54 * spacing;
    int i = 0;
    // The index also advances for skipped ticks, so the others keep their places. At 300 dpi, 3600
    // pixels wide and starting at 40, one-centimetre spacing draws 31 ticks, numbered 0 to 30.
    for (double c = first; c < m_task.m_Band.m_iWidth - 2; c += cm, ++i)
      if (std::find(skip.begin(), skip.end(), i) == skip.end())
        Tick(c, 0.2 * mmPx + 0.5, top, bottom);
  }

  plat::testing::TempRoot m_root;
  std::string m_log;
  // Declared before the task that points to it, so it is destroyed after the task.
  MapStore m_store;
  CTaskScaling2017 m_task{nullptr};
  int m_slept = 0;
  int m_level = 0;
};

TEST_F(Scaling2017Test, KeepsTheThreeBandsOfAScanInOrder) {
  struct Case {
    int blockLines;
    int extraBytes;
    int64_t lines;
    int endCode;
    int expected;
    int64_t kept;
  };
  const int dpi = 100, width = 40;
  // At 100 dpi the full picture is 600 rows. A scan ending after 2100 lines fills two bands and
  // 100 rows of the third, hence 500 rows and the source's own end code as the result.
  for (const Case c : {Case{37, 0, 2250, 0x3B09, 0, 600},    // the band picture fills: the scan ends there
                       Case{1, 0, 2250, 0x3B09, 0, 600},     // one line per block
                       Case{500, 0, 2250, 0x3B09, 0, 600},   // blocks larger than a band
                       Case{37, 0, 2100, 0x3B09, 0x3B09, 500},  // the medium ends before 22 inches
                       Case{37, 5, 2250, 0x3B09, Code(1167), 0}}) {
    SCOPED_TRACE(c.blockLines);
    ASSERT_EQ(m_task.m_Band.CreateFilled(dpi, width, 6 * dpi, PIC_GRAY, 0, 0, 0), true);
    // The buffer stays allocated at full size while the counts go back to zero: the task adds rows
    // to it, and the height at the end is the number of rows kept.
    m_task.m_Band.m_iReceived = 0;
    m_task.m_Band.m_iHeight = 0;
    MemorySource source;
    source.width = width;
    source.lines = c.lines;
    source.blockLines = c.blockLines;
    source.extraBytes = c.extraBytes;
    source.cameras = {width};
    CPicture received;
    m_task.m_iLineCounter = 0;
    m_task.m_bEndOfScan = false;
    int result = 0;
    // The guard only stops an endless loop; even one line per block needs about 2200 reads.
    for (int guard = 0; guard < 10000 && !m_task.m_bEndOfScan && result == 0; ++guard)
      result = m_task.ReceiveScanData(source, received, false);
    received.m_Buffer = nullptr;  // the source's storage
    EXPECT_EQ(result, c.expected);
    if (c.expected == Code(1167))
      continue;
    EXPECT_TRUE(m_task.m_bEndOfScan);
    ASSERT_EQ(m_task.m_Band.m_iHeight, c.kept);
    // Rows 0-199 are scan lines 150-349, 200-399 lines 1150-1349, 400-599 lines 2000-2199.
    std::vector<int64_t> expectedLines;
    for (int64_t y = 0; y < 2250; ++y)
      if ((y >= 150 && y < 350) || (y >= 1150 && y < 1350) || (y >= 2000 && y < 2200))
        expectedLines.push_back(y);
    for (int64_t r = 0; r < c.kept; ++r)
      ASSERT_EQ(m_task.m_Band.m_Buffer[r * width + width / 2], expectedLines[static_cast<size_t>(r)] % 251 + 1) << r;
    if (c.kept == 600 && c.blockLines < 50)
      EXPECT_LT(source.sent, 2250) << "the lines after the last band are not read";
  }
}

TEST_F(Scaling2017Test, AScannerWithoutDataYetIsWaitedForOnThePlatformClock) {
  ASSERT_TRUE(m_task.m_Band.CreateFilled(100, 10, 600, PIC_GRAY, 0, 0, 0));
  class Empty final : public IScaling2017BlockSource {
   public:
    // No bytes together with result 0 means nothing has arrived yet, unlike the end of the medium,
    // which comes with a nonzero code.
    int ReadBlock(CPicture& received) override {
      received.m_iReceived = 0;
      return 0;
    }
    int GetCameraPixels(int*, int) override { return 0; }
  } empty;
  CPicture received;
  EXPECT_EQ(m_task.ReceiveScanData(empty, received, false), 0);
  EXPECT_EQ(m_slept, 100);
  EXPECT_FALSE(m_task.m_bEndOfScan);
}

TEST_F(Scaling2017Test, VerticalPercentageAndSkewFromTheTwoLines) {
  struct Case {
    double bottomLeft;
    double bottomRight;
    double left;
    double right;
    double skew;
  };
  // 18.5 inches are 5550 rows at 300 dpi. With the lower line at 1355.55 the gap is 1205.55 + 4350
  // = 5555.55 rows, 0.1 percent too long.
  m_task.m_dReferenceLengthInInches = 18.5;
  // 300 dpi: gap 4350 rows, expected 5550; the top line's centre at row 150.
  for (const Case c : {Case{1350.0, 1350.0, 0.0, 0.0, 0.0}, Case{1355.55, 1355.55, 0.1, 0.1, 0.0}}) {
    NewBand(300, 1800, 2);
    HorizontalLine(134.5, 165.5);
    HorizontalLine(c.bottomLeft - 15.5, c.bottomLeft + 15.5);
    ASSERT_EQ(m_task.AnalyzePicture(false, true), 0);
    EXPECT_NEAR(m_task.m_pTables->m_VerticalLeft[0], c.left, 2e-4);
    EXPECT_NEAR(m_task.m_pTables->m_VerticalRight[0], c.right, 2e-4);
    EXPECT_NEAR(m_task.m_pTables->m_SkewDegreesPerMeter[0], c.skew, 1e-3);
    // The tiny addition keeps a zero that came out a hair negative from being printed with a minus
    // sign.
    EXPECT_EQ(CTaskScaling2017::FormatSigned(m_task.m_pTables->m_VerticalLeft[0] + 1e-9, 4),
              c.left == 0.0 ? "+0.0000" : "+0.1000");
  }
  EXPECT_TRUE(Logged("Vertical Top:\t+150.00\t+150.00"));
  EXPECT_TRUE(Logged("Cameras with data A to B"));
}

TEST_F(Scaling2017Test, MissingLinesFailWithTheirOwnErrors) {
  m_task.m_dReferenceLengthInInches = 18.5;
  NewBand(300, 1800, 2);
  // Only the lower line is drawn, so the search for the top line is the one that fails; the second
  // half of the test draws only the top line.
  HorizontalLine(1334.5, 1365.5);
  EXPECT_EQ(m_task.AnalyzePicture(false, true), Code(1168));
  NewBand(300, 1800, 2);
  HorizontalLine(134.5, 165.5);
  EXPECT_EQ(m_task.AnalyzePicture(false, true), Code(1169));
}

TEST_F(Scaling2017Test, RulerGivesTheHorizontalPercentageInTotalAndPerCamera) {
  struct Case {
    double spacing;
    double expected;
  };
  // Ticks closer together give a positive percentage: 0.999 of a centimetre yields about +0.1. The
  // vertical measurement has the opposite sense, where a longer gap is positive.
  for (const Case c : {Case{1.0, 0.0}, Case{0.999, 0.1}}) {
    NewBand(300, 3600, 4);
    Ruler(c.spacing, 40.0);
    ASSERT_EQ(m_task.AnalyzePicture(true, false), 0);
    EXPECT_NEAR(m_task.m_pTables->m_HorizontalFull[0], c.expected, 2e-3);
    for (int cam = 0; cam < 4; ++cam) {
      EXPECT_TRUE(m_task.m_pTables->m_CameraMask[static_cast<size_t>(cam)]);
      // The tolerance is wider than for the total because a camera of 900 pixels spans under 8
      // centimetres, so the same error in a tick's position weighs more.
      EXPECT_NEAR(m_task.m_pTables->m_HorizontalCamera[static_cast<size_t>(cam)], c.expected, 1e-2);
    }
  }
  EXPECT_TRUE(Logged("Found Ticks:\t+"));
  EXPECT_TRUE(Logged("Camera B Ticks:\t+"));
}

TEST_F(Scaling2017Test, RulerFailures) {
  struct Case {
    const char* name;
    std::function<void(Scaling2017Test&)> draw;
    int expected;
  };
  // The width of 3600 pixels is 30.48 cm, so about 30 ticks are expected. Leaving out one inner
  // tick still leaves 30 of the 31 drawn, so the count passes and the double gap is what gets
  // reported.
  const std::vector<Case> cases = {
      {"no ruler", [](Scaling2017Test& t) { t.Lines(); }, 1170},
      {"the count off by 3 (27 of 30)", [](Scaling2017Test& t) { t.Ruler(1.0, 40.0, {27, 28, 29, 30}); }, 1171},
      {"one tick missing inside", [](Scaling2017Test& t) { t.Ruler(1.0, 40.0, {10}); }, 1172},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewBand(300, 3600, 4);
    c.draw(*this);
    EXPECT_EQ(m_task.AnalyzePicture(true, false), Code(c.expected));
  }
}

TEST_F(Scaling2017Test, CameraRangesSkipPartlyCoveredCameras) {
  struct Case {
    std::vector<int> pixels;
    int expected;
    const char* logged;
  };
  // Cameras B to E have data, but B and E border on cameras without any and are dropped, leaving C
  // and D. A single camera with data between empty ones leaves nothing to measure, the same error
  // as no data at all.
  for (const Case& c : {Case{{0, 900, 900, 900, 900, 0}, 0, "Using camera C to D"},
                        Case{{0, 1800, 0, 0}, 1173, nullptr}, Case{{0, 0, 0, 0}, 1173, nullptr}}) {
    const int cams = static_cast<int>(c.pixels.size());
    NewBand(300, 3600, cams);
    for (int i = 0; i < 8; ++i)
      m_task.m_Band.m_BiC[i] = i < cams ? c.pixels[static_cast<size_t>(i)] : 0;
    // The ruler spans the full width in all cases, so a failure here comes from the camera widths
    // and not from missing ticks.
    Ruler(1.0, 40.0);
    EXPECT_EQ(m_task.AnalyzePicture(true, false), c.expected == 0 ? 0 : Code(c.expected));
    if (c.logged != nullptr) {
      EXPECT_TRUE(Logged("Cameras with data B to E"));
      EXPECT_TRUE(Logged(c.logged));
      const auto& mask = m_task.m_pTables->m_CameraMask;
      EXPECT_EQ(std::vector<bool>(mask.begin(), mask.end()),
                (std::vector<bool>{false, false, true, true, false, false}));
    }
  }
}

TEST_F(Scaling2017Test, AUsedCameraWithFewerThanTwoTicksIsRefused) {
  // All four cameras have data, so none is dropped at the edges. Camera A is 130 pixels wide and
  // the ticks stand at 40 and 158.11, which leaves it one tick and no distance to measure.
  NewBand(300, 3600, 4);
  // Camera A holds only the first tick: the ruler starts late in it.
  for (int i = 0; i < 8; ++i)
    m_task.m_Band.m_BiC[i] = i == 0 ? 130 : (i < 4 ? (3600 - 130) / 3 + (i == 3 ? (3600 - 130) % 3 : 0) : 0);
  Ruler(1.0, 40.0);
  EXPECT_EQ(m_task.AnalyzePicture(true, false), Code(1171));
}

TEST_F(Scaling2017Test, ResultKeysAndCheckedValues) {
  m_task.m_Dpis = {600};
  m_task.m_iDpiIndex = 0;
  m_task.m_iPartition = 0;
  m_task.m_bValidationStep = false;
  // Underscores fill the step name and resolution to a common length, so "Calibrate__600",
  // "Validate___600" and "Validate__1200" are all 14 characters. The file name has no such
  // filling.
  EXPECT_EQ(m_task.MakeResultKey("HorizontalFullPercentage"), "Calibrate__600dpi_part0_HorizontalFullPercentage");
  EXPECT_EQ(m_task.MakeScanFileName(), "Calibrate_d600_p0.tif");
  m_task.m_Dpis = {1200};
  m_task.m_iPartition = 1;
  m_task.m_bValidationStep = true;
  EXPECT_EQ(m_task.MakeResultKey("VerticalPercentage_A"), "Validate__1200dpi_part1_VerticalPercentage_A");
  EXPECT_EQ(m_task.MakeResultKey("HorizontalCameraPercentage", 2), "Validate__1200dpi_part1_HorizontalCameraPercentage_C");

  struct Case {
    double value;
    double limit;
    bool checked;
    const char* text;
    bool pass;
  };
  // The limits themselves still pass, as -0.5 against 0.5 shows. An unchecked value is written
  // without range or verdict and passes whatever its size.
  for (const Case c : {Case{0.0123, 1.0, true, "+0.0123\t(-1.0000 <= x <= +1.0000)\tOK", true},
                       Case{-0.5, 0.5, true, "-0.5000\t(-0.5000 <= x <= +0.5000)\tOK", true},
                       Case{0.5001, 0.5, true, "+0.5001\t(-0.5000 <= x <= +0.5000)\tFailed", false},
                       Case{7.0, 0.5, false, "+7.0000", true}}) {
    EXPECT_EQ(m_task.WriteValue("k", c.value, c.limit, c.checked), c.pass);
    EXPECT_EQ(m_store.values["k"], c.text);
  }
}

TEST_F(Scaling2017Test, LimitPrecedenceAndEveryTableWrittenFirst) {
  struct Case {
    bool vertical, skew, full, camera;
    int expected;
  };
  // When several kinds are out of limits, the error is chosen in the order vertical, skew, full
  // width, camera.
  for (const Case c : {Case{true, false, false, false, 1174}, Case{true, true, false, false, 1175},
                       Case{true, true, true, false, 1176}, Case{true, true, true, true, 1177},
                       Case{false, false, false, true, 1177}, Case{false, false, false, false, 0}}) {
    m_store.values.clear();
    m_task.m_Dpis = {300, 600};
    m_task.m_pTables = std::make_unique<CScaling2017Measurements>(2, 1, 2);
    auto& t = *m_task.m_pTables;
    t.m_CameraRanges = {{0, 0, 1, 1}, {0, 0, 1, 1}};
    t.m_CameraMask = {true, true, true, true};
    // The bad values are spread over both resolutions: vertical at 600 dpi, skew at 300. Vertical
    // still wins, so the kind of value decides before the order of resolutions does.
    t.m_VerticalLeft = {0.0, c.vertical ? 0.5 : 0.0};
    t.m_VerticalRight = {0.0, 0.0};
    // Negative on purpose: the size of the deviation counts, not its sign.
    t.m_SkewDegreesPerMeter = {c.skew ? -0.5 : 0.0, 0.0};
    t.m_HorizontalFull = {0.0, c.full ? 0.5 : 0.0};
    // The cameras of one resolution lie next to each other, so the first two entries belong to 300
    // dpi and the last two to 600 dpi.
    t.m_HorizontalCamera = {c.camera ? 0.5 : 0.0, 0.0, 0.0, 0.0};
    m_task.m_bValidationStep = true;
    m_task.m_bValidateY = m_task.m_bValidateSkew = m_task.m_bValidateFullX = m_task.m_bValidateCameraX = true;
    m_task.m_dLimitVerticalPercentage = m_task.m_dLimitSkewDegreesPerMeter = 0.1;
    m_task.m_dLimitHorizontalFullPercentage = m_task.m_dLimitHorizontalCameraPercentage = 0.1;
    EXPECT_EQ(m_task.EvaluateLimits(true, true), c.expected == 0 ? 0 : Code(c.expected));
    // 2 x 2 vertical, 2 skew, 2 full, 4 camera values.
    EXPECT_EQ(m_store.values.size(), 12u);
    // The very last value is present whichever limit failed, so a failure must not cut the writing
    // short.
    EXPECT_EQ(m_store.values.count("Validate___600dpi_part0_HorizontalCameraPercentage_B"), 1u);
    // The calibration step writes the same values and fails none.
    m_store.values.clear();
    // The same tables, bad values included, now have to return 0. The exact text "+0.0000" also
    // shows that this step adds no range or verdict.
    m_task.m_bValidationStep = false;
    EXPECT_EQ(m_task.EvaluateLimits(true, true), 0);
    EXPECT_EQ(m_store.values["Calibrate__300dpi_part0_HorizontalFullPercentage"], "+0.0000");
  }
}

}  // namespace
}  // namespace qln::worker
