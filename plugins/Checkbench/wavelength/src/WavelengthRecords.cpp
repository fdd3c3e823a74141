#include <cstdio>
#include <sstream>

#include "checkbench/wavelength/MeasureWavelengthTest.h"
#include "checkbench/wavelength/WavelengthStation.h"
#include "environment/Ini.h"

namespace qln::checkbench {

namespace {

template <class... A>
std::string Format(const char* format, A... values)
{
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, values...);
    return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(std::min<int>(n, sizeof text - 1)));
}

// The maximum and its share of the 16-bit range, cut toward zero.
std::string MaxText(int32_t maximum)
{
    return Format("%d (%d%%)", maximum, static_cast<int>(int64_t{maximum} * 100 / 65536));
}

}  // namespace

std::string StreamFormat(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string WavelengthLineEnd(const CMeasureWavelength_Test& test, const std::string& testCode,
                              const std::string& serial)
{
    if (testCode != kWavelengthTestCode) return {};
    std::string line = test.m_iBinIndex >= 0 ? "P," : "F,";
    for (int colour : {kBlue, kGreen, kRed})
        line += StreamFormat(static_cast<double>(test.m_fSinglePeak[colour])) + ",";
    // The bin's name without its "BIN " (four characters of any name).
    std::string name = "    Unknown";
    if (test.m_pSettings != nullptr && test.m_iBinIndex >= 0 &&
        static_cast<std::size_t>(test.m_iBinIndex) < test.m_pSettings->Bins.size())
        name = test.m_pSettings->Bins[static_cast<std::size_t>(test.m_iBinIndex)].Name;
    line += (name.size() > 4 ? name.substr(4) : std::string()) + ",";
    line += std::string(26, ',') + serial + ",,,";
    return line;
}

std::string WavelengthIniTime(std::time_t utc)
{
    std::tm t{};
    gmtime_r(&utc, &t);
    return Format("%d/%02d/%02d  %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
}

void WriteWavelengthResultIni(CIni& ini, const CMeasureWavelength_Test& test, const std::string& serial,
                              std::time_t utcNow)
{
    const std::string section = kWavelengthResultSection;
    ini.SetValue(section, "Serial No.", serial.substr(0, 31));
    ini.SetValue(section, "CurrentTimeUTC", WavelengthIniTime(utcNow));
    WriteWavelengthResultKeys(ini, test, section);
}

void WriteWavelengthResultKeys(CIni& ini, const CMeasureWavelength_Test& test, const std::string& section)
{
    const CResults_MeasureWavelength* r = test.m_pResults;
    if (r == nullptr) return;
    const auto peak = [](float nm) { return Format("%4.2f", static_cast<double>(nm)); };
    const auto whole = [](int32_t v) { return Format("%d", v); };
    // The key names are the stations' own, "Blue" beside "RED" included.
    ini.SetValue(section, "Blue", peak(r->m_fSinglePeak[kBlue]));
    ini.SetValue(section, "Green", peak(r->m_fSinglePeak[kGreen]));
    ini.SetValue(section, "RED", peak(r->m_fSinglePeak[kRed]));
    ini.SetValue(section, "RED Base", whole(r->m_iBaseLevel[kRed]));
    ini.SetValue(section, "GREEN Base", whole(r->m_iBaseLevel[kGreen]));
    ini.SetValue(section, "BLUE Base", whole(r->m_iBaseLevel[kBlue]));
    ini.SetValue(section, "RED Max", MaxText(r->m_iMaximum[kRed]));
    ini.SetValue(section, "GREEN Max", MaxText(r->m_iMaximum[kGreen]));
    ini.SetValue(section, "Blue Max", MaxText(r->m_iMaximum[kBlue]));
    ini.SetValue(section, "Base_RGB", whole(r->m_iAllBaseLevel));
    ini.SetValue(section, "RGB RED Max", whole(r->m_iAllAtMaximumIndex[kRed]));
    ini.SetValue(section, "RGB GREEN Max", whole(r->m_iAllAtMaximumIndex[kGreen]));
    ini.SetValue(section, "RGB BLUE Max", whole(r->m_iAllAtMaximumIndex[kBlue]));
}

WavelengthModuleRecord MakeWavelengthModuleRecord(const CMeasureWavelength_Test& test, const std::string& testCode,
                                                  const std::string& serial)
{
    WavelengthModuleRecord record;
    // Without a settings record there is no WriteDBReccord to be on.
    record.writeDbLine = test.m_pSettings != nullptr && test.m_pSettings->WriteDbRecord;
    record.lineEnd = WavelengthLineEnd(test, testCode, serial);
    record.writeResultIni = [&test](CIni& ini, const std::string& s, std::time_t now) {
        WriteWavelengthResultIni(ini, test, s, now);
    };
    return record;
}

}  // namespace qln::checkbench
