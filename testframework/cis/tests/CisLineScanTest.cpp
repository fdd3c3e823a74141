// The calibration line scan: the E0 window and its failures, and the read
// loop's summing, rounding, stopping, end of medium, errors and cancels.
#include <gtest/gtest.h>

#include <cstring>

#include "CisRig.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"

namespace cistest {
namespace {

// Runs the calibration's window setup and its read loop against a scripted scanner and compares
// the averaged line, the return code, the state flags and the recorded commands. The read loop
// tests queue image blocks, set the sense code for a failing read and then run the loop, which
// leaves one rounded mean per pixel and channel. Two parameterized suites hold the tables of block
// sizes and window bytes; the other tests use small tables or a single situation. Ramp shifts with
// pixel and channel, so a wrong index changes the mean; its largest value here, 73 + 39 + 21 =
// 133, fits a byte.
int Ramp(int line, int pixel, int channel) { return line + pixel + 7 * channel; }

// The rounded mean of Ramp over the first n lines.
int RampMean(int n, int pixel, int channel) { return (n * (n - 1) / 2 + n * (pixel + 7 * channel) + n / 2) / n; }

// The count of reads includes a failing one: three blocks of ten lines and then end of medium make
// four.
struct BlockCase {
    const char* name;
    std::vector<int> blocks;  // lines per block
    int endCode;              // after the blocks: 0 nothing more, else this code with the sense below
    int endSense;
    int averaged;             // lines in the average
    int reads;                // image reads up to the first stop
};

class CisLineScanBlocks : public CisTest, public ::testing::WithParamInterface<BlockCase> {};

// The loop stops once 50 lines are in, but a block already read counts whole: 49 lines and then 10
// are averaged over 59. The expected mean rounds half up: 50 lines at pixel 0, channel 0 give
// (1225 + 25) / 50 = 25, where the exact mean is 24.5.
TEST_P(CisLineScanBlocks, AveragesTheLinesUpToTheFiftiethAndItsBlock)
{
    const BlockCase& c = GetParam();
    for (const bool rgb : {true, false}) {
        // Both passes share one scripted scanner, so blocks left over from the colour pass must
        // not be read as gray lines.
        m_scanner.reads.clear();
        auto cal = MakeCalibration(64 * 1024, rgb);
        int first = 0;
        for (int lines : c.blocks) {
            // Block takes a plain function pointer, so a lambda that captures first would not
            // convert. It is called for the size only, and the loops below fill in the values.
            Bytes b = Block(lines, kWidth, rgb, [](int, int, int) { return 0; });
            // Lines continue the ramp across blocks.
            const int channels = rgb ? 3 : 1;
            size_t i = 0;
            for (int k = 0; k < lines; ++k)
                for (int p = 0; p < kWidth; ++p)
                    for (int ch = 0; ch < channels; ++ch)
                        b[i++] = static_cast<uint8_t>(Ramp(first + k, p, rgb ? ch : 3));
            first += lines;
            QueueImage(b);
        }
        // Code 2 makes the read fail and the sense tells why. 0x3B09 counts as end of medium, so
        // the lines read so far are averaged and the result is 0.
        if (c.endCode != 0) {
            QueueImage({}, c.endCode);
            m_scanner.lastAsc = c.endSense;
        }
        // The command record runs on from the colour pass, so counting starts at what this scan
        // adds.
        const size_t start = m_scanner.commands.size();
        ASSERT_EQ(cal->DoScan_E0(), 0) << c.name;
        EXPECT_FALSE(cal->m_bFailed);
        EXPECT_FALSE(cal->m_bStopScan);
        ASSERT_TRUE(cal->m_pLineAverages);
        ASSERT_EQ(cal->m_pLineAverages->Length(), kWidth);
        EXPECT_EQ(cal->m_pLineAverages->Resolution(), 300);
        for (int ch = rgb ? 0 : 3; ch <= (rgb ? 2 : 3); ++ch)
            for (int p = 0; p < kWidth; ++p)
                ASSERT_EQ(cal->m_pLineAverages->Buffer(ch)[p], RampMean(c.averaged, p, ch))
                    << c.name << " channel " << ch << " pixel " << p;
        // The image reads before the first stop command.
        int reads = 0;
        for (size_t i = start; i < m_scanner.commands.size(); ++i) {
            const Command& cmd = m_scanner.commands[i];
            if (cmd.op == "send" && cmd.a == 0x80 && cmd.b == 1)
                break;
            // Image reads have both arguments 0; status and pixel counts are read under other
            // keys. The comparison adds 0 or 1.
            reads += cmd.op == "read" && cmd.a == 0 && cmd.b == 0;
        }
        EXPECT_EQ(reads, c.reads) << c.name;
    }
}

// The cases sit around the limit of 50: one block meets it exactly, one passes it at once, and 49
// lines fall one short and take in another block. Both endOfMedium cases end below it.
INSTANTIATE_TEST_SUITE_P(
    Blocks, CisLineScanBlocks,
    ::testing::Values(BlockCase{"tens", {10, 10, 10, 10, 10, 10, 10}, 0, 0, 50, 5},
                      BlockCase{"first64", {64, 10}, 0, 0, 64, 1},
                      BlockCase{"endOfMedium30", {10, 10, 10}, 2, 0x3B09, 30, 4},
                      BlockCase{"endOfMediumInBlock", {10, 10, 7}, 2, 0x3B09, 27, 4},
                      BlockCase{"fifty", {50, 3}, 0, 0, 50, 1},
                      BlockCase{"fortyNineThenTen", {49, 10}, 0, 0, 59, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct RoundingCase {
    std::vector<int> lines;  // one value per line
    int mean;
};

// In whole numbers the mean is (sum + n / 2) / n: 0 and 1 give (1 + 1) / 2 = 1, while 1, 0, 0 give
// (1 + 1) / 3 = 0. Two lines of 255 must stay 255, so the sum needs more than a byte.
TEST_F(CisTest, RoundedMeanIsHalfUpOverTheLinesRead)
{
    const RoundingCase cases[] = {
        {{0, 1}, 1}, {{1, 0, 0}, 0}, {{1, 1, 0}, 1}, {{255, 255}, 255}, {{255, 254}, 255}, {{0}, 0}, {{3, 4, 4, 4}, 4},
    };
    for (const RoundingCase& c : cases) {
        m_scanner.reads.clear();
        auto cal = MakeCalibration(4096, false);
        for (int v : c.lines)
            QueueImage(Bytes(kWidth, static_cast<uint8_t>(v)));
        // With far fewer than 50 lines queued, end of medium is what closes the scan.
        QueueImage({}, 2);
        m_scanner.lastAsc = 0x3B09;
        ASSERT_EQ(cal->DoScan_E0(), 0);
        ASSERT_TRUE(cal->m_pLineAverages);
        EXPECT_EQ(cal->m_pLineAverages->Buffer(3)[0], c.mean) << c.lines.size();
        EXPECT_EQ(cal->m_pLineAverages->Buffer(3)[kWidth - 1], c.mean);
    }
}

// Sense 0x0401 is not end of medium. With no line to average, the result is the general failure
// and not the sense code.
TEST_F(CisTest, AReadErrorBeforeAnyLineFailsWithNoLinesScanned)
{
    auto cal = MakeCalibration(4096, true);
    QueueImage({}, 2);
    m_scanner.lastAsc = 0x0401;
    EXPECT_EQ(cal->DoScan_E0(), cis::kCalibrationFailed);
    EXPECT_TRUE(cal->m_bFailed);
    EXPECT_TRUE(Logged("No Lines scanned"));
}

// Two lines are in before the read fails. The sense code becomes the result while m_bFailed stays
// false, so the flag alone does not tell a caller of the error.
TEST_F(CisTest, ReadErrorAfterLinesStillAveragesThemAndReturnsTheError)
{
    auto cal = MakeCalibration(4096, false);
    QueueImage(Bytes(2 * kWidth, 9));
    QueueImage({}, 2);
    m_scanner.lastAsc = 0x0401;
    EXPECT_EQ(cal->DoScan_E0(), 0x0401);
    EXPECT_FALSE(cal->m_bFailed);
    EXPECT_EQ(cal->m_pLineAverages->Buffer(3)[5], 9);
}

// The cancel is raised during the second image read. The 20 lines queued are below the limit of
// 50, so the loop would otherwise read on; a count of exactly 2 shows that it ends there.
TEST_F(CisTest, ASharedCancelInTheReadLoopEndsWithUserCancelled)
{
    auto cal = MakeCalibration(4096, true);
    QueueImage(Block(10, kWidth, true, Ramp));
    QueueImage(Block(10, kWidth, true, Ramp));
    int reads = 0;
    m_scanner.onCommand = [&](const Command& c) {
        if (c.op == "read" && c.a == 0 && ++reads == 2)
            CCancel::RequestCancel();
    };
    // The result is negative as an int, hence the cast. Its low word 0x78 is 120, the code for the
    // user's cancel.
    EXPECT_EQ(static_cast<uint32_t>(cal->DoScan_E0()), 0x80370078u);
    EXPECT_TRUE(cal->m_bCancelled);
    EXPECT_TRUE(CCancel::m_bIsCancelled);
    EXPECT_EQ(reads, 2);
}

// Unlike the shared cancel, the object's own cancel gives 0 and no failure. The queue is empty
// afterwards, so one read was still made. A result of 0 is therefore no proof of a full scan.
TEST_F(CisTest, AnObjectCancelledBeforeHandReturnsZeroAfterItsRead)
{
    auto cal = MakeCalibration(4096, true);
    QueueImage(Block(10, kWidth, true, Ramp));
    cal->Cancel();
    EXPECT_EQ(cal->DoScan_E0(), 0);
    EXPECT_FALSE(cal->m_bFailed);
    EXPECT_EQ(m_scanner.reads[kImageKey].size(), 0u);
}

struct BadBlockCase {
    const char* name;
    std::vector<int> pixels;  // camera pixel counts
    size_t bytes;             // one block of this many bytes of 50, then end of medium
    int result;
    int averagedWidth;        // -1: no lines
};

// Only whole lines count. Two cameras of 20 pixels make a colour line of 120 bytes, so 301 bytes
// hold two lines and a rest of 61 that is dropped, while 119 bytes hold none. Counts of 10000
// would need 60000 bytes a line from a block of 4000.
TEST_F(CisTest, BadCameraCountsAndPartialLinesNeverReadBeyondTheBlock)
{
    const BadBlockCase cases[] = {
        {"zeroCounts", {0, 0}, 600, cis::kCalibrationFailed, -1},
        {"countsBeyondTheBlock", {10000, 10000}, 4000, cis::kCalibrationFailed, -1},
        {"partialLine", {20, 20}, 2 * 120 + 61, 0, 40},
        {"lessThanALine", {20, 20}, 119, cis::kCalibrationFailed, -1},
        {"oneCamera", {40, 0}, 240, 0, 40},
    };
    for (const BadBlockCase& c : cases) {
        m_scanner.reads.clear();
        // The counts are set before MakeCalibration, which reports them again in bytes of a colour
        // line.
        SetCameraPixels(c.pixels);
        auto cal = MakeCalibration(4096, true);
        QueueImage(Bytes(c.bytes, 50));
        QueueImage({}, 2);
        m_scanner.lastAsc = 0x3B09;
        EXPECT_EQ(cal->DoScan_E0(), c.result) << c.name;
        if (c.averagedWidth > 0) {
            ASSERT_TRUE(cal->m_pLineAverages) << c.name;
            EXPECT_EQ(cal->m_pLineAverages->Buffer(0)[c.averagedWidth - 1], 50) << c.name;
        } else {
            EXPECT_TRUE(cal->m_bFailed) << c.name;
        }
    }
}

// Without a white patch the position is 10.0. The patch moves it to 10.5 while the paper position
// is kept and to 8.5 when it is not.
TEST_F(CisTest, ScanPositionFollowsTheWhitePatch)
{
    CCisGainOffsetCalibration cal(&m_s);
    EXPECT_DOUBLE_EQ(cal.ScanPositionY(), 10.0);
    cal.m_SheetInfo.WhitePatch.Set(true, 1.0, 5.0, 7.0, 4.0);
    EXPECT_DOUBLE_EQ(cal.ScanPositionY(), 4.0 + 7.0 - 0.5);
    cal.m_bKeepPaperPosition = false;
    EXPECT_DOUBLE_EQ(cal.ScanPositionY(), 2.0 + 7.0 - 0.5);
}

struct WindowCase {
    const char* name;
    bool keepPaperPosition;
    unsigned hardwareType;
    int colourKind;  // page 0xC1 byte 8
    int type;
    int family;
    int scanMode;
    int v;
    int yResolution;
};

class CisInitScanWindow : public CisTest, public ::testing::WithParamInterface<WindowCase> {};

// The 80 bytes are built from the fixture's pages and the case, then compared as a whole, so a
// stray byte anywhere fails too.
TEST_P(CisInitScanWindow, SendsTheE0WindowByteForByte)
{
    const WindowCase& c = GetParam();
    m_scanner.hardwareType = c.hardwareType;
    Page(0xC1, 8) = static_cast<uint8_t>(c.colourKind);
    SetBE32(0xC1, 4, static_cast<uint32_t>(c.type));
    Page(0xC1, 128) = static_cast<uint8_t>(c.family);
    CCisGainOffsetCalibration cal(&m_s);
    cal.m_bKeepPaperPosition = c.keepPaperPosition;
    cal.m_iScanMode = c.scanMode;
    ASSERT_EQ(cal.InitScan_E0(), 0);
    // The buffer is twice the 64 * 1024 stored in page 0xC1 from byte 24, while bytes 56 to 59 of
    // the window carry the plain value.
    EXPECT_EQ(cal.m_Pic.m_iLength, 2 * 64 * 1024);
    EXPECT_TRUE(Logged("------------------->LPF_SCAN m_Pic.m_iLength  = 131072"));

    const auto windows = m_scanner.Of("setwindow");
    ASSERT_EQ(windows.size(), 1u);
    const Bytes& w = windows[0].data;
    ASSERT_EQ(w.size(), 80u);
    Bytes expected(80, 0);
    auto be16 = [&](size_t at, uint32_t v) {
        expected[at] = static_cast<uint8_t>(v >> 8);
        expected[at + 1] = static_cast<uint8_t>(v);
    };
    auto be32 = [&](size_t at, uint32_t v) {
        be16(at, v >> 16);
        be16(at + 2, v & 0xFFFF);
    };
    // 72 bytes of window descriptor follow the 8 byte header, which makes 80.
    expected[7] = 72;
    be16(10, 300);
    be16(12, static_cast<uint32_t>(c.yResolution));
    be32(22, 16 * 1200);
    be32(26, 1200);
    // Byte 33 is the image composition and byte 34 the bits per pixel: 5 with 24 bits for colour,
    // 2 with 8 bits for gray.
    if (c.scanMode == 0) {
        expected[33] = 5;
        expected[34] = 0x18;
        expected[60] = 4;
        expected[77] = 100;
    } else {
        expected[33] = 2;
        expected[34] = 8;
    }
    be32(52, 1000);
    be32(56, 64 * 1024);
    expected[68] = static_cast<uint8_t>(c.v);
    // The wrapper adds its window counter (0-9) to y.
    const uint32_t y = static_cast<uint32_t>(w[18]) << 24 | w[19] << 16 | w[20] << 8 | w[21];
    // 12000 is the default position 10.0 in 1200ths, so the counter leaves y between 12000 and
    // 12009.
    EXPECT_LT(y, 12000u + 10u);
    EXPECT_GE(y, 12000u);
    // The counter's value is not known beforehand, so y is copied once its range is checked, and
    // the other bytes must match exactly.
    for (size_t i = 18; i < 22; ++i)
        expected[i] = w[i];
    EXPECT_EQ(w, expected) << c.name;

    // The colour pass writes the identity matrix, both the raw levels; the scan is E0.
    const auto scans = m_scanner.Of("scan");
    ASSERT_EQ(scans.size(), 1u);
    bool levels = false;
    for (const Command& s : m_scanner.Of("send"))
        levels |= s.a == 250 && s.b == 2;
    EXPECT_TRUE(levels);
}

// For type 7, byte 68 is 255 with the paper position kept. Otherwise hardware type 1 gives 100,
// and hardware type 4 gives 25 in the colour case and 20 in the gray one. Types 3 and 9 give 5,
// type 9 even with the position kept. The line resolution follows the family: 100 for 21, 150 for
// 54, 300 for 15.
INSTANTIATE_TEST_SUITE_P(
    Windows, CisInitScanWindow,
    ::testing::Values(WindowCase{"keepPaper", true, 4, 1, 7, 21, 0, 255, 100},
                      WindowCase{"hardwareType1", false, 1, 1, 7, 21, 0, 100, 100},
                      WindowCase{"colourScanner", false, 4, 1, 7, 21, 0, 25, 100},
                      WindowCase{"grayScanner", false, 4, 0, 7, 21, 1, 20, 100},
                      WindowCase{"type3", false, 1, 1, 3, 21, 0, 5, 100},
                      WindowCase{"type9KeepPaper", true, 4, 1, 9, 21, 1, 5, 100},
                      WindowCase{"type8NotFive", false, 4, 1, 8, 21, 0, 25, 100},
                      WindowCase{"family54", true, 4, 1, 7, 54, 0, 255, 150},
                      WindowCase{"family15", true, 4, 1, 7, 15, 0, 255, 300}),
    [](const auto& info) { return std::string(info.param.name); });

struct InitFailureCase {
    const char* name;
    void (*fail)(qlntest::ScriptedScanner&);
    const char* line;
};

TEST_F(CisTest, InitScanFailuresLogTheirStepAndStopTheScan)
{
    const InitFailureCase cases[] = {
        {"gamma", [](qlntest::ScriptedScanner& s) { s.sendResult = 2; },
         "CCisGainOffsetCalibration::InitScan_E0()::Error Set Gamma 0x2400"},
        {"window", [](qlntest::ScriptedScanner& s) { s.setWindowResult = 2; },
         "CCisGainOffsetCalibration::InitScan_E0()::Error SetWindow() 0x2400"},
        {"move", [](qlntest::ScriptedScanner& s) { s.objectPositionResult = 2; },
         "CCisGainOffsetCalibration::InitScan_E0()::Error MovePaperToWindow()"},
        {"scan", [](qlntest::ScriptedScanner& s) { s.scanResult = 2; },
         "CCisGainOffsetCalibration::InitScan_E0()::Error SendScanCommand() 0x2400"},
    };
    for (const InitFailureCase& c : cases) {
        // Only the case's own step may fail, so the answers changed by the previous case are put
        // back first.
        m_scanner.sendResult = m_scanner.setWindowResult = m_scanner.scanResult = 0;
        m_scanner.objectPositionResult = 0;
        m_scanner.lastAsc = 0x2400;
        c.fail(m_scanner);
        CCisGainOffsetCalibration cal(&m_s);
        EXPECT_EQ(cal.InitScan_E0(), 0x2400) << c.name;
        EXPECT_TRUE(cal.m_bStopScan) << c.name;
        // The log grows across the cases, but the four expected lines differ, so an older one
        // cannot satisfy a later case.
        EXPECT_TRUE(Logged(c.line)) << c.name;
        // A following read loop reads nothing.
        const size_t reads = m_scanner.Count("read");
        // With the flag set no read of any kind is issued, and a scan without lines ends as
        // failed.
        cal.m_bStopScan = true;
        EXPECT_EQ(cal.DoScan_E0(), cis::kCalibrationFailed);
        EXPECT_EQ(m_scanner.Count("read"), reads);
    }
}

// A page value of 0 gives a buffer length of 0, and the setup gives up before a window is sent.
TEST_F(CisTest, APictureBufferThatCannotBeHadGivesMinusEleven)
{
    SetBE32(0xC1, 24, 0);
    CCisGainOffsetCalibration cal(&m_s);
    EXPECT_EQ(cal.InitScan_E0(), -11);
    EXPECT_TRUE(Logged("m_Pic.m_iLength = 0"));
    EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
}

// Channels 0 to 3 start zeroed, and an index outside them gives null. A length of 0 or below
// leaves Length at 0, so -3 never shows up as a size.
TEST_F(CisTest, LineAveragesAreCreatedReleasedAndRecreated)
{
    LineAverageBuffers b(5, 300);
    ASSERT_NE(b.Buffer(0), nullptr);
    for (int ch = 0; ch < 4; ++ch)
        for (int p = 0; p < 5; ++p)
            EXPECT_EQ(b.Buffer(ch)[p], 0);
    EXPECT_EQ(b.Buffer(4), nullptr);
    EXPECT_EQ(b.Buffer(-1), nullptr);
    b.Release();
    EXPECT_EQ(b.Length(), 0);
    EXPECT_EQ(b.Resolution(), -1);
    EXPECT_EQ(b.Buffer(0), nullptr);
    b.Create(0, 600);
    EXPECT_EQ(b.Length(), 0);
    EXPECT_EQ(b.Buffer(0), nullptr);
    b.Create(-3, 600);
    EXPECT_EQ(b.Length(), 0);
}

}  // namespace
}  // namespace cistest

namespace cistest {
namespace {

// GetAverage_Black takes a camera and a channel and answers -1 when it has nothing to average.
// Real levels are 0 or above, so the two cannot be confused.
TEST_F(CisTest, PatchAreasChooseTheBlackRangeAndNeverReachBeyondTheLine)
{
    CCisGainOffsetCalibration cal(&m_s);
    cal.m_Pic.m_PicData = PIC_GRAY;
    cal.m_Pic.m_BiC[0] = cal.m_Pic.m_BiC[1] = kCameraPixels;
    cal.m_Pic.m_BiC[2] = cal.m_Pic.m_BiC[3] = 0;
    EXPECT_EQ(cal.GetAverage_Black(0, 3), -1.0);  // no line averages yet
    cal.m_pLineAverages = std::make_unique<LineAverageBuffers>(kWidth, 300);
    for (int p = 0; p < kWidth; ++p)
        cal.m_pLineAverages->Buffer(3)[p] = static_cast<uint8_t>(p < kCameraPixels ? p : 100);

    // Without patch areas: 40 pixels from the camera's first, cut at the line's end.
    m_scanner.failBuffer[151] = 2;
    // Camera 0 takes pixels 0 to 39 and so runs into camera 1: 0 to 19 sum to 190, and 20 pixels
    // of 100 bring the mean to 2190 / 40 = 54.75.
    EXPECT_DOUBLE_EQ(cal.GetAverage_Black(0, 3), (190.0 + 20 * 100) / 40);
    EXPECT_DOUBLE_EQ(cal.GetAverage_Black(1, 3), 100.0);
    EXPECT_EQ(cal.GetAverage_Black(1, 4), -1.0);
    EXPECT_EQ(cal.GetAverage_Black(8, 3), -1.0);

    // White patches 5-15 of camera A and 30-5000 of camera B (outside it and the line).
    m_scanner.failBuffer.clear();
    // Each area takes 12 bytes, which begin with its first pixel and its end as big-endian 16 bit
    // numbers.
    Bytes patches(3 * kCameras * 12, 0);
    auto put = [&](size_t at, int v) {
        patches[at] = static_cast<uint8_t>(v >> 8);
        patches[at + 1] = static_cast<uint8_t>(v);
    };
    put(0, 5);
    put(2, 15);
    put(12, 30);
    put(14, 5000);
    m_scanner.buffers[151] = patches;
    // The end is not included: pixels 5 to 14 sum to 95, and 95 / 10 is 9.5. With pixel 15 it
    // would be 10.
    EXPECT_DOUBLE_EQ(cal.GetAverage_Black(0, 3), 9.5);
    // Camera 1 begins at pixel 20, so its area would start at pixel 50 of a line of 40.
    EXPECT_EQ(cal.GetAverage_Black(1, 3), -1.0);

    // The dark pass: the whole camera but its last 100 pixels, here nothing.
    cal.m_bLightOff = true;
    EXPECT_EQ(cal.GetAverage_Black(0, 3), -1.0);
    // A black level of -1 fails the check of the black levels.
    Page(0xC1, 8) = 0;
    // Byte 8 of the page has just changed, so the pages the scanner object holds are dropped
    // before the check. The log line then names channel 3, the gray one.
    m_s.ClearInquiryPages();
    EXPECT_EQ(cal.CheckBlackLevels(), cis::kCalibrationFailed);
    EXPECT_TRUE(cal.m_bFailed);
    EXPECT_TRUE(Logged("ERROR: GetAverage_Black( iCamera A , iColor 3 ) < 0.1"));
}

}  // namespace
}  // namespace cistest
