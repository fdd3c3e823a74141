// The suite's names lead to the scanner library's keys and folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "environment/RegKeyHolder.h"
#include "environment/RegistryLayout.h"
#include "environment/StandardFolders.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/winerror.h"
#include "qln_test_root.h"

namespace {
namespace env = qln::environment;
namespace reg = plat::registry;
namespace fs = std::filesystem;

constexpr uint32_t kView32 = reg::kKeyWow64_32Key;

TEST(SuiteRegKeyHolder, GetDwordAndEnumSubKeyWithTheNameBeforeTheIndex) {
    plat::testing::TempRoot root;
    reg::SetDword(reg::Root::LocalMachine, "Software\\Qln\\Test\\B", kView32, "N", 42);
    reg::SetString(reg::Root::LocalMachine, "Software\\Qln\\Test\\A", kView32, "S", "text");
    env::CRegKeyHolder key(0);
    key.Init(reg::Root::LocalMachine, "Software\\Qln\\Test");
    uint32_t value = 0;
    EXPECT_TRUE(key.GetDword("B\\", "N", value));
    EXPECT_EQ(value, 42u);
    EXPECT_FALSE(key.GetDword("A\\", "S", value));
    std::string name;
    EXPECT_EQ(key.EnumSubKey("", name, 0), plat::kErrorSuccess);
    EXPECT_EQ(name, "B");
    EXPECT_EQ(key.EnumSubKey("", 1, name), plat::kErrorSuccess);
    EXPECT_EQ(name, "A");
    EXPECT_EQ(key.EnumSubKey("", name, 2), plat::kErrorNoMoreItems);
}

TEST(SuiteStandardFolders, NamesOfTheSuiteGiveTheLibrarysPaths) {
    plat::testing::TempRoot root;
    reg::SetDword(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", kView32, "OEM", 20);
    reg::SetString(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", kView32, "Name", "Spanlar");
    // The process-wide paths of this binary are computed once: this is the only
    // test that asks for them.
    EXPECT_EQ(env::GetProgramDataFolder(), fs::path(root.sub("common/Brovane/Spanlar")));
    EXPECT_EQ(env::GetSharedCompanyFolder(), fs::path(root.sub("common/Qln")));
    EXPECT_EQ(env::GetUserDataFolder(), fs::path(root.sub("user/Brovane/Spanlar")));
    EXPECT_EQ(env::GetSettingsIniFilePath(), fs::path(root.sub("common/Brovane/Spanlar/Settings.ini")));
    EXPECT_EQ(env::GetRemoteScanServerFilePath(), fs::path(root.sub("common/Brovane/Spanlar/RemoteScanServer.txt")));
    EXPECT_EQ(env::GetGbeLogFilePath(), fs::path(root.sub("common/Brovane/Spanlar/GbElog.txt")));
    EXPECT_EQ(env::GetQlnErrorsLogFilePath(), fs::path(root.sub("common/Qln/QlnErrors.log")));
    EXPECT_EQ(env::GetPipralFolder(), fs::path(root.sub("user/Brovane/Spanlar/Pipral")));
    EXPECT_EQ(env::GetPipralIniFilePath(), fs::path(root.sub("user/Brovane/Spanlar/Pipral/Pipral.ini")));
    EXPECT_EQ(env::GetCompanySubFolderPath(plat::kCsidlLocalAppData, 11, "Spanlar", true),
              fs::path(root.sub("local/Orvane/Spanlar")));
    EXPECT_EQ(env::GetInstalledProductInfo().oemType, 20);
    EXPECT_STREQ(env::GetOemName(20), "Brovane");
}

}  // namespace
