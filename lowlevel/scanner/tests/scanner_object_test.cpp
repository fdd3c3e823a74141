// The scanner object's small operations and the status-reply path of a command.
#include <gtest/gtest.h>

#include <cstring>

#include "scanner/scanner_results.h"
#include "scanner_test_support.h"
#include "transport/scsi_commands.h"

namespace qln::lowlevel::testing {
namespace {

// The class exists to be instantiated, so the values its overrides return are placeholders that no
// test reads. Each one is marked override, which turns a changed signature in the interface into a
// compile error here, and a new pure virtual function needs a stub before MinimalScanner can be
// created again.
class MinimalScanner final : public QlnLowLevelScannerInterface {
    // Only what the interface leaves abstract; the three defaults stay.
public:
    int scanOpenLib() override { return 0; }
    int scanCloseLib() override { return 0; }
    int scanRescanScsiBus() override { return 0; }
    int scanOpenScanner(int) override { return 0; }
    int scanCloseScanner(int) override { return 0; }
    int scanGetLastAsc(int) override { return 0; }
    int scanSetLastAsc(int, int) override { return 0; }
    int scanGetNextScanner(int*, int*, int) override { return 0; }
    int scanGetScannerInfo(int, int*, int*, int*) override { return 0; }
    int scanGetScannerId(int, int*) override { return 0; }
    int scanSetScsiParameters() override { return 0; }
    int scanGetScsiParameters() override { return 0; }
    int scanInit(int*) override { return 1; }
    int scanGetNextId(int) override { return -1; }
    int scanGetScsiInfo(int, int*, int*) override { return 0; }
    int scanTestUnitReady(int) override { return 0; }
    int scanInquiry(int, uint8_t*, int) override { return 0; }
    int scanInquiryPage(int, uint8_t*, int, int) override { return 0; }
    int scanScan(int, uint8_t*, int) override { return 0; }
    int scanGetBufferStatus(int, uint8_t*, int) override { return 0; }
    int scanUseLargeBuffers(int) override { return 1; }
    int scanRead(int, uint8_t*, int, int, int, int*) override { return 0; }
    int scanReadImageData(int, uint8_t*, int, int*, int, int) override { return 0; }
    int scanSend(int, uint8_t*, int, int, int) override { return 0; }
    int scanSetWindow(int, uint8_t*, int) override { return 0; }
    int scanSetTiledThr(int, uint8_t*, int) override { return 0; }
    int scanGetError(uint16_t*) override { return 1; }
    int scanObjectPosition(int, int, int) override { return 0; }
    int scanWriteBuffer(int, uint8_t*, int, int, int, int) override { return 0; }
    int scanReadBuffer(int, uint8_t*, int, int, int, int) override { return 0; }
    int scanReceiveDiagnostic(int, uint8_t*, int) override { return 0; }
    int scanSendDiagnostic(int, uint8_t*, int) override { return 0; }
    int scanClose() override { return 0; }
    int scanReleaseUnit(int) override { return 0; }
    int scanReserveUnit(int) override { return 0; }
    int scanGetLineLength(uint8_t*, int, int*, int) override { return 0; }
    int scanGetHardwareType(int) override { return 0; }
    int SetExpectedBytesPerLine(int, int) override { return 0; }
    bool GetPcIpAndMask(int, uint32_t*, uint32_t*) override { return false; }
    void SetGigabitProperties(unsigned, uint8_t) override {}
    void scanToRawFile(int, int) override {}
    void scanFromRawFile(int, int) override {}
    bool HasNoOfSTIscannersChanged() override { return false; }
    void SetVedEruruReservationKey(unsigned, const uint8_t*) override {}
    bool IsReservedByKey(int) override { return true; }
    int scanSpeedTest(int) override { return 0; }
    bool IsScannerUsb3Connected(int) override { return false; }
    bool IsAutoConfigured(int) override { return false; }
};

TEST(ScannerInterface, DefaultsOfTheInterface) {
    MinimalScanner s;
    char buf[8];
    // The functions return int, and this code has its top bit set, so it arrives as a negative
    // number. The cast brings it back to the unsigned form of the literal.
    EXPECT_EQ(static_cast<uint32_t>(s.scanGetHostIp(1, buf, sizeof buf)), 0x80004005u);
    EXPECT_EQ(static_cast<uint32_t>(s.scanGetHostName(1, buf, sizeof buf)), 0x80004005u);
    EXPECT_EQ(s.scanUseSafeUSBTransfer(1, 1), 0);
}

// Builds a status reply: nine marker bytes at offset 0, the status at 9 and the two sense bytes at
// 22 and 23, with zeros elsewhere. magic must have at least nine readable characters, because
// memcpy copies nine bytes whatever the string's length.
std::vector<uint8_t> Reply(uint8_t status, uint8_t asc, uint8_t ascq, size_t length = 28,
                           const char* magic = "SCSISENSE") {
    std::vector<uint8_t> r(28, 0);
    std::memcpy(r.data(), magic, 9);
    r[9] = status;
    r[22] = asc;
    r[23] = ascq;
    // Resizing comes last so that the writes above stay inside the full 28 bytes. A length of 27
    // cuts off one trailing byte and leaves marker, status and sense intact, so length is the one
    // thing wrong with that reply.
    r.resize(length);
    return r;
}

TEST(ScannerObject, StatusReplyDecidesTheResultAndTheLastAsc) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordUsbService}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    // The last ASC joins the two sense bytes, the first one high: 0x3A and 0x00 give 0x3A00. A
    // malformed reply yields 0x2C00 both as the command's result and as the last ASC, whatever
    // status it carries.
    const struct {
        std::vector<uint8_t> reply;
        int result, lastAsc;
    } cases[] = {
        {Reply(0, 0, 0), 0, 0},
        {Reply(2, 0x3A, 0x00), 2, 0x3A00},
        {Reply(0x18, 0, 0), 34, 0},
        {Reply(0, 0, 0, 27), 0x2C00, 0x2C00},             // shorter than 28 bytes
        {Reply(0, 0, 0, 28, "SCSISENSX"), 0x2C00, 0x2C00},  // without "SCSISENSE"
        {{}, 0, 0},
    };
    // All rows run on the same open scanner, so the order matters: the 0x18 row expects 0 right
    // after 0x3A00, and the last row expects 0 after 0x2C00. A sense value left over from the
    // previous command would fail there.
    for (const auto& c : cases) {
        Step s{.op = "Inquiry"};
        // An empty vector stands for a command without any status reply. The step then carries a
        // plain result of 0 and its reply member stays untouched.
        if (!c.reply.empty())
            s.reply = c.reply;
        else
            s.result = 0;
        rig.service->Push(s);
        uint8_t inq[36];
        EXPECT_EQ(rig.scanner->scanInquiry(1, inq, sizeof inq), c.result) << "reply of " << c.reply.size();
        EXPECT_EQ(rig.scanner->scanGetLastAsc(1), c.lastAsc);
    }
}

TEST(ScannerObject, ReserveUnitOfUsbScannerReturnsTheSense) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordUsbSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    // The transport reports result 2 with the sense beside it. Unlike scanInquiry above, which
    // returns 2 and leaves the sense to scanGetLastAsc, scanReserveUnit hands back the sense
    // itself.
    rig.usb->Push({.op = "ReserveUnit", .result = 2, .lastAsc = 0x0C00});
    EXPECT_EQ(rig.scanner->scanReserveUnit(1), 0x0C00);
}

TEST(ScannerObject, ReadDeliversDataAndCount) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordScsiSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    rig.scsi->Push({.op = "Read", .data = {9, 8, 7}});
    uint8_t buf[8] = {};
    // Starting at -1 proves that the call writes the count. It must become 3, the bytes delivered,
    // and not 8, the bytes asked for.
    int received = -1;
    EXPECT_EQ(rig.scanner->scanRead(1, buf, sizeof buf, 0, 0, &received), 0);
    EXPECT_EQ(received, 3);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(buf[2], 7);
    // A negative length is refused as a parameter error. No further step is scripted for this
    // call.
    EXPECT_EQ(rig.scanner->scanRead(1, buf, -1, 0, 0, &received), kScanParameterError);
}

TEST(ScannerObject, LineLength) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordScsiSti}});
    // The array has three bytes, but the calls below pass counts of 2 and 1, so the count and not
    // the array size sets how much of the list is considered.
    uint8_t list[] = {0x81, 0x02, 0x00};
    int len = -1;
    rig.scanner->scanGetLineLength(list, 2, &len, 0);
    EXPECT_EQ(len, 3);
    // Resetting to -1 shows that a one-byte list makes the call write 0 instead of leaving the
    // variable alone.
    len = -1;
    rig.scanner->scanGetLineLength(list, 1, &len, 0);
    EXPECT_EQ(len, 0);
    // With a non-zero last argument, len is both input and output: the call fits it to the total
    // given as second argument. 1050 / 100 is 10 lines with 50 left over, exactly half a line,
    // which adds no line, so the result is 1050 / 10 = 105.
    len = 100;
    rig.scanner->scanGetLineLength(nullptr, 1050, &len, 1);
    EXPECT_EQ(len, 105) << "10 lines with a remainder under half a line";
    // Here 60 bytes are left over, more than half of 100, so the line count goes up to 11 and 1060
    // / 11 is cut down to 96.
    len = 100;
    rig.scanner->scanGetLineLength(nullptr, 1060, &len, 5);
    EXPECT_EQ(len, 96) << "11 lines when the remainder is above half a line";
    // The line length is the divisor for the line count, so 0 needs its own way out.
    len = 0;
    rig.scanner->scanGetLineLength(nullptr, 1060, &len, 1);
    EXPECT_EQ(len, 0) << "a line length of 0 stays";
    // 40 bytes round to 0 lines, and dividing the total by that count is impossible, so the old
    // length has to stay.
    len = 100;
    rig.scanner->scanGetLineLength(nullptr, 40, &len, 1);
    EXPECT_EQ(len, 100) << "less than half a line: unchanged";
}

// The USB 3 question goes to the USB scanner service's transport, and only for
// a scanner that the service serves.
TEST(ScannerObject, Usb3ConnectionComesFromTheServiceTransport) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordUsbService}, {2, kRecordUsbSti}});
    // Table() gives access to the scanner's own records, so the assignments below change what the
    // scanner sees.
    auto& t = rig.scanner->Table();
    t[1].type = kRecordUsbService;
    t[2].type = kRecordUsbSti;
    // Entry 99 gets the matching type on purpose: the expected false for index 99 must then come
    // from the index and not from the record type.
    t[99].type = kRecordUsbService;
    // The other USB transport also claims USB 3. If the question for scanner 2 were passed to it,
    // the answer would be true and the case would fail.
    rig.usb->usb3 = true;
    struct Case {
        bool serviceUsb3;
        int index;
        bool expected;
    };
    const Case cases[] = {{true, 1, true}, {false, 1, false}, {true, 2, false}, {true, 99, false}, {true, -1, false}};
    for (const Case& c : cases) {
        rig.service->usb3 = c.serviceUsb3;
        EXPECT_EQ(rig.scanner->IsScannerUsb3Connected(c.index), c.expected) << c.index << " " << c.serviceUsb3;
    }
}

TEST(ScannerObject, SmallAnswersFromTheRecords) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordScsiSti}, {2, kRecordUsbSti}, {3, kRecordNetwork}});
    auto& t = rig.scanner->Table();
    // The record is filled in so that its contents would give a yes. Both answers are still false,
    // so index 99 is turned away although the table has an entry there.
    t[99].autoFound = true;
    t[99].type = kRecordUsbService;
    EXPECT_FALSE(rig.scanner->IsAutoConfigured(99));
    EXPECT_FALSE(rig.scanner->IsScannerUsb3Connected(99));
    t[2].autoFound = true;
    EXPECT_TRUE(rig.scanner->IsAutoConfigured(2));

    // Index 12 is not among the listed scanners 1 to 3; its properties are dropped and read back
    // as 0, while those of scanner 3 are kept.
    rig.scanner->SetGigabitProperties(12, 0x04);
    EXPECT_EQ(rig.scanner->GigabitProperties(12), 0);
    rig.scanner->SetGigabitProperties(3, 0x24);
    EXPECT_EQ(rig.scanner->GigabitProperties(3), 0x24);
    EXPECT_TRUE(rig.scanner->IsReservedByKey(12));

    EXPECT_EQ(rig.scanner->scanGetHardwareType(3), kRecordNetwork);
    std::strcpy(t[3].name, "scanner-7");
    std::strcpy(t[3].address, "10.1.2.3");
    char buf[32];
    EXPECT_EQ(rig.scanner->scanGetHostName(3, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "scanner-7");
    // The name needs ten bytes with its terminator, so a buffer of five gives result 2.
    EXPECT_EQ(rig.scanner->scanGetHostName(3, buf, 5), 2);
    EXPECT_EQ(rig.scanner->scanGetHostIp(3, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "10.1.2.3");
    // Scanner 1 is a SCSI record without an address, which gives 1, a different code from the
    // short buffer's 2.
    EXPECT_EQ(rig.scanner->scanGetHostIp(1, buf, sizeof buf), 1);

    // No scanner has been opened yet. The start value of 1 shows that scanGetError writes a sense
    // of 0 in that state.
    uint16_t sense = 1;
    EXPECT_EQ(rig.scanner->scanGetError(&sense), 1);
    EXPECT_EQ(sense, 0);
    ASSERT_EQ(rig.scanner->scanOpenScanner(2), 0);
    // The sense is put straight into the record without running a command, so scanGetError must
    // take it from there.
    t[2].lastAsc = 0x3B09;
    EXPECT_EQ(rig.scanner->scanGetError(&sense), 2);
    EXPECT_EQ(sense, 0x3B09);

    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    EXPECT_EQ(rig.scanner->scanSpeedTest(1), 0) << "a SCSI scanner measures nothing";
    EXPECT_EQ(rig.scanner->scanOpenLib(), 0);
}

TEST(ScannerObject, ListWalkAndCloseAll) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordScsiSti}, {2, kRecordUsbSti}});
    int index = 0, open = -1;
    // A last argument of 1 starts the walk at the beginning, and 0 continues after the scanner in
    // index, so index has to be carried unchanged from call to call.
    ASSERT_EQ(rig.scanner->scanGetNextScanner(&index, &open, 1), 0);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(rig.scanner->scanGetNextScanner(&index, &open, 0), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(rig.scanner->scanGetNextScanner(&index, &open, 0), kScanNoScanner);

    // Scanner 2 is opened twice to bring its count to 2. One scanClose must still close it and
    // reset the count to 0, where scanCloseScanner would take off a single open.
    ASSERT_EQ(rig.scanner->scanOpenScanner(2), 0);
    ASSERT_EQ(rig.scanner->scanOpenScanner(2), 0);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    EXPECT_EQ(rig.scanner->scanClose(), 0);
    EXPECT_FALSE(rig.scanner->Table()[1].openFlag.load());
    EXPECT_FALSE(rig.scanner->Table()[2].openFlag.load());
    EXPECT_EQ(rig.scanner->Table()[2].openCount.load(), 0);
}

TEST(ScannerObject, EmptyListGivesNoScannerAtStart) {
    plat::testing::TempRoot root;
    ScannerRig rig({});
    EXPECT_EQ(rig.scanner->scanOpenLib(), kScanNoScanner);
}

TEST(ScannerObject, NullTransportAnswersNotSupported) {
    plat::testing::TempRoot root;
    BasicSTIScannerConfig cfg;
    cfg.listSource = std::make_unique<TestListSource>(std::vector<std::pair<int, int>>{{1, kRecordScsiSti}});
    // The configuration holds a plain pointer to the slot, and the slot one to owner. Both are
    // declared before the scanner so that they are destroyed after it.
    uint32_t owner = 0;
    CMemoryOwnerSlot slot(&owner);
    cfg.ownerSlot = &slot;
    BasicSTIScanner scanner(std::move(cfg));
    // As a still-image device that cannot be created: the code's low 16 bits.
    EXPECT_EQ(scanner.scanOpenScanner(1), kHresultNotImplemented & 0xFFFF);
    EXPECT_TRUE(scanner.Table()[1].deviceLost.load());
    EXPECT_FALSE(scanner.Table()[1].openFlag.load());
}

}  // namespace
}  // namespace qln::lowlevel::testing
