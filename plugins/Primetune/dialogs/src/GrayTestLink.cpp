// The gray test the dialogs run after a calibration and the report the 593
// dialog offers to write.
#include "primetune/GrayTestThread.h"
#include "primetune/dialogs/PCAidedBasicCalibrationDialogs.h"

namespace primetune {

CalibrationDialogSteps DefaultDialogSteps()
{
    CalibrationDialogSteps steps;
    steps.readProfiles = [](CPCAidedBasicCalibration& c) { return c.ReadProfilesFromScanner(); };
    steps.grayTest = [](ScannerThreadParameter* p) { return GrayTestThread(p); };
    steps.writeGrayTestReport = [](CGrayTest& test, const std::string& path) {
        test.WriteGrayTestReport(path.c_str());
    };
    return steps;
}

}  // namespace primetune
