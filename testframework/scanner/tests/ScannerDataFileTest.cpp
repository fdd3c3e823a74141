// Where the data files of a scanner go: the fixed data folder of the
// scanner's generation and chassis, or the caller's folder, or the
// program's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ScannerRig.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"

namespace scannertest {
namespace {

namespace fs = std::filesystem;

enum class FileAt { Nowhere, Program, SearchFolder };

struct LocationCase {
    const char* name;
    int generation;
    FileAt fileAt;
    bool fixedOn;
    bool fromProgramFolder;
    bool useFixedPath;
    const char* givenFolder;  // below the test root; null: empty
    const char* subFolder;    // null: none
    bool makeUnique;
    const char* existing;     // file names already in the resulting folder
    const char* wantFolder;   // below the test root
    const char* wantFile;
};

void WriteFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class DataFileLocation : public ScannerTest, public ::testing::WithParamInterface<LocationCase> {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        m_program = m_root.sub("prog/");
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        ScannerTest::TearDown();
    }

    // With a line of another tool, which no read may drop.
    std::string FixedPathText(bool on) const
    {
        return std::string("Use Fixed Path=") + (on ? "ON" : "OFF") + "\r\nFixed Path=" + m_root.sub("base") +
               "\r\nFixed Path 7Gen=" + m_root.sub("gen7") + "\r\nFixed Path 8Gen=" + m_root.sub("gen8") +
               "\r\nStation Owner=Lab 2\r\nLast Chassis No=CH42\r\n";
    }

    std::string m_program;
};

TEST_P(DataFileLocation, FolderAndFileName)
{
    const LocationCase& c = GetParam();
    SetBE32(0xC0, 60, static_cast<uint32_t>(c.generation));
    std::string settingsFile;
    if (c.fileAt == FileAt::Program)
        settingsFile = m_program + kFixedPathFileName;
    if (c.fileAt == FileAt::SearchFolder) {
        ASSERT_TRUE(SetTestSearchFolders({m_root.sub("drive/")}));
        settingsFile = m_root.sub("drive/Fct_Test/") + kFixedPathFileName;
    }
    if (!settingsFile.empty())
        WriteFile(settingsFile, FixedPathText(c.fixedOn));
    const std::string wantFolder = m_root.sub(c.wantFolder);
    for (std::string names = c.existing ? c.existing : ""; !names.empty();) {
        const size_t end = names.find(' ');
        WriteFile(wantFolder + names.substr(0, end), "x");
        names = end == std::string::npos ? "" : names.substr(end + 1);
    }

    std::string folder = c.givenFolder ? m_root.sub(c.givenFolder) : "";
    std::string fileName = "stale.txt";
    EXPECT_TRUE(m_s.MakeDataFileLocation("dat", "Base", fileName, folder, c.subFolder, c.makeUnique,
                                         c.fromProgramFolder, c.useFixedPath));
    EXPECT_EQ(folder, wantFolder);
    EXPECT_EQ(fileName, c.wantFile);
    // The station's settings file is only read, whatever the generation.
    if (!settingsFile.empty()) {
        std::ifstream in(settingsFile, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, FixedPathText(c.fixedOn));
    }
}

// clang-format off
const LocationCase kCases[] = {
    // name                         gen file at               on     prog   use    given     sub      uniq   existing             folder              file
    {"FixedBesideProgram",          7, FileAt::Program,      true,  true,  true,  "given/", nullptr, false, nullptr,              "gen7/CH42/",       "Base.dat"},
    {"FixedOtherGeneration",        8, FileAt::Program,      true,  true,  true,  "given/", nullptr, false, nullptr,              "gen8/CH42/",       "Base.dat"},
    {"GenerationWithoutEntry",      5, FileAt::Program,      true,  true,  true,  "given/", nullptr, false, nullptr,              "base/CH42/",       "Base.dat"},
    {"FixedFoundBySearch",          7, FileAt::SearchFolder, true,  false, true,  "given/", nullptr, false, nullptr,              "gen7/CH42/",       "Base.dat"},
    {"SearchedFileNotBesideProgram",7, FileAt::SearchFolder, true,  true,  true,  "given/", nullptr, false, nullptr,              "given/",           "Base.dat"},
    {"FixedNotAskedFor",            7, FileAt::Program,      true,  true,  false, "given/", nullptr, false, nullptr,              "given/",           "Base.dat"},
    {"FixedSwitchedOff",            7, FileAt::Program,      false, true,  true,  "given/", nullptr, false, nullptr,              "given/",           "Base.dat"},
    {"NoFileGivenFolder",           7, FileAt::Nowhere,      false, false, true,  "given/", nullptr, false, nullptr,              "given/",           "Base.dat"},
    {"NoFileEmptyFolder",           7, FileAt::Nowhere,      false, false, true,  nullptr,  nullptr, false, nullptr,              "prog/",            "Base.dat"},
    {"EmptyFolderFixedOff",         7, FileAt::Program,      false, true,  true,  nullptr,  nullptr, false, nullptr,              "prog/",            "Base.dat"},
    {"SubFolderUnderFixed",         7, FileAt::Program,      true,  true,  true,  "given/", "sub",   false, nullptr,              "gen7/CH42/sub/",   "Base.dat"},
    {"SubFolderWithSeparator",      7, FileAt::Program,      true,  true,  true,  "given/", "sub/",  false, nullptr,              "gen7/CH42/sub/",   "Base.dat"},
    {"SubFolderUnderGiven",         7, FileAt::Nowhere,      false, false, true,  "given/", "a/b",   false, nullptr,              "given/a/b/",       "Base.dat"},
    {"SubFolderUnderProgram",       7, FileAt::Nowhere,      false, false, true,  nullptr,  "sub",   false, nullptr,              "prog/sub/",        "Base.dat"},
    {"UniqueNameFree",              7, FileAt::Program,      true,  true,  true,  "given/", nullptr, true,  nullptr,              "gen7/CH42/",       "Base.dat"},
    {"UniqueNameTaken",             7, FileAt::Program,      true,  true,  true,  "given/", nullptr, true,  "Base.dat",           "gen7/CH42/",       "Base-1.dat"},
    {"UniqueNameTwiceTaken",        7, FileAt::Nowhere,      false, false, true,  "given/", "sub",   true,  "Base.dat Base-1.dat","given/sub/",       "Base-2.dat"},
    {"NotUniqueKeepsTakenName",     7, FileAt::Program,      true,  true,  true,  "given/", nullptr, false, "Base.dat",           "gen7/CH42/",       "Base.dat"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, DataFileLocation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LocationCase>& info) { return info.param.name; });

}  // namespace
}  // namespace scannertest
