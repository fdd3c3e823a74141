// The global-functions binding over stand-in libraries the build makes
// (FakeWeltrin.cpp), copied as libWeltrin.so into the test program's folder,
// which is where the binding looks. One suite, so no two processes share the
// folder's file.
#include "stitch/GlobalFunctions.h"

#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/notify.h"

namespace {

// Puts a chosen library, or none, into the program's folder, calls LoadGlobalFunctions and checks
// three things: the returned number, the messages shown to the user and whether the library is
// still mapped. The fixture redirects notifications into this vector and removes the installed
// file before and after each test. The last test runs the program a second time as a child,
// because the library path has to be in place at startup.
std::vector<std::string> g_notes;

void Record(plat::NotifyKind, const std::string&, const std::string& text) { g_notes.push_back(text); }

// Carries the name to look for in, and the answer out, through the single data pointer of the C
// callback.
struct LoadedProbe {
    std::string name;
    bool found = false;
};

// Asks the dynamic loader which objects are mapped in this process. The match is on part of the
// name because the loader reports a path, not a bare file name.
bool IsLoaded(const std::string& fileName) {
    LoadedProbe probe{fileName};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* p = static_cast<LoadedProbe*>(data);
            if (info->dlpi_name && std::string(info->dlpi_name).find(p->name) != std::string::npos)
                p->found = true;
            // Zero lets the walk go on to the next object; another value would end it.
            return 0;
        },
        &probe);
    return probe.found;
}

class GlobalFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        g_notes.clear();
        // The earlier handler is kept so that TearDown can put it back; otherwise later messages
        // would still go to Record.
        m_previous = plat::SetNotifyHandler(Record);
        m_target = plat::ProgramFolder() + "/libWeltrin.so";
        std::filesystem::remove(m_target);
    }
    void TearDown() override {
        std::filesystem::remove(m_target);
        plat::SetNotifyHandler(m_previous);
    }
    void Install(const char* standIn, std::filesystem::perms extra = std::filesystem::perms::none) {
        std::filesystem::copy_file(std::string(STITCH_FAKE_DIR) + "/" + standIn, m_target,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(m_target, std::filesystem::perms::owner_all | extra);
    }
    std::string m_target;
    plat::NotifyHandler m_previous = nullptr;
};

TEST_F(GlobalFunctions, FailuresTellTheUserAndGiveMinusThreeWithTheLibraryUnloaded) {
    struct Case {
        const char* standIn;  // null: none installed
        std::filesystem::perms extra;
        const char* text;
    } cases[] = {
        {nullptr, std::filesystem::perms::none, "Could not find Weltrin.dll"},
        {"libstitch_fake_weltrin_noexport.so", std::filesystem::perms::none,
         "Could not find function : MakeInstanceOfClass()"},
        {"libstitch_fake_weltrin_null.so", std::filesystem::perms::none,
         "Could not get instance af class : CGlobalFunctions"},
        // A file others may write is not taken, whatever it holds.
        {"libstitch_fake_weltrin.so", std::filesystem::perms::others_write, "Could not find Weltrin.dll"},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole table, so each row has to drop the messages and the file
        // of the row before it.
        g_notes.clear();
        std::filesystem::remove(m_target);
        if (c.standIn)
            Install(c.standIn, c.extra);
        EXPECT_EQ(stitch::LoadGlobalFunctions(5, true), stitch::kGlobalFunctionsMissing) << c.text;
        // Compares the whole list, so a second message would fail as well as a wrong one.
        EXPECT_EQ(g_notes, std::vector<std::string>{c.text});
        EXPECT_FALSE(IsLoaded("libWeltrin.so")) << c.text;
    }
}

TEST_F(GlobalFunctions, TheLibraryReceivesHandleAndFlagAndItsResultComesBack) {
    Install("libstitch_fake_weltrin.so");
    // Lies beside the library under another name, so TearDown does not remove it and the test does
    // so itself.
    const std::string record = m_target + ".record";
    ::setenv("STITCH_FAKE_WELTRIN_RECORD", record.c_str(), 1);
    EXPECT_EQ(stitch::LoadGlobalFunctions(7, true), 71);
    ::unsetenv("STITCH_FAKE_WELTRIN_RECORD");
    std::ifstream in(record);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "7 1");
    std::filesystem::remove(record);
    EXPECT_TRUE(g_notes.empty());
    EXPECT_FALSE(IsLoaded("libWeltrin.so")) << "freed after the call";
    EXPECT_EQ(stitch::LoadGlobalFunctions(3, false), 30) << "loaded again on every call";
}

// A libWeltrin.so in a folder of the library path (set before the program
// starts, so the test runs again as a child process of its own) is not loaded.
TEST_F(GlobalFunctions, ALibraryElsewhereOnTheLibraryPathIsNotLoaded) {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    // The loader reads this variable when a program starts, so setting it here would come too
    // late. The child finds the folder in it and skips this block, which also keeps it from
    // forking again.
    if (!path || std::string(path).find(STITCH_FAKE_DIR) == std::string::npos) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child runs the same binary, filtered to this test. If execv fails it leaves with 99,
        // which the parent's check for 0 reports.
        if (child == 0) {
            ::setenv("LD_LIBRARY_PATH", STITCH_FAKE_DIR, 1);
            const char* argv[] = {"global_functions", "--gtest_filter=GlobalFunctions.ALibraryElsewhere*", nullptr};
            ::execv("/proc/self/exe", const_cast<char* const*>(argv));
            ::_exit(99);
        }
        int status = 0;
        // Waiting here also keeps the parent's TearDown from touching the shared folder while the
        // child uses it.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return;
    }
    // Makes sure there is a library on the path to be ignored; without it the expectations below
    // would pass for the wrong reason.
    ASSERT_TRUE(std::filesystem::exists(std::string(STITCH_FAKE_DIR) + "/libWeltrin.so"));
    EXPECT_EQ(stitch::LoadGlobalFunctions(5, true), stitch::kGlobalFunctionsMissing);
    EXPECT_EQ(g_notes, std::vector<std::string>{"Could not find Weltrin.dll"});
    EXPECT_FALSE(IsLoaded("libWeltrin.so"));
}

}  // namespace
