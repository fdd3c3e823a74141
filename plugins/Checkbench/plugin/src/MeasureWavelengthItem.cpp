/*
 * Runs the wavelength dialog on a test object that lives for one run and carries the scanner and
 * the host's records. The station maker is given at construction and kept in the item, so repeated
 * runs share it while each gets a new test and dialog.
 */
#include "checkbench/plugin/MeasureWavelengthItem.h"

#include <new>
#include <utility>

#include "checkbench/plugin/RunPattern.h"
#include "checkbench/wavelength/MeasureWavelengthDialog.h"
#include "checkbench/wavelength/MeasureWavelengthTest.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

CMeasureWavelength_TestItem::CMeasureWavelength_TestItem(WavelengthStationMaker station)
    : m_station(std::move(station))
{
}

std::string* CMeasureWavelength_TestItem::GetName() { return new std::string(kMeasureWavelengthTitle); }

QlnResult CMeasureWavelength_TestItem::Run(int scannerHandle)
{
    CheckbenchRun run;
    run.title = kMeasureWavelengthTitle;
    run.refeedPaper = true;
    return RunCheckbenchItem(scannerHandle, run, [this](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        CMeasureWavelength_Test test;
        test.m_pScanner = scanner.get();
        // The host hands its records as their heads' addresses.
        test.m_pSettings = m_pHostObject != nullptr
                               ? static_cast<MeasureWavelengthSettings*>(static_cast<worker::TaskParamRecord*>(m_pHostObject))
                               : nullptr;
        // The cast goes in two steps because the stored address is that of the base part. Reading
        // it as the base first lets the second cast apply any offset to the full record.
        test.m_pResults = m_pHostData != nullptr
                              ? static_cast<CResults_MeasureWavelength*>(static_cast<CResults_Base*>(m_pHostData))
                              : nullptr;
        // The wrapper can be dereferenced here because the run pattern creates it before it calls
        // this body.
        CMeasureWavelength_Dialog dialog(test, *scanner, m_station);
        (void)dialog.DoModal();
        return test.m_Result;
    });
}

std::unique_ptr<BaseTestItem> MakeMeasureWavelengthItem() { return MakeMeasureWavelengthItem(MakeWavelengthStation()); }

std::unique_ptr<BaseTestItem> MakeMeasureWavelengthItem(WavelengthStationMaker station)
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CMeasureWavelength_TestItem(std::move(station)));
}

}  // namespace qln::checkbench
