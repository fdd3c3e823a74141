// The library's C entries against an emulated network scanner behind a proxy
// that turns hostile: it stops answering, trickles one byte every 3 s, inserts
// junk or garbles every byte. Whatever it does, every entry (scanCloseLib
// included) returns within two command waits of the platform clock, and no
// junk comes out as image data. The clock is a manual one that the test
// advances while an entry runs, so minutes of waiting take milliseconds; it
// moves on only while the other threads sleep, so work that a loaded machine
// slows down does not see a time-out run out meanwhile.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QlnLowLevel.h"
#include "emulator/hostile_proxy.h"
#include "emulator_rig.h"
#include "platform/clock.h"
#include "scan_test_support.h"
#include "scanner/basic_sti_scanner.h"
#include "transport/scsi_commands.h"

namespace qln::lowlevel::scantest {
namespace {

// What any entry may take, however the scanner behaves: waiting for a command
// thread that is still busy, then for its own command; and the steps in which
// the test moves the clock.
constexpr uint64_t kEntryBoundMs = 2 * kDefaultCommandWaitMs + 15000;
constexpr uint64_t kClockStepMs = 100;
// Where the test stops waiting and calls it a hang: on the clock, or after
// this long in real time without an end (time that never passes is a hang too).
constexpr uint64_t kHangMs = 20 * kEntryBoundMs;
constexpr auto kHangRealTime = std::chrono::minutes(2);

// The other threads of the process (all but the caller), each with whether
// it sleeps now: waits for an event or for time to pass, rather than runs,
// waits for a processor or for the disc.
std::vector<std::pair<long, bool>> OtherThreads() {
    std::vector<std::pair<long, bool>> threads;
    const long self = ::syscall(SYS_gettid);
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return threads;
    while (const dirent* e = ::readdir(dir)) {
        const long tid = std::strtol(e->d_name, nullptr, 10);
        if (e->d_name[0] == '.' || tid == self)
            continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;  // ended meanwhile
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        // "tid (name) state ...": the name may hold anything, up to the last ')'.
        const std::string stat(buf, static_cast<size_t>(n));
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size())
            continue;
        const char state = stat[close + 2];
        threads.emplace_back(tid, state == 'S' || state == 'Z' || state == 'X');
    }
    ::closedir(dir);
    return threads;
}

// Decides when the manual clock may move on: while every other thread sleeps
// at once, nothing can happen before time passes. On a loaded machine the
// threads that look at the clock in short slices wait for a processor after
// each slice and may seldom all sleep at the same instant; so that the test
// still ends, a step is then taken once per kLeastStepGap of real time. An
// exchange with the scanner would have to go on for kLeastStepGap * (a command
// wait / kClockStepMs), 6 s, before a command wait ran out beside it.
class IdleWatch {
public:
    static constexpr auto kLeastStepGap = std::chrono::milliseconds(20);

    bool TimeMayPass() {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastStep < kLeastStepGap) {
            for (const auto& thread : OtherThreads())
                if (!thread.second)
                    return false;
        }
        m_lastStep = now;
        return true;
    }

private:
    std::chrono::steady_clock::time_point m_lastStep = std::chrono::steady_clock::now();
};

// The entries that reach the scanner, each with arguments it accepts.
struct Entry {
    const char* name;
    std::function<int(int handle)> call;
};

std::vector<Entry> ScannerEntries() {
    static uint8_t buffer[4096];
    static const std::vector<uint8_t> window = MakeWindow(300, 1200, 2700, true, 24);
    return {
        {"scanTestUnitReady", [](int h) { return scanTestUnitReady(h); }},
        {"scanInquiry", [](int h) { return scanInquiry(h, buffer, 36); }},
        {"scanInquiryPage", [](int h) { return scanInquiryPage(h, buffer, 255, 0xC1); }},
        {"scanGetBufferStatus", [](int h) { return scanGetBufferStatus(h, buffer, 12); }},
        {"scanReceiveDiagnostic", [](int h) { return scanReceiveDiagnostic(h, buffer, 64); }},
        {"scanSendDiagnostic",
         [](int h) {
             uint8_t list[4] = {0, 0x13, 0, 0};
             return scanSendDiagnostic(h, list, sizeof list);
         }},
        {"scanObjectPosition", [](int h) { return scanObjectPosition(h, 2, 0); }},
        {"scanReserveUnit", [](int h) { return scanReserveUnit(h); }},
        {"scanReleaseUnit", [](int h) { return scanReleaseUnit(h); }},
        {"scanReadBuffer", [](int h) { return scanReadBuffer(h, buffer, 2, 0x10, 0, 1024); }},
        {"scanWriteBuffer", [](int h) { return scanWriteBuffer(h, buffer, 2, 0x10, 0, 1024); }},
        {"scanSetWindow",
         [](int h) { return scanSetWindow(h, const_cast<uint8_t*>(window.data()), static_cast<int>(window.size())); }},
        {"scanScan",
         [](int h) {
             uint8_t list = 0;
             return scanScan(h, &list, 1);
         }},
        {"scanSend", [](int h) { return scanSend(h, buffer, 256, 0x44, 0); }},
        {"scanRead",
         [](int h) {
             int got = 0;
             return scanRead(h, buffer, 100, 0x80, 0, &got);
         }},
    };
}

class HostilePeer : public ::testing::Test {
protected:
    plat::ScopedManualClock manual;  // before the library: every wait of it follows this clock
    std::unique_ptr<qlnemu::CHostileProxy> proxy;
    EmulatorRig rig{1, [this](size_t, uint16_t port) {
                        proxy = std::make_unique<qlnemu::CHostileProxy>("127.0.0.1", port);
                        EXPECT_EQ(proxy->Start(), 0);
                        return proxy->Port();
                    }};
    int handle = -1;
    bool libOpen = false;

    void SetUp() override {
        ASSERT_EQ(scanOpenLib(), 0);
        libOpen = true;
        int h = 0, open = 0;
        ASSERT_EQ(scanGetNextScanner(&h, &open, 1), 0);
        handle = h;
    }
    void TearDown() override {
        if (!libOpen)
            return;
        // A failed expectation above may leave the library open: end it without
        // the misbehaviour, so that nothing of this test outlives it.
        proxy->CutConnections();
        proxy->SetMode(qlnemu::ProxyMode::Relay);
        Timed([&] { return scanCloseScanner(handle); });
        Timed([&] { return scanCloseLib(); });
    }

    // Runs an entry while the manual clock advances (kClockStepMs at a time,
    // at most one step per real millisecond, and only while the other threads
    // sleep: IdleWatch); the manual milliseconds it took. An entry that has not
    // returned after kHangMs (or kHangRealTime) fails the test; the proxy's
    // connections are then cut, and the clock moved on, so that it can end.
    int64_t Timed(const std::function<int()>& entry, int* result = nullptr) {
        const uint64_t start = manual.clock().NowMs();
        const auto realStart = std::chrono::steady_clock::now();
        auto done = std::async(std::launch::async, entry);
        IdleWatch idle;
        bool cut = false;
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (!cut && (manual.clock().NowMs() - start > kHangMs ||
                         std::chrono::steady_clock::now() - realStart > kHangRealTime)) {
                ADD_FAILURE() << "entry still running after " << manual.clock().NowMs() - start << " ms";
                proxy->CutConnections();
                cut = true;
            }
            if (cut || idle.TimeMayPass())
                manual.clock().Advance(kClockStepMs);
        }
        const int rc = done.get();
        if (result)
            *result = rc;
        return cut ? -1 : static_cast<int64_t>(manual.clock().NowMs() - start);
    }

    void ExpectWithinBound(const char* what, const std::function<int()>& entry, int* result = nullptr) {
        const int64_t took = Timed(entry, result);
        EXPECT_GE(took, 0) << what;
        EXPECT_LE(took, static_cast<int64_t>(kEntryBoundMs)) << what;
    }

    void OpenScanner() { ASSERT_EQ(scanOpenScanner(handle), 0); }

    // A colour scan of 2.25 x 1 inch at 300 dpi (607 500 bytes) started.
    void StartScan() {
        std::vector<uint8_t> window = MakeWindow(300, 1200, 2700, true, 24);
        ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
        uint8_t list = 0;
        ASSERT_EQ(scanScan(handle, &list, 1), 0);
    }

    void CloseAll() {
        ExpectWithinBound("scanCloseScanner", [&] { return scanCloseScanner(handle); });
        int rc = -1;
        ExpectWithinBound("scanCloseLib", [&] { return scanCloseLib(); }, &rc);
        EXPECT_EQ(rc, 0);
        libOpen = false;
    }
};

TEST_F(HostilePeer, WhileThePeerRelaysEveryEntryWorks) {
    OpenScanner();
    for (const Entry& e : ScannerEntries()) {
        int rc = -1;
        ExpectWithinBound(e.name, [&] { return e.call(handle); }, &rc);
        EXPECT_EQ(rc, 0) << e.name;
    }
    CloseAll();
}

TEST_F(HostilePeer, AScannerThatStopsAnsweringHoldsNoEntry) {
    OpenScanner();
    proxy->SetMode(qlnemu::ProxyMode::Silent);
    for (const Entry& e : ScannerEntries()) {
        int rc = 0;
        ExpectWithinBound(e.name, [&] { return e.call(handle); }, &rc);
        EXPECT_NE(rc, 0) << e.name;
    }
    CloseAll();
}

TEST_F(HostilePeer, AnOpenOfAScannerThatNeverAnswersFails) {
    proxy->SetMode(qlnemu::ProxyMode::Silent);
    int rc = 0;
    ExpectWithinBound("scanOpenScanner", [&] { return scanOpenScanner(handle); }, &rc);
    EXPECT_NE(rc, 0);
    ExpectWithinBound("scanCloseLib", [&] { return scanCloseLib(); }, &rc);
    EXPECT_EQ(rc, 0);
    libOpen = false;
}

// 3 s: the READ's status reply alone outlasts its bound. 1 s: the reply gets
// through and the data phase is what runs out; the library's close then finds
// the command thread still in it.
class HostileTrickle : public HostilePeer, public ::testing::WithParamInterface<uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Intervals, HostileTrickle, ::testing::Values(3000u, 1000u));

TEST_P(HostileTrickle, AScannerThatTricklesItsImageHoldsNoEntry) {
    OpenScanner();
    StartScan();
    proxy->SetTrickleIntervalMs(GetParam());
    proxy->SetMode(qlnemu::ProxyMode::Trickle);
    std::vector<uint8_t> buffer(1 << 20);
    int got = -1;
    int rc = 0;
    ExpectWithinBound(
        "scanRead", [&] { return scanRead(handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got); },
        &rc);
    EXPECT_NE(rc, 0);
    CloseAll();
}

TEST_F(HostilePeer, JunkInsideTheImageIsNeverHandedOutAsImageData) {
    OpenScanner();
    StartScan();
    // After the READ's first reply and 1000 image bytes: the data phase holds
    // the junk and its second reply is image bytes.
    proxy->InsertJunk(200 * 1024, kStatusReplyLength + 1000);
    std::vector<uint8_t> buffer(375000, 0);
    int got = -1;
    int rc = 0;
    ExpectWithinBound(
        "scanRead", [&] { return scanRead(handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got); },
        &rc);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), uint8_t{0x5A}), 0);
    // Junk right before a reply.
    proxy->InsertJunk(200 * 1024);
    ExpectWithinBound(
        "scanRead", [&] { return scanRead(handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got); },
        &rc);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(got, 0);
    CloseAll();
}

TEST_F(HostilePeer, GarbledRepliesFailTheCommandsAndHoldNoEntry) {
    OpenScanner();
    proxy->SetMode(qlnemu::ProxyMode::Garble);
    for (const Entry& e : ScannerEntries()) {
        int rc = 0;
        ExpectWithinBound(e.name, [&] { return e.call(handle); }, &rc);
        EXPECT_NE(rc, 0) << e.name;
    }
    CloseAll();
}

}  // namespace
}  // namespace qln::lowlevel::scantest
