// The plug-in's one test item, "27. Camera Adjustment Wizard": it takes over
// the host's open scanner, builds the objects the guided camera adjustment
// works on (the measuring worker, the adjustment data and the continuous
// scan), shows the wait window, runs the wizard dialog modally, waits until
// the worker's thread has ended and brings the scanner back to rest (scan
// stopped, buffer 58 cleared, paper refed). Run returns 0 in every case: the
// wizard reports its findings on its pages and in its log.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "lensguide/WizardDialog.h"
#include "plugins/BaseTestItem.h"

namespace lensguide {

// The title's parts (strings 6200 and 6203) joined by one blank.
std::string LensguideTestTitle();

// The wizard's complete step control. Tests set another maker (empty: the
// complete control again).
CCameraAdjustmentWizard_Dialog::ControlMaker DefaultControleMaker();
void SetControleMakerForTesting(CCameraAdjustmentWizard_Dialog::ControlMaker maker);

class CLensguide_Test : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    // RunDirect is the base's: kNoRunDirect, so hosts call Run.
};

}  // namespace lensguide
