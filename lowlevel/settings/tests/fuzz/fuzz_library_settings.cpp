// Fuzz target: Settings.ini as its three programs read it (the user's remote
// scanners, the Ethernet reservation key, [SharedScanner], the survey date and
// the flags). A user, a program or an installer may have written it. The input
// becomes the file; every value taken stays in its range, writing the key
// keeps every other value of the file, and adding and removing a remote
// scanner leaves the list as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

    for (int position = 0; position <= count + 1; ++position) {
        for (const std::string& value : {ini.GetRemoteScannerModel(position), ini.GetRemoteScannerName(position)})
            if (value.size() > 254)
                std::abort();
        if (ini.GetRemoteScannerDisplayName(position).find(" - ") == std::string::npos)
            std::abort();
    }
    if (ini.GetSharedScannerName().size() > 254 || ini.GetSharedScannerPortText().size() > 254)
        std::abort();
    (void)ini.GetSharedScannerPort();
    (void)ini.GetSharedScannerEnabled();
    (void)ini.GetSharedScannerDetectionEnabled();
    (void)ini.GetDisableAutoInstall();
    (void)ini.GetFoundLocalScanner();
    // The survey date is either a date or rewritten into one.
    CSettingsIni::SetTimeSource([] { return static_cast<std::time_t>(1767225600); });  // a fixed day
    CSettingsIni survey;
    if (survey.IsSurveyDue() && plat::ini::GetString("General", "SurveyDate", "", path, 32).size() != 10)
        std::abort();

    // A scanner added and removed again: the others stay where they were.
    CSettingsIni list;
    const int before = list.LoadRemoteScannerList();
    const std::vector<int> numbers = list.RemoteScannerNumbers();
    if (list.AddRemoteScanner("fuzz-ip", "1", "h", "m", "", "n")) {
        if (list.GetRemoteScannerCount() != before + 1 || list.GetRemoteScannerIp(before + 1) != "fuzz-ip")
            std::abort();
        if (!list.RemoveRemoteScannerAt(before + 1) || list.RemoteScannerNumbers() != numbers)
            std::abort();
    }
    return 0;
}
