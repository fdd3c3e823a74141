// The calibration sheet bar code task on pictures drawn from the emulator's
// label: the decoding, the tries and their pictures, the result codes, the
// references and the result lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "BarCodePictures.h"
#include "Sharedstate/Logger.h"
#include "colourstitchlens/ColourSpaces.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "tasks/TaskReadBarCode.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
namespace optics = qlnemu::optics;
using barcodetest::LabelPicture;

// Expected results are written as entries of the error table; this turns one into the int that
// ParseBarCode and DoTask return. Success is compared with a plain 0 and does not go through here.
int Code(int entry) { return static_cast<int>(ToQlnResult(entry)); }

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty text, so a
// missing log shows up as a failed find in the test.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

optics::SheetLabel Version8() {
  optics::SheetLabel l;
  l.version = 8;
  l.white = {94.5, 0.25, 2.5};
  l.black = {17.0, 0.5, 1.0};
  l.flags = 0x10;
  l.sheetIdSeconds = 0x2F4A1C3Bu;
  l.sheetIdNumber = 417;
  l.kind = 2;
  l.it8Name = "k31466xx.it8";
  return l;
}

// Each test gets a folder, scanner and task of its own. The tests fill the task's public members
// directly and mostly call ParseBarCode on a drawn picture, so no scan is needed.
class ReadBarCodeTest : public testing::Test {
 protected:
  // The fixed noise seed keeps the noisy tries the same from run to run. The log goes into the
  // temporary folder at level 3, because many tests prove their point by searching it.
  void SetUp() override {
    m_log = m_root.path() + "/barcode.log";
    m_task = std::make_unique<CTaskReadBarCode>(&m_scanner);
    m_task->SetLogFile(m_log, 3);
    m_task->m_strSection = "ReadBarCode";
    m_task->SetResultFolder(m_root.path() + "/result");
    m_task->m_bScannerKindGiven = true;
    m_task->m_uNoiseSeed = 7;
  }
  // The logger is shared by the whole process, so it must let go of this test's path before m_root
  // is destroyed.
  void TearDown() override { CLogger::TheLog().SetFilename(""); }

  // Flushing first matters: the file is read while the logger still has it in use, and buffered
  // lines would otherwise be missed.
  std::string Log() const {
    CLogger::TheLog().Flush();
    return ReadText(m_log);
  }
  // Looks only in the folder set by SetUp; a test that gives the task another result folder has to
  // check its paths itself.
  bool InResults(const std::string& name) const { return fs::exists(m_root.path() + "/result/" + name); }
  // Draws straight into the task's picture, replacing what an earlier parse left there, so one
  // test can parse several times. Here the caller must make the markers flag fit the cells.
  int Parse(const LabelPicture& at, const optics::LabelCells& cells, bool markers = false) {
    barcodetest::DrawLabel(m_task->m_Picture, at, cells, markers);
    return m_task->ParseBarCode();
  }
  // Takes the markers flag from the label itself, so cells and picture cannot disagree about it.
  int Parse(const LabelPicture& at, const optics::SheetLabel& label) {
    return Parse(at, barcodetest::CellsOf(label), label.sizeMarkers);
  }

  // Members are destroyed in reverse order: the task goes first, then the scanner whose address it
  // was given, and the folder last.
  plat::testing::TempRoot m_root;
  std::string m_log;
  CScanner m_scanner;
  std::unique_ptr<CTaskReadBarCode> m_task;
};

// ---------------------------------------------------------------------------
// Decoding.

struct DecodeCase {
  // Also becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  optics::SheetLabel label;
  // The IT8 name cells written over the label's, when given.
  const char* nameCells;
  // The full file name expected from GetIt8Name, with its extension; empty when the label carries
  // no name.
  const char* it8;
  // Expected m_iSheetKind: the label's kind from version 8 on, 0 for the older versions listed
  // here.
  int32_t partNumber;
};

// Without this, GoogleTest would print the raw bytes of the struct when a case fails.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// All other fields stay those of Version8, including kind 2. That is why the version 7 case proves
// something: its label is built with a part number, yet 0 must come out.
optics::SheetLabel With(int version, uint16_t flags, const char* it8) {
  optics::SheetLabel l = Version8();
  l.version = version;
  l.flags = flags;
  l.it8Name = it8;
  return l;
}

class DecodeTest : public ReadBarCodeTest, public testing::WithParamInterface<std::tuple<DecodeCase, int>> {};

TEST_P(DecodeTest, DecodesTheLabelAtBothResolutions) {
  const auto& [c, resolution] = GetParam();
  optics::LabelCells cells = barcodetest::CellsOf(c.label);
  // The eight characters go into items 22 to 29 as they are, past the label writer's own handling
  // of names, so nameCells must hold at least eight. The "x" given to With in these cases is
  // overwritten.
  if (c.nameCells != nullptr)
    for (int i = 0; i < 8; ++i)
      barcodetest::SetLabelItem(cells, 22 + i, 0, static_cast<unsigned char>(c.nameCells[i]));
  LabelPicture at;
  at.resolution = resolution;
  // With the name required, an unread name would end in entry 856 and not pass quietly. The
  // version 3 label without a name must succeed even so.
  m_task->m_bIt8NameRequired = true;
  ASSERT_EQ(Parse(at, cells), 0) << Log();
  const CSheetBarCode& b = m_task->m_BarCode;
  EXPECT_EQ(b.m_iVersion, c.label.version);
  // A tolerance of 1/256, about 0.004, leaves room for the step in which the label stores Lab
  // values.
  EXPECT_NEAR(b.m_dWhiteLab[0], c.label.white.L, 1.0 / 256);
  EXPECT_NEAR(b.m_dBlackLab[2], c.label.black.b, 1.0 / 256);
  EXPECT_EQ(m_task->GetIt8Name(), c.it8);
  EXPECT_EQ(b.m_iSheetKind, c.partNumber);
  // A return of 0 is not enough, since a later try could have rescued the label. These undamaged
  // pictures have to decode at the first try.
  EXPECT_NE(Log().find("ReadAndParseBarCode try 0: succeeded"), std::string::npos);
}

// Seven labels at two resolutions give 14 tests. In version 1 the number in item 9 selects the
// name: 13 gives k31207xx.it8. For the written cells, "abcdefg." gives abcdefg.it8 and "ab cdefg"
// stops at the blank and gives ab.it8.
INSTANTIATE_TEST_SUITE_P(
    Labels, DecodeTest,
    testing::Combine(
        testing::Values(DecodeCase{"Version1Item9Is13", With(1, 13, ""), nullptr, "k31207xx.it8", 0},
                        DecodeCase{"Version1Item9Is18", With(1, 18, ""), nullptr, "k31384xx.it8", 0},
                        DecodeCase{"Version1Item9Is40", With(1, 40, ""), nullptr, "k31466xx.it8", 0},
                        // Flag bit 0 and a blank first character: no name, and no name needed.
                        DecodeCase{"Version3WithoutName", With(3, 0x01, ""), nullptr, "", 0},
                        DecodeCase{"EighthCharacterPoint", With(8, 0x10, "x"), "abcdefg.", "abcdefg.it8", 2},
                        DecodeCase{"BlankEndsTheName", With(8, 0x10, "x"), "ab cdefg", "ab.it8", 2},
                        DecodeCase{"Version7HasNoPartNumber", With(7, 0x10, "k31466xx.it8"), nullptr,
                                   "k31466xx.it8", 0}),
        testing::Values(200, 300)),
    [](const testing::TestParamInfo<std::tuple<DecodeCase, int>>& info) {
      // Gives names such as Version1Item9Is13_200dpi; the resolution has to be in them because
      // each case name occurs twice.
      return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param)) + "dpi";
    });

TEST_F(ReadBarCodeTest, UniqueCodeTextIsTheUnsignedNumberAndTheSerial) {
  optics::SheetLabel label = Version8();
  // Above 2147483647, the largest signed 32-bit number. Printed as signed it would read
  // -1294967296, so this value tells the two formats apart.
  label.sheetIdSeconds = 3000000000u;
  label.sheetIdNumber = 42;
  ASSERT_EQ(Parse(LabelPicture{}, label), 0) << Log();
  m_task->ComputeReferenceRgb();
  EXPECT_EQ(m_task->GetUniqueCodeText(), "3000000000-42");
}

// ---------------------------------------------------------------------------
// The tries.

TEST_F(ReadBarCodeTest, AFailedFirstTryIsFollowedByTheBinarizedOne) {
  LabelPicture at;
  barcodetest::DrawLabel(m_task->m_Picture, at, barcodetest::CellsOf(Version8()), false);
  // A light scratch one pixel wide down the middle of the label: the frame
  // lines cannot be followed across it until a try fills it.
  CPicture& p = m_task->m_Picture;
  // The label is 2.4 inches wide, so 1.2 inches from its left edge is the middle.
  const int column = static_cast<int>((at.left + 1.2) * at.resolution);
  // One byte per pixel, row after row. The row offset is computed in 64 bits so that a large
  // picture cannot overflow an int.
  for (int y = 0; y < p.m_iHeight; ++y)
    p.m_Buffer[static_cast<int64_t>(y) * p.m_iWidth + column] = barcodetest::kPaper;
  ASSERT_EQ(m_task->ParseBarCode(), 0) << Log();
  const std::string log = Log();
  // Both lines must be there before their positions are compared; npos is the largest value and
  // would make the order check meaningless.
  const auto failed = log.find("ReadAndParseBarCode try 0: failed");
  const auto succeeded = log.find("ReadAndParseBarCode try 1: succeeded");
  ASSERT_NE(failed, std::string::npos) << log;
  ASSERT_NE(succeeded, std::string::npos) << log;
  EXPECT_LT(failed, succeeded);
  // The picture of try 0 has no number in its name, those of later tries do. The try that
  // succeeded leaves neither a failed nor a plain picture here.
  EXPECT_TRUE(InResults("BarCodeScan_Failed.tif"));
  EXPECT_FALSE(InResults("BarCodeScan1_Failed.tif"));
  EXPECT_FALSE(InResults("BarCodeScan1.tif"));
  EXPECT_EQ(m_task->GetIt8Name(), "k31466xx.it8");
}

TEST_F(ReadBarCodeTest, EveryFailedTryLeavesItsPicture) {
  optics::LabelCells cells = barcodetest::CellsOf(Version8());
  // The damage is in the cells themselves, not in the print quality, so no treatment of the
  // picture can mend it and every try fails alike.
  barcodetest::DamageLabelItem(cells, 3);
  EXPECT_EQ(Parse(LabelPicture{}, cells), Code(853));
  EXPECT_TRUE(InResults("BarCodeScan_Failed.tif"));
  for (int t = 1; t < CTaskReadBarCode::kTries; ++t)
    EXPECT_TRUE(InResults("BarCodeScan" + std::to_string(t) + "_Failed.tif")) << t;
  EXPECT_NE(Log().find("ReadAndParseBarCode try 6: failed"), std::string::npos);
  // After the tries the task holds the scan, not the last try's noise.
  CPicture scan;
  // Drawn again from the same cells as a reference, since the tries work on the task's own
  // picture.
  barcodetest::DrawLabel(scan, LabelPicture{}, cells, false);
  // The sizes must agree first, because the memcmp below reads that many bytes from both buffers.
  ASSERT_EQ(m_task->m_Picture.m_iReceived, scan.m_iReceived);
  EXPECT_EQ(std::memcmp(m_task->m_Picture.m_Buffer, scan.m_Buffer, static_cast<std::size_t>(scan.m_iReceived)), 0);
}

TEST_F(ReadBarCodeTest, SaveScansMarksThePicturesOfEveryTry) {
  optics::LabelCells cells = barcodetest::CellsOf(Version8());
  barcodetest::DamageLabelItem(cells, 6);
  // Adds "_Marked" to the names of the failed tries' pictures. The marked file takes the place of
  // the unmarked one, as the check on try 3 shows.
  m_task->m_bSaveScans = true;
  EXPECT_EQ(Parse(LabelPicture{}, cells), Code(854));
  EXPECT_TRUE(InResults("BarCodeScan_Marked_Failed.tif"));
  EXPECT_TRUE(InResults("BarCodeScan3_Marked_Failed.tif"));
  EXPECT_FALSE(InResults("BarCodeScan3_Failed.tif"));
  // A marked picture holds the sampling windows' outlines.
  CPicture marked;
  ASSERT_EQ(marked.ReadTiff((m_root.path() + "/result/BarCodeScan_Marked_Failed.tif").c_str()), 0);
  // Pure black pixels stand for the outlines. A label has 20 rows of 40 cells, 800 in all, so the
  // bound of 800 asks for more than one black pixel per cell on average.
  int black = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(marked.m_iWidth) * marked.m_iHeight; ++i)
    black += marked.m_Buffer[i] == 0 ? 1 : 0;
  EXPECT_GT(black, 800);
}

TEST_F(ReadBarCodeTest, ALabelFurtherRightIsFoundInQuarterInchSteps) {
  LabelPicture at;
  // At 200 dpi the label starts at column 200 and its 480 columns end at 679. The search windows
  // are 100 columns wide and move by 50, a quarter inch, so 150 to 250 comes before 200 to 300.
  // The width of 3.65 leaves a quarter inch of paper to the right.
  at.left = 1.0;
  at.width = 3.65;
  ASSERT_EQ(Parse(at, Version8()), 0) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("Columns: 150 to 250"), std::string::npos);
  EXPECT_NE(log.find("Columns: 200 to 300"), std::string::npos);
  EXPECT_EQ(m_task->m_Corners[0], 200);
  EXPECT_EQ(m_task->m_Corners[2], 200 + 479);
}

// The parameters are whether the label has size markers, and the resolution.
class MarkerTest : public ReadBarCodeTest, public testing::WithParamInterface<std::tuple<bool, int>> {};

// Each sampling window lies inside its cell: its mean is the pure ink or
// paper, and it is dark exactly where the label has a dark cell.
TEST_P(MarkerTest, SamplesTheCellCentres) {
  const auto [markers, resolution] = GetParam();
  optics::SheetLabel label = Version8();
  label.sizeMarkers = markers;
  LabelPicture at;
  at.resolution = resolution;
  ASSERT_EQ(Parse(at, label), 0) << Log();
  const std::string log = Log();
  // The search is case sensitive, so "Using" is not found inside "NOT using". With markers, the
  // second check also rules out that another attempt fell back to working without them.
  EXPECT_NE(log.find(markers ? "Using size markers" : "NOT using size markers"), std::string::npos);
  if (markers)
    EXPECT_EQ(log.find("NOT using size markers"), std::string::npos);
  const optics::LabelCells truth = barcodetest::CellsOf(label);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 40; ++c) {
      // The cells are taken from the label and not from the decoder, so the decoder's sampling is
      // compared with an independent source.
      const bool dark = truth[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      EXPECT_EQ(m_task->m_BarCode.m_iCell[r][c], dark ? barcodetest::kInk : barcodetest::kPaper) << r << "," << c;
    }
  if (markers) {
    ASSERT_EQ(m_task->m_LeftMarkers.size(), 21u);
    // A cell is 0.06 inch: 12 pixels at 200 dpi and 18 at 300. Both divide evenly, so marker r
    // must lie exactly r cells below the top corner; at 200 dpi marker 18 is 216 pixels down. The
    // loop compares the first 19 of the 21 entries.
    const int cell = resolution * 6 / 100;
    for (int r = 0; r < 19; ++r)
      EXPECT_EQ(m_task->m_LeftMarkers[static_cast<std::size_t>(r)], m_task->m_Corners[1] + r * cell) << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Markers, MarkerTest, testing::Combine(testing::Bool(), testing::Values(200, 300)));

// ---------------------------------------------------------------------------
// Result codes.

struct ResultCase {
  const char* name;
  int damagedItem;  // -1: none
  // Whether a label without a readable IT8 name counts as a failure; copied to m_bIt8NameRequired.
  bool required;
  int expected;  // table entry, 0 for success
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class ResultTest : public ReadBarCodeTest, public testing::WithParamInterface<ResultCase> {};

// Damages one item of a good label. Item 22 is the first character of the name: its loss is
// forgiven unless the name is required, while the other items listed fail even though it is not.
TEST_P(ResultTest, DamagedItemsGiveTheirResult) {
  const ResultCase& c = GetParam();
  optics::LabelCells cells = barcodetest::CellsOf(Version8());
  if (c.damagedItem >= 0)
    barcodetest::DamageLabelItem(cells, c.damagedItem);
  m_task->m_bIt8NameRequired = c.required;
  EXPECT_EQ(Parse(LabelPicture{}, cells), c.expected == 0 ? 0 : Code(c.expected)) << Log();
  // Success without a readable name must leave the name empty, not partly filled.
  if (c.expected == 0)
    EXPECT_EQ(m_task->GetIt8Name(), "");
}

// Flags and unique code share entry 857, so the result alone does not tell which of the two was
// unreadable.
INSTANTIATE_TEST_SUITE_P(Items, ResultTest,
                         testing::Values(ResultCase{"OnlyTheNameFails", 22, false, 0},
                                         ResultCase{"OnlyTheRequiredNameFails", 22, true, 856},
                                         ResultCase{"WhiteLab", 4, false, 853},
                                         ResultCase{"BlackLab", 8, false, 854},
                                         ResultCase{"Version", 2, false, 855},
                                         ResultCase{"Flags", 9, false, 857},
                                         ResultCase{"UniqueCode", 11, false, 857}),
                         [](const testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

// The IT8 name becomes a file name under "IT8/": one that climbs out of the
// folder is taken as a name that was not read.
TEST_F(ReadBarCodeTest, AClimbingNameIsNoName) {
  optics::LabelCells cells = barcodetest::CellsOf(Version8());
  // "../../xx" is exactly eight characters and fills items 22 to 29. The items are intact, so only
  // the content of the name can cause its refusal.
  for (int i = 0; i < 8; ++i)
    barcodetest::SetLabelItem(cells, 22 + i, 0, static_cast<unsigned char>("../../xx"[i]));
  EXPECT_EQ(Parse(LabelPicture{}, cells), 0);
  EXPECT_EQ(m_task->GetIt8Name(), "");
  // The same cells are parsed again on the same task: what was forgiven as an optional name is now
  // error 856, and the refused name still must not be handed out.
  m_task->m_bIt8NameRequired = true;
  EXPECT_EQ(Parse(LabelPicture{}, cells), Code(856));
  EXPECT_EQ(m_task->GetIt8Name(), "");
}

TEST(IsPlainIt8FileName, RefusesSeparatorsAndDots) {
  EXPECT_TRUE(IsPlainIt8FileName("k31466xx.it8"));
  // Besides separators and leading dots, a blank, a control character (0x7f) and a byte above
  // ASCII (0xe9) are refused. Where char is signed, 0xe9 is negative, so a range check has to cope
  // with that too.
  for (const char* bad : {"", ".", "..", "../x.it8", "a/b.it8", "a\\b.it8", "a b.it8", "\x7f.it8", "\xe9.it8"})
    EXPECT_FALSE(IsPlainIt8FileName(bad)) << bad;
}

// Frame cases on pictures whose last search window lies on the label (the
// picture ends 5 pixels right of it), so that the window's error is the result.
class FrameTest : public ReadBarCodeTest {
 protected:
  // Must equal the default resolution of LabelPicture, which these tests leave unchanged: Narrow
  // and CutFrame use it to turn inches into pixels.
  static constexpr int kRes = 200;
  // With left at 0.25 the label ends at 2.65 inches, column 530, and the picture at column 535.
  void Narrow(LabelPicture& at) { at.width = at.left + 2.4 + 5.0 / kRes; }
  // Light gaps, four pixels wide (no try fills them), every 0.6 inch
  // through the frame rows.
  void CutFrame(int firstRow) {
    // Paints into the finished picture, so it has to be called after DrawLabel, which would draw
    // over the gaps.
    CPicture& p = m_task->m_Picture;
    // A frame is two cell rows thick. With cells of 0.06 inch, row 18 starts 1.33 inches down, at
    // about pixel row 266, and about 24 pixel rows are cut.
    const int top = static_cast<int>((0.25 + firstRow * optics::kLabelCellInch) * kRes);
    const int rows = static_cast<int>(2 * optics::kLabelCellInch * kRes);
    for (double x = 0.25 + 0.6; x < 0.25 + 2.4; x += 0.6)
      for (int y = top; y < top + rows; ++y)
        for (int k = 0; k < 4; ++k)
          p.m_Buffer[static_cast<int64_t>(y) * p.m_iWidth + static_cast<int>(x * kRes) + k] = barcodetest::kPaper;
  }
};

TEST_F(FrameTest, ATopFrameThatCannotBeFollowedGives859) {
  LabelPicture at;
  Narrow(at);
  barcodetest::DrawLabel(m_task->m_Picture, at, barcodetest::CellsOf(Version8()), false);
  // Rows 0 and 1 are the top frame; the bottom one stays whole, so the error can only come from
  // the top.
  CutFrame(0);
  EXPECT_EQ(m_task->ParseBarCode(), Code(859));
}

TEST_F(FrameTest, ABottomFrameThatCannotBeFollowedGives858) {
  LabelPicture at;
  Narrow(at);
  barcodetest::DrawLabel(m_task->m_Picture, at, barcodetest::CellsOf(Version8()), false);
  // Rows 18 and 19 are the last two of the label's 20. The top frame is intact, so the search gets
  // as far as the bottom one.
  CutFrame(18);
  EXPECT_EQ(m_task->ParseBarCode(), Code(858));
}

TEST_F(FrameTest, FramesLessThanHalfAnInchApartGive937) {
  LabelPicture at;
  Narrow(at);
  CPicture& p = m_task->m_Picture;
  barcodetest::PaperPicture(p, at);
  // Two solid bars stand in for the frames. From 0.25 to 0.59 inch they cover 68 pixel rows at 200
  // dpi, which puts the outer rows 67 apart; half an inch would be 100.
  barcodetest::Darken(p, 0.25, 0.25, 2.65, 0.37);
  barcodetest::Darken(p, 0.25, 0.47, 2.65, 0.59);
  EXPECT_EQ(m_task->ParseBarCode(), Code(937));
  EXPECT_NE(Log().find("Distance between lines: 67"), std::string::npos) << Log();
}

TEST_F(ReadBarCodeTest, PicturesWithoutALabelFailEveryTry) {
  LabelPicture at;
  barcodetest::PaperPicture(m_task->m_Picture, at);
  EXPECT_EQ(m_task->ParseBarCode(), Code(859));
  // A picture without any pixels must give the same result as blank paper.
  m_task->m_Picture.Free();
  EXPECT_EQ(m_task->ParseBarCode(), Code(859));
}

// ---------------------------------------------------------------------------
// The whole task on a picture file, with the sheet check.

struct SheetCase {
  const char* name;
  int version;
  int part;
  // Part names separated by blanks; an empty text means an empty list.
  const char* allowed;
  // Entry of the error table, or 0 when the sheet is accepted.
  int expected;
  // Item 13 with no dark cell: a part number of 0 (the label writer prints 0 as 1).
  bool blankPart = false;
};

void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

class SheetCheckTest : public ReadBarCodeTest, public testing::WithParamInterface<SheetCase> {};

// Runs the task from a TIFF file, so that loading, decoding and the sheet check are passed through
// together.
TEST_P(SheetCheckTest, ChecksThePartNumberAgainstTheAllowedSheets) {
  const SheetCase& c = GetParam();
  optics::SheetLabel label = Version8();
  label.version = c.version;
  label.kind = c.part;
  const std::string input = m_root.path() + "/input";
  fs::create_directories(input);
  optics::LabelCells cells = barcodetest::CellsOf(label);
  // Clears the left 20 cells of row 13 after the label is made, because the writer itself cannot
  // produce a 0 there.
  if (c.blankPart)
    for (std::size_t k = 0; k < 20; ++k)
      cells[13][k] = false;
  CPicture picture;
  barcodetest::DrawLabel(picture, LabelPicture{}, cells, false);
  // The task looks for the scan under this name in the folder given to SetLoadScansPath, so the
  // two must agree.
  ASSERT_EQ(picture.WriteTiff((input + "/BarCodeScan.tif").c_str()), 0);
  m_task->SetLoadScansPath(input);
  // Splits at blanks: "nosuch 8131t586" becomes two entries, of which only the second matches part
  // 7. An empty text adds none.
  std::istringstream words(c.allowed);
  for (std::string w; words >> w;)
    m_task->m_Settings.AllowedSheets.push_back(w);
  EXPECT_EQ(m_task->DoTaskUnsafe(), c.expected == 0 ? 0 : Code(c.expected)) << Log();
  // The check must leave its line in the log even when it lets the sheet pass.
  EXPECT_NE(Log().find("CTaskInitializeScanner::CheckSheetAllowed"), std::string::npos);
  if (c.blankPart)
    EXPECT_EQ(m_task->m_BarCode.m_iSheetKind, 0);
  // -1 shows that no reference was computed: a refused sheet must not leave values that could be
  // used later.
  if (c.expected != 0) {
    double white[3];
    m_task->GetWhiteRgb(white);
    EXPECT_EQ(white[0], -1.0) << "no references of a refused sheet";
  }
}

// Part number 0 passes even a list without a match. The version 7 label is accepted for the same
// reason: its kind is 7, but below version 8 the part number reads as 0.
INSTANTIATE_TEST_SUITE_P(Sheets, SheetCheckTest,
                         testing::Values(SheetCase{"UnknownEntryNeverMatches", 8, 7, "NOSUCHPART", 1197},
                                         SheetCase{"KnownEntryMatches", 8, 7, "nosuch 8131t586", 0},
                                         SheetCase{"EmptyListPasses", 8, 7, "", 0},
                                         SheetCase{"PartNumberZeroPasses", 8, 0, "NOSUCHPART", 0, true},
                                         SheetCase{"NoPartNumberBeforeVersion8", 7, 7, "NOSUCHPART", 0}),
                         [](const testing::TestParamInfo<SheetCase>& info) { return info.param.name; });

// The task's pictures go into the folder the runner names; nothing lands
// beside it.
TEST_F(ReadBarCodeTest, PicturesOfAFailedRunStayInTheResultFolder) {
  const std::string input = m_root.path() + "/input";
  fs::create_directories(input);
  CPicture picture;
  barcodetest::PaperPicture(picture, LabelPicture{});
  ASSERT_EQ(picture.WriteTiff((input + "/BarCodeScan.tif").c_str()), 0);
  // A parent folder used by nothing else, apart from the input, so that counting its entries shows
  // whatever the run puts beside its own folder.
  const std::string unit = m_root.path() + "/unit";
  fs::create_directories(unit);
  // The folder does not exist yet; the run has to make it.
  m_task->m_strResultFolder = unit + "/20261229_120000_TaskReadBarCode";
  m_task->SetLoadScansPath(input);
  m_task->m_bCheckOriginal = false;
  m_task->m_bSaveScansOnError = true;
  EXPECT_EQ(m_task->DoTask(), Code(859));
  // The scan itself is kept along with the picture of the last try, number 6.
  EXPECT_TRUE(fs::exists(unit + "/20261229_120000_TaskReadBarCode/BarCodeScan.tif"));
  EXPECT_TRUE(fs::exists(unit + "/20261229_120000_TaskReadBarCode/BarCodeScan6_Failed.tif"));
  // Exactly one entry, and that a directory: a stray file next to the result folder would fail
  // both checks.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(unit)) {
    ++entries;
    EXPECT_TRUE(e.is_directory()) << e.path();
  }
  EXPECT_EQ(entries, 1);
}

// ---------------------------------------------------------------------------
// References.

struct ReferenceCase {
  const char* name;
  int version;
  double blackOffset[3];
  double whiteOffset[3];
  double blackLab[3];
  double whiteLab[3];
  // Concerns the black offsets only; the white ones are expected to apply in every version.
  bool offsetsApply;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class ReferenceTest : public ReadBarCodeTest, public testing::WithParamInterface<ReferenceCase> {};

// Fills the bar code by hand and skips the parsing, so that only the reference computation is
// tested.
TEST_P(ReferenceTest, OffsetsApplyBelowTheVersionAndAreLimited) {
  const ReferenceCase& c = GetParam();
  CSheetBarCode& b = m_task->m_BarCode;
  b.m_iVersion = c.version;
  std::copy(c.blackLab, c.blackLab + 3, b.m_dBlackLab);
  std::copy(c.whiteLab, c.whiteLab + 3, b.m_dWhiteLab);
  ReadBarCodeParameters& s = m_task->m_Settings;
  s.BlackOffset_R = c.blackOffset[0];
  s.BlackOffset_G = c.blackOffset[1];
  s.BlackOffset_B = c.blackOffset[2];
  s.WhiteOffset_R = c.whiteOffset[0];
  s.WhiteOffset_G = c.whiteOffset[1];
  s.WhiteOffset_B = c.whiteOffset[2];
  m_task->ComputeReferenceRgb();
  double black[3], white[3];
  // The expected values come from the same conversion the task is compared against, so this test
  // is about offsets and limits, not about LabToRgb itself.
  LabToRgb(c.blackLab, black, 255.0, 0, false);
  LabToRgb(c.whiteLab, white, 255.0, 0, false);
  double gotBlack[3], gotWhite[3];
  m_task->GetBlackRgb(gotBlack);
  m_task->GetWhiteRgb(gotWhite);
  for (int i = 0; i < 3; ++i) {
    const double expectedBlack = c.offsetsApply ? std::clamp(black[i] + c.blackOffset[i], 0.0, 255.0) : black[i];
    EXPECT_DOUBLE_EQ(gotBlack[i], expectedBlack) << i;
    EXPECT_DOUBLE_EQ(gotWhite[i], std::clamp(white[i] + c.whiteOffset[i], 0.0, 255.0)) << i;
  }
  const std::string log = Log();
  if (c.offsetsApply)
    EXPECT_NE(log.find("Offsets RGB(Black) = "), std::string::npos);
  else
    EXPECT_NE(log.find("Offsets RGB(Black) disabled, bar code version 9 >= 9"), std::string::npos) << log;
}

// In the limiting case an offset of -200 takes black red to 0, +100 takes white red to 255, and
// -300 takes white blue to 0, since no channel exceeds 255.
INSTANTIATE_TEST_SUITE_P(
    Offsets, ReferenceTest,
    testing::Values(
        ReferenceCase{"Version8GetsBlackOffsets", 8, {3, -2, 1}, {0, 0, 0}, {17, 0.5, 1}, {94.5, 0.25, 2.5}, true},
        ReferenceCase{"Version9GetsNone", 9, {3, -2, 1}, {0, 0, 0}, {17, 0.5, 1}, {94.5, 0.25, 2.5}, false},
        ReferenceCase{"LimitedAt255AndAt0", 8, {-200, 0, 0}, {100, 0, -300}, {17, 0.5, 1}, {94.5, 0.25, 2.5}, true},
        ReferenceCase{"ZeroOffsetsLeaveTheValues", 8, {0, 0, 0}, {0, 0, 0}, {17, 0.5, 1}, {94.5, 0.25, 2.5}, true}),
    [](const testing::TestParamInfo<ReferenceCase>& info) { return info.param.name; });

TEST_F(ReadBarCodeTest, BlackLabOfTheSettingsReplacesTheLabels) {
  CSheetBarCode& b = m_task->m_BarCode;
  b.m_iVersion = 8;
  const double lab[3] = {17, 0.5, 1};
  std::copy(lab, lab + 3, b.m_dBlackLab);
  ASSERT_TRUE(ParseLabTriple("20.5 0.3 -1.2", m_task->m_Settings.BlackLab));
  // The values alone do not replace anything in this test's terms; the flag says that the settings
  // hold a black Lab.
  m_task->m_Settings.BlackLabGiven = true;
  m_task->ComputeReferenceRgb();
  EXPECT_NE(Log().find("Lab(Black) Overwritten from ini file =  20.50   0.30  -1.20"), std::string::npos) << Log();
  const double given[3] = {20.5, 0.3, -1.2};
  double expected[3], got[3];
  LabToRgb(given, expected, 255.0, 0, false);
  m_task->GetBlackRgb(got);
  for (int i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(got[i], expected[i]);
  // The bar code's own value is replaced as well, which is why the result lines later show the
  // given Lab and not the printed one.
  EXPECT_DOUBLE_EQ(b.m_dBlackLab[0], 20.5);
}

struct FixCase {
  const char* name;
  BarCodeScannerKind kind;
  int version;
  double blackLab[3];
  double whiteLab[3];
  // False when the label's own values must be used, with the normal offsets.
  bool fixes;
};

void PrintTo(const FixCase& c, std::ostream* os) { *os << c.name; }

class FixTest : public ReadBarCodeTest, public testing::WithParamInterface<FixCase> {};

TEST_P(FixTest, KnownSheetsGetTheirFixedValues) {
  const FixCase& c = GetParam();
  CSheetBarCode& b = m_task->m_BarCode;
  b.m_iVersion = c.version;
  std::copy(c.blackLab, c.blackLab + 3, b.m_dBlackLab);
  std::copy(c.whiteLab, c.whiteLab + 3, b.m_dWhiteLab);
  m_task->m_ScannerKind = c.kind;
  // The offsets reveal how a fix is applied. Fixed RGB values stand as they are, so 7.1 stays 7.1
  // despite -40. Where the Lab is replaced instead, the offsets still apply: green gains 1.5 and
  // red stops at 0.
  m_task->m_Settings.BlackOffset_R = -40.0;
  m_task->m_Settings.BlackOffset_G = 1.5;
  m_task->m_Settings.BlackOffset_B = 1.5;
  m_task->ComputeReferenceRgb();
  double black[3], white[3];
  m_task->GetBlackRgb(black);
  m_task->GetWhiteRgb(white);
  double labBlack[3], labWhite[3];
  LabToRgb(c.blackLab, labBlack, 255.0, 0, false);
  LabToRgb(c.whiteLab, labWhite, 255.0, 0, false);
  if (!c.fixes) {
    EXPECT_DOUBLE_EQ(black[0], std::max(0.0, labBlack[0] - 40.0));
    EXPECT_DOUBLE_EQ(white[1], labWhite[1]);
    return;
  }
  // Only black is fixed for this kind; white still comes from the label.
  if (c.kind.canonVorbelCis) {
    EXPECT_DOUBLE_EQ(black[0], 7.1);
    EXPECT_DOUBLE_EQ(black[1], 6.6);
    EXPECT_DOUBLE_EQ(black[2], 6.7);
    EXPECT_DOUBLE_EQ(white[1], labWhite[1]);
  } else if (c.kind.merrowOrZendra) {
    // Here both black and white are replaced by fixed RGB values, untouched by the offsets.
    EXPECT_DOUBLE_EQ(black[0], 8.2641);
    EXPECT_DOUBLE_EQ(black[2], 7.0165);
    EXPECT_DOUBLE_EQ(white[0], 215.268);
    EXPECT_DOUBLE_EQ(white[2], 216.3816);
  } else {
    // For the remaining kind the fix swaps the Lab values, and the usual conversion follows.
    const double w[3] = {94.53, 0.18, 0.59};
    const double k[3] = {26.37, 0.31, 0.98};
    double fixedWhite[3], fixedBlack[3];
    LabToRgb(w, fixedWhite, 255.0, 0, false);
    LabToRgb(k, fixedBlack, 255.0, 0, false);
    EXPECT_DOUBLE_EQ(white[0], fixedWhite[0]);
    EXPECT_DOUBLE_EQ(black[0], 0.0) << "no channel below 0";
    EXPECT_DOUBLE_EQ(black[1], fixedBlack[1] + 1.5);
  }
}

// The last two cases repeat the Vorbel Lab values and change one condition each, the version or
// the scanner kind. Matching Lab values alone must therefore not bring on the fix.
INSTANTIATE_TEST_SUITE_P(
    Sheets, FixTest,
    testing::Values(FixCase{"Vorbel", {true, false, 0}, 7, {26.52734375, 0.0898437, 0.9296875},
                            {94.51953125, 0.1796875, 0.5390625}, true},
                    FixCase{"MerrowOrZendra", {false, true, 0}, 7, {30.199218, 0.5, 0.5},
                            {93.5, 2.699218, -4.597656}, true},
                    FixCase{"Drumel", {false, false, 18}, 7, {27.699218, 0.398437, 0.199218},
                            {94.398437, 2.597656, -3.898437}, true},
                    FixCase{"Version8NotFixed", {true, false, 0}, 8, {26.52734375, 0.0898437, 0.9296875},
                            {94.51953125, 0.1796875, 0.5390625}, false},
                    FixCase{"OtherScannerNotFixed", {false, false, 15}, 7, {26.52734375, 0.0898437, 0.9296875},
                            {94.51953125, 0.1796875, 0.5390625}, false}),
    [](const testing::TestParamInfo<FixCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Result lines.

TEST_F(ReadBarCodeTest, ResultLinesInTheirOrderAndFormats) {
  ASSERT_EQ(Parse(LabelPicture{}, Version8()), 0);
  // 2.25 is exact in binary, so printing one decimal rounds the tie to the even digit and gives
  // 2.2, as expected below.
  m_task->m_Settings.BlackOffset_R = 2.25;
  ASSERT_TRUE(ParseLabTriple("20.5 0.3 -1.2", m_task->m_Settings.BlackLab));
  m_task->m_Settings.BlackLabGiven = true;
  m_task->ComputeReferenceRgb();
  const std::string path = m_root.path() + "/result.ini";
  CIni results;
  results.Load(path);
  m_task->SetResultStore(true, &results);
  m_task->SaveResultSpecial();
  // The lines reach the file only here, so this has to come before ReadText.
  results.Save();
  const std::string text = ReadText(path);
  // The store writes "<key> = <value>"; the keys keep their blanks.
  const char* const keys[] = {"Version = 8",
                              "Guid = 793386043-417",
                              "WhiteR  = ",
                              "WhiteG  = ",
                              "WhiteB  = ",
                              "BlackR  = ",
                              "BlackG  = ",
                              "BlackB  = ",
                              "BlackOffsetR  =    2.2",
                              "BlackOffsetG  =    0.0",
                              "BlackOffsetB  =    0.0",
                              "WhiteOffsetR  =    0.0",
                              "WhiteOffsetG  = ",
                              "WhiteOffsetB  = ",
                              "OverwriteBlackLab  = 1",
                              "OverwriteBlackLab_L =   20.5",
                              "OverwriteBlackLab_a =    0.3",
                              "OverwriteBlackLab_b =   -1.2",
                              "OverwriteWhiteLab  = 0",
                              "OverwriteWhiteLab_L =   -1.0",
                              "OverwriteWhiteLab_a =   -1.0",
                              "OverwriteWhiteLab_b =   -1.0",
                              "WhiteLab_L =   94.5",
                              "WhiteLab_a = ",
                              "WhiteLab_b =    2.5",
                              "BlackLab_L =   20.5",
                              "BlackLab_a =    0.3",
                              "BlackLab_b =   -1.2",
                              "IT8 = k31466xx.it8"};
  // Each search starts where the last key was found, which proves the order. It also keeps
  // "BlackLab_L =   20.5" from matching inside the earlier "OverwriteBlackLab_L" line.
  std::size_t at = 0;
  for (const char* key : keys) {
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << "\n" << text;
    at = found;
  }
  char white[16];
  // White depends on the conversion, so its text is formed from the task's value in the same
  // six-wide format, not written out as a constant.
  std::snprintf(white, sizeof white, "%6.1f", m_task->m_WhiteRgb[0]);
  EXPECT_NE(text.find(std::string("WhiteR  = ") + white), std::string::npos) << text;
}

}  // namespace
}  // namespace qln::worker
