// Settings classes of tasks whose own keys this build does not read yet. Each
// reads the common keys of its section, so every program file loads and its
// common keys are checked; the task's own keys keep their defaults, and the
// read says so in the log. A class that gets its own reader replaces its line
// here with its own header.
#pragma once

#include <string>

#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsStandIn : public CTaskSettingsBase {
 public:
  explicit CTaskSettingsStandIn(const std::string& section) : CTaskSettingsBase(section) {}
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

}  // namespace qln::worker
