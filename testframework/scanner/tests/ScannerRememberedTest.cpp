// Remembered settings, storing to flash with a label, and the setting buffers.
#include <cstring>
#include <functional>
#include <string>

#include "ScannerRig.h"
#include "errors/ErrorTables.h"

namespace scannertest {
namespace {

// A key of lastRead has the data type above bit 16 and the qualifier below it. This is type 131
// with qualifier 0.
constexpr int kCorrectionKey = 131 << 16;
// SCSI sense code 0x24 with qualifier 0, an invalid field in the command, packed as code << 8 |
// qualifier.
constexpr int kInvalidField = 0x2400;

// Remembering or restoring all settings reports the converted number, while the calls for a single
// setting return the bare 1034 or 1035. The tests keep the two forms apart.
int SuiteError(int number) { return static_cast<int>(ToQlnResult(number)); }

// Sets up a scanner on which every remembered part can be read, so that RememberSettings succeeds
// unless a test breaks one part.
class RememberTest : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        m_scanner.buffers[8] = {0, 1, 0, 2, 0, 3, 0, 4};  // edge adjust
        m_scanner.buffers[9] = {0x5A};
        m_scanner.buffers[2] = {10, 2};
        // The position is a big-endian count of 1200ths of an inch: 0x0BB8 is 3000, and 3000 /
        // 1200 = 2.5.
        m_scanner.buffers[11] = {0x00, 0x00, 0x0B, 0xB8};  // 2.5 inches
        // The pair is the result of the read and the bytes it delivers. The failure cases below
        // vary either half.
        m_scanner.lastRead[kCorrectionKey] = {0, {1}};
    }

    // Returns the recorded writes to one buffer in the order they were sent. The buffer id is in
    // the command's b.
    std::vector<Command> Writes(int id) const
    {
        std::vector<Command> out;
        for (const Command& c : m_scanner.Of("writebuffer"))
            if (c.b == id)
                out.push_back(c);
        return out;
    }
};

TEST_F(RememberTest, PositionOf2Point5InchesIsRestoredAsItsRawValue)
{
    ASSERT_EQ(m_s.RememberSettings(), 0);
    // The test changes the settings ...
    m_scanner.buffers[11] = {0, 0, 0, 1};
    // Each setting gets a value other than the remembered one, so the checks below can pass only
    // if the restore really writes.
    m_scanner.buffers[9] = {0};
    m_scanner.buffers[2] = {10, 0};
    ASSERT_EQ(m_s.RestoreRememberedSettings(), 0);
    EXPECT_EQ(m_scanner.buffers[11], (Bytes{0x00, 0x00, 0x0B, 0xB8}));
    EXPECT_EQ(m_scanner.buffers[9], (Bytes{0x5A}));
    EXPECT_EQ(m_scanner.buffers[2], (Bytes{10, 2}));
    EXPECT_EQ(m_scanner.buffers[8], (Bytes{0, 1, 0, 2, 0, 3, 0, 4}));
    const auto sends = m_scanner.Of("send");
    ASSERT_FALSE(sends.empty());
    // The correction byte goes back as a SEND of type 131 and is the last one sent.
    EXPECT_EQ(sends.back().a, 131);
    EXPECT_EQ(sends.back().b, 0);
    EXPECT_EQ(sends.back().data, (Bytes{1}));
    // The order of the restore: 9, 2, the position, then the correction byte.
    std::vector<int> order;
    // Writes to buffer 8, the edge adjust, are left out of the order. Its content is checked above
    // instead.
    for (const Command& c : m_scanner.commands)
        if (c.op == "writebuffer" && c.b != 8)
            order.push_back(c.b);
    EXPECT_EQ(order, (std::vector<int>{9, 2, 11}));
}

TEST_F(RememberTest, ScannerWithoutBuffer11FailsAlthoughBuffers9And2WereRead)
{
    // Even a plain "invalid field" refusal, as from a scanner that lacks the buffer, fails the
    // whole call. The code given back is the converted 1034, not the sense code.
    m_scanner.failBuffer[11] = 2;
    m_scanner.lastAsc = kInvalidField;
    EXPECT_EQ(m_s.RememberSettings(), SuiteError(1034));
    EXPECT_EQ(m_s.GetErrorNo(), SuiteError(1034));
    std::vector<int> reads;
    for (const Command& c : m_scanner.Of("readbuffer"))
        reads.push_back(c.b);
    // The failing buffer is the last one read, so the reads of 8, 9 and 2 before it do not rescue
    // the result.
    EXPECT_EQ(reads, (std::vector<int>{8, 9, 2, 11}));
}

// One way to break a single part: arrange changes the scripted scanner after the fixture has made
// all parts readable.
struct RememberFailure {
    const char* name;
    std::function<void(qlntest::ScriptedScanner&)> arrange;
};

class RememberFailureTest : public RememberTest, public ::testing::WithParamInterface<RememberFailure> {};

TEST_P(RememberFailureTest, AnyPartThatCannotBeReadFailsTheWhole)
{
    GetParam().arrange(m_scanner);
    EXPECT_EQ(m_s.RememberSettings(), SuiteError(1034));
}

// The two correction cases differ: one read succeeds but delivers no byte, the other delivers a
// byte with a failed result. Both have to count as not read.
INSTANTIATE_TEST_SUITE_P(
    Parts, RememberFailureTest,
    ::testing::Values(RememberFailure{"edge", [](auto& s) { s.failBuffer[8] = -5; }},
                      RememberFailure{"nine", [](auto& s) { s.failBuffer[9] = -5; }},
                      RememberFailure{"two", [](auto& s) { s.failBuffer[2] = -5; }},
                      RememberFailure{"position", [](auto& s) { s.failBuffer[11] = -5; }},
                      RememberFailure{"no correction byte", [](auto& s) { s.lastRead[kCorrectionKey] = {0, {}}; }},
                      RememberFailure{"correction read fails", [](auto& s) { s.lastRead[kCorrectionKey] = {-5, {1}}; }}),
    [](const auto& info) {
        // A test name may not hold spaces, so "no correction byte" becomes "no_correction_byte".
        std::string n = info.param.name;
        for (char& c : n)
            if (c == ' ')
                c = '_';
        return n;
    });

TEST_F(RememberTest, RestoreWithoutRememberedPairFailsWith1035)
{
    // This remembers the edge adjust alone. The restore needs the values of buffers 9 and 2 as
    // well, and it fails before it writes buffer 9.
    m_s.RememberEdgeAdjustAndSetNeutral();
    EXPECT_EQ(m_s.RestoreRememberedSettings(), SuiteError(1035));
    EXPECT_EQ(m_s.GetErrorNo(), SuiteError(1035));
    EXPECT_TRUE(Writes(9).empty());
}

TEST_F(RememberTest, RestoreEndsAtTheFirstFailingWrite)
{
    ASSERT_EQ(m_s.RememberSettings(), 0);
    // The failure is set after the remembering, so it meets the write of buffer 2. That is the
    // second step of 9, 2, 11, and buffer 11 is therefore not reached.
    m_scanner.failBuffer[2] = -5;
    EXPECT_EQ(m_s.RestoreRememberedSettings(), SuiteError(1035));
    EXPECT_TRUE(Writes(11).empty());
}

TEST_F(RememberTest, SingleRestoresWithoutRememberedValuesReturnTheBareNumber)
{
    // Nothing was remembered by this object. Each call returns 1035 unconverted and sends neither
    // a buffer nor data, as the sum of both counts shows.
    EXPECT_EQ(m_s.RestorePosition(true), 1035);
    EXPECT_EQ(m_s.GetErrorNo(), 1035);
    EXPECT_EQ(m_s.RestoreBuffer9And2(), 1035);
    EXPECT_EQ(m_s.RestoreCorrectionTableByte(), 1035);
    EXPECT_EQ(m_scanner.Count("writebuffer") + m_scanner.Count("send"), 0u);
}

TEST_F(RememberTest, SingleRememberAndRestoreOfEachSetting)
{
    ASSERT_EQ(m_s.RememberPosition(), 0);
    ASSERT_EQ(m_s.RememberBuffer9And2(), 0);
    ASSERT_EQ(m_s.RememberCorrectionTableByte(), 0);
    // With false the position goes out as a SEND of type 0x80 whose qualifier is the buffer number
    // 11. The full restore above writes buffer 11 directly.
    EXPECT_EQ(m_s.RestorePosition(false), 0);
    const auto send = m_scanner.Of("send").back();
    EXPECT_EQ(send.a, 0x80);
    EXPECT_EQ(send.b, 11);
    EXPECT_EQ(send.data, (Bytes{0x00, 0x00, 0x0B, 0xB8}));
    EXPECT_EQ(m_s.RestoreBuffer9And2(), 0);
    // The scanner still holds these same bytes. The restore writes them all the same, without
    // comparing first.
    EXPECT_EQ(Writes(2).back().data, (Bytes{10, 2}));
    EXPECT_EQ(m_s.RestoreCorrectionTableByte(), 0);
    EXPECT_EQ(m_scanner.Of("send").back().data, (Bytes{1}));
}

TEST_F(RememberTest, PositionRefusedByTheScannerIsNotRemembered)
{
    m_scanner.failBuffer[11] = 2;
    m_scanner.lastAsc = kInvalidField;
    // The single call passes the sense code on, where RememberSettings turns the same refusal into
    // 1034. A failed read leaves nothing remembered, hence the 1035 from the restore.
    EXPECT_EQ(m_s.RememberPosition(), kInvalidField);
    EXPECT_EQ(m_s.RestorePosition(true), 1035);
}

TEST_F(RememberTest, CorrectionByteThatDoesNotArriveGivesBare1034)
{
    // The read itself reports success. The missing byte alone makes the call fail and leaves
    // nothing to restore.
    m_scanner.lastRead[kCorrectionKey] = {0, {}};
    EXPECT_EQ(m_s.RememberCorrectionTableByte(), 1034);
    EXPECT_EQ(m_s.RestoreCorrectionTableByte(), 1035);
}

// A scanner as its inquiry pages describe it: generation and kind come from page 0xC0, bytes 60
// and 65, and type from page 0xC1, byte 4. The last field tells whether buffer 9 is to be cleared.
struct BasicCase {
    int generation;
    int type;
    uint8_t kind;
    bool writesNine;
};

class RestoreAfterBasicTest : public RememberTest, public ::testing::WithParamInterface<BasicCase> {};

TEST_P(RestoreAfterBasicTest, SendsThePositionAndClearsBuffer9OnOlderScanners)
{
    const BasicCase c = GetParam();
    SetBE32(0xC0, 60, static_cast<uint32_t>(c.generation));
    SetBE32(0xC1, 4, static_cast<uint32_t>(c.type));
    Page(0xC0, 65) = c.kind;
    ASSERT_EQ(m_s.RememberPosition(), 0);
    // The position is sent back on every scanner in the table, but buffer 9 is set to 0 on some.
    // It gets a fixed 0 here, not a remembered value.
    m_s.RestoreAfterCalibrateBasic();
    EXPECT_EQ(m_scanner.Of("send").back().data, (Bytes{0x00, 0x00, 0x0B, 0xB8}));
    const auto nine = Writes(9);
    EXPECT_EQ(nine.size(), c.writesNine ? 1u : 0u);
    if (c.writesNine) {
        EXPECT_EQ(nine[0].data, (Bytes{0}));
    }
}

// The first row clears buffer 9, and each other row changes one value of it. Generation 9, type 7,
// type 8 or kind 'R' is each enough to leave the buffer alone.
INSTANTIATE_TEST_SUITE_P(Scanners, RestoreAfterBasicTest,
                         ::testing::Values(BasicCase{8, 1, 'X', true}, BasicCase{9, 1, 'X', false},
                                           BasicCase{8, 7, 'X', false}, BasicCase{8, 8, 'X', false},
                                           BasicCase{8, 1, 'R', false}));

// ---- flash ----

TEST_F(ScannerTest, StoreToFlashSendsTheFirst32CharactersOfALongLabel)
{
    // The label has 40 characters. The eight B's at its end must not reach the scanner, and the 32
    // bytes sent carry no terminator.
    EXPECT_EQ(m_s.StoreToFlash((std::string(32, 'A') + std::string(8, 'B')).c_str()), 0);
    const auto sends = m_scanner.Of("send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].a, 253);
    EXPECT_EQ(sends[0].b, 34);
    EXPECT_EQ(sends[0].length, 32);
    EXPECT_EQ(sends[0].data, Bytes(32, 'A'));
    // A scanner with its own image processing stores at once: no commit.
    EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
}

TEST_F(ScannerTest, StoreToFlashOnAPipelineScannerCommits)
{
    Page(0xC1, 124) = 1;
    // A null label is allowed and sends a label of length 0. On a pipeline scanner the commit
    // follows, a write of no bytes to buffer 229.
    EXPECT_EQ(m_s.StoreToFlash(nullptr), 0);
    const auto sends = m_scanner.Of("send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].length, 0);
    const auto writes = m_scanner.Of("writebuffer");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].b, 229);
    EXPECT_EQ(writes[0].length, 0);
}

TEST_F(ScannerTest, StoreToFlashReturnsTheFailedSendWithoutCommit)
{
    Page(0xC1, 124) = 1;
    // Result 2 makes StoreToFlash return the sense code 0x2C00. The commit has to be skipped, or
    // the flash would be committed after a label that was refused.
    m_scanner.sendResult = 2;
    m_scanner.lastAsc = 0x2C00;
    EXPECT_EQ(m_s.StoreToFlash("x"), 0x2C00);
    EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
}

TEST_F(ScannerTest, FlashLabelComesFromTheUsageRecordElseFromItsOwnRead)
{
    Bytes usage(168, 0);
    // The label lies at byte 41 of the type 130 usage record. The remaining bytes are zero and end
    // the text.
    std::memcpy(&usage[41], "2026-12-18 04:00", 16);
    m_scanner.lastRead[130 << 16] = {0, usage};
    char text[32];
    // Filled with 'x' so that a terminator the call fails to write shows up in the comparison.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(m_s.ReadFlashLabel(text), 0);
    EXPECT_STREQ(text, "2026-12-18 04:00");

    // A short usage record: the label's own read, 32 characters without a
    // terminator of their own.
    m_scanner.lastRead[130 << 16] = {0, Bytes(60, 0)};
    // Type 253 with qualifier 5 is the label's own read. The usage record of 60 bytes above is too
    // short to be used.
    m_scanner.lastRead[253 << 16 | 5] = {0, Bytes(32, 'Q')};
    EXPECT_EQ(m_s.ReadFlashLabel(text), 0);
    // The caller's array has 32 bytes, so 31 characters and a terminator fit and the last Q is
    // dropped.
    EXPECT_EQ(std::string(text), std::string(31, 'Q'));

    // With no bytes delivered the text becomes empty; the Q's of the call before must not remain.
    m_scanner.lastRead[253 << 16 | 5] = {0, {}};
    m_s.ReadFlashLabel(text);
    EXPECT_STREQ(text, "");
}

TEST_F(ScannerTest, RewriteFlashLabelSendsTheLabelReadBack)
{
    Page(0xC1, 124) = 1;
    // The failed usage read sends the label down its second path, the read with qualifier 5.
    m_scanner.lastRead[130 << 16] = {-5, {}};
    m_scanner.lastRead[253 << 16 | 5] = {0, {'c', 'a', 'l', 0}};
    EXPECT_EQ(m_s.RewriteFlashLabel(), 0);
    const auto send = m_scanner.Of("send").back();
    EXPECT_EQ(send.b, 34);
    // The label goes back without its terminator, three bytes for "cal", and the commit to buffer
    // 229 follows.
    EXPECT_EQ(send.data, (Bytes{'c', 'a', 'l'}));
    EXPECT_EQ(m_scanner.Of("writebuffer").back().b, 229);
}

// ---- setting buffers ----

TEST_F(ScannerTest, PanchromaticLevelsTakeTheChosenColourOfTheLightCurrents)
{
    Page(0xC1, 19) = 3;
    // The saved copy belongs to the class and outlives an object, so a copy from another test has
    // to go first.
    CScanner::ForgetSavedLightCurrents();
    Bytes currents(64, 0);
    // Every byte gets its own value, so a byte taken from the wrong place shows in the result.
    for (size_t i = 0; i < currents.size(); ++i)
        currents[i] = static_cast<uint8_t>(i + 1);
    m_scanner.buffers[24] = currents;
    EXPECT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(1, false), 0);
    auto writes = m_scanner.Of("writebuffer");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].b, 27);
    EXPECT_EQ(writes[0].offset, 1);
    Bytes green(48, 0);
    for (size_t c = 0; c < 3; ++c) {
        // Buffer 24 has eight bytes for a camera and buffer 27 has six, with two bytes per colour.
        // For camera 1 and colour 1, byte 8 of the result comes from byte 10 of the currents,
        // which is 11. The other colours stay zero.
        green[6 * c + 2] = currents[8 * c + 2];
        green[6 * c + 3] = currents[8 * c + 3];
    }
    EXPECT_EQ(writes[0].data, green);

    // All colours, from the copy read before: buffer 24 is read once.
    m_scanner.buffers[24] = Bytes(64, 0xEE);
    // Colour 3 takes all three colours. Bytes 6 and 7 of each camera's eight have no place in the
    // result. The 0xEE now in the buffer would show if it were read again.
    EXPECT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(3, false), 0);
    writes = m_scanner.Of("writebuffer");
    Bytes all(48, 0);
    for (size_t c = 0; c < 3; ++c)
        for (size_t k = 0; k < 6; ++k)
            all[6 * c + k] = currents[8 * c + k];
    EXPECT_EQ(writes.back().data, all);

    // The restore writes the copy back to buffer 24.
    EXPECT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(0, true), 0);
    // The buffer held 0xEE before this, so the original bytes can only have come from the saved
    // copy.
    EXPECT_EQ(m_scanner.buffers[24], currents);
}

TEST_F(ScannerTest, ForgottenLightCurrentsAreReadAgainForTheNextColour)
{
    Page(0xC1, 19) = 1;
    CScanner::ForgetSavedLightCurrents();
    Bytes first(64, 0x11), second(64, 0x22);
    m_scanner.buffers[24] = first;
    EXPECT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(0, false), 0);
    m_scanner.buffers[24] = second;
    // Kept: the restore writes the first table back over the second.
    EXPECT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(0, false), 0);
    // If the second call had read the table again, this restore would write 0x22 instead of 0x11.
    EXPECT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(0, true), 0);
    EXPECT_EQ(m_scanner.buffers[24], first);

    // Forgotten: nothing to restore, then the table read afresh.
    CScanner::ForgetSavedLightCurrents();
    m_scanner.buffers[24] = second;
    const size_t writes = m_scanner.Count("writebuffer");
    EXPECT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(0, true), 0);
    // With no saved copy the restore reports success and writes nothing. Otherwise it would
    // overwrite the scanner's table with bytes that were not read from it.
    EXPECT_EQ(m_scanner.Count("writebuffer"), writes);
    EXPECT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(1, false), 0);
    // One camera and colour 1 fill bytes 2 and 3. The rest of the 48 bytes stays zero, but the
    // whole block is sent.
    EXPECT_EQ(m_scanner.Of("writebuffer").back().data, (Bytes{0, 0, 0x22, 0x22, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    m_scanner.buffers[24] = first;
    EXPECT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(0, true), 0);
    // The scanner was given the first table just before, so getting the second one back proves
    // that the new copy replaced the old.
    EXPECT_EQ(m_scanner.buffers[24], second);
    // Leaves no saved copy behind for the tests that run after this one.
    CScanner::ForgetSavedLightCurrents();
}

TEST_F(ScannerTest, PanchromaticLevelsRefuseMoreThanEightCameras)
{
    // The 48 bytes of buffer 27 hold eight cameras of six bytes. A ninth is refused with 9729
    // before anything is written.
    Page(0xC1, 19) = 9;
    EXPECT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(3, false), 9729);
    EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
}

TEST_F(ScannerTest, WriteAndVerifyBuffer246)
{
    EXPECT_EQ(m_s.WriteAndVerifyBuffer246(7), 0);
    // The hook replaces the read-back: it delivers 8 where 7 was written, so the transfers succeed
    // and the comparison gives -1.
    m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
        if (id != 246)
            return -1;
        std::memset(out, 0, static_cast<size_t>(length));
        out[0] = 8;
        return 0;
    };
    EXPECT_EQ(m_s.WriteAndVerifyBuffer246(7), -1);
    m_scanner.failBuffer[246] = 2;
    m_scanner.lastAsc = 0x2400;
    // A failed transfer gives its sense code, which keeps it apart from the -1 of a value that
    // differs.
    EXPECT_EQ(m_s.WriteAndVerifyBuffer246(7), 0x2400);
    // m_ErrorNo stays as it was.
    EXPECT_EQ(m_s.GetErrorNo(), 0);
}

// The two places a scanner can state the length of buffer 58, and the number of zeros expected
// from them.
struct ClearCase {
    const char* name;
    bool pipeline;
    int page198Length;
    int buffer156Length;
    int expected;
};

class ClearBuffer58Test : public ScannerTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearBuffer58Test, WritesZerosOfTheScannersLength)
{
    const ClearCase c = GetParam();
    Page(0xC1, 124) = c.pipeline ? 1 : 0;
    // The length is two bytes with the high one first: 0x200 is stored as 2, 0 and, in buffer 156
    // below, 300 as 1, 44.
    Page(0xC6, 15) = static_cast<uint8_t>(c.page198Length >> 8);
    Page(0xC6, 16) = static_cast<uint8_t>(c.page198Length);
    m_scanner.buffers[156] = {0, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.buffer156Length >> 8),
                              static_cast<uint8_t>(c.buffer156Length)};
    EXPECT_EQ(m_s.ClearBuffer58(), 0);
    const auto writes = m_scanner.Of("writebuffer");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].b, 58);
    EXPECT_EQ(writes[0].data, Bytes(static_cast<size_t>(c.expected), 0));
    const auto send = m_scanner.Of("send");
    ASSERT_EQ(send.size(), 1u);
    // Besides the zeros the call sends one command without which it is not complete, type 253 with
    // qualifier 16.
    EXPECT_EQ(send[0].a, 253);
    EXPECT_EQ(send[0].b, 16);
}

// A pipeline scanner takes its length from buffer 156 and ignores the page, and other scanners do
// the reverse. In both cases a length of 0 falls back to 1000.
INSTANTIATE_TEST_SUITE_P(Lengths, ClearBuffer58Test,
                         ::testing::Values(ClearCase{"page_zero", false, 0, 300, 1000},
                                           ClearCase{"page", false, 0x200, 300, 0x200},
                                           ClearCase{"pipeline", true, 0x200, 300, 300},
                                           ClearCase{"pipeline_zero", true, 0x200, 0, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, Buffer25IsReadOncePerResolution)
{
    Bytes b25(48, 0);
    // Values are two bytes, high byte first, three to a row. Arguments 2 and 1 give value 2 * 3 +
    // 1 = 7, at bytes 14 and 15.
    b25[2 * (2 * 3 + 1)] = 0x12;
    b25[2 * (2 * 3 + 1) + 1] = 0x34;
    m_scanner.buffers[25] = b25;
    auto reads25 = [&] {
        size_t n = 0;
        for (const Command& c : m_scanner.Of("readbuffer"))
            n += c.b == 25;
        return n;
    };
    EXPECT_EQ(m_s.GetBuffer25Value(2, 1, true), 0x1234);
    EXPECT_EQ(reads25(), 1u);
    m_scanner.buffers[25] = Bytes(48, 0);
    // The scanner's buffer is all zero by now, so 0x1234 can only come from the copy kept for this
    // resolution.
    EXPECT_EQ(m_s.GetBuffer25Value(2, 1, false), 0x1234);
    EXPECT_EQ(reads25(), 1u);
    // Another resolution reads again.
    SetBE32(0xC3, 8, static_cast<uint32_t>(m_s.GetResolution() + 300));
    // The resolution comes from a cached inquiry page. Without dropping the pages the change would
    // go unseen and the old copy would still be used.
    m_s.ClearInquiryPages();
    EXPECT_EQ(m_s.GetBuffer25Value(2, 1, false), 0);
    EXPECT_EQ(reads25(), 2u);
}

TEST_F(ScannerTest, Buffer2Item10OnAndOffWriteOnlyOnAChange)
{
    m_scanner.buffers[2] = {10, 2};
    // Item 10 already has the value 2, which is on, so nothing is written. Switching it off and on
    // again then gives the two writes counted at the end.
    m_s.SetBuffer2Item10On();
    EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
    EXPECT_EQ(m_s.SetBuffer2Item10Off(), 0);
    EXPECT_EQ(m_scanner.Of("writebuffer").back().data, (Bytes{10, 0}));
    m_s.SetBuffer2Item10On();
    EXPECT_EQ(m_scanner.Of("writebuffer").back().data, (Bytes{10, 2}));
    EXPECT_EQ(m_scanner.Count("writebuffer"), 2u);
}

TEST_F(ScannerTest, SubCisValuesSkipHeadersAndRefuseASmallArray)
{
    // Two blocks of 2 x 3 values.
    Bytes record{0, 2, 0, 2, 0, 3};
    for (int k = 0; k < 2; ++k) {
        // Each block starts with two bytes of its own that are not values. 0xAA and 0xBB would
        // show in the output if they were not skipped.
        record.push_back(0xAA);
        record.push_back(0xBB);
        for (int i = 0; i < 6; ++i) {
            record.push_back(static_cast<uint8_t>(k));
            record.push_back(static_cast<uint8_t>(i));
        }
    }
    m_scanner.buffers[231] = record;
    int perBlock = 0;
    int values[12] = {};
    // Two blocks of six need room for 12 values. The first read is enough to find that out, so 11
    // gives -115 after one read, with the block size already set for the caller.
    EXPECT_EQ(m_s.ReadSubCisValues(perBlock, values, 11), -115);
    EXPECT_EQ(perBlock, 6);
    EXPECT_EQ(m_scanner.Count("readbuffer"), 1u);
    EXPECT_EQ(m_s.ReadSubCisValues(perBlock, values, 12), 0);
    const auto reads = m_scanner.Of("readbuffer");
    // Six leading bytes, then two blocks of seven two-byte words, the block's own word and six
    // values: 6 + 28 = 34.
    EXPECT_EQ(reads.back().length, 6 + 2 * 7 * 2);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(values[k * 6 + i], k << 8 | i);
}

// One call and the command it has to produce. For "writebuffer" b is the buffer id, and for "send"
// a is the data type and b the qualifier.
struct OneTransfer {
    const char* name;
    std::function<int(CScanner&)> call;
    const char* op;
    int a;
    int b;
    int offset;
    Bytes data;
};

class OneTransferTest : public ScannerTest, public ::testing::WithParamInterface<OneTransfer> {};

TEST_P(OneTransferTest, SendsItsBytes)
{
    const OneTransfer& t = GetParam();
    Page(0xC1, 95) = 1;  // buffer 61 takes two bytes
    std::memcpy(&Page(0xC6, 44), "\x01\x02\x03\x04", 4);
    t.call(m_s);
    const auto done = m_scanner.Of(t.op);
    // The last command of that kind is compared, so a call may send others before it. The call's
    // own result is not looked at.
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back().a, t.a);
    EXPECT_EQ(done.back().b, t.b);
    EXPECT_EQ(done.back().offset, t.offset);
    EXPECT_EQ(done.back().data, t.data);
}

// The bytes after the first three are zero. The comparisons use all 48, so a shortened transfer
// fails.
const uint8_t kBlock48[48] = {9, 8, 7};

// Some bytes are worked out from the argument. 2.5 inches becomes 3000, or 0x0BB8, high byte
// first, while type 138 sends its number low byte first. The option text has a two-byte length, 2
// for "ab", that leaves out the terminator sent after it.
INSTANTIATE_TEST_SUITE_P(
    Transfers, OneTransferTest,
    ::testing::Values(
        OneTransfer{"line_offset", [](CScanner& s) { return s.SetLineOffsetInches(2.5); }, "writebuffer", 1, 15, 0,
                    {0, 0, 0x0B, 0xB8}},
        OneTransfer{"gray_tone", [](CScanner& s) { return s.SetEnableGrayToneMatchValues(true); }, "writebuffer", 1,
                    61, 0, {1, 0}},
        OneTransfer{"buffer62", [](CScanner& s) { return s.WriteBuffer62FromPage198(); }, "writebuffer", 1, 62, 0,
                    {1, 2, 3, 4}},
        OneTransfer{"option0", [](CScanner& s) { return s.WriteScanOption0(1); }, "writebuffer", 1, 235, 0, {0, 0, 1}},
        OneTransfer{"option28", [](CScanner& s) { return s.WriteScanOption28(1); }, "writebuffer", 1, 235, 0,
                    {0, 28, 1}},
        OneTransfer{"option29", [](CScanner& s) { return s.WriteScanOption29(3); }, "writebuffer", 1, 235, 0,
                    {0, 29, 3}},
        OneTransfer{"option_text", [](CScanner& s) { return s.WriteScanOptionText("ab"); }, "writebuffer", 1, 235, 0,
                    {0, 18, 0, 2, 'a', 'b', 0}},
        OneTransfer{"buffer241", [](CScanner& s) { return s.WriteBuffer241(); }, "writebuffer", 1, 241, 0, {4}},
        OneTransfer{"pan_levels", [](CScanner& s) { return s.Send_PanChromatic_LevelValuesToScanner(kBlock48, 2); },
                    "writebuffer", 1, 27, 2, Bytes(kBlock48, kBlock48 + 48)},
        OneTransfer{"pan_values", [](CScanner& s) { return s.Send_PanChromatic_ValuesToScanner(kBlock48, 3); },
                    "writebuffer", 1, 28, 3, Bytes(kBlock48, kBlock48 + 48)},
        OneTransfer{"pan_currents", [](CScanner& s) { return s.SetPanchromaticLightCurrents(kBlock48, 1); },
                    "writebuffer", 1, 25, 1, Bytes(kBlock48, kBlock48 + 48)},
        OneTransfer{"type138", [](CScanner& s) { return s.SendDataType138(0x01020304); }, "send", 138, 0, 0,
                    {4, 3, 2, 1}},
        OneTransfer{"type133", [](CScanner& s) { return s.SendDataType133Q6(5); }, "send", 133, 6, 0, {5}},
        OneTransfer{"switch129", [](CScanner& s) { return s.SetSwitch129(); }, "send", 129, 3, 0, {1}},
        OneTransfer{"carriage", [](CScanner& s) { return s.SendCalibrateCarriagePosition(); }, "send", 137, 7, 0, {}},
        OneTransfer{"q18", [](CScanner& s) { return s.SendDataType253Qualifier18(); }, "send", 253, 18, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, Buffer13FlagOnlyOnOlderScanners)
{
    SetBE32(0xC0, 60, 8);
    Page(0xC1, 116) = 0x40;
    Page(0xC1, 117) = 0x80;
    EXPECT_EQ(m_s.SetBuffer13Flag(true), 0);
    // The two bytes come from page 0xC1, bytes 116 and 117, and the flag is bit 0 of the second:
    // 0x80 becomes 0x81.
    EXPECT_EQ(m_scanner.Of("writebuffer").back().data, (Bytes{0x40, 0x81}));
    m_scanner.buffers[13] = {0, 1};
    EXPECT_TRUE(m_s.GetBuffer13Flag());
    SetBE32(0xC0, 60, 9);
    // The generation is read from a cached page, so the change to 9 takes effect only after the
    // pages are dropped.
    m_s.ClearInquiryPages();
    EXPECT_EQ(m_s.SetBuffer13Flag(true), 0);
    // Buffer 13 still holds the flag, but from generation 9 on it is not asked. Setting reports 0
    // without a write, and both counts stay at the 1 of the older scanner.
    EXPECT_FALSE(m_s.GetBuffer13Flag());
    EXPECT_EQ(m_scanner.Count("writebuffer"), 1u);
    EXPECT_EQ(m_scanner.Count("readbuffer"), 1u);
}

}  // namespace
}  // namespace scannertest
