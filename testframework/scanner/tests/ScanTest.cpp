// A scan into a picture on the scripted stand-in library: the read loop's
// end-of-medium rules, the width of the picture, cancel and the pixel check.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <thread>

#include "ScannerRig.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"

namespace scannertest {
namespace {

// Image reads answer with data and a result together, as a transport that
// ends a read with a sense code after delivering part of it.
class ImageScanner : public qlntest::ScriptedScanner {
public:
    std::deque<Answer> image;  // then: no data, end of medium
    int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        if (dataType != 0 || qualifier != 0)
            return ScriptedScanner::Read(h, buffer, length, dataType, qualifier, received);
        Record({"read", 0, 0, 0, length, {}});
        Answer a{2, {}};
        if (!image.empty()) {
            a = image.front();
            image.pop_front();
        }
        const size_t n = std::min(a.bytes.size(), static_cast<size_t>(std::max(length, 0)));
        const bool partial = writeOnly >= 0 && (writeOnlyRead < 0 || imageReads == writeOnlyRead);
        ++imageReads;
        std::copy_n(a.bytes.begin(), partial ? std::min(n, static_cast<size_t>(writeOnly)) : n,
                    static_cast<uint8_t*>(buffer));
        *received = static_cast<int>(n);
        lastAsc = a.code == 2 ? endAsc : 0;
        return a.code;
    }
    int endAsc = 0x3B09;
    int writeOnly = -1;  // bytes of a read really written (-1: all)
    int writeOnlyRead = -1;  // the image read (0 the first) that writes only those; -1: every one
    int imageReads = 0;

private:
    void Record(qlntest::Command c) { commands.push_back(std::move(c)); }
};

class ScanTest : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        static_cast<qlntest::ScriptedScanner&>(m_img) = m_scanner;
        ImagePage(0xC1, 19) = 1;  // one camera
        ImagePage(0xC1, 8) = 1;   // colour
        SetImageBE32(0xC1, 24, 64 * 1024);
        ASSERT_TRUE(InstallFakeScanner(&m_img));
        m_scan.m_ptrScanner = &m_s;
        m_scan.m_ptrPic = &m_pic;
        m_scan.m_bFillDarkColumns = false;
    }
    uint8_t& ImagePage(int page, int byte) { return m_img.pages[page][static_cast<size_t>(byte)]; }
    void SetImageBE32(int page, int byte, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            ImagePage(page, byte + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    // Camera pixel counts (data type 0xFF, qualifier 2).
    void CameraCounts(std::vector<int> counts)
    {
        Bytes b;
        for (int c : counts) {
            b.push_back(static_cast<uint8_t>(c >> 8));
            b.push_back(static_cast<uint8_t>(c));
        }
        m_img.lastRead[0xFF << 16 | 2] = {0, b};
    }
    int GreyScan(double width, double length, int dpi, int kind = 2)
    {
        return m_scan.Scan(0, 0, width, length, dpi, kind, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
    }
    bool LoggedHere(const std::string& part) { return LoggedContaining(part); }

    ImageScanner m_img;
    CPicture m_pic;
    CScan m_scan;
};

Bytes Lines(int width, int lines, uint8_t value = 0x40) { return Bytes(static_cast<size_t>(width * lines), value); }

TEST_F(ScanTest, GreyPictureBufferHoldsTheWindowWithTenPercentSpare)
{
    CameraCounts({2400});
    m_img.image = {{0, Lines(2400, 10)}, {2, {}}};
    EXPECT_NE(GreyScan(8, 3, 300), -10);
    EXPECT_EQ(m_pic.m_iLength, 2376000);
}

TEST_F(ScanTest, FortyEightBitColourTakesSixTimesTheGreyBuffer)
{
    CameraCounts({2400 * 6});
    m_img.image = {{0, Lines(2400 * 6, 10)}, {2, {}}};
    GreyScan(8, 3, 300, 4);
    EXPECT_EQ(m_pic.m_iLength, 6 * 2376000);
    EXPECT_EQ(m_pic.m_PicData, PIC_RGB48);
}

TEST_F(ScanTest, PictureBeyondThirtyTwoBitsIsRefusedWithoutAllocating)
{
    EXPECT_EQ(GreyScan(100, 100, 1200, 4), -10);
    EXPECT_EQ(m_pic.m_Buffer, nullptr);
    EXPECT_EQ(m_img.Count("setwindow"), 0u);
    EXPECT_EQ(GreyScan(8, 3, 300, 9), -10);  // no such window kind
}

struct EndCase {
    const char* name;
    int asc;
    int bytes;     // delivered with the end-of-medium read
    int result;    // of Scan
    int received;  // picture bytes kept
};

class EndOfMedium : public ScanTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndOfMedium, KeepsTheLastReadOnlyAboveOneHundredBytes)
{
    const EndCase& c = GetParam();
    CameraCounts({1});
    m_scan.m_bNoPixelCheck = true;
    m_img.endAsc = c.asc;
    m_img.image = {{0, Lines(1, 1000)}, {2, Lines(1, c.bytes)}};
    // One inch asked: the 1000 lines received are enough.
    const int result = m_scan.Scan(0, 0, 10, 1, 100, 2, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(m_pic.m_iReceived, c.received);
}

INSTANTIATE_TEST_SUITE_P(Reads, EndOfMedium,
                         ::testing::Values(EndCase{"EomAfter101", 0x3B09, 101, 0, 1101},
                                           EndCase{"EomAfter100", 0x3B09, 100, 0, 1000},
                                           EndCase{"BomAfter101", 0x3B0A, 101, 0, 1101},
                                           EndCase{"BomAfter100", 0x3B0A, 100, 0x3B0A, 1000},
                                           EndCase{"OtherSense", 0x4400, 500, 0x4400, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanTest, FewerLinesThanTheRequestedInchesIsNoData)
{
    CameraCounts({100});
    m_img.image = {{0, Lines(100, 2)}, {2, {}}};
    EXPECT_EQ(GreyScan(1, 3, 100), static_cast<int>(ToQlnResult(993)));
    EXPECT_EQ(m_pic.m_iHeight, 2);
    EXPECT_TRUE(LoggedHere("Requested height"));
}

// A scanner that answers every read with success and no data: the scan
// waits 30 s of such reads (on the clock), then stops the scanner and ends
// as a scan without data; a read with data starts the 30 s again.
TEST_F(ScanTest, ReadsWithoutDataEndTheScanAfterThirtySeconds)
{
    CameraCounts({100});
    m_img.image = {{0, Lines(100, 2)}};
    for (int i = 0; i < 250; ++i)
        m_img.image.push_back({0, {}});
    m_img.image.push_back({0, Lines(100, 2)});
    for (int i = 0; i < 400; ++i)
        m_img.image.push_back({0, {}});
    const uint64_t start = Now();
    EXPECT_EQ(GreyScan(1, 3, 100), static_cast<int>(ToQlnResult(993)));
    // 25 s of empty reads, the data, then 30 s (the 300th empty read ends
    // it without its pause); beside them the scan's own waits of a few seconds.
    EXPECT_GE(Now() - start, 25000u + 29900u);
    EXPECT_LT(Now() - start, 25000u + 29900u + 5000u);
    EXPECT_EQ(m_pic.m_iReceived, 400);
    EXPECT_TRUE(LoggedHere("no data from the scanner for 30 s"));
    EXPECT_TRUE(LoggedHere("StopScan"));
}

TEST_F(ScanTest, CancelEndsWithError120AndTheNextScanClearsTheFlag)
{
    CameraCounts({100});
    m_img.image = {{0, Lines(100, 10)}, {0, Lines(100, 10)}, {2, {}}};
    m_img.onCommand = [](const qlntest::Command& c) {
        if (c.op == "scan")
            CCancel::RequestCancel();
    };
    EXPECT_EQ(GreyScan(1, 3, 100), static_cast<int>(ToQlnResult(120)));
    EXPECT_TRUE(m_scan.m_bAbort);
    EXPECT_EQ(m_pic.m_iReceived, 1000);  // the first read only
    m_img.onCommand = nullptr;
    CCancel::Reset();
    m_img.image = {{0, Lines(100, 10)}, {2, {}}};
    EXPECT_EQ(GreyScan(1, 1, 100), 0);
    EXPECT_FALSE(m_scan.m_bAbort);
    EXPECT_TRUE(LoggedHere("m_bAbort==true at start CScan::Scan. Set to false"));
}

TEST_F(ScanTest, ColourOnAMonochromeScannerIsSentAsGrey)
{
    ImagePage(0xC1, 8) = 0;
    CameraCounts({100});
    m_img.image = {{0, Lines(100, 10)}, {2, {}}};
    GreyScan(1, 1, 100, 3);
    const auto windows = m_img.Of("setwindow");
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_GT(windows[0].data.size(), 33u);
    EXPECT_EQ(windows[0].data[33], 2);  // grey, 8 bits
    EXPECT_EQ(windows[0].data[34], 8);
}

TEST_F(ScanTest, RefusedScanOptionsDoNotStopTheScan)
{
    CameraCounts({100});
    m_img.image = {{0, Lines(100, 10)}, {2, {}}};
    EXPECT_EQ(GreyScan(1, 1, 100), 0);  // option 19 -1: refused by the scanner wrapper
    EXPECT_EQ(m_img.Count("scan"), 1u);
    EXPECT_EQ(m_pic.m_iReceived, 1000);
}

TEST_F(ScanTest, EndOfMediumOnScanIsRetriedOnceAfterStopPauseAndMove)
{
    CameraCounts({100});
    m_img.scanAnswers = {2};
    m_img.lastAsc = 0x3B09;
    // The stop drains what is left; the document's lines come after the retry.
    m_img.onCommand = [this](const qlntest::Command& c) {
        if (c.op == "scan" && m_img.Count("scan") == 2)
            m_img.image = {{0, Lines(100, 10)}, {2, {}}};
    };
    const uint64_t start = Now();
    EXPECT_EQ(GreyScan(1, 1, 100), 0);
    EXPECT_EQ(m_img.Count("scan"), 2u);
    EXPECT_GE(Now() - start, 2000u);
    EXPECT_TRUE(LoggedHere("CScan::Scan_Do : EOM - MovePaperToWindow"));
}

TEST_F(ScanTest, WidthFromTheCameraBlock)
{
    CameraCounts({150});
    m_img.image = {{0, Lines(150, 4)}, {2, {}}};
    GreyScan(1, 1, 100);
    EXPECT_EQ(m_pic.m_iWidth, 150);
    EXPECT_EQ(m_scan.m_Width, 150);
    EXPECT_EQ(m_pic.m_iHeight, 4);
}

TEST_F(ScanTest, WidthFromStatusBytesWhenTheCameraBlockIsEmpty)
{
    CameraCounts({0});
    Bytes status = Status(4, 48, 0, 25);
    status[24] = 120;
    m_img.lastRead[kStatusKey] = {0, status};
    m_img.image = {{0, Lines(120, 5)}, {2, {}}};
    GreyScan(1, 1, 100);
    EXPECT_EQ(m_pic.m_iWidth, 120);
    EXPECT_EQ(m_pic.m_iHeight, 5);
}

TEST_F(ScanTest, WidthFoundByTheDivisorSearchIsSplitOverTheCameras)
{
    ImagePage(0xC1, 19) = 4;
    ImagePage(0xC3, 8) = 0;
    ImagePage(0xC3, 11) = 10;  // resolution 10: outer cameras 20 pixels each
    CameraCounts({0, 0, 0, 0});
    // Read of 7 lines of 101 pixels; 100 dpi over one inch searches 70..129.
    m_img.image = {{0, Lines(101, 7)}, {2, {}}};
    m_scan.m_bNoPixelCheck = true;
    GreyScan(1, 1, 100);
    EXPECT_EQ(m_pic.m_iWidth, 101);
    EXPECT_EQ(m_pic.m_BiC[0], 20);
    EXPECT_EQ(m_pic.m_BiC[1], 30);
    EXPECT_EQ(m_pic.m_BiC[2], 31);
    EXPECT_EQ(m_pic.m_BiC[3], 20);
}

TEST_F(ScanTest, LostPixelsKeepOnlyTheLinesBeforeTheUnwrittenOnes)
{
    CameraCounts({100});
    SetImageBE32(0xC1, 24, 600);  // reads of six lines
    // Reads of four whole lines, then one from a transport that reports 507
    // bytes (five lines and 7 stray bytes) of which it wrote three lines. The
    // picture still holds an earlier scan's lines where the bytes were not
    // written, so only the fill before each read marks them.
    for (const int fullReads : {0, 1, 2, 3}) {
        SCOPED_TRACE(fullReads);
        m_img.writeOnly = -1;
        m_img.image.assign(5, {0, Lines(100, 6)});
        m_img.image.push_back({2, {}});
        ASSERT_EQ(GreyScan(1, 1, 100), 0);
        ASSERT_EQ(m_pic.m_iReceived, 3000);
        m_img.imageReads = 0;
        m_img.writeOnly = 300;
        m_img.writeOnlyRead = fullReads;
        m_img.image.clear();
        for (int i = 0; i < fullReads; ++i)
            m_img.image.push_back({0, Lines(100, 4)});
        m_img.image.push_back({0, Lines(100, 6)});
        m_img.image.back().bytes.resize(507);
        m_img.image.push_back({2, {}});
        EXPECT_EQ(GreyScan(1, 1, 100), 0);
        EXPECT_EQ(m_pic.m_iReceived, 400 * fullReads + 300);
        EXPECT_EQ(m_pic.m_iHeight, 4 * fullReads + 3);
        const auto lines = LogLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "MISSING PIXELS"), fullReads + 1);
    }
}

// Reads that fill their request: the block after each is filled while the
// read runs, and a transport that then counts bytes it did not write still
// leaves 0xCD there, in the first block and in every later one.
TEST_F(ScanTest, LostPixelsAfterFullReadsKeepOnlyTheLinesBeforeTheUnwrittenOnes)
{
    CameraCounts({100});
    SetImageBE32(0xC1, 24, 600);  // reads of six lines
    for (const int fullReads : {0, 1, 3}) {
        SCOPED_TRACE(fullReads);
        m_img.writeOnly = -1;
        m_img.image.assign(5, {0, Lines(100, 6, 0x50)});
        m_img.image.push_back({2, {}});
        ASSERT_EQ(GreyScan(1, 1, 100), 0);
        ASSERT_EQ(m_pic.m_iReceived, 3000);
        m_img.imageReads = 0;
        m_img.writeOnly = 300;
        m_img.writeOnlyRead = fullReads;
        m_img.image.assign(static_cast<size_t>(fullReads), {0, Lines(100, 6)});
        m_img.image.push_back({0, Lines(100, 6)});
        m_img.image.back().bytes.resize(507);
        m_img.image.push_back({2, {}});
        EXPECT_EQ(GreyScan(1, 1, 100), 0);
        EXPECT_EQ(m_pic.m_iReceived, 600 * fullReads + 300);
        EXPECT_EQ(m_pic.m_iHeight, 6 * fullReads + 3);
        EXPECT_TRUE(LoggedHere("MISSING PIXELS"));
    }
}

TEST_F(ScanTest, ExtraBytesOfWholeLinesGrowTheEntryPastTheLastCamera)
{
    CameraCounts({100});
    m_img.image = {{0, Lines(102, 5)}, {2, {}}};
    EXPECT_EQ(GreyScan(1, 1, 100), 0);
    EXPECT_EQ(m_pic.m_BiC[1], 2);  // by the extra bytes of one line
    EXPECT_FALSE(LoggedHere("MISSING PIXELS"));
}

// After the scan a column dark in every line takes its left neighbour's
// values; the reads are folded as they arrive, so a column dark only in the
// lines of a later read is found too.
TEST_F(ScanTest, DarkColumnsAreFilledAfterTheScan)
{
    m_scan.m_bFillDarkColumns = true;
    CameraCounts({100});
    Bytes first = Lines(100, 10);
    Bytes second = Lines(100, 10);
    for (int y = 0; y < 10; ++y) {
        first[static_cast<size_t>(y * 100 + 40)] = 0;
        second[static_cast<size_t>(y * 100 + 40)] = 0;
        first[static_cast<size_t>(y * 100 + 60)] = 0;
        first[static_cast<size_t>(y * 100 + 61)] = 0x20;
    }
    m_img.image = {{0, first}, {0, second}, {2, {}}};
    EXPECT_EQ(GreyScan(1, 0.2, 100), 0);
    ASSERT_EQ(m_pic.m_iHeight, 20);
    EXPECT_EQ(m_pic.m_Buffer[40], 0);           // the first line keeps 0
    EXPECT_EQ(m_pic.m_Buffer[15 * 100 + 40], 0x40);  // later lines the neighbour's value
    EXPECT_EQ(m_pic.m_Buffer[5 * 100 + 60], 0);  // dark only in the first read: kept
    EXPECT_EQ(m_pic.m_Buffer[5 * 100 + 61], 0x20);

    // Without a dark column the picture stays as read.
    m_img.image = {{0, Lines(100, 10, 0x30)}, {2, {}}};
    EXPECT_EQ(GreyScan(1, 0.1, 100), 0);
    ASSERT_EQ(m_pic.m_iHeight, 10);
    EXPECT_TRUE(std::all_of(m_pic.m_Buffer, m_pic.m_Buffer + 1000, [](uint8_t b) { return b == 0x30; }));
}

// Once the first read has shown every column bright, the later reads are not
// folded; a column dark in them only, or dark from the second read to the
// last, is not a dark column and stays as read.
TEST_F(ScanTest, ColumnsBrightInTheFirstReadAreNotFilledWhenLaterReadsAreDark)
{
    m_scan.m_bFillDarkColumns = true;
    CameraCounts({100});
    Bytes later = Lines(100, 10);
    for (int y = 0; y < 10; ++y)
        later[static_cast<size_t>(y * 100 + 40)] = 0;
    m_img.image = {{0, Lines(100, 10)}, {0, later}, {0, later}, {2, {}}};
    EXPECT_EQ(GreyScan(1, 0.3, 100), 0);
    ASSERT_EQ(m_pic.m_iHeight, 30);
    for (int y = 10; y < 30; ++y) {
        EXPECT_EQ(m_pic.m_Buffer[y * 100 + 40], 0) << "line " << y;
        EXPECT_EQ(m_pic.m_Buffer[y * 100 + 41], 0x40) << "line " << y;
    }

    // The next scan starts over: a column dark in all its reads is filled.
    m_img.image = {{0, later}, {0, later}, {2, {}}};
    EXPECT_EQ(GreyScan(1, 0.2, 100), 0);
    ASSERT_EQ(m_pic.m_iHeight, 20);
    EXPECT_EQ(m_pic.m_Buffer[15 * 100 + 40], 0x40);
}

TEST_F(ScanTest, FullPictureBufferStopsTheScanWithTheDataReadSoFar)
{
    CameraCounts({100});
    // The buffer holds 11000 bytes (110 lines); the scanner has far more.
    for (int i = 0; i < 5; ++i)
        m_img.image.push_back({0, Lines(100, 100)});
    EXPECT_EQ(GreyScan(1, 1, 100), 0);
    EXPECT_EQ(m_pic.m_iLength, 11000);
    EXPECT_EQ(m_pic.m_iReceived, 11000);
    EXPECT_EQ(m_pic.m_iHeight, 110);
    EXPECT_TRUE(LoggedHere("CScan::Scan_Do : No room for another line"));
}

TEST_F(ScanTest, ScanThreadReportsItsResultAndClearsTheRunningFlag)
{
    CameraCounts({100});
    m_img.image = {{0, Lines(100, 10)}, {2, {}}};
    ScanThreadParams params;
    params.scan = &m_scan;
    params.width = 1;
    params.length = 30;  // more inches than the ten lines the scanner has
    params.resolution = 100;
    params.kind = 2;
    params.m_bRunning = true;
    std::thread worker(ScanThreadBody, &params);
    worker.join();
    EXPECT_FALSE(params.m_bRunning);
    EXPECT_EQ(params.result, static_cast<int>(ToQlnResult(993)));
    EXPECT_EQ(m_pic.m_iReceived, 1000);
}

TEST_F(ScanTest, ReadThatFilledItsRequestIsNotTakenForLostPixels)
{
    CameraCounts({100});
    SetImageBE32(0xC1, 24, 250);  // reads of two and a half lines
    m_img.image = {{0, Lines(100, 3)}, {0, Lines(100, 3)}, {0, Lines(100, 3)}, {2, {}}};
    EXPECT_EQ(GreyScan(1, 1, 100), 0);
    EXPECT_FALSE(LoggedHere("MISSING PIXELS"));
    // The first read took 250 bytes, the next ones end on line boundaries.
    const auto reads = m_img.Of("read");
    std::vector<int> asked;
    for (const auto& c : reads)
        if (c.a == 0 && c.b == 0)
            asked.push_back(c.length);
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked[0], 250);
    EXPECT_EQ(asked[1], 250);
    EXPECT_EQ(asked[2], 200);
    EXPECT_EQ(m_pic.m_iReceived, 700);
}

}  // namespace
}  // namespace scannertest
