// The two items of the Primetune plug-in: "16. View Light Profiles" (the
// PC-aided basic calibration dialog, or the direct variant for the scanners
// that take it) and "F35. Measure Calibration Sheet". Both attach the host's
// open scanner and show their dialog on the Qt application's thread.
#pragma once
#include <functional>
#include <string>

#include "plugins/BaseTestItem.h"

namespace primetune {

inline constexpr char kViewLightProfilesTitle[] = "16. View Light Profiles";
inline constexpr char kMeasureCalibrationSheetTitle[] = "F35. Measure Calibration Sheet";

// Which dialog the basic calibration item shows.
enum class CalibrationDialogKind { Normal, Direct };
// Tests: shows the dialog of a kind for the calibration object in place of
// the dialogs (empty: the dialogs, modally).
using CalibrationDialogRunner = std::function<void(CalibrationDialogKind, void* calibration)>;
void SetCalibrationDialogRunner(CalibrationDialogRunner runner);

class BasicCalibrationTest : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override;
};

class MeasureCalibrationSheetTest : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

}  // namespace primetune
