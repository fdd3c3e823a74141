// The settings of the checks in which an operator looks, listens or confirms:
// the visual check, the sound check, the USB 3 check and the confirmation of
// a list of statements. Each task runs its item of the check plug-in and
// hands it a copy of the record, which the item reads by layout. No value is
// refused: a missing, empty or non-numeric one keeps the value after creation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

class CTaskBase;

namespace qln::worker {

struct CheckVisuallyParamRecord : TaskParamRecord {
  // First position of the dialog's black point slider.
  int32_t BlackPoint = 180;
  // Shown by the dialog when it opens.
  std::string StartText;
  // Not read from the program: the launcher fills them in the task's copy
  // (the sheet's reference colours, and two tasks the item's dialog may run,
  // which the launcher owns).
  std::vector<double> WhiteReference;
  std::vector<double> BlackReference;
  CTaskBase* ReadBarCodeTask = nullptr;
  CTaskBase* CalibrateBasicTask = nullptr;
};

struct CheckSoundParamRecord : TaskParamRecord {
  // First state of the continuous-scanning box; while set the check repeats its scan.
  bool ContScanning = false;
};

struct CheckUSB3ParamRecord : TaskParamRecord {
  // The check starts when its dialog opens and closes it when done.
  bool AutoRun = false;
  // 4 MiB blocks to transfer; 0 transfers nothing.
  int32_t Times4Mb = 10;
  // A transfer error is kept without asking the operator.
  bool AlwaysUseError = true;
};

struct UserConfirmParamRecord : TaskParamRecord {
  static constexpr int kMaxTexts = 10;
  // The texts from "Text1" up to the first empty one.
  int32_t TextCount = 0;
  std::array<std::string, kMaxTexts> Texts;
};

class CTaskSettingsCheckVisually : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckVisually();
  ~CTaskSettingsCheckVisually() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  // Null until the settings are read.
  const CheckVisuallyParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<CheckVisuallyParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<CheckVisuallyParamRecord> m_record;
};

class CTaskSettingsCheckSound : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckSound();
  ~CTaskSettingsCheckSound() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  const CheckSoundParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<CheckSoundParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<CheckSoundParamRecord> m_record;
};

class CTaskSettingsCheckUSB3 : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckUSB3();
  ~CTaskSettingsCheckUSB3() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  const CheckUSB3ParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<CheckUSB3ParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<CheckUSB3ParamRecord> m_record;
};

// Texts after the first missing or empty one are not read, nor beyond "Text10".
class CTaskSettingsCheckUserConfirm : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckUserConfirm();
  ~CTaskSettingsCheckUserConfirm() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  const UserConfirmParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<UserConfirmParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<UserConfirmParamRecord> m_record;
};

}  // namespace qln::worker
