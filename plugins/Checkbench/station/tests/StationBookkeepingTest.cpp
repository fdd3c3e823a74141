// The station bookkeeping over plain controls: the host program's ini, the
// serial entry, the log folders and result names, the database line, the
// exclusive append with its retries on the platform clock, the start of the
// result-database program, the end of a module and the refused serials.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "StationRig.h"
#include "checkbench/station/StationBookkeeping.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/run_program.h"

namespace qln::checkbench {
namespace {

using namespace stationtest;

// 2024-03-05 07:08:09 UTC.
constexpr std::time_t kNow = 1709622489;

// Stands in for the program runner, so no process is launched. Both entry points store the
// argument list and report it as started, which sends the calling code down its success path and
// lets a test compare the exact arguments.
class RecordingRunner : public plat::IProgramRunner {
public:
    plat::RunResult Run(const std::vector<std::string>& argv) override { return Start(argv); }
    plat::RunResult Start(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        plat::RunResult result;
        result.started = true;
        return result;
    }
    std::vector<std::vector<std::string>> started;
};

// Goes through the same conversion as the station's own results, so the tests compare converted
// codes and not a literal.
int Code1084() { return static_cast<int>(ToQlnResult(kErrorStationSettings)); }

// Fixture with one scratch folder, one set of fake controls and one prompt per test. Stations made
// in a loop share them, so text, status and recorded boxes carry over from one case to the next
// unless the test resets them.
class StationTest : public ::testing::Test {
protected:
    StationTest()
        : m_prompt(), m_scopedPrompt(m_prompt), m_log(m_dir / "process.log"),
          m_program(m_dir / "bin/StationHost"), m_ini(m_dir / "bin/StationHost.ini")
    {
    }

    // Fixes the time at kNow, which makes result names and time stamps predictable. The station
    // works on the fixture's controls and runner, so what it does can be read back from them.
    CStationBookkeeping Make(StationVariant variant = {})
    {
        CStationBookkeeping::Seams seams;
        seams.programPath = m_program;
        seams.now = [] { return kNow; };
        seams.runner = &m_runner;
        return CStationBookkeeping(m_controls, variant, seams);
    }

    // Host ini with the station values; `extra` lines go into [Setup].
    void WriteHostIni(const std::string& extra)
    {
        // Replaces the whole file. [Setup] is the last section, so the lines in `extra` still
        // belong to it; they need their own line ends.
        WriteText(m_ini, "[Setup]\r\nPartNumber=PN-4711\r\nTestCode=MCSCIS\r\nProductionLineNo=L07\r\n"
                         "Station=ST3\r\n" +
                             extra);
    }

    // Texts in the order the boxes were shown, without captions; tests use back() for the latest
    // one.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const auto& p : m_prompt.Asked())
            texts.push_back(p.text);
        return texts;
    }

    // The declaration order matters: the log capture and both paths are built from m_dir, and the
    // scoped prompt from m_prompt. Destruction runs backwards, so the scoped prompt ends before
    // the prompt it refers to.
    ScratchFolder m_dir;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_scopedPrompt;
    LogCapture m_log;
    FakeControls m_controls;
    RecordingRunner m_runner;
    std::string m_program;
    std::string m_ini;
};

// The length limit counts the whole path, folders included, and not just the file name.
TEST(StationHostIni, IsTheProgramPathWithTheExtensionIni)
{
    const struct {
        const char* program;
        const char* ini;
    } cases[] = {
        {"/opt/station/QlnTest", "/opt/station/QlnTest.ini"},
        {"/opt/st/Prog.exe", "/opt/st/Prog.ini"},
        {"/a/b.c/prog1234", "/a/b.c/prog1234.ini"},  // a dot of a folder is no extension
        {"/ab/prog.x", "/ab/prog.ini"},              // ten characters
        {"/a/prog.x", ""},                           // nine: nothing is read
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostProgramIniPath(c.program), c.ini) << c.program;
    // The real path depends on where the test binary runs, so nothing beyond its presence can be
    // checked.
    EXPECT_FALSE(RunningProgramPath().empty());
}

TEST_F(StationTest, ReadsTheEightKeysWithTheirDefaults)
{
    // Longer than the 259 characters that a value may keep, so the cut shows up below.
    const std::string longValue(300, 'v');
    WriteHostIni("SerialNumberMask_Oem0=AB:??:??\r\nResultDbFilePath=/db/results.csv\r\n"
                 "ResultDbProgram=/usr/bin/dbload\r\nLongKey=" +
                 longValue + "\r\n");
    StationSetup setup = ReadStationSetup(m_ini);
    EXPECT_EQ(setup.SerialNumberMask_Oem0, "AB:??:??");
    EXPECT_EQ(setup.ResultDbFilePath, "/db/results.csv");
    EXPECT_EQ(setup.ResultDbProgram, "/usr/bin/dbload");
    // Missing: the file path just read.
    EXPECT_EQ(setup.ResultDbParameters, "/db/results.csv");
    EXPECT_EQ(setup.PartNumber, "PN-4711");
    EXPECT_EQ(setup.TestCode, "MCSCIS");
    // The file says "L07"; the leading letter is dropped.
    EXPECT_EQ(setup.ProductionLineNo, "07");
    EXPECT_EQ(setup.Station, "ST3");

    // Values are cut as the profile functions cut them; "L" leaves nothing.
    WriteText(m_ini, "[Setup]\r\nPartNumber=" + longValue + "\r\nProductionLineNo=L\r\nResultDbParameters=-x\r\n");
    setup = ReadStationSetup(m_ini);
    // 300 characters were written and 259 come back; the rest is lost without an error.
    EXPECT_EQ(setup.PartNumber, std::string(259, 'v'));
    EXPECT_EQ(setup.ProductionLineNo, "");
    // A key that is present wins; the database path steps in just when the key is missing.
    EXPECT_EQ(setup.ResultDbParameters, "-x");
    EXPECT_EQ(setup.SerialNumberMask_Oem0, "???????????????");

    // A missing file and one that cannot be read (a folder) leave the defaults.
    for (const std::string& path : {m_dir / "missing.ini", m_dir.Path()}) {
        setup = ReadStationSetup(path);
        EXPECT_EQ(setup.SerialNumberMask_Oem0, "???????????????");
        EXPECT_EQ(setup.PartNumber, "");
        // The fallback is the database path, which is itself empty here.
        EXPECT_EQ(setup.ResultDbParameters, "");
    }
}

TEST_F(StationTest, AProgramPathOfNineCharactersOrFewerReadsNothing)
{
    // Relative program paths, so that the ini beside them sits in the scratch folder.
    const std::string cwd = fs::current_path().string();
    // The working directory belongs to the whole process, so it is put back at the end, before the
    // scratch folder goes away. The checks in between are EXPECTs, which do not return early and
    // skip that step.
    fs::current_path(m_dir.Path());
    for (const char* name : {"p/abc.ini", "p/abcde.ini", "p/abcdef.ini"})
        WriteText(name, "[Setup]\r\nPartNumber=READ\r\n");
    const struct {
        const char* program;
        const char* partNumber;
        // The three program paths have 7, 9 and 10 characters, so the last is the first one long
        // enough. In the other two cases the ini exists and holds a PartNumber, which shows that
        // the file is skipped and not merely absent.
        const char* mask;  // not even the mask's default
    } cases[] = {{"p/abc.x", "", ""}, {"p/abcde.x", "", ""}, {"p/abcdef.x", "READ", "???????????????"}};
    for (const auto& c : cases) {
        CStationBookkeeping::Seams seams;
        seams.programPath = c.program;
        CStationBookkeeping station(m_controls, {}, seams);
        station.ReadFromIniFile();
        EXPECT_EQ(station.Setup().PartNumber, c.partNumber) << c.program;
        EXPECT_EQ(station.Setup().SerialNumberMask_Oem0, c.mask) << c.program;
    }
    fs::current_path(cwd);
}

TEST_F(StationTest, LogRootsAreClosedWithASeparator)
{
    CStationBookkeeping station = Make();
    // "/logs" gains a slash, while the second root already ends in a backslash, which counts as a
    // separator too.
    station.SetLogRoots("/logs", "/delayed\\");
    EXPECT_EQ(station.LogRoot(), "/logs/");
    EXPECT_EQ(station.DelayedLogRoot(), "/delayed\\");
    station.SetLogRoots("", "/x/");
    // An empty root must stay empty: with a separator added it would become "/", the root of the
    // file system.
    EXPECT_EQ(station.LogRoot(), "");
    EXPECT_EQ(station.DelayedLogRoot(), "/x/");
}

TEST_F(StationTest, TheSerialEntryTakesTheMaskAndEnablesContinueWhileValid)
{
    WriteHostIni("SerialNumberMask_Oem0=AB??\r\n");
    CStationBookkeeping station = Make();
    station.ReadFromIniFile();
    // Needs the ini to be read first, because the mask handed to the control comes from the setup.
    station.SetUpSerialEntry();
    EXPECT_EQ(m_controls.pattern, "AB??");
    EXPECT_EQ(m_controls.validColour, 0x0000FF00u);
    EXPECT_EQ(m_controls.invalidColour, 0x00F0F0F0u);
    EXPECT_FALSE(m_controls.continueEnabled);
    EXPECT_EQ(m_controls.focus, "serial");
    // "EMPTY" is the placeholder until a serial has matched the mask.
    EXPECT_EQ(station.LastValidSerial(), "EMPTY");

    m_controls.text = "AB12";
    // The fake control sends no change event, so the test calls the handler itself after setting
    // the text.
    station.OnEnChangeEditSerialNumber();
    EXPECT_TRUE(m_controls.continueEnabled);
    EXPECT_EQ(m_controls.focus, "continue");
    EXPECT_GE(m_controls.pumps, 1);
    EXPECT_EQ(station.LastValidSerial(), "AB12");

    m_controls.text = "AB1";
    station.OnEnChangeEditSerialNumber();
    EXPECT_FALSE(m_controls.continueEnabled);
    EXPECT_EQ(station.LastValidSerial(), "AB12");

    station.PrepareSerialNo();
    EXPECT_EQ(m_controls.text, "");
    EXPECT_TRUE(m_controls.serialEnabled);
    EXPECT_FALSE(m_controls.continueEnabled);
    EXPECT_EQ(m_controls.focus, "serial");

    // Restores the remembered "AB12", not the last text typed, which was "AB1".
    station.ReuseSerialNo();
    EXPECT_EQ(m_controls.text, "AB12");
    EXPECT_EQ(m_controls.focus, "continue");
}

TEST_F(StationTest, WithoutReuseTheLastValidSerialStaysEmpty)
{
    // Switches the remembering off; the check of the entry and the Continue button work as before.
    CStationBookkeeping station = Make(StationVariant{false});
    station.SetUpSerialEntry();
    m_controls.text = "A1B2C3D4E5F6G7H";
    station.OnEnChangeEditSerialNumber();
    EXPECT_TRUE(m_controls.continueEnabled);
    EXPECT_EQ(station.LastValidSerial(), "EMPTY");
}

TEST_F(StationTest, SerialTestModeShowsTheTestSerialFromTheStartAndAfterEveryModule)
{
    WriteHostIni("SerialTestMode=1\r\n");
    CStationBookkeeping station = Make();
    station.ReadFromIniFile();
    EXPECT_TRUE(station.SerialTestMode());
    station.SetUpSerialEntry();
    // The test serial itself becomes the pattern. It holds no "?", so that exact text is the one
    // match, and the mask from the ini plays no part.
    EXPECT_EQ(m_controls.pattern, "DEFAULT_TEST___");
    EXPECT_EQ(m_controls.text, "DEFAULT_TEST___");
    EXPECT_TRUE(m_controls.continueEnabled);
    EXPECT_EQ(m_controls.focus, "continue");
    // Overwritten on purpose, to show that preparing for the next module puts the test serial back
    // and does not just leave the old text.
    m_controls.text = "typed";
    station.PrepareSerialNo();
    EXPECT_EQ(m_controls.text, "DEFAULT_TEST___");
    EXPECT_TRUE(m_controls.continueEnabled);

    // Read whenever it is needed: the station switches it off.
    WriteHostIni("SerialTestMode=0\r\n");
    // ReadFromIniFile is not called again, so the new answer has to come from the file and not
    // from a stored value.
    EXPECT_FALSE(station.SerialTestMode());
    station.PrepareSerialNo();
    EXPECT_EQ(m_controls.text, "");
}

TEST_F(StationTest, TheLogFolderIsTheRootTheSubMaskCharactersAndTheSerial)
{
    const std::string root = m_dir / "logs/";
    const struct {
        const char* mask;
        const char* folder;
    } cases[] = {
        {"???XXXX????????", "2C3D/A1B2C3D4E5F6G7H/"},
        {"???????????????", "/A1B2C3D4E5F6G7H/"},  // only "?": a second separator
        {"X?????????????X", "AH/A1B2C3D4E5F6G7H/"},
    };
    for (const auto& c : cases) {
        CStationBookkeeping station = Make();
        station.SetLogRoots(root, "");
        station.SetSubSerialMask(c.mask);
        station.SetSettingsIniBaseName("Fidello");
        m_controls.text = "A1B2C3D4E5F6G7H";
        ASSERT_EQ(station.DetermineOutputPaths(), 0) << c.mask;
        const std::string folder = root + c.folder;
        EXPECT_EQ(station.LogFolder(), folder);
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        // Until the results are saved the file manager target is the folder; SaveResults moves it
        // on to the result ini.
        EXPECT_EQ(station.ExplorerPath(), folder);
        EXPECT_EQ(m_controls.status, "Log to: " + folder);
        // The name carries kNow in UTC, so it does not depend on the time zone of the test
        // machine. The database line uses local time instead.
        EXPECT_EQ(station.ResultIniPath(), folder + "2024-03-05_07.08.09_Fidello.ini");
        EXPECT_EQ(station.ResultTablePath(), folder + "2024-03-05_07.08.09_Fidello.xls");
        EXPECT_TRUE(station.OutputPathsReady());
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(StationTest, ASerialThatCannotNameTheFolderIsRefusedWith1084)
{
    const std::string root = m_dir / "logs/";
    // The serials of the second group all have the correct 15 characters, so they pass the length
    // check and fail on their content alone. The literal with the control character is split
    // because a hex escape would otherwise swallow the "3D4E5F6" after it.
    const struct {
        std::string serial;
        const char* box;
    } cases[] = {
        {"A1B2C3D4E5F6G7", "Serial length not correct"},
        {"A1B2C3D4E5F6G7HI", "Serial length not correct"},
        {std::string(31, 'A'), "Serial length not correct"},
        {"", "Serial length not correct"},
        {"A1B/../../../xx", "Serial contains characters not allowed"},
        {"A1B..C3D4E5F6G7", "Serial contains characters not allowed"},
        {"A1B2\\3D4E5F6G7H", "Serial contains characters not allowed"},
        {"A1B2/3D4E5F6G7H", "Serial contains characters not allowed"},
        {"A1B2,3D4E5F6G7H", "Serial contains characters not allowed"},
        {std::string("A1B2\x01") + "3D4E5F6G7H", "Serial contains characters not allowed"},
        {"A1B2 3D4E5F6G7H", "Serial contains characters not allowed"},
    };
    for (const auto& c : cases) {
        CStationBookkeeping station = Make();
        station.SetLogRoots(root, "");
        m_controls.text = c.serial;
        m_controls.status.clear();
        // The prompt is shared by the cases, so the check is for one box more than before.
        const size_t boxes = m_prompt.Asked().size();
        EXPECT_EQ(static_cast<int>(station.DetermineOutputPaths()), Code1084()) << c.serial;
        ASSERT_EQ(m_prompt.Asked().size(), boxes + 1);
        EXPECT_EQ(m_prompt.Asked().back().text, c.box) << c.serial;
        EXPECT_FALSE(station.OutputPathsReady());
        EXPECT_EQ(m_controls.status, "");
        // Nothing is made, neither in the root nor beside it.
        EXPECT_FALSE(fs::exists(root)) << c.serial;
        // Walks the whole scratch folder, because a serial with ".." could place a folder beside
        // the log root. The captured process log is the one file expected there.
        std::vector<std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(m_dir.Path()))
            if (e.path().filename() != "process.log")
                entries.push_back(fs::relative(e.path(), m_dir.Path()).string());
        EXPECT_TRUE(entries.empty()) << c.serial;
        // Nor does such a serial reach a database line.
        if (std::string(c.box) == "Serial contains characters not allowed") {
            // AddDbRecord takes the serial from the control and has to refuse it on its own. The
            // fields are separated by commas, so a comma in the serial would shift the ones after
            // it.
            EXPECT_FALSE(station.AddDbRecord({})) << c.serial;
            EXPECT_EQ(station.PendingLine(), "");
        }
    }
}

TEST_F(StationTest, AMissingOrUnmakeableLogRootStopsTheModule)
{
    CStationBookkeeping station = Make();
    m_controls.text = "A1B2C3D4E5F6G7H";
    // A lone separator counts as a missing root, so modules are not logged straight into the file
    // system's root.
    station.SetLogRoots("/", "");  // one character
    EXPECT_EQ(static_cast<int>(station.DetermineOutputPaths()), Code1084());
    EXPECT_EQ(Boxes().back(), "Log Path missing in [SETUP]");

    // A plain file in the middle of the path makes creating the folder fail even for a user with
    // full rights, which a permission change would not.
    WriteText(m_dir / "file", "a file where the root's folder should be");
    station.SetLogRoots(m_dir / "file/logs", "");
    EXPECT_EQ(static_cast<int>(station.DetermineOutputPaths()), Code1084());
    // "2C3D" appears although no sub mask was set, so the station's default picks positions 3 to
    // 6.
    EXPECT_EQ(Boxes().back(), "Unable to create the log folder " + (m_dir / "file/logs/2C3D/A1B2C3D4E5F6G7H/"));
    EXPECT_FALSE(station.OutputPathsReady());

    // Nothing is saved for such a module.
    station.MutableSetup().ResultDbFilePath = m_dir / "db.csv";
    // The record asks for a database line and a path is set, so what stops the write is the failed
    // DetermineOutputPaths.
    station.SaveResults(ModuleRecord{true, {}, "CISFocusJigTest", {}});
    EXPECT_FALSE(fs::exists(m_dir / "db.csv"));
}

TEST_F(StationTest, TheDatabaseLineHoldsTheNineFieldsAndTheTestsEnd)
{
    WriteHostIni("");
    // The software field: the host ini's date.
    std::tm modified{};
    // tm_mon counts from 0, so 5 is June. Noon keeps the date clear of a change of day, and
    // tm_isdst = -1 lets mktime work out daylight saving.
    modified.tm_year = 2023 - 1900;
    modified.tm_mon = 5;
    modified.tm_mday = 15;
    modified.tm_hour = 12;
    modified.tm_isdst = -1;
    const utimbuf times{std::mktime(&modified), std::mktime(&modified)};
    // Has to follow WriteHostIni, since writing the file sets a new modification time. The date
    // 2023-06-15 then appears in the line as "TST202306150".
    ASSERT_EQ(::utime(m_ini.c_str(), &times), 0);

    CStationBookkeeping station = Make();
    station.ReadFromIniFile();
    m_controls.text = "A1B2C3D4E5F6G7H";
    std::tm local{};
    const std::time_t now = kNow;
    // The line's date and time are local, so the expected text is built with localtime_r and
    // passes in any time zone.
    localtime_r(&now, &local);
    char dateTime[32];
    std::strftime(dateTime, sizeof dateTime, "%Y%m%d,%H%M%S", &local);

    // The callback receives the serial, and its text is added after the station field.
    ASSERT_TRUE(station.AddDbRecord([](const std::string& serial) { return "END," + serial + ","; }));
    EXPECT_EQ(station.PendingLine(), std::string("PN-4711,A1B2C3D4E5F6G7H,MCSCIS,") + dateTime +
                                         ",TST202306150,CFG_NULL,07,ST3,END,A1B2C3D4E5F6G7H,");
    // A second call replaces the pending line; nothing of the first one, such as its "END", is
    // left.
    ASSERT_TRUE(station.AddDbRecord({}));
    EXPECT_EQ(station.PendingLine(), std::string("PN-4711,A1B2C3D4E5F6G7H,MCSCIS,") + dateTime +
                                         ",TST202306150,CFG_NULL,07,ST3,");

    // Without the reference file.
    fs::remove(m_ini);
    ASSERT_TRUE(station.AddDbRecord({}));
    // With the ini gone there is no date to take, and the field falls back to 20120101 followed by
    // the same closing 0.
    EXPECT_NE(station.PendingLine().find(",TST201201010,CFG_NULL,"), std::string::npos);
}

TEST_F(StationTest, AnEmptyDatabasePathFailsFourTimesAndStartsNothing)
{
    // Pauses move this clock forward and return at once, so the retries cost no real time and
    // their total can be checked.
    plat::ScopedManualClock clock;
    const uint64_t start = clock.clock().NowMs();
    WriteHostIni("ResultDbProgram=/usr/bin/true\r\n");
    CStationBookkeeping station = Make();
    station.ReadFromIniFile();
    m_controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_TRUE(station.AddDbRecord({}));
    const std::string line = station.PendingLine();
    EXPECT_FALSE(station.SubmitDbProgram());
    // Four tries with a pause after each, the last included: 2000 ms in all.
    EXPECT_EQ(clock.clock().NowMs() - start, 2000u);
    // One box for the whole attempt, not one per try.
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].caption, "Error");
    EXPECT_EQ(m_prompt.Asked()[0].text, "Unable to save data in ");
    EXPECT_NE(m_log.Text().find("ResultData2DB = " + line), std::string::npos);
    // A program is configured, so it is the failed append that keeps it from starting. It must not
    // run on a file that lacks the line.
    EXPECT_TRUE(m_runner.started.empty());
    // The line waits until the next module's line replaces it.
    EXPECT_EQ(station.PendingLine(), line);
}

TEST_F(StationTest, ADatabaseFileInAMissingFolderIsNotMade)
{
    plat::ScopedManualClock clock;
    CStationBookkeeping station = Make();
    // The append may create the file, but not the folders above it; a mistyped path therefore ends
    // in the error box and not in a new tree.
    station.MutableSetup().ResultDbFilePath = m_dir / "no/such/db.csv";
    station.MutableSetup().ResultDbProgram = "/usr/bin/true";
    m_controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_TRUE(station.AddDbRecord({}));
    EXPECT_FALSE(station.SubmitDbProgram());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to save data in " + (m_dir / "no/such/db.csv")});
    EXPECT_FALSE(fs::exists(m_dir / "no"));
    EXPECT_TRUE(m_runner.started.empty());
}

TEST_F(StationTest, APipeOrAFolderInPlaceOfTheDatabaseFileTakesNoLine)
{
    plat::ScopedManualClock clock;
    const std::string fifo = m_dir / "db.fifo";
    // Opening a pipe for writing normally blocks until someone reads from it, which would hang the
    // station.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, m_dir.Path()}) {
        CStationBookkeeping station = Make();
        station.MutableSetup().ResultDbFilePath = path;
        station.MutableSetup().ResultDbProgram = "/opt/db/load";
        m_controls.text = "A1B2C3D4E5F6G7H";
        ASSERT_TRUE(station.AddDbRecord({}));
        // No reader on the pipe: the open does not wait for one.
        EXPECT_FALSE(station.SubmitDbProgram()) << path;
        EXPECT_FALSE(station.PendingLine().empty());
    }
    EXPECT_TRUE(m_runner.started.empty());
    // One box for the pipe and one for the folder.
    EXPECT_EQ(m_prompt.Asked().size(), 2u);
}

TEST_F(StationTest, TheLineIsAppendedAndTheProgramGetsTheSplitParameters)
{
    const std::string db = m_dir / "db.csv";
    // Spaces split the parameters, double quotes hold a part together and are removed, and a pair
    // of quotes with nothing between them still gives an empty argument. ";" and "|" are ordinary
    // characters, because no shell sees the text.
    const struct {
        std::string parametersLine;
        std::vector<std::string> argv;
    } cases[] = {
        {"", {"/opt/db/load", db}},  // missing: the database file
        {"ResultDbParameters=\"/my db/x.csv\" -q \"\"\r\n", {"/opt/db/load", "/my db/x.csv", "-q", ""}},
        {"ResultDbParameters=a;rm -rf b|c\r\n", {"/opt/db/load", "a;rm", "-rf", "b|c"}},
    };
    // Counts across the cases: the database file is kept between them, so the third case must find
    // three lines, which proves appending over rewriting.
    int lines = 0;
    for (const auto& c : cases) {
        WriteHostIni("ResultDbFilePath=" + db + "\r\nResultDbProgram=/opt/db/load\r\n" + c.parametersLine);
        m_runner.started.clear();
        CStationBookkeeping station = Make();
        station.ReadFromIniFile();
        m_controls.text = "A1B2C3D4E5F6G7H";
        ASSERT_TRUE(station.AddDbRecord({}));
        const std::string line = station.PendingLine();
        ASSERT_TRUE(station.SubmitDbProgram());
        ++lines;
        // Success clears the pending line; a failed submit keeps it.
        EXPECT_EQ(station.PendingLine(), "");
        ASSERT_EQ(m_runner.started.size(), 1u);
        EXPECT_EQ(m_runner.started[0], c.argv);
        const std::string text = ReadText(db);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lines);
        EXPECT_TRUE(text.ends_with(line + "\n"));
    }
    // The log shows each argument in its own quotes, so the way the parameters were split can be
    // read from it.
    EXPECT_NE(m_log.Text().find("ResultDbProgram = \"/opt/db/load\" \"a;rm\" \"-rf\" \"b|c\""), std::string::npos);
    EXPECT_TRUE(m_prompt.Asked().empty());
}

// A clock whose pauses run a step of the test (another writer letting go).
class SteppingClock : public plat::ManualClock {
public:
    // Called with the number of the pause, starting at 1, before the clock moves on.
    std::function<void(int)> onSleep;
    void SleepMs(uint32_t ms) override
    {
        ++sleeps;
        if (onSleep)
            onSleep(sleeps);
        Advance(ms);
    }
    int sleeps = 0;
};

TEST_F(StationTest, ALockedFileIsTriedFourTimesAndTheLineStaysPending)
{
    const std::string db = m_dir / "db.csv";
    WriteText(db, "earlier,\n");
    // Another writer's lock (locks belong to the open file).
    const int other = ::open(db.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the test fail at once, and not hang, if the lock cannot be had.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    SteppingClock clock;
    // The clock lives on this function's stack, so the previous one is kept and put back at the
    // end.
    plat::Clock* previous = plat::SetClock(&clock);
    CStationBookkeeping station = Make();
    station.MutableSetup().ResultDbFilePath = db;
    station.MutableSetup().ResultDbProgram = "/opt/db/load";
    m_controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_TRUE(station.AddDbRecord({}));
    const std::string line = station.PendingLine();
    EXPECT_FALSE(station.SubmitDbProgram());
    EXPECT_EQ(clock.sleeps, 4);
    EXPECT_EQ(ReadText(db), "earlier,\n");
    EXPECT_TRUE(m_runner.started.empty());
    EXPECT_EQ(station.PendingLine(), line);

    // The other writer lets go during the second pause: the third try writes.
    clock.sleeps = 0;
    // Try 1, pause 1, try 2, pause 2 with the unlock, try 3 writes: two pauses in all.
    clock.onSleep = [other](int n) {
        if (n == 2)
            ::flock(other, LOCK_UN);
    };
    // No new AddDbRecord is needed, since the failed submit left the line pending.
    EXPECT_TRUE(station.SubmitDbProgram());
    EXPECT_EQ(clock.sleeps, 2);
    EXPECT_EQ(ReadText(db), "earlier,\n" + line + "\n");
    EXPECT_EQ(m_runner.started.size(), 1u);
    plat::SetClock(previous);
    ::close(other);
}

TEST_F(StationTest, SaveResultsWritesTheLineTheIniAndMovesTheLogs)
{
    plat::ScopedManualClock clock;
    const std::string db = m_dir / "db.csv";
    WriteHostIni("ResultDbFilePath=" + db + "\r\nResultDbProgram=/opt/db/load\r\n");
    CStationBookkeeping station = Make();
    station.ReadFromIniFile();
    station.SetLogRoots(m_dir / "logs", m_dir / "delayed");
    station.SetSettingsIniBaseName("Station");
    m_controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_EQ(station.DetermineOutputPaths(), 0);
    // A log that the station did not write itself; it has to move along with the result ini.
    WriteText(station.LogFolder() + "trace.txt", "x");

    ModuleRecord record;
    record.lineEnd = [](const std::string& serial) { return "P," + serial + ","; };
    record.resultIniSection = "CISFocusJigTest";
    // Runs besides the station's own entries: "Serial No." and "CurrentTimeUTC" are expected in
    // the same section as "Own".
    record.writeResultIni = [](CIni& ini, const std::string& section) { ini.SetValue(section, "Own", "1"); };
    station.SaveResults(record);

    const std::string text = ReadText(db);
    EXPECT_TRUE(text.starts_with("PN-4711,A1B2C3D4E5F6G7H,MCSCIS,")) << text;
    EXPECT_TRUE(text.ends_with(",P,A1B2C3D4E5F6G7H,\n")) << text;
    EXPECT_EQ(m_runner.started.size(), 1u);
    // The file manager target is now the result ini and no longer the folder.
    EXPECT_EQ(station.ExplorerPath(), station.ResultIniPath());

    // Everything now lies under the delayed root, the module folder is gone.
    EXPECT_EQ(FilesBelow(m_dir / "delayed"),
              (std::vector<std::string>{"2C3D/A1B2C3D4E5F6G7H/2024-03-05_07.08.09_Station.ini",
                                        "2C3D/A1B2C3D4E5F6G7H/trace.txt"}));
    EXPECT_TRUE(FilesBelow(m_dir / "logs").empty());
    CIni ini;
    ini.Load(m_dir / "delayed/2C3D/A1B2C3D4E5F6G7H/2024-03-05_07.08.09_Station.ini");
    EXPECT_EQ(ini.GetString("CISFocusJigTest", "Serial No.", "-"), "A1B2C3D4E5F6G7H");
    EXPECT_EQ(ini.GetString("CISFocusJigTest", "CurrentTimeUTC", "-"), "2024/03/05  07:08:09");
    EXPECT_EQ(ini.GetString("CISFocusJigTest", "Own", "-"), "1");

    // Once saved, the module's paths are used up: a second save writes nothing.
    station.SaveResults(record);
    // Each module needs its own DetermineOutputPaths before its save. Comparing the whole file
    // shows that no second line was added.
    EXPECT_EQ(ReadText(db), text);
}

TEST_F(StationTest, InSerialTestModeOnlyTheResultIniIsWritten)
{
    const std::string db = m_dir / "db.csv";
    WriteHostIni("SerialTestMode=1\r\nResultDbFilePath=" + db + "\r\nResultDbProgram=/opt/db/load\r\n");
    CStationBookkeeping station = Make();
    station.ReadFromIniFile();
    // With no delayed root the files stay where they were written.
    station.SetLogRoots(m_dir / "logs", "");
    station.SetSettingsIniBaseName("Station");
    station.SetUpSerialEntry();
    ASSERT_EQ(m_controls.text, "DEFAULT_TEST___");
    ASSERT_EQ(station.DetermineOutputPaths(), 0);
    // The record asks for a database line, but test mode overrides it, so test runs do not enter
    // the database.
    station.SaveResults(ModuleRecord{true, {}, "CISFocusJigTest", {}});
    EXPECT_FALSE(fs::exists(db));
    EXPECT_TRUE(m_runner.started.empty());
    // "AULT" is positions 3 to 6 of DEFAULT_TEST___, picked by the default sub mask.
    EXPECT_EQ(FilesBelow(m_dir / "logs"),
              std::vector<std::string>{"AULT/DEFAULT_TEST___/2024-03-05_07.08.09_Station.ini"});
    station.PrepareSerialNo();
    EXPECT_EQ(m_controls.text, "DEFAULT_TEST___");
}

TEST_F(StationTest, AModuleWithoutItsDatabaseLineStillWritesItsIni)
{
    const std::string db = m_dir / "db.csv";
    WriteHostIni("ResultDbFilePath=" + db + "\r\nResultDbProgram=/opt/db/load\r\n");
    CStationBookkeeping station = Make(StationVariant{false});
    station.ReadFromIniFile();
    station.SetLogRoots(m_dir / "logs", "");
    station.SetSettingsIniBaseName("Station");
    m_controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_EQ(station.DetermineOutputPaths(), 0);
    // The leading false turns off the database line; the result ini is written regardless.
    station.SaveResults(ModuleRecord{false, {}, "MeasureWavelength", {}});
    EXPECT_FALSE(fs::exists(db));
    EXPECT_TRUE(m_runner.started.empty());
    CIni ini;
    ini.Load(station.ResultIniPath());
    EXPECT_EQ(ini.GetString("MeasureWavelength", "Serial No.", "-"), "A1B2C3D4E5F6G7H");
}

TEST_F(StationTest, TheStatusLineOpensTheLogFolderInTheFileManager)
{
    // A separate runner, because the file manager is started through a seam of its own and not
    // through the one given to the station.
    RecordingRunner explorer;
    SetExplorerSeamForTesting(&explorer, nullptr);
    CStationBookkeeping station = Make();
    // Nothing to show before a module.
    station.OnStatusLineDoubleClick();
    EXPECT_TRUE(explorer.started.empty());
    station.SetLogRoots(m_dir / "logs", "");
    m_controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_EQ(station.DetermineOutputPaths(), 0);
    station.OnStatusLineDoubleClick();
    ASSERT_EQ(explorer.started.size(), 1u);
    EXPECT_EQ(explorer.started[0], (std::vector<std::string>{"xdg-open", station.LogFolder()}));
    // The seam outlives this test while `explorer` does not, so it must not keep the pointer.
    SetExplorerSeamForTesting(nullptr, nullptr);
}

}  // namespace
}  // namespace qln::checkbench
