// The launchers of the gray matching tasks (numbers 5, 14, 15 and 50), the
// colour calibration tasks (32, 43 and 98) and the ATAC calibration task (35).
#pragma once

#include <string>

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

void LaunchCalibrateGray(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCheckGray3Bars(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCheckGray7Bars(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCheckGray7BarsWithoutLiveMatching(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCalibrationColor(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchVerifyColor(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCalibrateOrSetColor(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCalibrateATAC(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
