// The maker of the wizard's complete step control.
#include <memory>

#include "lensguide/AdjustmentControle.h"
#include "lensguide/LensguideTest.h"

namespace lensguide {

CCameraAdjustmentWizard_Dialog::ControlMaker DefaultControleMaker()
{
    return [](QWidget* parent) -> std::unique_ptr<CCameraAdjustmentStepMachine> {
        return std::make_unique<CCameraAdjustmentControle>(parent);
    };
}

}  // namespace lensguide
