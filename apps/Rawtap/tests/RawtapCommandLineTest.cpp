/*
 * Checks the string handling behind the program's start: reading the command line into a number,
 * switches and a save path, joining arguments, recognising the 593 family and formatting elapsed
 * time. Short lines are rows of one parameterised suite; inputs whose length matters are built in
 * tests of their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "rawtap/RawtapCommandLine.h"

namespace {

using qln::rawtap::CommandLine;
using qln::rawtap::ReadCommandLine;

struct LineCase {
    // Used as the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::string line;
    int number;
    bool noGui;
    bool exportRun;
    bool hasSavePath;
    std::string savePath;
};

class ReadCommandLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadCommandLineCases, ReadsNumberSwitchesAndSavePath) {
    const LineCase& c = GetParam();
    const CommandLine got = ReadCommandLine(c.line);
    EXPECT_EQ(got.scannerNumber, c.number);
    EXPECT_EQ(got.noGui, c.noGui);
    EXPECT_EQ(got.exportRun, c.exportRun);
    EXPECT_EQ(got.hasSavePath, c.hasSavePath);
    EXPECT_EQ(got.savePath, c.savePath);
    EXPECT_FALSE(got.savePathTooLong);
}

// The rows also fix less obvious rules: an unquoted save path keeps its blanks, a negative number
// becomes -1 whatever its size, switches are found inside other text, and a number too large for
// int stops at 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadCommandLineCases,
    ::testing::Values(
        LineCase{"NoGuiAlone", "/NOGUI", 0, true, false, false, ""},
        LineCase{"EmptyLine", "", 0, false, false, false, ""},
        // As the scanning application starts it, and the same line after a shell took the quotes.
        LineCase{"ExportQuoted", "\"5\" /EXPORT /SAVEPATH \"/home/u/Service Pack\"", 5, false, true, true,
                 "/home/u/Service Pack"},
        LineCase{"ExportUnquoted", "5 /EXPORT /SAVEPATH /home/u/Service Pack", 5, false, true, true,
                 "/home/u/Service Pack"},
        LineCase{"SavePathWithNothingAfter", "/SAVEPATH", 0, false, false, true, ""},
        LineCase{"SavePathWithOneBlankAfter", "/SAVEPATH ", 0, false, false, true, ""},
        LineCase{"Negative", "-3 /NOGUI", -1, true, false, false, ""},
        LineCase{"SwitchesAreCaseSensitive", "2 /nogui /export", 2, false, false, false, ""},
        LineCase{"SwitchesAnywhere", "7x/EXPORTy/NOGUIz", 7, true, true, false, ""},
        LineCase{"HugeNumberSaturates", "99999999999999999999", 2147483647, false, false, false, ""}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(ReadCommandLine, NumberComesFromTheFirst256CharactersOnly) {
    // 256 digits of zero then a 9 as the 257th character: past the read part.
    std::string line(256, '0');
    // This 9 has index 256, so reading one character too many would give 9 instead of 0. The 4
    // below has index 254 and must still count.
    line += "9";
    line += std::string(43, ' ');
    ASSERT_EQ(line.size(), 300u);
    EXPECT_EQ(ReadCommandLine(line).scannerNumber, 0);
    std::string inside(254, '0');
    inside += "4";
    inside += std::string(45, ' ');
    EXPECT_EQ(ReadCommandLine(inside).scannerNumber, 4);
}

TEST(ReadCommandLine, QuotesInsideTheFirst256AreDroppedBeforeTheNumber) {
    // Three quotes stand before the 12 and one after it; a reader that stopped at a quote would
    // return 0.
    EXPECT_EQ(ReadCommandLine("\"\"\"12\" /EXPORT").scannerNumber, 12);
}

TEST(ReadCommandLine, OverlongSavePathIsRefused) {
    // One character over the limit leaves the path empty rather than cut short; exactly the limit
    // is taken whole.
    const std::string folder(qln::rawtap::kMaxSavePathLength + 1, 'a');
    const CommandLine got = ReadCommandLine("1 /EXPORT /SAVEPATH " + folder);
    EXPECT_TRUE(got.savePathTooLong);
    EXPECT_TRUE(got.savePath.empty());
    const std::string longest(qln::rawtap::kMaxSavePathLength, 'b');
    const CommandLine taken = ReadCommandLine("1 /SAVEPATH " + longest);
    EXPECT_FALSE(taken.savePathTooLong);
    EXPECT_EQ(taken.savePath, longest);
}

TEST(JoinArguments, JoinsWithOneBlank) {
    // The blank in "/tmp/a b" is joined without quotes, so the reader has to accept unquoted paths
    // with blanks.
    EXPECT_EQ(qln::rawtap::JoinArguments({"5", "/EXPORT", "/SAVEPATH", "/tmp/a b"}), "5 /EXPORT /SAVEPATH /tmp/a b");
    EXPECT_EQ(qln::rawtap::JoinArguments({}), "");
}

TEST(Family593, ChosenByTheFirstThreeCharactersWithTheLineFromTheFifth) {
    EXPECT_TRUE(qln::rawtap::IsFamily593Line("593 7"));
    EXPECT_EQ(qln::rawtap::Family593Line("593 7"), "7");
    EXPECT_TRUE(qln::rawtap::IsFamily593Line("593"));
    // The line starts at the fifth character; "593" has only three, and the result must be empty
    // rather than an out-of-range access.
    EXPECT_EQ(qln::rawtap::Family593Line("593"), "");
    EXPECT_EQ(ReadCommandLine(qln::rawtap::Family593Line("593")).scannerNumber, 0);
    EXPECT_EQ(qln::rawtap::Family593Line("593 /NOGUI"), "/NOGUI");
    EXPECT_FALSE(qln::rawtap::IsFamily593Line("59"));
    EXPECT_FALSE(qln::rawtap::IsFamily593Line("\"593\""));
}

TEST(ElapsedText, MinutesThenTwoDigitSeconds) {
    EXPECT_EQ(qln::rawtap::ElapsedText("Looking for Scanner", 0), "Looking for Scanner 0.00");
    EXPECT_EQ(qln::rawtap::ElapsedText("Working", 9), "Working 0.09");
    // 75 seconds are 1 minute and 15 seconds: the part after the dot counts seconds, not
    // hundredths of a minute.
    EXPECT_EQ(qln::rawtap::ElapsedText("Working", 75), "Working 1.15");
    EXPECT_EQ(qln::rawtap::ElapsedText("Exiting", 600), "Exiting 10.00");
}

}  // namespace
