// The settings of the tasks that need a person at the scanner (QR code check,
// LED, key and sensor tests, cleaning) and of the finalize task.
#pragma once

#include <memory>
#include <string>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

// The reader of a task whose section holds only the common keys.
QlnResult ReadNoOwnKeys(const CIni& ini);

class CTaskSettingsCheck_QR_Code : public CTaskSettingsBase {
 public:
  CTaskSettingsCheck_QR_Code();
  ~CTaskSettingsCheck_QR_Code() override;

  // 1089 for an address shorter than 5 characters; no record is made then.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  std::unique_ptr<QrCodeParamRecord> CloneParameters() const;
  const QrCodeParamRecord* Parameters() const { return m_record.get(); }

  std::string URL;

 private:
  std::unique_ptr<QrCodeParamRecord> m_record;
};

class CTaskSettingsCheckLED : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckLED();
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // True: the operator presses the scanner's buttons in the plug-in item;
  // false: the task switches the LEDs and asks the operator.
  bool RequireButtonPress = false;
};

class CTaskSettingsCheckKey : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckKey();
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

class CTaskSettingsCheckSensor : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckSensor();
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

class CTaskSettingsCleanScanner : public CTaskSettingsBase {
 public:
  CTaskSettingsCleanScanner();
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

class CTaskSettingsFinalizeFidello : public CTaskSettingsBase {
 public:
  CTaskSettingsFinalizeFidello();

  // Never fails.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  bool ResetStatistics = false;
  bool ClearParameterBlock = false;
  bool CheckStatistics = false;
  bool ClearSerialNumber = false;
  // Handed to the finalize task, which does not act on it.
  std::string MessageAfter_OnDialog;
};

}  // namespace qln::worker
