// Fuzz target of the plug-in side of the task settings: any bytes as a
// calibration program, read into the A2 light path settings as a plug-in
// reads its section. A read that succeeds has every limit read and an error
// flow with exactly one action. The same bytes go through the wavelength
// reader, whose bins text is the plug-in's outside input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "fuzz_scratch.h"
#include "platform/notify.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "settings/TaskSettingsScannerExercise.h"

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
  // The wavelength bins ("%f,%f , %f,%f , %f,%f"): every bin kept has six
  // positive limits and the name of its key's number.
  qln::worker::CTaskSettingsMeasureWavelength wavelength;
  if (wavelength.ReadTaskSettings(ini) != 0) __builtin_trap();
  for (const qln::worker::WavelengthBin& bin : wavelength.Parameters()->Bins) {
    for (float limit : {bin.LowPeak1, bin.LowPeak2, bin.LowPeak3, bin.HighPeak1, bin.HighPeak2, bin.HighPeak3})
      if (!(limit > 0.0f)) __builtin_trap();
    if (bin.Name.rfind("BIN ", 0) != 0) __builtin_trap();
  }
  return 0;
}
