// The library's C entries against an emulated network scanner behind a proxy
// that turns hostile: it stops answering, trickles one byte every 3 s, inserts
// junk or garbles every byte. Whatever it does, every entry (scanCloseLib
// included) returns within two command waits of the platform clock, and no
// junk comes out as image data. The clock is a manual one that the test
// advances while an entry runs, so minutes of waiting take milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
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
constexpr uint64_t kEntryBoundMs = 2 * kDefaultCommandWaitMs + 10000;
constexpr uint64_t kClockStepMs = 250;
// Where the test stops waiting and calls it a hang.
constexpr uint64_t kHangMs = 20 * kEntryBoundMs;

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
        // the hostile part, so that nothing of this test outlives it.
        proxy->CutConnections();
        proxy->SetMode(qlnemu::ProxyMode::Relay);
        Timed([&] { return scanCloseScanner(handle); });
        Timed([&] { return scanCloseLib(); });
    }

    // Runs an entry while the manual clock advances (kClockStepMs per real
    // millisecond); the manual milliseconds it took. An entry that has not
    // returned after kHangMs fails the test; the proxy's connections are then
    // cut so that it can end at all.
    int64_t Timed(const std::function<int()>& entry, int* result = nullptr) {
        const uint64_t start = manual.clock().NowMs();
        auto done = std::async(std::launch::async, entry);
        bool cut = false;
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (!cut && manual.clock().NowMs() - start > kHangMs) {
                ADD_FAILURE() << "entry still running after " << kHangMs << " ms";
                proxy->CutConnections();
                cut = true;
            }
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

TEST_F(HostilePeer, AScannerThatStopsAnsweringHoldsNoEntry) {
    OpenScanner();
    proxy->SetMode(qlnemu::ProxyMode::Silent);
    int rc = 0;
    ExpectWithinBound("scanTestUnitReady", [&] { return scanTestUnitReady(handle); }, &rc);
    EXPECT_NE(rc, 0);
    uint8_t inquiry[36] = {};
    ExpectWithinBound("scanInquiry", [&] { return scanInquiry(handle, inquiry, sizeof inquiry); }, &rc);
    EXPECT_NE(rc, 0);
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

TEST_F(HostilePeer, AScannerThatTricklesItsImageHoldsNoEntry) {
    OpenScanner();
    StartScan();
    proxy->SetTrickleIntervalMs(3000);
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
    uint8_t inquiry[36] = {};
    int rc = 0;
    ExpectWithinBound("scanInquiry", [&] { return scanInquiry(handle, inquiry, sizeof inquiry); }, &rc);
    EXPECT_NE(rc, 0);
    ExpectWithinBound("scanTestUnitReady", [&] { return scanTestUnitReady(handle); }, &rc);
    EXPECT_NE(rc, 0);
    CloseAll();
}

}  // namespace
}  // namespace qln::lowlevel::scantest
