#include "platform/module.h"
#include "platform/process.h"

#include "fork_helper.h"
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "qln_test_root.h"
#include <signal.h>
#include <unistd.h>

namespace {

TEST(PlatformProcess, AliveFollowsTheProcess) {
    EXPECT_TRUE(plat::ProcessAlive(plat::CurrentProcessId()));
    EXPECT_TRUE(plat::ProcessAlive(1));  // another user's: still alive
    EXPECT_FALSE(plat::ProcessAlive(0));

    pid_t child = plat::testing::StartChild([] {
        for (;;)
            ::pause();
        return 0;
    });
    ASSERT_GT(child, 0);
    EXPECT_TRUE(plat::ProcessAlive(static_cast<uint32_t>(child)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    // Ended but not yet reaped: it holds nothing any more.
    for (int i = 0; i < 1000 && plat::ProcessAlive(static_cast<uint32_t>(child)); ++i)
        ::usleep(1000);
    EXPECT_FALSE(plat::ProcessAlive(static_cast<uint32_t>(child)));
    plat::testing::JoinChild(child);
    EXPECT_FALSE(plat::ProcessAlive(static_cast<uint32_t>(child)));
}

TEST(PlatformProcess, IdsNamesAndList) {
    EXPECT_EQ(plat::CurrentProcessId(), static_cast<uint32_t>(::getpid()));
    EXPECT_NE(plat::CurrentThreadId(), 0u);
    EXPECT_FALSE(plat::UserName().empty());
    EXPECT_EQ(plat::ProgramFileName(), "platform_tests");
    plat::OsVersion v;
    ASSERT_TRUE(plat::GetOsVersion(v));
    EXPECT_GE(v.major, 3u);

    bool foundSelf = false;
    int seen = 0;
    ASSERT_TRUE(plat::EnumerateProcesses([&](uint32_t pid, const std::string& path) {
        ++seen;
        if (pid == plat::CurrentProcessId()) {
            foundSelf = true;
            EXPECT_EQ(path, plat::ProgramPath());
        }
        return true;
    }));
    EXPECT_TRUE(foundSelf);
    int calls = 0;
    plat::EnumerateProcesses([&](uint32_t, const std::string&) { return ++calls < 1; });
    EXPECT_EQ(calls, 1);
}

TEST(PlatformModule, RelativePathsAreRefused) {
    for (const char* path : {"libqln_platform_testmodule.so", "./libqln_platform_testmodule.so", "", "libc.so.6"}) {
        std::string error;
        EXPECT_FALSE(plat::Module::Load(path, &error)) << path;
        EXPECT_FALSE(error.empty());
    }
}

TEST(PlatformModule, AbsolutePathLoadsAndFindsSymbols) {
    std::string error;
    auto missing = plat::Module::Load(plat::ProgramFolder() + "/no-such-module.so", &error);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(error.empty());

    auto module = plat::Module::Load(QLN_TEST_MODULE, &error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->path(), QLN_TEST_MODULE);
    auto answer = module->Function<int (*)(int)>("qln_test_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(20), 41);
    EXPECT_EQ(module->Symbol("no_such_symbol"), nullptr);
}

// What may be loaded: files only root or this user can have written.
TEST(PlatformModule, OnlyFilesOthersCannotChangeMayBeLoaded) {
    namespace fs = std::filesystem;
    plat::testing::TempRoot root;
    auto file = [&](const std::string& rel, mode_t mode) {
        const std::string path = root.sub(rel);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
        ::chmod(path.c_str(), mode);
        return path;
    };
    const std::string good = file("ok/m.so", 0755);
    const std::string open = file("ok/open.so", 0757);
    const std::string group = file("ok/group.so", 0775);
    const bool foreignGroup = ::chown(group.c_str(), -1, 65534) == 0;
    const std::string ownGroup = file("ok/own-group.so", 0775);
    const std::string inOpenFolder = file("shared/m.so", 0755);
    ::chmod(root.sub("shared").c_str(), 0777);
    fs::create_symlink(good, root.sub("ok/link.so"));
    fs::create_symlink(open, root.sub("ok/link-open.so"));
    fs::create_symlink(root.sub("ok/gone.so"), root.sub("ok/dangling.so"));
    ASSERT_EQ(::mkfifo(root.sub("ok/fifo.so").c_str(), 0644), 0);
    struct Case {
        std::string path;
        bool followLinks;
        std::string refusal;
    } cases[] = {
        {good, true, ""},
        {open, true, "is writable by others"},
        {group, true, foreignGroup ? "is writable by others" : ""},
        {ownGroup, true, ""},
        {inOpenFolder, true, "its folder " + root.sub("shared") + " is writable by others"},
        {root.sub("ok/link.so"), true, ""},
        {root.sub("ok/link.so"), false, "is a link"},
        {root.sub("ok/link-open.so"), true, "leads to a file that is writable by others"},
        {root.sub("ok/dangling.so"), true, "is a link to a missing file"},
        {root.sub("ok/fifo.so"), true, "is not a regular file"},
        {root.sub("ok/none.so"), true, "does not exist"},
        {"ok/m.so", true, "is not an absolute path"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::ModuleFileRefusal(c.path, c.followLinks), c.refusal) << c.path << " " << c.followLinks;

    // The search takes the first acceptable file and names every one passed over.
    const plat::ModuleSearch search =
        plat::FindModule("m.so", {root.sub("none"), root.sub("shared") + "/", root.sub("empty"), root.sub("ok")});
    EXPECT_EQ(search.path, good);
    const std::vector<std::string> refusals = {
        root.sub("none") + ": the folder does not exist",
        inOpenFolder + ": its folder " + root.sub("shared") + " is writable by others",
        root.sub("empty") + ": the folder does not exist",
    };
    EXPECT_EQ(search.refusals, refusals);

    // In the system's library folder only the versioned file counts: the
    // development link there is not looked at, the versioned file is taken;
    // elsewhere the unversioned name still is.
    fs::create_directories(root.sub("system"));
    const std::string versioned = file("system/m.so.1", 0644);
    fs::create_symlink(root.sub("ok/open.so"), root.sub("system/m.so"));
    const plat::ModuleSearch installed = plat::FindModule("m.so", {root.sub("none"), root.sub("system") + "/"},
                                                          root.sub("system"), "m.so.1");
    EXPECT_EQ(installed.path, versioned);
    EXPECT_EQ(installed.refusals, std::vector<std::string>{root.sub("none") + ": the folder does not exist"});
    EXPECT_EQ(plat::FindModule("m.so", {root.sub("ok"), root.sub("system")}, root.sub("system"), "m.so.1").path, good);
    EXPECT_EQ(plat::FindModule("m.so", {root.sub("system")}, root.sub("other"), "m.so.1").refusals,
              std::vector<std::string>{root.sub("system/m.so") + ": leads to a file that is writable by others"});
}

}  // namespace
