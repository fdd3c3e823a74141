/*
 * Checks how the settings for scanner selection, program calls and model setting read their
 * sections, and what they hold when keys are absent or refused. A test loads ini text through the
 * shared fixture, calls ReadTaskSettings on a new object, then compares the result code, the
 * fields and in places the log. Load has to come first, as the reader works on the fixture's ini.
 * A bad Frequency or program name gives 1084, while absent texts simply become empty. Two tests
 * also get their objects from CreateSettingsForTaskKey, which picks the class from a task key.
 */
#include "settings/TaskSettingsProduction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/TaskSettingsCollection.h"
#include "WorkerTestSupport.h"

namespace qln::worker {
namespace {

// ProgramFile supplies Load, ini and log to the tests. gtest is written with a leading :: to keep
// it apart from the support namespace that is also called testing.
class ProductionSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

// The frequency is the value held after the read, which for a refused key is the default of 10.
struct FrequencyCase {
  const char* keys;
  QlnResult result;
  int32_t frequency;
};

// The fixture already derives from ::testing::Test, so only WithParamInterface is added.
// TestWithParam would bring in a second Test base.
class SelectionFrequencyTest : public ProductionSettingsTest, public ::testing::WithParamInterface<FrequencyCase> {};

TEST_P(SelectionFrequencyTest, FrequencyIsRequired) {
  Load("SelectCPCScanners", GetParam().keys);
  CTaskSettingsSelectCPCScanners s;
  EXPECT_EQ(s.ReadTaskSettings(ini), GetParam().result);
  EXPECT_EQ(s.Frequency, GetParam().frequency);
  const std::string text = log.Text();
  if (GetParam().result == 0) {
    EXPECT_EQ(text, "");
  } else {
    // The section and key lines are checked together, so a report about another key wouldn't pass.
    EXPECT_NE(text.find("Section = SelectCPCScanners\r\nKey = Frequency\r\n"), std::string::npos) << text;
  }
}

// The key must be a readable 32-bit number, but its range is free, so 0 and -4 are accepted.
// 4294967296 is 2^32: cut to 32 bits it would become 0 and look valid, so it has to be refused as
// unreadable.
INSTANTIATE_TEST_SUITE_P(Cases, SelectionFrequencyTest,
                         ::testing::Values(FrequencyCase{"", ToQlnResult(1084), 10},
                                           FrequencyCase{"Frequency =\r\n", ToQlnResult(1084), 10},
                                           FrequencyCase{"Frequency = often\r\n", ToQlnResult(1084), 10},
                                           FrequencyCase{"Frequency = 4294967296\r\n", ToQlnResult(1084), 10},
                                           FrequencyCase{"Frequency = 0\r\n", 0, 0},
                                           FrequencyCase{"Frequency = -4\r\n", 0, -4},
                                           FrequencyCase{"Frequency = 7\r\n", 0, 7}));

struct VariantCase {
  const char* keys;
  char variant;
};

class HardwareVariantTest : public ProductionSettingsTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(HardwareVariantTest, FirstCharacterThatIsNotBlank) {
  Load("CallProgram_Model_A", GetParam().keys);
  CTaskSettingsCallProgram_Model_A s;
  // A missing or blank variant is no error. It gives the space character.
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(s.ResultingHardWareVariant, GetParam().variant);
}

// Spaces and tabs are skipped and one character is taken, so "xyz" gives 'x'. The '0' is the
// character, not the number zero.
INSTANTIATE_TEST_SUITE_P(Cases, HardwareVariantTest,
                         ::testing::Values(VariantCase{"ResultingHardWareVariant =  \t  B\r\n", 'B'},
                                           VariantCase{"ResultingHardWareVariant =\r\n", ' '},
                                           VariantCase{"ResultingHardWareVariant =    \r\n", ' '},
                                           VariantCase{"", ' '}, VariantCase{"ResultingHardWareVariant = C\r\n", 'C'},
                                           VariantCase{"ResultingHardWareVariant = 0\r\n", '0'},
                                           VariantCase{"ResultingHardWareVariant = xyz\r\n", 'x'}));

TEST_F(ProductionSettingsTest, CallProgramTextsAreReadWhole) {
  // Spaces inside a value, slashes and question marks must survive. The name also shows that
  // subfolders below the program folder are allowed.
  Load("CallProgram_Model_A",
       "TaskIniFilename = programs/line 3/model b program.ini\r\nModelCode = MX 36\r\n"
       "SerialNumberMask = 12??5-A\r\n");
  CTaskSettingsCallProgram_Model_A s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(s.TaskIniFilename, "programs/line 3/model b program.ini");
  EXPECT_EQ(s.ModelCode, "MX 36");
  EXPECT_EQ(s.SerialNumberMask, "12??5-A");
  EXPECT_EQ(s.ResultingHardWareVariant, ' ');
}

// The called program's ini is a file of the host program's folder: a name
// that leaves the folder is refused when the program is read.
TEST_F(ProductionSettingsTest, CallProgramRefusesAnIniNameOutsideTheProgramFolder) {
  // The names cover an absolute path, a climb at the start and in the middle, an empty path part,
  // a network share, a drive letter and a name ending in a slash.
  for (const char* name : {"/etc/passwd", "../other/program.ini", "models/../../program.ini", "models//a.ini",
                           "\\\\server\\share.ini", "C:\\program.ini", "models/"}) {
    Load("CallProgram_Model_A", std::string("TaskIniFilename = ") + name + "\r\nModelCode = A1\r\n");
    CTaskSettingsCallProgram_Model_A s;
    EXPECT_EQ(s.ReadTaskSettings(ini), ToQlnResult(1084)) << name;
  }
  // Two dots within a file name are no step to the parent folder, so a plain search for ".." would
  // wrongly refuse this name.
  Load("CallProgram_Model_A", "TaskIniFilename = models/a..b.ini\r\n");
  CTaskSettingsCallProgram_Model_A s;
  EXPECT_EQ(s.ReadTaskSettings(ini), 0u);
}

TEST_F(ProductionSettingsTest, CallProgramWithoutKeysGivesEmptyTexts) {
  Load("CallProgram_Model_A", "");
  CTaskSettingsCallProgram_Model_A s;
  // Set beforehand to show that an absent key overwrites the field with an empty text and doesn't
  // leave the old value.
  s.ModelCode = "old";
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(s.TaskIniFilename, "");
  EXPECT_EQ(s.ModelCode, "");
  EXPECT_EQ(s.SerialNumberMask, "");
}

TEST_F(ProductionSettingsTest, ModelBReadsOnlyItsOwnSection) {
  Load("[CallProgram_Model_A]\r\nTaskIniFilename = a.ini\r\nModelCode = A1\r\nResultingHardWareVariant = A\r\n"
       "[CallProgram_Model_B]\r\nTaskIniFilename = b.ini\r\n");
  TaskSettingsForKey made = CreateSettingsForTaskKey("TaskCallProgram_Model_B");
  // A plain view into the object that made owns, so made must live as long as b is used.
  auto* b = dynamic_cast<CTaskSettingsCallProgram_Model_B*>(made.settings.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->SectionName(), "CallProgram_Model_B");
  ASSERT_EQ(b->ReadTaskSettings(ini), 0u);
  EXPECT_EQ(b->TaskIniFilename, "b.ini");
  // Model A's section in the same ini has a ModelCode and a variant. Both stay out of B, whose
  // section lacks these keys.
  EXPECT_EQ(b->ModelCode, "");
  EXPECT_EQ(b->ResultingHardWareVariant, ' ');
  auto a = CreateSettingsForTaskKey("TaskCallProgram_Model_A");
  ASSERT_NE(dynamic_cast<CTaskSettingsCallProgram_Model_A*>(a.settings.get()), nullptr);
  // The two models are separate classes, so code that casts to one can't pick up the other by
  // mistake.
  EXPECT_EQ(dynamic_cast<CTaskSettingsCallProgram_Model_B*>(a.settings.get()), nullptr);
  EXPECT_EQ(a.settings->SectionName(), "CallProgram_Model_A");
}

// The parameter is the text of the section, once empty and once with keys that must have no
// effect.
class SetModelTest : public ProductionSettingsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SetModelTest, ReadsNoKeyAndMakesABareRecord) {
  Load("SetModel", GetParam());
  CTaskSettingsSetModel s;
  // The record is created by the read, so Parameters() is null before it and callers must read
  // first.
  EXPECT_EQ(s.Parameters(), nullptr);
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  ASSERT_NE(s.Parameters(), nullptr);
  EXPECT_EQ(s.Parameters()->OutputFolder, "");
  // Stays 0 even for the case that sets Value = 5.
  EXPECT_EQ(s.Parameters()->Value, 0);
  EXPECT_FALSE(s.Parameters()->SaveScans);
  // The clone is a separate object owned by the caller, independent of the record that the
  // settings keep.
  const std::unique_ptr<TaskParamRecord> copy = s.CloneParameters();
  EXPECT_NE(copy.get(), s.Parameters());
  EXPECT_EQ(log.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SetModelTest,
                         ::testing::Values("", "Model = X\r\nValue = 5\r\nOutputFolder = /tmp\r\n"));

TEST_F(ProductionSettingsTest, TaskKeysMakeTheirClasses) {
  // The object made by the factory lives until the end of the full expression, so the pointer may
  // be compared with null here but not kept.
  EXPECT_NE(dynamic_cast<CTaskSettingsSelectCPCScanners*>(CreateSettingsForTaskKey("TaskSelectCPCScanners").settings.get()),
            nullptr);
  EXPECT_NE(dynamic_cast<CTaskSettingsSetModel*>(CreateSettingsForTaskKey("TaskSetModel").settings.get()), nullptr);
}

}  // namespace
}  // namespace qln::worker
