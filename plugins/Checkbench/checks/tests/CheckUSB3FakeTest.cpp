// The USB 3 check on the scripted stand-in library: a scanner that comes
// back under another handle, one whose identifier no listed scanner has any
// more, and the pattern and its comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "checkbench/checks/CheckUSB3.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "results/ResultsCheckItems.h"
#include "scanner/CScanner.h"

namespace usb3test {
namespace {

using namespace qln::checkbench;
using qlntest::Answer;
using qlntest::Bytes;

Bytes Pattern()
{
    Bytes b(kUsb3PatternBytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i + (i >> 8)) % 256);
    return b;
}

class Usb3OnFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        Bytes status(100, 0);
        status[0] = 3;
        status[78] = 3;
        m_scanner.lastRead[0x80 << 16] = {0, status};
        m_scanner.lastRead[0] = {0, Pattern()};
        m_scanner.scannerIds = {100};
    }
    void TearDown() override { InstallFakeScanner(nullptr); }

    QlnResult Run(CResults_CheckUSB3* results)
    {
        auto wrapper = std::make_unique<CScanner>();
        wrapper->AttachHandle(100);
        CCheckUSB3 check(std::move(wrapper), &m_settings, results);
        check.SetReport([this](const std::string& line) { m_lines.push_back(line); });
        const QlnResult r = check.DoCheck();
        m_handle = check.Scanner()->GetHandle();
        return r;
    }

    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CheckUSB3ParamRecord m_settings;
    std::vector<std::string> m_lines;
    int m_handle = -1;
};

TEST_F(Usb3OnFake, AScannerBackUnderAnotherHandleIsFoundByItsIdentifierAndTheHandleReported)
{
    // After the reconnect the library lists the scanner as 101.
    m_scanner.onCommand = [this](const qlntest::Command& c) {
        if (c.op == "senddiag") {
            m_scanner.scannerIds = {101};
            m_scanner.scannerIdOf[101] = 100;
        }
    };
    m_settings.Times4Mb = 2;
    CResults_CheckUSB3 results;
    results.Reset();
    EXPECT_EQ(Run(&results), 0);
    EXPECT_EQ(results.m_iNewScannerHandle, 101);
    EXPECT_EQ(m_handle, 101);
    EXPECT_EQ(results.m_iSucceeded4MbTransfers, 2);
    EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), "ADY:Info: USB2 handle changed."), 1);
    // Only the switched handle was closed, and the library never.
    EXPECT_EQ(m_scanner.Count("closelib"), 0u);
    const auto closes = m_scanner.Of("close");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].a, 100);
    EXPECT_EQ(closes[1].a, 101);
    // The pattern went out in pieces of 65 532 bytes to buffer 21, the last one 256.
    const auto writes = m_scanner.Of("writebuffer");
    ASSERT_EQ(writes.size(), 65u);
    EXPECT_EQ(writes[0].b, 21);
    EXPECT_EQ(writes[0].a, 1);
    EXPECT_EQ(writes[1].offset, 65532);
    EXPECT_EQ(writes.back().length, 4194304 - 64 * 65532);
    const auto scans = m_scanner.Of("scan");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].data, Bytes{254});
}

TEST_F(Usb3OnFake, AnIdentifierThatNoListedScannerHasAfterTheReconnectGives1145)
{
    m_scanner.onCommand = [this](const qlntest::Command& c) {
        if (c.op == "senddiag") m_scanner.scannerIdOf[100] = 8;
    };
    m_settings.Times4Mb = 2;
    m_settings.AlwaysUseError = true;
    CResults_CheckUSB3 results;
    results.Reset();
    EXPECT_EQ(Run(&results), ToQlnResult(kUsb3NoScanner));
    EXPECT_EQ(results.m_iResult, static_cast<int32_t>(ToQlnResult(kUsb3NoScanner)));
    EXPECT_EQ(m_scanner.Count("open"), 0u);
    EXPECT_EQ(m_scanner.Count("next"), 5u * 2u);
    EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
}

TEST_F(Usb3OnFake, WithoutASettingsBlockAKeptErrorIsTheResultWithoutARecordToo)
{
    Bytes wrong = Pattern();
    wrong[3] ^= 0xFF;
    m_scanner.lastRead[0] = {0, wrong};
    qln::op::ScriptedPrompt prompt({qln::op::Answer::Yes});
    qln::op::ScopedOperatorPrompt scoped(prompt);
    auto wrapper = std::make_unique<CScanner>();
    wrapper->AttachHandle(100);
    CCheckUSB3 check(std::move(wrapper), nullptr, nullptr);
    EXPECT_EQ(check.DoCheck(), ToQlnResult(kUsb3ReadDataWrong));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Keep Error ? (1 bytes differ)");
    EXPECT_EQ(prompt.Asked()[0].caption, "USB3 Error Keep");
    EXPECT_EQ(prompt.Asked()[0].defaultAnswer, qln::op::Answer::Yes);
}

TEST(Usb3Pattern, FillAndCountAgreeWithTheByteRule)
{
    std::vector<uint8_t> p(kUsb3PatternBytes);
    FillUsb3Pattern(p.data(), p.size());
    for (std::size_t i = 0; i < p.size(); ++i) ASSERT_EQ(p[i], Usb3PatternByte(i)) << i;
    std::vector<uint8_t> r = p;
    EXPECT_EQ(CountPatternDifferences(r.data(), r.size(), p.data()), 0u);
    const std::size_t places[] = {0, 4095, 4096, 70000, r.size() - 1};
    for (std::size_t at : places) r[at] ^= 1;
    EXPECT_EQ(CountPatternDifferences(r.data(), r.size(), p.data()), std::size(places));
    EXPECT_EQ(CountPatternDifferences(r.data(), 4096, p.data()), 2u);
    EXPECT_EQ(CountPatternDifferences(r.data(), 0, p.data()), 0u);
}

}  // namespace
}  // namespace usb3test
