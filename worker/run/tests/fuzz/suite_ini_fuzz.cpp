// Fuzz target of the suite ini (Fidello.ini) of a scanner model, which the
// members of the station's group may write: any bytes as the model folder's
// file, found as the visual check finds it, and read by every reader that
// takes it: the bar code and basic calibration settings the visual check's
// item gets, the calibration sheet's description and the expected heights of
// the sheets. Nothing may read out of bounds or overflow, and a height read
// is always a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "fuzz_scratch.h"
#include "run/CalibrateBasicLaunchers.h"
#include "settings/TaskSettingsBarCode.h"
#include "settings/TaskSettingsCalibrateBasic.h"
#include "task/SheetInfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log_InitDisable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Family 3's model folder.
  static const std::string folder = plat::testing::FuzzScratch::File("program/");
  static const bool made = [] {
    std::error_code error;
    std::filesystem::create_directories(folder + "Cvr36", error);
    plat::testing::FuzzScratch::WriteFile(folder + "Fidello.ini", nullptr, 0);
    return !error;
  }();
  if (!made) __builtin_trap();
  plat::testing::FuzzScratch::WriteFile(folder + "Cvr36/Fidello.ini", data, size);
  const std::string path = qln::worker::ModelSuiteIniPath(folder, 3);
  if (path != folder + "Cvr36/Fidello.ini") __builtin_trap();

  qln::worker::CTaskSettingsReadBarCode barCode;
  qln::worker::CTaskSettingsCalibrateBasic calibrate;
  const QlnResult read = qln::worker::ReadSuiteIniSettings(path, barCode, calibrate);
  (void)read;
  (void)barCode.GetEstimatedTime();
  (void)calibrate.GetEstimatedTime();

  CSheetInfo sheet;
  sheet.ReadFromIni(path, "SheetCalibration");
  double white[3] = {};
  sheet.GetWhiteRefRgb(white);

  // The expected heights are kept by sheet bar code in a file of the same kind.
  CIni heights;
  heights.Load(path);
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
    const size_t end = text.find(']', at);
    if (end == std::string::npos) break;
    const double height = heights.GetDouble(text.substr(at + 1, end - at - 1), "ExpectedHeight", 0.0);
    if (std::isnan(height)) __builtin_trap();
  }
  return 0;
}
