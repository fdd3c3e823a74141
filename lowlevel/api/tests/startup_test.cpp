// Start-up: settings of the library ini, start once, the machine's
// reservation key, and what the unload gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QlnLowLevel.h"
#include "api_test_support.h"
#include "child_process.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/settings_ini.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace qln::lowlevel::apitest {
namespace {

// One ini text and the complete settings it must give.
struct SettingsCase {
    const char* ini;
    api::LibrarySettings expect;
};

// Starts from the defaults, so a case names only the fields its text changes and the others must
// still have their defaults. It takes a plain function pointer, so the lambdas cannot capture
// anything.
api::LibrarySettings With(void (*change)(api::LibrarySettings&)) {
    api::LibrarySettings s;
    change(s);
    return s;
}

TEST(ApiStartup, SettingsOfTheIniFileFollowTheirRules) {
    // Days is taken from 0 to 99; 100 and -1 leave the default. A buffer size of 0 or below is
    // ignored, but the other keys of the same section still count. GLOBAL_ENABLE=on lifts trace
    // level 0 to 1 and leaves level 3 as it is, and OFF does not lower level 2.
    const SettingsCase cases[] = {
        {"", api::LibrarySettings{}},
        {"[LOG]\nDays=100\n", api::LibrarySettings{}},
        {"[LOG]\nDays=-1\n", api::LibrarySettings{}},
        {"[LOG]\nDays=0\n", With([](auto& s) { s.logDays = 0; })},
        {"[LOG]\nDays=99\n", With([](auto& s) { s.logDays = 99; })},
        {"[UDP]\nBufferSize=0\n", api::LibrarySettings{}},
        {"[UDP]\nBufferSize=-4\nTestBeforeScan=0\n", With([](auto& s) { s.udpTestBeforeScan = 0; })},
        {"[IP]\nAutoAdapterType=6,71\n", With([](auto& s) { s.autoAdapterTypes = ",6,71,"; })},
        {"[IP]\nAutoIP=10.1.\nAutoMask=255.255.255.0\nMIN_SCAN_SIZE_MB=3\n", With([](auto& s) {
             s.autoIp = "10.1.";
             s.autoMask = "255.255.255.0";
             s.minScanSizeMb = 3;
         })},
        {"[LOG]\nTRACELEVEL=0\nGLOBAL_ENABLE=on\n", With([](auto& s) { s.traceLevel = 1; })},
        {"[LOG]\nTRACELEVEL=2\nGLOBAL_ENABLE=OFF\n", With([](auto& s) { s.traceLevel = 2; })},
        {"[LOG]\nTRACELEVEL=3\nGLOBAL_ENABLE=ON\n", With([](auto& s) { s.traceLevel = 3; })},
        {"[IMAGE_PROCESSING]\nCFR=high\n", api::LibrarySettings{}},
        {"[IMAGE_PROCESSING]\nCFR=HIGH\nLA=OFF\nLCM=off\n", With([](auto& s) {
             // Values of this section count only in capitals: HIGH and OFF are taken here, while
             // the small off of LCM leaves lcmOff unset.
             s.colourFringe = 3;
             s.liveAlignmentOff = true;
         })},
        {"[IMAGE_PROCESSING]\nCFR=LOW\nLCM=OFF\n", With([](auto& s) {
             s.colourFringe = 2;
             s.lcmOff = true;
         })},
        {"[IMAGE_PROCESSING]\nCFR=OFF\n", With([](auto& s) { s.colourFringe = 1; })},
    };
    plat::testing::TempRoot root;
    const std::string ini = root.sub("lib.INI");
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.ini);
        // The stream is a temporary and closes at the end of this statement, so the whole text is
        // in the file before it is read. Truncating removes the text of the case before.
        std::ofstream(ini, std::ios::trunc) << c.ini;
        const api::LibrarySettings s = api::ReadLibrarySettings(ini);
        EXPECT_EQ(s.logDays, c.expect.logDays);
        EXPECT_EQ(s.udpBufferSizeMb, c.expect.udpBufferSizeMb);
        EXPECT_EQ(s.udpTestBeforeScan, c.expect.udpTestBeforeScan);
        EXPECT_EQ(s.minScanSizeMb, c.expect.minScanSizeMb);
        EXPECT_EQ(s.autoIp, c.expect.autoIp);
        EXPECT_EQ(s.autoMask, c.expect.autoMask);
        EXPECT_EQ(s.autoAdapterTypes, c.expect.autoAdapterTypes);
        EXPECT_EQ(s.traceLevel, c.expect.traceLevel);
        EXPECT_EQ(s.colourFringe, c.expect.colourFringe);
        EXPECT_EQ(s.liveAlignmentOff, c.expect.liveAlignmentOff);
        EXPECT_EQ(s.lcmOff, c.expect.lcmOff);
    }
}

// Root's ini in the system's configuration folder comes before the one beside
// the library, while only its owner may change it; QLN_LOWLEVEL_INI before both.
TEST(ApiStartup, RootsIniInTheConfigurationFolderIsReadFirst) {
    plat::testing::TempRoot root;
    const std::string system = root.sub("etc/QlnLowLevel64.INI");
    // Taken while the configuration folder holds no file yet, so this is the path beside the
    // library.
    const std::string beside = api::ComputeLibraryIniPath();
    // If both paths were the same, the cases below could not tell which one was chosen.
    ASSERT_NE(beside, system);
    ASSERT_EQ(std::filesystem::path(beside).filename(), "QlnLowLevel64.INI");
    std::filesystem::create_directories(root.sub("etc"));
    // Mode 0644 lets only the owner write and is accepted. 0664 adds the group and 0646 adds
    // everyone else; each of these alone is enough to fall back to the file beside the library.
    struct Case {
        const char* what;
        bool present;
        mode_t mode;
        const char* variable;
        std::string expect;
    } cases[] = {
        {"no file in the configuration folder", false, 0644, nullptr, beside},
        {"root's file", true, 0644, nullptr, system},
        {"a file the group may change", true, 0664, nullptr, beside},
        {"a file anyone may change", true, 0646, nullptr, beside},
        {"the variable names another file", true, 0644, "/somewhere/else.ini", "/somewhere/else.ini"},
    };
    for (const Case& c : cases) {
        // Each case starts without the file, so neither its presence nor its mode is carried over
        // from the case before.
        std::filesystem::remove(system);
        if (c.present) {
            // The mode is set after the file exists, because the mode it is created with depends
            // on the process's umask.
            std::ofstream(system) << "[LOG]\nTRACELEVEL=0\n";
            ::chmod(system.c_str(), c.mode);
        }
        // The variable wins although root's file is present and acceptable. Its path is returned
        // as it stands; the test does not create that file.
        if (c.variable)
            ::setenv("QLN_LOWLEVEL_INI", c.variable, 1);
        EXPECT_EQ(api::ComputeLibraryIniPath(), c.expect) << c.what;
        ::unsetenv("QLN_LOWLEVEL_INI");
    }
}

TEST(ApiStartup, LongIniTextsAreCutToTheirFields) {
    plat::testing::TempRoot root;
    const std::string ini = root.sub("lib.INI");
    std::ofstream(ini) << "[IP]\nAutoIP=" << std::string(300, '1') << "\nAutoAdapterType=" << std::string(300, '6')
                       << "\n";
    const api::LibrarySettings s = api::ReadLibrarySettings(ini);
    EXPECT_EQ(s.autoIp, std::string(31, '1'));
    // The limit of 31 characters includes the commas put around the list, which leaves 29 of the
    // 300 digits.
    EXPECT_EQ(s.autoAdapterTypes, "," + std::string(29, '6') + ",");
}

// Eight threads make the first call together through two different entries, and the library must
// still start only once.
TEST(ApiStartup, StartsOnceUnderConcurrentFirstCalls) {
    ApiRig rig(std::vector<ScannerSpec>{}, "[LOG]\nTRACELEVEL=1\nDays=12\n");
    std::vector<std::thread> threads;
    // Holds the threads back until all of them have been created, so that their first calls come
    // as close together as possible.
    std::atomic<int> go{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&go, i] {
            while (go.load() == 0) {
            }
            char table[2000];
            if (i % 2)
                DumpGlobalTable(table, sizeof table);
            else
                scanReleaseLib();
        });
    go = 1;
    for (auto& t : threads)
        t.join();
    // Read only after the joins, when no thread can add to it any more.
    const std::string trace = rig.Trace();
    int loaded = 0;
    for (const std::string& l : Lines(trace))
        loaded += l.find(" Dll loaded at ") != std::string::npos;
    EXPECT_EQ(loaded, 1);
    ASSERT_NE(g_pReservationStorage, nullptr);
    // The retention in the shared storage comes from Days=12 of the ini, so the one start also
    // passed its settings on.
    EXPECT_EQ(g_pReservationStorage->GetAccountingRetention(), 12u);
    EXPECT_TRUE(HasLine(trace, " Selected language: en-US"));
}

TEST(ApiStartup, UnloadGivesBackTheLibraryAndTheUnitsOfTheProcess) {
    ApiRig rig;
    ASSERT_TRUE(scanReserveLib());
    bool already = false;
    // The call returns the owner of the unit, so this process's id means that the reservation
    // succeeded.
    ASSERT_EQ(g_pReservationStorage->ReserveUnit(101, true, &already), plat::CurrentProcessId());
    api::ShutdownLibrary();
    // The unload takes the storage pointer away, so the library must be started again before the
    // owners can be read. Both must now be 0, which means free.
    ASSERT_TRUE(api::EnsureLibraryStarted());
    EXPECT_EQ(g_pReservationStorage->GetLibOwner(), 0u);
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(101), 0u);
}

// A thread inside an entry checks the reservation storage under the API
// lock; an unload meanwhile takes the storage away only once it has left.
TEST(ApiStartup, UnloadLeavesTheStorageToAnEntryStillInside) {
    ApiRig rig;
    ASSERT_TRUE(api::EnsureLibraryStarted());
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false;
    bool unloaded = false;
    // Starts at 1 and is set to 1 again when there is no storage, so the 0 expected at the end can
    // only come from a real read of a library that nobody has reserved.
    uint32_t owner = 1;
    std::thread entry([&] {
        std::lock_guard<CThreadLock> lock(api::ApiLock());
        // The pointer is fetched before the wait and used after it, which is exactly the stretch
        // in which an unload must not remove the storage.
        CReservationStorage* storage = g_pReservationStorage;
        std::unique_lock<std::mutex> state(mutex);
        inside = true;
        cv.notify_all();
        // An unload that did not wait for the entry would end meanwhile.
        cv.wait_for(state, std::chrono::milliseconds(200), [&] { return unloaded; });
        owner = storage ? storage->GetLibOwner() : 1;
    });
    {
        std::unique_lock<std::mutex> state(mutex);
        // The unload may start only when the entry holds the API lock. If it came first, the entry
        // would find no storage and the test would show nothing.
        cv.wait(state, [&] { return inside; });
    }
    std::thread unload([&] {
        // Called without holding the mutex, because the entry needs the mutex to come out of its
        // wait. With a correct unload the entry waits the full 200 ms, since the unload is blocked
        // on the API lock.
        api::ShutdownLibrary();
        std::lock_guard<std::mutex> state(mutex);
        unloaded = true;
        cv.notify_all();
    });
    entry.join();
    unload.join();
    EXPECT_EQ(owner, 0u);
    EXPECT_EQ(g_pReservationStorage, nullptr);
    // After such an unload the library must be able to start again.
    ASSERT_TRUE(api::EnsureLibraryStarted());
}

// The user's language picks the library's catalogue beside the installed
// scanning application; a catalogue of the library's version gives the message
// texts and the traced language.
TEST(ApiStartup, TheUsersLanguageCatalogueGivesTheMessageTexts) {
    const char* previous = std::getenv("LC_ALL");
    // Copied at once, because a later setenv may make the pointer from getenv invalid. Afterwards
    // the pointer only tells whether the variable was set at all.
    const std::string saved = previous ? previous : "";
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    {
        // Made after the language was set, so the start-up sees it, and in a block of its own, so
        // the rig is gone before the variable is put back.
        ApiRig rig({{"SCANNER-1", 1, kRecordUsbSti}}, "[LOG]\nTRACELEVEL=2\n");
        const std::string app = rig.root().sub("app");
        std::filesystem::create_directories(app + "/Language");
        namespace reg = plat::registry;
        // Names the application's path so that the library can find the Language folder beside it.
        // The test creates only the folder, not the program.
        ASSERT_EQ(reg::SetString(reg::Root::LocalMachine,
                                 "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Spanlar.exe",
                                 reg::kKeyWow64_32Key, "",
                                 app + "/Spanlar.exe"),
                  0);
        // The first line holds the mark, the version and the language, separated by tabs. Each
        // text follows as its number, a tab and the words; 1809 is the one that sense 0x3A00 must
        // give.
        std::ofstream(app + "/Language/QlnLowLevelRes.de-DE.lng")
            << "QLNLOWLEVELRES-CATALOGUE\t1.0.0.0\tde-DE\n1809\tBitte Papier einlegen.\n";
        ASSERT_EQ(scanOpenLib(), 0);
        char text[256] = {};
        scanGetErrorMessage(0x3A00, text, sizeof text);
        EXPECT_STREQ(text, "Bitte Papier einlegen.");
        EXPECT_TRUE(HasLine(rig.Trace(), " Selected language: de-DE")) << rig.Trace();
        EXPECT_EQ(scanCloseLib(), 0);
    }
    // A variable that was not set before is removed, not set to an empty text, which would be a
    // different state for later tests.
    if (previous)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

TEST(ApiStartup, TraceLevelZeroWritesNoTraceFile) {
    ApiRig rig;
    EXPECT_EQ(scanOpenLib(), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    EXPECT_FALSE(std::filesystem::exists(TraceFilePath()));
}

// Settings.ini and the machine's registry store live in folders that every
// member of the group may write: a FIFO planted in their place must not block
// the start-up of every later process. The open runs in a child, so a start-up
// that blocks is ended by the watchdog instead of holding the suite.
TEST(ApiStartup, AFifoInPlaceOfASharedFileDoesNotBlockTheOpen) {
    // Functions and not strings, because the paths must be worked out after the rig of each round
    // has set its own root.
    const std::function<std::string()> places[] = {
        [] { return GetSettingsIniPath().string(); },
        [] { return plat::registry::StoreFile(plat::registry::Root::LocalMachine); },
    };
    for (const auto& place : places) {
        ApiRig rig;
        const std::string path = place();
        SCOPED_TRACE(path);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // mkfifo fails when something already has that name, so a file left there by the rig has
        // to go first.
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0660), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so it runs neither the destructors of this test nor the
        // exit handlers it shares with the parent. Its status says only whether the open
        // succeeded.
        if (child == 0) {
            const int opened = scanOpenLib();
            if (opened == 0)
                scanCloseLib();
            ::_exit(opened == 0 ? 0 : 1);
        }
        int status = 0;
        // Stays 0 while the child is running. 600 rounds of 100 ms give it about 60 seconds, and
        // the loop ends as soon as the child does.
        pid_t done = 0;
        // Watchdog only: a start-up takes well under a second.
        for (int waited = 0; waited < 600 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The child is killed and then waited for, so neither a blocked process nor a zombie is
        // left behind when the test fails.
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "scanOpenLib blocked on the FIFO";
        }
        // A child ended by a signal has no exit code, so this must be known before the code is
        // read.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// The machine's reservation key.

ReservationKey KeyOf(const unsigned char* p) {
    ReservationKey k{};
    // A key has 6 bytes, and p must point to at least that many.
    std::memcpy(k.data(), p, 6);
    return k;
}

TEST(ApiStartup, ReservationKeyIsTheFirstAdapterWithAnAddressAndIsStored) {
    ApiRig rig;
    // Set before the start, because the key is chosen while the library starts.
    api::SetAdapterAddressSource([](std::vector<ReservationKey>& out) {
        out.push_back({0, 0, 0, 1, 2, 3});  // first three bytes zero: skipped
        out.push_back({0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE});
        return true;
    });
    ASSERT_TRUE(api::EnsureLibraryStarted());
    const ReservationKey expect{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    // The key must be the same in three places: the one this process uses, the shared storage and
    // the stored copy.
    EXPECT_EQ(KeyOf(GetReservationKey()), expect);
    EXPECT_EQ(g_pReservationStorage->ReadReservationKey(), expect);
    ReservationKey stored{};
    EXPECT_TRUE(ReadStoredReservationKey(stored));
    EXPECT_EQ(stored, expect);

    // Another process of the machine finds the key and makes none.
    api::ResetLibraryForTests();
    // This adapter would give a different key if one were made now, so the child can see the 02 AA
    // key only if it found the existing one.
    api::SetAdapterAddressSource([](std::vector<ReservationKey>& out) {
        out.push_back({0x06, 1, 1, 1, 1, 1});
        return true;
    });
    // The child compares the key itself and passes back 1 for a match.
    ChildProcess child([] {
        ReservationKey k = KeyOf(GetReservationKey());
        return k == ReservationKey{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE} ? 1 : 0;
    });
    EXPECT_EQ(child.WaitResult(), 1);
}

TEST(ApiStartup, AStoredKeyOfAnyAdapterOfTheMachineIsKept) {
    ApiRig rig;
    ASSERT_TRUE(WriteStoredReservationKey({0x04, 0x10, 0x20, 0x30, 0x40, 0x50}));
    api::SetAdapterAddressSource([](std::vector<ReservationKey>& out) {
        // This adapter comes first and would give the key if none were stored. The stored key
        // belongs to the second one and must still win, so the order of the adapters does not
        // change the machine's key.
        out.push_back({0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE});
        out.push_back({0x04, 0x10, 0x20, 0x30, 0x40, 0x50});
        return true;
    });
    ASSERT_TRUE(api::EnsureLibraryStarted());
    EXPECT_EQ(KeyOf(GetReservationKey()), (ReservationKey{0x04, 0x10, 0x20, 0x30, 0x40, 0x50}));
}

TEST(ApiStartup, WithoutAdaptersTheKeyIsMadeOfTheTickCount) {
    // Declared before the rig, so the tick count is already fixed when the library starts.
    plat::ScopedManualClock clock(0x12345678);
    ApiRig rig;
    // Returns true with an empty list: the query worked, but there is no adapter.
    api::SetAdapterAddressSource([](std::vector<ReservationKey>&) { return true; });
    ASSERT_TRUE(api::EnsureLibraryStarted());
    // The tick count 0x12345678 is stored low byte first as 78 56 34 12, with a zero byte before
    // and after it to fill the 6 bytes.
    EXPECT_EQ(KeyOf(GetReservationKey()), (ReservationKey{0, 0x78, 0x56, 0x34, 0x12, 0}));
}

}  // namespace
}  // namespace qln::lowlevel::apitest
