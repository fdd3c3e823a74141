// The launchers of the calibration sheet's bar code task (number 2, also run
// by the manual recovery) and of the colour matrices task (number 21).
#pragma once

#include <string>

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

void LaunchReadBarCode(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchSetColorMatrices(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
