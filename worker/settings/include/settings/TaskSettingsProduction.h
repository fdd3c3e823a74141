// The settings of the production-flow tasks: the selection of scanners for
// the CPC check, the two tasks that change a scanner's model and call a
// further program, and the set-model item of the check plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"
#include "settings/TaskSettingsModels.h"

namespace qln::worker {

class CTaskSettingsSelectCPCScanners : public CTaskSettingsBase {
 public:
  CTaskSettingsSelectCPCScanners();

  // 1084 for a missing, empty or non-numeric frequency.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // 0 or less: no selection check.
  int32_t Frequency = 10;
};

class CTaskSettingsSetModel : public CTaskSettingsBase {
 public:
  CTaskSettingsSetModel();
  ~CTaskSettingsSetModel() override;

  // Reads no key and never fails; makes the record.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // A record of the task's own; a fresh record before the settings are read.
  std::unique_ptr<TaskParamRecord> CloneParameters() const;
  // Null until the settings are read.
  const TaskParamRecord* Parameters() const { return m_record.get(); }

 private:
  std::unique_ptr<TaskParamRecord> m_record;
};

}  // namespace qln::worker
