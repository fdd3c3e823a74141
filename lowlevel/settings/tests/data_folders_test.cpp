#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <set>
#include <sstream>
#include <cstdlib>
#include <thread>
#include <vector>

#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/installed_product.h"
#include "lowlevel/settings/settings_ini.h"
#include "platform/folders.h"
#include "settings_test_support.h"

using namespace qln::lowlevel;
using namespace settings_test;
namespace fs = std::filesystem;

TEST(CompanyFolder, NameForEveryBrandNumber) {
    const struct {
        int oem;
        const char* name;
    } cases[] = {
        {-1, "Qln"},      {0, "Quillon"}, {1, "Brisel"},   {2, "Dunmar"},  {3, "Qln"},       {4, "Qln"},
        {5, "Quillon"},   {6, "Qln"},     {9, "Qln"},      {10, "Halvik"}, {11, "Orvane"},   {12, "Qln"},
        {20, "Brovane"},  {21, "Qln"},    {30, "OV"},      {31, "Qln"},    {INT_MIN, "Qln"}, {INT_MAX, "Qln"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetCompanyFolderName(c.oem), c.name) << "OEM " << c.oem;
}

TEST(DataFolders, BuildingBlocksCreateOnlyWhenAsked) {
    FreshRoot root;
    fs::path common = GetShellFolderPath(plat::kCsidlCommonAppData, true);
    EXPECT_EQ(common, root.path("common"));
    EXPECT_EQ(GetCompanyFolderPath(plat::kCsidlCommonAppData, 2, false), root.path("common/Dunmar"));
    EXPECT_FALSE(fs::exists(root.path("common/Dunmar")));
    EXPECT_EQ(GetCompanyFolderSubPath(plat::kCsidlAppData, 10, "Spanlar", true), root.path("user/Halvik/Spanlar"));
    EXPECT_TRUE(fs::is_directory(root.path("user/Halvik/Spanlar")));
}

TEST(DataFolders, BrandAndProductPathsForSpanlarOfBrandOne) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    EXPECT_EQ(GetSettingsIniPath(), root.path("common/Brisel/Spanlar/Settings.ini"));
    EXPECT_EQ(GetPipelineIniPath(), root.path("user/Brisel/Spanlar/Pipral/Pipral.ini"));
    EXPECT_EQ(GetJobLogFilePath(), root.path("common/Brisel/Spanlar/JobLog.xml"));
    EXPECT_EQ(GetGigabitLogFilePath(), root.path("common/Brisel/Spanlar/GbElog.txt"));
    EXPECT_EQ(GetProductDataFolder(), root.path("common/Brisel/Spanlar"));
    EXPECT_EQ(GetProductUserFolder(), root.path("user/Brisel/Spanlar"));
    EXPECT_TRUE(fs::is_directory(GetProductDataFolder()));
    EXPECT_TRUE(fs::is_directory(GetProductUserFolder()));
    // The pipeline folder is the pipeline's to make; files are never created here.
    EXPECT_EQ(GetPipelineFolder(), root.path("user/Brisel/Spanlar/Pipral"));
    EXPECT_FALSE(fs::exists(GetPipelineFolder()));
    EXPECT_FALSE(fs::exists(GetSettingsIniPath()));

    EXPECT_EQ(GetFlashFolder(), root.path("common/Brisel/Spanlar/flash"));
    EXPECT_TRUE(fs::is_directory(GetFlashFolder()));
}

// The fixed folder does not follow the brand or the product, and nothing is
// made there; a folder that would not fit 259 characters is none.
TEST(DataFolders, FixedPipralFolderIsTheSameForEveryBrand) {
    FreshRoot root;
    for (int oem : {0, 1, 10}) {
        SetProduct(oem, "Other");
        EXPECT_EQ(GetFixedPipralFolder(), root.path("user/Quillon/Spanlar/Pipral")) << oem;
    }
    EXPECT_FALSE(fs::exists(root.path("user/Quillon")));
    const std::string saved = root.root().path();
    for (size_t length : {size_t{200}, size_t{240}}) {
        const std::string deep = saved + "/" + std::string(length - saved.size() - 1, 'd');
        ::setenv("QLN_ROOT", deep.c_str(), 1);
        // deep + "/user/Quillon/Spanlar/Pipral/" is length + 29 characters
        EXPECT_EQ(GetFixedPipralFolder().empty(), length + 29 > 259) << length;
    }
    ::setenv("QLN_ROOT", saved.c_str(), 1);
}

// Folders below the common data folder are shared by the computer's users
// (their group hands on to what is made inside, nobody else looks in); a
// user's own folders are the user's only. The key in Settings.ini is no one
// else's either. Whatever the umask says.
TEST(DataFolders, SharedAndPrivateFoldersAndTheKeyFileAreNotForEveryone) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    const mode_t oldMask = ::umask(022);
    auto modeOf = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    const fs::path flash = GetFlashFolder();
    const fs::path user = GetProductUserFolder();
    const fs::path qln = GetDefaultCompanyDataFolder();
    const bool keyWritten = WriteStoredReservationKey({1, 2, 3, 4, 5, 6});
    ::umask(oldMask);
    for (const fs::path& shared : {root.path("common/Brisel"), root.path("common/Brisel/Spanlar"), flash, qln})
        EXPECT_EQ(modeOf(shared), 02770u) << shared;
    EXPECT_EQ(modeOf(root.path("user/Brisel")), 0700u);
    EXPECT_EQ(modeOf(user), 0700u);
    ASSERT_TRUE(keyWritten);
    EXPECT_EQ(modeOf(GetSettingsIniPath()), 0660u);
}

// The install step makes every company folder below the common data folder
// (ordinary users cannot create folders there), shared as the code expects.
TEST(DataFolders, InstallRuleMakesEveryCompanyFolderShared) {
    std::ifstream in(QLN_TMPFILES_RULE);
    ASSERT_TRUE(in) << QLN_TMPFILES_RULE;
    std::set<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string type, path, mode, user, group;
        if (words >> type >> path >> mode >> user >> group && type == "d")
            lines.insert(path + " " + mode + " " + user + " " + group);
    }
    std::set<std::string> companies;
    for (int oem = -1; oem <= 100; ++oem)
        companies.insert(GetCompanyFolderName(oem));
    for (const std::string& company : companies)
        EXPECT_EQ(lines.count("/var/lib/" + company + " 2770 root scanner"), 1u) << company;
    EXPECT_EQ(lines.count("/var/lib/qln/registry 2770 root scanner"), 1u);
}

TEST(DataFolders, LibraryErrorLogIsAlwaysUnderQln) {
    for (int oem : {-1, 0, 1, 2, 5, 10, 11, 20, 30}) {
        FreshRoot root;
        SetProduct(oem, "Spanlar");
        EXPECT_EQ(GetLibraryErrorLogPath(), root.path("common/Qln/QlnErrors.log")) << "OEM " << oem;
        EXPECT_TRUE(fs::is_directory(root.path("common/Qln")));
    }
}

TEST(DataFolders, EmptyProductNameLeavesATrailingSeparator) {
    FreshRoot root;
    SetProduct(30, "");
    EXPECT_EQ(GetProductDataFolder().string(), root.path("common/OV").string() + "/");
    EXPECT_EQ(GetSettingsIniPath(), root.path("common/OV/Settings.ini"));
}

TEST(DataFolders, NoShellFolderFallsBackToTheProgramFolder) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    GetInstalledProductInfo();
    // Below a plain file nothing can be made, so no shell folder can be had.
    WriteFile(root.path("blocker"), "x");
    ::setenv("QLN_ROOT", root.path("blocker/sub").c_str(), 1);
    EXPECT_TRUE(GetShellFolderPath(plat::kCsidlCommonAppData, true).empty());
    fs::path program = plat::ProgramFolder();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(GetSettingsIniPath(), program / "Settings.ini");
    EXPECT_EQ(GetLibraryErrorLogPath(), program / "QlnErrors.log");
    ::setenv("QLN_ROOT", root.root().path().c_str(), 1);
}

TEST(DataFolders, FolderThatCannotBeMadeThrowsAndIsTriedAgain) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    WriteFile(root.path("common/Brisel"), "a file where the company folder belongs");
    try {
        GetSettingsIniPath();
        FAIL() << "no error raised";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("create_directory"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), root.path("common/Brisel"));
    }
    fs::remove(root.path("common/Brisel"));
    EXPECT_EQ(GetSettingsIniPath(), root.path("common/Brisel/Spanlar/Settings.ini"));
    EXPECT_TRUE(fs::is_directory(root.path("common/Brisel/Spanlar")));
}

TEST(DataFolders, DefaultCompanyFolderErrorIsTriedAgain) {
    FreshRoot root;
    WriteFile(root.path("common/Qln"), "x");
    EXPECT_THROW(GetDefaultCompanyDataFolder(), fs::filesystem_error);
    fs::remove(root.path("common/Qln"));
    EXPECT_EQ(GetDefaultCompanyDataFolder(), root.path("common/Qln"));
}

TEST(DataFolders, FlashFolderKeepsItsPathAfterACreationError) {
    FreshRoot root;
    SetProduct(0, "Spanlar");
    WriteFile(root.path("common/Quillon/Spanlar/flash"), "x");
    EXPECT_THROW(GetFlashFolder(), fs::filesystem_error);
    EXPECT_NO_THROW(GetFlashFolder());
    EXPECT_EQ(GetFlashFolder(), root.path("common/Quillon/Spanlar/flash"));
}

TEST(DataFolders, PathsAreFixedOnceComputed) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    const fs::path& first = GetSettingsIniPath();
    SetProduct(2, "Other");
    EXPECT_EQ(&GetSettingsIniPath(), &first);
    EXPECT_EQ(GetSettingsIniPath(), root.path("common/Brisel/Spanlar/Settings.ini"));
}

TEST(DataFolders, ConcurrentFirstCallsAgree) {
    FreshRoot root;
    SetProduct(11, "Spanlar");
    std::vector<fs::path> flash(8), settings(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < flash.size(); ++i)
        threads.emplace_back([&, i] {
            flash[i] = GetFlashFolder();
            settings[i] = GetSettingsIniPath();
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < flash.size(); ++i) {
        EXPECT_EQ(flash[i], root.path("common/Orvane/Spanlar/flash"));
        EXPECT_EQ(settings[i], root.path("common/Orvane/Spanlar/Settings.ini"));
    }
}
