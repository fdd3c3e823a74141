// The wizard's five user settings in "Lensguide.ini". The file is written, so
// it lives in the suite's data folder; it is read and written with the
// private-profile functions (a key present with an empty value reads as an
// empty text; a write makes the file and the section, replacing the file
// atomically). Failed writes are not reported.
#include <cstdio>
#include <string>

#include "environment/StandardFolders.h"
#include "lensguide/StepMachine.h"
#include "platform/profile_ini.h"

namespace lensguide {
namespace {

constexpr const char* kDebugSection = "DEBUG_FEATURES";

void WriteFlag(const char* section, const char* key, bool on, const std::string& path)
{
    plat::ini::WriteString(section, key, on ? "TRUE" : "FALSE", path);
}

}  // namespace

std::string CWizardSettings::IniPath()
{
    return (qln::environment::GetProgramDataFolder() / "Lensguide.ini").string();
}

void CWizardSettings::Load()
{
    m_szIniPath = IniPath();
    std::FILE* probe = std::fopen(m_szIniPath.c_str(), "rb");
    if (!probe)
        return;
    std::fclose(probe);
    auto read = [&](const char* section, const char* key, bool emptyMeans) {
        char text[100] = {};
        const uint32_t n = plat::ini::GetString(section, key, "FALSE", text, sizeof text, m_szIniPath);
        if (n == 0)
            return emptyMeans;
        return std::string(text) == "TRUE";
    };
    ShowMeasuredData = read(kDebugSection, "ShowMeasuredData", false);
    DontSkipNotNeededSteps = read(kDebugSection, "DontSkipNotNeededSteps", false);
    ShowBackground = read("GUI", "ShowBackground", true);
    UseQuickSheet = read("USE", "UseQuickSheet", false);
    AllowColorChange = read(kDebugSection, "AllowColorChange", false);
}

void CWizardSettings::Save()
{
    if (m_szIniPath.empty())
        m_szIniPath = IniPath();
    WriteFlag(kDebugSection, "ShowMeasuredData", ShowMeasuredData, m_szIniPath);
    WriteFlag(kDebugSection, "DontSkipNotNeededSteps", DontSkipNotNeededSteps, m_szIniPath);
    WriteFlag(kDebugSection, "AllowColorChange", AllowColorChange, m_szIniPath);
}

#define LENSGUIDE_SETTER(Name, Section)                        \
    void CWizardSettings::Set##Name(bool on)                   \
    {                                                          \
        Name = on;                                             \
        if (m_szIniPath.empty())                               \
            m_szIniPath = IniPath();                           \
        WriteFlag(Section, #Name, on, m_szIniPath);            \
    }
LENSGUIDE_SETTER(ShowMeasuredData, kDebugSection)
LENSGUIDE_SETTER(DontSkipNotNeededSteps, kDebugSection)
LENSGUIDE_SETTER(AllowColorChange, kDebugSection)
LENSGUIDE_SETTER(ShowBackground, "GUI")
LENSGUIDE_SETTER(UseQuickSheet, "USE")
#undef LENSGUIDE_SETTER

}  // namespace lensguide
