// The SET WINDOW block, gamma, levels, scan options and the scan commands.
#include "ScannerRig.h"
#include "errors/ErrorTables.h"

namespace scannertest {
namespace {

// Writes the low width bytes of v into b, most significant first: 600 (0x0258) at width 2 becomes
// 0x02, 0x58. Indexing is unchecked, so at + width must not pass the end of b.
void BE(Bytes& b, size_t at, uint32_t v, int width)
{
    for (int i = 0; i < width; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}

struct WindowCase {
    int kind;
    uint8_t composition;
    uint8_t bits;
};

class WindowBlockTest : public ScannerTest, public ::testing::WithParamInterface<WindowCase> {};

// The whole block is compared, so any byte not set in expected must be 0. That is how the test
// shows that the arguments 7, 8 and 9 leave no trace in the block.
TEST_P(WindowBlockTest, BlockByteForByte)
{
    Page(0xC1, 124) = 1;    // software pipeline: y stays as given
    Page(0xC1, 66) = 80;    // descriptor 72 bytes, byte 77 set for colour
    const WindowCase c = GetParam();
    EXPECT_EQ(m_s.SetScanWindow(c.kind, 600, 120, 240, 12000, 24000, 0x80, 0x01020304, 7, 8, 9, 0x0A0B0C0D, 0x44), 0);
    const auto windows = m_scanner.Of("setwindow");
    ASSERT_EQ(windows.size(), 1u);
    // Eight bytes come before the descriptor, so 72 + 8 = 80. Byte 7 holds the descriptor length,
    // 72, not the total.
    ASSERT_EQ(windows[0].length, 80);
    Bytes expected(80, 0);
    expected[7] = 72;
    BE(expected, 10, 600, 2);
    BE(expected, 12, 600, 2);
    BE(expected, 14, 120, 4);
    BE(expected, 18, 240, 4);
    BE(expected, 22, 12000, 4);
    BE(expected, 26, 24000, 4);
    expected[33] = c.composition;
    expected[34] = c.bits;
    // Kind 1 is the one case here where 0x80 appears. For the other kinds bytes 31 and 40 must
    // stay 0 although the same 0x80 is passed.
    if (c.kind == 1) {
        expected[31] = 0x80;
        expected[40] = 0x80;
    }
    if (c.kind == 3 || c.kind == 4) {
        expected[60] = 4;
        expected[77] = 100;
    }
    BE(expected, 52, 0x01020304, 4);
    BE(expected, 56, 0x0A0B0C0D, 4);
    expected[68] = 0x44;
    EXPECT_EQ(windows[0].data, expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WindowBlockTest,
                         ::testing::Values(WindowCase{1, 0, 1}, WindowCase{2, 2, 8}, WindowCase{3, 5, 0x18},
                                           WindowCase{4, 5, 0x30}, WindowCase{7, 0, 0}));

TEST_F(ScannerTest, MerrowDoublesValue56At1200)
{
    SetFamily(39);
    m_s.SetScanWindow(2, 1200, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0x100000, 0);
    const auto w = m_scanner.Of("setwindow").back();
    EXPECT_EQ(w.data[56], 0x00);
    EXPECT_EQ(w.data[57], 0x20);
    // Bytes 56 to 59 are big-endian, so 0x20 in byte 57 means 0x200000. The first call got there
    // by doubling 0x100000; this value must stay as it is, since doubling it would give 0x40.
    m_s.SetScanWindow(2, 1200, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0x200000, 0);
    EXPECT_EQ(m_scanner.Of("setwindow").back().data[57], 0x20);
}

TEST_F(ScannerTest, WindowCounterAddsOneToNineThenZero)
{
    // Holds what each call added to the given y of 1000. The check below is relative to the first
    // offset because earlier tests in the process may have moved the counter.
    std::vector<int> offsets;
    for (int i = 0; i < 10; ++i) {
        m_s.SetWindowArea(0, 1000, 10, 10);
        offsets.push_back(m_s.WindowY() - 1000);
    }
    // The counter is process-wide: it goes on from where it stands.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(offsets[static_cast<size_t>(i)], (offsets[0] + i) % 10);
    // Back at 0, the next window gets 1, as the first one of a process does.
    CScanner::ResetWindowCounter();
    m_s.SetWindowArea(0, 1000, 10, 10);
    EXPECT_EQ(m_s.WindowY(), 1001);
    Page(0xC1, 124) = 1;
    // Earlier windows have already used the page, so the changed byte 124 is followed by a clear
    // before the next window is set.
    m_s.ClearInquiryPages();
    m_s.SetWindowArea(0, 1000, 10, 10);
    EXPECT_EQ(m_s.WindowY(), 1000);
}

TEST_F(ScannerTest, YResolutionOverridesAndFixedFeed)
{
    m_s.m_bFixedFeedResolution = true;
    m_s.SetWindowResolution(300);
    EXPECT_EQ(m_s.WindowYResolution(), 800);
    m_s.m_bFixedFeedResolution = false;
    // The override serves one call: 150 replaces the requested 300, then the flag drops and the
    // value returns to -1. Fixed feed is switched off first so that it cannot decide the result.
    m_s.m_bYResolutionOverridePending = true;
    m_s.m_YResolutionOverride = 150;
    m_s.SetWindowResolution(300);
    EXPECT_EQ(m_s.WindowYResolution(), 150);
    EXPECT_FALSE(m_s.m_bYResolutionOverridePending);
    EXPECT_EQ(m_s.m_YResolutionOverride, -1);
}

TEST_F(ScannerTest, ScanOption19AboveTwoWritesNothing)
{
    // The cast gives 4294967295, which counts as above two. Both refusals must come before option
    // 9 is written, or the pair would be half applied.
    EXPECT_EQ(m_s.SetScanOptions9And19(1, static_cast<unsigned>(-1)), -100);
    EXPECT_EQ(m_s.SetScanOptions9And19(1, 3), -100);
    EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
    EXPECT_EQ(m_s.SetScanOptions9And19(1, 2), 0);
    const auto w = m_scanner.Of("writebuffer");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].data, (Bytes{0, 9, 1}));
    EXPECT_EQ(w[1].data, (Bytes{0, 19, 2}));
    EXPECT_EQ(w[1].b, 235);
}

TEST_F(ScannerTest, LevelsAreScaledTo255)
{
    // 214 maps to 255, and 193 * 255 / 214 = 229.98 must give 230, so the result is rounded;
    // truncation would give 229. The six levels lie four bytes apart, with the value in the first
    // byte of each group.
    EXPECT_EQ(m_s.SetRGBLevels(214, 214, 193, 0, 0, 0, false), 0);
    const auto send = m_scanner.Of("send").back();
    EXPECT_EQ(send.a, 250);
    EXPECT_EQ(send.b, 2);
    Bytes expected(24, 0);
    expected[0] = 255;
    expected[4] = 255;
    expected[8] = 230;
    EXPECT_EQ(send.data, expected);
    EXPECT_EQ(StatusReads(), 0u);
    m_s.SetRGBLevelsRaw(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(m_scanner.Of("send").back().data[20], 6);
    EXPECT_EQ(StatusReads(), 1u);
}

TEST_F(ScannerTest, LightOffRowOneAloneRaisesTheDescriptor)
{
    Page(0xC1, 66) = 20;  // descriptor 12 bytes
    m_s.m_bUse_CIS_LightOff = true;
    m_s.m_bCheckLightOffRows = false;
    EXPECT_EQ(m_s.SetScanWindow(2, 300, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0), 0);
    const auto w = m_scanner.Of("setwindow").back();
    EXPECT_EQ(w.data[80], 0x20);
    // Byte 80 is the 81st of the block, so the descriptor needs at least 81 - 8 = 73 bytes,
    // whatever the page says. Both light-off flags are down after the window is sent, and the row
    // check is on again.
    EXPECT_GE(w.data[7], 73);
    EXPECT_EQ(w.length, w.data[7] + 8);
    EXPECT_FALSE(m_s.m_bUse_CIS_LightOff);
    EXPECT_FALSE(m_s.m_bUse_CIS_LightOff_Row2);
    EXPECT_TRUE(m_s.m_bCheckLightOffRows);
}

TEST_F(ScannerTest, DifferingLightOffRowsAreShownOnCisFamilies)
{
    qln::op::ScriptedPrompt prompt;
    // Declared after the prompt it refers to, so it is destroyed first.
    qln::op::ScopedOperatorPrompt scope(prompt);
    SetFamily(12);
    m_s.m_bUse_CIS_LightOff_Row2 = true;
    m_s.SendSetWindowCommand();
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "m_bUse_CIS_LightOff != m_bUse_CIS_LightOff_Row2");
    // The message does not stop the window: it is still sent, with 0x40 for row two where row one
    // gives 0x20.
    EXPECT_EQ(m_scanner.Of("setwindow").back().data[80], 0x40);
}

TEST_F(ScannerTest, DescriptorLengthBelowEightIsRefused)
{
    Page(0xC1, 66) = 7;
    EXPECT_EQ(m_s.SetScanWindow(2, 300, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0), -100);
    EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
}

TEST_F(ScannerTest, GammaTableInOneOrThreePlanes)
{
    SetBE32(0xC4, 36, 256);  // raised to 512
    EXPECT_EQ(m_s.SendGammaCurve(1.0, 0, 0), 0);
    auto send = m_scanner.Of("send").back();
    EXPECT_EQ(send.a, 3);
    // The length covers three planes even when the third is left empty. Planes start at 0, 512 and
    // 1024, so 1024 + 511 is the last byte of the third.
    ASSERT_EQ(send.length, 3 * 512);
    EXPECT_EQ(send.data[1024 + 511], 0);
    EXPECT_NE(send.data[511], 0);
    Page(0xC1, 8) = 1;
    m_s.ClearInquiryPages();
    m_s.SendGammaCurve(1.0, 0, 0);
    send = m_scanner.Of("send").back();
    EXPECT_EQ(send.data[1024 + 511], send.data[511]);
}

TEST_F(ScannerTest, HugeGammaTableIsRefusedUnallocated)
{
    SetBE32(0xC4, 36, 0x555556);  // three planes would not fit 24 bits
    EXPECT_EQ(m_s.SendGammaCurve(1.0, 0, 0), -100);
    // As a signed 32-bit number this is -1, which could pass for a small size and be raised to the
    // minimum. It must be refused as huge.
    SetBE32(0xC4, 36, 0xFFFFFFFFu);
    m_s.ClearInquiryPages();
    EXPECT_EQ(m_s.SendGammaCurve(1.0, 0, 0), -100);
    EXPECT_EQ(m_scanner.Count("send"), 0u);
}

struct ScanCase {
    int asc;
    int expected;
};

class ScanResultTest : public ScannerTest, public ::testing::WithParamInterface<ScanCase> {};

// With a scan result of 2 the sense code decides: 0x3B09 becomes a result of its own, 0x3A85
// counts as success and 0x2600 is passed on unchanged. The scan is counted in each case.
TEST_P(ScanResultTest, SenseCodesOfScan)
{
    m_scanner.scanResult = 2;
    m_scanner.lastAsc = GetParam().asc;
    EXPECT_EQ(m_s.SendScanCommand(7), GetParam().expected);
    const auto scans = m_scanner.Of("scan");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].data, Bytes{7});
    EXPECT_EQ(m_s.ScanCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, ScanResultTest,
                         ::testing::Values(ScanCase{0x3B09, static_cast<int>(ToQlnResult(1199))}, ScanCase{0x3A85, 0},
                                           ScanCase{0x2600, 0x2600}));

TEST_F(ScannerTest, StopDrainsTheImageDataAndLogsTheBlackLevel)
{
    Page(0xC6, 90) = 1;
    AlwaysStatus(Status(4, 0x24));
    const int dataKey = 0;
    m_scanner.reads[dataKey].push_back({0, Bytes(1000, 1)});
    m_scanner.reads[dataKey].push_back({0, Bytes(10, 1)});
    // Answers the reads after the two queued blocks. The empty block ends the draining, hence
    // three data reads.
    m_scanner.lastRead[dataKey] = {0, {}};
    Bytes text(4096, 'b');
    m_scanner.lastRead[0x80 << 16 | 224] = {0, text};
    m_s.SendScanCommand(0);  // one SCAN, so the black level is due
    // Drops the commands sent so far, so the counts below cover StopScan alone.
    m_scanner.commands.clear();
    EXPECT_EQ(m_s.StopScan(), 0);
    const auto reads = m_scanner.Of("read");
    size_t data = 0;
    size_t black = 0;
    for (const auto& r : reads) {
        data += r.a == 0 ? 1 : 0;
        black += r.a == 0x80 && r.b == 224 ? 1 : 0;
    }
    EXPECT_EQ(data, 3u);
    EXPECT_EQ(black, 1u);
    EXPECT_TRUE(Logged("StopScan"));
    EXPECT_TRUE(Logged(std::string(4095, 'b')));
    m_scanner.sendResult = 2;
    m_scanner.lastAsc = 0x2C00;
    EXPECT_EQ(m_s.ResetScanSystem(), 0x2C00);
    EXPECT_TRUE(Logged("ResetScanSystem"));
}

TEST_F(ScannerTest, DrainingIsBounded)
{
    AlwaysStatus(Status(4, 0x24));
    // The data never runs out here, so the block limit is what ends the loop.
    m_scanner.lastRead[0] = {0, Bytes(16, 1)};
    m_s.DrainScanData();
    const auto reads = m_scanner.Of("read");
    size_t data = 0;
    for (const auto& r : reads)
        data += r.a == 0 ? 1 : 0;
    EXPECT_EQ(data, static_cast<size_t>(kDrainMaxBlocks));
}

}  // namespace
}  // namespace scannertest
