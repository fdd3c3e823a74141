// The task list of a program file as settings objects: one object per task to
// run, in run order, always headed by the initialize-scanner settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/QlnResult.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsCollection {
 public:
  CTaskSettingsCollection();
  virtual ~CTaskSettingsCollection();
  CTaskSettingsCollection(const CTaskSettingsCollection&) = delete;
  CTaskSettingsCollection& operator=(const CTaskSettingsCollection&) = delete;

  void Clear();

  // Builds the list from the task-list section of the program file and reads
  // every object's section; taskNumbers (emptied by the caller) gets the task
  // number of each object, in step with the list. The first failing read ends
  // the call with its result and leaves the later objects unread; an
  // unsupported task key cuts the list back to its first entry (error 883).
  QlnResult CreateTaskSettings(const std::string& programFile, const std::string& taskListSection,
                               std::vector<int32_t>& taskNumbers);

  std::size_t Size() const { return m_items.size(); }
  CTaskSettingsBase* At(std::size_t index) const { return m_items.at(index).get(); }

 private:
  std::vector<std::unique_ptr<CTaskSettingsBase>> m_items;
};

// One task key of a program's task list: its task number and a new settings
// object reading the key's section. Keys compare with case; null for a key
// that names no task.
struct TaskSettingsForKey {
  int32_t number = 0;
  std::unique_ptr<CTaskSettingsBase> settings;
};
TaskSettingsForKey CreateSettingsForTaskKey(std::string_view key);

// Every task key of the fixed table (the "TaskGUI..." keys, made from the key
// itself, are not listed), for checks over the whole table.
std::vector<std::string_view> KnownTaskKeys();

}  // namespace qln::worker
