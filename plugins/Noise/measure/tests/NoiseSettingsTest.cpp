// The noise limit of the model's section and the adjust time, read from the
// legacy ini beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "noise/NoiseSettings.h"
#include "qln_test_root.h"

namespace {

class NoiseSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = root.path() + "/prog/";
        std::filesystem::create_directories(folder);
        SetProgramFolderForTesting(folder);
    }
    void TearDown() override { SetProgramFolderForTesting(""); }
    void WriteIni(const std::string& text)
    {
        std::ofstream(folder + kTestIniName, std::ios::binary | std::ios::trunc) << text;
    }
    plat::testing::TempRoot root;
    std::string folder;
};

TEST(NoiseSection, IsTheByteInCapitalHexWithoutLeadingZero)
{
    EXPECT_EQ(noise::ModelSection(10), "0xA");
    EXPECT_EQ(noise::ModelSection(0), "0x0");
    EXPECT_EQ(noise::ModelSection(0xAB), "0xAB");
    EXPECT_EQ(noise::ModelSection(5), "0x5");
}

TEST_F(NoiseSettingsTest, LimitsOfTheModelsSection)
{
    struct Case {
        const char* line;  // the key's line in the model's section; null: no line
        int limit;
    };
    const Case cases[] = {
        {"NoiseTest=0", 5}, {"NoiseTest=abc", 5}, {nullptr, 5}, {"NoiseTest=25", 20}, {"NoiseTest=20", 20},
        {"NoiseTest=1", 1}, {"NoiseTest=-3", 5},  {"NoiseTest=19", 19}, {"NoiseTest=7 %", 7},
    };
    for (const Case& c : cases) {
        // Byte 10 names section 0xA, which sends the reader on to the model's own.
        WriteIni(std::string("[0xA]\r\nALIAS=Model X\r\n[Model X]\r\n") + (c.line ? c.line : "Other=3") +
                 "\r\n[0xB]\r\nNoiseTest=2\r\n");
        EXPECT_EQ(noise::ReadNoiseLimit(10), c.limit) << (c.line ? c.line : "(missing)");
    }
}

TEST_F(NoiseSettingsTest, MissingIniAndLoopingAliasGiveTheDefault)
{
    std::filesystem::remove(folder + kTestIniName);
    EXPECT_EQ(noise::ReadNoiseLimit(10), 5);
    EXPECT_FALSE(noise::ReadAdjustTime(false).found);
    // A chain that returns to a section is read at the section it returns
    // to (here the first, without the key): the default, nothing read twice.
    WriteIni("[0xA]\r\nALIAS=0xB\r\n[0xB]\r\nALIAS=0xA\r\nNoiseTest=9\r\n");
    EXPECT_EQ(noise::ReadNoiseLimit(10), 5);
    WriteIni("[0xA]\r\nALIAS=0xB\r\nNoiseTest=8\r\n[0xB]\r\nALIAS=0xA\r\n");
    EXPECT_EQ(noise::ReadNoiseLimit(10), 8);
    WriteIni("[0xA]\r\nALIAS=0xA\r\n");
    EXPECT_EQ(noise::ReadNoiseLimit(10), 5);
}

TEST_F(NoiseSettingsTest, AdjustTimeFromTheIniUnlessTheFirmwareKeepsIt)
{
    WriteIni("[Miscellaneous]\r\nALIAS=Station\r\n[Station]\r\nCORVATH_ADJUST_TIME=1800\r\n");
    const noise::AdjustTime read = noise::ReadAdjustTime(false);
    EXPECT_TRUE(read.found);
    EXPECT_EQ(read.seconds, 1800);
    const noise::AdjustTime fixed = noise::ReadAdjustTime(true);
    EXPECT_TRUE(fixed.found);
    EXPECT_EQ(fixed.seconds, 300);
    // Without the ini the firmware's time still holds: the ini is not read.
    std::filesystem::remove(folder + kTestIniName);
    EXPECT_EQ(noise::ReadAdjustTime(true).seconds, 300);
    EXPECT_FALSE(noise::ReadAdjustTime(false).found);
}

}  // namespace
