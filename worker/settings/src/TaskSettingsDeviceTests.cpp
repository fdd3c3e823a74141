/*
 * Reads the INI settings of the device test items. The classes with keys hand their section and a
 * static table to ReadKeys, which fills members through the member pointers; a non-zero result
 * ends the read and goes back to the caller. Power cycling and open/close then hold the filled
 * members against ranges, so the keys have to be read first. The loopback and fan items take
 * nothing from the INI and just set the sheet kind.
 */
#include "settings/TaskSettingsDeviceTests.h"

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {
namespace {

using Temperature = CTaskSettingsCheckActualSensorTemperature;
// The default -1 fails NotNegative, so a missing limit is refused like a negative one; a limit of
// 0 passes.
const SettingsKey<Temperature> kTemperatureKeys[] = {
    {"LimitTemperature_Min", &Temperature::LimitTemperature_Min, -1, "", KeyCheck::NotNegative, 1075},
    {"LimitTemperature_Max", &Temperature::LimitTemperature_Max, -1, "", KeyCheck::NotNegative, 1076},
};

using PowerCycling = CTaskSettingsPowerCycling;
// No row has a check: a missing key just takes its default, e.g. 5 retries. Negative values are
// left to the range check after the read.
const SettingsKey<PowerCycling> kPowerCyclingKeys[] = {
    {"CyclesWanted", &PowerCycling::CyclesWanted, 0},
    {"RuntimeWanted", &PowerCycling::RuntimeWanted, 0},
    {"MinSecondsSleepAfterPowerOn", &PowerCycling::MinSecondsSleepAfterPowerOn, 2},
    {"MinSecondsSleepAfterPowerOff", &PowerCycling::MinSecondsSleepAfterPowerOff, 2},
    {"MaxNrRetriesWhenError", &PowerCycling::MaxNrRetriesWhenError, 5},
};

using SelfTest = CTaskSettingsCheckScannerSelfTest;
// Just -1, the default of a missing key, is refused with 941.
const SettingsKey<SelfTest> kSelfTestKeys[] = {
    {"LimitLightTest", &SelfTest::LimitLightTest, -1, "", KeyCheck::NotMinusOne, 941},
};

using OpenClose = CTaskSettingsOpenCloseTest;
const SettingsKey<OpenClose> kOpenCloseKeys[] = {
    {"UI", &OpenClose::UI, 0},
    {"Beep", &OpenClose::Beep, 0},
    {"Cycles", &OpenClose::Cycles, -1, "", KeyCheck::NotMinusOne, 960},
};

}  // namespace

// Shared body of the items without keys; it returns 0, so their reads report success whatever the
// INI holds.
QlnResult ReadWithoutSheet(CTaskSettingsBase& settings) {
  settings.Sheet = ParseSheetKind("None");
  return 0;
}

CTaskSettingsEthernetLoopbackTest::CTaskSettingsEthernetLoopbackTest() : CTaskSettingsBase("EthernetLoopbackTest") {}

QlnResult CTaskSettingsEthernetLoopbackTest::ReadTaskSettings(const CIni&) { return ReadWithoutSheet(*this); }

CTaskSettingsFanSpeedTest::CTaskSettingsFanSpeedTest() : CTaskSettingsBase("FanSpeedTest") {}

QlnResult CTaskSettingsFanSpeedTest::ReadTaskSettings(const CIni&) { return ReadWithoutSheet(*this); }

CTaskSettingsCheckActualSensorTemperature::CTaskSettingsCheckActualSensorTemperature()
    : CTaskSettingsBase("CheckActualSensorTemperature") {}

QlnResult CTaskSettingsCheckActualSensorTemperature::ReadTaskSettings(const CIni& ini) {
  return ReadKeys(ini, SectionName(), *this, kTemperatureKeys);
}

CTaskSettingsPowerCycling::CTaskSettingsPowerCycling() : CTaskSettingsBase("PowerCycling") {}

QlnResult CTaskSettingsPowerCycling::ReadTaskSettings(const CIni& ini) {
  if (const QlnResult result = ReadKeys(ini, SectionName(), *this, kPowerCyclingKeys); result != 0) return result;
  // Counts and seconds: fewer than none is no value the item can keep to.
  return CheckRanges(ini, SectionName(),
                     {{"CyclesWanted", static_cast<double>(CyclesWanted), 0, kMaxCount},
                      {"RuntimeWanted", static_cast<double>(RuntimeWanted), 0, kMaxCount},
                      {"MinSecondsSleepAfterPowerOn", static_cast<double>(MinSecondsSleepAfterPowerOn), 0, kMaxCount},
                      {"MinSecondsSleepAfterPowerOff", static_cast<double>(MinSecondsSleepAfterPowerOff), 0, kMaxCount},
                      {"MaxNrRetriesWhenError", static_cast<double>(MaxNrRetriesWhenError), 0, kMaxCount}});
}

CTaskSettingsCheckScannerSelfTest::CTaskSettingsCheckScannerSelfTest() : CTaskSettingsBase("CheckSelfTest") {}

QlnResult CTaskSettingsCheckScannerSelfTest::ReadTaskSettings(const CIni& ini) {
  return ReadKeys(ini, SectionName(), *this, kSelfTestKeys);
}

CTaskSettingsOpenCloseTest::CTaskSettingsOpenCloseTest() : CTaskSettingsBase("OpenCloseTest") {}

// Lets a derived item use the same keys and checks under another section name.
CTaskSettingsOpenCloseTest::CTaskSettingsOpenCloseTest(const std::string& section) : CTaskSettingsBase(section) {}

QlnResult CTaskSettingsOpenCloseTest::ReadTaskSettings(const CIni& ini) {
  // A missing Cycles stops here with 960. Cycles=-5 passes NotMinusOne and is refused by the range
  // check with the same number; Cycles=0 passes both.
  if (const QlnResult result = ReadKeys(ini, SectionName(), *this, kOpenCloseKeys); result != 0) return result;
  // -1 is a missing count (above); any other negative one is no count either.
  return CheckRanges(ini, SectionName(), {{"Cycles", static_cast<double>(Cycles), 0, kMaxCount}}, 960);
}

CTaskSettingsOpenCloseATAC::CTaskSettingsOpenCloseATAC() : CTaskSettingsOpenCloseTest("OpenCloseATAC") {}

}  // namespace qln::worker
