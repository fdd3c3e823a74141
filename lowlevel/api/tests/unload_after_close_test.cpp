// A host of the shared scanner library, loaded by absolute path, that unloads
// it right after scanCloseLib: the emulator program (a process of its own, so
// that every thread of this process is the library's or the test's) cuts
// every image READ short, the scan fails, and once the scanner and the
// library are closed no thread the library started is left to run its code
// after the unload.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "emulator_program.h"
#include "qln_test_root.h"

extern char** environ;

namespace {

using qlntest::EmulatorProgram;
using qlntest::ThreadsOfThisProcess;
using qlntest::ThreadsOfThisProcessAfterJoins;

// 300 dpi grey, 3 x 1 inch of the chart (a window descriptor of 64 bytes).
std::vector<uint8_t> GreyWindow() {
    std::vector<uint8_t> w(8 + 64, 0);
    w[7] = 64;
    auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    w[10] = w[12] = 300 >> 8;
    w[11] = w[13] = 300 & 0xFF;
    be32(14, 7200);
    be32(18, 4200);
    be32(22, 3600);
    be32(26, 1200);
    w[33] = 2;
    w[34] = 8;
    return w;
}

// The library's entries as the host resolves them.
struct Entries {
    decltype(&::scanOpenLib) openLib = nullptr;
    decltype(&::scanCloseLib) closeLib = nullptr;
    decltype(&::scanGetNextScanner) nextScanner = nullptr;
    decltype(&::scanOpenScanner) openScanner = nullptr;
    decltype(&::scanCloseScanner) closeScanner = nullptr;
    decltype(&::scanSetWindow) setWindow = nullptr;
    decltype(&::scanScan) scan = nullptr;
    decltype(&::scanRead) read = nullptr;

    explicit Entries(void* lib) {
        Take(lib, openLib, "scanOpenLib");
        Take(lib, closeLib, "scanCloseLib");
        Take(lib, nextScanner, "scanGetNextScanner");
        Take(lib, openScanner, "scanOpenScanner");
        Take(lib, closeScanner, "scanCloseScanner");
        Take(lib, setWindow, "scanSetWindow");
        Take(lib, scan, "scanScan");
        Take(lib, read, "scanRead");
    }
    bool Complete() const {
        return openLib && closeLib && nextScanner && openScanner && closeScanner && setWindow && scan && read;
    }

private:
    template <typename F>
    static void Take(void* lib, F& f, const char* name) {
        f = reinterpret_cast<F>(::dlsym(lib, name));
    }
};

TEST(LibraryUnload, NoThreadOfAFailedScanOutlivesCloseLibAndTheLibraryUnloads) {
    plat::testing::TempRoot root;
    const std::string ini = root.sub("QlnLowLevel64.INI");
    std::ofstream(ini) << "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=1\n";
    ::setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);
    // Started before the library makes any thread.
    EmulatorProgram emulator("QLNEMU-UNLOAD", "PIP000000002", {"--short-image-reads", "1000"}, root.sub("emulator.log"));
    ASSERT_NE(emulator.Port(), 0u);
    std::filesystem::create_directories(root.sub("common/Qln"));
    std::ofstream(root.sub("common/Qln/Settings.ini"))
        << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-UNLOAD\nPort=" << emulator.Port()
        << "\nSerial=PIP000000002\n";

    const size_t before = ThreadsOfThisProcess();
    void* lib = ::dlopen(QLN_LOWLEVEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    const Entries e(lib);
    ASSERT_TRUE(e.Complete());

    ASSERT_EQ(e.openLib(), 0);
    int handle = 0;
    int isOpen = -1;
    ASSERT_EQ(e.nextScanner(&handle, &isOpen, 1), 0);
    ASSERT_EQ(e.openScanner(handle), 0);
    std::vector<uint8_t> window = GreyWindow();
    ASSERT_EQ(e.setWindow(handle, window.data(), static_cast<int>(window.size())), 0);
    uint8_t list = 0;
    ASSERT_EQ(e.scan(handle, &list, 1), 0);
    std::vector<uint8_t> chunk(64 * 1024);
    int rc = 0;
    for (int i = 0; i < 10000 && rc == 0; ++i) {
        int got = 0;
        rc = e.read(handle, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got);
    }
    EXPECT_NE(rc, 0) << "the cut reads never failed the scan";
    EXPECT_EQ(e.closeScanner(handle), 0);
    EXPECT_EQ(e.closeLib(), 0);
    EXPECT_EQ(ThreadsOfThisProcessAfterJoins(before), before);
    // A thread still in the library's code would run on unmapped pages now.
    EXPECT_EQ(::dlclose(lib), 0) << ::dlerror();
    EXPECT_EQ(ThreadsOfThisProcessAfterJoins(before), before);
    ::unsetenv("QLN_LOWLEVEL_INI");
}

}  // namespace
