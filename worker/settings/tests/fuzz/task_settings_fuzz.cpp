// Fuzz target of the settings factory: any bytes as a program file, its task
// list built into settings objects with every settings class registered, each
// read from its section. Whatever the result, the list and the numbers stay
// in step, the initialize-scanner settings head the list, and at most one
// object keeps the flash store.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "fuzz_scratch.h"
#include "settings/TaskSettingsCollection.h"
#include "settings/TaskSettingsScannerSetup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log_InitDisable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = plat::testing::FuzzScratch::File("program.ini");
  plat::testing::FuzzScratch::WriteFile(path, data, size);
  qln::worker::CTaskSettingsCollection collection;
  std::vector<int32_t> numbers;
  const QlnResult result = collection.CreateTaskSettings(path, "Tasks", numbers);
  if (collection.Size() != numbers.size() || numbers.empty() || numbers[0] != 1) __builtin_trap();
  if (dynamic_cast<qln::worker::CTaskSettingsInitializeScanner*>(collection.At(0)) == nullptr) __builtin_trap();
  if (result == 0) {
    int kept = 0;
    for (std::size_t i = 0; i < collection.Size(); ++i) {
      kept += collection.At(i)->StoreToFlash ? 1 : 0;
      (void)collection.At(i)->GetEstimatedTime();
    }
    if (kept > 1) __builtin_trap();
  }
  return 0;
}
