// The library's work at load and unload, seen from a program that links it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pipeline/base/ini.h"
#include "qln_test_root.h"

namespace fs = std::filesystem;

namespace {

// The directory is read from QLN_TEST_BINARY_DIR at each call; without it the result is
// "./bin/pipral_load_probe", relative to the current directory. The banner test searches the log
// for this same string, so the probe must be started with exactly this text.
std::string ProbePath() {
    const char* dir = std::getenv("QLN_TEST_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/pipral_load_probe";
}

// Runs the probe in the current QLN_ROOT; returns its pid.
pid_t RunProbe(int& exitCode) {
    const std::string path = ProbePath();
    const pid_t child = fork();
    if (child == 0) {
        // No argument follows the program name, so the probe skips "parts" and "facade" and exits
        // with 0 or 1 after OpenPipralLib.
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the forked copy without running the test
        // program's exit handlers or flushing its buffers; 127 stays distinct from the probe's own
        // codes 0, 1 and 2.
        _exit(127);
    }
    int status = 0;
    // Waiting for the child's end also means that its unload work is over, so the callers read a
    // finished log.
    waitpid(child, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

// A file that cannot be opened gives an empty string, so a search for expected text then fails.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Searches the root at every depth, so a log written outside the ini folder is counted too. A root
// that cannot be opened counts as 0.
size_t CountLogs(const fs::path& root) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->path().extension() == ".log")
            ++n;
    return n;
}

// One root for the binary: the ini path is computed once per process.
class PipralLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_root = new plat::testing::TempRoot(); }
    static void TearDownTestSuite() {
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override {
        iniPath = GetPipralIniPath();
        ASSERT_FALSE(iniPath.empty());
        // rfind with position 0 is a prefix test. It must pass before the remove_all below, which
        // would otherwise delete a folder outside the temporary root.
        ASSERT_EQ(iniPath.rfind(s_root->path(), 0), 0u);
        const fs::path folder = fs::path(iniPath).parent_path();
        std::error_code ec;
        // Drops the ini file and logs of the previous test, so the tests that count logs or need a
        // missing ini do not depend on order.
        fs::remove_all(folder, ec);
        fs::create_directories(folder);
    }
    static inline plat::testing::TempRoot* s_root = nullptr;
    // Bound when the fixture object is constructed, which GoogleTest does after SetUpTestSuite, so
    // s_root is already set.
    const plat::testing::TempRoot& root = *s_root;
    std::string iniPath;
};

}  // namespace

TEST_F(PipralLoad, LogLevelWritesBannerAndClosingLines) {
    // The temporary stream is closed at the end of this statement, so the probe finds the complete
    // ini file.
    std::ofstream(iniPath) << "[LOGGING]\nLOG_LEVEL=1\n";
    int code = -1;
    const pid_t pid = RunProbe(code);
    ASSERT_EQ(code, 0);
    // execl keeps the process id that fork returned, so the parent can build the log's name from
    // it.
    const fs::path log = fs::path(iniPath).parent_path() / ("Pipral_pipral_load_probe_pid" + std::to_string(pid) + ".log");
    ASSERT_TRUE(fs::exists(log)) << log;
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find(std::string(65, '#') + "\n"), std::string::npos);
    EXPECT_NE(text.find("pipral_load_probe Dll loaded at "), std::string::npos);
    EXPECT_NE(text.find("pipral_load_probe path " + ProbePath()), std::string::npos) << text;
    EXPECT_NE(text.find("libPipralLib.so is called from: "), std::string::npos);
    EXPECT_NE(text.find("libPipralLib.so is located in: /"), std::string::npos);
    EXPECT_NE(text.find("Spanlar build nr: -1\n"), std::string::npos);
    EXPECT_NE(text.find("OpenPipralLib called\n"), std::string::npos);
    EXPECT_NE(text.find("is active ... be aware !"), std::string::npos);
    EXPECT_NE(text.find("Pipral Dll unloaded at "), std::string::npos);
    // The environment is left alone.
    EXPECT_EQ(text.find("Path error"), std::string::npos);
}

TEST_F(PipralLoad, TwoRunsWriteTwoLogsToldApartByProcessId) {
    std::ofstream(iniPath) << "[LOGGING]\nLOG_LEVEL=2\n";
    int code = -1;
    const pid_t a = RunProbe(code);
    const pid_t b = RunProbe(code);
    const fs::path folder = fs::path(iniPath).parent_path();
    EXPECT_TRUE(fs::exists(folder / ("Pipral_pipral_load_probe_pid" + std::to_string(a) + ".log")));
    EXPECT_TRUE(fs::exists(folder / ("Pipral_pipral_load_probe_pid" + std::to_string(b) + ".log")));
}

TEST_F(PipralLoad, NoFileWithoutLogLevelOrWithoutIni) {
    int code = -1;
    RunProbe(code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(CountLogs(root.path()), 0u);
    std::ofstream(iniPath) << "[LOGGING]\nLOG_LEVEL=0\n";
    RunProbe(code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(CountLogs(root.path()), 0u);
}

TEST_F(PipralLoad, ModelConfigurationsCountProcessorsByThePipelineRule) {
    // The library holds the scanner data model and the model configurations;
    // a configuration made after the load takes the pipeline's processor
    // count, which Pipral.ini overrules here: 5 processors, 4 workers.
    std::ofstream(iniPath) << "[HOST]\nOVERRULE_NR_PROCESSORS=1\nNUMBEROFPROCESSORS=5\n";
    FILE* out = popen((ProbePath() + " parts").c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    // Closed before the assertion on the read, which would leave the test early with the pipe open
    // and the child not reaped.
    EXPECT_EQ(pclose(out), 0);
    ASSERT_TRUE(read);
    EXPECT_STREQ(line, "cameras 2 workers 4\n");
}

TEST_F(PipralLoad, TheScannerLibraryFindsTheInstalledLibraryObject) {
    FILE* out = popen((ProbePath() + " facade").c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    EXPECT_EQ(pclose(out), 0);
    ASSERT_TRUE(read);
    // The probe sets 36 and 80 and reads them back; the pipeline was never started and reports
    // idle. fgets keeps the newline, so it is part of the expected text.
    EXPECT_STREQ(line, "window sizes 36 80 idle 1\n");
}

// Uses its own root instead of the fixture: the probe is a new process and computes its ini path
// afresh, while this process would keep the path it computed first.
TEST(PipralLoadFolders, FolderThatCannotBeMadeDoesNotStopTheLoad) {
    plat::testing::TempRoot root;
    // The user data folder is a file: the company folder cannot be created.
    std::ofstream(root.sub("user")) << "not a folder";
    int code = -1;
    RunProbe(code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CountLogs(root.path()), 0u);
}
