// The Network page shares a local USB scanner through the real remote scan
// server. The USB scanner service runs in this process on the fake USB
// scanner (as the server's test host runs it with --usb), the page finds the
// scanner through the real scanner library, and sharing starts the program
// SpanlarRemote beside the registered scanning application. A second library
// client in a process of its own (qln-list-scanners, with a root of its own
// that names the server as a network scanner) lists and opens the shared
// scanner on loopback; unsharing stops the server, by its process id when it
// does not quit, and removes its autostart entry.
//
// The server binds its port on every address of its network namespace, so
// the test, the service, the server and the client live in a namespace of the
// test's own with nothing but its loopback (or in one its caller made so).
//
// QLN_INSTALLED_BINDIR (the package test's /usr/bin) puts the installed
// programs in place of the build's: the scanning application registered
// there, so that the page starts the installed SpanlarRemote, and the
// installed qln-list-scanners as the second client.
//
// QLN_SHARE_SERVICE_ROOT names the root (QLN_ROOT) of a USB scanner service
// that runs already: the package test's installed SpanlarService with the
// fake USB scanner behind the libusb stand-in (usbservice/tests/forward). The
// test then takes that root as its own and runs no service in its process,
// so the library here, the server and its client reach the scanner through
// that program.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "binding/ScanFwd.h"
#include "fake_usb_scanner.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/registry_layout.h"
#include "network_page_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "program_run_support.h"
#include "settings_test_support.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/windows/TrayPages.h"
#include "spanlar_service.h"

namespace qln::spanlar {
namespace {

namespace fs = std::filesystem;
namespace reg = plat::registry;
using programtest::Eventually;
using programtest::ReadFile;

QApplication& App() {
    static int argc = 1;
    static char name[] = "network_share_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

constexpr char kUsbScannerName[] = "Emulated USB Scanner";
// The defaults the page writes out and the server then listens on.
constexpr int kServerPort = 58170;

// The folder of the server, the registered scanning application and the
// second client: the installed programs' when the caller names it, else the
// build's.
fs::path ProgramFolder() {
    const char* installed = std::getenv("QLN_INSTALLED_BINDIR");
    return installed && *installed ? fs::path(installed) : fs::path(QLN_REMOTE_SERVER).parent_path();
}

// Whether this process's network namespace has no device but loopback (the
// kernel's table of this namespace's devices).
bool OnlyLoopback() {
    std::ifstream in("/proc/net/dev");
    std::string line;
    int devices = 0;
    for (int row = 0; std::getline(in, line); ++row) {
        if (row < 2)
            continue;  // the two header rows
        const std::size_t colon = line.find(':');
        const std::size_t start = line.find_first_not_of(' ');
        if (colon == std::string::npos || start == std::string::npos)
            continue;
        if (line.substr(start, colon - start) != "lo")
            return false;
        ++devices;
    }
    return devices == 1;
}

std::vector<std::string> CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string a; std::getline(in, a, '\0');)
        args.push_back(a);
    return args;
}

// Whether a TCP socket of this namespace listens on the port (read from the
// kernel's table: nothing is sent to find out).
bool Listening(int port) {
    char local[16];
    std::snprintf(local, sizeof local, ":%04X", port);
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (state == "0A" && address.size() > 5 && address.compare(address.size() - 5, 5, local) == 0)
            return true;
    }
    return false;
}

// The second client: the installed example program over the scanner library,
// with a root of its own whose Settings.ini names the server as its one
// network scanner on 127.0.0.1. Its output.
std::string ListThroughServer(const fs::path& clientRoot, const fs::path& out) {
    const std::string rootEnv = "QLN_ROOT=" + clientRoot.string();
    const std::string iniEnv = "QLN_LOWLEVEL_INI=" + (clientRoot / "QlnLowLevel64.INI").string();
    std::vector<std::string> env = {rootEnv, iniEnv};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QLN_ROOT=", 9) != 0 && std::strncmp(*e, "QLN_LOWLEVEL_INI=", 17) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = (ProgramFolder() / "qln-list-scanners").string();
    char* argv[] = {program.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid > 0 && !Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return ReadFile(out);
}

// The result code the program printed for one call ("  scanOpenScanner  0 (...").
int PrintedResult(const std::string& output, const std::string& call) {
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        int code = 0;
        if (fields >> name && name == call && fields >> code)
            return code;
    }
    return 1;
}

class NetworkShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* running = std::getenv("QLN_SHARE_SERVICE_ROOT"); running && *running) {
            ::setenv("QLN_ROOT", running, 1);
            lowlevel::internal::ResetSettingsCachesForTesting();
        }
        if (!OnlyLoopback()) {
            if (::unshare(CLONE_NEWNET) != 0)
                GTEST_SKIP() << "no network namespace of the test's own: " << std::strerror(errno);
            if (std::system("ip link set lo up") != 0)
                GTEST_SKIP() << "the loopback of the test's namespace cannot be brought up";
        }
        App();
        serverProgram = fs::canonical(ProgramFolder() / "SpanlarRemote");
        settings_test::SetProduct(0, "Spanlar");
        // The scanning application as the package registers it, with the
        // remote scan server beside it.
        reg::SetString(settings_test::kHklm, settings_test::kTestAppKey, settings_test::kView32, "",
                       (serverProgram.parent_path() / "Spanlar").string());
        fs::create_directories(root.path("run"));
        fs::permissions(root.path("run"), fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", root.path("run").c_str(), 1);
        ::setenv("HOME", root.path("home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", root.path("home/.config").c_str(), 1);
        // No automatic network search in this process or in the server.
        const fs::path ini = root.path("QlnLowLevel64.INI");
        settings_test::WriteFile(ini, "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=0\n");
        ::setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);
        settings_test::WriteFile(lowlevel::GetSettingsIniPath(), "[RemoteScanners]\nUse=\n");
        // An empty log file switches the server's log on.
        serverLog = lowlevel::GetSettingsIniPath().parent_path() / "RemoteScanServer.txt";
        settings_test::WriteFile(serverLog, "");

        if (!std::getenv("QLN_SHARE_SERVICE_ROOT") || !*std::getenv("QLN_SHARE_SERVICE_ROOT")) {
            qlnemu::ScannerSettings usbScanner;
            usbScanner.displayName = kUsbScannerName;
            usbScanner.serial = "EMUUSB000225";
            core = std::make_shared<usbservice::testing::FakeScannerCore>(usbScanner);
            core->controllerThread = true;
            backend = std::make_unique<usbservice::testing::FakeUsbBackend>(core);
            usbservice::ServiceEnvironment env;
            env.group = ::getegid();
            env.backend = backend.get();
            env.logPath = root.path("Spanlar Service.log").string();
            env.backupPath = root.path("Spanlar Service.bck").string();
            // The fake scanner is up as soon as it is woken: each open through
            // the server wakes it, and needs no pause for it.
            env.wakeSettleMs = 0;
            service = std::make_unique<usbservice::CSpanlarservice>(env);
            ASSERT_TRUE(service->OnStart({"Spanlar Service", "-t:0"}));
            ASSERT_TRUE(service->WaitServing(20000)) << "the USB scanner service did not serve";
        }

        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        list = std::make_unique<CScannerList>(true);
        ASSERT_EQ(list->Count(), 1) << "the library does not list the USB scanner behind the service";
        device = list->Item(0);

        clientRoot = root.path("client");
        settings_test::WriteFile(clientRoot / "QlnLowLevel64.INI", "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=0\n");
        settings_test::WriteFile(clientRoot / "common/Qln/Settings.ini",
                                 "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=SHARINGHOST\nPort=" +
                                     std::to_string(kServerPort) + "\nSerial=EMUUSB000225\n");
    }
    void TearDown() override {
        if (page)
            page->hide();
        page.reset();
        for (const pid_t pid : servers)
            if (pid > 0 && plat::ProcessAlive(static_cast<uint32_t>(pid)))
                ::kill(pid, SIGKILL);
        list.reset();
        if (service)
            service->OnStop();
    }
    std::string ServerLog() { return "server log:\n" + ReadFile(serverLog); }

    settings_test::FreshRoot root;
    fs::path serverProgram;
    fs::path serverLog;
    fs::path clientRoot;
    std::shared_ptr<usbservice::testing::FakeScannerCore> core;
    std::unique_ptr<usbservice::testing::FakeUsbBackend> backend;
    std::unique_ptr<usbservice::CSpanlarservice> service;
    std::unique_ptr<CScannerList> list;
    CScannerDevice* device = nullptr;
    std::unique_ptr<CTrayPage5> page;
    std::vector<pid_t> servers;
};

TEST_F(NetworkShareTest, TheSharedUsbScannerIsServedOnLoopbackUntilSharingEnds) {
    const std::string display = device->GetDisplayName();
    ASSERT_NE(display.find(kUsbScannerName), std::string::npos) << display;
    ASSERT_NE(device->GetNumericProperty(naConnectionType), 4);

    page = networktest::ShownPage(device);
    ASSERT_TRUE(page->ShareBox()->isEnabled());
    ASSERT_FALSE(page->ShareBox()->isChecked());
    EXPECT_FALSE(page->AdvancedButton()->isEnabled()) << "no server runs yet";
    ASSERT_FALSE(Listening(kServerPort));

    // Share: the settings the server reads, its autostart entry, the program
    // started minimised by its absolute path.
    page->ShareBox()->click();
    EXPECT_TRUE(page->ShareBox()->isChecked());
    EXPECT_EQ(networktest::SharingKey("Enabled"), "1");
    EXPECT_EQ(networktest::SharingKey("Name"), display);
    EXPECT_EQ(networktest::SharingKey("Port"), std::to_string(kServerPort));
    EXPECT_EQ(networktest::SharingKey("DetectionPort"), "58169");
    EXPECT_EQ(networktest::SharingKey("DetectionEnabled"), "1");
    EXPECT_TRUE(lowlevel::IsRemoteScanServerAutoStart());
    EXPECT_NE(lowlevel::ReadRemoteScanServerAutoStartCommand().find(serverProgram.string()), std::string::npos)
        << lowlevel::ReadRemoteScanServerAutoStartCommand();
    const pid_t server = page->StartedServer();
    ASSERT_GT(server, 0) << "the page started no server";
    servers.push_back(server);
    const std::vector<std::string> args = CommandLine(server);
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[0], serverProgram.string());
    EXPECT_EQ(args[1], "/Minimized");

    ASSERT_TRUE(Eventually([&] { return Listening(kServerPort) || !plat::ProcessAlive(static_cast<uint32_t>(server)); }, 60000));
    ASSERT_TRUE(Listening(kServerPort)) << "the server does not listen on the port the page wrote\n" << ServerLog();

    // The second client lists the shared scanner and opens it through the server.
    std::string listed;
    const bool served = Eventually(
        [&] {
            listed = ListThroughServer(clientRoot, root.path("client.out"));
            return PrintedResult(listed, "scanOpenScanner") == 0;
        },
        60000);
    EXPECT_TRUE(served) << listed << ServerLog();
    EXPECT_NE(listed.find("1 scanner(s)"), std::string::npos) << listed;
    EXPECT_NE(listed.find("127.0.0.1"), std::string::npos) << listed;

    // The page's timer finds the server running: "Advanced..." is enabled.
    EXPECT_TRUE(Eventually([&] {
        QCoreApplication::processEvents();
        return page->AdvancedButton()->isEnabled();
    }));

    // Unshare: the server stops (asked, then ended by its id), its autostart
    // entry is gone, nothing listens any more.
    page->ShareBox()->click();
    EXPECT_NE(ReadFile(serverLog).find("Asked to quit"), std::string::npos)
        << "the quit request did not reach the server\n" << ServerLog();
    EXPECT_FALSE(page->ShareBox()->isChecked());
    EXPECT_EQ(networktest::SharingKey("Enabled"), "0");
    EXPECT_EQ(networktest::SharingKey("Name"), display);
    EXPECT_FALSE(lowlevel::IsRemoteScanServerAutoStart());
    EXPECT_FALSE(fs::exists(lowlevel::GetRemoteScanServerAutoStartPath()));
    // Asked, waited for and ended within the page's click; the kernel may
    // take a moment to tear the ended process down.
    EXPECT_TRUE(Eventually([&] { return !plat::ProcessAlive(static_cast<uint32_t>(server)); }, 5000))
        << "the server still runs after the page stopped it\n" << ServerLog();
    EXPECT_EQ(page->StartedServer(), 0);
    EXPECT_TRUE(Eventually([&] { return !Listening(kServerPort); }));
    QCoreApplication::processEvents();
    page->UpdateAdvancedButton();
    EXPECT_FALSE(page->AdvancedButton()->isEnabled());

    listed = ListThroughServer(clientRoot, root.path("client-after.out"));
    EXPECT_NE(PrintedResult(listed, "scanOpenScanner"), 0) << "still served after sharing ended\n" << listed;
}

}  // namespace
}  // namespace qln::spanlar
