/*
 * Checks the version rules, the process enumeration and the Windows version predicates. The rules
 * are first tested with fixed numbers, so their results do not depend on the machine. Tests of the
 * running system compare with the kernel numbers reported by the platform layer. On Linux the
 * record of the current system carries those numbers but is marked as not succeeded, so exact
 * version questions are answered false while the check for XP or newer still lets the program run.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>

#include "lowlevel/settings/os_info.h"
#include "platform/folders.h"
#include "platform/process.h"

using namespace qln::lowlevel;

TEST(OsInfo, VersionFractionRule) {
    // The minor number is scaled down into the fraction: 12 becomes 0.12, and 10 becomes 0.10, so
    // 6.10 and 6.1 give the same value. The scaling has an end: 1234567 is divided by 1000000 and
    // no further, leaving 1.234567, so the sum for major 1 is 2.234567.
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
    // The border lies between 5.0 and 5.1. A large minor number does not help a smaller major one:
    // 4.90 is still too old.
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
    // A 64-bit program cannot be running under WOW64, so the answer is certain only for this
    // pointer size.
    if (sizeof(void*) == 8) {
        EXPECT_FALSE(IsWow64());
    }
    // These calls return nothing to check; it is enough that both can be made here.
    SetWow64FsRedirection(false);
    SetWow64FsRedirection(true);
    plat::OsVersion kernel;
    ASSERT_TRUE(plat::GetOsVersion(kernel));
    // The expected value is worked out from the kernel's own numbers, so the test holds on any
    // kernel version.
    EXPECT_DOUBLE_EQ(GetWindowsVersion(), VersionNumberFromParts(kernel.major, kernel.minor));
    EXPECT_GT(GetWindowsVersion(), 0.0);
}

TEST(OsInfo, EnumerateProcessesFindsThisProcessAndStopsOnRequest) {
    // The callback is a plain function pointer and cannot capture, so its results travel through
    // the integer argument as a pointer to this struct.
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
            // A non-zero result asks for the next process. The second enumeration below returns 0
            // and must stop after one call, which still counts as success.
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

// Each record answers true to exactly the predicates listed for it.
TEST(OsInfo, VersionPredicatesOverRecords) {
    using Predicate = bool (*)(const WindowsVersionInfo&);
    // Each name is overloaded: one form takes a record, the other asks about the running system.
    // The pointer type selects the form that takes a record.
    const struct {
        const char* name;
        Predicate is;
    } predicates[] = {
        {"2000", &IsWindows2000},   {"XP", &IsWindowsXP},     {"XPEmbedded", &IsWindowsXPEmbedded},
        {"2003", &IsWindowsServer2003}, {"Vista", &IsWindowsVista}, {"7", &IsWindows7},
        {"8", &IsWindows8},         {"2012", &IsWindowsServer2012}, {"NT4", &IsWindowsNT4},
        {"98", &IsWindows98},       {"Me", &IsWindowsMe},     {"NT351", &IsWindowsNT351},
        {"XPOrNewer", &IsWindowsXPOrNewer}, {"10OrNewer", &IsWindows10OrNewer},
    };
    // A predicate that is not listed must answer false, so 15 records against 14 predicates make
    // 210 checks. Version 6.2 is told apart by the product type: 1 gives 8 and 3 gives 2012. The
    // suite mask 0x3F has six bits set and still does not count as embedded.
    const struct {
        WindowsVersionInfo info;
        std::set<std::string> trueFor;
    } cases[] = {
        {WindowsVersionInfo::Of(5, 0), {"2000"}},
        {WindowsVersionInfo::Of(5, 1), {"XP", "XPOrNewer"}},
        {WindowsVersionInfo::Of(5, 1, 1, kSuiteEmbedded), {"XP", "XPEmbedded", "XPOrNewer"}},
        {WindowsVersionInfo::Of(5, 1, 1, 0x3F), {"XP", "XPOrNewer"}},
        {WindowsVersionInfo::Of(5, 2), {"2003", "XPOrNewer"}},
        {WindowsVersionInfo::Of(6, 0), {"Vista", "XPOrNewer"}},
        {WindowsVersionInfo::Of(6, 1), {"7", "XPOrNewer"}},
        {WindowsVersionInfo::Of(6, 2, 1), {"8", "XPOrNewer"}},
        {WindowsVersionInfo::Of(6, 2, 3), {"2012", "XPOrNewer"}},
        {WindowsVersionInfo::Of(4, 0), {"NT4"}},
        {WindowsVersionInfo::Of(4, 10), {"98"}},
        {WindowsVersionInfo::Of(4, 90), {"Me"}},
        {WindowsVersionInfo::Of(3, 51), {"NT351"}},
        {WindowsVersionInfo::Of(10, 0), {"XPOrNewer", "10OrNewer"}},
        // A failed query: the numbers are there, yet no answer is true.
        {[] { auto i = WindowsVersionInfo::Of(6, 1); i.succeeded = false; return i; }(), {}},
    };
    for (const auto& c : cases)
        for (const auto& p : predicates)
            EXPECT_EQ(p.is(c.info), c.trueFor.count(p.name) == 1)
                << p.name << " on " << c.info.majorVersion << "." << c.info.minorVersion << " product "
                << int(c.info.productType) << " suite " << c.info.suiteMask << " ok " << c.info.succeeded;
}

TEST(OsInfo, AFalseAnswerDoesNotSpoilTheRecord) {
    // The wrong version is asked first, then the right one. A question that marked the record as
    // failed would make the second answer false.
    const WindowsVersionInfo info = WindowsVersionInfo::Of(6, 1);
    EXPECT_FALSE(info.Is(5, 1));
    EXPECT_TRUE(info.Is(6, 1));
    EXPECT_TRUE(info.succeeded);
}

TEST(OsInfo, TheRunningSystemIsNoWindowsVersion) {
    const WindowsVersionInfo current = WindowsVersionInfo::Current();
    plat::OsVersion kernel;
    ASSERT_TRUE(plat::GetOsVersion(kernel));
    EXPECT_EQ(current.majorVersion, kernel.major);
    EXPECT_EQ(current.minorVersion, kernel.minor);
    // The numbers are filled in, yet the record counts as failed. That is why even the question
    // for its own version is answered false.
    EXPECT_FALSE(current.succeeded);
    EXPECT_FALSE(current.Is(kernel.major, kernel.minor));
    // Old-system refusals let the program run; no exact version matches.
    EXPECT_TRUE(IsWindowsXPOrNewer());
    // Here the pointer type selects the forms without an argument. The check for XP or newer is
    // left out because it alone answers true; the one for 10 or newer is false whatever the kernel
    // number is.
    const struct {
        const char* name;
        bool (*is)();
    } exact[] = {{"10OrNewer", &IsWindows10OrNewer}, {"XP", &IsWindowsXP}, {"XPEmbedded", &IsWindowsXPEmbedded},
                 {"2003", &IsWindowsServer2003}, {"Vista", &IsWindowsVista}, {"7", &IsWindows7},
                 {"8", &IsWindows8}, {"2012", &IsWindowsServer2012}, {"NT4", &IsWindowsNT4},
                 {"98", &IsWindows98}, {"Me", &IsWindowsMe}, {"NT351", &IsWindowsNT351}};
    for (const auto& e : exact)
        EXPECT_FALSE(e.is()) << e.name;
    EXPECT_FALSE(IsWindows2000());
    // Both directions report false, so a caller can tell that nothing was switched.
    EXPECT_FALSE(EnableWow64FsRedirection(true));
    EXPECT_FALSE(EnableWow64FsRedirection(false));
}
