/*
 * Runs a table of key rows over small ini files and compares the filled struct, the result and the
 * log with expected values. ReadKeys stops at the first row it refuses, while ReadAllKeys goes on
 * through the table and still returns the first refusal. CheckRanges and CheckNameBelowFolder are
 * then tried on values and names handed in by the caller. Tests that look for refusals start the
 * log capture before the reads, so that the reports reach the text they search.
 */
#include "settings/SettingsKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

// The starting values tell the outcomes apart: dpis stays {9} when its row was not reached,
// becomes {} when it was reached without a key, and otherwise holds the numbers found.
struct Fields {
    int32_t count = 7;
    bool flag = false;
    double limit = 5.0;
    std::string word = "unset";
    std::vector<int32_t> dpis{9};
};

// Defaults that differ from the constructed values show when a row was read.
constexpr SettingsKey<Fields> kRows[] = {
    {"Count", &Fields::count, -1, "", KeyCheck::Positive, 819},
    {"Flag", &Fields::flag, 1},
    {"Limit", &Fields::limit, -1, "", KeyCheck::NotNegative, 869, KeyReport::ValueWrong},
    {"Word", &Fields::word, 0, "", KeyCheck::Required, 1084, KeyReport::ReadError},
    {"Dpis", &Fields::dpis},
};

struct Case {
    const char* name;
    const char* section;
    QlnResult result;
    Fields expected;
    const char* logLine;  // expected in the log, or empty
};

class SettingsKeysTest : public ::testing::TestWithParam<Case> {
protected:
    plat::testing::TempRoot root;
};

TEST_P(SettingsKeysTest, RowsAreReadInOrderUntilTheFirstRefusal) {
    const Case& c = GetParam();
    testing::LogCapture log(root.sub("log.txt"));
    testing::WriteText(root.sub("program.ini"), std::string("[Task]\r\n") + c.section);
    CIni ini;
    ini.Load(root.sub("program.ini"));
    Fields fields;
    EXPECT_EQ(ReadKeys(ini, "Task", fields, kRows), c.result);
    EXPECT_EQ(fields.count, c.expected.count);
    EXPECT_EQ(fields.flag, c.expected.flag);
    EXPECT_DOUBLE_EQ(fields.limit, c.expected.limit);
    EXPECT_EQ(fields.word, c.expected.word);
    EXPECT_EQ(fields.dpis, c.expected.dpis);
    if (*c.logLine) {
        EXPECT_NE(log.Text().find(c.logLine), std::string::npos) << log.Text();
    }
}

// AllRead shows the conversions: 'gbr x' is cut to its first word and '300, 600 x 1200' gives
// three numbers. MissingCountStopsAtOnce takes the default -1, which fails Positive, so count
// stays 7 and dpis stays {9}. Rows before a refusal keep their effect: with Limit=-0.5 count is 1
// and flag has its default 1, while limit stays 5.0.
const Case kCases[] = {
    {"AllRead", "Count=3\r\nFlag=0\r\nLimit=0\r\nWord=gbr x\r\nDpis=300, 600 x 1200\r\n", 0,
     {3, false, 0.0, "gbr", {300, 600, 1200}}, ""},
    {"MissingCountStopsAtOnce", "Flag=0\r\n", ToQlnResult(819), {}, ""},
    {"FractionalCountIsCut", "Count=2.7\r\nLimit=3\r\nWord=a\r\n", 0, {2, true, 3.0, "a", {}}, ""},
    {"FlagWordKeepsDefault", "Count=1\r\nFlag=yes\r\nLimit=1\r\nWord=a\r\n", 0, {1, true, 1.0, "a", {}}, ""},
    {"NegativeLimitLogsKeyAndText", "Count=1\r\nLimit=-0.5\r\n", ToQlnResult(869), {1, true, 5.0, "unset", {9}},
     "The parameter 'Limit' not found or value '-0.5' is wrong"},
    {"MissingLimitLogsEmptyText", "Count=1\r\n", ToQlnResult(869), {1, true, 5.0, "unset", {9}},
     "The parameter 'Limit' not found or value '' is wrong"},
    {"EmptyWordIsAReadError", "Count=1\r\nLimit=2\r\nWord=\r\n", ToQlnResult(1084), {1, true, 2.0, "unset", {9}},
     "ERROR::ERROR_FIDELLOTASKSETTINGS_UNABLE_TO_READ_VALUE"},
};

INSTANTIATE_TEST_SUITE_P(Table, SettingsKeysTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Count is missing and refused with 819, yet Dpis, the last row, is still read as {300}. Limit and
// Word are refused later with 869 and 1084, which must not replace the first result.
TEST(SettingsKeysAllTest, EveryRowIsReadAndTheFirstRefusalGiven) {
    plat::testing::TempRoot root;
    testing::LogCapture log(root.sub("log.txt"));
    testing::WriteText(root.sub("program.ini"), "[Task]\r\nFlag=0\r\nDpis=300\r\n");
    CIni ini;
    ini.Load(root.sub("program.ini"));
    Fields fields;
    EXPECT_EQ(ReadAllKeys(ini, "Task", fields, kRows), ToQlnResult(819));
    EXPECT_EQ(fields.count, 7);
    EXPECT_FALSE(fields.flag);
    EXPECT_DOUBLE_EQ(fields.limit, 5.0);
    EXPECT_EQ(fields.word, "unset");
    EXPECT_EQ(fields.dpis, std::vector<int32_t>{300});
    // The limit's and the word's refusals are reported as well.
    const std::string text = log.Text();
    EXPECT_NE(text.find("The parameter 'Limit' not found or value '' is wrong"), std::string::npos) << text;
    EXPECT_NE(text.find("Key = Word"), std::string::npos) << text;
}

struct Unsigned {
    uint32_t pixels = 5;
};

struct UnsignedCase {
    const char* text;
    KeyCheck check;
    bool keepRefused;
    QlnResult result;
    uint32_t pixels;
};

class SettingsKeysUnsignedTest : public ::testing::TestWithParam<UnsignedCase> {
protected:
    plat::testing::TempRoot root;
};

// A refused strict read keeps what the read left only when the row asks for it.
TEST_P(SettingsKeysUnsignedTest, UnsignedFieldsReadLikeTheOtherNumbers) {
    const UnsignedCase& c = GetParam();
    testing::LogCapture log(root.sub("log.txt"));
    testing::WriteText(root.sub("program.ini"), std::string("[Task]\r\nPixels=") + c.text + "\r\n");
    CIni ini;
    ini.Load(root.sub("program.ini"));
    const SettingsKey<Unsigned> rows[] = {
        {"Pixels", &Unsigned::pixels, 7, "", c.check, 1084, KeyReport::ReadError, c.keepRefused}};
    Unsigned target;
    EXPECT_EQ(ReadKeys(ini, "Task", target, rows), c.result);
    EXPECT_EQ(target.pixels, c.pixels);
}

// '-5' is refused for an unsigned field and the read leaves 0: without keepRefused the target
// stays 5, with it the 0 is stored. An empty value leaves the row's default 7 in the same way.
// 'abc' under KeyCheck::None is no refusal, so 7 is taken with result 0. 4294967295 is the largest
// uint32_t.
INSTANTIATE_TEST_SUITE_P(Table, SettingsKeysUnsignedTest,
                         ::testing::Values(UnsignedCase{"20px", KeyCheck::Required, false, 0, 20},
                                           UnsignedCase{"4294967295", KeyCheck::Required, false, 0, 4294967295u},
                                           UnsignedCase{"-5", KeyCheck::Required, false, ToQlnResult(1084), 5},
                                           UnsignedCase{"-5", KeyCheck::Required, true, ToQlnResult(1084), 0},
                                           UnsignedCase{"", KeyCheck::Required, true, ToQlnResult(1084), 7},
                                           UnsignedCase{"abc", KeyCheck::None, false, 0, 7},
                                           UnsignedCase{"0", KeyCheck::Positive, false, ToQlnResult(1084), 5},
                                           UnsignedCase{"3", KeyCheck::Positive, false, 0, 3}));

TEST(SettingsKeysRangeTest, TheFirstValueOutsideItsRangeIsRefusedWithItsKey) {
    plat::testing::TempRoot root;
    testing::LogCapture log(root.sub("log.txt"));
    testing::WriteText(root.sub("program.ini"), "[Task]\r\nDpi=0\r\nCount=-3\r\n");
    CIni ini;
    ini.Load(root.sub("program.ini"));
    // The numbers tested are those in the list, not the file's: the file holds Dpi=0 and Count=-3,
    // yet 1 and 3 pass. Bounds are inclusive, as Dpi 1 with the lower bound 1 shows.
    EXPECT_EQ(CheckRanges(ini, "Task", {{"Count", 3, 0, 10}, {"Dpi", 1, 1, kMaxWindowDpi}}), 0u);
    EXPECT_EQ(CheckRanges(ini, "Task", {{"Count", 0, 0, 10}, {"Dpi", 0, 1, kMaxWindowDpi}, {"Count", -3, 0, 10}}),
              ToQlnResult(1084));
    EXPECT_NE(log.Text().find("The parameter 'Dpi' value '0' is outside 1 .. 65535"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Key = Dpi"), std::string::npos) << log.Text();
    // This must come before the next call, which puts 'Count' into the same log.
    EXPECT_EQ(log.Text().find("'Count'"), std::string::npos) << "only the first refusal is reported";
    // The last argument replaces the result 1084 that the calls above give without it.
    EXPECT_EQ(CheckRanges(ini, "Task", {{"Count", -3, 0, kMaxCount}}, 911), ToQlnResult(911));
    EXPECT_NE(log.Text().find("The parameter 'Count' value '-3' is outside 0 .. 2147483647"), std::string::npos);
    // NaN compares false with both bounds, so a test written as value < low || value > high would
    // let it through.
    EXPECT_EQ(CheckRanges(ini, "Task", {{"Count", std::nan(""), 0, 10}}), ToQlnResult(1084));
}

// The function gets the name alone, without a folder. Two dots count only as a whole path part, so
// 'a..b.ini' passes while 'models/..' does not; empty parts, backslashes, a drive prefix and a
// newline are refused.
TEST(SettingsKeysNameTest, OnlyNamesBelowTheFolderPass) {
    for (const char* good : {"a.ini", "models/a.ini", "a..b.ini", "./a.ini", "x y/z.ini"})
        EXPECT_TRUE(IsNameBelowFolder(good)) << good;
    for (const char* bad : {"", "/etc/passwd", "..", "../a.ini", "models/../../a.ini", "models/..", "a//b.ini",
                            "models/", "\\\\server\\share", "models\\..\\a.ini", "C:a.ini", "a\nb.ini"})
        EXPECT_FALSE(IsNameBelowFolder(bad)) << bad;
}

TEST(SettingsKeysNameTest, ANameThroughALinkBelowTheFolderIsRefused) {
    plat::testing::TempRoot root;
    testing::LogCapture log(root.sub("log.txt"));
    std::filesystem::create_directories(root.sub("program/models"));
    std::filesystem::create_directories(root.sub("elsewhere"));
    std::filesystem::create_symlink(root.sub("elsewhere"), root.sub("program/linked"));
    // The link's target is not created, so the refusal has to come from the link itself and not
    // from a file behind it.
    std::filesystem::create_symlink(root.sub("elsewhere/x.ini"), root.sub("program/models/x.ini"));
    testing::WriteText(root.sub("program.ini"), "[Task]\r\n");
    CIni ini;
    ini.Load(root.sub("program.ini"));
    const std::string folder = root.sub("program") + "/";
    // No models/a.ini exists, so a missing file is no reason to refuse.
    EXPECT_EQ(CheckNameBelowFolder(ini, "Task", "Ini", "models/a.ini", folder, false), 0u);
    EXPECT_EQ(CheckNameBelowFolder(ini, "Task", "Ini", "", folder, true), 0u);
    EXPECT_EQ(CheckNameBelowFolder(ini, "Task", "Ini", "", folder, false), ToQlnResult(1084));
    // This name passes through a linked folder and the next one ends in a link; as text, both lie
    // below the folder.
    EXPECT_EQ(CheckNameBelowFolder(ini, "Task", "Ini", "linked/a.ini", folder, false), ToQlnResult(1084));
    EXPECT_EQ(CheckNameBelowFolder(ini, "Task", "Ini", "models/x.ini", folder, false), ToQlnResult(1084));
    EXPECT_NE(log.Text().find("leads through a link"), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace qln::worker
