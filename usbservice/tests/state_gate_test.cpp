#include <gtest/gtest.h>

#include "emulator_client.h"
#include "engine_fixture.h"

namespace usbservice::testing {
namespace {

class UsbStateGate : public EngineFixture {
protected:
    // Puts the scanner to sleep the way the status query does: it wakes it,
    // reads every inquiry page into the cache and sends it back to sleep.
    void SleepThroughStatusQuery() {
        core->asleep = true;
        // The made-up power-down reply stands in for the state byte.
        ASSERT_EQ(Run({kStatusQueryOpcode}), kServiceSlot);
        ASSERT_EQ(Sense(kServiceSlot), kSensePowerDown);
        ASSERT_EQ(Engine().Status(), SCANNER_STATUS_SLEEP);
        ASSERT_TRUE(core->asleep);
    }
};

TEST_F(UsbStateGate, StatusQueryOnAnAwakeScanner) {
    EXPECT_EQ(Run({kStatusQueryOpcode}), kServiceSlot);
    EXPECT_EQ(view.Slot(kServiceSlot)[0], kEngineOk);
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_OK);
    EXPECT_EQ(core->wakeRequests, 0);
}

TEST_F(UsbStateGate, StatusQueryOnASleepingScannerFillsTheCache) {
    SleepThroughStatusQuery();
    EXPECT_EQ(core->wakeRequests, 1);
    const auto& cache = Engine().InquiryCache();
    EXPECT_TRUE(cache.count(0));
    for (uint16_t page : {0x100, 0x1C0, 0x1C1, 0x1C7})
        EXPECT_TRUE(cache.count(page)) << page;
    // The power-down command went out last.
    ASSERT_FALSE(core->opcodes.empty());
    EXPECT_EQ(core->opcodes.back(), 0x2A);
}

TEST_F(UsbStateGate, MadeUpRepliesWhileAsleep) {
    SleepThroughStatusQuery();
    const std::size_t sent = core->requestNumbers.size();
    // INQUIRY page 0xC1 from the cache, as the scanner gave it.
    ASSERT_EQ(Run({0x12, 1, 0xC1, 0, 255, 0}), kServiceSlot);
    EXPECT_EQ(DataLength(kServiceSlot), 255u);
    EXPECT_EQ(view.Slot(kServiceSlot)[64 + 1], 0xC1);
    EXPECT_EQ(std::memcmp(view.Slot(kServiceSlot).data(), Engine().InquiryCache().at(0x1C1).data(), 319), 0);
    // Byte 1 = 0 looks up key 0xC1, which is not cached: the attempt's result.
    EXPECT_EQ(Run({0x12, 0, 0xC1, 0, 255, 0}), -1);
    struct Case {
        std::initializer_list<uint8_t> cdb;
        uint8_t status;
        uint16_t sense;
        uint32_t length;
    };
    const Case cases[] = {
        {{0x28, 0, 0x80, 0, 0, 0, 0, 0x01, 0x15, 0}, 0, 0, 0x15},  // status record: only the low byte counts
        {{0x28, 0, 0xF0, 0, 0, 0x10, 0, 0, 4, 0}, 0, 0, 4},
        {{0x1C, 0, 0, 0, 4, 0}, 0, 0, 4},
        {{0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 0xA015, 0},
        {{0x28, 0, 0x81, 0, 0, 0, 0, 0, 4, 0}, 2, 0xA015, 0},
    };
    for (const Case& c : cases) {
        Put(c.cdb);
        ASSERT_EQ(Engine().ExecuteRequest(), kServiceSlot);
        EXPECT_EQ(Status(kServiceSlot), c.status);
        EXPECT_EQ(Sense(kServiceSlot), c.sense);
        EXPECT_EQ(DataLength(kServiceSlot), c.length);
    }
    Put({0x28, 0, 0x80, 0, 0, 0, 0, 0, 21, 0});
    Engine().ExecuteRequest();
    EXPECT_EQ(view.Slot(kServiceSlot)[64], 0x0A);
    EXPECT_EQ(view.Slot(kServiceSlot)[64 + 28], 1);
    EXPECT_EQ(core->requestNumbers.size(), sent);  // the sleeping scanner got nothing
}

TEST_F(UsbStateGate, PowerLostWhileAsleepAndBack) {
    SleepThroughStatusQuery();
    core->powered = false;
    EXPECT_EQ(Run({0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kServiceSlot);
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_NO_POWER);
    EXPECT_EQ(Sense(kServiceSlot), kSenseNoPower);
    core->powered = true;
    core->asleep = false;
    EXPECT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_OK);
}

TEST_F(UsbStateGate, TestUnitReadyWakesOrReportsPowerDown) {
    ASSERT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
    core->asleep = true;
    EXPECT_EQ(Run({0x00, 0, 0, 0, 0, 0}), kServiceSlot);
    EXPECT_EQ(Status(kServiceSlot), 0);
    EXPECT_EQ(core->wakeRequests, 1);
    core->vanished = true;
    EXPECT_EQ(Run({0x00, 0, 0, 0, 0, 0}), -1);  // no scanner: wake fails, state NONE
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_NONE);
}

TEST_F(UsbStateGate, UnansweredCommandGivesTheCableErrorThenRecovers) {
    ASSERT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
    core->dropNextResponse = true;
    EXPECT_EQ(Run({0x12, 0, 0, 0, 36, 0}), kServiceSlot);
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_BAD_CONNECTION);
    EXPECT_EQ(Sense(kServiceSlot), kSenseCableError);
    EXPECT_NE(Log().find("SCANNER_STATUS_BAD_CONNECTION created 2"), std::string::npos);
    EXPECT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_OK);
}

TEST_F(UsbStateGate, InquiryRepliesAreCachedAndStayWithTheClient) {
    const int32_t slot = Run({0x12, 1, 0xC0, 0, 255, 0});
    ASSERT_GE(slot, 1);
    EXPECT_TRUE(Engine().InquiryCache().count(0x1C0));
    EXPECT_EQ(Engine().PreviousReply(), slot);
    EXPECT_EQ(std::count(Engine().FreeSlots().begin(), Engine().FreeSlots().end(), slot), 0);
}

// Push mode against the fake scanner: a window, a scan, image READs.
class UsbPushMode : public EngineFixture {
protected:
    void StartScan(uint8_t windowId = 0) {
        const auto window = emutest::Window(100, 100, 0, 0, 1200 * 2, 1200 * 2, 2, 8);
        ASSERT_GE(Run({0x24, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(window.size() >> 8),
                       static_cast<uint8_t>(window.size()), 0},
                      window),
                  1);
        ASSERT_GE(Run({0x1B, 0, 0, 0, 1, 0}, {windowId}), 1);
    }
    int32_t ReadImage(uint32_t n) {
        return Run({0x28, 0, 0, 0, 0, 0, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(n), 0});
    }
};

TEST_F(UsbPushMode, ImageReadsAreServedFromPushedResponses) {
    StartScan();
    ASSERT_GE(ReadImage(2000), 1);
    const std::size_t sent = core->requestNumbers.size();
    EXPECT_TRUE(Engine().PushMode());
    // Responses the scanner pushed while an INQUIRY waited are queued, not lost.
    ASSERT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
    const std::size_t queued = Engine().ImageSlots().size();
    EXPECT_GT(queued, 0u);
    const int32_t s = ReadImage(2000);
    ASSERT_GE(s, 1);
    EXPECT_EQ(DataLength(s), 2000u);
    EXPECT_EQ(core->requestNumbers.size(), sent + 1);  // only the INQUIRY went out
}

TEST_F(UsbPushMode, NotPushScanSendsEveryRead) {
    StartScan(0xFD);
    ASSERT_GE(ReadImage(2000), 1);
    const std::size_t sent = core->requestNumbers.size();
    ASSERT_GE(ReadImage(2000), 1);
    EXPECT_EQ(core->requestNumbers.size(), sent + 1);
}

TEST_F(UsbPushMode, LaggingImageCounterFailsTheRead) {
    StartScan();
    core->lagNextImageCounter = true;  // the first pushed response repeats counter 0
    ASSERT_GE(ReadImage(2000), 1);
    int32_t r = 0;
    for (int i = 0; i < 40 && r != -1; ++i)
        r = ReadImage(2000);
    EXPECT_EQ(r, -1);
    EXPECT_NE(Log().find("header does not match m_PushCounter"), std::string::npos);
    // The engine goes on: the next command reaches the scanner again.
    EXPECT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
}

TEST_F(UsbPushMode, DeviceVanishingMidScan) {
    StartScan();
    ASSERT_GE(ReadImage(2000), 1);
    core->vanishAfterRequests = static_cast<int>(core->requestNumbers.size());
    ASSERT_GE(Run({0x12, 0, 0, 0, 36, 0}), -1);
    int32_t r = 0;
    for (int i = 0; i < 40 && r != -1; ++i)
        r = ReadImage(2000);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(Run({0x12, 0, 0, 0, 36, 0}), -1);
    EXPECT_EQ(Engine().Status(), SCANNER_STATUS_NONE);
    EXPECT_EQ(core->livePending, 0);
    // Plugged in again: served again.
    core->vanished = false;
    core->vanishAfterRequests = -1;
    EXPECT_GE(Run({0x12, 0, 0, 0, 36, 0}), 1);
}

}  // namespace
}  // namespace usbservice::testing
