// Fuzz target of the plug-in side of the task settings: any bytes as a
// calibration program, read into the A2 light path settings as a plug-in
// reads its section. A read that succeeds has every limit read and an error
// flow with exactly one action.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "fuzz_scratch.h"
#include "platform/notify.h"
#include "settings/TaskSettingsA2Adjustment.h"

namespace {
void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log_InitDisable();
  plat::SetNotifyHandler(&Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = plat::testing::FuzzScratch::File("program.ini");
  plat::testing::FuzzScratch::WriteFile(path, data, size);
  CIni ini;
  ini.Load(path);
  qln::worker::CTaskSettingsA2LightPathAdjustment settings;
  const QlnResult result = settings.ReadSettings(ini, nullptr);
  if (result == 0) {
    if (!settings.ErrorFlow.IsAction(1) && !settings.ErrorFlow.IsAction(2)) __builtin_trap();
    for (const char* key : {"Scanline_Tilt_Limit", "KPlateRangePixels", "SWU_Centering_Limit"})
      if (ini.GetString("A2LightPathAdjustment", key, "").empty()) __builtin_trap();
    (void)settings.GetEstimatedTime();
  }
  return 0;
}
