// The maker of the wizard's complete step control.
#include "lensguide/LensguideTest.h"

namespace lensguide {

// The navigation and the step pages complete the control; until both are
// built into the plug-in there is no control to make, and Run refuses.
CCameraAdjustmentWizard_Dialog::ControlMaker DefaultControleMaker() { return {}; }

}  // namespace lensguide
