// The data model writes through a pipeline log and fails with the pipeline's
// error type.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/data_log.h"
#include "data/scanner_data.h"

namespace fs = std::filesystem;

namespace {
struct LogFile {
    LogFile() : path(fs::temp_directory_path() / ("data_log_test_" + std::to_string(getpid()) + ".log"))
    {
        log.Open(path.string(), false);
    }
    // The log is closed before its file is removed, and the error_code overload keeps a failed
    // removal from throwing out of the destructor.
    ~LogFile()
    {
        log.Close();
        std::error_code ec;
        fs::remove(path, ec);
    }
    // Reads through a second stream while the log is still open, so it sees only what the log has
    // already written out.
    std::string Text()
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path path;
    CLog log;
};
}  // namespace

TEST(DataLog, LinesAndErrorsGoThroughThePipelineLog)
{
    LogFile file;
    ASSERT_TRUE(file.log.is_open());
    pipral::CDataLog log(&file.log);
    // A line is written when its level is below the set one: at level 1, level 0 passes and level
    // 1 is held back.
    log.SetLevel(1);
    log.Line(0, "written ", 7);
    log.Line(1, "held back");
    try {
        log.Error("bad value");
        FAIL() << "no error raised";
    } catch (const CPipralError& e) {
        EXPECT_STREQ(e.what(), "bad value");
    }
    const std::string text = file.Text();
    EXPECT_NE(text.find("written 7\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("held back"), std::string::npos);
    EXPECT_NE(text.find("Error in software scanner Message:bad value\n"), std::string::npos);
}

TEST(DataLog, LevelFollowsThePipelineUntilSet)
{
    const int saved = g_LogLevel;
    // Built before g_LogLevel changes, so the checks for level 2 show that the global is read at
    // call time; SetLevel then overrides it for this object.
    pipral::CDataLog log(nullptr);
    g_LogLevel = 2;
    EXPECT_TRUE(log.Above(1));
    EXPECT_FALSE(log.Above(2));
    log.SetLevel(0);
    EXPECT_FALSE(log.Above(0));
    // The global is shared by the whole test program, so it has to be put back.
    g_LogLevel = saved;
}

TEST(DataLog, ScannerDataFailuresArePipelineErrors)
{
    LogFile file;
    pipral::CDataLog log(&file.log);
    pipral::CScannerData data(nullptr, &log);
    EXPECT_THROW(data.UsesPatchLGO(), CPipralError);
    EXPECT_NE(file.Text().find("Message:No modes added yet"), std::string::npos);
}
