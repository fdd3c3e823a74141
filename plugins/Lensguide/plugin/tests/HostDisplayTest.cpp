// "27. Camera Adjustment Wizard" from the C host program, which has no Qt
// application of its own, in a program folder with the host service, the
// worker and libLensguide.so, against the emulator's camera-adjustment
// station. With an X server (Xvfb) the plug-in starts its GUI thread and the
// wizard's window is on the screen, found there by its title; the host's
// CancelTest then closes it and the run ends. Without any display the run
// ends with 1276, which the host hears, and the log says why.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScannerTestFiles.h"
#include "ServiceTestFolders.h"
#include "child_output_lines.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "errors/ErrorTables.h"
#include "platform/run_program.h"

namespace {

using namespace servicetest;

constexpr char kSerial[] = "LGH00027";
constexpr uint64_t kHostEndMs = 120000;

std::vector<std::string> SplitList(const std::string& list)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = list.find('|'); at != std::string::npos; at = list.find('|', start)) {
        parts.push_back(list.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(list.substr(start));
    return parts;
}

// What a program prints on its standard output.
std::string Output(const std::vector<std::string>& argv)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    plat::ChildProgram program;
    const bool started = program.Start(argv, fds[1]);
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; started && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    if (started)
        (void)program.Wait(10000, {});
    return text;
}

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// A virtual X server of this test on a display number of its own.
class CVirtualDisplay {
public:
    bool Start()
    {
        for (int number = 90 + static_cast<int>(::getpid() % 400); number < 990; number += 7) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (::access(socket.c_str(), F_OK) == 0 || ::access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
                continue;
            m_server = std::make_unique<plat::ChildProgram>();
            if (!m_server->Start({"/usr/bin/Xvfb", ":" + std::to_string(number), "-screen", "0", "1280x1024x24",
                                  "-nolisten", "tcp", "-noreset"}))
                return false;
            for (int look = 0; look < 200 && m_server->Running(); ++look) {
                if (::access(socket.c_str(), F_OK) == 0) {
                    m_name = ":" + std::to_string(number);
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            m_server->Stop();
        }
        return false;
    }
    ~CVirtualDisplay()
    {
        if (m_server)
            m_server->Stop();
    }
    const std::string& Name() const { return m_name; }

private:
    std::unique_ptr<plat::ChildProgram> m_server;
    std::string m_name;
};

class LensguideHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_program.Copy(QLN_FIDELLO_HOST, "qln-fidello-host");
        fs::permissions(m_program.path() + "qln-fidello-host", fs::perms::owner_all);
        for (const std::string& library : SplitList(QLN_SERVICE_LIBRARIES))
            m_program.Link(library, fs::path(library).filename().string());
        m_program.Link(LENSGUIDE_PLUGIN, "libLensguide.so");
#ifdef LENSGUIDE_PICTURE_DIR
        fs::create_directory_symlink(LENSGUIDE_PICTURE_DIR, m_program.path() + "Lensguide");
#endif
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
    }
    void TearDown() override
    {
        if (m_emulator)
            m_emulator->Stop();
        ::unsetenv("DISPLAY");
    }
    void StartEmulator()
    {
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        auto& s = settings.scanners[0];
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
        s.hostName = "QLNEMU-LGHOST";
        s.displayName = "Emulated Lensguide Host Scanner";
        s.serial = kSerial;
        s.status.warmUpSeconds = 0;
        s.optics.cameras = 3;
        s.optics.widthInch = 36;
        s.optics.opticalDpi = 300;
        s.optics.sheet = qlnemu::optics::SheetKind::CameraAdjustPattern;
        s.optics.cameraAdjust.pattern = 1;
        s.generation = 7;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(m_root.path(), "QLNEMU-LGHOST", m_emulator->CommandPort(0), kSerial);
    }
    // The host runs the plug-in's one item (the first test number: the
    // model folder lists no worker tasks).
    int RunHost(std::vector<std::string> options)
    {
        m_lines.clear();
        std::vector<std::string> argv{m_program.path() + "qln-fidello-host", "--test", "0", "--keep-loaded",
                                      "libQlnLowLevel64.so"};
        argv.insert(argv.end(), options.begin(), options.end());
        return plat::testing::RunReadingLines(argv, kHostEndMs, [this](const std::string& text) {
            const size_t ms = text.find(" ms ");
            m_lines.push_back(ms != std::string::npos && text.size() >= ms + 10 ? text.substr(ms + 10) : text);
        });
    }
    bool Printed(const std::string& text) const
    {
        for (const std::string& line : m_lines)
            if (line == text)
                return true;
        return false;
    }
    std::string ServiceLog() const
    {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(m_root.path()))
            if (e.path().filename().string().ends_with("service.log"))
                all += ReadText(e.path().string());
        return all;
    }

    plat::testing::TempRoot m_root;
    ProgramFolder m_program{m_root};
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::vector<std::string> m_lines;
};

TEST_F(LensguideHost, WithoutADisplayTheRunEndsWithItsErrorNotAPass)
{
    ASSERT_NO_FATAL_FAILURE(StartEmulator());
    ASSERT_EQ(RunHost({}), 0) << ::testing::PrintToString(m_lines);
    const int code = static_cast<int>(ToQlnResult(1276));
    char error[64];
    std::snprintf(error, sizeof error, "ErrorOccurred(%d) 0x%08X", code, static_cast<unsigned>(code));
    EXPECT_TRUE(Printed(error)) << ::testing::PrintToString(m_lines);
    EXPECT_TRUE(Printed("RunTest returned " + std::to_string(code))) << ::testing::PrintToString(m_lines);
    EXPECT_NE(ServiceLog().find("Camera Adjustment Wizard: no display to show the window"), std::string::npos)
        << ServiceLog();
}

TEST_F(LensguideHost, UnderAnXServerTheWizardIsShownAndTheHostsCancelClosesIt)
{
    if (!Executable("/usr/bin/Xvfb") || !Executable("/usr/bin/xwininfo"))
        GTEST_SKIP() << "needs Xvfb and xwininfo (tools/setup-debian.sh installs them)";
    CVirtualDisplay display;
    ASSERT_TRUE(display.Start());
    ASSERT_NO_FATAL_FAILURE(StartEmulator());
    ::setenv("DISPLAY", display.Name().c_str(), 1);
    // The X keyboard library's strndup reads its counted, unterminated
    // names, which the sanitizer's strict string check takes for an overflow
    // (not this project's code): the host runs without that one check.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer = asan != nullptr ? asan : "";
    ::setenv("ASAN_OPTIONS", (sanitizer + (sanitizer.empty() ? "" : ":") + "strict_string_checks=0").c_str(), 1);
    // The desktop bus library the X platform brings in keeps a buffer until
    // the process ends; the host's leak check is told so, and only that.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string leakOptions = lsan != nullptr ? lsan : "";
    const std::string suppressions = m_root.sub("lsan.supp");
    WriteText(suppressions, "leak:libdbus-1.so\nleak:libfontconfig.so\n");
    ::setenv("LSAN_OPTIONS", (leakOptions + (leakOptions.empty() ? "" : ":") + "suppressions=" + suppressions).c_str(), 1);

    // The screen's windows while the host runs: the wizard's, by its title,
    // and whether the server shows it.
    std::atomic<bool> hostEnded{false};
    std::mutex lock;
    std::string wizardLine;
    std::string wizardInfo;
    std::thread watcher([&] {
        while (!hostEnded.load()) {
            const std::string tree = Output({"/usr/bin/xwininfo", "-display", display.Name(), "-root", "-tree"});
            const size_t at = tree.find("\"Camera Adjustment Wizard\"");
            if (at != std::string::npos) {
                const size_t begin = tree.rfind('\n', at) + 1;
                const std::string line = tree.substr(begin, tree.find('\n', at) - begin);
                const std::string id = line.substr(line.find("0x"), line.find(' ', line.find("0x")) - line.find("0x"));
                const std::string info = Output({"/usr/bin/xwininfo", "-display", display.Name(), "-id", id});
                std::lock_guard<std::mutex> guard(lock);
                wizardLine = line;
                wizardInfo = info;
                if (info.find("IsViewable") != std::string::npos)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Long enough for the wizard to come up under the sanitizers.
    const int status = RunHost({"--cancel-after-ms", "15000"});
    ::setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
    if (asan == nullptr)
        ::unsetenv("ASAN_OPTIONS");
    ::setenv("LSAN_OPTIONS", leakOptions.c_str(), 1);
    if (lsan == nullptr)
        ::unsetenv("LSAN_OPTIONS");
    hostEnded = true;
    watcher.join();
    ASSERT_EQ(status, 0) << ::testing::PrintToString(m_lines);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_FALSE(wizardLine.empty()) << ::testing::PrintToString(m_lines) << ServiceLog();
    EXPECT_NE(wizardInfo.find("Map State: IsViewable"), std::string::npos) << wizardInfo;
    // The run ended by the host's cancel, through the wizard's own close.
    EXPECT_TRUE(Printed("CancelTest returned")) << ::testing::PrintToString(m_lines);
    EXPECT_TRUE(Printed("RunTest returned 0")) << ::testing::PrintToString(m_lines);
    const std::string log = ServiceLog();
    EXPECT_NE(log.find("Operator prompt: started a GUI thread of its own (platform xcb)"), std::string::npos) << log;
    EXPECT_NE(log.find("Camera Adjustment Wizard: cancelled by the host; closing the window"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("no display to show the window"), std::string::npos);
}

}  // namespace
