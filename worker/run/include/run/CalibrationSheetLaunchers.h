// The launchers of the calibration sheet's bar code task (number 2, also run
// by the manual recovery) and of the colour matrices task (number 21).
#pragma once

#include <string>

class CSheetInfo;

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

void LaunchReadBarCode(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchSetColorMatrices(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

// The height of the sheet layout that an accuracy item with
// ReadExpectedHeightFromSheetLayout takes for the run's expected height: the
// distance between the outer edges of the sheet's two horizontal lines, its
// HorizontalLines area's height (0 when the sheet describes none). The bar
// code launcher and the accuracy launcher both take it from here.
double SheetLayoutHeight(const CSheetInfo& sheet);

}  // namespace qln::worker
