// The stop-start scans on a scripted scanner that streams a synthetic page:
// the stop-start command byte for byte before and after a commanded scan
// (also a failed one), the ends of the medium, the sleeping way's polls of
// the paper position on the manual clock, blocks that do not fit the target,
// a scanner that never stops, a cancel, and the stops switched off.
#include <gtest/gtest.h>

#include <vector>

#include "BlockScanRig.h"
#include "errors/ErrorTables.h"
#include "measure/StopStartScan.h"

namespace stopstartscantest {
namespace {

using blockscanrig::BlockScanRig;
using qlntest::Bytes;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

class StopStartScanTest : public BlockScanRig {
protected:
    void Prepare(CStopStart_Scan& s, double length, int stops, int dpi)
    {
        s.m_ptrScanner = &m_s;
        s.m_ptrPicture = &m_target;
        s.m_iColorMode = 2;
        s.m_iNumberOfStops = stops;
        s.m_iResolution = dpi;
        s.m_dX = 0;
        s.m_dY = 1.0;
        s.m_dWidth = static_cast<double>(Width()) / dpi;
        s.m_dLength = length;
    }
    // The data of every SEND 0x8A/2.
    std::vector<Bytes> StopStartCommands() const
    {
        std::vector<Bytes> out;
        for (const auto& c : m_scanner.commands)
            if (c.op == "send" && c.a == 0x8A && c.b == 2)
                out.push_back(c.data);
        return out;
    }
    // Status reads once the scan runs answer these positions (the last one
    // for ever); the polls are counted.
    void Positions(std::vector<uint32_t> positions)
    {
        m_positions = std::move(positions);
        m_scanner.onStatusRead = [this] {
            // The polls between the scan's first block and its stop.
            if (!Polling())
                return;
            if (m_cancelAtPoll > 0 && m_polls + 1 == m_cancelAtPoll)
                CCancel::RequestCancel();
            const uint32_t p = m_positions[std::min(m_polls, m_positions.size() - 1)];
            ++m_polls;
            Bytes r = Status(4, 0x30);
            for (int i = 0; i < 4; ++i)
                r[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(p >> (24 - 8 * i));
            m_scanner.lastRead[0x80 << 16] = {0, r};
        };
    }

    // A status read of the wait: a second or more after the scan's first
    // block, before its stop (the scan's own reads come at once).
    bool Polling()
    {
        if (!m_scanner.streaming || m_scanner.stopped || m_scanner.imageReads == 0)
            return false;
        if (m_firstBlockMs == 0)
            m_firstBlockMs = plat::TickCount64();
        return plat::TickCount64() >= m_firstBlockMs + 1000;
    }

    CPicture m_target;
    uint64_t m_firstBlockMs = 0;
    std::vector<uint32_t> m_positions;
    size_t m_polls = 0;
    size_t m_cancelAtPoll = 0;
};

TEST_F(StopStartScanTest, TheCommandTellsTheIntervalAndIsSwitchedOffAfterTheScan)
{
    struct Case {
        int stops;
        Bytes command;
        int scanResult;
    } cases[] = {
        {3, {0x00, 0x00, 0x0B, 0xB8, 0x01}, 0},
        {1, {0x00, 0x00, 0x17, 0x70, 0x00}, 0},
        {3, {0x00, 0x00, 0x0B, 0xB8, 0x01}, 2},  // the scan fails: the stops go off all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stops);
        // 20 inches at 600 dpi, a strip of 30 pixels.
        Configure({30}, 1, 30 * 600, 12000, 0.05, 600);
        m_scanner.commands.clear();
        m_scanner.sent = 0;
        m_scanner.streaming = false;
        m_scanner.scanResult = c.scanResult;
        m_scanner.lastAsc = 0x0401;
        CStopStart_Scan s;
        Prepare(s, 20.0, c.stops, 600);
        const int result = s.Scan_StopStartByFirmwareCommand();
        const auto sent = StopStartCommands();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], c.command);
        EXPECT_EQ(sent[1], (Bytes{0, 0, 0, 0, 0}));
        if (c.scanResult == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(m_target.m_iHeight, 12000);
        } else {
            EXPECT_NE(result, 0);
        }
        m_scanner.scanResult = 0;
    }
}

TEST_F(StopStartScanTest, EitherEndOfTheMediumEndsACommandedScanWithSuccess)
{
    for (const int code : {0x3B09, 0x3B0A}) {
        SCOPED_TRACE(code);
        Configure({40}, 1, 4000, 100, 0.4, 100);
        m_scanner.sent = 0;
        m_scanner.streaming = false;
        m_scanner.endCode = code;
        CStopStart_Scan s;
        // One inch more than the page has: the reads end with the medium's end.
        Prepare(s, 2.0, 1, 100);
        EXPECT_EQ(s.Scan_StopStartByFirmwareCommand(), 0);
        EXPECT_EQ(m_target.m_iHeight, 100);
    }
}

TEST_F(StopStartScanTest, TheSleepingWayWaitsUntilThePositionStandsThenReadsToTheEnd)
{
    Configure({40}, 1, 40 * 10, 300, 0.4, 100);
    Positions({100, 250, 250, 400});
    // Something held before: freed, and the picture is the scan's.
    ASSERT_TRUE(m_target.CreateFilled(100, 40, 500, PIC_GRAY, 7, 7, 7));
    CStopStart_Scan s;
    Prepare(s, 2.0, 0, 100);
    const uint64_t before = plat::TickCount64();
    EXPECT_EQ(s.Scan_StopStartBySleeping(), 0);
    EXPECT_EQ(m_polls, 3u);
    EXPECT_GE(plat::TickCount64() - before, 3000u);
    // Room for 3 inches with 10 % spare (330 lines): every line of the page fits.
    EXPECT_EQ(m_target.m_iWidth, 40);
    EXPECT_EQ(m_target.m_iHeight, 300);
    for (int y = 0; y < 300; y += 13)
        for (int x = 0; x < 40; x += 7)
            ASSERT_EQ(m_target.m_Buffer[y * 40 + x], Pattern(y, x, 0)) << y << " " << x;
    EXPECT_GE(StopsSent(), 1u);
}

TEST_F(StopStartScanTest, BlocksBeyondTheTargetsRoomAreDroppedAndTheScanSucceeds)
{
    // Room for 1 + 1 inch (220 lines of 40 bytes); the page has 900 lines in
    // blocks of 10 lines.
    Configure({40}, 1, 40 * 10, 900, 0.4, 100);
    Positions({50, 50});
    CStopStart_Scan s;
    Prepare(s, 1.0, 0, 100);
    EXPECT_EQ(s.Scan_StopStartBySleeping(), 0);
    EXPECT_LE(m_target.m_iReceived, m_target.m_iLength);
    EXPECT_GT(m_target.m_iHeight, 200);
    EXPECT_LT(m_target.m_iHeight, 220);
    for (int y = 0; y < m_target.m_iHeight; y += 11)
        ASSERT_EQ(m_target.m_Buffer[y * 40 + 3], Pattern(y, 3, 0)) << y;
}

TEST_F(StopStartScanTest, AScannerThatNeverStopsEndsTheWaitWith1010AfterTheBound)
{
    Configure({40}, 1, 400, 300, 0.4, 100);
    m_scanner.onStatusRead = [this] {
        if (!Polling())
            return;
        ++m_polls;
        Bytes r = Status(4, 0x30);
        r[4] = static_cast<uint8_t>((m_polls + 10) >> 8);
        r[5] = static_cast<uint8_t>(m_polls + 10);
        m_scanner.lastRead[0x80 << 16] = {0, r};
    };
    CStopStart_Scan s;
    Prepare(s, 2.0, 0, 100);
    EXPECT_EQ(s.Scan_StopStartBySleeping(), Code(1010));
    EXPECT_EQ(m_polls, static_cast<size_t>(CStopStart_Scan::kStopWaitSeconds));
    EXPECT_TRUE(Logged("ERROR: The scanner did not stop within 120 seconds."));
    EXPECT_GE(StopsSent(), 1u);
}

TEST_F(StopStartScanTest, ACancelDuringTheWaitOrTheReadingGives120AndStopsTheScan)
{
    for (const bool whileReading : {false, true}) {
        SCOPED_TRACE(whileReading);
        Configure({40}, 1, 400, 300, 0.4, 100);
        m_scanner.sent = 0;
        m_scanner.streaming = false;
        m_scanner.commands.clear();
        CCancel::Reset();
        m_polls = 0;
        m_firstBlockMs = 0;
        Positions({100, 100});
        if (whileReading)
            m_scanner.onImageRead = [](int read) {
                if (read == 4)
                    CCancel::RequestCancel();
            };
        else
            m_cancelAtPoll = 2;
        CStopStart_Scan s;
        Prepare(s, 2.0, 0, 100);
        EXPECT_EQ(s.Scan_StopStartBySleeping(), Code(120));
        EXPECT_TRUE(s.m_bStop);
        EXPECT_GE(StopsSent(), 1u);
        EXPECT_TRUE(Logged("CCancel::IsCancelRequested()"));
        m_scanner.onImageRead = nullptr;
    }
}

}  // namespace
}  // namespace stopstartscantest
