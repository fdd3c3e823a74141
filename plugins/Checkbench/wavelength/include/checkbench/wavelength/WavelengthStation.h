// The station side of the wavelength dialog: what the dialog needs of the
// production station's bookkeeping (the station values of the host
// program's ini, the serial entry, the module's log folder and result files,
// the result-database line and program), and the wavelength end of that
// bookkeeping: the database line's fields after field 9 and the keys of the
// result ini.
//
// The bookkeeping is the station library's CStationBookkeeping, shared with
// the jig dialogs; CWavelengthStation gives it the wavelength station's
// variant (no "Reuse Serial No.", so no last valid serial). The dialog
// reaches it through IWavelengthStation, so that its tests can record what a
// module hands over; the station reaches the dialog's controls through the
// station library's IStationControls. Everything runs on the dialog's thread
// while no step thread runs.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "checkbench/station/StationBookkeeping.h"
#include "errors/QlnResult.h"

class CIni;

namespace qln::checkbench {

class CMeasureWavelength_Test;

// The one TestCode with a wavelength end of the database line.
inline constexpr char kWavelengthTestCode[] = "MCSWLT";
// Section of the module's result ini.
inline constexpr char kWavelengthResultSection[] = "MeasureWavelength";

using IWavelengthStationControls = IStationControls;

class IWavelengthStation {
public:
    virtual ~IWavelengthStation() = default;
    // StationSetup from the host program's ini.
    virtual void ReadFromIniFile() = 0;
    // Values of the dialog's settings ini.
    virtual void SetLogRoots(const std::string& logPath, const std::string& delayedLogPath) = 0;
    virtual void SetSubSerialMask(const std::string& mask) = 0;
    virtual void SetSettingsIniBaseName(const std::string& name) = 0;
    // The serial entry at the initialisation, its change notification, and
    // the entry armed for the next module.
    virtual void SetUpSerialEntry() = 0;
    virtual void OnEnChangeEditSerialNumber() = 0;
    virtual void PrepareSerialNo() = 0;
    // The status line's double click: the Explorer path shown.
    virtual void OnStatusLineDoubleClick() const = 0;
    // The module's log folder and result file names; 0, or 1084 after its message.
    virtual QlnResult DetermineOutputPaths() = 0;
    // Database line and program (unless serial test mode or the record says
    // no), the result ini, the move to the delayed log root.
    virtual void SaveResults(const ModuleRecord& record) = 0;
    // TestCode of the host program's ini.
    virtual std::string TestCode() const = 0;
    virtual std::string LogFolder() const = 0;
    virtual std::string Serial() const = 0;
    virtual std::string ResultIniPath() const = 0;
    virtual std::string ExplorerPath() const = 0;
};

// The wavelength station over the station library's bookkeeping.
class CWavelengthStation final : public IWavelengthStation {
public:
    explicit CWavelengthStation(IWavelengthStationControls& controls, StationSeams seams = {});

    void ReadFromIniFile() override { m_station.ReadFromIniFile(); }
    void SetLogRoots(const std::string& logPath, const std::string& delayedLogPath) override
    {
        m_station.SetLogRoots(logPath, delayedLogPath);
    }
    void SetSubSerialMask(const std::string& mask) override { m_station.SetSubSerialMask(mask); }
    void SetSettingsIniBaseName(const std::string& name) override { m_station.SetSettingsIniBaseName(name); }
    void SetUpSerialEntry() override { m_station.SetUpSerialEntry(); }
    void OnEnChangeEditSerialNumber() override { m_station.OnEnChangeEditSerialNumber(); }
    void PrepareSerialNo() override { m_station.PrepareSerialNo(); }
    void OnStatusLineDoubleClick() const override { m_station.OnStatusLineDoubleClick(); }
    QlnResult DetermineOutputPaths() override { return m_station.DetermineOutputPaths(); }
    void SaveResults(const ModuleRecord& record) override { m_station.SaveResults(record); }
    std::string TestCode() const override { return m_station.Setup().TestCode; }
    std::string LogFolder() const override { return m_station.LogFolder(); }
    std::string Serial() const override { return m_station.Serial(); }
    std::string ResultIniPath() const override { return m_station.ResultIniPath(); }
    std::string ExplorerPath() const override { return m_station.ExplorerPath(); }

    const CStationBookkeeping& Bookkeeping() const { return m_station; }

private:
    CStationBookkeeping m_station;
};

// Makes the bookkeeping of one dialog over its controls.
using WavelengthStationMaker = std::function<std::unique_ptr<IWavelengthStation>(IWavelengthStationControls&)>;
// The wavelength station of the running program (or of the seams' program).
WavelengthStationMaker MakeWavelengthStation(StationSeams seams = {});

// The database line after field 9 for this TestCode: for "MCSWLT" exactly,
// "P" or "F" by the bin index, the blue, green and red single-colour peaks
// in the stream's default format, the bin name without its first 4
// characters ("Unknown" without a bin), 26 commas, the serial and ",,,";
// empty for any other code.
std::string WavelengthLineEnd(const CMeasureWavelength_Test& test, const std::string& testCode,
                              const std::string& serial);
// The keys after Serial No. and CurrentTimeUTC into `section`: only with a
// results record, its peaks ("%4.2f"), base levels ("%d"), maxima
// ("%d (%d%%)") and the all-colour values ("%d").
void WriteWavelengthResultKeys(CIni& ini, const CMeasureWavelength_Test& test, const std::string& section);
// The record of a finished module; it refers to `test`, which must outlive it.
ModuleRecord MakeWavelengthModuleRecord(const CMeasureWavelength_Test& test, const std::string& testCode);

}  // namespace qln::checkbench
