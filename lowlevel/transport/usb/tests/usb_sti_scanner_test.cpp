/*
 * Drives UsbSTIScanner over a scripted fake USB device. A test queues transfer results in the
 * shared FakeUsbState, issues a scanner command, then checks the return value, the error fields of
 * the record and the calls the fake logged. The bulk IN queue must follow protocol order: first
 * status, data, second status; a read that finds the queue empty ends as a time-out (121). Logged
 * calls are picked by kind: C for control writes, R for bulk reads, W for bulk writes, D for
 * descriptor reads. The parameterised suites build their scripts from table rows.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include <libusb.h>

#include "fake_usb_device.h"
#include "qln_test_root.h"
#include "scanner/device_lock.h"
#include "scanner/scanner_results.h"
#include "usbsti/usb_sti_scanner.h"

namespace qln::lowlevel {
namespace {

using testing::FakeBulkIn;
using testing::FakeUsbOpener;
using testing::FakeUsbState;
using testing::Good;
using testing::StatusReply;

// Test names from the cases' descriptions.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    // GoogleTest names take only letters, digits and underscores, so other characters become '_'.
    // The index keeps descriptions apart that flatten to the same text: "27 bytes" at index 2
    // becomes "27_bytes_2".
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

constexpr uint8_t kIli = SENSE_FLAG_ILI;
constexpr uint8_t kEom = SENSE_FLAG_EOM;
constexpr int kMiB = 1024 * 1024;

std::vector<uint8_t> Bytes(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> v(n);
    // The step of 7 shares no factor with 256, so the pattern (1, 8, 15, ...) passes through 256
    // different values before it repeats, and data shifted by fewer than 256 bytes does not
    // compare equal.
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(first + i * 7);
    return v;
}

// Reads the big-endian 24-bit transfer length in bytes 6 to 8 of a READ or SEND command: 00 11 70
// gives 4464. INQUIRY has its length in byte 4, so this helper does not fit it.
uint32_t Cdb24(const testing::FakeUsbCall& c) {
    return (static_cast<uint32_t>(c.data[6]) << 16) | (static_cast<uint32_t>(c.data[7]) << 8) | c.data[8];
}

// A type-1 scanner with an open fake device.
class UsbStiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_shared<FakeUsbState>();
        opener = std::make_shared<FakeUsbOpener>(state);
        UsbStiConfig config;
        config.opener = opener;
        // An empty path means "not attached"; UsbStiOpenRules uses that with another name.
        config.findDevicePath = [this](const std::string& name) { return name == "usb:1-2" ? path : std::string(); };
        config.makerVendorId = 0x1234;
        scanner = std::make_unique<UsbSTIScanner>(config);
        rec.type = kRecordUsbSti;
        std::strcpy(rec.name, "usb:1-2");
        // Bytes 8 and 9 of a USB device descriptor are the vendor id, low byte first: 34 12 is
        // 0x1234, equal to makerVendorId. They must be set before OpenDevice, which refuses a
        // foreign vendor with -113.
        state->descriptor[8] = 0x34;
        state->descriptor[9] = 0x12;
        lock = std::make_unique<CDeviceLock>(nullptr, 100);
        ASSERT_EQ(scanner->OpenDevice(Call(), *lock), 0);
        // Drops the calls made by opening, so that the counts in the tests cover only their own
        // commands.
        state->calls.clear();
    }
    // Hands over the fixture's own record, which is why tests can read lastAsc, sense and
    // deviceLost from rec after a command.
    TransportCall Call() { return TransportCall{1, rec}; }

    // A bulk IN script: first status, then the given transfers, then the second status.
    void Script(std::initializer_list<FakeBulkIn> steps) {
        for (const auto& s : steps)
            state->bulkIn.push_back(s);
    }

    plat::testing::TempRoot root;
    std::shared_ptr<FakeUsbState> state;
    std::shared_ptr<FakeUsbOpener> opener;
    std::unique_ptr<UsbSTIScanner> scanner;
    std::unique_ptr<CDeviceLock> lock;
    ScannerRecord rec;
    std::string path = "/dev/bus/usb/001/004";
};

// --- the command write -------------------------------------------------------

TEST_F(UsbStiFixture, UsbStiCommandGoesAsVendorControlWriteOfFourteenBytes) {
    // RESERVE UNIT has no data phase, so a single status reply completes it.
    Script({Good()});
    EXPECT_EQ(scanner->ReserveUnit(Call()), 0);
    auto c = state->Only('C');
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].setup.requestType, usbsti::kCommandWriteSetup.requestType);
    EXPECT_EQ(c[0].setup.request, usbsti::kCommandWriteSetup.request);
    EXPECT_EQ(c[0].setup.value, 0);
    EXPECT_EQ(c[0].setup.index, 0);
    ASSERT_EQ(c[0].data.size(), 14u);
    EXPECT_EQ(c[0].data[0], SCSIOP_RESERVE_UNIT);
    for (size_t i = 1; i < 14; ++i)
        EXPECT_EQ(c[0].data[i], 0) << i;
    // The status reply is asked for as a 514-byte transfer.
    auto r = state->Only('R');
    // A good reply has 28 bytes. Asking for more lets an overlong reply arrive whole and be
    // rejected for its length, as the "30 bytes" case expects.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].size, kUsbTailScratch);
}

// --- status replies and device errors -----------------------------------------

struct StatusCase {
    const char* what;
    // An entry is the byte count taken or a negative libusb error. With no entry the fake takes
    // the whole write; an entry of 10 is a short write, which fails with 31.
    std::vector<int> control;      // control write results (libusb)
    std::vector<FakeBulkIn> bulk;  // the status read
    int result;
    // For a check condition the ASC stands in the high byte (0x3A gives 0x3A00); for a device
    // error it is the same number as the result.
    int lastAsc;
    bool lost;
    size_t controlWrites;
};

class UsbStiStatus : public UsbStiFixture, public ::testing::WithParamInterface<StatusCase> {};

// TEST UNIT READY moves no data, so its outcome depends on the control write and one status read
// alone, which makes it the plainest probe of the error rules.
TEST_P(UsbStiStatus, UsbStiResultLastAscAndLostFlag) {
    const StatusCase& c = GetParam();
    for (int r : c.control)
        state->controlResults.push_back(r);
    for (const auto& b : c.bulk)
        state->bulkIn.push_back(b);
    EXPECT_EQ(scanner->TestUnitReady(Call()), c.result) << c.what;
    EXPECT_EQ(rec.lastAsc.load(), c.lastAsc) << c.what;
    EXPECT_EQ(rec.deviceLost.load(), c.lost) << c.what;
    // Two writes are expected only where the first one timed out: the command is then repeated
    // once, and a second time-out is final with 121. Other write errors are not retried.
    EXPECT_EQ(state->Only('C').size(), c.controlWrites) << c.what;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
}

// The length stays at 28, so only the check of the leading text can reject this reply.
std::vector<uint8_t> BadMagic() {
    auto v = StatusReply(0);
    v[0] = 'X';
    return v;
}

// Makes 30 bytes with the right text in front, so only the length check can reject it.
std::vector<uint8_t> Longer() {
    auto v = StatusReply(0);
    v.push_back(0);
    v.push_back(0);
    return v;
}

// A malformed reply gives 0x2C00, the same result as a scanner that reports ASC 0x2C itself. A
// reservation conflict returns 34 and leaves lastAsc at 0 although the reply carries sense codes.
// The device counts as lost after ASC 0x29, 1167, -1005 and 995, but not after a stall, a
// time-out, a short write or a malformed reply. Two results differ from the plain libusb mapping:
// LIBUSB_ERROR_IO gives -1005 instead of 23, and LIBUSB_ERROR_NOT_FOUND on the write gives 21
// instead of 2.
INSTANTIATE_TEST_SUITE_P(
    UsbStiStatusReplies, UsbStiStatus,
    ::testing::Values(
        StatusCase{"good", {}, {Good()}, 0, 0, false, 1},
        StatusCase{"check condition", {}, {{StatusReply(2, 0x3A, 0x00, 0x02), 0}}, 2, 0x3A00, false, 1},
        StatusCase{"27 bytes", {}, {{Cut(StatusReply(0), 27), 0}}, 0x2C00, 0x2C00, false, 1},
        StatusCase{"wrong text", {}, {{BadMagic(), 0}}, 0x2C00, 0x2C00, false, 1},
        StatusCase{"30 bytes", {}, {{Longer(), 0}}, 0x2C00, 0x2C00, false, 1},
        StatusCase{"reservation conflict", {}, {{StatusReply(0x18, 0x11, 0x22), 0}}, 34, 0, false, 1},
        StatusCase{"power on or reset", {}, {{StatusReply(2, 0x29, 0x00, 0x06), 0}}, 0x2900, 0x2900, true, 1},
        StatusCase{"scanner's own 2C00", {}, {{StatusReply(2, 0x2C, 0x00, 0x05), 0}}, 0x2C00, 0x2C00, false, 1},
        StatusCase{"status read: device gone", {}, {{{}, LIBUSB_ERROR_NO_DEVICE}}, 1167, 1167, true, 1},
        StatusCase{"status read: CRC", {}, {{{}, LIBUSB_ERROR_IO}}, -1005, -1005, true, 1},
        StatusCase{"status read: aborted", {}, {{{}, LIBUSB_ERROR_INTERRUPTED}}, 995, 995, true, 1},
        StatusCase{"status read: stall", {}, {{{}, LIBUSB_ERROR_PIPE}}, 31, 31, false, 1},
        StatusCase{"status read: nothing", {}, {}, 121, 121, false, 1},
        StatusCase{"write: device gone", {LIBUSB_ERROR_NO_DEVICE}, {}, 1167, 1167, true, 1},
        StatusCase{"write: CRC", {LIBUSB_ERROR_IO}, {}, -1005, -1005, true, 1},
        StatusCase{"write: not found", {LIBUSB_ERROR_NOT_FOUND}, {}, 21, 21, false, 1},
        StatusCase{"write: short", {10}, {}, 31, 31, false, 1},
        StatusCase{"write: time-out once, then taken", {LIBUSB_ERROR_TIMEOUT}, {Good()}, 0, 0, false, 2},
        StatusCase{"write: time-out twice", {LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_TIMEOUT}, {}, 121, 121, false, 2}), CaseName<StatusCase>);

TEST_F(UsbStiFixture, UsbStiClosedDeviceGivesNotReady) {
    scanner->CloseDevice(Call());
    EXPECT_EQ(scanner->TestUnitReady(Call()), 21);
    EXPECT_EQ(rec.lastAsc.load(), 21);
    // The closed state is noticed before any transfer, so the fake sees nothing.
    EXPECT_TRUE(state->calls.empty());
}

TEST_F(UsbStiFixture, UsbStiSenseBytesLandInRecord) {
    Script({{StatusReply(2, 0x3A, 0x01, 0x02, 0x01020304), 0}});
    EXPECT_EQ(scanner->TestUnitReady(Call()), 2);
    // In fixed-format sense data 0x70 is a current error and bit 7 marks the information field as
    // valid. That field is big-endian in bytes 3 to 6 and carries the residue that reads use.
    EXPECT_EQ(rec.sense[0], 0xF0);
    EXPECT_EQ(rec.sense[2], 0x02);
    EXPECT_EQ(SenseInformation(rec.sense), 0x01020304u);
    EXPECT_EQ(rec.sense[12], 0x3A);
    EXPECT_EQ(rec.sense[13], 0x01);
}

// --- the 512-byte packet rule of reads ----------------------------------------

struct ReadCase {
    const char* what;
    int requested;
    std::vector<size_t> deviceSends;  // one entry per data transfer
    // The last packet, full or not, is asked for with 514 bytes; whole packets before it go in one
    // read of their exact size. 1000 bytes give 512 and then 514, while 512 bytes give a single
    // read of 514.
    std::vector<size_t> asked;        // sizes of the data reads
    int received;
};

class UsbStiPackets : public UsbStiFixture, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(UsbStiPackets, UsbStiReadsWholePacketsThenTheLastApart) {
    const ReadCase& c = GetParam();
    // The payload runs 600 bytes past the request so that a case can send more than was asked,
    // such as 40 bytes for 36.
    const auto payload = Bytes(static_cast<size_t>(c.requested) + 600, 9);
    state->bulkIn.push_back(Good());
    size_t at = 0;
    for (size_t n : c.deviceSends) {
        state->bulkIn.push_back({std::vector<uint8_t>(payload.begin() + static_cast<long>(at),
                                                      payload.begin() + static_cast<long>(at + n)),
                                 0});
        at += n;
    }
    state->bulkIn.push_back(Good());
    std::vector<uint8_t> buffer(static_cast<size_t>(c.requested), 0xEE);
    // Starts at a value no read delivers, so a count that was never set is noticed.
    int received = -1;
    EXPECT_EQ(scanner->Read(Call(), buffer, 0x80, 0, received), 0) << c.what;
    EXPECT_EQ(received, c.received) << c.what;
    auto reads = state->Only('R');
    // The two extra reads are the status replies around the data. A zero-length read has no data
    // phase and no second status, so it makes one read only. The first status is reads[0], hence
    // the i + 1 below.
    ASSERT_EQ(reads.size(), c.asked.size() + (c.requested > 0 ? 2 : 1)) << c.what;
    for (size_t i = 0; i < c.asked.size(); ++i)
        EXPECT_EQ(reads[i + 1].size, c.asked[i]) << c.what << " read " << i;
    for (int i = 0; i < c.received; ++i)
        ASSERT_EQ(buffer[static_cast<size_t>(i)], payload[static_cast<size_t>(i)]) << c.what << " byte " << i;
}

// In "main part short" 300 of 1024 bytes arrive, and that ends the data phase: no tail read
// follows.
INSTANTIATE_TEST_SUITE_P(
    UsbStiReadSizes, UsbStiPackets,
    ::testing::Values(ReadCase{"inquiry-sized", 36, {36}, {514}, 36},
                      ReadCase{"one packet", 512, {512}, {514}, 512},
                      ReadCase{"two packets", 1024, {512, 512}, {512, 514}, 1024},
                      ReadCase{"1000", 1000, {512, 488}, {512, 514}, 1000},
                      ReadCase{"tail short", 1000, {512, 188}, {512, 514}, 700},
                      ReadCase{"tail longer than asked", 36, {40}, {514}, 36},
                      ReadCase{"main part short", 1100, {300}, {1024}, 300},
                      ReadCase{"zero", 0, {}, {}, 0}), CaseName<ReadCase>);

TEST_F(UsbStiFixture, UsbStiShortTailIsZeroFilled) {
    Script({Good(), {Bytes(512), 0}, {Bytes(188), 0}, Good()});
    // The 0xEE fill proves that Read itself clears the rest: 512 + 188 = 700 bytes arrive, and
    // bytes 700 to 999 must turn to zero.
    std::vector<uint8_t> buffer(1000, 0xEE);
    int received = 0;
    EXPECT_EQ(scanner->Read(Call(), buffer, 0x80, 0, received), 0);
    EXPECT_EQ(received, 700);
    for (size_t i = 700; i < 1000; ++i)
        ASSERT_EQ(buffer[i], 0) << i;
}

TEST_F(UsbStiFixture, UsbStiNonImageReadReportsResidue) {
    // The scanner delivers 600 of 1000 bytes and says so with ILI.
    Script({Good(), {Bytes(512), 0}, {Bytes(88), 0}, {StatusReply(2, 0, 0, kIli, 400), 0}});
    // The second status has sense key 0 and a residue of 400, so the count is 1000 - 400 = 600 and
    // the check condition does not fail the read.
    std::vector<uint8_t> buffer(1000);
    int received = 0;
    EXPECT_EQ(scanner->Read(Call(), buffer, 0x80, 0, received), 0);
    EXPECT_EQ(received, 600);
}

TEST_F(UsbStiFixture, UsbStiReadOfType92ReadsDataAfterCheckCondition) {
    // For type 0x92 a check condition in the first status does not stop the read, even with sense
    // key 5; the second status decides the result. Type 0x80 stops there, as the next test shows.
    Script({{StatusReply(2, 0x80, 0x01, 0x05), 0}, {Bytes(20), 0}, Good()});
    std::vector<uint8_t> buffer(20);
    int received = 0;
    EXPECT_EQ(scanner->Read(Call(), buffer, 0x92, 0, received), 0);
    EXPECT_EQ(received, 20);
    EXPECT_EQ(buffer, Bytes(20));
}

TEST_F(UsbStiFixture, UsbStiReadStopsAtCheckConditionWithSenseKey) {
    Script({{StatusReply(2, 0x3A, 0x00, 0x02), 0}});
    std::vector<uint8_t> buffer(20);
    int received = -1;
    EXPECT_EQ(scanner->Read(Call(), buffer, 0x80, 0, received), 2);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(rec.lastAsc.load(), 0x3A00);
    // Only the first status was read: after the failure there is neither a data read nor a second
    // status read.
    EXPECT_EQ(state->Only('R').size(), 1u);
}

// --- image reads in pieces ------------------------------------------------------

struct ImagePiece {
    std::vector<uint8_t> firstStatus;
    int deviceSends;                 // bytes the data phase delivers (-1: none asked)
    // Goes with the last transfer of the data phase, which is the main one if that falls short.
    int dataRc = 0;
    std::vector<uint8_t> secondStatus;  // empty: none read
};

struct ImageCase {
    const char* what;
    int length;
    std::vector<ImagePiece> pieces;
    // One entry for each READ command expected; fewer than the length needs means that the read
    // ended early.
    std::vector<uint32_t> commandLengths;
    int result;
    int received;
    bool lost;
};

class UsbStiImage : public UsbStiFixture, public ::testing::WithParamInterface<ImageCase> {};

// Pushes the transfers of one piece's data phase: whole packets, then the last apart.
void PushData(FakeUsbState& s, int asked, int sends, int rc) {
    int main = asked / 512 * 512;
    // A length that is a multiple of 512 still keeps its last packet apart: 4 MiB splits into
    // 4193792 and 512, and 1000 into 512 and 488. Below 512 there is no main part.
    if (main != 0 && main == asked)
        main -= 512;
    if (main != 0) {
        const int first = std::min(sends, main);
        s.bulkIn.push_back({std::vector<uint8_t>(static_cast<size_t>(first), 0x5A), sends < main ? rc : 0});
        // A short main transfer ends the data phase, so no tail is queued; a leftover entry would
        // be taken for the next status reply.
        if (sends < main)
            return;
    }
    s.bulkIn.push_back({std::vector<uint8_t>(static_cast<size_t>(sends - main), 0x5A), rc});
}

TEST_P(UsbStiImage, UsbStiImagePieces) {
    const ImageCase& c = GetParam();
    uint32_t remaining = static_cast<uint32_t>(c.length);
    for (const ImagePiece& p : c.pieces) {
        // Must split as the transport does, or the script and the commands drift apart: 10 MiB
        // gives pieces of 4, 4 and 2 MiB.
        const uint32_t piece = std::min<uint32_t>(remaining, kUsbImagePiece);
        state->bulkIn.push_back({p.firstStatus, 0});
        uint32_t following = piece;
        // The sense data starts at byte 10 of the reply, so byte 12 holds the flags and bytes 13
        // to 16 the big-endian residue. With ILI set the data phase shrinks by it: 4 MiB less 100
        // is 4194204. The clamp keeps the unsigned subtraction from wrapping when the residue
        // exceeds the piece.
        if (p.firstStatus.size() == 28 && (p.firstStatus[12] & kIli)) {
            uint32_t info = (uint32_t(p.firstStatus[13]) << 24) | (uint32_t(p.firstStatus[14]) << 16) |
                            (uint32_t(p.firstStatus[15]) << 8) | p.firstStatus[16];
            following = piece - std::min(info, piece);
        }
        if (p.deviceSends >= 0 && following > 0)
            PushData(*state, static_cast<int>(following), p.deviceSends, p.dataRc);
        // Nothing is queued where the transport reads no second status, as after a residue that
        // covers the whole piece or a device error.
        if (!p.secondStatus.empty())
            state->bulkIn.push_back({p.secondStatus, 0});
        remaining -= piece;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(c.length));
    int received = -1;
    // Data type 0 is the image read, the one split into several READ commands.
    EXPECT_EQ(scanner->Read(Call(), buffer, 0, 0, received), c.result) << c.what;
    EXPECT_EQ(received, c.received) << c.what;
    EXPECT_EQ(rec.deviceLost.load(), c.lost) << c.what;
    auto commands = state->Only('C');
    ASSERT_EQ(commands.size(), c.commandLengths.size()) << c.what;
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].data[0], SCSIOP_READ);
        EXPECT_EQ(Cdb24(commands[i]), c.commandLengths[i]) << c.what << " command " << i;
    }
}

const std::vector<uint8_t> kGood = StatusReply(0);
constexpr int k4M = 4 * kMiB;

// A residue ends the read with result 0 and keeps what arrived. End of medium in the first status,
// with a residue of the whole piece, also gives 0 and keeps the earlier 4 MiB. In the second
// status it returns 2, yet all 8 MiB count as received. A device that vanishes sets the count to
// 0, even for the piece already delivered.
INSTANTIATE_TEST_SUITE_P(
    UsbStiImageReads, UsbStiImage,
    ::testing::Values(
        ImageCase{"10 MiB in three pieces",
                  10 * kMiB,
                  {{kGood, k4M, 0, kGood}, {kGood, k4M, 0, kGood}, {kGood, 2 * kMiB, 0, kGood}},
                  {k4M, k4M, 2 * kMiB},
                  0,
                  10 * kMiB,
                  false},
        ImageCase{"residue 100 on the first piece ends the read",
                  10 * kMiB,
                  {{StatusReply(2, 0, 0, kIli, 100), k4M - 100, 0, kGood}},
                  {k4M},
                  0,
                  k4M - 100,
                  false},
        ImageCase{"residue larger than the piece is clamped",
                  k4M,
                  {{StatusReply(2, 0, 0, kIli, 0x7FFFFFFF), -1, 0, {}}},
                  {k4M},
                  0,
                  0,
                  false},
        ImageCase{"end of medium keeps the earlier pieces",
                  10 * kMiB,
                  {{kGood, k4M, 0, kGood}, {StatusReply(2, 0, 0, kIli | kEom, k4M), -1, 0, {}}},
                  {k4M, k4M},
                  0,
                  k4M,
                  false},
        ImageCase{"end of medium in the second status keeps this piece",
                  10 * kMiB,
                  {{kGood, k4M, 0, kGood}, {kGood, k4M, 0, StatusReply(2, 0, 0, kEom)}},
                  {k4M, k4M},
                  2,
                  2 * k4M,
                  false},
        ImageCase{"device vanishes in the data phase",
                  10 * kMiB,
                  {{kGood, k4M, 0, kGood}, {kGood, 1000, LIBUSB_ERROR_NO_DEVICE, {}}},
                  {k4M, k4M},
                  1167,
                  0,
                  true}), CaseName<ImageCase>);

// --- SEND and the write staging --------------------------------------------------

TEST_F(UsbStiFixture, UsbStiSendGoesInPiecesPaddedTo128) {
    // Each piece is a command of its own with two status replies, one before and one after its
    // data.
    Script({Good(), Good(), Good(), Good()});
    const auto data = Bytes(70000);
    EXPECT_EQ(scanner->Send(Call(), data, 0x83, 5), 0);
    auto commands = state->Only('C');
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].data[0], SCSIOP_SEND);
    EXPECT_EQ(Cdb24(commands[0]), 65536u);
    // 70000 - 65536 = 4464 is the length in the command, while the bulk write is padded with zeros
    // to the next multiple of 128, 35 * 128 = 4480.
    EXPECT_EQ(Cdb24(commands[1]), 4464u);
    EXPECT_EQ(commands[1].data[2], 0x83);
    EXPECT_EQ(commands[1].data[5], 5);
    auto writes = state->Only('W');
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].size, 65536u);
    EXPECT_EQ(writes[1].size, 4480u);
    EXPECT_TRUE(std::equal(data.begin() + 65536, data.end(), writes[1].data.begin()));
    for (size_t i = 4464; i < 4480; ++i)
        EXPECT_EQ(writes[1].data[i], 0);
}

TEST_F(UsbStiFixture, UsbStiSendWithoutDataSendsTwoZeroBytes) {
    Script({Good(), Good()});
    EXPECT_EQ(scanner->Send(Call(), {}, 0x83, 0), 0);
    auto commands = state->Only('C');
    ASSERT_EQ(commands.size(), 1u);
    // An empty SEND still has a data phase: the command names 2 bytes, and padding makes the write
    // 128 zeros.
    EXPECT_EQ(Cdb24(commands[0]), 2u);
    auto writes = state->Only('W');
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].size, 128u);
    EXPECT_EQ(writes[0].data, std::vector<uint8_t>(128, 0));
}

TEST_F(UsbStiFixture, UsbStiSendStopsAtFirstFailingPiece) {
    Script({Good(), Good(), {StatusReply(2, 0x26, 0x00, 0x05), 0}});
    // 200000 bytes would need four pieces. The first status of the second one fails, so two
    // commands but only one data write go out. The result is the SCSI status 2, not the sense key,
    // which is 5 here.
    EXPECT_EQ(scanner->Send(Call(), Bytes(200000), 0x83, 0), 2);
    EXPECT_EQ(state->Only('C').size(), 2u);
    EXPECT_EQ(state->Only('W').size(), 1u);
    EXPECT_EQ(rec.lastAsc.load(), 0x2600);
}

TEST_F(UsbStiFixture, UsbStiWriteTakenInPartIsAFailure) {
    // The fake takes 64 bytes without a libusb error, so the short count alone must cause the
    // failure. No second status is scripted.
    state->bulkOut.push_back({std::vector<uint8_t>(64), 0});
    Script({Good()});
    EXPECT_EQ(scanner->SendDiagnostic(Call(), Bytes(300)), 31);
    EXPECT_EQ(rec.lastAsc.load(), 31);
}

TEST_F(UsbStiFixture, UsbStiWriteBufferBeyondStagingIsRefusedBeforeSending) {
    // Unlike SEND, WRITE BUFFER is not split: 65536 bytes are the most it takes, and one more
    // gives 87 before anything reaches the device.
    EXPECT_EQ(scanner->WriteBuffer(Call(), Bytes(65537), 2, 0, 0), 87);
    EXPECT_EQ(rec.lastAsc.load(), 87);
    EXPECT_TRUE(state->calls.empty());
    Script({Good(), Good()});
    EXPECT_EQ(scanner->WriteBuffer(Call(), Bytes(65536), 2, 0, 0), 0);
    EXPECT_EQ(state->Only('W').at(0).size, 65536u);
}

TEST_F(UsbStiFixture, UsbStiScanGoesOnAfterCheckWithoutSenseKeyOnly) {
    // A check condition with sense key 0 lets the window list go out, and the second status gives
    // the result. Sense key 2 below stops the command before its data.
    Script({{StatusReply(2, 0, 0, 0x00), 0}, Good()});
    const uint8_t list[1] = {0};
    EXPECT_EQ(scanner->Scan(Call(), list), 0);
    EXPECT_EQ(state->Only('W').size(), 1u);
    state->calls.clear();
    Script({{StatusReply(2, 0x3A, 0, 0x02), 0}});
    EXPECT_EQ(scanner->Scan(Call(), list), 2);
    EXPECT_TRUE(state->Only('W').empty());
}

TEST_F(UsbStiFixture, UsbStiReceiveDiagnosticReadsDataAfterCheckCondition) {
    // Sense key 4 in the first status does not keep the data from being read; the result comes
    // from the second status, as for READ of type 0x92.
    Script({{StatusReply(2, 0x40, 0x80, 0x04), 0}, {Bytes(16), 0}, Good()});
    std::vector<uint8_t> buffer(16);
    EXPECT_EQ(scanner->ReceiveDiagnostic(Call(), buffer), 0);
    EXPECT_EQ(buffer, Bytes(16));
}

TEST_F(UsbStiFixture, UsbStiInquiryLengthIsItsLowEightBits) {
    Script({Good(), {Bytes(44), 0}, Good()});
    std::vector<uint8_t> buffer(300);
    EXPECT_EQ(scanner->Inquiry(Call(), buffer), 0);
    auto c = state->Only('C');
    ASSERT_EQ(c.size(), 1u);
    // 300 is 256 + 44, so the length byte holds 44 and the data phase is a single tail read.
    EXPECT_EQ(c[0].data[4], 44);
    EXPECT_EQ(state->Only('R')[1].size, 514u);
}

TEST_F(UsbStiFixture, UsbStiSecondStatusResultIsReturned) {
    // The first status is good and the data arrives in full, yet the failure in the second status
    // becomes the result.
    Script({Good(), {Bytes(36), 0}, {StatusReply(2, 0x44, 0x00, 0x04), 0}});
    std::vector<uint8_t> buffer(36);
    EXPECT_EQ(scanner->Inquiry(Call(), buffer), 2);
    EXPECT_EQ(rec.lastAsc.load(), 0x4400);
}

TEST_F(UsbStiFixture, UsbStiSetWindowResetsExpectedBytesPerLine) {
    scanner->SetExpectedBytesPerLine(777);
    Script({Good(), Good()});
    EXPECT_EQ(scanner->SetWindow(Call(), Bytes(72)), 0);
    // -1 replaces the 777 set above, so a value meant for the old window does not outlive SET
    // WINDOW.
    EXPECT_EQ(scanner->ExpectedBytesPerLine(), -1);
    EXPECT_EQ(state->Only('W').at(0).size, 128u);
}

TEST_F(UsbStiFixture, UsbStiReadImageDataIsNotSupported) {
    uint8_t b[4];
    int n = 0;
    EXPECT_EQ(scanner->ReadImageData(Call(), b, 4, &n, 0, 0), kHresultNotImplemented);
    EXPECT_EQ(scanner->UseSafeUsbTransfer(Call(), true), 0);
}

// --- opening --------------------------------------------------------------------

TEST_F(UsbStiFixture, UsbStiOpenRules) {
    // Re-open of an open device: nothing opened again.
    opener->opened.clear();
    EXPECT_EQ(scanner->OpenDevice(Call(), *lock), 0);
    EXPECT_TRUE(opener->opened.empty());

    // Not attached.
    ScannerRecord other;
    other.type = kRecordUsbSti;
    std::strcpy(other.name, "usb:9-9");
    EXPECT_EQ(scanner->OpenDevice(TransportCall{2, other}, *lock), kScanInternalError);

    // The device file cannot be opened.
    std::strcpy(other.name, "usb:1-2");
    opener->failWith = LIBUSB_ERROR_ACCESS;
    // The result is 8 whatever the mapping says (access denied alone would be 5), and the record
    // is marked lost without a handle.
    EXPECT_EQ(scanner->OpenDevice(TransportCall{2, other}, *lock), 8);
    EXPECT_TRUE(other.deviceLost.load());
    EXPECT_FALSE(other.HasDeviceHandle());

    // Another vendor's device.
    opener->failWith = 0;
    // Clears the mark left by the failed open, so this case starts from a fresh state.
    other.deviceLost = false;
    // Changes the low byte of the vendor id, 0x1234 to 0x1299.
    state->descriptor[8] = 0x99;
    EXPECT_EQ(scanner->OpenDevice(TransportCall{3, other}, *lock), -113);
    EXPECT_EQ(other.vendorStatus.load(), kVendorForeign);
}

TEST_F(UsbStiFixture, UsbStiOpenReadsDescriptorAndKeepsHandle) {
    // Needed because opening a device that is already open does nothing, so no descriptor would be
    // read.
    scanner->CloseDevice(Call());
    EXPECT_FALSE(rec.HasDeviceHandle());
    EXPECT_EQ(scanner->OpenDevice(Call(), *lock), 0);
    EXPECT_EQ(rec.deviceHandle.load(), 4242);
    EXPECT_EQ(opener->opened.back(), path);
    EXPECT_EQ(state->Only('D').size(), 1u);
    // A descriptor that does not come does not stop the open.
    scanner->CloseDevice(Call());
    // Without a descriptor there is no vendor id to compare, and the open succeeds; only an id
    // that was read and differs is refused.
    state->descriptorRc = LIBUSB_ERROR_PIPE;
    EXPECT_EQ(scanner->OpenDevice(Call(), *lock), 0);
}

}  // namespace
}  // namespace qln::lowlevel
