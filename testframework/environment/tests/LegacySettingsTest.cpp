/*
 * These tests cover the older text settings: the fixed-path file, the working folder, the test ini
 * files with their aliases, the error log and some path and date helpers. The parsing helpers are
 * tested on plain strings, the rest through files in a temporary program folder. The functions
 * under test share state for the whole process, namely the program folder, the folder where the
 * settings were last found and the search folders. The fixture therefore sets the program folder
 * before each test and resets it afterwards. Expected files are compared byte for byte, because
 * lines the code does not own must survive.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "environment/PathHelpers.h"
#include "environment/LegacySettings.h"
#include "EnvironmentTestFiles.h"
#include "environment/SuiteTempFolder.h"
#include "qln_test_root.h"

namespace {

using envtest::ReadAll;

// These tests write settings into folders that do not exist yet.
void WriteAll(const std::string& path, const std::string& text) {
    // The parent is created first because an output stream opens no file in a missing folder.
    // Nothing happens if it is there already.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    envtest::WriteAll(path, text);
}

struct LegacyFixture : ::testing::Test {
    plat::testing::TempRoot root;
    // The trailing separator matters: the tests join file names to it directly and compare it with
    // folders returned by the code, which end in one too.
    std::string program = root.sub("prog/");
    LegacyFixture() {
        std::filesystem::create_directories(program);
        SetProgramFolderForTesting(program);
    }
    // The override holds for the whole process, so without this reset a later test would look into
    // the folder of a finished one.
    ~LegacyFixture() override { SetProgramFolderForTesting(""); }
};

struct UseCase {
    const char* text;
    bool use;
};

// On and true count in any case, also without a line end. The last rows show that the flag is off
// when its line is missing, even though "Fixed Path=" is there.
TEST(ParseFixedPathText, UseFlag) {
    const UseCase cases[] = {{"Use Fixed Path=on\r\n", true},   {"Use Fixed Path=ON\r\n", true},
                             {"Use Fixed Path=TRUE\r\n", true}, {"Use Fixed Path=true", true},
                             {"Use Fixed Path=OFF\r\n", false}, {"Use Fixed Path=FALSE\r\n", false},
                             {"Fixed Path=/x\r\n", false},      {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseFixedPathText(c.text, -1).use, c.use) << c.text;
}

TEST(ParseFixedPathText, FixedPathAndChassis) {
    plat::testing::TempRoot root;
    // A separator is added when the path lacks one and not doubled when it has one. An entry that
    // is present but empty becomes "/" by the same rule, which differs from a missing entry.
    EXPECT_EQ(ParseFixedPathText("Fixed Path=/data/x\r\n", -1).fixedPath, "/data/x/");
    EXPECT_EQ(ParseFixedPathText("Fixed Path=/data/x/\n", -1).fixedPath, "/data/x/");
    EXPECT_EQ(ParseFixedPathText("Fixed Path=\r\n", -1).fixedPath, "/");
    // Missing: the suite's own temporary folder; never matched inside "Use Fixed Path=".
    const auto missing = ParseFixedPathText("Use Fixed Path=ON\r\n", -1);
    EXPECT_EQ(missing.fixedPath, qln::environment::GetSuiteTempFolder());
    EXPECT_FALSE(missing.fixedPath.empty());
    EXPECT_EQ(missing.lastChassisNo, kDefaultChassisNo);
    // The tab is dropped and the blank is kept, so only control characters vanish from the number.
    EXPECT_EQ(ParseFixedPathText("Last Chassis No=CH\t12 3\r\n", -1).lastChassisNo, "CH12 3");
    // Longer than the old buffers: refused, not cut into another folder's name.
    EXPECT_EQ(ParseFixedPathText("Fixed Path=/" + std::string(300, 'a') + "\r\n", -1).fixedPath,
              qln::environment::GetSuiteTempFolder());
    // As with the path, a number that is too long is not shortened: 60 characters give the default
    // chassis number.
    EXPECT_EQ(ParseFixedPathText("Last Chassis No=" + std::string(60, 'c'), -1).lastChassisNo, kDefaultChassisNo);
}

// The return value says whether the entry exists, not whether it holds a path. An empty entry for
// generation 7 is true with an empty result and gets no separator, while generation 8 has no line
// and gives false.
TEST(GetGenerationPath, EntryAndSeparator) {
    std::string out;
    EXPECT_TRUE(GetGenerationPath(7, out, "Fixed Path 7Gen=/g7\r\n"));
    EXPECT_EQ(out, "/g7/");
    EXPECT_TRUE(GetGenerationPath(7, out, "Fixed Path 7Gen=\r\n"));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(GetGenerationPath(8, out, "Fixed Path 7Gen=/g7\r\n"));
}

// For a generation the order is its own entry if that holds a path, then the base path. Generation
// 5 has an empty entry and 7 has none, so both give /base/, while 6 gives /six/.
TEST_F(LegacyFixture, GenerationWithEmptyEntryTakesTheFixedPathAndReadingLeavesTheFileAsItWas) {
    const std::string file = program + "kaldor6_fixpath.TXT";  // any case
    // A line of another tool and a generation outside the writer's range, to
    // see that a read drops nothing.
    const std::string original = "Use Fixed Path=ON\r\nFixed Path=/base\r\nFixed Path 5Gen=\r\nFixed Path 6Gen=/six\r\n"
                                 "Station Owner=line 4\r\nFixed Path 25Gen=/later\r\nLast Chassis No=CH42\r\n";
    WriteAll(file, original);
    bool use = false;
    std::string fixedPath, chassis;
    ASSERT_TRUE(ReadFixedPathFile(use, fixedPath, chassis, 5));
    EXPECT_TRUE(use);
    EXPECT_EQ(fixedPath, "/base/");
    EXPECT_EQ(chassis, "CH42");
    // Reading also records the folder where the file was found, and later calls without a folder
    // argument use it.
    EXPECT_EQ(GetFixedPathFolder(), program);
    EXPECT_EQ(ReadAll(file), original);

    ASSERT_TRUE(ReadFixedPathFile(use, fixedPath, chassis, 6));
    EXPECT_EQ(fixedPath, "/six/");
    std::string data;
    GetFixedPathDataFolder(data, 6);
    // The fixed path already ends in a separator and the chassis number is joined with another, so
    // the exact text holds two in a row.
    EXPECT_EQ(data, "/six//CH42");
    // The base path is still the base path for a generation without an entry.
    ASSERT_TRUE(ReadFixedPathFile(use, fixedPath, chassis, 7));
    EXPECT_EQ(fixedPath, "/base/");
    ReadLastChassisNo(chassis, 6);
    EXPECT_EQ(chassis, "CH42");
    EXPECT_TRUE(IsFixedPathOn());
    EXPECT_EQ(ReadAll(file), original);
}

struct WriteCase {
    const char* name;
    const char* old;
    // False passes a null pointer for the base path, which tells the writer to keep the one in the
    // file.
    bool giveFixedPath;
    const char* want;
};

// The writer puts its own lines first in a fixed order: the flag, the base path, the generations
// of the given range and the chassis number. All other lines follow as they stood, among them
// generation 9, which lies outside the range 3 to 4.
TEST_F(LegacyFixture, WriteFixedPathFileKeepsTheLinesItDoesNotWriteAndTheBasePath) {
    const WriteCase cases[] = {
        {"base path kept",
         "Use Fixed Path=OFF\r\nFixed Path=/base/\r\nStation Owner=Lab 2\r\nFixed Path 3Gen=/old3/\r\n"
         "Fixed Path 9Gen=/nine/\r\nLast Chassis No=CH1\r\n",
         false,
         "Use Fixed Path=ON\r\nFixed Path=/base/\r\nFixed Path 3Gen=/g3/\r\nFixed Path 4Gen=\r\n"
         "Last Chassis No=CH2\r\nStation Owner=Lab 2\r\nFixed Path 9Gen=/nine/\r\n"},
        {"base path given",
         "Fixed Path=/base/\nOther=1",
         true,
         "Use Fixed Path=ON\r\nFixed Path=/given/\r\nFixed Path 3Gen=/g3/\r\nFixed Path 4Gen=\r\n"
         "Last Chassis No=CH2\r\nOther=1\r\n"},
        {"no base path before",
         "Use Fixed Path=OFF\r\n",
         false,
         "Use Fixed Path=ON\r\nFixed Path= \r\nFixed Path 3Gen=/g3/\r\nFixed Path 4Gen=\r\n"
         "Last Chassis No=CH2\r\n"},
    };
    const std::string file = program + kFixedPathFileName;
    // The index is the generation number, so five entries are needed to reach generation 4. That
    // one stays empty and is still written as an entry without a path.
    std::vector<std::string> paths(5);
    paths[3] = "/g3/";
    const std::string given = "/given/";
    for (const WriteCase& c : cases) {
        WriteAll(file, c.old);
        EXPECT_TRUE(WriteFixedPathFile(true, c.giveFixedPath ? &given : nullptr, paths, 3, 4, "CH2")) << c.name;
        // The second row starts with bare line feeds and no final line end, and comes out with CR
        // LF throughout. The third has no base path to keep and gets an entry that holds one
        // blank.
        EXPECT_EQ(ReadAll(file), c.want) << c.name;
        bool use = false;
        std::string fixedPath, chassis;
        ASSERT_TRUE(ReadFixedPathFile(use, fixedPath, chassis, 3)) << c.name;
        EXPECT_TRUE(use) << c.name;
        EXPECT_EQ(fixedPath, "/g3/") << c.name;
        EXPECT_EQ(chassis, "CH2") << c.name;
    }
}

TEST_F(LegacyFixture, NoFixedPathFile) {
    bool use = true;
    // The outputs start with other values so that a failed read can be seen to clear them. A
    // caller who ignores the return value then finds the flag off and the strings empty.
    std::string fixedPath = "x", chassis = "y", data;
    EXPECT_FALSE(ReadFixedPathFile(use, fixedPath, chassis));
    EXPECT_FALSE(use);
    EXPECT_EQ(fixedPath, "");
    EXPECT_FALSE(IsFixedPathOn());
    GetFixedPathDataFolder(data, 3);
    // Path and chassis number are both empty, so only the separator between them is left.
    EXPECT_EQ(data, "/");
    ReadLastChassisNo(chassis);
    EXPECT_EQ(chassis, "");
    // Without an existing file the writer returns false and creates none, which the next check
    // confirms.
    EXPECT_FALSE(WriteFixedPathFile(true, nullptr, {}, 3, 4, "CH1"));
    EXPECT_FALSE(std::filesystem::exists(program + kFixedPathFileName));
}

TEST_F(LegacyFixture, ExplicitFolderLeavesTheRecordedFolderAlone) {
    WriteAll(program + kFixedPathFileName, "Use Fixed Path=OFF\r\n");
    std::string found;
    // This search records the program's folder. The read below names another folder and must use
    // that file without replacing the record, or later calls would switch to it unnoticed.
    ASSERT_TRUE(FindFixedPathFile(found));
    WriteAll(root.sub("other/") + kFixedPathFileName, "Use Fixed Path=ON\r\nLast Chassis No=CH7\r\n");
    bool use = false;
    std::string fixedPath, chassis;
    ASSERT_TRUE(ReadFixedPathFile(use, fixedPath, chassis, -1, root.sub("other/")));
    EXPECT_TRUE(use);
    EXPECT_EQ(chassis, "CH7");
    EXPECT_EQ(GetFixedPathFolder(), program);
}

TEST_F(LegacyFixture, SetLastChassisNoKeepsTheLinesAfterIt) {
    const std::string file = program + kFixedPathFileName;
    WriteAll(file, "Use Fixed Path=OFF\r\nLast Chassis No=CH1\r\nFixed Path 3Gen=/g3\r\n");
    std::string folder;
    ASSERT_TRUE(FindFixedPathFile(folder));
    // The new number is three characters longer than the old one. Written in place it would run
    // into the next line, so the 3Gen line after it is the real check.
    ASSERT_TRUE(SetLastChassisNo("CH2000"));
    EXPECT_EQ(ReadAll(file), "Use Fixed Path=OFF\r\nLast Chassis No=CH2000\r\nFixed Path 3Gen=/g3\r\n");
    const std::string without = program + "other.txt";
    WriteAll(without, "Use Fixed Path=OFF\r\n");
    // A file without a chassis line counts as success and is left alone; no line is added.
    EXPECT_TRUE(SetLastChassisNoInFile("CH3", without));
    EXPECT_EQ(ReadAll(without), "Use Fixed Path=OFF\r\n");
}

// SaveWorkingFolder stores the folder part of a file path, but only while the fixed path is off.
// When it is on, the call returns false and keeps the old entry. SaveWorkingFolderFile does not
// ask the flag and writes in either case.
TEST_F(LegacyFixture, WorkingFolderFollowsTheUseFlag) {
    const std::string file = program + kFixedPathFileName;
    WriteAll(file, "Use Fixed Path=OFF\r\n");
    ASSERT_TRUE(SaveWorkingFolder("/data/run 1/picture.tif"));
    EXPECT_EQ(ReadAll(program + kWorkingFolderFileName), "/data/run 1/");

    WriteAll(file, "Use Fixed Path=ON\r\n");
    EXPECT_FALSE(SaveWorkingFolder("/other/file.tif"));
    EXPECT_EQ(ReadAll(program + kWorkingFolderFileName), "/data/run 1/");
    EXPECT_TRUE(SaveWorkingFolderFile("/other/file.tif"));
    EXPECT_EQ(ReadAll(program + kWorkingFolderFileName), "/other/");
}

// The files are added step by step: no settings, settings without a saved folder, flag off, flag
// on, and flag on with a chassis folder that does not exist. The last check shows that the current
// folder of the process never moved.
TEST_F(LegacyFixture, FindWorkingFolderGivesWhatApplyWouldEnterWithoutEnteringIt) {
    const auto previous = std::filesystem::current_path();
    const std::string work = root.sub("work/");
    const std::string base = root.sub("base/");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(base + "CH9");
    std::string out = "x";
    EXPECT_FALSE(FindWorkingFolder(out)) << "no fixed-path file";
    EXPECT_EQ(out, "");
    WriteAll(program + kFixedPathFileName, "Use Fixed Path=OFF\r\nFixed Path=" + base + "\r\nLast Chassis No=CH9\r\n");
    EXPECT_FALSE(FindWorkingFolder(out)) << "no working folder saved";
    WriteAll(program + kWorkingFolderFileName, work);
    EXPECT_TRUE(FindWorkingFolder(out));
    EXPECT_EQ(out, work);
    WriteAll(program + kFixedPathFileName, "Use Fixed Path=ON\r\nFixed Path=" + base + "\r\nLast Chassis No=CH9\r\n");
    EXPECT_TRUE(FindWorkingFolder(out));
    EXPECT_EQ(out, base + "CH9/");
    WriteAll(program + kFixedPathFileName, "Use Fixed Path=ON\r\nFixed Path=" + base + "\r\nLast Chassis No=GONE\r\n");
    EXPECT_TRUE(FindWorkingFolder(out)) << "a missing data folder falls back to the working folder";
    EXPECT_EQ(out, work);
    EXPECT_EQ(std::filesystem::current_path(), previous);
}

// The saved working folder is entered while the flag is off, and the base path joined with the
// chassis number once it is on. Each call really changes the current folder of the process.
TEST_F(LegacyFixture, ApplyWorkingFolderAndTheFixedPathOverride) {
    const auto previous = std::filesystem::current_path();
    const std::string work = root.sub("work/");
    const std::string base = root.sub("base/");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(base + "CH9");
    WriteAll(program + kFixedPathFileName, "Use Fixed Path=OFF\r\nFixed Path=" + base + "\r\nLast Chassis No=CH9\r\n");
    WriteAll(program + kWorkingFolderFileName, work);
    std::string out;
    EXPECT_TRUE(ApplyWorkingFolder(&out));
    EXPECT_EQ(out, work);
    WriteAll(program + kFixedPathFileName, "Use Fixed Path=ON\r\nFixed Path=" + base + "\r\nLast Chassis No=CH9\r\n");
    EXPECT_TRUE(ApplyWorkingFolder(&out));
    EXPECT_EQ(out, base + "CH9/");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(base + "CH9"));
    std::string scanner;
    EXPECT_TRUE(GetScannerTxtPath(scanner));
    // The path lies in the data folder entered just before, so this part depends on the second
    // ApplyWorkingFolder call.
    EXPECT_EQ(scanner, base + "CH9/Scanner.txt");
    EXPECT_TRUE(AppendScannerTxtLine("first"));
    // A null line is not an error: it appends an empty line, which gives the second line end in
    // the expected text.
    EXPECT_TRUE(AppendScannerTxtLine(nullptr));
    EXPECT_EQ(ReadAll(scanner), "first\r\n\r\n");
    // The current folder belongs to the whole process and now lies inside this test's temporary
    // folder. It has to be put back before that is cleaned up, or later tests would start in a
    // folder that is gone.
    std::filesystem::current_path(previous);
}

TEST_F(LegacyFixture, AliasChains) {
    WriteAll(program + "KALDOR6.INI",
             "[A]\r\nALIAS=B\r\nk=from A\r\n[B]\r\nk=from B\r\n[Self]\r\nALIAS=none\r\nk=self\r\n"
             "[C1]\r\nALIAS=C2\r\n[C2]\r\nALIAS=c1\r\nk=cycle\r\n");
    std::string out;
    // Section A has a k of its own, but its alias wins and the value is read from B.
    EXPECT_TRUE(ReadTestIniValue("A", "k", "none", out));
    EXPECT_EQ(out, "from B");
    // "ALIAS" equal to the caller's default: the section itself is read.
    EXPECT_TRUE(ReadTestIniValue("Self", "k", "none", out));
    EXPECT_EQ(out, "self");
    // A cycle ends where it returns: C1 -> C2 -> c1 stops at c1 (no k there).
    EXPECT_FALSE(ReadTestIniValue("C1", "k", "none", out));
    EXPECT_EQ(out, "none");
    // From the other side the cycle is C2 -> c1 -> C2. It ends at C2, which does have k, so the
    // same loop of names gives a value here.
    EXPECT_TRUE(ReadTestIniValue("C2", "k", "none", out));
    EXPECT_EQ(out, "cycle");
    // Writes follow the chain with "Default" ending it.
    ASSERT_TRUE(WriteTestIniValue("A", "w", "1"));
    EXPECT_TRUE(ReadTestIniValue("B", "w", "none", out));
    EXPECT_EQ(out, "1");
}

TEST_F(LegacyFixture, FactoryValueFromTheThirdSearchFolder) {
    const std::vector<std::string> folders = {root.sub("d1"), root.sub("d2"), root.sub("d3")};
    ASSERT_TRUE(SetTestSearchFolders(folders));
    // The folders were given without a final separator and are returned with one, in the order of
    // the search.
    EXPECT_EQ(GetTestSearchFolders(), (std::vector<std::string>{folders[0] + "/", folders[1] + "/", folders[2] + "/"}));
    WriteAll(folders[1] + "/Fct_Kaldor6.ini", "[Other]\r\nk=no\r\n");
    WriteAll(folders[2] + "/fct_kaldor6.ini", "[S]\r\nALIAS=T\r\n[T]\r\nk=found\r\n");
    std::string out, folder;
    // An empty folder string asks for a search through the list and receives the place of the hit.
    // The file in d2 has no section S, so the search goes on to d3, where S leads to T by its
    // alias.
    EXPECT_TRUE(ReadFactoryTestIniValue("S", "k", "def", out, &folder));
    EXPECT_EQ(out, "found");
    EXPECT_EQ(folder, folders[2] + "/");
    std::string explicitFolder = folders[1] + "/";
    // A folder that is already filled in limits the search to that place. The value is not in d2,
    // so the result is the default, although d3 would have it, and the folder string stays as it
    // was.
    EXPECT_FALSE(ReadFactoryTestIniValue("S", "k", "def", out, &explicitFolder));
    EXPECT_EQ(out, "def");
    EXPECT_EQ(explicitFolder, folders[1] + "/");

    // The settings files are looked for in each search folder's "Fct_Test".
    WriteAll(folders[1] + "/Fct_Test/Kaldor6_FixPath.txt", "Use Fixed Path=ON\r\n");
    std::string found;
    EXPECT_TRUE(FindFixedPathFile(found));
    EXPECT_EQ(found, folders[1] + "/Fct_Test/");
    // The ini files in the search folders do not count for this question; the next test shows that
    // one beside the program does.
    EXPECT_FALSE(IsFactoryTestIniPresent());
    // The program's folder comes first.
    WriteAll(program + "Kaldor6_FixPath.txt", "Use Fixed Path=OFF\r\n");
    EXPECT_TRUE(FindFixedPathFile(found));
    EXPECT_EQ(found, program);
}

TEST_F(LegacyFixture, NoSearchFoldersByDefault) {
    // The list must be empty at the start, so folders set by another test in the same process may
    // not carry over. With no list, the factory file is still found beside the program once it
    // exists there.
    EXPECT_TRUE(GetTestSearchFolders().empty());
    std::string out;
    EXPECT_FALSE(ReadFactoryTestIniValue("S", "k", "def", out));
    WriteAll(program + "Fct_Kaldor6.ini", "[S]\r\nk=beside\r\n");
    EXPECT_TRUE(ReadFactoryTestIniValue("S", "k", "def", out));
    EXPECT_EQ(out, "beside");
    EXPECT_TRUE(IsFactoryTestIniBesideProgram());
    EXPECT_TRUE(IsFactoryTestIniPresent());
}

TEST_F(LegacyFixture, LastErrorLines) {
    AppendLastError("Lamp failed");
    AppendLastError(nullptr);
    AppendLastError("Second");
    const std::string text = ReadAll(program + kLastErrorName);
    // The time cannot be known beforehand, so a pattern checks its form. It has to match the whole
    // text, which therefore holds exactly two lines: the null message between them wrote nothing.
    const std::regex line(R"((\d{1,2}/\d{1,2}-\d{4} \d\d:\d\d:\d\d - Lamp failed\r\n)(\d{1,2}/\d{1,2}-\d{4} \d\d:\d\d:\d\d - Second\r\n))");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    DeleteLastErrorFile();
    EXPECT_FALSE(std::filesystem::exists(program + kLastErrorName));
}

TEST_F(LegacyFixture, TestPathsRecord) {
    WriteAll(program + kFixedPathFileName, "Use Fixed Path=ON\r\nFixed Path=/b\r\nLast Chassis No=CH5\r\n");
    WriteAll(program + kWorkingFolderFileName, "/w/");
    // The constructor reads the files, so both must be written before this line. The path /b comes
    // back with its separator added.
    CTestPaths paths;
    EXPECT_TRUE(paths.IsFixedPath());
    EXPECT_EQ(paths.m_programFolder, program);
    EXPECT_EQ(paths.m_fixedPath, "/b/");
    EXPECT_EQ(paths.m_lastChassisNo, "CH5");
    EXPECT_EQ(paths.m_workingFolder, "/w/");
}

// The text is cut after the last separator, here a forward slash. False with the text unchanged
// means that there was none, or that it is the first character, where only "/" would remain.
TEST(CutAfterLastBackslash, Cases) {
    std::string p = "/a/b/c.txt";
    EXPECT_TRUE(CutAfterLastBackslash(p));
    EXPECT_EQ(p, "/a/b/");
    p = "/file";
    EXPECT_FALSE(CutAfterLastBackslash(p));
    EXPECT_EQ(p, "/file");
    p = "name";
    EXPECT_FALSE(CutAfterLastBackslash(p));
}

// Day and month have no leading zero and the time parts always have two digits. Either output may
// be null when the caller wants just the other one.
TEST(GetLocalDateTimeText, Pictures) {
    std::tm at = envtest::SampleMoment();
    std::string date, time;
    GetLocalDateTimeText(at, &date, &time);
    EXPECT_EQ(date, "5/3-2025");
    EXPECT_EQ(time, "07:04:09");
    at.tm_hour = 23;
    at.tm_mday = 28;
    // Months in std::tm count from 0, so 11 is December and prints as 12.
    at.tm_mon = 11;
    GetLocalDateTimeText(at, nullptr, &time);
    EXPECT_EQ(time, "23:04:09");
    GetLocalDateTimeText(at, &date, nullptr);
    EXPECT_EQ(date, "28/12-2025");
}

// Both kinds of slash end a folder name, so paths written on Windows work too. A path that ends in
// a separator has no file name and gives an empty text.
TEST(GetFileNamePart, Cases) {
    EXPECT_EQ(GetFileNamePart("plain.txt"), "plain.txt");
    EXPECT_EQ(GetFileNamePart("/a/b.c"), "b.c");
    EXPECT_EQ(GetFileNamePart("a\\b\\c.d"), "c.d");
    EXPECT_EQ(GetFileNamePart("/a/"), "");
}

}  // namespace
