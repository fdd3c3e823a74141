/*
 * Checks the lookups that turn scanner family and OEM numbers into folder codes, ini file names
 * and full paths, and the time stamp put in front of names. Most tests walk a table of inputs and
 * expected texts. The lookups build on each other: a family's code becomes a folder below the
 * program folder, and a family without a code gives an empty path.
 */
#include "environment/SuiteFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/folders.h"
#include "qln_test_root.h"

namespace {
namespace env = qln::environment;

// Numbers without an entry give an empty string, including gaps such as 19 to 22 and the largest
// 32-bit value. 49 and 50 share one code.
TEST(ScannerFamilyCode, TableCases) {
    const struct {
        uint32_t family;
        const char* code;
    } cases[] = {
        {0, "Pzl44"},      {4, "CisTestJig"}, {10, "Cvr236"},  {11, "iMz18"},   {18, "Drm18"},  {19, ""},
        {20, ""},          {22, ""},          {23, "Wmb24"},   {28, "Mrw36"},   {36, "Generic"}, {37, ""},
        {38, ""},          {39, "Znd42"},     {42, "MrwV60"},  {43, ""},        {48, ""},       {49, "MrwLens"},
        {50, "MrwLens"},   {51, "MrwV42D"},   {52, "MrwV60D"}, {53, "Hrp36"},   {54, "Hrp24"},  {55, "Hrp44"},
        {56, ""},          {255, ""},         {0xFFFFFFFFu, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(env::GetScannerFamilyCode(c.family), c.code) << c.family;
}

TEST(ScannerFamilyCode, EveryListedNumberHasItsOwnFolderNameExceptTheLensPair) {
    int withCode = 0;
    // Adding or dropping a family changes the total of 44. The loop goes beyond 255 so that an
    // entry above it would be counted too.
    for (uint32_t family = 0; family <= 300; ++family)
        if (!env::GetScannerFamilyCode(family).empty())
            ++withCode;
    // 0-18, 23-36, 39-42, 49-55: the numbers the table lists.
    EXPECT_EQ(withCode, 19 + 14 + 4 + 7);
}

// The letter is compared exactly: only a capital B selects the Tavrin file, while a small b or a
// zero character gets the same name as A. Other families ignore the letter.
TEST(SuiteIniFileName, PlatformLetterMattersForFamilyTenOnly) {
    const struct {
        uint32_t family;
        char letter;
        const char* name;
    } cases[] = {
        {10, 'A', "Fidello_Olmet.ini"}, {10, 'B', "Fidello_Tavrin.ini"}, {10, 'b', "Fidello_Olmet.ini"},
        {10, '\0', "Fidello_Olmet.ini"}, {28, 'B', "Fidello.ini"},       {28, 'A', "Fidello.ini"},
        {255, 'B', "Fidello.ini"},
    };
    // Compares the characters; EXPECT_EQ on C strings would compare addresses.
    for (const auto& c : cases)
        EXPECT_STREQ(env::GetSuiteIniFileName(c.family, c.letter), c.name) << c.family << " " << c.letter;
}

TEST(ProgramNameAndFolder, OfTheRunningTest) {
    EXPECT_EQ(env::GetProgramName(), "testenv_tests");
    // The platform call returns the folder without a closing slash. This one adds it, so file
    // names can be appended directly.
    EXPECT_EQ(env::GetProgramFolder(), plat::ProgramFolder() + "/");
}

TEST(ServiceSingleTasksIniPath, ModelFolderBelowTheProgramFolder) {
    EXPECT_EQ(env::GetServiceSingleTasksIniPath(28), env::GetProgramFolder() + "Mrw36/ServiceSingleTasks.ini");
    EXPECT_EQ(env::GetServiceSingleTasksIniPath(50), env::GetProgramFolder() + "MrwLens/ServiceSingleTasks.ini");
    // Callers must test for an empty result, which stands for a family that has no model folder.
    EXPECT_EQ(env::GetServiceSingleTasksIniPath(255), "");
    EXPECT_EQ(env::GetServiceSingleTasksIniPath(20), "");
}

TEST(OemServiceFolder, NamedAfterTheOemNameAndNotCreated) {
    plat::testing::TempRoot root;
    EXPECT_EQ(env::GetOemServiceFolder(0), "");  // no common data folder yet
    // Must come after the check above, which needs the folder to be absent.
    ASSERT_TRUE(plat::CreateFolderChain(root.sub("common")));
    const struct {
        int oem;
        const char* folder;
    } cases[] = {
        {-1, "common/Independent/Spanlar/Service/"},
        {30, "common/Orvane/Spanlar/Service/"},
        {5, "common/QuillonEmbedded/Spanlar/Service/"},
        {99, "common/Unhandled_OEM/Spanlar/Service/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(env::GetOemServiceFolder(c.oem), root.sub(c.folder)) << c.oem;
    // The calls only compose a path; creating the folder is left to the caller.
    EXPECT_TRUE(std::filesystem::is_empty(root.sub("common")));
}

TEST(TimeStampPrefix, UtcFieldsZeroFilled) {
    const struct {
        std::time_t when;
        const char* text;
    } cases[] = {
        {1741158249, "2025-03-05_07.04.09_"},  // 5 March 2025, 07:04:09 UTC
        {0, "1970-01-01_00.00.00_"},
        {1767225599, "2025-12-31_23.59.59_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(env::GetTimeStampPrefix(c.when), c.text);
    // Only the length is compared, 20 characters, because the text depends on the current time.
    EXPECT_EQ(env::GetTimeStampPrefix().size(), std::string("2025-03-05_07.04.09_").size());
}

}  // namespace
