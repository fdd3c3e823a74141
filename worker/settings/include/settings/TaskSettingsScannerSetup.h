// The settings of the first task of every program (preparing the scanner), of
// the A2 CIS position adjustment run in a plug-in, and of the temperature
// sensor test. None of them requires a key: every key has a default.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsA2CISPositionAdjustment : public CTaskSettingsBase {
 public:
  CTaskSettingsA2CISPositionAdjustment();
  ~CTaskSettingsA2CISPositionAdjustment() override;

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // A record of the task's own: the plug-in item may change it while the
  // settings keep theirs. Before the settings are read it is a fresh record.
  std::unique_ptr<A2CISPositionParamRecord> CloneParameters() const;

  // Null until the settings are read.
  const A2CISPositionParamRecord* Parameters() const { return m_record.get(); }

 private:
  std::unique_ptr<A2CISPositionParamRecord> m_record;
};

class CTaskSettingsTempSensor : public CTaskSettingsBase {
 public:
  static constexpr int kBandCount = 13;
  // The band keys in field order (bands of degrees Celsius).
  static const char* const kBandKeys[kBandCount];

  CTaskSettingsTempSensor();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // The band flags in field order: a set flag means the test must see that
  // band reached.
  void GetRequiredAreas(std::span<bool, kBandCount> areas) const;
  // Only a threshold of 0 to 100 degrees is checked; the default -1 is not.
  bool ChecksThreshold() const { return TempThreshold >= 0 && TempThreshold <= 100; }

  bool RequiredArea[kBandCount] = {};
  int32_t TempThreshold = -1;
};

class CTaskSettingsInitializeScanner : public CTaskSettingsBase {
 public:
  CTaskSettingsInitializeScanner();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  bool IsGenericBoard = false;
  // Off until read: the key's default (on) applies only to a program that is read.
  bool DoBackupRestore = false;
  bool DoColdReboot = false;
  bool ClearParameterBlock = false;
  bool ClearErrors = false;
  bool SkipSerialNumber = false;
  // 0 or less: the revision is not set.
  int32_t HardwareRevision = 0;
  // Short model codes the task accepts; empty accepts every model.
  std::vector<std::string> AllowedModels;
  // "?" matches any character; empty: the serial number is not checked.
  std::string CheckSerialNumber;
};

}  // namespace qln::worker
