/*
 * Writes small program files into a temporary folder, lets CSetup read them and checks the result
 * code together with the fields it leaves behind. The fixture holds the folder, the path and one
 * setup object, and the parameterized fixtures add a table of cases to it. ReadSetup covers the
 * usual path of writing, naming and reading a file; the tests of absent, oversized or damaged
 * files name and read theirs directly. The line number may also come from the environment and
 * relative paths from the program folder, both shared by the whole process, so they are set per
 * test and put back afterwards.
 */
#include "run/Setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <optional>
#include <ostream>
#include <string>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "platform/folders.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

using testing::WriteText;

// Sets or removes an environment variable for the life of the object.
class ScopedEnv {
public:
    // No value removes the variable, which is not the same as setting it to an empty text. The old
    // value is copied before the change, because the pointer from getenv may no longer be valid
    // after setenv.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // A variable that was not set before is removed again instead of being left behind empty.
    ~ScopedEnv() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly in the middle of another test.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

class SetupTest : public ::testing::Test {
protected:
    // Must stay above programPath, whose initializer already uses it; members are initialized in
    // the order of their declaration.
    plat::testing::TempRoot root;
    std::string programPath = root.sub("program.ini");

    // The program folder is shared by the process, so it is reset after every test, whether or not
    // the test changed it.
    ~SetupTest() override { SetProgramFolderForTesting(""); }

    // The lines go directly below the [Setup] header, so each needs its own line end. The rest
    // must open with a section header of its own, or its keys would count as setup keys.
    QlnResult ReadSetup(const std::string& setupLines, const std::string& rest = "") {
        WriteText(programPath, "[Setup]\r\n" + setupLines + rest);
        setup.SetProgramFile(programPath);
        return setup.Read();
    }

    // Reading again within a test uses the same object, which is how the mask test shows that old
    // entries are not kept.
    CSetup setup;
};

struct LineCase {
    std::string fileValue;  // empty: no key
    std::optional<std::string> environment;
    QlnResult result;
    std::string expected;  // the number after a successful read
};

// Prints the length of the environment's value and not the text, since the cases differ mainly in
// blanks that nobody could count in the output.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << "file '" << c.fileValue << "', environment ";
    if (c.environment) *os << c.environment->size() << " characters";
    else *os << "unset";
}

class ProductionLineTest : public SetupTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ProductionLineTest, ResolvedFromTheFileOrTheEnvironment) {
    const LineCase& c = GetParam();
    ScopedEnv env("ProductionLineNo", c.environment);
    // An empty file value leaves the key out altogether; it does not write a key without a value.
    EXPECT_EQ(ReadSetup(c.fileValue.empty() ? "" : "ProductionLineNo = " + c.fileValue + "\r\n"), c.result);
    // After a failure the field is not looked at, so the rows for 1019 leave the expected number
    // empty.
    if (c.result == 0) {
        EXPECT_EQ(setup.ProductionLineNo, c.expected);
    }
}

// A negative value in the file is the line number itself without its sign: -5 gives 5 and -07
// gives 07 even though the environment says 9, while -1 stands for 00. A positive value or no key
// hands over to the environment, where "3 " loses its blank. Three digits, blanks alone or no
// variable at all end in 1019.
INSTANTIATE_TEST_SUITE_P(
    Values, ProductionLineTest,
    ::testing::Values(LineCase{"-1", std::nullopt, 0, "00"}, LineCase{"-5", std::nullopt, 0, "5"},
                      LineCase{"-07", "9", 0, "07"}, LineCase{"12", "3 ", 0, "3"}, LineCase{"", "42", 0, "42"},
                      LineCase{"12", "123", ToQlnResult(1019), ""}, LineCase{"12", std::nullopt, ToQlnResult(1019), ""},
                      LineCase{"12", "   ", ToQlnResult(1019), ""},
                      LineCase{"12", std::string(40, '1'), ToQlnResult(1019), ""}));

// Only the first 32 characters of the environment's value count: blanks
// beyond them do not make a number too long, characters beyond them are not
// read at all.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ProductionLineTest,
    ::testing::Values(LineCase{"", "7" + std::string(30, ' '), 0, "7"},               // 31
                      LineCase{"", "7" + std::string(31, ' '), 0, "7"},               // 32
                      LineCase{"", "7" + std::string(32, ' '), 0, "7"},               // 33
                      LineCase{"", "42" + std::string(200, ' '), 0, "42"},            // long
                      LineCase{"", "7" + std::string(31, ' ') + "9", 0, "7"},         // 33, cut
                      LineCase{"", "7" + std::string(30, ' ') + "9", ToQlnResult(1019), ""},  // 32
                      LineCase{"", std::string(32, ' ') + "5", ToQlnResult(1019), ""},        // 33
                      LineCase{"", std::string(33, '5'), ToQlnResult(1019), ""}));

struct PowerCase {
    std::string lines;
    QlnResult result;
};

class PowerSwitchTest : public SetupTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PowerSwitchTest, ANamedSwitchNeedsBothCommands) {
    // With the variable removed, the -1 in the file settles the line number, so the result depends
    // on the power switch keys alone.
    ScopedEnv env("ProductionLineNo", std::nullopt);
    EXPECT_EQ(ReadSetup("ProductionLineNo = -1\r\n" + GetParam().lines), GetParam().result);
}

// One command without the other fails in both directions. A command without a switch name is
// accepted, as the last row shows.
INSTANTIATE_TEST_SUITE_P(
    Commands, PowerSwitchTest,
    ::testing::Values(PowerCase{"PowerSwitchName = COM3\r\nPowerSwitchCommandOn = ON\r\n", ToQlnResult(1061)},
                      PowerCase{"PowerSwitchName = COM3\r\nPowerSwitchCommandOff = OFF\r\n", ToQlnResult(1061)},
                      PowerCase{"PowerSwitchName = COM3\r\nPowerSwitchCommandOn = ON\r\nPowerSwitchCommandOff = OFF\r\n", 0},
                      PowerCase{"PowerSwitchCommandOn = ON\r\n", 0}));

TEST_F(SetupTest, APowerSwitchFailureSkipsTheLineNumber) {
    // With the line number checked, 1019 would be the answer.
    ScopedEnv env("ProductionLineNo", std::nullopt);
    EXPECT_EQ(ReadSetup("PowerSwitchName = COM3\r\nPowerSwitchCommandOn = ON\r\n"), ToQlnResult(1061));
}

// Format names are matched without regard to case: QUILLON1 gives 1 and dunmar2 gives 3. The
// unknown Quillon9 drops its mask CC#### from all three lists.
TEST_F(SetupTest, MasksWithAnUnknownFormatAreDropped) {
    ScopedEnv env("ProductionLineNo", "1");
    ASSERT_EQ(ReadSetup("SerialNumberMask_Oem0 = AA####\r\nSerialNumberMask_Format0 = none\r\n"
                        "SerialNumberMask_Oem1 = BB####\r\nSerialNumberMask_Format1 = QUILLON1\r\n"
                        "SerialNumberMask_Oem2 = CC####\r\nSerialNumberMask_Format2 = Quillon9\r\n"
                        "SerialNumberMask_Oem3 = DD####\r\nSerialNumberMask_Format3 = dunmar2\r\n"
                        "SerialNumberMask_Oem4 = EE####\r\nSerialNumberMask_Oem4_Index = 7\r\n"
                        "SerialNumberMask_Format7 = Dunmar10\r\nSerialNumberMask_Format4 = none\r\n"),
              0u);
    // The three lists run in parallel: position 2 holds index 3, mask DD#### and format 3. The
    // mask of Oem4 carries index 7 and so takes its format from Format7, which gives 5; Format4
    // would have given 0.
    EXPECT_EQ(setup.SerialNumberMaskIndex, (std::vector<int32_t>{0, 1, 3, 7}));
    EXPECT_EQ(setup.SerialNumberMask, (std::vector<std::string>{"AA####", "BB####", "DD####", "EE####"}));
    EXPECT_EQ(setup.SerialNumberMaskFormat, (std::vector<uint8_t>{0, 1, 3, 5}));
    // A second read starts the lists afresh.
    ASSERT_EQ(setup.Read(), 0u);
    // Lists that were not emptied first would hold eight masks here.
    EXPECT_EQ(setup.SerialNumberMask.size(), 4u);
}

struct FirmwareCase {
    std::string path;
    QlnResult result;
    std::string expected;
};

class FirmwarePathTest : public SetupTest, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwarePathTest, ClimbsFromTheProgramFolder) {
    ScopedEnv env("ProductionLineNo", "1");
    // The "." in this folder must not count as a level: the way up is C, B, A, opt.
    SetProgramFolderForTesting("/opt/A/./B/C/");
    EXPECT_EQ(ReadSetup("FWDownload = " + GetParam().path + "\r\n"), GetParam().result);
    // Checked after a failure too: a path that cannot be resolved has to stay as it was written.
    EXPECT_EQ(setup.FWDownload, GetParam().expected);
}

// Two steps up from the program folder drop C and B and leave /opt/A/. Four reach the root, and a
// fifth has nowhere to go and fails with 1088. In ../Fw/../x.exe each group of steps is replaced
// separately by a full folder, which gives the doubled path in the expected text.
INSTANTIATE_TEST_SUITE_P(
    Paths, FirmwarePathTest,
    ::testing::Values(FirmwareCase{"../../Fw/fw.exe", 0, "/opt/A/Fw/fw.exe"},
                      FirmwareCase{"..\\..\\Fw\\fw.exe", 0, "/opt/A/Fw/fw.exe"},
                      FirmwareCase{"../../../../fw.exe", 0, "/fw.exe"},
                      FirmwareCase{"../../../../../fw.exe", ToQlnResult(1088), "../../../../../fw.exe"},
                      FirmwareCase{"../Fw/../x.exe", 0, "/opt/A/B/Fw//opt/A/B/x.exe"},
                      FirmwareCase{"/usr/lib/fw/fw.exe", 0, "/usr/lib/fw/fw.exe"}, FirmwareCase{"", 0, ""}));

// The text before a group is kept: ../../ counted from /a/b/c/ becomes /a/, which is put between
// tools/ and bin/x. From the root there is no step up, so the call returns false and leaves the
// path alone.
TEST(ResolveFirmwarePathTest, EveryGroupCountsFromTheProgramFolder) {
    std::string path = "tools/../../bin/x";
    EXPECT_TRUE(ResolveFirmwarePath("/a/b/c/", path));
    EXPECT_EQ(path, "tools//a/bin/x");
    path = "../x";
    EXPECT_FALSE(ResolveFirmwarePath("/", path));
    EXPECT_EQ(path, "../x");
}

TEST_F(SetupTest, AFirmwareFailureStillReadsTheRest) {
    ScopedEnv env("ProductionLineNo", std::nullopt);
    SetProgramFolderForTesting("/opt/");
    // Two steps up from /opt/ are one too many. The line number is not given either and would be
    // 1019 by itself, so the expected 1088 also shows that the firmware's error is the one
    // reported.
    EXPECT_EQ(ReadSetup("FWDownload = ../../fw\r\nStation = Line 4\r\n"), ToQlnResult(1088));
    EXPECT_EQ(setup.Station, "Line 4");
}

TEST_F(SetupTest, ProgramFileIsAbsoluteOrBesideTheProgram) {
    SetProgramFolderForTesting("/opt/Station/");
    setup.SetProgramFile("/data/prog.ini");
    EXPECT_EQ(setup.ProgramFile, "/data/prog.ini");
    // Backslashes are turned into slashes before the name is joined to the program folder.
    setup.SetProgramFile("Programs\\prog.ini");
    EXPECT_EQ(setup.ProgramFile, "/opt/Station/Programs/prog.ini");
    // An empty name stands for the default file: the program's own name with .ini, in the program
    // folder.
    setup.SetProgramFile("");
    EXPECT_EQ(setup.ProgramFile, "/opt/Station/" + qln::environment::GetProgramName() + ".ini");
}

// A missing program file fails the run with the program file's error (not
// with the line number's, nor with an unknown code later), and leaves the
// setup at its defaults.
TEST_F(SetupTest, AMissingProgramFileFailsWithItsOwnErrorAndGivesDefaults) {
    ScopedEnv env("ProductionLineNo", "12");
    setup.SetBrandIndex(-1);
    setup.SetProgramFile(root.sub("Calib_A0.ini"));
    ASSERT_EQ(setup.Read(), ToQlnResult(1278));
    EXPECT_STREQ(TestSuiteErrorText(1278),
                 "The calibration program file was not found. Please try reinstalling the software and redo calibration.");
    // Without a file the application name comes from the file's name, less its folder and ending.
    EXPECT_EQ(setup.ApplicationName, "Calib_A0");
    EXPECT_EQ(setup.Station, "???");
    EXPECT_EQ(setup.ResultDbType, "Cvr1");
    EXPECT_TRUE(setup.SaveScansOnError);
    EXPECT_TRUE(setup.UseResultIni);
    EXPECT_EQ(setup.WSbuild, 99999999);
    EXPECT_EQ(setup.StartSheet, kSheetNone);
    // The environment is still consulted although no file could be read.
    EXPECT_EQ(setup.ProductionLineNo, "12");
    EXPECT_EQ(setup.LogPath, plat::UserAppDataFolder() + "/" + qln::environment::GetCompanyFolderName(-1) + "/" +
                                 qln::environment::GetProgramName() + "/Log/");
}

// A program file beyond the settings-file limit (sparse here) is not read:
// the setup keeps its defaults and the run fails with its own error instead
// of reading the whole file first.
TEST_F(SetupTest, AProgramFileBeyondTheSizeLimitIsRefused) {
    ScopedEnv env("ProductionLineNo", "12");
    // The first size is one byte over the limit, the second far beyond it at 1 GiB.
    for (const uint64_t size : {uint64_t{CIni::kMaxFileBytes} + 1, uint64_t{1} << 30}) {
        WriteText(programPath, "[Setup]\r\nStation = Line 4\r\nProductionLineNo = -1\r\n");
        ASSERT_EQ(::truncate(programPath.c_str(), static_cast<off_t>(size)), 0);
        // A new object for each size, so the defaults checked below cannot stem from the previous
        // round.
        CSetup fresh;
        fresh.SetProgramFile(programPath);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(fresh.Read(), ToQlnResult(947)) << size;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fresh.Station, "???");
        EXPECT_EQ(fresh.ProductionLineNo, "12");
    }
}

// A program file with a zero byte, or one the reader takes only loosely, is
// damaged: its error, whatever keys its readable part holds (a line number
// the environment does not give would fail otherwise).
TEST_F(SetupTest, ADamagedProgramFileFailsWithItsOwnError) {
    // The lengths are given because a string built from a literal alone would end at the first
    // zero byte. The first text has the zero inside a key, at 35 of 51 bytes, the second as its
    // last byte after otherwise complete lines.
    for (const std::string& content :
         {std::string("[Setup]\r\nStation = Line 4\r\nProduct\0ionLineNo = -1\r\n", 51),
          std::string("[Setup]\r\nStation = Line 4\r\n\0", 28)}) {
        WriteText(programPath, content);
        CSetup fresh;
        fresh.SetProgramFile(programPath);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(fresh.Read(), ToQlnResult(947));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fresh.Station, "???");
    }
}

TEST_F(SetupTest, KeysOfTheSetupSection) {
    ScopedEnv env("ProductionLineNo", "12");
    // Several values are written in an unusual form on purpose: a sheet name in small letters, a
    // folder without a closing slash, a share with backslashes. The two sheet sections follow as
    // the rest.
    ASSERT_EQ(ReadSetup("StartSheet = graypatch\r\nLoopUntilCancel = 1\r\nSaveScansOnError = 0\r\n"
                        "SecondsSleepBetweenLoops = 30\r\nLogPath = /var/log/calib\r\n"
                        "DelayedLogPath = \\\\share\\logs\\\r\nResultDbFilePath = /data/db.txt\r\n"
                        "ApplicationName = Calib\r\nTestCode2 = T2\r\nFlatBedScanner = 2\r\nAutoExit = yes\r\n",
                        "[SheetGrayPatch]\r\nSheetName = Gray\r\n[SheetScaling]\r\nSheetName = Scale\r\n"),
              0u);
    EXPECT_EQ(setup.StartSheet, kSheetGrayPatch);
    EXPECT_TRUE(setup.LoopUntilCancel);
    EXPECT_FALSE(setup.SaveScansOnError);
    EXPECT_EQ(setup.SecondsSleepBetweenLoops, 30);
    EXPECT_EQ(setup.LogPath, "/var/log/calib/");
    EXPECT_EQ(setup.DelayedLogPath, "//share/logs/");
    // The key is called ResultDbFilePath, but its value ends up in ResultDbParameters.
    EXPECT_EQ(setup.ResultDbParameters, "/data/db.txt");
    EXPECT_EQ(setup.ApplicationName, "Calib");
    EXPECT_EQ(setup.TestCode[2], "T2");
    // A switch counts as on for numbers other than 0, so 2 is on, whereas the word yes given for
    // AutoExit below leaves it off.
    EXPECT_TRUE(setup.FlatBedScanner);
    EXPECT_FALSE(setup.AutoExit);
    EXPECT_EQ(setup.SheetFor(kSheetGrayPatch).GetSheetName(), "Gray");
    // The right scaling sheet takes its name from the section SheetScaling.
    EXPECT_EQ(setup.SheetFor(kSheetScalingRight).GetSheetName(), "Scale");
    // The addresses are compared: the number 7 gives back the calibration sheet itself and not an
    // equal copy.
    EXPECT_EQ(&setup.SheetFor(7), &setup.SheetCalibration);

    // Set directly, a log path is treated as well: %APPDATA% becomes the user's data folder and
    // the closing slash is added.
    setup.SetLogPath("%APPDATA%/Runs");
    EXPECT_EQ(setup.LogPath, plat::UserAppDataFolder() + "/Runs/");
}

}  // namespace
}  // namespace qln::worker
