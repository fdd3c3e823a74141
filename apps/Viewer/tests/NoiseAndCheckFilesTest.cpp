// The noise file in both forms, its band, runs and marks, and the camera
// adjustment check picture with its view arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "environment/ConHeader.h"
#include "environment/PathHelpers.h"
#include "pictures/Picture.h"
#include "qln_test_root.h"
#include "viewer/CheckPicture.h"
#include "viewer/NoiseFile.h"

using namespace qln::viewer;
namespace fs = std::filesystem;

namespace noisefiletest {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The stream is a temporary, so it is flushed and closed when this statement ends. A caller can
// load the file straight afterwards.
void WriteAll(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// 100 samples of 200, one dip to 150 at 30 and one peak to 240 at 70.
std::vector<uint8_t> DipAndPeak() {
    std::vector<uint8_t> p(100, 200);
    p[30] = 150;
    p[70] = 240;
    return p;
}

// The plane goes into slot 1, where a monochrome measurement keeps its samples; slots 0 and 2 stay
// as constructed. The count has to be taken before the move, since the vector's size cannot be
// relied on afterwards.
NoiseData Mono(std::vector<uint8_t> plane) {
    NoiseData d;
    d.count = static_cast<int>(plane.size());
    d.planes[1] = std::move(plane);
    d.width = kNoiseBinaryWidthSu;
    d.scannerText = "Lab scanner";
    return d;
}

// Builds the text header of a .con file; a test appends the planes directly behind it.
// SetDataPointer comes last because the data pointer marks where the samples begin, and a key
// added later would push them back. EXPECT_TRUE is used since the ASSERT macros only work in
// functions returning void.
std::string ConHeaderText(bool colour, int width, int scannerWidth) {
    CConHeader h;
    h.AddNoiseTestSection();
    h.AddDataPointerLine();
    h.AddColorScanner(colour);
    h.AddWidth(width);
    h.AddScannerWidth(scannerWidth);
    h.AddFirmwareRevision(7);
    h.AddNoiseLimit(5);
    EXPECT_TRUE(h.SetDataPointer());
    return h.Header();
}

}  // namespace noisefiletest
using namespace noisefiletest;

// Covers the layout that the other binary cases build on: 48 bytes of header, the samples, then a
// trailer of 44, so 192 bytes for 100 samples. Reading it back must give the same plane in slot 1,
// the scanner text and the fixed width of 8.5.
TEST(NoiseFile, BinaryMonochromeRoundTripsThroughTheWriter) {
    const NoiseData d = Mono(DipAndPeak());
    const std::vector<uint8_t> bytes = NoiseFileBytes(d);
    ASSERT_EQ(bytes.size(), 48u + 100 + 44);
    EXPECT_EQ(bytes[11], 19);
    int32_t count = 0;
    // The count is copied out of the bytes rather than read through a cast pointer, which avoids
    // alignment and aliasing trouble.
    std::memcpy(&count, &bytes[28], 4);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(std::memcmp(&bytes[4], "QUILLO", 7), 0);
    EXPECT_EQ(bytes[48 + 100 + 17], 0);
    NoiseData back;
    ASSERT_EQ(ParseNoiseFile(bytes, NoiseFileEntry::SetFile, back).status, NoiseLoadStatus::Loaded);
    EXPECT_EQ(back.count, 100);
    EXPECT_FALSE(back.colour);
    EXPECT_EQ(back.planes[1], d.planes[1]);
    EXPECT_EQ(back.scannerText, "Lab scanner");
    EXPECT_DOUBLE_EQ(back.width, 8.5);
}

// The planes lie one after the other, four samples each, so the third must be 21 to 24. The width
// follows from the scanner width at 5088 per unit: 50880 gives 10.0. Because the parsed header
// text is kept unchanged, writing the data again reproduces the input byte for byte.
TEST(NoiseFile, ColourConKeepsItsHeaderTextAndPlanes) {
    const std::string header = ConHeaderText(true, 4, 50880);
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (uint8_t v : {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24})
        bytes.push_back(v);
    NoiseData d;
    ASSERT_EQ(ParseNoiseFile(bytes, NoiseFileEntry::Open, d).status, NoiseLoadStatus::Loaded);
    EXPECT_TRUE(d.colour);
    EXPECT_EQ(d.count, 4);
    EXPECT_DOUBLE_EQ(d.width, 10.0);
    EXPECT_EQ(d.generation, 4);  // no Generation key, colour
    EXPECT_EQ(d.firmwareRevision, 7);
    EXPECT_EQ(d.planes[2], (std::vector<uint8_t>{21, 22, 23, 24}));
    EXPECT_EQ(d.header, header);
    EXPECT_EQ(NoiseFileBytes(d), bytes);
}

// The name becomes part of the test's name, so it has to be unique within the list and made of
// characters that GoogleTest accepts, without spaces.
struct CutCase {
    const char* name;
    int declared;
    size_t planeBytes;  // bytes present per plane
    int expected;
};
class NoiseCut : public ::testing::TestWithParam<CutCase> {};

// The kept count is the smallest of the declared count, the samples present and the plane maximum
// of 100000, and never below zero. With 500 declared and 300 present, 300 are kept.
TEST_P(NoiseCut, BinaryCountIsCutToTheBytesAndThePlane) {
    const CutCase& c = GetParam();
    NoiseData d = Mono(std::vector<uint8_t>(c.planeBytes, 7));
    std::vector<uint8_t> bytes = NoiseFileBytes(d);
    // Overwrites only the count at offset 28, so header and sample bytes disagree on purpose. The
    // writer itself would have stored the plane's real size.
    std::memcpy(&bytes[28], &c.declared, 4);
    NoiseData back;
    const NoiseLoadResult r = ParseNoiseFile(bytes, NoiseFileEntry::SetFile, back);
    ASSERT_EQ(r.status, NoiseLoadStatus::Loaded);
    EXPECT_EQ(back.count, c.expected);
    EXPECT_EQ(back.planes[1].size(), static_cast<size_t>(c.expected));
    // declaredCount reports the file's claim only when samples were cut, otherwise it is -1. A
    // declared -4 gives a count of 0, which is not a cut, so -1 is expected there too.
    EXPECT_EQ(r.declaredCount, c.declared > c.expected ? c.declared : -1);
    // What is saved again holds what was read, never past it.
    EXPECT_EQ(NoiseFileBytes(back).size(), 48u + static_cast<size_t>(c.expected) + 44);
}
INSTANTIATE_TEST_SUITE_P(Cases, NoiseCut,
                         ::testing::Values(CutCase{"Declared200000", 200000, 120000, 100000},
                                           CutCase{"FewerBytesThanDeclared", 500, 300, 300},
                                           CutCase{"AsDeclared", 300, 300, 300},
                                           CutCase{"NegativeShowsNothing", -4, 300, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoiseFile, ColourConWithShortBlueOrNegativeWidthIsCut) {
    const std::string header = ConHeaderText(true, 10, 50880);
    std::vector<uint8_t> bytes(header.begin(), header.end());
    // Red and green take the first 20 bytes, which leaves 6 for blue. All three planes are then
    // cut to 6, so that one index is valid in each of them.
    bytes.insert(bytes.end(), 10 + 10 + 6, 9);  // blue holds 6 of 10
    NoiseData d;
    const NoiseLoadResult r = ParseNoiseFile(bytes, NoiseFileEntry::Open, d);
    ASSERT_EQ(r.status, NoiseLoadStatus::Loaded);
    EXPECT_EQ(d.count, 6);
    EXPECT_EQ(r.declaredCount, 10);
    for (const auto& p : d.planes)
        EXPECT_EQ(p.size(), 6u);

    // A negative width still loads, as a measurement without samples, even though 50 bytes follow
    // the header. The count of 6 left in the record by the first half must be replaced by 0.
    const std::string negative = ConHeaderText(false, -1, 50880);
    std::vector<uint8_t> b2(negative.begin(), negative.end());
    b2.insert(b2.end(), 50, 9);
    ASSERT_EQ(ParseNoiseFile(b2, NoiseFileEntry::Open, d).status, NoiseLoadStatus::Loaded);
    EXPECT_EQ(d.count, 0);
}

// Header and trailer alone need 48 + 44 = 92 bytes, so 91 is the longest file that is too short,
// even with the noise mark 19 at byte 11. The second file is long enough but carries 16 there and
// is refused for its kind instead.
TEST(NoiseFile, ShortOrForeignFilesAreRefused) {
    std::vector<uint8_t> b91(91, 0);
    b91[11] = 19;
    // Filled beforehand so that a refused load can be seen to leave the caller's record alone.
    NoiseData d = Mono({1, 2, 3});
    EXPECT_EQ(ParseNoiseFile(b91, NoiseFileEntry::SetFile, d).status, NoiseLoadStatus::TooShort);
    EXPECT_EQ(ParseNoiseFile(b91, NoiseFileEntry::Open, d).status, NoiseLoadStatus::TooShort);
    EXPECT_EQ(d.count, 3);  // what was held stays
    std::vector<uint8_t> other(200, 0);
    other[11] = 16;
    const NoiseLoadResult r = ParseNoiseFile(other, NoiseFileEntry::Open, d);
    EXPECT_EQ(r.status, NoiseLoadStatus::NotNoise);
    EXPECT_EQ(r.error, "This file is not a Noise Test file.\nExiting.");
}

// Saving does not create the folder, and the error names the path that failed. The same data is
// then saved into an existing folder, which shows that the first failure came from the path and
// not from the data.
TEST(NoiseFile, SaveToAMissingFolderFailsAndWritesNothing) {
    plat::testing::TempRoot root;
    std::string error;
    const std::string path = root.path() + "/missing/n.con";
    EXPECT_FALSE(SaveNoiseFile(path, Mono(DipAndPeak()), &error));
    EXPECT_NE(error.find(path), std::string::npos);
    EXPECT_FALSE(fs::exists(path));
    const std::string ok = root.path() + "/n.con";
    ASSERT_TRUE(SaveNoiseFile(ok, Mono(DipAndPeak()), &error));
    NoiseData back;
    ASSERT_EQ(LoadNoiseFile(ok, NoiseFileEntry::SetFile, back).status, NoiseLoadStatus::Loaded);
    EXPECT_EQ(back.planes[1], DipAndPeak());
}

// The average is cut to a whole number, 19990 / 100 = 199, and the band is 5 percent either side
// of it, also cut: 199 x 95 / 100 = 189 and 199 x 105 / 100 = 208. The samples of 200 lie inside,
// so just the two odd samples form runs.
TEST(NoiseMarks, DipAndPeakOfOneHundredSamples) {
    const std::vector<uint8_t> p = DipAndPeak();
    const NoiseBand band = ComputeNoiseBand(p.data(), 100, 5);
    EXPECT_EQ(band.average, 199);  // (98 x 200 + 150 + 240) / 100
    EXPECT_EQ(band.lower, 189);
    EXPECT_EQ(band.upper, 208);
    const std::vector<NoiseRun> runs = FindNoiseRuns(p.data(), 100, 0, 100, band);
    ASSERT_EQ(runs.size(), 2u);
    // A dip's mark starts at the height of its own value, a peak's at the average line. Here a run
    // of one sample is marked at its own index, unlike in NoiseTestLimitMarks.
    const std::vector<NoiseMark> marks = NoiseMarks(runs, band, 0, 100, 800, 400);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_TRUE(marks[0].dip);
    EXPECT_EQ(marks[0].index, 30);
    EXPECT_EQ(marks[0].x, 248);   // (30 + 1) x 800 / 100
    EXPECT_EQ(marks[0].y0, 164);  // (255 - 150) x 400 / 256
    EXPECT_FALSE(marks[1].dip);
    EXPECT_EQ(marks[1].x, 568);
    EXPECT_EQ(marks[1].y0, 87);  // on the average line: (255 - 199) x 400 / 256
}

struct UnitCase {
    const char* setting;
    NoiseUnit unit;
    const char* dip;
    const char* peak;
};
class NoiseUnits : public ::testing::TestWithParam<UnitCase> {};

// The label is the mark's share of the scan width, turned into the configured unit. Mark 30 of 100
// over 10 SU is 3.0 SU, and the Inch and CM cases expect the same place as 12.7 and 32.3.
TEST_P(NoiseUnits, LabelsFollowTheUnitOfTheSettings) {
    const UnitCase& c = GetParam();
    plat::testing::TempRoot root;
    const std::string program = root.path() + "/program/";
    fs::create_directories(program);
    std::ofstream(program + "Kaldor6.ini") << "[Miscellaneous]\r\nUnit=" << c.setting << "\r\n";
    // ReadNoiseUnit takes no path, so this folder is state shared by the whole process. It is set
    // once the ini file is complete, and set again directly after the read, before any check, so
    // that a failing check cannot leave the temporary folder in force.
    SetProgramFolderForTesting(program);
    const NoiseUnit unit = ReadNoiseUnit();
    SetProgramFolderForTesting("");
    EXPECT_EQ(unit, c.unit);
    // A scan width of 10 SU (ScannerWidth 50880).
    EXPECT_EQ(NoiseMarkLabel(30, 10.0, 100, unit), c.dip);
    EXPECT_EQ(NoiseMarkLabel(70, 10.0, 100, unit), c.peak);
}
INSTANTIATE_TEST_SUITE_P(Cases, NoiseUnits,
                         ::testing::Values(UnitCase{"SU", NoiseUnit::SU, "3.0", "7.0"},
                                           UnitCase{"Inch", NoiseUnit::Inch, "12.7", "29.7"},
                                           UnitCase{"CM", NoiseUnit::Cm, "32.3", "75.4"}),
                         [](const auto& info) { return std::string(info.param.setting); });

// A run normally closes when a sample returns to the band. This one lasts to the final sample, so
// it has to be closed by the end of the range. The average is 19480 / 100 = 194 and the band's
// lower edge 184, which puts 150 and 130 below it and keeps 200 inside.
TEST(NoiseMarks, DipRunningToTheEndOfTheRangeIsClosedAndMarked) {
    std::vector<uint8_t> p(100, 200);
    for (int i = 90; i < 100; ++i)
        p[static_cast<size_t>(i)] = static_cast<uint8_t>(150 - (i == 95 ? 20 : 0));
    const NoiseBand band = ComputeNoiseBand(p.data(), 100, 5);
    const std::vector<NoiseRun> runs = FindNoiseRuns(p.data(), 100, 0, 100, band);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].dip);
    EXPECT_EQ(runs[0].start, 90);
    // The end is exclusive: samples 90 to 99 give 90 and 100. The index is the lowest sample of
    // the run, 130 at position 95.
    EXPECT_EQ(runs[0].end, 100);
    EXPECT_EQ(runs[0].index, 95);
    EXPECT_EQ(NoiseMarks(runs, band, 0, 100, 800, 400).size(), 1u);
    // The same within a narrower range ending inside the run.
    const std::vector<NoiseRun> part = FindNoiseRuns(p.data(), 100, 50, 93, band);
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(part[0].end, 93);
}

TEST(NoiseColumns, MatchMinMaxOfTheirSamples) {
    std::vector<uint8_t> p(1000);
    // Neighbouring samples differ widely, so a column that covers several of them has a real
    // spread between its minimum and maximum.
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>((i * 37) % 251);
    // Both ends of a range are inclusive. The second one starts at 600 and so takes the extra
    // check below, where the columns are listed from the right and the first has x at the full
    // width of 100.
    for (NoiseRange r : {NoiseRange{0, 999}, NoiseRange{600, 999}}) {
        const auto columns = NoiseProfileColumns(p.data(), 1000, r, 100, 2);
        ASSERT_FALSE(columns.empty());
        for (const NoiseColumn& c : columns) {
            EXPECT_GE(c.x, 0);
            EXPECT_LE(c.x, 100);
            EXPECT_LE(c.min, c.max);
        }
        // From the right, the last column ends at the last visible sample.
        if (r.first >= 500)
            EXPECT_EQ(columns.front().x, 100);
    }
}

// ----------------------------------------------------------- check picture

namespace {
// Makes the binary form of a check file: a 48 byte header with the rows directly behind it. Byte
// 11 holds the kind, 17 here against 19 for a noise file.
std::vector<uint8_t> Legacy(const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> b(48, 0);
    b[11] = 17;
    const int32_t mark = 13900;
    std::memcpy(&b[20], &mark, 4);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}
}  // namespace

// Each byte is a run: the low seven bits are its length, the high bit means white, and 0 ends the
// row. 228 is 128 + 100, so the first row counts 200 columns. A run holds at most 127, so the 190
// white columns of the next row take two bytes, 127 + 63.
TEST(CheckPicture, WidthFromTheFirstRowAndTheRowsAfterIt) {
    // First row: 100 + 100 = 200 columns; then a row black 0-9, white 10-199.
    const std::vector<uint8_t> rows = {100, 228, 0, 10, 0x80 | 127, 0x80 | 63, 0};
    CheckFile f;
    ASSERT_EQ(ParseCheckFile(Legacy(rows), f), CheckLoadStatus::Loaded);
    EXPECT_EQ(f.width, 200);
    CPicture pic;
    ASSERT_TRUE(BuildCheckPicture(f, pic));
    // The height is 256 although the file has a single row behind the width row.
    ASSERT_EQ(pic.m_iHeight, 256);
    const uint8_t* px = pic.m_Buffer;
    EXPECT_EQ(px[0 * 200 + 5], 0);    // the outline
    EXPECT_EQ(px[0 * 200 + 50], 0);   // row 0: the first row after the width row, black 0-9
    EXPECT_EQ(px[1 * 200 + 5], 255);  // row 1: the data end, white inside the outline
    // The grid rows 14, 29, ..., 254 are inverted; the outline's columns too.
    for (int y = 14; y < 256; y += 15) {
        EXPECT_EQ(px[y * 200 + 50], 0) << y;
        EXPECT_EQ(px[y * 200 + 0], 255) << y;
    }
    // Row 13 is the last one before the grid's first line and must keep its white.
    EXPECT_EQ(px[13 * 200 + 50], 255);
}

// In this form the length key is required; without it the file is refused although its rows are
// present. A length that is too large is accepted and cut, so 400 declared and 4 present leaves 4
// bytes, the width row among them.
TEST(CheckPicture, G3HeaderNeedsItsLength) {
    CConHeader h;
    h.AddG3LightProfileSection();
    h.AddDataPointerLine();
    ASSERT_TRUE(h.SetDataPointer());
    // The two ends come from separate calls, so they form a valid range only while Header() hands
    // out the same string object each time.
    std::vector<uint8_t> b(h.Header().begin(), h.Header().end());
    b.insert(b.end(), {50, 0, 5, 0});
    CheckFile f;
    EXPECT_EQ(ParseCheckFile(b, f), CheckLoadStatus::NoLength);

    CConHeader g;
    g.AddG3LightProfileSection();
    g.AddDataPointerLine();
    g.AddLength(400);  // more than the file holds: cut to what is there
    ASSERT_TRUE(g.SetDataPointer());
    std::vector<uint8_t> c(g.Header().begin(), g.Header().end());
    c.insert(c.end(), {50, 0, 5, 0});
    ASSERT_EQ(ParseCheckFile(c, f), CheckLoadStatus::Loaded);
    EXPECT_EQ(f.width, 50);
    EXPECT_EQ(f.data.size(), 4u);
}

// A first row that is never ended by 0 runs to the end of the data: 100 + 100 + 100 gives 300
// columns. One that starts with 0 has no columns; parsing still succeeds, and it is
// BuildCheckPicture that refuses the picture.
TEST(CheckPicture, FirstRowWithoutZeroOrOfWidthZero) {
    CheckFile f;
    ASSERT_EQ(ParseCheckFile(Legacy({100, 100, 100}), f), CheckLoadStatus::Loaded);
    EXPECT_EQ(f.width, 300);
    CPicture pic;
    EXPECT_TRUE(BuildCheckPicture(f, pic));  // no rows to draw, only outline and grid
    ASSERT_EQ(ParseCheckFile(Legacy({0, 5, 0}), f), CheckLoadStatus::Loaded);
    EXPECT_EQ(f.width, 0);
    EXPECT_FALSE(BuildCheckPicture(f, pic));
}

// 3200 columns in a window of 400 pixels make 8 columns a pixel, the first scale below the whole
// view. The steps pass from 1 straight to -2, skipping 0 and -1, and right clicks take the same
// path back.
TEST(CheckView, LeftClicksStepDownAndRightClicksBackToTheWholeView) {
    CheckView v;
    v.Reset(3200, 400);
    EXPECT_EQ(v.ScaleText(), "Showing All");
    v.LeftClick(100);
    EXPECT_EQ(v.Scale(), 8);
    EXPECT_EQ(v.Centre(), 1600);  // 800 under the click, clamped to half the view (1600)
    std::vector<int> scales;
    for (int i = 0; i < 9; ++i) {
        v.LeftClick(200);
        scales.push_back(v.Scale());
    }
    EXPECT_EQ(scales, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, -2, -3}));
    std::vector<int> back;
    // The bound of 12 ends the loop even if the whole view is never reached; ten clicks are enough
    // from -3.
    for (int i = 0; i < 12 && v.Scale() != kCheckScaleAll; ++i) {
        v.RightClick(200);
        back.push_back(v.Scale());
    }
    EXPECT_EQ(back, (std::vector<int>{-2, 1, 2, 3, 4, 5, 6, 7, 8, kCheckScaleAll}));
    EXPECT_EQ(v.Centre(), 1600);
    v.SetScale(5);
    EXPECT_EQ(v.ScaleText(), "Scaling : 5");
}

TEST(CheckView, ClickCentresUnderTheClickAndNarrowPictureKeepsTheWholeView) {
    CheckView v;
    v.Reset(3200, 400);
    v.LeftClick(200);
    EXPECT_EQ(v.Centre(), 1600);
    // Scale 8 covers the whole picture; the next click moves the centre by
    // 100 pixels of 8 columns and scale 7 clamps it at 3200 - 1400.
    v.LeftClick(300);
    EXPECT_EQ(v.Scale(), 7);
    EXPECT_EQ(v.Centre(), 1800);
    EXPECT_EQ(v.FirstColumn(), 400);
    v.LeftClick(0);  // 200 pixels of 7 columns to the left
    EXPECT_EQ(v.Scale(), 6);
    EXPECT_EQ(v.Centre(), 1200);  // 400, clamped to half the view
    // 300 columns fit into 400 pixels at less than one column a pixel, so a click has no smaller
    // view to step to.
    v.Reset(300, 400);
    v.LeftClick(100);
    EXPECT_EQ(v.Scale(), kCheckScaleAll);
}

// Each plane has its own start and step, so samples taken from the wrong place show up. Planes
// must be found by the declared 200000, not by the cut count: with a stride of 100000, green would
// begin inside red at value 224 instead of 1.
TEST(NoiseFile, ColourFileDeclaring200000SamplesReadsTheFirst100000OfEachPlane) {
    plat::testing::TempRoot root;
    NoiseData big;
    big.colour = true;
    big.count = 200000;
    for (size_t c = 0; c < 3; ++c) {
        big.planes[c].resize(200000);
        for (size_t i = 0; i < 200000; ++i)
            big.planes[c][i] = static_cast<uint8_t>(i * (c + 3) + c);
    }
    const std::string path = root.path() + "/big.con";
    WriteAll(path, NoiseFileBytes(big));
    NoiseData d;
    const NoiseLoadResult r = LoadNoiseFile(path, NoiseFileEntry::SetFile, d);
    ASSERT_EQ(r.status, NoiseLoadStatus::Loaded);
    EXPECT_EQ(d.count, kNoisePlaneMax);
    EXPECT_EQ(r.declaredCount, 200000);
    for (size_t c = 0; c < 3; ++c)
        EXPECT_TRUE(std::equal(d.planes[c].begin(), d.planes[c].end(), big.planes[c].begin())) << c;
}

// Three clicks in the middle of the window leave the centre at 1600 and reach scale 6. A step of 1
// moves a tenth of the view, 240 columns, to 1840, still below the limit of 2000.
TEST(CheckView, ScrollingMovesTheCentreAndStaysInside) {
    CheckView v;
    v.Reset(3200, 400);
    v.LeftClick(200);
    v.LeftClick(200);
    v.LeftClick(200);  // scale 6: 2400 columns, half 1200
    ASSERT_EQ(v.Scale(), 6);
    const int c = v.Centre();
    v.ScrollBy(1);
    EXPECT_EQ(v.Centre(), std::min(c + 240, 3200 - 1200));
    // Two steps of 240 back would end at 1360. The expected 1200 shows that -2 is a larger move
    // than two single steps, stopped at half the view.
    v.ScrollBy(-2);
    EXPECT_EQ(v.Centre(), 1200);
    // The scroll position is the first visible column, so ScrollTo adds half the view to get the
    // centre, 500 + 1200, and ScrollPosition takes it off again.
    v.ScrollTo(500);  // thumb + half the view
    EXPECT_EQ(v.Centre(), 1700);
    EXPECT_EQ(v.ScrollPage(), 2400);
    EXPECT_EQ(v.ScrollPosition(), v.Centre() - 1200);
}
