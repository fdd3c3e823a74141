// The movement-area scan on a scripted scanner that streams a synthetic page:
// where every area lies, what each area picture holds, lines beyond an
// area's room, a cancel, the ends of the medium and the saved pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BlockScanRig.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "measure/MovementAreaScan.h"

namespace movementareatest {
namespace {

using blockscanrig::BlockScanRig;

class MovementAreaScanTest : public BlockScanRig {
protected:
    void Prepare(CMovementAreaScan& scan, int areaWidth, int areas, double length, int type, int dpi = 100)
    {
        scan.m_pScanner = &m_s;
        scan.m_iAreaWidth = areaWidth;
        scan.m_iAreaCount = areas;
        scan.m_dTop = 1.0;
        scan.m_dLength = length;
        scan.m_iResolution = dpi;
        scan.m_iScanType = type;
    }
    // Every row of the area is the page's line from `start`, the columns past
    // the line's end black.
    void ExpectArea(const CPicture& area, int start, int width, int lines, int channels)
    {
        ASSERT_EQ(area.m_iWidth, width);
        ASSERT_EQ(area.m_iHeight, lines);
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < width; ++x)
                for (int ch = 0; ch < channels; ++ch) {
                    const int column = start + x;
                    const uint8_t want = column >= Width() ? 0 : Pattern(y, column, ch);
                    const uint8_t got = area.m_Buffer[(static_cast<size_t>(y) * width + x) * channels + ch];
                    if (got != want) {
                        ADD_FAILURE() << "row " << y << " column " << x << " channel " << ch;
                        return;
                    }
                }
    }
};

TEST_F(MovementAreaScanTest, AreasLieWhereTheirCamerasAreAndHoldTheirColumns)
{
    struct Case {
        const char* what;
        std::vector<int> cameras;
        int areas, width;
        bool stitchCentred;
        std::vector<int> starts;
    } cases[] = {
        {"one area: the leftmost columns", {300, 400, 300}, 1, 50, false, {0}},
        {"two areas: leftmost and rightmost", {300, 400, 300}, 2, 50, false, {0, 650}},
        {"middle areas centred on their cameras", {300, 400, 300, 200}, 4, 60, false, {0, 470, 820, 1140}},
        {"stitch-centred: the end of each camera", {300, 400, 300}, 3, 60, true, {270, 670, 970}},
        {"an area wider than its camera reaches into the neighbours", {300, 100, 300}, 3, 250, false, {0, 225, 450}},
        {"the camera count when no count is given", {300, 400, 300}, 0, 50, false, {0, 475, 950}},
        {"an area wider than the scan is clipped", {100, 60}, 2, 200, false, {0, -40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int channels : {1, 3}) {
            Configure(c.cameras, channels, 3 << 12, 57, 10.0, 100);
            m_scanner.sent = 0;
            m_scanner.streaming = false;
            CMovementAreaScan scan;
            Prepare(scan, c.width, c.areas, 2.0, channels == 3 ? 3 : 2);
            scan.m_bStitchCentred = c.stitchCentred;
            ASSERT_EQ(scan.Run(false), 0);
            ASSERT_EQ(scan.AreaCount(), static_cast<int>(c.starts.size()));
            for (size_t a = 0; a < c.starts.size(); ++a) {
                SCOPED_TRACE(a);
                EXPECT_EQ(scan.AreaStart(static_cast<int>(a)), c.starts[a]);
                const CPicture& area = scan.m_pAreaPictures[a];
                EXPECT_EQ(area.IsRGB(), channels == 3);
                for (int cam = 0; cam < 8; ++cam)
                    EXPECT_EQ(area.PixCameras(cam), cam == static_cast<int>(a) ? c.width : 0) << cam;
                ExpectArea(area, std::max(c.starts[a], 0), c.width, 57, channels);
            }
            EXPECT_GE(StopsSent(), 1u);
        }
    }
}

TEST_F(MovementAreaScanTest, ReadsAfterTheFirstAskForWholeLines)
{
    // A buffer of 1000 bytes holds 3 lines of 300 bytes and part of a fourth:
    // the first read ends inside a line, every later one completes it.
    Configure({60, 40}, 3, 1000, 40, 1.0, 100);
    CMovementAreaScan scan;
    Prepare(scan, 20, 2, 1.0, 3);
    ASSERT_EQ(scan.Run(false), 0);
    ASSERT_GE(m_scanner.asked.size(), 3u);
    EXPECT_EQ(m_scanner.asked[0], 1000);
    EXPECT_EQ(m_scanner.asked[1], 900 - 100);
    for (size_t i = 2; i < m_scanner.asked.size(); ++i)
        EXPECT_EQ(m_scanner.asked[i], 900) << i;
    ExpectArea(scan.m_pAreaPictures[0], 0, 20, 40, 3);
    ExpectArea(scan.m_pAreaPictures[1], 80, 20, 40, 3);
}

TEST_F(MovementAreaScanTest, LinesBeyondAnAreasRoomAreDropped)
{
    // Room for (length + 1 inch) with 10 % spare: 0.5 + 1 inch at 20 dpi is
    // 30 lines, 33 with the spare, of which the last is never filled.
    Configure({40, 40}, 1, 400, 100, 1.0, 20);
    CMovementAreaScan scan;
    Prepare(scan, 10, 2, 0.5, 2, 20);
    ASSERT_EQ(scan.Run(false), 0);
    const CPicture& area = scan.m_pAreaPictures[0];
    const int room = area.m_iLength / 10;
    EXPECT_LT(area.m_iHeight, 100);
    EXPECT_EQ(area.m_iHeight, (area.m_iLength - 1) / 10);
    EXPECT_LE(area.m_iHeight, room);
    ExpectArea(area, 0, 10, area.m_iHeight, 1);
}

TEST_F(MovementAreaScanTest, ACancelStopsTheScanWith120)
{
    Configure({50, 50}, 1, 500, 200, 1.0, 100);
    m_scanner.onImageRead = [](int read) {
        if (read == 3)
            CCancel::RequestCancel();
    };
    CMovementAreaScan scan;
    Prepare(scan, 10, 2, 2.0, 2);
    EXPECT_EQ(scan.Run(false), static_cast<int>(ToQlnResult(120)));
    EXPECT_TRUE(scan.m_bAborted);
    EXPECT_EQ(scan.m_iResult, static_cast<int>(ToQlnResult(120)));
    EXPECT_EQ(m_scanner.imageReads, 3);
    EXPECT_GE(StopsSent(), 1u);
    EXPECT_TRUE(Logged("CCancel::IsCancelRequested()"));
    // The rows copied so far stay.
    ExpectArea(scan.m_pAreaPictures[0], 0, 10, scan.m_pAreaPictures[0].m_iHeight, 1);
    EXPECT_GT(scan.m_pAreaPictures[0].m_iHeight, 0);
    scan.FreeAreaPictures();
    EXPECT_FALSE(scan.m_bAborted);
    EXPECT_EQ(scan.m_pAreaPictures, nullptr);
}

TEST_F(MovementAreaScanTest, BothEndOfMediumCodesEndTheRunWithSuccess)
{
    for (int code : {0x3B09, 0x3B0A}) {
        SCOPED_TRACE(code);
        Configure({50, 50}, 1, 500, 30, 1.0, 100);
        m_scanner.sent = 0;
        m_scanner.streaming = false;
        m_scanner.endCode = code;
        CMovementAreaScan scan;
        Prepare(scan, 10, 2, 1.0, 2);
        EXPECT_EQ(scan.Run(false), 0);
        EXPECT_EQ(scan.m_pAreaPictures[1].m_iHeight, 30);
    }
    // Any other end is the run's result.
    Configure({50, 50}, 1, 500, 30, 1.0, 100);
    m_scanner.sent = 0;
    m_scanner.streaming = false;
    m_scanner.endCode = 0x0401;
    CMovementAreaScan scan;
    Prepare(scan, 10, 2, 1.0, 2);
    EXPECT_NE(scan.Run(false), 0);
}

TEST_F(MovementAreaScanTest, BadSettingsReadAndWriteNothingOutsideAPicture)
{
    struct Case {
        const char* what;
        int width, areas;
    } cases[] = {
        {"area width 0", 0, 2},
        {"area wider than the scan", 500, 3},
        {"more areas than cameras", 20, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure({50, 50, 50}, 1, 450, 20, 1.0, 100);
        m_scanner.sent = 0;
        m_scanner.streaming = false;
        CMovementAreaScan scan;
        Prepare(scan, c.width, c.areas, 1.0, 2);
        EXPECT_EQ(scan.Run(false), 0);
        for (int a = 0; a < scan.AreaCount(); ++a) {
            const CPicture& area = scan.m_pAreaPictures[a];
            if (c.width == 0) {
                EXPECT_EQ(area.m_Buffer, nullptr);
                continue;
            }
            ExpectArea(area, std::max(scan.AreaStart(a), 0), c.width, 20, 1);
        }
    }
    CMovementAreaScan none;
    EXPECT_EQ(none.Run(false), static_cast<int>(ToQlnResult(1261)));
}

TEST_F(MovementAreaScanTest, SavedAreaPicturesGoToTheDataFolder)
{
    Configure({50, 50}, 1, 500, 20, 1.0, 100);
    CMovementAreaScan scan;
    Prepare(scan, 10, 2, 1.0, 2);
    scan.m_bSavePictures = true;
    const std::filesystem::path folder = qln::environment::GetProgramDataFolder();
    std::filesystem::create_directories(folder);
    ASSERT_EQ(scan.Run(false), 0);
    for (char letter : {'A', 'B'}) {
        const std::filesystem::path file = folder / (std::string("MovementAreaScan_") + letter + ".tif");
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        CPicture back;
        ASSERT_EQ(back.ReadTiff(file.string().c_str()), 0u);
        EXPECT_EQ(back.m_iWidth, 10);
        EXPECT_EQ(back.m_iHeight, 20);
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace movementareatest
