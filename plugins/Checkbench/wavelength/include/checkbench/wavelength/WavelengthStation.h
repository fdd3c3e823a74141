// The station side of the wavelength dialog: what the dialog needs of the
// production station's bookkeeping (the station values of the host
// program's ini, the serial entry, the module's log folder and result files,
// the result-database line and program), and the wavelength end of that
// bookkeeping: the database line's fields after field 9 and the keys of the
// result ini.
//
// The bookkeeping itself is the station library's, shared with the jig
// dialogs; the dialog reaches it only through IWavelengthStation, and the
// station reaches the dialog's controls through IWavelengthStationControls.
// Everything runs on the dialog's thread while no step thread runs.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "errors/QlnResult.h"

class CIni;

namespace qln::checkbench {

class CMeasureWavelength_Test;

// The one TestCode with a wavelength end of the database line.
inline constexpr char kWavelengthTestCode[] = "MCSWLT";
// Section of the module's result ini.
inline constexpr char kWavelengthResultSection[] = "MeasureWavelength";

// The dialog's controls as the bookkeeping uses them.
class IWavelengthStationControls {
public:
    virtual ~IWavelengthStationControls() = default;
    virtual void SetSerialPattern(const std::string& pattern) = 0;
    // 0x00BBGGRR.
    virtual void SetSerialColours(uint32_t validBackground, uint32_t invalidBackground) = 0;
    // Judges the edit's text again and returns whether it is valid.
    virtual bool UpdateSerialMatch() = 0;
    virtual std::string SerialText() const = 0;
    virtual void SetSerialText(const std::string& text) = 0;
    virtual void EnableSerial(bool enable) = 0;
    virtual void FocusSerial() = 0;
    virtual void EnableContinue(bool enable) = 0;
    virtual void FocusContinue() = 0;
    virtual void PumpMessages() = 0;
    // The status line below the buttons, shown.
    virtual void ShowStatusLine(const std::string& text) = 0;
};

// What one module leaves in the station's records.
struct WavelengthModuleRecord {
    // WriteDBReccord of the settings: no database line and no program when off.
    bool writeDbLine = true;
    // The fields after field 9, each closed by ","; empty: the line ends after field 9.
    std::string lineEnd;
    // The module's keys into the result ini; the serial and the UTC time of the writing are handed in.
    std::function<void(CIni& ini, const std::string& serial, std::time_t utcNow)> writeResultIni;
};

class IWavelengthStation {
public:
    virtual ~IWavelengthStation() = default;
    // StationSetup from the host program's ini.
    virtual void ReadFromIniFile() = 0;
    // Values of the dialog's settings ini (already expanded and closed).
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
    virtual void SaveResults(const WavelengthModuleRecord& record) = 0;
    virtual std::string TestCode() const = 0;
    virtual std::string LogFolder() const = 0;
    virtual std::string Serial() const = 0;
    virtual std::string ResultIniPath() const = 0;
    virtual std::string ExplorerPath() const = 0;
    // Completes a log root as the station keeps it (variables expanded, a
    // closing separator).
    virtual std::string CompleteLogRoot(const std::string& root) const = 0;
};

// Makes the bookkeeping of one dialog over its controls.
using WavelengthStationMaker = std::function<std::unique_ptr<IWavelengthStation>(IWavelengthStationControls&)>;

// A double in the stream's default format (six significant digits: 453.25, -1).
std::string StreamFormat(double value);
// The database line after field 9 for this TestCode: for "MCSWLT" exactly,
// "P" or "F" by the bin index, the blue, green and red single-colour peaks,
// the bin name without its first 4 characters ("Unknown" without a bin), 26
// commas, the serial and ",,,"; empty for any other code.
std::string WavelengthLineEnd(const CMeasureWavelength_Test& test, const std::string& testCode,
                              const std::string& serial);
// "YYYY/MM/DD  hh:mm:ss" of a UTC time.
std::string WavelengthIniTime(std::time_t utc);
// Section MeasureWavelength: Serial No. (at most 31 characters),
// CurrentTimeUTC and, with a results record, its peaks, base levels and maxima.
void WriteWavelengthResultIni(CIni& ini, const CMeasureWavelength_Test& test, const std::string& serial,
                              std::time_t utcNow);
// The keys after Serial No. and CurrentTimeUTC into `section`: only with a
// results record, its peaks ("%4.2f"), base levels ("%d"), maxima
// ("%d (%d%%)") and the all-colour values ("%d").
void WriteWavelengthResultKeys(CIni& ini, const CMeasureWavelength_Test& test, const std::string& section);
// The record of a finished module.
WavelengthModuleRecord MakeWavelengthModuleRecord(const CMeasureWavelength_Test& test, const std::string& testCode,
                                                  const std::string& serial);

}  // namespace qln::checkbench
