// The picture-part scans on a scripted scanner that streams a synthetic
// sheet: the strips' columns, where the first lines set the kept stretch,
// a side without a line, the ends of the scan, a cancel and the saved
// pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BlockScanRig.h"
#include "errors/ErrorTables.h"
#include "measure/PicturePartScan.h"

namespace picturepartscantest {
namespace {

using blockscanrig::BlockScanRig;

constexpr uint8_t kPaper = 220;
constexpr uint8_t kInk = 20;

class PicturePartScanTest : public BlockScanRig {
protected:
    void Prepare(C2010ScalingTest_PicturePartScan& scan, int dpi, double length)
    {
        scan.m_pScanner = &m_s;
        scan.m_dTop = 0.5;
        scan.m_dLength = length;
        scan.m_iResolution = dpi;
        scan.m_iScanType = 2;
        scan.m_iEighthScanValue = 255;
        scan.SetMargins(1.0, 1.0);
    }
    // Paper with a dark line across the columns [from, to) in rows
    // [row, row + height).
    void Sheet(int row, int height, int from, int to)
    {
        m_scanner.byteAt = [=](int y, int x, int) {
            return y >= row && y < row + height && x >= from && x < to ? kInk : kPaper;
        };
    }
    void Restart()
    {
        m_scanner.sent = 0;
        m_scanner.streaming = false;
        m_scanner.imageReads = 0;
        m_scanner.asked.clear();
    }
};

TEST_F(PicturePartScanTest, At600DpiTheStripsAreAnInchAroundTheirColumns)
{
    // Two cameras of 1200 pixels: 4 inches at 600 dpi.
    Configure({1200, 1200}, 1, 2400 * 7 + 1000, 30, 4.0, 600);
    C2010ScalingTest_PicturePartScan scan;
    Prepare(scan, 600, 0.2);
    ASSERT_EQ(scan.Run(1.0, 1.0), 0);
    EXPECT_EQ(scan.m_iY1Column, 600);
    EXPECT_EQ(scan.m_iY2Column, 1800);
    for (const CPicture* strip : {&scan.m_Y1Picture, &scan.m_Y2Picture}) {
        ASSERT_EQ(strip->m_iWidth, 600);
        ASSERT_EQ(strip->m_iHeight, 30);
        EXPECT_EQ(strip->PixCameras(0), 300);
        EXPECT_EQ(strip->PixCameras(1), 300);
        const int first = strip == &scan.m_Y1Picture ? 300 : 1500;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 600; x += 7)
                ASSERT_EQ(strip->m_Buffer[y * 600 + x], Pattern(y, first + x, 0)) << y << " " << x;
    }
}

TEST_F(PicturePartScanTest, TheFirstLinesSetTheStretchOfKeptBlocks)
{
    // 50 dpi, 12 inches (600 pixels), blocks of 40 lines of 600 bytes.
    struct Case {
        const char* what;
        int row, from, to;
        int left, right, start, end;
        int firstKept, keptLines;
    } cases[] = {
        // Found in one block: the left line starts (+9 in), the right ends (+11 in).
        {"both sides in one block", 20, 0, 600, 20, 20, 470, 570, 440, 160},
        // Only the left side: no end, so nothing is kept.
        {"no line on the right", 20, 0, 300, 20, -1, 470, -1, 0, 0},
        {"no line at all", 0, 0, 0, -1, -1, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure({300, 300}, 1, 600 * 40, 1200, 12.0, 50);
        Restart();
        Sheet(c.row, 3, c.from, c.to);
        C2010ScalingTest_PicturePartScan scan;
        Prepare(scan, 50, 24.0);
        ASSERT_EQ(scan.Run(1.0, 1.0), 0);
        EXPECT_EQ(scan.m_iFirstLineLeft, c.left);
        EXPECT_EQ(scan.m_iFirstLineRight, c.right);
        EXPECT_EQ(scan.m_iCaptureStart, c.start);
        EXPECT_EQ(scan.m_iCaptureEnd, c.end);
        EXPECT_EQ(scan.m_RulerPicture.m_iHeight > 0 ? scan.m_RulerPicture.m_iHeight : 0, c.keptLines);
        if (c.keptLines > 0) {
            EXPECT_EQ(scan.m_RulerPicture.m_iWidth, 600);
            EXPECT_EQ(scan.m_RulerPicture.PixCameras(0), 300);
            EXPECT_EQ(scan.m_RulerPicture.PixCameras(1), 300);
        }
        EXPECT_EQ(scan.m_Y1Picture.m_iHeight, 1200);
    }
}

TEST_F(PicturePartScanTest, TheRightLineFirstStartsTheStretchAndTheLeftEndsIt)
{
    // The line is lower on the left: the right one is found first.
    Configure({300, 300}, 1, 600 * 40, 1200, 12.0, 50);
    m_scanner.byteAt = [](int y, int x, int) {
        const int row = x < 300 ? 130 : 20;
        return y >= row && y < row + 3 ? kInk : kPaper;
    };
    C2010ScalingTest_PicturePartScan scan;
    Prepare(scan, 50, 24.0);
    ASSERT_EQ(scan.Run(1.0, 1.0), 0);
    EXPECT_EQ(scan.m_iFirstLineRight, 20);
    EXPECT_EQ(scan.m_iFirstLineLeft, 130);
    EXPECT_EQ(scan.m_iCaptureStart, 20 + 450);
    EXPECT_EQ(scan.m_iCaptureEnd, 130 + 550);
    // Blocks 440 to 720: the one holding 470 up to the one reaching 680.
    EXPECT_EQ(scan.m_RulerPicture.m_iHeight, 240);
    for (int y = 0; y < scan.m_RulerPicture.m_iHeight; y += 17)
        EXPECT_EQ(scan.m_RulerPicture.m_Buffer[y * 600 + 5], kPaper);
}

TEST_F(PicturePartScanTest, AFirstBlockEndingInsideALineKeepsTheLinesWhole)
{
    // 600 bytes a line, a buffer of 1000: the first read ends inside line 1.
    Configure({300, 300}, 1, 1000, 60, 12.0, 50);
    Sheet(20, 3, 0, 600);
    C2010ScalingTest_PicturePartScan scan;
    // Not longer than the first block, which the scan's start checks.
    Prepare(scan, 50, 0.5);
    ASSERT_EQ(scan.Run(1.0, 1.0), 0);
    EXPECT_EQ(m_scanner.asked[0], 1000);
    EXPECT_EQ(m_scanner.asked[1], 200);
    EXPECT_EQ(m_scanner.asked[2], 600);
    EXPECT_EQ(scan.m_iFirstLineLeft, 20);
    EXPECT_EQ(scan.m_Y1Picture.m_iHeight, 60);
    for (int y = 0; y < 60; ++y)
        ASSERT_EQ(scan.m_Y1Picture.m_Buffer[y * 50 + 10], y >= 20 && y < 23 ? kInk : kPaper) << y;
}

TEST_F(PicturePartScanTest, ACancelStopsTheScanLoadsThePaperAndFinishStillRuns)
{
    Configure({300, 300}, 1, 600 * 10, 400, 12.0, 50);
    Sheet(20, 3, 0, 600);
    m_scanner.onImageRead = [](int read) {
        if (read == 4)
            CCancel::RequestCancel();
    };
    C2010ScalingTest_PicturePartScan scan;
    Prepare(scan, 50, 8.0);
    const std::string prefix = m_root.sub("pictures/deep/run");
    scan.SetSaveOptions(true, prefix.c_str());
    EXPECT_EQ(scan.Run(1.0, 1.0), static_cast<int>(ToQlnResult(120)));
    EXPECT_EQ(m_scanner.imageReads, 4);
    EXPECT_GE(StopsSent(), 1u);
    // The paper is loaded again after the stop.
    const auto& commands = m_scanner.commands;
    const auto stop = std::find_if(commands.rbegin(), commands.rend(),
                                   [](const qlntest::Command& c) { return c.op == "send" && c.a == 0x80 && c.b == 1; });
    EXPECT_NE(std::find_if(commands.rbegin(), stop, [](const qlntest::Command& c) { return c.op == "objpos" && c.a == 1; }),
              stop);
    EXPECT_TRUE(Logged("CCancel::IsCancelRequested()"));
    // Finish ran: the pictures are written, the ruler without lines.
    EXPECT_TRUE(std::filesystem::exists(prefix + "_ScalingTest_Y1.tif"));
    EXPECT_TRUE(std::filesystem::exists(prefix + "_ScalingTest_Y2.tif"));
    EXPECT_EQ(scan.m_RulerPicture.m_iHeight > 0 ? scan.m_RulerPicture.m_iHeight : 0, 0);
}

TEST_F(PicturePartScanTest, SavedPicturesAreNamedByThePrefixAndThePass)
{
    Configure({300, 300}, 1, 600 * 40, 1200, 12.0, 50);
    Sheet(20, 3, 0, 600);
    for (bool corrected : {false, true}) {
        SCOPED_TRACE(corrected);
        Restart();
        C2010ScalingTest_PicturePartScan scan;
        Prepare(scan, 50, 24.0);
        scan.m_bCorrected = corrected;
        const std::string prefix = m_root.sub(corrected ? "b/c/pass" : "a/pass");
        scan.SetSaveOptions(true, prefix.c_str());
        ASSERT_EQ(scan.Run(1.0, 1.0), 0);
        const std::string ruler = prefix + "_ScalingTest_Ruler_" + (corrected ? "Corrected" : "Uncorrected") + ".tif";
        ASSERT_TRUE(std::filesystem::exists(ruler));
        CPicture back;
        ASSERT_EQ(back.ReadTiff(ruler.c_str()), 0u);
        EXPECT_EQ(back.m_iHeight, 160);
        ASSERT_TRUE(std::filesystem::exists(prefix + "_ScalingTest_Y1.tif"));
        C2010ScalingTest_PicturePartScan reader;
        EXPECT_EQ(reader.ReadStripPicture(0, (prefix + "_ScalingTest_Y1.tif").c_str()), 0u);
        EXPECT_EQ(reader.m_Y1Picture.m_iHeight, 1200);
        EXPECT_EQ(reader.ReadRulerPicture(ruler.c_str()), 0u);
        EXPECT_EQ(reader.m_RulerPicture.m_iWidth, 600);
        EXPECT_NE(reader.ReadStripPicture(2, ruler.c_str()), 0u);
    }
}

TEST_F(PicturePartScanTest, MarginsOutsideTheScanKeepTheStripsInsideTheLine)
{
    struct Case {
        double left, right;
        int y1First, y2First;
    } cases[] = {
        {0.0, 0.0, 0, 550},     // centred on the edges: moved inside
        {-3.0, 20.0, 0, 0},     // far outside on both sides
        {11.9, 11.9, 550, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        Configure({300, 300}, 1, 600 * 40, 80, 12.0, 50);
        Restart();
        C2010ScalingTest_PicturePartScan scan;
        Prepare(scan, 50, 2.0);
        scan.SetMargins(c.left, c.right);
        ASSERT_EQ(scan.Run(1.0, 1.0), 0);
        for (int side = 0; side < 2; ++side) {
            const CPicture& strip = side == 0 ? scan.m_Y1Picture : scan.m_Y2Picture;
            const int first = side == 0 ? c.y1First : c.y2First;
            ASSERT_EQ(strip.m_iHeight, 80);
            for (int y = 0; y < 80; y += 9)
                for (int x = 0; x < 50; ++x)
                    ASSERT_EQ(strip.m_Buffer[y * 50 + x], Pattern(y, first + x, 0)) << side << " " << y << " " << x;
        }
    }
}

TEST_F(PicturePartScanTest, AFailingScanStartOnlyStopsAndReloads)
{
    Configure({300, 300}, 1, 600 * 40, 80, 12.0, 50);
    m_scanner.scanResult = 0x0401;
    m_scanner.scanAnswers.push_back(0x0401);
    C2010ScalingTest_PicturePartScan scan;
    Prepare(scan, 50, 2.0);
    EXPECT_NE(scan.Run(1.0, 1.0), 0);
    EXPECT_EQ(m_scanner.imageReads, 0);
    EXPECT_GE(StopsSent(), 1u);
    EXPECT_EQ(scan.m_RulerPicture.m_iHeight > 0 ? scan.m_RulerPicture.m_iHeight : 0, 0);
}

}  // namespace
}  // namespace picturepartscantest
