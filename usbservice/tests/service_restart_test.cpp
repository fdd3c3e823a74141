// The service as its own process, stopped and killed under a client that is
// scanning: the library's USB-service transport finds a restarted service
// again, and is told at once that a killed one no longer runs.
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emulator_client.h"
#include "fake_usb_scanner.h"
#include "platform/named_objects.h"
#include "platform/named_objects_testing.h"
#include "platform/winerror.h"
#include "qln_test_root.h"
#include "spanlar_service.h"
#include "usbservice_client/cy_usb_scanner.h"

namespace usbservice::testing {
namespace {

using qln::lowlevel::CYUsbScanner;

// A service process with the fake scanner, stopped by SIGTERM as the
// program's main loop is (the worker withdraws, the objects go).
pid_t StartServiceProcess(const std::string& folder) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int code = 3;
    {
        auto core = std::make_shared<FakeScannerCore>();
        FakeUsbBackend backend(core);
        ServiceEnvironment env;
        env.group = ::getegid();
        env.backend = &backend;
        env.logPath = folder + "/Spanlar Service.log";
        env.backupPath = folder + "/Spanlar Service.bck";
        CSpanlarservice service(env);
        service.OnStart({"Spanlar Service", "-t:1"});
        if (service.WaitServing(20000)) {
            int sig = 0;
            sigwait(&set, &sig);
            code = service.OnStop() ? 0 : 1;
        }
    }
    ::_exit(code);
}

// Until the service process serves its own block and events; false when it
// ended or never got there.
bool WaitUntilServing(pid_t pid) {
    for (int i = 0; i < 2000; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false;
        auto block = plat::SharedMemory::OpenInGroup(kBlockName, kBlockSize);
        if (block && CRequestBlockView(block->data(), block->size()).LayoutWord() == kLayoutValid &&
            plat::NamedEvent::OpenInGroup(kReplyEventName))
            return true;
        ::usleep(10000);
    }
    return false;
}

int ExitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class UsbServiceRestart : public ::testing::Test {
protected:
    UsbServiceRestart() { rec.type = qln::lowlevel::kRecordUsbService; }
    ~UsbServiceRestart() override {
        if (service > 0) {
            ::kill(service, SIGKILL);
            ::waitpid(service, nullptr, 0);
        }
    }
    // A scan under way: window, SCAN and a first image read.
    void BeginScan(CYUsbScanner& scanner) {
        ASSERT_TRUE(scanner.QueryScannerStatus(call));
        const auto window = emutest::Window(150, 150, 0, 0, 1200 * 3, 1200 * 2, 5, 24);
        ASSERT_EQ(scanner.SetWindow(call, window), 0);
        const uint8_t id = 0;
        ASSERT_EQ(scanner.Scan(call, std::span<const uint8_t>(&id, 1)), 0);
        int received = 0;
        ASSERT_EQ(scanner.Read(call, image, 0, 0, received), 0);
        ASSERT_GT(received, 0);
    }

    plat::testing::TempRoot root;
    qln::lowlevel::ScannerRecord rec;
    const qln::lowlevel::TransportCall call{1, rec};
    std::vector<uint8_t> image = std::vector<uint8_t>(40000);
    pid_t service = -1;
};

TEST_F(UsbServiceRestart, StoppedDuringAScanAndStartedAgainServesTheNextRequest) {
    service = StartServiceProcess(root.path());
    ASSERT_TRUE(WaitUntilServing(service));
    CYUsbScanner scanner;
    ASSERT_TRUE(scanner.HasEvents());
    BeginScan(scanner);

    ASSERT_EQ(::kill(service, SIGTERM), 0);
    EXPECT_EQ(ExitCode(service), 0);
    service = -1;
    int received = -1;
    EXPECT_EQ(scanner.Read(call, image, 0, 0, received), qln::lowlevel::kServiceNotAvailable);
    EXPECT_EQ(received, 0);

    service = StartServiceProcess(root.path());
    ASSERT_TRUE(WaitUntilServing(service));
    std::vector<uint8_t> inquiry(36);
    EXPECT_EQ(scanner.Inquiry(call, inquiry), 0);
    EXPECT_TRUE(scanner.QueryScannerStatus(call));
    EXPECT_FALSE(rec.deviceLost.load());
    BeginScan(scanner);
}

// Killed while a read waits: the read ends with the device gone and the
// scanner marked lost; the next request is refused at once, nothing sent.
pid_t g_killAtRequest = -1;

void KillAtRequest(plat::testing::SyncPoint point) {
    if (point != plat::testing::SyncPoint::kEventSet || g_killAtRequest <= 0)
        return;
    const pid_t pid = g_killAtRequest;
    g_killAtRequest = -1;
    ::kill(pid, SIGKILL);
}

TEST_F(UsbServiceRestart, KilledDuringARequestEndsItAndTheNextCallFailsAtOnce) {
    service = StartServiceProcess(root.path());
    ASSERT_TRUE(WaitUntilServing(service));
    CYUsbScanner scanner;
    BeginScan(scanner);

    // Stopped before the read goes out, so it cannot be answered; killed the
    // moment the read is signalled.
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(service, &status, WUNTRACED), service);
    g_killAtRequest = service;
    const plat::testing::SyncPointHook previous = plat::testing::SetSyncPointHook(KillAtRequest);
    int received = -1;
    const int rc = scanner.Read(call, image, 0, 0, received);
    plat::testing::SetSyncPointHook(previous);
    EXPECT_EQ(rc, 1167);
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(rec.deviceLost.load());
    EXPECT_EQ(rec.lastAsc.load(), 1167);
    EXPECT_EQ(ExitCode(service), 128 + SIGKILL);
    service = -1;

    // Block and events of the killed service are still there.
    auto request = plat::NamedEvent::OpenInGroup(kRequestEventName);
    ASSERT_TRUE(request);
    request->Reset();
    rec.deviceLost = false;
    EXPECT_EQ(scanner.TestUnitReady(call), qln::lowlevel::kServiceNotAvailable);
    EXPECT_FALSE(scanner.QueryScannerStatus(call));
    EXPECT_EQ(request->Wait(0), plat::kWaitTimeout);
}

}  // namespace
}  // namespace usbservice::testing
