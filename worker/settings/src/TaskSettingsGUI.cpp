/*
 * Fills ProgramFile, TaskName and Version from the INI: its path, a name defaulting to the
 * section's and a version defaulting to 1; nothing is refused.
 */
#include "settings/TaskSettingsGUI.h"

#include "environment/Ini.h"

namespace qln::worker {

CTaskSettingsGUI::CTaskSettingsGUI(const std::string& section) : CTaskSettingsBase(section) {}

CTaskSettingsGUI::~CTaskSettingsGUI() = default;

QlnResult CTaskSettingsGUI::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  ProgramFile = ini.Path();
  TaskName = ini.GetString(section, "TaskName", section);
  Version = ini.GetInt(section, "Version", 1);
  return 0;
}

}  // namespace qln::worker
