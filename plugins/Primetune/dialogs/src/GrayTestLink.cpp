// The gray test the dialogs run after a calibration.
#include "primetune/dialogs/PCAidedBasicCalibrationDialogs.h"

namespace primetune {

CalibrationDialogSteps DefaultDialogSteps()
{
    CalibrationDialogSteps steps;
    steps.readProfiles = [](CPCAidedBasicCalibration& c) { return c.ReadProfilesFromScanner(); };
    // The gray test's entry and report writer are linked in by the gray test
    // library; without them the run reports the gray test as failed.
    return steps;
}

}  // namespace primetune
