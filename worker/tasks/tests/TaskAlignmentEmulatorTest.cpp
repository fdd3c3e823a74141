// The stitching and alignment task through its whole run against the
// network scanner emulator's CIS preset with the DPI modes 300, 600 and
// 1200, the stitch-area pictures loaded from files drawn by the test: the
// calibration's writes per DPI mode, the restore of what the scanner held
// when a pass fails, the amplitude and clamp failures, the check's limits,
// resolution lists, semi-live lines and database fields, and the pictures
// of a failed task.
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AlignmentPictures.h"
#include "EmulatorTaskFixture.h"
#include "emulator/optics_preset.h"
#include "run/ResultDbDataStructure.h"
#include "tasks/TaskAlignment.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using alignmenttest::StripLayout;
using testing::Code;

// Index order matters: the tests pair entry i with expected block i, and occurrence and record 2
// stand for 1200 dpi.
constexpr int kModes[] = {300, 600, 1200};

// Both values are pixels at the resolution the picture is drawn in, so a stitch of 8 drawn at 1200
// dpi is 2 pixels at 300 dpi. The other fields keep the layout's defaults.
StripLayout Strip(int stitch, double align) {
  StripLayout s;
  s.stitch = stitch;
  s.align = align;
  return s;
}

// What the scanner holds for one DPI mode. Alignment bytes carry signed values, so -1 is stored as
// 255 and they are cast to int8_t before comparing. Three stitch areas mean three joins and four
// cameras; the remaining slots stay zero and are not compared.
struct Held {
  int stitch[7] = {};
  uint8_t alignment[8] = {};
};

// A record with three decimal fields (one per DPI index) of every id the
// task fills.
class AlignmentRecord final : public CResultDbDataStructure {
 public:
  AlignmentRecord() {
    std::vector<ResultDbField> fields;
    // The position is read before the push, so the 15 ids give fields 0 to 44 with the three
    // occurrences of an id side by side: id 28 has positions 0 to 2, id 29 has 3 to 5.
    for (const int id : {28, 29, 42, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112})
      for (int k = 0; k < 3; ++k)
        fields.push_back({static_cast<int>(fields.size()), id, kDbFieldDecimal});
    AppendFields(fields);
    InitValues();
  }
  int GetType() const override { return 99; }
  // Occurrence is the DPI index, counted from 0: the search starts again one past the last hit, so
  // occurrence 2 takes three searches.
  double Get(int id, int occurrence) const {
    int at = -1;
    for (int k = 0; k <= occurrence; ++k)
      at = FindField(id, at + 1);
    // Far from any value the tests expect, so a field that was not filled in cannot pass for a
    // measured 0.0.
    double v = -1000.0;
    GetDoubleAt(at, v);
    return v;
  }
};

// A test first puts known values into the scanner with Hold and draws pictures with WriteScans,
// then runs a task from Calibration or Check, and last reads the scanner back or looks at the
// results and the log. The task and the test work on the same scanner m_s, so the DPI mode one of
// them selects stays selected for the other.
class AlignmentFlowTest : public testing::EmulatorTaskTest {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-modes", s));
    // The scanner keeps buffer 233's semi-live pairs.
    s.inquiryBytes.push_back({0xC1, 124, {0x01}});
    // The limits decide the clamp case: a stitch of 24 measured at 1200 dpi leaves this range,
    // while its scaled values 12 at 600 dpi and 6 at 300 dpi stay inside.
    s.optics.stitchRanges = {{{-20, 20}, {-20, 20}, {-20, 20}}};
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EmulatorTaskTest::SetUp());
    // The scanner's largest line delay between two cameras (item 16 of
    // buffer 235): every read of that length answers it from now on.
    uint8_t most[4] = {0x00, 0x10, 0x05, 0xA0};
    // Two big-endian numbers: 0x0010 is item 16, 0x05A0 is 1440 lines.
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), most, 1, 235, 0, sizeof most), 0);
  }

  // Draws the three stitch areas (AB, BC, CD) and writes them where the task
  // loads its scans from.
  void WriteScans(std::vector<StripLayout> layouts, int res) {
    fs::create_directories(m_root.sub("scans"));
    // Fewer than three layouts leave the later areas without a picture, which is how the failing
    // load is produced.
    for (size_t i = 0; i < layouts.size(); ++i) {
      // The vector came by value, so filling in the layouts leaves the caller's untouched.
      StripLayout& s = layouts[i];
      s.res = res;
      s.cameraPixels = res;
      s.stitchArea = static_cast<int>(i);
      s.ticks.clear();
      // Six ruler ticks one centimetre apart, the first at 0.4 cm. At 1200 dpi a centimetre is
      // 472.4 pixels, which puts the ticks at 189, 661 and so on up to 2551.
      for (int k = 0; k < 6; ++k)
        s.ticks.push_back((0.4 + k) * res / 2.54);
      CPicture p;
      // A failed ASSERT leaves only this function, so callers wrap the call in
      // ASSERT_NO_FATAL_FAILURE to stop as well. The same goes for Hold.
      ASSERT_TRUE(alignmenttest::DrawStrip(s, p));
      const std::string path = m_root.sub("scans") + "/" + CTaskAlignment::GetStitchAreaFileName(static_cast<int>(i), false);
      ASSERT_EQ(p.WriteTiff(path.c_str()), 0);
    }
  }

  void Hold(const Held& held) {
    for (const int dpi : kModes) {
      // Stitch and alignment values belong to the selected DPI mode, so the mode is switched
      // before they are written. Afterwards the scanner stands at 1200 dpi.
      ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
      ASSERT_EQ(m_s.SetStitchValues(held.stitch), 0);
      // This write has to succeed in AlignmentRefusedTest too, where the task's own alignment
      // write is refused.
      ASSERT_EQ(m_s.SetCISAlignment(held.alignment, false, true), 0);
    }
  }
  // Leaves the scanner in the mode it read. The checks are EXPECT because ASSERT cannot be used in
  // a function that returns a value.
  Held Read(int dpi) {
    Held h;
    EXPECT_EQ(m_s.WriteDpiMode(dpi), 0);
    EXPECT_EQ(m_s.GetStitchValues(h.stitch), 0);
    EXPECT_EQ(m_s.ReadBuffer34(h.alignment), 0);
    return h;
  }
  void ExpectHeld(const Held& want) {
    for (const int dpi : kModes) {
      const Held got = Read(dpi);
      for (int j = 0; j < 3; ++j)
        EXPECT_EQ(got.stitch[j], want.stitch[j]) << dpi << " dpi, stitch value " << j;
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ(static_cast<int8_t>(got.alignment[j]), static_cast<int8_t>(want.alignment[j]))
            << dpi << " dpi, alignment " << j;
    }
  }

  std::unique_ptr<CTaskAlignment> Calibration() {
    auto task = MakeTask<CTaskAlignment>("CalibrateAlignment");
    task->m_iMode = CTaskAlignment::kModeCalibrate;
    task->SetResultFolder(m_root.sub("result"));
    task->SetLoadScansPath(m_root.sub("scans"));
    // The amplitude is the only limit set here; the zigzag of 3.0 is over it.
    task->Record(0)->m_dLimitAlignmentAmplitude = 1.0;
    return task;
  }
  // An empty list measures once, at the resolution of the pass. A limitDpi of -1 applies the
  // limits unscaled at each resolution; otherwise they hold at limitDpi and grow with the
  // resolution.
  std::unique_ptr<CTaskAlignment> Check(std::vector<int32_t> list = {}, int32_t limitDpi = -1) {
    auto task = MakeTask<CTaskAlignment>("CheckAlignment");
    task->m_iMode = CTaskAlignment::kModeCheck;
    task->SetResultFolder(m_root.sub("result"));
    task->SetLoadScansPath(m_root.sub("scans"));
    // Without a list the limits in record 0 decide: lowering only its amplitude limit is enough to
    // make a check fail with 924, although the options still say 5.0.
    AlignmentData& first = *task->Record(0);
    first.m_dLimitStitching = 1.0;
    first.m_dLimitAlignment = 0.5;
    // In check mode an overlap moves the pairs' differences away from the
    // horizontal line's: the amplitude grows with it.
    first.m_dLimitAlignmentAmplitude = 5.0;
    task->m_pCheckOptions = std::make_unique<AlignmentParamRecord>();
    task->m_pCheckOptions->CheckDPIMode = std::move(list);
    task->m_pCheckOptions->LimitDPI = limitDpi;
    task->m_pCheckOptions->LimitStitching = 1.0;
    task->m_pCheckOptions->LimitAlignment = 0.5;
    task->m_pCheckOptions->LimitAlignmentAmplitude = 5.0;
    return task;
  }
  std::string TaskLog() const {
    // Lines still buffered would be missing from the file read next.
    TheLog().Flush();
    return testing::ReadFile(m_root.sub("task.log"));
  }

  // Nonzero at each join and at cameras B to D, because a pass clears the stored values first: all
  // zeros could not tell a restore from a clear that was left standing.
  const Held m_held{{3, -2, 1, 0, 0, 0, 0}, {0, 4, 2, 1, 0, 0, 0, 0}};
};

// ---------------------------------------------------------------------------
// Calibration.

TEST_F(AlignmentFlowTest, CalibrationWritesEveryModeScaled) {
  ASSERT_NO_FATAL_FAILURE(Hold(m_held));
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(8, 2.2), Strip(-12, -1.4), Strip(0, 0.0)}, 1200));
  auto task = Calibration();
  ASSERT_EQ(task->DoTaskUnsafe(), 0) << TaskLog();
  EXPECT_EQ(task->m_iScanResolution, 1200);
  EXPECT_NEAR(task->Current()->m_vecStitching[0], 8.0, 0.2);
  EXPECT_NEAR(task->Current()->m_vecAlignment[1], -1.4, 0.1);
  // The stored values were cleared first: what the scanner holds afterwards
  // is the measured stitching and the alignment correction of each mode.
  const Held at300{{2, -3, 0}, {0, static_cast<uint8_t>(-1), static_cast<uint8_t>(-1), static_cast<uint8_t>(-1)}};
  // Stitching scales with the resolution: 8 and -12 become 4 and -6 here, 2 and -3 at 300 dpi. For
  // the alignment each join is scaled and rounded first, then summed from camera A on and negated.
  // Here 1.1 and -0.7 round to 1 and -1, giving -1, 0, 0. At 300 dpi 0.55 and -0.35 round to 1 and
  // 0, giving -1, -1, -1; rounding the sum 0.2 instead would give 0 for C and D.
  const Held at600{{4, -6, 0}, {0, static_cast<uint8_t>(-1), 0, 0}};
  // 2.2 and -1.4 round to 2 and -1: camera B gets -2, C and D get -(2 - 1) = -1.
  const Held at1200{{8, -12, 0}, {0, static_cast<uint8_t>(-2), static_cast<uint8_t>(-1), static_cast<uint8_t>(-1)}};
  const Held* want[] = {&at300, &at600, &at1200};
  for (int i = 0; i < 3; ++i) {
    const Held got = Read(kModes[i]);
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(got.stitch[j], want[i]->stitch[j]) << kModes[i] << " dpi, stitch value " << j;
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(static_cast<int8_t>(got.alignment[j]), static_cast<int8_t>(want[i]->alignment[j]))
          << kModes[i] << " dpi, alignment " << j;
  }
  // Writes the result entries read below, so it has to come first.
  task->SaveResultSpecial();
  EXPECT_EQ(Result("CalibrateAlignment", "1200DPI_StitchingCorrection_AB").substr(0, 2), "8.");
  EXPECT_EQ(Result("CalibrateAlignment", "1200DPI_LimitAlignmentAmplitude"), "1");
}

TEST_F(AlignmentFlowTest, StoresToFlashWithARebootAtTheEnd) {
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(8, 2.2), Strip(-12, -1.4), Strip(0, 0.0)}, 1200));
  auto task = Calibration();
  task->m_bStoreToFlash = true;
  // Drops what the setup sent, so that a commit found below comes from the task.
  m_emulator->ClearCommandLog();
  ASSERT_EQ(task->DoTaskUnsafe(), 0) << TaskLog();
  bool committed = false;
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    committed = committed || (e.kind == qlnemu::LogKind::Command && e.note == "commit to flash");
  EXPECT_TRUE(committed);
  // What the pass wrote is what the scanner holds after its reboot.
  const Held got = Read(1200);
  EXPECT_EQ(got.stitch[0], 8);
  EXPECT_EQ(got.stitch[1], -12);
}

TEST_F(AlignmentFlowTest, PostTaskSelectsTheSecondCorrectionTable) {
  auto task = Check();
  // Only commands sent by PostTask itself are counted. 0x2A is the SCSI SEND command and byte 2
  // its data type code.
  m_emulator->ClearCommandLog();
  EXPECT_EQ(task->PostTask(), 0);
  int sends = 0;
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x2A && e.cdb[2] == 131)
      ++sends;
  EXPECT_EQ(sends, 1);
}

// A cancel at the selection's paper wait selects nothing and is what the
// task's end gives back (the task base keeps a failure the run had before).
TEST_F(AlignmentFlowTest, ACancelAtThePostTaskSelectionsPaperWaitIsItsResult) {
  auto task = Check();
  m_emulator->ClearCommandLog();
  CCancel::Reset();
  // The cancel is requested from inside the wait, so PostTask is already under way when it
  // arrives.
  m_s.m_onPaperWait = [] { CCancel::RequestCancel(); };
  const int result = task->PostTask();
  m_s.m_onPaperWait = nullptr;
  // Copied before the reset clears it. The cancel state is static, and left set it would reach the
  // tests that follow.
  const bool cancelled = CCancel::m_bIsCancelled;
  CCancel::Reset();
  EXPECT_EQ(result, Code(120));
  EXPECT_TRUE(cancelled);
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    EXPECT_FALSE(e.kind == qlnemu::LogKind::Command && e.opcode() == 0x2A && e.cdb[2] == 131);
}

// One way for the first area to spoil a calibration: the strip drawn for AB, the error entry
// expected through Code, and a piece of text the log must contain. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct FailingPass {
  const char* name;
  StripLayout ab;
  int entry;
  const char* logText;
};

// GoogleTest finds this by argument lookup; otherwise it would print the parameter as raw bytes.
void PrintTo(const FailingPass& c, std::ostream* os) { *os << c.name; }

StripLayout NoLine() {
  StripLayout s;
  s.horizontalLine = false;
  return s;
}
// An amplitude of 3.0 lies between the limits of the two task makers: too much for Calibration
// with 1.0, within Check with 5.0.
StripLayout ZigZag() {
  StripLayout s;
  s.zigzag = 3.0;
  return s;
}
StripLayout Wide() {
  StripLayout s;
  s.stitch = 24;
  return s;
}

// The fixture already derives from GoogleTest's Test, so the parameter comes in through the
// interface class; TestWithParam would bring in a second Test base.
class CalibrationFailureTest : public AlignmentFlowTest, public ::testing::WithParamInterface<FailingPass> {};

TEST_P(CalibrationFailureTest, TheScannerKeepsWhatItHeld) {
  const FailingPass& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Hold(m_held));
  ASSERT_NO_FATAL_FAILURE(WriteScans({c.ab, Strip(0, 0.0), Strip(0, 0.0)}, 1200));
  auto task = Calibration();
  m_emulator->ClearCommandLog();
  EXPECT_EQ(task->DoTaskUnsafe(), Code(c.entry)) << TaskLog();
  EXPECT_NE(TaskLog().find(c.logText), std::string::npos) << TaskLog();
  // All three modes are compared, since the clamp at 1200 dpi must also undo what was written for
  // the other modes.
  ExpectHeld(m_held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationFailureTest,
    ::testing::Values(
        FailingPass{"NoHorizontalLine", NoLine(), 884, "unable to find horizontal line during stitch & alignment"},
        FailingPass{"TooLargeAmplitude", ZigZag(), 924, "m_vecAlignmentAmplitude[0] (3.0) > m_dLimitAlignmentAmplitude (1.0)"},
        // The 1200 dpi value is moved into the scanner's range.
        FailingPass{"ClampedStitchValue", Wide(), 986, "Error: Saved truncated iStitchValues"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentFlowTest, LoadFailingInTheMiddleRestores) {
  ASSERT_NO_FATAL_FAILURE(Hold(m_held));
  // Only the first stitch area's picture is there.
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(8, 2.2)}, 1200));
  auto task = Calibration();
  // Any error will do here; what counts is that the values cleared before loading come back.
  EXPECT_NE(task->DoTaskUnsafe(), 0);
  ExpectHeld(m_held);
}

// A scanner whose line delays leave no room for a camera shifted by the
// selected resolution refuses every alignment write: it answers the least
// lines (item 15, 100 lines) to both delay reads of 4 bytes, also to the
// most lines the odd cameras are checked against.
class AlignmentRefusedTest : public AlignmentFlowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AlignmentFlowTest::SetUp());
    uint8_t least[4] = {0x00, 0x0F, 0x00, 0x64};
    // Has to follow the base SetUp, whose item 16 answer it replaces: reads of this length get the
    // answer written last.
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), least, 1, 235, 0, sizeof least), 0);
  }
};

TEST_F(AlignmentRefusedTest, RefusedAlignmentWriteRestores) {
  ASSERT_NO_FATAL_FAILURE(Hold(m_held));
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(8, 2.2), Strip(0, 0.0), Strip(0, 0.0)}, 1200));
  auto task = Calibration();
  EXPECT_EQ(task->DoTaskUnsafe(), Code(1036));
  // Refused while clearing: nothing was scanned.
  EXPECT_EQ(TaskLog().find("CTaskAlignment::Analyze"), std::string::npos);
  ExpectHeld(m_held);
}

TEST_F(AlignmentFlowTest, AmplitudeIsCheckedBeforeAnythingIsWritten) {
  ASSERT_NO_FATAL_FAILURE(WriteScans({ZigZag(), Strip(0, 0.0), Strip(0, 0.0)}, 1200));
  auto task = Calibration();
  ASSERT_EQ(task->DoTaskUnsafe(), Code(924));
  const std::string log = TaskLog();
  EXPECT_NE(log.find("Error: too large amplitude during stitch & alignment (too much zig zag pattern because of "
                     "eccentric rollers etc.)"),
            std::string::npos);
  // The log shows that the calibration step was not entered, so the amplitude is judged ahead of
  // the writes.
  EXPECT_EQ(log.find("CTaskAlignment::Calibrate"), std::string::npos);
  auto check = Check();
  // The 5.0 from Check would let the zigzag of 3.0 pass.
  check->Record(0)->m_dLimitAlignmentAmplitude = 1.0;
  EXPECT_EQ(check->DoTaskUnsafe(), Code(924));
  // An amplitude failure marks no stitch area, unlike the stitching and alignment failures.
  EXPECT_EQ(check->GetHelpMask(), 0u);
}

TEST_F(AlignmentFlowTest, CalibrationRefusesAResolutionList) {
  auto task = Calibration();
  task->m_pCheckOptions = std::make_unique<AlignmentParamRecord>();
  task->m_pCheckOptions->CheckDPIMode = {600};
  EXPECT_EQ(task->DoTaskUnsafe(), Code(119));
  // No pictures were drawn: the list has to be refused before the setup begins.
  EXPECT_EQ(TaskLog().find("CTaskAlignment::Setup"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Check.

struct CheckCase {
  const char* name;
  // The middle area, index 1 in the help mask. Its neighbours are drawn without error, so a
  // failure can only be its own.
  StripLayout bc;
  int entry;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckLimitsTest : public AlignmentFlowTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckLimitsTest, ComparesEveryArea) {
  const CheckCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(0, 0.0), c.bc, Strip(0, 0.0)}, 1200));
  auto task = Check();
  EXPECT_EQ(task->DoTaskUnsafe(), c.entry == 0 ? 0 : Code(c.entry)) << TaskLog();
  // Never run; it only supplies the mask for a failed area 1, so the test need not know the bits.
  CTaskAlignment reference(&m_s);
  if (c.entry != 0)
    reference.SetHelpMaskStitchAreaFailed(1);
  EXPECT_EQ(task->GetHelpMask(), reference.GetHelpMask());
}

// Against limits of 1.0 for stitching and 0.5 for alignment, 0.3 passes and 0.8 fails with 900.
// With 3 and 2.0 both limits are broken, and the stitching's 899 is the one returned.
INSTANTIATE_TEST_SUITE_P(Cases, CheckLimitsTest,
                         ::testing::Values(CheckCase{"Within", Strip(0, 0.3), 0},
                                         // In check mode the overlap adds to the pairs' differences.
                                         CheckCase{"StitchingAndAlignment", Strip(3, 2.0), 899},
                                         CheckCase{"AlignmentOnly", Strip(0, 0.8), 900}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentFlowTest, ListWritesABlockPerResolution) {
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(0, 0.3), Strip(0, 0.0), Strip(0, 0.0)}, 600));
  // The limits are given for 600 dpi, so at 1200 dpi they double: alignment 0.5 becomes 1.0 and
  // stitching 1.0 becomes 2.0. Both resolutions load the same pictures, hence 0.3 at each.
  auto task = Check({600, 1200}, 600);
  ASSERT_EQ(task->DoTaskUnsafe(), 0) << TaskLog();
  task->SaveResultSpecial();
  EXPECT_EQ(Result("CheckAlignment", "600DPI_AlignmentCorrection_AB").substr(0, 2), "0.");
  EXPECT_NE(Result("CheckAlignment", "600DPI_AlignmentCorrection_AB").find("\t(<=0.50) OK"), std::string::npos);
  EXPECT_NE(Result("CheckAlignment", "1200DPI_AlignmentCorrection_AB").find("\t(<=1.00) OK"), std::string::npos);
  EXPECT_EQ(Result("CheckAlignment", "600DPI_LimitAlignment"), "0.5");
  EXPECT_EQ(Result("CheckAlignment", "1200DPI_LimitAlignment"), "1");
  EXPECT_EQ(Result("CheckAlignment", "1200DPI_LimitStitching"), "2");
  // Entries carry their resolution in front; the bare name is not written.
  EXPECT_EQ(Result("CheckAlignment", "StitchingCorrection_AB"), "<none>");

  AlignmentRecord record;
  task->m_ptrResultDb = &record;
  task->OnTaskEnd();
  EXPECT_NEAR(record.Get(101, 1), 0.3, 0.1);
  EXPECT_NEAR(record.Get(101, 2), 0.3, 0.1);
  EXPECT_NEAR(record.Get(28, 2), 0.3, 0.1);
  EXPECT_NEAR(record.Get(105, 1), 0.0, 0.1);
  // The record is declared after the task and so is destroyed before it; the task must not keep
  // the pointer.
  task->m_ptrResultDb = nullptr;
}

TEST_F(AlignmentFlowTest, LimitDpiDoublesTheLimitsAt1200) {
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(0, 0.8), Strip(0, 0.0), Strip(0, 0.0)}, 600));
  // The same 0.8 is over the limit of 0.5 at 600 dpi and under the doubled 1.0 at 1200 dpi.
  EXPECT_EQ(Check({600}, 600)->DoTaskUnsafe(), Code(900));
  EXPECT_EQ(Check({1200}, 600)->DoTaskUnsafe(), 0);
}

TEST_F(AlignmentFlowTest, WithoutAListTheLimitsHoldAtTheMeasuredResolution) {
  // The scanner stands at 300 dpi; the pass measures at 1200 dpi, its last
  // DPI mode, so limits given for 600 dpi are doubled, not halved.
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(0, 0.8), Strip(0, 0.0), Strip(0, 0.0)}, 1200));
  ASSERT_EQ(m_s.WriteDpiMode(300), 0);
  auto task = Check({}, 600);
  EXPECT_EQ(task->DoTaskUnsafe(), 0) << TaskLog();
  // 0.5 * 1200 / 600 = 1.0; scaled by the selected 300 dpi it would be 0.25, and the 0.8 would
  // fail.
  EXPECT_EQ(task->Record(0)->m_dLimitAlignment, 1.0);
}

TEST_F(AlignmentFlowTest, WithoutLimitDpiEveryResolutionTakesTheConfiguredLimits) {
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(0, 0.3), Strip(0, 0.0), Strip(0, 0.0)}, 600));
  auto task = Check({600, 1200}, -1);
  ASSERT_EQ(task->DoTaskUnsafe(), 0) << TaskLog();
  // Record 2 is the 1200 dpi one; with a limit DPI of 600 it would hold 1.0 and 2.0.
  EXPECT_EQ(task->Record(2)->m_dLimitAlignment, 0.5);
  EXPECT_EQ(task->Record(2)->m_dLimitStitching, 1.0);
}

TEST_F(AlignmentFlowTest, ListValueThatIsNoModeFailsBeforeScanning) {
  auto task = Check({600, 700});
  EXPECT_EQ(task->DoTaskUnsafe(), Code(119));
  const std::string log = TaskLog();
  EXPECT_NE(log.find("resolution 700"), std::string::npos) << log;
  EXPECT_EQ(log.find("CTaskAlignment::Setup"), std::string::npos);
}

TEST_F(AlignmentFlowTest, SemiLiveLinesTakeBuffer233sPairs) {
  uint8_t pairs[14] = {};
  // Each pair differs, so a wrong index shows: (1, -2), (2, -3), (3, -4) and so on, negative
  // values in two's complement.
  for (int i = 0; i < 7; ++i) {
    pairs[2 * i] = static_cast<uint8_t>(i + 1);
    pairs[2 * i + 1] = static_cast<uint8_t>(-(i + 2));
  }
  ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), pairs, 1, 233, 0, sizeof pairs), 0);
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(0, 0.0), Strip(0, 0.3), Strip(0, 0.0)}, 1200));
  auto task = Check();
  ASSERT_EQ(task->DoTaskUnsafe(), 0) << TaskLog();
  task->SaveResultSpecial();
  const AlignmentData& d = *task->Current();
  char want[32];
  // Join BC has index 1: the second byte of pair 1, -3, is added to the stitching.
  std::snprintf(want, sizeof want, "%.2f", d.m_vecStitching[1] - 3);
  EXPECT_EQ(Result("CheckAlignment", "1200DPI_StitchingWithoutSemiLiveCorrection_BC"), want);
  // The alignment of a join takes the difference of two first bytes: minus pair 1's 2, plus pair
  // 2's 3.
  std::snprintf(want, sizeof want, "%.2f", d.m_vecAlignment[1] - 2 + 3);
  EXPECT_EQ(Result("CheckAlignment", "1200DPI_AlignmentWithoutSemiLiveCorrection_BC"), want);
}

TEST_F(AlignmentFlowTest, FailedTaskSavesItsScans) {
  ASSERT_NO_FATAL_FAILURE(WriteScans({Strip(0, 0.8), Strip(0, 0.0), Strip(0, 0.0)}, 1200));
  auto task = Check();
  task->m_bSaveScans = false;
  task->m_bSaveScansOnError = true;
  // DoTaskUnsafe is called directly, so the test stores the result itself for PostTask to find the
  // failure.
  task->m_Result = task->DoTaskUnsafe();
  ASSERT_EQ(task->m_Result, Code(900));
  EXPECT_EQ(task->PostTask(), 0);
  EXPECT_TRUE(fs::exists(m_root.sub("result") + "/StitchArea_AB.tif"));
  // CD was within its limits and is saved as well: a failed task keeps the pictures of good areas
  // too.
  EXPECT_TRUE(fs::exists(m_root.sub("result") + "/StitchArea_CD.tif"));
}

}  // namespace
}  // namespace qln::worker
