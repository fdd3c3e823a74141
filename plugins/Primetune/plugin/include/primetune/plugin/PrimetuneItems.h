// The two items of the Primetune plug-in: "16. View Light Profiles" (the
// PC-aided basic calibration dialog, or the direct variant for the scanners
// that take it) and "F35. Measure Calibration Sheet". Both attach the host's
// open scanner and show their dialog on the Qt application's thread.
#pragma once
#include <string>

#include "plugins/BaseTestItem.h"

namespace primetune {

inline constexpr char kViewLightProfilesTitle[] = "16. View Light Profiles";
inline constexpr char kMeasureCalibrationSheetTitle[] = "F35. Measure Calibration Sheet";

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
