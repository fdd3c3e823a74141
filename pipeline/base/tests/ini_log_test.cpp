/*
 * Pins how settings are found in Pipral.ini and how log lines are built, gated and dropped.
 * Whether the file exists is remembered between reads; a read with true as last argument looks
 * again, and IniFile does this after writing and after removing the file. Tests that work without
 * IniFile therefore have to refresh that memory themselves. Log tests use the main log through
 * CapturedLog, or separate CLog objects where a closed or local log matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipral_test_support.h"

using pipral::testing::CapturedLog;
using pipral::testing::IniFile;

TEST(PipralIni, PathLiesInThePipralFolderOfTheUserData) {
    const std::string& path = GetPipralIniPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).filename(), "Pipral.ini");
    EXPECT_EQ(std::filesystem::path(path).parent_path().filename(), "Pipral");
    // QLN_ROOT has to be set in the environment, as the result of getenv is used directly as the
    // prefix to search for.
    EXPECT_EQ(path.rfind(std::getenv("QLN_ROOT"), 0), 0u) << path;
}

TEST(PipralIni, WithoutTheFileEveryKeyGivesItsDefault) {
    // Looks for the file again, so that an answer remembered from an earlier test cannot decide
    // the reads below.
    ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, true);
    for (const PipralIniKey& key : PipralIniKeys())
        EXPECT_EQ(ReadPipralIniFile(key.section, key.key, key.def, false), key.def) << key.key;
    for (const PipralIniTextKey& key : PipralIniTextKeys())
        EXPECT_EQ(ReadPipralIniText(key.section, key.key, key.def, key.maxLength), key.def) << key.key;
    // Filled beforehand to show that a failed search leaves the caller's buffer alone.
    char buffer[260] = "unchanged";
    EXPECT_FALSE(FindPathOfIniFile(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "unchanged");
    CLog local;
    EXPECT_FALSE(OpenLocalLogFile(local, "local.log"));
    EXPECT_FALSE(local.is_open());
}

TEST(PipralIni, DefaultsOfTheKeysThatAreNotZero) {
    struct Case {
        const char* section;
        const char* key;
        int def;
    } cases[] = {{"HOST", "NUMBEROFPROCESSORS", 1},        {"BUFFERING_SYSTEM", "NR_START_BUFFERS", 10},
                 {"BUFFERING_SYSTEM", "NR_END_BUFFERS", 10}, {"BUFFERING_SYSTEM", "NR_INBETWEEN_BUFFERS", 20},
                 {"PARALLEL", "PARALLEL_LD", 0},            {"PARALLEL", "PARALLEL_BCO", 1},
                 {"PROCESSOR", "CFC_DIVISIONS", 3},         {"EXTRAS", "BORDER_CURVE_VALUE", 25},
                 {"EXTRAS", "LCM_CORREL_MIN", 150},         {"EXTRAS", "ODD_IP", -1},
                 {"EXTRAS", "LIVE_STITCH_LASER_ONLY", 1},   {"EXTRAS", "WRITER_KEEP", 1}};
    // -99 is not the default of a listed key, so getting it back means the key is unknown. A
    // fallback of -1 would hide a missing ODD_IP, whose real default is -1.
    for (const Case& c : cases)
        EXPECT_EQ(PipralIniDefault(c.section, c.key, -99), c.def) << c.key;
    EXPECT_EQ(PipralIniDefault("logging", "log_level", -99), 0);
    EXPECT_EQ(PipralIniDefault("EXTRAS", "NO_SUCH_KEY", -99), -99);
}

TEST(PipralIni, ValuesComeFromTheFileCaseInsensitive) {
    IniFile ini("[logging]\nlog_level=3\n[PROCESSOR]\nINVERT=1\n[EXTRAS]\nLS_RATIO=5.5\n");
    EXPECT_EQ(ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, false), 3);
    EXPECT_EQ(ReadPipralIniFile("PROCESSOR", "INVERT", 0, false), 1);
    // For a key missing from the file the caller's default counts, here 7.
    EXPECT_EQ(ReadPipralIniFile("PROCESSOR", "MISSING", 7, false), 7);
    EXPECT_EQ(ReadPipralIniText("EXTRAS", "LS_RATIO", "4.0", 100), "5.5");
    EXPECT_EQ(ReadPipralIniText("EXTRAS", "LS_DIST", "9.0", 100), "9.0");
}

TEST(PipralIni, SecondKeyDecidesWhenTheFirstHoldsTheDefault) {
    // The values differ so that each result tells which key decided: LGO2 gives 0, A gives 2, C
    // gives 9 and LGO gives 5.
    IniFile ini("[PROCESSOR]\nLINEGAINOFFSET=1\nLGO2=0\nLGO=5\nA=2\nB=0\nC=9\n");
    // key 1 equals the default: key 2 decides.
    EXPECT_EQ(ReadPipralIniFile("PROCESSOR", "LINEGAINOFFSET", "LGO2", 1, false), 0);
    // key 1 differs from the default: key 2 is not read.
    EXPECT_EQ(ReadPipralIniFile("PROCESSOR", "A", "LGO", 1, false), 2);
    // three keys: the first two hold the default, the third decides.
    EXPECT_EQ(ReadPipralIniFile("PROCESSOR", "B", "MISSING", "C", 0, false), 9);
    // A missing key counts as holding the default, so LGO is read next; its 5 differs from 0 and C
    // is not used.
    EXPECT_EQ(ReadPipralIniFile("PROCESSOR", "MISSING", "LGO", "C", 0, false), 5);
}

TEST(PipralIni, DamagedFileGivesDefaults) {
    // The valid LOG_LEVEL=4 stands before the damage and is still ignored: the file is rejected as
    // a whole. A hex escape takes in every hex digit that follows, so text placed directly after
    // \x03 must not begin with a to f.
    IniFile ini("[LOGGING]\nLOG_LEVEL=4\n\x01\x02\x03garbage\x7f\n");
    EXPECT_EQ(ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, false), 0);
    EXPECT_EQ(ReadPipralIniFile("BUFFERING_SYSTEM", "NR_END_BUFFERS", 10, false), 10);
}

TEST(PipralIni, OnlyTheExistenceIsCachedAndTheCheckFlagLooksAgain) {
    // Stores "not found" while there is no file. The file is then written by hand, because IniFile
    // would look again and spoil the first check.
    ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, true);
    const std::string path = GetPipralIniPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "[HOST]\nNUMBEROFPROCESSORS=6\n";
    // The remembered "not found" still holds without the check flag.
    EXPECT_EQ(ReadPipralIniFile("HOST", "NUMBEROFPROCESSORS", 1, false), 1);
    EXPECT_EQ(ReadPipralIniFile("HOST", "NUMBEROFPROCESSORS", 1, true), 6);
    // A changed value is read at the next call.
    std::ofstream(path) << "[HOST]\nNUMBEROFPROCESSORS=7\n";
    EXPECT_EQ(ReadPipralIniFile("HOST", "NUMBEROFPROCESSORS", 1, false), 7);
    // Deleted while running: the remembered path gives the defaults.
    std::filesystem::remove(path);
    EXPECT_EQ(ReadPipralIniFile("HOST", "NUMBEROFPROCESSORS", 1, false), 1);
}

TEST(PipralIni, CheckFlagWarnsInTheLogUnlessTheVariableIsSet) {
    // Must come before the log: its constructor reads with the check flag too, and that warning
    // would be counted.
    IniFile ini("[LOGGING]\nLOG_LEVEL=1\n");
    CapturedLog log(0);
    const std::string warning = ini.path() + " is active ... be aware !";
    ::unsetenv("Pipral.ini");
    ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, true);
    // Without the check flag no warning is written, so the count stays at 1 after two reads.
    ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, false);
    EXPECT_EQ(log.Count(warning), 1u);
    ::setenv("Pipral.ini", "1", 1);
    ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, true);
    ::unsetenv("Pipral.ini");
    EXPECT_EQ(log.Count(warning), 1u);
}

TEST(PipralIni, FindPathAndLocalLogFile) {
    IniFile ini("[LOGGING]\nLOG_LEVEL=2\n");
    char buffer[260];
    ASSERT_TRUE(FindPathOfIniFile(buffer, sizeof buffer));
    const std::string folder = std::filesystem::path(ini.path()).parent_path().string() + "/";
    EXPECT_EQ(std::string(buffer), folder);
    char small[8];
    // A short buffer is not a failure: the folder is cut to 7 characters plus the closing zero.
    ASSERT_TRUE(FindPathOfIniFile(small, sizeof small));
    EXPECT_EQ(std::string(small), folder.substr(0, 7));

    CapturedLog log(2);
    CLog local;
    ASSERT_TRUE(OpenLocalLogFile(local, "Stage.log"));
    EXPECT_TRUE(local.is_open());
    EXPECT_EQ(local.FileName(), folder + "Stage.log");
    EXPECT_EQ(log.Count("OpenLocalLogFile: " + folder + "Stage.log"), 1u);
    local.Close();
    // A name that cannot be opened: still true, the log stays closed.
    CLog bad;
    EXPECT_TRUE(OpenLocalLogFile(bad, "no/such/folder/x.log"));
    EXPECT_FALSE(bad.is_open());
}

TEST(PipralLog, LinePrefixHasDateTimeAndMilliseconds) {
    // 16 December 2026 04:29:21 UTC.
    const int64_t seconds = 1797395361;
    // Time is counted in units of 100 ns, so 10000 make a millisecond. The extra 9999 falls just
    // short of another one and is cut off, not rounded: 045, not 046.
    EXPECT_EQ(FormatLinePrefix(seconds * 10000000 + 45 * 10000 + 9999), "16-12-2026-04:29:21.045 ");
    EXPECT_EQ(FormatLinePrefix(seconds * 10000000 + 7 * 10000), "16-12-2026-04:29:21.007 ");
    EXPECT_EQ(FormatLinePrefix(seconds * 10000000), "16-12-2026-04:29:21.000 ");
}

TEST(PipralLog, LinesAreWholeAndErrorWritesThenThrows) {
    CapturedLog log(1);
    g_PipralLog.WriteLine("first line");
    EXPECT_THROW(g_PipralLog.Error(42, "Calculation", "broken"), CPipralError);
    const std::string text = log.Text();
    EXPECT_NE(text.find("first line\n"), std::string::npos);
    EXPECT_NE(text.find("Error in software scanner Line:42 File:Calculation Message:broken\n"), std::string::npos);
    // Every line starts with its prefix: dd-mm-yyyy-hh:mm:ss.mmm and a blank.
    ASSERT_GE(text.size(), 24u);
    // In "16-12-2026-04:29:21.045 " the first dash is at index 2, the point at 19 and the blank at
    // 23, which makes 24 characters.
    EXPECT_EQ(text[2], '-');
    EXPECT_EQ(text[19], '.');
    EXPECT_EQ(text[23], ' ');
    // A closed log drops lines and still throws.
    CLog closed;
    closed.WriteLine("dropped");
    try {
        closed.Error(1, "f", "message text");
        // Reached if Error returns instead of throwing.
        FAIL();
    } catch (const CPipralError& e) {
        // The exception carries the bare message; line number and file name go into the log line
        // alone.
        EXPECT_STREQ(e.what(), "message text");
    }
}

// A line is written when its level is not above the current log level.
TEST(PipralLog, LevelGatesLines) {
    CapturedLog log(2);
    PipralLogLine(2, "level two");
    PipralLogLine(3, "level three");
    EXPECT_EQ(log.Count("level two"), 1u);
    EXPECT_EQ(log.Count("level three"), 0u);
}
