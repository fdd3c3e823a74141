// "66. Measure Wavelength": the wavelength dialog over the host's scanner,
// with the host's wavelength settings record (host object) and result record
// (host data), both borrowed and either may be null. The item's result is the
// test's result code, taken before the paper is brought back to rest.
#pragma once
#include <memory>
#include <string>

#include "checkbench/wavelength/WavelengthStation.h"
#include "plugins/BaseTestItem.h"

namespace qln::checkbench {

inline constexpr char kMeasureWavelengthTitle[] = "66. Measure Wavelength";

class CMeasureWavelength_TestItem : public BaseTestItem3 {
public:
    // The station bookkeeping each run's dialog works with.
    explicit CMeasureWavelength_TestItem(WavelengthStationMaker station);

    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }

private:
    WavelengthStationMaker m_station;
};

// The item of the item table: each run's dialog keeps the station's records
// with the running program's host ini (CWavelengthStation).
std::unique_ptr<BaseTestItem> MakeMeasureWavelengthItem();
// The item over another station bookkeeping (tests record what it is handed).
std::unique_ptr<BaseTestItem> MakeMeasureWavelengthItem(WavelengthStationMaker station);

}  // namespace qln::checkbench
