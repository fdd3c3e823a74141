// The identification block of the text result files: written, read back,
// and the two value parsers the result readers share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "binding/ScanFwd.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "viewer/ReportHeader.h"

using qln::viewer::ReportHeader;

namespace {

// Gives all nine texts a value, each different from the others, so a text stored under the wrong
// key shows up in a comparison.
void FillAll(ReportHeader& h)
{
    h.m_scanner = "QLN Emu 36";
    h.m_chassisNo = "CH123456";
    h.m_serialNo = "VWR000000001";
    h.m_date = "31/12-2026";
    h.m_time = "15:04:05";
    h.m_firmwareRevision = "EMU 1.2";
    h.m_firmwareBuild = "B0042";
    h.m_programRevision = "7.1";
    h.m_programBuild = "1234";
}

// Drops the line feeds, unlike WrittenLines, so expected texts here have no "\n".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Written through a real file and read back as a result reader reads it:
// line by line with the line ends.
std::vector<std::string> WrittenLines(const ReportHeader& h)
{
    std::FILE* f = std::tmpfile();
    h.Write(f);
    // A stream that was just written must be repositioned before it is read; this also takes the
    // reading back to the first line.
    std::rewind(f);
    std::vector<std::string> out;
    char buffer[512];
    // fgets keeps the line feed and takes at most 511 characters, so a longer line would come back
    // as two entries.
    while (std::fgets(buffer, sizeof buffer, f))
        out.emplace_back(buffer);
    std::fclose(f);
    return out;
}

// The wrapper's calls load the scanner library; it stays mapped to the end,
// so the leak check at exit can still read its frames.
void KeepLibraryLoaded()
{
    if (!ScanFwd_GetLibraryPath().empty()) {
        // Being static, the handle is opened once however many tests call this. It is not closed
        // again, so the library's reference count cannot fall to zero.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        (void)keepLoaded;
    }
}

}  // namespace

TEST(ReportHeader, StartsWithWidthTwentyAndNothingToWrite)
{
    ReportHeader h;
    EXPECT_EQ(h.GetKeyWidth(), 20);
    EXPECT_EQ(h.Text(), "");
}

TEST(ReportHeader, NarrowHeaderReadsBackUnchanged)
{
    ReportHeader written;
    FillAll(written);
    // The equals sign, the double blank and the blank at the end must all survive: only the first
    // equals sign separates, and the value is not trimmed.
    written.m_serialNo = "with = sign and  blanks ";
    // A width of -1 turns the padding off, leaving one blank between the key and the equals sign.
    written.SetKeyWidth(-1);
    const std::vector<std::string> lines = WrittenLines(written);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Scanner = QLN Emu 36\n");
    ReportHeader read;
    read.SetKeyWidth(-1);
    // The lines go in with their line feeds, which must not end up in the values compared below.
    for (const std::string& line : lines)
        EXPECT_TRUE(read.ParseLine(line)) << line;
    EXPECT_EQ(read.m_scanner, written.m_scanner);
    EXPECT_EQ(read.m_chassisNo, written.m_chassisNo);
    EXPECT_EQ(read.m_serialNo, written.m_serialNo);
    EXPECT_EQ(read.m_date, written.m_date);
    EXPECT_EQ(read.m_time, written.m_time);
    EXPECT_EQ(read.m_firmwareRevision, written.m_firmwareRevision);
    EXPECT_EQ(read.m_firmwareBuild, written.m_firmwareBuild);
    EXPECT_EQ(read.m_programRevision, written.m_programRevision);
    EXPECT_EQ(read.m_programBuild, written.m_programBuild);
    EXPECT_EQ(read.Text(), written.Text());
}

TEST(ReportHeader, WideHeaderPadsEveryKeyToTheWidth)
{
    ReportHeader h;
    FillAll(h);
    const std::vector<std::string> lines = Lines(h.Text());
    ASSERT_EQ(lines.size(), 9u);
    // The 7 letters of the key are padded to 20 and one more blank follows: 13 + 1 = 14. The 17
    // characters of "Firmware Revision" get 3 + 1 = 4. The equals sign therefore stands at index
    // 21 on every line.
    EXPECT_EQ(lines[0], "Scanner" + std::string(14, ' ') + "= QLN Emu 36");
    EXPECT_EQ(lines[5], "Firmware Revision" + std::string(4, ' ') + "= EMU 1.2");
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("= "), 21u) << line;
    // A key longer than the width gets the one blank only.
    h.SetKeyWidth(5);
    EXPECT_EQ(Lines(h.Text())[2], "Serial No = VWR000000001");
}

TEST(ReportHeader, OnlyPresentTextsAreWrittenInTheirOrder)
{
    ReportHeader h;
    h.SetKeyWidth(-1);
    // Set before the scanner name on purpose: the output order is fixed and does not follow the
    // order of assignment.
    h.m_time = "01:02:03";
    h.m_scanner = "S";
    // An empty text is still a present one and gets its line; only a text that was never set is
    // left out.
    h.m_firmwareBuild = "";
    EXPECT_EQ(h.Text(), "Scanner = S\nTime = 01:02:03\nFirmware Build = \n");
    // Program revision and build come only from a file.
    EXPECT_TRUE(h.ParseLine("Program Build = 99\n"));
    EXPECT_TRUE(h.ParseLine("Program Revision = 2.0"));
    // The build was parsed before the revision, yet the revision is written first.
    EXPECT_EQ(h.Text(),
              "Scanner = S\nTime = 01:02:03\nFirmware Build = \nProgram Revision = 2.0\nProgram Build = 99\n");
}

// One line for ParseLine. member points to the text the line must fill; nullptr marks a line that
// must be refused, and value is then not looked at.
struct ParseLineCase {
    const char* line;
    bool accepted;
    std::optional<std::string> ReportHeader::*member;
    const char* value;
};

class ReportHeaderParseLine : public ::testing::TestWithParam<ParseLineCase> {};

TEST_P(ReportHeaderParseLine, StoresWhatFollowsTheFirstEquals)
{
    const ParseLineCase& c = GetParam();
    ReportHeader h;
    EXPECT_EQ(h.ParseLine(c.line), c.accepted);
    if (c.member) {
        ASSERT_TRUE((h.*c.member).has_value());
        EXPECT_EQ(*(h.*c.member), c.value);
    } else {
        // Text() writes every present value, so an empty result proves that a refused line filled
        // none of them.
        EXPECT_EQ(h.Text(), "");
    }
}

// Blanks before the equals sign are passed over, one blank after it is dropped if there is one,
// and the line end is cut. With two blanks the second belongs to the value. The key must start at
// the first character, so an indented line is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportHeaderParseLine,
    ::testing::Values(ParseLineCase{"Scanner = A = B\r\n", true, &ReportHeader::m_scanner, "A = B"},
                      ParseLineCase{"Scanner=plain", true, &ReportHeader::m_scanner, "plain"},
                      ParseLineCase{"Scanner =  two blanks", true, &ReportHeader::m_scanner, " two blanks"},
                      ParseLineCase{"Serial No          = 12", true, &ReportHeader::m_serialNo, "12"},
                      ParseLineCase{"Chassis No = ", true, &ReportHeader::m_chassisNo, ""},
                      // The key is a prefix of the line: whatever follows it.
                      ParseLineCase{"Timer = 3", true, &ReportHeader::m_time, "3"},
                      ParseLineCase{"Scanner without separator", false, nullptr, ""},
                      ParseLineCase{"Sweep = 3", false, nullptr, ""},
                      ParseLineCase{" Scanner = indented", false, nullptr, ""},
                      ParseLineCase{"", false, nullptr, ""}));

TEST(ReportHeader, ParsedLineReplacesTheOldText)
{
    ReportHeader h;
    ASSERT_TRUE(h.ParseLine("Date = 1/1-2020"));
    ASSERT_TRUE(h.ParseLine("Date = 2/2-2022"));
    EXPECT_EQ(h.m_date, "2/2-2022");
    // The key matches but there is no equals sign, so the line is refused and the earlier date
    // stays.
    EXPECT_FALSE(h.ParseLine("Date is unknown"));
    EXPECT_EQ(h.m_date, "2/2-2022");
}

// value is what the output variable must hold after the call; -99 stands for a variable left
// alone.
struct DoubleCase {
    const char* line;
    bool read;
    double value;
};

class ReportHeaderDoubleValue : public ::testing::TestWithParam<DoubleCase> {};

// The number is read from the third character after the key, whatever those three characters are.
// In "ScanWidth=12.3" they are "=12", which leaves ".3".
TEST_P(ReportHeaderDoubleValue, ReadsThreeCharactersAfterTheKey)
{
    const DoubleCase& c = GetParam();
    // Outside the values in the readable lines, so a failed parse that still wrote to the output
    // would be seen.
    double out = -99.0;
    EXPECT_EQ(ReportHeader::ParseDoubleValue(c.line, "ScanWidth", out), c.read);
    EXPECT_EQ(out, c.value);
}

// The comparison is exact: 12.3 rounded to a float and widened again is 12.300000190734863, not
// the double 12.3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportHeaderDoubleValue,
    ::testing::Values(
        // Single precision, kept as a double.
        DoubleCase{"ScanWidth = 12.3", true, static_cast<double>(12.3f)},
        DoubleCase{"ScanWidth = 12.3\n", true, 12.300000190734863},
        // The separator must be " = ": three characters after the key are ".3".
        DoubleCase{"ScanWidth=12.3", true, static_cast<double>(0.3f)},
        // Nothing after the key and its separator: nothing is read.
        DoubleCase{"ScanWidth", false, -99.0}, DoubleCase{"ScanWidth = ", false, -99.0},
        DoubleCase{"ScanWidth = x", false, -99.0}, DoubleCase{"Scan = 1", false, -99.0},
        DoubleCase{"ScanWidth = -1e3", true, -1000.0}));

// As in DoubleCase, -99 means the output was not touched.
struct IntCase {
    const char* line;
    bool read;
    int value;
};

class ReportHeaderIntValue : public ::testing::TestWithParam<IntCase> {};

// The same fixed skip as for doubles: "Sweep=123" loses "=12" and gives 3.
TEST_P(ReportHeaderIntValue, ReadsThreeCharactersAfterTheKey)
{
    const IntCase& c = GetParam();
    int out = -99;
    EXPECT_EQ(ReportHeader::ParseIntValue(c.line, "Sweep", out), c.read);
    EXPECT_EQ(out, c.value);
}

// Reading stops at the first character that is no digit, so "4.9" gives 4 and a line end does no
// harm. 99999999999 is above the largest 32-bit int, 2147483647, and is refused rather than cut.
INSTANTIATE_TEST_SUITE_P(Cases, ReportHeaderIntValue,
                         ::testing::Values(IntCase{"Sweep = 17", true, 17}, IntCase{"Sweep = -3\r\n", true, -3},
                                           IntCase{"Sweep = 4.9", true, 4}, IntCase{"Sweep=123", true, 3},
                                           IntCase{"Sweep", false, -99}, IntCase{"Sweep = ", false, -99},
                                           IntCase{"Sweep = 99999999999", false, -99},
                                           IntCase{"Repeat = 2", false, -99}));

TEST(ReportHeader, LongLinesAreReadToTheirEndOnly)
{
    const std::string digits(10000, '7');
    int i = -1;
    // Ten thousand digits overflow an int: the call fails and i keeps its -1.
    EXPECT_FALSE(ReportHeader::ParseIntValue("Sweep = " + digits, "Sweep", i));
    EXPECT_EQ(i, -1);
    double d = 0;
    // A 1 with 9998 zeros is too large for floating point. Unlike the integer parser, this one
    // accepts it and gives infinity.
    EXPECT_TRUE(ReportHeader::ParseDoubleValue("ScanWidth = 1" + std::string(9998, '0'), "ScanWidth", d));
    EXPECT_TRUE(std::isinf(d));
    ReportHeader h;
    // The key and separator take 10 characters, so the whole line has 10000 and must be kept
    // uncut.
    const std::string value(10000 - 10, 'v');
    ASSERT_TRUE(h.ParseLine("Scanner = " + value));
    EXPECT_EQ(h.m_scanner, value);
    // A line cut out of a larger buffer is read only up to its length.
    const std::string buffer = "Sweep = 5" + digits;
    // The view ends right after the 5, but sevens follow it in the buffer. A parser that ran on
    // would see 57777 and so on, and overflow.
    EXPECT_TRUE(ReportHeader::ParseIntValue(std::string_view(buffer).substr(0, 9), "Sweep", i));
    EXPECT_EQ(i, 5);
}

// A scanner that was never opened: the texts it answers are the wrapper's
// (empty name, no serial), the date and time are the clock's.
TEST(ReportHeader, FilledWithoutChassisNumberHasNoChassisLine)
{
    // Called before the scanner object exists, so the library is held before the wrapper is used.
    KeepLibraryLoaded();
    CScanner scanner;
    ReportHeader h;
    h.SetKeyWidth(-1);
    h.FillFromScanner(scanner, false);
    EXPECT_FALSE(h.m_chassisNo.has_value());
    EXPECT_FALSE(h.m_programRevision.has_value());
    EXPECT_FALSE(h.m_programBuild.has_value());
    // An ASSERT, because the texts are dereferenced below.
    ASSERT_TRUE(h.m_date && h.m_time && h.m_serialNo && h.m_firmwareRevision && h.m_firmwareBuild);
    std::string date, time;
    GetLocalDateTimeText(&date, &time);
    EXPECT_EQ(*h.m_date, date);
    // The clock may move on between the fill and the check, so the time is checked by its 8
    // characters only.
    EXPECT_EQ(h.m_time->size(), 8u);
    const std::string text = h.Text();
    EXPECT_EQ(text.find("Chassis No"), std::string::npos);
    EXPECT_EQ(text.find("Program"), std::string::npos);
    EXPECT_NE(text.find("Firmware Build = "), std::string::npos);
}

TEST(ReportHeader, ChassisNumberComesFromTheFixedPathSettings)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("prog/");
    std::filesystem::create_directories(program);
    // Makes the temporary folder the program folder, which is where the settings file is looked
    // for.
    SetProgramFolderForTesting(program);
    KeepLibraryLoaded();
    CScanner scanner;
    {
        ReportHeader h;
        h.FillFromScanner(scanner, true);
        // No settings file: an empty number, still written.
        EXPECT_EQ(h.m_chassisNo, "");
        // "Chassis No" has 10 characters, so 10 blanks of padding and the usual one make 11.
        EXPECT_NE(h.Text().find("Chassis No" + std::string(11, ' ') + "= \n"), std::string::npos);
    }
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the next fill reads it.
    std::ofstream(program + kFixedPathFileName) << "Use Fixed Path=OFF\r\nLast Chassis No=CH4711\r\n";
    ReportHeader h;
    // The scanner object is the one used before; the new number shows that the settings are read
    // at each fill.
    h.FillFromScanner(scanner, true);
    EXPECT_EQ(h.m_chassisNo, "CH4711");
    // Cleared so that later tests do not look in a folder that is gone.
    SetProgramFolderForTesting("");
}
