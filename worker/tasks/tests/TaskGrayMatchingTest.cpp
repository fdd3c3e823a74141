// The gray matching task on the scripted stand-in library: the IT8 reference
// reader, the gray tone match table and its transfer, the measuring of gray
// bars on drawn stitch-area pictures, the limit check and its result lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedScannerRig.h"
#include "calport/CalportClock.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "platform/clock.h"
#include "run/ResultDbDataStructure.h"
#include "tasks/TaskGrayMatching.h"

namespace qln::worker {
namespace {

// The task answers with result codes, so expected table entries go through the same conversion.
int Entry(int entry) { return static_cast<int>(ToQlnResult(entry)); }

// ---- IT8 reference text ----

struct IT8Case {
  const char* name;
  std::string text;
  int result;
  // Compared only when the reader succeeds; the refused cases leave both values at 0.
  float blackL;
  float whiteL;
};

// Lets the test library print the case name instead of the raw bytes of the struct when a case
// fails.
void PrintTo(const IT8Case& c, std::ostream* os) { *os << c.name; }

class IT8ReaderTest : public testing::TestWithParam<IT8Case> {};

TEST_P(IT8ReaderTest, FindsBothPatchesOrRefuses) {
  const IT8Case& c = GetParam();
  std::istringstream in(c.text);
  IT8Patches patches;
  // The black patch name is passed before the white one; the order of the two in the file does not
  // matter.
  EXPECT_EQ(ReadIT8Patches(in, "GS23", "GS0", patches), c.result);
  if (c.result == 0) {
    EXPECT_FLOAT_EQ(patches.black[0], c.blackL);
    EXPECT_FLOAT_EQ(patches.white[0], c.whiteL);
  }
}

// Lines ahead of the format block that the reader has to pass over.
const char kHead[] = "CGATS.17\nORIGINATOR \"x\"\nNUMBER_OF_FIELDS 5\n";

// END_DATA follows the data directly, so the data text must end with its own line break, or its
// last row would run into the closing mark.
std::string File(const std::string& format, const std::string& data) {
  return std::string(kHead) + "BEGIN_DATA_FORMAT\n" + format + "\nEND_DATA_FORMAT\nBEGIN_DATA\n" + data +
         "END_DATA\n";
}

// The columns are id, XYZ, L, A, B and RGB, so the L of GS0 is 95.25 and not the 2 next to its
// name. The A1 row must be skipped.
const std::string kPlainData = "A1 1 50.5 2 3 x\nGS0 2 95.25 -0.5 1.5 x\nGS23 3 3.75 0.25 -0.75 x\n";

// Some cases stand on either side of a bound: a format of 12 columns is read and one of 14
// refused, and a data line of 200 characters (11 + 189) is read while one of 311 is refused.
// EarlyEndData finds black but reaches the end before white, which counts as a refusal, not as
// half a result.
INSTANTIATE_TEST_SUITE_P(
    Files, IT8ReaderTest,
    testing::Values(
        IT8Case{"Plain", File("SAMPLE_ID XYZ LAB_L LAB_A LAB_B RGB", kPlainData), 0, 3.75f, 95.25f},
        IT8Case{"LabColumnsShuffled", File("SAMPLE_ID LAB_B XYZ LAB_A LAB_L",
                                           "GS23 -0.75 9 0.25 3.75\nGS0 1.5 9 -0.5 95.25\n"),
                0, 3.75f, 95.25f},
        IT8Case{"WhiteFirstCrLfAndTabs",
                "BEGIN_DATA_FORMAT\r\nSAMPLE_ID\tLAB_L LAB_A LAB_B  \r\nBEGIN_DATA\r\nGS0\t90 0 0\r\nGS23 4 0 0\r\n", 0,
                4.0f, 90.0f},
        IT8Case{"ExponentNumbers", File("SAMPLE_ID LAB_L LAB_A LAB_B", "GS23 3e0 0 0\nGS0 9.5E1 0 0\n"), 0, 3.0f,
                95.0f},
        IT8Case{"NoFormatHead", "BEGIN_DATA\nGS23 1 2 3\nGS0 1 2 3\nEND_DATA\n", 509, 0, 0},
        IT8Case{"EarlyEndData", File("SAMPLE_ID LAB_L LAB_A LAB_B", "GS23 3 0 0\n"), 509, 0, 0},
        IT8Case{"IdAfterLab", File("LAB_L SAMPLE_ID LAB_A LAB_B", "3 GS23 0 0\n95 GS0 0 0\n"), 509, 0, 0},
        IT8Case{"LabColumnTwice", File("SAMPLE_ID LAB_L LAB_L LAB_A LAB_B", "GS23 3 3 0 0\nGS0 95 95 0 0\n"), 509,
                0, 0},
        IT8Case{"NoSampleId", File("LAB_L LAB_A LAB_B", "3 0 0\n95 0 0\n"), 509, 0, 0},
        IT8Case{"MissingLabColumn", File("SAMPLE_ID LAB_L LAB_A", "GS23 3 0\nGS0 95 0\n"), 509, 0, 0},
        IT8Case{"FormatTooLong", File("SAMPLE_ID A B C D E F G H I J LAB_L LAB_A LAB_B", "GS23 1 1 1 1 1 1 1 1 1 1 3 0 0\n"),
                509, 0, 0},
        IT8Case{"FormatAtItsLongest", File("SAMPLE_ID A B C D E F G H LAB_L LAB_A LAB_B",
                                           "GS23 1 1 1 1 1 1 1 1 3 0 0\nGS0 1 1 1 1 1 1 1 1 95 0 0\n"),
                0, 3.0f, 95.0f},
        IT8Case{"LetterInNumber", File("SAMPLE_ID LAB_L LAB_A LAB_B", "GS23 3x 0 0\nGS0 95 0 0\n"), 509, 0, 0},
        IT8Case{"ShortDataLine", File("SAMPLE_ID LAB_L LAB_A LAB_B", "GS23 3 0\nGS0 95 0 0\n"), 509, 0, 0},
        IT8Case{"NoWhitePatch", File("SAMPLE_ID LAB_L LAB_A LAB_B", "GS23 3 0 0\nGS1 50 0 0\n"), 509, 0, 0},
        IT8Case{"Empty", "", 509, 0, 0},
        IT8Case{"TruncatedInFormat", "BEGIN_DATA_FORMAT\n", 509, 0, 0},
        IT8Case{"LineOf300Characters",
                "BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nBEGIN_DATA\nGS23 3 0 0 " + std::string(300, 'x') +
                    "\nGS0 95 0 0\n",
                509, 0, 0},
        IT8Case{"LineOf200Characters",
                "BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nBEGIN_DATA\nGS23 3 0 0 " + std::string(189, 'x') +
                    "\nGS0 95 0 0\n",
                0, 3.0f, 95.0f}),
    [](const testing::TestParamInfo<IT8Case>& info) { return info.param.name; });

TEST(ScannerRgb256, MatrixStepOfFullWhite) {
  // Full scale would be 255 x 256 = 65280. The three results are about 0.986, 0.978 and 0.984 of
  // it, so white comes out slightly different in each channel.
  const double rgb[3] = {255, 255, 255};
  uint16_t out[3] = {};
  ScannerRgb256FromRgb(rgb, out);
  EXPECT_EQ(out[0], 64357);
  EXPECT_EQ(out[1], 63846);
  EXPECT_EQ(out[2], 64231);
}

TEST(ScannerRgb256, LabWhiteAndBlackEndInRange) {
  const double white[3] = {100, 0, 0};
  const double black[3] = {0, 0, 0};
  uint16_t w[3] = {}, b[3] = {};
  LabToScannerRgb256(white, w);
  LabToScannerRgb256(black, b);
  // The way through Lab ends close to the matrix result for full white but not exactly on it,
  // hence the margin of 300.
  EXPECT_NEAR(w[1], 63846, 300);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0);
}

// ---- the gray tone match table ----

TEST(GrayToneTable, CameraZeroKeepsItsLevelsOthersMatchTheirLeftNeighbour) {
  CGrayMatchStatistics values;
  // One mode, seven bars and three cameras; three cameras in a row have two borders, so two stitch
  // areas are filled below.
  values.Init({300}, 7, 3, false, true);
  for (int bar = 0; bar < 7; ++bar) {
    for (int area = 0; area < 2; ++area) {
      // Camera `area`'s end side, camera `area + 1`'s start side.
      values.SetStitchRGB(0, bar, area, true, 10.5 + bar + area, 20.25 + bar, 30 + bar);
      // The true side is the left of a border and the false side its right. The levels differ by
      // side, bar and area, so a mixed-up index changes the result.
      values.SetStitchGray(0, bar, area, true, 40.0 + bar);
      values.SetStitchRGB(0, bar, area, false, 11.0 + bar + area, 21 + bar, 31 + bar);
      values.SetStitchGray(0, bar, area, false, 41.001953125 + bar);
    }
  }
  const uint16_t black[3] = {100, 200, 300};
  const uint16_t white[3] = {60000, 61000, 62000};
  // Nine levels per camera: level 0 is the black reference, levels 1 to 7 are the bars 0 to 6, and
  // level 8 is the white reference.
  const CLinearity::Table t = BuildGrayToneTable(values, 0, 3, black, white);
  ASSERT_EQ(t.size(), 3u);
  for (int c = 0; c < 3; ++c) {
    // Indexed by camera, level and colour, with gray as colour 3; first is the In value and second
    // the Out value.
    const auto& cam = t[static_cast<std::size_t>(c)];
    // References: gray takes the green value.
    EXPECT_EQ(cam[0][0].first, 100);
    EXPECT_EQ(cam[0][3].first, 200);
    EXPECT_EQ(cam[0][3].second, 200);
    // The table holds signed 16-bit numbers, so 62000 is stored as -3536. Casting back to unsigned
    // gives the value that was meant.
    EXPECT_EQ(static_cast<uint16_t>(cam[8][2].second), 62000);
    EXPECT_EQ(static_cast<uint16_t>(cam[8][3].first), 61000);
  }
  // Camera 0 has no left neighbour to match, so In and Out must agree at each of its levels.
  for (int level = 0; level < 9; ++level)
    for (int colour = 0; colour < 4; ++colour)
      EXPECT_EQ(t[0][static_cast<std::size_t>(level)][static_cast<std::size_t>(colour)].first,
                t[0][static_cast<std::size_t>(level)][static_cast<std::size_t>(colour)].second);
  // Camera 0 level 1: its end side red 10.5 -> 2688.
  EXPECT_EQ(t[0][1][0].first, 2688);
  // Camera 1 level 2 (bar 1): In = its start side (area 0 right: red 12),
  // Out = camera 0's end side (area 0 left: red 11.5).
  EXPECT_EQ(t[1][2][0].first, 12 * 256);
  // 11.5 x 256 = 2944 against an In value of 12 x 256 = 3072: camera 1 reads half a level higher
  // than its neighbour and is pulled down to it.
  EXPECT_EQ(t[1][2][0].second, static_cast<int16_t>(11.5 * 256));
  // Half away from zero: 42.001953125 x 256 = 10752.5 -> 10753.
  EXPECT_EQ(t[1][2][3].first, 10753);
  // Camera 2 is matched at the second border, to the end side of camera 1 there: 40 + 1 = 41 for
  // bar 1.
  EXPECT_EQ(t[2][2][3].second, static_cast<int16_t>(41 * 256));
}

TEST(GrayToneTable, GrayOnlyScannerLeavesColoursUnmeasured) {
  CGrayMatchStatistics values;
  values.Init({300}, 7, 2, false, true);
  for (int bar = 0; bar < 7; ++bar) {
    // Only gray is set, so the colour entries stay as Init left them.
    values.SetStitchGray(0, bar, 0, true, 50);
    values.SetStitchGray(0, bar, 0, false, 52);
  }
  const uint16_t refs[3] = {1, 2, 3};
  const CLinearity::Table t = BuildGrayToneTable(values, 0, 2, refs, refs);
  // An unmeasured colour takes 255 x 256 = 65280. It exceeds the signed range, hence the cast.
  EXPECT_EQ(static_cast<uint16_t>(t[1][4][0].first), 65280);
  EXPECT_EQ(static_cast<uint16_t>(t[1][4][2].second), 65280);
  EXPECT_EQ(t[1][4][3].first, 52 * 256);
}

// ---- the task on the scripted scanner ----

// Seven bars of 0.3 inch with white between them, 300 dpi, 300 columns, the
// camera border in column 150.
constexpr int kDpi = 300;
// Wide enough for a window on each side of the border at column 150 at a distance of 40, but not
// at 200.
constexpr int kWidth = 300;
constexpr int kBarTop = 30;
constexpr int kBarRows = 90;
constexpr int kGapRows = 30;
constexpr int kBars = 7;

// Bar 0 starts at row 30, bar 1 at 150 and bar 6 at 750; BarTop(kBars) is 870, the row where an
// eighth bar would start.
int BarTop(int bar) { return kBarTop + bar * (kBarRows + kGapRows); }

// The gray level of each bar on either side of the camera border.
struct BarLevels {
  std::array<int, kBars> left;
  std::array<int, kBars> right;
};

// Draws the border between camera `area` and the next one. Both get half of the width and the
// other cameras none, so the border can be found from the camera pixels alone.
void DrawStitchArea(CPicture& pic, int area, bool rgb, const BarLevels& levels) {
  // 870 + 30 = 900 rows, the height of the blank picture used for the case without bars.
  const int height = BarTop(kBars) + kGapRows;
  ASSERT_TRUE(pic.CreateFilled(kDpi, kWidth, height, rgb ? PIC_RGB : PIC_GRAY, 240, 240, 240));
  for (int c = 0; c < 8; ++c)
    pic.SetCameraPixels(c, 0);
  pic.SetCameraPixels(area, kWidth / 2);
  pic.SetCameraPixels(area + 1, kWidth / 2);
  for (int bar = 0; bar < kBars; ++bar)
    for (int y = BarTop(bar); y < BarTop(bar) + kBarRows; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Levels must lie between 2 and 253, or the offsets of red and blue below would wrap
        // around in a byte.
        const int v = x < kWidth / 2 ? levels.left[static_cast<std::size_t>(bar)]
                                     : levels.right[static_cast<std::size_t>(bar)];
        const auto b = static_cast<uint8_t>(v);
        // Red and blue apart from green, so that the channels can be told.
        pic.SetPixel(x, y, static_cast<uint8_t>(v + 2), b, static_cast<uint8_t>(v - 2));
      }
}

const BarLevels kEven{{30, 60, 90, 120, 150, 180, 200}, {30, 60, 90, 120, 150, 180, 200}};
// Differs from the left side only at bars 0, 2 and 6, by 4, 3 and 5. All three exceed the
// fixture's limit of 2.0, and the other bars match exactly.
const BarLevels kApart{{30, 60, 90, 120, 150, 180, 200}, {34, 60, 93, 120, 150, 180, 205}};

// A manual clock for this process and for Calport, whose adjustment waits
// (the stitch commands poll the scanner a second apart) run on its own copy
// of the platform clock.
class ManualClockHereAndInCalport {
 public:
  // The clock member is declared first and so exists before its address is handed to Calport.
  ManualClockHereAndInCalport() : m_previousCalport(Calport_SetClock(&m_clock.clock())) {}
  // Runs before the members are destroyed, so Calport has its earlier clock back while this one
  // still exists.
  ~ManualClockHereAndInCalport() { Calport_SetClock(m_previousCalport); }
  ManualClockHereAndInCalport(const ManualClockHereAndInCalport&) = delete;
  ManualClockHereAndInCalport& operator=(const ManualClockHereAndInCalport&) = delete;

 private:
  plat::ScopedManualClock m_clock;
  plat::Clock* m_previousCalport;
};

class GrayMatchingTaskTest : public scriptedrig::ScriptedScannerRig {
 protected:
  GrayMatchingTaskTest() : ScriptedScannerRig("gray.log") {}

  // The scanner's properties have to be in place before it is attached. A test that changes a page
  // later also clears the inquiry pages, so that the scanner object reads them again.
  void BeforeAttach() override {
    Page(0xC1, 8) = 1;      // colour
    Page(0xC1, 19) = 3;     // cameras
    Page(0xC1, 125) = 1;    // one DPI mode
    Page(0xC1, 124) = 0;    // no live gray matching option
  }
  void SetUp() override {
    ScriptedScannerRig::SetUp();
    // The task loads the paper after each mode; this scanner has none.
    m_s.m_bPaperHandlingOff = true;
    // Made after the base set-up because it works on the attached scanner. The lines below fill in
    // the state that the single steps need, as most tests call a step directly and not the whole
    // task.
    m_task = std::make_unique<CTaskGrayMatching>(&m_s);
    m_task->m_vLevelLimits.assign(kBars, 2.0);
    m_task->m_iCameraCount = 3;
    m_task->m_vDpiModes = {kDpi};
    m_task->m_GrayMatchValues.Init({kDpi}, kBars, 3, false, true);
    m_task->m_vMaxDeviations.assign(1, {});
    // Steps called on their own use this scan object, so it needs the scanner too.
    m_task->m_StitchAreaScan.m_pScanner = &m_s;
    m_result.Load(m_root.sub("result.ini"));
    m_task->SetResultStore(true, &m_result);
    m_task->m_strSection = "CheckGray7Bars";
  }
  // The window distance the scanner answers per resolution.
  void AnswerDistance(int distance) {
    // The distance is captured by value, so the hook stays valid after this function returns.
    m_scanner.readHook = [distance](int id, int, int length, uint8_t* out) {
      if (id != 235 || length != 6 || out[1] != 14)
        return -1;
      // The resolution is asked high byte first: 300 arrives as 0x01, 0x2C.
      const int question = out[2] << 8 | out[3];
      // Any other resolution gets a distance of 1, so a wrong question does not go unnoticed: the
      // windows land in the wrong place.
      const int d = question == kDpi ? distance : 1;
      out[4] = static_cast<uint8_t>(d >> 8);
      out[5] = static_cast<uint8_t>(d);
      return 0;
    };
  }
  CPicture& Area(int k) { return *m_task->m_StitchAreaScan.GetPicture(k); }

  std::unique_ptr<CTaskGrayMatching> m_task;
  CIni m_result;
};

TEST_F(GrayMatchingTaskTest, LeftWindowFillsTheEndSideRightWindowTheNextStartSide) {
  AnswerDistance(40);
  // Gray and colour pictures are measured into the same statistics, as the task does with its
  // separate passes.
  for (const bool rgb : {false, true}) {
    SCOPED_TRACE(rgb ? "RGB" : "gray");
    DrawStitchArea(Area(1), 1, rgb, kApart);
    ASSERT_EQ(m_task->MeasureStitchArea(0, 1), 0);
    const CGrayMatchStatistics& v = m_task->m_GrayMatchValues;
    for (int bar = 0; bar < kBars; ++bar) {
      const int l = kApart.left[static_cast<std::size_t>(bar)];
      const int r = kApart.right[static_cast<std::size_t>(bar)];
      if (rgb) {
        // The arguments are mode, bar, camera, start side and channel. Area 1 lies between cameras
        // 1 and 2, so its left window belongs to the end of camera 1 and its right window to the
        // start of camera 2.
        EXPECT_DOUBLE_EQ(v.GetCameraValue(0, bar, 1, false, 0), l + 2);
        EXPECT_DOUBLE_EQ(v.GetCameraValue(0, bar, 1, false, 1), l);
        EXPECT_DOUBLE_EQ(v.GetCameraValue(0, bar, 2, true, 2), r - 2);
      } else {
        // A gray picture keeps the first of the three values drawn, which is the level plus 2.
        EXPECT_DOUBLE_EQ(v.GetCameraValue(0, bar, 1, false, 3), l + 2);
        EXPECT_DOUBLE_EQ(v.GetCameraValue(0, bar, 2, true, 3), r + 2);
      }
    }
    // Nothing is written to the other cameras' ends.
    EXPECT_EQ(v.GetCameraValue(0, 0, 0, false, 3), -1.0);
  }
  const auto reads = m_scanner.Of("readbuffer");
  ASSERT_FALSE(reads.empty());
  // The distance is read from the scanner for the measurement, not taken from a constant.
  EXPECT_EQ(reads.back().b, 235);
}

TEST_F(GrayMatchingTaskTest, WindowDistanceAndItsFailures) {
  struct Case {
    const char* name;
    int distance;     // 0: the read fails
    bool drawBars;
    int result;
  };
  // With the border at column 150, a distance of 200 would put the left window at column -50. A
  // failed read is no error: a sixth of an inch at 300 dpi is 50 columns, which still fits.
  const Case cases[] = {
      {"distance from the scanner", 40, true, 0},
      {"a failed read takes a sixth of an inch", 0, true, 0},
      {"a window outside the picture", 200, true, Entry(842)},
      {"no gray bars", 40, false, Entry(840)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.distance > 0) {
      // The failure set by another case would otherwise still answer the read, and the distance
      // would never be asked for.
      m_scanner.failBuffer.erase(235);
      AnswerDistance(c.distance);
    } else {
      m_scanner.failBuffer[235] = 2;
    }
    if (c.drawBars)
      DrawStitchArea(Area(0), 0, false, kEven);
    else
      ASSERT_TRUE(Area(0).CreateFilled(kDpi, kWidth, 900, PIC_GRAY, 240, 240, 240));
    // The area is redrawn for each case, so no result depends on the picture before it.
    EXPECT_EQ(m_task->MeasureStitchArea(0, 0), c.result);
  }
}

TEST_F(GrayMatchingTaskTest, SavedScansOutlineWindowsBlackOnBrightWhiteOnDark) {
  AnswerDistance(40);
  // The outlines are drawn into the picture only when scans are to be saved.
  m_task->m_bSaveScans = true;
  DrawStitchArea(Area(0), 0, false, kEven);
  ASSERT_EQ(m_task->MeasureStitchArea(0, 0), 0);
  // Left window of bar 6 (200, bright): columns 90..130, outline at 89.
  const int mid6 = BarTop(6) + kBarRows / 2;
  // Row 75, the middle of the darkest bar; the middle of bar 6 is row 795.
  const int mid0 = BarTop(0) + kBarRows / 2;
  EXPECT_EQ(Area(0).GetPixelValue(89, mid6, 0), 0);
  // Bar 0 is dark (level 30), so its outline must be white to be visible.
  EXPECT_EQ(Area(0).GetPixelValue(89, mid0, 0), 255);
  // The right window mirrors the left one: columns 170 to 210, centred 40 beyond the border, with
  // the outline at 211.
  EXPECT_EQ(Area(0).GetPixelValue(211, mid0, 0), 255);
}

TEST_F(GrayMatchingTaskTest, CheckCountsFailuresAndWritesItsLines) {
  struct Case {
    const char* name;
    bool colour;
    bool maxDelta;
    double difference;  // added to every channel of the right side
    int fails;          // per level and area
  };
  // Gray counts once. Colour adds one check by distance or three by channel, so the counts are 1,
  // 2 and 4. The last case needs the channel check: 2.0 on each channel equals the limit, while
  // the distance would be 2.0 x 1.732 = 3.46 and fail.
  const Case cases[] = {
      {"gray only", false, false, 3.0, 1},
      {"euclidean", true, false, 3.0, 2},
      {"max delta", true, true, 3.0, 4},
      {"equal to the limit passes", true, true, 2.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page(0xC1, 8) = c.colour ? 1 : 0;
    // The inquiry answers are kept after the first read; without this the scanner would still
    // count as the previous case's kind.
    m_s.ClearInquiryPages();
    m_task->m_bMaxDeltaInsteadOfEuclidian = c.maxDelta;
    m_task->m_GrayMatchValues.Init({kDpi}, kBars, 3, c.maxDelta, true);
    // The check adds to the counter, so it has to start from 0 in each case.
    m_task->m_iFailCount = 0;
    for (int bar = 0; bar < kBars; ++bar)
      for (int area = 0; area < 2; ++area) {
        m_task->m_GrayMatchValues.SetStitchRGB(0, bar, area, true, 100, 100, 100);
        m_task->m_GrayMatchValues.SetStitchGray(0, bar, area, true, 100);
        const double d = c.difference;
        m_task->m_GrayMatchValues.SetStitchRGB(0, bar, area, false, 100 + d, 100 + d, 100 + d);
        m_task->m_GrayMatchValues.SetStitchGray(0, bar, area, false, 100 + d);
      }
    m_task->m_bSaveScansOnError = false;
    // Exceeded limits are not returned as an error here; they are only counted and show up in the
    // help mask.
    EXPECT_EQ(m_task->TestLimits(0), 0);
    // Seven bars and two borders: 1 x 14, 2 x 14, 4 x 14 and 0 failures.
    EXPECT_EQ(m_task->m_iFailCount, c.fails * kBars * 2);
    ASSERT_EQ(m_task->m_vMaxDeviations[0].size(), static_cast<std::size_t>(kBars));
    EXPECT_EQ(m_task->GetHelpMask() != 0, c.fails > 0);
  }
  // The last case's lines: the difference equal to its limit.
  m_task->SaveResultSpecial();
  EXPECT_EQ(m_result.GetString("CheckGray7Bars", "FailCount", ""), "0");
  EXPECT_EQ(m_result.GetString("CheckGray7Bars", "UseLiveGrayMatching", ""), "0");
  // The line gives the largest deviation, the limit and the verdict; 2.0000 against 2.0 is still
  // OK.
  EXPECT_EQ(m_result.GetString("CheckGray7Bars", "UseMode300_MaxGray0", ""), "2.0000\t(<=2.0) OK");
  EXPECT_EQ(m_result.GetString("CheckGray7Bars", "LimitGray6", ""), "2");
}

TEST_F(GrayMatchingTaskTest, FileNamesNameTheModeOnlyWhenThereAreSeveral) {
  // Area 0 lies between cameras A and B, area 2 between C and D.
  EXPECT_EQ(m_task->GetScanFileName(0, false), "Gray_AB.tif");
  m_task->m_vDpiModes = {300, 600};
  m_task->m_iCurrentResolution = 600;
  EXPECT_EQ(m_task->GetScanFileName(2, true), "UseMode600_Gray_CD_Marked.tif");
}

TEST_F(GrayMatchingTaskTest, CheckOverLoadedScansMeasuresEveryPassAndEndsWith843) {
  // The task takes its pictures from this folder instead of scanning, so the names must match what
  // it builds for a single mode: Gray_AB, Gray_BC, RGB_AB and RGB_BC.
  const std::string folder = m_root.sub("scans/");
  std::filesystem::create_directories(folder);
  for (const bool rgb : {false, true})
    for (int area = 0; area < 2; ++area) {
      CPicture pic;
      DrawStitchArea(pic, area, rgb, kApart);
      const std::string name = std::string(rgb ? "RGB" : "Gray") + "_" + static_cast<char>('A' + area) +
                               static_cast<char>('B' + area) + ".tif";
      ASSERT_EQ(pic.WriteTiff((folder + name).c_str()), 0u);
    }
  AnswerDistance(40);
  m_task->SetLoadScansPath(folder);
  m_task->m_iMode = CTaskGrayMatching::kModeCheck;
  m_task->m_bSaveScansOnError = false;
  // Unlike the single limit step, the whole task turns the counted failures into a result code,
  // after all passes are measured.
  EXPECT_EQ(m_task->DoTaskUnsafe(), Entry(843));
  // Bars 0, 2 and 6 differ by 4, 3 and 5: gray and the colour distance fail
  // at both borders.
  EXPECT_EQ(m_task->m_iFailCount, 3 * 2 * 2);
  ASSERT_EQ(m_task->m_vMaxDeviations.size(), 1u);
  ASSERT_EQ(m_task->m_vMaxDeviations[0].size(), 7u);
  // Three channels that each differ by 5 have the distance 5 x 1.732 = 8.66, which is larger than
  // the gray difference of 5.
  EXPECT_NEAR(m_task->m_vMaxDeviations[0][6], 5 * std::sqrt(3.0), 1e-9);
  EXPECT_DOUBLE_EQ(m_task->m_vMaxDeviations[0][1], 0.0);
  m_task->SaveResultSpecial();
  const std::string mode = "UseMode" + std::to_string(m_task->m_vDpiModes[0]);
  EXPECT_EQ(m_result.GetString("CheckGray7Bars", mode + "_MaxGray1", ""), "0.0000\t(<=2.0) OK");
  // Bar 2 differs by 3 on each channel: 3 x 1.732 = 5.1962.
  EXPECT_EQ(m_result.GetString("CheckGray7Bars", mode + "_MaxGray2", ""), "5.1962\t(<=2.0) Failed");
  EXPECT_EQ(m_result.GetString("CheckGray7Bars", "FailCount", ""), "12");
}

TEST_F(GrayMatchingTaskTest, CalibrationOfTwoModesKeepsTheFirstTableWhenTheSecondIsRefused) {
  // Two DPI modes, 300 and 600 dpi.
  Page(0xC1, 125) = 0x03;
  // Two bytes per resolution, high byte first: 0x012C is 300 and 0x0258 is 600.
  Page(0xC1, 135) = 0x01;
  Page(0xC1, 136) = 0x2C;
  Page(0xC1, 137) = 0x02;
  Page(0xC1, 138) = 0x58;
  m_s.ClearInquiryPages();
  const std::string scans = m_root.sub("scans2/");
  const std::string program = m_root.sub("prog2/");
  std::filesystem::create_directories(scans);
  std::filesystem::create_directories(program + "IT8");
  {
    // The inner block closes the file before the task opens it.
    std::ofstream f(program + "IT8/R9.IT8");
    f << "BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nBEGIN_DATA\nGS0 95 0 0\nGS23 5 0 0\nEND_DATA\n";
  }
  // Eight pictures: two modes, gray and colour, two borders. With more than one mode the names
  // start with the mode.
  for (const int mode : {300, 600})
    for (const bool rgb : {false, true})
      for (int area = 0; area < 2; ++area) {
        CPicture pic;
        DrawStitchArea(pic, area, rgb, kApart);
        const std::string name = "UseMode" + std::to_string(mode) + "_" + (rgb ? "RGB" : "Gray") + "_" +
                                 static_cast<char>('A' + area) + static_cast<char>('B' + area) + ".tif";
        ASSERT_EQ(pic.WriteTiff((scans + name).c_str()), 0u);
      }
  AnswerDistance(40);
  int tables = 0;
  // Counts the tone tables by their second byte, 0x1F, as other writes to buffer 235 are not
  // tables. The counter is raised only after the other conditions hold, and the second table
  // switches the refusal on.
  m_scanner.onCommand = [&](const qlntest::Command& c) {
    if (c.op == "writebuffer" && c.b == 235 && c.data.size() > 2 && c.data[1] == 0x1F && ++tables == 2)
      m_scanner.failBuffer[235] = 0x3A00;
  };
  m_task->SetLoadScansPath(scans);
  m_task->m_strProgramFolder = program;
  m_task->m_strIT8RefName = "R9.IT8";
  m_task->m_iMode = CTaskGrayMatching::kModeCalibrate;
  m_task->m_strSection = "CalibrateGray";
  // The scanner's code comes back unchanged, not as an entry of the error table.
  EXPECT_EQ(m_task->DoTaskUnsafe(), 0x3A00);
  // The hook refers to the local counter, so it is taken out before that goes out of scope.
  m_scanner.onCommand = nullptr;
  // The first mode was written and the second tried; a count of 1 would mean that the refusal hit
  // the wrong table.
  EXPECT_EQ(tables, 2);
  ASSERT_EQ(m_task->m_vDpiModes, (std::vector<int>{300, 600}));
  // The first mode's table went to the scanner.
  EXPECT_GE(m_scanner.buffers[235].size(), 2u + 3u * 144u);
  // The lines of the first mode are written even though the task as a whole fails.
  EXPECT_NE(m_result.GetString("CalibrateGray", "mod0_lvl1", ""), "");
}

TEST_F(GrayMatchingTaskTest, DatabaseFieldsPerModeOrOverTheModes) {
  m_task->m_vDpiModes = {300, 600};
  // The larger of the two modes per bar is 7, 2, 3, 9, 5, 6 and 7. Bar 0 and bar 3 have their
  // maximum in the second mode, bar 6 in the first, so taking just one mode would be noticed.
  m_task->m_vMaxDeviations = {{1, 2, 3, 4, 5, 6, 7}, {7, 1, 1, 9, 1, 1, 1}};
  // The first record type holds fields 38-40, the CPC layout 89-95.
  CResultDbDataStructureCvr1 groups;
  CResultDbDataStructureCvr2 levels(2);
  // The casts give the list a single element type, so the same steps run on both record layouts.
  for (CResultDbDataStructure* record : {static_cast<CResultDbDataStructure*>(&groups),
                                         static_cast<CResultDbDataStructure*>(&levels)}) {
    record->InitValues();
    m_task->m_ptrResultDb = record;
    m_task->OnTaskEnd();
  }
  auto at = [](const CResultDbDataStructure& r, int id) {
    double v = -1;
    EXPECT_GE(r.FindField(id), 0) << id;
    // Reading succeeds only for a field that was written, so a skipped field fails here and does
    // not pass as a number.
    EXPECT_TRUE(r.GetDoubleAt(r.FindField(id), v)) << id;
    return v;
  };
  // Family 17: the largest over the modes.
  EXPECT_DOUBLE_EQ(at(groups, 38), 7.0);
  EXPECT_DOUBLE_EQ(at(groups, 39), 9.0);
  EXPECT_DOUBLE_EQ(at(groups, 40), 7.0);
  // In this layout each bar has its own field, counted from 89: bar 3 is field 92 and bar 6 is
  // field 95.
  EXPECT_DOUBLE_EQ(at(levels, 89), 7.0);
  EXPECT_DOUBLE_EQ(at(levels, 92), 9.0);
  EXPECT_DOUBLE_EQ(at(levels, 95), 7.0);
  // A calibration (no deviations) writes nothing.
  CResultDbDataStructureCvr1 untouched;
  untouched.InitValues();
  // Empty lists stand for modes without a check, which is how a calibration leaves them.
  m_task->m_vMaxDeviations.assign(2, {});
  m_task->m_ptrResultDb = &untouched;
  m_task->OnTaskEnd();
  double v = 0;
  EXPECT_FALSE(untouched.GetDoubleAt(untouched.FindField(38), v));
}

TEST_F(GrayMatchingTaskTest, StoreCalibrationWritesTheTableAndItsLines) {
  // The store step is called directly, so the mode, the measured values and both references have
  // to be supplied by hand.
  m_task->m_iMode = CTaskGrayMatching::kModeCalibrate;
  m_task->m_strSection = "CalibrateGray";
  for (int bar = 0; bar < kBars; ++bar)
    for (int area = 0; area < 2; ++area) {
      m_task->m_GrayMatchValues.SetStitchRGB(0, bar, area, true, 50, 60, 70);
      m_task->m_GrayMatchValues.SetStitchGray(0, bar, area, true, 80);
      m_task->m_GrayMatchValues.SetStitchRGB(0, bar, area, false, 51, 61, 71);
      m_task->m_GrayMatchValues.SetStitchGray(0, bar, area, false, 81);
    }
  // Each byte differs, so swapped bytes or channels cannot go unnoticed.
  const uint16_t black[3] = {0x0102, 0x0304, 0x0506};
  const uint16_t white[3] = {0xF000, 0xF100, 0xF200};
  std::copy(black, black + 3, m_task->m_BlackRef);
  std::copy(white, white + 3, m_task->m_WhiteRef);
  const int level = TheLog().GetLogLevel();
  // Set before the call because the column heading is looked for in the log at the end.
  TheLog().SetLogLevel(1);
  ASSERT_EQ(m_task->StoreCalibration(0), 0);
  TheLog().SetLogLevel(level);

  const auto writes = m_scanner.Of("writebuffer");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].b, 235);
  EXPECT_EQ(writes[0].a, 1);
  const qlntest::Bytes& d = writes[0].data;
  // Two bytes of header, then 144 per camera: 9 levels x 4 colours x In and Out x 2 bytes.
  ASSERT_EQ(d.size(), 2u + 3u * 144u);
  EXPECT_EQ(d[0], 0x00);
  EXPECT_EQ(d[1], 0x1F);
  // Offsets count from behind the header, and values are sent high byte first.
  auto be16 = [&](std::size_t at) { return d[2 + at] << 8 | d[3 + at]; };
  // Camera 0 level 0 red In, then Out: the black reference.
  EXPECT_EQ(be16(0), 0x0102);
  EXPECT_EQ(be16(2), 0x0102);
  // Camera 0 level 0 gray: green.
  EXPECT_EQ(be16(12), 0x0304);
  // Camera 1 (offset 144), level 1, blue (16 + 8): In 71 x 256, Out 70 x 256.
  EXPECT_EQ(be16(144 + 16 + 8), 71 * 256);
  // Offset 144 + 16 + 10 = 170: one camera, one level of 16 bytes, blue at 8, and 2 more for the
  // Out value.
  EXPECT_EQ(be16(144 + 16 + 10), 70 * 256);
  // Camera 2 level 8 blue: the white reference.
  EXPECT_EQ(be16(288 + 128 + 8), 0xF200);

  const std::string line = m_result.GetString("CalibrateGray", "mod0_lvl1", "");
  // A search that may match at position 0 only, so it tests how the line begins. The pairs are 50,
  // 60, 70 and 80 times 256, each with In equal to Out, since camera 0 keeps its levels.
  EXPECT_EQ(line.rfind(",12800,12800,15360,15360,17920,17920,20480,20480,", 0), 0u) << line;
  EXPECT_TRUE(Logged("lvl,cam0c0In,cam0c0Out,cam0c1In,cam0c1Out,cam0c2In,cam0c2Out,cam0c3In,cam0c3Out,"
                     "cam1c0In,cam1c0Out,cam1c1In,cam1c1Out,cam1c2In,cam1c2Out,cam1c3In,cam1c3Out,"
                     "cam2c0In,cam2c0Out,cam2c1In,cam2c1Out,cam2c2In,cam2c2Out,cam2c3In,cam2c3Out"));
}

TEST_F(GrayMatchingTaskTest, RefusedTableGivesItsCode) {
  m_task->m_iMode = CTaskGrayMatching::kModeCalibrate;
  m_scanner.failBuffer[235] = 5;
  // Only a failure is required here; the exact code is checked in the test with two modes.
  EXPECT_NE(m_task->StoreCalibration(0), 0);
}

TEST_F(GrayMatchingTaskTest, ReferenceFileNamesAndLevelCount) {
  const std::string folder = m_root.sub("prog/");
  std::filesystem::create_directories(folder + "IT8");
  {
    std::ofstream f(folder + "IT8/R1.IT8");
    f << "BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nBEGIN_DATA\nGS0 100 0 0\nGS23 0 0 0\nEND_DATA\n";
  }
  {
    // This file exists and is readable, so the refusal of "../x" comes from the name leaving the
    // IT8 folder, not from a missing file.
    std::ofstream f(folder + "x");
    f << "BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nBEGIN_DATA\nGS0 100 0 0\nGS23 0 0 0\nEND_DATA\n";
  }
  m_task->m_strProgramFolder = folder;
  m_task->m_iMode = CTaskGrayMatching::kModeCalibrate;
  struct Case {
    const char* name;
    const char* file;
    int levels;
    int result;
  };
  // A reference that cannot be used gives 506 whatever the reason. Six limits do not fit the seven
  // bars and give 119 even with a good file.
  const Case cases[] = {
      {"readable", "R1.IT8", 7, 0},
      {"missing", "R2.IT8", 7, Entry(506)},
      {"outside the folder", "../x", 7, Entry(506)},
      {"empty name", "", 7, Entry(506)},
      {"six levels", "R1.IT8", 6, Entry(119)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_task->m_strIT8RefName = c.file;
    m_task->m_vLevelLimits.assign(static_cast<std::size_t>(c.levels), 1.0);
    EXPECT_EQ(m_task->Prepare(), c.result);
  }
  // Preparation fails or succeeds before any scan is started.
  EXPECT_TRUE(m_scanner.Of("scan").empty());
  // The readable one: white near full scale, black 0.
  m_task->m_strIT8RefName = "R1.IT8";
  // The last case left six limits behind, which would be refused again.
  m_task->m_vLevelLimits.assign(7, 1.0);
  ASSERT_EQ(m_task->Prepare(), 0);
  // L 100 ends near the 63846 of full white, well above this bound.
  EXPECT_GT(m_task->m_WhiteRef[1], 60000);
  EXPECT_EQ(m_task->m_BlackRef[1], 0);
}

TEST_F(GrayMatchingTaskTest, PreAndPostTaskOnAnOptionScanner) {
  ManualClockHereAndInCalport clock;
  // The option must be present, or PreTask would leave the calculation list alone.
  Page(0xC1, 124) = 1;
  m_s.ClearInquiryPages();
  struct Case {
    int mode;
    uint8_t flagsWritten;  // bits 8, 9, 10 of the calculation list (its byte 1)
  };
  // A check with live matching switches flags 8, 9 and 10 on (0x07). A calibration leaves only
  // flag 10 on (0x04), although live matching is asked for in both modes.
  const Case cases[] = {{CTaskGrayMatching::kModeCheck, 0x07}, {CTaskGrayMatching::kModeCalibrate, 0x04}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Before the task: flag 8 on, 9 and 10 off, and flag 0 on.
    m_scanner.buffers[225] = {0x01, 0x01};
    // Separates the commands of this step from those before it; the same is done ahead of
    // PostTask.
    m_scanner.commands.clear();
    m_task->m_iMode = c.mode;
    m_task->m_bUseLiveGrayMatching = true;
    m_task->m_vDpiModes = {kDpi};
    ASSERT_EQ(m_task->PreTask(), 0);
    // Unstitch (type 8) first.
    const auto sends = m_scanner.Of("send");
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends[0].a, 0xFF);
    ASSERT_GE(sends[0].data.size(), 4u);
    // The fourth byte is the type of the stitch command. It has to come first, because bars
    // measured on a stitched picture would not show the border between the cameras as it is.
    EXPECT_EQ(sends[0].data[3], 8);
    // The live switch (scan option 0), then the flags.
    std::vector<qlntest::Bytes> option0;
    std::vector<qlntest::Bytes> lists;
    for (const auto& w : m_scanner.Of("writebuffer")) {
      // Buffer 235 also serves other requests, so the length and the option number pick out the
      // switch.
      if (w.b == 235 && w.data.size() == 3 && w.data[1] == 0)
        option0.push_back(w.data);
      if (w.b == 225)
        lists.push_back(w.data);
    }
    ASSERT_EQ(option0.size(), 1u);
    EXPECT_EQ(option0[0][2], 1);
    // One write carries all three flags, so the scanner never holds a half-changed list.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0][0], 0x01) << "the other flags stay";
    EXPECT_EQ(lists[0][1], c.flagsWritten);
    // Compared word for word, so the caller's name and number in the log text are part of what is
    // checked.
    EXPECT_TRUE(Logged("CScanner::EnableCalculations called from CTaskGrayMatching::PreTask (TaskGrayMatching line 57)"));

    m_scanner.commands.clear();
    EXPECT_EQ(m_task->PostTask(), 0);
    bool stitched = false;
    // Type 2 is the stitch command, the counterpart of the unstitch sent by PreTask.
    for (const auto& s : m_scanner.Of("send"))
      stitched = stitched || (s.a == 0xFF && s.data.size() >= 4 && s.data[3] == 2);
    EXPECT_TRUE(stitched);
    bool storedOn = false;
    std::vector<qlntest::Bytes> restored;
    for (const auto& w : m_scanner.Of("writebuffer")) {
      // A write to buffer 61 that starts with 1 must also be among the commands of PostTask.
      storedOn = storedOn || (w.b == 61 && !w.data.empty() && w.data[0] == 1);
      if (w.b == 225)
        restored.push_back(w.data);
    }
    EXPECT_TRUE(storedOn);
    ASSERT_EQ(restored.size(), 1u);
    // Flag 8 is on again and 9 and 10 are off, the same byte in both modes although PreTask had
    // written different ones.
    EXPECT_EQ(restored[0][1], 0x01) << "flags 8, 9 and 10 as they were";
    EXPECT_TRUE(Logged("CScanner::EnableCalculations called from CTaskGrayMatching::PostTask (TaskGrayMatching line 97)"));
  }
}

TEST_F(GrayMatchingTaskTest, ScannerWithoutTheOptionKeepsItsFlags) {
  // The stitch commands wait for the scanner on the platform clock.
  ManualClockHereAndInCalport clock;
  m_scanner.commands.clear();
  // The fixture's scanner has no live matching option, as page byte 124 is 0.
  ASSERT_EQ(m_task->PreTask(), 0);
  for (const auto& w : m_scanner.Of("writebuffer"))
    EXPECT_NE(w.b, 225);
  m_scanner.commands.clear();
  // PostTask has no saved flags to restore in this case, so it must not write the list either.
  EXPECT_EQ(m_task->PostTask(), 0);
  for (const auto& w : m_scanner.Of("writebuffer"))
    EXPECT_NE(w.b, 225);
}

}  // namespace
}  // namespace qln::worker
