// The factory-station switch and the rework program's name.
#include "task/StationChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "environment/PathHelpers.h"
#include "platform/run_program.h"
#include "qln_test_root.h"

namespace {
namespace fs = std::filesystem;
using namespace qln::task;

class FactoryStationSwitchTest : public ::testing::Test {
protected:
    fs::path Switch() const { return fs::path(m_root.path()) / "common/Quillon/FactoryStation" / kFactoryStationSwitchName; }
    plat::testing::TempRoot m_root;
};

TEST_F(FactoryStationSwitchTest, FolderLiesBelowTheCommonDataFolder)
{
    EXPECT_EQ(GetFactoryStationFolder(false), Switch().parent_path());
    EXPECT_FALSE(fs::exists(Switch().parent_path()));
    EXPECT_TRUE(EnsureFactoryStationFolder());
    EXPECT_TRUE(fs::is_directory(Switch().parent_path()));
}

TEST_F(FactoryStationSwitchTest, EnsureCreatesFolderAndSwitchOnce)
{
    EXPECT_FALSE(IsFactoryStationSwitchPresent());
    ASSERT_TRUE(EnsureFactoryStationSwitch());
    EXPECT_TRUE(fs::is_regular_file(Switch()));
    EXPECT_EQ(fs::file_size(Switch()), 0u);
    EXPECT_TRUE(IsFactoryStationSwitchPresent());
    EXPECT_TRUE(EnsureFactoryStationSwitch());
    fs::remove(Switch());
    EXPECT_FALSE(IsFactoryStationSwitchPresent());
}

TEST_F(FactoryStationSwitchTest, CreateEmptiesAnExistingSwitch)
{
    ASSERT_TRUE(EnsureFactoryStationFolder());
    { std::ofstream(Switch()) << "left over"; }
    EXPECT_TRUE(CreateFactoryStationSwitch());
    EXPECT_EQ(fs::file_size(Switch()), 0u);
}

TEST_F(FactoryStationSwitchTest, CreateWithoutTheFolderFails)
{
    EXPECT_FALSE(CreateFactoryStationSwitch());
    EXPECT_FALSE(IsFactoryStationSwitchPresent());
}

TEST_F(FactoryStationSwitchTest, AFolderOrALinkOfTheNameCounts)
{
    ASSERT_TRUE(EnsureFactoryStationFolder());
    fs::create_directory(Switch());
    EXPECT_TRUE(IsFactoryStationSwitchPresent());
    fs::remove(Switch());
    fs::create_symlink(Switch().parent_path() / "nowhere", Switch());
    EXPECT_TRUE(IsFactoryStationSwitchPresent());
}

// The two switches beside the program: only a regular file that opens counts.
struct ProgramSwitchCase {
    const char* what;
    std::function<void(const fs::path&)> make;  // makes the switch path
    bool on;
};

class ProgramFolderSwitchTest : public ::testing::Test {
protected:
    ProgramFolderSwitchTest()
    {
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program.string());
    }
    ~ProgramFolderSwitchTest() override { SetProgramFolderForTesting(""); }
    plat::testing::TempRoot m_root;
    fs::path m_program = fs::path(m_root.path()) / "prog";
};

TEST_F(ProgramFolderSwitchTest, OnlyAReadableFileOfTheNameIsOn)
{
    const ProgramSwitchCase cases[] = {
        {"missing", [](const fs::path&) {}, false},
        {"empty file", [](const fs::path& p) { std::ofstream{p}; }, true},
        {"file", [](const fs::path& p) { std::ofstream{p} << "[Developer]\n"; }, true},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, false},
        {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); }, false},
        {"link to a file",
         [](const fs::path& p) {
             std::ofstream{p.parent_path() / "target"};
             fs::create_symlink(p.parent_path() / "target", p);
         },
         true},
    };
    const struct {
        const char* name;
        bool (*on)();
    } switches[] = {{kDeveloperIniName, &IsDeveloperIniPresent}, {kSpecialTestSwitchName, &IsSpecialTestOn}};
    for (const auto& sw : switches) {
        for (const ProgramSwitchCase& c : cases) {
            fs::remove_all(m_program);
            fs::create_directories(m_program);
            c.make(m_program / sw.name);
            EXPECT_EQ(sw.on(), c.on) << sw.name << ": " << c.what;
            // Each switch looks at its own name only.
            for (const auto& other : switches)
                if (other.on != sw.on)
                    EXPECT_FALSE(other.on()) << other.name << " beside " << sw.name << ": " << c.what;
        }
    }
    // The names count as written.
    fs::remove_all(m_program);
    fs::create_directories(m_program);
    std::ofstream{m_program / "developer.ini"};
    EXPECT_FALSE(IsDeveloperIniPresent());
}

TEST(ProgramFolderSwitchRuleTest, AnUnknownFolderIsOff)
{
    EXPECT_FALSE(IsReadableFileInFolder("", kDeveloperIniName));
    EXPECT_FALSE(IsReadableFileInFolder("", kSpecialTestSwitchName));
}

// The program name is read once per process, so each name is checked in a
// program of its own: a copy of the probe under that name.
struct ProgramNameCase {
    const char* fileName;
    bool rework;
};

class ReworkProgramTest : public ::testing::TestWithParam<ProgramNameCase> {
protected:
    plat::testing::TempRoot m_root;
};

TEST_P(ReworkProgramTest, OnlyTheExactNameIsTheReworkProgram)
{
    const fs::path program = fs::path(m_root.path()) / GetParam().fileName;
    fs::copy_file(QLN_REWORK_PROBE, program);
    const plat::RunResult run = plat::RunProgram({program.string()});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitStatus, GetParam().rework ? 0 : 1) << GetParam().fileName;
}

INSTANTIATE_TEST_SUITE_P(Names, ReworkProgramTest,
                         ::testing::Values(ProgramNameCase{"Mendaro", true}, ProgramNameCase{"Mendaro.exe", true},
                                           ProgramNameCase{"mendaro", false}, ProgramNameCase{"MENDARO", false},
                                           ProgramNameCase{"Mendaro2", false}, ProgramNameCase{"XMendaro", false},
                                           ProgramNameCase{"Mendar", false}),
                         [](const auto& info) {
                             std::string name = info.param.fileName;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

TEST(ReworkProgramNameTest, TheTestProgramIsNotTheReworkProgram)
{
    EXPECT_FALSE(IsReworkProgram());
}

}  // namespace
