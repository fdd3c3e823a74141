// The IT8 reference folder the worker and the calibration program share:
// beside the host program when its folder is writable, else in the product
// data folder; a reference is taken from there, else from the package's
// shipped references beside the worker.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run/It8Folder.h"

namespace {

namespace fs = std::filesystem;
using qln::worker::FindIt8Reference;
using qln::worker::It8ReferenceFolder;
using qln::worker::It8ReferenceFolderOf;
using qln::worker::ShippedIt8ReferenceFolder;

struct FolderCase {
    const char* name;
    const char* program;
    bool writable;
    const char* data;
    const char* folder;
};

class It8FolderRule : public ::testing::TestWithParam<FolderCase> {};

TEST_P(It8FolderRule, ChoosesThePlaceAUserCanWrite) {
    const FolderCase& c = GetParam();
    EXPECT_EQ(It8ReferenceFolderOf(c.program, c.writable, c.data), c.folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, It8FolderRule,
    ::testing::Values(
        FolderCase{"BesideAWritableProgram", "/home/op/station/", true, "/var/lib/qln/Quillon/Spanlar",
                   "/home/op/station/IT8/"},
        FolderCase{"InstalledProgramUsesTheProductDataFolder", "/usr/bin/", false, "/var/lib/qln/Quillon/Spanlar",
                   "/var/lib/qln/Quillon/Spanlar/IT8/"},
        FolderCase{"NoProductDataFolderKeepsTheProgramsFolder", "/usr/bin", false, "", "/usr/bin/IT8/"},
        FolderCase{"ASeparatorIsAddedOnce", "/opt/station", true, "", "/opt/station/IT8/"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

class It8Reference : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "it8folder.XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_program = tmpl + "/";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_program, ec);
    }
    static void Write(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "IT8.7/2\n";
    }
    std::string m_program;
};

TEST_F(It8Reference, AWritableProgramFolderKeepsItsOwnReferences) {
    EXPECT_EQ(It8ReferenceFolder(m_program), m_program + "IT8/");
    Write(m_program + "IT8/R000001.IT8");
    EXPECT_EQ(FindIt8Reference(m_program, "R000001.IT8"), m_program + "IT8/R000001.IT8");
    EXPECT_EQ(FindIt8Reference(m_program, "R000002.IT8"), "");
}

// The test program's folder stands for the worker's: the package's
// references are found there when the program's own folder lacks them, and
// the own folder's copy comes first.
TEST_F(It8Reference, TheShippedReferencesAnswerWhatTheOwnFolderLacks) {
    const std::string shipped = ShippedIt8ReferenceFolder();
    ASSERT_FALSE(shipped.empty());
    const std::string name = "shipped-" + fs::path(m_program).parent_path().filename().string() + ".it8";
    Write(shipped + name);
    EXPECT_EQ(FindIt8Reference(m_program, name), shipped + name);
    Write(m_program + "IT8/" + name);
    EXPECT_EQ(FindIt8Reference(m_program, name), m_program + "IT8/" + name);
    fs::remove(shipped + name);
}

TEST_F(It8Reference, ANameThatIsNoPlainFileNameFindsNothing) {
    Write(m_program + "IT8/R000001.IT8");
    Write(m_program + "secret.txt");
    for (const char* name : {"../secret.txt", "sub/R000001.IT8", "..", ".", "", "..\\secret.txt"})
        EXPECT_EQ(FindIt8Reference(m_program, name), "") << name;
}

}  // namespace
