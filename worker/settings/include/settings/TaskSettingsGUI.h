// The settings of a value-entry task list entry (`TaskGUI...`): the dialog's
// title, the task version to run and the program file, from which the task
// reads its value definitions itself.
#pragma once

#include <cstdint>
#include <string>

#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsGUI final : public CTaskSettingsBase {
 public:
  explicit CTaskSettingsGUI(const std::string& section);
  ~CTaskSettingsGUI() override;

  // TaskName (the common key, the section name when missing), the ini's
  // path and Version (default 1). No key makes the read fail.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  std::string ProgramFile;
  // 2 runs the second form of the task, any other value the first.
  int32_t Version = 1;
};

}  // namespace qln::worker
