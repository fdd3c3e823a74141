/*
 * Exercises the reading that task settings share, through a subclass that merely counts its own
 * reads. Program writes and loads a file; ReadSettings then looks for the task's section, reads
 * the common keys with defaults from [Setup] or a first task, and calls the subclass's
 * ReadTaskSettings if nothing failed. Results, fields, log text and recorded notices together show
 * where a read stopped. The static helpers ReportReadError and ReadIntList are tested directly on
 * a loaded ini.
 */
#include "settings/TaskSettingsBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"
#include "WorkerTestSupport.h"

namespace qln::worker {
namespace {

using plat::testing::NotifyRecorder;
using testing::LogCapture;
using testing::WriteText;

// A settings class that reads nothing of its own and says whether it was asked.
class PlainSettings : public CTaskSettingsBase {
public:
    explicit PlainSettings(const std::string& section) : CTaskSettingsBase(section) {}
    // Returns 0, so an error from ReadSettings in these tests stems from the common part.
    QlnResult ReadTaskSettings(const CIni&) override {
        ++ownReads;
        return 0;
    }
    // Stays 0 if the common part failed before handing over to the subclass.
    int ownReads = 0;
};

class TaskSettingsBaseTest : public ::testing::Test {
protected:
    // Declared first because the program path and the log capture are both built from it.
    plat::testing::TempRoot root;
    std::string programPath = root.sub("program.ini");
    LogCapture log{root.sub("worker.log")};
    CIni ini;

    // Replaces the whole file, so a test has to pass [Setup] and the task sections in one text.
    void Program(const std::string& text) {
        WriteText(programPath, text);
        ini.Load(programPath);
    }
};

TEST_F(TaskSettingsBaseTest, ConstructorDefaults) {
    PlainSettings s("Task");
    EXPECT_EQ(s.SectionName(), "Task");
    EXPECT_TRUE(s.SaveResult);
    EXPECT_FALSE(s.SaveScans);
    // Zero is the value before a read; reading without the key gives 10, as the calibration
    // station cases show.
    EXPECT_EQ(s.EstimatedTime, 0);
    EXPECT_EQ(s.ErrorFlow.Action(), CErrorFlow::kNone);
}

struct MissingSectionCase {
    // Extra lines for [Setup], placed before the next section header, so they must not open a
    // section themselves.
    std::string setup;
    bool reads;
};

class MissingSectionTest : public TaskSettingsBaseTest, public ::testing::WithParamInterface<MissingSectionCase> {};

TEST_P(MissingSectionTest, OnlyACalibrationStationGoesOnWithDefaults) {
    // [Other] keeps the file filled while [CheckFocus] is absent. ErrorFlow is given because a
    // read that finds it nowhere fails by itself, which would hide the result wanted here.
    Program("[Setup]\r\nErrorFlow = Stop\r\n" + GetParam().setup + "[Other]\r\nA = 1\r\n");
    PlainSettings s("CheckFocus");
    // The null second argument means that there is no first task to take defaults from.
    const QlnResult result = s.ReadSettings(ini, nullptr);
    if (GetParam().reads) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(s.ownReads, 1);
        EXPECT_EQ(s.EstimatedTime, 10);
        EXPECT_EQ(s.Sheet, kSheetCalibration);
        EXPECT_TRUE(s.ErrorFlow.IsAction(CErrorFlow::kStop));
        // Going on with defaults is silent; the missing section is logged just when it is refused.
        EXPECT_EQ(log.Text(), "");
    } else {
        EXPECT_EQ(result, ToQlnResult(1084));
        EXPECT_EQ(s.ownReads, 0);
        EXPECT_EQ(log.Text(),
                  "ERROR::CTaskSettingsBase::ReadSettings. Section not found or empty\r\nSection = CheckFocus\r\n");
    }
}

// The station word is compared without regard to case but as a whole: CaLiBrAtIoN passes,
// calibration2 does not.
INSTANTIATE_TEST_SUITE_P(Stations, MissingSectionTest,
                         ::testing::Values(MissingSectionCase{"Station = calibration\r\n", true},
                                           MissingSectionCase{"Station = CaLiBrAtIoN\r\n", true},
                                           MissingSectionCase{"Station = Repair\r\n", false},
                                           MissingSectionCase{"Station = calibration2\r\n", false},
                                           MissingSectionCase{"", false}));

TEST_F(TaskSettingsBaseTest, ASectionOfNoKeysCountsAsMissing) {
    // No Station key here, so a header without keys takes the refusing path and gives the same
    // 1084 as an absent section.
    Program("[Setup]\r\nErrorFlow = Stop\r\n[CheckFocus]\r\n");
    PlainSettings s("CheckFocus");
    EXPECT_EQ(s.ReadSettings(ini, nullptr), ToQlnResult(1084));
}

TEST_F(TaskSettingsBaseTest, CommonKeysAreReadWithTheirDefaults) {
    Program(
        "[Setup]\r\nErrorFlow = Stop\r\nMaxInchPerSecond = 3.5\r\nEstimatedFlashTime = 45\r\n"
        "[Task]\r\nSaveScans = true\r\nSaveResult = 2\r\nLogLevel = 4x\r\nCalibrationTask = 1\r\n"
        "EstimatedTime = 25\r\nLoadScansPath = /data/scans\r\nForceReloadBeforeTask = 1\r\n"
        "MessageBefore = Load the sheet\\nthen press OK\r\nMessageAfter = a\\rb\\tc\\\\nd\r\nTaskName = Focus\r\n"
        "Sheet = GrayPatch\r\nNoNeedForWarmScanner = 1\r\nNeedIt8Sheet = 1\r\nRequireOKMessage = 1\r\n"
        "[Plain]\r\nLogLevel = 1\r\n");
    // Lower case on purpose: section names match [Task] in any case.
    PlainSettings s("task");
    ASSERT_EQ(s.ReadSettings(ini, nullptr), 0u);
    EXPECT_FALSE(s.SaveScans);  // a word is no number: the default
    // True is the default too, so this shows that 2 does not switch saving off.
    EXPECT_TRUE(s.SaveResult);
    // Leading digits are enough: "4x" reads as 4.
    EXPECT_EQ(s.LogLevel, 4);
    EXPECT_TRUE(s.CalibrationTask);
    EXPECT_EQ(s.EstimatedTime, 25);
    EXPECT_EQ(s.LoadScansPath, "/data/scans");
    EXPECT_TRUE(s.ForceReloadBeforeTask);
    EXPECT_FALSE(s.RequestManualSheetReloadBeforeTask);
    EXPECT_EQ(s.MessageBefore, "Load the sheet\nthen press OK");
    // Only r and n after a backslash are line breaks; "\\n" is a backslash and a break.
    EXPECT_EQ(s.MessageAfter, "a\nb\\tc\\\nd");
    EXPECT_EQ(s.TaskName, "Focus");
    EXPECT_DOUBLE_EQ(s.MaxInchPerSecond, 3.5);
    EXPECT_EQ(s.Sheet, kSheetGrayPatch);
    EXPECT_TRUE(s.NoNeedForWarmScanner);
    EXPECT_TRUE(s.NeedIt8Sheet);
    EXPECT_TRUE(s.RequireOKMessage);
    EXPECT_FALSE(s.StoreToFlash);
    // [Setup] gives 45, but without StoreToFlash the flash time is 0, which is why the total below
    // is 25 and not 70.
    EXPECT_EQ(s.EstimatedFlashTime, 0);
    EXPECT_EQ(s.GetEstimatedTime(), 25);

    // The first task's trace, scan, result and log level are every other task's defaults.
    PlainSettings first("First");
    first.SaveScans = true;
    first.SaveResult = false;
    first.DisableReadScannerTrace = true;
    first.LogLevel = 7;
    PlainSettings plain("Plain");
    ASSERT_EQ(plain.ReadSettings(ini, &first), 0u);
    EXPECT_TRUE(plain.SaveScans);
    EXPECT_FALSE(plain.SaveResult);
    EXPECT_TRUE(plain.DisableReadScannerTrace);
    // The task's own key, 1, wins over the 7 of the first task.
    EXPECT_EQ(plain.LogLevel, 1);
}

struct OverrideCase {
    std::string setup;
    std::string task;
    double speed;
    // As the cases show, 1 is the action for Stop and 2 the one for Continue.
    int32_t action;
    int32_t flashTime;
    // The task's 20 plus flashTime.
    int32_t estimated;
};

class SetupOverrideTest : public TaskSettingsBaseTest, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(SetupOverrideTest, TheTaskSectionReplacesTheSetupValue) {
    const OverrideCase& c = GetParam();
    Program("[Setup]\r\n" + c.setup + "[Task]\r\nEstimatedTime = 20\r\n" + c.task);
    PlainSettings s("Task");
    ASSERT_EQ(s.ReadSettings(ini, nullptr), 0u);
    EXPECT_DOUBLE_EQ(s.MaxInchPerSecond, c.speed);
    EXPECT_EQ(s.ErrorFlow.Action(), c.action);
    EXPECT_EQ(s.EstimatedFlashTime, c.flashTime);
    EXPECT_EQ(s.GetEstimatedTime(), c.estimated);
}

// MaxInchPerSecond = 0 in the task replaces the 4 from [Setup], so zero counts as given and not as
// missing. With StoreToFlash = 1 a flash time of 90 makes 20 + 90 = 110; without the key 60 is
// assumed, making 80. StoreToFlash = 0 drops the 90 and leaves 20.
INSTANTIATE_TEST_SUITE_P(
    Keys, SetupOverrideTest,
    ::testing::Values(
        OverrideCase{"ErrorFlow = Continue\r\nMaxInchPerSecond = 4\r\n", "", 4.0, 2, 0, 20},
        OverrideCase{"ErrorFlow = Continue\r\nMaxInchPerSecond = 4\r\n", "MaxInchPerSecond = 0\r\nErrorFlow = stop\r\n",
                     0.0, 1, 0, 20},
        OverrideCase{"ErrorFlow = Stop\r\nEstimatedFlashTime = 90\r\n", "StoreToFlash = 1\r\n", 0.0, 1, 90, 110},
        OverrideCase{"ErrorFlow = Stop\r\n", "StoreToFlash = 1\r\n", 0.0, 1, 60, 80},
        OverrideCase{"ErrorFlow = Stop\r\nEstimatedFlashTime = 90\r\n", "StoreToFlash = 0\r\n", 0.0, 1, 0, 20}));

// 2147483647 + 220 does not fit an int32_t, and signed overflow is undefined in C++, so the sum
// has to be limited and not wrap to a negative time.
TEST_F(TaskSettingsBaseTest, AnEstimateAndFlashTimePastTheIntRangeStayAtItsEnd) {
    Program("[Setup]\r\nErrorFlow = Stop\r\nEstimatedFlashTime = 220\r\n[Task]\r\nEstimatedTime = 2147483647\r\n"
            "StoreToFlash = 1\r\n");
    PlainSettings s("Task");
    ASSERT_EQ(s.ReadSettings(ini, nullptr), 0u);
    EXPECT_EQ(s.GetEstimatedTime(), INT32_MAX);
}

// The task name is read before the error flow and the sheet after it. One unknown word refuses the
// whole value, even though Stop alone would be valid and [Setup] has a usable default.
TEST_F(TaskSettingsBaseTest, AnUnparsableErrorFlowIsReportedAndStopsTheReading) {
    Program("[Setup]\r\nErrorFlow = Stop\r\n[Task]\r\nTaskName = Kept\r\nErrorFlow = Stop Retry\r\nSheet = GrayPatch\r\n");
    // Must exist before the read, or the notices would not be recorded.
    NotifyRecorder notices;
    PlainSettings s("Task");
    EXPECT_EQ(s.ReadSettings(ini, nullptr), ToQlnResult(1052));
    EXPECT_EQ(s.TaskName, "Kept");
    EXPECT_EQ(s.Sheet, kSheetNone);  // not reached
    EXPECT_EQ(s.ownReads, 0);
    const auto shown = notices.shown();
    // Aborts on a wrong count because the lines below index into the list.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].text, "Retry");
    EXPECT_EQ(shown[2].caption, "ERROR: Parsing sErrorFlow FILENAME");
    EXPECT_EQ(shown[2].text, programPath);
    EXPECT_EQ(shown[3].caption, "ERROR: Parsing sErrorFlow");
    EXPECT_EQ(shown[3].text, "Stop Retry");
    // The log runs from the inside out: first the word that failed, then the whole value it was
    // part of.
    EXPECT_EQ(log.Text(),
              "ERROR: CErrorFlow::ParseToken 'Unknown token' (3) sToken= = Retry\r\n"
              "ERROR: Parsing sErrorFlow = Stop Retry\r\n");
}

// ErrorFlow has no built-in default: absent from both sections it gives the same 1052 and four
// notices as a bad value, and a calibration station is not spared. This is why the other programs
// here that expect a successful read set it in [Setup].
TEST_F(TaskSettingsBaseTest, AnErrorFlowMissingEverywhereFails) {
    Program("[Setup]\r\nStation = Calibration\r\n[Task]\r\nA = 1\r\n");
    NotifyRecorder notices;
    PlainSettings s("Task");
    EXPECT_EQ(s.ReadSettings(ini, nullptr), ToQlnResult(1052));
    EXPECT_EQ(notices.shown().size(), 4u);
}

struct SheetCase {
    std::string line;
    QlnResult result;
    SheetKind kind;
};

class SheetKeyTest : public TaskSettingsBaseTest, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(SheetKeyTest, SheetWordOrError805) {
    // NeedIt8Sheet follows the sheet in reading order, so its flag tells whether the read got past
    // the sheet.
    Program("[Setup]\r\nErrorFlow = Stop\r\n[Task]\r\nA = 1\r\n" + GetParam().line + "NeedIt8Sheet = 1\r\n");
    PlainSettings s("Task");
    EXPECT_EQ(s.ReadSettings(ini, nullptr), GetParam().result);
    EXPECT_EQ(s.Sheet, GetParam().kind);
    // Reading stops at an unknown sheet.
    EXPECT_EQ(s.NeedIt8Sheet, GetParam().result == 0);
    EXPECT_EQ(s.ownReads, GetParam().result == 0 ? 1 : 0);
}

// A missing key gives kind 1, the calibration sheet, but a key with an empty value is error 805.
// "Gray Patch" with a blank fails as well, while GrayPatch is kind 3.
INSTANTIATE_TEST_SUITE_P(Words, SheetKeyTest,
                         ::testing::Values(SheetCase{"Sheet = GrayPatch\r\n", 0, 3}, SheetCase{"", 0, 1},
                                           SheetCase{"Sheet = none\r\n", 0, 0},
                                           SheetCase{"Sheet =\r\n", ToQlnResult(805), kNoSheetWord},
                                           SheetCase{"Sheet = Gray Patch\r\n", ToQlnResult(805), kNoSheetWord}));

TEST_F(TaskSettingsBaseTest, ReportReadErrorNamesTheFailedSectionAndKey) {
    Program("[Task]\r\nLimit = abc\r\n");
    int32_t value = 0;
    // This failure has to come first: ReportReadError receives nothing but the ini and takes the
    // section and key of the failed read from it.
    ASSERT_FALSE(ini.TryGetInt("Task", "Limit", value));
    EXPECT_EQ(CTaskSettingsBase::ReportReadError(ini), ToQlnResult(1084));
    EXPECT_EQ(log.Text(), "ERROR::ERROR_FIDELLOTASKSETTINGS_UNABLE_TO_READ_VALUE\r\nSection = Task\r\nKey = Limit\r\n");
}

struct ListCase {
    std::string line;  // empty: the key is missing
    std::vector<int32_t> expected;
};

class ReadIntListTest : public TaskSettingsBaseTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ReadIntListTest, AppendsEveryNumberAboveZero) {
    Program("[Task]\r\nOther = 1\r\n" + GetParam().line);
    // The 99 is there beforehand to show that the function appends and does not clear the list.
    std::vector<int32_t> list{99};
    CTaskSettingsBase::ReadIntList(ini, "Task", "List", list);
    std::vector<int32_t> expected{99};
    expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
    EXPECT_EQ(list, expected) << GetParam().line;
}

// Whatever is not a digit separates, signs included, so "-3 +4" gives 3 and 4. Zeros are dropped
// and "06" is 6. 2147483647 is the largest number kept; 2147483648 and longer ones are skipped,
// and reading continues with the number after them.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadIntListTest,
    ::testing::Values(ListCase{"List = 4 5 0 06\r\n", {4, 5, 6}}, ListCase{"List = 3, 7;12\r\n", {3, 7, 12}},
                      ListCase{"List = -3 +4\r\n", {3, 4}}, ListCase{"", {}}, ListCase{"List = DEFAULT\r\n", {}},
                      ListCase{"List =\r\n", {}}, ListCase{"List = 2147483647 2147483648 8\r\n", {2147483647, 8}},
                      ListCase{"List = 99999999999999999999999999,5\r\n", {5}}));

// Ten thousand characters would expose a fixed-size buffer by cutting the text. The same length in
// digits tests the range check: the log level falls back to 0, and the list skips the number but
// still takes the 3 behind it.
TEST_F(TaskSettingsBaseTest, LongValuesReadWhole) {
    const std::string longText(10000, 'x');
    const std::string longDigits(10000, '9');
    Program("[Setup]\r\nErrorFlow = Stop\r\n[Task]\r\nTaskName = " + longText + "\r\nLogLevel = " + longDigits +
            "\r\nMessageBefore = " + longText + "\\n\r\nList = " + longDigits + " 3\r\n");
    PlainSettings s("Task");
    ASSERT_EQ(s.ReadSettings(ini, nullptr), 0u);
    EXPECT_EQ(s.TaskName, longText);
    EXPECT_EQ(s.LogLevel, 0);  // out of range: the default
    EXPECT_EQ(s.MessageBefore, longText + "\n");
    std::vector<int32_t> list;
    CTaskSettingsBase::ReadIntList(ini, "Task", "List", list);
    EXPECT_EQ(list, std::vector<int32_t>{3});
}

}  // namespace
}  // namespace qln::worker
