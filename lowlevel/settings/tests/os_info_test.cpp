#include <gtest/gtest.h>

#include <unistd.h>

#include "lowlevel/settings/os_info.h"
#include "platform/folders.h"
#include "platform/process.h"

using namespace qln::lowlevel;

TEST(OsInfo, VersionFractionRule) {
    const struct {
        uint32_t major, minor;
        double version;
    } cases[] = {
        {10, 0, 10.0}, {6, 3, 6.3},  {6, 1, 6.1},     {6, 10, 6.1},     {5, 1, 5.1},
        {5, 0, 5.0},   {6, 12, 6.12}, {4, 19, 4.19},  {1, 1234567, 1.0 + 1.234567},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(VersionNumberFromParts(c.major, c.minor), c.version) << c.major << "." << c.minor;
}

TEST(OsInfo, WindowsVersionRules) {
    EXPECT_FALSE(IsXpOrLaterVersion(4, 90));
    EXPECT_FALSE(IsXpOrLaterVersion(5, 0));
    EXPECT_TRUE(IsXpOrLaterVersion(5, 1));
    EXPECT_TRUE(IsXpOrLaterVersion(6, 0));
    EXPECT_TRUE(IsXpOrLaterVersion(10, 0));
    EXPECT_TRUE(IsWindows2000Version(5, 0));
    EXPECT_FALSE(IsWindows2000Version(5, 1));
    EXPECT_FALSE(IsWindows2000Version(4, 0));
}

TEST(OsInfo, LinuxCountsAsLaterThanXpWithoutWow64) {
    EXPECT_TRUE(IsWindowsXpOrLater());
    EXPECT_FALSE(IsWindows2000());
    if (sizeof(void*) == 8) {
        EXPECT_FALSE(IsWow64());
    }
    SetWow64FsRedirection(false);
    SetWow64FsRedirection(true);
    plat::OsVersion kernel;
    ASSERT_TRUE(plat::GetOsVersion(kernel));
    EXPECT_DOUBLE_EQ(GetWindowsVersion(), VersionNumberFromParts(kernel.major, kernel.minor));
    EXPECT_GT(GetWindowsVersion(), 0.0);
}

TEST(OsInfo, EnumerateProcessesFindsThisProcessAndStopsOnRequest) {
    struct Seen {
        bool self = false;
        std::string path;
        int calls = 0;
    } seen;
    ASSERT_TRUE(EnumerateProcesses(
        [](uint32_t pid, uint16_t task, const char* path, intptr_t user) {
            Seen* s = reinterpret_cast<Seen*>(user);
            ++s->calls;
            if (pid == plat::CurrentProcessId() && task == 0) {
                s->self = true;
                s->path = path;
            }
            return 1;
        },
        reinterpret_cast<intptr_t>(&seen)));
    EXPECT_TRUE(seen.self);
    EXPECT_EQ(seen.path, plat::ProgramPath());
    EXPECT_GT(seen.calls, 1);

    int calls = 0;
    ASSERT_TRUE(EnumerateProcesses(
        [](uint32_t, uint16_t, const char*, intptr_t user) {
            ++*reinterpret_cast<int*>(user);
            return 0;
        },
        reinterpret_cast<intptr_t>(&calls)));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(EnumerateProcesses(nullptr, 0));
}
