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
