#include "lowlevel/settings/installed_product.h"

#include <mutex>

#include "lowlevel/settings/reg_key_holder.h"
#include "lowlevel/settings/registry_layout.h"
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

OnceValue<InstalledProductInfo>& ImbrioInfoCache() {
    static OnceValue<InstalledProductInfo> cache;
    return cache;
}
OnceValue<std::filesystem::path>& ImbrioExePathCache() {
    static OnceValue<std::filesystem::path> cache;
    return cache;
}

// view: 0 the 32-bit registry view (this system's keys), 1 the 64-bit one
// (the sibling imaging application's).
InstalledProductInfo ReadProductInfoOf(const char* productKey, int view) {
    InstalledProductInfo info;
    CRegKeyHolder key(view);
    key.Init(plat::registry::Root::LocalMachine, productKey);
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

InstalledProductInfo ReadProductInfo() { return ReadProductInfoOf(kProductKey, 0); }

std::filesystem::path ReadAppPathsEntry(const char* exeName, int view) {
    std::string keyText = std::string(kAppPathsKey) + exeName + "\\";
    CRegKeyHolder key(view);
    key.Init(plat::registry::Root::LocalMachine, keyText);
    std::string text;
    key.ReadString("", "", text);
    return std::filesystem::path(text);
}

std::filesystem::path ReadAppExePath() { return ReadAppPathsEntry(kScanningAppExeName, 0); }

}  // namespace

const InstalledProductInfo& GetInstalledProductInfo() {
    return ProductInfoCache().Get(ReadProductInfo);
}

const std::filesystem::path& GetScanningAppExePath() {
    return AppExePathCache().Get(ReadAppExePath);
}

const InstalledProductInfo& GetImbrioProductInfo() {
    return ImbrioInfoCache().Get([] { return ReadProductInfoOf(kImbrioKey, 1); });
}

const std::filesystem::path& GetImbrioExePath() {
    return ImbrioExePathCache().Get([] { return ReadAppPathsEntry(kImbrioExeName, 1); });
}

const std::string& GetApplicationPath() {
    return AppPathTextCache().Get([] { return GetScanningAppExePath().string(); });
}

namespace internal {

void ResetInstalledProductCache() {
    ProductInfoCache().Reset();
    AppExePathCache().Reset();
    AppPathTextCache().Reset();
    ImbrioInfoCache().Reset();
    ImbrioExePathCache().Reset();
}

void ResetSettingsCachesForTesting() {
    ResetInstalledProductCache();
    ResetDataFolderCache();
    ResetRegistryLayoutCache();
    ResetSettingsIniCache();
}

}  // namespace internal
}  // namespace qln::lowlevel
