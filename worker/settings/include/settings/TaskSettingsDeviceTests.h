// The settings of the tasks that test single devices and interfaces of the
// scanner: Ethernet loopback, sensor temperature, fan, power cycling, the
// scanner's self-test and the open/close mechanism.
#pragma once

#include <cstdint>
#include <string>

#include "settings/TaskSettingsBase.h"

namespace qln::worker {

// The reader of the tasks that have no keys of their own and never need a
// sheet: the sheet kind is none whatever the section's "Sheet" said.
QlnResult ReadWithoutSheet(CTaskSettingsBase& settings);

class CTaskSettingsEthernetLoopbackTest : public CTaskSettingsBase {
 public:
  CTaskSettingsEthernetLoopbackTest();
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

class CTaskSettingsFanSpeedTest : public CTaskSettingsBase {
 public:
  CTaskSettingsFanSpeedTest();
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

class CTaskSettingsCheckActualSensorTemperature : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckActualSensorTemperature();

  // 1075 for a missing or negative minimum (the maximum is then not read),
  // 1076 for the maximum. The two are not compared.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Whole degrees; the task passes when min <= measured <= max.
  int32_t LimitTemperature_Min = -1;
  int32_t LimitTemperature_Max = -1;
};

class CTaskSettingsPowerCycling : public CTaskSettingsBase {
 public:
  CTaskSettingsPowerCycling();

  // Never fails.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  int32_t CyclesWanted = 0;
  int32_t RuntimeWanted = 0;
  int32_t MinSecondsSleepAfterPowerOn = 2;
  int32_t MinSecondsSleepAfterPowerOff = 2;
  int32_t MaxNrRetriesWhenError = 5;
};

class CTaskSettingsCheckScannerSelfTest : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckScannerSelfTest();

  // 941 for -1 (also a missing key); other negative limits are accepted.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  int32_t LimitLightTest = -1;
};

// The plain open/close test and its ATAC form share the fields and the reader.
class CTaskSettingsOpenCloseTest : public CTaskSettingsBase {
 public:
  CTaskSettingsOpenCloseTest();
  explicit CTaskSettingsOpenCloseTest(const std::string& section);

  // 960 for -1 cycles (also a missing key or one that is no number).
  QlnResult ReadTaskSettings(const CIni& ini) override;

  int32_t Cycles = 0;
  // Handed unchanged to the open/close item.
  bool UI = false;
  bool Beep = false;
};

class CTaskSettingsOpenCloseATAC : public CTaskSettingsOpenCloseTest {
 public:
  CTaskSettingsOpenCloseATAC();
};

}  // namespace qln::worker
