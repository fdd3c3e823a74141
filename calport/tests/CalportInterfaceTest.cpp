// Scanner interface, inquiry pages and diagnostics against the scripted scanner.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include "FakeScannerRig.h"
#include "calport/CDiagnostics.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "errors/ErrorTables.h"

namespace calporttest {
namespace {

using CalportInterface = FakeScannerTest;
using CalportInquiry = FakeScannerTest;
using CalportDiagnostics = FakeScannerTest;

TEST_F(CalportInterface, FollowsTheCallersHandleAndTurnsCheckConditionIntoSense)
{
    // The interface has to read this variable at each call. A copy taken in the constructor would
    // stay at -1.
    int handle = -1;
    CScannerInterface scanner(handle);
    handle = 123;  // opened after the object was built
    // The script key holds the data type above the low 16 bits, here type 0x80 with 0 below.
    // Result 2 is the check condition, for which the caller gets the sense code 0x3A00.
    m_scanner.reads[0x80 << 16].push_back({2, {}});
    m_scanner.lastAsc = 0x3A00;
    uint8_t buffer[4] = {};
    int received = -7;
    EXPECT_EQ(scanner.ScanRead(buffer, 4, 0x80, 0, received), 0x3A00);
    // The starting value of -7 shows that a failed read leaves the received count untouched.
    EXPECT_EQ(received, -7);
    // Only 2 is exchanged for the sense code here. Other results, such as 5, 0 and the negative
    // one below, come back as they are.
    EXPECT_EQ(scanner.GetRealError(2), 0x3A00);
    EXPECT_EQ(scanner.GetRealError(5), 5);
    EXPECT_EQ(scanner.GetRealError(0), 0);
    m_scanner.sendResult = -1001;
    EXPECT_EQ(scanner.ScanSend(buffer, 4, 0xFF, 0), -1001);
}

TEST_F(CalportInterface, DiagnosticsCodesConvertWithTheTablesWhenTheEntryIsMissing)
{
    CScannerInterface scanner(m_handle);
    // Code 35 becomes number 40035 in the result, while a code the tables do not know gives 0.
    EXPECT_EQ(static_cast<uint32_t>(scanner.ScanDiagnosticsErrorCode2QlnResult(35)),
              qln::errors::MakeQlnResult(100, 40035, 1));
    EXPECT_EQ(scanner.ScanDiagnosticsErrorCode2QlnResult(0x7FFF), 0);
}

// Gives page 0xC1 bytes equal to their own offsets, so an expected value names the place it was
// read from.
class InquiryFixture : public FakeScannerTest {
protected:
    void SetUp() override
    {
        FakeScannerTest::SetUp();
        Bytes c1 = MakePage(0xC1, 128);
        for (int i = 4; i < 255; ++i)
            c1[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        // Byte 3 counts what follows the four header bytes, so 124 makes 128 valid bytes. The
        // bytes beyond hold non-zero values too, so a default returned there comes from the length
        // check and not from empty data.
        c1[3] = 124;
        m_scanner.pages[0xC1] = c1;
    }
    CScannerInterface m_interface{m_handle};
    CInquiryPages m_pages{m_interface};
};

TEST_F(InquiryFixture, GettersTakeOnlyBytesInsideTheValidLength)
{
    EXPECT_EQ(m_pages.GetUInt8(PageC1, 127, 9), 127);
    EXPECT_EQ(m_pages.GetUInt8(PageC1, 128, 9), 9);
    // A number has to fit completely: two bytes from 126 end at 127, the last valid offset, and
    // give 0x7E7F. From 127 the second byte would be at 128, so the default is returned.
    EXPECT_EQ(m_pages.GetUInt16(PageC1, 126, 7), 126 << 8 | 127);
    EXPECT_EQ(m_pages.GetUInt16(PageC1, 127, 7), 7);
    EXPECT_EQ(m_pages.GetUInt32(PageC1, 124, 1), 0x7C7D7E7Fu);
    EXPECT_EQ(m_pages.GetInt32(PageC1, 125, -5), -5);
    EXPECT_EQ(m_pages.GetInt8(PageC1, 0x90, -3), -3);
    const Bytes fallback{1, 2};
    EXPECT_EQ(m_pages.GetData(PageC1, 125, 4, fallback), (Bytes{125, 126, 127, 128}));
    EXPECT_EQ(m_pages.GetData(PageC1, 126, 4, fallback), fallback);
    // A length of zero gives empty data and not the fallback.
    EXPECT_EQ(m_pages.GetData(PageC1, 126, 0, fallback), Bytes{});
    EXPECT_EQ(m_pages.GetString(PageC1, 126, 4, "x"), "x");
    // One INQUIRY for all of them.
    EXPECT_EQ(m_scanner.pageReads[0xC1], 1);
}

TEST_F(InquiryFixture, AReaderOnAnotherThreadWaitsForThePageBeingRead)
{
    // A dialog and its measuring thread share one scanner object: while the
    // page is being asked for, a second reader gets the page's value, never
    // the empty bytes of the page being filled.
    std::future<int> other;
    // Runs while the first reader is inside its page command. The valid() test starts one second
    // reader and no more, even if that reader were to send a page command itself.
    m_scanner.onCommand = [&](const Command& c) {
        if (c.op != "page" || other.valid())
            return;
        // The async policy forces a real thread. A deferred task would run only at get(), after
        // the first read had ended.
        other = std::async(std::launch::async, [&] { return static_cast<int>(m_pages.GetUInt8(PageC1, 19, 99)); });
        // Without the page's lock the reader is done at once; with it, it
        // waits for this read to end.
        other.wait_for(std::chrono::milliseconds(200));
    };
    EXPECT_EQ(m_pages.GetUInt8(PageC1, 20, 99), 20);
    ASSERT_TRUE(other.valid());
    // 19 is the byte in the page. A 99 would be the default and a 0 the page before it was filled.
    EXPECT_EQ(other.get(), 19);
    EXPECT_EQ(m_scanner.pageReads[0xC1], 1);
}

TEST_F(InquiryFixture, StringsEndAtTheFirstZeroOrTheLength)
{
    Bytes c0 = MakePage(0xC0, 255);
    // The bytes are "AB", a zero and "C". Four characters stop at the zero, and a length of 1
    // stops earlier.
    c0[10] = 0x41, c0[11] = 0x42, c0[12] = 0x00, c0[13] = 0x43;
    m_scanner.pages[0xC0] = c0;
    EXPECT_EQ(m_pages.GetString(PageC0, 10, 4, "d"), "AB");
    EXPECT_EQ(m_pages.GetString(PageC0, 10, 1, "d"), "A");
}

TEST_F(InquiryFixture, UnreadablePageGivesDefaultsAndIsAskedAgain)
{
    EXPECT_TRUE(m_pages.GetFlag(PageC8, 124, 0, true));
    EXPECT_FALSE(m_pages.GetFlag(PageC8, 124, 0, false));
    EXPECT_EQ(m_pages.GetUInt16(PageC8, 4, 0xBEEF), 0xBEEF);
    EXPECT_EQ(m_pages.GetBuffer(PageC8), Bytes(255, 0));
    EXPECT_EQ(m_pages.GetString(PageC8, 4, 3, "none"), "none");
    EXPECT_FALSE(m_pages.Supports(PageC8));
    EXPECT_FALSE(m_pages.Supports(PageC8));
    // Failures are not remembered. Two flags, one number, one buffer, one string and two Supports
    // calls make seven reads.
    EXPECT_EQ(m_scanner.pageReads[0xC8], 7);
    EXPECT_EQ(m_pages.Read(PageC8), 0x2400);
    EXPECT_FALSE(m_pages.IsAvailable(PageC8));
}

TEST_F(InquiryFixture, ReadTriesEveryPageAndReportsTheFirstFailure)
{
    m_scanner.pages[0xFF] = MakePage(0, 36);
    // Page 0xC1 is left out because SetUp has filled it already. 0xC5 and 0xC9 stay without data,
    // so the full read meets failures on its way.
    for (int p = 0xC0; p <= 0xCF; ++p)
        if (p != 0xC1 && p != 0xC5 && p != 0xC9)
            m_scanner.pages[p] = MakePage(p, 255);
    m_scanner.pages.erase(0xC5);
    m_scanner.lastAsc = 0;
    EXPECT_EQ(m_pages.Read(), 0x2400);
    // A failing page does not end the walk: the pages after 0xC5 are still asked for, each once.
    for (int p = 0xC0; p <= 0xCF; ++p)
        EXPECT_EQ(m_scanner.pageReads[p], 1) << p;
    EXPECT_EQ(m_scanner.pageReads[0xFF], 1);
    m_pages.Clear();
    EXPECT_FALSE(m_pages.IsAvailable(PageC1));
}

TEST_F(InquiryFixture, SettersWriteOnlyIntoAPageThatHoldsData)
{
    // A setter neither fetches the page nor creates it, so the value is dropped and the page stays
    // unavailable. The read count of 0 at the end confirms it.
    m_pages.SetUInt32(PageC2, 4, 0x01020304);
    EXPECT_FALSE(m_pages.IsAvailable(PageC2));
    Bytes head(10, 0);
    head[3] = 4;  // valid length 8
    ASSERT_TRUE(m_pages.SetBuffer(PageC2, head));
    EXPECT_TRUE(m_pages.IsAvailable(PageC2));
    m_pages.SetUInt32(PageC2, 4, 0x01020304);
    // Setters may write beyond the valid length as long as they stay inside the page. -2 is stored
    // as FF FE at 8 and 9, which GetBuffer shows, while GetInt16 gives its default because only 8
    // bytes are valid.
    m_pages.SetInt16(PageC2, 8, -2);
    // 252 + 4 is 256, one more than the 255 bytes of a page, so not even the first byte is
    // written.
    m_pages.SetUInt32(PageC2, 252, 0xFFFFFFFF);  // would pass the end: nothing
    EXPECT_EQ(m_pages.GetUInt32(PageC2, 4, 0), 0x01020304u);
    EXPECT_EQ(m_pages.GetInt16(PageC2, 8, 5), 5);  // outside the valid length
    EXPECT_EQ(m_pages.GetBuffer(PageC2)[9], 0xFE);
    EXPECT_EQ(m_pages.GetBuffer(PageC2)[252], 0);
    EXPECT_EQ(m_scanner.pageReads[0xC2], 0);
}

TEST_F(InquiryFixture, SetBufferRefusesMoreThanAPage)
{
    EXPECT_FALSE(m_pages.SetBuffer(PageC3, Bytes(256, 0x11)));
    EXPECT_FALSE(m_pages.IsAvailable(PageC3));
    EXPECT_TRUE(m_pages.SetBuffer(PageC3, Bytes(255, 0x11)));
}

TEST_F(InquiryFixture, UnknownPageTypeIsRefused)
{
    // The type is checked before anything is sent, so no command reaches the scanner and a getter
    // falls back to its default.
    EXPECT_EQ(m_pages.Read(static_cast<PageType>(0xC9)), kCalportParameterError);
    EXPECT_EQ(m_pages.GetUInt8(static_cast<PageType>(0x10), 4, 42), 42);
    EXPECT_EQ(m_scanner.commands.size(), 0u);
}

class DiagnosticsFixture : public FakeScannerTest {
protected:
    CScannerInterface m_interface{m_handle};
    CDiagnostics m_diag{m_interface};
    // Takes the newest list sent. At least one has to have gone out, since back() on an empty list
    // is undefined.
    Bytes LastList() const { return m_scanner.Of("senddiag").back().data; }
};

TEST_F(DiagnosticsFixture, CommandsAreSentByteForByte)
{
    struct Case {
        std::function<int()> call;
        Bytes list;
    };
    // Each list is a zero, the test code, a 16-bit big-endian count and that many parameters. The
    // life test has 7: the mode first, although it is the last argument, then 12 34, 00 56, 07 and
    // 08.
    const Case cases[] = {
        {[&] { return m_diag.EnterLifeTest(0x1234, 0x0056, 7, 8, static_cast<CDiagnostics::LifeTestMode>(2)); },
         {0x00, 0x81, 0x00, 0x07, 0x02, 0x12, 0x34, 0x00, 0x56, 0x07, 0x08}},
        {[&] { return m_diag.EnterMotorTest(true); }, {0x00, 0x14, 0x00, 0x04, 0x02, 0x00, 0xFF, 0xFF}},
        {[&] { return m_diag.EnterMotorTest(false); }, {0x00, 0x14, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFF}},
        {[&] { return m_diag.EnterLampTest(true); }, {0x00, 0x13, 0x00, 0x03, 0x01, 0x00, 0x00}},
        {[&] { return m_diag.EnterAutoGuideCurrentTest(9, 10); }, {0x00, 0x1F, 0x00, 0x02, 9, 10}},
        {[&] { return m_diag.EnterTestMode(); }, {0x00, 0x01, 0x00, 0x00}},
        {[&] { return m_diag.ExitTest(); }, {0x00, 0x00, 0x00, 0x01, 0x00}},
        {[&] { return m_diag.ColdReboot(); }, {0x00, 0x03, 0x00, 0x00}},
        {[&] { return m_diag.ReconnectUSB(); }, {0x00, 0x05, 0x00, 0x00}},
        {[&] { return m_diag.EnterOriginalGuideSensorTest(); }, {0x00, 0x15, 0x00, 0x00}},
        {[&] { return m_diag.EnterCalibrateATACTest(); }, {0x00, 0x20, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(LastList(), c.list);
    }
    EXPECT_EQ(m_diag.WarmReboot(), 0);
    const auto sent = m_scanner.Of("senddiag");
    ASSERT_GE(sent.size(), 2u);
    // A warm reboot takes two lists, test mode first and then the exit list with 1 as its
    // parameter, where ExitTest sends 0.
    EXPECT_EQ(sent[sent.size() - 2].data, (Bytes{0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(sent.back().data, (Bytes{0x00, 0x00, 0x00, 0x01, 0x01}));
}

TEST_F(DiagnosticsFixture, ExitTestModeStopsWhenTestModeIsRefused)
{
    m_scanner.sendDiagnosticResult = 2;
    m_scanner.lastAsc = 0x2C00;
    EXPECT_EQ(m_diag.ExitTestMode(), 0x2C00);
    // The refused list ends the call, so no second one follows it.
    EXPECT_EQ(m_scanner.Of("senddiag").size(), 1u);
}

TEST_F(DiagnosticsFixture, TestResultsAreTakenFromTheirBytes)
{
    m_scanner.diagnostics.push_back({0, {0, 0x13, 0, 3, 0, 77, 1}});
    bool good = false;
    int value = 0;
    EXPECT_EQ(m_diag.ReceiveLampTestResult(good, value), 0);
    EXPECT_TRUE(good);
    EXPECT_EQ(value, 77);
    // 0x50 has bits 6 and 4 set, which gives the two true flags and leaves CommunicationError
    // false. The currents follow from byte 5, with MaxCurrentUp first and LatestDownCurrent last.
    m_scanner.diagnostics.push_back({0, {0, 0x1F, 0, 8, 0x50, 1, 2, 3, 4, 5, 6, 7}});
    CDiagnostics::AutoGuideCurrentTestResult r;
    EXPECT_EQ(m_diag.ReceiveAutoGuideCurrentTestResult(r), 0);
    EXPECT_EQ(r.MaxCurrentUp, 1);
    EXPECT_EQ(r.LatestDownCurrent, 7);
    EXPECT_TRUE(r.NoAutoGuideSupport);
    EXPECT_FALSE(r.CommunicationError);
    EXPECT_TRUE(r.HwSafetyOn);
}

TEST_F(DiagnosticsFixture, ErrorListEntriesAndTheirTexts)
{
    // An entry is 64 bytes, a 16-bit code and 62 of text. The 130 announced bytes hold two
    // entries, and the 2 left over give no third one.
    Bytes list(4 + 130, 0);
    list[2] = 0, list[3] = 130;
    list[4] = 0x00, list[5] = 35;
    std::memcpy(list.data() + 6, "Lamp", 4);
    // This is the last text byte of the first entry, which is replaced by a zero.
    list[4 + 63] = 'X';  // always cut
    list[4 + 64] = 0x01, list[4 + 65] = 0x02;
    // The list is read twice: first the four header bytes to learn the length, then everything, 4
    // + 130 = 134 bytes.
    m_scanner.diagnostics.push_back({0, Bytes(list.begin(), list.begin() + 4)});
    m_scanner.diagnostics.push_back({0, list});
    const auto errors = m_diag.ReceiveDiagnosticErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(m_scanner.Of("recvdiag").back().length, 134);
    EXPECT_EQ(errors[0].code, 35);
    EXPECT_EQ(static_cast<uint32_t>(errors[0].result), qln::errors::MakeQlnResult(100, 40035, 1));
    EXPECT_EQ(errors[0].text.size(), 62u);
    EXPECT_EQ(errors[0].text.substr(0, 4), "Lamp");
    EXPECT_EQ(errors[0].text[61], '\0');
    EXPECT_EQ(errors[1].code, 0x0102);
    // Two texts of 62 make 124, and joining them adds 2 more characters.
    EXPECT_EQ(CDiagnostics::CombineText(errors).size(), 126u);
}

TEST_F(DiagnosticsFixture, AFailedListReadGivesZeroEntries)
{
    // The header announces 64 bytes, which is one entry. The read of the entries then fails, and
    // the entry is returned with code 0 and a text of zeros.
    m_scanner.diagnostics.push_back({0, {0, 0, 0, 64}});
    m_scanner.diagnostics.push_back({0x2400, {}});
    const auto errors = m_diag.ReceiveDiagnosticErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 0);
    EXPECT_EQ(errors[0].text, std::string(62, '\0'));
    EXPECT_TRUE(Logged("CDiagnostics::ReceiveDiagnosticErrors. ScanReceiveDiagnostic = 0x2400 (9216)"));
    m_scanner.diagnostics.push_back({0, {0, 0, 0, 64}});
    m_scanner.diagnostics.push_back({2, {}});
    m_scanner.lastAsc = 0x2C00;
    int result = 0;
    EXPECT_EQ(m_diag.ReceiveDiagnosticErrors(result).size(), 1u);
    EXPECT_EQ(result, 0x2C00);
    // With no scripted reply left the list is empty, and the result of the earlier failure is
    // overwritten with 0.
    EXPECT_TRUE(m_diag.ReceiveDiagnosticErrors(result).empty());
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace calporttest
