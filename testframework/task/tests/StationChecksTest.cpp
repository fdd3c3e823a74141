// The factory-station switch and the rework program's name.
#include "task/StationChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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
