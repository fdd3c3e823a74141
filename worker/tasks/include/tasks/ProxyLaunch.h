// The common steps of the proxy tasks' launchers: the settings item of the
// entry (of the launcher's settings class), the sheet override, the run's
// preparation, the copy of the entry's values and the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "run/FidelloWorker.h"
#include "settings/SheetKind.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

// `noSheet` sets the entry's sheet kind to none before the preparation;
// `copy(task, settings)` hands the task the entry's values after it.
template <class Task, class Settings, class Copy>
void LaunchProxy(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item, const char* ownName,
                 int32_t recordedNumber, bool noSheet, Copy copy) {
  CTaskSettingsBase* entry = item != nullptr ? item : run.CurrentItem();
  auto* settings = dynamic_cast<Settings*>(entry);
  if (settings == nullptr) {
    Log_Msg_Txt("LaunchProxy: the entry holds no settings of the task", ownName);
    return;
  }
  if (noSheet)
    settings->Sheet = kSheetNone;
  Task task(&run.m_scanner);
  if (!run.PrepareTask(task, *settings, name.empty() ? std::string(ownName) : name, -1))
    return;
  copy(task, *settings);
  run.RunTask(task, recordedNumber);
}

// Copies a text into a record's fixed field, cut to leave room for the
// terminating zero.
template <std::size_t N>
void CopyCutText(char (&field)[N], const std::string& text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace qln::worker
