/*
 * Checks how requests and responses are framed for the USB link: first the checksum, transfer
 * lengths and request numbers alone, then whole requests run through an engine, then the engine's
 * check of response headers. The request tests send a command with Run and look at what the fake
 * device core recorded and what was left in the shared slots. The response tests do without a
 * transfer: they write a reply into slot 5, set the engine's counters and received length, and
 * call the check directly.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "framing.h"

namespace usbservice::testing {
namespace {

TEST(UsbFraming, CrcIsJamcrc) {
    const char* check = "123456789";
    // JAMCRC is CRC-32 without the final inversion, so the usual check value 0xCBF43926 appears
    // here as its complement, and empty input gives the all-ones start value.
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check), 9), 0x340BC6D9u);
    EXPECT_EQ(Crc32(nullptr, 0), 0xFFFFFFFFu);
}

TEST(UsbFraming, FirstTransferLength) {
    // The 64-byte header is added, the sum is rounded up to 4, and a multiple of 512 gets 4 bytes
    // more: 1 gives 65, then 68; 448 gives 512, then 516. The cap of 131072 comes last, so 131008,
    // which sums to exactly that, stays there.
    struct Case {
        uint32_t data, expected;
    } cases[] = {{0, 64}, {448, 516}, {131008, 131072}, {131009, 131072}, {1, 68}, {960, 1028}};
    for (const Case& c : cases)
        EXPECT_EQ(ExpectedFirstTransfer(c.data), c.expected) << c.data;
    bool capped = false;
    EXPECT_EQ(ResponseSize(960), 1028u);
    EXPECT_EQ(ResponseSize(0x400000 - 64, &capped), 0x3FFFFCu);
    EXPECT_TRUE(capped);
}

TEST(UsbFraming, NumbersWrapToOne) {
    // Zero is passed over: 0xFFFFFFFF + 1 wraps to 0 and becomes 1.
    EXPECT_EQ(NextRequestNumber(0xFFFFFFFFu), 1u);
    EXPECT_EQ(NextRequestNumber(0), 1u);
    EXPECT_EQ(NextRequestNumber(7), 8u);
}

class UsbRequestFraming : public EngineFixture {};

TEST_F(UsbRequestFraming, FramesTheClientRecordAndRestoresItsCommand) {
    Engine().SetRequestCounter(0xFFFFFFFFu);
    const int32_t slot = Run({0x12, 0, 0, 0, 36, 0});
    ASSERT_GE(slot, 1);
    ASSERT_EQ(core->requestNumbers.size(), 1u);
    EXPECT_EQ(core->requestNumbers[0], 1u);  // after 0xFFFFFFFF comes 1
    const auto& h = core->lastHeader;
    EXPECT_EQ(Le32(h.data()), kRequestStartId);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 20), 8), "SCSICDB:");
    EXPECT_EQ(h[kRequestCommandOffset + 4], 255);            // the scanner is asked for 255 bytes
    EXPECT_EQ(view.Slot(0)[kRequestCommandOffset + 4], 36);  // the client's record shows its own length again
    EXPECT_EQ(Le32(h.data() + kDataCrcOffset), 0xFFFFFFFFu);  // no OUT data
    EXPECT_EQ(Le32(h.data() + kHeaderCrcOffset), Crc32(h.data() + 8, 56));
    EXPECT_NE(Log().find("Inquiry Page length increased to 255 from 36"), std::string::npos);
    // The reply: the emulator's standard inquiry data.
    EXPECT_EQ(DataLength(slot), 36u);
    EXPECT_EQ(view.Slot(slot)[64], 6);
}

TEST_F(UsbRequestFraming, VendorCommandGetsNoMarker) {
    Run({0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_FALSE(core->requestNumbers.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(core->lastHeader.data() + 20), 8), std::string(8, '\0'));
}

TEST_F(UsbRequestFraming, PauseFlagBelow260FreeSlots) {
    struct Case {
        std::size_t free;
        uint32_t flag;
    } cases[] = {{260, 0}, {259, 1}};
    for (const Case& c : cases) {
        engine.reset();
        core->requestNumbers.clear();
        core->pauseFlags.clear();
        Run({0x00 + 0x12, 0, 0, 0, 36, 0});  // opens the device and starts 33 reads
        const std::size_t freeNow = Engine().FreeSlots().size();
        // Keeps the unsigned subtraction below from wrapping. One slot more than the difference is
        // held because the previous reply's slot is freed first: with 300 free and a target of
        // 260, 41 are held, 259 remain and the returned one makes 260.
        ASSERT_GE(freeNow, c.free);
        // The previous reply goes back before the next request is sent.
        Engine().HoldImageSlotsForTest(freeNow + 1 - c.free);
        Run({0x12, 0, 0, 0, 36, 0});
        ASSERT_FALSE(core->pauseFlags.empty());
        EXPECT_EQ(core->pauseFlags.back(), c.flag) << c.free;
        EXPECT_EQ(Engine().ImageTransferPaused(), c.flag == 1);
    }
}

// Response header checks on a prepared slot.
class UsbResponseCheck : public EngineFixture {
protected:
    void Response(uint32_t number, uint32_t counter, uint32_t dataBytes) {
        std::vector<uint8_t> data(dataBytes, 0x5A);
        uint8_t sense[18] = {0xF0};
        MakeResponseHeader(view.Slot(5).data(), number, counter, 0, sense, data.data(), dataBytes);
        std::memcpy(view.Slot(5).data() + 64, data.data(), dataBytes);
    }
};

TEST_F(UsbResponseCheck, Table) {
    struct Case {
        const char* what;
        std::function<void(uint8_t*)> spoil;
        uint32_t received;
        int expected;
        const char* line;
    };
    const Case cases[] = {
        {"command response", nullptr, 132, 1, "Received command response 7"},
        {"header cut", nullptr, 63, 0, "Response buffer without full header: 63"},
        {"start id", [](uint8_t* r) { r[0] ^= 1; }, 132, 0, "does not match StartId"},
        {"header crc", [](uint8_t* r) { r[21] ^= 1; }, 132, 0, "crc32 does not match"},
        {"mark",
         [](uint8_t* r) {
             // The header checksum is made again after the change; otherwise the check would stop
             // there and not reach the mark.
             r[24] = 'X';
             PutLe32(r + 4, Crc32(r + 8, 56));
         },
         132, 0, "does not match SCSISENSE"},
        {"length", nullptr, 136, 0, "Failed to get 132 bytes IN data: 136"},
        {"data crc", [](uint8_t* r) { r[70] ^= 1; }, 132, 0, "Response data IN crc32 does not match"},
        {"other request",
         [](uint8_t* r) {
             PutLe32(r + 12, 6);
             PutLe32(r + 4, Crc32(r + 8, 56));
         },
         132, 0, "does not match m_RequstCounter 7: 6"},
    };
    for (const Case& c : cases) {
        // Writing the reply anew removes the previous case's damage. The 64-byte header and 68
        // payload bytes make the 132 of a complete transfer.
        Response(7, 0, 68);
        if (c.spoil)
            c.spoil(view.Slot(5).data());
        Engine().SetRequestCounter(7);
        Engine().SetReceived(5, c.received);
        EXPECT_EQ(Engine().CheckResponseHeader(), c.expected) << c.what;
        EXPECT_NE(Log().find(c.line), std::string::npos) << c.what;
    }
}

TEST_F(UsbResponseCheck, ImageResponsesAndALaggingCounter) {
    Engine().SetRequestCounter(9);
    Engine().SetPush(9, 3);
    Response(9, 3, 64);
    Engine().SetReceived(5, 128);
    // Result 2 marks an image response, where the table above has 1 for a command response and 0
    // for a refusal.
    EXPECT_EQ(Engine().CheckResponseHeader(), 2);
    // A counter that lags by one: refused after a pause of 1000 ms.
    Response(9, 2, 64);
    const uint64_t before = plat::TickCount64();
    EXPECT_EQ(Engine().CheckResponseHeader(), 0);
    EXPECT_EQ(plat::TickCount64() - before, 1000u);
    EXPECT_NE(Log().find(" ERROR: Image response 9 header does not match m_PushCounter 3: 2"), std::string::npos);
}

}  // namespace
}  // namespace usbservice::testing
