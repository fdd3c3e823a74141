/*
 * Turns a wavelength test into its outputs: the end of a result line and the keys of a result ini
 * section. MakeWavelengthModuleRecord bundles both as callbacks that refer to the test instead of
 * copying it, so the test must outlive the record, and the output shows its state at the time of
 * the call. The file also builds the wavelength station and a maker for it.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "checkbench/wavelength/MeasureWavelengthTest.h"
#include "checkbench/wavelength/WavelengthStation.h"
#include "environment/Ini.h"

namespace qln::checkbench {

namespace {

// snprintf returns the length the full text would have, so the min keeps a text of more than 95
// characters to the part that was written.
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
    // 32768 gives "32768 (50%)" and 65535 gives 99%. The product is taken in 64 bits because
    // maximum * 100 leaves the 32-bit range above 21474836.
    return Format("%d (%d%%)", maximum, static_cast<int>(int64_t{maximum} * 100 / 65536));
}

}  // namespace

// Gives an empty text for any other test code. A bin named "BIN A1" yields P, the three peaks, A1,
// a run of empty columns and then the serial.
std::string WavelengthLineEnd(const CMeasureWavelength_Test& test, const std::string& testCode,
                              const std::string& serial)
{
    if (testCode != kWavelengthTestCode) return {};
    std::string line = test.m_iBinIndex >= 0 ? "P," : "F,";
    for (int colour : {kBlue, kGreen, kRed})
        line += DefaultStreamFormat(static_cast<double>(test.m_fSinglePeak[colour])) + ",";
    // The bin's name without its "BIN " (four characters of any name).
    std::string name = "    Unknown";
    // Without settings, or with an index outside the bins, the name stays "Unknown"; its four
    // leading blanks are there to be cut off below.
    if (test.m_pSettings != nullptr && test.m_iBinIndex >= 0 &&
        static_cast<std::size_t>(test.m_iBinIndex) < test.m_pSettings->Bins.size())
        name = test.m_pSettings->Bins[static_cast<std::size_t>(test.m_iBinIndex)].Name;
    // substr throws when its start lies beyond the end, so a name of four characters or fewer
    // becomes an empty column instead.
    line += (name.size() > 4 ? name.substr(4) : std::string()) + ",";
    line += std::string(26, ',') + serial + ",,,";
    return line;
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

CWavelengthStation::CWavelengthStation(IWavelengthStationControls& controls, StationSeams seams)
    : m_station(controls, StationVariant{false}, std::move(seams))
{
}

WavelengthStationMaker MakeWavelengthStation(StationSeams seams)
{
    // The lambda is not mutable, so each station gets a copy of the seams and the maker can be
    // called again.
    return [seams = std::move(seams)](IWavelengthStationControls& controls) -> std::unique_ptr<IWavelengthStation> {
        return std::make_unique<CWavelengthStation>(controls, seams);
    };
}

ModuleRecord MakeWavelengthModuleRecord(const CMeasureWavelength_Test& test, const std::string& testCode)
{
    ModuleRecord record;
    // Without a settings record there is no WriteDBReccord to be on.
    record.writeDbLine = test.m_pSettings != nullptr && test.m_pSettings->WriteDbRecord;
    record.lineEnd = [&test, testCode](const std::string& serial) { return WavelengthLineEnd(test, testCode, serial); };
    record.resultIniSection = kWavelengthResultSection;
    record.writeResultIni = [&test](CIni& ini, const std::string& section) {
        WriteWavelengthResultKeys(ini, test, section);
    };
    return record;
}

}  // namespace qln::checkbench
