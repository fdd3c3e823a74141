// The front ends' shared routines: the product information and its folders
// (by the installed OEM type and product name), and the system's error log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/error_log.h"
#include "frontend/product_info.h"
#include "frontend/program_setup.h"
#include "lowlevel/settings/registry_layout.h"
#include "platform/folders.h"
#include "settings_test_support.h"

namespace {

using namespace qln::frontend;
using settings_test::FreshRoot;
using settings_test::SetProduct;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string instead of an error, so a log that was never
// written shows up as failed searches.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FrontEndFolders : public ::testing::Test {
protected:
    // The member `root` is built before this body runs and destroyed after the destructor's body,
    // so both resets happen while the test's root is in place. Without them, folders kept by the
    // front-end code could carry over from one test to the next.
    FrontEndFolders() { internal::ResetFrontEndFoldersForTesting(); }
    ~FrontEndFolders() override { internal::ResetFrontEndFoldersForTesting(); }
    FreshRoot root;
};

TEST_F(FrontEndFolders, CompanyFolderByOemType) {
    const fs::path common = GetCommonAppDataFolder();
    ASSERT_FALSE(common.empty());
    // Types are matched singly, not by range: 30 gives "OV" but 31 falls back to "Qln", as do -1,
    // 3 and 7. Types 0 and 5 share "Quillon", so the call for 5 meets a folder that already exists
    // and must still succeed.
    const struct {
        int oem;
        const char* folder;
    } cases[] = {{0, "Quillon"}, {5, "Quillon"}, {1, "Brisel"}, {2, "Dunmar"}, {10, "Halvik"}, {11, "Orvane"},
                 {20, "Brovane"}, {30, "OV"},    {-1, "Qln"},   {3, "Qln"},    {7, "Qln"},     {31, "Qln"}};
    for (const auto& c : cases) {
        const fs::path company = GetCompanyFolderByOemType(c.oem);
        EXPECT_EQ(company, common / c.folder) << c.oem;
        EXPECT_TRUE(fs::is_directory(company)) << c.oem;
        const fs::path sub = GetCompanySubFolder(c.oem, "Sub");
        EXPECT_EQ(sub, common / c.folder / "Sub") << c.oem;
        EXPECT_TRUE(fs::is_directory(sub)) << c.oem;
        EXPECT_EQ(GetCompanyFolderOrProgramFolder(c.oem), company) << c.oem;
    }
}

// The product data and calibration data folders follow the installed OEM
// type and product name; missing entries give the defaults (OEM type -1:
// "Qln", no name: the company folder itself).
TEST_F(FrontEndFolders, ProductAndCalibrationDataFoldersOfTheInstalledProduct) {
    const struct {
        int oem;  // -2: no entries at all
        const char* name;
        const char* company;
    } cases[] = {{20, "Spanlar X", "Brovane"}, {0, "Spanlar", "Quillon"}, {3, "P", "Qln"}, {-2, "", "Qln"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oem);
        // The case without entries expects type -1 and an empty name, so it must not see what
        // SetProduct stored for the case before it (type 3, "P"). The reset that follows drops
        // folders kept from the previous root.
        FreshRoot fresh;
        internal::ResetFrontEndFoldersForTesting();
        if (c.oem != -2)
            SetProduct(c.oem, c.name);
        const ProductInfo& info = GetProductInfo();
        EXPECT_EQ(info.oemType, c.oem == -2 ? -1 : c.oem);
        EXPECT_EQ(info.name, c.name);
        // With an empty name, operator/ adds only a separator: the expected path ends in "Qln/",
        // which path comparison tells apart from plain "Qln".
        const fs::path data = GetCommonAppDataFolder() / c.company / c.name;
        EXPECT_EQ(GetProductDataFolder(), data);
        const fs::path& calibration = GetCalibrationDataFolder();
        EXPECT_EQ(calibration, data / "Calibration");
        EXPECT_TRUE(fs::is_directory(calibration));
        EXPECT_EQ(&GetCalibrationDataFolder(), &calibration);  // kept
        internal::ResetFrontEndFoldersForTesting();
    }
}

// A calibration folder that cannot be made is reported to the caller, and
// the next call tries again.
TEST_F(FrontEndFolders, CalibrationDataFolderThatCannotBeMadeThrowsAndIsRetried) {
    SetProduct(1, "Blocked");
    // This call has to make the folder as well, because the stream below does not create missing
    // parent folders.
    const fs::path data = GetProductDataFolder();
    ASSERT_FALSE(data.empty());
    // The temporary stream closes at the end of the statement, so a regular file holds the name
    // before the folder is asked for.
    std::ofstream(data / "Calibration") << "a file in the way";
    EXPECT_THROW(GetCalibrationDataFolder(), fs::filesystem_error);
    fs::remove(data / "Calibration");
    EXPECT_EQ(GetCalibrationDataFolder(), data / "Calibration");
}

TEST(FrontEndErrorLog, PathByOemType) {
    // The company folder is handed in, so type 20 gives "/data/Qln" here although its own company
    // folder is "Brovane". Only types 2 and 5 of the table go to the System folder below the third
    // argument.
    const fs::path company = "/data/Qln";
    const struct {
        int oem;
        fs::path expected;
    } cases[] = {{2, "/mnt/d/System/ErrorLog.txt"}, {5, "/mnt/d/System/ErrorLog.txt"},
                 {0, "/data/Qln/ErrorLog.txt"},     {-1, "/data/Qln/ErrorLog.txt"},
                 {20, "/data/Qln/ErrorLog.txt"},    {3, "/data/Qln/ErrorLog.txt"}};
    for (const auto& c : cases)
        EXPECT_EQ(GetErrorLogFilePath(c.oem, company, "/mnt/d"), c.expected) << c.oem;
}

TEST(FrontEndErrorLog, EntriesCarryTheApplicationTextsAndAreSeparated) {
    plat::testing::TempRoot root;
    const fs::path log = root.sub("ErrorLog.txt");
    // The texts stay set for later reports in the same process, which is why the test ends by
    // emptying them.
    SetErrorLogApplicationTexts("Shared Scanner", "5.1", "1.0.0.0");
    ReportErrorToLog(0x80004005u, "Failed to open QlnLowLevel library", log);
    ReportErrorToLog(0x80004005u, "second", log);
    const std::string text = ReadAll(log);
    const std::string separator = std::string(80, '-') + "\n";
    EXPECT_NE(text.find("\n\nApplication : Shared Scanner 5.1, 1.0.0.0.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to open QlnLowLevel library"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
    size_t separators = 0;
    // The newline in the separator ties a match to the end of a dash line, so moving on by one
    // character cannot count a line twice. Two matches also show that the second report was added
    // to the first.
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, at + 1))
        ++separators;
    EXPECT_EQ(separators, 2u);
    SetErrorLogApplicationTexts({}, {}, {});
}

TEST(FrontEndErrorLog, UnwritableLogIsReportedByTheEntryAndSilentForReports) {
    plat::testing::TempRoot root;
    const fs::path missing = root.sub("no/such/folder/ErrorLog.txt");
    EXPECT_EQ(AppendErrorLogEntry(1, "a", "b", "c", "m", missing), 1);
    ReportErrorToLog(1, "dropped", missing);  // must not throw or stop the program
    EXPECT_FALSE(fs::exists(missing));
}

// The key texts built at start name the keys the settings code reads and
// writes; the product information comes from the product information key they
// give; the error text object starts with both tables empty.
TEST_F(FrontEndFolders, ProgramSetUpKeysAndEmptyErrorTexts) {
    SetUpProgramTexts();
    const InstalledSystemKeys& keys = GetInstalledSystemKeys();
    const struct {
        const std::string& built;
        const char* expected;
    } cases[] = {{keys.base, "Software\\Qln\\Spanlar\\"},
                 {keys.energyStarInfo, qln::lowlevel::kEnergyStarInfoKey},
                 {keys.vedEruruInfo, qln::lowlevel::kVedEruruInfoKey},
                 {keys.apps, qln::lowlevel::kAppsKey},
                 {keys.productInfo, qln::lowlevel::kProductInfoKey}};
    // Four of the five keys are compared with the settings code's own constants, so a key changed
    // on one side alone fails here.
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);

    namespace reg = plat::registry;
    // Both values are written to the 32-bit registry view and must be in place before the product
    // information is read. A failed write ends the test, since the checks below would have nothing
    // to find.
    ASSERT_EQ(reg::SetString(reg::Root::LocalMachine, keys.productInfo, reg::kKeyWow64_32Key, "Name", "Vardo Pro"), 0);
    ASSERT_EQ(reg::SetDword(reg::Root::LocalMachine, keys.productInfo, reg::kKeyWow64_32Key, "OEM", 20u), 0);
    EXPECT_EQ(GetProductInfo().name, "Vardo Pro");
    EXPECT_EQ(GetProductInfo().oemType, 20);

    EXPECT_EQ(GetProgramErrorTexts().ProgramTextCount(), 0u);
    EXPECT_EQ(GetProgramErrorTexts().TranslationCount(), 0u);
    EXPECT_EQ(&GetProgramErrorTexts(), &GetProgramErrorTexts());
}

}  // namespace
