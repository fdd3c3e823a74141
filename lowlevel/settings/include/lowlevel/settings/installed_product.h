// What the registry says about the installed product and the scanning
// application. Both values are read once per process (32-bit registry view,
// local machine root) and never refreshed.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace qln::lowlevel {

inline constexpr char kProductKey[] = "Software\\Qln\\Spanlar\\";
inline constexpr char kProductInfoSubKey[] = "ProductInfo\\";
inline constexpr char kAppPathsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
inline constexpr char kScanningAppExeName[] = "Spanlar.exe";

struct InstalledProductInfo {
    int32_t oemType = -1;  // brand number; -1 when none (or not a REG_DWORD) is stored
    std::string path;
    std::string company;
    std::string name;
    std::string version;
    std::string installBuild;
    std::string remoteScanServer;
};

// The process-wide record; complete on return and never changed afterwards.
const InstalledProductInfo& GetInstalledProductInfo();

// Full path of the scanning application's program; empty when it is not
// registered. Stays empty for the process even if it is registered later.
const std::filesystem::path& GetScanningAppExePath();

// The sibling imaging application's record (kImbrioKey and its
// "ProductInfo\\") and the path of its App Paths entry, from the 64-bit
// registry view; read once per process like the scanning application's,
// empty when it is not installed.
const InstalledProductInfo& GetImbrioProductInfo();
const std::filesystem::path& GetImbrioExePath();

// The same path as narrow (UTF-8) text.
const std::string& GetApplicationPath();

}  // namespace qln::lowlevel
