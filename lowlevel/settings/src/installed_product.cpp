#include "lowlevel/settings/installed_product.h"

#include <mutex>

#include "lowlevel/settings/reg_key_holder.h"
#include "settings_internal.h"

namespace qln::lowlevel {
namespace {

// Built once; a caller arriving while another thread builds waits for it.
template <typename T>
struct OnceValue {
    std::mutex mutex;
    bool built = false;
    T value;

    template <typename F>
    const T& Get(F build) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!built) {
            value = build();
            built = true;
        }
        return value;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        built = false;
        value = T{};
    }
};

OnceValue<InstalledProductInfo>& ProductInfoCache() {
    static OnceValue<InstalledProductInfo> cache;
    return cache;
}
OnceValue<std::filesystem::path>& AppExePathCache() {
    static OnceValue<std::filesystem::path> cache;
    return cache;
}
OnceValue<std::string>& AppPathTextCache() {
    static OnceValue<std::string> cache;
    return cache;
}

InstalledProductInfo ReadProductInfo() {
    InstalledProductInfo info;
    CRegKeyHolder key(0);
    key.Init(plat::registry::Root::LocalMachine, kProductKey);
    key.ReadString("", "Path", info.path);
    uint32_t oem = 0;
    if (key.ReadDword(kProductInfoSubKey, "OEM", oem))
        info.oemType = static_cast<int32_t>(oem);
    key.ReadString(kProductInfoSubKey, "Company", info.company);
    key.ReadString(kProductInfoSubKey, "Name", info.name);
    key.ReadString(kProductInfoSubKey, "Version", info.version);
    key.ReadString(kProductInfoSubKey, "InstallBuild", info.installBuild);
    key.ReadString(kProductInfoSubKey, "RemoteScanServer", info.remoteScanServer);
    return info;
}

std::filesystem::path ReadAppExePath() {
    std::string keyText = std::string(kAppPathsKey) + kScanningAppExeName + "\\";
    CRegKeyHolder key(0);
    key.Init(plat::registry::Root::LocalMachine, keyText);
    std::string text;
    key.ReadString("", "", text);
    return std::filesystem::path(text);
}

}  // namespace

const InstalledProductInfo& GetInstalledProductInfo() {
    return ProductInfoCache().Get(ReadProductInfo);
}

const std::filesystem::path& GetScanningAppExePath() {
    return AppExePathCache().Get(ReadAppExePath);
}

const std::string& GetApplicationPath() {
    return AppPathTextCache().Get([] { return GetScanningAppExePath().string(); });
}

namespace internal {

void ResetInstalledProductCache() {
    ProductInfoCache().Reset();
    AppExePathCache().Reset();
    AppPathTextCache().Reset();
}

void ResetSettingsCachesForTesting() {
    ResetInstalledProductCache();
    ResetDataFolderCache();
    ResetRegistryLayoutCache();
    ResetSettingsIniCache();
}

}  // namespace internal
}  // namespace qln::lowlevel
