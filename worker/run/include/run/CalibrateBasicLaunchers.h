// The launchers of the basic calibration task (number 4) and of the visual
// check (number 80), which hands a bar code task and a basic calibration
// task to its item.
#pragma once

#include <cstdint>
#include <string>

#include "errors/QlnResult.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;
class CTaskSettingsReadBarCode;
class CTaskSettingsCalibrateBasic;

inline constexpr int32_t kTaskCalibrateBasic = 4;
inline constexpr int32_t kTaskCheckVisually = 80;

void LaunchCalibrateBasic(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCheckVisually(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

// The suite ini of the scanner's model: <program folder><family code>/Fidello.ini,
// or <program folder>Fidello.ini when that file does not exist.
std::string ModelSuiteIniPath(const std::string& programFolder, uint32_t family);

// The bar code and basic calibration settings the visual check's item gets,
// read from the suite ini at `path` as a program's task sections are read:
// 0, or the first refusal (the bar code settings are read first).
QlnResult ReadSuiteIniSettings(const std::string& path, CTaskSettingsReadBarCode& barCode,
                               CTaskSettingsCalibrateBasic& calibrate);

}  // namespace qln::worker
