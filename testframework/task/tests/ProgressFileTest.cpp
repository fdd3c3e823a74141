/*
 * Checks the small ini file that carries the current task number and its result, together with the
 * program ini and scanner they belong to. Init must succeed before the other calls, which then
 * read and write the file in the suite's temporary folder. The tests centre on when a stored
 * result survives: it stays while task, ini file and scanner are unchanged and goes when the task
 * or scanner changes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "task/ProgressFile.h"

namespace {

class ProgressFileTest : public ::testing::Test {
protected:
    // A fatal check, so no test body runs on a progress file without a folder.
    void SetUp() override { ASSERT_EQ(m_progress.Init(), 0); }
    plat::testing::TempRoot m_root;
    CProgressFile m_progress;
};

TEST_F(ProgressFileTest, LiesInTheSuitesPrivateTemporaryFolder)
{
    EXPECT_TRUE(m_progress.IsValid());
    EXPECT_EQ(m_progress.Path(), qln::environment::GetSuiteTempFolder() + "QlnFidelloProgress.ini");
    struct stat st{};
    ASSERT_EQ(::stat(qln::environment::GetSuiteTempFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Stands outside the fixture, whose SetUp demands an Init that succeeds.
TEST(ProgressFile, WithoutTemporaryFolderInitFailsWith803)
{
    // A plant in place of the private folder is refused, never used.
    plat::testing::TempRoot root;
    std::filesystem::create_directories(root.sub("local/qln"));
    std::ofstream(root.sub("local/qln/suite-temp")) << "not a folder";
    CProgressFile other;
    EXPECT_EQ(other.Init(), static_cast<int>(ToQlnResult(803)));
    EXPECT_FALSE(other.IsValid());
}

TEST_F(ProgressFileTest, SameTaskKeepsResultAnotherTaskRemovesIt)
{
    m_progress.SetTask(5);
    m_progress.SetResult(static_cast<int>(0x84370353u));
    m_progress.SetTask(5);
    EXPECT_EQ(m_progress.GetTask(), 5);
    // The same 32 bits as 0x84370353, read as a signed number.
    EXPECT_EQ(m_progress.GetText("QlnResult", "none"), "-2076769453");
    m_progress.SetTask(6);
    EXPECT_EQ(m_progress.GetTask(), 6);
    EXPECT_EQ(m_progress.GetText("QlnResult", "none"), "none");
}

TEST_F(ProgressFileTest, NewProgramOrScannerClearsTheOldRun)
{
    m_progress.SetIniFile("/p/a.ini");
    m_progress.SetScannerId("SN1");
    m_progress.SetTask(3);
    m_progress.SetResult(0);
    m_progress.SetIniFile("/p/a.ini");
    EXPECT_EQ(m_progress.GetTask(), 3);
    // Another scanner drops the task and its result, but the ini file name stays. Setting the same
    // ini file again above dropped nothing.
    m_progress.SetScannerId("SN2");
    EXPECT_EQ(m_progress.GetTask(), 0);
    EXPECT_EQ(m_progress.GetText("QlnResult", "none"), "none");
    EXPECT_EQ(m_progress.GetText("IniFile", ""), "/p/a.ini");
    EXPECT_EQ(m_progress.GetText("ScannerId", ""), "SN2");
}

TEST_F(ProgressFileTest, NumbersReadWithTheirDefault)
{
    m_progress.SetText("Task", "12");
    m_progress.SetText("QlnResult", "-2076769453");
    m_progress.SetText("Word", "twelve");
    EXPECT_EQ(m_progress.GetInt("Task", -1), 12);
    EXPECT_EQ(m_progress.GetInt("QlnResult", 0), -2076769453);
    EXPECT_EQ(m_progress.GetInt("Word", 7), 7);
    EXPECT_EQ(m_progress.GetInt("Missing", 9), 9);
}

TEST_F(ProgressFileTest, DamagedFileReadsAsEmptyAndIsReplaced)
{
    {
        std::ofstream out(m_progress.Path(), std::ios::binary);
        // The zero byte is built as a string because a streamed literal would end at it. It spoils
        // the whole file: even the well-formed Task = 7 before it is not read.
        out << "[Data]\r\nTask = 7\r\n" << std::string(1, '\0') << "garbage";
    }
    EXPECT_EQ(m_progress.GetTask(), 0);
    m_progress.SetTask(8);
    EXPECT_EQ(m_progress.GetTask(), 8);
}

}  // namespace
