// A recording stand-in for the station bookkeeping in the dialog's tests:
// it keeps the serial entry as the station does (a pattern, Continue enabled
// exactly while the serial is valid), refuses a log root shorter than two
// characters with the station's message, makes <log root><serial>/ as the
// module's folder and writes the result ini there as the station does (the
// serial and a fixed time, then the record's keys in the record's section).
// The database line itself is the station library's; the double keeps the
// line end the record gives for the module's serial.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "checkbench/wavelength/WavelengthStation.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/notify.h"

namespace qln::checkbench::testing {

struct StationLog {
    std::string pattern = "WL?????";
    std::string testCode = "MCSWLT";
    std::string logRoot, delayedRoot, subMask, baseName;
    int readFromIni = 0, prepared = 0, doubleClicks = 0, pathsAsked = 0;
    struct Saved {
        bool writeDbLine;
        std::string lineEnd, serial, iniPath, section;
    };
    std::vector<Saved> saved;
};

class WavelengthStationDouble final : public IWavelengthStation {
public:
    WavelengthStationDouble(IWavelengthStationControls& controls, StationLog& log) : m_c(controls), m_log(log) {}

    void ReadFromIniFile() override { ++m_log.readFromIni; }
    void SetLogRoots(const std::string& log, const std::string& delayed) override
    {
        m_log.logRoot = log;
        m_log.delayedRoot = delayed;
    }
    void SetSubSerialMask(const std::string& mask) override { m_log.subMask = mask; }
    void SetSettingsIniBaseName(const std::string& name) override { m_log.baseName = name; }
    void SetUpSerialEntry() override
    {
        m_c.SetSerialPattern(m_log.pattern);
        m_c.SetSerialColours(0x00FF00, 0xF0F0F0);
        m_c.FocusSerial();
        OnEnChangeEditSerialNumber();
    }
    void OnEnChangeEditSerialNumber() override
    {
        const bool valid = m_c.UpdateSerialMatch();
        m_c.EnableContinue(valid);
        if (valid) m_c.FocusContinue();
    }
    void PrepareSerialNo() override
    {
        ++m_log.prepared;
        m_c.EnableContinue(false);
        m_c.EnableSerial(true);
        m_c.SetSerialText("");
        m_c.FocusSerial();
        OnEnChangeEditSerialNumber();
    }
    void OnStatusLineDoubleClick() const override { ++m_log.doubleClicks; }
    QlnResult DetermineOutputPaths() override
    {
        ++m_log.pathsAsked;
        if (m_log.logRoot.size() < 2) {
            plat::Notify(plat::NotifyKind::Error, "", "Log Path missing in [SETUP]");
            return ToQlnResult(1084);
        }
        m_serial = m_c.SerialText();
        m_folder = m_log.logRoot + m_serial + "/";
        std::filesystem::create_directories(m_folder);
        m_ini = m_folder + "result.ini";
        m_c.ShowStatusLine("Log to: " + m_folder);
        return 0;
    }
    void SaveResults(const ModuleRecord& record) override
    {
        m_log.saved.push_back({record.writeDbLine, record.lineEnd ? record.lineEnd(m_serial) : std::string(), m_serial,
                               m_ini, record.resultIniSection});
        CIni ini;
        ini.Load(m_ini);
        ini.SetDelayedSave(true);
        ini.SetValue(record.resultIniSection, "Serial No.", m_serial);
        ini.SetValue(record.resultIniSection, "CurrentTimeUTC", IniTimeStamp(1704423489));  // 2024-01-05 02:58:09 UTC
        if (record.writeResultIni) record.writeResultIni(ini, record.resultIniSection);
        ini.Save();
    }
    std::string TestCode() const override { return m_log.testCode; }
    std::string LogFolder() const override { return m_folder; }
    std::string Serial() const override { return m_serial; }
    std::string ResultIniPath() const override { return m_ini; }
    std::string ExplorerPath() const override { return m_ini.empty() ? m_folder : m_ini; }

private:
    IWavelengthStationControls& m_c;
    StationLog& m_log;
    std::string m_serial, m_folder, m_ini;
};

inline WavelengthStationMaker MakeDouble(StationLog& log)
{
    return [&log](IWavelengthStationControls& c) { return std::make_unique<WavelengthStationDouble>(c, log); };
}

}  // namespace qln::checkbench::testing
