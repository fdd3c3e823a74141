// The library's ini file: where it is and what the library takes from it.
// Apart from the start-up so that the scanning application reads the same
// file by the same rules (the link-local adapter rule of its shared-scanner
// search) without the rest of the library.
#include <strings.h>

#include <string>

#include "api/library_startup.h"
#include "lowlevel/settings/library_ini.h"
#include "platform/folders.h"
#include "platform/profile_ini.h"

namespace qln::lowlevel::api {
namespace {

std::string IniText(const char* section, const char* key, const char* def, uint32_t size, const std::string& ini) {
    return plat::ini::GetString(section, key, def, ini, size);
}

}  // namespace

std::string ComputeLibraryIniPath() {
    return LibraryIniPathFor(plat::ModuleFolderOf(reinterpret_cast<const void*>(&ComputeLibraryIniPath)));
}


LibrarySettings ReadLibrarySettings(const std::string& ini) {
    LibrarySettings s;
    const int days = plat::ini::GetInt("LOG", "Days", 30, ini);
    s.logDays = static_cast<uint32_t>(days) > 99 ? 30u : static_cast<uint32_t>(days);
    s.udpBufferSizeMb = plat::ini::GetInt("UDP", "BufferSize", 32, ini);
    if (s.udpBufferSizeMb < 1)
        s.udpBufferSizeMb = 32;
    s.udpTestBeforeScan = plat::ini::GetInt("UDP", "TestBeforeScan", 1, ini);
    s.minScanSizeMb = plat::ini::GetInt("IP", "MIN_SCAN_SIZE_MB", 10, ini);
    s.autoIp = IniText("IP", "AutoIP", "169.254.", 32, ini);
    s.autoMask = IniText("IP", "AutoMask", "255.255.0.0", 32, ini);
    s.autoAdapterTypes = "," + IniText("IP", "AutoAdapterType", "6", 30, ini) + ",";
    s.traceLevel = plat::ini::GetInt("LOG", "TRACELEVEL", 0, ini);
    if (s.traceLevel == 0 && strcasecmp(IniText("LOG", "GLOBAL_ENABLE", "OFF", 1025, ini).c_str(), "ON") == 0)
        s.traceLevel = 1;
    const std::string cfr = IniText("IMAGE_PROCESSING", "CFR", "DEFAULT", 20, ini);
    s.colourFringe = cfr == "OFF" ? 1 : cfr == "LOW" ? 2 : cfr == "HIGH" ? 3 : 0;
    s.liveAlignmentOff = IniText("IMAGE_PROCESSING", "LA", "DEFAULT", 20, ini) == "OFF";
    s.lcmOff = IniText("IMAGE_PROCESSING", "LCM", "DEFAULT", 20, ini) == "OFF";
    return s;
}

}  // namespace qln::lowlevel::api
