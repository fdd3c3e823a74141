// The subnet question with real adapters: this computer in a network
// namespace of the test's own with one veth adapter (10.77.3.1/24), the
// emulated network scanner behind it in another (10.77.3.2). Moving the
// scanner out of the computer's subnet asks first; No leaves the pages
// written and the scanner where it is. The namespaces end with the processes.
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "ScannerTestFiles.h"
#include "child_process_support.h"
#include "emulator/scanner_emulator.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/NetworkSettings.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/TrayWindowPort.h"

namespace qln::spanlar {
namespace {

using plat::testing::ReadByte;
using plat::testing::RunQuietly;
using plat::testing::SayLine;

constexpr int kSkip = 77;
constexpr uint16_t kCommandPort = 58170;
constexpr char kNearDevice[] = "qna";
constexpr char kFarDevice[] = "qnb";
constexpr char kNear[] = "10.77.3.1";
constexpr char kFar[] = "10.77.3.2";

class NoWindow : public ITrayWindow {
public:
    void RunCommand(int) override {}
    void ShowFromNotificationArea() override {}
    void SetStartIconic(bool) override {}
    void Destroy() override {}
};

[[noreturn]] void RunScanner(int toNear, int fromNear) {
    if (::unshare(CLONE_NEWNET) != 0)
        ::_exit(1);
    (void)!::write(toNear, "R", 1);
    char c = 0;
    if (!ReadByte(fromNear, c) || c != 'C')
        ::_exit(2);
    if (!RunQuietly({"ip", "addr", "add", std::string(kFar) + "/24", "dev", kFarDevice}) ||
        !RunQuietly({"ip", "link", "set", kFarDevice, "up"}) || !RunQuietly({"ip", "link", "set", "lo", "up"}))
        ::_exit(3);
    qlnemu::EmulatorSettings s;
    s.address = kFar;
    s.discovery = false;
    s.scanners[0].hostName = "NSNET";
    s.scanners[0].serial = "NSSERIAL0212";
    s.scanners[0].generation = 7;
    s.scanners[0].port = kCommandPort;
    s.scanners[0].inquiryBytes.push_back({0xC1, 93, {16}});
    qlnemu::CScannerEmulator emu(s);
    if (emu.Start() != 0)
        ::_exit(4);
    (void)!::write(toNear, "S", 1);
    while (ReadByte(fromNear, c, 30000)) {
    }
    emu.Stop();
    ::_exit(0);
}

int NearEnd(int report) {
    if (::unshare(CLONE_NEWNET) != 0) {
        SayLine(report, std::string("cannot make a network namespace: ") + std::strerror(errno));
        return kSkip;
    }
    if (!RunQuietly({"ip", "link", "set", "lo", "up"})) {
        SayLine(report, "the ip tool is missing or cannot configure the namespace");
        return kSkip;
    }
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
        return kSkip;
    const pid_t far = ::fork();
    if (far == 0) {
        ::close(up[0]);
        ::close(down[1]);
        RunScanner(up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    int result = kSkip;
    char c = 0;
    if (!ReadByte(up[0], c) || c != 'R') {
        SayLine(report, "the scanner could not make its namespace");
    } else if (!RunQuietly({"ip", "link", "add", kNearDevice, "type", "veth", "peer", "name", kFarDevice, "netns",
                            std::to_string(far)}) ||
               !RunQuietly({"ip", "addr", "add", std::string(kNear) + "/24", "dev", kNearDevice}) ||
               !RunQuietly({"ip", "link", "set", kNearDevice, "up"})) {
        SayLine(report, "cannot make the veth pair");
    } else if ((void)!::write(down[1], "C", 1), !ReadByte(up[0], c) || c != 'S') {
        SayLine(report, "the emulator did not start in its namespace");
    } else {
        int failures = 0;
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) {
                SayLine(report, "FAILED: " + what);
                ++failures;
            }
        };
        qlntest::LibraryTestRoot testRoot;
        const std::string root = qlntest::LibraryTestRoot::root();
        qlntest::WriteRemoteScannerFiles(root, "NSNET", kCommandPort, "NSSERIAL0212");
        std::ofstream(root + "/common/Qln/Settings.ini")
            << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=" << kFar << "\nHostName=NSNET\nPort=" << kCommandPort
            << "\nSerial=NSSERIAL0212\n";
        op::ScriptedPrompt prompt;
        op::ScopedOperatorPrompt scope(prompt);
        {
            CScannerList list(true);
            check(list.Count() == 1, "the scanner listed, got " + std::to_string(list.Count()));
            if (list.Count() == 1) {
                CScannerDevice* device = list.Item(0);
                check(device->Open() == 0, "the scanner opens");
                NoWindow window;
                CScannerSettingsModel model(&window);
                model.SetScannerDevice(device);
                check(model.ReadSettings(), "the settings read");
                uint32_t moved = 0;
                ParseDottedAddress("10.77.9.2", &moved);
                // The emulated scanner's mask is 255.0.0.0; the user gives the new one too.
                model.Edited().address = moved;
                model.Edited().mask = 0xFFFFFF00u;
                prompt.Push(op::Answer::No);
                std::string message;
                check(model.Apply(&message) == 1 && message == kTextUpdateFailed, "No fails the change: " + message);
                const auto asked = prompt.Asked();
                check(asked.size() == 1 && asked[0].text == kTextSubnetQuestion &&
                          asked[0].defaultAnswer == op::Answer::No,
                      "the subnet question asked once");
                // The address page written before the question stays; the
                // scanner was not told to move and still answers where it was.
                settings::AddressPage page;
                check(device->ReadAddressPage(&page) == 0 && page.address == moved, "the address page kept");
                check(device->GetHostAddress() == kFar, "the scanner still at " + device->GetHostAddress());
                device->Close();
            }
        }
        result = failures == 0 ? 0 : 1;
    }
    ::close(down[1]);
    ::close(up[0]);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(far, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::waitpid(far, &status, WNOHANG) == 0) {
        ::kill(far, SIGKILL);
        ::waitpid(far, &status, 0);
    }
    return result;
}

TEST(NetworkCommitNamespaces, LeavingTheComputersSubnetAsksFirst) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::_exit(NearEnd(report[1]));
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{report[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        if (std::chrono::steady_clock::now() > end)
            break;
    }
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the namespace test did not end\n" << text;
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << text;
    if (WEXITSTATUS(status) == kSkip)
        GTEST_SKIP() << "network namespaces are not available: " << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
}

}  // namespace
}  // namespace qln::spanlar
