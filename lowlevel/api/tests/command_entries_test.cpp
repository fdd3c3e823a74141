// The command entries over scripted transports: the frame's results, bad
// input, the diagnostic records' order and the buffer transfer failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api_test_support.h"
#include "platform/power.h"

namespace qln::lowlevel::apitest {
namespace {

// Runs the scan entries against a scripted USB transport and compares their return codes, copied
// bytes, trace lines and transfer counts with fixed expectations. The fixture opens the library
// and then the scanner on handle 100, and closes them in the reverse order. A test pushes its
// transport replies first and then calls the entry that consumes them, so the order of pushes must
// match the order of transfers. Two builders make diagnostic replies byte by byte, and a
// pipe-backed bus lets the reservation test see whether a sleep inhibitor is still held.
std::vector<uint8_t> DiagnosticRecord(uint16_t code, uint8_t tag) {
    std::vector<uint8_t> r(64, tag);
    r[0] = static_cast<uint8_t>(code >> 8);
    r[1] = static_cast<uint8_t>(code);
    return r;
}

// Builds a reply as a four-byte header followed by 64-byte records. Status and length are both
// stored high byte first, and the length leaves out the header: four records give 256, stored as
// 01 00, in a list of 260 bytes.
std::vector<uint8_t> DiagnosticList(const std::vector<std::vector<uint8_t>>& records, uint16_t status = 0) {
    const size_t length = records.size() * 64;
    std::vector<uint8_t> list = {static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status),
                                 static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    for (const auto& r : records)
        list.insert(list.end(), r.begin(), r.end());
    return list;
}

class ApiCommands : public ::testing::Test {
protected:
    ApiRig rig{{{"SCANNER-A", 1, kRecordUsbSti}}, "[LOG]\nTRACELEVEL=3\n"};
    void SetUp() override {
        ASSERT_EQ(scanOpenLib(), 0);
        // The replies must be queued before the open, because scanOpenScanner already talks to the
        // scripted transport.
        ScriptPreparation(*rig.usb(), 1, 255);
        ASSERT_EQ(scanOpenScanner(100), 0);
    }
    void TearDown() override {
        // The scanner is closed while the library is still open, the reverse of SetUp.
        scanCloseScanner(100);
        scanCloseLib();
    }
};

// Two diagnostic codes that no error table knows.
std::vector<uint16_t> UnknownDiagnosticCodes() {
    std::vector<uint16_t> codes;
    // A result of 0 marks a code as unknown. The search stops at two hits or at code 3999, so it
    // can return fewer than two; the caller asserts the size before indexing.
    for (uint16_t c = 1; c < 4000 && codes.size() < 2; ++c)
        if (scanDiagnosticsErrorCode2QlnResult(c) == 0)
            codes.push_back(c);
    return codes;
}

TEST(ApiCommandsClosed, WithoutTheLibraryEachEntryGivesItsClosedResult) {
    ApiRig rig;
    uint8_t buffer[16] = {};
    // The 7 is a marker value: scanGetError gets its address, and the check at the end shows that
    // the refused call did not write through it.
    unsigned short sense = 7;
    int value = 0;
    const unsigned char line[] = {0x81, 0x02, 0x00};
    // The entries run while this table is being initialised, in row order, and the loop below only
    // compares stored results. The closed result differs by entry: most give -115, the page and
    // buffer entries -117, release 34, the speed test -1, and a few 0.
    const struct {
        const char* entry;
        int result;
        int expected;
    } cases[] = {
        {"scanTestUnitReady", scanTestUnitReady(1), -115},
        {"scanInquiry", scanInquiry(1, buffer, 16), -115},
        {"scanInquiryPage", scanInquiryPage(1, buffer, 16, 0xC0), -117},
        {"scanReadBuffer", scanReadBuffer(1, buffer, 2, 0x41, 0, 16), -117},
        {"scanWriteBuffer", scanWriteBuffer(1, buffer, 2, 0x41, 0, 16), -117},
        {"scanReceiveDiagnostic", scanReceiveDiagnostic(1, buffer, 16), -115},
        {"scanReleaseUnit", scanReleaseUnit(1), 34},
        {"scanSpeedTest", scanSpeedTest(1), -1},
        {"scanGetLastAsc", scanGetLastAsc(1), -115},
        {"scanGetHardwareType", static_cast<int>(scanGetHardwareType(1)), 0},
        {"scanGetError", scanGetError(&sense), -115},
        {"scanGetLineLength", scanGetLineLength(line, 2, &value, 0), -115},
        {"scanUseSafeUSBTransfer", scanUseSafeUSBTransfer(1, 1), -115},
        {"scanGetScsiParameters", scanGetScsiParameters(), 0},
        {"scanSetScsiParameters", scanSetScsiParameters(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.entry;
    EXPECT_EQ(sense, 7) << "untouched without a library";
}

TEST_F(ApiCommands, BadHandlesAndBuffersAreRefusedBeforeAnythingIsSent) {
    const char* ops[] = {"TestUnitReady", "Inquiry", "InquiryPage", "GetBufferStatus", "SetTiledThr",
                         "SendDiagnostic", "ReceiveDiagnostic", "ReadBuffer", "WriteBuffer", "ReserveUnit", "Read"};
    // The counts are taken after SetUp, whose own transfers must not be counted, and before the
    // table below, whose initialisers make the calls.
    std::vector<int> before;
    for (const char* op : ops)
        before.push_back(rig.usb()->CallCount(op));
    uint8_t buffer[64] = {};
    int value = 0;
    // Handle 100 is the open scanner, so its rows fail on the buffer or length alone. Handles 150
    // and 1 and the negative ones fail on the handle. The refusal code is not uniform: open and
    // close give -153 for a negative handle, where most other entries give -100.
    const struct {
        const char* entry;
        int result;
        int expected;
    } cases[] = {
        {"negative handle", scanTestUnitReady(-1), -100},
        {"unregistered handle", scanTestUnitReady(150), -100},
        {"open, negative handle", scanOpenScanner(-5), -153},
        {"close, negative handle", scanCloseScanner(-5), -153},
        {"inquiry, null buffer", scanInquiry(100, nullptr, 36), -100},
        {"inquiry, negative length", scanInquiry(100, buffer, -1), -100},
        {"page, null buffer", scanInquiryPage(100, nullptr, 255, 0xC0), -100},
        {"buffer status, null buffer", scanGetBufferStatus(100, nullptr, 12), -100},
        {"tiled threshold, negative length", scanSetTiledThr(100, buffer, -4), -100},
        {"send diagnostic, negative length", scanSendDiagnostic(100, buffer, -1), -100},
        {"send diagnostic, null parameters", scanSendDiagnostic(100, nullptr, 4), -100},
        {"receive diagnostic, negative length", scanReceiveDiagnostic(100, buffer, -1), -100},
        {"receive diagnostic, null buffer", scanReceiveDiagnostic(100, nullptr, 64), -100},
        {"read buffer, null buffer", scanReadBuffer(100, nullptr, 2, 0x41, 0, 8), -100},
        {"read buffer, negative length", scanReadBuffer(100, buffer, 2, 0x41, 0, -8), -100},
        {"write buffer, null buffer", scanWriteBuffer2(100, nullptr, 2, 0x41, 0, 8, 0), -100},
        {"reserve, local number", scanReserveUnit(1), -100},
        {"reserve, unregistered handle", scanReserveUnit(150), -100},
        {"release, negative handle", scanReleaseUnit(-1), -100},
        {"speed test, local number", scanSpeedTest(1), -1},
        {"last sense, unregistered", scanGetLastAsc(150), -100},
        {"hardware type, unregistered", static_cast<int>(scanGetHardwareType(150)), 0},
        {"test dump, unregistered", scanTestDump(150), -100},
        {"line length, no output", scanGetLineLength(nullptr, 2, nullptr, 0), 0},
        {"calibrated, unregistered", scanIsCalibrated(150, 0) ? 1 : 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.entry;
    (void)value;
    // A right result code is not enough: an entry that sent its command first and refused
    // afterwards would raise one of these counts.
    for (size_t i = 0; i < std::size(ops); ++i)
        EXPECT_EQ(rig.usb()->CallCount(ops[i]), before[i]) << ops[i];
}

TEST_F(ApiCommands, DiagnosticRecordsComeMostImportantFirstAndOnlyWhatWasRead) {
#if !QLN_API_WITH_ERRORS
    GTEST_SKIP() << "the error texts are not part of this library";
#else
    // Codes the error tables know (35, 84) weigh more than codes they do not.
    ASSERT_NE(scanDiagnosticsErrorCode2QlnResult(35), 0u);
    ASSERT_NE(scanDiagnosticsErrorCode2QlnResult(84), 0u);
    const std::vector<uint16_t> unknown = UnknownDiagnosticCodes();
    // The records below index both entries, so the test stops here if the search found fewer than
    // two.
    ASSERT_EQ(unknown.size(), 2u);
    // Known and unknown codes alternate, so handing the list through in device order would fail.
    // The fill bytes tell the groups apart: 0xA1 and 0xA2 for unknown codes, 0xB1 and 0xB2 for
    // known ones.
    const auto list = DiagnosticList({DiagnosticRecord(unknown[0], 0xA1), DiagnosticRecord(35, 0xB1),
                                      DiagnosticRecord(unknown[1], 0xA2), DiagnosticRecord(84, 0xB2)});
    // One call of the entry takes two transfers, first the four header bytes and then the whole
    // list. Each call uses up its replies, so the script is pushed again before the second call.
    auto script = [&] {
        rig.usb()->Push({.op = "ReceiveDiagnostic", .data = {list.begin(), list.begin() + 4}});
        rig.usb()->Push({.op = "ReceiveDiagnostic", .data = list});
    };

    script();
    // Room for the 260 bytes of the list plus 32 guard bytes holding 0xEE.
    std::vector<uint8_t> out(4 + 4 * 64 + 32, 0xEE);
    ASSERT_EQ(scanReceiveDiagnostic(100, out.data(), static_cast<int>(out.size())), 0);
    EXPECT_TRUE(std::equal(list.begin(), list.begin() + 4, out.begin())) << "header unchanged";
    const uint16_t expected[] = {35, 84, unknown[0], unknown[1]};
    for (int i = 0; i < 4; ++i) {
        const uint8_t* r = out.data() + 4 + i * 64;
        EXPECT_EQ((r[0] << 8) | r[1], expected[i]) << "record " << i;
    }
    // Offset 67 is the last byte of the first sorted record. Finding the fill byte of code 35
    // there shows that the payload moved along with its code.
    EXPECT_EQ(out[4 + 63], 0xB1) << "records move whole";
    for (size_t i = 4 + 4 * 64; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE) << "only what was read is copied";

    // A buffer smaller than the list gets its first bytes of the sorted list.
    script();
    // These 78 bytes hold the header, one full record and ten bytes of the next. Code 84 is the
    // fourth record sent, at offset 196, yet it must appear at offset 68, so the sorting has to
    // cover the full list before it is cut to the caller's size.
    std::vector<uint8_t> small(4 + 64 + 10, 0);
    ASSERT_EQ(scanReceiveDiagnostic(100, small.data(), static_cast<int>(small.size())), 0);
    EXPECT_EQ((small[4] << 8) | small[5], 35);
    EXPECT_EQ((small[68] << 8) | small[69], 84);
#endif
}

TEST_F(ApiCommands, DiagnosticHeaderOnlyAndTestModeDataArePassedThrough) {
    // Length 4: the header alone, one transfer.
    const int before = rig.usb()->CallCount("ReceiveDiagnostic");
    // The header announces 64 more bytes, but the caller's buffer has no room beyond the header,
    // so no second transfer may follow.
    rig.usb()->Push({.op = "ReceiveDiagnostic", .data = {0, 0, 0, 64}});
    uint8_t header[4] = {};
    ASSERT_EQ(scanReceiveDiagnostic(100, header, 4), 0);
    EXPECT_EQ(header[3], 64);
    EXPECT_EQ(rig.usb()->CallCount("ReceiveDiagnostic"), before + 1);

    // A header that is no error list: the caller's buffer is filled directly.
    const std::vector<uint8_t> testMode = {0, 1, 0, 3, 9, 8, 7};
    rig.usb()->Push({.op = "ReceiveDiagnostic", .data = {testMode.begin(), testMode.begin() + 4}});
    rig.usb()->Push({.op = "ReceiveDiagnostic", .data = testMode});
    uint8_t out[7] = {};
    ASSERT_EQ(scanReceiveDiagnostic(100, out, 7), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 7), testMode);
    EXPECT_TRUE(HasLine(rig.Trace(), "scanReceiveDiagnostic() returned all data only since we may be in test mode  : 0"));

    // A failed header read ends the entry with its result.
    rig.usb()->Push({.op = "ReceiveDiagnostic", .result = -115});
    // Only one reply is queued, since the entry must return -115 without trying the second
    // transfer.
    EXPECT_EQ(scanReceiveDiagnostic(100, out, 7), -115);
}

TEST_F(ApiCommands, ABufferTransferThatFailsWithTheGeneralFailureLeavesItAsTheLastSense) {
    rig.usb()->Push({.op = "ReadBuffer", .result = 31});
    uint8_t data[8] = {};
    EXPECT_EQ(scanReadBuffer(100, data, 2, 0x41, 0, 8), 31);
    // The last sense is the failure code in HRESULT form: 31 is 0x1F, placed in the low word of
    // 0x80070000. The cast is needed because the entry returns a signed int, in which this value
    // is negative.
    EXPECT_EQ(scanGetLastAsc(100), static_cast<int>(0x8007001Fu));
    rig.usb()->Push({.op = "WriteBuffer", .result = 31});
    EXPECT_EQ(scanWriteBuffer(100, data, 2, 0x41, 0, 8), 31);
    EXPECT_EQ(scanGetLastAsc(100), static_cast<int>(0x8007001Fu));
}

// A login manager that hands out one end of a pipe per inhibitor: the other end
// shows whether the library still holds it.
class PipeInhibitorBus final : public plat::power::ISleepInhibitorBus {
public:
    // Closes the read ends only. Each write end belongs to whoever called Inhibit.
    ~PipeInhibitorBus() override {
        for (int fd : readEnds)
            ::close(fd);
    }
    int Inhibit(const std::string& what, const std::string&, const std::string&, const std::string& mode,
                std::string& error) override {
        // Recorded before the absent check, so a refused request is counted as well.
        requests.push_back(what + "/" + mode);
        if (absent) {
            error = "no login manager: not running";
            return -1;
        }
        int p[2];
        // Close-on-exec keeps a write end from surviving in an exec'd child process, where it
        // would make a released inhibitor still look held. The read end is made non-blocking next,
        // or Held would hang while the writer is open.
        if (::pipe2(p, O_CLOEXEC) != 0)
            return -1;
        ::fcntl(p[0], F_SETFL, O_NONBLOCK);
        readEnds.push_back(p[0]);
        return p[1];
    }
    // Nothing is ever written to the pipe, so read gives -1 while a write end is open and 0, end
    // of file, once the last one is closed. The index counts pipes handed out, not requests.
    bool Held(size_t i) const {
        char c;
        return ::read(readEnds[i], &c, 1) < 0;  // EAGAIN while the writer keeps it
    }
    std::vector<std::string> requests;
    std::vector<int> readEnds;
    // When set, Inhibit hands out no descriptor and reports the reason through its error text.
    bool absent = false;
};

TEST_F(ApiCommands, AReservedUnitOrLibraryKeepsTheComputerAwakeUntilItsRelease) {
    PipeInhibitorBus bus;
    api::SetSleepInhibitorBus(&bus);
    ASSERT_EQ(scanReserveUnit(100), 0);
    ASSERT_EQ(bus.requests, std::vector<std::string>{"sleep/block"});
    EXPECT_TRUE(bus.Held(0));
    // Reserving again succeeds without a second request. Reservations do not nest either: the
    // single release below ends both.
    ASSERT_EQ(scanReserveUnit(100), 0);
    EXPECT_EQ(bus.requests.size(), 1u) << "one inhibitor while reserved";
    ASSERT_EQ(scanReleaseUnit(100), 0);
    EXPECT_FALSE(bus.Held(0));
    EXPECT_FALSE(api::SystemKeptAwake());

    // A refused reservation takes nothing.
    ASSERT_EQ(scanReleaseUnit(100), 34);
    // With nothing reserved any more, the release gives 34, and the request count stays at one.
    EXPECT_EQ(bus.requests.size(), 1u);

    // Reserving the library makes a request of its own, the second one, so its pipe has index 1.
    ASSERT_TRUE(scanReserveLib());
    ASSERT_EQ(bus.requests.size(), 2u);
    EXPECT_TRUE(bus.Held(1));
    ASSERT_TRUE(scanReleaseLib());
    EXPECT_FALSE(bus.Held(1));

    // Without a login manager the reservation still works; the trace says why.
    bus.absent = true;
    // The entry still returns 0 although Inhibit gave -1; the bus's error text ends up after the
    // colon in the trace line checked below.
    ASSERT_EQ(scanReserveUnit(100), 0);
    EXPECT_FALSE(api::SystemKeptAwake());
    EXPECT_NE(rig.Trace().find(" The computer may sleep while the scanner is reserved: no login manager: not running"),
              std::string::npos);
    ASSERT_EQ(scanReleaseUnit(100), 0);
    // The bus is a local that is gone before TearDown calls into the library again, so it is
    // detached here.
    api::SetSleepInhibitorBus(nullptr);
}

TEST_F(ApiCommands, TraceNamesOfTheFamily) {
    uint8_t page[255] = {};
    ASSERT_EQ(scanTestUnitReady(100), 0);
    // The page number is wider than a byte on purpose: 0x1C2 must be traced as 0xc2.
    ASSERT_EQ(scanInquiryPage(100, page, 255, 0x1C2), 0);
    int value = 0;
    const unsigned char line[] = {0x81, 0x02, 0x00};
    ASSERT_EQ(scanGetLineLength(line, 2, &value, 0), 0);
    EXPECT_EQ(value, 3);
    // Read once after all three calls, so that one copy holds every line checked. The expected
    // texts include their spacing, such as the blank before the parentheses in the
    // scanGetLineLength line.
    const std::string trace = rig.Trace();
    EXPECT_TRUE(HasLine(trace, "Entering scanTestUnitReady() "));
    EXPECT_TRUE(HasLine(trace, "Return value from scanTestUnitReady()   : 0"));
    EXPECT_TRUE(HasLine(trace, "  --  page : 0xc2")) << "the page's low byte";
    EXPECT_TRUE(HasLine(trace, "Return value from scanGetLineLength ()   : 0"));
}

}  // namespace
}  // namespace qln::lowlevel::apitest
