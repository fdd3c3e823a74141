#include "platform/module.h"
#include "platform/process.h"

#include "fork_helper.h"
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "planted_module.h"
#include "platform/module_load.h"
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

// Every folder from the root down to the file counts, for the path as named
// and where a link leads; ownership is shown with files of another user
// (made with chown, so these cases hold when the tests run as root).
TEST(PlatformModule, EveryFolderUpToTheRootCounts) {
    namespace fs = std::filesystem;
    plat::testing::TempRoot root;
    const uid_t other = 65534;
    auto folder = [&](const std::string& rel, mode_t mode) {
        const std::string path = root.sub(rel);
        fs::create_directories(path);
        ::chmod(path.c_str(), mode);
        return path;
    };
    auto file = [&](const std::string& rel) {
        const std::string path = root.sub(rel);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
        ::chmod(path.c_str(), 0755);
        return path;
    };
    folder("open", 0777);
    const std::string deep = file("open/inner/deeper/m.so");
    folder("sticky", 01777);
    const std::string inSticky = file("sticky/mine/m.so");
    const std::string otherFile = file("ok/other.so");
    const bool chowned = ::chown(otherFile.c_str(), other, -1) == 0;
    const std::string inOtherFolder = file("others/m.so");
    ::chown(root.sub("others").c_str(), other, -1);
    const std::string good = file("ok/m.so");
    // A folder of the path that is a link: where it leads counts.
    fs::create_symlink(root.sub("open/inner"), root.sub("via-link"));
    fs::create_symlink(root.sub("ok"), root.sub("via-good-link"));
    // A link of another user in a sticky folder could lead anywhere.
    fs::create_symlink(root.sub("ok"), root.sub("sticky/their-link"));
    ::lchown(root.sub("sticky/their-link").c_str(), other, -1);
    fs::create_symlink(good, root.sub("ok/their-file-link.so"));
    ::lchown(root.sub("ok/their-file-link.so").c_str(), other, -1);
    // A link of ours that leads into an open folder.
    fs::create_symlink(deep, root.sub("ok/into-open.so"));
    ASSERT_TRUE(chowned) << "chown to another user is needed for the ownership cases";
    struct Case {
        std::string path;
        std::string refusal;
    } cases[] = {
        {deep, "its folder " + root.sub("open") + " is writable by others"},
        {inSticky, ""},
        {otherFile, "belongs to user 65534"},
        {inOtherFolder, "its folder " + root.sub("others") + " belongs to user 65534"},
        {root.sub("via-link/deeper/m.so"), "its folder " + root.sub("open") + " is writable by others"},
        {root.sub("via-good-link/m.so"), ""},
        {root.sub("sticky/their-link/m.so"), "its folder " + root.sub("sticky/their-link") + " is a link that belongs to user 65534"},
        {root.sub("ok/their-file-link.so"), "is a link that belongs to user 65534"},
        {root.sub("ok/into-open.so"), "its folder " + root.sub("open") + " is writable by others"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::ModuleFileRefusal(c.path), c.refusal) << c.path;
}

// The check is the load's own: a library from a folder others may write is
// refused with the reason, and none of its code runs; from a folder of ours
// the same library loads (its constructor runs, so the mark would show).
TEST(PlatformModule, LoadRefusesAPlantedLibraryBeforeAnyOfItsCodeRuns) {
    plat::testing::TempRoot root;
    plat::testing::CPlantedModule planted(root.sub("mark"));
    const std::string open = plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, root.sub("open/libplanted.so"));
    ::chmod(root.sub("open").c_str(), 0777);
    const std::string loose = plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, root.sub("ok/libloose.so"), 0666);
    for (const std::string& path : {open, loose}) {
        std::string error;
        EXPECT_FALSE(plat::Module::Load(path, &error)) << path;
        EXPECT_EQ(error, path + ": " + plat::ModuleFileRefusal(path));
        char text[256] = "";
        EXPECT_EQ(qln_LoadTrustedModule(path.c_str(), RTLD_NOW, 1, text, sizeof text), nullptr);
        EXPECT_EQ(std::string(text), error);
        EXPECT_FALSE(planted.Ran()) << path;
    }
    EXPECT_EQ(plat::ModuleFileRefusal(open), "its folder " + root.sub("open") + " is writable by others");
    EXPECT_EQ(plat::ModuleFileRefusal(loose), "is writable by others");

    // The same library swapped in after a search took the folder's file: the
    // load examines what it loads, not what the search saw.
    const std::string good = plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, root.sub("ok/libplanted.so"));
    const plat::ModuleSearch search = plat::FindModule("libplanted.so", {root.sub("ok")});
    ASSERT_EQ(search.path, good);
    ::chmod(good.c_str(), 0646);
    std::string error;
    EXPECT_FALSE(plat::Module::Load(search.path, &error));
    EXPECT_EQ(error, good + ": is writable by others");
    EXPECT_FALSE(planted.Ran());

    // Without a link in the file's place when the caller asks so.
    ::chmod(good.c_str(), 0755);
    std::filesystem::create_symlink(good, root.sub("ok/link.so"));
    EXPECT_FALSE(plat::Module::Load(root.sub("ok/link.so"), &error, false));
    EXPECT_EQ(error, root.sub("ok/link.so") + ": is a link");
    EXPECT_FALSE(planted.Ran());

    auto module = plat::Module::Load(good, &error);
    ASSERT_TRUE(module) << error;
    EXPECT_TRUE(planted.Ran());
    EXPECT_EQ(module->Function<int (*)()>("qln_planted_answer")(), 42);
}

// A host option naming a library: an absolute path, or a file name in the
// program's own folder; never a name for the loader's search path.
TEST(PlatformModule, HostOptionsNameLibrariesByPathOrBesideTheProgram) {
    char out[4096];
    ASSERT_EQ(qln_ModulePathOfOption("libFidelloWorker.so", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), plat::ProgramFolder() + "/libFidelloWorker.so");
    ASSERT_EQ(qln_ModulePathOfOption("/opt/x/lib.so", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), "/opt/x/lib.so");
    for (const char* refused : {"", "./lib.so", "lib/x.so", "../lib.so"})
        EXPECT_EQ(qln_ModulePathOfOption(refused, out, sizeof out), -1) << refused;
    EXPECT_EQ(qln_ModulePathOfOption("/opt/x/lib.so", out, 5), -1);
}

}  // namespace
