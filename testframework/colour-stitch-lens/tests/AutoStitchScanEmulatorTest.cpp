// End to end: CAutoStitch::Scan of the default stitch window on the network
// scanner emulator's plain chart page gives the window's picture, line for
// line as the station renders it.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "colourstitchlens/AutoStitch.h"
#include "emulator/test_chart.h"
#include "pictures/Picture.h"

namespace {

class AutoStitchScanEmulator : public scannertest::EmulatorFixture {
protected:
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 4000);
        scannertest::EmulatorFixture::TearDown();
    }
};

TEST_F(AutoStitchScanEmulator, GrayScanOfTheStitchWindowIsTheWindowsPicture)
{
    OpenStation(nullptr);
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    CAutoStitch as;
    as.AttachScanner(m_s.GetHandle());
    const int r = as.m_Scanner.GetResolution();
    const int n = as.m_Scanner.GetCameraCount();
    const uint32_t widthUnits = static_cast<uint32_t>(as.m_Scanner.InquiryPages().GetInt32(PageC1, 28, 0));
    ASSERT_GT(r, 0);
    ASSERT_GE(n, 2);
    const AutoStitchWindow w = CAutoStitch::DefaultWindow(widthUnits / 1200.0, n);

    ASSERT_TRUE(as.Scan(2));
    const CPicture& pic = as.m_Pic;
    ASSERT_EQ(pic.m_PicData, PIC_GRAY);
    qlnemu::ImageGeometry g;
    g.dpiX = g.dpiY = static_cast<uint16_t>(r);
    g.offsetX = static_cast<uint32_t>(std::trunc(w.x * 10) / 10 * 1200);
    g.width = static_cast<uint32_t>(std::trunc(w.width * 10) / 10 * 1200);
    g.offsetY = static_cast<uint32_t>(w.y * 1200);
    g.length = static_cast<uint32_t>(w.height * 1200);
    ASSERT_EQ(pic.m_iWidth, static_cast<int>(g.PixelsPerLine()));
    // The whole window arrived, and no more than it.
    EXPECT_EQ(pic.m_iHeight, static_cast<int>(g.Lines()));
    EXPECT_EQ(pic.m_iReceived, static_cast<int64_t>(g.BytesPerLine() * g.Lines()));

    // The window's lines of each chart band (the ramp from row 7200, the
    // patches from row 9600, the vertical rules before 7200) as the station
    // renders them; the wrapper moves the window by less than 10/1200 inch.
    std::vector<uint8_t> line(g.BytesPerLine());
    for (const uint64_t sheetRow : {uint64_t{7400}, uint64_t{9300}, uint64_t{9700}, uint64_t{6100}}) {
        const int row = static_cast<int>((sheetRow - g.offsetY) * static_cast<uint64_t>(r) / 1200);
        ASSERT_LT(row, pic.m_iHeight);
        qlnemu::RenderChartLine(g, widthUnits, static_cast<uint64_t>(row), line);
        const uint8_t* got = pic.m_Buffer + static_cast<int64_t>(row) * pic.m_iWidth;
        int differ = 0;
        for (size_t x = 0; x < line.size(); ++x)
            differ += got[x] != line[x];
        EXPECT_EQ(differ, 0) << "sheet row " << sheetRow;
    }
    // Unscanned rows keep the fill.
    EXPECT_EQ(pic.m_Buffer[pic.m_iLength - 1], 127);
}

}  // namespace
