// The reading of the black and white areas on scripted blocks: the state
// machine's sums and counts, its early ends, the black line test and the
// black patch checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BasicCalRig.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"

namespace basiccaltest {
namespace {

constexpr int kCameraPixels = 400;
constexpr int kWidth = 2 * kCameraPixels;
constexpr int kResolution = 100;  // H = 200 lines, S = 0
constexpr int kBlockLines = 50;
constexpr uint8_t kWhite = 200;
constexpr uint8_t kBlack = 10;

// Turns an error number into the int form in which Read_BW_Area returns it, so the two can be
// compared directly.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Scripts a scanner with two cameras of 400 pixels each. A test calls Prepare first and queues its
// blocks afterwards, because Prepare sets the bytes per pixel from which the block helpers derive
// their sizes.
class AreaReading : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        // The failed-camera flags are global and would leak from one test into the next, so they
        // are reset here and again in TearDown.
        CCamera::ResetGlobalCameraFailed();
        SetCameraPixels(2, kCameraPixels);
        // Two 16-bit counts, high byte first: 400 is sent as 1, 144 for both cameras.
        m_scanner.lastRead[0xFF << 16 | 2] = {0, {kCameraPixels >> 8, kCameraPixels & 0xFF, kCameraPixels >> 8,
                                                  kCameraPixels & 0xFF}};
        // This is the answer once the queued blocks are used up. Together with the sense code
        // below it marks the end of the medium, which the reading takes as a normal end with
        // result 0.
        m_scanner.lastRead[0] = {2, {}};
        m_scanner.lastAsc = 0x3B09;
    }
    void TearDown() override
    {
        CCamera::ResetGlobalCameraFailed();
        BasicCalTest::TearDown();
    }

    // Set-up as the area scan leaves it: buffers, picture type, receive buffer.
    void Prepare(CPCAidedBasicCalibration& cal, bool rgb, int blockLines = kBlockLines)
    {
        // Has to be set before LineLength is used below; the announced block size and the picture
        // allocation both depend on it.
        m_bytesPerPixel = rgb ? 3 : 1;
        // The scanner counts the bytes of each camera's part of a line.
        const int bytes = kCameraPixels * m_bytesPerPixel;
        // The cast keeps the low byte. An RGB line has 1200 bytes per camera, sent as 4, 176.
        m_scanner.lastRead[0xFF << 16 | 2] = {0, {static_cast<uint8_t>(bytes >> 8), static_cast<uint8_t>(bytes),
                                                  static_cast<uint8_t>(bytes >> 8), static_cast<uint8_t>(bytes)}};
        // The block size in bytes, 50 * 800 = 40000 for gray blocks of the default height. The
        // cached inquiry pages are cleared after this change and before SetUpBuffers.
        SetBE32(0xC1, 24, static_cast<uint32_t>(blockLines * LineLength()));
        m_s.ClearInquiryPages();
        ASSERT_EQ(cal.SetUpBuffers(rgb ? 3 : 2), 0);
        cal.m_Pic.m_PicData = rgb ? PIC_RGB : PIC_GRAY;
        cal.m_Pic.m_iResolution = kResolution;
        // Room for 500 lines, more than the 200 white and 200 black lines that most of the scripts
        // sum.
        cal.m_Pic.Alloc(static_cast<int64_t>(LineLength()) * 500);
        cal.m_Pic.m_iReceived = 0;
        cal.m_Pic.m_iWidth = 0;
    }

    // Bytes of one line over both cameras: 800 in gray, 2400 in RGB.
    int LineLength() const { return kWidth * m_bytesPerPixel; }

    // Blocks of `lines` lines of one level each.
    void Blocks(int count, uint8_t level, int lines = kBlockLines)
    {
        for (int i = 0; i < count; ++i)
            m_scanner.reads[0].push_back(Answer{0, Bytes(static_cast<size_t>(lines * LineLength()), level)});
    }
    void Block(const Bytes& bytes) { m_scanner.reads[0].push_back(Answer{0, bytes}); }

    int m_bytesPerPixel = 1;
};

// Four blocks of 50 lines fill the white area of H = 200 lines. The fifth block has level 15
// instead of 10, so summing it by mistake would push the black sums above 200 * 10 = 2000.
TEST_F(AreaReading, GrayWhiteThenBlackWithTheFirstBlackBlockUnsummed)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, false);
    Blocks(4, kWhite);
    Blocks(1, kBlack + 5);  // found black in Seek: S = 0, straight to B
    Blocks(4, kBlack);
    Blocks(2, kWhite);      // never read
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_EQ(cal.m_iCountLine_White_GRAY, 200);
    EXPECT_EQ(cal.m_iCountLine_Black_GRAY, 200);
    for (int i = 0; i < kWidth; ++i) {
        ASSERT_EQ(cal.m_pWhiteAreaBuffer_GRAY[i], 200 * kWhite) << i;
        ASSERT_EQ(cal.m_pBlackAreaBuffer_GRAY[i], 200 * kBlack) << i;
    }
    // The element just past the line width must stay zero, which shows that no line was summed
    // beyond its end.
    EXPECT_EQ(cal.m_pBlackAreaBuffer_GRAY[kWidth], 0);
    EXPECT_TRUE(Logged("Camera Pixels: 400 400 0 0 0 0 0 0 0x0   iReceivediReceived=40000"));
    EXPECT_TRUE(Logged("ScanLine = 250  (40000) Seek (GRAY)"));
    EXPECT_TRUE(Logged("LineIsBlack iLimit = 133"));
}

// Blocks that end inside a line: every line is summed where it belongs, in
// the white area, the black one, and in the block-by-block mode too.
TEST_F(AreaReading, BlocksEndingInsideALineKeepTheLinesInPlace)
{
    for (bool perBlock : {false, true}) {
        SCOPED_TRACE(perBlock);
        // Blocks left over from the first mode would otherwise be read ahead of the second mode's
        // stream.
        m_scanner.reads[0].clear();
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.m_bAddWhiteLinesPerBlock = perBlock;
        Prepare(cal, false, 50);
        // Each pixel has its own level: a shifted line shows in the sums.
        auto stream = [&](uint8_t base, int lines) {
            // The level repeats every 37 pixels, and 37 does not divide the 800 pixels of a line.
            // A half-line shift of 400 pixels therefore changes the level at a pixel by 30 steps
            // modulo 37. White runs from 200 to 236, so it still fits a byte.
            Bytes bytes(static_cast<size_t>(lines * LineLength()));
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(base + (i % static_cast<size_t>(LineLength())) % 37);
            return bytes;
        };
        Bytes all = stream(kWhite, 260);
        const Bytes black = stream(kBlack, 400);
        all.insert(all.end(), black.begin(), black.end());
        // Blocks of 37.5 lines.
        const size_t block = static_cast<size_t>(LineLength()) * 75 / 2;
        // 37.5 lines are 30000 bytes, so every second block starts in the middle of a line. The
        // min cuts the last block to the 18000 bytes that remain of 528000.
        for (size_t at = 0; at < all.size(); at += block)
            Block(Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                        all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + block))));
        EXPECT_EQ(cal.Read_BW_Area(), 0);
        const int white = cal.m_iCountLine_White_GRAY;
        const int blackLines = cal.m_iCountLine_Black_GRAY;
        ASSERT_GT(white, 200);
        ASSERT_GE(blackLines, 200);
        for (int i = 0; i < kWidth; ++i) {
            ASSERT_EQ(cal.m_pWhiteAreaBuffer_GRAY[i], white * (kWhite + i % 37)) << i;
            ASSERT_EQ(cal.m_pBlackAreaBuffer_GRAY[i], blackLines * (kBlack + i % 37)) << i;
        }
    }
}

// With black taken with the light off, no black lines are wanted from this reading. It stops at
// the fifth block, and the other five black blocks stay unread.
TEST_F(AreaReading, BlackWithLightOffEndsAfterTheWhiteArea)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_bBlackWithLightOff = true;
    Prepare(cal, false);
    Blocks(4, kWhite);
    Blocks(6, kBlack);
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_EQ(cal.m_iCountLine_White_GRAY, 200);
    EXPECT_EQ(cal.m_iCountLine_Black_GRAY, 0);
    EXPECT_EQ(cal.m_pBlackAreaBuffer_GRAY[0], 0);
    // The block read in Seek ends the reading.
    EXPECT_TRUE(Logged("ScanLine = 250  (40000) Seek (GRAY)"));
    EXPECT_FALSE(LoggedContaining(") B (GRAY)"));
}

TEST_F(AreaReading, GrayWhiteAreaIsNeverLevelChecked)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, false);
    // Level 30 lies below the limit of 50 that the RGB check uses, yet in gray all 200 lines are
    // summed and no message is logged.
    Blocks(4, 30);
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_EQ(cal.m_iCountLine_White_GRAY, 200);
    EXPECT_EQ(cal.m_pWhiteAreaBuffer_GRAY[10], 200 * 30);
    EXPECT_FALSE(LoggedContaining("White Level below 50"));
}

// A white line that is too dark sets the line count back to 0 but leaves the sums made so far in
// the buffer. The result is still 0, so a caller learns of the error from the count and the log,
// not from the return value.
TEST_F(AreaReading, RgbWhiteLineWithBlueMean49EndsTheWhiteSum)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, true);
    Blocks(4, kWhite);
    // Line 70: blue 49 over camera A's middle 100 pixels.
    Bytes& second = m_scanner.reads[0][1].bytes;
    for (int x = 150; x < 250; ++x)
        second[static_cast<size_t>(20 * LineLength() + 3 * x + 2)] = 49;
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_EQ(cal.m_iCountLine_White_RGB, 0);
    // The 70 lines before it were summed, no line after it.
    EXPECT_EQ(cal.m_pWhiteAreaBuffer_RGB[3 * 200 + 2], 70 * kWhite);
    EXPECT_TRUE(Logged("********************White Level below 50**********************"));
    EXPECT_TRUE(Logged("*****************Error in Basic calibration********************"));
    EXPECT_TRUE(Logged("iLine = 70"));
    EXPECT_TRUE(Logged("Level Red = 49"));
}

struct RgbBlackCase {
    const char* what;
    int blackLines;  // black lines at the start of the black buffer (of 200)
    int expected;
};

// Black lines followed by white ones must be counted up to the change. With 120 black lines the
// change falls 20 lines into the third block, so whole blocks cannot be counted.
class RgbBlackArea : public AreaReading, public ::testing::WithParamInterface<RgbBlackCase> {};

TEST_P(RgbBlackArea, SummedToTheLastBlackLine)
{
    const RgbBlackCase& c = GetParam();
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, true);
    Blocks(4, kWhite);
    Blocks(1, kBlack);  // Seek
    // Starts out white and has its first lines overwritten with black, so that one number
    // describes the case.
    Bytes area(static_cast<size_t>(200 * LineLength()), kWhite);
    std::fill_n(area.begin(), c.blackLines * LineLength(), kBlack);
    for (int y = 0; y < 4; ++y)
        Block(Bytes(area.begin() + y * kBlockLines * LineLength(), area.begin() + (y + 1) * kBlockLines * LineLength()));
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_EQ(cal.m_iCountLine_Black_RGB, c.expected);
    // The first and the last byte of a line, to catch a sum that stops short of the full RGB
    // width.
    for (int e : {0, 3 * kWidth - 1})
        EXPECT_EQ(cal.m_pBlackAreaBuffer_RGB[e], c.expected * kBlack) << e;
}

INSTANTIATE_TEST_SUITE_P(Cases, RgbBlackArea,
                         ::testing::Values(RgbBlackCase{"AllBlack", 200, 200}, RgbBlackCase{"Part", 120, 120},
                                           RgbBlackCase{"None", 0, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

// The contact sensor types count their black lines and leave the sums to the
// strip scan that follows (black patch known, or black without light); when
// no strip follows, the black area is summed as on the other types.
struct CisBlackCase {
    const char* what;
    bool blackPatch;
    bool blackLightOff;
    int blackLines;  // without light the reading ends after the white area
    bool summed;
};

// Follows one script of seven blocks through the white area, Seek, Skip and the black area, and
// varies what is known about the black patch and the light.
class CisBlackArea : public AreaReading, public ::testing::WithParamInterface<CisBlackCase> {};

TEST_P(CisBlackArea, CountsOrSumsByTheStripThatFollows)
{
    const CisBlackCase& c = GetParam();
    SetType(7);
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, false);
    cal.m_SheetInfo.BlackPatch.Set(c.blackPatch, 0, 1, 11, 5);
    cal.m_bBlackWithLightOff = c.blackLightOff;
    // H = r = 100, S = 0 + r = 100 on a 36 inch scanner.
    ASSERT_EQ(cal.BWAreaLinesToSum(), 100);
    ASSERT_EQ(cal.BWAreaLinesToSkip(), 100);
    Blocks(2, kWhite);
    Blocks(1, kBlack);  // Seek: black, to Skip
    Blocks(2, kBlack);  // Skip 100 lines
    Blocks(2, kBlack);  // B
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_EQ(cal.m_iCountLine_White_GRAY, 100);
    EXPECT_EQ(cal.m_iCountLine_Black_GRAY, c.blackLines);
    // The count alone does not tell the cases apart: with a known black patch 100 lines are
    // counted but the buffer stays zero, while without a strip the sum is 100 * 10 = 1000.
    EXPECT_EQ(cal.m_pBlackAreaBuffer_GRAY[0], c.summed ? 100 * kBlack : 0);
    EXPECT_EQ(cal.m_pBlackAreaBuffer_GRAY[kWidth - 1], c.summed ? 100 * kBlack : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CisBlackArea,
                         ::testing::Values(CisBlackCase{"BlackPatchStrip", true, false, 100, false},
                                           CisBlackCase{"StripWithoutLight", false, true, 0, false},
                                           CisBlackCase{"NoStrip", false, false, 100, true}),
                         [](const auto& info) { return std::string(info.param.what); });

struct LinesCase {
    const char* what;
    int type;
    int resolution;
    bool fixedFeed;
    uint32_t widthUnits;  // page 193 bytes 28-31
    int h;
    int s;
};

// Checks H, the lines to sum, and S, the lines to skip, without reading a block; resolution, type,
// feed mode and scanner width are the inputs.
class AreaLines : public AreaReading, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(AreaLines, HAndS)
{
    const LinesCase& c = GetParam();
    SetType(c.type);
    SetBE32(0xC1, 28, c.widthUnits);
    m_s.ClearInquiryPages();
    m_s.m_bFixedFeedResolution = c.fixedFeed;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_Pic.m_iResolution = c.resolution;
    EXPECT_EQ(cal.BWAreaLinesToSum(), c.h);
    EXPECT_EQ(cal.BWAreaLinesToSkip(), c.s);
}

// Types 2 and 5 expect H at twice the resolution, so 301 gives 602; types 7 and 8 expect the
// resolution itself. 300 and 301 sit on both sides of the step at which S rises from 0 to half the
// resolution. With the fixed feed, type 7 expects H = 1200 at 300 as well as at 600. Narrower
// scanners skip fewer lines: 1600 instead of 1800 in the two fixed feed cases.
INSTANTIATE_TEST_SUITE_P(
    Types, AreaLines,
    ::testing::Values(LinesCase{"Ccd300", 2, 300, false, 36 * 1200, 600, 0},
                      LinesCase{"Ccd301", 2, 301, false, 36 * 1200, 602, 150},
                      LinesCase{"Ccd600FixedFeedIgnored", 5, 600, true, 36 * 1200, 1200, 300},
                      LinesCase{"Cis7At600", 7, 600, false, 36 * 1200, 600, 900},
                      LinesCase{"Cis8At200", 8, 200, false, 36 * 1200, 200, 200},
                      LinesCase{"Cis8Narrow", 8, 600, false, 24 * 1200, 600, 700},
                      LinesCase{"Cis7FixedFeed", 7, 600, true, 36 * 1200, 1200, 1800},
                      LinesCase{"Cis7FixedFeedNarrow", 7, 300, true, 29 * 1200, 1200, 1600}),
    [](const auto& info) { return std::string(info.param.what); });

struct EndCase {
    const char* what;
    int code;
    int asc;
    int expected;
    bool trace;
};

// Ends the reading in the middle of the white area with different sense codes, to separate a
// normal end of the scan from a read error.
class ReadEnd : public AreaReading, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ReadEnd, ByReadResult)
{
    const EndCase& c = GetParam();
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, false);
    // 100 lines are half of H = 200, so the white area is still open when the error arrives.
    Blocks(2, kWhite);
    // Replaces the end-of-medium answer from SetUp; it takes effect after the two queued blocks.
    m_scanner.lastRead[0] = {c.code, {}};
    m_scanner.lastAsc = c.asc;
    const size_t traces = TraceReads();
    EXPECT_EQ(cal.Read_BW_Area(), c.expected);
    // Compares the number of trace reads before and after, because an unexpected sense code must
    // fetch the scanner's trace and a normal end must not.
    EXPECT_EQ(TraceReads() > traces, c.trace);
    // Nothing of the unfinished white area was summed.
    EXPECT_EQ(cal.m_iCountLine_White_GRAY, 0);
    EXPECT_TRUE(LoggedContaining("::::::::ErrorNo = 0x"));
}

// Code 2 is the same in all three cases, so the sense code decides: 0x3B09 and 0x3B0A end with 0,
// while 0x4400 is passed on as the result.
INSTANTIATE_TEST_SUITE_P(Codes, ReadEnd,
                         ::testing::Values(EndCase{"EndOfMedium", 2, 0x3B09, 0, false},
                                           EndCase{"ReadPast", 2, 0x3B0A, 0, false},
                                           EndCase{"OtherSense", 2, 0x4400, 0x4400, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// No block is queued, so the very first read reports the end. The log shows the code in hex and
// decimal, 0x3B09 = 15113, and the backtick belongs to the expected text.
TEST_F(AreaReading, ErrorLogTextKeepsItsBacktick)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, false);
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_TRUE(Logged("::::::::ErrorNo = 0x3B09 ( 15113 `) "));
}

TEST_F(AreaReading, CancelGivesZeroWithTheCancelResult)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, false);
    Blocks(4, kWhite);
    // Requested before the reading starts, so it ends before the camera pixels are logged even
    // though white blocks are waiting. The return value 0 does not show the cancel; m_bAbort and
    // m_iErrorNo do.
    CCancel::RequestCancel();
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_TRUE(cal.m_bAbort);
    EXPECT_EQ(static_cast<uint32_t>(cal.m_iErrorNo), 0x80370078u);
    EXPECT_TRUE(Logged("CCancel::IsCancelRequested() PCABC 2"));
    EXPECT_FALSE(LoggedContaining("Camera Pixels:"));
}

TEST_F(AreaReading, ReadsThatStayEmptyEndAfter30Seconds)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, false);
    Blocks(1, kWhite);
    // Success without data, in place of the end of medium. Nothing but the time limit can end the
    // reading now.
    m_scanner.lastRead[0] = {0, {}};
    const uint32_t start = plat::TickCount();
    EXPECT_EQ(cal.Read_BW_Area(), Code(306));
    // The unsigned difference stays right even if the tick count wraps around during the wait.
    const uint32_t waited = plat::TickCount() - start;
    EXPECT_GE(waited, CPCAidedBasicCalibration::kEmptyReadLimitMs);
    EXPECT_LT(waited, CPCAidedBasicCalibration::kEmptyReadLimitMs + 1000);
}

TEST_F(AreaReading, NoCameraPixelInformationFails)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, false);
    // Has to come after Prepare, which writes valid counts to the same entry.
    m_scanner.lastRead[0xFF << 16 | 2] = {0, {0, 0, 0, 0}};
    Blocks(4, kWhite);
    // This failure also returns 0 and has to be read from the failed flag and the error text.
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_TRUE(cal.m_bCalibrationFailed);
    EXPECT_STREQ(cal.m_szErrorText, "No camera pixel information");
    EXPECT_TRUE(Logged("m_Pic.m_iWidth == 0"));
    EXPECT_TRUE(Logged("m_Pic.m_bNoCameraPixelInfo = 1"));
}

// Of the 600 white lines, 200 are summed and the rest is searched for black in vain. The end of
// the medium then closes the reading without an error, and the black count stays 0.
TEST_F(AreaReading, BlocksThatNeverEndInBlackStopAtTheEndOfMedium)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, false);
    Blocks(12, kWhite);
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_EQ(cal.m_iCountLine_White_GRAY, 200);
    EXPECT_EQ(cal.m_iCountLine_Black_GRAY, 0);
}

// In this mode whole blocks are added and the limit is tested as greater than H. After four blocks
// the count is 200, which is not yet enough, so a fifth brings it to 250. The same holds for
// black.
TEST_F(AreaReading, BlockByBlockSumsAsTheBlocksArrive)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_bAddWhiteLinesPerBlock = true;
    Prepare(cal, true);
    Blocks(5, kWhite);
    Blocks(1, kBlack);
    Blocks(5, kBlack);
    Blocks(3, kWhite);
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    // White: summed until the count exceeds H (250 > 200).
    EXPECT_EQ(cal.m_iCountLine_White_RGB, 250);
    EXPECT_EQ(cal.m_pWhiteAreaBuffer_RGB[5], 250 * kWhite);
    // RGB black without the dust reduction: done when the count exceeds H.
    EXPECT_EQ(cal.m_iCountLine_Black_RGB, 250);
    EXPECT_EQ(cal.m_pBlackAreaBuffer_RGB[5], 250 * kBlack);
    EXPECT_FALSE(LoggedContaining("ScanLine = 600 "));
}

// Outside the black and white mode there is a single area: H = 200 of the 250 lines received go
// into the background buffer, giving 200 * 180 = 36000 per pixel.
TEST_F(AreaReading, BackgroundModeSumsTheBufferOnce)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_bAreaScanBlackWhite = false;
    Prepare(cal, false);
    Blocks(5, 180);
    EXPECT_EQ(cal.Read_BW_Area(), 0);
    EXPECT_EQ(cal.m_iCountLine_BackGround_GRAY, 200);
    EXPECT_EQ(cal.m_pBackGroundBuffer_GRAY[kWidth - 1], 200 * 180);
}

TEST_F(AreaReading, BlackPatchAboveTheMaximumOnFamilyGroup2)
{
    Page(0xC1, 128) = 28;
    // Cameras A and B: patches at pixels 10..29 of each camera.
    m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
        // Declines other ids, so the picture blocks still come from the script.
        if (id != 235)
            return -1;
        // Pairs of bytes, high byte first: after the first pair come start 10 and length 20 for
        // camera A, then the same for camera B.
        const uint8_t area[10] = {0, 6, 0, 10, 0, 20, 0, 10, 0, 20};
        std::memcpy(out, area, static_cast<size_t>(std::min(length, 10)));
        return 0;
    };
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, true);
    Bytes block(static_cast<size_t>(kBlockLines * LineLength()), kWhite);
    for (int y = 0; y < kBlockLines; ++y) {
        // Camera A's patch gets level 20 and passes; camera B's gets 51 and is too high. B's patch
        // starts at pixel 400 + 10, since its pixels follow those of A within a line.
        std::fill_n(block.begin() + y * LineLength() + 3 * 10, 3 * 20, 20);
        std::fill_n(block.begin() + y * LineLength() + 3 * (kCameraPixels + 10), 3 * 20, 51);
    }
    Block(block);
    Blocks(3, kWhite);
    // The code has its top bit set and is negative as an int, hence the casts. The check stops the
    // reading before any white line is counted.
    EXPECT_EQ(cal.Read_BW_Area(), static_cast<int>(0x843703DEu));
    EXPECT_EQ(static_cast<uint32_t>(cal.m_iErrorNo), 0x843703DEu);
    EXPECT_TRUE(cal.m_bCalibrationFailed);
    EXPECT_TRUE(Logged("Camera B"));
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(1));
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(0));
    EXPECT_TRUE(Logged("Black Patch Value R:51.00 G:51.00 B:51.00"));
    EXPECT_TRUE(Logged("ERROR_K_PLATE_CALIBRATION_BLACK_PATCH_TOO_HIGH"));
    EXPECT_EQ(cal.m_iCountLine_White_RGB, 0);
}

// Calls the black line test directly on made-up lines. One white line with sums of 200 gives a
// mean white level of 200 to compare with.
TEST_F(AreaReading, LineIsBlackWindowsStayInsideShortLines)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, false);
    cal.m_Pic.m_PicData = PIC_GRAY;
    cal.m_iCountLine_White_GRAY = 1;
    for (int i = 0; i < kWidth; ++i)
        cal.m_pWhiteAreaBuffer_GRAY[i] = 200;
    // A line far shorter than the windows and positions: read only inside.
    std::vector<uint8_t> shortLine(50, 0);
    EXPECT_TRUE(cal.LineIsBlack(shortLine.data(), static_cast<int>(shortLine.size())));
    std::vector<uint8_t> line(kWidth, 0);
    EXPECT_TRUE(cal.LineIsBlack(line.data(), kWidth));
    // Dark start window, bright end window (pixel count D = 400 + 200, gray).
    std::fill(line.begin() + 450, line.begin() + 750, 200);
    EXPECT_FALSE(cal.LineIsBlack(line.data(), kWidth));
    // Without white lines no level is known: nothing is black.
    cal.m_iCountLine_White_GRAY = 0;
    std::fill(line.begin(), line.end(), 0);
    EXPECT_FALSE(cal.LineIsBlack(line.data(), kWidth));
}

struct RgbEndWindowCase {
    const char* what;
    int brightFrom;  // bytes of the RGB line set bright
    int brightTo;
    bool black;
};

// Sets one stretch of an otherwise dark RGB line bright and looks at whether the test notices it,
// which shows where its windows lie.
class RgbEndWindow : public AreaReading, public ::testing::WithParamInterface<RgbEndWindowCase> {};

// The end window lies at the pixel count D used as a byte offset.
TEST_P(RgbEndWindow, UsesThePixelCountAsByteOffset)
{
    const RgbEndWindowCase& c = GetParam();
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal, true);
    cal.m_Pic.m_PicData = PIC_RGB;
    // Start window: E = 3 x 200, bytes 150..449; end window: D = 200 + 500,
    // bytes 550..849 (1950..2249 were D a byte count of RGB pixels).
    cal.m_iScannerProfilePixels[0] = 200;
    cal.m_iScannerProfilePixels[1] = 1000;
    cal.m_iCountLine_White_RGB = 1;
    for (int i = 0; i < 3 * kWidth; ++i)
        cal.m_pWhiteAreaBuffer_RGB[i] = 200;
    std::vector<uint8_t> line(3 * kWidth, 0);
    std::fill(line.begin() + c.brightFrom, line.begin() + c.brightTo, 200);
    EXPECT_EQ(cal.LineIsBlack(line.data(), 3 * kWidth), c.black);
}

// The upper ends are exclusive, as std::fill takes them. Bright bytes in either window make the
// line not black; the middle case lies outside both windows and is still black.
INSTANTIATE_TEST_SUITE_P(Windows, RgbEndWindow,
                         ::testing::Values(RgbEndWindowCase{"EndWindowBright", 550, 850, false},
                                           RgbEndWindowCase{"TripledOffsetBright", 1950, 2250, true},
                                           RgbEndWindowCase{"StartWindowBright", 150, 450, false}),
                         [](const auto& info) { return std::string(info.param.what); });

struct PatchCase {
    const char* what;
    int type;
    uint8_t patchB;
    int stopB;  // camera B's patch length
    uint32_t expected;
    bool failed;
};

// Calls the patch check directly on a hand-made picture of ten RGB lines, without reading blocks,
// so that camera B's level, its patch length and the scanner type can be varied alone.
class BlackPatches : public AreaReading, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(BlackPatches, PerCamera)
{
    const PatchCase& c = GetParam();
    SetType(c.type);
    m_s.ClearInquiryPages();
    const int lengthB = c.stopB;
    // The length is captured by value, so the hook does not depend on a local variable of the
    // test.
    m_scanner.readHook = [lengthB](int id, int, int length, uint8_t* out) {
        if (id != 235)
            return -1;
        const uint8_t area[10] = {0, 6, 0, 10, 0, 20, 0, 10, static_cast<uint8_t>(lengthB >> 8),
                                  static_cast<uint8_t>(lengthB)};
        std::memcpy(out, area, static_cast<size_t>(std::min(length, 10)));
        return 0;
    };
    CPCAidedBasicCalibration cal(&m_s, 0);
    std::filesystem::create_directories(m_root.sub("out"));
    ASSERT_TRUE(cal.SetOutputFolder(m_root.sub("out") + "/"));
    CPicture pic;
    pic.m_PicData = PIC_RGB;
    pic.Alloc(static_cast<int64_t>(3 * kWidth) * 10);
    pic.m_iReceived = 3 * kWidth * 10;
    // Bytes of each camera's part of a line, 1200 for A and B and none for the others. They have
    // to be set before CalcWidth derives the width from them.
    pic.m_BiC[0] = 3 * kCameraPixels;
    pic.m_BiC[1] = 3 * kCameraPixels;
    pic.m_BiC[2] = 0;
    pic.m_BiC[3] = 0;
    pic.CalcWidth();
    std::memset(pic.m_Buffer, 10, static_cast<size_t>(pic.m_iReceived));
    // The whole picture is at level 10; camera B's patch, pixels 410 to 429, is then overwritten
    // in all ten lines. Camera A's patch stays dark, so a failure can come from B alone.
    for (int y = 0; y < 10; ++y)
        std::fill_n(pic.m_Buffer + y * 3 * kWidth + 3 * (kCameraPixels + 10), 3 * 20, c.patchB);
    EXPECT_EQ(static_cast<uint32_t>(cal.CheckBlackPatches(pic)), c.expected);
    EXPECT_EQ(cal.m_bCalibrationFailed, c.failed);
    EXPECT_EQ(CCamera::GetGlobalCameraFailed(1), c.failed);
    // Checks both directions: the message must appear with its own error code and must be absent
    // in the other cases, including the patch that lies outside the picture.
    EXPECT_EQ(LoggedContaining("BLACK_PATCH_TOO_HIGH"), c.expected == 0x843703DEu);
}

// Level 60 fails on type 2 but passes on type 7, where the check is skipped. A patch of 1000
// pixels starting at 10 runs past camera B's 400 pixels and gives a different code, although its
// level of 30 would pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlackPatches,
    ::testing::Values(PatchCase{"Dark", 2, 30, 20, 0, false}, PatchCase{"TooHigh", 2, 60, 20, 0x843703DEu, true},
                      PatchCase{"CisSkipped", 7, 60, 20, 0, false},
                      PatchCase{"OutsideThePicture", 2, 30, 1000, 0x843703D4u, true}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace basiccaltest
