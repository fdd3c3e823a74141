#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <future>
#include <iterator>
#include <thread>

#include "fake_service.h"
#include "core/trace_stream.h"
#include "platform/clock.h"
#include "platform/named_objects.h"
#include "platform/named_objects_testing.h"
#include "platform/process.h"
#include "qln_test_root.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/device_lock.h"
#include "usbservice_client/cy_usb_scanner.h"

namespace qln::lowlevel {
namespace {

using testing::FakeService;
using testing::kWithdraw;
using testing::Pattern;
using testing::WriteData;
using testing::WriteReply;
namespace ub = usbservice;

// Test names from the cases' descriptions.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    // gtest accepts letters, digits and underscores in a parameterised test's name, so other
    // characters become '_'. Two descriptions could turn out equal that way, hence the index at
    // the end: "index 0 (the request)", the ninth row of its table, becomes
    // "index_0__the_request__8".
    std::string name;
    // The cast in the body matters: isalnum is undefined for a negative char.
    for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

// The record lives in the fixture and Call() wraps it as scanner 1, so what a command stores in
// it, such as lastAsc or deviceLost, can be checked after the call and carries over to the next
// one. Tests preset these fields where they need to see a change.
class UsbServiceFixture : public ::testing::Test {
protected:
    UsbServiceFixture() { rec.type = kRecordUsbService; }
    TransportCall Call() { return TransportCall{1, rec}; }

    plat::testing::TempRoot root;
    ScannerRecord rec;
};

// --- no service ------------------------------------------------------------------

TEST_F(UsbServiceFixture, UsbServiceNotRunningGivesOneAndLeavesNothingBehind) {
    CYUsbScanner scanner;
    EXPECT_FALSE(scanner.HasEvents());
    std::vector<uint8_t> buffer(100);
    // Starts at -1 so that the 0 checked below proves that Read() sets the count even when it
    // finds no service.
    int received = -1;
    EXPECT_EQ(scanner.Read(Call(), buffer, 0, 0, received), 1);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(scanner.TestUnitReady(Call()), 1);
    // The client may open the block but not create it: a block made by a client would look like a
    // service to the next one.
    EXPECT_FALSE(std::filesystem::exists(plat::GroupObjectPath(ub::kBlockName)));
    EXPECT_FALSE(scanner.QueryScannerStatus(Call()));
    EXPECT_EQ(scanner.ConnectionText(), " ");
}

TEST_F(UsbServiceFixture, UsbServiceInvalidLayoutGivesOne) {
    FakeService service;
    ASSERT_TRUE(service.ok());
    // Block and events exist and the service's lock is held, so the layout word alone has to make
    // the client refuse.
    service.view().SetLayoutWord(ub::kLayoutInvalid);
    CYUsbScanner scanner;
    EXPECT_FALSE(scanner.HasEvents());
    EXPECT_EQ(scanner.TestUnitReady(Call()), 1);
    // Nothing was signalled.
    EXPECT_EQ(service.requestEvent()->Wait(0), plat::kWaitTimeout);
}

// --- requests and replies ----------------------------------------------------------

TEST_F(UsbServiceFixture, UsbServiceRequestHeaderAndGoodReply) {
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    EXPECT_TRUE(scanner.HasEvents());
    // The handler runs in a forked child. What it writes to captured variables never reaches the
    // test, so results have to travel through the shared block or the child's exit code.
    service.Start(1, [](const ub::CRequestBlockView& v, int) {
        WriteReply(v, 7, 0);
        return 7;
    });
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    // A nonzero start value shows that a good reply clears the last sense code.
    rec.lastAsc = 99;
    EXPECT_EQ(scanner.Send(Call(), data, 0x83, 0x0102), 0);
    EXPECT_EQ(service.Join(), 0);
    EXPECT_EQ(rec.lastAsc.load(), 0);
    // Slot 0 carries the request. The mapping is shared with the child and the child leaves this
    // slot alone, so it still holds what the client sent.
    auto req = service.view().Slot(0);
    // The 5 data bytes are announced as 8, so this length is padded, while the command itself
    // keeps the true length of 5. A length of 65536 stays as it is, as the test of the OUT limits
    // shows.
    EXPECT_EQ(ub::ReadLe32(req, ub::kRequestOutLengthOffset), 8u);
    // The command starts at byte 28 of the slot, so command byte n is req[28 + n]: the data type
    // is byte 2, and the qualifier 0x0102 fills bytes 4 and 5 with the high byte first.
    EXPECT_EQ(req[28], SCSIOP_SEND);
    EXPECT_EQ(req[30], 0x83);
    EXPECT_EQ(req[32], 0x01);
    EXPECT_EQ(req[33], 0x02);
    EXPECT_EQ(req[34], 0x00);  // length 5 in bytes 6-8 of the command
    EXPECT_EQ(req[35], 0x00);
    EXPECT_EQ(req[36], 0x05);
    // The gap between the command and the data at byte 64 must be zero, so that nothing left in
    // the slot reaches the service.
    for (size_t i = 42; i < 64; ++i)
        EXPECT_EQ(req[i], 0) << i;
    EXPECT_EQ(0, std::memcmp(req.data() + 64, data, sizeof data));
}

// One reply and what the client must make of it. The index is what the service reports as the
// reply's slot. The sense code holds ASC in its high byte and ASCQ in its low byte, so 0x3A00 is
// ASC 0x3A with ASCQ 0. The last field is the value expected in the record afterwards.
struct ReplyCase {
    const char* what;
    int32_t index;
    uint8_t status;
    int sense;
    uint32_t dataLength;
    int result;
    int lastAsc;
};

class UsbServiceReplies : public UsbServiceFixture, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(UsbServiceReplies, UsbServiceReplyRules) {
    const ReplyCase& c = GetParam();
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    service.Start(1, [c](const ub::CRequestBlockView& v, int) {
        // The same reply goes into slots 3 and 514, so the reported index alone decides whether
        // the client may use one of them.
        WriteReply(v, 3, c.status, c.sense, c.dataLength);
        WriteReply(v, 514, c.status, c.sense, c.dataLength);
        return c.index;
    });
    // Rows whose index is refused expect this value back: without a usable reply the last sense
    // code must stay as it was.
    rec.lastAsc = 0x1111;
    EXPECT_EQ(scanner.TestUnitReady(Call()), c.result) << c.what;
    EXPECT_EQ(rec.lastAsc.load(), c.lastAsc) << c.what;
    EXPECT_EQ(service.Join(), 0);
}

// Slots 3 and 514 are accepted as reply slots, while 0, 513, 515 and 600 give -114. Index -1 is
// the service's own failure and gives -117, but -5 counts as a bad index. Status 2 is passed on as
// 2 and 0x18 becomes 34. A good status with 16 bytes that TestUnitReady did not ask for turns into
// result 2 with sense 0x2C00.
INSTANTIATE_TEST_SUITE_P(
    UsbServiceReplyTable, UsbServiceReplies,
    ::testing::Values(ReplyCase{"good", 3, 0, 0, 0, 0, 0},
                      ReplyCase{"service slot", 514, 2, 0x3A00, 0, 2, 0x3A00},
                      ReplyCase{"check condition", 3, 2, 0x2600, 0, 2, 0x2600},
                      ReplyCase{"reservation conflict", 3, 0x18, 0x1234, 0, 34, 0x1234},
                      ReplyCase{"data nobody asked for", 3, 0, 0, 16, 2, 0x2C00},
                      ReplyCase{"service failed", -1, 0, 0, 0, -117, 0x1111},
                      ReplyCase{"other negative index", -5, 0, 0, 0, -114, 0x1111},
                      ReplyCase{"index 600", 600, 0, 0, 0, -114, 0x1111},
                      ReplyCase{"index 0 (the request)", 0, 0, 0, 0, -114, 0x1111},
                      ReplyCase{"index 513", 513, 0, 0, 0, -114, 0x1111},
                      ReplyCase{"index 515", 515, 0, 0, 0, -114, 0x1111}), CaseName<ReplyCase>);

// A read of "asked" bytes answered by a reply that announces "replyLength" bytes. The first part
// lies in the reply's own slot, the rest in the slots listed in "pieces". The two lengths differ
// where the client has to cut the data to its buffer.
struct DataCase {
    const char* what;
    uint32_t asked;
    uint32_t replyLength;
    std::vector<int32_t> pieces;
    int result;
    uint32_t received;
    int lastAsc;
};

class UsbServiceData : public UsbServiceFixture, public ::testing::WithParamInterface<DataCase> {};

TEST_P(UsbServiceData, UsbServiceInDataFromReplyAndContinuationPieces) {
    const DataCase& c = GetParam();
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    // For the 300000 byte row, slot 2 holds 131008 bytes behind its header, slot 5 holds 131072
    // and brings the sum to 262080, and slot 9 supplies the last 37920.
    service.Start(1, [c](const ub::CRequestBlockView& v, int) {
        WriteReply(v, 2, 0, 0, c.replyLength);
        WriteData(v, 2, c.replyLength, c.pieces);
        return 2;
    });
    std::vector<uint8_t> buffer(c.asked, 0xEE);
    int received = -1;
    EXPECT_EQ(scanner.Read(Call(), buffer, 0, 0, received), c.result) << c.what;
    EXPECT_EQ(static_cast<uint32_t>(received), c.received) << c.what;
    EXPECT_EQ(rec.lastAsc.load(), c.lastAsc) << c.what;
    // Bytes are compared on failing rows too: what arrived before a bad piece must be in the
    // buffer and counted.
    const uint32_t valid = std::min(c.received, c.asked);
    for (uint32_t i = 0; i < valid; ++i)
        ASSERT_EQ(buffer[i], Pattern(i)) << c.what << " byte " << i;
    EXPECT_EQ(service.Join(), 0);
}

// The same replies with the caller's buffer lent for the image read: the data
// lands there and the library's buffer stays untouched; ending the lease keeps
// the bytes delivered.
TEST_P(UsbServiceData, UsbServiceImageDataGoesStraightIntoTheLentBuffer) {
    const DataCase& c = GetParam();
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    service.Start(1, [c](const ub::CRequestBlockView& v, int) {
        WriteReply(v, 2, 0, 0, c.replyLength);
        WriteData(v, 2, c.replyLength, c.pieces);
        return 2;
    });
    // Two different fill values tell the buffers apart afterwards, so a write into the wrong one
    // shows up.
    std::vector<uint8_t> buffer(c.asked, 0xEE), caller(c.asked, 0x11);
    CallerBufferLease lease(caller.data(), caller.size());
    scanner.SetCallerBuffer(&lease);
    int received = -1;
    EXPECT_EQ(scanner.Read(Call(), buffer, 0, 0, received), c.result) << c.what;
    // The scanner keeps a plain pointer to the lease and is destroyed after it, so the pointer is
    // taken back while the lease still exists.
    scanner.SetCallerBuffer(nullptr);
    EXPECT_EQ(static_cast<uint32_t>(received), c.received) << c.what;
    // End() is told how many bytes were delivered. Each row of the table delivers some, even those
    // with result 2, so true is expected throughout.
    EXPECT_EQ(lease.End(static_cast<size_t>(received)), c.received > 0) << c.what;
    // Not one byte of the library's buffer may have changed, which also rules out a copy made on
    // the way to the caller's buffer.
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), static_cast<std::ptrdiff_t>(buffer.size())) << c.what;
    for (uint32_t i = 0; i < c.received; ++i)
        ASSERT_EQ(caller[i], Pattern(i)) << c.what << " byte " << i;
    EXPECT_EQ(service.Join(), 0);
}

// A lease of another length, one that has ended, or a read that is not an
// image read: the data goes into the library's buffer.
TEST_F(UsbServiceFixture, UsbServiceDataOutsideAValidLeaseGoesIntoTheLibrarysBuffer) {
    // Each case breaks one condition for using the lease and keeps the others: 999 bytes lent for
    // a read of 1000, a lease that has ended, and data type 0x80 in place of 0.
    struct Case {
        const char* what;
        size_t leaseLength;
        bool ended;
        uint8_t dataType;
    } cases[] = {{"other length", 999, false, 0}, {"ended", 1000, true, 0}, {"status read", 1000, false, 0x80}};
    for (const Case& c : cases) {
        FakeService service;
        ASSERT_TRUE(service.ok());
        CYUsbScanner scanner;
        service.Start(1, [](const ub::CRequestBlockView& v, int) {
            WriteReply(v, 2, 0, 0, 1000);
            WriteData(v, 2, 1000, {});
            return 2;
        });
        // The caller's buffer really has 1000 bytes in all three cases, so a client that wrongly
        // used it would be caught by the count below and not by a memory error.
        std::vector<uint8_t> buffer(1000, 0xEE), caller(1000, 0x11);
        CallerBufferLease lease(caller.data(), c.leaseLength);
        if (c.ended)
            lease.End(0);
        scanner.SetCallerBuffer(&lease);
        int received = -1;
        EXPECT_EQ(scanner.Read(Call(), buffer, c.dataType, 0, received), 0) << c.what;
        scanner.SetCallerBuffer(nullptr);
        EXPECT_EQ(received, 1000) << c.what;
        EXPECT_EQ(std::count(caller.begin(), caller.end(), 0x11), 1000) << c.what;
        for (uint32_t i = 0; i < 1000; ++i)
            ASSERT_EQ(buffer[i], Pattern(i)) << c.what << " byte " << i;
        EXPECT_EQ(service.Join(), 0);
    }
}

// Gives n consecutive slot indices, so Slots(10, 3) is {10, 11, 12}.
std::vector<int32_t> Slots(int32_t first, int n) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(first + i);
    return v;
}

// Replaces one entry of a list: WithBad({5, 6}, 1, 0) gives {5, 0}. The position is not checked,
// so it must lie inside the list.
std::vector<int32_t> WithBad(std::vector<int32_t> v, size_t at, int32_t bad) {
    v[at] = bad;
    return v;
}

// The first rows check the seams: 131008 bytes fill the reply's slot exactly, and one more byte
// needs a continuation slot. A reply longer than the buffer is cut without an error. A missing or
// bad piece ends the transfer with 2 and 0x2C00 but keeps what came before, so {514, 5} yields
// 131008 bytes and the good slot 5 is not used. Index 514 is valid for a reply but not for a
// piece.
INSTANTIATE_TEST_SUITE_P(
    UsbServiceDataTable, UsbServiceData,
    ::testing::Values(
        DataCase{"300 000 bytes in three slots", 300000, 300000, {5, 9}, 0, 300000, 0},
        DataCase{"1000 asked, 4000 sent", 1000, 4000, {}, 0, 1000, 0},
        DataCase{"exactly the first slot", 131008, 131008, {}, 0, 131008, 0},
        DataCase{"one byte into a piece", 131009, 131009, {40}, 0, 131009, 0},
        DataCase{"largest reply", ub::kMaxDataBytes, ub::kMaxDataBytes, Slots(10, 31), 0, ub::kMaxDataBytes, 0},
        DataCase{"full list of 32 pieces", ub::kMaxDataBytes, 0x7FFFFFFF, Slots(10, 32), 0, ub::kMaxDataBytes, 0},
        DataCase{"queue runs dry", 300000, 300000, {5}, 2, 262080, 0x2C00},
        DataCase{"piece index 600", 300000, 300000, {5, 600}, 2, 262080, 0x2C00},
        DataCase{"piece index 514", 300000, 300000, {514, 5}, 2, 131008, 0x2C00},
        DataCase{"piece index 0", 300000, 300000, WithBad({5, 6}, 1, 0), 2, 262080, 0x2C00}), CaseName<DataCase>);

TEST_F(UsbServiceFixture, UsbServiceTakenPiecesAreMarkedAndSkipped) {
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    service.Start(1, [](const ub::CRequestBlockView& v, int) {
        WriteReply(v, 2, 0, 0, 300000);
        // A negative entry stands for a piece already taken. The data continues in 5 and 9, so the
        // client must step over -4 and not treat it as the end of the list.
        WriteData(v, 2, 300000, {-4, 5, 9});
        return 2;
    });
    std::vector<uint8_t> buffer(300000);
    int received = 0;
    EXPECT_EQ(scanner.Read(Call(), buffer, 0, 0, received), 0);
    EXPECT_EQ(received, 300000);
    EXPECT_EQ(buffer[299999], Pattern(299999));
    EXPECT_EQ(service.Join(), 0);
    // -4 was skipped; 5 and 9 are taken now.
    EXPECT_EQ(service.view().ContinuationEntry(0), -4);
    // Taking a piece negates its entry in place. The marks can still be read here because the
    // child clears the list before it handles a request, not after.
    EXPECT_EQ(service.view().ContinuationEntry(1), -5);
    EXPECT_EQ(service.view().ContinuationEntry(2), -9);
}

// --- OUT data limits -----------------------------------------------------------------

TEST_F(UsbServiceFixture, UsbServiceOutDataTheServiceCannotCarryIsRefused) {
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    // Both lengths must be refused inside the client. No child is running yet, so a request sent
    // by mistake would find nobody to answer it, and the check of the request event would show it.
    for (size_t n : {size_t{65537}, size_t{ub::kMaxDataBytes + 1}}) {
        std::vector<uint8_t> data(n, 1);
        // Cleared in each round, so that the second length has to set the sense code itself.
        rec.lastAsc = 0;
        EXPECT_EQ(scanner.Send(Call(), data, 0x83, 0), 2) << n;
        EXPECT_EQ(rec.lastAsc.load(), 0x2C00) << n;
        EXPECT_EQ(service.requestEvent()->Wait(0), plat::kWaitTimeout) << n;
    }
    // The largest piece that goes whole.
    service.Start(1, [](const ub::CRequestBlockView& v, int) {
        WriteReply(v, 1, 0);
        return 1;
    });
    std::vector<uint8_t> data(65536, 7);
    EXPECT_EQ(scanner.Send(Call(), data, 0x83, 0), 0);
    EXPECT_EQ(service.Join(), 0);
    // 65536 is the last length accepted; one byte more was refused above.
    EXPECT_EQ(ub::ReadLe32(service.view().Slot(0), ub::kRequestOutLengthOffset), 65536u);
}

TEST_F(UsbServiceFixture, UsbServiceArgumentChecksRefuseWithoutSending) {
    // No service exists in this test. A call that passes its argument check goes on to look for
    // one and gives 1, so -100 shows that the arguments were refused first.
    CYUsbScanner scanner;
    // The sizes are one more than 8 and 16 bits can hold: 255 + 1 and 65535 + 1.
    std::vector<uint8_t> b256(256), b65536(65536);
    EXPECT_EQ(scanner.Inquiry(Call(), b256), -100);
    EXPECT_EQ(scanner.InquiryPage(Call(), {}, 0xC1), -100);
    EXPECT_EQ(scanner.SetWindow(Call(), b65536), -100);
    EXPECT_EQ(scanner.Scan(Call(), b256), -100);
    // Even a refused read must set the count to 0.
    int received = 5;
    EXPECT_EQ(scanner.Read(Call(), {}, 0, 0, received), -100);
    EXPECT_EQ(received, 0);
    // Unlike the other calls with an empty buffer, Send() accepts having no data: the 1 is the
    // answer for a service that is not running.
    EXPECT_EQ(scanner.Send(Call(), std::span<const uint8_t>(static_cast<const uint8_t*>(nullptr), 0), 0, 0), 1);
    EXPECT_EQ(scanner.GetBufferStatus(Call(), {}), -100);
    EXPECT_EQ(scanner.WriteBuffer(Call(), {}, 2, 0, 0), -100);
    EXPECT_EQ(scanner.ReadBuffer(Call(), {}, 2, 0, 0), -100);
    EXPECT_EQ(scanner.ReadImageData(Call(), nullptr, 0, nullptr, 0, 0), kHresultNotImplemented);
}

// --- presence query --------------------------------------------------------------------

struct PresenceCase {
    // Each case fills slot 514 with a state byte and, if "mark" is set, a sense reply, then
    // reports "index" as the reply's slot. "found" is the answer the query must draw from these.
    const char* what;
    int32_t index;
    uint8_t state;
    bool mark;
    int sense;
    bool found;
};

class UsbServicePresence : public UsbServiceFixture, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(UsbServicePresence, UsbServicePresenceQuery) {
    const PresenceCase& c = GetParam();
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    service.Start(1, [c](const ub::CRequestBlockView& v, int) {
        auto s = v.Slot(514);
        std::memset(s.data(), 0, 64);
        if (c.mark)
            WriteReply(v, 514, 2, c.sense);
        // The state goes in last because WriteReply() clears the slot's header, which starts at
        // this byte.
        s[0] = c.state;
        return c.index;
    });
    EXPECT_EQ(scanner.QueryScannerStatus(Call()), c.found) << c.what;
    EXPECT_EQ(service.Join(), 0);
    auto req = service.view().Slot(0);
    // The presence query is a command of its own with opcode 0x3F, and the rest of the header must
    // be zero.
    EXPECT_EQ(req[28], 0x3F);
    for (size_t i = 29; i < 64; ++i)
        ASSERT_EQ(req[i], 0) << i;
}

// States 1 and 2 mean a scanner is there, 0 and 3 alone do not. With state 0 the sense code can
// still decide: 0xA015 counts as present, 0xE00A does not. The last two rows carry the good state
// 2 but a useless index, so the slot must not be believed.
INSTANTIATE_TEST_SUITE_P(UsbServicePresenceTable, UsbServicePresence,
                         ::testing::Values(PresenceCase{"ready", 514, 2, false, 0, true},
                                           PresenceCase{"asleep", 514, 1, false, 0, true},
                                           PresenceCase{"power down", 514, 0, true, 0xA015, true},
                                           PresenceCase{"cable error", 514, 0, true, 0xE00A, false},
                                           PresenceCase{"no scanner", 514, 0, false, 0, false},
                                           PresenceCase{"no power", 514, 3, false, 0, false},
                                           PresenceCase{"failed", -1, 2, false, 0, false},
                                           PresenceCase{"index 600", 600, 2, false, 0, false}), CaseName<PresenceCase>);

TEST_F(UsbServiceFixture, UsbServiceOpenAsksForPresence) {
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    CDeviceLock lock(nullptr, 100);
    // The child answers two presence queries, one for each open: the first finds a scanner, the
    // second does not.
    service.Start(2, [](const ub::CRequestBlockView& v, int n) {
        v.Slot(514)[0] = n == 0 ? ub::kEngineOk : ub::kEngineNoScanner;
        std::memset(v.Slot(514).data() + 24, 0, 9);
        return 514;
    });
    // Emptied first to show that a successful open sets the record's type itself.
    rec.type = kRecordEmpty;
    EXPECT_EQ(scanner.OpenDevice(Call(), lock), 0);
    EXPECT_EQ(rec.deviceHandle.load(), 1);
    EXPECT_EQ(rec.type.load(), kRecordUsbService);
    // Reset so that the second open starts from a closed record. It fails with -115 because no
    // scanner is present, yet it leaves the handle at 1, which is why the record still has to be
    // closed at the end.
    rec.deviceHandle = 0;
    EXPECT_EQ(scanner.OpenDevice(Call(), lock), -115);
    EXPECT_EQ(rec.deviceHandle.load(), 1);
    EXPECT_EQ(service.Join(), 0);
    scanner.CloseDevice(Call());
    EXPECT_EQ(rec.deviceHandle.load(), 0);
}

// The open waits 5000 ms for the device mutex, whatever the lock's own time,
// and names the holder when it does not get it.
TEST_F(UsbServiceFixture, UsbServiceOpenWaitsItsOwnTimeAndNamesTheHolder) {
    const std::string tracePath = root.sub("trace.log");
    // Trace level and stream are global to the process, so the old level is kept and put back at
    // the end.
    const int level = g_iTraceLevel.load();
    g_iTraceLevel = 1;
    OpenTraceStream(tracePath, false);
    // On the manual clock the long wait for the mutex costs no real time, and its length can be
    // compared exactly.
    plat::ScopedManualClock clock;
    uint32_t ownerField = 0;
    CMemoryOwnerSlot slot(&ownerField);
    CDeviceLock lock(&slot, 100);
    // The two promises fix the order: "held" fires once the other thread owns the mutex, before
    // the first open, and "letGo" keeps it owned until both opens have failed.
    std::promise<void> held, letGo;
    std::thread holder([&] {
        auto m = plat::NamedMutex::CreateOrOpen(kDeviceMutexName);
        m->Wait(plat::kInfinite);
        held.set_value();
        letGo.get_future().wait();
        m->Release();
    });
    held.get_future().wait();
    CYUsbScanner scanner;
    struct Case {
        uint32_t owner;
        const char* text;
    };
    // With another process in the owner field the message names it. With this process's own id
    // there there is no other holder to name, so the wait result 0x102, a timeout, is reported.
    const Case cases[] = {{4242, " CY USB Device already owned by process 4242 hres=0x00000000"},
                          {plat::CurrentProcessId(), " Lock of CY USB Device failed hres=0x00000102"}};
    for (const Case& c : cases) {
        ownerField = c.owner;
        const uint64_t before = clock.clock().NowMs();
        EXPECT_EQ(scanner.OpenDevice(Call(), lock), -1001);
        EXPECT_EQ(clock.clock().NowMs() - before, kUsbServiceOpenLockMs);
        // A failed open must not write itself into the owner field, which still belongs to the
        // holder.
        EXPECT_EQ(ownerField, c.owner);
        EXPECT_EQ(rec.deviceHandle.load(), 0);
    }
    // Must come before join(): the holder waits for it before it releases the mutex and ends.
    letGo.set_value();
    holder.join();
    // Closed before the file is read, so that the messages are in it.
    CloseTraceStream();
    g_iTraceLevel = level;
    std::ifstream in(tracePath);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const Case& c : cases)
        EXPECT_NE(trace.find(c.text), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Lock of USB Device"), std::string::npos) << trace;
}

// --- the service going away, events and connection text ---------------------------------

TEST_F(UsbServiceFixture, UsbServiceWithdrawingDuringTheWaitGivesOne) {
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    // A reply left by an earlier request must not be taken for this one.
    WriteReply(service.view(), 4, 0, 0, 0);
    // The old reply in slot 4 has a good status, so a client that took it would return 0 and not
    // 1.
    service.view().SetReplyIndex(4);
    // With kWithdraw the child marks the block invalid without setting the reply event, so the
    // client has to notice by looking at the block between its wait steps.
    service.Start(1, [](const ub::CRequestBlockView&, int) { return kWithdraw; });
    // On the real clock: the withdrawal is seen at the next wait step, and a
    // manual clock would run the wait to its limit before the child withdraws.
    std::vector<uint8_t> buffer(36);
    EXPECT_EQ(scanner.Inquiry(Call(), buffer), 1);
    EXPECT_EQ(service.Join(), 0);
    EXPECT_EQ(scanner.ConnectionText(), " ");
}

TEST_F(UsbServiceFixture, UsbServiceWithoutEventsNoStaleReplyAndEventsReopened) {
    // The block is valid but there are no events, so ok() is false as intended.
    FakeService service(false);
    ASSERT_FALSE(service.ok());
    CYUsbScanner scanner;
    EXPECT_FALSE(scanner.HasEvents());
    WriteReply(service.view(), 4, 0, 0, 0);
    service.view().SetReplyIndex(4);
    EXPECT_EQ(scanner.TestUnitReady(Call()), 1);

    // The events appear while the scanner object already exists: its next request has to open
    // them. They are also needed before Start(), because the child uses the event objects it
    // inherits from the fork.
    service.MakeEvents();
    ASSERT_TRUE(service.ok());
    service.Start(1, [](const ub::CRequestBlockView& v, int) {
        WriteReply(v, 6, 2, 0x3A00);
        return 6;
    });
    // The stale reply in slot 4 says good, so a 2 can come only from the fresh one in slot 6.
    EXPECT_EQ(scanner.TestUnitReady(Call()), 2);
    EXPECT_EQ(rec.lastAsc.load(), 0x3A00);
    EXPECT_TRUE(scanner.HasEvents());
    EXPECT_EQ(service.Join(), 0);
}

TEST_F(UsbServiceFixture, UsbServiceConnectionTextOfTheBlock) {
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    EXPECT_EQ(scanner.ConnectionText(), " ");  // no client yet
    service.view().SetConnectionText('3');
    service.Start(1, [](const ub::CRequestBlockView& v, int) {
        WriteReply(v, 1, 0);
        return 1;
    });
    EXPECT_EQ(scanner.TestUnitReady(Call()), 0);
    EXPECT_EQ(service.Join(), 0);
    EXPECT_EQ(scanner.ConnectionText(), "3");
    EXPECT_TRUE(scanner.IsUsb3Connected());
    // No request follows this change, so the client has to read the text from the block each time
    // it is asked and not keep a copy.
    service.view().SetConnectionText('2');
    EXPECT_FALSE(scanner.IsUsb3Connected());
}

TEST_F(UsbServiceFixture, UsbServiceSeveralRequestsInARow) {
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    service.Start(3, [](const ub::CRequestBlockView& v, int n) {
        const auto req = v.Slot(0);
        // The handler takes the length from bytes 6 to 8 of the command, high byte first: 50000
        // arrives as 0x00, 0xC3, 0x50.
        const uint32_t asked = (uint32_t(req[34]) << 16) | (uint32_t(req[35]) << 8) | req[36];
        WriteReply(v, 10 + n, 0, 0, asked);
        WriteData(v, 10 + n, asked, {});
        // The replies move through slots 10, 11 and 12, so a client that kept the previous index
        // would read old data.
        return 10 + n;
    });
    for (uint32_t n : {100u, 2000u, 50000u}) {
        std::vector<uint8_t> buffer(n);
        int received = 0;
        EXPECT_EQ(scanner.Read(Call(), buffer, 0, 0, received), 0);
        EXPECT_EQ(received, static_cast<int>(n));
        EXPECT_EQ(buffer[n - 1], Pattern(n - 1));
    }
    EXPECT_EQ(service.Join(), 0);
}

// --- service instances: stopped, killed, restarted --------------------------------------

// Runs an action in the client's thread at the moment its request is
// signalled (the first event set after it is installed): the service ends
// exactly while the request waits.
std::function<void()> g_atRequest;
// If set, the action waits until this event is signalled, and events set for other purposes do not
// trigger it.
plat::NamedEvent* g_requestEvent = nullptr;  // null: the first event set

// Hook called at the platform's sync points. It runs the installed action at most once, inside the
// call that set the event, so the action is finished before the client starts to wait.
void RunAtRequest(plat::testing::SyncPoint point) {
    if (point != plat::testing::SyncPoint::kEventSet || !g_atRequest)
        return;
    if (g_requestEvent && g_requestEvent->Wait(0) != plat::kWaitObject0)
        return;
    // The action is taken out before it runs, because it may set an event itself, as the "stopped"
    // case does with the reply event. That calls this hook again, which must then find nothing to
    // do.
    std::function<void()> action = std::move(g_atRequest);
    g_atRequest = nullptr;
    action();
}

// Installs an action for the length of a scope. The action is in place before the hook can call
// it, and the hook is removed before the action is cleared. Use one at a time: the action and the
// event are globals, and the destructor clears them instead of restoring earlier values.
class AtRequest {
public:
    explicit AtRequest(std::function<void()> action, plat::NamedEvent* request = nullptr) {
        g_requestEvent = request;
        g_atRequest = std::move(action);
        m_previous = plat::testing::SetSyncPointHook(RunAtRequest);
    }
    ~AtRequest() {
        plat::testing::SetSyncPointHook(m_previous);
        g_atRequest = nullptr;
        g_requestEvent = nullptr;
    }
    AtRequest(const AtRequest&) = delete;
    AtRequest& operator=(const AtRequest&) = delete;

private:
    plat::testing::SyncPointHook m_previous;
};

// Handler for tests that need no more than a successful command: good status in slot 1, no data.
int32_t GoodReply(const ub::CRequestBlockView& v, int) {
    WriteReply(v, 1, 0);
    return 1;
}

enum class Ending { Stopped, Killed, Restarted, Silent };

struct EndingCase {
    const char* what;
    Ending ending;
    int result;      // of the request that waited
    bool lost;       // the scanner is marked lost
    int nextResult;  // of the next request
};

class UsbServiceEnding : public UsbServiceFixture, public ::testing::WithParamInterface<EndingCase> {};

// Whatever becomes of the service while a request waits, the wait ends: at
// once when it stops (its reply event), at the next step when it was killed
// or replaced by a new instance, at the limit when it lives but keeps quiet.
// A stale reply is never taken, and the next request is served by a new
// instance or refused at once.
TEST_P(UsbServiceEnding, UsbServiceRequestEndsWhateverBecomesOfTheService) {
    const EndingCase& c = GetParam();
    // No child is started for the first request, so nobody answers it. What happens next depends
    // on the action run when the request is signalled.
    auto service = std::make_unique<FakeService>();
    ASSERT_TRUE(service->ok());
    WriteReply(service->view(), 4, 0, 0, 0);  // an earlier request's reply
    service->view().SetReplyIndex(4);
    std::unique_ptr<FakeService> next;
    CYUsbScanner scanner;
    {
        // The manual clock is confined to this block, so that the second request runs on real time
        // together with the child that serves it.
        plat::ScopedManualClock clock;
        AtRequest at([&] {
            switch (c.ending) {
            case Ending::Stopped:
                service->view().SetLayoutWord(ub::kLayoutInvalid);
                service->replyEvent()->Set();
                break;
            case Ending::Killed: service->Die(); break;
            case Ending::Restarted:
                // The order is that of a real restart: the lock goes, the names are removed, then
                // a new instance makes its own. The old object stays alive with its mappings, so
                // the client is left waiting on events that no longer have a service.
                service->Die();
                FakeService::RemoveObjects();
                next = std::make_unique<FakeService>();
                break;
            case Ending::Silent: break;
            }
        });
        std::vector<uint8_t> buffer(36);
        const uint64_t before = clock.clock().NowMs();
        EXPECT_EQ(scanner.Inquiry(Call(), buffer), c.result);
        const uint64_t waited = clock.clock().NowMs() - before;
        if (c.ending == Ending::Silent) {
            // The limit may be overrun by up to one step, because the client checks it between
            // waits.
            EXPECT_GE(waited, kServiceReplyLimitMs);
            EXPECT_LE(waited, kServiceReplyLimitMs + kServiceWaitStepMs);
        } else {
            EXPECT_LE(waited, kServiceWaitStepMs);
        }
    }
    EXPECT_EQ(rec.deviceLost.load(), c.lost);
    if (c.lost) {
        // A lost scanner shows the same 1167 as its last sense code, so a caller asking later
        // learns why the command failed.
        EXPECT_EQ(rec.lastAsc.load(), 1167);
    }
    EXPECT_EQ(scanner.ConnectionText(), " ");  // the instance is dropped

    // The next request, on the real clock (the fake service's child waits on it).
    rec.deviceLost = false;
    // After a restart the new instance serves the next request; for the silent service it is the
    // old one, which is still alive.
    FakeService& serving = next ? *next : *service;
    // Nobody consumed the first request's signal. Left set, it would wake the new child before
    // anything was sent, or look like a request in the check below.
    service->requestEvent()->Reset();
    if (c.nextResult == 0)
        serving.Start(1, GoodReply);
    EXPECT_EQ(scanner.TestUnitReady(Call()), c.nextResult);
    if (c.nextResult != 0) {
        EXPECT_EQ(service->requestEvent()->Wait(0), plat::kWaitTimeout);  // nothing sent, no wait
    } else {
        EXPECT_EQ(serving.Join(), 0);
    }
}

// An orderly stop gives 1 and does not mark the scanner lost; the other endings give 1167 and do.
// The next request succeeds where an instance is alive, whether new or merely silent before.
INSTANTIATE_TEST_SUITE_P(
    UsbServiceEndingTable, UsbServiceEnding,
    ::testing::Values(EndingCase{"stopped", Ending::Stopped, 1, false, 1},
                      EndingCase{"killed", Ending::Killed, 1167, true, 1},
                      EndingCase{"killed and started again", Ending::Restarted, 1167, true, 0},
                      EndingCase{"alive and silent", Ending::Silent, 1167, true, 0}),
    CaseName<EndingCase>);

// A service that restarted between two requests makes a new block and new
// events: the client finds them, whether the old instance stopped (its block
// marked invalid) or was killed (its block still says serving).
TEST_F(UsbServiceFixture, UsbServiceRestartedBetweenRequestsIsFoundAgain) {
    for (const bool killed : {false, true}) {
        auto first = std::make_unique<FakeService>();
        ASSERT_TRUE(first->ok());
        CYUsbScanner scanner;
        first->Start(1, GoodReply);
        EXPECT_EQ(scanner.TestUnitReady(Call()), 0);
        // Join() has to come before Die(). A flock lock belongs to the open file that the forked
        // child shares, so closing the parent's descriptor would not free it while the child runs.
        EXPECT_EQ(first->Join(), 0);

        if (!killed)
            first->view().SetLayoutWord(ub::kLayoutInvalid);
        first->Die();
        FakeService::RemoveObjects();
        FakeService second;
        ASSERT_TRUE(second.ok());
        second.view().SetConnectionText('3');
        // Two requests: the first makes the client change over to the new instance, the second
        // shows that it stays there.
        second.Start(2, GoodReply);
        EXPECT_EQ(scanner.TestUnitReady(Call()), 0) << (killed ? "killed" : "stopped");
        EXPECT_EQ(scanner.TestUnitReady(Call()), 0) << (killed ? "killed" : "stopped");
        EXPECT_EQ(second.Join(), 0);
        // The first block said '2', so a '3' proves that the client now reads the second one.
        EXPECT_TRUE(scanner.IsUsb3Connected());
        first.reset();
        // The names are removed so that the next round starts without objects of this one.
        FakeService::RemoveObjects();
    }
}

// A killed service leaves its block saying "serving": a client that comes
// afterwards is told at once that no service runs.
TEST_F(UsbServiceFixture, UsbServiceKilledBeforeTheFirstRequestIsNotRunning) {
    FakeService service;
    ASSERT_TRUE(service.ok());
    CYUsbScanner scanner;
    EXPECT_TRUE(scanner.HasEvents());
    // Die() gives up the lock and touches neither the layout word nor the events. HasEvents() was
    // true just before, so what the client opened earlier is no proof of a running service.
    service.Die();
    plat::ScopedManualClock clock;
    EXPECT_EQ(scanner.TestUnitReady(Call()), 1);
    // The manual clock is expected to stand at 1000 and the request event to be unset: the refusal
    // neither waits nor sends anything.
    EXPECT_EQ(clock.clock().NowMs(), 1000u);
    EXPECT_EQ(service.requestEvent()->Wait(0), plat::kWaitTimeout);
    // No request was under way, so this counts as "not running" and not as a lost scanner.
    EXPECT_FALSE(rec.deviceLost.load());
}

// The scanner list of a library with one scanner of the service.
class OneServiceScanner final : public IScannerListSource {
public:
    int RebuildScannerList(CScannerTable& table) override {
        // The table is emptied first, so a rebuild always ends with the single scanner at index 1,
        // the number the test below uses in its calls.
        table.Reset();
        table[1].type = kRecordUsbService;
        return 1;
    }
    // Walking the table is left to the null source; this class changes just what a rebuild puts
    // into it.
    int RecoverScannerList(CScannerTable& table, int index) override { return m_walk.RecoverScannerList(table, index); }
    int GetNextScanner(CScannerTable& table, int& index, int& isOpen, int first) override {
        return m_walk.GetNextScanner(table, index, isOpen, first);
    }
    int GetScannerInfo(CScannerTable& table, int index, int& a, int& b, int& open) override {
        return m_walk.GetScannerInfo(table, index, a, b, open);
    }
    bool HasNoOfStiScannersChanged(CScannerTable&) override { return false; }

private:
    CNullScannerListSource m_walk;
};

// A library holding a scanner of the service when the service is killed and
// started again: the read that waits ends with the scanner marked lost, and
// closing the scanner and the scanner object (what closing the library does)
// returns instead of waiting for a reply event that nobody will set; the next
// command finds the scanner again on the new instance.
TEST_F(UsbServiceFixture, UsbServiceScannerHeldOverARestartIsLostAndTheLibraryCloses) {
    auto first = std::make_unique<FakeService>();
    ASSERT_TRUE(first->ok());
    // One request is enough here: opening the scanner asks for its presence.
    first->Start(1, [](const ub::CRequestBlockView& v, int) {
        v.Slot(ub::kServiceSlot)[0] = ub::kEngineOk;
        return ub::kServiceSlot;
    });
    uint32_t ownerField = 0;
    CMemoryOwnerSlot slot(&ownerField);
    BasicSTIScannerConfig cfg;
    cfg.usbService = std::make_unique<CYUsbScanner>();
    cfg.listSource = std::make_unique<OneServiceScanner>();
    // The scanner object gets a plain pointer, so the slot and its field are declared before the
    // object and outlive it.
    cfg.ownerSlot = &slot;
    auto object = std::make_unique<BasicSTIScanner>(std::move(cfg));
    ASSERT_EQ(object->scanOpenScanner(1), 0);
    EXPECT_EQ(first->Join(), 0);

    std::unique_ptr<FakeService> second;
    {
        // The request event is passed in because the scanner object may set other events in this
        // process. Without it the first of those would end the service too early.
        AtRequest at(
            [&] {
                first->Die();
                FakeService::RemoveObjects();
                second = std::make_unique<FakeService>();
            },
            first->requestEvent());
        uint8_t buffer[64];
        int received = -1;
        EXPECT_EQ(object->scanRead(1, buffer, sizeof buffer, 0, 0, &received), 1167);
        EXPECT_EQ(received, 0);
    }
    ASSERT_TRUE(second);
    EXPECT_EQ(object->scanGetLastAsc(1), 1167);

    // The next command opens the scanner again on the new instance.
    second->Start(2, [](const ub::CRequestBlockView& v, int) {
        if (v.Slot(ub::kRequestSlot)[ub::kRequestCommandOffset] == ub::kStatusQueryOpcode) {
            v.Slot(ub::kServiceSlot)[0] = ub::kEngineOk;
            return ub::kServiceSlot;
        }
        WriteReply(v, 1, 0);
        return 1;
    });
    EXPECT_EQ(object->scanTestUnitReady(1), 0);
    EXPECT_EQ(second->Join(), 0);
    object->scanCloseScanner(1);
    // Done explicitly while the second service still exists, as that one is declared later and
    // would otherwise be destroyed first.
    object.reset();  // ends the command thread
}

// A member of the group who keeps the file lock of the service's events
// cannot hold a client: its wait for the lock ends and the request is refused
// as without events.
TEST_F(UsbServiceFixture, UsbServiceEventLockHeldByAMemberDoesNotHoldTheClient) {
    FakeService service;
    ASSERT_TRUE(service.ok());
    // The lock of either event must be enough to have the client refused, so each is held in its
    // own round.
    for (const char* name : {ub::kRequestEventName, ub::kReplyEventName}) {
        const int fd = ::open(plat::GroupObjectPath(name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // flock locks taken through separately opened descriptors conflict even within one
        // process, so this one stands in for another member's.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        plat::ScopedManualClock clock;
        // A guard against the old behaviour (waiting for ever): the lock is
        // let go when the client is still waiting long after the manual time
        // has run out, so the test fails instead of hanging.
        auto client = std::async(std::launch::async, [this] {
            // Made inside the task, so that the scanner first reaches for the events while the
            // lock is held.
            CYUsbScanner scanner;
            const bool events = scanner.HasEvents();
            return std::make_pair(events, scanner.TestUnitReady(Call()));
        });
        const bool ended = client.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        ::close(fd);
        // The lock is already released when this assertion can leave the test. The future of
        // std::async waits in its destructor for the task to finish, so leaving with the lock
        // still held could hang.
        ASSERT_TRUE(ended) << name;
        const auto [events, result] = client.get();
        EXPECT_FALSE(events) << name;
        EXPECT_EQ(result, 1) << name;
        EXPECT_NE(plat::NamedEvent::OpenInGroup(name), nullptr) << name;  // free again
    }
}

}  // namespace
}  // namespace qln::lowlevel
