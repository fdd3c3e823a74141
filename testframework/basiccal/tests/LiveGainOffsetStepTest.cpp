// The live gain/offset step on the scripted stand-in library: the modes it
// runs, the loop limit, the blocks it analyses, the echo wait, the window
// failure, the cancel and the families whose analysis failure ends the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BasicCalRig.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "scanner/ContScan.h"

namespace basiccaltest {
namespace {

using Calibration = CPCAidedBasicCalibration;

// Drives the live gain/offset step and its echo wait with scripted scanner replies and checks
// results, error numbers, log lines and command counts. A hook on the commands hands out the
// prepared block from the scan command on and counts the image reads that follow, so a test sets
// the block first, runs the step and then compares the count. Fresh separates runs that share one
// test, as commands and reads would otherwise add up. The echo fixture builds on the same hook but
// opens the scan itself and scripts the blocks one by one.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

class LiveGainOffsetStepTest : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        // Blocks come only once the scan has started, so that the drain of
        // the resets finds nothing.
        m_scanner.onCommand = [this](const Command& c) {
            if (c.op == "scan") {
                m_started = true;
                // The block is taken at the scan command, so Blocks has to be called before the
                // step runs.
                m_scanner.lastRead[0] = {0, m_block};
            }
            // The drains of the stop and the resets read 4 MiB blocks.
            if (c.op == "read" && c.a == 0 && m_started && c.length < (4 << 20))
                ++m_imageReads;
        };
        // A small limit keeps a run short that ends at nothing else; a setting of 0 would mean
        // 5000 passes.
        m_settings.MaxLiveGainOffsetCalibrationLoops = 20;
    }

    // A case of a table starts afresh.
    void Fresh()
    {
        // The command record goes too, or a check for one setwindow would also count the windows
        // of earlier rows. Just the replies under key 0 are erased; other scripted replies stay.
        m_scanner.commands.clear();
        m_scanner.lastRead.erase(0);
        m_scanner.reads.erase(0);
        m_started = false;
        m_imageReads = 0;
    }

    // The blocks every image read returns from the scan command on.
    void Blocks(size_t bytes, uint8_t fill = 0x80) { m_block.assign(bytes, fill); }

    std::vector<int> LoggedModes() const
    {
        std::vector<int> modes;
        const std::string head = "CPCAidedBasicCalibration::DoLiveGainOffsetCalibration mode ";
        for (const std::string& l : LogLines())
            if (l.rfind(head, 0) == 0)
                modes.push_back(std::stoi(l.substr(head.size())));
        return modes;
    }

    size_t Count(const std::string& op, int a, int b) const
    {
        const auto all = m_scanner.Of(op);
        return static_cast<size_t>(
            std::count_if(all.begin(), all.end(), [&](const Command& c) { return c.a == a && c.b == b; }));
    }

    qln::worker::CalibrateBasicParameters m_settings;
    Bytes m_block;
    int m_imageReads = 0;
    bool m_started = false;
};

TEST_F(LiveGainOffsetStepTest, ThePageByteAndTheColourSupportChooseTheModes)
{
    struct Case {
        uint8_t colourKind;  // page 193 byte 8
        std::vector<int> modes;
    };
    // Kind 1 expects gray and then colour, kind 2 goes straight to colour without a gray pass, and
    // kind 0 leaves colour out.
    const Case cases[] = {{2, {3}}, {1, {2, 3}}, {0, {2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.colourKind));
        Page(0xC1, 8) = c.colourKind;
        // The page byte is changed first and the scanner's pages are cleared after it, so that the
        // row does not run on the kind of the row before.
        m_s.ClearInquiryPages();
        m_s.AttachHandle(100);
        // Each row logs to a file of its own because LoggedModes gathers from the whole log. In a
        // shared file the second row would find {3, 2, 3} instead of {2, 3}.
        SetLogFile(m_root.sub("modes" + std::to_string(c.colourKind) + ".log"));
        m_log = m_root.sub("modes" + std::to_string(c.colourKind) + ".log");
        Calibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        // An abort lets every mode go straight to its stop, so the modes show
        // without a scan.
        cal.m_bAbort = true;
        // An abort alone is no failure: the result stays 0, and with kind 1 both modes are still
        // entered and logged.
        EXPECT_EQ(cal.DoLiveGainOffsetCalibration(), 0);
        EXPECT_EQ(LoggedModes(), c.modes);
        EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
    }
}

TEST_F(LiveGainOffsetStepTest, TheLoopLimitEndsTheStepWith37168AndNoFurtherMode)
{
    struct Case {
        int setting;
        int passes;
    };
    // Settings of 0 and below fall back to 5000 passes, while a positive one is taken as it is.
    for (const Case& c : {Case{0, 5000}, Case{-4, 5000}, Case{7, 7}}) {
        SCOPED_TRACE(c.setting);
        Fresh();
        m_settings.MaxLiveGainOffsetCalibrationLoops = c.setting;
        // Blocks of 1000 bytes are never analysed.
        Blocks(1000);
        Calibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        EXPECT_EQ(cal.LiveGainOffsetLoopLimit(), c.passes);
        // The step returns the plain failure value, and the reason is found in m_iErrorNo.
        EXPECT_EQ(cal.DoLiveGainOffsetCalibration(), Calibration::kPlainFailure);
        EXPECT_EQ(cal.m_iErrorNo, static_cast<int32_t>(0x823703D2));
        // The literal above pins the packed form of the error: its low 16 bits, 0x03D2, are 978.
        EXPECT_EQ(cal.m_iErrorNo, Code(978));
        EXPECT_TRUE(cal.m_bCalibrationFailed);
        // A block too short for the analysis still uses up a pass, so reads and passes agree.
        EXPECT_EQ(m_imageReads, c.passes);
        EXPECT_TRUE(Logged("Error: ERROR_LIVE_GAIN_OFFSET_MAX_CALIBRATION_LOOP_EXCEEDED"));
        // A colour scanner, yet the gray mode was the only one.
        EXPECT_EQ(m_scanner.Count("setwindow"), 1u);
        EXPECT_GE(TraceReads(), 1u);
    }
}

TEST_F(LiveGainOffsetStepTest, BlocksOf1000BytesOrFewerAreNotAnalysed)
{
    struct Case {
        size_t bytes;
        bool analysed;
    };
    // The rows close in on the boundary: 1000 bytes are still too few, and 1001 are the first to
    // be analysed.
    for (const Case& c : {Case{0, false}, Case{999, false}, Case{1000, false}, Case{1001, true}}) {
        SCOPED_TRACE(c.bytes);
        const std::string log = m_root.sub("blocks" + std::to_string(c.bytes) + ".log");
        SetLogFile(log);
        m_log = log;
        Fresh();
        m_settings.MaxLiveGainOffsetCalibrationLoops = 5;
        Blocks(c.bytes);
        Calibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        EXPECT_EQ(cal.DoLiveGainOffsetCalibration(), Calibration::kPlainFailure);
        // The live analysis logs its counters once it was called.
        EXPECT_EQ(Logged("m_iCall_Do = 5"), c.analysed);
        EXPECT_EQ(LoggedContaining("CLiveGainOffset use mode"), c.analysed);
    }
}

TEST_F(LiveGainOffsetStepTest, TheWhitePatchPlacesTheSheetAndAFailingPositioningEndsTheStep)
{
    Blocks(1000);
    // One pass is enough here, since the sheet is positioned before the window is set.
    m_settings.MaxLiveGainOffsetCalibrationLoops = 1;
    {
        Calibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        cal.m_SheetInfo.WhitePatch.Set(true, 1.0, 30.0, 2.5, 1.0);
        cal.DoLiveGainOffsetCalibration();
        const auto moves = m_scanner.Of("objpos");
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves.front().a, 2);
        // The patch sends the sheet to 3600, while the untouched sheet info in the second half
        // gives 12000; the difference shows that the patch is used.
        EXPECT_EQ(moves.front().b, 3600);
    }
    // Without this the first move found below would still be the 3600 of the first half.
    Fresh();
    {
        Calibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        m_scanner.objectPositionResult = 0x3A85;
        EXPECT_EQ(cal.DoLiveGainOffsetCalibration(), 0x3A85);
        const auto moves = m_scanner.Of("objpos");
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves.front().b, 12000);
        EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
        // The positioning's own result is handed through and m_iErrorNo stays 0, so a caller has
        // to look at the return value as well.
        EXPECT_EQ(cal.m_iErrorNo, 0);
    }
}

TEST_F(LiveGainOffsetStepTest, AWindowFailureGives977AndNoBlockIsRead)
{
    Blocks(2000);
    m_scanner.setWindowResult = 0x2400;
    Calibration cal(&m_s, 0);
    cal.m_ptrSettings = &m_settings;
    const int result = cal.DoLiveGainOffsetCalibration();
    // Two different values come out: the return value is what the window call gave, and m_iErrorNo
    // holds the step's own error 977.
    EXPECT_EQ(result, 0x2400);
    EXPECT_EQ(cal.m_iErrorNo, static_cast<int32_t>(0x843703D1));
    EXPECT_EQ(cal.m_iErrorNo, Code(977));
    EXPECT_EQ(m_imageReads, 0);
    // One mode only, and the step still ends with the refeed (status type 3).
    EXPECT_EQ(m_scanner.Count("setwindow"), 1u);
    const auto sends = m_scanner.Of("send");
    ASSERT_FALSE(sends.empty());
    EXPECT_TRUE(std::any_of(sends.begin(), sends.end(), [](const Command& c) { return c.b == 3; }));
}

TEST_F(LiveGainOffsetStepTest, ACancelEndsTheLoopBeforeTheBlockIsAnalysed)
{
    Blocks(5000);
    // The capture copies the fixture's hook before the assignment replaces it. Calling it first
    // keeps the block and the read count working; without it no block would be handed out and
    // m_imageReads would stay 0.
    m_scanner.onCommand = [previous = m_scanner.onCommand](const Command& c) {
        previous(c);
        if (c.op == "scan")
            CCancel::RequestCancel();
    };
    Calibration cal(&m_s, 0);
    cal.m_ptrSettings = &m_settings;
    EXPECT_EQ(cal.DoLiveGainOffsetCalibration(), static_cast<int>(0x80370078));
    EXPECT_EQ(cal.m_iErrorNo, Code(120));
    EXPECT_TRUE(cal.m_bAbort);
    EXPECT_TRUE(Logged("CCancel::IsCancelRequested() PCABC 5"));
    // The cancel is pending before the first block arrives, so that block is read and the loop
    // ends. At 5000 bytes it was long enough to be analysed, which makes the missing analysis line
    // meaningful.
    EXPECT_EQ(m_imageReads, 1);
    EXPECT_FALSE(LoggedContaining("CLiveGainOffset use mode"));
    EXPECT_FALSE(Logged("Error: ERROR_LIVE_GAIN_OFFSET_MAX_CALIBRATION_LOOP_EXCEEDED"));
    EXPECT_EQ(m_scanner.Count("setwindow"), 1u);
}

TEST_F(LiveGainOffsetStepTest, OnlyFamily11AndTheMerrowAndZendraFamiliesStopAtAnAnalysisFailure)
{
    // Two DPI modes, 300 and 600, and a scan at 500 dpi: the analysis finds
    // no record for the block (-1).
    Page(0xC1, 125) = 0x03;
    for (int bit = 0; bit < 2; ++bit) {
        // The resolution is stored high byte first: 300 is 0x012C and fills bytes 135 and 136 with
        // 0x01 and 0x2C, 600 is 0x0258 and fills 137 and 138 with 0x02 and 0x58.
        Page(0xC1, 135 + 2 * bit) = static_cast<uint8_t>((300 << bit) >> 8);
        Page(0xC1, 136 + 2 * bit) = static_cast<uint8_t>(300 << bit);
    }
    SetBE32(0xC3, 8, 500);
    struct Case {
        int family;
        bool stops;
    };
    for (const Case& c : {Case{11, true}, Case{28, true}, Case{40, true}, Case{39, true}, Case{17, false},
                          Case{15, false}}) {
        SCOPED_TRACE(c.family);
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        m_s.ClearInquiryPages();
        m_s.AttachHandle(100);
        Fresh();
        m_settings.MaxLiveGainOffsetCalibrationLoops = 6;
        // 1500 bytes pass the length check, so the analysis really runs and can fail.
        Blocks(1500);
        Calibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        const int result = cal.DoLiveGainOffsetCalibration();
        EXPECT_TRUE(cal.m_bCalibrationFailed);
        EXPECT_GE(TraceReads(), 1u);
        // A stopping family returns the analysis's -1 after the first block, and the same -1 is
        // the error number. The others read on through all 6 passes and end with the loop limit's
        // error; both kinds count as failed.
        if (c.stops) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(cal.m_iErrorNo, -1);
            EXPECT_EQ(m_imageReads, 1);
        } else {
            EXPECT_EQ(result, Calibration::kPlainFailure);
            EXPECT_EQ(cal.m_iErrorNo, Code(978));
            EXPECT_EQ(m_imageReads, 6);
        }
    }
}

// The echo wait on its own: blocks scripted with the sequence's low byte at
// one offset.
class GainOffsetEchoTest : public LiveGainOffsetStepTest {
protected:
    // Scripts for the image reads must be set after this call, because Fresh erases them and the
    // scan command puts m_block in their place.
    void StartScan(CContScan& scan, bool rgb)
    {
        Fresh();
        ASSERT_EQ(scan.SetScanWindow(rgb ? 3 : 2), 0);
    }
    // A negative offset leaves the filler everywhere. The value looked for must differ from 0x11,
    // or every offset would seem to hold it, and the offset must be less than the size.
    Bytes BlockWith(size_t bytes, int offset, uint8_t value)
    {
        Bytes b(bytes, 0x11);
        if (offset >= 0)
            b[static_cast<size_t>(offset)] = value;
        return b;
    }
};

TEST_F(GainOffsetEchoTest, TheEchoIsLookedForAtItsOffsetOnly)
{
    struct Case {
        bool rgb;
        int dpi;
        int offset;
    };
    // The colour offset is not simply three times the gray one: 3 * 28 is 84, but 3 * 57 is 171
    // and 169 is expected.
    const Case cases[] = {{false, 600, 28}, {true, 600, 84}, {false, 1200, 57}, {true, 1200, 169}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(Calibration::GainOffsetEchoOffset(c.rgb, c.dpi), c.offset);
        SetBE32(0xC3, 8, static_cast<uint32_t>(c.dpi));
        m_s.ClearInquiryPages();
        m_s.AttachHandle(100);
        CContScan scan(&m_s);
        StartScan(scan, c.rgb);
        // The wait has just the scan to go by, so its resolution and colour must be those of the
        // row before the offset means anything.
        ASSERT_EQ(scan.m_Pic.m_iResolution, c.dpi);
        ASSERT_EQ(scan.m_Pic.IsRGB(), c.rgb);
        // The current block holds the byte at every other offset, the next
        // at its own.
        Bytes first(4000, 0x11);
        for (int other : {28, 84, 57, 169})
            if (other != c.offset)
                first[static_cast<size_t>(other)] = 0x34;
        m_scanner.reads[0] = {{0, first}, {0, BlockWith(4000, c.offset, 0x34)}};
        ASSERT_EQ(scan.ReadNext(), 0);
        // The first block is now the current one; from here the counter shows the reads of the
        // wait alone.
        m_imageReads = 0;
        Calibration cal(&m_s, 0);
        EXPECT_EQ(cal.WaitForGainOffsetEcho(scan, 0x1234), 0);
        // Of the sequence 0x1234 the low byte 0x34 is looked for. One read means that the first
        // block was refused although it holds 0x34 at three other offsets; accepting it would give
        // 0 reads.
        EXPECT_EQ(m_imageReads, 1);
        EXPECT_EQ(cal.m_iErrorNo, 0);
        scan.StopScan();
    }
}

TEST_F(GainOffsetEchoTest, ABlockOf1000BytesWaits100MsAndIsNotChecked)
{
    CContScan scan(&m_s);
    StartScan(scan, false);
    // Both blocks carry the expected 7 at the gray offset, so their length alone decides.
    m_scanner.reads[0] = {{0, BlockWith(1000, 28, 7)}, {0, BlockWith(1001, 28, 7)}};
    ASSERT_EQ(scan.ReadNext(), 0);
    ASSERT_EQ(scan.m_Pic.m_iReceived, 1000);
    const uint64_t before = m_clock.clock().NowMs();
    Calibration cal(&m_s, 0);
    EXPECT_EQ(cal.WaitForGainOffsetEcho(scan, 7), 0);
    // One wait of 100 ms for the short block and none for the second, which is checked at once and
    // ends the wait.
    EXPECT_EQ(m_clock.clock().NowMs() - before, 100u);
    EXPECT_EQ(scan.m_Pic.m_iReceived, 1001);
    scan.StopScan();
}

TEST_F(GainOffsetEchoTest, TheHundredthFailedCheckGives37168And978)
{
    CContScan scan(&m_s);
    StartScan(scan, false);
    // This reply repeats for every read, and its 6 never matches the 7 waited for.
    m_scanner.lastRead[0] = {0, BlockWith(3000, 28, 6)};
    ASSERT_EQ(scan.ReadNext(), 0);
    m_imageReads = 0;
    Calibration cal(&m_s, 0);
    EXPECT_EQ(cal.WaitForGainOffsetEcho(scan, 7), Calibration::kPlainFailure);
    EXPECT_EQ(cal.m_iErrorNo, static_cast<int32_t>(0x823703D2));
    // 100 checks, a block read between each two.
    EXPECT_EQ(m_imageReads, 99);
    scan.StopScan();
}

}  // namespace
}  // namespace basiccaltest
