// The stitch-area scan on the scripted stand-in library: the window, the
// area pictures and their bands, the run's ends (stop, cancel, end of
// medium, read errors), the vendor byte and the saved pictures; the gray
// test record that owns such a scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"
#include "colourstitchlens/GrayTest.h"
#include "colourstitchlens/StitchAreaScan.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace stitchareatest {
namespace {

using qlntest::Answer;
using qlntest::Bytes;
using qlntest::Command;

// Read answers are looked up by a key with the read's type from bit 16 up and its qualifier below.
// Type 0x80 with qualifier 0 gives 0x800000, and image data, type 0, has key 0.
constexpr int kStatusKey = 0x80 << 16;
constexpr int kWindowPixelsKey = 255 << 16 | 2;
constexpr int kCheckCondition = 2;
// The sense code for reading past the end of the medium. A scan that meets it has finished
// normally, so Run returns 0 for it.
constexpr int kEndOfMedium = 0x3B09;
// The value does not fit a signed int, so the cast makes it negative, the form in which Run
// returns it.
constexpr int kCancelled = static_cast<int>(0x80370078);

Bytes Status(int state, int paper)
{
    Bytes r(21, 0);
    r[0] = static_cast<uint8_t>(state);
    r[1] = static_cast<uint8_t>(paper);
    return r;
}

// The byte of the synthetic scan at line y (counted over the whole scan),
// pixel x and channel ch.
uint8_t Pattern(int y, int x, int ch) { return static_cast<uint8_t>(x * 7 + y * 13 + ch * 101 + (x >> 8)); }

// Runs a real CScanner against a scripted library. A test describes the cameras with SetLayout and
// the image stream with Blocks. OnCommand hands that stream over once the scan command arrives and
// counts the image reads, and ExpectBands compares the area pictures with the pattern that was
// sent. A test that scans more than once must reset m_started and m_stopSent in between, or the
// second scan gets no new blocks.
class StitchAreaScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        CCancel::Reset();
        m_previousClock = Calport_SetClock(&m_clock.clock());
        m_log = m_root.sub("stitcharea.log");
        SetLogFile(m_log);
        SetProgramFolderForTesting(m_root.sub("program/"));
        std::filesystem::create_directories(m_root.sub("program"));
        // The inquiry pages must be in place before AttachHandle below, which makes the scanner
        // object known to the code under test.
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        Page(0xC1, 128) = 17;       // family
        Page(0xC1, 66) = 0x48 + 8;  // window descriptor of 72 bytes
        Page(0xC1, 125) = 1;        // one dpi mode
        Page(0xC1, 8) = 1;          // colour
        SetBE32(0xC1, 4, 2);        // scanner type
        SetBE32(0xC0, 60, 6);       // generation
        SetBE32(0xC3, 8, 100);      // resolution
        SetBE32(0xC1, 24, 4 << 20); // the scanner's buffer: one block at most
        // The widest scan in 1/1200 inch, so 36 inches are stored as 43200.
        SetBE32(0xC1, 28, 36 * 1200);
        Page(0xC6, 47) = 0;         // no dummy camera
        m_scanner.lastRead[kStatusKey] = {0, Status(4, 0x30)};
        // The default line is 2200 pixels wide, with camera boundaries at 500, 1100 and 1700.
        // Several tests rely on these numbers.
        SetLayout({500, 600, 600, 500});
        m_s.AttachHandle(100);
        m_s.m_bUse_CIS_LightOff = false;
        m_scanner.onCommand = [this](const Command& c) { OnCommand(c); };
    }
    void TearDown() override
    {
        // The hook goes first, so that closing the scanner is no longer counted. The scripted
        // library goes last, because closing still needs it.
        m_scanner.onCommand = nullptr;
        CScanner().CloseScanner(false);
        Calport_SetClock(m_previousClock);
        SetProgramFolderForTesting("");
        SetLogFile("");
        CCancel::Reset();
        InstallFakeScanner(nullptr);
    }

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    // Stores the highest byte first: 43200 is 0xA8C0 and becomes 00 00 A8 C0.
    void SetBE32(int page, int byte, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            Page(page, byte + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    // The cameras and the pixels each delivers in the scan's window (the
    // scanner counts them in bytes of a line).
    void SetLayout(const std::vector<int>& pixels, int channels = 3)
    {
        m_layout = pixels;
        Page(0xC1, 19) = static_cast<uint8_t>(pixels.size());
        Bytes counts;
        // Each count takes two bytes, high byte first. 500 pixels in three channels are 1500
        // bytes, 0x05DC, stored as 05 DC, so a camera's share of a line must stay below 65536
        // bytes.
        for (int p : pixels) {
            counts.push_back(static_cast<uint8_t>(p * channels >> 8));
            counts.push_back(static_cast<uint8_t>(p * channels));
        }
        m_scanner.lastRead[kWindowPixelsKey] = {0, counts};
        // Drops the pages the scanner object already holds and attaches again, so that the new
        // camera count is used and not the earlier one.
        m_s.ClearInquiryPages();
        m_s.AttachHandle(100);
    }
    int Width() const
    {
        int w = 0;
        for (int p : m_layout)
            w += p;
        return w;
    }
    // Blocks of `lines` lines each, continuing the pattern, then the end of
    // the medium; the answers come once the scan command has gone.
    void Blocks(int count, int lines, int channels = 3)
    {
        m_blocks.clear();
        int y = 0;
        for (int b = 0; b < count; ++b) {
            Bytes block;
            for (int l = 0; l < lines; ++l, ++y)
                for (int x = 0; x < Width(); ++x)
                    for (int ch = 0; ch < channels; ++ch)
                        block.push_back(Pattern(y, x, ch));
            m_blocks.push_back(Answer{0, std::move(block)});
        }
        // The closing answer carries no data, and lastAsc says why the read failed. Tests that
        // need another ending pop this answer and set lastAsc after calling Blocks.
        m_blocks.push_back(Answer{kCheckCondition, {}});
        m_scanner.lastAsc = kEndOfMedium;
    }
    void OnCommand(const Command& c)
    {
        // The queue is filled at the first scan command after a reset. m_started keeps a further
        // scan command in the same run from filling it again.
        if (c.op == "scan" && !m_started) {
            m_started = true;
            m_scanner.reads[0] = std::deque<Answer>(m_blocks.begin(), m_blocks.end());
            // Once the queue is empty, each further image read gets this answer. It overwrites
            // what a test put there before the scan, so a different tail has to be set later, from
            // m_onImageRead.
            m_scanner.lastRead[0] = {kCheckCondition, {}};
        }
        // The drain after a stop is not counted.
        if (c.op == "read" && c.a == 0 && m_started && !m_stopSent) {
            // The callback gets the number of the read, counted from 1, so a test can act at an
            // exact point of the stream.
            ++m_imageReads;
            if (m_onImageRead)
                m_onImageRead(m_imageReads);
        }
        // Send type 0x80 with qualifier 1 is the stop command. From here on the image reads are no
        // longer counted.
        if (c.op == "send" && c.a == 0x80 && c.b == 1)
            m_stopSent = true;
    }
    // Counts over the whole command list, so a test that loops over cases must clear the list
    // before each run to expect exactly one stop.
    size_t StopsSent() const
    {
        size_t n = 0;
        for (const Command& c : m_scanner.commands)
            n += c.op == "send" && c.a == 0x80 && c.b == 1;
        return n;
    }
    // Searches from the end, so the newest window wins. The pointer refers into the command list
    // and must not be used after the list is cleared or grows.
    const Command* LastWindow() const
    {
        for (auto it = m_scanner.commands.rbegin(); it != m_scanner.commands.rend(); ++it)
            if (it->op == "setwindow")
                return &*it;
        return nullptr;
    }
    // The reverse of SetBE32. The casts come before the shifts because a byte of 0x80 or more,
    // shifted by 24 as an int, would reach the sign bit. The caller must make sure that four bytes
    // follow from `at`.
    static uint32_t BE32(const Bytes& b, size_t at)
    {
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
               static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
    }
    bool Logged(const std::string& line) const
    {
        // Lines still waiting in the logger would be missing from the file, so they are written
        // out first. The comparison is for a whole line, not a part of one.
        TheLog().Flush();
        const auto lines = qlntest::ReadLogLines(m_log);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The defaults give 100 columns at 100 dpi, so one inch of window height is 100 rows.
    void Configure(CStitchAreaScan& scan, int band = 100, double height = 1.0, int type = 3)
    {
        scan.m_pScanner = &m_s;
        scan.m_iBandWidth = band;
        scan.m_iDpi = 100;
        scan.m_dWindowY = 2.0;
        scan.m_dWindowHeight = height;
        scan.m_iWindowType = type;
    }
    // Checks that every row of every area picture is the band of the
    // pattern's line around its boundary (the offset held inside the line);
    // with `source`, of the bytes of those lines as a block step kept them.
    void ExpectBands(const CStitchAreaScan& scan, int lines, int channels = 3,
                     const std::vector<uint8_t>* source = nullptr)
    {
        const int band = scan.m_iBandWidth;
        int boundary = 0;
        for (int a = 0; a + 1 < static_cast<int>(m_layout.size()); ++a) {
            // The running sum is the first column of the next camera, which is the boundary
            // between cameras a and a + 1.
            boundary += m_layout[static_cast<size_t>(a)];
            SCOPED_TRACE(a);
            const CPicture* area = scan.GetPicture(a);
            ASSERT_NE(area, nullptr);
            ASSERT_EQ(area->m_iWidth, band);
            ASSERT_EQ(area->m_iHeight, lines);
            // In the default layout boundary 500 gives offset 450. With cameras {30, 600, 700} the
            // offset would be -20 and is held at 0. With {400, 500, 20} it would be 850 and is
            // held at 920 - 100 = 820. The inner max keeps the upper limit at 0 when the line is
            // narrower than the band.
            const int offset = std::clamp(boundary - band / 2, 0, std::max(0, Width() - band));
            for (int y = 0; y < lines; ++y)
                for (int x = 0; x < band; ++x)
                    for (int ch = 0; ch < channels; ++ch) {
                        const size_t at = (static_cast<size_t>(y) * Width() + offset + x) * channels + ch;
                        // A line of 80 pixels cannot fill a band of 100, so columns 80 to 99 must
                        // be zero.
                        const uint8_t want = offset + x >= Width() ? 0
                                             : source       ? (*source)[at]
                                                            : Pattern(y, offset + x, ch);
                        const uint8_t got = area->m_Buffer[(static_cast<size_t>(y) * band + x) * channels + ch];
                        if (got != want) {
                            ADD_FAILURE() << "row " << y << " column " << x << " channel " << ch;
                            // One wrong row usually means thousands of wrong bytes, so the check
                            // gives up at the first one.
                            return;
                        }
                    }
        }
    }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
    std::vector<int> m_layout;
    std::vector<Answer> m_blocks;
    bool m_started = false;
    bool m_stopSent = false;
    int m_imageReads = 0;
    // Tests store lambdas here that refer to their local variables, so they set it back to null
    // before those go out of scope.
    std::function<void(int)> m_onImageRead;
};

// A scan that records which of its steps ran and can replace the scan start.
class RecordingScan : public CStitchAreaScan {
public:
    // Takes the place of the base step without calling it. With keepBlocks set it collects the
    // received bytes of the scan picture, which ExpectBands can take as its source.
    void ProcessBlock(bool* stop) override
    {
        steps.push_back("block");
        if (keepBlocks && m_ScanPicture.m_Buffer && m_ScanPicture.m_iReceived > 0)
            kept.insert(kept.end(), m_ScanPicture.m_Buffer, m_ScanPicture.m_Buffer + m_ScanPicture.m_iReceived);
        // The counter moves just when stopAtBlock is set, and the step with that number asks the
        // loop to end.
        if (stopAtBlock > 0 && ++blocks == stopAtBlock)
            *stop = true;
    }
    // Records the call without running the base step, so the tests see the order and the argument
    // alone.
    void Prepare(bool enable) override
    {
        steps.push_back(enable ? "prepare on" : "prepare off");
    }
    void Scan() override
    {
        // A startResult of 0 or more stands for the outcome of the scan start, and then no scan
        // command is sent. onScan runs after the start either way, before the loop has read a
        // block.
        steps.push_back("scan");
        if (startResult >= 0)
            m_iResult = startResult;
        else
            CStitchAreaScan::Scan();
        if (onScan)
            onScan(*this);
    }
    void Analyse(bool* stop) override
    {
        steps.push_back("analyse");
        CStitchAreaScan::Analyse(stop);
    }

    std::vector<std::string> steps;
    // Bytes of all blocks in the order of arrival, collected while keepBlocks is set.
    std::vector<uint8_t> kept;
    bool keepBlocks = false;
    int stopAtBlock = 0;
    int blocks = 0;
    // -1 runs the real scan start, any value from 0 up is stored as its result.
    int startResult = -1;
    std::function<void(RecordingScan&)> onScan;
};

TEST_F(StitchAreaScanTest, WindowAndAreaPicturesFollowTheCamerasAndTheBand)
{
    // With c inches per camera, b inches of band and n cameras, the expected window starts at c -
    // b - 0.5 and is (n - 2) * c + 2 * b + 1 + (n - 1) / 3 wide. Four cameras over 36 inches with
    // a one-inch band give 9 - 1 - 0.5 = 7.5 and 18 + 3 + 1 = 22. Full width starts at 0 and takes
    // all 36 inches.
    struct Case {
        int cameras;
        double inches;
        int band, dpi;
        bool fullWidth;
        double x, width;
    } cases[] = {
        {4, 36.0, 600, 600, false, 7.5, 22.0},  // c 9, b 1
        {3, 36.0, 600, 600, false, 10.5, 12.0 + 3.0 + 2 * 0.3333333333333333},
        {2, 24.0, 300, 600, false, 11.0, 0.0 + 2.0 + 0.3333333333333333},
        {4, 36.0, 600, 600, true, 0.0, 36.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameras);
        SetBE32(0xC1, 28, static_cast<uint32_t>(c.inches * 1200));
        SetBE32(0xC3, 8, static_cast<uint32_t>(c.dpi));
        SetLayout(std::vector<int>(static_cast<size_t>(c.cameras), 1000));
        CStitchAreaScan scan;
        Configure(scan, c.band);
        scan.m_iDpi = c.dpi;
        scan.m_bFullWidth = c.fullWidth;
        // Called without Run, so the area pictures can be examined while they are still empty.
        scan.SetupScan();
        EXPECT_EQ(scan.m_iAreaCount, c.cameras - 1);
        const CStitchAreaScan::Window w = scan.ScanWindow(c.inches, c.cameras);
        EXPECT_NEAR(w.x, c.x, 1e-12);
        EXPECT_NEAR(w.width, c.width, 1e-12);
        for (int a = 0; a < scan.m_iAreaCount; ++a) {
            const CPicture& area = scan.m_pAreaPictures[a];
            EXPECT_EQ(area.m_iWidth, c.band);
            EXPECT_EQ(area.m_iReceived, 0);
            EXPECT_TRUE(area.IsRGB());
            // Half of the band belongs to the camera on each side of the boundary: for a band of
            // 600, area 0 has 300 pixels for cameras 0 and 1 and none for the other six.
            for (int cam = 0; cam < 8; ++cam)
                EXPECT_EQ(area.PixCameras(cam), cam == a || cam == a + 1 ? c.band / 2 : 0) << a << " " << cam;
            // One inch more than the window's height, in rows of the band.
            EXPECT_GE(area.m_iLength, static_cast<int64_t>(c.band) * 3 * 2 * c.dpi);
        }
        // The window as sent, in 1/1200 inch.
        scan.Scan();
        const Command* window = LastWindow();
        ASSERT_NE(window, nullptr);
        // For the first case 7.5 inches are 9000 units and 22 inches are 26400. One unit of slack
        // allows for rounding the fractions.
        EXPECT_NEAR(BE32(window->data, 14), c.x * 1200, 1.0);
        EXPECT_NEAR(BE32(window->data, 22), c.width * 1200, 1.0);
        // Scan was called directly, so no Run is there to stop it. The flags are then reset for
        // the next case's scan.
        m_s.StopScan();
        m_started = m_stopSent = false;
    }
}

TEST_F(StitchAreaScanTest, EveryAreaPictureHoldsTheBlocksColumnsAroundItsBoundary)
{
    // Camera layouts whose bands lie inside the line, reach over its left
    // end (camera A narrower than half the band) and over its right end.
    const std::vector<std::vector<int>> layouts = {{500, 600, 600, 500}, {30, 600, 700}, {400, 500, 20}, {60, 20}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.size());
        SetLayout(layout);
        Blocks(3, 7);
        m_started = m_stopSent = false;
        RecordingScan scan;
        Configure(scan);
        scan.keepBlocks = true;
        ASSERT_EQ(scan.Run(false), 0);
        ASSERT_EQ(scan.kept.size(), static_cast<size_t>(3 * 7 * Width() * 3));
        // The first check compares with the bytes the block step saw, the second with what the
        // scanner sent. Together they tell a fault in copying the bands from a change in the
        // stream.
        ExpectBands(scan, 21, 3, &scan.kept);
        ExpectBands(scan, 21);
    }
}

TEST_F(StitchAreaScanTest, BlocksThatEndInsideALineKeepTheirRowsWhole)
{
    // The scanner cuts its stream where its buffer ends, not at a line (the
    // scan start's pixel check takes reads of whole pixels of one channel).
    const int lineBytes = Width() * 3;
    const int third = Width();
    // The pieces are 1 1/2, 7 1/3 and 2 2/3 lines long: 9900, 48400 and 17600 bytes for a line of
    // 6600. The 24 lines arrive in 16, 4 and 9 reads, and the rest of a cut line must be joined
    // with the next read.
    for (const int chunk : {lineBytes + lineBytes / 2, 7 * lineBytes + third, 2 * lineBytes + 2 * third}) {
        SCOPED_TRACE(chunk);
        Blocks(1, 24);
        // A copy is needed, because clearing m_blocks next destroys the block it was taken from.
        const Bytes all = m_blocks.front().bytes;
        m_blocks.clear();
        for (size_t at = 0; at < all.size(); at += static_cast<size_t>(chunk))
            m_blocks.push_back(Answer{0, Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                                               all.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min(all.size(), at + static_cast<size_t>(chunk))))});
        m_blocks.push_back(Answer{kCheckCondition, {}});
        m_started = m_stopSent = false;
        CStitchAreaScan scan;
        Configure(scan);
        ASSERT_EQ(scan.Run(false), 0);
        ExpectBands(scan, 24);
    }
}

TEST_F(StitchAreaScanTest, GrayScanFillsGrayAreaPictures)
{
    Page(0xC1, 8) = 0;  // a scanner without colour sends gray for window type 3
    // The counts are bytes of a line, so they must be set again for one channel: camera A now
    // delivers 500 bytes, not 1500. It comes after the change of the colour byte because it also
    // makes the scanner read its pages anew.
    SetLayout(m_layout, 1);
    Blocks(2, 5, 1);
    CStitchAreaScan scan;
    Configure(scan);
    ASSERT_EQ(scan.Run(false), 0);
    EXPECT_TRUE(scan.m_pAreaPictures[0].IsGray());
    EXPECT_EQ(scan.m_pAreaPictures[0].PixCameras(1), 50);
    ExpectBands(scan, 10, 1);
}

TEST_F(StitchAreaScanTest, FullAreaPicturesKeepTheirFirstRows)
{
    // 0.1 inch of window: room for a little over 1.1 inch of rows at 100 dpi.
    Blocks(10, 20);
    CStitchAreaScan scan;
    Configure(scan, 100, 0.1);
    // 200 lines are sent but the pictures hold far fewer. Running out of room is no error, so the
    // result stays 0.
    ASSERT_EQ(scan.Run(false), 0);
    const CPicture& area = scan.m_pAreaPictures[0];
    EXPECT_GT(area.m_iHeight, 100);
    EXPECT_LT(area.m_iHeight, 200);
    EXPECT_LT(area.m_iReceived, area.m_iLength);
    ExpectBands(scan, area.m_iHeight);
}

TEST_F(StitchAreaScanTest, AScannerThatNeverEndsTheMediumIsBounded)
{
    struct Case {
        const char* name;
        size_t lines;  // of every block after the first; 0: empty reads
        bool partial;  // the first block ends inside a line
        int result;
        uint64_t minMs, maxMs;  // time on the manual clock
    } cases[] = {
        {"blocks without end", 10, false, 0, 0, 10000},
        {"reads without data", 0, false, static_cast<int>(ToQlnResult(993)), 30000, 40000},
        {"reads without data after a cut line", 0, true, static_cast<int>(ToQlnResult(993)), 30000, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_started = m_stopSent = false;
        m_imageReads = 0;
        m_scanner.commands.clear();
        Blocks(1, 2);
        // Takes off the end of the medium, leaving the data block alone in the queue.
        m_blocks.pop_back();
        // Adds 2200 bytes, a third of a line, so that an unfinished row is pending when the data
        // dries up.
        if (c.partial)
            m_blocks.front().bytes.resize(m_blocks.front().bytes.size() + static_cast<size_t>(Width()), 0x11);
        CStitchAreaScan scan;
        Configure(scan, 100, 0.5);
        const uint64_t before = m_clock.clock().NowMs();
        // The endless answer is set at the first image read because the scan command has by then
        // put the check condition in its place; set any earlier, it would be overwritten.
        m_onImageRead = [&](int read) {
            if (read == 1)
                m_scanner.lastRead[0] = {0, Bytes(c.lines * static_cast<size_t>(Width()) * 3, 0x55)};
        };
        EXPECT_EQ(scan.Run(false), c.result);
        m_onImageRead = nullptr;
        const uint64_t spent = m_clock.clock().NowMs() - before;
        // Reads without data must be given up after 30 to 40 seconds of manual clock time. Endless
        // data ends sooner, once the pictures are full.
        EXPECT_GE(spent, c.minMs);
        EXPECT_LE(spent, c.maxMs);
        EXPECT_EQ(StopsSent(), 1u);
        if (c.lines > 0) {
            const CPicture& area = scan.m_pAreaPictures[0];
            // A row takes 100 * 3 = 300 bytes, so at most one row of room may be left.
            EXPECT_GE(area.m_iReceived + 300, area.m_iLength);
        }
    }
}

TEST_F(StitchAreaScanTest, RunStepsAndTheirEnds)
{
    struct Case {
        const char* name;
        int startResult;                 // -1: the real scan start
        std::vector<Answer> answers;     // image reads after the first block
        int asc;
        int result;
        int analysed;                    // Analyse calls
    };
    const Bytes block(static_cast<size_t>(2200 * 3), 0x40);
    // The reading that meets the end of the medium still goes through both steps, so two blocks
    // and the end count 3. The beginning of the medium and a read error skip them, which leaves 1
    // and 2. A start that already reports the end of the medium succeeds without any step, and
    // another failing start returns its own code.
    const Case cases[] = {
        {"end of medium after two blocks", -1, {{0, block}, {kCheckCondition, {}}}, kEndOfMedium, 0, 3},
        {"beginning of medium ends with success", -1, {{kCheckCondition, {}}}, 0x3B0A, 0, 1},
        {"read error ends with its code", -1, {{0, block}, {kCheckCondition, {}}}, 0x4401, 0x4401, 2},
        {"start at end of medium", kEndOfMedium, {}, kEndOfMedium, 0, 0},
        {"start fails", 0x3A00, {}, 0, 0x3A00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_started = m_stopSent = false;
        m_imageReads = 0;
        m_scanner.commands.clear();
        Blocks(1, 1);
        m_blocks.pop_back();
        m_blocks.insert(m_blocks.end(), c.answers.begin(), c.answers.end());
        // Must follow Blocks, which sets the code to end of medium.
        m_scanner.lastAsc = c.asc;
        RecordingScan scan;
        Configure(scan);
        scan.startResult = c.startResult;
        EXPECT_EQ(scan.Run(true), c.result);
        EXPECT_EQ(scan.steps.front(), "prepare on");
        EXPECT_EQ(std::count(scan.steps.begin(), scan.steps.end(), "analyse"), c.analysed);
        EXPECT_EQ(std::count(scan.steps.begin(), scan.steps.end(), "block"), c.analysed);
        // The scan is stopped on every way out.
        EXPECT_EQ(StopsSent(), 1u);
    }
}

TEST_F(StitchAreaScanTest, AStopDuringTheScanStartEndsWithZeroAndStopsTheScan)
{
    Blocks(3, 2);
    RecordingScan scan;
    Configure(scan);
    scan.m_bSavePictures = true;
    // The request arrives after the scan command but before the loop, so the scanner is already
    // running and has to be stopped although no block was handled.
    scan.onScan = [](RecordingScan& s) { s.Stop(); };
    EXPECT_EQ(scan.Run(false), 0);
    EXPECT_EQ(std::count(scan.steps.begin(), scan.steps.end(), "analyse"), 0);
    EXPECT_EQ(StopsSent(), 1u);
    // Saving was switched on, yet a stopped scan must not leave a picture behind.
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("program/StitchAreaScan_AB.tif")));
    // The next run starts with the stop cleared.
    m_started = m_stopSent = false;
    scan.onScan = nullptr;
    scan.m_bSavePictures = false;
    // The same object runs again. m_blocks was copied into the queue, not moved, so the three
    // blocks of two lines come once more and give six rows.
    EXPECT_EQ(scan.Run(false), 0);
    EXPECT_EQ(scan.m_pAreaPictures[0].m_iHeight, 6);
}

TEST_F(StitchAreaScanTest, AStopOrCancelAtEveryBlockEndsTheLoopThere)
{
    constexpr int kBlocks = 5;
    constexpr int kLines = 3;
    for (const bool cancel : {false, true}) {
        // A request at read 2 leaves one block, 3 rows. Read 6 is the one that meets the end of
        // the medium, so there all five blocks, 15 rows, are kept.
        for (int at = 2; at <= kBlocks + 1; ++at) {
            SCOPED_TRACE(std::string(cancel ? "cancel" : "stop") + " at read " + std::to_string(at));
            // The cancel state is shared by the whole process, so a request from the round before
            // would end this one at once.
            CCancel::Reset();
            m_started = m_stopSent = false;
            m_imageReads = 0;
            m_scanner.commands.clear();
            Blocks(kBlocks, kLines);
            RecordingScan scan;
            Configure(scan);
            m_onImageRead = [&](int read) {
                if (read != at)
                    return;
                if (cancel)
                    CCancel::RequestCancel();
                else
                    scan.Stop();
            };
            const int result = scan.Run(false);
            m_onImageRead = nullptr;
            // A stop counts as success, while a cancel has a result of its own. Both leave m_bStop
            // set.
            EXPECT_EQ(result, cancel ? kCancelled : 0);
            EXPECT_TRUE(scan.m_bStop);
            // The blocks before the read that saw the request.
            ExpectBands(scan, (at - 1) * kLines);
            EXPECT_EQ(StopsSent(), 1u);
            if (cancel) {
                EXPECT_TRUE(CCancel::m_bIsCancelled);
                EXPECT_TRUE(Logged("CCancel::IsCancelRequested()"));
            }
        }
    }
}

TEST_F(StitchAreaScanTest, ABlockStepCanEndTheLoop)
{
    Blocks(6, 2);
    RecordingScan scan;
    Configure(scan);
    scan.stopAtBlock = 2;
    EXPECT_EQ(scan.Run(false), 0);
    // The block whose step asked for the end is still analysed, so the count is 2 of the 6 blocks.
    // m_bStop stays false because it records requests from outside the loop.
    EXPECT_EQ(std::count(scan.steps.begin(), scan.steps.end(), "analyse"), 2);
    EXPECT_FALSE(scan.m_bStop);
}

TEST_F(StitchAreaScanTest, VendorByteByFamilyAndSetting)
{
    // A speed of -1 selects the family's own value, 34 for family 9 and 80 for family 17. 0 does
    // the same for family 17, and the positive settings 55 and 40 are sent unchanged.
    struct Case {
        int family;
        unsigned hardware;
        int speed;
        int byte68;
    } cases[] = {
        {9, 4, -1, 34}, {17, 4, -1, 80}, {17, 4, 0, 80}, {9, 4, 55, 55},
        {9, 1, -1, 34},  // hardware type 1 does not raise it to 100
        {17, 1, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family * 1000 + c.speed);
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        m_scanner.hardwareType = c.hardware;
        // Family and hardware type have changed, so the scanner object must fetch them again
        // before the window is built.
        m_s.ClearInquiryPages();
        m_s.AttachHandle(100);
        m_started = m_stopSent = false;
        Blocks(1, 1);
        CStitchAreaScan scan;
        Configure(scan);
        scan.m_iSpeedByte = c.speed;
        ASSERT_EQ(scan.Run(false), 0);
        const Command* window = LastWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->data[68], c.byte68);
    }
}

TEST_F(StitchAreaScanTest, SavedPicturesAreNamedAfterTheirCameraPairs)
{
    Blocks(2, 4);
    CStitchAreaScan scan;
    Configure(scan);
    scan.m_bSavePictures = true;
    ASSERT_EQ(scan.Run(false), 0);
    for (const char* pair : {"AB", "BC", "CD"}) {
        const std::string path = m_root.sub(std::string("program/StitchAreaScan_") + pair + ".tif");
        ASSERT_TRUE(std::filesystem::exists(path)) << pair;
        CPicture read;
        ASSERT_EQ(read.ReadTiff(path.c_str()), 0) << pair;
        EXPECT_EQ(read.m_iWidth, 100);
        EXPECT_EQ(read.m_iHeight, 8);
    }
    // Four cameras have three boundaries, so CD is the last pair.
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("program/StitchAreaScan_DE.tif")));
}

TEST_F(StitchAreaScanTest, FreedPicturesComeBackWithTheNextRun)
{
    Blocks(1, 3);
    CStitchAreaScan scan;
    Configure(scan);
    scan.Stop();
    scan.FreeAreaPictures();
    // Freeing removes the pictures and also clears the stop requested just before.
    EXPECT_EQ(scan.GetPicture(0), nullptr);
    EXPECT_FALSE(scan.m_bStop);
    ASSERT_EQ(scan.Run(false), 0);
    ASSERT_NE(scan.GetPicture(2), nullptr);
    EXPECT_EQ(scan.GetPicture(2)->m_iHeight, 3);
    // An index outside the area pictures, on either side, gives null and not a stray pointer.
    EXPECT_EQ(scan.GetPicture(7), nullptr);
    EXPECT_EQ(scan.GetPicture(-1), nullptr);
}

TEST_F(StitchAreaScanTest, BadSettingsAreRefusedBeforeAnyCommand)
{
    struct Case {
        const char* name;
        // Breaks one setting of an otherwise valid scan, so the refusal can be traced to that
        // setting.
        std::function<void(CStitchAreaScan&)> spoil;
    } cases[] = {
        {"no scanner", [](CStitchAreaScan& s) { s.m_pScanner = nullptr; }},
        {"no resolution", [](CStitchAreaScan& s) { s.m_iDpi = 0; }},
        {"no band", [](CStitchAreaScan& s) { s.m_iBandWidth = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_scanner.commands.clear();
        CStitchAreaScan scan;
        Configure(scan);
        c.spoil(scan);
        EXPECT_EQ(scan.Run(false), static_cast<int>(ToQlnResult(119)));
        EXPECT_EQ(m_scanner.Count("scan"), 0u);
    }
    // A single camera has no boundary to show, and the scan must be refused before a window is
    // sent.
    SetLayout({2000});
    m_scanner.commands.clear();
    CStitchAreaScan single;
    Configure(single);
    EXPECT_EQ(single.Run(false), static_cast<int>(ToQlnResult(119)));
    EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
}

TEST_F(StitchAreaScanTest, ThreadRoutineRunsTheScanAndClearsBusy)
{
    Blocks(2, 2);
    CStitchAreaScan scan;
    Configure(scan);
    StitchAreaScanThreadRecord record;
    record.scan = &scan;
    // A value that the run cannot leave by accident: it must be replaced by 0. The join comes
    // before the record is read, so the two threads never touch it at the same time.
    record.result = -5;
    record.busy = true;
    std::thread worker([&] { RunStitchAreaScanThread(&record); });
    worker.join();
    EXPECT_FALSE(record.busy);
    EXPECT_EQ(record.result, 0);
    EXPECT_EQ(scan.m_pAreaPictures[1].m_iHeight, 4);
}

// The gray test record.

TEST(GrayTestRecord, NewRecordHoldsItsDefaults)
{
    CGrayTest test;
    EXPECT_EQ(test.m_iError, QLN_GRAY_TEST_NOT_RUNNED);
    EXPECT_STREQ(test.m_szChassisNumber, "Serial number not set");
    EXPECT_STREQ(test.m_szFolder, "");
    EXPECT_STREQ(test.m_szDate, "");
    EXPECT_STREQ(test.m_szTime, "");
    for (int32_t space : test.m_iStitchSpace)
        EXPECT_EQ(space, -1);
    EXPECT_EQ(test.m_pModeResults, nullptr);
    EXPECT_TRUE(test.m_bNoPictureFiles);
    EXPECT_FALSE(test.m_bAbort);
    EXPECT_FALSE(test.m_bCalibrate);
    EXPECT_FALSE(test.m_bVerifyOnly);
    EXPECT_EQ(test.m_pScanner, nullptr);
    ASSERT_NE(test.m_pStitchAreaScan, nullptr);
    EXPECT_FALSE(test.m_pStitchAreaScan->m_bStop);
    EXPECT_FALSE(test.m_Pic.HoldsPicture());
}

TEST(GrayTestRecord, ModeResultsStartUnmeasuredInTheirFixedLayout)
{
    // The results are read as one flat row of doubles below, which needs a layout without padding:
    // 2 sides * 5 patches * 7 areas * 4 values = 280.
    static_assert(sizeof(GrayTestModeResults) == 280 * sizeof(double));
    GrayTestModeResults results;
    const double* d = &results.values[0].red;
    for (int i = 0; i < 280; ++i)
        ASSERT_EQ(d[i], -1.0) << i;
    // Left and right gray 2 red of stitch area AB.
    results.At(0, 3, 0).red = 11.0;
    results.At(1, 3, 0).red = 22.0;
    // At(side, patch, area) lies at ((side * 5 + patch) * 7 + area) * 4. (0, 3, 0) gives 21 * 4 =
    // 84 and (1, 3, 0) gives 56 * 4 = 224. The gray value is the fourth of its group, so (1, 4, 6)
    // ends at 69 * 4 + 3 = 279.
    EXPECT_EQ(d[84], 11.0);
    EXPECT_EQ(d[224], 22.0);
    // Right gray 3 gray of the last stitch area is the last double.
    results.At(1, 4, 6).gray = 33.0;
    EXPECT_EQ(d[279], 33.0);
}

TEST(GrayTestRecord, DestroyingReleasesResultsAndTheScan)
{
    // Under the address sanitizer a block or a scan left behind is a leak.
    auto test = std::make_unique<CGrayTest>();
    test->m_iModeCount = 3;
    // The record takes over this array and must release it as an array. The second record below
    // has none, which must work as well.
    test->m_pModeResults = new GrayTestModeResults[3];
    test.reset();
    CGrayTest unused;
}

TEST_F(StitchAreaScanTest, GrayTestAbortStopsARunningScanButNotOneThatHasNotStarted)
{
    Blocks(4, 2);
    {
        // Before the scan starts: the run clears the stop request.
        CGrayTest test;
        Configure(*test.m_pStitchAreaScan);
        test.Abort();
        EXPECT_TRUE(test.m_bAbort);
        EXPECT_TRUE(test.m_pStitchAreaScan->m_bStop);
        EXPECT_EQ(test.m_pStitchAreaScan->Run(false), 0);
        EXPECT_EQ(test.m_pStitchAreaScan->m_pAreaPictures[0].m_iHeight, 8);
        // Run clears the stop of the scan but not the abort of the record, so the caller can still
        // see that an abort was asked for.
        EXPECT_TRUE(test.m_bAbort);
    }
    {
        // During the scan: it ends at its next block.
        m_started = m_stopSent = false;
        m_imageReads = 0;
        Blocks(4, 2);
        CGrayTest test;
        Configure(*test.m_pStitchAreaScan);
        m_onImageRead = [&](int read) {
            if (read == 2)
                test.Abort();
        };
        EXPECT_EQ(test.m_pStitchAreaScan->Run(false), 0);
        m_onImageRead = nullptr;
        // The abort comes with the second read, so one block of two lines is kept.
        EXPECT_EQ(test.m_pStitchAreaScan->m_pAreaPictures[0].m_iHeight, 2);
    }
    {
        CGrayTest test;
        delete test.m_pStitchAreaScan;
        // The pointer is cleared after the delete, so that the record's destructor does not
        // release the scan twice. Abort must then manage without a scan and still set its own
        // flag.
        test.m_pStitchAreaScan = nullptr;
        test.Abort();
        EXPECT_TRUE(test.m_bAbort);
    }
}

}  // namespace
}  // namespace stitchareatest
