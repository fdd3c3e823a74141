// The bar code task's scan and the colour matrices task against the network
// scanner emulator's optical model: the scan's resolution, mode and area,
// the black-level switch around it, and the matrices kept per DPI mode.
#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatorTaskFixture.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "emulator/optics_preset.h"
#include "tasks/TaskReadBarCode.h"
#include "tasks/TaskSetColorMatrices.h"

namespace qln::worker {
namespace {

namespace optics = qlnemu::optics;

// ---------------------------------------------------------------------------
// The bar code scan.

struct ScanCase {
  // Becomes the test's name suffix through the name generator of the suite below, so GoogleTest
  // needs it unique and limited to letters, digits and underscores.
  const char* name;
  const char* preset;
  bool colourOnly;
  // Passes -1.0 as the area's left edge instead of the sheet's own; the window expected for it is
  // 1600 pixels wide rather than 580, with the same 340 lines.
  bool lastCamera;
  // The start of the emulator's window note, compared exactly up to " speed".
  const char* window;
  // Also selects the expected bytes per pixel: cases at 300 must transfer three, the others one.
  int resolution;
  bool sizeMarkers = false;
  // Found in the scan: the marks' gaps are made for 300 dpi; at 200 dpi the
  // scanner's blur closes them and the grid is sampled without them.
  bool markersFound = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class BarCodeScanTest : public testing::EmulatorTaskTest, public ::testing::WithParamInterface<ScanCase> {
 protected:
  // Runs inside the StartStation callback, before the emulated scanner starts. A failed ASSERT
  // here only leaves this function; SetUp's ASSERT_NO_FATAL_FAILURE around StartStation is what
  // ends the test.
  void Configure(qlnemu::ScannerSettings& s) override {
    const ScanCase& c = GetParam();
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset(c.preset, s));
    s.optics.sheet = optics::SheetKind::Calibration;
    s.inquiryBytes.push_back({0xC1, 175, {0x01}});  // the black-level switch
    if (c.colourOnly)
      s.colourCapability = 2;
    s.optics.label.version = 8;
    s.optics.label.kind = 7;
    // Above 2147483647, so a signed 32-bit conversion on the way to the unique code text would
    // show up as -1294967296.
    s.optics.label.sheetIdSeconds = 3000000000u;
    s.optics.label.sheetIdNumber = 42;
    s.optics.label.sizeMarkers = c.sizeMarkers;
  }
};

TEST_P(BarCodeScanTest, ScansTheAreaAndReadsTheLabel) {
  const ScanCase& c = GetParam();
  auto model = m_emulator->OpticalModel(0);
  ASSERT_NE(model, nullptr);
  const optics::SheetArea* area = model->Sheet()->Area("BarCode");
  ASSERT_NE(area, nullptr);
  auto task = MakeTask<CTaskReadBarCode>("ReadBarCode");
  // The arguments run left, width, top, height. Taking them from the emulator's own sheet keeps
  // the scanned area on the label wherever the sheet places it.
  task->m_SheetInfo.BarCode.Set(true, c.lastCamera ? -1.0 : area->left, area->width, area->top, area->height);
  task->m_Settings.AllowedSheets = {"8131T586"};
  // Drops the commands SetUp sent while opening and reserving the scanner, so the notes and byte
  // counts below belong to the task alone.
  m_emulator->ClearCommandLog();
  const int level = TheLog().GetLogLevel();
  TheLog().SetLogLevel(1);
  const int result = task->DoTaskUnsafe();
  // Restored before the ASSERT, which returns from the test on failure and would otherwise leave
  // the changed level to later tests in the process.
  TheLog().SetLogLevel(level);
  ASSERT_EQ(result, 0) << testing::ReadFile(m_root.sub("task.log"));

  EXPECT_EQ(task->m_Picture.m_iResolution, c.resolution);
  EXPECT_TRUE(task->m_Picture.IsGray());
  EXPECT_EQ(task->m_BarCode.m_iVersion, 8);
  EXPECT_EQ(task->m_BarCode.m_iSheetKind, 7);
  EXPECT_EQ(task->GetIt8Name(), "k31466xx.it8");
  EXPECT_EQ(task->GetUniqueCodeText(), "3000000000-42");
  EXPECT_TRUE(Logged(c.markersFound ? "Using size markers" : "NOT using size markers"));

  // The black-level errors are ignored from before the window to after the
  // last line.
  std::vector<std::string> notes;
  // The notes are copied into one vector so that positions found in it can be compared as
  // iterators for the order check.
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    if (!e.note.empty())
      notes.push_back(e.note);
  const auto on = std::find(notes.begin(), notes.end(), "ignore errors 0 black level 1");
  const auto window = std::find_if(notes.begin(), notes.end(),
                                   [](const std::string& n) { return n.rfind("window ", 0) == 0; });
  const auto off = std::find(notes.begin(), notes.end(), "ignore errors 0 black level 0");
  // These three must stop the test: a note that was not found gives end(), which would make the
  // order check meaningless and the dereference of window invalid.
  ASSERT_NE(on, notes.end());
  ASSERT_NE(window, notes.end());
  ASSERT_NE(off, notes.end());
  EXPECT_LT(on, window);
  EXPECT_LT(window, off);
  EXPECT_EQ(window->substr(0, window->find(" speed")), c.window);
  uint64_t bytes = 0;
  bool after = false;
  // Adds up the data of the 0x28 reads whose cdb[2] is 0, stopping at the first note that switches
  // the black level back. Picture data read after that point is left out, so the total below also
  // fails if the switch comes back too early.
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog()) {
    after = after || e.note == "ignore errors 0 black level 0";
    if (e.opcode() == 0x28 && e.cdb[2] == 0 && !after)
      bytes += e.dataIn;
  }
  // The cast comes before the multiplication so the product is formed in 64 bits. A 580 x 340 gray
  // picture gives 197200 bytes, an 870 x 510 colour scan 443700 pixels and 1331100 bytes.
  const uint64_t pixels = static_cast<uint64_t>(task->m_Picture.m_iWidth) * task->m_Picture.m_iHeight;
  // The task's picture is gray in both modes, as checked above, so only the transferred bytes tell
  // a colour scan from a gray one.
  EXPECT_EQ(bytes, pixels * (c.resolution == 300 ? 3 : 1)) << "scan mode 3 is colour, 2 gray";
}

// The window sizes follow from the 2.9 x 1.7 inch area: 580 x 340 at 200 dpi, 870 x 510 at 300
// dpi. The 300 dpi cases use either the cis-bin preset or the colour-only capability.
INSTANTIATE_TEST_SUITE_P(
    Scans, BarCodeScanTest,
    ::testing::Values(ScanCase{"Gray200", "cis-current", false, false, "window 580x340", 200},
                      ScanCase{"Family15Colour300", "cis-bin", false, false, "window 870x510", 300},
                      ScanCase{"ColourOnly300", "cis-current", true, false, "window 870x510", 300},
                      ScanCase{"LastCamera", "cis-current", false, true, "window 1600x340", 200},
                      ScanCase{"SizeMarkers300", "cis-bin", false, false, "window 870x510", 300, true, true},
                      ScanCase{"SizeMarkers200", "cis-current", false, false, "window 580x340", 200, true, false}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

class BarCodeScanFailureTest : public testing::EmulatorTaskTest {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-current", s));
    s.inquiryBytes.push_back({0xC1, 175, {0x01}});
  }
};

// A window the scanner refuses: its result, and the switch set back.
TEST_F(BarCodeScanFailureTest, AFailedScanReturnsItsResultAndSwitchesBack) {
  auto task = MakeTask<CTaskReadBarCode>("ReadBarCode");
  // A left edge of 40 inches is what makes the scanner refuse the window; the other three values
  // are ordinary ones.
  task->m_SheetInfo.BarCode.Set(true, 40.0, 2.9, 1.5, 1.7);
  task->SetResultFolder(m_root.sub("result"));
  m_emulator->ClearCommandLog();
  EXPECT_NE(task->DoTaskUnsafe(), 0);
  std::vector<std::string> notes;
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    if (!e.note.empty())
      notes.push_back(e.note);
  // With no notes at all, rbegin() equals rend() and the check for the last note would pass by
  // itself.
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(std::find(notes.begin(), notes.end(), "ignore errors 0 black level 1"), notes.end());
  // Searching backwards and landing on rbegin() means the switch-off is the very last note, not
  // merely present somewhere.
  EXPECT_EQ(std::find(notes.rbegin(), notes.rend(), "ignore errors 0 black level 0"), notes.rbegin())
      << "the switch is set back last";
  // The result folder was set on the task, yet a failed scan must not create it.
  EXPECT_FALSE(std::filesystem::exists(m_root.sub("result")));
}

// ---------------------------------------------------------------------------
// The colour matrices.

struct MatrixCase {
  const char* name;
  uint8_t family;
  // The scanner's DPI modes in order. heldLine is indexed by the same position, so both lists need
  // the same length.
  std::vector<uint16_t> modes;
  // When set, the lines are looked up under the camera board's name, CAM_C24M in these cases,
  // instead of CAM_*.
  bool useBoard;
  std::vector<std::string> lines;
  int expected;  // table entry, 0 for success
  // The matrix each mode holds afterwards (index into lines, -1 identity).
  std::vector<int> heldLine;
  // The result keys and the line each holds.
  std::vector<std::pair<std::string, int>> results;
  // Pieces of text that must each occur somewhere in task.log.
  std::vector<const char*> logged;
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }

// Each line departs from the identity in different cells, so a matrix written to the wrong mode is
// noticed. The last value, 2, lies just above the scanner's limit of 511/256 and is expected back
// clamped.
const std::vector<std::string> kThree = {"CAM_*_300=1.5,0,0,0,1,0,0,0,1", "CAM_*_600=1,0.25,0,0,1,0,0,0,1",
                                         "CAM_*_1200=1,0,0,0,1,0,-0.5,0,2"};

class ColorMatricesTest : public testing::EmulatorTaskTest, public ::testing::WithParamInterface<MatrixCase> {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    const MatrixCase& c = GetParam();
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-modes", s));
    s.familyCode = c.family;
    // Sets one low bit per mode: three modes give 7, a single mode gives 1.
    s.dpiModes = static_cast<uint8_t>((1u << c.modes.size()) - 1);
    s.dpiModeResolutions = c.modes;
  }
  // The working sRGB matrix of a mode as the scanner keeps it.
  std::vector<double> Held(uint16_t mode) {
    // The matrix is kept per DPI mode, so the mode is switched before reading, and the scanner
    // stays in it afterwards. The checks are EXPECTs because ASSERT cannot be used in a function
    // that returns a value.
    EXPECT_EQ(m_s.WriteDpiMode(mode), 0);
    int handle = m_s.GetHandle();
    CScannerInterface link(handle);
    CColorMatrix matrix(link);
    double values[9] = {};
    EXPECT_EQ(matrix.Get(ColorMatrixSRGB, values, false), 0);
    return std::vector<double>(values, values + 9);
  }
};

// Takes the numbers after the equals sign: "CAM_*_300=1.5,0,0,0,1,0,0,0,1" gives nine values
// starting with 1.5. Reading stops at the first text that is not a number.
std::vector<double> NumbersOf(const std::string& line) {
  std::string text = line.substr(line.find('=') + 1);
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream in(text);
  std::vector<double> v;
  for (double d; in >> d;)
    v.push_back(d);
  return v;
}

TEST_P(ColorMatricesTest, WritesTheLineOfEveryMode) {
  const MatrixCase& c = GetParam();
  auto task = MakeTask<CTaskSetColorMatrices>("SetColorMatrices");
  task->m_bUseCameraBoardID = c.useBoard;
  task->m_MatrixLines = c.lines;
  task->m_bCheckOriginal = false;
  const int result = task->DoTask();
  // The case holds an error table entry, which Code turns into the result value the task returns;
  // success is compared as plain 0.
  EXPECT_EQ(result, c.expected == 0 ? 0 : testing::Code(c.expected));
  for (std::size_t m = 0; m < c.modes.size(); ++m) {
    const std::vector<double> held = Held(c.modes[m]);
    const std::vector<double> want =
        c.heldLine[m] < 0 ? std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}
                          : NumbersOf(c.lines[static_cast<std::size_t>(c.heldLine[m])]);
    // Guards the indexing below against a case whose heldLine points at a line without nine
    // numbers.
    ASSERT_EQ(want.size(), 9u);
    // The scanner keeps 1/256 steps from -2 to 511/256.
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(held[static_cast<std::size_t>(i)], std::clamp(want[static_cast<std::size_t>(i)], -2.0, 511.0 / 256),
                  0.5 / 256)
          << c.modes[m];
  }
  for (const char* key : {"300Dpi", "600Dpi", "1200Dpi"}) {
    const auto it = std::find_if(c.results.begin(), c.results.end(), [&](const auto& r) { return r.first == key; });
    EXPECT_EQ(Result("SetColorMatrices", key),
              it == c.results.end() ? "<none>" : c.lines[static_cast<std::size_t>(it->second)])
        << key;
  }
  for (const char* line : c.logged)
    EXPECT_TRUE(Logged(line)) << line;
}

// Half modes take the line of the next full resolution: 285 uses the 600 line and 570 the 1200
// line. A value of -10 is accepted and held as -2, while -10.0001 ends the task with entry 890,
// keeping the 300 matrix and leaving 600 and 1200 at the identity. The last case pads a valid
// 27-character line with 273 spaces to reach 300, and is refused for its length alone.
INSTANTIATE_TEST_SUITE_P(
    Matrices, ColorMatricesTest,
    ::testing::Values(
        MatrixCase{"EveryMode", 24, {300, 600, 1200}, false, kThree, 0, {0, 1, 2},
                   {{"300Dpi", 0}, {"600Dpi", 1}, {"1200Dpi", 2}},
                   {"Set sRGB matrix DPI: 1200", "  1.0000   0.0000   0.0000", " -0.5000   0.0000   2.0000"}},
        MatrixCase{"Family14KeepsTheIdentity", 14, {300, 600, 1200}, false, kThree, 0, {-1, -1, -1}, {}, {}},
        MatrixCase{"Family11HalfModes", 11, {285, 570}, false, kThree, 0, {1, 2}, {}, {"CAM_*_600", "CAM_*_1200"}},
        MatrixCase{"MinusTenIsTaken", 24, {300}, false, {"CAM_*_300=1,0,0,0,1,0,0,0,-10"}, 0, {0},
                   {{"300Dpi", 0}}, {}},
        MatrixCase{"BelowMinusTenStopsAndEarlierModesStay",
                   24,
                   {300, 600, 1200},
                   false,
                   {"CAM_*_300=1.5,0,0,0,1,0,0,0,1", "CAM_*_600=1,0,0,0,1,0,0,0,-10.0001", kThree[2]},
                   890,
                   {0, -1, -1},
                   {{"300Dpi", 0}},
                   {"Bad sRGB matrix DPI: 600", "  0.0000   0.0000 -10.0001"}},
        MatrixCase{"TheCameraBoardsLines", 24, {300, 600}, true,
                   {"CAM_XXXX_300=2,0,0,0,2,0,0,0,2", "CAM_C24M_300=1,0,0,0,1,0,0,0,1.25",
                    "CAM_C24M_600=1,0,0,0,0.75,0,0,0,1"},
                   0, {1, 2}, {{"300Dpi", 1}, {"600Dpi", 2}}, {"CAM_C24M_600"}},
        MatrixCase{"NoLineForTheBoard", 24, {300, 600}, true, {"CAM_XXXX_300=2,0,0,0,2,0,0,0,2"}, 890, {-1, -1}, {},
                   {"CAM_C24M_300"}},
        MatrixCase{"EightNumbers", 24, {300}, false, {"CAM_*_300=1,0,0,0,1,0,0,0"}, 890, {-1}, {}, {"CAM_*_300"}},
        MatrixCase{"ALineOf300Characters", 24, {300}, false,
                   {"CAM_*_300=1,0,0,0,1,0,0,0,1" + std::string(273, ' ')}, 890, {-1}, {}, {"CAM_*_300"}}),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qln::worker
