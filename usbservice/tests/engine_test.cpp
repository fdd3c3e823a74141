/*
 * Drives the engine through requests, failed waits, aborts, resets and refused devices, with the
 * fake scanner on the other end. A request is written to slot 0 and run by ExecuteRequest, which
 * opens the device if none is open and returns the reply's slot, or -1 without a reply. Outcomes
 * are read from the engine's slot queues, the fake's counters in `core` and the text of the trace
 * log. Slots 1 to 512 move between the free list, the queue and the reply, so a lost or doubled
 * slot shows up in the sizes. Time comes from the manual clock, which lets waits be compared as
 * exact tick counts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine_fixture.h"

namespace usbservice::testing {
namespace {

class UsbEngine : public EngineFixture {};

TEST_F(UsbEngine, FreshEngineAndThirtyThreeQueuedTransfers) {
    ASSERT_EQ(Engine().FreeSlots().size(), 512u);
    EXPECT_EQ(Engine().FreeSlots().front(), 1);
    EXPECT_EQ(view.ConnectionText(), "?");
    ASSERT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
    // The reply has already taken a slot and 33 are still queued, so 512 - 33 - 1 = 478 remain
    // free.
    EXPECT_EQ(Engine().QueuedSlots().size(), 33u);
    EXPECT_EQ(view.ConnectionText(), "3");
    EXPECT_EQ(Engine().ExpectedMaxXferTimeForOneBuffer(), 2);
    // Every slot is in one place: free, queued, or the reply.
    EXPECT_EQ(Engine().FreeSlots().size() + Engine().QueuedSlots().size() + 1, 512u);
    EXPECT_EQ(core->livePending, 33);
}

// Slot 0 carries the request and 513 is one past the last slot, so neither may enter the free
// list. Slot 7 is in range, so there it is the check for a slot already listed that has to refuse.
TEST_F(UsbEngine, InvalidReleasesAreRefused) {
    for (int32_t slot : {0, 513, -1}) {
        EXPECT_FALSE(Engine().ReleaseResponseInBuffer(slot));
        EXPECT_NE(Log().find("Trying to release invalid buffer index: " + std::to_string(slot)), std::string::npos);
    }
    EXPECT_FALSE(Engine().ReleaseResponseInBuffer(7));  // already free: never listed twice
    EXPECT_EQ(Engine().FreeSlots().size(), 512u);
}

// The reply to the first request has been taken and the fake has nothing more to send, so the 10
// ms wait runs out on the slot at the front of the queue.
TEST_F(UsbEngine, FailedWaitCancelsItsTransferBeforeTheSlotIsFreeAgain) {
    ASSERT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
    const int32_t first = Engine().QueuedSlots().front();
    const int live = core->livePending;
    EXPECT_FALSE(Engine().WaitForResponseData(10));
    EXPECT_EQ(core->livePending, live - 1);  // cancelled, not left running
    EXPECT_EQ(Engine().FreeSlots().back(), first);
    EXPECT_EQ(Engine().CurrentBuffer(), -1);
    // Data the device sends now lands in a slot that is still queued.
    std::memset(view.Slot(first).data(), 0, 64);
    Put({0x12, 0, 0, 0, 36, 0});
    ASSERT_GE(Engine().ExecuteRequest(), 1);
    // Put writes only to slot 0, so these bytes could change only through a transfer still aimed
    // at the freed slot. Zero shows that the second reply went elsewhere.
    EXPECT_EQ(ReadLe32(view.Slot(first), 0), 0u);
}

// No request has run, so nothing is queued and there is no transfer to wait for.
TEST_F(UsbEngine, EmptyQueueWaitFails) {
    EXPECT_FALSE(Engine().WaitForResponseData(5000));
    EXPECT_EQ(Engine().CurrentBuffer(), -1);
    EXPECT_NE(Log().find("No more response in buffers in queue"), std::string::npos);
}

TEST_F(UsbEngine, SleepingScannerWaitsAtMost100ms) {
    ASSERT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
    Engine().SetStatus(SCANNER_STATUS_SLEEP);
    const uint64_t before = plat::TickCount64();
    EXPECT_FALSE(Engine().WaitForResponseData(5000));
    // The caller asks for 5000 ms, but in the SLEEP status the wait ends after 100.
    EXPECT_EQ(plat::TickCount64() - before, 100u);
}

TEST_F(UsbEngine, FreeQueueEmptyFailsAtOnceAtLevelZero) {
    // Takes all 512 slots, so the free list is empty for both calls below.
    Engine().HoldImageSlotsForTest(512);
    view.SetTraceLevel(0);
    uint64_t before = plat::TickCount64();
    EXPECT_FALSE(Engine().QueueNextResponseInBuffer());
    EXPECT_EQ(plat::TickCount64(), before);
    // The trace level changes timing here, not just logging: at level 1 the same failure comes
    // only after 1000 ms. The fixture sets level 4, which is why the test has to set level 0
    // itself first.
    view.SetTraceLevel(1);
    before = plat::TickCount64();
    EXPECT_FALSE(Engine().QueueNextResponseInBuffer());
    EXPECT_EQ(plat::TickCount64() - before, 1000u);
}

TEST_F(UsbEngine, FlushAndAbortDrainAndLeaveNoTransferRunning) {
    ASSERT_TRUE(Engine().CreateCyUsbDevice());
    EXPECT_TRUE(Engine().FlushOutStream());
    EXPECT_EQ(core->fillerBlocks, 1);
    // The flush leaves the full 33 transfers queued, which gives the abort below something to
    // cancel.
    EXPECT_EQ(Engine().QueuedSlots().size(), 33u);
    Engine().AbortImageDataXfer();
    ASSERT_EQ(core->internalCodes.size(), 1u);
    EXPECT_EQ(core->internalCodes[0], kAbortImageTransfer);
    EXPECT_TRUE(Engine().QueuedSlots().empty());
    EXPECT_EQ(core->livePending, 0);
    EXPECT_NE(Log().find("AbortImageDataXfer ended"), std::string::npos);
    // Nothing outstanding: no trace, no request.
    Engine().AbortImageDataXfer();
    EXPECT_EQ(core->internalCodes.size(), 1u);
    Engine().ResetResponseInQueues();
    EXPECT_EQ(Engine().FreeSlots().size(), 512u);
}

TEST_F(UsbEngine, WakeAndReset) {
    ASSERT_TRUE(Engine().CreateCyUsbDevice());
    core->asleep = true;
    const uint64_t before = plat::TickCount64();
    EXPECT_TRUE(Engine().WakeScanner());
    EXPECT_EQ(core->wakeRequests, 1);
    EXPECT_FALSE(core->asleep);
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_OK);
    // The clock moves only when the code under test waits, so 2100 ms is the whole cost of a wake,
    // including the pause after the wake request.
    EXPECT_EQ(plat::TickCount64() - before, 2100u);
    // Reset with a device: flush, abort, device gone, queues whole again.
    ASSERT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
    Engine().ResetConnection();
    EXPECT_FALSE(Engine().HasDevice());
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_NONE);
    // The reply's slot and the queued ones are all back, although the test released none of them
    // itself.
    EXPECT_EQ(Engine().FreeSlots().size(), 512u);
    EXPECT_EQ(core->livePending, 0);
    // Reset without a device: no traffic.
    const int fillers = core->fillerBlocks;
    Engine().ResetConnection();
    // The reset with a device sent a filler block, so an unchanged count shows that this one sent
    // nothing.
    EXPECT_EQ(core->fillerBlocks, fillers);
    // Waking without a device fails.
    EXPECT_FALSE(Engine().WakeScanner());
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_NONE);
}

TEST_F(UsbEngine, ReopenWithOpenDeviceDoesNothingAndUnpluggedFails) {
    ASSERT_TRUE(Engine().ReOpenConnection());
    const int opened = backend.opened;
    EXPECT_TRUE(Engine().ReOpenConnection());
    EXPECT_EQ(backend.opened, opened);
    // The open device has to go first: while there is one, ReOpenConnection succeeds without
    // looking at the device count.
    Engine().ResetConnection();
    backend.deviceCount = 0;
    EXPECT_FALSE(Engine().ReOpenConnection());
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_NONE);
}

// Devices the engine must not take: each leaves no device, the client gets
// "no reply", and the next request with the right device works.
TEST_F(UsbEngine, DevicesThatFailTheChecks) {
    // `apply` spoils one property of the fake and `line` is the trace text that refusal must
    // leave. The log is not cleared between cases, so each line has to differ from the others or
    // an earlier case could satisfy a later check.
    struct Case {
        const char* what;
        std::function<void()> apply;
        const char* line;
    };
    const Case cases[] = {
        {"two devices", [this] { backend.deviceCount = 2; }, "Number of USB devices is wrong (2)"},
        {"vendor", [this] { core->descriptor.vendorId = 0x1234; },
         "Not a Quillon scanner. VendorID: 0x1234 ProductID: 0x0105"},
        {"product", [this] { core->descriptor.productId = 0xBEEF; },
         "Not a Quillon scanner. VendorID: 0x2e1a ProductID: 0xbeef"},
        {"packet size", [this] { core->descriptor.bulkInPacketSize = 64; }, " ERROR: Invalid packet size: 64"},
    };
    for (const Case& c : cases) {
        // A fresh core, used only as the source of the default descriptor that is put back after
        // the case.
        const FakeScannerCore good;
        // The previous case ended with a working device. It is dropped here so that the next
        // request has to open one and run the checks again.
        Engine().ResetConnection();
        c.apply();
        EXPECT_EQ(Run({0x12, 0, 0, 0, 36, 0}), -1) << c.what;
        EXPECT_FALSE(Engine().HasDevice()) << c.what;
        EXPECT_NE(Log().find(c.line), std::string::npos) << c.what;
        // Both the count and the descriptor are restored whichever one the case changed. The
        // request that follows shows that a refusal leaves the engine usable.
        backend.deviceCount = 1;
        core->descriptor = good.descriptor;
        EXPECT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1) << c.what;
    }
}

// The scanner is there but its node refuses the service (no device rule, not
// in the group): the log says so at every trace level, once while the reason
// stays the same, and never blames the device count.
TEST_F(UsbEngine, DeviceThatCannotBeOpenedIsTracedWithTheReason) {
    view.SetTraceLevel(0);
    const std::string reason =
        "Cannot open the scanner's USB device /dev/bus/usb/001/004: Access denied (insufficient permissions)";
    backend.openFailure = reason;
    EXPECT_FALSE(Engine().CreateCyUsbDevice());
    EXPECT_FALSE(Engine().CreateCyUsbDevice());
    EXPECT_FALSE(Engine().HasDevice());
    const std::string log = Log();
    const std::size_t first = log.find(reason);
    ASSERT_NE(first, std::string::npos) << log;
    // Two opens failed for the same reason, so a second hit after the first would mean that the
    // line was repeated.
    EXPECT_EQ(log.find(reason, first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("Number of USB devices is wrong"), std::string::npos) << log;
    backend.openFailure.clear();
    EXPECT_TRUE(Engine().CreateCyUsbDevice());
}

// The device rule grants the group access to the very scanner the service
// accepts: the rule's ids are the service's.
TEST(UsbServiceDeviceRule, NamesTheServicesVendorAndProduct) {
    std::ifstream f(std::string(QLN_USBSERVICE_SOURCE_DIR) + "/70-spanlar-scanner.rules");
    ASSERT_TRUE(f.good());
    const std::string rule(std::istreambuf_iterator<char>(f), {});
    char expected[96];
    // The rule compares text, so leading zeros and lower case matter: 0x0105 has to appear as
    // 0105. Taking the ids from a default UsbIds makes the test fail if either side changes alone.
    std::snprintf(expected, sizeof expected, "ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\"", UsbIds{}.vendorId,
                  UsbIds{}.productId);
    EXPECT_NE(rule.find(expected), std::string::npos) << rule;
    EXPECT_NE(rule.find("RUN+=\"/usr/bin/setfacl -m g:scanner:rw $env{DEVNAME}\""), std::string::npos) << rule;
    EXPECT_EQ(rule.find("GROUP="), std::string::npos);  // owner and group of the node stay
}

TEST_F(UsbEngine, Usb2Connection) {
    // The descriptor is changed before the device is opened, since the engine reads it then.
    // Compared with the fake's default, the text goes from "3" to "2" and the expected time per
    // buffer from 2 to 7.
    core->descriptor.bcdUsb = 0x0210;
    core->descriptor.bulkInPacketSize = 512;
    ASSERT_TRUE(Engine().CreateCyUsbDevice());
    EXPECT_EQ(view.ConnectionText(), "2");
    EXPECT_EQ(Engine().ExpectedMaxXferTimeForOneBuffer(), 7);
    EXPECT_EQ(Engine().FirmwareTimeStamp(), "FX3 2026-12-01 10:00");
}

TEST_F(UsbEngine, ShortResponseFailsTheRequestNotTheEngine) {
    ASSERT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
    core->truncateNextResponse = true;
    // The cut response has 63 bytes, one short of the 64-byte header, so the request ends without
    // a reply. The next one succeeds with no reset in between.
    EXPECT_EQ(Run({0x12, 0, 0, 0, 36, 0}), -1);
    EXPECT_NE(Log().find("Response buffer without full header: 63"), std::string::npos);
    EXPECT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
}

TEST_F(UsbEngine, OutDataBeyondOneRequestIsRefusedNotCut) {
    // Only the announced length is too large, and no data is supplied. 65540 is 65536 + 4, the
    // next multiple of 4 above the limit, and the command carries the same number as 0x010004.
    Put({0x3B, 0x02, 0x10, 0, 0, 0, 0x01, 0x00, 0x04, 0}, {}, 65540);
    // The refusal is a proper reply with status and sense in the service's own slot, not the -1 of
    // a missing reply.
    EXPECT_EQ(Engine().ExecuteRequest(), kServiceSlot);
    EXPECT_EQ(Status(kServiceSlot), 2);
    EXPECT_EQ(Sense(kServiceSlot), kSenseRefused);
    EXPECT_TRUE(core->requestNumbers.empty());  // nothing reached the scanner
    // Exactly 65536 bytes (0x010000) still pass, so the limit itself is allowed.
    Put({0x3B, 0x02, 0x10, 0, 0, 0, 0x01, 0x00, 0x00, 0}, std::vector<uint8_t>(65536, 7));
    const int32_t r = Engine().ExecuteRequest();
    ASSERT_GE(r, 1);
    EXPECT_EQ(Status(r), 0);
}

}  // namespace
}  // namespace usbservice::testing
