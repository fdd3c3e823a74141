/*
 * Checks which paths the settings layer gives for each brand and product, and which of them a call
 * creates, below a test root named by QLN_ROOT. A path test builds a FreshRoot, sets the product
 * and then calls the getters; the order counts, because product paths are kept once computed, so
 * another brand needs a new root. Errors are provoked with plain files lying where a folder
 * belongs, or by pointing QLN_ROOT below such a file, after which the variable is put back for the
 * rest of the process. Two further tests hold the install rule file against the names the code
 * gives.
 */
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

// Brands 0 and 5 share one folder name. Numbers without a brand, negative ones and both int limits
// included, fall back to "Qln" instead of failing.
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
    // The flag is off here, yet the shell folder is found because the call above has already made
    // it; only the company level stays unmade.
    EXPECT_EQ(GetCompanyFolderPath(plat::kCsidlCommonAppData, 2, false), root.path("common/Dunmar"));
    EXPECT_FALSE(fs::exists(root.path("common/Dunmar")));
    // Both levels are missing at this point, so one call has to make Halvik and then Spanlar below
    // it.
    EXPECT_EQ(GetCompanyFolderSubPath(plat::kCsidlAppData, 10, "Spanlar", true), root.path("user/Halvik/Spanlar"));
    EXPECT_TRUE(fs::is_directory(root.path("user/Halvik/Spanlar")));
}

TEST(DataFolders, BrandAndProductPathsForSpanlarOfBrandOne) {
    FreshRoot root;
    // The product must be set before the first getter runs, since the paths built from it do not
    // change afterwards.
    SetProduct(1, "Spanlar");
    EXPECT_EQ(GetSettingsIniPath(), root.path("common/Brisel/Spanlar/Settings.ini"));
    EXPECT_EQ(GetPipelineIniPath(), root.path("user/Brisel/Spanlar/Pipral/Pipral.ini"));
    EXPECT_EQ(GetJobLogFilePath(), root.path("common/Brisel/Spanlar/JobLog.xml"));
    EXPECT_EQ(GetGigabitLogFilePath(), root.path("common/Brisel/Spanlar/GbElog.txt"));
    EXPECT_EQ(GetProductDataFolder(), root.path("common/Brisel/Spanlar"));
    EXPECT_EQ(GetProductUserFolder(), root.path("user/Brisel/Spanlar"));
    // The product folders exist because their getters make them; a getter that names a file leaves
    // the file to whoever writes it.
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
    // These three brands have different company folders, yet the expected path names Quillon each
    // time. One root serves all of them because the path does not depend on the product.
    for (int oem : {0, 1, 10}) {
        SetProduct(oem, "Other");
        EXPECT_EQ(GetFixedPipralFolder(), root.path("user/Quillon/Spanlar/Pipral")) << oem;
    }
    EXPECT_FALSE(fs::exists(root.path("user/Quillon")));
    const std::string saved = root.root().path();
    for (size_t length : {size_t{200}, size_t{240}}) {
        // Pads the root with a slash and 'd's to exactly the wanted length. 200 + 29 = 229 fits
        // and gives a path; 240 + 29 = 269 is over 259 and gives an empty one. The subtraction is
        // unsigned, so the test root itself must stay below 200 characters.
        const std::string deep = saved + "/" + std::string(length - saved.size() - 1, 'd');
        ::setenv("QLN_ROOT", deep.c_str(), 1);
        // deep + "/user/Quillon/Spanlar/Pipral/" is length + 29 characters
        EXPECT_EQ(GetFixedPipralFolder().empty(), length + 29 > 259) << length;
    }
    ::setenv("QLN_ROOT", saved.c_str(), 1);
}

// Folders below the common data folder are shared by the computer's users
// (their group hands on to what is made inside, nobody else looks in); a
// user's own folders are the user's only. Settings.ini is a shared file like
// the others (the reservation key in it is the adapter's address, which the
// rights do not hide). Whatever the umask says.
TEST(DataFolders, SharedAndPrivateFoldersAndTheKeyFileAreNotForEveryone) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    // With this mask a mode merely passed to the creating call would lose the group's write right:
    // 02770 would end as 02750 and 0660 as 0640. The modes expected below therefore hold only if
    // they are set regardless of the mask.
    const mode_t oldMask = ::umask(022);
    // Masking with 07777 instead of 0777 keeps the set-group-ID bit, so 02770 can be told from
    // 0770.
    auto modeOf = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    const fs::path flash = GetFlashFolder();
    const fs::path user = GetProductUserFolder();
    const fs::path qln = GetDefaultCompanyDataFolder();
    // Only stored here and asserted after the old umask is back: a failing ASSERT returns at once
    // and would leave the changed mask to later tests. The call also creates the Settings.ini
    // whose mode is checked last.
    const bool keyWritten = WriteStoredReservationKey({1, 2, 3, 4, 5, 6});
    ::umask(oldMask);
    for (const fs::path& shared : {root.path("common/Brisel"), root.path("common/Brisel/Spanlar"), flash, qln})
        EXPECT_EQ(modeOf(shared), 02770u) << shared;
    // No set-group-ID bit here, as a private folder has no group to hand on.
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
        // Lines with fewer than five fields or another type, comments among them, are skipped, and
        // further columns are ignored. The four kept fields are joined into one string, so a
        // single lookup checks path, mode, owner and group together.
        if (words >> type >> path >> mode >> user >> group && type == "d")
            lines.insert(path + " " + mode + " " + user + " " + group);
    }
    std::set<std::string> companies;
    // The range takes in -1, the known brands and the gaps between them; the set folds the many
    // numbers that share a name into one entry.
    for (int oem = -1; oem <= 100; ++oem)
        companies.insert(GetCompanyFolderName(oem));
    for (const std::string& company : companies)
        EXPECT_EQ(lines.count("/var/lib/qln/" + company + " 2770 root scanner"), 1u) << company;
    EXPECT_EQ(lines.count("/var/lib/qln/registry 2770 root scanner"), 1u);
    // The error log folder of brands 2 and 5, with the company folders' mode and group.
    EXPECT_EQ(lines.count("/var/lib/qln/System 2770 root scanner"), 1u);
}

// The host service library's run logs go below every OEM name's folder, and
// its plug-ins' files into the service folder below every company folder, one
// name "Service" for both, which ordinary users cannot make there: the install
// step makes them, shared as the company folders.
TEST(DataFolders, InstallRuleMakesEveryOemServiceFolderShared) {
    std::ifstream in(QLN_TMPFILES_RULE);
    ASSERT_TRUE(in) << QLN_TMPFILES_RULE;
    std::set<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string type, path, mode, user, group;
        if (words >> type >> path >> mode >> user >> group && type == "d")
            lines.insert(path + " " + mode + " " + user + " " + group);
    }
    std::set<std::string> names;
    for (int oem = -1; oem <= 100; ++oem)
        names.insert(GetOemName(oem));
    // The ten are Independent, Quillon, Brisel, Dunmar, QuillonEmbedded, Unhandled_OEM, Halvik,
    // OrvaneUk, Brovane and Orvane. A new OEM name changes this count and needs its own lines in
    // the rule file.
    EXPECT_EQ(names.size(), 10u);
    // Each level is looked up by itself, since the right mode on the deepest folder says nothing
    // about its parents. For Brisel these are Brisel, Brisel/Spanlar and Brisel/Spanlar/Service,
    // so ten names need thirty lines.
    for (const std::string& name : names)
        for (const char* sub : {"", "/Spanlar", "/Spanlar/Service"})
            EXPECT_EQ(lines.count("/var/lib/qln/" + name + sub + " 2770 root scanner"), 1u) << name << sub;
    std::set<std::string> companies;
    for (int oem = -1; oem <= 100; ++oem)
        companies.insert(GetCompanyFolderName(oem));
    // Not covered by the loop above: the folder names "Qln" and "OV" are not OEM names, so their
    // service folders are checked only here.
    for (const std::string& company : companies)
        EXPECT_EQ(lines.count("/var/lib/qln/" + company + "/Spanlar/Service 2770 root scanner"), 1u) << company;
    // No second folder whose name differs in case only.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("/service "), std::string::npos) << line;
}

TEST(DataFolders, LibraryErrorLogIsAlwaysUnderQln) {
    for (int oem : {-1, 0, 1, 2, 5, 10, 11, 20, 30}) {
        // Built inside the loop because the path is kept after the first call; with one root for
        // all brands only the first would really be tested.
        FreshRoot root;
        SetProduct(oem, "Spanlar");
        EXPECT_EQ(GetLibraryErrorLogPath(), root.path("common/Qln/QlnErrors.log")) << "OEM " << oem;
        EXPECT_TRUE(fs::is_directory(root.path("common/Qln")));
    }
}

TEST(DataFolders, EmptyProductNameLeavesATrailingSeparator) {
    FreshRoot root;
    SetProduct(30, "");
    // Joining an empty name adds just the separator, so "common/OV" becomes "common/OV/". A file
    // name joined to that adds no second one, which is why the Settings.ini path below looks
    // normal.
    EXPECT_EQ(GetProductDataFolder().string(), root.path("common/OV").string() + "/");
    EXPECT_EQ(GetSettingsIniPath(), root.path("common/OV/Settings.ini"));
}

TEST(DataFolders, NoShellFolderFallsBackToTheProgramFolder) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    // The product record is kept for the process, so it is read now, before QLN_ROOT moves to a
    // place where nothing can be found.
    GetInstalledProductInfo();
    // Below a plain file nothing can be made, so no shell folder can be had.
    WriteFile(root.path("blocker"), "x");
    ::setenv("QLN_ROOT", root.path("blocker/sub").c_str(), 1);
    EXPECT_TRUE(GetShellFolderPath(plat::kCsidlCommonAppData, true).empty());
    fs::path program = plat::ProgramFolder();
    // With an empty program folder the joins below would shrink to bare file names, and the
    // comparisons would show nothing about the fallback.
    ASSERT_FALSE(program.empty());
    // Neither company nor product name appears in the fallback; the file lies directly in the
    // program folder.
    EXPECT_EQ(GetSettingsIniPath(), program / "Settings.ini");
    EXPECT_EQ(GetLibraryErrorLogPath(), program / "QlnErrors.log");
    ::setenv("QLN_ROOT", root.root().path().c_str(), 1);
}

TEST(DataFolders, FolderThatCannotBeMadeThrowsAndIsTriedAgain) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    WriteFile(root.path("common/Brisel"), "a file where the company folder belongs");
    // Caught by hand instead of with EXPECT_THROW because the error's content counts too: it must
    // name the failed step and the folder that was blocked, which is the company folder and not
    // the product folder below it.
    try {
        GetSettingsIniPath();
        FAIL() << "no error raised";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("create_directory"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), root.path("common/Brisel"));
    }
    fs::remove(root.path("common/Brisel"));
    // The failed call has stored no path, so this one starts over and makes both the company and
    // the product level.
    EXPECT_EQ(GetSettingsIniPath(), root.path("common/Brisel/Spanlar/Settings.ini"));
    EXPECT_TRUE(fs::is_directory(root.path("common/Brisel/Spanlar")));
}

TEST(DataFolders, DefaultCompanyFolderErrorIsTriedAgain) {
    FreshRoot root;
    WriteFile(root.path("common/Qln"), "x");
    // This failure is not remembered either: once the file is gone the same call gives the folder.
    // The flash folder in the next test behaves differently.
    EXPECT_THROW(GetDefaultCompanyDataFolder(), fs::filesystem_error);
    fs::remove(root.path("common/Qln"));
    EXPECT_EQ(GetDefaultCompanyDataFolder(), root.path("common/Qln"));
}

// The path is kept although making the folder failed. Only the first call throws; later ones
// return the path while the plain file still lies there, so a returned flash path does not prove
// that the folder exists.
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
    // Held by reference so that the addresses can be compared below: the getter must return the
    // same object each time, not an equal copy. Callers may therefore keep the reference while the
    // product changes.
    const fs::path& first = GetSettingsIniPath();
    SetProduct(2, "Other");
    EXPECT_EQ(&GetSettingsIniPath(), &first);
    EXPECT_EQ(GetSettingsIniPath(), root.path("common/Brisel/Spanlar/Settings.ini"));
}

TEST(DataFolders, ConcurrentFirstCallsAgree) {
    FreshRoot root;
    SetProduct(11, "Spanlar");
    // Sized before the threads start, and each thread writes only its own slot, so the results
    // need no lock. The index is captured by value because the loop goes on changing it.
    std::vector<fs::path> flash(8), settings(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < flash.size(); ++i)
        threads.emplace_back([&, i] {
            flash[i] = GetFlashFolder();
            settings[i] = GetSettingsIniPath();
        });
    for (std::thread& t : threads)
        t.join();
    // Read only after every thread has been joined, which makes their writes visible here.
    for (size_t i = 0; i < flash.size(); ++i) {
        EXPECT_EQ(flash[i], root.path("common/Orvane/Spanlar/flash"));
        EXPECT_EQ(settings[i], root.path("common/Orvane/Spanlar/Settings.ini"));
    }
}

// The brands in question are 5 (QuillonEmbedded, folder Quillon), 11 (OrvaneUk, folder Orvane) and
// 30 (Orvane, folder OV). "Orvane" is thus the name of one brand and the folder of another, so the
// two functions cannot stand in for each other. Also, -1 and unknown numbers have separate names
// here but share the folder Qln.
TEST(CompanyFolder, OemNameDiffersFromTheFolderNameForThreeBrands) {
    const struct {
        int oem;
        const char* name;
    } cases[] = {
        {-1, "Independent"}, {0, "Quillon"},  {1, "Brisel"},          {2, "Dunmar"},
        {5, "QuillonEmbedded"}, {7, "Unhandled_OEM"}, {10, "Halvik"}, {11, "OrvaneUk"},
        {20, "Brovane"},     {30, "Orvane"},  {INT_MIN, "Unhandled_OEM"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetOemName(c.oem), c.name) << "OEM " << c.oem;
}

// Brands 2 and 5 share the System folder, which the call names but does not make. The others get
// their company folder, made on the way; the unknown number 7 ends in Qln just as -1 does.
TEST(DataFolders, ErrorLogOfEveryBrand) {
    const struct {
        int oem;
        const char* path;        // below the test root
        const char* madeFolder;  // what the call creates; nullptr: nothing
    } cases[] = {
        {2, "common/System/ErrorLog.txt", nullptr},   {5, "common/System/ErrorLog.txt", nullptr},
        {0, "common/Quillon/ErrorLog.txt", "common/Quillon"}, {-1, "common/Qln/ErrorLog.txt", "common/Qln"},
        {30, "common/OV/ErrorLog.txt", "common/OV"},  {7, "common/Qln/ErrorLog.txt", "common/Qln"},
    };
    for (const auto& c : cases) {
        FreshRoot root;
        // Made beforehand so that whatever turns up in it is the getter's doing. The emptiness
        // check for brands 2 and 5 also needs it, as is_empty throws on a missing folder.
        ASSERT_TRUE(plat::CreateFolderChain(root.path("common").string()));
        // The brand comes in as an argument, so no product has to be set.
        EXPECT_EQ(GetErrorLogFilePath(c.oem), root.path(c.path)) << "OEM " << c.oem;
        if (c.madeFolder)
            EXPECT_TRUE(fs::is_directory(root.path(c.madeFolder))) << "OEM " << c.oem;
        else
            EXPECT_TRUE(fs::is_empty(root.path("common"))) << "OEM " << c.oem;
    }
}

TEST(DataFolders, ErrorLogWithoutACommonDataFolderLiesInTheProgramFolder) {
    FreshRoot root;
    WriteFile(root.path("blocker"), "x");
    ::setenv("QLN_ROOT", root.path("blocker/sub").c_str(), 1);
    // The program folder replaces the whole "common/Quillon" part; no company folder is put in
    // between.
    EXPECT_EQ(GetErrorLogFilePath(0), fs::path(plat::ProgramFolder()) / "ErrorLog.txt");
    ::setenv("QLN_ROOT", root.root().path().c_str(), 1);
}

// With brand 0 the company folder is Quillon, so the three rows below Qln show that those files do
// not follow the brand, while the rest lie in the product folder.
TEST(DataFolders, FileTableBelowTheProductAndTheQlnFolder) {
    FreshRoot root;
    SetProduct(0, "Spanlar");
    const struct {
        const fs::path& (*get)();
        const char* path;
        bool created;
    } cases[] = {
        {&GetAccountLogFilePath, "common/Qln/Account.log", false},
        {&GetSpanlarServiceLogFilePath, "common/Qln/Spanlar Service.log", false},
        {&GetSpanlarServiceBackupFilePath, "common/Qln/Spanlar Service.bck", false},
        {&GetRemoteScanServerFilePath, "common/Quillon/Spanlar/RemoteScanServer.txt", false},
        {&GetRawtapFolder, "common/Quillon/Spanlar/Rawtap", true},
        {&GetServiceFolder, "common/Quillon/Spanlar/Service", true},
        {&GetCalibrationFolder, "common/Quillon/Spanlar/Calibration", true},
        {&GetSpanlarCalibrateLogFilePath, "common/Quillon/Spanlar/Calibration/SpanlarCalibrate.log", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.get(), root.path(c.path));
        // Has to follow the getter call, since it checks that call's side effect: rows marked true
        // name folders the getter makes, rows marked false name files it leaves alone.
        EXPECT_EQ(fs::exists(root.path(c.path)), c.created) << c.path;
    }
    // Compared as text to make the closing slash part of the check.
    EXPECT_EQ(GetServiceFolderWithSlash().string(), root.path("common/Quillon/Spanlar/Service/").string());
    EXPECT_EQ(fs::status(root.path("common/Quillon/Spanlar/Rawtap")).permissions() & fs::perms::others_all,
              fs::perms::none);
}

TEST(DataFolders, BackupFoldersEndWithTheirSubFolderAndCreateNothing) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    const fs::path temp = GetTempBackupFolder("job7");
    EXPECT_EQ(temp, root.path("common/Brisel/Spanlar/TempBackup/job7"));
    EXPECT_EQ(GetAutoBackupFolder("job7"), root.path("common/Brisel/Spanlar/AutoBackup/job7"));
    // Only the backup levels are checked for absence. Making them is left to the caller, who gets
    // a path that may not exist yet.
    EXPECT_FALSE(fs::exists(root.path("common/Brisel/Spanlar/TempBackup")));
    EXPECT_FALSE(fs::exists(root.path("common/Brisel/Spanlar/AutoBackup")));
}

// These three behave like the flash folder: the first call throws, the second returns the path
// with the blocking file still in place. Each getter gets its own root so that its call really is
// the first.
TEST(DataFolders, CreatedTableFolderKeepsItsPathAfterACreationError) {
    const struct {
        const fs::path& (*get)();
        const char* name;
    } cases[] = {{&GetRawtapFolder, "Rawtap"}, {&GetServiceFolder, "Service"}, {&GetCalibrationFolder, "Calibration"}};
    for (const auto& c : cases) {
        FreshRoot root;
        SetProduct(0, "Spanlar");
        WriteFile(root.path("common/Quillon/Spanlar/") / c.name, "a file where the folder belongs");
        EXPECT_THROW(c.get(), fs::filesystem_error) << c.name;
        EXPECT_EQ(c.get(), root.path("common/Quillon/Spanlar/") / c.name);
    }
}

// The blocking file is never removed, yet the second call succeeds: the calibration folder reports
// its error once and gives its path from then on, so the log path can be put together on the
// retry.
TEST(DataFolders, CalibrateLogIsRetriedAfterTheCalibrationFolderFailed) {
    FreshRoot root;
    SetProduct(0, "Spanlar");
    WriteFile(root.path("common/Quillon/Spanlar/Calibration"), "x");
    EXPECT_THROW(GetSpanlarCalibrateLogFilePath(), fs::filesystem_error);
    EXPECT_EQ(GetSpanlarCalibrateLogFilePath(), root.path("common/Quillon/Spanlar/Calibration/SpanlarCalibrate.log"));
}

TEST(DataFolders, ShellBuildingBlocksWithTheLocalDataFolder) {
    FreshRoot root;
    EXPECT_EQ(GetLocalAppDataFolder(true), root.path("local"));
    EXPECT_EQ(GetLocalAppDataCompanyFolder(11, true), root.path("local/Orvane"));
    EXPECT_EQ(GetLocalAppDataCompanySubFolder(11, "Spanlar", true), root.path("local/Orvane/Spanlar"));
    EXPECT_TRUE(fs::is_directory(root.path("local/Orvane/Spanlar")));
    // A user's local data is private like the roaming data, so neither group nor others may have
    // any right.
    EXPECT_EQ(fs::status(root.path("local/Orvane")).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    // Without the create flag a missing shell folder is not there: the program folder stands in.
    EXPECT_EQ(GetCommonAppDataFolder(false), fs::path(plat::ProgramFolder()));
    // This call makes the shell folder, which the call without the flag on the next line relies
    // on; before it, the program folder was the answer.
    EXPECT_EQ(GetCommonAppDataFolder(true), root.path("common"));
    EXPECT_EQ(GetCommonAppDataCompanyFolder(20, false), root.path("common/Brovane"));
    EXPECT_FALSE(fs::exists(root.path("common/Brovane")));
    EXPECT_EQ(GetAppDataCompanyFolder(30, true), root.path("user/OV"));
    EXPECT_TRUE(fs::is_directory(root.path("user/OV")));
}

TEST(DataFolders, ShellBuildingBlocksFallBackToTheBareProgramFolder) {
    FreshRoot root;
    WriteFile(root.path("blocker"), "x");
    ::setenv("QLN_ROOT", root.path("blocker/sub").c_str(), 1);
    const fs::path program = plat::ProgramFolder();
    EXPECT_EQ(GetProgramFolderPath(), program);
    EXPECT_EQ(GetAppDataFolder(true), program);
    EXPECT_EQ(GetLocalAppDataCompanyFolder(0, true), program);
    // Company and sub-folder names are dropped, not appended, so nothing like Quillon/Spanlar is
    // asked for below the program folder. The file getters differ in that they still add their
    // file name.
    EXPECT_EQ(GetCommonAppDataCompanySubFolder(0, "Spanlar", true), program);
    EXPECT_EQ(GetLocalAppDataCompanySubFolder(0, "Spanlar", true), program);
    ::setenv("QLN_ROOT", root.root().path().c_str(), 1);
}

TEST(DataFolders, ConcurrentFirstCallsOfTheTableAgree) {
    FreshRoot root;
    SetProduct(11, "Spanlar");
    std::vector<fs::path> rawtap(8), account(8), calibrate(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < rawtap.size(); ++i)
        threads.emplace_back([&, i] {
            // The three results rest on different bases: a created folder, a file below Qln and a
            // file inside a created folder. Whichever thread comes first, the others must see the
            // finished path and never an empty or partial one.
            rawtap[i] = GetRawtapFolder();
            account[i] = GetAccountLogFilePath();
            calibrate[i] = GetSpanlarCalibrateLogFilePath();
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < rawtap.size(); ++i) {
        EXPECT_EQ(rawtap[i], root.path("common/Orvane/Spanlar/Rawtap"));
        EXPECT_EQ(account[i], root.path("common/Qln/Account.log"));
        EXPECT_EQ(calibrate[i], root.path("common/Orvane/Spanlar/Calibration/SpanlarCalibrate.log"));
    }
}

// The service output folder and the service folder are one folder: on a file
// system where case counts a second folder "service" would part the files.
TEST(DataFolders, ServiceFolderWithSlashIsTheServiceFolder) {
    FreshRoot root;
    SetProduct(0, "Spanlar");
    const fs::path withSlash = GetServiceFolderWithSlash();
    const fs::path service = GetServiceFolder();
    EXPECT_EQ(withSlash.string(), service.string() + "/");
    struct stat a {}, b {};
    // Both structs start zeroed, so two failed stat calls would compare as equal; ASSERT ends the
    // test before that can pass for a match.
    ASSERT_EQ(::stat(withSlash.c_str(), &a), 0);
    ASSERT_EQ(::stat(service.c_str(), &b), 0);
    // Equal text does not prove one folder, but the same inode on the same device does. Inode
    // numbers are unique only within a device, hence the second comparison.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_dev, b.st_dev);
    // The names are read from the directory because an existence check for "service" would also
    // succeed for "Service" on a file system that ignores case.
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(root.path("common/Quillon/Spanlar")))
        entries.insert(e.path().filename().string());
    EXPECT_EQ(entries.count("service"), 0u);
    EXPECT_EQ(entries.count("Service"), 1u);
}

TEST(DataFolders, ServiceFolderWithSlashReportsTheFolderThatCannotBeMade) {
    FreshRoot root;
    SetProduct(0, "Spanlar");
    WriteFile(root.path("common/Quillon/Spanlar/Service"), "a file where the folder belongs");
    EXPECT_THROW(GetServiceFolderWithSlash(), fs::filesystem_error);
    // As with the plain service folder, the error comes once and the path is returned afterwards,
    // slash included, although a file still occupies the place.
    EXPECT_EQ(GetServiceFolderWithSlash().string(), root.path("common/Quillon/Spanlar/Service/").string());
}

using QuillonGetter = fs::path (*)(const std::string&, bool);

// An empty lastName also marks the one-level forms, which return the bare program folder when no
// shell folder can be had; the tests choose the sub-path by it.
struct QuillonCase {
    const char* name;
    QuillonGetter get;
    const char* expected;  // below the root, for sub-path "Spanlar/Run"
    const char* lastName;  // joined to the program folder without a shell folder
};

const QuillonCase kQuillonCases[] = {
    {"Common", &GetQuillonCommonPath, "common/Quillon/Spanlar", ""},
    {"AppData", &GetQuillonAppDataPath, "user/Quillon/Spanlar", ""},
    {"Log", &GetQuillonLogFolder, "user/Quillon/Spanlar/Run/Log", "Log"},
    {"Temp", &GetQuillonTempFolder, "user/Quillon/Spanlar/Run/Temp", "Temp"},
};

TEST(QuillonFolders, PathsWithAndWithoutTheCreateFlag) {
    for (const QuillonCase& c : kQuillonCases) {
        FreshRoot root;
        // The one-level forms take a one-level sub-path; Log and Temp two.
        const std::string sub = c.lastName[0] ? "Spanlar/Run" : "Spanlar";
        // The shell folders are there; what lies below them is the getters' to make.
        fs::create_directories(root.path("common"));
        fs::create_directories(root.path("user"));
        // The call without the flag has to come first: once the folders are made, checking that
        // they are absent would be pointless. It also needs the shell folders made above, or the
        // program folder would be the answer.
        EXPECT_EQ(c.get(sub, false), root.path(c.expected)) << c.name;
        EXPECT_FALSE(fs::exists(root.path("common/Quillon"))) << c.name;
        EXPECT_FALSE(fs::exists(root.path("user/Quillon"))) << c.name;
        EXPECT_EQ(c.get(sub, true), root.path(c.expected)) << c.name;
        // For Log this means four new levels from a single call: Quillon, Spanlar, Run and Log
        // below the user folder.
        EXPECT_TRUE(fs::is_directory(root.path(c.expected))) << c.name;
        // Made again: an existing folder is no error.
        EXPECT_EQ(c.get(sub, true), root.path(c.expected)) << c.name;
    }
}

// The one-level forms make only the last level of the sub-path. With Spanlar missing, making
// Spanlar/Run fails, and the error carries the path ending in Run, not the missing parent.
TEST(QuillonFolders, TwoMissingLevelsOfTheOneLevelFormsThrow) {
    const QuillonGetter oneLevel[] = {&GetQuillonCommonPath, &GetQuillonAppDataPath};
    for (QuillonGetter get : oneLevel) {
        FreshRoot root;
        try {
            get("Spanlar/Run", true);
            // Unlike FAIL, this does not return from the test, so the other getter is still tried.
            ADD_FAILURE() << "no error raised";
        } catch (const fs::filesystem_error& e) {
            EXPECT_NE(std::string(e.what()).find("create_directory"), std::string::npos) << e.what();
            EXPECT_EQ(e.path1().filename(), "Run");
        }
    }
}

TEST(QuillonFolders, ACompanyFolderThatIsAFileReachesTheCaller) {
    for (const QuillonCase& c : kQuillonCases) {
        FreshRoot root;
        // Both places are blocked so that one setup serves all rows: AppData, Log and Temp meet
        // the file below "user", Common the one below "common".
        WriteFile(root.path("user/Quillon"), "x");
        WriteFile(root.path("common/Quillon"), "x");
        try {
            c.get("Spanlar", true);
            ADD_FAILURE() << c.name << ": no error raised";
        } catch (const fs::filesystem_error& e) {
            EXPECT_NE(std::string(e.what()).find("create_directory"), std::string::npos) << e.what();
        }
    }
}

// The sub-path is dropped in the fallback: for "Spanlar/Run" the Log row gives the program folder
// plus "Log", while Common and AppData give the program folder alone.
TEST(QuillonFolders, WithoutAShellFolderTheProgramFolderStandsIn) {
    for (const QuillonCase& c : kQuillonCases) {
        FreshRoot root;
        WriteFile(root.path("blocker"), "x");
        ::setenv("QLN_ROOT", root.path("blocker/sub").c_str(), 1);
        const fs::path program = plat::ProgramFolder();
        ASSERT_FALSE(program.empty());
        // Without the flag nothing is made in the program folder.
        EXPECT_EQ(c.get("Spanlar/Run", false), c.lastName[0] ? program / c.lastName : program) << c.name;
        ::setenv("QLN_ROOT", root.root().path().c_str(), 1);
    }
}
