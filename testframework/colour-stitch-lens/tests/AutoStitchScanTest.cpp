// CAutoStitch::Scan on the scripted stand-in library: the window and buffer
// of every scan type, the read loop's ends (end of medium, full buffer,
// overrun, less than a line of room), the width guess, the paper wait, the
// abort and stop check points, and the raw light-profile dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>

#include "ColourCalibrationRig.h"
#include "Sharedstate/RunFlags.h"
#include "colourstitchlens/AutoStitch.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"

namespace mcctest {
namespace {

using qlntest::Answer;
using qlntest::Bytes;

constexpr int kStatusType = 0x80;

// Image reads answer with data and a result together (a read that ends with
// a sense code may still deliver data); `claim` makes a read report more
// bytes than it was asked for, as a faulty transport would.
class ImageScanner : public qlntest::ScriptedScanner {
public:
    struct ImageAnswer {
        int code = 0;
        Bytes bytes;
        int sense = 0;
        int claim = -1;  // received reported instead of the copied count
    };
    std::deque<ImageAnswer> image;  // then: no data, end of medium
    std::function<void(int read)> onImageRead;
    int imageReads = 0;

    // After a stop the scanner has nothing more to send until the next scan.
    bool stopped = true;
    int Send(int h, void* buffer, int length, int dataType, int qualifier) override
    {
        if (dataType == 0x80 && qualifier == 1)
            stopped = true;
        return ScriptedScanner::Send(h, buffer, length, dataType, qualifier);
    }
    int Scan(int h, void* windows, int length) override
    {
        stopped = false;
        return ScriptedScanner::Scan(h, windows, length);
    }
    int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        if (dataType != 0 || qualifier != 0)
            return ScriptedScanner::Read(h, buffer, length, dataType, qualifier, received);
        if (stopped) {
            commands.push_back({"drain", 0, 0, 0, length, {}});
            *received = 0;
            lastAsc = 0x3B09;
            return 2;
        }
        commands.push_back({"read", 0, 0, 0, length, {}});
        ImageAnswer a{2, {}, 0x3B09, -1};
        if (!image.empty()) {
            a = image.front();
            image.pop_front();
        }
        const size_t n = std::min(a.bytes.size(), static_cast<size_t>(std::max(length, 0)));
        std::copy_n(a.bytes.begin(), n, static_cast<uint8_t*>(buffer));
        *received = a.claim >= 0 ? a.claim : static_cast<int>(n);
        lastAsc = a.sense;
        if (onImageRead)
            onImageRead(imageReads);
        ++imageReads;
        return a.code;
    }
};

Bytes Lines(int width, int lines, uint8_t value) { return Bytes(static_cast<size_t>(width) * lines, value); }

class AutoStitchScanTest : public ColourCalibrationTest {
protected:
    void SetUp() override
    {
        ColourCalibrationTest::SetUp();
        ResetAutoStitchSharedValues();
        CCancel::Reset();
        static_cast<qlntest::ScriptedScanner&>(m_img) = m_scanner;
        ASSERT_TRUE(InstallFakeScanner(&m_img));
        Set32(0xC1, 28, 42 * 1200);  // 42 inches
        Set32(0xC3, 8, 300);         // 300 dpi
        Set32(0xC1, 24, 200000);     // read size
        ImgPage(0xC1, 19) = 4;
        ImgPage(0xC1, 128) = 17;
        ImgPage(0xC1, 66) = 100;  // window descriptor length
        ImgPage(0xC1, 8) = 1;     // colour
        Status(0x30);
        m_as.AttachScanner(100);
    }
    void TearDown() override
    {
        CCancel::Reset();
        ResetAutoStitchSharedValues();
        ColourCalibrationTest::TearDown();
    }
    uint8_t& ImgPage(int page, int byte) { return m_img.pages[page][static_cast<size_t>(byte)]; }
    void Set32(int page, int byte, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            ImgPage(page, byte + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    void Status(uint8_t paper)
    {
        Bytes b(21, 0);
        b[1] = paper;
        m_img.lastRead[kStatusType << 16] = {0, b};
    }
    void CameraCounts(std::vector<int> counts)
    {
        Bytes b;
        for (int c : counts) {
            b.push_back(static_cast<uint8_t>(c >> 8));
            b.push_back(static_cast<uint8_t>(c));
        }
        m_img.lastRead[0xFF << 16 | 2] = {0, b};
    }
    struct Window {
        int kind, xres, x, y, width, length, value52, value56, byte68;
    };
    static uint32_t BE32(const Bytes& b, size_t at)
    {
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
               static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
    }
    std::vector<Window> Windows() const
    {
        std::vector<Window> out;
        for (const auto& c : m_img.Of("setwindow")) {
            const Bytes& b = c.data;
            if (b.size() < 70)
                continue;
            out.push_back({b[33] == 2 ? 2 : b[33] == 5 ? 3 : -1, b[10] << 8 | b[11], static_cast<int>(BE32(b, 14)),
                           static_cast<int>(BE32(b, 18)), static_cast<int>(BE32(b, 22)),
                           static_cast<int>(BE32(b, 26)), static_cast<int>(BE32(b, 52)),
                           static_cast<int>(BE32(b, 56)), b[68]});
        }
        return out;
    }
    size_t Stops() const
    {
        size_t n = 0;
        for (const auto& c : m_img.Of("send"))
            n += c.a == kStatusType && c.b == 1;
        return n;
    }
    size_t ImageReads() const
    {
        size_t n = 0;
        for (const auto& c : m_img.Of("read"))
            n += c.a == 0 && c.b == 0;
        return n;
    }

    plat::ScopedManualClock m_clock;
    ImageScanner m_img;
    CAutoStitch m_as;
};

// 42 inches, 4 cameras: h = 10.5; the default window is x 8.5, width 25,
// y 4.2, height 4.0 (1/1200 inch below). Chart windows are 8 x 7 at y 1.0.
TEST_F(AutoStitchScanTest, WindowAndBufferOfEveryScanType)
{
    struct Case {
        const char* what;
        int scanType;
        int scannerType;  // 7: CIS
        int cameras;
        int widthInches;
        bool testLayout, cisTestLayout, fixedY;
        int x, y, width, length;  // 1/1200 inch
        int kind, resolution, picType;
        int64_t bufferLength;
    } cases[] = {
        {"gray default", 2, 0, 4, 42, false, false, false, 10200, 5040, 30000, 4800, 2, 300, PIC_GRAY,
         1300LL * 7500},
        {"gray test layout", 2, 0, 4, 42, true, false, false, 10200, 23400, 30000, 3000, 2, 300, PIC_GRAY,
         850LL * 7500},
        {"gray CIS test layout wins", 2, 0, 4, 42, true, true, false, 10200, 13800, 30000, 3600, 2, 300, PIC_GRAY,
         1000LL * 7500},
        {"fixed y keeps the buffer", 2, 0, 4, 42, false, false, true, 10200, 2400, 30000, 1200, 2, 300, PIC_GRAY,
         1300LL * 7500},
        {"chart, other width", 1, 0, 4, 42, true, false, false, 3960, 1200, 9600, 8400, 3, 300, PIC_RGB,
         3LL * 2200 * 2400 + 1000000},
        {"chart, 36 inch", 1, 0, 3, 36, true, false, false, 720, 1200, 9600, 8400, 3, 300, PIC_RGB,
         3LL * 2200 * 2400 + 1000000},
        {"CIS chart at 600 dpi, five cameras 36 inch", 1, 7, 5, 36, true, false, false, 4800, 1200, 10800, 8400, 3, 406,
         PIC_RGB, 3LL * (7 * 406 + 100) * (9 * 406) + 1000000},
        {"CIS chart at 600 dpi, default layout", 1, 7, 4, 42, false, false, false, 0, 5040, 31200, 4800, 3, 406,
         PIC_RGB,
         3LL * (4 * 406 + 100) * (26 * 406) + 1000000},
        {"CIS sheet, full width", 0, 7, 4, 42, false, false, false, 0, 4440, 50400, 6000, 2, 300, PIC_GRAY,
         1600LL * 12600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_img.commands.clear();
        Set32(0xC1, 4, static_cast<uint32_t>(c.scannerType));
        Set32(0xC1, 28, static_cast<uint32_t>(c.widthInches * 1200));
        ImgPage(0xC1, 19) = static_cast<uint8_t>(c.cameras);
        m_as.m_Scanner.ClearInquiryPages();
        m_as.m_Scanner.ForgetSelectedResolution();
        m_as.m_bTestSheetLayout = c.testLayout;
        m_as.m_bCisTestSheetLayout = c.cisTestLayout;
        m_as.m_bUseFixedWindowY = c.fixedY;
        m_as.m_dFixedWindowY = 2.0;
        m_as.m_dFixedWindowHeight = 1.0;
        Set32(0xC3, 8, c.resolution == 406 ? 600 : 300);
        const int bytes = (c.width * c.resolution / 1200) * (c.kind == 3 ? 3 : 1);
        CameraCounts({});
        m_img.image = {{0, Lines(bytes, 3, 90), 0, -1}};
        EXPECT_TRUE(m_as.Scan(c.scanType));
        const auto windows = Windows();
        ASSERT_EQ(windows.size(), 1u);
        const Window& w = windows[0];
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.xres, c.resolution);
        EXPECT_NEAR(w.x, c.x, 1);
        EXPECT_NEAR(w.y, c.y, 10);  // the wrapper adds its window counter
        EXPECT_NEAR(w.width, c.width, 1);
        EXPECT_NEAR(w.length, c.length, 1);
        EXPECT_EQ(w.value52, 1000);
        EXPECT_EQ(w.value56, 160000);  // four fifths of the read size
        EXPECT_EQ(w.byte68, 25);
        EXPECT_EQ(m_as.m_Pic.m_iLength, c.bufferLength);
        EXPECT_EQ(m_as.m_Pic.m_PicData, c.picType);
        EXPECT_EQ(m_as.m_Pic.m_iResolution, c.resolution);
        // Rows the scanner did not send keep the fill.
        EXPECT_EQ(m_as.m_Pic.m_Buffer[m_as.m_Pic.m_iLength - 1], 127);
    }
}

// A scanner of the second family group scans through CScan: the sheet's
// window starts 2 inches higher and is an inch taller, and the picture is
// gray.
TEST_F(AutoStitchScanTest, SecondFamilyGroupScansThroughCScan)
{
    ImgPage(0xC1, 128) = 28;
    m_as.m_Scanner.ClearInquiryPages();
    CameraCounts({1875, 1875, 1875, 1875});
    m_img.image = {{0, Lines(7500, 20, 90), 0, -1}, {2, {}, 0x3B09, -1}};
    EXPECT_TRUE(m_as.Scan(0));
    const auto windows = Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].kind, 2);
    EXPECT_NEAR(windows[0].x, 10200, 1);
    EXPECT_NEAR(windows[0].y, 2640, 10);
    EXPECT_NEAR(windows[0].width, 30000, 1);
    EXPECT_NEAR(windows[0].length, 6000, 1);
    EXPECT_EQ(m_as.m_Pic.m_PicData, PIC_GRAY);
    // CScan takes a tenth more than the window (25 x 5 inches) where the
    // buffer made for it (1600 x 7500) is smaller; what it did not fill holds 127.
    EXPECT_EQ(m_as.m_Pic.m_iLength, 12375000);
    EXPECT_EQ(m_as.m_Pic.m_Buffer[m_as.m_Pic.m_iLength - 1], 127);
    EXPECT_EQ(m_as.m_Pic.m_iWidth, 7500);
    EXPECT_EQ(m_as.m_Pic.m_iHeight, 20);
    EXPECT_TRUE(Logged("CScan::Scan_Do"));
}

TEST_F(AutoStitchScanTest, GrayScanReadsTheWindowAndStopsTwice)
{
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    CameraCounts({1875, 1875, 1875, 1875});
    // One column of camera B is dark in every line: a non-CIS scan turns it white.
    Bytes first = Lines(7500, 20, 90);
    for (int y = 0; y < 20; ++y)
        first[static_cast<size_t>(y) * 7500 + 2000] = 0;
    Bytes last = Lines(7500, 10, 90);
    for (int y = 0; y < 10; ++y)
        last[static_cast<size_t>(y) * 7500 + 2000] = 0;
    m_img.image = {{0, first, 0, -1}, {2, last, 0x3B09, -1}};
    EXPECT_TRUE(m_as.Scan(2));
    EXPECT_EQ(m_as.m_Pic.m_iWidth, 7500);
    EXPECT_EQ(m_as.m_Pic.m_iHeight, 30);
    EXPECT_EQ(m_as.m_Pic.m_iReceived, 30 * 7500);
    EXPECT_EQ(m_as.m_Pic.m_Buffer[2000], 255);
    EXPECT_EQ(m_as.m_Pic.m_Buffer[1999], 90);
    EXPECT_EQ(ImageReads(), 2u);
    // Every read asks for the read size (or what is left of the buffer).
    for (const auto& c : m_img.Of("read"))
        if (c.a == 0 && c.b == 0)
            EXPECT_EQ(c.length, 200000);
    EXPECT_EQ(Stops(), 2u);
    EXPECT_TRUE(m_as.m_bScanFinished);
    EXPECT_FALSE(m_as.m_bScanning);
    EXPECT_EQ(m_as.m_iScanCount, 1);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(AutoStitchScanTest, ResultCodesAfterTheScan)
{
    struct Case {
        const char* what;
        int code, sense;
        bool result;
        bool dialog;
    } cases[] = {
        {"end of medium", 2, 0x3B09, true, false},
        {"end of medium, reverse", 2, 0x3B0A, true, false},
        {"0x3A82 is no error", 2, 0x3A82, true, false},
        {"another sense code", 2, 0x3A00, false, true},
        {"a library error", -5, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qln::op::ScriptedPrompt prompt;
        qln::op::ScopedOperatorPrompt scoped(prompt);
        CameraCounts({1875, 1875, 1875, 1875});
        m_img.image = {{0, Lines(7500, 20, 90), 0, -1}, {c.code, {}, c.sense, -1}};
        EXPECT_EQ(m_as.Scan(2), c.result);
        EXPECT_EQ(m_as.m_Pic.m_iHeight, 20);
        EXPECT_EQ(!prompt.Asked().empty(), c.dialog);
    }
}

TEST_F(AutoStitchScanTest, FirstBlockWithoutCameraWidthsGetsTheGuessedWidth)
{
    // 32 inches and 4 cameras: the default window is 20 inches wide, 6000
    // pixels at 300 dpi; the first block of 6000 bytes has only 6000 as a
    // divisor from 5970 to 6029.
    Set32(0xC1, 28, 32 * 1200);
    CameraCounts({0, 0, 0, 0});
    m_img.image = {{0, Lines(6000, 1, 90), 0, -1}, {0, Lines(6000, 9, 90), 0, -1}};
    EXPECT_TRUE(m_as.Scan(2));
    EXPECT_EQ(m_as.m_Pic.m_iWidth, 6000);
    EXPECT_EQ(m_as.m_Pic.m_iHeight, 10);
    const int expected[4] = {600, 2400, 2400, 600};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_as.m_Pic.m_BiC[i], expected[i]) << i;
    EXPECT_TRUE(Logged("Error::Width == 0"));
}

TEST_F(AutoStitchScanTest, WidthThatCannotBeFoundLeavesNoHeightAndTheScanStillEnds)
{
    // 6037 bytes have no divisor from 5970 to 6029: the width stays 0. The
    // scanner goes on sending; the blocks fill the buffer (1300 x 6000
    // bytes) and the scan ends there.
    Set32(0xC1, 28, 32 * 1200);
    CameraCounts({0, 0, 0, 0});
    m_img.image.assign(1300, {0, Bytes(6037, 90), 0, -1});
    EXPECT_TRUE(m_as.Scan(2));
    EXPECT_EQ(m_as.m_Pic.m_iWidth, 0);
    EXPECT_EQ(m_as.m_Pic.m_iHeight, -1);
    EXPECT_EQ(m_as.m_Pic.m_iReceived, 1300 * 6000);
    EXPECT_EQ(ImageReads(), 1293u);
    EXPECT_TRUE(Logged("m_Pic.m_iReceived == m_Pic.m_iLength"));
}

TEST_F(AutoStitchScanTest, ReadEnds)
{
    // A 25-inch window of 7500 pixels at 300 dpi, buffer 1300 lines.
    const int line = 7500;
    const int buffer = 1300 * line;
    struct Case {
        const char* what;
        std::deque<ImageScanner::ImageAnswer> answers;
        int received;
        size_t reads;
        const char* logged;
    } cases[] = {
        // The library claims more than the buffer holds: none of it is taken.
        {"overrun", {{0, Lines(line, 10, 90), 0, -1}, {0, Lines(line, 1, 90), 0, buffer}}, 10 * line, 2,
         "Buffer overrun"},
        // 50 reads of 26 lines fill the buffer exactly.
        {"exactly full", {}, buffer, 50, "m_Pic.m_iReceived == m_Pic.m_iLength"},
    };
    cases[1].answers.assign(50, {0, Lines(line, 26, 90), 0, -1});
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_img.commands.clear();
        CameraCounts({1875, 1875, 1875, 1875});
        m_img.image = c.answers;
        EXPECT_TRUE(m_as.Scan(2));
        EXPECT_EQ(m_as.m_Pic.m_iReceived, c.received);
        EXPECT_EQ(ImageReads(), c.reads);
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_GE(Stops(), 3u);
    }
}

TEST_F(AutoStitchScanTest, LessThanOneLineOfRoomEndsTheScan)
{
    // Reads of 1299.5 lines leave half a line: the loop ends before asking.
    CameraCounts({1875, 1875, 1875, 1875});
    m_img.image = {{0, Lines(7500, 1299, 90), 0, -1}, {0, Bytes(3750, 90), 0, -1}};
    Set32(0xC1, 24, 1299 * 7500);
    EXPECT_TRUE(m_as.Scan(2));
    EXPECT_EQ(ImageReads(), 2u);
    EXPECT_EQ(m_as.m_Pic.m_iReceived, 1299 * 7500 + 3750);
    EXPECT_EQ(m_as.m_Pic.m_iHeight, 1299);
}

TEST_F(AutoStitchScanTest, ScannerThatSendsNothingIsGivenUpAfterNinetySeconds)
{
    plat::ScopedManualClock clock;
    CameraCounts({1875, 1875, 1875, 1875});
    m_img.image.assign(2000, {0, {}, 0, -1});
    const uint64_t t0 = plat::TickCount64();
    EXPECT_FALSE(m_as.Scan(2));
    EXPECT_GE(plat::TickCount64() - t0, 90000u);
    EXPECT_LT(plat::TickCount64() - t0, 100000u);
    EXPECT_TRUE(Logged("CAutoStitch::DoScan no image data for 90 s"));
}

TEST_F(AutoStitchScanTest, PaperThatKeepsMovingIsWaitedForNinetySeconds)
{
    plat::ScopedManualClock clock;
    Status(33);
    CameraCounts({1875, 1875, 1875, 1875});
    m_img.image = {{0, Lines(7500, 10, 90), 0, -1}};
    const uint64_t t0 = plat::TickCount64();
    size_t windowsAt90s = 99;
    m_img.onCommand = [&](const qlntest::Command& c) {
        if (c.op == "setwindow" && windowsAt90s == 99)
            windowsAt90s = plat::TickCount64() - t0 >= 90000 ? 1 : 0;
    };
    m_as.Scan(2);
    EXPECT_EQ(windowsAt90s, 1u);
    EXPECT_TRUE(Logged("CAutoStitch::Scan paper still moving after 90 s, status = 33"));
}

TEST_F(AutoStitchScanTest, CancelDuringThePaperWaitScansNothing)
{
    plat::ScopedManualClock clock;
    Status(33);
    int statusReads = 0;
    m_img.onStatusRead = [&] {
        if (++statusReads == 5)
            CCancel::RequestCancel();
    };
    EXPECT_TRUE(m_as.Scan(2));
    EXPECT_TRUE(m_as.m_bAbort);
    EXPECT_TRUE(Windows().empty());
    EXPECT_EQ(ImageReads(), 0u);
    EXPECT_LT(plat::TickCount64(), 1000u + 5000u);
}

// The stitch value write waits for moving paper (status 32 to 35) at most
// 90 s, and not past a cancel.
TEST_F(AutoStitchScanTest, StitchValueWriteWaitsForMovingPaperAtMostNinetySeconds)
{
    struct Case {
        const char* what;
        uint8_t paper;
        int cancelAtRead;  // status read that requests a cancel, 0: none
        uint64_t waitedMs;
    } cases[] = {
        {"paper at rest", 0x30, 0, 0},
        {"paper that keeps moving", 33, 0, 90000},
        {"cancel during the wait", 34, 4, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCancel::Reset();
        Status(c.paper);
        int statusReads = 0;
        m_img.onStatusRead = [&] {
            if (++statusReads == c.cancelAtRead)
                CCancel::RequestCancel();
        };
        uint64_t writtenAt = 0;
        const uint64_t t0 = plat::TickCount64();
        m_img.onCommand = [&](const qlntest::Command& cmd) {
            if (writtenAt == 0 && (cmd.op == "writebuffer" || (cmd.op == "send" && cmd.a != kStatusType)))
                writtenAt = plat::TickCount64();
        };
        m_as.WriteStitchValues();
        ASSERT_NE(writtenAt, 0u);
        EXPECT_GE(writtenAt - t0, c.waitedMs);
        EXPECT_LT(writtenAt - t0, c.waitedMs + 400);
    }
}

// An abort or stop is seen at the check points: before the window (nothing
// is sent), else after the read that follows it. Either way the picture is
// not post-processed (its dark column stays dark).
TEST_F(AutoStitchScanTest, AbortAndStopAtTheCheckPoints)
{
    struct Case {
        const char* what;
        const char* op;  // the command during which the flag is set ("" a cancel before the scan)
        int read;        // or the image read (0 the first)
        bool stop;
        size_t windows, reads;
        const char* firstPoint;  // the first check point that logs the flag
    } cases[] = {
        {"cancel before the window", "", -1, false, 0, 0, "No = 1"},
        {"abort during the window", "setwindow", -1, false, 1, 1, "No = 10"},
        {"stop at the scan command", "scan", -1, true, 1, 1, "No = 12"},
        {"abort in the first read", nullptr, 0, false, 1, 1, "No = 15"},
        {"stop in the third read", nullptr, 2, true, 1, 3, "No = 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCancel::Reset();
        m_img.commands.clear();
        m_img.imageReads = 0;
        CameraCounts({1875, 1875, 1875, 1875});
        Bytes block = Lines(7500, 10, 90);
        for (int y = 0; y < 10; ++y)
            block[static_cast<size_t>(y) * 7500 + 2000] = 0;
        m_img.image.assign(5, {0, block, 0, -1});
        auto set = [&] { (c.stop ? m_as.m_bStop : m_as.m_bAbort) = true; };
        m_img.onCommand = [&](const qlntest::Command& cmd) {
            if (c.op && *c.op && cmd.op == c.op)
                set();
        };
        m_img.onImageRead = [&](int read) {
            if (read == c.read)
                set();
        };
        if (c.op && !*c.op)
            CCancel::RequestCancel();
        SetLogFile("");
        std::filesystem::remove(m_log);
        SetLogFile(m_log);
        EXPECT_TRUE(m_as.Scan(2));
        const auto lines = LogLines();
        const auto first = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.rfind("No = ", 0) == 0; });
        ASSERT_NE(first, lines.end());
        EXPECT_EQ(*first, c.firstPoint);
        EXPECT_TRUE(Logged(c.stop ? "Stop = 1" : "Abort = 1"));
        EXPECT_EQ(Windows().size(), c.windows);
        EXPECT_EQ(ImageReads(), c.reads);
        if (c.reads > 0)
            EXPECT_EQ(m_as.m_Pic.m_Buffer[2000], 0);
        EXPECT_TRUE(m_as.m_bAbort || m_as.m_bStop);
        m_as.m_bAbort = m_as.m_bStop = false;
    }
}

TEST_F(AutoStitchScanTest, RawLightProfileDump)
{
    // 42 inches at 300 dpi: 3 x trunc(42 x 300 x 1.5) = 56700 bytes asked.
    m_img.image = {{0, Bytes(1000, 77), 0, -1}};
    const std::string path = m_root.sub("raw.con");
    ASSERT_EQ(m_as.SaveRawLightProfile(path.c_str()), 0);
    const auto reads = m_img.Of("read");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().length, 56700);
    ASSERT_EQ(m_img.Count("scan"), 1u);
    EXPECT_EQ(m_img.Of("scan")[0].data, Bytes{255});
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t end = text.find("Generation=");
    ASSERT_NE(end, std::string::npos);
    const size_t headerLength = text.find('\n', end) + 1;
    const std::string expected[] = {"[Light Profile]", "DataPointer=", "ScannerName=", "Color=Red:Green:Blue",
                                    "CameraUsed=All", "Corrected=FALSE", "Firmware Revision=", "Date=", "Time=",
                                    "Width=56700", "ColorScanner=TRUE", "CameraCount=4",
                                    "ScannerWidth(1/1200)=50400", "Generation=0"};
    size_t at = 0;
    for (const auto& line : expected) {
        EXPECT_EQ(text.compare(at, line.size(), line), 0) << line;
        at = text.find('\n', at) + 1;
    }
    EXPECT_EQ(std::stoul(text.substr(text.find("DataPointer=") + 12, 10)), headerLength);
    ASSERT_EQ(text.size(), headerLength + 1000);
    EXPECT_EQ(text.back(), 77);

    // No file where the folder is missing; the scanner's error is passed on.
    m_img.image = {{0, Bytes(1000, 77), 0, -1}};
    EXPECT_EQ(m_as.SaveRawLightProfile(m_root.sub("no/such/folder/raw.con").c_str()), -12);
    m_img.image = {{-7, {}, 0, -1}};
    EXPECT_EQ(m_as.SaveRawLightProfile(path.c_str()), -7);
}

}  // namespace
}  // namespace mcctest
