// Fuzz target: the scanning application's Settings.ini as the scanner library
// reads it (the user's remote scanners, the Ethernet reservation key, the
// discovery port). A user, the scanning application or an installer may have
// written it. The input becomes the file; every value the library takes stays
// in its range, and writing the key keeps every other value of the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/settings_ini.h"
#include "platform/profile_ini.h"
#include "platform/registry.h"

using namespace qln::lowlevel;

namespace {

// An installed product of brand 1, so the library finds its data folder.
const std::string& SettingsPath() {
    static const std::string path = [] {
        plat::testing::FuzzScratch::Root();
        namespace reg = plat::registry;
        reg::SetDword(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", reg::kKeyWow64_32Key, "OEM", 1);
        reg::SetString(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", reg::kKeyWow64_32Key, "Name",
                       "Spanlar");
        const std::filesystem::path file = GetSettingsIniPath();
        if (file.empty())
            std::abort();
        return file.string();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = SettingsPath();
    plat::testing::FuzzScratch::WriteFile(path, data, size);

    CSettingsIni ini;
    if (CSettingsIni::FilePath() != path)
        std::abort();
    const int count = ini.LoadRemoteScannerList();
    if (count < 0 || static_cast<std::size_t>(count) != ini.RemoteScannerNumbers().size())
        std::abort();
    for (int n : ini.RemoteScannerNumbers())
        if (n <= 0)
            std::abort();
    for (int position = 0; position <= count + 1; ++position) {
        const std::string section = ini.GetRemoteScannerSection(position);
        const int expected = position >= 1 && position <= count ? ini.RemoteScannerNumbers()[position - 1] : 0;
        if (section != "Scanner" + std::to_string(expected))
            std::abort();
        for (const std::string& value : {ini.GetRemoteScannerIp(position), ini.GetRemoteScannerHostName(position),
                                         ini.GetRemoteScannerPort(position), ini.GetRemoteScannerSerial(position)})
            if (value.size() > 255)
                std::abort();
    }

    const int port = ini.GetSharedScannerDetectionPort();
    if (port < 1 || port > 65535)
        std::abort();

    ReservationKey key{};
    const bool set = ini.GetReservationKey(key);
    if (set != (key[0] != 0 || key[1] != 0 || key[2] != 0))
        std::abort();
    ReservationKey stored{};
    if (ReadStoredReservationKey(stored) != set || stored != key)
        std::abort();

    // Writing the key back: the same key reads back, the other values stay.
    if (set && ini.SetReservationKey(key)) {
        CSettingsIni again;
        ReservationKey back{};
        if (!again.GetReservationKey(back) || back != key)
            std::abort();
        if (again.GetSharedScannerDetectionPort() != port || again.LoadRemoteScannerList() != count ||
            again.RemoteScannerNumbers() != ini.RemoteScannerNumbers())
            std::abort();
    }
    return 0;
}
