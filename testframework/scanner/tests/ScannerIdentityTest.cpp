// Identity, firmware, statistics, model texts and DPI modes.
#include <cstring>

#include "ScannerRig.h"

namespace scannertest {
namespace {

// Plants raw inquiry pages, buffers and read answers in m_scanner and checks what the scanner
// object makes of them: DPI modes, family, names, firmware number, usage statistics, serial number
// and camera slots. The DPI tests also look at buffer 224, because choosing a mode means writing
// its resolution there. The other tests use the base fixture directly and mostly compare decoded
// values, so the planted offsets spell out the data layout. Tests that change a page after it was
// used call ClearInquiryPages so that the new bytes are seen.
class DpiTest : public ScannerTest {
protected:
    // The value WRITE BUFFER 224 carried, or -1 when nothing was written.
    int Written()
    {
        const auto writes = m_scanner.Of("writebuffer");
        int value = -1;
        // The last matching write wins, so after several selections the value of the newest one is
        // returned. 1200 travels as 0x04 and 0xB0.
        for (const auto& w : writes)
            if (w.b == 224 && w.data.size() == 2)
                value = w.data[0] << 8 | w.data[1];
        return value;
    }
};

TEST_F(DpiTest, FixedTableOnAShortPage)
{
    m_scanner.pages[0xC1] = MakePage(0xC1, 135);  // byte 3 = 131: no resolution table
    // Bits 0, 2 and 3 are set. Mode numbers count only the set bits, so mode 1 is bit 2 (1200) and
    // mode 2 is bit 3 (508). The modes stay in bit order and are not sorted by value.
    Page(0xC1, 125) = 0b00001101;
    EXPECT_EQ(m_s.GetDpiModeCount(), 3);
    EXPECT_EQ(m_s.GetDpiOfMode(0), 300);
    EXPECT_EQ(m_s.GetDpiOfMode(1), 1200);
    EXPECT_EQ(m_s.GetDpiOfMode(2), 508);
    EXPECT_EQ(m_s.GetHighestDpi(), 508);
    EXPECT_EQ(m_s.CIS_SelectModeForDPI(400), 0);
    EXPECT_EQ(Written(), 1200);
    // Takes the first mode in bit order that is at least the request. 300 is too low and 1200
    // comes next, so 508 is not reached although it is closer to 500.
    EXPECT_EQ(m_s.CIS_SelectModeForDPI(500), 0);
    EXPECT_EQ(Written(), 1200);
    int chosen = 0;
    // This variant goes by distance: 508 is 58 away from 450, while 300 is 150 away. The chosen
    // value is written and then counts as the current resolution.
    EXPECT_EQ(m_s.CIS_SelectNearestModeForDPI(450, &chosen), 0);
    EXPECT_EQ(chosen, 508);
    EXPECT_EQ(Written(), 508);
    EXPECT_EQ(m_s.GetResolution(), 508);
    int index = 0;
    m_s.FindDpiModeIndex(1200, &index);
    EXPECT_EQ(index, 1);
}

TEST_F(DpiTest, ResolutionTableOfALongPage)
{
    // The last byte of this page has index 141. The entry of bit 3 needs bytes 141 and 142, so it
    // is incomplete and gets the same 600 as an entry that holds zero.
    m_scanner.pages[0xC1] = MakePage(0xC1, 142);  // byte 3 = 138
    Page(0xC1, 125) = 0b00001101;
    // bit 0 -> byte 135 (0 reads 600), bit 2 -> 139, bit 3 -> 141 (beyond the page: 600)
    Page(0xC1, 139) = 1200 >> 8;
    Page(0xC1, 140) = 1200 & 0xFF;
    EXPECT_EQ(m_s.GetDpiOfMode(0), 600);
    EXPECT_EQ(m_s.GetDpiOfMode(1), 1200);
    EXPECT_EQ(m_s.GetDpiOfMode(2), 600);
}

TEST_F(DpiTest, ResolutionTableGivesTheFixedModesToo)
{
    Page(0xC1, 125) = 0b00001101;
    const int values[4] = {300, 0, 1200, 508};
    for (int bit = 0; bit < 4; ++bit) {
        // An entry belongs to a bit and not to a mode number: bit 2 sits at 139 and 140 even
        // though it is mode 1. The zero for bit 1 is not used, because that bit is clear.
        Page(0xC1, 135 + 2 * bit) = static_cast<uint8_t>(values[bit] >> 8);
        Page(0xC1, 136 + 2 * bit) = static_cast<uint8_t>(values[bit]);
    }
    EXPECT_EQ(m_s.GetDpiOfMode(0), 300);
    EXPECT_EQ(m_s.GetDpiOfMode(1), 1200);
    EXPECT_EQ(m_s.GetDpiOfMode(2), 508);
    EXPECT_EQ(m_s.CIS_SelectModeForDPI(400), 0);
    EXPECT_EQ(Written(), 1200);
    int chosen = 0;
    m_s.CIS_SelectNearestModeForDPI(450, &chosen);
    EXPECT_EQ(chosen, 508);
}

TEST_F(DpiTest, OneModeScannerFallsBackToTheResolutionAndWritesNothing)
{
    // No mode bits still counts as one mode, whose resolution comes from page 0xC3.
    Page(0xC1, 125) = 0;
    SetBE32(0xC3, 8, 400);
    EXPECT_EQ(m_s.GetDpiModeCount(), 1);
    EXPECT_EQ(m_s.GetDpiOfMode(0), 400);
    // With a single mode there is nothing to switch: the call reports success, writes nothing, and
    // the resolution stays 400.
    EXPECT_EQ(m_s.WriteDpiMode(600), 0);
    EXPECT_EQ(m_s.CIS_SelectModeForDPI(300), 0);
    EXPECT_EQ(Written(), -1);
    EXPECT_EQ(m_s.GetResolution(), 400);
    EXPECT_EQ(m_s.GetDpiModeIndex(), 0);
}

TEST_F(DpiTest, RequestAboveEveryModeWritesZeroAndLogs)
{
    m_scanner.pages[0xC1] = MakePage(0xC1, 135);
    Page(0xC1, 125) = 0b00001101;
    // No mode reaches 2400. The call still returns 0, so the written zero and the log line are the
    // only signs that nothing suitable was found. The text below has to match the logged spelling.
    EXPECT_EQ(m_s.CIS_SelectModeForDPI(2400), 0);
    EXPECT_EQ(Written(), 0);
    EXPECT_TRUE(Logged("ERROR:: illigal DPI mode requested CIS_SelectModeForDPI = 2400"));
}

// Family byte 255 reads as 0 when the pipeline flag is set and stays 255 otherwise. Clearing the
// pages between the two halves makes the changed flag count.
TEST_F(ScannerTest, FamilyByte255DependsOnThePipelineFlag)
{
    SetFamily(255);
    Page(0xC1, 124) = 1;
    EXPECT_EQ(m_s.GetScannerFamily(), 0);
    m_s.ClearInquiryPages();
    Page(0xC1, 124) = 0;
    EXPECT_EQ(m_s.GetScannerFamily(), 255);
}

TEST_F(ScannerTest, IdentityGettersReadTheirPageBytes)
{
    SetBE32(0xC0, 60, 8);
    // The low byte is 7, yet IsType7Or8 must say no, because the whole 32-bit value is compared.
    SetBE32(0xC1, 4, 0x00010007);  // bytes 4-7 as one 32-bit value
    Page(0xC1, 8) = 1;
    Page(0xC1, 19) = 4;
    // 43900 units at 1200 per inch are about 36.58 inches. The expected 37 shows that the fraction
    // is not simply cut off.
    SetBE32(0xC1, 28, 36 * 1200 + 700);
    EXPECT_EQ(m_s.GetGeneration(), 8);
    EXPECT_EQ(m_s.GetScannerType(), 0x00010007);
    EXPECT_FALSE(m_s.IsType7Or8());
    EXPECT_TRUE(m_s.IsColorScanner());
    EXPECT_EQ(m_s.GetColourModeConstant(), 25);
    EXPECT_EQ(m_s.GetCameraCount(), 4);
    EXPECT_TRUE(m_s.IsLastCamera(3));
    EXPECT_EQ(m_s.GetScannerWidthInches(), 37);
}

TEST_F(ScannerTest, FirmwareRevisionTakesItsDigitsInOrder)
{
    // Everything but the digits is skipped, and 1, 0 and 2 are joined to 102; the zero in the
    // middle must not get lost.
    const std::string text = "v1.x0-2";
    std::memcpy(&Page(0xC7, 60), text.data(), text.size());
    EXPECT_EQ(m_s.GetFirmwareRevision(), 102);
    // With both pages gone the text becomes "Not found". It has no digits, so the number is 0.
    m_scanner.pages.erase(0xC7);
    m_scanner.pages.erase(0xFF);
    m_s.ClearInquiryPages();
    EXPECT_EQ(m_s.GetFirmwareRevisionText(), "Not found");
    EXPECT_EQ(m_s.GetFirmwareRevision(), 0);
}

struct ConnectionCase {
    unsigned int type;
    const char* suffix;
};

class ConnectionTest : public ScannerTest, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(ConnectionTest, NameWithConnection)
{
    m_scanner.displayName = "Scanner Z";
    m_scanner.hardwareType = GetParam().type;
    EXPECT_EQ(m_s.GetScannerNameWithConnection(), std::string("Scanner Z") + GetParam().suffix);
}

// Types 1, 4 and 5 have names of their own. The gaps at 2 and 3, and 0, must end up as unknown.
INSTANTIATE_TEST_SUITE_P(Types, ConnectionTest,
                         ::testing::Values(ConnectionCase{1, " ( USB )"}, ConnectionCase{2, " ( UNKNOWN )"},
                                           ConnectionCase{3, " ( UNKNOWN )"}, ConnectionCase{4, " ( ETHERNET )"},
                                           ConnectionCase{5, " ( USBCY )"}, ConnectionCase{0, " ( UNKNOWN )"}));

TEST_F(ScannerTest, NameFailureGivesUnknownScanner)
{
    // This is the Windows code E_FAIL. As an int it is negative, hence the cast, and the getter
    // then supplies a fixed name.
    m_scanner.displayNameResult = static_cast<int>(0x80004005u);
    EXPECT_EQ(m_s.GetScannerName(), "Unknown Scanner");
    m_scanner.displayNameResult = 0;
    m_scanner.displayName = "Scanner UNKNOWN 7";
    EXPECT_TRUE(m_s.IsScannerNameUnknown());
    // The OEM firm's name (the environment's table) with a blank, in its
    // three spellings, or its models' prefix in either case.
    const std::pair<const char*, bool> names[] = {
        {"Scanner UNKNOWN 7", true}, {"Dunmar X", true},  {"DUNMAR X", true},  {"dunmar X", true},
        {"DunmarX", false},          {"DuNmAr X", false}, {"QZ7 36", true},    {"qz7 36", true},
        {"Qz7 36", false},           {"Quillon X", false}, {"Emulated Scanner", false}, {"", false},
    };
    // The name is asked for again on every call, so changing it needs no clearing in between.
    // Mixed spellings fail because only the listed ones count, and an empty name counts as
    // neither.
    for (const auto& [name, oem] : names) {
        m_scanner.displayName = name;
        EXPECT_EQ(m_s.IsOemOrUnknownName(), oem) << name;
    }
}

TEST_F(ScannerTest, StatisticsOf40BytesFillTheFieldsUpToWritesToFlash)
{
    Bytes answer(40, 0);
    // Each byte holds its own offset, so an expected value shows where its field lies: 0x01020304
    // comes from bytes 1 to 4, 0x2526 from bytes 37 and 38.
    for (size_t i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<uint8_t>(i);
    m_scanner.lastRead[130 << 16] = {0, answer};
    UsageStatistics u;
    // A leftover value that has to disappear: fields behind the 40 received bytes must read 0 and
    // not keep what the caller had in them.
    u.iNumber_Calibrations = 7;
    EXPECT_EQ(m_s.ReadUsageStatistics(&u), 0);
    EXPECT_EQ(u.iNumberOfScans, 0x01020304);
    EXPECT_EQ(u.iNumber_OfErrors, 0x21222324);
    EXPECT_EQ(u.iNumber_WritsToFlash, 0x2526);
    EXPECT_EQ(u.iNumber_Calibrations, 0);
    EXPECT_EQ(u.txtLastCalibrationTimeStamp[0], 0);
    EXPECT_EQ(u.iNo_of_Selftest_temperature_adds, 0);
    const auto reads = m_scanner.Of("read");
    ASSERT_FALSE(reads.empty());
    // The full 168 bytes are asked for even though this device delivers only 40; how much gets
    // filled goes by the answer.
    EXPECT_EQ(reads.back().length, 168);
}

TEST_F(ScannerTest, StatisticsOf168BytesFillEveryField)
{
    Bytes answer(168, 0);
    // Bytes 155 and 156 form 0xFFFE, which read as signed is -2. Read as unsigned it would be
    // 65534.
    answer[155] = 0xFF;
    answer[156] = 0xFE;  // signed 16-bit
    const std::string born = "2024-01-02";
    std::memcpy(answer.data() + 89, born.data(), born.size());
    answer[125] = 0x01;
    answer[126] = 0x02;
    m_scanner.lastRead[130 << 16] = {0, answer};
    UsageStatistics u;
    EXPECT_EQ(m_s.ReadUsageStatistics(&u), 0);
    EXPECT_EQ(u.iNo_of_Selftest_temperature_adds, -2);
    EXPECT_STREQ(u.txtBornOnDate, "2024-01-02");
    EXPECT_EQ(u.iTemperature_Area[0], 0x0102);
}

TEST_F(ScannerTest, ModelNamesWithTheirSuffixes)
{
    m_scanner.buffers[14] = {1, 7, 2, 24, 9, 11};
    Page(0xC0, 65) = 'R';
    char text[64] = {};
    EXPECT_EQ(m_s.GetModelText(text), 0);
    EXPECT_STREQ(text, "SUIA");
    m_s.GetModelName(0, text);
    EXPECT_STREQ(text, "SUIB RV7530");
    m_s.GetModelName(1, text);
    EXPECT_STREQ(text, "SUIX Test");
    m_s.GetModelName(2, text);
    EXPECT_STREQ(text, "SUII");
    m_s.GetModelName(3, text);
    EXPECT_STREQ(text, "SUIK TN8736");
    EXPECT_EQ(m_s.GetModelByte1(), 7);
    m_s.ClearInquiryPages();
    // Byte 65 of page 0xC0 changes the name around that letter: 'p' gives the SUL prefix but keeps
    // the suffix for code 2, while 'X' below gives the plain name without a suffix.
    Page(0xC0, 65) = 'p';
    m_s.GetModelName(0, text);
    EXPECT_STREQ(text, "SULB RV7530");
    m_s.ClearInquiryPages();
    Page(0xC0, 65) = 'X';
    m_s.GetModelName(0, text);
    EXPECT_STREQ(text, "SUIB");
}

TEST_F(ScannerTest, Buffer145EntryLongerThan32BytesCopiesNothing)
{
    Bytes b(66, 0xAA);
    // The length of entry 1. 33 is one more than an entry may have, so the call must refuse it
    // before copying; the 0x11 pattern shows that no output byte changed.
    b[0] = 33;
    m_scanner.buffers[145] = b;
    uint8_t out[64];
    std::memset(out, 0x11, sizeof out);
    EXPECT_EQ(m_s.ReadBuffer145Entry(1, out), -100);
    for (const uint8_t v : out)
        EXPECT_EQ(v, 0x11);
    b[0] = 4;
    // With a length of 4, entry 1 starts at 2 + 1 * 4 = 6, behind two length bytes and entry 0.
    b[2 + 4] = 1;
    b[2 + 5] = 2;
    b[2 + 6] = 3;
    b[2 + 7] = 4;
    m_scanner.buffers[145] = b;
    EXPECT_EQ(m_s.ReadBuffer145Entry(1, out), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(out[4], 0x11);
    // The request is sized for entries of 32 bytes, 66 bytes for entry 1, since the real length is
    // only known once the answer is there.
    EXPECT_EQ(m_scanner.Of("readbuffer").back().length, 1 * 32 + 34);
}

TEST_F(ScannerTest, SerialNumberWrittenAsTwelveBytes)
{
    // Slot 2 ends up in buffer 42. The text is padded with zeros to 12 bytes, so nothing of a
    // longer number written earlier can remain behind it.
    EXPECT_EQ(m_s.WriteSerialNumber("ABC", 2), 0);
    const auto w = m_scanner.Of("writebuffer").back();
    EXPECT_EQ(w.b, 42);
    EXPECT_EQ(w.data, (Bytes{'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Thirteen characters are planted and twelve come back: the trailing X is not part of the
    // number.
    m_scanner.buffers[40] = {'S', 'N', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'X'};
    EXPECT_EQ(m_s.GetSerialNumber(), "SN0123456789");
}

TEST_F(ScannerTest, CameraSlotsReadTheirBuffers)
{
    Page(0xC1, 19) = 2;
    m_scanner.buffers[146] = {0x00, 0x10, 0x0F, 0x9F, 0x0F, 0xA0, 0x1F, 0x2F};
    int firsts[2] = {};
    int lasts[2] = {};
    EXPECT_EQ(m_s.ReadCameraPixelRanges(firsts, lasts, 2), 0);
    EXPECT_EQ(firsts[0], 16);
    EXPECT_EQ(lasts[0], 3999);
    EXPECT_EQ(firsts[1], 4000);
    EXPECT_EQ(lasts[1], 7983);
    m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
        if (id != 235)
            return -1;
        // The hook answers only the exact length, two header bytes plus four per camera, so 10 for
        // two cameras. A request of another size gets result 2 and would fail the test.
        if (out[1] == 6 && length == 10) {
            const uint8_t v[8] = {0, 100, 0x1B, 0x58, 0, 50, 0, 10};
            std::memcpy(out + 2, v, 8);
            return 0;
        }
        if (out[1] == 2 && length == 6) {
            out[2] = 0;
            out[3] = 10;
            out[4] = 0;
            out[5] = 20;
            return 0;
        }
        return 2;
    };
    int starts[2] = {};
    int stops[2] = {};
    EXPECT_EQ(m_s.ReadCisStartStop(starts, stops), 0);
    EXPECT_EQ(starts[0], 100);
    EXPECT_EQ(stops[0], 7099);
    // Start 50 and width 10 give the inclusive stop 50 + 10 - 1 = 59.
    EXPECT_EQ(stops[1], 59);
    int start = 0;
    int stop = 0;
    EXPECT_EQ(m_s.ReadStartStop(false, &start, &stop), 0);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(stop, 29);
    // Each value is one signed byte: 0xFF becomes -1 and 0x80 becomes -128.
    m_scanner.buffers[1] = {1, 0xFF, 0x80, 4, 5, 6, 7};
    int values[7] = {};
    EXPECT_EQ(m_s.GetStitchValues(values), 0);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], -128);
    EXPECT_EQ(values[6], 7);
}

TEST_F(ScannerTest, CisStartStopFillsNoMoreThanEightCameras)
{
    Page(0xC1, 19) = 12;
    m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
        if (id != 235)
            return -1;
        for (int i = 2; i < length; ++i)
            out[i] = 1;
        return 0;
    };
    // The ninth entry is a guard. The caller's tables hold eight cameras, so its -5 must survive a
    // device that reports twelve.
    int starts[9] = {0, 0, 0, 0, 0, 0, 0, 0, -5};
    int stops[9] = {0, 0, 0, 0, 0, 0, 0, 0, -5};
    EXPECT_EQ(m_s.ReadCisStartStop(starts, stops), 0);
    // The request still covers all twelve cameras, 50 bytes; the limit of eight applies only when
    // the results are stored.
    EXPECT_EQ(m_scanner.Of("readbuffer").back().length, 12 * 4 + 2);
    EXPECT_EQ(starts[7], 0x0101);
    EXPECT_EQ(starts[8], -5);
    EXPECT_EQ(stops[8], -5);
}

}  // namespace
}  // namespace scannertest
