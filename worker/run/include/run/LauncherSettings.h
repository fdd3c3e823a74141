// The settings a launcher runs with: the item it was handed, else the run's
// current item, of the settings class its task number makes.
#pragma once

#include <cstdint>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"

namespace qln::worker {

// "FidelloWorker: Unknown task."
inline constexpr int kLauncherWrongSettings = 804;

// Null, with the run's error set, when the item holds other settings: the
// settings factory makes the class of every number, so anything else is a
// list that was not made by it.
template <class Settings>
Settings* LauncherSettings(CFidelloWorker& run, CTaskSettingsBase* given, int32_t number) {
  CTaskSettingsBase* item = given != nullptr ? given : run.CurrentItem();
  auto* settings = dynamic_cast<Settings*>(item);
  if (settings == nullptr) {
    Log_Msg_Int("DoTask: the item holds no settings of task number", number);
    run.m_pShared->SetError(ToQlnResult(kLauncherWrongSettings));
  }
  return settings;
}

}  // namespace qln::worker
