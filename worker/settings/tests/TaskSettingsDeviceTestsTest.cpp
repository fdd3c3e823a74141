/*
 * Checks how the settings classes for the device tests read their limits and counts from a program
 * file, and which result code a refused value gives. The parameterised suites put a section header
 * in front of the keys of a case, load the text, read it into a fresh object and compare both the
 * code and the values left in that object. Those leftovers matter, because they show how far the
 * reader got before it stopped. The last tests deal with fallback values, negative counts and the
 * sheet setting.
 */
#include "settings/TaskSettingsDeviceTests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "WorkerTestSupport.h"

namespace qln::worker {
namespace {

using testing::WriteText;

// Brings Load and ini to the tests below through the protected base. The suites with parameters
// derive from this class and add WithParamInterface, so they share the same file handling.
class DeviceSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

struct TemperatureCase {
  const char* keys;
  QlnResult result;
  int32_t min, max;
};

class SensorTemperatureTest : public DeviceSettingsTest, public ::testing::WithParamInterface<TemperatureCase> {};

// The minimum is read first and gives 1075 when refused, the maximum second with 1076. A refused
// limit leaves its member at -1, and a refused minimum also leaves the maximum unread: with -3 and
// 40 in the file both members stay at -1. The two limits are not compared with each other, so 50
// and 20 are accepted. 99999999999 does not fit into 32 bits and is refused like a missing key.
TEST_P(SensorTemperatureTest, BothLimitsMustBeZeroOrMore) {
  Load(std::string("[CheckActualSensorTemperature]\r\n") + GetParam().keys);
  CTaskSettingsCheckActualSensorTemperature s;
  EXPECT_EQ(s.ReadTaskSettings(ini), GetParam().result);
  EXPECT_EQ(s.LimitTemperature_Min, GetParam().min);
  EXPECT_EQ(s.LimitTemperature_Max, GetParam().max);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SensorTemperatureTest,
    ::testing::Values(TemperatureCase{"LimitTemperature_Max = 40\r\n", ToQlnResult(1075), -1, -1},
                      TemperatureCase{"LimitTemperature_Min = -3\r\nLimitTemperature_Max = 40\r\n", ToQlnResult(1075), -1, -1},
                      TemperatureCase{"LimitTemperature_Min = 0\r\n", ToQlnResult(1076), 0, -1},
                      TemperatureCase{"LimitTemperature_Min = 10\r\nLimitTemperature_Max = x\r\n", ToQlnResult(1076), 10, -1},
                      TemperatureCase{"LimitTemperature_Min = 50\r\nLimitTemperature_Max = 20\r\n", 0, 50, 20},
                      TemperatureCase{"LimitTemperature_Min = 99999999999\r\nLimitTemperature_Max = 20\r\n",
                                      ToQlnResult(1075), -1, -1}));

struct SelfTestCase {
  const char* keys;
  QlnResult result;
};

class SelfTestLimitTest : public DeviceSettingsTest, public ::testing::WithParamInterface<SelfTestCase> {};

// A missing key and a written -1 end alike, with 941. Other numbers pass, as the cases with -2 and
// 0 show.
TEST_P(SelfTestLimitTest, OnlyMinusOneIsRefused) {
  Load(std::string("[CheckSelfTest]\r\n") + GetParam().keys);
  CTaskSettingsCheckScannerSelfTest s;
  // The section is called CheckSelfTest although the class name also has Scanner in it, so a
  // program must use the shorter name.
  EXPECT_EQ(s.SectionName(), "CheckSelfTest");
  EXPECT_EQ(s.ReadTaskSettings(ini), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfTestLimitTest,
                         ::testing::Values(SelfTestCase{"LimitLightTest = -2\r\n", 0}, SelfTestCase{"LimitLightTest = 0\r\n", 0},
                                           SelfTestCase{"LimitLightTest = -1\r\n", ToQlnResult(941)},
                                           SelfTestCase{"", ToQlnResult(941)}));

struct OpenCloseCase {
  const char* keys;
  QlnResult result;
  // The value left in the object, also after a refusal: -5 is stored and then refused, while abc
  // leaves 0.
  int32_t cycles;
  bool ui, beep;
};

class OpenCloseCyclesTest : public DeviceSettingsTest, public ::testing::WithParamInterface<OpenCloseCase> {};

TEST_P(OpenCloseCyclesTest, BothFormsShareTheReader) {
  const OpenCloseCase& p = GetParam();
  // Both sections get the same keys, so the two classes must give the same outcome although each
  // reads its own section.
  Load(std::string("[OpenCloseTest]\r\n") + p.keys + "[OpenCloseATAC]\r\n" + p.keys);
  CTaskSettingsOpenCloseTest plain;
  CTaskSettingsOpenCloseATAC atac;
  EXPECT_EQ(atac.SectionName(), "OpenCloseATAC");
  // The cast gives both list entries the same pointer type; a braced list with two different types
  // would not compile in this loop.
  for (CTaskSettingsOpenCloseTest* s : {&plain, static_cast<CTaskSettingsOpenCloseTest*>(&atac)}) {
    EXPECT_EQ(s->ReadTaskSettings(ini), p.result) << s->SectionName();
    // Zero cycles is valid when written, yet a missing key also leaves 0 and gives 960. The result
    // code is therefore what tells the two apart, not the member.
    EXPECT_EQ(s->Cycles, p.cycles);
    // UI is filled in even when Cycles is refused: the case with Cycles = abc and UI = 1 expects
    // 960 and true.
    EXPECT_EQ(s->UI, p.ui);
    EXPECT_EQ(s->Beep, p.beep);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenCloseCyclesTest,
                         ::testing::Values(OpenCloseCase{"Cycles = abc\r\nUI = 1\r\n", ToQlnResult(960), 0, true, false},
                                           OpenCloseCase{"Cycles = 0\r\nBeep = 1\r\n", 0, 0, false, true},
                                           OpenCloseCase{"Cycles = 25\r\n", 0, 25, false, false},
                                           OpenCloseCase{"", ToQlnResult(960), 0, false, false},
                                           OpenCloseCase{"Cycles = -5\r\n", ToQlnResult(960), -5, false, false}));

TEST_F(DeviceSettingsTest, PowerCyclingWithoutKeys) {
  Load("[PowerCycling]\r\n");
  CTaskSettingsPowerCycling s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(s.CyclesWanted, 0);
  EXPECT_EQ(s.RuntimeWanted, 0);
  EXPECT_EQ(s.MinSecondsSleepAfterPowerOn, 2);
  EXPECT_EQ(s.MinSecondsSleepAfterPowerOff, 2);
  EXPECT_EQ(s.MaxNrRetriesWhenError, 5);
  // The second program goes into the same object, so the new values must replace the fallback
  // values 0 and 5 from the first read.
  Load("[PowerCycling]\r\nCyclesWanted = 100\r\nMaxNrRetriesWhenError = 3\r\n");
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(s.CyclesWanted, 100);
  EXPECT_EQ(s.MaxNrRetriesWhenError, 3);
}

// Counts and seconds below none are refused when the program is read.
TEST_F(DeviceSettingsTest, PowerCyclingNegativeCountsAreRefused) {
  // One negative key per pass, with a fresh object, so each of the five has to be refused by
  // itself. They share code 1084, and the streamed key text shows which one failed.
  for (const char* keys : {"CyclesWanted = -1\r\n", "RuntimeWanted = -60\r\n", "MinSecondsSleepAfterPowerOn = -2\r\n",
                           "MinSecondsSleepAfterPowerOff = -2\r\n", "MaxNrRetriesWhenError = -3\r\n"}) {
    Load(std::string("[PowerCycling]\r\n") + keys);
    CTaskSettingsPowerCycling s;
    EXPECT_EQ(s.ReadTaskSettings(ini), ToQlnResult(1084)) << keys;
  }
}

TEST_F(DeviceSettingsTest, LoopbackAndFanTestsNeverAskForASheet) {
  // Both sections ask for the Calibration sheet on purpose. The test would prove little without
  // these keys, since it must show that the two classes end with kSheetNone all the same.
  Load("[Setup]\r\nErrorFlow = Stop\r\n[EthernetLoopbackTest]\r\nSheet = Calibration\r\n[FanSpeedTest]\r\nSheet = Calibration\r\n");
  std::unique_ptr<CTaskSettingsBase> both[] = {std::make_unique<CTaskSettingsEthernetLoopbackTest>(),
                                               std::make_unique<CTaskSettingsFanSpeedTest>()};
  for (auto& s : both) {
    ASSERT_EQ(s->ReadSettings(ini, nullptr), 0u) << s->SectionName();
    EXPECT_EQ(s->Sheet, kSheetNone) << s->SectionName();
  }
}

}  // namespace
}  // namespace qln::worker
