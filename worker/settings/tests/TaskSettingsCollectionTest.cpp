/*
 * Checks how the [Tasks] list of a program file becomes a row of settings objects and a parallel
 * list of task numbers. The fixture writes the program, has the collection create the objects and
 * keeps both lists for comparison. Most cases look at which keys are accepted and what remains
 * after a refusal or a failed read. Further tests cover the table from key to class and the steps
 * that concern several tasks at once, such as flash storage and defaults taken from the first
 * task.
 */
#include "settings/TaskSettingsCollection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "settings/TaskSettingsScalingCalibrationSheet.h"
#include "settings/TaskSettingsScannerExercise.h"
#include "settings/TaskSettingsScannerSetup.h"
#include "settings/TaskSettingsGUI.h"
#include "settings/TaskSettingsStandIns.h"

namespace qln::worker {
namespace {

// Missing task sections read their defaults on a calibration station.
constexpr const char* kCalibrationSetup = "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\n";

struct FactoryCase {
  const char* name;
  std::string program;
  QlnResult result;
  // Runs in step with the sections below: entry i of both describes the same object, and the first
  // is the scanner initialisation.
  std::vector<int32_t> numbers;
  std::vector<std::string> sections;
};

// Prints only the name; some programs here contain words of 10000 characters.
void PrintTo(const FactoryCase& c, std::ostream* out) { *out << c.name; }

class FactoryTest : public ::testing::TestWithParam<FactoryCase> {
 protected:
  // Binary mode keeps the \r\n in the text unchanged on every platform. The stream is a temporary
  // that closes at the end of its statement, so the file is complete before the collection opens
  // it. The numbers are not cleared here; a test that calls this twice does so itself.
  QlnResult Create(const std::string& program) {
    std::ofstream(path, std::ios::binary) << program;
    return collection.CreateTaskSettings(path, "Tasks", numbers);
  }
  std::vector<std::string> Sections() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < collection.Size(); ++i) out.push_back(collection.At(i)->SectionName());
    return out;
  }

  // Must stay declared before path, which is initialised from it; members are built in the order
  // of their declaration.
  plat::testing::TempRoot root;
  std::string path = root.sub("program.ini");
  CTaskSettingsCollection collection;
  std::vector<int32_t> numbers;
};

// The lists are compared after refusals too, since the initialisation object is there in every
// case, even when the program is empty.
TEST_P(FactoryTest, TaskListGivesObjectsAndNumbersInStep) {
  const FactoryCase& c = GetParam();
  EXPECT_EQ(Create(c.program), c.result);
  EXPECT_EQ(numbers, c.numbers);
  EXPECT_EQ(Sections(), c.sections);
  // Guards the access to element 0 on the next line.
  ASSERT_GE(collection.Size(), 1u);
  EXPECT_NE(dynamic_cast<CTaskSettingsInitializeScanner*>(collection.At(0)), nullptr);
}

// A std::string copy, so that the cases can join it to literals with +, which two plain character
// pointers do not allow.
const std::string kSetup = kCalibrationSetup;
// The least the focus, alignment and scaling sections must hold to be read.
const std::string kFocusSection = "[CheckFocus]\r\nLimitCamera=0\r\nLimitStitchArea=0\r\nLimitMtf=0\r\n";
// Holds the required keys of three sections, because a single missing one would fail the read and
// hide what the case is about.
const std::string kSharedSections =
    kFocusSection + "[CalibrateAlignment]\r\nLimitAlignmentAmplitude=0\r\n[CalibrateScaling]\r\nCalibrateX=1\r\n"
    "CalibrateY=1\r\nValidate=0\r\nResolution=600\r\nY1Y2_DegreesPerMeter=1\r\nYAxisLimit_Pct=1\r\n"
    "XLength_Max_Pct=1\r\nXLength_Min_Pct=1\r\nSingleCameraLimit_Max_Pct=1\r\nSingleCameraLimit_Min_Pct=1\r\n"
    "SingleCameraWorstDiff_Pct=1\r\nExtended_Y1Y2_DegreesPerMeter=1\r\nExtended_YAxisLimit_Pct=1\r\n"
    "Extended_XLength_Max_Pct=1\r\nExtended_XLength_Min_Pct=1\r\nExtended_SingleCameraLimit_Max_Pct=1\r\n"
    "Extended_SingleCameraLimit_Min_Pct=1\r\nExtended_SingleCameraWorstDiff_Pct=1\r\n";
// As a count, these 10000 digits create no task and the list goes on with result 0. The count
// 2000000000 in DamagedCountIsRefused does fit 32 bits, and it is refused with 1084.
const std::string kLongDigits(10000, '7');
const std::string kLongWord(10000, 'x');

// A count of 2 gives two objects, hence 13, 13 in the first case. An unsupported key gives 883 and
// leaves only the initialisation, even though a valid key came before it; with a count of 0 an
// unknown key is passed over. Failures while reading look different: all objects already exist, so
// CheckFocus is still in the list after CheckSkew failed with 805.
INSTANTIATE_TEST_SUITE_P(
    Programs, FactoryTest,
    ::testing::Values(
        FactoryCase{"RepeatsInListOrder",
                    kSetup + "[Tasks]\r\nTaskCheckFocus=2\r\nTaskCalibrateBasic=1\r\n" + kFocusSection, 0,
                    {1, 13, 13, 4}, {"InitializeScanner", "CheckFocus", "CheckFocus", "CalibrateBasic"}},
        FactoryCase{"KeyInOtherCaseIsUnsupported",
                    kSetup + "[Tasks]\r\nTaskCalibrateBasic=1\r\ntaskcheckfocus=1\r\nTaskCheckSkew=1\r\n",
                    ToQlnResult(883), {1}, {"InitializeScanner"}},
        FactoryCase{"ZeroOrNoNumberCreatesNothing",
                    kSetup + "[Tasks]\r\nTaskCheckFocus=0\r\nTaskCheckSkew=abc\r\nTaskNoSuchThing=0\r\n"
                             "TaskAlsoUnknown=abc\r\nTaskCheckLED=-3\r\nTaskCheckKey=1\r\n",
                    0, {1, 39}, {"InitializeScanner", "CheckKey"}},
        FactoryCase{"GuiKeyReadsItsOwnSection", kSetup + "[Tasks]\r\nTaskGUI_Operator=1\r\nTaskGUI=1\r\n", 0,
                    {1, 22, 22}, {"InitializeScanner", "TaskGUI_Operator", "TaskGUI"}},
        FactoryCase{"SharedSections",
                    kSetup + "[Tasks]\r\nTaskCalibrateAlignmentSecondRun=1\r\nTaskValidateScaling=1\r\n"
                             "TaskSetMacAddress=1\r\nTaskA2CISJigTest=1\r\nTaskCheckGray7Bars_WO_LGM=1\r\n"
                             "[CheckGray7Bars_WO_LGM]\r\nLimitGrayCount=1\r\nLimitGray0=2\r\n" +
                             kSharedSections,
                    0, {1, 3, 56, 52, 91, 50},
                    {"InitializeScanner", "CalibrateAlignment", "CalibrateScaling", "EmptyScan", "CheckFocus",
                     "CheckGray7Bars_WO_LGM"}},
        FactoryCase{"NoTaskListRunsInitializeAlone", kSetup, 0, {1}, {"InitializeScanner"}},
        FactoryCase{"MissingProgramFails", "", ToQlnResult(1084), {1}, {"InitializeScanner"}},
        FactoryCase{"MissingSectionOffCalibrationStation",
                    "[Setup]\r\nStation = Line 3\r\nErrorFlow = Stop\r\n[InitializeScanner]\r\nLogLevel=1\r\n"
                    "[Tasks]\r\nTaskCheckSkew=1\r\nTaskCheckFocus=1\r\n",
                    ToQlnResult(1084), {1, 18, 13}, {"InitializeScanner", "CheckSkew", "CheckFocus"}},
        FactoryCase{"FirstFailingReadStops",
                    kSetup + "[Tasks]\r\nTaskCheckSkew=1\r\nTaskCheckFocus=1\r\n[CheckSkew]\r\nSheet = Nonsense\r\n",
                    ToQlnResult(805), {1, 18, 13}, {"InitializeScanner", "CheckSkew", "CheckFocus"}},
        FactoryCase{"TenThousandDigitCountCreatesNothing",
                    kSetup + "[Tasks]\r\nTaskCheckFocus=" + kLongDigits + "\r\nTaskCheckLED=1\r\n", 0, {1, 20},
                    {"InitializeScanner", "CheckLED"}},
        FactoryCase{"TenThousandCharacterKeyIsUnsupported", kSetup + "[Tasks]\r\n" + kLongWord + "=1\r\n",
                    ToQlnResult(883), {1}, {"InitializeScanner"}},
        FactoryCase{"TenThousandCharacterSheetWord",
                    kSetup + "[Tasks]\r\nTaskCheckLED=1\r\n[CheckLED]\r\nSheet=" + kLongWord + "\r\n",
                    ToQlnResult(805), {1, 20}, {"InitializeScanner", "CheckLED"}},
        FactoryCase{"KeyWithoutEqualsIsNoTask", kSetup + "[Tasks]\r\nTaskCheckFocus\r\nTaskCheckLED=1\r\nTaskX\r\n", 0,
                    {1, 20}, {"InitializeScanner", "CheckLED"}},
        FactoryCase{"DamagedCountIsRefused", kSetup + "[Tasks]\r\nTaskCheckLED=2000000000\r\n", ToQlnResult(1084),
                    {1}, {"InitializeScanner"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes through every key the factory knows and collects the numbers, to prove that the table has
// neither gaps nor strays.
TEST_F(FactoryTest, EveryTableKeyMakesItsClassWithItsNumber) {
  const std::vector<std::string_view> keys = KnownTaskKeys();
  std::set<int32_t> seen;
  for (std::string_view key : keys) {
    TaskSettingsForKey made = CreateSettingsForTaskKey(key);
    // Ends the test on a null object, which the next line would dereference.
    ASSERT_NE(made.settings, nullptr) << key;
    EXPECT_FALSE(made.settings->SectionName().empty()) << key;
    seen.insert(made.number);
    // A key that differs only in case names no task.
    std::string lower(key);
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(CreateSettingsForTaskKey(lower).settings, nullptr) << lower;
  }
  // Any ending after TaskGUI_ is accepted, so such a key is tried here by hand to make sure that
  // its number is in the set.
  seen.insert(CreateSettingsForTaskKey("TaskGUI_Anything").number);
  std::set<int32_t> expected;
  // From 2 to 100 there are 99 numbers; without 12, 28 and 40 that leaves 96. Number 1 is not
  // expected, so a table key that produced it would fail the comparison.
  for (int32_t number = 2; number <= 100; ++number)
    if (number != 12 && number != 28 && number != 40) expected.insert(number);
  EXPECT_EQ(seen, expected);
  // Counted separately, because the set would hide two keys that share a number.
  EXPECT_EQ(keys.size(), 96u);
}

// Each temporary result lives until the end of its statement, so the raw pointer is valid just
// long enough for the cast and the comparison.
TEST_F(FactoryTest, OwnClassesComeFromTheirKeys) {
  EXPECT_NE(dynamic_cast<CTaskSettingsTempSensor*>(CreateSettingsForTaskKey("TaskTempSensor").settings.get()), nullptr);
  EXPECT_NE(dynamic_cast<CTaskSettingsA2CISPositionAdjustment*>(
                CreateSettingsForTaskKey("TaskA2CISPositionAdjustment").settings.get()),
            nullptr);
  EXPECT_NE(dynamic_cast<CTaskSettingsGUI*>(CreateSettingsForTaskKey("TaskGUI_Operator").settings.get()), nullptr);
  EXPECT_NE(dynamic_cast<CTaskSettingsEmptyScan*>(CreateSettingsForTaskKey("TaskRawtap").settings.get()), nullptr);
  EXPECT_NE(dynamic_cast<TaskSettingsMeasureCalibrationSheet*>(
                CreateSettingsForTaskKey("TaskMeasureCalibrationSheet").settings.get()),
            nullptr);
}

// CheckSkew, CheckLED and CheckKey all ask for the flash store. Only the last of them, at index 3,
// keeps the flag, so flash is written once. CheckFocus comes later but does not ask and therefore
// changes nothing.
TEST_F(FactoryTest, FlashStoreIsKeptOnTheLastTaskThatAsks) {
  ASSERT_EQ(Create(kSetup + "EstimatedFlashTime = 90\r\n[Tasks]\r\nTaskCheckSkew=1\r\nTaskCheckLED=1\r\n"
                            "TaskCheckKey=1\r\nTaskCheckFocus=1\r\n[CheckSkew]\r\nStoreToFlash=1\r\nLimitSkewChange=1\r\n"
                            "[CheckLED]\r\nStoreToFlash=1\r\n[CheckKey]\r\nStoreToFlash=1\r\nEstimatedTime=20\r\n" +
                       kFocusSection),
            0u);
  ASSERT_EQ(collection.Size(), 5u);
  const bool expected[] = {false, false, false, true, false};
  int total = 0;
  for (std::size_t i = 0; i < collection.Size(); ++i) {
    EXPECT_EQ(collection.At(i)->StoreToFlash, expected[i]) << i;
    total += collection.At(i)->GetEstimatedTime();
  }
  // The task's own 20 plus the 90 from [Setup], which is added only where the flag was kept.
  EXPECT_EQ(collection.At(3)->GetEstimatedTime(), 20 + 90);
  // The four other tasks give no time and count 10 each, so the sum is 40 + 20 + 90 = 150. Adding
  // the flash time for each task that asked would give 330.
  EXPECT_EQ(total, 4 * 10 + 20 + 90);
}

TEST_F(FactoryTest, TheProgramFileIsNamedToTheProcessOnlyWhenTheListIsSupported) {
  // The pointer belongs to the whole process, and an earlier test may have set it; without this
  // reset the null check below would prove nothing.
  CCaption::SetGlobalIniFilePointer(nullptr);
  ASSERT_EQ(Create(kSetup + "[Tasks]\r\nTaskNope=1\r\n"), ToQlnResult(883));
  EXPECT_EQ(CCaption::GetGlobalIniFilePointer(), nullptr);
  // The refused run above left its entry in the vector, which the fixture shares between both
  // calls.
  numbers.clear();
  ASSERT_EQ(Create(kSetup + "[Tasks]\r\nTaskCheckLED=1\r\n"), 0u);
  // Ends the test on null, since building a std::string from a null pointer is undefined.
  ASSERT_NE(CCaption::GetGlobalIniFilePointer(), nullptr);
  // Converted to a string so that the text is compared and not the address.
  EXPECT_EQ(std::string(CCaption::GetGlobalIniFilePointer()), path);
}

// CheckLED has no section of its own, so it takes SaveScans, SaveResult and LogLevel from
// [InitializeScanner]. CheckKey writes LogLevel=2, and its own key wins over the inherited 4.
TEST_F(FactoryTest, LaterTasksTakeTheirDefaultsFromTheFirst) {
  ASSERT_EQ(Create(kSetup + "[InitializeScanner]\r\nSaveScans=1\r\nLogLevel=4\r\nSaveResult=0\r\n"
                            "[Tasks]\r\nTaskCheckLED=1\r\nTaskCheckKey=1\r\n[CheckKey]\r\nLogLevel=2\r\n"),
            0u);
  // The checks below use indexes 1 and 2, so the size is asserted first.
  ASSERT_EQ(collection.Size(), 3u);
  EXPECT_TRUE(collection.At(1)->SaveScans);
  EXPECT_FALSE(collection.At(1)->SaveResult);
  EXPECT_EQ(collection.At(1)->LogLevel, 4);
  EXPECT_EQ(collection.At(2)->LogLevel, 2);
}

}  // namespace
}  // namespace qln::worker
