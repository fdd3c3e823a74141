#include "platform/module.h"
#include "platform/process.h"

#include "fork_helper.h"
#include "platform/folders.h"

#include <gtest/gtest.h>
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

}  // namespace
