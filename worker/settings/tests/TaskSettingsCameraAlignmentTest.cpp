/*
 * Checks the settings of the camera alignment tasks, where some keys are required and a missing
 * one is an error. The alignment cases compare the result code, the two limits and the log, which
 * must name each key that could not be read. The oscilloscope cases have one required key among
 * optional ones. Both groups show that a failed read does not keep the remaining keys from being
 * read. The last test covers two tasks whose sections are empty.
 */
#include "settings/TaskSettingsCameraAlignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

// Appears in the log once for each key that could not be read, so counting it gives the number of
// failed keys.
constexpr const char* kReadError = "ERROR::ERROR_FIDELLOTASKSETTINGS_UNABLE_TO_READ_VALUE";

// The search goes on one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CameraAlignmentSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

// ---- camera alignment and its validation ----------------------------------------------

struct CameraCase {
  const char* name;
  // Selects the class under test, and with it the section that is read and the Calibrate and
  // Validate flags expected.
  bool validation;
  const char* program;
  QlnResult result;
  // Keys the log must name. Their number is checked as well, so an unexpected extra error fails
  // the case.
  std::vector<const char*> failedKeys;
  // Is -1 when the key was missing or unreadable; the same holds for the alignment limit.
  double stitch;
  double alignment;
};

void PrintTo(const CameraCase& c, std::ostream* out) { *out << c.name; }

class CameraAlignmentTest : public CameraAlignmentSettingsTest, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(CameraAlignmentTest, BothLimitsAreReadFromTheOwnSection) {
  const CameraCase& c = GetParam();
  Load(c.program);
  // Held through the base class, so the read below also shows that the validation class gets its
  // own section when called through a base pointer.
  std::unique_ptr<CTaskSettingsCameraAlignment> settings;
  if (c.validation) {
    settings = std::make_unique<CTaskSettingsCameraAlignmentValidation>();
  } else {
    settings = std::make_unique<CTaskSettingsCameraAlignment>();
  }
  // Not an ASSERT, because the limits and the log are also checked after a failed read.
  EXPECT_EQ(settings->ReadTaskSettings(ini), c.result);
  EXPECT_DOUBLE_EQ(settings->Limit1200DPI_Stitch, c.stitch);
  EXPECT_DOUBLE_EQ(settings->Limit1200DPI_Alignment, c.alignment);
  // The two flags are opposites: one class calibrates, the other only validates.
  EXPECT_EQ(settings->Calibrate, !c.validation);
  EXPECT_EQ(settings->Validate, c.validation);
  const std::string text = log.Text();
  EXPECT_EQ(Count(text, kReadError), static_cast<int>(c.failedKeys.size())) << text;
  for (const char* key : c.failedKeys) {
    // The line end is part of the search text, so a longer key that merely begins with this one
    // does not match.
    EXPECT_NE(text.find(std::string("Key = ") + key + "\r\n"), std::string::npos) << key << "\n" << text;
  }
}

// Result of a read that lacks a required number, whether the key is absent or its value is no
// number. Both tables below use it.
const QlnResult kReadFailed = ToQlnResult(1084);

// In BothMissingAreBothLogged the value x counts as unreadable, and the absent second key is
// logged too, so one run reports both. In the last case 2.5 stands in [CameraAlignment], yet the
// validation keeps -1 for it and fails.
INSTANTIATE_TEST_SUITE_P(
    Programs, CameraAlignmentTest,
    ::testing::Values(
        CameraCase{"Read", false, "[CameraAlignment]\r\n1200DPILimit_Stitch = 4\r\n1200DPILimit_Alignment = 2.5\r\n",
                   0, {}, 4.0, 2.5},
        CameraCase{"MissingStitchStillReadsAlignment", false, "[CameraAlignment]\r\n1200DPILimit_Alignment = 2.5\r\n",
                   kReadFailed, {"1200DPILimit_Stitch"}, -1.0, 2.5},
        CameraCase{"BothMissingAreBothLogged", false, "[CameraAlignment]\r\n1200DPILimit_Stitch = x\r\n", kReadFailed,
                   {"1200DPILimit_Stitch", "1200DPILimit_Alignment"}, -1.0, -1.0},
        CameraCase{"ValidationReadsItsOwnSection", true,
                   "[CameraAlignment]\r\n1200DPILimit_Stitch = 4\r\n1200DPILimit_Alignment = 2.5\r\n"
                   "[CameraAlignmentValidation]\r\n1200DPILimit_Stitch = 6\r\n1200DPILimit_Alignment = 3\r\n",
                   0, {}, 6.0, 3.0},
        CameraCase{"ValidationNeverFallsBackToTheCalibrationSection", true,
                   "[CameraAlignment]\r\n1200DPILimit_Stitch = 4\r\n1200DPILimit_Alignment = 2.5\r\n"
                   "[CameraAlignmentValidation]\r\n1200DPILimit_Stitch = 6\r\n",
                   kReadFailed, {"1200DPILimit_Alignment"}, 6.0, -1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The names are available on a new object, before any read.
TEST_F(CameraAlignmentSettingsTest, ValidationNamesItsSection) {
  EXPECT_EQ(CTaskSettingsCameraAlignment().SectionName(), "CameraAlignment");
  EXPECT_EQ(CTaskSettingsCameraAlignmentValidation().SectionName(), "CameraAlignmentValidation");
}

// ---- oscilloscope stitch and alignment ---------------------------------------------

struct OscilloscopeCase {
  const char* name;
  const char* keys;
  QlnResult result;
  // Keeps 5.0 when the required key fails, so this value alone does not tell whether the read
  // succeeded; the result code does.
  double offset;
  int32_t logLevel;
  int32_t retries;
  double vertical;
  // An integer and not a flag: the written 2 comes back as 2, and -1 means that the key was
  // absent.
  int32_t skip;
  int32_t skipIfOk;
};

void PrintTo(const OscilloscopeCase& c, std::ostream* out) { *out << c.name; }

class OscilloscopeTest : public CameraAlignmentSettingsTest, public ::testing::WithParamInterface<OscilloscopeCase> {};

// With WWWLimitOffset = abc the read returns 1084, yet LogLevel has its 3. NoOffset likewise keeps
// SkipCameraAlignment = 1.
TEST_P(OscilloscopeTest, OnlyTheOffsetIsRequired) {
  const OscilloscopeCase& c = GetParam();
  Load(std::string("[OscilloscopeStitchAndAlignment]\r\n") + c.keys);
  CTaskSettingsOscilloscopeStitchAndAlignment settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  EXPECT_DOUBLE_EQ(settings.WWWLimitOffset, c.offset);
  EXPECT_EQ(settings.AnalysisLogLevel, c.logLevel);
  EXPECT_EQ(settings.NumberOfRetriesOnError, c.retries);
  EXPECT_DOUBLE_EQ(settings.VerticalAlignmentLimit, c.vertical);
  EXPECT_EQ(settings.SkipCameraAlignment, c.skip);
  EXPECT_EQ(settings.SkipCameraAlignmentIfAlreadyOK, c.skipIfOk);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OscilloscopeTest,
    ::testing::Values(
        OscilloscopeCase{"OnlyOffset", "WWWLimitOffset = 2.5\r\n", 0, 2.5, -1, -1, -1.0, -1, -1},
        OscilloscopeCase{"AllKeys",
                         "LogLevel = 3\r\nNumberOfRetriesOnError = 2\r\nVerticalAlignmentLimit = 0.75\r\n"
                         "SkipCameraAlignment = 2\r\nSkipCameraAlignmentIfAlreadyOK = 0\r\nWWWLimitOffset = 1\r\n",
                         0, 1.0, 3, 2, 0.75, 2, 0},
        OscilloscopeCase{"OffsetOfLetters", "LogLevel = 3\r\nWWWLimitOffset = abc\r\n", kReadFailed, 5.0, 3, -1, -1.0,
                         -1, -1},
        OscilloscopeCase{"NoOffset", "SkipCameraAlignment = 1\r\n", kReadFailed, 5.0, -1, -1, -1.0, 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- plug-in tasks without keys of their own ------------------------------------------

TEST_F(CameraAlignmentSettingsTest, GuideSensorTasksReadEmptySections) {
  // Both sections are present but have no keys, which is enough for a result of 0.
  Load("[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\n[AdjustATAC]\r\n[OtacAdjustmentWizard]\r\n");
  CTaskSettingsAdjustATACSensor atac;
  CTaskSettingsOtacAdjustmentWizard otac;
  EXPECT_EQ(atac.SectionName(), "AdjustATAC");
  EXPECT_EQ(otac.SectionName(), "OtacAdjustmentWizard");
  EXPECT_EQ(atac.ReadSettings(ini, nullptr), 0u);
  EXPECT_EQ(otac.ReadSettings(ini, nullptr), 0u);
}

}  // namespace
}  // namespace qln::worker
