// Loading whole programs through the factory: a refused key of one of the
// calibration and check classes stops the load at that class, the classes
// before it keep what they read, the ones after it stay unread.
#include <gtest/gtest.h>

#include <string>

#include "WorkerTestSupport.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "settings/TaskSettingsAlignment.h"
#include "settings/TaskSettingsCameraAlignment.h"
#include "settings/TaskSettingsCollection.h"
#include "settings/TaskSettingsScaling.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace qln::worker {
namespace {

// One program to load: the task under test goes in the middle of three, and the result is what the
// whole load must return.
struct LoadCase {
  const char* name;
  // The key in [Tasks] that switches the middle task on. It can differ from the section name:
  // TaskCISElement, for example, reads [CheckFocus].
  const char* taskKey;
  std::string section;  // the section of the middle task, with its keys
  QlnResult result;
};

// GoogleTest finds this overload by the argument's namespace and uses it to show a failing case by
// its name instead of its raw bytes.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class CalibrationCheckLoadTest : public ::testing::TestWithParam<LoadCase> {
 protected:
  plat::testing::TempRoot root;
  // Declared after root because its path comes from root; members are built in this order and
  // destroyed in reverse, so the capture ends before the directory object does.
  testing::LogCapture log{root.sub("log.txt")};
};

TEST_P(CalibrationCheckLoadTest, FailingClassStopsTheLoad) {
  const LoadCase& c = GetParam();
  const std::string path = root.sub("program.ini");
  // The tasks on both sides get one value each that differs from their defaults, so the checks
  // below can tell a section that was read from one that was not. The case's own section goes
  // last, and may be empty.
  testing::WriteText(path, std::string("[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\n[Tasks]\r\n"
                                       "TaskCheckSensorConsistency=1\r\n") +
                               c.taskKey +
                               "=1\r\nTaskOscilloscopeStitchAndAlignment=1\r\n"
                               "[CheckSensorConsistency]\r\nKeepLines=7\r\n"
                               "[OscilloscopeStitchAndAlignment]\r\nWWWLimitOffset=1\r\n" +
                               c.section);
  CTaskSettingsCollection collection;
  std::vector<int32_t> numbers;
  EXPECT_EQ(collection.CreateTaskSettings(path, "Tasks", numbers), c.result);
  // Three tasks are listed but four entries are expected, so the tasks start at index 1. The size
  // is the same for failing cases: a refused key stops the reading, not the creation of the later
  // tasks. Being an ASSERT, it also keeps the At calls below from running on a shorter collection.
  ASSERT_EQ(collection.Size(), 4u);
  auto* before = dynamic_cast<CTaskSettingsCheckSensorConsistency*>(collection.At(1));
  ASSERT_NE(before, nullptr);
  // The default is 100, so 7 shows that the section was read and survived a later failure.
  EXPECT_EQ(before->KeepLines, 7);
  auto* after = dynamic_cast<CTaskSettingsOscilloscopeStitchAndAlignment*>(collection.At(3));
  ASSERT_NE(after, nullptr);
  // After a refusal the last task must still hold its initial 5.0; after a full load it holds the
  // 1 from the file.
  EXPECT_DOUBLE_EQ(after->WWWLimitOffset, c.result == 0 ? 1.0 : 5.0);
}

// Values far longer than a usual ini line: letters that form no number, and digits too many for
// any integer type. The cases expect them to be refused with the key's own error.
const std::string kLongLetters(5000, 'x');
const std::string kLongDigits(5000, '1');
// Adds five characters at a time, which makes 1000 entries of 600 and leaves a comma and a blank
// at the end. The focus case expects such a list to load without error.
std::string LongList() {
  std::string list;
  while (list.size() < 5000) list += "600, ";
  return list;
}

// Keys every scaling section needs; a case adds or breaks one.
const std::string kScalingBase =
    "CalibrateY=0\r\nValidate=1\r\nResolution=600\r\nY1Y2_DegreesPerMeter=1\r\nYAxisLimit_Pct=1\r\n"
    "XLength_Max_Pct=1\r\nXLength_Min_Pct=1\r\nSingleCameraLimit_Max_Pct=1\r\nSingleCameraLimit_Min_Pct=1\r\n"
    "SingleCameraWorstDiff_Pct=1\r\nExtended_Y1Y2_DegreesPerMeter=1\r\nExtended_YAxisLimit_Pct=1\r\n"
    "Extended_XLength_Max_Pct=1\r\nExtended_XLength_Min_Pct=1\r\nExtended_SingleCameraLimit_Max_Pct=1\r\n"
    "Extended_SingleCameraLimit_Min_Pct=1\r\nExtended_SingleCameraWorstDiff_Pct=1\r\n";
// A complete set of valid limits. One case appends LimitAlignment=-1 to it and expects 901, so the
// last of two equal keys must count.
const std::string kAlignmentLimits = "LimitAlignment=1\r\nLimitStitching=1\r\nLimitAlignmentAmplitude=1\r\n";
// All three limits pass, so the case that uses them gets as far as the resolution list.
const std::string kFocusLimits = "LimitCamera=1\r\nLimitStitchArea=1\r\nLimitMtf=1\r\n";

// Where several keys are required, a case sets those read earlier to valid values so that the load
// reaches the one it tests: StitchArea934 needs a good LimitCamera, or 933 would come first. Cases
// with result 0 cover the opposite path, in which the third task is read as well. The number in a
// name is the expected error. GoogleTest needs these names to be unique and made of letters,
// digits or underscores, as they become part of the test name.
INSTANTIATE_TEST_SUITE_P(
    Programs, CalibrationCheckLoadTest,
    ::testing::Values(
        LoadCase{"AlignmentLimit901", "TaskCheckAlignment", "[CheckAlignment]\r\nLimitAlignment=-2\r\n",
                 ToQlnResult(901)},
        LoadCase{"StitchingLimit902", "TaskCheckAlignment", "[CheckAlignment]\r\nLimitAlignment=1\r\n",
                 ToQlnResult(902)},
        LoadCase{"CheckAmplitude920", "TaskCheckAlignment",
                 "[CheckAlignment]\r\nLimitAlignment=1\r\nLimitStitching=1\r\n", ToQlnResult(920)},
        LoadCase{"CalibrateAmplitude920", "TaskCalibrateAlignmentSecondRun",
                 "[CalibrateAlignment]\r\nLimitAlignmentAmplitude=-1\r\n", ToQlnResult(920)},
        LoadCase{"Scaling1084", "TaskValidateScaling", "[CalibrateScaling]\r\n" + kScalingBase + "CalibrateX=2\r\n",
                 ToQlnResult(1084)},
        LoadCase{"ScalingRead", "TaskScaling", "[CalibrateScaling]\r\n" + kScalingBase + "CalibrateX=1\r\n", 0},
        LoadCase{"Atac1084", "TaskCalibrateATAC", "[CalibrateATAC]\r\nRun_Count=1\r\n", ToQlnResult(1084)},
        LoadCase{"Dead824", "TaskCheckDeadHotPixels", "[CheckDeadHotPixels]\r\nLimitHot=3\r\n", ToQlnResult(824)},
        LoadCase{"Hot825", "TaskCheckDeadHotPixels", "[CheckDeadHotPixels]\r\nLimitDead=3\r\n", ToQlnResult(825)},
        LoadCase{"HotOfFiveThousandDigits825", "TaskCheckDeadHotPixels",
                 "[CheckDeadHotPixels]\r\nLimitDead=3\r\nLimitHot=" + kLongDigits + "\r\n", ToQlnResult(825)},
        LoadCase{"FirstPixel1084", "TaskCheckFirstPixel", "[CheckFirstPixel]\r\nLimit=abc\r\n", ToQlnResult(1084)},
        LoadCase{"Camera933", "TaskCISFocusJigTest", "[CheckFocus]\r\nLimitCamera=-0.5\r\n", ToQlnResult(933)},
        LoadCase{"StitchArea934", "TaskCISElement", "[CheckFocus]\r\nLimitCamera=1\r\nLimitStitchArea=-1\r\n",
                 ToQlnResult(934)},
        LoadCase{"Mtf935", "TaskA2CISJigTest", "[CheckFocus]\r\nLimitCamera=1\r\nLimitStitchArea=1\r\n",
                 ToQlnResult(935)},
        LoadCase{"FocusLongResolutionList", "TaskCheckFocus",
                 "[CheckFocus]\r\n" + kFocusLimits + "CheckDPIMode=" + LongList() + "\r\n", 0},
        LoadCase{"GrayCount819", "TaskCheckSignalNoise", "[CheckSignalNoise]\r\nGrayBarCount=abc\r\n",
                 ToQlnResult(819)},
        LoadCase{"Colour817", "TaskCheckSignalNoise", "[CheckSignalNoise]\r\nGrayBarCount=1\r\nLimitDbColor0=-1\r\n",
                 ToQlnResult(817)},
        LoadCase{"Gray818", "TaskCheckSignalNoise",
                 "[CheckSignalNoise]\r\nGrayBarCount=1\r\nLimitDbColor0=1\r\nLimitDbGray0=" + kLongLetters + "\r\n",
                 ToQlnResult(818)},
        LoadCase{"SnrColour1001", "TaskCheckSnrNoMovement", "[CheckSnrNoMovement]\r\nLimitDbGray=1\r\n",
                 ToQlnResult(1001)},
        LoadCase{"SnrGray1002", "TaskCheckSnrNoMovement", "[CheckSnrNoMovement]\r\nLimitDbColor=1\r\n",
                 ToQlnResult(1002)},
        LoadCase{"CameraAlignment1084", "TaskCameraAlignment", "[CameraAlignment]\r\n1200DPILimit_Alignment=1\r\n",
                 ToQlnResult(1084)},
        LoadCase{"Validation1084", "TaskCameraAlignmentValidate",
                 "[CameraAlignment]\r\n1200DPILimit_Stitch=1\r\n1200DPILimit_Alignment=1\r\n", ToQlnResult(1084)},
        LoadCase{"LongLettersStitching902", "TaskCheckAlignment",
                 "[CheckAlignment]\r\nLimitAlignment=1\r\nLimitStitching=" + kLongLetters + "\r\n", ToQlnResult(902)},
        LoadCase{"RepeatedKeyLastRefused", "TaskCheckAlignment",
                 "[CheckAlignment]\r\n" + kAlignmentLimits + "LimitAlignment=-1\r\n", ToQlnResult(901)},
        LoadCase{"AdjustAtacEmpty", "TaskAdjustATACSensor", "[AdjustATAC]\r\n", 0},
        LoadCase{"OtacEmpty", "TaskOtacAdjustmentWizard", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qln::worker
