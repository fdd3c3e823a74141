/*
 * Checks how the [CameraAdjustment] section fills its record, and who gets to see that record. A
 * table ties each key to its field through a member pointer, so the same loops can test the
 * defaults and the reading of every listed key. Further cases cover odd values, repeated sections
 * and the independence of the copy handed to a task. The last test goes through the settings
 * collection, where two different tasks read this one section.
 */
#include "settings/TaskSettingsCameraAdjustment.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "settings/TaskSettingsCollection.h"

namespace qln::worker {
namespace {

using Record = CameraAdjustmentParamRecord;
using Field = std::variant<double Record::*, int32_t Record::*, bool Record::*>;

// The visitor applies whichever member pointer the variant holds. Doubles, 32-bit integers and
// flags all fit a double exactly, so one comparison serves the three kinds, with true as 1 and
// false as 0.
double Get(const Record& r, const Field& field) {
  return std::visit([&](auto member) { return static_cast<double>(r.*member); }, field);
}

// Every key with its field, and a value unlike every default to write for it.
struct KeyField {
  const char* key;
  // Holds a member pointer, not an address, so the same row can be applied to the record under
  // test and to a freshly created one.
  Field field;
  const char* text;
  // Differs from the text where the field's type changes it: AllowLiftErrorCorrectionFactorEdit is
  // written as 2 and read as 1, because the field is a flag.
  double read;
};
// Both table tests loop over these rows. A key added to the reader is covered by them only once it
// has a row here.
const KeyField kKeys[] = {
    {"LiftErrorCorrectionFactor", &Record::LiftErrorCorrectionFactor, "1.5", 1.5},
    {"AllowLiftErrorCorrectionFactorEdit", &Record::AllowLiftErrorCorrectionFactorEdit, "2", 1},
    {"UseSWULinesCalculation", &Record::UseSWULinesCalculation, "3", 3},
    {"GrayPivotFactor", &Record::GrayPivotFactor, "4.25", 4.25},
    {"CameraWidthDeviationLimit", &Record::CameraWidthDeviationLimit, "5.5", 5.5},
    {"CameraCenterDeviationLimit", &Record::CameraCenterDeviationLimit, "6.5", 6.5},
    {"CameraTiltLimit", &Record::CameraTiltLimit, "7.5", 7.5},
    {"VerticalCameraAlignmentMaxTestPosition", &Record::VerticalCameraAlignmentMaxTestPosition, "8.5", 8.5},
    {"CameraMotorMaxOvershootLimit", &Record::CameraMotorMaxOvershootLimit, "9.5", 9.5},
    {"CameraMotorMaxUndershootLimit", &Record::CameraMotorMaxUndershootLimit, "10.5", 10.5},
    {"CameraMotorForwardAfterRunLimit", &Record::CameraMotorForwardAfterRunLimit, "11.5", 11.5},
    {"CameraMotorReverseAfterRunLimit", &Record::CameraMotorReverseAfterRunLimit, "12.5", 12.5},
    {"CameraMotorForwardResponseLimit_msec", &Record::CameraMotorForwardResponseLimit_msec, "13", 13},
    {"CameraMotorReverseResponseLimit_msec", &Record::CameraMotorReverseResponseLimit_msec, "14", 14},
    {"CameraOapAlignmentEndLimit", &Record::CameraOapAlignmentEndLimit, "15.5", 15.5},
    {"LogToCsvFile", &Record::LogToCsvFile, "1", 1},
    {"LogVerticalAlignmentToCsvFile", &Record::LogVerticalAlignmentToCsvFile, "0", 0},
    {"IgnoreWarnings", &Record::IgnoreWarnings, "1", 1},
    {"UseFloatingOap", &Record::UseFloatingOap, "17", 17},
    {"DisableAutoRequestOapPositioning", &Record::DisableAutoRequestOapPositioning, "18", 18},
    {"FloatingOapKplateYAdjustment", &Record::FloatingOapKplateYAdjustment, "-19.5", -19.5},
    {"FloatingOapXPositionLimit", &Record::FloatingOapXPositionLimit, "20.5", 20.5},
    {"FloatingOapYPositionLimit", &Record::FloatingOapYPositionLimit, "21.5", 21.5},
    {"CalcSlopeFocus", &Record::CalcSlopeFocus, "1", 1},
    {"CalcSlopeFocusFirstPixelFactor", &Record::CalcSlopeFocusFirstPixelFactor, "0.2", 0.2},
    {"CalcSlopeFocusLastPixelFactor", &Record::CalcSlopeFocusLastPixelFactor, "0.8", 0.8},
    {"UseSimpleScanWidthCalculation", &Record::UseSimpleScanWidthCalculation, "0", 0},
};

// The base ProgramFile provides Load and the ini that the tests read from. Load takes either a
// section name with its keys or, with one argument, the whole program text.
class CameraAdjustmentSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

TEST_F(CameraAdjustmentSettingsTest, AnEmptySectionGivesTheRecordAsCreated) {
  Load("CameraAdjustment", "");
  CTaskSettingsCameraAdjustment settings;
  // There is no record before the first read, so Parameters() must not be dereferenced until a
  // read has succeeded.
  EXPECT_EQ(settings.Parameters(), nullptr);
  // ASSERT ends the test here on failure; the next line dereferences the record.
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  const Record& r = *settings.Parameters();
  const Record created;
  // Compares with a default-constructed record, so this loop alone would not notice a changed
  // default. The fixed numbers below do.
  for (const KeyField& k : kKeys) EXPECT_EQ(Get(r, k.field), Get(created, k.field)) << k.key;
  EXPECT_EQ(r.CameraMotorForwardResponseLimit_msec, 150000);
  EXPECT_EQ(r.CameraMotorReverseResponseLimit_msec, 150000);
  EXPECT_DOUBLE_EQ(r.VerticalCameraAlignmentMaxTestPosition, 10.0);
  EXPECT_DOUBLE_EQ(r.CameraMotorMaxOvershootLimit, 15.0);
  EXPECT_DOUBLE_EQ(r.CameraMotorMaxUndershootLimit, 15.0);
  EXPECT_TRUE(r.LogVerticalAlignmentToCsvFile);
  EXPECT_EQ(r.UseSimpleScanWidthCalculation, -1);
  EXPECT_EQ(r.Text, "");
  // A sample from the results part of the record, which no key in the table fills.
  EXPECT_EQ(r.Results.m_iEndState[7], -1);
  EXPECT_EQ(r.OutputFolder, "");
  EXPECT_EQ(r.Value, 0);
}

TEST_F(CameraAdjustmentSettingsTest, EveryKeyFillsItsOwnField) {
  std::string keys;
  // All keys go into one section with mostly different numbers, so a key that lands in a
  // neighbour's field shows up as a mismatch under its name.
  for (const KeyField& k : kKeys) keys += std::string(k.key) + " = " + k.text + "\r\n";
  Load("CameraAdjustment", keys);
  CTaskSettingsCameraAdjustment settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  for (const KeyField& k : kKeys) EXPECT_DOUBLE_EQ(Get(*settings.Parameters(), k.field), k.read) << k.key;
}

struct ValueCase {
  const char* key;
  const char* text;
  Field field;
  double read;
};

// The suite below sets no name generator, so its tests are only numbered; this text tells which
// key and value failed.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.key << "=" << c.text; }

// The base already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CameraAdjustmentValueTest : public CameraAdjustmentSettingsTest,
                                  public ::testing::WithParamInterface<ValueCase> {};

// Even an unreadable value lets the read return 0. The text 0.75mm gives 0.75 and 2.5 gives 2 for
// an integer field, while mm0.75 has no leading number and keeps the default -1. The count
// 99999999999 exceeds the 32-bit maximum of 2147483647 and also keeps its default. For a flag, -3
// is nonzero and so true.
TEST_P(CameraAdjustmentValueTest, PlainReadsTakeTheLeadingNumberOrKeepTheDefault) {
  const ValueCase& c = GetParam();
  Load("CameraAdjustment", std::string(c.key) + " = " + c.text + "\r\n");
  CTaskSettingsCameraAdjustment settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_DOUBLE_EQ(Get(*settings.Parameters(), c.field), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraAdjustmentValueTest,
    ::testing::Values(
        ValueCase{"CameraMotorForwardResponseLimit_msec", "2.5", &Record::CameraMotorForwardResponseLimit_msec, 2},
        ValueCase{"CameraMotorReverseResponseLimit_msec", "abc", &Record::CameraMotorReverseResponseLimit_msec,
                  150000},
        ValueCase{"CameraMotorReverseResponseLimit_msec", "", &Record::CameraMotorReverseResponseLimit_msec, 150000},
        ValueCase{"LogVerticalAlignmentToCsvFile", "0", &Record::LogVerticalAlignmentToCsvFile, 0},
        ValueCase{"LogVerticalAlignmentToCsvFile", "abc", &Record::LogVerticalAlignmentToCsvFile, 1},
        ValueCase{"LogToCsvFile", "-3", &Record::LogToCsvFile, 1},
        ValueCase{"GrayPivotFactor", "0.75mm", &Record::GrayPivotFactor, 0.75},
        ValueCase{"CameraTiltLimit", "mm0.75", &Record::CameraTiltLimit, -1.0},
        ValueCase{"UseFloatingOap", "99999999999", &Record::UseFloatingOap, -1}));

// A repeated section adds its keys to the first; a repeated key takes the
// later value.
TEST_F(CameraAdjustmentSettingsTest, ARepeatedSectionAddsItsKeys) {
  // The [Kestro] section between the two halves has the same key with the value 9, which must not
  // leak in. The tilt limit goes from 2 to 3, GrayPivotFactor survives from the first half and
  // IgnoreWarnings comes from the second.
  Load("[CameraAdjustment]\r\nCameraTiltLimit = 2\r\nGrayPivotFactor = 0.5\r\n[Kestro]\r\nCameraTiltLimit = 9\r\n"
       "[CameraAdjustment]\r\nIgnoreWarnings = 1\r\nCameraTiltLimit = 3\r\n");
  CTaskSettingsCameraAdjustment settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_DOUBLE_EQ(settings.Parameters()->CameraTiltLimit, 3.0);
  EXPECT_DOUBLE_EQ(settings.Parameters()->GrayPivotFactor, 0.5);
  EXPECT_TRUE(settings.Parameters()->IgnoreWarnings);
}

// Changes a number, an array element and a string in the copy, since each could be shared in a
// different way. None of the changes may reach the settings object, whose record has to stay as it
// was read.
TEST_F(CameraAdjustmentSettingsTest, TheTaskCopyIsItsOwn) {
  Load("CameraAdjustment", "CameraTiltLimit = 2\r\n");
  CTaskSettingsCameraAdjustment settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  auto copy = settings.CopyCameraAdjustmentParameters();
  EXPECT_DOUBLE_EQ(copy->CameraTiltLimit, 2.0);
  copy->CameraTiltLimit = 5.0;
  copy->Results.m_dTilt[3] = 1.0;
  copy->Text = "changed";
  EXPECT_DOUBLE_EQ(settings.Parameters()->CameraTiltLimit, 2.0);
  // 1e9 is the value the element holds before any measurement is written to it.
  EXPECT_DOUBLE_EQ(settings.Parameters()->Results.m_dTilt[3], 1e9);
  EXPECT_EQ(settings.Parameters()->Text, "");
}

// The basic calibration test shares the camera adjustment section; the
// camera alignment tool reads nothing of its own section.
TEST_F(CameraAdjustmentSettingsTest, TheFactoryGivesBothTasksTheirSections) {
  // The two CameraTiltLimit values differ, so a task that read the wrong section would show 9 and
  // not 0.5.
  Load("[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\n[Tasks]\r\nTaskTestBasicCalibration = 1\r\n"
       "TaskCameraAdjustment = 1\r\nTaskKestro = 1\r\n[CameraAdjustment]\r\nCameraTiltLimit = 0.5\r\n"
       "[Kestro]\r\nCameraTiltLimit = 9\r\n");
  CTaskSettingsCollection collection;
  std::vector<int32_t> numbers;
  ASSERT_EQ(collection.CreateTaskSettings(path, "Tasks", numbers), 0u);
  // The number 1 stands for the scanner initialisation, which the collection puts in front of the
  // list. The other three follow in list order, so an index in numbers is also an index in the
  // collection.
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 58, 31, 42}));
  for (std::size_t i : {1u, 2u}) {
    auto* adjustment = dynamic_cast<CTaskSettingsCameraAdjustment*>(collection.At(i));
    // Ends the test when the object has another class, before the pointer is used.
    ASSERT_NE(adjustment, nullptr);
    EXPECT_EQ(adjustment->SectionName(), "CameraAdjustment");
    EXPECT_DOUBLE_EQ(adjustment->Parameters()->CameraTiltLimit, 0.5);
  }
  ASSERT_NE(dynamic_cast<CTaskSettingsKestro*>(collection.At(3)), nullptr);
  EXPECT_EQ(collection.At(3)->SectionName(), "Kestro");
}

}  // namespace
}  // namespace qln::worker
