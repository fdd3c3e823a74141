// The build's SpanlarService program with the libusb stand-in preloaded and
// the fake-scanner process behind it: the library's USB-service transport
// scans through the program, and the image is the emulator's, byte for byte.
// The program ends on SIGTERM with status 0 (under the sanitizers: nothing of
// the stand-in leaked).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "emulator_client.h"
#include "fake_usb_scanner.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "usbservice_client/cy_usb_scanner.h"

extern char** environ;

namespace usbforward {
namespace {

namespace fs = std::filesystem;

// A program of the test, ended by its id at the end.
class Child {
public:
    Child(std::vector<std::string> args, const std::vector<std::string>& extraEnv) {
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            if (std::none_of(extraEnv.begin(), extraEnv.end(),
                             [&](const std::string& x) { return x.rfind(name + "=", 0) == 0; }))
                env.push_back(entry);
        }
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
    }
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    // Sends SIGTERM and waits for the end: the exit status, -1 when killed.
    int Stop() {
        int status = 0;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Runs() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

bool WaitFor(const std::function<bool()>& ready, uint32_t ms) {
    for (uint32_t waited = 0; waited < ms; waited += 20) {
        if (ready())
            return true;
        plat::SleepMs(20);
    }
    return ready();
}

class StandinService : public ::testing::Test {
protected:
    void SetUp() override {
        folder = root.path() + "/usb";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        socket = folder + "/device";
    }
    // The service program as systemd starts it, the stand-in preloaded.
    std::unique_ptr<Child> StartService() {
        // A sanitizer runtime that is a shared library (gcc's) wants to be
        // the first of the program's libraries; the stand-in comes first.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions =
            std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
        auto service = std::make_unique<Child>(
            std::vector<std::string>{QLN_BUILD_SERVICE, "Spanlar Service", "-t:2"},
            std::vector<std::string>{std::string("LD_PRELOAD=") + QLN_USB_STANDIN, "QLN_USB_FORWARD_SOCKET=" + socket,
                                     "NOTIFY_SOCKET=" + root.path() + "/notify", asanOptions});
        EXPECT_TRUE(WaitFor([&] { return fs::exists(root.path() + "/group/SpanlarServiceReply") || !service->Runs(); },
                            30000));
        EXPECT_TRUE(service->Runs()) << "the service program ended at its start";
        return service;
    }

    plat::testing::TempRoot root;
    std::string folder, socket;
};

TEST_F(StandinService, TheProgramScansTheFakeScannerThroughTheStandin) {
    Child device({QLN_FAKE_USB_SCANNER, "--socket", socket}, {});
    ASSERT_GT(device.pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(socket) || !device.Runs(); }, 30000));
    ASSERT_TRUE(device.Runs());
    auto service = StartService();

    // 2 x 1 inches of colour at 75 dpi, in reads that end inside a line.
    const auto window = emutest::Window(75, 75, 0, 0, 1200 * 2, 1200, 5, 24);
    const uint32_t readLength = 10000;
    const std::vector<uint8_t> expected = usbservice::testing::EmulatedScanImage({}, window, readLength);
    ASSERT_EQ(expected.size(), 150u * 75 * 3);

    qln::lowlevel::ScannerRecord rec;
    rec.type = qln::lowlevel::kRecordUsbService;
    const qln::lowlevel::TransportCall call{1, rec};
    qln::lowlevel::CYUsbScanner scanner;
    ASSERT_TRUE(scanner.HasEvents());
    ASSERT_TRUE(WaitFor([&] { return scanner.QueryScannerStatus(call); }, 20000))
        << "the service found no scanner behind the stand-in";
    EXPECT_TRUE(scanner.IsUsb3Connected()) << "the fake scanner's bcdUSB 0x0300 did not come through";
    ASSERT_EQ(scanner.SetWindow(call, window), 0);
    const uint8_t id = 0;
    ASSERT_EQ(scanner.Scan(call, std::span<const uint8_t>(&id, 1)), 0);
    std::vector<uint8_t> image, buffer(readLength);
    for (int reads = 0; reads < 100; ++reads) {
        int received = 0;
        const int rc = scanner.Read(call, buffer, 0, 0, received);
        ASSERT_GE(received, 0);
        image.insert(image.end(), buffer.begin(), buffer.begin() + received);
        if (rc != 0 || received == 0)
            break;
    }
    EXPECT_EQ(image.size(), expected.size());
    EXPECT_TRUE(image == expected) << "the image differs from the emulator's";
    EXPECT_EQ(service->Stop(), 0);
    // The firmware's time stamp, a vendor request on endpoint 0, came from the
    // fake scanner's process.
    std::ifstream log(root.path() + "/common/Qln/Spanlar Service.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Scanner FX3 firmware time stamp: FX3 2026-12-01 10:00"), std::string::npos) << text;
    EXPECT_EQ(device.Stop(), -1);  // ended by its signal
}

TEST_F(StandinService, WithoutTheFakeScannerProcessThereIsNoScanner) {
    auto service = StartService();
    qln::lowlevel::ScannerRecord rec;
    rec.type = qln::lowlevel::kRecordUsbService;
    const qln::lowlevel::TransportCall call{1, rec};
    qln::lowlevel::CYUsbScanner scanner;
    ASSERT_TRUE(scanner.HasEvents());
    EXPECT_FALSE(scanner.QueryScannerStatus(call));
    EXPECT_EQ(service->Stop(), 0);
}

}  // namespace
}  // namespace usbforward
